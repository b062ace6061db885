// PSSGParticleBounds.cpp
#include "scenegraph/particles/PSSGParticleBounds.h"

#include "scenegraph/particles/PSSGParticleMath.h"

#include <algorithm>
#include <cmath>

namespace PSSG
{
namespace PParticleBounds
{
namespace
{
using PParticleMath::c_halfPi;
using PParticleMath::c_pi;

// The start value for a running minimum or maximum: larger than the coordinates it is compared
// with, so the first point added replaces it.
constexpr float c_big = 3.402823e38f;
constexpr float c_twoPi = 6.2831855f;
// Both corners of a travel box grow by this factor: the bounds of the
// speed curve are taken at sampled turning and end points.
constexpr float c_travelSafety = 1.01f;
// Below this a coordinate of the part across the axis counts as 0.
constexpr float c_axisEpsilon = 1.1920929e-7f;

// A box holding just the origin. Widening it keeps 0 inside, unlike emptyBox, which takes on the
// extent of what is added.
PBox zeroBox() { return PBox{{0, 0, 0, 0}, {0, 0, 0, 0}}; }
// Inverted on purpose, minimum above maximum, so that the first widen sets both corners. Until
// something is added it is not a usable box.
PBox emptyBox() { return PBox{{c_big, c_big, c_big, 0}, {-c_big, -c_big, -c_big, 0}}; }

float& at(PVector4& v, int i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); }
float at(const PVector4& v, int i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); }

void widen(PBox& box, int axis, float value)
{
    at(box.m_min, axis) = std::min(at(box.m_min, axis), value);
    at(box.m_max, axis) = std::max(at(box.m_max, axis), value);
}

void widen(PBox& box, const PVector4& point) { growBounds(box.m_min, box.m_max, point); }

// This and the next two helpers set w to 0, so a w held by a matrix row or a setting does not
// carry into sums.
PVector4 scale(const PVector4& v, float s) { return {v.x * s, v.y * s, v.z * s, 0.0f}; }
PVector4 add(const PVector4& a, const PVector4& b) { return {a.x + b.x, a.y + b.y, a.z + b.z, 0.0f}; }
PVector4 sub(const PVector4& a, const PVector4& b) { return {a.x - b.x, a.y - b.y, a.z - b.z, 0.0f}; }

// A box spanning plus and minus e on each axis.
PBox symmetric(float x, float y, float z) { return PBox{{-x, -y, -z, 0}, {x, y, z, 0}}; }

// v times the rotation part of m.
PVector4 rotate(const PVector4& v, const PMatrix4& m)
{
    // Vectors are rows here: each of the first three matrix rows is the image of one axis. Row 3,
    // the translation, is left out, so this suits directions such as gravity but not points.
    return add(add(scale(m.m_rows[0], v.x), scale(m.m_rows[1], v.y)), scale(m.m_rows[2], v.z));
}

// True when some angle phase + 2 pi k lies in [a, b].
bool containsPhase(float a, float b, float phase)
{
    // k picks the first repeat of phase at or after a, so one comparison with b is enough. For
    // phase pi and the range 4 to 5, k is 1 and 9.42 lies past 5: false. For 3 to 4, k is 0 and
    // 3.14 fits: true.
    const float k = std::ceil((a - phase) / c_twoPi);
    return phase + k * c_twoPi <= b;
}

void minMax4(float a, float b, float c, float d, float* low, float* high)
{
    *low = std::min(std::min(a, b), std::min(c, d));
    *high = std::max(std::max(a, b), std::max(c, d));
}

// Bounds the unit direction first, from the sine and cosine ranges of both angles, then multiplies
// it by the speed range. The angles are treated as independent, so the box may be larger than the
// true cone but does not cut it.
void spraySpawn(const PParticleEmitterSettings& s, PBox* velocity)
{
    float axisCosMin, axisCosMax, axisSinMin, axisSinMax;
    float planeCosMin, planeCosMax, planeSinMin, planeSinMax;
    angleRangeExtremes(s.m_sprayAxisSpreadOffset, std::fabs(s.m_sprayAxisSpread), &axisCosMin, &axisCosMax, &axisSinMin,
                       &axisSinMax);
    angleRangeExtremes(s.m_sprayPlaneSpreadOffset, std::fabs(s.m_sprayPlaneSpread), &planeCosMin, &planeCosMax,
                       &planeSinMin, &planeSinMax);
    PBox direction = zeroBox();
    // Direction (sin p sin a, cos p sin a, cos a).
    minMax4(planeSinMin * axisSinMin, planeSinMin * axisSinMax, planeSinMax * axisSinMin, planeSinMax * axisSinMax,
            &direction.m_min.x, &direction.m_max.x);
    minMax4(planeCosMin * axisSinMin, planeCosMin * axisSinMax, planeCosMax * axisSinMin, planeCosMax * axisSinMax,
            &direction.m_min.y, &direction.m_max.y);
    direction.m_min.z = axisCosMin;
    direction.m_max.z = axisCosMax;
    *velocity = emptyBox();
    // Velocity is linear in the speed, so the two end speeds give the extremes. Both corners are
    // tried with both speeds because a negative speed swaps them: direction x from 0 to 1 at speed
    // -1 gives -1 to 0.
    for (const PVector4& corner : {direction.m_min, direction.m_max})
    {
        widen(*velocity, scale(corner, s.m_sprayVelocityMin));
        widen(*velocity, scale(corner, s.m_sprayVelocityMax));
    }
}

// The displacement along one axis after time t for a particle of lifetime
// life that started with speed v under gravity g (the speed factor going
// from s0 by d over the life).
float turningPoint(float g, float t, float life, float s0, float d)
{
    // Integrates (v + g u) times the squared speed factor (s0 + rate u) from 0 to t, with v
    // replaced by -g t since the velocity is zero at t. With g = -10, t = 2, s0 = 1 and d = 0 this
    // gives 20.
    const float rate = d / life;
    return -(g * t * t * (rate * rate / 12.0f * t * t + rate * s0 / 3.0f * t + s0 * s0 / 2.0f));
}
} // namespace

// The range runs from offset - spread to offset + spread in radians; the sign of spread does not
// matter. Offset 0 with spread 0.5 gives cosines 0.88 to 1 and sines -0.48 to 0.48.
void angleRangeExtremes(float offset, float spread, float* cosineMin, float* cosineMax, float* sineMin, float* sineMax)
{
    spread = std::fabs(spread);
    // A range of a full turn or more reaches every angle.
    if (2.0f * spread >= c_twoPi)
    {
        *cosineMin = -1.0f, *cosineMax = 1.0f, *sineMin = -1.0f, *sineMax = 1.0f;
        return;
    }
    const float turns = (offset - spread) / c_pi;
    const float a = (turns - std::trunc(turns)) * c_pi;
    const float b = a + 2.0f * spread;
    float sinA, cosA, sinB, cosB;
    PParticleMath::sinCos(a, &sinA, &cosA);
    PParticleMath::sinCos(b, &sinB, &cosB);
    // An extreme inside the range is reached wherever the range crosses its
    // angle, also past the first turn (the range may end beyond pi).
    *cosineMax = containsPhase(a, b, 0.0f) ? 1.0f : std::max(cosA, cosB);
    *cosineMin = containsPhase(a, b, c_pi) ? -1.0f : std::min(cosA, cosB);
    *sineMax = containsPhase(a, b, c_halfPi) ? 1.0f : std::max(sinA, sinB);
    *sineMin = containsPhase(a, b, -c_halfPi) ? -1.0f : std::min(sinA, sinB);
}

// Both boxes are in the emission point's own space. They start as zero boxes, so a type that sets
// only one of them, or an unknown type, leaves the rest at the origin.
void spawnBounds(const PParticleEmitterSettings& s, PBox* position, PBox* velocity)
{
    *position = zeroBox();
    *velocity = zeroBox();
    switch (s.m_emitterType)
    {
    case PPARTICLE_EMITTER_SPRAY:
        spraySpawn(s, velocity);
        break;
    case PPARTICLE_EMITTER_BOX:
        *position = symmetric(std::fabs(s.m_boxVolume.x) * 0.5f, std::fabs(s.m_boxVolume.y) * 0.5f,
                              std::fabs(s.m_boxVolume.z) * 0.5f);
        // The two settings are sorted on each axis, as either may hold the larger value: 3 and -1
        // become -1 to 3.
        velocity->m_min = {std::min(s.m_boxVelocityMin.x, s.m_boxVelocityMax.x),
                           std::min(s.m_boxVelocityMin.y, s.m_boxVelocityMax.y),
                           std::min(s.m_boxVelocityMin.z, s.m_boxVelocityMax.z), 0.0f};
        velocity->m_max = {std::max(s.m_boxVelocityMin.x, s.m_boxVelocityMax.x),
                           std::max(s.m_boxVelocityMin.y, s.m_boxVelocityMax.y),
                           std::max(s.m_boxVelocityMin.z, s.m_boxVelocityMax.z), 0.0f};
        break;
    // Velocity stays zero: emitterPointBounds takes the travel of this type from blackHoleBounds,
    // which does not use it.
    case PPARTICLE_EMITTER_BLACKHOLE:
    {
        const float r = std::fabs(s.m_blackHoleRadius);
        const PVector4& c = s.m_blackHoleCentre;
        *position = PBox{{c.x - r, c.y - r, c.z - r, 0}, {c.x + r, c.y + r, c.z + r, 0}};
        break;
    }
    case PPARTICLE_EMITTER_SPHERE:
    case PPARTICLE_EMITTER_HEMISPHERE:
    {
        const float r = std::fabs(s.m_sphereRadius);
        const float v = std::max(std::fabs(s.m_sphereVelocityMin), std::fabs(s.m_sphereVelocityMax));
        *position = symmetric(r, r, r);
        *velocity = symmetric(v, v, v);
        // Only the half with z at or above 0 is kept, for positions and velocities alike.
        if (s.m_emitterType == PPARTICLE_EMITTER_HEMISPHERE)
            position->m_min.z = velocity->m_min.z = 0.0f;
        break;
    }
    case PPARTICLE_EMITTER_CYLINDER:
    {
        const float r = std::fabs(s.m_cylinderRadius);
        const float v = std::max(std::fabs(s.m_cylinderVelocityMin), std::fabs(s.m_cylinderVelocityMax));
        *position = symmetric(r, r, std::fabs(s.m_cylinderHeight));
        *velocity = symmetric(v, v, 0.0f);
        break;
    }
    default:
        break;
    }
}

PBox travelBounds(const PParticleEmitterSettings& s, const PMatrix4& inverse, const PBox& velocity)
{
    // Starting from the zero box keeps the spawn position itself, a travel of 0, inside.
    PBox box = zeroBox();
    // World-space gravity is turned into the emission point's space, where the velocity box is
    // given. Otherwise gravity is taken as local already.
    const PVector4 g = s.m_worldSpace ? rotate(s.m_gravity, inverse) : s.m_gravity;
    const float s0 = s.m_speedStart;
    const float d = std::fabs(s.m_speedEnd) - std::fabs(s.m_speedStart);
    const float lifetimes[2] = {s.m_lifeTimeMin, s.m_lifeTimeMax};
    // h and f are the integrals over x from 0 to 1 of (s0 + d x) squared and of x times that. They
    // weight the velocity and gravity parts of the travel at the end of life. With s0 = 1 and d =
    // 0 they are 1 and 0.5, the usual v t + g t t / 2.
    const float h = d * s0 + d * d / 3.0f + s0 * s0;
    const float f = 2.0f * d * s0 / 3.0f + d * d / 4.0f + s0 * s0 / 2.0f;
    for (int axis = 0; axis < 3; ++axis)
    {
        const float ga = at(g, axis);
        for (const float v : {at(velocity.m_min, axis), at(velocity.m_max, axis)})
        {
            // Where the velocity along the axis turns.
            if (ga != 0.0f)
            {
                const float t = -v / ga;
                for (const float life : lifetimes)
                {
                    // The turn counts only if it comes after emission and before death. The test
                    // also keeps life above 0 for the division in turningPoint.
                    if (t > 0.0f && life > t)
                        widen(box, axis, turningPoint(ga, t, life, s0, d));
                }
            }
            // Where the particle is at the end of its life.
            auto end = [&](float life) { return (ga * life * f + v * h) * life; };
            widen(box, axis, end(lifetimes[0]));
            widen(box, axis, end(lifetimes[1]));
            if (ga != 0.0f && f != 0.0f)
            {
                // The end position is itself a curve over the lifetime, and this is where its
                // slope 2 g f life + v h is zero. With v = 20, g = -10, h = 1 and f = 0.5 it is 2,
                // where the end position is 20. It counts only between the two lifetimes.
                const float life = -v * h / (2.0f * ga * f);
                if (life >= lifetimes[0] && life <= lifetimes[1])
                    widen(box, axis, end(life));
            }
        }
    }
    // Scaling moves both corners outwards only because the box contains 0.
    box.m_min = scale(box.m_min, c_travelSafety);
    box.m_max = scale(box.m_max, c_travelSafety);
    return box;
}

PBox blackHoleBounds(const PParticleEmitterSettings& s)
{
    const float s0 = s.m_speedStart;
    const float s1 = s.m_speedEnd;
    const float m = std::max(std::fabs(s0), std::fabs(s1));
    if (s.m_blackHoleStrength >= 0.0f)
    {
        if (s0 <= 1.0f && s1 <= 1.0f)
            return zeroBox();
        const float e = m * s.m_blackHoleRadius;
        return symmetric(std::fabs(e), std::fabs(e), std::fabs(e));
    }
    // Without speed nothing moves (and the pushing term would be 0/0).
    if (m == 0.0f)
        return zeroBox();
    // The root is of a positive number: the strength is negative here and m is above 0.
    const float a = 1.0f / std::sqrt(-s.m_blackHoleStrength * m);
    const float e = std::exp(a * s.m_lifeTimeMax) * m * m / (a + 1.0f);
    return symmetric(e, e, e);
}

// Bounds the box turned through a full circle about n, which must have unit length. Sweeping the
// corners is enough, since a rotated box reaches its extremes there.
PBox rotationSweepBounds(const PVector4& n, const PBox& box)
{
    PBox swept = emptyBox();
    for (uint32_t k = 0; k < 8; ++k)
    {
        const PVector4 c = boxCorner(box.m_min, box.m_max, k);
        const float along = n.x * c.x + n.y * c.y + n.z * c.z;
        const PVector4 cn = scale(n, along);
        // The corner splits into cn along the axis, r across it and q = n x c, at right angles to
        // both. The turned corner is cn + r cos + q sin.
        const PVector4 r = sub(c, cn);
        const PVector4 q = {n.y * c.z - n.z * c.y, n.z * c.x - n.x * c.z, n.x * c.y - n.y * c.x, 0.0f};
        for (int i = 0; i < 3; ++i)
        {
            const float ri = at(r, i);
            // Coordinate i is extreme where the tangent equals q over r, and at the opposite angle
            // half a turn on. When r is about 0 the quotient is unusable and the extremes lie at
            // plus and minus a quarter turn.
            const float t = std::fabs(ri) <= c_axisEpsilon ? -c_halfPi : PParticleMath::fastAtan(at(q, i) / ri);
            for (const float angle : {t, t + c_pi})
            {
                float sine, cosine;
                PParticleMath::sinCos(angle, &sine, &cosine);
                widen(swept, add(cn, add(scale(r, cosine), scale(q, sine))));
            }
        }
    }
    return swept;
}

PBox emitterPointBounds(const PParticleEmitterSettings& settings, const PMatrix4& point, const PVector4& rotationAxis,
                        bool rotate)
{
    PBox position, velocity;
    spawnBounds(settings, &position, &velocity);
    if (rotate)
    {
        position = rotationSweepBounds(rotationAxis, position);
        velocity = rotationSweepBounds(rotationAxis, velocity);
    }
    PBox travel;
    if (settings.m_emitterType == PPARTICLE_EMITTER_BLACKHOLE)
        travel = blackHoleBounds(settings);
    else
    {
        PMatrix4 inverse = PMatrix4::affineInverse(point);
        inverse.m_rows[3].w = 1.0f;
        travel = travelBounds(settings, inverse, velocity);
    }
    // Any spawn position may go with any travel, so the corners add up: positions -1 to 1 with
    // travel 0 to 20 give -1 to 21.
    return PBox{add(position.m_min, travel.m_min), add(position.m_max, travel.m_max)};
}

PBox computeBounds(const PParticleEmitterSettings& settings, const PMatrix4* points, uint32_t pointCount,
                   const PVector4& rotationAxis, bool rotate)
{
    // With no points this stays inverted, so callers must not use the result as a real box.
    PBox bounds = emptyBox();
    for (uint32_t p = 0; p < pointCount; ++p)
    {
        const PMatrix4& m = points[p];
        const PBox local = emitterPointBounds(settings, m, rotationAxis, rotate);
        const PVector4 origin = m.transformPoint(local.m_min);
        const PVector4 extent = sub(local.m_max, local.m_min);
        const PVector4 axes[3] = {scale(m.m_rows[0], extent.x), scale(m.m_rows[1], extent.y),
                                  scale(m.m_rows[2], extent.z)};
        for (uint32_t k = 0; k < 8; ++k)
        {
            PVector4 corner = origin;
            for (uint32_t a = 0; a < 3; ++a)
            {
                // Bit a of k chooses whether axis a is added: k = 5 adds x and z. This gives all
                // eight corners from a single point transform.
                if ((k & (1u << a)) != 0)
                    corner = add(corner, axes[a]);
            }
            widen(bounds, corner);
        }
    }
    auto halfDiagonal = [](float sizeMin, float sizeMax, float ratio)
    {
        // A ratio below 1 counts as 1, so size 2 gives at least 2.83; with ratio 2 it gives 4.47.
        const float r = std::max(1.0f, std::fabs(ratio));
        return std::max(std::fabs(sizeMin), std::fabs(sizeMax)) * std::sqrt(r * r + 1.0f);
    };
    const float margin = std::max(halfDiagonal(settings.m_sizeStartMin, settings.m_sizeStartMax, settings.m_ratioStart),
                                  halfDiagonal(settings.m_sizeEndMin, settings.m_sizeEndMax, settings.m_ratioEnd));
    // The margin is added after the transform, so the matrices do not scale it.
    bounds.m_min = sub(bounds.m_min, PVector4{margin, margin, margin, 0.0f});
    bounds.m_max = add(bounds.m_max, PVector4{margin, margin, margin, 0.0f});
    return bounds;
}

} // namespace PParticleBounds
} // namespace PSSG
