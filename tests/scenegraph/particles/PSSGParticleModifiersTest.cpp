// The particle stream modifiers, called directly on a few particles: the
// quad expansion (corners, sizes, texture frames, indices, dead particles),
// its constants with and without settings, the quaternion expanders, and the
// polynomial sine and cosine they rest on.
#include "scenegraph/particles/PSSGParticleModifiers.h"

#include "scenegraph/particles/PSSGParticleMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using namespace PSSG;

constexpr float c_tolerance = 2e-6f;

// The six quad inputs of n particles, all live (remaining = total = 1), at
// the origin, of size 1, angle 0, without animation or velocity.
struct Particles
{
    explicit Particles(uint32_t n)
        : m_positions(3 * n, 0.0f), m_angles(n, 0.0f), m_sizes(2 * n, 1.0f), m_lifetimes(2 * n, 1.0f),
          m_speeds(n, 0.0f), m_velocities(3 * n, 0.0f), m_vertices(12 * n, -1.0f), m_texture0(12 * n, -1.0f),
          m_texture1(12 * n, -1.0f), m_indices(6 * n, 0xFFFFFFFFu)
    {
    }
    uint64_t run(const PParticleQuadConstants& constants, uint32_t firstVertex = 0)
    {
        const void* inputs[6] = {m_positions.data(), m_angles.data(), m_sizes.data(),
                                 m_lifetimes.data(), m_speeds.data(), m_velocities.data()};
        void* outputs[4] = {m_vertices.data(), m_texture0.data(), m_texture1.data(), m_indices.data()};
        PModifierProcessContext context{nullptr, firstVertex};
        return PParticleModifiers::get(0)->getProcessFunction()(&constants, uint32_t(m_angles.size()), inputs, outputs,
                                                                &context);
    }
    std::vector<float> m_positions, m_angles, m_sizes, m_lifetimes, m_speeds, m_velocities;
    std::vector<float> m_vertices, m_texture0, m_texture1;
    std::vector<uint32_t> m_indices;
};

PParticleQuadConstants defaults() { return PParticleModifiers::makeQuadConstants(nullptr, PModifierView{}, nullptr); }

TEST(PSSGParticleModifiersTest, AQuadHasItsCornersAQuarterTurnOffTheAxes)
{
    Particles particles(2);
    particles.m_positions[3] = 10.0f; // particle 1 at (10, 0, 0)
    particles.m_angles[1] = float(M_PI / 2);
    const uint64_t result = particles.run(defaults(), 8);
    EXPECT_EQ(8u, uint32_t(result));
    EXPECT_EQ(12u, uint32_t(result >> 32));
    // Screen alignment with the identity camera: R = x, U = y. Corners
    // M + (R + U), M + (U - R), M - (R + U), M - (U - R).
    const float expected[4][3] = {{1, 1, 0}, {-1, 1, 0}, {-1, -1, 0}, {1, -1, 0}};
    for (uint32_t k = 0; k < 4; ++k)
        for (uint32_t c = 0; c < 3; ++c)
            EXPECT_NEAR(expected[k][c], particles.m_vertices[3 * k + c], c_tolerance) << k << "," << c;
    // Turned a quarter: every corner moves one place.
    for (uint32_t k = 0; k < 4; ++k)
    {
        EXPECT_NEAR(10.0f + expected[(k + 1) % 4][0], particles.m_vertices[12 + 3 * k], 1e-5f) << k;
        EXPECT_NEAR(expected[(k + 1) % 4][1], particles.m_vertices[12 + 3 * k + 1], 1e-5f) << k;
    }
    const uint32_t indices[12] = {8, 9, 10, 11, 8, 10, 12, 13, 14, 15, 12, 14};
    for (uint32_t i = 0; i < 12; ++i)
        EXPECT_EQ(indices[i], particles.m_indices[i]);
    // One frame: the whole texture, w the life fraction; the second set 0.
    const float uv[4][3] = {{1, 0, 1}, {0, 0, 1}, {0, 1, 1}, {1, 1, 1}};
    for (uint32_t k = 0; k < 4; ++k)
        for (uint32_t c = 0; c < 3; ++c)
        {
            EXPECT_EQ(uv[k][c], particles.m_texture0[3 * k + c]);
            EXPECT_EQ(0.0f, particles.m_texture1[3 * k + c]);
        }
}

TEST(PSSGParticleModifiersTest, DeadParticlesAreSkippedAndSizesFadeInAndOut)
{
    Particles dead(3);
    dead.m_lifetimes = {0.0f, 1.0f, -1.0f, 1.0f, 0.0f, 0.0f};
    EXPECT_EQ(0u, dead.run(defaults()));
    EXPECT_EQ(0xFFFFFFFFu, dead.m_indices[0]);

    PParticleRotateQuadPreprocessSettings settings(nullptr, nullptr);
    settings.m_sizeInFraction = 0.25f;
    const PParticleQuadConstants constants = PParticleModifiers::makeQuadConstants(nullptr, PModifierView{}, &settings);
    struct Case
    {
        float m_remaining; // of a total of 1
        float m_scale;
    };
    for (const Case& c : {Case{0.9f, 0.4f}, Case{0.5f, 1.0f}, Case{1.0f, 0.0f}})
    {
        Particles one(1);
        one.m_lifetimes = {c.m_remaining, 1.0f};
        EXPECT_EQ(4u, uint32_t(one.run(constants)));
        EXPECT_NEAR(c.m_scale, one.m_vertices[0], 1e-5f) << c.m_remaining;
        EXPECT_NEAR(c.m_remaining, one.m_texture0[2], 1e-6f);
    }
}

TEST(PSSGParticleModifiersTest, StillFramesFollowTheSeedAndAnimatedOnesTheAge)
{
    PParticleRotateQuadPreprocessSettings settings(nullptr, nullptr);
    settings.m_frameCount = 4;
    Particles still(5);
    still.run(PParticleModifiers::makeQuadConstants(nullptr, PModifierView{}, &settings));
    const float firstU[5] = {0.0f, 0.25f, 0.5f, 0.75f, 0.0f};
    for (uint32_t i = 0; i < 5; ++i)
    {
        // The second corner has the frame's left edge, the first its right.
        EXPECT_FLOAT_EQ(firstU[i], still.m_texture0[12 * i + 3]) << i;
        EXPECT_FLOAT_EQ(firstU[i] + 0.25f, still.m_texture0[12 * i]) << i;
    }
    // Seed 2 shifts every frame by two.
    settings.m_seed = 2;
    still.run(PParticleModifiers::makeQuadConstants(nullptr, PModifierView{}, &settings));
    EXPECT_FLOAT_EQ(0.5f, still.m_texture0[3]);

    // Animated: age 0.5 of a life at speed 2 over three frame steps is
    // frame 3, blending 0 towards frame 0.
    Particles animated(1);
    animated.m_lifetimes = {0.5f, 1.0f};
    animated.m_speeds = {2.0f};
    animated.run(PParticleModifiers::makeQuadConstants(nullptr, PModifierView{}, &settings));
    EXPECT_FLOAT_EQ(0.75f, animated.m_texture0[3]);
    EXPECT_FLOAT_EQ(0.0f, animated.m_texture1[3]);
    EXPECT_FLOAT_EQ(0.0f, animated.m_texture1[2]);
}

TEST(PSSGParticleModifiersTest, ConstantsTakeTheCameraIntoTheNodeAndFollowTheAlignment)
{
    const PParticleQuadConstants plain = defaults();
    EXPECT_EQ(1, plain.m_frameCount);
    EXPECT_EQ(-1.0f, plain.m_sizeInFraction);
    EXPECT_EQ(1u, plain.m_worldSpace);
    EXPECT_EQ(0u, plain.m_seed);
    EXPECT_EQ(1.0f, plain.m_right.x);
    EXPECT_EQ(1.0f, plain.m_up.y);

    PNode node(nullptr, nullptr);
    node.setLocalMatrix(PMatrix4::translation(5, 0, 0));
    node.setGlobalMatrix(PMatrix4::translation(5, 0, 0));
    PModifierView view;
    view.m_eye = PVector4{5, 0, 10, 1};
    PParticleRotateQuadPreprocessSettings settings(nullptr, nullptr);
    settings.m_alignment = PPARTICLE_ALIGN_VELOCITY;
    settings.m_seed = int32_t(0x80000003u);
    const PParticleQuadConstants constants = PParticleModifiers::makeQuadConstants(&node, view, &settings);
    EXPECT_EQ(0.0f, constants.m_cameraPosition.x);
    EXPECT_EQ(10.0f, constants.m_cameraPosition.z);
    EXPECT_EQ(1.0f, constants.m_cameraPosition.w);
    EXPECT_EQ(0x80000003u, constants.m_seed);
    // Velocity alignment: the camera's forward axis as the right axis.
    EXPECT_EQ(1.0f, constants.m_right.z);

    // Aligned to the velocity, the quad's up axis follows it: U along the
    // velocity, R = U x forward.
    Particles moving(1);
    moving.m_velocities = {3.0f, 0.0f, 0.0f};
    moving.run(constants);
    EXPECT_NEAR(1.0f, moving.m_vertices[0], 1e-5f);
    EXPECT_NEAR(-1.0f, moving.m_vertices[1], 1e-5f);
    // Particles outside world space turn their velocity by the matrix first.
    settings.m_worldSpace = 0;
    settings.m_matrix = PMatrix4{{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    moving.run(PParticleModifiers::makeQuadConstants(&node, view, &settings));
    EXPECT_NEAR(1.0f, moving.m_vertices[0], 1e-5f);
    EXPECT_NEAR(1.0f, moving.m_vertices[1], 1e-5f);
}

TEST(PSSGParticleModifiersTest, QuaternionsExpandToRotationRowsAndTheirTranspose)
{
    // A quarter turn about z, not normalised; the second particle is dead.
    const float quaternions[8] = {0, 0, 2 * std::sqrt(0.5f), 2 * std::sqrt(0.5f), 0, 0, 0, 1};
    const float positions[6] = {1, 2, 3, 4, 5, 6};
    const float lifetimes[2] = {1.0f, 0.0f};
    const void* inputs[3] = {quaternions, positions, lifetimes};
    std::vector<float> rows[4];
    for (auto& r : rows)
        r.assign(8, -1.0f);
    void* outputs[4] = {rows[0].data(), rows[1].data(), rows[2].data(), rows[3].data()};
    EXPECT_EQ(0u, PParticleModifiers::get(1)->getProcessFunction()(nullptr, 2, inputs, outputs, nullptr));
    // x goes to y, y to -x.
    const float expected[4][4] = {{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1}};
    for (uint32_t r = 0; r < 4; ++r)
        for (uint32_t c = 0; c < 4; ++c)
            EXPECT_NEAR(expected[r][c], rows[r][c], 1e-6f) << r << "," << c;
    // Dead: no rotation, the position still written.
    for (uint32_t r = 0; r < 3; ++r)
        EXPECT_EQ(0.0f, rows[r][4 + r]);
    EXPECT_EQ(4.0f, rows[3][4]);
    EXPECT_EQ(1.0f, rows[3][7]);

    EXPECT_EQ(0u, PParticleModifiers::get(2)->getProcessFunction()(nullptr, 2, inputs, outputs, nullptr));
    const float transposed[3][4] = {{0, -1, 0, 1}, {1, 0, 0, 2}, {0, 0, 1, 3}};
    for (uint32_t r = 0; r < 3; ++r)
        for (uint32_t c = 0; c < 4; ++c)
        {
            EXPECT_NEAR(transposed[r][c], rows[r][c], 1e-6f) << r << "," << c;
            EXPECT_EQ(0.0f, rows[r][4 + c]);
        }
}

TEST(PSSGParticleModifiersTest, ThePolynomialsFollowTheLibraryFunctions)
{
    for (float x = -50.0f; x <= 50.0f; x += 0.37f)
    {
        float s = 0.0f, c = 0.0f;
        PParticleMath::sinCos(x, &s, &c);
        EXPECT_NEAR(std::sin(double(x)), s, 2e-6) << x;
        EXPECT_NEAR(std::cos(double(x)), c, 2e-6) << x;
        EXPECT_NEAR(std::atan(double(x)), PParticleMath::fastAtan(x), 2e-6) << x;
    }
}

} // namespace
