// The label component ("labelc"): a text box on a game object, drawn with
// its resource's font and material among the world geometry. Each label of
// a collection lives in one pool; every frame each visible label queues one
// text with the font renderer, and the world's texts are flushed once, sorted
// by depth. Scripts change the text by "set_text" (the label keeps its own
// copy) and size, scale and colours as properties. Nothing is allocated per
// frame; a text set by message is copied once when it arrives.
#ifndef WY_GAMESYS_COMP_LABEL_H
#define WY_GAMESYS_COMP_LABEL_H

#include <gameobject/gameobject.h>
#include <gamesys/gamesys.h>
#include <render/render.h>
#include <vectormath/vectormath.h>
#include <wylib/object_pool.h>

#include "gamesys/components/comp_private.h"
#include "gamesys/resources/res_label.h"

namespace wyGameSystem
{
    struct LabelComponent
    {
        wyGameObject::Instance* m_Instance;
        Vectormath::Aos::Point3 m_Position;   // local, within the game object
        Vectormath::Aos::Quat m_Rotation;
        Vectormath::Aos::Vector3 m_Size;      // "size": the box in pixels
        Vectormath::Aos::Vector3 m_Scale;     // "scale"
        Vectormath::Aos::Vector4 m_Color;     // "color": the face
        Vectormath::Aos::Vector4 m_Outline;   // "outline"
        Vectormath::Aos::Vector4 m_Shadow;    // "shadow"
        Vectormath::Aos::Matrix4 m_World;     // the text box to world, rebuilt before each render
        uint32 m_Pivot;
        uint32 m_MixedHash;                   // batch key
        LabelResource* m_Resource;
        CompRenderConstants m_RenderConstants;
        // The label's own text after "set_text" (heap, owned); null: the
        // current description's text, read from the resource so a reload
        // never leaves the label pointing into a freed description.
        char* m_Text;
        uint16 m_ComponentIndex : 8;
        uint16 m_Enabled : 1;
        uint16 m_AddedToUpdate : 1;
        uint16 m_UserAllocatedText : 1;
    };

    struct LabelWorld
    {
        wyObjectPool<LabelComponent> m_Components; // user data: the pool index
        LabelContext* m_Context;
    };

    // The text c shows.
    const char* GetLabelText(const LabelComponent* c);
    // The corner offset (x, y) of a box of width w and height h from its
    // position for pivot; (0, 0) for a pivot out of range.
    void GetLabelPivotOffset(uint32 pivot, float w, float h, float* out_x, float* out_y);

    wyGameObject::CreateResult CompLabelNewWorld(const wyGameObject::ComponentNewWorldParams& params);
    wyGameObject::CreateResult CompLabelDeleteWorld(const wyGameObject::ComponentDeleteWorldParams& params);
    wyGameObject::CreateResult CompLabelCreate(const wyGameObject::ComponentCreateParams& params);
    wyGameObject::CreateResult CompLabelDestroy(const wyGameObject::ComponentDestroyParams& params);
    wyGameObject::CreateResult CompLabelAddToUpdate(const wyGameObject::ComponentAddToUpdateParams& params);
    wyGameObject::UpdateResult CompLabelUpdate(const wyGameObject::ComponentsUpdateParams& params);
    wyGameObject::UpdateResult CompLabelRender(const wyGameObject::ComponentsRenderParams& params);
    wyGameObject::UpdateResult CompLabelOnMessage(const wyGameObject::ComponentOnMessageParams& params);
    void CompLabelOnReload(const wyGameObject::ComponentOnReloadParams& params);
    wyGameObject::PropertyResult CompLabelGetProperty(const wyGameObject::ComponentGetPropertyParams& params,
                                                      wyGameObject::PropertyDesc& out);
    wyGameObject::PropertyResult CompLabelSetProperty(const wyGameObject::ComponentSetPropertyParams& params);
}

#endif
