// dnoPatch.cpp
#include "engine/display/displaynodes/effects/dnoPatch.h"

#include "common/commoncore/tvError.h"
#include "common/utility/upr/uprPathResolver.h"
#include "common/utility/urm/urmResourceManager.h"
#include "engine/display/displayparticle/dpaPatchRender.h"
#include "engine/display/displaytool/dtoDebugDrawManager.h"
#include "engine/world/worldextra/wexDatabase.h"
#include "engine/world/worldextra/wexIntersectionTrees.h"
#include "engine/world/worldgame/wgaLayer.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/core/PSSGPropertyDefinition.h"
#include "scenegraph/extra/PSSGExtraSegmentSet.h"
#include "scenegraph/io/PSSGExtraDatabase.h"
#include "scenegraph/io/PSSGParser.h"
#include "scenegraph/nodes/PSSGRootNode.h"
#include "scenegraph/nodes/PSSGSegmentSet.h"
#include "scenegraph/render/PSSGTexture.h"
#include "scenegraph/renderdata/PSSGDataBlock.h"
#include "scenegraph/renderdata/PSSGRenderDataSource.h"
#include "scenegraph/renderdata/PSSGRenderIndexSource.h"
#include "scenegraph/shading/PSSGMaterial.h"
#include "scenegraph/shading/PSSGRenderInstance.h"
#include "scenegraph/shading/PSSGShaderGroup.h"
#include "scenegraph/shading/PSSGShaderInstance.h"

#include <cmath>
#include <cstring>
#include <iterator>

namespace Tarvel
{
namespace
{
// Each index names one attribute to the parser. load() and save() pass the same variables, so a
// value is read back under the attribute it was written to.
int32_t s_patchIdIndex = 0;
int32_t s_invalidateLayerIndex = 0;
int32_t s_extentIndex = 0;
int32_t s_subdivisionsXIndex = 0;
int32_t s_subdivisionsYIndex = 0;
int32_t s_densityIndex = 0;

// Each row ties an attribute name to its index variable and its kind. The kind has to agree with
// the exchange call used for it: BB_extend goes through exchangeFloat3, the density through
// exchangeFloat and the subdivisions through exchangeInt. patchID and invalidateLayer are read and
// written by m_resource.
PSSG::PAttributeDefinition s_patchAttributes[] = {
    {"patchID", &s_patchIdIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
    {"invalidateLayer", &s_invalidateLayerIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
    {"BB_extend", &s_extentIndex, PSSG::PE_ATTRIBUTE_KIND_FLOAT3},
    {"subdivisionsX", &s_subdivisionsXIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
    {"subdivisionsY", &s_subdivisionsYIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
    {"NbTrianglePerSquareMeter", &s_densityIndex, PSSG::PE_ATTRIBUTE_KIND_FLOAT},
};

// World units are centimetres: the density is per square metre.
constexpr float c_unitsPerMetre = 100.0f;
// The grid lines the editor draws are 10 m apart.
constexpr float c_gridStep = 5000.0f / 10.0f;
const float c_gridColour[4] = {254.0f, 150.0f, 150.0f, 255.0f};
const uint8_t c_white[4] = {255, 255, 255, 255};

bool isEditor() { return CommonCore::getApplicationType() == CommonCore::tvApplicationType_Editor; }

// Rejects NaN, infinities, zero and negative values, so the callers can take a square root and
// convert to an integer afterwards.
bool isPositiveFinite(float value) { return std::isfinite(value) && value > 0.0f; }

// The cells along one side: the side in metres times the cells a metre,
// rounded; at most the limit.
int32_t cellsAlong(float side, float perMetre)
{
    // The added 0.5 turns the truncating cast into rounding. At one cell a metre, a side of 1250
    // units gives 12.5 + 0.5 = 13 cells, and a side of 40 units gives 0.9, hence 0 cells.
    const double cells = double(side) / double(c_unitsPerMetre) * double(perMetre) + 0.5;
    // The limit is tested while the value is still a double, because converting a double that does
    // not fit into int32_t is undefined behaviour.
    return cells >= double(dnoPatch::c_maxSubdivisions) ? dnoPatch::c_maxSubdivisions : int32_t(cells);
}

// An object outside any layer gets layer id 0, and its resource name is built from that.
uint32_t layerIdOf(const wgaLayer* layer) { return layer != nullptr ? uint32_t(layer->getID()) : 0; }

// Returns an empty string, not null, for an object without a database or a database without a
// name, so the result can go straight into the name functions of m_resource. The pointer is the
// database's own text, not a copy.
const char* databaseNameOf(const PSSG::PObject& object)
{
    const PSSG::PDatabase* database = object.getDatabase();
    return database != nullptr && database->getName() != nullptr ? database->getName() : "";
}

// Step hook for a finished load. The downcast is unchecked; it holds because the dnoPatch
// constructor installs the hook on the patch's own resources. The work is done in one call, so the
// step reports itself finished at once.
CommonCore::tvStreamStepResult onPatchLoaded(PSSG::PNode& node)
{
    static_cast<dnoPatch&>(node).onResourceLoaded();
    return CommonCore::tvStreamStep_Finished;
}

CommonCore::tvStreamStepResult onPatchUnloaded(PSSG::PNode& node)
{
    static_cast<dnoPatch&>(node).onResourceUnloaded();
    return CommonCore::tvStreamStep_Finished;
}

// Creates an object of the given type under a unique name derived from baseName. T and type must
// describe the same class, since the cast is not checked. Returns null when no name could be made
// or the creation failed, and callers test for that.
template <typename T>
T* createNamed(PSSG::PDatabase* database, const PSSG::PElement* type, const char* baseName)
{
    PSSG::PDatabaseUniqueNameHelper name(database, baseName);
    PSSG::PObject* object = name.getText() != nullptr ? database->createAndAddObject(type, name.getText()) : nullptr;
    return static_cast<T*>(object);
}

// The patch material: the blended ground shader with its default textures
// and parameters.
PSSG::PMaterial* createPatchMaterial(PSSG::PDatabase* database)
{
    auto* material = createNamed<PSSG::PMaterial>(database, &PSSG::PMaterial::s_element, "terrain_material");
    if (material == nullptr)
        return nullptr;
    material->setEffectFilename("def_ground.pgz");
    material->setTechnique("TechMain");
    struct TextureParameter
    {
        const char* m_name;
        const char* m_file;
    };
    // Each row is a shader parameter and the texture file it starts with. Several parameters share
    // one file: the three normal slots all use default_normal.pgz.
    static const TextureParameter c_textures[] = {
        {"DiffuseTexture", "default_grid_01.pgz"},  {"Diffuse2Texture", "default_grid_02.pgz"},
        {"Diffuse3Texture", "default_grid_03.pgz"}, {"NormalTexture", "default_normal.pgz"},
        {"Normal2Texture", "default_normal.pgz"},   {"Normal3Texture", "default_normal.pgz"},
        {"MetalnessTexture", "default_black.pgz"},  {"Metalness2Texture", "default_black.pgz"},
        {"Metalness3Texture", "default_black.pgz"}, {"RoughnessTexture", "default_white.pgz"},
        {"Roughness2Texture", "default_white.pgz"}, {"Roughness3Texture", "default_white.pgz"},
        {"BlendTexture", "default_black.pgz"},      {"Blend2Texture", "default_black.pgz"},
    };
    for (const TextureParameter& texture : c_textures)
    {
        (void)material->addParameter(texture.m_name);
        // A texture file that is not loaded leaves its parameter empty.
        const uint32_t id = PSSG::PLinkResolver::findDatabaseIdByName(texture.m_file);
        // The lock lives for one pass of the loop, so each texture's database is held just while
        // its texture is looked up and assigned.
        PSSG::PDatabaseReadLock lock(id, true);
        if (lock.getDatabase() == nullptr)
            continue;
        // The first texture in the database is taken, whatever its name, so a default texture file
        // is expected to hold its texture first.
        PSSG::PDatabaseListableIterator walk(lock.getDatabase(), &PSSG::PTexture::s_element);
        if (PSSG::PObject* found = walk.next())
            (void)material->setObject(texture.m_name, found);
    }
    struct FloatParameter
    {
        const char* m_name;
        float m_value;
    };
    static const FloatParameter c_floats[] = {
        {"Tiling", 0.01f},    {"Tiling2", 0.01f},   {"Tiling3", 0.01f},   {"TilingBlend", 1.0f},
        {"BlendBias0", 0.0f}, {"BlendBias1", 0.0f}, {"BlendMult0", 1.0f}, {"BlendMult1", 1.0f},
        {"UVScale", 1.0f},    {"UVAngle0", 1.0f},   {"UVAngle1", 1.0f},   {"UVAngle2", 1.0f},
    };
    for (const FloatParameter& parameter : c_floats)
    {
        (void)material->addParameter(parameter.m_name);
        (void)material->setFloat(parameter.m_name, parameter.m_value);
    }
    return material;
}
} // namespace

// Registers the class under the element name PATCH with dnoSceneObject as its parent element. The
// isTypeOf(&s_element) tests before the downcasts in this class rely on it.
PSSG::PElement dnoPatch::s_element("PATCH", &PSSG::PObject::s_create<dnoPatch>, &dnoSceneObject::s_element,
                                   s_patchAttributes, int32_t(std::size(s_patchAttributes)), 0);

bool dnoPatch::s_registerElementTypes() { return dpaPatchRender::s_registerElementType(); }

// A new patch has no drawable: the flag stays set until a resource has been loaded and
// instantiated. The hooks lead the streaming steps to onResourceLoaded() and onResourceUnloaded().
dnoPatch::dnoPatch(PSSG::PDatabase* database, const char* name) : dnoStreamableNode(database, name)
{
    getResources().setStepHooks(&onPatchLoaded, &onPatchUnloaded);
    setCentredBounds();
    setNodeMask(getNodeMask() | c_flagNoDrawable);
}

// Derives the local bounds from BB_extend, which holds full side lengths, with the node's origin
// in the middle. An extent of 1000 x 600 x 200 gives a box from (-500, -300, -100) to (500, 300,
// 100).
void dnoPatch::setCentredBounds()
{
    setBounds(PSSG::PVector4{-BB_extend[0] * 0.5f, -BB_extend[1] * 0.5f, -BB_extend[2] * 0.5f, 0.0f},
              PSSG::PVector4{BB_extend[0] * 0.5f, BB_extend[1] * 0.5f, BB_extend[2] * 0.5f, 0.0f});
}

// The results of the four geometry exchanges are dropped, so a failure in one of them does not
// stop the load. The resource attributes and the base class do decide the result.
PSSG::PResult dnoPatch::load(PSSG::PParser& parser)
{
    (void)parser.exchangeFloat3(s_extentIndex, BB_extend);
    (void)parser.exchangeFloat(s_densityIndex, trianglesPerSquareMeter);
    (void)parser.exchangeInt(s_subdivisionsXIndex, subdivisionsX);
    (void)parser.exchangeInt(s_subdivisionsYIndex, subdivisionsY);
    PSSG::PResult result = m_resource.readAttributes(parser, s_patchIdIndex, s_invalidateLayerIndex);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = dnoSceneObject::load(parser);
    // The box comes from the node's own saved bounds; the drawable from the
    // resource, once it arrives.
    if (result == PSSG::PE_RESULT_NO_ERROR)
        setNodeMask(getNodeMask() | c_flagNoDrawable);
    return result;
}

// Unlike load(), this stops at the first attribute that fails and returns its error; the base
// class is written last and only if everything before it succeeded.
PSSG::PResult dnoPatch::save(PSSG::PParser& parser)
{
    PSSG::PResult result = parser.exchangeFloat3(s_extentIndex, BB_extend);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = parser.exchangeInt(s_subdivisionsXIndex, subdivisionsX);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = parser.exchangeInt(s_subdivisionsYIndex, subdivisionsY);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = parser.exchangeFloat(s_densityIndex, trianglesPerSquareMeter);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = m_resource.writeAttributes(parser, s_patchIdIndex, s_invalidateLayerIndex);
    return result != PSSG::PE_RESULT_NO_ERROR ? result : dnoSceneObject::save(parser);
}

// Copies the patch's own values after the base class has copied its part. clone must be a
// dnoPatch, as the cast is unchecked.
PSSG::PResult dnoPatch::cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler)
{
    const PSSG::PResult result = dnoSceneObject::cloneData(clone, handler);
    if (result != PSSG::PE_RESULT_NO_ERROR)
        return result;
    auto* copy = static_cast<dnoPatch*>(clone);
    // All four floats are copied, although the size functions and the parser use just the first
    // three.
    for (uint32_t k = 0; k < 4; ++k)
        copy->BB_extend[k] = BB_extend[k];
    copy->subdivisionsX = subdivisionsX;
    copy->subdivisionsY = subdivisionsY;
    copy->trianglesPerSquareMeter = trianglesPerSquareMeter;
    // Marks the copy as cloned until its resource arrives; onResourceLoaded() clears the mark.
    copy->m_cloned = true;
    return PSSG::PE_RESULT_NO_ERROR;
}

// Clones the patch into target and gives the clone a resource file of its own, so that editing one
// does not alter the other. The steps are: clone the node, pick a new version for its name, save
// the source resource under that name in the temporary folder, then load that file. Returns null
// without a layer or target, or when the clone fails. If the resource cannot be found or saved,
// the copy is still returned, without a new file.
dnoPatch* dnoPatch::cloneInto(PSSG::PDatabase* target, PSSG::PLinkHandler* handler, wgaLayer* layer, const char* name)
{
    if (layer == nullptr || target == nullptr)
        return nullptr;
    // The render is the resource's, instantiated: the copy gets its own when
    // its resource arrives.
    dpaPatchRender* render = getPatchRender();
    // The render is detached for the duration of the clone and put back straight after, before any
    // early return, so the original patch keeps its drawable even when cloning fails.
    if (render != nullptr)
        (void)removeChild(render);
    PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
    PSSG::PObject* object = cloneObject(target, handler, &result, name);
    if (render != nullptr)
        (void)addChild(render);
    if (object == nullptr || !object->isTypeOf(&s_element))
        return nullptr;
    auto* copy = static_cast<dnoPatch*>(object);
    const uint32_t layerId = layerIdOf(layer);
    // The version has to be picked before the name is asked for, because getCurrentName() names
    // the version the copy holds at that moment.
    copy->m_resource.pickNextVersion(&s_element, target, layerId);
    CommonCore::tvString copyName;
    copy->m_resource.getCurrentName(target->getName() != nullptr ? target->getName() : "", layerId, copyName);

    // An id of 0 means that this patch's resource is not loaded. It is then loaded here from the
    // patch's first file name, and loadedForCopy records that, so that it is unloaded again at the
    // end.
    uint32_t source = m_resource.getDatabaseId();
    bool loadedForCopy = false;
    const char* sourceFile = getResources().getFirstFileName();
    if (source == 0 && sourceFile != nullptr && sourceFile[0] != '\0')
    {
        const CommonCore::tvFileName file(sourceFile);
        if (urmResourceManager::s_utilityResourceManager.synchronousLoading(CommonCore::tvFileNameRef(file)) ==
            PSSG::PE_RESULT_NO_ERROR)
            source = PSSG::PLinkResolver::findDatabaseIdByName(sourceFile);
        loadedForCopy = source != 0;
    }
    if (source == 0)
        return copy;
    wgaEditableResource::makeTempFolder();
    // The source database is written out under the copy's name. The copy is switched to the new
    // file only when the save succeeded, so it is not pointed at a file that was not written.
    if (WorldExtra::saveDatabaseCompressed(source, true, copyName.c_str(), wgaEditableResource::getTempFolder()) ==
        PSSG::PE_RESULT_NO_ERROR)
    {
        copy->resetItemFile(copyName.c_str());
        copy->m_resource.markChanged();
        // The path resolver is told about the new file in the temporary folder before the resource
        // manager is asked to load it by name.
        const CommonCore::tvFileName file(copyName.c_str());
        (void)uprPathResolver::refreshOneFile(CommonCore::tvFileNameRef(file), wgaEditableResource::getTempFolder());
        (void)urmResourceManager::s_utilityResourceManager.synchronousLoading(CommonCore::tvFileNameRef(file));
    }
    // Only a database that was loaded for this copy is unloaded; one that was already in use by
    // the patch stays. This comes after the save, which reads from it.
    if (loadedForCopy)
        (void)PSSG::Extra::unloadDatabaseAndDependencies(source, true);
    return copy;
}

// Makes fileName the single entry of the streaming item. Clearing first matters, because
// getFirstFileName() would otherwise still give the old file.
void dnoPatch::resetItemFile(const char* fileName)
{
    dnoStreamingResource& item = getResources();
    item.clearEntries();
    item.addResourceFile(fileName);
}

// Sets the resource file for level streaming from the database name, the layer and the version. At
// version 0 there is nothing to name, and the item's entries are left as they are.
void dnoPatch::initializeLevelStreamingItems()
{
    if (m_resource.getVersion() == 0)
        return;
    CommonCore::tvString name;
    m_resource.getCurrentName(databaseNameOf(*this), layerIdOf(wgaLayer::s_getLayerFromObject(this)), name);
    resetItemFile(name.c_str());
}

// Brings the streaming item in line after the database, layer or version behind the resource name
// has changed. An unchanged name returns early, which spares a needless removal and streaming
// request.
void dnoPatch::onResourceNameChanged()
{
    CommonCore::tvString name;
    m_resource.getCurrentName(databaseNameOf(*this), layerIdOf(wgaLayer::s_getLayerFromObject(this)), name);
    const char* current = getResources().getFirstFileName();
    if (current != nullptr && name == current)
        return;
    dnoStreamingResource& item = getResources();
    // The item leaves its contexts while it still lists the old file; only then is the file
    // replaced and the item handed to the streaming manager again. Without a streaming manager the
    // new name is stored and nothing is queued.
    item.removeFromContexts();
    resetItemFile(name.c_str());
    if (wgaStreamingManager* streaming = wgaStreamingManager::s_getFromObject(this))
        streaming->editorAddToGlobalContext(&item);
}

// ---- Geometry ---------------------------------------------------------------------------

dpaPatchRender* dnoPatch::getPatchRender()
{
    PSSG::PNode* child = getFirstChild();
    return child != nullptr && child->isTypeOf(&dpaPatchRender::s_element) ? static_cast<dpaPatchRender*>(child)
                                                                           : nullptr;
}

const dpaPatchRender* dnoPatch::getPatchRender() const { return const_cast<dnoPatch*>(this)->getPatchRender(); }

// Changes the extent and the bounds of the node alone. The cell counts, the render's bounds and
// the mesh stay as they were; setExtent() is the call that updates those too.
void dnoPatch::setExtentOnly(const float extent[3])
{
    for (uint32_t k = 0; k < 3; ++k)
        BB_extend[k] = extent[k];
    setCentredBounds();
}

// With a render present, the cell counts are recomputed so that the density holds for the new
// size, and the mesh is rebuilt. Without one, the extent and bounds change but the counts do not.
void dnoPatch::setExtent(const float extent[3])
{
    setExtentOnly(extent);
    if (dpaPatchRender* render = getPatchRender())
    {
        render->setBounds(getBoundsMin(), getBoundsMax());
        (void)recomputeSubdivisions(true);
    }
}

void dnoPatch::setDensity(float trianglesPerSquareMetre)
{
    trianglesPerSquareMeter = trianglesPerSquareMetre;
    (void)recomputeSubdivisions(true);
}

// Derives the cell counts from the extent and the density, and rebuilds the mesh if asked.
// Unusable input is not reported as an error: the counts stay and the result is
// PE_RESULT_NO_ERROR.
PSSG::PResult dnoPatch::recomputeSubdivisions(bool rebuild)
{
    // A density or side that is no positive number would give undefined or
    // negative counts: the grid stays as it is.
    if (!isPositiveFinite(trianglesPerSquareMeter) || !isPositiveFinite(BB_extend[0]) ||
        !isPositiveFinite(BB_extend[1]))
        return PSSG::PE_RESULT_NO_ERROR;
    // A square cell holds two triangles, so half the density is the cells per square metre, and
    // its root is the cells per metre along a side. At density 2 that is sqrt(1) = 1: a patch of
    // 1000 x 500 units gets 10 x 5 cells, which is 100 triangles on 50 square metres.
    const float perMetre = std::sqrt(trianglesPerSquareMeter * 0.5f);
    subdivisionsX = cellsAlong(BB_extend[0], perMetre);
    subdivisionsY = cellsAlong(BB_extend[1], perMetre);
    return rebuild ? rebuildGeometry() : PSSG::PE_RESULT_NO_ERROR;
}

// Fills grid with a flat lattice of nx by ny cells spanning the box in X and Y. Returns false when
// the builder cannot reserve the space, before any vertex or triangle is added.
bool dnoPatch::s_layOutGrid(dpaPatchGridBuilder& grid, uint32_t nx, uint32_t ny, const PSSG::PVector4& low,
                            const PSSG::PVector4& high)
{
    grid.setBox(low, high);
    // In 64 bits: the largest grid's counts pass 32 bits.
    const uint64_t triangles = uint64_t(nx) * uint64_t(ny) * 2;
    // There is one more vertex than cells along each side: 10 x 5 cells need 11 x 6 = 66 vertices
    // and 100 triangles.
    const uint64_t vertices = (uint64_t(nx) + 1) * (uint64_t(ny) + 1);
    if (!grid.reserve(triangles, vertices))
        return false;
    // Vertices go in row by row with X running fastest. The index formula below depends on this
    // order, so the two must change together.
    for (uint32_t j = 0; j <= ny; ++j)
        for (uint32_t i = 0; i <= nx; ++i)
        {
            // Each position is computed from its index and not by adding up steps, so rounding
            // errors do not build up along a row. With 10 cells from -500 to 500, i = 3 gives -500
            // + 1000 * 3 / 10 = -200. The test on nx avoids dividing by zero when a side has no
            // cells.
            const float x = nx != 0 ? low.x + (high.x - low.x) * float(i) / float(nx) : low.x;
            const float y = ny != 0 ? low.y + (high.y - low.y) * float(j) / float(ny) : low.y;
            (void)grid.addVertex(x, y, 0.0f, c_white);
        }
    // Maps a lattice position to its vertex number. With nx = 2 a row has 3 vertices, so v(1, 1)
    // is 1 * 3 + 1 = 4.
    auto v = [nx](uint32_t i, uint32_t j) { return j * (nx + 1) + i; };
    for (uint32_t j = 0; j < ny; ++j)
        for (uint32_t i = 0; i < nx; ++i)
        {
            // The two triangles of a cell share the diagonal from (i + 1, j) to (i, j + 1) and
            // both wind counter-clockwise seen from +Z. With nx = 2 the first cell gives 1, 3, 0
            // and 4, 3, 1. Changing the order of one triangle alone would turn it to face the
            // other way.
            grid.addTriangle(v(i + 1, j), v(i, j + 1), v(i, j));
            grid.addTriangle(v(i + 1, j + 1), v(i, j + 1), v(i + 1, j));
        }
    grid.finalise();
    return true;
}

// Lays the grid out in the builder owned by the render. Having no render counts as success, since
// there is nothing to build; negative cell counts are taken as 0.
bool dnoPatch::buildGrid()
{
    dpaPatchRender* render = getPatchRender();
    if (render == nullptr)
        return true;
    return s_layOutGrid(render->getGridBuilder(), subdivisionsX > 0 ? uint32_t(subdivisionsX) : 0,
                        subdivisionsY > 0 ? uint32_t(subdivisionsY) : 0, getBoundsMin(), getBoundsMax());
}

namespace
{
// Deletes source with its streams, its index source and its data blocks.
void destroySource(PSSG::PRenderDataSource* source)
{
    // The blocks are collected before the source is deleted, because they can only be reached
    // through its streams.
    CommonCore::tvVector<PSSG::PDataBlock*> blocks;
    for (uint32_t k = 0; k < source->getStreamCount(); ++k)
    {
        const PSSG::PRenderStream* stream = source->getStream(k);
        PSSG::PDataBlock* block = stream != nullptr ? stream->getDataBlock() : nullptr;
        // Several streams may lie in one data block, and each block must be deleted once. A null
        // block starts out as listed, which keeps it out of the vector as well.
        bool listed = block == nullptr;
        for (uint32_t i = 0; i < blocks.size() && !listed; ++i)
            listed = blocks[i] == block;
        if (!listed)
            blocks.push_back(block);
    }
    // The source goes before its blocks, so its streams do not outlive the data they refer to.
    delete source;
    for (uint32_t k = 0; k < blocks.size(); ++k)
        delete blocks[k];
    blocks.destroy();
}

// The grid as the mesh set's one segment: positions, normals and texture
// coordinates, 32-bit indices of a triangle list. The old segment goes once
// the new one is in place.
// The stream instances of render draw source instead of old.
void repointInstances(PSSG::PVisibleRenderNode* render, PSSG::PObject* old, PSSG::PRenderDataSource* source)
{
    for (PSSG::PRenderInstance* instance = render != nullptr ? render->getFirstRenderInstance() : nullptr;
         instance != nullptr; instance = instance->getNextInNode())
    {
        // Other kinds of render instance have no stream sources and are left alone.
        if (!instance->isTypeOf(&PSSG::PRenderStreamInstance::s_element))
            continue;
        auto* streams = static_cast<PSSG::PRenderStreamInstance*>(instance);
        // An instance that was bound while the mesh set was still empty has no source yet and gets
        // its first one here. Otherwise source 0 is swapped only if it was the old segment.
        if (streams->getSourceCount() == 0)
            (void)streams->addSource(source, nullptr);
        else if (streams->getSource(0) == old)
            (void)streams->setSource(0, source, nullptr);
        // The indices are compared separately, as they are set apart from the sources. When old is
        // null, an instance without indices matches too and receives the new ones.
        if (streams->getIndices() == old)
            (void)streams->setIndices(nullptr, source);
    }
}

// renders: the patch's render and, for an instantiated copy, the resource's
// render it was cloned from (two at most, the second may be null).
PSSG::PResult writeMesh(const dpaPatchGridBuilder& grid, PSSG::PSegmentSet* set,
                        PSSG::PVisibleRenderNode* const renders[2])
{
    PSSG::PDatabase* database = set->getDatabase();
    if (database == nullptr || grid.getVertexCount() == 0)
        return PSSG::PE_RESULT_NO_ERROR;
    // The write lock is held to the end of the function, so creating the source, filling it and
    // swapping it in happen under one lock.
    PSSG::PDatabaseWriteLock lock(database->getID(), false);
    // The order of the descriptors fixes the stream numbers used below: 0 for positions, 1 for
    // normals, 2 for texture coordinates. Their sizes of 3, 3 and 2 floats are the strides of the
    // copy loop.
    const PSSG::Extra::PStreamDescriptor streams[3] = {{PSSG::PDATATYPE_FLOAT3, &PSSG::PRenderDataType::s_vertex},
                                                       {PSSG::PDATATYPE_FLOAT3, &PSSG::PRenderDataType::s_normal},
                                                       {PSSG::PDATATYPE_FLOAT2, &PSSG::PRenderDataType::s_st}};
    PSSG::PDatabaseUniqueNameHelper name(database, "patchSource");
    PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
    PSSG::PRenderDataSource* source =
        name.getText() != nullptr
            ? PSSG::Extra::createRenderDataSource(database, name.getText(), grid.getVertexCount(),
                                                  grid.getTriangleCount() * 3, PSSG::PDATATYPE_UINT,
                                                  PSSG::PE_PRIMITIVE_TRIANGLES, 3, streams, &result)
            : nullptr;
    // A null source can come with no error set, as when no unique name could be made; that case is
    // reported as out of memory so the caller does not take it for success.
    if (source == nullptr)
        return result != PSSG::PE_RESULT_NO_ERROR ? result : PSSG::PE_RESULT_OUT_OF_MEMORY;
    auto* positions = static_cast<float*>(PSSG::Extra::getStreamData(source, 0));
    auto* normals = static_cast<float*>(PSSG::Extra::getStreamData(source, 1));
    auto* texCoords = static_cast<float*>(PSSG::Extra::getStreamData(source, 2));
    auto* indices = static_cast<uint32_t*>(PSSG::Extra::getIndexData(source));
    // Nothing refers to the new source yet, so on failure it can simply be destroyed and the old
    // segment stays in use.
    if (positions == nullptr || normals == nullptr || texCoords == nullptr || indices == nullptr)
    {
        destroySource(source);
        return PSSG::PE_RESULT_OUT_OF_MEMORY;
    }
    for (uint32_t v = 0; v < grid.getVertexCount(); ++v)
    {
        const dpaPatchGridBuilder::Vertex& vertex = grid.getVertices()[v];
        std::memcpy(positions + 3 * v, vertex.m_position, sizeof(vertex.m_position));
        std::memcpy(normals + 3 * v, vertex.m_normal, sizeof(vertex.m_normal));
        std::memcpy(texCoords + 2 * v, vertex.m_texCoord, sizeof(vertex.m_texCoord));
    }
    // Three 32-bit indices for each triangle: 100 triangles take 300 indices, or 1200 bytes. The
    // size_t cast widens the product before the last multiplication.
    std::memcpy(indices, grid.getIndices(), sizeof(uint32_t) * 3 * size_t(grid.getTriangleCount()));
    // The old segment is fetched before setSegment() replaces it, since it is needed for the
    // comparison in repointInstances() and for its own deletion.
    PSSG::PObject* old = set->getSegment(0);
    result = set->getSegmentCount() == 0 ? set->setSegmentCount(1) : PSSG::PE_RESULT_NO_ERROR;
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = set->setSegment(0, source);
    if (result != PSSG::PE_RESULT_NO_ERROR)
    {
        destroySource(source);
        return result;
    }
    // The renders' stream instances draw the new segment from now on.
    repointInstances(renders[0], old, source);
    repointInstances(renders[1], old, source);
    // The old source is deleted last, when neither the set nor the instances of the two renders
    // point to it. Doing it earlier would leave them with dangling pointers.
    if (old != nullptr && old->isTypeOf(&PSSG::PRenderDataSource::s_element))
        destroySource(static_cast<PSSG::PRenderDataSource*>(old));
    return PSSG::PE_RESULT_NO_ERROR;
}
} // namespace

// Builds the grid from the current cell counts and writes it into the render's mesh. A patch
// without a render, or a render without a mesh, is not an error. The resource is marked changed
// only after the grid was built, so a grid that is too large does not mark it.
PSSG::PResult dnoPatch::rebuildGeometry()
{
    if (getPatchRender() == nullptr)
        return PSSG::PE_RESULT_NO_ERROR;
    if (!buildGrid())
    {
        TV_ERROR_MSG("Patch '%s': a grid of %d x %d cells is too large to build; the grid is unchanged.",
                     getName() != nullptr ? getName() : "", subdivisionsX, subdivisionsY);
        return PSSG::PE_RESULT_OUT_OF_MEMORY;
    }
    dpaPatchRender* render = getPatchRender();
    render->setBounds(getBoundsMin(), getBoundsMax());
    m_resource.markChanged();
    if (render->getMesh() == nullptr)
        return PSSG::PE_RESULT_NO_ERROR;
    // instantiate() stored the resource's own render as user data on the clone. It is fetched here
    // because its instances also draw the old segment and must be moved to the new one before that
    // is deleted. It may be null.
    PSSG::PObject* origin = render->getUserData(&dpaPatchRender::s_element);
    PSSG::PVisibleRenderNode* const renders[2] = {render, static_cast<dpaPatchRender*>(origin)};
    const PSSG::PResult result = writeMesh(render->getGridBuilder(), render->getMesh(), renders);
    if (result != PSSG::PE_RESULT_NO_ERROR)
        TV_ERROR_MSG("Patch '%s': its grid could not be written into its mesh (result %d).",
                     getName() != nullptr ? getName() : "", int32_t(result));
    return result;
}

// ---- Resource ---------------------------------------------------------------------------

PSSG::PResult dnoPatch::basicInit()
{
    const wgaLayer* layer = wgaLayer::s_getLayerFromObject(this);
    const uint32_t layerId = layerIdOf(layer);
    const uint32_t id = m_resource.createNextVersion(&s_element, getDatabase(), layerId);
    if (id == 0)
        return PSSG::PE_RESULT_UNABLE_TO_ALLOCATE;
    m_resource.markChanged();
    {
        // The scope ends the write lock before the streaming item and the cell counts are dealt
        // with; the early returns inside it release the lock as well.
        PSSG::PDatabaseWriteLock lock(id, false);
        PSSG::PDatabase* database = lock.getDatabase();
        if (database == nullptr)
            return PSSG::PE_RESULT_UNABLE_TO_ALLOCATE;
        auto* root = createNamed<PSSG::PRootNode>(database, &PSSG::PRootNode::s_element, "root");
        auto* render = createNamed<dpaPatchRender>(database, &dpaPatchRender::s_element, "dpaPatchRender");
        if (root == nullptr || render == nullptr || root->addChild(render) != PSSG::PE_RESULT_NO_ERROR)
            return PSSG::PE_RESULT_INVALID_ARGUMENT;
        auto* set = createNamed<PSSG::PSegmentSet>(database, &PSSG::PSegmentSet::s_element, "segmentSetMesh");
        PSSG::PMaterial* material = createPatchMaterial(database);
        if (set == nullptr || material == nullptr)
            return PSSG::PE_RESULT_OUT_OF_MEMORY;
        // The mesh and the material have to be on the render before bindPatchRenderInstance(),
        // which returns an error for a render without a material.
        render->attachMesh(set, c_meshMask);
        render->setMaterial(material);
        render->setBounds(getBoundsMin(), getBoundsMax());
        const PSSG::PResult bound = bindPatchRenderInstance(render, set);
        if (bound != PSSG::PE_RESULT_NO_ERROR)
            return bound;
    }
    CommonCore::tvString name;
    m_resource.getCurrentName(databaseNameOf(*this), layerId, name);
    resetItemFile(name.c_str());
    // A density of 2 triangles per square metre is one cell per metre. The recompute sets the cell
    // counts; geometry is written only if the patch already has a render as its first child.
    trianglesPerSquareMeter = 2.0f;
    (void)recomputeSubdivisions(true);
    return PSSG::PE_RESULT_NO_ERROR;
}

// Clones the first node under the resource's root into the patch's own database and adds it as a
// child. If the resource is not loaded, has no root, or its first node is not a patch render, the
// patch is left without a drawable and is not marked as instantiated.
void dnoPatch::instantiate()
{
    const uint32_t id = m_resource.getDatabaseId();
    dpaPatchRender* clone = nullptr;
    {
        PSSG::PDatabaseReadLock lock(id, true);
        PSSG::PDatabase* resource = lock.getDatabase();
        if (resource == nullptr)
            return;
        PSSG::PDatabaseListableIterator roots(resource, &PSSG::PRootNode::s_element);
        auto* root = static_cast<PSSG::PNode*>(roots.next());
        PSSG::PNode* first = root != nullptr ? root->getFirstChild() : nullptr;
        if (first == nullptr || !first->isTypeOf(&dpaPatchRender::s_element))
            return;
        PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
        PSSG::PObject* made = first->cloneObject(getDatabase(), nullptr, &result, nullptr);
        if (made == nullptr)
            return;
        // The clone keeps a pointer to the render it came from, which rebuildGeometry() reads
        // back. The pointer is valid only while the resource is loaded, so onResourceUnloaded()
        // deletes the clone.
        clone = static_cast<dpaPatchRender*>(made);
        (void)clone->addUserData(first);
    }
    clone->setIsTransient(true);
    clone->setBounds(getBoundsMin(), getBoundsMax());
    (void)addChild(clone);
    clone->updateGlobalMatrix();
    setInstantiated(true);
    if (isEditor())
    {
        // The editor picks the patch through triangle trees of the
        // resource's geometry.
        {
            // The trees are added to the resource's database, so this takes a write lock; the read
            // lock above has already been released at the end of its scope.
            PSSG::PDatabaseWriteLock lock(id, false);
            if (lock.getDatabase() != nullptr)
            {
                WorldExtra::wexIntersectionTreeTraversal walk(
                    lock.getDatabase(), WorldExtra::wexIntersectionTreeTraversal::MODE_BUILD_MISSING);
                (void)walk.run(this);
            }
        }
        // The render is drawn and picked as the patch is.
        const uint32_t mask = getNodeMask() & c_renderMask;
        clone->setNodeMask(mask);
        for (PSSG::PNode* child = clone->getFirstChild(); child != nullptr; child = child->getNextSibling())
            child->setNodeMask(mask);
        setNodeMask(getNodeMask() & ~c_flagNoDrawable);
    }
}

// The binding comes first, because instantiate() looks up the database through the id held by
// m_resource.
void dnoPatch::onResourceLoaded()
{
    m_resource.bindDatabaseOf(*this);
    instantiate();
    m_cloned = false;
}

// Undoes instantiate(): the children are deleted, the node is flagged as having no drawable, and
// the database is forgotten last.
void dnoPatch::onResourceUnloaded()
{
    setInstantiated(false);
    // Each child is detached before it is deleted, so getFirstChild() moves on to the next one and
    // the loop ends. This removes every child, not just the render.
    while (PSSG::PNode* child = getFirstChild())
    {
        (void)removeChild(child);
        delete child;
    }
    setNodeMask(getNodeMask() | c_flagNoDrawable);
    m_resource.forgetDatabase();
}

// Gives render a stream instance that draws the first source of set, with a shader made from the
// render's material. An empty set is accepted: the instance then has no source until writeMesh()
// supplies one. A shader database that is not loaded is no error either; the instance is left
// without a shader.
PSSG::PResult dnoPatch::bindPatchRenderInstance(dpaPatchRender* render, PSSG::PSegmentSet* set)
{
    if (render == nullptr || set == nullptr)
        return PSSG::PE_RESULT_NULL_POINTER_ARGUMENT;
    PSSG::PMaterial* material = render->getMaterial();
    if (material == nullptr)
        return PSSG::PE_RESULT_UNKNOWN_ERROR;
    PSSG::PDatabase* database = render->getDatabase();
    auto* instance = createNamed<PSSG::PRenderStreamInstance>(database, &PSSG::PRenderStreamInstance::s_element,
                                                              "patchRenderInstance");
    if (instance == nullptr)
        return PSSG::PE_RESULT_OUT_OF_MEMORY;
    instance->setIsTransient(true);
    PSSG::PResult result = render->addRenderInstance(instance);
    PSSG::PRenderDataSource* source = PSSG::Extra::getFirstSource(set);
    // The same source object serves as vertex source and as index source, which is why
    // repointInstances() compares both against the old segment.
    if (result == PSSG::PE_RESULT_NO_ERROR && source != nullptr)
    {
        result = instance->addSource(source, nullptr);
        if (result == PSSG::PE_RESULT_NO_ERROR)
            result = instance->setIndices(nullptr, source);
    }
    // The shader instance follows the material's technique when its shader
    // database is loaded.
    PSSG::PShaderGroup* group = nullptr;
    if (const uint32_t shaders = PSSG::PLinkResolver::findDatabaseIdByName(material->getEffectFilename()))
    {
        PSSG::PDatabaseReadLock lock(shaders, true);
        // The technique name is looked up as an object in the shader database, and it is used only
        // if it turns out to be a shader group.
        PSSG::PObject* found =
            lock.getDatabase() != nullptr ? lock.getDatabase()->link(material->getTechnique()) : nullptr;
        if (found != nullptr && found->isTypeOf(&PSSG::PShaderGroup::s_element))
            group = static_cast<PSSG::PShaderGroup*>(found);
    }
    if (result == PSSG::PE_RESULT_NO_ERROR && group != nullptr)
    {
        PSSG::PDatabaseUniqueNameHelper name(database, "patchShaderInstance");
        PSSG::PShaderInstance* shader = PSSG::PShaderInstance::create(group, database, name.getText(), &result);
        if (shader != nullptr)
        {
            shader->setIsTransient(true);
            result = shader->setMaterial(material, nullptr);
            if (result == PSSG::PE_RESULT_NO_ERROR)
                result = instance->setShader(shader, false);
        }
    }
    return result;
}

// Completes a patch resource database: the first render gets the first segment set as its mesh if
// it has none, and then a render instance. The database is expected to hold one of each; further
// ones are not touched. If either is missing, nothing is done.
void dnoPatch::fixUpPatchRenders(PSSG::PDatabase* database)
{
    if (database == nullptr)
        return;
    PSSG::PDatabaseListableIterator renders(database, &dpaPatchRender::s_element);
    PSSG::PDatabaseListableIterator sets(database, &PSSG::PSegmentSet::s_element);
    auto* render = static_cast<dpaPatchRender*>(renders.next());
    auto* set = static_cast<PSSG::PSegmentSet*>(sets.next());
    if (render == nullptr || set == nullptr)
        return;
    if (render->getMesh() == nullptr)
        render->attachMesh(set, c_meshMask);
    (void)bindPatchRenderInstance(render, set);
    if (isEditor())
    {
        // The editor picks the patch through triangle trees of its render.
        PSSG::PDatabaseListableIterator roots(database, &PSSG::PRootNode::s_element);
        if (auto* root = static_cast<PSSG::PNode*>(roots.next()))
        {
            WorldExtra::wexIntersectionTreeTraversal walk(database,
                                                          WorldExtra::wexIntersectionTreeTraversal::MODE_BUILD_MISSING);
            (void)walk.run(root);
        }
        // The editor returns before the discard flags are set, as it can still rebuild the patch's
        // geometry.
        return;
    }
    // In the game the patch never changes: the render data live on the
    // device once bound, so their processor copies may go.
    for (const PSSG::PElement* type : {&PSSG::PRenderIndexSource::s_element, &PSSG::PDataBlock::s_element})
    {
        PSSG::PDatabaseListableIterator walk(database, type);
        while (PSSG::PObject* object = walk.next())
        {
            auto* bound = static_cast<PSSG::PRenderDeviceBound*>(object);
            // The flag is added with OR, so the bind flags already set on the object are kept.
            bound->setBindFlags(uint8_t(bound->getBindFlags() | PSSG::PRenderDeviceBound::c_bindDiscardLocalAfterBind));
        }
    }
}

// ---- Editor -----------------------------------------------------------------------------

void dnoPatch::drawGrid() const
{
    dtoDebugDrawManager* draw = dtoDebugDrawManager::s_getInstance();
    if (!showGrid || draw == nullptr)
        return;
    const PSSG::PVector4& low = getBoundsMin();
    const PSSG::PVector4& high = getBoundsMax();
    // The step count is taken from the low corner, which is half the side in a centred box, while
    // the lines spread over the full side. That makes the spacing twice c_gridStep: for X from
    // -1000 to 1000, stepsX is 1000 / 500 = 2, and the lines fall at -1000, 0 and 1000, which is
    // 10 m apart.
    const float stepsY = std::fabs(low.y / c_gridStep);
    const float stepsX = std::fabs(low.x / c_gridStep);
    for (uint32_t m = 0; float(m) <= stepsX; ++m)
    {
        const float x = low.x + (high.x - low.x) / stepsX * float(m);
        (void)draw->drawLine(PSSG::PVector4{x, low.y, 0.0f, 0.0f}, PSSG::PVector4{x, high.y, 0.0f, 0.0f}, c_gridColour,
                             0.0f);
    }
    for (uint32_t m = 0; float(m) <= stepsY; ++m)
    {
        const float y = low.y + (high.y - low.y) / stepsY * float(m);
        (void)draw->drawLine(PSSG::PVector4{low.x, y, 0.0f, 0.0f}, PSSG::PVector4{high.x, y, 0.0f, 0.0f}, c_gridColour,
                             0.0f);
    }
}

// Returns true for any patch, even when showGrid is off and nothing was drawn; false means the
// object is null or no patch.
bool dnoPatch::s_drawGrid(PSSG::PObject* object, const amaDrawOptions*)
{
    if (object == nullptr || !object->isTypeOf(&s_element))
        return false;
    static_cast<const dnoPatch*>(object)->drawGrid();
    return true;
}

bool dnoPatch::s_drawNothing(PSSG::PObject*, const amaDrawOptions*) { return false; }

} // namespace Tarvel
