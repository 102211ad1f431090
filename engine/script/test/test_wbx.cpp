// Lua tables to WBX message blocks and back: every field type, the block
// read natively through the generated structures, defaults, size limits,
// the error texts and the custom decoders.
#include <stddef.h>
#include <string.h>
#include <string>
#include <vector>

#include <script_test/wbx.wbx.h>
#include <wbx/wbx.h>
#include <wylib/hash.h>
#include <wytest_script/script_harness.h>

using wytest::ScriptTest;

// The x86_64 layout the conversion writes: pointer-sized slots, repeated
// members as {m_Data, m_ArrayCount}.
static_assert(sizeof(wyWBX::RepeatedField<float>) == 16, "RepeatedField is a pointer and a count");
// Only the count's place is pinned here; the data slot in front of it holds an offset in a
// converted block and an address in a native structure.
static_assert(offsetof(wyWBX::RepeatedField<float>, m_ArrayCount) == 8, "count after the pointer");
// 8 bytes of name slot, 4 of count, 4 of padding and the 16-byte repeated field make 32. The byte
// limits used in the tests below (34, 33, 128 and the structure size less one) are worked out from
// this size.
static_assert(sizeof(wyScriptTest::Item) == 32, "name slot, count, tags");
static_assert(offsetof(wyScriptTest::Item, m_Tags) == 16, "tags after name and count");

namespace
{
    // Block buffer of the convert function, 16-byte aligned as a payload is.
    alignas(16) char g_Block[4096];
    // Set when a conversion succeeds. A conversion that raises leaves the value of the one before,
    // so read it only after a convert that went through.
    uint32 g_BlockUsed = 0;

    // convert(descriptor, table[, buffer_size]) -> table pushed back from the
    // block (offsets), and the bytes used.
    int Convert(lua_State* L)
    {
        // SetDescriptor stores descriptors as light userdata, so the pointer comes back unchanged.
        // There is no type check: the first argument has to be one of those globals.
        const wyWBX::Descriptor* descriptor = (const wyWBX::Descriptor*)lua_touserdata(L, 1);
        // The limit is passed on unclamped, so a test may give less than the 4096 bytes of g_Block
        // but must not give more.
        uint32 size = (uint32)luaL_optinteger(L, 3, sizeof(g_Block));
        // A non-zero fill makes bytes the conversion doesn't write stand out: a field expected to
        // be 0 or null passes only if the zero was really written.
        memset(g_Block, 0xAB, sizeof(g_Block));
        // Raises a Lua error on bad input, in which case neither the assignment nor the push below
        // happens.
        g_BlockUsed = wyScript::CheckWBX(L, descriptor, g_Block, size, 2);
        // The last argument tells the push that text and array slots are offsets from the start of
        // g_Block, not addresses.
        wyScript::PushWBX(L, descriptor, g_Block, true);
        lua_pushinteger(L, g_BlockUsed);
        return 2;
    }

    // The text or element array an offset slot of the block names.
    template <typename T>
    const T* At(const void* slot)
    {
        // The slot has a pointer type but holds a number, so its bytes are copied into an integer
        // and added to the block's start. Offsets in nested items count from the block too, not
        // from the item. The bound is strict: an offset equal to the bytes used fails.
        uintptr offset = 0;
        memcpy(&offset, slot, sizeof(offset));
        EXPECT_LT(offset, (uintptr)g_BlockUsed);
        return (const T*)(g_Block + offset);
    }

    const char* Text(const char* const& slot) { return At<char>(&slot); }

    // Call it for non-empty fields only: the offset must lie below the bytes used, which an empty
    // array doesn't promise. The tests check m_ArrayCount before reading, or just the count when
    // it is 0.
    template <typename T>
    const T* Elements(const wyWBX::RepeatedField<T>& field)
    {
        uintptr offset = (uintptr)field.m_Data;
        EXPECT_EQ(0u, offset % 16) << "element arrays are 16-byte aligned";
        return At<T>(&field.m_Data);
    }

    // A decoder leaves one value on the stack in place of the table and returns RESULT_OK.
    wyScript::Result DecodeAsText(lua_State* L, const wyWBX::Descriptor*, const char* data)
    {
        lua_pushfstring(L, "decoded %d", ((const wyScriptTest::Decoded*)data)->m_Value);
        return wyScript::RESULT_OK;
    }

    // Pushes nothing; the -5 is expected to turn up in the text of the raised error.
    wyScript::Result DecodeFails(lua_State*, const wyWBX::Descriptor*, const char*)
    {
        return (wyScript::Result)-5;
    }
}

class ScriptWBXTest : public ScriptTest
{
protected:
    // The base fixture goes first because everything after it uses L(). The global table
    // "everything" is built anew for each test, so a test may change it.
    void SetUp() override
    {
        ScriptTest::SetUp();
        lua_register(L(), "convert", Convert);
        SetDescriptor("Everything", wyScriptTest::Everything::m_WBXDescriptor);
        SetDescriptor("Item", wyScriptTest::Item::m_WBXDescriptor);
        SetDescriptor("Defaults", wyScriptTest::Defaults::m_WBXDescriptor);
        SetDescriptor("Tree", wyScriptTest::Tree::m_WBXDescriptor);
        SetDescriptor("Nothing", wyScriptTest::Nothing::m_WBXDescriptor);
        SetDescriptor("WithDouble", wyScriptTest::WithDouble::m_WBXDescriptor);
        SetDescriptor("WithInt64", wyScriptTest::WithInt64::m_WBXDescriptor);
        SetDescriptor("WithBytes", wyScriptTest::WithBytes::m_WBXDescriptor);
        SetDescriptor("WithBytesDefault", wyScriptTest::WithBytesDefault::m_WBXDescriptor);
        SetDescriptor("Decoded", wyScriptTest::Decoded::m_WBXDescriptor);
        ASSERT_EQ(0, Run(EVERYTHING));
    }

    // The cast drops const only because Lua takes a plain void pointer; Convert and PushBounded
    // cast it back to const.
    void SetDescriptor(const char* name, const wyWBX::Descriptor* descriptor)
    {
        lua_pushlightuserdata(L(), (void*)descriptor);
        lua_setglobal(L(), name);
    }

    // A table with every field of Everything.
    static const char* const EVERYTHING;
};

// Some values are chosen to be converted: 0 and "yes" for booleans, 42 for a text, 4294967295 for
// the largest uint32. r_item and the first p_item leave out count to get its default of 3, and
// p_quat is empty. In the matrix m03 and m10 differ, so a transposed copy would show.
const char* const ScriptWBXTest::EVERYTHING = R"(
    local m = vmath.matrix4()
    m.m03 = 5 m.m10 = 6
    everything = {
        r_float = 1.5, r_hash = hash("h"), r_int32 = -7, r_uint32 = 4294967295, r_enum = -2,
        r_bool = 0, r_string = "text",
        r_item = {name = "item", tags = {"a", "bc"}},
        r_vector3 = vmath.vector3(1, 2, 3), r_point3 = vmath.vector3(4, 5, 6),
        r_vector4 = vmath.vector4(1, 2, 3, 4), r_quat = vmath.quat(0.5, 0, 0, 0.5), r_matrix4 = m,
        p_float = {1, 2.5}, p_hash = {hash("a"), hash("b")}, p_int32 = {-1, 5}, p_uint32 = {0, 4294967295},
        p_enum = {1, -2}, p_bool = {true, false, "yes"}, p_string = {"x", "", 42},
        p_item = {{name = "i1", tags = {}}, {name = "i2", count = 9, tags = {"t"}}},
        p_vector3 = {vmath.vector3(7, 8, 9)}, p_quat = {},
    }
)";

TEST_F(ScriptWBXTest, EveryTypeIsReadNativelyThroughTheGeneratedStructure)
{
    ASSERT_EQ(0, Run("back, used = convert(Everything, everything)"));
    const wyScriptTest::Everything* e = (const wyScriptTest::Everything*)g_Block;

    EXPECT_EQ(1.5f, e->m_RFloat);
    EXPECT_EQ(wyHashString64("h"), e->m_RHash);
    EXPECT_EQ(-7, e->m_RInt32);
    EXPECT_EQ(4294967295u, e->m_RUint32);
    EXPECT_EQ(wyScriptTest::COLOUR_DARK, e->m_REnum);
    EXPECT_TRUE(e->m_RBool);  // 0 is true in Lua
    EXPECT_STREQ("text", Text(e->m_RString));
    EXPECT_STREQ("item", Text(e->m_RItem.m_Name));
    // The script gave no count for r_item, so this is the field's default.
    EXPECT_EQ(3u, e->m_RItem.m_Count);
    ASSERT_EQ(2u, e->m_RItem.m_Tags.m_ArrayCount);
    EXPECT_STREQ("a", Text(Elements(e->m_RItem.m_Tags)[0]));
    EXPECT_STREQ("bc", Text(Elements(e->m_RItem.m_Tags)[1]));

    EXPECT_EQ(3.0f, e->m_RVector3.m_Z);
    // The script vector has three components; the fourth float of the slot must be written as 0,
    // not left with the fill.
    EXPECT_EQ(0.0f, e->m_RVector3.m_D);
    EXPECT_EQ(4.0f, e->m_RPoint3.m_X);
    EXPECT_EQ(4.0f, e->m_RVector4.m_W);
    EXPECT_EQ(0.5f, e->m_RQuat.m_X);
    EXPECT_EQ(0.5f, e->m_RQuat.m_W);
    // Column by column: the script's m03 (row 0, column 3) is float 12.
    const float* matrix = &e->m_RMatrix4.m_M00;
    EXPECT_EQ(5.0f, matrix[12]);
    // m10 is row 1, column 0, hence float 0 * 4 + 1 = 1. Row-by-row storage would put it at 4.
    EXPECT_EQ(6.0f, matrix[1]);
    // Last diagonal element, 3 * 4 + 3 = 15, untouched by the script and still 1 from the identity
    // matrix.
    EXPECT_EQ(1.0f, matrix[15]);

    ASSERT_EQ(2u, e->m_PFloat.m_ArrayCount);
    EXPECT_EQ(2.5f, Elements(e->m_PFloat)[1]);
    ASSERT_EQ(2u, e->m_PHash.m_ArrayCount);
    EXPECT_EQ(wyHashString64("b"), Elements(e->m_PHash)[1]);
    EXPECT_EQ(-1, Elements(e->m_PInt32)[0]);
    EXPECT_EQ(4294967295u, Elements(e->m_PUint32)[1]);
    EXPECT_EQ(wyScriptTest::COLOUR_DARK, Elements(e->m_PEnum)[1]);
    ASSERT_EQ(3u, e->m_PBool.m_ArrayCount);
    const bool* bools = Elements(e->m_PBool);
    EXPECT_TRUE(bools[0]);
    EXPECT_FALSE(bools[1]);
    EXPECT_TRUE(bools[2]);
    ASSERT_EQ(3u, e->m_PString.m_ArrayCount);
    // Two steps of offsets: the field's slot leads to an array of slots, and each of those leads
    // to a text.
    const char* const* strings = Elements(e->m_PString);
    EXPECT_STREQ("x", Text(strings[0]));
    EXPECT_STREQ("", Text(strings[1]));
    EXPECT_STREQ("42", Text(strings[2]));
    ASSERT_EQ(2u, e->m_PItem.m_ArrayCount);
    // Items lie in the array as whole 32-byte structures, each with its own name and tags slots to
    // follow.
    const wyScriptTest::Item* items = Elements(e->m_PItem);
    EXPECT_STREQ("i2", Text(items[1].m_Name));
    EXPECT_EQ(9u, items[1].m_Count);
    EXPECT_EQ(0u, items[0].m_Tags.m_ArrayCount);
    ASSERT_EQ(1u, items[1].m_Tags.m_ArrayCount);
    EXPECT_STREQ("t", Text(Elements(items[1].m_Tags)[0]));
    ASSERT_EQ(1u, e->m_PVector3.m_ArrayCount);
    EXPECT_EQ(8.0f, Elements(e->m_PVector3)[0].m_Y);
    EXPECT_EQ(0u, e->m_PQuat.m_ArrayCount);

    // The block holds exactly the structure and its data; the bytes used
    // end the data area.
    EXPECT_EQ(std::to_string(g_BlockUsed), Result("return used"));
    EXPECT_GT(g_BlockUsed, (uint32)sizeof(wyScriptTest::Everything));
}

TEST_F(ScriptWBXTest, PushedBackTheTableEqualsTheFirst)
{
    // The conversion runs before the script below edits "everything", which "expected" merely
    // aliases. Those edits write down what a round trip changes: 4294967295 returns as -1, truthy
    // values as true, 42 as "42", and a missing count as 3. The walk goes both ways, so missing
    // and extra keys are both reported with their path. The matrix is checked by three elements
    // and then removed from both tables.
    ASSERT_EQ(0, Run("back = convert(Everything, everything)"));
    // Equal field for field, apart from the documented conversions.
    EXPECT_EQ("ok", Result(R"(
        local function same(a, b, path)
            if type(a) == "table" then
                for k, v in pairs(a) do
                    local r = same(v, b[k], path .. "." .. k)
                    if r ~= "ok" then return r end
                end
                for k in pairs(b) do
                    if a[k] == nil then return path .. "." .. k .. " is extra" end
                end
                return "ok"
            end
            if type(a) ~= type(b) or a ~= b then
                return path .. ": " .. tostring(a) .. " vs " .. tostring(b)
            end
            return "ok"
        end
        local expected = everything
        expected.r_uint32 = -1
        expected.p_uint32 = {0, -1}
        expected.r_bool = true
        expected.p_bool = {true, false, true}
        expected.p_string = {"x", "", "42"}
        expected.r_item.count = 3
        expected.p_item[1].count = 3
        local m = back.r_matrix4
        if m.m03 ~= 5 or m.m10 ~= 6 or m.m33 ~= 1 then return "matrix4" end
        back.r_matrix4 = nil expected.r_matrix4 = nil
        return same(expected, back, "")
    )"));
    // A point3 member comes back as a vector3.
    EXPECT_EQ("vmath.vector3(4, 5, 6)", Result("return tostring(back.r_point3)"));
}

TEST_F(ScriptWBXTest, AbsentOptionalFieldsTakeTheirDefaultsOrZero)
{
    ASSERT_EQ(0, Run("back = convert(Defaults, {})"));
    const wyScriptTest::Defaults* d = (const wyScriptTest::Defaults*)g_Block;
    EXPECT_EQ(1.5f, d->m_DFloat);
    EXPECT_EQ(77u, d->m_DHash);
    EXPECT_EQ(-4, d->m_DInt32);
    EXPECT_EQ(4294967295u, d->m_DUint32);
    EXPECT_EQ(wyScriptTest::COLOUR_DARK, d->m_DEnum);
    EXPECT_TRUE(d->m_DBool);
    EXPECT_STREQ("seven", Text(d->m_DString));
    EXPECT_EQ(0.0f, d->m_ZFloat);
    EXPECT_EQ(0u, d->m_ZHash);
    EXPECT_FALSE(d->m_ZBool);
    EXPECT_STREQ("", Text(d->m_ZString));
    // An absent sub-message holds its fields' defaults, zero elsewhere.
    EXPECT_EQ(3u, d->m_ZItem.m_Count);
    // Item insists on name and tags when a table is given, but with z_item absent as a whole
    // neither is asked for. The null name is pushed back as an empty text, as the list below
    // expects.
    EXPECT_EQ(nullptr, d->m_ZItem.m_Name);
    EXPECT_EQ(0u, d->m_ZItem.m_Tags.m_ArrayCount);
    // Absent quaternions and matrices become the identity, not all zeros: w and the diagonal are
    // 1.
    EXPECT_EQ(1.0f, d->m_ZQuat.m_W);
    EXPECT_EQ(1.0f, d->m_ZMatrix4.m_M22);
    EXPECT_EQ(0.0f, d->m_ZMatrix4.m_M21);

    // In the order of the returned values. The third is d_uint32, 4294967295 natively and -1 in
    // Lua.
    std::vector<std::string> expected = {"1.5", "-4", "-1", "-2", "true", "seven", "0", "false", "", "3", "", "0", "1"};
    EXPECT_EQ(expected, Results("return back.d_float, back.d_int32, back.d_uint32, back.d_enum, back.d_bool, "
                                "back.d_string, back.z_int32, back.z_bool, back.z_string, back.z_item.count, "
                                "back.z_item.name, #back.z_item.tags, back.z_quat.w"));
    // 77 is 4 * 16 + 13, hence 4d.
    EXPECT_EQ("000000000000004d 0000000000000000", Result("return hash_to_hex(back.d_hash) .. ' ' .. hash_to_hex(back.z_hash)"));
}

TEST_F(ScriptWBXTest, EmptyTypesAndEmptyRepeatedFields)
{
    // An empty structure still has size 1 in C++, so one byte is used. The unknown key a is
    // ignored without an error.
    EXPECT_EQ("true 1", Result("local t, used = convert(Nothing, {a = 1}) return tostring(next(t) == nil) .. ' ' .. used"));
    EXPECT_EQ("1", Result("local t, used = convert(Nothing, {}, 1) return used"));
    // An empty repeated field comes back as an empty table; with nil the length operator would
    // raise.
    EXPECT_EQ("0", Result("local t = convert(Item, {name = 'n', tags = {}}) return #t.tags"));
}

TEST_F(ScriptWBXTest, ErrorsNameTheFieldOrTheLimit)
{
    std::string long_text(200, 'x');
    struct Case
    {
        // A std::string, since one chunk is put together at run time from long_text.
        std::string m_Chunk;
        std::string m_Error;
    };
    // With a limit of 128, the long name needs 32 + 201 = 233 bytes. Twelve tags need 96 bytes of
    // slots, which with the structure and "n" make 130 before any alignment. The Tree loop wraps a
    // table 40 times, past the depth limit of 32.
    const Case cases[] = {
        {"convert(Item, {tags = {}})", "Field name not specified in table"},
        {"convert(Item, {name = 'n'})", "Field tags not specified in table"},
        {"convert(Defaults, {d_hash = 'x'})", "hash expected, got string"},
        {"convert(Defaults, {d_float = 'x'})", "number expected, got string"},
        {"convert(Defaults, {d_int32 = {}})", "number expected, got table"},
        {"convert(Defaults, {z_quat = vmath.vector4()})", "quat expected, got userdata"},
        {"convert(Defaults, {z_item = 1})", "table expected, got number"},
        {"convert(Item, {name = 'n', tags = 5})", "table expected, got number"},
        {"convert(Item, {name = 'n', tags = {{}}})", "string expected, got table"},
        {"convert(Item, 5)", "table expected, got number"},
        {"convert(Item, {name = 'n', tags = {}}, 8)", "sizeof(item) > 8"},
        {"convert(Item, {name = '" + long_text + "', tags = {}}, 128)", "Message data doesn't fit"},
        {"convert(Item, {name = 'n', tags = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l'}}, 128)",
         "Message too large."},
        {"convert(WithDouble, {value = 1})", "Unsupported type 1 in field value"},
        {"convert(WithDouble, {})", "Unsupported type 1 for unity value in field value"},
        {"convert(WithInt64, {value = 1})", "Unsupported type 3 in field value"},
        {"convert(WithBytes, {value = 'x'})", "Unsupported type 12 in field value"},
        {"convert(WithBytesDefault, {})", "Unsupported type 12 for default value in field value"},
        {"local t = {} for i = 1, 40 do t = {value = i, children = {t}} end convert(Tree, t)",
         "Message nesting deeper than 32 in tree"},
    };
    for (const Case& c : cases)
    {
        // Error gives the message of a failing chunk and an empty text if it ran through, so a
        // chunk that wrongly succeeds fails the search as well.
        std::string error = Error(c.m_Chunk.c_str());
        EXPECT_NE(std::string::npos, error.find(c.m_Error)) << c.m_Chunk << "\n  gave: " << error;
    }
    // Exactly at the limit the block fits: structure, then "n" and its zero.
    EXPECT_EQ("34", Result("local t, used = convert(Item, {name = 'n', tags = {}}, 34) return used"));
    EXPECT_NE("", Error("convert(Item, {name = 'n', tags = {}}, 33)"));
}

TEST_F(ScriptWBXTest, StructuresWithAddressesArePushedToo)
{
    const char* tags[] = {"first", "second"};
    wyScriptTest::Item item;
    item.m_Name = "native";
    item.m_Count = 4294967295u;
    item.m_Tags.m_Data = tags;
    item.m_Tags.m_ArrayCount = 2;
    // Without the offset argument the slots are taken as real addresses, so the tags array has to
    // be alive during the call.
    wyScript::PushWBX(L(), wyScriptTest::Item::m_WBXDescriptor, (const char*)&item);
    lua_setglobal(L(), "item");
    EXPECT_EQ("native -1 first second", Result("return item.name .. ' ' .. item.count .. ' ' .. "
                                              "item.tags[1] .. ' ' .. item.tags[2]"));
    item.m_Name = 0;  // a null text reads as the empty text
    // m_Data still points at the two tags; the count alone decides that none are read.
    item.m_Tags.m_ArrayCount = 0;
    wyScript::PushWBX(L(), wyScriptTest::Item::m_WBXDescriptor, (const char*)&item);
    lua_setglobal(L(), "item");
    EXPECT_EQ("'' 0", Result("return \"'\" .. item.name .. \"' \" .. #item.tags"));
}

namespace
{
    // push_bounded(descriptor, size): g_Block pushed as a posted payload of size bytes.
    int PushBounded(lua_State* L)
    {
        const wyWBX::Descriptor* descriptor = (const wyWBX::Descriptor*)lua_touserdata(L, 1);
        // Pushes whatever the last convert left in g_Block, with the test's changes; the size may
        // be smaller than the bytes really used.
        wyScript::PushWBX(L, descriptor, g_Block, (uint32)luaL_checkinteger(L, 2), true);
        return 1;
    }
}

// A payload from another process is read only within its size: offsets,
// string ends and element arrays outside it are refused.
TEST_F(ScriptWBXTest, ABoundedPushRefusesOffsetsOutsideThePayload)
{
    lua_register(L(), "push_bounded", PushBounded);
    // Run for its effect on g_Block: every case below starts from this block.
    ASSERT_EQ("", Error("convert(Item, {name = 'abc', tags = {'x', 'yz'}})"));
    const uint32 used = g_BlockUsed;
    wyScriptTest::Item* item = (wyScriptTest::Item*)g_Block;
    // The cases change fields of the structure only, never the texts or the array behind it, so
    // copying these 32 bytes back restores the block.
    const wyScriptTest::Item saved = *item;
    struct Case
    {
        const char* m_Name;
        uint32 m_Size;
        // A plain function pointer, which lambdas without captures convert to; null leaves the
        // block as it is.
        void (*m_Corrupt)(wyScriptTest::Item*);
        const char* m_Error; // null: pushed
    };
    // The numbers aim at the arithmetic. Adding to the all-ones offset wraps round to a small
    // value, and 1 << 30 tags of 8 bytes are 2^33, which is 0 in 32 bits. Offset 4088 is inside
    // g_Block but past the payload, so the size passed must decide and not the buffer. Offset zero
    // is refused for a non-empty array.
    const Case cases[] = {
        {"the whole block", used, 0, 0},
        {"the last text's zero cut off", used - 1, 0, "is not terminated inside the message payload"},
        {"shorter than the structure", (uint32)sizeof(wyScriptTest::Item) - 1, 0, "is shorter than its"},
        {"a name offset past the end", used, [](wyScriptTest::Item* i) { i->m_Name = (const char*)(uintptr)5000; }, "lies outside the message payload"},
        {"an offset near the top of the address range", used, [](wyScriptTest::Item* i) { i->m_Name = (const char*)~(uintptr)0; },
         "lies outside the message payload"},
        {"more tags than the payload holds", used, [](wyScriptTest::Item* i) { i->m_Tags.m_ArrayCount = 1u << 30; }, "is larger than the message payload"},
        {"tags at offset zero", used, [](wyScriptTest::Item* i) { i->m_Tags.m_Data = 0; }, "is larger than the message payload"},
        {"tags starting past the end", used, [](wyScriptTest::Item* i) { i->m_Tags.m_Data = (const char**)(uintptr)(4096 - 8); },
         "lies outside the message payload"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        *item = saved;
        if (c.m_Corrupt)
            c.m_Corrupt(item);
        // Name and tag count joined, so the intact block gives "abc2".
        std::string call = "local t = push_bounded(Item, " + std::to_string(c.m_Size) + ") return t.name .. #t.tags";
        if (c.m_Error)
            EXPECT_NE(std::string::npos, Error(call.c_str()).find(c.m_Error)) << Error(call.c_str());
        else
            EXPECT_EQ("abc2", Result(call.c_str()));
    }
}

TEST_F(ScriptWBXTest, RegisteredDecodersReplaceTheGenericConversion)
{
    const wyWBX::Descriptor* decoded = wyScriptTest::Decoded::m_WBXDescriptor;
    // Only the way back changes: convert still writes the block from the table, and the push then
    // calls the decoder. The extra parentheses in the script keep the first result and drop the
    // byte count.
    wyScript::RegisterWBXDecoder(decoded, DecodeAsText);
    EXPECT_EQ("decoded 12", Result("return (convert(Decoded, {value = 12}))"));

    // Replacing it with a failing decoder raises the failure.
    wyScript::RegisterWBXDecoder(decoded, DecodeFails);
    EXPECT_NE(std::string::npos, Error("convert(Decoded, {value = 1})").find("Failed to decode decoded message (-5)"));

    // The registry grows past its first 128 entries.
    static wyWBX::Descriptor fakes[300];
    for (wyWBX::Descriptor& fake : fakes)
    {
        fake = *decoded;
        wyScript::RegisterWBXDecoder(&fake, DecodeAsText);
    }
    wyScriptTest::Decoded value = {7};
    // The first entry, one beyond 128 and the last: growth must keep the old entries and find the
    // new ones.
    for (const wyWBX::Descriptor* d : {&fakes[0], &fakes[150], &fakes[299]})
    {
        wyScript::PushWBX(L(), d, (const char*)&value);
        EXPECT_STREQ("decoded 7", lua_tostring(L(), -1));
        lua_pop(L(), 1);
    }
    // Takes the place of DecodeFails, so pushing Decoded works again, though as text and not
    // through the generic conversion.
    wyScript::RegisterWBXDecoder(decoded, DecodeAsText);
}
