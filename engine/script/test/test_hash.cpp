// The "hash" userdata: interning, the hash globals, text forms and checks.
#include <stdio.h>
#include <string>
#include <vector>

#include <wylib/hash.h>
#include <wylib/hashtable.h>
#include <wytest_script/script_harness.h>

#include "script/core/script_private.h"

using wytest::ScriptTest;

namespace
{
    typedef std::vector<std::string> Lines;

    // Always sixteen digits, zero-padded, so values can be compared as text: 12345 gives
    // 0000000000003039. The buffer holds those digits plus the terminator.
    std::string Hex(uint64 value)
    {
        char text[17];
        snprintf(text, sizeof(text), "%016llx", (unsigned long long)value);
        return text;
    }

    // Lets a script call the native check and see the value it yields. Hex text carries all 64
    // bits exactly.
    int CheckHashOrStringToHex(lua_State* L)
    {
        // Raises a Lua error on a wrong argument, so it runs before the std::string from Hex
        // exists.
        uint64 value = wyScript::CheckHashOrString(L, 1);
        lua_pushstring(L, Hex(value).c_str());
        return 1;
    }

    // A value no text was hashed to, so its text is unknown.
    const uint64 UNKNOWN = 12345;

    // Gives scripts a hash made from a bare value, which hash() with its text argument can't be
    // asked for directly.
    int PushUnknown(lua_State* L)
    {
        wyScript::PushHash(L, UNKNOWN);
        return 1;
    }
}

class ScriptHashTest : public ScriptTest
{
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        // The "(unknown)" expectations rest on this. A fatal failure in SetUp also keeps the test
        // body from running.
        ASSERT_EQ(nullptr, wyHashReverse64(UNKNOWN, 0));
        lua_register(L(), "check_hash_or_string", CheckHashOrStringToHex);
        lua_register(L(), "unknown_hash", PushUnknown);
    }
};

TEST_F(ScriptHashTest, EqualTextsGiveTheSameUserdata)
{
    // rawequal bypasses __eq and so proves that it is one object, not just equal values. The
    // number 1 is hashed as the text '1'. The fifth result is true because hash() reads its text
    // only up to the first zero byte, so 'a\0b' hashes as 'a' and adds no entry to the count
    // below.
    EXPECT_EQ((Lines{"true", "true", "false", "true", "true", "userdata"}),
              Results("return hash('a') == hash('a'), rawequal(hash('a'), hash('a')), hash('a') == hash('b'),"
                      " rawequal(hash(1), hash('1')), hash('a\\0b') == hash('a'), type(hash('a'))"));
    // A hash pushed from native code is the same object, and serves as a table key.
    wyScript::PushHash(L(), wyHashString64("key"));
    // Pops the value from the stack; the global keeps it alive through the collection in the next
    // chunk.
    lua_setglobal(L(), "native");
    // Table lookup goes by the identity of a userdata and ignores __eq, so t[native] finds the
    // entry only if both are the same object.
    EXPECT_EQ("true", Result("local t = {[hash('key')] = true} collectgarbage() return rawequal(native, hash('key')) and t[native]"));
    EXPECT_EQ(4, m_Script->InternedHashCount() - m_HashesAtStart); // a, b, 1, key
}

TEST_F(ScriptHashTest, HexAndMD5Texts)
{
    // The empty text hashes to zero.
    EXPECT_EQ(Hex(0), Result("return hash_to_hex(hash(''))"));
    EXPECT_EQ(Hex(wyHashString64("abc")), Result("return hash_to_hex(hash('abc'))"));
    EXPECT_EQ(Hex(UNKNOWN), Result("return hash_to_hex(unknown_hash())"));
    struct Case
    {
        // A Lua expression pasted into the chunk, not the text itself, hence the inner quotes and
        // the doubled backslash.
        const char* text;
        const char* digest;
    } cases[] = {
        // RFC 1321's test suite.
        {"''", "d41d8cd98f00b204e9800998ecf8427e"},
        {"'a'", "0cc175b9c0f1b6a831c399e269772661"},
        {"'abc'", "900150983cd24fb0d6963f7d28e17f72"},
        {"'message digest'", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"'abcdefghijklmnopqrstuvwxyz'", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789'", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"string.rep('1234567890', 8)", "57edf4a22be3c955ac49da2e2107b67a"},
        // Every byte counts, also after a zero byte; numbers are taken as text.
        {"'a\\0b'", "70350f6027bce3713f6b76473084309b"},
        {"1", "c4ca4238a0b923820dcc509a6f75849b"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.digest, Result(("return hashmd5(" + std::string(c.text) + ")").c_str())) << c.text;
}

TEST_F(ScriptHashTest, TextFormsNameTheHashedTextOrTheValue)
{
    std::string long_text(100, 'x');
    // The hash's own text is cut to 63 characters. For tostring that is "hash: [" (7) plus 56 x's,
    // with the closing bracket lost. In a concatenation the limit covers the hash's part only: 200
    // y's stay whole, then "[" and 62 x's follow, 263 in all.
    struct Case
    {
        const char* chunk;
        std::string text;
    } cases[] = {
        {"return tostring(hash('abc'))", "hash: [abc]"},
        {"return tostring(unknown_hash())", "hash: [12345 (unknown)]"},
        {"return tostring(hash(string.rep('x', 100)))", ("hash: [" + long_text).substr(0, 63)},
        {"return 'x' .. hash('a')", "x[a]"},
        {"return 1 .. hash('a')", "1[a]"},
        {"return 'v' .. unknown_hash()", "v[12345 (unknown)]"},
        {"return string.rep('y', 200) .. hash(string.rep('x', 100))", (std::string(200, 'y') + "[" + long_text).substr(0, 263)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text, Result(c.chunk)) << c.chunk;

    // Without reverse lookup every text is unknown.
    wyHashEnableReverseHash(false);
    std::string unknown = "hash: [" + std::to_string(wyHashString64("abc")) + " (unknown)]";
    EXPECT_EQ(unknown, Result("return tostring(hash('abc'))"));
    // The switch takes no context and would stay off for later tests. The check above is an
    // EXPECT, so a mismatch there still reaches this line.
    wyHashEnableReverseHash(true);
}

TEST_F(ScriptHashTest, ArgumentErrors)
{
    // Concatenation takes a hash only on the right: Lua passes the operands in order, so a hash on
    // the left becomes argument 1, where a string is required. __eq is called directly because ==
    // between a userdata and a number never reaches the metamethod.
    struct Case
    {
        const char* chunk;
        const char* error;
    } cases[] = {
        {"local h = hash({})", "test:1: bad argument #1 to 'hash' (string expected, got table)"},
        {"local h = hash()", "test:1: bad argument #1 to 'hash' (string expected, got no value)"},
        {"local s = hash_to_hex('a')", "test:1: bad argument #1 to 'hash_to_hex' (hash expected, got string)"},
        {"local s = hashmd5(hash('a'))", "test:1: bad argument #1 to 'hashmd5' (string expected, got userdata)"},
        {"local s = hash('a') .. 'x'", "test:1: bad argument #1 to '__concat' (string expected, got userdata)"},
        {"local s = hash('a') .. hash('b')", "test:1: bad argument #1 to '__concat' (string expected, got userdata)"},
        {"local s = check_hash_or_string(1)",
         "test:1: bad argument #1 to 'check_hash_or_string' (hash or string expected, got number)"},
        {"local s = check_hash_or_string({})",
         "test:1: bad argument #1 to 'check_hash_or_string' (hash or string expected, got table)"},
        {"local e = getmetatable(hash('a')).__eq(hash('a'), 1)", "test:1: bad argument #2 to '__eq' (hash expected, got number)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.error, Error(c.chunk)) << c.chunk;
    // A number is never equal to a hash, and comparing raises nothing.
    EXPECT_EQ("false", Result("return hash('1') == 1"));
}

TEST_F(ScriptHashTest, HashOrStringAcceptsBothForms)
{
    EXPECT_EQ((Lines{Hex(wyHashString64("go")), Hex(wyHashString64("go"))}),
              Results("return check_hash_or_string('go'), check_hash_or_string(hash('go'))"));
    // The three pushes below put the hash at -3, the string at -2 and the number at -1; the saved
    // top removes them all at the end.
    int top = lua_gettop(L());
    wyScript::PushHash(L(), 7);
    lua_pushstring(L(), "go");
    lua_pushinteger(L(), 1);
    EXPECT_TRUE(wyScript::IsHash(L(), -3));
    EXPECT_FALSE(wyScript::IsHash(L(), -2));
    EXPECT_FALSE(wyScript::IsHash(L(), -1));
    // Called outside a protected call, where a Lua error would end in the panic handler, so only
    // valid arguments are checked natively here.
    EXPECT_EQ(7u, wyScript::CheckHash(L(), -3));
    EXPECT_EQ(wyHashString64("go"), wyScript::CheckHashOrString(L(), -2));
    lua_settop(L(), top);
}

TEST_F(ScriptHashTest, InterningGrowsPastItsFirstCapacity)
{
    // One more than 256, so the entries can't fit in a capacity of 256.
    const int count = 257;
    int before = m_Script->InternedHashCount();
    lua_pushinteger(L(), count);
    lua_setglobal(L(), "count");
    // The global table keeps every userdata alive while the native checks below look at the
    // instance table.
    ASSERT_EQ(0, Run("kept = {} for i = 1, count do kept[i] = hash('value' .. i) end"));
    EXPECT_EQ(before + count, m_Script->InternedHashCount());
    wyHashTable64<int>& table = m_Script->Get()->m_HashInstances;
    // Capacity() is expected to have grown to 512 while m_HashTableSize stays at 256: the table
    // then has room for more entries than its table size.
    EXPECT_EQ(512u, table.Capacity());
    EXPECT_EQ(256u, table.m_HashTableSize);
    // Drops the references and collects, then hashes the same texts again. Each must still give a
    // userdata with the right text, and two calls must still give one object, so a collection may
    // not leave a stale entry behind.
    EXPECT_EQ("true", Result("kept = nil collectgarbage() collectgarbage()"
                             " for i = 1, count do local h = hash('value' .. i)"
                             " if tostring(h) ~= 'hash: [value' .. i .. ']' then return false end end"
                             " local again = {} for i = 1, count do again[i] = hash('value' .. i) end"
                             " for i = 1, count do if not rawequal(again[i], hash('value' .. i)) then return false end end"
                             " return true"));
    // Hashing the same 257 texts again reuses their entries, so the count is as it was before the
    // collection.
    EXPECT_EQ(before + count, m_Script->InternedHashCount());
}

// Uses no fixture, so both contexts are new and the counts are absolute.
TEST(ScriptHashContextTest, EachContextInternsItsOwnValues)
{
    wytest::ScriptContext a;
    wytest::ScriptContext b;
    wyScript::PushHash(a.L(), 1);
    wyScript::PushHash(b.L(), 1);
    // The same value in two Lua states must be two objects, as a userdata belongs to the state
    // that created it.
    EXPECT_NE(lua_touserdata(a.L(), -1), lua_touserdata(b.L(), -1));
    EXPECT_EQ(1, a.InternedHashCount());
    EXPECT_EQ(1, b.InternedHashCount());
    lua_pop(a.L(), 1);
    lua_pop(b.L(), 1);
}
