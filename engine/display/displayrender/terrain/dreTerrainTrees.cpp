// dreTerrainTrees.cpp
#include "engine/display/displayrender/terrain/dreTerrainTrees.h"

#include "common/utility/urm/urmBindTasks.h"
#include "common/utility/urm/urmResourceManager.h"
#include "engine/display/displaynodes/terrain/dnoTerrain.h"
#include "engine/display/displayrender/terrain/dreTerrainInstancesZoneRoot.h"
#include "engine/display/displayrender/terrain/dreTerrainMaterial.h"
#include "engine/world/worldextra/wexDatabase.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGExtraDatabase.h"
#include "scenegraph/io/PSSGParser.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace Tarvel
{
namespace
{
// Keeps a terrain's trees as data, reads and writes them as scene-graph elements, and feeds them
// to the zones that draw them. The data object holds models with their instance matrices; a grid
// of cells, built on demand over each model, answers position queries, so edits must keep matrices
// and cells in agreement. After a load, removeModelsWithoutMesh has to settle the names before
// loadTreeMeshNodes looks meshes up by them, and onZonesBuilt needs those meshes to fill the
// zones. The container then repeats later edits in its zones. A small undergrowth setting list
// with a change counter sits beside them.
int32_t s_modelCountIndex = 0;
// Nothing here assigns these indices directly: the attribute tables below carry their addresses to
// the element definitions, and the parser calls in load and save name attributes by them. The
// elements therefore have to be registered before either runs.
int32_t s_instanceCountIndex = 0;
int32_t s_isLODSystemIndex = 0;
int32_t s_lodIndices[4] = {};
int32_t s_maxShadowSplitIndex = 0;
int32_t s_renderNodeIndex = 0;
int32_t s_rootNodeIndex = 0;
int32_t s_meshNameIndex = 0;
int32_t s_columnIndices[4] = {};

// The strings in these tables are the attribute names found in files, so renaming one stops load
// from matching files already written.
PSSG::PAttributeDefinition s_dataAttributes[] = {
    {"numberOfTreeModels", &s_modelCountIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
};
// rootNode and renderNode stay in the table because loadModel still accepts them, although save
// writes only meshName. A new attribute needs an index variable and an entry here; the element
// takes its count from std::size.
PSSG::PAttributeDefinition s_modelAttributes[] = {
    {"numberOfInstances", &s_instanceCountIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
    {"isLODSystem", &s_isLODSystemIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
    {"LOD0", &s_lodIndices[0], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"LOD1", &s_lodIndices[1], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"LOD2", &s_lodIndices[2], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"LOD3", &s_lodIndices[3], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"maxShadowSplit", &s_maxShadowSplitIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
    {"renderNode", &s_renderNodeIndex, PSSG::PE_ATTRIBUTE_KIND_STRING},
    {"rootNode", &s_rootNodeIndex, PSSG::PE_ATTRIBUTE_KIND_STRING},
    {"meshName", &s_meshNameIndex, PSSG::PE_ATTRIBUTE_KIND_STRING},
};
// The four rows of the matrix; the last is the translation.
PSSG::PAttributeDefinition s_instanceAttributes[] = {
    {"matrixCol0", &s_columnIndices[0], PSSG::PE_ATTRIBUTE_KIND_FLOAT4},
    {"matrixCol1", &s_columnIndices[1], PSSG::PE_ATTRIBUTE_KIND_FLOAT4},
    {"matrixCol2", &s_columnIndices[2], PSSG::PE_ATTRIBUTE_KIND_FLOAT4},
    {"matrixCol3", &s_columnIndices[3], PSSG::PE_ATTRIBUTE_KIND_FLOAT4},
};

using Model = dreTerrainTreeModelAndItsInstancesParameters;
using Matrices = CommonCore::tvVector<PSSG::PMatrix4>;
} // namespace

// Only this element has a create function and a parent, because it stands for a whole object.
PSSG::PElement dreTerrainTreesData::s_element("TERRAINTREES_DATA", &PSSG::PObject::s_create<dreTerrainTreesData>,
                                              &PSSG::PObject::s_element, s_dataAttributes,
                                              int32_t(std::size(s_dataAttributes)), 0);
// The model and instance elements are plain records without a create function: load and loadModel
// step through them by hand, and save writes them the same way.
PSSG::PElement dreTerrainTreesData::s_modelElement("TERRAINTREES_DATAPERMODEL", nullptr, nullptr, s_modelAttributes,
                                                   int32_t(std::size(s_modelAttributes)), 0);
PSSG::PElement dreTerrainTreesData::s_instanceElement("TERRAINTREES_INSTANCEPARAMETERS", nullptr, nullptr,
                                                      s_instanceAttributes, int32_t(std::size(s_instanceAttributes)),
                                                      0);

namespace
{
// The first root node of the loaded database of file, or null.
PSSG::PNode* rootNodeOf(const char* file)
{
    // Looks only among databases that are already loaded, which is why loadMeshRoot loads the file
    // first and loadTreeMeshNodes needs a fallback.
    return file != nullptr ? dreFirstRootNode(WorldExtra::findLoadedDatabase(file)) : nullptr;
}

// Null when the node or its database is missing, so removeModelsWithoutMesh can try an unresolved
// link without a check of its own.
const char* databaseNameOf(const PSSG::PNode* node)
{
    const PSSG::PDatabase* database = node != nullptr ? node->getDatabase() : nullptr;
    return database != nullptr ? database->getName() : nullptr;
}

// Maps a world coordinate to a column or row by shifting it so that the grid starts at 0 and
// dividing by the cell size of 400. With origin 500, position 100 gives 600 * 0.0025 = 1.5, so
// cell 1. count must be at least 1, or count - 1 would wrap around.
uint32_t clampedCell(float position, float origin, uint32_t count)
{
    const float cell = std::floor((position + origin) * Model::c_bucketScale);
    // Written as a negated comparison so that a NaN position also lands in cell 0 instead of
    // reaching the conversion to an unsigned integer.
    if (!(cell > 0.0f))
        return 0;
    // Positions beyond the far edge go into the last cell. Queries clamp in the same way, so
    // instances outside the terrain can still be found.
    return cell >= float(count) ? count - 1 : uint32_t(cell);
}

// Removes value from list (order is not kept: a cell is a set).
void eraseIndex(CommonCore::tvVector<uint32_t>& list, uint32_t value)
{
    // An instance index stands at most once in a cell, so the search ends at the first match;
    // returning at once also means the loop never continues over the reordered list.
    for (uint32_t i = 0; i < list.size(); ++i)
        if (list[i] == value)
        {
            list.removeDontPreserveOrder(i);
            return;
        }
}

// Gives an entry its new number after the instance itself has moved within m_instances. It changes
// nothing when from is not in the list.
void renameIndex(CommonCore::tvVector<uint32_t>& list, uint32_t from, uint32_t to)
{
    for (uint32_t& entry : list)
        if (entry == from)
        {
            entry = to;
            return;
        }
}

// Compares squares to avoid a square root and ignores height. The limit is exclusive: dx = 3, dy =
// 4 and radius 5 give 25 < 25, so that instance is outside.
bool withinRadius(const PSSG::PMatrix4& matrix, const PSSG::PVector4& centre, float radiusSquared)
{
    const float dx = matrix.m_rows[3].x - centre.x;
    const float dy = matrix.m_rows[3].y - centre.y;
    return dx * dx + dy * dy < radiusSquared;
}

// Samples are grid points, so n of them span n - 1 intervals: 257 samples at spacing 2 give 512.
// Zero samples give 0 rather than an unsigned wrap-around.
float extentOf(uint32_t samples, float spacing) { return float(samples > 0 ? samples - 1 : 0) * spacing; }
} // namespace

// ---- Bucket grid ----------------------------------------------------------------------------

void dreTerrainTreeModelAndItsInstancesParameters::buildBuckets(float extentX, float extentY)
{
    // One terrain unit is 100 world units, while instance positions and cells are in world units.
    // An extent of 10 becomes 1000, which puts the origin offset at 500 and needs ceil(2.5) = 3
    // columns.
    const float worldX = extentX * 100.0f;
    const float worldY = extentY * 100.0f;
    // The terrain is taken as centred on its node, so adding half the extent moves its lowest
    // coordinate to 0.
    m_bucketOrigin[0] = worldX * 0.5f;
    m_bucketOrigin[1] = worldY * 0.5f;
    // At least one column and one row exist even for an empty terrain, which clampedCell relies
    // on.
    m_bucketColumns = std::max(1u, uint32_t(std::ceil(worldX * c_bucketScale)));
    m_bucketRows = std::max(1u, uint32_t(std::ceil(worldY * c_bucketScale)));
    // Emptied before the resize so that no index from an earlier grid survives in a cell that is
    // kept.
    m_buckets.clear();
    m_buckets.resize(m_bucketColumns * m_bucketRows);
    // Runs after the origin, columns and rows are set, because bucketOf computes the cell from all
    // of them.
    for (uint32_t i = 0; i < m_instances.size(); ++i)
        m_buckets[bucketOf(m_instances[i])].push_back(i);
    m_bucketsBuilt = true;
}

uint32_t dreTerrainTreeModelAndItsInstancesParameters::bucketColumnOf(float x) const
{
    return clampedCell(x, m_bucketOrigin[0], m_bucketColumns);
}

uint32_t dreTerrainTreeModelAndItsInstancesParameters::bucketRowOf(float y) const
{
    return clampedCell(y, m_bucketOrigin[1], m_bucketRows);
}

// ---- Models ---------------------------------------------------------------------------------

int32_t dreTerrainTreesData::findTreeModel(const char* meshName) const
{
    // A null name is refused up front, so it never matches a model that has no name yet.
    if (meshName == nullptr)
        return -1;
    // Names are not kept unique; with duplicates the lowest index wins, and removeTreeModel
    // therefore removes just that one.
    for (uint32_t i = 0; i < m_models.size(); ++i)
    {
        const char* name = m_models[i].m_desc.meshName.c_str();
        if (name != nullptr && std::strcmp(name, meshName) == 0)
            return int32_t(i);
    }
    return -1;
}

// Common end of all the add and insert calls. index may equal the count, which appends. Inserting
// can move the records, so pointers obtained earlier from getTreeModel or getDesc must not be used
// afterwards.
int32_t dreTerrainTreesData::insertModel(const char* meshName, PSSG::PNode* meshNode, uint32_t index)
{
    if (meshName == nullptr || *meshName == '\0' || index > m_models.size())
        return -1;
    Model model;
    model.m_owner = this;
    model.m_desc.meshName = meshName;
    // May be null; onZonesBuilt then passes over the model.
    model.m_meshNode = meshNode;
    (void)dreRefreshModelDescFromLibraries(model.m_desc);
    m_models.insert(index, model);
    return int32_t(index);
}

namespace
{
// Loads the mesh now; its root node, null when it cannot be had.
PSSG::PNode* loadMeshRoot(const char* meshName)
{
    if (meshName == nullptr || *meshName == '\0')
        return nullptr;
    // The loader reports only success or failure, so the root is looked up afterwards under the
    // same name. A database that loads but has no root node also ends as null.
    if (urmResourceManager::s_utilityResourceManager.synchronousLoading(CommonCore::tvFileNameRef(meshName)) !=
        PSSG::PE_RESULT_NO_ERROR)
        return nullptr;
    return rootNodeOf(meshName);
}
} // namespace

int32_t dreTerrainTreesData::addTreeModel(const char* meshName)
{
    PSSG::PNode* root = loadMeshRoot(meshName);
    return root != nullptr ? addTreeModel(meshName, root) : -1;
}

int32_t dreTerrainTreesData::addTreeModel(const char* meshName, PSSG::PNode* meshNode)
{
    return insertModel(meshName, meshNode, m_models.size());
}

bool dreTerrainTreesData::insertTreeModel(const char* meshName, uint32_t index)
{
    // Checked before loading, so that a refused index does not bring a mesh database into memory
    // for nothing.
    if (index > m_models.size())
        return false;
    PSSG::PNode* root = loadMeshRoot(meshName);
    return root != nullptr && insertModel(meshName, root, index) >= 0;
}

bool dreTerrainTreesData::insertTreeModel(const char* meshName, PSSG::PNode* meshNode, uint32_t index)
{
    return insertModel(meshName, meshNode, index) >= 0;
}

// Lets go of the model's nodes and unloads the mesh database if no other model of the same owner
// uses it. The record itself stays in the list; the caller removes it.
void dreTerrainTreesData::releaseModel(Model& model)
{
    if (model.m_meshNode == nullptr)
        return;
    model.m_rootNodeLink = nullptr;
    model.m_renderNodeLink = nullptr;
    // The mesh goes with its last model, once nothing else holds it (the
    // resource manager's loads and other databases' links keep it).
    const PSSG::PDatabase* database = model.m_meshNode->getDatabase();
    // Database and id are taken before the mesh pointer is cleared, as they can no longer be
    // reached through the model afterwards.
    const uint32_t id = database != nullptr ? database->getID() : 0;
    // Clearing the pointer is what lets load release every model in turn: with two models on one
    // mesh, the first call finds the second and returns, while the second call finds no user left
    // and goes on to the unload.
    model.m_meshNode = nullptr;
    // Stops when there is no database or when the one now loaded under that name is a different
    // one, so the unload below concerns only the database this model used.
    if (id == 0 || WorldExtra::findLoadedDatabase(database->getName()) != id)
        return;
    // Stands in for the list of a model without an owner, so that the loop simply has nothing to
    // visit.
    const CommonCore::tvVector<Model> none;
    for (const Model& other : model.m_owner != nullptr ? model.m_owner->m_models : none)
        if (&other != &model && other.m_meshNode != nullptr && other.m_meshNode->getDatabase() == database)
            return;
    (void)PSSG::Extra::unloadDatabaseIfUnreferenced(id, true);
}

bool dreTerrainTreesData::removeTreeModelAt(uint32_t index)
{
    if (index >= m_models.size())
        return false;
    // Release comes before removal, since releaseModel needs the record and compares it with its
    // neighbours in the same list.
    releaseModel(m_models[index]);
    m_models.remove(index);
    return true;
}

bool dreTerrainTreesData::removeTreeModel(const char* meshName)
{
    const int32_t index = findTreeModel(meshName);
    return index >= 0 && removeTreeModelAt(uint32_t(index));
}

void dreTerrainTreesData::listTreeModels(CommonCore::tvVector<const dreTerrainModelDesc*>& descs,
                                         CommonCore::tvVector<uint32_t>& counts) const
{
    // The pointers lead into m_models itself, so they hold only until a model is added or removed.
    for (const Model& model : m_models)
    {
        descs.push_back(&model.m_desc);
        counts.push_back(model.m_instances.size());
    }
}

void dreTerrainTreesData::setTreeModelSettings(uint32_t index, const dreTerrainModelDesc& settings)
{
    if (index >= m_models.size())
        return;
    // Fields are copied one by one because assigning the whole description would also replace
    // meshName, by which findTreeModel and save identify the model.
    dreTerrainModelDesc& desc = m_models[index].m_desc;
    desc.isLODSystem = settings.isLODSystem;
    std::copy(std::begin(settings.lod), std::end(settings.lod), std::begin(desc.lod));
    desc.maxShadowSplit = settings.maxShadowSplit;
    desc.textureStreamingFactor = settings.textureStreamingFactor;
    desc.hidden = settings.hidden;
}

const char* dreTerrainTreesData::getMeshName(uint32_t index) const
{
    return index < m_models.size() ? m_models[index].m_desc.meshName.c_str() : nullptr;
}

PSSG::PNode* dreTerrainTreesData::getMeshNode(uint32_t index) const
{
    return index < m_models.size() ? m_models[index].m_meshNode : nullptr;
}

const dreTerrainModelDesc* dreTerrainTreesData::getDesc(uint32_t index) const
{
    return index < m_models.size() ? &m_models[index].m_desc : nullptr;
}

// ---- Instances ------------------------------------------------------------------------------

int32_t dreTerrainTreesData::addTreeInstance(uint32_t model, const PSSG::PMatrix4& matrix)
{
    if (model >= m_models.size())
        return -1;
    Model& record = m_models[model];
    // The size before the append is the new instance's index. It is also what goes into the cell.
    const uint32_t index = record.m_instances.size();
    record.m_instances.push_back(matrix);
    // Without a grid there is nothing to update: the first query builds one from all matrices,
    // this one included.
    if (record.m_bucketsBuilt)
        record.m_buckets[record.bucketOf(matrix)].push_back(index);
    return int32_t(index);
}

void dreTerrainTreesData::addTreeInstances(uint32_t model, const Matrices& matrices)
{
    for (const PSSG::PMatrix4& matrix : matrices)
        (void)addTreeInstance(model, matrix);
}

// Removes in constant time from the list by moving the last matrix into the gap. With 5 instances,
// removing 1 erases entry 1 from its cell, renames entry 4 to 1, copies matrix 4 into slot 1 and
// shrinks the list to 4. Indices held by callers for the last instance become stale.
bool dreTerrainTreesData::removeTreeInstance(uint32_t model, uint32_t instance)
{
    if (model >= m_models.size() || instance >= m_models[model].m_instances.size())
        return false;
    Model& record = m_models[model];
    const uint32_t last = record.m_instances.size() - 1;
    // The cells are found from the stored matrices, so this has to happen before the last one
    // overwrites the removed one.
    if (record.m_bucketsBuilt)
    {
        eraseIndex(record.m_buckets[record.bucketOf(record.m_instances[instance])], instance);
        if (instance != last)
            renameIndex(record.m_buckets[record.bucketOf(record.m_instances[last])], last, instance);
    }
    if (instance != last)
        record.m_instances[instance] = record.m_instances[last];
    record.m_instances.resize(last);
    return true;
}

void dreTerrainTreesData::clearTreeInstances(uint32_t model)
{
    if (model >= m_models.size())
        return;
    Model& record = m_models[model];
    record.m_instances.clear();
    // The cells are emptied but the grid stays built, so instances added next go straight into it.
    for (CommonCore::tvVector<uint32_t>& cell : record.m_buckets)
        cell.clear();
}

PSSG::PMatrix4 dreTerrainTreesData::getTreeInstance(uint32_t model, uint32_t instance) const
{
    if (model >= m_models.size() || instance >= m_models[model].m_instances.size())
        return PSSG::PMatrix4::identity();
    return m_models[model].m_instances[instance];
}

void dreTerrainTreesData::setTreeInstance(uint32_t model, uint32_t instance, const PSSG::PMatrix4& matrix)
{
    if (model >= m_models.size() || instance >= m_models[model].m_instances.size())
        return;
    Model& record = m_models[model];
    // The old cell comes from the matrix still in the list, so the grid is updated before the new
    // matrix is stored. A move within one cell leaves the grid as it is.
    if (record.m_bucketsBuilt)
    {
        const uint32_t from = record.bucketOf(record.m_instances[instance]);
        const uint32_t to = record.bucketOf(matrix);
        if (from != to)
        {
            eraseIndex(record.m_buckets[from], instance);
            record.m_buckets[to].push_back(instance);
        }
    }
    record.m_instances[instance] = matrix;
}

void dreTerrainTreesData::replaceTreeInstances(uint32_t model, const Matrices& matrices)
{
    // The list is emptied first, so matrices must not be the model's own instance list.
    clearTreeInstances(model);
    addTreeInstances(model, matrices);
}

void dreTerrainTreesData::collectAllInstances(Matrices& matrices) const
{
    for (const Model& model : m_models)
        for (const PSSG::PMatrix4& matrix : model.m_instances)
            matrices.push_back(matrix);
}

void dreTerrainTreesData::setAllInstances(const Matrices& matrices)
{
    // Runs on across the models, matching the order of collectAllInstances. With 3 and 2
    // instances, entries 0 to 2 go to the first model and 3 and 4 to the second; surplus entries
    // are ignored.
    uint32_t next = 0;
    for (Model& model : m_models)
    {
        for (uint32_t i = 0; i < model.m_instances.size() && next < matrices.size(); ++i)
            model.m_instances[i] = matrices[next++];
        for (CommonCore::tvVector<uint32_t>& cell : model.m_buckets)
            cell.clear();
        // The matrices were overwritten without moving their cell entries, so the grid is declared
        // unbuilt and the next query builds it afresh.
        model.m_bucketsBuilt = false;
    }
}

// Visits just the cells touched by the square around the circle, then tests each instance exactly.
// Results come in cell order, not in index order, and are appended to what found already holds.
void dreTerrainTreesData::findInstancesInRadius(const dnoTerrain& terrain, uint32_t model, const PSSG::PVector4& centre,
                                                float radius, CommonCore::tvVector<uint32_t>& found)
{
    // The negated comparison turns away a NaN radius as well as zero and negative ones.
    if (model >= m_models.size() || !(radius > 0.0f))
        return;
    Model& record = m_models[model];
    if (!record.m_bucketsBuilt)
        record.buildBuckets(extentOf(terrain.textureSizeX, terrain.texelPerMeter),
                            extentOf(terrain.textureSizeY, terrain.texelPerMeter));
    // With origin 500, centre x 0 and radius 350, the edges -350 and 350 give 0.375 and 2.125, so
    // columns 0 to 2 are searched.
    const uint32_t c0 = record.bucketColumnOf(centre.x - radius);
    const uint32_t c1 = record.bucketColumnOf(centre.x + radius);
    const uint32_t r0 = record.bucketRowOf(centre.y - radius);
    const uint32_t r1 = record.bucketRowOf(centre.y + radius);
    const float radiusSquared = radius * radius;
    for (uint32_t row = r0; row <= r1; ++row)
        for (uint32_t column = c0; column <= c1; ++column)
            for (uint32_t index : record.m_buckets[row * record.m_bucketColumns + column])
                if (withinRadius(record.m_instances[index], centre, radiusSquared))
                    found.push_back(index);
}

void dreTerrainTreesData::findInstancesInRadiusLinear(uint32_t model, const PSSG::PVector4& centre, float radius,
                                                      CommonCore::tvVector<uint32_t>& found) const
{
    if (model >= m_models.size() || !(radius > 0.0f))
        return;
    const Matrices& instances = m_models[model].m_instances;
    const float radiusSquared = radius * radius;
    for (uint32_t i = 0; i < instances.size(); ++i)
        if (withinRadius(instances[i], centre, radiusSquared))
            found.push_back(i);
}

void dreTerrainTreesData::snapInstancesToTerrain(const dnoTerrain& terrain, float x0, float x1, float y0, float y1)
{
    // Works by whole cells: an instance outside the given rectangle is moved too when its cell is
    // touched by it.
    for (Model& record : m_models)
    {
        if (!record.m_bucketsBuilt)
            record.buildBuckets(extentOf(terrain.textureSizeX, terrain.texelPerMeter),
                                extentOf(terrain.textureSizeY, terrain.texelPerMeter));
        const uint32_t c0 = record.bucketColumnOf(x0);
        const uint32_t c1 = record.bucketColumnOf(x1);
        const uint32_t r0 = record.bucketRowOf(y0);
        const uint32_t r1 = record.bucketRowOf(y1);
        for (uint32_t row = r0; row <= r1; ++row)
            for (uint32_t column = c0; column <= c1; ++column)
                for (uint32_t index : record.m_buckets[row * record.m_bucketColumns + column])
                {
                    // Only z changes. The cell depends on x and y alone, so the grid stays valid
                    // while it is being walked.
                    PSSG::PVector4& translation = record.m_instances[index].m_rows[3];
                    translation.z =
                        terrain.getHeightAtLocalPosition(PSSG::PVector4{translation.x, translation.y, 0.0f, 1.0f}).x;
                }
    }
}

// ---- Preparation after loading --------------------------------------------------------------

void dreTerrainTreesData::removeModelsWithoutMesh()
{
    // Counts down because removeTreeModelAt shifts the later models forward; going up would skip
    // the one after each removal.
    for (uint32_t i = m_models.size(); i-- > 0;)
    {
        Model& model = m_models[i];
        if (model.m_desc.meshName.c_str() != nullptr)
            continue;
        // Needs the links requested by load to be resolved already; with both still null the model
        // would be removed. The root link takes precedence over the render link.
        const char* name = databaseNameOf(model.m_rootNodeLink);
        if (name == nullptr)
            name = databaseNameOf(model.m_renderNodeLink);
        if (name != nullptr)
            model.m_desc.meshName = name;
        else
            removeTreeModelAt(i);
    }
}

void dreTerrainTreesData::loadTreeMeshNodes()
{
    for (Model& model : m_models)
    {
        PSSG::PNode* root = rootNodeOf(model.m_desc.meshName.c_str());
        // A mesh that is not loaded is replaced by the placeholder's root. If that is not loaded
        // either, the pointer is null and onZonesBuilt skips the model.
        model.m_meshNode = root != nullptr ? root : rootNodeOf(c_missingMeshFile);
    }
}

bool dreTerrainTreesData::refreshFromLibraries()
{
    bool changed = false;
    // The call stands to the left of the or, so it runs for every model; the other way round, the
    // first change would keep the rest from being refreshed.
    for (Model& model : m_models)
        changed = dreRefreshModelDescFromLibraries(model.m_desc) || changed;
    return changed;
}

// ---- Tree container -------------------------------------------------------------------------

dreTerrainTreesZone::dreTerrainTreesZone(dnoTerrain* terrain, PSSG::PNode* parent,
                                         dreTerrainInstancesNodeFactory* factory, const PSSG::PVector4& centre,
                                         const PSSG::PVector4& size, uint32_t index, bool collision)
    : dreTerrainInstancesZone(terrain, parent, factory, centre, size, index, collision, c_kind)
{
    setRegisterInLevel(true);
    // The mask can only clear bits, so flags that the base left off stay off.
    if (m_root != nullptr)
        m_root->setNodeMask(m_root->getNodeMask() & dreTerrainInstanceMasks::c_treeRootKeep);
}

// The factory is created here for the base to use, and this class's destructor deletes it.
dreTerrainTrees::dreTerrainTrees(dnoTerrain* terrain, uint32_t databaseId, dreTerrainTreesData* data,
                                 float nominalZoneSize, bool collision)
    : dreTerrainInstances(terrain, new dreTerrainInstancesNodeFactory(terrain, databaseId), c_kind, nominalZoneSize),
      m_collision(collision), m_treesData(data)
{
}

dreTerrainTrees::dreTerrainTrees(dnoTerrain* terrain, uint32_t databaseId, dreTerrainTreesData* data,
                                 float nominalZoneSize)
    : dreTerrainTrees(terrain, databaseId, data, nominalZoneSize, true)
{
}

dreTerrainTrees::~dreTerrainTrees()
{
    // The zones release their models' objects through the factory: they go
    // first (the base would clear them only after the factory is gone).
    clearZones(0);
    // Follows clearZones, as the zones still need the factory while they are taken down. The
    // pointer is then cleared so that the base destructor finds no deleted factory in it.
    delete m_factory;
    m_factory = nullptr;
}

dreTerrainInstancesZone* dreTerrainTrees::createZone(PSSG::PNode* root, uint32_t index, const PSSG::PVector4& centre,
                                                     const PSSG::PVector4& size)
{
    // The zone is given this container's factory, which therefore has to outlive it.
    return new dreTerrainTreesZone(m_terrain, root, m_factory, centre, size, index, m_collision);
}

void dreTerrainTrees::onZonesBuilt()
{
    if (m_treesData != nullptr)
    {
        // Held only while the zones are filled; it is released at the end of this block, before
        // binding starts.
        const dreTerrainInstancesDatabaseLock lock(*m_factory);
        for (uint32_t m = 0; m < m_treesData->getTreeModelCount(); ++m)
        {
            const Model& model = *m_treesData->getTreeModel(m);
            // A model whose mesh was never found has nothing to draw.
            if (model.m_meshNode == nullptr)
                continue;
            // The translation row decides the zone. An instance for which there is no zone is left
            // out of the drawing but stays in the tree data.
            for (const PSSG::PMatrix4& matrix : model.m_instances)
                if (dreTerrainInstancesZone* zone = getZoneAt(matrix.m_rows[3]))
                    (void)zone->addWorldInstance(&model.m_desc, model.m_meshNode, matrix);
        }
    }
    // Runs even without tree data, so empty zones are handed to binding as well.
    for (dreTerrainInstancesZone* zone : m_zones)
        urmBindTasks::startBindTasks(zone, 2, nullptr);
}

void dreTerrainTrees::addTreeInstance(const dreTerrainModelDesc* desc, PSSG::PNode* mesh, const PSSG::PMatrix4& matrix)
{
    // Taken before the zone is looked up, so the lookup, the change and the gathering of
    // dependencies all happen under one lock.
    const dreTerrainInstancesDatabaseLock lock(*m_factory);
    dreTerrainInstancesZone* zone = getZoneAt(matrix.m_rows[3]);
    if (zone == nullptr)
        return;
    (void)zone->addWorldInstance(desc, mesh, matrix);
    zone->gatherDependenciesUnderRenderLock();
}

void dreTerrainTrees::addTreeInstances(const dreTerrainModelDesc* desc, PSSG::PNode* mesh, const Matrices& matrices)
{
    // One lock spans the whole batch instead of being taken again for each matrix.
    const dreTerrainInstancesDatabaseLock lock(*m_factory);
    for (const PSSG::PMatrix4& matrix : matrices)
    {
        dreTerrainInstancesZone* zone = getZoneAt(matrix.m_rows[3]);
        if (zone == nullptr)
            return;
        (void)zone->addWorldInstance(desc, mesh, matrix);
        zone->gatherDependenciesUnderRenderLock();
    }
}

void dreTerrainTrees::removeTreeInstance(PSSG::PNode* mesh, const dreTerrainModelDesc* desc,
                                         const PSSG::PMatrix4& matrix)
{
    // Zone changes release and move scene objects: under the database's
    // write lock like every other zone change.
    const dreTerrainInstancesDatabaseLock lock(*m_factory);
    // The zone is found from the matrix given, so the caller must pass the one the instance was
    // added with. To move a tree, remove it with its old matrix and add it with the new one.
    dreTerrainInstancesZone* zone = getZoneAt(matrix.m_rows[3]);
    if (zone == nullptr)
        return;
    zone->removeInstance(mesh, desc, matrix);
    zone->gatherDependenciesUnderRenderLock();
}

void dreTerrainTrees::removeTreeModel(PSSG::PNode* mesh, const dreTerrainModelDesc* desc)
{
    const dreTerrainInstancesDatabaseLock lock(*m_factory);
    // Instances of one model can be spread over the whole terrain, so every zone is asked to drop
    // it.
    for (dreTerrainInstancesZone* zone : m_zones)
    {
        zone->removeModel(mesh, desc);
        zone->gatherDependenciesUnderRenderLock();
    }
}

void dreTerrainTrees::snapTreesToTerrain(const dnoTerrain& terrain, float x0, float x1, float y0, float y1)
{
    // Leaves before asking for zone indices, which would have no grid to refer to.
    if (m_zones.empty())
        return;
    uint32_t c0 = 0;
    uint32_t r0 = 0;
    uint32_t c1 = 0;
    uint32_t r1 = 0;
    getZoneIndices(PSSG::PVector4{x0, y0, 0.0f, 1.0f}, c0, r0);
    getZoneIndices(PSSG::PVector4{x1, y1, 0.0f, 1.0f}, c1, r1);
    // Both ends are included, and each zone is snapped as a whole, so trees outside the rectangle
    // can be moved as well.
    for (uint32_t row = r0; row <= r1; ++row)
        for (uint32_t column = c0; column <= c1; ++column)
            if (dreTerrainInstancesZone* zone = getZone(column, row))
            {
                zone->snapToTerrain(terrain);
                zone->gatherDependenciesUnderRenderLock();
            }
}

void dreTerrainUndergrowthSettingList::insert(uint32_t index, const dreTerrainUndergrowthSetting& setting)
{
    // An index past the end is turned into an append rather than refused, unlike in update.
    if (index > m_entries.size())
        index = m_entries.size();
    m_entries.insert(index, setting);
}

bool dreTerrainUndergrowthSettingList::update(uint32_t index, const dreTerrainUndergrowthSetting& setting)
{
    if (index >= m_entries.size())
        return false;
    // Compared before the entry is overwritten. Going from group 1 to group 2 returns true, while
    // a new value within the same group returns false. False also comes back for an index past the
    // end, so it does not prove that anything was stored.
    const bool moved = m_entries[index].m_group != setting.m_group;
    m_entries[index] = setting;
    ++m_changes;
    return moved;
}

// ---- File form ------------------------------------------------------------------------------

namespace
{
// Refuses negative counts, because -1 would turn into 4294967295 as an unsigned number. count is
// written only on success.
bool readCount(PSSG::PParser& parser, int32_t index, uint32_t& count)
{
    int32_t value = 0;
    if (!parser.getAttribute(index, &value) || value < 0)
        return false;
    count = uint32_t(value);
    return true;
}

bool atModelEnd(const PSSG::PParser& parser) { return parser.getCurrentElement() == &PSSG::PElement::s_endOfElement; }
} // namespace

// Expects the parser on a model element and on success leaves it on whatever follows that model.
// Attributes are read first, then the instance children. A model named the older way comes back
// without a meshName and with its link text in link, for load to request later.
PSSG::PResult dreTerrainTreesData::loadModel(PSSG::PParser& parser, Model& model, LegacyLink& link)
{
    if (parser.getCurrentElement() != &s_modelElement)
        return PSSG::PE_RESULT_CORRUPT_DATA_SOURCE;
    const char* meshName = PSSG::getTextAttribute(parser, s_meshNameIndex);
    const char* rootNode = PSSG::getTextAttribute(parser, s_rootNodeIndex);
    const char* renderNode = PSSG::getTextAttribute(parser, s_renderNodeIndex);
    if (meshName == nullptr && rootNode == nullptr && renderNode == nullptr)
        return PSSG::PE_RESULT_CORRUPT_DATA_SOURCE;
    model.m_desc.meshName.set(nullptr);
    if (meshName != nullptr && *meshName != '\0')
        model.m_desc.meshName = meshName;
    else
    {
        // Linked once every model is read: a waiting link keeps the address
        // of its slot, which must not move with the growing model list.
        link.m_root = rootNode != nullptr;
        // The root name is preferred when both older names are present, and m_root records which
        // of the two slots the link has to fill.
        link.m_text = rootNode != nullptr ? rootNode : renderNode;
    }
    uint32_t count = 0;
    if (!readCount(parser, s_instanceCountIndex, count))
        return PSSG::PE_RESULT_CORRUPT_DATA_SOURCE;
    // The file stores a number and the description a flag, hence the local variable; only values
    // above 0 switch it on. The results of these reads are ignored, so they cannot fail the load.
    // The libraries are consulted afterwards and have the last word over the file's settings.
    int32_t isLODSystem = 0;
    (void)parser.exchangeInt(s_isLODSystemIndex, isLODSystem);
    model.m_desc.isLODSystem = isLODSystem > 0;
    for (uint32_t k = 0; k < 4; ++k)
        (void)parser.exchangeFloat(s_lodIndices[k], model.m_desc.lod[k]);
    (void)parser.exchangeInt(s_maxShadowSplitIndex, model.m_desc.maxShadowSplit);
    (void)dreRefreshModelDescFromLibraries(model.m_desc);

    // The count never sizes anything: the instances grow as their children
    // are read, and a count above the children present is corrupt.
    if (!parser.nextElement(true))
        return PSSG::readFailure(parser);
    // If the file says 3 instances but holds 2, the third pass does not find an instance element
    // and the load fails as corrupt.
    for (uint32_t i = 0; i < count; ++i)
    {
        if (parser.getCurrentElement() != &s_instanceElement)
            return PSSG::PE_RESULT_CORRUPT_DATA_SOURCE;
        PSSG::PMatrix4 matrix;
        // All four rows are required; each is read as four floats starting at x.
        for (uint32_t k = 0; k < 4; ++k)
            if (!parser.getAttribute(s_columnIndices[k], &matrix.m_rows[k].x))
                return PSSG::PE_RESULT_CORRUPT_DATA_SOURCE;
        model.m_instances.push_back(matrix);
        const PSSG::PResult result = PSSG::leaveElement(parser);
        if (result != PSSG::PE_RESULT_NO_ERROR)
            return result;
    }
    // Children after the counted ones are passed over.
    if (!atModelEnd(parser))
    {
        const PSSG::PResult result = PSSG::skipRestOfElement(parser);
        if (result != PSSG::PE_RESULT_NO_ERROR)
            return result;
    }
    // Moves past the end of this model, so that load finds the next model or the end of the
    // object.
    return parser.nextElement(true) ? PSSG::PE_RESULT_NO_ERROR : PSSG::readFailure(parser);
}

// Replaces the current models with those of the file. A missing count or a failing object part
// returns before the old models are touched; a later failure leaves the models read so far in the
// list.
PSSG::PResult dreTerrainTreesData::load(PSSG::PParser& parser)
{
    uint32_t count = 0;
    // Read while the parser still stands on this object's own element; after loadBase it is
    // expected to be on the first model.
    if (!readCount(parser, s_modelCountIndex, count))
        return PSSG::PE_RESULT_CORRUPT_DATA_SOURCE;
    PSSG::PResult result = PSSG::PObjectSerialization::loadBase(*this, parser);
    if (result != PSSG::PE_RESULT_NO_ERROR)
        return result;
    // All models are released before the list is cleared, because releaseModel searches the list
    // for other users of a mesh.
    for (Model& model : m_models)
        releaseModel(model);
    m_models.clear();
    // The count sizes nothing: the models grow as their children are read,
    // and a count above the children present is corrupt.
    CommonCore::tvVector<LegacyLink> links;
    for (uint32_t i = 0; i < count; ++i)
    {
        if (parser.getCurrentElement() != &s_modelElement)
            return PSSG::PE_RESULT_CORRUPT_DATA_SOURCE;
        Model model;
        model.m_owner = this;
        m_models.push_back(model);
        // Kept parallel to m_models, so entry i always belongs to model i.
        links.push_back(LegacyLink());
        result = loadModel(parser, m_models.back(), links.back());
        if (result != PSSG::PE_RESULT_NO_ERROR)
            return result;
    }
    for (uint32_t i = 0; i < links.size(); ++i)
    {
        // Empty for models that already got a meshName, which need no link.
        if (links[i].m_text.empty())
            continue;
        // The proxy points into the model record, so the list must not be changed until the
        // requested links are resolved.
        Model& model = m_models[i];
        PSSG::PLinkProxy<PSSG::PNode> proxy(links[i].m_root ? &model.m_rootNodeLink : &model.m_renderNodeLink);
        result = parser.requestLink(this, links[i].m_text.c_str(), proxy);
        if (result != PSSG::PE_RESULT_NO_ERROR)
            return result;
    }
    return PSSG::skipRestOfElement(parser);
}

// Writes the count, the object part and then the models in the order load expects. Each step runs
// only while result is free of errors, so the first failure ends the work and is returned. The
// hidden flag and textureStreamingFactor are not written.
PSSG::PResult dreTerrainTreesData::save(PSSG::PParser& parser)
{
    const int32_t count = int32_t(m_models.size());
    PSSG::PResult result = parser.writeAttribute(s_modelCountIndex, PSSG::PE_ATTRIBUTE_KIND_INT, &count);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = PSSG::PObjectSerialization::saveBase(*this, parser);
    for (uint32_t m = 0; m < m_models.size() && result == PSSG::PE_RESULT_NO_ERROR; ++m)
    {
        const Model& model = m_models[m];
        const int32_t instances = int32_t(model.m_instances.size());
        const int32_t isLODSystem = model.m_desc.isLODSystem ? 1 : 0;
        const char* meshName = model.m_desc.meshName.c_str();
        result = parser.beginElement(&s_modelElement);
        if (result == PSSG::PE_RESULT_NO_ERROR)
            result = parser.writeAttribute(s_instanceCountIndex, PSSG::PE_ATTRIBUTE_KIND_INT, &instances);
        if (result == PSSG::PE_RESULT_NO_ERROR)
            result = parser.writeAttribute(s_isLODSystemIndex, PSSG::PE_ATTRIBUTE_KIND_INT, &isLODSystem);
        for (uint32_t k = 0; k < 4 && result == PSSG::PE_RESULT_NO_ERROR; ++k)
            result = parser.writeAttribute(s_lodIndices[k], PSSG::PE_ATTRIBUTE_KIND_FLOAT, &model.m_desc.lod[k]);
        if (result == PSSG::PE_RESULT_NO_ERROR)
            result =
                parser.writeAttribute(s_maxShadowSplitIndex, PSSG::PE_ATTRIBUTE_KIND_INT, &model.m_desc.maxShadowSplit);
        // Written even for a model without a name, since loadModel rejects a record that has none
        // of the three name attributes.
        if (result == PSSG::PE_RESULT_NO_ERROR)
            result = parser.writeAttribute(s_meshNameIndex, PSSG::PE_ATTRIBUTE_KIND_STRING,
                                           meshName != nullptr ? meshName : "");
        for (uint32_t i = 0; i < model.m_instances.size() && result == PSSG::PE_RESULT_NO_ERROR; ++i)
        {
            result = parser.beginElement(&s_instanceElement);
            for (uint32_t k = 0; k < 4 && result == PSSG::PE_RESULT_NO_ERROR; ++k)
                result = parser.writeAttribute(s_columnIndices[k], PSSG::PE_ATTRIBUTE_KIND_FLOAT4,
                                               &model.m_instances[i].m_rows[k].x);
            if (result == PSSG::PE_RESULT_NO_ERROR)
                result = parser.endElement(&s_instanceElement);
        }
        if (result == PSSG::PE_RESULT_NO_ERROR)
            result = parser.endElement(&s_modelElement);
    }
    return result;
}

// Copies models, instances and grids, but not the stroke or reload state. The mesh nodes are
// shared rather than duplicated.
PSSG::PResult dreTerrainTreesData::cloneData(dreTerrainTreesData& target) const
{
    if (&target == this)
        return PSSG::PE_RESULT_INVALID_ARGUMENT;
    target.m_models = m_models;
    // The copied records still name the source as owner; releaseModel would then look for other
    // users of a mesh in the wrong list.
    for (Model& model : target.m_models)
        model.m_owner = &target;
    return PSSG::PE_RESULT_NO_ERROR;
}

bool dreTerrainTreesData::s_registerElementTypes()
{
    // All three elements are registered, but only the object element gets load and save functions,
    // because those handle the two record elements themselves. The returned value concerns that
    // second step alone.
    for (PSSG::PElement* type : {&s_element, &s_modelElement, &s_instanceElement})
        PSSG::PElement::s_register(*type);
    return PSSG::PObjectSerialization::registerMembers<dreTerrainTreesData>(&s_element);
}

// The tree types are registered only if the material types succeeded, so false can come from
// either.
bool dreRegisterTerrainElementTypes()
{
    // In the order of the data they describe: undergrowth and materials,
    // then the trees.
    return dreTerrainMaterial::s_registerElementTypes() && dreTerrainTreesData::s_registerElementTypes();
}

} // namespace Tarvel
