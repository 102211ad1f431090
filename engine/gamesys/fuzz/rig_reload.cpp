// Fuzz target of the rig resource kinds under hot reload: a rig scene is
// loaded from a skeleton, a mesh set and an animation set taken from the
// bytes, a rig instance is built on it and animated, then one of the three
// files is replaced by the rest of the bytes and reloaded while the
// instance lives. Whatever the reload does, the instance (rebuilt by its
// user's callback) must animate and skin without reading freed or foreign
// memory, and everything must be given back at the end.
//
// Layout: u8 which file is replaced (mod 3), u16 skeleton size, u16 mesh set
// size, u16 animation set size (little-endian), the three files, then the
// replacement bytes (the rest).
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include <rig/rig.h>
#include <wylib/log.h>

#include "gamesys/resources/res_rig.h"

using namespace wyGameSystem;

namespace
{
    std::string g_Root;
    const char* const FILES[] = {"/s.skeletonc", "/m.meshsetc", "/a.animationsetc"};

    bool Write(const std::string& path, const uint8_t* data, size_t size)
    {
        FILE* f = fopen(path.c_str(), "wb");
        if (!f)
            return false;
        bool ok = fwrite(data, 1, size, f) == size;
        return fclose(f) == 0 && ok;
    }

    // A rig_scene naming the three files: fields 1, 2 and 3 as strings.
    std::string SceneBytes()
    {
        std::string out;
        const uint8_t tags[] = {0x0a, 0x1a, 0x12}; // skeleton, mesh_set, animation_set
        for (uint32_t i = 0; i < 3; ++i)
        {
            out.push_back((char)tags[i]);
            out.push_back((char)strlen(FILES[i]));
            out += FILES[i];
        }
        return out;
    }

    struct Rig
    {
        wyRig::RigContext* m_Context;
        wyRig::RigInstance* m_Instance;
    };

    void Build(RigSceneResource* scene, Rig* rig)
    {
        const wyRigWBX::MeshSet* mesh_set = scene->m_MeshSetRes->m_MeshSet;
        const wyRigWBX::AnimationSet* animation_set =
            scene->m_AnimationSetRes ? scene->m_AnimationSetRes->m_AnimationSet : 0;
        wyRig::InstanceCreateParams params;
        params.m_Context = rig->m_Context;
        params.m_Instance = &rig->m_Instance;
        params.m_MeshId = mesh_set->m_MeshEntries.m_ArrayCount ? mesh_set->m_MeshEntries[0].m_Id : 0;
        params.m_DefaultAnimation = animation_set && animation_set->m_Animations.m_ArrayCount
                                        ? animation_set->m_Animations[0].m_Id
                                        : wyRig::NULL_ANIMATION;
        FillInstanceCreateParams(scene, &params);
        if (wyRig::InstanceCreate(params) != wyRig::RESULT_OK)
            abort();
    }

    void Destroy(Rig* rig)
    {
        wyRig::InstanceDestroyParams params;
        params.m_Context = rig->m_Context;
        params.m_Instance = rig->m_Instance;
        wyRig::InstanceDestroy(params);
        rig->m_Instance = 0;
    }

    void OnReloaded(RigSceneResource* scene, void* user_data)
    {
        Rig* rig = (Rig*)user_data;
        Destroy(rig);
        Build(scene, rig);
    }

    void Step(Rig* rig, float dt)
    {
        wyRig::Update(rig->m_Context, dt);
        const uint32 count = wyRig::GetVertexCount(rig->m_Instance);
        const size_t size = (size_t)count * sizeof(wyRig::RigModelVertex);
        uint8_t* buffer = (uint8_t*)malloc(size ? size : 1);
        const Vectormath::Aos::Matrix4 identity = Vectormath::Aos::Matrix4::identity();
        wyRig::GenerateVertexData(rig->m_Context, rig->m_Instance, identity, identity, Vectormath::Aos::Vector4(1.0f),
                                  false, wyRig::RIG_VERTEX_FORMAT_MODEL, buffer);
        free(buffer);
    }
}

static void RemoveRoot()
{
    for (const char* file : FILES)
        unlink((g_Root + file).c_str());
    unlink((g_Root + "/r.rigscenec").c_str());
    rmdir(g_Root.c_str());
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    wyLogSetlevel(WY_LOG_SEVERITY_FATAL);
    char dir[] = "/tmp/wyfuzz_rig_XXXXXX";
    if (!mkdtemp(dir))
        abort();
    g_Root = dir;
    atexit(RemoveRoot);
    std::string scene = SceneBytes();
    if (!Write(g_Root + "/r.rigscenec", (const uint8_t*)scene.data(), scene.size()))
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 7 || size > 1u << 20)
        return 0;
    const uint32 which = data[0] % 3;
    const uint32 sizes[3] = {(uint32)(data[1] | (data[2] << 8)), (uint32)(data[3] | (data[4] << 8)),
                             (uint32)(data[5] | (data[6] << 8))};
    size_t offset = 7;
    for (uint32 i = 0; i < 3; ++i)
    {
        if (offset + sizes[i] > size)
            return 0;
        if (!Write(g_Root + FILES[i], data + offset, sizes[i]))
            abort();
        offset += sizes[i];
    }

    wyResource::NewFactoryParams factory_params;
    factory_params.m_MaxResources = 16;
    factory_params.m_Flags = wyResource::RESOURCE_FACTORY_FLAGS_RELOAD_SUPPORT;
    wyResource::HFactory factory = wyResource::NewFactory(&factory_params, ("file:" + g_Root).c_str());
    if (!factory)
        abort();
    wyResource::RegisterType(factory, "animationsetc", 0, ResAnimationSetPreload, ResAnimationSetCreate,
                             ResAnimationSetDestroy, ResAnimationSetRecreate);
    wyResource::RegisterType(factory, "meshsetc", 0, ResMeshSetPreload, ResMeshSetCreate, ResMeshSetDestroy,
                             ResMeshSetRecreate);
    wyResource::RegisterType(factory, "skeletonc", 0, ResSkeletonPreload, ResSkeletonCreate, ResSkeletonDestroy,
                             ResSkeletonRecreate);
    wyResource::RegisterType(factory, "rigscenec", 0, ResRigScenePreload, ResRigSceneCreate, ResRigSceneDestroy,
                             ResRigSceneRecreate);

    void* resource = 0;
    if (wyResource::Get(factory, "/r.rigscenec", &resource) == wyResource::RESULT_OK)
    {
        RigSceneResource* scene = (RigSceneResource*)resource;
        Rig rig = {0, 0};
        wyRig::NewContextParams context_params;
        context_params.m_Context = &rig.m_Context;
        context_params.m_MaxRigInstanceCount = 2;
        wyRig::NewContext(context_params);
        Build(scene, &rig);
        RigSceneUser* user = NewRigSceneUser(factory, scene, OnReloaded, &rig);
        Step(&rig, 0.0f);
        Step(&rig, 0.25f);

        if (!Write(g_Root + FILES[which], data + offset, size - offset))
            abort();
        wyResource::ReloadResource(factory, FILES[which], 0);
        Step(&rig, 0.25f);
        // The scene's own reload takes every file anew.
        wyResource::ReloadResource(factory, "/r.rigscenec", 0);
        Step(&rig, 3.0f);

        Destroy(&rig);
        DeleteRigSceneUser(user);
        wyResource::Release(factory, scene);
        wyRig::DeleteContext(rig.m_Context);
    }
    wyResource::DeleteFactory(factory);
    return 0;
}
