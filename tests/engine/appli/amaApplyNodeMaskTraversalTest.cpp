// The node-mask walk: set, clear or assign over a node and its whole
// subtree, breadth first, never the node's siblings; a particle system's
// particle render node takes the change too.
#include "engine/appli/amaApplyNodeMaskTraversal.h"

#include "tests/engine/display/displayrender/visibility/dreTraversalRefreshTestSupport.h"

#include <gtest/gtest.h>

using namespace Tarvel;

namespace
{
TEST(amaApplyNodeMaskTraversalTest, TheOperationByteSetsClearsOrAssigns)
{
    // Worked from 0xF0F0: setting 0x0F00 gives 0xFFF0, clearing 0x0FF0 leaves 0xF000, and
    // assigning gives 0x0FF0 itself. The last row shows that an operation value such as 7 acts as
    // assign.
    const struct
    {
        uint8_t m_operation;
        uint32_t m_expected;
    } cases[] = {{amaApplyNodeMaskTraversal::c_set, 0xF0F0u | 0x0F00u},
                 {amaApplyNodeMaskTraversal::c_clear, 0xF0F0u & ~0x0FF0u},
                 {amaApplyNodeMaskTraversal::c_assign, 0x0FF0u},
                 {7, 0x0FF0u}};
    for (const auto& c : cases)
    {
        // Must match the masks written into the expected values above: the set row uses 0x0F00,
        // the others 0x0FF0.
        const uint32_t mask = c.m_operation == amaApplyNodeMaskTraversal::c_set ? 0x0F00u : 0x0FF0u;
        EXPECT_EQ(c.m_expected, amaApplyNodeMaskTraversal::s_apply(c.m_operation, 0xF0F0u, mask)) << int(c.m_operation);
    }
}

class amaApplyNodeMaskTraversalLevelTest : public dreTest::RefreshFixture
{
};

TEST_F(amaApplyNodeMaskTraversalLevelTest, TheSubtreeAndTheParticleRenderNodeChangeNotTheSiblings)
{
    // The tree is top over child over grandChild, with the particle system added under top and
    // sibling beside top.
    PSSG::PNode* top = add<PSSG::PNode>(&PSSG::PNode::s_element, "top", sceneRoot());
    PSSG::PNode* sibling = add<PSSG::PNode>(&PSSG::PNode::s_element, "sibling", sceneRoot());
    PSSG::PNode* child = add<PSSG::PNode>(&PSSG::PNode::s_element, "child", top);
    PSSG::PNode* grandChild = add<PSSG::PNode>(&PSSG::PNode::s_element, "grandChild", child);
    dnoParticleSystem* system = particles("fx");
    ASSERT_NE(nullptr, system);
    (void)top->addChild(system);
    // This node is reached through the emitter and not added to the tree here, so the walk has to
    // update it by way of its system.
    PSSG::PNode* particleNode = system->getEmitter()->getRenderNode();
    // A common start value of 0x1 shows that set keeps old bits: 0x1 with 0x40000 gives 0x40001.
    for (PSSG::PNode* node : {top, sibling, child, grandChild, static_cast<PSSG::PNode*>(system), particleNode})
        node->setNodeMask(0x1);

    amaApplyNodeMaskTraversal set(amaApplyNodeMaskTraversal::c_set, 0x40000);
    EXPECT_EQ(1, set.run(top));
    for (PSSG::PNode* node : {top, child, grandChild, static_cast<PSSG::PNode*>(system), particleNode})
        EXPECT_EQ(0x40001u, node->getNodeMask()) << node->getName();
    EXPECT_EQ(0x1u, sibling->getNodeMask());

    amaApplyNodeMaskTraversal clear(amaApplyNodeMaskTraversal::c_clear, 0x40001);
    // Starting at child empties that branch, while top above it keeps 0x40001.
    EXPECT_EQ(1, clear.run(child));
    EXPECT_EQ(0x40001u, top->getNodeMask());
    EXPECT_EQ(0u, grandChild->getNodeMask());

    // The raw value 3 must also act as assign: the particle node still holds 0x40001 and ends at
    // 0x8, with no old bits left.
    amaApplyNodeMaskTraversal assign(3, 0x8);
    EXPECT_EQ(1, assign.run(system));
    EXPECT_EQ(0x8u, particleNode->getNodeMask());
    // A null start node is accepted and gives the same result, 1, as a real walk.
    EXPECT_EQ(1, assign.run(nullptr));
}

} // namespace
