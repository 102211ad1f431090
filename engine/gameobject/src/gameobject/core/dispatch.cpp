// Delivery of the messages queued on a collection's sockets: the built-in
// game object messages are handled here, the rest go to the components of
// the receiving instances.
#include <math.h>
#include <string.h>

#include <gameobject/gameobject.wbx.h>
#include <wylib/hash.h>
#include <wylib/log.h>
#include <wylib/profile.h>
#include <wylib/wyassert.h>

#include "gameobject/core/gameobject_private.h"

namespace wyGameObject
{
    using Vectormath::Aos::Matrix3;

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
        // The user data of a self-addressed message names its poster, but a
        // queued message can outlive it (deleted after the last dispatch
        // pass): only the identifier table knows which instances are alive,
        // so it decides, and the pointer is never read through.
        Instance** found = collection->m_IDToInstance.Get(message->m_Receiver.m_Path);
        return found ? *found : 0;
    }

    static inline bool Is(const wyMessage::Message* message, const wyWBX::Descriptor* descriptor)
    {
        return message->m_Descriptor == (uintptr)descriptor;
    }

    static inline wyMath::Point3 ToWBX(const Point3& p)
    {
        wyMath::Point3 r;
        memset(&r, 0, sizeof(r));
        r.m_X = p.getX();
        r.m_Y = p.getY();
        r.m_Z = p.getZ();
        return r;
    }

    static inline wyMath::Vector3 ToWBX(const Vector3& v)
    {
        wyMath::Vector3 r;
        memset(&r, 0, sizeof(r));
        r.m_X = v.getX();
        r.m_Y = v.getY();
        r.m_Z = v.getZ();
        return r;
    }

    static inline wyMath::Quat ToWBX(const Quat& q)
    {
        wyMath::Quat r;
        r.m_X = q.getX();
        r.m_Y = q.getY();
        r.m_Z = q.getZ();
        r.m_W = q.getW();
        return r;
    }

    static void AnswerRequestTransform(Instance* instance, const wyMessage::Message* message)
    {
        // Without a live sender there is nobody to answer.
        if (!wyMessage::IsSocketValid(message->m_Sender.m_Socket))
            return;
        wyGameObjectWBX::TransformResponse response;
        memset((void*)&response, 0, sizeof(response));
        const Vector3 scale = GetScale(instance);
        const Vector3 world_scale = GetWorldScale(instance);
        response.m_Position = ToWBX(GetPosition(instance));
        response.m_Rotation = ToWBX(GetRotation(instance));
        response.m_WorldPosition = ToWBX(GetWorldPosition(instance));
        response.m_WorldRotation = ToWBX(GetWorldRotation(instance));
        response.m_Scale = GetUniformScale(instance);
        response.m_Scale3 = ToWBX(scale);
        response.m_WorldScale = fmaxf(world_scale.getX(), fmaxf(world_scale.getY(), world_scale.getZ()));
        response.m_WorldScale3 = ToWBX(world_scale);
        const wyWBX::Descriptor* descriptor = wyGameObjectWBX::TransformResponse::m_WBXDescriptor;
        wyMessage::Result r = wyMessage::Post(&message->m_Receiver, &message->m_Sender, descriptor->m_NameHash,
                                              message->m_UserData, (uintptr)descriptor, &response,
                                              (uint32)sizeof(response), 0);
        if (r != wyMessage::RESULT_OK)
            wyLogError("Could not send message '%s' to sender: %d.", descriptor->m_Name, (int)r);
    }

    // Whether m's upper 3x3 cannot be inverted (a collapsed axis, or a
    // non-finite value): such a parent cannot be undone.
    static bool IsSingular(const Matrix4& m)
    {
        const Matrix3 u = m.getUpper3x3();
        const float det = determinant(u);
        return !(fabsf(det) > 0.0f) || !isfinite(det);
    }

    // The local matrix that the next transform update turns into world
    // under parent, exactly inverting the product that update uses.
    static Matrix4 LocalKeepingWorld(const Instance* instance, const Matrix4& parent, const Matrix4& world)
    {
        const Matrix3 p3 = parent.getUpper3x3();
        const Matrix3 inv3 = inverse(p3);
        Matrix3 l3 = inv3 * world.getUpper3x3();
        const Vector3 offset = world.getTranslation() - parent.getTranslation();
        Vector3 t;
        if (instance->m_NoInheritScale)
        {
            // The update scales rows of the child's rotation by the
            // parent's reciprocal axis lengths; scale them back.
            const Vector3 len(length(p3.getCol0()), length(p3.getCol1()), length(p3.getCol2()));
            l3 = Matrix3(mulPerElem(l3.getCol0(), len), mulPerElem(l3.getCol1(), len), mulPerElem(l3.getCol2(), len));
            t = inv3 * offset;
        }
        else if (instance->m_ScaleAlongZ)
        {
            t = inv3 * offset;
        }
        else
        {
            // The update places the child's z offset along the parent's
            // unit z axis, so the offset is solved against that basis.
            const Matrix3 basis(p3.getCol0(), p3.getCol1(), normalize(p3.getCol2()));
            t = inverse(basis) * offset;
        }
        return Matrix4(l3, t);
    }

    static void HandleSetParent(Collection* collection, Instance* instance, const wyMessage::Message* message)
    {
        // Copied out with the schema's defaults beneath, so a payload shorter
        // than the record is never read past its end.
        wyGameObjectWBX::SetParent msg;
        msg.m_ParentId = 0;
        msg.m_KeepWorldTransform = 1;
        memcpy((void*)&msg, message->m_Data,
               message->m_DataSize < sizeof(msg) ? message->m_DataSize : (uint32)sizeof(msg));
        Instance* parent = 0;
        if (msg.m_ParentId != 0)
        {
            Instance** found = collection->m_IDToInstance.Get(msg.m_ParentId);
            if (found)
                parent = *found;
            else
                wyLogWarning("Could not find parent instance with id '%s'.", HashText(msg.m_ParentId));
        }
        const Matrix4 p = parent ? collection->m_WorldTransforms[parent->m_Index] : Matrix4::identity();
        const Matrix4 w = collection->m_WorldTransforms[instance->m_Index];

        // A refused re-parenting (depth, cycle) must leave the transforms as
        // they were; linking does not touch world matrices, so link first.
        Result r = SetParent(instance, parent);
        if (r != RESULT_OK)
        {
            wyLogWarning("Error when setting parent of '%s' to '%s', error: %i.", HashText(instance->m_Identifier),
                         HashText(msg.m_ParentId), (int)r);
            return;
        }

        // Under a parent that collapses an axis no local transform gives the
        // old world back; the local transform stays then.
        if (msg.m_KeepWorldTransform && !IsSingular(p))
        {
            wyTransform::Transform local = wyTransform::ToTransform(LocalKeepingWorld(instance, p, w));
            instance->m_Position = Point3(local.m_Translation);
            instance->m_Rotation = local.m_Rotation;
            instance->m_Scale = local.m_Scale;
            return;
        }
        collection->m_WorldTransforms[instance->m_Index] = ComputeWorldMatrix(collection, instance);
    }

    // Handles the built-in messages, known by their descriptors; false for any other.
    static bool HandleBuiltIn(Collection* collection, Instance* instance, const wyMessage::Message* message)
    {
        if (message->m_Descriptor == 0)
            return false;
        if (Is(message, wyGameObjectWBX::AcquireInputFocus::m_WBXDescriptor))
            AcquireInputFocus(collection, instance);
        else if (Is(message, wyGameObjectWBX::ReleaseInputFocus::m_WBXDescriptor))
            ReleaseInputFocus(collection, instance);
        else if (Is(message, wyGameObjectWBX::RequestTransform::m_WBXDescriptor))
            AnswerRequestTransform(instance, message);
        else if (Is(message, wyGameObjectWBX::SetParent::m_WBXDescriptor))
            HandleSetParent(collection, instance, message);
        else
            return false;
        return true;
    }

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
        if (HandleBuiltIn(collection, instance, message))
            return;

        wyArray<Prototype::Component>& components = instance->m_Prototype->m_Components;
        uint32 next_slot = 0;
        if (receiver.m_Fragment != 0)
        {
            for (uint32 i = 0; i < components.Size(); ++i)
            {
                const Prototype::Component& component = components[i];
                uintptr_t* slot = NextUserDataSlot(instance, component, &next_slot);
                if (component.m_Id != receiver.m_Fragment)
                    continue;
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

        for (uint32 i = 0; i < components.Size(); ++i)
        {
            const Prototype::Component& component = components[i];
            uintptr_t* slot = NextUserDataSlot(instance, component, &next_slot);
            if (component.m_Type->m_OnMessageFunction)
                Deliver(collection, instance, component, slot, message, context);
        }
    }
}
