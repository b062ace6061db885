// PSSGDatabaseReaderFuzz.cpp
// libFuzzer entry for the scene-graph database readers: every input goes
// through the same door as a file loaded into memory, so the form detection,
// the binary reader and the XML reader all see it. A crash, a leak or an
// out-of-bounds access here is a reader fault; a refused input is not. The
// segment sets of a database that loads then go through everything that
// reads render data as it stands in a file: mesh welding with topology,
// triangle trees and their queries, the geometry helper and builder, the
// vertex welder and the stream conversions, and the particle nodes; level
// properties are linked and their night-and-day sets edited; shapes and
// hierarchical LODs answer the questions a level asks of them, and terrains
// of small grids their height and material queries over the maps the same
// file holds.
#include "engine/display/displaynodes/dnoHierarchicalLOD.h"
#include "engine/display/displaynodes/dnoShape.h"
#include "engine/display/displaynodes/terrain/dnoTerrain.h"
#include "engine/display/displayrender/terrain/dreTerrainTrees.h"
#include "fuzz/PSSGFuzzSetup.h"
#include "scenegraph/extra/PSSGExtraStreamConversion.h"
#include "scenegraph/geometry/PSSGExtraGeometryBuilder.h"
#include "scenegraph/geometry/PSSGMesh.h"
#include "scenegraph/nodes/PSSGSegmentSet.h"
#include "scenegraph/particles/PSSGParticleNetworkInstance.h"
#include "scenegraph/render/PSSGTexture.h"
#include "scenegraph/renderdata/PSSGRenderDataSource.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace
{
using namespace PSSG;

void readGeometry(PDatabase* database)
{
    std::vector<PSegmentSet*> sets;
    PDatabaseListableIterator walk(database, &PSegmentSet::s_element);
    for (PObject* object = walk.next(); object != nullptr; object = walk.next())
        sets.push_back(static_cast<PSegmentSet*>(object));
    const float start[3] = {-100, -100, -100};
    const float end[3] = {100, 100, 100};
    for (PSegmentSet* set : sets)
    {
        PResult result = PE_RESULT_NO_ERROR;
        PMesh* mesh =
            PMesh::createFromSegmentSet(set, database, "fuzzMesh", &PRenderDataType::s_vertex, &result, false);
        if ((mesh != nullptr) != (result == PE_RESULT_NO_ERROR))
            std::abort();
        if (mesh != nullptr)
        {
            PObject* object = database->createAndAddObject(&PABTriangleTree::s_element, "fuzzTree", nullptr);
            PABTriangleTree* tree = static_cast<PABTriangleTree*>(object);
            uint32_t triangle = 0;
            float fraction = 0;
            if (tree != nullptr && tree->build(mesh) == PE_RESULT_NO_ERROR)
                tree->findNearestHit(start, end, nullptr, 0, &triangle, &fraction);
            delete tree;
            mesh->destroyStreams();
            delete mesh;
        }
        Extra::PGeometryBuilder builder;
        if (builder.m_geometry.loadSegmentSet(set, &builder.m_attributes) == PE_RESULT_NO_ERROR)
        {
            builder.computeBounds();
            builder.rebuild();
            PVector4 hit;
            uint32_t triangle = 0;
            builder.rayCast(PVector4{0, 0, -100, 0}, PVector4{0.01f, 0.02f, 1, 0}, &hit, &triangle, nullptr);
        }
    }
}

// What reads the render data and particles of a loaded file as it stands:
// the vertex welder, de-indexing and interleaving of every data source, the
// particle reset and the emitter nodes' bounds.
void convertData(PDatabase* database)
{
    std::vector<PRenderDataSource*> sources;
    forEachListed<PRenderDataSource>(database, &PRenderDataSource::s_element,
                                     [&](PRenderDataSource* source) { sources.push_back(source); });
    for (PRenderDataSource* source : sources)
    {
        (void)source->weldVertices();
        (void)Extra::deindexDataSource(source);
        (void)Extra::interleaveDataSource(source);
    }
    forEachListed<PParticleModifierNetworkInstance>(database, &PParticleModifierNetworkInstance::s_element,
                                                    [](PParticleModifierNetworkInstance* instance)
                                                    { instance->resetParticles(1.0f); });
    forEachListed<PNode>(database, &PNode::s_element,
                         [](PNode* node)
                         {
                             if (PParticleEmitterInterface* emitter = getParticleEmitterInterface(node))
                                 emitter->computeBounds();
                         });
}

// What a level does with the level properties of its file: the link step
// gathers the night-and-day sets under the count the file gives, then the
// editor's set operations run on what was gathered.
void linkLevelProperties(PDatabase* database)
{
    std::vector<Tarvel::wgaLevelProperties*> all;
    forEachListed<Tarvel::wgaLevelProperties>(database, &Tarvel::wgaLevelProperties::s_element,
                                              [&](Tarvel::wgaLevelProperties* properties)
                                              { all.push_back(properties); });
    for (Tarvel::wgaLevelProperties* properties : all)
    {
        (void)properties->linkLevelObjects(database);
        const uint32_t count = properties->getNightDayCutSceneSetsCount();
        if (count > properties->getNightDaySetObjectCount())
            std::abort();
        (void)properties->getNightDayCutSceneFilename(0, -1);
        properties->removeNightDaySet(count > 0 ? count - 1 : 0);
        properties->addNightDaySet(Tarvel::wgaLevelProperties::c_newSetName);
        properties->swapNightDaySets(0, 1);
        properties->applyNightDayChangeRequest();
    }
}
// What a level asks of its volumes as they stand in the file: polygon
// shapes answer from their stored half-planes, every shape gives its border
// vector and footprint, and hierarchical LODs pick a list and take their
// bounds from their entries.
void queryVolumes(PDatabase* database)
{
    const PVector4 points[3] = {{0, 0, 0, 0}, {150, 50, 20, 0}, {-1e6f, 3, 1e6f, 0}};
    forEachListed<Tarvel::dnoShape>(database, &Tarvel::dnoShape::s_element,
                                    [&](Tarvel::dnoShape* shape)
                                    {
                                        shape->updateGlobalMatrix();
                                        PVector4 vector{};
                                        for (const PVector4& point : points)
                                        {
                                            (void)shape->containsPoint(point);
                                            shape->getVectorToBorder(point, vector, false);
                                        }
                                        Tarvel::dnoFootprint footprint;
                                        float lo = 0, hi = 0;
                                        shape->appendFootprint(footprint, lo, hi);
                                    });
    forEachListed<Tarvel::dnoHierarchicalLOD>(database, &Tarvel::dnoHierarchicalLOD::s_element,
                                              [&](Tarvel::dnoHierarchicalLOD* lod)
                                              {
                                                  lod->updateBounds();
                                                  lod->selectActiveList(points[1]);
                                              });
}

// The terrain's queries read the maps whatever their sizes and formats.
void queryTerrains(PDatabase* database)
{
    std::vector<Tarvel::dnoTerrain*> terrains;
    PDatabaseListableIterator walk(database, &Tarvel::dnoTerrain::s_element);
    for (PObject* object = walk.next(); object != nullptr; object = walk.next())
        terrains.push_back(static_cast<Tarvel::dnoTerrain*>(object));
    for (Tarvel::dnoTerrain* terrain : terrains)
    {
        auto texture = [&](const char* name)
        {
            PObject* found = database->link(name);
            return found != nullptr && found->isTypeOf(&PTexture::s_element) ? static_cast<PTexture*>(found) : nullptr;
        };
        terrain->m_heightMaps[0] = texture("heightMap_0");
        terrain->m_controlMaps[0] = texture("controlMap_0");
        (void)terrain->computeUsedMaterials(0, 0, terrain->textureSizeX, terrain->textureSizeY);
        PVector4 normal;
        float slopeX = 0;
        float slopeY = 0;
        for (const float u : {-1.0f, 0.0f, 0.37f, 1.0f, 2.0f})
        {
            (void)terrain->getHeightNormalized(u, 1.0f - u);
            (void)terrain->getHeightAndNormal(u, u, normal);
            (void)terrain->getHeightAndSlopes(1.0f, u, slopeX, slopeY);
        }
        // The patch map of a small grid (a large one would only cost memory).
        if (terrain->textureSizeX <= 1025 && terrain->textureSizeY <= 1025)
            terrain->createHeightPatchMap(database);
        terrain->m_heightMaps[0] = nullptr;
        terrain->m_controlMaps[0] = nullptr;
    }
}

// The tree data's preparation and queries over whatever instances were
// read, on the first terrain of a size whose bucket grid stays small.
void queryTrees(PDatabase* database)
{
    PObject* object = database->link(Tarvel::dreTerrainTreesData::c_objectName);
    if (object == nullptr || !object->isTypeOf(&Tarvel::dreTerrainTreesData::s_element))
        return;
    auto* data = static_cast<Tarvel::dreTerrainTreesData*>(object);
    data->removeModelsWithoutMesh();
    PDatabaseListableIterator walk(database, &Tarvel::dnoTerrain::s_element);
    auto* terrain = static_cast<Tarvel::dnoTerrain*>(walk.next());
    if (terrain == nullptr || terrain->textureSizeX > 4097 || terrain->textureSizeY > 4097)
        return;
    CommonCore::tvVector<uint32_t> found;
    for (uint32_t model = 0; model <= data->getTreeModelCount(); ++model)
    {
        data->findInstancesInRadius(*terrain, model, PVector4{0, 0, 0, 1}, 500.0f, found);
        if (data->getInstanceCount(model) > 0)
        {
            data->setTreeInstance(model, 0, PMatrix4::translation(-1.0e9f, 1.0e9f, 0.0f));
            (void)data->removeTreeInstance(model, data->getInstanceCount(model) - 1);
        }
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    PSSGFuzz::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
    PSSG::PDatabase* database = PSSG::PDatabaseReadWrite::loadFromMemory(data, size, &result);
    // A database comes back only on success, and a failure always names
    // its reason.
    if ((database != nullptr) != (result == PSSG::PE_RESULT_NO_ERROR))
        std::abort();
    if (database != nullptr)
    {
        readGeometry(database);
        convertData(database);
        linkLevelProperties(database);
        queryVolumes(database);
        queryTerrains(database);
        queryTrees(database);
    }
    delete database;
    return 0;
}
