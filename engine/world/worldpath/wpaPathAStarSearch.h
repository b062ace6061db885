// wpaPathAStarSearch.h
// The state of one A* search over the path network of the current level: one
// record per network node (addressed by the node's index, never searched), an
// open list scanned whole for the best estimate, the target list and a lazily
// computed, cached heuristic. The owner (the path manager's A* controller)
// prepares it, feeds starts and targets, then calls step() a bounded number
// of times per update; a network change makes the search stale, and it must
// then be prepared again. No lock: one owner thread at a time.
#pragma once

#include "common/commoncore/tvListLegacy.h"
#include "common/commoncore/tvVector.h"

#include <cfloat>
#include <cstdint>

namespace Tarvel
{
class wpaPathLink;
class wpaPathNetwork;
class wpaPathNode;

// The search record of one network node.
struct wpaPathAStarNodeData
{
    uint8_t isOpen = 0;                // on the open list now
    uint8_t isTarget = 0;              // added as a target
    uint8_t isClosed = 0;              // taken off the open list and expanded
    float heuristic = FLT_MAX;         // FLT_MAX: not computed yet
    float cost = FLT_MAX;              // FLT_MAX: not reached yet
    wpaPathNode* parentNode = nullptr; // null for a start node
    wpaPathLink* parentLink = nullptr; // null for a start node
};

class wpaPathAStarSearch
{
public:
    using NodeList = CommonCore::tvListLegacy<wpaPathNode*>;
    using NodeEntry = NodeList::Node;
    // A found path: node, link, node, ..., node, from the start to the target.
    using PathList = CommonCore::tvListLegacy<void*>;

    // Results of step().
    static constexpr int32_t c_stepContinue = 0;
    static constexpr int32_t c_stepFound = 1;
    static constexpr int32_t c_stepFailed = 2;
    // The owner's bound on step() calls per update.
    static constexpr int32_t c_maxStepsPerUpdate = 100;

    wpaPathAStarSearch() = default;
    ~wpaPathAStarSearch();
    // Copies every field; records and both lists element by element.
    wpaPathAStarSearch(const wpaPathAStarSearch& other);
    wpaPathAStarSearch& operator=(const wpaPathAStarSearch& other);

    // Back to idle: no network, lists emptied, no best node, records cleared
    // (storage kept), version 0.
    void reset();
    // reset, then synchronise with the path manager's current network (left
    // without network, so stale, when there is no manager or network), then
    // store the heuristic mode (0: distance estimate, other: constant -1).
    void prepare(int32_t mode);
    // A one-call set-up from start to target: prepare, addStart (start, 0),
    // addTarget (target), and the start opened without filter test when the
    // filter kept it out.
    void start(int32_t mode, wpaPathNode* startNode, wpaPathNode* targetNode);
    // Opens node with cost when it passes the filter and is not open yet (the
    // record keeps a lower cost it already had).
    void addStart(wpaPathNode* node, float cost);
    // Adds node to the targets when it passes the filter, and makes its
    // position the goal. A node added twice is listed twice.
    void addTarget(wpaPathNode* node);
    // One expansion: c_stepContinue, c_stepFound when a target was reached,
    // c_stepFailed when stale or nothing is left to expand.
    int32_t step();
    // Empties output (freeing its nodes), then, unless stale, fills it with
    // the path to the best node; empty without one.
    void collectPath(PathList& output) const;
    // True when there is no network or its version moved since prepare.
    bool isStale() const;

    // -1 when mode != 0; otherwise distance (node, target) + distance
    // (target, goal).
    float computeHeuristic(int32_t mode, const wpaPathNode* node, const wpaPathNode* target) const;
    // Opens node from parent by link with cost unless it is open already
    // (an open node keeps its first cost and parent).
    void relax(wpaPathNode* node, wpaPathNode* parent, wpaPathLink* link, float cost);
    // The open entry with the smallest estimate among nodes passing the
    // filter (the earliest opened on a tie), or null with node null and
    // estimate FLT_MAX.
    NodeEntry* popBest(wpaPathNode*& node, float& estimate);
    // Heuristic (computed and cached when needed) plus cost.
    float getEstimate(wpaPathNode* node);
    // Removes the entry from the open list and marks its node closed.
    void close(NodeEntry* entry);

    // Record fields; a node outside the records reads as unreached.
    wpaPathNode* getParentNode(const wpaPathNode* node) const;
    wpaPathLink* getParentLink(const wpaPathNode* node) const;
    float getHeuristic(const wpaPathNode* node) const;
    float getCost(const wpaPathNode* node) const;
    bool isClosed(const wpaPathNode* node) const;
    bool isTarget(const wpaPathNode* node) const;

    wpaPathNode* getBestNode() const { return m_bestNode; }
    float getBestCost() const { return m_bestCost; }
    uint64_t getNetworkVersion() const { return m_networkVersion; }
    uint32_t getRecordCount() const { return m_nodeData.size(); }
    const NodeList& getOpenList() const { return m_openList; }
    const NodeList& getTargets() const { return m_targets; }

    // The mask handed to each node's filter test; the owner sets it before
    // prepare or start.
    uint32_t getFilter() const { return m_filter; }
    void setFilter(uint32_t mask) { m_filter = mask; }
    // The heuristic runs on from a target to the goal; addTarget sets it to
    // the target's position, the owner may move it afterwards.
    const float* getGoal() const { return m_goal; }
    void setGoal(float x, float y, float z) { m_goal[0] = x, m_goal[1] = y, m_goal[2] = z; }
    int32_t getMode() const { return m_mode; }

private:
    // The record of node, or null for a node whose index lies beyond the
    // records (a node of another network or version): such nodes are
    // ignored rather than read out of bounds.
    wpaPathAStarNodeData* record(const wpaPathNode* node);
    const wpaPathAStarNodeData* record(const wpaPathNode* node) const;
    void synchronise(int32_t mode);
    void open(wpaPathNode* node, wpaPathAStarNodeData& data, wpaPathNode* parent, wpaPathLink* link, float cost);
    float heuristicOf(wpaPathNode* node, wpaPathAStarNodeData& data);
    static void copyList(NodeList& to, const NodeList& from);

    uint64_t m_networkVersion = 0;
    CommonCore::tvVector<wpaPathAStarNodeData> m_nodeData;
    NodeList m_openList;
    NodeList m_targets;
    wpaPathNode* m_bestNode = nullptr;
    float m_bestCost = FLT_MAX;
    int32_t m_mode = 0;
    float m_goal[4] = {0.0f, 0.0f, 0.0f, 0.0f}; // w is not read
    uint32_t m_filter = 0;
    wpaPathNetwork* m_network = nullptr; // not owned; null while idle
};

} // namespace Tarvel
