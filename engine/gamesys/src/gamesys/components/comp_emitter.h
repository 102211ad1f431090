// The deprecated emitter component kind: every callback does nothing.
#ifndef WY_GAMESYS_COMP_EMITTER_H
#define WY_GAMESYS_COMP_EMITTER_H

#include <gameobject/gameobject.h>

namespace wyGameSystem
{
    // Five callbacks that satisfy the component interface without touching their params: each
    // returns its OK result at once, so a caller must not expect a world pointer or user data to
    // have been written.
    wyGameObject::CreateResult CompEmitterNewWorld(const wyGameObject::ComponentNewWorldParams& params);
    wyGameObject::CreateResult CompEmitterDeleteWorld(const wyGameObject::ComponentDeleteWorldParams& params);
    wyGameObject::CreateResult CompEmitterCreate(const wyGameObject::ComponentCreateParams& params);
    wyGameObject::CreateResult CompEmitterDestroy(const wyGameObject::ComponentDestroyParams& params);
    wyGameObject::UpdateResult CompEmitterOnMessage(const wyGameObject::ComponentOnMessageParams& params);
}

#endif
