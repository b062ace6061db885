// dnoTerrain.h
// The height-field terrain of a level (element "TERRAIN"): a grid of height
// samples in the node's local X-Y plane (Z up, centred on the node's
// origin) with a blend of ground materials, trees and undergrowth on top,
// drawn by hardware tessellation in concentric rings that follow the
// camera. The node itself keeps only the grid's size and height range, the
// tessellation and ring settings and the names of its material files and
// tree meshes; the bulky maps and tree instances live in an editable
// resource of its own beside the level ("terrain-<level>-<layer>-<id>.pgz").
// Everything drawn (meshes, shader instances, render nodes, texture arrays)
// is made when the terrain is bound and never saved. Sizes kept in metres
// are multiplied by 100 to give world units (centimetres).
//
// The renderer draws it through its own list, never through a visibility
// zone. Render tasks hold references through the reference-counted base
// while they read its resources; every release waits for them. Main thread
// or inside the level operations that hold the level's lock.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvFileName.h"
#include "common/commoncore/tvString.h"
#include "common/commoncore/tvVector.h"
#include "engine/display/displaynodes/dnoSceneObject.h"
#include "engine/display/displaynodes/terrain/dnoTerrainRing.h"
#include "engine/world/worldgame/wgaEditableObject.h"
#include "scenegraph/renderdata/PSSGRefCountedObject.h"

#include <cstdint>

namespace CommonCore
{
class tvResourceHandler;
}

namespace PSSG
{
class PArrayTexture;
class PDataBlock;
class PLinkHandler;
class PMaterial;
class PNode;
class PPropertyDefinition;
class PRenderNode;
class PSegmentSet;
class PShaderInstance;
class PTexture;
} // namespace PSSG

namespace Tarvel
{
class dreTerrainMaterial;
class dreTerrainMaterialsLegacy;
class dreTerrainTrees;
class dreTerrainTreesData;
class dreTerrainUndergrowth;
class dreTerrainUndergrowthSettingList;
class phTerrainCollisionTrees;
struct dreTerrainTreePaintStroke;
struct dreTerrainModelDesc;
struct dreTerrainUndergrowthSetting;
// The frame's view as the renderer's node update hands it to a terrain.
struct dreCameraData;

// What the rings draw; mode n selects the ring technique of the same index
// ("TechMain", "TechDebugRing", "TechDebugBackground", "TechDebugOverlay",
// "TechDebugSlope").
enum dnoERingTechnique : int32_t
{
    DNO_RING_NORMAL = 0,
    DNO_RING_SHOW_DEBUG_RING = 1,
    DNO_RING_BACKGROUND_ONLY = 2,
    DNO_RING_OVERLAY_ONLY = 3,
    DNO_RING_SLOPE_ONLY = 4,
};

class TV_EXPORT dnoTerrain : public dnoSceneObject, public wgaEditableResource, public PSSG::PRefCountedObject
{
public:
    static constexpr const char* c_resourceFormat = "terrain-%s-%u-%u%s";
    // Most map levels a terrain may have; more counts as a corrupt level.
    static constexpr uint32_t c_maxMapLevels = 32;
    // Largest creation size (2^15 + 1 samples).
    static constexpr uint32_t c_maxTextureSize = 32769;
    // Terrains per block of the element pool.
    static constexpr int32_t c_poolGrowth = 20;
    // The default material file that stands in for a missing one.
    static constexpr const char* c_defaultMaterialFile = "default.ktm";

    // Default settings, no maps, nothing built.
    dnoTerrain(PSSG::PDatabase* database, const char* name);
    // Releases everything built (waiting for the render tasks), then frees
    // the lists and names.
    ~dnoTerrain() override;

    const PSSG::PElement* getElement() const override { return &s_element; }
    bool isTypeOf(const PSSG::PElement* type) const override { return s_element.isTypeOf(type); }
    bool isEditorActivated() const override { return true; }
    bool castsShadows() const override { return true; }
    // The database releases every link before it destroys its objects: the
    // terrain's shader instances may then go before the terrain does, so
    // the release no longer touches them.
    void removeAllUserData() override;

    // ---- File form ----------------------------------------------------------------
    // The settings, the holder's two numbers, the node, then the nested
    // "TERRAINMATERIALNAME" and "MESHNAME" elements. Settings that would
    // make the terrain unusable (see checkSettings) refuse the load with 6.
    PSSG::PResult load(PSSG::PParser& parser) override;
    // The settings (only "TerrainPhysicalMaterial64" of the two physical
    // material forms), the holder's numbers, the node, then one
    // "TERRAINMATERIALNAME" per material (named after the database that
    // holds it) and one "MESHNAME" per tree type. The first error stops it.
    PSSG::PResult save(PSSG::PParser& parser) override;
    // The holder's save of the resource database.
    using wgaEditableResource::save;
    // Object, node and scene-object data, the fourteen size and ring
    // settings, map vectors of the same lengths (empty slots) and the same
    // material pointers.
    PSSG::PResult cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler) override;
    // A copy in database (the level's layer layerId) without the generated
    // children, with a fresh resource id and its own copy of the resource
    // database; bound and built. Null when the copy fails.
    virtual dnoTerrain* cloneIntoDatabase(PSSG::PDatabase* database, PSSG::PLinkHandler* handler, uint32_t layerId,
                                          const char* name);
    // Whether the settings describe a usable terrain: sizes of at least 2
    // samples, a positive finite sample spacing, a tessellation of at least
    // 1 and 1 to c_maxMapLevels map levels.
    bool checkSettings(uint32_t mapLevels) const;

    // The editable-resource holder of the terrain's resource database.
    wgaEditableResource& getEditableResource() { return *this; }
    const wgaEditableResource& getEditableResource() const { return *this; }

    // ---- Reference-counted base ------------------------------------------------
    const char* getName() const override { return PSSG::PObject::getName(); }
    // The terrain's owner destroys it, never the last release.
    void destroy() override {}
    // The render side's visit of the terrain's resources (visitRenderResources).
    void bind(PSSG::PRenderContext* context, const PSSG::PBindPhase& phase) override;

    // ---- Level hooks ----------------------------------------------------------------
    // Adds the older material path's file, every material file and
    // "default.ktm" to handler (the level's terrain context).
    void listMaterialFiles(CommonCore::tvResourceHandler& handler) const;
    // Names the resource database, finds the materials (falling back to
    // "default.ktm") and names the tree meshes.
    void registerResources(CommonCore::tvResourceHandler& handler);
    // Resolves the resource database, links the maps and builds; true when
    // the maps were found.
    bool bindResources();

    // ---- Life cycle -------------------------------------------------------------
    // Bounds, debug grid, rings, trees, undergrowth, texture arrays (once)
    // and shader parameters; then the render-resource bind and instantiated.
    void buildRenderData();
    // Waits until no render task holds the terrain, then releases what
    // buildRenderData made: for a rebuild everything generated, for the
    // destruction the renderers and texture arrays (the generated children
    // go with the node).
    void releaseRenderData(bool forRebuild);
    // Under the level lock: release for a rebuild, physics regenerated when
    // asked, build.
    void rebuild(bool regeneratePhysics);
    // Copies the creation settings into the current ones after the user
    // confirmed a size change, then rebuilds.
    void applyCreationSettings();
    // 2^max(log2(tessellationMax), min(log2(n), 15)) + 1.
    void setCreationTextureSizeX(uint32_t n);
    void setCreationTextureSizeY(uint32_t n);

    // ---- Editor accessors ------------------------------------------------------------
    bool getDisableHighlight() const { return disableHighlight; }
    void setDisableHighlight(bool value) { disableHighlight = value; }
    // The setters store a changed value and rebuild; an unchanged one does
    // nothing.
    bool getDisableTrees() const { return disableTrees; }
    void setDisableTrees(bool value);
    bool getDisableUndergrowth() const { return disableUndergrowth; }
    void setDisableUndergrowth(bool value);
    bool getShowTessellationMax() const { return showTessellationMax; }
    void setShowTessellationMax(bool value);
    bool getShowWireframe() const { return showWireframe; }
    void setShowWireframe(bool value);
    dnoERingTechnique getShowDebugMode() const { return showDebugMode; }
    void setShowDebugMode(dnoERingTechnique value);
    bool isReady() const { return m_ready; }

    // ---- Maps and height queries ---------------------------------------------------
    // Links the maps of the resource database (converting multi-level height
    // and control maps to one level, creating the height-patch map), then
    // prepares trees and materials. False when a height, control or (in the
    // game) normal map is missing.
    bool loadMaps();
    // The height-patch map in database: one texel per level-0 patch, cleared.
    void createHeightPatchMap(PSSG::PDatabase* database);
    void clearHeightPatchMap();
    // Bits of the material indices used by the first control map's texels
    // in [c0, c1) x [r0, r1), bounded by the map; bit 31 dropped.
    uint32_t computeUsedMaterials(uint32_t c0, uint32_t r0, uint32_t c1, uint32_t r1) const;
    // Null when the resource database is not loaded.
    const char* getResourceDatabaseName() const;
    // (u, v) from 0 to 1 across the terrain; level 0 read with clamped
    // bilinear sampling, never outside the map.
    float getHeightNormalized(float u, float v) const;
    float getHeightAndNormal(float u, float v, PSSG::PVector4& normal) const;
    float getHeightAndSlopes(float u, float v, float& slopeX, float& slopeY) const;
    PSSG::PVector4 getMapCoordinates(const PSSG::PVector4& localPosition) const;
    PSSG::PVector4 getHeightAtLocalPosition(const PSSG::PVector4& localPosition) const;
    PSSG::PVector4 getLocalPosition(float u, float v) const;
    float getHeightAtWorldPosition(const PSSG::PVector4& worldPosition) const;

    // ---- Rings and level of detail ---------------------------------------------------
    uint32_t computeMaxRingCount() const;
    void setRingCount(uint32_t n);
    void setRingSizeX(uint32_t n);
    void setRingSizeY(uint32_t n);
    void updateShaderParameters();
    void updateForCamera(const dreCameraData& view, float time);
    // The render side's preparation of the terrain's resources.
    void visitRenderResources(PSSG::PRenderContext* context, uint32_t mask);

    // ---- Materials, trees and undergrowth ----------------------------------------------
    void fillMaterialTextureArrays();
    void getCollisionTrees(CommonCore::tvVector<phTerrainCollisionTrees*>& trees) const;
    void resetUndergrowth(bool unused);
    void onLibrariesReloaded();
    // A tree mesh file changed (the file reloader, under the level's lock).
    virtual void reloadTreeType(const char* meshName);
    // Shader groups or material files were replaced (the file reloader,
    // under the level's lock): shader parameters again.
    virtual void onMaterialFileChanged();
    static void purgeUnusedMaterials(PSSG::PDatabase* database, const CommonCore::tvVector<PSSG::PMaterial*>& keep);

    // ---- Tree and undergrowth editing (the editor) -------------------------------------
    // The tree operations do nothing without the tree data or the tree
    // renderer, the undergrowth ones without the undergrowth renderer. An
    // edit marks the resource database changed and brings the renderer in
    // step.
    // The type's index, -1 without tree data or such a type.
    int32_t findTreeType(const char* meshName) const;
    // The new type's index, or -1 (nothing changed) for a taken name or a
    // mesh that does not load.
    int32_t addTreeType(const char* meshName);
    void insertTreeType(const char* meshName, uint32_t index);
    void removeTreeType(const char* meshName);
    // The old type's instances go to the new name at the old index.
    void replaceTreeType(const char* oldName, const char* newName);
    void setTreeTypeProperties(uint32_t index, const dreTerrainModelDesc& settings, bool refreshNow);
    void addTreeInstance(uint32_t index, const PSSG::PMatrix4& matrix);
    void addTreeInstances(uint32_t index, const CommonCore::tvVector<PSSG::PMatrix4>& instances);
    // The type keeps exactly these instances.
    void setTreeInstances(uint32_t index, const CommonCore::tvVector<PSSG::PMatrix4>& instances);
    // numbers name instances of the list as it was before the call.
    void removeTreeInstances(uint32_t index, const CommonCore::tvVector<uint32_t>& numbers);
    void paintTrees(const dreTerrainTreePaintStroke& stroke);
    // Every instance in the rectangle x0..x1, y0..y1 (terrain-node space,
    // world units) stands on the ground, under the write lock of the
    // terrain's database.
    void snapTrees(float x0, float x1, float y0, float y1);
    // A visible graphic model of the type's mesh in the current level for
    // each instance, placed as the instance in the world, appended to nodes;
    // the type keeps no instance.
    void convertTreeInstancesToNodes(uint32_t index, CommonCore::tvVector<PSSG::PNode*>& nodes);
    // Disables the tree zones, fills them again from the tree data and
    // enables them.
    void refreshTrees();
    // Each model's mesh name and instance count, in order.
    void listTreeTypes(CommonCore::tvVector<const CommonCore::tvString*>& names,
                       CommonCore::tvVector<uint32_t>& values) const;
    // Replaces material index, which must exist.
    void setMaterial(uint32_t index, dreTerrainMaterial* material);
    // Keeps list sorted by group: the setting goes after its own group.
    void insertUndergrowthSetting(dreTerrainUndergrowthSettingList& list, const dreTerrainUndergrowthSetting& setting);
    void changeUndergrowthSetting(dreTerrainUndergrowthSettingList& list, uint32_t index);
    void updateUndergrowthSetting(dreTerrainUndergrowthSettingList& list, uint32_t index,
                                  const dreTerrainUndergrowthSetting& setting);
    void setUndergrowthEntries(dreTerrainUndergrowthSettingList& list, int32_t first, int32_t second);
    void forwardUndergrowthValue(int32_t value);
    // Gives value to every entry of group (0: none) after the first whose
    // own value is not negative; a negative value takes that entry's value.
    static void synchroniseUndergrowthGroup(dreTerrainUndergrowthSettingList& list, uint8_t group, float value);

    // ---- Fields read by the drawing, material and tree code ---------------------------------
    const CommonCore::tvVector<dnoTerrainRing>& getRings() const { return m_rings; }
    const CommonCore::tvVector<PSSG::PTexture*>& getHeightMaps() const { return m_heightMaps; }
    const CommonCore::tvVector<PSSG::PTexture*>& getControlMaps() const { return m_controlMaps; }
    const CommonCore::tvVector<PSSG::PTexture*>& getNormalMaps() const { return m_normalMaps; }
    PSSG::PTexture* getErrorMap() const { return m_errorMap; }
    PSSG::PTexture* getHeightPatchMap() const { return m_heightPatchMap; }
    const CommonCore::tvVector<dreTerrainMaterial*>& getMaterials() const { return m_materials; }
    const CommonCore::tvVector<CommonCore::tvFileName>& getMaterialFiles() const { return m_materialFiles; }
    const CommonCore::tvVector<char*>& getTreeMeshNames() const { return m_treeMeshNames; }
    const CommonCore::tvString& getMaterialPath() const { return m_materialPath; }
    dreTerrainTreesData* getTreesData() const { return m_treesData; }
    const PSSG::PVector4& getBoundsMin() const { return m_boundsMin; }
    const PSSG::PVector4& getBoundsMax() const { return m_boundsMax; }
    uint32_t getMaterialUsed() const { return materialUsed; }
    uint64_t getPhysicalMaterial() const { return physicalMaterial; }

    // Position of the highest set bit; 0 for 0 and 1.
    static uint32_t s_floorLog2(uint32_t value)
    {
        uint32_t bits = 0;
        while (value > 1)
        {
            value >>= 1;
            ++bits;
        }
        return bits;
    }

    // ---- Registration -------------------------------------------------------------
    // The editor description "Terrain" (33 attributes).
    static PSSG::PPropertyDefinition& s_getPropertyDefinition();
    static void s_linkPropertyDefinition();

    // Element "TERRAIN" (parent "SCENEOBJECT") and the two nested list
    // elements, each with one string "name".
    static PSSG::PElement s_element;
    static PSSG::PElement s_materialNameElement; // "TERRAINMATERIALNAME"
    static PSSG::PElement s_meshNameElement;     // "MESHNAME"

    // ---- Fields (public: the editor's property records reach them) ---------------------
    PSSG::PVector4 m_boundsMin{};
    PSSG::PVector4 m_boundsMax{};
    uint32_t textureSizeX = 2049;
    uint32_t textureSizeY = 2049;
    float texelPerMeter = 0.5f; // metres per sample
    float heightMax = 550.0f;
    float heightMin = -50.0f;
    uint32_t creationTextureSizeX = 2049;
    uint32_t creationTextureSizeY = 2049;
    float creationTexelPerMeter = 0.5f;
    float creationHeightMax = 550.0f;
    float creationHeightMin = -50.0f;
    uint32_t tessellationMax = 16;
    uint32_t ringCount = 3;
    uint32_t ringSizeX = 64;
    uint32_t ringSizeY = 64;
    float errorThreshold = 0.5f;
    float importLevelMin = -1000.0f;
    float importLevelMax = 7500.0f;
    float importLevelAtZero = 0.0f;
    CommonCore::tvVector<dnoTerrainRing> m_rings;
    CommonCore::tvVector<PSSG::PRenderNode*> m_ringRenderNodes;
    CommonCore::tvVector<CommonCore::tvFileName> m_materialFiles;
    // Allocated from the scene graph's string heap.
    CommonCore::tvVector<char*> m_treeMeshNames;
    CommonCore::tvString m_materialPath;
    dreTerrainMaterialsLegacy* m_legacyMaterials = nullptr;
    CommonCore::tvVector<dreTerrainMaterial*> m_materials;
    CommonCore::tvVector<PSSG::PSegmentSet*> m_segmentSets;
    CommonCore::tvVector<PSSG::PDataBlock*> m_dataBlocks;
    PSSG::PRenderNode* m_debugRenderNode = nullptr;
    PSSG::PSegmentSet* m_debugSegmentSet = nullptr;
    PSSG::PDataBlock* m_debugDataBlock = nullptr;
    PSSG::PShaderInstance* m_debugShaderInstance = nullptr;
    PSSG::PRenderNode* m_blendRenderNode = nullptr;
    PSSG::PSegmentSet* m_blendSegmentSet = nullptr;
    PSSG::PDataBlock* m_blendDataBlock = nullptr;
    PSSG::PShaderInstance* m_blendShaderInstance = nullptr;
    PSSG::PArrayTexture* m_diffuseTextures = nullptr;
    PSSG::PArrayTexture* m_roughnessTextures = nullptr;
    PSSG::PArrayTexture* m_normalTextures = nullptr;
    dreTerrainUndergrowth* m_undergrowth = nullptr;
    dreTerrainTrees* m_trees = nullptr;
    CommonCore::tvVector<PSSG::PTexture*> m_heightMaps;
    CommonCore::tvVector<PSSG::PTexture*> m_controlMaps;
    CommonCore::tvVector<PSSG::PTexture*> m_normalMaps;
    PSSG::PTexture* m_errorMap = nullptr;
    PSSG::PTexture* m_heightPatchMap = nullptr;
    dreTerrainTreesData* m_treesData = nullptr;
    uint32_t materialUsed = 0;
    dnoERingTechnique showDebugMode = DNO_RING_NORMAL;
    int32_t m_materialIdSelected = -1;
    uint64_t physicalMaterial = 0;
    bool showTessellationMax = false;
    bool showWireframe = false;
    bool disableUndergrowth = false;
    bool disableTrees = false;
    bool m_ready = false;
    bool disableHighlight = false;
    bool disableSortingUndergrowth = false;

private:
    // The change-and-rebuild rule of the debug switches.
    template <typename T>
    void changeAndRebuild(T& field, T value);
    // Release for a rebuild and build again under the level lock.
    void rebuildLocked();

    // Marks the resource database changed once (the editor saves it).
    void markResourceChanged();

    // Pieces of the build and release that the ring and material code
    // provides.
    void buildDebugGrid(bool slopes);
    void buildRings();
    void buildBlendGrid();
    void createTreeRenderer();
    void createUndergrowthRenderer();
    void createTextureArrays();
    // Before the texture arrays go: the shader instances' links to them are
    // dropped (a link to a deleted texture would be released later) and
    // their higher-resolution companions deleted.
    void releaseTextureArrayLinks();
    // Set once the database released the links (it is being destroyed).
    bool m_linksReleased = false;
    // Disables (for a rebuild), releases and deletes both renderers.
    void releaseRenderers(bool forRebuild);
    // The "trees" object of the resource database (read-locked by the
    // caller) into m_treesData, null when it is none.
    void linkTreesData(PSSG::PDatabase* database);
    // The name of the database that holds material index, and the tree
    // types' mesh files, for the file form.
    const char* getMaterialDatabaseName(uint32_t index) const;
    uint32_t getTreeTypeCount() const;
    const char* getTreeTypeMeshName(uint32_t index) const;
    // After the maps are linked: tree data and materials prepared (steps
    // before and after the used-material mask).
    void prepareTreesAndMaterials();
    void finishMaterialPreparation();
};

} // namespace Tarvel
