// dreLevelViewTest.cpp
// A level view over a level whose occlusion groups hold render nodes at
// several heights: its chain holds the instances of pass-31 groups first,
// lowest first, then the others in group order, each instance once (also
// from a node that holds both kinds); nodes with flag bit 20 and instances
// without a shader group stay out; the level's camera is taken; without a
// level, or with a level without a camera, the camera is the default one
// and nothing is collected.
#include "engine/display/displayrender/draw/dreLevelView.h"

#include "engine/display/displayrender/draw/dreCommandListTask.h"
#include "engine/display/displayrender/draw/dreRenderNodeTree.h"
#include "engine/display/displayrender/visibility/dreRenderObjectCollection.h"
#include "engine/world/worldgame/wgaOcclusionManager.h"
#include "scenegraph/nodes/PSSGCameraNode.h"
#include "scenegraph/shading/PSSGRenderInstance.h"
#include "scenegraph/shading/PSSGRenderNode.h"
#include "scenegraph/shading/PSSGShaderGroup.h"
#include "scenegraph/shading/PSSGShaderGroupPass.h"
#include "scenegraph/shading/PSSGShaderInstance.h"

#include "tests/engine/display/displayrender/tasks/dreSceneTaskTestSupport.h"
#include "tests/engine/world/wgaStreamingTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

using namespace Tarvel;

namespace
{
// Builds a small scene, spreads its render nodes over the level's occlusion groups and checks the
// chain that a level view collects from it, then checks the view's clears and bindings when it
// renders. A test first makes shader groups, then nodes whose instances use them, then registers
// those nodes with the occlusion manager; the view reaches them through the level id it is given.
// The helpers turn both the chain and a node's own list into instance names, so that orders can be
// compared as plain strings.
class dreLevelViewTest : public wgaTest::StreamingFixture
{
protected:
    // The mask goes on the group's single pass first and the group's masks are rebuilt after that.
    // With the two steps swapped, the rebuild would run before the pass holds passMask.
    PSSG::PShaderGroup* group(const char* name, uint64_t passMask)
    {
        PSSG::PShaderGroup* made = PSSG::PShaderGroup::create(m_database, name, nullptr);
        EXPECT_NE(nullptr, made);
        EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, made->setPassCount(1));
        made->getPass(0)->setPassConfigMask(passMask);
        made->rebuildPassMasks();
        return made;
    }
    // A render node at height z under the scene root, registered for
    // rendering, with one instance per group named "<node>.<i>" (a null
    // group: an instance without a shader), in list order.
    PSSG::PRenderNode* node(const char* name, float z, std::initializer_list<PSSG::PShaderGroup*> groups)
    {
        auto* made = add<PSSG::PRenderNode>(&PSSG::PRenderNode::s_element, name, sceneRoot());
        made->setLocalMatrix(PSSG::PMatrix4::translation(0, 0, z));
        made->setRegisteredForRendering(true);
        // The index also counts null groups, so a name tells the position in the list: {nullptr,
        // sorted} on "middle" gives "middle.0" without a shader and "middle.1" with one.
        uint32_t index = 0;
        for (PSSG::PShaderGroup* shaderGroup : groups)
        {
            const std::string instanceName = std::string(name) + "." + std::to_string(index++);
            auto* instance =
                add<PSSG::PRenderStreamInstance>(&PSSG::PRenderStreamInstance::s_element, instanceName.c_str());
            if (shaderGroup != nullptr)
            {
                const std::string shaderName = instanceName + "Shader";
                PSSG::PShaderInstance* shader =
                    PSSG::PShaderInstance::create(shaderGroup, m_database, shaderName.c_str(), nullptr);
                EXPECT_NE(nullptr, shader);
                (void)instance->setShader(shader, false);
            }
            // The instance is made without a parent; this call is what ties it to the node and
            // lets listOrder find it.
            EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, made->addRenderInstance(instance));
        }
        return made;
    }
    static std::vector<std::string> namesOf(const dreRenderNodeTree& chain)
    {
        std::vector<std::string> names;
        // The chain's entries are tree nodes, but they are walked as a list: from getFirst along
        // m_right until null, which gives the order the assertions compare.
        for (const PBTreeNodeForRenderList* it = chain.getFirst(); it != nullptr; it = it->m_right)
            names.push_back(it->m_renderInstance->getName());
        return names;
    }
    // The instance names of node in its list order.
    static std::vector<std::string> listOrder(const PSSG::PRenderNode* node)
    {
        std::vector<std::string> names;
        for (const PSSG::PRenderInstance* it = node->getFirstRenderInstance(); it != nullptr; it = it->getNextInNode())
            names.push_back(it->getName());
        return names;
    }
};

TEST_F(dreLevelViewTest, SortedInstancesComeFirstByHeightThenThePlainOnesEachOnce)
{
    // Bit 31 of the pass mask puts an instance among those sorted by height; the plain group has
    // bit 0 alone and so keeps group order.
    PSSG::PShaderGroup* sorted = group("sortedGroup", 1ull << 31);
    PSSG::PShaderGroup* plain = group("plainGroup", 1ull);
    auto* camera = add<PSSG::PCameraNode>(&PSSG::PCameraNode::s_element, "levelCamera", sceneRoot());
    // Three different coordinates, so that a mixed-up axis would show in the checks of x, y and z
    // below.
    camera->setLocalMatrix(PSSG::PMatrix4::translation(5, 6, 7));

    // By height the sorted nodes run low (-3), middle (2), high (5), while they are registered as
    // high, low, middle. The expected order can therefore not come from registration order.
    PSSG::PRenderNode* high = node("high", 5, {sorted, plain});
    PSSG::PRenderNode* low = node("low", -3, {sorted});
    // At height 1 this node would land between low and middle, and its plain instance among the
    // others, if its mask bit were ignored.
    PSSG::PRenderNode* skipped = node("skipped", 1, {sorted, plain});
    // The bit is added to the node's present mask, so the other bits stay as they were.
    skipped->setNodeMask(skipped->getNodeMask() | dreLevelView::c_skippedNodeMask);
    PSSG::PRenderNode* flat = node("flat", 0, {plain, plain});
    // The instance without a shader comes first, which shows that it is passed over without ending
    // the walk of the node's list.
    PSSG::PRenderNode* middle = node("middle", 2, {nullptr, sorted});
    wgaOcclusionManager* occlusion = m_level->getOcclusionManager();
    ASSERT_NE(nullptr, occlusion);
    const auto registered = [](dreRenderObjectCollection& collection, std::initializer_list<PSSG::PRenderNode*> nodes)
    {
        for (PSSG::PRenderNode* added : nodes)
            collection.getRenderNodes().registerRenderNode(added);
    };
    // The expected chain names this test's nodes alone, so the global group has to start out
    // empty.
    ASSERT_EQ(0u, occlusion->getGlobal().getRenderNodes().getRenderNodeCount());
    // The nodes are spread over three collections, so the height order has to hold across them:
    // low and high come from the global one, middle from the no-occlusion one.
    registered(occlusion->getGlobal(), {high, low});
    registered(occlusion->getTransients(), {skipped, flat});
    registered(occlusion->getNoOcclusion(), {middle});

    dreLevelView view;
    view.setLevel(m_levelId);
    PSSG::PCamera levelCamera;
    view.getLevelCamera(levelCamera);
    EXPECT_EQ(5.0f, levelCamera.getWorldMatrix().m_rows[3].x);
    EXPECT_EQ(7.0f, levelCamera.getWorldMatrix().m_rows[3].z);

    dreRenderNodeTree chain;
    view.collectRenderInstances(chain);
    // Collecting also leaves the level's camera in the view's own camera, here seen by its y of 6.
    EXPECT_EQ(6.0f, view.getCamera().getWorldMatrix().m_rows[3].y);
    // Each node's instances in its own list order.
    const std::vector<std::string> highOrder = listOrder(high);
    const std::vector<std::string> flatOrder = listOrder(flat);
    ASSERT_EQ(2u, highOrder.size());
    const std::string highSorted = "high.0";
    const std::string highPlain = "high.1";
    // Heights -3, 2 and 5 give low.0, middle.1 and high.0. The plain instances follow by group:
    // high.1 from the global collection, then the two of flat from the transients.
    std::vector<std::string> expected = {"low.0", "middle.1", highSorted, highPlain};
    expected.insert(expected.end(), flatOrder.begin(), flatOrder.end());
    EXPECT_EQ(expected, namesOf(chain));
    // Nine instances were made; the two of skipped and the shaderless middle.0 drop out, which
    // leaves six.
    EXPECT_EQ(6u, chain.getNodeCount());
    for (const PBTreeNodeForRenderList* it = chain.getFirst(); it != nullptr; it = it->m_right)
    {
        EXPECT_EQ(1u, it->m_viewBits);
        EXPECT_EQ(it->m_renderInstance->getShader(), it->m_shaderInstance);
    }
}

TEST_F(dreLevelViewTest, WithoutALevelOrACameraNothingIsCollected)
{
    PSSG::PShaderGroup* plain = group("plainGroup", 1ull);
    PSSG::PRenderNode* lone = node("lone", 0, {plain});
    // A node that could be drawn is registered, so an empty chain below is due to the level or
    // camera and not to an empty scene.
    m_level->getOcclusionManager()->getGlobal().getRenderNodes().registerRenderNode(lone);
    const PSSG::PCamera defaults;
    // Id 0 stands for no level; m_levelId is a real level to which this test adds no camera.
    for (uint32_t levelId : {0u, m_levelId})
    {
        dreLevelView view;
        view.setLevel(levelId);
        PSSG::PCamera camera;
        // The camera starts away from the default position, so the comparison proves that
        // getLevelCamera overwrites it even when there is nothing to take.
        camera.setWorldMatrix(PSSG::PMatrix4::translation(1, 2, 3));
        view.getLevelCamera(camera);
        EXPECT_EQ(defaults.getWorldMatrix().m_rows[3].x, camera.getWorldMatrix().m_rows[3].x) << levelId;
        dreRenderNodeTree chain;
        view.collectRenderInstances(chain);
        EXPECT_EQ(0u, chain.getNodeCount()) << levelId;
        EXPECT_EQ(nullptr, chain.getFirst()) << levelId;
    }
}

// The view drawing into the minimap targets of the frame's target manager.
class dreLevelViewRenderTest : public SceneTaskTest::SceneTaskFixture
{
};

TEST_F(dreLevelViewRenderTest, RenderClearsItsTargetsWholeBeforeTheRecordedLists)
{
    dreRenderTargetManager& targets = *m_targets;
    // The cast gives both entries of the braced list the same type; a bare nullptr beside a
    // pointer would not let the loop deduce one.
    for (PSSG::PRenderTarget* depth : {targets.m_minimapDepth, (PSSG::PRenderTarget*)nullptr})
    {
        SCOPED_TRACE(depth != nullptr ? "with depth" : "colour only");
        dreLevelView view;
        view.setTargets(targets.m_minimap, depth);
        view.setClearColour(0.25f, 0.5f, 0.75f, 1.0f);
        dreCommandListSet set;
        set.prepare(false);
        // Empties the log, so that the one read after render holds nothing from the setup.
        sent();
        ASSERT_TRUE(view.render(m_list, set));
        const SceneTaskTest::Log log = sent();
        EXPECT_EQ(1, std::count(log.begin(), log.end(), "ClearRenderTargetView()"));
        // A match at position 0 makes this a prefix test, so the entry counts whatever arguments
        // follow the name.
        EXPECT_EQ(depth != nullptr ? 1 : 0,
                  std::count_if(log.begin(), log.end(),
                                [](const std::string& e) { return e.rfind("ClearDepthStencilView", 0) == 0; }));
        EXPECT_EQ(targets.m_minimap, m_list->getTargets().m_colour[0]);
        EXPECT_EQ(nullptr, m_list->getTargets().m_colour[1]);
        EXPECT_EQ(depth, m_list->getTargets().m_depth);
        EXPECT_EQ(256, m_list->getViewport().m_width);
        EXPECT_EQ(256, m_list->getViewport().m_height);
    }
    // Nothing to draw into, or not the screen's context: refused, not drawn.
    dreLevelView view;
    dreCommandListSet set;
    EXPECT_FALSE(view.render(m_list, set));
    // With a target now set, the null command list is the one reason left for the refusal.
    view.setTargets(targets.m_minimap, nullptr);
    EXPECT_FALSE(view.render(nullptr, set));
}

} // namespace
