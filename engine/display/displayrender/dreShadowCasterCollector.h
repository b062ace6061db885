// dreShadowCasterCollector.h
// The shadow casters that one worker found during a shadow culling pass:
// each render node of a visible set's shadow list with the views that see
// it. There is one collector per worker, so a pass never shares one
// between threads; the renderer merges them once the pass has joined.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvVector.h"

#include <cstdint>

namespace PSSG
{
class PNode;
}

namespace Tarvel
{
class dreRenderedMeshListSet;

class TV_EXPORT dreShadowCasterCollector
{
public:
    // The views are limited to twelve: the masks share one word.
    static constexpr uint32_t c_maxViews = 12;
    static constexpr uint32_t c_viewMask = (1u << c_maxViews) - 1;
    // The render passes that draw shadow maps: a render instance casts a
    // shadow when its shader group's pass mask shares a bit with it.
    static constexpr uint64_t c_shadowCasterPassMask = (uint64_t(1) << 5) | (uint64_t(1) << 6) | (uint64_t(1) << 42);

    struct Caster
    {
        const PSSG::PNode* m_node;
        // Visible views in bits 0 to 11, views that hold the node's cell
        // wholly inside in bits 12 to 23.
        uint32_t m_masks;
    };

    // Records every render node of set's shadow list with both masks.
    void addSet(const dreRenderedMeshListSet& set, uint32_t visibleMask, uint32_t insideMask);
    void clear() { m_casters.clear(); }
    uint32_t getCount() const { return m_casters.size(); }
    const Caster& getCaster(uint32_t index) const { return m_casters[index]; }

private:
    CommonCore::tvVector<Caster> m_casters;
};

} // namespace Tarvel
