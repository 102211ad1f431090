// The spine model component ("spinemodelc"): the skinned model
// implementation (comp_rig_model.h) over the spine vertex (position, uv,
// colour bytes), with the spine model's messages, texts and its keyframe
// events ("spine_event", to the listener or else to the game object).
#ifndef WY_GAMESYS_COMP_SPINE_MODEL_H
#define WY_GAMESYS_COMP_SPINE_MODEL_H

#include <gameobject/gameobject.h>

#include "gamesys/components/comp_rig_model.h"

namespace wyGameSystem
{
    extern const RigModelKind SPINE_MODEL_KIND;

    wyGameObject::CreateResult CompSpineModelNewWorld(const wyGameObject::ComponentNewWorldParams& params);
    wyGameObject::CreateResult CompSpineModelDeleteWorld(const wyGameObject::ComponentDeleteWorldParams& params);
    wyGameObject::CreateResult CompSpineModelCreate(const wyGameObject::ComponentCreateParams& params);
    wyGameObject::CreateResult CompSpineModelDestroy(const wyGameObject::ComponentDestroyParams& params);
    wyGameObject::CreateResult CompSpineModelAddToUpdate(const wyGameObject::ComponentAddToUpdateParams& params);
    wyGameObject::UpdateResult CompSpineModelUpdate(const wyGameObject::ComponentsUpdateParams& params);
    wyGameObject::UpdateResult CompSpineModelRender(const wyGameObject::ComponentsRenderParams& params);
    wyGameObject::UpdateResult CompSpineModelOnMessage(const wyGameObject::ComponentOnMessageParams& params);
    void CompSpineModelOnReload(const wyGameObject::ComponentOnReloadParams& params);
    wyGameObject::PropertyResult CompSpineModelGetProperty(const wyGameObject::ComponentGetPropertyParams& params,
                                                           wyGameObject::PropertyDesc& out);
    wyGameObject::PropertyResult CompSpineModelSetProperty(const wyGameObject::ComponentSetPropertyParams& params);

    // For the spine module: false when the instance has no such IK constraint.
    bool CompSpineModelSetIKTargetInstance(RigModelComponent* c, uint64 constraint_id, float mix, uint64 instance_id);
    bool CompSpineModelSetIKTargetPosition(RigModelComponent* c, uint64 constraint_id, float mix,
                                           const Vectormath::Aos::Point3& position);
}

#endif
