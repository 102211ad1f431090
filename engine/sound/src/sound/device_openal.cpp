// "default": one streaming OpenAL source fed from a small ring of buffers.
#include <AL/al.h>
#include <AL/alc.h>
#include <stdlib.h>
#include <wylib/log.h>
#include <wylib/time.h>
#include <wylib/wyassert.h>

#include "sound/sound_private.h"

namespace wySound
{
    namespace
    {
        const uint32 MIX_RATE = 44100;

        struct OpenALDevice
        {
            ALCdevice* m_Device;
            ALCcontext* m_Context;
            ALuint* m_AllBuffers;  // every buffer name, for Close
            ALuint* m_FreeBuffers; // capacity m_BufferCount
            uint32 m_FreeCount;
            uint32 m_BufferCount;
            ALuint m_Source;
            uint32 m_MixRate;
        };

        void CheckAL()
        {
            ALenum e = alGetError();
            if (e != AL_NO_ERROR)
                wyLogError("%s", alGetString(e));
        }

        // Moves every processed buffer back to the free list.
        void CollectProcessed(OpenALDevice* d)
        {
            ALint processed = 0;
            alGetSourcei(d->m_Source, AL_BUFFERS_PROCESSED, &processed);
            while (processed-- > 0)
            {
                ALuint buffer = 0;
                alSourceUnqueueBuffers(d->m_Source, 1, &buffer);
                ALenum e = alGetError();
                if (e != AL_NO_ERROR)
                {
                    wyLogError("%s", alGetString(e));
                    break;
                }
                WY_ASSERT(d->m_FreeCount < d->m_BufferCount);
                d->m_FreeBuffers[d->m_FreeCount++] = buffer;
            }
        }

        int OpenALOpen(const OpenDeviceParams* params, HDevice* device)
        {
            WY_ASSERT(params->m_BufferCount > 0);
            ALCdevice* al_device = alcOpenDevice(0);
            if (!al_device)
            {
                wyLogError("Failed to create OpenAL device");
                return RESULT_UNKNOWN_ERROR;
            }
            ALCcontext* context = alcCreateContext(al_device, 0);
            if (!context)
            {
                wyLogError("Failed to create OpenAL context");
                alcCloseDevice(al_device);
                return RESULT_UNKNOWN_ERROR;
            }
            if (!alcMakeContextCurrent(context))
            {
                wyLogError("Failed to make OpenAL context current");
                alcDestroyContext(context);
                alcCloseDevice(al_device);
                return RESULT_UNKNOWN_ERROR;
            }

            OpenALDevice* d = (OpenALDevice*)calloc(1, sizeof(OpenALDevice));
            WY_ASSERT(d != 0);
            d->m_Device = al_device;
            d->m_Context = context;
            d->m_BufferCount = params->m_BufferCount;
            d->m_AllBuffers = (ALuint*)calloc(d->m_BufferCount, sizeof(ALuint));
            d->m_FreeBuffers = (ALuint*)calloc(d->m_BufferCount, sizeof(ALuint));
            WY_ASSERT(d->m_AllBuffers && d->m_FreeBuffers);
            alGetError();
            alGenBuffers((ALsizei)d->m_BufferCount, d->m_AllBuffers);
            CheckAL();
            for (uint32 i = 0; i < d->m_BufferCount; ++i)
                d->m_FreeBuffers[i] = d->m_AllBuffers[i];
            d->m_FreeCount = d->m_BufferCount;
            alGenSources(1, &d->m_Source);
            CheckAL();
            d->m_MixRate = MIX_RATE;
            *device = d;
            return 0;
        }

        void OpenALClose(HDevice device)
        {
            OpenALDevice* d = (OpenALDevice*)device;
            if (!d)
                return;
            uint32 rounds = 0;
            while (d->m_FreeCount < d->m_BufferCount)
            {
                CollectProcessed(d);
                if (d->m_FreeCount == d->m_BufferCount)
                    break;
                if (rounds % 10 == 0)
                    wyLogInfo("Waiting for OpenAL device to complete");
                ++rounds;
                wyTime::Sleep(10 * 1000);
                if (rounds > 1000)
                {
                    wyLogError("Still buffers in OpenAL. Bailing.");
                    break;
                }
            }
            // Stopped, every queued buffer counts as processed: take them all
            // off the source, so that all of them can be deleted.
            alSourceStop(d->m_Source);
            CheckAL();
            alSourcei(d->m_Source, AL_BUFFER, 0);
            CheckAL();
            alDeleteSources(1, &d->m_Source);
            CheckAL();
            alDeleteBuffers((ALsizei)d->m_BufferCount, d->m_AllBuffers);
            CheckAL();

            if (alcMakeContextCurrent(0))
            {
                alcDestroyContext(d->m_Context);
                if (!alcCloseDevice(d->m_Device))
                    wyLogError("Failed to close OpenAL device");
            }
            else
            {
                wyLogError("Failed to make OpenAL context current");
            }
            free(d->m_AllBuffers);
            free(d->m_FreeBuffers);
            free(d);
        }

        int OpenALQueue(HDevice device, const int16* frames, uint32 frame_count)
        {
            OpenALDevice* d = (OpenALDevice*)device;
            WY_ASSERT(d->m_FreeCount > 0);
            ALuint buffer = d->m_FreeBuffers[0];
            d->m_FreeBuffers[0] = d->m_FreeBuffers[--d->m_FreeCount];
            alBufferData(buffer, AL_FORMAT_STEREO16, frames, (ALsizei)(frame_count * 4), (ALsizei)d->m_MixRate);
            CheckAL();
            alSourceQueueBuffers(d->m_Source, 1, &buffer);
            CheckAL();
            ALint state = 0;
            alGetSourcei(d->m_Source, AL_SOURCE_STATE, &state);
            CheckAL();
            // A source that ran dry stops; start it again with the new buffer.
            if (state != AL_PLAYING)
            {
                alSourcePlay(d->m_Source);
                CheckAL();
            }
            return 0;
        }

        uint32 OpenALFreeBufferSlots(HDevice device)
        {
            OpenALDevice* d = (OpenALDevice*)device;
            CollectProcessed(d);
            return d->m_FreeCount;
        }

        void OpenALDeviceInfo(HDevice device, DeviceInfo* info)
        {
            info->m_MixRate = ((OpenALDevice*)device)->m_MixRate;
        }

        void OpenALStop(HDevice)
        {
            if (!alcMakeContextCurrent(0))
                wyLogError("Failed to stop OpenAL device, could not disable context!");
        }

        void OpenALRestart(HDevice device)
        {
            if (!alcMakeContextCurrent(((OpenALDevice*)device)->m_Context))
                wyLogError("Failed to restart OpenAL device, could not enable context!");
        }
    }

    int GetOpenALSourceState(HDevice device)
    {
        ALint state = 0;
        alGetSourcei(((OpenALDevice*)device)->m_Source, AL_SOURCE_STATE, &state);
        return state;
    }

    DeviceType g_OpenALDevice = {
        "default", OpenALOpen, OpenALClose, OpenALQueue, OpenALFreeBufferSlots, OpenALDeviceInfo,
        OpenALRestart, OpenALStop, 0,
    };
}
