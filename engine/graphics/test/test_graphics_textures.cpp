// Textures on the test display, read back from the device (glGetTexImage,
// glGetCompressedTexImage, texture parameters), and the upload sequence and
// contracts over a recording null device.
#include "graphics_fixture.h"

#include <string>

// glext.h declares prototypes for extension functions only when this macro is defined beforehand.
// gl.h may pull in glext.h itself, so the define has to stand above both includes.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <wytest/log_capture.h>

using namespace wyGraphics;
using namespace wyGraphicsTest;

namespace
{
    // Returns a repeatable test pattern that starts at seed and climbs by 7 per byte, wrapping at
    // 256: Bytes(4, 3) gives 3, 10, 17, 24. Neighbouring bytes differ, so a swapped channel or a
    // shifted row shows up in a comparison, which a constant fill would hide.
    std::vector<uint8_t> Bytes(size_t n, uint8_t seed)
    {
        std::vector<uint8_t> bytes(n);
        for (size_t i = 0; i < n; ++i)
            bytes[i] = (uint8_t)(seed + i * 7);
        return bytes;
    }

    // Starts from -1 because a failed glGetIntegerv leaves its output untouched. The tests here
    // expect 0, 4 or a positive token, so a failed query cannot pass for a right answer.
    GLint Integer(GLenum pname)
    {
        GLint value = -1;
        glGetIntegerv(pname, &value);
        return value;
    }

    // Level 0 of a 2D texture (or a cube face) as bytes, rows packed tightly.
    std::vector<uint8_t> ReadLevel(Texture* texture, GLenum target, GLenum format, size_t size)
    {
        // The 16 spare bytes are a guard zone filled with 0xCD. If GL writes more than size bytes,
        // the first guard byte is overwritten and the check below reports it, while the vector
        // still holds the surplus.
        std::vector<uint8_t> bytes(size + 16, 0xCD);
        // Binding takes the texture's own type, while glGetTexImage below takes target. The two
        // differ for cube maps, which are bound as a whole but read one face at a time.
        glBindTexture(texture->m_Type, texture->m_Texture);
        // With the default pack alignment of 4, a 15-byte row (5 RGB pixels) would be followed by
        // a padding byte, and the result would no longer match tightly packed input. Alignment 1
        // removes the padding.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(target, 0, format, GL_UNSIGNED_BYTE, bytes.data());
        // Puts the GL default back, since pack alignment is context state that would carry over
        // into later reads.
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glBindTexture(texture->m_Type, 0);
        EXPECT_EQ(0xCD, bytes[size]) << "read past the level";
        bytes.resize(size);
        return bytes;
    }

    // Reads a sampling parameter from the device rather than from the texture's stored params, so
    // a test can tell what was really sent. It leaves nothing bound to this target on the active
    // unit, so a caller that needs the binding must query by itself.
    GLint TexParameter(Texture* texture, GLenum pname)
    {
        GLint value = -1;
        glBindTexture(texture->m_Type, texture->m_Texture);
        glGetTexParameteriv(texture->m_Type, pname, &value);
        glBindTexture(texture->m_Type, 0);
        return value;
    }

    // Asks about level 0. The target is separate from the bind type because GL answers level
    // queries for a cube map by face, not for the cube map as a whole.
    GLint LevelParameter(Texture* texture, GLenum target, GLenum pname)
    {
        GLint value = -1;
        glBindTexture(texture->m_Type, texture->m_Texture);
        glGetTexLevelParameteriv(target, 0, pname, &value);
        glBindTexture(texture->m_Type, 0);
        return value;
    }

    // Sets the creation size and leaves the other creation fields at their defaults, which include
    // the 2D type. No pixels are uploaded here: that takes a SetTexture call, whose params carry a
    // size of their own. The caller releases the result with DeleteTexture.
    Texture* New2D(Context* context, uint16_t width, uint16_t height)
    {
        TextureCreationParams creation;
        creation.m_Width = width;
        creation.m_Height = height;
        return NewTexture(context, creation);
    }
}

// TEST_F uses one name both as fixture class and as suite name, so the alias gives these tests a
// suite of their own on an unchanged GLTest.
typedef GLTest GraphicsTextureGL;

TEST_F(GraphicsTextureGL, UncompressedUploadsReadBackByteForByte)
{
    // The widths are picked by row length. RGB rows of 12, 15 and 18 bytes divide by 4, by 1 and
    // by 2, so a wrong unpack alignment would make GL skip bytes between rows and the read back
    // would differ.
    struct Case
    {
        TextureFormat m_Format;
        GLenum m_GLFormat;
        uint32_t m_BytesPerPixel;
        uint16_t m_Width;
    } cases[] = {
        {TEXTURE_FORMAT_RGB, GL_RGB, 3, 4},       // 12-byte rows: the default alignment serves
        {TEXTURE_FORMAT_RGB, GL_RGB, 3, 5},       // odd width: alignment 1
        {TEXTURE_FORMAT_RGB, GL_RGB, 3, 6},       // even width, 18-byte rows: alignment 2
        {TEXTURE_FORMAT_LUMINANCE, GL_LUMINANCE, 1, 3},
        {TEXTURE_FORMAT_RGBA, GL_RGBA, 4, 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "format " << c.m_Format << " width " << c.m_Width);
        EXPECT_TRUE(IsTextureFormatSupported(m_Context, c.m_Format));
        const uint16_t height = 3;
        // The buffer holds tightly packed rows with no padding: 5 x 3 RGB pixels make 45 bytes.
        // Seeding with the width gives cases of different width different contents.
        std::vector<uint8_t> pixels = Bytes((size_t)c.m_Width * height * c.m_BytesPerPixel, (uint8_t)c.m_Width);
        Texture* texture = New2D(m_Context, c.m_Width, height);
        TextureParams params;
        params.m_Format = c.m_Format;
        params.m_MinFilter = TEXTURE_FILTER_NEAREST;
        params.m_Data = pixels.data();
        params.m_DataSize = (uint32_t)pixels.size();
        params.m_Width = c.m_Width;
        params.m_Height = height;
        SetTexture(texture, params);
        // The upload has to leave the context as it found it: alignment back at 4 even after the
        // widths that need 1 or 2, and no texture bound. A leftover alignment would skew later
        // uploads that count on the default.
        EXPECT_EQ(4, Integer(GL_UNPACK_ALIGNMENT));
        EXPECT_EQ(0, Integer(GL_TEXTURE_BINDING_2D));
        if (c.m_Format == TEXTURE_FORMAT_LUMINANCE)
        {
            // Read as luminance, the texture returns its one channel as is.
            EXPECT_EQ(pixels, ReadLevel(texture, GL_TEXTURE_2D, GL_LUMINANCE, pixels.size()));
        }
        else
        {
            EXPECT_EQ(pixels, ReadLevel(texture, GL_TEXTURE_2D, c.m_GLFormat, pixels.size()));
        }
        EXPECT_EQ(c.m_Width, LevelParameter(texture, GL_TEXTURE_2D, GL_TEXTURE_WIDTH));
        DeleteTexture(texture);
    }
}

// The support mask of Mesa's software renderer: it names DXT1 among the
// extensions the device looks for, but neither DXT3 nor DXT5 (only as S3TC
// and the ANGLE names), nor PVRTC, nor ETC1 (a GLES extension).
TEST_F(GraphicsTextureGL, SupportMaskOfTheDevice)
{
    struct Case
    {
        TextureFormat m_Format;
        bool m_Supported;
    } cases[] = {
        {TEXTURE_FORMAT_LUMINANCE, true}, {TEXTURE_FORMAT_RGB, true}, {TEXTURE_FORMAT_RGBA, true},
        {TEXTURE_FORMAT_RGB_DXT1, true}, {TEXTURE_FORMAT_RGBA_DXT1, true}, {TEXTURE_FORMAT_RGBA_DXT3, false},
        {TEXTURE_FORMAT_RGBA_DXT5, false}, {TEXTURE_FORMAT_DEPTH, false}, {TEXTURE_FORMAT_STENCIL, false},
        {TEXTURE_FORMAT_RGB_PVRTC_2BPPV1, false}, {TEXTURE_FORMAT_RGB_PVRTC_4BPPV1, false},
        {TEXTURE_FORMAT_RGBA_PVRTC_2BPPV1, false}, {TEXTURE_FORMAT_RGBA_PVRTC_4BPPV1, false},
        {TEXTURE_FORMAT_RGB_ETC1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.m_Supported, IsTextureFormatSupported(m_Context, c.m_Format)) << "format " << c.m_Format;
    // The largest size depends on the renderer, so the test sets a lower bound instead of an exact
    // number.
    EXPECT_GE(GetMaxTextureSize(m_Context), 2048u);
}

TEST_F(GraphicsTextureGL, CompressedUploadsReadBackCompressed)
{
    struct Case
    {
        TextureFormat m_Format;
        GLenum m_GLFormat;
    } cases[] = {
        {TEXTURE_FORMAT_RGB_DXT1, GL_COMPRESSED_RGB_S3TC_DXT1_EXT},
        {TEXTURE_FORMAT_RGBA_DXT1, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT},
        {TEXTURE_FORMAT_RGB_ETC1, 0x8D64}, // GL_ETC1_RGB8_OES, a GLES token
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "format " << c.m_Format);
        // The ETC1 entry is skipped on a device that answers as SupportMaskOfTheDevice expects,
        // while both DXT1 entries run.
        if (!IsTextureFormatSupported(m_Context, c.m_Format))
            continue; // the support mask test names what this device offers
        // Two 4x4 blocks of 8 bytes: an 8x4 level. The first colour of a DXT1
        // block above the second keeps the block opaque in both DXT1 formats.
        std::vector<uint8_t> blocks = {0xFF, 0xF8, 0x00, 0x00, 0x1B, 0xE4, 0x1B, 0xE4,
                                       0x1F, 0x00, 0x00, 0x00, 0xE4, 0x1B, 0xE4, 0x1B};
        Texture* texture = New2D(m_Context, 8, 4);
        TextureParams params;
        params.m_Format = c.m_Format;
        params.m_MinFilter = TEXTURE_FILTER_NEAREST;
        params.m_Data = blocks.data();
        params.m_DataSize = (uint32_t)blocks.size();
        params.m_Width = 8;
        params.m_Height = 4;
        SetTexture(texture, params);
        // Compressed uploads may change the unpack alignment too: the null device test sees 1 set
        // for ETC1. Whatever was set must be back at 4 afterwards.
        EXPECT_EQ(4, Integer(GL_UNPACK_ALIGNMENT));
        EXPECT_EQ((GLint)c.m_GLFormat, LevelParameter(texture, GL_TEXTURE_2D, GL_TEXTURE_INTERNAL_FORMAT));
        // Stops the test on a mismatch, because glGetCompressedTexImage writes as many bytes as
        // the device stores for the level. If that were more than 16, the call below would run
        // past the end of back.
        ASSERT_EQ((GLint)blocks.size(), LevelParameter(texture, GL_TEXTURE_2D, GL_TEXTURE_COMPRESSED_IMAGE_SIZE));
        std::vector<uint8_t> back(blocks.size());
        glBindTexture(GL_TEXTURE_2D, texture->m_Texture);
        glGetCompressedTexImage(GL_TEXTURE_2D, 0, back.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        EXPECT_EQ(blocks, back);
        DeleteTexture(texture);
    }
}

TEST_F(GraphicsTextureGL, CompressedUploadWithoutDataSetsOnlyTheFilters)
{
    // Needs no support for the format: nothing reaches the device's storage.
    Texture* texture = New2D(m_Context, 4, 4);
    TextureParams params;
    params.m_Format = TEXTURE_FORMAT_RGBA_DXT5;
    // These four settings all differ from the TextureParams defaults, and the two wrap modes
    // differ from each other. A setting that was not sent, or U and V exchanged, would therefore
    // fail a check below.
    params.m_MinFilter = TEXTURE_FILTER_NEAREST;
    params.m_MagFilter = TEXTURE_FILTER_NEAREST;
    params.m_UWrap = TEXTURE_WRAP_REPEAT;
    params.m_VWrap = TEXTURE_WRAP_MIRRORED_REPEAT;
    params.m_Width = 4;
    params.m_Height = 4;
    SetTexture(texture, params);
    // GL reports width 0 for a level that has no image, which shows that the call allocated no
    // storage even though the params ask for 4x4.
    EXPECT_EQ(0, LevelParameter(texture, GL_TEXTURE_2D, GL_TEXTURE_WIDTH));
    EXPECT_EQ(GL_NEAREST, TexParameter(texture, GL_TEXTURE_MIN_FILTER));
    EXPECT_EQ(GL_NEAREST, TexParameter(texture, GL_TEXTURE_MAG_FILTER));
    EXPECT_EQ(GL_REPEAT, TexParameter(texture, GL_TEXTURE_WRAP_S));
    EXPECT_EQ(GL_MIRRORED_REPEAT, TexParameter(texture, GL_TEXTURE_WRAP_T));
    // The params are still recorded on the texture, so its stored format changes although the
    // device holds no image in that format.
    EXPECT_EQ(TEXTURE_FORMAT_RGBA_DXT5, texture->m_Params.m_Format);
    EXPECT_EQ(4, Integer(GL_UNPACK_ALIGNMENT));
    DeleteTexture(texture);
}

TEST_F(GraphicsTextureGL, CubeMapFacesTakeTheirBlocksInOrder)
{
    TextureCreationParams creation;
    creation.m_Type = TEXTURE_TYPE_CUBE_MAP;
    creation.m_Width = 2;
    creation.m_Height = 2;
    Texture* texture = NewTexture(m_Context, creation);
    // Six faces of 2x2 RGBA take 16 bytes each, 96 in all. Each byte holds its own index, so no
    // two faces share a value and a misplaced block can be recognised: block 2 starts with 32.
    std::vector<uint8_t> blocks(6 * 16);
    for (size_t i = 0; i < blocks.size(); ++i)
        blocks[i] = (uint8_t)i;
    TextureParams params;
    params.m_MinFilter = TEXTURE_FILTER_NEAREST;
    params.m_Data = blocks.data();
    // For a cube map the data size is that of one face, not of the whole buffer. Block k is read
    // at k * 16, so m_Data must point to six times m_DataSize bytes.
    params.m_DataSize = 16;
    params.m_Width = 2;
    params.m_Height = 2;
    SetTexture(texture, params);
    EXPECT_EQ(0, Integer(GL_TEXTURE_BINDING_CUBE_MAP));
    // The order in which SetTexture consumes the blocks. The fifth block goes to negative Z and
    // the sixth to positive Z, the reverse of GL's own numbering, so data laid out by GL face
    // number would have its last two faces exchanged.
    const GLenum faces[6] = {GL_TEXTURE_CUBE_MAP_POSITIVE_X, GL_TEXTURE_CUBE_MAP_NEGATIVE_X, GL_TEXTURE_CUBE_MAP_POSITIVE_Y,
                             GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, GL_TEXTURE_CUBE_MAP_NEGATIVE_Z, GL_TEXTURE_CUBE_MAP_POSITIVE_Z};
    for (int k = 0; k < 6; ++k)
    {
        SCOPED_TRACE(testing::Message() << "block " << k);
        std::vector<uint8_t> want(blocks.begin() + k * 16, blocks.begin() + (k + 1) * 16);
        EXPECT_EQ(want, ReadLevel(texture, faces[k], GL_RGBA, 16));
    }
    EXPECT_EQ(GL_NEAREST, TexParameter(texture, GL_TEXTURE_MIN_FILTER));
    DeleteTexture(texture);
}

TEST_F(GraphicsTextureGL, SubUpdateWritesItsRectangleAndDefersItsFilters)
{
    Texture* texture = New2D(m_Context, 4, 4);
    std::vector<uint8_t> pixels(4 * 4 * 4, 0x11);
    TextureParams params;
    params.m_MinFilter = TEXTURE_FILTER_LINEAR;
    params.m_Data = pixels.data();
    params.m_DataSize = (uint32_t)pixels.size();
    params.m_Width = 4;
    params.m_Height = 4;
    SetTexture(texture, params);

    std::vector<uint8_t> patch = Bytes(2 * 2 * 4, 0x80);
    // Copying the full upload keeps its format and wrap modes. The filters are then changed on
    // purpose, so that the checks below can tell which of the two uploads the device is following.
    TextureParams sub = params;
    sub.m_SubUpdate = true;
    sub.m_MinFilter = TEXTURE_FILTER_NEAREST;
    sub.m_MagFilter = TEXTURE_FILTER_NEAREST;
    sub.m_Data = patch.data();
    sub.m_DataSize = (uint32_t)patch.size();
    // The rectangle covers columns 1 and 2 of rows 2 and 3. Its x and y differ, so exchanging them
    // would write to the wrong place, and it ends exactly at the last row of the 4x4 texture.
    sub.m_X = 1;
    sub.m_Y = 2;
    sub.m_Width = 2;
    sub.m_Height = 2;
    SetTexture(texture, sub);

    std::vector<uint8_t> want = pixels;
    // Builds the expected image by laying the patch over the background: its row 0 lands at byte
    // (2 * 4 + 1) * 4 = 36 and its row 1 at 52, 8 bytes each. Bytes outside the rectangle must
    // keep the value 0x11.
    for (uint32_t y = 0; y < 2; ++y)
        memcpy(&want[((2 + y) * 4 + 1) * 4], &patch[y * 2 * 4], 2 * 4);
    EXPECT_EQ(want, ReadLevel(texture, GL_TEXTURE_2D, GL_RGBA, want.size()));
    // The device keeps the filters of the full upload until the next bind.
    EXPECT_EQ(GL_LINEAR, TexParameter(texture, GL_TEXTURE_MIN_FILTER));
    EXPECT_EQ(GL_LINEAR, TexParameter(texture, GL_TEXTURE_MAG_FILTER));
    // The stored params are those of the sub-update, although the device has not received its
    // filters yet. EnableTexture below brings the device in line with them.
    EXPECT_TRUE(texture->m_Params.m_SubUpdate);
    EnableTexture(m_Context, 0, texture);
    GLint min_filter = 0;
    // Queries directly while EnableTexture's binding stands. The TexParameter helper would unbind
    // the texture at its end, before DisableTexture gets to do so.
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min_filter);
    EXPECT_EQ(GL_NEAREST, min_filter);
    DisableTexture(m_Context, 0, texture);
    // The creation size stays whatever the uploads were.
    EXPECT_EQ(4u, GetTextureWidth(texture));
    EXPECT_EQ(4u, GetTextureHeight(texture));
    DeleteTexture(texture);
}

TEST_F(GraphicsTextureGL, DepthAndStencilFormatsAreRefusedAndChangeNothing)
{
    Texture* texture = New2D(m_Context, 2, 2);
    std::vector<uint8_t> pixels = Bytes(2 * 2 * 4, 3);
    TextureParams params;
    params.m_MinFilter = TEXTURE_FILTER_NEAREST;
    params.m_Data = pixels.data();
    params.m_DataSize = (uint32_t)pixels.size();
    params.m_Width = 2;
    params.m_Height = 2;
    SetTexture(texture, params);

    struct Case
    {
        TextureFormat m_Format;
        const char* m_Line;
    } cases[] = {
        {TEXTURE_FORMAT_DEPTH, "ERROR:GRAPHICS: TEXTURE_FORMAT_DEPTH is not a valid argument for SetTexture\n"},
        {TEXTURE_FORMAT_STENCIL, "ERROR:GRAPHICS: TEXTURE_FORMAT_STENCIL is not a valid argument for SetTexture\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Line);
        std::vector<uint8_t> other(2 * 2 * 4, 0xEE);
        // Starts from params that were just accepted, so the format alone causes the refusal. The
        // changed filter and the 0xEE pixels are there to be noticed if any part of the refused
        // call got through.
        TextureParams refused = params;
        refused.m_Format = c.m_Format;
        refused.m_MinFilter = TEXTURE_FILTER_LINEAR;
        refused.m_Data = other.data();
        // Has to exist before SetTexture runs in order to catch its log line. A new capture per
        // case keeps the first refusal's line out of the second comparison.
        wytest::LogCapture log;
        SetTexture(texture, refused);
        EXPECT_EQ(std::vector<std::string>{c.m_Line}, log.Lines());
        EXPECT_EQ(pixels, ReadLevel(texture, GL_TEXTURE_2D, GL_RGBA, pixels.size()));
        EXPECT_EQ(GL_NEAREST, TexParameter(texture, GL_TEXTURE_MIN_FILTER));
        // The refusal must come before the params are stored as well. Otherwise a later
        // EnableTexture could apply settings from a call that was turned down.
        EXPECT_EQ(TEXTURE_FORMAT_RGBA, texture->m_Params.m_Format);
    }
    DeleteTexture(texture);
}

// Verify mode is on: an error raised by enabling on a high unit would stop
// the program here.
TEST_F(GraphicsTextureGL, UnitsUpToThirtyOneBindAndUnbind)
{
    Texture* texture = New2D(m_Context, 1, 1);
    uint8_t pixel[4] = {1, 2, 3, 4};
    TextureParams params;
    params.m_Data = pixel;
    params.m_DataSize = 4;
    params.m_Width = 1;
    params.m_Height = 1;
    SetTexture(texture, params);

    // Starting at the top unit, dropping to 0, rising to 9 and coming back to 0 makes each step
    // change the active unit. An EnableTexture that relied on the unit left by the previous step
    // would bind in the wrong place.
    const uint32_t units[] = {31, 0, 9, 0};
    for (uint32_t unit : units)
    {
        SCOPED_TRACE(testing::Message() << "unit " << unit);
        EnableTexture(m_Context, unit, texture);
        EXPECT_EQ((GLint)(GL_TEXTURE0 + unit), Integer(GL_ACTIVE_TEXTURE));
        // The lookup table must agree with GL's rule that unit tokens run on from GL_TEXTURE0.
        EXPECT_EQ((GLint)TEXTURE_UNIT_NAMES[unit], Integer(GL_ACTIVE_TEXTURE));
        // GL answers a binding query for the active unit, so together with the checks above this
        // shows that the texture sits on the requested unit.
        EXPECT_EQ((GLint)texture->m_Texture, Integer(GL_TEXTURE_BINDING_2D));
        DisableTexture(m_Context, unit, texture);
        EXPECT_EQ(0, Integer(GL_TEXTURE_BINDING_2D));
    }
    // GL_TEXTURE0 is 0x84C0, and adding 31 gives 0x84DF. The last entry is compared with a literal
    // to pin the end of the table independently of the GL header.
    EXPECT_EQ(0x84DFu, TEXTURE_UNIT_NAMES[31]);
    DeleteTexture(texture);
}

namespace
{
    // Derives the texture coordinate from the position, mapping -1 to 0 and 1 to 1, so a quad over
    // the whole of clip space shows the whole texture without needing a second vertex attribute.
    const char VS_TEXTURE[] =
        "attribute vec2 position;\n"
        "varying vec2 v_uv;\n"
        "void main() { gl_Position = vec4(position, 0.0, 1.0); v_uv = position * 0.5 + 0.5; }\n";
    const char FS_TEXTURE[] =
        "uniform sampler2D tex;\n"
        "varying vec2 v_uv;\n"
        "void main() { gl_FragColor = texture2D(tex, v_uv); }\n";
}

// A 2x2 texture on unit 3 drawn over the whole window with NEAREST filters:
// each quarter of the frame shows its texel.
TEST_F(GraphicsTextureGL, SampledTextureReachesTheFrame)
{
    // The length passed is one less than sizeof, which leaves out the literal's terminating zero
    // byte.
    HVertexProgram vs = NewVertexProgram(m_Context, VS_TEXTURE, sizeof(VS_TEXTURE) - 1);
    HFragmentProgram fs = NewFragmentProgram(m_Context, FS_TEXTURE, sizeof(FS_TEXTURE) - 1);
    HProgram program = NewProgram(m_Context, vs, fs);
    ASSERT_NE(0u, program);

    Texture* texture = New2D(m_Context, 2, 2);
    const uint8_t texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    TextureParams params;
    // The default minification filter samples mipmaps. This texture has level 0 alone, so under
    // that filter GL would treat it as incomplete and the shader would not see the texels. NEAREST
    // also prevents blending between neighbours.
    params.m_MinFilter = TEXTURE_FILTER_NEAREST;
    params.m_MagFilter = TEXTURE_FILTER_NEAREST;
    params.m_Data = texels;
    params.m_DataSize = sizeof(texels);
    params.m_Width = 2;
    params.m_Height = 2;
    SetTexture(texture, params);

    // Four corners in triangle strip order: the first three vertices form one triangle and the
    // last three the other, together covering the window.
    const float quad[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    HVertexBuffer vb = NewVertexBuffer(m_Context, sizeof(quad), quad, BUFFER_USAGE_STATIC_DRAW);
    VertexElement elements[] = {{"position", 0, 2, TYPE_FLOAT, false}};
    VertexDeclaration* vd = NewVertexDeclaration(m_Context, elements, 1);

    ClearBlack();
    EnableProgram(m_Context, program);
    // Unit 3 instead of 0 means the test also fails if the sampler uniform is not set, because GL
    // starts sampler uniforms at 0.
    EnableTexture(m_Context, 3, texture);
    SetSampler(m_Context, GetUniformLocation(program, "tex"), 3);
    EnableVertexDeclaration(m_Context, vd, vb, program);
    Draw(m_Context, PRIMITIVE_TRIANGLE_STRIP, 0, 4);
    DisableVertexDeclaration(m_Context, vd);
    DisableTexture(m_Context, 3, texture);
    DisableProgram(m_Context);

    // The samples are taken at the middle of the quarters, well away from the borders between
    // texels. The first texel row maps to v = 0, so red and green are expected at the lower y and
    // blue and white at the higher.
    EXPECT_EQ(Argb(255, 0, 0, 255), Pixel(SIZE / 4, SIZE / 4));
    EXPECT_EQ(Argb(0, 255, 0, 255), Pixel(3 * SIZE / 4, SIZE / 4));
    EXPECT_EQ(Argb(0, 0, 255, 255), Pixel(SIZE / 4, 3 * SIZE / 4));
    EXPECT_EQ(Argb(255, 255, 255, 255), Pixel(3 * SIZE / 4, 3 * SIZE / 4));

    DeleteVertexDeclaration(vd);
    DeleteVertexBuffer(vb);
    DeleteTexture(texture);
    DeleteProgram(m_Context, program);
    DeleteVertexProgram(vs);
    DeleteFragmentProgram(fs);
}

TEST(GraphicsTextureParams, Defaults)
{
    TextureCreationParams creation;
    EXPECT_EQ(TEXTURE_TYPE_2D, creation.m_Type);
    EXPECT_EQ(0u, creation.m_Width);
    EXPECT_EQ(0u, creation.m_Height);
    // An original width of 0 has a meaning: the texture then reports its creation size as its
    // original size, as OriginalSizeFollowsTheSizeWhenNotGiven shows.
    EXPECT_EQ(0u, creation.m_OriginalWidth);
    EXPECT_EQ(0u, creation.m_OriginalHeight);

    TextureParams params;
    EXPECT_EQ(TEXTURE_FORMAT_RGBA, params.m_Format);
    // This default expects a mipmap chain, so a caller that uploads a single level and samples it
    // has to choose another filter.
    EXPECT_EQ(TEXTURE_FILTER_LINEAR_MIPMAP_NEAREST, params.m_MinFilter);
    EXPECT_EQ(TEXTURE_FILTER_LINEAR, params.m_MagFilter);
    EXPECT_EQ(TEXTURE_WRAP_CLAMP_TO_EDGE, params.m_UWrap);
    EXPECT_EQ(TEXTURE_WRAP_CLAMP_TO_EDGE, params.m_VWrap);
    EXPECT_EQ(nullptr, params.m_Data);
    EXPECT_EQ(0u, params.m_DataSize);
    EXPECT_EQ(0u, params.m_MipMap);
    EXPECT_EQ(0u, params.m_Width);
    EXPECT_EQ(0u, params.m_Height);
    EXPECT_FALSE(params.m_SubUpdate);
    EXPECT_EQ(0u, params.m_X);
    EXPECT_EQ(0u, params.m_Y);
}

// The null device with the texture calls that matter here recorded.
namespace
{
    // Shared by the recorders below, which are plain functions in the device's table and have no
    // object to write to. One list for all of them keeps the order between different calls, which
    // the tests compare.
    std::vector<std::string> g_Calls;

    void RecordPixelStore(uint32_t pname, int32_t param) { g_Calls.push_back("PixelStore " + std::to_string(pname) + " " + std::to_string(param)); }
    // Keeps target, level and size and drops the rest. Tokens are written in decimal, so the
    // expected strings use decimal too: 3553 is GL_TEXTURE_2D.
    void RecordTexImage(uint32_t target, int32_t level, int32_t, int32_t width, int32_t height, int32_t, uint32_t, uint32_t, const void*)
    {
        g_Calls.push_back("TexImage " + std::to_string(target) + " " + std::to_string(level) + " " + std::to_string(width) + "x" + std::to_string(height));
    }
    void RecordCompressed(uint32_t target, int32_t, uint32_t format, int32_t, int32_t, int32_t, int32_t size, const void*)
    {
        g_Calls.push_back("Compressed " + std::to_string(target) + " " + std::to_string(format) + " " + std::to_string(size));
    }

    class GraphicsTextureHeadless : public HeadlessTest
    {
    protected:
        // The recorders replace entries of m_Device after the base SetUp and before Start, so that
        // uploads made through the started context reach them. The list is emptied first because
        // it outlives a single test.
        void SetUp() override
        {
            HeadlessTest::SetUp();
            g_Calls.clear();
            m_Device.m_PixelStorei = RecordPixelStore;
            m_Device.m_TexImage2D = RecordTexImage;
            m_Device.m_CompressedTexImage2D = RecordCompressed;
            // A fatal failure inside SetUp makes gtest skip the test body, so the tests need not
            // check m_Context or the window again.
            ASSERT_NE(nullptr, Start(true));
            WindowParams window;
            ASSERT_EQ(WINDOW_RESULT_OK, OpenWindow(m_Context, &window));
        }
    };
}

TEST_F(GraphicsTextureHeadless, UnpackAlignmentChangesOnlyWhenRowsNeedIt)
{
    // The alignment follows the row length for RGB: 12 and 24 bytes keep 4, 15 needs 1 and 18
    // needs 2. Luminance of width 4 gets 1 although its 4-byte rows would fit the default, and so
    // does the compressed format.
    struct Case
    {
        TextureFormat m_Format;
        uint16_t m_Width;
        int m_Alignment; // 4: left alone
    } cases[] = {
        {TEXTURE_FORMAT_RGB, 4, 4}, {TEXTURE_FORMAT_RGB, 5, 1}, {TEXTURE_FORMAT_RGB, 6, 2}, {TEXTURE_FORMAT_RGB, 8, 4},
        {TEXTURE_FORMAT_RGBA, 3, 4}, {TEXTURE_FORMAT_LUMINANCE, 4, 1}, {TEXTURE_FORMAT_RGB_ETC1, 4, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "format " << c.m_Format << " width " << c.m_Width);
        // Drops whatever the previous case recorded, since the comparison below covers the entire
        // list.
        g_Calls.clear();
        Texture* texture = NewTexture(m_Context, TextureCreationParams());
        TextureParams params;
        params.m_Format = c.m_Format;
        params.m_Width = c.m_Width;
        params.m_Height = 4;
        // With no pointer given, this size is what lets the ETC1 case reach the device: a
        // compressed format with size 0 uploads nothing, as
        // CompressedUploadWithoutDataSetsOnlyTheFilters shows. The 8 comes back at the end of the
        // recorded compressed call.
        params.m_DataSize = 8;
        SetTexture(texture, params);
        std::vector<std::string> want;
        // 3317 is GL_UNPACK_ALIGNMENT. The expected sequence is set, upload, restore to 4. Where
        // the default already fits, no pixel store call may appear at all, neither before nor
        // after the upload.
        if (c.m_Alignment != 4)
            want.push_back("PixelStore 3317 " + std::to_string(c.m_Alignment));
        if (c.m_Format == TEXTURE_FORMAT_RGB_ETC1)
            want.push_back("Compressed 3553 36196 8");
        else
            want.push_back("TexImage 3553 0 " + std::to_string(c.m_Width) + "x4");
        if (c.m_Alignment != 4)
            want.push_back("PixelStore 3317 4");
        EXPECT_EQ(want, g_Calls);
        DeleteTexture(texture);
    }
}

TEST_F(GraphicsTextureHeadless, OriginalSizeFollowsTheSizeWhenNotGiven)
{
    struct Case
    {
        uint16_t m_OriginalWidth, m_OriginalHeight;
        uint32_t m_WantWidth, m_WantHeight;
    } cases[] = {
        {0, 7, 16, 8},   // an original width of 0 stands for both
        {32, 12, 32, 12},
    };
    for (const Case& c : cases)
    {
        TextureCreationParams creation;
        creation.m_Width = 16;
        creation.m_Height = 8;
        creation.m_OriginalWidth = c.m_OriginalWidth;
        creation.m_OriginalHeight = c.m_OriginalHeight;
        Texture* texture = NewTexture(m_Context, creation);
        EXPECT_EQ(16u, GetTextureWidth(texture));
        EXPECT_EQ(8u, GetTextureHeight(texture));
        EXPECT_EQ(c.m_WantWidth, GetOriginalTextureWidth(texture));
        EXPECT_EQ(c.m_WantHeight, GetOriginalTextureHeight(texture));
        EXPECT_NE(0u, texture->m_Texture);
        // A texture that has not been through SetTexture already carries the default format.
        EXPECT_EQ(TEXTURE_FORMAT_RGBA, texture->m_Params.m_Format);
        DeleteTexture(texture);
    }
}

TEST_F(GraphicsTextureHeadless, CubeMapFacesInDeviceOrder)
{
    TextureCreationParams creation;
    creation.m_Type = TEXTURE_TYPE_CUBE_MAP;
    Texture* texture = NewTexture(m_Context, creation);
    TextureParams params;
    params.m_Width = 2;
    params.m_Height = 2;
    // A level other than 0 shows that the level is passed through to the six faces. The size is
    // sent as given, 2x2, and is not halved for level 1: the caller supplies the size of the level
    // it uploads.
    params.m_MipMap = 1;
    SetTexture(texture, params);
    // 34069 is GL_TEXTURE_CUBE_MAP_POSITIVE_X and the other faces follow it. The last two come as
    // 34074 and then 34073, negative Z before positive Z, the same order the read back test finds.
    // Rows of 8 bytes fit the default alignment, so no pixel store calls are expected.
    std::vector<std::string> want = {"TexImage 34069 1 2x2", "TexImage 34070 1 2x2", "TexImage 34071 1 2x2",
                                     "TexImage 34072 1 2x2", "TexImage 34074 1 2x2", "TexImage 34073 1 2x2"};
    EXPECT_EQ(want, g_Calls);
    DeleteTexture(texture);
}

// gtest runs suites whose names end in DeathTest ahead of the others, which is the reason for a
// second name on the same fixture.
typedef GraphicsTextureHeadless GraphicsTextureHeadlessDeathTest;

TEST_F(GraphicsTextureHeadlessDeathTest, ContractViolations)
{
    Texture* texture = NewTexture(m_Context, TextureCreationParams());
    TextureParams too_wide;
    // One above the maximum is the smallest width that must be refused. The sum has to fit 16
    // bits, so this works for a reported maximum below 65535.
    too_wide.m_Width = (uint16_t)(GetMaxTextureSize(m_Context) + 1);
    // The statement runs in a child process, so the abort leaves this process, its context and the
    // texture intact for the next check. The text is a pattern searched for in the child's error
    // output.
    EXPECT_DEATH(SetTexture(texture, too_wide), "params.m_Width <= g_Context->m_MaxTextureSize");
    TextureParams too_high;
    too_high.m_Height = (uint16_t)(GetMaxTextureSize(m_Context) + 1);
    EXPECT_DEATH(SetTexture(texture, too_high), "params.m_Height <= g_Context->m_MaxTextureSize");
    // Valid units run from 0 to 31, which makes 32 the first one to be refused.
    EXPECT_DEATH(EnableTexture(m_Context, 32, texture), "unit < 32");
    EXPECT_DEATH(DisableTexture(m_Context, 32, texture), "unit < 32");
    EXPECT_DEATH(EnableTexture(m_Context, 0, nullptr), "texture");
    EXPECT_DEATH(EnableTexture(nullptr, 0, texture), "context");
    EXPECT_DEATH(DeleteTexture(nullptr), "texture");
    DeleteTexture(texture);
}
