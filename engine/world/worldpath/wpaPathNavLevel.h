// wpaPathNavLevel.h
// The path network's accessibility-volume controller (element
// "PathNavLevelController"), as the path manager creates it on demand: its
// work settings with their defaults and the whole-level preset. The volumes
// themselves are built by the controller's update, which the path manager
// drives.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGObject.h"

#include <cstdint>

namespace Tarvel
{
class TV_EXPORT wpaPathNavLevel final : public PSSG::PBase
{
public:
    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;

    // Every target box (update, clear and draw) to ±50000 on all axes, 3000
    // cells per update, 7000 raycasts; accessible cells drawn, the others
    // not; running.
    void applyWholeLevelPreset();

    // A box as minimum and maximum corners.
    struct Box
    {
        float m_min[3];
        float m_max[3];
    };

    bool m_run = true;
    int32_t m_batchSize = 150;
    int32_t m_raycastMax = 5000;
    bool m_debugDrawAccessible = false;
    bool m_debugDrawNotAccessible = false;
    bool m_debugDrawInPhysic = true;
    Box m_targetBounds{{-500.0f, -500.0f, -125.0f}, {500.0f, 500.0f, 250.0f}};
    Box m_targetClearBounds{{-5000.0f, -5000.0f, -1250.0f}, {5000.0f, 5000.0f, 1250.0f}};
    Box m_targetDrawBounds{{-5000.0f, -5000.0f, -125.0f}, {5000.0f, 5000.0f, 250.0f}};

    static PSSG::PElement s_element;
};

} // namespace Tarvel
