// Fuzz target of the GUI scene and GUI script kinds: the first byte picks
// "guic" or "gui_scriptc", the rest splits into a file and its reload,
// loaded through a factory over a temporary folder that also holds a
// material with its two programs and a GUI script (null graphics device, a
// real script context). A bad file must be refused with a result, and a
// refused or accepted reload must leave every reference paired: once the
// input is released, nothing it named stays loaded.
#include <gui/gui.h>
#include <input/input.h>
#include <script/script.h>

#include "fuzz_harness.h"

namespace
{
    std::string g_Root;
    wyResource::HFactory g_Factory;
    wyFuzzGameSystem::NullDevice g_Device;
    wyInput::Context* g_Input;
    wyScript::Context* g_Script;
    wyGui::Context* g_GuiLib;
    wyGameSystem::GuiContext* g_Gui;
    wyGameSystem::PhysicsContext g_Physics;

    const char* const FILES[] = {"/v.vpc", "/f.fpc", "/m.materialc", "/s.gui_scriptc", "/in.guic", "/in.gui_scriptc"};

    bool Write(const std::string& name, const void* data, size_t size)
    {
        return wyFuzzGameSystem::WriteFile(g_Root + name, data, size);
    }

    // A length-delimited protobuf field (lengths below 128).
    std::string Field(uint8_t tag, const std::string& value)
    {
        return std::string(1, (char)tag) + std::string(1, (char)value.size()) + value;
    }

    void Teardown()
    {
        wyResource::DeleteFactory(g_Factory);
        delete g_Gui;
        wyGui::DeleteContext(g_GuiLib, g_Script);
        wyScript::Finalize(g_Script);
        wyScript::DeleteContext(g_Script);
        wyInput::DeleteContext(g_Input);
        wyFuzzGameSystem::DeleteNullDevice(g_Device);
        wyGraphics::SetDevice(nullptr);
        wyFuzzGameSystem::RemoveFolderFiles(g_Root, FILES);
    }
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_Root = wyFuzzGameSystem::MakeFolder("/tmp/wyfuzz_gui_XXXXXX");
    const char program[] = "void main() {}\n";
    Write("/v.vpc", program, sizeof(program) - 1);
    Write("/f.fpc", program, sizeof(program) - 1);
    // material_desc: name, vertex_program, fragment_program.
    const std::string material = Field(0x0a, "m") + Field(0x1a, "/v.vpc") + Field(0x22, "/f.fpc");
    Write("/m.materialc", material.data(), material.size());
    // lua_module: source { script, filename }.
    const std::string script = Field(0x0a, Field(0x0a, "function init(self) end") + Field(0x12, "/s.gui_script"));
    Write("/s.gui_scriptc", script.data(), script.size());

    g_Device = wyFuzzGameSystem::NewNullDevice(16, 4, 0);
    wyInput::NewContextParams input_params;
    g_Input = wyInput::NewContext(input_params);
    g_Factory = wyFuzzGameSystem::NewReloadFactory(g_Root);
    g_Script = wyScript::NewContext(0, g_Factory);
    wyScript::Initialize(g_Script);
    wyGui::NewContextParams gui_params;
    gui_params.m_ScriptContext = g_Script;
    g_GuiLib = wyGui::NewContext(&gui_params);
    g_Gui = new wyGameSystem::GuiContext;
    g_Gui->m_GuiContext = g_GuiLib;
    g_Gui->m_ScriptContext = g_Script;
    g_Gui->m_RenderContext = g_Device.m_Render;
    if (wyGameSystem::RegisterResourceTypes(g_Factory, g_Device.m_Render, g_Gui, g_Input, &g_Physics) != wyResource::RESULT_OK)
        abort();
    atexit(Teardown);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > (1u << 16))
        return 0;
    const char* name = (data[0] & 1) ? "/in.gui_scriptc" : "/in.guic";
    // A scene's script reloads under it.
    wyFuzzGameSystem::LoadThenReload(g_Factory, g_Root, name, data, size, "/s.gui_scriptc");
    wyResource::SResourceDescriptor d;
    for (const char* held : {"/m.materialc", "/s.gui_scriptc", "/v.vpc", name})
        if (wyResource::GetDescriptor(g_Factory, held, &d) == wyResource::RESULT_OK)
            abort();
    return 0;
}
