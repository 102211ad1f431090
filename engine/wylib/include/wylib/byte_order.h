// wyByteOrder: fixed-width integers read from and written to bytes in a
// stated byte order, for file formats and wire formats.
//
// Little-endian (LE) and big-endian (BE) reads and writes of 16, 32 and 64
// bits at any address: the bytes are copied with memcpy, so an unaligned
// pointer is fine, and compilers turn each call into one load or store plus
// a swap where the host's order differs. Bounds are the caller's: each call
// touches exactly 2, 4 or 8 bytes at p. Not here: colour packing, hashing,
// socket addresses (those keep the system's network-order calls).
// Plain functions, no state: any thread.
#ifndef WY_BYTE_ORDER_H
#define WY_BYTE_ORDER_H

#include <string.h>

#include "wylib/shared_types.h"

namespace wyByteOrder
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    const bool HOST_LITTLE_ENDIAN = false;
#else
    const bool HOST_LITTLE_ENDIAN = true;
#endif

    // v with its bytes in the opposite order.
    inline uint16 Swap16(uint16 v) { return __builtin_bswap16(v); }
    inline uint32 Swap32(uint32 v) { return __builtin_bswap32(v); }
    inline uint64 Swap64(uint64 v) { return __builtin_bswap64(v); }

    // The little-endian value of the 2, 4 or 8 bytes at p.
    inline uint16 ReadU16LE(const uint8* p)
    {
        uint16 v;
        memcpy(&v, p, sizeof(v));
        return HOST_LITTLE_ENDIAN ? v : Swap16(v);
    }

    inline uint32 ReadU32LE(const uint8* p)
    {
        uint32 v;
        memcpy(&v, p, sizeof(v));
        return HOST_LITTLE_ENDIAN ? v : Swap32(v);
    }

    inline uint64 ReadU64LE(const uint8* p)
    {
        uint64 v;
        memcpy(&v, p, sizeof(v));
        return HOST_LITTLE_ENDIAN ? v : Swap64(v);
    }

    // The big-endian value of the 2, 4 or 8 bytes at p.
    inline uint16 ReadU16BE(const uint8* p)
    {
        uint16 v;
        memcpy(&v, p, sizeof(v));
        return HOST_LITTLE_ENDIAN ? Swap16(v) : v;
    }

    inline uint32 ReadU32BE(const uint8* p)
    {
        uint32 v;
        memcpy(&v, p, sizeof(v));
        return HOST_LITTLE_ENDIAN ? Swap32(v) : v;
    }

    inline uint64 ReadU64BE(const uint8* p)
    {
        uint64 v;
        memcpy(&v, p, sizeof(v));
        return HOST_LITTLE_ENDIAN ? Swap64(v) : v;
    }

    // Writes v as 2, 4 or 8 little-endian bytes at p.
    inline void WriteU16LE(uint8* p, uint16 v)
    {
        v = HOST_LITTLE_ENDIAN ? v : Swap16(v);
        memcpy(p, &v, sizeof(v));
    }

    inline void WriteU32LE(uint8* p, uint32 v)
    {
        v = HOST_LITTLE_ENDIAN ? v : Swap32(v);
        memcpy(p, &v, sizeof(v));
    }

    inline void WriteU64LE(uint8* p, uint64 v)
    {
        v = HOST_LITTLE_ENDIAN ? v : Swap64(v);
        memcpy(p, &v, sizeof(v));
    }

    // Writes v as 2, 4 or 8 big-endian bytes at p.
    inline void WriteU16BE(uint8* p, uint16 v)
    {
        v = HOST_LITTLE_ENDIAN ? Swap16(v) : v;
        memcpy(p, &v, sizeof(v));
    }

    inline void WriteU32BE(uint8* p, uint32 v)
    {
        v = HOST_LITTLE_ENDIAN ? Swap32(v) : v;
        memcpy(p, &v, sizeof(v));
    }

    inline void WriteU64BE(uint8* p, uint64 v)
    {
        v = HOST_LITTLE_ENDIAN ? Swap64(v) : v;
        memcpy(p, &v, sizeof(v));
    }
}

#endif
