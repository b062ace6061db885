#include "scenegraph/os/PSSGPrimeTable.h"

#include <gtest/gtest.h>

using PSSG::PPrimeTable;

TEST(PSSGPrimeTable, FillGivesTheFirstPrimesInOrder)
{
    PPrimeTable table;
    ASSERT_EQ(table.fill(1), PSSG::PE_RESULT_NO_ERROR);
    ASSERT_EQ(table.getCount(), 1u);
    EXPECT_EQ(table[0], 2u);

    ASSERT_EQ(table.fill(10), PSSG::PE_RESULT_NO_ERROR);
    const uint32_t expected[] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29};
    ASSERT_EQ(table.getCount(), 10u);
    for (uint32_t i = 0; i < 10; ++i)
        EXPECT_EQ(table[i], expected[i]) << i;
}

TEST(PSSGPrimeTable, WindowsJoinWithoutGapsOrComposites)
{
    // 550 primes lie below 4000, so the 551st comes from the second window.
    PPrimeTable table;
    ASSERT_EQ(table.fill(551), PSSG::PE_RESULT_NO_ERROR);
    EXPECT_EQ(table[549], 3989u);
    EXPECT_EQ(table[550], 4001u);

    // Several windows, checked against trial division: the window bound must
    // cross out composites near a window's end (3999 = 3 x 31 x 43, 7999 =
    // 19 x 421) and keep primes near its start.
    ASSERT_EQ(table.fill(2000), PSSG::PE_RESULT_NO_ERROR);
    uint32_t candidate = 1;
    for (uint32_t i = 0; i < table.getCount(); ++i)
    {
        bool prime = false;
        while (!prime)
        {
            ++candidate;
            prime = true;
            for (uint32_t d = 2; d * d <= candidate && prime; ++d)
                prime = candidate % d != 0;
        }
        ASSERT_EQ(table[i], candidate) << "prime " << i;
    }
}

TEST(PSSGPrimeTable, EmptyAndRefusedFills)
{
    PPrimeTable table;
    ASSERT_EQ(table.fill(5), PSSG::PE_RESULT_NO_ERROR);
    EXPECT_EQ(table.fill(0), PSSG::PE_RESULT_NO_ERROR);
    EXPECT_EQ(table.getCount(), 0u);
    EXPECT_EQ(table.getPrimes(), nullptr);

    ASSERT_EQ(table.fill(5), PSSG::PE_RESULT_NO_ERROR);
    EXPECT_EQ(table.fill(PPrimeTable::c_maxCount + 1), PSSG::PE_RESULT_ARGUMENT_OUT_OF_RANGE);
    EXPECT_EQ(table.getCount(), 0u);

    ASSERT_EQ(table.fill(3), PSSG::PE_RESULT_NO_ERROR);
    table.clear();
    EXPECT_EQ(table.getCount(), 0u);
    EXPECT_EQ(table.getPrimes(), nullptr);
}
