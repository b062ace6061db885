// wpaPathNavLevel.cpp
#include "engine/world/worldpath/wpaPathNavLevel.h"

#include <initializer_list>

namespace Tarvel
{
// Gives the nav-level controller its element, which has no create function, and fills in the
// preset that wpaPathManager applies to a new controller for a whole-level run.
PSSG::PElement wpaPathNavLevel::s_element("PathNavLevelController", nullptr, &PSSG::PBase::s_element, nullptr, 0, 0);

const PSSG::PElement* wpaPathNavLevel::getElement() const { return &s_element; }

bool wpaPathNavLevel::isTypeOf(const PSSG::PElement* type) const { return s_element.isTypeOf(type); }

void wpaPathNavLevel::applyWholeLevelPreset()
{
    // Half the side of each box: the three bounds run from -50000 to 50000 on every axis, 100000
    // units centred on the origin.
    constexpr float c_wholeLevel = 50000.0f;
    for (Box* box : {&m_targetBounds, &m_targetClearBounds, &m_targetDrawBounds})
    {
        for (int axis = 0; axis < 3; ++axis)
        {
            box->m_min[axis] = -c_wholeLevel;
            box->m_max[axis] = c_wholeLevel;
        }
    }
    m_batchSize = 3000;
    m_raycastMax = 7000;
    m_debugDrawAccessible = true;
    m_debugDrawInPhysic = false;
    m_debugDrawNotAccessible = false;
    m_run = true;
}

} // namespace Tarvel
