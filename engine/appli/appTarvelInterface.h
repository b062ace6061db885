// appTarvelInterface.h
// The engine service interface: the one object through which the gameplay
// library reaches the engine. ginInit receives it; the library only calls its
// virtual operations, so this header, compiled on both sides of the library
// boundary, fixes their order (see the root operations below).
// The object is created by tviInitEngine together with the application
// object and destroyed exactly once, by whichever of ExitApplication and
// tviTerminateEngine comes first (s_destroy). Main thread, except that the
// gameplay library may call it from the start-up thread while it loads.
#pragma once

#include "common/commoncore/tvExport.h"

#include <atomic>
#include <cstdint>

class PSampleApplication;

namespace CommonCore
{
template <typename T>
struct tvEnumDesc;
class tvFileName;
class tvStreamingItem;
template <typename T>
class tvVector;
struct tvInitialStreamingZones;
} // namespace CommonCore

namespace PSSG
{
class PDatabase;
class PObject;
struct PVector4;
} // namespace PSSG

namespace Tarvel
{
class dtoDebugDrawManager;
class dviVideoPlayer;
class danBlendTree;
class danPooledAnimTreeDesc;
class dnoGraphicModel;
enum tviEAnimTimeControllerType : int32_t;
class gcoGameInterface;
class tviComponent;
class tviDetectionAgent;
class tviDynamicTrigger;
class tviAnimTree;
class tviEntity;
class tviDynamicTriggerTarget;
class tviGameTask;
class tviGameTaskCallback;
class tviStaticTrigger;
class tviStaticTriggerTarget;
class tviLevel;
class tviStreamingTriggerTarget;
class tviTwoWayStreamingZoneList;
class uthAsyncResult;
class wacEntity;
class wgaLevel;
struct dreNightDayCloudSlot;
struct tviEvent;
struct tviGameTaskSettings;

// The objects of levels that the gameplay library makes and converts:
// streaming trigger targets and triggers. Made in a database under a name
// made unique from the given one (or the kind's own base name); null when
// the object cannot be made or added. A conversion answers null for an
// object of another type. Main thread, the level of the database held by
// the caller.
class TV_EXPORT appObjectInterface
{
public:
    virtual ~appObjectInterface() = default;
    // Enabled as a static trigger target; *target (may be null) receives
    // its interface.
    virtual PSSG::PObject* createStreamingTriggerTarget(PSSG::PDatabase* database, const char* name,
                                                        tviStreamingTriggerTarget** target);
    virtual tviStreamingTriggerTarget* getStreamingTriggerTarget(PSSG::PObject* object);
    virtual tviTwoWayStreamingZoneList* getTwoWayStreamingZoneList(PSSG::PObject* object);
    virtual PSSG::PObject* createDynamicTrigger(PSSG::PDatabase* database, tviDynamicTrigger** trigger);
    virtual PSSG::PObject* createDynamicTriggerTarget(PSSG::PDatabase* database, tviDynamicTriggerTarget** target);
    virtual PSSG::PObject* createStaticTrigger(PSSG::PDatabase* database, tviStaticTrigger** trigger);
    virtual PSSG::PObject* createStaticTriggerTarget(PSSG::PDatabase* database, tviStaticTriggerTarget** target);
    virtual tviDynamicTrigger* getDynamicTrigger(PSSG::PObject* object);
    virtual tviDynamicTriggerTarget* getDynamicTriggerTarget(PSSG::PObject* object);
    virtual tviStaticTrigger* getStaticTrigger(PSSG::PObject* object);
    virtual tviStaticTriggerTarget* getStaticTriggerTarget(PSSG::PObject* object);
    // A detection agent in database (named from "detectionAgent"), enabled;
    // *agent (may be null) receives its interface.
    virtual PSSG::PObject* createDetectionAgent(PSSG::PDatabase* database, tviDetectionAgent** agent);
    // The detection of the level that owns database (nothing without one):
    // the frame's steps the gameplay library drives.
    virtual void processCompletedDetectionRequests(PSSG::PDatabase* database);
    virtual void refreshDetectionAgents(PSSG::PDatabase* database);
    virtual void launchDetectionTasks(PSSG::PDatabase* database);
    // A new entity named name in database (null or empty: a free name made
    // from "Entity"); null when the name is taken or the entity cannot be
    // made (wacEntityManager::s_createEntity).
    virtual tviEntity* createEntity(PSSG::PDatabase* database, const char* name);
    // The first game component of entity, in its component order, that
    // carries a game component of gameClass; null when there is none.
    virtual tviComponent* getGameComponentOfClass(tviEntity* entity, const char* gameClass);
    // Shows or hides a scene object; a graphic model hands the value on to
    // the parts it carries. Nothing for any other object.
    virtual void setVisible(PSSG::PObject* object, bool visible);
    // A new cutscene database named after name (null or empty: "cutscene"),
    // made unique, holding one cutscene with its game cutscene: its id, or 0
    // when it cannot be made (wacCutscene::s_createNewCutscene).
    virtual uint32_t createCutscene(const char* name);
    // *databaseId = the id of the loaded database of the cutscene file
    // fileName (its extension replaced by ".pgz"); untouched for an empty
    // name or when that database is not loaded (nothing is loaded here).
    virtual void getCutsceneDatabaseId(uint32_t* databaseId, const char* fileName);
    // Gives entity a box (polygon) shape as its root node, covering the old
    // root's box, without moving the old root's children
    // (dnoShape::s_replaceEntityRootShape). Nothing for null.
    virtual void setShapeToBox(tviEntity* entity);
    virtual void setShapeToPolygon(tviEntity* entity);
    // False unless both objects are shapes; else whether the first overlaps
    // the second when that is a box (dnoShape::s_intersectsBoxShape).
    virtual bool shapesIntersect(PSSG::PObject* shape, PSSG::PObject* other);

    // ---- Particle systems ------------------------------------------------------------
    // A transient particle system under the transient root of database's
    // level, named uniquely from name (null: "dnoParticleSystem"), with the
    // settings of settingsFile; initialised by a worker task when
    // asynchronous. Null when it cannot be made.
    virtual PSSG::PObject* createParticleSystem(PSSG::PDatabase* database, const char* settingsFile, const char* name,
                                                bool forceAlwaysVisible, bool asynchronous);
    // Each does nothing (false) for an object that is not a particle system.
    virtual void restartParticleSystem(PSSG::PObject* system);
    virtual void setParticleEmission(PSSG::PObject* system, bool on);
    virtual bool isParticleEmissionEnded(PSSG::PObject* system);
    // Releases the system's emitter and settings, takes it out of the scene
    // and queues it for its level's deletion.
    virtual void releaseParticleSystem(PSSG::PObject* system);
};

// The streaming services of levels for the gameplay library: schedulers
// launched by name or object, entities made at run time, pending loads.
// Main thread.
class TV_EXPORT appResourcesInterface
{
public:
    virtual ~appResourcesInterface() = default;
    // The scheduler of that name in database, launched; null for any other
    // object.
    virtual PSSG::PObject* launchScheduler(PSSG::PDatabase* database, const char* name);
    virtual void launchSchedulerWithLimit(PSSG::PDatabase* database, const char* name);
    virtual void launchSchedulerWithLimit(PSSG::PObject* scheduler);
    // Objects that are not schedulers count as done.
    virtual bool isSchedulerDone(PSSG::PObject* scheduler);
    // The items of an entity made while its level runs.
    virtual void addEntityItems(wacEntity* entity);
    // Waits for the loads and unloads under way in the object's level; false.
    virtual bool waitPendingOperations(PSSG::PObject* object);
    // The item of owner joins the global context of owner's level and is
    // loaded at once; nothing when owner belongs to no level.
    virtual void editorAddToGlobalContext(PSSG::PObject* owner, CommonCore::tvStreamingItem* item);
};

// The engine's asynchronous results as the gameplay library follows them
// (the result object's own reference counting lives in the engine). A null
// result is ignored. Any thread.
class TV_EXPORT appAsyncInterface
{
public:
    virtual ~appAsyncInterface() = default;
    virtual bool isDone(uthAsyncResult* result);
    // Its integer result once done (waited for); 0 for a null result.
    virtual int32_t getResult(uthAsyncResult* result);
    virtual void waitFor(uthAsyncResult* result);
    // Drops the caller's reference and clears *result.
    virtual void release(uthAsyncResult** result);
};

// The levels, for the gameplay library: each operation forwards to the
// engine's level manager (nothing, 0 or false without one). Main thread.
class TV_EXPORT appLevelInterface
{
public:
    virtual ~appLevelInterface() = default;
    // The level manager's load-and-initialise operation (level file, initial
    // streaming zones, level flags): its result is the new level's
    // identifier, 0 when the level did not load. Null without a level
    // manager. The caller holds one reference.
    virtual uthAsyncResult* loadAndInitializeLevel(const char* fileName,
                                                   const CommonCore::tvInitialStreamingZones& zones, uint32_t flags);
    virtual uint32_t getCurrentLevelId();
    // Makes the level current (0: none); false off the main thread or for a
    // level that is not loaded and ready.
    virtual bool setCurrentLevel(uint32_t levelId);
};

// The interface's debug object: what the gameplay library's debug tools
// reach. It steps into each frame at the start of the frame's 3-D part (the
// renderer's "dreDebugNextFrameTask", on any thread).
class TV_EXPORT appDebugObject
{
public:
    void nextFrame() { m_frames.fetch_add(1, std::memory_order_relaxed); }
    // Frames stepped into since the interface was made.
    uint32_t getFrameCount() const { return m_frames.load(std::memory_order_relaxed); }

private:
    std::atomic<uint32_t> m_frames{0};
};

// The groups of the attached level's night-and-day properties that the game
// reads and writes (colours red, green, blue, alpha; angles in degrees).
struct appNightDaySun
{
    float m_lightColor[4] = {};
    float m_coronaColor[4] = {};
    float m_coronaAngle = 0.0f;
    float m_coronaMultiplier = 0.0f;
};
struct appNightDayMoon
{
    float m_lightColor[4] = {};
    float m_color[4] = {};
    float m_luminance = 0.0f;
    float m_size = 0.0f;
    float m_coronaColor[4] = {};
    float m_coronaAngle = 0.0f;
    float m_coronaMultiplier = 0.0f;
};
struct appNightDaySky
{
    float m_skyLuminanceMultiplier = 0.0f;
    float m_starsLuminance = 0.0f;
    float m_sunAngleAtNoon = 0.0f;
    float m_moonAngleAtMidnight = 0.0f;
};
struct appNightDayCloudShadows
{
    float m_tiling = 0.0f;
    float m_speed = 0.0f;
    float m_min = 0.0f;
    float m_max = 0.0f;
    float m_value = 0.0f;
};

// The renderer's services for the gameplay library, as far as they reach
// the shadows and the clouds: the forced shadow light (which keeps a slot
// with five splits while visible), the cinematic mode (the cutscene split
// distances while it is on), a reset that empties the shadow-light slots at
// the next frame, and the night-and-day manager's cloud slots, texture sets
// and cloud files. Each does nothing (false) without a render manager.
// Main thread.
class TV_EXPORT appRenderInterface
{
public:
    virtual ~appRenderInterface() = default;
    // A light node becomes the forced shadow light; any other object (or
    // null) clears it.
    virtual void setForcedShadowLight(PSSG::PObject* object);
    // Whether the object, taken as a light node (none when it is not one),
    // is the forced shadow light.
    virtual bool isForcedShadowLight(PSSG::PObject* object);
    virtual void setCinematicMode(bool on);
    virtual void resetShadows();

    // ---- Clouds of the night-and-day manager ----
    // Stores a cloud slot for level (its id picks the manager's level; other
    // levels, a null level and slots above 3 are ignored).
    virtual void setCloudSlot(const tviLevel* level, uint32_t slot, const dreNightDayCloudSlot& record);
    // The stored slot record, unchanged; the default record for a slot
    // above 3 or without a night-and-day manager.
    virtual void getCloudSlot(uint32_t slot, dreNightDayCloudSlot& record);
    // The cloud texture sets are built again (not loading their files).
    virtual void rebuildCloudTextures();
    // files = the cloud texture files of (type, slice), or in the editor
    // with allInEditor every cloud file; empty without a sky resource.
    virtual void getCloudFiles(uint32_t type, uint32_t slice, bool allInEditor,
                               CommonCore::tvVector<CommonCore::tvFileName>& files);

    // ---- Night and day ---------------------------------------------------------------
    // A read fills the group from the night-and-day manager's attached
    // properties (false, untouched, without). A write reaches them only
    // when level (the caller's handle) is the level they are attached for;
    // otherwise nothing changes.
    virtual bool getNightDaySun(appNightDaySun& group);
    virtual void setNightDaySun(const tviLevel* level, const appNightDaySun& group);
    virtual bool getNightDayMoon(appNightDayMoon& group);
    virtual void setNightDayMoon(const tviLevel* level, const appNightDayMoon& group);
    virtual bool getNightDaySky(appNightDaySky& group);
    virtual void setNightDaySky(const tviLevel* level, const appNightDaySky& group);
    virtual bool getNightDayCloudShadows(appNightDayCloudShadows& group);
    virtual void setNightDayCloudShadows(const tviLevel* level, const appNightDayCloudShadows& group);
    // The light nodes' day angle in 2-degree steps (the sky keeps moving
    // smoothly).
    virtual void setSteppedLightAngle(bool stepped);

    // ---- Screen fades ------------------------------------------------------------------
    // Starts a fade (seconds of fade-in, hold and fade-out) to a colour with
    // components in [0, 255] on the post-process manager's fades; priority
    // 4 fades the GUI, every other the scene. Nothing without a post-process
    // manager.
    virtual void startFade(float fadeIn, float hold, float fadeOut, bool continueFade, int32_t priority, int32_t red,
                           int32_t green, int32_t blue);
    virtual void startFade(float fadeIn, float hold, float fadeOut, bool continueFade, int32_t priority,
                           const PSSG::PVector4& colour);
    // The opacity of the fade channel of priority; 0 without a post-process
    // manager.
    virtual float getFadeOpacity(int32_t priority);
};

// The animation services for the gameplay library. The names it hands out
// are borrowed from the loaded animation library: they stay valid until the
// library is reloaded. Main thread.
class TV_EXPORT appAnimationInterface
{
public:
    virtual ~appAnimationInterface() = default;
    // The table of animation-type names: 20 entries, entry i naming slot i
    // with the value i, the entry after the last name holding no name and
    // 0xFFFFFFFF (only that entry without an animation library).
    virtual const CommonCore::tvEnumDesc<uint32_t>* getAnimationTypeTable();
    // The id of slot index; null past the last slot or without a library.
    virtual const char* getAnimationSlotName(uint32_t index);
    // The position of the slot whose id is exactly name; 0xFFFFFFFF when
    // there is none.
    virtual uint32_t findAnimationSlot(const char* name);

    // The animation-category mask: one bit per body part (LEGS 1 ... LOD_HIGH
    // 0x40); a set bit blocks that body part. All enabled (0) at start. Any
    // thread; read without a lock by the animation frame tasks.
    // The enabled body parts at once: the mask becomes the complement.
    virtual void setEnabledAnimationCategories(uint32_t enabled);
    // Enables (clears) or disables (sets) the bit of index; nothing for an
    // index past 31.
    virtual void setAnimationCategoryEnabled(uint32_t bitIndex, bool enabled);
    // Whether the bit of index is clear; false for an index past 31.
    virtual bool isAnimationCategoryEnabled(uint32_t bitIndex);
    // Simple trees for model's animation sets (see the animation manager):
    // under the game clock when gameTime is set, else the system clock, no
    // driving channel, animated while seen. False for a null model.
    virtual bool createSimpleAnimTreesForGraphicModel(dnoGraphicModel* model, bool gameTime);
    // Selects tree (one of the engine's trees) for debug drawing when
    // enable, else clears the selection; nothing without an animation
    // manager.
    virtual void setDebugDrawTree(tviAnimTree* tree, bool enable);

    // A new tree of the animation library's description treeId in
    // database, playing the set setName names (a set name holding
    // "embedded": the first set of entity's graphic model), on the level's
    // clock of type; ikDescId may be null. Null for a set name "none" or a
    // tree id "NONE" (either case), or when the tree cannot be made.
    virtual danBlendTree* createAnimTreeByDesc(PSSG::PDatabase* database, PSSG::PObject* entity, const char* setName,
                                               const char* treeId, const char* ikDescId,
                                               tviEAnimTimeControllerType type);
    // Gives the body-part tree the last animation set of the file fileName;
    // false when tree is no body-part tree or the file holds no set.
    virtual bool setBodyPartTreeAnimSet(PSSG::PObject* tree, const char* fileName);

    uint32_t getAnimationCategoryMask() const { return m_animationCategoryMask.load(std::memory_order_relaxed); }

private:
    std::atomic<uint32_t> m_animationCategoryMask{0};
};

class TV_EXPORT appTarvelInterface
{
public:
    // The object of application (kept, not owned; may be null).
    explicit appTarvelInterface(PSampleApplication* application);
    appTarvelInterface(const appTarvelInterface&) = delete;
    appTarvelInterface& operator=(const appTarvelInterface&) = delete;

    // ---- Root operations (the gameplay library's view) ------------------------
    // The gameplay library calls them by slot (position counted from 0), so
    // the first ones keep their slots: 0 the object sub-interface, 10 the
    // game interface, 11 the debug-draw interface. The slots nothing uses yet
    // hold placeholders (reservedSlotN, doing nothing); an operation takes its
    // placeholder's place.
    // slot 0
    virtual appObjectInterface* getObjectInterface() { return &m_objectInterface; }
    // slot 1: the levels; slot 2: the asynchronous results.
    virtual appLevelInterface* getLevelInterface() { return &m_levelInterface; }
    virtual appAsyncInterface* getAsyncInterface() { return &m_asyncInterface; }
    // slot 3: the animation services.
    virtual appAnimationInterface* getAnimationInterface() { return &m_animationInterface; }
    virtual void reservedSlot4() {}
    virtual void reservedSlot5() {}
    virtual void reservedSlot6() {}
    virtual void reservedSlot7() {}
    virtual void reservedSlot8() {}
    virtual void reservedSlot9() {}
    // slot 10: the game interface the game manager holds, or null. Any
    // thread.
    virtual gcoGameInterface* getGameInterface();
    // slot 11: the debug-draw manager; null off the main thread or without
    // one.
    virtual dtoDebugDrawManager* getDebugDrawInterface();
    // Calls every engine-event listener with event (this includes the game
    // manager, which hands the event to the game).
    virtual void broadcastEvent(const tviEvent& event);
    // Resolve the level triggers synchronously in the next frame.
    virtual void requestSynchronousTriggers();
    // The flag copied into the frame-time record at each frame's start.
    virtual void setFrameRequest(bool request);
    // The level of the calling thread's game context, or null.
    virtual wgaLevel* getContextLevel();
    // The streaming of the level that owns database (nothing without one):
    // custom contexts by name, and a rebuild of every context at the next
    // update (answers the level, or null).
    virtual void activateCustomStreamingContext(PSSG::PDatabase* database, const char* name, bool forceLoad,
                                                uint8_t value);
    virtual void deactivateCustomStreamingContext(PSSG::PDatabase* database, const char* name, bool unloadNow);
    virtual void removeCustomStreamingContextItem(PSSG::PDatabase* database, const char* name,
                                                  CommonCore::tvStreamingItem* item);
    virtual wgaLevel* requestStreamingRefresh(PSSG::PDatabase* database);
    virtual appResourcesInterface* getResourcesInterface() { return &m_resourcesInterface; }
    // The engine settings by name (the property table, e.g.
    // "VIEWDEBUG\\DebugDrawEnable"), each of one type. False, the value
    // untouched, for an unknown name, another type, a read-only property
    // being set, or without an application.
    virtual bool getBoolProperty(const char* name, bool& value);
    virtual bool setBoolProperty(const char* name, bool value);
    virtual bool getFloatProperty(const char* name, float& value);
    virtual bool setFloatProperty(const char* name, float value);
    virtual bool getIntProperty(const char* name, int32_t& value);
    virtual bool setIntProperty(const char* name, int32_t value);
    // Plays a video of the data with its sound track (empty: silent); false
    // when it cannot be played. The played video replaces the previous one.
    virtual bool playVideo(const char* name, const char* soundTrack);
    // A water ripple at a world position (three floats: x, y, z) for the
    // render manager's water simulation, which queues it only while the
    // current level's "WaterSim" switch is on. Nothing for a null position
    // or without the simulation.
    virtual void addWaterRipple(const float* position);
    // Shows a level that need not be current (0: none): the level manager
    // keeps it as its viewed level, the camera manager looks at it and its
    // occlusion culling goes on (in the editor it keeps its own setting).
    virtual void setViewedLevel(uint32_t levelId);
    // The ambient channel, previous ambient channel and transition
    // coefficient of database's level; false when it has no level.
    virtual bool getNightDayAmbience(PSSG::PDatabase* database, int32_t& ambient, int32_t& previous,
                                     float& coefficient);
    // Tool: writes the resource list that the four city levels share
    // (wgaCommonPrecachedResources); false when a step failed.
    virtual bool buildCommonPrecachedResources();
    // A task of the task manager that runs callback's work (see
    // wgaGameTask.h); null without a callback or memory. The caller owns it
    // until it submits it.
    virtual tviGameTask* createGameTask(const char* name, tviGameTaskCallback* callback,
                                        const tviGameTaskSettings& settings);
    // The global settings' camera depth of field (six values and -1) into
    // the renderer's current post-process, marked changed; their cutscene
    // shadow splits into the renderer. Nothing without loaded settings or
    // without a render manager.
    virtual void applySettingsDepthOfField();
    virtual void applySettingsShadowSplits();
    // The global settings' listener distance; 0 without a sound manager or
    // without loaded settings.
    virtual float getListenerDistance();
    // Graphic models made by gameplay under the transient root of database's
    // level (dnoGraphicModel::s_createGameplayModel; the precached one is
    // bound at once and hidden): null when none can be made. The switches
    // act on graphic models only: nothing for another object, whose factor
    // reads 0.
    virtual PSSG::PObject* createGameplayModel(PSSG::PDatabase* database, const char* baseMesh,
                                               const CommonCore::tvVector<CommonCore::tvFileName>* mergeMeshes,
                                               const CommonCore::tvVector<CommonCore::tvFileName>* deformationMeshes,
                                               bool fix3DSMaxOrientation, bool useJointNodeBB, PSSG::PObject* userData,
                                               bool followsHotReload, const danPooledAnimTreeDesc* animTreeDesc,
                                               bool usePooledAnimTree);
    virtual PSSG::PObject*
    createPrecachedGameplayModel(bool bindNow, PSSG::PDatabase* database, const char* baseMesh,
                                 const CommonCore::tvVector<CommonCore::tvFileName>* mergeMeshes,
                                 const CommonCore::tvVector<CommonCore::tvFileName>* deformationMeshes,
                                 bool fix3DSMaxOrientation, bool useJointNodeBB, PSSG::PObject* userData,
                                 bool followsHotReload, const danPooledAnimTreeDesc* animTreeDesc,
                                 bool usePooledAnimTree);
    virtual void setModelInstanceFactor(PSSG::PObject* model, float factor);
    virtual float getModelInstanceFactor(PSSG::PObject* model);
    virtual void setModelAnimationActive(PSSG::PObject* model, bool active);
    // A soft shadow blob in database (a "LightShadowBlob" named from "blob",
    // transient, attached to no parent) with attenuation and falloff; null
    // when it cannot be made.
    virtual PSSG::PObject* createShadowBlob(PSSG::PDatabase* database, float attenuation, float falloff);
    // Lightning bolts made by gameplay from a settings file under the
    // transient root of database's level (null when none can be made). The
    // setters act on bolts only (nothing for another object): both ends in
    // the bolt's space; an end following the node named nodeName of the
    // graphic model nearest above from (else of the bolt's layer root) at
    // offset (three floats); the colour's intensity and the visible part's
    // fractions. Releasing detaches the bolt, releases its emitter and
    // puts it back under the level's scene root.
    virtual PSSG::PObject* createLightning(PSSG::PDatabase* database, const char* settingsFile);
    virtual void releaseLightning(PSSG::PObject* bolt);
    virtual void setLightningPoints(PSSG::PObject* bolt, const float* start, const float* end);
    virtual void setLightningStartNode(PSSG::PObject* bolt, PSSG::PObject* from, const char* nodeName,
                                       const float* offset);
    virtual void setLightningEndNode(PSSG::PObject* bolt, PSSG::PObject* from, const char* nodeName,
                                     const float* offset);
    virtual void setLightningIntensity(PSSG::PObject* bolt, float intensity);
    virtual void setLightningStartFraction(PSSG::PObject* bolt, float fraction);
    virtual void setLightningEndFraction(PSSG::PObject* bolt, float fraction);
    // The renderer's services; null off the main thread.
    virtual appRenderInterface* getRenderInterface();
    // The last slot.
    virtual ~appTarvelInterface();

    // The calling thread's game-context slot: null, or the address of the
    // level member of the context that entered it. Any thread.
    void setThreadContext(wgaLevel** slot);
    wgaLevel** getThreadContext() const;

    PSampleApplication* getApplication() const { return m_application; }
    // Not one of the library's slots: the engine's own frame reaches it.
    appDebugObject* getDebugObject() { return &m_debugObject; }

    // The time service: the current time of day in hours, 0 to 24 (noon
    // until the day-and-night cycle sets it). Any thread.
    float getTimeOfDay() const { return m_timeOfDay.load(std::memory_order_relaxed); }
    // Kept in [0, 24): whole days are taken off, a value that is not a
    // number is refused.
    void setTimeOfDay(float hours);

    // The animation sub-interface's category mask (see there). Any thread.
    uint32_t getAnimationCategoryMask() const { return m_animationInterface.getAnimationCategoryMask(); }

    // ---- The process's instance -----------------------------------------------
    // The instance, or null.
    static appTarvelInterface* s_getInstance() { return s_instance; }
    // Creates the instance for application; an existing one is kept and
    // returned.
    static appTarvelInterface* s_create(PSampleApplication* application);
    // Destroys the instance; does nothing when there is none, so the two
    // shut-down paths that end it may both call it.
    static void s_destroy();

private:
    PSampleApplication* m_application;
    // The video playVideo plays (owned).
    dviVideoPlayer* m_video = nullptr;
    appObjectInterface m_objectInterface;
    appResourcesInterface m_resourcesInterface;
    appLevelInterface m_levelInterface;
    appAsyncInterface m_asyncInterface;
    appAnimationInterface m_animationInterface;
    appRenderInterface m_renderInterface;
    std::atomic<float> m_timeOfDay{12.0f};
    appDebugObject m_debugObject;
    static appTarvelInterface* s_instance;
};

} // namespace Tarvel

// The engine's entry: makes the engine heap exist, creates the application
// object when application is null (the engine then owns it) and the engine
// service interface. hostWindow is the editor's window, or null when the
// engine opens its own. argc and argv are kept for the caller's use; the
// command line reaches InitApplication through the main routine. Returns the
// engine service interface; a second call returns the existing one.
extern "C" TV_EXPORT Tarvel::appTarvelInterface* tviInitEngine(PSampleApplication* application, void* hostWindow,
                                                               int32_t argc, char** argv);
// Ends what tviInitEngine began: the application object it created (before
// the interface), then the interface unless ExitApplication already ended it.
// Safe to call twice, or without tviInitEngine.
extern "C" TV_EXPORT void tviTerminateEngine();
// The engine service interface, or null.
extern "C" TV_EXPORT Tarvel::appTarvelInterface* tviGetTarvelInterface();
