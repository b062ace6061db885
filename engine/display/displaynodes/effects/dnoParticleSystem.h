// dnoParticleSystem.h
// A particle system places a particle effect in a level. Its look and
// behaviour come from a settings file (a database holding a "dpaSettings"
// object and a "Material"); the simulation is done by an emitter that the
// level's emitter database owns. The node makes and releases that emitter,
// hands it its emission points, settings and material, and prepares it
// every frame before it is drawn.
//
// It emits from its own node, from up to 32 emission points stored relative
// to the node, or from up to 32 other scene nodes. The emitter keeps the
// addresses of the emission matrices and velocities: every operation that
// reallocates those vectors recreates the emitter.
//
// Threads: creation, editing, loading and saving on the main thread; the
// init task of a gameplay-created system runs initializeResources on a
// worker; updateForRendering runs inside the renderer's frame tasks, one
// call per system, reading the shared settings object only.
#pragma once

#include "common/commoncore/apiObjectHandle.h"
#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvFileName.h"
#include "common/commoncore/tvHashedName.h"
#include "common/commoncore/tvReflectedType.h"
#include "common/commoncore/tvReflectionTemplates.h"
#include "common/commoncore/tvStreamingItem.h"
#include "common/commoncore/tvString.h"
#include "common/commoncore/tvVector.h"
#include "engine/display/displaynodes/dnoSceneObject.h"
#include "engine/world/worldcore/wcoSceneGraphFactory.h"
#include "engine/world/worldgame/wgaStreamableObject.h"

#include <atomic>
#include <cstdint>

namespace PSSG
{
class PMaterial;
class PRenderNode;
} // namespace PSSG

namespace Tarvel
{
class dnoParticleSystem;
class dnoParticleSystemInitTask;
class dpaSettings;
class dtoDebugDrawManager;
class wgaOcclusionManager;

// The streaming item of a particle system: its settings file (and, while
// an import runs, the imported file). Streaming it in initialises the
// system with settings fetching; streaming it out releases its resources.
class TV_EXPORT dnoParticleSystemResources final : public CommonCore::tvStreamingItem
{
public:
    explicit dnoParticleSystemResources(dnoParticleSystem* owner = nullptr) : m_owner(owner) {}
    // Leaves the contexts that hold the item.
    ~dnoParticleSystemResources() override;

    dnoParticleSystem* getOwner() const { return m_owner; }
    // The registered settings file (empty when none).
    const CommonCore::tvFileName& getSettingsFilename() const { return m_settingsFilename; }
    // Registers a settings file: the last resource goes, the name is kept
    // and added as the resource (an empty name adds nothing).
    void registerSettingsFile(const char* fileName);
    // Adds name as a further resource (the import's), replacing a previous
    // further one.
    void addImportedFile(const char* fileName);
    // The reflected type "dnoParticleSystemResources" (field
    // "m_settingsFilename").
    static constexpr uint32_t c_reflectedTypeId = CommonCore::tvNameHash("dnoParticleSystemResources");

    // Adds the settings file as a resource when none is registered.
    void reregister();
    // Out of every streaming context of the owner's level.
    void removeFromStreaming();
    // Into the global context of the owner's level (nothing outside one).
    void announce();

    uint32_t getOwnerCount() const override;
    CommonCore::tvStreamingOwner* getOwner(uint32_t index) const override;

protected:
    CommonCore::tvStreamStepResult loadStep() override;
    CommonCore::tvStreamStepResult unloadStep() override;

private:
    friend struct dnoParticleSystemFields;
    void rebuildEntries();

    dnoParticleSystem* m_owner;
    CommonCore::tvFileName m_settingsFilename;
    CommonCore::tvFileName m_importedFilename;
};

class TV_EXPORT dnoParticleSystem final : public dnoSceneObject, public wgaStreamableObject
{
public:
    // The reflected type "dnoParticleSystem" (parent "dnoSceneObject").
    static constexpr uint32_t c_reflectedTypeId = CommonCore::tvNameHash("dnoParticleSystem");
    // Most emission points or nodes an emitter binds.
    static constexpr uint32_t c_maxEmissionPoints = 32;
    // Settings a saved level names for a system with temporary settings.
    static constexpr const char* c_defaultSettingsFile = "fxp_default.pgz";
    // How long releaseResources lets queued tasks run between two looks at
    // a pending init task, in milliseconds.
    static constexpr double c_initTaskWaitMs = 100.0;
    // The box a system has until its emitter measured one.
    static constexpr float c_defaultHalfExtent = 10.0f;

    dnoParticleSystem(PSSG::PDatabase* database, const char* name);
    // Waits for the init task, releases the emitter (mode 1 precached, else
    // 2), leaves streaming unless precached and releases the links.
    ~dnoParticleSystem() override;
    const PSSG::PElement* getElement() const override { return &s_element; }
    bool isTypeOf(const PSSG::PElement* type) const override { return s_element.isTypeOf(type); }
    // The editor activates it when it is added to a running level.
    bool isEditorActivated() const override { return true; }

    const CommonCore::tvReflectedTypeInfo* reflectedTypeInfo() const override { return &s_typeInfo; }
    uint32_t getReflectedTypeId() const override { return c_reflectedTypeId; }
    // Part of the engine's ordered reflection list, after the scene object:
    // "dnoParticleSystemResources", then "dnoParticleSystem" with its fields
    // (the editor's paths, the nodes, the world matrices and the run-time
    // switches are not serialised).
    static void s_registerReflectedType(CommonCore::tvReflectedTypeBuilder& builder);

    // ---- Creation ---------------------------------------------------------------------
    // A new system under the transient root of database's level, named
    // uniquely from name (null: "dnoParticleSystem"), not transient, with
    // settingsFile (empty: a temporary copy of the default settings) as its
    // announced settings file. Null when it cannot be made.
    static dnoParticleSystem* s_editorCreateParticleSystem(PSSG::PDatabase& database,
                                                           const CommonCore::tvFileName& settingsFile,
                                                           const char* name);
    // The same, transient, registered with the level at run time, with its
    // settings looked up at once; precached. asynchronous: initialised by an
    // init task on a worker, else at once.
    static dnoParticleSystem* s_gameplayCreateParticleSystem(PSSG::PDatabase& database,
                                                             const CommonCore::tvFileName& settingsFile,
                                                             const char* name, bool forceAlwaysVisible,
                                                             bool asynchronous);
    // The level calls it when the editor adds a system: announces the
    // settings file, then the base's editor creation.
    void onEditorCreated();
    // Detaches every particle system at or below root from its parent (the
    // level deletes root next); they stay in their database.
    static void s_detachParticleSystems(PSSG::PNode* root);

    // ---- Files and copies ------------------------------------------------------------------
    // 6 for an element other than "EMISSIONPOINT" where a point is expected
    // and for an "emissionPointCount" above 32 or below 0.
    PSSG::PResult load(PSSG::PParser& parser) override;
    PSSG::PResult save(PSSG::PParser& parser) override;
    PSSG::PResult cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler) override;
    PSSG::PNode* clone(PSSG::PDatabase* database, PSSG::PResult* result) override;
    // After loading: the base's, the ±10 box, the settings file registered
    // again, the emission-matrix rules, and every global matrix recomputed
    // from its local matrix with a zero velocity.
    PSSG::PResult fixup() override;
    void removeAllUserData() override;

    // ---- Scene object ----------------------------------------------------------------------
    void pushRenderNodes(dreRenderNodeCollection* list) override;
    void popRenderNodes(dreRenderNodeCollection* list) override;
    dpaEmitter* getEmitter() const override { return m_emitter; }
    // Marks the settings modified in the render interface's current frame.
    void setSettingsModified() override;
    void forwardToEmitter(uint32_t message, void* first, void* second) override;

    // ---- Streamable object -----------------------------------------------------------------
    void collectStreamingItems(CommonCore::tvStreamingItemList& global, CommonCore::tvStreamingItemList& zone) override;
    void getStreamingBounds(PSSG::PVector4& minimum, PSSG::PVector4& maximum, PSSG::PMatrix4& world) override;
    wgaStreamableObject* getStreamable() { return this; }
    dnoParticleSystemResources& getResources() { return m_resources; }

    // ---- Emission ----------------------------------------------------------------------------
    // False (nothing changes) for more than 32 nodes; else the nodes
    // replace every point and the emitter is recreated (mode 2).
    bool setMultipleEmissionNodes(const CommonCore::tvVector<apiObjectHandle>* nodes);
    // False (nothing changes) for more than 32 points; else the world
    // matrices become local points (one identity point at least, the point
    // equal to the node's matrix swapped to index 0) and the emitter is
    // recreated (mode 2).
    bool setMultipleEmissionPoints(const CommonCore::tvVector<CommonCore::Interop::Matrix4>& points);
    // index below getEmissionPointCount().
    CommonCore::Interop::Matrix4 getEmissionLocalMatrix(int32_t index) const;
    uint32_t getEmissionPointCount() const { return m_emissionPointLocalMatrices.size(); }
    const PSSG::PMatrix4& getEmissionGlobalMatrix(uint32_t index) const { return m_emissionPointGlobalMatrices[index]; }
    const PSSG::PVector4& getEmissionVelocity(uint32_t index) const { return m_emissionPointVelocities[index]; }
    uint32_t getEmissionNodeCount() const { return m_emissionNodes.size(); }

    void restart() { m_restartState = 1; }
    int32_t getRestartState() const { return m_restartState; }
    void setEmissionEnable(bool on);
    bool getEmissionEnable() const { return m_emissionEnable; }
    bool isEmissionEnded() const { return m_emissionEnded; }
    bool getEnableEmissionAtStart() const { return m_enableEmissionAtStart; }
    void setEnableEmissionAtStart(bool on) { m_enableEmissionAtStart = on; }
    int32_t getUseGameTime() const { return m_useGameTime; }
    void setUseGameTime(int32_t use) { m_useGameTime = use; }
    int32_t getCurrentMaxCapacity() const { return m_currentMaxCapacity; }
    bool isPrecached() const { return m_precached; }
    bool getFullSize() const { return m_fullSize; }
    bool isBoundsUnknown() const { return m_boundsUnknown; }
    void setForceAlwaysVisible(bool on) { m_forceAlwaysVisible = on; }
    bool isAlwaysVisible() const;
    // Sorts the system's particles into the render lists' alternate
    // particle kinds (drawn in another pass) instead of the usual ones.
    bool usesAlternateParticleList() const { return m_alternateParticleList; }
    void setUseAlternateParticleList(bool on) { m_alternateParticleList = on; }

    // ---- Settings -----------------------------------------------------------------------------
    dpaSettings* getSettings() const { return m_settings; }
    PSSG::PMaterial* getMaterial() const { return m_material; }
    // The name of the database holding the settings; null without.
    const char* getSettingsFileName() const;
    // The settings' behaviour block; null without settings.
    const void* getSettingsParameters() const;

    // ---- Resources and emitter ----------------------------------------------------------------
    void initializeResources(bool fetchSettings);
    void releaseResources();
    // False without settings or for a capacity of 0.
    bool createEmitter();
    bool recreateEmitter(int32_t mode);
    void releaseEmitter(int32_t mode);
    // The init task waiting to run, or null (any thread).
    dnoParticleSystemInitTask* getInitTask() const { return m_initTask.load(std::memory_order_acquire); }

    // ---- Per frame -----------------------------------------------------------------------------
    // What the renderer hands each system per frame.
    struct FrameData
    {
        double m_timeStep = 0.0; // seconds
    };
    // Restart, capacity change, fade test, "g_fadeInOut", the copy into the
    // emitter, visibility.
    void updateForRendering(const PSSG::PVector4& cameraPosition, const PSSG::PVector4& wind, const FrameData& frame,
                            const float* nightDayValues, uint32_t nightDayCount);
    void updateEmitterData(PSSG::PRenderNode* renderNode, const PSSG::PVector4& wind, const FrameData& frame,
                           const float* nightDayValues, uint32_t nightDayCount);
    void updateRenderNodeTransform(PSSG::PRenderNode* renderNode);
    // The world bounds of the emitter shapes at every point; the outputs
    // stay as they are without settings.
    void computeBounds(PSSG::PVector4& minimum, PSSG::PVector4& maximum) const;
    // Registers the system again with its level's visibility while its
    // settings changed in this frame or the one before.
    void refreshZoneRegistration(wgaOcclusionManager* occlusionManager, PSSG::PNode* transientRoot);
    const PSSG::PVector4& getPosition() const { return m_position; }
    float getRenderRadiusSquared() const { return m_renderRadiusSquared; }
    const PSSG::PVector4& getRenderCentre() const { return m_renderCentre; }

    // ---- Settings files and editor --------------------------------------------------------------
    void setLoadSettingsPath(const char* path);
    void importSettings(const char* path);
    void saveSettingsAs(const char* path, bool retargetAll);
    void saveSettings();
    void resetMaterial();
    // False (the material stays) when isMaterialAllowed refuses it.
    bool setMaterial(PSSG::PMaterial* material);
    const CommonCore::tvString& getLoadSettingsPath() const { return m_loadSettingsPath; }
    const CommonCore::tvString& getSaveSettingsPath() const { return m_saveSettingsPath; }
    const CommonCore::tvString& getSaveSettingsRetargetPath() const { return m_saveSettingsRetargetPath; }
    const CommonCore::tvString& getImportedSettingsPath() const { return m_importedSettingsPath; }

    // The "Material" of the settings file's database (or of "fxp_error.pgz"),
    // made with the defaults when missing; null when neither is loaded.
    static PSSG::PMaterial* s_getMaterial(const char* settingsFile, const char* requester);
    // A "Material" with the default parameters added to database; null on
    // failure.
    static PSSG::PMaterial* s_createDefaultMaterial(PSSG::PDatabase* database);
    static void s_setDefaultMaterialParameters(PSSG::PMaterial* material);
    // In the game every material; in the editor only those of the particle
    // shaders (and none without a shader name).
    static bool isMaterialAllowed(const PSSG::PMaterial* material);
    // A saved copy of the default settings under a fresh temporary name;
    // empty in the game and on every failure.
    static CommonCore::tvFileName s_createTemporarySettings();
    // The process counter of the temporary names (tests reset it).
    static void s_setTemporarySettingsCounter(uint32_t next);

    // ---- Debug drawing (main thread) ----------------------------------------------------------------
    // Bit 17 of the flags: the system is highlighted.
    static constexpr uint32_t c_debugFlagHighlighted = 1u << 17;
    void drawDebug(uint32_t flags) const;
    void drawDebugSelected(uint32_t flags) const;
    void drawEmitterShape(dtoDebugDrawManager& draw, const PSSG::PMatrix4& matrix) const;
    void drawEmissionPoints(dtoDebugDrawManager& draw) const;
    // The editor option "PARTICLEDEBUG\ShowParticleEmitterZones".
    static void s_setShowEmitterZones(bool on);
    static bool s_getShowEmitterZones();

    // The editor description "ParticleSystem" (11 entries).
    static PSSG::PPropertyDefinition& s_getPropertyDefinition();

    // Element "PARTICLESYSTEM" (parent "SCENEOBJECT") and its child
    // "EMISSIONPOINT".
    static PSSG::PElement s_element;
    static PSSG::PElement s_emissionPointElement;
    // Part of the scene objects' registration.
    static void s_registerElementTypes();

private:
    friend class dnoParticleSystemInitTask;
    friend struct dnoParticleSystemFields;

    // Empties the points and nodes, the emitter released first (deferred).
    void clearEmission();
    // The inverse of the node's global matrix, the fourth column
    // (0, 0, 0, 1).
    PSSG::PMatrix4 inverseGlobalMatrix() const;
    // Applies the post-load rules to the local matrices.
    void normaliseEmissionMatrices();
    void recomputeGlobalMatrices();
    void releaseLinks();
    // The name a saved level gives as the settings file.
    const char* savedSettingsName() const;
    void waitForInitTask();
    // Every particle system of this node's database whose registered file
    // is fileName.
    template <typename Visit>
    void forEachSystemUsing(const char* fileName, Visit visit);

    static inline const CommonCore::tvReflectedTypeInfoOf<dnoParticleSystem> s_typeInfo{c_reflectedTypeId};
    static inline const wcoSceneGraphFactoryOf<dnoParticleSystem> s_factory;

    std::atomic<dnoParticleSystemInitTask*> m_initTask{nullptr};
    dpaEmitter* m_emitter = nullptr;
    dpaSettings* m_settings = nullptr;
    float m_renderRadiusSquared = 0.0f;
    PSSG::PVector4 m_position = {0.0f, 0.0f, 0.0f, 0.0f};
    PSSG::PVector4 m_renderCentre = {0.0f, 0.0f, 0.0f, 0.0f};
    PSSG::PMaterial* m_material = nullptr;
    CommonCore::tvString m_loadSettingsPath;
    CommonCore::tvString m_saveSettingsPath;
    CommonCore::tvString m_saveSettingsRetargetPath;
    CommonCore::tvString m_importedSettingsPath;
    dnoParticleSystemResources m_resources;
    CommonCore::tvVector<apiObjectHandle> m_emissionNodes; // each a scene node
    CommonCore::tvVector<PSSG::PMatrix4> m_emissionPointLocalMatrices;
    CommonCore::tvVector<PSSG::PMatrix4> m_emissionPointGlobalMatrices;
    CommonCore::tvVector<PSSG::PVector4> m_emissionPointVelocities;
    PSSG::PVector4 m_velocity = {0.0f, 0.0f, 0.0f, 0.0f};
    int32_t m_useGameTime = 1;
    int32_t m_currentMaxCapacity = 256;
    bool m_forceAlwaysVisible = false;
    bool m_enableEmissionAtStart = true;
    bool m_precached = false;
    bool m_emissionEnded = true;
    bool m_emissionEnable = true;
    bool m_fullSize = false;
    bool m_boundsUnknown = true;
    bool m_alternateParticleList = false;
    int32_t m_restartState = 0;
};

} // namespace Tarvel
