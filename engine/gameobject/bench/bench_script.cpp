// One frame of scripted game objects: 10 collections of 1,000 objects, each
// with a script whose update moves and turns its object (go.set_position)
// and keeps its state in self, with LuaJIT's compiler on and off; the same
// frame with the peer's update alone (no vmath, no go call), and with an
// empty update, the cost of calling one. The per-frame work is the
// collections' Update and PostUpdate.
#include <string.h>

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <gameobject/gameobject.h>
#include <gameobject/gameobject_script.h>
#include <gameobject/lua_module.wbx.h>
#include <script/script.h>
#include <wylib/hash.h>

using namespace wyGameObject;

// The peer's state and its update as they stand (love-scripts.sh).
#define PEER_INIT                                                                  \
    "  self.x, self.y, self.angle = math.random() * 1280, math.random() * 720, 0\n" \
    "  self.vx, self.vy = (math.random() - 0.5) * 200, (math.random() - 0.5) * 200\n" \
    "  self.spin = (math.random() - 0.5) * 6\n"
#define PEER_UPDATE_BODY                                                                           \
    "  local x, y = self.x + self.vx * dt, self.y + self.vy * dt\n"                                 \
    "  if x < 0 then x = x + 1280 elseif x >= 1280 then x = x - 1280 end\n"                         \
    "  if y < 0 then y = y + 720 elseif y >= 720 then y = y - 720 end\n"                            \
    "  self.x, self.y = x, y\n"                                                                     \
    "  local a = self.angle + self.spin * dt\n"                                                     \
    "  if a > math.pi then a = a - 2 * math.pi elseif a < -math.pi then a = a + 2 * math.pi end\n" \
    "  self.angle = a\n"

// The peer's update, then the object moved to its place.
static const char* const MOVER = "function init(self)\n" PEER_INIT "  self.p = vmath.vector3()\n"
                                 "end\n"
                                 "function update(self, dt)\n" PEER_UPDATE_BODY "  local p = self.p\n"
                                 "  p.x, p.y = x, y\n"
                                 "  go.set_position(p)\n"
                                 "end\n";

// The peer's update alone, with no engine call: what is left of the frame
// is self, the callback run and the transforms.
static const char* const PEER_UPDATE = "function init(self)\n" PEER_INIT "end\n"
                                       "function update(self, dt)\n" PEER_UPDATE_BODY "end\n";

static const char* const EMPTY = "function update(self, dt) end\n";

static void RunFrames(benchmark::State& state, const char* text)
{
    const uint32 collections = 10, objects = 1000;
    wyScript::Context* context = wyScript::NewContext(0, 0);
    wyScript::Initialize(context);
    wyGameObject::Initialize(context);
    lua_State* L = wyScript::GetLuaState(context);
    if (state.range(0) == 0)
        luaL_dostring(L, "jit.off()");

    wyLuaWBX::LuaModule module;
    memset((void*)&module, 0, sizeof(module));
    module.m_Source.m_Script.m_Data = (uint8*)text;
    module.m_Source.m_Script.m_ArrayCount = (uint32)strlen(text);
    module.m_Source.m_Filename = "/mover.script";
    Script* script = NewScript(L, &module);

    Register* reg = NewRegister();
    RegisterComponentType(reg, GetScriptComponentType(1, context));
    SortComponentTypes(reg);
    Prototype prototype;
    prototype.m_Components.SetCapacity(1);
    Prototype::Component component;
    component.m_Id = wyHashString64("script");
    uint32 index = 0;
    component.m_Type = FindComponentType(reg, 1, &index);
    component.m_TypeIndex = index;
    component.m_Resource = script;
    prototype.m_Components.Push(component);

    std::vector<Collection*> worlds;
    for (uint32 c = 0; c < collections; ++c)
    {
        Collection* collection = NewCollection(("bench" + std::to_string(c)).c_str(), nullptr, reg, objects);
        for (uint32 i = 0; i < objects; ++i)
        {
            Instance* instance = NewInstance(collection, &prototype, nullptr);
            CreateComponents(collection, instance);
        }
        Init(collection);
        worlds.push_back(collection);
    }

    UpdateContext frame;
    frame.m_DT = 1.0f / 60.0f;
    for (auto _ : state)
    {
        for (Collection* collection : worlds)
        {
            Update(collection, &frame);
            PostUpdate(collection);
        }
    }
    state.counters["objects"] = (double)(collections * objects);
    state.SetItemsProcessed(state.iterations() * (int64_t)(collections * objects));

    for (Collection* collection : worlds)
        DeleteCollection(collection);
    PostUpdate(reg);
    DeleteRegister(reg);
    DeleteScript(script);
    wyScript::Finalize(context);
    wyScript::DeleteContext(context);
}

static void BM_ScriptedObjectsFrame(benchmark::State& state)
{
    RunFrames(state, MOVER);
}
BENCHMARK(BM_ScriptedObjectsFrame)->ArgName("jit")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

static void BM_PeerUpdateFrame(benchmark::State& state)
{
    RunFrames(state, PEER_UPDATE);
}
BENCHMARK(BM_PeerUpdateFrame)->ArgName("jit")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

static void BM_EmptyUpdateFrame(benchmark::State& state)
{
    RunFrames(state, EMPTY);
}
BENCHMARK(BM_EmptyUpdateFrame)->ArgName("jit")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
