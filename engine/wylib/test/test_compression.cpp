/*
 * Tests the zlib and LZ4 wrappers with generated content, from plain round trips to damaged
 * streams and refused sizes. The zlib calls hand their output piece by piece to a callback, here
 * SinkWriter, which collects it in a Sink and can refuse a chosen piece. The LZ4 calls fill a
 * buffer of the caller's, so their tests are mostly about sizes and bounds. ExactBuffer supplies
 * heap blocks without slack where a stray access should be noticed.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>
#include <wylib/lz4.h>
#include <wylib/zlib.h>

namespace
{
    // Deterministic content: text-like runs (compressible) or noise.
    std::vector<uint8> MakeContent(uint32 size, bool noise)
    {
        std::vector<uint8> v(size);
        // The seed is fixed so that failures repeat, and must not be zero: the xorshift step below
        // would then yield zero for ever.
        uint32 x = 2463534242u;
        for (uint32 i = 0; i < size; ++i)
        {
            x ^= x << 13; x ^= x >> 17; x ^= x << 5;
            // The text index moves on once in three bytes, and the low bit of x shifts it by one
            // at random. At i = 6 the index is 2 or 3, giving 'e' or 'n'. The result compresses
            // well without being a plain repetition.
            v[i] = noise ? (uint8)x : (uint8)("wyengine message "[(i / 3 + (x & 1)) % 17]);
        }
        return v;
    }

    struct Sink
    {
        std::vector<uint8> m_Bytes;
        std::vector<uint32> m_Pieces;
        // The default of -1 equals no piece count, so such a sink accepts everything.
        int m_RefuseAfter = -1; // refuse the piece with this index
    };

    bool SinkWriter(void* context, const void* data, uint32 size)
    {
        Sink* sink = (Sink*)context;
        // The test comes before the piece is stored, so m_Pieces and m_Bytes hold accepted pieces
        // only. With m_RefuseAfter = 1 the first piece is kept and the second refused.
        if ((int)sink->m_Pieces.size() == sink->m_RefuseAfter)
            return false;
        sink->m_Pieces.push_back(size);
        sink->m_Bytes.insert(sink->m_Bytes.end(), (const uint8*)data, (const uint8*)data + size);
        return true;
    }

    std::vector<uint8> Deflate(const std::vector<uint8>& in, int level = -1)
    {
        Sink sink;
        // EXPECT is used because the ASSERT macros return without a value and cannot stand in a
        // function that returns one. A failure is recorded and the caller goes on with whatever
        // was collected.
        EXPECT_EQ(wyZlib::RESULT_OK, wyZlib::DeflateBuffer(in.data(), (uint32)in.size(), level, &sink, SinkWriter));
        return sink.m_Bytes;
    }

    std::vector<uint8> Lz4Compress(const std::vector<uint8>& in)
    {
        int bound = 0;
        // The bound is the worst case for this input size. The buffer is allocated at that size
        // and then cut to what the compressor reports.
        EXPECT_EQ(wyLZ4::RESULT_OK, wyLZ4::MaxCompressedSize((int)in.size(), &bound));
        std::vector<uint8> out(bound);
        int size = 0;
        EXPECT_EQ(wyLZ4::RESULT_OK, wyLZ4::CompressBuffer(in.data(), (uint32)in.size(), out.data(), &size));
        out.resize(size);
        return out;
    }

    // An exactly sized heap copy, so that a read past its end is caught by ASan.
    struct ExactBuffer
    {
        // malloc(0) may return null, so an empty buffer still gets one byte. The copy is skipped
        // for size 0 because the source may then be null, which memcpy does not allow.
        explicit ExactBuffer(const uint8* data, size_t size) : m_Data((uint8*)malloc(size ? size : 1)), m_Size(size)
        {
            if (size)
                memcpy(m_Data, data, size);
        }
        // The contents start uninitialised; this form is for output buffers.
        explicit ExactBuffer(size_t size) : m_Data((uint8*)malloc(size ? size : 1)), m_Size(size) {}
        ~ExactBuffer() { free(m_Data); }
        uint8* m_Data;
        size_t m_Size;
    };

    const char HELLO[] = "hello, hello, hello wyengine\n";
    // `gzip -n -9` of HELLO.
    const uint8 HELLO_GZIP[] = {
        0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x03, 0xcb, 0x48,
        0xcd, 0xc9, 0xc9, 0xd7, 0x51, 0xc8, 0x40, 0xa2, 0x14, 0xca, 0x2b, 0x53,
        0xf3, 0xd2, 0x33, 0xf3, 0x52, 0xb9, 0x00, 0x8c, 0x9a, 0xd1, 0x0a, 0x1d,
        0x00, 0x00, 0x00,
    };
    // Python's zlib.compress of HELLO.
    const uint8 HELLO_ZLIB[] = {
        0x78, 0x9c, 0xcb, 0x48, 0xcd, 0xc9, 0xc9, 0xd7, 0x51, 0xc8, 0x40, 0xa2,
        0x14, 0xca, 0x2b, 0x53, 0xf3, 0xd2, 0x33, 0xf3, 0x52, 0xb9, 0x00, 0x9c,
        0xcd, 0x0a, 0x65,
    };
}

TEST(wyZlib, GzipAndZlibWrappersInflateToSameBytes)
{
    Sink gz, zl;
    // Both wrappers go through the same call with no hint about the format, so InflateBuffer has
    // to tell them apart from the data.
    EXPECT_EQ(wyZlib::RESULT_OK, wyZlib::InflateBuffer(HELLO_GZIP, sizeof(HELLO_GZIP), &gz, SinkWriter));
    EXPECT_EQ(wyZlib::RESULT_OK, wyZlib::InflateBuffer(HELLO_ZLIB, sizeof(HELLO_ZLIB), &zl, SinkWriter));
    std::string expected(HELLO);
    EXPECT_EQ(expected, std::string(gz.m_Bytes.begin(), gz.m_Bytes.end()));
    EXPECT_EQ(expected, std::string(zl.m_Bytes.begin(), zl.m_Bytes.end()));
}

TEST(wyZlib, RoundTripsAtEveryLevelAndOutputComesInPieces)
{
    std::vector<uint8> content = MakeContent(40000, false);
    for (int level = -1; level <= 9; ++level)
    {
        std::vector<uint8> packed = Deflate(content, level);
        Sink sink;
        ASSERT_EQ(wyZlib::RESULT_OK, wyZlib::InflateBuffer(packed.data(), (uint32)packed.size(), &sink, SinkWriter)) << level;
        EXPECT_EQ(content, sink.m_Bytes) << level;
        // Pieces are cut from the inflated output, so the compression level does not affect them:
        // 40000 = 16384 + 16384 + 7232.
        EXPECT_EQ((std::vector<uint32>{16384, 16384, 7232}), sink.m_Pieces) << level;
    }
    // Incompressible input deflates to several full pieces plus a last one.
    std::vector<uint8> noise = MakeContent(50000, true);
    Sink packed;
    ASSERT_EQ(wyZlib::RESULT_OK, wyZlib::DeflateBuffer(noise.data(), (uint32)noise.size(), 9, &packed, SinkWriter));
    // Noise hardly shrinks, and 50000 bytes are a little more than three pieces of 16384, so a
    // fourth is needed.
    ASSERT_GE(packed.m_Pieces.size(), 4u);
    // Leaves out the last piece, the one that may be shorter.
    for (size_t i = 0; i + 1 < packed.m_Pieces.size(); ++i)
        EXPECT_EQ(wyZlib::PIECE_SIZE, packed.m_Pieces[i]);
    Sink back;
    ASSERT_EQ(wyZlib::RESULT_OK, wyZlib::InflateBuffer(packed.m_Bytes.data(), (uint32)packed.m_Bytes.size(), &back, SinkWriter));
    EXPECT_EQ(noise, back.m_Bytes);
}

TEST(wyZlib, EmptyInputDeflatesToHeaderAndTrailer)
{
    Sink sink;
    // A null input pointer is accepted together with size 0, and the result is still a complete
    // stream that inflates to nothing.
    ASSERT_EQ(wyZlib::RESULT_OK, wyZlib::DeflateBuffer(0, 0, -1, &sink, SinkWriter));
    const uint8 expected[] = {0x78, 0x9c, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01};
    EXPECT_EQ(std::vector<uint8>(expected, expected + sizeof(expected)), sink.m_Bytes);
    Sink back;
    EXPECT_EQ(wyZlib::RESULT_OK, wyZlib::InflateBuffer(sink.m_Bytes.data(), (uint32)sink.m_Bytes.size(), &back, SinkWriter));
    EXPECT_TRUE(back.m_Bytes.empty());
}

TEST(wyZlib, CutOrDamagedStreamIsDataErrorAfterPartialOutput)
{
    // Noise keeps the packed size close to the original, so half of the stream still yields a good
    // part of the content before it ends.
    std::vector<uint8> content = MakeContent(40000, true);
    std::vector<uint8> packed = Deflate(content);
    {
        Sink sink;
        ExactBuffer cut(packed.data(), packed.size() / 2);
        EXPECT_EQ(wyZlib::RESULT_DATA_ERROR, wyZlib::InflateBuffer(cut.m_Data, (uint32)cut.m_Size, &sink, SinkWriter));
        ASSERT_GT(sink.m_Bytes.size(), 0u);
        ASSERT_LT(sink.m_Bytes.size(), content.size());
        // What reached the writer before the error is a true prefix of the content. A caller that
        // stores pieces as they arrive must therefore discard them when the result is an error.
        EXPECT_TRUE(std::equal(sink.m_Bytes.begin(), sink.m_Bytes.end(), content.begin()));
    }
    {
        // A stream missing only its checksum is cut too.
        Sink sink;
        // A zlib stream ends in a four-byte checksum. Without it the writer has already received
        // the whole content, yet the call reports an error: only the result tells whether the
        // output was verified.
        EXPECT_EQ(wyZlib::RESULT_DATA_ERROR, wyZlib::InflateBuffer(packed.data(), (uint32)packed.size() - 4, &sink, SinkWriter));
        EXPECT_EQ(content, sink.m_Bytes);
    }
    struct { const char* name; std::vector<uint8> bytes; } cases[] = {
        {"empty", {}},
        {"not a stream", {'h', 'e', 'l', 'l', 'o', '!', '!', '!'}},
        {"bad checksum", std::vector<uint8>(HELLO_ZLIB, HELLO_ZLIB + sizeof(HELLO_ZLIB))},
        {"preset dictionary", {0x78, 0xbb, 0x00, 0x00, 0x00, 0x01, 0x03, 0x00}},
    };
    // Flips one bit of the checksum in the "bad checksum" row. The index depends on the order of
    // the table, so a row inserted above it must move the index too.
    cases[2].bytes.back() ^= 1;
    for (auto& c : cases)
    {
        Sink sink;
        ExactBuffer in(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(wyZlib::RESULT_DATA_ERROR, wyZlib::InflateBuffer(in.m_Data, (uint32)in.m_Size, &sink, SinkWriter)) << c.name;
    }
}

TEST(wyZlib, RefusingWriterStopsWithErrno)
{
    std::vector<uint8> content = MakeContent(40000, false);
    std::vector<uint8> packed = Deflate(content);
    Sink inflated;
    // Accepts piece 0 and refuses piece 1, so exactly one piece of 16384 bytes remains recorded.
    inflated.m_RefuseAfter = 1;
    EXPECT_EQ(wyZlib::RESULT_ERRNO, wyZlib::InflateBuffer(packed.data(), (uint32)packed.size(), &inflated, SinkWriter));
    EXPECT_EQ((std::vector<uint32>{16384}), inflated.m_Pieces);

    std::vector<uint8> noise = MakeContent(40000, true);
    Sink deflated;
    // Refuses the very first piece, so nothing may be recorded and the compressor has to pass the
    // failure on.
    deflated.m_RefuseAfter = 0;
    EXPECT_EQ(wyZlib::RESULT_ERRNO, wyZlib::DeflateBuffer(noise.data(), (uint32)noise.size(), 6, &deflated, SinkWriter));
    EXPECT_TRUE(deflated.m_Pieces.empty());
}

TEST(wyZlib, BadLevelIsZlibsStreamError)
{
    Sink sink;
    // 10 and -2 lie just outside the accepted levels -1 to 9. The call must fail before the writer
    // gets a piece.
    EXPECT_EQ(wyZlib::RESULT_STREAM_ERROR, wyZlib::DeflateBuffer(HELLO, 5, 10, &sink, SinkWriter));
    EXPECT_EQ(wyZlib::RESULT_STREAM_ERROR, wyZlib::DeflateBuffer(HELLO, 5, -2, &sink, SinkWriter));
    EXPECT_TRUE(sink.m_Pieces.empty());
}

TEST(wyLZ4, RoundTrips)
{
    struct { const char* name; uint32 size; bool noise; } cases[] = {
        {"empty", 0, false}, {"one byte", 1, false}, {"text", 100000, false}, {"noise", 65536, true},
    };
    for (auto& c : cases)
    {
        std::vector<uint8> content = MakeContent(c.size, c.noise);
        std::vector<uint8> packed = Lz4Compress(content);
        // Very short inputs cannot shrink and noise does not, so the ratio is checked for the long
        // text alone.
        if (!c.noise && c.size > 1000)
        {
            EXPECT_LT(packed.size(), content.size() / 2) << c.name;
        }

        ExactBuffer in(packed.data(), packed.size());
        ExactBuffer out(content.size());
        // No decoder could report -7 as a size, so a match below proves that out_size was written,
        // even for the empty case.
        int out_size = -7;
        ASSERT_EQ(wyLZ4::RESULT_OK, wyLZ4::DecompressBuffer(in.m_Data, (uint32)in.m_Size, out.m_Data, (uint32)out.m_Size, &out_size)) << c.name;
        ASSERT_EQ((int)c.size, out_size) << c.name;
        EXPECT_EQ(content, std::vector<uint8>(out.m_Data, out.m_Data + c.size)) << c.name;

        // Clears the first decoder's output; otherwise the comparison below would pass even if the
        // fast decoder wrote nothing.
        memset(out.m_Data, 0, out.m_Size);
        ASSERT_EQ(wyLZ4::RESULT_OK, wyLZ4::DecompressBufferFast(in.m_Data, (uint32)in.m_Size, out.m_Data, (uint32)out.m_Size)) << c.name;
        EXPECT_EQ(content, std::vector<uint8>(out.m_Data, out.m_Data + c.size)) << c.name;
    }
}

TEST(wyLZ4, PlainNamesBehaveAsNamespaced)
{
    std::vector<uint8> content = MakeContent(5000, false);
    int bound = 0;
    ASSERT_EQ(wyLZ4::RESULT_OK, LZ4MaxCompressedSize((int)content.size(), &bound));
    std::vector<uint8> packed(bound);
    int packed_size = 0;
    ASSERT_EQ(wyLZ4::RESULT_OK, LZ4CompressBuffer(content.data(), (uint32)content.size(), packed.data(), &packed_size));
    // Comparing the packed bytes, not just the round trip, shows that both sets of names compress
    // identically.
    EXPECT_EQ(Lz4Compress(content), std::vector<uint8>(packed.begin(), packed.begin() + packed_size));
    std::vector<uint8> out(content.size());
    int out_size = 0;
    ASSERT_EQ(wyLZ4::RESULT_OK, LZ4DecompressBuffer(packed.data(), (uint32)packed_size, out.data(), (uint32)out.size(), &out_size));
    EXPECT_EQ(content, out);
    EXPECT_EQ(wyLZ4::RESULT_INVALID_SIZE, LZ4MaxCompressedSize(-1, &bound));
}

TEST(wyLZ4, SizeLimits)
{
    int size = 0;
    EXPECT_EQ(wyLZ4::RESULT_INVALID_SIZE, wyLZ4::MaxCompressedSize(-1, &size));
    EXPECT_EQ(wyLZ4::RESULT_INVALID_SIZE, wyLZ4::MaxCompressedSize(0x7E000001, &size));
    EXPECT_EQ(wyLZ4::RESULT_OK, wyLZ4::MaxCompressedSize(0, &size));
    // Even an empty input needs some output space, so callers cannot skip the allocation for size
    // 0.
    EXPECT_GT(size, 0);

    // The limit is checked before anything is read: null buffers are never touched.
    size = 5;
    EXPECT_EQ(wyLZ4::RESULT_OUTPUT_SIZE_TOO_LARGE, wyLZ4::DecompressBuffer(0, 100, 0, 0x40000001, &size));
    // A refused call overwrites the 5 with -1, so a stale size is not left behind.
    EXPECT_EQ(-1, size);
    EXPECT_EQ(wyLZ4::RESULT_OUTPUT_SIZE_TOO_LARGE, wyLZ4::DecompressBufferFast(0, 100, 0, 0x40000001));
    // As a signed int this size would be -1 and slip under an upper limit, so the comparison has
    // to be made on the unsigned value.
    EXPECT_EQ(wyLZ4::RESULT_OUTPUT_SIZE_TOO_LARGE, wyLZ4::DecompressBuffer(0, 100, 0, 0xffffffffu, &size));
}

TEST(wyLZ4, FastDecoderRequiresTheExactSize)
{
    std::vector<uint8> content = MakeContent(20000, false);
    std::vector<uint8> packed = Lz4Compress(content);
    ExactBuffer in(packed.data(), packed.size());
    // One byte too few, one too many and none at all: the fast decoder accepts no size but the
    // original 20000.
    for (uint32 out_size : {19999u, 20001u, 0u})
    {
        ExactBuffer out(out_size);
        EXPECT_EQ(wyLZ4::RESULT_DECOMPRESSION_FAILED,
                  wyLZ4::DecompressBufferFast(in.m_Data, (uint32)in.m_Size, out.m_Data, out_size)) << out_size;
    }
    // A smaller bound makes the ordinary decoder fail rather than stop short.
    ExactBuffer out(100);
    int out_size = 0;
    EXPECT_EQ(wyLZ4::RESULT_DECOMPRESSION_FAILED,
              wyLZ4::DecompressBuffer(in.m_Data, (uint32)in.m_Size, out.m_Data, 100, &out_size));
    // On failure the reported size is negative, so it must not be used as a length before the
    // result is checked.
    EXPECT_LT(out_size, 0);
}

// Damaged archive entries must fail cleanly; ASan watches for reads outside
// the exactly sized buffers.
TEST(wyLZ4, TruncatedOrCorruptedInputNeverOverreads)
{
    // Text followed by noise gives a stream with both back references and long literal runs, so
    // cuts and bit flips hit both kinds of data. The content is 4096 + 1024 = 5120 bytes.
    std::vector<uint8> content = MakeContent(4096, false);
    std::vector<uint8> noise = MakeContent(1024, true);
    content.insert(content.end(), noise.begin(), noise.end());
    std::vector<uint8> packed = Lz4Compress(content);
    ExactBuffer out(content.size());

    // Tries each proper prefix, from no bytes up to one short of the full stream.
    for (size_t cut = 0; cut < packed.size(); ++cut)
    {
        ExactBuffer in(packed.data(), cut);
        EXPECT_EQ(wyLZ4::RESULT_DECOMPRESSION_FAILED,
                  wyLZ4::DecompressBufferFast(in.m_Data, (uint32)cut, out.m_Data, (uint32)out.m_Size)) << cut;
        int out_size = 0;
        wyLZ4::Result r = wyLZ4::DecompressBuffer(in.m_Data, (uint32)cut, out.m_Data, (uint32)out.m_Size, &out_size);
        // A cut can fall where the shorter stream is valid in itself. The ordinary decoder may
        // then succeed, but with fewer than 5120 bytes, so its callers must compare the size as
        // well. The fast decoder above has to fail for each cut because it demands the full size.
        EXPECT_TRUE(r == wyLZ4::RESULT_DECOMPRESSION_FAILED || out_size < (int)content.size()) << cut;
    }

    uint32 x = 12345;
    for (int round = 0; round < 2000; ++round)
    {
        std::vector<uint8> damaged = packed;
        // Rounds take turns with 1, 2, 3 and 4 flips.
        for (int flips = 0; flips < 1 + round % 4; ++flips)
        {
            x = x * 1103515245u + 12345u;
            // The byte position comes from bit 8 of x upwards and the bit number from bits 4 to 6.
            // The lowest bits are left out, as they repeat soonest in a generator of this kind.
            // The first x, 3554416254, selects bit 7.
            damaged[(x >> 8) % damaged.size()] ^= (uint8)(1u << ((x >> 4) & 7));
        }
        ExactBuffer in(damaged.data(), damaged.size());
        wyLZ4::Result r = wyLZ4::DecompressBufferFast(in.m_Data, (uint32)in.m_Size, out.m_Data, (uint32)out.m_Size);
        // Success is allowed: an LZ4 block has no checksum, so a flipped literal decodes to wrong
        // bytes unnoticed. What is tested is that no other result appears and the buffers are
        // respected.
        EXPECT_TRUE(r == wyLZ4::RESULT_OK || r == wyLZ4::RESULT_DECOMPRESSION_FAILED);
        int out_size = 0;
        r = wyLZ4::DecompressBuffer(in.m_Data, (uint32)in.m_Size, out.m_Data, (uint32)out.m_Size, &out_size);
        EXPECT_TRUE(r == wyLZ4::RESULT_OK ? out_size <= (int)out.m_Size : r == wyLZ4::RESULT_DECOMPRESSION_FAILED);
    }
}
