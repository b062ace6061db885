// dreLightRendererTest.cpp
// The light renderer's technique table and choices (lights by type, shadow
// and debug view; cubemaps and probe volumes by fade and view), the mip
// count, the batch split of the three spawners (with the lighting mask and
// a batch size switched to 0), the inline barrier the sets hand their
// tasks to, and the per-frame light parameters with their night-day
// factors.
#include "engine/display/displayrender/lighting/dreLightRenderer.h"

#include "engine/display/displayrender/frame/dreRenderManager.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/nodes/PSSGLightNode.h"
#include "scenegraph/render/PSSGRenderContext.h"
#include "scenegraph/shading/PSSGShaderGroup.h"
#include "scenegraph/shading/PSSGShaderInstance.h"

#include "tests/engine/display/displayrender/tasks/dreSceneTaskTestSupport.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace SceneTaskTest;

namespace
{
// Technique numbers are positions in the table, and the choosing functions return bare numbers, so
// moving a row would silently draw with another shader. The test fixes the rows at the edges of
// the three groups: lights 0 to 15, cubemaps 16 to 21, probe volumes 22 to 25.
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
        // Checked both ways: a listed name must carry the shadow flag, and an unlisted one must
        // not.
        EXPECT_EQ(expected, row.m_shadow) << row.m_name;
        shadowCount += row.m_shadow ? 1 : 0;
    }
    // The loop can't notice a listed name that has dropped out of the table. The count of 8, equal
    // to the length of the list, does.
    EXPECT_EQ(8u, shadowCount);
    EXPECT_STREQ("tStencilOmni", L::c_techniqueTable[0].m_name);
    EXPECT_STREQ("tDirectionalComplexity", L::c_techniqueTable[15].m_name);
    EXPECT_STREQ("tStencilEnviroCube", L::c_techniqueTable[16].m_name);
    EXPECT_STREQ("tStencilEnviroCylinderFade", L::c_techniqueTable[21].m_name);
    EXPECT_STREQ("tLightProbeVolumeFadeComplexity", L::c_techniqueTable[25].m_name);

    // The volume follows from the name. Omni lights use a sphere, spots a cube and cylinder
    // cubemaps a cylinder. A directional light uses a cube in its stencil form, but the full
    // screen when the name starts with "tDirectional".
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
    // Types 0 to 3 own four rows each, so the number is type * 4 plus 0 for plain, 1 for shadowed,
    // 2 for shadowed and cascaded, 3 for the complexity view. Type 2 with both flags gives 2 * 4 +
    // 2 = 10. Cascaded without shadow counts as plain, as in the fourth row, and a type outside 0
    // to 3 falls back to technique 0 in either view.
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

    // A fade below 1 takes the fading technique, one number above the plain one; 1 and anything
    // larger count as fully visible. The second flag moves from the cube pair 16 and 17 to the
    // cylinder pair 20 and 21. With the first flag set the pair is 18 and 19 whichever shape is
    // asked for.
    EXPECT_EQ(17u, L::s_cubemapTechnique(false, false, 0.5f));
    EXPECT_EQ(16u, L::s_cubemapTechnique(false, false, 1.0f));
    EXPECT_EQ(21u, L::s_cubemapTechnique(false, true, 0.0f));
    EXPECT_EQ(20u, L::s_cubemapTechnique(false, true, 2.0f));
    EXPECT_EQ(19u, L::s_cubemapTechnique(true, true, 0.0f));
    EXPECT_EQ(18u, L::s_cubemapTechnique(true, false, 1.0f));
    // Same rule for the probe volumes, without a shape: 0.99 still fades and 1 does not. The first
    // flag adds 2 for the complexity view.
    EXPECT_EQ(23u, L::s_probeVolumeTechnique(false, 0.99f));
    EXPECT_EQ(22u, L::s_probeVolumeTechnique(false, 1.0f));
    EXPECT_EQ(25u, L::s_probeVolumeTechnique(true, 0.0f));
    EXPECT_EQ(24u, L::s_probeVolumeTechnique(true, 1.0f));

    // The count is the number of halvings down to 1, so the full-size level is not included: 256
    // gives 8 and 1 gives 0. A size of 0 has no logarithm and is answered with 0.
    EXPECT_EQ(0u, L::s_mipCount(1));
    EXPECT_EQ(1u, L::s_mipCount(2));
    EXPECT_EQ(8u, L::s_mipCount(256));
    EXPECT_EQ(0u, L::s_mipCount(0));
}

TEST(dreLightRendererTables, BatchesRoundUpAndASizeBelowOneCountsAsOne)
{
    // Rounding up keeps the last partly filled batch: (33 + 31) / 32 = 2, while (32 + 31) / 32 = 1
    // and (0 + 31) / 32 = 0, so an empty list makes no batch.
    EXPECT_EQ(2u, dreLightRenderer::s_batchCount(33, 32));
    EXPECT_EQ(1u, dreLightRenderer::s_batchCount(32, 32));
    EXPECT_EQ(0u, dreLightRenderer::s_batchCount(0, 32));
    // A switch set to 0 or below would divide by zero.
    EXPECT_EQ(5u, dreLightRenderer::s_batchCount(5, 0));
    // A negative size is raised to 1 as well, which gives one batch per item, just like 0.
    EXPECT_EQ(5u, dreLightRenderer::s_batchCount(5, -3));
}

TEST(dreLightRendererTables, TheLightingMaskNamesAndTheOverlayLine)
{
    dreLightRenderer renderer;
    char text[64] = {};
    // With the mask a new renderer starts with there is nothing to report: the call answers false.
    EXPECT_FALSE(renderer.formatLightingDebugLine(text, sizeof(text)));
    // 13 is binary 1101, so bit 1 is the one cleared among the low four. That bit belongs to the
    // cubemaps, which are therefore the one kind reported as off below.
    renderer.setLightingMask(13);
    ASSERT_TRUE(renderer.formatLightingDebugLine(text, sizeof(text)));
    EXPECT_STREQ("Debug type lighting : Render Cubemap", text);
    EXPECT_TRUE(renderer.isDirectLighting());
    EXPECT_FALSE(renderer.isCubemapLighting());
    EXPECT_TRUE(renderer.isProbeVolumeLighting());
    EXPECT_TRUE(renderer.isBakedLighting());

    EXPECT_TRUE(renderer.isIblOcclusionEnabled());
    // The on/off state lives in the sign of the threshold: switching off turns 0.75 into -0.75, so
    // the size survives for switching on again. The named switch and the setter must act on the
    // same value.
    ASSERT_TRUE(renderer.setBoolSwitch("RENDER\\IBLOcclusionEnabled", false));
    EXPECT_FLOAT_EQ(-0.75f, renderer.m_iblOcclusionThreshold);
    // Switching off twice must not flip the sign back, so the setter has to set the sign and can't
    // simply negate.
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
    // The visible vectors hold raw pointers to nodes owned by this fixture, so they are emptied
    // before the nodes are destroyed. The base fixture goes last, because m_lights belongs to its
    // renderer.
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

    // The nodes are held by unique_ptr, so their addresses stay valid in the visible vector when
    // m_lightNodes grows and moves its elements.
    void addLights(uint32_t count)
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            m_lightNodes.push_back(std::make_unique<PSSG::PLightNode>(nullptr, "light"));
            m_lights->getVisibleLights().push_back(m_lightNodes.back().get());
        }
    }
    // Plain nodes are enough for the cubemap and volume vectors here, because the tests count the
    // batches and do not render them.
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
        // The spawner is run directly on the calling thread and then destroyed here, so the caller
        // passes it on for good. The batch tasks it made stay behind the set's barrier and outlive
        // it.
        spawner->doWork(mainWorker());
        uthTaskManager::destroyTask(spawner);
        std::vector<uint32_t> sizes;
        // The set must have been prepared before the spawner ran. Without a barrier there is
        // nothing to count, and the empty list makes the comparison in the caller fail or, where
        // no task is expected, pass.
        uthBarrierTask* barrier = set.getInlineBarrier();
        if (barrier == nullptr)
            return sizes;
        for (uint32_t i = 0; i < barrier->getSuccessorCount(); ++i)
        {
            // A successor that is not a light batch is skipped, so the sizes returned are those of
            // the batches alone.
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
    // The counts are chosen to go one past a full batch: 33 lights in batches of 32 leave 1, and 9
    // cubemaps and 17 volumes in batches of 8 leave 1 each. A division that rounded down would
    // lose that last item.
    addLights(33);
    addNodes(m_lights->getVisibleCubemaps(), 9);
    addNodes(m_lights->getVisibleLightProbeVolumes(), 17);
    // Each set is prepared for inline mode before its spawner runs, since that is where the
    // spawner hangs its tasks.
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
    // The size is written under one path and read back under another, so both names must lead to
    // the same switch. The 0 is stored as given; it is raised to 1 when the batches are counted.
    ASSERT_TRUE(m_renderer->setIntSwitch("MT\\DefLightBatchSize", 0));
    int32_t size = -1;
    ASSERT_TRUE(m_renderer->getIntSwitch("RENDERTASKS\\DefLightBatchSize", size));
    EXPECT_EQ(0, size);
    // Preparing again gives the sets a fresh start, so the counts below don't include tasks from
    // the first round.
    for (dreCommandListSet* set :
         {&m_lights->getLightsSet(), &m_lights->getCubemapsSet(), &m_lights->getProbeVolumesSet()})
        set->prepare(true);
    // With the size raised to 1, 33 lights make 33 tasks, which also shows that a mask of 0 does
    // not hold the lights back.
    EXPECT_EQ(33u, batchesOf(m_lights->createDeferredLightsSpawner(m_lists.get(), views, 1.0f, 0),
                             m_lights->getLightsSet(), "Light Command List Task")
                       .size());
    // The nine cubemaps are still in the visible vector, so it is the cleared mask that leaves
    // this list empty.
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
    // The set is prepared but the visible vector is empty, so zero batches follow from the
    // round-up rule.
    m_lights->getLightsSet().prepare(true);
    EXPECT_TRUE(batchesOf(m_lights->createDeferredLightsSpawner(m_lists.get(), views, 1.0f, 0),
                          m_lights->getLightsSet(), "Light Command List Task")
                    .empty());
    // Only the light spawner runs this time. The other two sets are prepared and get no tasks, so
    // finishing has to cope with sets that have nothing to draw.
    addLights(2);
    for (dreCommandListSet* set :
         {&m_lights->getLightsSet(), &m_lights->getCubemapsSet(), &m_lights->getProbeVolumesSet()})
        set->prepare(true);
    EXPECT_EQ(1u, batchesOf(m_lights->createDeferredLightsSpawner(m_lists.get(), views, 1.0f, 0),
                            m_lights->getLightsSet(), "Light Command List Task")
                      .size());
    m_lights->finishSpawners(m_device->getImmediateCommandList(), m_renderer->getShadowRenderer(), true);
    // A finished set gives up its barrier. Its tasks can then not be run a second time, and the
    // set has to be prepared again before the next spawner.
    EXPECT_EQ(nullptr, m_lights->getLightsSet().getInlineBarrier());
    EXPECT_EQ(nullptr, m_lights->getCubemapsSet().getInlineBarrier());
    EXPECT_EQ(nullptr, m_lights->getProbeVolumesSet().getInlineBarrier());
}

TEST_F(dreLightRendererTest, FrameParamsScaleByTheNightDayChannelAndPackTheLight)
{
    // The two lights cover the two readings of rangeOrCosAngle: the spot stores its radius there,
    // the directional light the cosine of half its angle.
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
    // The third row is stretched to length 2 so that the direction must be normalised. The light
    // shines against this axis, so the expected z is -1, neither 2 nor -2.
    world.m_rows[2] = {0.0f, 0.0f, 2.0f, 0.0f};
    spot.setGlobalMatrix(world);
    PSSG::PLightNode& sun = *m_lightNodes[1];
    sun.m_type = 3;
    sun.m_intensity = 3.0f;
    sun.m_angle = 120.0f;
    sun.m_nightDayChannel = 4; // past the four channels: factor 1
    sun.m_shadowType = 0;

    const float channels[4] = {0.1f, 0.5f, 0.2f, 0.3f};
    // The channels must be in place before prepareFrameParams(), which works the factors into the
    // packed intensities.
    m_lights->setNightDayChannels(channels, 4);
    m_lights->prepareFrameParams();
    ASSERT_EQ(2u, m_lights->getLightParams().size());
    const dreLightParams& a = m_lights->getLightParams()[0];
    // Intensity 2 times channel 1's factor of 0.5.
    EXPECT_FLOAT_EQ(1.0f, a.intensity);
    EXPECT_FLOAT_EQ(7.0f, a.rangeOrCosAngle);
    EXPECT_FLOAT_EQ(3.0f, a.position.z);
    EXPECT_FLOAT_EQ(-1.0f, a.direction.z);
    EXPECT_FLOAT_EQ(50.0f, a.attenuationData.x);
    // The cone angles are full angles in degrees, so the packed value uses half the outer one:
    // cos(45 degrees), about 0.707.
    EXPECT_NEAR(std::cos(45.0f * 0.017453292f), a.attenuationData.y, 1e-6f);
    // The inverse width of the edge between the cones: 1 / (0.8660 - 0.7071), about 6.29. Stored
    // this way, a shader can scale the falloff with a multiplication. The looser tolerance allows
    // for the small difference being inverted.
    EXPECT_NEAR(1.0f / (std::cos(30.0f * 0.017453292f) - std::cos(45.0f * 0.017453292f)), a.attenuationData.z, 1e-4f);
    // The light is referenced for shadows because its shadow type is not 0; the sun below has type
    // 0 and gets null.
    EXPECT_EQ(&spot, a.shadowLight);
    EXPECT_EQ(1, a.type);
    const dreLightParams& b = m_lights->getLightParams()[1];
    EXPECT_FLOAT_EQ(3.0f, b.intensity);
    // Half of 120 degrees is 60, and its cosine is 0.5.
    EXPECT_NEAR(0.5f, b.rangeOrCosAngle, 1e-6f);
    EXPECT_EQ(nullptr, b.shadowLight);
}

// The light passes over techniques of our own in a "pp_lighting.pgz": a
// shadowed light's shader instance receives its own splits in shader slots
// 0..4, and a light whose slot produced no split this frame is drawn with
// the unshadowed technique of its type (kept as it stands: no fallback).
// The light renderer reaches the frame's shadow renderer through the render
// manager, so the test uses the manager's renderers.
class dreLightShadowUploadTest : public SceneTaskFixture
{
protected:
    // The order matters: the shader file has to exist with its groups before initTechniques()
    // looks for the techniques, and the render manager has to be installed before the lights ask
    // it for the shadow renderer.
    void SetUp() override
    {
        SceneTaskFixture::SetUp();
        PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
        m_shaderId = PSSG::PLinkResolver::createDatabase(dreLightRenderer::c_lightingFile, nullptr, &result);
        PSSG::PDatabase* shaders = PSSG::PLinkResolver::findDatabase(m_shaderId);
        ASSERT_NE(nullptr, shaders);
        // The light's position comes first, so an unshadowed group can take just the first entry.
        // The three shadow names with slots 0 to 4 follow, which makes 1 + 3 * 5 = 16 parameters
        // for a shadowed group.
        std::vector<std::string> names = {"g_LightPosData[0]"};
        for (const char* base : {"g_ShadowParams[%d]", "g_ShadowParams2[%d]", "g_ShadowSplitDistances[%d]"})
            for (int k = 0; k < 5; ++k)
            {
                char name[64];
                std::snprintf(name, sizeof(name), base, k);
                names.push_back(name);
            }
        // Techniques 0 and 12 draw unshadowed, 1 and 14 read the shadows.
        for (const char* technique :
             {"tStencilOmni", "tStencilOmniShadow", "tDirectional", "tDirectionalShadowCascaded"})
        {
            PSSG::PShaderGroup* group = PSSG::PShaderGroup::create(shaders, technique, nullptr);
            ASSERT_NE(nullptr, group);
            // The technique's own name decides whether it declares the shadow parameters, so
            // adding a name to the list above needs no other change here.
            const bool shadowed = std::strstr(technique, "Shadow") != nullptr;
            const uint32_t count = shadowed ? uint32_t(names.size()) : 1u;
            group->setParameterCount(count);
            for (uint32_t i = 0; i < count; ++i)
                ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR,
                          group->getParameterDefinitions()[i].set(CommonCore::tvTag(names[i].c_str()),
                                                                  PSSG::PSHADERPARAM_CONSTANT, PSSG::PDATATYPE_FLOAT4,
                                                                  uint16_t(16 * i), 16, nullptr));
            ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, group->setPassCount(1));
            group->rebuildPassMasks();
        }
        shaders->markLoaded();

        m_frame = std::make_unique<dreRenderManager>();
        // The instance pointer does not own the manager; m_frame does. TearDown therefore has to
        // withdraw the pointer before it releases m_frame.
        dreRenderManager::s_instance = m_frame.get();
        ASSERT_NE(nullptr, m_frame->getRenderer());
        m_lights = m_frame->getRenderer()->getLightRenderer();
        m_shadows = m_frame->getRenderer()->getShadowRenderer();
        ASSERT_TRUE(m_lights != nullptr && m_shadows != nullptr);
        m_lights->initTechniques(m_device, nullptr);
    }
    // Undone in reverse: the visible lights are dropped, then the manager with its renderers, then
    // the shader file their techniques were made from, and the light nodes after that.
    void TearDown() override
    {
        // gtest runs TearDown even after a failed assertion in SetUp, so m_lights may still be
        // null here.
        if (m_lights != nullptr)
        {
            m_lights->getLightsSet().prepare(false);
            m_lights->clearVisibleVectors();
        }
        if (dreRenderManager::s_instance == m_frame.get())
            dreRenderManager::s_instance = nullptr;
        m_frame.reset();
        // The database is looked up again by id, so one that was never made or is already gone is
        // simply passed over.
        if (PSSG::PDatabase* shaders = PSSG::PLinkResolver::findDatabase(m_shaderId))
            (void)PSSG::PLinkResolver::destroyDatabase(shaders);
        m_nodes.clear();
        SceneTaskFixture::TearDown();
    }

    PSSG::PLightNode* light(int32_t type, int32_t shadowType, bool cascaded, const PSSG::PMatrix4& world)
    {
        m_nodes.push_back(std::make_unique<PSSG::PLightNode>(nullptr, "light"));
        PSSG::PLightNode* l = m_nodes.back().get();
        l->m_type = type;
        l->m_shadowType = shadowType;
        l->m_isCascaded = cascaded;
        l->m_attenuation = type == PSSG::PLightNode::c_directional ? 200000.0f : 200.0f;
        l->getGlobalMatrix() = world;
        return l;
    }
    // Fills a shadow slot directly, in place of the renderer's own choice of lights, so a test
    // decides which light owns which slot and how many splits it gets.
    void hold(uint32_t index, PSSG::PLightNode* light, uint32_t splits, float fade)
    {
        dreShadowRenderer::SShadowLightSlot& slot = m_shadows->getShadowLightSlot(index);
        slot.m_light = light;
        slot.m_splitCount = splits;
        slot.m_fade = fade;
    }
    // The visible lights drawn by the spawner's one inline task on the
    // test thread.
    void drawLights()
    {
        m_lights->getLightsSet().prepare(true);
        uthTask* spawner = m_lights->createDeferredLightsSpawner(m_lists.get(), &m_renderer->getViewSet(), 1.0f, 0);
        spawner->doWork(mainWorker());
        uthTaskManager::destroyTask(spawner);
        uthBarrierTask* barrier = m_lights->getLightsSet().getInlineBarrier();
        ASSERT_NE(nullptr, barrier);
        // The few lights of these tests fit in one batch, so a single task stands behind the
        // barrier. It is rendered by hand below rather than through the barrier, which lets the
        // test read the shader values right after.
        ASSERT_EQ(1u, barrier->getSuccessorCount());
        auto* task = dynamic_cast<dreLightBatchTask*>(barrier->getSuccessor(0));
        ASSERT_NE(nullptr, task);
        task->render(mainWorker(), m_device->getImmediateCommandList());
    }
    // Reads what the last draw left in the technique's first shader instance. Null means that
    // there is no such instance or that the parameter has no value, and the tests use this as the
    // sign that nothing was written.
    const float* value(uint32_t technique, const char* name) const
    {
        PSSG::PShaderInstance* shader = m_lights->getTechnique(technique).m_shaderInstances[0];
        if (shader == nullptr)
            return nullptr;
        const PSSG::PShaderParameterValue* v = shader->getValue(shader->getParameterIndex(CommonCore::tvTag(name)));
        return v != nullptr ? v->m_payload.m_floats : nullptr;
    }

    uint32_t m_shaderId = 0;
    std::unique_ptr<dreRenderManager> m_frame;
    dreLightRenderer* m_lights = nullptr;
    dreShadowRenderer* m_shadows = nullptr;
    std::vector<std::unique_ptr<PSSG::PLightNode>> m_nodes;
};

TEST_F(dreLightShadowUploadTest, AShadowedLightGetsTheSplitsOfItsSlotAndAnInactiveOneNone)
{
    // The third row is +Y and a light shines against it, so the sun looks straight down from a
    // height of 50000.
    PSSG::PLightNode* sun = light(PSSG::PLightNode::c_directional, PSSG::PLightNode::c_shadowOrthogonal, true,
                                  PSSG::PMatrix4{{{1, 0, 0, 0}, {0, 0, -1, 0}, {0, 1, 0, 0}, {0, 50000, 0, 1}}});
    PSSG::PLightNode* lamp = light(PSSG::PLightNode::c_point, PSSG::PLightNode::c_shadowPerspective, false,
                                   PSSG::PMatrix4::translation(0.0f, 0.0f, -100.0f));
    sun->m_shadowBlur = 3.0f;
    m_options->setShadowMapScale(2.0f);
    m_shadows->bindRenderTargets();
    // The sun takes five splits and the lamp one. The fades differ, so a value uploaded from the
    // wrong slot would show.
    hold(0, sun, 5, 0.75f);
    hold(1, lamp, 1, 1.0f);
    // The projection is rebuilt after its planes are changed, and the camera's matrices after
    // that, because the splits are worked out from this view.
    PSSG::PCamera view;
    view.getProjection().m_nearPlane = 1.0f;
    view.getProjection().m_farPlane = 100000.0f;
    view.updateProjection();
    view.updateMatrices();
    m_shadows->resetFrame(view, false);
    // The splits are appended in slot order: the sun gets 0 to 4 and the lamp 5. The count of 6
    // below confirms it, and the later checks rely on these numbers.
    for (uint32_t i = 0; i < 2; ++i)
    {
        dreShadowRenderer::SShadowLightSlot& slot = m_shadows->getShadowLightSlot(i);
        ASSERT_TRUE(m_shadows->computeLightSplits(slot.m_light, view, slot, slot.m_splitCount)) << i;
    }
    ASSERT_EQ(6u, m_shadows->getSplitCount());
    m_lights->getVisibleLights().push_back(sun);
    m_lights->getVisibleLights().push_back(lamp);
    drawLights();

    // The sun's five splits in slots 0..4 of the cascaded technique (14).
    char name[64];
    for (uint32_t k = 0; k < 5; ++k)
    {
        SCOPED_TRACE(k);
        std::snprintf(name, sizeof(name), "g_ShadowParams[%u]", k);
        const float* params = value(14, name);
        ASSERT_NE(nullptr, params);
        // Split and shader slot have the same number here, because the sun's splits start at 0.
        const PSSG::PCameraProjection& camera = m_shadows->getSplitViews().m_cameras[k].getProjection();
        EXPECT_FLOAT_EQ(camera.m_nearPlane, params[0]);
        EXPECT_FLOAT_EQ(camera.m_farPlane, params[1]);
        EXPECT_FLOAT_EQ(0.75f, params[3]) << "the slot's fade";
        std::snprintf(name, sizeof(name), "g_ShadowParams2[%u]", k);
        ASSERT_NE(nullptr, value(14, name));
        // The blur of 3 times the scale of 2 set above.
        EXPECT_FLOAT_EQ(6.0f, value(14, name)[0]) << "the blur times the shadow-map scale";
        EXPECT_FLOAT_EQ(0.0f, value(14, name)[2]) << "its first split";
        std::snprintf(name, sizeof(name), "g_ShadowSplitDistances[%u]", k);
        ASSERT_NE(nullptr, value(14, name));
        EXPECT_FLOAT_EQ(m_shadows->getSplit(k).m_far, value(14, name)[0]);
    }
    // The lamp's one split (the sixth) in slot 0 of its shadowed technique (1).
    const float* lampParams = value(1, "g_ShadowParams[0]");
    ASSERT_NE(nullptr, lampParams);
    // The lamp's data comes from split 5 but lands in shader slot 0, so slots count from the
    // light's own first split.
    EXPECT_FLOAT_EQ(m_shadows->getSplitViews().m_cameras[5].getProjection().m_farPlane, lampParams[1]);
    ASSERT_NE(nullptr, value(1, "g_ShadowParams2[0]"));
    // The third value carries the index of the light's first split in the whole frame: 0 for the
    // sun and 5 for the lamp.
    EXPECT_FLOAT_EQ(5.0f, value(1, "g_ShadowParams2[0]")[2]);
    EXPECT_EQ(nullptr, value(1, "g_ShadowParams[1]")) << "one split: one shader slot";
    EXPECT_EQ(nullptr, value(0, "g_LightPosData[0]")) << "the unshadowed technique is not drawn";

    // With no split this frame the lamp is drawn by the unshadowed technique
    // and its shadowed one keeps what it had.
    m_shadows->getShadowLightSlot(1).m_inactive = true;
    // The fade is changed as a marker. If the shadowed technique were still written, its fourth
    // value would become 0.5; the 1 read at the end shows that it was not touched.
    m_shadows->getShadowLightSlot(1).m_fade = 0.5f;
    m_lights->getVisibleLights().clear();
    m_lights->getVisibleLights().push_back(lamp);
    drawLights();
    // This value was null after the first draw, so its presence now shows that the unshadowed
    // technique was used. The z of -100 is the lamp's own position.
    ASSERT_NE(nullptr, value(0, "g_LightPosData[0]"));
    EXPECT_FLOAT_EQ(-100.0f, value(0, "g_LightPosData[0]")[2]);
    EXPECT_FLOAT_EQ(1.0f, value(1, "g_ShadowParams[0]")[3]);
}

// Before the light passes the shadow map goes to the context that draws
// them.
TEST_F(dreLightShadowUploadTest, FinishingTheSpawnersBindsTheShadowMap)
{
    m_shadows->bindRenderTargets();
    ASSERT_NE(nullptr, m_shadows->getShadowTarget());
    PSSG::PRenderContext* context = m_device->getImmediateCommandList();
    // Cleared first, so that the map found afterwards can have been bound by finishSpawners()
    // alone.
    context->setShadowMap(nullptr);
    // The sets are prepared but no spawner runs, so the shadow map has to be bound even when there
    // is no light to draw.
    m_lights->getLightsSet().prepare(true);
    m_lights->getCubemapsSet().prepare(true);
    m_lights->getProbeVolumesSet().prepare(true);
    m_lights->finishSpawners(context, m_shadows, false);
    EXPECT_EQ(m_shadows->getShadowTarget(), context->getShadowMap());
}
} // namespace
