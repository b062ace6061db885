// dreProbeCaptureTest.cpp
// The render side of the probes: capture requests per key time, around the
// current time, for one capture a day and per light bounce; the frame's
// collection with its frustum tests and fade updates, once per probe.
#include "engine/appli/appTarvelInterface.h"
#include "engine/display/displaynodes/dnoProbes.h"
#include "engine/display/displayrender/lighting/dreCubemapRenderer.h"
#include "engine/display/displayrender/visibility/dreProbeCollector.h"
#include "engine/display/displayrender/visibility/dreRenderObjectCollection.h"
#include "scenegraph/nodes/PSSGCameraNode.h"

#include "tests/engine/display/displaynodes/dnoProbeTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Tarvel;

namespace
{
class dreProbeCaptureTest : public wgaTest::ProbeFixture
{
protected:
    static std::vector<float> times(const dreCubemapRenderer& renderer)
    {
        std::vector<float> out;
        for (uint32_t i = 0; i < renderer.getRequestCount(); ++i)
            out.push_back(renderer.getRequest(i).m_time);
        return out;
    }
};

TEST_F(dreProbeCaptureTest, CaptureRequestsFollowTheKeyTimesTheEntriesAndTheBounces)
{
    appTarvelInterface::s_getInstance()->setTimeOfDay(10.0f);
    dreCubemapRenderer renderer;
    auto* cube = probe<dnoCubemap>("cube");

    renderer.setRenderRequest(cube, false);
    EXPECT_EQ((std::vector<float>{10.0f}), times(renderer)) << "no key times: the current time";
    renderer.clearRequests();
    const float keys[] = {18.0f, 6.0f, 12.0f};
    renderer.setKeyTimes(keys, 3);
    renderer.setRenderRequest(cube, false);
    EXPECT_EQ((std::vector<float>{6.0f, 12.0f, 18.0f}), times(renderer));
    renderer.clearRequests();
    std::vector<float> many(60, 1.0f);
    renderer.setKeyTimes(many.data(), uint32_t(many.size()));
    EXPECT_EQ(dreCubemapRenderer::c_maxKeyTimes, renderer.getKeyTimeCount());
    renderer.setKeyTimes(keys, 3);

    entry<dnoCubemapEntry>(*cube, "morning", 6.0f);
    entry<dnoCubemapEntry>(*cube, "evening", 18.0f);
    renderer.setRenderRequest(cube, true);
    EXPECT_EQ((std::vector<float>{6.0f, 18.0f}), times(renderer)) << "the entries around 10 h";
    renderer.clearRequests();
    cube->setNoDayNightCycle(true);
    renderer.setRenderRequest(cube, false);
    EXPECT_EQ((std::vector<float>{10.0f}), times(renderer));
    renderer.clearRequests();

    auto* volume = probe<dnoLightProbeVolume>("volume");
    volume->setNumberOfBounces(3);
    renderer.setRenderRequest(volume, false);
    ASSERT_EQ(9u, renderer.getRequestCount());
    EXPECT_EQ(2u, renderer.getRequest(8).m_bounce);
    EXPECT_EQ(volume, renderer.getRequest(0).m_probe);
    const struct
    {
        uint32_t m_quality;
        uint32_t m_requests;
    } qualities[] = {{dreCubemapRenderer::QUALITY_HALF, 3}, {dreCubemapRenderer::QUALITY_QUARTER, 3}, {7, 3}};
    for (const auto& q : qualities)
    {
        renderer.clearRequests();
        renderer.setQuality(q.m_quality);
        renderer.setRenderRequest(volume, false);
        EXPECT_EQ(q.m_requests, renderer.getRequestCount()) << "at least one bounce at quality " << q.m_quality;
    }
}

TEST_F(dreProbeCaptureTest, TheFrameCollectsEachProbeOnceWithWhatTheLightPassReads)
{
    // Boxes around the camera are seen; a disabled one never is.
    auto* seen = probe<dnoCubemap>("seen", 5000.0f, 5000.0f, 5000.0f);
    auto* off = probe<dnoCubemap>("off", 5000.0f, 5000.0f, 5000.0f);
    off->setEnabled(false);
    auto* volume = probe<dnoLightProbeVolume>("volume", 5000.0f, 5000.0f, 5000.0f);
    auto* camera = add<PSSG::PCameraNode>(&PSSG::PCameraNode::s_element, "camera", sceneRoot());
    ASSERT_NE(nullptr, camera);
    camera->updateGlobalMatrix();
    camera->updateInverseGlobalMatrix();
    dreRenderObjectCollection first("first");
    dreRenderObjectCollection second("second");
    for (PSSG::PNode* node :
         {static_cast<PSSG::PNode*>(seen), static_cast<PSSG::PNode*>(off), static_cast<PSSG::PNode*>(volume)})
    {
        ASSERT_TRUE(first.add(node));
        ASSERT_TRUE(second.add(node));
    }

    dreProbeCollector collector;
    collector.collect(first, *camera, 5, 0.25f);
    collector.collect(second, *camera, 5, 0.25f);
    ASSERT_EQ(1u, collector.getCubemapCount()) << "once, and not the disabled one";
    EXPECT_EQ(seen, collector.getCubemap(0).m_cubemap);
    EXPECT_FLOAT_EQ(1.0f, collector.getCubemap(0).m_weight) << "first seen: straight in";
    EXPECT_FLOAT_EQ(seen->getLocalFade().x, collector.getCubemap(0).m_localFade.x);
    EXPECT_EQ(0.0f, off->getFadeWeight());
    EXPECT_EQ(5u, off->getFadeFrame());
    ASSERT_EQ(1u, collector.getProbeVolumeCount());
    EXPECT_FLOAT_EQ(0.9999f, collector.getProbeVolume(0).m_fadeCentre.x);

    // Culled on the next frame: fading out by the step.
    collector.clear();
    seen->setEnabled(false);
    collector.collect(first, *camera, 6, 0.25f);
    ASSERT_EQ(1u, collector.getCubemapCount());
    EXPECT_FLOAT_EQ(0.75f, collector.getCubemap(0).m_weight);
    collector.clear();
    collector.collect(first, *camera, 7, -1.0f);
    EXPECT_EQ(0u, collector.getCubemapCount()) << "fading off: out at once";
    first.clear();
    second.clear();
}

} // namespace
