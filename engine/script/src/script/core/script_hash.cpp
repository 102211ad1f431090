// The "hash" userdata (one 64-bit identifier hash), interned per context, and
// the globals hash, hash_to_hex and hashmd5.
#include <stdio.h>
#include <string.h>

#include <wylib/hash.h>
#include <wylib/md5.h>
#include <wylib/wyassert.h>

#include "script/core/script_private.h"

namespace wyScript
{
    // Serves as the registry name of the metatable, the type in argument errors and the prefix of
    // the printed form.
    static const char* const HASH_TYPE_NAME = "hash";
    // Text form buffer: the result is cut at 63 characters.
    static const int HASH_TEXT_SIZE = 64;

    // Leaves one userdata on the stack. Equal values give the same object, because m_HashInstances
    // maps each value to a registry reference, which also keeps the object from being collected.
    void PushHash(lua_State* L, uint64 value)
    {
        Context* context = GetContext(L);
        WY_ASSERT(context != 0);
        int* reference = context->m_HashInstances.Get(value);
        if (reference)
        {
            lua_rawgeti(L, LUA_REGISTRYINDEX, *reference);
        }
        else
        {
            uint64* data = (uint64*)lua_newuserdata(L, sizeof(uint64));
            *data = value;
            lua_rawgeti(L, LUA_REGISTRYINDEX, HASH_METATABLE_KEY);
            lua_setmetatable(L, -2);
            // The reference consumes this copy, so the original stays on top as the result.
            lua_pushvalue(L, -1);
            int ref = Ref(L, LUA_REGISTRYINDEX);
            wyHashTable64<int>& table = context->m_HashInstances;
            if (table.Full())
                table.SetCapacity(table.Size(), table.Capacity() + HASH_INSTANCES_GROWTH);
            table.Put(value, ref);
        }
    }

    bool IsHash(lua_State* L, int index)
    {
        return HasKeyedMetatable(L, index, HASH_METATABLE_KEY) || IsUserType(L, index, HASH_TYPE_NAME);
    }

    uint64 CheckHash(lua_State* L, int index)
    {
        // luaL_typerror does not return, so the dereference below is reached only with a hash.
        if (!IsHash(L, index))
            luaL_typerror(L, index, HASH_TYPE_NAME);
        return *(const uint64*)lua_touserdata(L, index);
    }

    uint64 CheckHashOrString(lua_State* L, int index)
    {
        // lua_isstring would also accept numbers; with lua_type a number ends in the argument
        // error below.
        if (lua_type(L, index) == LUA_TSTRING)
            return wyHashString64(lua_tostring(L, index));
        if (!IsHash(L, index))
            luaL_typerror(L, index, "hash or string");
        return *(const uint64*)lua_touserdata(L, index);
    }

    // Lua converts a number argument to text, so hash(12) equals hash("12").
    static int Script_Hash(lua_State* L)
    {
        const char* text = luaL_checkstring(L, 1);
        PushHash(L, wyHashString64(text));
        return 1;
    }

    static int Script_HashToHex(lua_State* L)
    {
        uint64 value = CheckHash(L, 1);
        // Sixteen digits and the terminator: 255 gives 00000000000000ff.
        char text[17];
        snprintf(text, sizeof(text), "%016llx", (unsigned long long)value);
        lua_pushstring(L, text);
        return 1;
    }

    static int Script_HashMD5(lua_State* L)
    {
        size_t length = 0;
        const char* data = luaL_checklstring(L, 1, &length);
        wyMD5::State state;
        wyMD5::Init(&state);
        // Update takes 32-bit lengths.
        while (length > 0)
        {
            // A string of 2.5 GiB is fed in three steps of 1, 1 and 0.5 GiB.
            uint32 chunk = length > 0x40000000u ? 0x40000000u : (uint32)length;
            wyMD5::Update(&state, data, chunk);
            data += chunk;
            length -= chunk;
        }
        wyMD5::Digest digest;
        wyMD5::Final(&state, &digest);
        static const char digits[] = "0123456789abcdef";
        char text[33];
        for (int i = 0; i < 16; ++i)
        {
            // The high half comes first: for byte 167, 167 >> 4 is 10 and 167 & 15 is 7, giving
            // "a7".
            text[i * 2] = digits[digest.m_Digest[i] >> 4];
            text[i * 2 + 1] = digits[digest.m_Digest[i] & 15];
        }
        text[32] = 0;
        lua_pushstring(L, text);
        return 1;
    }

    static int Script_gc(lua_State* L)
    {
        // The value lives inside the userdata, so the type is checked but there is nothing to
        // free.
        CheckHash(L, 1);
        return 0;
    }

    // Lua calls this only for two userdata that are not the same object; comparing a hash with a
    // string is false without it.
    static int Script_eq(lua_State* L)
    {
        uint64 a = CheckHash(L, 1);
        uint64 b = CheckHash(L, 2);
        lua_pushboolean(L, a == b);
        return 1;
    }

    static int Script_tostring(lua_State* L)
    {
        uint64 value = CheckHash(L, 1);
        char text[HASH_TEXT_SIZE];
        // Without a known text the number is printed instead. "hash: [" and "]" take 8 of the 63
        // characters, so a text longer than 55 loses its closing bracket.
        const char* reverse = wyHashReverse64(value, 0);
        if (reverse)
            snprintf(text, sizeof(text), "%s: [%s]", HASH_TYPE_NAME, reverse);
        else
            snprintf(text, sizeof(text), "%s: [%llu (unknown)]", HASH_TYPE_NAME, (unsigned long long)value);
        lua_pushstring(L, text);
        return 1;
    }

    // The hash has to be the right operand, since argument 1 must pass as a string or number. Only
    // the hash part can be cut; the buffer grows with the left operand.
    static int Script_concat(lua_State* L)
    {
        size_t length = 0;
        const char* left = luaL_checklstring(L, 1, &length);
        uint64 value = CheckHash(L, 2);
        // The buffer is Lua memory, so an error while it is in use leaks nothing.
        size_t size = length + HASH_TEXT_SIZE;
        char* text = (char*)lua_newuserdata(L, size);
        const char* reverse = wyHashReverse64(value, 0);
        if (reverse)
            snprintf(text, size, "%s[%s]", left, reverse);
        else
            snprintf(text, size, "%s[%llu (unknown)]", left, (unsigned long long)value);
        lua_pushstring(L, text);
        lua_remove(L, -2);
        return 1;
    }

    void InitializeHash(lua_State* L)
    {
        static const Binding meta[] = {
            Bind<Script_gc>("__gc"),
            Bind<Script_eq>("__eq"),
            Bind<Script_tostring>("__tostring"),
            Bind<Script_concat>("__concat"),
        };
        // The metatable ends up in the registry twice, under the type name and under the integer
        // key, and IsHash tests for both. This has to run before PushHash, which would otherwise
        // find nil under the key and create userdata without a metatable.
        luaL_newmetatable(L, HASH_TYPE_NAME);
        SetBindings(L, -1, meta);
        lua_rawseti(L, LUA_REGISTRYINDEX, HASH_METATABLE_KEY);
        static const Binding globals[] = {
            Bind<Script_Hash>("hash"),
            Bind<Script_HashToHex>("hash_to_hex"),
            Bind<Script_HashMD5>("hashmd5"),
        };
        SetBindings(L, LUA_GLOBALSINDEX, globals);
    }

    // Counts distinct values, not calls to PushHash: pushing one value three times adds a single
    // entry.
    uint32 GetInternedHashCount(Context* context)
    {
        return context->m_HashInstances.Size();
    }
}
