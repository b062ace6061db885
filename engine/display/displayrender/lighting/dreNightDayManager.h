// dreNightDayManager.h
// The renderer's night-and-day manager: a scene object of element type
// "dreNightDayManager" that the render manager makes in the engine's
// internal database ("nightDayManager") and drives through its life cycle,
// its per-frame update and the frame's camera view. Binding to a level database tells the properties
// whether the world centre, the sun and the moon of the sky exist there; the
// sky resource gives, for a cloud texture type and a cloud slice, the cloud
// texture files of its cloud-texture library, so that a level registers them
// with its other resources. The manager makes that resource and frees it;
// without one no cloud texture is listed. Main thread only.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvFileName.h"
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
class PTexture;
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

    // The textures of one slice of a cloud type, in four groups (pano, pano
    // alpha, top, top alpha): entry 0 from the slice's Layer0, entry 1 from
    // its Layer1 (or the defaults without one), entry 2 stays empty. A file
    // that is not loaded leaves a null texture.
    struct PSkyTexture
    {
        enum eGroup : uint32_t
        {
            PANO = 0,
            PANO_ALPHA,
            TOP,
            TOP_ALPHA,
            GROUP_COUNT
        };
        static constexpr uint32_t c_entryCount = 3;
        PSSG::PTexture* m_textures[GROUP_COUNT][c_entryCount] = {};
    };
    // The chances of one cloud type (0 for an index the library lacks).
    struct CloudTypeChance
    {
        float m_probabilityToChange = 0.0f;
        float m_probabilityLevel = 0.0f;
    };

    // The manager's construction and destruction make and free the sky
    // resource singleton (dreNightDayManagerSkyResource::s_instance).
    static void s_createSkyResource();
    static void s_destroySkyResource();
    ~dreNightDayManager() override;
    // Fills the sky resource from the loaded cloud texture library (called
    // once after the render manager has loaded its libraries); makes the
    // resource when the manager has not.
    void buildSkyResource();
    // Rebuilds the texture sets and chances of the cloud types; synchronous
    // loads the texture files first (editor).
    void rebuildCloudTextures(bool synchronous);
    // The cloud type to show after current (clamped to 0..3 first); writes a
    // changed type into the properties' CloudTextureType.
    uint32_t chooseNextCloudType(uint32_t current);
    // The layer switch at a change of the incoming slice: picks the next
    // cloud type, sets both sky passes' cloud textures and starts the
    // cross-fade at realTime (seconds). Nothing without properties or while
    // the incoming slice is the one last applied.
    void switchCloudLayers(double realTime);
    // Stores a slot of the manager's level (other levels and slots above 3
    // are ignored) and applies the active slot to the properties.
    void setCloudSlot(uint32_t levelId, uint32_t slot, const dreNightDayCloudSlot& record);
    // The stored slot; the default record for a slot above 3.
    const dreNightDayCloudSlot& getCloudSlot(uint32_t slot) const;

    // The shader parameter of a texture group of a set's layer (0 or 1).
    static const char* s_cloudTextureParameter(uint32_t group, uint32_t layer);
    // The process-wide random source of the cloud choice: an MT19937 seeded
    // once from the operating system; reseeding makes the choice repeatable.
    static void s_seedCloudRandom(uint32_t seed);
    // A uniform number in [0, 1) from that source.
    static float s_cloudRandom();

private:
    bool m_dirty = true;

    // The attached level's properties (not owned) and its id (0: none).
    wgaNightDayProperties* m_properties = nullptr;
    uint32_t m_levelId = 0;
    // Pass 0 draws the incoming cloud layer, pass 1 the outgoing one.
    dreFullscreenPass m_skyPasses[2] = {{"pp_sky.pgz", "TechSky"}, {"pp_sky.pgz", "TechSky"}};

    // ---- Cloud layers state -------------------------------------------------
    // The cloud tests set and read this state through it.
    friend struct dreNightDayCloudsAccess;
    // Gives a sky pass the eight cloud textures of a set.
    void applyCloudTextures(uint32_t pass, const PSkyTexture& set);

    dreNightDayCloudSlot m_cloudSlots[c_cloudSlotCount];
    uint32_t m_activeCloudSlot = 0;
    int32_t m_appliedCloudSlice = -1;
    double m_cloudTransitionStart = 0.0;
    // Per cloud type, one set per slice in slice order.
    CommonCore::tvVector<PSkyTexture> m_cloudTextureSets[c_cloudTypeCount];
    CloudTypeChance m_cloudTypeChances[c_cloudTypeCount];
    // The set each sky pass was last given (type, set index; -1: none).
    int32_t m_shownCloudSets[2][2] = {{-1, -1}, {-1, -1}};
};

// The cloud texture files of the library, for levels to load them with
// their other resources: one entry per slice of every cloud type and, in
// the editor, every file of every slice. One instance, made and freed by
// the night-and-day manager, in s_instance. Main thread.
class TV_EXPORT dreNightDayManagerSkyResource
{
public:
    struct TEntry
    {
        uint32_t type = 0;  // index of the cloud type
        uint32_t slice = 0; // index of the slice within it
        // Layer0's pano, panoAlpha, top and topAlpha, then Layer1's when the
        // slice has one: 4 or 8 names.
        CommonCore::tvVector<CommonCore::tvFileName> files;
    };

    // Fills the entries (and, in the editor, every file) from the loaded
    // cloud texture library; empty without one.
    void build();
    // In the editor with allInEditor set: every file; else the files of the
    // first entry of (type, slice), or an empty list.
    const CommonCore::tvVector<CommonCore::tvFileName>& getCloudFiles(uint32_t type, uint32_t slice,
                                                                      bool allInEditor) const;

    CommonCore::tvVector<CommonCore::tvFileName> m_allFiles;
    CommonCore::tvVector<TEntry> m_entries;

    // The night-and-day manager's resource (owned by it), or null.
    static inline dreNightDayManagerSkyResource* s_instance = nullptr;
};

} // namespace Tarvel
