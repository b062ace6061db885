// dreTerrainInstances.h
// The shared machinery of a terrain's many copies of a few meshes (trees
// and undergrowth): the terrain is cut into a grid of square zones; each
// zone owns one root node and, per model with copies in it, one set of
// render nodes whose multi-instance streams draw the model once per matrix
// of the zone's matrix array for that model.
//
// Every scene object of a container lives in the one database its factory
// names; every operation that makes, moves or drops them runs while that
// database is write-locked (dreTerrainInstancesDatabaseLock). The matrix
// arrays have no lock of their own: they change only under that lock.
// Asynchronous tasks that work on a zone hold a reference on it; the zone's
// destructor waits for them.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvFileName.h"
#include "common/commoncore/tvVector.h"
#include "engine/display/displayrender/terrain/dreTerrainModelDesc.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/nodes/PSSGNode.h"
#include "scenegraph/renderdata/PSSGPlatformData.h"
#include "scenegraph/renderdata/PSSGRefCountedObject.h"
#include "scenegraph/shading/PSSGRenderInstance.h"

#include <cstdint>

namespace PSSG
{
class PDatabase;
class PLODRenderNode;
class PRenderInterface;
class PRenderNode;
class PTexture;
} // namespace PSSG

namespace Tarvel
{
class dnoTerrain;
class dreTerrainInstancesZoneRoot;
class phTerrainCollisionTrees;

// Node-mask bits a zone reads and writes.
struct dreTerrainInstanceMasks
{
    static constexpr uint32_t c_shadowOnly = 0x1;  // drawn in shadow passes only
    static constexpr uint32_t c_highlight = 0x20;  // the editor's selection display
    static constexpr uint32_t c_splitShift = 7;    // split-shadow level << 7
    static constexpr uint32_t c_splitMask = 0x380; // the split-shadow level
    static constexpr uint32_t c_noShadow = 0x400;  // casts no shadow
    static constexpr uint32_t c_hidden = 0x100000; // the render traversal skips the node
    // What a tree zone keeps of its root's mask: hidden and shadow settings go.
    static constexpr uint32_t c_treeRootKeep = 0xFFEFF87Fu;
};

// Makes and drops every scene object of a container's zones. The plain
// factory creates in the locked database under unique names, marks objects
// transient (never saved) and destroys them on release; the undergrowth's
// pooling factory derives from it.
class TV_EXPORT dreTerrainInstancesNodeFactory
{
public:
    // pool: the node the pooling variant parks released nodes under (the
    // terrain node); databaseId: where objects are made.
    dreTerrainInstancesNodeFactory(PSSG::PNode* pool, uint32_t databaseId) : m_pool(pool), m_databaseId(databaseId) {}
    virtual ~dreTerrainInstancesNodeFactory() = default;
    dreTerrainInstancesNodeFactory(const dreTerrainInstancesNodeFactory&) = delete;
    dreTerrainInstancesNodeFactory& operator=(const dreTerrainInstancesNodeFactory&) = delete;

    // Null when no database is locked or the object cannot be made or added.
    virtual PSSG::PRenderNode* createRenderNode(const char* name);
    virtual PSSG::PLODRenderNode* createLODRenderNode(const char* name);
    virtual void releaseNode(PSSG::PNode* node);
    virtual PSSG::PRenderStreamMultiInstance* createRenderStream(const char* name);
    virtual void releaseRenderStream(PSSG::PRenderStreamMultiInstance* stream);
    virtual PSSG::PTexture* createTexture(const char* name);
    virtual void releaseTexture(PSSG::PTexture* texture);
    virtual void flush() {}
    virtual void onIdle() {}
    virtual bool ownsNode(const PSSG::PNode* /*node*/) const { return false; }
    virtual bool ownsRenderStream(const PSSG::PRenderStreamMultiInstance* /*stream*/) const { return false; }
    // Drops what it keeps without destroying it (the database that holds
    // the objects is destroying them itself).
    virtual void forget() {}

    PSSG::PNode* getPool() const { return m_pool; }
    uint32_t getDatabaseId() const { return m_databaseId; }
    // The database while a dreTerrainInstancesDatabaseLock holds it, else
    // null.
    PSSG::PDatabase* getDatabase() const { return m_database; }
    void setDatabase(PSSG::PDatabase* database) { m_database = database; }

protected:
    // Creates type under a unique form of name in the locked database,
    // transient; null on any failure (the object is then destroyed).
    PSSG::PObject* create(const PSSG::PElement* type, const char* name);

    PSSG::PNode* m_pool;
    uint32_t m_databaseId;
    PSSG::PDatabase* m_database = nullptr;
};

// Write-locks the factory's database for a scope and lends it to the
// factory; the previous loan comes back at the end (the lock is recursive
// for its holder). getDatabase() is null when the database is not there.
class TV_EXPORT dreTerrainInstancesDatabaseLock
{
public:
    explicit dreTerrainInstancesDatabaseLock(dreTerrainInstancesNodeFactory& factory);
    ~dreTerrainInstancesDatabaseLock();
    dreTerrainInstancesDatabaseLock(const dreTerrainInstancesDatabaseLock&) = delete;
    dreTerrainInstancesDatabaseLock& operator=(const dreTerrainInstancesDatabaseLock&) = delete;
    PSSG::PDatabase* getDatabase() const { return m_lock.getDatabase(); }

private:
    PSSG::PDatabaseWriteLock m_lock;
    dreTerrainInstancesNodeFactory& m_factory;
    PSSG::PDatabase* m_previous;
};

// The instances of one model in one zone, relative to the zone root; the
// model's streams read the array directly.
class dreTerrainInstanceMatrices final : public PSSG::PRenderInstanceList
{
public:
    uint32_t getElementCount() const override { return m_matrices.size(); }
    CommonCore::tvVector<PSSG::PMatrix4> m_matrices;
};

class TV_EXPORT dreTerrainInstancesZone : public PSSG::PRefCountedObject
{
public:
    // A render node of the model and the zone's node that draws it.
    struct dreModelNodeToNode
    {
        const PSSG::PRenderNode* m_sourceNode = nullptr;
        PSSG::PRenderNode* m_node = nullptr;
    };
    // One model present in the zone, keyed by (m_source, m_desc).
    struct dreModelInfos
    {
        PSSG::PNode* m_source = nullptr;
        const dreTerrainModelDesc* m_desc = nullptr;
        CommonCore::tvVector<PSSG::PRenderStreamMultiInstance*> m_streams;
        CommonCore::tvVector<dreModelNodeToNode> m_nodes;
        dreTerrainInstanceMatrices m_matrices;
        PSSG::PLODRenderNode* m_lodNode = nullptr;
    };

    // Makes the root "<parent>_<kind>_<index>" in parent's database (the
    // factory's database must be locked): empty box, hidden, local matrix
    // the zone's matrix (translation centre x 100).
    dreTerrainInstancesZone(dnoTerrain* terrain, PSSG::PNode* parent, dreTerrainInstancesNodeFactory* factory,
                            const PSSG::PVector4& centre, const PSSG::PVector4& size, uint32_t index, bool collision,
                            const char* kind);
    // Waits until no task holds the zone, then clears without destroying
    // nodes.
    ~dreTerrainInstancesZone() override;

    const char* getName() const override;
    // The owner deletes zones; the last release does nothing.
    void destroy() override {}
    // The resource manager's object binding of the zone (urmBindTasks):
    // gathers the dependencies of every stream under the render lock, so
    // that the shader groups, streams and indices of the models it was
    // handed with reach the device. The split bind's main-thread part
    // leaves the work to the worker part that follows.
    void bind(PSSG::PRenderContext* context, const PSSG::PBindPhase& phase) override;
    // Hands every stream of every model to the scene graph's dependency
    // gathering, so that the shaders, streams and indices of new streams
    // reach the device. Callers hold the render-context lock.
    virtual void gatherDependencies(PSSG::PRenderInterface* collector, const PSSG::PPlatformDataRequest& flags);
    // The same with the render interface's collector and {7, -1}, under
    // PSSG::PRenderContextLock; what every caller runs after a change.
    // Nothing without a render interface.
    void gatherDependenciesUnderRenderLock();
    // Destroys every model; with destroyNodes also withdraws, releases and
    // forgets the root.
    virtual void clear(bool destroyNodes);
    // Lets go of the root and every model without touching a scene object:
    // for a database that is destroying them itself, in an order of its own.
    virtual void forgetNodes();

    // True when the root's box changed size. An empty list or a hidden
    // model adds nothing.
    bool addInstances(const dreTerrainModelDesc* desc, PSSG::PNode* source, const PSSG::PMatrix4* matrices,
                      uint32_t count);
    bool addInstance(const dreTerrainModelDesc* desc, PSSG::PNode* source, const PSSG::PMatrix4& matrix)
    {
        return addInstances(desc, source, &matrix, 1);
    }
    bool addWorldInstance(const dreTerrainModelDesc* desc, PSSG::PNode* source, const PSSG::PMatrix4& worldMatrix);
    // Removes the first instance equal in all sixteen floats to the world
    // matrix taken into the zone (the last one moves into its place).
    void removeInstance(PSSG::PNode* source, const dreTerrainModelDesc* desc, const PSSG::PMatrix4& worldMatrix);
    void removeModel(PSSG::PNode* source, const dreTerrainModelDesc* desc);
    // Destroys every model and empties the root's box.
    void removeAll();
    // Puts every instance on the terrain's surface.
    void snapToTerrain(const dnoTerrain& terrain);
    void setModelLod(const dreTerrainModelDesc* desc, const dreTerrainModelDesc& lodSettings);

    // The render manager's level-of-detail check of one model: the render
    // nodes below meshRoot sorted by their names as addInstances sorts them,
    // reported with levelName, desc's meshName, the kind "terrain", label and
    // desc's isLODSystem. The number of problems; 0 without a mesh root.
    static uint32_t validateModelLod(const dreTerrainModelDesc& desc, const char* levelName, PSSG::PNode* meshRoot,
                                     const char* label);

    int32_t findModelIndex(const dreTerrainModelDesc* desc, const PSSG::PNode* source) const;
    dreModelInfos* findModel(const dreTerrainModelDesc* desc, const PSSG::PNode* source) const;

    uint32_t getModelCount() const { return m_models.size(); }
    dreModelInfos* getModel(uint32_t index) const { return m_models[index]; }
    dreTerrainInstancesZoneRoot* getRoot() const { return m_root; }
    const PSSG::PMatrix4& getMatrix() const { return m_matrix; }
    const PSSG::PMatrix4& getInverseMatrix() const { return m_inverseMatrix; }
    const PSSG::PVector4& getCentre() const { return m_centre; }
    const PSSG::PVector4& getSize() const { return m_size; }
    uint32_t getIndex() const { return m_index; }
    bool getRegisterInLevel() const { return m_registerInLevel; }
    // Whether the root is in the level's visibility structures now.
    bool isRootRegistered() const { return m_rootRegistered; }
    phTerrainCollisionTrees* getCollisionTrees() const { return m_collisionTrees; }

    // A box is empty when its smallest extent over x, y and z is 0 or less.
    static bool s_isBoxEmpty(const PSSG::PVector4& minimum, const PSSG::PVector4& maximum);
    static void s_resetBox(PSSG::PNode& node);

protected:
    // Tree zones: the root takes part in the level's visibility structures.
    void setRegisterInLevel(bool value) { m_registerInLevel = value; }
    bool rootHasBox() const;
    // Into (out of) the level's visibility structures; nothing outside a
    // level or for an empty box.
    void registerRoot();
    void withdrawRoot();

    dreTerrainInstancesNodeFactory* m_factory;
    bool m_registerInLevel = false;
    bool m_rootRegistered = false;
    CommonCore::tvVector<dreModelInfos*> m_models;
    PSSG::PMatrix4 m_matrix;
    PSSG::PMatrix4 m_inverseMatrix;
    dreTerrainInstancesZoneRoot* m_root = nullptr;
    PSSG::PVector4 m_centre{};
    PSSG::PVector4 m_size{};
    dnoTerrain* m_terrain;
    uint32_t m_index;
    bool m_collision;
    phTerrainCollisionTrees* m_collisionTrees = nullptr; // owned, with collision only

private:
    enum class Role
    {
        ShadowOnly,
        CastsShadows,
        NoShadow
    };
    dreModelInfos* createModel(const dreTerrainModelDesc* desc, PSSG::PNode* source, float scaleMax);
    PSSG::PRenderNode* createModelNode(dreModelInfos& model, const PSSG::PRenderNode& sourceMesh, Role role,
                                       float scaleMax);
    void createStreams(dreModelInfos& model, const PSSG::PRenderNode& sourceMesh, PSSG::PRenderNode& node);
    // Sizes, radii and boxes of the model's nodes from its matrices; true
    // when the root's box changed size.
    bool updateModelBounds(dreModelInfos& model, float scaleMax);
    void destroyModel(dreModelInfos& model);
    void recomputeRootBox();
    // Merges the box into node and upwards until the root.
    bool mergeBoxUpwards(PSSG::PNode* node, PSSG::PVector4 minimum, PSSG::PVector4 maximum);
};

// The zone grid over a terrain; tree and undergrowth containers derive.
class TV_EXPORT dreTerrainInstances
{
public:
    // Makes the container's node "<kind>-<terrain>" under the terrain.
    dreTerrainInstances(dnoTerrain* terrain, dreTerrainInstancesNodeFactory* factory, const char* kind,
                        float nominalZoneSize);
    // Deletes the zones (clear(false) each) and calls onZonesCleared; the
    // derived containers delete the factory.
    virtual ~dreTerrainInstances();
    dreTerrainInstances(const dreTerrainInstances&) = delete;
    dreTerrainInstances& operator=(const dreTerrainInstances&) = delete;

    virtual void onZonesCleared() {}
    virtual dreTerrainInstancesZone* createZone(PSSG::PNode* root, uint32_t index, const PSSG::PVector4& centre,
                                                const PSSG::PVector4& size) = 0;
    virtual void onZonesBuilt() = 0;

    void buildZones();
    void rebuildZones();
    // 0 keeps the zones' nodes, 1 destroys them, 2 also the container node.
    void clearZones(uint32_t mode);
    // Deletes the zones without touching their scene objects, which a
    // database being destroyed destroys itself; the factory forgets its own.
    virtual void abandonZones();

    dreTerrainInstancesZone* getZoneAt(const PSSG::PVector4& worldPosition) const;
    // Clamped into the grid.
    void getZoneIndices(const PSSG::PVector4& worldPosition, uint32_t& column, uint32_t& row) const;
    dreTerrainInstancesZone* getZone(uint32_t column, uint32_t row) const;
    void removeModel(PSSG::PNode* source, const dreTerrainModelDesc* desc);
    // Switches every zone root as a scene object (instantiated or not):
    // only an enabled root registered in the level has its nodes drawn.
    void setZonesEnabled(bool enabled);
    void collectCollisionTrees(CommonCore::tvVector<phTerrainCollisionTrees*>& list) const;
    void highlightModel(bool registered, const PSSG::PNode* source);

    dreTerrainInstancesNodeFactory* getFactory() const { return m_factory; }
    PSSG::PNode* getRoot() const { return m_root; }
    uint32_t getColumns() const { return m_columns; }
    uint32_t getRows() const { return m_rows; }
    uint32_t getZoneCount() const { return m_zones.size(); }
    dreTerrainInstancesZone* getZoneByIndex(uint32_t index) const { return m_zones[index]; }
    const float* getZoneSize() const { return m_zoneSize; }
    const float* getOrigin() const { return m_origin; }

protected:
    void deleteZones(bool destroyNodes);

    dreTerrainInstancesNodeFactory* m_factory;
    dnoTerrain* m_terrain;
    CommonCore::tvVector<dreTerrainInstancesZone*> m_zones;
    PSSG::PNode* m_root = nullptr;
    float m_zoneSize[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
    float m_origin[2] = {-1.0f, -1.0f};
    float m_nominalZoneSize;
    uint32_t m_columns = 0;
    uint32_t m_rows = 0;
};

} // namespace Tarvel
