// PSSGParticleBounds.h
// A box that surely holds every particle an emitter can produce, for
// culling a particle system before it is simulated: the spawn volume, the
// initial velocities, the travel under gravity with the speed curve over a
// particle's life, an optional full turn of the emitter about an axis, and
// the largest quad a particle grows to. Computed from the emitter
// parameters and the emission points alone. Boxes are (minimum, maximum)
// pairs of which x, y and z count. Pure functions: any thread.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/nodes/PSSGNode.h"
#include "scenegraph/particles/PSSGParticleEmitterSettings.h"

#include <cstdint>

namespace PSSG
{
namespace PParticleBounds
{
struct PBox
{
    PVector4 m_min;
    PVector4 m_max;
};

// The world box of the system: every emission point's box mapped through
// its matrix, widened by the half-diagonal of the largest quad. With no
// point the box stays empty (minimum above maximum) before the widening.
TV_EXPORT PBox computeBounds(const PParticleEmitterSettings& settings, const PMatrix4* points, uint32_t pointCount,
                             const PVector4& rotationAxis, bool rotate);
// The box of one emission point in the point's own space: spawn volume
// plus travel (both swept about the axis first when rotate is set).
TV_EXPORT PBox emitterPointBounds(const PParticleEmitterSettings& settings, const PMatrix4& point,
                                  const PVector4& rotationAxis, bool rotate);
// The spawn volume and the range of initial velocities by emitter type;
// zero boxes for an unknown type.
TV_EXPORT void spawnBounds(const PParticleEmitterSettings& settings, PBox* position, PBox* velocity);
// How far a particle travels from its spawn point with initial velocities
// in velocity (gravity turned into the point's space by inverse when the
// settings are in world space), scaled by 1.01 for safety.
TV_EXPORT PBox travelBounds(const PParticleEmitterSettings& settings, const PMatrix4& inverse, const PBox& velocity);
TV_EXPORT PBox blackHoleBounds(const PParticleEmitterSettings& settings);
// The extremes of cosine and sine over the angles offset +- spread.
TV_EXPORT void angleRangeExtremes(float offset, float spread, float* cosineMin, float* cosineMax, float* sineMin,
                                  float* sineMax);
// The box swept by box turning a full turn about the unit axis through the
// origin.
TV_EXPORT PBox rotationSweepBounds(const PVector4& axis, const PBox& box);
} // namespace PParticleBounds
} // namespace PSSG
