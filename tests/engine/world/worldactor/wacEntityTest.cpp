// wacEntityTest.cpp
// Entities: components joining and leaving, the root node and the entity
// attached to it, and the position listeners.
#include "engine/world/worldactor/wacEntity.h"

#include "engine/world/worldactor/wacComponent.h"

#include "tests/engine/world/wgaStreamingTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Tarvel;

namespace
{
// Records what its entity tells it.
class RecordingComponent final : public wacComponent
{
public:
    RecordingComponent(PSSG::PDatabase* database, const char* name) : wacComponent(database, name) {}
    void onEntityChanged(wacEntity* previous) override { m_calls.push_back(previous == nullptr ? "joined" : "left"); }
    void onRootNodeChanged(PSSG::PNode* previous) override { m_previousRoots.push_back(previous); }

    std::vector<std::string> m_calls;
    std::vector<PSSG::PNode*> m_previousRoots;
};

class Listener final : public wacPositionListener
{
public:
    void onPositionChanged(const PSSG::PVector4& position) override { m_positions.push_back(position); }
    std::vector<PSSG::PVector4> m_positions;
};

class wacEntityTest : public wgaTest::StreamingFixture
{
protected:
    RecordingComponent* addComponent(const char* name)
    {
        auto* component = new RecordingComponent(m_database, name);
        EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, m_database->addObject(component));
        return component;
    }
};

TEST_F(wacEntityTest, ComponentsHearWhenTheyJoinAndLeaveTheirEntity)
{
    auto* first = add<wacEntity>(&wacEntity::s_element, "first");
    auto* second = add<wacEntity>(&wacEntity::s_element, "second");
    RecordingComponent* component = addComponent("component");
    RecordingComponent* other = addComponent("other");
    EXPECT_TRUE(component->isTransient()) << "not saved until told";

    ASSERT_TRUE(first->addComponent(component));
    ASSERT_TRUE(first->addComponent(other));
    EXPECT_EQ(first, component->getEntity());
    EXPECT_EQ(2u, first->getComponentCount());
    EXPECT_EQ(other, first->getNextComponent(component));
    EXPECT_EQ(component, first->getComponent(&wacComponent::s_element));
    // Moving to another entity leaves the first one.
    ASSERT_TRUE(second->addComponent(component));
    EXPECT_EQ((std::vector<std::string>{"joined", "left", "joined"}), component->m_calls);
    EXPECT_EQ(1u, first->getComponentCount());
    EXPECT_FALSE(first->removeComponent(component));
    EXPECT_FALSE(first->addComponent(first)) << "not a component";

    PSSG::PDatabase elsewhere("elsewhere", nullptr);
    RecordingComponent stranger(&elsewhere, "stranger");
    EXPECT_FALSE(first->addComponent(&stranger));

    // A component that goes leaves its entity's list; an entity that goes
    // takes its components with it.
    delete other;
    EXPECT_EQ(0u, first->getComponentCount());
    delete second;
    EXPECT_EQ(nullptr, m_database->link("component"));
}

TEST_F(wacEntityTest, TheRootNodeCarriesItsEntityAndListenersHearTheMoves)
{
    auto* entity = add<wacEntity>(&wacEntity::s_element, "entity");
    auto* thief = add<wacEntity>(&wacEntity::s_element, "thief");
    RecordingComponent* component = addComponent("component");
    ASSERT_TRUE(entity->addComponent(component));
    auto* parent = add<PSSG::PNode>(&PSSG::PNode::s_element, "parent", sceneRoot());
    parent->setLocalMatrix(PSSG::PMatrix4::translation(100, 0, 0));
    auto* node = add<PSSG::PNode>(&PSSG::PNode::s_element, "node", parent);

    entity->setRootNode(node);
    EXPECT_EQ(entity, node->getUserData(&wacEntity::s_element));
    EXPECT_EQ(entity, wacEntity::s_getAssociatedEntity(node));
    Listener listener;
    entity->addPositionListener(&listener);
    entity->setPosition(1, 2, 3);
    ASSERT_EQ(1u, listener.m_positions.size());
    EXPECT_FLOAT_EQ(101.0f, listener.m_positions[0].x);
    EXPECT_FLOAT_EQ(101.0f, entity->getWorldPosition().x);
    entity->removePositionListener(&listener);
    entity->setPosition(0, 0, 0);
    EXPECT_EQ(1u, listener.m_positions.size());

    // Another entity taking the node takes it from the first one.
    thief->setRootNode(node);
    EXPECT_EQ(nullptr, entity->getRootNode());
    EXPECT_EQ(thief, node->getUserData(&wacEntity::s_element));
    EXPECT_EQ((std::vector<PSSG::PNode*>{nullptr, node}), component->m_previousRoots);
}
} // namespace
