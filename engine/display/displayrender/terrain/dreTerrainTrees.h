// dreTerrainTrees.h
// What a terrain carries on top of its ground: the tree data (tree models,
// each a mesh database with its description and its instance matrices in
// the terrain's space, the object "trees" of the terrain's resource
// database), the tree container that draws them through the terrain's
// instance zones, and the undergrowth renderer. The terrain owns both; edits
// of the tree data go to the tree container as well so that it never draws
// a stale instance. Main thread or under the level lock; the undergrowth's
// per-frame update runs in the renderer's node update.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvString.h"
#include "common/commoncore/tvVector.h"
#include "engine/display/displayrender/terrain/dreTerrainInstances.h"
#include "engine/display/displayrender/terrain/dreTerrainModelDesc.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGObject.h"
#include "scenegraph/nodes/PSSGNode.h"
#include "scenegraph/os/PSSGResult.h"

#include <cstdint>

namespace PSSG
{
class PParser;
}

namespace Tarvel
{
class dnoTerrain;
class phTerrainCollisionTrees;
struct dreCameraData;

class dreTerrainTreesData;

// One tree model (a mesh database) and its instances: the instance
// matrices relative to the terrain node, in world units, and the bucket
// grid over them that speeds up the queries (cells of c_bucketSize world
// units, built on the first query and kept up to date by every edit).
struct TV_EXPORT dreTerrainTreeModelAndItsInstancesParameters
{
    dreTerrainTreesData* m_owner = nullptr;
    dreTerrainModelDesc m_desc;
    // The older way of naming the model in files (read, never written);
    // the name of the linked object's database becomes meshName.
    PSSG::PNode* m_rootNodeLink = nullptr;
    PSSG::PNode* m_renderNodeLink = nullptr;
    // Root node of the mesh database (not owned).
    PSSG::PNode* m_meshNode = nullptr;
    CommonCore::tvVector<PSSG::PMatrix4> m_instances;
    bool m_bucketsBuilt = false;
    // Per cell (row by row), the indices of the instances in it.
    CommonCore::tvVector<CommonCore::tvVector<uint32_t>> m_buckets;
    float m_bucketOrigin[2] = {};
    uint32_t m_bucketColumns = 0;
    uint32_t m_bucketRows = 0;

    static constexpr float c_bucketSize = 400.0f;
    static constexpr float c_bucketScale = 0.0025f;

    // (Re)builds the grid over a terrain of that extent in terrain units.
    void buildBuckets(float extentX, float extentY);
    // The cell of a position (clamped into the grid); the grid must be built.
    uint32_t bucketColumnOf(float x) const;
    uint32_t bucketRowOf(float y) const;
    uint32_t bucketOf(const PSSG::PMatrix4& matrix) const
    {
        return bucketRowOf(matrix.m_rows[3].y) * m_bucketColumns + bucketColumnOf(matrix.m_rows[3].x);
    }
};

// One stroke of the editor's tree brush.
struct dreTerrainTreePaintStroke
{
    float m_x = 0.0f;
    float m_y = 0.0f;
    float m_radius = 0.0f;
    int32_t m_mode = 0;
};

// The trees of a terrain (the object "trees" of the terrain's resource
// database): per tree model its description, mesh root and instances.
// Model and instance indices beyond the counts are refused (false, 0, -1
// or no effect).
class TV_EXPORT dreTerrainTreesData : public PSSG::PObject
{
public:
    using Model = dreTerrainTreeModelAndItsInstancesParameters;

    dreTerrainTreesData(PSSG::PDatabase* database, const char* name) : PSSG::PObject(database, name) {}
    const PSSG::PElement* getElement() const override { return &s_element; }
    bool isTypeOf(const PSSG::PElement* type) const override { return s_element.isTypeOf(type); }

    uint32_t getTreeModelCount() const { return m_models.size(); }
    // Null past the end.
    Model* getTreeModel(uint32_t index) { return index < m_models.size() ? &m_models[index] : nullptr; }
    const Model* getTreeModel(uint32_t index) const { return index < m_models.size() ? &m_models[index] : nullptr; }

    // Loads the mesh database now (the utility resource manager's
    // synchronous loading) and appends a model of it; its index, or -1 when
    // the mesh cannot be loaded or has no root node.
    int32_t addTreeModel(const char* meshName);
    // The same with the mesh root already found (may be null: the model
    // then draws nothing until loadTreeMeshNodes finds one).
    int32_t addTreeModel(const char* meshName, PSSG::PNode* meshNode);
    // As addTreeModel at position index (0 .. count); false for a larger one.
    bool insertTreeModel(const char* meshName, uint32_t index);
    bool insertTreeModel(const char* meshName, PSSG::PNode* meshNode, uint32_t index);
    // Releases the record and removes it; the later models move down.
    bool removeTreeModel(const char* meshName);
    bool removeTreeModelAt(uint32_t index);
    // Exact comparison of the stored name; -1 when there is none.
    int32_t findTreeModel(const char* meshName) const;
    uint32_t getInstanceCount(uint32_t index) const
    {
        return index < m_models.size() ? m_models[index].m_instances.size() : 0;
    }
    uint32_t getInstanceCount(const char* meshName) const
    {
        const int32_t index = findTreeModel(meshName);
        return index >= 0 ? getInstanceCount(uint32_t(index)) : 0;
    }
    // Appends (description, instance count) of every model.
    void listTreeModels(CommonCore::tvVector<const dreTerrainModelDesc*>& descs,
                        CommonCore::tvVector<uint32_t>& counts) const;
    // Copies the drawing settings (LOD system and distances, shadow split,
    // texture-streaming factor, hidden flag); the name stays.
    void setTreeModelSettings(uint32_t index, const dreTerrainModelDesc& settings);
    // Null past the end.
    const char* getMeshName(uint32_t index) const;
    PSSG::PNode* getMeshNode(uint32_t index) const;
    const dreTerrainModelDesc* getDesc(uint32_t index) const;

    // The instance's index, -1 for a missing model.
    int32_t addTreeInstance(uint32_t model, const PSSG::PMatrix4& matrix);
    void addTreeInstances(uint32_t model, const CommonCore::tvVector<PSSG::PMatrix4>& matrices);
    // The last instance takes the removed one's place.
    bool removeTreeInstance(uint32_t model, uint32_t instance);
    void clearTreeInstances(uint32_t model);
    // Identity for a missing instance.
    PSSG::PMatrix4 getTreeInstance(uint32_t model, uint32_t instance) const;
    void setTreeInstance(uint32_t model, uint32_t instance, const PSSG::PMatrix4& matrix);
    void replaceTreeInstances(uint32_t model, const CommonCore::tvVector<PSSG::PMatrix4>& matrices);
    // Every instance of every model, in model order.
    void collectAllInstances(CommonCore::tvVector<PSSG::PMatrix4>& matrices) const;
    // Overwrites the instances of all models in that order (the counts stay;
    // a shorter list leaves the rest); the bucket grids are rebuilt on the
    // next query.
    void setAllInstances(const CommonCore::tvVector<PSSG::PMatrix4>& matrices);

    // Appends the indices of the instances of model whose horizontal
    // distance from centre (x and y) is less than radius.
    void findInstancesInRadius(const dnoTerrain& terrain, uint32_t model, const PSSG::PVector4& centre, float radius,
                               CommonCore::tvVector<uint32_t>& found);
    // The same without the grid, instance by instance (the reference the
    // grid is measured against).
    void findInstancesInRadiusLinear(uint32_t model, const PSSG::PVector4& centre, float radius,
                                     CommonCore::tvVector<uint32_t>& found) const;

    // Every instance in the bucket cells covering x0..x1, y0..y1 (clamped
    // into the grid; none when a first corner lies after the second) stands
    // on the terrain: its translation's z becomes the terrain height there
    // (outside the terrain, the lowest height).
    void snapInstancesToTerrain(const dnoTerrain& terrain, float x0, float x1, float y0, float y1);

    void paint(const dreTerrainTreePaintStroke& stroke) { m_lastStroke = stroke, ++m_strokes; }
    uint32_t getStrokeCount() const { return m_strokes; }

    // After loading: a model named only through a legacy link takes the
    // name of the linked object's database (and is saved with meshName
    // from then on); a model with neither name nor link goes.
    void removeModelsWithoutMesh();
    // Every model's mesh root becomes the root node of the loaded database
    // of its meshName (never loaded here), or of c_missingMeshFile.
    void loadTreeMeshNodes();
    // Every model's description takes what the render-side libraries say
    // of its mesh (the same rules as an undergrowth entry); true when a
    // value changed.
    bool refreshFromLibraries();
    // True once after the data library of the tree models was reloaded.
    bool hasChangedAfterReload()
    {
        const bool changed = m_changed;
        m_changed = false;
        return changed;
    }
    void markChangedByReload() { m_changed = true; }

    // "numberOfTreeModels", the object part, then one "TERRAINTREES_DATAPERMODEL"
    // child per model with one "TERRAINTREES_INSTANCEPARAMETERS" child per
    // instance (its four matrix rows "matrixCol0" .. "matrixCol3"). Missing
    // required attributes or children, and counts above the children
    // present, are corrupt data (6).
    PSSG::PResult load(PSSG::PParser& parser);
    PSSG::PResult save(PSSG::PParser& parser);
    PSSG::PResult cloneData(dreTerrainTreesData& target) const;
    // The element types and their load and save; false when the table of
    // load functions is full.
    static bool s_registerElementTypes();

    static constexpr const char* c_objectName = "trees";
    static constexpr const char* c_missingMeshFile = "engine_default_interrogation_mark.pgz";
    // Element "TERRAINTREES_DATA" (parent "PObject") and its two child
    // records.
    static PSSG::PElement s_element;
    static PSSG::PElement s_modelElement;
    static PSSG::PElement s_instanceElement;

private:
    int32_t insertModel(const char* meshName, PSSG::PNode* meshNode, uint32_t index);
    static void releaseModel(Model& model);
    // A legacy name of a model read from the file, linked after the models.
    struct LegacyLink
    {
        bool m_root = false;
        CommonCore::tvString m_text;
    };
    PSSG::PResult loadModel(PSSG::PParser& parser, Model& model, LegacyLink& link);

    CommonCore::tvVector<Model> m_models;
    dreTerrainTreePaintStroke m_lastStroke;
    uint32_t m_strokes = 0;
    bool m_changed = false;
};

// A zone of the tree container: its root takes part in the level's
// visibility structures and is drawn and casts shadows like any node (the
// hidden and shadow-setting bits of its flags are cleared).
class TV_EXPORT dreTerrainTreesZone final : public dreTerrainInstancesZone
{
public:
    dreTerrainTreesZone(dnoTerrain* terrain, PSSG::PNode* parent, dreTerrainInstancesNodeFactory* factory,
                        const PSSG::PVector4& centre, const PSSG::PVector4& size, uint32_t index, bool collision);
    static constexpr const char* c_kind = "tree";
};

// The terrain's trees drawn through the zone grid: every build of the zones
// fills them from the tree data, and the editing operations below keep them
// in step with the terrain's edits of that data (the terrain changes the
// data first, then calls the operation of the same kind here). Matrices are
// in terrain-node space, as the tree data stores them; a model is named by
// its description (inside its tree-data record) and its mesh root node.
// Every zone change runs under the factory database's write lock, and each
// changed zone then gathers the dependencies of its streams.
class TV_EXPORT dreTerrainTrees final : public dreTerrainInstances
{
public:
    // data is borrowed from the terrain; collision: the zones build
    // collision shapes for their instances.
    dreTerrainTrees(dnoTerrain* terrain, uint32_t databaseId, dreTerrainTreesData* data, float nominalZoneSize,
                    bool collision);
    // With collision.
    dreTerrainTrees(dnoTerrain* terrain, uint32_t databaseId, dreTerrainTreesData* data, float nominalZoneSize);
    // Clears the zones (their models' nodes go while the factory still
    // exists), then deletes the factory.
    ~dreTerrainTrees() override;

    dreTerrainInstancesZone* createZone(PSSG::PNode* root, uint32_t index, const PSSG::PVector4& centre,
                                        const PSSG::PVector4& size) override;
    // Every instance of every model of the tree data into the zone at its
    // translation, in model and instance order; then every zone goes to the
    // resource manager's binding.
    void onZonesBuilt() override;

    void addTreeInstance(const dreTerrainModelDesc* desc, PSSG::PNode* mesh, const PSSG::PMatrix4& matrix);
    void addTreeInstances(const dreTerrainModelDesc* desc, PSSG::PNode* mesh,
                          const CommonCore::tvVector<PSSG::PMatrix4>& matrices);
    // A matrix that no instance of the model matches in all sixteen floats
    // leaves the zone as it is.
    void removeTreeInstance(PSSG::PNode* mesh, const dreTerrainModelDesc* desc, const PSSG::PMatrix4& matrix);
    void removeTreeModel(PSSG::PNode* mesh, const dreTerrainModelDesc* desc);
    // Every zone from the one at (x0, y0) to the one at (x1, y1) (world
    // units, clamped into the grid) puts its instances on the terrain; none
    // when the first corner's zone lies after the second's. The terrain
    // holds its database's write lock around the call.
    void snapTreesToTerrain(const dnoTerrain& terrain, float x0, float x1, float y0, float y1);
    bool getCollision() const { return m_collision; }
    dreTerrainTreesData* getTreesData() const { return m_treesData; }

    static constexpr const char* c_kind = "trees";

private:
    bool m_collision;
    dreTerrainTreesData* m_treesData; // not owned
};

// One undergrowth setting: the group it shares its value with and that
// value.
struct dreTerrainUndergrowthSetting
{
    uint8_t m_group = 0;
    float m_value = 0.0f;
};

// The undergrowth's setting list.
class TV_EXPORT dreTerrainUndergrowthSettingList
{
public:
    uint32_t size() const { return m_entries.size(); }
    dreTerrainUndergrowthSetting& operator[](uint32_t index) { return m_entries[index]; }
    const dreTerrainUndergrowthSetting& operator[](uint32_t index) const { return m_entries[index]; }
    // Before index (at most the size).
    void insert(uint32_t index, const dreTerrainUndergrowthSetting& setting);
    // Marks entry index changed (nothing past the end).
    void change(uint32_t index)
    {
        if (index < m_entries.size())
            ++m_changes;
    }
    // Stores setting at index; true when the layout changed (its group
    // moved), so that the whole undergrowth must be regenerated.
    bool update(uint32_t index, const dreTerrainUndergrowthSetting& setting);
    // Accepts the editor's pair of entry values when both are inside the
    // list.
    bool setEntries(int32_t first, int32_t second) const
    {
        return first >= 0 && second >= 0 && uint32_t(first) < m_entries.size() && uint32_t(second) < m_entries.size();
    }
    uint32_t getChangeCount() const { return m_changes; }

private:
    CommonCore::tvVector<dreTerrainUndergrowthSetting> m_entries;
    uint32_t m_changes = 0;
};

// Registers the terrain-rendering object types (materials old and new, tree
// data) with the scene graph; false when the tree data's load functions
// could not be registered.
TV_EXPORT bool dreRegisterTerrainElementTypes();

} // namespace Tarvel
