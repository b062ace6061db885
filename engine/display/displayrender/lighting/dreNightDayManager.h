// dreNightDayManager.h
// The renderer's night-and-day manager: a scene object of element type
// "dreNightDayManager" that the render manager makes in the engine's
// internal database ("nightDayManager") and drives through its life cycle,
// its per-frame update and the frame's camera view. Binding to a level database tells the properties
// whether the world centre, the sun and the moon of the sky exist there; the
// sky resource gives, for a cloud texture type and a cloud slice, the cloud
// texture files of its cloud-texture library, so that a level registers them
// with its other resources. The renderer installs its resource in
// s_instance; without one no cloud texture is listed. Main thread only.
#pragma once

#include "common/commoncore/tvString.h"
#include "common/commoncore/tvVector.h"
#include "engine/display/displayrender/draw/dreFullscreenPass.h"
#include "scenegraph/core/PSSGObject.h"

#include <cstdint>

namespace PSSG
{
class PDatabase;
class PRenderContext;
class PRenderInterface;
struct PCameraSet;
} // namespace PSSG

namespace Tarvel
{
struct dreCameraData;
struct tviEvent;
class urmResourceContext;
class wcoClock;
class wgaNightDayProperties;

// The cloud values the game sets for one of the four cloud slots; the
// defaults are those of a slot that was never written.
struct dreNightDayCloudSlot
{
    float m_incomingRotation[4] = {}; // degrees
    float m_outgoingRotation[4] = {}; // degrees, given to the outgoing layer at a slice change
    uint32_t m_slice = 0;
    float m_multiplier = 1.0f;
    float m_outgoingMultiplier = 1.0f;
    float m_contrast = 2.0f;
    float m_maskCutoff = 0.0f;
    float m_maskMax = 1.0f;
    float m_transitionTime = 1.0f; // seconds
    float m_desaturate = 0.0f;     // percent
    float m_horizonBias = 0.0f;
};

class dreNightDayManager : public PSSG::PObject
{
public:
    // The name of the render manager's object.
    static constexpr const char* c_objectName = "nightDayManager";

    dreNightDayManager(PSSG::PDatabase* database, const char* name);
    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;
    static PSSG::PElement s_element;
    static void s_registerElementType();

    // ---- Life cycle (the render manager's steps) ----------------------------
    void addResources(urmResourceContext* context);
    void onResourcesLoaded();
    void initOnMainThread(PSSG::PRenderInterface* device);
    void update(const wcoClock& clock);
    // The frame's camera view, before the post-process reads the sky.
    void updateForView(const dreCameraData& view);
    // The sky and light values are computed again next frame.
    void markDirty() { m_dirty = true; }
    bool isDirty() const { return m_dirty; }
    void clearDirty() { m_dirty = false; }
    // The render manager forwards every engine event first.
    void onEngineEvent(const tviEvent& event);
    // The sky over the lit scene, drawn by the forward opaque render task
    // on the screen's context with the frame's views and render scale.
    // Draws nothing until the sky's pipeline exists.
    void renderSky(PSSG::PRenderContext* context, const PSSG::PCameraSet& views, float renderScale);
    // "cloud_textures.kli" was reloaded.
    void reloadCloudTextures() { ++m_cloudReloads; }
    uint32_t getCloudReloadCount() const { return m_cloudReloads; }

    // The entity and light nodes the sky is placed by.
    static constexpr const char* c_worldCenterName = "world_center";
    static constexpr const char* c_sunName = "sun";
    static constexpr const char* c_moonName = "moon";

    // Binds to a level database: sets the "found" flags of its night-and-day
    // properties from the entity "world_center" and the light nodes "sun"
    // and "moon".
    static void s_onNewGraphicModel(PSSG::PDatabase* database);

    // ---- Cloud layers (dreNightDayClouds.cpp) ------------------------------
    static constexpr uint32_t c_cloudTypeCount = 4;
    static constexpr uint32_t c_cloudSlotCount = 4;
    // Fills the sky resource from the loaded cloud texture library.
    void buildSkyResource();
    // Rebuilds the texture sets and chances of the cloud types; synchronous
    // loads the texture files first (editor).
    void rebuildCloudTextures(bool synchronous);
    // The cloud type to show after current (0..3).
    uint32_t chooseNextCloudType(uint32_t current);
    // The layer switch at a change of the incoming slice: picks the next
    // cloud type, sets both sky passes' cloud textures and starts the
    // cross-fade at realTime (seconds).
    void switchCloudLayers(double realTime);
    void setCloudSlot(uint32_t levelId, uint32_t slot, const dreNightDayCloudSlot& record);
    const dreNightDayCloudSlot& getCloudSlot(uint32_t slot) const;

private:
    bool m_dirty = true;
    uint32_t m_cloudReloads = 0;

    // The attached level's properties (not owned) and its id (0: none).
    wgaNightDayProperties* m_properties = nullptr;
    uint32_t m_levelId = 0;
    // Pass 0 draws the incoming cloud layer, pass 1 the outgoing one.
    dreFullscreenPass m_skyPasses[2] = {{"pp_sky.pgz", "TechSky"}, {"pp_sky.pgz", "TechSky"}};

    // ---- Cloud layers state -------------------------------------------------
    dreNightDayCloudSlot m_cloudSlots[c_cloudSlotCount];
    uint32_t m_activeCloudSlot = 0;
    int32_t m_appliedCloudSlice = -1;
    double m_cloudTransitionStart = 0.0;
};

class dreNightDayManagerSkyResource
{
public:
    virtual ~dreNightDayManagerSkyResource() = default;

    // Appends the cloud texture file names of (type, slice) to out; nothing
    // for a pair the library does not hold.
    virtual void getCloudTextures(int32_t type, int32_t slice,
                                  CommonCore::tvVector<CommonCore::tvString>& out) const = 0;

    // The renderer's sky resource (not owned), or null.
    static inline dreNightDayManagerSkyResource* s_instance = nullptr;
};

} // namespace Tarvel
