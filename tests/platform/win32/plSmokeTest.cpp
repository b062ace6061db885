/*
 * Checks that pages are 4 KiB and allocations 64 KiB granular.
 */
#include "platform/win32/plVirtualMemory.h"

#include <gtest/gtest.h>

TEST(plVirtualMemory, PageSizes)
{
    EXPECT_EQ(Platform::plGetPageSize(), 4096u);
    EXPECT_EQ(Platform::plGetAllocationGranularity(), 65536u);
}
