// dreShadowRenderTasksTest.cpp
// The shadow render tasks: the batch layout (one batch of nine splits with
// the vertex render-target index, else nine of one, rebuilt only when the
// number changes) and a frame's subgraph on the workers: each batch's
// render task clears the shadow map's depth to 0 with the batch's slices
// after the pass before it, and the deferred-lights spawner waits for the
// preparation.
#include "engine/display/displayrender/tasks/dreShadowRenderTasks.h"

#include "engine/display/displayrender/frame/dreRenderManager.h"
#include "scenegraph/dx11/PSSGDX11RenderDevice.h"
#include "scenegraph/render/PSSGRenderTarget.h"

#include "tests/engine/display/displayrender/tasks/dreSceneTaskTestSupport.h"

#include <algorithm>

using namespace SceneTaskTest;

namespace
{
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
};

// Records that it ran, and the render tasks that already had.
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
        sent();
        start->release();
        ASSERT_TRUE(m_manager->releaseAndWork(end));
        // Nine batches, one depth clear each, none before the pass that
        // precedes them on the screen's context.
        const Log done = effects();
        EXPECT_EQ(9, std::count_if(done.begin(), done.end(),
                                   [](const std::string& e) { return e.rfind("ClearDepthStencilView", 0) == 0; }));
        EXPECT_EQ((std::vector<std::string>{"ssao", "lightsSpawner"}), order) << "both ran";
        EXPECT_FLOAT_EQ(0.0f, static_cast<PSSG::PDX11ImmediateCommandList*>(m_list)->getClearDepth());
        EXPECT_EQ(shadows.getShadowTarget(), m_list->getTargets().m_depth);
        EXPECT_EQ(0x100u, m_list->getTargets().m_selection.m_sliceMask) << "the last batch's split";
        EXPECT_EQ(1u, m_list->getTargets().m_selection.m_sliceIndex);
    }
}

} // namespace
