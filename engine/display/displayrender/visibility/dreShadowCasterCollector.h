// dreShadowCasterCollector.h
// The shadow casters that one worker found during a shadow culling pass:
// each render node of a visible collection's shadow render nodes with the
// views that see it. There is one collector per worker, so a pass never
// shares one between threads; the renderer merges them once the pass has
// joined.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvVector.h"

#include <cstdint>

namespace PSSG
{
class PNode;
class PRenderInstance;
class PRenderNode;
} // namespace PSSG

namespace Tarvel
{
class dreRenderObjectCollection;

class TV_EXPORT dreShadowCasterCollector
{
public:
    // The views are limited to twelve: the masks share one word.
    static constexpr uint32_t c_maxViews = 12;
    static constexpr uint32_t c_viewMask = (1u << c_maxViews) - 1;

    struct Caster
    {
        const PSSG::PNode* m_node;
        // Visible views in bits 0 to 11, views that hold the node's cell
        // wholly inside in bits 12 to 23.
        uint32_t m_masks;
    };

    // The render passes that draw into shadow maps (5, 6 and 42): the one
    // mask of the shadow collections and the shadow-caster classification.
    static constexpr uint64_t c_shadowCasterPassMask = (uint64_t(1) << 5) | (uint64_t(1) << 6) | (uint64_t(1) << 42);
    // True when the instance's shader group has a pass among them; false
    // without instance, shader instance or group.
    static bool s_isShadowCaster(const PSSG::PRenderInstance* instance);
    // A render node casts shadows unless its mask has bit 10
    // (PLODRenderNode::c_maskNoShadow): when
    // one of its render instances does, or, for a level-of-detail node, when
    // a node of one of its levels does (the same test). False for null.
    static bool s_isRenderNodeShadowCaster(const PSSG::PRenderNode* node);

    // Records every node of the collection's shadow render nodes with both
    // masks.
    void addSet(const dreRenderObjectCollection& set, uint32_t visibleMask, uint32_t insideMask);
    void clear() { m_casters.clear(); }
    uint32_t getCount() const { return m_casters.size(); }
    const Caster& getCaster(uint32_t index) const { return m_casters[index]; }

private:
    CommonCore::tvVector<Caster> m_casters;
};

} // namespace Tarvel
