// The ring buffer: order kept across wrap-around and growth, growth sizes,
// clear keeping the array, and the element type's name.
#include "common/commoncore/tvQueue.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using CommonCore::tvQueue;

TEST(tvQueueTest, KeepsOrderAcrossWrapAndGrowth)
{
    tvQueue<uint32_t> queue;
    EXPECT_EQ(0u, queue.capacity());
    queue.push(0);
    EXPECT_EQ(8u, queue.capacity());

    // Move the head forward so that the next growth copies a wrapped range.
    std::vector<uint32_t> expected;
    for (uint32_t i = 1; i < 6; ++i)
        queue.push(i);
    for (int i = 0; i < 5; ++i)
        queue.pop();
    expected.push_back(5);
    for (uint32_t i = 6; i < 30; ++i)
    {
        queue.push(i);
        expected.push_back(i);
    }
    EXPECT_EQ(32u, queue.capacity()); // 8, 16, 32
    std::vector<uint32_t> taken;
    while (!queue.empty())
    {
        taken.push_back(queue.front());
        queue.pop();
    }
    EXPECT_EQ(expected, taken);

    queue.reserve(4); // smaller than the capacity: nothing
    EXPECT_EQ(32u, queue.capacity());
    queue.push(7);
    queue.clear();
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(32u, queue.capacity());
}

TEST(tvQueueTest, NamesItsElementType) { EXPECT_STREQ("tvQueue<unsigned int>", tvQueue<uint32_t>::s_findTypeName()); }
} // namespace
