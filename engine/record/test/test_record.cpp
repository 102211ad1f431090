// The recorder: parameter checks, the colour conversion, and recordings
// read back by hand, by ffprobe and decoded by ffmpeg.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <record/record.h>

#include "record/record_private.h"
#include "recording_probe.h"
#include <wytest/files.h>
#include <wytest/log_capture.h>

namespace
{
    // The samples are int rather than uint8_t, so gtest prints a mismatch as plain numbers; an
    // unsigned char would be printed as a character too.
    struct Yuv
    {
        int m_Y, m_U, m_V;
    };

    // Runs the converter on the smallest picture it can take, since both sizes must be even. That
    // block gives four luma samples and one sample each of U and V. All four pixels are equal, so
    // y[0] stands for the other three.
    Yuv ConvertOne(uint8_t r, uint8_t g, uint8_t b)
    {
        // One 2 x 2 block of one colour.
        uint8_t bgra[16];
        for (int i = 0; i < 4; ++i)
        {
            // In memory the order is blue, green, red, alpha, the reverse of the parameter order.
            bgra[i * 4 + 0] = b;
            bgra[i * 4 + 1] = g;
            bgra[i * 4 + 2] = r;
            bgra[i * 4 + 3] = 255;
        }
        uint8_t y[4], u[1], v[1];
        wyRecord::ConvertBGRAToYUV420(bgra, 2, 2, y, u, v);
        return Yuv{y[0], u[0], v[0]};
    }

    // A picture of one colour, bottom-up BGRA.
    std::vector<uint8_t> Solid(uint32_t width, uint32_t height, uint8_t r, uint8_t g, uint8_t b)
    {
        // The cast comes first so that the whole product is computed in size_t and not in 32 bits.
        std::vector<uint8_t> pixels((size_t)width * height * 4);
        for (size_t i = 0; i < pixels.size(); i += 4)
        {
            pixels[i + 0] = b;
            pixels[i + 1] = g;
            pixels[i + 2] = r;
            pixels[i + 3] = 255;
        }
        return pixels;
    }

    // A moving gradient, so that every frame differs from the one before.
    std::vector<uint8_t> Gradient(uint32_t width, uint32_t height, uint32_t frame)
    {
        std::vector<uint8_t> pixels((size_t)width * height * 4);
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
            {
                uint8_t* p = &pixels[((size_t)y * width + x) * 4];
                // The casts keep the low 8 bits, so the ramps wrap instead of saturating: x = 70
                // in frame 3 gives 280 + 24 = 304, stored as 48. From one frame to the next blue
                // moves by 8 and red by 1, while green stays as it was.
                p[0] = (uint8_t)(x * 4 + frame * 8);
                p[1] = (uint8_t)(y * 4);
                p[2] = (uint8_t)((x + y) * 2 + frame);
                p[3] = 255;
            }
        return pixels;
    }

    // ASSERT macros need a void function, so a failed New is recorded here by EXPECT and the
    // pointer is returned anyway. A caller must therefore check it for null before recording.
    wyRecord::Recorder* NewRecorder(const std::string& path, uint32_t width, uint32_t height, uint32_t fps = 30)
    {
        wyRecord::NewParams params;
        params.m_Width = width;
        params.m_Height = height;
        params.m_Fps = fps;
        params.m_Filename = path.c_str();
        wyRecord::Recorder* recorder = nullptr;
        EXPECT_EQ(wyRecord::RESULT_OK, wyRecord::New(&params, &recorder));
        return recorder;
    }
}

TEST(RecordParams, DefaultsAreZeroWithThirtyFps)
{
    // Container 0 and codec 0 are accepted by New, as the recordings below rely on, but a size of
    // 0 and a null file name are refused. A caller must therefore set the size and the name, and
    // may leave the rest alone.
    wyRecord::NewParams params;
    EXPECT_EQ(0u, params.m_Width);
    EXPECT_EQ(0u, params.m_Height);
    EXPECT_EQ(0u, params.m_ContainerFormat);
    EXPECT_EQ(0u, params.m_VideoCodec);
    EXPECT_EQ(nullptr, params.m_Filename);
    EXPECT_EQ(30u, params.m_Fps);
}

TEST(RecordNew, RefusesInvalidParameters)
{
    wytest::TempDir dir("record");
    // The rows that pass a usable name share this one path in a new folder, so a single access
    // check after the loop finds a file left behind by any of them.
    std::string path = dir.Path() + "/out.ivf";
    // Each row breaks one rule and keeps the others. 1366 leaves 6 when divided by 8, and 724
    // leaves 4. Zero is a multiple of 8, so it needs a check of its own. 16384 is a multiple of 8
    // as well, but one above MAX_SIZE; the largest width that meets both rules is 16376.
    struct Case
    {
        const char* m_Name;
        uint32_t m_Width, m_Height, m_Container, m_Codec;
        const char* m_Filename; // null: none, "-": the empty text, else the test's path
        wyRecord::Result m_Expected;
    } cases[] = {
        {"1366 is not a multiple of 8", 1366, 768, 0, 0, "", wyRecord::RESULT_INVALID_PARAMETER},
        {"height not a multiple of 8", 1280, 724, 0, 0, "", wyRecord::RESULT_INVALID_PARAMETER},
        {"zero width", 0, 720, 0, 0, "", wyRecord::RESULT_INVALID_PARAMETER},
        {"zero height", 1280, 0, 0, 0, "", wyRecord::RESULT_INVALID_PARAMETER},
        {"beyond VP8's frame size", 16384, 8, 0, 0, "", wyRecord::RESULT_INVALID_PARAMETER},
        {"unknown container", 64, 64, 1, 0, "", wyRecord::RESULT_INVALID_PARAMETER},
        {"unknown codec", 64, 64, 0, 1, "", wyRecord::RESULT_INVALID_PARAMETER},
        {"no file name", 64, 64, 0, 0, nullptr, wyRecord::RESULT_INVALID_PARAMETER},
        {"empty file name", 64, 64, 0, 0, "-", wyRecord::RESULT_INVALID_PARAMETER},
    };
    for (const Case& c : cases)
    {
        wyRecord::NewParams params;
        params.m_Width = c.m_Width;
        params.m_Height = c.m_Height;
        params.m_ContainerFormat = c.m_Container;
        params.m_VideoCodec = c.m_Codec;
        params.m_Filename = !c.m_Filename ? nullptr : strcmp(c.m_Filename, "-") == 0 ? "" : path.c_str();
        // The pointer starts as a non-null value that is not a recorder. Had it started as null, a
        // New that returned early without touching its output would pass unnoticed.
        wyRecord::Recorder* recorder = (wyRecord::Recorder*)&params; // must be nulled
        EXPECT_EQ(c.m_Expected, wyRecord::New(&params, &recorder)) << c.m_Name;
        EXPECT_EQ(nullptr, recorder) << c.m_Name;
    }
    // Nothing was created by a refused call.
    EXPECT_NE(0, access(path.c_str(), F_OK));
}

TEST(RecordNew, FileAndEncoderFailures)
{
    // The capture has to exist before New is called, or the encoder's message would be logged
    // before anyone listens.
    wytest::LogCapture log;
    wyRecord::NewParams params;
    params.m_Width = 64;
    params.m_Height = 64;
    // The size is valid, so New gets past its parameter checks and fails on opening the file,
    // which gives a different result code.
    params.m_Filename = "/nonexistent-folder/out.ivf";
    wyRecord::Recorder* recorder = nullptr;
    EXPECT_EQ(wyRecord::RESULT_FILE_ERROR, wyRecord::New(&params, &recorder));
    EXPECT_EQ(nullptr, recorder);

    // The encoder refuses a time base of 1/0 and says why.
    wytest::TempDir dir("record");
    std::string path = dir.Path() + "/fps0.ivf";
    params.m_Filename = path.c_str();
    // The size is still 64 x 64 and the path can now be written, so the frame rate is the one
    // thing left to fail. It is refused by the encoder and not by the parameter checks, hence the
    // other result code.
    params.m_Fps = 0;
    EXPECT_EQ(wyRecord::RESULT_UNKNOWN_ERROR, wyRecord::New(&params, &recorder));
    EXPECT_EQ(nullptr, recorder);
    // The first captured line is shown on failure; the empty check is needed because Lines()[0]
    // must not be read when nothing was logged.
    EXPECT_TRUE(log.Contains("ERROR:RECORD: Unable to init codec (")) << (log.Lines().empty() ? "" : log.Lines()[0]);
}

TEST(RecordConvert, Bt601StudioRangeTruncated)
{
    // The sums are divided in floating point and truncated at the end: red's
    // U is -37.35 + 128, so integer division (91) would be wrong.
    struct Case
    {
        const char* m_Name;
        uint8_t m_R, m_G, m_B;
        // For red, -37.35 + 128 is 90.65, cut to 90. Integer division would cut -37.35 to -37
        // first and end at 91. White, black and other greys have U and V at 128, and luma runs
        // from 16 for black to 235 for white.
        Yuv m_Expected;
    } cases[] = {
        {"red", 255, 0, 0, {82, 90, 240}},
        {"green", 0, 255, 0, {144, 54, 34}},
        {"blue", 0, 0, 255, {41, 240, 110}},
        {"white", 255, 255, 255, {235, 128, 128}},
        {"black", 0, 0, 0, {16, 128, 128}},
    };
    for (const Case& c : cases)
    {
        Yuv got = ConvertOne(c.m_R, c.m_G, c.m_B);
        EXPECT_EQ(c.m_Expected.m_Y, got.m_Y) << c.m_Name;
        EXPECT_EQ(c.m_Expected.m_U, got.m_U) << c.m_Name;
        EXPECT_EQ(c.m_Expected.m_V, got.m_V) << c.m_Name;
    }
}

TEST(RecordConvert, FlipsUprightAndSamplesFirstPixelOfEachBlock)
{
    // 4 x 4, bottom-up: the bottom row is red, and the pixel right of the
    // bottom-left one is blue (not sampled for chroma). All else black.
    const uint32_t w = 4, h = 4;
    std::vector<uint8_t> pixels = Solid(w, h, 0, 0, 0);
    for (uint32_t x = 0; x < w; ++x)
        pixels[x * 4 + 2] = 255;
    // Bytes 4 to 7 are pixel 1 of the bottom row, here turned from red to blue, whose U is 240. If
    // the converter averaged the block, u[2] would be (90 + 240 + 128 + 128) / 4, about 146,
    // instead of red's 90.
    pixels[1 * 4 + 0] = 255;
    pixels[1 * 4 + 2] = 0;
    uint8_t y[16], u[4], v[4];
    wyRecord::ConvertBGRAToYUV420(pixels.data(), w, h, y, u, v);

    // The source's bottom row is the plane's last row.
    EXPECT_EQ(82, y[12]);
    // Source row 0 lands in plane row 3, which starts at 3 * 4 = 12, so the blue pixel in column 1
    // is at 13. Rows are flipped but columns are not mirrored; a mirrored row would put blue at
    // 14.
    EXPECT_EQ(41, y[13]);
    EXPECT_EQ(82, y[14]);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(16, y[i]) << i;
    // Chroma row 1 (the bottom) comes from red pixels only; row 0 is black.
    EXPECT_EQ(90, u[2]);
    // This block holds two red and two black pixels, so 90 also shows that the sample comes from
    // the source's bottom row and not from the black row above it.
    EXPECT_EQ(90, u[3]);
    EXPECT_EQ(240, v[2]);
    EXPECT_EQ(128, u[0]);
    EXPECT_EQ(128, v[1]);
}

TEST(RecordFrame, RefusesAWrongBufferOrFormat)
{
    wytest::TempDir dir("record");
    std::string path = dir.Path() + "/refused.ivf";
    wyRecord::Recorder* recorder = NewRecorder(path, 64, 32);
    ASSERT_NE(nullptr, recorder);
    std::vector<uint8_t> frame = Solid(64, 32, 1, 2, 3);
    // The buffer must hold exactly 64 * 32 * 4 = 8192 bytes; 8188 is too short.
    EXPECT_EQ(wyRecord::RESULT_INVALID_PARAMETER,
              wyRecord::RecordFrame(recorder, frame.data(), (uint32_t)frame.size() - 4, wyRecord::BUFFER_FORMAT_BGRA));
    // A larger size is refused too. It claims 4 bytes beyond the end of the vector, so the check
    // has to come before any pixel is read.
    EXPECT_EQ(wyRecord::RESULT_INVALID_PARAMETER,
              wyRecord::RecordFrame(recorder, frame.data(), (uint32_t)frame.size() + 4, wyRecord::BUFFER_FORMAT_BGRA));
    EXPECT_EQ(wyRecord::RESULT_INVALID_PARAMETER,
              wyRecord::RecordFrame(recorder, frame.data(), (uint32_t)frame.size(), (wyRecord::BufferFormat)1));
    // A refused call must not advance the count, so the accepted frame that follows is still the
    // first.
    EXPECT_EQ(0u, wyRecord::GetFrameCount(recorder));
    EXPECT_EQ(wyRecord::RESULT_OK,
              wyRecord::RecordFrame(recorder, frame.data(), (uint32_t)frame.size(), wyRecord::BUFFER_FORMAT_BGRA));
    EXPECT_EQ(1u, wyRecord::GetFrameCount(recorder));
    // The count is read before this call because Delete ends the recorder, and the file is parsed
    // after it because Delete completes the header.
    EXPECT_EQ(wyRecord::RESULT_OK, wyRecord::Delete(recorder));
    wyRecordTest::IVFFile file = wyRecordTest::ParseIVF(path);
    EXPECT_TRUE(file.m_Valid);
    EXPECT_EQ(1u, file.m_FrameCount);
    // The header's count and the number of records that ParseIVF walks are found independently;
    // both being 1 shows that the refused calls left no record behind.
    EXPECT_EQ(1u, file.m_Frames.size());
}

TEST(RecordFile, ThirtyFramesReadBack)
{
    wytest::TempDir dir("record");
    std::string path = dir.Path() + "/thirty.ivf";
    const uint32_t w = 160, h = 96;
    // A rate of 25 differs from the default of 30 and from the 30 frames recorded, so a header
    // with a default or a swapped field would fail below.
    wyRecord::Recorder* recorder = NewRecorder(path, w, h, 25);
    ASSERT_NE(nullptr, recorder);
    for (uint32_t i = 0; i < 30; ++i)
    {
        std::vector<uint8_t> frame = Gradient(w, h, i);
        ASSERT_EQ(wyRecord::RESULT_OK,
                  wyRecord::RecordFrame(recorder, frame.data(), (uint32_t)frame.size(), wyRecord::BUFFER_FORMAT_BGRA));
    }
    // Until Delete the header is still missing.
    EXPECT_EQ(wyRecord::RESULT_OK, wyRecord::Delete(recorder));

    wyRecordTest::IVFFile file = wyRecordTest::ParseIVF(path);
    ASSERT_TRUE(file.m_Valid);
    // The explicit length of 12 is needed because the text contains zero bytes; without it the
    // string would end after DKIF. The bytes 0x20 and 0 are the header size, 32, in little-endian
    // order.
    EXPECT_EQ(std::string("DKIF\0\0\x20\0VP80", 12), file.m_Header.substr(0, 12));
    EXPECT_EQ(w, file.m_Width);
    EXPECT_EQ(h, file.m_Height);
    EXPECT_EQ(25u, file.m_Fps);
    EXPECT_EQ(1u, file.m_TimeScale);
    EXPECT_EQ(30u, file.m_FrameCount);
    EXPECT_EQ(std::string(4, '\0'), file.m_Header.substr(28, 4));
    ASSERT_EQ(30u, file.m_Frames.size());
    for (uint32_t i = 0; i < 30; ++i)
    {
        // With a rate of 25 and a scale of 1, one time stamp step is 1/25 s, so frame i carries
        // the stamp i.
        EXPECT_EQ(i, file.m_Frames[i].m_TimeStamp);
        EXPECT_GT(file.m_Frames[i].m_Size, 0u);
    }
    // Asked to count frames, ffprobe decodes the stream instead of trusting the header, so the 30
    // here also shows that the records can be decoded.
    EXPECT_EQ("vp8,160,96,30", wyRecordTest::Probe(path));
}

TEST(RecordFile, RedFrameDecodesToItsYuv)
{
    wytest::TempDir dir("record");
    std::string path = dir.Path() + "/red.ivf";
    const uint32_t w = 64, h = 32;
    wyRecord::Recorder* recorder = NewRecorder(path, w, h);
    ASSERT_NE(nullptr, recorder);
    std::vector<uint8_t> red = Solid(w, h, 255, 0, 0);
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(wyRecord::RESULT_OK,
                  wyRecord::RecordFrame(recorder, red.data(), (uint32_t)red.size(), wyRecord::BUFFER_FORMAT_BGRA));
    // The file must be complete before ffmpeg opens it, so a failure here ends the test.
    ASSERT_EQ(wyRecord::RESULT_OK, wyRecord::Delete(recorder));

    int status;
    std::string yuv = wyRecordTest::Run({WY_FFMPEG, "-v", "error", "-i", path, "-frames:v", "1", "-f", "rawvideo",
                                         "-pix_fmt", "yuv420p", "-"},
                                        &status);
    ASSERT_EQ(0, status);
    // The output is one frame of planar 4:2:0: 2048 bytes of Y, then 512 of U and 512 of V, 3072
    // in all.
    ASSERT_EQ((size_t)w * h * 3 / 2, yuv.size());
    // Lossy: every sample within a few steps of the exact conversion.
    const uint8_t* p = (const uint8_t*)yuv.data();
    for (uint32_t i = 0; i < w * h; ++i)
        ASSERT_NEAR(82, p[i], 3) << "Y " << i;
    for (uint32_t i = 0; i < w * h / 4; ++i)
    {
        // U starts at w * h = 2048 and V at w * h * 5 / 4 = 2560.
        ASSERT_NEAR(90, p[w * h + i], 3) << "U " << i;
        ASSERT_NEAR(240, p[w * h * 5 / 4 + i], 3) << "V " << i;
    }
}

TEST(RecordFile, UnwritableFileIsReportedAtDelete)
{
    // /dev/full takes the open and the seek; the buffered writes fail when
    // the file is closed, and Delete must not report that as success.
    wyRecord::Recorder* recorder = NewRecorder("/dev/full", 64, 64);
    ASSERT_NE(nullptr, recorder);
    std::vector<uint8_t> frame = Solid(64, 64, 10, 20, 30);
    wyRecord::Result frame_result =
        wyRecord::RecordFrame(recorder, frame.data(), (uint32_t)frame.size(), wyRecord::BUFFER_FORMAT_BGRA);
    // Both results are valid here: the record may still sit in the stdio buffer, or may already
    // have been flushed and refused by the device. Delete has to report the error in either case.
    EXPECT_TRUE(frame_result == wyRecord::RESULT_OK || frame_result == wyRecord::RESULT_FILE_ERROR);
    EXPECT_EQ(wyRecord::RESULT_FILE_ERROR, wyRecord::Delete(recorder));
}
