/*
 * Checks that tvUniquePtr destroys its object exactly once, whether ownership ends by scope,
 * reset, assignment or removal from a tvVector. Counted keeps a static count of live objects, so a
 * leak leaves it above zero and a double destruction takes it below. The fixture zeroes that count
 * before each test and checks it afterwards.
 */
#include "common/commoncore/tvUniquePtr.h"
#include "common/commoncore/tvVector.h"

#include <gtest/gtest.h>

using CommonCore::tvMakeUnique;
using CommonCore::tvUniquePtr;
using CommonCore::tvVector;

namespace
{
struct Counted
{
    static inline int s_live = 0;
    int m_value;
    // Only this constructor counts. A copied object would lower the count on destruction without
    // having raised it.
    explicit Counted(int value) : m_value(value) { ++s_live; }
    ~Counted() { --s_live; }
};

// A second base puts the interface away from the start of the block, so
// freeing through an Interface pointer must find the block's start.
struct Padding
{
    virtual ~Padding() = default;
    int64_t m_padding[3] = {};
};
struct Interface
{
    virtual ~Interface() = default;
    virtual int value() const = 0;
};
struct Implementation : Padding, Interface
{
    Counted m_counted;
    explicit Implementation(int value) : m_counted(value) {}
    int value() const override { return m_counted.m_value; }
};

class tvUniquePtrTest : public ::testing::Test
{
protected:
    void SetUp() override { Counted::s_live = 0; }
    void TearDown() override { EXPECT_EQ(Counted::s_live, 0); }
};
} // namespace

static_assert(sizeof(tvUniquePtr<int>) == sizeof(int*), "the pointer and nothing else");

TEST_F(tvUniquePtrTest, OwnsAndDestroysItsObjectOnce)
{
    {
        tvUniquePtr<Counted> owner = tvMakeUnique<Counted>(4);
        EXPECT_EQ(owner->m_value, 4);
        EXPECT_EQ(Counted::s_live, 1);

        tvUniquePtr<Counted> other(std::move(owner));
        EXPECT_TRUE(owner == nullptr);
        EXPECT_FALSE(owner);
        EXPECT_EQ((*other).m_value, 4);

        // The live count stays 1 because object 4 is destroyed when object 5 takes its place.
        other = tvMakeUnique<Counted>(5);
        EXPECT_EQ(Counted::s_live, 1);
        auto& alias = other;
        // A move onto itself, which must keep object 5 instead of destroying it.
        other = std::move(alias);
        EXPECT_EQ(other->m_value, 5);

        // After release nobody owns the object, so the raw pointer has to go to a new owner or it
        // leaks.
        Counted* released = other.release();
        EXPECT_EQ(other.get(), nullptr);
        tvUniquePtr<Counted> adopted(released);
        adopted.reset();
        EXPECT_EQ(Counted::s_live, 0);
        adopted = tvMakeUnique<Counted>(6);
    }
    EXPECT_EQ(Counted::s_live, 0);
}

TEST_F(tvUniquePtrTest, FreesADerivedObjectThroughAnyBase)
{
    // The conversion shifts the stored address past the Padding base, so it no longer equals the
    // start of the allocation.
    tvUniquePtr<Interface> owner = tvMakeUnique<Implementation>(8);
    EXPECT_EQ(owner->value(), 8);
    EXPECT_EQ(Counted::s_live, 1);
    owner = nullptr;
    EXPECT_EQ(Counted::s_live, 0);
}

TEST_F(tvUniquePtrTest, AVectorOfOwnersDestroysEachObjectOnce)
{
    {
        tvVector<tvUniquePtr<Counted>> owners;
        for (int i = 0; i < 20; ++i)
            owners.push_back(tvMakeUnique<Counted>(i));
        // The values become -1, 0, 1, 2 and so on. Removing index 3 drops the 2, then the
        // unordered removal puts the last value, 19, at index 0. The list now starts 19, 0, 1, 3,
        // and resize destroys everything past the tenth.
        owners.insert(0, tvMakeUnique<Counted>(-1));
        owners.remove(3);
        owners.removeDontPreserveOrder(0);
        owners.resize(10);
        EXPECT_EQ(Counted::s_live, 10);
        EXPECT_EQ(owners[0]->m_value, 19);
        EXPECT_EQ(owners[3]->m_value, 3);
    }
    EXPECT_EQ(Counted::s_live, 0);
}
