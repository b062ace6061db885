// dreRenderListTest.cpp
// Render lists: the bit layout of every key, the distance bands and limits,
// the kind table, insertion into the unbalanced trees, stackless flattening
// into chunks, merging of chains and the pools. Instances are only compared
// by address here, so distinct fake addresses stand in for them.
#include "engine/display/displayrender/draw/dreRenderList.h"
#include "engine/display/displayrender/draw/dreRenderListView.h"
#include "engine/display/displayrender/draw/dreRenderNodeTree.h"

#include "scenegraph/shading/PSSGRenderInstance.h"
#include "scenegraph/shading/PSSGRenderNode.h"
#include "tests/scenegraph/PSSGMaterialTestSupport.h"
#include "tests/scenegraph/geometry/PSSGGeometryTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace Tarvel;

namespace
{
constexpr uint64_t bit(int n) { return uint64_t(1) << n; }

// Turns a number into a pointer that is used as an identity or as key material. It must not be
// dereferenced.
template <typename T>
T* fake(uintptr_t address)
{
    return reinterpret_cast<T*>(address);
}
// Addresses lie 16 apart, so each number gives its own pointer, and 0 gives 0x1000, which is not
// null. The merge test turns an address back into its number with the reverse sum.
PSSG::PRenderInstance* inst(uintptr_t n) { return fake<PSSG::PRenderInstance>(0x1000 + 16 * n); }

// Follows the right links alone. That gives the sorted keys of a chunk once the tree is flattened;
// before that it would give just the right edge of the tree.
std::vector<uint64_t> chainKeys(const PBTreeNodeForRenderList* node)
{
    std::vector<uint64_t> keys;
    for (; node; node = node->m_right)
        keys.push_back(node->m_sortKey);
    return keys;
}

// Keys chunk by chunk, following the next-chunk links.
std::vector<std::vector<uint64_t>> chunkKeys(const PBTreeNodeForRenderList* first)
{
    std::vector<std::vector<uint64_t>> chunks;
    for (; first; first = first->m_nextChunk)
        chunks.push_back(chainKeys(first));
    return chunks;
}

TEST(dreRenderListKeysTest, KeysHaveTheirBitLayout)
{
    // far-first: D XOR 0x7FFFFFFF, (order + 127) mod 256 above; negative d is 0.
    EXPECT_EQ(0x0000007F3F7FFFFFull, dreRenderListKeys::farFirst(4.0f, 0));
    // A negative distance counts as 0, whose bits turn into 0x7FFFFFFF, and order -127 gives an
    // upper byte of 0. For 4.0, the bits 0x40800000 become 0x3F7FFFFF.
    EXPECT_EQ(0x000000007FFFFFFFull, dreRenderListKeys::farFirst(-3.0f, -127));
    // 200 + 127 = 327, which wraps to 71, or 0x47. Orders more than 128 therefore sort before
    // smaller ones.
    EXPECT_EQ(0x000000473F7FFFFFull, dreRenderListKeys::farFirst(4.0f, 200));
    // Flipping the distance bits makes the farther instance sort first. The order sits above them
    // and so outweighs any distance, as the next check shows.
    EXPECT_LT(dreRenderListKeys::farFirst(100.0f, 0), dreRenderListKeys::farFirst(1.0f, 0));
    EXPECT_LT(dreRenderListKeys::farFirst(1.0f, -1), dreRenderListKeys::farFirst(100.0f, 0));

    EXPECT_EQ(0x1C84u, dreRenderListKeys::h15(0x12345678));
    // This pointer differs from the one above just in the bits from 32 up, which hold 0x7F00, and
    // the hash changes by exactly that: 0x1C84 XOR 0x6384 is 0x7F00. High address bits therefore
    // take part.
    EXPECT_EQ(0x6384u, dreRenderListKeys::h15(0x7F0012345678));
    // From the top: the distance band in 3 bits, the group's hash in 15, the instance's hash in 15
    // and the distance's float bits in 31. 2e6 lies in band 2, which sets bit 62; 0x6384 is
    // shifted by 46 and 0x1C84 by 31, and 0x49F42400 is 2e6 itself.
    EXPECT_EQ(0x58E10E4249F42400ull,
              dreRenderListKeys::state(2e6f, fake<void>(0x12345678), fake<void>(0x7F0012345678)));
    EXPECT_EQ(0x3F800000ull, dreRenderListKeys::state(1.0f, nullptr, nullptr));

    // Makes float bits sort as unsigned numbers. A negative value has all its bits inverted, so
    // 0xC0000000 becomes 0x3FFFFFFF; others get the top bit set, so 3.0 goes from 0x40400000 to
    // 0xC0400000.
    EXPECT_EQ(0x3FFFFFFFull, dreRenderListKeys::z(-2.0f));
    EXPECT_EQ(0x80000000ull, dreRenderListKeys::z(0.0f));
    EXPECT_EQ(0xC0400000ull, dreRenderListKeys::z(3.0f));
    EXPECT_LT(dreRenderListKeys::z(-2.0f), dreRenderListKeys::z(-1.0f));
    EXPECT_LT(dreRenderListKeys::z(-1.0f), dreRenderListKeys::z(0.0f));

    // Euclidean distance; below the smallest normal float it is 0.
    EXPECT_EQ(dreRenderListKeys::farFirst(4.0f, 3), dreRenderListKeys::particleDistance(16.0f, 3));
    // The argument is a squared distance, so 16 above stands for 4. The value here is below the
    // normal float range and is taken as 0 before any root.
    EXPECT_EQ(dreRenderListKeys::farFirst(0.0f, 3), dreRenderListKeys::particleDistance(1e-39f, 3));

    EXPECT_EQ(4u, dreRenderListKeys::f16(0x0001000200030004ull));
    // The distance bits are split around the two hashes. For 1.0, 0x3F800000, the top byte goes to
    // bit 56 and the lower 24 bits stay at the bottom, with the group at bit 40 and the instance
    // at bit 24.
    EXPECT_EQ((0x3Full << 56) | (4ull << 40) | (0x10ull << 24) | 0x800000ull,
              dreRenderListKeys::shadow(1.0f, fake<void>(0x10), fake<void>(0x0001000200030004ull)));
}

TEST(dreRenderListKeysTest, BandIsTheFirstThresholdAboveTheDistance)
{
    EXPECT_EQ(0u, dreRenderListKeys::distanceBand(0.0f));
    // The thresholds are e to the power 12, 14 and so on up to 24, applied to the squared
    // distance.
    for (uint32_t k = 0; k < 7; ++k)
    {
        const float t = dreRenderListKeys::bandThreshold(k);
        EXPECT_NEAR(std::exp(2.0 * (6 + k)), t, t * 1e-6) << k;
        // A distance just under a threshold is still in its band; one equal to it already belongs
        // to the next.
        EXPECT_EQ(k, dreRenderListKeys::distanceBand(std::nextafter(t, 0.0f))) << k;
        EXPECT_EQ(k + 1, dreRenderListKeys::distanceBand(t)) << k;
    }
    // Past the last threshold there is one more band, 7, the largest number that fits the 3 bits
    // of the state key.
    EXPECT_EQ(7u, dreRenderListKeys::distanceBand(1e30f));
}

// One row of the kind table: the pass mask and the two flags given to classify, then the kind and
// the key it must choose.
struct KindCase
{
    uint64_t e;
    bool transparent;
    bool alternate;
    int32_t kind;
    dreRenderListKey key;
};

TEST(dreRenderListViewTest, KindTableInPrecedenceOrder)
{
    using K = dreRenderListKey;
    // Most rows set the bit under test together with one of lower precedence, so a swapped order
    // in classify would show. Bit 10 or bit 42 counts just when transparent. Bits 12 and 31 both
    // lead to kind 2, but bit 31 alone sorts by z.
    const KindCase cases[] = {
        {bit(2) | bit(3), false, false, 8, K::kFarFirst},
        {bit(3) | bit(33), false, false, 7, K::kFarFirst},
        {bit(33) | bit(9), false, false, 1, K::kState},
        {bit(9) | bit(36), false, false, 19, K::kState},
        {bit(36) | bit(37), false, false, 24, K::kFarFirst},
        {bit(37) | bit(38), false, false, 25, K::kFarFirst},
        {bit(38) | bit(40), false, false, 26, K::kState},
        {bit(40) | bit(10), true, false, 22, K::kState},
        {bit(40) | bit(10), false, false, 27, K::kState},
        {bit(40) | bit(17), true, false, 27, K::kState},
        {bit(17) | bit(18), false, false, 3, K::kState},
        {bit(18) | bit(19), false, false, 4, K::kState},
        {bit(19) | bit(20), false, false, 5, K::kFarFirst},
        {bit(20) | bit(15), false, false, 6, K::kFarFirst},
        {bit(15) | bit(22), false, false, 9, K::kState},
        {bit(22) | bit(41), false, false, 10, K::kFarFirst},
        {bit(22), false, true, 11, K::kFarFirst},
        {bit(41) | bit(23), false, false, 28, K::kFarFirst},
        {bit(41), false, true, 29, K::kFarFirst},
        {bit(23) | bit(24), false, false, 12, K::kParticleDistance},
        {bit(24) | bit(13), false, false, 13, K::kParticleDistance},
        {bit(13) | bit(12), false, false, 17, K::kState},
        {bit(12) | bit(31), false, false, 2, K::kFarFirst},
        {bit(31), false, false, 2, K::kZ},
        {bit(0), true, false, 0, K::kState},
        {bit(10), true, false, 20, K::kState},
        {bit(42), true, false, 20, K::kState},
        {bit(42), false, false, 0, K::kState},
    };
    // No list is needed, since classify just decides and inserts nothing.
    dreRenderListView view(nullptr, false);
    for (const KindCase& c : cases)
    {
        // The distance of 1 keeps every case clear of the distance limits, which have a test of
        // their own.
        const dreRenderListPlacement p = view.classify(c.e, c.transparent, c.alternate, 1.0f);
        EXPECT_EQ(c.kind, p.m_kind) << std::hex << c.e;
        EXPECT_EQ(c.key, p.m_key) << std::hex << c.e;
    }
    // Chosen apart from the main kind, so an instance can be listed under both. Bit 16 wins over
    // bit 50, and -1 means there is no additional kind.
    EXPECT_EQ(16, dreRenderListView::additionalKind(bit(16) | bit(50)));
    EXPECT_EQ(30, dreRenderListView::additionalKind(bit(50)));
    EXPECT_EQ(-1, dreRenderListView::additionalKind(bit(36)));
    // A list's index is twice the kind plus the variant, so kind 30 in variant 1 is 61. Kind 17
    // has no second variant and gives 34 for either.
    EXPECT_EQ(34, dreRenderList::listIndex(17, 1));
    EXPECT_EQ(61, dreRenderList::listIndex(30, 1));
}

TEST(dreRenderListViewTest, DistanceLimitEdges)
{
    dreRenderListView view(nullptr, false);
    // Distances here are squared: 1e6 is 1000 units, 250000 is 500, 2250000 is 1500 and 6250000 is
    // 2500.
    const float below = std::nextafter(1e6f, 0.0f);
    // -1 means that the instance is not listed at all. The limit itself is already too far for
    // bits 2 and 3.
    EXPECT_EQ(-1, view.classify(bit(2), false, false, 1e6f).m_kind);
    EXPECT_EQ(8, view.classify(bit(2), false, false, below).m_kind);
    EXPECT_EQ(-1, view.classify(bit(3), false, false, 250000.0f).m_kind);
    EXPECT_EQ(7, view.classify(bit(3), false, false, std::nextafter(250000.0f, 0.0f)).m_kind);
    // Far cases need bit 8 or 11 and a distance beyond the limit.
    EXPECT_EQ(3, view.classify(bit(17) | bit(8), false, false, 1e6f).m_kind);
    // Here the limit still belongs to the near side, unlike for bits 2 and 3, so the next float
    // above 1e6 is the first to count as far.
    EXPECT_EQ(18, view.classify(bit(17) | bit(8), false, false, std::nextafter(1e6f, 2e6f)).m_kind);
    // A far transparent instance goes to kind 21 where an opaque one goes to 18.
    EXPECT_EQ(21, view.classify(bit(17) | bit(11), true, false, 2e6f).m_kind);
    EXPECT_EQ(3, view.classify(bit(17), false, false, 2e6f).m_kind);
    EXPECT_EQ(5, view.classify(bit(19) | bit(8), false, false, 2250000.0f).m_kind);
    // Going far changes the key as well as the kind: near, bit 19 sorts far first, but kind 18
    // sorts by state.
    const dreRenderListPlacement far19 = view.classify(bit(19) | bit(8), false, false, 2250001.0f);
    EXPECT_EQ(18, far19.m_kind);
    EXPECT_EQ(dreRenderListKey::kState, far19.m_key);
    EXPECT_EQ(0, view.classify(bit(8), false, false, 6250000.0f).m_kind);
    EXPECT_EQ(18, view.classify(bit(8), false, false, 6250001.0f).m_kind);
    EXPECT_EQ(0, view.classify(bit(11), true, false, 1e9f).m_kind); // the default far case needs bit 8

    for (bool shadow : {false, true})
    {
        // The first turn is the main view with its limits off, the second a shadow view with them
        // on. Either is enough to ignore the limits.
        dreRenderListView other(nullptr, shadow);
        other.m_distanceLimitsEnabled = shadow; // shadow mode, or limits off: nothing dropped or moved
        EXPECT_EQ(8, other.classify(bit(2), false, false, 1e9f).m_kind);
        EXPECT_EQ(7, other.classify(bit(3), false, false, 1e9f).m_kind);
        EXPECT_EQ(3, other.classify(bit(17) | bit(8), false, false, 1e9f).m_kind);
        EXPECT_EQ(0, other.classify(bit(8), false, false, 1e9f).m_kind);
    }
}

// Builds an entry whose group and instance masks can differ. The shader instance varies with n
// while the group is the same for all, and the fields not set here keep their defaults.
dreRenderListEntry entry(uintptr_t n, uint64_t g, uint64_t i, float d)
{
    dreRenderListEntry e;
    e.m_instance = inst(n);
    e.m_shaderInstance = fake<PSSG::PShaderInstance>(0x9000 + 16 * n);
    e.m_shaderGroup = fake<PSSG::PShaderGroup>(0xA0000);
    e.m_groupPassMask = g;
    e.m_instancePassMask = i;
    e.m_squaredDistance = d;
    return e;
}

// Sums over every list, so that an instance put in an unexpected kind is noticed too.
uint32_t totalNodes(const dreRenderList& list)
{
    uint32_t total = 0;
    for (int32_t i = 0; i < dreRenderList::kListCount; ++i)
        total += list.getList(i).getNodeCount();
    return total;
}

TEST(dreRenderListViewTest, AddInstanceRoutesVariantsExtrasAndShadowKeys)
{
    dreRenderList list;
    dreRenderListView view(&list, false);
    // No shared bit with the view mask: not even the extra kinds get it.
    view.m_viewPassMask = bit(8);
    // The entry has bits 16 and 1, the view just bit 8. This check comes before the additional
    // kinds, so bit 16 does not save it.
    view.addInstance(entry(1, bit(16) | bit(1), bit(16) | bit(1), 1.0f), 4);
    EXPECT_EQ(0u, totalNodes(list));
    view.m_viewPassMask = dreRenderListView::kMainViewPassMask;

    // Bit 16 adds a far-first node with view bits 1 to kind 16 besides the main one.
    dreRenderListEntry e = entry(2, bit(16) | bit(8), bit(16) | bit(8), 9.0f);
    e.m_sortOrder = 1;
    view.addInstance(e, 4);
    const PBTreeNodeForRenderList* extra = list.getList(dreRenderList::listIndex(16, 0)).getRoot();
    ASSERT_NE(nullptr, extra);
    // The caller passed 4, but the additional node is given 1; the main node below keeps the 4.
    EXPECT_EQ(1u, extra->m_viewBits);
    EXPECT_EQ(dreRenderListKeys::farFirst(9.0f, 1), extra->m_sortKey);
    // Bit 8 leads to kind 0 at this short distance, so the main node is in list 0 and has a state
    // key.
    const PBTreeNodeForRenderList* main = list.getList(0).getRoot();
    ASSERT_NE(nullptr, main);
    EXPECT_EQ(4u, main->m_viewBits);
    EXPECT_EQ(dreRenderListKeys::state(9.0f, e.m_shaderInstance, e.m_shaderGroup), main->m_sortKey);

    // Node flag bit 6 picks variant 1, except for kind 17; alpha exactly 1 is opaque.
    dreRenderListEntry v = entry(3, bit(40) | bit(10), bit(40) | bit(10), 1.0f);
    v.m_nodeFlags = 1u << 6;
    view.addInstance(v, 1);
    // Bits 40 and 10 together would give kind 22 if the entry were transparent. Kind 27 shows that
    // the default alpha counts as opaque.
    EXPECT_EQ(1u, list.getList(dreRenderList::listIndex(27, 1)).getNodeCount());
    dreRenderListEntry k17 = entry(4, bit(13), bit(13), 1.0f);
    k17.m_nodeFlags = 1u << 6;
    view.addInstance(k17, 1);
    // List 34 is kind 17 in variant 0, although the flag asked for variant 1.
    EXPECT_EQ(1u, list.getList(34).getNodeCount());

    // Bit 7 in both masks clears the shared bits 16/36/50 and 9 of the instance.
    EXPECT_EQ(bit(7) | bit(8), dreRenderListView::effectivePassMask(bit(7) | bit(8) | bit(9) | bit(36),
                                                                    bit(7) | bit(8) | bit(9) | bit(16)));

    // Shadow mode: main key is the shadow key; the extra keeps far-first.
    dreRenderList shadowList;
    dreRenderListView shadow(&shadowList, true);
    shadow.m_viewPassMask = ~0ull;
    // In the main view, bit 2 at this distance would be dropped, since 4e6 is beyond 1e6. The
    // shadow view lists it in kind 8, list 16, besides kind 16, list 32.
    dreRenderListEntry s = entry(5, bit(16) | bit(2), bit(16) | bit(2), 4e6f);
    shadow.addInstance(s, 2);
    EXPECT_EQ(dreRenderListKeys::farFirst(4e6f, 0), shadowList.getList(32).getRoot()->m_sortKey);
    EXPECT_EQ(dreRenderListKeys::shadow(4e6f, s.m_shaderInstance, s.m_shaderGroup),
              shadowList.getList(16).getRoot()->m_sortKey);
}

TEST(dreRenderListTreeTest, InsertionOrdersEqualKeysLeftAndMergesRepeats)
{
    dreRenderList list;
    dreRenderListTree& tree = list.getList(0);
    EXPECT_TRUE(tree.insertNode(5, inst(1), nullptr, 1, 0.0f));
    // The same key and instance make no second node: the view bits are joined, 1 and 2 giving 3,
    // and the call answers false.
    EXPECT_FALSE(tree.insertNode(5, inst(1), nullptr, 2, 0.0f));
    EXPECT_EQ(3u, tree.getRoot()->m_viewBits);
    EXPECT_TRUE(tree.insertNode(5, inst(2), nullptr, 1, 0.0f));
    // A different instance with an equal key goes to the left, so in sorted order it comes before
    // the one inserted earlier.
    EXPECT_EQ(inst(2), tree.getRoot()->m_left->m_renderInstance);
    EXPECT_EQ(2u, tree.getNodeCount());

    // Not balanced: ascending keys make a right-leaning chain.
    dreRenderListTree& chain = list.getList(1);
    // With ascending keys every new node goes to the right of the last, so the depth equals the
    // count. Walks over such a tree must not recurse.
    for (uintptr_t i = 0; i < 600; ++i)
        chain.insertNode(i, inst(i), nullptr, 1, 0.0f);
    int depth = 0;
    for (const PBTreeNodeForRenderList* n = chain.getRoot(); n; n = n->m_right)
        ++depth;
    EXPECT_EQ(600, depth);
    // The lists share one node pool: 2 nodes from the first tree and 600 from this one need two
    // blocks.
    EXPECT_EQ(2, list.getNodePool().getRunCount()); // blocks of 500
    // Gives back the nodes of all lists at once and clears the roots that pointed to them. The
    // lists can then be filled again.
    list.reset();
    EXPECT_EQ(0, list.getNodePool().getRunCount());
    EXPECT_EQ(nullptr, list.getList(1).getRoot());
    EXPECT_TRUE(list.getList(1).insertNode(1, inst(1), nullptr, 1, 0.0f));
}

TEST(dreRenderListTreeTest, FlattenCutsChunksWithoutTouchingParentOrLeft)
{
    dreRenderList list;
    // An empty tree has nothing to flatten and gives null.
    EXPECT_EQ(nullptr, list.getList(0).flattenIntoChunks(0));
    EXPECT_EQ(nullptr, list.getList(0).getRoot());

    const uint64_t keys[] = {50, 20, 80, 10, 30, 70, 90, 30, 60};
    for (int32_t chunk : {0, 1, 4})
    {
        // Each chunk size gets a list of its own, because a tree can be flattened just once.
        dreRenderListTree& tree = list.getList(2 + chunk);
        for (uintptr_t i = 0; i < std::size(keys); ++i)
            tree.insertNode(keys[i], inst(i), nullptr, 1, 0.0f);
        const PBTreeNodeForRenderList* root = tree.getRoot();
        const PBTreeNodeForRenderList* rootLeft = root->m_left;
        const PBTreeNodeForRenderList* first = tree.flattenIntoChunks(chunk);
        // The tree's root is moved to the node with the smallest key, the head of the first chunk.
        EXPECT_EQ(first, tree.getRoot());
        // Flattening threads the order through the right links, so the old root still has its left
        // child. Code that reads a flattened tree must follow right links alone.
        EXPECT_EQ(rootLeft, root->m_left);
        std::vector<uint64_t> all;
        for (const auto& c : chunkKeys(first))
        {
            // Size 0 means no cutting, so all 9 nodes form one chunk. Size 1 makes 9 chunks, and
            // size 4 makes 3 of 4, 4 and 1 nodes.
            EXPECT_LE(c.size(), chunk == 0 ? 9u : static_cast<size_t>(chunk));
            all.insert(all.end(), c.begin(), c.end());
        }
        EXPECT_EQ((std::vector<uint64_t>{10, 20, 30, 30, 50, 60, 70, 80, 90}), all) << chunk;
        EXPECT_EQ(chunk == 0 ? 1u : chunk == 1 ? 9u : 3u, chunkKeys(first).size());
        // Not flattened again.
        EXPECT_EQ(first, tree.flattenIntoChunks(2));
        EXPECT_EQ(chunk == 0 ? 1u : chunk == 1 ? 9u : 3u, chunkKeys(first).size());
    }
}

TEST(dreRenderListTreeTest, MergePutsCopiesBeforeEqualKeysAndCutsOnce)
{
    dreRenderList a;
    dreRenderList b;
    dreRenderListTree& into = a.getList(0);
    dreRenderListTree& from = b.getList(0);
    for (uint64_t k : {10u, 30u, 50u})
        from.insertNode(k, inst(k), nullptr, 1, 0.0f);
    from.flattenIntoChunks(0);
    // Merging into an empty tree copies the whole chain. The nodes come from the target's own
    // pool, so the two lists can be reset independently.
    into.mergeFrom(from);
    EXPECT_EQ((std::vector<uint64_t>{10, 30, 50}), chainKeys(into.getRoot()));
    EXPECT_EQ(3u, into.getNodeCount());
    EXPECT_NE(from.getRoot(), into.getRoot()); // copies

    dreRenderList c;
    dreRenderListTree& more = c.getList(0);
    more.insertNode(30, inst(30), nullptr, 2, 0.0f); // same instance and key: bits only
    more.insertNode(30, inst(31), nullptr, 1, 0.0f); // equal key, other instance
    more.insertNode(5, inst(5), nullptr, 1, 0.0f);
    more.insertNode(40, inst(40), nullptr, 1, 0.0f);
    more.insertNode(60, inst(60), nullptr, 1, 0.0f);
    more.flattenIntoChunks(0);
    into.mergeFrom(more);
    std::vector<uintptr_t> order;
    // Reverses inst() to get the number back, which tells apart the two instances that share key
    // 30.
    for (const PBTreeNodeForRenderList* n = into.getRoot(); n; n = n->m_right)
        order.push_back((reinterpret_cast<uintptr_t>(n->m_renderInstance) - 0x1000) / 16);
    // Instance 31 is new and goes before 30, whose key it shares, in keeping with plain insertion.
    EXPECT_EQ((std::vector<uintptr_t>{5, 10, 31, 30, 40, 50, 60}), order);
    // 3 nodes plus 5, less the one for instance 30 that was already there.
    EXPECT_EQ(7u, into.getNodeCount());
    // The fourth node is instance 30. Its view bits 1 and the 2 merged in give 3.
    EXPECT_EQ(3u, into.getRoot()->m_right->m_right->m_right->m_viewBits);
    EXPECT_EQ(5u, more.getNodeCount());

    // Chunk size 0 keeps the merged chain; a size then cuts it once.
    EXPECT_EQ(1u, chunkKeys(into.flattenIntoChunks(0)).size());
    const auto chunks = chunkKeys(into.flattenIntoChunks(3));
    // 7 nodes cut by 3 give chunks of 3, 3 and 1. The second 30 falls into the next chunk, as
    // equal keys are not kept together.
    EXPECT_EQ((std::vector<std::vector<uint64_t>>{{5, 10, 30}, {30, 40, 50}, {60}}), chunks);
    // Asking for 2 after a cut by 3 changes nothing.
    EXPECT_EQ(chunks, chunkKeys(into.flattenIntoChunks(2)));

    // The copy constructor keeps order and count.
    dreRenderList copy(a);
    EXPECT_EQ(chunks, chunkKeys(copy.getList(0).getRoot()));
    EXPECT_EQ(7u, copy.getList(0).getNodeCount());
    // A tree merged into is flattened first.
    dreRenderList d;
    d.getList(0).insertNode(20, inst(20), nullptr, 1, 0.0f);
    d.getList(0).insertNode(7, inst(7), nullptr, 1, 0.0f);
    // The target is still a tree here, so its keys 7 and 20 must be put in order before the
    // source's chain can be woven in.
    d.getList(0).mergeFrom(more);
    EXPECT_EQ((std::vector<uint64_t>{5, 7, 20, 30, 30, 40, 60}), chainKeys(d.getList(0).getRoot()));

    dreRenderList treeCopy(c);
    EXPECT_EQ(chainKeys(more.getRoot()), chainKeys(treeCopy.getList(0).getRoot()));
}

TEST(dreRenderListTreeTest, CopyOfATreeKeepsItsShape)
{
    dreRenderList list;
    // The instance number includes the count so far, so the two keys of 20 belong to instances 21
    // and 26. With the same instance they would merge into one node.
    for (uint64_t k : {50u, 20u, 80u, 10u, 30u, 70u, 20u})
        list.getList(3).insertNode(k, inst(k + list.getList(3).getNodeCount()), nullptr, 1, 0.0f);
    dreRenderList copy(list);
    EXPECT_EQ(7u, copy.getList(3).getNodeCount());
    // The second 20 goes left at 50, left at the equal 20 and right at 10. Finding it there shows
    // that the copy kept the tree's links and did not insert the keys anew.
    EXPECT_EQ(20u, copy.getList(3).getRoot()->m_left->m_left->m_right->m_sortKey);
    EXPECT_EQ((std::vector<uint64_t>{10, 20, 20, 30, 50, 70, 80}), chainKeys(copy.getList(3).flattenIntoChunks(0)));
}

TEST(dreRenderListPoolTest, PoolHandsOutListsAndChecksLeaks)
{
    // Without a pool there is no list to hand out, and the check finds no leak.
    EXPECT_EQ(nullptr, dreRenderList::s_acquire());
    EXPECT_EQ(0, dreRenderList::s_checkPool(true));
    ASSERT_EQ(0, dreRenderList::s_createPool());
    dreRenderList* list = dreRenderList::s_acquire();
    ASSERT_NE(nullptr, list);
    EXPECT_TRUE(list->getList(5).insertNode(1, inst(1), nullptr, 1, 0.0f));
    // One list is still out, so the check reports it; after the release it answers 0 again.
    EXPECT_NE(0, dreRenderList::s_checkPool(true));
    dreRenderList::s_release(list);
    EXPECT_EQ(0, dreRenderList::s_checkPool(false));
    // Trimming frees the blocks of a pool that has no list in use. The pool itself stays until it
    // is destroyed.
    dreRenderList::s_trimPool();
    EXPECT_EQ(0, dreRenderList::s_getPool()->getRunCount());
    dreRenderList::s_destroyPool();
    EXPECT_EQ(nullptr, dreRenderList::s_getPool());
}

class dreRenderNodeTreeTest : public GeometryTest::GeometryFixture
{
};

TEST_F(dreRenderNodeTreeTest, AppendsFromAnInstanceToTheEndOfItsChain)
{
    PSSG::PRenderNode* node = make<PSSG::PRenderNode>("node");
    for (const char* name : {"a", "b", "c"})
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, node->addRenderInstance(make<PSSG::PRenderStreamInstance>(name)));
    PSSG::PRenderInstance* first = node->getFirstRenderInstance();
    ASSERT_NE(nullptr, first);

    dreRenderNodeTree tree;
    tree.appendRenderInstances(nullptr);
    EXPECT_EQ(0u, tree.getNodeCount());
    // Starts in the middle of the node's chain, so the instance before it is left out.
    tree.appendRenderInstances(first->getNextInNode()); // the last two
    tree.appendRenderInstances(first);                  // then all three
    // The first two entries are repeated by the second call. Nodes are appended without sorting or
    // merging, so duplicates stay and the count is 5.
    std::vector<PSSG::PRenderInstance*> expected{first->getNextInNode(), first->getNextInNode()->getNextInNode()};
    for (PSSG::PRenderInstance* i = first; i; i = i->getNextInNode())
        expected.push_back(i);
    std::vector<PSSG::PRenderInstance*> got;
    for (const PBTreeNodeForRenderList* n = tree.getFirst(); n; n = n->m_right)
    {
        EXPECT_EQ(1u, n->m_viewBits);
        EXPECT_EQ(0u, n->m_sortKey);
        got.push_back(n->m_renderInstance);
    }
    EXPECT_EQ(expected, got);
    EXPECT_EQ(5u, tree.getNodeCount());
    EXPECT_EQ(expected.back(), tree.getLast()->m_renderInstance);

    // The tree can be filled again after clearing, and its count starts from 0.
    tree.clear();
    EXPECT_EQ(nullptr, tree.getFirst());
    EXPECT_EQ(0u, tree.getNodeCount());
    tree.appendRenderInstances(first);
    EXPECT_EQ(3u, tree.getNodeCount());
    // One instance alone, without the rest of its node's list.
    EXPECT_TRUE(tree.appendRenderInstance(first));
    EXPECT_FALSE(tree.appendRenderInstance(nullptr));
    EXPECT_EQ(4u, tree.getNodeCount());
    EXPECT_EQ(first, tree.getLast()->m_renderInstance);
    // The last node must end the chain, or a walk along the right links would not stop.
    EXPECT_EQ(nullptr, tree.getLast()->m_right);
}

// A visible render node read from the scene graph: its node mask as flags,
// its distance (box centre, or nearest box point with bit 15) over its
// squared world scale, and the pass masks of each instance's shader group
// and shader instance.
class dreRenderListViewNodeTest : public MaterialTest::MaterialFixture
{
protected:
    // A render node with a box of half size 1 at (x, 0, 0) and one instance
    // per shader (in the node's order the last shader's instance is first).
    PSSG::PRenderNode* makeNode(const char* name, float x, const std::vector<PSSG::PShaderInstance*>& shaders)
    {
        PSSG::PRenderNode* node = make<PSSG::PRenderNode>(name);
        PSSG::PMatrix4 matrix = PSSG::PMatrix4::identity();
        // The translation is in the fourth row, so x places the node along the x axis.
        matrix.m_rows[3].x = x;
        node->setLocalMatrix(matrix);
        node->setGlobalMatrix(matrix);
        node->setBounds({-1.0f, -1.0f, -1.0f, 0.0f}, {1.0f, 1.0f, 1.0f, 0.0f});
        // Derived from the global matrix, so it has to be brought up to date after each change;
        // the test repeats this after it sets the scale.
        node->updateInverseGlobalMatrix();
        int i = 0;
        for (PSSG::PShaderInstance* shader : shaders)
        {
            // The counter keeps the names of one node's instances apart.
            auto* instance = make<PSSG::PRenderStreamInstance>((std::string(name) + std::to_string(i++)).c_str());
            // A null shader makes an instance without one, the case the test's last part needs.
            if (shader != nullptr)
            {
                EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, instance->setShaderInstance(shader, nullptr));
            }
            EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, node->addRenderInstance(instance));
        }
        return node;
    }
};

TEST_F(dreRenderListViewNodeTest, ReadsFlagsDistancesAndPassMasksFromTheNode)
{
    PSSG::PShaderInstance* state = makePassShader("state", bit(33)); // kind 1, state key
    PSSG::PShaderInstance* far = makePassShader("far", bit(20));     // kind 6, far-first key
    PSSG::PShaderInstance* masked = makePassShader("masked", bit(33));
    // The masks of group and instance must share a bit. Clearing bit 33 here leaves none in common
    // with the group's.
    masked->setUserMask(~bit(33)); // the instance takes no part in the group's pass
    dreRenderList lists;
    // The default camera sits at the origin, so a node at x = 30 has a squared distance of 900.
    dreRenderListView view(&lists, PSSG::PCamera(), false);
    // Lets through the bits of both kinds used here, so that what is missing from the lists is due
    // to the node or its shaders.
    view.m_viewPassMask = bit(33) | bit(20);

    PSSG::PRenderNode* node = makeNode("node", 30.0f, {state, far, masked});
    view.addRenderNode(node, 4);
    const PBTreeNodeForRenderList* kind1 = lists.getList(dreRenderList::listIndex(1, 0)).getRoot();
    ASSERT_NE(nullptr, kind1);
    // With no child on either side, the tree holds this one node.
    EXPECT_EQ(nullptr, kind1->m_left);
    EXPECT_EQ(nullptr, kind1->m_right) << "the masked instance is not listed";
    EXPECT_EQ(state, kind1->m_shaderInstance);
    EXPECT_EQ(4u, kind1->m_viewBits);
    EXPECT_EQ(900.0f, kind1->m_distanceRatio) << "to the box centre";
    EXPECT_EQ(dreRenderListKeys::state(900.0f, state, state->getShaderGroup()), kind1->m_sortKey);
    const PBTreeNodeForRenderList* kind6 = lists.getList(dreRenderList::listIndex(6, 0)).getRoot();
    ASSERT_NE(nullptr, kind6);
    EXPECT_EQ(far, kind6->m_shaderInstance);
    EXPECT_EQ(dreRenderListKeys::farFirst(900.0f, 0), kind6->m_sortKey);

    // Bit 15: to the nearest box point; the ratio over the squared world
    // scale; bit 6: the second variant.
    lists.reset();
    node->setNodeMask((1u << 15) | (1u << 6));
    node->setScaleFactor(2.0f);
    node->updateInverseGlobalMatrix();
    view.addRenderNode(node, 1);
    kind1 = lists.getList(dreRenderList::listIndex(1, 1)).getRoot();
    ASSERT_NE(nullptr, kind1);
    // The box reaches from 29 to 31, so its nearest point gives 29 * 29 = 841. The scale of 2
    // divides the ratio by 4.
    EXPECT_EQ(841.0f / 4.0f, kind1->m_distanceRatio);
    // The key uses the plain 841 and not the ratio, so the scale does not change the sorting.
    EXPECT_EQ(dreRenderListKeys::state(841.0f, state, state->getShaderGroup()), kind1->m_sortKey);
    // Bit 6 moves the instance to the second variant; it is not listed in both.
    EXPECT_EQ(nullptr, lists.getList(dreRenderList::listIndex(1, 0)).getRoot());

    // Bit 20: never listed; a null node or an instance without a shader
    // adds nothing.
    lists.reset();
    node->setNodeMask(1u << 20);
    view.addRenderNode(node, 1);
    view.addRenderNode(nullptr, 1);
    view.addRenderNode(makeNode("bare", 0.0f, {nullptr}), 1);
    // Checks every list, since a node wrongly let through could land in any kind.
    for (int32_t l = 0; l < dreRenderList::kListCount; ++l)
        EXPECT_EQ(0u, lists.getList(l).getNodeCount()) << "list " << l;
}

} // namespace
