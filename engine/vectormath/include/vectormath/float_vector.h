// wyVMath::FloatVector: a heap vector of floats of any length, the payload of
// the scripts' "vector" values and the custom samples of easing curves.
//
// What it is: a record of a length and a pointer to that many floats, made
// and freed as a pair (two heap blocks: the values, then the record).
// What it does not do: no growth, no bounds checks on values[]; readers index
// 0..size-1 themselves. Threads: plain data; whoever owns a record frees it.
#ifndef WY_VECTORMATH_FLOAT_VECTOR_H
#define WY_VECTORMATH_FLOAT_VECTOR_H

#include <stdlib.h>
#include <wylib/wyassert.h>

namespace wyVMath
{
    struct FloatVector
    {
        int size;      // number of values, >= 0
        float* values; // size floats; 0 when size is 0
    };

    // A new record of size floats, all 0; size >= 0. Free it with DeleteFloatVector.
    inline FloatVector* NewFloatVector(int size)
    {
        WY_ASSERT(size >= 0);
        FloatVector* v = (FloatVector*)malloc(sizeof(FloatVector));
        WY_ASSERT(v != 0);
        v->size = size;
        v->values = 0;
        if (size > 0)
        {
            v->values = (float*)calloc((size_t)size, sizeof(float));
            WY_ASSERT(v->values != 0);
        }
        return v;
    }

    // Frees the values and the record made by NewFloatVector; 0 is ignored.
    inline void DeleteFloatVector(FloatVector* v)
    {
        if (!v)
            return;
        free(v->values);
        free(v);
    }
}

#endif
