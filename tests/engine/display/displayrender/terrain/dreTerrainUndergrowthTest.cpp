// dreTerrainUndergrowthTest.cpp
// The undergrowth over a 65 x 65 terrain on the stand-in device: the pooled
// factory, the zones' way from idle through the blend request, the copy,
// the generation and the binding back to idle (the same instances on every
// run and worker count), the zones that leave the range or lose their
// request on the way, a full blend queue, the switch that disables it and
// the editor's invalidations.
#include "engine/display/displayrender/terrain/dreTerrainUndergrowth.h"

#include "engine/display/displaynodes/terrain/dnoTerrain.h"
#include "engine/display/displayrender/terrain/dreTerrainBlendTask.h"
#include "engine/display/displayrender/terrain/dreTerrainInstancesZoneRoot.h"
#include "engine/display/displayrender/terrain/dreTerrainMaterial.h"
#include "engine/world/worldcore/wcoPlatform.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/dx11/PSSGDX11Texture.h"
#include "scenegraph/render/PSSGTexture.h"
#include "scenegraph/shading/PSSGLODRenderNode.h"
#include "scenegraph/shading/PSSGRenderNode.h"

#include "tests/engine/display/displayrender/tasks/dreSceneTaskTestSupport.h"

#include <cstring>
#include <vector>

using namespace SceneTaskTest;
using Zone = dreTerrainUndergrowthZone;

namespace
{
constexpr uint32_t c_samples = 65; // 32 x 32 terrain units: 2 x 2 zones of 16
constexpr float c_distance = 20.0f;

class dreTerrainUndergrowthTest : public SceneTaskFixture
{
protected:
    void SetUp() override
    {
        SceneTaskFixture::SetUp();
        m_terrain = make<dnoTerrain>("terrain");
        ASSERT_NE(nullptr, m_terrain);
        m_terrain->textureSizeX = m_terrain->textureSizeY = c_samples;
        m_terrain->heightMin = 0.0f;
        m_terrain->heightMax = 10.0f;
        // Material 0 everywhere (both ids 0): every candidate weighs 1.
        m_terrain->m_controlMaps.clear();
        m_terrain->m_heightMaps.clear();
        m_terrain->m_controlMaps.push_back(map("controlMap", PSSG::PTexture::PE_TEXEL_FORMAT_R16_UNORM));
        m_terrain->m_heightMaps.push_back(map("heightMap", PSSG::PTexture::PE_TEXEL_FORMAT_R16_UNORM));
        m_mesh = make<PSSG::PNode>("grass");
        auto* node = make<PSSG::PRenderNode>("grassMesh");
        (void)m_mesh->addChild(node);
        node->setBounds(PSSG::PVector4{-1, -1, 0, 0}, PSSG::PVector4{1, 1, 2, 0});
        m_material = make<dreTerrainMaterial>("ground");
        dreTerrainUndergrowthGeneratorParameter parameter;
        parameter.density = 0.5f;
        parameter.meshNode = m_mesh;
        m_material->insertUndergrowth(0, parameter);
        parameter.density = 0.25f;
        parameter.scaleMin = 0.5f;
        m_material->insertUndergrowth(1, parameter);
        // The entries look their mesh up by name; the test's mesh has none.
        for (uint32_t i = 0; i < m_material->getUndergrowthCount(); ++i)
            const_cast<dreTerrainUndergrowthGeneratorParameter*>(m_material->getUndergrowth(i))->meshNode = m_mesh;
        m_terrain->m_materials.push_back(m_material);
        // The blend node the task draws.
        PSSG::PShaderGroup* group = makeDrawGroup("blendGroup", dreRenderTerrainBlendTask::c_blendPassMask, false);
        PSSG::PRenderStreamInstance* instance = makeStripInstance(makeShader(group, "blendShader"), 2);
        ASSERT_NE(nullptr, instance);
        m_terrain->m_blendRenderNode = static_cast<PSSG::PRenderNode*>(instance->getOwnerObject());
        m_terrain->m_blendShaderInstance = instance->getShader();
    }
    void TearDown() override
    {
        delete m_undergrowth;
        m_undergrowth = nullptr;
        m_renderer->getTerrainBlendRequests().clear();
        if (m_terrain != nullptr)
        {
            m_terrain->m_blendRenderNode = nullptr;
            m_terrain->m_blendShaderInstance = nullptr;
            m_terrain->m_materials.clear();
            m_terrain->m_controlMaps.clear();
            m_terrain->m_heightMaps.clear();
        }
        SceneTaskFixture::TearDown();
    }

    PSSG::PTexture* map(const char* name, PSSG::PTexture::PTexelFormatType format)
    {
        auto* texture = make<PSSG::PTexture>(name);
        EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, texture->setSizeAndFormat(c_samples, c_samples, format, 1, true));
        if (texture->getLevelData(0) == nullptr)
        {
            EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, texture->allocateData());
        }
        std::memset(texture->getLevelData(0), 0, texture->getLevelSize(0));
        return texture;
    }

    dreTerrainUndergrowth* undergrowth()
    {
        m_undergrowth = new dreTerrainUndergrowth(m_terrain, m_database->getID());
        m_undergrowth->setRenderer(m_renderer.get());
        m_undergrowth->buildZones();
        return m_undergrowth;
    }

    // What the frame graph does with the frame's blend requests: one task
    // each, then the frames pass until the copies can be read.
    void drawBlendRequests()
    {
        for (const dreDeferredRenderer::TTerrainBlendParam& request : m_renderer->getTerrainBlendRequests())
        {
            auto* task = new dreRenderTerrainBlendTask(request);
            task->doWork(mainWorker());
            uthTaskManager::destroyTask(task);
        }
        m_renderer->getTerrainBlendRequests().clear();
        for (uint64_t i = 0; i < PSSG::PReadBackRequest::c_frameDelay; ++i)
            (void)m_device->endFrame();
    }

    // One frame at the viewer (terrain units, relative to the centre).
    void frame(float x, float y, bool draw = true)
    {
        m_undergrowth->update(PSSG::PVector4{x * 100.0f, y * 100.0f, 0.0f, 1.0f}, c_distance);
        if (draw)
            drawBlendRequests();
    }
    // Frames until no zone is busy (binding tasks run in between).
    void settle(float x, float y)
    {
        for (uint32_t i = 0; i < 20; ++i)
        {
            frame(x, y);
            if (m_undergrowth->m_busyCount == 0)
                return;
            for (uint32_t k = 0; k < m_undergrowth->getZoneCount(); ++k)
                m_undergrowth->getZoneByIndex(k)->waitForRelease();
        }
        ADD_FAILURE() << "the zones never settled";
    }
    std::vector<PSSG::PMatrix4> instances() const
    {
        std::vector<PSSG::PMatrix4> all;
        for (uint32_t k = 0; k < m_undergrowth->getZoneCount(); ++k)
        {
            const dreTerrainInstancesZone* zone = m_undergrowth->getZoneByIndex(k);
            for (uint32_t i = 0; i < zone->getModelCount(); ++i)
                for (const PSSG::PMatrix4& m : zone->getModel(i)->m_matrices.m_matrices)
                    all.push_back(m);
        }
        return all;
    }
    std::vector<int32_t> states() const
    {
        std::vector<int32_t> result;
        for (uint32_t k = 0; k < m_undergrowth->getZoneCount(); ++k)
            result.push_back(m_undergrowth->getUndergrowthZone(k)->getState());
        return result;
    }

    dnoTerrain* m_terrain = nullptr;
    PSSG::PNode* m_mesh = nullptr;
    dreTerrainMaterial* m_material = nullptr;
    dreTerrainUndergrowth* m_undergrowth = nullptr;
};

bool same(const std::vector<PSSG::PMatrix4>& a, const std::vector<PSSG::PMatrix4>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(PSSG::PMatrix4)) == 0;
}

TEST_F(dreTerrainUndergrowthTest, ThePoolRefillsInBatchesAndKeepsWhatIsReleased)
{
    startWorkers(0);
    dreTerrainUndergrowthNodePool pool(m_terrain, m_database->getID());
    const dreTerrainInstancesDatabaseLock lock(pool);
    ASSERT_NE(nullptr, lock.getDatabase());
    PSSG::PRenderNode* node = pool.createRenderNode("ignored");
    ASSERT_NE(nullptr, node);
    EXPECT_STREQ("node-terrainUndergrowthProvide_127", node->getName());
    EXPECT_EQ(dreTerrainUndergrowthNodePool::c_nodeBatch - 1, pool.getPooledNodeCount());
    EXPECT_EQ(0u, node->getNodeMask());
    EXPECT_FALSE(pool.ownsNode(node));
    PSSG::PLODRenderNode* lod = pool.createLODRenderNode(nullptr);
    ASSERT_NE(nullptr, lod);
    // One counter for every kind.
    EXPECT_STREQ("lodNode-terrainUndergrowthProvide_159", lod->getName());
    PSSG::PRenderStreamMultiInstance* stream = pool.createRenderStream(nullptr);
    ASSERT_NE(nullptr, stream);
    EXPECT_EQ(dreTerrainUndergrowthNodePool::c_streamBatch - 1, pool.getPooledStreamCount());
    PSSG::PTexture* texture = pool.createTexture(nullptr);
    ASSERT_NE(nullptr, texture);
    EXPECT_STREQ("texture-terrainUndergrowthProvide_663", texture->getName());
    EXPECT_EQ(128u + 32u + 500u + 4u, pool.getMadeCount());

    // Released: the stream leaves its node and the node goes under the pool
    // node, hidden, at the identity.
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, node->addRenderInstance(stream));
    node->setLocalMatrix(PSSG::PMatrix4::translation(1.0f, 2.0f, 3.0f));
    pool.releaseNode(node);
    EXPECT_TRUE(pool.ownsNode(node));
    EXPECT_TRUE(pool.ownsRenderStream(stream));
    EXPECT_EQ(nullptr, stream->getRenderNode());
    EXPECT_EQ(m_terrain, node->getParent());
    EXPECT_NE(0u, node->getNodeMask() & dreTerrainInstanceMasks::c_hidden);
    EXPECT_FLOAT_EQ(0.0f, node->getLocalMatrix().m_rows[3].x);
    pool.releaseNode(lod);
    EXPECT_TRUE(pool.ownsNode(lod));
    pool.releaseTexture(texture);
    EXPECT_EQ(4u, pool.getPooledTextureCount());
    // Taken again: the last released comes back, detached.
    EXPECT_EQ(node, pool.createRenderNode(nullptr));
    EXPECT_EQ(nullptr, node->getParent());
    pool.releaseNode(node);
    pool.flush();
    EXPECT_EQ(0u, pool.getPooledNodeCount() + pool.getPooledLODNodeCount() + pool.getPooledStreamCount() +
                      pool.getPooledTextureCount());
}

// From idle through queued, blend requested, blend ready and binding back
// to idle: the zones near the viewer show instances, the same on two runs
// and with 2 and 8 workers.
class dreTerrainUndergrowthWorkersTest : public dreTerrainUndergrowthTest,
                                         public ::testing::WithParamInterface<uint32_t>
{
};

TEST_P(dreTerrainUndergrowthWorkersTest, ZonesSettleToTheSameInstancesOnEveryRun)
{
    static std::vector<PSSG::PMatrix4> s_reference;
    startWorkers(GetParam());
    undergrowth();
    ASSERT_EQ(4u, m_undergrowth->getZoneCount());
    // The terrain is not ready before its preparation: queued, nothing
    // requested.
    m_terrain->addRef();
    frame(-8.0f, -8.0f, false);
    m_terrain->release();
    Zone* zone = m_undergrowth->getUndergrowthZone(0);
    EXPECT_EQ(Zone::c_queued, zone->getState());
    EXPECT_TRUE(m_renderer->getTerrainBlendRequests().empty());
    EXPECT_FALSE(m_undergrowth->m_terrainReady);
    for (uint32_t run = 0; run < 2; ++run)
    {
        SCOPED_TRACE(run);
        if (run == 1)
        {
            delete m_undergrowth;
            undergrowth();
        }
        settle(-8.0f, -8.0f);
        EXPECT_EQ(std::vector<int32_t>(4, Zone::c_idle), states());
        zone = m_undergrowth->getUndergrowthZone(0);
        EXPECT_TRUE(zone->isVisible());
        ASSERT_EQ(2u, zone->getModelCount());
        EXPECT_EQ(nullptr, zone->getBlendTexture());
        EXPECT_EQ(nullptr, zone->getCopyResult());
        EXPECT_EQ(1u, zone->getMaterialMask());
        // 8 x 8 cells and 4 x 4 cells, every one placed.
        EXPECT_EQ(64u, zone->getModel(0)->m_matrices.m_matrices.size());
        EXPECT_EQ(16u, zone->getModel(1)->m_matrices.m_matrices.size());
        if (s_reference.empty())
            s_reference = instances();
        else
            EXPECT_TRUE(same(s_reference, instances()));
    }
}

INSTANTIATE_TEST_SUITE_P(Workers, dreTerrainUndergrowthWorkersTest, ::testing::Values(2u, 8u));

// A zone whose copy comes back after it left the range, and one whose
// request the renderer dropped at a resize, both go back to idle without
// instances and queue again once in range.
TEST_F(dreTerrainUndergrowthTest, ALostBlendSendsTheZoneBackToIdleAndItQueuesAgain)
{
    startWorkers(2);
    struct Case
    {
        const char* m_name;
        bool m_resize;
    };
    for (const Case& c : {Case{"left the range", false}, Case{"dropped at a resize", true}})
    {
        SCOPED_TRACE(c.m_name);
        delete m_undergrowth;
        undergrowth();
        m_renderer->getTerrainBlendRequests().clear();
        frame(-8.0f, -8.0f, false);
        Zone* zone = m_undergrowth->getUndergrowthZone(0);
        ASSERT_EQ(Zone::c_blendRequested, zone->getState());
        if (c.m_resize)
        {
            m_renderer->onTargetsResized();
            EXPECT_TRUE(m_renderer->getTerrainBlendRequests().empty());
            frame(-8.0f, -8.0f, false);
        }
        else
        {
            drawBlendRequests();
            // Far beyond the hysteresis of every zone.
            frame(200.0f, 200.0f, false);
        }
        EXPECT_EQ(Zone::c_idle, zone->getState());
        EXPECT_FALSE(zone->isVisible());
        EXPECT_EQ(0u, zone->getModelCount());
        EXPECT_EQ(nullptr, zone->getCopyResult());
        m_renderer->getTerrainBlendRequests().clear();
        frame(-8.0f, -8.0f, false);
        EXPECT_EQ(Zone::c_blendRequested, zone->getState());
        settle(-8.0f, -8.0f);
        EXPECT_EQ(2u, zone->getModelCount());
    }
}

// The renderer refuses when its queue is full: the zones wait in order and
// are served on later frames.
TEST_F(dreTerrainUndergrowthTest, AFullQueueKeepsTheZonesWaitingInOrder)
{
    startWorkers(2);
    undergrowth();
    const uint32_t limit = dreDeferredRenderer::s_terrainBlendLimit(m_renderer->isTerrainBlendCapped());
    ASSERT_GE(limit, 2u);
    const PSSG::PCamera camera;
    const auto fill = [&](uint32_t count)
    {
        m_renderer->getTerrainBlendRequests().clear();
        for (uint32_t i = 0; i < count; ++i)
            ASSERT_GE(m_renderer->addTerrainBlendRequest(nullptr, camera, nullptr, nullptr), 0);
    };
    // Three zones lie within 20 units of (-8, -8); none is served.
    fill(limit);
    frame(-8.0f, -8.0f, false);
    const std::vector<int32_t> queued{Zone::c_queued, Zone::c_queued, Zone::c_queued, Zone::c_idle};
    EXPECT_EQ(queued, states());
    ASSERT_EQ(3u, m_undergrowth->getBlendQueue().size());
    EXPECT_EQ(3u, m_undergrowth->m_busyCount);
    // Room for one: the first is served, the others keep their order.
    fill(limit - 1);
    frame(-8.0f, -8.0f, false);
    EXPECT_EQ(Zone::c_blendRequested, m_undergrowth->getUndergrowthZone(0)->getState());
    EXPECT_EQ(int32_t(limit - 1), m_undergrowth->getUndergrowthZone(0)->getRequestIndex());
    ASSERT_EQ(2u, m_undergrowth->getBlendQueue().size());
    EXPECT_EQ(m_undergrowth->getUndergrowthZone(1), m_undergrowth->getBlendQueue()[0]);
    EXPECT_EQ(m_undergrowth->getUndergrowthZone(2), m_undergrowth->getBlendQueue()[1]);
    drawBlendRequests();
    settle(-8.0f, -8.0f);
    EXPECT_EQ(std::vector<int32_t>(4, Zone::c_idle), states());
    EXPECT_EQ(2u, m_undergrowth->getUndergrowthZone(2)->getModelCount());
}

// Once visible a zone stays up to 1.1 times the distance; beyond it hides
// and drops its instances, its parameters placing again when it returns.
TEST_F(dreTerrainUndergrowthTest, AVisibleZoneKeepsItsInstancesUpToTheHysteresis)
{
    startWorkers(2);
    undergrowth();
    settle(-8.0f, -8.0f);
    Zone* zone = m_undergrowth->getUndergrowthZone(0);
    ASSERT_EQ(2u, zone->getModelCount());
    // A shown zone's root hands its nodes to the collections it joins.
    EXPECT_TRUE(zone->getRoot()->isPushed());
    struct Case
    {
        float m_x;
        bool m_visible;
    };
    // The zone's centre is at x = -8: 1.05 D, then 1.15 D away.
    for (const Case& c : {Case{-8.0f + 1.05f * c_distance, true}, Case{-8.0f + 1.15f * c_distance, false}})
    {
        frame(c.m_x, -8.0f, false);
        EXPECT_EQ(c.m_visible, zone->isVisible()) << c.m_x;
        EXPECT_EQ(c.m_visible ? 2u : 0u, zone->getModelCount()) << c.m_x;
        EXPECT_EQ(c.m_visible, zone->getRoot()->isPushed()) << c.m_x;
        EXPECT_EQ(Zone::c_idle, zone->getState());
    }
    for (const Zone::TBuildingState& state : zone->getBuildingStates())
        EXPECT_EQ(1, state.m_flag);
    // Not visible: within 1.05 D it does not come back.
    frame(-8.0f + 1.05f * c_distance, -8.0f, false);
    EXPECT_FALSE(zone->isVisible());
    settle(-8.0f, -8.0f);
    EXPECT_EQ(2u, zone->getModelCount());
}

// Disabling hides the visible zones at once and forgets the queue; the
// zones come back with the same instances once enabled.
TEST_F(dreTerrainUndergrowthTest, DisablingHidesTheZonesAndEnablingBringsThemBack)
{
    startWorkers(2);
    undergrowth();
    settle(-8.0f, -8.0f);
    const std::vector<PSSG::PMatrix4> before = instances();
    ASSERT_FALSE(before.empty());
    m_undergrowth->setDisabled(true);
    EXPECT_TRUE(instances().empty());
    EXPECT_TRUE(m_undergrowth->getActiveZones().empty());
    EXPECT_FALSE(m_undergrowth->getUndergrowthZone(0)->isVisible());
    frame(-8.0f, -8.0f, false);
    EXPECT_TRUE(m_renderer->getTerrainBlendRequests().empty());
    EXPECT_EQ(std::vector<int32_t>(4, Zone::c_idle), states());
    m_undergrowth->setDisabled(false);
    settle(-8.0f, -8.0f);
    EXPECT_TRUE(same(before, instances()));
}

// In the editor, an area or a parameter makes the zones regenerate (no new
// binding: the models only change); in the game both do nothing.
TEST_F(dreTerrainUndergrowthTest, InvalidationsRegenerateInTheEditorOnly)
{
    startWorkers(2);
    undergrowth();
    settle(-8.0f, -8.0f);
    const std::vector<PSSG::PMatrix4> before = instances();
    Zone* first = m_undergrowth->getUndergrowthZone(0);
    Zone* last = m_undergrowth->getUndergrowthZone(3);
    m_undergrowth->invalidateArea(0, 0, 64, 64);
    m_undergrowth->invalidateParam(nullptr);
    EXPECT_FALSE(first->isDirty());

    wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Editor);
    // Samples 0..10 lie in the first zone only.
    m_undergrowth->invalidateArea(0, 0, 10, 10);
    EXPECT_TRUE(first->isDirty());
    EXPECT_FALSE(last->isDirty());
    for (const Zone::TBuildingState& state : first->getBuildingStates())
        EXPECT_EQ(2, state.m_flag);
    frame(-8.0f, -8.0f);
    EXPECT_EQ(Zone::c_blendRequested, first->getState());
    frame(-8.0f, -8.0f);
    frame(-8.0f, -8.0f);
    EXPECT_EQ(Zone::c_idle, first->getState());
    EXPECT_TRUE(same(before, instances()));

    // One parameter of its own layer: only its states.
    m_undergrowth->invalidateParam(m_material->getUndergrowth(1));
    EXPECT_TRUE(last->isDirty());
    for (const Zone::TBuildingState& state : last->getBuildingStates())
        EXPECT_EQ(state.m_param == m_material->getUndergrowth(1) ? 2 : 0, state.m_flag);
    wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Game);
}

} // namespace
