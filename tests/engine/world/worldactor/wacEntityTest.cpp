// wacEntityTest.cpp
// Entities: components joining and leaving, the root node and the entity
// attached to it, the position listeners, the transform and its followers,
// the root node an entity makes, the box, cloning of components and the
// entity manager.
#include "engine/world/worldactor/wacEntity.h"

#include "common/commoncore/tvHashedName.h"
#include "common/commoncore/tvReflectedType.h"
#include "engine/appli/appTarvelInterface.h"
#include "engine/display/displayanim/danSimpleAnimTree.h"
#include "engine/display/displaynodes/model/dnoGraphicModel.h"
#include "engine/display/displaytool/dtoDebugDrawManager.h"
#include "engine/world/worldactor/wacComponent.h"
#include "engine/world/worldactor/wacEntityManager.h"
#include "engine/world/worldcore/wcoReflectionManager.h"
#include "scenegraph/nodes/PSSGCameraNode.h"

#include "tests/engine/display/displayanim/danTestBlendTree.h"
#include "tests/engine/world/wgaStreamingTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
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

// The entity's and the components' reflected classes, from the engine's
// ordered list.
TEST(wacEntityReflection, TheClassesAreRegistered)
{
    wcoReflectionManager* manager = wcoReflectionManager::s_create();
    ASSERT_NE(nullptr, manager);
    manager->initialise();
    const CommonCore::tvReflectedType* entity =
        CommonCore::findType(manager->getRegistry(), CommonCore::tvNameHash("wacEntity"));
    ASSERT_TRUE(entity != nullptr && entity->asClass() != nullptr);
    ASSERT_EQ(3u, entity->asClass()->getFieldCount());
    EXPECT_STREQ("rootNode", entity->asClass()->getField(0)->getName());
    const CommonCore::tvReflectedType* game =
        CommonCore::findType(manager->getRegistry(), CommonCore::tvNameHash("wacGameComponent"));
    ASSERT_TRUE(game != nullptr && game->asClass() != nullptr && game->asClass()->getBase() != nullptr);
    EXPECT_STREQ("wacComponent", game->asClass()->getBase()->getName());
    manager->shutdown();
    wcoReflectionManager::s_destroy();
}

// ---- Transform -----------------------------------------------------------------------

void expectNear(const PSSG::PVector4& expected, const PSSG::PVector4& actual, float tolerance, const char* what)
{
    EXPECT_NEAR(expected.x, actual.x, tolerance) << what;
    EXPECT_NEAR(expected.y, actual.y, tolerance) << what;
    EXPECT_NEAR(expected.z, actual.z, tolerance) << what;
}

// Composition and decomposition undo each other for angles in their
// principal ranges; at y = ±90 degrees the rotation about x and z is one
// freedom and comes back entirely as x.
TEST(wacEntityTransform, CompositionAndDecompositionRoundTrip)
{
    struct Case
    {
        PSSG::PVector4 position;
        PSSG::PVector4 degrees;
        PSSG::PVector4 scale;
    };
    const Case cases[] = {
        {{0, 0, 0, 0}, {0, 0, 0, 0}, {1, 1, 1, 0}},
        {{1, -2, 3, 0}, {30, 45, 60, 0}, {1, 2, 3, 0}},
        {{-5, 0, 7, 0}, {-120, -30, 170, 0}, {0.5f, 0.5f, 4, 0}},
        {{0, 10, 0, 0}, {10, -80, -45, 0}, {2, 1, 1, 0}},
    };
    for (const Case& c : cases)
    {
        const PSSG::PMatrix4 matrix = wacEntity::s_composeMatrix(c.position, c.degrees, c.scale);
        PSSG::PVector4 position, degrees, scale;
        wacEntity::s_decomposeMatrix(matrix, position, degrees, scale);
        expectNear(c.position, position, 1e-5f, "position");
        expectNear(c.degrees, degrees, 1e-3f, "angles");
        expectNear(c.scale, scale, 1e-5f, "scale");
    }
    // Rows of Rx·Ry·Rz for row vectors: a quarter turn about z sends x to y.
    const PSSG::PMatrix4 turned = wacEntity::s_composeMatrix({0, 0, 0, 0}, {0, 0, 90, 0}, {2, 1, 1, 0});
    expectNear({0, 2, 0, 0}, turned.m_rows[0], 1e-6f, "x axis");
    expectNear({-1, 0, 0, 0}, turned.m_rows[1], 1e-6f, "y axis");
    EXPECT_EQ(1.0f, turned.m_rows[3].w);

    // Gimbal lock: y = 90 degrees leaves cos y zero, so z is 0 and x takes
    // the whole turn (x - z here).
    PSSG::PMatrix4 locked = PSSG::PMatrix4::identity();
    locked.m_rows[0] = {0, 0, -1, 0};
    locked.m_rows[1] = {0, 1, 0, 0};
    locked.m_rows[2] = {1, 0, 0, 0};
    PSSG::PVector4 position, degrees, scale;
    wacEntity::s_decomposeMatrix(locked, position, degrees, scale);
    expectNear({0, 90, 0, 0}, degrees, 1e-4f, "locked");
    // A collapsed axis has scale 0 and is left as it is.
    PSSG::PMatrix4 flat = PSSG::PMatrix4::identity();
    flat.m_rows[2] = {0, 0, 0, 0};
    wacEntity::s_decomposeMatrix(flat, position, degrees, scale);
    expectNear({1, 1, 0, 0}, scale, 0.0f, "flat");
}

// Takes whatever the entity applies and moves the node itself.
class PhysicsFollower final : public wacTransformFollower
{
public:
    void setTranslation(PSSG::PNode*, const PSSG::PVector4& position) override { m_positions.push_back(position); }
    void setAxes(PSSG::PNode*, const PSSG::PVector4 (&)[3]) override { ++m_axes; }
    void setLocalMatrix(PSSG::PNode*, const PSSG::PMatrix4&) override {}
    void refresh(PSSG::PNode*) override { ++m_refreshes; }
    std::vector<PSSG::PVector4> m_positions;
    int m_axes = 0;
    int m_refreshes = 0;
};

// The entity's placement is the truth: the built-in follower writes it into
// the root node until another follower takes over, and comes back when the
// last one leaves. A follower that moved the node tells the entity.
TEST_F(wacEntityTest, FollowersApplyThePlacementToTheRootNode)
{
    auto* entity = add<wacEntity>(&wacEntity::s_element, "entity");
    auto* node = add<PSSG::PNode>(&PSSG::PNode::s_element, "node", sceneRoot());
    node->setLocalMatrix(PSSG::PMatrix4::translation(4, 5, 6));
    entity->setRootNode(node, false);
    expectNear({4, 5, 6, 0}, entity->getPosition(), 0.0f, "taken from the node");

    entity->setOrientation({0, 0, 90, 0});
    entity->setScale({2, 2, 2, 0});
    expectNear({0, 2, 0, 0}, node->getLocalMatrix().m_rows[0], 1e-6f, "built-in follower");
    expectNear({4, 5, 6, 0}, node->getLocalMatrix().m_rows[3], 0.0f, "position kept");

    PhysicsFollower physics;
    entity->addFollower(&physics);
    entity->addFollower(nullptr);
    EXPECT_EQ(&physics, entity->getFirstFollower()) << "the built-in follower stepped aside";
    EXPECT_EQ(entity, static_cast<wacEntity*>(physics.getOwner()));
    entity->setPosition(7, 8, 9);
    ASSERT_EQ(1u, physics.m_positions.size());
    expectNear({4, 5, 6, 0}, node->getLocalMatrix().m_rows[3], 0.0f, "the node is the follower's now");
    // The follower moves the node and tells the entity.
    node->getLocalMatrix().m_rows[3] = {1, 1, 1, 1};
    physics.getOwner()->onRootNodeMoved();
    expectNear({1, 1, 1, 0}, entity->getPosition(), 0.0f, "taken back");
    entity->refreshFollowers();
    EXPECT_EQ(1, physics.m_refreshes);

    entity->removeFollower(&physics);
    EXPECT_EQ(nullptr, physics.getOwner());
    EXPECT_NE(nullptr, entity->getFirstFollower());
    entity->setPosition(3, 3, 3);
    expectNear({3, 3, 3, 0}, node->getLocalMatrix().m_rows[3], 0.0f, "built-in follower back");

    // setLocalMatrix decomposes, then places again.
    entity->setLocalMatrix(wacEntity::s_composeMatrix({1, 2, 3, 0}, {10, 20, 30, 0}, {1, 1, 2, 0}));
    expectNear({10, 20, 30, 0}, entity->getOrientation(), 1e-3f, "orientation");
    expectNear({1, 1, 2, 0}, entity->getScale(), 1e-5f, "scale");
    expectNear({1, 2, 3, 0}, entity->getGlobalPosition(), 1e-5f, "global");
}

// createRootNode makes a node under the level's transient root, named after
// the entity cut to 90 characters; a camera root stands for a small box.
TEST_F(wacEntityTest, AnEntityMakesItsRootNodeUnderTheTransientRoot)
{
    const std::string longName(120, 'n');
    auto* entity = add<wacEntity>(&wacEntity::s_element, longName.c_str());
    entity->createRootNode();
    PSSG::PNode* root = entity->getRootNode();
    ASSERT_NE(nullptr, root);
    EXPECT_EQ(std::string(90, 'n') + "_rootNode", root->getName());
    EXPECT_EQ(transientRoot(), root->getParent());
    EXPECT_EQ(entity, root->getUserData(&wacEntity::s_element));
    EXPECT_EQ(TVI_ROOT_KIND_NODE, entity->getRootKind());
    EXPECT_EQ(m_level, entity->getLevel());

    // An empty box without game object or component box: none.
    PSSG::PVector4 minimum{9, 9, 9, 9}, maximum{9, 9, 9, 9};
    EXPECT_FALSE(entity->getBoundingBox(minimum, maximum, TVI_BOUNDING_BOX_ALWAYS));
    expectNear({0, 0, 0, 0}, maximum, 0.0f, "zero box");
    // A camera root node stands for a small cube.
    auto* camera = add<PSSG::PCameraNode>(&PSSG::PCameraNode::s_element, "camera", sceneRoot());
    camera->setBounds({0, 0, 0, 0}, {0, 0, 0, 0});
    entity->setRootObject(camera, false);
    EXPECT_EQ(TVI_ROOT_KIND_CAMERA, entity->getRootKind());
    EXPECT_TRUE(entity->getBoundingBox(minimum, maximum, TVI_BOUNDING_BOX_ALWAYS));
    expectNear({0.05f, 0.05f, 0.05f, 0}, maximum, 1e-7f, "camera box");
    EXPECT_FALSE(entity->setRootObject(entity, false)) << "not a node";
    EXPECT_EQ(camera, entity->getRootNode());
    // The selection shows the root node's three axes.
    Tarvel::dtoDebugDrawManager* draw = Tarvel::dtoDebugDrawManager::s_getInstance();
    ASSERT_NE(nullptr, draw);
    const uint32_t drawn = draw->getPrimitiveCount();
    entity->drawSelection();
    ASSERT_EQ(drawn + 3, draw->getPrimitiveCount());
    EXPECT_EQ(255.0f, draw->getPrimitive(drawn)->m_colour[0]) << "x in red";
    // A node attached to an entity with a root node becomes its child.
    auto* child = add<PSSG::PNode>(&PSSG::PNode::s_element, "child");
    EXPECT_TRUE(entity->attachNode(child));
    EXPECT_EQ(camera, child->getParent());
}

// Counts the times the editor has it draw itself.
class DrawingTree final : public danTestBlendTree
{
public:
    using danTestBlendTree::danTestBlendTree;
    void debugDraw() override { ++m_draws; }
    int m_draws = 0;
};

// The selection of an entity placed by a graphic model has each of the
// model's animation trees draw itself, once per selection drawing; another
// root node has no trees to ask.
TEST_F(wacEntityTest, TheSelectionOfAModelsEntityDrawsTheModelsAnimationTrees)
{
    auto* model = add<dnoGraphicModel>(&dnoGraphicModel::s_element, "model", sceneRoot());
    auto* entity = add<wacEntity>(&wacEntity::s_element, "modelEntity");
    auto* drawing = new DrawingTree(m_database, "drawing");
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, m_database->addObject(drawing));
    auto* simple = add<danSimpleAnimTree>(&danSimpleAnimTree::s_element, "simple");
    model->addAnimTree(simple);
    model->addAnimTree(drawing);
    model->addAnimTree(drawing);
    ASSERT_EQ(2u, model->getAnimTreeCount()) << "each tree once";

    entity->drawSelection();
    EXPECT_EQ(0, drawing->m_draws) << "no root node: nothing to draw";
    entity->setRootNode(model);
    entity->drawSelection();
    EXPECT_EQ(1, drawing->m_draws);
    auto* other = add<PSSG::PNode>(&PSSG::PNode::s_element, "plain", sceneRoot());
    entity->setRootNode(other);
    entity->drawSelection();
    EXPECT_EQ(1, drawing->m_draws) << "a plain node has no trees";

    model->removeAnimTree(drawing);
    entity->setRootNode(model);
    entity->drawSelection();
    EXPECT_EQ(1, drawing->m_draws) << "a tree taken out is not asked";
    EXPECT_EQ(1u, model->getAnimTreeCount());
    model->removeAnimTree(simple);
}

// A component that answers a box gives the entity its box.
class BoxComponent final : public wacComponent
{
public:
    using wacComponent::wacComponent;
    bool getBoundingBox(PSSG::PVector4& minimum, PSSG::PVector4& maximum, tviEBoundingBoxType) override
    {
        minimum = {-1, -2, -3, 0};
        maximum = {1, 2, 3, 0};
        return true;
    }
};

// A clone takes its saved components and the transient ones cloned with
// it; a component box serves an entity without game object.
TEST_F(wacEntityTest, ClonesTakeTheComponentsMarkedForIt)
{
    auto* entity = add<wacEntity>(&wacEntity::s_element, "entity");
    auto* node = add<PSSG::PNode>(&PSSG::PNode::s_element, "node", sceneRoot());
    entity->setRootNode(node);
    entity->setPosition(1, 2, 3);
    auto* boxed = new BoxComponent(m_database, "boxed");
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, m_database->addObject(boxed));
    RecordingComponent* dropped = addComponent("dropped");
    ASSERT_TRUE(entity->addComponent(boxed) && entity->addComponent(dropped));
    dropped->setClonedWithEntity(false);
    ASSERT_TRUE(boxed->isTransient() && dropped->isTransient());

    PSSG::PVector4 minimum, maximum;
    EXPECT_TRUE(entity->getBoundingBox(minimum, maximum, TVI_BOUNDING_BOX_ALWAYS));
    expectNear({1, 2, 3, 0}, maximum, 0.0f, "component box");

    PSSG::PResult result = PSSG::PE_RESULT_UNKNOWN_ERROR;
    auto* copy = static_cast<wacEntity*>(entity->clone(nullptr, &result));
    ASSERT_NE(nullptr, copy) << result;
    ASSERT_EQ(1u, copy->getComponentCount());
    EXPECT_NE(boxed, copy->getFirstComponent());
    EXPECT_EQ(copy, copy->getFirstComponent()->getEntity());
    ASSERT_NE(nullptr, copy->getRootNode());
    EXPECT_NE(node, copy->getRootNode());
    EXPECT_EQ(entity, node->getUserData(&wacEntity::s_element)) << "the source keeps its node";
    EXPECT_EQ(copy, copy->getRootNode()->getUserData(&wacEntity::s_element));
    PSSG::PObject* second = copy->getRootNode()->getNextUserData(copy);
    EXPECT_EQ(nullptr, second) << "attached once";
    expectNear({1, 2, 3, 0}, copy->getPosition(), 0.0f, "placement");
    EXPECT_TRUE(copy->isFullyLinked());
    delete copy;
}

// s_createEntity names an entity after "Entity" when it is given no name,
// and makes nothing for a name already taken.
TEST_F(wacEntityTest, TheManagerMakesEntitiesWithFreeNames)
{
    add<PSSG::PNode>(&PSSG::PNode::s_element, "Entity");
    ASSERT_NE(nullptr, wacEntityManager::s_create());
    EXPECT_EQ(wacEntityManager::s_instance, wacEntityManager::s_create());
    wacEntity* generated = wacEntityManager::s_createEntity(m_database, "");
    ASSERT_NE(nullptr, generated);
    EXPECT_STRNE("Entity", generated->getName());
    EXPECT_EQ(generated, m_database->link(generated->getName()));
    wacEntity* named = wacEntityManager::s_createEntity(m_database, "guard");
    ASSERT_NE(nullptr, named);
    EXPECT_EQ(nullptr, wacEntityManager::s_createEntity(m_database, "guard"));
    EXPECT_EQ(nullptr, wacEntityManager::s_createEntity(m_database, "Entity"));
    EXPECT_EQ(nullptr, wacEntityManager::s_createEntity(nullptr, "x"));
    // The gameplay library's way to it.
    appObjectInterface objects;
    tviEntity* made = objects.createEntity(m_database, "viaInterface");
    ASSERT_NE(nullptr, made);
    EXPECT_STREQ("viaInterface", made->getEntityName());
    wacEntityManager::s_destroy();
    EXPECT_EQ(nullptr, wacEntityManager::s_instance);
}

} // namespace
