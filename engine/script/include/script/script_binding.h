// wyScript bindings: how a library registers the C functions its scripts
// call. Every binding is registered through a Binding row, and every row runs
// its function inside CheckedBinding, which asserts (a contract assertion, on
// in every build) that the function grew the stack by exactly the number of
// results it returns. A binding therefore writes no stack check of its own: a
// new module is its functions and one row each.
//
//     static int Thing_Get(lua_State* L) { ...; lua_pushnumber(L, v); return 1; }
//     static const wyScript::Binding THING_FUNCTIONS[] = {
//         wyScript::Bind<Thing_Get>("get"),
//     };
//     wyScript::RegisterModule(L, "thing", THING_FUNCTIONS);
//
// A binding returns only values it pushed itself: to return an argument,
// push a copy of it (lua_pushvalue). A binding may raise (luaL_error
// longjmps): the check keeps nothing that needs destroying.
//
// Not here: the script instance types and their callbacks (script.h), the
// math types (script_vmath.h). Threads: as the Lua state, the main thread
// only. Limits: none; rows are static tables kept by the caller.
#ifndef WY_SCRIPT_BINDING_H
#define WY_SCRIPT_BINDING_H

#include <lua.hpp>
#include <wylib/shared_types.h>
#include <wylib/wyassert.h>

namespace wyScript
{
    // The one stack check: after code that must leave exactly grown values
    // above top (a binding's results, an extension's nothing, a decoder's one
    // table), anything else is a contract violation.
    inline void CheckStackGrew(lua_State* L, int top, int grown) { WY_ASSERT(top == lua_gettop(L) - grown); }

    // F, run as a binding: its stack must have grown by exactly the results
    // it returns. Rows made with Bind use it; it is public for the few
    // functions pushed one at a time (a closure with upvalues, say).
    template <lua_CFunction F>
    int CheckedBinding(lua_State* L)
    {
        int top = lua_gettop(L);
        int results = F(L);
        CheckStackGrew(L, top, results);
        return results;
    }

    struct Binding;
    template <lua_CFunction F>
    constexpr Binding Bind(const char* name);

    // One registered function: its name in the table and its checked entry.
    // Only Bind makes one, so no row can skip the check.
    struct Binding
    {
        const char* m_Name;       // field name in the module or metatable
        lua_CFunction m_Function; // CheckedBinding of the bound function

    private:
        constexpr Binding(const char* name, lua_CFunction function) : m_Name(name), m_Function(function) {}
        template <lua_CFunction F>
        friend constexpr Binding Bind(const char* name);
    };

    // The row for F under name.
    template <lua_CFunction F>
    constexpr Binding Bind(const char* name)
    {
        return Binding(name, &CheckedBinding<F>);
    }

    // A static table of rows; made implicitly from an array, empty by default.
    struct BindingList
    {
        const Binding* m_Rows; // first row; 0 when empty
        uint32 m_Count;        // number of rows; default 0

        constexpr BindingList() : m_Rows(0), m_Count(0) {}
        template <uint32 N>
        constexpr BindingList(const Binding (&rows)[N]) : m_Rows(rows), m_Count(N)
        {
        }
    };

    // Sets every row of list as a field of the table at index, each function
    // with the upvalues values found on top of the stack (popped).
    void SetBindings(lua_State* L, int index, BindingList list, int upvalues = 0);
    // Opens the global table name (package.loaded[name] or the global, made
    // when missing, as luaL_register does), sets the rows with the upvalues
    // values on top of the stack (popped), and leaves the table on top.
    void OpenModule(lua_State* L, const char* name, BindingList functions, int upvalues = 0);
    // OpenModule, then pops the table: the stack as it was, less the upvalues.
    void RegisterModule(lua_State* L, const char* name, BindingList functions, int upvalues = 0);
    // Registers a userdata type, as RegisterUserType (script.h) does: global
    // method table name (methods), registry metatable name (meta) whose
    // "__metatable" is the method table. Leaves the stack as it was.
    void RegisterType(lua_State* L, const char* name, BindingList methods, BindingList meta);
}

#endif
