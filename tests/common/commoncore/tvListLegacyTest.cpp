// tvListLegacyTest.cpp
#include "common/commoncore/tvListLegacy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

using namespace CommonCore;

namespace
{
using IntList = tvListLegacy<intptr_t>;

// The values from head to tail, checking every back link on the way.
std::vector<intptr_t> walk(const IntList& list)
{
    std::vector<intptr_t> values;
    // Starts as null, so the head's back link is checked against null and each later node's
    // against the node before it.
    const IntList::Node* previous = nullptr;
    for (const IntList::Node* node = list.head; node != nullptr; node = node->next)
    {
        EXPECT_EQ(node->prev, previous);
        values.push_back(node->value);
        previous = node;
    }
    // After the loop, previous is the last node reached, or null if the list was empty, so this
    // also requires an empty list to have a null tail. The checks don't stop the walk, and the
    // caller still gets the values for its own comparison.
    EXPECT_EQ(list.tail, previous);
    return values;
}
} // namespace

TEST(tvListLegacyTest, PushingOntoAnEmptyListMakesTheNodeHeadAndTail)
{
    IntList back;
    IntList::Node* node = back.pushBack(7);
    // Fatal, unlike the checks below, because the later lines dereference node.
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(back.head, node);
    EXPECT_EQ(back.tail, node);
    EXPECT_EQ(node->next, nullptr);
    EXPECT_EQ(node->prev, nullptr);

    IntList front;
    node = front.pushFront(8);
    EXPECT_EQ(front.head, node);
    EXPECT_EQ(front.tail, node);
}

TEST(tvListLegacyTest, PushBackAndPushFrontKeepBothDirectionsLinked)
{
    IntList list;
    list.pushBack(2);
    list.pushBack(3);
    // The list is 2, 3 here. Pushing 1 and then 0 at the front gives 0, 1, 2, 3, so front pushes
    // end up in reverse call order.
    list.pushFront(1);
    list.pushFront(0);
    EXPECT_EQ(walk(list), (std::vector<intptr_t>{0, 1, 2, 3}));
}

TEST(tvListLegacyTest, EraseUnlinksHeadMiddleAndTailAndReturnsTheFollower)
{
    IntList list;
    // Each index equals the value stored, so the follower returned by erase can be compared by
    // identity. An entry must not be passed on again once its node is erased.
    IntList::Node* nodes[5];
    for (intptr_t i = 0; i < 5; ++i)
        nodes[i] = list.pushBack(i);

    EXPECT_EQ(list.erase(nodes[2]), nodes[3]); // middle
    EXPECT_EQ(walk(list), (std::vector<intptr_t>{0, 1, 3, 4}));
    EXPECT_EQ(list.erase(nodes[0]), nodes[1]); // head
    EXPECT_EQ(walk(list), (std::vector<intptr_t>{1, 3, 4}));
    EXPECT_EQ(list.erase(nodes[4]), nullptr); // tail
    EXPECT_EQ(walk(list), (std::vector<intptr_t>{1, 3}));
    // Erasing null returns null and must leave 1, 3 as it was.
    EXPECT_EQ(list.erase(nullptr), nullptr);
    EXPECT_EQ(walk(list), (std::vector<intptr_t>{1, 3}));
}

TEST(tvListLegacyTest, ErasingTheOnlyNodeEmptiesTheList)
{
    IntList list;
    IntList::Node* only = list.pushBack(5);
    EXPECT_EQ(list.erase(only), nullptr);
    EXPECT_EQ(list.head, nullptr);
    EXPECT_EQ(list.tail, nullptr);
    EXPECT_TRUE(list.empty());

    // An empty list refuses to erase anything.
    IntList other;
    // This node belongs to other, so the refused call must leave it linked there.
    IntList::Node* foreign = other.pushBack(1);
    EXPECT_EQ(list.erase(foreign), nullptr);
    EXPECT_EQ(other.head, foreign);
}

TEST(tvListLegacyTest, ClearAndMoveLeaveNoNodeBehind)
{
    IntList list;
    for (intptr_t i = 0; i < 3; ++i)
        list.pushBack(i);
    IntList moved(std::move(list));
    // Reading list after the move is deliberate: the source has to end up empty, with its three
    // nodes now reachable from moved.
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(walk(moved), (std::vector<intptr_t>{0, 1, 2}));

    IntList target;
    // Gives target a node of its own, so the assignment below has something to replace.
    target.pushBack(9);
    target = std::move(moved); // the old node of target is freed (ASan checks)
    EXPECT_EQ(walk(target), (std::vector<intptr_t>{0, 1, 2}));

    target.clear();
    EXPECT_EQ(target.head, nullptr);
    EXPECT_EQ(target.tail, nullptr);
    target.pushBack(4); // usable after a clear
    // The walk also proves that the new node has no back link to a node from before the clear.
    EXPECT_EQ(walk(target), (std::vector<intptr_t>{4}));
}
