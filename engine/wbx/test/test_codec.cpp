// Decoder and encoder together: protoc-encoded fixtures, round trips,
// agreement with protoc --decode, and copied blocks under the offset option.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "wbx/wbx_codec.h"

#include "wbx_test/codec.wbx.h"

// POSIX leaves the declaration of environ to the program. ProtocDecode hands it to posix_spawn so
// that protoc runs with this process's environment.
extern char** environ;

using wyCodecTest::Leaf;
using wyCodecTest::Supported;

namespace
{
    const char* FIXTURE = WY_TEST_BUILD_DIR "/test_data/codec_supported.wbx";

    // A file that cannot be opened and an empty file both give an empty vector, so a caller that
    // needs data has to test for that itself.
    std::vector<uint8> ReadFile(const std::string& path)
    {
        std::vector<uint8> bytes;
        FILE* f = fopen(path.c_str(), "rb");
        if (!f)
            return bytes;
        uint8 buffer[4096];
        size_t n;
        // Only the n bytes just read are appended, because the last block is usually short: a
        // 5000-byte file arrives as 4096, then 904, then 0, which ends the loop.
        while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0)
            bytes.insert(bytes.end(), buffer, buffer + n);
        fclose(f);
        return bytes;
    }

    // Runs protoc --decode=type with stdin from input_path; its standard
    // output is returned in *out. No shell: arguments as a list.
    bool ProtocDecode(const char* type, const std::string& input_path, std::string* out)
    {
        // The text goes next to the input, so "x.wbx" produces "x.wbx.txt". It is removed again
        // once it has been read.
        std::string output_path = input_path + ".txt";
        std::string decode = std::string("--decode=") + type;
        std::string inc_test = std::string("-I") + WY_CODEC_TEST_PROTO_DIR;
        std::string inc_root = std::string("-I") + WY_WBX_PROTO_ROOT;
        // posix_spawn needs the null pointer at the end to find the length of the list. The
        // entries borrow the buffers of the strings above, which must stay alive and unchanged
        // until the spawn. The schema path is relative and is looked up under the -I directories.
        const char* argv[] = {WY_PROTOC, decode.c_str(), inc_test.c_str(), inc_root.c_str(),
                              "wbx_test/codec.proto", 0};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // These actions take effect in the child only: descriptor 0 becomes the input file and
        // descriptor 1 the output file, while the test's own standard streams stay as they are.
        posix_spawn_file_actions_addopen(&actions, 0, input_path.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid;
        // posix_spawn returns an error number instead of setting errno, and pid holds a usable
        // value only when it returns 0.
        int spawned = posix_spawn(&pid, WY_PROTOC, &actions, 0, (char* const*)argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0)
            return false;
        int status = 0;
        // WEXITSTATUS has a meaning only after WIFEXITED is true, so the order of the tests
        // matters; a child killed by a signal counts as failure. Waiting also ensures that the
        // output is complete before it is read.
        if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return false;
        std::vector<uint8> text = ReadFile(output_path);
        out->assign(text.begin(), text.end());
        remove(output_path.c_str());
        return true;
    }

    // The values of test/data/codec_supported.txt; absent optional fields
    // hold their schema defaults.
    void CheckFixture(const Supported& m)
    {
        // The floating-point values here are exact in binary, so plain equality works. A failing
        // ASSERT leaves only CheckFixture, not the calling test, which goes on to free its
        // message.
        EXPECT_EQ(-0.125, m.m_ODouble);
        EXPECT_EQ(-2.25f, m.m_OFloat);              // default
        EXPECT_EQ(-3, m.m_OInt64);                  // default
        EXPECT_EQ(0xffffffffffffffffULL, m.m_OUint64); // default
        EXPECT_EQ(-1, m.m_OInt32);
        EXPECT_TRUE(m.m_OBool);                     // default
        EXPECT_STREQ("h\xc3\xa9llo", m.m_OString);
        EXPECT_STREQ("inner", m.m_OMessage.m_Name);
        EXPECT_EQ(42, m.m_OMessage.m_Value);        // default
        // Counts are asserted before elements are read, so a short array ends the check instead of
        // being indexed past its end.
        ASSERT_EQ(2u, m.m_OMessage.m_Ids.m_ArrayCount);
        EXPECT_EQ(1u, m.m_OMessage.m_Ids[0]);
        EXPECT_EQ(300u, m.m_OMessage.m_Ids[1]);
        ASSERT_EQ(3u, m.m_OBytes.m_ArrayCount);
        // The first byte is zero, so a string comparison would stop at once; memcmp looks at all
        // three.
        EXPECT_EQ(0, memcmp("\x00\x01\xff", m.m_OBytes.m_Data, 3));
        EXPECT_EQ(4000000000u, m.m_OUint32);        // default
        EXPECT_EQ(wyCodecTest::MODE_NEGATIVE, m.m_OEnum);

        EXPECT_EQ(2.5, m.m_RDouble);
        EXPECT_EQ(3.25f, m.m_RFloat);
        EXPECT_EQ((int64)0x8000000000000000ULL, m.m_RInt64);
        EXPECT_EQ(0xffffffffffffffffULL, m.m_RUint64);
        EXPECT_EQ((int32)0x80000000u, m.m_RInt32);
        EXPECT_TRUE(m.m_RBool);
        // EXPECT_STREQ tells a null pointer from "", so an empty string has to decode to a real,
        // terminated empty text.
        EXPECT_STREQ("", m.m_RString);
        EXPECT_STREQ("leaf", m.m_RMessage.m_Name);  // default inside a present message
        EXPECT_EQ(-7, m.m_RMessage.m_Value);
        ASSERT_EQ(3u, m.m_RBytes.m_ArrayCount);
        EXPECT_EQ(0, memcmp("xyz", m.m_RBytes.m_Data, 3));
        EXPECT_EQ(4294967295u, m.m_RUint32);
        EXPECT_EQ(wyCodecTest::MODE_OFF, m.m_REnum);

        ASSERT_EQ(2u, m.m_PDouble.m_ArrayCount);
        EXPECT_EQ(1.0, m.m_PDouble[0]);
        EXPECT_EQ(-1.0, m.m_PDouble[1]);
        ASSERT_EQ(1u, m.m_PFloat.m_ArrayCount);
        EXPECT_EQ(0.5f, m.m_PFloat[0]);
        ASSERT_EQ(2u, m.m_PInt64.m_ArrayCount);
        EXPECT_EQ(-2, m.m_PInt64[0]);
        // This value needs more than 32 bits; cut to 32 it would read 705032704.
        EXPECT_EQ(5000000000LL, m.m_PInt64[1]);
        ASSERT_EQ(1u, m.m_PUint64.m_ArrayCount);
        EXPECT_EQ(1u, m.m_PUint64[0]);
        ASSERT_EQ(3u, m.m_PInt32.m_ArrayCount);
        EXPECT_EQ(-100, m.m_PInt32[0]);
        EXPECT_EQ(100, m.m_PInt32[1]);
        // A zero in a repeated field is still an element and has to be counted.
        EXPECT_EQ(0, m.m_PInt32[2]);
        ASSERT_EQ(2u, m.m_PBool.m_ArrayCount);
        EXPECT_TRUE(m.m_PBool[0]);
        EXPECT_FALSE(m.m_PBool[1]);
        ASSERT_EQ(3u, m.m_PString.m_ArrayCount);
        EXPECT_STREQ("a", m.m_PString[0]);
        EXPECT_STREQ("", m.m_PString[1]);
        EXPECT_STREQ("ccc", m.m_PString[2]);
        ASSERT_EQ(3u, m.m_PMessage.m_ArrayCount);
        EXPECT_STREQ("m0", m.m_PMessage[0].m_Name);
        EXPECT_EQ(42, m.m_PMessage[0].m_Value);
        EXPECT_STREQ("leaf", m.m_PMessage[1].m_Name);
        EXPECT_EQ(1, m.m_PMessage[1].m_Value);
        ASSERT_EQ(1u, m.m_PMessage[1].m_Ids.m_ArrayCount);
        EXPECT_EQ(7u, m.m_PMessage[1].m_Ids[0]);
        EXPECT_STREQ("leaf", m.m_PMessage[2].m_Name);
        EXPECT_EQ(0u, m.m_PMessage[2].m_Ids.m_ArrayCount);
        ASSERT_EQ(1u, m.m_PUint32.m_ArrayCount);
        EXPECT_EQ(77u, m.m_PUint32[0]);
        ASSERT_EQ(2u, m.m_PEnum.m_ArrayCount);
        EXPECT_EQ(wyCodecTest::MODE_NEGATIVE, m.m_PEnum[0]);
        EXPECT_EQ(wyCodecTest::MODE_ON, m.m_PEnum[1]);

        EXPECT_EQ(1.0f, m.m_OQuat.m_X);
        EXPECT_EQ(0.0f, m.m_OQuat.m_Y);
        EXPECT_EQ(0.0f, m.m_OQuat.m_Z);
        EXPECT_EQ(0.5f, m.m_OQuat.m_W);
    }

    // Copies the encoding into a std::vector so that tests can compare results with ==. ASSERT
    // macros cannot be used in a function that returns a value, so a failed save is recorded and
    // the function still returns what the array holds.
    std::vector<uint8> SaveToVector(const void* message, const wyWBX::Descriptor* d)
    {
        wyArray<uint8> out;
        EXPECT_EQ(wyWBX::RESULT_OK, wyWBX::SaveMessageToArray(message, d, out));
        return std::vector<uint8>(out.Begin(), out.End());
    }
}

TEST(wyWBXCodec, ProtocEncodedFixtureDecodes)
{
    void* message = 0;
    ASSERT_EQ(wyWBX::RESULT_OK, wyWBX::LoadMessageFromFile(FIXTURE, Supported::m_WBXDescriptor, &message));
    CheckFixture(*(const Supported*)message);
    wyWBX::FreeMessage(message);
}

TEST(wyWBXCodec, DecodeEncodeDecode)
{
    std::vector<uint8> input = ReadFile(FIXTURE);
    ASSERT_FALSE(input.empty());
    void* first = 0;
    ASSERT_EQ(wyWBX::RESULT_OK, wyWBX::LoadMessage(input.data(), (uint32)input.size(), Supported::m_WBXDescriptor, &first));
    std::vector<uint8> encoded = SaveToVector(first, Supported::m_WBXDescriptor);

    void* second = 0;
    ASSERT_EQ(wyWBX::RESULT_OK,
              wyWBX::LoadMessage(encoded.data(), (uint32)encoded.size(), Supported::m_WBXDescriptor, &second));
    // The second message is checked against the literal values rather than against the first, so a
    // value lost in either step shows up.
    CheckFixture(*(const Supported*)second);
    // Encoding is stable from here on: nothing was lost or added.
    EXPECT_EQ(encoded, SaveToVector(second, Supported::m_WBXDescriptor));
    // Absent optional fields were written with their defaults, so the
    // second encoding is longer than protoc's.
    EXPECT_GT(encoded.size(), input.size());
    // Both messages stay alive until here because the encodings above are made from them; each
    // load needs its own FreeMessage.
    wyWBX::FreeMessage(first);
    wyWBX::FreeMessage(second);
}

// Lets protoc judge the encoder. A mistake made the same way in our encoder and decoder would
// cancel out in a round trip, but not here.
TEST(wyWBXCodec, ProtocReadsOurEncoding)
{
    void* message = 0;
    ASSERT_EQ(wyWBX::RESULT_OK, wyWBX::LoadMessageFromFile(FIXTURE, Supported::m_WBXDescriptor, &message));
    std::string path = std::string(WY_TEST_BUILD_DIR) + "/test_codec_ours.wbx";
    ASSERT_EQ(wyWBX::RESULT_OK, wyWBX::SaveMessageToFile(message, Supported::m_WBXDescriptor, path.c_str()));
    // The file now holds everything the rest of the test needs, so the message can go before
    // protoc runs.
    wyWBX::FreeMessage(message);

    std::string text;
    ASSERT_TRUE(ProtocDecode("wyCodecTest.Supported", path, &text));
    remove(path.c_str());
    // Every field the fixture left out appears with its default.
    const char* expected =
        "o_double: -0.125\n"
        "o_float: -2.25\n"
        "o_int64: -3\n"
        "o_uint64: 18446744073709551615\n"
        "o_int32: -1\n"
        "o_bool: true\n"
        "o_string: \"h\\303\\251llo\"\n"
        "o_message {\n  name: \"inner\"\n  value: 42\n  ids: 1\n  ids: 300\n}\n"
        "o_bytes: \"\\000\\001\\377\"\n"
        "o_uint32: 4000000000\n"
        "o_enum: MODE_NEGATIVE\n"
        "r_double: 2.5\n"
        "r_float: 3.25\n"
        "r_int64: -9223372036854775808\n"
        "r_uint64: 18446744073709551615\n"
        "r_int32: -2147483648\n"
        "r_bool: true\n"
        "r_string: \"\"\n"
        "r_message {\n  name: \"leaf\"\n  value: -7\n}\n"
        "r_bytes: \"xyz\"\n"
        "r_uint32: 4294967295\n"
        "r_enum: MODE_OFF\n"
        "p_double: 1\n"
        "p_double: -1\n"
        "p_float: 0.5\n"
        "p_int64: -2\n"
        "p_int64: 5000000000\n"
        "p_uint64: 1\n"
        "p_int32: -100\n"
        "p_int32: 100\n"
        "p_int32: 0\n"
        "p_bool: true\n"
        "p_bool: false\n"
        "p_string: \"a\"\n"
        "p_string: \"\"\n"
        "p_string: \"ccc\"\n"
        "p_message {\n  name: \"m0\"\n  value: 42\n}\n"
        "p_message {\n  name: \"leaf\"\n  value: 1\n  ids: 7\n}\n"
        "p_message {\n  name: \"leaf\"\n  value: 42\n}\n"
        "p_uint32: 77\n"
        "p_enum: MODE_NEGATIVE\n"
        "p_enum: MODE_ON\n"
        "o_quat {\n  x: 1\n  y: 0\n  z: 0\n  w: 0.5\n}\n";
    // The whole text is compared, so order, missing fields and extra fields all count. protoc
    // prints bytes outside ASCII in octal: 0xc3 0xa9 appears as \303\251.
    EXPECT_EQ(expected, text);
}

namespace
{
    // Reads a pointer member of a block loaded with OPTION_OFFSET_STRINGS:
    // it holds an offset from the block start, inside the block.
    template <typename T>
    const T* At(const uint8* base, uint32 size, const void* member)
    {
        // The pointer's numeric value is the offset: 64 means base + 64. An offset equal to size
        // is already outside the block. Only the start is checked, not the length of what lies
        // there.
        uintptr offset = (uintptr)member;
        EXPECT_LT(offset, (uintptr)size);
        // EXPECT_LT records a failure but does not stop, so the range is tested again here and a
        // bad offset yields null instead of an address outside the block.
        return offset < size ? (const T*)(base + offset) : 0;
    }
}

TEST(wyWBXCodec, OffsetBlockCopiedReadsBackWhole)
{
    std::vector<uint8> input = ReadFile(FIXTURE);
    void* decoded = 0;
    uint32 size = 0;
    ASSERT_EQ(wyWBX::RESULT_OK, wyWBX::LoadMessage(input.data(), (uint32)input.size(), Supported::m_WBXDescriptor,
                                                   &decoded, wyWBX::OPTION_OFFSET_STRINGS, &size));
    // The copy lives at another address and the original is gone: any
    // member still pointing into the original would read freed memory.
    uint8* copy = (uint8*)aligned_alloc(16, (size + 15) & ~15u);
    // size covers the whole block, strings and arrays included, so one memcpy moves everything.
    // The allocation is rounded up to a multiple of 16 to suit aligned_alloc, for example 100 to
    // 112; the bytes past size stay unset. The copy must come before FreeMessage.
    memcpy(copy, decoded, size);
    wyWBX::FreeMessage(decoded);

    // Numbers and counts can be read directly through m. Pointer members hold offsets and must go
    // through At before they are dereferenced.
    const Supported& m = *(const Supported*)copy;
    EXPECT_STREQ("h\xc3\xa9llo", At<char>(copy, size, m.m_OString));
    EXPECT_STREQ("", At<char>(copy, size, m.m_RString));
    EXPECT_STREQ("inner", At<char>(copy, size, m.m_OMessage.m_Name));
    const uint32* ids = At<uint32>(copy, size, m.m_OMessage.m_Ids.m_Data);
    ASSERT_NE(nullptr, ids);
    EXPECT_EQ(1u, ids[0]);
    EXPECT_EQ(300u, ids[1]);
    ASSERT_EQ(3u, m.m_OBytes.m_ArrayCount);
    EXPECT_EQ(0, memcmp("\x00\x01\xff", At<uint8>(copy, size, m.m_OBytes.m_Data), 3));
    EXPECT_EQ(0, memcmp("xyz", At<uint8>(copy, size, m.m_RBytes.m_Data), 3));

    // Two steps are needed for repeated strings: the array is found through an offset, and each of
    // its elements is an offset again.
    const char* const* strings = At<const char*>(copy, size, m.m_PString.m_Data);
    ASSERT_NE(nullptr, strings);
    ASSERT_EQ(3u, m.m_PString.m_ArrayCount);
    EXPECT_STREQ("a", At<char>(copy, size, strings[0]));
    EXPECT_STREQ("", At<char>(copy, size, strings[1]));
    EXPECT_STREQ("ccc", At<char>(copy, size, strings[2]));

    // The Leaf records lie one after another in the array, so they can be indexed directly. The
    // pointers inside them still count from the start of the block, not from the Leaf.
    const Leaf* leaves = At<Leaf>(copy, size, m.m_PMessage.m_Data);
    ASSERT_NE(nullptr, leaves);
    ASSERT_EQ(3u, m.m_PMessage.m_ArrayCount);
    EXPECT_STREQ("m0", At<char>(copy, size, leaves[0].m_Name));
    EXPECT_STREQ("leaf", At<char>(copy, size, leaves[1].m_Name));
    EXPECT_EQ(7u, At<uint32>(copy, size, leaves[1].m_Ids.m_Data)[0]);

    const int64* i64 = At<int64>(copy, size, m.m_PInt64.m_Data);
    EXPECT_EQ(5000000000LL, i64[1]);
    const wyCodecTest::Mode* modes = At<wyCodecTest::Mode>(copy, size, m.m_PEnum.m_Data);
    EXPECT_EQ(wyCodecTest::MODE_ON, modes[1]);
    EXPECT_EQ(-7, m.m_RMessage.m_Value);
    // The copy came from aligned_alloc and is released with free, unlike the decoded block, which
    // went back through FreeMessage.
    free(copy);
}
