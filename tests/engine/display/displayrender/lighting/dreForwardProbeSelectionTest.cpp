// dreForwardProbeSelectionTest.cpp
// The forward cubemap and probe-volume selection of one batch: box mode
// with the separating-axis test and six per object (priority, then the
// smaller box), probe volumes by density, point mode with its bounds
// included and one per object, and items without a render node taking no
// slot.
#include "engine/display/displayrender/lighting/dreForwardProbeSelection.h"

#include "engine/display/displaynodes/dnoProbes.h"
#include "engine/display/displayrender/draw/dreRenderList.h"
#include "engine/display/displayrender/lighting/dreForwardLightParams.h"
#include "engine/display/displayrender/lighting/dreLightRenderer.h"
#include "scenegraph/geometry/PSSGExtraBoundingVolumes.h"
#include "scenegraph/shading/PSSGRenderInstance.h"
#include "scenegraph/shading/PSSGRenderNode.h"

#include "tests/engine/display/displaynodes/dnoProbeTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace Tarvel;

namespace
{
class dreForwardProbeSelectionTest : public wgaTest::ProbeFixture
{
protected:
    // A render item whose node has the box -1..1 at (x, y, 0).
    PBTreeNodeForRenderList item(const char* name, float x, float y = 0.0f)
    {
        auto* node = add<PSSG::PRenderNode>(&PSSG::PRenderNode::s_element, name, sceneRoot());
        const PSSG::PMatrix4 matrix = PSSG::PMatrix4::translation(x, y, 0.0f);
        node->setLocalMatrix(matrix);
        node->setGlobalMatrix(matrix);
        node->setBounds({-1.0f, -1.0f, -1.0f, 0.0f}, {1.0f, 1.0f, 1.0f, 0.0f});
        auto* instance = wgaTest::detail::addObject<PSSG::PRenderStreamInstance>(
            *m_database, &PSSG::PRenderStreamInstance::s_element, (std::string(name) + "Instance").c_str());
        EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, node->addRenderInstance(instance));
        PBTreeNodeForRenderList made{};
        made.m_renderInstance = instance;
        return made;
    }
    static void chain(std::vector<PBTreeNodeForRenderList>& items)
    {
        for (size_t i = 0; i + 1 < items.size(); ++i)
            items[i].m_right = &items[i + 1];
    }
    // A candidate with the world matrix world and its record.
    template <typename T, typename Params>
    T* candidate(const char* name, const PSSG::PMatrix4& world, int32_t priority, float weight,
                 std::vector<Params>& params)
    {
        T* made = probe<T>(name);
        made->setLocalMatrix(world);
        made->updateGlobalMatrix();
        made->setPriority(priority);
        Params record{};
        PSSG::Extra::transformBoundingBox(&record.bounds, made->getBoundsMin(), made->getBoundsMax(), world);
        record.weight = weight;
        params.push_back(record);
        m_candidates.push_back(made);
        return made;
    }
    static PSSG::PMatrix4 box(float x, float y, float scale)
    {
        PSSG::PMatrix4 m = PSSG::PMatrix4::translation(x, y, 0.0f);
        m.m_rows[0].x = m.m_rows[1].y = m.m_rows[2].z = scale;
        return m;
    }
    std::vector<PSSG::PNode*> m_candidates;
};

TEST_F(dreForwardProbeSelectionTest, BoxModeKeepsTheSixBestOverlappingCubemaps)
{
    std::vector<PBTreeNodeForRenderList> items = {item("object", 0.0f)};
    std::vector<dreCubemapParams> params;
    std::vector<dnoCubemap*> byRank;
    // Eight cubemaps around the object: priorities 1 to 4 twice, the
    // second of each pair the smaller box.
    for (int32_t i = 0; i < 8; ++i)
    {
        const float scale = i % 2 == 0 ? 20.0f : 10.0f;
        byRank.push_back(candidate<dnoCubemap>(("cube" + std::to_string(i)).c_str(), box(0.0f, 0.0f, scale), 1 + i / 2,
                                               scale * scale, params));
    }
    // One far away, of the highest priority, and one whose axis-aligned
    // bounds touch the object but whose turned box does not.
    candidate<dnoCubemap>("far", box(100.0f, 0.0f, 1.0f), 50, 1.0f, params);
    PSSG::PMatrix4 turned = PSSG::PMatrix4::identity();
    const float h = std::sqrt(0.5f);
    turned.m_rows[0] = PSSG::PVector4{h, h, 0.0f, 0.0f};
    turned.m_rows[1] = PSSG::PVector4{-h, h, 0.0f, 0.0f};
    turned.m_rows[3] = PSSG::PVector4{2.2f, 2.2f, 0.0f, 1.0f};
    candidate<dnoCubemap>("turned", turned, 50, 1.0f, params);

    const dnoCubemap* slots[c_dreForwardMaxCubemaps] = {};
    dreCubemapSelectionData output{slots, 99};
    dreForwardCubemapSelectionTask task;
    EXPECT_STREQ("dreForwardCubemapSelectionTask", task.getName());
    EXPECT_STREQ("Forward Cubemap Selection Task", task.getProfileLabel());
    EXPECT_EQ(0x248F73u, task.getProfileColor());
    task.setInput(items.data(), m_candidates.data(), params.data(), uint32_t(m_candidates.size()), false);
    task.setOutput(&output, int32_t(c_dreForwardMaxCubemaps));
    task.doWork(nullptr);
    ASSERT_EQ(6u, output.count);
    const dnoCubemap* expected[] = {byRank[7], byRank[6], byRank[5], byRank[4], byRank[3], byRank[2]};
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(expected[i], slots[i]) << i;

    // No candidates: a count of 0.
    task.setInput(items.data(), nullptr, nullptr, 0, false);
    task.doWork(nullptr);
    EXPECT_EQ(0u, output.count);
}

TEST_F(dreForwardProbeSelectionTest, ProbeVolumesPreferTheDenserAmongEqualPriorities)
{
    std::vector<PBTreeNodeForRenderList> items = {item("object", 0.0f)};
    std::vector<dreLightProbeVolumeParams> params;
    auto* sparse = candidate<dnoLightProbeVolume>("sparse", box(0.0f, 0.0f, 5.0f), 10, 1.0f, params);
    auto* dense = candidate<dnoLightProbeVolume>("dense", box(0.0f, 0.0f, 5.0f), 10, 8.0f, params);
    auto* first = candidate<dnoLightProbeVolume>("first", box(0.0f, 0.0f, 5.0f), 20, 0.5f, params);
    const dnoLightProbeVolume* slots[c_dreForwardMaxProbeVolumes] = {};
    dreLightProbeVolumeSelectionData output{slots, 0};
    dreForwardLightProbeVolumeSelectionTask task;
    EXPECT_STREQ("Forward LightProbeVolume Selection Task", task.getProfileLabel());
    task.setInput(items.data(), m_candidates.data(), params.data(), uint32_t(m_candidates.size()), false);
    task.setOutput(&output, int32_t(c_dreForwardMaxProbeVolumes));
    task.doWork(nullptr);
    ASSERT_EQ(3u, output.count);
    EXPECT_EQ(first, slots[0]);
    EXPECT_EQ(dense, slots[1]);
    EXPECT_EQ(sparse, slots[2]);
}

TEST_F(dreForwardProbeSelectionTest, PointModeTakesOneCubemapBoundsIncludedAndSkipsItemsWithoutRenderNode)
{
    // Items at x = 0, 1 (on the face of the unit cubemap at the origin),
    // none (no render node) and 1.001 (outside it, inside the big one).
    std::vector<PBTreeNodeForRenderList> items = {item("centre", 0.0f), item("face", 1.0f), PBTreeNodeForRenderList{},
                                                  item("out", 1.001f)};
    chain(items);
    std::vector<dreCubemapParams> params;
    auto* unit = candidate<dnoCubemap>("unit", box(0.0f, 0.0f, 1.0f), 5, 1.0f, params);
    auto* big = candidate<dnoCubemap>("big", box(0.0f, 0.0f, 10.0f), 3, 100.0f, params);
    const dnoCubemap* slots[4] = {};
    dreCubemapSelectionData output[4] = {{&slots[0], 7}, {&slots[1], 7}, {&slots[2], 7}, {&slots[3], 7}};
    dreForwardCubemapSelectionTask task;
    task.setInput(items.data(), m_candidates.data(), params.data(), uint32_t(m_candidates.size()), true);
    task.setOutput(output, 1);
    task.doWork(nullptr);
    EXPECT_EQ(1u, output[0].count);
    EXPECT_EQ(unit, slots[0]) << "the higher priority of the two around it";
    EXPECT_EQ(1u, output[1].count);
    EXPECT_EQ(unit, slots[1]) << "on the face counts as inside";
    EXPECT_EQ(1u, output[2].count) << "the fourth item fills the third slot";
    EXPECT_EQ(big, slots[2]);
    EXPECT_EQ(7u, output[3].count) << "no slot used past the items with a node";
}

} // namespace
