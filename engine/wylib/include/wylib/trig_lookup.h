// wyTrigLookup: the table cosine and sine that rotations about one axis use
// where every platform must give the same bits (Euler angles, particle spin,
// IK about Z).
//
// What it is: 128 samples of cos(2*pi*k/128) and a lookup with linear
// interpolation between neighbouring samples. The angle is scaled to 65536
// steps per turn and truncated toward zero to a signed 32-bit integer u;
// sample index (u >> 9) & 127, weight (u & 511) / 512 toward the next sample.
// sin(x) is cos(x - pi/2). The error against the exact cosine is below 4e-4.
// Any float is accepted: a non-finite angle counts as 0, one too large for
// a 64-bit integer after scaling is first reduced with fmod(x, 2*pi), and the
// rest convert through a 64-bit integer keeping its low 32 bits (the wrap of
// a full turn every 65536 steps).
// Threads: read-only table, no state. Allocates nothing.
#ifndef WY_TRIG_LOOKUP_H
#define WY_TRIG_LOOKUP_H

#include "wylib/shared_types.h"

namespace wyTrigLookup
{
    const uint32 COS_TABLE_SIZE = 128;
    // cos(2*pi*k/128) for k = 0 ... 127.
    extern const float COS_TABLE[COS_TABLE_SIZE];

    // The angle (radians) in the table's steps: x * 65536 / (2*pi) truncated
    // toward zero, wrapped to 32 bits, under the guards above.
    int32 AngleToSteps(float radians);
    float Cos(float radians);
    float Sin(float radians);
}

#endif
