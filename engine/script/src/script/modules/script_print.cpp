// print and pprint: script output through the log, at the user-debug level.
#include <wylib/dstrings.h>
#include <wylib/log.h>
#include <wylib/pprint.h>
#include <wylib/wyassert.h>

#include "script/core/script_private.h"

namespace wyScript
{
    static const int PRINT_BUFFER_SIZE = 2048;
    // Nesting counter past which pprint stops entering tables.
    static const int PPRINT_MAX_NESTING = 31;

    // Pushes the global tostring; the functions below call it through the
    // returned index.
    static int PushToStringFunction(lua_State* L)
    {
        lua_getglobal(L, "tostring");
        return lua_gettop(L);
    }

    // Pushes tostring(value at index) and returns its text; raises when it is not a string.
    static const char* PushText(lua_State* L, int tostring_index, int index)
    {
        lua_pushvalue(L, tostring_index);
        lua_pushvalue(L, index);
        lua_call(L, 1, 1);
        const char* text = lua_tostring(L, -1);
        if (text == 0)
            luaL_error(L, "'tostring' must return a string to 'print'");
        return text;
    }

    int LuaPrint(lua_State* L)
    {
        int n = lua_gettop(L);
        int tostring_index = PushToStringFunction(L);
        char buffer[PRINT_BUFFER_SIZE];
        buffer[0] = 0;
        for (int i = 1; i <= n; ++i)
        {
            const char* text = PushText(L, tostring_index, i);
            if (i > 1)
                wyStrlCat(buffer, "\t", sizeof(buffer));
            wyStrlCat(buffer, text, sizeof(buffer));
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        wyLogInternal(WY_LOG_SEVERITY_USER_DEBUG, WY_LOG_DOMAIN, "%s", buffer);
        return 0;
    }

    // Prints the table at index; counter grows with every table-valued entry
    // met at this level and above, which bounds the depth of circular tables.
    static void DoLuaPPrintTable(lua_State* L, wyPPrint::Printer* printer, int tostring_index, int index, int counter)
    {
        luaL_checkstack(L, 6, "pprint");
        printer->Printf("{\n");
        printer->Indent(2);
        lua_pushnil(L);
        while (lua_next(L, index) != 0)
        {
            int value = lua_gettop(L);
            int key = value - 1;
            const char* key_text = PushText(L, tostring_index, key);
            const char* value_text = PushText(L, tostring_index, value);
            if (!lua_istable(L, value))
            {
                printer->Printf("%s = %s,\n", key_text, value_text);
            }
            else
            {
                ++counter;
                if (counter > PPRINT_MAX_NESTING)
                {
                    printer->Printf("%s...\n", key_text);
                    printer->Printf("Printing truncated. Circular refs?\n");
                }
                else
                {
                    printer->Printf("%s = ", key_text);
                    DoLuaPPrintTable(L, printer, tostring_index, value, counter);
                }
            }
            lua_pop(L, 3);
        }
        printer->Indent(-2);
        printer->Printf("}\n");
    }

    int LuaPPrint(lua_State* L)
    {
        // A copy of the first argument (nil when there is none) above all of
        // them, so the stack ends as it began.
        lua_pushvalue(L, 1);
        const int value = lua_gettop(L);
        int tostring_index = PushToStringFunction(L);
        char buffer[PRINT_BUFFER_SIZE];
        wyPPrint::Printer printer(buffer, sizeof(buffer));
        if (lua_istable(L, value))
        {
            printer.Printf("\n");
            DoLuaPPrintTable(L, &printer, tostring_index, value, 0);
        }
        else
        {
            printer.Printf("%s", PushText(L, tostring_index, value));
            lua_pop(L, 1);
        }
        lua_pop(L, 2);
        wyLogInternal(WY_LOG_SEVERITY_USER_DEBUG, WY_LOG_DOMAIN, "%s", buffer);
        return 0;
    }
}
