// Particles: expanding 100,000 live particles into rotated quads with the
// quad modifier (polynomial sine and cosine, no settings), beside a peer
// that expands the same particles with the standard sine and cosine; and
// the bounds of 1,000 emitters of mixed types from their parameters alone,
// beside a peer that bounds them by simulating a few particles each (what
// the bounds spare the particle system node).
#include "scenegraph/particles/PSSGParticleBounds.h"
#include "scenegraph/particles/PSSGParticleModifiers.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
using namespace PSSG;

constexpr uint32_t c_particles = 100000;
constexpr uint32_t c_emitters = 1000;

// Inputs and output buffers for both quad benchmarks. Everything is allocated once, at full size,
// so neither loop allocates.
struct Particles
{
    Particles()
    {
        std::mt19937 random(7);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        m_positions.resize(3 * c_particles);
        for (float& p : m_positions)
            p = unit(random) * 100.0f;
        m_angles.resize(c_particles);
        for (float& a : m_angles)
            a = unit(random) * 6.28f;
        // Two sizes per particle, both 0.5.
        m_sizes.assign(2 * c_particles, 0.5f);
        // Pairs of remaining and total life. Remaining life starts at 0.01, so every particle
        // counts as live and each pass expands all 100,000.
        m_lifetimes.resize(2 * c_particles);
        for (uint32_t i = 0; i < c_particles; ++i)
            m_lifetimes[2 * i] = 0.01f + unit(random), m_lifetimes[2 * i + 1] = 1.01f;
        m_speeds.assign(c_particles, 0.0f);
        m_velocities.assign(3 * c_particles, 0.0f);
        // Room for one quad per particle: four corners of three floats in each vertex and texture
        // stream, and two triangles of three indices.
        m_vertices.resize(12 * size_t(c_particles));
        m_texture0.resize(12 * size_t(c_particles));
        m_texture1.resize(12 * size_t(c_particles));
        m_indices.resize(6 * size_t(c_particles));
    }
    std::vector<float> m_positions, m_angles, m_sizes, m_lifetimes, m_speeds, m_velocities;
    std::vector<float> m_vertices, m_texture0, m_texture1;
    std::vector<uint32_t> m_indices;
};

// Both benchmarks overwrite the same output buffers but leave the inputs as they are, so the order
// in which they run doesn't change the work.
Particles& particles()
{
    static Particles s_particles;
    return s_particles;
}

void BM_QuadExpansion(benchmark::State& state)
{
    Particles& p = particles();
    // Made without settings, by the same call as in the peer, so both work from equal constants.
    const PParticleQuadConstants constants = PParticleModifiers::makeQuadConstants(nullptr, PModifierView{}, nullptr);
    // The modifier gets untyped pointers, so position in these arrays is all that tells it which
    // stream is which.
    const void* inputs[6] = {p.m_positions.data(), p.m_angles.data(), p.m_sizes.data(),
                             p.m_lifetimes.data(), p.m_speeds.data(), p.m_velocities.data()};
    void* outputs[4] = {p.m_vertices.data(), p.m_texture0.data(), p.m_texture1.data(), p.m_indices.data()};
    // Picks the modifier by its place in the table; if another one moved to index 0, this would
    // time something else.
    const PModifierProcessFunction process = PParticleModifiers::get(0)->getProcessFunction();
    for (auto _ : state)
    {
        PModifierProcessContext context{nullptr, 0};
        benchmark::DoNotOptimize(process(&constants, c_particles, inputs, outputs, &context));
        // Makes the compiler assume that the output buffers are read, so their writes can't be
        // dropped.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * c_particles);
}
BENCHMARK(BM_QuadExpansion)->Unit(benchmark::kMillisecond);

// The peer: the same outputs (corners, both texture sets, indices) with the
// standard sine and cosine, one particle at a time, screen-aligned, one
// frame, the same size and ratio terms.
void BM_QuadExpansionStandardPeer(benchmark::State& state)
{
    Particles& p = particles();
    const PParticleQuadConstants c = PParticleModifiers::makeQuadConstants(nullptr, PModifierView{}, nullptr);
    for (auto _ : state)
    {
        // Counts the quads written, apart from the particle index i: dead particles are skipped
        // and leave no gap in the output.
        uint32_t written = 0;
        for (uint32_t i = 0; i < c_particles; ++i)
        {
            const float remaining = p.m_lifetimes[2 * i];
            if (!(remaining > 0.0f))
                continue;
            // Runs from 1 at birth down to 0 at death, the opposite of age.
            const float t = remaining / p.m_lifetimes[2 * i + 1];
            float s = p.m_sizes[2 * i];
            // Grows the quad after birth. With a fraction of 0.25 and t = 0.9, 0.1 / 0.25 = 0.4
            // scales a size of 0.5 to 0.2. The test for a positive fraction also avoids a division
            // by zero.
            if (c.m_sizeInFraction > 0.0f)
                s = std::fmin(s, std::fmin(1.0f, std::fmax(0.0f, (1.0f - t) / c.m_sizeInFraction)) * s);
            // Shrinks the quad towards death and starts from the size already reduced above, so
            // where both phases overlap their factors multiply.
            if (c.m_sizeOutFraction > 0.0f)
                s = std::fmin(s, std::fmin(1.0f, std::fmax(0.0f, t / c.m_sizeOutFraction)) * s);
            const float k = c.m_ratioAtDeath + (c.m_ratioAtBirth - c.m_ratioAtDeath) * t;
            // An eighth of a turn aims the first corner along the diagonal, and the factor of the
            // square root of two below makes up for its sine and cosine. At angle 0 both terms
            // equal s, so a size of 0.5 gives corners 0.5 to each side.
            const float a = p.m_angles[i] + 0.78539816f;
            const float sa = std::sin(a) * s * 1.41421356f;
            const float ca = std::cos(a) * s * 1.41421356f;
            const float* r = &c.m_right.x;
            const float* u = &c.m_up.x;
            float* out = &p.m_vertices[12 * size_t(written)];
            const float* m = &p.m_positions[3 * size_t(i)];
            for (uint32_t d = 0; d < 3; ++d)
            {
                // w and v are the offsets to two neighbouring corners; the other two are their
                // negatives, so one sine and cosine pair serves all four. The ratio k scales the
                // up direction alone.
                const float w = r[d] * ca + u[d] * sa * k;
                const float v = u[d] * ca * k - r[d] * sa;
                out[d] = m[d] + w;
                out[3 + d] = m[d] + v;
                out[6 + d] = m[d] - w;
                out[9 + d] = m[d] - v;
            }
            float* uv = &p.m_texture0[12 * size_t(written)];
            float* uv1 = &p.m_texture1[12 * size_t(written)];
            // Follows the corner order above. The third coordinate carries the remaining life t.
            const float corners[12] = {1, 0, t, 0, 0, t, 0, 1, t, 1, 1, t};
            for (uint32_t d = 0; d < 12; ++d)
                uv[d] = corners[d], uv1[d] = 0.0f;
            const uint32_t b = 4 * written;
            uint32_t* q = &p.m_indices[6 * size_t(written)];
            // Two triangles sharing the diagonal between corners 0 and 2. The second quad gets 4,
            // 5, 6 and 7, 4, 6.
            q[0] = b, q[1] = b + 1, q[2] = b + 2, q[3] = b + 3, q[4] = b, q[5] = b + 2;
            ++written;
        }
        benchmark::DoNotOptimize(written);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * c_particles);
}
BENCHMARK(BM_QuadExpansionStandardPeer)->Unit(benchmark::kMillisecond);

struct Emitter
{
    PParticleEmitterSettings m_settings;
    PMatrix4 m_point;
};

std::vector<Emitter>& emitters()
{
    static std::vector<Emitter> s_emitters = []
    {
        std::mt19937 random(11);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        std::vector<Emitter> made(c_emitters);
        for (uint32_t e = 0; e < c_emitters; ++e)
        {
            PParticleEmitterSettings& s = made[e].m_settings;
            // Cycles through types 0 to 5, so 1,000 emitters give 167 each of types 0 to 3 and 166
            // each of types 4 and 5. The parameters below are filled in whatever the type.
            s.m_emitterType = int32_t(e % 6);
            s.m_sprayAxisSpread = unit(random);
            s.m_sprayPlaneSpread = 3.0f * unit(random);
            s.m_sprayVelocityMin = 1.0f;
            // Lies between 2 and 3, so it stays above the minimum of 1.
            s.m_sprayVelocityMax = 2.0f + unit(random);
            s.m_boxVolume = PVector4{unit(random), unit(random), unit(random), 0};
            s.m_boxVelocityMax = PVector4{unit(random), 2.0f, unit(random), 0};
            s.m_blackHoleRadius = 1.0f;
            s.m_blackHoleStrength = 0.5f;
            s.m_sphereRadius = s.m_cylinderRadius = s.m_cylinderHeight = unit(random);
            s.m_sphereVelocityMax = s.m_cylinderVelocityMax = 2.0f;
            s.m_gravity = PVector4{0, -9.8f, 0, 0};
            s.m_speedEnd = 0.5f;
            s.m_lifeTimeMin = 0.5f;
            s.m_lifeTimeMax = 2.0f;
            made[e].m_point = PMatrix4::translation(unit(random) * 100.0f, 0, unit(random) * 100.0f);
        }
        return made;
    }();
    return s_emitters;
}

void BM_EmitterBounds(benchmark::State& state)
{
    const std::vector<Emitter>& all = emitters();
    const PVector4 axis = {0, 1, 0, 0};
    for (auto _ : state)
    {
        // The emitter's index comes from its address in the vector; every fourth emitter, 250 in
        // all, passes true as the last argument.
        for (const Emitter& e : all)
            benchmark::DoNotOptimize(
                PParticleBounds::computeBounds(e.m_settings, &e.m_point, 1, axis, (&e - all.data()) % 4 == 0));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * c_emitters);
}
BENCHMARK(BM_EmitterBounds)->Unit(benchmark::kMicrosecond);

// The peer: 16 particles per emitter flown in 16 steps of their longest
// life (spawned at the point with the largest initial speed straight out),
// the box of every position they pass.
void BM_EmitterBoundsSimulatedPeer(benchmark::State& state)
{
    const std::vector<Emitter>& all = emitters();
    constexpr uint32_t c_samples = 16;
    constexpr uint32_t c_steps = 16;
    for (auto _ : state)
    {
        for (const Emitter& e : all)
        {
            const PParticleEmitterSettings& s = e.m_settings;
            PVector4 lo = e.m_point.m_rows[3];
            PVector4 hi = lo;
            // The longest life is 2 for each emitter here, so a step is 0.125.
            const float dt = s.m_lifeTimeMax / float(c_steps);
            for (uint32_t k = 0; k < c_samples; ++k)
            {
                const float angle = 6.2831853f * float(k) / float(c_samples);
                float p[3] = {lo.x, lo.y, lo.z};
                // The directions fan out around the y axis in steps of 22.5 degrees, each with 2
                // outwards and 2 upwards.
                float v[3] = {std::cos(angle) * 2.0f, 2.0f, std::sin(angle) * 2.0f};
                for (uint32_t step = 0; step < c_steps; ++step)
                {
                    // Fades from the start speed towards the end speed. The last step uses 15/16
                    // of the change, so the end speed itself isn't reached.
                    const float speed = s.m_speedStart + (s.m_speedEnd - s.m_speedStart) * float(step) / float(c_steps);
                    for (uint32_t c = 0; c < 3; ++c)
                    {
                        // Gravity changes the velocity before the position moves: the first step
                        // takes the upward 2 to 2 - 9.8 x 0.125 = 0.775. Indexing from x relies on
                        // x, y and z lying next to each other.
                        v[c] += (&s.m_gravity.x)[c] * dt;
                        p[c] += v[c] * speed * dt;
                    }
                    growBounds(lo, hi, PVector4{p[0], p[1], p[2], 0});
                }
            }
            benchmark::DoNotOptimize(lo);
            benchmark::DoNotOptimize(hi);
        }
    }
    // Items are emitters in both bounds benchmarks, so their rates compare directly.
    state.SetItemsProcessed(int64_t(state.iterations()) * c_emitters);
}
BENCHMARK(BM_EmitterBoundsSimulatedPeer)->Unit(benchmark::kMicrosecond);

} // namespace
