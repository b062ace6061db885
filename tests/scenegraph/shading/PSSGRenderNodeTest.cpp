#include "scenegraph/shading/PSSGRenderNode.h"

#include "tests/scenegraph/PSSGSceneTestSupport.h"

#include <cstring>

namespace
{
using namespace SceneTest;

class PSSGRenderNodeTest : public SceneFixture
{
protected:
    // A render node holding instances named in list order.
    PRenderNode* renderNode(const char* name, std::vector<const char*> instances)
    {
        PRenderNode* node = make<PRenderNode>(name);
        for (auto it = instances.rbegin(); it != instances.rend(); ++it)
            EXPECT_EQ(PE_RESULT_NO_ERROR, node->addRenderInstance(make<TestInstance>(*it)));
        return node;
    }
};

TEST_F(PSSGRenderNodeTest, InstancesLoadInReverseFileOrderAndSaveInListOrder)
{
    PRenderNode* node = renderNode("node", {"a", "b", "c"});
    PNode* child = make<PNode>("child");
    ASSERT_EQ(PE_RESULT_NO_ERROR, node->addChild(child));
    EXPECT_EQ(instanceNames(*node), (std::vector<std::string>{"a", "b", "c"}));
    PVisibleRenderNode* visible = make<PVisibleRenderNode>("visible");
    ASSERT_EQ(PE_RESULT_NO_ERROR, visible->addRenderInstance(make<TestInstance>("v")));

    for (const Form& form : c_forms)
    {
        SCOPED_TRACE(form.m_name);
        // The file holds a, b, c (list order); the loaded list is c, b, a.
        std::unique_ptr<PDatabase> first = roundTrip(form);
        PObject* loaded = first->link("node");
        ASSERT_NE(nullptr, loaded);
        ASSERT_EQ(loaded->getElement(), &PRenderNode::s_element);
        PRenderNode* copy = static_cast<PRenderNode*>(loaded);
        EXPECT_EQ(instanceNames(*copy), (std::vector<std::string>{"c", "b", "a"}));
        ASSERT_NE(nullptr, copy->getFirstChild());
        EXPECT_STREQ("child", copy->getFirstChild()->getName());
        EXPECT_TRUE(copy->getFirstRenderInstance()->isChanged());
        PObject* loadedVisible = first->link("visible");
        ASSERT_NE(nullptr, loadedVisible);
        ASSERT_EQ(loadedVisible->getElement(), &PVisibleRenderNode::s_element);
        EXPECT_EQ(instanceNames(*static_cast<PVisibleRenderNode*>(loadedVisible)), (std::vector<std::string>{"v"}));

        // Saved again it is written c, b, a, and reads back as a, b, c.
        PResult result = PE_RESULT_UNKNOWN_ERROR;
        std::unique_ptr<PDatabase> second = load(save(*first, form.m_binary), &result);
        ASSERT_EQ(PE_RESULT_NO_ERROR, result);
        EXPECT_EQ(instanceNames(*static_cast<PRenderNode*>(second->link("node"))),
                  (std::vector<std::string>{"a", "b", "c"}));
    }
}

TEST_F(PSSGRenderNodeTest, AddRenderInstanceRefusesWithoutChangingTheLists)
{
    PDatabase other("other.pssg", "other.pssg");
    ASSERT_TRUE(other.isValid());
    PRenderNode* first = renderNode("first", {"held"});
    PRenderNode* second = renderNode("second", {"own"});
    TestInstance* held = static_cast<TestInstance*>(m_database->link("held"));
    TestInstance* stranger = make<TestInstance>("stranger", &other);

    // Owned by another node, added twice to the same node, from another
    // database, or null.
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, second->addRenderInstance(held));
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, first->addRenderInstance(held));
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, first->addRenderInstance(stranger));
    EXPECT_EQ(PE_RESULT_NULL_POINTER_ARGUMENT, first->addRenderInstance(nullptr));
    EXPECT_EQ(instanceNames(*first), (std::vector<std::string>{"held"}));
    EXPECT_EQ(instanceNames(*second), (std::vector<std::string>{"own"}));
    EXPECT_EQ(held->getNextInNode(), nullptr);

    // Removing answers 19 for an instance the node does not hold; a removed
    // instance is free to join another node.
    EXPECT_EQ(PE_RESULT_OBJECT_NOT_FOUND, second->removeRenderInstance(held));
    held->setChanged(false);
    EXPECT_EQ(PE_RESULT_NO_ERROR, first->removeRenderInstance(held));
    EXPECT_TRUE(held->isChanged());
    EXPECT_EQ(held->getRenderNode(), nullptr);
    EXPECT_EQ(held->getOwnerObject(), nullptr);
    EXPECT_EQ(PE_RESULT_NO_ERROR, second->addRenderInstance(held));
    EXPECT_EQ(instanceNames(*second), (std::vector<std::string>{"held", "own"}));
    EXPECT_EQ(first->getFirstRenderInstance(), nullptr);
}

TEST_F(PSSGRenderNodeTest, CreatedInstancesJoinTheFrontOfTheList)
{
    PRenderNode* node = renderNode("node", {"old"});
    PResult result = PE_RESULT_UNKNOWN_ERROR;
    PRenderInstance* made = node->createRenderInstance(&TestInstance::s_element, "made", &result);
    ASSERT_NE(nullptr, made);
    EXPECT_EQ(PE_RESULT_NO_ERROR, result);
    EXPECT_EQ(m_database->link("made"), made);
    EXPECT_EQ(made->getRenderNode(), node);
    EXPECT_EQ(instanceNames(*node), (std::vector<std::string>{"made", "old"}));

    // A name the database holds, or a type that is no render instance:
    // nothing made, the list as it was.
    const uint32_t objects = m_database->getObjectCount(&TestInstance::s_element);
    EXPECT_EQ(nullptr, node->createRenderInstance(&TestInstance::s_element, "made", &result));
    EXPECT_NE(PE_RESULT_NO_ERROR, result);
    EXPECT_EQ(nullptr, node->createRenderInstance(&PNode::s_element, "node2", &result));
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, result);
    EXPECT_EQ(nullptr, m_database->link("node2"));
    EXPECT_EQ(objects, m_database->getObjectCount(&TestInstance::s_element));
    EXPECT_EQ(instanceNames(*node), (std::vector<std::string>{"made", "old"}));
}

TEST_F(PSSGRenderNodeTest, MoveDetachReleaseAndDestroy)
{
    PRenderNode* from = renderNode("from", {"a", "b"});
    PVisibleRenderNode* to = make<PVisibleRenderNode>("to");
    ASSERT_EQ(PE_RESULT_NO_ERROR, to->addRenderInstance(make<TestInstance>("c")));

    // Moving goes in front of the target's list; the moved instances are the
    // target's in every respect.
    to->moveRenderInstancesTo(to);
    PDatabase other("other.pssg", "other.pssg");
    from->moveRenderInstancesTo(make<PRenderNode>("far", &other));
    EXPECT_EQ(instanceNames(*from), (std::vector<std::string>{"a", "b"}));
    from->moveRenderInstancesTo(to);
    EXPECT_EQ(from->getFirstRenderInstance(), nullptr);
    EXPECT_EQ(instanceNames(*to), (std::vector<std::string>{"a", "b", "c"}));

    // Destroying the old node leaves the moved instances alone.
    delete from;
    EXPECT_EQ(to->getRenderInstanceCount(), 3u);

    // Device data goes, the counter rises, the instance is to be rebuilt.
    int32_t deletions = 0;
    PRenderInstance* a = to->getFirstRenderInstance();
    a->setPlatformData(new TestPlatformData(&deletions));
    const uint32_t counter = a->getChangeCounter();
    to->releaseInstanceData();
    EXPECT_EQ(deletions, 1);
    EXPECT_EQ(a->getPlatformData(), nullptr);
    EXPECT_EQ(a->getChangeCounter(), counter + 1);
    EXPECT_EQ(a->getDirtyFlags(), PRenderInstance::c_dirtyCreateAndUpload);

    // An instance deleted on its own leaves the list.
    delete a;
    EXPECT_EQ(instanceNames(*to), (std::vector<std::string>{"b", "c"}));

    // Detaching empties the list without deleting.
    PRenderInstance* b = to->getFirstRenderInstance();
    to->detachAllRenderInstances();
    EXPECT_EQ(to->getFirstRenderInstance(), nullptr);
    EXPECT_EQ(b->getRenderNode(), nullptr);
    EXPECT_EQ(b->getNextInNode(), nullptr);
    EXPECT_EQ(m_database->link("b"), b);

    // The node's destruction takes its instances with it.
    ASSERT_EQ(PE_RESULT_NO_ERROR, to->addRenderInstance(b));
    delete to;
    EXPECT_EQ(m_database->link("b"), nullptr);
}

TEST_F(PSSGRenderNodeTest, CloneCopiesTheInstancesInOrder)
{
    PRenderNode* node = renderNode("node", {"a", "b", "c"});
    node->setNodeMask(PNode::c_nodeMaskDoNotCloneChildren);
    PResult result = PE_RESULT_UNKNOWN_ERROR;
    PNode* copy = node->clone(nullptr, &result);
    ASSERT_EQ(PE_RESULT_NO_ERROR, result);
    ASSERT_NE(nullptr, copy);
    ASSERT_EQ(copy->getElement(), &PRenderNode::s_element);
    PRenderNode* renderCopy = static_cast<PRenderNode*>(copy);
    ASSERT_EQ(renderCopy->getRenderInstanceCount(), 3u);
    std::vector<std::string> names = instanceNames(*renderCopy);
    for (PRenderInstance *instance = renderCopy->getFirstRenderInstance(), *source = node->getFirstRenderInstance();
         instance != nullptr; instance = instance->getNextInNode(), source = source->getNextInNode())
    {
        EXPECT_NE(instance, source);
        EXPECT_EQ(instance->getElement(), &TestInstance::s_element);
        // Copies are named after their source.
        EXPECT_EQ(0, std::strncmp(instance->getName(), source->getName(), 1));
    }
    EXPECT_EQ(instanceNames(*node), (std::vector<std::string>{"a", "b", "c"}));
}

} // namespace
