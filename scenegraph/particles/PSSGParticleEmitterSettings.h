// PSSGParticleEmitterSettings.h
// The emitter parameters of a particle system: how particles are spawned
// (emitter type and its volume and velocities), how they move (gravity, the
// speed curve over a life), how long they live and how large they grow, and
// the rhythm of emission (rate, duration, pauses, spawn cycles). The
// particle settings of a level fill one block per system and copy it into
// the system's behaviour; the behaviour's emission cycle and the emitter
// bounds read it. A plain value type: copy it freely.
#pragma once

#include "scenegraph/nodes/PSSGNode.h"

#include <cstdint>

namespace PSSG
{
// "EmitterType" of the particle settings.
enum PParticleEmitterType : int32_t
{
    PPARTICLE_EMITTER_SPRAY = 0,
    PPARTICLE_EMITTER_BOX = 1,
    PPARTICLE_EMITTER_BLACKHOLE = 2,
    PPARTICLE_EMITTER_SPHERE = 3,
    PPARTICLE_EMITTER_HEMISPHERE = 4,
    PPARTICLE_EMITTER_CYLINDER = 5,
};

struct PParticleEmitterSettings
{
    int32_t m_emitterType = PPARTICLE_EMITTER_SPRAY;

    // Spray: the emission direction leaves the z axis by the axis angle and
    // turns about it by the plane angle; each angle lies in offset +- |spread|
    // (radians). Speeds along the direction.
    float m_sprayAxisSpread = 0.0f;
    float m_sprayAxisSpreadOffset = 0.0f;
    float m_sprayPlaneSpread = 0.0f;
    float m_sprayPlaneSpreadOffset = 0.0f;
    float m_sprayVelocityMin = 0.0f;
    float m_sprayVelocityMax = 0.0f;

    // Box: spawned inside the box of size |volume| around the point, with a
    // velocity between the two vectors (componentwise).
    PVector4 m_boxVolume = {0.0f, 0.0f, 0.0f, 0.0f};
    PVector4 m_boxVelocityMin = {0.0f, 0.0f, 0.0f, 0.0f};
    PVector4 m_boxVelocityMax = {0.0f, 0.0f, 0.0f, 0.0f};

    // Black hole: spawned around the centre within the radius and pulled by
    // the strength (negative pushes outwards).
    PVector4 m_blackHoleCentre = {0.0f, 0.0f, 0.0f, 0.0f};
    float m_blackHoleRadius = 0.0f;
    float m_blackHoleStrength = 0.0f;

    // Sphere and hemisphere (z >= 0): radius and radial speeds.
    float m_sphereRadius = 0.0f;
    float m_sphereVelocityMin = 0.0f;
    float m_sphereVelocityMax = 0.0f;

    // Cylinder around the z axis: radius, half height and radial speeds.
    float m_cylinderRadius = 0.0f;
    float m_cylinderHeight = 0.0f;
    float m_cylinderVelocityMin = 0.0f;
    float m_cylinderVelocityMax = 0.0f;

    // "Gravity": the acceleration (x, y, z; w unused), in world space when
    // m_worldSpace is set, else in the emission point's space. The
    // behaviour's force field.
    PVector4 m_gravity = {0.0f, 0.0f, 0.0f, 0.0f};
    // Particles live in world space (they stay where they were emitted when
    // the emitter moves).
    bool m_worldSpace = true;

    // "SpeedStart", "SpeedEnd": the factor on the speed at birth and at
    // death, varying linearly over a life.
    float m_speedStart = 1.0f;
    float m_speedEnd = 1.0f;
    // "LifeTimeMin", "LifeTimeMax" in seconds.
    float m_lifeTimeMin = 1.0f;
    float m_lifeTimeMax = 1.0f;

    // Size of a quad at birth and at death (each between its minimum and
    // maximum) and the height-to-width ratios at birth and at death.
    float m_sizeStartMin = 1.0f;
    float m_sizeStartMax = 1.0f;
    float m_sizeEndMin = 1.0f;
    float m_sizeEndMax = 1.0f;
    float m_ratioStart = 1.0f;
    float m_ratioEnd = 1.0f;

    // "EmissionRate": particles per second; the behaviour's emission rate.
    float m_emissionRate = 1000.0f;
    // "EmissionDuration": seconds of one emission cycle; 0 or less emits
    // without end.
    float m_emissionDuration = -1.0f;
    // "PauseDurationUntilRespawn" and "PauseDurationRandomness": the pause
    // after a cycle, and how far the random phase (-1..1) moves it.
    float m_pauseDurationUntilRespawn = 0.0f;
    float m_pauseDurationRandomness = 0.0f;
    // "MaxSpawnCount": cycles to run; 0 runs one cycle, a negative count
    // repeats without end.
    int32_t m_maxSpawnCount = 0;
};

} // namespace PSSG
