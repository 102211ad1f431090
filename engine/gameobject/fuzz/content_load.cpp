// Fuzz target: game object content files over any bytes. The first byte picks
// the kind (prototype, collection, script or module file), the rest is the
// file, loaded through a file factory with the game object kinds; a refused
// file must end in a result, never in a crash, a leak or a read past the bytes.
// The folder also holds an empty prototype "/e.goc" for collections to name.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include <gameobject/gameobject.h>
#include <gameobject/gameobject_script.h>
#include <resource/resource.h>
#include <script/script.h>
#include <wylib/log.h>

namespace
{
    struct World
    {
        std::string m_Dir;
        wyResource::HFactory m_Factory;
        wyScript::Context* m_Script;
        wyGameObject::Register* m_Register;
        wyGameObject::ModuleContext m_Modules;
    };

    World* g_World = 0;

    // Everything goes at exit, so that the leak check finds only real leaks.
    void Teardown()
    {
        World* world = g_World;
        wyGameObject::PostUpdate(world->m_Register);
        wyGameObject::DeleteRegister(world->m_Register);
        wyScript::Finalize(world->m_Script);
        wyScript::DeleteContext(world->m_Script);
        wyResource::DeleteFactory(world->m_Factory);
        static const char* const files[] = {"/e.goc", "/f.goc", "/f.collectionc", "/f.scriptc", "/f.luac"};
        for (const char* f : files)
            unlink((world->m_Dir + f).c_str());
        rmdir(world->m_Dir.c_str());
        delete world;
        g_World = 0;
    }

    World* Setup()
    {
        if (g_World)
            return g_World;
        wyLogSetlevel(WY_LOG_SEVERITY_FATAL);
        World* world = g_World = new World;
        char dir[] = "/tmp/wyfuzz_gameobject_XXXXXX";
        if (!mkdtemp(dir))
            abort();
        world->m_Dir = dir;
        FILE* f = fopen((world->m_Dir + "/e.goc").c_str(), "wb");
        if (f)
            fclose(f);
        wyResource::NewFactoryParams params;
        world->m_Factory = wyResource::NewFactory(&params, ("file:" + world->m_Dir).c_str());
        world->m_Script = wyScript::NewContext(0, world->m_Factory);
        wyScript::Initialize(world->m_Script);
        wyGameObject::Initialize(world->m_Script);
        world->m_Register = wyGameObject::NewRegister();
        world->m_Modules.m_ScriptContexts.SetCapacity(1);
        world->m_Modules.m_ScriptContexts.Push(world->m_Script);
        wyGameObject::RegisterResourceTypes(world->m_Factory, world->m_Register, world->m_Script, &world->m_Modules);
        wyGameObject::RegisterComponentTypes(world->m_Factory, world->m_Register, world->m_Script);
        wyGameObject::SortComponentTypes(world->m_Register);
        // Registered after the message sockets' own exit handler, so it runs
        // before it (the factory and the HTTP request service own sockets).
        atexit(Teardown);
        return world;
    }
}

// The world lives for the whole run; made before the first input, so that
// the leak check of each input sees only what that input allocated.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    World* world = Setup();
    static const char* const names[] = {"/f.goc", "/f.collectionc", "/f.scriptc", "/f.luac"};
    const char* name = names[data[0] % 4];
    FILE* f = fopen((world->m_Dir + name).c_str(), "wb");
    if (!f)
        return 0;
    fwrite(data + 1, 1, size - 1, f);
    fclose(f);
    void* resource = 0;
    if (wyResource::Get(world->m_Factory, name, &resource) == wyResource::RESULT_OK)
    {
        if (data[0] % 4 == 1)
            wyGameObject::Init((wyGameObject::Collection*)resource);
        wyResource::Release(world->m_Factory, resource);
    }
    wyGameObject::PostUpdate(world->m_Register);
    lua_gc(wyScript::GetLuaState(world->m_Script), LUA_GCCOLLECT, 0);
    return 0;
}
