// Fuzz target of the spawning kinds' files: the first byte picks a kind
// ("factoryc", "collectionfactoryc", "collectionproxyc"), the rest splits
// into a file and its reload, loaded through a factory over a temporary
// folder that also holds an empty prototype. A bad file must be refused with
// a result, a reload must leave the object usable, and nothing may stay
// loaded afterwards (the prototype goes with its last factory).
#include "fuzz_harness.h"

namespace
{
    std::string g_Root;
    wyResource::HFactory g_Factory;
    wyGameObject::Register* g_Register;

    bool Write(const std::string& name, const void* data, size_t size)
    {
        return wyFuzzGameSystem::WriteFile(g_Root + name, data, size);
    }

    void Teardown()
    {
        wyResource::DeleteFactory(g_Factory);
        wyGameObject::DeleteRegister(g_Register);
        wyFuzzGameSystem::RemoveFolder(g_Root, {"/p.goc", "/in.factoryc", "/in.collectionfactoryc", "/in.collectionproxyc"});
    }
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_Root = wyFuzzGameSystem::MakeFolder("/tmp/wyfuzz_spawn_XXXXXX");
    // An empty prototype is a file of no bytes.
    Write("/p.goc", "", 0);
    g_Factory = wyFuzzGameSystem::NewReloadFactory(g_Root);
    g_Register = wyGameObject::NewRegister();
    if (wyGameObject::RegisterCoreResourceTypes(g_Factory, g_Register) != wyResource::RESULT_OK)
        abort();
    wyGameSystem::RegistrationContexts contexts;
    wyFuzzGameSystem::RegisterKinds(g_Factory, 0, {"factoryc", "collectionfactoryc", "collectionproxyc"}, 0, contexts);
    atexit(Teardown);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const char* const NAMES[] = {"/in.factoryc", "/in.collectionfactoryc", "/in.collectionproxyc"};
    if (size < 2 || size > (1u << 16))
        return 0;
    const char* name = NAMES[data[0] % 3];
    wyFuzzGameSystem::LoadThenReload(g_Factory, g_Root, name, data, size, nullptr);
    wyResource::SResourceDescriptor d;
    if (wyResource::GetDescriptor(g_Factory, "/p.goc", &d) == wyResource::RESULT_OK)
        abort();
    return 0;
}
