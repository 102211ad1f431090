// The native context: its defaults, and how messages on "@tracking" reach
// the script (replies to callbacks, events to on_event, others nowhere).
#include <string.h>
#include <string>

#include "tracking_fixture.h"

using trackingtest::TrackingTest;

TEST(TrackingParams, Defaults)
{
    wyTracking::NewParams params;
    EXPECT_EQ(nullptr, params.m_Config);
    // The build names no default endpoint.
    EXPECT_STREQ("", params.m_DefaultUrl);
    ASSERT_NE(nullptr, params.m_Script);
    EXPECT_EQ(strlen(params.m_Script), params.m_ScriptSize);
    EXPECT_EQ(0, strncmp(params.m_Script, "-- The analytics script.", 24));
    EXPECT_EQ(30.0f, params.m_RequestTimeout);
}

namespace
{
    // Records what reaches it.
    const char* const RECORDER =
        "got = {}\n"
        "function start() end\n"
        "function update(dt) got[#got + 1] = 'update ' .. dt end\n"
        "function finalize() got[#got + 1] = 'finalize' end\n"
        "function on_event(e) got[#got + 1] = 'event ' .. e.type .. ' ' .. #e.attributes .. ' ' .. #e.metrics end\n"
        "function reply(self, id, message)\n"
        "    got[#got + 1] = 'reply ' .. tostring(self == __wy_script_instance__) .. ' ' .. type(self) .. ' ' ..\n"
        "        hash_to_hex(id) .. ' ' .. tostring(message.x)\n"
        "end\n";
}

class TrackingDispatchTest : public TrackingTest
{
protected:
    void SetUp() override
    {
        TrackingTest::SetUp();
        wyTracking::NewParams params;
        params.m_Script = RECORDER;
        params.m_ScriptSize = (uint32)strlen(RECORDER);
        StartRun(params);
        L = wyScript::GetLuaState(m_Script);
    }

    // Posts to "@tracking" for the callback "reply" (its callback word in
    // the function field, as http.request makes it).
    void PostReply(const char* id, const void* data, uint32 size)
    {
        lua_getglobal(L, "reply");
        wyMessage::URL receiver;
        wyMessage::ResetURL(receiver);
        receiver.m_Socket = wyTracking::GetSocket(m_Tracking);
        receiver.m_Function = wyScript::NewCallbackWord(L);
        ASSERT_EQ(wyMessage::RESULT_OK,
                  wyMessage::Post(0, &receiver, wyHashString64(id), 0, 0, data, size, 0));
    }

    std::string Got()
    {
        EXPECT_EQ(0, luaL_dostring(L, "return table.concat(got, '; ')"));
        std::string text = lua_tostring(L, -1);
        lua_pop(L, 1);
        return text;
    }

    lua_State* L = nullptr;
};

TEST_F(TrackingDispatchTest, MessagesReachTheScriptThenUpdateRuns)
{
    // A serialised table, and no payload at all.
    ASSERT_EQ(0, luaL_dostring(L, "return {x = 'table'}"));
    alignas(16) char table[256];
    uint32 size = wyScript::CheckTable(L, table, sizeof(table), -1);
    lua_pop(L, 1);
    PostReply("first", table, size);
    PostReply("second", 0, 0);
    wyTracking::PostSimpleEvent(m_Tracking, "@Invoke");
    // Neither a reply nor an event: ignored.
    wyMessage::URL receiver;
    wyMessage::ResetURL(receiver);
    receiver.m_Socket = wyTracking::GetSocket(m_Tracking);
    ASSERT_EQ(wyMessage::RESULT_OK, wyMessage::Post(0, &receiver, wyHashString64("other"), 0, 0, "x", 1, 0));
    EXPECT_EQ(2, InFlight());

    wyTracking::Update(m_Tracking, 0.5f);
    char expected[256];
    snprintf(expected, sizeof(expected), "reply true userdata %016llx table; reply true userdata %016llx nil; "
             "event @Invoke 0 0; update 0.5",
             (unsigned long long)wyHashString64("first"), (unsigned long long)wyHashString64("second"));
    EXPECT_EQ(expected, Got());
    // The callbacks' references went with their calls.
    EXPECT_EQ(0, InFlight());

    wyTracking::Finalize(m_Tracking);
    EXPECT_EQ(std::string(expected) + "; update 0; finalize", Got());
}

TEST_F(TrackingDispatchTest, RepliesStillQueuedAtDeleteGiveTheirReferencesBack)
{
    PostReply("late", 0, 0);
    EXPECT_EQ(1, InFlight());
    wyTracking::Delete(m_Tracking);
    m_Tracking = nullptr;
    // TearDown checks the reference count.
}

TEST_F(TrackingDispatchTest, TheInstanceAddressesRepliesToTheSocket)
{
    // The running instance while the script runs: its URL is "@tracking" with no path or fragment.
    ASSERT_EQ(0, luaL_dostring(L, "function update() url_text = tostring(msg.url()) end"));
    wyTracking::Update(m_Tracking, 0.0f);
    lua_getglobal(L, "url_text");
    EXPECT_STREQ("url: [@tracking:]", lua_tostring(L, -1));
    lua_pop(L, 1);
}
