/*
 * Tests the decoding of PNG, JPEG, BMP, TGA, PNM and WebP data held in memory, along with alpha
 * premultiplication. Fixtures come from the stb and WebP encoders or are spelled out byte by byte,
 * and the refusal tests damage good ones at known offsets. Loaded carries the bytes through
 * wyImage::Load, keeps the result beside the image and frees it at scope exit. A refusal is
 * checked through the result, the null buffer and the reason in the captured log, so a file
 * refused on the wrong grounds can be told apart.
 */
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>

// Fixtures are encoded by the test itself.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>
#include <webp/encode.h>

#include <wylib/image.h>
#include <wytest/log_capture.h>

namespace
{
    typedef std::vector<uint8> Bytes;

    // Write callback for stb_image_write, with the target Bytes passed as context. The encoder may
    // deliver one file in several pieces, so each call adds to the end.
    void Append(void* context, void* data, int size)
    {
        Bytes* out = (Bytes*)context;
        out->insert(out->end(), (uint8*)data, (uint8*)data + size);
    }

    // A 3x2 image with distinct values per pixel and channel.
    Bytes Pixels(int components)
    {
        Bytes p;
        // Pixels are 30 apart and channels at most 21, so no two values coincide and a swapped
        // pixel or channel shows. The largest, 20 + 150 + 21 = 191, still fits a byte.
        for (int i = 0; i < 3 * 2; ++i)
            for (int c = 0; c < components; ++c)
                p.push_back((uint8)(20 + i * 30 + c * 7));
        return p;
    }

    Bytes Png(int components, const Bytes& pixels)
    {
        Bytes out;
        // EXPECT rather than ASSERT, because a gtest ASSERT cannot be used in a function that
        // returns a value.
        EXPECT_NE(0, stbi_write_png_to_func(Append, &out, 3, 2, components, pixels.data(), 3 * components));
        return out;
    }

    // An 8x8 baseline JPEG of one grey component, uniform value 200: one
    // block whose DC coefficient is 8 * (200 - 128) = 576 (category 10) and
    // no AC terms, with one-code Huffman tables and unit quantisation.
    // jfif: whether its APP0 segment carries the "JFIF\0" tag.
    Bytes GreyJpeg(bool jfif)
    {
        // Both variants have the same length, so the offsets used to damage this file hold for
        // either: 2 bytes of start marker and 18 of APP0 put the DQT segment at 20, and its 69
        // bytes put SOF0 at 89.
        Bytes j = {0xFF, 0xD8,
                   0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', (uint8)(jfif ? 'F' : 'X'), 0, 1, 1, 0, 0, 1, 0, 1, 0, 0,
                   0xFF, 0xDB, 0x00, 0x43, 0x00};
        // 64 steps of 1 complete the DQT segment: its length 0x43 = 67 counts 2 length bytes, 1
        // table id and these 64.
        j.insert(j.end(), 64, 1);
        // The scan bits are the DC code 0, the ten bits 1001000000 = 576, the AC code 0 for end of
        // block, and 1111 as padding to a whole byte. Decoding gives 576 / 8 + 128 = 200 for every
        // sample.
        const uint8 rest[] = {
            0xFF, 0xC0, 0x00, 0x0B, 8, 0x00, 0x08, 0x00, 0x08, 1, 1, 0x11, 0,       // SOF0 8x8, 1 component
            0xFF, 0xC4, 0x00, 0x14, 0x00, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, // DC: category 10
            0xFF, 0xC4, 0x00, 0x14, 0x10, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // AC: end of block
            0xFF, 0xDA, 0x00, 0x08, 1, 1, 0x00, 0, 63, 0,                            // SOS
            0x48, 0x0F,                                                             // 0 1001000000 0 1111
            0xFF, 0xD9};
        j.insert(j.end(), rest, rest + sizeof(rest));
        return j;
    }

    // Owns one load: the constructor fills both fields and the destructor releases the buffer.
    // Check m_Result before calling Pixel, which dereferences the buffer.
    struct Loaded
    {
        Loaded(const Bytes& data, bool premultiply)
        {
            m_Result = wyImage::Load(data.data(), (uint32)data.size(), premultiply, &m_Image);
        }
        // Runs after refused loads as well, which relies on Load leaving a null buffer then and on
        // Free accepting it.
        ~Loaded() { wyImage::Free(&m_Image); }
        const uint8* Pixel(uint32 i) const
        {
            // Rows are taken as tightly packed, so i simply counts pixels from the first row on:
            // in a 3 pixel wide RGB image, pixel 4 is the second of row 1 and starts at byte 12.
            return (const uint8*)m_Image.m_Buffer + i * wyImage::BytesPerPixel(m_Image.m_Type);
        }
        wyImage::Result m_Result;
        wyImage::Image m_Image;
    };
}

TEST(wyImage, PngLayoutsByComponentCount)
{
    struct Case
    {
        int m_Components;
        wyImage::Type m_Type;
    } cases[] = {
        {1, wyImage::TYPE_LUMINANCE},
        {2, wyImage::TYPE_LUMINANCE}, // alpha dropped
        {3, wyImage::TYPE_RGB},
        {4, wyImage::TYPE_RGBA},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Components);
        Bytes pixels = Pixels(c.m_Components);
        Loaded l(Png(c.m_Components, pixels), false);
        // Stops here on failure, since the comparisons below read through the image buffer.
        ASSERT_EQ(wyImage::RESULT_OK, l.m_Result);
        EXPECT_EQ(3u, l.m_Image.m_Width);
        EXPECT_EQ(2u, l.m_Image.m_Height);
        EXPECT_EQ(c.m_Type, l.m_Image.m_Type);
        const uint32 bpp = wyImage::BytesPerPixel(c.m_Type);
        // The source steps by its own component count and the decoded image by its bytes per
        // pixel. With two components bpp is 1, so for pixel 4 pixels[8] is compared with decoded
        // byte 4 and the alpha in pixels[9] is skipped.
        for (uint32 i = 0; i < 6; ++i)
            for (uint32 k = 0; k < bpp; ++k)
                EXPECT_EQ(pixels[i * c.m_Components + k], l.Pixel(i)[k]) << "pixel " << i << " byte " << k;
    }
}

TEST(wyImage, RgbaIsPremultipliedOnRequest)
{
    // One pixel each of half, full and zero alpha; the last shows that colour under alpha 0
    // survives a plain load but becomes 0 when premultiplied.
    const Bytes pixels = {255, 128, 0, 128, 10, 20, 30, 255, 200, 100, 50, 0};
    Bytes png;
    ASSERT_NE(0, stbi_write_png_to_func(Append, &png, 3, 1, 4, pixels.data(), 12));
    Loaded straight(png, false);
    Loaded premultiplied(png, true);
    ASSERT_EQ(wyImage::RESULT_OK, straight.m_Result);
    ASSERT_EQ(wyImage::RESULT_OK, premultiplied.m_Result);
    EXPECT_EQ(0, memcmp(pixels.data(), straight.m_Image.m_Buffer, pixels.size()));
    const uint8 expected[] = {128, 64, 0, 128, 10, 20, 30, 255, 0, 0, 0, 0};
    EXPECT_EQ(0, memcmp(expected, premultiplied.m_Image.m_Buffer, sizeof(expected)));
}

TEST(wyImage, PremultiplyTable)
{
    // Every row fits (c * a + 255) >> 8 with alpha itself unchanged. For 200 at alpha 254 that is
    // 51055 >> 8 = 199. For 1 at alpha 1 it is 256 >> 8 = 1, where rounding c * a / 255 would give
    // 0, so replacing the formula with a rounded division breaks the fourth row.
    struct Case
    {
        uint8 m_In[4];
        uint8 m_Out[4];
    } cases[] = {
        {{255, 128, 0, 128}, {128, 64, 0, 128}},
        {{255, 128, 1, 255}, {255, 128, 1, 255}},
        {{255, 255, 255, 0}, {0, 0, 0, 0}},
        {{255, 1, 2, 1}, {1, 1, 1, 1}},
        {{100, 200, 50, 254}, {100, 199, 50, 254}},
    };
    for (const Case& c : cases)
    {
        uint8 p[4];
        // Premultiply works in place, so it gets a copy and the table row stays intact.
        memcpy(p, c.m_In, 4);
        wyImage::Premultiply(p, 1, 1);
        EXPECT_EQ(0, memcmp(c.m_Out, p, 4)) << (int)p[0] << "," << (int)p[1] << "," << (int)p[2] << "," << (int)p[3];
    }
    // Every pixel of the buffer, and nothing past it.
    uint8 buffer[2 * 3 * 4 + 4];
    // Six pixels of 4 bytes plus one guard pixel. The guard also has alpha 200, so processing it
    // by mistake would turn its 200 into 157 and be noticed.
    memset(buffer, 200, sizeof(buffer));
    for (int i = 0; i < 6; ++i)
        buffer[i * 4 + 3] = 128;
    wyImage::Premultiply(buffer, 2, 3);
    // 200 at alpha 128 becomes 25855 >> 8 = 100.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(100, buffer[i * 4]);
    EXPECT_EQ(200, buffer[24]);
}

TEST(wyImage, JfifIsAlwaysRgb)
{
    // The same grey JPEG decodes as RGB with the JFIF tag and with its own
    // single component without it.
    Loaded jfif(GreyJpeg(true), false);
    ASSERT_EQ(wyImage::RESULT_OK, jfif.m_Result);
    // The file has one component, so the three equal channels checked below come from the decoder
    // expanding grey.
    EXPECT_EQ(wyImage::TYPE_RGB, jfif.m_Image.m_Type);
    EXPECT_EQ(8u, jfif.m_Image.m_Width);
    EXPECT_EQ(8u, jfif.m_Image.m_Height);
    for (uint32 i = 0; i < 64; ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(200, jfif.Pixel(i)[k]);

    Loaded plain(GreyJpeg(false), false);
    ASSERT_EQ(wyImage::RESULT_OK, plain.m_Result);
    EXPECT_EQ(wyImage::TYPE_LUMINANCE, plain.m_Image.m_Type);
    for (uint32 i = 0; i < 64; ++i)
        EXPECT_EQ(200, plain.Pixel(i)[0]);
}

// A 16x16 JFIF of the colour (200, 40, 90), written by stb_image_write at
// quality 100 (its JPEG writer is not clean under UBSan, so it is a file).
TEST(wyImage, ColourJpeg)
{
    Bytes jpeg;
    // WY_TEST_DATA_DIR has to be a string literal supplied by the build, as it is joined to the
    // file name at compile time.
    FILE* f = fopen(WY_TEST_DATA_DIR "/colour.jpg", "rb");
    ASSERT_NE(nullptr, f);
    uint8 buffer[4096];
    // Reads at most 4096 bytes, so a larger replacement file would arrive cut off.
    size_t n = fread(buffer, 1, sizeof(buffer), f);
    fclose(f);
    jpeg.assign(buffer, buffer + n);

    // Premultiplying is requested on an image without alpha, and the colours must come through
    // unchanged.
    Loaded l(jpeg, true);
    ASSERT_EQ(wyImage::RESULT_OK, l.m_Result);
    EXPECT_EQ(wyImage::TYPE_RGB, l.m_Image.m_Type);
    EXPECT_EQ(16u, l.m_Image.m_Width);
    EXPECT_EQ(16u, l.m_Image.m_Height);
    const uint8 colour[3] = {200, 40, 90};
    // JPEG is lossy in its colour conversion and rounding, hence a tolerance of 3 instead of
    // equality.
    for (uint32 i = 0; i < 256; ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(colour[k], l.Pixel(i)[k], 3);
}

TEST(wyImage, DamagedImagesAreRefused)
{
    Bytes png = Png(3, Pixels(3));
    Bytes truncated(png.begin(), png.begin() + png.size() / 2);
    Bytes bad_zlib = png;
    // The first IDAT payload starts 8 bytes after its length field.
    for (size_t i = 8; i + 4 < bad_zlib.size(); ++i)
        if (memcmp(&bad_zlib[i], "IDAT", 4) == 0)
        {
            // These two bytes are the zlib header. 0xFFFF names a compression method other than
            // deflate and is no multiple of 31, as the header check requires. The search starts at
            // 8 to pass the PNG signature.
            bad_zlib[i + 4] = 0xFF;
            bad_zlib[i + 5] = 0xFF;
            break;
        }
    // An IDAT chunk that claims 2 GiB in a few bytes of file.
    Bytes forged_idat = png;
    for (size_t i = 8; i + 4 < forged_idat.size(); ++i)
        if (memcmp(&forged_idat[i], "IDAT", 4) == 0)
        {
            // The big-endian length sits in the 4 bytes before the chunk type. Setting its upper
            // half to 0x7FFF gives just under 2 GiB while staying positive as a signed 32-bit
            // value.
            forged_idat[i - 4] = 0x7F;
            forged_idat[i - 3] = 0xFF;
            break;
        }
    Bytes jfif_like = GreyJpeg(true);
    // Ends right after the letters JFIF, before the zero byte that completes the tag.
    jfif_like.resize(10);
    // A Huffman table of 512 codes (16 lengths of 32), with its 512 symbols.
    Bytes big_dht = GreyJpeg(true);
    for (size_t i = 0; i + 1 < big_dht.size(); ++i)
        if (big_dht[i] == 0xFF && big_dht[i + 1] == 0xC4)
        {
            // Length 0x0213 = 531 is 2 length bytes, 1 table id, 16 counts and 512 symbols, so the
            // segment is consistent in itself and only the number of codes is wrong.
            Bytes table = {0xFF, 0xC4, 0x02, 0x13, 0x00};
            table.insert(table.end(), 16, 32);
            table.insert(table.end(), 512, 1);
            // The old segment is 22 bytes: the marker plus a length of 0x14 = 20.
            big_dht.erase(big_dht.begin() + i, big_dht.begin() + i + 22);
            big_dht.insert(big_dht.begin() + i, table.begin(), table.end());
            break;
        }
    // The scan names AC table 1, which no DHT segment defines.
    Bytes undefined_table = GreyJpeg(true);
    // Counting back 8 from the end passes the end marker, 2 scan bytes and 3 spectral parameters
    // to reach the table selector. Its high half stays DC table 0 and its low half becomes AC
    // table 1.
    undefined_table[undefined_table.size() - 8] = 0x01;
    Bytes jpeg_cut = GreyJpeg(true);
    // The last 30 bytes are the 14 of the scan and end marker and 16 of the 22 in the AC table
    // segment, so the cut falls inside that table's code counts.
    jpeg_cut.resize(jpeg_cut.size() - 30);
    // Without its DQT segment, and with the frame naming table 1 instead of
    // 0: the decoder would dequantise from memory it never wrote.
    Bytes no_dqt = GreyJpeg(true);
    no_dqt.erase(no_dqt.begin() + 20, no_dqt.begin() + 20 + 69);
    // Confirms that SOF0 moved up to offset 20, so exactly the DQT segment was removed.
    ASSERT_EQ(0xC0, no_dqt[21]);
    Bytes other_dqt = GreyJpeg(true);
    // Byte 11 of SOF0 holds the sampling factors, and byte 12 after it selects the quantisation
    // table. Finding 0x11 here guards the offset against changes in GreyJpeg.
    ASSERT_EQ(0x11, other_dqt[20 + 69 + 11]);
    other_dqt[20 + 69 + 12] = 1;
    // The width and height exceed the int maximum of 2147483647, and the max value 4294967296 is
    // 2^32, which would wrap to 0 in 32 bits.
    const std::string pnm_wide = "P6\n5555555555 1\n255\n";
    const std::string pnm_tall = "P5 1 99999999999 255\n";
    const std::string pnm_max = "P5 1 1 4294967296\n";
    struct Case
    {
        // m_Reason starts with the quote that opens the logged reason. A lone quote accepts
        // whatever wording the decoder uses, where only the refusal matters.
        const char* m_Name;
        Bytes m_Data;
        const char* m_Reason;
    } cases[] = {
        {"empty", Bytes(), "'unknown image type'"},
        {"garbage", Bytes(64, 0x5A), "'unknown image type'"},
        {"truncated png", truncated, "'"},
        {"damaged zlib stream", bad_zlib, "'bad zlib header'"},
        // the decoder would allocate the claimed length before reading it
        {"png chunk longer than the data", forged_idat, "'corrupt PNG chunk length'"},
        {"10 bytes that begin like JFIF", jfif_like, "'"},
        {"truncated jpeg headers", jpeg_cut, "'"},
        // the decoder itself would write past its tables before failing
        {"jpeg huffman table of 512 codes", big_dht, "'bad DHT header'"},
        {"jpeg scan through an undefined table", undefined_table, "'undefined huffman table'"},
        {"jpeg without quantisation table", no_dqt, "'undefined quantization table'"},
        {"jpeg frame naming an undefined quantisation table", other_dqt, "'undefined quantization table'"},
        // the decoder's header reader would overflow an int on these
        {"PNM width of ten digits", Bytes(pnm_wide.begin(), pnm_wide.end()), "'PNM width too large'"},
        {"PNM height of eleven digits", Bytes(pnm_tall.begin(), pnm_tall.end()), "'PNM height too large'"},
        {"PNM max value of 2^32", Bytes(pnm_max.begin(), pnm_max.end()), "'PNM max value > 65535'"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        // Created anew for each case and before Load, so the message found belongs to this case.
        wytest::LogCapture log;
        wyImage::Image image;
        EXPECT_EQ(wyImage::RESULT_IMAGE_ERROR,
                  wyImage::Load(c.m_Data.empty() ? nullptr : c.m_Data.data(), (uint32)c.m_Data.size(), false, &image));
        // There is no Free in this loop: a refused load must leave nothing to release.
        EXPECT_EQ(nullptr, image.m_Buffer);
        EXPECT_EQ(0u, image.m_Width);
        EXPECT_TRUE(log.Contains(std::string("ERROR:WYLIB: Failed to load image: ") + c.m_Reason))
            << (log.Lines().empty() ? "" : log.Lines()[0]);
    }
}

namespace
{
    // Writes the low bytes of value, lowest first, over existing bytes, so b must already reach at
    // + bytes. For example 16384 = 0x4000 in two bytes becomes 00 40.
    void PutLE(Bytes* b, size_t at, uint32 value, int bytes)
    {
        for (int i = 0; i < bytes; ++i)
            (*b)[at + i] = (uint8)(value >> (8 * i));
    }

    // A 24-bit uncompressed BMP header (BITMAPINFOHEADER) claiming width x
    // height, followed by data_bytes of pixel data.
    Bytes BmpHeader(uint32 width, uint32 height, size_t data_bytes)
    {
        // 54 is the 14-byte file header plus the 40-byte info header. The filler also lands in the
        // header, so each field there has to be written, even the zero ones.
        Bytes b(54 + data_bytes, 0x40);
        b[0] = 'B';
        b[1] = 'M';
        // The stated file size is the true one; only the width and height can claim too much.
        PutLE(&b, 2, (uint32)b.size(), 4);
        PutLE(&b, 6, 0, 4);
        PutLE(&b, 10, 54, 4);
        PutLE(&b, 14, 40, 4);
        PutLE(&b, 18, width, 4);
        PutLE(&b, 22, height, 4);
        PutLE(&b, 26, 1, 2);
        PutLE(&b, 28, 24, 2);
        PutLE(&b, 30, 0, 4);
        PutLE(&b, 34, 0, 4);
        for (size_t i = 38; i < 54; ++i)
            b[i] = 0;
        return b;
    }

    // An uncompressed true-colour TGA header claiming width x height.
    Bytes TgaHeader(uint32 width, uint32 height, size_t data_bytes)
    {
        Bytes t(18 + data_bytes, 0x40);
        for (size_t i = 0; i < 18; ++i)
            t[i] = 0;
        // Image type 2 is uncompressed true colour, and byte 16 below gives 24 bits per pixel.
        // Width and height have only 16 bits each.
        t[2] = 2;
        PutLE(&t, 12, width, 2);
        PutLE(&t, 14, height, 2);
        t[16] = 24;
        return t;
    }

    // The header is text and ends with a single newline, after which the samples begin. data_bytes
    // is independent of the claimed size, and a max_value above 255 makes each sample two bytes.
    Bytes PnmHeader(uint32 width, uint32 height, size_t data_bytes, uint32 max_value = 255)
    {
        std::string head = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n" +
                           std::to_string(max_value) + "\n";
        Bytes p(head.begin(), head.end());
        p.insert(p.end(), data_bytes, 0x40);
        return p;
    }
}

// A header that claims more pixels than its file holds is refused before
// decoding: uncompressed BMP, TGA and PNM when shorter than the pixel data
// they state (their decoders fill the rest with zeros), any format when the
// decoded size passes 2048 times the file's. Whole files of the same formats,
// and a flat PNG (the best a real file compresses), still load.
TEST(wyImage, ImagesLargerThanTheirDataAreRefused)
{
    const char* const TOO_LARGE = "'image larger than its data can hold'";
    const char* const TOO_SHORT = "'image data shorter than its header states'";
    // 4 MiB of pixels would need a file of at least 2048 bytes to stay within the ratio. Deflate
    // gains at most about 1032 to 1, so even this flat image takes roughly 4 KB.
    Bytes flat_pixels(1024 * 1024 * 4, 0x77);
    Bytes flat_png;
    ASSERT_NE(0, stbi_write_png_to_func(Append, &flat_png, 1024, 1024, 4, flat_pixels.data(), 1024 * 4));
    Bytes small_pixels(64 * 48 * 3, 0x33);
    Bytes bmp, tga, tga_rle;
    ASSERT_NE(0, stbi_write_bmp_to_func(Append, &bmp, 64, 48, 3, small_pixels.data()));
    // This switch is a global of stb_image_write, so it is set before each TGA; it ends at 1, the
    // library's default.
    stbi_write_tga_with_rle = 0;
    ASSERT_NE(0, stbi_write_tga_to_func(Append, &tga, 64, 48, 3, small_pixels.data()));
    // Runs of one colour make this file far shorter than its 9216 decoded bytes, so the check for
    // short pixel data must not apply to it.
    stbi_write_tga_with_rle = 1;
    ASSERT_NE(0, stbi_write_tga_to_func(Append, &tga_rle, 64, 48, 3, small_pixels.data()));
    Bytes pnm = PnmHeader(64, 48, 64 * 48 * 3);
    Bytes bmp_cut = bmp;
    // Leaves 9116 of the 9216 pixel bytes; rows of 192 bytes need no BMP padding.
    bmp_cut.resize(bmp.size() - 100);

    // The 70-byte BMP is short of data too but expects TOO_LARGE, so the ratio is tested first:
    // 805306368 decoded bytes against 70 * 2048 = 143360. At 1000 x 1000 the 3000000 bytes are
    // well within the ratio for a 100 KB file, which leaves TOO_SHORT to catch it.
    struct Case
    {
        const char* m_Name;
        Bytes m_Data;
        const char* m_Reason; // null: loads
    } cases[] = {
        {"70-byte BMP claiming 16384 x 16384", BmpHeader(16384, 16384, 16), TOO_LARGE},
        {"BMP of 1000 x 1000 with 100 KB of pixels", BmpHeader(1000, 1000, 100000), TOO_SHORT},
        {"BMP cut by 100 bytes", bmp_cut, TOO_SHORT},
        {"TGA of 1000 x 1000 with 100 KB of pixels", TgaHeader(1000, 1000, 100000), TOO_SHORT},
        {"TGA header claiming 16384 x 16384", TgaHeader(16384, 16384, 10), TOO_LARGE},
        {"PNM of 1000 x 1000 with 100 KB of pixels", PnmHeader(1000, 1000, 100000), TOO_SHORT},
        // two bytes a sample past 255
        {"16-bit PNM with half its pixels", PnmHeader(64, 48, 64 * 48 * 3, 65535), TOO_SHORT},
        {"whole 16-bit PNM", PnmHeader(64, 48, 64 * 48 * 6, 65535), 0},
        {"whole BMP", bmp, 0},
        {"whole TGA", tga, 0},
        {"run-length TGA", tga_rle, 0},
        {"whole PNM", pnm, 0},
        {"flat 1024 x 1024 PNG", flat_png, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        wytest::LogCapture log;
        Loaded loaded(c.m_Data, false);
        if (c.m_Reason)
        {
            EXPECT_EQ(wyImage::RESULT_IMAGE_ERROR, loaded.m_Result);
            EXPECT_EQ(nullptr, loaded.m_Image.m_Buffer);
            EXPECT_TRUE(log.Contains(std::string("ERROR:WYLIB: Failed to load image: ") + c.m_Reason))
                << (log.Lines().empty() ? "" : log.Lines()[0]);
        }
        else
        {
            EXPECT_EQ(wyImage::RESULT_OK, loaded.m_Result);
            EXPECT_NE(nullptr, loaded.m_Image.m_Buffer);
        }
    }
}

TEST(wyImage, BytesPerPixel)
{
    EXPECT_EQ(3u, wyImage::BytesPerPixel(wyImage::TYPE_RGB));
    EXPECT_EQ(4u, wyImage::BytesPerPixel(wyImage::TYPE_RGBA));
    EXPECT_EQ(1u, wyImage::BytesPerPixel(wyImage::TYPE_LUMINANCE));
    // Values outside the known types give 0 instead of a guessed size.
    EXPECT_EQ(0u, wyImage::BytesPerPixel((wyImage::Type)3));
    EXPECT_EQ(0u, wyImage::BytesPerPixel((wyImage::Type)-1));
}

TEST(wyImage, FreeClearsTheRecord)
{
    Loaded l(Png(1, Pixels(1)), false);
    ASSERT_EQ(wyImage::RESULT_OK, l.m_Result);
    // Besides the second call below, the destructor of l frees this record once more, so clearing
    // it is what prevents a double free.
    wyImage::Free(&l.m_Image);
    EXPECT_EQ(nullptr, l.m_Image.m_Buffer);
    EXPECT_EQ(0u, l.m_Image.m_Width);
    EXPECT_EQ(0u, l.m_Image.m_Height);
    wyImage::Free(&l.m_Image); // a cleared record frees nothing
}

namespace
{
    // A lossless 5x3 WebP of distinct opaque-ish pixels; no alpha 0, whose
    // colour the encoder may drop.
    struct WebPFixture
    {
        WebPFixture()
        {
            for (int i = 0; i < W * H; ++i)
            {
                // With i up to 14 no channel wraps: they end at 224, 129, 73 and 241.
                const uint8 p[4] = {(uint8)(i * 16), (uint8)(255 - i * 9), (uint8)(i * 5 + 3), (uint8)(255 - i)};
                m_Rgba.insert(m_Rgba.end(), p, p + 4);
            }
            uint8* out = 0;
            m_Size = WebPEncodeLosslessRGBA(m_Rgba.data(), W, H, W * 4, &out);
            // The encoder allocates out, so the bytes are copied before WebPFree releases it. A
            // failed encode shows as m_Size 0, which the decoding test checks first.
            m_Data.assign(out, out + m_Size);
            WebPFree(out);
        }
        static const int W = 5;
        static const int H = 3;
        Bytes m_Rgba;
        Bytes m_Data;
        size_t m_Size;
    };
}

TEST(wyWebP, DecodesIntoStridedBuffer)
{
    WebPFixture f;
    ASSERT_GT(f.m_Size, 0u);
    for (uint32 bpp : {3u, 4u})
    {
        SCOPED_TRACE(bpp);
        // Seven spare bytes make the stride 22 for RGB and 27 for RGBA, so a decoder that packs
        // rows tightly would misplace row 1. The 0xEE fill reveals writes into the spare bytes.
        const uint32 stride = f.W * bpp + 7;
        Bytes out(stride * f.H, 0xEE);
        int r = bpp == 3 ? wyWebP::DecodeRGB(f.m_Data.data(), (uint32)f.m_Data.size(), out.data(), (uint32)out.size(), stride)
                         : wyWebP::DecodeRGBA(f.m_Data.data(), (uint32)f.m_Data.size(), out.data(), (uint32)out.size(), stride);
        ASSERT_EQ(0, r);
        for (int y = 0; y < f.H; ++y)
        {
            // The source has 4 bytes per pixel in both rounds. For RGB, x = 3 and y = 1 compares
            // source byte 32 with output byte 22 + 9 = 31.
            for (int x = 0; x < f.W; ++x)
                for (uint32 k = 0; k < bpp; ++k)
                    EXPECT_EQ(f.m_Rgba[(y * f.W + x) * 4 + k], out[y * stride + x * bpp + k]);
            for (uint32 pad = f.W * bpp; pad < stride; ++pad)
                EXPECT_EQ(0xEE, out[y * stride + pad]) << "row padding is not written";
        }
    }
}

TEST(wyWebP, RefusesBadDataAndSmallBuffers)
{
    WebPFixture f;
    const uint32 stride = f.W * 4;
    Bytes out(stride * f.H);
    const uint32 size = (uint32)f.m_Data.size();
    // The buffer is exactly 20 * 3 = 60 bytes, so stating 59 is one too few; the next call keeps
    // the size but gives a stride of 19 for rows of 20.
    EXPECT_EQ(-1, wyWebP::DecodeRGBA(f.m_Data.data(), size, out.data(), (uint32)out.size() - 1, stride));
    EXPECT_EQ(-1, wyWebP::DecodeRGBA(f.m_Data.data(), size, out.data(), (uint32)out.size(), stride - 1));
    // RGB needs only 45 of the 60 bytes, so from here on the refusal can come only from the input
    // data.
    EXPECT_EQ(-1, wyWebP::DecodeRGB(f.m_Data.data(), size / 2, out.data(), (uint32)out.size(), f.W * 3));
    Bytes garbage(64, 0x33);
    EXPECT_EQ(-1, wyWebP::DecodeRGB(garbage.data(), (uint32)garbage.size(), out.data(), (uint32)out.size(), f.W * 3));
    EXPECT_EQ(-1, wyWebP::DecodeRGB(nullptr, 0, out.data(), (uint32)out.size(), f.W * 3));
}
