// The recording device: the null device's twin for tests of the code above
// the graphics device (renderer, GUI, game systems). It takes every call
// without a display like the null device and also
//   - writes each call with its operands as one line of text to a fixed log,
//     "UseProgram(3)", "Uniform4fv(2, 1, [1 0 0.5 1])", in call order;
//   - answers uniform reflection (the active-uniform count, each uniform's
//     name and type, and location look-ups by name) from a scripted list,
//     the same for every program;
//   - can be told to fail every link.
// The error, string and integer queries are answered but not logged.
// Object names come from a counter that Reset restarts at 1, so a test can
// predict them. The log holds MAX_RECORDED_CALLS lines of up to
// MAX_RECORDED_CALL_LENGTH bytes; further calls are counted as dropped.
// Select it with SetDevice(GetRecordingDevice()) while no context exists.
// Main thread only; the state is process-wide.
#ifndef WY_GRAPHICS_RECORDING_H
#define WY_GRAPHICS_RECORDING_H

#include <stdint.h>

#include "graphics/graphics.h"
#include "graphics/graphics_device.h"

namespace wyGraphics
{
    const uint32_t MAX_RECORDED_CALLS = 16384;
    const uint32_t MAX_RECORDED_CALL_LENGTH = 160;
    const uint32_t MAX_RECORDED_UNIFORMS = 64;

    // One active uniform of the scripted list.
    struct RecordedUniform
    {
        const char* m_Name;  // reported name; kept by pointer until the next SetRecordedUniforms or Reset
        Type m_Type;         // reported GL type
        int32_t m_Location;  // answered to a look-up of exactly m_Name; -1 for none
    };

    const Device* GetRecordingDevice();
    // Empties the log and the scripted uniforms, clears the link failure,
    // turns logging on and restarts object names at 1.
    void ResetRecording();
    // Logging on (default) or off; calls are still answered while off.
    void SetRecordingEnabled(bool enabled);
    // The uniforms every program reports, in this order (count at most
    // MAX_RECORDED_UNIFORMS, contract); the list is copied, the names are not.
    void SetRecordedUniforms(const RecordedUniform* uniforms, uint32_t count);
    // While set, every link reports failure (the program's link status is 0).
    void SetRecordedLinkFailure(bool fail);
    // Lines in the log, the line at index (below the count, contract), and
    // the calls dropped because the log was full.
    uint32_t GetRecordedCallCount();
    const char* GetRecordedCall(uint32_t index);
    uint32_t GetDroppedCallCount();
    // Empties the log only.
    void ClearRecordedCalls();
}

#endif
