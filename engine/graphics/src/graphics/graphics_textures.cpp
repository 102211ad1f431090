// Textures: creation, level and sub-rectangle uploads in every format, and
// binding to texture units with the filters and wraps of the last upload.
#include <stdlib.h>

#include <wylib/log.h>
#include <wylib/profile.h>

#include "graphics/graphics_private.h"

namespace wyGraphics
{
    // Keeps a device name, the creation sizes and the last upload's parameters for each texture,
    // and turns them into device calls. NewTexture only reserves the name; SetTexture sends one
    // mip level per call, with all six faces for a cube map; EnableTexture and DisableTexture
    // attach and detach the texture at a unit. SetTexture binds on whichever unit is active and
    // leaves that target unbound, so a texture enabled there has to be enabled again after an
    // upload. SetTextureParams likewise works on the current binding, not on the texture it is
    // given.
    static const uint32_t GL_TOKEN_TEXTURE_MIN_FILTER = 0x2801;
    static const uint32_t GL_TOKEN_TEXTURE_MAG_FILTER = 0x2800;
    static const uint32_t GL_TOKEN_TEXTURE_WRAP_S = 0x2802;
    static const uint32_t GL_TOKEN_TEXTURE_WRAP_T = 0x2803;
    static const uint32_t GL_TOKEN_UNPACK_ALIGNMENT = 0x0CF5;
    static const uint32_t GL_TOKEN_UNSIGNED_BYTE = 0x1401;
    static const uint32_t GL_TOKEN_TEXTURE_CUBE_MAP_POSITIVE_X = 0x8515;
    static const uint32_t GL_TOKEN_TEXTURE_CUBE_MAP_NEGATIVE_X = 0x8516;
    static const uint32_t GL_TOKEN_TEXTURE_CUBE_MAP_POSITIVE_Y = 0x8517;
    static const uint32_t GL_TOKEN_TEXTURE_CUBE_MAP_NEGATIVE_Y = 0x8518;
    static const uint32_t GL_TOKEN_TEXTURE_CUBE_MAP_POSITIVE_Z = 0x8519;
    static const uint32_t GL_TOKEN_TEXTURE_CUBE_MAP_NEGATIVE_Z = 0x851A;

    // Indexed by unit number; the unit < 32 asserts in EnableTexture and DisableTexture keep the
    // index inside the table.
    const uint32_t TEXTURE_UNIT_NAMES[32] = {
        0x84C0, 0x84C1, 0x84C2, 0x84C3, 0x84C4, 0x84C5, 0x84C6, 0x84C7,
        0x84C8, 0x84C9, 0x84CA, 0x84CB, 0x84CC, 0x84CD, 0x84CE, 0x84CF,
        0x84D0, 0x84D1, 0x84D2, 0x84D3, 0x84D4, 0x84D5, 0x84D6, 0x84D7,
        0x84D8, 0x84D9, 0x84DA, 0x84DB, 0x84DC, 0x84DD, 0x84DE, 0x84DF,
    };

    // Face k of a cube-map upload reads block k of the data: the fifth block
    // is the negative-Z face, the sixth the positive-Z face.
    static const uint32_t CUBE_MAP_FACES[6] = {
        GL_TOKEN_TEXTURE_CUBE_MAP_POSITIVE_X, GL_TOKEN_TEXTURE_CUBE_MAP_NEGATIVE_X,
        GL_TOKEN_TEXTURE_CUBE_MAP_POSITIVE_Y, GL_TOKEN_TEXTURE_CUBE_MAP_NEGATIVE_Y,
        GL_TOKEN_TEXTURE_CUBE_MAP_NEGATIVE_Z, GL_TOKEN_TEXTURE_CUBE_MAP_POSITIVE_Z,
    };

    // Device format per TextureFormat; 0 for the render-target-only formats.
    static const uint32_t DEVICE_FORMATS[] = {
        0x1909, // LUMINANCE
        0x1907, // RGB
        0x1908, // RGBA
        0x83F0, // RGB_DXT1
        0x83F1, // RGBA_DXT1
        0x83F2, // RGBA_DXT3
        0x83F3, // RGBA_DXT5
        0,      // DEPTH
        0,      // STENCIL
        0x8C01, // RGB_PVRTC_2BPPV1
        0x8C00, // RGB_PVRTC_4BPPV1
        0x8C03, // RGBA_PVRTC_2BPPV1
        0x8C02, // RGBA_PVRTC_4BPPV1
        0x8D64, // RGB_ETC1
    };
    // SetTexture asserts against this before indexing the table, so with 14 entries the last
    // accepted format value is 13. The entries must stay in the order of TextureFormat.
    static const uint32_t FORMAT_COUNT = sizeof(DEVICE_FORMATS) / sizeof(DEVICE_FORMATS[0]);

    // An original width left at 0 tells NewTexture to use the plain width and height as the
    // original size.
    TextureCreationParams::TextureCreationParams()
    : m_Type(TEXTURE_TYPE_2D)
    , m_Width(0)
    , m_Height(0)
    , m_OriginalWidth(0)
    , m_OriginalHeight(0)
    {
    }

    // The default minification filter reads mipmaps. In OpenGL that needs the complete chain of
    // levels, so a texture that gets only level 0 should be given another filter.
    TextureParams::TextureParams()
    : m_Format(TEXTURE_FORMAT_RGBA)
    , m_MinFilter(TEXTURE_FILTER_LINEAR_MIPMAP_NEAREST)
    , m_MagFilter(TEXTURE_FILTER_LINEAR)
    , m_UWrap(TEXTURE_WRAP_CLAMP_TO_EDGE)
    , m_VWrap(TEXTURE_WRAP_CLAMP_TO_EDGE)
    , m_Data(0)
    , m_DataSize(0)
    , m_MipMap(0)
    , m_Width(0)
    , m_Height(0)
    , m_SubUpdate(false)
    , m_X(0)
    , m_Y(0)
    {
    }

    // The caller owns the result and gives it back through DeleteTexture. No pixel storage exists
    // until SetTexture is called.
    Texture* NewTexture(Context*, const TextureCreationParams& params)
    {
        // The type value itself is passed to the device as the binding target, so no other value
        // may get in.
        WY_ASSERT(params.m_Type == TEXTURE_TYPE_2D || params.m_Type == TEXTURE_TYPE_CUBE_MAP);
        uint32_t name = 0;
        g_Device->m_GenTextures(1, &name);
        WY_GRAPHICS_CHECK();

        Texture* texture = (Texture*)malloc(sizeof(Texture));
        WY_ASSERT(texture);
        // malloc runs no constructor, so the fields are filled in by hand from here on.
        texture->m_Type = params.m_Type;
        texture->m_Texture = name;
        texture->m_Width = params.m_Width;
        texture->m_Height = params.m_Height;
        // Only the width decides: 128x64 with original width 0 gives an original size of 128x64,
        // and an original height given alone is ignored.
        if (params.m_OriginalWidth == 0)
        {
            texture->m_OriginalWidth = params.m_Width;
            texture->m_OriginalHeight = params.m_Height;
        }
        else
        {
            texture->m_OriginalWidth = params.m_OriginalWidth;
            texture->m_OriginalHeight = params.m_OriginalHeight;
        }
        // Gives EnableTexture valid filters and wraps to apply even before the first upload.
        texture->m_Params = TextureParams();
        return texture;
    }

    void DeleteTexture(Texture* texture)
    {
        WY_ASSERT(texture);
        g_Device->m_DeleteTextures(1, &texture->m_Texture);
        WY_GRAPHICS_CHECK();
        free(texture);
    }

    // Changes whatever texture is bound to this type's target on the active unit, so the caller
    // binds first, as SetTexture and EnableTexture do. The values are not stored in m_Params, so
    // the next EnableTexture replaces them.
    void SetTextureParams(Texture* texture, TextureFilter min_filter, TextureFilter mag_filter, TextureWrap uwrap, TextureWrap vwrap)
    {
        WY_ASSERT(texture);
        uint32_t target = texture->m_Type;
        g_Device->m_TexParameteri(target, GL_TOKEN_TEXTURE_MIN_FILTER, (int32_t)min_filter);
        WY_GRAPHICS_CHECK();
        g_Device->m_TexParameteri(target, GL_TOKEN_TEXTURE_MAG_FILTER, (int32_t)mag_filter);
        WY_GRAPHICS_CHECK();
        g_Device->m_TexParameteri(target, GL_TOKEN_TEXTURE_WRAP_S, (int32_t)uwrap);
        WY_GRAPHICS_CHECK();
        g_Device->m_TexParameteri(target, GL_TOKEN_TEXTURE_WRAP_T, (int32_t)vwrap);
        WY_GRAPHICS_CHECK();
    }

    // The unpack alignment the rows of an upload need; 4 (the device's
    // default) leaves it alone.
    static int32_t UnpackAlignment(TextureFormat format, uint32_t width)
    {
        if (format == TEXTURE_FORMAT_RGBA)
            return 4;
        if (format == TEXTURE_FORMAT_RGB)
        {
            // A row of width 4 has 12 bytes and fits alignment 4; width 6 has 18 bytes and needs
            // 2; width 5 has 15 bytes and needs 1. A larger alignment would make the device skip
            // bytes between rows that the data does not have.
            if ((width * 3) % 4 == 0)
                return 4;
            return (width % 2) ? 1 : 2;
        }
        // One-byte pixels can give a row any length, which only alignment 1 fits.
        return 1;
    }

    // Uploads one mip level, whole or as a rectangle at m_X, m_Y. m_DataSize is the size of one
    // face, so a cube map's data holds six times as much. Depth and stencil formats are logged and
    // refused before the texture or the device is touched.
    void SetTexture(Texture* texture, const TextureParams& params)
    {
        WY_ASSERT(texture);
        if (params.m_Format == TEXTURE_FORMAT_STENCIL)
        {
            wyLogError("TEXTURE_FORMAT_STENCIL is not a valid argument for SetTexture");
            return;
        }
        if (params.m_Format == TEXTURE_FORMAT_DEPTH)
        {
            wyLogError("TEXTURE_FORMAT_DEPTH is not a valid argument for SetTexture");
            return;
        }
        WY_ASSERT(params.m_Width <= g_Context->m_MaxTextureSize);
        WY_ASSERT(params.m_Height <= g_Context->m_MaxTextureSize);
        WY_ASSERT((uint32_t)params.m_Format < FORMAT_COUNT);
        WY_ASSERT(texture->m_Type == TEXTURE_TYPE_2D || texture->m_Type == TEXTURE_TYPE_CUBE_MAP);
        WY_PROFILE("Graphics", "SetTexture");

        // Depends on this upload's width, so a small mip level may need another alignment than the
        // level above it.
        int32_t alignment = UnpackAlignment(params.m_Format, params.m_Width);
        if (alignment != 4)
        {
            g_Device->m_PixelStorei(GL_TOKEN_UNPACK_ALIGNMENT, alignment);
            WY_GRAPHICS_CHECK();
        }

        uint32_t target = texture->m_Type;
        g_Device->m_BindTexture(target, texture->m_Texture);
        WY_GRAPHICS_CHECK();

        // A sub-update keeps the device's filters now, but its own are what
        // the next EnableTexture applies.
        texture->m_Params = params;
        if (!params.m_SubUpdate)
            SetTextureParams(texture, params.m_MinFilter, params.m_MagFilter, params.m_UWrap, params.m_VWrap);

        uint32_t device_format = DEVICE_FORMATS[params.m_Format];
        // Relies on the enum order: everything after RGBA is a block format, once depth and
        // stencil have been turned away above.
        bool compressed = params.m_Format > TEXTURE_FORMAT_RGBA;
        uint32_t face_count = texture->m_Type == TEXTURE_TYPE_CUBE_MAP ? 6 : 1;
        const uint8_t* data = (const uint8_t*)params.m_Data;
        // Compressed data without bytes has nothing to send.
        if (!compressed || params.m_DataSize != 0)
        {
            for (uint32_t face = 0; face < face_count; ++face)
            {
                uint32_t face_target = face_count == 6 ? CUBE_MAP_FACES[face] : target;
                // With 1024 bytes a face, face 4 starts at byte 4096. Null data has to stay null
                // for each face, because the device then reserves storage without reading any;
                // adding an offset would turn it into a bad address.
                const void* face_data = data ? data + (size_t)face * params.m_DataSize : 0;
                // Two choices give four calls: plain or compressed, and whole level or rectangle.
                // The whole-level calls define the level's size; the sub-image calls need a level
                // that already exists.
                if (!compressed && !params.m_SubUpdate)
                    g_Device->m_TexImage2D(face_target, params.m_MipMap, (int32_t)device_format, params.m_Width, params.m_Height, 0,
                                           device_format, GL_TOKEN_UNSIGNED_BYTE, face_data);
                else if (!compressed)
                    g_Device->m_TexSubImage2D(face_target, params.m_MipMap, (int32_t)params.m_X, (int32_t)params.m_Y, params.m_Width,
                                              params.m_Height, device_format, GL_TOKEN_UNSIGNED_BYTE, face_data);
                else if (!params.m_SubUpdate)
                    g_Device->m_CompressedTexImage2D(face_target, params.m_MipMap, device_format, params.m_Width, params.m_Height, 0,
                                                     (int32_t)params.m_DataSize, face_data);
                else
                    g_Device->m_CompressedTexSubImage2D(face_target, params.m_MipMap, (int32_t)params.m_X, (int32_t)params.m_Y,
                                                        params.m_Width, params.m_Height, device_format, (int32_t)params.m_DataSize,
                                                        face_data);
                WY_GRAPHICS_CHECK();
            }
        }

        g_Device->m_BindTexture(target, 0);
        WY_GRAPHICS_CHECK();
        // The alignment is device state shared by every upload, and those that need 4 do not set
        // it, so it has to be put back here.
        if (alignment != 4)
        {
            g_Device->m_PixelStorei(GL_TOKEN_UNPACK_ALIGNMENT, 4);
            WY_GRAPHICS_CHECK();
        }
    }

    // Leaves this unit active, so later calls that work on the active unit, SetTexture among them,
    // act on it.
    void EnableTexture(Context* context, uint32_t unit, Texture* texture)
    {
        WY_ASSERT(context);
        WY_ASSERT(texture);
        WY_ASSERT(unit < 32);
        g_Device->m_Enable(TEXTURE_TYPE_2D);
        WY_GRAPHICS_CHECK();
        // The unit is chosen before the bind because a bind goes to the active unit.
        g_Device->m_ActiveTexture(TEXTURE_UNIT_NAMES[unit]);
        WY_GRAPHICS_CHECK();
        g_Device->m_BindTexture(texture->m_Type, texture->m_Texture);
        WY_GRAPHICS_CHECK();
        // Only the filters and wraps are read here. The stored m_Data is still the pointer from
        // the last upload, and its bytes may be gone by now.
        const TextureParams& p = texture->m_Params;
        SetTextureParams(texture, p.m_MinFilter, p.m_MagFilter, p.m_UWrap, p.m_VWrap);
    }

    void DisableTexture(Context* context, uint32_t unit, Texture* texture)
    {
        WY_ASSERT(context);
        WY_ASSERT(texture);
        WY_ASSERT(unit < 32);
        g_Device->m_Disable(TEXTURE_TYPE_2D);
        WY_GRAPHICS_CHECK();
        g_Device->m_ActiveTexture(TEXTURE_UNIT_NAMES[unit]);
        WY_GRAPHICS_CHECK();
        // The texture only tells which target to clear; whatever is bound to that target on the
        // unit is unbound, even if it is another texture.
        g_Device->m_BindTexture(texture->m_Type, 0);
        WY_GRAPHICS_CHECK();
    }

    // These four return what NewTexture stored; SetTexture does not change them, whatever size it
    // uploads.
    uint32_t GetTextureWidth(Texture* texture) { WY_ASSERT(texture); return texture->m_Width; }
    uint32_t GetTextureHeight(Texture* texture) { WY_ASSERT(texture); return texture->m_Height; }
    uint32_t GetOriginalTextureWidth(Texture* texture) { WY_ASSERT(texture); return texture->m_OriginalWidth; }
    uint32_t GetOriginalTextureHeight(Texture* texture) { WY_ASSERT(texture); return texture->m_OriginalHeight; }
}
