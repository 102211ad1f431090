// Script sources and modules: loading a lua_source chunk, the registry of
// modules that require finds, reloading, and the one loader in
// package.loaders.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <resource/resource.h>
#include <script/lua_source.wbx.h>
#include <wylib/hash.h>
#include <wylib/log.h>
#include <wylib/wyassert.h>

#include "script/core/script_private.h"

namespace wyScript
{
    // Chunk names are "=" and a name, cut to this many characters in all.
    static const uint32 CHUNK_NAME_MAX = 1023;

    // The leading "=" makes Lua show the name as it stands in messages and tracebacks, not as
    // [string "..."]. The name itself keeps at most 1022 characters.
    static void ChunkName(char (&out)[CHUNK_NAME_MAX + 1], const char* name)
    {
        snprintf(out, sizeof(out), "=%s", name);
    }

    // Expects the load error on top of the stack and leaves it there for the caller to remove.
    static void WarnBytecodeFallback(lua_State* L, const char* name)
    {
        wyLogWarning("The bytecode of '%s' does not load in this virtual machine (%s); running its script text",
                     name ? name : "?", lua_tostring(L, -1));
    }

    // The chunk of source: its bytecode when this virtual machine loads it,
    // else its text. LuaJIT refuses bytecode dumped by another version, so a
    // trial load decides; content compiled elsewhere then still runs from
    // its text, after one warning. Bytecode without text is kept as it is:
    // its load reports the error.
    static void SelectChunk(lua_State* L, const wyLuaWBX::LuaSource* source, const char* name, const char** out_data,
                            uint32* out_size)
    {
        // The trial load leaves a function or an error message behind; the saved top lets both be
        // dropped, so the caller's stack is unchanged.
        int top = lua_gettop(L);
        *out_data = (const char*)source->m_Script.m_Data;
        *out_size = source->m_Script.m_ArrayCount;
        if (source->m_Bytecode.m_ArrayCount == 0)
            return;
        const char* bytecode = (const char*)source->m_Bytecode.m_Data;
        uint32 bytecode_size = source->m_Bytecode.m_ArrayCount;
        char chunk_name[CHUNK_NAME_MAX + 1];
        ChunkName(chunk_name, name ? name : "?");
        // The test for missing text comes first, so bytecode without text is chosen with no trial
        // load. The results point into source and are not copies, so a caller that keeps them must
        // copy them while source is alive.
        if (source->m_Script.m_ArrayCount == 0 || luaL_loadbuffer(L, bytecode, bytecode_size, chunk_name) == 0)
        {
            *out_data = bytecode;
            *out_size = bytecode_size;
        }
        else
        {
            WarnBytecodeFallback(L, name);
        }
        lua_settop(L, top);
    }

    // Leaves the compiled chunk, or the error message, on the stack and returns Lua's load status;
    // the chunk is not run. Here the load itself is the result, whereas SelectChunk discards its
    // trial. Without a file name Lua gets a null name and calls the chunk "?".
    int LuaLoad(lua_State* L, wyLuaWBX::LuaSource* source)
    {
        WY_ASSERT(source != 0);
        char chunk_name[CHUNK_NAME_MAX + 1];
        if (source->m_Filename)
            ChunkName(chunk_name, source->m_Filename);
        const char* name = source->m_Filename ? chunk_name : 0;
        int status = 0;
        if (source->m_Bytecode.m_ArrayCount > 0)
        {
            status = luaL_loadbuffer(L, (const char*)source->m_Bytecode.m_Data, source->m_Bytecode.m_ArrayCount, name);
            if (status == 0 || source->m_Script.m_ArrayCount == 0)
                return status;
            WarnBytecodeFallback(L, source->m_Filename);
            // Removes the bytecode error, so that only the outcome of the text load is left for
            // the caller.
            lua_pop(L, 1);
        }
        status = luaL_loadbuffer(L, (const char*)source->m_Script.m_Data, source->m_Script.m_ArrayCount, name);
        return status;
    }

    static char* CopyBytes(const char* data, uint32 size)
    {
        // malloc(0) may return null, which would trip the assert, so empty data still gets one
        // byte. The caller owns the copy and releases it with free.
        char* copy = (char*)malloc(size ? size : 1);
        WY_ASSERT(copy != 0);
        if (size)
            memcpy(copy, data, size);
        return copy;
    }

    // Frees what the entry owns but leaves the entry in its table, for the caller to overwrite or
    // clear. A null resource is skipped.
    static void ReleaseModule(Context* context, Module* module)
    {
        if (module->m_Resource)
        {
            // A module resource came from the context's factory.
            WY_ASSERT(context->m_ResourceFactory != 0);
            wyResource::Release(context->m_ResourceFactory, module->m_Resource);
        }
        free(module->m_Script);
        free(module->m_Name);
        module->m_Script = 0;
        module->m_Name = 0;
        module->m_Resource = 0;
    }

    // Both tables gain room together, keeping their bucket count.
    static void Reserve(wyHashTable64<Module>& modules, wyHashTable64<uint64>& paths)
    {
        if (modules.Full())
            modules.SetCapacity(MODULES_BUCKETS, modules.Capacity() + MODULES_GROWTH);
        if (paths.Full())
            paths.SetCapacity(MODULES_BUCKETS, paths.Capacity() + MODULES_GROWTH);
    }

    // Stores a module under its name hash and indexes that hash by path. Script and name are
    // copied, so source need not outlive the call. The entry takes over the caller's reference to
    // resource, which ReleaseModule gives back later.
    Result AddModule(Context* context, wyLuaWBX::LuaSource* source, const char* module_name, void* resource,
                     uint64 path_hash)
    {
        WY_ASSERT(context != 0 && source != 0 && module_name != 0);
        const char* data = 0;
        uint32 size = 0;
        SelectChunk(context->m_LuaState, source, module_name, &data, &size);

        Module module;
        module.m_Script = CopyBytes(data, size);
        module.m_ScriptSize = size;
        module.m_Name = strdup(module_name);
        WY_ASSERT(module.m_Name != 0);
        module.m_Resource = resource;
        module.m_PathHash = path_hash;

        uint64 name_hash = wyHashString64(module_name);
        // Room is made before the lookup, so existing is not held across a change of capacity.
        Reserve(context->m_Modules, context->m_PathToModule);
        Module* existing = context->m_Modules.Get(name_hash);
        if (existing)
        {
            // The replaced entry's resource reference would otherwise never
            // be released, and its path would still reach this name.
            uint64 old_path = existing->m_PathHash;
            ReleaseModule(context, existing);
            // The old path is erased only if it still leads to this name. When a module moves from
            // path P1 to P2, P1 goes away, unless another module has since been added under P1;
            // that module keeps its index entry.
            const uint64* indexed = context->m_PathToModule.Get(old_path);
            if (old_path != path_hash && indexed && *indexed == name_hash)
                context->m_PathToModule.Erase(old_path);
        }
        context->m_Modules.Put(name_hash, module);
        context->m_PathToModule.Put(path_hash, name_hash);
        return RESULT_OK;
    }

    // Takes two lookups, path to name hash and name hash to module, and returns null if either
    // misses. The pointer refers to the stored entry, so changes made through it persist.
    static Module* ModuleFromPath(Context* context, uint64 path_hash)
    {
        const uint64* name_hash = context->m_PathToModule.Get(path_hash);
        return name_hash ? context->m_Modules.Get(*name_hash) : 0;
    }

    // Replaces the stored script of a module found by path, then runs it at once. The swap comes
    // first, so a script that fails to compile or run stays stored and is what a later require
    // would load.
    Result ReloadModule(Context* context, wyLuaWBX::LuaSource* source, uint64 path_hash)
    {
        WY_ASSERT(context != 0 && source != 0);
        Module* module = ModuleFromPath(context, path_hash);
        if (!module)
            return RESULT_MODULE_NOT_LOADED;

        lua_State* L = context->m_LuaState;
        int top = lua_gettop(L);
        const char* data = 0;
        uint32 size = 0;
        SelectChunk(L, source, module->m_Name, &data, &size);
        // data points into source, not into the stored script, so the old copy can be freed before
        // the new one is made.
        free(module->m_Script);
        module->m_Script = CopyBytes(data, size);
        module->m_ScriptSize = size;

        Result result = RESULT_OK;
        char chunk_name[CHUNK_NAME_MAX + 1];
        ChunkName(chunk_name, module->m_Name);
        if (luaL_loadbuffer(L, module->m_Script, module->m_ScriptSize, chunk_name) != 0)
        {
            wyLogError("Error running script: %s", lua_tostring(L, -1));
            result = RESULT_LUA_ERROR;
        }
        else
        {
            // The chunk gets the module name as its argument, just as require passes it.
            lua_pushstring(L, module->m_Name);
            if (PCall(L, 1, LUA_MULTRET) != 0)
                result = RESULT_LUA_ERROR;
        }
        // A reloaded module updates its state in place: its new results are
        // not stored in package.loaded.
        lua_settop(L, top);
        return result;
    }

    // True once the module is registered, even if no script has required it and its chunk has
    // never run.
    bool ModuleLoaded(Context* context, const char* module_name)
    {
        WY_ASSERT(context != 0 && module_name != 0);
        return context->m_Modules.Get(wyHashString64(module_name)) != 0;
    }

    bool ModuleLoaded(Context* context, uint64 path_hash)
    {
        WY_ASSERT(context != 0);
        return ModuleFromPath(context, path_hash) != 0;
    }

    static void ClearModule(Context* context, const uint64*, Module* module)
    {
        ReleaseModule(context, module);
    }

    void ClearModules(Context* context)
    {
        WY_ASSERT(context != 0);
        // The entries hold the pointers to the scripts, names and resources, so these are released
        // before the tables are emptied.
        context->m_Modules.Iterate(ClearModule, context);
        context->m_Modules.Clear();
        context->m_PathToModule.Clear();
    }

    // Called by require with the module name, which is hashed as it stands, dots included, to
    // match AddModule. A returned function is the loader that require then runs. A returned string
    // means not found, and require adds it to its own error text.
    int LoadModule(lua_State* L)
    {
        const char* name = luaL_checkstring(L, 1);
        Context* context = GetContext(L);
        Module* module = context ? context->m_Modules.Get(wyHashString64(name)) : 0;
        if (!module)
        {
            lua_pushfstring(L, "\n\tno file '%s'", name);
            return 1;
        }
        char chunk_name[CHUNK_NAME_MAX + 1];
        ChunkName(chunk_name, name);
        if (luaL_loadbuffer(L, module->m_Script, module->m_ScriptSize, chunk_name) != 0)
        {
            const char* message = lua_tostring(L, -1);
            wyLogError("Error running script: %s", message);
            // A registered module that does not compile raises an error and so ends the require,
            // unlike a missing one. The message is still on the stack here, which keeps its text
            // valid.
            return luaL_error(L, "error loading module '%s'from file '%s':\n\t%s", name, name, message);
        }
        return 1;
    }

    // Replacing the whole loaders table drops Lua's standard searchers, so require no longer looks
    // in package.preload, package.path or package.cpath and finds only what AddModule has
    // registered. If there is no package table, nothing is changed.
    void InitializeModule(lua_State* L)
    {
        lua_pushliteral(L, "package");
        lua_rawget(L, LUA_GLOBALSINDEX);
        if (lua_istable(L, -1))
        {
            lua_newtable(L);
            lua_pushcfunction(L, CheckedBinding<LoadModule>);
            lua_rawseti(L, -2, 1);
            lua_setfield(L, -2, "loaders");
        }
        lua_pop(L, 1);
    }
}
