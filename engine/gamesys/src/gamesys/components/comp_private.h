// Helpers the component kinds share: the error line of a message a component
// cannot carry out, material constants as game object properties, vector
// properties by element, and the per-component table of constant overrides.
// They keep no state; every call works on records the calling component owns.
#ifndef WY_GAMESYS_COMP_PRIVATE_H
#define WY_GAMESYS_COMP_PRIVATE_H

#include <gameobject/gameobject.h>
#include <render/render.h>
#include <vectormath/vectormath.h>
#include <wylib/hash.h>
#include <wylib/message.h>

namespace wyGameSystem
{
    // Overrides one component keeps.
    const uint32 MAX_COMP_RENDER_CONSTANTS = 4;

    // The ids of a three-element vector property ("scale", "scale.x", ...).
    struct PropVector3
    {
        PropVector3(uint64 vector, uint64 x, uint64 y, uint64 z, bool read_only)
            : m_Vector(vector), m_X(x), m_Y(y), m_Z(z), m_ReadOnly(read_only)
        {
        }
        uint64 m_Vector;
        uint64 m_X;
        uint64 m_Y;
        uint64 m_Z;
        bool m_ReadOnly;
    };

    struct PropVector4
    {
        PropVector4(uint64 vector, uint64 x, uint64 y, uint64 z, uint64 w, bool read_only)
            : m_Vector(vector), m_X(x), m_Y(y), m_Z(z), m_W(w), m_ReadOnly(read_only)
        {
        }
        uint64 m_Vector;
        uint64 m_X;
        uint64 m_Y;
        uint64 m_Z;
        uint64 m_W;
        bool m_ReadOnly;
    };

    // Constant overrides of one component. Slots below m_ConstantCount are
    // used and hold distinct names; their order carries no meaning.
    struct CompRenderConstants
    {
        CompRenderConstants();
        uint32 m_ConstantCount; // first: the per-frame checks of a component without overrides read only it
        wyRender::Constant m_Constants[MAX_COMP_RENDER_CONSTANTS];
        Vectormath::Aos::Vector4 m_PrevConstants[MAX_COMP_RENDER_CONSTANTS]; // last folded into the batch hash
    };

    // Whether the component overrides constant name_hash, and the override.
    typedef bool (*CompGetConstantCallback)(void* user_data, uint64 name_hash, wyRender::Constant** out_constant);
    // Stores value in the override of name_hash: one element when
    // element_index is given, else the whole vector.
    typedef void (*CompSetConstantCallback)(void* user_data, uint64 name_hash, uint32* element_index,
                                            const wyGameObject::PropertyVar& value);

    // Logs one ERROR line: the caller's text, then where message came from
    // and went to. Texts that do not fit 512 bytes are cut, after a
    // "Buffer underflow" line.
    void LogMessageError(const wyMessage::Message* message, const char* format, ...)
        __attribute__((format(printf, 2, 3)));

    // A constant (or one of its elements, "tint.x") of material as a
    // property: the override when the callback has one, else the material's
    // value. PROPERTY_RESULT_NOT_FOUND when the material has no such constant.
    wyGameObject::PropertyResult GetMaterialConstant(wyRender::Material* material, uint64 name_hash,
                                                     wyGameObject::PropertyDesc& out,
                                                     CompGetConstantCallback callback, void* user_data);
    // Checks the value's type (a number for an element, a Vector4 or quat
    // for a whole constant) and hands it to the callback.
    wyGameObject::PropertyResult SetMaterialConstant(wyRender::Material* material, uint64 name_hash,
                                                     const wyGameObject::PropertyVar& value,
                                                     CompSetConstantCallback callback, void* user_data);

    wyGameObject::PropertyResult GetProperty(wyGameObject::PropertyDesc& out, uint64 id,
                                             const Vectormath::Aos::Vector3& value, const PropVector3& ids);
    wyGameObject::PropertyResult GetProperty(wyGameObject::PropertyDesc& out, uint64 id,
                                             const Vectormath::Aos::Vector4& value, const PropVector4& ids);
    // The target changes only on PROPERTY_RESULT_OK.
    wyGameObject::PropertyResult SetProperty(uint64 id, const wyGameObject::PropertyVar& value,
                                             Vectormath::Aos::Vector3& target, const PropVector3& ids);
    wyGameObject::PropertyResult SetProperty(uint64 id, const wyGameObject::PropertyVar& value,
                                             Vectormath::Aos::Vector4& target, const PropVector4& ids);

    bool GetRenderConstant(CompRenderConstants* constants, uint64 name_hash, wyRender::Constant** out_constant);
    // The usual body of a set-constant callback: creates the override from
    // the material's constant when new (a WARNING and nothing stored when
    // all slots are used), then writes the value.
    void SetRenderConstant(CompRenderConstants* constants, wyRender::Material* material, uint64 name_hash,
                           uint32* element_index, const wyGameObject::PropertyVar& value);
    // Removes the override; true when there was one.
    bool ClearRenderConstant(CompRenderConstants* constants, uint64 name_hash);
    // Feeds each override's name and value into state and remembers the values.
    void ReHashRenderConstants(CompRenderConstants* constants, HashState32* state);
    // Whether an override changed since the last ReHashRenderConstants.
    bool AreRenderConstantsUpdated(const CompRenderConstants* constants);

    // The factors of the blend modes the kinds number alike: 0 alpha, 1 add,
    // 2 add-alpha (drawn as add), 3 multiply. False, with nothing set, for
    // any other value: each kind decides how to draw those.
    bool SetBlendModeFactors(uint32 blend_mode, wyGraphics::BlendFactor* source, wyGraphics::BlendFactor* destination);
}

#endif
