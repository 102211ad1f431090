// The collection factory component kind ("collectionfactoryc", priority
// 950): one slot per collection factory of a collection, each naming the
// collection file that the "collectionfactory" module spawns. It takes no
// messages.
#ifndef WY_GAMESYS_COMP_COLLECTION_FACTORY_H
#define WY_GAMESYS_COMP_COLLECTION_FACTORY_H

#include <wylib/index_pool.h>
#include <gameobject/gameobject.h>

#include "gamesys/resources/res_factory.h"

namespace wyGameSystem
{
    // One per collection.
    struct CollectionFactoryWorld
    {
        CollectionFactoryResource** m_Slots; // the resource of each live component, null when free
        wyIndexPool<uint32> m_Pool;          // free slots
        uint32 m_SlotCount;                  // "collectionfactory.max_count"
    };

    wyGameObject::CreateResult CompCollectionFactoryNewWorld(const wyGameObject::ComponentNewWorldParams& params);
    wyGameObject::CreateResult CompCollectionFactoryDeleteWorld(const wyGameObject::ComponentDeleteWorldParams& params);
    wyGameObject::CreateResult CompCollectionFactoryCreate(const wyGameObject::ComponentCreateParams& params);
    wyGameObject::CreateResult CompCollectionFactoryDestroy(const wyGameObject::ComponentDestroyParams& params);
}

#endif
