// go.set_position and go.get_position called from a script component's
// update, 1,000 calls per update on one game object (and, for the per-call
// figures, go.set_position alone, by id, and a vmath element write alone), with
// LuaJIT's compiler on and off: the counterpart of the "gui" module's figures in
// engine/gui/bench/bench_script_gui_nodes.cpp, with the same loop.
#include <string.h>

#include <benchmark/benchmark.h>

#include <gameobject/gameobject.h>
#include <gameobject/gameobject_script.h>
#include <gameobject/lua_module.wbx.h>
#include <script/script.h>
#include <wylib/hash.h>

using namespace wyGameObject;

namespace
{
    // Must equal the literal 1000 in each script's loop: the Lua text can't see this constant, and
    // changing one alone would skew the per-call figures.
    const int CALLS_PER_UPDATE = 1000;

    // Writing p.x before each call passes a different x every time, 1 up to 1000, so the figure
    // covers an element write plus a call.
    const char* const SET_POSITION = "function init(self) self.p = vmath.vector3() end\n"
                                     "function update(self, dt)\n"
                                     "  local p = self.p\n"
                                     "  for i = 1, 1000 do p.x = i go.set_position(p) end\n"
                                     "end\n";

    // The calls alone: go.set_position of an unchanged vector, and an
    // element write with no call after it.
    const char* const SET_POSITION_ONLY = "function init(self) self.p = vmath.vector3(1, 2, 3) end\n"
                                          "function update(self, dt)\n"
                                          "  local p = self.p\n"
                                          "  for i = 1, 1000 do go.set_position(p) end\n"
                                          "end\n";

    // go.set_position of a game object named by a hash: the object's own
    // id, looked up as another object's would be.
    const char* const SET_POSITION_BY_ID = "function init(self) self.p, self.id = vmath.vector3(1, 2, 3), go.get_id() end\n"
                                           "function update(self, dt)\n"
                                           "  local p, id = self.p, self.id\n"
                                           "  for i = 1, 1000 do go.set_position(p, id) end\n"
                                           "end\n";

    // Keeps the loop and the p.x write of SET_POSITION but makes no go call, so the gap between
    // the two figures approximates the call's share.
    const char* const ELEMENT_WRITE = "function init(self) self.p = vmath.vector3() end\n"
                                      "function update(self, dt)\n"
                                      "  local p = self.p\n"
                                      "  for i = 1, 1000 do p.x = i end\n"
                                      "end\n";

    // Storing the sum in self after the loop keeps the results in use, so the compiler cannot drop
    // the reads as dead work.
    const char* const GET_POSITION = "function init(self) self.sum = 0 end\n"
                                     "function update(self, dt)\n"
                                     "  local sum = 0\n"
                                     "  for i = 1, 1000 do sum = sum + go.get_position().x end\n"
                                     "  self.sum = sum\n"
                                     "end\n";

    // One collection of one scripted game object, initialised.
    struct ScriptedObject
    {
        // Builds in dependency order: script context, script, register with the script kind,
        // prototype naming both, then collection and instance. With jit false, LuaJIT's compiler
        // is switched off before the script is loaded.
        ScriptedObject(const char* text, bool jit)
        {
            m_Context = wyScript::NewContext(0, 0);
            wyScript::Initialize(m_Context);
            wyGameObject::Initialize(m_Context);
            if (!jit)
                luaL_dostring(wyScript::GetLuaState(m_Context), "jit.off()");
            wyLuaWBX::LuaModule module;
            memset((void*)&module, 0, sizeof(module));
            // The module points at the caller's text, here string literals that outlive it. The
            // length leaves out the terminating zero.
            module.m_Source.m_Script.m_Data = (uint8*)text;
            module.m_Source.m_Script.m_ArrayCount = (uint32)strlen(text);
            module.m_Source.m_Filename = "/position.script";
            m_Script = NewScript(wyScript::GetLuaState(m_Context), &module);

            m_Register = NewRegister();
            RegisterComponentType(m_Register, GetScriptComponentType(1, m_Context));
            SortComponentTypes(m_Register);
            m_Prototype.m_Components.SetCapacity(1);
            Prototype::Component component;
            component.m_Id = wyHashString64("script");
            uint32 index = 0;
            component.m_Type = FindComponentType(m_Register, 1, &index);
            component.m_TypeIndex = index;
            component.m_Resource = m_Script;
            m_Prototype.m_Components.Push(component);
            m_Collection = NewCollection("bench", nullptr, m_Register, 1);
            Instance* instance = NewInstance(m_Collection, &m_Prototype, nullptr);
            // Must come before Init, because the init in SET_POSITION_BY_ID stores go.get_id() and
            // update then looks the object up by that id.
            SetIdentifier(m_Collection, instance, "/bench");
            CreateComponents(m_Collection, instance);
            // Runs the script's init, which fills the self fields that update reads, and lets the
            // instance join the update.
            Init(m_Collection);
        }
        // DeleteCollection only marks, so the register's PostUpdate has to destroy the collection
        // while the script and its context still exist; both go last.
        ~ScriptedObject()
        {
            DeleteCollection(m_Collection);
            PostUpdate(m_Register);
            DeleteRegister(m_Register);
            DeleteScript(m_Script);
            wyScript::Finalize(m_Context);
            wyScript::DeleteContext(m_Context);
        }
        wyScript::Context* m_Context;
        Script* m_Script;
        Register* m_Register;
        // Members are destroyed after the destructor's body, so the prototype outlives the
        // instance made from it.
        Prototype m_Prototype;
        Collection* m_Collection;
    };

    void RunUpdates(benchmark::State& state, const char* text)
    {
        ScriptedObject s(text, state.range(0) != 0);
        UpdateContext frame;
        frame.m_DT = 1.0f / 60.0f;
        for (auto _ : state)
        {
            Update(s.m_Collection, &frame);
            PostUpdate(s.m_Collection);
        }
        // One iteration is one frame of 1000 calls, so 50 iterations report 50,000 items and the
        // rate reads as calls per second.
        state.SetItemsProcessed(state.iterations() * CALLS_PER_UPDATE);
    }
}

static void BM_GoSetPositionFromLua(benchmark::State& state)
{
    RunUpdates(state, SET_POSITION);
}
BENCHMARK(BM_GoSetPositionFromLua)->ArgName("jit")->Arg(1)->Arg(0);

static void BM_GoGetPositionFromLua(benchmark::State& state)
{
    RunUpdates(state, GET_POSITION);
}
BENCHMARK(BM_GoGetPositionFromLua)->ArgName("jit")->Arg(1)->Arg(0);

static void BM_GoSetPositionAloneFromLua(benchmark::State& state)
{
    RunUpdates(state, SET_POSITION_ONLY);
}
BENCHMARK(BM_GoSetPositionAloneFromLua)->ArgName("jit")->Arg(1)->Arg(0);

// Differs from the SET_POSITION_ONLY run just in the id argument, so the gap shows what naming the
// object by hash costs.
static void BM_GoSetPositionByIdFromLua(benchmark::State& state)
{
    RunUpdates(state, SET_POSITION_BY_ID);
}
BENCHMARK(BM_GoSetPositionByIdFromLua)->ArgName("jit")->Arg(1)->Arg(0);

static void BM_VmathElementWriteFromLua(benchmark::State& state)
{
    RunUpdates(state, ELEMENT_WRITE);
}
BENCHMARK(BM_VmathElementWriteFromLua)->ArgName("jit")->Arg(1)->Arg(0);
