// dnoTerrain.cpp
// The terrain node: its file form, its editor description and switches,
// and the life cycle that binds, builds, rebuilds and releases what it
// draws.
#include "engine/display/displaynodes/terrain/dnoTerrain.h"

#include "common/commoncore/tvError.h"
#include "common/utility/urm/urmBindTasks.h"
#include "engine/physic/phPhysicsManager.h"
#include "engine/world/worldactor/wacEntity.h"
#include "engine/world/worldgame/wgaLayer.h"
#include "engine/world/worldgame/wgaLevel.h"
#include "engine/world/worldgame/wgaLevelManager.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGPropertyDefinition.h"
#include "scenegraph/io/PSSGParser.h"
#include "scenegraph/nodes/PSSGSegmentSet.h"
#include "scenegraph/os/PSSGStringHeap.h"
#include "scenegraph/render/PSSGTexture.h"
#include "scenegraph/renderdata/PSSGDataBlock.h"
#include "scenegraph/shading/PSSGRenderNode.h"
#include "scenegraph/shading/PSSGShaderInstance.h"

#include <cmath>
#include <cstring>
#include <iterator>

namespace Tarvel
{
namespace
{
// The attribute tables below take the addresses of these variables, and load and save use their
// values as attribute indices. They start out as 0, so the element types must have been set up
// before a terrain is read or written.
int32_t s_resourceIdIndex = 0;
int32_t s_invalidateLayerIndex = 0;
int32_t s_textureSizeXIndex = 0;
int32_t s_textureSizeYIndex = 0;
int32_t s_texelPerMeterIndex = 0;
int32_t s_heightMaxIndex = 0;
int32_t s_heightMinIndex = 0;
int32_t s_heightMapCountIndex = 0;
int32_t s_tessellationMaxIndex = 0;
int32_t s_materialUsedIndex = 0;
int32_t s_materialPathIndex = 0;
int32_t s_physicalMaterial32Index = 0;
int32_t s_physicalMaterial64Index = 0;
int32_t s_materialNameIndex = 0;
int32_t s_meshNameIndex = 0;

// The unsigned settings are exchanged as the parsers' integers.
PSSG::PAttributeDefinition s_terrainAttributes[] = {
    {"resourceID", &s_resourceIdIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
    {"invalidateLayer", &s_invalidateLayerIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
    {"TextureSizeX", &s_textureSizeXIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
    {"TextureSizeY", &s_textureSizeYIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
    {"TexelPerMeter", &s_texelPerMeterIndex, PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"HeightMax", &s_heightMaxIndex, PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"HeightMin", &s_heightMinIndex, PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"HeightMapCount", &s_heightMapCountIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
    {"TessellationMax", &s_tessellationMaxIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
    {"MaterialUsed", &s_materialUsedIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
    {"TerrainMaterialqPath", &s_materialPathIndex, PSSG::PE_ATTRIBUTE_KIND_STRING},
    {"TerrainPhysicalMaterial", &s_physicalMaterial32Index, PSSG::PE_ATTRIBUTE_KIND_INT},
    {"TerrainPhysicalMaterial64", &s_physicalMaterial64Index, PSSG::PE_ATTRIBUTE_KIND_INT64},
};
// The two child elements both call their attribute "name", but each has its own index variable,
// because an index belongs to one element type.
PSSG::PAttributeDefinition s_materialNameAttributes[] = {
    {"name", &s_materialNameIndex, PSSG::PE_ATTRIBUTE_KIND_STRING},
};
PSSG::PAttributeDefinition s_meshNameAttributes[] = {
    {"name", &s_meshNameIndex, PSSG::PE_ATTRIBUTE_KIND_STRING},
};

// Material files a terrain usually names (at most 31 materials).
constexpr uint32_t c_materialFileReserve = 31;
// The editor's question before a size change throws the maps away.
constexpr const char* c_sizeChangeQuestion = "All terrain data will be lost !\n\nDo you wish to continue ?";

// Rounds a requested size to a power of two plus one. With n = 1000 the logarithm is 9 and the
// result is 513; n = 100000 gives 16, is cut to 15 and becomes 32769. The floor taken from
// tessellationMax is applied after the cut, so it wins if the two conflict.
uint32_t creationSize(uint32_t n, uint32_t tessellationMax)
{
    uint32_t bits = dnoTerrain::s_floorLog2(n);
    bits = bits < 15 ? bits : 15;
    const uint32_t least = dnoTerrain::s_floorLog2(tessellationMax);
    bits = bits > least ? bits : least;
    return (1u << bits) + 1;
}

void readUnsigned(PSSG::PParser& parser, int32_t index, uint32_t& value)
{
    // The exchange starts from the current value, so whatever the caller put there beforehand
    // serves as the default for an absent attribute. Values above 2147483647 pass through as
    // negative integers and come back unchanged: 4294967295 travels as -1.
    int32_t stored = int32_t(value);
    (void)parser.exchangeInt(index, stored);
    value = uint32_t(stored);
}

PSSG::PResult writeUnsigned(PSSG::PParser& parser, int32_t index, uint32_t value)
{
    const int32_t stored = int32_t(value);
    return parser.writeAttribute(index, PSSG::PE_ATTRIBUTE_KIND_INT, &stored);
}

// Writes one child element with a single name attribute. A null name becomes an empty string, so
// the element still carries the attribute that load insists on. An error returns at once without
// ending the element, and save then stops as well.
PSSG::PResult writeNameChild(PSSG::PParser& parser, const PSSG::PElement& type, int32_t index, const char* name)
{
    PSSG::PResult result = parser.beginElement(&type);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(index, PSSG::PE_ATTRIBUTE_KIND_STRING, name != nullptr ? name : "");
    return result != PSSG::PE_RESULT_NO_ERROR ? result : parser.endEmptyElement();
}

// Takes the pointer by reference, so the member or array entry itself becomes null and a repeated
// release does nothing.
template <typename T>
void deleteAndClear(T*& object)
{
    delete object;
    object = nullptr;
}

void detachAndDelete(PSSG::PRenderNode*& node)
{
    if (node == nullptr)
        return;
    // The node is taken from its parent before it is deleted; otherwise the parent would keep a
    // pointer to freed memory among its children.
    if (PSSG::PNode* parent = static_cast<PSSG::PNode*>(node)->getParent())
        (void)parent->removeChild(node);
    deleteAndClear(node);
}

void releaseArray(PSSG::PArrayTexture*& array)
{
    if (array == nullptr)
        return;
    // The layers belong to the materials: only the array's references go.
    (void)array->setSizeAndFormatArray(0, 1, 1, array->getTexelFormat(), 1);
    deleteAndClear(array);
}

} // namespace

// ---- Element types ----------------------------------------------------------------------

PSSG::PElement dnoTerrain::s_element("TERRAIN", &PSSG::PObject::s_create<dnoTerrain>, &dnoSceneObject::s_element,
                                     s_terrainAttributes, int32_t(std::size(s_terrainAttributes)), 0);
PSSG::PElement dnoTerrain::s_materialNameElement("TERRAINMATERIALNAME", nullptr, nullptr, s_materialNameAttributes,
                                                 int32_t(std::size(s_materialNameAttributes)), 0);
PSSG::PElement dnoTerrain::s_meshNameElement("MESHNAME", nullptr, nullptr, s_meshNameAttributes,
                                             int32_t(std::size(s_meshNameAttributes)), 0);

// ---- Construction ------------------------------------------------------------------------

dnoTerrain::dnoTerrain(PSSG::PDatabase* database, const char* name)
    : dnoSceneObject(database, name), wgaEditableResource(c_resourceFormat), PSSG::PRefCountedObject(1)
{
    // One map level, as a file without "HeightMapCount" has: a new terrain
    // saved at once must load again.
    m_heightMaps.resize(1);
    // The height, control and normal maps always have the same number of levels. The file stores
    // just one count, that of the height maps, and load sizes the three arrays from it.
    m_controlMaps.resize(1);
    m_normalMaps.resize(1);
}

// False because no rebuild follows: the part of the release that clears the way for new nodes and
// geometry is skipped.
dnoTerrain::~dnoTerrain() { releaseRenderData(false); }

// ---- File form ---------------------------------------------------------------------------

bool dnoTerrain::checkSettings(uint32_t mapLevels) const
{
    // Each of these would wrap an unsigned size, divide by zero or make a
    // grid without end further on.
    const bool sizes =
        textureSizeX >= 2 && textureSizeY >= 2 && textureSizeX <= c_maxTextureSize && textureSizeY <= c_maxTextureSize;
    // The finite test also turns away NaN and infinity, which can come out of a damaged file.
    const bool spacing = std::isfinite(texelPerMeter) && texelPerMeter > 0.0f;
    // A negative count in the file arrives here as a huge unsigned number, -1 as 4294967295, and
    // fails the upper limit.
    return sizes && spacing && tessellationMax >= 1 && mapLevels >= 1 && mapLevels <= c_maxMapLevels;
}

// Reads in the order save writes: the terrain's own attributes, the base class, the material
// names, then the mesh names. Settings are checked before anything is sized from them, and the
// first error ends the load.
PSSG::PResult dnoTerrain::load(PSSG::PParser& parser)
{
    readUnsigned(parser, s_textureSizeXIndex, textureSizeX);
    readUnsigned(parser, s_textureSizeYIndex, textureSizeY);
    (void)parser.exchangeFloat(s_texelPerMeterIndex, texelPerMeter);
    (void)parser.exchangeFloat(s_heightMaxIndex, heightMax);
    // Reset before the read, so that a file without "HeightMin" gives 0 and not the value the
    // object had before.
    heightMin = 0.0f;
    (void)parser.exchangeFloat(s_heightMinIndex, heightMin);
    readUnsigned(parser, s_tessellationMaxIndex, tessellationMax);
    materialUsed = 0;
    readUnsigned(parser, s_materialUsedIndex, materialUsed);
    // A file without "HeightMapCount" has one level, as a new terrain does.
    uint32_t mapLevels = 1;
    readUnsigned(parser, s_heightMapCountIndex, mapLevels);
    // Must stay ahead of the resize calls below, which would otherwise allocate whatever count the
    // file claims.
    if (!checkSettings(mapLevels))
        return PSSG::PE_RESULT_CORRUPT_DATA_SOURCE;

    const char* path = PSSG::getTextAttribute(parser, s_materialPathIndex);
    m_materialPath = path != nullptr ? path : "";

    // The older 32-bit form is signed: widened with its sign.
    int32_t older = 0;
    // The 32-bit attribute wins when it is present. Going through int64_t keeps the sign: -1
    // becomes 0xFFFFFFFFFFFFFFFF, where a cast by way of uint32_t would give 0x00000000FFFFFFFF.
    if (parser.getAttributeKind(s_physicalMaterial32Index) == PSSG::PE_ATTRIBUTE_KIND_INT &&
        parser.getAttribute(s_physicalMaterial32Index, &older))
        physicalMaterial = uint64_t(int64_t(older));
    else
    {
        // With neither attribute in the file the material is 0. The kind is tested before the read
        // because eight bytes are expected at the address passed.
        physicalMaterial = 0;
        if (parser.getAttributeKind(s_physicalMaterial64Index) == PSSG::PE_ATTRIBUTE_KIND_INT64)
            (void)parser.getAttribute(s_physicalMaterial64Index, &physicalMaterial);
    }

    m_heightMaps.resize(mapLevels);
    m_controlMaps.resize(mapLevels);
    m_normalMaps.resize(mapLevels);

    PSSG::PResult result = readAttributes(parser, s_resourceIdIndex, s_invalidateLayerIndex);
    if (result != PSSG::PE_RESULT_NO_ERROR)
        return result;
    result = dnoSceneObject::load(parser);
    if (result != PSSG::PE_RESULT_NO_ERROR)
        return result;

    // The reserve only saves reallocations; a file with more names is still read in full.
    m_materialFiles.reserve(c_materialFileReserve);
    // Each pass has to leave its element, or the current element would stay the same and the loop
    // would not end. The loop stops at the first element of another type, so material names must
    // come before mesh names.
    while (parser.getCurrentElement() == &s_materialNameElement)
    {
        const char* name = PSSG::getTextAttribute(parser, s_materialNameIndex);
        if (name == nullptr)
            return PSSG::PE_RESULT_CORRUPT_DATA_SOURCE;
        m_materialFiles.push_back(CommonCore::tvFileName(name));
        result = PSSG::leaveElement(parser);
        if (result != PSSG::PE_RESULT_NO_ERROR)
            return result;
    }
    while (parser.getCurrentElement() == &s_meshNameElement)
    {
        const char* name = PSSG::getTextAttribute(parser, s_meshNameIndex);
        if (name == nullptr)
            return PSSG::PE_RESULT_CORRUPT_DATA_SOURCE;
        // One more than the length, for the terminating zero: "oak" takes 4 bytes.
        const size_t length = std::strlen(name) + 1;
        // Allocated from the string heap because releaseRenderData gives the names back to that
        // heap; memory from new or malloc must not end up in this list.
        auto* copy = static_cast<char*>(PSSG::PStringHeap2::s_allocate(length, __FILE__, __LINE__));
        if (copy == nullptr)
            return PSSG::PE_RESULT_OUT_OF_MEMORY;
        std::memcpy(copy, name, length);
        // From here the list owns the copy. If a later element fails, the names read so far are
        // freed by the release in the destructor.
        m_treeMeshNames.push_back(copy);
        result = PSSG::leaveElement(parser);
        if (result != PSSG::PE_RESULT_NO_ERROR)
            return result;
    }

    // The editor's creation settings start out equal to the loaded ones, so applyCreationSettings
    // sees no change of size until someone edits them.
    creationTextureSizeX = textureSizeX;
    creationTextureSizeY = textureSizeY;
    creationTexelPerMeter = texelPerMeter;
    creationHeightMax = heightMax;
    creationHeightMin = heightMin;
    return PSSG::PE_RESULT_NO_ERROR;
}

// Each write runs only if those before it succeeded, and the first error is returned. Attributes
// come before the base class and the child elements, in the order load expects.
PSSG::PResult dnoTerrain::save(PSSG::PParser& parser)
{
    PSSG::PResult result = writeUnsigned(parser, s_textureSizeXIndex, textureSizeX);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = writeUnsigned(parser, s_textureSizeYIndex, textureSizeY);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(s_texelPerMeterIndex, PSSG::PE_ATTRIBUTE_KIND_FLOAT, &texelPerMeter);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(s_heightMaxIndex, PSSG::PE_ATTRIBUTE_KIND_FLOAT, &heightMax);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(s_heightMinIndex, PSSG::PE_ATTRIBUTE_KIND_FLOAT, &heightMin);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = writeUnsigned(parser, s_tessellationMaxIndex, tessellationMax);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = writeUnsigned(parser, s_materialUsedIndex, materialUsed);
    // An empty path is left out of the file; load turns the missing attribute back into an empty
    // string.
    if (result == PSSG::PE_RESULT_NO_ERROR && m_materialPath.c_str() != nullptr && m_materialPath.c_str()[0] != '\0')
        result = parser.writeAttribute(s_materialPathIndex, PSSG::PE_ATTRIBUTE_KIND_STRING, m_materialPath.c_str());
    // Only the 64-bit form is written, so a file that still had the 32-bit attribute changes over
    // at its next save.
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(s_physicalMaterial64Index, PSSG::PE_ATTRIBUTE_KIND_INT64, &physicalMaterial);
    // This one count stands for the control and normal maps too.
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = writeUnsigned(parser, s_heightMapCountIndex, m_heightMaps.size());
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = writeAttributes(parser, s_resourceIdIndex, s_invalidateLayerIndex);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = dnoSceneObject::save(parser);
    // A material that stood in for a missing file is saved under the name
    // of the file it came from ("default.ktm").
    for (uint32_t i = 0; i < m_materials.size() && result == PSSG::PE_RESULT_NO_ERROR; ++i)
        result = writeNameChild(parser, s_materialNameElement, s_materialNameIndex, getMaterialDatabaseName(i));
    const uint32_t treeTypes = getTreeTypeCount();
    for (uint32_t i = 0; i < treeTypes && result == PSSG::PE_RESULT_NO_ERROR; ++i)
        result = writeNameChild(parser, s_meshNameElement, s_meshNameIndex, getTreeTypeMeshName(i));
    return result;
}

PSSG::PResult dnoTerrain::cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler)
{
    const PSSG::PResult result = dnoSceneObject::cloneData(clone, handler);
    if (result != PSSG::PE_RESULT_NO_ERROR)
        return result;
    auto* copy = static_cast<dnoTerrain*>(clone);
    copy->textureSizeX = textureSizeX;
    copy->textureSizeY = textureSizeY;
    copy->texelPerMeter = texelPerMeter;
    copy->heightMax = heightMax;
    copy->heightMin = heightMin;
    copy->creationTextureSizeX = creationTextureSizeX;
    copy->creationTextureSizeY = creationTextureSizeY;
    copy->creationTexelPerMeter = creationTexelPerMeter;
    copy->creationHeightMax = creationHeightMax;
    copy->creationHeightMin = creationHeightMin;
    copy->tessellationMax = tessellationMax;
    copy->ringCount = ringCount;
    copy->ringSizeX = ringSizeX;
    copy->ringSizeY = ringSizeY;
    // Only the number of levels is carried over here. The maps themselves come from loadMaps,
    // which cloneIntoDatabase calls on the copy.
    copy->m_heightMaps.resize(m_heightMaps.size());
    copy->m_controlMaps.resize(m_controlMaps.size());
    copy->m_normalMaps.resize(m_normalMaps.size());
    copy->m_materials = m_materials;
    return PSSG::PE_RESULT_NO_ERROR;
}

// The source is released, cloned and built again; then the copy gets a version, a file name and
// maps of its own. Null is returned when no terrain came out of the cloning.
dnoTerrain* dnoTerrain::cloneIntoDatabase(PSSG::PDatabase* database, PSSG::PLinkHandler* handler, uint32_t layerId,
                                          const char* name)
{
    // The generated children must not be copied.
    releaseRenderData(true);
    PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
    PSSG::PObject* made = cloneObject(database, handler, &result, name);
    // Comes before the check of the result, so that the source is drawn again even when the
    // cloning failed.
    buildRenderData();
    if (made == nullptr || !made->isTypeOf(&s_element))
        return nullptr;

    auto* copy = static_cast<dnoTerrain*>(made);
    PSSG::PDatabase* target = copy->getDatabase();
    // The version is picked before getCurrentName is asked for the file name that the maps are
    // then saved under.
    copy->pickNextVersion(&s_element, target, layerId);
    CommonCore::tvString fileName;
    copy->getCurrentName(target != nullptr ? target->getName() : "", layerId, fileName);
    // The copy gets its own file of the source's maps; when that cannot be
    // written it binds whatever its new name finds.
    if (saveAndLoadResourceDatabase(getDatabaseId(), fileName, false) == PSSG::PE_RESULT_NO_ERROR)
        copy->markModified();
    // Binding has to wait until the map file has been written, since it looks up what the copy's
    // new name refers to.
    copy->bindDatabaseOf(*copy);
    // If the maps cannot be loaded the copy is still returned, but without render data.
    if (copy->loadMaps())
        copy->buildRenderData();
    return copy;
}

// ---- Level hooks --------------------------------------------------------------------------

bool dnoTerrain::bindResources()
{
    // Binding, loading and building depend on each other in this order; when the maps cannot be
    // loaded, false is returned and nothing is built.
    bindDatabaseOf(*this);
    if (!loadMaps())
        return false;
    buildRenderData();
    return true;
}

// ---- Life cycle ---------------------------------------------------------------------------

void dnoTerrain::buildRenderData()
{
    // A row of 513 texels has 512 gaps. texelPerMeter is multiplied here, so it acts as the metres
    // between two texels: at 0.5 the side is 256 m, or 25600 units at 100 units per metre.
    const float sizeX = float(textureSizeX - 1) * texelPerMeter * 100.0f;
    const float sizeY = float(textureSizeY - 1) * texelPerMeter * 100.0f;
    // Centred on the node in x and y, so a side of 25600 runs from -12800 to 12800. The heights
    // are not centred but taken as they are set.
    m_boundsMin = PSSG::PVector4{-sizeX * 0.5f, -sizeY * 0.5f, heightMin * 100.0f, 0.0f};
    m_boundsMax = PSSG::PVector4{sizeX * 0.5f, sizeY * 0.5f, heightMax * 100.0f, 0.0f};
    setBounds(m_boundsMin, m_boundsMax);

    const phPhysicsManager* physics = phPhysicsManager::s_instance;
    // Slopes are shown only while the physics manager exists and both its debug drawing and its
    // slope display are on.
    const bool slopes = physics != nullptr && physics->isDebugDrawEnabled() && physics->isSlopeDisplayEnabled();
    if (showTessellationMax || showWireframe || slopes)
        buildDebugGrid(slopes);
    // The view of the highest tessellation replaces the rings, whereas wireframe and slopes are
    // drawn in addition to them.
    if (!showTessellationMax)
        buildRings();
    if (!disableTrees)
        createTreeRenderer();
    // The blend grid is made just for the undergrowth, so both are left out together.
    if (!disableUndergrowth)
    {
        buildBlendGrid();
        createUndergrowthRenderer();
    }
    // Made only when none of the three exists, so arrays already in use are not overwritten.
    // releaseRenderData sets all three to null, and the next build makes them again.
    if (m_diffuseTextures == nullptr && m_roughnessTextures == nullptr && m_normalTextures == nullptr)
        createTextureArrays();
    updateShaderParameters();

    // Lowered before the bind tasks start and not after, so the reset cannot overwrite anything
    // that happens once they run.
    m_ready = false;
    urmBindTasks::startBindTasks(this, 2, nullptr);
    setInstantiated(true);
}

// The counterpart of buildRenderData. With forRebuild the node lives on, so the generated nodes,
// geometry and shader instances are deleted too, to make room for new ones; without it only the
// renderers, texture arrays, ring list and mesh names go.
void dnoTerrain::releaseRenderData(bool forRebuild)
{
    // Render tasks read the maps and meshes until they let go.
    waitForRelease();
    setInstantiated(false);

    // The renderers go before the nodes, geometry and texture arrays released below.
    releaseRenderers(forRebuild);

    if (forRebuild)
    {
        // Render nodes leave the scene first, followed by segment sets, data blocks and shader
        // instances, so no node in the tree is left with geometry that has been deleted.
        detachAndDelete(m_debugRenderNode);
        detachAndDelete(m_blendRenderNode);
        // The loop variable is a reference to the array's entry, as in the loops below, so the
        // entry itself is set to null. The arrays are then cleared so that the next build starts
        // with empty ones.
        for (PSSG::PRenderNode*& node : m_ringRenderNodes)
            detachAndDelete(node);
        m_ringRenderNodes.clear();
        deleteAndClear(m_debugSegmentSet);
        deleteAndClear(m_debugDataBlock);
        deleteAndClear(m_debugShaderInstance);
        deleteAndClear(m_blendSegmentSet);
        deleteAndClear(m_blendDataBlock);
        deleteAndClear(m_blendShaderInstance);
        for (PSSG::PSegmentSet*& set : m_segmentSets)
            deleteAndClear(set);
        m_segmentSets.clear();
        for (PSSG::PDataBlock*& block : m_dataBlocks)
            deleteAndClear(block);
        m_dataBlocks.clear();
    }

    // The links to the arrays are cut before the arrays are deleted, or they would point at freed
    // textures.
    releaseTextureArrayLinks();
    releaseArray(m_diffuseTextures);
    releaseArray(m_roughnessTextures);
    releaseArray(m_normalTextures);

    if (forRebuild)
    {
        // The shader instances have to be deleted before m_rings is cleared, because the rings
        // hold the pointers to them.
        for (dnoTerrainRing& ring : m_rings)
        {
            deleteAndClear(ring.shaderInstance);
            deleteAndClear(ring.borderShaderInstance);
        }
    }
    m_rings.clear();

    // The names came from the string heap in load and return to it here. If that heap no longer
    // exists, there is nothing to give them back to and the step is skipped.
    for (char* name : m_treeMeshNames)
        if (PSSG::PStringHeap2* heap = PSSG::PStringHeap2::s_get())
            heap->free(name);
    // Emptied so that a second release, such as the destructor's after a rebuild, does not free
    // the same names again.
    m_treeMeshNames.clear();
    m_ready = false;
}

void dnoTerrain::rebuild(bool regeneratePhysics)
{
    // Held to the end of the method, so the level stays locked from the release through to the new
    // build.
    wgaLevelLock lock(wgaLevelManager::s_getCurrentLevelId());
    releaseRenderData(true);
    // The physics is regenerated after the old render data is gone and before the new data is
    // built.
    if (regeneratePhysics && phPhysicsManager::s_instance != nullptr)
        phPhysicsManager::s_instance->regeneratePhysic(wacEntity::s_getAssociatedEntity(this));
    buildRenderData();
}

// The same cycle without the physics step, for switches that change only what is drawn. It takes
// the level lock itself.
void dnoTerrain::rebuildLocked()
{
    wgaLevelLock lock(wgaLevelManager::s_getCurrentLevelId());
    releaseRenderData(true);
    buildRenderData();
}

template <typename T>
void dnoTerrain::changeAndRebuild(T& field, T value)
{
    // Setting the value already in place costs nothing; without this test each such call would
    // wait for the render tasks and build everything again.
    if (field == value)
        return;
    // Stored before the rebuild, because buildRenderData reads the switches to decide what to
    // make.
    field = value;
    rebuildLocked();
}

void dnoTerrain::setDisableTrees(bool value) { changeAndRebuild(disableTrees, value); }
void dnoTerrain::setDisableUndergrowth(bool value) { changeAndRebuild(disableUndergrowth, value); }
void dnoTerrain::setShowTessellationMax(bool value) { changeAndRebuild(showTessellationMax, value); }
void dnoTerrain::setShowWireframe(bool value) { changeAndRebuild(showWireframe, value); }
void dnoTerrain::setShowDebugMode(dnoERingTechnique value) { changeAndRebuild(showDebugMode, value); }

// The size is rounded as it is entered, so the editor reads back 513 after 1000 was typed. The
// terrain itself stays the same until applyCreationSettings runs.
void dnoTerrain::setCreationTextureSizeX(uint32_t n) { creationTextureSizeX = creationSize(n, tessellationMax); }
void dnoTerrain::setCreationTextureSizeY(uint32_t n) { creationTextureSizeY = creationSize(n, tessellationMax); }

void dnoTerrain::applyCreationSettings()
{
    // Worked out before the assignments below, after which the sizes are equal. The result decides
    // both whether to ask and whether the physics is regenerated.
    const bool sizeChanged = creationTextureSizeX != textureSizeX || creationTextureSizeY != textureSizeY;
    // New spacing or heights alone are applied without a question. Any answer but Yes leaves the
    // current and the creation settings as they are, so the edit can be corrected and applied
    // again.
    if (sizeChanged &&
        CommonCore::TV_EDITOR_MESSAGE_BOX(CommonCore::tvMessageBoxButtons_YesNo, CommonCore::tvMessageBoxIcon_Warning,
                                          "%s", c_sizeChangeQuestion) != CommonCore::tvDialogResult_Yes)
        return;
    textureSizeX = creationTextureSizeX;
    textureSizeY = creationTextureSizeY;
    texelPerMeter = creationTexelPerMeter;
    heightMax = creationHeightMax;
    heightMin = creationHeightMin;
    rebuild(sizeChanged);
}

// ---- Editor description ----------------------------------------------------------------------

namespace
{
using PSSG::PPropertyAccessor;

// The cast is not checked. It holds because the accessors that use it are registered with the
// terrain's element as their owner.
dnoTerrain& terrainOf(PSSG::PBase* object) { return *static_cast<dnoTerrain*>(object); }
const dnoTerrain& terrainOf(const PSSG::PBase* object) { return *static_cast<const dnoTerrain*>(object); }

// Writes exactly a T into the editor's buffer, so T has to fit the kind of the property, for
// instance float for PE_PROPERTY_FLOAT.
template <typename T>
int32_t put(void* value, T stored)
{
    *static_cast<T*>(value) = stored;
    return 0;
}
template <typename T>
T take(const void* value)
{
    return *static_cast<const T*>(value);
}

// For entries that should have a setter although a write changes nothing; entries with nullptr
// have no setter at all.
int32_t doNothing(PSSG::PBase*, const void*, uint32_t) { return 0; }
// Properties that act as buttons read as false each time, so they never appear to stay pressed.
int32_t getFalse(void* value, const PSSG::PBase*, uint32_t) { return put(value, false); }
int32_t getEmptyText(void* value, const PSSG::PBase*, uint32_t) { return put<const char*>(value, ""); }

// The entry with a null name marks the end of the table and must stay last.
const CommonCore::tvEnumDesc<uint32_t> s_ringTechniqueNames[] = {{"Normal", DNO_RING_NORMAL},
                                                                 {"ShowDebugRing", DNO_RING_SHOW_DEBUG_RING},
                                                                 {"Background Only", DNO_RING_BACKGROUND_ONLY},
                                                                 {"Overlay Only", DNO_RING_OVERLAY_ONLY},
                                                                 {"Slope Only", DNO_RING_SLOPE_ONLY},
                                                                 {nullptr, DNO_RING_NORMAL}};

PPropertyAccessor fileName(const char* name, bool open, const char* filter)
{
    PPropertyAccessor accessor(name, PSSG::PE_PROPERTY_FILE_NAME, &dnoTerrain::s_element, &getEmptyText, &doNothing);
    accessor.m_fileFilter = filter;
    accessor.m_startFolder = "";
    accessor.m_openFile = open ? 1 : 0;
    return accessor;
}

// The technique is exchanged as uint32_t, the value type of its name table, and cast on the way in
// and out. Writing goes through setShowDebugMode, so a new choice rebuilds the terrain.
PPropertyAccessor ringTechnique()
{
    PPropertyAccessor accessor(
        "Debug\\ShowDebugMode", PSSG::PE_PROPERTY_ENUM, &dnoTerrain::s_element,
        [](void* value, const PSSG::PBase* object, uint32_t)
        { return put(value, uint32_t(terrainOf(object).getShowDebugMode())); },
        [](PSSG::PBase* object, const void* value, uint32_t)
        {
            terrainOf(object).setShowDebugMode(dnoERingTechnique(take<uint32_t>(value)));
            return 0;
        });
    accessor.m_enumTable = s_ringTechniqueNames;
    return accessor;
}

// The expression refers to the object as "terrain". Its type becomes the T of put, so it must
// match the kind given in the table. The lambda captures nothing, which lets it serve as a plain
// function pointer.
#define TERRAIN_READ(expression)                                                                                       \
    [](void* value, const PSSG::PBase* object, uint32_t)                                                               \
    {                                                                                                                  \
        const dnoTerrain& terrain = terrainOf(object);                                                                 \
        return put(value, expression);                                                                                 \
    }
// Stores straight into the field with no rebuild, which suits values that are read later, such as
// the creation settings before they are applied.
#define TERRAIN_STORE(field, type)                                                                                     \
    [](PSSG::PBase* object, const void* value, uint32_t)                                                               \
    {                                                                                                                  \
        terrainOf(object).field = take<type>(value);                                                                   \
        return 0;                                                                                                      \
    }
// Goes through a method instead, for values that need rounding or a rebuild when they change.
#define TERRAIN_CALL(method, type)                                                                                     \
    [](PSSG::PBase* object, const void* value, uint32_t)                                                               \
    {                                                                                                                  \
        terrainOf(object).method(take<type>(value));                                                                   \
        return 0;                                                                                                      \
    }

constexpr int32_t c_float = PSSG::PE_PROPERTY_FLOAT;
constexpr int32_t c_unsigned = PSSG::PE_PROPERTY_UNSIGNED;
constexpr int32_t c_bool = PSSG::PE_PROPERTY_BOOL;
const PSSG::PElement* const c_owner = &dnoTerrain::s_element;

// Entries under "Current" have no setter that changes the terrain. Those under "Creation" are
// edited freely and take effect together through "ApplyModification". The types named in the
// macros must agree with the kind beside them.
PPropertyAccessor s_terrainProperties[] = {
    {"Current\\TerrainSizeXInMeter", c_float, c_owner,
     TERRAIN_READ(float(terrain.textureSizeX - 1) * terrain.texelPerMeter), nullptr},
    {"Current\\TerrainSizeYInMeter", c_float, c_owner,
     TERRAIN_READ(float(terrain.textureSizeY - 1) * terrain.texelPerMeter), nullptr},
    {"Current\\TextureSizeX", c_unsigned, c_owner, TERRAIN_READ(terrain.textureSizeX), nullptr},
    {"Current\\TextureSizeY", c_unsigned, c_owner, TERRAIN_READ(terrain.textureSizeY), nullptr},
    {"Current\\TexelPerMeter", c_float, c_owner, TERRAIN_READ(terrain.texelPerMeter), nullptr},
    {"Current\\HeightMaxInMeter", c_float, c_owner, TERRAIN_READ(terrain.heightMax), nullptr},
    {"Current\\HeightMinInMeter", c_float, c_owner, TERRAIN_READ(terrain.heightMin), nullptr},
    {"Current\\ResetTerrain", c_bool, c_owner, &getFalse, &doNothing},
    {"Creation\\TerrainSizeXInMeter", c_float, c_owner,
     TERRAIN_READ(float(terrain.creationTextureSizeX - 1) * terrain.creationTexelPerMeter), nullptr},
    {"Creation\\TerrainSizeYInMeter", c_float, c_owner,
     TERRAIN_READ(float(terrain.creationTextureSizeY - 1) * terrain.creationTexelPerMeter), nullptr},
    {"Creation\\TextureSizeX", c_unsigned, c_owner, TERRAIN_READ(terrain.creationTextureSizeX),
     TERRAIN_CALL(setCreationTextureSizeX, uint32_t)},
    {"Creation\\TextureSizeY", c_unsigned, c_owner, TERRAIN_READ(terrain.creationTextureSizeY),
     TERRAIN_CALL(setCreationTextureSizeY, uint32_t)},
    {"Creation\\TexelPerMeter", c_float, c_owner, TERRAIN_READ(terrain.creationTexelPerMeter),
     TERRAIN_STORE(creationTexelPerMeter, float)},
    {"Creation\\HeightMaxInMeter", c_float, c_owner, TERRAIN_READ(terrain.creationHeightMax),
     TERRAIN_STORE(creationHeightMax, float)},
    {"Creation\\HeightMinInMeter", c_float, c_owner, TERRAIN_READ(terrain.creationHeightMin),
     TERRAIN_STORE(creationHeightMin, float)},
    {"Creation\\ApplyModification", c_bool, c_owner, &getFalse,
     [](PSSG::PBase* object, const void*, uint32_t)
     {
         // The written value is ignored, so any write to this property applies the settings.
         terrainOf(object).applyCreationSettings();
         return 0;
     }},
    {"Material\\ResetMaterials", c_bool, c_owner, &getFalse, &doNothing},
    fileName("Import\\LoadFromFile", true, "Raw (*.r32)|*.r32|PNG (*.png)|*.png"),
    {"Import\\LevelMaxInMeter", c_float, c_owner, TERRAIN_READ(terrain.importLevelMax),
     TERRAIN_STORE(importLevelMax, float)},
    {"Import\\LevelMinInMeter", c_float, c_owner, TERRAIN_READ(terrain.importLevelMin),
     TERRAIN_STORE(importLevelMin, float)},
    {"Import\\LevelAtZeroInMeter", c_float, c_owner, TERRAIN_READ(terrain.importLevelAtZero),
     TERRAIN_STORE(importLevelAtZero, float)},
    fileName("Export\\SaveToPNG", false, "(*.png)|*.png"),
    {"Debug\\ShowTessellationMax", c_bool, c_owner, TERRAIN_READ(terrain.getShowTessellationMax()),
     TERRAIN_CALL(setShowTessellationMax, bool)},
    ringTechnique(),
    {"Debug\\TessellationMax", c_unsigned, c_owner, TERRAIN_READ(terrain.tessellationMax), &doNothing},
    {"Debug\\RingCount", c_unsigned, c_owner, TERRAIN_READ(terrain.ringCount), TERRAIN_CALL(setRingCount, uint32_t)},
    {"Debug\\RingSizeX", c_unsigned, c_owner, TERRAIN_READ(terrain.ringSizeX), TERRAIN_CALL(setRingSizeX, uint32_t)},
    {"Debug\\RingSizeY", c_unsigned, c_owner, TERRAIN_READ(terrain.ringSizeY), TERRAIN_CALL(setRingSizeY, uint32_t)},
    {"Debug\\ErrorThreshold", c_float, c_owner, TERRAIN_READ(terrain.errorThreshold),
     TERRAIN_STORE(errorThreshold, float)},
    {"Debug\\DisableSortingUndergrowth", c_bool, c_owner, TERRAIN_READ(terrain.disableSortingUndergrowth),
     TERRAIN_STORE(disableSortingUndergrowth, bool)},
    {"Debug\\ResetGrass", c_bool, c_owner, &getFalse, TERRAIN_CALL(resetUndergrowth, bool)},
    {"Debug\\DisableUndergrowth", c_bool, c_owner, TERRAIN_READ(terrain.getDisableUndergrowth()),
     TERRAIN_CALL(setDisableUndergrowth, bool)},
    {"Debug\\DisableTrees", c_bool, c_owner, TERRAIN_READ(terrain.getDisableTrees()),
     TERRAIN_CALL(setDisableTrees, bool)},
};

#undef TERRAIN_READ
#undef TERRAIN_STORE
#undef TERRAIN_CALL

PSSG::PPropertyRecord* const* terrainRecords()
{
    // Static because the definition keeps using the array of pointers after this function returns;
    // the records themselves stay in s_terrainProperties.
    static PSSG::PPropertyRecord* records[std::size(s_terrainProperties)];
    for (size_t i = 0; i < std::size(s_terrainProperties); ++i)
        records[i] = &s_terrainProperties[i];
    return records;
}

// Must stay below s_terrainProperties: objects of one source file are initialised in the order
// they are defined, and this one takes the count and the addresses of those records.
PSSG::PPropertyDefinition s_terrainDefinition(&dnoTerrain::s_element, "Terrain",
                                              uint32_t(std::size(s_terrainProperties)), terrainRecords());
} // namespace

PSSG::PPropertyDefinition& dnoTerrain::s_getPropertyDefinition() { return s_terrainDefinition; }

void dnoTerrain::s_linkPropertyDefinition()
{
    // The loop gives the same table to each enum property, which works while the debug mode is the
    // only one. A second enum would need its own table chosen here.
    for (PPropertyAccessor& property : s_terrainProperties)
        if (property.m_kind == PSSG::PE_PROPERTY_ENUM)
            property.setEnumTable(s_ringTechniqueNames);
    PSSG::PPropertyDefinition::s_link(&s_terrainDefinition);
}

} // namespace Tarvel
