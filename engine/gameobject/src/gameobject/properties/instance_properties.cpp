// Property reads and writes of instances by id: the built-in transform
// properties and component properties through their kinds.
#include <math.h>
#include <string.h>

#include <wylib/hash.h>
#include <wylib/log.h>
#include <wylib/wyassert.h>

#include "gameobject/gameobject.h"
#include "gameobject/core/gameobject_private.h"

namespace wyGameObject
{
    // Hashed without recording the text, so static initialisation takes no lock.
    static uint64 Hash(const char* text) { return wyHashBufferNoReverse64(text, (uint32)strlen(text)); }

    // Ids of the instance's own properties. GetProperty hands out the element ids, and animations
    // later use them one by one, so GetProperty and SetProperty must both accept every id listed
    // here.
    const uint64 PROP_POSITION = Hash("position");
    const uint64 PROP_POSITION_X = Hash("position.x");
    const uint64 PROP_POSITION_Y = Hash("position.y");
    const uint64 PROP_POSITION_Z = Hash("position.z");
    const uint64 PROP_ROTATION = Hash("rotation");
    const uint64 PROP_ROTATION_X = Hash("rotation.x");
    const uint64 PROP_ROTATION_Y = Hash("rotation.y");
    const uint64 PROP_ROTATION_Z = Hash("rotation.z");
    const uint64 PROP_ROTATION_W = Hash("rotation.w");
    const uint64 PROP_EULER = Hash("euler");
    const uint64 PROP_EULER_X = Hash("euler.x");
    const uint64 PROP_EULER_Y = Hash("euler.y");
    const uint64 PROP_EULER_Z = Hash("euler.z");
    const uint64 PROP_SCALE = Hash("scale");

    static const double RAD_TO_DEG = 57.29578;

    // Returns degrees with bank in x, heading in y and attitude in z. A turn of 60 degrees about x
    // has x = 0.5 and w = 0.866, so bank is atan2(0.866, 0.5), which is 60, and the others are 0.
    Vector3 QuatToEuler(const Quat& q)
    {
        const double x = q.getX(), y = q.getY(), z = q.getZ(), w = q.getW();
        // Half the sine of the attitude; for a unit quaternion it lies between -0.5 and 0.5.
        const double t = x * y + z * w;
        double heading, attitude, bank;
        // Near the poles heading and bank turn about the same axis, so bank is fixed at 0 and
        // heading takes the whole turn. The limit also keeps rounding from pushing the argument of
        // asin past 1. A turn of 90 degrees about z gives t = 0.5 and the result (0, 0, 90).
        if (t > 0.4999)
        {
            heading = 2.0 * atan2(x, w);
            attitude = M_PI / 2.0;
            bank = 0.0;
        }
        else if (t < -0.4999)
        {
            heading = -2.0 * atan2(x, w);
            attitude = -M_PI / 2.0;
            bank = 0.0;
        }
        else
        {
            heading = atan2(2.0 * y * w - 2.0 * x * z, 1.0 - 2.0 * y * y - 2.0 * z * z);
            attitude = asin(2.0 * t);
            bank = atan2(2.0 * x * w - 2.0 * y * z, 1.0 - 2.0 * x * x - 2.0 * z * z);
        }
        // The poles are exact: 90 degrees, not 90 times the factor's rounding.
        float a = t > 0.4999 ? 90.0f : (t < -0.4999 ? -90.0f : (float)(attitude * RAD_TO_DEG));
        return Vector3((float)(bank * RAD_TO_DEG), (float)(heading * RAD_TO_DEG), a);
    }

    // The component of the prototype with that id, in prototype order, and
    // its user-data slot; null when none.
    static const Prototype::Component* FindComponent(Instance* instance, uint64 component_id, uintptr_t** slot)
    {
        const wyArray<Prototype::Component>& components = instance->m_Prototype->m_Components;
        uint32 next_slot = 0;
        for (uint32 i = 0; i < components.Size(); ++i)
        {
            // Called for every component passed, not just the match, because next_slot carries the
            // position in the user data from one component to the next.
            uintptr_t* s = NextUserDataSlot(instance, components[i], &next_slot);
            if (components[i].m_Id == component_id)
            {
                *slot = s;
                return &components[i];
            }
        }
        return 0;
    }

    // Describes a single float that may be written in place. The element ids are left untouched,
    // so callers must not read them for a number.
    static void FillNumber(PropertyDesc& out, float* value)
    {
        out.m_Variant = PropertyVar(*value);
        out.m_ValuePtr = value;
    }

    // Describes a property: its value, the ids of its elements and, where it can be written
    // directly, a pointer to its storage. A component id of 0 means the instance itself; any other
    // id is passed to that component's kind.
    PropertyResult GetProperty(Instance* instance, uint64 component_id, uint64 property_id, PropertyDesc& out)
    {
        if (!instance)
            return PROPERTY_RESULT_INVALID_INSTANCE;
        if (component_id != 0)
        {
            uintptr_t* slot = 0;
            const Prototype::Component* component = FindComponent(instance, component_id, &slot);
            if (!component)
                return PROPERTY_RESULT_COMPONENT_NOT_FOUND;
            ComponentType* type = component->m_Type;
            if (!type->m_GetPropertyFunction)
                return PROPERTY_RESULT_NOT_FOUND;
            ComponentGetPropertyParams params;
            params.m_Context = type->m_Context;
            // Worlds are indexed by component type, so this must be the type's index and not the
            // component's place in the prototype.
            params.m_World = instance->m_Collection->m_ComponentWorlds[component->m_TypeIndex];
            params.m_Instance = instance;
            params.m_PropertyId = property_id;
            params.m_UserData = slot;
            // Filled in a local first, so that out stays unchanged when the component's kind
            // reports an error.
            PropertyDesc desc;
            PropertyResult result = type->m_GetPropertyFunction(params, desc);
            if (result == PROPERTY_RESULT_OK)
                out = desc;
            return result;
        }

        // Set before the branches, as scale has no pointer to give and would otherwise leave an
        // old one in out.
        out.m_ValuePtr = 0;
        float* position = &instance->m_Position[0];
        float* rotation = &instance->m_Rotation[0];
        float* euler = &instance->m_EulerRotation[0];
        if (property_id == PROP_SCALE)
        {
            // The value is derived from the instance's scale, so there is no single float to point
            // to; an animation of scale therefore writes through SetProperty, which sets all three
            // axes.
            out.m_Variant = PropertyVar(GetUniformScale(instance));
            return PROPERTY_RESULT_OK;
        }
        if (property_id == PROP_POSITION)
        {
            out.m_Variant = PropertyVar(Vector3(instance->m_Position));
            out.m_ElementIds[0] = PROP_POSITION_X;
            out.m_ElementIds[1] = PROP_POSITION_Y;
            out.m_ElementIds[2] = PROP_POSITION_Z;
            // A three-element vector has no fourth element; the slot is cleared so that it holds
            // no old id.
            out.m_ElementIds[3] = 0;
            out.m_ValuePtr = position;
            return PROPERTY_RESULT_OK;
        }
        const uint64 position_ids[3] = {PROP_POSITION_X, PROP_POSITION_Y, PROP_POSITION_Z};
        for (int i = 0; i < 3; ++i)
            if (property_id == position_ids[i])
            {
                FillNumber(out, position + i);
                return PROPERTY_RESULT_OK;
            }
        if (property_id == PROP_ROTATION)
        {
            out.m_Variant = PropertyVar(instance->m_Rotation);
            out.m_ElementIds[0] = PROP_ROTATION_X;
            out.m_ElementIds[1] = PROP_ROTATION_Y;
            out.m_ElementIds[2] = PROP_ROTATION_Z;
            out.m_ElementIds[3] = PROP_ROTATION_W;
            out.m_ValuePtr = rotation;
            return PROPERTY_RESULT_OK;
        }
        const uint64 rotation_ids[4] = {PROP_ROTATION_X, PROP_ROTATION_Y, PROP_ROTATION_Z, PROP_ROTATION_W};
        for (int i = 0; i < 4; ++i)
            if (property_id == rotation_ids[i])
            {
                FillNumber(out, rotation + i);
                return PROPERTY_RESULT_OK;
            }
        const uint64 euler_ids[3] = {PROP_EULER_X, PROP_EULER_Y, PROP_EULER_Z};
        // -2 means no euler property, -1 the whole vector, and 0 to 2 a single axis.
        int euler_element = -2;
        if (property_id == PROP_EULER)
            euler_element = -1;
        for (int i = 0; i < 3; ++i)
            if (property_id == euler_ids[i])
                euler_element = i;
        if (euler_element == -2)
            return PROPERTY_RESULT_NOT_FOUND;
        // The angles are worked out from the rotation on each read, so even a read changes the
        // instance. Both copies are made equal, so a later write through the returned pointer
        // shows as a difference between them.
        instance->m_EulerRotation = QuatToEuler(instance->m_Rotation);
        instance->m_PrevEulerRotation = instance->m_EulerRotation;
        if (euler_element >= 0)
        {
            FillNumber(out, euler + euler_element);
            return PROPERTY_RESULT_OK;
        }
        out.m_Variant = PropertyVar(instance->m_EulerRotation);
        out.m_ElementIds[0] = PROP_EULER_X;
        out.m_ElementIds[1] = PROP_EULER_Y;
        out.m_ElementIds[2] = PROP_EULER_Z;
        out.m_ElementIds[3] = 0;
        out.m_ValuePtr = euler;
        return PROPERTY_RESULT_OK;
    }

    // Writes a value after checking its type; a mismatch leaves the instance unchanged. As in
    // GetProperty, a component id other than 0 passes the write on to the component's kind, which
    // does its own checking.
    PropertyResult SetProperty(Instance* instance, uint64 component_id, uint64 property_id, const PropertyVar& value)
    {
        if (!instance)
            return PROPERTY_RESULT_INVALID_INSTANCE;
        if (component_id != 0)
        {
            uintptr_t* slot = 0;
            const Prototype::Component* component = FindComponent(instance, component_id, &slot);
            if (!component)
                return PROPERTY_RESULT_COMPONENT_NOT_FOUND;
            ComponentType* type = component->m_Type;
            if (!type->m_SetPropertyFunction)
                return PROPERTY_RESULT_NOT_FOUND;
            ComponentSetPropertyParams params;
            params.m_Context = type->m_Context;
            params.m_World = instance->m_Collection->m_ComponentWorlds[component->m_TypeIndex];
            params.m_Instance = instance;
            params.m_PropertyId = property_id;
            params.m_UserData = slot;
            params.m_Value = value;
            return type->m_SetPropertyFunction(params);
        }

        float* position = &instance->m_Position[0];
        float* rotation = &instance->m_Rotation[0];
        // Valid to read only once the type is known to be a vector or quaternion, which each
        // branch below checks first.
        const float* v = value.m_V4;
        if (property_id == PROP_POSITION)
        {
            if (value.m_Type != PROPERTY_TYPE_VECTOR3)
                return PROPERTY_RESULT_TYPE_MISMATCH;
            instance->m_Position = Point3(v[0], v[1], v[2]);
            return PROPERTY_RESULT_OK;
        }
        if (property_id == PROP_ROTATION)
        {
            if (value.m_Type != PROPERTY_TYPE_QUAT)
                return PROPERTY_RESULT_TYPE_MISMATCH;
            // The stored euler angles are not touched here; GetProperty derives them again when
            // they are asked for.
            instance->m_Rotation = Quat(v[0], v[1], v[2], v[3]);
            return PROPERTY_RESULT_OK;
        }
        if (property_id == PROP_EULER)
        {
            if (value.m_Type != PROPERTY_TYPE_VECTOR3)
                return PROPERTY_RESULT_TYPE_MISMATCH;
            instance->m_EulerRotation = Vector3(v[0], v[1], v[2]);
            // Kept equal to the new angles because the rotation is updated here as well, which
            // leaves no difference between the two copies.
            instance->m_PrevEulerRotation = instance->m_EulerRotation;
            instance->m_Rotation = EulerToQuat(instance->m_EulerRotation);
            return PROPERTY_RESULT_OK;
        }
        // Table of the properties that take one number. An entry with a pointer is written
        // directly; without one, m_Euler tells scale (-1) from an euler axis (0 to 2).
        struct Number
        {
            uint64 m_Id;
            float* m_Value; // 0: scale (all three), -1 element index for euler below
            int m_Euler;
        } numbers[] = {
            {PROP_POSITION_X, position + 0, -1}, {PROP_POSITION_Y, position + 1, -1},
            {PROP_POSITION_Z, position + 2, -1}, {PROP_SCALE, 0, -1},
            {PROP_ROTATION_X, rotation + 0, -1}, {PROP_ROTATION_Y, rotation + 1, -1},
            {PROP_ROTATION_Z, rotation + 2, -1}, {PROP_ROTATION_W, rotation + 3, -1},
            {PROP_EULER_X, 0, 0}, {PROP_EULER_Y, 0, 1}, {PROP_EULER_Z, 0, 2},
        };
        for (const Number& n : numbers)
        {
            if (property_id != n.m_Id)
                continue;
            // Checked only after the id matches, so an unknown id gives NOT_FOUND and not a type
            // mismatch.
            if (value.m_Type != PROPERTY_TYPE_NUMBER)
                return PROPERTY_RESULT_TYPE_MISMATCH;
            const float f = (float)value.m_Number;
            if (n.m_Value)
                *n.m_Value = f;
            else if (n.m_Euler < 0)
                instance->m_Scale = Vector3(f, f, f);
            else
            {
                // One axis changes, but the quaternion depends on all three angles and so is
                // rebuilt from the whole stored vector.
                instance->m_EulerRotation.setElem(n.m_Euler, f);
                instance->m_PrevEulerRotation = instance->m_EulerRotation;
                instance->m_Rotation = EulerToQuat(instance->m_EulerRotation);
            }
            return PROPERTY_RESULT_OK;
        }
        return PROPERTY_RESULT_NOT_FOUND;
    }
}
