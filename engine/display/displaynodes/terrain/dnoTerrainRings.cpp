// dnoTerrainRings.cpp
// The terrain's rings of tessellated patches, its debug and blend grids,
// their shader parameters, the per-frame camera update and the render
// side's visit. Every ring but the last shares one patch grid and one
// border, moved and scaled in the shaders by "RingPos", "RingSize" and
// "RingPatchSize"; the shaders come from the loaded "def_terrain.pgz".
#include "engine/display/displaynodes/terrain/dnoTerrain.h"

#include "common/commoncore/tvCrt.h"
#include "common/commoncore/tvTag.h"
#include "engine/display/displaynodes/terrain/dnoTerrainRing.h"
#include "engine/display/displayrender/frame/dreRenderFrameData.h"
#include "engine/display/displayrender/frame/dreRenderManager.h"
#include "engine/display/displayrender/terrain/dreTerrainMaterial.h"
#include "engine/display/displayrender/terrain/dreTerrainTrees.h"
#include "engine/display/displayrender/terrain/dreTerrainUndergrowth.h"
#include "engine/physic/phPhysicsManager.h"
#include "engine/world/worldextra/wexDatabase.h"
#include "engine/world/worldgame/wgaLevel.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/core/PSSGRenderDataType.h"
#include "scenegraph/dx11/PSSGDX11CommandList.h"
#include "scenegraph/extra/PSSGExtraRenderData.h"
#include "scenegraph/extra/PSSGExtraSegmentSet.h"
#include "scenegraph/nodes/PSSGSegmentSet.h"
#include "scenegraph/render/PSSGTexture.h"
#include "scenegraph/renderdata/PSSGDataBlock.h"
#include "scenegraph/renderdata/PSSGRenderDataSource.h"
#include "scenegraph/renderdata/PSSGRenderIndexSource.h"
#include "scenegraph/renderdata/PSSGRenderStream.h"
#include "scenegraph/shading/PSSGRenderInstance.h"
#include "scenegraph/shading/PSSGRenderNode.h"
#include "scenegraph/shading/PSSGShaderGroup.h"
#include "scenegraph/shading/PSSGShaderInstance.h"

#include <cmath>

namespace Tarvel
{
namespace
{
using namespace dnoTerrainGrid;

// Builds the terrain's drawable grids in its own database and keeps their shader parameters in
// step with the terrain and the camera. The build methods turn the size settings into segment
// sets, shader instances and render nodes, and record them in members that the later steps walk.
// updateShaderParameters then writes whole-terrain values to each shader instance, and
// updateForCamera overwrites the ring values on the ring shaders, so the two must run in that
// order for the rings to be placed. visitRenderResources finally prepares the instances and
// textures on the command list and hands the node transforms on. Changing a ring setting goes
// through a rebuild, because patch counts are fixed when the meshes are made.
constexpr const char* c_shaderDatabase = "def_terrain.pgz";
// By dnoERingTechnique.
constexpr const char* c_ringTechniques[] = {"TechMain", "TechDebugRing", "TechDebugBackground", "TechDebugOverlay",
                                            "TechDebugSlope"};
// Used for each ring's border whatever debug mode the ring itself is drawn in.
constexpr const char* c_borderTechnique = "TechBordersShadows";
// Ring render nodes: drawn by the terrain's own pass, never culled by the
// zones' octrees.
constexpr uint32_t c_ringNodeMaskCleared = 0x400;
// Or-ed in after the cleared bit is removed; the node's other bits keep the values they were
// created with.
constexpr uint32_t c_ringNodeMaskSet = 0x8380;
// The blend grid is only drawn into the undergrowth's blend target.
constexpr uint32_t c_blendNodeMask = 0x100000;
// World units per metre.
constexpr float c_unitsPerMetre = 100.0f;
// The undergrowth's blend grid spans this many metres.
constexpr float c_blendGridMetres = 16.0f;

// The shader group named technique in the loaded shader database, or null.
PSSG::PShaderGroup* findTechnique(const char* technique)
{
    // An id of 0 means the database is not loaded, and the callers then go on with a shader
    // instance that has no group.
    const uint32_t id = WorldExtra::findLoadedDatabase(c_shaderDatabase);
    if (id == 0)
        return nullptr;
    PSSG::PDatabaseReadLock lock(id, true);
    PSSG::PObject* object = lock.getDatabase() != nullptr ? lock.getDatabase()->link(technique) : nullptr;
    // The link is by name alone and could find an object of another kind, so the type is checked
    // before the cast.
    return object != nullptr && object->isTypeOf(&PSSG::PShaderGroup::s_element)
               ? static_cast<PSSG::PShaderGroup*>(object)
               : nullptr;
}

// Makes an object under a unique name derived from base and marks it transient. The cast is
// unchecked, so type must be the element of T. Null comes back when no name or no object could be
// made, and callers have to test for it.
template <typename T>
T* createTransient(PSSG::PDatabase* database, const PSSG::PElement* type, const char* base)
{
    PSSG::PDatabaseUniqueNameHelper name(database, base);
    PSSG::PObject* object = name.getText() != nullptr ? database->createAndAddObject(type, name) : nullptr;
    if (object != nullptr)
        object->setIsTransient(true);
    return static_cast<T*>(object);
}

// A shader instance of technique (without shader when the technique is
// missing).
PSSG::PShaderInstance* createShader(PSSG::PDatabase* database, const char* base, const char* technique)
{
    // The same base name is passed for every ring; the name helper makes each object's name
    // unique.
    auto* shader = createTransient<PSSG::PShaderInstance>(database, &PSSG::PShaderInstance::s_element, base);
    if (shader != nullptr)
        if (PSSG::PShaderGroup* group = findTechnique(technique))
            (void)shader->setShader(group, nullptr);
    return shader;
}

// Ties a mesh to a shader as one drawable instance. The mesh's first source supplies both the
// vertex streams and the indices. Null means the instance itself could not be made; when only the
// source is missing, an instance without source, indices or shader is returned. The result belongs
// to no node until addRenderNode takes it.
PSSG::PRenderStreamInstance* createStreamInstance(PSSG::PDatabase* database, const char* base, PSSG::PSegmentSet* set,
                                                  PSSG::PShaderInstance* shader)
{
    auto* instance =
        createTransient<PSSG::PRenderStreamInstance>(database, &PSSG::PRenderStreamInstance::s_element, base);
    PSSG::PRenderDataSource* source = PSSG::Extra::getFirstSource(set);
    if (instance == nullptr || source == nullptr)
        return instance;
    (void)instance->addSource(source, nullptr);
    (void)instance->setIndices(nullptr, source);
    // A shader without inputs matching the streams still draws the source.
    (void)instance->setShader(shader);
    return instance;
}

// Marks everything a mesh is made of transient, and collects its blocks.
void markMesh(PSSG::PSegmentSet* set, CommonCore::tvVector<PSSG::PDataBlock*>& blocks)
{
    set->setIsTransient(true);
    PSSG::PRenderDataSource* source = PSSG::Extra::getFirstSource(set);
    if (source == nullptr)
        return;
    source->setIsTransient(true);
    if (PSSG::PRenderIndexSource* indices = source->getIndexSource())
        indices->setIsTransient(true);
    // Blocks are appended in stream order, so for a freshly made grid the first entry is the block
    // of the positions. buildDebugGrid and buildBlendGrid rely on this when they keep blocks[0].
    // The list is never cleared here, which lets buildRings gather several meshes in one list.
    for (uint32_t k = 0; k < source->getStreamCount(); ++k)
    {
        PSSG::PRenderStream* stream = source->getStream(k);
        if (stream == nullptr)
            continue;
        stream->setIsTransient(true);
        if (PSSG::PDataBlock* block = stream->getDataBlock())
        {
            block->setIsTransient(true);
            blocks.push_back(block);
        }
    }
}

// The patch grid of nx x ny patches; its block joins blocks. Null when it
// cannot be made.
PSSG::PSegmentSet* createPatchGrid(PSSG::PDatabase* database, uint32_t nx, uint32_t ny,
                                   CommonCore::tvVector<PSSG::PDataBlock*>& blocks)
{
    // A zero count would still give a border of vertices but no patches, so no mesh is made at
    // all.
    if (nx == 0 || ny == 0)
        return nullptr;
    const PSSG::Extra::PStreamDescriptor streams[1] = {{PSSG::PDATATYPE_FLOAT2, &PSSG::PRenderDataType::s_vertex}};
    PSSG::PDatabaseUniqueNameHelper name(database, "segmentSet");
    // For 64 x 64 patches this asks for 66 x 66 - 4 = 4352 vertices and 5 x 4096 = 20480 indices.
    // The counts must come from the same helpers that describe the fill functions' layout, since
    // those write without knowing the array sizes.
    PSSG::PSegmentSet* set =
        PSSG::Extra::createSegmentSet(database, name, gridVertexCount(nx, ny), gridIndexCount(nx, ny),
                                      PSSG::PDATATYPE_UINT, PSSG::PE_PRIMITIVE_PATCH5CTRLPOINT, 1, streams);
    if (set == nullptr)
        return nullptr;
    markMesh(set, blocks);
    const PSSG::PRenderDataSource* source = PSSG::Extra::getFirstSource(set);
    auto* positions = static_cast<float*>(PSSG::Extra::getStreamData(source, 0));
    auto* indices = static_cast<uint32_t*>(PSSG::Extra::getIndexData(source));
    if (positions != nullptr)
        fillGridVertices(nx, ny, positions);
    if (indices != nullptr)
    {
        // The indices must be filled first: the optimiser only reorders whole patches of an
        // existing list. The five points within a patch keep their meaning for the shaders.
        fillGridIndices(nx, ny, indices);
        // The row order stays when the optimiser refuses.
        (void)optimiseGridIndices(indices, gridIndexCount(nx, ny));
    }
    return set;
}

// The border of nx x ny patches; its two blocks join blocks.
PSSG::PSegmentSet* createPatchBorder(PSSG::PDatabase* database, uint32_t nx, uint32_t ny,
                                     CommonCore::tvVector<PSSG::PDataBlock*>& blocks)
{
    if (nx == 0 || ny == 0)
        return nullptr;
    // The stream order matters: stream 0 is read back below as positions and stream 1 as outward
    // directions.
    const PSSG::Extra::PStreamDescriptor streams[2] = {{PSSG::PDATATYPE_FLOAT2, &PSSG::PRenderDataType::s_vertex},
                                                       {PSSG::PDATATYPE_FLOAT2, &PSSG::PRenderDataType::s_st}};
    const uint32_t count = borderVertexCount(nx, ny);
    PSSG::PDatabaseUniqueNameHelper name(database, "segmentSet");
    // One index per vertex, because each border patch has a single control point. 64 x 64 patches
    // give 2 x 128 = 256 of each.
    PSSG::PSegmentSet* set = PSSG::Extra::createSegmentSet(database, name, count, count, PSSG::PDATATYPE_UINT,
                                                           PSSG::PE_PRIMITIVE_PATCH1CTRLPOINT, 2, streams);
    if (set == nullptr)
        return nullptr;
    markMesh(set, blocks);
    const PSSG::PRenderDataSource* source = PSSG::Extra::getFirstSource(set);
    auto* positions = static_cast<float*>(PSSG::Extra::getStreamData(source, 0));
    auto* directions = static_cast<float*>(PSSG::Extra::getStreamData(source, 1));
    auto* indices = static_cast<uint32_t*>(PSSG::Extra::getIndexData(source));
    if (positions != nullptr && directions != nullptr)
        fillBorder(nx, ny, positions, directions);
    // Border points are not shared between patches, so the index list simply counts up.
    if (indices != nullptr)
        for (uint32_t k = 0; k < count; ++k)
            indices[k] = k;
    return set;
}

// A render node of the terrain holding instances (first drawn first) with
// the terrain's bounds, added under it and placed.
PSSG::PRenderNode* addRenderNode(dnoTerrain& terrain, const char* base, PSSG::PRenderInstance* first,
                                 PSSG::PRenderInstance* second)
{
    // Takes ownership of both instances: they go to the node, or are deleted when the node cannot
    // be made or refuses them. The caller must not use either pointer after this call. Either may
    // be null.
    PSSG::PDatabase* database = terrain.getDatabase();
    auto* node = createTransient<PSSG::PRenderNode>(database, &PSSG::PRenderNode::s_element, base);
    if (node == nullptr)
    {
        delete first;
        delete second;
        return nullptr;
    }
    // Each instance goes in front of the list: the second first.
    if (second != nullptr && node->addRenderInstance(second) != PSSG::PE_RESULT_NO_ERROR)
        delete second;
    if (first != nullptr && node->addRenderInstance(first) != PSSG::PE_RESULT_NO_ERROR)
        delete first;
    // The node gets the bounds of the whole terrain, not of its own ring. The grid vertices are in
    // patch units and are scaled and moved in the shader, so bounds taken from the mesh would not
    // match what is drawn.
    node->setBounds(terrain.m_boundsMin, terrain.m_boundsMax);
    (void)terrain.addChild(node);
    // Done after the node has been added, so that the terrain's matrix is part of the result.
    node->updateGlobalMatrix();
    return node;
}

// ---- Shader parameters, each skipped when the instance's shader lacks it.

int32_t parameterIndex(PSSG::PShaderInstance* shader, const char* name)
{
    // A null shader gives -1, like a missing parameter, so the setters below can be called without
    // checking the instance first.
    return shader != nullptr ? shader->getParameterIndex(CommonCore::tvTag(name)) : -1;
}

void setFloat4(PSSG::PShaderInstance* shader, const char* name, float x, float y, float z, float w)
{
    const int32_t index = parameterIndex(shader, name);
    const float value[4] = {x, y, z, w};
    if (index >= 0)
        (void)shader->setVector4(index, value, PSSG::PSHADERPARAM_CONSTANT, PSSG::PDATATYPE_FLOAT4);
}

void setFloat(PSSG::PShaderInstance* shader, const char* name, float value)
{
    const int32_t index = parameterIndex(shader, name);
    if (index >= 0)
        (void)shader->setScalar(index, &value, PSSG::PSHADERPARAM_CONSTANT, PSSG::PDATATYPE_FLOAT);
}

void setInt(PSSG::PShaderInstance* shader, const char* name, int32_t value)
{
    const int32_t index = parameterIndex(shader, name);
    if (index >= 0)
        (void)shader->setScalar(index, &value, PSSG::PSHADERPARAM_CONSTANT, PSSG::PDATATYPE_INT);
}

// A null texture leaves the parameter as it was instead of clearing it, so a map that has gone
// away stays bound until another one is set.
void setTexture(PSSG::PShaderInstance* shader, const char* name, PSSG::PTexture* texture)
{
    const int32_t index = parameterIndex(shader, name);
    if (index >= 0 && texture != nullptr)
        (void)shader->setTexture(index, texture, PSSG::PSHADERPARAM_TEXTURE, shader,
                                 &PSSG::PLinkHandlerLinkResolver::s_singleton);
}

// Picks the map for a ring level and falls back to the last one when there are fewer maps than
// rings: with three maps, level 5 gets maps[2]. Null when there are none, which setTexture then
// skips.
PSSG::PTexture* levelOf(const CommonCore::tvVector<PSSG::PTexture*>& maps, uint32_t level)
{
    if (maps.empty())
        return nullptr;
    return maps[level < maps.size() ? level : maps.size() - 1];
}

// Sends a ring's placement along with that of the next finer ring. In RingPos and RingSize the
// first two components are the ring's own and the last two the finer ring's, or zero for the
// finest ring. A ring of 64 patches of 800 units has a size of 51200. The three maps replace the
// level 0 maps set by updateShaderParameters.
void setRingShaderParameters(const dnoTerrainRing& ring, PSSG::PShaderInstance* shader, const dnoTerrainRing* previous)
{
    setFloat4(shader, "RingPos", ring.offsetX, ring.offsetY, previous != nullptr ? previous->offsetX : 0.0f,
              previous != nullptr ? previous->offsetY : 0.0f);
    setFloat4(shader, "RingSize", float(ring.patchCountX) * ring.patchSize, float(ring.patchCountY) * ring.patchSize,
              previous != nullptr ? float(previous->patchCountX) * previous->patchSize : 0.0f,
              previous != nullptr ? float(previous->patchCountY) * previous->patchSize : 0.0f);
    setFloat(shader, "RingPatchSize", ring.patchSize);
    setTexture(shader, "HeightMap", ring.heightMap);
    setTexture(shader, "ControlMap", ring.controlMap);
    setTexture(shader, "NormalMap", ring.normalMap);
    float color[4];
    ringColor(ring.level, color);
    setFloat4(shader, "RingColor", color[0], color[1], color[2], color[3]);
}

// Does nothing without a command list or node, so callers can pass optional nodes directly. The
// mask is passed on bit for bit as a signed value; all bits set becomes -1.
void prepareInstances(PSSG::PDX11CommandList* list, const PSSG::PRenderNode* node, uint32_t mask)
{
    if (list != nullptr && node != nullptr)
        PSSG::Extra::bindRenderInstanceList(*list, node->getFirstRenderInstance(),
                                            PSSG::PPlatformDataRequest{int32_t(mask), -1});
}

void prepareTexture(PSSG::PDX11CommandList* list, PSSG::PTexture* texture, uint32_t mask)
{
    if (list != nullptr && texture != nullptr)
        (void)list->getPlatformData(texture, PSSG::PPlatformDataRequest{int32_t(mask), -1});
}

} // namespace

// ---- Ring settings -------------------------------------------------------------------

uint32_t dnoTerrain::computeMaxRingCount() const
{
    return dnoTerrainGrid::computeMaxRingCount(textureSizeX, textureSizeY, tessellationMax, ringSizeX, ringSizeY);
}

void dnoTerrain::setRingCount(uint32_t n)
{
    // The limit follows from the current texture, tessellation and ring sizes: asking for 5 rings
    // where 3 fit gives 3. A count of 0 is kept, and buildRings then makes nothing.
    const uint32_t most = computeMaxRingCount();
    ringCount = n < most ? n : most;
    rebuildLocked();
}

void dnoTerrain::setRingSizeX(uint32_t n)
{
    // Rounds down to a power of two, so 100 becomes 64, and both 0 and 1 become 1.
    ringSizeX = n < 2 ? 1 : 1u << s_floorLog2(n);
    // The size must be stored first, since the limit is computed from it. The count goes to the
    // new maximum, which discards a smaller one chosen through setRingCount; to have both, set the
    // sizes before the count.
    ringCount = computeMaxRingCount();
    rebuildLocked();
}

void dnoTerrain::setRingSizeY(uint32_t n)
{
    // Same rounding and count reset as for X. The maximum takes the larger result of the two axes,
    // so halving one size can add a ring even when the other stays.
    ringSizeY = n < 2 ? 1 : 1u << s_floorLog2(n);
    ringCount = computeMaxRingCount();
    rebuildLocked();
}

// ---- Building --------------------------------------------------------------------------

void dnoTerrain::buildDebugGrid(bool slopes)
{
    PSSG::PDatabase* database = getDatabase();
    const uint32_t t = tessellationMax;
    if (database == nullptr || t == 0)
        return;
    CommonCore::tvVector<PSSG::PDataBlock*> blocks;
    // Covers the whole terrain with level 0 patches: 2049 samples at 16 per patch give 128
    // patches. The division drops a remainder, so only whole patches are made.
    m_debugSegmentSet = createPatchGrid(database, (textureSizeX - 1) / t, (textureSizeY - 1) / t, blocks);
    if (m_debugSegmentSet == nullptr)
        return;
    m_debugDataBlock = blocks.empty() ? nullptr : blocks[0];
    // Wireframe takes precedence over the slope display when both are asked for.
    const char* technique = showWireframe ? "TechDebugWireFrame" : slopes ? "TechDebugShowSlopes" : "TechMain";
    m_debugShaderInstance = createShader(database, "terrainDbgRenderInstance", technique);
    PSSG::PRenderInstance* instance =
        createStreamInstance(database, "terrainDbgRenderInstance", m_debugSegmentSet, m_debugShaderInstance);
    m_debugRenderNode = addRenderNode(*this, "terrainDbgRenderNode", instance, nullptr);
}

void dnoTerrain::buildRings()
{
    PSSG::PDatabase* database = getDatabase();
    const uint32_t t = tessellationMax;
    if (database == nullptr || t == 0 || ringCount == 0)
        return;
    // Despite its name, texelPerMeter is used as the metres between two samples: 0.5 gives a
    // spacing of 50 units.
    const float spacing = texelPerMeter * c_unitsPerMetre;
    // Clearing before resizing makes every record start from zero, offsets included. It only drops
    // the pointers, so the shader instances of earlier rings must have been deleted by then.
    m_rings.clear();
    m_rings.resize(ringCount);

    // With 2049 samples, 16 per patch and 3 rings, a last-ring patch spans 16 x 4 = 64 samples, so
    // 2048 / 64 = 32 patches reach across the terrain.
    const uint32_t lastX = lastRingPatchCount(textureSizeX, t, ringCount);
    const uint32_t lastY = lastRingPatchCount(textureSizeY, t, ringCount);
    PSSG::PSegmentSet* grid = createPatchGrid(database, ringSizeX, ringSizeY, m_dataBlocks);
    PSSG::PSegmentSet* border = createPatchBorder(database, ringSizeX, ringSizeY, m_dataBlocks);
    PSSG::PSegmentSet* lastGrid = createPatchGrid(database, lastX, lastY, m_dataBlocks);
    PSSG::PSegmentSet* lastBorder = createPatchBorder(database, lastX, lastY, m_dataBlocks);
    for (PSSG::PSegmentSet* set : {grid, border, lastGrid, lastBorder})
        if (set != nullptr)
            m_segmentSets.push_back(set);

    // The mode indexes c_ringTechniques, so anything out of range falls back to entry 0. A new
    // mode needs an entry at the same position in that table.
    const int32_t mode = showDebugMode >= 0 && showDebugMode <= DNO_RING_SLOPE_ONLY ? showDebugMode : 0;
    for (uint32_t k = 0; k < ringCount; ++k)
    {
        const bool last = k + 1 == ringCount;
        dnoTerrainRing& ring = m_rings[k];
        ring.level = k;
        ring.patchCountX = last ? lastX : ringSizeX;
        ring.patchCountY = last ? lastY : ringSizeY;
        // Multiplies by 2^k: with 16 samples per patch and a spacing of 50, the rings have patches
        // of 800, 1600 and 3200 units. With a single ring, k is 0 and the last ring uses the
        // finest patches.
        ring.patchSize = std::ldexp(float(t) * spacing, int(k));
        ring.shaderInstance = createShader(database, "ringShaderInstance", c_ringTechniques[mode]);
        PSSG::PRenderInstance* instance =
            createStreamInstance(database, "ringRenderInstance", last ? lastGrid : grid, ring.shaderInstance);
        ring.borderShaderInstance = createShader(database, "ringBorderShaderInstance", c_borderTechnique);
        PSSG::PRenderInstance* borderInstance = createStreamInstance(
            database, "ringBorderRenderInstance", last ? lastBorder : border, ring.borderShaderInstance);
        ring.heightMap = levelOf(m_heightMaps, k);
        ring.controlMap = levelOf(m_controlMaps, k);
        ring.normalMap = levelOf(m_normalMaps, k);
        // The grid is passed first and so drawn before its border; the node owns both instances
        // from here.
        PSSG::PRenderNode* node = addRenderNode(*this, "ringRenderNode", instance, borderInstance);
        // The ring keeps its record and shader instances even without a node. m_ringRenderNodes
        // can therefore be shorter than m_rings, and an index into one must not be used for the
        // other.
        if (node == nullptr)
            continue;
        node->setNodeMask((node->getNodeMask() & ~c_ringNodeMaskCleared) | c_ringNodeMaskSet);
        m_ringRenderNodes.push_back(node);
    }
}

void dnoTerrain::buildBlendGrid()
{
    PSSG::PDatabase* database = getDatabase();
    const float metresPerPatch = float(tessellationMax) * texelPerMeter;
    // Written as a negated comparison so that a NaN is refused as well as zero and negative
    // values; the division below needs a positive patch width.
    if (database == nullptr || !(metresPerPatch > 0.0f))
        return;
    // Rounded up so the grid spans at least the wanted width: patches of 8 m give 2 per side,
    // patches of 6 m give 3, which is 18 m.
    const uint32_t n = uint32_t(std::ceil(c_blendGridMetres / metresPerPatch));
    CommonCore::tvVector<PSSG::PDataBlock*> blocks;
    m_blendSegmentSet = createPatchGrid(database, n, n, blocks);
    if (m_blendSegmentSet == nullptr)
        return;
    m_blendDataBlock = blocks.empty() ? nullptr : blocks[0];
    m_blendShaderInstance = createShader(database, "terrainBlendRenderInstance", "TechMain");
    PSSG::PRenderInstance* instance =
        createStreamInstance(database, "terrainBlendRenderInstance", m_blendSegmentSet, m_blendShaderInstance);
    m_blendRenderNode = addRenderNode(*this, "terrainBlendRenderNode", instance, nullptr);
    // Replaces the whole mask, unlike the ring nodes, which keep their other bits.
    if (m_blendRenderNode != nullptr)
        m_blendRenderNode->setNodeMask(c_blendNodeMask);
}

// ---- Shader parameters --------------------------------------------------------------------

void dnoTerrain::updateShaderParameters()
{
    CommonCore::tvVector<PSSG::PShaderInstance*> shaders;
    if (m_debugShaderInstance != nullptr)
        shaders.push_back(m_debugShaderInstance);
    if (m_blendShaderInstance != nullptr)
        shaders.push_back(m_blendShaderInstance);
    // Instances that could not be made are collected as null and skipped in the loop below.
    for (const dnoTerrainRing& ring : m_rings)
    {
        shaders.push_back(ring.shaderInstance);
        shaders.push_back(ring.borderShaderInstance);
    }

    const float spacing = texelPerMeter * c_unitsPerMetre;
    // One less than the sample count, because the size is measured between the outer samples: 2049
    // samples at 50 units span 102400.
    const float sizeX = float(textureSizeX - 1) * spacing;
    const float sizeY = float(textureSizeY - 1) * spacing;
    PSSG::PTexture* heightMap = levelOf(m_heightMaps, 0);
    PSSG::PTexture* controlMap = levelOf(m_controlMaps, 0);
    PSSG::PTexture* normalMap = levelOf(m_normalMaps, 0);
    for (PSSG::PShaderInstance* shader : shaders)
    {
        if (shader == nullptr)
            continue;
        setFloat4(shader, "TerrainSize", sizeX, sizeY, spacing, spacing);
        // These ring values describe the terrain as one level 0 ring centred on its origin, which
        // suits the debug and blend grids. On the ring shaders they are placeholders until
        // updateForCamera writes each ring's own position, size, level and threshold, so that
        // update has to follow before the rings are drawn.
        setFloat(shader, "RingPatchSize", float(tessellationMax) * spacing);
        setFloat(shader, "HeightMax", heightMax * c_unitsPerMetre);
        setFloat(shader, "HeightMin", heightMin * c_unitsPerMetre);
        setFloat(shader, "TesselationMax", float(tessellationMax));
        setFloat(shader, "RingLevel", 0.0f);
        setFloat(shader, "ErrorThreshold", -1.0f);
        setFloat4(shader, "RingPos", 0.0f, 0.0f, 0.0f, 0.0f);
        setFloat4(shader, "RingSize", sizeX, sizeY, 0.0f, 0.0f);
        setFloat4(shader, "RingColor", 1.0f, 1.0f, 1.0f, 1.0f);
        setTexture(shader, "HeightMap", heightMap);
        setTexture(shader, "ControlMap", controlMap);
        setTexture(shader, "NormalMap", normalMap);
        setTexture(shader, "ErrorMap", m_errorMap);
        setTexture(shader, "HeightPatchMap", m_heightPatchMap);

        // Legacy materials set their parameters themselves; the continue keeps the material list
        // and the three shared texture parameters below from being written as well.
        if (m_legacyMaterials != nullptr)
        {
            m_legacyMaterials->setShaderParameters(shader);
            continue;
        }
        for (uint32_t j = 0; j < m_materials.size(); ++j)
        {
            if (m_materials[j] == nullptr)
                continue;
            // Builds the array suffix for the material's slot, such as "[3]". The slot number is
            // the position in the list, so a null entry leaves a gap and does not shift the later
            // ones.
            char suffix[16];
            (void)CommonCore::tvSnprintf(suffix, sizeof(suffix), "[%d]", int32_t(j));
            m_materials[j]->setShaderParameters(shader, suffix);
        }
        setTexture(shader, "DiffuseTextures", m_diffuseTextures);
        setTexture(shader, "RoughnessTextures", m_roughnessTextures);
        setTexture(shader, "NormalTextures", m_normalTextures);
    }
}

// ---- Per frame -------------------------------------------------------------------------------

void dnoTerrain::updateForCamera(const dreCameraData& view, float /*time*/)
{
    // The setting is in hundredths: 50 is sent as 0.5.
    const float threshold = errorThreshold / 100.0f;
    // The field of view is in degrees and is halved and converted to radians here; 90 degrees
    // gives 0.5 / tan(45 degrees) = 0.5. Without perspective the factor depends only on the
    // distance between the two extents, and its sign on their order: 10 and -10 give -0.05.
    const float factor = view.m_perspective ? 0.5f / std::tan(view.m_fieldOfViewY * 0.5f * 0.017453292f)
                                            : -1.0f / (view.m_orthographicExtents[0] - view.m_orthographicExtents[1]);
    const PSSG::PVector4& translation = getGlobalMatrix().m_rows[3];
    const PSSG::PVector4& camera = view.m_position;
    const int32_t selected = m_materialIdSelected;

    // Runs from fine to coarse, so the finer ring's offset has already been updated for this frame
    // when the next ring sends it as its inner placement. In another order the two would disagree
    // by a step whenever a ring moves.
    for (uint32_t k = 0; k < m_rings.size(); ++k)
    {
        dnoTerrainRing& ring = m_rings[k];
        if (k + 1 == m_rings.size())
        {
            // The last ring covers the whole terrain and must stay centred however the camera
            // moves.
            ring.offsetX = 0.0f;
            ring.offsetY = 0.0f;
        }
        else
        {
            // The old offset is an input, so the ring's place depends on its earlier moves. With
            // patches of 800 units a step is 1600: from offset 0, a camera 3500 units from the
            // terrain's origin moves the ring two steps, to 3200.
            ring.offsetX = followCamera(ring.offsetX, camera.x, translation.x, ring.patchSize);
            ring.offsetY = followCamera(ring.offsetY, camera.y, translation.y, ring.patchSize);
        }
        const dnoTerrainRing* previous = k > 0 ? &m_rings[k - 1] : nullptr;
        for (PSSG::PShaderInstance* shader : {ring.shaderInstance, ring.borderShaderInstance})
        {
            setRingShaderParameters(ring, shader, previous);
            setFloat(shader, "ErrorThreshold", threshold);
            setFloat(shader, "RingLevel", float(k));
            setFloat4(shader, "CameraPos", camera.x, camera.y, camera.z, camera.w);
            setFloat(shader, "FactorFOV", factor);
            setInt(shader, "MaterialIdSelected", selected);
        }
    }

    if (m_debugShaderInstance != nullptr)
    {
        setFloat4(m_debugShaderInstance, "CameraPos", camera.x, camera.y, camera.z, camera.w);
        setFloat(m_debugShaderInstance, "FactorFOV", factor);
        // The angle is sent as its cosine, which falls as the slope gets steeper. Without a
        // physics manager the parameter keeps its last value.
        if (const phPhysicsManager* physics = phPhysicsManager::s_instance)
            setFloat(m_debugShaderInstance, "SlopeThreshold", std::cos(physics->getSlopeAngle()));
    }

    uint32_t busy = 0;
    if (m_undergrowth != nullptr)
    {
        const dreRenderManager* manager = dreRenderManager::s_instance;
        const dreDeferredRenderer* renderer = manager != nullptr ? manager->getRenderer() : nullptr;
        m_undergrowth->update(view, renderer != nullptr ? renderer->getUndergrowthDistance() : 0.0f);
        busy = m_undergrowth->m_busyCount;
    }
    // Readiness waits until no references are left and the undergrowth reports nothing busy;
    // without undergrowth the second condition holds at once. The flag is only raised here, not
    // lowered.
    if (getRefCount() <= 0 && busy == 0)
        m_ready = true;
}

void dnoTerrain::visitRenderResources(PSSG::PRenderContext* context, uint32_t mask)
{
    // Null when the context is not a DX11 command list. The preparing calls then do nothing, but
    // transforms are still passed on and instances still marked as changed.
    auto* list = dynamic_cast<PSSG::PDX11CommandList*>(context);
    wgaLevel* level = wgaLevel::s_getLevelFromDatabase(getDatabase());
    if (m_debugRenderNode != nullptr)
    {
        prepareInstances(list, m_debugRenderNode, mask);
        if (level != nullptr)
            level->addDirtyGlobalTransform(m_debugRenderNode);
    }
    // The blend node may be null, and unlike the debug and ring nodes it gets no transform update
    // here.
    prepareInstances(list, m_blendRenderNode, mask);
    for (PSSG::PRenderNode* node : m_ringRenderNodes)
    {
        prepareInstances(list, node, mask);
        // In a level its transform traversal places the node (with the
        // inverse and world scale the distance tests read): it may be
        // running now, over the terrain's own matrix, on another thread.
        if (level != nullptr)
            level->addDirtyGlobalTransform(node);
        else
        {
            // Outside a level nothing else is asked to place the node, so its matrix is composed
            // here from the terrain's and its own. The inverse is derived from it and must be
            // updated afterwards.
            node->setGlobalMatrix(PSSG::PMatrix4::compose(getGlobalMatrix(), node->getLocalMatrix()));
            node->updateInverseGlobalMatrix();
        }
        // Every instance of the node marked for its update.
        for (PSSG::PRenderInstance* instance = node->getFirstRenderInstance(); instance != nullptr;
             instance = instance->getNextInNode())
            instance->setChanged(true);
    }
    // Every level of each map is prepared, including levels that no ring samples at the moment.
    for (const CommonCore::tvVector<PSSG::PTexture*>* maps : {&m_heightMaps, &m_controlMaps, &m_normalMaps})
        for (PSSG::PTexture* map : *maps)
            prepareTexture(list, map, mask);
    prepareTexture(list, m_errorMap, mask);
    prepareTexture(list, m_heightPatchMap, mask);
    // Follows the same choice as updateShaderParameters: either the legacy materials' textures or
    // the three shared ones are in use, not both.
    if (m_legacyMaterials != nullptr)
    {
        if (list != nullptr)
            m_legacyMaterials->visitTextures(*list, mask);
    }
    else
    {
        prepareTexture(list, m_diffuseTextures, mask);
        prepareTexture(list, m_roughnessTextures, mask);
        prepareTexture(list, m_normalTextures, mask);
    }
}

// Visits with all mask bits set, so the resources are requested without restriction, and ignores
// the phase.
void dnoTerrain::bind(PSSG::PRenderContext* context, const PSSG::PBindPhase&) { visitRenderResources(context, ~0u); }

} // namespace Tarvel
