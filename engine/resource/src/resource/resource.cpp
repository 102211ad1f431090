/*
 * Loads content by name and shares each loaded object by reference count. Get turns a name into a
 * canonical path whose 64-bit hash keys the table of loaded resources; on a miss it fetches the
 * file, runs the functions registered for the extension and inserts the result. Release finds the
 * entry again from the object's pointer, through a second table, and destroys the object with its
 * last reference. Types have to be registered before Get is asked for names with their extension.
 * One mutex guards loading, since Get and GetRaw share a fetch buffer and type functions may call
 * Get again for dependencies.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <wbx/wbx_codec.h>
#include <wylib/dstrings.h>
#include <wylib/hash.h>
#include <wylib/log.h>
#include <wylib/profile.h>
#include <wylib/wyassert.h>

#include "resource/resource.h"
#include "resource/resource_private.h"

namespace wyResource
{
    const char* const MAX_RESOURCES_KEY = "resource.max_resources";
    static const char* const SOCKET_NAME = "@resource";
    // The loop check's stack grows in steps of this many names.
    static const uint32 LOAD_STACK_STEP = 16;

    NewFactoryParams::NewFactoryParams()
    {
        SetDefaultNewFactoryParams(this);
    }

    // A null built-in archive means there is none: NewFactory then wraps nothing and does not read
    // the size.
    void SetDefaultNewFactoryParams(NewFactoryParams* params)
    {
        params->m_MaxResources = 1024;
        params->m_Flags = 0;
        params->m_BuiltinsArchive = 0;
        params->m_BuiltinsArchiveSize = 0;
        params->m_HttpRequestTimeout = 30000000;
    }

    // Null is accepted because a preload function may fail before it has set its data. Anything
    // else must be a wyWBX message, as it goes straight to FreeMessage.
    void FreePreloadData(void* preload_data)
    {
        if (preload_data)
            wyWBX::FreeMessage(preload_data);
    }

    // The socket is made first, so both later failure exits delete it along with the factory
    // before they return null. The mutex is made after the last of those exits, which is why they
    // have none to free.
    HFactory NewFactory(NewFactoryParams* params, const char* uri)
    {
        WY_ASSERT(params != 0 && uri != 0);
        wyMessage::HSocket socket = 0;
        wyMessage::Result sr = wyMessage::NewSocket(SOCKET_NAME, &socket);
        if (sr != wyMessage::RESULT_OK)
        {
            wyLogFatal("Unable to create resource socket: %s (%d)", SOCKET_NAME, (int)sr);
            return 0;
        }

        SResourceFactory* factory = new SResourceFactory();
        factory->m_Socket = socket;
        factory->m_Flags = params->m_Flags;
        factory->m_HttpRequestTimeout = params->m_HttpRequestTimeout;
        factory->m_ResourceTypeCount = 0;
        factory->m_LoadMutex = 0;
        factory->m_LoadDepth = 0;
        factory->m_BufferInUse = false;
        factory->m_BuiltinsArchive = 0;
        factory->m_Source = ContentSource();

        if (wyURI::Parse(uri, &factory->m_UriParts) != wyURI::RESULT_OK)
        {
            wyLogError("Unable to parse uri: %s", uri);
            wyMessage::DeleteSocket(socket);
            delete factory;
            return 0;
        }
        if (!OpenContentRoot(factory, uri))
        {
            wyMessage::DeleteSocket(socket);
            delete factory;
            return 0;
        }

        uint32 capacity = params->m_MaxResources;
        // Three buckets for every four entries, and at least one: 1024 resources give 768 buckets,
        // while a limit of 1 gives 3 / 4 = 0, which is raised to 1.
        uint32 buckets = capacity * 3 / 4 > 0 ? capacity * 3 / 4 : 1;
        factory->m_Resources.SetCapacity(buckets, capacity);
        factory->m_ResourceToHash.SetCapacity(buckets, capacity);
        // The path table is set up only with reload support. InsertResource, Release and
        // DeleteFactory test the same flag before touching it, so the flag must stay as it is for
        // the factory's whole life.
        if (factory->m_Flags & RESOURCE_FACTORY_FLAGS_RELOAD_SUPPORT)
        {
            factory->m_HashToFilename.SetCapacity(buckets, capacity);
            factory->m_ReloadedCallbacks.SetCapacity(256);
        }
        factory->m_Buffer.SetCapacity(DEFAULT_BUFFER_SIZE);
        factory->m_LoadStack.SetCapacity(LOAD_STACK_STEP);

        if (params->m_BuiltinsArchive)
        {
            // The archive is wrapped in place, not copied: the caller's bytes must stay valid
            // until the factory is deleted.
            wyResourceArchive::Result ar = wyResourceArchive::WrapArchiveBuffer(
                params->m_BuiltinsArchive, params->m_BuiltinsArchiveSize, &factory->m_BuiltinsArchive);
            if (ar != wyResourceArchive::RESULT_OK)
            {
                // The factory still serves its root; the built-in archive is only a first chance.
                wyLogError("Unable to use the built-in archive (%d)", (int)ar);
                factory->m_BuiltinsArchive = 0;
            }
        }
        factory->m_LoadMutex = wyMutex::New();
        return factory;
    }

    // The values are strdup copies made by InsertResource, so those still in the table at deletion
    // are freed one by one.
    static void FreeFilename(void*, const uint64*, char** value)
    {
        free(*value);
    }

    // Null is ignored. No type's destroy function is called from here, so references should be
    // given back with Release first, while the types and the tables still exist.
    void DeleteFactory(HFactory factory)
    {
        if (!factory)
            return;
        wyMessage::DeleteSocket(factory->m_Socket);
        CloseContentRoot(factory);
        if (factory->m_BuiltinsArchive)
            wyResourceArchive::Delete(factory->m_BuiltinsArchive);
        wyMutex::Delete(factory->m_LoadMutex);
        if (factory->m_Flags & RESOURCE_FACTORY_FLAGS_RELOAD_SUPPORT)
            factory->m_HashToFilename.Iterate<void>(FreeFilename, 0);
        delete factory;
    }

    // Handles the messages waiting on the factory's socket, on the calling thread, with the
    // factory as the handler's context.
    void UpdateFactory(HFactory factory)
    {
        WY_PROFILE("Resource", "UpdateFactory");
        wyMessage::Dispatch(factory->m_Socket, DispatchResourceMessage, factory);
    }

    // Create and destroy are required; preload and recreate may be null, and GetLocked skips a
    // null preload. A refused registration leaves the type list unchanged.
    Result RegisterType(HFactory factory, const char* extension, void* context, ResourcePreloadFunction preload,
                        ResourceCreateFunction create, ResourceDestroyFunction destroy,
                        ResourceRecreateFunction recreate)
    {
        if (factory->m_ResourceTypeCount == MAX_RESOURCE_TYPES)
            return RESULT_OUT_OF_RESOURCES;
        // GetLocked looks up the text after a name's last dot, which can hold no dot itself:
        // "texturec" can match, ".texturec" never would.
        if (extension == 0 || strchr(extension, '.') != 0 || create == 0 || destroy == 0)
            return RESULT_INVALID_ARGUMENT;
        if (FindResourceType(factory, extension))
            return RESULT_ALREADY_REGISTERED;
        // The address of this slot is what descriptors and ResourceType handles hold, so entries
        // must not be moved or reordered once registered.
        SResourceType& type = factory->m_ResourceTypes[factory->m_ResourceTypeCount++];
        // Only the pointer is kept: the extension string must live as long as the factory.
        type.m_Extension = extension;
        type.m_Context = context;
        type.m_PreloadFunction = preload;
        type.m_CreateFunction = create;
        type.m_DestroyFunction = destroy;
        type.m_RecreateFunction = recreate;
        return RESULT_OK;
    }

    // Joins the root's path and the name, then squeezes runs of slashes to one. With the root path
    // "/build", "/gui/a.scriptc" first gives "/build//gui/a.scriptc" and ends as
    // "/build/gui/a.scriptc". Spellings that differ only in repeated slashes thus get the same
    // hash and share one loaded resource.
    void GetCanonicalPath(HFactory factory, const char* name, char buffer[RESOURCE_PATH_MAX])
    {
        wySNPrintf(buffer, RESOURCE_PATH_MAX, "%s/%s", factory->m_UriParts.m_Path, name);
        char* out = buffer;
        for (const char* in = buffer; *in; ++in)
        {
            // Every slash with another behind it is dropped, which keeps the last of a run.
            // Writing into the buffer being read works because out never gets ahead of in.
            if (*in == '/' && in[1] == '/')
                continue;
            *out++ = *in;
        }
        *out = 0;
    }

    Result CheckSuppliedResourcePath(const char* name)
    {
        if (name[0] == 0)
        {
            wyLogError("Empty resource path");
            return RESULT_RESOURCE_NOT_FOUND;
        }
        if (name[0] != '/')
        {
            wyLogError("Resource path is not absolute (%s)", name);
            return RESULT_RESOURCE_NOT_FOUND;
        }
        return RESULT_OK;
    }

    // Looks at whole components between slashes, so "/a/../b" gives true while "/a/..b" and
    // "/a/b..c" give false.
    bool HasParentComponent(const char* name)
    {
        const char* c = name;
        while (*c)
        {
            const char* end = strchr(c, '/');
            // The last component has no slash behind it and runs to the end of the string, so a
            // trailing ".." is found too.
            size_t length = end ? (size_t)(end - c) : strlen(c);
            if (length == 2 && c[0] == '.' && c[1] == '.')
                return true;
            if (!end)
                break;
            c = end + 1;
        }
        return false;
    }

    // Compares the exact text, case included; null means the extension is not registered.
    SResourceType* FindResourceType(HFactory factory, const char* extension)
    {
        for (uint32 i = 0; i < factory->m_ResourceTypeCount; ++i)
            if (strcmp(factory->m_ResourceTypes[i].m_Extension, extension) == 0)
                return &factory->m_ResourceTypes[i];
        return 0;
    }

    // A source kind's name given where content means its compiled file is
    // the commonest slip in a hand-written path: name the compiled kind.
    void LogUnknownResourceType(HFactory factory, const char* path, const char* extension)
    {
        const char* ext = extension[0] == '.' ? extension + 1 : extension;
        char compiled[64];
        const char* found = 0;
        // a.script -> .scriptc, a.texture_set -> .texturesetc, a.png -> .texturec
        if (strlen(ext) + 2 <= sizeof(compiled))
        {
            // The length check leaves room for the added "c" and the terminator: an extension of
            // up to 62 characters fits the 64 bytes.
            snprintf(compiled, sizeof(compiled), "%sc", ext);
            if (FindResourceType(factory, compiled))
                found = compiled;
            if (!found)
            {
                // Dropping underscores can only shorten the text, so the same length check covers
                // this second attempt.
                uint32 n = 0;
                for (const char* c = ext; *c; ++c)
                    if (*c != '_')
                        compiled[n++] = *c;
                compiled[n++] = 'c';
                compiled[n] = 0;
                if (FindResourceType(factory, compiled))
                    found = compiled;
            }
            if (!found && (strcmp(ext, "png") == 0 || strcmp(ext, "jpg") == 0 || strcmp(ext, "jpeg") == 0) &&
                FindResourceType(factory, "texturec"))
                found = "texturec";
        }
        if (!found)
        {
            wyLogError("Unknown resource type: %s", extension);
            return;
        }
        // The stem is the path up to its last dot: for "/a/b.png" the dot is at index 4, so the
        // hint names "/a/b" followed by the compiled extension.
        const char* dot = strrchr(path, '.');
        const int stem = dot ? (int)(dot - path) : (int)strlen(path);
        wyLogError("Unknown resource type: %s (%s is a source file: content names the compiled .%s, %.*s.%s)",
                   extension, path, found, stem, path, found);
    }

    // The pointer leads into the table and does not count as a reference; null means nothing is
    // loaded under that hash.
    SResourceDescriptor* GetByHash(HFactory factory, uint64 hash)
    {
        return factory->m_Resources.Get(hash);
    }

    static void LogTooManyResources(HFactory factory)
    {
        wyLogError("The max number of resources (%d) has been passed, tweak \"%s\" in the config file.",
                   (int)factory->m_Resources.Capacity(), MAX_RESOURCES_KEY);
    }

    // Enters a created resource in both tables, by path hash and by object pointer. The pointer
    // must be unique among loaded resources, because Release has nothing else to find the entry
    // by.
    Result InsertResource(HFactory factory, const char* canonical_path, uint64 canonical_hash,
                          const SResourceDescriptor* descriptor)
    {
        WY_ASSERT(descriptor->m_Resource != 0);
        // Tested before the first Put, so a refusal leaves all the tables as they were and the
        // caller still owns the object.
        if (factory->m_Resources.Full())
        {
            LogTooManyResources(factory);
            return RESULT_OUT_OF_RESOURCES;
        }
        factory->m_Resources.Put(canonical_hash, *descriptor);
        factory->m_ResourceToHash.Put((uintptr)descriptor->m_Resource, canonical_hash);
        // The table owns this copy of the path until Release or DeleteFactory frees it.
        if (factory->m_Flags & RESOURCE_FACTORY_FLAGS_RELOAD_SUPPORT)
            factory->m_HashToFilename.Put(canonical_hash, strdup(canonical_path));
        return RESULT_OK;
    }

    // Gives the buffer a fetch from a type function's call should use: the
    // shared one, set to its 1 MiB, unless a running type function reads it.
    static wyArray<char>* AcquireLoadBuffer(HFactory factory, wyArray<char>* own)
    {
        if (factory->m_BufferInUse)
            return own;
        if (factory->m_Buffer.Capacity() != DEFAULT_BUFFER_SIZE)
            factory->m_Buffer.SetCapacity(DEFAULT_BUFFER_SIZE);
        factory->m_Buffer.SetSize(0);
        return &factory->m_Buffer;
    }

    // Brings the shared buffer back to its default capacity, so that one large file does not keep
    // its memory after the load. The content is given up, so nothing may still be reading it.
    static void ShrinkLoadBuffer(HFactory factory)
    {
        if (factory->m_Buffer.Capacity() != DEFAULT_BUFFER_SIZE)
            factory->m_Buffer.SetCapacity(DEFAULT_BUFFER_SIZE);
        factory->m_Buffer.SetSize(0);
    }

    // Expects m_LoadMutex to be held and the name to have passed Get's checks. On success the
    // caller owns one reference, whether the object was found in the table or created now.
    static Result GetLocked(HFactory factory, const char* name, void** resource)
    {
        WY_PROFILE("Resource", "Get");
        char canonical_path[RESOURCE_PATH_MAX];
        GetCanonicalPath(factory, name, canonical_path);
        uint64 hash = wyHashBuffer64(canonical_path, (uint32)strlen(canonical_path));

        SResourceDescriptor* loaded = factory->m_Resources.Get(hash);
        // A hit costs neither a file fetch nor a type lookup; it only adds a reference to the
        // existing object.
        if (loaded)
        {
            loaded->m_ReferenceCount++;
            *resource = loaded->m_Resource;
            return RESULT_OK;
        }
        // Checked before the fetch so that a full table costs no file read. InsertResource checks
        // again, because dependencies loaded by the type's functions may have taken the last slots
        // by then.
        if (factory->m_Resources.Full())
        {
            LogTooManyResources(factory);
            return RESULT_OUT_OF_RESOURCES;
        }

        const char* dot = strrchr(name, '.');
        if (!dot)
        {
            wyLogWarning("Unable to load resource: '%s'. Missing file extension.", name);
            return RESULT_MISSING_FILE_EXTENSION;
        }
        const char* extension = dot + 1;
        SResourceType* type = FindResourceType(factory, extension);
        if (!type)
        {
            LogUnknownResourceType(factory, name, extension);
            return RESULT_UNKNOWN_RESOURCE_TYPE;
        }

        // Remains unused when the shared buffer is free; otherwise it holds this file and goes
        // away on return.
        wyArray<char> own;
        wyArray<char>* buffer = AcquireLoadBuffer(factory, &own);
        bool shared = buffer == &factory->m_Buffer;
        uint32 size = 0;
        Result r = DoLoadResourceLocked(factory, canonical_path, name, &size, buffer);
        if (r != RESULT_OK)
        {
            if (r == RESULT_RESOURCE_NOT_FOUND)
                wyLogWarning("Resource not found: %s", name);
            if (shared)
                ShrinkLoadBuffer(factory);
            return r;
        }

        SResourceDescriptor descriptor;
        memset(&descriptor, 0, sizeof(descriptor));
        descriptor.m_NameHash = hash;
        descriptor.m_Resource = 0;
        // The first reference belongs to the caller of Get, who gives it back with Release.
        descriptor.m_ReferenceCount = 1;
        descriptor.m_ResourceType = type;

        // The shared buffer is lent to the type's functions: a Get they make
        // for a dependency fetches into a buffer of its own.
        if (shared)
            factory->m_BufferInUse = true;
        void* preload_data = 0;
        r = RESULT_OK;
        if (type->m_PreloadFunction)
        {
            ResourcePreloadParams pp;
            pp.m_Factory = factory;
            pp.m_Context = type->m_Context;
            pp.m_Name = name;
            pp.m_Buffer = buffer->Begin();
            pp.m_BufferSize = size;
            pp.m_HintInfo = 0;
            pp.m_PreloadData = &preload_data;
            r = type->m_PreloadFunction(pp);
        }
        // The preload data is freed here only if create is not called. Once create has been given
        // the data, nothing here frees it, even on failure, so taking charge of it is the create
        // function's part.
        if (r == RESULT_OK)
        {
            ResourceCreateParams cp;
            cp.m_Factory = factory;
            cp.m_Context = type->m_Context;
            cp.m_Name = name;
            cp.m_Buffer = buffer->Begin();
            cp.m_BufferSize = size;
            cp.m_PreloadData = preload_data;
            cp.m_Resource = &descriptor;
            r = type->m_CreateFunction(cp);
        }
        else
        {
            FreePreloadData(preload_data);
        }
        // Only the load that claimed the shared buffer hands it back. A nested load has its own
        // buffer and must leave the outer claim standing, since the outer type function is still
        // reading.
        if (shared)
        {
            factory->m_BufferInUse = false;
            ShrinkLoadBuffer(factory);
        }

        if (r != RESULT_OK)
        {
            wyLogWarning("Unable to create resource: %s", canonical_path);
            return r;
        }
        // A create function that reports success must have set m_Resource: the pointer is the key
        // that Release searches by.
        WY_ASSERT(descriptor.m_Resource != 0);
        r = InsertResource(factory, canonical_path, hash, &descriptor);
        // The object exists but has no table entry, so no Release could ever reach it; it is
        // destroyed at once.
        if (r != RESULT_OK)
        {
            ResourceDestroyParams dp;
            dp.m_Factory = factory;
            dp.m_Context = type->m_Context;
            dp.m_Resource = &descriptor;
            type->m_DestroyFunction(dp);
            return r;
        }
        *resource = descriptor.m_Resource;
        return RESULT_OK;
    }

    // Type functions call Get for their dependencies while this thread already holds m_LoadMutex,
    // so the mutex has to let its owner lock it again. *resource stays null unless the load
    // succeeds.
    Result Get(HFactory factory, const char* name, void** resource)
    {
        WY_ASSERT(name != 0);
        WY_ASSERT(resource != 0);
        *resource = 0;
        Result r = CheckSuppliedResourcePath(name);
        if (r != RESULT_OK)
            return r;

        WY_MUTEX_SCOPED_LOCK(factory->m_LoadMutex);
        // Depth 0 means this is the outermost call, which starts with an empty stack; nested calls
        // add to it.
        if (factory->m_LoadDepth++ == 0)
            factory->m_LoadStack.SetSize(0);

        wyArray<const char*>& stack = factory->m_LoadStack;
        // A name on the stack is still being built and not yet in the table, so without this check
        // a loop would load without end. If a needs b and b needs a, the stack holds a and b when
        // a is asked for again, and that third Get fails.
        for (uint32 i = 0; i < stack.Size(); ++i)
        {
            if (strcmp(stack[i], name) == 0)
            {
                wyLogError("Self referring resource detected");
                wyLogError("Reference chain:");
                for (uint32 j = 0; j < stack.Size(); ++j)
                    wyLogError("%d: %s", (int)j, stack[j]);
                wyLogError("%d: %s", (int)stack.Size(), name);
                factory->m_LoadDepth--;
                return RESULT_RESOURCE_LOOP;
            }
        }
        if (stack.Full())
            stack.OffsetCapacity((int32)LOAD_STACK_STEP);
        // Only the pointer is stored, so the name must stay valid until this call returns.
        stack.Push(name);

        r = GetLocked(factory, name, resource);

        stack.Pop();
        factory->m_LoadDepth--;
        return r;
    }

    // Fetches a file's bytes without creating a resource or needing a registered type. The caller
    // receives a malloc block of its own and must free it; on failure the pointer is null and the
    // size 0.
    Result GetRaw(HFactory factory, const char* name, void** buffer, uint32* size)
    {
        WY_ASSERT(name != 0 && buffer != 0 && size != 0);
        *buffer = 0;
        *size = 0;
        Result r = CheckSuppliedResourcePath(name);
        if (r != RESULT_OK)
            return r;

        WY_MUTEX_SCOPED_LOCK(factory->m_LoadMutex);
        WY_PROFILE("Resource", "GetRaw");
        char canonical_path[RESOURCE_PATH_MAX];
        GetCanonicalPath(factory, name, canonical_path);

        // A call made from inside a type function finds the shared buffer taken and fetches into
        // this one instead.
        wyArray<char> own;
        wyArray<char>* load_buffer = AcquireLoadBuffer(factory, &own);
        uint32 file_size = 0;
        r = DoLoadResourceLocked(factory, canonical_path, name, &file_size, load_buffer);
        if (r == RESULT_OK)
        {
            // One byte more so that an empty file still gets a block.
            void* copy = malloc(file_size ? file_size : 1);
            if (!copy)
            {
                r = RESULT_OUT_OF_MEMORY;
            }
            else
            {
                if (file_size)
                    memcpy(copy, load_buffer->Begin(), file_size);
                *buffer = copy;
                *size = file_size;
            }
        }
        // The bytes have been copied out by now, so the shared buffer can be reset on success and
        // failure alike.
        if (load_buffer == &factory->m_Buffer)
            ShrinkLoadBuffer(factory);
        return r;
    }

    // Goes from pointer to hash to descriptor; null when the pointer is not a loaded resource.
    static SResourceDescriptor* FindLoaded(HFactory factory, void* resource)
    {
        uint64* hash = factory->m_ResourceToHash.Get((uintptr)resource);
        if (!hash)
            return 0;
        return factory->m_Resources.Get(*hash);
    }

    // The resource must be loaded already. Each added reference needs a Release of its own.
    void IncRef(HFactory factory, void* resource)
    {
        SResourceDescriptor* descriptor = FindLoaded(factory, resource);
        WY_ASSERT(descriptor != 0);
        WY_ASSERT(descriptor->m_ReferenceCount > 0);
        descriptor->m_ReferenceCount++;
    }

    // Gives back one reference. With a count of 2 the first call only lowers it to 1; the second
    // destroys the object and removes its entries.
    void Release(HFactory factory, void* resource)
    {
        SResourceDescriptor* descriptor = FindLoaded(factory, resource);
        WY_ASSERT(descriptor != 0);
        WY_ASSERT(descriptor->m_ReferenceCount > 0);
        if (--descriptor->m_ReferenceCount > 0)
            return;

        const SResourceType* type = descriptor->m_ResourceType;
        ResourceDestroyParams dp;
        dp.m_Factory = factory;
        dp.m_Context = type->m_Context;
        dp.m_Resource = descriptor;
        type->m_DestroyFunction(dp);

        // The hash is taken from the descriptor before the table entry holding it is erased.
        uint64 hash = descriptor->m_NameHash;
        factory->m_ResourceToHash.Erase((uintptr)resource);
        factory->m_Resources.Erase(hash);
        if (factory->m_Flags & RESOURCE_FACTORY_FLAGS_RELOAD_SUPPORT)
        {
            // The string is freed before its entry goes, because the entry holds the only pointer
            // to it.
            char** path = factory->m_HashToFilename.Get(hash);
            if (path)
            {
                free(*path);
                factory->m_HashToFilename.Erase(hash);
            }
        }
    }

    // The handle is the address of the registered type, the same one GetTypeFromExtension gives,
    // so handles can be compared directly.
    Result GetType(HFactory factory, void* resource, ResourceType* type)
    {
        SResourceDescriptor* descriptor = FindLoaded(factory, resource);
        if (!descriptor)
            return RESULT_NOT_LOADED;
        *type = (ResourceType)descriptor->m_ResourceType;
        return RESULT_OK;
    }

    Result GetTypeFromExtension(HFactory factory, const char* extension, ResourceType* type)
    {
        SResourceType* entry = FindResourceType(factory, extension);
        if (!entry)
            return RESULT_UNKNOWN_RESOURCE_TYPE;
        *type = (ResourceType)entry;
        return RESULT_OK;
    }

    // Compares the handle with each entry's address instead of following it, so an unknown handle
    // gives an error and a null extension.
    Result GetExtensionFromType(HFactory factory, ResourceType type, const char** extension)
    {
        for (uint32 i = 0; i < factory->m_ResourceTypeCount; ++i)
        {
            if ((ResourceType)&factory->m_ResourceTypes[i] == type)
            {
                *extension = factory->m_ResourceTypes[i].m_Extension;
                return RESULT_OK;
            }
        }
        *extension = 0;
        return RESULT_UNKNOWN_RESOURCE_TYPE;
    }

    // Copies the descriptor out without adding a reference, so the object it points to lives only
    // as long as others hold it. The name gets the same canonical form as in Get, but its syntax
    // is not checked.
    Result GetDescriptor(HFactory factory, const char* name, SResourceDescriptor* out)
    {
        char canonical_path[RESOURCE_PATH_MAX];
        GetCanonicalPath(factory, name, canonical_path);
        uint64 hash = wyHashBuffer64(canonical_path, (uint32)strlen(canonical_path));
        SResourceDescriptor* descriptor = factory->m_Resources.Get(hash);
        if (!descriptor)
            return RESULT_NOT_LOADED;
        *out = *descriptor;
        return RESULT_OK;
    }
}
