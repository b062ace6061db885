/*
 * Checks a vector that keeps up to N elements in slots inside the object and moves them to a heap
 * array beyond that. The tests watch three things together: where the elements sit, the capacity
 * and the values. Tests on the fixture use Tracked elements, whose static counters expose leaked,
 * doubly destroyed or needlessly copied elements. Those with plain int elements cover growth steps
 * and copying, where the counters are not needed.
 */
#include "common/commoncore/tvBufferedVector.h"
#include "tests/common/commoncore/tvTrackedElement.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using CommonCore::tvBufferedVector;
using CommonCore::tvVector;
using tvTest::Tracked;
using tvTest::valuesOf;

namespace
{
// True when the vector's elements sit inside the vector object itself.
template <typename V>
bool isInline(const V& vector)
{
    // A vector without storage has null data, which lies below the object's address, so it counts
    // as not inline.
    auto* first = reinterpret_cast<const unsigned char*>(&vector);
    auto* data = reinterpret_cast<const unsigned char*>(vector.data());
    return data >= first && data < first + sizeof(vector);
}


// Appends the values 0 to count - 1. The elements are pushed as temporaries, so the vector can
// move them in and the copy counter stays at 0.
template <uint32_t N>
void fill(tvBufferedVector<Tracked, N>& vector, int count)
{
    for (int i = 0; i < count; ++i)
        vector.push_back(Tracked(i));
}

class tvBufferedVectorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The counters are static and would otherwise carry over from the test before.
        Tracked::s_live = 0;
        Tracked::s_copies = 0;
    }
    void TearDown() override
    {
        // The test body's vectors are already destroyed when this runs, so the live count must be
        // back at 0.
        EXPECT_EQ(Tracked::s_live, 0) << "leaked or doubly destroyed elements";
        EXPECT_EQ(Tracked::s_copies, 0) << "elements copied where they should move";
    }
};
} // namespace

TEST_F(tvBufferedVectorTest, TenElementsStayInlineTheEleventhMovesToTwentyOnTheHeap)
{
    tvBufferedVector<Tracked, 10> vector;
    EXPECT_EQ(vector.data(), nullptr);
    fill(vector, 10);
    EXPECT_TRUE(isInline(vector));
    EXPECT_EQ(vector.capacity(), 10u);
    vector.push_back(Tracked(10));
    EXPECT_FALSE(isInline(vector));
    EXPECT_EQ(vector.capacity(), 20u);
    EXPECT_EQ(valuesOf(vector), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

// When full, the capacity doubles, starting from N. With N = 3, nine pushes pass through 3, 6 and
// 12; with N = 1 the ninth push needs 16.
TEST(tvBufferedVector, GrowthStartsAtTheInlineCount)
{
    auto capacities = [](auto vector)
    {
        std::vector<uint32_t> seen;
        for (int i = 0; i < 9; ++i)
        {
            vector.push_back(i);
            // Records a capacity only when it changes, so the list shows the growth steps and not
            // one entry per push.
            if (seen.empty() || seen.back() != vector.capacity())
                seen.push_back(vector.capacity());
        }
        return seen;
    };
    EXPECT_EQ(capacities(tvBufferedVector<int, 1>{}), (std::vector<uint32_t>{1, 2, 4, 8, 16}));
    EXPECT_EQ(capacities(tvBufferedVector<int, 3>{}), (std::vector<uint32_t>{3, 6, 12}));
    EXPECT_EQ(capacities(tvBufferedVector<int, 4>{}), (std::vector<uint32_t>{4, 8, 16}));
}

TEST_F(tvBufferedVectorTest, ReserveWithinTheInlineCountStaysInline)
{
    tvBufferedVector<Tracked, 4> vector;
    // Asking for 2 still yields the 4 inline slots, as there is no smaller storage to choose.
    vector.reserve(2);
    EXPECT_TRUE(isInline(vector));
    EXPECT_EQ(vector.capacity(), 4u);
    fill(vector, 3);
    vector.reserve(4);
    EXPECT_TRUE(isInline(vector));
    // One past the inline count goes to the heap with exactly 5 slots; reserve does not double to
    // 8 as a push would.
    vector.reserve(5);
    EXPECT_FALSE(isInline(vector));
    EXPECT_EQ(vector.capacity(), 5u);
    EXPECT_EQ(valuesOf(vector), (std::vector<int>{0, 1, 2}));
}

TEST_F(tvBufferedVectorTest, MovingInlineElementsPutsThemInTheDestinationsOwnSlots)
{
    auto source = std::make_unique<tvBufferedVector<Tracked, 4>>();
    fill(*source, 3);
    tvBufferedVector<Tracked, 4> moved(std::move(*source));
    EXPECT_EQ(source->data(), nullptr);
    EXPECT_EQ(source->size(), 0u);
    EXPECT_EQ(source->capacity(), 0u);
    // Destroying the source before reading the result shows any pointer left into its inline
    // slots.
    source.reset();
    EXPECT_TRUE(isInline(moved));
    EXPECT_EQ(moved.capacity(), 4u);
    EXPECT_EQ(valuesOf(moved), (std::vector<int>{0, 1, 2}));

    tvBufferedVector<Tracked, 4> assigned;
    // Six elements put the destination on the heap, so the assignment has to destroy them and drop
    // that array before using its inline slots.
    fill(assigned, 6);
    assigned = std::move(moved);
    EXPECT_TRUE(isInline(assigned));
    EXPECT_EQ(moved.data(), nullptr);
    EXPECT_EQ(valuesOf(assigned), (std::vector<int>{0, 1, 2}));
    // Only the three elements in assigned are alive: the six old ones and the moved-from ones are
    // gone.
    EXPECT_EQ(Tracked::s_live, 3);
}

TEST_F(tvBufferedVectorTest, MovingHeapElementsTakesTheArray)
{
    tvBufferedVector<Tracked, 2> source;
    // Three elements exceed the two slots, so the array is on the heap and can change owner
    // without touching the elements.
    fill(source, 3);
    const Tracked* array = source.data();
    tvBufferedVector<Tracked, 2> moved(std::move(source));
    EXPECT_EQ(moved.data(), array);
    EXPECT_EQ(source.data(), nullptr);

    tvBufferedVector<Tracked, 2> assigned;
    fill(assigned, 1);
    assigned = std::move(moved);
    EXPECT_EQ(assigned.data(), array);
    EXPECT_EQ(valuesOf(assigned), (std::vector<int>{0, 1, 2}));
}

TEST_F(tvBufferedVectorTest, BufferedVectorsInAGrowingVectorKeepTheirOwnSlots)
{
    // When the outer vector grows or shifts, its inner vectors change address. Inner vectors with
    // inline elements must then point to their new slots, which a plain byte copy would not
    // achieve.
    tvVector<tvBufferedVector<Tracked, 2>> outer;
    for (int i = 0; i < 20; ++i)
    {
        outer.push_back(tvBufferedVector<Tracked, 2>{});
        // Sizes run 0, 1, 2, 3 in turn, so the outer vector mixes empty, inline and heap vectors.
        fill(outer.back(), i % 4);
    }
    outer.insert(0, tvBufferedVector<Tracked, 2>{});
    // The insertion pushed the original first vector to index 1. Removing it puts the others back
    // at their old indices, so outer[19] has 19 % 4 = 3 elements.
    outer.remove(1);
    for (const auto& inner : outer)
    {
        EXPECT_TRUE(inner.size() > 2 || inner.empty() || isInline(inner));
        valuesOf(inner);
    }
    EXPECT_EQ(valuesOf(outer[19]), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(valuesOf(outer[18]), (std::vector<int>{0, 1}));
}

TEST_F(tvBufferedVectorTest, DestroyFreesTheHeapAndTheNextGrowthGoesInline)
{
    tvBufferedVector<Tracked, 3> vector;
    fill(vector, 5);
    // Unlike clear, this gives up the storage too, so the next push chooses again and starts
    // inline.
    vector.destroy();
    EXPECT_EQ(vector.data(), nullptr);
    EXPECT_EQ(vector.capacity(), 0u);
    vector.push_back(Tracked(7));
    EXPECT_TRUE(isInline(vector));
    EXPECT_EQ(vector.capacity(), 3u);
}

// Runs each operation on a fresh vector with 4 inline slots, filled with 0 to count - 1, and
// compares values, capacity and place afterwards.
TEST_F(tvBufferedVectorTest, ResizingMovesBetweenHeapAndInlineSlots)
{
    struct Case
    {
        const char* name;
        int count;
        std::function<void(tvBufferedVector<Tracked, 4>&)> operation;
        std::vector<int> values;
        uint32_t capacity;
        // False also for a vector that ends without storage, where the capacity is 0.
        bool inlineAfter;
    };
    // New elements have the value 0. resize keeps the front, while resizeFromEnd keeps the back
    // and adds at the front: {0, 1} to 4 gives {0, 0, 0, 1}, and 0 to 5 cut to 3 gives {3, 4, 5}.
    // Growing by one makes old and new slots overlap, so the order of the moves matters. Resizing
    // allocates exactly the count asked for, but a full insert doubles 4 to 8.
    const Case cases[] = {
        {"resize inline up", 2, [](auto& v) { v.resize(4); }, {0, 1, 0, 0}, 4, true},
        {"resize inline down", 3, [](auto& v) { v.resize(1); }, {0}, 4, true},
        {"resize inline to heap", 3, [](auto& v) { v.resize(6); }, {0, 1, 2, 0, 0, 0}, 6, false},
        {"resize heap to inline", 6, [](auto& v) { v.resize(2); }, {0, 1}, 4, true},
        {"resize to 0", 3, [](auto& v) { v.resize(0); }, {}, 0, false},
        {"resizeFromEnd inline up", 2, [](auto& v) { v.resizeFromEnd(4); }, {0, 0, 0, 1}, 4, true},
        {"resizeFromEnd inline up by one", 3, [](auto& v) { v.resizeFromEnd(4); }, {0, 0, 1, 2}, 4, true},
        {"resizeFromEnd inline same", 3, [](auto& v) { v.resizeFromEnd(3); }, {0, 1, 2}, 4, true},
        {"resizeFromEnd inline down", 4, [](auto& v) { v.resizeFromEnd(1); }, {3}, 4, true},
        {"resizeFromEnd inline to heap", 3, [](auto& v) { v.resizeFromEnd(5); }, {0, 0, 0, 1, 2}, 5, false},
        {"resizeFromEnd heap to inline", 6, [](auto& v) { v.resizeFromEnd(3); }, {3, 4, 5}, 4, true},
        {"resizeDontShrink inline", 1, [](auto& v) { v.resizeDontShrink(3); }, {0, 0, 0}, 4, true},
        {"shrink_to_fit heap to inline",
         6,
         [](auto& v)
         {
             // Six elements sit in 8 heap slots. Popping to three does not move them back inline;
             // only shrink_to_fit does.
             v.pop_back();
             v.pop_back();
             v.pop_back();
             v.shrink_to_fit();
         },
         {0, 1, 2},
         4,
         true},
        {"shrink_to_fit inline", 2, [](auto& v) { v.shrink_to_fit(); }, {0, 1}, 4, true},
        {"shrink_to_fit empty",
         2,
         [](auto& v)
         {
             // Clearing alone keeps the slots; shrinking an empty vector then leaves it with no
             // storage at all.
             v.clear();
             v.shrink_to_fit();
         },
         {},
         0,
         false},
        {"insert inline", 3, [](auto& v) { v.insert(0, Tracked(9)); }, {9, 0, 1, 2}, 4, true},
        {"insert into full inline", 4, [](auto& v) { v.insert(1, Tracked(9)); }, {0, 9, 1, 2, 3}, 8, false},
        {"move assign heap over inline",
         2,
         [](auto& v)
         {
             // Five elements give this one 8 heap slots, and the target takes over that array with
             // its capacity.
             tvBufferedVector<Tracked, 4> other;
             fill(other, 5);
             v = std::move(other);
         },
         {0, 1, 2, 3, 4},
         8,
         false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        {
            tvBufferedVector<Tracked, 4> vector;
            fill(vector, c.count);
            c.operation(vector);
            EXPECT_EQ(valuesOf(vector), c.values);
            EXPECT_EQ(vector.capacity(), c.capacity);
            EXPECT_EQ(isInline(vector), c.inlineAfter);
            if (c.capacity == 0)
            {
                EXPECT_EQ(vector.data(), nullptr);
            }
            // Slots that elements were moved out of must have been destroyed, or the live count
            // would exceed the size.
            EXPECT_EQ(Tracked::s_live, int(vector.size()));
        }
        EXPECT_EQ(Tracked::s_live, 0);
    }
}

TEST(tvBufferedVector, CopyKeepsTheSourceCapacityInItsOwnStorage)
{
    tvBufferedVector<int, 4> small{1, 2};
    tvBufferedVector<int, 4> smallCopy(small);
    EXPECT_TRUE(isInline(smallCopy));
    EXPECT_EQ(smallCopy.capacity(), 4u);
    EXPECT_EQ(valuesOf(smallCopy), (std::vector<int>{1, 2}));

    tvBufferedVector<int, 4> large;
    // Only one element follows, so the capacity of 20 comes from this call, and the copy below
    // must carry it over.
    large.reserve(20);
    large.push_back(5);
    smallCopy = large;
    EXPECT_FALSE(isInline(smallCopy));
    EXPECT_NE(smallCopy.data(), large.data());
    EXPECT_EQ(smallCopy.capacity(), 20u);
    EXPECT_EQ(valuesOf(smallCopy), (std::vector<int>{5}));
    // Although 20 heap slots are there to reuse, the copy follows the source and returns to inline
    // storage.
    large = small;
    EXPECT_TRUE(isInline(large));
    EXPECT_EQ(valuesOf(large), (std::vector<int>{1, 2}));
}
