/*
 * Turns the compiled files of the three spawning kinds into resource records and frees them again.
 * A factory goes through preload, which decodes the message and hints at its prototype, then
 * create, which takes over that message and gets a reference to the prototype. Collection
 * factories and proxies share three templates that keep just the decoded message. Reloads get the
 * new parts before they free the old ones, so a failed reload leaves the record as it was and a
 * successful one keeps its address.
 */
#include "gamesys/resources/res_factory.h"

#include <resource/resource_preloader.h>
#include <wbx/wbx_codec.h>

#include "gamesys/resources/res_private.h"

namespace wyGameSystem
{
    using wyGameSystemWBX::CollectionFactoryDesc;
    using wyGameSystemWBX::CollectionProxyDesc;
    using wyGameSystemWBX::FactoryDesc;

    // Turns a null string into an empty one, so the preload hint and the prototype lookup are not
    // handed a null pointer.
    static const char* Text(const char* text) { return text ? text : ""; }

    // T selects both the descriptor to decode with and the type of the result, so the cast matches
    // what was loaded. The caller owns the message and must free it with wyWBX::FreeMessage, not
    // delete; null means the buffer did not decode.
    template <typename T>
    static T* Decode(const void* buffer, uint32 size)
    {
        void* message = 0;
        if (wyWBX::LoadMessage(buffer, size, T::m_WBXDescriptor, &message) != wyWBX::RESULT_OK)
            return 0;
        return (T*)message;
    }

    // ---- Factories ----

    // The prototype of desc into *out; desc is the caller's to free on failure.
    static wyResource::Result GetPrototype(wyResource::HFactory factory, const FactoryDesc* desc, void** out)
    {
        return GetResourceOfKind(factory, Text(desc->m_Prototype), "goc", out);
    }

    wyResource::Result ResFactoryPreload(const wyResource::ResourcePreloadParams& params)
    {
        FactoryDesc* desc = Decode<FactoryDesc>(params.m_Buffer, params.m_BufferSize);
        if (!desc)
            return wyResource::RESULT_FORMAT_ERROR;
        // The hint only names the prototype; the reference that keeps it loaded is taken in
        // ResFactoryCreate.
        wyResource::PreloadHint(params.m_HintInfo, Text(desc->m_Prototype));
        *params.m_PreloadData = desc;
        return wyResource::RESULT_OK;
    }

    wyResource::Result ResFactoryCreate(const wyResource::ResourceCreateParams& params)
    {
        // With preload data the buffer is not decoded a second time. Either way desc belongs to
        // this function from here on: each exit below frees it or stores it in the record.
        FactoryDesc* desc = (FactoryDesc*)params.m_PreloadData;
        if (!desc)
            desc = Decode<FactoryDesc>(params.m_Buffer, params.m_BufferSize);
        if (!desc)
            return wyResource::RESULT_FORMAT_ERROR;
        void* prototype = 0;
        wyResource::Result r = GetPrototype(params.m_Factory, desc, &prototype);
        if (r != wyResource::RESULT_OK)
        {
            // Nothing has been stored in m_Resource yet, so this is the last place that can free
            // the message, preloaded or not.
            wyWBX::FreeMessage(desc);
            return r;
        }
        FactoryResource* resource = new FactoryResource();
        resource->m_FactoryDesc = desc;
        resource->m_Prototype = prototype;
        params.m_Resource->m_Resource = resource;
        return wyResource::RESULT_OK;
    }

    // Gives back both things the record holds, the message and the one prototype reference, before
    // deleting the record that has the pointers to them.
    wyResource::Result ResFactoryDestroy(const wyResource::ResourceDestroyParams& params)
    {
        FactoryResource* resource = (FactoryResource*)params.m_Resource->m_Resource;
        wyWBX::FreeMessage(resource->m_FactoryDesc);
        wyResource::Release(params.m_Factory, resource->m_Prototype);
        delete resource;
        return wyResource::RESULT_OK;
    }

    wyResource::Result ResFactoryRecreate(const wyResource::ResourceRecreateParams& params)
    {
        FactoryDesc* desc = Decode<FactoryDesc>(params.m_Buffer, params.m_BufferSize);
        if (!desc)
            return wyResource::RESULT_FORMAT_ERROR;
        void* prototype = 0;
        wyResource::Result r = GetPrototype(params.m_Factory, desc, &prototype);
        if (r != wyResource::RESULT_OK)
        {
            wyWBX::FreeMessage(desc);
            return r;
        }
        // Past this point nothing can fail, so the old parts may go. The new prototype reference
        // is already held: if the file names the same prototype and this record had its only
        // reference, the count goes 1, 2, 1 and the prototype is not unloaded in between.
        FactoryResource* resource = (FactoryResource*)params.m_Resource->m_Resource;
        wyWBX::FreeMessage(resource->m_FactoryDesc);
        wyResource::Release(params.m_Factory, resource->m_Prototype);
        resource->m_FactoryDesc = desc;
        resource->m_Prototype = prototype;
        return wyResource::RESULT_OK;
    }

    // ---- Collection factories and proxies: the decoded message only ----

    template <typename R, typename T, T* R::*Member>
    static wyResource::Result CreateHolder(const wyResource::ResourceCreateParams& params)
    {
        T* desc = Decode<T>(params.m_Buffer, params.m_BufferSize);
        if (!desc)
            return wyResource::RESULT_FORMAT_ERROR;
        R* resource = new R();
        // Member is a pointer to member fixed at compile time, so one body fills
        // m_CollectionFactoryDesc for one kind and m_CollectionProxyDesc for the other.
        resource->*Member = desc;
        params.m_Resource->m_Resource = resource;
        return wyResource::RESULT_OK;
    }

    // Releases no resource, because CreateHolder takes no reference to the collection that the
    // message names.
    template <typename R, typename T, T* R::*Member>
    static wyResource::Result DestroyHolder(const wyResource::ResourceDestroyParams& params)
    {
        R* resource = (R*)params.m_Resource->m_Resource;
        wyWBX::FreeMessage(resource->*Member);
        delete resource;
        return wyResource::RESULT_OK;
    }

    template <typename R, typename T, T* R::*Member>
    static wyResource::Result RecreateHolder(const wyResource::ResourceRecreateParams& params)
    {
        T* desc = Decode<T>(params.m_Buffer, params.m_BufferSize);
        if (!desc)
            return wyResource::RESULT_FORMAT_ERROR;
        // The old message is freed only after the new one has decoded. Pointers into the old
        // message are invalid after this; pointers to the record stay good.
        R* resource = (R*)params.m_Resource->m_Resource;
        wyWBX::FreeMessage(resource->*Member);
        resource->*Member = desc;
        return wyResource::RESULT_OK;
    }

    // Checks only that the message decodes. The collection it names is not looked up, so a wrong
    // path does not fail here.
    wyResource::Result ResCollectionFactoryCreate(const wyResource::ResourceCreateParams& params)
    {
        return CreateHolder<CollectionFactoryResource, CollectionFactoryDesc,
                            &CollectionFactoryResource::m_CollectionFactoryDesc>(params);
    }

    wyResource::Result ResCollectionFactoryDestroy(const wyResource::ResourceDestroyParams& params)
    {
        return DestroyHolder<CollectionFactoryResource, CollectionFactoryDesc,
                             &CollectionFactoryResource::m_CollectionFactoryDesc>(params);
    }

    wyResource::Result ResCollectionFactoryRecreate(const wyResource::ResourceRecreateParams& params)
    {
        return RecreateHolder<CollectionFactoryResource, CollectionFactoryDesc,
                              &CollectionFactoryResource::m_CollectionFactoryDesc>(params);
    }

    wyResource::Result ResCollectionProxyCreate(const wyResource::ResourceCreateParams& params)
    {
        return CreateHolder<CollectionProxyResource, CollectionProxyDesc,
                            &CollectionProxyResource::m_CollectionProxyDesc>(params);
    }

    wyResource::Result ResCollectionProxyDestroy(const wyResource::ResourceDestroyParams& params)
    {
        return DestroyHolder<CollectionProxyResource, CollectionProxyDesc,
                             &CollectionProxyResource::m_CollectionProxyDesc>(params);
    }

    wyResource::Result ResCollectionProxyRecreate(const wyResource::ResourceRecreateParams& params)
    {
        return RecreateHolder<CollectionProxyResource, CollectionProxyDesc,
                              &CollectionProxyResource::m_CollectionProxyDesc>(params);
    }
}
