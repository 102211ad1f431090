// Fuzz target of the spawning kinds' files: the first byte picks a kind
// ("factoryc", "collectionfactoryc", "collectionproxyc"), the rest splits
// into a file and its reload, loaded through a factory over a temporary
// folder that also holds an empty prototype. A bad file must be refused with
// a result, a reload must leave the object usable, and nothing may stay
// loaded afterwards (the prototype goes with its last factory).
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include <gameobject/gameobject.h>
#include <gamesys/gamesys.h>
#include <resource/resource.h>
#include <wbx/wbx.h>
#include <wylib/log.h>

#include "gamesys/registration_private.h"

namespace
{
    std::string g_Root;
    wyResource::HFactory g_Factory;
    wyGameObject::Register* g_Register;

    bool Write(const std::string& name, const void* data, size_t size)
    {
        FILE* f = fopen((g_Root + name).c_str(), "wb");
        if (!f)
            return false;
        bool ok = fwrite(data, 1, size, f) == size;
        return fclose(f) == 0 && ok;
    }

    void Teardown()
    {
        wyResource::DeleteFactory(g_Factory);
        wyGameObject::DeleteRegister(g_Register);
        for (const char* name : {"/p.goc", "/in.factoryc", "/in.collectionfactoryc", "/in.collectionproxyc"})
            unlink((g_Root + name).c_str());
        rmdir(g_Root.c_str());
    }
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    wyLogSetlevel(WY_LOG_SEVERITY_FATAL);
    wyWBX::RegisterAllTypes();
    char folder[] = "/tmp/wyfuzz_spawn_XXXXXX";
    if (!mkdtemp(folder))
        abort();
    g_Root = folder;
    // An empty prototype is a file of no bytes.
    Write("/p.goc", "", 0);
    wyResource::NewFactoryParams params;
    params.m_Flags = wyResource::RESOURCE_FACTORY_FLAGS_RELOAD_SUPPORT;
    g_Factory = wyResource::NewFactory(&params, ("file:" + g_Root).c_str());
    g_Register = wyGameObject::NewRegister();
    if (!g_Factory || wyGameObject::RegisterCoreResourceTypes(g_Factory, g_Register) != wyResource::RESULT_OK)
        abort();
    wyGameSystem::RegistrationContexts contexts;
    for (const char* kind : {"factoryc", "collectionfactoryc", "collectionproxyc"})
        for (const wyGameSystem::ResourceTypeRow* row = wyGameSystem::RESOURCE_TYPE_ROWS; row->m_Extension; ++row)
            if (strcmp(row->m_Extension, kind) == 0)
            {
                wyGameSystem::ResourceTypeRow rows[2] = {*row, {}};
                if (wyGameSystem::RegisterResourceRows(g_Factory, rows, contexts) != wyResource::RESULT_OK)
                    abort();
            }
    atexit(Teardown);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const char* const NAMES[] = {"/in.factoryc", "/in.collectionfactoryc", "/in.collectionproxyc"};
    if (size < 2 || size > (1u << 16))
        return 0;
    const char* name = NAMES[data[0] % 3];
    const size_t split = 1 + (size - 1) / 2;
    if (!Write(name, data + 1, split - 1))
        abort();
    void* resource = nullptr;
    if (wyResource::Get(g_Factory, name, &resource) == wyResource::RESULT_OK)
    {
        if (!Write(name, data + split, size - split))
            abort();
        wyResource::ReloadResource(g_Factory, name, nullptr);
        wyResource::Release(g_Factory, resource);
    }
    wyResource::SResourceDescriptor d;
    if (wyResource::GetDescriptor(g_Factory, "/p.goc", &d) == wyResource::RESULT_OK)
        abort();
    return 0;
}
