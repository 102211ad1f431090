// Fixed-width integer names used across the engine.
#ifndef WY_SHARED_TYPES_H
#define WY_SHARED_TYPES_H

#include <stdint.h>
#include <stddef.h>

typedef int8_t int8;
typedef uint8_t uint8;
typedef int16_t int16;
typedef uint16_t uint16;
typedef int32_t int32;
typedef uint32_t uint32;
typedef int64_t int64;
typedef uint64_t uint64;
// Signed and pointer-sized, so a data pointer survives the round trip that int32 would cut on
// 64-bit targets.
typedef intptr_t intptr;
typedef uintptr_t uintptr;

// Needs a real array, since a pointer would give its own size divided; uint32 a[4] gives 16 / 4 =
// 4.
#define WY_ARRAY_SIZE(a) (sizeof(a) / sizeof((a)[0]))

#endif
