/*
 * Tests a lock with two kinds of holder: a single owner thread that may enter repeatedly, and
 * readers that each set a bit in a block mask. Ownership belongs to a thread, so the refusals are
 * tried from a second thread through onOtherThread. The first three tests check the owner, count
 * and mask step by step, and the last one lets writers and readers compete for real.
 */
#include "scenegraph/os/PSSGBlockableLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace PSSG;

namespace
{
// Runs fn on another thread and answers its result.
template <typename Fn>
auto onOtherThread(Fn fn)
{
    decltype(fn()) result{};
    std::thread thread([&] { result = fn(); });
    // Joining before the return makes the result complete and visible to the caller, and keeps the
    // captured locals alive while the thread uses them.
    thread.join();
    return result;
}
} // namespace

TEST(PBlockableLock, OwnerReentersAndMustLeaveAsOften)
{
    PBlockableLock lock;
    EXPECT_TRUE(lock.lock());
    EXPECT_TRUE(lock.lock());
    EXPECT_TRUE(lock.tryLock());
    EXPECT_EQ(lock.getCount(), 3u);
    EXPECT_EQ(lock.getOwner(), PSSGOS::getCurrentThreadID());

    // Another thread can neither leave our hold nor take the lock.
    EXPECT_FALSE(onOtherThread([&] { return lock.unlock(); }));
    EXPECT_FALSE(onOtherThread([&] { return lock.tryLock(); }));
    EXPECT_FALSE(onOtherThread([&] { return lock.tryBlock(1); }));

    EXPECT_TRUE(lock.unlock());
    EXPECT_TRUE(lock.unlock());
    // Two of the three entries have been left, and the remaining one still keeps other threads
    // out.
    EXPECT_FALSE(onOtherThread([&] { return lock.tryLock(); }));
    EXPECT_TRUE(lock.unlock());
    EXPECT_EQ(lock.getOwner(), 0u);
    // An owner of 0 means nobody holds the lock, so one unlock too many is refused.
    EXPECT_FALSE(lock.unlock());

    EXPECT_TRUE(onOtherThread(
        [&]
        {
            bool taken = lock.tryLock();
            lock.unlock();
            return taken;
        }));
}

TEST(PBlockableLock, WriterWaitsForEveryReader)
{
    PBlockableLock lock;
    EXPECT_TRUE(lock.block(0x1));
    // The helper thread has ended by the time the mask is checked, yet its bit stays: bits are not
    // tied to the thread that set them. That is why the main thread can clear 0x2 further down.
    EXPECT_TRUE(onOtherThread([&] { return lock.tryBlock(0x2); }));
    EXPECT_EQ(lock.getBlockMask(), 0x3u);
    EXPECT_FALSE(lock.tryLock());

    std::atomic<bool> entered{false};
    // Starts with all bits set, so the 0 expected at the end can only have come from the writer.
    uint32_t maskOnEntry = 0xFFFFFFFFu;
    std::thread writer(
        [&]
        {
            lock.lock();
            maskOnEntry = lock.getBlockMask();
            entered = true;
            lock.unlock();
        });

    EXPECT_TRUE(lock.unblock(0x1));
    EXPECT_EQ(lock.getBlockMask(), 0x2u);
    // The writer cannot be in while the second reader's bit is set.
    EXPECT_FALSE(entered.load());
    EXPECT_TRUE(lock.unblock(0x2));
    writer.join();
    EXPECT_TRUE(entered.load());
    EXPECT_EQ(maskOnEntry, 0u);
    EXPECT_EQ(lock.getOwner(), 0u);
}

TEST(PBlockableLock, UnlockAndBlockNeedsASingleEntry)
{
    PBlockableLock lock;
    lock.lock();
    lock.lock();
    // With two entries the change to a reader is refused and nothing is altered: owner, count and
    // mask stay as they were.
    EXPECT_FALSE(lock.unlockAndBlock(0x4));
    EXPECT_EQ(lock.getOwner(), PSSGOS::getCurrentThreadID());
    EXPECT_EQ(lock.getCount(), 2u);
    EXPECT_EQ(lock.getBlockMask(), 0u);

    lock.unlock();
    EXPECT_FALSE(onOtherThread([&] { return lock.unlockAndBlock(0x4); }));
    EXPECT_TRUE(lock.unlockAndBlock(0x4));
    EXPECT_EQ(lock.getOwner(), 0u);
    EXPECT_EQ(lock.getCount(), 0u);
    EXPECT_EQ(lock.getBlockMask(), 0x4u);

    // Now a reader: writers stay out, other readers come in.
    EXPECT_FALSE(onOtherThread([&] { return lock.tryLock(); }));
    EXPECT_TRUE(onOtherThread([&] { return lock.tryBlock(0x8); }));
    // After the change the caller is a reader and no longer the owner, so a second call fails.
    EXPECT_FALSE(lock.unlockAndBlock(0x1));
    // Clears several bits in one call: the mask goes from 0xC to 0, and the lock can be taken
    // again.
    lock.unblock(0x4 | 0x8);
    EXPECT_TRUE(lock.tryLock());
    lock.unlock();
    lock.terminateCondition();
}

TEST(PBlockableLock, WritersAndReadersNeverOverlap)
{
    // Writers change a plain counter under the lock; readers, each with a
    // bit of its own, must see it unchanged for as long as they block.
    PBlockableLock lock;
    int64_t counter = 0;
    constexpr int c_writers = 3;
    constexpr int c_readers = 3;
    constexpr int c_rounds = 300;
    std::atomic<int> changedUnderReader{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < c_writers; ++w)
    {
        threads.emplace_back(
            [&]
            {
                for (int i = 0; i < c_rounds; ++i)
                {
                    lock.lock();
                    // Enters twice, so that nested entry is also exercised while other threads are
                    // waiting.
                    lock.lock();
                    ++counter;
                    lock.unlock();
                    lock.unlock();
                }
            });
    }
    for (int r = 0; r < c_readers; ++r)
    {
        // Gives the readers the bits 1, 2 and 4. With a shared bit, one reader's unblock would end
        // the hold of another.
        const uint32_t bit = 1u << r;
        threads.emplace_back(
            [&, bit]
            {
                for (int i = 0; i < c_rounds; ++i)
                {
                    lock.block(bit);
                    const int64_t seen = counter;
                    // Offers the writers a chance to run between the two reads of the counter.
                    std::this_thread::yield();
                    if (counter != seen)
                        ++changedUnderReader;
                    lock.unblock(bit);
                }
            });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(changedUnderReader.load(), 0);
    // 3 writers x 300 rounds = 900. A smaller number would mean that two writers had been inside
    // together and lost an increment.
    EXPECT_EQ(counter, int64_t(c_writers) * c_rounds);
    EXPECT_EQ(lock.getBlockMask(), 0u);
}
