// Test helper: makes a Lua state run out of memory on demand. While failing,
// every allocation that grows a block is refused, as an exhausted heap
// refuses it; frees and shrinking still work. Restores the state's own
// allocator when it goes.
#ifndef WYTEST_LUA_OUT_OF_MEMORY_H
#define WYTEST_LUA_OUT_OF_MEMORY_H

#include <stddef.h>

#include <lua.hpp>

namespace wytest
{
    class LuaOutOfMemory
    {
    public:
        explicit LuaOutOfMemory(lua_State* L) : m_L(L)
        {
            m_Alloc = lua_getallocf(L, &m_AllocData);
            lua_setallocf(L, &LuaOutOfMemory::Alloc, this);
        }
        ~LuaOutOfMemory() { lua_setallocf(m_L, m_Alloc, m_AllocData); }

        void Fail(bool fail) { m_Failing = fail; }
        // Allocations refused so far.
        unsigned Refused() const { return m_Refused; }

    private:
        static void* Alloc(void* data, void* block, size_t old_size, size_t new_size)
        {
            LuaOutOfMemory* self = (LuaOutOfMemory*)data;
            if (self->m_Failing && new_size > old_size)
            {
                ++self->m_Refused;
                return 0;
            }
            return self->m_Alloc(self->m_AllocData, block, old_size, new_size);
        }

        lua_State* m_L;
        lua_Alloc m_Alloc = 0;
        void* m_AllocData = 0;
        bool m_Failing = false;
        unsigned m_Refused = 0;
    };
}

#endif
