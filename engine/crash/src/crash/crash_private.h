// Internals of wyCrash that its tests and fuzz target reach.
#ifndef WY_CRASH_PRIVATE_H
#define WY_CRASH_PRIVATE_H

#include <stddef.h>

#include "crash/crash.h"

namespace wyCrash
{
    // Bytes of symbol text the extra data may hold: two short of the field,
    // so the text always ends with a NUL inside it.
    const uint32 EXTRA_TEXT_MAX = EXTRA_MAX - 2;

    // The dump layout is fixed: a change here changes the file format.
    static_assert(offsetof(AppState, m_EngineHash) == 32, "dump layout");
    static_assert(offsetof(AppState, m_DeviceModel) == 160, "dump layout");
    static_assert(offsetof(AppState, m_Territory) == 312, "dump layout");
    static_assert(offsetof(AppState, m_AndroidBuildFingerprint) == 320, "dump layout");
    static_assert(offsetof(AppState, m_UserData) == 448, "dump layout");
    static_assert(offsetof(AppState, m_ModuleName) == 8640, "dump layout");
    static_assert(offsetof(AppState, m_ModuleAddr) == 16832, "dump layout");
    static_assert(offsetof(AppState, m_Signum) == 17856, "dump layout");
    static_assert(offsetof(AppState, m_PtrCount) == 17860, "dump layout");
    static_assert(offsetof(AppState, m_Ptr) == 17864, "dump layout");
    static_assert(offsetof(AppState, m_Extra) == 18376, "dump layout");
    static_assert(sizeof(AppState) == 51144, "dump layout");

    // The state a fault writes.
    AppState* GetCurrentState();

    // Module i of state: the part of path after its last '/' (all of path
    // without one), cut to 63 characters, and addr.
    void SetModule(AppState* state, uint32 index, const char* path, uint64 addr);

    // Collects symbol lines, as they arrive in pieces, into the extra data:
    // only whole lines are kept, and the first line that would take the text
    // past EXTRA_TEXT_MAX bytes ends the collection (m_Full).
    struct ExtraWriter
    {
        char* m_Out;        // the extra data, EXTRA_MAX bytes
        uint32 m_Length;    // bytes written
        uint32 m_LineStart; // start of the line being written
        bool m_Full;        // a line did not fit; later bytes are dropped
    };
    void ExtraBegin(ExtraWriter* writer, char* out);
    void ExtraAppend(ExtraWriter* writer, const char* bytes, uint32 size);
    // Drops an unfinished last line and NUL-terminates the text.
    void ExtraEnd(ExtraWriter* writer);
}

#endif
