// Encoder: exact bytes, write calls, sizes, arrays, files and contracts.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <chrono>
#include <string>
#include <vector>

#include "wbx/wbx_codec.h"
#include "wbx/wbx_private.h"

#include "wbx_test/codec.wbx.h"

using wyCodecTest::Leaf;
using wyCodecTest::Simple;

namespace
{
    typedef std::vector<uint8> Bytes;

    struct Recorder
    {
        Recorder() : m_Calls(0), m_RefuseCall(0) {}
        Bytes m_Bytes;
        std::vector<uint32> m_Sizes;
        uint32 m_Calls;
        uint32 m_RefuseCall; // 1-based call to refuse, 0 for none
    };

    bool Record(void* context, const void* data, uint32 size)
    {
        Recorder* r = (Recorder*)context;
        ++r->m_Calls;
        if (r->m_Calls == r->m_RefuseCall)
            return false;
        r->m_Sizes.push_back(size);
        r->m_Bytes.insert(r->m_Bytes.end(), (const uint8*)data, (const uint8*)data + size);
        return true;
    }

    template <typename T>
    Bytes Save(const T& message, const wyWBX::Descriptor* d = T::m_WBXDescriptor)
    {
        Recorder r;
        EXPECT_EQ(wyWBX::RESULT_OK, wyWBX::SaveMessage(&message, d, &r, Record));
        return r.m_Bytes;
    }

    Bytes Concat(std::initializer_list<Bytes> parts)
    {
        Bytes out;
        for (const Bytes& p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    }

    // Simple with every member zero: each non-repeated field is written,
    // the null string and the empty repeated fields are not.
    const Bytes ZERO_SIMPLE_TAIL = {0x2a, 0x00, 0x35, 0, 0, 0, 0, 0x3a, 0x02, 0x10, 0x00,
                                    0x40, 0x00, 0x48, 0x00, 0x58, 0x00};
}

TEST(wyWBXSave, ExactBytes)
{
    struct ExactCase
    {
        const char* m_Name;
        int32 m_I32;
        wyCodecTest::Mode m_Mode;
        Bytes m_Expected;
    };
    const ExactCase cases[] = {
        {"all zero", 0, wyCodecTest::MODE_OFF, Concat({{0x08, 0x00}, ZERO_SIMPLE_TAIL})},
        {"int32 -1 takes ten bytes", -1, wyCodecTest::MODE_OFF,
         Concat({{0x08, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}, ZERO_SIMPLE_TAIL})},
        {"int32 300", 300, wyCodecTest::MODE_OFF, Concat({{0x08, 0xac, 0x02}, ZERO_SIMPLE_TAIL})},
        {"negative enum takes five bytes", 0, wyCodecTest::MODE_NEGATIVE,
         {0x08, 0x00, 0x2a, 0x00, 0x35, 0, 0, 0, 0, 0x3a, 0x02, 0x10, 0x00, 0x40, 0x00,
          0x48, 0xfd, 0xff, 0xff, 0xff, 0x0f, 0x58, 0x00}},
    };
    for (const ExactCase& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        Simple m;
        memset(&m, 0, sizeof(m));
        m.m_I32 = c.m_I32;
        m.m_Mode = c.m_Mode;
        EXPECT_EQ(c.m_Expected, Save(m));
    }
}

TEST(wyWBXSave, ValuesOfEveryKind)
{
    const char* names[] = {"a", "bc"};
    Leaf leaves[2];
    memset(leaves, 0, sizeof(leaves));
    leaves[0].m_Name = "x";
    leaves[0].m_Value = 1;
    uint32 ids[] = {5};
    leaves[1].m_Ids.m_Data = ids;
    leaves[1].m_Ids.m_ArrayCount = 1;
    uint8 data[] = {0xde, 0xad};
    Simple m;
    memset(&m, 0, sizeof(m));
    m.m_Text = "hi";
    m.m_Leaves.m_Data = leaves;
    m.m_Leaves.m_ArrayCount = 2;
    m.m_Data.m_Data = data;
    m.m_Data.m_ArrayCount = 2;
    m.m_F = 1.0f;
    m.m_U64 = 0xffffffffffffffffULL;
    m.m_Names.m_Data = names;
    m.m_Names.m_ArrayCount = 2;
    m.m_Flag = true;
    const Bytes expected = {
        0x08, 0x00,                                 // i32
        0x12, 0x02, 'h', 'i',                       // text
        0x1a, 0x05, 0x0a, 0x01, 'x', 0x10, 0x01,    // leaves[0]: name, value
        0x1a, 0x04, 0x10, 0x00, 0x18, 0x05,         // leaves[1]: null name left out, value, ids
        0x2a, 0x02, 0xde, 0xad,                     // data
        0x35, 0x00, 0x00, 0x80, 0x3f,               // f
        0x3a, 0x02, 0x10, 0x00,                     // leaf
        0x40, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01, // u64
        0x48, 0x00,                                 // mode
        0x52, 0x01, 'a', 0x52, 0x02, 'b', 'c',      // names, one tag each
        0x58, 0x01,                                 // flag
    };
    EXPECT_EQ(expected, Save(m));
}

TEST(wyWBXSave, NullStringFirstIsSkipped)
{
    Leaf leaf;
    memset(&leaf, 0, sizeof(leaf));
    leaf.m_Value = 3;
    EXPECT_EQ(Bytes({0x10, 0x03}), Save(leaf));
}

TEST(wyWBXSave, OneCallPerItemAndRefusedWrite)
{
    Leaf leaf;
    memset(&leaf, 0, sizeof(leaf));
    leaf.m_Name = "abc";
    leaf.m_Value = 300;
    Recorder all;
    ASSERT_EQ(wyWBX::RESULT_OK, wyWBX::SaveMessage(&leaf, Leaf::m_WBXDescriptor, &all, Record));
    // tag, length, text, tag, varint
    EXPECT_EQ(std::vector<uint32>({1, 1, 3, 1, 2}), all.m_Sizes);

    Recorder refusing;
    refusing.m_RefuseCall = 3;
    EXPECT_EQ(wyWBX::RESULT_IO_ERROR, wyWBX::SaveMessage(&leaf, Leaf::m_WBXDescriptor, &refusing, Record));
    EXPECT_EQ(3u, refusing.m_Calls);
    EXPECT_EQ(2u, refusing.m_Sizes.size());
}

TEST(wyWBXSave, RefusalInsideNestedMessage)
{
    Simple m;
    memset(&m, 0, sizeof(m));
    // i32 (2 calls), data (3 calls), f (2 calls), leaf tag, leaf size, then
    // the nested value's tag is the 10th call.
    Recorder refusing;
    refusing.m_RefuseCall = 10;
    EXPECT_EQ(wyWBX::RESULT_IO_ERROR, wyWBX::SaveMessage(&m, Simple::m_WBXDescriptor, &refusing, Record));
    EXPECT_EQ(10u, refusing.m_Calls);
}

TEST(wyWBXSave, SizeMatchesArray)
{
    Simple m;
    memset(&m, 0, sizeof(m));
    m.m_Text = "some text to make the message longer than one write";
    uint32 size = 0;
    ASSERT_EQ(wyWBX::RESULT_OK, wyWBX::SaveMessageSize(&m, Simple::m_WBXDescriptor, &size));

    wyArray<uint8> out;
    out.SetCapacity(4); // forces growth on the way
    out.SetSize(2);     // whatever it held is dropped
    ASSERT_EQ(wyWBX::RESULT_OK, wyWBX::SaveMessageToArray(&m, Simple::m_WBXDescriptor, out));
    EXPECT_EQ(size, out.Size());
    Bytes saved = Save(m);
    ASSERT_EQ(saved.size(), out.Size());
    EXPECT_EQ(0, memcmp(saved.data(), out.Begin(), saved.size()));

    // An empty message encodes to no bytes.
    wyCodecTest::Empty empty;
    ASSERT_EQ(wyWBX::RESULT_OK, wyWBX::SaveMessageSize(&empty, wyCodecTest::Empty::m_WBXDescriptor, &size));
    EXPECT_EQ(0u, size);
}

TEST(wyWBXSave, FileRoundTrip)
{
    Simple m;
    memset(&m, 0, sizeof(m));
    m.m_I32 = -42;
    m.m_Text = "file";
    std::string path = std::string(WY_TEST_BUILD_DIR) + "/test_save_file.wbx";
    ASSERT_EQ(wyWBX::RESULT_OK, wyWBX::SaveMessageToFile(&m, Simple::m_WBXDescriptor, path.c_str()));
    void* loaded = 0;
    ASSERT_EQ(wyWBX::RESULT_OK, wyWBX::LoadMessageFromFile(path.c_str(), Simple::m_WBXDescriptor, &loaded));
    EXPECT_EQ(-42, ((const Simple*)loaded)->m_I32);
    EXPECT_STREQ("file", ((const Simple*)loaded)->m_Text);
    wyWBX::FreeMessage(loaded);
    remove(path.c_str());

    EXPECT_EQ(wyWBX::RESULT_IO_ERROR,
              wyWBX::SaveMessageToFile(&m, Simple::m_WBXDescriptor, (path + ".missing/dir/x.wbx").c_str()));
}

TEST(wyWBXSaveDeathTest, UnsupportedTypesAreContractViolations)
{
    wyCodecTest::Unsupported m;
    memset(&m, 0, sizeof(m));
    const wyWBX::Descriptor* d = wyCodecTest::Unsupported::m_WBXDescriptor;
    for (uint32 i = 0; i < d->m_FieldCount; ++i)
    {
        SCOPED_TRACE(d->m_Fields[i].m_Name);
        wyWBX::Descriptor one = *d;
        one.m_Fields = &d->m_Fields[i];
        one.m_FieldCount = 1;
        Recorder r;
        EXPECT_DEATH(wyWBX::SaveMessage(&m, &one, &r, Record), "unsupported WBX field type");
    }
    wyWBX::FieldDescriptor group = d->m_Fields[0];
    group.m_Type = wyWBX::TYPE_GROUP;
    wyWBX::Descriptor with_group = *d;
    with_group.m_Fields = &group;
    with_group.m_FieldCount = 1;
    Recorder r;
    EXPECT_DEATH(wyWBX::SaveMessage(&m, &with_group, &r, Record), "unsupported WBX field type");
}

TEST(wyWBXSaveDeathTest, ArrayOverCallerStorageCannotGrow)
{
    Simple m;
    memset(&m, 0, sizeof(m));
    uint8 storage[4];
    wyArray<uint8> out(storage, 0, sizeof(storage));
    EXPECT_DEATH(wyWBX::SaveMessageToArray(&m, Simple::m_WBXDescriptor, out), "user-allocated");
}

TEST(wyWBXSave, OutputStreamItems)
{
    struct StreamCase
    {
        const char* m_Name;
        bool (*m_Write)(wyWBX::OutputStream*);
        Bytes m_Expected;
    };
    const StreamCase cases[] = {
        {"varint32 0", [](wyWBX::OutputStream* s) { return s->WriteVarInt32(0); }, {0x00}},
        {"varint32 max", [](wyWBX::OutputStream* s) { return s->WriteVarInt32(0xffffffffu); },
         {0xff, 0xff, 0xff, 0xff, 0x0f}},
        {"sign-extended -2", [](wyWBX::OutputStream* s) { return s->WriteVarInt32SignExtended(-2); },
         {0xfe, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}},
        {"sign-extended 127", [](wyWBX::OutputStream* s) { return s->WriteVarInt32SignExtended(127); }, {0x7f}},
        {"int32 -1 as 32 bits", [](wyWBX::OutputStream* s) { return s->WriteInt32(-1); },
         {0xff, 0xff, 0xff, 0xff, 0x0f}},
        {"varint64 2^63", [](wyWBX::OutputStream* s) { return s->WriteVarInt64(1ULL << 63); },
         {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}},
        {"tag", [](wyWBX::OutputStream* s) { return s->WriteTag(16, wyWBX::WIRETYPE_LENGTH_DELIMITED); },
         {0x82, 0x01}},
        {"fixed32", [](wyWBX::OutputStream* s) { return s->WriteFixed32(0x01020304); }, {4, 3, 2, 1}},
        {"fixed64", [](wyWBX::OutputStream* s) { return s->WriteFixed64(0x0102030405060708ULL); },
         {8, 7, 6, 5, 4, 3, 2, 1}},
        {"double", [](wyWBX::OutputStream* s) { return s->WriteDouble(1.0); }, {0, 0, 0, 0, 0, 0, 0xf0, 0x3f}},
        {"bool", [](wyWBX::OutputStream* s) { return s->WriteBool(true); }, {0x01}},
    };
    for (const StreamCase& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        Recorder r;
        wyWBX::OutputStream s(Record, &r);
        EXPECT_TRUE(c.m_Write(&s));
        EXPECT_EQ(1u, r.m_Calls);
        EXPECT_EQ(c.m_Expected, r.m_Bytes);
    }
}

namespace
{
    // The encoding of Node { value = 1; children = [inner] } levels deep.
    Bytes NestedNodeBytes(uint32 levels)
    {
        Bytes inner = {0x08, 0x01};
        for (uint32 i = 1; i < levels; ++i)
        {
            Bytes outer = {0x08, 0x01, 0x12, (uint8)inner.size()}; // under 128 bytes at 31 levels
            outer.insert(outer.end(), inner.begin(), inner.end());
            inner.swap(outer);
        }
        return inner;
    }
}

// Each sub-message is sized once, however deep: the sizing pass records one
// size per sub-message (levels - 1 for a chain), each the length of the
// level below, and the encoding comes out as expected at every depth up to
// the decoder's bound. At 31 levels the old encoder took minutes; the whole
// table takes well under a millisecond in a release build.
TEST(wyWBXSave, NestedMessagesAreSizedOnce)
{
    using wyCodecTest::Node;
    const auto start = std::chrono::steady_clock::now();
    for (uint32 levels = 1; levels < wyWBX::WBX_MAX_NESTING; ++levels)
    {
        SCOPED_TRACE(levels);
        std::vector<Node> chain(levels);
        memset(chain.data(), 0, levels * sizeof(Node));
        for (uint32 i = 0; i < levels; ++i)
        {
            chain[i].m_Value = 1;
            if (i + 1 < levels)
            {
                chain[i].m_Children.m_Data = &chain[i + 1];
                chain[i].m_Children.m_ArrayCount = 1;
            }
        }
        wyArray<uint32> sizes;
        uint32 total = 0;
        ASSERT_EQ(wyWBX::RESULT_OK, wyWBX::SaveMessageSubSizes(&chain[0], Node::m_WBXDescriptor, sizes, &total));
        ASSERT_EQ(levels - 1, sizes.Size());
        for (uint32 i = 0; i + 1 < levels; ++i)
            EXPECT_EQ(NestedNodeBytes(levels - 1 - i).size(), sizes[i]) << "sub-message " << i;
        const Bytes expected = NestedNodeBytes(levels);
        EXPECT_EQ(expected.size(), total);
        EXPECT_EQ(expected, Save(chain[0]));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// Siblings and their children are sized in the order they are written.
TEST(wyWBXSave, SubSizesFollowTheWritingOrder)
{
    using wyCodecTest::Node;
    Node nodes[6];
    memset(nodes, 0, sizeof(nodes));
    // root { a { c, d }, b { e } }; values tell the sizes apart
    nodes[0].m_Children.m_Data = &nodes[1];
    nodes[0].m_Children.m_ArrayCount = 2;
    nodes[1].m_Children.m_Data = &nodes[3];
    nodes[1].m_Children.m_ArrayCount = 2;
    nodes[2].m_Children.m_Data = &nodes[5];
    nodes[2].m_Children.m_ArrayCount = 1;
    nodes[3].m_Value = 1;
    nodes[4].m_Value = 300;
    nodes[5].m_Value = -1;
    wyArray<uint32> sizes;
    uint32 total = 0;
    ASSERT_EQ(wyWBX::RESULT_OK, wyWBX::SaveMessageSubSizes(&nodes[0], Node::m_WBXDescriptor, sizes, &total));
    // a = 08 00 12 02 [c] 12 03 [d] -> 2 + 4 + 5; c = 2, d = 3, b = 2 + 2 + 11, e = 11
    ASSERT_EQ(5u, sizes.Size());
    const uint32 expected[] = {11, 2, 3, 15, 11};
    for (uint32 i = 0; i < 5; ++i)
        EXPECT_EQ(expected[i], sizes[i]) << i;
    EXPECT_EQ(Save(nodes[0]).size(), total);
    EXPECT_EQ(2u + 2 + 11 + 2 + 15, total);
}


// Encoding into an array keeps one byte for each sub-message's length and
// moves the sub-message up when its length needs two or three: the bytes
// equal the callback encoding's, and the array grows from empty on the way.
TEST(wyWBXSave, ArrayEncodingOfLongSubMessages)
{
    using wyCodecTest::Node;
    // The first child holds its value (2 bytes) and count empty nodes of 4
    // bytes each: 126/130 bytes and 16382/16386 bytes lie either side of the
    // one- to two-byte and two- to three-byte length boundaries.
    const uint32 grandchildren[] = {0, 31, 32, 4095, 4096};
    for (uint32 count : grandchildren)
    {
        SCOPED_TRACE(count);
        std::vector<Node> leaves(count); // value-initialised: all zero
        Node child[2];
        memset(child, 0, sizeof(child));
        child[0].m_Value = 7;
        child[0].m_Children.m_Data = leaves.data();
        child[0].m_Children.m_ArrayCount = count;
        child[1].m_Value = 300;
        Node root;
        memset(&root, 0, sizeof(root));
        root.m_Value = -1;
        root.m_Children.m_Data = child;
        root.m_Children.m_ArrayCount = 2;

        const Bytes expected = Save(root);
        wyArray<uint8> out;
        ASSERT_EQ(wyWBX::RESULT_OK, wyWBX::SaveMessageToArray(&root, Node::m_WBXDescriptor, out));
        ASSERT_EQ(expected.size(), out.Size());
        EXPECT_EQ(0, memcmp(expected.data(), out.Begin(), expected.size()));
        uint32 size = 0;
        ASSERT_EQ(wyWBX::RESULT_OK, wyWBX::SaveMessageSize(&root, Node::m_WBXDescriptor, &size));
        EXPECT_EQ(size, out.Size());
    }
}
