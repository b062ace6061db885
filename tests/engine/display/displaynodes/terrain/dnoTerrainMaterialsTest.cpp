// dnoTerrainMaterialsTest.cpp
// A terrain's ground materials, texture arrays, tree and undergrowth
// renderers and the editing operations that keep them in step.
#include "common/commoncore/tvResourceHandler.h"
#include "engine/display/displaynodes/terrain/dnoTerrainDefaultMaterialLibrary.h"
#include "engine/display/displayrender/frame/dreRenderFrameData.h"
#include "engine/display/displayrender/frame/dreRenderManager.h"
#include "engine/display/displayrender/terrain/dreTerrainInstancesZoneRoot.h"
#include "engine/display/displayrender/terrain/dreTerrainUndergrowth.h"
#include "engine/world/worldcore/wcoPlatform.h"
#include "engine/world/worldextra/wexDatabase.h"
#include "engine/world/worldgame/wgaLibraryManager.h"
#include "scenegraph/nodes/PSSGRootNode.h"
#include "scenegraph/shading/PSSGLODRenderNode.h"
#include "tests/engine/display/displaynodes/terrain/dnoTerrainTestSupport.h"

#include <string>
#include <vector>

using namespace Tarvel;

namespace
{
// Keeps a copy of each name in the order of the calls, so a test can compare the whole listing
// with an expected vector. Tests that only need registration to run pass one in and ignore
// m_files.
class RecordingHandler final : public CommonCore::tvResourceHandler
{
public:
    void registerResource(CommonCore::tvFileNameRef name) override { m_files.emplace_back(name.c_str()); }
    std::vector<std::string> m_files;
};

// Counts the zone roots a database gains.
class ZoneRootCounter final : public PSSG::PDatabaseListener
{
public:
    void objectAdded(PSSG::PObject* object) override
    {
        // The listener hears of each object the database gains, of whatever type, so the zone
        // roots are picked out here.
        if (object->isTypeOf(&dreTerrainInstancesZoneRoot::s_element))
            ++m_count;
    }
    // Removals are deliberately not subtracted. A rebuild that deletes N roots and makes N new
    // ones leaves the live count unchanged, but m_count grows by N, and that is how the
    // undergrowth test tells a rebuild from a regeneration.
    void objectRemoved(PSSG::PObject*) override {}
    uint32_t m_count = 0;
};

// Both terrain helpers give null when terrain() does, so a test asserts on the result before using
// it. Neither loads anything by itself: the material and shader databases a test wants seen must
// exist before the helper or buildRenderData runs.
class dnoTerrainMaterialsTest : public dnoTest::TerrainFixture
{
protected:
    // A built terrain with tree data of the types given.
    dnoTerrain* treeTerrain(std::initializer_list<const char*> types, std::vector<PSSG::PNode*> meshes = {})
    {
        dnoTerrain* ground = terrain(33);
        if (ground == nullptr)
            return nullptr;
        auto* data = create<dreTerrainTreesData>(m_database, &dreTerrainTreesData::s_element, "trees");
        data->setIsTransient(true);
        for (const char* type : types)
        {
            // The model count before the addition serves as the index into meshes: 0 for the first
            // type, 1 for the second. A mesh list that is not empty therefore needs an entry for
            // each type. If an addition failed, the count would not move and the next type would
            // take the same mesh.
            PSSG::PNode* mesh = meshes.empty() ? nullptr : meshes[data->getTreeModelCount()];
            EXPECT_GE(data->addTreeModel(type, mesh), 0) << type;
        }
        // The data is attached before the build because the tree renderer takes it over there.
        // Attached later, the renderer would have been made without these models.
        ground->m_treesData = data;
        ground->buildRenderData();
        EXPECT_NE(nullptr, ground->m_trees);
        return ground;
    }
    // Row 3 of a matrix holds the translation, so at(10) is read back as 10 from m_rows[3].x.
    static PSSG::PMatrix4 at(float x) { return PSSG::PMatrix4::translation(x, 0.0f, 0.0f); }
    // A terrain of "default.ktm" whose older material set path is path,
    // its resources registered.
    dnoTerrain* pathTerrain(const char* path)
    {
        dnoTerrain* ground = terrain(33);
        if (ground == nullptr)
            return nullptr;
        ground->m_materialFiles = {"default.ktm"};
        usePath(ground, path);
        return ground;
    }
    static void usePath(dnoTerrain* ground, const char* path)
    {
        // The path is set before registering because registration looks up the older material
        // object from it. Calling this again with another path makes the terrain look again, so
        // one terrain can try several files in turn.
        ground->m_materialPath = path;
        RecordingHandler handler;
        ground->registerResources(handler);
    }
};

// Three files are named but only grass and rock exist beside the default. The gap in the middle
// matters: the default must stand at index 1 so that rock stays at index 2, as shader parameter
// suffixes are built from these indices.
TEST_F(dnoTerrainMaterialsTest, MaterialsFollowTheFilesWithTheDefaultForAMissingOne)
{
    dreTerrainMaterial* grass = materialFile("grass.ktm", true, true, true);
    dreTerrainMaterial* fallback = materialFile("default.ktm", true, true, true);
    dreTerrainMaterial* rock = materialFile("rock.ktm", true, true, true);
    dnoTerrain* ground = terrain(33);
    ASSERT_NE(nullptr, ground);
    ground->m_materialFiles = {"grass.ktm", "moss.ktm", "rock.ktm"};

    RecordingHandler listed;
    ground->listMaterialFiles(listed);
    // The fallback is listed last although the terrain does not name it, since any missing file
    // may need it.
    EXPECT_EQ((std::vector<std::string>{"grass.ktm", "moss.ktm", "rock.ktm", "default.ktm"}), listed.m_files);

    RecordingHandler registered;
    ground->registerResources(registered);
    ASSERT_EQ(3u, ground->m_materials.size());
    EXPECT_EQ(grass, ground->m_materials[0]);
    EXPECT_EQ(fallback, ground->m_materials[1]);
    EXPECT_EQ(rock, ground->m_materials[2]);
    EXPECT_STREQ("default.ktm", ground->m_materials[1]->getDatabase()->getName());
    // No older material path was set, so the terrain works from its file list alone.
    EXPECT_EQ(nullptr, ground->m_legacyMaterials);
    // Registering again does not stack the list.
    ground->registerResources(registered);
    // The second call starts the list afresh: appending would give 6 entries.
    EXPECT_EQ(3u, ground->m_materials.size());

    // Their parameters reach the instances with the index as suffix.
    shaderDatabase({"TechMain"}, {{"DiffuseTexture[2]", PSSG::PSHADERPARAM_TEXTURE, 39}});
    // The shader database is made before this call, which creates the ring shader instances and
    // sets their parameters. Rock is third in the file list, so its texture has to arrive under
    // "DiffuseTexture[2]".
    ground->buildRenderData();
    PSSG::PShaderInstance* shader = ground->m_rings[0].shaderInstance;
    const int32_t index = shader->getParameterIndex(CommonCore::tvTag("DiffuseTexture[2]"));
    ASSERT_GE(index, 0);
    EXPECT_EQ(rock->getTexture("DiffuseTexture"), shader->getValue(index)->getResource());
}

// Takes the long way round: materials and shader groups are written to files, loaded through the
// resource manager and only then used. It shows that the fallback and the texture arrays also work
// with databases that came from disk.
TEST_F(dnoTerrainMaterialsTest, WrittenMaterialAndShaderFilesServeTheTerrain)
{
    // Loading a file at once is the editor's.
    wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Editor);
    // All loads of this test share one context, so a single unload at the end covers the three
    // files.
    uint32_t context = 0;
    for (const char* file : {"grass.ktm", "default.ktm"})
    {
        // The source database lives for one pass of the loop only. Whatever the terrain finds
        // afterwards is the loaded object and cannot be this one.
        PSSG::PDatabase database("materialSource", nullptr);
        auto* material = create<dreTerrainMaterial>(&database, &dreTerrainMaterial::s_element, "material");
        ASSERT_GE(material->addParameter("DiffuseTexture"), 0);
        EXPECT_TRUE(material->setObject(
            "DiffuseTexture", map(&database, "diffuse", 4, 4, PSSG::PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM)));
        writeAndLoad(database, file, context);
    }
    {
        PSSG::PDatabase database("shaderSource", nullptr);
        for (const char* technique : {"TechMain", "TechBordersShadows"})
        {
            PSSG::PShaderGroup* group = PSSG::PShaderGroup::create(&database, technique, nullptr);
            ASSERT_NE(nullptr, group);
            group->setParameterCount(1);
            ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR,
                      group->getParameterDefinitions()[0].set(CommonCore::tvTag("RingPos"), PSSG::PSHADERPARAM_CONSTANT,
                                                              PSSG::PDATATYPE_FLOAT4, 0, 16, nullptr));
        }
        writeAndLoad(database, "def_terrain.pgz", context);
    }

    dnoTerrain* ground = terrain(33);
    ASSERT_NE(nullptr, ground);
    ground->m_materialFiles = {"grass.ktm", "moss.ktm"};
    RecordingHandler handler;
    ground->registerResources(handler);
    ASSERT_EQ(2u, ground->m_materials.size());
    ASSERT_NE(nullptr, ground->m_materials[0]);
    ASSERT_NE(nullptr, ground->m_materials[1]);
    EXPECT_STREQ("grass.ktm", ground->m_materials[0]->getDatabase()->getName());
    EXPECT_STREQ("default.ktm", ground->m_materials[1]->getDatabase()->getName());
    // Bits 0 and 1 mark both materials as used, so the diffuse array gets two layers. Layer 1
    // holds the texture of the fallback that stands in for moss.ktm.
    ground->materialUsed = 0b11;
    ground->buildRenderData();
    ASSERT_NE(nullptr, ground->m_diffuseTextures);
    EXPECT_EQ(2u, ground->m_diffuseTextures->getSliceCount());
    EXPECT_EQ(ground->m_materials[1]->getTexture("DiffuseTexture"), ground->m_diffuseTextures->getSlice(1));
    ASSERT_FALSE(ground->m_rings.empty());
    EXPECT_STREQ("TechMain", ground->m_rings[0].shaderInstance->getShaderGroup()->getName());
    ground->updateForCamera(dreCameraData{}, 0.0f);
    // The render data goes before the context is unloaded, because the ring shaders and texture
    // arrays refer to objects from the loaded files.
    ground->releaseRenderData(true);
    m_terrain = nullptr;
    urmResourceManager::s_synchronousUnloadContext(context);
}

// A path alone is not enough: plain.pgz exists but holds no older material object, so the terrain
// stays with its file list. Only older.pgz, which has one under c_objectName, switches it over.
TEST_F(dnoTerrainMaterialsTest, OlderMaterialObjectOnlyWhenItsFileHoldsOne)
{
    dreTerrainMaterial* fallback = materialFile("default.ktm", true, false, false);
    PSSG::PDatabase* plain = meshDatabase("plain.pgz");
    ASSERT_NE(nullptr, plain);
    PSSG::PDatabase* older = meshDatabase("older.pgz");
    auto* legacy = create<dreTerrainMaterialsLegacy>(older, &dreTerrainMaterialsLegacy::s_element,
                                                     dreTerrainMaterialsLegacy::c_objectName);
    dnoTerrain* ground = pathTerrain("data\\terrain\\plain.pgz");
    ASSERT_NE(nullptr, ground);
    EXPECT_EQ(nullptr, ground->m_legacyMaterials);
    EXPECT_EQ(fallback, ground->m_materials[0]);

    ground->m_materialPath = "data\\terrain\\older.pgz";
    RecordingHandler listed;
    ground->listMaterialFiles(listed);
    // The folders are stripped from the path, and the older file comes before the names in the
    // material list.
    EXPECT_EQ("older.pgz", listed.m_files.front());
    // Listing only reports names. The older object is taken up by this registration, not by the
    // new path or the listing above.
    usePath(ground, "data\\terrain\\older.pgz");
    EXPECT_EQ(legacy, ground->m_legacyMaterials);
    // The older object sets its own parameters instead of the list's.
    const float tint[4] = {1, 2, 3, 4};
    legacy->addParameter("Tint");
    EXPECT_TRUE(legacy->setFloat4("Tint", tint));
    shaderDatabase({"TechMain"}, {{"Tint", PSSG::PSHADERPARAM_CONSTANT, PSSG::PDATATYPE_FLOAT4},
                                  {"DiffuseTexture[0]", PSSG::PSHADERPARAM_TEXTURE, 39}});
    ground->buildRenderData();
    PSSG::PShaderInstance* shader = ground->m_rings[0].shaderInstance;
    ASSERT_NE(nullptr, value(shader, "Tint"));
    EXPECT_FLOAT_EQ(3.0f, value(shader, "Tint")[2]);
    // The shader does have this parameter, so null means that nothing was bound to it: the default
    // material in the list was passed over in favour of the older object.
    EXPECT_EQ(nullptr, shader->getValue(shader->getParameterIndex(CommonCore::tvTag("DiffuseTexture[0]"))));
}

// The older set binds its slots through its own operation: its arrays take
// one layer per slot shaped on slot 0, and the slots' parameters and the
// arrays reach the ring shaders under their suffixed names.
TEST_F(dnoTerrainMaterialsTest, OlderSetBindsItsSlotsAndArraysThroughItsOwnOperation)
{
    materialFile("default.ktm", true, false, false);
    PSSG::PDatabase* older = meshDatabase("older.pgz");
    auto* legacy = create<dreTerrainMaterialsLegacy>(older, &dreTerrainMaterialsLegacy::s_element,
                                                     dreTerrainMaterialsLegacy::c_objectName);
    // Called before the slots are used, since the lines below take getSlot() results without a
    // null check.
    ASSERT_TRUE(legacy->ensureDefaults());
    PSSG::PTexture* first = map(older, "first", 4, 4, PSSG::PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM);
    PSSG::PTexture* second = map(older, "second", 4, 4, PSSG::PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM);
    PSSG::PTexture* odd = map(older, "odd", 8, 8, PSSG::PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM);
    for (uint32_t slot = 0; slot < 3; ++slot)
        ASSERT_GE(legacy->getSlot(slot)->addParameter("DiffuseTexture"), 0);
    ASSERT_TRUE(legacy->getSlot(0)->setObject("DiffuseTexture", first));
    ASSERT_TRUE(legacy->getSlot(1)->setObject("DiffuseTexture", second));
    ASSERT_TRUE(legacy->getSlot(2)->setObject("DiffuseTexture", odd));
    ASSERT_TRUE(legacy->getSlot(1)->setFloat("TexturePerMeter", 7.0f));
    dnoTerrain* ground = pathTerrain("data\\terrain\\older.pgz");
    ASSERT_NE(nullptr, ground);
    ASSERT_EQ(legacy, ground->m_legacyMaterials);
    shaderDatabase({"TechMain"}, {{"TexturePerMeter[1]", PSSG::PSHADERPARAM_CONSTANT, PSSG::PDATATYPE_FLOAT},
                                  {"DiffuseTextures", PSSG::PSHADERPARAM_TEXTURE, 39}});
    ground->buildRenderData();

    PSSG::PArrayTexture* diffuse = legacy->getTextureArray(0);
    ASSERT_NE(nullptr, diffuse);
    // The layer count comes from the set's slots and not from the textures found: three slots were
    // given a texture here, yet the array has 31 layers. Slot 2's texture is 8 by 8 while slot 0
    // sets the shape at 4 by 4, so it is left out and its layer keeps its place.
    ASSERT_EQ(31u, diffuse->getSliceCount());
    EXPECT_EQ(first, diffuse->getSlice(0));
    EXPECT_EQ(second, diffuse->getSlice(1));
    EXPECT_EQ(nullptr, diffuse->getSlice(2)) << "a layer of another size stays empty";
    PSSG::PShaderInstance* shader = ground->m_rings[0].shaderInstance;
    ASSERT_NE(nullptr, value(shader, "TexturePerMeter[1]"));
    EXPECT_FLOAT_EQ(7.0f, value(shader, "TexturePerMeter[1]")[0]);
    EXPECT_EQ(diffuse,
              shader->getValue(shader->getParameterIndex(CommonCore::tvTag("DiffuseTextures")))->getResource());
}

TEST_F(dnoTerrainMaterialsTest, TextureArraysTakeOneLayerPerUsedMaterialShapedOnTheFirstTextureFound)
{
    // The first material has no normal texture: the normal array must still
    // take the others' layers.
    dreTerrainMaterial* first = materialFile("a.ktm", true, true, false);
    dreTerrainMaterial* second = materialFile("b.ktm", true, true, true);
    dreTerrainMaterial* third = materialFile("c.ktm", true, true, true);
    materialFile("d.ktm", true, true, true);
    dnoTerrain* ground = terrain(33);
    ASSERT_NE(nullptr, ground);
    ground->m_materialFiles = {"a.ktm", "b.ktm", "c.ktm", "d.ktm"};
    RecordingHandler handler;
    ground->registerResources(handler);
    // Bits 0 and 2 are set, yet the arrays get three layers: they run up to the highest used
    // material, so that a layer's index equals its material's index. b.ktm fills layer 1 although
    // its bit is clear, and d.ktm at index 3 gets no layer.
    ground->materialUsed = 0b101;
    ground->buildRenderData();

    for (PSSG::PArrayTexture* array : {ground->m_diffuseTextures, ground->m_roughnessTextures})
    {
        ASSERT_NE(nullptr, array);
        EXPECT_TRUE(array->isTransient());
        ASSERT_EQ(3u, array->getSliceCount());
        EXPECT_EQ(4u, array->getWidth());
    }
    EXPECT_EQ(first->getTexture("DiffuseTexture"), ground->m_diffuseTextures->getSlice(0));
    EXPECT_EQ(second->getTexture("DiffuseTexture"), ground->m_diffuseTextures->getSlice(1));
    EXPECT_EQ(third->getTexture("RoughnessTexture"), ground->m_roughnessTextures->getSlice(2));
    ASSERT_NE(nullptr, ground->m_normalTextures);
    ASSERT_EQ(3u, ground->m_normalTextures->getSliceCount());
    EXPECT_EQ(nullptr, ground->m_normalTextures->getSlice(0));
    EXPECT_EQ(second->getTexture("NormalTexture"), ground->m_normalTextures->getSlice(1));
    EXPECT_EQ(third->getTexture("NormalTexture"), ground->m_normalTextures->getSlice(2));
    // Each has its transient higher-resolution companion.
    ASSERT_NE(nullptr, ground->m_diffuseTextures->getStreamedReplacement());
    // The first 22 characters are exactly "DiffuseTextures_higher". Anything the name carries
    // after that is left unchecked.
    EXPECT_STREQ("DiffuseTextures_higher",
                 std::string(ground->m_diffuseTextures->getStreamedReplacement()->getName()).substr(0, 22).c_str());

    // No used material: arrays without layers.
    ground->releaseRenderData(true);
    // The old arrays are released first so that the build makes them anew. With no bit set there
    // is no highest material, and the array exists with 0 layers instead of being null.
    ground->materialUsed = 0;
    ground->buildRenderData();
    ASSERT_NE(nullptr, ground->m_diffuseTextures);
    EXPECT_EQ(0u, ground->m_diffuseTextures->getSliceCount());
}

// One long run of edits on the same terrain, each step starting from the instances the last one
// left. After nearly every edit inStep compares the tree data with the zone, because the instances
// are held in both places and an edit that reached only one would make them drift apart.
TEST_F(dnoTerrainMaterialsTest, TreeEditsReachDataAndZones)
{
    // A tree mesh with four levels and a shadow mesh, and a plain one.
    PSSG::PNode* oakMesh = treeMesh("oak.pgz", {{"oak_lod0", 2, 1.0f},
                                                {"oak_lod1", 2, 1.0f},
                                                {"oak_lod2", 2, 1.0f},
                                                {"oak_lod3", 2, 1.0f},
                                                {"oak_shd", 2, 1.0f}});
    PSSG::PNode* pineMesh = treeMesh("pine.pgz", {{"pine", 2, 1.0f}});
    dnoTerrain* ground = treeTerrain({"oak.pgz", "pine.pgz"}, {oakMesh, pineMesh});
    ASSERT_NE(nullptr, ground);
    dreTerrainTrees* trees = ground->m_trees;
    EXPECT_EQ(ground->m_treesData, trees->getTreesData());
    EXPECT_TRUE(trees->getCollision());
    ASSERT_EQ(1u, trees->getZoneCount()); // extent 16: one zone
    EXPECT_STREQ("trees-terrain", trees->getRoot()->getName());
    dreTerrainTreesData* data = ground->m_treesData;
    // Data and zones hold the same instances of every model, and the zone
    // keys each model by its record as it is now.
    const auto inStep = [&]
    {
        for (uint32_t m = 0; m < data->getTreeModelCount(); ++m)
        {
            const dreTerrainTreesData::Model& type = *data->getTreeModel(m);
            // The zone looks a model up by the address of its description together with its mesh
            // node. The record is therefore fetched anew on each call: if records moved and the
            // zone was not filled again, the old address would no longer match and the lookup
            // would fail.
            const dreTerrainInstancesZone::dreModelInfos* entry =
                trees->getZone(0, 0)->findModel(&type.m_desc, type.m_meshNode);
            // A model without a zone entry counts as holding none, so a type that has no instances
            // passes whether or not the zone keeps an entry for it.
            const uint32_t held = entry != nullptr ? entry->m_matrices.m_matrices.size() : 0;
            EXPECT_EQ(type.m_instances.size(), held) << m;
            // When the counts differ the expectation above has already failed. Skipping the
            // comparison keeps the loop from reading past the shorter list.
            if (entry == nullptr || held != type.m_instances.size())
                continue;
            // Zone centred on the terrain: local and terrain-node space agree.
            for (uint32_t i = 0; i < held; ++i)
                EXPECT_FLOAT_EQ(type.m_instances[i].m_rows[3].z, entry->m_matrices.m_matrices[i].m_rows[3].z) << i;
        }
    };

    EXPECT_EQ(1, ground->findTreeType("pine.pgz"));
    EXPECT_EQ(-1, ground->findTreeType("birch.pgz"));
    EXPECT_FALSE(ground->isModified());
    for (uint32_t k = 0; k < 7; ++k)
        ground->addTreeInstance(0, at(float(k) * 10.0f));
    EXPECT_TRUE(ground->isModified());
    ground->addTreeInstances(1, {at(-50.0f), at(-60.0f)});
    inStep();

    // A model joins only with a mesh that loads; the zones are filled again
    // (the records may have moved).
    EXPECT_EQ(-1, ground->addTreeType("birch.pgz"));
    wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Editor);
    uint32_t context = 0;
    for (const char* file : {"birch.pgz", "elm.pgz"})
    {
        PSSG::PDatabase mesh("meshSource", nullptr);
        ASSERT_NE(nullptr, create<PSSG::PRootNode>(&mesh, &PSSG::PRootNode::s_element, "meshRoot"));
        // Both files are loaded now: birch.pgz is added as a third type next, while elm.pgz waits
        // for the replacement further down.
        writeAndLoad(mesh, file, context);
    }
    // The same call gave -1 before the file was loaded. Now it gives the next index after oak at 0
    // and pine at 1. A name that is already present is refused with -1.
    EXPECT_EQ(2, ground->addTreeType("birch.pgz"));
    EXPECT_NE(nullptr, data->getMeshNode(2));
    EXPECT_EQ(-1, ground->addTreeType("birch.pgz"));
    inStep();

    // Removing (5, 1, 3) removes 5, 3 and 1: the numbers keep naming the
    // instances of the list given; each removal moves the last instance
    // into the gap.
    ground->removeTreeInstances(0, {5, 1, 3});
    const dreTerrainTreesData::Model* oak = data->getTreeModel(0);
    ASSERT_EQ(4u, oak->m_instances.size());
    // Starting from x = 0, 10, 20, 30, 40, 50, 60: removing index 5 moves 60 there, removing index
    // 3 moves that 60 on to index 3, and removing index 1 moves 40 there. What remains is 0, 40,
    // 20, 60. Removing in the order given would hit other instances once the last one had moved.
    const float left[4] = {0, 40, 20, 60};
    for (uint32_t k = 0; k < 4; ++k)
        EXPECT_FLOAT_EQ(left[k], oak->m_instances[k].m_rows[3].x);
    inStep();
    ground->setTreeInstances(1, {at(-70.0f)});
    EXPECT_EQ(1u, data->getInstanceCount(1u));
    inStep();

    // The snap runs over data and zones alike.
    ground->addTreeInstance(0, PSSG::PMatrix4::translation(-20.0f, 0.0f, 9999.0f));
    ground->snapTrees(-1.0e6f, 1.0e6f, -1.0e6f, 1.0e6f);
    EXPECT_NE(9999.0f, data->getTreeInstance(0, 4).m_rows[3].z);
    inStep();

    // A library reload that changed the models refills the zones.
    dnoTest::NodeCounter rebuilt("ModelNode");
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, m_database->addListener(&rebuilt));
    data->markChangedByReload();
    ground->onLibrariesReloaded();
    // Without a level-of-detail system: oak's level 0 and shadow meshes,
    // pine's one.
    EXPECT_EQ(3u, rebuilt.m_count);
    ground->onLibrariesReloaded(); // reported once
    EXPECT_EQ(3u, rebuilt.m_count);
    // The counter is a local object, so it has to leave the database's listeners before it goes
    // out of scope.
    m_database->removeListener(&rebuilt);
    inStep();

    // Replacing keeps the place and the instances; reloading keeps the
    // record too.
    ground->replaceTreeType("oak.pgz", "elm.pgz");
    EXPECT_EQ(0, ground->findTreeType("elm.pgz"));
    // Four instances were left by the removal and one was added for the snap, and all five now
    // belong to elm.
    EXPECT_EQ(5u, data->getInstanceCount(0u));
    EXPECT_EQ(nullptr, trees->getZone(0, 0)->findModel(&data->getTreeModel(0)->m_desc, oakMesh));
    inStep();
    dreTerrainModelDesc settings;
    // A different mesh name is put in the settings to show that it is not taken over: the model is
    // still found as elm.pgz afterwards, while the shadow split of 3 is kept, even through the
    // reload.
    settings.meshName = "other.pgz";
    settings.maxShadowSplit = 3;
    ground->setTreeTypeProperties(0, settings, false);
    ground->reloadTreeType("elm.pgz");
    EXPECT_EQ(0, ground->findTreeType("elm.pgz"));
    EXPECT_EQ(3, data->getDesc(0)->maxShadowSplit);
    EXPECT_EQ(5u, data->getInstanceCount(0u));
    inStep();

    // Removing a model takes its zone entries; the later ones stay in step.
    ground->removeTreeType("pine.pgz");
    EXPECT_EQ(-1, ground->findTreeType("pine.pgz"));
    // Oak was replaced and pine removed, and the written elm and birch files hold nothing but a
    // root node. Any render node or instance stream still in the database would be a leftover of
    // the old meshes.
    EXPECT_EQ(0u, countOf(&PSSG::PLODRenderNode::s_element));
    EXPECT_EQ(0u, m_database->getObjectCount(&PSSG::PRenderStreamMultiInstance::s_element));
    inStep();

    CommonCore::tvVector<const CommonCore::tvString*> names;
    CommonCore::tvVector<uint32_t> values;
    ground->listTreeTypes(names, values);
    ASSERT_EQ(2u, names.size());
    EXPECT_STREQ("elm.pgz", names[0]->c_str());
    EXPECT_EQ(5u, values[0]);

    ground->paintTrees(dreTerrainTreePaintStroke{1.0f, 2.0f, 3.0f, 1});
    EXPECT_EQ(1u, data->getStrokeCount());

    CommonCore::tvVector<phTerrainCollisionTrees*> collision;
    ground->getCollisionTrees(collision);
    EXPECT_EQ(1u, collision.size());
    urmResourceManager::s_synchronousUnloadContext(context);
}

TEST_F(dnoTerrainMaterialsTest, InstancesBecomeModelsPlacedInTheWorld)
{
    dnoTerrain* ground = treeTerrain({"oak.pgz"});
    ASSERT_NE(nullptr, ground);
    ground->setLocalMatrix(PSSG::PMatrix4::translation(100.0f, 0.0f, 0.0f));
    // The global matrix is brought up to date before converting, since the models are placed in
    // world space: the terrain stands at x = 100, so the instance at local x = 1 becomes a model
    // at 101.
    ground->updateGlobalMatrix();
    ground->addTreeInstance(0, at(1.0f));
    ground->addTreeInstance(0, at(2.0f));
    CommonCore::tvVector<PSSG::PNode*> nodes;
    ground->convertTreeInstancesToNodes(0, nodes);
    ASSERT_EQ(2u, nodes.size());
    EXPECT_TRUE(nodes[0]->isTypeOf(&dnoGraphicModel::s_element));
    EXPECT_TRUE(static_cast<dnoGraphicModel*>(nodes[0])->isVisible());
    EXPECT_FLOAT_EQ(101.0f, nodes[0]->getLocalMatrix().m_rows[3].x);
    EXPECT_FLOAT_EQ(102.0f, nodes[1]->getLocalMatrix().m_rows[3].x);
    // Converting moves the trees: each instance leaves the data once its model exists, or the tree
    // would stand there twice.
    EXPECT_EQ(0u, ground->m_treesData->getInstanceCount(0u));
}

TEST_F(dnoTerrainMaterialsTest, DefaultMaterialLibraryListsItsFiles)
{
    writeFile(dnoTerrainDefaultMaterialLibrary::c_fileName,
              "<dnoTerrainDefaultMaterialLibrary><materials>"
              "<material file=\"grass.ktm\"/><material file=\"rock.ktm\"/>"
              "</materials></dnoTerrainDefaultMaterialLibrary>");
    // The library was written as XML text, so binary loading is switched off for the load and on
    // again at the end. The setting is static and would otherwise carry over into other tests.
    wgaLibraryManager::s_setUseBinaryLibraries(false);
    wgaLibraryManager libraries;
    wgaLibraryManager* previous = wgaLibraryManager::s_instance;
    // The loader works through this global instance. The replacement lives on the stack, so the
    // previous one is put back right after loading and before the replacement is destroyed.
    wgaLibraryManager::s_instance = &libraries;
    // Only this library exists here: the others fail, this one still loads.
    EXPECT_EQ(dreRenderManager::c_libraryLoadError, dreRenderManager::s_loadLibraries());
    wgaLibraryManager::s_instance = previous;
    const dnoTerrainDefaultMaterialLibrary* library = dnoTerrainDefaultMaterialLibrary::s_get();
    ASSERT_NE(nullptr, library);
    ASSERT_EQ(2u, library->getCount());
    EXPECT_STREQ("rock.ktm", library->getEntry(1)->m_file.c_str());
    // Index 2 is one past the last of two entries and gives null.
    EXPECT_EQ(nullptr, library->getEntry(2));
    wgaLibraryManager::s_setUseBinaryLibraries(true);
}

TEST_F(dnoTerrainMaterialsTest, EditsWithoutTreeDataOrRendererDoNothing)
{
    dnoTerrain* ground = terrain(33);
    ASSERT_NE(nullptr, ground);
    // Set before the build, which would otherwise create the undergrowth renderer. With it missing
    // and no tree data attached, the edits below must return without effect, give -1 where they
    // return an index, and leave the terrain unmodified.
    ground->disableUndergrowth = true;
    ground->buildRenderData();
    EXPECT_EQ(-1, ground->findTreeType("oak.pgz"));
    EXPECT_EQ(-1, ground->addTreeType("oak.pgz"));
    ground->removeTreeInstances(0, {1});
    ground->resetUndergrowth(true);
    EXPECT_EQ(nullptr, ground->m_undergrowth);
    EXPECT_FALSE(ground->isModified());
}

TEST_F(dnoTerrainMaterialsTest, UndergrowthSettingsStaySortedAndGroupsShareTheirValue)
{
    dnoTerrain* ground = terrain(33);
    ASSERT_NE(nullptr, ground);
    ground->buildRenderData();
    dreTerrainUndergrowth* undergrowth = ground->m_undergrowth;
    ASSERT_NE(nullptr, undergrowth);
    ASSERT_GT(undergrowth->getZoneCount(), 0u);
    wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Editor);
    // A rebuild makes the zones again: their roots are new objects.
    ZoneRootCounter roots;
    // The listener joins after the first build, so the count starts at 0 and grows by the number
    // of zones with each rebuild that follows.
    m_database->addListener(&roots);

    dreTerrainUndergrowthSettingList list;
    list.insert(0, {1, 0.1f});
    list.insert(1, {2, 0.2f});
    list.insert(2, {3, 0.3f});
    // Priority 2 goes after the 2, before the 3, and takes its group's
    // first value.
    ground->insertUndergrowthSetting(list, {2, 0.9f});
    ASSERT_EQ(4u, list.size());
    EXPECT_EQ(2, list[2].m_group);
    EXPECT_EQ(3, list[3].m_group);
    EXPECT_FLOAT_EQ(0.2f, list[2].m_value);
    const uint32_t zones = undergrowth->getZoneCount();
    EXPECT_EQ(zones, roots.m_count);

    // An update in place only regenerates (the zones stay); its value goes
    // to the whole group.
    ground->updateUndergrowthSetting(list, 1, {2, 0.5f});
    EXPECT_EQ(zones, roots.m_count);
    EXPECT_TRUE(undergrowth->getUndergrowthZone(0)->isDirty());
    EXPECT_FLOAT_EQ(0.5f, list[2].m_value);
    EXPECT_FLOAT_EQ(0.1f, list[0].m_value);
    // Moving it to another group changes the layout: rebuilt.
    ground->updateUndergrowthSetting(list, 1, {3, 0.7f});
    EXPECT_EQ(2 * zones, roots.m_count);
    EXPECT_FLOAT_EQ(0.7f, list[3].m_value);

    // Group 0 shares nothing.
    dnoTerrain::synchroniseUndergrowthGroup(list, 0, 5.0f);
    EXPECT_FLOAT_EQ(0.1f, list[0].m_value);

    ground->resetUndergrowth(false);
    EXPECT_EQ(3 * zones, roots.m_count);
    // Storing the entries builds no zones by itself, so the count stays where the reset left it.
    ground->setUndergrowthEntries(list, 0, 9);
    EXPECT_EQ(3 * zones, roots.m_count);
    m_database->removeListener(&roots);
    wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Game);
}

TEST_F(dnoTerrainMaterialsTest, ReleaseDeletesRenderersAndArrays)
{
    dnoTerrain* ground = terrain(33);
    ASSERT_NE(nullptr, ground);
    ground->buildRenderData();
    EXPECT_NE(nullptr, ground->m_trees);
    EXPECT_NE(nullptr, ground->m_undergrowth);
    const uint32_t arrays = m_database->getObjectCount(&PSSG::PArrayTexture::s_element);
    // Three arrays, for diffuse, roughness and normal textures, each with its higher-resolution
    // companion: 3 * 2 = 6. They exist although this terrain was given no material files.
    EXPECT_EQ(6u, arrays);
    ground->releaseRenderData(true);
    EXPECT_EQ(nullptr, ground->m_trees);
    EXPECT_EQ(nullptr, ground->m_undergrowth);
    EXPECT_EQ(nullptr, ground->m_diffuseTextures);
    EXPECT_EQ(0u, m_database->getObjectCount(&PSSG::PArrayTexture::s_element));

    // A terrain deleted while its level lives takes its arrays along and
    // leaves no shader instance linked to them; the level's end then finds
    // nothing dangling.
    shaderDatabase({"TechMain"}, {{"DiffuseTextures", PSSG::PSHADERPARAM_TEXTURE, 39}});
    // The shader database was added first, so this build links the diffuse array to a ring shader.
    // Without that link the deletion would have nothing to undo. The terrain is then deleted
    // without a call to releaseRenderData.
    ground->buildRenderData();
    delete ground;
    // The fixture must not keep a pointer to the deleted terrain.
    m_terrain = nullptr;
    EXPECT_EQ(0u, m_database->getObjectCount(&PSSG::PArrayTexture::s_element));
}

// The render manager checks every undergrowth parameter of the terrain's
// materials and every tree model through the zones' model check.
TEST_F(dnoTerrainMaterialsTest, LevelOfDetailValidationCoversUndergrowthAndTrees)
{
    staticMesh("bush.pgz", {{"bush_lod1", 2, 1.0f}});                                             // LOD 0 is missing
    staticMesh("fern.pgz", {{"fern_lod0", 2, 1.0f}});                                             // fine
    PSSG::PDatabase* oak = staticMesh("oak.pgz", {{"oak_lod0", 2, 1.0f}, {"oak_shd1", 2, 1.0f}}); // shadow alone
    dreTerrainMaterial* grass = materialFile("grass.ktm", true, true, true);
    dreTerrainMaterial* moss = materialFile("moss.ktm", true, true, true);
    dreTerrainUndergrowthGeneratorParameter bush;
    bush.meshName = "bush.pgz";
    grass->insertUndergrowth(0, bush);
    dreTerrainUndergrowthGeneratorParameter fern;
    fern.meshName = "fern.pgz";
    moss->insertUndergrowth(0, fern);
    moss->insertUndergrowth(1, bush);
    // The mesh node was found when the parameter was inserted, which is why the mesh databases are
    // made before the materials use them.
    ASSERT_NE(nullptr, grass->getUndergrowth(0)->meshNode);
    dnoTerrain* ground = terrain(33);
    ASSERT_NE(nullptr, ground);
    ground->m_materialFiles = {"grass.ktm", "moss.ktm"};
    RecordingHandler handler;
    ground->registerResources(handler);
    auto* data = create<dreTerrainTreesData>(m_database, &dreTerrainTreesData::s_element, "trees");
    data->setIsTransient(true);
    ASSERT_GE(data->addTreeModel("oak.pgz", rootOf(oak)), 0);
    ASSERT_GE(data->addTreeModel("empty.pgz", nullptr), 0); // nothing to check
    ground->m_treesData = data;

    // The bush counts twice, once for each material that uses it, and oak once: 2 + 1 = 3. Fern
    // passes and the model without a mesh is skipped. No render data was built, so the check works
    // from the materials and the tree data alone.
    EXPECT_EQ(3u, dreRenderManager::s_validateTerrainLOD(*ground, "level.kle"));
}

TEST_F(dnoTerrainMaterialsTest, PurgeKeepsOnlyTheListedMaterials)
{
    PSSG::PDatabase* database = meshDatabase("materials.pgz");
    ASSERT_NE(nullptr, database);
    auto* kept = create<PSSG::PMaterial>(database, &PSSG::PMaterial::s_element, "kept");
    create<PSSG::PMaterial>(database, &PSSG::PMaterial::s_element, "a");
    create<dreTerrainMaterial>(database, &dreTerrainMaterial::s_element, "b");
    // The list names objects by pointer, not by name. Both unlisted materials are left to the
    // purge, one plain and one a terrain material, and the kept one can still be looked up by its
    // name afterwards.
    dnoTerrain::purgeUnusedMaterials(database, {kept});
    EXPECT_EQ(1u, database->getObjectCount(&PSSG::PMaterial::s_element));
    EXPECT_EQ(kept, database->link("kept"));
}

} // namespace
