// dnoTerrainMaterials.cpp
// The terrain's ground materials (one per material file, "default.ktm"
// standing in for a missing one, or the older single-object form), the
// texture arrays that pack their textures by material index, the tree and
// undergrowth renderers, and the editing operations that keep the tree
// data, the undergrowth settings and the renderers in step.
#include "engine/display/displaynodes/terrain/dnoTerrain.h"

#include "common/commoncore/tvCrt.h"
#include "common/commoncore/tvResourceHandler.h"
#include "common/commoncore/tvStringUtil.h"
#include "common/commoncore/tvTag.h"
#include "common/utility/upr/uprPathResolver.h"
#include "engine/display/displaynodes/model/dnoGraphicModel.h"
#include "engine/display/displayrender/terrain/dreTerrainMaterial.h"
#include "engine/display/displayrender/terrain/dreTerrainTrees.h"
#include "engine/display/displayrender/terrain/dreTerrainUndergrowth.h"
#include "engine/world/worldextra/wexDatabase.h"
#include "engine/world/worldgame/wgaLevel.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/render/PSSGTexture.h"
#include "scenegraph/shading/PSSGMaterial.h"
#include "scenegraph/shading/PSSGShaderInstance.h"

#include <algorithm>

namespace Tarvel
{
namespace
{
// Terrain-side cell size of both instance renderers, in metres.
constexpr float c_rendererCellSize = 16.0f;

// The three texture arrays and the material parameter that fills each.
constexpr const char* c_arrayNames[3] = {"DiffuseTextures", "RoughnessTextures", "NormalTextures"};
// The position ties each parameter to the array of the same position in c_arrayNames and in the
// lists of createTextureArrays and fillMaterialTextureArrays, so all of them must keep one order.
constexpr const char* c_arrayParameters[3] = {"DiffuseTexture", "RoughnessTexture", "NormalTexture"};

// The id of the loaded database of file, 0 when it is not loaded.
uint32_t loadedDatabase(const char* file) { return WorldExtra::findLoadedDatabase(file); }

// The first terrain material of the loaded database of file, or null.
dreTerrainMaterial* firstMaterialOf(const char* file)
{
    const uint32_t id = loadedDatabase(file);
    if (id == 0)
        return nullptr;
    // The lock covers the search only. The returned pointer outlives it, so it is good for as long
    // as the material's database stays loaded.
    PSSG::PDatabaseReadLock lock(id, true);
    if (lock.getDatabase() == nullptr)
        return nullptr;
    PSSG::PDatabaseListableIterator walk(lock.getDatabase(), &dreTerrainMaterial::s_element);
    return static_cast<dreTerrainMaterial*>(walk.next());
}

// The file name part of a path ("a\b\c.pgz" gives "c.pgz").
CommonCore::tvString fileNamePart(const CommonCore::tvString& path)
{
    // getFileName cuts its argument down in place, so it works on a copy and the caller's path
    // stays whole.
    CommonCore::tvString name = path;
    CommonCore::tvStringUtil::getFileName(name);
    return name;
}

// Bit length: the highest set bit's position plus one, 0 for 0.
uint32_t bitLength(uint32_t value)
{
    // The value 5, binary 101, gives 3. Applied to a mask of used materials, this is the number of
    // layers that still reaches the highest index.
    uint32_t length = 0;
    while (value != 0)
    {
        value >>= 1;
        ++length;
    }
    return length;
}

// Owned by terrain, which deletes it: the database's destruction leaves it
// to the terrain instead of destroying it in an order of its own.
PSSG::PArrayTexture* createArray(PSSG::PObject* terrain, PSSG::PDatabase* database, const char* name, bool higher)
{
    // Several terrains may live in one database, so the array's name is made unique from the base
    // name instead of being used as it is.
    PSSG::PDatabaseUniqueNameHelper unique(database, name);
    PSSG::PObject* object =
        unique.getText() != nullptr ? database->createAndAddObject(&PSSG::PArrayTexture::s_element, unique) : nullptr;
    if (object == nullptr)
        return nullptr;
    auto* array = static_cast<PSSG::PArrayTexture*>(object);
    array->setIsTransient(true);
    array->setOwnerObject(terrain);
    // Bound when the terrain asks, never on its own.
    array->setAutomaticBind(false);
    // The two arrays of a pair differ here: the basic one is set to stream, the higher one is
    // marked as streamed, and createTextureArrays then links it as the replacement.
    if (!higher)
        (void)array->setStreaming(true);
    array->setHasProxy(true);
    if (higher)
        array->setStreamed(true);
    return array;
}

// The tree model an edit works on: none without tree data, tree container
// or such a model.
const dreTerrainTreesData::Model* editedTreeType(dreTerrainTreesData* data, const dreTerrainTrees* trees,
                                                 uint32_t index)
{
    // The tree container is required although only the data is read, because the callers change
    // both and must not change one alone.
    return data != nullptr && trees != nullptr ? data->getTreeModel(index) : nullptr;
}

// The tree zones refilled from the tree data: after a change of the model
// list (its records move, and the zones key models by their records).
void rebuildTreeZones(dreTerrainTrees* trees)
{
    if (trees == nullptr)
        return;
    // The zones are switched off while they are refilled and come back on only when they match the
    // data again.
    trees->setZonesEnabled(false);
    trees->rebuildZones();
    trees->setZonesEnabled(true);
}

// The undergrowth's zones made again from the current parameters: what a
// change of the parameter lists needs (a zone keeps pointers to them).
void rebuildUndergrowth(dreTerrainUndergrowth* undergrowth)
{
    if (undergrowth != nullptr)
        undergrowth->rebuildZones();
}

} // namespace

// ---- Level hooks ------------------------------------------------------------------------------

void dnoTerrain::listMaterialFiles(CommonCore::tvResourceHandler& handler) const
{
    // Only the file name part is registered, the same form in which registerResources later looks
    // the database up.
    if (!m_materialPath.empty())
        handler.registerResource(CommonCore::tvFileNameRef(fileNamePart(m_materialPath).c_str()));
    for (const CommonCore::tvFileName& file : m_materialFiles)
        handler.registerResource(CommonCore::tvFileNameRef(file.c_str()));
    // Registered even when all material files exist, because registerResources falls back on it
    // for any file that has no loaded material.
    handler.registerResource(CommonCore::tvFileNameRef(c_defaultMaterialFile));
}

void dnoTerrain::registerResources(CommonCore::tvResourceHandler& handler)
{
    registerResourceOf(handler, *this);

    // Cleared before the search, so that a path that is now empty or not loaded does not leave the
    // pointer of an earlier call.
    m_legacyMaterials = nullptr;
    if (!m_materialPath.empty())
    {
        if (const uint32_t id = loadedDatabase(fileNamePart(m_materialPath).c_str()))
        {
            PSSG::PDatabaseReadLock lock(id, true);
            PSSG::PObject* object = lock.getDatabase() != nullptr
                                        ? lock.getDatabase()->link(dreTerrainMaterialsLegacy::c_objectName)
                                        : nullptr;
            // The object is taken by name, so its type is tested before the cast.
            if (object != nullptr && object->isTypeOf(&dreTerrainMaterialsLegacy::s_element))
                m_legacyMaterials = static_cast<dreTerrainMaterialsLegacy*>(object);
        }
    }
    if (m_legacyMaterials != nullptr)
        m_legacyMaterials->registerResources(handler);

    // One material per file, so that the control maps' indices keep naming
    // the files they were painted with.
    m_materials.clear();
    for (const CommonCore::tvFileName& file : m_materialFiles)
    {
        // With files a, b and c where b is not loaded, slot 1 gets the default material and c
        // stays at index 2.
        dreTerrainMaterial* material = firstMaterialOf(file.c_str());
        if (material == nullptr)
            material = firstMaterialOf(c_defaultMaterialFile);
        if (material != nullptr)
            material->registerResources(handler);
        // A null is stored too when even the default is not loaded; skipping it would shift the
        // later indices. Users of m_materials therefore test each entry for null.
        m_materials.push_back(material);
    }

    for (const char* mesh : m_treeMeshNames)
    {
        const bool known = mesh != nullptr && uprPathResolver::fileExists(CommonCore::tvFileNameRef(mesh));
        handler.registerResource(CommonCore::tvFileNameRef(known ? mesh : dreTerrainTreesData::c_missingMeshFile));
    }
}

const char* dnoTerrain::getMaterialDatabaseName(uint32_t index) const
{
    // An index past the end, an empty slot and a material without a named database all lead to the
    // default file's name.
    const dreTerrainMaterial* material = index < m_materials.size() ? m_materials[index] : nullptr;
    const PSSG::PDatabase* database = material != nullptr ? material->getDatabase() : nullptr;
    return database != nullptr && database->getName() != nullptr ? database->getName() : c_defaultMaterialFile;
}

// ---- Map loading ---------------------------------------------------------------------------

void dnoTerrain::linkTreesData(PSSG::PDatabase* database)
{
    // Called by loadMaps under its read lock. An object of another type counts as no tree data,
    // and the former pointer is overwritten in either case.
    PSSG::PObject* object = database != nullptr ? database->link(dreTerrainTreesData::c_objectName) : nullptr;
    m_treesData = object != nullptr && object->isTypeOf(&dreTerrainTreesData::s_element)
                      ? static_cast<dreTerrainTreesData*>(object)
                      : nullptr;
}

uint32_t dnoTerrain::getTreeTypeCount() const { return m_treesData != nullptr ? m_treesData->getTreeModelCount() : 0; }

const char* dnoTerrain::getTreeTypeMeshName(uint32_t index) const
{
    return m_treesData != nullptr ? m_treesData->getMeshName(index) : nullptr;
}

// The first half of the preparation. loadMaps calls it before the used materials are computed and
// calls finishMaterialPreparation after that, so nothing here may count on materialUsed being set.
void dnoTerrain::prepareTreesAndMaterials()
{
    if (m_treesData != nullptr)
        m_treesData->removeModelsWithoutMesh();
    if (m_legacyMaterials != nullptr)
        m_legacyMaterials->prepareForTerrain(this);
    if (m_treesData != nullptr)
        m_treesData->loadTreeMeshNodes();
    for (dreTerrainMaterial* material : m_materials)
        if (material != nullptr)
            material->prepareEntries();
}

void dnoTerrain::finishMaterialPreparation()
{
    if (m_legacyMaterials != nullptr)
        m_legacyMaterials->finishPreparation();
}

// ---- Renderers and texture arrays ---------------------------------------------------------------

void dnoTerrain::createTreeRenderer()
{
    PSSG::PDatabase* database = getDatabase();
    // The terrain owns the renderer and deletes it in releaseRenderers. It is given the tree data
    // as linked at this moment, so loadMaps has to come first for it to show any trees.
    m_trees = new dreTerrainTrees(this, database != nullptr ? database->getID() : 0, m_treesData, c_rendererCellSize);
    // The zones are built before they are enabled, the same order as in rebuildTreeZones.
    m_trees->buildZones();
    m_trees->setZonesEnabled(true);
}

void dnoTerrain::createUndergrowthRenderer()
{
    PSSG::PDatabase* database = getDatabase();
    m_undergrowth = new dreTerrainUndergrowth(this, database != nullptr ? database->getID() : 0, c_rendererCellSize);
    m_undergrowth->buildZones();
}

void dnoTerrain::releaseRenderers(bool)
{
    // The containers' nodes and zones go with them, unless the database is
    // being destroyed: it then destroys them itself. The undergrowth's zones
    // wait for their binding tasks as they go.
    for (dreTerrainInstances* container :
         {static_cast<dreTerrainInstances*>(m_undergrowth), static_cast<dreTerrainInstances*>(m_trees)})
    {
        if (container == nullptr)
            continue;
        // m_linksReleased is set by removeAllUserData. From then on the zones are not cleared
        // through the container, only given up.
        if (m_linksReleased)
            container->abandonZones();
        else
        {
            // Disabled before they are cleared, so that no zone is still active while its content
            // goes.
            container->setZonesEnabled(false);
            container->clearZones(2);
        }
        delete container;
    }
    // The editing methods take a null renderer as "nothing to edit", so the pointers must not
    // outlive the objects.
    m_undergrowth = nullptr;
    m_trees = nullptr;
}

void dnoTerrain::createTextureArrays()
{
    PSSG::PDatabase* database = getDatabase();
    if (database == nullptr)
        return;
    // Pointers to the members, so that one loop can create and store all three arrays.
    PSSG::PArrayTexture** arrays[3] = {&m_diffuseTextures, &m_roughnessTextures, &m_normalTextures};
    for (uint32_t k = 0; k < 3; ++k)
    {
        PSSG::PArrayTexture* array = createArray(this, database, c_arrayNames[k], false);
        // One array that cannot be made does not stop the others; its member keeps the value it
        // had, and the users of the arrays test for null.
        if (array == nullptr)
            continue;
        char higherName[64];
        (void)CommonCore::tvSnprintf(higherName, sizeof(higherName), "%s_higher", c_arrayNames[k]);
        // Without a higher array the basic one is still stored and used; it merely has no
        // replacement.
        if (PSSG::PArrayTexture* higher = createArray(this, database, higherName, true))
            array->setStreamedReplacement(higher);
        *arrays[k] = array;
    }
    // Called after the loop, because the fill goes through all three arrays.
    fillMaterialTextureArrays();
}

void dnoTerrain::removeAllUserData()
{
    // Set before the base class call, so that any release that follows from it already sees the
    // flag and leaves the links alone.
    m_linksReleased = true;
    dnoSceneObject::removeAllUserData();
}

// Undoes the links made around the texture arrays: first the shaders let go of the arrays, then
// the higher arrays are deleted. The basic arrays themselves are not deleted here.
void dnoTerrain::releaseTextureArrayLinks()
{
    CommonCore::tvVector<PSSG::PShaderInstance*> shaders;
    // Once the links are released the list stays empty, so no shader is touched; the ring loop has
    // the same condition for the same reason.
    if (!m_linksReleased)
        shaders = {m_debugShaderInstance, m_blendShaderInstance};
    for (uint32_t k = 0; !m_linksReleased && k < m_rings.size(); ++k)
    {
        shaders.push_back(m_rings[k].shaderInstance);
        shaders.push_back(m_rings[k].borderShaderInstance);
    }
    for (PSSG::PShaderInstance* shader : shaders)
    {
        if (shader == nullptr)
            continue;
        for (const char* name : c_arrayNames)
        {
            const int32_t index = shader->getParameterIndex(CommonCore::tvTag(name));
            // A shader that does not use this array has no such parameter and reports a negative
            // index.
            if (index >= 0)
                shader->releaseValue(index);
        }
    }
    for (PSSG::PArrayTexture* array : {m_diffuseTextures, m_roughnessTextures, m_normalTextures})
    {
        if (array == nullptr)
            continue;
        PSSG::PTexture* higher = array->getStreamedReplacement();
        // The link is cut before the deletion, so the array never points at a deleted replacement.
        // Deleting null is harmless when there was none.
        array->setStreamedReplacement(nullptr);
        delete higher;
    }
}

void dnoTerrain::fillMaterialTextureArrays()
{
    // The older set fills arrays of its own from its 31 slots and takes the
    // slots' parameters and the arrays as its own parameters, which the ring
    // set-up then hands to every shader (setShaderParameters).
    if (m_legacyMaterials != nullptr)
    {
        m_legacyMaterials->applyToMaterial(*m_legacyMaterials);
        return;
    }
    // A mask with bits 0, 2 and 4 gives 5 layers. Layers 1 and 3 are kept although unused, because
    // a material's index is also its layer number.
    const uint32_t layers = bitLength(materialUsed);
    PSSG::PArrayTexture* arrays[3] = {m_diffuseTextures, m_roughnessTextures, m_normalTextures};
    for (uint32_t k = 0; k < 3; ++k)
    {
        PSSG::PArrayTexture* array = arrays[k];
        if (array == nullptr)
            continue;
        // The array takes its shape from the first texture found: a first
        // material without this texture must not leave the later layers
        // without an array to go into.
        bool shaped = false;
        // The mask comes from the control map and may name more materials than the list holds, so
        // both limits are needed.
        for (uint32_t j = 0; j < layers && j < m_materials.size(); ++j)
        {
            PSSG::PTexture* texture =
                m_materials[j] != nullptr ? m_materials[j]->getTexture(c_arrayParameters[k]) : nullptr;
            if (texture == nullptr)
                continue;
            // When shaping fails with one texture, the next one found is tried, and the failed one
            // gets no slice.
            if (!shaped)
                shaped = array->setSizeAndFormatFrom(layers, texture) == PSSG::PE_RESULT_NO_ERROR;
            // The slice is j and not a running count, so a material without this texture leaves
            // its layer unset and the later ones stay in place.
            if (shaped)
                (void)array->setSlice(j, texture);
        }
        // Marked once after all the slices, not once per slice.
        array->markDirty(PSSG::PRenderDeviceBound::c_dirtyUpload);
    }
}

// Deletes the materials of the database that are not in keep; an empty keep list therefore deletes
// them all.
void dnoTerrain::purgeUnusedMaterials(PSSG::PDatabase* database, const CommonCore::tvVector<PSSG::PMaterial*>& keep)
{
    if (database == nullptr)
        return;
    // Collected first and deleted afterwards, because deleting during the walk would change the
    // very list being walked.
    CommonCore::tvVector<PSSG::PMaterial*> unused;
    PSSG::forEachListed<PSSG::PMaterial>(database, &PSSG::PMaterial::s_element,
                                         [&](PSSG::PMaterial* material)
                                         {
                                             if (std::find(keep.begin(), keep.end(), material) == keep.end())
                                                 unused.push_back(material);
                                         });
    for (PSSG::PMaterial* material : unused)
        delete material;
}

// ---- Reloads ------------------------------------------------------------------------------------

void dnoTerrain::getCollisionTrees(CommonCore::tvVector<phTerrainCollisionTrees*>& trees) const
{
    // The caller's list is emptied even when the terrain has neither renderer, so no pointers from
    // an earlier call remain in it.
    trees.clear();
    if (m_undergrowth != nullptr)
        m_undergrowth->collectCollisionTrees(trees);
    if (m_trees != nullptr)
        m_trees->collectCollisionTrees(trees);
}

void dnoTerrain::resetUndergrowth(bool) { rebuildUndergrowth(m_undergrowth); }

void dnoTerrain::onLibrariesReloaded()
{
    if (m_treesData != nullptr)
    {
        // Stored in a variable so that the refresh runs in any case; written directly after the ||
        // it would be skipped whenever the first test is true.
        const bool refreshed = m_treesData->refreshFromLibraries();
        if (m_treesData->hasChangedAfterReload() || refreshed)
            rebuildTreeZones(m_trees);
    }
    bool materialChanged = false;
    // The loop goes on after the first hit, so each material present is asked about its change.
    for (dreTerrainMaterial* material : m_materials)
        if (material != nullptr && material->hasChangedAfterReload())
            materialChanged = true;
    if (materialChanged)
        rebuildUndergrowth(m_undergrowth);
}

void dnoTerrain::reloadTreeType(const char* meshName)
{
    const int32_t index = m_treesData != nullptr && m_trees != nullptr ? m_treesData->findTreeModel(meshName) : -1;
    if (index >= 0)
    {
        // The zones let go of the old mesh before the record does.
        const dreTerrainTreesData::Model copy = *m_treesData->getTreeModel(uint32_t(index));
        // The zones know the model by the address of the description inside the record, so that
        // address is passed and not the one in the copy. The copy is needed because the record is
        // removed next, together with its settings and instances.
        m_trees->removeTreeModel(copy.m_meshNode, &m_treesData->getTreeModel(uint32_t(index))->m_desc);
        (void)m_treesData->removeTreeModelAt(uint32_t(index));
        // The mesh as loaded now; the record may have taken the old one
        // with it.
        PSSG::PNode* mesh = dreFirstRootNode(WorldExtra::findLoadedDatabase(meshName));
        if (mesh == nullptr)
            mesh = dreFirstRootNode(WorldExtra::findLoadedDatabase(dreTerrainTreesData::c_missingMeshFile));
        (void)m_treesData->insertTreeModel(meshName, mesh, uint32_t(index));
        // Settings and instances return from the copy to the same index, so other data that refers
        // to this type by number stays valid.
        m_treesData->setTreeModelSettings(uint32_t(index), copy.m_desc);
        m_treesData->addTreeInstances(uint32_t(index), copy.m_instances);
        // Removing and inserting moved the records, so the zones have to learn the new addresses.
        rebuildTreeZones(m_trees);
    }
    // Done even when the mesh is not a tree type, and for all materials, because their undergrowth
    // may use it. The materials are refreshed before the rebuild, since the zones keep pointers to
    // their parameters.
    if (m_undergrowth != nullptr)
    {
        for (dreTerrainMaterial* material : m_materials)
            if (material != nullptr)
                material->refresh();
        m_undergrowth->rebuildZones();
    }
}

void dnoTerrain::onMaterialFileChanged() { updateShaderParameters(); }

// ---- Tree editing ---------------------------------------------------------------------------------

void dnoTerrain::markResourceChanged()
{
    // Marks the terrain only on the first change; later edits find it already modified.
    if (!isModified())
        markModified();
}

void dnoTerrain::refreshTrees() { rebuildTreeZones(m_trees); }

int32_t dnoTerrain::findTreeType(const char* meshName) const
{
    return m_treesData != nullptr ? m_treesData->findTreeModel(meshName) : -1;
}

int32_t dnoTerrain::addTreeType(const char* meshName)
{
    // One model per mesh.
    if (m_treesData == nullptr || m_trees == nullptr || m_treesData->findTreeModel(meshName) >= 0)
        return -1;
    // A negative index means that the model could not be added; the terrain is then neither marked
    // nor refreshed, and the caller gets the same negative value.
    const int32_t index = m_treesData->addTreeModel(meshName);
    if (index >= 0)
    {
        markResourceChanged();
        refreshTrees();
    }
    return index;
}

void dnoTerrain::insertTreeType(const char* meshName, uint32_t index)
{
    // The insertion stands last in the condition, so it runs only when the earlier tests pass, and
    // a failed insertion ends the method without marking a change.
    if (m_treesData == nullptr || m_trees == nullptr || m_treesData->findTreeModel(meshName) >= 0 ||
        !m_treesData->insertTreeModel(meshName, index))
        return;
    markResourceChanged();
    refreshTrees();
}

void dnoTerrain::removeTreeType(const char* meshName)
{
    if (m_treesData == nullptr || m_trees == nullptr)
        return;
    const int32_t index = m_treesData->findTreeModel(meshName);
    if (index < 0)
        return;
    // The zones drop the model before its record (and perhaps its mesh)
    // goes; the later records move, so the zones are filled again.
    const dreTerrainTreesData::Model* type = m_treesData->getTreeModel(uint32_t(index));
    // type points into the record, so this call has to come before the removal.
    m_trees->removeTreeModel(type->m_meshNode, &type->m_desc);
    // Worked out before the removal changes the count. Of 3 models, removing index 1 moves a
    // record (2 < 3), while removing index 2 moves none and saves the rebuild.
    const bool moved = uint32_t(index) + 1 < m_treesData->getTreeModelCount();
    (void)m_treesData->removeTreeModelAt(uint32_t(index));
    markResourceChanged();
    if (moved)
        rebuildTreeZones(m_trees);
}

void dnoTerrain::replaceTreeType(const char* oldName, const char* newName)
{
    if (m_treesData == nullptr || m_trees == nullptr)
        return;
    const int32_t index = m_treesData->findTreeModel(oldName);
    // This also covers the case where both names are the same: the new name is then found and
    // nothing happens.
    if (index < 0 || m_treesData->findTreeModel(newName) >= 0)
        return;
    const dreTerrainTreesData::Model* old = m_treesData->getTreeModel(uint32_t(index));
    // Taken before the insertion, which moves the old record: the zones still know the model by
    // the mesh and the address it had until then.
    PSSG::PNode* oldMesh = old->m_meshNode;
    const dreTerrainModelDesc* oldDesc = &old->m_desc;
    // The new model first: when its mesh does not load the old one stays.
    if (!m_treesData->insertTreeModel(newName, uint32_t(index)))
        return;
    m_trees->removeTreeModel(oldMesh, oldDesc);
    // The insertion pushed the old model up by one: with index 2 the new one is at 2 and the old
    // at 3. Its instances are copied over before it is removed. Its settings are not copied.
    m_treesData->addTreeInstances(uint32_t(index), m_treesData->getTreeModel(uint32_t(index) + 1)->m_instances);
    (void)m_treesData->removeTreeModelAt(uint32_t(index) + 1);
    markResourceChanged();
    rebuildTreeZones(m_trees);
}

void dnoTerrain::setTreeTypeProperties(uint32_t index, const dreTerrainModelDesc& settings, bool refreshNow)
{
    if (m_treesData == nullptr || m_trees == nullptr || m_treesData->getTreeModel(index) == nullptr)
        return;
    m_treesData->setTreeModelSettings(index, settings);
    // Without refreshNow the settings change in the data alone; the terrain is not marked as
    // modified and the zones are not rebuilt, so a caller making several changes asks for it with
    // the last one.
    if (refreshNow)
    {
        markResourceChanged();
        refreshTrees();
    }
}

void dnoTerrain::addTreeInstance(uint32_t index, const PSSG::PMatrix4& matrix)
{
    if (m_treesData == nullptr || m_trees == nullptr)
        return;
    // The data decides first: an instance it refuses, shown by a negative result, never reaches
    // the zones.
    if (m_treesData->addTreeInstance(index, matrix) < 0)
        return;
    markResourceChanged();
    const dreTerrainTreesData::Model* type = m_treesData->getTreeModel(index);
    m_trees->addTreeInstance(&type->m_desc, type->m_meshNode, matrix);
}

void dnoTerrain::addTreeInstances(uint32_t index, const CommonCore::tvVector<PSSG::PMatrix4>& instances)
{
    // Checked before anything is changed, so an unknown index leaves data, zones and the modified
    // state untouched.
    const dreTerrainTreesData::Model* type = editedTreeType(m_treesData, m_trees, index);
    if (type == nullptr)
        return;
    m_treesData->addTreeInstances(index, instances);
    markResourceChanged();
    // The zones receive only the new instances, which avoids a full rebuild.
    m_trees->addTreeInstances(&type->m_desc, type->m_meshNode, instances);
}

void dnoTerrain::setTreeInstances(uint32_t index, const CommonCore::tvVector<PSSG::PMatrix4>& instances)
{
    const dreTerrainTreesData::Model* type = editedTreeType(m_treesData, m_trees, index);
    if (type == nullptr)
        return;
    // Emptied in data and zones alike, then filled as by an addition.
    m_treesData->clearTreeInstances(index);
    // Drops all trees of this model from the zones, which is right only because its instance list
    // has just been emptied as well.
    m_trees->removeTreeModel(type->m_meshNode, &type->m_desc);
    markResourceChanged();
    // An empty list is allowed and simply leaves the type without trees.
    addTreeInstances(index, instances);
}

void dnoTerrain::removeTreeInstances(uint32_t index, const CommonCore::tvVector<uint32_t>& numbers)
{
    const dreTerrainTreesData::Model* type = editedTreeType(m_treesData, m_trees, index);
    if (type == nullptr)
        return;
    // Highest first, so that every number still names the instance it
    // named in the list given.
    CommonCore::tvVector<uint32_t> sorted = numbers;
    // For numbers 1 and 3 of four instances, 3 goes first and then 1. The other way round, only
    // three would be left when 3 comes up, and it would be skipped. A number should be given once,
    // since a repeat names whatever stands there by then.
    std::sort(sorted.begin(), sorted.end(), [](uint32_t a, uint32_t b) { return a > b; });
    for (uint32_t number : sorted)
    {
        // Measured against the current size, which shrinks as the loop removes instances.
        if (number >= type->m_instances.size())
            continue;
        // Copied before the data drops the instance, because the zones identify the tree to remove
        // by its matrix.
        const PSSG::PMatrix4 matrix = type->m_instances[number];
        (void)m_treesData->removeTreeInstance(index, number);
        m_trees->removeTreeInstance(type->m_meshNode, &type->m_desc, matrix);
    }
    markResourceChanged();
}

void dnoTerrain::paintTrees(const dreTerrainTreePaintStroke& stroke)
{
    if (m_treesData == nullptr || m_trees == nullptr)
        return;
    // The stroke is applied to the tree data and this method makes no call to the zones itself;
    // refreshTrees is what refills them from the data.
    m_treesData->paint(stroke);
    markResourceChanged();
}

void dnoTerrain::snapTrees(float x0, float x1, float y0, float y1)
{
    if (m_treesData == nullptr || m_trees == nullptr)
        return;
    PSSG::PDatabase* database = getDatabase();
    // Held until the method returns, so that data and zones are both moved under one lock.
    PSSG::PDatabaseWriteLock lock(database != nullptr ? database->getID() : 0, false);
    m_treesData->snapInstancesToTerrain(*this, x0, x1, y0, y1);
    markResourceChanged();
    // The zones hold trees of their own, so they are snapped with the same rectangle as the data
    // to keep the two in step.
    m_trees->snapTreesToTerrain(*this, x0, x1, y0, y1);
}

void dnoTerrain::listTreeTypes(CommonCore::tvVector<const CommonCore::tvString*>& names,
                               CommonCore::tvVector<uint32_t>& values) const
{
    if (m_treesData == nullptr || m_trees == nullptr)
        return;
    CommonCore::tvVector<const dreTerrainModelDesc*> descs;
    // The values go straight into the caller's list, while the descriptions go through a local
    // list to get at their mesh names.
    m_treesData->listTreeModels(descs, values);
    // The caller receives pointers reached through the model records, not copies, so they go stale
    // when the list of models changes. Names are appended to what the caller's list already holds.
    for (const dreTerrainModelDesc* desc : descs)
        names.push_back(&desc->meshName.getString());
}

void dnoTerrain::convertTreeInstancesToNodes(uint32_t index, CommonCore::tvVector<PSSG::PNode*>& nodes)
{
    const dreTerrainTreesData::Model* type = editedTreeType(m_treesData, m_trees, index);
    if (type == nullptr)
        return;
    // The level being played or edited comes first, and the one that owns the terrain's database
    // is the second choice. Without a level database nothing is converted and the instances stay.
    wgaLevel* level = wgaGameContextBase::s_getCurrentLevel();
    if (level == nullptr)
        level = wgaLevel::s_getLevelFromDatabase(getDatabase());
    PSSG::PDatabase* database = level != nullptr ? level->getDatabase() : nullptr;
    if (database == nullptr)
        return;
    const PSSG::PMatrix4& placement = getGlobalMatrix();
    for (const PSSG::PMatrix4& instance : type->m_instances)
    {
        dnoGraphicModel* model = dnoGraphicModel::s_editorCreateGraphicModel(database, type->m_desc.meshName.c_str(),
                                                                             nullptr, nullptr, nullptr, false);
        if (model == nullptr)
            continue;
        model->setVisible(true);
        // Instances are stored relative to the terrain, while the new model is a node of the
        // level, so the terrain's global matrix has to be composed into its placement.
        model->setLocalMatrix(PSSG::PMatrix4::compose(placement, instance));
        // Needed after the local matrix is set, so that the returned node already has its matching
        // global matrix.
        model->updateGlobalMatrix();
        nodes.push_back(model);
    }
    // Emptied only after the loop, which walks this very list. Data and zones are cleared
    // together, so the trees are not shown both as instances and as models.
    m_treesData->clearTreeInstances(index);
    markResourceChanged();
    m_trees->removeTreeModel(type->m_meshNode, &type->m_desc);
}

// The index must be below the number of materials. It is the number the control maps use, and the
// texture arrays are not filled again here.
void dnoTerrain::setMaterial(uint32_t index, dreTerrainMaterial* material) { m_materials[index] = material; }

// ---- Undergrowth editing -------------------------------------------------------------------------------

void dnoTerrain::synchroniseUndergrowthGroup(dreTerrainUndergrowthSettingList& list, uint8_t group, float value)
{
    // Group 0 means "in no group", so its entries keep their own values.
    if (group == 0)
        return;
    for (uint32_t i = 0; i < list.size(); ++i)
    {
        // With value -1 and group entries 0.3 and 0.7, the first entry sets value to 0.3 and the
        // second is then overwritten with 0.3. With value 0.5 both become 0.5.
        if (list[i].m_group != group)
            continue;
        // A negative value takes the group's first entry as the model.
        if (value < 0.0f)
            value = list[i].m_value;
        else
            list[i].m_value = value;
    }
}

void dnoTerrain::insertUndergrowthSetting(dreTerrainUndergrowthSettingList& list,
                                          const dreTerrainUndergrowthSetting& setting)
{
    if (m_undergrowth == nullptr)
        return;
    uint32_t position = 0;
    // Keeps the list ordered by group and puts the new entry behind those of its own group:
    // inserting group 1 into 0, 1, 1, 3 gives position 3.
    while (position < list.size() && list[position].m_group <= setting.m_group)
        ++position;
    list.insert(position, setting);
    rebuildUndergrowth(m_undergrowth);
    // The negative value takes over the value of the group's first entry. As the new entry stands
    // last in its group, it adopts the value of the existing members; if it is alone, it keeps its
    // own.
    synchroniseUndergrowthGroup(list, setting.m_group, -1.0f);
}

void dnoTerrain::changeUndergrowthSetting(dreTerrainUndergrowthSettingList& list, uint32_t index)
{
    if (m_undergrowth == nullptr)
        return;
    list.change(index);
    // Rebuilt without a condition, as the zones keep pointers to the parameters and the list may
    // have changed under them.
    rebuildUndergrowth(m_undergrowth);
}

void dnoTerrain::updateUndergrowthSetting(dreTerrainUndergrowthSettingList& list, uint32_t index,
                                          const dreTerrainUndergrowthSetting& setting)
{
    if (m_undergrowth == nullptr)
        return;
    // The list's answer decides the cost: true leads to a full rebuild of the zones, false only to
    // an invalidation of the parameters they already hold.
    if (list.update(index, setting))
        rebuildUndergrowth(m_undergrowth);
    else
        m_undergrowth->invalidateParam(nullptr);
    // The edited value is spread to the whole group, so the entry just changed acts as the model,
    // unlike after an insertion. A negative value would take the first entry's instead.
    synchroniseUndergrowthGroup(list, setting.m_group, setting.m_value);
}

void dnoTerrain::setUndergrowthEntries(dreTerrainUndergrowthSettingList& list, int32_t first, int32_t second)
{
    // The renderer is tested first, so without undergrowth the list is not changed either, as in
    // the other editing methods.
    if (m_undergrowth != nullptr && list.setEntries(first, second))
        rebuildUndergrowth(m_undergrowth);
}

void dnoTerrain::forwardUndergrowthValue(int32_t value)
{
    // The editor's value only says that the undergrowth settings changed.
    (void)value;
    // The null stands in place of one particular parameter, the same call that
    // updateUndergrowthSetting makes when no rebuild is needed.
    if (m_undergrowth != nullptr)
        m_undergrowth->invalidateParam(nullptr);
}

} // namespace Tarvel
