// Hot reload: "reload" messages on "@resource", ReloadResource and the
// reload callbacks.
#include <stddef.h>
#include <string.h>

#include <wylib/hash.h>
#include <wylib/log.h>
#include <wylib/wyassert.h>

#include "resource/resource.wbx.h"
#include "resource/resource_private.h"

namespace wyResource
{
    // Replaces the content of loaded resources in place, for a "reload" message on the socket or a
    // direct ReloadResource call. The message handler checks the payload and passes the name on;
    // ReloadResource finds the descriptor by the hash of its canonical path, fetches the file
    // again, runs the type's recreate function and then the registered callbacks. All of that
    // happens under the factory's recursive m_LoadMutex, so recreate functions and callbacks may
    // call back into the factory from the same thread. Callbacks are kept and called only in a
    // factory created with reload support.
    static const char* const SOCKET_NAME = "@resource";
    // The callback array grows in steps of this many entries.
    static const uint32 CALLBACK_STEP = 128;

    // Sorts out what was posted before any of the payload is read: first that there is a
    // descriptor, then that it is the Reload one, then that the name fits. Each refusal logs one
    // line and drops the message.
    void DispatchResourceMessage(wyMessage::Message* message, void* user_ptr)
    {
        HFactory factory = (HFactory)user_ptr;
        if (message->m_Descriptor == 0)
        {
            wyLogError("Only system messages can be sent to the '%s' socket.\n", SOCKET_NAME);
            return;
        }
        const wyWBX::Descriptor* descriptor = (const wyWBX::Descriptor*)message->m_Descriptor;
        // Message types are told apart by the address of their descriptor, not by its name.
        if (descriptor != wyResourceWBX::Reload::m_WBXDescriptor)
        {
            wyLogError("Unknown message '%s' sent to socket '%s'.\n", descriptor->m_Name, SOCKET_NAME);
            return;
        }
        // The name is an offset from the payload start; the payload comes from
        // whoever posted it, so the text must lie wholly inside it.
        uint32 data_size = message->m_DataSize;
        uintptr offset = 0;
        bool inside = data_size >= sizeof(wyResourceWBX::Reload);
        if (inside)
        {
            // Copied out bytewise, so the payload needs no particular alignment.
            memcpy(&offset, message->m_Data + offsetof(wyResourceWBX::Reload, m_Resource), sizeof(offset));
            // The order matters: once offset is below data_size, the cast to 32 bits loses nothing
            // and the subtraction cannot wrap. With a 20-byte payload and an offset of 8, memchr
            // searches the last 12 bytes for the terminator.
            inside = offset < data_size &&
                     memchr(message->m_Data + offset, 0, data_size - (uint32)offset) != 0;
        }
        if (!inside)
        {
            wyLogError("Malformed reload message sent to socket '%s': the resource name lies outside its %u bytes.",
                       SOCKET_NAME, data_size);
            return;
        }
        // The result can be dropped, since ReloadResource logs the outcome itself.
        ReloadResource(factory, (const char*)message->m_Data + offset, 0);
    }

    // Runs lookup, fetch, recreate and callbacks in turn, each only if the one before succeeded,
    // with r carrying the first failure to the log switch. There is no return between the two
    // cache policy calls; a new early exit would leave the cache in verify mode.
    Result ReloadResource(HFactory factory, const char* name, SResourceDescriptor** out)
    {
        WY_ASSERT(name != 0);
        WY_MUTEX_SCOPED_LOCK(factory->m_LoadMutex);
        // A trusted cache entry would give back the old bytes, so fetches ask the server until the
        // policy is reset at the end.
        SetHttpCachePolicyVerify(factory, true);

        char canonical_path[RESOURCE_PATH_MAX];
        // Must give the same path the resource was stored under, as the hash is the lookup key.
        // With root "/data" and name "/a.scriptc" the joined "/data//a.scriptc" collapses to
        // "/data/a.scriptc".
        GetCanonicalPath(factory, name, canonical_path);
        uint64 hash = wyHashBuffer64(canonical_path, (uint32)strlen(canonical_path));
        SResourceDescriptor* descriptor = factory->m_Resources.Get(hash);
        // Handed out before the fetch, so the caller has the descriptor even when the reload
        // fails; it is null when nothing is loaded under that path.
        if (out)
            *out = descriptor;

        Result r = RESULT_OK;
        if (!descriptor)
        {
            r = RESULT_RESOURCE_NOT_FOUND;
        }
        else if (!descriptor->m_ResourceType->m_RecreateFunction)
        {
            r = RESULT_NOT_SUPPORTED;
        }
        else
        {
            // A reload asked for from inside a type function (a recreate that
            // reloads what it depends on) fetches into a buffer of its own.
            wyArray<char> own;
            wyArray<char>* buffer = &own;
            // Decided once, before the fetch, and used for the clean-up too: only the call that
            // took m_Buffer may mark or reset it.
            bool shared = !factory->m_BufferInUse;
            if (shared)
            {
                buffer = &factory->m_Buffer;
                if (buffer->Capacity() != DEFAULT_BUFFER_SIZE)
                    buffer->SetCapacity(DEFAULT_BUFFER_SIZE);
                buffer->SetSize(0);
            }
            uint32 size = 0;
            r = DoLoadResourceLocked(factory, canonical_path, name, &size, buffer);
            if (r == RESULT_OK)
            {
                const SResourceType* type = descriptor->m_ResourceType;
                ResourceRecreateParams params;
                params.m_Factory = factory;
                params.m_Context = type->m_Context;
                params.m_Name = name;
                // Valid only during the recreate call; afterwards the shared buffer is emptied and
                // the own one goes out of scope.
                params.m_Buffer = buffer->Begin();
                params.m_BufferSize = size;
                params.m_Resource = descriptor;
                // Tells fetches made from inside the recreate function to leave m_Buffer alone
                // while its bytes are being read.
                if (shared)
                    factory->m_BufferInUse = true;
                r = type->m_RecreateFunction(params);
                if (shared)
                    factory->m_BufferInUse = false;
            }
            if (shared)
            {
                // A large file may have grown the buffer; it goes back to its standard size
                // whether or not the reload succeeded.
                if (factory->m_Buffer.Capacity() != DEFAULT_BUFFER_SIZE)
                    factory->m_Buffer.SetCapacity(DEFAULT_BUFFER_SIZE);
                factory->m_Buffer.SetSize(0);
            }
            if (r == RESULT_OK && (factory->m_Flags & RESOURCE_FACTORY_FLAGS_RELOAD_SUPPORT))
            {
                // Read anew before each call: a callback may register or
                // unregister callbacks.
                for (uint32 i = 0; i < factory->m_ReloadedCallbacks.Size(); ++i)
                {
                    // A copy, because a callback that registers another can make the array move
                    // its storage.
                    ReloadCallbackPair pair = factory->m_ReloadedCallbacks[i];
                    ResourceReloadedParams params;
                    params.m_UserData = pair.m_UserData;
                    params.m_Resource = descriptor;
                    params.m_Name = name;
                    pair.m_Callback(params);
                }
            }
        }

        switch (r)
        {
        case RESULT_OK:
            wyLogInfo("%s was successfully reloaded.", name);
            break;
        case RESULT_OUT_OF_MEMORY:
            wyLogError("Not enough memory to reload %s.", name);
            break;
        case RESULT_FORMAT_ERROR:
        case RESULT_INVALID_FORMAT:
            wyLogError("%s has invalid format and could not be reloaded.", name);
            break;
        case RESULT_RESOURCE_NOT_FOUND:
            wyLogError("%s could not be reloaded since it was never loaded before.", name);
            break;
        case RESULT_NOT_SUPPORTED:
            // The descriptor is not null here, because a failed lookup sets
            // RESULT_RESOURCE_NOT_FOUND instead.
            wyLogWarning("Reloading of resource type %s not supported.", descriptor->m_ResourceType->m_Extension);
            break;
        default:
            wyLogWarning("%s could not be reloaded, unknown error: %d.", name, (int)r);
            break;
        }

        SetHttpCachePolicyVerify(factory, false);
        return r;
    }

    // Pairs are not checked for duplicates: one registered twice is called twice per reload.
    // Without reload support the call does nothing.
    void RegisterResourceReloadedCallback(HFactory factory, ResourceReloadedCallback callback, void* user_data)
    {
        if (!(factory->m_Flags & RESOURCE_FACTORY_FLAGS_RELOAD_SUPPORT))
            return;
        wyArray<ReloadCallbackPair>& callbacks = factory->m_ReloadedCallbacks;
        if (callbacks.Full())
            callbacks.OffsetCapacity((int32)CALLBACK_STEP);
        ReloadCallbackPair pair;
        pair.m_Callback = callback;
        pair.m_UserData = user_data;
        callbacks.Push(pair);
    }

    // Removes every entry in which both callback and user data match, so the same function
    // registered with other user data stays.
    void UnregisterResourceReloadedCallback(HFactory factory, ResourceReloadedCallback callback, void* user_data)
    {
        if (!(factory->m_Flags & RESOURCE_FACTORY_FLAGS_RELOAD_SUPPORT))
            return;
        wyArray<ReloadCallbackPair>& callbacks = factory->m_ReloadedCallbacks;
        uint32 i = 0;
        while (i < callbacks.Size())
        {
            // EraseSwap fills the hole with the last entry, so i stays put to test that one too.
            // Removing A from A, B, A gives A, B, then B, and only then does i advance. The order
            // of the remaining callbacks may change.
            if (callbacks[i].m_Callback == callback && callbacks[i].m_UserData == user_data)
                callbacks.EraseSwap(i);
            else
                ++i;
        }
    }
}
