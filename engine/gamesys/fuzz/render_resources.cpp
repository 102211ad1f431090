// Fuzz target of the render and input resource kinds and the small kinds of
// cameras, lights and labels: the first byte picks a kind ("materialc",
// "display_profilesc", "input_bindingc", "gamepadsc", "camerac", "lightc",
// "labelc"),
// the rest splits into a file and its reload, loaded through a factory over
// a temporary folder that also holds two programs (null graphics device).
// A bad file must be refused with a result, and a refused or accepted
// reload must leave the loaded object usable and every reference paired.
#include <input/input.h>

#include "fuzz_harness.h"

namespace
{
    std::string g_Root;
    wyResource::HFactory g_Factory;
    wyFuzzGameSystem::NullDevice g_Device;
    wyInput::Context* g_Input;
    wyGameSystem::GuiContext* g_Gui;
    wyGameSystem::PhysicsContext g_Physics;

    bool Write(const std::string& name, const void* data, size_t size)
    {
        return wyFuzzGameSystem::WriteFile(g_Root + name, data, size);
    }

    // Everything made at start goes at exit, so that the leak check sees
    // only what the inputs leaked.
    void Teardown()
    {
        wyResource::DeleteFactory(g_Factory);
        delete g_Gui;
        wyInput::DeleteContext(g_Input);
        wyFuzzGameSystem::DeleteNullDevice(g_Device);
        wyGraphics::SetDevice(nullptr);
        wyFuzzGameSystem::RemoveFolder(g_Root, {"/v.vpc", "/f.fpc", "/in.materialc", "/in.display_profilesc",
                                                "/in.input_bindingc", "/in.gamepadsc", "/in.camerac", "/in.lightc",
                                                "/in.labelc"});
    }
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_Root = wyFuzzGameSystem::MakeFolder("/tmp/wyfuzz_gamesys_XXXXXX");
    const char program[] = "void main() {}\n";
    Write("/v.vpc", program, sizeof(program) - 1);
    Write("/f.fpc", program, sizeof(program) - 1);
    g_Device = wyFuzzGameSystem::NewNullDevice(16, 4, 0);
    wyInput::NewContextParams input_params;
    g_Input = wyInput::NewContext(input_params);
    g_Gui = new wyGameSystem::GuiContext;
    g_Factory = wyFuzzGameSystem::NewReloadFactory(g_Root);
    if (wyGameSystem::RegisterResourceTypes(g_Factory, g_Device.m_Render, g_Gui, g_Input, &g_Physics) !=
        wyResource::RESULT_OK)
        abort();
    atexit(Teardown);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const char* const NAMES[] = {"/in.materialc", "/in.display_profilesc", "/in.input_bindingc",
                                        "/in.gamepadsc", "/in.camerac", "/in.lightc", "/in.labelc"};
    if (size < 2 || size > (1u << 16))
        return 0;
    const char* name = NAMES[data[0] % (sizeof(NAMES) / sizeof(NAMES[0]))];
    // Reloading a program relinks a material that uses it.
    wyFuzzGameSystem::LoadThenReload(g_Factory, g_Root, name, data, size, "/v.vpc");
    wyResource::SResourceDescriptor d;
    // Nothing stays loaded: the programs go with their last material.
    if (wyResource::GetDescriptor(g_Factory, "/v.vpc", &d) == wyResource::RESULT_OK ||
        wyResource::GetDescriptor(g_Factory, "/f.fpc", &d) == wyResource::RESULT_OK)
        abort();
    return 0;
}
