// Internals of the script library shared by its source files and its tests.
#ifndef WY_SCRIPT_PRIVATE_H
#define WY_SCRIPT_PRIVATE_H

#include <wylib/hashtable.h>
#include <wylib/socket.h>
#include <wylib/wyassert.h>
#include "script/script.h"
#include "script/script_binding.h"

namespace wyScript
{
    // The hash and URL metatables are also kept in the registry under fixed
    // integer keys: scripts check these types on every message and game
    // object call, and a lookup by name interns the name each time.
    const int HASH_METATABLE_KEY = -0x5750;
    const int URL_METATABLE_KEY = -0x5751;
    // The trampoline of wyScript::CallProtected. Fixed keys elsewhere in
    // script.cpp use -0x5743 to -0x5748.
    const int PROTECTED_CALL_KEY = -0x5752;

    // True when the value at index is a userdata whose own metatable is the
    // one kept at key (metatables made from a type's are not recognised).
    bool HasKeyedMetatable(lua_State* L, int index, int key);

    // Well-known globals.
    extern const char* const SCRIPT_CONTEXT_NAME;     // "__script_context": light userdata, the Context
    extern const char* const SCRIPT_MAIN_THREAD_NAME; // "__script_main_thread": light userdata, the main lua_State
    extern const char* const RANDOM_SEED_NAME;        // "__random_seed": light userdata, the uint32 seed cell

    // Initial sizes of the context's tables.
    const uint32 MODULES_BUCKETS = 127;
    const uint32 MODULES_CAPACITY = 256;
    const uint32 MODULES_GROWTH = 128;
    const uint32 HASH_INSTANCES_BUCKETS = 443;
    const uint32 HASH_INSTANCES_CAPACITY = 256;
    const uint32 HASH_INSTANCES_GROWTH = 256;
    const uint32 CALLBACK_WORDS_BUCKETS = 61;
    const uint32 CALLBACK_WORDS_CAPACITY = 64;

    // One Lua module that require can load.
    struct Module
    {
        char* m_Script;      // heap copy of the chunk bytes; owned
        uint32 m_ScriptSize; // their number
        char* m_Name;        // heap copy of the module name; owned
        void* m_Resource;    // the resource that provided the module; may be 0
        uint64 m_PathHash;   // hash of its resource path (its m_PathToModule key)
    };

    struct Context
    {
        wyConfigFile::HConfig m_ConfigFile;        // not owned
        wyResource::HFactory m_ResourceFactory;    // not owned
        wyHashTable64<Module> m_Modules;           // by hash of the module name
        wyHashTable64<uint64> m_PathToModule;      // resource path hash -> module name hash
        wyHashTable64<int> m_HashInstances;        // hash value -> registry reference of its userdata
        lua_State* m_LuaState;                     // owned
        uint64 m_InitializedExtensions;            // bit i: extension i started here
        uint32* m_RandomSeed;                      // the seed cell, 0 when none (no math library, or finalized)
        bool m_UsesHttp;                           // counted as a user of the HTTP request service
        wyHashTable32<int> m_CallbackWords;        // live callback word -> registry reference
        uint32 m_NextCallbackWord;                 // the next word handed out (never 0)
    };

    // The context of a Lua state (global "__script_context"); 0 when none.
    Context* GetContext(lua_State* L);

    // Module initialisers and the functions that replace globals.
    void InitializeHash(lua_State* L);
    // The "url" type and the global table msg.
    void InitializeMsg(lua_State* L);
    // Replaces package.loaders with the one loader LoadModule.
    void InitializeModule(lua_State* L);
    // The loader: the chunk of a registered module, or the not-found text.
    int LoadModule(lua_State* L);
    void InitializeVmath(lua_State* L);
    int LuaPrint(lua_State* L);
    int LuaPPrint(lua_State* L);
    int Lua_Math_Random(lua_State* L);
    int Lua_Math_Randomseed(lua_State* L);
    // Message handler of PCall: turns a string error into {error, traceback}.
    int BacktraceErrorHandler(lua_State* L);
    // For a run of many calls (the kit's RunCallbacks): PCall's message
    // handler pushed once, and PCall with no results against the handler
    // at its index, reporting a failure as PCall does.
    void PushCallErrorHandler(lua_State* L);
    int PCallNoResults(lua_State* L, int nargs, int handler);
    // Pushes the name of the current instance's global (SetInstance's key).
    void PushInstanceName(lua_State* L);

    // Userdata subtypes of serialised tables, by payload kind.
    enum TableSubtype
    {
        TABLE_SUBTYPE_VECTOR3 = 0,
        TABLE_SUBTYPE_VECTOR4 = 1,
        TABLE_SUBTYPE_QUAT = 2,
        TABLE_SUBTYPE_MATRIX4 = 3,
        TABLE_SUBTYPE_HASH = 4,
        TABLE_SUBTYPE_URL = 5,
        TABLE_SUBTYPE_COUNT = 6,
    };

    // The "sys" module.
    void InitializeSys(lua_State* L);
    // Bytes of the buffer that sys.save and sys.load share (512 KiB).
    const uint32 SAVE_LOAD_BUFFER_SIZE = 524288;
    // Pushes the array sys.get_ifaddrs gives for count interfaces;
    // placeholder_mac stands "02:00:00:00:00:00" for a missing hardware address.
    void PushIfAddresses(lua_State* L, const wySocket::IfAddr* addresses, uint32 count, bool placeholder_mac);

    // The json, image, zlib, socket and bit globals (each leaves the stack as it found it).
    void InitializeImage(lua_State* L);
    void InitializeJson(lua_State* L);
    void InitializeZlib(lua_State* L);
    void InitializeLuasocket(lua_State* L);
    void InitializeBitop(lua_State* L);
    // The http module (script/script_http.h): creates the shared service on
    // first use and registers the response decoder, counts one more user,
    // reads "network.http_timeout" (seconds) as the default time limit when
    // config is given, and registers the table http. Leaves the stack as it
    // found it.
    void InitializeHttp(lua_State* L, wyConfigFile::HConfig config);
    // Counts one user less (more calls than InitializeHttp violate the
    // contract); the last deletes the service.
    void FinalizeHttp(lua_State* L);
    // json.decode refuses objects and arrays nested deeper than this, raising
    // JSON_DEPTH_ERROR (its %d is the limit); JSON_STACK_ERROR when the Lua
    // stack cannot grow for the next level.
    const int JSON_MAX_DEPTH = 512;
    const char* const JSON_DEPTH_ERROR = "JSON nested deeper than %d levels, unable to parse content.";
    const char* const JSON_STACK_ERROR = "Lua stack exhausted by nested JSON, unable to parse content.";
}

#endif
