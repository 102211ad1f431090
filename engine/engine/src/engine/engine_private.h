// Internals shared by the engine's sources.
#ifndef WY_ENGINE_PRIVATE_H
#define WY_ENGINE_PRIVATE_H

#include "engine/engine.h"

namespace wyEngine
{
    // Completes the recording in progress, if any: the file gets its header,
    // the recorder and the frame buffer are freed and both nulled.
    void StopRecording(Engine* engine);
}

#endif
