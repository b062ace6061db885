// dreTerrainMaterial.h
// The ground materials of a terrain. A material file (".ktm") is a scene-
// graph database holding one dreTerrainMaterial: a material whose named
// parameters ("DiffuseTexture", "RoughnessTexture", "NormalTexture" and
// the shader constants) the terrain hands to its shader instances with the
// suffix "[j]" of its index j, and whose three textures go into layer j of
// the terrain's texture arrays. dreTerrainMaterialsLegacy is the older
// single-object form ("terrainMaterials"), which sets its parameters on the
// instances itself. Both live in databases the level loads before binding;
// main thread or under the level lock.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvFileName.h"
#include "common/commoncore/tvVector.h"
#include "engine/display/displayrender/terrain/dreTerrainModelDesc.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/os/PSSGResult.h"
#include "scenegraph/shading/PSSGMaterial.h"

#include <cstdint>

namespace CommonCore
{
class tvResourceHandler;
}

namespace PSSG
{
class PArrayTexture;
class PDX11CommandList;
class PLinkHandler;
class PNode;
class PParser;
class PShaderInstance;
class PTexture;
} // namespace PSSG

namespace Tarvel
{
class dnoTerrain;
struct dnoLODLibraryEntry;
struct dnoSplitShadowLibraryEntry;
struct dnoTextureStreamingLibraryEntry;
class uioFileSystemInterface;

// The first root node (PRootNode) of database id, read under its read
// lock; null for id 0 or a database without one.
TV_EXPORT PSSG::PNode* dreFirstRootNode(uint32_t id);

struct dreTerrainModelDesc;
// A tree model's description takes what the render-side libraries say of
// its mesh, by the rules of an undergrowth entry's refreshFromLibraries;
// true when a value changed.
TV_EXPORT bool dreRefreshModelDescFromLibraries(dreTerrainModelDesc& desc);

// How one mesh grows on a terrain material: density, random scale, where
// it sits in its cell, how it stands on the slope, the layer of cells it
// shares with other entries, and the mesh's LOD and shadow settings. Stored
// as an "UNDERGROWTHGENERATOR" child of its material (or of the older
// resource set). materialId is read but never written: files name the
// material by where the entry is stored, so it reloads as 255.
// The drawing settings (LOD, shadow split, streaming, mesh name, hidden)
// are the shared model description at the record's start, so a zone keys
// its models by the entry itself.
struct TV_EXPORT dreTerrainUndergrowthGeneratorParameter : dreTerrainModelDesc
{
    float areaSize = 0.8f;
    float density = 1.0f;
    float scaleMin = 1.0f;
    float scaleMax = 1.0f;
    float layerRatio = 1.0f;
    uint8_t layerId = 0;
    uint8_t materialId = 255;
    int32_t standingBehavior = 0;
    // Run time only: cleared, the blend weight is rounded at 0.5.
    bool smoothBlend = true;
    PSSG::PNode* meshNode = nullptr;

    // 9 when parser does not stand on an "UNDERGROWTHGENERATOR" element
    // (the fields keep their values); else reads the element and moves past
    // it, or answers the parser's read failure.
    PSSG::PResult load(PSSG::PParser& parser);
    // One "UNDERGROWTHGENERATOR" element, without materialId.
    PSSG::PResult save(PSSG::PParser& parser) const;
    // Takes what the render-side libraries say of this mesh: the LOD
    // distances when an entry exists and (it overrides all or the distances
    // were not set by hand), likewise the highest shadow split, and the
    // texture-streaming factor (at least 0.0001). True when a value changed.
    bool refreshFromLibraries();
    // The same from the entries given (null: the library has none).
    bool refreshFromEntries(const dnoLODLibraryEntry* lodEntry, const dnoSplitShadowLibraryEntry* splitEntry,
                            const dnoTextureStreamingLibraryEntry* streamingEntry);
    // The root node of the mesh database, three ways:
    // loadMeshNode: the loaded database of meshName, else that of the
    // interrogation-mark mesh (setting up a terrain's materials);
    // loadMeshNodeForEditing: none for an empty name or one starting with
    // "[", else through the utility resource manager, loading it at once
    // in the editor; no fallback;
    // loadMeshNodeFromResources: through the utility resource manager
    // without loading, else the interrogation-mark mesh the same way.
    void loadMeshNode();
    void loadMeshNodeForEditing();
    void loadMeshNodeFromResources();
    // Appends the file this entry needs: meshName when the path resolver
    // knows it, else the interrogation-mark mesh.
    void gatherDependency(CommonCore::tvVector<CommonCore::tvFileName>& files) const;
    // True when a change from this entry to other needs the instances rebuilt.
    bool needsRebuild(const dreTerrainUndergrowthGeneratorParameter& other) const;

    // Element "UNDERGROWTHGENERATOR": a child record (no factory).
    static PSSG::PElement s_element;
};

// The undergrowth of a terrain that uses the older material set: one list
// of entries, each naming its material by materialId ("UNDERGROWTHRESOURCES",
// object name "undergrowth").
class TV_EXPORT dreTerrainUndergrowthRessourceLegacy : public PSSG::PObject
{
public:
    dreTerrainUndergrowthRessourceLegacy(PSSG::PDatabase* database, const char* name) : PSSG::PObject(database, name) {}
    const PSSG::PElement* getElement() const override { return &s_element; }
    bool isTypeOf(const PSSG::PElement* type) const override { return s_element.isTypeOf(type); }

    // "paramCount", the object, then that many "UNDERGROWTHGENERATOR"
    // children. A count above the children present is corrupt data (6):
    // the list only ever holds entries that were read.
    PSSG::PResult load(PSSG::PParser& parser);
    PSSG::PResult save(PSSG::PParser& parser);
    PSSG::PResult cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler) override;

    uint32_t getParamCount() const { return m_params.size(); }
    const dreTerrainUndergrowthGeneratorParameter* getParam(uint32_t index) const
    {
        return index < m_params.size() ? &m_params[index] : nullptr;
    }
    // True when the instances must be rebuilt; false for an index out of range.
    bool setParam(uint32_t index, const dreTerrainUndergrowthGeneratorParameter& parameter);
    uint32_t addParam(const dreTerrainUndergrowthGeneratorParameter& parameter);
    // An index past the end appends.
    void insertParam(uint32_t index, const dreTerrainUndergrowthGeneratorParameter& parameter);
    // The last entry moves into its place.
    void removeParam(uint32_t index);
    // Every entry's mesh root through the resource manager (no loading).
    void loadMeshNodes();
    // Every entry's file (gatherDependency).
    void gatherDependencies(CommonCore::tvVector<CommonCore::tvFileName>& files) const;
    // The entry whose stored meshName equals meshName exactly; -1 when none.
    int32_t findParam(const char* meshName) const;

    static constexpr const char* c_objectName = "undergrowth";
    // Element "UNDERGROWTHRESOURCES": paramCount.
    static PSSG::PElement s_element;

private:
    CommonCore::tvVector<dreTerrainUndergrowthGeneratorParameter> m_params;
};

class TV_EXPORT dreTerrainMaterial : public PSSG::PMaterial
{
public:
    dreTerrainMaterial(PSSG::PDatabase* database, const char* name) : PSSG::PMaterial(database, name) {}
    const PSSG::PElement* getElement() const override { return &s_element; }
    bool isTypeOf(const PSSG::PElement* type) const override { return s_element.isTypeOf(type); }

    // Names the files the material needs: its undergrowth entries' meshes
    // (its textures live in its database).
    void registerResources(CommonCore::tvResourceHandler& handler) const;
    // After loading and after every preparation of its terrain's maps.
    void prepare() { ++m_preparations; }
    // When its terrain sets up its materials: every undergrowth entry finds
    // its mesh root node among the loaded databases (loadMeshNode), which
    // the zones draw it with.
    void prepareEntries();
    // True once after the material was told its data library changed.
    bool hasChangedAfterReload()
    {
        const bool changed = m_changed;
        m_changed = false;
        return changed;
    }
    void markChangedByReload() { m_changed = true; }
    void refresh() { ++m_refreshes; }
    // Its parameters on instance, each name followed by suffix (may be
    // null); parameters the instance's shader lacks are skipped.
    void setShaderParameters(PSSG::PShaderInstance* instance, const char* suffix) const
    {
        applyToShaderInstance(instance, suffix);
    }
    // The texture bound to parameter; null without one.
    PSSG::PTexture* getTexture(const char* parameter) const;

    uint32_t getPreparationCount() const { return m_preparations; }
    uint32_t getEntryPreparationCount() const { return m_entryPreparations; }
    uint32_t getRefreshCount() const { return m_refreshes; }

    // ---- Files and copies ---------------------------------------------------
    // "undergrowthCount" (absent: 0), the material, then one entry per
    // following "UNDERGROWTHGENERATOR" child, at most the count: a count
    // larger than the children present keeps only the entries read. The
    // material's result is the answer; a failing entry does not change it.
    // The material named exactly "mud_batlleground_01" clears smoothBlend
    // of every entry.
    PSSG::PResult load(PSSG::PParser& parser);
    PSSG::PResult save(PSSG::PParser& parser);
    PSSG::PResult cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler) override;

    // ---- Undergrowth editing ------------------------------------------------
    uint32_t getUndergrowthCount() const { return m_undergrowth.size(); }
    const dreTerrainUndergrowthGeneratorParameter* getUndergrowth(uint32_t index) const
    {
        return index < m_undergrowth.size() ? &m_undergrowth[index] : nullptr;
    }
    const CommonCore::tvVector<dreTerrainUndergrowthGeneratorParameter>& getUndergrowthEntries() const
    {
        return m_undergrowth;
    }
    // Every entry from the render-side libraries; true when one changed.
    bool refreshFromLibraries();
    void setUndergrowthDensity(uint32_t index, float value);
    void setUndergrowthLayer(uint32_t index, uint8_t layerId);
    // Does not mark the material modified.
    bool setUndergrowthHidden(uint32_t index, bool hidden);
    // True when the instances must be rebuilt.
    bool setUndergrowth(uint32_t index, const dreTerrainUndergrowthGeneratorParameter& parameter);
    void insertUndergrowth(uint32_t index, const dreTerrainUndergrowthGeneratorParameter& parameter);
    // The later entries move down.
    void removeUndergrowth(uint32_t index);
    // Only between two valid entries of the same layer.
    bool swapUndergrowth(uint32_t a, uint32_t b);
    // Every entry's mesh root again, as editing finds it.
    void reloadUndergrowthMeshes();
    // Every entry's file (gatherDependency).
    void gatherUndergrowthDependencies(CommonCore::tvVector<CommonCore::tvFileName>& files) const;
    bool isModified() const { return m_modified; }
    void setModified(bool modified) { m_modified = modified; }

    // The element types of undergrowth parameters and of both material
    // forms, in that order, and the material's loader.
    static bool s_registerElementTypes();

    // The one material whose undergrowth follows the blend weight in two
    // steps (compared exactly, case included).
    static constexpr const char* c_steppedBlendMaterial = "mud_batlleground_01";
    // Element "TERRAIN_MATERIAL" (parent "MATERIAL"): undergrowthCount.
    static PSSG::PElement s_element;

private:
    CommonCore::tvVector<dreTerrainUndergrowthGeneratorParameter> m_undergrowth;
    bool m_modified = false;
    uint32_t m_preparations = 0;
    uint32_t m_entryPreparations = 0;
    uint32_t m_refreshes = 0;
    bool m_changed = false;
};

class TV_EXPORT dreTerrainMaterialsLegacy : public PSSG::PMaterial
{
public:
    // Slots of the terrain's control map; slot i is material id i.
    static constexpr uint32_t c_slotCount = 31;

    dreTerrainMaterialsLegacy(PSSG::PDatabase* database, const char* name) : PSSG::PMaterial(database, name) {}
    ~dreTerrainMaterialsLegacy() override;
    const PSSG::PElement* getElement() const override { return &s_element; }
    bool isTypeOf(const PSSG::PElement* type) const override { return s_element.isTypeOf(type); }
    // Also releases the links to the slots and the undergrowth resources.
    void removeAllUserData() override;

    // ---- Files ----------------------------------------------------------------
    // "undergrowth" (link), the object, then for each of the 31 slots in
    // order a "TERRAIN_MATERIAL_OBJECT" child naming its material; a slot
    // without its child stays null. Always 31 slots afterwards.
    PSSG::PResult load(PSSG::PParser& parser);
    // The link, the object and one child per slot.
    PSSG::PResult save(PSSG::PParser& parser);

    // ---- Slots ------------------------------------------------------------------
    // Hands the slots to the terrain's render material target: each slot
    // i's parameters under "name[i]", its three textures as layer i of the
    // texture arrays (shaped on slot 0's; a layer of another shape stays
    // empty), and the arrays as "DiffuseTextures", "RoughnessTextures" and
    // "NormalTextures". The arrays are made in this set's database on first
    // use (run time only).
    void applyToMaterial(PSSG::PMaterial& target);
    // False when a texture that a slot's material names has no image data
    // yet (still loading, or never filled).
    bool areTexturesLoaded() const;
    // The array of kind 0 (diffuse), 1 (roughness) or 2 (normal); null before
    // applyToMaterial made it.
    PSSG::PArrayTexture* getTextureArray(uint32_t kind) const { return kind < 3 ? m_arrays[kind] : nullptr; }

    uint32_t getSlotCount() const { return m_materials.size(); }
    PSSG::PMaterial* getSlot(uint32_t index) const { return index < m_materials.size() ? m_materials[index] : nullptr; }
    // Appends every slot (null ones included).
    void collectMaterials(CommonCore::tvVector<PSSG::PMaterial*>& list) const;
    dreTerrainUndergrowthRessourceLegacy* getUndergrowth() const;
    // Forward to the undergrowth resources (nothing without them).
    void gatherDependencies(CommonCore::tvVector<CommonCore::tvFileName>& files) const;
    void loadUndergrowthMeshes();
    // Fills every null slot with a new "material_%i" of the terrain shader
    // and its default layer parameters (stopping at the first that cannot
    // be made), then creates the undergrowth resources "undergrowth": false
    // when they cannot be made (the link then stays as it was).
    bool ensureDefaults();
    // A new material database for path ("<folder>/<file>": named by the
    // file, the folder its source) holding a set named name with every slot
    // filled, marked modified; null when the database or the set cannot be
    // made (*result, when given, says why).
    static dreTerrainMaterialsLegacy* s_create(const char* path, const char* name, PSSG::PResult* result = nullptr);
    // The default layer parameters on every slot's material, only where
    // missing.
    void resetMaterialDefaults();
    // The defaults on one material: float constants, and the first texture
    // of "default_gray.pgz", "default_white.pgz" and "default_normal.pgz"
    // when those databases are loaded.
    static void s_applyLayerDefaults(PSSG::PMaterial& material);

    // Names the files the set needs: its undergrowth entries' meshes.
    void registerResources(CommonCore::tvResourceHandler& handler) const;
    // The two hooks after loading.
    void prepare() { ++m_preparations; }
    void prepareRendering() { ++m_preparations; }
    // Prepares its materials for terrain (the map loading), then hands
    // over to its material record once the maps are linked.
    void prepareForTerrain(dnoTerrain* terrain) { m_terrain = terrain; }
    void finishPreparation() { m_finished = true; }
    void setShaderParameters(PSSG::PShaderInstance* instance) const { applyToShaderInstance(instance, nullptr); }
    // Hands each texture it binds to list's preparation with request mask.
    void visitTextures(PSSG::PDX11CommandList& list, uint32_t mask) const;

    const dnoTerrain* getPreparedTerrain() const { return m_terrain; }
    bool isFinished() const { return m_finished; }

    // Copies are not supported: 24.
    PSSG::PResult cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler) override;
    bool isModified() const { return m_modified; }
    void setModified(bool modified) { m_modified = modified; }
    // When modified: writes the database into the folder of path twice,
    // compressed binary under the path's file name and as text under the
    // same name with extension ".ktmttxt". The first failure is the answer
    // and the set stays modified; only when both were written is the mark
    // cleared. 0 without writing when not modified. fileSystem: as the
    // database saves take it (null: the game-data file system).
    PSSG::PResult saveIfModified(const char* path, uioFileSystemInterface* fileSystem = nullptr);

    // The object name of the older form.
    static constexpr const char* c_objectName = "terrainMaterials";
    // Extension of the text copy saveIfModified writes.
    static constexpr const char* c_textExtension = ".ktmttxt";
    // Element "TERRAIN_MATERIALS" (parent "MATERIAL"): undergrowth.
    static PSSG::PElement s_element;

private:
    dnoTerrain* m_terrain = nullptr;
    uint32_t m_preparations = 0;
    bool m_finished = false;
    bool m_modified = false;
    void releaseLinks();

    CommonCore::tvVector<PSSG::PMaterial*> m_materials;
    PSSG::PObject* m_undergrowth = nullptr;
    // Owned by the database (made at run time, never saved).
    PSSG::PArrayTexture* m_arrays[3] = {nullptr, nullptr, nullptr};

public:
    // Child record "TERRAIN_MATERIAL_OBJECT": material.
    static PSSG::PElement s_slotElement;
};

} // namespace Tarvel
