// Internals of the WBX registry and encoder that the library's own tests use.
#ifndef WY_WBX_PRIVATE_H
#define WY_WBX_PRIVATE_H

#include "wbx/wbx_codec.h"

namespace wyWBX
{
    // Frees the registry (no buckets) and empties the registration list, as
    // at program start; the unit list stays.
    void InternalResetRegistry();
    // Head of the unit list (lowest rank first).
    const SchemaUnit* InternalGetFirstUnit();

    // The encoder's sizing pass: the encoded size of every sub-message, once
    // each, in the order the writing pass needs them (sizes is emptied
    // first), and the whole encoding's size in *total (0 on failure).
    Result SaveMessageSubSizes(const void* message, const Descriptor* descriptor, wyArray<uint32>& sizes, uint32* total);
}

#endif
