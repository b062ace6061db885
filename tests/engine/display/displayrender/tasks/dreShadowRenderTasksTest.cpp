// dreShadowRenderTasksTest.cpp
// The shadow render tasks: the batch layout (one batch of nine splits with
// the vertex render-target index, else nine of one, rebuilt only when the
// number changes) and a frame's subgraph on the workers: each batch's
// render task clears the shadow map's depth to 0 with the batch's slices
// after the pass before it, and the deferred-lights spawner waits for the
// preparation.
#include "engine/display/displayrender/tasks/dreShadowRenderTasks.h"

#include "engine/display/displayrender/frame/dreRenderManager.h"
#include "engine/display/displayrender/visibility/dreRenderObjectCollection.h"
#include "engine/world/worldgame/wgaFrameManager.h"
#include "engine/world/worldgame/wgaOcclusionManager.h"
#include "scenegraph/dx11/PSSGDX11RenderDevice.h"
#include "scenegraph/nodes/PSSGLightNode.h"
#include "scenegraph/render/PSSGRenderTarget.h"

#include "tests/engine/display/displayrender/tasks/dreSceneTaskTestSupport.h"

#include <algorithm>
#include <cstring>
#include <memory>

using namespace SceneTaskTest;

namespace
{
bool sameMatrix(const PSSG::PMatrix4& a, const PSSG::PMatrix4& b) { return std::memcmp(&a, &b, sizeof(a)) == 0; }

TEST(dreShadowBatchLayout, NineSplitsInOneBatchOrOneSplitInEachOfNine)
{
    dreShadowRenderer renderer;
    dreLayOutShadowBatches(renderer, false);
    ASSERT_EQ(9u, renderer.m_batches.size());
    for (uint32_t k = 0; k < 9; ++k)
    {
        EXPECT_EQ(1u << k, renderer.m_batches[k]->splitMask);
        EXPECT_EQ(1u, renderer.m_batches[k]->splitCount);
        EXPECT_EQ(8u, renderer.m_batches[k]->views.m_jitterSampleCount);
    }
    // The same number keeps the records; a toggle rebuilds them.
    const dreShadowRenderer::dreShadowSplitBatches* first = renderer.m_batches[0].get();
    dreLayOutShadowBatches(renderer, false);
    EXPECT_EQ(first, renderer.m_batches[0].get());
    dreLayOutShadowBatches(renderer, true);
    ASSERT_EQ(1u, renderer.m_batches.size());
    EXPECT_EQ(0x1FFu, renderer.m_batches[0]->splitMask);
    EXPECT_EQ(9u, renderer.m_batches[0]->splitCount);
    dreLayOutShadowBatches(renderer, false);
    EXPECT_EQ(9u, renderer.m_batches.size());
}

class dreShadowRenderTasksTest : public SceneTaskFixture
{
protected:
    void TearDown() override
    {
        if (m_renderer != nullptr)
            m_renderer->getShadowRenderer()->clearShadowSlots();
        SceneTaskFixture::TearDown();
    }
    // count casters of size class 4 along x near the origin, in the shadow
    // pass; drawn ones draw i + 1 triangles.
    void addCasters(wgaOcclusionManager& occlusion, int count, bool drawn = false)
    {
        PSSG::PShaderInstance* shader = makePassShader("shadowCaster", uint64_t(1) << 5);
        PSSG::PShaderInstance* drawnShader =
            drawn ? makeShader(makeDrawGroup("drawnCasterGroup", uint64_t(1) << 5, false), "drawnCaster") : nullptr;
        for (int i = 0; i < count; ++i)
        {
            PSSG::PRenderNode* node = nullptr;
            if (drawn)
            {
                PSSG::PRenderStreamInstance* instance = makeStripInstance(drawnShader, uint32_t(i + 1));
                ASSERT_NE(nullptr, instance);
                node = static_cast<PSSG::PRenderNode*>(instance->getRenderNode());
            }
            else
            {
                node = make<PSSG::PRenderNode>(("caster" + std::to_string(i)).c_str());
                auto* instance = make<PSSG::PRenderStreamInstance>(("casterInstance" + std::to_string(i)).c_str());
                ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, instance->setShaderInstance(shader, nullptr));
                ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, node->addRenderInstance(instance));
            }
            const PSSG::PMatrix4 matrix = PSSG::PMatrix4::translation(float(i) * 0.1f, 0, 0);
            node->setLocalMatrix(matrix);
            node->setGlobalMatrix(matrix);
            node->setBounds({-1, -1, -1, 0}, {1, 1, 1, 0});
            node->setNodeMask(4u << 7);
            occlusion.getGlobal().getShadowRenderNodes().dreRenderNodeCollection::registerRenderNode(node);
        }
    }
    // A cascaded sun high above, looking straight down, in the first slot
    // with its five splits (as the selection leaves it).
    void holdSun()
    {
        m_sun = std::make_unique<PSSG::PLightNode>(nullptr, "sun");
        m_sun->m_type = PSSG::PLightNode::c_directional;
        m_sun->m_shadowType = PSSG::PLightNode::c_shadowOrthogonal;
        m_sun->m_isCascaded = true;
        m_sun->m_attenuation = 200000.0f;
        m_sun->getGlobalMatrix() = PSSG::PMatrix4{{{1, 0, 0, 0}, {0, 0, -1, 0}, {0, 1, 0, 0}, {0, 50000, 0, 1}}};
        dreShadowRenderer::SShadowLightSlot& slot = m_renderer->getShadowRenderer()->getShadowLightSlot(0);
        slot.m_light = m_sun.get();
        slot.m_splitCount = dreShadowRenderer::c_cascadeSplitCount;
        slot.m_fade = 1.0f;
    }
    // At (0, 0, 50) looking down -Z at the casters.
    static PSSG::PCamera viewCamera()
    {
        PSSG::PCamera view;
        view.getProjection().m_farPlane = 100.0f;
        view.updateProjection();
        view.setWorldMatrix(PSSG::PMatrix4{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 50, 1}}});
        view.updateMatrices();
        return view;
    }
    // The view bits of the caster list's entries, their number and chunks.
    void casterBits(uint32_t& bits, uint32_t& entries, uint32_t& chunks) const
    {
        bits = entries = chunks = 0;
        const dreRenderList& casters = m_renderer->getShadowRenderer()->m_casterList;
        for (int32_t l = 0; l < dreRenderList::kListCount; ++l)
            for (const PBTreeNodeForRenderList* chunk = casters.getList(l).getRoot(); chunk != nullptr;
                 chunk = chunk->m_nextChunk, ++chunks)
                for (const PBTreeNodeForRenderList* node = chunk; node != nullptr; node = node->m_right, ++entries)
                    bits |= node->m_viewBits;
    }

    std::unique_ptr<PSSG::PLightNode> m_sun;
};

// Records that it ran.
class MarkTask : public uthTask
{
public:
    MarkTask(const char* name, std::vector<std::string>& order) : uthTask(name), m_order(order)
    {
        setAffinity(UTH_AFFINITY_ATTACHED);
    }
    void doWork(uthTaskWorker*) override { m_order.push_back(getName()); }

private:
    std::vector<std::string>& m_order;
};

TEST_F(dreShadowRenderTasksTest, EachBatchClearsTheShadowMapAfterThePassBeforeIt)
{
    startWorkers(2);
    dreShadowRenderer& shadows = *m_renderer->getShadowRenderer();
    shadows.bindRenderTargets();
    ASSERT_NE(nullptr, shadows.getShadowTarget());
    for (bool inlineMode : {true, false})
    {
        SCOPED_TRACE(inlineMode ? "inline" : "command lists");
        std::vector<std::string> order;
        auto* start = new uthBarrierTask();
        auto* end = new uthWaitableTask();
        auto* lights = new MarkTask("lightsSpawner", order);
        auto* before = new MarkTask("ssao", order);
        start->addSuccessor(before);
        lights->addSuccessor(end);
        shadows.createShadowRenderTasks(start, end, lights, nullptr, nullptr, before,
                                        m_renderer->getViewSet().m_cameras[11], nullptr,
                                        m_renderer->getOcclusionCulling(), -1, false, false, !inlineMode, nullptr);
        ASSERT_EQ(9u, shadows.m_batches.size());
        // Every render task follows the pass before the shadow maps.
        ASSERT_EQ(9u, before->getSuccessorCount());
        for (uint32_t k = 0; k < 9; ++k)
            EXPECT_STREQ("dreRenderShadowTask", before->getSuccessor(k)->getName());
        sent();
        start->release();
        ASSERT_TRUE(m_manager->releaseAndWork(end));
        // Nine batches, one depth clear each.
        const Log done = effects();
        EXPECT_EQ(9, std::count_if(done.begin(), done.end(),
                                   [](const std::string& e) { return e.rfind("ClearDepthStencilView", 0) == 0; }));
        std::sort(order.begin(), order.end());
        EXPECT_EQ((std::vector<std::string>{"lightsSpawner", "ssao"}), order) << "both ran";
        EXPECT_FLOAT_EQ(0.0f, static_cast<PSSG::PDX11ImmediateCommandList*>(m_list)->getClearDepth());
        EXPECT_EQ(shadows.getShadowTarget(), m_list->getTargets().m_depth);
        const uint32_t slices = m_list->getTargets().m_selection.m_sliceMask;
        EXPECT_TRUE(slices != 0 && (slices & (slices - 1)) == 0 && slices <= 0x100u) << "one split per batch";
        EXPECT_EQ(1u, m_list->getTargets().m_selection.m_sliceIndex);
    }
}

// The physics simulation the frame holds waits for the casters' batching,
// and the subgraph lets it go: its slot is empty once the tasks are made.
TEST_F(dreShadowRenderTasksTest, TheHeldPhysicsGateFollowsTheCasterBatching)
{
    startWorkers(2);
    dreShadowRenderer& shadows = *m_renderer->getShadowRenderer();
    shadows.bindRenderTargets();
    wgaFrameManager* frames = wgaFrameManager::s_create();
    ASSERT_NE(nullptr, frames);
    frames->renewBlockingPhysicBarrier();
    std::vector<std::string> order;
    auto* afterGate = new MarkTask("physics", order);
    frames->addTaskAfterBlockingPhysicBarrier(afterGate);
    auto* physicsDone = new uthWaitableTask();
    afterGate->addSuccessor(physicsDone);
    auto* start = new uthBarrierTask();
    auto* end = new uthWaitableTask();
    shadows.createShadowRenderTasks(start, end, nullptr, nullptr, nullptr, nullptr,
                                    m_renderer->getViewSet().m_cameras[11], nullptr, m_renderer->getOcclusionCulling(),
                                    -1, false, false, true, nullptr);
    EXPECT_EQ(nullptr, frames->m_blockingPhysicBarrier) << "released and cleared";
    EXPECT_TRUE(order.empty()) << "the batching has not run yet";
    start->release();
    ASSERT_TRUE(m_manager->releaseAndWork(end));
    ASSERT_TRUE(m_manager->releaseAndWork(physicsDone));
    EXPECT_EQ((std::vector<std::string>{"physics"}), order);
    wgaFrameManager::s_destroy();
}

// In command-list mode a batch's lists are recorded over the shadow map's
// slices of that batch (split 2 alone: slice mask 0x4, one slice).
TEST_F(dreShadowRenderTasksTest, ABatchsCommandListsBindItsSlicesOfTheShadowMap)
{
    startWorkers(0);
    dreShadowRenderer& shadows = *m_renderer->getShadowRenderer();
    shadows.bindRenderTargets();
    dreLayOutShadowBatches(shadows, false);
    dreShadowRenderer::dreShadowSplitBatches& batch = *shadows.m_batches[2];
    batch.views.m_cameraCount = 1;
    fill(0, 0);
    for (dreCommandListSet& set : batch.sets)
        set.prepare(false);
    dreShadowCommandListTaskSpawner spawner(m_lists.get(), batch, shadows.getShadowTarget(2));
    spawner.doWork(mainWorker());
    dreCommandListSet& opaque = batch.sets[dreShadowRenderer::dreShadowSplitBatches::c_opaque];
    ASSERT_NE(0u, opaque.getCommandListCount());
    for (uint32_t i = 0; i < opaque.getCommandListCount(); ++i)
    {
        const PSSG::PDX11CommandBinding* binding =
            PSSG::PDX11RenderDevice::getCommandBinding(opaque.getCommandListArray()[i]);
        ASSERT_NE(nullptr, binding);
        EXPECT_EQ(shadows.getShadowTarget(), binding->getTargets().m_depth);
        EXPECT_EQ(0x4u, binding->getTargets().m_selection.m_sliceMask);
        EXPECT_EQ(1u, binding->getTargets().m_selection.m_sliceIndex);
    }
    // The queued chunk tasks record, then the lists go with the sets.
    m_manager->workFor(10000.0, false);
    for (dreCommandListSet& set : batch.sets)
        set.prepare(false);
}

// A frame with one cascaded light: the preparation gives it the first five
// splits, the casters are collected once with a view bit for each split
// they cast in (those whose slice holds them), each
// batch views its own split and its depth pass draws the casters of it.
TEST_F(dreShadowRenderTasksTest, ACascadedLightsCastersAreDrawnIntoTheBatchesOfTheirSplits)
{
    startWorkers(2);
    dreShadowRenderer& shadows = *m_renderer->getShadowRenderer();
    shadows.bindRenderTargets();
    wgaOcclusionManager occlusion(nullptr);
    addCasters(occlusion, 3, true);
    holdSun();
    const PSSG::PCamera view = viewCamera();
    auto* start = new uthBarrierTask();
    auto* end = new uthWaitableTask();
    shadows.createShadowRenderTasks(start, end, nullptr, nullptr, nullptr, nullptr, view, &occlusion,
                                    m_renderer->getOcclusionCulling(), -1, false, false, false, nullptr);
    sent();
    start->release();
    ASSERT_TRUE(m_manager->releaseAndWork(end));

    ASSERT_EQ(5u, shadows.getSplitCount());
    EXPECT_FALSE(shadows.getShadowLightSlot(0).m_inactive);
    ASSERT_EQ(5u, shadows.m_casterViews.m_count);
    for (uint32_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ(i, shadows.m_casterViews.m_minSizeClass[i]) << i;
        EXPECT_EQ(shadows.getSplit(i).m_noCasters, shadows.m_casterViews.m_skip[i]) << i;
        const dreViewSet& batchViews = shadows.m_batches[i]->views;
        ASSERT_EQ(1u, batchViews.m_cameraCount) << i;
        EXPECT_TRUE(sameMatrix(shadows.getSplit(i).m_shadowMatrix,
                               PSSG::multiplyMatrices(batchViews.m_cameras[0].getViewProjectionMatrix(),
                                                      dreShadowRenderer::s_textureBias())))
            << i;
        EXPECT_TRUE(sameMatrix(view.getWorldMatrix(), batchViews.m_cameras[9].getWorldMatrix())) << i;
    }
    for (uint32_t i = 5; i < 9; ++i)
        EXPECT_EQ(0u, shadows.m_batches[i]->views.m_cameraCount) << i;
    uint32_t bits = 0, entries = 0, chunks = 0;
    casterBits(bits, entries, chunks);
    EXPECT_EQ(3u, entries);
    EXPECT_EQ(0x7u, bits) << "the first three cascades start at the view's near plane, the fourth far ahead";

    // Nine depth passes; the casters' draws follow the clears of the three
    // batches whose split they cast in.
    const Log done = effects();
    std::vector<int> drawsPerPass;
    for (const std::string& e : done)
        if (e.rfind("ClearDepthStencilView", 0) == 0)
            drawsPerPass.push_back(0);
        else if (e.rfind("Draw", 0) == 0 && !drawsPerPass.empty())
            ++drawsPerPass.back();
    ASSERT_EQ(9u, drawsPerPass.size());
    std::sort(drawsPerPass.begin(), drawsPerPass.end());
    EXPECT_EQ((std::vector<int>{0, 0, 0, 0, 0, 0, 3, 3, 3}), drawsPerPass);
}

// With bit 0x20 of the debug-display flags the render tasks tint the shadow
// lights: the cascaded one green, one with a single split red.
TEST_F(dreShadowRenderTasksTest, TheDebugFlagTintsCascadedLightsGreenAndOthersRed)
{
    startWorkers(2);
    dreShadowRenderer& shadows = *m_renderer->getShadowRenderer();
    shadows.bindRenderTargets();
    holdSun();
    PSSG::PLightNode lamp(nullptr, "lamp");
    lamp.m_type = PSSG::PLightNode::c_point;
    lamp.m_shadowType = PSSG::PLightNode::c_shadowPerspective;
    lamp.m_attenuation = 200.0f;
    dreShadowRenderer::SShadowLightSlot& slot = shadows.getShadowLightSlot(1);
    slot.m_light = &lamp;
    slot.m_splitCount = 1;
    const uint32_t flags = dreRenderShadowTask::c_tintShadowLights;
    auto* start = new uthBarrierTask();
    auto* end = new uthWaitableTask();
    shadows.createShadowRenderTasks(start, end, nullptr, nullptr, nullptr, nullptr, viewCamera(), nullptr,
                                    m_renderer->getOcclusionCulling(), -1, false, false, false, &flags);
    start->release();
    ASSERT_TRUE(m_manager->releaseAndWork(end));
    EXPECT_EQ((std::vector<int>{0, 255, 0, 0}), std::vector<int>(m_sun->m_debugColour, m_sun->m_debugColour + 4));
    EXPECT_EQ((std::vector<int>{255, 0, 0, 0}), std::vector<int>(lamp.m_debugColour, lamp.m_debugColour + 4));
    slot.m_light = nullptr;
}

// A debug split index of 2: the casters are batched for split 2 alone
// (bit 0x004), in one chunk; without it every split takes its own.
TEST_F(dreShadowRenderTasksTest, ADebugSplitRestrictsTheCastersToItsSplit)
{
    startWorkers(2);
    dreShadowRenderer& shadows = *m_renderer->getShadowRenderer();
    shadows.bindRenderTargets();
    wgaOcclusionManager occlusion(nullptr);
    addCasters(occlusion, 40);
    holdSun();
    const PSSG::PCamera view = viewCamera();
    for (int32_t debugSplit : {2, -1})
    {
        SCOPED_TRACE(debugSplit);
        auto* start = new uthBarrierTask();
        auto* end = new uthWaitableTask();
        shadows.createShadowRenderTasks(start, end, nullptr, nullptr, nullptr, nullptr, view, &occlusion,
                                        m_renderer->getOcclusionCulling(), debugSplit, false, false, true, nullptr);
        start->release();
        ASSERT_TRUE(m_manager->releaseAndWork(end));
        uint32_t bits = 0, entries = 0, chunks = 0;
        casterBits(bits, entries, chunks);
        EXPECT_EQ(40u, entries);
        EXPECT_EQ(debugSplit == 2 ? 0x4u : 0x7u, bits);
        EXPECT_EQ(1u, chunks) << "the batch size of 512 holds them all, and 0 is one chunk";
    }
}

} // namespace
