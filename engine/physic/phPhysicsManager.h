// phPhysicsManager.h
// The physics manager: the process-wide physics switches that the frame
// reads (debug drawing, spawning, parallel mode) and the cloth switch.
// Created and destroyed by the start-up and the shut-down; main thread only.
#pragma once

#include <cstdint>

namespace Tarvel
{
class wacEntity;

class phPhysicsManager
{
public:
    // The manager of the process (not owned), or null.
    static inline phPhysicsManager* s_instance = nullptr;

    virtual ~phPhysicsManager() = default;

    // Sets up the simulation; the argument is the solver's iteration count.
    // 0 on success, anything else is a failure.
    virtual int32_t initialise(int32_t iterations);

    bool isDebugDrawEnabled() const { return m_debugDraw; }
    void setDebugDrawEnabled(bool enabled) { m_debugDraw = enabled; }
    bool isSpawningEnabled() const { return m_spawning; }
    void setSpawningEnabled(bool enabled) { m_spawning = enabled; }
    // In parallel mode the queued moves of the controllers run as tasks.
    bool isParallelMode() const { return m_parallel; }
    void setParallelMode(bool parallel) { m_parallel = parallel; }
    bool isClothingEnabled() const { return m_clothing; }
    void setEnableClothing(bool enabled) { m_clothing = enabled; }

    // The cloth level of detail of a cloth at distance from the camera, by
    // the global settings' "clothLODSettings": 1 switches it in (blendTime:
    // "timeBlendIn"), -1 switches it out ("timeBlendOut"), 0 keeps its state
    // (between the two lengths, or without loaded settings; blendTime is then
    // left alone).
    static int32_t s_clothLODChange(float distance, float& blendTime);

    // The slope display (shown with the debug drawing) and the walkable
    // slope angle in radians that it marks.
    bool isSlopeDisplayEnabled() const { return m_slopeDisplay; }
    void setSlopeDisplayEnabled(bool enabled) { m_slopeDisplay = enabled; }
    float getSlopeAngle() const { return m_slopeAngle; }
    void setSlopeAngle(float radians) { m_slopeAngle = radians; }
    // Rebuilds the physics of entity's objects (after a terrain changed
    // size, say); nothing for a null entity.
    virtual void regeneratePhysic(wacEntity* entity) { (void)entity; }

private:
    bool m_debugDraw = false;
    bool m_spawning = true;
    bool m_parallel = false;
    bool m_clothing = true;
    bool m_slopeDisplay = false;
    float m_slopeAngle = 0.785398163f;
};

} // namespace Tarvel
