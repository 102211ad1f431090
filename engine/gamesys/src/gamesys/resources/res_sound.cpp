/*
 * Turns encoded sound files and sound descriptions into resource objects. Preload decodes a
 * description and hints the sound file it names; create then takes a reference to that file's
 * data, copies looping, gain and group hash into a Sound and frees the decoded message. Reloaded
 * bytes go into the existing sound data handle, so a Sound's handle stays valid when its file is
 * reloaded. Destroying a Sound gives back its one reference to the data.
 */
#include "gamesys/resources/res_sound.h"

#include <string.h>

#include <resource/resource_preloader.h>
#include <wbx/wbx_codec.h>
#include <wylib/hash.h>
#include <wylib/log.h>

#include "gamesys/sound.wbx.h"

namespace wyGameSystem
{
    using wySoundWBX::SoundDesc;

    static const char* Text(const char* text) { return text ? text : ""; }

    wySound::SoundDataType SoundDataTypeOf(const char* name)
    {
        // A bare ".oggc" has length 5 and counts as WAV; "a.oggc" has length 6, is compared from
        // index 1 and counts as Ogg Vorbis. Null gets length 0 and so WAV, without being read.
        const size_t length = name ? strlen(name) : 0;
        if (length >= 6 && strcmp(name + length - 5, ".oggc") == 0)
            return wySound::SOUND_DATA_TYPE_OGG_VORBIS;
        return wySound::SOUND_DATA_TYPE_WAV;
    }

    wyResource::Result ResSoundDataCreate(const wyResource::ResourceCreateParams& params)
    {
        wySound::HSoundData data = 0;
        // The decoder is chosen from the resource's name, not from the bytes. Whatever error the
        // sound system gives, the factory sees RESULT_OUT_OF_RESOURCES.
        if (wySound::NewSoundData(params.m_Buffer, params.m_BufferSize, SoundDataTypeOf(params.m_Name), &data) !=
            wySound::RESULT_OK)
            return wyResource::RESULT_OUT_OF_RESOURCES;
        params.m_Resource->m_Resource = data;
        return wyResource::RESULT_OK;
    }

    wyResource::Result ResSoundDataDestroy(const wyResource::ResourceDestroyParams& params)
    {
        if (wySound::DeleteSoundData((wySound::HSoundData)params.m_Resource->m_Resource) != wySound::RESULT_OK)
            return wyResource::RESULT_INVALID_ARGUMENT;
        return wyResource::RESULT_OK;
    }

    wyResource::Result ResSoundDataRecreate(const wyResource::ResourceRecreateParams& params)
    {
        wySound::HSoundData data = (wySound::HSoundData)params.m_Resource->m_Resource;
        if (wySound::SetSoundData(data, params.m_Buffer, params.m_BufferSize) != wySound::RESULT_OK)
            return wyResource::RESULT_INVALID_ARGUMENT;
        return wyResource::RESULT_OK;
    }

    static wyResource::Result Decode(const void* buffer, uint32 size, SoundDesc** out)
    {
        void* message = 0;
        if (wyWBX::LoadMessage(buffer, size, SoundDesc::m_WBXDescriptor, &message) != wyWBX::RESULT_OK)
            return wyResource::RESULT_FORMAT_ERROR;
        *out = (SoundDesc*)message;
        return wyResource::RESULT_OK;
    }

    // The sound data at path, which must be a "wavc" or "oggc" resource.
    static wyResource::Result GetSoundData(wyResource::HFactory factory, const char* path, void** out)
    {
        void* resource = 0;
        wyResource::Result r = wyResource::Get(factory, path, &resource);
        if (r != wyResource::RESULT_OK)
            return r;
        // The object is later cast to sound data with no further check, so its type is settled
        // here against the types registered for both extensions. A lookup that fails counts as a
        // wrong kind, and the reference taken by Get is given back.
        wyResource::ResourceType type = 0, wav = 0, ogg = 0;
        const bool known = wyResource::GetType(factory, resource, &type) == wyResource::RESULT_OK &&
                           wyResource::GetTypeFromExtension(factory, "wavc", &wav) == wyResource::RESULT_OK &&
                           wyResource::GetTypeFromExtension(factory, "oggc", &ogg) == wyResource::RESULT_OK;
        if (!known || (type != wav && type != ogg))
        {
            wyLogError("%s is not a wavc or oggc resource.", path);
            wyResource::Release(factory, resource);
            return wyResource::RESULT_FORMAT_ERROR;
        }
        *out = resource;
        return wyResource::RESULT_OK;
    }

    wyResource::Result ResSoundPreload(const wyResource::ResourcePreloadParams& params)
    {
        SoundDesc* desc = 0;
        wyResource::Result r = Decode(params.m_Buffer, params.m_BufferSize, &desc);
        if (r != wyResource::RESULT_OK)
            return r;
        // The hint names the file that create will ask for. The decoded message is not freed here,
        // because it passes to create as the preload data.
        wyResource::PreloadHint(params.m_HintInfo, Text(desc->m_Sound));
        *params.m_PreloadData = desc;
        return wyResource::RESULT_OK;
    }

    wyResource::Result ResSoundCreate(const wyResource::ResourceCreateParams& params)
    {
        SoundDesc* desc = (SoundDesc*)params.m_PreloadData;
        // Without preload data the file is decoded here. Either way desc is owned from this point
        // and freed at the end, whether or not the sound data was got.
        if (!desc)
        {
            wyResource::Result r = Decode(params.m_Buffer, params.m_BufferSize, &desc);
            if (r != wyResource::RESULT_OK)
                return r;
        }
        void* data = 0;
        wyResource::Result r = GetSoundData(params.m_Factory, Text(desc->m_Sound), &data);
        if (r == wyResource::RESULT_OK)
        {
            // This points into desc, so hashing it, making the group and logging it all have to
            // come before FreeMessage.
            const char* group = Text(desc->m_Group);
            Sound* sound = new Sound();
            sound->m_SoundData = (wySound::HSoundData)data;
            sound->m_Looping = desc->m_Looping != 0 ? 1 : 0;
            sound->m_GroupHash = wyHashString64(group);
            sound->m_Gain = desc->m_Gain;
            // Instances of a sound whose group is missing play in "master".
            wySound::Result sr = wySound::AddGroup(group);
            if (sr != wySound::RESULT_OK)
                wyLogError("Failed to create group '%s' (%d)", group, (int)sr);
            params.m_Resource->m_Resource = sound;
        }
        wyWBX::FreeMessage(desc);
        return r;
    }

    // The sound data handle is the very pointer that Get returned, so it can be released as a
    // resource. The mixing group is left alone, as other sounds may name it too.
    wyResource::Result ResSoundDestroy(const wyResource::ResourceDestroyParams& params)
    {
        Sound* sound = (Sound*)params.m_Resource->m_Resource;
        wyResource::Release(params.m_Factory, sound->m_SoundData);
        delete sound;
        return wyResource::RESULT_OK;
    }

    wyResource::Result ResSoundRecreate(const wyResource::ResourceRecreateParams&)
    {
        // Playing entries hold this object; a changed description is read on the next run.
        return wyResource::RESULT_OK;
    }
}
