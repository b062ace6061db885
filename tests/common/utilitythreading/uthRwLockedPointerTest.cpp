// uthRwLockedPointerTest.cpp
#include "common/utilitythreading/uthRwLockedPointer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace Tarvel;

namespace
{
// 32 readers hold a bit each; a 33rd waits until one lets go.
TEST(uthRwLockedPointer, AThirtyThirdReaderWaitsForAFreeBit)
{
    int32_t value = 7;
    uthRwLockedPointer<int32_t> pointer(&value);
    std::vector<uint32_t> bits;
    // Takes every bit, keeping what lockRead returns because unlockRead needs it to free that same
    // bit.
    for (uint32_t i = 0; i < uthRwLockedPointer<int32_t>::c_readerCount; ++i)
        bits.push_back(pointer.lockRead());
    EXPECT_EQ(0xFFFFFFFFu, pointer.getReaderMask());
    std::atomic<bool> read{false};
    std::thread late(
        [&]
        {
            uthRwReadAccess<int32_t> access(pointer);
            read = *access.get() == 7;
        });
    // Gives the late reader time to reach the lock. A slower start cannot make the check below
    // fail, as the flag is then still false.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(read.load());
    pointer.unlockRead(bits.back());
    // Would hang if the freed bit did not let the waiting reader in.
    late.join();
    EXPECT_TRUE(read.load());
    // Stops one short, since the last bit was already released above.
    for (size_t i = 0; i + 1 < bits.size(); ++i)
        pointer.unlockRead(bits[i]);
    EXPECT_EQ(0u, pointer.getReaderMask());
}

// A writer waits for the readers and keeps them out; its own thread may
// write again and read meanwhile.
TEST(uthRwLockedPointer, AWriterExcludesReadersAndMayNestOnItsThread)
{
    int32_t first = 1;
    int32_t second = 2;
    uthRwLockedPointer<int32_t> pointer(&first);
    const uint32_t bit = pointer.lockRead();
    std::atomic<bool> written{false};
    std::thread writer(
        [&]
        {
            uthRwWriteAccess<int32_t> outer(pointer);
            {
                // Both inner accesses end before the outer one, so the thread still holds its
                // write lock when their scope closes.
                uthRwWriteAccess<int32_t> inner(pointer);
                uthRwReadAccess<int32_t> own(pointer);
                inner.set(&second);
            }
            written = true;
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(written.load()) << "a reader holds its bit";
    pointer.unlockRead(bit);
    writer.join();
    // Gets in only if the nested accesses left nothing locked, and then sees the pointer set
    // through the inner one.
    uthRwReadAccess<int32_t> access(pointer);
    EXPECT_EQ(&second, access.get());
}
} // namespace
