// The level-of-detail render node: sections of a level, bounds in the
// node's space, level choice with the hidden state's hysteresis, the fade in
// and out over a fake clock, distances to the box or its centre, the level
// mask of a node, the name rules of a model's nodes, and the refusal of
// files and copies.
#include "scenegraph/shading/PSSGLODRenderNode.h"

#include "scenegraph/core/PSSGElementCatalogue.h"
#include "scenegraph/shading/PSSGRenderInstance.h"

#include "tests/scenegraph/PSSGRenderDataTestSupport.h"

#include <string>
#include <vector>

using namespace PSSG;

namespace
{
// Checks how a level-of-detail node sorts render nodes into levels, merges their boxes, and turns
// a camera distance into a level and a fade. The helpers make boxed render nodes and hang them on
// a node with thresholds; the tests drive selectLevel or updateLod with chosen distances and
// times, then read the level, the fade and the alpha of the render instances. Distances and
// thresholds are squared lengths. A selection depends on the state left by the one before, so the
// order of calls within a test matters.
class PLODRenderNodeTest : public RenderDataTest::RenderDataFixture
{
protected:
    void TearDown() override
    {
        // The switch is static and outlives the fixture; a test that returned early on a failed
        // ASSERT could otherwise pass it on to later tests.
        PLODRenderNode::s_noFadeThisFrame = false;
        RenderDataFixture::TearDown();
    }

    // The box runs from -1 to 1 on each axis in the node's own space, so tests place it with
    // setGlobalMatrix before adding the node.
    PRenderNode* renderNode(const std::string& name, uint32_t mask = 0, bool withInstance = false)
    {
        PRenderNode* node = make<PRenderNode>(name.c_str());
        node->setNodeMask(mask);
        node->setBounds(PVector4{-1, -1, -1, 0}, PVector4{1, 1, 1, 0});
        if (withInstance)
        {
            EXPECT_EQ(PE_RESULT_NO_ERROR,
                      node->addRenderInstance(make<PRenderStreamInstance>((name + "Instance").c_str())));
        }
        return node;
    }
    static std::vector<PRenderNode*> entries(const PLODLevel& level)
    {
        return std::vector<PRenderNode*>(level.m_renderNodes.data(),
                                         level.m_renderNodes.data() + level.m_renderNodes.size());
    }
    static float fadeOf(PRenderNode* node) { return node->getFirstRenderInstance()->getFade(); }

    // A node with one node per level 0 to count - 1 and the given
    // thresholds; the nodes carry one render instance each.
    PLODRenderNode* levels(std::initializer_list<float> thresholds, std::vector<PRenderNode*>* nodes = nullptr)
    {
        PLODRenderNode* lod = make<PLODRenderNode>(("lod" + std::to_string(m_lods++)).c_str());
        uint32_t level = 0;
        for (float threshold : thresholds)
        {
            PRenderNode* node = renderNode("level" + std::to_string(m_lods) + "_" + std::to_string(level), 0, true);
            lod->addRenderNode(level, node, true);
            lod->setThreshold(level, threshold);
            if (nodes != nullptr)
                nodes->push_back(node);
            ++level;
        }
        return lod;
    }

    int32_t m_lods = 0;
};

TEST_F(PLODRenderNodeTest, TheCatalogueHandsOutLevelOfDetailNodes)
{
    EXPECT_EQ(&PLODRenderNode::s_element, PElementCatalogue::getElement("LODRENDERNODE"));
    PObject* object = PElementCatalogue::getElement("LODRENDERNODE")->createObject(m_database, "made");
    ASSERT_NE(nullptr, object);
    EXPECT_TRUE(object->isTypeOf(&PRenderNode::s_element));
    auto* lod = static_cast<PLODRenderNode*>(object);
    EXPECT_EQ(0u, lod->getUsedLevelCount());
    EXPECT_EQ(-1.0f, lod->getFade());
    // Empty bounds are inverted, so the first box merged in by minimum and maximum replaces both
    // corners.
    EXPECT_EQ(FLT_MAX, lod->getBoundsMin().x);
    EXPECT_EQ(-FLT_MAX, lod->getBoundsMax().x);
    delete object;
}

// The mask, not the order of adding, decides a node's place in the level: visible-only nodes
// first, then unmasked ones, then shadow-only ones. Within a section the order of adding stays.
TEST_F(PLODRenderNodeTest, NodesGoIntoTheirSections)
{
    PLODRenderNode* lod = make<PLODRenderNode>("lod");
    PRenderNode* v = renderNode("v", PLODRenderNode::c_maskNoShadow);
    PRenderNode* n = renderNode("n");
    PRenderNode* v2 = renderNode("v2", PLODRenderNode::c_maskNoShadow);
    PRenderNode* s = renderNode("s", PLODRenderNode::c_maskShadowOnly);
    for (PRenderNode* node : {v, n, v2, s})
        lod->addRenderNode(1, node, true);
    const PLODLevel& level = lod->getLevel(1);
    EXPECT_EQ((std::vector<PRenderNode*>{v, v2, n, s}), entries(level));
    // The two counts overlap on the unmasked nodes: v, v2 and n are visible, n and s cast shadows,
    // so 3 + 2 counts n twice over 4 entries.
    EXPECT_EQ(3, level.m_visibleCount);
    EXPECT_EQ(2, level.m_shadowCount);
    EXPECT_FALSE(v->isEnabled());
    EXPECT_EQ(lod, n->getParent());
    EXPECT_EQ(2u, lod->getUsedLevelCount());

    // Visible-only after a shadow-only one: every node keeps its section.
    PRenderNode* v3 = renderNode("v3", PLODRenderNode::c_maskNoShadow);
    // v3 goes in at index 2, so n and s move up by one; the visible count grows to 4 and the
    // shadow count stays 2. Passing false leaves the node without a parent, where true put n under
    // the level-of-detail node.
    lod->addRenderNode(1, v3, false);
    EXPECT_EQ((std::vector<PRenderNode*>{v, v2, v3, n, s}), entries(level));
    EXPECT_EQ(4, level.m_visibleCount);
    EXPECT_EQ(2, level.m_shadowCount);
    EXPECT_EQ(nullptr, v3->getParent());
    PRenderNode* n2 = renderNode("n2");
    lod->addRenderNode(1, n2, false);
    EXPECT_EQ((std::vector<PRenderNode*>{v, v2, v3, n, n2, s}), entries(level));

    // Shadow-only and casting no shadow: nothing changes, bounds included.
    const PVector4 before = lod->getBoundsMax();
    PRenderNode* nothing = renderNode("nothing", PLODRenderNode::c_maskShadowOnly | PLODRenderNode::c_maskNoShadow);
    nothing->setGlobalMatrix(PMatrix4::translation(100, 0, 0));
    // Had the node been taken, level 3 would raise the used count to 4 and the box at 100 would
    // push the maximum x to 101.
    lod->addRenderNode(3, nothing, true);
    EXPECT_EQ(2u, lod->getUsedLevelCount());
    EXPECT_EQ(6u, level.m_renderNodes.size());
    EXPECT_EQ(before.x, lod->getBoundsMax().x);
    EXPECT_TRUE(nothing->isEnabled());
    EXPECT_EQ(0u, lod->getLevelCount()) << "level 0 is empty";
}

TEST_F(PLODRenderNodeTest, BoundsAreTakenIntoTheNodesOwnSpace)
{
    PLODRenderNode* lod = make<PLODRenderNode>("lod");
    lod->setGlobalMatrix(PMatrix4::translation(1, 0, 0));
    // The inverse has to be refreshed after the matrix is set and before nodes are added, since
    // their boxes are taken into this space with it.
    lod->updateInverseGlobalMatrix();
    PRenderNode* node = renderNode("node");
    node->setGlobalMatrix(PMatrix4::translation(5, 0, 0));
    lod->addRenderNode(0, node, false);
    // The box spans x 4 to 6 in world space; less the node's own x of 1, that is 3 to 5.
    EXPECT_EQ(3.0f, lod->getBoundsMin().x);
    EXPECT_EQ(5.0f, lod->getBoundsMax().x);
    EXPECT_EQ(-1.0f, lod->getBoundsMin().y);
    PRenderNode* far = renderNode("far");
    far->setGlobalMatrix(PMatrix4::translation(1, 10, 0));
    lod->addRenderNode(1, far, false);
    // The second box lies at (0, 10, 0) in the node's space, x -1 to 1 and y 9 to 11. The bounds
    // are the union over both levels, so the minimum x drops from 3 to -1.
    EXPECT_EQ(-1.0f, lod->getBoundsMin().x);
    EXPECT_EQ(11.0f, lod->getBoundsMax().y);

    // Released: the nodes go under the parent, enabled; the node is empty.
    PNode* parent = make<PNode>("parent");
    lod->releaseRenderNodes(parent);
    EXPECT_EQ(parent, node->getParent());
    EXPECT_TRUE(far->isEnabled());
    EXPECT_EQ(0u, lod->getUsedLevelCount());
    EXPECT_EQ(0u, lod->getLevel(0).m_renderNodes.size());
    EXPECT_EQ(FLT_MAX, lod->getBoundsMin().x);
}

// A hidden node is judged by its distance plus the bias. This leaves a gap between hiding and
// returning, so a camera hovering at the limit does not make the node flicker.
TEST_F(PLODRenderNodeTest, AHiddenNodeComesBackOnlyWellInside)
{
    PLODRenderNode* lod = levels({10000, 40000, 90000});
    struct Step
    {
        float m_distance;
        uint32_t m_level;
    };
    // Exactly a threshold selects the next level; hidden adds 22500.
    const Step steps[] = {{5000, 0},  {10000, 1},  {89999, 2}, {90000, 3},  {70000, 3}, {67600, 3},
                          {67400, 2}, {200000, 3}, {17600, 2}, {200000, 3}, {17400, 1}};
    double time = 100.0;
    for (const Step& step : steps)
    {
        // From hidden, 70000 gives 92500 and 67600 gives 90100, both past 90000; 67400 gives 89900
        // and returns to level 2. The bias also shifts the level returned to: 17600 becomes 40100,
        // level 2, where a shown node would take level 1. The 200000 steps hide the node again.
        lod->selectLevel(step.m_distance, time, PLODRenderNode::c_hiddenBias, 1.0f);
        EXPECT_EQ(step.m_level, lod->getCurrentLevel()) << step.m_distance;
        time += 1.0;
    }

    // With a last threshold of 22500 or less, hidden is for good.
    PLODRenderNode* small = levels({10000, 20000});
    small->selectLevel(30000, 1.0, PLODRenderNode::c_hiddenBias, 1.0f);
    ASSERT_TRUE(small->isHidden());
    small->selectLevel(0, 2.0, PLODRenderNode::c_hiddenBias, 1.0f);
    EXPECT_TRUE(small->isHidden());
    // The distance scale divides the distance.
    PLODRenderNode* scaled = levels({100});
    scaled->selectLevel(300, 1.0, PLODRenderNode::c_hiddenBias, 4.0f);
    // 300 / 4 = 75 is below 100. A new node does not count as hidden, or the bias would keep it so
    // here.
    EXPECT_EQ(0u, scaled->getCurrentLevel());
}

TEST_F(PLODRenderNodeTest, HidingAndReturningFadeOverAThirdOfASecond)
{
    std::vector<PRenderNode*> nodes;
    PLODRenderNode* lod = levels({10000, 40000, 90000}, &nodes);
    lod->selectLevel(5000, 10.0, PLODRenderNode::c_hiddenBias, 1.0f);
    EXPECT_EQ(1.0f, lod->getFade());
    EXPECT_EQ(1.0f, fadeOf(nodes[0]));

    // Going hidden: the last level stays drawn, its alpha falling from 1.
    nodes[2]->getFirstRenderInstance()->clearFadeChanged();
    // Fade runs from 0 to 1 over 0.3 seconds. While hiding, alpha is 1 minus fade; while
    // returning, it is fade itself. So 0.15 seconds give 0.5 both ways, and 0.299 leave an alpha
    // near 0.003.
    lod->selectLevel(100000, 11.0, PLODRenderNode::c_hiddenBias, 1.0f);
    ASSERT_TRUE(lod->isHidden());
    EXPECT_EQ(11.0, lod->getFadeStartTime());
    EXPECT_EQ(0.0f, lod->getFade());
    EXPECT_EQ(1.0f, fadeOf(nodes[2]));
    EXPECT_FALSE(nodes[2]->getFirstRenderInstance()->isFadeChanged()) << "alpha 1 was there already";
    lod->selectLevel(100000, 11.15, PLODRenderNode::c_hiddenBias, 1.0f);
    EXPECT_NEAR(0.5f, fadeOf(nodes[2]), 1e-4f);
    EXPECT_TRUE(nodes[2]->getFirstRenderInstance()->isFadeChanged());
    lod->selectLevel(100000, 11.299, PLODRenderNode::c_hiddenBias, 1.0f);
    const float last = fadeOf(nodes[2]);
    EXPECT_GT(last, 0.0f);
    EXPECT_LT(last, 0.01f);
    // At fade 1 no level is drawn: alpha 0 is never written.
    lod->selectLevel(100000, 11.5, PLODRenderNode::c_hiddenBias, 1.0f);
    EXPECT_EQ(1.0f, lod->getFade());
    EXPECT_EQ(last, fadeOf(nodes[2]));

    // Coming back fades in from 0.
    lod->selectLevel(15000, 20.0, PLODRenderNode::c_hiddenBias, 1.0f);
    // 15000 plus the bias of 22500 is 37500, below 40000, so level 1 comes back and not the level
    // 2 that faded out.
    EXPECT_EQ(1u, lod->getCurrentLevel());
    EXPECT_EQ(0.0f, fadeOf(nodes[1]));
    lod->selectLevel(15000, 20.15, PLODRenderNode::c_hiddenBias, 1.0f);
    EXPECT_NEAR(0.5f, fadeOf(nodes[1]), 1e-4f);
    lod->selectLevel(15000, 21.0, PLODRenderNode::c_hiddenBias, 1.0f);
    EXPECT_EQ(1.0f, fadeOf(nodes[1]));

    // Between two real levels the switch is at once.
    nodes[0]->getFirstRenderInstance()->setFade(0.25f);
    // The planted alpha of 0.25 shows that the selection writes 1 to the level it switches to.
    lod->selectLevel(5000, 30.0, PLODRenderNode::c_hiddenBias, 1.0f);
    EXPECT_EQ(0u, lod->getCurrentLevel());
    EXPECT_EQ(1.0f, fadeOf(nodes[0]));

    // With the no-fade switch, hiding shows at once: no level is drawn and
    // none is written to.
    PLODRenderNode::s_noFadeThisFrame = true;
    lod->selectLevel(100000, 40.0, PLODRenderNode::c_hiddenBias, 1.0f);
    EXPECT_TRUE(lod->isHidden());
    EXPECT_EQ(1.0f, lod->getFade());
    EXPECT_EQ(last, fadeOf(nodes[2]));
    PLODRenderNode::s_noFadeThisFrame = false;

    // The first change after construction never fades.
    std::vector<PRenderNode*> fresh;
    PLODRenderNode* first = levels({100}, &fresh);
    first->selectLevel(1000, 50.0, PLODRenderNode::c_hiddenBias, 1.0f);
    EXPECT_TRUE(first->isHidden());
    EXPECT_EQ(0.0, first->getFadeStartTime());
    EXPECT_EQ(1.0f, first->getFade());
}

TEST_F(PLODRenderNodeTest, DistancesToTheBoxOrItsCentre)
{
    PLODRenderNode* lod = make<PLODRenderNode>("lod");
    PRenderNode* node = renderNode("node");
    node->setGlobalMatrix(PMatrix4::translation(5, 0, 0));
    lod->addRenderNode(0, node, false);
    lod->setThreshold(0, 20.0f);
    lod->updateInverseGlobalMatrix();
    const PVector4 camera{10, 0, 0, 1};
    // The nearest box point (6, 0, 0) is 4 away, the centre 5.
    lod->updateLod(true, camera, 1.0, 1.0f);
    // 4 squared is 16, below the threshold of 20, while the centre gives 25 and hides the node.
    // The first argument picks the box over the centre.
    EXPECT_EQ(0u, lod->getCurrentLevel());
    lod->updateLod(false, camera, 2.0, 1.0f);
    EXPECT_TRUE(lod->isHidden());

    // Scaled by the world scale: twice as large, a quarter of the distance.
    PMatrix4 doubled = PMatrix4::identity();
    doubled.m_rows[0].x = 2.0f;
    lod->setGlobalMatrix(doubled);
    lod->updateInverseGlobalMatrix();
    lod->setScaleByWorldScale(true);
    // Centre (10, 0, 0) in world space: distance 0; camera at 20: 100 / 4 + 22500 hidden bias.
    lod->updateLod(false, PVector4{20, 0, 0, 1}, 3.0, 1.0f);
    EXPECT_TRUE(lod->isHidden());
    // The biased value is 25 + 22500 = 22525, so a threshold of 30000 brings the node back.
    lod->setThreshold(0, 30000.0f);
    lod->updateLod(false, PVector4{20, 0, 0, 1}, 4.0, 1.0f);
    EXPECT_EQ(0u, lod->getCurrentLevel());
}

// Each level a node belongs to sets one bit, so levels 0 and 2 give 1 + 4 = 5. For a shadow-only
// node the mask is negated, level 2 giving -4.
TEST_F(PLODRenderNodeTest, TheLevelMaskOfANode)
{
    PLODRenderNode* lod = make<PLODRenderNode>("lod");
    PRenderNode* normal = renderNode("normal");
    PRenderNode* shadow = renderNode("shadow", PLODRenderNode::c_maskShadowOnly);
    PRenderNode* middle = renderNode("middle");
    lod->addRenderNode(0, normal, true);
    lod->addRenderNode(2, normal, true);
    lod->addRenderNode(1, middle, true);
    lod->addRenderNode(2, shadow, true);
    PNode* below = make<PNode>("below");
    ASSERT_EQ(PE_RESULT_NO_ERROR, normal->addChild(below));

    EXPECT_EQ(5, PLODRenderNode::s_getLodFromRenderNode(normal));
    EXPECT_EQ(5, PLODRenderNode::s_getLodFromRenderNode(below)) << "through the level's node";
    EXPECT_EQ(-4, PLODRenderNode::s_getLodFromRenderNode(shadow));
    EXPECT_EQ(2, PLODRenderNode::s_getLodFromRenderNode(middle));
    EXPECT_EQ(0, PLODRenderNode::s_getLodFromRenderNode(lod));
    EXPECT_EQ(0, PLODRenderNode::s_getLodFromRenderNode(make<PNode>("outside")));
    EXPECT_EQ(0, PLODRenderNode::s_getLodFromRenderNode(nullptr));

    // Counting stops at the first empty level.
    PLODRenderNode* gap = make<PLODRenderNode>("gap");
    PRenderNode* late = renderNode("late");
    gap->addRenderNode(1, late, true);
    EXPECT_EQ(0u, gap->getLevelCount());
    EXPECT_EQ(2u, gap->getUsedLevelCount());
    // The node sits in level 1, but the search ends at the empty level 0, so its bit of 2 is not
    // found.
    EXPECT_EQ(0, PLODRenderNode::s_getLodFromRenderNode(late));
}

TEST_F(PLODRenderNodeTest, ModelNodesAreSortedByTheirNames)
{
    struct Case
    {
        const char* m_name;
        bool m_detail;
        uint32_t m_mask;
    };
    // The result tells detail names from shadow names. _lod2-node sets bit 2, mask 4; names
    // without a usable tag, or with level 5, fall back to level 0, mask 1. Each digit after _shd
    // is a level of its own, so 13 sets bits 1 and 3, 0xA; without digits the mask has bits 0 to 3
    // and bit 31.
    const Case cases[] = {
        {"body_lod2-node", true, 4},
        {"body_lod2", true, 1},
        {"body_shd-node", false, 0x8000000F},
        {"body_shd13-node", false, 0xA},
        {"body_lod5-node", true, 1},
        {"body_shd13", true, 1},
        {"a_lod0-node_rest", true, 1},
        {"x_lod1y_lod3-node", true, 8},
        {"x_shd0-nodes", false, 1},
        {"plain", true, 1},
        {"", true, 1},
        {"_shd_lod1-node", true, 2},
    };
    for (const Case& c : cases)
    {
        // A value that no case expects, so a call that left the mask unwritten would fail.
        uint32_t mask = 0xDEAD;
        EXPECT_EQ(c.m_detail, PLODRenderNode::s_parseLodName(c.m_name, &mask)) << c.m_name;
        EXPECT_EQ(c.m_mask, mask) << c.m_name;
    }
}

TEST_F(PLODRenderNodeTest, ItIsNeverCopied)
{
    PLODRenderNode* lod = levels({100});
    PResult result = PE_RESULT_NO_ERROR;
    EXPECT_EQ(nullptr, lod->clone(nullptr, &result));
    EXPECT_EQ(PE_RESULT_FEATURE_NOT_AVAILABLE, result);
}

} // namespace
