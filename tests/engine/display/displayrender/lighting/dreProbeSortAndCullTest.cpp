// dreProbeSortAndCullTest.cpp
// The frame's sort and cull of cubemaps and probe volumes: hiding by fade
// distance and by screen size, the LodDistanceQuality table (for cubemaps
// even with the threshold off, for volumes only with it on), one fade step
// a frame down to the drop, both sort orders, and an object listed twice.
#include "engine/display/displayrender/lighting/dreProbeSortAndCull.h"

#include "engine/display/displaynodes/dnoProbes.h"

#include "tests/engine/display/displaynodes/dnoProbeTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Tarvel;

namespace
{
class dreProbeSortAndCullTest : public wgaTest::ProbeFixture
{
protected:
    // A cubemap without fade margin, scaled by scale, at (x, 0, 0).
    dnoCubemap* cubemap(const char* name, float x, float scale = 1.0f, float fadeDistance = -1.0f,
                        int32_t priority = 100)
    {
        auto* made = probe<dnoCubemap>(name, scale, scale, scale);
        made->setFadeIn(PSSG::PVector4{0.0f, 0.0f, 0.0f, 0.0f});
        // With a distance of 0 or more untested here, the default of -1 sets no distance limit and
        // leaves the decision to the size on screen.
        made->setCullingDistance(fadeDistance);
        made->setPriority(priority);
        place(*made, x);
        return made;
    }
    dnoLightProbeVolume* volume(const char* name, float scale, float density, int32_t priority)
    {
        auto* made = probe<dnoLightProbeVolume>(name, scale, scale, scale);
        // Together with the box the density gives the probe count that breaks ties in the volume
        // order: 50 over 20 units makes 10 probes an axis.
        made->setDensity(PSSG::PVector4{density, density, density, 0.0f});
        made->setPriority(priority);
        return made;
    }
    static void place(PSSG::PNode& node, float x)
    {
        PSSG::PMatrix4 local = node.getLocalMatrix();
        // Replaces just the translation row, so the scale in the other rows survives. The global
        // matrix is refreshed at once because a test may cull straight after moving a node.
        local.m_rows[3] = PSSG::PVector4{x, 0.0f, 0.0f, 1.0f};
        node.setLocalMatrix(local);
        node.updateGlobalMatrix();
    }
    // A 90-degree view at the origin: (2 tan 45)^2 = 4.
    static dreProbeCullView view(uint64_t frame, float step = 0.25f, float threshold = 0.75f, int32_t quality = -1)
    {
        dreProbeCullView v;
        v.m_verticalFov = 90.0f;
        v.m_frame = frame;
        v.m_fadeStep = step;
        v.m_occlusionThreshold = threshold;
        v.m_lodDistanceQuality = quality;
        return v;
    }
    static std::vector<PSSG::PNode*> cull(std::vector<PSSG::PNode*> nodes, const dreProbeCullView& v,
                                          bool volumes = false)
    {
        // The task filters and sorts this list in place, so what is left in it afterwards, in its
        // order, is the result. The caller's nodes were copied and stay as they were.
        CommonCore::tvVector<PSSG::PNode*> visible;
        for (PSSG::PNode* node : nodes)
            visible.push_back(node);
        if (volumes)
        {
            dreSortAndCullLightProbeVolumesTask task(visible, v);
            EXPECT_STREQ("Sort and Cull Light Probe Volumes", task.getName());
            task.doWork(nullptr);
        }
        else
        {
            dreSortAndCullCubemapsTask task(visible, v);
            EXPECT_STREQ("Sort and Cull Cubemaps", task.getName());
            task.doWork(nullptr);
        }
        return std::vector<PSSG::PNode*>(visible.begin(), visible.end());
    }
};

TEST_F(dreProbeSortAndCullTest, TheLodDistanceQualityTable)
{
    const struct
    {
        int32_t m_quality;
        float m_c;
        float m_e;
    } table[] = {{-1, 0.3f, 1.0f}, {0, 1.0f, 0.5625f},   {1, 1.0f, 0.5625f}, {2, 0.75f, 1.0f},
                 {3, 0.5f, 2.25f}, {4, -0.5f, 10000.0f}, {5, 0.3f, 1.0f}};
    for (const auto& row : table)
    {
        float c = 0.3f;
        float e = 7.0f;
        dreLodDistanceCulling(row.m_quality, c, e);
        EXPECT_EQ(row.m_c, c) << row.m_quality;
        EXPECT_EQ(row.m_e, e) << row.m_quality;
    }
}

TEST_F(dreProbeSortAndCullTest, CubemapsHideByFadeDistanceOrScreenSize)
{
    // Each case on fresh cubemaps in frame 5: a shown one jumps in, a
    // hidden one has nothing to show and leaves.
    const struct
    {
        const char* m_what;
        float m_x;
        float m_scale;
        float m_fadeDistance;
        float m_threshold;
        int32_t m_quality;
        bool m_kept;
    } cases[] = {
        {"within the fade distance", 50.0f, 1.0f, 100.0f, 0.75f, -1, true},
        {"beyond it", 150.0f, 1.0f, 100.0f, 0.75f, -1, false},
        {"within it, but e = 0.5625 at quality 0", 80.0f, 1.0f, 100.0f, 0.75f, 0, false},
        {"within it at quality 2", 80.0f, 1.0f, 100.0f, 0.75f, 2, true},
        // s = 3 (2 scale)^2, d = x^2, g = 4: sqrt(12 / 400) = 0.17.
        {"too small on screen", 10.0f, 1.0f, -1.0f, 0.75f, -1, false},
        {"large enough", 10.0f, 10.0f, -1.0f, 0.75f, -1, true},
        {"occlusion off keeps it", 10.0f, 1.0f, -1.0f, -0.75f, -1, true},
        {"but the quality table turns culling on again", 10.0f, 1.0f, -1.0f, -0.75f, 2, false},
        {"quality 4 keeps everything", 1.0e6f, 1.0f, 1.0f, 0.75f, 4, true},
    };
    uint32_t n = 0;
    for (const auto& c : cases)
    {
        // Each case gets a cubemap of its own, because the fade weight and the last frame are kept
        // on the object and would carry over.
        dnoCubemap* cube = cubemap(("case" + std::to_string(n++)).c_str(), c.m_x, c.m_scale, c.m_fadeDistance);
        const std::vector<PSSG::PNode*> kept = cull({cube}, view(5, 0.25f, c.m_threshold, c.m_quality));
        EXPECT_EQ(c.m_kept, kept.size() == 1) << c.m_what;
        EXPECT_EQ(c.m_kept ? 1.0f : 0.0f, cube->getFadeWeight()) << c.m_what;
    }
}

TEST_F(dreProbeSortAndCullTest, OneFadeStepAFrameAndAHiddenCubemapStaysUntilFadedOut)
{
    dnoCubemap* cube = cubemap("cube", 50.0f, 1.0f, 100.0f);
    // A new cubemap takes a single step in frame 1 but jumps in frame 5, as in the test before:
    // its first frame counts as following frame 0.
    EXPECT_EQ(1u, cull({cube}, view(1)).size());
    EXPECT_FLOAT_EQ(0.25f, cube->getFadeWeight());
    // Listed twice, and sorted again in the same frame: one step only, and
    // kept twice.
    EXPECT_EQ((std::vector<PSSG::PNode*>{cube, cube}), cull({cube, cube}, view(1)));
    EXPECT_FLOAT_EQ(0.25f, cube->getFadeWeight());
    EXPECT_EQ(2u, cull({cube, cube}, view(2)).size());
    EXPECT_FLOAT_EQ(0.5f, cube->getFadeWeight());

    // Far beyond the fade distance of 100, so the weight now goes down by a step a frame: 0.5,
    // 0.25, then 0, and at 0 the cubemap leaves the list.
    place(*cube, 500.0f);
    EXPECT_EQ(1u, cull({cube}, view(3)).size()) << "fading out, still drawn";
    EXPECT_FLOAT_EQ(0.25f, cube->getFadeWeight());
    EXPECT_EQ(0u, cull({cube, cube}, view(4)).size()) << "faded out: dropped, both times";
    EXPECT_EQ(0.0f, cube->getFadeWeight());
    // A frame missed: the fade jumps.
    place(*cube, 0.0f);
    // Frame 9 does not follow frame 4, so there is no recent weight to fade from and the cubemap
    // is fully in at once.
    EXPECT_EQ(1u, cull({cube}, view(9)).size());
    EXPECT_EQ(1.0f, cube->getFadeWeight());
}

TEST_F(dreProbeSortAndCullTest, CubemapsSortByPriorityThenSmallerBoxVolumesByPriorityThenDensity)
{
    // Priority outranks size at both ends: the largest box leads with 200 and the smallest comes
    // last with -5. Only the tie at 100 is settled by size, 10 before 20.
    dnoCubemap* big = cubemap("big", 0.0f, 20.0f, -1.0f, 100);
    dnoCubemap* top = cubemap("top", 0.0f, 30.0f, -1.0f, 200);
    dnoCubemap* small = cubemap("small", 0.0f, 10.0f, -1.0f, 100);
    dnoCubemap* low = cubemap("low", 0.0f, 5.0f, -1.0f, -5);
    EXPECT_EQ((std::vector<PSSG::PNode*>{top, small, big, low}), cull({low, big, top, small}, view(1)));

    // Probe counts 10 and 20 per axis over a 20-unit cube.
    dnoLightProbeVolume* sparse = volume("sparse", 10.0f, 50.0f, 100);
    dnoLightProbeVolume* dense = volume("dense", 10.0f, 100.0f, 100);
    // The lowest density of the three, so it can come first by its priority alone.
    dnoLightProbeVolume* first = volume("first", 10.0f, 10.0f, 300);
    EXPECT_EQ((std::vector<PSSG::PNode*>{first, dense, sparse}), cull({sparse, dense, first}, view(1), true));
    // The repeated volume stays next to itself, as equal keys must, and neither entry is lost.
    EXPECT_EQ((std::vector<PSSG::PNode*>{first, dense, dense, sparse}),
              cull({dense, sparse, first, dense}, view(1), true))
        << "kept twice";
}

TEST_F(dreProbeSortAndCullTest, VolumesKeepTheirThresholdOffWhateverTheQuality)
{
    dnoLightProbeVolume* tiny = volume("tiny", 0.01f, 1.0f, 100);
    // A box this small, this far away, fails any size test that is on, so being kept below means
    // that the test was off.
    place(*tiny, 1000.0f);
    EXPECT_EQ(0u, cull({tiny}, view(5, 0.25f, 0.75f, -1), true).size()) << "too small on screen";
    EXPECT_EQ(0u, cull({tiny}, view(6, 0.25f, 0.75f, 2), true).size());
    // A cubemap with this threshold and quality was hidden, because the table turned its culling
    // on again. For volumes the table is not consulted while the threshold is negative.
    EXPECT_EQ(1u, cull({tiny}, view(7, 0.25f, -0.75f, 2), true).size()) << "off stays off";
    // Frame 7 follows frame 6 directly, where a cubemap would be at 0.25; with culling off a
    // volume skips the steps.
    EXPECT_EQ(1.0f, tiny->getFadeWeight()) << "fully in at once";
    // The threshold is on, so the table applies, and its negative c for quality 4 switches the
    // culling off.
    EXPECT_EQ(1u, cull({tiny}, view(8, 0.25f, 0.75f, 4), true).size()) << "quality 4 turns it off";
}

} // namespace
