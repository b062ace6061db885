// ombralSampleTerrainTest.cpp
// The sample level's terrain as the sample data writer makes it, loaded
// with the level: its maps and control-map materials, its ground materials
// (the stepped blend of "mud_batlleground_01" alone) and their undergrowth
// layers, its tree data (the older rootNode model takes its mesh's name,
// the model without instances stays), the tree mesh's four levels and its
// shadow node; and the older material set a level may name instead, whose
// five slots fill to 31.
#include "apps/sampledata/ombralSampleTerrain.h"
#include "apps/sampledata/ombralSampleLevel.h"
#include "engine/display/displaynodes/terrain/dnoTerrain.h"
#include "engine/display/displayrender/terrain/dreTerrainMaterial.h"
#include "engine/display/displayrender/terrain/dreTerrainTrees.h"
#include "engine/world/worldextra/wexDatabase.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/extra/PSSGExtraNodeQueries.h"
#include "scenegraph/shading/PSSGRenderInstance.h"
#include "scenegraph/shading/PSSGRenderNode.h"
#include "tests/engine/world/wgaLevelTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace
{
using namespace Tarvel;

class ombralSampleTerrainTest : public wgaTest::LevelFixture
{
protected:
    // The sample level with its terrain named as options say, and every
    // file it loads.
    void writeLevel(const Ombral::ombSampleTerrainOptions& options)
    {
        std::vector<std::pair<std::string, std::string>> files;
        ASSERT_TRUE(Ombral::writeSampleLevelFiles(files, options));
        for (const auto& [name, bytes] : files)
            writeFile(name, bytes);
    }

    // The terrain of the loaded sample level (the level stays locked by
    // the caller's lock).
    dnoTerrain* loadTerrain(uint32_t& id)
    {
        const int32_t loaded = finish(
            levels().loadAndInitializeLevel(Ombral::c_sampleLevelFile, CommonCore::tvInitialStreamingZones(), 63));
        EXPECT_GT(loaded, 0);
        id = loaded > 0 ? uint32_t(loaded) : 0;
        wgaLevelLock lock(id);
        PSSG::PDatabase* database = lock.getLevel() != nullptr ? lock.getLevel()->getDatabase() : nullptr;
        PSSG::PObject* object = database != nullptr ? database->link(Ombral::c_sampleTerrainName) : nullptr;
        return object != nullptr && object->isTypeOf(&dnoTerrain::s_element) ? static_cast<dnoTerrain*>(object)
                                                                             : nullptr;
    }
};

TEST_F(ombralSampleTerrainTest, TheLevelsTerrainLoadsItsMapsMaterialsUndergrowthAndTrees)
{
    writeLevel(Ombral::ombSampleTerrainOptions());
    uint32_t id = 0;
    dnoTerrain* terrain = loadTerrain(id);
    ASSERT_NE(nullptr, terrain);
    wgaLevelLock lock(id);

    // 65 x 65 samples one metre apart, bound and built, below the camera.
    EXPECT_EQ(65u, terrain->textureSizeX);
    EXPECT_TRUE(terrain->isInstantiated());
    ASSERT_NE(nullptr, terrain->m_heightMaps[0]);
    EXPECT_EQ(65u, terrain->m_heightMaps[0]->getWidth());
    EXPECT_EQ(0x7u, terrain->getMaterialUsed()) << "the control map names materials 0, 1 and 2";
    EXPECT_FLOAT_EQ(-3200.0f, terrain->getBoundsMin().x);
    EXPECT_FLOAT_EQ(Ombral::sampleTerrainGround(0.0f, 0.0f) + Ombral::c_sampleTerrainZ,
                    terrain->getHeightAtWorldPosition(PSSG::PVector4{0.0f, 0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(nullptr, terrain->m_legacyMaterials);

    // One material per file, in control-map order; only the one named
    // "mud_batlleground_01" blends its undergrowth in two steps.
    const std::vector<Ombral::ombGroundMaterial>& files = Ombral::sampleGroundMaterials();
    ASSERT_EQ(files.size(), terrain->getMaterials().size());
    for (uint32_t i = 0; i < files.size(); ++i)
    {
        const dreTerrainMaterial* material = terrain->getMaterials()[i];
        ASSERT_NE(nullptr, material) << i;
        EXPECT_STREQ(files[i].m_name, material->getName()) << i;
        EXPECT_STREQ(files[i].m_file, material->getDatabase()->getName()) << i;
        EXPECT_NE(nullptr, material->getTexture("DiffuseTexture")) << i;
        for (const dreTerrainUndergrowthGeneratorParameter& entry : material->getUndergrowthEntries())
            EXPECT_EQ(i != 1, entry.smoothBlend) << files[i].m_name << ": " << entry.meshName.c_str();
    }
    // Grass and fern share layer 3 half and half; the pebbles have a layer
    // of their own; materialId is never stored.
    const dreTerrainMaterial* grass = terrain->getMaterials()[0];
    const dreTerrainMaterial* mud = terrain->getMaterials()[1];
    ASSERT_EQ(2u, grass->getUndergrowthCount());
    ASSERT_EQ(1u, mud->getUndergrowthCount());
    EXPECT_EQ(0u, terrain->getMaterials()[2]->getUndergrowthCount());
    for (uint32_t k = 0; k < 2; ++k)
    {
        EXPECT_EQ(3, grass->getUndergrowth(k)->layerId) << k;
        EXPECT_FLOAT_EQ(0.5f, grass->getUndergrowth(k)->layerRatio) << k;
        EXPECT_EQ(255, grass->getUndergrowth(k)->materialId) << k;
    }
    EXPECT_STREQ("sample_grass.pgz", grass->getUndergrowth(0)->meshName.c_str());
    EXPECT_STREQ("sample_fern.pgz", grass->getUndergrowth(1)->meshName.c_str());
    EXPECT_EQ(0, mud->getUndergrowth(0)->layerId);
    EXPECT_FLOAT_EQ(0.6f, mud->getUndergrowth(0)->layerRatio);
    EXPECT_EQ(2, mud->getUndergrowth(0)->standingBehavior);

    // The tree data: the model of the older form took its mesh's database
    // name, the model without instances stayed; every model has its mesh.
    const dreTerrainTreesData* trees = terrain->getTreesData();
    ASSERT_NE(nullptr, trees);
    const std::vector<Ombral::ombSampleTreeModel>& models = Ombral::sampleTreeModels();
    ASSERT_EQ(models.size(), trees->getTreeModelCount());
    for (uint32_t m = 0; m < models.size(); ++m)
    {
        EXPECT_STREQ(models[m].m_meshName, trees->getMeshName(m)) << m;
        EXPECT_EQ(models[m].m_positions.size(), trees->getInstanceCount(m)) << m;
        ASSERT_NE(nullptr, trees->getMeshNode(m)) << m;
        EXPECT_STREQ(models[m].m_meshName, trees->getMeshNode(m)->getDatabase()->getName()) << m;
    }
    EXPECT_EQ(nullptr, trees->getTreeModel(0)->m_rootNodeLink);
    EXPECT_NE(nullptr, trees->getTreeModel(1)->m_rootNodeLink) << "named through its root node";
    EXPECT_STREQ("bushRoot", trees->getMeshNode(1)->getName());
    EXPECT_TRUE(trees->getDesc(0)->isLODSystem);
    EXPECT_FLOAT_EQ(4000.0f, trees->getDesc(0)->lod[3]);
    EXPECT_EQ(2, trees->getDesc(0)->maxShadowSplit);
    EXPECT_EQ(1, trees->getDesc(1)->maxShadowSplit) << "the bushes cast shadows too";
    // Each instance stands on the ground where it was placed.
    const PSSG::PMatrix4 first = trees->getTreeInstance(0, 0);
    EXPECT_FLOAT_EQ(models[0].m_positions[0].x, first.m_rows[3].x);
    EXPECT_NEAR(terrain->getHeightAtLocalPosition(first.m_rows[3]).x + 20.0f, first.m_rows[3].z, 0.01f);

    // The tree mesh: a visible node for each of the four levels and one
    // shadow node for all of them.
    std::set<uint32_t> visible;
    uint32_t shadowMask = 0;
    PSSG::PNode* root = trees->getMeshNode(0);
    for (PSSG::PNode* node = root; node != nullptr; node = PSSG::Extra::nextInPreOrder(node, root))
    {
        if (!node->isTypeOf(&PSSG::PRenderNode::s_element))
            continue;
        uint32_t mask = 0;
        if (PSSG::Extra::classifyLodName(node->getName(), &mask))
            visible.insert(mask);
        else
            shadowMask = mask;
    }
    EXPECT_EQ((std::set<uint32_t>{1, 2, 4, 8}), visible);
    EXPECT_EQ(0x8000000Fu, shadowMask);

    // Every mesh node of a model can template the zones' instanced streams:
    // its shader group draws instanced only.
    struct Instances final : PSSG::PRenderInstanceList
    {
        uint32_t getElementCount() const override { return 5; }
    } instances;
    PSSG::PDatabase scratch("streams", nullptr);
    uint32_t templates = 0;
    for (uint32_t m = 0; m < 2; ++m)
    {
        PSSG::PNode* mesh = trees->getMeshNode(m);
        for (PSSG::PNode* node = mesh; node != nullptr; node = PSSG::Extra::nextInPreOrder(node, mesh))
        {
            if (!node->isTypeOf(&PSSG::PRenderNode::s_element))
                continue;
            PSSG::PRenderInstance* source = static_cast<PSSG::PRenderNode*>(node)->getFirstRenderInstance();
            ASSERT_NE(nullptr, source) << node->getName();
            auto* stream = static_cast<PSSG::PRenderStreamMultiInstance*>(
                scratch.createAndAddObject(&PSSG::PRenderStreamMultiInstance::s_element, node->getName()));
            ASSERT_NE(nullptr, stream) << node->getName();
            EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, stream->setup(source, &instances)) << node->getName();
            EXPECT_EQ(5u, stream->getInstanceCount()) << node->getName();
            stream->reset();
            ++templates;
        }
    }
    EXPECT_EQ(6u, templates) << "five tree nodes and the bush";
}

TEST_F(ombralSampleTerrainTest, TheOlderMaterialSetFillsItsFiveSlotsToThirtyOne)
{
    Ombral::ombSampleTerrainOptions options;
    options.m_legacyMaterials = true;
    writeLevel(options);
    uint32_t id = 0;
    dnoTerrain* terrain = loadTerrain(id);
    ASSERT_NE(nullptr, terrain);
    wgaLevelLock lock(id);

    EXPECT_TRUE(terrain->getMaterials().empty()) << "no material files";
    dreTerrainMaterialsLegacy* set = terrain->m_legacyMaterials;
    ASSERT_NE(nullptr, set);
    ASSERT_EQ(31u, set->getSlotCount());
    for (uint32_t i = 0; i < 31; ++i)
        EXPECT_EQ(i < Ombral::c_sampleLegacySlots, set->getSlot(i) != nullptr) << i;
    EXPECT_STREQ("material_4", set->getSlot(4)->getName());
    EXPECT_FLOAT_EQ(80.0f, set->getSlot(0)->getFloat("BlendSharpness"));
    const dreTerrainUndergrowthRessourceLegacy* undergrowth = set->getUndergrowth();
    ASSERT_NE(nullptr, undergrowth);
    ASSERT_EQ(2u, undergrowth->getParamCount());
    EXPECT_EQ(3, undergrowth->getParam(1)->layerId);
    EXPECT_EQ(255, undergrowth->getParam(1)->materialId) << "never stored";
}
} // namespace
