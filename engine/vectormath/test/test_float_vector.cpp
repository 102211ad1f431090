// wyVMath::FloatVector: made zeroed at its size, freed as a pair.
#include <gtest/gtest.h>
#include <vectormath/float_vector.h>

TEST(FloatVectorTest, NewGivesZeroedValuesAndAnEmptyVectorHasNone)
{
    wyVMath::FloatVector* empty = wyVMath::NewFloatVector(0);
    EXPECT_EQ(0, empty->size);
    EXPECT_EQ(nullptr, empty->values);
    wyVMath::DeleteFloatVector(empty);

    wyVMath::FloatVector* v = wyVMath::NewFloatVector(1000);
    // Stops the test on a wrong size, before the loop uses it as its bound.
    ASSERT_EQ(1000, v->size);
    for (int i = 0; i < v->size; ++i)
        ASSERT_EQ(0.0f, v->values[i]) << i;
    // The last element must be writable too.
    v->values[999] = 1.0f;
    wyVMath::DeleteFloatVector(v);
    // Deleting null must return normally.
    wyVMath::DeleteFloatVector(0);
}
