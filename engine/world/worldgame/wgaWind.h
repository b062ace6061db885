// wgaWind.h
// Three small pieces of a level's environment. The wind draws a random
// target vector within its ranges of directions and speeds at a fixed
// interval and moves its current vector towards it each frame with a
// critically damped spring; the frame hands the current vector to the
// renderer. A post-process zone ties post-process settings to the root
// shape of its entity. The water switch holds the level's "WaterSim" flag
// and publishes it to the render manager's water simulation each frame,
// which queues ripples only while it is on. All three run on the main
// thread.
#pragma once

#include "common/commoncore/tvExport.h"
#include "engine/world/worldactor/wacComponent.h"
#include "engine/world/worldgame/wgaEngineEventListener.h"
#include "engine/world/worldgame/wgaLayer.h"
#include "scenegraph/core/PSSGObject.h"

#include <cstdint>

namespace CommonCore
{
class tvResourceHandler;
}

namespace PSSG
{
class PParser;
}

namespace Tarvel
{
class dreUberPostProcess;
class dreWaterSimulation;
class wcoClock;
class wgaLevel;

class TV_EXPORT wgaWind : public wgaLayerIdObject
{
public:
    // Degrees to radians and back, as the editor converts the directions.
    static constexpr float c_degreesToRadians = 0.017453292f;
    static constexpr float c_radiansToDegrees = 57.295776f;

    wgaWind(PSSG::PDatabase* database, const char* name);
    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;
    // The object base, then the enable flag, the change frequency and the
    // speed and direction ranges (not the frequency nor the layer id).
    PSSG::PResult cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler) override;

    // Advances the wind by the clock's elapsed real time. A target is drawn
    // (two draws of tvRand) whenever the timer runs below 0, which after a
    // load is the first update with a positive step.
    void update(const wcoClock& clock);
    void update(float elapsedSeconds);
    const float* getCurrent() const { return m_current; }
    const float* getPrevious() const { return m_previous; }
    const float* getTarget() const { return m_target; }

    // The direction range in degrees, as the editor shows and writes it.
    float getDirMinDegrees() const { return m_dirMin * c_radiansToDegrees; }
    float getDirMaxDegrees() const { return m_dirMax * c_radiansToDegrees; }
    void setDirMinDegrees(float degrees) { m_dirMin = degrees * c_degreesToRadians; }
    void setDirMaxDegrees(float degrees) { m_dirMax = degrees * c_degreesToRadians; }

    PSSG::PResult load(PSSG::PParser& parser);
    PSSG::PResult save(PSSG::PParser& parser);

    // Element "wgaWind" (parent "XXX").
    static PSSG::PElement s_element;

    // ---- Settings (directions in radians) -----------------------------------------
    float m_changeFrequency = 5.0f; // seconds between targets, and the smoothing time
    float m_speedMin = 0.0f;
    float m_speedMax = 0.0f;
    float m_dirMin = 0.0f;
    float m_dirMax = 0.0f;
    float m_frequency = 2.0f; // stored and edited; the update does not use it
    bool m_enable = false;

    // The attributes alone, for loading and saving.
    PSSG::PResult exchangeAttributes(PSSG::PParser& parser);

private:
    void drawTarget();

    // Not stored: every load starts from zero.
    float m_current[4] = {};
    float m_previous[4] = {};
    float m_target[4] = {};
    float m_velocity[4] = {};
    float m_timer = 0.0f;
};

// Post-process settings over a volume: the root shape of the zone's entity.
class TV_EXPORT wgaUberPostProcessZoneComponent : public wacComponent
{
public:
    // Half the size of the box a zone gives an entity without root node.
    static constexpr float c_defaultHalfSize = 1000.0f;

    wgaUberPostProcessZoneComponent(PSSG::PDatabase* database, const char* name);
    // Destroys the linked settings.
    ~wgaUberPostProcessZoneComponent() override;
    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;
    // The object base, priority and disabled flag, and a copy of the
    // settings linked to the copy.
    PSSG::PResult cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler) override;
    // An entity without root node gets a box shape ("uberShape", +-1000) and
    // a zone without settings new ones ("uberPostProc").
    void onEntityChanged(wacEntity* previous) override;

    void registerResources(CommonCore::tvResourceHandler& handler) const;
    bool initialiseResources() const { return true; }

    dreUberPostProcess* getPostProcess() const { return m_postProcess; }
    // Links settings (null: none) and records the zone as their owner when
    // both share a database, unless that would close a cycle of owners.
    void setPostProcess(dreUberPostProcess* settings);
    float getPriority() const { return m_priority; }
    void setPriority(float priority) { m_priority = priority; }
    bool isDisabled() const { return m_disabled; }
    void setDisabled(bool disabled) { m_disabled = disabled; }

    // The editor's drawing of a zone's object: unselected, the entity's root
    // shape in (128, 255, 255, 30); selected, in the shape's stored colour.
    // False (nothing drawn) unless the root node is a shape.
    static bool s_drawShape(PSSG::PObject* object);
    static bool s_drawSelected(PSSG::PObject* object);

    // "priority", "disabled", the object base, then the settings as a child
    // element.
    PSSG::PResult load(PSSG::PParser& parser);
    PSSG::PResult save(PSSG::PParser& parser);

    // Element "UberPostProcessZoneComponent" (parent "COMPONENT").
    static PSSG::PElement s_element;

private:
    dreUberPostProcess* m_postProcess = nullptr;
    float m_priority = 0.0f;
    bool m_disabled = false;
};

// The level's water-simulation switch, owned by its level properties.
class TV_EXPORT wgaWaterSimulationSwitch : public wgaEngineEventListener
{
public:
    void onEngineEvent(const tviEvent&) override {}
    // Copies the flag into the simulation's enabled flag (it queues ripples
    // only while enabled).
    void publish(dreWaterSimulation& simulation) const;

    bool m_enabled = false;
};

} // namespace Tarvel
