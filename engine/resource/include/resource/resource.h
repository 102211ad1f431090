// wyResource: the resource factory.
//
// Turns resource names (absolute paths of compiled files such as
// "/builtins/fonts/system_font.fontc") into runtime objects and shares them.
// Each kind of resource is a type registered under its file extension with
// preload, create, destroy and recreate functions; the factory fetches the
// file's bytes from its content sources, hands them to the type, records the
// object under the 64-bit hash of the canonical path (the content root's path
// prefixed to the name, runs of '/' collapsed) and gives the same object to
// every later request while counting references.
//
// Content sources: the built-in archive (always searched first), then one
// root named by the factory's URI: "http:"/"https:" (a development content
// server, optionally with a disk cache), "arc:" (an archive file mapped into
// memory) or "file:" (a folder). Names with a ".." component are refused for
// the folder and HTTP roots, so content paths stay inside their root.
// Hot reload: "reload" messages on the socket "@resource", dispatched by
// UpdateFactory, or ReloadResource called directly.
//
// Not done here: threaded preloading (preloader and load queue), the
// resource kinds themselves (their subsystems register them).
//
// Threads: every function runs on the main thread. The factory's recursive
// load mutex is held while a file is fetched and for the whole of Get, GetRaw
// and ReloadResource, so a loading thread's fetch never overlaps them.
// Reference counting and lookups take no lock.
// Limits: m_MaxResources loaded resources, 128 types, canonical paths of at
// most 1023 characters. A type function's m_Buffer is valid during its call;
// a Get, GetRaw or ReloadResource made from inside it fetches into a buffer
// of its own. Log domain "RESOURCE".
#ifndef WY_RESOURCE_H
#define WY_RESOURCE_H

#include <wylib/shared_types.h>

namespace wyResource
{
    enum Result
    {
        RESULT_OK = 0,
        RESULT_INVALID_DATA = -1,             // a type cannot rebuild its object from new data
        RESULT_WBX_ERROR = -2,                // a type's file did not decode as its message
        RESULT_RESOURCE_NOT_FOUND = -3,       // no source has the file; empty, relative or ".." path
        RESULT_MISSING_FILE_EXTENSION = -4,   // the name has no extension
        RESULT_ALREADY_REGISTERED = -5,       // a type is already registered for the extension
        RESULT_INVALID_ARGUMENT = -6,         // bad type registration
        RESULT_UNKNOWN_RESOURCE_TYPE = -7,    // no type for the extension
        RESULT_OUT_OF_MEMORY = -8,            // a type ran out of memory
        RESULT_IO_ERROR = -9,                 // a source failed to deliver the file
        RESULT_NOT_LOADED = -10,              // the pointer or path is not a loaded resource
        RESULT_OUT_OF_RESOURCES = -11,        // resource or type capacity reached
        // -12 is not used.
        RESULT_FORMAT_ERROR = -13,            // the file's content is invalid for its type
        RESULT_INVALID_FORMAT = -14,          // like RESULT_FORMAT_ERROR (reported alike by reload)
        RESULT_NOT_SUPPORTED = -15,           // the type does not support the operation
        RESULT_RESOURCE_LOOP = -16,           // a resource refers to itself through its dependencies
        RESULT_PENDING = -17,                 // a preloader request is not finished
    };

    // Factory flags (NewFactoryParams::m_Flags).
    const uint32 RESOURCE_FACTORY_FLAGS_RELOAD_SUPPORT = 1; // keep canonical paths and reload callbacks
    const uint32 RESOURCE_FACTORY_FLAGS_HTTP_CACHE = 4;     // disk cache of content fetched over HTTP

    // Most types one factory holds.
    const uint32 MAX_RESOURCE_TYPES = 128;
    // Size of a canonical path buffer (NUL included).
    const uint32 RESOURCE_PATH_MAX = 1024;
    // Capacity the shared load buffer keeps between loads, in bytes.
    const uint32 DEFAULT_BUFFER_SIZE = 1024 * 1024;
    // The project setting that m_MaxResources comes from.
    extern const char* const MAX_RESOURCES_KEY; // "resource.max_resources"

    struct SResourceFactory;
    typedef SResourceFactory* HFactory;
    struct SResourceType;
    struct PreloadHintInfo;

    // Handle of a registered type: the address of its entry. Stays valid for
    // the factory's life; 0 is no type.
    typedef uintptr ResourceType;

    // The record of one loaded resource.
    struct SResourceDescriptor
    {
        uint64 m_NameHash;                    // wyHashBuffer64 of the canonical path
        void* m_Resource;                     // the runtime object, set by the create function
        uint32 m_ReferenceCount;              // holders; at least 1 while loaded
        const SResourceType* m_ResourceType;  // its type
    };

    // Arguments of the type functions. m_Buffer is valid only during the call.
    struct ResourcePreloadParams
    {
        HFactory m_Factory;
        void* m_Context;                // the type's context
        const char* m_Name;             // the name as requested
        const void* m_Buffer;
        uint32 m_BufferSize;
        PreloadHintInfo* m_HintInfo;    // null outside a preloader
        // The function may store a decoded message here for create, which
        // takes it over. When create is not called (this or the file's load
        // failed), the factory frees it with wyWBX::FreeMessage.
        void** m_PreloadData;
    };

    struct ResourceCreateParams
    {
        HFactory m_Factory;
        void* m_Context;
        const char* m_Name;
        const void* m_Buffer;
        uint32 m_BufferSize;
        void* m_PreloadData;                // what preload stored, else null
        SResourceDescriptor* m_Resource;    // the function sets m_Resource->m_Resource
    };

    struct ResourceDestroyParams
    {
        HFactory m_Factory;
        void* m_Context;
        SResourceDescriptor* m_Resource;
    };

    struct ResourceRecreateParams
    {
        HFactory m_Factory;
        void* m_Context;
        const char* m_Name;
        const void* m_Buffer;
        uint32 m_BufferSize;
        SResourceDescriptor* m_Resource;    // rebuild m_Resource->m_Resource in place
    };

    struct ResourceReloadedParams
    {
        void* m_UserData;                   // as registered
        SResourceDescriptor* m_Resource;    // the reloaded resource
        const char* m_Name;                 // the name the reload was asked for
    };

    typedef Result (*ResourcePreloadFunction)(const ResourcePreloadParams& params);
    typedef Result (*ResourceCreateFunction)(const ResourceCreateParams& params);
    typedef Result (*ResourceDestroyFunction)(const ResourceDestroyParams& params);
    typedef Result (*ResourceRecreateFunction)(const ResourceRecreateParams& params);
    typedef void (*ResourceReloadedCallback)(const ResourceReloadedParams& params);

    // One registered type.
    struct SResourceType
    {
        const char* m_Extension;                    // without the dot; the pointer is stored
        void* m_Context;                            // handed to each function
        ResourcePreloadFunction m_PreloadFunction;  // optional; may run on a loading thread
        ResourceCreateFunction m_CreateFunction;    // required
        ResourceDestroyFunction m_DestroyFunction;  // required
        ResourceRecreateFunction m_RecreateFunction; // optional (hot reload)
    };

    struct NewFactoryParams
    {
        NewFactoryParams(); // the defaults of SetDefaultNewFactoryParams
        uint32 m_MaxResources;             // capacity of the resource tables; 1024
        uint32 m_Flags;                    // RESOURCE_FACTORY_FLAGS_*; 0
        const void* m_BuiltinsArchive;     // built-in archive in memory, searched first; null
        uint32 m_BuiltinsArchiveSize;      // its size in bytes; 0
        // Microseconds a request to an HTTP content server may take before
        // the fetch fails with RESULT_IO_ERROR (0: no limit); 30000000.
        uint32 m_HttpRequestTimeout;
    };

    // Sets the defaults above.
    void SetDefaultNewFactoryParams(NewFactoryParams* params);
    // A factory over the content root uri ("file:", "arc:", "http:",
    // "https:"), or null with an ERROR line (bad URI, root that cannot be set
    // up, "@resource" socket taken).
    HFactory NewFactory(NewFactoryParams* params, const char* uri);
    // Frees the factory and its sources; resources still loaded are not
    // destroyed (release them first).
    void DeleteFactory(HFactory factory);
    // Dispatches the messages waiting on "@resource"; once per frame.
    void UpdateFactory(HFactory factory);

    // Registers a type: RESULT_OUT_OF_RESOURCES (128 registered),
    // RESULT_INVALID_ARGUMENT (a '.' in extension, no create or destroy),
    // RESULT_ALREADY_REGISTERED (same extension), checked in that order.
    Result RegisterType(HFactory factory, const char* extension, void* context, ResourcePreloadFunction preload,
                        ResourceCreateFunction create, ResourceDestroyFunction destroy,
                        ResourceRecreateFunction recreate);

    // The shared object of name in *resource (null on failure); one more
    // reference on success. name and resource must not be null.
    Result Get(HFactory factory, const char* name, void** resource);
    // The file's bytes in a new malloc block (*buffer, *size) that the caller
    // frees; no type, no sharing. No pointer may be null.
    Result GetRaw(HFactory factory, const char* name, void** buffer, uint32* size);
    // One more reference to a loaded object (contract: it is loaded).
    void IncRef(HFactory factory, void* resource);
    // One reference less; the last one destroys the object (contract: it is loaded).
    void Release(HFactory factory, void* resource);

    // The type of a loaded object; RESULT_NOT_LOADED when it is none.
    Result GetType(HFactory factory, void* resource, ResourceType* type);
    // The type registered for extension; RESULT_UNKNOWN_RESOURCE_TYPE when none.
    Result GetTypeFromExtension(HFactory factory, const char* extension, ResourceType* type);
    // The extension of a type handle; RESULT_UNKNOWN_RESOURCE_TYPE and null
    // when the handle is none of this factory's.
    Result GetExtensionFromType(HFactory factory, ResourceType type, const char** extension);
    // Copies the record of the loaded resource name; RESULT_NOT_LOADED when
    // it is not loaded. Takes no lock.
    Result GetDescriptor(HFactory factory, const char* name, SResourceDescriptor* out);

    // Fetches name anew and rebuilds it with its type's recreate function,
    // then tells the reload callbacks; *out (when given) gets the descriptor,
    // null when name was never loaded. The outcome is logged.
    Result ReloadResource(HFactory factory, const char* name, SResourceDescriptor** out);
    // Adds a reload callback (nothing without reload support).
    void RegisterResourceReloadedCallback(HFactory factory, ResourceReloadedCallback callback, void* user_data);
    // Removes every entry of that callback and user data (nothing without
    // reload support).
    void UnregisterResourceReloadedCallback(HFactory factory, ResourceReloadedCallback callback, void* user_data);
}

#endif
