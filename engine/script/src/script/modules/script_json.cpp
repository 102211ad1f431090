// The "json" module: json.decode turns a JSON text into Lua values over the
// JSON reader.
//
// The conversion runs as a protected call of its own, so that every error it
// raises (our own texts, a nil or NaN table key in non-strict input, memory)
// reaches the script only after the document has been freed.
#include <stdio.h>
#include <string.h>

#include <wylib/json.h>
#include <wylib/wyassert.h>

#include "script/core/script_private.h"

namespace wyScript
{
    // Quoted texts in error messages are cut to this many characters.
    static const size_t JSON_QUOTE_MAX = 1077;

    // Pushes text[0..length) cut to JSON_QUOTE_MAX characters.
    static const char* PushQuote(lua_State* L, const char* text, size_t length)
    {
        lua_pushlstring(L, text, length > JSON_QUOTE_MAX ? JSON_QUOTE_MAX : length);
        return lua_tostring(L, -1);
    }

    static void CheckIndex(lua_State* L, const wyJson::Document* doc, int index)
    {
        if (index < 0 || index >= doc->m_NodeCount)
            luaL_error(L, "Unexpected JSON index, unable to parse content.");
    }

    // The node after the value at index and everything inside it. Only
    // objects and arrays have children, and a child starts before its
    // container's end.
    static int SkipValue(const wyJson::Document* doc, int index)
    {
        const wyJson::Node& node = doc->m_Nodes[index];
        int next = index + 1;
        if (node.m_Type == wyJson::TYPE_OBJECT || node.m_Type == wyJson::TYPE_ARRAY)
        {
            while (next < doc->m_NodeCount && doc->m_Nodes[next].m_Start < node.m_End)
                ++next;
        }
        return next;
    }

    static void PushPrimitive(lua_State* L, wyJson::Document* doc, const wyJson::Node& node)
    {
        char* text = doc->m_Json + node.m_Start;
        const int length = node.m_End - node.m_Start;
        if (length == 4 && memcmp(text, "true", 4) == 0)
        {
            lua_pushboolean(L, 1);
            return;
        }
        if (length == 5 && memcmp(text, "false", 5) == 0)
        {
            lua_pushboolean(L, 0);
            return;
        }
        if (length == 4 && memcmp(text, "null", 4) == 0)
        {
            lua_pushnil(L);
            return;
        }
        // The run is ended by a separator or by the copy's NUL; end it for
        // the conversion and put the byte back before anything can raise.
        const char saved = text[length];
        text[length] = 0;
        double value = 0.0;
        int consumed = -1;
        const int converted = sscanf(text, "%lf%n", &value, &consumed);
        text[length] = saved;
        if (converted == 1 && consumed == length)
        {
            lua_pushnumber(L, value);
            return;
        }
        luaL_error(L, "Invalid JSON primitive: %s", PushQuote(L, text, (size_t)length));
    }

    // Pushes the value of node index; depth is its nesting level (1 for the root).
    static void JsonToLua(lua_State* L, wyJson::Document* doc, int index, int depth)
    {
        CheckIndex(L, doc, index);
        // A container holds its table and a key while its children convert.
        if (!lua_checkstack(L, 3))
            luaL_error(L, JSON_STACK_ERROR);
        const wyJson::Node& node = doc->m_Nodes[index];
        switch (node.m_Type)
        {
        case wyJson::TYPE_OBJECT:
        {
            if (depth > JSON_MAX_DEPTH)
                luaL_error(L, JSON_DEPTH_ERROR, JSON_MAX_DEPTH);
            if (node.m_Size % 2 != 0)
                luaL_error(L, "Incomplete JSON object: %s",
                           PushQuote(L, doc->m_Json + node.m_Start, (size_t)(node.m_End - node.m_Start)));
            const int members = node.m_Size / 2;
            lua_createtable(L, 0, members);
            int key = index + 1;
            for (int i = 0; i < members; ++i)
            {
                JsonToLua(L, doc, key, depth + 1);
                JsonToLua(L, doc, SkipValue(doc, key), depth + 1);
                lua_rawset(L, -3);
                key = doc->m_Nodes[key].m_Sibling;
            }
            break;
        }
        case wyJson::TYPE_ARRAY:
        {
            if (depth > JSON_MAX_DEPTH)
                luaL_error(L, JSON_DEPTH_ERROR, JSON_MAX_DEPTH);
            lua_createtable(L, node.m_Size, 0);
            int element = index + 1;
            for (int i = 0; i < node.m_Size; ++i)
            {
                JsonToLua(L, doc, element, depth + 1);
                lua_rawseti(L, -2, i + 1);
                element = doc->m_Nodes[element].m_Sibling;
            }
            break;
        }
        case wyJson::TYPE_STRING:
            lua_pushlstring(L, doc->m_Json + node.m_Start, (size_t)(node.m_End - node.m_Start));
            break;
        case wyJson::TYPE_PRIMITIVE:
            PushPrimitive(L, doc, node);
            break;
        default:
            luaL_error(L, "Unsupported JSON type (%d), unable to parse content.", (int)node.m_Type);
            break;
        }
    }

    // Protected part of json.decode: argument 1 is the document (light userdata).
    static int JsonToLuaProtected(lua_State* L)
    {
        wyJson::Document* doc = (wyJson::Document*)lua_touserdata(L, 1);
        lua_settop(L, 0);
        JsonToLua(L, doc, 0, 1);
        return 1;
    }

    // json.decode(text): the value of the first JSON value in text.
    static int Json_Decode(lua_State* L)
    {
        size_t length = 0;
        const char* text = luaL_checklstring(L, 1, &length);

        // No Lua call may raise while the document holds memory, except
        // inside the protected conversion below.
        // The reader stops at a NUL; text after one would be dropped unseen.
        if (strlen(text) != length)
            return luaL_error(L, "Failed to parse json '%s' (%d).", PushQuote(L, text, strlen(text)),
                              (int)wyJson::RESULT_SYNTAX_ERROR);

        wyJson::Document doc;
        wyJson::Result result = wyJson::Parse(text, &doc, JSON_MAX_DEPTH);
        if (result == wyJson::RESULT_TOO_DEEP)
            return luaL_error(L, JSON_DEPTH_ERROR, JSON_MAX_DEPTH);
        if (result != wyJson::RESULT_OK || doc.m_NodeCount == 0)
        {
            wyJson::Free(&doc);
            return luaL_error(L, "Failed to parse json '%s' (%d).", PushQuote(L, text, strlen(text)), (int)result);
        }

        lua_pushvalue(L, lua_upvalueindex(1));
        lua_pushlightuserdata(L, &doc);
        int status = lua_pcall(L, 1, 1, 0);
        wyJson::Free(&doc);
        if (status != 0)
            return lua_error(L);
        return 1;
    }

    void InitializeJson(lua_State* L)
    {
        static const Binding functions[] = {
            Bind<Json_Decode>("decode"),
        };
        // The protected converter is the functions' upvalue, so a call
        // allocates nothing before the document exists.
        lua_pushcfunction(L, JsonToLuaProtected);
        RegisterModule(L, "json", functions, 1);
    }
}
