// The spawning kinds' resources: "factoryc" (a factory_desc and its
// prototype, held so it stays loaded), "collectionfactoryc" (a
// collection_factory_desc; the collection is loaded by each spawn) and
// "collectionproxyc" (a collection_proxy_desc). A reload replaces the parts
// in the existing record, so components keep their pointer.
#ifndef WY_GAMESYS_RES_FACTORY_H
#define WY_GAMESYS_RES_FACTORY_H

#include <resource/resource.h>

#include "gamesys/gamesys.wbx.h"

namespace wyGameSystem
{
    struct FactoryResource
    {
        wyGameSystemWBX::FactoryDesc* m_FactoryDesc; // owned
        void* m_Prototype;                           // one reference held
    };

    struct CollectionFactoryResource
    {
        wyGameSystemWBX::CollectionFactoryDesc* m_CollectionFactoryDesc; // owned
    };

    struct CollectionProxyResource
    {
        wyGameSystemWBX::CollectionProxyDesc* m_CollectionProxyDesc; // owned
    };

    // The decoded factory_desc is hinted at its prototype and handed to create.
    wyResource::Result ResFactoryPreload(const wyResource::ResourcePreloadParams& params);
    wyResource::Result ResFactoryCreate(const wyResource::ResourceCreateParams& params);
    wyResource::Result ResFactoryDestroy(const wyResource::ResourceDestroyParams& params);
    wyResource::Result ResFactoryRecreate(const wyResource::ResourceRecreateParams& params);

    wyResource::Result ResCollectionFactoryCreate(const wyResource::ResourceCreateParams& params);
    wyResource::Result ResCollectionFactoryDestroy(const wyResource::ResourceDestroyParams& params);
    wyResource::Result ResCollectionFactoryRecreate(const wyResource::ResourceRecreateParams& params);

    wyResource::Result ResCollectionProxyCreate(const wyResource::ResourceCreateParams& params);
    wyResource::Result ResCollectionProxyDestroy(const wyResource::ResourceDestroyParams& params);
    wyResource::Result ResCollectionProxyRecreate(const wyResource::ResourceRecreateParams& params);
}

#endif
