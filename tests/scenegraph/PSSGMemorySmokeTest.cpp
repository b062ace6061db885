/*
 * Checks the byte pattern PMalloc leaves in new memory.
 */
#include "scenegraph/PSSGMemorySystem.h"

#include <gtest/gtest.h>

TEST(PMalloc, FillsNewBlocks)
{
    // Unsigned, because a signed char would read 0xCD as -51, not 205.
    auto* p = static_cast<unsigned char*>(PSSG::PMalloc(64));
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(p[i], 0xCD);
    PSSG::PFree(p);
}
