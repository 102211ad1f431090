// wyVersionedHandle: the 32-bit handles of slot tables, index | version << 16.
//
// A table hands out a slot's index with the slot's version; the version is
// stored in the slot and checked on every lookup, so a handle of a freed or
// reused slot is caught. Version 0 is never handed out: the handle 0 is the
// null handle, and a slot with version 0 is free.
// Limits: 65536 slots; versions wrap after 65535 (skipping 0). Plain
// functions, no state: any thread.
#ifndef WY_VERSIONED_HANDLE_H
#define WY_VERSIONED_HANDLE_H

#include "wylib/shared_types.h"
#include "wylib/wyassert.h"

namespace wyVersionedHandle
{
    // The handle of slot index at version (contract: version is not 0).
    inline uint32 Make(uint16 index, uint16 version)
    {
        WY_ASSERT(version != 0);
        return (uint32)index | ((uint32)version << 16);
    }

    // The slot index a handle names.
    inline uint16 Index(uint32 handle)
    {
        return (uint16)(handle & 0xffff);
    }

    // The version a handle carries; 0 only for the null handle.
    inline uint16 Version(uint32 handle)
    {
        return (uint16)(handle >> 16);
    }

    // The version to hand out after version: the next one, skipping 0.
    inline uint16 Next(uint16 version)
    {
        uint16 next = (uint16)(version + 1);
        return next == 0 ? 1 : next;
    }
}

#endif
