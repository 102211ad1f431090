// Delivery of the messages queued on a collection's sockets to the
// components of the receiving instances.
#include <wylib/hash.h>
#include <wylib/log.h>
#include <wylib/profile.h>
#include <wylib/wyassert.h>

#include "gameobject/gameobject_private.h"

namespace wyGameObject
{
    // Delivers one queued message at a time to components of the instance it is addressed to.
    // DispatchMessages hands DispatchMessagesFunction to the message system as callback, with a
    // DispatchMessagesContext as user pointer. The receiver is looked up by path; a fragment of
    // zero then reaches each component that has a message function, and any other fragment selects
    // the first component with that id. Failures clear m_Success in the context and do not stop
    // the messages that follow. The text helpers replace null names, so the log calls always get a
    // string.
    static const char* HashText(uint64 hash)
    {
        if (hash == 0)
            return "";
        const char* text = wyHashReverse64(hash, 0);
        return text ? text : "<unknown>";
    }

    static const char* SocketText(wyMessage::HSocket socket)
    {
        const char* name = wyMessage::GetSocketName(socket);
        return name ? name : "<unknown>";
    }

    static Instance* FindReceiver(Collection* collection, const wyMessage::Message* message)
    {
        const wyMessage::URL& sender = message->m_Sender;
        const wyMessage::URL& receiver = message->m_Receiver;
        if (message->m_UserData != 0 && receiver.m_Socket == sender.m_Socket && receiver.m_Path == sender.m_Path)
        {
            // An instance messaging itself needs no lookup.
            Instance* poster = (Instance*)message->m_UserData;
            // The poster is used only if its identifier equals the receiver path; otherwise the
            // table decides.
            if (poster->m_Identifier == receiver.m_Path)
                return poster;
        }
        // Get returns a pointer to the stored value, or null for an unknown path, so it is tested
        // before it is read.
        Instance** found = collection->m_IDToInstance.Get(receiver.m_Path);
        return found ? *found : 0;
    }

    // Expects the component type to have a message function, which both callers check. The flag in
    // the context is only ever cleared, so a later success cannot hide a failure.
    static void Deliver(Collection* collection, Instance* instance, const Prototype::Component& component,
                        uintptr_t* slot, wyMessage::Message* message, DispatchMessagesContext* context)
    {
        const ComponentType* type = component.m_Type;
        ComponentOnMessageParams params;
        params.m_Instance = instance;
        params.m_World = collection->m_ComponentWorlds[component.m_TypeIndex];
        params.m_Context = type->m_Context;
        params.m_UserData = slot;
        params.m_Message = message;
        UpdateResult r;
        {
            // The inner block ends the profile scope right after the callback.
            WY_PROFILE("GameObject", "OnMessageFunction");
            r = type->m_OnMessageFunction(params);
        }
        if (r != UPDATE_RESULT_OK)
            context->m_Success = false;
    }

    void DispatchMessagesFunction(wyMessage::Message* message, void* user_ptr)
    {
        DispatchMessagesContext* context = (DispatchMessagesContext*)user_ptr;
        Collection* collection = context->m_Collection;
        const wyMessage::URL& sender = message->m_Sender;
        const wyMessage::URL& receiver = message->m_Receiver;

        Instance* instance = FindReceiver(collection, message);
        if (!instance)
        {
            wyLogError("Instance '%s' could not be found when dispatching message '%s' sent from %s:%s#%s",
                       HashText(receiver.m_Path), HashText(message->m_Id), SocketText(sender.m_Socket),
                       HashText(sender.m_Path), HashText(sender.m_Fragment));
            context->m_Success = false;
            return;
        }

        wyArray<Prototype::Component>& components = instance->m_Prototype->m_Components;
        uint32 next_slot = 0;
        if (receiver.m_Fragment != 0)
        {
            for (uint32 i = 0; i < components.Size(); ++i)
            {
                const Prototype::Component& component = components[i];
                // Fetched for each component passed over as well, because next_slot has to move
                // along with i for the match to get its own slot.
                uintptr_t* slot = NextUserDataSlot(instance, component, &next_slot);
                if (component.m_Id != receiver.m_Fragment)
                    continue;
                // A component that exists but takes no messages earns a warning only; m_Success
                // stays as it was, unlike for an unknown fragment.
                if (!component.m_Type->m_OnMessageFunction)
                {
                    wyLogWarning("Component type is missing OnMessage function");
                    return;
                }
                Deliver(collection, instance, component, slot, message, context);
                return;
            }
            wyLogError("Component '%s#%s' could not be found when dispatching message '%s' sent from %s:%s#%s",
                       HashText(receiver.m_Path), HashText(receiver.m_Fragment), HashText(message->m_Id),
                       SocketText(sender.m_Socket), HashText(sender.m_Path), HashText(sender.m_Fragment));
            context->m_Success = false;
            return;
        }

        // Without a fragment the same message goes to the components in prototype order. Those
        // without a message function are skipped silently, and a failure in one does not keep it
        // from the next.
        for (uint32 i = 0; i < components.Size(); ++i)
        {
            const Prototype::Component& component = components[i];
            uintptr_t* slot = NextUserDataSlot(instance, component, &next_slot);
            if (component.m_Type->m_OnMessageFunction)
                Deliver(collection, instance, component, slot, message, context);
        }
    }
}
