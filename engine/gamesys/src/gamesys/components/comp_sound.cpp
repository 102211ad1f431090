/*
 * Plays sounds for game objects through a fixed table of play entries held by each collection's
 * world, not by the components. A play message claims a free entry and prepares a sound instance;
 * stop and gain messages find the entries of the sending object's sound again. The per-frame
 * update does the rest: it counts down delays, starts and stops instances, and frees the entries
 * whose instance has finished. An entry is in use exactly while its sound instance is non-null,
 * and its index goes back to the pool when it is cleared.
 */
#include "gamesys/components/comp_sound.h"

#include <stddef.h>
#include <string.h>

#include <vectormath/vectormath.h>
#include <wylib/log.h>

#include "gamesys/components/comp_private.h"
#include "gamesys/gamesys.wbx.h"

namespace wyGameSystem
{
    // The payloads scripts and other components post.
    static_assert(sizeof(wyGameSystemWBX::PlaySound) == 8, "play_sound is 8 bytes");
    // Payload casts the message bytes straight to these types, so a moved field would be read as a
    // wrong number without any error.
    static_assert(offsetof(wyGameSystemWBX::PlaySound, m_Delay) == 0, "play_sound delay at 0");
    static_assert(offsetof(wyGameSystemWBX::PlaySound, m_Gain) == 4, "play_sound gain at 4");
    static_assert(sizeof(wyGameSystemWBX::SetGain) == 4, "set_gain is 4 bytes");

    // The payload of message as T, or null when it is not one (another id,
    // no descriptor, or too few bytes).
    template <typename T>
    static const T* Payload(const wyMessage::Message* message)
    {
        if (message->m_Id != T::m_WBXDescriptor->m_NameHash || message->m_Descriptor == 0 ||
            message->m_DataSize < sizeof(T))
            return 0;
        // The result points into the message itself, so callers copy the values they need beyond
        // the handling of that message.
        return (const T*)message->m_Data;
    }

    // The message's gain is scaled by the resource's own gain: 0.5 on a sound with gain 0.8 sets
    // 0.4. The product is not stored in the entry, so a repeated 0.5 gives 0.4 again and does not
    // accumulate.
    static wySound::Result SetGain(PlayEntry* entry, float gain)
    {
        return wySound::SetParameter(entry->m_SoundInstance, wySound::PARAMETER_GAIN,
                                     Vectormath::Aos::Vector4(gain * entry->m_Sound->m_Gain, 0.0f, 0.0f, 0.0f));
    }

    // Zeroing wipes the instance, factory and sound, so whatever the caller still has to delete or
    // release must be done first or kept in locals.
    static void FreeEntry(SoundWorld* world, uint32 index)
    {
        memset((void*)&world->m_Entries[index], 0, sizeof(PlayEntry));
        world->m_EntryIndices.Push(index);
    }

    wyGameObject::CreateResult CompSoundNewWorld(const wyGameObject::ComponentNewWorldParams& params)
    {
        SoundWorld* world = new SoundWorld();
        // A zeroed entry has a null sound instance, which is what every loop over the table takes
        // as free.
        memset((void*)world->m_Entries, 0, sizeof(world->m_Entries));
        world->m_EntryIndices.SetCapacity(MAX_PLAY_ENTRIES);
        *params.m_World = world;
        return wyGameObject::CREATE_RESULT_OK;
    }

    wyGameObject::CreateResult CompSoundDeleteWorld(const wyGameObject::ComponentDeleteWorldParams& params)
    {
        SoundWorld* world = (SoundWorld*)params.m_World;
        for (uint32 i = 0; i < MAX_PLAY_ENTRIES; ++i)
            if (world->m_Entries[i].m_SoundInstance)
                wySound::Stop(world->m_Entries[i].m_SoundInstance);
        // Mixes out what the stops left, so no instance is deleted playing.
        wySound::Update();
        for (uint32 i = 0; i < MAX_PLAY_ENTRIES; ++i)
        {
            PlayEntry* entry = &world->m_Entries[i];
            if (!entry->m_SoundInstance)
                continue;
            wySound::DeleteSoundInstance(entry->m_SoundInstance);
            // Gives back the reference taken when the play was accepted. The entry is not returned
            // to the pool because the pool goes away with the world.
            wyResource::Release(entry->m_Factory, entry->m_Sound);
        }
        delete world;
        return wyGameObject::CREATE_RESULT_OK;
    }

    // The resource pointer itself is the component's user data. Components have no state of their
    // own, so destroying one has nothing to free, and sounds it started play on.
    wyGameObject::CreateResult CompSoundCreate(const wyGameObject::ComponentCreateParams& params)
    {
        *params.m_UserData = (uintptr_t)params.m_Resource;
        return wyGameObject::CREATE_RESULT_OK;
    }

    wyGameObject::CreateResult CompSoundDestroy(const wyGameObject::ComponentDestroyParams&)
    {
        return wyGameObject::CREATE_RESULT_OK;
    }

    // Nothing to register: the update walks the play entries, not the components.
    wyGameObject::CreateResult CompSoundAddToUpdate(const wyGameObject::ComponentAddToUpdateParams&)
    {
        return wyGameObject::CREATE_RESULT_OK;
    }

    wyGameObject::UpdateResult CompSoundUpdate(const wyGameObject::ComponentsUpdateParams& params)
    {
        SoundWorld* world = (SoundWorld*)params.m_World;
        const float dt = params.m_UpdateContext->m_DT;
        // A failure is remembered and reported at the end, so one bad entry does not keep the
        // others from being updated.
        bool failed = false;
        for (uint32 i = 0; i < MAX_PLAY_ENTRIES; ++i)
        {
            PlayEntry* entry = &world->m_Entries[i];
            if (!entry->m_SoundInstance)
                continue;
            const float old = entry->m_Delay;
            entry->m_Delay = old - dt;
            // The delay keeps falling below zero, and its sign change marks the one frame in which
            // the sound starts. With a delay of 0.03 and steps of 0.02 it goes to 0.01, then
            // -0.01, and starts on the second update. A delay of 0 starts on the first update with
            // a positive step.
            if (entry->m_Delay >= 0.0f)
                continue;
            if (old >= 0.0f)
            {
                // A sound stopped while it waited never starts; its entry is
                // freed at the next update.
                if (!entry->m_StopRequested)
                {
                    wySound::Result r = wySound::Play(entry->m_SoundInstance);
                    if (r != wySound::RESULT_OK)
                    {
                        wyLogError("Error playing sound: (%d)", (int)r);
                        failed = true;
                    }
                }
            }
            else if (wySound::IsPlaying(entry->m_SoundInstance))
            {
                // The entry stays in use after the stop; a later update that finds the instance no
                // longer playing frees it.
                if (entry->m_StopRequested)
                {
                    wySound::Result r = wySound::Stop(entry->m_SoundInstance);
                    if (r != wySound::RESULT_OK)
                    {
                        wyLogError("Error deleting sound: (%d)", (int)r);
                        failed = true;
                    }
                }
            }
            else
            {
                // Reached when the sound has ended, was stopped, was cancelled while waiting, or
                // failed to start.
                wyResource::Release(entry->m_Factory, entry->m_Sound);
                wySound::Result r = wySound::DeleteSoundInstance(entry->m_SoundInstance);
                if (r != wySound::RESULT_OK)
                {
                    wyLogError("Error deleting sound: (%d)", (int)r);
                    failed = true;
                }
                FreeEntry(world, i);
            }
        }
        if (wySound::Update() != wySound::RESULT_OK)
            failed = true;
        return failed ? wyGameObject::UPDATE_RESULT_UNKNOWN_ERROR : wyGameObject::UPDATE_RESULT_OK;
    }

    // Only prepares the instance; playback begins in the update once the delay has run out.
    static void PlaySound(SoundWorld* world, const wyGameObject::ComponentOnMessageParams& params,
                          const wyGameSystemWBX::PlaySound* play)
    {
        if (world->m_EntryIndices.Remaining() == 0)
        {
            LogMessageError(params.m_Message, "A sound could not be played since the sound buffer is full (%d).",
                            (int)MAX_PLAY_ENTRIES);
            return;
        }
        Sound* sound = (Sound*)*params.m_UserData;
        wyGameObject::Collection* collection = wyGameObject::GetCollection(params.m_Instance);
        wyResource::HFactory factory = wyGameObject::GetFactory(collection);
        const uint32 index = world->m_EntryIndices.Pop();
        PlayEntry* entry = &world->m_Entries[index];
        // The entry holds its own reference, so the sound outlives the component that asked for
        // it. The factory is stored beside it so the release needs no component.
        wyResource::IncRef(factory, sound);
        entry->m_Factory = factory;
        entry->m_Sound = sound;
        entry->m_Collection = collection;
        entry->m_InstanceId = wyGameObject::GetIdentifier(params.m_Instance);
        entry->m_Delay = play->m_Delay;
        entry->m_StopRequested = 0;
        wySound::HSoundInstance instance = 0;
        wySound::Result r = wySound::NewSoundInstance(sound->m_SoundData, &instance);
        if (r != wySound::RESULT_OK)
        {
            // Clearing the entry also clears its factory and sound, so the release below uses the
            // local copies.
            FreeEntry(world, index);
            wyResource::Release(factory, sound);
            LogMessageError(params.m_Message, "A sound could not be played, error: %d.", (int)r);
            return;
        }
        entry->m_SoundInstance = instance;
        r = wySound::SetInstanceGroup(instance, sound->m_GroupHash);
        if (r != wySound::RESULT_OK)
            wyLogError("Failed to set sound group (%d)", (int)r);
        // Needs the instance and the sound already stored in the entry, since it reads both.
        SetGain(entry, play->m_Gain);
        // A looping sound holds its entry until a stop message arrives or the world is deleted.
        wySound::SetLooping(instance, sound->m_Looping != 0);
    }

    // Whether entry was started by instance of this component's sound.
    static bool Matches(const PlayEntry* entry, const Sound* sound, wyGameObject::Collection* collection, uint64 id)
    {
        // The instance check skips free entries. Overlapping plays of one sound by the same object
        // all match, so a single message acts on each of them, including those still waiting for
        // their delay.
        return entry->m_SoundInstance && entry->m_Sound == sound && entry->m_Collection == collection &&
               entry->m_InstanceId == id;
    }

    wyGameObject::UpdateResult CompSoundOnMessage(const wyGameObject::ComponentOnMessageParams& params)
    {
        SoundWorld* world = (SoundWorld*)params.m_World;
        const wyMessage::Message* message = params.m_Message;
        if (const wyGameSystemWBX::PlaySound* play = Payload<wyGameSystemWBX::PlaySound>(message))
        {
            PlaySound(world, params, play);
            return wyGameObject::UPDATE_RESULT_OK;
        }
        const Sound* sound = (const Sound*)*params.m_UserData;
        wyGameObject::Collection* collection = wyGameObject::GetCollection(params.m_Instance);
        const uint64 id = wyGameObject::GetIdentifier(params.m_Instance);
        if (message->m_Id == wyGameSystemWBX::StopSound::m_WBXDescriptor->m_NameHash)
        {
            // Only marks the entries; the next updates do the stopping and freeing.
            for (uint32 i = 0; i < MAX_PLAY_ENTRIES; ++i)
                if (Matches(&world->m_Entries[i], sound, collection, id))
                    world->m_Entries[i].m_StopRequested = 1;
        }
        else if (const wyGameSystemWBX::SetGain* gain = Payload<wyGameSystemWBX::SetGain>(message))
        {
            for (uint32 i = 0; i < MAX_PLAY_ENTRIES; ++i)
                if (Matches(&world->m_Entries[i], sound, collection, id) &&
                    SetGain(&world->m_Entries[i], gain->m_Gain) != wySound::RESULT_OK)
                    wyLogError("Fail to set gain on sound");
        }
        return wyGameObject::UPDATE_RESULT_OK;
    }
}
