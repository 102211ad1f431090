// Sprite and texture set tests: the harness with a render context, the
// texture set, sprite and sprite component kinds from the registration
// tables with the texture, shader program and material kinds they acquire,
// and a component kind that records the messages it hears. Content is
// written at test time: texture sets with frames given as floats, sprites,
// game objects and collections.
#ifndef GAMESYS_TEST_SPRITE_FIXTURE_H
#define GAMESYS_TEST_SPRITE_FIXTURE_H

#include <stdio.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "gamesys_fixture.h"

#include <wbx/wbx_codec.h>

#include "gamesys/components/comp_sprite.h"
#include "gamesys/registration_private.h"
#include "gamesys/resources/res_sprite.h"
#include "gamesys/resources/res_textureset.h"

namespace gstest
{
    // A component kind "recorderc" that keeps every message its components
    // receive, to stand for a listening game object.
    namespace recorder
    {
        // The list is a static inside an inline function, so the whole test program shares one and
        // it outlives each fixture. RegisterComponentKinds empties it, so a test reads only what
        // was heard since its own setup.
        inline std::vector<Captured>& Heard()
        {
            static std::vector<Captured> heard;
            return heard;
        }

        inline wyResource::Result Create(const wyResource::ResourceCreateParams& params)
        {
            // The address of a static int stands in as the resource, so components get a non-null
            // pointer and Destroy has nothing to free. Every recorder resource shares that
            // address, so it can't tell one from another.
            static int resource;
            params.m_Resource->m_Resource = &resource;
            return wyResource::RESULT_OK;
        }

        inline wyResource::Result Destroy(const wyResource::ResourceDestroyParams&) { return wyResource::RESULT_OK; }

        inline wyGameObject::CreateResult NewWorld(const wyGameObject::ComponentNewWorldParams& params)
        {
            // As with the resource, one static address serves as the world of every collection. No
            // state hangs on it, and messages from all collections land in the same list.
            static int world;
            *params.m_World = &world;
            return wyGameObject::CREATE_RESULT_OK;
        }

        inline wyGameObject::CreateResult DeleteWorld(const wyGameObject::ComponentDeleteWorldParams&)
        {
            return wyGameObject::CREATE_RESULT_OK;
        }

        inline wyGameObject::CreateResult CreateComponent(const wyGameObject::ComponentCreateParams&)
        {
            return wyGameObject::CREATE_RESULT_OK;
        }

        inline wyGameObject::CreateResult DestroyComponent(const wyGameObject::ComponentDestroyParams&)
        {
            return wyGameObject::CREATE_RESULT_OK;
        }

        inline wyGameObject::UpdateResult OnMessage(const wyGameObject::ComponentOnMessageParams& params)
        {
            const wyMessage::Message* m = params.m_Message;
            Captured c;
            c.m_Sender = m->m_Sender;
            c.m_Receiver = m->m_Receiver;
            c.m_Id = m->m_Id;
            c.m_Descriptor = m->m_Descriptor;
            // The payload is copied by its size, so zero bytes inside it survive and the record
            // doesn't depend on the message's buffer after this call returns. Pointers stored
            // inside a payload are copied as plain bytes, not followed.
            c.m_Data.assign((const char*)m->m_Data, m->m_DataSize);
            Heard().push_back(c);
            return wyGameObject::UPDATE_RESULT_OK;
        }
    }

    // One frame: its four (u, v) corners and, optionally, its size.
    struct TexFrame
    {
        float m_UV[8];
        float m_Width;
        float m_Height;
    };

    // A frame whose corners are distinct values that name it (u = f + k / 10).
    inline TexFrame NumberedFrame(uint32 f, float width = 0.0f, float height = 0.0f)
    {
        TexFrame frame;
        for (int k = 0; k < 4; ++k)
        {
            // The second coordinate is the first plus 0.05, so the eight values differ within a
            // frame. Frame 2 gets (2.0, 2.05), (2.1, 2.15), (2.2, 2.25) and (2.3, 2.35). The
            // largest offset is 0.35, so no value reaches those of frame 3, and a failed
            // comparison shows which frame and corner were read.
            frame.m_UV[2 * k] = (float)f + 0.1f * (float)k;
            frame.m_UV[2 * k + 1] = (float)f + 0.1f * (float)k + 0.05f;
        }
        frame.m_Width = width;
        frame.m_Height = height;
        return frame;
    }

    // Bytes as a protobuf text string literal body.
    inline std::string Escape(const void* data, size_t size)
    {
        std::string out;
        char buf[8];
        for (size_t i = 0; i < size; ++i)
        {
            // Three octal digits are written for every byte, so a digit that follows can't be
            // taken as part of the escape: 10 becomes \012 and 255 becomes \377. The unsigned cast
            // keeps bytes above 127 from being printed as negative numbers.
            snprintf(buf, sizeof(buf), "\\%03o", ((const uint8_t*)data)[i]);
            out += buf;
        }
        return out;
    }

    // One animation line of a texture set file.
    inline std::string Animation(const char* id, uint32 start, uint32 end, const char* playback = "PLAYBACK_LOOP_FORWARD",
                                 uint32 fps = 30, uint32 width = 16, uint32 height = 8, const char* extra = "")
    {
        // The playback value goes in without quotes because the text format writes enum values as
        // bare names. Whatever is passed as extra lands inside the braces, so it can add further
        // fields to this animation. The finished line has to stay below 512 bytes, since snprintf
        // cuts off the rest.
        char buf[512];
        snprintf(buf, sizeof(buf),
                 "animations { id: \"%s\" width: %u height: %u start: %u end: %u fps: %u playback: %s %s }\n", id, width,
                 height, start, end, fps, playback, extra);
        return buf;
    }

    // Fixture for tests that load, update and draw sprites. The registration hooks read the
    // contexts of m_Render, so rendering has to be set up before they run. A test then writes its
    // content with the Write methods, steps the collection with Draw or Send, and inspects the
    // result through Sprite and World.
    class SpriteTest : public GameSystemTest
    {
    public:
        wyGameSystem::PhysicsContext m_Physics = {};
        // A member and not a local of the hook, because registration is handed its address and the
        // sprite kind goes on using it while the test runs.
        wyGameSystem::SpriteContext m_SpriteContext = {};
        // Copied into m_SpriteContext when the component kinds are registered. A derived fixture
        // that wants another limit has to set it before then, for example in its constructor.
        uint32 m_MaxSprites = 128;


    protected:
        bool WantsRender() const override { return true; }

        static const wyGameSystem::ResourceTypeRow* FindRow(const char* extension)
        {
            // The table has no count; a row with a null extension ends it. An extension that isn't
            // found gives null, which RegisterKind turns into a failed assertion before it
            // dereferences the row.
            for (const wyGameSystem::ResourceTypeRow* row = wyGameSystem::RESOURCE_TYPE_ROWS; row->m_Extension; ++row)
                if (strcmp(row->m_Extension, extension) == 0)
                    return row;
            return nullptr;
        }

        // Registers the table's row of extension.
        void RegisterKind(const char* extension)
        {
            wyGameSystem::RegistrationContexts contexts;
            contexts.m_RenderContext = m_Render.m_RenderContext;
            contexts.m_GraphicsContext = m_Render.m_GraphicsContext;
            contexts.m_Physics = &m_Physics;
            const wyGameSystem::ResourceTypeRow* row = FindRow(extension);
            ASSERT_NE(nullptr, row) << extension;
            // The registration function takes a table, so the single row is copied in front of an
            // empty one. The empty row has the null extension that ends a table; without it the
            // walk would run past the array.
            wyGameSystem::ResourceTypeRow rows[2] = {*row, {}};
            ASSERT_EQ(wyResource::RESULT_OK, wyGameSystem::RegisterResourceRows(m_Factory, rows, contexts)) << extension;
        }

        void RegisterResourceKinds() override
        {
            // A failed assertion in RegisterKind returns from that call alone, and the loop
            // carries on with the next kind. The failure stays recorded, and the HasFatalFailure
            // check in SetUp sees it.
            for (const char* kind : {"texturec", "vpc", "fpc", "materialc", "spritec", "texturesetc"})
                RegisterKind(kind);
            ASSERT_EQ(wyResource::RESULT_OK, wyResource::RegisterType(m_Factory, "recorderc", nullptr, nullptr,
                                                                      recorder::Create, recorder::Destroy, nullptr));
        }

        // Needs the resource kinds first: the recorder's component type is tied to its resource
        // type by looking up "recorderc", which fails if RegisterResourceKinds hasn't run.
        void RegisterComponentKinds() override
        {
            m_SpriteContext.m_RenderContext = m_Render.m_RenderContext;
            m_SpriteContext.m_MaxSpriteCount = m_MaxSprites;
            m_SpriteContext.m_Subpixels = 1;
            wyGameSystem::RegistrationContexts contexts;
            contexts.m_RenderContext = m_Render.m_RenderContext;
            contexts.m_Sprite = &m_SpriteContext;
            for (const wyGameSystem::ComponentTypeRow* row = wyGameSystem::COMPONENT_TYPE_ROWS; row->m_Extension; ++row)
                if (strcmp(row->m_Extension, "spritec") == 0)
                {
                    wyGameSystem::ComponentTypeRow rows[2] = {*row, {}};
                    ASSERT_EQ(wyGameObject::RESULT_OK,
                              wyGameSystem::RegisterComponentRows(m_Factory, m_Register, rows, contexts));
                }
            wyGameObject::ComponentType type;
            ASSERT_EQ(wyResource::RESULT_OK, wyResource::GetTypeFromExtension(m_Factory, "recorderc", &type.m_ResourceType));
            type.m_Name = "recorderc";
            type.m_NewWorldFunction = recorder::NewWorld;
            type.m_DeleteWorldFunction = recorder::DeleteWorld;
            type.m_CreateFunction = recorder::CreateComponent;
            type.m_DestroyFunction = recorder::DestroyComponent;
            type.m_OnMessageFunction = recorder::OnMessage;
            ASSERT_EQ(wyGameObject::RESULT_OK, wyGameObject::RegisterComponentType(m_Register, type));
            recorder::Heard().clear();
        }

        // The base setup comes first, since it fills in m_Render, and the content is written last.
        // A test body therefore starts with the kinds registered and the shader files in place.
        void SetUp() override
        {
            // Materials reflect these uniforms on the recording device.
            static const wyGraphics::RecordedUniform uniforms[] = {
                {"view_proj", wyGraphics::TYPE_FLOAT_MAT4, 0},
                {"tint", wyGraphics::TYPE_FLOAT_VEC4, 1},
                {"texture_sampler", wyGraphics::TYPE_SAMPLER_2D, 2},
                {"c1", wyGraphics::TYPE_FLOAT_VEC4, 3},
                {"c2", wyGraphics::TYPE_FLOAT_VEC4, 4},
                {"c3", wyGraphics::TYPE_FLOAT_VEC4, 5},
                {"c4", wyGraphics::TYPE_FLOAT_VEC4, 6},
            };
            GameSystemTest::SetUp();
            // An ASSERT that fails in the base SetUp leaves only that function, so without this
            // check the code below would go on with contexts that may not exist.
            if (HasFatalFailure())
                return;
            // Only the recording device needs to be told its uniforms, as it compiles no shader;
            // under OpenGL they come from the linked program. A material constant that a test
            // wants to set by name on the recording device has to be in this table.
            if (!m_Render.m_OpenGL)
                wyGraphics::SetRecordedUniforms(uniforms, sizeof(uniforms) / sizeof(uniforms[0]));
            WriteCommonContent();
        }

        // The programs of the material "/sprite/m.materialc" (tag "tile",
        // constant "tint", over the 2x2 texture "/sprite/t.texturec": red,
        // green / blue, white from the bottom row up).
        virtual void WriteCommonContent()
        {
            ASSERT_TRUE(wytest::WriteFile(m_Dir.Path() + "/sprite/m.vpc", VertexShader()));
            ASSERT_TRUE(wytest::WriteFile(m_Dir.Path() + "/sprite/m.fpc", FragmentShader()));
        }

        // One-letter sources are enough for the recording device but aren't GLSL. A fixture that
        // runs with OpenGL has to override both.
        virtual std::string VertexShader() { return "v"; }
        virtual std::string FragmentShader() { return "f"; }

    public:
        // Writes the texture set path over /sprite/t.texturec with these frames and
        // the given extra text (animations, tiles, hulls).
        void WriteTextureSet(const std::string& path, const std::vector<TexFrame>& frames, const std::string& extra,
                             bool with_dims = false, const char* texture = "/sprite/t.texturec")
        {
            // Both arrays are flat and follow the order of frames: eight floats of corners and two
            // of size per frame. Two frames give 16 corner floats, which is 64 bytes in the file.
            // They are written as the raw bytes of this machine's floats.
            std::vector<float> uv, dims;
            for (const TexFrame& f : frames)
            {
                uv.insert(uv.end(), f.m_UV, f.m_UV + 8);
                dims.push_back(f.m_Width);
                dims.push_back(f.m_Height);
            }
            std::string text = std::string("texture: \"") + texture + "\"\n" + extra +
                               "vertices: \"\" atlas_vertices: \"\" outline_vertices: \"\"\n" + "tex_coords: \"" +
                               Escape(uv.data(), uv.size() * sizeof(float)) + "\"\n";
            // The sizes are collected in any case but written only on request, so the same frames
            // can make a set with the tex_dims field and one without it.
            if (with_dims)
                text += "tex_dims: \"" + Escape(dims.data(), dims.size() * sizeof(float)) + "\"\n";
            Encode(path, "gamesys/texture_set.proto", "wyGameSystemWBX.TextureSet", text);
        }

        void WriteSprite(const std::string& path, const char* tile_set, const char* animation,
                         const char* blend = "BLEND_MODE_ALPHA", const char* material = "/sprite/m.materialc")
        {
            char buf[512];
            // The blend mode is an enum name and so has no quotes, unlike the three strings before
            // it. All paths together have to fit the 512 byte buffer.
            snprintf(buf, sizeof(buf),
                     "tile_set: \"%s\" default_animation: \"%s\" material: \"%s\" blend_mode: %s\n", tile_set,
                     animation, material, blend);
            Encode(path, "gamesys/sprite.proto", "wyGameSystemWBX.SpriteDesc", buf);
        }

        // A game object with a sprite "sprite" (and a script "script" when given).
        void WriteObject(const std::string& path, const std::string& sprite, const std::string& script = "")
        {
            std::string text = "components { id: \"sprite\" component: \"" + sprite + "\" }\n";
            if (!script.empty())
                text += "components { id: \"script\" component: \"" + script + "\" }\n";
            Encode(path, "gameobject/gameobject.proto", "wyGameObjectWBX.PrototypeDesc", text);
        }

        // instances: id, prototype and position x, y.
        struct Placed
        {
            // The strings are borrowed, so they have to live until WriteCollection returns;
            // literals do.
            const char* m_Id;
            const char* m_Prototype;
            float m_X, m_Y;
        };

        void WriteCollection(const std::string& path, const char* name, const std::vector<Placed>& instances)
        {
            std::string text = std::string("name: \"") + name + "\"\n";
            for (const Placed& p : instances)
            {
                char buf[256];
                // %g keeps six significant digits: 1.5 is written as 1.5, but 1234567 becomes
                // 1.23457e+06. Positions that a test compares exactly should fit in that. The
                // buffer is per instance, so it limits the length of one id and prototype path,
                // not the number of instances.
                snprintf(buf, sizeof(buf), "instances { id: \"%s\" prototype: \"%s\" position { x: %g y: %g } }\n",
                         p.m_Id, p.m_Prototype, p.m_X, p.m_Y);
                text += buf;
            }
            Encode(path, "gameobject/gameobject.proto", "wyGameObjectWBX.CollectionDesc", text);
        }

        // The component of the game object id's sprite.
        wyGameSystem::SpriteComponent* Sprite(wyGameObject::Collection* c, const char* id)
        {
            wyGameSystem::SpriteWorld* world = World(c);
            wyGameObject::Instance* instance = Find(c, id);
            if (!world || !instance)
                return nullptr;
            // Searches the world's pool for the component that belongs to the instance and returns
            // a pointer into the pool's array, not a copy. If an object has several sprites, the
            // first one in pool order is returned. An unknown id or a missing world gives null.
            for (uint32 i = 0; i < world->m_Components.Size(); ++i)
            {
                wyGameSystem::SpriteComponent* s = &world->m_Components.GetRawObjects()[i];
                if (s->m_Instance == instance)
                    return s;
            }
            return nullptr;
        }

        wyGameSystem::SpriteWorld* World(wyGameObject::Collection* c)
        {
            wyResource::ResourceType type = 0;
            // A world is found by the index of its component type, and that index by the resource
            // type of the extension. The cast at the end is valid because the index was looked up
            // for "spritec".
            if (wyResource::GetTypeFromExtension(m_Factory, "spritec", &type) != wyResource::RESULT_OK)
                return nullptr;
            uint32 index = 0;
            if (!wyGameObject::FindComponentType(m_Register, type, &index))
                return nullptr;
            return (wyGameSystem::SpriteWorld*)wyGameObject::GetWorld(c, index);
        }

        // One frame of the collection that builds the render list and draws
        // it; the world keeps this draw's render objects and vertices.
        void Draw(wyGameObject::Collection* c, float dt = 1.0f / 60.0f)
        {
            wyRender::RenderContext* rc = m_Render.m_RenderContext;
            // Sprites put their entries in the list during Render, so both Update and Render have
            // to run between RenderListBegin and RenderListEnd, and drawing can start only after
            // the list is closed. The render objects are cleared after the draw, so they don't
            // carry over into the next frame.
            wyRender::RenderListBegin(rc);
            m_UpdateContext.m_DT = dt;
            ASSERT_TRUE(wyGameObject::Update(c, &m_UpdateContext));
            ASSERT_TRUE(wyGameObject::Render(c));
            wyRender::RenderListEnd(rc);
            ASSERT_EQ(wyRender::RESULT_OK, wyRender::DrawRenderList(rc, nullptr, nullptr));
            wyRender::ClearRenderObjects(rc);
            ASSERT_TRUE(wyGameObject::PostUpdate(c));
            ASSERT_TRUE(wyGameObject::PostUpdate(m_Register));
        }

        // Posts a payload of schema T from sender to path#fragment of c and
        // delivers the collection's messages at once.
        template <typename T>
        void Send(wyGameObject::Collection* c, const char* path, const char* fragment, const T& payload,
                  const wyMessage::URL* sender = nullptr)
        {
            wyMessage::URL receiver = {};
            receiver.m_Socket = wyGameObject::GetMessageSocket(c);
            receiver.m_Path = wyHashString64(path);
            // Without a fragment the field is 0 and the message is addressed to the object as a
            // whole, not to one of its components.
            receiver.m_Fragment = fragment ? wyHashString64(fragment) : 0;
            const wyWBX::Descriptor* d = T::m_WBXDescriptor;
            // The message id is the name hash of the payload's descriptor, and the descriptor's
            // address travels along so that a receiver can tell the type. Only the sizeof(T) bytes
            // of the struct are posted; strings or arrays it points to are not packed in.
            ASSERT_EQ(wyMessage::RESULT_OK, wyMessage::Post(sender, &receiver, d->m_NameHash, 0, (uintptr)d, &payload,
                                                            sizeof(payload), 0));
            // The dispatch call takes an array of sockets, so the handle is copied to a local
            // whose address serves as an array of one.
            wyMessage::HSocket socket = receiver.m_Socket;
            ASSERT_TRUE(wyGameObject::DispatchMessages(c, &socket, 1));
        }

        // The address of path#fragment in c.
        wyMessage::URL Address(wyGameObject::Collection* c, const char* path, const char* fragment)
        {
            // Builds the same address that Send uses for its receiver, so it can be passed to Send
            // as the sender or compared with the m_Sender of a recorded message.
            wyMessage::URL url = {};
            url.m_Socket = wyGameObject::GetMessageSocket(c);
            url.m_Path = wyHashString64(path);
            url.m_Fragment = fragment ? wyHashString64(fragment) : 0;
            return url;
        }
    };
}

#endif
