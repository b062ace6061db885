// dnoGraphicModelLevels.h
// The render nodes of a graphic model's render list sorted by level of
// detail, by the naming rule of the level-of-detail node: "_lodN-node" is a
// render mesh of level N, "_shd" with level digits a shadow-only mesh of
// those levels (of all four without digits), any other name a render mesh
// of level 0. Names are read without the suffix that made a copy unique in
// the model's database. The level-of-detail rebuild and the summaries read
// the same sorting.
#pragma once

#include "common/commoncore/tvVector.h"

#include <cstdint>

namespace PSSG
{
class PRenderNode;
}

namespace Tarvel
{
class dnoRenderList;

struct dnoModelLevels
{
    static constexpr uint32_t c_levels = 4;

    ~dnoModelLevels()
    {
        for (uint32_t i = 0; i < c_levels; ++i)
        {
            m_render[i].destroy();
            m_shadow[i].destroy();
        }
    }
    // Sorts the render nodes of list (level-of-detail nodes left out); a
    // render mesh goes to the first level of its mask, a shadow mesh to every
    // level of its mask.
    void collect(const dnoRenderList& list);
    // The levels that received a render mesh.
    uint32_t levelsWithRenderNodes() const;

    CommonCore::tvVector<PSSG::PRenderNode*> m_render[c_levels];
    CommonCore::tvVector<PSSG::PRenderNode*> m_shadow[c_levels];
    // A skin node was met: skinned models have no level of detail.
    bool m_skinMet = false;
};

} // namespace Tarvel
