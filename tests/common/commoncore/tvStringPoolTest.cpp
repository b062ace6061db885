#include "common/commoncore/tvStringPool.h"

#include "common/commoncore/tvHashedName.h"
#include "common/commoncore/tvMemory.h"
#include "scenegraph/os/PSSGMemorySystem.h"
#include "scenegraph/os/PSSGStringHeap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using CommonCore::tvStringPool;

namespace
{
std::string textNumber(uint32_t n) { return "text" + std::to_string(n); }

// A pool that counts its text storage and can be told to refuse it.
class CountingPool : public tvStringPool
{
public:
    ~CountingPool() override { clear(); }

    char* allocateText(uint32_t size) override
    {
        if (m_refuse)
            return nullptr;
        ++m_allocated;
        return tvStringPool::allocateText(size);
    }
    void freeText(char* text) override
    {
        ++m_freed;
        tvStringPool::freeText(text);
    }

    bool m_refuse = false;
    uint32_t m_allocated = 0;
    uint32_t m_freed = 0;
};
} // namespace

TEST(tvStringPool, AddsEachTextOnceAndFindsIt)
{
    tvStringPool pool;
    const char source[] = "abc";
    int32_t first = -5;
    const char* copy = pool.addString(source, &first);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, source); // the pool keeps its own copy
    EXPECT_STREQ(copy, "abc");
    EXPECT_EQ(first, 0);

    int32_t again = -5;
    EXPECT_EQ(pool.addString(std::string("abc").c_str(), &again), copy);
    EXPECT_EQ(again, 0);
    EXPECT_EQ(pool.getCount(), 1u);
    EXPECT_EQ(pool.getIndex("abc"), 0);
    EXPECT_EQ(pool.getString(0), copy);

    // The empty text is a text like any other.
    int32_t emptyIndex = -5;
    const char* empty = pool.addString("", &emptyIndex);
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty, "");
    EXPECT_EQ(emptyIndex, 1);
    EXPECT_EQ(pool.getIndex(""), 1);
    EXPECT_EQ(pool.addString(""), empty);
    EXPECT_EQ(pool.getCount(), 2u);
}

TEST(tvStringPool, NullAndUnknownTexts)
{
    tvStringPool pool;
    pool.addString("known");
    int32_t index = 42;
    EXPECT_EQ(pool.addString(nullptr, &index), nullptr);
    EXPECT_EQ(index, 42);
    EXPECT_EQ(pool.getCount(), 1u);
    EXPECT_EQ(pool.getIndex(nullptr), -1);
    EXPECT_EQ(pool.getIndex("unknown"), -1);
    EXPECT_EQ(pool.getIndex("know"), -1); // a prefix is not the text
    EXPECT_EQ(pool.getIndex("knownx"), -1);
    EXPECT_EQ(pool.getString(1), nullptr);
    EXPECT_EQ(pool.getString(0xFFFFFFFFu), nullptr);
}

// Indexes are dense and stable, blocks open 100 entries at a time, and text
// pointers never move as the pool grows.
TEST(tvStringPool, IndexesFollowInsertionOrderAcrossBlocks)
{
    tvStringPool pool;
    std::vector<const char*> pointers;
    for (uint32_t n = 0; n < 100; ++n)
    {
        int32_t index = -1;
        pointers.push_back(pool.addString(textNumber(n).c_str(), &index));
        ASSERT_EQ(index, static_cast<int32_t>(n));
    }
    EXPECT_EQ(pool.getCount(), 100u);
    EXPECT_EQ(pool.getString(100), nullptr);

    int32_t index = -1;
    pointers.push_back(pool.addString(textNumber(100).c_str(), &index));
    EXPECT_EQ(index, 100);
    EXPECT_EQ(pool.getString(100), pointers[100]);
    EXPECT_EQ(pool.getString(101), nullptr);
    pointers.push_back(pool.addString(textNumber(101).c_str()));
    EXPECT_STREQ(pool.getString(101), "text101");

    for (uint32_t n = 102; n < 350; ++n)
        pointers.push_back(pool.addString(textNumber(n).c_str()));
    EXPECT_EQ(pool.getCount(), 350u);
    EXPECT_EQ(pool.getString(350), nullptr);
    for (uint32_t n = 0; n < 350; ++n)
    {
        const std::string text = textNumber(n);
        ASSERT_EQ(pool.getString(n), pointers[n]);
        ASSERT_STREQ(pointers[n], text.c_str());
        ASSERT_EQ(pool.getIndex(text.c_str()), static_cast<int32_t>(n));
        ASSERT_EQ(pool.addString(text.c_str()), pointers[n]);
    }
    EXPECT_EQ(pool.getCount(), 350u);
}

TEST(tvStringPool, IndexArithmetic)
{
    EXPECT_EQ(tvStringPool::s_makeIndex(0, 0), 0u);
    EXPECT_EQ(tvStringPool::s_makeIndex(3, 42), 342u);
    uint32_t block = 0;
    uint32_t slot = 0;
    tvStringPool::s_splitIndex(342, block, slot);
    EXPECT_EQ(block, 3u);
    EXPECT_EQ(slot, 42u);
    tvStringPool::s_splitIndex(0xFFFFFFFFu, block, slot); // unsigned division
    EXPECT_EQ(block, 42949672u);
    EXPECT_EQ(slot, 95u);
}

// The hash sees only the low five bits of each byte, so these texts all
// collide; the texts themselves must keep them apart.
TEST(tvStringPool, DifferentTextsWithOneHashAreKeptApart)
{
    const char* colliding[] = {"abc", "ABC", "Abc", "!bc", "a\"c", "aBC", "!\"#"};
    const uint32_t hash = CommonCore::tvNameHash("abc");
    for (const char* text : colliding)
        ASSERT_EQ(CommonCore::tvNameHash(text), hash) << text;

    tvStringPool pool;
    pool.addString("zz"); // a text with another hash in the same tree
    std::vector<const char*> pointers;
    for (const char* text : colliding)
        pointers.push_back(pool.addString(text));
    EXPECT_EQ(pool.getCount(), 8u);
    for (uint32_t i = 0; i < std::size(colliding); ++i)
    {
        EXPECT_EQ(pool.getIndex(colliding[i]), static_cast<int32_t>(i + 1)) << colliding[i];
        EXPECT_EQ(pool.addString(colliding[i]), pointers[i]);
        EXPECT_STREQ(pointers[i], colliding[i]);
    }
    EXPECT_EQ(pool.getIndex("\"bc"), -1); // same hash, never added
}

TEST(tvStringPool, ClearStartsAgainFromIndexZero)
{
    CountingPool pool;
    for (uint32_t n = 0; n < 150; ++n)
        pool.addString(textNumber(n).c_str());
    pool.clear();
    EXPECT_EQ(pool.m_freed, 150u);
    EXPECT_EQ(pool.getCount(), 0u);
    EXPECT_EQ(pool.getString(0), nullptr);
    EXPECT_EQ(pool.getIndex("text0"), -1);

    int32_t index = -1;
    pool.addString("text149", &index);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(pool.getIndex("text149"), 0);
    pool.clear();
    pool.clear(); // clearing an empty pool is harmless
    EXPECT_EQ(pool.m_freed, pool.m_allocated);
}

TEST(tvStringPool, RefusedStorageAddsNothing)
{
    CountingPool pool;
    pool.addString("kept");
    pool.m_refuse = true;
    int32_t index = 7;
    EXPECT_EQ(pool.addString("lost", &index), nullptr);
    EXPECT_EQ(index, 7);
    EXPECT_EQ(pool.getCount(), 1u);
    EXPECT_EQ(pool.getIndex("lost"), -1);
    // A text already interned needs no storage.
    EXPECT_STREQ(pool.addString("kept", &index), "kept");
    EXPECT_EQ(index, 0);
}

// An entry refused by the tree keeps its index and is still freed.
TEST(tvStringPool, DuplicateEntryKeepsItsSlot)
{
    CountingPool pool;
    const char* first = pool.addString("twin");
    char* copy = pool.allocateText(5);
    std::memcpy(copy, "twin", 5);
    const CommonCore::tvStringPoolEntry* entry = pool.insertEntry(copy);
    EXPECT_EQ(entry->m_index, 1);
    EXPECT_FALSE(entry->isLinked());
    EXPECT_EQ(pool.getCount(), 2u);
    EXPECT_EQ(pool.getString(1), copy);
    EXPECT_EQ(pool.getIndex("twin"), 0);
    EXPECT_EQ(pool.addString("twin"), first);
    pool.clear();
    EXPECT_EQ(pool.m_freed, 2u);
}

// Destroying a pool that was never cleared gives back every text (short ones
// from the string heap, long ones from the general heap) and every block.
TEST(tvStringPool, ClearAndDestructionReleaseAllMemory)
{
    tvStringPool warmUp;
    warmUp.addString("x"); // brings the heaps up
    PSSG::PStringHeap2* heap = PSSG::PStringHeap2::s_get();
    PSSG::PMemorySystem* system = PSSG::PMemorySystem::s_get();
    ASSERT_NE(heap, nullptr);
    ASSERT_NE(system, nullptr);

    // Enough 900-byte texts to need new string-heap pages, plus long ones.
    auto fill = [](tvStringPool& pool)
    {
        for (uint32_t n = 0; n < 250; ++n)
            pool.addString((textNumber(n) + std::string(900, 's')).c_str());
        for (uint32_t n = 0; n < 3; ++n)
            pool.addString((textNumber(n) + std::string(3000, 'L')).c_str());
    };
    for (const bool destroyOnly : {true, false})
    {
        const uint64_t usedBefore = heap->getMemoryUsed();
        const uint64_t blocksBefore = system->getAllocationCount();
        {
            tvStringPool pool;
            fill(pool);
            EXPECT_GT(heap->getMemoryUsed(), usedBefore);
            EXPECT_GT(system->getAllocationCount(), blocksBefore);
            if (!destroyOnly)
            {
                pool.clear();
                EXPECT_EQ(heap->getMemoryUsed(), usedBefore);
                EXPECT_EQ(system->getAllocationCount(), blocksBefore);
            }
        }
        EXPECT_EQ(heap->getMemoryUsed(), usedBefore) << destroyOnly;
        EXPECT_EQ(system->getAllocationCount(), blocksBefore) << destroyOnly;
    }
}
