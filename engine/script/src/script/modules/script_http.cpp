// The "http" module. http.request checks every argument before it takes a
// reference or allocates a block, so that an argument error (a longjmp)
// leaves nothing behind.
#include "script/script_http.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <wylib/log.h>
#include <wylib/wyassert.h>

#include "script/http_service.h"
#include "script/script.h"
#include "script/script_binding.h"
#include "script/core/script_private.h"

namespace wyScript
{
    // Added to a callback's registry reference in the URL's function field,
    // so that the field is never 0 for a callback (references start at 1,
    // and LUA_REFNIL is -1).

    static wyHttpService::HttpService* g_Service = 0;
    static int g_ServiceRefCount = 0;
    static uint64 g_DefaultTimeout = 0;

    // Seconds to microseconds; negative and not-a-number give 0, the
    // largest values are held at 2^62.
    static uint64 SecondsToMicroseconds(double seconds)
    {
        if (!(seconds > 0))
            return 0;
        double us = seconds * 1000000.0;
        const double limit = 4611686018427387904.0;
        return us >= limit ? (uint64)limit : (uint64)us;
    }

    void SetHttpRequestTimeout(uint64 microseconds)
    {
        g_DefaultTimeout = microseconds;
    }

    wyHttpService::HttpService* GetHttpService()
    {
        return g_Service;
    }

    // A header key or value: strings, and numbers as their text.
    static bool IsHeaderText(lua_State* L, int index)
    {
        int type = lua_type(L, index);
        return type == LUA_TSTRING || type == LUA_TNUMBER;
    }

    // The bytes of the header block of the table at index ("key:value\n" per
    // text pair), into block when it is not 0. The first pass (block 0)
    // warns once per pair that is not two texts.
    static size_t HeaderBlock(lua_State* L, int index, char* block)
    {
        size_t size = 0;
        lua_pushnil(L);
        while (lua_next(L, index) != 0)
        {
            if (!IsHeaderText(L, -2) || !IsHeaderText(L, -1))
            {
                if (!block)
                    wyLogWarning("Ignoring non-string data passed as http request header data");
                lua_pop(L, 1);
                continue;
            }
            // Texts are read from copies, which stay on the stack while the
            // bytes are used: lua_next must not see a key turned into a
            // string in place.
            lua_pushvalue(L, -2);
            lua_pushvalue(L, -2);
            size_t key_length;
            size_t value_length;
            const char* key = lua_tolstring(L, -2, &key_length);
            const char* value = lua_tolstring(L, -1, &value_length);
            if (block)
            {
                memcpy(block + size, key, key_length);
                block[size + key_length] = ':';
                memcpy(block + size + key_length + 1, value, value_length);
                block[size + key_length + 1 + value_length] = '\n';
            }
            size += key_length + value_length + 2;
            lua_pop(L, 3);
        }
        return size;
    }

    static bool IsNone(lua_State* L, int index)
    {
        return lua_isnoneornil(L, index);
    }

    static int Http_Request(lua_State* L)
    {
        wyMessage::URL sender;
        if (!GetURL(L, sender))
            return luaL_error(L, "http.request is not available from this script-type.");

        size_t url_length;
        const char* url = luaL_checklstring(L, 1, &url_length);
        if (url_length > wyHttpService::MAX_URL_LENGTH)
            return luaL_error(L, "http.request does not support URI longer than %d characters.",
                              (int)wyHttpService::MAX_URL_LENGTH);
        const char* method = luaL_checkstring(L, 2);
        luaL_checktype(L, 3, LUA_TFUNCTION);
        bool has_headers = !IsNone(L, 4);
        if (has_headers)
            luaL_checktype(L, 4, LUA_TTABLE);
        size_t body_length = 0;
        const char* body = 0;
        if (!IsNone(L, 5))
            body = luaL_checklstring(L, 5, &body_length);
        uint64 timeout = g_DefaultTimeout;
        if (!IsNone(L, 6))
        {
            luaL_checktype(L, 6, LUA_TTABLE);
            lua_pushliteral(L, "timeout");
            lua_rawget(L, 6);
            if (lua_type(L, -1) == LUA_TNUMBER)
                timeout = SecondsToMicroseconds(lua_tonumber(L, -1));
            lua_pop(L, 1);
        }
        size_t headers_length = has_headers ? HeaderBlock(L, 4, 0) : 0;
        // The message carries 32-bit lengths.
        if (headers_length > 0xffffffffu || body_length > 0xffffffffu)
            return luaL_error(L, "http.request headers or post data too large.");

        // Nothing below raises.
        char* headers = 0;
        if (headers_length > 0)
        {
            headers = (char*)malloc(headers_length);
            WY_ASSERT(headers != 0);
            HeaderBlock(L, 4, headers);
        }
        char* request = 0;
        if (body)
        {
            request = (char*)malloc(body_length > 0 ? body_length : 1);
            WY_ASSERT(request != 0);
            memcpy(request, body, body_length);
        }

        lua_pushvalue(L, 3);
        sender.m_Function = NewCallbackWord(L);
        if (!g_Service || !wyHttpService::PostRequest(g_Service, &sender, method, url, headers,
                                                      (uint32)headers_length, request, (uint32)body_length,
                                                      timeout))
        {
            // No answer will come to release the callback.
            if (TakeCallbackWord(L, sender.m_Function))
                lua_pop(L, 1);
            wyLogError("Failed to create HTTP request");
        }
        return 0;
    }

    // The response table: status, response (all bytes) and headers (names
    // lower-cased, values without leading spaces, a later line replacing an
    // earlier one).
    static Result DecodeHttpResponse(lua_State* L, const wyWBX::Descriptor* desc, const char* data)
    {
        WY_ASSERT(desc == wyHttpWBX::HttpResponse::m_WBXDescriptor);
        const wyHttpWBX::HttpResponse* response = (const wyHttpWBX::HttpResponse*)data;
        const char* body = (const char*)(uintptr)response->m_Response;
        const char* block = (const char*)(uintptr)response->m_Headers;
        uint32 body_length = body ? response->m_ResponseLength : 0;
        // The last byte (the last line's '\n') ends the block.
        uint32 block_length = block && response->m_HeadersLength > 0 ? response->m_HeadersLength - 1 : 0;

        lua_newtable(L);
        lua_pushliteral(L, "status");
        lua_pushinteger(L, response->m_Status);
        lua_rawset(L, -3);
        lua_pushliteral(L, "response");
        lua_pushlstring(L, body ? body : "", body_length);
        lua_rawset(L, -3);

        lua_pushliteral(L, "headers");
        lua_newtable(L);
        const char* line = block;
        const char* end = block + block_length;
        while (line && line < end)
        {
            const char* newline = (const char*)memchr(line, '\n', end - line);
            const char* line_end = newline ? newline : end;
            // A NUL ends the block as it ends a text.
            const char* nul = (const char*)memchr(line, 0, line_end - line);
            if (nul)
                line_end = end = nul;
            const char* colon = (const char*)memchr(line, ':', line_end - line);
            if (colon)
            {
                luaL_Buffer name;
                luaL_buffinit(L, &name);
                for (const char* c = line; c < colon; ++c)
                    luaL_addchar(&name, (*c >= 'A' && *c <= 'Z') ? (char)(*c - 'A' + 'a') : *c);
                luaL_pushresult(&name);
                const char* value = colon + 1;
                while (value < line_end && *value == ' ')
                    ++value;
                lua_pushlstring(L, value, line_end - value);
                lua_rawset(L, -3);
            }
            line = line_end + 1;
        }
        lua_rawset(L, -3);
        return RESULT_OK;
    }

    static const Binding HTTP_FUNCTIONS[] = {
        Bind<Http_Request>("request"),
    };

    void InitializeHttp(lua_State* L, wyConfigFile::HConfig config)
    {
        if (!g_Service)
        {
            g_Service = wyHttpService::New();
            RegisterWBXDecoder(wyHttpWBX::HttpResponse::m_WBXDescriptor, DecodeHttpResponse);
        }
        ++g_ServiceRefCount;
        if (config)
            g_DefaultTimeout = SecondsToMicroseconds(wyConfigFile::GetFloat(config, "network.http_timeout", 0.0f));
        RegisterModule(L, "http", HTTP_FUNCTIONS);
    }

    void FinalizeHttp(lua_State* L)
    {
        (void)L;
        WY_ASSERT(g_ServiceRefCount > 0);
        if (--g_ServiceRefCount == 0)
        {
            wyHttpService::Delete(g_Service);
            g_Service = 0;
        }
    }
}
