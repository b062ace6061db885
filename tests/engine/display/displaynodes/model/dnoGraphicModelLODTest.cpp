// dnoGraphicModelLODTest.cpp
// Levels of detail, shadow splits and texture streaming of graphic models:
// the computed rules on names and boxes, the three data libraries that
// override them by the base mesh's file name (read through the world's
// library manager from the level's data folder), the stored overrides, and
// the refresh after a library reload.
#include "engine/display/displaynodes/model/dnoGraphicModel.h"

#include "engine/display/displaynodes/model/dnoGraphicModelLibraries.h"
#include "engine/display/displayrender/frame/dreRenderManager.h"
#include "engine/world/worldgame/wgaLibraryManager.h"
#include "scenegraph/shading/PSSGLODRenderNode.h"
#include "tests/engine/display/displaynodes/model/dnoGraphicModelTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

using namespace Tarvel;

namespace
{
// 54 / tan(pi / 8): the distance per unit of extent.
const float c_perExtent = 54.0f / std::tan(3.14159265358979f / 8.0f);

class dnoGraphicModelLODTest : public dnoTest::ModelFixture
{
protected:
    void TearDown() override
    {
        m_libraries.reset();
        wgaLibraryManager::s_setUseBinaryLibraries(true);
        dreRenderManager::s_instance = nullptr;
        dnoTest::ModelFixture::TearDown();
    }
    // The library file written into the level's data folder and loaded.
    void loadLibrary(const char* file, const std::string& text)
    {
        writeFile(file, text);
        if (m_libraries == nullptr)
        {
            wgaLibraryManager::s_setUseBinaryLibraries(false);
            m_libraries = std::make_unique<wgaLibraryManager>();
        }
        bool written = false;
        ASSERT_TRUE(m_libraries->loadLibrary(file, written, 0)) << file;
    }
    // A bound model of file whose one render node per level given is a cube
    // of half edge h (so of extent 2h).
    dnoGraphicModel* boundModel(const char* file, std::initializer_list<dnoTest::MeshNode> nodes)
    {
        staticMesh(file, nodes);
        dnoGraphicModel* model = placeModel(file);
        EXPECT_TRUE(model != nullptr && model->bindResources(false)) << file;
        return model;
    }

    std::unique_ptr<wgaLibraryManager> m_libraries;
};

TEST_F(dnoGraphicModelLODTest, ComputedDistancesFollowTheLargestExtent)
{
    // Three levels, largest extent 1: the last level at 130.37, each finer
    // one a third; the fourth stays 0.
    dnoGraphicModel* three = boundModel(
        "three.pgz", {{"three_lod0-node", 2, 0.5f}, {"three_lod1-node", 2, 0.5f}, {"three_lod2-node", 2, 0.5f}});
    EXPECT_NEAR(130.37f, three->getEffectiveLodThreshold(2), 0.01f);
    EXPECT_NEAR(43.46f, three->getEffectiveLodThreshold(1), 0.01f);
    EXPECT_NEAR(14.49f, three->getEffectiveLodThreshold(0), 0.01f);
    EXPECT_EQ(0.0f, three->getEffectiveLodThreshold(3));
    EXPECT_TRUE(three->getDistancesAreModifiedByScale());
    ASSERT_NE(nullptr, three->getLODNode());
    EXPECT_TRUE(three->getLODNode()->isScaleByWorldScale());
    EXPECT_FLOAT_EQ(three->getEffectiveLodThreshold(0), three->getLodThreshold0().y);

    // One level: a level-of-detail system while it switches within 80000.
    struct Case
    {
        float m_extent;
        bool m_system;
    };
    for (const Case& c : {Case{613.6f, true}, Case{613.7f, false}})
    {
        const std::string file = "single" + std::to_string(int(c.m_system)) + ".pgz";
        dnoGraphicModel* single = boundModel(file.c_str(), {{"part", 2, c.m_extent / 2.0f}});
        EXPECT_EQ(c.m_system, single->isLODSystem()) << c.m_extent * c_perExtent;
        if (c.m_system)
        {
            EXPECT_NEAR(c.m_extent * c_perExtent, single->getEffectiveLodThreshold(0), 0.5f);
        }
        EXPECT_EQ(c.m_system, single->getLODNode() != nullptr);
    }
}

TEST_F(dnoGraphicModelLODTest, CharactersAndHelpersKeepTheirOwnRules)
{
    dnoGraphicModel* character =
        boundModel("cha_guard.pgz", {{"guard_lod0-node", 2, 1.0f}, {"guard_lod1-node", 2, 1.0f}});
    EXPECT_EQ(0.0f, character->getEffectiveLodThreshold(0)) << "a character keeps what it had";
    EXPECT_EQ(dnoGraphicModel::SOURCE_EXPLICIT, character->getThresholdSource());
    dnoGraphicModel* helper = boundModel("hpr_marker.pgz", {{"marker", 2, 1.0f}});
    EXPECT_FALSE(helper->isLODSystem());
    EXPECT_EQ(0, helper->computeSplitShadowIndex()) << "helpers are drawn from the first split";
}

TEST_F(dnoGraphicModelLODTest, TheSplitComesFromTheModelsSizeAgainstTheSplitWidths)
{
    dreRenderManager render;
    dreRenderManager::s_instance = &render;
    // Widths 2000, 6000, 20000: a model of extent 100 covers 0.05 of the
    // first, 0.017 of the second.
    const float splits[4] = {1000, 3000, 10000, 30000};
    render.getRenderer()->setShadowSplitDistances(splits);
    struct Case
    {
        const char* m_file;
        float m_x, m_y, m_z;
        int32_t m_split;
    };
    const Case cases[] = {
        {"box.pgz", 100, 100, 100, 2}, {"pebble.pgz", 10, 10, 10, 1}, {"tower.pgz", 1000, 1000, 1000, 4},
        {"sheet.pgz", 100, 25, 1, 0},  {"ribbon.pgz", 1000, 2, 1, 1}, {"wall_dcl_poster.pgz", 100, 100, 100, 0},
    };
    for (const Case& c : cases)
    {
        PSSG::PDatabase* mesh = staticMesh(c.m_file, {{"part", 2, 1.0f}});
        static_cast<PSSG::PNode*>(mesh->link("part"))
            ->setBounds(PSSG::PVector4{0, 0, 0, 0}, PSSG::PVector4{c.m_x, c.m_y, c.m_z, 0});
        dnoGraphicModel* model = placeModel(c.m_file);
        ASSERT_TRUE(model->bindResources(false)) << c.m_file;
        EXPECT_EQ(c.m_split, model->getSplitShadowIndex()) << c.m_file;
        EXPECT_EQ(dnoGraphicModel::SOURCE_COMPUTED, model->getSplitShadowSource()) << c.m_file;
        EXPECT_EQ(uint32_t(c.m_split) << 7, model->getNodeMask() & dnoGraphicModel::c_splitMask) << c.m_file;
    }
}

TEST_F(dnoGraphicModelLODTest, LibrariesOverrideTheRulesByTheMeshFileName)
{
    loadLibrary("lod_library.kli", "<dnoLODLibrary><entries>"
                                   "<entry file=\"crate.pgz\"><normal lod0=\"100\" lod1=\"200\" lod2=\"300\"/></entry>"
                                   "<entry file=\"fixed.pgz\" overrideAll=\"true\"><normal lod0=\"5\"/></entry>"
                                   "</entries></dnoLODLibrary>");
    loadLibrary("split_shadow_library.kli", "<dnoSplitShadowLibrary><entries>"
                                            "<entry file=\"crate.pgz\" splitNormal=\"2\"/>"
                                            "<entry file=\"fixed.pgz\" splitNormal=\"-1\"/>"
                                            "</entries></dnoSplitShadowLibrary>");
    loadLibrary("texture_streaming_library.kli", "<dnoTextureStreamingLibrary><entries>"
                                                 "<entry file=\"crate.pgz\" lookFactor=\"0.5\"/>"
                                                 "<entry file=\"fixed.pgz\" lookFactor=\"0\"/>"
                                                 "</entries></dnoTextureStreamingLibrary>");
    ASSERT_NE(nullptr, dnoLODLibrary::s_get());
    EXPECT_EQ(nullptr, dnoLODLibrary::s_get()->find("other.pgz"));

    dnoGraphicModel* crate = boundModel(
        "crate.pgz", {{"crate_lod0-node", 2, 1.0f}, {"crate_lod1-node", 2, 1.0f}, {"crate_lod2-node", 2, 1.0f}});
    EXPECT_FLOAT_EQ(200.0f, crate->getEffectiveLodThreshold(1));
    EXPECT_EQ(dnoGraphicModel::SOURCE_LIBRARY, crate->getThresholdSource());
    ASSERT_NE(nullptr, crate->getLODNode());
    EXPECT_FLOAT_EQ(300.0f * 300.0f, crate->getLODNode()->getLevel(2).m_threshold);
    EXPECT_EQ(2, crate->getSplitShadowIndex());
    EXPECT_EQ(dnoGraphicModel::SOURCE_LIBRARY, crate->getSplitShadowSource());
    auto* part = static_cast<PSSG::PVisibleRenderNode*>(crate->getRenderListNode(crate->getRenderListCount() - 1));
    EXPECT_FLOAT_EQ(0.5f, part->getScaleFactor()) << "the texture-streaming factor";

    // "overrideAll" takes the model's stored distances; a split of -1 falls
    // back to the computed one; a factor of 0 is the smallest allowed.
    dnoGraphicModel* fixed = placeModel("fixed.pgz");
    staticMesh("fixed.pgz", {{"fixed", 2, 1.0f}});
    fixed->setLodThresholdOverride(0, 42.0f);
    ASSERT_TRUE(fixed->bindResources(false));
    EXPECT_FLOAT_EQ(42.0f, fixed->getEffectiveLodThreshold(0));
    EXPECT_EQ(dnoGraphicModel::SOURCE_STORED, fixed->getThresholdSource());
    EXPECT_EQ(dnoGraphicModel::SOURCE_COMPUTED, fixed->getSplitShadowSource());
    auto* fixedPart = static_cast<PSSG::PVisibleRenderNode*>(fixed->getRenderListNode(fixed->getRenderListCount() - 1));
    EXPECT_FLOAT_EQ(0.0001f, fixedPart->getScaleFactor());

    // A stored split overrides every library; the explicit split the
    // current level sets goes through as given, clamped.
    crate->setShadowOverrideAutoValues(true);
    EXPECT_EQ(dnoGraphicModel::SOURCE_STORED, crate->getSplitShadowSource());
    EXPECT_EQ(0, crate->getSplitShadowIndex());
    crate->setSplitRenderedShadowForCurrentLOD(-3);
    EXPECT_EQ(0, crate->getSplitShadowIndex());
    EXPECT_EQ(dnoGraphicModel::SOURCE_EXPLICIT, crate->getSplitShadowSource());

    // A reload refreshes the models of a database from the libraries.
    crate->setShadowOverrideAutoValues(false);
    crate->setSplitRenderedShadowForCurrentLOD(4);
    dreRenderManager::s_refreshModelsFromLibraries(m_database);
    EXPECT_EQ(2, crate->getSplitShadowIndex()) << "from the library again";
}

TEST_F(dnoGraphicModelLODTest, SwitchingTheSystemOffGivesTheLevelsBackToTheRoot)
{
    dnoGraphicModel* model =
        boundModel("pot.pgz", {{"pot_lod0-node", 2, 1.0f}, {"pot_lod1-node", 2, 1.0f}, {"pot_shd1-node", 2, 1.0f}});
    ASSERT_NE(nullptr, model->getLODNode());
    EXPECT_FALSE(model->hasOwnShadowMesh(0));
    EXPECT_TRUE(model->hasOwnShadowMesh(1));
    PSSG::PNode* levelOne = dnoGraphicModel::s_findNodeByNodeName(model->getRoot(), "pot_lod1-node");
    EXPECT_NE(0u, levelOne->getNodeMask() & dnoGraphicModel::c_flagOwnShadowMesh);
    model->setIsLODSystem(false);
    EXPECT_EQ(nullptr, model->getLODNode());
    EXPECT_EQ(0u, model->getLODCount());
    EXPECT_EQ(model->getRoot(), levelOne->getParent());
    model->setIsLODSystem(true);
    ASSERT_NE(nullptr, model->getLODNode());
    EXPECT_EQ(2u, model->getLODCount());
    model->forceRebuildLOD_IFN();
    EXPECT_EQ(2u, model->getLODCount());
    model->unbindResources(false, false);
}
} // namespace

// The validation finds a level missing below a used one and distances that
// do not grow; the render manager runs it over the level's models that are
// not made at run time.
TEST_F(dnoGraphicModelLODTest, TheValidationCountsMissingLevelsAndDistancesThatDoNotGrow)
{
    dnoGraphicModel* sound = boundModel(
        "sound.pgz", {{"sound_lod0-node", 2, 0.5f}, {"sound_lod1-node", 2, 0.5f}, {"sound_lod2-node", 2, 0.5f}});
    EXPECT_EQ(0u, sound->validateLOD("level.kle"));
    dnoGraphicModel* gap = boundModel("gap.pgz", {{"gap_lod0-node", 2, 0.5f}, {"gap_lod2-node", 2, 0.5f}});
    // The computed distances count the used levels: LOD 2 has none.
    EXPECT_EQ(2u, gap->validateLOD("level.kle", "tree model n\xB0 0")) << "LOD 1 is missing, LOD 2 at 0";
    dnoGraphicModel* late = boundModel("late.pgz", {{"late_lod1-node", 2, 0.5f}, {"late_lod2-node", 2, 0.5f}});
    EXPECT_EQ(2u, late->validateLOD("level.kle")) << "LOD 0 is missing, LOD 2 at 0";

    ASSERT_TRUE(sound->isLODSystem());
    sound->setLodThresholdOverride(1, sound->getEffectiveLodThreshold(0));
    EXPECT_EQ(1u, sound->validateLOD("level.kle")) << "LOD 1 switches where LOD 0 does";
    sound->setLodThresholdOverride(2, 1.0f);
    EXPECT_EQ(2u, sound->validateLOD("level.kle"));

    dreRenderManager render;
    EXPECT_EQ(6u, render.validateLOD(m_level));
    late->setIsTransient(true);
    EXPECT_EQ(4u, render.validateLOD(m_level)) << "a model made at run time is left out";
    EXPECT_EQ(0u, render.validateLOD(nullptr));
}
