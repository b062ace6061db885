// Emitter bounds without simulation: the cases worked by hand (a box, a
// falling sphere, a wide spray, an unknown type), angle ranges that cross
// an extreme past the first turn, the sweep of a turning emitter and the
// quad margin.
#include "scenegraph/particles/PSSGParticleBounds.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace PSSG;
using namespace PSSG::PParticleBounds;

constexpr float c_tolerance = 1e-4f;

// Zero sizes, speeds 1, lifetimes 1, no gravity: only what a case sets.
PParticleEmitterSettings still()
{
    PParticleEmitterSettings s;
    s.m_sizeStartMin = s.m_sizeStartMax = s.m_sizeEndMin = s.m_sizeEndMax = 0.0f;
    return s;
}

void expectBox(const PBox& box, float x0, float y0, float z0, float x1, float y1, float z1)
{
    EXPECT_NEAR(x0, box.m_min.x, c_tolerance);
    EXPECT_NEAR(y0, box.m_min.y, c_tolerance);
    EXPECT_NEAR(z0, box.m_min.z, c_tolerance);
    EXPECT_NEAR(x1, box.m_max.x, c_tolerance);
    EXPECT_NEAR(y1, box.m_max.y, c_tolerance);
    EXPECT_NEAR(z1, box.m_max.z, c_tolerance);
}

const PMatrix4 c_origin = PMatrix4::identity();
const PVector4 c_zAxis = {0, 0, 1, 0};

TEST(PSSGParticleBoundsTest, TheWorkedCasesGiveTheirBoxes)
{
    PParticleEmitterSettings box = still();
    box.m_emitterType = PPARTICLE_EMITTER_BOX;
    box.m_boxVolume = PVector4{2, 4, 6, 0};
    expectBox(computeBounds(box, &c_origin, 1, c_zAxis, false), -1, -2, -3, 1, 2, 3);

    // A fall of 5 in one second, scaled by 1.01, plus the radius.
    PParticleEmitterSettings sphere = still();
    sphere.m_emitterType = PPARTICLE_EMITTER_SPHERE;
    sphere.m_sphereRadius = 1.0f;
    sphere.m_gravity = PVector4{0, -10, 0, 0};
    expectBox(computeBounds(sphere, &c_origin, 1, c_zAxis, false), -1, -6.05f, -1, 1, 1, 1);

    // Moved to another emission point, the same box moves with it.
    const PMatrix4 moved = PMatrix4::translation(10, 0, 0);
    expectBox(computeBounds(sphere, &moved, 1, c_zAxis, false), 9, -6.05f, -1, 11, 1, 1);

    // An unknown type spawns nothing: only the fall remains.
    PParticleEmitterSettings unknown = sphere;
    unknown.m_emitterType = 6;
    expectBox(computeBounds(unknown, &c_origin, 1, c_zAxis, false), 0, -5.05f, 0, 0, 0, 0);

    // The margin: the larger quad's half-diagonal, size x sqrt(ratio^2 + 1).
    PParticleEmitterSettings sized = box;
    sized.m_sizeStartMax = 2.0f;
    sized.m_ratioStart = 3.0f;
    const float margin = 2.0f * std::sqrt(10.0f);
    expectBox(computeBounds(sized, &c_origin, 1, c_zAxis, false), -1 - margin, -2 - margin, -3 - margin, 1 + margin,
              2 + margin, 3 + margin);
}

TEST(PSSGParticleBoundsTest, SprayDirectionsCoverTheirAngleRanges)
{
    PParticleEmitterSettings spray = still();
    spray.m_sprayVelocityMin = 1.0f;
    spray.m_sprayVelocityMax = 2.0f;
    spray.m_sprayAxisSpread = float(M_PI);
    spray.m_sprayPlaneSpread = float(M_PI);
    PBox position, velocity;
    spawnBounds(spray, &position, &velocity);
    expectBox(position, 0, 0, 0, 0, 0, 0);
    expectBox(velocity, -2, -2, -2, 2, 2, 2);

    // A narrow spray straight up the z axis.
    spray.m_sprayAxisSpread = 0.0f;
    spray.m_sprayPlaneSpread = 0.0f;
    spawnBounds(spray, &position, &velocity);
    expectBox(velocity, 0, 0, 1, 0, 0, 2);

    // Extremes inside the range, also past the first turn.
    struct Case
    {
        float m_offset, m_spread;
        float m_cosMin, m_cosMax, m_sinMin, m_sinMax;
    };
    const Case cases[] = {
        {0.0f, 0.1f, std::cos(0.1f), 1.0f, -std::sin(0.1f), std::sin(0.1f)},
        {float(M_PI), 0.1f, -1.0f, -std::cos(0.1f), -std::sin(0.1f), std::sin(0.1f)},
        // 1.5 +- 1.2 reaches pi / 2 but neither 0 nor pi.
        {1.5f, 1.2f, std::cos(2.7f), std::cos(0.3f), std::sin(0.3f), 1.0f},
        // 2.5 +- 2.4 runs from 0.1 past 3 pi / 2 (4.7): the sine's minimum.
        {2.5f, 2.4f, -1.0f, std::cos(0.1f), -1.0f, 1.0f},
        {0.0f, 4.0f, -1.0f, 1.0f, -1.0f, 1.0f},
    };
    for (const Case& c : cases)
    {
        float cosMin, cosMax, sinMin, sinMax;
        angleRangeExtremes(c.m_offset, c.m_spread, &cosMin, &cosMax, &sinMin, &sinMax);
        EXPECT_NEAR(c.m_cosMin, cosMin, 1e-5f) << c.m_offset << " " << c.m_spread;
        EXPECT_NEAR(c.m_cosMax, cosMax, 1e-5f) << c.m_offset << " " << c.m_spread;
        EXPECT_NEAR(c.m_sinMin, sinMin, 1e-5f) << c.m_offset << " " << c.m_spread;
        EXPECT_NEAR(c.m_sinMax, sinMax, 1e-5f) << c.m_offset << " " << c.m_spread;
    }
}

TEST(PSSGParticleBoundsTest, ATurningEmitterSweepsItsBoxAboutTheAxis)
{
    // A point at (1, 0, 2) turning about z covers the circle of radius 1 at
    // height 2.
    const PBox point = {{1, 0, 2, 0}, {1, 0, 2, 0}};
    expectBox(rotationSweepBounds(c_zAxis, point), -1, -1, 2, 1, 1, 2);
    // A point on the axis stays where it is.
    const PBox onAxis = {{0, 0, 3, 0}, {0, 0, 3, 0}};
    expectBox(rotationSweepBounds(c_zAxis, onAxis), 0, 0, 3, 0, 0, 3);

    PParticleEmitterSettings box = still();
    box.m_emitterType = PPARTICLE_EMITTER_BOX;
    box.m_boxVolume = PVector4{2, 0, 0, 0};
    expectBox(emitterPointBounds(box, c_origin, c_zAxis, true), -1, -1, 0, 1, 1, 0);
    expectBox(emitterPointBounds(box, c_origin, c_zAxis, false), -1, 0, 0, 1, 0, 0);
}

TEST(PSSGParticleBoundsTest, BlackHolesAndSpeedCurvesBoundTheTravel)
{
    PParticleEmitterSettings hole = still();
    hole.m_emitterType = PPARTICLE_EMITTER_BLACKHOLE;
    hole.m_blackHoleRadius = 2.0f;
    hole.m_blackHoleCentre = PVector4{1, 0, 0, 0};
    // Pulling with speeds not above 1: the particles stay in the spawn ball.
    hole.m_blackHoleStrength = 1.0f;
    expectBox(emitterPointBounds(hole, c_origin, c_zAxis, false), -1, -2, -2, 3, 2, 2);
    hole.m_speedEnd = 3.0f;
    expectBox(blackHoleBounds(hole), -6, -6, -6, 6, 6, 6);
    // Pushing without speed does not move anything.
    hole.m_blackHoleStrength = -1.0f;
    hole.m_speedStart = hole.m_speedEnd = 0.0f;
    expectBox(blackHoleBounds(hole), 0, 0, 0, 0, 0, 0);

    // Thrown up at 10 against gravity 10 over two seconds: up 5 at the
    // turning point (1 s), back to 0 at the end.
    PParticleEmitterSettings thrown = still();
    thrown.m_emitterType = PPARTICLE_EMITTER_BOX;
    thrown.m_boxVelocityMin = thrown.m_boxVelocityMax = PVector4{0, 10, 0, 0};
    thrown.m_gravity = PVector4{0, -10, 0, 0};
    thrown.m_lifeTimeMin = thrown.m_lifeTimeMax = 2.0f;
    const PBox travel = travelBounds(thrown, c_origin, PBox{{0, 10, 0, 0}, {0, 10, 0, 0}});
    EXPECT_NEAR(5.0f * 1.01f, travel.m_max.y, c_tolerance);
    EXPECT_NEAR(0.0f, travel.m_min.y, c_tolerance);
}

} // namespace
