// wpaPathNetwork.h
// The path network of the navigation subsystem: path nodes joined by one-way
// path links, with a version that every addition or removal of a node or link
// raises, so that searches prepared on an older shape know they are stale.
// Node indices (the slots of a search's records) are valid only after
// reindex() for the current version. Not thread-safe: one owner thread.
#pragma once

#include "common/commoncore/tvVector.h"

#include <cstdint>

namespace Tarvel
{
class wpaPathLink;
class wpaPathNetwork;

// Euclidean length over x, y and z as the vector library computes it: a
// squared length not above the smallest normal float counts as 0, otherwise
// the squared length times its refined reciprocal square root. Link costs and
// the A* heuristic must agree on it, so both use this one.
float wpaLength(float x, float y, float z);
// wpaLength of b - a (x, y and z of four-float positions).
float wpaDistance(const float* a, const float* b);

class wpaPathNode
{
public:
    // Position of the node's search record; meaningful after the network's
    // reindex() for its current version.
    uint32_t getIndex() const { return m_index; }
    // Four floats; x, y and z are used.
    const float* getPosition() const { return m_position; }
    uint32_t getLinkCount() const { return m_links.size(); }
    // The outgoing links, getLinkCount() of them (null when there are none).
    wpaPathLink* const* getLinks() const { return m_links.data(); }
    wpaPathNetwork* getNetwork() const { return m_network; }

    // False when the node is switched off; otherwise true exactly when every
    // bit of mask is set in the node's flags (all set by default).
    bool passesFilter(uint32_t mask) const { return !m_switchedOff && (m_flags & mask) == mask; }
    uint32_t getFlags() const { return m_flags; }
    void setFlags(uint32_t flags) { m_flags = flags; }
    void setSwitchedOff(bool off) { m_switchedOff = off; }

private:
    friend class wpaPathNetwork;
    wpaPathNode(wpaPathNetwork* network, float x, float y, float z);

    wpaPathNetwork* m_network;
    float m_position[4];
    uint32_t m_index = UINT32_MAX;
    uint32_t m_flags = UINT32_MAX;
    bool m_switchedOff = false;
    CommonCore::tvVector<wpaPathLink*> m_links; // owned by the network
};

class wpaPathLink
{
public:
    wpaPathNode* getNearNode() const { return m_from; }
    // The node at the link's far end.
    wpaPathNode* getFarNode() const { return m_to; }
    float getCostFactor() const { return m_costFactor; }
    // Distance between the two nodes times the cost factor; negative (the
    // link is not to be taken) when the factor is negative.
    float getTraversalCost() const;

private:
    friend class wpaPathNetwork;
    wpaPathLink(wpaPathNode* from, wpaPathNode* to, float costFactor) : m_from(from), m_to(to), m_costFactor(costFactor)
    {
    }

    wpaPathNode* m_from;
    wpaPathNode* m_to;
    float m_costFactor;
};

class wpaPathNetwork
{
public:
    wpaPathNetwork() = default;
    // Deletes every node and link of the network.
    ~wpaPathNetwork();
    wpaPathNetwork(const wpaPathNetwork&) = delete;
    wpaPathNetwork& operator=(const wpaPathNetwork&) = delete;

    // A new node owned by the network; null when memory runs out.
    wpaPathNode* addNode(float x, float y, float z);
    // Deletes the node with its links and every link that leads to it.
    // A node of another network (or null) is left alone.
    void removeNode(wpaPathNode* node);
    // A new one-way link owned by the network; null when either node is null
    // or not of this network, or memory runs out.
    wpaPathLink* addLink(wpaPathNode* from, wpaPathNode* to, float costFactor = 1.0f);
    // Deletes the link; a link not of this network is left alone.
    void removeLink(wpaPathLink* link);

    // 1 for a new network; raised by every addition or removal above.
    uint64_t getVersion() const { return m_version; }
    // When the version changed since the last indexing, gives each node its
    // position in the node list as index and records the version.
    void reindex();
    // Nodes in the index (valid after reindex()).
    uint32_t getNodeCount() const { return m_index.size(); }
    // The indexed node, or null for an index out of range.
    wpaPathNode* getNode(uint32_t index) const { return index < m_index.size() ? m_index[index] : nullptr; }

private:
    uint64_t m_version = 1;
    uint64_t m_indexedVersion = 0;
    CommonCore::tvVector<wpaPathNode*> m_nodes; // in order of addition
    CommonCore::tvVector<wpaPathNode*> m_index;
};

} // namespace Tarvel
