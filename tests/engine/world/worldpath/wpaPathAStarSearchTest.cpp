/*
 * Steps the A* search over small hand-built networks and checks the paths, costs and failures it
 * reports. The fixture installs its network through wpaPathManager::s_instance, which is where the
 * search finds the current one. A test then prepares the search, with start() or with prepare(),
 * addStart() and addTarget(), steps it to a decision and reads the result through collectPath().
 * Nodes and links have to be added before that preparation, since a later change makes the search
 * stale and its next step fails. The last test looks at the network's own version, indices and
 * link costs.
 */
#include "engine/world/worldpath/wpaPathAStarSearch.h"
#include "engine/world/worldpath/wpaPathManager.h"
#include "engine/world/worldpath/wpaPathNetwork.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Tarvel;

namespace
{
// What the path manager's A* controller does per update: at most
// c_maxStepsPerUpdate steps, stopping at the first decision.
int32_t runUpdate(wpaPathAStarSearch& search, int32_t* stepsTaken = nullptr)
{
    int32_t result = wpaPathAStarSearch::c_stepContinue;
    int32_t steps = 0;
    while (steps < wpaPathAStarSearch::c_maxStepsPerUpdate && result == wpaPathAStarSearch::c_stepContinue)
    {
        result = search.step();
        ++steps;
    }
    // The count includes the step that brought the decision, so a search decided by its first step
    // reports 1.
    if (stepsTaken != nullptr)
        *stepsTaken = steps;
    return result;
}

// Flattens the collected list into addresses that alternate node, link, node. A path of n nodes
// therefore has 2n - 1 entries, and a search without a result gives an empty vector.
std::vector<void*> pathOf(const wpaPathAStarSearch& search)
{
    wpaPathAStarSearch::PathList list;
    search.collectPath(list);
    std::vector<void*> path;
    for (auto* entry = list.head; entry != nullptr; entry = entry->next)
        path.push_back(entry->value);
    return path;
}

// A small network installed as the current one:
//   S(0,0,0) -> A(1,0,0) -> T(2,0,0)      (the short way, length 2)
//   S -> B(0,5,0) -> T                   (the long way)
class wpaPathAStarSearchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The search reaches the network only through this global, so it has to be set before a
        // test calls start() or prepare().
        wpaPathManager::s_instance = &m_manager;
        m_manager.setCurrentNetwork(&m_network);
        S = m_network.addNode(0, 0, 0);
        A = m_network.addNode(1, 0, 0);
        T = m_network.addNode(2, 0, 0);
        B = m_network.addNode(0, 5, 0);
        SA = m_network.addLink(S, A);
        AT = m_network.addLink(A, T);
        SB = m_network.addLink(S, B);
        BT = m_network.addLink(B, T);
        m_search.setFilter(0);
    }
    // The manager is a member and dies with the fixture, so the global must not go on pointing at
    // it.
    void TearDown() override { wpaPathManager::s_instance = nullptr; }

    wpaPathManager m_manager;
    wpaPathNetwork m_network;
    wpaPathAStarSearch m_search;
    wpaPathNode *S, *A, *T, *B;
    wpaPathLink *SA, *AT, *SB, *BT;
};
} // namespace

TEST_F(wpaPathAStarSearchTest, FindsTheShortWayAndCollectsNodesAndLinks)
{
    m_search.start(0, S, T);
    // There is one record for each node of the network, made when the search starts, not one for
    // each node reached.
    EXPECT_EQ(m_search.getRecordCount(), 4u);
    // Two steps suffice. Expanding S opens A with estimate 3 + 1 = 4 and B with 5 + 2 = 7 plus its
    // distance to T, about 12.4 in all; A is then expanded and reaches T.
    EXPECT_EQ(runUpdate(m_search), wpaPathAStarSearch::c_stepFound);
    EXPECT_EQ(m_search.getBestNode(), T);
    EXPECT_EQ(pathOf(m_search), (std::vector<void*>{S, SA, A, AT, T}));
    // The neighbour's cost carries the expanded node's whole estimate:
    // A = |SA| + (cost 0 + h(S) 2) = 3, T = |AT| + (3 + h(A) 1) = 5.
    EXPECT_FLOAT_EQ(m_search.getCost(A), 3.0f);
    EXPECT_FLOAT_EQ(m_search.getBestCost(), 5.0f);
}

// A target ends the search as soon as an expansion reaches it. It does not have to be taken from
// the open list first, so one step is enough here.
TEST_F(wpaPathAStarSearchTest, DirectLinkEndsOnTheFirstStep)
{
    m_search.start(0, S, A);
    EXPECT_EQ(m_search.step(), wpaPathAStarSearch::c_stepFound);
    EXPECT_EQ(pathOf(m_search), (std::vector<void*>{S, SA, A}));
}

TEST_F(wpaPathAStarSearchTest, StartThatIsATargetIsFoundWithoutExpanding)
{
    m_search.prepare(0);
    m_search.addStart(S, 0.0f);
    m_search.addTarget(S);
    // The start is recognised as a target when it is taken from the open list, before it would be
    // expanded, which is why it is not closed below.
    EXPECT_EQ(m_search.step(), wpaPathAStarSearch::c_stepFound);
    EXPECT_EQ(m_search.getBestNode(), S);
    EXPECT_FLOAT_EQ(m_search.getBestCost(), m_search.getEstimate(S));
    EXPECT_FALSE(m_search.isClosed(S));
    EXPECT_EQ(pathOf(m_search), (std::vector<void*>{S}));
}

TEST_F(wpaPathAStarSearchTest, FailsWithoutStartTargetOrNetwork)
{
    m_search.prepare(0);
    EXPECT_EQ(m_search.step(), wpaPathAStarSearch::c_stepFailed); // no start

    m_search.prepare(0);
    m_search.addStart(S, 0.0f);
    EXPECT_EQ(m_search.step(), wpaPathAStarSearch::c_stepFailed); // no target: estimates stay FLT_MAX
    EXPECT_EQ(m_search.getHeuristic(S), FLT_MAX);

    wpaPathManager::s_instance = nullptr;
    m_search.start(0, S, T); // nothing to synchronise with: nodes are ignored, never read
    EXPECT_TRUE(m_search.isStale());
    EXPECT_EQ(m_search.step(), wpaPathAStarSearch::c_stepFailed);
    EXPECT_TRUE(pathOf(m_search).empty());
}

TEST_F(wpaPathAStarSearchTest, UnreachableTargetFailsAfterTheReachableNodesAreClosed)
{
    // The island has no links, so the search can only run out of nodes: S, A, B and T are all
    // expanded before it gives up. That takes far fewer steps than one update allows, so runUpdate
    // returns the failure itself.
    wpaPathNode* island = m_network.addNode(9, 9, 9);
    m_search.start(0, S, island);
    EXPECT_EQ(runUpdate(m_search), wpaPathAStarSearch::c_stepFailed);
    for (wpaPathNode* node : {S, A, B, T})
        EXPECT_TRUE(m_search.isClosed(node));
    EXPECT_TRUE(pathOf(m_search).empty());
}

TEST_F(wpaPathAStarSearchTest, FilteredNodesAreOpenedButNeverExpanded)
{
    const uint32_t walkable = 0x4;
    // A gets every flag except the one the filter asks for. It is still opened from S but passed
    // over when the best node is chosen, which leaves the way through B.
    A->setFlags(~walkable);
    m_search.setFilter(walkable);
    m_search.start(0, S, T);
    EXPECT_EQ(runUpdate(m_search), wpaPathAStarSearch::c_stepFound);
    EXPECT_FALSE(m_search.isClosed(A));
    EXPECT_EQ(pathOf(m_search), (std::vector<void*>{S, SB, B, BT, T}));

    // A switched-off target is not added; a switched-off start is opened by
    // start() all the same, but popBest passes over it.
    T->setSwitchedOff(true);
    m_search.start(0, S, T);
    EXPECT_EQ(m_search.getTargets().head, nullptr);
    S->setSwitchedOff(true);
    // B is one link away from S and would be found on the first step, so the failure below can
    // only come from the switched-off start.
    m_search.start(0, S, B);
    EXPECT_NE(m_search.getOpenList().head, nullptr);
    EXPECT_EQ(m_search.step(), wpaPathAStarSearch::c_stepFailed);
}

TEST_F(wpaPathAStarSearchTest, NegativeLinkCostIsNeverFollowed)
{
    m_network.removeLink(SA);
    // The cost is length times factor, here 1 * -1 = -1. The link is skipped before A gets a
    // record of its own, so A's cost stays FLT_MAX and the path goes through B. SA is assigned
    // again so that it names the new link.
    SA = m_network.addLink(S, A, -1.0f);
    EXPECT_LT(SA->getTraversalCost(), 0.0f);
    m_search.start(0, S, T);
    EXPECT_EQ(runUpdate(m_search), wpaPathAStarSearch::c_stepFound);
    EXPECT_EQ(m_search.getCost(A), FLT_MAX);
    EXPECT_EQ(pathOf(m_search), (std::vector<void*>{S, SB, B, BT, T}));
}

TEST_F(wpaPathAStarSearchTest, HeuristicIsComputedLazilyAndCached)
{
    m_search.prepare(0);
    m_search.addStart(S, 0.0f);
    m_search.addTarget(T);
    // getHeuristic only reads the stored value, and FLT_MAX means not computed yet. getEstimate is
    // what computes and stores it.
    EXPECT_EQ(m_search.getHeuristic(S), FLT_MAX);
    m_search.setGoal(2, 3, 0); // the estimate runs on from the target to the goal
    // From S to T is 2 and from T to the goal (2,3,0) is 3. With the goal moved to (2,0,0) a fresh
    // value would be 2, so the 5 read again below shows that the stored one is used.
    EXPECT_FLOAT_EQ(m_search.getEstimate(S), 2.0f + 3.0f);
    EXPECT_FLOAT_EQ(m_search.getHeuristic(S), 5.0f);
    m_search.setGoal(2, 0, 0); // cached: a moved goal does not change it
    EXPECT_FLOAT_EQ(m_search.getEstimate(S), 5.0f);
    EXPECT_EQ(m_search.getHeuristic(A), FLT_MAX); // never looked at

    // The nearest of several targets counts.
    m_search.prepare(0);
    m_search.addStart(S, 0.0f);
    m_search.addTarget(T);
    m_search.addTarget(A);
    m_search.setGoal(1, 0, 0);
    // Through T the value is 2 to the target plus 1 back to the goal at (1,0,0), 3 in all. Through
    // A it is 1 + 0 = 1, and this smaller value becomes the estimate of S.
    EXPECT_FLOAT_EQ(m_search.computeHeuristic(0, S, T), 2.0f + 1.0f);
    EXPECT_FLOAT_EQ(m_search.getEstimate(S), 1.0f);
}

TEST_F(wpaPathAStarSearchTest, ConstantHeuristicModeLowersEachStepByOne)
{
    m_search.start(1, S, T);
    // Mode 1 ignores positions: S and T are 2 apart, yet the result is -1.
    EXPECT_FLOAT_EQ(m_search.computeHeuristic(1, S, T), -1.0f);
    EXPECT_EQ(m_search.step(), wpaPathAStarSearch::c_stepContinue);
    // |SA| 1 + (cost 0 - 1), |SB| 5 + (0 - 1); lengths are exact to the
    // refined reciprocal square root only.
    EXPECT_NEAR(m_search.getCost(A), 0.0f, 1e-5f);
    EXPECT_NEAR(m_search.getCost(B), 4.0f, 1e-5f);
    EXPECT_FLOAT_EQ(m_search.getHeuristic(S), -1.0f);
}

TEST_F(wpaPathAStarSearchTest, OpenNodeKeepsItsFirstCostAndParent)
{
    // S reaches A dearly first (factor 10), then cheaply through B.
    m_network.removeLink(SA);
    m_network.removeLink(SB);
    SA = m_network.addLink(S, A, 10.0f);
    SB = m_network.addLink(S, B, 0.1f);
    wpaPathLink* BA = m_network.addLink(B, A, 0.0f);
    // Nothing links to this node, so neither of the two steps below can end the search by reaching
    // the target.
    wpaPathNode* far = m_network.addNode(100, 0, 0);
    m_search.start(1, S, far);
    EXPECT_EQ(m_search.step(), wpaPathAStarSearch::c_stepContinue); // expands S
    // A costs 1 * 10 + (0 - 1) = 9 and B costs 5 * 0.1 + (0 - 1) = -0.5. With the constant -1
    // added, B has the lower estimate and is expanded next.
    const float firstCost = m_search.getCost(A);
    EXPECT_EQ(m_search.step(), wpaPathAStarSearch::c_stepContinue); // expands B, reaches A again
    EXPECT_TRUE(m_search.isClosed(B));
    // This is what A would cost through B: 0 for the link, -0.5 for B and -1 for the heuristic,
    // -1.5 in all. It is cheaper than 9, but an open node is not updated.
    EXPECT_LT(BA->getTraversalCost() + m_search.getCost(B) - 1.0f, firstCost);
    EXPECT_FLOAT_EQ(m_search.getCost(A), firstCost);
    EXPECT_EQ(m_search.getParentNode(A), S);
    EXPECT_EQ(m_search.getParentLink(A), SA);
}

TEST_F(wpaPathAStarSearchTest, EqualEstimatesExpandTheFirstOpened)
{
    m_search.prepare(1);
    m_search.addTarget(T);
    m_search.addStart(B, 0.0f);
    m_search.addStart(A, 0.0f);
    // Had the second call counted, A's estimate would be -6 and it would win over B below.
    m_search.addStart(A, -5.0f); // already open: ignored
    EXPECT_FLOAT_EQ(m_search.getCost(A), 0.0f);
    wpaPathNode* node = nullptr;
    float estimate = 0.0f;
    // popBest only picks the entry and leaves it in the open list. It is close() that takes it
    // off, after which A is the head. Both estimates are 0 - 1 = -1, so the order of opening
    // decides.
    auto* entry = m_search.popBest(node, estimate);
    EXPECT_EQ(node, B);
    EXPECT_EQ(entry, m_search.getOpenList().head);
    EXPECT_FLOAT_EQ(estimate, -1.0f);
    m_search.close(entry);
    EXPECT_TRUE(m_search.isClosed(B));
    EXPECT_EQ(m_search.getOpenList().head->value, A);
}

TEST_F(wpaPathAStarSearchTest, NetworkChangeMakesTheSearchStaleUntilPreparedAgain)
{
    m_search.start(0, S, T);
    EXPECT_FALSE(m_search.isStale());
    EXPECT_EQ(m_search.step(), wpaPathAStarSearch::c_stepContinue);
    // Adding a node raises the network's version, so the records made by start() no longer match
    // it.
    wpaPathNode* added = m_network.addNode(3, 0, 0);
    EXPECT_TRUE(m_search.isStale());
    EXPECT_EQ(m_search.step(), wpaPathAStarSearch::c_stepFailed);

    wpaPathAStarSearch::PathList output;
    // The entry put in beforehand shows that collectPath empties the list it is given even when it
    // has no path to deliver.
    output.pushBack(S);
    m_search.collectPath(output);
    EXPECT_TRUE(output.empty());

    // The link is added before start(), because adding it afterwards would make the search stale
    // again.
    m_network.addLink(T, added);
    m_search.start(0, S, added);
    EXPECT_EQ(m_search.getNetworkVersion(), m_network.getVersion());
    EXPECT_EQ(m_search.getRecordCount(), 5u);
    EXPECT_EQ(runUpdate(m_search), wpaPathAStarSearch::c_stepFound);
    EXPECT_EQ(pathOf(m_search).back(), added);

    m_search.reset();
    EXPECT_TRUE(m_search.isStale());
    EXPECT_EQ(m_search.getRecordCount(), 0u);
    EXPECT_EQ(m_search.getBestNode(), nullptr);
}

TEST_F(wpaPathAStarSearchTest, LongSearchSpreadsOverUpdatesOfAHundredSteps)
{
    // A corridor of 150 nodes: one expansion per node before the target.
    wpaPathNetwork corridor;
    m_manager.setCurrentNetwork(&corridor);
    std::vector<wpaPathNode*> nodes;
    for (int i = 0; i < 150; ++i)
        nodes.push_back(corridor.addNode(static_cast<float>(i), 0, 0));
    for (int i = 0; i + 1 < 150; ++i)
        corridor.addLink(nodes[i], nodes[i + 1]);
    // Each node leads only to the next, so the first update expands nodes 0 to 99 and uses up its
    // 100 steps.
    m_search.start(0, nodes[0], nodes[149]);

    int32_t steps = 0;
    EXPECT_EQ(runUpdate(m_search, &steps), wpaPathAStarSearch::c_stepContinue);
    EXPECT_EQ(steps, wpaPathAStarSearch::c_maxStepsPerUpdate);
    EXPECT_EQ(runUpdate(m_search, &steps), wpaPathAStarSearch::c_stepFound);
    EXPECT_EQ(steps, 49); // nodes 100..148; expanding 148 reaches the target
    // 150 nodes and the 149 links between them make 299 entries.
    EXPECT_EQ(pathOf(m_search).size(), 2u * 150u - 1u);
}

TEST_F(wpaPathAStarSearchTest, CopyContinuesIndependently)
{
    m_search.start(0, S, T);
    EXPECT_EQ(m_search.step(), wpaPathAStarSearch::c_stepContinue);
    // Copied after one step, so the copy must carry the open list, costs and parents with it.
    // Resetting the original must not reach them.
    wpaPathAStarSearch copy(m_search);
    m_search.reset();
    EXPECT_EQ(runUpdate(copy), wpaPathAStarSearch::c_stepFound);
    EXPECT_EQ(pathOf(copy), (std::vector<void*>{S, SA, A, AT, T}));
    EXPECT_EQ(m_search.step(), wpaPathAStarSearch::c_stepFailed);
}

TEST(wpaPathNetwork, VersionIndexAndLinkCost)
{
    wpaPathNetwork network;
    EXPECT_EQ(network.getVersion(), 1u);
    wpaPathNode* a = network.addNode(0, 0, 0);
    wpaPathNode* b = network.addNode(3, 4, 0);
    wpaPathNode* c = network.addNode(0, 0, 1e-30f);
    wpaPathLink* ab = network.addLink(a, b, 2.0f);
    wpaPathLink* ac = network.addLink(a, c);
    // The version starts at 1, and three nodes and two links raise it by one each.
    EXPECT_EQ(network.getVersion(), 6u);
    // The distance from (0,0,0) to (3,4,0) is 5, times the factor 2.
    EXPECT_FLOAT_EQ(ab->getTraversalCost(), 10.0f);
    EXPECT_EQ(ac->getTraversalCost(), 0.0f); // below the smallest normal squared length

    wpaPathNetwork other;
    // A link may only join nodes of the same network; otherwise none is made and null comes back.
    EXPECT_EQ(network.addLink(a, other.addNode(0, 0, 0)), nullptr);

    network.removeNode(a); // takes its links along
    // Closes the gap left by a: b moves from index 1 to 0 and c from 2 to 1. An index past the end
    // then gives null.
    network.reindex();
    EXPECT_EQ(network.getNodeCount(), 2u);
    EXPECT_EQ(b->getIndex(), 0u);
    EXPECT_EQ(c->getIndex(), 1u);
    EXPECT_EQ(network.getNode(2), nullptr);
}
