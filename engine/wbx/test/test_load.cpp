// Decoder: byte-level cases, defaults, errors and the offset option.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <functional>
#include <type_traits>
#include <string>
#include <vector>

#include "reference_decoder.h"
#include "wbx/math.wbx.h"
#include "wbx/wbx_codec.h"
#include <wylib/profile.h>
#include <wylib/profile_server.h>
#include <wytest/log_capture.h>

#include "wbx_test/codec.wbx.h"

using wyCodecTest::Leaf;
using wyCodecTest::Simple;

namespace
{
    typedef std::vector<uint8> Bytes;

    // Owns the result of one load. The message is freed only after RESULT_OK, because on failure
    // the pointer may still hold a marker the test put there, which was never allocated.
    struct Decoded
    {
        Decoded() : m_Message(0), m_Size(0), m_Result(wyWBX::RESULT_OK) {}
        ~Decoded()
        {
            if (m_Message && m_Result == wyWBX::RESULT_OK)
                wyWBX::FreeMessage(m_Message);
        }
        void* m_Message;
        uint32 m_Size;
        wyWBX::Result m_Result;
    };

    // The input copy is freed before the caller looks at the message, so a message that still
    // pointed into the input would show up as a use after free. Empty input still gets one byte,
    // since LoadMessage insists on a non-null buffer.
    void Decode(const Bytes& in, const wyWBX::Descriptor* d, Decoded* out, uint32 options = 0)
    {
        // A heap copy of exactly the input, so ASan sees any overread.
        uint8* copy = (uint8*)malloc(in.size() ? in.size() : 1);
        if (!in.empty())
            memcpy(copy, in.data(), in.size());
        out->m_Result = wyWBX::LoadMessage(copy, (uint32)in.size(), d, &out->m_Message, options, &out->m_Size);
        free(copy);
    }

    Bytes Cat(std::initializer_list<Bytes> parts)
    {
        Bytes out;
        for (const Bytes& p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    }

    // The terminating NUL is left out, as strings on the wire carry only a length.
    Bytes Text(const char* s) { return Bytes(s, s + strlen(s)); }

    // Nine varint bytes of seven set bits each, all with the continuation bit: 63 ones. A
    // following 0x01 supplies bit 63, giving 64 ones, which is -1 as a signed value.
    const Bytes FF9 = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};

    struct Case
    {
        const char* m_Name;
        Bytes m_Input;
        wyWBX::Result m_Result;
        // Null for inputs that must fail; the test loop moves on before calling it.
        std::function<void(const Simple&)> m_Check;
    };

    // Field tags of Simple: i32 0x08, text 0x12, leaves 0x1a, numbers 0x20,
    // data 0x2a, f 0x35, leaf 0x3a, u64 0x40, mode 0x48, names 0x52, flag 0x58.
    // Leaf: name 0x0a, value 0x10, ids 0x18.
    std::vector<Case> SimpleCases()
    {
        const wyWBX::Result OK = wyWBX::RESULT_OK;
        // Stands both for unreadable input, such as a length past the end, and for readable input
        // the decoder refuses, such as packed scalars or a second bytes value.
        const wyWBX::Result WIRE = wyWBX::RESULT_WIRE_FORMAT_ERROR;
        // A tag is the field number times 8 plus the wire type: 0xa0 0x01 is 160, field 20 as a
        // varint, which Simple lacks. Values are picked to expose truncation: the bool 0x80 0x02
        // is 256, whose low byte is 0, and the tag 0x88 0x80 0x80 0x10 names field 2^22 + 1, which
        // cut to 22 bits would be field 1.
        return {
            {"empty input holds the defaults", {}, OK, [](const Simple& m) {
                 EXPECT_EQ(0, m.m_I32);
                 EXPECT_STREQ("dflt", m.m_Text);
                 EXPECT_EQ(0.5f, m.m_F);
                 EXPECT_STREQ("leaf", m.m_Leaf.m_Name);
                 EXPECT_EQ(42, m.m_Leaf.m_Value);
                 EXPECT_EQ(0u, m.m_Leaf.m_Ids.m_ArrayCount);
                 EXPECT_EQ(0u, m.m_Leaves.m_ArrayCount);
                 EXPECT_EQ(0u, m.m_Names.m_ArrayCount);
                 // An absent bytes field is a null pointer with count 0, unlike the absent text
                 // above, which points at its default.
                 EXPECT_EQ(nullptr, m.m_Data.m_Data);
                 EXPECT_EQ(0u, m.m_Data.m_ArrayCount);
             }},
            {"negative int32 as ten-byte varint", Cat({{0x08}, FF9, {0x01}}), OK,
             [](const Simple& m) { EXPECT_EQ(-1, m.m_I32); }},
            {"negative int32 as five-byte varint", {0x08, 0xff, 0xff, 0xff, 0xff, 0x0f}, OK,
             [](const Simple& m) { EXPECT_EQ(-1, m.m_I32); }},
            {"int32 keeps the low 32 bits", {0x08, 0x80, 0x80, 0x80, 0x80, 0x10}, OK,
             [](const Simple& m) { EXPECT_EQ(0, m.m_I32); }},
            {"later occurrence wins", {0x08, 0x01, 0x12, 0x01, 'a', 0x08, 0x02, 0x12, 0x01, 'b'}, OK,
             [](const Simple& m) {
                 EXPECT_EQ(2, m.m_I32);
                 EXPECT_STREQ("b", m.m_Text);
             }},
            {"negative enum as ten-byte varint", {0x48, 0xfd, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}, OK,
             [](const Simple& m) { EXPECT_EQ(wyCodecTest::MODE_NEGATIVE, m.m_Mode); }},
            {"uint64 of ten bytes", Cat({{0x40}, FF9, {0x01}}), OK,
             [](const Simple& m) { EXPECT_EQ(0xffffffffffffffffULL, m.m_U64); }},
            {"float little-endian", {0x35, 0x00, 0x00, 0x80, 0x3f}, OK,
             [](const Simple& m) { EXPECT_EQ(1.0f, m.m_F); }},
            {"bool from any non-zero varint", {0x58, 0x80, 0x02}, OK,
             [](const Simple& m) { EXPECT_TRUE(m.m_Flag); }},
            {"string of length 0 is empty text", {0x12, 0x00}, OK, [](const Simple& m) {
                 // A present but empty string replaces the default and still yields a pointer, so
                 // readers need no null check for it.
                 ASSERT_NE(nullptr, m.m_Text);
                 EXPECT_STREQ("", m.m_Text);
             }},
            {"embedded NUL ends the text", {0x12, 0x03, 'a', 0x00, 'b'}, OK,
             [](const Simple& m) { EXPECT_STREQ("a", m.m_Text); }},
            {"bytes copied with their count", {0x2a, 0x03, 0x00, 0xff, 0x7f}, OK, [](const Simple& m) {
                 ASSERT_EQ(3u, m.m_Data.m_ArrayCount);
                 EXPECT_EQ(0x00, m.m_Data.m_Data[0]);
                 EXPECT_EQ(0xff, m.m_Data.m_Data[1]);
                 EXPECT_EQ(0x7f, m.m_Data.m_Data[2]);
                 // The payload itself is aligned to 16 bytes, not just the block that holds it.
                 EXPECT_EQ(0u, (uintptr)m.m_Data.m_Data % 16);
             }},
            {"interleaved repeated elements keep input order",
             Cat({{0x1a, 0x05, 0x0a, 0x03}, Text("one"), {0x08, 0x03}, {0x1a, 0x02, 0x10, 0x02}, {0x52, 0x02},
                  Text("n1"), {0x1a, 0x04, 0x18, 0x05, 0x18, 0x06}, {0x20, 0x7f}, {0x52, 0x00}}),
             OK, [](const Simple& m) {
                 // The i32 value sits between two leaves elements, so the elements of one array
                 // have to be gathered from separate places in the input.
                 EXPECT_EQ(3, m.m_I32);
                 ASSERT_EQ(3u, m.m_Leaves.m_ArrayCount);
                 EXPECT_STREQ("one", m.m_Leaves[0].m_Name);
                 // This element carried only a name; defaults are filled in for each array element
                 // separately.
                 EXPECT_EQ(42, m.m_Leaves[0].m_Value);
                 EXPECT_STREQ("leaf", m.m_Leaves[1].m_Name);
                 EXPECT_EQ(2, m.m_Leaves[1].m_Value);
                 // A repeated field inside a repeated message: each leaf has its own ids, and the
                 // first leaf's stay empty.
                 ASSERT_EQ(2u, m.m_Leaves[2].m_Ids.m_ArrayCount);
                 EXPECT_EQ(5u, m.m_Leaves[2].m_Ids[0]);
                 EXPECT_EQ(6u, m.m_Leaves[2].m_Ids[1]);
                 EXPECT_EQ(0u, m.m_Leaves[0].m_Ids.m_ArrayCount);
                 ASSERT_EQ(1u, m.m_Numbers.m_ArrayCount);
                 EXPECT_EQ(127, m.m_Numbers[0]);
                 ASSERT_EQ(2u, m.m_Names.m_ArrayCount);
                 EXPECT_STREQ("n1", m.m_Names[0]);
                 // The last input bytes, 0x52 0x00, are an element of length 0; it still counts as
                 // an element.
                 EXPECT_STREQ("", m.m_Names[1]);
             }},
            {"second occurrence of a message decodes into it again",
             Cat({{0x3a, 0x02, 0x10, 0x05, 0x3a, 0x03, 0x0a, 0x01}, Text("x")}), OK, [](const Simple& m) {
                 // The first occurrence set only the value 5 and the second only the name.
                 // Standard protobuf would merge the two; here the second starts from defaults.
                 EXPECT_STREQ("x", m.m_Leaf.m_Name);
                 EXPECT_EQ(42, m.m_Leaf.m_Value); // its missing field got the default again
             }},
            {"unknown fields of wire types 0, 1, 2 and 5 are skipped",
             {0xa0, 0x01, 0x96, 0x01, 0xa9, 0x01, 1, 2, 3, 4, 5, 6, 7, 8, 0xb2, 0x01, 0x02, 0xaa, 0xbb,
              0xbd, 0x01, 1, 2, 3, 4, 0x08, 0x05},
             OK, [](const Simple& m) { EXPECT_EQ(5, m.m_I32); }},
            {"a number beyond 22 bits does not alias field 1", {0x88, 0x80, 0x80, 0x10, 0x07}, OK,
             [](const Simple& m) { EXPECT_EQ(0, m.m_I32); }},

            {"packed repeated scalar is refused", {0x22, 0x02, 0x01, 0x02}, WIRE, nullptr},
            {"length 0xFFFFFFFF", {0x12, 0xff, 0xff, 0xff, 0xff, 0x0f, 'a'}, WIRE, nullptr},
            {"length past the end", {0x12, 0x05, 'a', 'b'}, WIRE, nullptr},
            // Tags and lengths are no 32-bit values: 2^32 is not read as 0.
            {"string length of 2^32", {0x12, 0x80, 0x80, 0x80, 0x80, 0x10}, WIRE, nullptr},
            {"bytes length of 2^32 + 1", {0x2a, 0x81, 0x80, 0x80, 0x80, 0x10, 0xaa}, WIRE, nullptr},
            {"message length of 2^32", {0x3a, 0x80, 0x80, 0x80, 0x80, 0x10}, WIRE, nullptr},
            {"unknown field's length of 2^32", {0xb2, 0x01, 0x80, 0x80, 0x80, 0x80, 0x10}, WIRE, nullptr},
            {"tag of 2^32 + field 1", {0x88, 0x80, 0x80, 0x80, 0x10, 0x05}, WIRE, nullptr},
            {"nested tag of 2^32 + field 2", {0x3a, 0x06, 0x90, 0x80, 0x80, 0x80, 0x10, 0x05}, WIRE, nullptr},
            {"nested length past the end", {0x3a, 0x05, 0x10, 0x01}, WIRE, nullptr},
            {"nested field runs past its message", {0x3a, 0x02, 0x0a, 0x05, 'a', 'b', 'c', 'd', 'e'}, WIRE, nullptr},
            {"field number 0", {0x00, 0x01}, WIRE, nullptr},
            {"unknown start group", {0xa3, 0x01}, WIRE, nullptr},
            {"unknown end group", {0xa4, 0x01}, WIRE, nullptr},
            {"wire type 6", {0xa6, 0x01}, WIRE, nullptr},
            {"wire type 7", {0xa7, 0x01}, WIRE, nullptr},
            {"known field with another wire type", {0x0a, 0x01, 0x00}, WIRE, nullptr},
            {"message field as varint", {0x38, 0x01}, WIRE, nullptr},
            {"tag cut short", {0x80}, WIRE, nullptr},
            {"varint cut short", {0x08, 0xff}, WIRE, nullptr},
            {"eleven-byte varint", Cat({{0x08}, FF9, {0x81, 0x01}}), WIRE, nullptr},
            {"fixed32 cut short", {0x35, 0x00, 0x00}, WIRE, nullptr},
            {"unknown fixed64 cut short", {0xa9, 0x01, 1, 2, 3}, WIRE, nullptr},
            {"second bytes value", {0x2a, 0x01, 0xaa, 0x2a, 0x01, 0xbb}, WIRE, nullptr},
        };
    }
}

TEST(wyWBXLoad, ByteLevelCases)
{
    for (const Case& c : SimpleCases())
    {
        SCOPED_TRACE(c.m_Name);
        Decoded d;
        d.m_Message = (void*)&d; // must stay untouched on an early failure
        Decode(c.m_Input, Simple::m_WBXDescriptor, &d);
        // Stops the test on a wrong result, because the checks below would otherwise read a
        // message that may not exist.
        ASSERT_EQ(c.m_Result, d.m_Result);
        if (c.m_Result != wyWBX::RESULT_OK)
        {
            // On failure the caller's pointer keeps its old value while the size is 0, so callers
            // must go by the result and not by the pointer.
            EXPECT_EQ((void*)&d, d.m_Message);
            EXPECT_EQ(0u, d.m_Size);
            continue;
        }
        ASSERT_NE(nullptr, d.m_Message);
        // The block starts with the structure itself, with strings and arrays in the same
        // allocation, so it can be larger than the structure but not smaller.
        EXPECT_GE(d.m_Size, (uint32)sizeof(Simple));
        EXPECT_EQ(0u, (uintptr)d.m_Message % 16);
        c.m_Check(*(const Simple*)d.m_Message);
    }
}

// An enumeration member holds whatever int32 its file held: a value of the
// int32_t-based type even when the enumeration does not name it, and the
// shared rule tells the two apart.
static_assert(std::is_same<std::underlying_type<wyCodecTest::Mode>::type, int32_t>::value,
              "generated enumerations are int32_t underneath");
TEST(wyWBXLoad, EnumMembersHoldAnyNumberAndTheRuleNamesThem)
{
    struct Case
    {
        const char* m_Name;
        Bytes m_Input;
        // The expected number as stored, before KnownOr replaces it. For example 0x4d is 77, which
        // is kept although no name has that value.
        int32 m_Stored;
        bool m_Known;
    } cases[] = {
        {"named", {0x48, 0x01}, wyCodecTest::MODE_ON, true},
        {"named negative", {0x48, 0xfd, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}, -3, true},
        {"unnamed", {0x48, 0x4d}, 77, false},
        {"unnamed negative", Cat({{0x48}, FF9, {0x01}}), -1, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        Decoded d;
        Decode(c.m_Input, Simple::m_WBXDescriptor, &d);
        ASSERT_EQ(wyWBX::RESULT_OK, d.m_Result);
        const Simple* m = (const Simple*)d.m_Message;
        EXPECT_EQ(c.m_Stored, (int32)m->m_Mode);
        EXPECT_EQ(c.m_Known, wyWBX::IsKnownValue(m->m_Mode));
        // Unnamed values fall back to MODE_ON. The -3 case shows that a named value is returned as
        // it is, since there the value and the fallback differ.
        EXPECT_EQ(c.m_Known ? c.m_Stored : (int32)wyCodecTest::MODE_ON,
                  (int32)wyWBX::KnownOr(m->m_Mode, wyCodecTest::MODE_ON));
    }
}

TEST(wyWBXLoad, FourArgumentFormAndEmptyMessage)
{
    void* message = 0;
    uint8 nothing = 0;
    // Length 0 is valid, but the buffer pointer must still be non-null, hence the one-byte object.
    ASSERT_EQ(wyWBX::RESULT_OK, wyWBX::LoadMessage(&nothing, 0, wyCodecTest::Empty::m_WBXDescriptor, &message));
    ASSERT_NE(nullptr, message);
    // An empty C++ structure has size 1, so even this message owns one byte, and it is zeroed.
    EXPECT_EQ(0, *(const uint8*)message);
    wyWBX::FreeMessage(message);

    // Fields an empty schema lacks are skipped.
    Decoded d;
    Decode({0x08, 0x01, 0x12, 0x00}, wyCodecTest::Empty::m_WBXDescriptor, &d);
    EXPECT_EQ(wyWBX::RESULT_OK, d.m_Result);
    // The skipped fields add nothing to the block: its size stays that of the empty structure.
    EXPECT_EQ(1u, d.m_Size);
}

TEST(wyWBXLoad, MissingRequiredFieldLogsOnce)
{
    struct RequiredCase
    {
        const char* m_Name;
        const wyWBX::Descriptor* m_Descriptor;
        Bytes m_Input;
        const char* m_Line;
    };
    // An empty but present nested message is checked for its required fields: 0x0a 0x00 is inner
    // with length 0. The tag 0xe2 0x01 is 226, field 28 with wire type 2.
    const RequiredCase cases[] = {
        {"top level", wyCodecTest::WithRequired::m_WBXDescriptor, {0x12, 0x00},
         "WARNING:WBX: Missing required field with_required.id\n"},
        {"nested instance", wyCodecTest::HoldsRequired::m_WBXDescriptor, {0x0a, 0x00},
         "WARNING:WBX: Missing required field with_required.id\n"},
        // r_message (a Leaf, no required fields) present, r_double first missing.
        {"first of several in table order", wyCodecTest::Supported::m_WBXDescriptor, {0xe2, 0x01, 0x00},
         "WARNING:WBX: Missing required field supported.r_double\n"},
    };
    for (const RequiredCase& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        wytest::LogCapture log;
        Decoded d;
        // A marker that Decoded will not free, because the result is not RESULT_OK.
        d.m_Message = (void*)&d;
        Decode(c.m_Input, c.m_Descriptor, &d);
        EXPECT_EQ(wyWBX::RESULT_MISSING_REQUIRED, d.m_Result);
        std::vector<std::string> lines = log.Lines();
        // Exactly one warning, even if several required fields are missing; it must hold before
        // lines[0] is read.
        ASSERT_EQ(1u, lines.size());
        EXPECT_EQ(c.m_Line, lines[0]);
    }
}

TEST(wyWBXLoad, OptionalMessageWithRequiredFieldGetsDefaultsAndWarns)
{
    wytest::LogCapture log;
    Decoded d;
    // Here inner is absent altogether, so the load succeeds with a warning, whereas a present
    // inner without its id fails with RESULT_MISSING_REQUIRED.
    Decode({}, wyCodecTest::HoldsRequired::m_WBXDescriptor, &d);
    ASSERT_EQ(wyWBX::RESULT_OK, d.m_Result);
    const wyCodecTest::HoldsRequired* m = (const wyCodecTest::HoldsRequired*)d.m_Message;
    EXPECT_EQ(0u, m->m_Inner.m_Id);
    EXPECT_STREQ("note", m->m_Inner.m_Note);
    // The field after the nested message still gets its default, so the warning does not cut the
    // filling of defaults short.
    EXPECT_EQ(9, m->m_After);
    std::vector<std::string> lines = log.Lines();
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ("WARNING:WBX: Invalid message type. Required field (id) in an optional message.\n", lines[0]);
}

TEST(wyWBXLoad, BytesDefaultIsNotSupported)
{
    wytest::LogCapture log;
    Decoded d;
    Decode({}, wyCodecTest::BytesDefault::m_WBXDescriptor, &d);
    ASSERT_EQ(wyWBX::RESULT_OK, d.m_Result);
    const wyCodecTest::BytesDefault* m = (const wyCodecTest::BytesDefault*)d.m_Message;
    // The schema's default is dropped: the field looks just like an absent bytes field without a
    // default, and the load still succeeds.
    EXPECT_EQ(nullptr, m->m_Blob.m_Data);
    EXPECT_EQ(0u, m->m_Blob.m_ArrayCount);
    std::vector<std::string> lines = log.Lines();
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ("WARNING:WBX: Default values for 'bytes' is not supported\n", lines[0]);
}

TEST(wyWBXLoad, VersionMismatchReadsNothing)
{
    // A changed copy keeps the generated descriptor, which other tests share, as it is.
    wyWBX::Descriptor v2 = *Simple::m_WBXDescriptor;
    v2.m_MajorVersion = 2;
    void* message = (void*)&v2;
    // A non-zero start value shows that the size is set to 0 on this early return too, while the
    // message pointer stays untouched.
    uint32 size = 77;
    // A buffer of size 1000 at a one-byte object: any read would be caught.
    uint8 one = 0x08;
    EXPECT_EQ(wyWBX::RESULT_VERSION_MISMATCH, wyWBX::LoadMessage(&one, 1000, &v2, &message, 0, &size));
    EXPECT_EQ((void*)&v2, message);
    EXPECT_EQ(0u, size);
}

TEST(wyWBXLoad, UnsupportedTypesAreRefusedWhenPresent)
{
    const Bytes inputs[] = {
        {0x0d, 1, 0, 0, 0},             // fixed32
        {0x11, 1, 0, 0, 0, 0, 0, 0, 0}, // fixed64
        {0x1d, 1, 0, 0, 0},             // sfixed32
        {0x21, 1, 0, 0, 0, 0, 0, 0, 0}, // sfixed64
        {0x28, 0x01},                   // sint32
        {0x30, 0x01},                   // sint64
    };
    for (const Bytes& in : inputs)
    {
        // The first byte is the tag, enough to tell the inputs apart: 0x0d is field 1 as fixed32,
        // 0x30 is field 6 as a varint.
        SCOPED_TRACE((int)in[0]);
        Decoded d;
        Decode(in, wyCodecTest::Unsupported::m_WBXDescriptor, &d);
        EXPECT_EQ(wyWBX::RESULT_WIRE_FORMAT_ERROR, d.m_Result);
    }
    Decoded absent;
    // Field 7 is none of the refused ones. A schema may declare unsupported types, and messages
    // that do not carry them still load.
    Decode({0x38, 0x01}, wyCodecTest::Unsupported::m_WBXDescriptor, &absent);
    EXPECT_EQ(wyWBX::RESULT_OK, absent.m_Result);

    // No schema compiler emits groups; a descriptor that names one is
    // refused as well, under either label.
    wyWBX::FieldDescriptor fields[2] = {Simple::m_WBXDescriptor->m_Fields[0], Simple::m_WBXDescriptor->m_Fields[3]};
    fields[0].m_Type = wyWBX::TYPE_GROUP;
    fields[1].m_Type = wyWBX::TYPE_GROUP;
    wyWBX::Descriptor group = *Simple::m_WBXDescriptor;
    // The descriptor copy is shallow and points at the local array, which must outlive the Decode
    // calls.
    group.m_Fields = fields;
    group.m_FieldCount = 2;
    // 0x0b and 0x0c start and end a group for field 1, 0x23 and 0x24 for field 4. The last input
    // sends field 1 as a plain varint, and the group type is refused there too.
    const Bytes group_inputs[] = {{0x0b, 0x0c}, {0x23, 0x24}, {0x08, 0x01}};
    for (const Bytes& in : group_inputs)
    {
        Decoded d;
        Decode(in, &group, &d);
        EXPECT_EQ(wyWBX::RESULT_WIRE_FORMAT_ERROR, d.m_Result);
    }
}

TEST(wyWBXLoad, RepeatedBytesIsRefused)
{
    // The descriptor is altered by hand to get a repeated bytes field; the input holds just one
    // element, so the refusal comes from the label and not from a second value.
    wyWBX::FieldDescriptor field = Simple::m_WBXDescriptor->m_Fields[4]; // data
    field.m_Label = wyWBX::LABEL_REPEATED;
    wyWBX::Descriptor d = *Simple::m_WBXDescriptor;
    // A single field serves as a field table of length 1.
    d.m_Fields = &field;
    d.m_FieldCount = 1;
    Decoded out;
    Decode({0x2a, 0x01, 0xaa}, &d, &out);
    EXPECT_EQ(wyWBX::RESULT_WIRE_FORMAT_ERROR, out.m_Result);
}

namespace
{
    // Node { value = 1; repeated Node children = 2 } nested depth levels deep.
    Bytes Nest(uint32 depth)
    {
        Bytes inner = {0x08, 0x01};
        for (uint32 i = 1; i < depth; ++i)
        {
            Bytes outer = {0x12};
            uint32 n = (uint32)inner.size();
            while (n >= 0x80)
            {
                // Lowest seven bits first, with the top bit set while more follow: a length of 300
                // becomes 0xac 0x02.
                outer.push_back((uint8)(n | 0x80));
                n >>= 7;
            }
            outer.push_back((uint8)n);
            outer.insert(outer.end(), inner.begin(), inner.end());
            inner.swap(outer);
        }
        return inner;
    }
}

TEST(wyWBXLoad, NestingIsBounded)
{
    Decoded ok;
    Decode(Nest(wyWBX::WBX_MAX_NESTING), wyCodecTest::Node::m_WBXDescriptor, &ok);
    ASSERT_EQ(wyWBX::RESULT_OK, ok.m_Result);
    const wyCodecTest::Node* n = (const wyCodecTest::Node*)ok.m_Message;
    // The top-level message counts as level 1, so an input at the limit has one level fewer of
    // nested children.
    uint32 depth = 1;
    while (n->m_Children.m_ArrayCount == 1)
    {
        n = &n->m_Children[0];
        ++depth;
    }
    EXPECT_EQ(wyWBX::WBX_MAX_NESTING, depth);
    // The walk ended at the innermost node, the one that was given the value.
    EXPECT_EQ(1, n->m_Value);

    Decoded deep;
    // A single level more is refused, which pins the limit exactly.
    Decode(Nest(wyWBX::WBX_MAX_NESTING + 1), wyCodecTest::Node::m_WBXDescriptor, &deep);
    EXPECT_EQ(wyWBX::RESULT_WIRE_FORMAT_ERROR, deep.m_Result);
}

TEST(wyWBXLoad, BlockLimitIsAResult)
{
    // Each two-byte empty element takes a whole Supported structure: enough
    // of them outgrow the block limit long before memory does.
    wyWBX::FieldDescriptor field = Simple::m_WBXDescriptor->m_Fields[2]; // leaves
    wyWBX::Descriptor big_leaf = *Leaf::m_WBXDescriptor;
    // Only the descriptor claims 1 MiB for each leaf; no such C++ type exists, so the result must
    // not be read as Leaf structures.
    big_leaf.m_Size = 1u << 20;
    field.m_MessageDescriptor = &big_leaf;
    wyWBX::Descriptor d = *Simple::m_WBXDescriptor;
    d.m_Fields = &field;
    d.m_FieldCount = 1;
    Bytes in;
    // The limit of 268435456 bytes is 256 MiB, so 257 elements exceed it, from an input of only
    // 514 bytes.
    for (uint32 i = 0; i < (wyWBX::WBX_MAX_BLOCK_SIZE >> 20) + 1; ++i)
    {
        in.push_back(0x1a);
        in.push_back(0x00);
    }
    wytest::LogCapture log;
    Decoded out;
    Decode(in, &d, &out);
    EXPECT_EQ(wyWBX::RESULT_WIRE_FORMAT_ERROR, out.m_Result);
    // The warning names the top-level message, whose name the copied descriptor kept.
    EXPECT_TRUE(log.Contains("WARNING:WBX: Message simple needs more than 268435456 bytes"));
}

TEST(wyWBXLoad, OffsetOptionMakesStringsOffsets)
{
    Bytes in = Cat({{0x12, 0x03}, Text("abc")});
    Decoded d;
    Decode(in, Simple::m_WBXDescriptor, &d, wyWBX::OPTION_OFFSET_STRINGS);
    ASSERT_EQ(wyWBX::RESULT_OK, d.m_Result);
    const Simple* m = (const Simple*)d.m_Message;
    // With this option the text member holds a distance from the start of the block, so it must
    // not be used as a pointer before the base is added.
    uintptr offset = (uintptr)m->m_Text;
    ASSERT_LT(offset, d.m_Size);
    // Text lies behind the structure, so an offset smaller than the structure's size would point
    // into its members.
    EXPECT_GE(offset, sizeof(Simple));
    EXPECT_STREQ("abc", (const char*)d.m_Message + offset);
}

TEST(wyWBXLoad, SameInputGivesSameBlock)
{
    // Leaves occur both before and after names and data, so array placement is compared as well as
    // single values.
    Bytes in = Cat({{0x1a, 0x05, 0x0a, 0x03}, Text("one"), {0x52, 0x02}, Text("n1"), {0x2a, 0x02, 0x01, 0x02},
                    {0x1a, 0x02, 0x18, 0x09}});
    Decoded a, b;
    Decode(in, Simple::m_WBXDescriptor, &a, wyWBX::OPTION_OFFSET_STRINGS);
    Decode(in, Simple::m_WBXDescriptor, &b, wyWBX::OPTION_OFFSET_STRINGS);
    ASSERT_EQ(wyWBX::RESULT_OK, a.m_Result);
    ASSERT_EQ(wyWBX::RESULT_OK, b.m_Result);
    // The comparison below reads a.m_Size bytes from both blocks, so equal sizes have to be
    // established first.
    ASSERT_EQ(a.m_Size, b.m_Size);
    // With every pointer an offset, the blocks are equal byte for byte
    // (the block was zeroed, so padding compares too).
    EXPECT_EQ(0, memcmp(a.m_Message, b.m_Message, a.m_Size));

    Decoded c;
    // Without the option only the contents of the string members differ; the layout takes the same
    // space.
    Decode(in, Simple::m_WBXDescriptor, &c);
    ASSERT_EQ(wyWBX::RESULT_OK, c.m_Result);
    EXPECT_EQ(a.m_Size, c.m_Size);
}

TEST(wyWBXLoad, FromFile)
{
    std::string path = std::string(WY_TEST_BUILD_DIR) + "/test_load_from_file.wbx";
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    // The tag of i32 and the value 7.
    const uint8 bytes[] = {0x08, 0x07};
    fwrite(bytes, 1, sizeof(bytes), f);
    fclose(f);
    void* message = 0;
    ASSERT_EQ(wyWBX::RESULT_OK, wyWBX::LoadMessageFromFile(path.c_str(), Simple::m_WBXDescriptor, &message));
    EXPECT_EQ(7, ((const Simple*)message)->m_I32);
    wyWBX::FreeMessage(message);
    remove(path.c_str());

    void* untouched = (void*)&path;
    // A missing file has a result of its own, and like the other failures it leaves the caller's
    // pointer alone.
    EXPECT_EQ(wyWBX::RESULT_IO_ERROR,
              wyWBX::LoadMessageFromFile((path + ".missing").c_str(), Simple::m_WBXDescriptor, &untouched));
    EXPECT_EQ((void*)&path, untouched);
}

TEST(wyWBXLoadDeathTest, ContractViolations)
{
    uint8 b = 0;
    void* m = 0;
    EXPECT_DEATH(wyWBX::LoadMessage(0, 0, Simple::m_WBXDescriptor, &m), "buffer != 0");
    EXPECT_DEATH(wyWBX::LoadMessage(&b, 0, 0, &m), "descriptor != 0");
    EXPECT_DEATH(wyWBX::LoadMessage(&b, 0, Simple::m_WBXDescriptor, 0), "out_message != 0");
    EXPECT_DEATH(wyWBX::FreeMessage(0), "message != 0");
}

namespace
{
    // Callback for IterateSamples; context is the caller's uint32 counter. Both the sample name
    // and its scope must match, so other samples are not counted.
    void CountLoadSamples(void* context, const wyProfile::Sample* sample)
    {
        if (strcmp(sample->m_Name, "LoadMessage") == 0 && strcmp(sample->m_Scope->m_Name, "WBX") == 0)
            ++*(uint32*)context;
    }
}

TEST(wyWBXLoad, ProfilerSamplePerLoad)
{
    wyProfile::Initialize(16, 64, 4, 0);
    wyProfile::Release(wyProfile::Begin());
    Decoded ok, failed;
    Decode({0x08, 0x01}, Simple::m_WBXDescriptor, &ok);
    // The varint is cut short, so this load fails; it must still leave a sample.
    Decode({0x08}, Simple::m_WBXDescriptor, &failed);
    wyProfile::Profile* p = wyProfile::Begin();
    uint32 count = 0;
    // The samples are read before the profile is released and the profiler shut down.
    wyProfile::IterateSamples(p, &count, CountLoadSamples);
    wyProfile::Release(p);
    wyProfile::Finalize();
    EXPECT_EQ(2u, count);
}

namespace
{
    // What one load gives, in a form two decoders can be compared by.
    struct Outcome
    {
        wyWBX::Result m_Result;
        uint32 m_Size;
        // True if the loader left the caller's pointer as it was, which is expected on failure.
        bool m_OutUntouched;
        Bytes m_Block; // with the offset option only: then it is position-free
        std::vector<std::string> m_Log;
    };

    // Lets the decoder and the reference run through the same code. Default arguments do not carry
    // over to function pointers, so Load passes all six.
    typedef wyWBX::Result (*Loader)(const void*, uint32, const wyWBX::Descriptor*, void**, uint32, uint32*);

    Outcome Load(Loader loader, const Bytes& in, const wyWBX::Descriptor* d, uint32 options)
    {
        uint8* copy = (uint8*)malloc(in.size() ? in.size() : 1);
        if (!in.empty())
            memcpy(copy, in.data(), in.size());
        Outcome out;
        // The address of a local object cannot be returned by an allocation, so equality
        // afterwards means the pointer was not written.
        void* sentinel = (void*)&out;
        void* message = sentinel;
        {
            // The inner block limits the capture to the load itself, leaving out anything logged
            // while freeing.
            wytest::LogCapture log;
            // out.m_Size has no initial value, so a loader must write it on failure as well,
            // because sizes are compared for every result.
            out.m_Result = loader(copy, (uint32)in.size(), d, &message, options, &out.m_Size);
            out.m_Log = log.Lines();
        }
        free(copy);
        out.m_OutUntouched = message == sentinel;
        if (out.m_Result == wyWBX::RESULT_OK)
        {
            // Without the option the block holds absolute addresses, which differ between two
            // allocations even when the contents agree; the block then stays empty on both sides.
            if (options & wyWBX::OPTION_OFFSET_STRINGS)
                out.m_Block.assign((const uint8*)message, (const uint8*)message + out.m_Size);
            wyWBX::FreeMessage(message);
        }
        return out;
    }

    // Compares the decoder with the three-walk reference on one input, for
    // both option values.
    void ExpectSameAsReference(const Bytes& in, const wyWBX::Descriptor* d)
    {
        // Counting up by one covers just off and on, as long as the option's value is 1.
        for (uint32 options = 0; options <= wyWBX::OPTION_OFFSET_STRINGS; ++options)
        {
            Outcome want = Load(wyWBXReference::LoadMessage, in, d, options);
            Outcome got = Load(wyWBX::LoadMessage, in, d, options);
            // A failed ASSERT leaves only this function, not the test that called it; a caller
            // that wants to stop has to ask HasFatalFailure.
            ASSERT_EQ(want.m_Result, got.m_Result) << d->m_Name << " options " << options;
            ASSERT_EQ(want.m_Size, got.m_Size) << d->m_Name;
            ASSERT_EQ(want.m_OutUntouched, got.m_OutUntouched) << d->m_Name;
            ASSERT_EQ(want.m_Log, got.m_Log) << d->m_Name;
            ASSERT_TRUE(want.m_Block == got.m_Block) << d->m_Name << ": blocks differ";
        }
    }

    // A file that cannot be opened gives an empty result, so callers have to check the size.
    Bytes ReadBytes(const char* path)
    {
        Bytes out;
        FILE* f = fopen(path, "rb");
        if (!f)
            return out;
        uint8 chunk[4096];
        size_t n;
        while ((n = fread(chunk, 1, sizeof(chunk), f)) > 0)
            out.insert(out.end(), chunk, chunk + n);
        fclose(f);
        return out;
    }

    // The damage test decodes each input under all of these, including schemas it was not written
    // for, so fields also meet types and wire types they do not expect.
    const wyWBX::Descriptor* const ALL_SCHEMAS[] = {
        wyCodecTest::Supported::m_WBXDescriptor,
        wyCodecTest::Simple::m_WBXDescriptor,
        wyCodecTest::Node::m_WBXDescriptor,
        wyCodecTest::HoldsRequired::m_WBXDescriptor,
        wyCodecTest::Unsupported::m_WBXDescriptor,
        wyCodecTest::BytesDefault::m_WBXDescriptor,
        wyCodecTest::Empty::m_WBXDescriptor,
        wyCodecTest::Leaf::m_WBXDescriptor,
        wyMath::Matrix4::m_WBXDescriptor,
    };
}

// Which failure a load reports depends on the order it meets them in: damage
// that makes the input unreadable anywhere beats everything; otherwise the
// first of a refused field, a missing required field and the block limit in
// input order wins.
TEST(wyWBXLoad, FirstFailureInInputOrder)
{
    const wyWBX::Result WIRE = wyWBX::RESULT_WIRE_FORMAT_ERROR;
    const wyWBX::Result MISSING = wyWBX::RESULT_MISSING_REQUIRED;
    // HoldsRequired: inner (1) is a WithRequired, whose field 1 is required;
    // after (2) is an int32.
    const wyWBX::Descriptor* holds = wyCodecTest::HoldsRequired::m_WBXDescriptor;
    // 0x15 is field 2 as fixed32: the wrong wire type for an int32, but its extent is known, so
    // reading can go on behind it. By contrast 0x10 0x80 leaves a varint unfinished and 0x0a 0x05
    // claims bytes that are not there; such damage wins even over an earlier missing field.
    struct OrderCase
    {
        const char* m_Name;
        Bytes m_Input;
        const wyWBX::Descriptor* m_Descriptor;
        wyWBX::Result m_Result;
        // Set only where the missing required field is the failure reported; when unreadable input
        // follows it, no warning may be logged.
        bool m_Warns;
    } cases[] = {
        {"missing required, then an unreadable tag", {0x0a, 0x00, 0x10, 0x80}, holds, WIRE, false},
        {"missing required, then a refused wire type", {0x0a, 0x00, 0x15, 0, 0, 0, 0}, holds, MISSING, true},
        {"refused wire type, then missing required", {0x15, 0, 0, 0, 0, 0x0a, 0x00}, holds, WIRE, false},
        {"refused wire type, then an unreadable length", {0x15, 0, 0, 0, 0, 0x0a, 0x05}, holds, WIRE, false},
        {"second bytes value, then a nested message",
         {0x2a, 0x00, 0x2a, 0x00, 0x1a, 0x00}, Simple::m_WBXDescriptor, WIRE, false},
    };
    for (const OrderCase& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        Outcome got = Load(wyWBX::LoadMessage, c.m_Input, c.m_Descriptor, 0);
        EXPECT_EQ(c.m_Result, got.m_Result);
        EXPECT_EQ(c.m_Warns ? 1u : 0u, got.m_Log.size());
        // Confirms that the reference decoder orders the failures the same way, under both option
        // values.
        ExpectSameAsReference(c.m_Input, c.m_Descriptor);
    }
}

// Damaged and reshaped versions of valid messages, each decoded under every
// test schema: result, size, block bytes and warnings match the reference.
TEST(wyWBXLoad, AgreesWithReferenceOnDamagedInput)
{
    std::vector<Bytes> seeds;
    // Failing inputs serve as seeds too, so edits also start from data that is already damaged.
    for (const Case& c : SimpleCases())
        seeds.push_back(c.m_Input);
    seeds.push_back(ReadBytes(WY_TEST_BUILD_DIR "/test_data/codec_supported.wbx"));
    // Also catches a test data file that could not be read, which would otherwise count as an
    // empty seed.
    ASSERT_GT(seeds.back().size(), 100u);
    seeds.push_back(Nest(6));

    // A fixed start value makes each run repeat the same edits, so a failure can be reproduced. It
    // must not be zero, because the shifts and XORs below would then yield zero forever.
    uint64 state = 0x9e3779b97f4a7c15ULL;
    auto next = [&state]() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return (uint32)state;
    };
    for (const Bytes& seed : seeds)
    {
        // Each variant goes through nine schemas, two option values and two decoders, which makes
        // 36 loads; this count drives the test's running time.
        for (uint32 round = 0; round < 500; ++round)
        {
            Bytes in = seed;
            uint32 edits = 1 + next() % 3;
            // Truncation can empty the input in mid-round, and the remainder by its size would
            // then divide by zero. An empty seed is decoded unedited.
            for (uint32 e = 0; e < edits && !in.empty(); ++e)
            {
                uint32 at = next() % (uint32)in.size();
                switch (next() % 4)
                {
                case 0: in[at] = (uint8)next(); break;
                case 1: in[at] ^= (uint8)(1u << (next() % 8)); break;
                // Cuts off everything from the chosen position on; position 0 leaves nothing.
                case 2: in.resize(at); break;
                default: // repeat a slice, as a field occurring again
                {
                    uint32 length = 1 + next() % 8;
                    // The slice of up to eight bytes is clamped at the end of the input. It is
                    // copied out first because a vector must not insert a range of its own
                    // elements.
                    Bytes slice(in.begin() + at, in.begin() + std::min<size_t>(in.size(), at + length));
                    in.insert(in.begin() + next() % (uint32)in.size(), slice.begin(), slice.end());
                    break;
                }
                }
            }
            for (const wyWBX::Descriptor* d : ALL_SCHEMAS)
            {
                ExpectSameAsReference(in, d);
                // Ends the test at the first mismatch; without this the loops would go on and
                // flood the output with further failures.
                if (HasFatalFailure())
                    return;
            }
        }
    }
}
