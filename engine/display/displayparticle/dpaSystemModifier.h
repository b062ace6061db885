// dpaSystemModifier.h
// The particle simulation that every particle system of the engine is built
// with: the template "dpaSystemModifier" (nine particle streams, each with
// its default emission values, and two fields of per-instance state). Once
// per frame and instance it takes the behaviour's emitter parameters,
// collision plane and restitution, advances the behaviour's emission clock
// by the game or the real time as the behaviour's game-time flag says,
// empties the particles when a restart is pending and asks the behaviour
// whether the system emits; the whole emissions of the frame then go to
// dead particles. Each run ages and moves the live particles (gravity, the
// speed curve over a life, the spin, a bounce off the collision plane) and
// keeps the box of the live ones in the instance's state, where the network
// instance and the emitter node find it.
//
// A spawned particle takes, stream by stream, a value between its
// element's two emission values, starts at an emission point of the
// behaviour (the origin without one) and lives between the parameters'
// shortest and longest lifetimes.
//
// The particles live in the streams of the instance's first source, which
// the runs change in place (the network passes its outputs on, it does not
// write them back). The frame times are set by the thread that runs the
// frame, before the networks are prepared; an instance is prepared again
// only once its previous run has finished. The runs read their frame block
// and change only their own instance's state and particles.
#pragma once

#include "scenegraph/particles/PSSGParticleSystem.h"

#include <cstdint>

namespace Tarvel
{
class dpaSystemModifier
{
public:
    // The particle streams the simulation reads and writes back, in order.
    enum Stream : uint32_t
    {
        c_position,        // "ParticlePosition" float3
        c_velocity,        // "ParticleVelocity" float3
        c_size,            // "ParticleSize" float2
        c_colour,          // "ParticleColor" float4
        c_lifetime,        // "ParticleLifetime" float2: remaining, total
        c_angle,           // "ParticleScreenSpaceAngle" float
        c_angularVelocity, // "ParticleScreenSpaceAngularVelocity" float
        c_animationSpeed,  // "TextureAnimSpeed" float
        c_emissionPoint,   // "ParticleEmissionPointIndex" float
        c_streamCount
    };

    // The per-instance state: the box of the live particles (minimum, then
    // maximum, then the set-up flag word), the live count of the last run,
    // and the run's own bookkeeping.
    struct State
    {
        PSSG::PVector4 m_minimum;
        PSSG::PVector4 m_maximum;
        uint32_t m_boundsFlag;
        uint32_t m_spawned; // particles spawned so far in this frame
        uint32_t m_random;  // the spawn's pseudo-random sequence
        uint32_t m_pointCursor;
        uint32_t m_liveCount; // after the last run
        uint32_t m_processed; // particles the frame's runs have taken
    };
    static constexpr uint32_t c_liveCountOffset = 48;

    // The template (a static object: it is in the template list from the
    // library's load on).
    static PSSG::PParticleSystemTemplate& s_getTemplate();
    // Lists (removes) its modifier by name, so networks loaded from files
    // find it: 0, or the registration's code.
    static PSSG::PResult s_register();
    static void s_unregister();

    // The times of the current frame in seconds: the game's and the real
    // one.
    static void s_setFrameTimes(float gameTime, float realTime);
};

} // namespace Tarvel
