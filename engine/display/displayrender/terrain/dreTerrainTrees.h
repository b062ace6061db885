// dreTerrainTrees.h
// What a terrain carries on top of its ground: the tree data (tree types,
// each a mesh file with its properties and a list of instance matrices in
// the terrain's space, the object "trees" of the terrain's resource
// database) and the two instance renderers that draw trees and undergrowth
// near the camera. The terrain owns both renderers and drives them through
// initialise, enable, regenerate and release; edits of the tree data go to
// the renderer as well so that it never draws a stale instance. Main thread
// or under the level lock; the undergrowth's per-frame update runs in the
// renderer's node update.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvString.h"
#include "common/commoncore/tvVector.h"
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

// The properties of a tree type; the mesh file name is among them.
struct dreTerrainTreeTypeRecord
{
    CommonCore::tvString m_meshFileName;
    // The value the editor's type list shows beside the name.
    uint32_t m_value = 0;
    float m_properties[4] = {};
};

struct dreTerrainTreeType
{
    dreTerrainTreeTypeRecord m_record;
    CommonCore::tvVector<PSSG::PMatrix4> m_instances;
    // The meshes the type was linked to in the file (not owned; may be
    // null), and the root node it draws (not owned).
    PSSG::PNode* m_linkedMeshes[2] = {nullptr, nullptr};
    PSSG::PNode* m_meshRoot = nullptr;
};

// One stroke of the editor's tree brush.
struct dreTerrainTreePaintStroke
{
    float m_x = 0.0f;
    float m_y = 0.0f;
    float m_radius = 0.0f;
    int32_t m_mode = 0;
};

class TV_EXPORT dreTerrainTreesData : public PSSG::PObject
{
public:
    dreTerrainTreesData(PSSG::PDatabase* database, const char* name) : PSSG::PObject(database, name) {}
    const PSSG::PElement* getElement() const override { return &s_element; }
    bool isTypeOf(const PSSG::PElement* type) const override { return s_element.isTypeOf(type); }

    uint32_t getTypeCount() const { return m_types.size(); }
    // Null past the end.
    dreTerrainTreeType* getType(uint32_t index) { return index < m_types.size() ? &m_types[index] : nullptr; }
    // The index of the type of that mesh file, -1 when there is none.
    int32_t findType(const char* meshFileName) const;
    // Appends a type; its index, or -1 when the name is empty or taken.
    int32_t addType(const char* meshFileName);
    // Inserts a type before index (at most the count); false when the name
    // is empty or taken or the index is past the end.
    bool insertType(const char* meshFileName, uint32_t index);
    // False without such a type.
    bool removeType(const char* meshFileName);
    // The list of the editor: each type's name and record value, in order.
    void listTypes(CommonCore::tvVector<const CommonCore::tvString*>& names,
                   CommonCore::tvVector<uint32_t>& values) const;

    // Instances of type index; the calls do nothing for a missing type or
    // instance number.
    void addInstance(uint32_t type, const PSSG::PMatrix4& matrix);
    void removeInstance(uint32_t type, uint32_t instance);
    void setInstances(uint32_t type, const CommonCore::tvVector<PSSG::PMatrix4>& instances);
    uint32_t getInstanceCount(uint32_t type) const
    {
        return type < m_types.size() ? m_types[type].m_instances.size() : 0;
    }

    void paint(const dreTerrainTreePaintStroke& stroke) { m_lastStroke = stroke, ++m_strokes; }
    uint32_t getStrokeCount() const { return m_strokes; }

    // Preparation once the terrain's maps are linked. Step 1: a type
    // without mesh file name takes the name of the database of its first
    // linked mesh, else of its second; a type with neither goes.
    void prepareLinkedMeshes();
    // Step 2: every type's mesh root becomes the root node of the loaded
    // database of its mesh file, or of c_missingMeshFile when that is not
    // loaded (null when neither is).
    void prepareMeshRoots();
    // True once after the data library of the tree types was reloaded.
    bool hasChangedAfterReload()
    {
        const bool changed = m_changed;
        m_changed = false;
        return changed;
    }
    void markChangedByReload() { m_changed = true; }

    // The file form: one "TERRAINTREETYPE" child per type (its mesh file,
    // value and properties), each followed by one "TERRAINTREEINSTANCE"
    // child per instance (the sixteen floats of its matrix, row by row).
    // Children of another kind end the list. 6 for a type without mesh.
    PSSG::PResult load(PSSG::PParser& parser);
    PSSG::PResult save(PSSG::PParser& parser);
    // The element types and their load and save; false when the table of
    // load functions is full.
    static bool s_registerElementTypes();

    static constexpr const char* c_objectName = "trees";
    static constexpr const char* c_missingMeshFile = "engine_default_interrogation_mark.pgz";
    // Element "TERRAINTREESDATA" (parent "XXX") and its two children.
    static PSSG::PElement s_element;
    static PSSG::PElement s_typeElement;
    static PSSG::PElement s_instanceElement;

private:
    CommonCore::tvVector<dreTerrainTreeType> m_types;
    dreTerrainTreePaintStroke m_lastStroke;
    uint32_t m_strokes = 0;
    bool m_changed = false;
};

// What the two instance renderers share: the calls the terrain makes and
// counts of them (the renderers' drawing itself lives with the renderer).
class TV_EXPORT dreTerrainInstanceRenderer
{
public:
    // Release modes.
    static constexpr int32_t c_releaseDestroy = 0;
    static constexpr int32_t c_releaseEdit = 1;
    static constexpr int32_t c_releaseRebuild = 2;

    dreTerrainInstanceRenderer(dnoTerrain* terrain, uint32_t databaseId, float cellSize)
        : m_terrain(terrain), m_databaseId(databaseId), m_cellSize(cellSize)
    {
    }
    virtual ~dreTerrainInstanceRenderer() = default;
    dreTerrainInstanceRenderer(const dreTerrainInstanceRenderer&) = delete;
    dreTerrainInstanceRenderer& operator=(const dreTerrainInstanceRenderer&) = delete;

    void initialise() { ++m_initialisations; }
    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool isEnabled() const { return m_enabled; }
    void regenerate() { ++m_regenerations; }
    void release(int32_t mode)
    {
        m_lastReleaseMode = mode;
        ++m_releases;
    }
    // Appends the renderer's collision trees (the physics layer asks them
    // for ground heights); none until instances collide.
    void gatherCollisionTrees(CommonCore::tvVector<phTerrainCollisionTrees*>& trees) const
    {
        for (phTerrainCollisionTrees* tree : m_collisionTrees)
            trees.push_back(tree);
    }

    dnoTerrain* getTerrain() const { return m_terrain; }
    uint32_t getDatabaseId() const { return m_databaseId; }
    float getCellSize() const { return m_cellSize; }
    uint32_t getInitialisationCount() const { return m_initialisations; }
    uint32_t getRegenerationCount() const { return m_regenerations; }
    uint32_t getReleaseCount() const { return m_releases; }
    int32_t getLastReleaseMode() const { return m_lastReleaseMode; }

protected:
    CommonCore::tvVector<phTerrainCollisionTrees*> m_collisionTrees; // not owned

private:
    dnoTerrain* m_terrain;
    uint32_t m_databaseId;
    float m_cellSize;
    uint32_t m_initialisations = 0;
    uint32_t m_regenerations = 0;
    uint32_t m_releases = 0;
    int32_t m_lastReleaseMode = -1;
    bool m_enabled = false;
};

// The tree renderer; its render nodes are named c_renderNodeName.
class TV_EXPORT dreTerrainTrees final : public dreTerrainInstanceRenderer
{
public:
    dreTerrainTrees(dnoTerrain* terrain, uint32_t databaseId, dreTerrainTreesData* data, float cellSize)
        : dreTerrainInstanceRenderer(terrain, databaseId, cellSize), m_data(data)
    {
    }
    void addInstance(uint32_t, const PSSG::PMatrix4&) { ++m_instanceEdits; }
    void setInstances(uint32_t, const CommonCore::tvVector<PSSG::PMatrix4>&) { ++m_instanceEdits; }
    // The renderer is given the removed instance's matrix.
    void removeInstance(uint32_t, const PSSG::PMatrix4&) { ++m_instanceEdits; }
    void paint(const dreTerrainTreePaintStroke&) { ++m_strokes; }

    dreTerrainTreesData* getData() const { return m_data; }
    uint32_t getInstanceEditCount() const { return m_instanceEdits; }
    uint32_t getStrokeCount() const { return m_strokes; }

    static constexpr const char* c_renderNodeName = "trees";

private:
    dreTerrainTreesData* m_data; // not owned
    uint32_t m_instanceEdits = 0;
    uint32_t m_strokes = 0;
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

// The undergrowth renderer; its render nodes are named c_renderNodeName. It
// draws over the terrain's blend grid.
class TV_EXPORT dreTerrainUndergrowth final : public dreTerrainInstanceRenderer
{
public:
    dreTerrainUndergrowth(dnoTerrain* terrain, uint32_t databaseId, float cellSize)
        : dreTerrainInstanceRenderer(terrain, databaseId, cellSize)
    {
    }
    // The per-frame update; answers the work still pending (cells to grow).
    uint32_t update(const dreCameraData& view, double time);
    void updateSetting(uint32_t) { ++m_settingUpdates; }
    void forwardValue(int32_t value) { m_forwardedValue = value; }

    void setPendingWork(uint32_t pending) { m_pending = pending; }
    uint32_t getUpdateCount() const { return m_updates; }
    uint32_t getSettingUpdateCount() const { return m_settingUpdates; }
    int32_t getForwardedValue() const { return m_forwardedValue; }

    static constexpr const char* c_renderNodeName = "UndergrowthRN";

private:
    uint32_t m_pending = 0;
    uint32_t m_updates = 0;
    uint32_t m_settingUpdates = 0;
    int32_t m_forwardedValue = 0;
};

// Registers the terrain-rendering object types (materials old and new, tree
// data) with the scene graph; false when the tree data's load functions
// could not be registered.
TV_EXPORT bool dreRegisterTerrainElementTypes();

} // namespace Tarvel
