/*
 * Runs whole collections inside a game object of another one. Messages only change a proxy's
 * state, and the per-frame calls act on that state. A direct load and an asynchronous one both end
 * in DoLoad, the first within the message and the second from Update once the preloader is done.
 * The collection then belongs to the proxy by one resource reference, and takes part in updating,
 * rendering and input while it is both loaded and enabled. An unload is answered from the next
 * Update, not from the message handler.
 */
#include "gamesys/components/comp_collection_proxy.h"

#include <stdlib.h>
#include <string.h>

#include <gamesys/gamesys.h>
#include <resource/resource_preloader.h>
#include <wylib/hash.h>
#include <wylib/index_pool.h>
#include <wylib/log.h>

#include "gameobject/gameobject.wbx.h"
#include "gamesys/components/comp_private.h"
#include "gamesys/gamesys.wbx.h"
#include "gamesys/resources/res_factory.h"

namespace wyGameSystem
{
    using wyGameSystemWBX::SetTimeStep;
    using wyGameSystemWBX::TimeStepMode;

    // One slot of the world's array. The slot's address is the component's user data, so the array
    // must not move while components live. A slot of all zero bytes is free: no collection, no
    // preloader and not in the update.
    struct CollectionProxyComponent
    {
        wyMessage::URL m_Unloader;              // sender of the last "unload"
        CollectionProxyResource* m_Resource;
        wyGameObject::Collection* m_Collection; // the loaded collection, null when none
        wyGameObject::Instance* m_Instance;     // the owning game object
        TimeStepMode m_TimeStepMode;
        float m_TimeStepFactor;
        // Scaled time saved up in discrete mode and not yet spent on a step. Continuous mode and a
        // disabled proxy both set it back to 0.
        float m_AccumulatedTime;
        uint8 m_ComponentIndex;
        uint8 m_Initialized : 1;
        uint8 m_Enabled : 1;
        uint8 m_Unloaded : 1;    // an unload not yet reported
        uint8 m_AddedToUpdate : 1;
        wyResource::HPreloader m_Preloader;     // of an asynchronous load, null when none
        // Both ends of the load message, kept because an asynchronous load finishes long after
        // that message was handled. DoLoad swaps them for its reply.
        wyMessage::URL m_LoadSender;
        wyMessage::URL m_LoadReceiver;
    };

    // One per collection that can hold proxies. The resource factory is kept here because Destroy,
    // DeleteWorld and the message handler all take it from the world.
    struct CollectionProxyWorld
    {
        // m_Count slots in one block, allocated once for the lifetime of the world.
        CollectionProxyComponent* m_Components;
        wyIndexPool<uint32> m_Pool;
        uint32 m_Count;
        wyResource::HFactory m_Factory;
    };

    // The messages below are told apart by the hash of their name alone and no payload of theirs
    // is read. The enable, disable and set_time_step messages are matched through their schema
    // descriptors instead.
    static const uint64 LOAD = wyHashString64("load");
    static const uint64 ASYNC_LOAD = wyHashString64("async_load");
    static const uint64 UNLOAD = wyHashString64("unload");
    static const uint64 INIT = wyHashString64("init");
    static const uint64 FINAL = wyHashString64("final");
    static const uint64 RESET_TIME_STEP = wyHashString64("reset_time_step");
    static const uint64 PROXY_LOADED = wyHashString64("proxy_loaded");
    static const uint64 PROXY_UNLOADED = wyHashString64("proxy_unloaded");

    // Turns a null path into an empty string, because the result goes straight into %s formats,
    // where a null pointer is undefined. The string belongs to the resource's description, so it
    // must not be freed or kept beyond it.
    static const char* CollectionPath(const CollectionProxyComponent* proxy)
    {
        const char* path = proxy->m_Resource->m_CollectionProxyDesc->m_Collection;
        return path ? path : "";
    }

    // Final when initialised, then the proxy's reference goes.
    static void DropCollection(wyResource::HFactory factory, CollectionProxyComponent* proxy)
    {
        if (!proxy->m_Collection)
            return;
        // Final has to run while the proxy still holds its reference, since the release may be the
        // last one. The flags stay as they are: both callers give up the slot afterwards.
        if (proxy->m_Initialized)
            wyGameObject::Final(proxy->m_Collection);
        wyResource::Release(factory, proxy->m_Collection);
        proxy->m_Collection = 0;
    }

    wyGameObject::CreateResult CompCollectionProxyNewWorld(const wyGameObject::ComponentNewWorldParams& params)
    {
        CollectionProxyContext* context = (CollectionProxyContext*)params.m_Context;
        CollectionProxyWorld* world = new CollectionProxyWorld();
        world->m_Count = context->m_MaxCollectionProxyCount;
        // Zeroed memory matters here, because DeleteWorld, Update, Render and PostUpdate walk all
        // slots and recognise the unused ones by their zero fields. A count of 0 still allocates
        // one slot.
        world->m_Components =
            (CollectionProxyComponent*)calloc(world->m_Count ? world->m_Count : 1, sizeof(CollectionProxyComponent));
        world->m_Pool.SetCapacity(world->m_Count);
        world->m_Factory = context->m_Factory;
        *params.m_World = world;
        return wyGameObject::CREATE_RESULT_OK;
    }

    wyGameObject::CreateResult CompCollectionProxyDeleteWorld(const wyGameObject::ComponentDeleteWorldParams& params)
    {
        CollectionProxyWorld* world = (CollectionProxyWorld*)params.m_World;
        // Walks used and free slots alike. Free ones are all zero, so both steps pass over them,
        // and a proxy that was destroyed earlier was zeroed too, so nothing is released twice.
        for (uint32 i = 0; i < world->m_Count; ++i)
        {
            CollectionProxyComponent* proxy = &world->m_Components[i];
            if (proxy->m_Preloader)
                wyResource::DeletePreloader(proxy->m_Preloader);
            DropCollection(world->m_Factory, proxy);
        }
        free(world->m_Components);
        delete world;
        return wyGameObject::CREATE_RESULT_OK;
    }

    // Takes a free slot and leaves the proxy idle; nothing is loaded until a message asks for it.
    // A full pool is logged and fails the creation.
    wyGameObject::CreateResult CompCollectionProxyCreate(const wyGameObject::ComponentCreateParams& params)
    {
        CollectionProxyWorld* world = (CollectionProxyWorld*)params.m_World;
        if (world->m_Pool.Remaining() == 0)
        {
            wyLogError("Collection proxy could not be created since the buffer is full (%d), tweak \"%s\" in the config file.",
                       (int)world->m_Count, COLLECTION_PROXY_MAX_COUNT_KEY);
            return wyGameObject::CREATE_RESULT_UNKNOWN_ERROR;
        }
        CollectionProxyComponent* proxy = &world->m_Components[world->m_Pool.Pop()];
        // Everything not set below has to start from zero, above all the collection, the preloader
        // and the flags.
        memset(proxy, 0, sizeof(*proxy));
        proxy->m_Resource = (CollectionProxyResource*)params.m_Resource;
        proxy->m_Instance = params.m_Instance;
        proxy->m_ComponentIndex = params.m_ComponentIndex;
        // Left at the zero of the memset, the factor would give the collection a time step of 0 in
        // every update.
        proxy->m_TimeStepFactor = 1.0f;
        *params.m_UserData = (uintptr_t)proxy;
        return wyGameObject::CREATE_RESULT_OK;
    }

    wyGameObject::CreateResult CompCollectionProxyDestroy(const wyGameObject::ComponentDestroyParams& params)
    {
        CollectionProxyWorld* world = (CollectionProxyWorld*)params.m_World;
        CollectionProxyComponent* proxy = (CollectionProxyComponent*)*params.m_UserData;
        // A preloader still running ends with its proxy: nothing else holds it.
        if (proxy->m_Preloader)
            wyResource::DeletePreloader(proxy->m_Preloader);
        DropCollection(world->m_Factory, proxy);
        // This also clears m_AddedToUpdate, so Update passes over the slot until a new proxy takes
        // it and is added.
        memset(proxy, 0, sizeof(*proxy));
        // The index is worked out from the address: a proxy in the third slot gives 2.
        world->m_Pool.Push((uint32)(proxy - world->m_Components));
        return wyGameObject::CREATE_RESULT_OK;
    }

    // Before this call Update skips the proxy, so an asynchronous load makes no progress and an
    // unload is not reported, while messages are handled as usual.
    wyGameObject::CreateResult CompCollectionProxyAddToUpdate(const wyGameObject::ComponentAddToUpdateParams& params)
    {
        ((CollectionProxyComponent*)*params.m_UserData)->m_AddedToUpdate = 1;
        return wyGameObject::CREATE_RESULT_OK;
    }

    // Gets the collection and tells the load's sender; message is the
    // "load" being handled, null after an asynchronous load.
    static wyGameObject::UpdateResult DoLoad(CollectionProxyWorld* world, CollectionProxyComponent* proxy,
                                             const wyMessage::Message* message)
    {
        // Errors are logged with the message's details when there is one to quote, and plainly
        // otherwise.
        void* collection = 0;
        if (wyResource::Get(world->m_Factory, CollectionPath(proxy), &collection) != wyResource::RESULT_OK)
        {
            if (message)
                LogMessageError(message, "The collection %s could not be loaded.", CollectionPath(proxy));
            else
                wyLogError("The collection %s could not be loaded.", CollectionPath(proxy));
            return wyGameObject::UPDATE_RESULT_UNKNOWN_ERROR;
        }
        // The reference taken by Get now belongs to the proxy.
        proxy->m_Collection = (wyGameObject::Collection*)collection;
        // A load that came without a valid sender succeeds all the same; there is just nobody to
        // tell.
        if (wyMessage::IsSocketValid(proxy->m_LoadSender.m_Socket))
        {
            // Receiver and sender change places, so the answer comes from the very URL that the
            // load was addressed to.
            wyMessage::Result r =
                wyMessage::Post(&proxy->m_LoadReceiver, &proxy->m_LoadSender, PROXY_LOADED, 0, 0, 0, 0, 0);
            // A failed post is only a warning, because the collection itself is loaded and stays
            // so.
            if (r != wyMessage::RESULT_OK)
                wyLogWarning("proxy_loaded could not be posted: %d", (int)r);
        }
        return wyGameObject::UPDATE_RESULT_OK;
    }

    // Dispatches on the hash of the message's name. A request that does not fit the proxy's state,
    // such as a second load, is logged and still returns OK; the one case that returns an error is
    // a direct load that fails. Messages with other names are ignored.
    wyGameObject::UpdateResult CompCollectionProxyOnMessage(const wyGameObject::ComponentOnMessageParams& params)
    {
        CollectionProxyWorld* world = (CollectionProxyWorld*)params.m_World;
        CollectionProxyComponent* proxy = (CollectionProxyComponent*)*params.m_UserData;
        const wyMessage::Message* message = params.m_Message;
        const uint64 id = message->m_Id;
        const char* path = CollectionPath(proxy);
        if (id == LOAD || id == ASYNC_LOAD)
        {
            if (proxy->m_Collection)
            {
                LogMessageError(message, "The collection %s could not be loaded since it was already.", path);
                return wyGameObject::UPDATE_RESULT_OK;
            }
            // One load at a time: a second one would overwrite the preloader and the addresses of
            // the first.
            if (proxy->m_Preloader)
            {
                wyLogWarning("The collection %s is already being loaded.", path);
                return wyGameObject::UPDATE_RESULT_OK;
            }
            // A load that comes before the next Update withdraws the unload report still pending.
            proxy->m_Unloaded = 0;
            // The addresses have to be stored before DoLoad, which takes them from the proxy and
            // not from the message.
            proxy->m_LoadSender = message->m_Sender;
            proxy->m_LoadReceiver = message->m_Receiver;
            if (id == LOAD)
                return DoLoad(world, proxy, message);
            // This only starts the load. Update advances the preloader and calls DoLoad when it
            // has finished.
            proxy->m_Preloader = wyResource::NewPreloader(world->m_Factory, path);
        }
        else if (id == UNLOAD)
        {
            // An unload during an asynchronous load cancels it, so no proxy_loaded follows.
            if (proxy->m_Preloader)
            {
                wyResource::DeletePreloader(proxy->m_Preloader);
                proxy->m_Preloader = 0;
            }
            if (proxy->m_Collection)
            {
                wyResource::Release(world->m_Factory, proxy->m_Collection);
                proxy->m_Collection = 0;
                proxy->m_Initialized = 0;
                proxy->m_Enabled = 0;
                // Only marks the unload. Update posts the answer and needs the sender's URL for
                // it, which is why it is copied out of the message.
                proxy->m_Unloaded = 1;
                proxy->m_Unloader = message->m_Sender;
            }
            else
                LogMessageError(message, "The collection %s could not be unloaded since it was never loaded.", path);
        }
        else if (id == INIT)
        {
            if (!proxy->m_Collection)
                LogMessageError(message, "The collection %s could not be initialized since it has not been loaded.", path);
            else if (proxy->m_Initialized)
                LogMessageError(message, "The collection %s could not be initialized since it has been already.", path);
            else
            {
                wyGameObject::Init(proxy->m_Collection);
                proxy->m_Initialized = 1;
            }
        }
        else if (id == FINAL)
        {
            // The collection stays loaded, so a later init can start it again.
            if (proxy->m_Initialized && proxy->m_Collection)
            {
                wyGameObject::Final(proxy->m_Collection);
                proxy->m_Initialized = 0;
            }
            else
                LogMessageError(message, "The collection %s could not be finalized since it was never initialized.", path);
        }
        else if (id == wyGameObjectWBX::Enable::m_WBXDescriptor->m_NameHash)
        {
            if (!proxy->m_Collection)
                LogMessageError(message, "The collection %s could not be initialized since it has not been loaded.", path);
            else if (proxy->m_Enabled)
                LogMessageError(message, "The collection %s could not be enabled since it is already.", path);
            else
            {
                // Enabling includes the initialisation if none has happened yet, so a script may
                // send enable right after proxy_loaded. A collection that was already initialised
                // is not initialised twice.
                proxy->m_Enabled = 1;
                if (!proxy->m_Initialized)
                {
                    wyGameObject::Init(proxy->m_Collection);
                    proxy->m_Initialized = 1;
                }
            }
        }
        else if (id == wyGameObjectWBX::Disable::m_WBXDescriptor->m_NameHash)
        {
            // The collection stays loaded and initialised; the per-frame calls and input just pass
            // it by until it is enabled again.
            if (proxy->m_Enabled)
                proxy->m_Enabled = 0;
            else
                LogMessageError(message, "The collection %s could not be disabled since it is not enabled.", path);
        }
        else if (id == SetTimeStep::m_WBXDescriptor->m_NameHash)
        {
            // Scripts can post arbitrary bytes under this name, so the size is checked before the
            // copy below reads them.
            if (message->m_DataSize < sizeof(SetTimeStep))
            {
                LogMessageError(message, "The set_time_step message is too short (%u bytes).", (unsigned)message->m_DataSize);
                return wyGameObject::UPDATE_RESULT_OK;
            }
            SetTimeStep step;
            // Copied to a local, so the fields are read from suitably aligned memory wherever the
            // message data lies.
            memcpy(&step, message->m_Data, sizeof(step));
            // An unknown mode from a script's raw post steps continuously.
            proxy->m_TimeStepFactor = step.m_Factor;
            proxy->m_TimeStepMode = step.m_Mode == wyGameSystemWBX::TIME_STEP_MODE_DISCRETE
                                        ? wyGameSystemWBX::TIME_STEP_MODE_DISCRETE
                                        : wyGameSystemWBX::TIME_STEP_MODE_CONTINUOUS;
        }
        else if (id == RESET_TIME_STEP)
        {
            // Factor 1 in continuous mode passes the owner's time step on unchanged.
            proxy->m_TimeStepFactor = 1.0f;
            proxy->m_TimeStepMode = wyGameSystemWBX::TIME_STEP_MODE_CONTINUOUS;
        }
        return wyGameObject::UPDATE_RESULT_OK;
    }

    // For each proxy in the update, in this order: advance a running load, update the collection,
    // report an unload. A failure is remembered in the result and does not keep the remaining
    // proxies from their turn.
    wyGameObject::UpdateResult CompCollectionProxyUpdate(const wyGameObject::ComponentsUpdateParams& params)
    {
        CollectionProxyWorld* world = (CollectionProxyWorld*)params.m_World;
        const float dt = params.m_UpdateContext->m_DT;
        wyGameObject::UpdateResult result = wyGameObject::UPDATE_RESULT_OK;
        for (uint32 i = 0; i < world->m_Count; ++i)
        {
            CollectionProxyComponent* proxy = &world->m_Components[i];
            if (!proxy->m_AddedToUpdate)
                continue;
            if (proxy->m_Preloader)
            {
                // The budget counts for each proxy, not for the frame: two proxies loading at once
                // may take 2 * 10000 microseconds, or 20 ms.
                wyResource::Result r = wyResource::UpdatePreloader(proxy->m_Preloader, COLLECTION_PROXY_PRELOAD_BUDGET_US);
                // Pending leaves the preloader in place for the next frame; success and failure
                // both end it.
                if (r != wyResource::RESULT_PENDING)
                {
                    if (r == wyResource::RESULT_OK)
                        DoLoad(world, proxy, 0);
                    else
                        // The script waiting for proxy_loaded learns why it never comes.
                        wyLogError("The collection %s could not be loaded.", CollectionPath(proxy));
                    // Deleted only after DoLoad has taken the proxy's own reference to the
                    // collection.
                    wyResource::DeletePreloader(proxy->m_Preloader);
                    proxy->m_Preloader = 0;
                }
            }
            if (proxy->m_Collection)
            {
                // A proxy that is enabled later starts without time saved up before.
                if (!proxy->m_Enabled)
                    proxy->m_AccumulatedTime = 0.0f;
                else
                {
                    float scaled = proxy->m_TimeStepFactor * dt;
                    wyGameObject::UpdateContext context;
                    if (proxy->m_TimeStepMode == wyGameSystemWBX::TIME_STEP_MODE_CONTINUOUS)
                    {
                        proxy->m_AccumulatedTime = 0.0f;
                        context.m_DT = scaled;
                    }
                    else
                    {
                        // Discrete mode moves the collection in whole steps of the owner. With a
                        // dt of 0.02 and a factor of 0.5 the sum is 0.01 in the first frame, which
                        // passes 0 on, and 0.02 in the second, which passes 0.02 on and brings the
                        // sum back to 0.
                        proxy->m_AccumulatedTime += scaled;
                        // The collection is still updated in a frame where no step is due, with a
                        // time step of 0.
                        context.m_DT = 0.0f;
                        if (proxy->m_AccumulatedTime >= dt)
                        {
                            proxy->m_AccumulatedTime -= dt;
                            context.m_DT = dt;
                        }
                    }
                    if (!wyGameObject::Update(proxy->m_Collection, &context))
                        result = wyGameObject::UPDATE_RESULT_UNKNOWN_ERROR;
                }
            }
            if (proxy->m_Unloaded)
            {
                // Cleared before the post, so the report is tried once, whatever the post returns.
                proxy->m_Unloaded = 0;
                if (wyMessage::IsSocketValid(proxy->m_Unloader.m_Socket))
                {
                    // The unload kept no receiver, so the proxy's own URL is put together from its
                    // game object and its component index.
                    wyMessage::URL self = {};
                    self.m_Socket = wyGameObject::GetMessageSocket(wyGameObject::GetCollection(proxy->m_Instance));
                    self.m_Path = wyGameObject::GetIdentifier(proxy->m_Instance);
                    wyGameObject::GetComponentId(proxy->m_Instance, proxy->m_ComponentIndex, &self.m_Fragment);
                    wyMessage::Result r = wyMessage::Post(&self, &proxy->m_Unloader, PROXY_UNLOADED, 0, 0, 0, 0, 0);
                    if (r != wyMessage::RESULT_OK)
                        wyLogWarning("proxy_unloaded could not be posted: %d", (int)r);
                }
            }
        }
        return result;
    }

    // Being loaded and enabled is the whole condition here; m_AddedToUpdate is not looked at. A
    // collection that fails to render marks the result, and the others are still rendered.
    wyGameObject::UpdateResult CompCollectionProxyRender(const wyGameObject::ComponentsRenderParams& params)
    {
        CollectionProxyWorld* world = (CollectionProxyWorld*)params.m_World;
        wyGameObject::UpdateResult result = wyGameObject::UPDATE_RESULT_OK;
        for (uint32 i = 0; i < world->m_Count; ++i)
        {
            CollectionProxyComponent* proxy = &world->m_Components[i];
            if (proxy->m_Collection && proxy->m_Enabled && !wyGameObject::Render(proxy->m_Collection))
                result = wyGameObject::UPDATE_RESULT_UNKNOWN_ERROR;
        }
        return result;
    }

    // Passes the post-update on under the same condition as Render and collects failures the same
    // way.
    wyGameObject::UpdateResult CompCollectionProxyPostUpdate(const wyGameObject::ComponentsPostUpdateParams& params)
    {
        CollectionProxyWorld* world = (CollectionProxyWorld*)params.m_World;
        wyGameObject::UpdateResult result = wyGameObject::UPDATE_RESULT_OK;
        for (uint32 i = 0; i < world->m_Count; ++i)
        {
            CollectionProxyComponent* proxy = &world->m_Components[i];
            if (proxy->m_Collection && proxy->m_Enabled && !wyGameObject::PostUpdate(proxy->m_Collection))
                result = wyGameObject::UPDATE_RESULT_UNKNOWN_ERROR;
        }
        return result;
    }

    // Returns ignored in every case, so a proxy does not consume input on behalf of its
    // collection.
    wyGameObject::InputResult CompCollectionProxyOnInput(const wyGameObject::ComponentOnInputParams& params)
    {
        CollectionProxyComponent* proxy = (CollectionProxyComponent*)*params.m_UserData;
        if (proxy->m_Enabled && proxy->m_Collection)
        {
            // The proxied collection may consume its copy; the action goes on here.
            wyGameObject::InputAction action = *params.m_InputAction;
            wyGameObject::DispatchInput(proxy->m_Collection, &action, 1);
        }
        return wyGameObject::INPUT_RESULT_IGNORED;
    }
}
