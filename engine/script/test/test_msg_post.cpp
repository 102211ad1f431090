// msg.post: what reaches the receiving socket (sender, receiver, id,
// descriptor and body) for WBX bodies, serialised tables and no body, and
// the errors that leave nothing posted.
#include <string.h>
#include <string>
#include <vector>

#include <script_test/wbx.wbx.h>
#include <wbx/wbx.h>
#include <wylib/hash.h>
#include <wytest_script/script_harness.h>

#include "table_helpers.h"

using wytest::ScriptTest;

namespace
{
    // A type too large for a message body, registered beside the test schemas.
    wyWBX::Descriptor g_Huge = {1, 0, "post_test_huge", wyHashString64("post_test_huge"), 4000, 0, 0, 0};
    wyWBX::Descriptor* const g_HugeList[] = {&g_Huge};
    wyWBX::SchemaUnit g_HugeUnit = {"script_test/post_huge", 100000, g_HugeList, 1, 0};
    // These objects are initialised in the order they are written, so the descriptor, its list and
    // the unit are ready when this constructor takes the unit's address. That happens before any
    // test body runs.
    wyWBX::InternalRegisterUnit g_RegisterHuge(&g_HugeUnit);

    // A copy by value of what one message carried, so that it can be checked after the dispatch
    // that delivered it has returned.
    struct Posted
    {
        wyMessage::URL m_Sender;
        wyMessage::URL m_Receiver;
        uint64 m_Id;
        uintptr m_UserData;
        // The address of the WBX descriptor as an integer, or 0 when the body is a serialised
        // table or there is no body.
        uintptr m_Descriptor;
        std::string m_Data;
    };

    // The callback that Drain gives to Dispatch; user must be the address of Drain's vector.
    void Collect(wyMessage::Message* message, void* user)
    {
        Posted p;
        p.m_Sender = message->m_Sender;
        p.m_Receiver = message->m_Receiver;
        p.m_Id = message->m_Id;
        p.m_UserData = message->m_UserData;
        p.m_Descriptor = message->m_Descriptor;
        // The size is passed because bodies hold zero bytes, at which a plain C string copy would
        // stop.
        p.m_Data.assign((const char*)message->m_Data, message->m_DataSize);
        ((std::vector<Posted>*)user)->push_back(p);
    }

    // The running instance is /hero#script in the socket "postsender".
    wyMessage::HSocket g_Sender = 0;
    bool SameURL(const wyMessage::URL& a, const wyMessage::URL& b)
    {
        return a.m_Socket == b.m_Socket && a.m_Function == b.m_Function && a.m_Path == b.m_Path &&
               a.m_Fragment == b.m_Fragment;
    }

    // Reads a string field of a posted WBX block. Such a field holds an offset from the start of
    // the block, not an address, so it must not be followed as a pointer. The slot comes by
    // reference and its bits are copied into an integer: a slot holding 64 means the text at block
    // + 64.
    const char* Text(const char* block, const char* const& slot)
    {
        uintptr offset;
        memcpy(&offset, &slot, sizeof(offset));
        return block + offset;
    }
}

class ScriptMsgPostTest : public ScriptTest
{
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        wyWBX::RegisterAllTypes();
        ASSERT_EQ(wyMessage::RESULT_OK, wyMessage::NewSocket("postsender", &g_Sender));
        ASSERT_EQ(wyMessage::RESULT_OK, wyMessage::NewSocket("posttest", &m_Receiver));
        tabletest::Register(L());
        // Needs g_Sender, so the socket must have been made first. Together with the test instance
        // set below, this is what makes m_Self the expected sender.
        wytest::SetFakeInstanceURL(g_Sender, "/hero", "script");
        wytest::RegisterTestInstanceType(L(), "PostInstance", wytest::FAKE_INSTANCE_META);
        wytest::SetTestInstance(L(), "PostInstance", 1);
        // The address that 'posttest:/enemy#weapon' has to resolve to, built by hand so that the
        // check does not rely on the script's own parsing.
        m_Target.m_Socket = m_Receiver;
        m_Target.m_Function = 0;
        m_Target.m_Path = wyHashString64("/enemy");
        m_Target.m_Fragment = wyHashString64("weapon");
        m_Self.m_Socket = g_Sender;
        m_Self.m_Function = 0;
        m_Self.m_Path = wyHashString64("/hero");
        m_Self.m_Fragment = wyHashString64("script");
    }
    void TearDown() override
    {
        wytest::ClearInstance(L());
        wyMessage::DeleteSocket(m_Receiver);
        wyMessage::DeleteSocket(g_Sender);
        ScriptTest::TearDown();
    }

    // Delivers what is queued for the receiver and returns it in posting order. Delivered messages
    // leave the queue, so a second call in the same test returns just what was posted since the
    // first.
    std::vector<Posted> Drain()
    {
        std::vector<Posted> posted;
        wyMessage::Dispatch(m_Receiver, Collect, &posted);
        return posted;
    }

    // Reads a global as bytes with their length, so a serialised table with zeros in it comes back
    // whole. A number is converted to its text, and nil gives an empty string.
    std::string Global(const char* name)
    {
        lua_getglobal(L(), name);
        size_t size = 0;
        const char* bytes = lua_tolstring(L(), -1, &size);
        std::string out(bytes ? bytes : "", size);
        lua_pop(L(), 1);
        return out;
    }

    wyMessage::HSocket m_Receiver = 0;
    wyMessage::URL m_Target;
    wyMessage::URL m_Self;
};

TEST_F(ScriptMsgPostTest, TablesAndNoBody)
{
    ASSERT_EQ(0, Run("local t = {a = 1, b = 'x', nested = {hash('h'), true}}\n"
                     "msg.post('posttest:/enemy#weapon', 'custom', t)\n"
                     "expected = serialize(t)\n"
                     "msg.post(msg.url('posttest:/enemy#weapon'), 'ping')\n"
                     "msg.post('posttest:/enemy#weapon', hash('by_hash'), {})"));
    std::vector<Posted> posted = Drain();
    ASSERT_EQ(3u, posted.size());

    // A table body has neither descriptor nor user data. Its bytes must equal those of serialize
    // on the same table.
    EXPECT_EQ(wyHashString64("custom"), posted[0].m_Id);
    EXPECT_EQ(0u, posted[0].m_Descriptor);
    EXPECT_EQ(0u, posted[0].m_UserData);
    EXPECT_EQ(Global("expected"), posted[0].m_Data);
    EXPECT_TRUE(SameURL(m_Self, posted[0].m_Sender));
    EXPECT_TRUE(SameURL(m_Target, posted[0].m_Receiver));

    EXPECT_EQ(wyHashString64("ping"), posted[1].m_Id);
    EXPECT_EQ(0u, posted[1].m_Descriptor);
    EXPECT_EQ("", posted[1].m_Data);

    EXPECT_EQ(wyHashString64("by_hash"), posted[2].m_Id);
    // An empty table still makes a body of ten bytes, while leaving the argument out, as for
    // 'ping', makes none. The length is given because the literal contains zeros and would
    // otherwise be cut after five bytes.
    EXPECT_EQ(std::string("HDTB\1\0\0\0\0\0", 10), posted[2].m_Data);

    // A relative receiver resolves against the running instance; without
    // an instance an absolute address still works, and the sender is empty.
    ASSERT_EQ(0, Run("msg.post('posttest:/enemy', 'a')"));
    wytest::ClearInstance(L());
    ASSERT_EQ(0, Run("msg.post('posttest:/enemy#weapon', 'b')"));
    posted = Drain();
    ASSERT_EQ(2u, posted.size());
    // An address without a # part leaves the fragment at 0; it is not filled in with the running
    // instance's "script".
    EXPECT_EQ(0u, posted[0].m_Receiver.m_Fragment);
    wyMessage::URL none;
    wyMessage::ResetURL(none);
    EXPECT_TRUE(SameURL(none, posted[1].m_Sender));
}

TEST_F(ScriptMsgPostTest, WBXBodies)
{
    const wyWBX::Descriptor* item = wyScriptTest::Item::m_WBXDescriptor;
    const wyWBX::Descriptor* defaults = wyScriptTest::Defaults::m_WBXDescriptor;
    // The lookup by name must give this very object, since the posted descriptor is compared by
    // address further down.
    ASSERT_EQ(item, wyWBX::GetDescriptor(item->m_Name));
    lua_pushstring(L(), item->m_Name);
    lua_setglobal(L(), "item_id");
    lua_pushstring(L(), defaults->m_Name);
    lua_setglobal(L(), "defaults_id");

    ASSERT_EQ(0, Run("msg.post('posttest:/enemy#weapon', item_id, {name = 'sword', tags = {'sharp', 'old'}})\n"
                     "msg.post('posttest:/enemy#weapon', defaults_id)"));
    std::vector<Posted> posted = Drain();
    ASSERT_EQ(2u, posted.size());

    EXPECT_EQ(item->m_NameHash, posted[0].m_Id);
    EXPECT_EQ((uintptr)item, posted[0].m_Descriptor);
    EXPECT_TRUE(SameURL(m_Self, posted[0].m_Sender));
    // The block holds the struct and, after it, the texts and arrays it refers to. The size is
    // checked before the cast so that no field is read past the end.
    ASSERT_GE(posted[0].m_Data.size(), sizeof(wyScriptTest::Item));
    const char* block = posted[0].m_Data.data();
    const wyScriptTest::Item* i = (const wyScriptTest::Item*)block;
    EXPECT_STREQ("sword", Text(block, i->m_Name));
    // The table gave no count, so this value comes from the field's default.
    EXPECT_EQ(3u, i->m_Count);
    ASSERT_EQ(2u, i->m_Tags.m_ArrayCount);
    // The array field is an offset too, and so is each string slot inside the array. Both count
    // from the start of the block, not from the array.
    uintptr tags;
    memcpy(&tags, &i->m_Tags.m_Data, sizeof(tags));
    EXPECT_STREQ("old", Text(block, ((const char* const*)(block + tags))[1]));

    // No third argument: an empty table, so every field takes its default.
    EXPECT_EQ((uintptr)defaults, posted[1].m_Descriptor);
    ASSERT_GE(posted[1].m_Data.size(), sizeof(wyScriptTest::Defaults));
    const wyScriptTest::Defaults* d = (const wyScriptTest::Defaults*)posted[1].m_Data.data();
    EXPECT_EQ(1.5f, d->m_DFloat);
    EXPECT_EQ(-4, d->m_DInt32);
    EXPECT_STREQ("seven", Text(posted[1].m_Data.data(), d->m_DString));
}

TEST_F(ScriptMsgPostTest, ErrorsPostNothing)
{
    wyMessage::HSocket doomed = 0;
    ASSERT_EQ(wyMessage::RESULT_OK, wyMessage::NewSocket("doomed", &doomed));
    // The URL is resolved while the socket exists and kept as a value, so the post below fails on
    // sending and not on parsing the address.
    ASSERT_EQ(0, Run("gone = msg.url('doomed:/a')"));
    wyMessage::DeleteSocket(doomed);
    lua_pushstring(L(), wyScriptTest::Item::m_WBXDescriptor->m_Name);
    lua_setglobal(L(), "item_id");

    // The two post_test_huge cases differ in the third argument alone. The 4000 bytes exceed 2048
    // either way, but the error text depends on whether a table was given.
    struct Case
    {
        const char* chunk;
        const char* error;
    } cases[] = {
        {"msg.post(gone, 'custom', {})", "Could not send message 'custom' from 'postsender:/hero#script' to '<unknown>:/a'."},
        {"msg.post(gone, nil)", "bad argument #2 to 'post' (hash expected, got nil)"},
        {"msg.post('posttest:/a', {})", "bad argument #2 to 'post' (hash expected, got table)"},
        {"msg.post('posttest:/a', 'x', {f = print})", "unsupported value type in table: function"},
        {"msg.post('posttest:/a', 'x', {s = string.rep('a', 3000)})",
         "buffer (2040 bytes) too small for table, exceeded at value (string) for element #1"},
        {"msg.post('posttest:/a', 'x', 5)", "bad argument #3 to 'post' (table expected, got number)"},
        {"msg.post('posttest:/a', item_id, 5)", "bad argument #3 to 'post' (table expected, got number)"},
        {"msg.post('posttest:/a', item_id, {})", "Field name not specified in table"},
        {"msg.post('posttest:/a', 'post_test_huge', {})", "The message is too large to be sent (4000 bytes, max is 2048)."},
        {"msg.post('posttest:/a', 'post_test_huge')", "sizeof(post_test_huge) > 2048"},
        {"msg.post('a:b:c', 'x')", "Could not parse 'a:b:c' because the URL is invalid (should be [socket:][path][#fragment])."},
    };
    // Each chunk is a single line, so its errors begin with the position "test:1: ".
    for (const Case& c : cases)
        EXPECT_EQ(std::string("test:1: ") + c.error, Error(c.chunk)) << c.chunk;
    EXPECT_EQ(0u, Drain().size());
}

TEST_F(ScriptMsgPostTest, AFullReceiverRefusesThePostNamingTheReceiverAndTheBound)
{
    // Room for two messages without a body: a handler posting two messages
    // for each it gets stops here instead of growing the queue without end.
    const uint32 bound = 2 * (uint32)sizeof(wyMessage::Message);
    wyMessage::SetMaxQueuedBytes(bound);
    // A message without a body counts as one Message header, so two fill the bound exactly and
    // each of the next three posts is refused.
    ASSERT_EQ(0, Run("for i = 1, 2 do msg.post('posttest:/enemy#weapon', 'ping') end\n"
                     "refused = 0\n"
                     "for i = 1, 3 do\n"
                     "  local ok, err = pcall(msg.post, 'posttest:/enemy#weapon', 'ping')\n"
                     "  if not ok then refused = refused + 1; last_error = err end\n"
                     "end\n"));
    // The setting names no socket and is not undone by the fixture, so it is put back ahead of the
    // checks below.
    wyMessage::SetMaxQueuedBytes(0);
    EXPECT_EQ("3", Global("refused"));
    EXPECT_EQ("Could not send message 'ping' to 'posttest:/enemy#weapon': its socket holds " + std::to_string(bound) +
                  " bytes of messages, the most it may queue.",
              Global("last_error"));
    // The socket logs the streak once; the script sees every refusal.
    std::vector<std::string> lines = LogLines("ERROR:WYLIB: ");
    ASSERT_EQ(1u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].find("'posttest'")) << lines[0];
    // The refusals leave the two messages accepted earlier in the queue.
    EXPECT_EQ(2u, Drain().size());
}
