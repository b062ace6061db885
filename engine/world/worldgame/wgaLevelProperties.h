// wgaLevelProperties.h
// The level properties: one object per level database that carries the
// level-wide rendering settings (sky box and sky colours, front and back
// light, shadow split distances, shader level of detail, light culling,
// undergrowth, physics optimisation ratios, the water switch) and links the
// other level-wide objects of the database (post-process settings,
// night-and-day properties and channels, rain, wind, navigation context).
// It also owns the level's night-and-day cutscene sets: an ordered list of
// named groups of four cutscene files, the active set and one pending
// change request. Set objects are never deleted: a removed set becomes a
// spare that the next add reuses, stored with the level so that the set
// names keep their numbered sequence. No lock of its own: the link and
// resource steps run inside the level's loading, the rest on the main
// thread.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvString.h"
#include "common/commoncore/tvVector.h"
#include "engine/world/worldgame/wgaNightDayProperties.h"
#include "engine/world/worldgame/wgaWind.h"
#include "scenegraph/core/PSSGObject.h"

#include <cstdint>

namespace CommonCore
{
class tvResourceHandler;
}

namespace PSSG
{
class PParser;
class PTexture;
} // namespace PSSG

namespace Tarvel
{
class dpaEmitterDatabase;
class dreUberPostProcess;
class wcoClock;
class wgaLevelProperties;
class wpaNavMeshLevelContext;

// Whether a night-and-day set change waits to be applied.
enum tviENightDayRequest : int32_t
{
    TVI_NIGHTDAY_REQUEST_NONE = 0,
    TVI_NIGHTDAY_REQUEST_CHANGE = 1,
};

// A named group of four cutscene files.
class TV_EXPORT wgaNightDayCutsceneSet : public PSSG::PObject
{
public:
    static constexpr uint32_t c_cutsceneCount = 4;

    wgaNightDayCutsceneSet(PSSG::PDatabase* database, const char* name);
    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;

    // Nothing when name is the set id already or the owner has a set of that
    // name.
    void rename(const char* name);
    // Keeps the file name of path in lower case and loads it at once (null
    // empties the entry), then tells the gameplay library. Nothing for an
    // index of 4 or more.
    void setCutscene(uint32_t index, const char* path);
    // The stored name (null when empty or out of range).
    const char* getCutscene(uint32_t index) const;
    const char* getSetId() const { return m_setId.c_str(); }
    wgaLevelProperties* getOwner() const { return m_owner; }

    PSSG::PResult load(PSSG::PParser& parser);
    PSSG::PResult save(PSSG::PParser& parser);

    // Element "NightDaySet" (parent "XXX").
    static PSSG::PElement s_element;

    // The attributes alone, for loading and saving.
    PSSG::PResult exchangeAttributes(PSSG::PParser& parser);

private:
    friend class wgaLevelProperties;
    void swapContents(wgaNightDayCutsceneSet& other);
    void empty();

    wgaLevelProperties* m_owner = nullptr;
    CommonCore::tvString m_setId;
    CommonCore::tvString m_cutscenes[c_cutsceneCount];
};

class TV_EXPORT wgaLevelProperties : public PSSG::PObject
{
public:
    // The object name a level gives its properties.
    static constexpr const char* c_objectName = "LevelProperties";
    // The database names of the set objects, numbered from 0.
    static constexpr const char* c_setNameFormat = "NightDayCutscene_%d";
    // The name the editor gives a new set.
    static constexpr const char* c_newSetName = "NewNightDaySet";
    // The id of the one set read from the old night-and-day format.
    static constexpr const char* c_oldFormatSetName = "DefaultSet";
    // The file versions up to which the old forms are read.
    static constexpr int32_t c_lastSingleFloatShaderLodVersion = 28;
    static constexpr int32_t c_lastOldNightDayVersion = 29;
    static constexpr uint32_t c_splitCount = 5;

    wgaLevelProperties(PSSG::PDatabase* database, const char* name);
    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;
    // The object base, the sky-box file name, the active set index and the
    // set count; the sets stay with their database.
    PSSG::PResult cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler) override;

    // Finds or makes the level-wide objects of database and gathers the
    // night-and-day sets (the set count is then at most the sets gathered).
    // Always true.
    bool linkLevelObjects(PSSG::PDatabase* database);
    // The sky box (when used), then the post-process settings' and the
    // night-and-day properties' files.
    void registerResources(CommonCore::tvResourceHandler& handler);
    // Takes the sky-box texture, then lets the linked objects initialise.
    void initialiseResources();
    // Once a frame for the current level: the wind.
    void update(const wcoClock& clock);
    // The wind's current vector (zero without a wind).
    const float* getWind() const;
    // Keeps the file name of path in lower case, loads it at once and takes
    // its first texture (null when none).
    void setSkybox(const char* path);

    // ---- Night-and-day sets ---------------------------------------------------------
    // Adds a set named name ("_0", "_1"... appended while a set has that
    // id), reusing a spare; nothing when no set object can be made.
    void addNightDaySet(const char* name);
    // Removes the set at index (below the set count): the sets behind it
    // move up and its object becomes a spare.
    void removeNightDaySet(uint32_t index);
    // Exchanges the ids and cutscenes of the sets at index and index +
    // distance; nothing unless both lie within the list.
    void swapNightDaySets(uint32_t index, int32_t distance);
    // The first position (spares included) whose id is name, else -1.
    int32_t findNightDaySet(const char* name) const;
    bool isNightDaySetNameFree(const char* name) const { return findNightDaySet(name) == -1; }
    // The set object at index (spares included), or null.
    wgaNightDayCutsceneSet* getNightDaySet(uint32_t index) const;
    // The set objects in the list, spares included.
    uint32_t getNightDaySetObjectCount() const { return m_sets.size(); }

    // What the level's night-and-day operations forward. A set index of -1
    // stands for the active set.
    uint32_t getNightDayCutSceneSetsCount() const { return m_setCount; }
    uint32_t getNightDayCutSceneCount(int32_t setIndex) const;
    const char* getNightDayCutSceneFilename(uint32_t cutsceneIndex, int32_t setIndex) const;
    void setNightDayCutSceneFilename(uint32_t cutsceneIndex, const char* fileName, int32_t setIndex);
    uint32_t getNightDayActiveCutsceneSet() const { return m_activeSet; }
    void forceNightDayActiveCutsceneSet(uint32_t setIndex) { m_activeSet = setIndex; }
    tviENightDayRequest getNightDayCutSceneRequest() const { return m_request; }
    uint32_t getNightDayRequestedSet() const { return m_requestedSet; }
    void setNightDayCutSceneChangeRequest(const char* setName);
    // Makes the requested set active, whether or not a change was requested.
    void applyNightDayChangeRequest();

    // ---- Links and owned parts ---------------------------------------------------------
    void setEmitterDatabase(dpaEmitterDatabase* emitters) { m_emitters = emitters; }
    dpaEmitterDatabase* getEmitterDatabase() const { return m_emitters; }
    dreUberPostProcess* getPostProcess() const { return m_postProcess; }
    wgaNightDayProperties* getNightDayProperties() const { return m_nightDay; }
    wgaNightDayChannels* getNightDayChannels() const { return m_channels; }
    wpaNavMeshLevelContext* getNavMeshContext() const { return m_navMeshContext; }
    wgaRain* getRain() const { return m_rain; }
    wgaWind* getWindObject() const { return m_wind; }
    wgaWaterSimulationSwitch& getWaterSwitch() { return m_waterSwitch; }
    PSSG::PTexture* getSkyboxTexture() const { return m_skyboxTexture; }
    const char* getSkyboxFileName() const { return m_skyboxFileName.c_str(); }
    bool isOldNightDayFormat() const { return m_oldFormat; }

    // Exchanges the attributes in the new form (loading also reads the old
    // forms of older file versions), then the base object's.
    PSSG::PResult load(PSSG::PParser& parser);
    PSSG::PResult save(PSSG::PParser& parser);

    // Element "LevelProperties" (parent "XXX").
    static PSSG::PElement s_element;

    // ---- Settings --------------------------------------------------------------------
    float m_skyboxColour[4] = {0.2f, 0.2f, 0.5f, 0.0f};
    float m_skyTopColour[4] = {};
    float m_skyMiddleColour[4] = {};
    float m_skyBottomColour[4] = {};
    float m_frontLightColour[4] = {};
    float m_backLightColour[4] = {};
    float m_skyTopIntensity = 1.0f;
    float m_skyMiddleIntensity = 1.0f;
    float m_skyBottomIntensity = 1.0f;
    float m_frontLightIntensity = 1.0f;
    float m_frontLightOrientation = 0.0f;
    float m_frontLightElevation = 45.0f;
    float m_backLightIntensity = 1.0f;
    float m_backLightOrientation = 180.0f;
    float m_backLightElevation = -45.0f;
    float m_splitDistances[c_splitCount] = {1000.0f, 3000.0f, 9000.0f, 27000.0f, 81000.0f};
    float m_physicMeshOptimizationRatio = -1.0f;
    float m_physicTerrainOptimizationRatio = 1.0f;
    // Editor values, never stored.
    float m_waterVelocity = 0.5f;
    float m_waterDamping = 0.98f;
    float m_shaderLodDistances[4] = {2500.0f, 4000.0f, 0.0f, 0.0f};
    float m_shaderLodRatios[4] = {1.0f, 1.0f, 0.0f, 0.0f};
    int32_t m_cullingLightScreenArea = 50;
    float m_cullingLightDistanceMin = 5500.0f;
    float m_candelaPerUnit = 1000.0f;
    float m_undergrowthDistance = 60.0f;
    // Two level-wide vectors (x, y, z) and a phase (in turns) that the
    // renderer hands the shaders unchanged, with one more value.
    float m_levelVector0[3] = {};
    float m_levelVector1[3] = {};
    float m_levelPhase = 0.0f;
    float m_levelValue = 1000.0f;
    bool m_useTexture = true;

    // The attributes alone, for loading and saving.
    PSSG::PResult exchangeAttributes(PSSG::PParser& parser);

private:
    // The set at setIndex (-1: the active one) when it is in the list.
    wgaNightDayCutsceneSet* setAt(int32_t setIndex) const;
    // A new set object named after index, in the database and the list.
    wgaNightDayCutsceneSet* createSetObject(uint32_t index);
    // A set count read from a file or copied by a clone may exceed the sets
    // gathered: the count in use never does.
    void clampSetCount();

    PSSG::PTexture* m_skyboxTexture = nullptr;
    dreUberPostProcess* m_postProcess = nullptr;
    wgaNightDayProperties* m_nightDay = nullptr;
    wgaWaterSimulationSwitch m_waterSwitch;
    wgaNightDayChannels* m_channels = nullptr;
    wpaNavMeshLevelContext* m_navMeshContext = nullptr;
    dpaEmitterDatabase* m_emitters = nullptr;
    CommonCore::tvString m_skyboxFileName;
    wgaRain* m_rain = nullptr;
    wgaWind* m_wind = nullptr;
    tviENightDayRequest m_request = TVI_NIGHTDAY_REQUEST_NONE;
    uint32_t m_requestedSet = 0;
    uint32_t m_activeSet = 0;
    uint32_t m_setCount = 0;
    CommonCore::tvVector<wgaNightDayCutsceneSet*> m_sets;
    bool m_oldFormat = false;
    CommonCore::tvString m_oldFormatSetName;
    CommonCore::tvString m_oldFormatCutscenes[wgaNightDayCutsceneSet::c_cutsceneCount];
};

// Registers the element types above with their load and save; part of the
// engine's element-type list. False when the serialization table is full.
bool wgaRegisterLevelPropertiesElementTypes();

} // namespace Tarvel
