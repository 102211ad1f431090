// "default": one streaming OpenAL source fed from a small ring of buffers.
#include <AL/al.h>
#include <AL/alc.h>
#include <dlfcn.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>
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

        // ALSA and OpenAL Soft print their own lines to standard error (eight
        // and one on a machine without a sound card, before the engine says
        // it falls back to the null device). Both go to our log at debug
        // level instead. Set up once per process, before the first OpenAL
        // call: OpenAL Soft reads its log settings on that call only.
        struct LibraryLog
        {
            bool m_Routed;
            bool m_OpenALVariableSet; // ALSOFT_LOGFILE is ours until the first open read it
            int m_OpenALFd;           // memory file OpenAL Soft logs into, -1 when not ours
            off_t m_OpenALReadOffset; // what has been passed on so far
            const char* (*m_AlsaStrError)(int);
        };
        LibraryLog g_LibraryLog = {false, false, -1, 0, 0};

        // ALSA's error handler (snd_lib_error_handler_t); its default prints
        // the same text to standard error. Any thread: OpenAL mixes on its own.
        void AlsaError(const char* file, int line, const char* function, int err, const char* format, ...)
            __attribute__((format(printf, 5, 6)));
        void AlsaError(const char* file, int line, const char* function, int err, const char* format, ...)
        {
            char text[512];
            va_list args;
            va_start(args, format);
            vsnprintf(text, sizeof(text), format, args);
            va_end(args);
            if (err != 0 && g_LibraryLog.m_AlsaStrError)
                wyLogDebug("ALSA lib %s:%i:(%s) %s: %s", file, line, function, text, g_LibraryLog.m_AlsaStrError(err));
            else
                wyLogDebug("ALSA lib %s:%i:(%s) %s", file, line, function, text);
        }

        typedef void (*AlsaErrorHandler)(const char*, int, const char*, int, const char*, ...);

        // Through dlopen, not linking: OpenAL Soft brings libasound in (or
        // loads it itself), and the same soname gives us that instance;
        // building needs no ALSA headers, and without ALSA there is nothing
        // to route. The handle stays open so that the handler stays set.
        void RouteAlsa()
        {
            void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
            if (!alsa)
                return;
            int (*set_handler)(AlsaErrorHandler) = (int (*)(AlsaErrorHandler))dlsym(alsa, "snd_lib_error_set_handler");
            g_LibraryLog.m_AlsaStrError = (const char* (*)(int))dlsym(alsa, "snd_strerror");
            if (set_handler)
                set_handler(AlsaError);
        }

        // OpenAL Soft 1.19 has no log callback; ALSOFT_LOGFILE names the file
        // it logs into instead of standard error. A memory file of ours, named
        // by this process's id (a child that inherited the variable would not
        // open a file of its own), and the variable is gone again once read.
        // A user's own ALSOFT_LOGFILE is left alone.
        void RouteOpenALBegin()
        {
            const char* user_file = getenv("ALSOFT_LOGFILE");
            if (user_file && user_file[0]) // OpenAL Soft ignores an empty one too
                return;
            int fd = memfd_create("wy-openal-log", MFD_CLOEXEC);
            if (fd < 0)
                return;
            char path[64];
            snprintf(path, sizeof(path), "/proc/%d/fd/%d", (int)getpid(), fd);
            setenv("ALSOFT_LOGFILE", path, 1);
            g_LibraryLog.m_OpenALFd = fd;
            g_LibraryLog.m_OpenALVariableSet = true;
        }

        void RouteOpenALEnd()
        {
            if (g_LibraryLog.m_OpenALVariableSet)
                unsetenv("ALSOFT_LOGFILE");
            g_LibraryLog.m_OpenALVariableSet = false;
        }

        // Passes OpenAL Soft's new whole lines on. Its log stream is fully
        // buffered and never flushed by it, hence the flush of every stream.
        void DrainOpenALLog()
        {
            if (g_LibraryLog.m_OpenALFd < 0)
                return;
            fflush(0);
            char buffer[512];
            const ssize_t capacity = (ssize_t)sizeof(buffer) - 1;
            for (;;)
            {
                ssize_t n = pread(g_LibraryLog.m_OpenALFd, buffer, (size_t)capacity, g_LibraryLog.m_OpenALReadOffset);
                if (n <= 0)
                    return;
                ssize_t start = 0;
                for (ssize_t i = 0; i < n; ++i)
                {
                    if (buffer[i] != '\n')
                        continue;
                    buffer[i] = 0;
                    if (i > start)
                        wyLogDebug("%s", buffer + start);
                    start = i + 1;
                }
                if (start == 0 && n == capacity)
                {
                    // A line longer than the buffer: pass it on in pieces.
                    buffer[n] = 0;
                    wyLogDebug("%s", buffer);
                    start = n;
                }
                g_LibraryLog.m_OpenALReadOffset += start;
                // The rest is a line still being written, or nothing.
                if (n < capacity)
                    return;
            }
        }

        void RouteLibraryLogs()
        {
            if (g_LibraryLog.m_Routed)
                return;
            g_LibraryLog.m_Routed = true;
            RouteAlsa();
            RouteOpenALBegin();
        }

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
            RouteLibraryLogs();
            ALCdevice* al_device = alcOpenDevice(0);
            RouteOpenALEnd();
            DrainOpenALLog();
            if (!al_device)
            {
                wyLogError("Failed to create OpenAL device");
                return RESULT_UNKNOWN_ERROR;
            }
            ALCcontext* context = alcCreateContext(al_device, 0);
            DrainOpenALLog();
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
            DrainOpenALLog();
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
