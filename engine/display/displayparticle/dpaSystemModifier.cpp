// dpaSystemModifier.cpp
#include "engine/display/displayparticle/dpaSystemModifier.h"

#include "scenegraph/core/PSSGRenderDataType.h"
#include "scenegraph/modifiers/PSSGModifierNetwork.h"
#include "scenegraph/os/PSSGGenerationAllocator.h"
#include "scenegraph/particles/PSSGParticleBehavior.h"
#include "scenegraph/particles/PSSGParticleNetworkInstance.h"
#include "scenegraph/renderdata/PSSGDataBlock.h"
#include "scenegraph/renderdata/PSSGRenderDataSource.h"
#include "scenegraph/renderdata/PSSGRenderStream.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <new>

namespace Tarvel
{
namespace
{
using namespace PSSG;
using Simulation = dpaSystemModifier;

// Simulates particles in two steps per frame and instance. frameParameters gathers settings, time
// step, spawn count, emission points and stream addresses into a Frame and resets the counters in
// the instance's State. simulate then gets that Frame as its constants, in one or more runs, and
// ages, respawns and passes on the particles; m_processed and m_spawned in the State carry the
// progress from one run to the next. The frame times have to be set before the parameter step
// reads them. s_template ties both functions to the stream list and the State's size.
static_assert(offsetof(Simulation::State, m_boundsFlag) == PParticleModifierNetworkInstance::c_boundsFlagOffset,
              "the flag word follows the box");
// Two vectors of 16 bytes and four words of 4 bytes lie before the count: 32 + 16 = 48. s_fields
// passes this number on as a bare offset, so a member put in front of the count has to stop the
// build here.
static_assert(offsetof(Simulation::State, m_liveCount) == Simulation::c_liveCountOffset, "the live count's field");

// The streams, read and passed on in the same order.
PModifierStreamDefinition s_streams[Simulation::c_streamCount] = {
    {&PParticleSystem::s_particlePosition, PDATATYPE_FLOAT3, 0},
    {&PParticleSystem::s_particleVelocity, PDATATYPE_FLOAT3, 0},
    {&PParticleSystem::s_particleSize, PDATATYPE_FLOAT2, 0},
    {&PParticleSystem::s_particleColor, PDATATYPE_FLOAT4, 0},
    {&PParticleSystem::s_particleLifetime, PDATATYPE_FLOAT2, 0},
    {&PParticleSystem::s_particleScreenSpaceAngle, PDATATYPE_FLOAT, 0},
    {&PParticleSystem::s_particleScreenSpaceAngularVelocity, PDATATYPE_FLOAT, 0},
    {&PParticleSystem::s_textureAnimSpeed, PDATATYPE_FLOAT, 0},
    {&PParticleSystem::s_particleEmissionPointIndex, PDATATYPE_FLOAT, 0},
};
// Floats per particle in each stream. The entries must follow the data types of s_streams one by
// one (FLOAT3 is 3, FLOAT2 is 2), because simulate sizes its copies and steps through the packed
// outputs with them.
constexpr uint32_t c_components[Simulation::c_streamCount] = {3, 3, 2, 4, 2, 1, 1, 1, 1};

// What a new behaviour's elements start from: at rest, of size 1, white,
// living a second, upright.
PParticleElementTemplate s_elements[Simulation::c_streamCount] = {
    {&PParticleSystem::s_particlePosition, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {&PParticleSystem::s_particleVelocity, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {&PParticleSystem::s_particleSize, {1, 1, 0, 0}, {1, 1, 0, 0}},
    {&PParticleSystem::s_particleColor, {1, 1, 1, 1}, {1, 1, 1, 1}},
    {&PParticleSystem::s_particleLifetime, {1, 1, 0, 0}, {1, 1, 0, 0}},
    {&PParticleSystem::s_particleScreenSpaceAngle, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {&PParticleSystem::s_particleScreenSpaceAngularVelocity, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {&PParticleSystem::s_textureAnimSpeed, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {&PParticleSystem::s_particleEmissionPointIndex, {0, 0, 0, 0}, {0, 0, 0, 0}},
};

// The box of the live particles, and their count.
PParticleInstanceDataField s_fields[2] = {
    {&PParticleSystem::s_particlePosition, 0, 0},
    {&PParticleSystem::s_particleLifetime, 0, Simulation::c_liveCountOffset},
};

// One frame of one instance, made by the parameter step for the runs.
struct Frame
{
    PParticleEmitterSettings m_settings;
    PVector4 m_plane = {0.0f, 0.0f, 0.0f, 0.0f};
    float m_restitution = 0.0f;
    float m_step = 0.0f;
    uint32_t m_spawnCount = 0;
    uint32_t m_empty = 0; // a restart ends every particle first
    // The two ends of the range a spawned particle's values are drawn from, stream by stream;
    // streams with fewer than four components leave the rest unused.
    float m_value1[Simulation::c_streamCount][4] = {};
    float m_value2[Simulation::c_streamCount][4] = {};
    uint32_t m_pointCount = 0;
    PVector4 m_points[PParticleModifierBehavior::c_maxEmissionPoints] = {};
    PVector4 m_pointVelocities[PParticleModifierBehavior::c_maxEmissionPoints] = {};
    // Where the particles live: the instance's first source, stream by
    // stream (null when a stream is missing: the runs then change only what
    // they pass on).
    uint8_t* m_particles[Simulation::c_streamCount] = {};
    // Bytes from one particle to the next in the source's streams, which may be interleaved; the
    // outputs are packed instead.
    uint32_t m_strides[Simulation::c_streamCount] = {};
    uint32_t m_capacity = 0;
};

// Absolute times in seconds, not steps. They are shared by all instances and carry no lock, so
// they may not change while instances are being prepared.
float s_gameTime = 0.0f;
float s_realTime = 0.0f;

// Declared ahead because s_template needs both addresses, while frameParameters itself reaches
// s_template through stateOf.
uint64_t simulate(const void* constants, uint32_t count, const void* const* inputs, void* const* outputs,
                  PModifierProcessContext* context);
void* frameParameters(PModifierNetworkInstance* instance, const PModifierView* view, PGenerationAllocator* allocator,
                      uint32_t* size);

// The same stream list is given for inputs and outputs, so an index s means the same stream on
// both sides of simulate.
PParticleSystemTemplate s_template("dpaSystemModifier", &frameParameters, &simulate, Simulation::c_streamCount,
                                   Simulation::c_streamCount, s_streams, s_streams, nullptr,
                                   uint32_t(sizeof(Simulation::State)), s_elements, Simulation::c_streamCount, s_fields,
                                   uint32_t(std::size(s_fields)));

// The simulation's state in instance, or null before the instance is
// compiled.
Simulation::State* stateOf(const PParticleModifierNetworkInstance& instance)
{
    // One state block serves the whole network, and each entry has its own offset into it. The
    // entry that runs this template's modifier is searched for, as its place in the network is not
    // fixed.
    const PModifierNetwork* network = instance.getNetwork();
    auto* base = static_cast<uint8_t*>(instance.getStateBlock());
    for (uint32_t e = 0; network != nullptr && base != nullptr && e < network->getModifierCount(); ++e)
    {
        const PModifierNetworkEntry* entry = network->getEntry(e);
        if (entry != nullptr && entry->m_modifier == s_template.getModifier())
            return reinterpret_cast<Simulation::State*>(base + entry->m_stateOffset);
    }
    return nullptr;
}

// Fills the frame from the behaviour and moves the behaviour and the instance on while doing so:
// the emission clock, the pending restart, the emission remainder and the live mark all change. A
// second call in the same frame would therefore not give the same result.
void takeBehaviour(Frame& frame, PParticleModifierNetworkInstance& instance, PParticleModifierBehavior& behaviour)
{
    frame.m_settings = behaviour.getEmitterParameters();
    const float* plane = behaviour.getCollisionPlane();
    frame.m_plane = PVector4{plane[0], plane[1], plane[2], plane[3]};
    frame.m_restitution = behaviour.getCoefficientOfRestitution();

    // A clock that went back (the behaviour changed clocks, a level
    // restarted its game time) stands still for the frame.
    const float step = std::max(0.0f, instance.getTimeStep(behaviour.getUseGameTime() != 0 ? s_gameTime : s_realTime));
    frame.m_step = step;
    // The clock moves before updateEmissionState is asked below, so that this frame's step is
    // already in it.
    behaviour.setElapsedEmissionTime(behaviour.getElapsedEmissionTime() + step);
    if (behaviour.isRestartPending())
    {
        // The request is used up here; left standing, it would empty the system again in the next
        // frame.
        behaviour.setRestartPending(false);
        frame.m_empty = 1;
    }
    if (behaviour.updateEmissionState())
    {
        // Rate times step is seldom whole: 90 particles a second over 1/60 s make 1.5. The amount
        // is added to the instance's remainder and the whole emissions are taken from there, so
        // low rates still emit in time. While the system does not emit, the remainder rests and
        // the spawn count stays 0.
        instance.setEmissionRemainder(instance.getEmissionRemainder() + behaviour.getEmissionRate() * step);
        frame.m_spawnCount = instance.takeWholeEmissions();
    }

    for (uint32_t s = 0; s < Simulation::c_streamCount; ++s)
    {
        // An element the behaviour lacks keeps the default range that frameParameters has already
        // copied in.
        if (const PParticleModifierElement* element = behaviour.findBehaviorElement(s_elements[s].m_renderType))
        {
            std::memcpy(frame.m_value1[s], element->m_emissionValue1, sizeof(frame.m_value1[s]));
            std::memcpy(frame.m_value2[s], element->m_emissionValue2, sizeof(frame.m_value2[s]));
        }
    }
    // Both point arrays hold c_maxEmissionPoints entries, so the behaviour's count must stay
    // within that.
    frame.m_pointCount = behaviour.getEmissionPointCount();
    for (uint32_t p = 0; p < frame.m_pointCount; ++p)
    {
        const PParticleEmissionPoint& point = behaviour.getEmissionPoint(p);
        // Row 3 of the matrix is the point's position. Positions and velocities are copied, so the
        // runs need not follow the behaviour's pointers; a point without a matrix sits at the
        // origin, one without a velocity adds no motion.
        if (point.m_matrix != nullptr)
            frame.m_points[p] = point.m_matrix->m_rows[3];
        if (point.m_velocity != nullptr)
            frame.m_pointVelocities[p] = *point.m_velocity;
    }

    // The live count read here is still that of the previous frame's runs, because frameParameters
    // clears it after this call. Clearing it first would report a system as empty whenever nothing
    // spawns in the frame.
    Simulation::State* state = stateOf(instance);
    behaviour.setHasLiveParticles((state != nullptr && state->m_liveCount != 0) || frame.m_spawnCount != 0);
}

// The particle streams of the instance's first source, each of its own
// kind.
void findParticles(Frame& frame, PModifierNetworkInstance& instance)
{
    const PRenderDataSource* source = instance.getSource(0);
    // Starts at the largest value so that the smallest stream decides: blocks of 1000, 1000 and
    // 800 elements give 800. If no stream is found, the check at the end sets it to 0.
    frame.m_capacity = UINT32_MAX;
    for (uint32_t s = 0; source != nullptr && s < Simulation::c_streamCount; ++s)
    {
        const PRenderStream* stream = source->getStream(source->findStreamByRenderType(s_streams[s].m_renderType, 0));
        const PDataBlockStreamDefinition* definition = stream != nullptr ? stream->getStreamDefinition() : nullptr;
        // The runs read the streams as plain floats, so a stream of another data type counts as
        // missing. Leaving the loop keeps its pointer null, which the check below finds.
        if (definition == nullptr || definition->m_dataType->m_code != s_streams[s].m_dataType)
            break;
        frame.m_particles[s] = static_cast<uint8_t*>(stream->getDataAddress());
        frame.m_strides[s] = definition->m_stride;
        if (stream->getDataBlock()->getElementCount() < frame.m_capacity)
            frame.m_capacity = stream->getDataBlock()->getElementCount();
    }
    // All streams or none: a particle is changed across all nine at once, so one missing address
    // drops the others too. With capacity 0 the runs work on their outputs.
    for (uint8_t* particles : frame.m_particles)
    {
        if (particles == nullptr)
        {
            std::memset(static_cast<void*>(frame.m_particles), 0, sizeof(frame.m_particles));
            frame.m_capacity = 0;
            return;
        }
    }
}

// The parameter step. It returns null when there is no memory, and simulate then just copies its
// inputs through. Without an instance or a behaviour the frame keeps a step of 0 and no spawns.
void* frameParameters(PModifierNetworkInstance* instance, const PModifierView*, PGenerationAllocator* allocator,
                      uint32_t* size)
{
    *size = uint32_t(sizeof(Frame));
    void* memory = allocator != nullptr ? allocator->allocate(sizeof(Frame)) : nullptr;
    if (memory == nullptr)
        return nullptr;
    // Constructing in place runs the member initialisers, on which the early returns below rely
    // for their zeros and null pointers.
    Frame* frame = new (memory) Frame();
    // The defaults go in first, since takeBehaviour overwrites just the elements it finds.
    for (uint32_t s = 0; s < Simulation::c_streamCount; ++s)
    {
        std::memcpy(frame->m_value1[s], s_elements[s].m_emissionValue1, sizeof(frame->m_value1[s]));
        std::memcpy(frame->m_value2[s], s_elements[s].m_emissionValue2, sizeof(frame->m_value2[s]));
    }
    if (instance == nullptr)
        return frame;
    findParticles(*frame, *instance);
    // This check is what permits the cast below; another kind of instance has no behaviour to
    // take.
    if (!instance->isTypeOf(&PParticleModifierNetworkInstance::s_element))
        return frame;
    auto& particles = *static_cast<PParticleModifierNetworkInstance*>(instance);
    if (PParticleModifierBehavior* behaviour = particles.getBehaviour())
        takeBehaviour(*frame, particles, *behaviour);
    // The frame's runs start on a new box and new counts; the previous
    // frame's run has finished before its instance is prepared again.
    if (Simulation::State* state = stateOf(particles))
    {
        // An inside-out box, so that the first live particle sets both corners. It stays inside
        // out when no particle is live.
        state->m_minimum = PVector4{FLT_MAX, FLT_MAX, FLT_MAX, FLT_MAX};
        state->m_maximum = PVector4{-FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX};
        state->m_boundsFlag = 1;
        // m_random and m_pointCursor are left out on purpose of continuity: the random sequence
        // and the turn of the emission points go on from frame to frame.
        state->m_spawned = 0;
        state->m_liveCount = 0;
        state->m_processed = 0;
    }
    return frame;
}

// A value in [0, 1) from the state's sequence.
float nextRandom(Simulation::State& state)
{
    // A linear congruential step; the unsigned overflow is the intended modulo of 2 to the 32nd.
    state.m_random = state.m_random * 1664525u + 1013904223u;
    // The upper 24 bits fit a float exactly, so the largest result is 16777215/16777216 and
    // rounding cannot reach 1. A new state of 1013904223, for example, gives about 0.236.
    return float(state.m_random >> 8) * (1.0f / 16777216.0f);
}

// One particle: where each of its streams holds it.
using Particle = float * [Simulation::c_streamCount];

void spawn(const Frame& frame, Simulation::State& state, const Particle& particle)
{
    for (uint32_t s = 0; s < Simulation::c_streamCount; ++s)
    {
        // One random number serves all components of a stream, so the value lies on the line
        // between the two ends: from (0, 0, 0) to (2, 4, 6) with r = 0.5 comes (1, 2, 3).
        const float r = nextRandom(state);
        float* value = particle[s];
        for (uint32_t k = 0; k < c_components[s]; ++k)
            value[k] = frame.m_value1[s][k] + (frame.m_value2[s][k] - frame.m_value1[s][k]) * r;
    }
    const PParticleEmitterSettings& settings = frame.m_settings;
    // Replaces what the loop above wrote to the lifetime stream, so it has to follow it. Limits of
    // 2 and 4 seconds with a random value of 0.25 give 2.5, stored as both remaining and total.
    const float life = settings.m_lifeTimeMin + (settings.m_lifeTimeMax - settings.m_lifeTimeMin) * nextRandom(state);
    float* lifetime = particle[Simulation::c_lifetime];
    lifetime[0] = lifetime[1] = life;
    if (frame.m_pointCount != 0)
    {
        // The points take turns, across frames as well: with 3 points, cursor 7 picks point 1.
        const uint32_t p = state.m_pointCursor++ % frame.m_pointCount;
        float* position = particle[Simulation::c_position];
        float* velocity = particle[Simulation::c_velocity];
        const float* at = &frame.m_points[p].x;
        const float* moving = &frame.m_pointVelocities[p].x;
        for (uint32_t k = 0; k < 3; ++k)
        {
            // Added, not assigned: the drawn position is an offset from the point, and the drawn
            // velocity comes on top of the point's own motion.
            position[k] += at[k];
            velocity[k] += moving[k];
        }
        particle[Simulation::c_emissionPoint][0] = float(p);
    }
    // simulate compares this count with the frame's spawn count to know when to stop.
    ++state.m_spawned;
}

// One step of a live particle; false once its life is over.
bool age(const Frame& frame, const Particle& particle)
{
    float* lifetime = particle[Simulation::c_lifetime];
    lifetime[0] -= frame.m_step;
    // Written as a negation so that a lifetime that is not a number ends the particle too. The
    // zero stored below keeps it dead for later frames.
    if (!(lifetime[0] > 0.0f))
    {
        lifetime[0] = 0.0f;
        return false;
    }
    const PParticleEmitterSettings& settings = frame.m_settings;
    // The speed factor runs from its start to its end value over the life.
    const float t = lifetime[1] > 0.0f ? lifetime[0] / lifetime[1] : 0.0f;
    const float change = std::fabs(settings.m_speedEnd) - std::fabs(settings.m_speedStart);
    // t is the share of life left, 1 at birth and near 0 at the end. With a start of 2, an end of
    // 1 and 1.5 of 2 seconds left, t is 0.75 and the factor is 2 - 1 * 0.25 = 1.75.
    const float speed = settings.m_speedStart + change * (1.0f - t);
    float* position = particle[Simulation::c_position];
    float* velocity = particle[Simulation::c_velocity];
    const float* gravity = &settings.m_gravity.x;
    for (uint32_t k = 0; k < 3; ++k)
    {
        // The velocity changes first and the position uses the new one. The speed factor scales
        // just the distance moved and never enters the stored velocity, otherwise it would build
        // up frame after frame.
        velocity[k] += gravity[k] * frame.m_step;
        position[k] += velocity[k] * speed * frame.m_step;
    }
    particle[Simulation::c_angle][0] += particle[Simulation::c_angularVelocity][0] * frame.m_step;

    // Below the collision plane and still heading into it: back onto the
    // plane, the velocity across it reflected and damped.
    const PVector4& plane = frame.m_plane;
    // A plane whose normal is all zero means no collision; this is also the frame's default.
    if (plane.x != 0.0f || plane.y != 0.0f || plane.z != 0.0f)
    {
        const float distance = plane.x * position[0] + plane.y * position[1] + plane.z * position[2] + plane.w;
        const float approach = plane.x * velocity[0] + plane.y * velocity[1] + plane.z * velocity[2];
        // Both tests are needed: a particle below the plane that already moves out would otherwise
        // be turned back into it.
        if (distance < 0.0f && approach < 0.0f)
        {
            const float* normal = &plane.x;
            for (uint32_t k = 0; k < 3; ++k)
            {
                // Relies on a normal of length 1. For the plane (0, 0, 1, 0) and restitution 0.5,
                // a particle at z = -0.5 falling at -4 is put at z = 0 and leaves with -4 + 1.5 *
                // 4 = 2; its motion along the plane stays.
                position[k] -= distance * normal[k];
                velocity[k] -= (1.0f + frame.m_restitution) * approach * normal[k];
            }
        }
    }
    return true;
}

uint64_t simulate(const void* constants, uint32_t count, const void* const* inputs, void* const* outputs,
                  PModifierProcessContext* context)
{
    // Done before any return, so the outputs hold the particles even when there is no frame or
    // state. memmove allows an output to be the same memory as its input.
    for (uint32_t s = 0; s < Simulation::c_streamCount; ++s)
        std::memmove(outputs[s], inputs[s], sizeof(float) * c_components[s] * size_t(count));
    if (constants == nullptr || context == nullptr || context->m_state == nullptr)
        return 0;
    const Frame& frame = *static_cast<const Frame*>(constants);
    auto& state = *static_cast<Simulation::State*>(context->m_state);
    // The runs of one frame take the particles in stream order; each
    // particle changes where it lives, so the next frame finds it moved, and
    // what the run passes on is its new state.
    for (uint32_t i = 0; i < count; ++i, ++state.m_processed)
    {
        // m_processed counts through all runs of the frame, while i starts at 0 in each. If a
        // first run took 100 particles, i = 0 of the second is stored particle 100. Past the
        // capacity, a particle is changed in the outputs alone.
        const bool stored = state.m_processed < frame.m_capacity;
        Particle particle;
        for (uint32_t s = 0; s < Simulation::c_streamCount; ++s)
            particle[s] =
                stored ? reinterpret_cast<float*>(frame.m_particles[s] + size_t(state.m_processed) * frame.m_strides[s])
                       : static_cast<float*>(outputs[s]) + size_t(i) * c_components[s];
        float* lifetime = particle[Simulation::c_lifetime];
        // Emptied particles count as dead at once, so the frame's spawns can already use them.
        if (frame.m_empty != 0)
            lifetime[0] = lifetime[1] = 0.0f;
        bool live = lifetime[0] > 0.0f && age(frame, particle);
        // A particle that died in this very step can be respawned at once. Spawns that find no
        // dead particle are lost, as m_spawned starts again at 0 in the next frame. A new particle
        // is not aged until then.
        if (!live && state.m_spawned < frame.m_spawnCount)
        {
            spawn(frame, state, particle);
            live = true;
        }
        // The copy at the top passed on the old values, so the changed ones are written over them,
        // for dead particles too, whose zero lifetime has to get through. Particles not stored
        // were changed in the outputs directly.
        if (stored)
        {
            for (uint32_t s = 0; s < Simulation::c_streamCount; ++s)
                std::memmove(static_cast<float*>(outputs[s]) + size_t(i) * c_components[s], particle[s],
                             sizeof(float) * c_components[s]);
        }
        // Dead particles must neither count nor stretch the box.
        if (!live)
            continue;
        ++state.m_liveCount;
        const float* p = particle[Simulation::c_position];
        growBounds(state.m_minimum, state.m_maximum, PVector4{p[0], p[1], p[2], 0.0f});
    }
    return 0;
}
} // namespace

PParticleSystemTemplate& dpaSystemModifier::s_getTemplate() { return s_template; }

PResult dpaSystemModifier::s_register()
{
    PModifier* modifier = s_template.getModifier();
    // Registering again is no error. If a different modifier is found under the name,
    // registerObject decides and its code is returned.
    if (PNamedSemantic<PModifier>::find(modifier->getName()) == modifier)
        return PE_RESULT_NO_ERROR;
    return modifier->registerObject();
}

void dpaSystemModifier::s_unregister() { PNamedSemantic<PModifier>::unregisterObject(s_template.getModifier()); }

// takeBehaviour picks one of the two times by the behaviour's flag, and the instance works out the
// step from it.
void dpaSystemModifier::s_setFrameTimes(float gameTime, float realTime)
{
    s_gameTime = gameTime;
    s_realTime = realTime;
}

} // namespace Tarvel
