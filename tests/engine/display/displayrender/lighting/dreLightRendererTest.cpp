// dreLightRendererTest.cpp
// The light renderer's technique table and choices (lights by type, shadow
// and debug view; cubemaps and probe volumes by fade and view), the mip
// count, the batch split of the three spawners (with the lighting mask and
// a batch size switched to 0), the inline barrier the sets hand their
// tasks to, and the per-frame light parameters with their night-day
// factors.
#include "engine/display/displayrender/lighting/dreLightRenderer.h"

#include "scenegraph/nodes/PSSGLightNode.h"

#include "tests/engine/display/displayrender/tasks/dreSceneTaskTestSupport.h"

#include <cmath>
#include <cstring>
#include <memory>

using namespace SceneTaskTest;

namespace
{
TEST(dreLightRendererTables, TheTechniquesStandInTableOrderWithTheirShadowFlagsAndVolumes)
{
    using L = dreLightRenderer;
    const char* const shadowed[] = {"tStencilOmniShadow",        "tStencilOmniShadowCascaded",
                                    "tStencilSpotShadow",        "tStencilSpotShadowCascaded",
                                    "tStencilDirectionalShadow", "tStencilDirectionalShadowCascaded",
                                    "tDirectionalShadow",        "tDirectionalShadowCascaded"};
    uint32_t shadowCount = 0;
    for (const L::STechniqueDesc& row : L::c_techniqueTable)
    {
        bool expected = false;
        for (const char* name : shadowed)
            expected = expected || std::strcmp(name, row.m_name) == 0;
        EXPECT_EQ(expected, row.m_shadow) << row.m_name;
        shadowCount += row.m_shadow ? 1 : 0;
    }
    EXPECT_EQ(8u, shadowCount);
    EXPECT_STREQ("tStencilOmni", L::c_techniqueTable[0].m_name);
    EXPECT_STREQ("tDirectionalComplexity", L::c_techniqueTable[15].m_name);
    EXPECT_STREQ("tStencilEnviroCube", L::c_techniqueTable[16].m_name);
    EXPECT_STREQ("tStencilEnviroCylinderFade", L::c_techniqueTable[21].m_name);
    EXPECT_STREQ("tLightProbeVolumeFadeComplexity", L::c_techniqueTable[25].m_name);

    EXPECT_EQ(L::VOLUME_SPHERE, L::s_volumeOf("tStencilOmniShadow"));
    EXPECT_EQ(L::VOLUME_UNIT_CUBE, L::s_volumeOf("tStencilSpot"));
    EXPECT_EQ(L::VOLUME_UNIT_CUBE, L::s_volumeOf("tStencilDirectionalComplexity"));
    EXPECT_EQ(L::VOLUME_FULLSCREEN_QUAD, L::s_volumeOf("tDirectionalShadow"));
    EXPECT_EQ(L::VOLUME_UNIT_CUBE, L::s_volumeOf("tStencilEnviroCubeFade"));
    EXPECT_EQ(L::VOLUME_CYLINDER, L::s_volumeOf("tStencilEnviroCylinder"));
    EXPECT_EQ(L::VOLUME_UNIT_CUBE, L::s_volumeOf("tLightProbeVolume"));
}

TEST(dreLightRendererTables, EachLightCubemapAndVolumeTakesItsTechnique)
{
    using L = dreLightRenderer;
    struct LightCase
    {
        int32_t type;
        bool shadow;
        bool cascaded;
        int32_t view;
        uint32_t technique;
    };
    const LightCase lights[] = {
        {0, false, false, 0, 0},
        {0, true, false, 0, 1},
        {0, true, true, 0, 2},
        {1, false, true, 0, 4},
        {1, true, false, 0, 5},
        {2, true, true, 0, 10},
        {3, false, false, 0, 12},
        {3, true, true, 0, 14},
        {4, true, true, 0, 0},
        {7, false, false, 0, 0},
        {-1, false, false, 0, 0},
        // "Light Complexity": shadowed or not.
        {0, true, true, 12, 3},
        {1, false, false, 12, 7},
        {2, true, false, 12, 11},
        {3, false, false, 12, 15},
        {4, false, false, 12, 0},
    };
    for (const LightCase& c : lights)
        EXPECT_EQ(c.technique, L::s_lightTechnique(c.type, c.shadow, c.cascaded, c.view))
            << "type " << c.type << " view " << c.view;

    EXPECT_EQ(17u, L::s_cubemapTechnique(false, false, 0.5f));
    EXPECT_EQ(16u, L::s_cubemapTechnique(false, false, 1.0f));
    EXPECT_EQ(21u, L::s_cubemapTechnique(false, true, 0.0f));
    EXPECT_EQ(20u, L::s_cubemapTechnique(false, true, 2.0f));
    EXPECT_EQ(19u, L::s_cubemapTechnique(true, true, 0.0f));
    EXPECT_EQ(18u, L::s_cubemapTechnique(true, false, 1.0f));
    EXPECT_EQ(23u, L::s_probeVolumeTechnique(false, 0.99f));
    EXPECT_EQ(22u, L::s_probeVolumeTechnique(false, 1.0f));
    EXPECT_EQ(25u, L::s_probeVolumeTechnique(true, 0.0f));
    EXPECT_EQ(24u, L::s_probeVolumeTechnique(true, 1.0f));

    EXPECT_EQ(0u, L::s_mipCount(1));
    EXPECT_EQ(1u, L::s_mipCount(2));
    EXPECT_EQ(8u, L::s_mipCount(256));
    EXPECT_EQ(0u, L::s_mipCount(0));
}

TEST(dreLightRendererTables, BatchesRoundUpAndASizeBelowOneCountsAsOne)
{
    EXPECT_EQ(2u, dreLightRenderer::s_batchCount(33, 32));
    EXPECT_EQ(1u, dreLightRenderer::s_batchCount(32, 32));
    EXPECT_EQ(0u, dreLightRenderer::s_batchCount(0, 32));
    // A switch set to 0 or below would divide by zero.
    EXPECT_EQ(5u, dreLightRenderer::s_batchCount(5, 0));
    EXPECT_EQ(5u, dreLightRenderer::s_batchCount(5, -3));
}

TEST(dreLightRendererTables, TheLightingMaskNamesAndTheOverlayLine)
{
    dreLightRenderer renderer;
    char text[64] = {};
    EXPECT_FALSE(renderer.formatLightingDebugLine(text, sizeof(text)));
    renderer.setLightingMask(13);
    ASSERT_TRUE(renderer.formatLightingDebugLine(text, sizeof(text)));
    EXPECT_STREQ("Debug type lighting : Render Cubemap", text);
    EXPECT_TRUE(renderer.isDirectLighting());
    EXPECT_FALSE(renderer.isCubemapLighting());
    EXPECT_TRUE(renderer.isProbeVolumeLighting());
    EXPECT_TRUE(renderer.isBakedLighting());

    EXPECT_TRUE(renderer.isIblOcclusionEnabled());
    ASSERT_TRUE(renderer.setBoolSwitch("RENDER\\IBLOcclusionEnabled", false));
    EXPECT_FLOAT_EQ(-0.75f, renderer.m_iblOcclusionThreshold);
    renderer.setIblOcclusionEnabled(false);
    EXPECT_FLOAT_EQ(-0.75f, renderer.m_iblOcclusionThreshold);
    renderer.setIblOcclusionEnabled(true);
    EXPECT_FLOAT_EQ(0.75f, renderer.m_iblOcclusionThreshold);
}

class dreLightRendererTest : public SceneTaskFixture
{
protected:
    void SetUp() override
    {
        SceneTaskFixture::SetUp();
        m_lights = m_renderer->getLightRenderer();
        ASSERT_NE(nullptr, m_lights);
    }
    void TearDown() override
    {
        m_lights->getLightsSet().prepare(false);
        m_lights->getCubemapsSet().prepare(false);
        m_lights->getProbeVolumesSet().prepare(false);
        m_lights->clearVisibleVectors();
        m_lightNodes.clear();
        m_nodes.clear();
        SceneTaskFixture::TearDown();
    }

    void addLights(uint32_t count)
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            m_lightNodes.push_back(std::make_unique<PSSG::PLightNode>(nullptr, "light"));
            m_lights->getVisibleLights().push_back(m_lightNodes.back().get());
        }
    }
    void addNodes(CommonCore::tvVector<PSSG::PNode*>& vector, uint32_t count)
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            m_nodes.push_back(std::make_unique<PSSG::PNode>(nullptr, "node"));
            vector.push_back(m_nodes.back().get());
        }
    }

    // Runs the spawner in inline mode and answers the batch sizes of the
    // tasks behind the set's barrier, in order.
    std::vector<uint32_t> batchesOf(uthTask* spawner, dreCommandListSet& set, const char* taskName)
    {
        spawner->doWork(mainWorker());
        uthTaskManager::destroyTask(spawner);
        std::vector<uint32_t> sizes;
        uthBarrierTask* barrier = set.getInlineBarrier();
        if (barrier == nullptr)
            return sizes;
        for (uint32_t i = 0; i < barrier->getSuccessorCount(); ++i)
        {
            auto* task = dynamic_cast<dreLightBatchTask*>(barrier->getSuccessor(i));
            if (task == nullptr)
                continue;
            EXPECT_STREQ(taskName, task->getName());
            EXPECT_EQ(UTH_AFFINITY_ATTACHED, task->getAffinity());
            EXPECT_TRUE(task->isInlineMode());
            sizes.push_back(task->getItemCount());
        }
        return sizes;
    }

    dreLightRenderer* m_lights = nullptr;
    std::vector<std::unique_ptr<PSSG::PLightNode>> m_lightNodes;
    std::vector<std::unique_ptr<PSSG::PNode>> m_nodes;
};

TEST_F(dreLightRendererTest, ThirtyThreeLightsMakeBatchesOf32And1AndTheMaskGatesCubemapsAndVolumes)
{
    const dreViewSet* views = &m_renderer->getViewSet();
    addLights(33);
    addNodes(m_lights->getVisibleCubemaps(), 9);
    addNodes(m_lights->getVisibleLightProbeVolumes(), 17);
    for (dreCommandListSet* set :
         {&m_lights->getLightsSet(), &m_lights->getCubemapsSet(), &m_lights->getProbeVolumesSet()})
        set->prepare(true);

    EXPECT_EQ((std::vector<uint32_t>{32, 1}),
              batchesOf(m_lights->createDeferredLightsSpawner(m_lists.get(), views, 1.0f, 0), m_lights->getLightsSet(),
                        "Light Command List Task"));
    EXPECT_EQ((std::vector<uint32_t>{8, 1}),
              batchesOf(m_lights->createCubemapsSpawner(m_lists.get(), views, 1.0f, 12.0f, 0),
                        m_lights->getCubemapsSet(), "Cubemap Command List Task"));
    EXPECT_EQ((std::vector<uint32_t>{8, 8, 1}),
              batchesOf(m_lights->createLightProbeVolumesSpawner(m_lists.get(), views, 1.0f, 12.0f, 0),
                        m_lights->getProbeVolumesSet(), "Light Probe Volume Command List Task"));

    // Without bits 1 and 2 no cubemap or volume is drawn; the lights do not
    // look at the mask. A batch size of 0 draws one item per task.
    m_lights->setLightingMask(0);
    ASSERT_TRUE(m_renderer->setIntSwitch("MT\\DefLightBatchSize", 0));
    int32_t size = -1;
    ASSERT_TRUE(m_renderer->getIntSwitch("RENDERTASKS\\DefLightBatchSize", size));
    EXPECT_EQ(0, size);
    for (dreCommandListSet* set :
         {&m_lights->getLightsSet(), &m_lights->getCubemapsSet(), &m_lights->getProbeVolumesSet()})
        set->prepare(true);
    EXPECT_EQ(33u, batchesOf(m_lights->createDeferredLightsSpawner(m_lists.get(), views, 1.0f, 0),
                             m_lights->getLightsSet(), "Light Command List Task")
                       .size());
    EXPECT_TRUE(batchesOf(m_lights->createCubemapsSpawner(m_lists.get(), views, 1.0f, 12.0f, 0),
                          m_lights->getCubemapsSet(), "Cubemap Command List Task")
                    .empty());
    EXPECT_TRUE(batchesOf(m_lights->createLightProbeVolumesSpawner(m_lists.get(), views, 1.0f, 12.0f, 0),
                          m_lights->getProbeVolumesSet(), "Light Probe Volume Command List Task")
                    .empty());
}

TEST_F(dreLightRendererTest, NoVisibleLightMakesNoTaskAndFinishingRunsEverySetOnce)
{
    const dreViewSet* views = &m_renderer->getViewSet();
    m_lights->getLightsSet().prepare(true);
    EXPECT_TRUE(batchesOf(m_lights->createDeferredLightsSpawner(m_lists.get(), views, 1.0f, 0),
                          m_lights->getLightsSet(), "Light Command List Task")
                    .empty());
    addLights(2);
    for (dreCommandListSet* set :
         {&m_lights->getLightsSet(), &m_lights->getCubemapsSet(), &m_lights->getProbeVolumesSet()})
        set->prepare(true);
    EXPECT_EQ(1u, batchesOf(m_lights->createDeferredLightsSpawner(m_lists.get(), views, 1.0f, 0),
                            m_lights->getLightsSet(), "Light Command List Task")
                      .size());
    m_lights->finishSpawners(m_device->getImmediateCommandList(), m_renderer->getShadowRenderer(), true);
    EXPECT_EQ(nullptr, m_lights->getLightsSet().getInlineBarrier());
    EXPECT_EQ(nullptr, m_lights->getCubemapsSet().getInlineBarrier());
    EXPECT_EQ(nullptr, m_lights->getProbeVolumesSet().getInlineBarrier());
}

TEST_F(dreLightRendererTest, FrameParamsScaleByTheNightDayChannelAndPackTheLight)
{
    addLights(2);
    PSSG::PLightNode& spot = *m_lightNodes[0];
    spot.m_type = 1;
    spot.m_intensity = 2.0f;
    spot.m_radius = 7.0f;
    spot.m_attenuation = 50.0f;
    spot.m_innerConeAngle = 60.0f;
    spot.m_outerConeAngle = 90.0f;
    spot.m_nightDayChannel = 1;
    spot.m_shadowType = 1;
    PSSG::PMatrix4 world = PSSG::PMatrix4::translation(1.0f, 2.0f, 3.0f);
    world.m_rows[2] = {0.0f, 0.0f, 2.0f, 0.0f};
    spot.setGlobalMatrix(world);
    PSSG::PLightNode& sun = *m_lightNodes[1];
    sun.m_type = 3;
    sun.m_intensity = 3.0f;
    sun.m_angle = 120.0f;
    sun.m_nightDayChannel = 4; // past the four channels: factor 1
    sun.m_shadowType = 0;

    const float channels[4] = {0.1f, 0.5f, 0.2f, 0.3f};
    m_lights->setNightDayChannels(channels, 4);
    m_lights->prepareFrameParams();
    ASSERT_EQ(2u, m_lights->getLightParams().size());
    const dreLightParams& a = m_lights->getLightParams()[0];
    EXPECT_FLOAT_EQ(1.0f, a.intensity);
    EXPECT_FLOAT_EQ(7.0f, a.rangeOrCosAngle);
    EXPECT_FLOAT_EQ(3.0f, a.position.z);
    EXPECT_FLOAT_EQ(-1.0f, a.direction.z);
    EXPECT_FLOAT_EQ(50.0f, a.attenuationData.x);
    EXPECT_NEAR(std::cos(45.0f * 0.017453292f), a.attenuationData.y, 1e-6f);
    EXPECT_NEAR(1.0f / (std::cos(30.0f * 0.017453292f) - std::cos(45.0f * 0.017453292f)), a.attenuationData.z, 1e-4f);
    EXPECT_EQ(&spot, a.shadowLight);
    EXPECT_EQ(1, a.type);
    const dreLightParams& b = m_lights->getLightParams()[1];
    EXPECT_FLOAT_EQ(3.0f, b.intensity);
    EXPECT_NEAR(0.5f, b.rangeOrCosAngle, 1e-6f);
    EXPECT_EQ(nullptr, b.shadowLight);
}
} // namespace
