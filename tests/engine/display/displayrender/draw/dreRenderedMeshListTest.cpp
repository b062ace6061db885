// dreRenderedMeshListTest.cpp
// The mesh-list capture over one frame of two render contexts: a model of
// three levels drawn at its last level, its shadow proxy in the shadow pass
// and a plain mesh drawn as four copies give the workbook kept in
// tests/data/render (every worksheet, the passes without draws holding only
// their header and total); a model's first draw makes its entries of every
// level; requests without a manager, repeated requests and names with or
// without an extension.
#include "engine/display/displayrender/draw/dreRenderedMeshList.h"

#include "engine/appli/amaDebugManager.h"
#include "scenegraph/shading/PSSGLODRenderNode.h"

#include "tests/engine/display/displaynodes/model/dnoGraphicModelTestSupport.h"
#include "tests/engine/world/worldcore/wcoReportTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

using namespace Tarvel;

namespace
{
const char* textOf(const CommonCore::tvString& text) { return text.c_str() != nullptr ? text.c_str() : ""; }

constexpr const char* c_reportFile = "ombral_logs/RenderedMeshList_06-12-2026_09-05-01.xml";

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class dreRenderedMeshListTest : public dnoTest::ModelFixture
{
protected:
    void SetUp() override
    {
        dnoTest::ModelFixture::SetUp();
        m_folder = std::make_unique<wcoReportTest::ScratchFolder>();
        m_root = m_folder->root();

        // "rock": three levels of 12, 6 and 2 triangles under a level node,
        // and a shadow-only proxy of 1 triangle beside its last level.
        m_model = addModel("rock", 0, 0, 0, "meshes/rock.pgz");
        m_lodNode = add<PSSG::PLODRenderNode>(&PSSG::PLODRenderNode::s_element, "rockLod", m_model);
        const dnoTest::MeshNode levels[] = {{"rock_lod0", 12, 1}, {"rock_lod1", 6, 1}, {"rock_lod2", 2, 1}};
        for (uint32_t level = 0; level < 3; ++level)
        {
            m_levels[level] = renderNode(m_database, m_lodNode, levels[level]);
            m_lodNode->addRenderNode(level, m_levels[level], false);
        }
        m_shadowProxy = renderNode(m_database, m_lodNode, {"rock_shd", 1, 1});
        m_shadowProxy->setNodeMask(m_shadowProxy->getNodeMask() | PSSG::PLODRenderNode::c_maskShadowOnly);
        m_lodNode->addRenderNode(2, m_shadowProxy, false);
        m_lodNode->setThreshold(0, 100.0f);
        m_lodNode->setThreshold(1, 400.0f);
        m_lodNode->setThreshold(2, 1.0e12f);
        m_lodNode->selectLevel(1000.0f, 0.0, 0.0f, 1.0f);
        // "crateSource": a plain mesh of 4 triangles under the scene root.
        m_crate = renderNode(m_database, sceneRoot(), {"crate", 4, 1});
    }
    void TearDown() override
    {
        m_folder.reset();
        dnoTest::ModelFixture::TearDown();
    }

    static PSSG::PRenderInstance* instanceOf(PSSG::PRenderNode* node) { return node->getFirstRenderInstance(); }

    // A manager writing into the scratch folder at the fixed time.
    void prepare(dreRenderedMeshListManager& manager)
    {
        const Platform::plSystemTime time = wcoReportTest::sampleTime();
        manager.setReportFileSystem(m_folder->fileSystem());
        manager.setReportTime(&time);
    }

    // The frame: the main context draws the model's G-buffer pass, the
    // worker's context its shadow proxy and the crate's lit pass.
    void drawFrame(PSSG::PRenderContext& main, PSSG::PRenderContext& worker)
    {
        ASSERT_NE(nullptr, main.getDrawListener());
        ASSERT_NE(nullptr, worker.getDrawListener());
        main.getDrawListener()->beginPass(DRE_STATS_GBUFFER);
        main.getDrawListener()->onDraw(instanceOf(m_levels[2]), 1);
        main.getDrawListener()->onDraw(instanceOf(m_levels[2]), 1);
        main.getDrawListener()->endPass();
        // Outside a pass nothing counts.
        main.getDrawListener()->onDraw(instanceOf(m_levels[0]), 1);
        worker.getDrawListener()->beginPass(DRE_STATS_SHADOW);
        worker.getDrawListener()->onDraw(instanceOf(m_shadowProxy), 1);
        worker.getDrawListener()->onDraw(instanceOf(m_levels[2]), 1);
        worker.getDrawListener()->endPass();
        worker.getDrawListener()->beginPass(DRE_STATS_FWD_OPAQUE_LIT);
        worker.getDrawListener()->onDraw(instanceOf(m_crate), 4);
        worker.getDrawListener()->endPass();
    }

    std::unique_ptr<wcoReportTest::ScratchFolder> m_folder;
    std::string m_root;
    dnoGraphicModel* m_model = nullptr;
    PSSG::PLODRenderNode* m_lodNode = nullptr;
    PSSG::PRenderNode* m_levels[3] = {};
    PSSG::PRenderNode* m_shadowProxy = nullptr;
    PSSG::PRenderNode* m_crate = nullptr;
};

TEST_F(dreRenderedMeshListTest, AFrameOfTwoContextsGivesTheKeptWorkbook)
{
    ASSERT_EQ(2u, m_lodNode->getCurrentLevel());
    dreRenderedMeshListManager manager;
    prepare(manager);
    PSSG::PRenderContext main(false, 0);
    PSSG::PRenderContext worker(true, 1);
    PSSG::PRenderContext* additional[] = {&worker};
    // Two requests before the frame: one capture.
    amaDebugManager debug;
    EXPECT_TRUE(debug.runAction("DumpXMLRenderedMeshs"));
    manager.requestCapture();
    manager.beginFrame(&main, additional, 1);
    EXPECT_TRUE(manager.isCapturing());
    EXPECT_FALSE(manager.isCaptureRequested());
    EXPECT_EQ(manager.s_getRecorder(0), main.getDrawListener());
    EXPECT_EQ(manager.s_getRecorder(1), worker.getDrawListener());
    EXPECT_EQ(nullptr, manager.s_getRecorder(2));
    drawFrame(main, worker);

    // The model's first draw made its seven entries, S2 to 2, on the main
    // context's recorder.
    const auto& recorded = manager.s_getRecorder(0)->getStatistics();
    ASSERT_EQ(7u, recorded.size());
    for (int32_t i = 0; i < 7; ++i)
    {
        EXPECT_EQ(i - 3, recorded[uint32_t(i)].m_lod);
        EXPECT_STREQ("meshes/rock", textOf(recorded[uint32_t(i)].m_name));
    }
    EXPECT_EQ(2u, recorded[6].m_drawCalls[DRE_STATS_GBUFFER]);
    EXPECT_EQ(4u, recorded[6].m_triangles[DRE_STATS_GBUFFER]);
    // The same instance drawn twice is two instances of the mesh.
    EXPECT_EQ(2u, recorded[6].m_instances[DRE_STATS_GBUFFER].size());

    ASSERT_TRUE(manager.endFrame());
    EXPECT_FALSE(manager.isCapturing());
    EXPECT_EQ(nullptr, main.getDrawListener());
    EXPECT_EQ(nullptr, worker.getDrawListener());
    // Merged: the worker's entries of the last level's source joined the
    // main's seven; the proxy's source (a mesh of its own) made seven more
    // and the crate's three (S0, X, 0) follow.
    EXPECT_EQ(17u, manager.getMerged().size());

    const std::string written = m_folder->read(c_reportFile);
    const std::string keptPath = std::string(OMBRAL_TEST_DATA_DIR) + "/render/RenderedMeshList.xml";
    // OMBRAL_UPDATE_GOLDEN=1 writes the kept file anew from this run.
    if (std::getenv("OMBRAL_UPDATE_GOLDEN") != nullptr)
        std::ofstream(keptPath, std::ios::binary) << written;
    const std::string kept = readFile(keptPath);
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(kept, written) << "written to " << m_root << "/" << c_reportFile;

    // A frame without a request writes nothing more and leaves the
    // contexts alone.
    std::filesystem::remove(m_root + "/" + c_reportFile);
    manager.beginFrame(&main, additional, 1);
    EXPECT_FALSE(manager.isCapturing());
    EXPECT_EQ(nullptr, main.getDrawListener());
    EXPECT_TRUE(manager.endFrame());
    EXPECT_TRUE(std::filesystem::is_empty(m_root + "/ombral_logs"));
}

TEST_F(dreRenderedMeshListTest, RequestsWithoutAManagerAreIgnored)
{
    ASSERT_EQ(nullptr, dreRenderedMeshListManager::s_singleton);
    amaDebugManager debug;
    EXPECT_TRUE(debug.runAction("DumpXMLRenderedMeshs"));
    EXPECT_TRUE(debug.runAction("DumpXMLRenderedParticles"));
    EXPECT_FALSE(debug.runAction("DumpSomethingElse"));
    EXPECT_EQ(nullptr, dreRenderedMeshListManager::s_getRecorder(0));
    auto* manager = new dreRenderedMeshListManager();
    EXPECT_EQ(manager, dreRenderedMeshListManager::s_singleton);
    // Made after the requests: none is pending.
    EXPECT_FALSE(manager->isCaptureRequested());
    PSSG::PRenderContext main(false, 0);
    manager->beginFrame(&main, nullptr, 0);
    EXPECT_FALSE(manager->isCapturing());
    EXPECT_EQ(nullptr, main.getDrawListener());
    // A manager destroyed while it listens lets go of the context.
    manager->requestCapture();
    manager->beginFrame(&main, nullptr, 0);
    EXPECT_NE(nullptr, main.getDrawListener());
    delete manager;
    EXPECT_EQ(nullptr, main.getDrawListener());
    EXPECT_EQ(nullptr, dreRenderedMeshListManager::s_singleton);
    EXPECT_FALSE(std::filesystem::exists(m_root + "/ombral_logs"));
}

TEST(dreMeshDrawCallStats, NamesLoseTheirExtensionUnlessTheDotLeads)
{
    const struct
    {
        const char* m_name;
        const char* m_expected;
    } cases[] = {
        {"meshes/rock.pgz", "meshes/rock"},
        {"rock.lod.pgz", "rock.lod"},
        {"rock", "rock"},
        {".hidden", ".hidden"},
        {"", ""},
        {nullptr, ""},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(c.m_expected, textOf(dreMeshDrawCallStats::s_stripExtension(c.m_name)))
            << (c.m_name != nullptr ? c.m_name : "null");
}

} // namespace
