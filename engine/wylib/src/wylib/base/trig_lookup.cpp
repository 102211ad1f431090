/*
 * Approximates sine and cosine by linear interpolation in a table that covers one full turn.
 * AngleToSteps turns radians into integer steps, 65536 to the turn, and Cos splits the low 16 bits
 * into a table index and a fraction; Sin shifts the angle and goes through Cos.
 */
#include <math.h>

#include "wylib/trig_lookup.h"

namespace wyTrigLookup
{
    // Entry i is cos(2*pi*i/128): entry 32 is a quarter turn and entry 64 half a turn. The end
    // needs no closing 1.0, as Cos wraps back to entry 0.
    const float COS_TABLE[COS_TABLE_SIZE] = {
        1.0f, 0.998795456f, 0.995184727f, 0.989176510f, 0.980785280f, 0.970031253f, 0.956940336f, 0.941544065f,
        0.923879533f, 0.903989293f, 0.881921264f, 0.857728610f, 0.831469612f, 0.803207531f, 0.773010453f, 0.740951125f,
        0.707106781f, 0.671558955f, 0.634393284f, 0.595699304f, 0.555570233f, 0.514102744f, 0.471396737f, 0.427555093f,
        0.382683432f, 0.336889853f, 0.290284677f, 0.242980180f, 0.195090322f, 0.146730474f, 0.098017140f, 0.049067674f,
        0.0f, -0.049067674f, -0.098017140f, -0.146730474f, -0.195090322f, -0.242980180f, -0.290284677f, -0.336889853f,
        -0.382683432f, -0.427555093f, -0.471396737f, -0.514102744f, -0.555570233f, -0.595699304f, -0.634393284f, -0.671558955f,
        -0.707106781f, -0.740951125f, -0.773010453f, -0.803207531f, -0.831469612f, -0.857728610f, -0.881921264f, -0.903989293f,
        -0.923879533f, -0.941544065f, -0.956940336f, -0.970031253f, -0.980785280f, -0.989176510f, -0.995184727f, -0.998795456f,
        -1.0f, -0.998795456f, -0.995184727f, -0.989176510f, -0.980785280f, -0.970031253f, -0.956940336f, -0.941544065f,
        -0.923879533f, -0.903989293f, -0.881921264f, -0.857728610f, -0.831469612f, -0.803207531f, -0.773010453f, -0.740951125f,
        -0.707106781f, -0.671558955f, -0.634393284f, -0.595699304f, -0.555570233f, -0.514102744f, -0.471396737f, -0.427555093f,
        -0.382683432f, -0.336889853f, -0.290284677f, -0.242980180f, -0.195090322f, -0.146730474f, -0.098017140f, -0.049067674f,
        0.0f, 0.049067674f, 0.098017140f, 0.146730474f, 0.195090322f, 0.242980180f, 0.290284677f, 0.336889853f,
        0.382683432f, 0.427555093f, 0.471396737f, 0.514102744f, 0.555570233f, 0.595699304f, 0.634393284f, 0.671558955f,
        0.707106781f, 0.740951125f, 0.773010453f, 0.803207531f, 0.831469612f, 0.857728610f, 0.881921264f, 0.903989293f,
        0.923879533f, 0.941544065f, 0.956940336f, 0.970031253f, 0.980785280f, 0.989176510f, 0.995184727f, 0.998795456f,
    };

    // 65536 / (2*pi): table steps per radian.
    static const double STEPS_PER_RADIAN = 10430.378350470453;
    static const double TWO_PI = 6.283185307179586;
    // 2^63: the first scaled value that no int64 holds.
    static const double INT64_LIMIT = 9223372036854775808.0;

    int32 AngleToSteps(float radians)
    {
        // Curves and scripts pass values unchecked, and converting a float
        // that does not fit the integer is undefined: guard before truncating.
        if (!isfinite(radians))
            return 0;
        double scaled = (double)radians * STEPS_PER_RADIAN;
        // Reached only by huge angles, from about 8.8e14 radians; fmod brings them within one
        // turn, so the cast below fits.
        if (scaled >= INT64_LIMIT || scaled <= -INT64_LIMIT)
            scaled = fmod((double)radians, TWO_PI) * STEPS_PER_RADIAN;
        // The low 32 bits of the truncated value: whole turns drop out.
        return (int32)(uint32)(uint64)(int64)scaled;
    }

    float Cos(float radians)
    {
        const uint32 u = (uint32)AngleToSteps(radians);
        // Each entry spans 512 steps, and the mask drops whole turns. Negative angles work through
        // two's complement: -pi/2 is -16384 steps, whose low 16 bits are 49152, giving entry 96.
        const uint32 i = (u >> 9) & (COS_TABLE_SIZE - 1);
        const float f = (float)(u & 511) / 512.0f;
        // For 1 radian, u is 10430, i is 20 and f is 190/512, which blends 0.5556 and 0.5141 to
        // about 0.5402. The mask on i + 1 makes entry 127 blend with entry 0.
        return f * COS_TABLE[(i + 1) & (COS_TABLE_SIZE - 1)] + (1.0f - f) * COS_TABLE[i];
    }

    float Sin(float radians)
    {
        // A non-finite angle counts as 0 here too: sin 0, not cos 0.
        if (!isfinite(radians))
            radians = 0.0f;
        // Uses sin(x) = cos(x - pi/2), so one table serves both.
        return Cos(radians - 1.57079632679f);
    }
}
