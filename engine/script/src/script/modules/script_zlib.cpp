// The "zlib" module: zlib.inflate and zlib.deflate of whole strings over the
// compression wrappers.
//
// The output collects in a plain malloc'ed buffer that the writer grows and
// that never raises: the zlib stream is alive while the writer runs. The
// result string is then pushed by a protected call, and the buffer is freed
// before any error reaches the script.
#include <stdlib.h>
#include <string.h>

#include <wylib/wyassert.h>
#include <wylib/zlib.h>

#include "script/core/script_private.h"

namespace wyScript
{
    static const size_t ZLIB_BUFFER_STEP = 32768;
    // The longest string LuaJIT makes; more output could never be returned.
    static const size_t ZLIB_MAX_OUTPUT = 0x7fffff00;
    static const int ZLIB_DEFLATE_LEVEL = 3;

    struct ZlibBuffer
    {
        char* m_Data;
        size_t m_Size;
        size_t m_Capacity;
    };

    // Appends a piece, growing by the larger of the shortfall and one step;
    // false (stopping the operation) past the string limit or out of memory.
    static bool ZlibWrite(void* context, const void* data, uint32 size)
    {
        ZlibBuffer* buffer = (ZlibBuffer*)context;
        if (size > ZLIB_MAX_OUTPUT - buffer->m_Size)
            return false;
        const size_t free_space = buffer->m_Capacity - buffer->m_Size;
        if (size > free_space)
        {
            const size_t shortfall = size - free_space;
            size_t capacity = buffer->m_Capacity + (shortfall > ZLIB_BUFFER_STEP ? shortfall : ZLIB_BUFFER_STEP);
            char* grown = (char*)realloc(buffer->m_Data, capacity);
            if (grown == 0)
                return false;
            buffer->m_Data = grown;
            buffer->m_Capacity = capacity;
        }
        if (size > 0)
            memcpy(buffer->m_Data + buffer->m_Size, data, size);
        buffer->m_Size += size;
        return true;
    }

    // Protected part: argument 1 is the buffer (light userdata); pushes its bytes.
    static int ZlibPushBuffer(lua_State* L)
    {
        const ZlibBuffer* buffer = (const ZlibBuffer*)lua_touserdata(L, 1);
        lua_settop(L, 0);
        lua_pushlstring(L, buffer->m_Data ? buffer->m_Data : "", buffer->m_Size);
        return 1;
    }

    static int ZlibRun(lua_State* L, bool inflate)
    {
        size_t length = 0;
        const char* in = luaL_checklstring(L, 1, &length);
        const char* error_format = inflate ? "Failed to inflate buffer (%d)" : "Failed to deflate buffer (%d)";
        if (length > 0xffffffffu)
            return luaL_error(L, error_format, (int)wyZlib::RESULT_BUF_ERROR);

        // A failed first allocation leaves the writer to grow from nothing.
        ZlibBuffer buffer;
        buffer.m_Data = (char*)malloc(ZLIB_BUFFER_STEP);
        buffer.m_Size = 0;
        buffer.m_Capacity = buffer.m_Data ? ZLIB_BUFFER_STEP : 0;
        wyZlib::Result result;
        if (inflate)
            result = wyZlib::InflateBuffer(in, (uint32)length, &buffer, ZlibWrite);
        else
            result = wyZlib::DeflateBuffer(in, (uint32)length, ZLIB_DEFLATE_LEVEL, &buffer, ZlibWrite);
        if (result != wyZlib::RESULT_OK)
        {
            free(buffer.m_Data);
            return luaL_error(L, error_format, (int)result);
        }

        lua_pushvalue(L, lua_upvalueindex(1));
        lua_pushlightuserdata(L, &buffer);
        int status = lua_pcall(L, 1, 1, 0);
        free(buffer.m_Data);
        if (status != 0)
            return lua_error(L);
        return 1;
    }

    // zlib.inflate(bytes): the inflated bytes of one zlib or gzip stream.
    static int Zlib_Inflate(lua_State* L)
    {
        return ZlibRun(L, true);
    }

    // zlib.deflate(bytes): one zlib stream of the bytes.
    static int Zlib_Deflate(lua_State* L)
    {
        return ZlibRun(L, false);
    }

    void InitializeZlib(lua_State* L)
    {
        static const Binding functions[] = {
            Bind<Zlib_Inflate>("inflate"),
            Bind<Zlib_Deflate>("deflate"),
        };
        // The protected pusher is the functions' upvalue, so a call
        // allocates nothing before the output buffer exists.
        lua_pushcfunction(L, ZlibPushBuffer);
        RegisterModule(L, "zlib", functions, 1);
    }
}
