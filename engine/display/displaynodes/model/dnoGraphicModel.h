// dnoGraphicModel.h
// A graphic model (element "GRAPHICMODELNODE") shows a mesh file in a level.
// The node itself stores only names and settings: its base mesh, merge and
// deformation meshes, level-of-detail and shadow-split settings, animation
// settings and customisation flags. Binding (in steps 0 to 6, driven by the
// model's streaming item) clones the base mesh root under the model, merges
// the extra meshes onto its skeleton, hands cloth parts to the entity's
// soft-body component, builds the level-of-detail node, applies the
// customised materials and colour streams of its layer, starts its animation
// tree, hangs attached parts on their bones and makes the model
// instantiated; unbinding undoes all of it, as often as streaming asks,
// while the stored settings stay.
//
// Render tasks hold the model through its reference-counted base while they
// read its resources: unbinding and destruction wait until they let go.
// Everything else runs on the thread that edits the level, under the model's
// database write lock.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvFileName.h"
#include "common/commoncore/tvVector.h"
#include "common/utility/uan/tviAnimTree.h"
#include "engine/display/displaynodes/dnoSceneObject.h"
#include "engine/display/displaynodes/model/dnoAttachment.h"
#include "engine/display/displaynodes/model/dnoGraphicModelResources.h"
#include "engine/world/worldgame/wgaEditableObject.h"
#include "engine/world/worldgame/wgaStreamableObject.h"
#include "scenegraph/renderdata/PSSGRefCountedObject.h"

#include <cstdint>

namespace CommonCore
{
class tvReflectedTypeBuilder;
}

namespace PSSG
{
class PLODRenderNode;
class PMaterial;
class PDataBlock;
class PRenderInstance;
class PRenderNode;
class PSkinNode;
} // namespace PSSG

namespace Tarvel
{
class danBlendTree;
class danBodyPartAnimTree;
class dnoGraphicModelSummaryInfo;
class phActorComponentSoftBody;
class wgaLayer;
struct dnoMergeModelPartTask;
struct dnoLODLibraryEntry;

// The per-layer editable resource of the models' customisations,
// "c-<level>-<layer>.pgz".
extern TV_EXPORT const wgaLayerEditableResourceType CustomizationResource_g_EditableResourceType;

// What a model has customised.
enum dnoECustomizationFlags : int32_t
{
    DNO_CUSTOMIZATION_MATERIALS = 1,
    DNO_CUSTOMIZATION_RENDER_DATA = 2,
};

// The render-relevant nodes of a model in the order the render tasks walk
// them. Nodes go in at the head, so the list runs in the reverse order of
// insertion. Not owned.
class TV_EXPORT dnoRenderList
{
public:
    ~dnoRenderList() { m_nodes.destroy(); }
    void pushFront(PSSG::PNode* node) { m_nodes.push_back(node); }
    // False when node is not listed.
    bool remove(const PSSG::PNode* node);
    bool contains(const PSSG::PNode* node) const;
    void clear() { m_nodes.clear(); }
    uint32_t size() const { return m_nodes.size(); }
    // Position 0 is the head.
    PSSG::PNode* get(uint32_t index) const
    {
        return index < m_nodes.size() ? m_nodes[m_nodes.size() - 1 - index] : nullptr;
    }

private:
    CommonCore::tvVector<PSSG::PNode*> m_nodes; // the head last
};

// One cloth part registered with the soft-body component at the end of
// binding: the cloth node, the dynamic render nodes made for it and the
// skin nodes they were made from.
struct dnoSoftBodyRegistration
{
    PSSG::PNode* m_clothNode = nullptr;
    CommonCore::tvVector<PSSG::PRenderNode*> m_dynamicNodes;
    CommonCore::tvVector<PSSG::PSkinNode*> m_skinNodes;
};

class TV_EXPORT dnoGraphicModel final : public dnoSceneObject,
                                        public wgaStreamableObject,
                                        public wgaLayerEditableObject,
                                        public PSSG::PRefCountedObject
{
public:
    // The reflected type "dnoGraphicModel" (parent "dnoSceneObject").
    static constexpr uint32_t c_reflectedTypeId = 0x25AD9CB8u;

    // ---- Node flags ------------------------------------------------------------------------
    static constexpr uint32_t c_flagAnimated = 0x2;          // a skin node, or a simple tree needed
    static constexpr uint32_t c_flagAnimationActive = 0x40;  // setAnimationActive
    static constexpr uint32_t c_flagGameplayCreated = 0x240; // ORed into gameplay models
    static constexpr uint32_t c_splitShift = 7;
    static constexpr uint32_t c_splitMask = 0x780;         // split index << 7, with the own-shadow bit
    static constexpr uint32_t c_splitIndexMask = 0x380;    // split index << 7 on the level's meshes
    static constexpr uint32_t c_flagOwnShadowMesh = 0x400; // the level has a shadow mesh of its own
    static constexpr uint32_t c_flagShadowOnly = 0x1;
    static constexpr uint32_t c_flagUnbound = 0x1000; // the editor neither draws nor picks it
    static constexpr uint32_t c_flagJointBounds = 0x2000;
    static constexpr uint32_t c_flagLarge = 0x8000;
    static constexpr uint32_t c_flagCloth = 0x100000; // the whole flag word of a cloth node
    // A box diagonal longer than 600 makes a model large.
    static constexpr float c_largeDiagonalSquared = 360000.0f;
    // The model's flags handed to every node of its render list.
    static constexpr uint32_t c_renderFlagsGame = 0xA3C0;
    static constexpr uint32_t c_renderFlagsEditor = 0x80EABFC;

    // Binding states.
    static constexpr int32_t c_stateUnbound = 0;
    static constexpr int32_t c_stateBound = 6;

    // Sources of the level-of-detail distances and of the shadow split.
    enum eSource : uint8_t
    {
        SOURCE_LIBRARY = 0,
        SOURCE_COMPUTED = 1,
        SOURCE_GAMEPLAY = 2,
        SOURCE_STORED = 3,
        SOURCE_EXPLICIT = 4,
    };
    static constexpr uint32_t c_lodLevels = 4;

    // Split 0, stored split 0, split source 4, no overrides, no animation
    // flags, day-night channel -1, no level of detail, distances 0,
    // joint-node bounds on, unbound, node flag 0x1000 and transient.
    dnoGraphicModel(PSSG::PDatabase* database, const char* name);
    // Leaves the model that carries it, waits for the render tasks, unbinds
    // (a precached model at once, any other through its streaming item) and
    // releases everything removeAllUserData releases.
    ~dnoGraphicModel() override;

    const PSSG::PElement* getElement() const override { return &s_element; }
    bool isTypeOf(const PSSG::PElement* type) const override { return s_element.isTypeOf(type); }
    const CommonCore::tvReflectedTypeInfo* reflectedTypeInfo() const override;
    uint32_t getReflectedTypeId() const override { return c_reflectedTypeId; }
    bool isEditorActivated() const override { return true; }
    // The model's name (the reference-counted base asks it for traces).
    const char* getName() const override { return PSSG::PObject::getName(); }

    // ---- Files and copies ---------------------------------------------------------------
    // The settings, the node, the mesh children and the attachments. 6 for a
    // "MERGEMESH" or "DEFORMATIONMESH" without a string "file".
    PSSG::PResult load(PSSG::PParser& parser) override;
    // The settings, the node (attached parts under the model meanwhile), the
    // mesh children and the attachments; the first failing write.
    PSSG::PResult save(PSSG::PParser& parser) override;
    PSSG::PResult cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler) override;
    // The bound meshes and the bones' placement of the attached parts are
    // not copied: they are taken off for the copy and put back after it.
    PSSG::PNode* clone(PSSG::PDatabase* database = nullptr, PSSG::PResult* result = nullptr) override;
    // Node flag 0x1000, not transient, the resource list again.
    PSSG::PResult fixup() override;
    // The links of the attachment records go, the simple trees are deleted,
    // the model is unbound (no keep, reset).
    void removeAllUserData() override;

    // ---- Scene object --------------------------------------------------------------------
    // Every render node of the render list into (out of) list, without a walk.
    void pushRenderNodes(dreRenderNodeCollection* list) override;
    void popRenderNodes(dreRenderNodeCollection* list) override;
    // Transient models, and those drawn from a split above 0.
    bool castsShadows() const override { return isTransient() || m_splitShadowIndex != 0; }

    // ---- Streamable interface ---------------------------------------------------------------
    wgaStreamableObject* getStreamable() { return this; }
    void collectStreamingItems(CommonCore::tvStreamingItemList& global, CommonCore::tvStreamingItemList& zone) override;
    void getStreamingBounds(PSSG::PVector4& minimum, PSSG::PVector4& maximum, PSSG::PMatrix4& world) override;
    dnoGraphicModelResources& getResources() { return m_resources; }
    const dnoGraphicModelResources& getResources() const { return m_resources; }

    // ---- Layer editable object: the customisation database changed --------------------------
    void moveEditableData() override { moveCustomizationToDatabase(m_customizationDatabaseId); }

    // ---- Reference-counted base ------------------------------------------------------------
    // Owned by the model: the last release destroys nothing.
    void destroy() override {}
    // Refreshes the render instances of every render-list node for the
    // resource binding.
    void bind(PSSG::PRenderContext* context, const PSSG::PBindPhase& phase) override;

    // ---- Creation (static) ------------------------------------------------------------------
    // A model of baseMesh under layer's root (null: the level's transient
    // root) of database's level, named uniquely from the file name without
    // folder with its extension turned into "-graMod". Null for an empty
    // base mesh, a database outside any level, a missing parent or a failed
    // creation. The model starts transient.
    static dnoGraphicModel* s_createGraphicModel(PSSG::PDatabase* database, const char* baseMesh, wgaLayer* layer,
                                                 const CommonCore::tvVector<CommonCore::tvFileName>* mergeMeshes,
                                                 const CommonCore::tvVector<CommonCore::tvFileName>* deformationMeshes,
                                                 bool fix3DSMaxOrientation, const danPooledAnimTreeDesc* animTreeDesc);
    // s_createGraphicModel without description, and the streaming item to
    // the editor's global context.
    static dnoGraphicModel*
    s_editorCreateGraphicModel(PSSG::PDatabase* database, const char* baseMesh, wgaLayer* layer,
                               const CommonCore::tvVector<CommonCore::tvFileName>* mergeMeshes,
                               const CommonCore::tvVector<CommonCore::tvFileName>* deformationMeshes,
                               bool fix3DSMaxOrientation);
    // A model under the level's transient root for gameplay: flags 0x240,
    // and 0x8000000 (no hot reload) when followsHotReload is false.
    static dnoGraphicModel* s_createGameplayModel(PSSG::PDatabase* database, const char* baseMesh,
                                                  const CommonCore::tvVector<CommonCore::tvFileName>* mergeMeshes,
                                                  const CommonCore::tvVector<CommonCore::tvFileName>* deformationMeshes,
                                                  bool fix3DSMaxOrientation, bool useJointNodeBB,
                                                  PSSG::PObject* userData, bool followsHotReload,
                                                  const danPooledAnimTreeDesc* animTreeDesc, bool usePooledAnimTree);
    // The same, precached: invisible, bound at once (localised when bindNow).
    static dnoGraphicModel*
    s_createPrecachedGameplayModel(bool bindNow, PSSG::PDatabase* database, const char* baseMesh,
                                   const CommonCore::tvVector<CommonCore::tvFileName>* mergeMeshes,
                                   const CommonCore::tvVector<CommonCore::tvFileName>* deformationMeshes,
                                   bool fix3DSMaxOrientation, bool useJointNodeBB, PSSG::PObject* userData,
                                   bool followsHotReload, const danPooledAnimTreeDesc* animTreeDesc,
                                   bool usePooledAnimTree);
    // New resources: unbinds (keeping the tree) when bound, stores them and
    // binds again. excludeFromHotReload true sets node flag 0x8000000, false
    // clears it. False when binding again fails.
    bool changeResources(const char* baseMesh, bool bindNow,
                         const CommonCore::tvVector<CommonCore::tvFileName>* mergeMeshes,
                         const CommonCore::tvVector<CommonCore::tvFileName>* deformationMeshes,
                         bool fix3DSMaxOrientation, bool useJointNodeBB, bool excludeFromHotReload,
                         const danPooledAnimTreeDesc* animTreeDesc);
    void setAnimTreeDesc(const danPooledAnimTreeDesc* desc);

    // ---- Attachments --------------------------------------------------------------------
    // A record of node at bone; on a bound model it goes to its bone at once
    // (that result is answered). 9 when the record cannot be made.
    PSSG::PResult addAttachment(PSSG::PNode* node, const char* bone);
    PSSG::PResult addAttachment(PSSG::PNode* node, PSSG::PNode* bone);
    PSSG::PResult removeAttachment(PSSG::PNode* node);
    dnoAttachmentList& getAttachments() { return m_attachments; }
    uint32_t getAttachmentCount() const { return m_attachments.size(); }
    // The carried node of record index, or null.
    PSSG::PNode* getAttachedNode(uint32_t index) const;

    // ---- Lookups and boxes ----------------------------------------------------------------
    // "ROOT": the model; "LEGACY_ROOT": the cloned root; else the node of
    // that name below the root (s_findNodeByNodeName). Null for a null name
    // and while unbound.
    PSSG::PNode* findNode(const char* name);
    // Whether two names name the same node of a mesh: equal once the suffix
    // that makes copies unique in a database is left out.
    static bool s_sameNodeName(const char* a, const char* b);
    // The node of root's subtree whose name is name (the compile node's
    // index first), else the first one (pre-order) of the same node name.
    static PSSG::PNode* s_findNodeByNodeName(PSSG::PNode* root, const char* name);
    PSSG::PNode* getRoot() const { return m_root; }
    // The box of the enabled render-list nodes in the model's space; the zero
    // box when none.
    void computeLocalBoundingBox();
    const dnoRenderList& getRenderList() const { return m_renderList; }
    uint32_t getRenderListCount() const { return m_renderList.size(); }
    PSSG::PNode* getRenderListNode(uint32_t index) const { return m_renderList.get(index); }
    template <typename Visit>
    void visitRenderNodes(Visit visit) const
    {
        for (uint32_t i = 0; i < m_renderList.size(); ++i)
            visit(m_renderList.get(i));
    }
    // Copies the local matrix of every named node of the base mesh's root
    // onto the node of that name below the root (bound models only).
    void resetPoseFromBaseMesh();

    // ---- Binding (dnoGraphicModelBinding.cpp) ---------------------------------------------------
    // Runs the steps until the model is bound; false (unbound) when one fails.
    bool bindResources(bool requestStreaming);
    // One step; false (unbound) when it fails or the state is out of range.
    bool bindResourcesStep(bool requestStreaming);
    // Nothing while there is no root.
    void unbindResources(bool keepAnimTree, bool resetAnimTree);
    int32_t getBindingState() const { return m_bindingState; }
    bool isBound() const { return m_bindingState == c_stateBound; }
    // Asks the render side to bind the model's render resources.
    void requestStreaming();
    uint32_t getStreamingRequestCount() const { return m_streamingRequests; }

    // ---- Animation ----------------------------------------------------------------------------
    void setUseAutoAnimation(bool value);
    void setAlwaysAnimated(bool value);
    void setDayNightAnimationChannel(int32_t channel);
    bool getUseAutoAnimation() const { return m_useAutoAnimation; }
    bool getAlwaysAnimated() const { return m_alwaysAnimated; }
    int32_t getDayNightAnimationChannel() const { return m_dayNightAnimationChannel; }
    // Whether the model needs simple animation trees: auto animation, a
    // day-night channel or always animated, without a named tree.
    bool needsSimpleAnimTree() const;
    // The simple trees made for the model, in making order (each once; the
    // model deletes them with destroySimpleAnimTrees).
    void addAnimTree(danBlendTree* tree);
    void removeAnimTree(const danBlendTree* tree);
    uint32_t getAnimTreeCount() const { return m_animTrees.size(); }
    danBlendTree* getAnimTree(uint32_t index) const { return m_animTrees[index]; }
    danBlendTree* getSimpleAnimTree(uint32_t index) const
    {
        return index < m_animTrees.size() ? m_animTrees[index] : nullptr;
    }
    void destroySimpleAnimTrees();
    danBodyPartAnimTree* getAnimTreeComponent() const { return m_animTree; }
    void setAnimationActive(bool active);
    void setAnimatedFlag(bool animated);

    // ---- Levels of detail and shadows (dnoGraphicModelLOD.cpp) ------------------------------------
    void computeAutoLODValues();
    void setEffectiveLodThreshold(uint32_t level, float distance, uint8_t source);
    void setLODOverrideAutoValues(bool value);
    void setLodThresholdOverride(uint32_t level, float distance);
    void setIsLODSystem(bool value);
    void forceRebuildLOD_IFN();
    CommonCore::Interop::Vector3 getLodThreshold0() const;
    void rebuildLOD();
    void autoconfigureSplitShadowSystem();
    int32_t computeSplitShadowIndex() const;
    void setSplitShadowNormal(int32_t split);
    void setSplitShadowFromSource(int32_t split, uint8_t source);
    void setSplitRenderedShadowForCurrentLOD(int32_t split);
    void applyTextureStreamingFactor();
    void refreshFromLibraries();
    // Checks the levels of detail: a level without visible meshes before
    // one with some, a shadow mesh on a level without visible meshes and,
    // for a level-of-detail system, a distance that does not grow from one
    // used level to the next. Each problem is reported as a warning naming
    // the level file, label (the model's name when null) and the level; the
    // number of problems.
    uint32_t validateLOD(const char* levelFileName, const char* label = nullptr) const;
    // The level count of the level-of-detail node, 0 without one.
    uint32_t getLODCount() const;
    PSSG::PLODRenderNode* getLODNode() const { return m_lodNode; }
    bool isLODSystem() const { return m_isLODSystem; }
    bool getLODOverrideAutoValues() const { return m_LODOverrideAutoValues; }
    bool getShadowOverrideAutoValues() const { return m_shadowOverrideAutoValues; }
    void setShadowOverrideAutoValues(bool value)
    {
        m_shadowOverrideAutoValues = value;
        autoconfigureSplitShadowSystem();
    }
    float getStoredLodThreshold(uint32_t level) const { return level < c_lodLevels ? m_lodThresholds[level] : 0.0f; }
    float getEffectiveLodThreshold(uint32_t level) const { return level < c_lodLevels ? m_lodDistances[level] : 0.0f; }
    uint8_t getThresholdSource() const { return m_thresholdSource; }
    bool getDistancesAreModifiedByScale() const { return m_distancesAreModifiedByScale; }
    bool hasOwnShadowMesh(uint32_t level) const { return level < c_lodLevels && m_ownShadowMesh[level]; }
    int32_t getSplitShadowIndex() const { return m_splitShadowIndex; }
    int32_t getSplitShadowNormal() const { return m_splitShadowNormal; }
    uint8_t getSplitShadowSource() const { return m_splitShadowSource; }

    // ---- Customisation (dnoGraphicModelCustomization.cpp) -------------------------------------------
    // The layer's customisation database (made when missing), flags added;
    // its id.
    uint32_t createCustomizationDatabase(int32_t flags);
    void resetCustomization(int32_t flags);
    void resetMaterialCustomization(PSSG::PMaterial* material);
    // The names of the customised objects of a render instance or a data
    // block, written into buffer (size bytes).
    void generateCustomizedShaderInstanceName(char* buffer, size_t size, const PSSG::PRenderInstance* instance) const;
    void generateCustomizedRenderInstanceName(char* buffer, size_t size, const PSSG::PRenderInstance* instance) const;
    void generateCustomizedDataBlockName(char* buffer, size_t size, const PSSG::PDataBlock* block) const;
    void generateCustomizedRenderStreamName(char* buffer, size_t size, const PSSG::PDataBlock* block) const;
    void generateCustomizedRenderDataSourceName(char* buffer, size_t size, const PSSG::PDataBlock* block) const;
    // Deletes the non-transient objects of customisationDatabase that no
    // customised model of modelsDatabase owns.
    static void s_cleanCustomizationDatabase(PSSG::PDatabase* modelsDatabase, PSSG::PDatabase* customisationDatabase);
    // Whether object's name belongs to the model named modelName among the
    // customised models of database: it begins with "<modelName>_" and no
    // other customised model there has a longer name whose prefix begins it
    // too.
    static bool s_ownsCustomizedObject(PSSG::PDatabase* modelsDatabase, const char* modelName, const char* objectName);
    // The database post-load hook: every data block of a "c-" database is
    // tagged, and outside the editor let go of its processor-side data once
    // on the device.
    static void s_onCustomizationDatabaseLoaded(PSSG::PDatabase* database);
    // Moves the customised objects from the database of oldId to the
    // layer's current one.
    void moveCustomizationToDatabase(uint32_t oldId);
    // Applied to every render-list node at binding.
    void applyCustomization();
    int32_t getCustomizationFlags() const { return m_isCustomized; }
    uint32_t getCustomizationDatabaseId() const { return m_customizationDatabaseId; }

    // ---- Summary and editor databases (dnoGraphicModelSummaryInfo.cpp) ------------------------------
    static dnoGraphicModelSummaryInfo* s_generateSummaryInfo(const char* fileName, dnoGraphicModel* model);
    // The database post-load hook of scene databases: vertex buffers cleaned,
    // then triangle trees built in the editor and for the GUI's 3-D map.
    static void s_buildEditorIntersectionTrees(PSSG::PDatabase* database);

    // ---- Other settings --------------------------------------------------------------------------
    bool isGameplayModel() const { return m_isGameplayModel; }
    bool isPrecached() const { return m_precached; }
    bool getUseJointNodeBB() const { return m_useJointNodeBB; }
    bool getUsePooledAnimTree() const { return m_usePooledAnimTree; }
    bool getFix3DSMaxOrientation() const { return m_fix3DSMaxOrientation; }
    void setFix3DSMaxOrientation(bool value) { m_fix3DSMaxOrientation = value; }
    // The instance factor of every render instance of the render list
    // (clamped to 0..1); the first one found, or 0.
    void setInstanceFactor(float factor);
    float getInstanceFactor() const;
    phActorComponentSoftBody* getSoftBody() const { return m_softBody; }
    const CommonCore::tvVector<dnoSoftBodyRegistration*>& getSoftBodyRegistrations() const
    {
        return m_softBodyRegistrations;
    }

    // ---- Registration --------------------------------------------------------------------------
    static void s_registerReflectedType(CommonCore::tvReflectedTypeBuilder& builder);
    static PSSG::PPropertyDefinition& s_getPropertyDefinition();
    // The three element types, the attachment's and the summary's, and the
    // editor descriptions; part of the engine's element-type list.
    static bool s_registerElementTypes();

    // Element "GRAPHICMODELNODE" (parent "SCENEOBJECT").
    static PSSG::PElement s_element;
    // "MERGEMESH" and "DEFORMATIONMESH": "file".
    static PSSG::PElement s_mergeMeshElement;
    static PSSG::PElement s_deformationMeshElement;

private:
    friend struct dnoGraphicModelFields;

    // The shared part of the creators: the model, its resources and its
    // place; null on failure.
    static dnoGraphicModel* createUnder(PSSG::PNode* parent, const char* baseMesh,
                                        const CommonCore::tvVector<CommonCore::tvFileName>* mergeMeshes,
                                        const CommonCore::tvVector<CommonCore::tvFileName>* deformationMeshes,
                                        bool fix3DSMaxOrientation, const danPooledAnimTreeDesc* animTreeDesc);
    // The database the root came from while bound, else the loaded database
    // of the base mesh; 0 when there is none.
    uint32_t baseMeshDatabaseId() const;
    // Binding steps (dnoGraphicModelBinding.cpp).
    bool runStep(bool requestStreaming);
    bool prepareRoot();
    bool prepareShaders();
    bool finishBinding(bool requestStreaming);
    PSSG::PNode* cloneBaseMeshRoot();
    void releaseAnimTree(bool resetRoot);
    // Merge meshes (dnoGraphicModelMerge.cpp).
    void prepareMergeTasks();
    bool runNextMergeTask();
    void finishMergeTasks();
    void applyDeformationSkinTexture();
    void clearMergeTasks();
    // Flags: node flag 0x2 from the need of simple trees (not on gameplay
    // models).
    void refreshAnimatedFlag(bool needed);
    // The ready mode of the model's simple trees: 1 when always animated,
    // else 2 (animated while seen).
    tviEAnimReadyType simpleReadyType() const;
    void changeSimpleAnimTrees(bool neededBefore);

    // Remembers an object that binding made outside the root's subtree, so
    // that unbinding deletes it (the objects under the root go with it).
    void trackBindingObject(PSSG::PObject* object);
    void untrackBindingObject(const PSSG::PObject* object);
    void deleteBindingObjects();

    dnoGraphicModelResources m_resources;
    PSSG::PNode* m_root = nullptr; // owned while held
    CommonCore::tvVector<PSSG::PObject*> m_bindingObjects;
    // The skin nodes merged under the root and the dynamic cloth nodes made
    // there (children of the root; unbinding deletes them when the root
    // outlives the binding).
    CommonCore::tvVector<PSSG::PNode*> m_mergedNodes;
    CommonCore::tvVector<PSSG::PNode*> m_dynamicNodes;
    dnoRenderList m_renderList;
    dnoAttachmentList m_attachments;
    CommonCore::tvVector<dnoMergeModelPartTask*> m_mergeTasks;
    CommonCore::tvVector<dnoSoftBodyRegistration*> m_softBodyRegistrations;
    phActorComponentSoftBody* m_softBody = nullptr;
    CommonCore::tvVector<danBlendTree*> m_animTrees;
    danBodyPartAnimTree* m_animTree = nullptr;
    bool m_animTreeFromPool = false;
    PSSG::PLODRenderNode* m_lodNode = nullptr;
    int8_t m_splitShadowIndex = 0;
    int8_t m_splitShadowNormal = 0;
    bool m_shadowOverrideAutoValues = false;
    uint8_t m_splitShadowSource = SOURCE_EXPLICIT;
    bool m_useAutoAnimation = false;
    bool m_alwaysAnimated = false;
    int32_t m_dayNightAnimationChannel = -1;
    bool m_isLODSystem = false;
    bool m_LODOverrideAutoValues = false;
    uint8_t m_thresholdSource = SOURCE_EXPLICIT;
    bool m_fix3DSMaxOrientation = false;
    bool m_precached = false;
    bool m_ownShadowMesh[c_lodLevels] = {};
    bool m_isGameplayModel = false;
    bool m_useJointNodeBB = true;
    bool m_usePooledAnimTree = false;
    int32_t m_isCustomized = 0;
    float m_lodThresholds[c_lodLevels] = {};
    float m_lodDistances[c_lodLevels] = {};
    bool m_distancesAreModifiedByScale = false;
    uint32_t m_customizationDatabaseId = 0;
    int32_t m_bindingState = c_stateUnbound;
    // The database the bound root came from (the base mesh, or the editor's
    // placeholder for a mesh that is not loaded); 0 while unbound.
    uint32_t m_meshDatabaseId = 0;
    uint32_t m_streamingRequests = 0;
};

} // namespace Tarvel
