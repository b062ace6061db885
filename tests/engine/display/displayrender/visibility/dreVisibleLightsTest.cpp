// dreVisibleLightsTest.cpp
// The frame's light, cubemap and probe-volume collection: the point light's
// projected size and minimum distance, the other light kinds' volumes, the
// enable test, a light taken once across collections and added lights,
// newly visible lights over frames, the G-buffer views leaving the outputs
// empty, probes listed twice appended twice, and the entry points' tasks.
#include "engine/display/displayrender/visibility/dreVisibleLights.h"

#include "engine/display/displayrender/draw/dreCommandListTask.h"
#include "engine/display/displayrender/visibility/dreOcclusionCulling.h"
#include "engine/display/displayrender/visibility/dreRenderObjectCollection.h"
#include "scenegraph/geometry/PSSGExtraBoundingVolumes.h"
#include "scenegraph/nodes/PSSGLightNode.h"
#include "tests/engine/display/displaynodes/dnoProbeTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace Tarvel;

namespace
{
// A camera at the origin looking along +x with p00 = 1 (90 degrees, square).
PSSG::PCamera lookingAlongX()
{
    PSSG::PCamera camera;
    // Half of 90 degrees is 45, whose tangent is 1, so with a square aspect the projection scales
    // by 1 and the projected size is just radius over distance.
    camera.getProjection().m_parameters[PSSG::PCameraProjection::c_fov] = 90.0f;
    camera.getProjection().m_parameters[PSSG::PCameraProjection::c_aspect] = 1.0f;
    // Far beyond the 300 units the lights in front of the camera reach, so the far plane decides
    // no case.
    camera.getProjection().m_farPlane = 100000.0f;
    camera.updateProjection();
    // The third row is the camera's third axis, (-1, 0, 0). The view goes along its negative,
    // which gives +x. The fourth row is the position, here the origin.
    camera.setWorldMatrix(PSSG::PMatrix4{{{0, 0, 1, 0}, {0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 0, 1}}});
    camera.updateMatrices();
    return camera;
}

// Holds one camera, two collections, a list of added lights and the culling object that makes the
// tasks. Tests fill the collections and place nodes, then call the static tests directly or run a
// task. The test framework builds a new fixture for each test, so no stamp or counter carries over
// from one to the next.
class dreVisibleLightsTest : public wgaTest::ProbeFixture
{
protected:
    void SetUp() override
    {
        ProbeFixture::SetUp();
        // The order matters: lights come out in the order of the collections, so a light of the
        // first precedes one that only the second has.
        m_collections.push_back(&m_first);
        m_collections.push_back(&m_second);
    }

    // A point light of radius at (x, y, 0), switched on and bright.
    PSSG::PLightNode* light(const char* name, int32_t type, float x, float y = 0.0f, float radius = 2.0f)
    {
        auto* made = add<PSSG::PLightNode>(&PSSG::PLightNode::s_element, name, sceneRoot());
        // Passed on as null, for the test to assert on before it uses the light.
        if (made == nullptr)
            return nullptr;
        made->m_type = type;
        // The one length of the light: a point light's radius, and the reach of a spot or of a
        // culled directional light's box.
        made->m_attenuation = radius;
        made->m_intensity = 1.0f;
        made->m_outerConeAngle = 30.0f;
        // Past any channel count, so no channel factor applies and the intensity alone counts
        // until a test picks a channel.
        made->m_nightDayChannel = 0xFFFFFFFFu;
        place(*made, PSSG::PMatrix4::translation(x, y, 0.0f));
        return made;
    }
    // Writes the same matrix as local and global, so a node's new place holds at once, without a
    // scene update. The two agree only under a parent that has no transform of its own.
    static void place(PSSG::PNode& node, const PSSG::PMatrix4& matrix)
    {
        node.setLocalMatrix(matrix);
        node.setGlobalMatrix(matrix);
    }

    // One frame's collection by the object's entry point, run at once.
    std::vector<PSSG::PLightNode*> collect(uint64_t frame, const dreLightCollectionSettings& settings = {})
    {
        // A new list for each call, so the result holds this frame's lights only. The settings are
        // passed field by field and m_lowQualityExclusion is not among them: setting it has no
        // effect here, and the enable test checks it by calling s_isEnabled itself.
        CommonCore::tvVector<PSSG::PLightNode*> output;
        // The caller owns the task it gets back. Both links are null, as nothing schedules it, and
        // being declared after output it is destroyed before the list it was given.
        std::unique_ptr<uthTask> task(m_culling.addCollectVisibleLightsTask(
            nullptr, nullptr, output, m_added, m_collections, m_camera, frame, settings.m_directLights,
            settings.m_bakedLights, settings.m_channelFactors, settings.m_channelCount, settings.m_screenArea,
            settings.m_minDistance));
        task->doWork(nullptr);
        return std::vector<PSSG::PLightNode*>(output.begin(), output.end());
    }

    PSSG::PCamera m_camera = lookingAlongX();
    dreRenderObjectCollection m_first{"first"};
    dreRenderObjectCollection m_second{"second"};
    // Pointers to the two members above, filled by SetUp; the fixture owns the collections.
    CommonCore::tvVector<dreRenderObjectCollection*> m_collections;
    // Lights handed to the collection besides those of the collections; empty unless a test fills
    // it.
    CommonCore::tvVector<PSSG::PLightNode*> m_added;
    // Keeps the collection counter and the G-buffer view switch from one call to the next within a
    // test.
    dreOcclusionCulling m_culling;
};

TEST_F(dreVisibleLightsTest, APointLightIsTakenByItsProjectedSizeOrNearness)
{
    // Radius 2 at distance 100 projects to 0.02, at 300 to 0.0067.
    struct Case
    {
        float x, y, threshold, minDistance;
        bool visible;
    };
    // Case three is too small at 0.0067 but lies within the minimum distance of 301. Case five
    // sits on the camera, where radius over distance has no finite value, and must still pass. A
    // threshold of 0 lets no light through from behind. The last two straddle the side plane y =
    // x: at y 103 the centre is 3 / 1.414 = 2.12 outside, more than the radius 2, while at 101 it
    // is 0.71 and the sphere reaches in.
    const Case cases[] = {
        {100.0f, 0.0f, 0.01f, 0.0f, true},   {300.0f, 0.0f, 0.01f, 0.0f, false}, {300.0f, 0.0f, 0.01f, 301.0f, true},
        {300.0f, 0.0f, 0.0f, 0.0f, true},    {0.0f, 0.0f, 0.01f, 0.0f, true},    {-100.0f, 0.0f, 0.0f, 0.0f, false},
        {100.0f, 103.0f, 0.0f, 0.0f, false}, {100.0f, 101.0f, 0.0f, 0.0f, true},
    };
    PSSG::PLightNode* point = light("point", PSSG::PLightNode::c_point, 0.0f);
    ASSERT_NE(nullptr, point);
    PSSG::PVector4 planes[6];
    // Computed once, since only the light moves between the cases.
    PSSG::Extra::computeViewVolumePlanes(planes, m_camera.getViewProjectionMatrix());
    for (const Case& c : cases)
    {
        place(*point, PSSG::PMatrix4::translation(c.x, c.y, 0.0f));
        // Made anew for each case, so only the two fields set below differ from the defaults.
        dreLightCollectionSettings settings;
        settings.m_screenArea = c.threshold;
        settings.m_minDistance = c.minDistance;
        EXPECT_EQ(c.visible, dreCollectVisibleLightsTask::s_isVisible(*point, m_camera, planes, settings))
            << "at (" << c.x << ", " << c.y << ") threshold " << c.threshold << " minimum " << c.minDistance;
    }
}

TEST_F(dreVisibleLightsTest, SpotDirectionalAndOtherKindsByTheirVolumes)
{
    PSSG::PVector4 planes[6];
    PSSG::Extra::computeViewVolumePlanes(planes, m_camera.getViewProjectionMatrix());
    const dreLightCollectionSettings settings;
    // A spot behind the camera shines along its minus third axis: towards
    // the view along +x, away from it along -x.
    PSSG::PLightNode* spot = light("spot", PSSG::PLightNode::c_spot, -50.0f, 0.0f, 100.0f);
    ASSERT_NE(nullptr, spot);
    // The third axis is (-1, 0, 0), so the spot shines along +x. From -50 with a reach of 100 it
    // gets to x = 50, past the camera at 0 and into the view.
    const PSSG::PMatrix4 towards{{{0, 0, 1, 0}, {0, 1, 0, 0}, {-1, 0, 0, 0}, {-50, 0, 0, 1}}};
    // The third axis turned round: the cone now runs from -50 to -150, all of it behind the
    // camera.
    const PSSG::PMatrix4 away{{{0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {-50, 0, 0, 1}}};
    place(*spot, towards);
    EXPECT_TRUE(dreCollectVisibleLightsTask::s_isVisible(*spot, m_camera, planes, settings));
    place(*spot, away);
    EXPECT_FALSE(dreCollectVisibleLightsTask::s_isVisible(*spot, m_camera, planes, settings));

    // A million units behind the camera, so a test by position would drop it.
    PSSG::PLightNode* sun = light("sun", PSSG::PLightNode::c_directional, -1.0e6f);
    // In front of the camera, so its kind and not its place is what rules it out.
    PSSG::PLightNode* ambient = light("ambient", PSSG::PLightNode::c_ambient, 10.0f);
    ASSERT_NE(nullptr, sun);
    ASSERT_NE(nullptr, ambient);
    EXPECT_TRUE(dreCollectVisibleLightsTask::s_isVisible(*sun, m_camera, planes, settings)) << "always";
    EXPECT_FALSE(dreCollectVisibleLightsTask::s_isVisible(*ambient, m_camera, planes, settings)) << "never";

    // A culled directional light: its box (20 wide, 100 deep) in front of
    // the camera, then far behind it.
    PSSG::PLightNode* box = light("box", PSSG::PLightNode::c_directionalCull, 50.0f, 0.0f, 100.0f);
    ASSERT_NE(nullptr, box);
    // From -10 to 10 on both axes gives the width of 20.
    box->m_left = box->m_bottom = -10.0f;
    box->m_right = box->m_top = 10.0f;
    place(*box, PSSG::PMatrix4{{{0, 0, 1, 0}, {0, 1, 0, 0}, {-1, 0, 0, 0}, {50, 0, 0, 1}}});
    EXPECT_TRUE(dreCollectVisibleLightsTask::s_isVisible(*box, m_camera, planes, settings));
    // At -500 a box 100 deep cannot reach the camera at 0, whichever way it points.
    place(*box, PSSG::PMatrix4{{{0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {-500, 0, 0, 1}}});
    EXPECT_FALSE(dreCollectVisibleLightsTask::s_isVisible(*box, m_camera, planes, settings));
}

TEST_F(dreVisibleLightsTest, TheEnableTest)
{
    PSSG::PLightNode* lamp = light("lamp", PSSG::PLightNode::c_point, 10.0f);
    ASSERT_NE(nullptr, lamp);
    // Channel 0 is fully off and channel 1 at half; any index from 2 on is past the end.
    const float factors[2] = {0.0f, 0.5f};
    struct Case
    {
        const char* what;
        bool enabled, qualityFlag, lowQuality, baked, direct, bakedSwitch;
        uint32_t channel;
        float intensity;
        bool expected;
    };
    // The factor scales the intensity before the test: 1.0 * 0.5 passes, 0.0019 * 0.5 = 0.00095 is
    // too dim. Channel 2 with a count of 2 must pass without its factor being read. An intensity
    // of -1 counts as lit, so a plain test for above zero would fail that row. A baked light
    // follows the baked switch alone, the others the direct switch alone.
    const Case cases[] = {
        {"plain", true, false, false, false, true, false, 0xFFFFFFFFu, 1.0f, true},
        {"inactive", false, false, false, false, true, true, 0xFFFFFFFFu, 1.0f, false},
        {"quality flag at high quality", true, true, false, false, true, false, 0xFFFFFFFFu, 1.0f, true},
        {"quality flag at low quality", true, true, true, false, true, false, 0xFFFFFFFFu, 1.0f, false},
        {"channel at 0", true, false, false, false, true, false, 0u, 1.0f, false},
        {"channel at half", true, false, false, false, true, false, 1u, 1.0f, true},
        {"channel at half, dim", true, false, false, false, true, false, 1u, 0.0019f, false},
        {"channel past the count", true, false, false, false, true, false, 2u, 1.0f, true},
        {"negative intensity", true, false, false, false, true, false, 0xFFFFFFFFu, -1.0f, true},
        {"direct off", true, false, false, false, false, true, 0xFFFFFFFFu, 1.0f, false},
        {"baked, baked on", true, false, false, true, false, true, 0xFFFFFFFFu, 1.0f, true},
        {"baked, baked off", true, false, false, true, true, false, 0xFFFFFFFFu, 1.0f, false},
    };
    for (const Case& c : cases)
    {
        // Each field a row names is written every time, as the same lamp serves all rows and would
        // otherwise keep the last row's state.
        lamp->setEnabled(c.enabled);
        lamp->m_isDisabledByQualitySettings = c.qualityFlag;
        lamp->m_isBakedInLightVolume = c.baked;
        lamp->m_nightDayChannel = c.channel;
        lamp->m_intensity = c.intensity;
        dreLightCollectionSettings settings;
        settings.m_lowQualityExclusion = c.lowQuality;
        settings.m_directLights = c.direct;
        settings.m_bakedLights = c.bakedSwitch;
        settings.m_channelFactors = factors;
        settings.m_channelCount = 2;
        EXPECT_EQ(c.expected, dreCollectVisibleLightsTask::s_isEnabled(*lamp, settings)) << c.what;
    }
}

TEST_F(dreVisibleLightsTest, ALightIsTakenOnceAndNewlyVisibleAfterAFrameUnseen)
{
    PSSG::PLightNode* shared = light("shared", PSSG::PLightNode::c_point, 10.0f);
    PSSG::PLightNode* own = light("own", PSSG::PLightNode::c_point, 20.0f);
    PSSG::PLightNode* extra = light("extra", PSSG::PLightNode::c_point, 30.0f);
    PSSG::PLightNode* behind = light("behind", PSSG::PLightNode::c_point, -30.0f);
    ASSERT_TRUE(shared && own && extra && behind);
    ASSERT_TRUE(m_first.add(shared));
    ASSERT_TRUE(m_second.add(shared));
    ASSERT_TRUE(m_second.add(own));
    ASSERT_TRUE(m_second.add(behind));
    m_added.push_back(shared); // already collected this frame
    m_added.push_back(extra);
    // Also in the second collection; it must stay out by both routes, so added lights pass the
    // visibility test too.
    m_added.push_back(behind);

    // The first collection, then the second, then the added lights. The shared light is listed
    // three times and comes out once, at its first place.
    EXPECT_EQ((std::vector<PSSG::PLightNode*>{shared, own, extra}), collect(10));
    // The stamp marks the light as taken in this collection. The counter moves on with each
    // collection, so old stamps go stale and need no clearing.
    EXPECT_EQ(m_culling.getLightCollectionCounter(), shared->m_collectStamp);
    EXPECT_EQ(10u, shared->m_timeStampVisibility);
    EXPECT_TRUE(shared->m_newlyVisible) << "never seen before";
    EXPECT_EQ(0u, extra->m_timeStampVisibility) << "added lights are not stamped";
    EXPECT_EQ(0u, extra->m_collectStamp);

    // Frame 11 follows at once; frame 13 after a frame unseen.
    (void)collect(11);
    // Last seen in frame 10, and 11 - 10 = 1: seen without a gap.
    EXPECT_FALSE(shared->m_newlyVisible);
    (void)collect(13);
    // Last seen in frame 11, and 13 - 11 = 2: frame 12 lies between, so the light is new again.
    EXPECT_TRUE(shared->m_newlyVisible);
    // It counts collections, not frames: three calls, though the frames went from 10 to 13.
    EXPECT_EQ(3u, m_culling.getLightCollectionCounter());

    // A stamp far ahead of the frame (a counter restarted) wraps in
    // unsigned arithmetic: the light counts as newly visible.
    shared->m_timeStampVisibility = 1000;
    (void)collect(14);
    // 14 - 1000 becomes a huge number and not -986, so it is above 1 like any other gap; a signed
    // difference would call the light seen before.
    EXPECT_TRUE(shared->m_newlyVisible);
}

TEST_F(dreVisibleLightsTest, GBufferViewsLeaveEveryOutputEmpty)
{
    PSSG::PLightNode* lamp = light("lamp", PSSG::PLightNode::c_point, 10.0f);
    auto* cube = probe<dnoCubemap>("cube");
    auto* volume = probe<dnoLightProbeVolume>("volume");
    ASSERT_TRUE(lamp && cube && volume);
    place(*cube, PSSG::PMatrix4::translation(10.0f, 0.0f, 0.0f));
    place(*volume, PSSG::PMatrix4::translation(10.0f, 0.0f, 0.0f));
    // One collection holds all three kinds, and each task picks out its own.
    ASSERT_TRUE(m_first.add(lamp));
    ASSERT_TRUE(m_first.add(cube));
    ASSERT_TRUE(m_first.add(volume));
    // The round with the view off comes first as the control: each output gets one node, so the
    // empty outputs of the second round are due to the view alone.
    for (const bool view : {false, true})
    {
        m_culling.setGBufferView(view);
        CommonCore::tvVector<PSSG::PNode*> cubemaps;
        CommonCore::tvVector<PSSG::PNode*> volumes;
        std::unique_ptr<uthTask> cubeTask(
            m_culling.addCollectVisibleCubemapsTask(nullptr, cubemaps, m_collections, m_camera));
        std::unique_ptr<uthTask> volumeTask(
            m_culling.addCollectVisibleLightProbeVolumesTask(nullptr, volumes, m_collections, m_camera));
        cubeTask->doWork(nullptr);
        volumeTask->doWork(nullptr);
        // The bool adds 0 or 1, which gives the frames 20 and 21.
        EXPECT_EQ(view ? 0u : 1u, collect(uint64_t(20 + view)).size()) << view;
        EXPECT_EQ(view ? 0u : 1u, cubemaps.size()) << view;
        EXPECT_EQ(view ? 0u : 1u, volumes.size()) << view;
    }
}

TEST_F(dreVisibleLightsTest, ProbesListedInTwoCollectionsAreAppendedTwice)
{
    auto* seen = probe<dnoCubemap>("seen");
    auto* behind = probe<dnoCubemap>("behind");
    auto* off = probe<dnoCubemap>("off");
    auto* volume = probe<dnoLightProbeVolume>("volume");
    ASSERT_TRUE(seen && behind && off && volume);
    place(*seen, PSSG::PMatrix4::translation(10.0f, 0.0f, 0.0f));
    place(*behind, PSSG::PMatrix4::translation(-500.0f, 0.0f, 0.0f));
    place(*off, PSSG::PMatrix4::translation(10.0f, 0.0f, 0.0f));
    place(*volume, PSSG::PMatrix4::translation(10.0f, 0.0f, 0.0f));
    // It stands where the seen probe does, so only the switch can keep it out.
    off->setEnabled(false);
    for (dreRenderObjectCollection* collection : {&m_first, &m_second})
    {
        ASSERT_TRUE(collection->add(seen));
        ASSERT_TRUE(collection->add(behind));
        ASSERT_TRUE(collection->add(off));
        ASSERT_TRUE(collection->add(volume));
    }
    CommonCore::tvVector<PSSG::PNode*> cubemaps;
    CommonCore::tvVector<PSSG::PNode*> volumes;
    std::unique_ptr<uthTask> cubeTask(
        m_culling.addCollectVisibleCubemapsTask(nullptr, cubemaps, m_collections, m_camera));
    std::unique_ptr<uthTask> volumeTask(
        m_culling.addCollectVisibleLightProbeVolumesTask(nullptr, volumes, m_collections, m_camera));
    cubeTask->doWork(nullptr);
    volumeTask->doWork(nullptr);
    // Unlike lights, probes get no once-only stamp, so whoever reads the list must expect repeats.
    // The probe behind and the disabled one are missing from both passes, and the volume goes only
    // to its own list.
    EXPECT_EQ((std::vector<PSSG::PNode*>{seen, seen}), std::vector<PSSG::PNode*>(cubemaps.begin(), cubemaps.end()));
    EXPECT_EQ((std::vector<PSSG::PNode*>{volume, volume}), std::vector<PSSG::PNode*>(volumes.begin(), volumes.end()));
}

TEST_F(dreVisibleLightsTest, TheEntryPointsMakeTheirTasksBetweenStartAndFinish)
{
    // Only the links and labels are checked here; no task is run. Both ends are declared before
    // the tasks and so outlive them.
    dreEmptyTask start("start");
    dreEmptyTask finish("finish");
    CommonCore::tvVector<PSSG::PLightNode*> lights;
    CommonCore::tvVector<PSSG::PNode*> cubemaps;
    // No factors with a count of 0: every channel is past the end.
    std::unique_ptr<uthTask> lightTask(m_culling.addCollectVisibleLightsTask(
        &start, &finish, lights, m_added, m_collections, m_camera, 1, true, true, nullptr, 0, 0.0f, 0.0f));
    std::unique_ptr<uthTask> cubeTask(
        m_culling.addCollectVisibleCubemapsTask(&start, cubemaps, m_collections, m_camera));
    EXPECT_STREQ("dreCollectVisibleLightsTask", lightTask->getName());
    EXPECT_STREQ("Collect Visible Lights Task", lightTask->getProfileLabel());
    EXPECT_EQ(0xFFD800u, lightTask->getProfileColor());
    EXPECT_EQ(4, lightTask->getPriority());
    EXPECT_STREQ("dreCollectVisibleCubemapsTask", cubeTask->getName());
    EXPECT_STREQ("Collect Visible IBL Task", cubeTask->getProfileLabel());
    EXPECT_EQ(0xFF6A00u, cubeTask->getProfileColor());
    EXPECT_EQ(int32_t(UTH_AFFINITY_ANY), cubeTask->getAffinity());
    // Successors stand in the order of the calls above, the light task first.
    ASSERT_EQ(2u, start.getSuccessorCount());
    EXPECT_EQ(lightTask.get(), start.getSuccessor(0));
    EXPECT_EQ(cubeTask.get(), start.getSuccessor(1));
    ASSERT_EQ(1u, lightTask->getSuccessorCount());
    EXPECT_EQ(&finish, lightTask->getSuccessor(0));
    // The cubemap entry point takes no finish task, so whoever needs its output must link the wait
    // itself.
    EXPECT_EQ(0u, cubeTask->getSuccessorCount());
}
} // namespace
