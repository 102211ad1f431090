// GUI scripts: compiling chunks into callbacks, running them with their
// arguments and return rules, messages, input and the script user types.
// Every case ends with the Lua reference count back at its start (fixture).
#include <string.h>
#include <string>
#include <vector>

#include <rig/rig.wbx.h>
#include <script/lua_source.wbx.h>
#include <wytest/log_capture.h>
#include <wytest_script/lua_out_of_memory.h>

#include "gui_fixture.h"

using namespace wyGui;
using namespace Vectormath::Aos;

// Gives each test a scene with a script attached, and helpers to compile text into that script,
// run chunks as the scene and read globals back. The scene refers to m_GuiScript from SetUp on, so
// a later Compile changes what the scene runs without attaching it again.
class GuiScriptTest : public GuiTest
{
protected:
    void SetUp() override
    {
        // The base must run first, since it makes the context and scene used in the next two
        // lines.
        GuiTest::SetUp();
        m_GuiScript = NewScript(m_Context);
        SetSceneScript(m_Scene, m_GuiScript);
    }

    void TearDown() override
    {
        DeleteScript(m_GuiScript);
        // A test may have deleted the scene itself and nulled the pointer.
        if (m_Scene)
            DeleteScene(m_Scene);
        // Nulled so that the base TearDown does not see a scene that is already gone.
        m_Scene = nullptr;
        GuiTest::TearDown();
    }

    // Compiles text into script, or into the fixture's own script when none is given. The return
    // type is written wyGui::Result because the fixture has a method called Result, which hides
    // the plain name.
    wyGui::Result Compile(const char* text, wyGui::Script* script = nullptr)
    {
        wyLuaWBX::LuaSource source;
        memset((void*)&source, 0, sizeof(source));
        // The source points at the caller's text and its length leaves out the terminator. The
        // fixed file name below is the one that the expected warnings quote.
        source.m_Script.m_Data = (uint8*)text;
        source.m_Script.m_ArrayCount = (uint32)strlen(text);
        source.m_Filename = "/main/hud.gui_script";
        return SetScript(script ? script : m_GuiScript, &source);
    }

    // A global of the shared Lua state as text.
    std::string Global(const char* name)
    {
        // tostring makes an unset global come back as the text "nil", so tests can compare strings
        // in every case.
        std::string chunk = std::string("return tostring(") + name + ")";
        return Result(chunk.c_str());
    }

    // Runs chunk with the scene as the current instance, as a callback would.
    std::vector<std::string> InScene(const char* chunk)
    {
        lua_rawgeti(L(), LUA_REGISTRYINDEX, m_Scene->m_InstanceReference);
        wyScript::SetInstance(L());
        std::vector<std::string> results = Results(chunk);
        // Puts nil back as the instance, so that later chunks do not run as this scene.
        lua_pushnil(L());
        wyScript::SetInstance(L());
        return results;
    }

    // lua_setglobal takes the pushed proxy off the stack. The global then keeps the proxy alive
    // until it is set to nil.
    void SetGlobalNode(const char* name, Scene* scene, HNode node)
    {
        LuaPushNode(L(), scene, node);
        lua_setglobal(L(), name);
    }

    // Owned by the fixture from SetUp to TearDown. A test that needs a second script makes and
    // deletes it itself.
    wyGui::Script* m_GuiScript = nullptr;
};

// The cases run in order on one script, so each sees the callbacks the one before left. This is
// why the two failing chunks still expect an init: it is the one from the first case.
TEST_F(GuiScriptTest, CompileResultsAndTheGlobalsTheyLeave)
{
    struct Case
    {
        const char* m_Chunk;
        wyGui::Result m_Result;
        const char* m_Log; // a line that must be logged, or null
        bool m_HasInit;    // the script holds an init afterwards
    } cases[] = {
        {"function init(self) end", RESULT_OK, nullptr, true},
        // A failing compile or run keeps the callbacks the script had.
        {"function init(self", RESULT_SYNTAX_ERROR, "ERROR:GUI: Error compiling script: ", true},
        {"function init(self) end error('boom')", RESULT_SCRIPT_ERROR, "boom", true},
        {"init = 5", RESULT_OK, "WARNING:GUI: 'init' is not a function (/main/hud.gui_script)", false},
        {"function update(self) end on_input = {}", RESULT_OK,
         "WARNING:GUI: 'on_input' is not a function (/main/hud.gui_script)", false},
    };
    for (const Case& c : cases)
    {
        m_Log.Clear();
        EXPECT_EQ(c.m_Result, Compile(c.m_Chunk)) << c.m_Chunk;
        if (c.m_Log)
        {
            EXPECT_TRUE(m_Log.Contains(c.m_Log)) << c.m_Chunk;
        }
        EXPECT_EQ(c.m_HasInit, m_GuiScript->m_FunctionReferences[SCRIPT_FUNCTION_INIT] != NO_REFERENCE)
            << c.m_Chunk;
        // The six names never stay in the shared globals, whatever happened.
        for (const char* name : SCRIPT_FUNCTION_NAMES)
            EXPECT_EQ("nil", Global(name)) << c.m_Chunk << " left " << name;
    }
    // The last good compile holds update only: a numeric on_input is no callback.
    EXPECT_NE(NO_REFERENCE, m_GuiScript->m_FunctionReferences[SCRIPT_FUNCTION_UPDATE]);
    // on_input was a table in that chunk. Such a value is warned about and dropped, while the
    // compile still succeeds.
    EXPECT_EQ(NO_REFERENCE, m_GuiScript->m_FunctionReferences[SCRIPT_FUNCTION_ONINPUT]);
}

// A chunk that defines init and then fails must not hand its init to the
// next script compiled in the same state.
TEST_F(GuiScriptTest, FailedChunkLeavesNoInitForTheNextScript)
{
    // init is defined before the error is raised, so it is a live global at the moment the chunk
    // fails. That is the state which has to be cleaned up.
    EXPECT_EQ(RESULT_SCRIPT_ERROR, Compile("function init(self) ran_init = true end error('late')"));
    wyGui::Script* other = NewScript(m_Context);
    EXPECT_EQ(RESULT_OK, Compile("function update(self) end", other));
    SetSceneScript(m_Scene, other);
    // A script without init is no error. Had the failed chunk's init been picked up by the second
    // script, this call would run it and set ran_init.
    EXPECT_EQ(RESULT_OK, InitScene(m_Scene));
    EXPECT_EQ("nil", Global("ran_init"));
    DeleteScript(other);
}

// Each callback appends to the text kept in self, so the final string proves the order of the
// calls, the dt that was passed, and that all of them got the same self.
TEST_F(GuiScriptTest, CallbacksGetSelfAndTheirArguments)
{
    ASSERT_EQ(RESULT_OK, Compile("function init(self) self.log = 'init' end\n"
                                 "function update(self, dt) self.log = self.log .. ' update ' .. dt end\n"
                                 "function on_reload(self) self.log = self.log .. ' reload' end\n"
                                 "function final(self) last_log = self.log .. ' final ' .. tostring(self) end\n"));
    EXPECT_EQ(RESULT_OK, InitScene(m_Scene));
    EXPECT_EQ(RESULT_OK, UpdateScene(m_Scene, 0.5f));
    EXPECT_EQ(RESULT_OK, ReloadScene(m_Scene));
    EXPECT_EQ(RESULT_OK, FinalScene(m_Scene));
    char self_text[64];
    // self prints as its type and an address, and the address is that of the Scene.
    snprintf(self_text, sizeof(self_text), "GuiScript: %p", (void*)m_Scene);
    EXPECT_EQ(std::string("init update 0.5 reload final ") + self_text, Global("last_log"));
}

// A callback that returns something makes the call fail, but the rest of the update is still done:
// the animation moves on although the script broke the rule.
TEST_F(GuiScriptTest, WrongReturnValuesAreErrorsAndAnimationsStillAdvance)
{
    // The rule counts values and does not look at what they hold, so even the two nils from init
    // are an error.
    ASSERT_EQ(RESULT_OK, Compile("function update(self, dt) return 1 end\n"
                                 "function init(self) return nil, nil end\n"));
    HNode node = Box();
    AnimateNodeHash(m_Scene, node, wyHashString64("position.x"), Vector4(100.0f), wyEasing::Curve(),
                    PLAYBACK_ONCE_FORWARD, 1.0f, 0.0f, 0, 0, 0);
    EXPECT_EQ(RESULT_SCRIPT_ERROR, UpdateScene(m_Scene, 0.5f));
    EXPECT_TRUE(m_Log.Contains("ERROR:GUI: The function update must have exactly 0 return values."));
    // Half of a one second run towards 100 has passed, which gives 50 with the default curve.
    EXPECT_NEAR(50.0f, GetNodePosition(m_Scene, node).getX(), 0.01f);
    EXPECT_EQ(RESULT_SCRIPT_ERROR, InitScene(m_Scene));
    EXPECT_TRUE(m_Log.Contains("ERROR:GUI: The function init must have exactly 0 return values."));
    // The unwanted return values must be taken off the stack as well, or each bad callback would
    // leave it a little higher.
    EXPECT_EQ(0, lua_gettop(L()));
}

// Nodes marked as deleted are removed at the end of an update even when the script's update raises
// an error, and FinalScene removes them too.
TEST_F(GuiScriptTest, UpdateAndFinalDeleteMarkedNodes)
{
    ASSERT_EQ(RESULT_OK, Compile("function update(self) error('update fails') end"));
    HNode keep = Box();
    HNode gone = Box();
    // Sets the mark by hand; the node itself is there until UpdateScene removes it.
    GetNode(m_Scene, gone)->m_Deleted = 1;
    EXPECT_EQ(RESULT_SCRIPT_ERROR, UpdateScene(m_Scene, 0.1f));
    EXPECT_FALSE(IsNodeLive(m_Scene, gone));
    EXPECT_TRUE(IsNodeLive(m_Scene, keep));

    // This node is never marked, yet it must be gone after FinalScene, together with the added
    // layout.
    HNode spine = NewNode(m_Scene, Point3(0.0f), Vector3(1.0f), NODE_TYPE_SPINE);
    GetNode(m_Scene, keep)->m_Deleted = 1;
    AllocateLayouts(m_Scene, 4, 2);
    ASSERT_EQ(RESULT_OK, AddLayout(m_Scene, "portrait"));
    EXPECT_EQ(RESULT_OK, FinalScene(m_Scene));
    EXPECT_FALSE(IsNodeLive(m_Scene, keep));
    EXPECT_FALSE(IsNodeLive(m_Scene, spine));
    EXPECT_EQ(1, GetLayoutCount(m_Scene));
    EXPECT_EQ(DEFAULT_LAYOUT, GetLayout(m_Scene));
}

// Returning true consumes an action; false or no value does not. nil or two values are errors,
// which fail the dispatch as a whole but do not stop the actions after them.
TEST_F(GuiScriptTest, InputConsumedFlagsAndReturnRules)
{
    // Each action's value picks what on_input returns.
    ASSERT_EQ(RESULT_OK, Compile("function on_input(self, id, action)\n"
                                 "  local v = action.value\n"
                                 "  if v == 1 then return true end\n"
                                 "  if v == 2 then return false end\n"
                                 "  if v == 3 then return nil end\n"
                                 "  if v == 4 then return true, true end\n"
                                 "end\n"));
    struct Case
    {
        std::vector<float> m_Values;
        wyGui::Result m_Result;
        std::vector<bool> m_Consumed; // after the dispatch, starting all true
    } cases[] = {
        {{1, 0, 0}, RESULT_OK, {true, false, false}},
        {{2, 1}, RESULT_OK, {false, true}},
        {{0, 3, 1}, RESULT_SCRIPT_ERROR, {false, false, true}},
        {{4}, RESULT_SCRIPT_ERROR, {false}},
    };
    // In the third case the values 0, 3, 1 return nothing, nil and true. The nil makes the result
    // a script error, yet the last action is still delivered and consumed.
    for (const Case& c : cases)
    {
        m_Log.Clear();
        std::vector<InputAction> actions(c.m_Values.size());
        for (size_t i = 0; i < actions.size(); ++i)
        {
            actions[i].m_ActionId = wyHashString64("touch");
            actions[i].m_Value = c.m_Values[i];
        }
        // Starts all true, so that every false must have been written by DispatchInput. Three
        // entries are enough for the longest case.
        bool consumed[3] = {true, true, true};
        EXPECT_EQ(c.m_Result, DispatchInput(m_Scene, actions.data(), (uint32)actions.size(), consumed));
        for (size_t i = 0; i < c.m_Consumed.size(); ++i)
            EXPECT_EQ(c.m_Consumed[i], consumed[i]) << "action " << i << " of case " << (&c - cases);
        if (c.m_Result != RESULT_OK)
        {
            EXPECT_TRUE(m_Log.Contains(
                "ERROR:GUI: The function on_input must either return true/false, or no value at all."));
        }
    }
    EXPECT_EQ(0, lua_gettop(L()));
}

// The flags are written even when there is no callback to ask, so a caller does not have to clear
// them first.
TEST_F(GuiScriptTest, InputWithoutOnInputConsumesNothing)
{
    ASSERT_EQ(RESULT_OK, Compile("function init(self) end"));
    InputAction actions[2];
    bool consumed[2] = {true, true};
    EXPECT_EQ(RESULT_OK, DispatchInput(m_Scene, actions, 2, consumed));
    EXPECT_FALSE(consumed[0]);
    EXPECT_FALSE(consumed[1]);
}

// The script turns each action into one line: the id, the sorted key names, the second touch if
// there is one, and the text in brackets. A field that was not set must be missing as a key, not
// present as false or zero.
TEST_F(GuiScriptTest, ActionTableHoldsOnlyWhatTheActionSets)
{
    // pairs has no fixed order, so the keys are sorted before they are joined. Lua counts from 1,
    // so touch[2] is m_Touch[1] on the C++ side.
    ASSERT_EQ(RESULT_OK, Compile("function on_input(self, id, a)\n"
                                 "  local keys = {}\n"
                                 "  for k in pairs(a) do keys[#keys + 1] = k end\n"
                                 "  table.sort(keys)\n"
                                 "  local t = a.touch and a.touch[2]\n"
                                 "  seen = tostring(id) .. '|' .. table.concat(keys, ',')\n"
                                 "    .. (t and ('|' .. t.x .. ',' .. tostring(t.pressed) .. ',' .. tostring(t.released)) or '')\n"
                                 "    .. (a.text and ('|[' .. a.text .. ']') or '')\n"
                                 "end\n"));
    InputAction bare;
    InputAction full;
    full.m_ActionId = wyHashString64("jump");
    full.m_IsGamepad = 1;
    full.m_PositionSet = 1;
    full.m_TouchCount = 2;
    full.m_Touch[1].m_X = 7;
    // Phase 4 must read as released and not pressed, giving "7,false,true". The untouched records
    // of too_many have the default phase and read as pressed, "0,true,false".
    full.m_Touch[1].m_Phase = 4;
    // The count gives the length of the text, so the two bytes are copied without a terminator.
    full.m_TextCount = 2;
    memcpy(full.m_Text, "hi", 2);
    InputAction empty_text;
    // The flag alone makes the text key appear, with an empty string. In bare, where it is not
    // set, the key is missing.
    empty_text.m_HasText = 1;
    InputAction too_many;
    too_many.m_TouchCount = 99; // never read past the eleven records

    struct Case
    {
        const InputAction* m_Action;
        const char* m_Seen;
    } cases[] = {
        {&bare, "nil|"},
        {&full, "hash: [jump]|dx,dy,gamepad,pressed,released,repeated,screen_dx,screen_dy,screen_x,screen_y,text,"
                 "touch,value,x,y|7,false,true|[hi]"},
        {&empty_text, "nil|text|[]"},
        {&too_many, "nil|touch|0,true,false"},
    };
    for (const Case& c : cases)
    {
        bool consumed = true;
        ASSERT_EQ(RESULT_OK, DispatchInput(m_Scene, c.m_Action, 1, &consumed));
        EXPECT_FALSE(consumed);
        EXPECT_EQ(c.m_Seen, Global("seen"));
    }
}

// A message with its payload behind the header, as a socket queue holds it.
struct TestMessage
{
    // Zeroes the storage first, so header fields that a test does not set, such as the receiver,
    // are empty.
    TestMessage(uint64 id, const void* payload = nullptr, uint32 size = 0, const void* descriptor = nullptr)
    {
        memset(m_Storage, 0, sizeof(m_Storage));
        Get()->m_Id = id;
        Set(payload, size, descriptor);
    }
    // Replaces the payload and descriptor but keeps the id and receiver, so one message can be
    // sent in several forms. The payload may be at most 256 bytes.
    void Set(const void* payload, uint32 size, const void* descriptor)
    {
        EXPECT_LE(size, sizeof(m_Storage) - sizeof(wyMessage::Message));
        // memcpy must not be given a null pointer, even for zero bytes, and an empty message has
        // one.
        if (size)
            memcpy(Get()->m_Data, payload, size);
        Get()->m_DataSize = size;
        Get()->m_Descriptor = (uintptr_t)descriptor;
    }
    // The header lies at the start of the storage and m_Data runs on into the 256 bytes behind it.
    wyMessage::Message* Get() { return (wyMessage::Message*)m_Storage; }
    alignas(16) char m_Storage[sizeof(wyMessage::Message) + 256];
};

// Sends the forms a payload can take through one script. With a descriptor it is read as a WBX
// block, without one as a serialised table, and with no bytes at all it becomes an empty table.
TEST_F(GuiScriptTest, MessagesAsWBXTablesAndEmptyTables)
{
    ASSERT_EQ(RESULT_OK, Compile("function on_message(self, id, message, sender)\n"
                                 "  got = tostring(id) .. ' ' .. tostring(message.animation) .. ' ' ..\n"
                                 "        tostring(next(message) ~= nil) .. ' ' .. tostring(sender)\n"
                                 "end\n"));
    // A WBX block with offsets, as msg.post leaves it in the payload.
    alignas(16) static char block[256];
    // Static, like the block, because a lambda must be free of captures to be passed as a
    // lua_CFunction.
    static uint32 size = 0;
    lua_pushcfunction(L(), [](lua_State* L) -> int {
        lua_newtable(L);
        lua_pushstring(L, "a.lua");
        lua_setfield(L, -2, "animation");
        // This can raise a Lua error, which is why the lambda runs under lua_pcall: an error
        // outside a protected call would end the process.
        size = wyScript::CheckWBX(L, &wyRigWBX::AnimationInstanceDesc_DESCRIPTOR, block, sizeof(block), -1);
        return 0;
    });
    ASSERT_EQ(0, lua_pcall(L(), 0, 0, 0)) << lua_tostring(L(), -1);

    TestMessage message(wyHashString64("set_source"), block, size, &wyRigWBX::AnimationInstanceDesc_DESCRIPTOR);
    EXPECT_EQ(RESULT_OK, DispatchMessage(m_Scene, message.Get()));
    std::string got = Global("got");
    // Only the start is compared, since the sender's text follows it.
    EXPECT_EQ(0u, got.find("hash: [set_source] a.lua true ")) << got;

    message.Set(nullptr, 0, nullptr);
    EXPECT_EQ(RESULT_OK, DispatchMessage(m_Scene, message.Get()));
    // The script still gets a table, so reading message.animation gives nil instead of raising an
    // error, and next finds no entry.
    EXPECT_EQ(0u, Global("got").find("hash: [set_source] nil false ")) << Global("got");

    // A posted block whose string lies past the payload is refused, not read.
    wyRigWBX::AnimationInstanceDesc bad;
    memset(&bad, 0, sizeof(bad));
    // In a posted block a string field holds an offset and not an address. 4096 lies far past the
    // sizeof(bad) bytes that are sent.
    bad.m_Animation = (const char*)(uintptr_t)4096;
    {
        wytest::LogCapture log;
        message.Set(&bad, sizeof(bad), &wyRigWBX::AnimationInstanceDesc_DESCRIPTOR);
        EXPECT_EQ(RESULT_SCRIPT_ERROR, DispatchMessage(m_Scene, message.Get()));
        EXPECT_TRUE(log.Contains("outside the message payload")) << ::testing::PrintToString(log.Lines());
    }

    // Damaged serialised data is an error of the dispatch, not a crash.
    const char junk[8] = {'j', 'u', 'n', 'k', 1, 2, 3, 4};
    // Bytes without a descriptor are taken as a serialised table, which these are not.
    message.Set(junk, sizeof(junk), nullptr);
    EXPECT_EQ(RESULT_SCRIPT_ERROR, DispatchMessage(m_Scene, message.Get()));
    EXPECT_EQ(0, lua_gettop(L()));
}

// Without memory each of the engine's Lua steps for GUI scripts fails with
// an error line and a failed result: before, the first unprotected
// allocation ended the process. With memory back the scene runs on.
TEST_F(GuiScriptTest, OutOfMemoryInTheEnginesLuaWorkIsAnErrorLineAndTheSceneGoesOn)
{
    // update and the animation's callback each make a table on purpose. Without an allocation of
    // their own they could run to the end and would show nothing about a lack of memory. The
    // animation lasts 0.1 seconds, so one update of 0.2 makes its callback due.
    ASSERT_EQ(RESULT_OK, Compile("function init(self)\n"
                                 "  self.n = 0\n"
                                 "  gui.animate(gui.new_box_node(vmath.vector3(), vmath.vector3(1, 1, 0)), 'position.x', 1, 0, 0.1, 0,\n"
                                 "              function(s) DONE = {} end)\n"
                                 "end\n"
                                 "function update(self, dt) local t = {} self.n = self.n + 1 COUNT = self.n end\n"
                                 "function on_message(self, id, message) LAST = message.n end\n"
                                 "function on_input(self, id, action) return true end\n"));
    ASSERT_EQ(RESULT_OK, InitScene(m_Scene));
    NewSceneParams params;
    // Made while there is still memory, so that the deletion below can show that removing a scene
    // works without any.
    Scene* doomed = NewScene(m_Context, &params);
    ASSERT_NE(nullptr, doomed);
    TestMessage message(wyHashString64("m"), nullptr, 0, nullptr);
    InputAction action;
    action.m_ActionId = wyHashString64("touch");
    bool consumed = false;
    {
        wytest::LuaOutOfMemory memory(L());
        // From here on Lua's allocations are refused until Fail(false).
        memory.Fail(true);
        EXPECT_EQ(nullptr, NewScene(m_Context, &params));
        EXPECT_EQ(nullptr, NewScript(m_Context));
        EXPECT_EQ(RESULT_SCRIPT_ERROR, Compile("function init(self) end"));
        // The update fails, and the animation's callback, due in it, with it.
        EXPECT_EQ(RESULT_SCRIPT_ERROR, UpdateScene(m_Scene, 0.2f));
        EXPECT_EQ(RESULT_SCRIPT_ERROR, DispatchMessage(m_Scene, message.Get()));
        EXPECT_EQ(RESULT_SCRIPT_ERROR, DispatchInput(m_Scene, &action, 1, &consumed));
        DeleteScene(doomed);
        // Memory must be back before the checks further down, because Global builds and runs a
        // chunk.
        memory.Fail(false);
        // Shows that allocations really were refused, so the errors above have that cause.
        EXPECT_GT(memory.Refused(), 0u);
    }
    // Each step that failed must have logged its own line naming the work it was doing.
    for (const char* what : {"creating a GUI scene.", "creating a GUI script.", "loading a script.",
                             "running a script.", "running a GUI animation callback.",
                             "delivering a message to a GUI script.", "delivering input to a GUI script."})
        EXPECT_TRUE(m_Log.Contains(std::string("ERROR:SCRIPT: Out of memory in Lua while ") + what)) << what;
    // update stopped at its table, before it raised self.n or set COUNT. self.n is therefore still
    // 0, which is why the next good update gives 1.
    EXPECT_EQ("nil", Global("COUNT"));
    EXPECT_EQ("nil", Global("DONE"));
    EXPECT_EQ(0, lua_gettop(L()));

    // The old callbacks stayed: the scene updates, reads messages and input again.
    EXPECT_EQ(RESULT_OK, UpdateScene(m_Scene, 0.2f));
    EXPECT_EQ("1", Global("COUNT"));
    EXPECT_EQ(RESULT_OK, DispatchMessage(m_Scene, message.Get()));
    EXPECT_EQ(RESULT_OK, DispatchInput(m_Scene, &action, 1, &consumed));
    EXPECT_TRUE(consumed);
}

// Packs a table with CheckTable and sends it without a descriptor, so the dispatch has to unpack
// it by the serialised form.
TEST_F(GuiScriptTest, SerialisedTableMessage)
{
    ASSERT_EQ(RESULT_OK, Compile("function on_message(self, id, message) got = message.score end"));
    lua_newtable(L());
    lua_pushnumber(L(), 42);
    lua_setfield(L(), -2, "score");
    alignas(16) char buffer[128];
    uint32 size = wyScript::CheckTable(L(), buffer, sizeof(buffer), -1);
    lua_pop(L(), 1);
    TestMessage message(wyHashString64("score"), buffer, size);
    EXPECT_EQ(RESULT_OK, DispatchMessage(m_Scene, message.Get()));
    EXPECT_EQ("42", Global("got"));
}

// A receiver with a callback word runs that Lua function in place of on_message. The word holds
// one reference to the function and is used up by the first delivery.
TEST_F(GuiScriptTest, CallbackURLTakesThePlaceOfOnMessageOnce)
{
    ASSERT_EQ(RESULT_OK, Compile("function on_message(self) on_message_ran = true end"));
    ASSERT_EQ(0, Run("function answer(self, id, message) answered = (answered or 0) + 1 end"));
    // Interned now, so that only the callback's reference is counted below.
    wyScript::PushHash(L(), wyHashString64("http_response"));
    lua_pop(L(), 1);
    int references = wyScript::GetLuaRefCount();
    // NewCallbackWord works on the function at the top of the stack, so it is pushed first.
    lua_getglobal(L(), "answer");
    uint32 word = wyScript::NewCallbackWord(L());
    EXPECT_LT(references, wyScript::GetLuaRefCount());

    TestMessage message(wyHashString64("http_response"));
    message.Get()->m_Receiver.m_Function = word;
    EXPECT_EQ(RESULT_OK, DispatchMessage(m_Scene, message.Get()));
    // The count is back where it was before the word was made, so the delivery has released the
    // callback.
    EXPECT_EQ(references, wyScript::GetLuaRefCount());
    EXPECT_EQ("1", Global("answered"));
    EXPECT_EQ("nil", Global("on_message_ran"));

    // Delivered again: the word is gone, nothing runs.
    EXPECT_EQ(RESULT_OK, DispatchMessage(m_Scene, message.Get()));
    // answer adds one on each run, so a second run would show as 2. Sending to a used word is
    // logged but is no failure of the dispatch.
    EXPECT_EQ("1", Global("answered"));
    EXPECT_TRUE(m_Log.Contains("has already been called"));

    // A scene without script runs nothing but still lets the word go.
    SetSceneScript(m_Scene, nullptr);
    lua_getglobal(L(), "answer");
    // The first word is used up, so a new one is needed to show its release.
    message.Get()->m_Receiver.m_Function = wyScript::NewCallbackWord(L());
    EXPECT_EQ(RESULT_OK, DispatchMessage(m_Scene, message.Get()));
    // Nothing ran, yet the reference is gone. If it were kept, every such message to a scene
    // without a script would leak one.
    EXPECT_EQ(references, wyScript::GetLuaRefCount());
    EXPECT_EQ("1", Global("answered"));
}

// a and b come from two pushes of the same node, so their equality must rest on the node. Printing
// gives a node's text or the name of its type, followed by its position.
TEST_F(GuiScriptTest, ProxiesCompareByNodeAndPrintTheirType)
{
    HNode box = Box(1.0f);
    HNode text = NewNode(m_Scene, Point3(2.0f, 0.0f, 0.0f), Vector3(1.0f), NODE_TYPE_TEXT);
    HNode spine = NewNode(m_Scene, Point3(0.0f), Vector3(1.0f), NODE_TYPE_SPINE);
    SetGlobalNode("a", m_Scene, box);
    SetGlobalNode("b", m_Scene, box);
    SetGlobalNode("t", m_Scene, text);
    SetGlobalNode("s", m_Scene, spine);
    EXPECT_EQ((std::vector<std::string>{"true", "false", "box@(1.000000, 0.000000, 0.000000)",
                                        "@(2.000000, 0.000000, 0.000000)", "spine@(0.000000, 0.000000, 0.000000)"}),
              InScene("return a == b, a == t, tostring(a), tostring(t), tostring(s)"));
    // Before this the text node printed nothing in front of the @; now its text stands there.
    SetNodeText(m_Scene, text, "score");
    EXPECT_EQ("score@(2.000000, 0.000000, 0.000000)", InScene("return tostring(t)")[0]);

    // Nodes have no fields to read or write. The error names the gui function to use for the
    // property that was tried.
    EXPECT_EQ("error: test:1: Illegal operation, try gui.get_position(<node>)", InScene("return a.position")[0]);
    EXPECT_EQ("error: test:1: Illegal operation, try gui.set_position(<node>, <value>)",
              InScene("a.position = 1")[0]);

    // A proxy of a deleted node, or of another scene, is refused.
    DeleteNode(m_Scene, text);
    // a is still live, but comparing it with the proxy of a deleted node raises an error instead
    // of giving false.
    EXPECT_EQ("error: test:1: Deleted node", InScene("return a == t")[0]);
    Scene* other = NewScene(m_Context, &m_DefaultSceneParams);
    HNode foreign = NewNode(other, Point3(0.0f), Vector3(1.0f), NODE_TYPE_BOX);
    SetGlobalNode("f", other, foreign);
    EXPECT_EQ("error: test:1: Node used in the wrong scene", InScene("return a == f")[0]);
    // Drops the globals and collects the proxies while both scenes still exist, so that none is
    // left for a scene that has been deleted.
    ASSERT_EQ(0, Run("a, b, t, s, f = nil, nil, nil, nil, nil collectgarbage()"));
    DeleteScene(other);
}

// Fills the path and fragment and leaves the socket alone, which is why the expected text shows
// <unknown> in its place.
static void TestGetURL(Scene*, wyMessage::URL* url)
{
    url->m_Path = wyHashString64("/hud");
    url->m_Fragment = wyHashString64("gui");
}

// Adds 1 so that the result differs from the plain hash of the path. A caller that skipped this
// callback would be found out.
static uint64 TestResolvePath(Scene*, const char* path, uint32 length)
{
    return wyHashBuffer64(path, length) + 1;
}

// Checks what the engine can reach from the current Lua instance when that is a scene: its data
// fields, its URL, the Scene pointer and the path callback.
TEST_F(GuiScriptTest, InstanceDataURLAndPaths)
{
    m_Context->m_GetURLCallback = TestGetURL;
    m_Context->m_ResolvePathCallback = TestResolvePath;
    // self.missing was never set and must read as nil instead of raising an error.
    ASSERT_EQ(RESULT_OK, Compile("function init(self)\n"
                                 "  self.hp = 3\n"
                                 "  got = self.hp .. ' ' .. tostring(msg.url()) .. ' ' .. tostring(self.missing)\n"
                                 "end\n"));
    EXPECT_EQ(RESULT_OK, InitScene(m_Scene));
    EXPECT_EQ("3 url: [<unknown>:/hud#gui] nil", Global("got"));
    // The lookup depends on the current instance, so the lambda sets it, keeps the result and puts
    // nil back before returning.
    EXPECT_EQ(m_Scene, [&] {
        lua_rawgeti(L(), LUA_REGISTRYINDEX, m_Scene->m_InstanceReference);
        wyScript::SetInstance(L());
        Scene* found = GetSceneFromLua(L());
        lua_pushnil(L());
        wyScript::SetInstance(L());
        return found;
    }());
    // With nil as the instance there is no scene to find, and the answer is null.
    EXPECT_EQ(nullptr, GetSceneFromLua(L()));
    uint64 hash = 0;
    lua_rawgeti(L(), LUA_REGISTRYINDEX, m_Scene->m_InstanceReference);
    // Set once more, because ResolvePath gets to the scene's callback through the current
    // instance.
    wyScript::SetInstance(L());
    // The length is passed separately; "enemy" has 5 characters.
    EXPECT_TRUE(wyScript::ResolvePath(L(), "enemy", 5, hash));
    EXPECT_EQ(wyHashString64("enemy") + 1, hash);
    EXPECT_TRUE(wyScript::IsInstanceValid(L()));
    // Leaves no instance set when the test ends, as InScene does.
    lua_pushnil(L());
    wyScript::SetInstance(L());
}
