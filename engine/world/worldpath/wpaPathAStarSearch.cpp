// wpaPathAStarSearch.cpp
#include "engine/world/worldpath/wpaPathAStarSearch.h"

#include "engine/world/worldpath/wpaPathManager.h"
#include "engine/world/worldpath/wpaPathNetwork.h"

namespace Tarvel
{
// Runs an A* search one expansion at a time, with its working state kept in the object. prepare()
// or start() empties that state and sizes one record per network node, then starts go on the open
// list and targets on the target list. Each step() picks the open node with the smallest estimate,
// closes it and opens its neighbours. Once a target is reached, collectPath() follows the parent
// pointers back from the best node. The records link these stages, holding the flags, cost, cached
// heuristic and parent.
wpaPathAStarSearch::~wpaPathAStarSearch()
{
    m_targets.clear();
    m_openList.clear();
}

wpaPathAStarSearch::wpaPathAStarSearch(const wpaPathAStarSearch& other) { *this = other; }

wpaPathAStarSearch& wpaPathAStarSearch::operator=(const wpaPathAStarSearch& other)
{
    // copyList() clears its destination before reading the source, so a self-assignment would lose
    // both lists.
    if (this == &other)
        return *this;
    m_networkVersion = other.m_networkVersion;
    m_nodeData = other.m_nodeData;
    copyList(m_openList, other.m_openList);
    copyList(m_targets, other.m_targets);
    m_bestNode = other.m_bestNode;
    m_bestCost = other.m_bestCost;
    m_mode = other.m_mode;
    for (int i = 0; i < 4; ++i)
        m_goal[i] = other.m_goal[i];
    m_filter = other.m_filter;
    // Both searches now point at the same network, which neither of them owns.
    m_network = other.m_network;
    return *this;
}

void wpaPathAStarSearch::copyList(NodeList& to, const NodeList& from)
{
    to.clear();
    // Keeps the order of the entries, because popBest() settles ties by it.
    for (const NodeEntry* entry = from.head; entry != nullptr; entry = entry->next)
        to.pushBack(entry->value);
}

// Leaves m_filter, m_goal and m_mode alone, so a filter set before prepare() or start() still
// applies to the new search.
void wpaPathAStarSearch::reset()
{
    m_network = nullptr;
    m_openList.clear();
    m_targets.clear();
    m_bestNode = nullptr;
    m_bestCost = FLT_MAX;
    m_nodeData.clear();
    m_networkVersion = 0;
}

void wpaPathAStarSearch::synchronise(int32_t mode)
{
    wpaPathManager* manager = wpaPathManager::s_instance;
    m_network = manager != nullptr ? manager->getCurrentNetwork() : nullptr;
    // Without a network the search stays idle: isStale() holds and step()
    // fails, which sends the owner back to its preparation.
    if (m_network != nullptr && m_network->getVersion() != m_networkVersion)
    {
        m_network->reindex();
        // Read after reindex(), so the stored version is the one that reindex() leaves behind.
        m_networkVersion = m_network->getVersion();
        // reset() emptied the records, so every one is a fresh default.
        m_nodeData.resize(m_network->getNodeCount());
    }
    m_mode = mode;
}

void wpaPathAStarSearch::prepare(int32_t mode)
{
    // Must come first: with the stored version back at 0, synchronise() sizes the records again
    // for a network with any other version, even one unchanged since the last search.
    reset();
    synchronise(mode);
}

void wpaPathAStarSearch::start(int32_t mode, wpaPathNode* startNode, wpaPathNode* targetNode)
{
    reset();
    synchronise(mode);
    addStart(startNode, 0.0f);
    addTarget(targetNode);
    wpaPathAStarNodeData* data = record(startNode);
    if (data != nullptr && data->isOpen == 0)
        open(startNode, *data, nullptr, nullptr, 0.0f);
}

wpaPathAStarNodeData* wpaPathAStarSearch::record(const wpaPathNode* node)
{
    if (node == nullptr || node->getIndex() >= m_nodeData.size())
        return nullptr;
    return &m_nodeData[node->getIndex()];
}

const wpaPathAStarNodeData* wpaPathAStarSearch::record(const wpaPathNode* node) const
{
    if (node == nullptr || node->getIndex() >= m_nodeData.size())
        return nullptr;
    return &m_nodeData[node->getIndex()];
}

void wpaPathAStarSearch::open(wpaPathNode* node, wpaPathAStarNodeData& data, wpaPathNode* parent, wpaPathLink* link,
                              float cost)
{
    data.isOpen = 1;
    m_openList.pushBack(node);
    // An unreached record costs FLT_MAX, so the first smaller cost also sets the parent. Cost and
    // parent change together, which keeps the path in step with its cost.
    if (cost < data.cost)
    {
        data.cost = cost;
        data.parentNode = parent;
        data.parentLink = link;
    }
}

void wpaPathAStarSearch::addStart(wpaPathNode* node, float cost)
{
    wpaPathAStarNodeData* data = record(node);
    if (data == nullptr || !node->passesFilter(m_filter) || data->isOpen != 0)
        return;
    open(node, *data, nullptr, nullptr, cost);
}

void wpaPathAStarSearch::addTarget(wpaPathNode* node)
{
    wpaPathAStarNodeData* data = record(node);
    if (data == nullptr || !node->passesFilter(m_filter))
        return;
    m_targets.pushBack(node);
    // With several targets, the one added last leaves its position as the goal.
    const float* position = node->getPosition();
    for (int i = 0; i < 4; ++i)
        m_goal[i] = position[i];
    data->isTarget = 1;
}

// Tests neither the closed flag nor the filter: step() skips closed neighbours before calling, and
// popBest() passes over nodes that fail the filter.
void wpaPathAStarSearch::relax(wpaPathNode* node, wpaPathNode* parent, wpaPathLink* link, float cost)
{
    wpaPathAStarNodeData* data = record(node);
    if (data == nullptr || data->isOpen != 0)
        return;
    open(node, *data, parent, link, cost);
}

// Compares with the live version through the kept pointer, so the network must still exist when
// this is called.
bool wpaPathAStarSearch::isStale() const { return m_network == nullptr || m_network->getVersion() != m_networkVersion; }

float wpaPathAStarSearch::computeHeuristic(int32_t mode, const wpaPathNode* node, const wpaPathNode* target) const
{
    if (mode != 0)
        return -1.0f;
    // With a single target and an unmoved goal the second distance is 0. If the node is 3 from the
    // target and the target 4 from the goal, the result is 7.
    return wpaDistance(node->getPosition(), target->getPosition()) + wpaDistance(target->getPosition(), m_goal);
}

// Takes the smallest heuristic over all targets. The cached value is not refreshed when a target
// is added or the goal moves, so both should be settled before the first step().
float wpaPathAStarSearch::heuristicOf(wpaPathNode* node, wpaPathAStarNodeData& data)
{
    // Computed once per search; with no target yet it stays FLT_MAX and is
    // tried again next time.
    if (data.heuristic == FLT_MAX)
    {
        float best = FLT_MAX;
        for (const NodeEntry* target = m_targets.head; target != nullptr; target = target->next)
        {
            const float h = computeHeuristic(m_mode, node, target->value);
            if (h < best)
                best = h;
        }
        data.heuristic = best;
    }
    return data.heuristic;
}

float wpaPathAStarSearch::getEstimate(wpaPathNode* node)
{
    wpaPathAStarNodeData* data = record(node);
    if (data == nullptr)
        return FLT_MAX;
    return heuristicOf(node, *data) + data->cost;
}

// Only selects: the entry stays on the open list until close() removes it. Without targets every
// heuristic is FLT_MAX, no estimate is smaller than the initial one, and step() reports failure.
wpaPathAStarSearch::NodeEntry* wpaPathAStarSearch::popBest(wpaPathNode*& node, float& estimate)
{
    estimate = FLT_MAX;
    node = nullptr;
    NodeEntry* best = nullptr;
    for (NodeEntry* entry = m_openList.head; entry != nullptr; entry = entry->next)
    {
        wpaPathNode* candidate = entry->value;
        wpaPathAStarNodeData* data = record(candidate);
        if (data == nullptr || !candidate->passesFilter(m_filter))
            continue;
        const float value = heuristicOf(candidate, *data) + data->cost;
        // Strictly smaller: on a tie the entry opened first wins.
        if (value < estimate)
        {
            estimate = value;
            node = candidate;
            best = entry;
        }
    }
    return best;
}

void wpaPathAStarSearch::close(NodeEntry* entry)
{
    if (entry == nullptr)
        return;
    // Looked up while the entry is still on the list, since erase() takes it away.
    wpaPathAStarNodeData* data = record(entry->value);
    m_openList.erase(entry);
    if (data != nullptr)
    {
        data->isOpen = 0;
        data->isClosed = 1;
    }
}

int32_t wpaPathAStarSearch::step()
{
    if (isStale())
        return c_stepFailed;

    wpaPathNode* node = nullptr;
    float estimate = FLT_MAX;
    NodeEntry* entry = popBest(node, estimate);
    if (node == nullptr)
        return c_stepFailed;

    // The record cannot be null here, as popBest() skips nodes without one.
    if (record(node)->isTarget != 0)
    {
        // A start that is a target: found without expanding (it stays open).
        m_bestNode = node;
        m_bestCost = estimate;
        return c_stepFound;
    }
    // Closed before its links are walked, so a link leading back to this node is skipped below.
    close(entry);

    const uint32_t linkCount = node->getLinkCount();
    wpaPathLink* const* links = node->getLinks();
    for (uint32_t i = 0; i < linkCount; ++i)
    {
        wpaPathLink* link = links[i];
        // A negative cost marks a link this search does not follow.
        const float linkCost = link->getTraversalCost();
        if (linkCost < 0.0f)
            continue;
        wpaPathNode* neighbour = link->getFarNode();
        const wpaPathAStarNodeData* data = record(neighbour);
        if (data == nullptr || data->isClosed != 0)
            continue;
        // The expanded node's whole estimate, heuristic included, is carried
        // into the neighbour's cost: the search is tuned on this.
        const float newCost = linkCost + estimate;
        // In mode 0, cost 0 and heuristic 10 give an estimate of 10, so a link of cost 2 opens the
        // neighbour at 12. In the other modes the heuristic is -1, and the same link gives 2 + (0
        // - 1) = 1.
        relax(neighbour, node, link, newCost);
        if (data->isTarget != 0 && newCost < m_bestCost)
        {
            m_bestCost = newCost;
            m_bestNode = neighbour;
        }
    }
    // Decided only after all links are seen, so the cheapest target next to this node wins: with
    // an estimate of 10, links of cost 5 and 3 to two targets give 15, then 13, and the second is
    // kept.
    return m_bestNode != nullptr ? c_stepFound : c_stepContinue;
}

void wpaPathAStarSearch::collectPath(PathList& output) const
{
    output.clear();
    if (isStale())
        return;
    // Runs from the target back to the start, whose null parent ends the loop. Pushing to the
    // front restores the order: T, then link L, then S reads S, L, T.
    for (wpaPathNode* node = m_bestNode; node != nullptr;)
    {
        const wpaPathAStarNodeData* data = record(node);
        output.pushFront(node);
        if (data == nullptr)
            break;
        if (data->parentLink != nullptr)
            output.pushFront(data->parentLink);
        node = data->parentNode;
    }
}

wpaPathNode* wpaPathAStarSearch::getParentNode(const wpaPathNode* node) const
{
    const wpaPathAStarNodeData* data = record(node);
    return data != nullptr ? data->parentNode : nullptr;
}

wpaPathLink* wpaPathAStarSearch::getParentLink(const wpaPathNode* node) const
{
    const wpaPathAStarNodeData* data = record(node);
    return data != nullptr ? data->parentLink : nullptr;
}

// Returns the cached value without computing it, so FLT_MAX also stands for a node whose estimate
// was not needed yet.
float wpaPathAStarSearch::getHeuristic(const wpaPathNode* node) const
{
    const wpaPathAStarNodeData* data = record(node);
    return data != nullptr ? data->heuristic : FLT_MAX;
}

float wpaPathAStarSearch::getCost(const wpaPathNode* node) const
{
    const wpaPathAStarNodeData* data = record(node);
    return data != nullptr ? data->cost : FLT_MAX;
}

bool wpaPathAStarSearch::isClosed(const wpaPathNode* node) const
{
    const wpaPathAStarNodeData* data = record(node);
    return data != nullptr && data->isClosed != 0;
}

bool wpaPathAStarSearch::isTarget(const wpaPathNode* node) const
{
    const wpaPathAStarNodeData* data = record(node);
    return data != nullptr && data->isTarget != 0;
}

} // namespace Tarvel
