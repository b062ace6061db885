// dreLightBehavior.h
// The light behaviour of an entity whose root node is a placed light: it
// owns the intensity that gameplay drives and keeps the light in step. While
// attached the light records it, so that an intensity set on the light
// reaches the behaviour too. An entity carries it as its component
// "LightBehavior" (properties "intensity" and "intensityEffect", the effect
// named in "light_behavior_library.kli"). Main thread.
#pragma once

#include "common/commoncore/tvExport.h"
#include "engine/world/worldactor/wacComponent.h"

namespace Tarvel
{
class dnoLight;
class wcoClock;
struct tviEvent;

class TV_EXPORT dreLightBehavior : public wacComponent
{
public:
    explicit dreLightBehavior(PSSG::PDatabase* database = nullptr, const char* name = nullptr)
        : wacComponent(database, name)
    {
    }
    // Leaves the light it is attached to.
    ~dreLightBehavior() override;
    dreLightBehavior(const dreLightBehavior&) = delete;
    dreLightBehavior& operator=(const dreLightBehavior&) = delete;

    float getIntensity() const { return m_intensity; }
    // Only the behaviour's value: the light's own setIntensity writes here.
    void storeIntensity(float intensity) { m_intensity = intensity; }

    // With a light as the entity's root: sets the light's intensity from the
    // behaviour's and records the behaviour on the light. Nothing for any
    // other root.
    void attach(PSSG::PNode* root);
    // Sets the light's intensity once more and clears the record.
    void detach();
    dnoLight* getLight() const { return m_light; }
    // A light that goes lets its behaviour go first.
    void forgetLight(const dnoLight* light)
    {
        if (m_light == light)
            m_light = nullptr;
    }

    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;

    // Element "LightBehavior" (parent "COMPONENT"); part of the engine's
    // element-type list.
    static PSSG::PElement s_element;
    static void s_registerElementType();

private:
    float m_intensity = 1.0f;
    dnoLight* m_light = nullptr; // not owned
};

// The deferred renderer's link to the light behaviours: it hands them the
// application's frame clock, which their flicker step reads, and takes the
// engine events in which the light behaviour library is reloaded. The
// deferred renderer owns one and forwards every event to it. Main thread.
class TV_EXPORT dreLightBehaviorListener
{
public:
    // Forgets the frame clock until the renderer's initialisation gives it.
    dreLightBehaviorListener() { s_frameClock = nullptr; }
    virtual ~dreLightBehaviorListener() = default;
    dreLightBehaviorListener(const dreLightBehaviorListener&) = delete;
    dreLightBehaviorListener& operator=(const dreLightBehaviorListener&) = delete;

    // The clock whose frame step the behaviours advance by (not owned).
    void setFrameClock(const wcoClock* clock) { s_frameClock = clock; }
    static const wcoClock* s_getFrameClock() { return s_frameClock; }
    // True for the event that reports a reload of the light behaviour
    // library (library event, kind 0 before and 1 after the reload).
    static bool s_isLibraryReload(const tviEvent& event);
    // Takes the library reloads; every other event is ignored.
    void onEngineEvent(const tviEvent& event);
    // The reload events seen, by kind (0 before, 1 after).
    uint32_t getReloadCount(int32_t kind) const { return kind == 0 || kind == 1 ? m_reloads[kind] : 0; }

private:
    static inline const wcoClock* s_frameClock = nullptr;
    uint32_t m_reloads[2] = {};
};

} // namespace Tarvel
