/*
 * Helpers for component code: message error logging, property reads and writes on vectors and
 * material constants, a small table of per-component constant overrides, and blend factors.
 * Material constant access first asks the material what a property id stands for, then goes
 * through a callback to the component's overrides, for which GetRenderConstant and
 * SetRenderConstant work on the table. The table keeps each override beside the value it had when
 * last hashed. AreRenderConstantsUpdated compares the two, and ReHashRenderConstants folds the
 * current values into a hash and makes them the new reference, so a caller tests first and
 * rehashes after.
 */
#include "gamesys/components/comp_private.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <wylib/log.h>

using namespace Vectormath::Aos;

namespace wyGameSystem
{
    using wyGameObject::PropertyDesc;
    using wyGameObject::PropertyResult;
    using wyGameObject::PropertyVar;

    static const uint32 MESSAGE_ERROR_BUFFER_SIZE = 512;
    static const char* const BUFFER_UNDERFLOW = "Buffer underflow when formatting message-error (LogMessageError)";

    // "(null)" for a hash without remembered text; never a null %s.
    static const char* Text(const char* text) { return text ? text : "(null)"; }
    static const char* HashText(uint64 hash) { return Text(wyHashReverse64(hash, 0)); }

    // Builds one line in a fixed stack buffer, the caller's text followed by the message id and
    // both URLs, and logs it as an error. Text that does not fit is cut, and an extra error line
    // says so.
    void LogMessageError(const wyMessage::Message* message, const char* format, ...)
    {
        char buffer[MESSAGE_ERROR_BUFFER_SIZE];
        va_list args;
        va_start(args, format);
        int n = vsnprintf(buffer, sizeof(buffer), format, args);
        va_end(args);
        if (n < 0)
        {
            // After a formatting failure the buffer's content can't be relied on, so it becomes an
            // empty string and the routing text is still logged.
            buffer[0] = 0;
            n = 0;
        }
        // vsnprintf returns the length the whole text needed, not what it wrote. With n = 600 the
        // buffer holds 511 characters and a terminator, and appending at buffer + 600 would write
        // outside it, so the routing text is dropped.
        if ((uint32)n >= MESSAGE_ERROR_BUFFER_SIZE)
        {
            wyLogError("%s", BUFFER_UNDERFLOW);
        }
        else
        {
            const wyMessage::URL& s = message->m_Sender;
            const wyMessage::URL& r = message->m_Receiver;
            int m = snprintf(buffer + n, sizeof(buffer) - n, " Message '%s' sent from %s:%s#%s to %s:%s#%s.",
                             HashText(message->m_Id), Text(wyMessage::GetSocketName(s.m_Socket)),
                             HashText(s.m_Path), HashText(s.m_Fragment), Text(wyMessage::GetSocketName(r.m_Socket)),
                             HashText(r.m_Path), HashText(r.m_Fragment));
            if (m < 0 || (uint32)(n + m) >= MESSAGE_ERROR_BUFFER_SIZE - 1)
                wyLogError("%s", BUFFER_UNDERFLOW);
        }
        // The text goes through "%s" because it may itself contain percent signs, which must not
        // be read as format directives.
        wyLogError("%s", buffer);
    }

    // Reads a constant, or one element of it, as a property. The component's override wins when
    // the callback returns true and supplies a pointer; otherwise the value comes from the
    // material.
    PropertyResult GetMaterialConstant(wyRender::Material* material, uint64 name_hash, PropertyDesc& out,
                                       CompGetConstantCallback callback, void* user_data)
    {
        uint64 constant_id = 0;
        uint64* element_ids = nullptr;
        uint32 element_index = ~0u;
        if (!wyRender::GetMaterialProgramConstantInfo(material, name_hash, &constant_id, &element_ids, &element_index))
            return wyGameObject::PROPERTY_RESULT_NOT_FOUND;
        wyRender::Constant* override_constant = nullptr;
        bool overridden = callback(user_data, constant_id, &override_constant);
        // The material reports the id of the whole constant, so a differing name_hash means that a
        // single element was asked for, at element_index.
        if (constant_id != name_hash)
        {
            if (overridden)
            {
                float* v = (float*)&override_constant->m_Value;
                out.m_Variant = PropertyVar(v[element_index]);
                // Points into the override itself, so it is valid only as long as that storage
                // stays in place. For the third element, element_index is 2 and the pointer is v +
                // 2.
                out.m_ValuePtr = v + element_index;
            }
            else
            {
                float value = 0.0f;
                wyRender::GetMaterialProgramConstantElement(material, constant_id, element_index, value);
                out.m_Variant = PropertyVar(value);
            }
        }
        else
        {
            if (element_ids)
                memcpy(out.m_ElementIds, element_ids, sizeof(out.m_ElementIds));
            if (overridden)
            {
                out.m_Variant = PropertyVar(override_constant->m_Value);
                out.m_ValuePtr = (float*)&override_constant->m_Value;
            }
            else
            {
                wyRender::Constant constant;
                wyRender::GetMaterialProgramConstant(material, constant_id, constant);
                out.m_Variant = PropertyVar(constant.m_Value);
            }
        }
        return wyGameObject::PROPERTY_RESULT_OK;
    }

    // Checks that the name exists and that the value's type fits, then leaves the storing to the
    // callback. The material itself is not written here.
    PropertyResult SetMaterialConstant(wyRender::Material* material, uint64 name_hash, const PropertyVar& value,
                                       CompSetConstantCallback callback, void* user_data)
    {
        uint64 constant_id = 0;
        uint64* element_ids = nullptr;
        uint32 element_index = ~0u;
        if (!wyRender::GetMaterialProgramConstantInfo(material, name_hash, &constant_id, &element_ids, &element_index))
            return wyGameObject::PROPERTY_RESULT_NOT_FOUND;
        // A constant without a location in the material is reported as not found, before the
        // value's type is looked at.
        if (wyRender::GetMaterialConstantLocation(material, constant_id) < 0)
            return wyGameObject::PROPERTY_RESULT_NOT_FOUND;
        if (constant_id != name_hash)
        {
            if (value.m_Type != wyGameObject::PROPERTY_TYPE_NUMBER)
                return wyGameObject::PROPERTY_RESULT_TYPE_MISMATCH;
            // The index is passed by the address of a local, so the callback must not keep the
            // pointer. A null pointer, as in the other branch, means that the whole vector is set.
            callback(user_data, constant_id, &element_index, value);
        }
        else
        {
            if (value.m_Type != wyGameObject::PROPERTY_TYPE_VECTOR4 && value.m_Type != wyGameObject::PROPERTY_TYPE_QUAT)
                return wyGameObject::PROPERTY_RESULT_TYPE_MISMATCH;
            callback(user_data, constant_id, nullptr, value);
        }
        return wyGameObject::PROPERTY_RESULT_OK;
    }

    // Element index of id among the count ids, or -1.
    static int ElementOf(uint64 id, const uint64* ids, int count)
    {
        for (int i = 0; i < count; ++i)
            if (ids[i] == id)
                return i;
        return -1;
    }

    // Answers for the vector's own id with the whole value and for an element id with one number:
    // when id equals ids.m_Y, ElementOf gives 1 and the result is value.getElem(1). The read-only
    // flag and the null value pointer are written even when the id is not found.
    PropertyResult GetProperty(PropertyDesc& out, uint64 id, const Vector3& value, const PropVector3& ids)
    {
        const uint64 elements[3] = {ids.m_X, ids.m_Y, ids.m_Z};
        out.m_ReadOnly = ids.m_ReadOnly;
        out.m_ValuePtr = nullptr;
        if (id == ids.m_Vector)
        {
            // Copies three ids only; what follows them in m_ElementIds keeps the caller's content.
            memcpy(out.m_ElementIds, elements, sizeof(elements));
            out.m_Variant = PropertyVar(value);
            return wyGameObject::PROPERTY_RESULT_OK;
        }
        int e = ElementOf(id, elements, 3);
        if (e < 0)
            return wyGameObject::PROPERTY_RESULT_NOT_FOUND;
        out.m_Variant = PropertyVar(value.getElem(e));
        return wyGameObject::PROPERTY_RESULT_OK;
    }

    PropertyResult GetProperty(PropertyDesc& out, uint64 id, const Vector4& value, const PropVector4& ids)
    {
        const uint64 elements[4] = {ids.m_X, ids.m_Y, ids.m_Z, ids.m_W};
        out.m_ReadOnly = ids.m_ReadOnly;
        out.m_ValuePtr = nullptr;
        if (id == ids.m_Vector)
        {
            memcpy(out.m_ElementIds, elements, sizeof(elements));
            out.m_Variant = PropertyVar(value);
            return wyGameObject::PROPERTY_RESULT_OK;
        }
        int e = ElementOf(id, elements, 4);
        if (e < 0)
            return wyGameObject::PROPERTY_RESULT_NOT_FOUND;
        out.m_Variant = PropertyVar(value.getElem(e));
        return wyGameObject::PROPERTY_RESULT_OK;
    }

    // The shared body of both SetProperty forms over count floats.
    static PropertyResult SetVector(uint64 id, const PropertyVar& value, float* target, uint64 vector_id,
                                    const uint64* elements, int count, wyGameObject::PropertyType vector_type,
                                    bool read_only)
    {
        // Here -1 can mean the whole vector or an unknown id, so the next test compares id with
        // vector_id again. From there on, a negative e stands for the whole vector.
        int e = id == vector_id ? -1 : ElementOf(id, elements, count);
        if (id != vector_id && e < 0)
            return wyGameObject::PROPERTY_RESULT_NOT_FOUND;
        // Tested after the lookup and before the type, so an unknown id gives not found even on a
        // read-only property, and a known one gives unsupported whatever the value's type.
        if (read_only)
            return wyGameObject::PROPERTY_RESULT_UNSUPPORTED_OPERATION;
        if (e < 0)
        {
            if (value.m_Type != vector_type)
                return wyGameObject::PROPERTY_RESULT_TYPE_MISMATCH;
            for (int i = 0; i < count; ++i)
                target[i] = value.m_V4[i];
        }
        else
        {
            if (value.m_Type != wyGameObject::PROPERTY_TYPE_NUMBER)
                return wyGameObject::PROPERTY_RESULT_TYPE_MISMATCH;
            target[e] = (float)value.m_Number;
        }
        return wyGameObject::PROPERTY_RESULT_OK;
    }

    PropertyResult SetProperty(uint64 id, const PropertyVar& value, Vector3& target, const PropVector3& ids)
    {
        const uint64 elements[3] = {ids.m_X, ids.m_Y, ids.m_Z};
        // SetVector works on a copy that starts with the current elements, so setting one element
        // keeps the others, and target is assigned only on success.
        float v[3] = {target.getX(), target.getY(), target.getZ()};
        PropertyResult r = SetVector(id, value, v, ids.m_Vector, elements, 3, wyGameObject::PROPERTY_TYPE_VECTOR3,
                                     ids.m_ReadOnly);
        if (r == wyGameObject::PROPERTY_RESULT_OK)
            target = Vector3(v[0], v[1], v[2]);
        return r;
    }

    PropertyResult SetProperty(uint64 id, const PropertyVar& value, Vector4& target, const PropVector4& ids)
    {
        const uint64 elements[4] = {ids.m_X, ids.m_Y, ids.m_Z, ids.m_W};
        float v[4] = {target.getX(), target.getY(), target.getZ(), target.getW()};
        // Only a VECTOR4 value is taken for the whole vector; unlike in SetMaterialConstant, a
        // quaternion is a type mismatch.
        PropertyResult r = SetVector(id, value, v, ids.m_Vector, elements, 4, wyGameObject::PROPERTY_TYPE_VECTOR4,
                                     ids.m_ReadOnly);
        if (r == wyGameObject::PROPERTY_RESULT_OK)
            target = Vector4(v[0], v[1], v[2], v[3]);
        return r;
    }

    CompRenderConstants::CompRenderConstants() : m_ConstantCount(0)
    {
        for (uint32 i = 0; i < MAX_COMP_RENDER_CONSTANTS; ++i)
            m_PrevConstants[i] = Vector4(0.0f);
    }

    // Searches only the first m_ConstantCount slots; entries beyond them are leftovers. A slot
    // number holds only until the next ClearRenderConstant, which may move another constant into
    // it.
    static int FindSlot(const CompRenderConstants* constants, uint64 name_hash)
    {
        for (uint32 i = 0; i < constants->m_ConstantCount; ++i)
            if (constants->m_Constants[i].m_NameHash == name_hash)
                return (int)i;
        return -1;
    }

    // Hands out a pointer into the table, so writes through it change the override. On false,
    // out_constant is left untouched.
    bool GetRenderConstant(CompRenderConstants* constants, uint64 name_hash, wyRender::Constant** out_constant)
    {
        int slot = FindSlot(constants, name_hash);
        if (slot < 0)
            return false;
        *out_constant = &constants->m_Constants[slot];
        return true;
    }

    // Adds or changes an override. The value's type is not checked here: with an element_index it
    // must hold a number, without one four floats, which SetMaterialConstant ensures before its
    // callback.
    void SetRenderConstant(CompRenderConstants* constants, wyRender::Material* material, uint64 name_hash,
                           uint32* element_index, const PropertyVar& value)
    {
        int slot = FindSlot(constants, name_hash);
        if (slot < 0)
        {
            // Only a new name can be refused; overrides already in the full table can still be
            // changed.
            if (constants->m_ConstantCount == MAX_COMP_RENDER_CONSTANTS)
            {
                wyLogWarning("Out of sprite constants (%d)", (int)MAX_COMP_RENDER_CONSTANTS);
                return;
            }
            slot = (int)constants->m_ConstantCount++;
            wyRender::Constant constant;
            // A new slot starts from the material's value, so that setting one element leaves the
            // other three as the material has them. With (1, 1, 1, 1) in the material, setting
            // element 3 to 0.5 gives (1, 1, 1, 0.5).
            wyRender::GetMaterialProgramConstant(material, name_hash, constant);
            // Keep the asked name even if the material's lookup failed, so
            // the slot can be found and cleared again.
            constant.m_NameHash = name_hash;
            constants->m_Constants[slot] = constant;
            // The material's value is also the reference, so AreRenderConstantsUpdated reports the
            // new override only if it differs from the material.
            constants->m_PrevConstants[slot] = constant.m_Value;
        }
        Vector4& v = constants->m_Constants[slot].m_Value;
        if (element_index)
            v.setElem((int)*element_index, (float)value.m_Number);
        else
            v = Vector4(value.m_V4[0], value.m_V4[1], value.m_V4[2], value.m_V4[3]);
    }

    // Returns true when an override was removed. The change test looks only at remaining slots and
    // doesn't see a removal, so the caller has to act on this result.
    bool ClearRenderConstant(CompRenderConstants* constants, uint64 name_hash)
    {
        int slot = FindSlot(constants, name_hash);
        if (slot < 0)
            return false;
        // The last slot fills the gap, together with its reference value. Clearing slot 0 of 3
        // moves slot 2 there and leaves a count of 2; clearing the last slot copies it onto
        // itself.
        uint32 last = --constants->m_ConstantCount;
        constants->m_Constants[slot] = constants->m_Constants[last];
        constants->m_PrevConstants[slot] = constants->m_PrevConstants[last];
        return true;
    }

    // Slots are hashed in table order, so the same overrides stored in another order give another
    // hash.
    void ReHashRenderConstants(CompRenderConstants* constants, HashState32* state)
    {
        for (uint32 i = 0; i < constants->m_ConstantCount; ++i)
        {
            const wyRender::Constant& c = constants->m_Constants[i];
            // Copying to a plain array makes exactly four floats enter the hash, whatever the
            // memory layout of Vector4.
            float value[4] = {c.m_Value.getX(), c.m_Value.getY(), c.m_Value.getZ(), c.m_Value.getW()};
            wyHashUpdateBuffer32(state, &c.m_NameHash, sizeof(c.m_NameHash));
            wyHashUpdateBuffer32(state, value, sizeof(value));
            constants->m_PrevConstants[i] = c.m_Value;
        }
    }

    // The comparison is exact, without a tolerance, and a NaN element counts as changed every time
    // because it never equals itself.
    bool AreRenderConstantsUpdated(const CompRenderConstants* constants)
    {
        for (uint32 i = 0; i < constants->m_ConstantCount; ++i)
        {
            const Vector4& a = constants->m_Constants[i].m_Value;
            const Vector4& b = constants->m_PrevConstants[i];
            if (a.getX() != b.getX() || a.getY() != b.getY() || a.getZ() != b.getZ() || a.getW() != b.getW())
                return true;
        }
        return false;
    }

    // An unknown mode returns false and leaves both factors as the caller set them.
    bool SetBlendModeFactors(uint32 blend_mode, wyGraphics::BlendFactor* source, wyGraphics::BlendFactor* destination)
    {
        switch (blend_mode)
        {
        // Suits colors already multiplied by their alpha: the source is added in full and the
        // destination is scaled by one minus source alpha.
        case 0:
            *source = wyGraphics::BLEND_FACTOR_ONE;
            *destination = wyGraphics::BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
            return true;
        case 1:
        case 2:
            *source = wyGraphics::BLEND_FACTOR_ONE;
            *destination = wyGraphics::BLEND_FACTOR_ONE;
            return true;
        // With factors summed, the result is source * destination + destination * (1 - alpha). An
        // opaque source of 0.5 over 0.8 gives 0.4, and a source of zero color and alpha leaves the
        // destination unchanged.
        case 3:
            *source = wyGraphics::BLEND_FACTOR_DST_COLOR;
            *destination = wyGraphics::BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
            return true;
        default:
            return false;
        }
    }
}
