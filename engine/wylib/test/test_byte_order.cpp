/*
 * Checks the wyByteOrder readers and writers for 16, 32 and 64 bits against one table of byte
 * patterns and their values in both orders. Read and Write pick the function from a row's width
 * and the wanted order, so a single loop covers them all. Each row is placed in a buffer of filler
 * bytes at eight successive offsets.
 */
#include <string.h>

#include <gtest/gtest.h>
#include <wylib/byte_order.h>

namespace
{
    // Only the first m_Width bytes count; the rest of m_Bytes is zero and is neither copied nor
    // compared.
    struct Case
    {
        uint32 m_Width;  // bytes: 2, 4 or 8
        uint8 m_Bytes[8];
        uint64 m_LE;
        uint64 m_BE;
    };

    const Case CASES[] = {
        {2, {0x01, 0x02}, 0x0201u, 0x0102u},
        {2, {0xff, 0x00}, 0x00ffu, 0xff00u},
        {2, {0x80, 0x7f}, 0x7f80u, 0x807fu},
        {4, {0x01, 0x02, 0x03, 0x04}, 0x04030201u, 0x01020304u},
        {4, {0xff, 0x00, 0x00, 0x00}, 0x000000ffu, 0xff000000u},
        {4, {0x00, 0x00, 0x00, 0x80}, 0x80000000u, 0x00000080u},
        {4, {0xfe, 0xff, 0xff, 0xff}, 0xfffffffeu, 0xfeffffffu},
        {8, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}, 0x0807060504030201ull, 0x0102030405060708ull},
        {8, {0xff, 0, 0, 0, 0, 0, 0, 0x80}, 0x80000000000000ffull, 0xff00000000000080ull},
        {8, {0, 0, 0, 0x80, 0x01, 0, 0, 0}, 0x0000000180000000ull, 0x0000008001000000ull},
    };

    // Narrow results widen to 64 bits before the comparison. Rows with the top bit set, such as
    // 0xfffffffe, would thus show up a sign-extended result.
    uint64 Read(const Case& c, bool little, const uint8* p)
    {
        switch (c.m_Width)
        {
        case 2: return little ? wyByteOrder::ReadU16LE(p) : wyByteOrder::ReadU16BE(p);
        case 4: return little ? wyByteOrder::ReadU32LE(p) : wyByteOrder::ReadU32BE(p);
        default: return little ? wyByteOrder::ReadU64LE(p) : wyByteOrder::ReadU64BE(p);
        }
    }

    // The value is cut to the row's width. Nothing is lost, as the table's values fit their
    // widths.
    void Write(const Case& c, bool little, uint8* p, uint64 v)
    {
        switch (c.m_Width)
        {
        case 2: little ? wyByteOrder::WriteU16LE(p, (uint16)v) : wyByteOrder::WriteU16BE(p, (uint16)v); break;
        case 4: little ? wyByteOrder::WriteU32LE(p, (uint32)v) : wyByteOrder::WriteU32BE(p, (uint32)v); break;
        default: little ? wyByteOrder::WriteU64LE(p, v) : wyByteOrder::WriteU64BE(p, v); break;
        }
    }
}

// Every width and order, read and written at each offset of a buffer (most
// of them unaligned): the value must match the table, a write must give back
// the same bytes and touch no byte beside them.
TEST(wyByteOrder, ReadAndWriteAtAnyOffset)
{
    // This value occurs in none of the table's bytes, so a stray write of one of them cannot pass
    // for filler.
    const uint8 FILL = 0xa5;
    for (const Case& c : CASES)
    {
        for (int order = 0; order < 2; ++order)
        {
            const bool little = order == 0;
            const uint64 value = little ? c.m_LE : c.m_BE;
            for (uint32 offset = 0; offset < 8; ++offset)
            {
                SCOPED_TRACE(testing::Message() << c.m_Width << " bytes, " << (little ? "LE" : "BE") << ", offset "
                                                << offset << ", value 0x" << std::hex << value);
                // 8 guard bytes, an offset of up to 7 and a width of up to 8 make 23, so at least
                // one guard byte remains behind the value.
                uint8 buffer[24];
                memset(buffer, FILL, sizeof(buffer));
                memcpy(buffer + 8 + offset, c.m_Bytes, c.m_Width);
                EXPECT_EQ(value, Read(c, little, buffer + 8 + offset));

                // Wipes the pattern copied in for the read; otherwise a Write that did nothing
                // would pass.
                memset(buffer, FILL, sizeof(buffer));
                Write(c, little, buffer + 8 + offset, value);
                EXPECT_EQ(0, memcmp(buffer + 8 + offset, c.m_Bytes, c.m_Width));
                for (uint32 i = 0; i < sizeof(buffer); ++i)
                {
                    // For width 4 at offset 3 the value fills bytes 11 to 14; bytes 0 to 10 and 15
                    // to 23 must still be filler.
                    bool outside = i < 8 + offset || i >= 8 + offset + c.m_Width;
                    EXPECT_TRUE(!outside || buffer[i] == FILL) << "byte " << i;
                }
            }
        }
    }
}
