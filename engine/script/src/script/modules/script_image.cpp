// The "image" module: image.load decodes image file bytes into a table of
// width, height, type and pixel bytes over the image loader.
#include <wylib/image.h>
#include <wylib/log.h>
#include <wylib/wyassert.h>

#include "script/core/script_private.h"

namespace wyScript
{
    static const char* const IMAGE_TYPE_RGB = "rgb";
    static const char* const IMAGE_TYPE_RGBA = "rgba";
    static const char* const IMAGE_TYPE_LUMINANCE = "l";

    static const char* TypeName(wyImage::Type type)
    {
        switch (type)
        {
        case wyImage::TYPE_RGB: return IMAGE_TYPE_RGB;
        case wyImage::TYPE_RGBA: return IMAGE_TYPE_RGBA;
        default: return IMAGE_TYPE_LUMINANCE;
        }
    }

    // Protected part of image.load: argument 1 is the decoded image (light
    // userdata), whose type has a pixel size.
    static int ImageToTable(lua_State* L)
    {
        const wyImage::Image* image = (const wyImage::Image*)lua_touserdata(L, 1);
        lua_settop(L, 0);
        const size_t size = (size_t)image->m_Width * image->m_Height * wyImage::BytesPerPixel(image->m_Type);
        lua_createtable(L, 0, 4);
        lua_pushinteger(L, (lua_Integer)image->m_Width);
        lua_setfield(L, -2, "width");
        lua_pushinteger(L, (lua_Integer)image->m_Height);
        lua_setfield(L, -2, "height");
        lua_pushstring(L, TypeName(image->m_Type));
        lua_setfield(L, -2, "type");
        lua_pushlstring(L, (const char*)image->m_Buffer, size);
        lua_setfield(L, -2, "buffer");
        return 1;
    }

    // image.load(bytes [, premultiply]): {width, height, type, buffer}, or
    // nil when the bytes do not decode.
    static int Image_Load(lua_State* L)
    {
        luaL_checktype(L, 1, LUA_TSTRING);
        const bool premultiply = lua_gettop(L) == 2 && lua_toboolean(L, 2);
        size_t size = 0;
        const char* data = lua_tolstring(L, 1, &size);

        // No Lua call may raise while the image holds memory, except inside
        // the protected table building below.
        wyImage::Image image;
        wyImage::Result result = wyImage::RESULT_IMAGE_ERROR;
        if (size <= 0x7fffffffu)
            result = wyImage::Load(data, (uint32)size, premultiply, &image);
        if (result != wyImage::RESULT_OK)
        {
            wyLogWarning("failed to load image (%d)", (int)result);
            lua_pushnil(L);
            return 1;
        }
        if (wyImage::BytesPerPixel(image.m_Type) == 0)
        {
            const int type = (int)image.m_Type;
            wyImage::Free(&image);
            return luaL_error(L, "unknown image type %d", type);
        }

        lua_pushvalue(L, lua_upvalueindex(1));
        lua_pushlightuserdata(L, &image);
        int status = lua_pcall(L, 1, 1, 0);
        wyImage::Free(&image);
        if (status != 0)
            return lua_error(L);
        return 1;
    }

    void InitializeImage(lua_State* L)
    {
        static const Binding functions[] = {
            Bind<Image_Load>("load"),
        };
        // The protected table builder is the functions' upvalue, so a call
        // allocates nothing before the image exists.
        lua_pushcfunction(L, ImageToTable);
        OpenModule(L, "image", functions, 1);
        lua_pushstring(L, IMAGE_TYPE_RGB);
        lua_setfield(L, -2, "TYPE_RGB");
        lua_pushstring(L, IMAGE_TYPE_RGBA);
        lua_setfield(L, -2, "TYPE_RGBA");
        lua_pushstring(L, IMAGE_TYPE_LUMINANCE);
        lua_setfield(L, -2, "TYPE_LUMINANCE");
        lua_pop(L, 1);
    }
}
