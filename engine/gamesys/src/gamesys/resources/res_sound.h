// The sound resources: "wavc" and "oggc" (a whole encoded sound file, whose
// object is the sound system's sound data) and "soundc" (how one of those is
// played: looping, mixing group and gain). No context.
#ifndef WY_GAMESYS_RES_SOUND_H
#define WY_GAMESYS_RES_SOUND_H

#include <resource/resource.h>
#include <sound/sound.h>

namespace wyGameSystem
{
    // The object of a "soundc" resource.
    struct Sound
    {
        wySound::HSoundData m_SoundData; // the "wavc"/"oggc" resource, one reference
        uint64 m_GroupHash;              // hash of the group name; "master" by default
        float m_Gain;                    // times each play_sound's gain; default 1
        uint8 m_Looping;                 // 1 when the file's looping is non-zero
    };

    // The decoder a sound data resource is read with: Ogg Vorbis for a name
    // of at least 6 characters ending in ".oggc", WAV for any other.
    wySound::SoundDataType SoundDataTypeOf(const char* name);

    // "wavc" and "oggc": the bytes copied into new sound data (-11 when the
    // sound system refuses them); a reload replaces them in place, so
    // instances made later play the new bytes while older ones go on.
    wyResource::Result ResSoundDataCreate(const wyResource::ResourceCreateParams& params);
    wyResource::Result ResSoundDataDestroy(const wyResource::ResourceDestroyParams& params);
    wyResource::Result ResSoundDataRecreate(const wyResource::ResourceRecreateParams& params);

    // "soundc": a sound_desc naming a "wavc" or "oggc" resource (any other
    // kind is -13). Its group is made when missing; a group the sound system
    // cannot make is logged and the sound plays in "master". A reload does
    // nothing: a changed description takes effect on the next run.
    wyResource::Result ResSoundPreload(const wyResource::ResourcePreloadParams& params);
    wyResource::Result ResSoundCreate(const wyResource::ResourceCreateParams& params);
    wyResource::Result ResSoundDestroy(const wyResource::ResourceDestroyParams& params);
    wyResource::Result ResSoundRecreate(const wyResource::ResourceRecreateParams& params);
}

#endif
