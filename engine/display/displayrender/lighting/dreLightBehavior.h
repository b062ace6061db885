// dreLightBehavior.h
// The light behaviour of an entity whose root node is a placed light: it
// owns the base intensity that gameplay drives and, with an intensity effect
// of "light_behavior_library.kli", makes the light flicker around it. While
// attached the light records it, so that an intensity set on the light
// reaches the behaviour too. An entity carries it as its component
// "LightBehavior" (kind 23; attributes "intensity" and "intensityEffect").
// The flicker step runs in the frame's visible-light collection on a worker
// thread (one light task per frame); everything else on the main thread.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvString.h"
#include "common/commoncore/tvVector.h"
#include "engine/world/worldactor/wacComponent.h"

#include <cstdint>

namespace CommonCore
{
class tvReflectedTypeBuilder;
}

namespace PSSG
{
class PLightNode;
class PParser;
} // namespace PSSG

namespace Tarvel
{
class dnoLight;
class wcoClock;
struct dreLightIntensityEffect;
struct tviEvent;

class TV_EXPORT dreLightBehavior : public wacComponent
{
public:
    // The component kind the gameplay library knows it by.
    static constexpr int32_t c_kind = 23;
    // The reflected type "dreLightBehavior" (parent "wacComponent").
    static constexpr uint32_t c_reflectedTypeId = CommonCore::tvNameHash("dreLightBehavior");
    // The shortest time between two targets: an effect of frequency 0 draws
    // a new target every frame instead of dividing by zero.
    static constexpr float c_minimumTimeLeft = 0.0001f;
    // An 8-bit random value to a fraction of the effect's range (1 / 255).
    static constexpr float c_randomScale = 0.003921569f;

    explicit dreLightBehavior(PSSG::PDatabase* database = nullptr, const char* name = nullptr)
        : wacComponent(database, name)
    {
    }
    // Leaves the light it is attached to.
    ~dreLightBehavior() override;
    dreLightBehavior(const dreLightBehavior&) = delete;
    dreLightBehavior& operator=(const dreLightBehavior&) = delete;

    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;
    const CommonCore::tvReflectedTypeInfo* reflectedTypeInfo() const override;
    uint32_t getReflectedTypeId() const override { return c_reflectedTypeId; }
    // Intensity, effect name and resolved effect go to the clone.
    PSSG::PResult cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler) override;

    // ---- Component hooks ----------------------------------------------------
    // The level's resources are ready: the effect is resolved again. True.
    bool initializeResources() override;
    // Joining an entity attaches to its light (with the intensity), leaving
    // it detaches.
    void onEntityChanged(wacEntity* previous) override;
    // A new root node takes the record without the intensity.
    void onRootNodeChanged(PSSG::PNode* previous) override;

    // ---- Values ----------------------------------------------------------------
    float getIntensity() const { return m_intensity; }
    // Only the behaviour's value: the light's own setIntensity writes here.
    void storeIntensity(float intensity) { m_intensity = intensity; }
    const char* getIntensityEffectName() const
    {
        return m_intensityEffectName.c_str() != nullptr ? m_intensityEffectName.c_str() : "";
    }
    // Stores the name and resolves the effect.
    void setIntensityEffectName(const char* name);
    // The effect of the name in the loaded library, or null (no name, no
    // library, no such effect). Valid while the library stays loaded.
    const dreLightIntensityEffect* getIntensityEffect() const { return m_effect; }
    void clearIntensityEffect() { m_effect = nullptr; }
    // Looks the name up in the light behaviour library again.
    void resolveIntensityEffect();
    float getTimeLeft() const { return m_timeLeft; }
    float getIntensityStep() const { return m_intensityStep; }

    // ---- The light ---------------------------------------------------------------
    // With a light as the entity's root node, the behaviour takes the
    // light's current intensity. Nothing otherwise.
    void recoverValuesFromLightNode();
    // With a light as the entity's root node: the next step draws a target
    // after a second, and the light is back at the behaviour's intensity.
    void reset();
    // Every light behaviour of the current level is reset, under the
    // level's lock. Nothing without a current level.
    static void s_resetAllLightBehaviours();

    // The light previously driven gets the behaviour's intensity back and
    // loses the record. With a light as root the light takes the
    // behaviour's intensity and records the behaviour. Nothing more for any
    // other root.
    void attach(PSSG::PNode* root);
    // As attach, but the new light keeps its own intensity.
    void attachWithoutIntensity(PSSG::PNode* root);
    // Sets the light's intensity once more and clears the record.
    void detach();
    dnoLight* getLight() const { return m_light; }
    // A light that goes lets its behaviour go first.
    void forgetLight(const dnoLight* light)
    {
        if (m_light == light)
            m_light = nullptr;
    }

    // One frame of flicker of light, dt seconds long (the game step): when
    // the timer runs out a new target inside the effect's range is drawn
    // from the calling thread's random state and reached in the effect's
    // period; the light's intensity moves towards it, kept within the
    // range. Nothing without an effect.
    void updateLight(PSSG::PLightNode& light, float dt);
    // The flicker step of every light of lights that a behaviour drives,
    // with the game step of the frame clock (0 without one). Called by the
    // visible-light collection with the frame's visible lights.
    static void s_updateVisibleLights(const CommonCore::tvVector<PSSG::PLightNode*>& lights);

    // ---- Files and types ---------------------------------------------------------
    // "intensity" (a float) and "intensityEffect" (when a text), then the
    // object's own data; the effect is resolved.
    PSSG::PResult load(PSSG::PParser& parser);
    // Both attributes (an unnamed effect as ""), then the object's own.
    PSSG::PResult save(PSSG::PParser& parser);

    // Element "LightBehavior" (parent "COMPONENT"); part of the engine's
    // element-type list with its load, save and editor description.
    static PSSG::PElement s_element;
    static void s_registerElementType();
    // Its load and save join the serialization table; false when full.
    static bool s_registerSerialization();
    // "dreLightBehavior": the effect name and the intensity, with the
    // flicker's timer and step kept out of stored data.
    static void s_registerReflectedType(CommonCore::tvReflectedTypeBuilder& builder);

private:
    // Detaches, then takes root when it is a light.
    void attachTo(PSSG::PNode* root, bool withIntensity);
    // The entity's root node when it is a light, else null.
    dnoLight* entityLight() const;

    CommonCore::tvString m_intensityEffectName;
    const dreLightIntensityEffect* m_effect = nullptr; // not owned: the library's
    float m_intensity = 0.0f;
    float m_timeLeft = -1.0f;
    float m_intensityStep = 0.0f;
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
    // A reload of the light behaviour library: after it (kind 1) every
    // light behaviour of the current level resolves its effect again,
    // before it (kind 0) every one lets its effect go; every other event is
    // ignored.
    void onEngineEvent(const tviEvent& event);
    // The reload events seen, by kind (0 before, 1 after).
    uint32_t getReloadCount(int32_t kind) const { return kind == 0 || kind == 1 ? m_reloads[kind] : 0; }

private:
    static inline const wcoClock* s_frameClock = nullptr;
    uint32_t m_reloads[2] = {};
};

} // namespace Tarvel
