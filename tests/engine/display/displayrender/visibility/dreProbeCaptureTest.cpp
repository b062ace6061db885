// dreProbeCaptureTest.cpp
// The frame's collection of the probes with its frustum tests and fade
// updates, once per probe.
#include "engine/display/displaynodes/dnoProbes.h"
#include "engine/display/displayrender/visibility/dreProbeCollector.h"
#include "engine/display/displayrender/visibility/dreRenderObjectCollection.h"
#include "scenegraph/nodes/PSSGCameraNode.h"

#include "tests/engine/display/displaynodes/dnoProbeTestSupport.h"

#include <gtest/gtest.h>

using namespace Tarvel;

namespace
{
// Two collections hold the same three probes, and one collector gathers both under the same frame
// number, as happens when a probe is reached twice in a frame. Later frames reuse the collector
// after clear(), while each probe carries its own fade weight from frame to frame.
class dreProbeCaptureTest : public wgaTest::ProbeFixture
{
};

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
    // Same frame number as the call before, so this pass must neither list a probe again nor step
    // its fade a second time.
    collector.collect(second, *camera, 5, 0.25f);
    ASSERT_EQ(1u, collector.getCubemapCount()) << "once, and not the disabled one";
    EXPECT_EQ(seen, collector.getCubemap(0).m_cubemap);
    EXPECT_FLOAT_EQ(1.0f, collector.getCubemap(0).m_weight) << "first seen: straight in";
    EXPECT_FLOAT_EQ(seen->getLocalFade().x, collector.getCubemap(0).m_localFade.x);
    // The disabled probe is still visited: it gets weight 0 and the stamp of frame 5, though it is
    // not listed.
    EXPECT_EQ(0.0f, off->getFadeWeight());
    EXPECT_EQ(5u, off->getFadeFrame());
    ASSERT_EQ(1u, collector.getProbeVolumeCount());
    EXPECT_FLOAT_EQ(0.9999f, collector.getProbeVolume(0).m_fadeCentre.x);

    // Culled on the next frame: fading out by the step.
    collector.clear();
    seen->setEnabled(false);
    collector.collect(first, *camera, 6, 0.25f);
    ASSERT_EQ(1u, collector.getCubemapCount());
    // One step down from full weight: 1 - 0.25 = 0.75. A probe stays listed while its weight is
    // above 0.
    EXPECT_FLOAT_EQ(0.75f, collector.getCubemap(0).m_weight);
    collector.clear();
    // A negative step skips the fade, so 0.75 drops straight to 0.
    collector.collect(first, *camera, 7, -1.0f);
    EXPECT_EQ(0u, collector.getCubemapCount()) << "fading off: out at once";
    first.clear();
    second.clear();
}

} // namespace
