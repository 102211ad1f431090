// wyScript: script contexts over LuaJIT (the Lua 5.1 interface), the script
// instance convention, protected calls, counted registry references and the
// "hash" userdata.
//
// A Context is one Lua world: a Lua state prepared with the engine's modules,
// the project settings, the resource factory and the interned hash values.
// Initialize opens the standard libraries and the engine modules, replaces
// print, pprint, math.random and math.randomseed, and starts every registered
// extension (wyExtension) in this context. Engine code runs script functions
// only through PCall, which logs errors with a traceback and calls the
// script's error handler (debug.__error_handler).
//
// The running script's instance is a userdata in the global
// "__wy_script_instance__"; its type's metatable may carry the meta functions
// "__get_url", "__resolve_path", "__get_user_data" and "__is_valid", which
// the instance functions below call.
//
// The math userdata types and the vmath module: script/script_vmath.h; the
// http module: script/script_http.h. The sys, image, json, http, zlib,
// socket and bit modules are opened by Initialize too, in the order hash,
// msg, vmath, sys, loader, image, json, http, zlib, socket, bit. URLs, the
// conversion of Lua tables to WBX messages and back, the module registry
// behind require and the table serialisation that sys.save, sys.load and
// message bodies use are declared below; their own notes stand beside them.
//
// Threads: a context and its Lua state are used on the main thread only; the
// live-reference counter is one plain process-wide integer. Limits: 64
// extensions per context; hash values stay interned until the state closes.
// Functions that take a lua_State leave the stack at the height their
// contract states. The C functions scripts call are registered through
// script/script_binding.h, which asserts that on every call.
#ifndef WY_SCRIPT_H
#define WY_SCRIPT_H

#include <lua.hpp>
#include <wylib/configfile.h>
#include <wylib/message.h>
#include <wylib/shared_types.h>

#include "script/script_vmath.h"

namespace wyResource
{
    struct SResourceFactory;
    typedef SResourceFactory* HFactory;
}

namespace wyWBX
{
    struct Descriptor;
}

namespace wyLuaWBX
{
    struct LuaSource;
}

namespace wyScript
{
    struct Context;

    // Results of the engine-side script functions.
    enum Result
    {
        RESULT_OK = 0,
        RESULT_LUA_ERROR = -1,          // a chunk failed to load or to run (logged)
        // -2 is not used.
        RESULT_MODULE_NOT_LOADED = -3,  // no module is indexed under the path hash
    };

    // Global holding the current script instance.
    extern const char* const INSTANCE_NAME;          // "__wy_script_instance__"
    // Meta functions of script instance types.
    extern const char* const META_TABLE_GET_URL;       // "__get_url": f(instance) -> url
    extern const char* const META_TABLE_RESOLVE_PATH;  // "__resolve_path": f(instance, path) -> hash
    extern const char* const META_TABLE_GET_USER_DATA; // "__get_user_data": f(instance) -> light userdata
    extern const char* const META_TABLE_IS_VALID;      // "__is_valid": f(instance) -> boolean

    // Context life cycle

    // A new context over a fresh Lua state with no library opened; config and
    // factory are kept, not owned (either may be 0).
    Context* NewContext(wyConfigFile::HConfig config, wyResource::HFactory factory);
    // Opens libraries and modules, sets the globals, starts the extensions; once, after NewContext.
    void Initialize(Context* context);
    // Calls m_Update of every extension started in this context; once per frame.
    void UpdateExtensions(Context* context);
    // Stops the extensions and frees the random seed; once, before DeleteContext.
    void Finalize(Context* context);
    // Releases the modules, closes the Lua state and frees the context.
    void DeleteContext(Context* context);
    // The context's Lua state, or 0 for a null context.
    lua_State* GetLuaState(Context* context);

    // Current instance

    // Pushes the current instance (nil when none is set).
    void GetInstance(lua_State* L);
    // Pops the value on top of the stack into the current-instance global.
    void SetInstance(lua_State* L);
    // The truth of the current instance's "__is_valid"; false without one.
    bool IsInstanceValid(lua_State* L);
    // "__resolve_path" of the current instance on path[0..path_length) into
    // out_hash; false (out_hash untouched) without one; a non-hash result raises.
    bool ResolvePath(lua_State* L, const char* path, uint32 path_length, uint64& out_hash);
    // "__get_url" of the current instance into out_url; false (out_url
    // untouched) without one; a result that is no "url" userdata raises.
    bool GetURL(lua_State* L, wyMessage::URL& out_url);
    // As above, by pointer.
    bool GetURL(lua_State* L, wyMessage::URL* out_url);
    // "__get_user_data" of the current instance when it is of type type_name;
    // false (out untouched) otherwise.
    bool GetUserData(lua_State* L, uintptr_t& out_user_data, const char* type_name);
    // As above, by pointer.
    bool GetUserData(lua_State* L, uintptr_t* out_user_data, const char* type_name);
    // The context's main Lua state (also when L is a coroutine of it).
    lua_State* GetMainThread(lua_State* L);

    // User types

    // Registers a userdata type: global method table `name` (methods),
    // registry metatable `name` (meta) whose "__metatable" is the method
    // table. methods and meta may be 0. Bindings use RegisterType
    // (script/script_binding.h), whose rows are checked.
    void RegisterUserType(lua_State* L, const char* name, const luaL_Reg* methods, const luaL_Reg* meta);
    // The value at index is a full userdata with the registry metatable
    // type_name, or with a metatable of its own that keeps that type's
    // method table as "__metatable"; never raises.
    bool IsUserType(lua_State* L, int index, const char* type_name);
    // The memory of the type_name userdata at index; raises the argument type error otherwise.
    void* CheckUserType(lua_State* L, int index, const char* type_name);

    // Protected calls and references

    // Calls the function below nargs arguments on top of the stack; returns
    // the lua_pcall status. Success leaves nresults results; failure leaves
    // nothing of the call, after logging and calling the error handler.
    int PCall(lua_State* L, int nargs, int nresults);
    // Pushes LuaJIT's FFI module and returns true; pushes nothing and
    // returns false when the state has none (or the compiler's library).
    bool PushFFI(lua_State* L);
    // For a path written for LuaJIT's compiler (through the FFI), which the
    // interpreter runs slower than the C function it stands for: the
    // function on top (popped) is table[key] while the compiler is on, and
    // the value table[key] holds now is while it is off. jit.on() and
    // jit.off() switch every such path of the state; table is an index.
    void SetCompiledPath(lua_State* L, int table, const char* key);
    // Work run by CallProtected, on an empty stack of its own.
    typedef void (*ProtectedFunction)(lua_State* L, void* user_data);
    // Runs function(L, user_data) in a protected call, so that nothing it
    // does, running out of memory included, can end the program: the
    // engine's own Lua work (creating and deleting instances, reloading,
    // pushing messages) runs through it. Returns 0, or the call's status
    // after one ERROR line naming what ("Out of memory in Lua while <what>."
    // for LUA_ERRMEM). The stack is left as found; in a context's state the
    // call itself allocates nothing.
    int CallProtected(lua_State* L, const char* what, ProtectedFunction function, void* user_data);
    // The ProtectedFunction of CallProtected<T, Body>.
    template <typename T, void (*Body)(lua_State*, T*)>
    void ProtectedBody(lua_State* L, void* args)
    {
        Body(L, (T*)args);
    }
    // CallProtected of body(L, args): engine code keeps its Lua work in a
    // plain function of the state and an argument record.
    template <typename T, void (*Body)(lua_State*, T*)>
    int CallProtected(lua_State* L, const char* what, T* args)
    {
        return CallProtected(L, what, ProtectedBody<T, Body>, (void*)args);
    }
    // Sets the current instance to nil through CallProtected: the way back
    // to a clean state after a protected call failed half way.
    void ClearInstanceProtected(lua_State* L);
    // luaL_ref(L, table) (pops the value), then counts one live reference.
    int Ref(lua_State* L, int table);
    // Counts one live reference less, then luaL_unref.
    void Unref(lua_State* L, int table, int reference);
    // Live references made with Ref and not dropped with Unref, all contexts.
    int GetLuaRefCount();
    // Sets the live-reference counter to 0.
    void ClearLuaRefCount();

    // Callback words: the m_Function word of a URL that carries a script
    // function back to its script with an answer (an http response, say).
    // A word is live from NewCallbackWord until TakeCallbackWord takes it,
    // and a word is not handed out again until 2^32 more have been, so a
    // message delivered twice, or a stale word, finds nothing to call.

    // Takes a counted reference to the value on top of the stack (popped)
    // and returns its word (never 0) in L's context (contract: one exists).
    uint32 NewCallbackWord(lua_State* L);
    // When word is live in L's context: pushes its value, releases the
    // reference and returns true. Otherwise pushes nothing and returns false.
    bool TakeCallbackWord(lua_State* L, uint32 word);
    // Live callback words of the context.
    uint32 GetCallbackWordCount(Context* context);
    // Kilobytes in use by the Lua state.
    int GetLuaGCCount(lua_State* L);

    // Hash values

    // Pushes the context's one "hash" userdata of value.
    void PushHash(lua_State* L, uint64 value);
    // The value at index is a "hash" userdata; never raises.
    bool IsHash(lua_State* L, int index);
    // The value of the "hash" userdata at index; raises the type error naming "hash".
    uint64 CheckHash(lua_State* L, int index);
    // A "hash" userdata's value or the hash of a string (numbers refused);
    // raises the type error naming "hash or string".
    uint64 CheckHashOrString(lua_State* L, int index);
    // Distinct hash values interned in the context so far (each holds one live reference).
    uint32 GetInternedHashCount(Context* context);

    // URLs (the "url" userdata and the global table msg)
    //
    // A "url" holds one wyMessage::URL. Script values (url, text, hash, nil)
    // resolve against the running instance: its "__get_url" gives the
    // default address and its "__resolve_path" turns relative ids into
    // absolute ones. Text form: socket:path#fragment, at most 63 characters.

    // Pushes a new "url" userdata holding a copy of url.
    void PushURL(lua_State* L, const wyMessage::URL& url);
    // The value at index is a "url" userdata; never raises.
    bool IsURL(lua_State* L, int index);
    // The URL inside the "url" userdata at index (writes change the script
    // value); raises the type error naming "url" otherwise.
    wyMessage::URL* CheckURL(lua_State* L, int index);
    // Resolves the script value at index (url, text, hash, nil or none)
    // into *out_url; out_default_url (may be 0) receives the current
    // instance's URL (zero without one). Bad values raise Lua errors.
    wyMessage::Result ResolveURL(lua_State* L, int index, wyMessage::URL* out_url, wyMessage::URL* out_default_url);
    // Resolves the text [socket:][path][#fragment] against default_url;
    // failures are results, never Lua errors. out_url->m_Function must be 0.
    wyMessage::Result ResolveURL(lua_State* L, const char* text, wyMessage::URL* out_url, wyMessage::URL* default_url);
    // Writes the text of url (socket name or "<unknown>", ":", path, "#",
    // fragment; unknown hash texts as "<unknown>") into buffer, cut to size - 1.
    void URLToString(const wyMessage::URL& url, char* buffer, uint32 size);

    // Lua tables and WBX messages
    //
    // CheckWBX writes a message block: the descriptor's structure (zeroed
    // first, members at the field offsets of this platform), followed by a
    // data area holding texts and element arrays. Every pointer-sized member
    // holds an offset from the block start instead of an address: string
    // members and string elements (one pointer-sized slot each), and the
    // m_Data of repeated fields (whose m_ArrayCount holds the count). Element
    // arrays start at offsets that are multiples of 16, so a block copied to
    // 16-byte aligned memory (a message payload) is read in place through the
    // generated structure once offsets are added to its address.
    // Sub-messages nest at most WBX_MAX_NESTING levels.

    // Deepest nesting of tables that CheckWBX and PushWBX convert (top level is 1).
    const uint32 WBX_MAX_NESTING = 32;

    // A custom conversion of a message to a Lua value: pushes one value and
    // returns RESULT_OK, or returns another result (then nothing is pushed).
    typedef Result (*WBXDecoder)(lua_State* L, const wyWBX::Descriptor* descriptor, const char* data);

    // Converts the table at index into a block in buffer (at least the
    // descriptor's m_Size bytes) and returns the bytes used; raises Lua
    // errors for missing or wrong values and for a block that does not fit.
    uint32 CheckWBX(lua_State* L, const wyWBX::Descriptor* descriptor, char* buffer, uint32 buffer_size, int index);
    // Pushes the Lua value of the structure at data: through the decoder
    // registered for descriptor when there is one (its failure raises), else
    // as a table with one key per field. With pointers_are_offsets string and
    // repeated members hold offsets from data (CheckWBX blocks), otherwise
    // addresses (decoded WBX blocks).
    void PushWBX(lua_State* L, const wyWBX::Descriptor* descriptor, const char* data, bool pointers_are_offsets);
    // PushWBX of a payload of size bytes that may come from outside the
    // process: with offsets, a string or repeated member that lies outside
    // the payload (or a string without its zero inside it) raises a Lua
    // error, as does a payload shorter than the structure.
    void PushWBX(lua_State* L, const wyWBX::Descriptor* descriptor, const char* data, uint32 size, bool pointers_are_offsets);
    // PushWBX with addresses.
    void PushWBX(lua_State* L, const wyWBX::Descriptor* descriptor, const char* data);
    // Registers (or replaces) the decoder of descriptor; process-wide, during
    // initialisation on the main thread.
    void RegisterWBXDecoder(const wyWBX::Descriptor* descriptor, WBXDecoder decoder);

    // Script sources and modules
    //
    // A wyLuaWBX::LuaSource carries the script text, its file name and
    // optionally bytecode. Its chunk is the bytecode when there is one and
    // this virtual machine accepts it, else the text: bytecode that does not
    // load (made by another virtual machine version) falls back to the text
    // with one WARNING. Bytecode is not verified by the virtual machine, so
    // only trusted content may carry it.
    //
    // require finds modules only in the context's registry (the one loader
    // in package.loaders); the resource system adds each module ahead of
    // time. Tables grow past their initial 256 entries.

    // Loads the chunk of source (chunk name "=" + file name) and pushes it;
    // returns the load status (nonzero: the error message is pushed).
    int LuaLoad(lua_State* L, wyLuaWBX::LuaSource* source);
    // Registers module_name with a copy of the chunk of source, the resource
    // that provided it (may be 0; released by ClearModules) and the hash of
    // its resource path. A name already registered is replaced (its old
    // resource released). Always RESULT_OK.
    Result AddModule(Context* context, wyLuaWBX::LuaSource* source, const char* module_name, void* resource,
                     uint64 path_hash);
    // Replaces the chunk of the module at path_hash and runs it with the
    // module name; RESULT_MODULE_NOT_LOADED or RESULT_LUA_ERROR (logged).
    Result ReloadModule(Context* context, wyLuaWBX::LuaSource* source, uint64 path_hash);
    // A module named module_name is registered.
    bool ModuleLoaded(Context* context, const char* module_name);
    // A module is indexed under path_hash.
    bool ModuleLoaded(Context* context, uint64 path_hash);
    // Releases every module's resource through the context's factory, frees
    // the copies and empties the registry.
    void ClearModules(Context* context);

    // Serialised tables ("HDTB"): booleans, numbers, strings, nested tables,
    // vmath values, hashes and urls under number keys (0 to 4294967295) or
    // string keys; at most 65535 entries per table and MAX_TABLE_DEPTH levels
    // of tables, the outermost included. Strings may not contain zero bytes.

    // Deepest nesting the writer writes and the reader reads.
    const int MAX_TABLE_DEPTH = 256;

    // Writes the table at index (header and table) into buffer; returns the
    // bytes written. Raises a Lua error when the table cannot be stored.
    uint32 CheckTable(lua_State* L, char* buffer, uint32 buffer_size, int index);
    // Reads buffer_size bytes of a serialised table (version 1 with header,
    // or version 0 without) and pushes the new table. buffer must be 4-byte
    // aligned (contract). Damaged data raises a Lua error; nothing outside
    // the buffer is read.
    void PushTable(lua_State* L, const char* buffer, uint32 buffer_size);
}

#endif
