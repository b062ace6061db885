// dreGodRays.cpp
#include "engine/display/displayrender/frame/dreGodRays.h"

namespace Tarvel
{

bool dreGodRays::setRadialBlur(float density, float decay)
{
    if (density == m_density && decay == m_decay && m_blurUpdates != 0)
        return false;
    m_density = density;
    m_decay = decay;
    // Each step doubles the reach of the one before.
    float factor = 1.0f;
    for (uint32_t i = 0; i < c_blurPassCount; ++i, factor *= 2.0f)
        m_blurDensities[i] = density * factor;
    ++m_blurUpdates;
    return true;
}

void dreGodRays::render(PSSG::PRenderContext*) {}

} // namespace Tarvel
