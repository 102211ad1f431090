// wyEasing: easing curves. Given the normalised time of an animation (0 at
// its start, 1 at its end) a curve gives the progress to apply.
//
// What it is: 41 built-in curves sampled 64 times each (EASING_LOOKUP, built
// once on first use from the curves' formulas) and custom curves whose
// samples the caller supplies as a FloatVector. Both evaluate by linear
// interpolation between neighbouring samples, with t clamped to [0, 1].
// What it does not do: it never frees a custom curve's samples; the curve's
// owner runs release_callback when it is done with the curve.
// Threads: the table is built under the C++ static-initialisation guard; after
// that evaluation is read-only and safe from any thread.
#ifndef WY_VECTORMATH_EASING_H
#define WY_VECTORMATH_EASING_H

#include <math.h>

#include "vectormath/float_vector.h"
#include <wylib/wyassert.h>

namespace wyEasing
{
    enum Type
    {
        TYPE_LINEAR = 0,
        TYPE_INQUAD = 1, TYPE_OUTQUAD = 2, TYPE_INOUTQUAD = 3, TYPE_OUTINQUAD = 4,
        TYPE_INCUBIC = 5, TYPE_OUTCUBIC = 6, TYPE_INOUTCUBIC = 7, TYPE_OUTINCUBIC = 8,
        TYPE_INQUART = 9, TYPE_OUTQUART = 10, TYPE_INOUTQUART = 11, TYPE_OUTINQUART = 12,
        TYPE_INQUINT = 13, TYPE_OUTQUINT = 14, TYPE_INOUTQUINT = 15, TYPE_OUTINQUINT = 16,
        TYPE_INSINE = 17, TYPE_OUTSINE = 18, TYPE_INOUTSINE = 19, TYPE_OUTINSINE = 20,
        TYPE_INEXPO = 21, TYPE_OUTEXPO = 22, TYPE_INOUTEXPO = 23, TYPE_OUTINEXPO = 24,
        TYPE_INCIRC = 25, TYPE_OUTCIRC = 26, TYPE_INOUTCIRC = 27, TYPE_OUTINCIRC = 28,
        TYPE_INELASTIC = 29, TYPE_OUTELASTIC = 30, TYPE_INOUTELASTIC = 31, TYPE_OUTINELASTIC = 32,
        TYPE_INBACK = 33, TYPE_OUTBACK = 34, TYPE_INOUTBACK = 35, TYPE_OUTINBACK = 36,
        TYPE_INBOUNCE = 37, TYPE_OUTBOUNCE = 38, TYPE_INOUTBOUNCE = 39, TYPE_OUTINBOUNCE = 40,
        TYPE_COUNT = 41,
        TYPE_FLOAT_VECTOR = 41, // a custom curve: the samples are Curve::vector
    };

    static const int SAMPLE_COUNT = 64; // samples read per built-in row, t = i / 63
    static const int ROW_SIZE = 65;     // sample 64 repeats sample 63 and is never read

    struct Curve;
    typedef void (*ReleaseCallback)(Curve* curve);

    // Passed by value. Evaluation reads only type and vector.
    struct Curve
    {
        Curve() : type(TYPE_LINEAR), vector(0), release_callback(0), userdata1(0), userdata2(0) {}
        explicit Curve(Type t) : type(t), vector(0), release_callback(0), userdata1(0), userdata2(0) {}
        Type type;
        wyVMath::FloatVector* vector; // custom samples, with TYPE_FLOAT_VECTOR only
        ReleaseCallback release_callback; // releases the owner of the samples, or 0
        void* userdata1;
        void* userdata2;
    };

    namespace detail
    {
        static const double PI = 3.14159265358979323846;

        inline double In(int family, double t)
        {
            switch (family)
            {
            case 0: return t * t;
            case 1: return t * t * t;
            case 2: return t * t * t * t;
            case 3: return t * t * t * t * t;
            case 4: return 1.0 - cos(t * PI / 2.0);
            case 5: return t == 0.0 ? 0.0 : (t == 1.0 ? 1.0 : pow(2.0, 10.0 * (t - 1.0)) - 0.001);
            case 6: return 1.0 - sqrt(1.0 - t * t);
            case 7:
            {
                if (t == 0.0 || t == 1.0)
                    return t;
                const double p = 0.3;
                return -(pow(2.0, 10.0 * (t - 1.0)) * sin((t - 1.0 - p / 4.0) * 2.0 * PI / p));
            }
            case 8:
            {
                const double s = 1.70158;
                return t * t * ((s + 1.0) * t - s);
            }
            default: break;
            }
            return 0.0;
        }

        inline double BounceOut(double x)
        {
            if (x < 1.0 / 2.75)
                return 7.5625 * x * x;
            if (x < 2.0 / 2.75)
                return 7.5625 * (x - 1.5 / 2.75) * (x - 1.5 / 2.75) + 0.75;
            if (x < 2.5 / 2.75)
                return 7.5625 * (x - 2.25 / 2.75) * (x - 2.25 / 2.75) + 0.9375;
            return 7.5625 * (x - 2.625 / 2.75) * (x - 2.625 / 2.75) + 0.984375;
        }

        inline double FamilyIn(int family, double t)
        {
            return family == 9 ? 1.0 - BounceOut(1.0 - t) : In(family, t);
        }

        inline double FamilyOut(int family, double t)
        {
            if (family == 9)
                return BounceOut(t);
            if (family == 5)
                return t == 1.0 ? 1.0 : 1.001 * (1.0 - pow(2.0, -10.0 * t));
            return 1.0 - In(family, 1.0 - t);
        }

        // The value of built-in curve `type` at t in [0, 1].
        inline double Evaluate(int type, double t)
        {
            if (type == TYPE_LINEAR)
                return t;
            const int family = (type - 1) / 4;
            const int variant = (type - 1) % 4;
            if (type == TYPE_INOUTEXPO)
            {
                if (t == 0.0 || t == 1.0)
                    return t;
                const double u = 2.0 * t;
                if (u < 1.0)
                    return 0.5 * pow(2.0, 10.0 * (u - 1.0)) - 0.0005;
                return 0.5 * 1.0005 * (2.0 - pow(2.0, -10.0 * (u - 1.0)));
            }
            if (type == TYPE_INOUTBACK)
            {
                const double s = 1.70158 * 1.525;
                const double u = 2.0 * t;
                if (u < 1.0)
                    return 0.5 * u * u * ((s + 1.0) * u - s);
                const double v = u - 2.0;
                return 0.5 * (v * v * ((s + 1.0) * v + s) + 2.0);
            }
            if (type == TYPE_OUTINELASTIC)
            {
                // Each half swings with full amplitude around 0.5.
                if (t == 0.0 || t == 1.0)
                    return t;
                const double p = 0.3;
                const double a = (p / (2.0 * PI)) * asin(0.5);
                if (t < 0.5)
                {
                    const double x = 2.0 * t;
                    return 0.5 + pow(2.0, -10.0 * x) * sin((x - a) * 2.0 * PI / p);
                }
                const double x = 2.0 * t - 1.0;
                if (x == 0.0)
                    return 0.5;
                return 0.5 - pow(2.0, 10.0 * (x - 1.0)) * sin((x - 1.0 - a) * 2.0 * PI / p);
            }
            if (type == TYPE_OUTINBOUNCE)
            {
                struct B
                {
                    static double Of(double x) { return x < 1.0 / 2.75 ? 0.5 * BounceOut(x) : BounceOut(x) - 0.5; }
                };
                return t < 0.5 ? B::Of(2.0 * t) : 1.0 - B::Of(2.0 - 2.0 * t);
            }
            switch (variant)
            {
            case 0: return FamilyIn(family, t);
            case 1: return FamilyOut(family, t);
            case 2: return t < 0.5 ? FamilyIn(family, 2.0 * t) / 2.0 : FamilyOut(family, 2.0 * t - 1.0) / 2.0 + 0.5;
            default: return t < 0.5 ? FamilyOut(family, 2.0 * t) / 2.0 : FamilyIn(family, 2.0 * t - 1.0) / 2.0 + 0.5;
            }
        }

        struct Lookup
        {
            Lookup()
            {
                for (int type = 0; type < TYPE_COUNT; ++type)
                {
                    for (int i = 0; i < SAMPLE_COUNT; ++i)
                        m_Rows[type][i] = (float)Evaluate(type, i / 63.0);
                    // Every row ends exactly at 1, whatever rounding the formula gave.
                    m_Rows[type][0] = 0.0f;
                    m_Rows[type][SAMPLE_COUNT - 1] = 1.0f;
                    m_Rows[type][ROW_SIZE - 1] = 1.0f;
                }
            }
            const float* operator[](int type) const { return m_Rows[type]; }
            float m_Rows[TYPE_COUNT][ROW_SIZE];
        };

        inline float Sample(const float* samples, int n, float t)
        {
            if (n <= 0)
                return 0.0f;
            if (n == 1)
                return samples[0];
            if (t < 0.0f)
                t = 0.0f;
            if (t > 1.0f)
                t = 1.0f;
            const int s = n - 1;
            int i = (int)(t * s);
            if (i > s)
                i = s;
            const float f = (t - (float)i / (float)s) * (float)s;
            const int j = i + 1 < s ? i + 1 : s;
            return f * samples[j] + (1.0f - f) * samples[i];
        }
    }

    // The built-in table: 41 rows of 65 floats, row = type.
    inline const detail::Lookup EASING_LOOKUP;

    // Built-in curve `type` at t (clamped to [0, 1]). TYPE_FLOAT_VECTOR is a
    // contract violation: it has no samples of its own.
    inline float GetValue(Type type, float t)
    {
        WY_ASSERT(type >= TYPE_LINEAR && type < TYPE_COUNT);
        return detail::Sample(EASING_LOOKUP[type], SAMPLE_COUNT, t);
    }

    // The built-in curve of curve.type, or the custom samples for
    // TYPE_FLOAT_VECTOR (no value gives 0, one value gives that value).
    inline float GetValue(Curve curve, float t)
    {
        if (curve.type == TYPE_FLOAT_VECTOR)
        {
            if (!curve.vector)
                return 0.0f;
            return detail::Sample(curve.vector->values, curve.vector->size, t);
        }
        return GetValue(curve.type, t);
    }
}

#endif
