/*
 * Checks the list of root nodes kept per database, the light list each root holds, and saving and
 * loading a root with a child. The shared scene fixture supplies the database, make() and the
 * round trip. The list tests rely on destruction: deleting a node must take it out of the lists
 * that refer to it, even when it sits deep in a tree.
 */
#include "scenegraph/nodes/PSSGRootNode.h"

#include "tests/scenegraph/PSSGSceneTestSupport.h"

namespace
{
using namespace SceneTest;

class PSSGRootNodeTest : public SceneFixture
{
protected:
    // Gathers the roots by stepping from one to the next, so list equality checks both the filter
    // by database and the order.
    std::vector<const PRootNode*> roots(const PDatabase* database)
    {
        std::vector<const PRootNode*> list;
        for (PRootNode* root = PRootNode::getFirstRootNode(database); root != nullptr;
             root = PRootNode::getNextRootNode(root))
            list.push_back(root);
        return list;
    }
};

TEST_F(PSSGRootNodeTest, RootListKeepsInsertionOrderAndStaysSound)
{
    PDatabase other("other.pssg", "other.pssg");
    PRootNode* a = make<PRootNode>("a");
    PRootNode* b = make<PRootNode>("b");
    PRootNode* elsewhere = make<PRootNode>("elsewhere", &other);
    ASSERT_EQ(PE_RESULT_NO_ERROR, PRootNode::addRootNode(a));
    // Added between a and b on purpose: the walk over the fixture's database must step across it.
    ASSERT_EQ(PE_RESULT_NO_ERROR, PRootNode::addRootNode(elsewhere));
    ASSERT_EQ(PE_RESULT_NO_ERROR, PRootNode::addRootNode(b));
    EXPECT_EQ(roots(m_database.get()), (std::vector<const PRootNode*>{a, b}));
    EXPECT_EQ(roots(&other), (std::vector<const PRootNode*>{elsewhere}));

    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, PRootNode::addRootNode(a));
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, PRootNode::addRootNode(make<PNode>("plain")));
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, PRootNode::removeRootNode(make<PRootNode>("unlisted")));
    EXPECT_EQ(PE_RESULT_NULL_POINTER_ARGUMENT, PRootNode::addRootNode(nullptr));

    // A root put under another node still leaves the list when destroyed.
    PNode* holder = make<PNode>("holder");
    ASSERT_EQ(PE_RESULT_NO_ERROR, holder->addChild(a));
    // Destroying holder destroys its child a as well, and that must also unlist it.
    delete holder;
    EXPECT_EQ(roots(m_database.get()), (std::vector<const PRootNode*>{b}));
    delete b;
    EXPECT_TRUE(roots(m_database.get()).empty());
    EXPECT_EQ(roots(&other), (std::vector<const PRootNode*>{elsewhere}));
}

TEST_F(PSSGRootNodeTest, LightListAndLightsLeavingTheirRoots)
{
    PRootNode* outer = make<PRootNode>("outer");
    PRootNode* inner = make<PRootNode>("inner");
    ASSERT_EQ(PE_RESULT_NO_ERROR, outer->addChild(inner));
    std::vector<PLightNode*> lights;
    for (const char* name : {"l0", "l1", "l2", "l3", "l4", "l5"})
    {
        lights.push_back(make<PLightNode>(name));
        // The lights are children of inner but listed by outer, so a root may list lights from
        // deeper down.
        ASSERT_EQ(PE_RESULT_NO_ERROR, inner->addChild(lights.back()));
        ASSERT_EQ(PE_RESULT_NO_ERROR, outer->addLight(lights.back()));
    }
    // The light l2 is now in both lists, which the deletion below needs.
    ASSERT_EQ(PE_RESULT_NO_ERROR, inner->addLight(lights[2]));
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, outer->addLight(lights[0]));
    EXPECT_EQ(outer->getLightCount(), 6u);

    // Removal keeps the order of the others.
    EXPECT_EQ(PE_RESULT_NO_ERROR, outer->removeLight(lights[1]));
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, outer->removeLight(lights[1]));
    EXPECT_EQ(outer->getLight(0), lights[0]);
    EXPECT_EQ(outer->getLight(1), lights[2]);
    // Five lights remain, at indices 0 to 4, so index 5 is out of range and answers null.
    EXPECT_EQ(outer->getLight(5), nullptr);

    // A destroyed light leaves every root above it.
    delete lights[2];
    EXPECT_EQ(inner->getLightCount(), 0u);
    EXPECT_EQ(outer->getLightCount(), 4u);
    // With l1 and l2 gone the list is l0, l3, l4, l5, which puts l3 at index 1.
    EXPECT_EQ(outer->getLight(1), lights[3]);
}

TEST_F(PSSGRootNodeTest, RoundTripsInBothForms)
{
    PRootNode* root = make<PRootNode>("root");
    ASSERT_EQ(PE_RESULT_NO_ERROR, root->addChild(make<PBundleNode>("bundle")));
    for (const Form& form : c_forms)
    {
        SCOPED_TRACE(form.m_name);
        // The copy owns the loaded nodes, so the pointers taken from it are good only within this
        // pass.
        std::unique_ptr<PDatabase> copy = roundTrip(form);
        PObject* loaded = copy->link("root");
        ASSERT_NE(nullptr, loaded);
        // Compares the exact element, so a root loaded as a plain node would fail.
        EXPECT_EQ(loaded->getElement(), &PRootNode::s_element);
        PNode* child = static_cast<PNode*>(loaded)->getFirstChild();
        ASSERT_NE(nullptr, child);
        EXPECT_EQ(child->getElement(), &PBundleNode::s_element);
    }
}

} // namespace
