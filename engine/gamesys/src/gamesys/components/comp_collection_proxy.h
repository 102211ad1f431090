// The collection proxy component kind ("collectionproxyc", priority 100):
// loads a further collection at once ("load") or through a preloader
// advanced a little each frame ("async_load"), starts and stops it ("init",
// "enable", "disable", "final"), frees it ("unload") and runs a loaded,
// enabled one inside its owner's frame: updated with a scaled or stepped
// time, rendered, post-updated and given input.
#ifndef WY_GAMESYS_COMP_COLLECTION_PROXY_H
#define WY_GAMESYS_COMP_COLLECTION_PROXY_H

#include <gameobject/gameobject.h>

namespace wyGameSystem
{
    // Time a preloader may work per frame, in microseconds.
    const uint32 COLLECTION_PROXY_PRELOAD_BUDGET_US = 10000;

    wyGameObject::CreateResult CompCollectionProxyNewWorld(const wyGameObject::ComponentNewWorldParams& params);
    wyGameObject::CreateResult CompCollectionProxyDeleteWorld(const wyGameObject::ComponentDeleteWorldParams& params);
    wyGameObject::CreateResult CompCollectionProxyCreate(const wyGameObject::ComponentCreateParams& params);
    wyGameObject::CreateResult CompCollectionProxyDestroy(const wyGameObject::ComponentDestroyParams& params);
    wyGameObject::CreateResult CompCollectionProxyAddToUpdate(const wyGameObject::ComponentAddToUpdateParams& params);
    wyGameObject::UpdateResult CompCollectionProxyUpdate(const wyGameObject::ComponentsUpdateParams& params);
    wyGameObject::UpdateResult CompCollectionProxyRender(const wyGameObject::ComponentsRenderParams& params);
    wyGameObject::UpdateResult CompCollectionProxyPostUpdate(const wyGameObject::ComponentsPostUpdateParams& params);
    wyGameObject::UpdateResult CompCollectionProxyOnMessage(const wyGameObject::ComponentOnMessageParams& params);
    wyGameObject::InputResult CompCollectionProxyOnInput(const wyGameObject::ComponentOnInputParams& params);
}

#endif
