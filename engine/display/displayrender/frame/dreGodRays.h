// dreGodRays.h
// The god rays' radial blur as the post-process manager keeps it: four
// blur steps whose densities are the blended density times 1, 2, 4 and 8,
// with one decay. The values change only when the density or the decay
// does, so an unchanged setting costs nothing per frame. Drawn by the tone
// mapping on the screen's render context.
#pragma once

#include "common/commoncore/tvExport.h"

#include <cstdint>

namespace PSSG
{
class PRenderContext;
}

namespace Tarvel
{
class TV_EXPORT dreGodRays
{
public:
    static constexpr uint32_t c_blurPassCount = 4;

    // Takes density and decay; the blur steps are recomputed only when
    // either differs from the values held. Answers whether they were.
    bool setRadialBlur(float density, float decay);
    float getDensity() const { return m_density; }
    float getDecay() const { return m_decay; }
    // The density of blur step (below c_blurPassCount).
    float getBlurDensity(uint32_t step) const { return step < c_blurPassCount ? m_blurDensities[step] : 0.0f; }
    // How often the blur steps were recomputed.
    uint32_t getBlurUpdates() const { return m_blurUpdates; }

    // The rays over the tone-mapped image; nothing until the rays' own
    // passes exist.
    void render(PSSG::PRenderContext* context);

private:
    float m_density = 0.0f;
    float m_decay = 0.0f;
    float m_blurDensities[c_blurPassCount] = {};
    uint32_t m_blurUpdates = 0;
};

} // namespace Tarvel
