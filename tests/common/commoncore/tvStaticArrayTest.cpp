/*
 * Checks that a fixed-size array stores just its elements and supports indexing, iteration and a
 * compile-time size.
 */
#include "common/commoncore/tvStaticArray.h"

#include <gtest/gtest.h>

using CommonCore::tvStaticArray;

static_assert(sizeof(tvStaticArray<int16_t, 3>) == 3 * sizeof(int16_t), "the elements and nothing else");
static_assert(tvStaticArray<int, 7>::size() == 7);

TEST(tvStaticArray, HoldsItsElementsInPlace)
{
    tvStaticArray<int, 4> array = {{1, 2, 3, 4}};
    array[2] = 30;
    int sum = 0;
    for (int value : array)
        sum += value;
    // 1 + 2 + 30 + 4, so the write through the index is seen by iteration.
    EXPECT_EQ(sum, 37);
    EXPECT_EQ(array.data(), &array[0]);
    EXPECT_EQ(array.end() - array.begin(), 4);
    EXPECT_EQ(array.getSize(), 4u);
}
