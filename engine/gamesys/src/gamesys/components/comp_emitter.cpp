// The "emitterc" component kind: emitter files are no longer supported, so
// the kind exists only for old content to load; it makes no world and no
// component data and ignores every message.
#include "gamesys/components/comp_emitter.h"

namespace wyGameSystem
{
    wyGameObject::CreateResult CompEmitterNewWorld(const wyGameObject::ComponentNewWorldParams&)
    {
        return wyGameObject::CREATE_RESULT_OK;
    }

    wyGameObject::CreateResult CompEmitterDeleteWorld(const wyGameObject::ComponentDeleteWorldParams&)
    {
        return wyGameObject::CREATE_RESULT_OK;
    }

    wyGameObject::CreateResult CompEmitterCreate(const wyGameObject::ComponentCreateParams&)
    {
        return wyGameObject::CREATE_RESULT_OK;
    }

    wyGameObject::CreateResult CompEmitterDestroy(const wyGameObject::ComponentDestroyParams&)
    {
        return wyGameObject::CREATE_RESULT_OK;
    }

    wyGameObject::UpdateResult CompEmitterOnMessage(const wyGameObject::ComponentOnMessageParams&)
    {
        return wyGameObject::UPDATE_RESULT_OK;
    }
}
