// The sound component ("soundc"): plays its sound resource on request. Each
// "play_sound" takes one of the collection's 32 play entries and makes a
// sound instance that starts after the message's delay; "stop_sound" and
// "set_gain" reach the entries the receiving game object started of the
// component's own sound. Playing sounds outlive the component that started
// them: an entry ends when its sound does, or with its collection. The
// component keeps no record of its own; its user data is its resource.
#ifndef WY_GAMESYS_COMP_SOUND_H
#define WY_GAMESYS_COMP_SOUND_H

#include <gameobject/gameobject.h>
#include <resource/resource.h>
#include <sound/sound.h>
#include <wylib/index_pool.h>

#include "gamesys/resources/res_sound.h"

namespace wyGameSystem
{
    const uint32 MAX_PLAY_ENTRIES = 32;

    // One requested sound; free while m_SoundInstance is null.
    struct PlayEntry
    {
        wyResource::HFactory m_Factory;        // the collection's
        Sound* m_Sound;                         // one reference
        wySound::HSoundInstance m_SoundInstance;
        // The game object that asked, by collection and id: sounds outlive
        // their objects, and an address may be reused by a later object.
        wyGameObject::Collection* m_Collection;
        uint64 m_InstanceId;
        float m_Delay;                          // seconds left before it starts; negative once started
        uint8 m_StopRequested : 1;
    };

    struct SoundWorld
    {
        PlayEntry m_Entries[MAX_PLAY_ENTRIES];
        wyIndexPool32 m_EntryIndices;           // the free entries
    };

    wyGameObject::CreateResult CompSoundNewWorld(const wyGameObject::ComponentNewWorldParams& params);
    wyGameObject::CreateResult CompSoundDeleteWorld(const wyGameObject::ComponentDeleteWorldParams& params);
    wyGameObject::CreateResult CompSoundCreate(const wyGameObject::ComponentCreateParams& params);
    wyGameObject::CreateResult CompSoundDestroy(const wyGameObject::ComponentDestroyParams& params);
    wyGameObject::CreateResult CompSoundAddToUpdate(const wyGameObject::ComponentAddToUpdateParams& params);
    wyGameObject::UpdateResult CompSoundUpdate(const wyGameObject::ComponentsUpdateParams& params);
    wyGameObject::UpdateResult CompSoundOnMessage(const wyGameObject::ComponentOnMessageParams& params);
}

#endif
