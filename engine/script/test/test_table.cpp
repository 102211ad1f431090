// Serialised tables: the exact bytes written, reading them back (also the
// old header-less form), the writer's limits and errors, and a reader that
// refuses damaged data without reading past it.
#include <stdint.h>
#include <string.h>
#include <string>
#include <vector>

#include <wylib/hash.h>
#include <wytest_script/script_harness.h>

#include "table_helpers.h"

using wytest::ScriptTest;

namespace
{
    // Takes ints because values from 0x80 to 0xff in braces would be a narrowing error where char
    // is signed.
    std::string Bytes(std::initializer_list<int> bytes)
    {
        std::string out;
        for (int b : bytes)
            out.push_back((char)b);
        return out;
    }

    // Four magic bytes, then the version, 1, as a 32-bit number with the low byte first: 8 bytes
    // that come before the table.
    const std::string HEADER = Bytes({'H', 'D', 'T', 'B', 1, 0, 0, 0});

    // Copies the number as it lies in memory, so the expected bytes follow the byte order of the
    // machine that runs the test.
    std::string Double(double value)
    {
        return std::string((const char*)&value, 8);
    }

    // Compares tables by content, since == on two tables is only true for the same object. The
    // second loop finds keys that exist just in b. There is no guard against cycles, so a table
    // that contains itself must not be passed.
    const char* const DEEP_EQUAL =
        "function deep_equal(a, b)\n"
        "  if type(a) ~= 'table' or type(b) ~= 'table' then return a == b end\n"
        "  for k, v in pairs(a) do if not deep_equal(v, b[k]) then return false end end\n"
        "  for k in pairs(b) do if a[k] == nil then return false end end\n"
        "  return true\n"
        "end\n";
}

class ScriptTableTest : public ScriptTest
{
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        // Must come before the tests run their chunks: it provides the serialize and deserialize
        // functions they call.
        tabletest::Register(L());
        ASSERT_EQ(0, Run(DEEP_EQUAL));
    }

    // The bytes serialize gives for the Lua expression.
    std::string Serialized(const std::string& expression)
    {
        // The text is pasted between the parentheses, so a caller can add a second argument: "{x =
        // 1}, 24" also sets the buffer size.
        std::string chunk = "return serialize(" + expression + ")";
        lua_State* L = this->L();
        int top = lua_gettop(L);
        EXPECT_EQ(0, luaL_loadstring(L, chunk.c_str()));
        // A Lua error comes back as text starting with "error: ", so a comparison with expected
        // bytes fails and shows the message.
        if (lua_pcall(L, 0, 1, 0) != 0)
        {
            std::string error = lua_tostring(L, -1);
            lua_settop(L, top);
            return "error: " + error;
        }
        size_t size;
        const char* bytes = lua_tolstring(L, -1, &size);
        // Copied with its length before the stack is reset, because the pointer belongs to the Lua
        // string and the data contains zeros.
        std::string out(bytes, size);
        lua_settop(L, top);
        return out;
    }

    // Reads bytes natively; "" on success, else the error.
    std::string Read(const std::string& bytes) { return tabletest::Read(L(), bytes); }
};

TEST_F(ScriptTableTest, GoldenBytes)
{
    // After the header come a two-byte count, low byte first, and then for each entry the key
    // type, the value type, the key and the value. The types are Lua's own codes: 1 boolean, 3
    // number, 4 string, 5 table, 7 userdata. So {true} is count 1 0, types 3 1, key 1 and value 1.
    struct Case
    {
        // Number keys are stored seven bits per byte, low bits first, with bit 7 set while more
        // follow. 300 is 2 * 128 + 44, so it becomes 0xac (44 with bit 7) and 0x02. The largest
        // key needs five bytes, the last one holding the remaining four bits, 0x0f.
        const char* table;
        std::string bytes;
    } cases[] = {
        {"{}", HEADER + Bytes({0, 0})},
        {"{true}", HEADER + Bytes({1, 0, 3, 1, 1, 1})},
        // The key text ends at offset 14; the double is aligned to 16.
        {"{x = 1}", HEADER + Bytes({1, 0, 4, 3, 'x', 0, 0, 0}) + Double(1.0)},
        {"{[127] = false}", HEADER + Bytes({1, 0, 3, 1, 0x7f, 0})},
        {"{[128] = false}", HEADER + Bytes({1, 0, 3, 1, 0x80, 0x01, 0})},
        {"{[300] = false}", HEADER + Bytes({1, 0, 3, 1, 0xac, 0x02, 0})},
        {"{[4294967295] = false}", HEADER + Bytes({1, 0, 3, 1, 0xff, 0xff, 0xff, 0xff, 0x0f, 0})},
        // Truncated toward zero, negative numbers by their low 32 bits.
        {"{[-1] = true}", HEADER + Bytes({1, 0, 3, 1, 0xff, 0xff, 0xff, 0xff, 0x0f, 1})},
        {"{[2.5] = true}", HEADER + Bytes({1, 0, 3, 1, 2, 1})},
        {"{s = 'ab'}", HEADER + Bytes({1, 0, 4, 4, 's', 0, 'a', 'b', 0})},
        {"{t = {}}", HEADER + Bytes({1, 0, 4, 5, 't', 0, 0, 0})},
        // Subtype at 13, padding to 16, then the 8 hash bytes.
        {"{hash('')}", HEADER + Bytes({1, 0, 3, 7, 1, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.bytes, Serialized(c.table)) << c.table;

    // The hash is stored as its 64-bit number in memory order, not as the text it was made from.
    uint64 h = wyHashString64("player");
    std::string expected = HEADER + Bytes({1, 0, 3, 7, 1, 4, 0, 0}) + std::string((const char*)&h, 8);
    EXPECT_EQ(expected, Serialized("{hash('player')}"));
}

TEST_F(ScriptTableTest, MathValueBytes)
{
    auto floats = [](std::initializer_list<float> values) {
        std::string out;
        for (float v : values)
            out.append((const char*)&v, 4);
        return out;
    };
    // The part the four values share: one entry, number key, userdata value, key 1. Next come the
    // subtype (0 vector3, 1 vector4, 2 quat, 3 matrix4) at offset 13 and two padding bytes, so the
    // floats start at 16.
    const std::string entry = HEADER + Bytes({1, 0, 3, 7, 1});
    EXPECT_EQ(entry + Bytes({0, 0, 0}) + floats({1, 2, 3}), Serialized("{vmath.vector3(1, 2, 3)}"));
    EXPECT_EQ(entry + Bytes({1, 0, 0}) + floats({1, 2, 3, 4}), Serialized("{vmath.vector4(1, 2, 3, 4)}"));
    EXPECT_EQ(entry + Bytes({2, 0, 0}) + floats({1, 2, 3, 4}), Serialized("{vmath.quat(1, 2, 3, 4)}"));
    // Column by column: row 1 of column 0 is the second float, the x
    // translation (row 0 of column 3) the thirteenth.
    EXPECT_EQ(entry + Bytes({3, 0, 0}) + floats({1, 2, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 0, 0, 1}),
              Serialized("(function() local m = vmath.matrix4() m.m10 = 2 m.m03 = 5 return {m} end)()"));

    // The comparison with a fresh matrix4 shows that == on matrices can be false, so the equality
    // before it means something; rawequal shows that a new object was made.
    EXPECT_EQ("true", Result(
        "local m = vmath.matrix4_rotation_z(0.5) m.m03 = 7\n"
        "local t = {v3 = vmath.vector3(1.5, -2, 3), v4 = vmath.vector4(1, 2, 3, 4), q = vmath.quat(0, 0, 0.5, 0.25), m = m}\n"
        "local r = deserialize(serialize(t))\n"
        "return r.v3 == t.v3 and r.v4 == t.v4 and r.q == t.q and r.m == t.m and r.m ~= vmath.matrix4()"
        " and not rawequal(r.v3, t.v3)"));
    // A vector of any length has no place in the format.
    EXPECT_EQ("test:1: unsupported value type in table: userdata", Error("serialize({vmath.vector({1, 2})})"));
}

TEST_F(ScriptTableTest, URLBytes)
{
    wyMessage::HSocket socket = 0;
    // The socket must exist before the chunks run, because the URL names it and holds its handle.
    ASSERT_EQ(wyMessage::RESULT_OK, wyMessage::NewSocket("tabletest", &socket));
    uint32 function = 0;
    uint64 path = wyHashString64("/hero"), fragment = wyHashString64("script");
    // The socket's handle is only known at run time, so the payload is put together here: 4 + 4 +
    // 8 + 8 = 24 bytes, with the function left at 0.
    std::string payload = std::string((const char*)&socket, 4) + std::string((const char*)&function, 4) +
                          std::string((const char*)&path, 8) + std::string((const char*)&fragment, 8);
    EXPECT_EQ(HEADER + Bytes({1, 0, 3, 7, 1, 5, 0, 0}) + payload, Serialized("{msg.url('tabletest:/hero#script')}"));
    EXPECT_EQ("true", Result("local u = msg.url('tabletest:/hero#script') local r = deserialize(serialize({u = u}))"
                             " return r.u == u and tostring(r.u) == 'url: [tabletest:/hero#script]'"));
    // Deleted only after the last check, since tostring has to turn the handle back into the name.
    wyMessage::DeleteSocket(socket);
}

TEST_F(ScriptTableTest, RoundTrip)
{
    // Mixes array items, nested tables, empty strings and the largest key. The rawequal check asks
    // for more than equal hashes: reading must give back the very object that hash('id') returns.
    EXPECT_EQ("true", Result(
        "local t = {1, 2.5, -3, 1e300, -0.125, 'text', '', true, false,"
        "  nested = {deeper = {deepest = {'x', n = 7}}, [0] = 'zero'},"
        "  [4294967295] = 'max', [1000] = hash('id'), h = hash('other'),"
        "  ['key with spaces'] = {}, [''] = 'empty key'}\n"
        "local r = deserialize(serialize(t))\n"
        "return deep_equal(t, r) and rawequal(r[1000], hash('id'))"));
    // Keys that store alike keep the value written last.
    EXPECT_EQ("true", Result(
        "local t = {[1.5] = 'a', [1.2] = 'b'}\n"
        "local last; for k, v in pairs(t) do last = v end\n"
        "local r = deserialize(serialize(t))\n"
        "local n = 0; for _ in pairs(r) do n = n + 1 end\n"
        "return n == 1 and r[1] == last"));
    // A negative key does not come back as it was: -1 is stored by its low 32 bits and reads as
    // 4294967295.
    EXPECT_EQ("4294967295", Result("local r = deserialize(serialize({[-1] = true})) return (next(r))"));
}

TEST_F(ScriptTableTest, WriterErrors)
{
    // The optional second argument is the buffer size; the messages give what is left of it after
    // the 8 header bytes. With 13 bytes for {true}, header 8, count 2, types 2 and key 1 use up
    // everything, so the value fails with "5 bytes". The type in brackets is that of the key, not
    // of the value. A nested table reports its own remainder: in {t = {1}} with 16 bytes, 14 are
    // used before the inner table, which leaves 2.
    struct Case
    {
        const char* chunk;
        const char* error;
    } cases[] = {
        {"serialize({[true] = 1})", "keys in table must be of type number or string (found boolean)"},
        {"serialize({[{}] = 1})", "keys in table must be of type number or string (found table)"},
        {"serialize({[4294967296] = 1})", "index out of bounds, max is 4294967295"},
        {"serialize({[-1/0] = 1})", "index out of bounds, max is 4294967295"},
        {"serialize({f = print})", "unsupported value type in table: function"},
        {"serialize({co = coroutine.create(print)})", "unsupported value type in table: thread"},
        {"serialize({io.stdout})", "unsupported value type in table: userdata"},
        {"serialize({}, 8)", "buffer (8 bytes) too small for header (8 bytes)"},
        {"serialize({}, 9)", "table too large"},
        {"serialize({true}, 11)", "buffer (3 bytes) too small for table, exceeded at key for element #1"},
        {"serialize({abc = 1}, 15)", "buffer (7 bytes) too small for table, exceeded at key for element #1"},
        {"serialize({true}, 13)", "buffer (5 bytes) too small for table, exceeded at value (number) for element #1"},
        {"serialize({x = 1}, 23)", "buffer (15 bytes) too small for table, exceeded at value (string) for element #1"},
        {"serialize({x = 'abc'}, 17)", "buffer (9 bytes) too small for table, exceeded at value (string) for element #1"},
        {"serialize({x = hash('a')}, 23)", "buffer (15 bytes) too small for table, exceeded at value (string) for element #1"},
        {"serialize({t = {}}, 15)", "table too large"},
        {"serialize({t = {1}}, 16)", "buffer (2 bytes) too small for table, exceeded at key for element #1"},
        {"serialize({'a\\0b'})", "strings in table must not contain zero bytes (value of element #1)"},
        {"serialize({['a\\0b'] = 1})", "strings in table must not contain zero bytes (key of element #1)"},
        {"serialize(1)", "bad argument #1 to 'serialize' (table expected, got number)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::string("test:1: ") + c.error, Error(c.chunk)) << c.chunk;
    // Exactly fitting buffers are fine.
    EXPECT_EQ(24u, Serialized("{x = 1}, 24").size());
    // Header 8, count 2, types 2, key 1 and value 1 make 14; one byte less fails in the cases
    // above.
    EXPECT_EQ(14u, Serialized("{true}, 14").size());
}

TEST_F(ScriptTableTest, WriterLimits)
{
    // The count is stored in two bytes, so 65535 is the most it can hold. An entry here takes at
    // most 6 bytes, under 400 KB in all, so with a buffer of 1048576 bytes the count is the limit
    // that is met.
    EXPECT_EQ("test:1: too many values in table, 65535 is max",
              Error("local t = {} for i = 1, 65536 do t[i] = true end serialize(t, 1048576)"));
    EXPECT_EQ("65535", Result("local t = {} for i = 1, 65535 do t[i] = true end return #deserialize(serialize(t, 1048576))"));

    // A table that contains itself ends in an error, not in stack exhaustion.
    EXPECT_EQ("test:1: table nested too deeply, 256 levels is max", Error("local t = {} t.self = t serialize(t, 1048576)"));
    // The loop starts at 2 because the first table is already one level, so nest(n) has exactly n
    // tables inside each other, the outermost included.
    const char* nest = "function nest(levels) local t = {} for i = 2, levels do t = {t} end return t end";
    ASSERT_EQ(0, Run(nest));
    EXPECT_EQ("true", Result("local t = nest(256) return deep_equal(t, deserialize(serialize(t)))"));
    EXPECT_EQ("test:1: table nested too deeply, 256 levels is max", Error("serialize(nest(257))"));
}

TEST_F(ScriptTableTest, ReadsVersionZero)
{
    // No header, u16 number keys, alignment counted from the buffer start.
    std::string bytes = Bytes({2, 0, 3, 1, 5, 1, 1, 4, 3, 'a', 0, 0}) + Double(-2.5);
    // The key bytes 5 and 1 are 5 + 256 = 261. The text of 'a' ends at offset 11 and one padding
    // byte puts the double at 12, so the alignment is to four bytes, not eight.
    ASSERT_EQ("", Read(bytes));
    EXPECT_EQ("true", Result("return read_result[261] == true and read_result.a == -2.5"));
    // A key above 65535 cannot occur there; 0xffff reads as 65535.
    ASSERT_EQ("", Read(Bytes({1, 0, 3, 4, 0xff, 0xff, 'v', 0})));
    EXPECT_EQ("v", Result("return read_result[65535]"));
}

TEST_F(ScriptTableTest, ReaderErrors)
{
    // Offsets count from the start of the header, so the first entry's type bytes are at 8 + 2 =
    // 10 and, after a four-byte entry, the second's at 14. Elements are numbered from 0 here,
    // while the writer's messages start at 1. A number cut short is reported where it begins: the
    // double that should fill bytes 16 to 23 fails at 16 though 19 bytes are there.
    struct Case
    {
        std::string bytes;
        const char* error;
    } cases[] = {
        {Bytes({'H', 'D', 'T', 'B', 2, 0, 0, 0, 0, 0}), "Unsupported serialized table data: version = 0x2 (current = 0x1)"},
        {Bytes({'H', 'D', 'T', 'B', 0xff, 0xff, 0xff, 0xff}), "Unsupported serialized table data: version = 0xffffffff (current = 0x1)"},
        {HEADER + Bytes({1, 0, 3, 2, 1, 0}), "Table contains invalid type (number) at element #0: offset 10"},
        {HEADER + Bytes({2, 0, 3, 1, 1, 1, 4, 6, 'k', 0}), "Table contains invalid type (string) at element #1: offset 14"},
        {HEADER + Bytes({1, 0, 3, 7, 1, 6, 0, 0}), "Table contains invalid UserData subtype (number) at element #0: offset 10"},
        {HEADER + Bytes({1, 0, 1, 1, 1, 1}), "Table contains invalid key type (1) at element #0: offset 10"},
        {HEADER + Bytes({1, 0, 3, 1, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 1}), "Invalid number encoding"},
        {std::string(), "Serialized table data truncated at byte 0 (0 bytes)"},
        {Bytes({'H'}), "Serialized table data truncated at byte 0 (1 bytes)"},
        {Bytes({'H', 'D', 'T', 'B', 1, 0}), "Serialized table data truncated at byte 4 (6 bytes)"},
        {HEADER + Bytes({1, 0, 4, 4, 'k', 0, 'v'}), "Serialized table data truncated at byte 15 (15 bytes)"},
        {HEADER + Bytes({1, 0, 4, 3, 'k', 0, 0, 0, 1, 2, 3}), "Serialized table data truncated at byte 16 (19 bytes)"},
    };
    // Printed through PrintToString because the bytes are mostly unprintable and contain zeros.
    for (const Case& c : cases)
        EXPECT_EQ(c.error, Read(c.bytes)) << testing::PrintToString(c.bytes);

    // A sixth key byte without bit 7 stands for the largest key.
    ASSERT_EQ("", Read(HEADER + Bytes({1, 0, 3, 1, 0xff, 0xff, 0xff, 0xff, 0x8f, 0x00, 1})));
    // The five bytes before the closing 0x00 already fill all 32 bits; in the failing case above
    // the sixth byte has bit 7 set, which asks for yet another.
    EXPECT_EQ("true", Result("return read_result[4294967295]"));
    // Any non-zero byte is true.
    ASSERT_EQ("", Read(HEADER + Bytes({1, 0, 3, 1, 1, 0x7f})));
    EXPECT_EQ("true", Result("return read_result[1]"));
}

// Every cut short form of a real buffer is refused without a read past it
// (the copy is exactly as long as the bytes given).
TEST_F(ScriptTableTest, EveryTruncationIsRefused)
{
    // Holds a double, strings, a boolean, a hash, nested tables and a two-byte key, so the cuts
    // land inside each of these.
    std::string full = Serialized("{1.5, 'text', true, nested = {x = {hash('id'), [300] = 'deep'}}, tail = 2}");
    // Shows that the whole buffer reads, so a refusal below is due to the cut alone.
    ASSERT_EQ("", Read(full));
    // Runs from the empty string to a buffer that lacks just its last byte.
    for (size_t n = 0; n < full.size(); ++n)
        EXPECT_NE("", Read(full.substr(0, n))) << n;
}

TEST_F(ScriptTableTest, ReaderDepthIsBounded)
{
    // Each level is a table whose one entry (key 1) is the next table.
    auto nested = [](int levels) {
        std::string bytes = HEADER;
        // Starts at 1 because the empty table added after the loop is the last level: nested(3) is
        // two opening entries of five bytes, then a count of zero.
        for (int i = 1; i < levels; ++i)
            bytes += Bytes({1, 0, 3, 5, 1});
        bytes += Bytes({0, 0});
        return bytes;
    };
    EXPECT_EQ("", Read(nested(wyScript::MAX_TABLE_DEPTH)));
    // One level more than the reader accepts; the writer stops at the same 256, so what can be
    // written can also be read.
    EXPECT_EQ("Serialized table data nested too deeply, 256 levels is max", Read(nested(wyScript::MAX_TABLE_DEPTH + 1)));
    // About what a hostile 512 KiB save file could nest.
    EXPECT_EQ("Serialized table data nested too deeply, 256 levels is max", Read(nested(100000)));
}
