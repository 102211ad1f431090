// Fuzz target of the render and input resource kinds and the small kinds of
// cameras, lights and labels: the first byte picks a kind ("materialc",
// "display_profilesc", "input_bindingc", "gamepadsc", "camerac", "lightc",
// "labelc"),
// the rest splits into a file and its reload, loaded through a factory over
// a temporary folder that also holds two programs (null graphics device).
// A bad file must be refused with a result, and a refused or accepted
// reload must leave the loaded object usable and every reference paired.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include <gamesys/gamesys.h>
#include <glfw/glfw.h>
#include <glfw/glfw_backend.h>
#include <glfw/glfw_fake.h>
#include <graphics/graphics.h>
#include <graphics/graphics_device.h>
#include <input/input.h>
#include <render/render.h>
#include <resource/resource.h>
#include <wbx/wbx.h>
#include <wylib/log.h>

namespace
{
    std::string g_Root;
    wyResource::HFactory g_Factory;
    wyGraphics::Context* g_Graphics;
    wyRender::RenderContext* g_Render;
    wyInput::Context* g_Input;
    wyGameSystem::GuiContext* g_Gui;
    wyGameSystem::PhysicsContext g_Physics;

    bool Write(const std::string& name, const void* data, size_t size)
    {
        FILE* f = fopen((g_Root + name).c_str(), "wb");
        if (!f)
            return false;
        bool ok = fwrite(data, 1, size, f) == size;
        return fclose(f) == 0 && ok;
    }

    // Everything made at start goes at exit, so that the leak check sees
    // only what the inputs leaked.
    void Teardown()
    {
        wyResource::DeleteFactory(g_Factory);
        delete g_Gui;
        wyInput::DeleteContext(g_Input);
        wyRender::DeleteRenderContext(g_Render, nullptr);
        wyGraphics::DeleteContext(g_Graphics);
        glfwTerminate();
        wyGraphics::SetDevice(nullptr);
        for (const char* name : {"/v.vpc", "/f.fpc", "/in.materialc", "/in.display_profilesc", "/in.input_bindingc",
                                 "/in.gamepadsc", "/in.camerac", "/in.lightc", "/in.labelc"})
            unlink((g_Root + name).c_str());
        rmdir(g_Root.c_str());
    }
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    wyLogSetlevel(WY_LOG_SEVERITY_FATAL);
    wyWBX::RegisterAllTypes();
    char folder[] = "/tmp/wyfuzz_gamesys_XXXXXX";
    if (!mkdtemp(folder))
        abort();
    g_Root = folder;
    const char program[] = "void main() {}\n";
    Write("/v.vpc", program, sizeof(program) - 1);
    Write("/f.fpc", program, sizeof(program) - 1);
    wyGlfwFake::Reset();
    wyGlfw::SetBackend(wyGlfw::GetFakeBackend());
    wyGraphics::SetDevice(wyGraphics::GetNullDevice());
    wyGraphics::ContextParams graphics_params;
    g_Graphics = wyGraphics::NewContext(graphics_params);
    wyRender::RenderContextParams render_params;
    render_params.m_MaxInstances = 16;
    render_params.m_MaxRenderTargets = 4;
    g_Render = wyRender::NewRenderContext(g_Graphics, render_params);
    wyInput::NewContextParams input_params;
    g_Input = wyInput::NewContext(input_params);
    g_Gui = new wyGameSystem::GuiContext;
    wyResource::NewFactoryParams params;
    params.m_Flags = wyResource::RESOURCE_FACTORY_FLAGS_RELOAD_SUPPORT;
    g_Factory = wyResource::NewFactory(&params, ("file:" + g_Root).c_str());
    if (!g_Factory ||
        wyGameSystem::RegisterResourceTypes(g_Factory, g_Render, g_Gui, g_Input, &g_Physics) != wyResource::RESULT_OK)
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
    const size_t split = 1 + (size - 1) / 2;
    if (!Write(name, data + 1, split - 1))
        abort();
    void* resource = nullptr;
    if (wyResource::Get(g_Factory, name, &resource) == wyResource::RESULT_OK)
    {
        if (!Write(name, data + split, size - split))
            abort();
        wyResource::ReloadResource(g_Factory, name, nullptr);
        // Reloading a program relinks a material that uses it.
        wyResource::ReloadResource(g_Factory, "/v.vpc", nullptr);
        wyResource::Release(g_Factory, resource);
    }
    wyResource::SResourceDescriptor d;
    // Nothing stays loaded: the programs go with their last material.
    if (wyResource::GetDescriptor(g_Factory, "/v.vpc", &d) == wyResource::RESULT_OK ||
        wyResource::GetDescriptor(g_Factory, "/f.fpc", &d) == wyResource::RESULT_OK)
        abort();
    return 0;
}
