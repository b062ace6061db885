// wpaPathNodeObject.h
// A node of a path network as the editor places it: a scene-graph node with
// the flags the path search reads (passable mask, dynamic, accessibility)
// and the editor's debug switches. The network's own file data lives under
// the sub-element names "PathLink", "PathNetwork", "PathNode", "Bounds" and
// "Matrix", which the network reads and writes itself.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/nodes/PSSGNode.h"

#include <cstdint>

namespace Tarvel
{
class wpaPathNetworkObject;

class TV_EXPORT wpaPathNodeObject : public PSSG::PNode
{
public:
    // Every passability bit: the value "ALL".
    static constexpr uint32_t c_allPassable = 0xFFFFFFFFu;

    wpaPathNodeObject(PSSG::PDatabase* database, const char* name) : PSSG::PNode(database, name) {}

    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;

    wpaPathNetworkObject* m_network = nullptr; // the network holding the node, or null
    uint32_t m_passableMask = c_allPassable;
    int32_t m_accessibilityMax = 0;
    bool m_isDynamic = false;
    bool m_updateNeighbours = false;
    bool m_debugAStarStart = false;
    bool m_debugAStarEnd = false;
    bool m_debugRaycasts = false;
    bool m_debugAllRaycasts = false;
    bool m_debugClearRaycasts = false;

    // The passable mask the debug drawing of every node shows (all bits set
    // until the editor changes it).
    static inline uint32_t s_debugPassableMask = c_allPassable;

    // Element "PATHNODE" (parent "NODE").
    static PSSG::PElement s_element;
    // The network's sub-element names, in the order they are registered.
    static PSSG::PElement s_subElements[5];
};

} // namespace Tarvel
