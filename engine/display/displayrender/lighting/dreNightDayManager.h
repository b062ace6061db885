// dreNightDayManager.h
// The renderer's night-and-day manager: a scene object of element type
// "dreNightDayManager" (description "NightDayManager", read-only property
// "SunDirection") that the render manager makes in the engine's internal
// database ("nightDayManager") and drives: engine events attach it to the
// active level's "NightDayProperties", and once a frame it turns them into
// the two sky passes' parameters, the shadow-casting light's direction, the
// placement of the level's "sun" and "moon" light nodes, the cloud shadows
// of the deferred lighting and the render constants. It only reads the
// properties, but for the link flags, the cloud type and the cross-fade.
// Without attached properties nothing is drawn or moved. The sky resource
// gives, for a cloud texture type and a cloud slice, the cloud texture files
// of its cloud-texture library, so that a level registers them with its
// other resources. The manager makes that resource and frees it; without
// one no cloud texture is listed. Main thread only, but for
// renderSky, which a render task calls while the update does not run.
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
class PLightNode;
class PRenderContext;
class PRenderInterface;
class PTexture;
struct PCameraSet;
struct PMatrix4;
} // namespace PSSG

namespace Tarvel
{
struct tviEvent;
class urmResourceContext;
class wacEntity;
class wcoClock;
class wgaLevel;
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
    // Both sky passes list "pp_sky.pgz"; "default_black_transparent.pgz"
    // is listed too.
    void addResources(urmResourceContext* context);
    void onResourcesLoaded();
    // Makes both sky passes' instances (the post-process database exists).
    void initOnMainThread(PSSG::PRenderInterface* device);
    // The frame's night-and-day values from the attached properties (see
    // the class comment); without properties only the render constants
    // are written. The clock's real time runs the cloud cross-fade, its
    // game step scrolls the cloud shadows.
    void update(const wcoClock& clock);
    // The far sun point projected with the frame camera's view-projection
    // (row vectors, the translation row left out): (u, v, depth, w).
    void computeSunScreenPosition(const PSSG::PMatrix4& viewProjection);
    // The render manager reset its frame-to-frame state: a cloud
    // cross-fade in progress ends at the next update.
    void resetCloudTransition() { m_resetCloudTransition = true; }
    bool isCloudTransitionResetPending() const { return m_resetCloudTransition; }
    // The render manager forwards every engine event first: level
    // activation (2/7, 2/9) attaches, a level leaving (2/8) detaches, the
    // current level after an unload (2/10) is attached or none; in the
    // editor a change of the linked world centre, sun or moon (3/3)
    // re-links them.
    void onEngineEvent(const tviEvent& event);
    // Sky pass 0 on the screen's context with the frame's views, and pass 1
    // while the cloud cross-fade runs; nothing without properties. The
    // caller has bound the targets and set the scaled viewport.
    void renderSky(PSSG::PRenderContext* context, const PSSG::PCameraSet& views, float renderScale);

    // ---- Level ----------------------------------------------------------------
    // The entity and light nodes the sky is placed by.
    static constexpr const char* c_worldCenterName = "world_center";
    static constexpr const char* c_sunName = "sun";
    static constexpr const char* c_moonName = "moon";

    // Attaches properties (null: detaches) of the level levelId: the cloud
    // slot, the applied slice and the cloud-shadow offset start again, the
    // sky's anchors are linked and the cloud textures rebuilt.
    void attachProperties(wgaNightDayProperties* properties, uint32_t levelId);
    void attachLevel(wgaLevel* level);
    // Links "world_center" (an entity), "sun" and "moon" (light nodes,
    // their night-day channel set to 0) of the properties' database and
    // records in the properties which were found. Clears the links without
    // properties.
    void onNewGraphicModel();
    wgaNightDayProperties* getProperties() const { return m_properties; }
    // The properties a write of the game may change: the attached ones when
    // levelId is the level they belong to, else null.
    wgaNightDayProperties* getPropertiesOfLevel(uint32_t levelId) const
    {
        return m_properties != nullptr && levelId == m_levelId ? m_properties : nullptr;
    }
    uint32_t getLevelId() const { return m_levelId; }
    wacEntity* getWorldCenter() const { return m_worldCenter; }
    PSSG::PLightNode* getSun() const { return m_sun; }
    PSSG::PLightNode* getMoon() const { return m_moon; }

    // ---- Results and switches ------------------------------------------------
    // Towards the sun (the moon while it casts the cascaded shadows), w 1
    // once computed.
    const float* getLightDirection() const { return m_lightDirection; }
    const float* getLightFarPosition() const { return m_lightFarPosition; }
    const float* getSunScreenPosition() const { return m_sunScreenPosition; }
    const float* getCloudShadowOffset() const { return m_cloudShadowOffset; }
    // The light nodes' day angles move in 2-degree steps (the sky does not).
    void setSteppedLightAngle(bool stepped) { m_steppedLightAngle = stepped; }
    bool isSteppedLightAngle() const { return m_steppedLightAngle; }
    // Pass 0 draws the incoming cloud layer, pass 1 the outgoing one.
    dreFullscreenPass& getSkyPass(uint32_t index) { return m_skyPasses[index & 1]; }
    // Degrees: the lowest elevation of the sun's shadow direction.
    float m_minLightElevation = 15.0f;

    // The pure steps of the update, for the light nodes and the tests.
    // (1, 0, 0) turned by the day angle (radians) about +Z, tilted by
    // the elevation at noon (degrees) about +Y and turned by the azimuth
    // (degrees) about +Z; w 1.
    static void s_dayDirection(float dayAngle, float noonAngle, float azimuth, float out[4]);
    // The day angle held for the first 80 % of each 2-degree step and
    // eased to the next during the rest.
    static float s_steppedAngle(float angle);
    // Raises v (three floats) to minElevation degrees above the horizon;
    // a vector without horizontal length is left as it is.
    static void s_clampElevation(float v[3], float minElevation);
    // The cross-fade easing of "DEBUG\SmoothMethod" (0 to 3; any other
    // method switches at once once t > 0).
    static float s_easeCloudBlend(float t, int32_t method);
    // The moon disc's axes for the moon's unit direction m: x = m x +Z
    // normalised (m x +Y when m lies along Z), y = x x m.
    static void s_moonDiscAxes(const float m[3], float x[3], float y[3]);
    // A light's matrix at distance from centre along v, looking at centre:
    // the inverse of a right-handed look-at view with +Z up (+Y when v lies
    // along Z; +Z for a null v), so the light shines along its negated
    // third axis. Always finite.
    static PSSG::PMatrix4 s_lightMatrix(const float v[3], const float centre[3], float distance);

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
    // Places light along v (unit or not) at half its attenuation from the
    // world centre, looking at it.
    void placeLight(PSSG::PLightNode& light, const float v[3], const float centre[3]) const;
    void updateLightNodes(const float sun[4], const float moon[4]);
    void updateCloudShadows(float gameDelta);
    void writeRenderConstants() const;
    void setSkyParameters(const float sun[4], const float moon[4], float blend);

    float m_lightDirection[4] = {0.0f, 0.7f, 0.7f, 0.0f};
    float m_lightFarPosition[4] = {};
    float m_sunScreenPosition[4] = {0.0f, 0.0f, 0.0f, -1.0f};
    float m_cloudShadowOffset[4] = {};

    // The attached level's properties (not owned) and its id (0: none).
    wgaNightDayProperties* m_properties = nullptr;
    uint32_t m_levelId = 0;
    // Pass 0 draws the incoming cloud layer, pass 1 the outgoing one.
    dreFullscreenPass m_skyPasses[2] = {{"pp_sky.pgz", "TechSky"}, {"pp_sky.pgz", "TechSky"}};
    // Objects of the attached level (not owned); null when missing.
    wacEntity* m_worldCenter = nullptr;
    PSSG::PLightNode* m_sun = nullptr;
    PSSG::PLightNode* m_moon = nullptr;
    bool m_resetCloudTransition = false;
    bool m_steppedLightAngle = false;
    float m_cycleProgress = 0.0f;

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
