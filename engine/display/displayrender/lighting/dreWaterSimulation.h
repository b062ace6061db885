// dreWaterSimulation.h
// The water ripple simulation the render manager owns: the level switches it
// on and sets its speed and damping each frame (wgaWaterSimulationSwitch),
// and gameplay queues ripples at world positions. Ripples are queued only
// while the simulation is enabled; the step that draws them into the ripple
// textures empties the queue. Main thread only.
#pragma once

#include "common/commoncore/tvVector.h"

#include <cstdint>

namespace PSSG
{
class PRenderInterface;
} // namespace PSSG

namespace Tarvel
{
class urmResourceContext;

// The water impulses (ripples) of a frame: four-float records, u and v of
// the ripple texture in [0, 1), the caller's height and 0. Adding does
// nothing while the list is disabled (the level's "WaterSim" switch
// publishes the enabled flag each frame).
class dreWaterImpulseList
{
public:
    struct Impulse
    {
        float m_values[4];
    };

    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }
    void add(const float impulse[4])
    {
        if (m_enabled)
            m_impulses.push_back(Impulse{{impulse[0], impulse[1], impulse[2], impulse[3]}});
    }
    uint32_t size() const { return m_impulses.size(); }
    const float* get(uint32_t index) const { return m_impulses[index].m_values; }
    void clear() { m_impulses.clear(); }

private:
    CommonCore::tvVector<Impulse> m_impulses;
    bool m_enabled = false;
};

class dreWaterSimulation
{
public:
    virtual ~dreWaterSimulation() = default;

    // The simulation's files join the "engine" resource context (none while
    // the simulation step is not drawn).
    void bindResources(urmResourceContext* context);
    // On the main thread once start-up has completed; 0.
    int32_t init(PSSG::PRenderInterface* device);

    // The queue gameplay adds ripples to; its enabled flag is the level's
    // "WaterSim" switch.
    dreWaterImpulseList& getRipples() { return m_ripples; }
    void setVelocity(float value) { m_velocity = value; }
    void setDamping(float value) { m_damping = value; }
    float getVelocity() const { return m_velocity; }
    float getDamping() const { return m_damping; }

private:
    dreWaterImpulseList m_ripples;
    float m_damping = 0.98f;
    float m_velocity = 0.5f;
};

} // namespace Tarvel
