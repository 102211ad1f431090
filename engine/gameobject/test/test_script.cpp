// Game object scripts: loading rules, the lifecycle of script components,
// messages and callback words, input results, self storage, declared
// properties across layers, and reloads.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <gameobject/gameobject.wbx.h>
#include <script/script.h>
#include <script/script_vmath.h>
#include <wytest_script/lua_out_of_memory.h>

#include "script_fixture.h"

using namespace wyGameObject;
using gotest::ScriptFixture;
using gotest::TestModule;

namespace
{
    // The engine identifies objects, components and properties by 64-bit hash, so the tests pass
    // names through this to stay readable.
    uint64 H(const char* s) { return wyHashString64(s); }
}

// A script's callbacks are collected as globals after its chunk has run. They must be functions,
// and they must be gone afterwards, or the next script would inherit callbacks it never defined.
TEST_F(ScriptFixture, LoadRefusesNonFunctionGlobalsAndClearsTheGlobalsAfterAnyLoad)
{
    EXPECT_EQ(nullptr, Load(Module("update = 5", "/bad.script")));
    EXPECT_TRUE(m_Log.Contains("ERROR:GAMEOBJECT: The global name 'update' in '/bad.script' must be a function."));
    EXPECT_EQ(nullptr, Load("function init( end"));
    // The refusal of 'update' above has its own wording, so this text is found once, for the chunk
    // that does not compile.
    EXPECT_EQ(1u, Lines("ERROR:GAMEOBJECT: Error running script: ").size());
    // This chunk compiles but raises while it runs, and that gives no script either.
    EXPECT_EQ(nullptr, Load("error('boom')"));

    ASSERT_NE(nullptr, Load("function init(self) end function update(self) end function on_reload() end"));
    // One nil for each of the six callback names, though the chunk above defined just three of
    // them.
    EXPECT_EQ("nil nil nil nil nil nil",
              m_Script->Result("return table.concat({tostring(init), tostring(final), tostring(update), "
                               "tostring(on_message), tostring(on_input), tostring(on_reload)}, ' ')"));
    // While the chunk runs the script is current: go.property is allowed there only.
    ASSERT_NE(nullptr, Load("go.property('speed', 1) go.property('target', hash('a')) go.property('v', vmath.vector3())"));
    // A string is not among the types a property may have, and the error raised inside the chunk
    // fails the whole load.
    EXPECT_EQ(nullptr, Load("go.property('speed', 'fast')"));
    EXPECT_TRUE(m_Log.Contains("Invalid type (string) supplied to go.property, must be either a number, boolean, hash, "
                               "URL, vector3, vector4 or quaternion."));
}

// Follows one instance from init to final through a trace that the script writes, and checks that
// self carries its fields from one callback to the next.
TEST_F(ScriptFixture, LifecycleTraceAndSelfStorage)
{
    // init is called with self in both argument places, which is why the trace expects
    // 'init:true'. update returns three values on purpose: the engine has to drop them, and the
    // stack check below would show it if they stayed.
    Script* s = Load("function init(self, other)\n"
                     "  trace[#trace + 1] = 'init:' .. tostring(self == other)\n"
                     "  self.count = 3\n"
                     "  msg.post('.', 'hello', {a = 1})\n"
                     "end\n"
                     "function update(self, dt)\n"
                     "  trace[#trace + 1] = 'update:' .. dt .. ':' .. self.count\n"
                     "  return 1, 2, 3\n"
                     "end\n"
                     "function on_message(self, id, message, sender)\n"
                     "  trace[#trace + 1] = 'message:' .. tostring(id == hash('hello')) .. ':' .. message.a .. ':' ..\n"
                     "    tostring(sender.path == go.get_id())\n"
                     "end\n"
                     "function final(self) trace[#trace + 1] = 'final:' .. self.count end\n");
    ASSERT_NE(nullptr, s);
    Instance* i = Make(s, "/hero");
    ASSERT_NE(nullptr, i);
    const int top = lua_gettop(L());
    EXPECT_TRUE(Init(m_Collection));
    // The message that init posts to itself is delivered before Init returns, so it is in the
    // trace without a frame having run.
    EXPECT_EQ("init:true message:true:1:true", Trace());
    EXPECT_TRUE(Frame());
    // 3 is the count that init stored in self, and 0.25 is the frame's time step.
    EXPECT_EQ("update:0.25:3", Trace());
    EXPECT_EQ(top, lua_gettop(L()));
    // compare returns 0 when the strings are equal.
    EXPECT_EQ(0, ResultAs(i, "return tostring(go.get_id() == hash('/hero'))").compare("true"));
    // A find result of 0 means the text starts with this prefix, not just that it contains it.
    EXPECT_EQ(0, ResultAs(i, "local s = __wy_script_instance__ return tostring(s)").find("GameObject: "));

    // Deletion is put off to the frame: the instance still gets its update there and runs final
    // afterwards, with its fields intact.
    Delete(m_Collection, i);
    EXPECT_TRUE(Frame());
    EXPECT_EQ("update:0.25:3 final:3", Trace());
}

// self accepts fields like a table, so it has to refuse the same two keys that a Lua table
// refuses, and as an error that pcall can catch.
TEST_F(ScriptFixture, SelfRefusesNilAndNaNKeysAndKeepsItsFieldsAfterDeletion)
{
    // The global kept holds a second reference to self, used after the instance is gone. 0/0 is
    // NaN in Lua.
    Script* s = Load("function init(self)\n"
                     "  self.count = 3\n"
                     "  kept = self\n"
                     "  local ok, e = pcall(function() self[nil] = 1 end)\n"
                     "  trace[#trace + 1] = tostring(ok) .. ':' .. tostring(e)\n"
                     "  ok, e = pcall(function() self[0/0] = 1 end)\n"
                     "  trace[#trace + 1] = tostring(ok) .. ':' .. tostring(e)\n"
                     "end\n");
    ASSERT_NE(nullptr, s);
    Instance* i = Make(s, "/hero");
    ASSERT_NE(nullptr, i);
    EXPECT_TRUE(Init(m_Collection));
    const std::string trace = Trace();
    EXPECT_NE(std::string::npos, trace.find("false:") ) << trace;
    EXPECT_NE(std::string::npos, trace.find("table index is nil")) << trace;
    EXPECT_NE(std::string::npos, trace.find("table index is NaN")) << trace;

    // A self the script still holds outlives its instance with its fields.
    Delete(m_Collection, i);
    EXPECT_TRUE(Frame());
    // The fields belong to self and not to the instance, so they can still be read, and below
    // still be written: 3 becomes 4.
    EXPECT_EQ("3", m_Script->Result("return tostring(kept.count)"));
    EXPECT_EQ("4", m_Script->Result("kept.count = kept.count + 1 return tostring(kept.count)"));
}

// Three scripts cover three cases: one that raises, one that works and one without an update,
// which has to be skipped quietly.
TEST_F(ScriptFixture, AnUpdateErrorFailsTheKindButLaterScriptsStillRun)
{
    Script* bad = Load("function update(self) error('bad update') end");
    Script* good = Load("function update(self) trace[#trace + 1] = 'good' end");
    Script* none = Load("function init(self) end");
    ASSERT_TRUE(bad && good && none);
    ASSERT_NE(nullptr, Make(bad, "/a"));
    ASSERT_NE(nullptr, Make(good, "/b"));
    ASSERT_NE(nullptr, Make(none, "/c"));
    EXPECT_TRUE(Init(m_Collection));
    // One failing script makes the whole frame report failure, although the others ran.
    EXPECT_FALSE(Frame());
    EXPECT_EQ("good", Trace());
    EXPECT_TRUE(m_Log.Contains("bad update"));
}

// Instances of one script run in one pass: the one that raises is named by
// its line, and those before and after it still move, this frame and the next.
TEST_F(ScriptFixture, AnErrorInOneInstancesUpdateLeavesTheOthersUpdated)
{
    // The error is raised on the fourth line of the text, which the log must name. The match
    // pattern cuts '/a' out of 'hash: [/a]' to keep the trace short.
    Script* s = Load(Module("function init(self) self.n = 0 end\n"
                            "function update(self, dt)\n"
                            "  self.n = self.n + 1\n"
                            "  if go.get_id() == hash('/b') then error('b broke at ' .. self.n) end\n"
                            "  trace[#trace + 1] = tostring(go.get_id()):match('%[(.-)%]') .. ':' .. self.n .. ':' .. dt\n"
                            "end\n",
                            "/mover.script"));
    ASSERT_NE(nullptr, s);
    for (const char* id : {"/a", "/b", "/c"})
        ASSERT_NE(nullptr, Make(s, id));
    ASSERT_TRUE(Init(m_Collection));
    // 0.5 is exact in binary, so Lua prints it as 0.5 and the trace can be compared as text.
    m_Frame.m_DT = 0.5f;
    for (int frame = 1; frame <= 2; ++frame)
    {
        EXPECT_FALSE(Frame());
        const std::string n = std::to_string(frame);
        // /b is missing because it raises before it writes to the trace. Its own count still
        // rises, since n is increased first: the log says 'b broke at 1' and then 'b broke at 2'.
        EXPECT_EQ("/a:" + n + ":0.5 /c:" + n + ":0.5", Trace());
        EXPECT_TRUE(m_Log.Contains("/mover.script:4: b broke at " + n)) << frame;
    }
    // Nothing stays current after the pass.
    wyScript::GetInstance(L());
    // GetInstance pushes the current instance, or nil if there is none. The error in /b must not
    // leave it set, and the pop puts the stack back.
    EXPECT_TRUE(lua_isnil(L(), -1));
    lua_pop(L(), 1);
}

// Calls the input function of the component type directly, with a hand-made action, so that the
// result of each kind of return can be seen.
TEST_F(ScriptFixture, InputResults)
{
    // Exactly one boolean decides between consumed and ignored. No value counts as ignored, and so
    // do two values, even 'true, true'. A single value of another type is an error with its own
    // log line; a raised error gives the same result without that line.
    struct Case
    {
        const char* m_Return;
        int m_Result;
        bool m_Logged;
    } cases[] = {
        {"return true", INPUT_RESULT_CONSUMED, false},
        {"return false", INPUT_RESULT_IGNORED, false},
        {"", INPUT_RESULT_IGNORED, false},
        {"return true, true", INPUT_RESULT_IGNORED, false},
        {"return 'yes'", INPUT_RESULT_UNKNOWN_ERROR, true},
        {"error('input failed')", INPUT_RESULT_UNKNOWN_ERROR, false},
    };
    for (const Case& c : cases)
    {
        // The callback writes the action to the trace before the return under test, so the
        // conversion of the action is checked in every case, also where the return is wrong.
        std::string text = std::string("function on_input(self, id, action)\n"
                                       "  trace[#trace + 1] = tostring(id == hash('jump')) .. ':' .. action.value ..\n"
                                       "    ':' .. tostring(action.pressed) .. ':' .. tostring(action.x) .. ':' ..\n"
                                       "    action.touch[1].tap_count .. ':' .. tostring(action.touch[1].released) .. ':' .. action.text\n") +
                           c.m_Return + "\nend\n";
        Script* s = Load(Module(text.c_str()));
        ASSERT_NE(nullptr, s);
        Instance* i = Make(s, nullptr);
        ASSERT_NE(nullptr, i);
        InputAction action;
        action.m_ActionId = H("jump");
        action.m_Value = 1.0f;
        action.m_Pressed = 1;
        action.m_TouchCount = 1;
        action.m_Touch[0].m_TapCount = 2;
        // Phase 3 reaches the script as released being true.
        action.m_Touch[0].m_Phase = 3;
        // With this flag set the script gets a text field, here empty; that is why the expected
        // trace ends in a colon.
        action.m_HasText = 1;
        // The log is cleared for each case, or the line of the 'yes' case would still be found in
        // the one after it.
        m_Log.Clear();
        ComponentOnInputParams params;
        params.m_Instance = i;
        params.m_InputAction = &action;
        params.m_Context = m_Script->Get();
        // The script is the first and sole component of its prototype, so its data is in slot 0,
        // matching m_Components[0] below.
        params.m_UserData = &i->m_ComponentInstanceUserData[0];
        const int top = lua_gettop(L());
        EXPECT_EQ(c.m_Result, (int)i->m_Prototype->m_Components[0].m_Type->m_OnInputFunction(params)) << c.m_Return;
        // The stack must be level whether the callback returned nothing, two values or an error.
        EXPECT_EQ(top, lua_gettop(L()));
        EXPECT_EQ("true:1:true:nil:2:true:", Trace()) << c.m_Return;
        EXPECT_EQ(c.m_Logged, m_Log.Contains("ERROR:GAMEOBJECT: Script on_input must return a boolean value "
                                             "(true/false), or no value at all."))
            << c.m_Return;
        // No frame runs in this loop to carry out a delayed deletion, so the instance is deleted
        // directly.
        DoDelete(m_Collection, i);
    }
}

// A callback word stands for a Lua function in the receiver's URL. A message that carries one goes
// to that function instead of on_message, and the word is good for a single call.
TEST_F(ScriptFixture, CallbackWordIsCalledOnceAndAnEmptyPayloadIsAnEmptyTable)
{
    Script* s = Load("function on_message(self, id, message) trace[#trace + 1] = 'on_message:' .. #message end");
    ASSERT_NE(nullptr, s);
    Instance* i = Make(s, "/a");
    ASSERT_NE(nullptr, i);
    ASSERT_TRUE(Init(m_Collection));
    // next returns nil for an empty table and raises for a nil argument, so 'answer:nil' shows
    // that a table did arrive.
    ASSERT_EQ(0, m_Script->Run("function answer(self, id, message) trace[#trace + 1] = 'answer:' .. "
                               "tostring(next(message)) end"));
    lua_getglobal(L(), "answer");
    const uint32 word = wyScript::NewCallbackWord(L());

    wyMessage::URL receiver;
    // Clears the fields not set below, m_Function among them; a leftover value there would be
    // taken for a callback word.
    memset(&receiver, 0, sizeof(receiver));
    receiver.m_Socket = GetMessageSocket(m_Collection);
    receiver.m_Path = H("/a");
    receiver.m_Fragment = H("script");
    // Copied before the word is stored, so plain reaches the same component without a callback.
    wyMessage::URL plain = receiver;
    receiver.m_Function = word;
    // Both messages carry the same word: the first calls answer, and the second is turned into the
    // warning checked at the end.
    for (int n = 0; n < 2; ++n)
        ASSERT_EQ(wyMessage::RESULT_OK, wyMessage::Post(&plain, &receiver, H("response"), 0, 0, 0, 0, 0));
    ASSERT_EQ(wyMessage::RESULT_OK, wyMessage::Post(&plain, &plain, H("plain"), 0, 0, 0, 0, 0));
    EXPECT_TRUE(Frame());
    // One answer from two responses. The plain message goes to on_message with a table of length
    // 0.
    EXPECT_EQ("answer:nil on_message:0", Trace());
    EXPECT_EQ(1u, Lines("WARNING:GAMEOBJECT: The callback of message 'response' has already been called").size());
}

TEST_F(ScriptFixture, TheWorldHolds1024ScriptComponents)
{
    Script* s = Load("function init(self) end");
    ASSERT_NE(nullptr, s);
    Prototype* p = Proto({s});
    // The instances have no ids, so the limit is reached without any name clash. Each takes one
    // script component: 1024 fit, and the next one is refused with null.
    for (int n = 0; n < 1024; ++n)
        ASSERT_NE(nullptr, Make(p, nullptr)) << n;
    EXPECT_EQ(nullptr, Make(p, nullptr));
    EXPECT_TRUE(m_Log.Contains("ERROR:GAMEOBJECT: Could not create script component, out of resources."));
}

// A property's value is looked for in the instance's layer, then in the prototype's, then in the
// script's own declarations. Each of the three supplies at least one value here.
TEST_F(ScriptFixture, DeclaredPropertiesTakeTheNearestLayerAndAnswerById)
{
    // The trace reads speed, direction, target and switch. The target is compared with a full URL
    // because the declared '/b' has to be completed with the collection's own socket.
    TestModule* m = Module("function init(self)\n"
                           "  trace[#trace + 1] = self.speed .. ':' .. tostring(self.dir) .. ':' .. "
                           "tostring(self.target == msg.url('main', '/b', '')) .. ':' .. tostring(self.on)\n"
                           "end\n");
    m->Declare(PROPERTY_TYPE_NUMBER, "speed", {1.0f});
    m->Declare(PROPERTY_TYPE_VECTOR3, "dir", {1.0f, 2.0f, 3.0f});
    m->Declare(PROPERTY_TYPE_URL, "target", {}, 0, "/b");
    m->Declare(PROPERTY_TYPE_BOOLEAN, "on", {1.0f});
    Script* s = Load(m);
    ASSERT_NE(nullptr, s);

    // The prototype layer overrides the speed...
    TestModule* proto = Module("");
    proto->Declare(PROPERTY_TYPE_NUMBER, "speed", {2.0f});
    PropertySet layer;
    layer.m_GetPropertyCallback = GetPropertyCallbackWBX;
    // The layer stores just the address of these properties, so proto must stay alive for as long
    // as the layer is read.
    layer.m_UserData = (uintptr_t)&proto->m_Module.m_Properties;
    Instance* i = Make(Proto({s}, layer), "/a");
    ASSERT_NE(nullptr, i);
    // ... and the instance layer the direction.
    lua_newtable(L());
    // Builds the table {dir = vector3(7, 8, 9)}; setfield takes the vector off the stack again.
    wyScript::PushVector3(L(), Vectormath::Aos::Vector3(7.0f, 8.0f, 9.0f));
    lua_setfield(L(), -2, "dir");
    char buffer[256];
    // Serialises the table on top of the stack into buffer and returns the number of bytes, which
    // has to be passed on with it.
    uint32 size = wyScript::CheckTable(L(), buffer, sizeof(buffer), -1);
    lua_pop(L(), 1);
    // Set before Init, because the script's init already reads the values.
    ASSERT_TRUE(SetScriptPropertiesFromBuffer(i, "/a.goc", (const uint8*)buffer, size));
    ASSERT_TRUE(Init(m_Collection));
    // The prototype's 2 beats the declared speed of 1, the instance's direction beats (1, 2, 3),
    // and target and on fall through to the declarations.
    EXPECT_EQ("2:vmath.vector3(7, 8, 9):true:true", Trace());

    PropertyDesc desc;
    // An element has an id of its own, the hash of 'dir.y', and is answered as a plain number.
    EXPECT_EQ(PROPERTY_RESULT_OK, GetProperty(i, H("script"), H("dir.y"), desc));
    EXPECT_EQ(PROPERTY_TYPE_NUMBER, desc.m_Variant.m_Type);
    EXPECT_EQ(8.0, desc.m_Variant.m_Number);
    EXPECT_EQ(PROPERTY_RESULT_OK, GetProperty(i, H("script"), H("dir"), desc));
    // Asking for the whole vector also returns the ids of its elements, in the order x, y, z.
    EXPECT_EQ(H("dir.z"), desc.m_ElementIds[2]);
    EXPECT_EQ(PROPERTY_RESULT_OK, SetProperty(i, H("script"), H("dir.y"), PropertyVar(5.0)));
    // Writing one element keeps the others: (7, 8, 9) becomes (7, 5, 9).
    EXPECT_EQ("vmath.vector3(7, 5, 9)", ResultAs(i, "return tostring(__wy_script_instance__.dir)"));
    EXPECT_EQ(PROPERTY_RESULT_NOT_FOUND, GetProperty(i, H("script"), H("unknown"), desc));
    // Assigning nil takes the property away, and a lookup does not fall back to the declared or
    // the prototype's value.
    ResultAs(i, "__wy_script_instance__.speed = nil");
    EXPECT_EQ(PROPERTY_RESULT_NOT_FOUND, GetProperty(i, H("script"), H("speed"), desc));
    // go.get and go.set reach the same values.
    EXPECT_EQ("9", ResultAs(i, "return go.get('#script', 'dir.z')"));
    // The set succeeds although speed was removed above, so being declared is what counts for
    // writing.
    EXPECT_EQ("", ErrorAs(i, "go.set('#script', 'speed', 4)"));
    EXPECT_EQ("4", ResultAs(i, "return go.get('#script', hash('speed'))"));
}

TEST_F(ScriptFixture, APropertyOfTheWrongTypeInALayerFailsTheSet)
{
    TestModule* m = Module("");
    m->Declare(PROPERTY_TYPE_NUMBER, "speed", {1.0f});
    Script* s = Load(m);
    ASSERT_NE(nullptr, s);
    Instance* i = Make(s, "/a");
    ASSERT_NE(nullptr, i);
    lua_newtable(L());
    lua_pushboolean(L(), 1);
    lua_setfield(L(), -2, "speed");
    char buffer[64];
    uint32 size = wyScript::CheckTable(L(), buffer, sizeof(buffer), -1);
    lua_pop(L(), 1);
    // Serialising knows nothing of the declared types, so the boolean gets this far. It is found
    // here, when compared with the declaration, and the set is refused.
    EXPECT_FALSE(SetScriptPropertiesFromBuffer(i, "/a.goc", (const uint8*)buffer, size));
    EXPECT_TRUE(m_Log.Contains("ERROR:GAMEOBJECT: The property 'speed' must be of type 'number'."));
}

// The script must point at the module it was last loaded from successfully. That is checked by
// address and by which update runs.
TEST_F(ScriptFixture, AFailedReloadKeepsTheOldScriptAndAGoodOneReplacesItWithoutLeaks)
{
    TestModule* first = Module("function update(self) trace[#trace + 1] = 'one' end\n"
                               "function on_reload(self) trace[#trace + 1] = 'reloaded' end");
    Script* s = Load(first);
    ASSERT_NE(nullptr, s);
    Instance* i = Make(s, "/a");
    ASSERT_NE(nullptr, i);
    ASSERT_TRUE(Init(m_Collection));
    EXPECT_TRUE(Frame());
    EXPECT_EQ("one", Trace());

    // Held by unique_ptr so that the test can destroy the module while the script is still alive.
    std::unique_ptr<TestModule> broken(new TestModule("function update(self", "/test.script"));
    EXPECT_FALSE(ReloadScript(s, &broken->m_Module));
    // Compiles and runs, so it fails later than the first one: its update is a proper function but
    // on_input is a number. The valid half must not be taken over.
    std::unique_ptr<TestModule> bad_global(new TestModule("function update() end on_input = 1", "/test.script"));
    EXPECT_FALSE(ReloadScript(s, &bad_global->m_Module));
    // The broken modules are gone: the script must not point at them.
    broken.reset();
    bad_global.reset();
    EXPECT_EQ(&first->m_Module, GetScriptModule(s));
    EXPECT_TRUE(Frame());
    // 'one' alone also shows that on_reload was not called for the failed reloads.
    EXPECT_EQ("one", Trace());

    TestModule* second = Module("function update(self) trace[#trace + 1] = 'two' end");
    EXPECT_TRUE(ReloadScript(s, &second->m_Module));
    EXPECT_EQ(&second->m_Module, GetScriptModule(s));
    EXPECT_TRUE(Frame());
    // Instances made before the reload use the new update without being made again.
    EXPECT_EQ("two", Trace());
}

// Refuses memory to Lua while the engine creates a script, creates an instance, delivers a message
// and deletes an instance. The first three must fail with a line each, and the surviving instance
// must work afterwards.
TEST_F(ScriptFixture, OutOfMemoryInTheEnginesLuaWorkIsAnErrorLineAndTheRunGoesOn)
{
    Script* s = Load("function init(self) self.count = 1 end\n"
                     "function on_message(self, id, message) trace[#trace + 1] = 'message:' .. message.n end\n");
    ASSERT_NE(nullptr, s);
    Instance* kept = Make(s, "/kept");
    Instance* doomed = Make(s, "/doomed");
    ASSERT_TRUE(kept && doomed);
    ASSERT_TRUE(Init(m_Collection));
    // Prepared while there is memory, so that what fails later is NewScript and not the setup.
    TestModule* later = Module("function init(self) end");

    wyMessage::URL receiver;
    memset(&receiver, 0, sizeof(receiver));
    receiver.m_Socket = GetMessageSocket(m_Collection);
    receiver.m_Path = H("/kept");
    receiver.m_Fragment = H("script");
    // A body the script reads: a serialised {n = 5}.
    ASSERT_EQ(0, m_Script->Run("body = {n = 5}"));
    alignas(16) char body[64];
    lua_getglobal(L(), "body");
    // Serialised in advance for the same reason; the same bytes serve the failing post and the
    // later one.
    const uint32 size = wyScript::CheckTable(L(), body, sizeof(body), -1);
    lua_pop(L(), 1);

    {
        // Lives in an inner block, so the Lua state is back to normal before the results are
        // examined.
        wytest::LuaOutOfMemory memory(L());
        memory.Fail(true);
        // Without memory, each of the engine's steps fails with a line:
        // before, the first unprotected allocation ended the process.
        EXPECT_EQ(nullptr, wyGameObject::NewScript(L(), &later->m_Module));
        EXPECT_EQ(nullptr, Make(s, "/new"));
        ASSERT_EQ(wyMessage::RESULT_OK, wyMessage::Post(&receiver, &receiver, H("m"), 0, 0, body, size, 0));
        Frame();
        Delete(m_Collection, doomed);
        Frame();
        memory.Fail(false);
        // Proves that allocations really were refused; without this the test could pass with
        // nothing having failed.
        EXPECT_GT(memory.Refused(), 0u);
    }
    const std::vector<std::string> errors = Lines("ERROR:SCRIPT: Out of memory in Lua while ");
    // Each text names one of the failing steps, and each must be found in at least one of the
    // collected lines.
    for (const char* what : {"creating a script.", "creating a script instance.", "delivering a message to a script."})
    {
        bool found = false;
        for (const std::string& line : errors)
            found = found || line.find(what) != std::string::npos;
        EXPECT_TRUE(found) << what;
    }
    // Deleting an instance needs no memory of Lua's: it has no line, and
    // the deleted object's script is gone.
    for (const std::string& line : errors)
        EXPECT_EQ(std::string::npos, line.find("deleting a script instance")) << line;
    EXPECT_EQ(nullptr, GetInstanceFromIdentifier(m_Collection, H("/doomed")));
    // The message posted without memory was dropped and not kept for later: the script saw
    // nothing.
    EXPECT_EQ("", Trace());

    // With memory back the survivor gets its messages again.
    ASSERT_EQ(wyMessage::RESULT_OK, wyMessage::Post(&receiver, &receiver, H("m"), 0, 0, body, size, 0));
    EXPECT_TRUE(Frame());
    // The 5 comes from the serialised {n = 5}, so the body was read in full.
    EXPECT_EQ("message:5", Trace());
}

// Other scripts read and write a script's declared properties through the
// engine (go.get, go.set, animation): out of memory there is an error line
// and a refused result, never a panic, and the values work again after.
TEST_F(ScriptFixture, OutOfMemoryReadingOrWritingADeclaredPropertyIsARefusal)
{
    TestModule* m = Module("");
    m->Declare(PROPERTY_TYPE_VECTOR3, "dir", {1.0f, 2.0f, 3.0f});
    Script* s = Load(m);
    ASSERT_NE(nullptr, s);
    Instance* i = Make(s, "/a");
    ASSERT_NE(nullptr, i);
    ASSERT_TRUE(Init(m_Collection));
    PropertyDesc desc;
    // Gives the property a known value before memory runs out, to compare with afterwards.
    ASSERT_EQ(PROPERTY_RESULT_OK, SetProperty(i, H("script"), H("dir"), PropertyVar(Vectormath::Aos::Vector3(1.0f, 2.0f, 3.0f))));
    {
        wytest::LuaOutOfMemory memory(L());
        memory.Fail(true);
        // The whole vector and a single element are both tried, since each has to end in a
        // refusal.
        EXPECT_EQ(PROPERTY_RESULT_UNSUPPORTED_OPERATION, SetProperty(i, H("script"), H("dir"), PropertyVar(Vectormath::Aos::Vector3(4.0f, 5.0f, 6.0f))));
        EXPECT_EQ(PROPERTY_RESULT_UNSUPPORTED_OPERATION, SetProperty(i, H("script"), H("dir.y"), PropertyVar(7.0)));
        memory.Fail(false);
        EXPECT_GT(memory.Refused(), 0u);
    }
    EXPECT_TRUE(m_Log.Contains("ERROR:SCRIPT: Out of memory in Lua while setting a script property."));
    // No instance is left current by the refused calls.
    wyScript::GetInstance(L());
    // Nil on the stack means that no instance is current; a refused call has to restore this as a
    // successful one does.
    EXPECT_TRUE(lua_isnil(L(), -1));
    lua_pop(L(), 1);
    // Neither refused call may leave a partial change: not (4, 5, 6), and no 7 in y.
    EXPECT_EQ("vmath.vector3(1, 2, 3)", ResultAs(i, "return tostring(__wy_script_instance__.dir)"));
    EXPECT_EQ(PROPERTY_RESULT_OK, SetProperty(i, H("script"), H("dir.y"), PropertyVar(7.0)));
    EXPECT_EQ(PROPERTY_RESULT_OK, GetProperty(i, H("script"), H("dir.y"), desc));
    EXPECT_EQ(7.0, desc.m_Variant.m_Number);
}

// Strings in a posted record travel as offsets from the start of the payload, and the receiver
// turns them into pointers. An offset outside the payload must be noticed before the script sees
// the message.
TEST_F(ScriptFixture, APostedBlockIsReadWithinItsPayload)
{
    Script* s = Load("function on_message(self, id, message) trace[#trace + 1] = tostring(message.id) end\n");
    ASSERT_NE(nullptr, s);
    ASSERT_NE(nullptr, Make(s, "/a"));
    ASSERT_TRUE(Init(m_Collection));
    wyMessage::URL receiver;
    memset(&receiver, 0, sizeof(receiver));
    receiver.m_Socket = GetMessageSocket(m_Collection);
    receiver.m_Path = H("/a");
    receiver.m_Fragment = H("script");
    // A string offset past the end of the payload, as a damaged or hostile
    // poster could leave it.
    wyGameObjectWBX::PropertyDesc bad;
    memset(&bad, 0, sizeof(bad));
    bad.m_Id = (const char*)(uintptr_t)4096;
    // The descriptor goes with the message so that the receiver knows the fields of the record,
    // and sizeof(bad) is the limit that offsets are held against.
    ASSERT_EQ(wyMessage::RESULT_OK, wyMessage::Post(&receiver, &receiver, H("m"), 0,
                                                    (uintptr)wyGameObjectWBX::PropertyDesc::m_WBXDescriptor, &bad,
                                                    sizeof(bad), 0));
    // An unreadable message makes the frame report failure, and the empty trace below shows that
    // on_message was not called for it.
    EXPECT_FALSE(Frame());
    EXPECT_EQ(1u, Lines("ERROR:GAMEOBJECT: The message could not be read: ").size());
    EXPECT_TRUE(m_Log.Contains("outside the message payload"));
    EXPECT_EQ("", Trace());
}
