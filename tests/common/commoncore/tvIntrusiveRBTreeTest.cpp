/*
 * Drives an intrusive red-black tree through insertion, lookup, removal, clearing and in-order
 * walking, and checks its structure by brute force after the edits. The items carry the links
 * themselves, and the helpers pass the tree a comparison that closes over the wanted key, so the
 * key type stays outside the tree. The main check compares the tree with a plain vector of the
 * keys that should be in it. The tests own the items, and each runs to its end with an emptied
 * tree, either through clear or by removing the items one by one.
 */
#include "common/commoncore/tvIntrusiveRBTree.h"

#include "common/commoncore/tvCrt.h"
#include "common/commoncore/tvHashedName.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

using CommonCore::tvIntrusiveRBNode;
using CommonCore::tvIntrusiveRBTree;

namespace
{
// An object carrying its links, keyed by a signed integer.
struct Item : tvIntrusiveRBNode
{
    // Must stay fixed while the item is linked, because the item's place in the tree was chosen by
    // this value.
    int32_t m_key = 0;
};

// The cast holds only for nodes that are the base of an Item. The sentinel carries no key and must
// not be passed.
const Item* itemOf(const tvIntrusiveRBNode* node) { return static_cast<const Item*>(node); }

// Negative means the key sorts before the node. Comparing instead of subtracting avoids signed
// overflow, for example with 2000000000 and -2000000000.
int32_t compareKeys(int32_t key, const tvIntrusiveRBNode* node)
{
    const int32_t other = itemOf(node)->m_key;
    return key < other ? -1 : (key > other ? 1 : 0);
}

// Returns false when an equal key is already in the tree. The item then stays unlinked and may be
// used again.
bool insertItem(tvIntrusiveRBTree& tree, Item& item)
{
    const int32_t key = item.m_key;
    return tree.insert(&item, [key](const tvIntrusiveRBNode* node) { return compareKeys(key, node); });
}

// Gives null when no key matches, and the cast keeps a null pointer null.
Item* findItem(const tvIntrusiveRBTree& tree, int32_t key)
{
    return static_cast<Item*>(tree.find([key](const tvIntrusiveRBNode* node) { return compareKeys(key, node); }));
}

// An unlinked node refers to itself through all three words. Equality with the bare address also
// means that no colour bit is set in the parent word.
bool isUnlinked(const tvIntrusiveRBNode& node)
{
    return node.m_first == &node && node.m_second == &node &&
           node.m_parentAndColour == reinterpret_cast<uintptr_t>(&node);
}

// All six links of an empty tree point at the tree's start.
bool isPristineEmpty(tvIntrusiveRBTree& tree)
{
    // The sentinel is expected at the very address of the tree object, so the tree pointer itself
    // serves as the expected link value.
    const tvIntrusiveRBNode* start = reinterpret_cast<const tvIntrusiveRBNode*>(&tree);
    const uintptr_t startAddress = reinterpret_cast<uintptr_t>(&tree);
    const tvIntrusiveRBNode* sentinel = tree.getSentinel();
    const tvIntrusiveRBNode* holder = tree.getRootHolder();
    return sentinel == start && sentinel->m_first == start && sentinel->m_second == start &&
           sentinel->m_parentAndColour == startAddress && holder->m_first == start && holder->m_second == start &&
           holder->m_parentAndColour == startAddress;
}

// Checks every red-black rule and the links by brute force. Returns the black
// height of the subtree, or -1 after reporting a failure.
int32_t checkSubtree(const tvIntrusiveRBTree& tree, const tvIntrusiveRBNode* node, const tvIntrusiveRBNode* parent,
                     const int32_t* low, const int32_t* high, size_t& count)
{
    // The sentinel stands for every leaf and counts as one black level, so an empty tree yields 1.
    if (tree.isSentinel(node))
        return 1;
    ++count;
    // The root's parent is the root holder, not null, which is why the first call passes the
    // holder.
    if (node->getParent() != parent)
    {
        ADD_FAILURE() << "parent link of " << itemOf(node)->m_key;
        return -1;
    }
    const int32_t key = itemOf(node)->m_key;
    // The bounds come from all ancestors, not just the parent: a 7 somewhere in the left subtree
    // of 5 is caught even when it is in order with its own parent. Null leaves a side open, and
    // the strict comparison rejects equal keys too.
    if ((low != nullptr && key <= *low) || (high != nullptr && key >= *high))
    {
        ADD_FAILURE() << "order broken at " << key;
        return -1;
    }
    // A child may be the sentinel, which has to read as black here, or every red node at the
    // bottom would be reported.
    if (node->isRed() && (node->m_first->isRed() || node->m_second->isRed()))
    {
        ADD_FAILURE() << "red node " << key << " has a red child";
        return -1;
    }
    const int32_t left = checkSubtree(tree, node->m_first, node, low, &key, count);
    const int32_t right = checkSubtree(tree, node->m_second, node, &key, high, count);
    // The failure was already reported further down, so only the -1 travels up.
    if (left < 0 || right < 0)
        return -1;
    if (left != right)
    {
        ADD_FAILURE() << "black heights differ below " << key;
        return -1;
    }
    // Red nodes add nothing. A black node with two red leaves gets 1 from each side and returns 2.
    return left + (node->isBlack() ? 1 : 0);
}

// The whole tree: root black, sentinel intact, invariants, the expected keys
// in order through next().
void checkTree(tvIntrusiveRBTree& tree, std::vector<int32_t> expected)
{
    const tvIntrusiveRBNode* sentinel = tree.getSentinel();
    ASSERT_EQ(sentinel->m_first, sentinel);
    ASSERT_EQ(sentinel->m_second, sentinel);
    ASSERT_EQ(sentinel->m_parentAndColour, reinterpret_cast<uintptr_t>(sentinel));
    ASSERT_TRUE(tree.getRoot()->isBlack());
    size_t count = 0;
    // A failed ASSERT leaves only this helper, so the loops that call it look at HasFatalFailure
    // to stop as well.
    ASSERT_GE(checkSubtree(tree, tree.getRoot(), tree.getRootHolder(), nullptr, nullptr, count), 1);
    ASSERT_EQ(count, expected.size());

    // The vector is a copy, so sorting it does not disturb the caller's order.
    std::sort(expected.begin(), expected.end());
    std::vector<int32_t> walked;
    for (tvIntrusiveRBNode* node = tree.first(); !tree.isSentinel(node); node = tree.next(node))
    {
        walked.push_back(itemOf(node)->m_key);
        // One key too many is enough to fail the comparison below, and stopping here keeps a cycle
        // in the links from looping forever.
        if (walked.size() > expected.size())
            break;
    }
    EXPECT_EQ(walked, expected);
}
} // namespace

TEST(tvIntrusiveRBTreeTest, EmptyTreeAndUnlinkedNodes)
{
    tvIntrusiveRBTree tree;
    EXPECT_TRUE(isPristineEmpty(tree));
    EXPECT_TRUE(tree.empty());
    EXPECT_TRUE(tree.isSentinel(tree.first()));
    EXPECT_EQ(findItem(tree, 1), nullptr);

    Item item;
    EXPECT_TRUE(isUnlinked(item));
    tree.erase(&item);
    EXPECT_TRUE(isUnlinked(item));
    EXPECT_TRUE(isPristineEmpty(tree));

    // Removing the same node twice: the second removal changes nothing.
    item.m_key = 5;
    ASSERT_TRUE(insertItem(tree, item));
    EXPECT_TRUE(item.isLinked());
    tree.erase(&item);
    EXPECT_TRUE(isUnlinked(item));
    tree.erase(&item);
    EXPECT_TRUE(isUnlinked(item));
    EXPECT_TRUE(isPristineEmpty(tree));

    // A copy of a linked item starts unlinked.
    ASSERT_TRUE(insertItem(tree, item));
    // Copied links would claim a place in the tree although no neighbour points at the copy.
    const Item copy(item);
    EXPECT_TRUE(isUnlinked(copy));
    tree.clear();
}

// Ascending keys are the worst case for a plain search tree, which would become a chain of 1000
// nodes.
TEST(tvIntrusiveRBTreeTest, AscendingInsertsKeepTheInvariants)
{
    tvIntrusiveRBTree tree;
    std::vector<Item> items(1000);
    std::vector<int32_t> keys;
    for (int32_t i = 0; i < 1000; ++i)
    {
        items[i].m_key = i + 1;
        ASSERT_TRUE(insertItem(tree, items[i]));
        keys.push_back(i + 1);
    }
    checkTree(tree, keys);
    EXPECT_EQ(itemOf(tree.first())->m_key, 1);
    EXPECT_TRUE(tree.isSentinel(tree.next(&items[999])));
    EXPECT_EQ(findItem(tree, 500), &items[499]);
    EXPECT_EQ(findItem(tree, 1001), nullptr);
    tree.clear();
}

TEST(tvIntrusiveRBTreeTest, DuplicateInsertIsRefusedAndLeavesTheTreeAlone)
{
    tvIntrusiveRBTree tree;
    std::vector<Item> items(20);
    std::vector<int32_t> keys;
    for (int32_t i = 0; i < 20; ++i)
    {
        items[i].m_key = i * 3;
        ASSERT_TRUE(insertItem(tree, items[i]));
        keys.push_back(i * 3);
    }
    Item duplicate;
    // The keys are the multiples of 3 from 0 to 57, so 30 already belongs to items[10].
    duplicate.m_key = 30;
    EXPECT_FALSE(insertItem(tree, duplicate));
    EXPECT_TRUE(isUnlinked(duplicate));
    EXPECT_EQ(findItem(tree, 30), &items[10]);
    checkTree(tree, keys);
    // Erasing the refused node must not disturb the tree.
    tree.erase(&duplicate);
    checkTree(tree, keys);
    tree.clear();
}

TEST(tvIntrusiveRBTreeTest, RandomInsertsAndRemovalsKeepTheInvariants)
{
    constexpr int32_t c_count = 600;
    // A fixed seed makes a failing sequence repeatable.
    CommonCore::tvSRand(1234);
    tvIntrusiveRBTree tree;
    std::vector<Item> items(c_count);
    for (int32_t i = 0; i < c_count; ++i)
        items[i].m_key = i * 7 - 2000; // negatives exercise the signed comparison

    std::vector<int32_t> present;
    for (int32_t round = 0; round < 4000; ++round)
    {
        Item& item = items[CommonCore::tvRand() % c_count];
        // Each round toggles one item, so the present list and the linked state have to agree, and
        // the std::find below relies on that.
        if (item.isLinked())
        {
            tree.erase(&item);
            EXPECT_TRUE(isUnlinked(item));
            present.erase(std::find(present.begin(), present.end(), item.m_key));
        }
        else
        {
            ASSERT_TRUE(insertItem(tree, item));
            present.push_back(item.m_key);
        }
        // The full check visits the whole tree, so it runs only in rounds 0, 97, 194 and so on.
        if (round % 97 == 0)
        {
            checkTree(tree, present);
            if (HasFatalFailure())
                return;
        }
    }
    checkTree(tree, present);

    // Remove the rest in random order, checking after each removal.
    while (!present.empty())
    {
        const size_t index = static_cast<size_t>(CommonCore::tvRand()) % present.size();
        // Going through the key instead of the items vector also tests lookup on the shrinking
        // tree.
        Item* item = findItem(tree, present[index]);
        ASSERT_NE(item, nullptr);
        tree.erase(item);
        present.erase(present.begin() + static_cast<ptrdiff_t>(index));
        checkTree(tree, present);
        if (HasFatalFailure())
            return;
    }
    EXPECT_TRUE(isPristineEmpty(tree));
}

TEST(tvIntrusiveRBTreeTest, ClearUnlinksEveryNode)
{
    tvIntrusiveRBTree tree;
    std::vector<Item> items(300);
    CommonCore::tvSRand(99);
    for (size_t i = 0; i < items.size(); ++i)
    {
        items[i].m_key = CommonCore::tvRand();
        insertItem(tree, items[i]); // random keys may repeat; refused ones stay unlinked
    }
    tree.clear();
    EXPECT_TRUE(isPristineEmpty(tree));
    for (const Item& item : items)
        EXPECT_TRUE(isUnlinked(item));
}

TEST(tvIntrusiveRBTreeTest, HashedKeysWalkInKeyOrder)
{
    struct Entry : tvIntrusiveRBNode
    {
        CommonCore::tvHashedCStr m_key;
    };
    const char* names[] = {"abc", "ABC", "aBc", "zeta", "alpha", "beta", "Abc"};
    std::vector<Entry> entries(std::size(names));
    tvIntrusiveRBTree tree;
    for (size_t i = 0; i < entries.size(); ++i)
    {
        entries[i].m_key.set(names[i]);
        const CommonCore::tvHashedCStr key = entries[i].m_key;
        ASSERT_TRUE(
            tree.insert(&entries[i], [&key](const tvIntrusiveRBNode* node)
                        { return CommonCore::tvCompareHashedKeys(key, static_cast<const Entry*>(node)->m_key); }));
    }
    // Hashes ascend; within one hash the texts descend.
    const Entry* previous = nullptr;
    for (tvIntrusiveRBNode* node = tree.first(); !tree.isSentinel(node); node = tree.next(node))
    {
        const Entry* entry = static_cast<const Entry*>(node);
        if (previous != nullptr)
        {
            ASSERT_LE(previous->m_key.getHash(), entry->m_key.getHash());
            if (previous->m_key.getHash() == entry->m_key.getHash())
            {
                // The four spellings of abc share one hash, so they have to appear as abc, aBc,
                // Abc, ABC.
                EXPECT_GT(std::strcmp(previous->m_key.c_str(), entry->m_key.c_str()), 0);
            }
        }
        previous = entry;
    }
    // A case-blind hash does not make a case-blind lookup.
    const CommonCore::tvHashedName query("ABCdef", 3);
    // The query covers only the first three characters, ABC. Four entries have its hash, so the
    // text comparison must lead the search to the exact spelling.
    const tvIntrusiveRBNode* found =
        tree.find([&query](const tvIntrusiveRBNode* node)
                  { return CommonCore::tvCompareHashedKeys(query, static_cast<const Entry*>(node)->m_key); });
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(static_cast<const Entry*>(found)->m_key.c_str(), "ABC");
    tree.clear();
}
