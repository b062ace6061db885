// wpaPathNetwork.cpp
#include "engine/world/worldpath/wpaPathNetwork.h"

#include <cfloat>
#include <cmath>
#include <new>

#if defined(__SSE__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

namespace Tarvel
{
namespace
{
// The processor's reciprocal square root estimate (about 12 bits); the
// Newton-Raphson steps of wpaLength bring it to full float precision.
float reciprocalSqrtEstimate(float value)
{
#if defined(__SSE__) || defined(_M_X64)
    return _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(value)));
#else
    return 1.0f / std::sqrt(value);
#endif
}

// Only the first equal entry goes, and a false result tells removeNode and removeLink that the
// pointer was not in the list, so that they leave it alone.
template <typename T>
bool removeValue(CommonCore::tvVector<T>& vector, T value)
{
    for (uint32_t i = 0; i < vector.size(); ++i)
    {
        if (vector[i] == value)
        {
            vector.remove(i);
            return true;
        }
    }
    return false;
}
} // namespace

float wpaLength(float x, float y, float z)
{
    const float squared = x * x + y * y + z * z;
    // Nodes at one place give 0, whose reciprocal root is infinite; the steps below would turn
    // that into a NaN.
    if (squared <= FLT_MIN)
        return 0.0f;
    float r = reciprocalSqrtEstimate(squared);
    // Each step about doubles the correct digits. For a squared length of 4 and a rough r of 0.49,
    // the steps give 0.4997 and then 0.4999997, and the result is 2.
    r = r * (1.5f - 0.5f * squared * r * r);
    r = r * (1.5f - 0.5f * squared * r * r);
    return squared * r;
}

float wpaDistance(const float* a, const float* b) { return wpaLength(b[0] - a[0], b[1] - a[1], b[2] - a[2]); }

wpaPathNode::wpaPathNode(wpaPathNetwork* network, float x, float y, float z)
    : m_network(network), m_position{x, y, z, 1.0f}
{
}

float wpaPathLink::getTraversalCost() const
{
    return wpaDistance(m_from->getPosition(), m_to->getPosition()) * m_costFactor;
}

wpaPathNetwork::~wpaPathNetwork()
{
    // A link stands only in its near node's list, so each is deleted once. Its far node may
    // already be gone, which is harmless as it is not read here.
    for (wpaPathNode* node : m_nodes)
    {
        for (wpaPathLink* link : node->m_links)
            delete link;
        delete node;
    }
}

wpaPathNode* wpaPathNetwork::addNode(float x, float y, float z)
{
    wpaPathNode* node = new (std::nothrow) wpaPathNode(this, x, y, z);
    if (node == nullptr)
        return nullptr;
    m_nodes.push_back(node);
    ++m_version;
    return node;
}

void wpaPathNetwork::removeNode(wpaPathNode* node)
{
    if (node == nullptr || node->m_network != this || !removeValue(m_nodes, node))
        return;
    // Nodes keep no list of incoming links, so every other node is searched. Going down from the
    // end, no unchecked link is skipped when remove() closes the gap.
    for (wpaPathNode* other : m_nodes)
    {
        for (uint32_t i = other->m_links.size(); i-- > 0;)
        {
            if (other->m_links[i]->m_to == node)
            {
                delete other->m_links[i];
                other->m_links.remove(i);
            }
        }
    }
    // A link from the node to itself is deleted here and not above, as the node has already left
    // m_nodes.
    for (wpaPathLink* link : node->m_links)
        delete link;
    delete node;
    ++m_version;
}

wpaPathLink* wpaPathNetwork::addLink(wpaPathNode* from, wpaPathNode* to, float costFactor)
{
    if (from == nullptr || to == nullptr || from->m_network != this || to->m_network != this)
        return nullptr;
    wpaPathLink* link = new (std::nothrow) wpaPathLink(from, to, costFactor);
    if (link == nullptr)
        return nullptr;
    from->m_links.push_back(link);
    ++m_version;
    return link;
}

void wpaPathNetwork::removeLink(wpaPathLink* link)
{
    if (link == nullptr || link->m_from->m_network != this || !removeValue(link->m_from->m_links, link))
        return;
    delete link;
    ++m_version;
}

void wpaPathNetwork::reindex()
{
    // The two versions start at 1 and 0, so the first call builds the index. After a removal this
    // must run before getNode() is used, as m_index still holds the old pointer.
    if (m_indexedVersion == m_version)
        return;
    m_index.clear();
    m_index.reserve(m_nodes.size());
    for (wpaPathNode* node : m_nodes)
    {
        node->m_index = m_index.size();
        m_index.push_back(node);
    }
    m_indexedVersion = m_version;
}

} // namespace Tarvel
