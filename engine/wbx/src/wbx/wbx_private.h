// Internals of the WBX registry that the library's own tests use.
#ifndef WY_WBX_PRIVATE_H
#define WY_WBX_PRIVATE_H

#include "wbx/wbx.h"

namespace wyWBX
{
    // Frees the registry (no buckets) and empties the registration list, as
    // at program start; the unit list stays.
    void InternalResetRegistry();
    // Head of the unit list (lowest rank first).
    const SchemaUnit* InternalGetFirstUnit();
}

#endif
