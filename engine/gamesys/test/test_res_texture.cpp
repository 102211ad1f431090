// The texture kind over the recording device with a settable maximum size
// and format set: the alternative it picks, the filters, the blank image,
// WebP-stored levels (decoded bytes read back from the device), the files it
// refuses before any upload, reload in place and preloading on the loading
// thread.
#include <pthread.h>
#include <stdio.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include <resource/resource_preloader.h>

#include "gamesys_fixture.h"
#include "texture_fixture.h"

using gstest::TextureAlternative;
using wyGraphics::TextureImage;

namespace
{
    // One level the device received, with the bytes it would read.
    struct Upload
    {
        uint32 m_Target;
        int32 m_Level;
        // The format argument of the call, not the internal format.
        uint32 m_Format;
        int32 m_Width;
        int32 m_Height;
        // Stays empty when the device was given no pixels.
        std::string m_Bytes;
        bool m_MainThread;
    };

    // The device entries are plain functions with no object to write to, so what they see goes
    // through these globals. SetUp clears the list, and cases that count uploads clear it again.
    std::vector<Upload> g_Uploads;
    pthread_t g_MainThread;
    wyGraphics::Device g_Device;

    // Assumes one byte per channel. A format not listed gives 0, so the hook copies no bytes and a
    // comparison with expected pixels fails.
    uint32 BytesPerPixel(uint32 device_format)
    {
        switch (device_format)
        {
        case 0x1909: return 1; // LUMINANCE
        case 0x1907: return 3; // RGB
        case 0x1908: return 4; // RGBA
        default: return 0;
        }
    }

    void TexImage2D(uint32_t target, int32_t level, int32_t internal_format, int32_t w, int32_t h, int32_t border,
                    uint32_t format, uint32_t type, const void* pixels)
    {
        Upload u = {target, level, format, w, h, std::string(), pthread_equal(pthread_self(), g_MainThread) != 0};
        // The bytes are copied during the call because the caller may free its buffer afterwards.
        // Rows are taken as tightly packed: 4x2 RGBA is 4 * 2 * 4 = 32 bytes.
        if (pixels)
            u.m_Bytes.assign((const char*)pixels, (size_t)w * h * BytesPerPixel(format));
        g_Uploads.push_back(u);
        // Passing the call on keeps the recorded call list complete, which Recorded searches.
        wyGraphics::GetRecordingDevice()->m_TexImage2D(target, level, internal_format, w, h, border, format, type, pixels);
    }

    void CompressedTexImage2D(uint32_t target, int32_t level, uint32_t format, int32_t w, int32_t h, int32_t border,
                              int32_t size, const void* data)
    {
        // Here the caller states the size, so no bytes per pixel are needed; data must not be
        // null.
        Upload u = {target, level, format, w, h, std::string((const char*)data, (size_t)size),
                    pthread_equal(pthread_self(), g_MainThread) != 0};
        g_Uploads.push_back(u);
        wyGraphics::GetRecordingDevice()->m_CompressedTexImage2D(target, level, format, w, h, border, size, data);
    }

    // Pixels of a small test image: distinct colours, and alpha 0 with
    // colour in the second pixel.
    std::string Pixels(uint32 width, uint32 height, uint32 bpp)
    {
        std::string p;
        for (uint32 i = 0; i < width * height; ++i)
        {
            // For i = 1 this gives 30, 190, 7 and alpha 0. A 4x2 image ends at i = 7 with 150,
            // 130, 49 and alpha 248, so nothing wraps at that size.
            p += (char)(10 + i * 20);
            p += (char)(200 - i * 10);
            p += (char)(i * 7);
            if (bpp == 4)
                p += (char)(i == 1 ? 0 : 255 - i);
        }
        return p;
    }

    std::string Bytes(size_t n, char c = 7) { return std::string(n, c); }

    const uint32 RGBA = TextureImage::TEXTURE_FORMAT_RGBA;
    const uint32 WEBP = TextureImage::COMPRESSION_TYPE_WEBP;

    // The 4x2 two-level RGBA alternative most cases start from.
    TextureAlternative TwoLevelRGBA()
    {
        TextureAlternative a;
        // Level 0 needs 4 * 2 * 4 = 32 bytes and level 1, at 2x1, needs 8. The different fill
        // bytes tell the levels apart.
        a.Level(Bytes(32, 1)).Level(Bytes(8, 2));
        return a;
    }

    class TextureTest : public gstest::GameSystemTest
    {
    public:
        wyGraphics::Context* m_Graphics = nullptr;

    protected:
        void SetUp() override
        {
            // The globals outlive a test, so uploads of the previous one must go first.
            g_Uploads.clear();
            // The test body runs on the same thread as SetUp, so this is the thread the hooks
            // compare with.
            g_MainThread = pthread_self();
            // Starts as a copy of the recording device and replaces two entries; the other calls
            // go straight to the recorder.
            g_Device = *wyGraphics::GetRecordingDevice();
            g_Device.m_TexImage2D = TexImage2D;
            g_Device.m_CompressedTexImage2D = CompressedTexImage2D;
            wyGlfwFake::Reset();
            wyGlfw::SetBackend(wyGlfw::GetFakeBackend());
            wyGraphics::ResetRecording();
            wyGraphics::SetDevice(&g_Device);
            wyGraphics::ContextParams params;
            // The backend and the device are in place before the context is made, and the context
            // before the base set-up, because RegisterResourceKinds hands m_Graphics to the
            // texture kind.
            m_Graphics = wyGraphics::NewContext(params);
            ASSERT_NE(nullptr, m_Graphics);
            // Plain formats only, as Mesa offers; cases widen or narrow it.
            m_Graphics->m_MaxTextureSize = 4096;
            GameSystemTest::SetUp();
        }

        void TearDown() override
        {
            // Textures go while the device is there; the base then resets the device.
            for (void* r : m_Held)
                wyResource::Release(m_Factory, r);
            // Emptied so that the pointers just released cannot be released a second time.
            m_Held.clear();
            wyGraphics::DeleteContext(m_Graphics);
            glfwTerminate();
            GameSystemTest::TearDown();
        }

        void RegisterResourceKinds() override
        {
            ASSERT_EQ(wyResource::RESULT_OK, gstest::RegisterTextureKind(m_Factory, m_Graphics));
        }

    public:
        // One bit per format value, and bits are only ever added; a case that needs a narrower set
        // assigns the mask itself. Public because the case lambdas call it through a TextureTest&,
        // which a protected member would not allow from the derived test class.
        void SupportFormat(wyGraphics::TextureFormat format) { m_Graphics->m_TextureFormatSupport |= 1u << format; }

        // Writes the file and loads it; the texture or null.
        wyGraphics::Texture* Load(const std::string& file, wyResource::Result expected = wyResource::RESULT_OK,
                                  const char* name = "/t.texturec")
        {
            // The file is written before the load, but a name that is already loaded gives back
            // the texture in memory, as the reload test shows. Loops therefore build a new name
            // for each case.
            m_Dir.Write(name, file);
            void* texture = nullptr;
            EXPECT_EQ(expected, Get(name, &texture));
            return (wyGraphics::Texture*)texture;
        }

        bool Recorded(const char* prefix)
        {
            // Matching by prefix lets a caller look for "GenTexture" whatever its arguments, or
            // give a full line to pin them.
            for (uint32 i = 0; i < wyGraphics::GetRecordedCallCount(); ++i)
                if (strncmp(wyGraphics::GetRecordedCall(i), prefix, strlen(prefix)) == 0)
                    return true;
            return false;
        }
    };
}

TEST_F(TextureTest, TheFirstSupportedAlternativeIsUploaded)
{
    // The three alternatives carry different bytes, so the upload tells which one was picked.
    TextureAlternative pvrtc;
    pvrtc.m_Format = TextureImage::TEXTURE_FORMAT_RGB_PVRTC_4BPPV1;
    pvrtc.Level(Bytes(32, 9));
    TextureAlternative etc1;
    etc1.m_Format = TextureImage::TEXTURE_FORMAT_RGB_ETC1;
    etc1.Level(Bytes(16, 8));
    TextureAlternative rgba;
    rgba.Level(Pixels(4, 2, 4));

    struct Case
    {
        const char* m_Name;
        // The order in the file is the order of preference: with PVRTC supported the first entry
        // wins although RGBA would work too.
        std::vector<TextureAlternative> m_Alternatives;
        // Runs before the load to widen the set of supported formats.
        std::function<void(TextureTest&)> m_Device;
        uint32 m_Format;      // device format of the one upload
        std::string m_Bytes;
    } cases[] = {
        {"PVRTC then RGBA without PVRTC", {pvrtc, rgba}, [](TextureTest&) {}, 0x1908, Pixels(4, 2, 4)},
        {"PVRTC, ETC1, RGBA without either", {pvrtc, etc1, rgba}, [](TextureTest&) {}, 0x1908, Pixels(4, 2, 4)},
        {"PVRTC then RGBA with PVRTC",
         {pvrtc, rgba},
         [](TextureTest& t) { t.SupportFormat(wyGraphics::TEXTURE_FORMAT_RGB_PVRTC_4BPPV1); },
         0x8C00,
         Bytes(32, 9)},
        {"ETC1 when the device has it",
         {etc1, rgba},
         [](TextureTest& t) { t.SupportFormat(wyGraphics::TEXTURE_FORMAT_RGB_ETC1); },
         0x8D64,
         Bytes(16, 8)},
    };
    for (Case& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        // Set again for each case, since SupportFormat only adds bits and PVRTC from one case
        // would otherwise still be on in the next.
        m_Graphics->m_TextureFormatSupport = 7; // LUMINANCE, RGB, RGBA
        c.m_Device(*this);
        g_Uploads.clear();
        // The distance of c from the start of the array is its index, giving "/0.texturec",
        // "/1.texturec" and so on. This works only because the loop takes c by reference.
        std::string name = std::string("/") + std::to_string(&c - cases) + ".texturec";
        wyGraphics::Texture* texture = Load(gstest::EncodeTexture(c.m_Alternatives), wyResource::RESULT_OK, name.c_str());
        ASSERT_NE(nullptr, texture);
        // The alternatives passed over must not reach the device.
        ASSERT_EQ(1u, g_Uploads.size());
        EXPECT_EQ(c.m_Format, g_Uploads[0].m_Format);
        // 0x0DE1 is GL_TEXTURE_2D.
        EXPECT_EQ(0x0DE1u, g_Uploads[0].m_Target);
        EXPECT_EQ(c.m_Bytes, g_Uploads[0].m_Bytes);
        EXPECT_EQ(4u, wyGraphics::GetTextureWidth(texture));
        EXPECT_EQ(2u, wyGraphics::GetTextureHeight(texture));
    }
    // Skipping an unsupported alternative is silent as long as another one fits.
    EXPECT_TRUE(m_Log.Lines().empty());
}

TEST_F(TextureTest, NoSupportedAlternativeIsRefusedWithTheWarning)
{
    TextureAlternative pvrtc;
    pvrtc.m_Format = TextureImage::TEXTURE_FORMAT_RGBA_PVRTC_2BPPV1;
    pvrtc.Level(Bytes(32));
    Load(gstest::EncodeTexture({pvrtc}), wyResource::RESULT_FORMAT_ERROR);
    EXPECT_EQ((std::vector<std::string>{"WARNING:GAMESYS: No matching texture format found\n"}), Lines("WARNING:GAMESYS: "));
    EXPECT_TRUE(g_Uploads.empty());
    // The refusal comes before a device texture is created, so there is none to clean up.
    EXPECT_FALSE(Recorded("GenTexture"));
}

TEST_F(TextureTest, FiltersFollowTheDeviceDefaultsAndTheLevelCount)
{
    struct Case
    {
        const char* m_Name;
        wyGraphics::TextureFilter m_DefaultMin;
        uint32 m_Levels;
        // With one level the mipmapped default is cut down to its filter within a level,
        // LINEAR_MIPMAP_NEAREST to LINEAR. OpenGL treats a texture as incomplete when its
        // minifying filter asks for levels it does not have.
        wyGraphics::TextureFilter m_Min; // as uploaded
        uint32 m_Uploads;
    } cases[] = {
        {"one level: linear", wyGraphics::TEXTURE_FILTER_LINEAR_MIPMAP_NEAREST, 1, wyGraphics::TEXTURE_FILTER_LINEAR, 1},
        {"one level: nearest", wyGraphics::TEXTURE_FILTER_NEAREST_MIPMAP_NEAREST, 1, wyGraphics::TEXTURE_FILTER_NEAREST, 1},
        {"two levels keep the mipmapped filter", wyGraphics::TEXTURE_FILTER_LINEAR_MIPMAP_NEAREST, 2,
         wyGraphics::TEXTURE_FILTER_LINEAR_MIPMAP_NEAREST, 2},
        {"three levels halve to 1x1", wyGraphics::TEXTURE_FILTER_NEAREST_MIPMAP_NEAREST, 3,
         wyGraphics::TEXTURE_FILTER_NEAREST_MIPMAP_NEAREST, 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        m_Graphics->m_DefaultTextureMinFilter = c.m_DefaultMin;
        m_Graphics->m_DefaultTextureMagFilter = wyGraphics::TEXTURE_FILTER_NEAREST;
        TextureAlternative a;
        a.Level(Bytes(32)).Level(Bytes(8)).Level(Bytes(4));
        // The three lists are cut together, because a file whose lists differ in length is
        // refused.
        a.m_Offsets.resize(c.m_Levels);
        a.m_Sizes.resize(c.m_Levels);
        a.m_Compressed.resize(c.m_Levels);
        g_Uploads.clear();
        std::string name = std::string("/") + std::to_string(&c - cases) + ".texturec";
        wyGraphics::Texture* texture = Load(gstest::EncodeTexture({a}), wyResource::RESULT_OK, name.c_str());
        ASSERT_NE(nullptr, texture);
        EXPECT_EQ(c.m_Min, texture->m_Params.m_MinFilter);
        EXPECT_EQ(wyGraphics::TEXTURE_FILTER_NEAREST, texture->m_Params.m_MagFilter);
        EXPECT_EQ(wyGraphics::TEXTURE_WRAP_CLAMP_TO_EDGE, texture->m_Params.m_UWrap);
        EXPECT_EQ(wyGraphics::TEXTURE_WRAP_CLAMP_TO_EDGE, texture->m_Params.m_VWrap);
        ASSERT_EQ(c.m_Uploads, g_Uploads.size());
        // Each side halves but never drops below 1, so 2x1 is followed by 1x1.
        const int32 sizes[3][2] = {{4, 2}, {2, 1}, {1, 1}};
        for (uint32 m = 0; m < c.m_Uploads; ++m)
        {
            EXPECT_EQ((int32)m, g_Uploads[m].m_Level);
            EXPECT_EQ(sizes[m][0], g_Uploads[m].m_Width);
            EXPECT_EQ(sizes[m][1], g_Uploads[m].m_Height);
        }
    }
    // The filters reach the device with the level-0 upload.
    char line[64];
    // 0x2801 is GL_TEXTURE_MIN_FILTER. The call list is not cleared between the cases, and only
    // the "one level: nearest" case ends with a plain NEAREST minifying filter, so this line comes
    // from that one.
    snprintf(line, sizeof(line), "TexParameteri(0xde1, 0x2801, 0x%x)", wyGraphics::TEXTURE_FILTER_NEAREST);
    EXPECT_TRUE(Recorded(line));
}

TEST_F(TextureTest, ATextureAboveTheDeviceMaximumIsTheBlank)
{
    m_Graphics->m_MaxTextureSize = 2048;
    // Stored WebP-compressed, so that a 4096x4096 file stays small; the
    // blank replaces it before anything is decoded.
    TextureAlternative big;
    big.m_Width = big.m_Height = 4096;
    big.m_CompressionType = WEBP;
    // The sizes are those the decoded levels would have, 67108864 and 16777216 bytes. The stored
    // bytes are no WebP, so an attempt to decode them would add a line to the log compared below.
    big.CompressedLevel("not decoded", 4096 * 4096 * 4).CompressedLevel("not decoded", 2048 * 2048 * 4);
    wyGraphics::Texture* texture = Load(gstest::EncodeTexture({big}));
    ASSERT_NE(nullptr, texture);
    EXPECT_EQ((std::vector<std::string>{"ERROR:GAMESYS: Texture size 4096x4096 exceeds maximum supported texture size "
                                        "(2048x2048). Using blank texture.\n"}),
              m_Log.Lines());
    // The file has two levels but the blank has one: a single 1x1 RGBA pixel of four zero bytes.
    ASSERT_EQ(1u, g_Uploads.size());
    EXPECT_EQ(0, g_Uploads[0].m_Level);
    EXPECT_EQ(1, g_Uploads[0].m_Width);
    EXPECT_EQ(1, g_Uploads[0].m_Height);
    EXPECT_EQ(0x1908u, g_Uploads[0].m_Format);
    EXPECT_EQ(std::string(4, '\0'), g_Uploads[0].m_Bytes);
    // A one-level blank must not ask for levels it lacks.
    EXPECT_EQ(wyGraphics::TEXTURE_FILTER_LINEAR, texture->m_Params.m_MinFilter);
}

TEST_F(TextureTest, WebPLevelsAreDecodedIntoTheirUpload)
{
    const std::string rgb = Pixels(4, 2, 3), rgba = Pixels(4, 2, 4);
    // The uploads are compared byte for byte with the source pixels, so the encoded images must
    // keep them exactly, even the colour under alpha 0.
    const std::string webp_rgb = gstest::EncodeWebP((const uint8*)rgb.data(), 4, 2, 3, true);
    const std::string webp_rgba = gstest::EncodeWebP((const uint8*)rgba.data(), 4, 2, 4, true);
    ASSERT_FALSE(webp_rgb.empty());
    ASSERT_FALSE(webp_rgba.empty());
    std::string cleaned = rgba;
    // One pixel is 4 bytes, so the second one covers bytes 4 to 7: 30, 190, 7, 0 becomes four
    // zeros.
    cleaned.replace(4, 4, std::string(4, '\0')); // the second pixel has alpha 0
    // If the two were equal, the cases with and without the flag could not be told apart.
    ASSERT_NE(cleaned, rgba);
    // Used both raw and encoded: 2 * 1 * 4 = 8 bytes, the decoded size given for the encoded form.
    const std::string level1 = Pixels(2, 1, 4);
    const std::string webp_level1 = gstest::EncodeWebP((const uint8*)level1.data(), 2, 1, 4, true);

    struct Case
    {
        const char* m_Name;
        uint32 m_Format;
        uint32 m_Compression;
        // The value 1 is the alpha-clean flag, which clears the colour of pixels with alpha 0.
        uint64 m_Flags;
        // Adds the levels. CompressedLevel takes the stored bytes and their decoded size, 4 * 2 *
        // 3 = 24 for the RGB case; Level stores bytes that go up as they are. One image may mix
        // both.
        std::function<void(TextureAlternative&)> m_Levels;
        uint32 m_DeviceFormat;
        // The expected bytes, one entry per level in level order.
        std::vector<std::string> m_Uploads;
    } cases[] = {
        {"RGB rows decode as RGB", TextureImage::TEXTURE_FORMAT_RGB, WEBP, 0,
         [&](TextureAlternative& a) { a.CompressedLevel(webp_rgb, 24); }, 0x1907, {rgb}},
        {"RGBA keeps colour under alpha 0 without the flag", RGBA, TextureImage::COMPRESSION_TYPE_WEBP_LOSSY, 0,
         [&](TextureAlternative& a) { a.CompressedLevel(webp_rgba, 32); }, 0x1908, {rgba}},
        {"the alpha-clean flag clears colour under alpha 0", RGBA, WEBP, 1,
         [&](TextureAlternative& a) { a.CompressedLevel(webp_rgba, 32); }, 0x1908, {cleaned}},
        {"a compressed size of 0 is uploaded as stored", RGBA, WEBP, 1,
         [&](TextureAlternative& a) { a.CompressedLevel(webp_rgba, 32).Level(level1); }, 0x1908, {cleaned, level1}},
        {"each level decodes at its own size", RGBA, WEBP, 0,
         [&](TextureAlternative& a) { a.CompressedLevel(webp_rgba, 32).CompressedLevel(webp_level1, 8); }, 0x1908,
         {rgba, level1}},
    };
    for (Case& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        TextureAlternative a;
        a.m_Format = c.m_Format;
        a.m_CompressionType = c.m_Compression;
        a.m_CompressionFlags = c.m_Flags;
        c.m_Levels(a);
        g_Uploads.clear();
        std::string name = std::string("/") + std::to_string(&c - cases) + ".texturec";
        ASSERT_NE(nullptr, Load(gstest::EncodeTexture({a}), wyResource::RESULT_OK, name.c_str()));
        ASSERT_EQ(c.m_Uploads.size(), g_Uploads.size());
        for (size_t m = 0; m < c.m_Uploads.size(); ++m)
        {
            EXPECT_EQ(c.m_DeviceFormat, g_Uploads[m].m_Format);
            EXPECT_EQ(c.m_Uploads[m], g_Uploads[m].m_Bytes) << "level " << m;
        }
    }
    EXPECT_TRUE(m_Log.Lines().empty());
}

TEST_F(TextureTest, AWebPLevelThatDoesNotDecodeMakesTheBlank)
{
    const std::string rgba = Pixels(4, 2, 4);
    const std::string webp = gstest::EncodeWebP((const uint8*)rgba.data(), 4, 2, 4, true);
    // The same eight pixels arranged as 2x4 also decode to 32 bytes, so the byte count cannot
    // reveal the mismatch, only the dimensions can.
    const std::string wrong_size = gstest::EncodeWebP((const uint8*)rgba.data(), 2, 4, 4, true); // 2x4 in a 4x2 level
    struct Case
    {
        const char* m_Name;
        std::function<void(TextureAlternative&)> m_Levels;
    } cases[] = {
        {"bytes that are no WebP", [&](TextureAlternative& a) { a.CompressedLevel("RIFF....WEBPVP8 junk", 32); }},
        {"an image taller than its level", [&](TextureAlternative& a) { a.CompressedLevel(wrong_size, 32); }},
        {"a bad level after a good one", [&](TextureAlternative& a) { a.CompressedLevel(webp, 32).CompressedLevel("junk", 8); }},
    };
    for (Case& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        TextureAlternative a;
        a.m_CompressionType = WEBP;
        c.m_Levels(a);
        g_Uploads.clear();
        m_Log.Clear();
        std::string name = std::string("/") + std::to_string(&c - cases) + ".texturec";
        // A level that fails to decode does not fail the load: the caller gets a texture holding
        // the blank and the log tells why.
        wyGraphics::Texture* texture = Load(gstest::EncodeTexture({a}), wyResource::RESULT_OK, name.c_str());
        ASSERT_NE(nullptr, texture);
        // Wrong dimensions give the same line and code as bytes that cannot be decoded.
        EXPECT_EQ((std::vector<std::string>{"ERROR:GAMESYS: Failed to decode WebP encoded image, code(-1). Using blank texture.\n"}),
                  m_Log.Lines());
        ASSERT_FALSE(g_Uploads.empty());
        // Only the last upload is checked, because the count is left open: in the third case the
        // good level may have gone up before the bad one was met. What counts is that the blank
        // ends up as level 0.
        const Upload& last = g_Uploads.back();
        EXPECT_EQ(0, last.m_Level);
        EXPECT_EQ(1, last.m_Width);
        EXPECT_EQ(1, last.m_Height);
        EXPECT_EQ(std::string(4, '\0'), last.m_Bytes);
        EXPECT_EQ(wyGraphics::TEXTURE_FILTER_LINEAR, texture->m_Params.m_MinFilter);
    }
}

TEST_F(TextureTest, ACubeMapUploadsSixFacesPerLevel)
{
    TextureAlternative a;
    std::string faces;
    // The faces are filled with 'a' to 'f', so each upload can be traced to its place in the file.
    for (char f = 0; f < 6; ++f)
        faces += Bytes(32, 'a' + f);
    a.Level(faces);
    // Level is given all 192 bytes, but the size entry of a cube map counts one face; the reader
    // takes six times 32 from the offset.
    a.m_Sizes[0] = 32; // per face
    wyGraphics::Texture* texture = Load(gstest::EncodeTexture({a}, TextureImage::TYPE_CUBEMAP));
    ASSERT_NE(nullptr, texture);
    EXPECT_EQ(wyGraphics::TEXTURE_TYPE_CUBE_MAP, texture->m_Type);
    ASSERT_EQ(6u, g_Uploads.size());
    // The last two targets are swapped against their numeric order: the fifth stored face goes to
    // 0x851A, negative Z, and the sixth to 0x8519, positive Z.
    const uint32 targets[6] = {0x8515, 0x8516, 0x8517, 0x8518, 0x851A, 0x8519};
    for (uint32 f = 0; f < 6; ++f)
    {
        EXPECT_EQ(targets[f], g_Uploads[f].m_Target);
        EXPECT_EQ(Bytes(32, (char)('a' + f)), g_Uploads[f].m_Bytes);
    }
}

TEST_F(TextureTest, DamagedFilesAreRefusedBeforeAnyUpload)
{
    struct Case
    {
        const char* m_Name;
        // Builds the damaged file when its case runs.
        std::function<std::string()> m_File;
        const char* m_Line; // inside the one ERROR line, or null for none
    } cases[] = {
        {"no texture file", [] { return std::string("\xff\xff\xff\xff junk"); }, nullptr},
        {"format above 7", [] {
             TextureAlternative a = TwoLevelRGBA();
             a.m_Format = 8;
             return gstest::EncodeTexture({a});
         }, "unknown format 8"},
        {"type 3", [] { return gstest::EncodeTexture({TwoLevelRGBA()}, 3); }, "unknown texture type 3"},
        {"a mip offset past the data", [] {
             TextureAlternative a = TwoLevelRGBA();
             // Far beyond the 32 + 8 = 40 bytes the two levels hold.
             a.m_Offsets[1] = 0xFFFFFFF0u;
             return gstest::EncodeTexture({a});
         }, "lies outside"},
        {"a level shorter than its size needs", [] {
             TextureAlternative a;
             // One byte less than the 4 * 2 * 4 = 32 that level 0 needs.
             a.Level(Bytes(31)).Level(Bytes(8));
             return gstest::EncodeTexture({a});
         }, "level 0 holds 31 bytes"},
        {"a cube map with five faces' bytes", [] {
             TextureAlternative a;
             // Five faces give 160 bytes, while six of 32 need 192, so the last face would be read
             // past the end.
             a.Level(Bytes(32 * 5));
             a.m_Sizes[0] = 32;
             return gstest::EncodeTexture({a}, TextureImage::TYPE_CUBEMAP);
         }, "lies outside"},
        {"more offsets than sizes", [] {
             TextureAlternative a = TwoLevelRGBA();
             // Two offsets are left with one size, so level 1 would have no length.
             a.m_Sizes.pop_back();
             return gstest::EncodeTexture({a});
         }, "disagree"},
        {"a WebP image short of compressed sizes", [] {
             TextureAlternative a = TwoLevelRGBA();
             a.m_CompressionType = WEBP;
             // For WebP the list of compressed sizes must match the levels too, as it tells the
             // stored length of each one.
             a.m_Compressed.pop_back();
             return gstest::EncodeTexture({a});
         }, "disagree"},
        {"a WebP level whose decoded size is short", [] {
             TextureAlternative a;
             a.m_CompressionType = WEBP;
             // The declared decoded size is checked before any decoding: these bytes are no WebP,
             // yet the file is refused for its 31 bytes instead of becoming the blank.
             a.CompressedLevel("webp", 31);
             return gstest::EncodeTexture({a});
         }, "level 0 holds 31 bytes"},
        {"a damaged alternative after the supported one", [] {
             TextureAlternative bad = TwoLevelRGBA();
             bad.m_Format = TextureImage::TEXTURE_FORMAT_RGB_ETC1;
             // The first alternative is sound and the device supports it, yet the file is refused:
             // all alternatives are checked, not just the one that would be picked.
             bad.m_Offsets[0] = 100;
             return gstest::EncodeTexture({TwoLevelRGBA(), bad});
         }, "lies outside"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        m_Log.Clear();
        g_Uploads.clear();
        // Cleared so that a GenTexture call belongs to this case alone.
        wyGraphics::ClearRecordedCalls();
        std::string name = std::string("/") + std::to_string(&c - cases) + ".texturec";
        EXPECT_EQ(nullptr, Load(c.m_File(), wyResource::RESULT_FORMAT_ERROR, name.c_str()));
        EXPECT_TRUE(g_Uploads.empty());
        EXPECT_FALSE(Recorded("GenTexture"));
        if (c.m_Line)
        {
            std::vector<std::string> lines = Lines("ERROR:GRAPHICS: Texture image refused: ");
            // Exactly one line: the check stops at the first fault it reports.
            ASSERT_EQ(1u, lines.size());
            EXPECT_NE(std::string::npos, lines[0].find(c.m_Line)) << lines[0];
        }
    }
}

TEST_F(TextureTest, ReloadKeepsTheTextureAndReplacesItsImage)
{
    wyGraphics::Texture* texture = Load(gstest::EncodeTexture({TwoLevelRGBA()}));
    ASSERT_NE(nullptr, texture);
    // Kept to check later that this device object was deleted.
    uint32 old_name = texture->m_Texture;

    // A larger one-level image: the same record takes the new size and level.
    TextureAlternative bigger;
    bigger.m_Width = 8;
    bigger.m_Height = 4;
    // 8 * 4 * 4 = 128 bytes in a single level, so size, level count and content all change.
    bigger.Level(Bytes(8 * 4 * 4, 5));
    m_Dir.Write("/t.texturec", gstest::EncodeTexture({bigger}));
    g_Uploads.clear();
    wyGraphics::ClearRecordedCalls();
    ASSERT_EQ(wyResource::RESULT_OK, wyResource::ReloadResource(m_Factory, "/t.texturec", nullptr));
    void* again = nullptr;
    ASSERT_EQ(wyResource::RESULT_OK, Get("/t.texturec", &again));
    // The record keeps its address across the reload, so pointers held elsewhere stay valid.
    EXPECT_EQ(texture, again);
    EXPECT_EQ(8u, wyGraphics::GetTextureWidth(texture));
    EXPECT_EQ(4u, wyGraphics::GetTextureHeight(texture));
    // Going from two levels to one must also choose the filter anew, or the texture would ask for
    // a level that is gone.
    EXPECT_EQ(wyGraphics::TEXTURE_FILTER_LINEAR, texture->m_Params.m_MinFilter);
    ASSERT_EQ(1u, g_Uploads.size());
    EXPECT_EQ(Bytes(128, 5), g_Uploads[0].m_Bytes);
    // The old device object is gone, the record names the new one.
    char deleted[64];
    snprintf(deleted, sizeof(deleted), "DeleteTexture(%u)", old_name);
    EXPECT_TRUE(Recorded(deleted));
    EXPECT_NE(old_name, texture->m_Texture);

    // A reload the device cannot take leaves the image as it was.
    TextureAlternative etc1;
    // The set-up leaves only the plain formats on, so this file is well formed but has nothing the
    // device can take.
    etc1.m_Format = TextureImage::TEXTURE_FORMAT_RGB_ETC1;
    etc1.Level(Bytes(16));
    m_Dir.Write("/t.texturec", gstest::EncodeTexture({etc1}));
    uint32 name = texture->m_Texture;
    g_Uploads.clear();
    EXPECT_EQ(wyResource::RESULT_FORMAT_ERROR, wyResource::ReloadResource(m_Factory, "/t.texturec", nullptr));
    EXPECT_TRUE(g_Uploads.empty());
    // The same device name and the 8x4 size show that a failed reload gives up before it touches
    // the old image.
    EXPECT_EQ(name, texture->m_Texture);
    EXPECT_EQ(8u, wyGraphics::GetTextureWidth(texture));
    EXPECT_EQ((std::vector<std::string>{"WARNING:GAMESYS: No matching texture format found\n"}), Lines("WARNING:GAMESYS: "));

    // So does a file that does not decode.
    m_Dir.Write("/t.texturec", "\xff\xff junk");
    EXPECT_EQ(wyResource::RESULT_FORMAT_ERROR, wyResource::ReloadResource(m_Factory, "/t.texturec", nullptr));
    EXPECT_EQ(name, texture->m_Texture);
}

TEST_F(TextureTest, APreloadedTextureIsUploadedOnTheMainThread)
{
    const std::string rgba = Pixels(4, 2, 4);
    TextureAlternative a;
    // A WebP level gives the loading thread something to decode, while the upload itself has to
    // wait for the main thread.
    a.m_CompressionType = WEBP;
    a.CompressedLevel(gstest::EncodeWebP((const uint8*)rgba.data(), 4, 2, 4, true), 32);
    m_Dir.Write("/p.texturec", gstest::EncodeTexture({a}));
    wyResource::HPreloader preloader = wyResource::NewPreloader(m_Factory, "/p.texturec");
    ASSERT_NE(nullptr, preloader);
    wyResource::Result r = wyResource::RESULT_PENDING;
    // The number of rounds is bounded, so a preload that never finishes fails the check below
    // instead of hanging the test.
    for (int i = 0; i < 5000 && r == wyResource::RESULT_PENDING; ++i)
    {
        r = wyResource::UpdatePreloader(preloader, 1000);
        if (r == wyResource::RESULT_PENDING)
            usleep(1000);
    }
    EXPECT_EQ(wyResource::RESULT_OK, r);
    void* texture = nullptr;
    // Fetched before the preloader is deleted, so that the texture has a holder of its own when
    // the preloader goes.
    EXPECT_EQ(wyResource::RESULT_OK, Get("/p.texturec", &texture));
    wyResource::DeletePreloader(preloader);
    // A single upload for preload and Get together: Get found the loaded texture and did not load
    // the file again.
    ASSERT_EQ(1u, g_Uploads.size());
    // The hook noted the calling thread at the time of the upload. An OpenGL context is current on
    // one thread, so a call from the loading thread would not reach it.
    EXPECT_TRUE(g_Uploads[0].m_MainThread);
    EXPECT_EQ(rgba, g_Uploads[0].m_Bytes);
}
