// Fuzz target of the texture set and sprite kinds: the first byte picks what
// the rest is, a texture set file (drawn by a fixed sprite) or a sprite file
// (over a fixed texture set). The file is loaded through a file factory with
// the real texture, program, material, texture set and sprite kinds on the
// null device; when it loads, a game object with that sprite plays every
// animation of its set, flipped, for a few frames drawn through the render
// list, then everything is released. A refused file must end in a result and
// an accepted one must never make the sprite read a frame outside its data.
#include "fuzz_harness.h"
#include "gamesys/resources/res_sprite.h"

namespace
{
    struct World : wyFuzzGameSystem::GameObjectWorld
    {
        wyGameSystem::SpriteContext m_Sprite;
    };

    World* g_World = 0;

    void Teardown()
    {
        World* w = g_World;
        w->Delete({"/t.texturec", "/m.vpc", "/m.fpc", "/m.materialc", "/t.texturesetc", "/f.spritec", "/f.texturesetc",
                   "/g.spritec"});
        delete w;
        g_World = 0;
    }

    // The fixed content: a 2x2 texture, a material, a texture set of four
    // frames with an animation "a", and a sprite over the fuzzed set.
    bool WriteContent(World* w)
    {
        wyGameSystemWBX::SpriteDesc sprite;
        memset(&sprite, 0, sizeof(sprite));
        sprite.m_TileSet = "/f.texturesetc";
        sprite.m_DefaultAnimation = "a";
        sprite.m_Material = "/m.materialc";

        return w->WriteTextureAndMaterial() && w->WriteTextureSet(4) &&
               w->Save(&sprite, wyGameSystemWBX::SpriteDesc::m_WBXDescriptor, "/f.spritec");
    }

    World* Setup()
    {
        if (g_World)
            return g_World;
        World* w = g_World = new World();
        w->m_Dir = wyFuzzGameSystem::MakeFolder("/tmp/wyfuzz_sprite_XXXXXX");
        if (!WriteContent(w))
            abort();
        w->NewDeviceAndFactory(64);
        wyGameSystem::RegistrationContexts contexts = w->Contexts();
        w->m_Sprite.m_RenderContext = w->m_Device.m_Render;
        w->m_Sprite.m_MaxSpriteCount = 4;
        w->m_Sprite.m_Subpixels = 1;
        contexts.m_Sprite = &w->m_Sprite;
        wyFuzzGameSystem::RegisterKinds(w->m_Factory, w->m_Register,
                                        {"texturec", "vpc", "fpc", "materialc", "spritec", "texturesetc"}, "spritec",
                                        contexts);
        atexit(Teardown);
        return w;
    }

    template <typename T>
    void Send(wyGameObject::Collection* c, const T& payload)
    {
        wyMessage::URL url = {};
        url.m_Socket = wyGameObject::GetMessageSocket(c);
        url.m_Path = wyHashString64("/go");
        url.m_Fragment = wyHashString64("sprite");
        const wyWBX::Descriptor* d = T::m_WBXDescriptor;
        wyMessage::Post(&url, &url, d->m_NameHash, 0, (uintptr)d, &payload, sizeof(payload), 0);
        wyMessage::HSocket socket = url.m_Socket;
        wyGameObject::DispatchMessages(c, &socket, 1);
    }

    // A game object with the sprite plays each animation of its set, flipped.
    void Play(World* w, const char* path, wyGameSystem::SpriteResource* sprite)
    {
        wyFuzzGameSystem::WithGameObject(
            w->m_Factory, w->m_Register, "spritec", "sprite", path, sprite,
            [&](wyGameObject::Collection* c, wyGameObject::Instance*) {
                const wyGameSystemWBX::TextureSet* set = sprite->m_TextureSet->m_TextureSet;
                const uint32 n = set->m_Animations.m_ArrayCount < 8 ? set->m_Animations.m_ArrayCount : 8;
                for (uint32 i = 0; i <= n; ++i)
                {
                    wyGameSystemWBX::PlayAnimation play = {i < n ? wyHashString64(set->m_Animations[i].m_Id) : 0};
                    Send(c, play);
                    wyGameSystemWBX::SetFlipHorizontal h = {i & 1};
                    wyGameSystemWBX::SetFlipVertical v = {(i >> 1) & 1};
                    Send(c, h);
                    Send(c, v);
                    for (int f = 0; f < 4; ++f)
                        wyFuzzGameSystem::DrawFrame(w->m_Device.m_Render, c, 0.07f);
                }
            });
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 16))
        return 0;
    World* w = Setup();
    // Even: a texture set drawn by /f.spritec; odd: a sprite file.
    const bool sprite_file = data[0] & 1;
    const char* file = sprite_file ? "/g.spritec" : "/f.texturesetc";
    const char* sprite_path = sprite_file ? "/g.spritec" : "/f.spritec";
    if (!w->WriteRaw(file, data + 1, size - 1))
        abort();
    void* sprite = 0;
    if (wyResource::Get(w->m_Factory, sprite_path, &sprite) == wyResource::RESULT_OK)
    {
        Play(w, sprite_path, (wyGameSystem::SpriteResource*)sprite);
        wyResource::Release(w->m_Factory, sprite);
    }
    return 0;
}
