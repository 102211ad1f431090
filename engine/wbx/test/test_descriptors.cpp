/*
 * Compares the descriptor tables of the math and test schemas with expectations written out by
 * hand, and checks the byte layout of the math types at compile time. For the largest message, a
 * table of expected rows is walked in step with the descriptor's fields, and each row brings its
 * own check of the default value. Further tests cover bit-field packing, nested types, and the two
 * kinds of hash. The last test compares two encoded files byte for byte with known encodings. The
 * tests only read shared constant data, so they can run in any order.
 */
#include <gtest/gtest.h>
#include <math.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>

#include "wbx/wbx.h"
#include <wylib/hash.h>

#include "wbx/math.wbx.h"
#include "wbx_test/types.wbx.h"

// Layouts other code relies on: the math types match the math library's
// 16-byte vectors and 64-byte matrix.
static_assert(sizeof(wyMath::Point3) == 16, "point3 is 16 bytes");
static_assert(sizeof(wyMath::Vector3) == 16, "vector3 is 16 bytes");
static_assert(sizeof(wyMath::Vector4) == 16, "vector4 is 16 bytes");
static_assert(sizeof(wyMath::Quat) == 16, "quat is 16 bytes");
static_assert(sizeof(wyMath::Matrix4) == 64, "matrix4 is 64 bytes");
static_assert(offsetof(wyMath::Quat, m_W) == 12, "quat w last");
// The matrix holds sixteen 4-byte floats, so the last one starts at 15 * 4 = 60.
static_assert(offsetof(wyMath::Matrix4, m_M33) == 60, "matrix4 m33 last");
static_assert(sizeof(wyWBX::RepeatedField<uint8>) == 16, "pointer and count");
// The data pointer fills the first 8 bytes, so this layout holds only where pointers are 64 bits
// wide.
static_assert(offsetof(wyWBX::RepeatedField<uint8>, m_ArrayCount) == 8, "pointer and count");

namespace
{
    using wyWBXTest::AllTypes;

    // Compares the stored default with the expected value bit by bit. T sets how many bytes are
    // read, so it must match the field's storage type: a plain 64 would compare 4 bytes of a
    // 64-bit default, hence the casts in the table below.
    template <typename T>
    bool DefaultIs(const wyWBX::FieldDescriptor& f, T expected)
    {
        // A missing default never matches, not even an expected zero; NoDefault is the check for
        // fields without one.
        if (!f.m_DefaultValue)
            return false;
        T value;
        // The default is reached through an untyped pointer, and copying it out avoids any
        // assumption about its alignment.
        memcpy(&value, f.m_DefaultValue, sizeof(T));
        return memcmp(&value, &expected, sizeof(T)) == 0;
    }

    // Serves string and bytes defaults alike. strcmp needs a terminating zero and stops at the
    // first one, so it suits only values with no zero byte inside.
    bool DefaultText(const wyWBX::FieldDescriptor& f, const char* expected)
    {
        return f.m_DefaultValue && strcmp((const char*)f.m_DefaultValue, expected) == 0;
    }

    bool NoDefault(const wyWBX::FieldDescriptor& f) { return f.m_DefaultValue == nullptr; }

    // One expected field. m_Message stays null unless the field's type is a message.
    struct FieldCase
    {
        const char* m_Name;
        uint32 m_Number;
        uint32 m_Type;
        uint32 m_Label;
        size_t m_Offset;
        const wyWBX::Descriptor* m_Message;
        // A plain function pointer is enough because the lambdas in the table capture nothing;
        // NoDefault has the same signature and fits as well.
        bool (*m_CheckDefault)(const wyWBX::FieldDescriptor&);
    };

#define WBX_OPT wyWBX::LABEL_OPTIONAL
#define WBX_REQ wyWBX::LABEL_REQUIRED
#define WBX_REP wyWBX::LABEL_REPEATED
// The compiler works out the offset from the real struct, so the table tests the descriptor
// against the actual layout and not against a copied number.
#define WBX_AT(member) offsetof(AllTypes, member)

    // Row i is compared with field i of the descriptor, so rows must keep the order of the
    // descriptor's fields, and a new field needs a row at the same position. The position is not
    // the field number: 11 is absent, and the last row jumps to 4194303.
    const FieldCase ALL_TYPES_FIELDS[] = {
        {"f_double", 1, wyWBX::TYPE_DOUBLE, WBX_OPT, WBX_AT(m_FDouble), nullptr, [](const wyWBX::FieldDescriptor& f) { return DefaultIs(f, 1.5); }},
        {"f_float", 2, wyWBX::TYPE_FLOAT, WBX_OPT, WBX_AT(m_FFloat), nullptr, [](const wyWBX::FieldDescriptor& f) { return DefaultIs(f, -2.25f); }},
        {"f_int64", 3, wyWBX::TYPE_INT64, WBX_OPT, WBX_AT(m_FInt64), nullptr, [](const wyWBX::FieldDescriptor& f) { return DefaultIs(f, INT64_MIN); }},
        {"f_uint64", 4, wyWBX::TYPE_UINT64, WBX_OPT, WBX_AT(m_FUint64), nullptr, [](const wyWBX::FieldDescriptor& f) { return DefaultIs(f, UINT64_MAX); }},
        {"f_int32", 5, wyWBX::TYPE_INT32, WBX_OPT, WBX_AT(m_FInt32), nullptr, [](const wyWBX::FieldDescriptor& f) { return DefaultIs(f, (int32)-7); }},
        {"f_fixed64", 6, wyWBX::TYPE_FIXED64, WBX_OPT, WBX_AT(m_FFixed64), nullptr, [](const wyWBX::FieldDescriptor& f) { return DefaultIs(f, (uint64)64); }},
        {"f_fixed32", 7, wyWBX::TYPE_FIXED32, WBX_OPT, WBX_AT(m_FFixed32), nullptr, [](const wyWBX::FieldDescriptor& f) { return DefaultIs(f, (uint32)32); }},
        {"f_bool", 8, wyWBX::TYPE_BOOL, WBX_OPT, WBX_AT(m_FBool), nullptr, [](const wyWBX::FieldDescriptor& f) { return DefaultIs(f, true); }},
        {"f_string", 9, wyWBX::TYPE_STRING, WBX_OPT, WBX_AT(m_FString), nullptr, [](const wyWBX::FieldDescriptor& f) { return DefaultText(f, "say \"hi\"\n\\1"); }},
        {"f_message", 10, wyWBX::TYPE_MESSAGE, WBX_OPT, WBX_AT(m_FMessage), wyMath::Quat::m_WBXDescriptor, NoDefault},
        {"f_bytes", 12, wyWBX::TYPE_BYTES, WBX_OPT, WBX_AT(m_FBytes), nullptr, [](const wyWBX::FieldDescriptor& f) { return DefaultText(f, "ab"); }},
        {"f_uint32", 13, wyWBX::TYPE_UINT32, WBX_OPT, WBX_AT(m_FUint32), nullptr, [](const wyWBX::FieldDescriptor& f) { return DefaultIs(f, (uint32)4000000000u); }},
        {"f_enum", 14, wyWBX::TYPE_ENUM, WBX_OPT, WBX_AT(m_FEnum), nullptr, [](const wyWBX::FieldDescriptor& f) { return DefaultIs(f, (int32)wyWBXTest::COLOUR_BLUE); }},
        {"f_sfixed32", 15, wyWBX::TYPE_SFIXED32, WBX_OPT, WBX_AT(m_FSfixed32), nullptr, [](const wyWBX::FieldDescriptor& f) { return DefaultIs(f, (int32)-15); }},
        {"f_sfixed64", 16, wyWBX::TYPE_SFIXED64, WBX_OPT, WBX_AT(m_FSfixed64), nullptr, [](const wyWBX::FieldDescriptor& f) { return DefaultIs(f, (int64)-16); }},
        {"f_sint32", 17, wyWBX::TYPE_SINT32, WBX_OPT, WBX_AT(m_FSint32), nullptr, [](const wyWBX::FieldDescriptor& f) { return DefaultIs(f, (int32)-17); }},
        {"f_sint64", 18, wyWBX::TYPE_SINT64, WBX_OPT, WBX_AT(m_FSint64), nullptr, [](const wyWBX::FieldDescriptor& f) { return DefaultIs(f, (int64)-18); }},
        {"r_int32", 19, wyWBX::TYPE_INT32, WBX_REQ, WBX_AT(m_RInt32), nullptr, NoDefault},
        {"r_string", 20, wyWBX::TYPE_STRING, WBX_REQ, WBX_AT(m_RString), nullptr, [](const wyWBX::FieldDescriptor& f) { return DefaultText(f, "required"); }},
        {"rep_float", 21, wyWBX::TYPE_FLOAT, WBX_REP, WBX_AT(m_RepFloat), nullptr, NoDefault},
        {"rep_string", 22, wyWBX::TYPE_STRING, WBX_REP, WBX_AT(m_RepString), nullptr, NoDefault},
        {"rep_message", 23, wyWBX::TYPE_MESSAGE, WBX_REP, WBX_AT(m_RepMessage), wyMath::Vector3::m_WBXDescriptor, NoDefault},
        {"rep_bool", 24, wyWBX::TYPE_BOOL, WBX_REP, WBX_AT(m_RepBool), nullptr, NoDefault},
        {"rep_enum", 25, wyWBX::TYPE_ENUM, WBX_REP, WBX_AT(m_RepEnum), nullptr, NoDefault},
        // An optional string without a default reads as empty text; other
        // types without one keep the decoder's zero.
        {"o_string", 26, wyWBX::TYPE_STRING, WBX_OPT, WBX_AT(m_OString), nullptr, [](const wyWBX::FieldDescriptor& f) { return DefaultText(f, ""); }},
        {"o_float", 27, wyWBX::TYPE_FLOAT, WBX_OPT, WBX_AT(m_OFloat), nullptr, NoDefault},
        {"o_enum", 28, wyWBX::TYPE_ENUM, WBX_OPT, WBX_AT(m_OEnum), nullptr, NoDefault},
        {"f_inf", 29, wyWBX::TYPE_FLOAT, WBX_OPT, WBX_AT(m_FInf), nullptr, [](const wyWBX::FieldDescriptor& f) { return DefaultIs(f, INFINITY); }},
        {"f_tiny", 30, wyWBX::TYPE_DOUBLE, WBX_OPT, WBX_AT(m_FTiny), nullptr, [](const wyWBX::FieldDescriptor& f) { return DefaultIs(f, 1e-300); }},
        {"someCamelCase", 31, wyWBX::TYPE_STRING, WBX_OPT, WBX_AT(m_SomeCamelCase), nullptr, [](const wyWBX::FieldDescriptor& f) { return DefaultText(f, ""); }},
        {"r_matrix", 4194303, wyWBX::TYPE_MESSAGE, WBX_REQ, WBX_AT(m_RMatrix), wyMath::Matrix4::m_WBXDescriptor, NoDefault},
    };
}

TEST(Descriptors, FieldTableOfEveryTypeAndLabel)
{
    const wyWBX::Descriptor* d = AllTypes::m_WBXDescriptor;
    EXPECT_STREQ("all_types", d->m_Name);
    EXPECT_EQ(sizeof(AllTypes), d->m_Size);
    // The loop uses one index for both tables, so a difference in length has to stop the test
    // before either is read past its end.
    ASSERT_EQ(WY_ARRAY_SIZE(ALL_TYPES_FIELDS), d->m_FieldCount);
    for (uint32 i = 0; i < d->m_FieldCount; ++i)
    {
        const FieldCase& c = ALL_TYPES_FIELDS[i];
        const wyWBX::FieldDescriptor& f = d->m_Fields[i];
        // Adds the field's name to any failure inside this pass; without it the message would not
        // tell which row was wrong.
        SCOPED_TRACE(c.m_Name);
        EXPECT_STREQ(c.m_Name, f.m_Name);
        EXPECT_EQ(c.m_Number, f.m_Number);
        EXPECT_EQ(c.m_Type, f.m_Type);
        EXPECT_EQ(c.m_Label, f.m_Label);
        EXPECT_EQ(c.m_Offset, f.m_Offset);
        // Compares addresses, not contents: a message field must point to the very descriptor that
        // its type exposes, and other fields must hold null.
        EXPECT_EQ(c.m_Message, f.m_MessageDescriptor);
        EXPECT_TRUE(c.m_CheckDefault(f));
    }
}

TEST(Descriptors, BitFieldsHoldTheirFullRanges)
{
    // The largest number with the largest type and label must not bleed
    // into the neighbouring bits.
    wyWBX::FieldDescriptor f = {"f", wyWBX::WBX_MAX_FIELD_NUMBER, wyWBX::TYPE_SINT64, wyWBX::LABEL_REPEATED, nullptr, 0, nullptr};
    EXPECT_EQ(wyWBX::WBX_MAX_FIELD_NUMBER, f.m_Number);
    EXPECT_EQ((uint32)wyWBX::TYPE_SINT64, f.m_Type);
    EXPECT_EQ((uint32)wyWBX::LABEL_REPEATED, f.m_Label);
    // Writes the number once more after the other members are set, so that a later store is tested
    // as well as the initialiser.
    f.m_Number = 1;
    EXPECT_EQ((uint32)wyWBX::TYPE_SINT64, f.m_Type);
}

TEST(Descriptors, MathSchemas)
{
    // m_Fields and m_Defaults run in parallel, one entry for each field in order.
    struct Case
    {
        const wyWBX::Descriptor* m_Descriptor;
        const char* m_Name;
        uint32 m_Size;
        std::vector<std::string> m_Fields;
        std::vector<float> m_Defaults;
    };
    // The zeros are real expectations, since DefaultIs rejects a field that has no stored default.
    // The quat defaults to w = 1, and the matrix has its ones at indexes 0, 5, 10 and 15, the
    // diagonal.
    const Case cases[] = {
        {wyMath::Point3::m_WBXDescriptor, "point3", 16, {"x", "y", "z", "d"}, {0, 0, 0, 0}},
        {wyMath::Vector3::m_WBXDescriptor, "vector3", 16, {"x", "y", "z", "d"}, {0, 0, 0, 0}},
        {wyMath::Vector4::m_WBXDescriptor, "vector4", 16, {"x", "y", "z", "w"}, {0, 0, 0, 0}},
        {wyMath::Quat::m_WBXDescriptor, "quat", 16, {"x", "y", "z", "w"}, {0, 0, 0, 1}},
        {wyMath::Matrix4::m_WBXDescriptor, "matrix4", 64,
         {"m00", "m01", "m02", "m03", "m10", "m11", "m12", "m13", "m20", "m21", "m22", "m23", "m30", "m31", "m32", "m33"},
         {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        const wyWBX::Descriptor* d = c.m_Descriptor;
        EXPECT_STREQ(c.m_Name, d->m_Name);
        // This hash is taken from the schema name, such as "quat". m_WBXHash, tested further down,
        // is a separate value.
        EXPECT_EQ(wyHashString64(c.m_Name), d->m_NameHash);
        EXPECT_EQ(c.m_Size, d->m_Size);
        // Guards the indexing of m_Fields and m_Defaults in the loop below.
        ASSERT_EQ(c.m_Fields.size(), d->m_FieldCount);
        for (uint32 i = 0; i < d->m_FieldCount; ++i)
        {
            const wyWBX::FieldDescriptor& f = d->m_Fields[i];
            // The left side is a std::string, so the text is compared and not the pointers.
            EXPECT_EQ(c.m_Fields[i], f.m_Name);
            // Field numbers start at 1 and the floats are packed without gaps: for i = 2, the
            // field z has number 3 and offset 8.
            EXPECT_EQ(i + 1, f.m_Number);
            EXPECT_EQ((uint32)wyWBX::TYPE_FLOAT, f.m_Type);
            EXPECT_EQ((uint32)wyWBX::LABEL_OPTIONAL, f.m_Label);
            EXPECT_EQ(i * 4, f.m_Offset);
            EXPECT_TRUE(DefaultIs(f, c.m_Defaults[i])) << f.m_Name;
        }
    }
}

TEST(Descriptors, NestingAndDeclarationOrder)
{
    // The record follows the declaration, not the field numbers.
    const wyWBX::Descriptor* outer = wyWBXTest::Outer::m_WBXDescriptor;
    ASSERT_EQ(6, outer->m_FieldCount);
    // Numbers 5 and 4 are swapped on purpose of the check: index 3 holds number 5 and index 4
    // holds number 4, so a table sorted by number would fail.
    const uint32 numbers[] = {1, 2, 3, 5, 4, 6};
    for (uint32 i = 0; i < 6; ++i)
        EXPECT_EQ(numbers[i], outer->m_Fields[i].m_Number) << i;
    EXPECT_EQ(offsetof(wyWBXTest::Outer, m_NumberFive), outer->m_Fields[3].m_Offset);
    EXPECT_EQ(offsetof(wyWBXTest::Outer, m_Flag), outer->m_Fields[4].m_Offset);
    EXPECT_EQ(wyWBXTest::Later::m_WBXDescriptor, outer->m_Fields[0].m_MessageDescriptor);
    EXPECT_EQ(wyWBXTest::Later::Deep::m_WBXDescriptor, outer->m_Fields[5].m_MessageDescriptor);

    // Nested types take their own name as lookup name; nested enumerations
    // are plain enumerations inside their message.
    const wyWBX::Descriptor* inner = wyWBXTest::Outer::Inner::m_WBXDescriptor;
    EXPECT_STREQ("inner", inner->m_Name);
    // The descriptor points back to itself, so code that follows m_MessageDescriptor through the
    // types without a stopping rule would never finish.
    EXPECT_EQ(inner, inner->m_Fields[3].m_MessageDescriptor);  // repeated self
    EXPECT_TRUE(DefaultIs(inner->m_Fields[1], (int32)wyWBXTest::Outer::Inner::MODE_B));
    // Four bytes is also the width at which DefaultIs compares enumeration defaults, through the
    // cast to int32.
    EXPECT_EQ(4u, sizeof(wyWBXTest::Outer::Inner::Mode));
    EXPECT_EQ(sizeof(wyWBXTest::Outer::Inner), inner->m_Size);
    EXPECT_EQ(sizeof(wyWBXTest::UsesNested), wyWBXTest::UsesNested::m_WBXDescriptor->m_Size);
}

TEST(Descriptors, WBXHashComesFromTheOptionOrTheCppName)
{
    // These two are compared with fixed values, while the next two are recomputed from the C++
    // name.
    EXPECT_EQ(0xf13765942af6af1dull, wyWBXTest::HttpRequestLike::m_WBXHash);
    EXPECT_EQ(0x67bfb2d58376ddceull, wyWBXTest::HttpResponseLike::m_WBXHash);
    EXPECT_EQ(wyHashString64("wyMath::Quat"), wyMath::Quat::m_WBXHash);
    // The hashed name carries the full scope, though the descriptor's own name for this type is
    // just "inner".
    EXPECT_EQ(wyHashString64("wyWBXTest::Outer::Inner"), wyWBXTest::Outer::Inner::m_WBXHash);

    const uint64 hashes[] = {wyMath::Point3::m_WBXHash, wyMath::Vector3::m_WBXHash, wyMath::Vector4::m_WBXHash,
                             wyMath::Quat::m_WBXHash, wyMath::Matrix4::m_WBXHash, wyWBXTest::Empty::m_WBXHash,
                             wyWBXTest::HttpRequestLike::m_WBXHash};
    // Entry i must describe the same type as entry i of hashes, so both lists have to be changed
    // together.
    const wyWBX::Descriptor* descriptors[] = {wyMath::Point3::m_WBXDescriptor, wyMath::Vector3::m_WBXDescriptor,
                                              wyMath::Vector4::m_WBXDescriptor, wyMath::Quat::m_WBXDescriptor,
                                              wyMath::Matrix4::m_WBXDescriptor, wyWBXTest::Empty::m_WBXDescriptor,
                                              wyWBXTest::HttpRequestLike::m_WBXDescriptor};
    for (uint32 i = 0; i < WY_ARRAY_SIZE(hashes); ++i)
    {
        EXPECT_NE(descriptors[i]->m_NameHash, hashes[i]) << descriptors[i]->m_Name;
        // Starting at i + 1 compares each pair once and never a hash with itself: seven hashes
        // give 21 comparisons.
        for (uint32 j = i + 1; j < WY_ARRAY_SIZE(hashes); ++j)
            EXPECT_NE(hashes[i], hashes[j]);
    }
}

namespace
{
    // A file that cannot be opened gives an empty vector, which then fails the comparison with the
    // non-empty expected bytes.
    std::vector<uint8> ReadFile(const char* path)
    {
        std::vector<uint8> bytes;
        FILE* f = fopen(path, "rb");
        if (!f)
            return bytes;
        // c has to be an int: stored in a char, the byte 0xff could look like EOF and end the loop
        // early, and outer.wbx contains such bytes.
        int c;
        while ((c = fgetc(f)) != EOF)
            bytes.push_back((uint8)c);
        fclose(f);
        return bytes;
    }
}

TEST(EncodedFixtures, TextFormatIsEncodedAtBuildTime)
{
    // quat.txt: "x: 0.5 w: 1" -> tag 1 fixed32 0.5f, tag 4 fixed32 1.0f.
    const std::vector<uint8> quat = {0x0d, 0x00, 0x00, 0x00, 0x3f, 0x25, 0x00, 0x00, 0x80, 0x3f};
    // A tag is the field number shifted left by 3 plus the wire type, 5 for fixed32: 1 gives 0x0d
    // and 4 gives 0x25. The floats are little-endian, so 0.5f, 0x3f000000, ends in 0x3f. Fields y
    // and z are not set in the text and take no bytes.
    EXPECT_EQ(quat, ReadFile(WY_TEST_BUILD_DIR "/test_data/quat.wbx"));

    // outer.txt: inner { mode: MODE_A children { colour: COLOUR_GREEN } } number_five: -1
    const std::vector<uint8> outer = {0x12, 0x06, 0x10, 0x00, 0x22, 0x02, 0x18, 0x01,
                                      0x28, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01};
    // 0x12 opens field 2 with 6 bytes: 0x10 0x00 is the mode, written although it is zero because
    // the text sets it, and 0x22 0x02 opens a child that holds 0x18 0x01. 0x28 is field 5 as a
    // varint; -1 is extended to 64 bits first, so it takes ten bytes, nine 0xff and a final 0x01.
    EXPECT_EQ(outer, ReadFile(WY_TEST_BUILD_DIR "/test_data/outer.wbx"));
}
