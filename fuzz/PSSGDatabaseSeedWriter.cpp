// PSSGDatabaseSeedWriter.cpp
// Writes the seed inputs of the database-reader fuzzer: three small
// databases (binary objects; a textured mesh with its data blocks, streams
// and index source; a segment set of two segments, one a strip, with a
// welded mesh and a triangle tree beside it), the two files of a small
// level (its layers, a light, a wind of a layer), a streaming level (zones,
// entities with streaming triggers, zone lists and a scheduler), a
// visibility level (nested and overlapping zones, manual and excluded
// objects, visible sets, a portal) and level properties (with their
// night-and-day sets and a post-process zone) and the sample data's level
// (zones joined by a portal, a camera, meshes with their shader groups and
// render data), each saved in the binary and in the XML form, and a
// particle database (an
// emitter node whose particle network instance carries its behaviour as a
// child, a behaviour with elements, an animation and a sort mapping on its
// own), a particle settings file with a placed particle system and its
// emission points, a level's precached-resources lists, the lighting probes
// (a cubemap and a light-probe volume with their entries per time of day),
// placed volumes (polygon and box shapes, a hierarchical LOD, a visibility
// probe), a decal and a weather node, a terrain with the maps of its
// resource database (33 x 33) with tree data of two models, one without
// instances, and the display effects (a lightning settings
// object, a bolt linked to its end-point node, a ground patch), so that
// fuzzing starts from files the readers accept rather than from the magic
// alone; and the first again with a negative TYPEINFO count, which the
// readers refuse.
// Usage: fuzz_database_seeds <folder>.
#include "apps/sampledata/ombralSampleLevel.h"
#include "apps/sampledata/ombralSampleTerrain.h"
#include "engine/display/displaynodes/dnoHierarchicalLOD.h"
#include "engine/display/displaynodes/dnoPolygonShape.h"
#include "engine/display/displaynodes/dnoProbes.h"
#include "engine/display/displaynodes/dnoVisibilityProbe.h"
#include "engine/display/displaynodes/effects/dnoDecal.h"
#include "engine/display/displaynodes/effects/dnoDynamicWeather.h"
#include "engine/display/displaynodes/effects/dnoFxLightning.h"
#include "engine/display/displaynodes/effects/dnoParticleSystem.h"
#include "engine/display/displaynodes/effects/dnoPatch.h"
#include "engine/display/displaynodes/terrain/dnoTerrain.h"
#include "engine/display/displayparticle/dpaSettings.h"
#include "engine/display/displayrender/lighting/dreLightHelper.h"
#include "engine/display/displayrender/terrain/dreTerrainMaterial.h"
#include "engine/display/displayrender/terrain/dreTerrainTrees.h"
#include "engine/world/worldactor/wacComponent.h"
#include "engine/world/worldactor/wacEntity.h"
#include "engine/world/worldgame/wgaLevelPrecachedResources.h"
#include "fuzz/PSSGFuzzSetup.h"
#include "scenegraph/core/PSSGElementCatalogue.h"
#include "scenegraph/extra/PSSGExtraSegmentSet.h"
#include "scenegraph/geometry/PSSGABTriangleTree.h"
#include "scenegraph/geometry/PSSGMesh.h"
#include "scenegraph/io/PSSGBinaryParser.h"
#include "scenegraph/io/PSSGMemoryStream.h"
#include "scenegraph/io/PSSGXmlParser.h"
#include "scenegraph/modifiers/PSSGModifierNetwork.h"
#include "scenegraph/nodes/PSSGLightNode.h"
#include "scenegraph/nodes/PSSGSegmentSet.h"
#include "scenegraph/particles/PSSGParticleBehavior.h"
#include "scenegraph/particles/PSSGParticleModifiers.h"
#include "scenegraph/particles/PSSGParticleNetworkInstance.h"
#include "scenegraph/particles/PSSGParticleSystem.h"
#include "scenegraph/render/PSSGTexture.h"
#include "scenegraph/renderdata/PSSGRenderDataSource.h"
#include "scenegraph/renderdata/PSSGRenderIndexSource.h"
#include "scenegraph/shading/PSSGShaderGroup.h"
#include "scenegraph/shading/PSSGShaderInstance.h"
#include "tests/engine/world/wgaLevelFileWriter.h"
#include "tests/engine/world/wgaStreamingLevelWriter.h"
#include "tests/engine/world/wgaVisibilityLevelWriter.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

namespace
{
using namespace PSSG;

bool writeFile(const std::string& path, const void* bytes, size_t size)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool ok = std::fwrite(bytes, 1, size, file) == size;
    return std::fclose(file) == 0 && ok;
}

bool writeFile(const std::string& path, const PMemoryStream& stream)
{
    return writeFile(path, stream.getBuffer(), static_cast<size_t>(const_cast<PMemoryStream&>(stream).getSize()));
}

bool writeFile(const std::string& path, const std::string& bytes)
{
    return writeFile(path, bytes.data(), bytes.size());
}

template <class T>
T* addObject(PDatabase& database, const char* name)
{
    PResult result = PE_RESULT_NO_ERROR;
    PObject* object = database.createObject(&T::s_element, name, &result);
    PSSGFuzz::require(object != nullptr, name);
    PSSGFuzz::require(database.addObject(object) == PE_RESULT_NO_ERROR, name);
    return static_cast<T*>(object);
}

void fillBinaryObjects(PDatabase& database)
{
    const char* names[] = {"first", "second"};
    for (int i = 0; i < 2; ++i)
    {
        static unsigned char bytes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
        addObject<PBinaryObject>(database, names[i])->setData(sizeof(bytes) - i * 4, bytes, false);
    }
}

// An 8x8 texture with its mip chain, and a quad: interleaved position and
// texture coordinates in one data block, and six 16-bit indices.
void fillMesh(PDatabase& database)
{
    PTexture* texture = addObject<PTexture>(database, "texture");
    PSSGFuzz::require(texture->setSizeAndFormat(8, 8, PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM, 0, false) ==
                          PE_RESULT_NO_ERROR,
                      "texture size");
    for (uint32_t level = 0; level < texture->getMipCount(); ++level)
        std::memset(texture->getLevelData(level), int(0x40 + level), texture->getLevelSize(level));

    PRenderDataSource* source = addObject<PRenderDataSource>(database, "quad");
    const PDataBlockStreamCode streams[] = {{PDATATYPE_FLOAT3, &PRenderDataType::s_vertex},
                                            {PDATATYPE_FLOAT2, &PRenderDataType::s_st}};
    PSSGFuzz::require(source->createInterleavedStreams(2, streams, 4) == PE_RESULT_NO_ERROR, "streams");
    PDataBlock* block = source->getStream(0)->getDataBlock();
    const float vertices[] = {0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 1, 1, 0, 1, 1};
    std::memcpy(block->getData(), vertices, sizeof(vertices));

    PRenderIndexSource* indices = addObject<PRenderIndexSource>(database, "indices");
    const uint16_t values[] = {0, 1, 2, 2, 1, 3};
    PSSGFuzz::require(indices->setFormat(&PDataTypeInfo::s_builtIn[PDATATYPE_USHORT], 6, PE_PRIMITIVE_TRIANGLES) ==
                          PE_RESULT_NO_ERROR,
                      "index format");
    std::memcpy(indices->getData(), values, sizeof(values));
    PSSGFuzz::require(indices->computeIndexRange() == PE_RESULT_NO_ERROR, "index range");
    PSSGFuzz::require(source->setIndexSource(indices) == PE_RESULT_NO_ERROR, "index source");
}

// A segment set of two segments over one quad's corners: a triangle list of
// 32-bit indices and a strip of 16-bit ones, with positions and texture
// coordinates; then the mesh welded from it and a triangle tree of the mesh
// (both saved as objects only: their data is made at run time).
void fillSegments(PDatabase& database)
{
    const Extra::PStreamDescriptor streams[] = {{PDATATYPE_FLOAT3, &PRenderDataType::s_vertex},
                                                {PDATATYPE_FLOAT2, &PRenderDataType::s_st}};
    const float positions[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    const float st[] = {0, 0, 1, 0, 0, 1, 1, 1};
    PResult result = PE_RESULT_NO_ERROR;
    PSegmentSet* set = Extra::createSegmentSet(&database, "segments", 4, 6, PDATATYPE_UINT, PE_PRIMITIVE_TRIANGLES, 2,
                                               streams, &result);
    PSSGFuzz::require(set != nullptr, "segment set");
    PRenderDataSource* strip = Extra::createRenderDataSource(&database, "strip", 4, 4, PDATATYPE_USHORT,
                                                             PE_PRIMITIVE_TRIANGLESTRIP, 2, streams, &result);
    PSSGFuzz::require(strip != nullptr && set->setSegmentCount(2) == PE_RESULT_NO_ERROR &&
                          set->setSegment(1, strip) == PE_RESULT_NO_ERROR,
                      "second segment");
    const uint32_t list[] = {0, 1, 2, 2, 1, 3};
    const uint16_t stripIndices[] = {0, 1, 2, 3};
    for (uint32_t s = 0; s < 2; ++s)
    {
        PRenderDataSource* source = static_cast<PRenderDataSource*>(set->getSegment(s));
        std::memcpy(Extra::getStreamData(source, 0), positions, sizeof(positions));
        std::memcpy(Extra::getStreamData(source, 1), st, sizeof(st));
        std::memcpy(Extra::getIndexData(source), s == 0 ? static_cast<const void*>(list) : stripIndices,
                    s == 0 ? sizeof(list) : sizeof(stripIndices));
        PSSGFuzz::require(source->getIndexSource()->computeIndexRange() == PE_RESULT_NO_ERROR, "segment range");
    }
    PMesh* mesh = PMesh::createFromSegmentSet(set, &database, "mesh", &PRenderDataType::s_vertex, &result, true);
    PSSGFuzz::require(mesh != nullptr, "mesh");
    PABTriangleTree* tree = addObject<PABTriangleTree>(database, "tree");
    PSSGFuzz::require(tree->build(mesh) == PE_RESULT_NO_ERROR, "triangle tree");
    // The mesh's own streams and blocks are run-time data.
    for (uint32_t k = 0; k < mesh->getStreamCount(); ++k)
    {
        mesh->getStream(k)->setIsTransient(true);
        mesh->getStream(k)->getDataBlock()->setIsTransient(true);
    }
}

// A behaviour with every kind of content.
void fillBehaviour(PParticleModifierBehavior& behaviour)
{
    behaviour.setBehaviorName("sparks");
    const float plane[4] = {0, 1, 0, -1};
    behaviour.setBehaviorCollisionPlane(plane);
    behaviour.setUseGameTime(1);
    behaviour.setBehaviorSortType(PPARTICLE_SORT_CAMERA_INC);
    behaviour.setBehaviorSortRenderDataType(&PParticleSystem::s_particlePosition);
    PSSGFuzz::require(behaviour.setBehaviorElementCount(2) == PE_RESULT_NO_ERROR &&
                          behaviour.setBehaviorAnimationCount(1) == PE_RESULT_NO_ERROR &&
                          behaviour.setBehaviorSortMappingCount(1) == PE_RESULT_NO_ERROR,
                      "behaviour arrays");
    *behaviour.getBehaviorElement(0) = {
        &PParticleSystem::s_particlePosition, {0, 0, 0, 0}, {1, 1, 1, 0}, PDATATYPE_FLOAT3, nullptr};
    *behaviour.getBehaviorElement(1) = {
        &PParticleSystem::s_particleLifetime, {1, 1, 0, 0}, {2, 2, 0, 0}, PDATATYPE_FLOAT2, nullptr};
    *behaviour.getBehaviorAnimation(0) = {
        nullptr, &PParticleSystem::s_particleLifetime, &PParticleSystem::s_particleSize, {{1, 2, 3, 4}}, 4, 2};
    *behaviour.getBehaviorSortMapping(0) = {&PParticleSystem::s_particlePosition, &PParticleSystem::s_particleSize};
}

// An emitter node with one particle network instance drawing eight
// particles in two packets through the quad modifier, its behaviour as a
// child; and a behaviour of its own.
void fillParticles(PDatabase& database)
{
    fillBehaviour(*addObject<PParticleModifierBehavior>(database, "behaviour"));
    PModifier* quad[1] = {PParticleModifiers::get(0)};
    PResult result = PE_RESULT_NO_ERROR;
    PModifierNetwork* network =
        PParticleSystem::createParticleNetwork(&database, nullptr, quad, 1, PMODIFIERNETWORK_LARGE_BATCHES, &result);
    PSSGFuzz::require(network != nullptr, "particle network");
    PSegmentSet* set = PParticleSystem::createParticleSegmentSet(&database, quad[0], 8, 4, &result);
    PSSGFuzz::require(set != nullptr, "particle segment set");
    auto* group = addObject<PShaderGroup>(database, "group");
    PShaderInstance* shader = PShaderInstance::create(group, &database, "shader", &result);
    PSSGFuzz::require(shader != nullptr, "shader");
    auto* node = addObject<PParticleEmitterNode>(database, "emitter");
    auto* instance = addObject<PParticleModifierNetworkInstance>(database, "instance");
    auto* source = static_cast<PRenderDataSource*>(set->getSegment(0));
    PSSGFuzz::require(node->addRenderInstance(instance) == PE_RESULT_NO_ERROR &&
                          instance->addSource(source, nullptr) == PE_RESULT_NO_ERROR &&
                          instance->setIndices(nullptr, source) == PE_RESULT_NO_ERROR &&
                          instance->setNetwork(network, true) == PE_RESULT_NO_ERROR &&
                          instance->setShaderInstance(shader, nullptr) == PE_RESULT_NO_ERROR,
                      "particle instance");
    auto* child = addObject<PParticleModifierBehavior>(database, "childBehaviour");
    fillBehaviour(*child);
    instance->setBehaviour(child);
    // What the builders mark transient is saved here, to be read back.
    struct Keep : PDatabaseObjectVisitor
    {
        bool visit(PObject* object) override
        {
            object->setIsTransient(false);
            return true;
        }
    } keep;
    database.forEachObject(keep);
}

// Writes as its form does, but every TYPEINFO count as -1.
template <class Form>
class NegativeTypeCounts : public Form
{
public:
    PResult writeAttribute(int32_t index, int32_t kind, const void* value) override
    {
        static const int32_t s_negative = -1;
        static const int32_t s_countIndex = PElementCatalogue::getAttributeIndex("TYPEINFO", "typeCount");
        return Form::writeAttribute(index, kind, index == s_countIndex ? &s_negative : value);
    }
};
} // namespace

// A particle settings file ("dpaSettings" and "Material") with a particle
// system naming it, placed with three emission points.
void fillParticleSettings(PDatabase& database)
{
    auto* settings = addObject<Tarvel::dpaSettings>(database, Tarvel::dpaSettings::c_objectName);
    settings->m_maxParticleCapacity = 64;
    settings->m_fadeSettings = PVector4{5, 0, 0, 50};
    settings->m_autoRotateSpeed = 1.5f;
    settings->m_behaviour.m_emitter.m_emitterType = PPARTICLE_EMITTER_BOX;
    settings->m_behaviour.m_emitter.m_boxVolume = PVector4{2, 2, 2, 0};
    (void)Tarvel::dnoParticleSystem::s_createDefaultMaterial(&database);
    auto* root = addObject<PRootNode>(database, "root");
    PSSGFuzz::require(PRootNode::addRootNode(root) == PE_RESULT_NO_ERROR, "root");
    auto* system = addObject<Tarvel::dnoParticleSystem>(database, "fx");
    PSSGFuzz::require(root->addChild(system) == PE_RESULT_NO_ERROR, "particle system");
    CommonCore::tvVector<CommonCore::Interop::Matrix4> points;
    for (float x : {0.0f, 3.0f, 6.0f})
        points.push_back(CommonCore::Interop::Matrix4{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {x, 0, 0, 1}}});
    PSSGFuzz::require(system->setMultipleEmissionPoints(points), "emission points");
    points.destroy();
    system->getResources().registerSettingsFile("fxsettings");
}

// A level's precached-resources lists as a loaded level writes them: one
// list per kind (one of them empty, one left out) and the layer files.
void fillPrecachedResources(PDatabase& database)
{
    const char* const files[] = {"crate.pgz", "rock.pgz", "", "sky.pgz"};
    for (int32_t kind = 0; kind < Tarvel::LEVEL_RESOURCE_COUNT - 1; ++kind)
    {
        auto* list = addObject<Tarvel::urmLevelFilesList>(database, Tarvel::wgaGetLevelResourceTypeName(kind));
        CommonCore::tvVector<CommonCore::tvFileName> names;
        for (int32_t i = 0; i < kind; ++i)
            names.push_back(CommonCore::tvFileName(files[i % 4]));
        list->addFiles(names, false);
        names.destroy();
    }
    auto* layers =
        addObject<Tarvel::urmLevelFilesList>(database, Tarvel::wgaLevelPrecachedResourcesManager::c_layersListName);
    CommonCore::tvVector<CommonCore::tvFileName> names;
    names.push_back(CommonCore::tvFileName("level-2.kla"));
    layers->addFiles(names, false);
    names.destroy();
}

// An entity placed by its root node with a saved game component (no game
// part: the writer runs without the gameplay library).
void fillActor(PDatabase& database)
{
    auto* root = addObject<PNode>(database, "actorRoot");
    auto* actor = addObject<Tarvel::wacEntity>(database, "actor");
    actor->setRootNode(root, false);
    actor->setPosition(1.0f, 2.0f, 3.0f);
    auto* component = addObject<Tarvel::wacGameComponent>(database, "component");
    component->setSaved(true);
    PSSGFuzz::require(actor->addComponent(component), "component");
    // And a light helper driven by the second channel.
    auto* helper = addObject<Tarvel::dreLightHelper>(database, "lightHelper");
    helper->setIsTransient(false);
    helper->m_lightHelperChannel = 1;
    helper->m_intensities[1] = 2.0f;
    PSSGFuzz::require(actor->addComponent(helper), "light helper");
}

// A cubemap with two captures and a light-probe volume with one bake, their
// entries nested after the node content.
void fillProbes(PDatabase& database)
{
    auto* root = addObject<PNode>(database, "probeRoot");
    auto* cubemap = addObject<Tarvel::dnoCubemap>(database, "cubemap");
    cubemap->setIsCylindric(true);
    for (const char* name : {"morning", "evening"})
    {
        auto* entry = addObject<Tarvel::dnoCubemapEntry>(database, name);
        entry->setCaptureResult(name[0] == 'm' ? 6.0f : 18.0f, 2.0f, PVector4{0.5f, 0.5f, 0.5f, 0.0f});
        cubemap->addEntry(entry);
    }
    auto* volume = addObject<Tarvel::dnoLightProbeVolume>(database, "volume");
    volume->setDensity(PVector4{2.0f, 2.0f, 2.0f, 0.0f});
    auto* bake = addObject<Tarvel::dnoLightProbeVolumeEntry>(database, "bake");
    bake->setTime(12.0f);
    volume->addEntry(bake);
    PSSGFuzz::require(root->addChild(cubemap) == PE_RESULT_NO_ERROR, "cubemap");
    PSSGFuzz::require(root->addChild(volume) == PE_RESULT_NO_ERROR, "volume");
}

// Volumes a level places: a polygon shape with its stored decomposition (an
// L-shaped hexagon), a box shape, a hierarchical LOD with both entries and
// a light in the far one, and a visibility probe.
void fillShapes(PDatabase& database)
{
    auto* root = addObject<PNode>(database, "shapesRoot");
    auto* polygon = addObject<Tarvel::dnoPolygonShape>(database, "polygon");
    PSSGFuzz::require(root->addChild(polygon) == PE_RESULT_NO_ERROR, "polygon");
    const PVector4 points[6] = {{0, 0, 0, 0},     {200, 0, 0, 0},   {200, 100, 0, 0},
                                {100, 100, 0, 0}, {100, 200, 0, 0}, {0, 200, 0, 0}};
    polygon->setZMin(-50.0f);
    polygon->setZMax(50.0f);
    polygon->setControlPoints(points, 6);
    polygon->rebuildConvexParts();
    PSSGFuzz::require(polygon->getConvexPartCount() == 2, "polygon parts");
    PSSGFuzz::require(root->addChild(addObject<Tarvel::dnoBoxShape>(database, "box")) == PE_RESULT_NO_ERROR, "box");
    auto* lod = addObject<Tarvel::dnoHierarchicalLOD>(database, "lod");
    PSSGFuzz::require(root->addChild(lod) == PE_RESULT_NO_ERROR && lod->createEntries(&database) == PE_RESULT_NO_ERROR,
                      "lod");
    PSSGFuzz::require(lod->getFarEntry()->addChild(addObject<PLightNode>(database, "farLight")) == PE_RESULT_NO_ERROR,
                      "far light");
    PSSGFuzz::require(root->addChild(addObject<Tarvel::dnoVisibilityProbe>(database, "probe")) == PE_RESULT_NO_ERROR,
                      "probe");
}

// A decal with its four files (one left empty) and glossiness, and a
// weather node with its settings, as a level saves them.
void fillDecalAndWeather(PDatabase& database)
{
    auto* root = addObject<PRootNode>(database, "root");
    PSSGFuzz::require(PRootNode::addRootNode(root) == PE_RESULT_NO_ERROR, "root");
    auto* decal = addObject<Tarvel::dnoDecal>(database, "decal");
    PSSGFuzz::require(root->addChild(decal) == PE_RESULT_NO_ERROR, "decal");
    decal->setIsTransient(false);
    decal->setSpecular("tx_decal_spec.pgz");
    decal->setMask(nullptr);
    decal->setGlossiness(8.0f);
    auto* weather = addObject<Tarvel::dnoDynamicWeather>(database, "weather");
    PSSGFuzz::require(root->addChild(weather) == PE_RESULT_NO_ERROR, "weather");
    weather->setIsTransient(false);
    weather->setWind(PVector4{1, 0, 5, 0});
    weather->setSpeed(120.0f);
}

// A 33 x 33 terrain and the maps of its resource database in one file.
void fillTerrain(PDatabase& database)
{
    auto* terrain = addObject<Tarvel::dnoTerrain>(database, "terrain");
    terrain->textureSizeX = terrain->textureSizeY = 33;
    terrain->materialUsed = 3;
    Ombral::ombTerrainMaps maps;
    maps.m_control = 0x0021;
    PSSGFuzz::require(Ombral::writeTerrainMaps(database, maps), "terrain maps");
    auto* trees = addObject<Tarvel::dreTerrainTreesData>(database, Tarvel::dreTerrainTreesData::c_objectName);
    PSSGFuzz::require(trees->addTreeModel("oak.pgz", nullptr) == 0, "tree model");
    PSSGFuzz::require(trees->addTreeModel("birch.pgz", nullptr) == 1, "empty tree model");
    trees->addTreeInstance(0, PMatrix4::translation(1.0f, 2.0f, 0.0f));
    trees->addTreeInstance(0, PMatrix4::translation(-450.0f, 800.0f, 3.0f));
}

// A terrain material file: a material with its layer parameters and two
// undergrowth entries, the stepped-blend material, the older set and its
// undergrowth resources.
void fillTerrainMaterials(PDatabase& database)
{
    for (const char* name : {"grassland", Tarvel::dreTerrainMaterial::c_steppedBlendMaterial})
    {
        auto* material = addObject<Tarvel::dreTerrainMaterial>(database, name);
        material->setEffectFilename("def_terrain.pgz");
        material->setTechnique("TechMain");
        PSSGFuzz::require(material->addParameter("Metalness") >= 0 && material->setFloat("Metalness", 0.5f),
                          "material parameter");
        Tarvel::dreTerrainUndergrowthGeneratorParameter entry;
        entry.meshName.set("grass.pgz");
        entry.layerId = 2;
        entry.isLODSystem = true;
        entry.lod[1] = 30.0f;
        material->insertUndergrowth(0, entry);
        entry.meshName.set("[none]");
        material->insertUndergrowth(1, entry);
    }
    // The older set with its 31 slots and its undergrowth resources.
    auto* set = addObject<Tarvel::dreTerrainMaterialsLegacy>(database, Tarvel::dreTerrainMaterialsLegacy::c_objectName);
    PSSGFuzz::require(set->ensureDefaults() && set->getUndergrowth() != nullptr, "older material set");
    Tarvel::dreTerrainUndergrowthGeneratorParameter entry;
    entry.meshName.set("fern.pgz");
    entry.standingBehavior = 1;
    set->getUndergrowth()->addParam(entry);
}

// A lightning settings object, a bolt whose end follows a lightning node,
// and a ground patch with a resource version.
void fillEffects(PDatabase& database)
{
    auto* settings = addObject<Tarvel::dnoFxLightningSettings>(database, "lightningSettings");
    settings->fullSize = Tarvel::dnoFxLightningSettings::FULLSIZE_OFF;
    auto* root = addObject<PNode>(database, "effects");
    auto* target = addObject<Tarvel::LightningPNode>(database, "boltEnd");
    target->setIsTransient(false);
    auto* bolt = addObject<Tarvel::dnoFxLightning>(database, "bolt");
    const float start[3] = {-100.0f, 0.0f, 50.0f};
    const float end[3] = {100.0f, 0.0f, 50.0f};
    bolt->setStartAndEnd(start, end);
    const float offset[3] = {0.0f, 0.0f, 10.0f};
    bolt->setEndNode(target, offset);
    auto* patch = addObject<Tarvel::dnoPatch>(database, "patch");
    patch->getEditableResource().setVersion(3);
    patch->setSubdivisions(4, 6);
    for (PNode* child : {static_cast<PNode*>(target), static_cast<PNode*>(bolt), static_cast<PNode*>(patch)})
        PSSGFuzz::require(root->addChild(child) == PE_RESULT_NO_ERROR, "effects");
}

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    PSSGFuzz::setUp();
    struct Seed
    {
        const char* m_name;
        void (*m_fill)(PDatabase&);
    };
    const Seed seeds[] = {{"seed", &fillBinaryObjects},
                          {"mesh", &fillMesh},
                          {"segments", &fillSegments},
                          {"particles", &fillParticles},
                          {"fxsettings", &fillParticleSettings},
                          {"precached", &fillPrecachedResources},
                          {"actor", &fillActor},
                          {"probes", &fillProbes},
                          {"shapes", &fillShapes},
                          {"decalweather", &fillDecalAndWeather},
                          {"terrain", &fillTerrain},
                          {"terrainmaterials", &fillTerrainMaterials},
                          {"effects", &fillEffects},
                          {"badcount", &fillBinaryObjects}};
    int failures = 0;
    for (const Seed& seed : seeds)
    {
        PDatabase database(seed.m_name, nullptr);
        PSSGFuzz::require(database.isValid(), "database");
        seed.m_fill(database);
        const bool negativeCounts = std::strcmp(seed.m_name, "badcount") == 0;
        for (bool binary : {true, false})
        {
            PMemoryStream stream(1024, PSTREAM_OUTPUT);
            PParser* writer = nullptr;
            if (negativeCounts && binary)
                writer = new NegativeTypeCounts<PBinaryParser>();
            else if (negativeCounts)
                writer = new NegativeTypeCounts<PXMLParser>();
            const PResult result = PDatabaseReadWrite::save(&database, &stream, binary, nullptr, writer, -1);
            const std::string path = std::string(argv[1]) + "/" + seed.m_name + (binary ? ".pssg" : ".xml");
            if (result != PE_RESULT_NO_ERROR || !writeFile(path, stream))
            {
                std::fprintf(stderr, "writing %s failed (result %d)\n", path.c_str(), static_cast<int>(result));
                ++failures;
            }
        }
    }
    for (bool binary : {true, false})
    {
        wgaTest::LevelFiles files;
        std::string streaming;
        std::string visibility;
        std::string properties;
        std::string sample;
        std::string sampleMesh;
        const std::string extension = binary ? ".pssg" : ".xml";
        const std::pair<std::string, const std::string*> outputs[] = {
            {"level", &files.m_level},   {"layer2", &files.m_layer2},      {"streaming", &streaming},
            {"visibility", &visibility}, {"levelproperties", &properties}, {"samplelevel", &sample},
            {"samplemesh", &sampleMesh}};
        // Version 34: the current form of the level properties.
        if (!wgaTest::writeLevelFiles("level.kle", binary, files) ||
            !wgaTest::writeStreamingLevel("streaming.kle", binary, streaming) ||
            !wgaTest::writeVisibilityLevel("visibility.kle", binary, visibility) ||
            !wgaTest::writeLevelPropertiesFile("34", binary, properties) || !Ombral::writeSampleLevel(sample, binary) ||
            !Ombral::writeSampleMesh(Ombral::sampleMeshes().front(), sampleMesh, binary))
        {
            std::fprintf(stderr, "writing the level seeds failed\n");
            ++failures;
            continue;
        }
        for (const auto& output : outputs)
        {
            const std::string path = std::string(argv[1]) + "/" + output.first + extension;
            if (!writeFile(path, *output.second))
            {
                std::fprintf(stderr, "writing %s failed\n", path.c_str());
                ++failures;
            }
        }
    }
    // The sample terrain's files in the forms the sample data holds them:
    // its resource database and the older material set as text (older
    // forms only text can hold), its tree mesh.
    std::string terrain;
    std::string legacy;
    std::string treeMesh;
    if (!Ombral::writeSampleTerrainResources(terrain) || !Ombral::writeSampleLegacyMaterials(legacy) ||
        !Ombral::writeSampleTerrainMesh(Ombral::sampleTerrainMeshes().front(), treeMesh))
    {
        std::fprintf(stderr, "writing the terrain seeds failed\n");
        ++failures;
    }
    const std::pair<const char*, const std::string*> terrainSeeds[] = {
        {"sampleterrain.xml", &terrain}, {"samplelegacymaterials.xml", &legacy}, {"sampletreemesh.pssg", &treeMesh}};
    for (const auto& [name, bytes] : terrainSeeds)
    {
        const std::string path = std::string(argv[1]) + "/" + name;
        if (!writeFile(path, *bytes))
        {
            std::fprintf(stderr, "writing %s failed\n", path.c_str());
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
