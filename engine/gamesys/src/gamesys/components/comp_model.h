// The model component ("modelc"): the skinned model implementation
// (comp_rig_model.h) over the model vertex (position, 16-bit texture
// coordinates, normal through the inverse transpose of the model matrix),
// with up to 32 textures, the material's own blending, bone objects kept
// across rebuilds, and the model's messages and texts. Keyframe events are
// not for models: they are logged and nothing is posted.
#ifndef WY_GAMESYS_COMP_MODEL_H
#define WY_GAMESYS_COMP_MODEL_H

#include <gameobject/gameobject.h>

#include "gamesys/components/comp_rig_model.h"

namespace wyGameSystem
{
    extern const RigModelKind MODEL_KIND;

    wyGameObject::CreateResult CompModelNewWorld(const wyGameObject::ComponentNewWorldParams& params);
    wyGameObject::CreateResult CompModelDeleteWorld(const wyGameObject::ComponentDeleteWorldParams& params);
    wyGameObject::CreateResult CompModelCreate(const wyGameObject::ComponentCreateParams& params);
    wyGameObject::CreateResult CompModelDestroy(const wyGameObject::ComponentDestroyParams& params);
    wyGameObject::CreateResult CompModelAddToUpdate(const wyGameObject::ComponentAddToUpdateParams& params);
    wyGameObject::UpdateResult CompModelUpdate(const wyGameObject::ComponentsUpdateParams& params);
    wyGameObject::UpdateResult CompModelRender(const wyGameObject::ComponentsRenderParams& params);
    wyGameObject::UpdateResult CompModelOnMessage(const wyGameObject::ComponentOnMessageParams& params);
    wyGameObject::PropertyResult CompModelGetProperty(const wyGameObject::ComponentGetPropertyParams& params,
                                                      wyGameObject::PropertyDesc& out);
    wyGameObject::PropertyResult CompModelSetProperty(const wyGameObject::ComponentSetPropertyParams& params);
}

#endif
