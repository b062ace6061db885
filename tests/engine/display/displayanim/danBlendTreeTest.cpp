// danBlendTreeTest.cpp
// The blend tree: finding it from an entity, a graphic model and a handle,
// its ready state and what it tells the model, its properties, following
// another tree and placing the trail node, its reset, its instance clock and
// the order of the operations that the gameplay library calls through
// tviAnimTree.
#include "engine/display/displayanim/danBlendTree.h"

#include "engine/appli/amaMainObjects.h"
#include "engine/display/displayanim/base/danTimeController.h"
#include "engine/display/displayanim/danAnimationManager.h"
#include "engine/display/displayanim/danBodyPartAnimTree.h"
#include "engine/display/displayanim/danSimpleAnimTree.h"
#include "engine/display/displaynodes/model/dnoGraphicModel.h"
#include "engine/world/worldactor/wacEntity.h"
#include "engine/world/worldgame/wgaLevel.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/core/PSSGPropertyDefinition.h"
#include "scenegraph/shading/PSSGRenderNode.h"
#include "tests/engine/world/wgaLevelTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace Tarvel;

namespace
{
// A tree that binds to the node it was given and records what the base
// asks of the concrete trees.
class TestTree final : public danBlendTree
{
public:
    using danBlendTree::danBlendTree;
    // Uses the node given by setNode as the bound object and counts the call, so a test can tell a
    // fresh bind from a state that was bound already. With a null node the tree stays unbound.
    void bind() override
    {
        ++m_binds;
        setBoundObject(getNode());
    }
    // Drops only the bound object and leaves the node, so a later bind finds the same skeleton
    // again. The property test relies on this when it writes "Binded" false and then "Rebind".
    void unbind() override
    {
        ++m_unbinds;
        setBoundObject(nullptr);
    }
    // Keeps the mask alone. It starts at 0, so the -1 that a reset passes, every bit set, cannot
    // be mistaken for a call that did not happen.
    void finish(int32_t typeMask, bool) override { m_finishMask = typeMask; }
    // The three-argument stop is the one the concrete trees implement. The shorter overload of the
    // base ends up here, so its defaults can be read from what is recorded.
    void stop(float transitionTime, int32_t animType, tviAnimPlayer* player) override
    {
        m_stopTime = transitionTime, m_stopType = animType, m_stopPlayer = player;
        ++m_stops;
    }
    using danBlendTree::stop;
    void collectStatistics(danBlendTreeStatistics& statistics) override { danBlendTree::collectStatistics(statistics); }
    // Type 7 gets a token instead of a real player: the address of a counter, cast. It may be
    // compared with null or with itself and passed around, but must not be dereferenced. Other
    // types answer null.
    tviAnimPlayer* getPlayer(int32_t animType, uint64_t) override
    {
        return animType == 7 ? reinterpret_cast<tviAnimPlayer*>(&m_binds) : nullptr;
    }
    // Stores the mask for getRequestedBodyParts. The answer 5 is arbitrary but recognisable, which
    // shows that the caller receives the result of the concrete tree.
    int32_t setBodyPartsRequest(void*, uint32_t mask) override
    {
        m_requested = mask;
        return 5;
    }
    uint32_t getRequestedBodyParts() const override { return m_requested; }
    uint32_t getTaskFlags() const override { return m_taskFlags; }
    // Counts the writes as well as keeping the value, because writing the same flags again would
    // otherwise leave no trace. The reset test needs that difference.
    void setTaskFlags(uint32_t flags) override
    {
        m_taskFlags = flags;
        ++m_taskFlagWrites;
    }
    // True whatever the binding is. The interface test only checks that the call reaches the
    // concrete tree, so neither this nor hasBodyParts looks at any state.
    bool hasBoundInstance() const override { return true; }
    bool hasBodyParts() const override { return true; }
    void debugDraw() override { ++m_draws; }

    int m_draws = 0;
    int m_binds = 0;
    int m_unbinds = 0;
    int m_stops = 0;
    int m_taskFlagWrites = 0;
    int32_t m_finishMask = 0;
    // Starts at a time that no test passes, so that the 0 of an immediate stop stands out from no
    // stop at all.
    float m_stopTime = -5.0f;
    int32_t m_stopType = 0;
    tviAnimPlayer* m_stopPlayer = nullptr;
    uint32_t m_requested = 0;
    uint32_t m_taskFlags = 0;
};

// Gives each test an empty level, its database and an animation manager installed as the global
// instance. The helpers create objects in the level's database unless told otherwise, and reach
// properties through the table, as the tools do.
class danBlendTreeTest : public wgaTest::LevelFixture
{
protected:
    // The order matters: the base fixture first, then the lock that holds the level, then the
    // database taken from it. If the level is missing, the assertion leaves here before the
    // database is read, and the test body is skipped, though TearDown still runs.
    void SetUp() override
    {
        LevelFixture::SetUp();
        m_lock = new wgaLevelLock(wgaTest::buildEmptyLevel("trees.kle"));
        m_level = m_lock->getLevel();
        ASSERT_NE(nullptr, m_level);
        m_database = m_level->getDatabase();
        danAnimationManager::s_instance = &m_manager;
    }
    // Undoes SetUp in reverse. The global instance is cleared while m_manager still exists, so
    // nothing can reach the manager through it afterwards. Deleting the lock is also valid when
    // SetUp stopped early, since the pointer starts null.
    void TearDown() override
    {
        danAnimationManager::s_instance = nullptr;
        delete m_lock;
        LevelFixture::TearDown();
    }

    // The cast is unchecked, so type must be the element of T or of a class derived from it. A
    // failed creation comes back as null.
    template <typename T>
    T* add(const PSSG::PElement* type, const char* name)
    {
        return static_cast<T*>(m_database->createAndAddObject(type, name));
    }
    // TestTree has no element of its own that a database could create it from, so it is made with
    // new and then added to the database. Only the clock test deletes its trees itself; the others
    // leave them in the database.
    TestTree* tree(const char* name, PSSG::PDatabase* database = nullptr)
    {
        database = database != nullptr ? database : m_database;
        auto* made = new TestTree(database, name);
        EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, database->addObject(made));
        return made;
    }
    // Without a type this makes a plain node. The trail test passes the render node's element
    // instead, which works because the result is handled as a PNode.
    PSSG::PNode* node(const char* name, PSSG::PNode* parent = nullptr, const PSSG::PElement* type = nullptr)
    {
        auto* made = add<PSSG::PNode>(type != nullptr ? type : &PSSG::PNode::s_element, name);
        if (parent != nullptr)
        {
            EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, parent->addChild(made));
        }
        return made;
    }
    // Looks the accessor up from the blend tree's element. The name must be one of the table's
    // rows, because readBool, writeBool and the tests use the result without testing it.
    static const PSSG::PPropertyAccessor* property(const char* name)
    {
        return static_cast<const PSSG::PPropertyAccessor*>(
            PSSG::PPropertyDefinition::s_findProperty(&danBlendTree::s_element, name));
    }
    // Goes through the getter of the table instead of the method on the tree, so it also covers
    // the row's wiring. The getter takes the destination first and the object second; the setter
    // in writeBool takes them the other way round.
    static bool readBool(danBlendTree* tree, const char* name)
    {
        bool value = false;
        EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, property(name)->m_getter(&value, tree, 0)) << name;
        return value;
    }
    static void writeBool(danBlendTree* tree, const char* name, bool value)
    {
        EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, property(name)->m_setter(tree, &value, 0)) << name;
    }
    static bool modelAnimated(const dnoGraphicModel* model)
    {
        return (model->getNodeMask() & dnoGraphicModel::c_flagAnimationActive) != 0;
    }

    // A member, so it lives until after TearDown has cleared the global pointer to it.
    danAnimationManager m_manager;
    wgaLevelLock* m_lock = nullptr;
    wgaLevel* m_level = nullptr;
    PSSG::PDatabase* m_database = nullptr;
};

// Each object is looked up twice, directly and through a handle, and both must give the same tree.
// The cases cover the ways to reach one: the object itself, an entity's component, an entity's
// model root, the model, and a node that leads to an entity or a model.
TEST_F(danBlendTreeTest, ATreeIsFoundFromItselfItsEntityItsModelAndAHandle)
{
    auto* model = add<dnoGraphicModel>(&dnoGraphicModel::s_element, "model");
    auto* simple = add<danSimpleAnimTree>(&danSimpleAnimTree::s_element, "simple");
    auto* second = add<danSimpleAnimTree>(&danSimpleAnimTree::s_element, "second");
    // The order of these two calls is part of the test: the model answers with the first tree
    // added, so "simple" is expected and "second" is found only when it is asked for itself.
    model->addAnimTree(simple);
    model->addAnimTree(second);
    // An entity placed by the model, without a tree of its own.
    auto* modelEntity = add<wacEntity>(&wacEntity::s_element, "modelEntity");
    modelEntity->setRootNode(model);
    // An entity with a tree component (and a model root that must not win).
    auto* owner = add<wacEntity>(&wacEntity::s_element, "owner");
    TestTree* component = tree("component");
    ASSERT_TRUE(owner->addComponent(component));
    PSSG::PNode* ownerRoot = node("ownerRoot");
    owner->setRootNode(ownerRoot);
    // A node carrying the model as user data, a plain node.
    PSSG::PNode* carrier = node("carrier");
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, carrier->addUserData(model));
    PSSG::PNode* plain = node("plain");
    auto* bareModel = add<dnoGraphicModel>(&dnoGraphicModel::s_element, "bareModel");

    struct Case
    {
        const char* m_what;
        PSSG::PObject* m_object;
        danBlendTree* m_expected;
    };
    const Case cases[] = {
        {"nothing", nullptr, nullptr},
        {"a tree itself", second, second},
        {"an entity's tree component", owner, component},
        {"the node that carries that entity", ownerRoot, component},
        {"an entity without tree: its model's first simple tree", modelEntity, simple},
        {"a model", model, simple},
        {"a node carrying a model", carrier, simple},
        {"a model without trees", bareModel, nullptr},
        {"a plain node", plain, nullptr},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.m_expected, danBlendTree::s_findBlendTree(c.m_object)) << c.m_what;
        EXPECT_EQ(c.m_expected, danBlendTree::s_findBlendTree(apiObjectHandle(c.m_object))) << c.m_what << " (handle)";
    }
    // A handle to something that is no scene-graph object is never read.
    int notAnObject = 0;
    // The address of a local integer makes a handle that is not null and yet names no object. The
    // lookup has to answer null without treating the memory as a scene-graph object.
    EXPECT_EQ(nullptr, danBlendTree::s_findBlendTree(apiObjectHandle(&notAnObject)));
    model->removeAnimTree(simple);
    model->removeAnimTree(second);
}

// The rows follow two rules. A tree is ready in mode ALWAYS, or when it is bound, pushed, enabled
// and active together. The model is animated when the tree is ready, bound and not posed by its
// owner. In the second row all four switches are on, so it is ready, but posed is true and the
// model stays still.
TEST_F(danBlendTreeTest, ReadinessFollowsTheSwitchesAndTellsTheModelOnlyOfChanges)
{
    auto* model = add<dnoGraphicModel>(&dnoGraphicModel::s_element, "model");
    TestTree* subject = tree("subject");
    PSSG::PNode* skeleton = node("skeleton");
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, model->addChild(skeleton));

    struct Case
    {
        const char* m_what;
        tviEAnimReadyType m_mode;
        bool m_bound, m_pushed, m_enabled, m_active, m_posed;
        bool m_ready, m_animated;
    };
    const Case cases[] = {
        {"bound, pushed, enabled, active", TVI_ANIM_READY_WHEN_ANIMATING, true, true, true, true, false, true, true},
        {"posed by its owner: ready, not animated", TVI_ANIM_READY_WHEN_ANIMATING, true, true, true, true, true, true,
         false},
        {"not bound", TVI_ANIM_READY_WHEN_ANIMATING, false, true, true, true, false, false, false},
        {"model not pushed", TVI_ANIM_READY_WHEN_ANIMATING_SIMPLE, true, false, true, true, false, false, false},
        {"disabled", TVI_ANIM_READY_WHEN_ANIMATING, true, true, false, true, false, false, false},
        {"inactive", TVI_ANIM_READY_WHEN_ANIMATING, true, true, true, false, false, false, false},
        {"mode 0: unbound and disabled still ready", TVI_ANIM_READY_ALWAYS, false, false, false, false, false, true,
         false},
        {"mode 0, bound", TVI_ANIM_READY_ALWAYS, true, false, false, false, false, true, true},
    };
    for (const Case& c : cases)
    {
        // Every switch is written for every row, so nothing carries over from the row before.
        // updateReadyState comes last because it has to judge the complete set.
        subject->setReadyMode(c.m_mode);
        subject->setNode(nullptr, c.m_bound ? skeleton : nullptr, true);
        model->setInstantiated(c.m_pushed);
        subject->setPosedExternally(c.m_posed);
        subject->setEnabled(c.m_enabled);
        subject->setActive(c.m_active);
        subject->updateReadyState();
        EXPECT_EQ(c.m_ready, subject->isReady()) << c.m_what;
        EXPECT_EQ(c.m_ready, readBool(subject, "IsReady")) << c.m_what;
        // The model is found by going up from the bound skeleton, its child. An unbound tree has
        // no such path, so the rows without a skeleton check readiness alone.
        if (c.m_bound)
        {
            EXPECT_EQ(model, static_cast<PSSG::PNode*>(subject->getSceneObject())) << c.m_what;
            EXPECT_EQ(c.m_animated, modelAnimated(model)) << c.m_what;
            // This flag is separate from the active one: it stays set on a bound model even in the
            // rows where the animation is not running.
            EXPECT_NE(0u, model->getNodeMask() & dnoGraphicModel::c_flagAnimated) << c.m_what;
        }
    }

    // "Enabled" written with its value leaves the model alone; a new value
    // updates it.
    subject->setReadyMode(TVI_ANIM_READY_WHEN_ANIMATING);
    subject->setNode(nullptr, skeleton, true);
    subject->setPosedExternally(false);
    subject->setActive(false);
    subject->setEnabled(true);
    model->setInstantiated(true);
    // Puts the model at odds with the tree on purpose. The tree is inactive and would report
    // false, so a mask that still says true after the next write proves that the model was not
    // updated.
    model->setAnimationActive(true); // what the tree does not say
    writeBool(subject, "Enabled", true);
    EXPECT_TRUE(modelAnimated(model)) << "same value: not touched";
    writeBool(subject, "Enabled", false);
    EXPECT_FALSE(modelAnimated(model)) << "new value: the model hears the tree";
    EXPECT_FALSE(readBool(subject, "Enabled"));
    // Needed before the last write: enabling alone would leave the tree inactive, hence not ready,
    // and the model would stay unanimated.
    subject->setActive(true);
    writeBool(subject, "Enabled", true);
    EXPECT_TRUE(modelAnimated(model));
}

// The first half compares the registered table row by row; the second half writes and reads
// through it on a live tree, counting the binds and unbinds that the writes cause.
TEST_F(danBlendTreeTest, ThePropertyTableBindsRebindsAndSharesTheNullBlendSwitch)
{
    // The element rows and the table as the tools see them.
    EXPECT_STREQ("BLENDTREE", danBlendTree::s_element.getName());
    EXPECT_EQ(&wacComponent::s_element, danBlendTree::s_element.getParent());
    EXPECT_EQ(&danBlendTree::s_element, danSimpleAnimTree::s_element.getParent());
    EXPECT_EQ(&danBlendTree::s_element, danBodyPartAnimTree::s_element.getParent());
    EXPECT_STREQ("BODYPART_ANIMTREE", danBodyPartAnimTree::s_element.getName());
    EXPECT_EQ(nullptr, m_database->createAndAddObject(&danBlendTree::s_element, "abstract")) << "no factory";
    const PSSG::PPropertyDefinition* definition = PSSG::PPropertyDefinition::s_findDefinition(&danBlendTree::s_element);
    ASSERT_NE(nullptr, definition);
    EXPECT_STREQ("BlendTree", definition->m_description);
    // The rows stand in the order of registration, since the loop compares them by index. Adding
    // or moving a property in the table means changing this list at the same place.
    const struct
    {
        const char* m_name;
        int32_t m_kind;
        bool m_writable;
    } expected[] = {
        {"TimeController", PSSG::PE_PROPERTY_LINK, false}, {"IsReady", PSSG::PE_PROPERTY_BOOL, false},
        {"Enabled", PSSG::PE_PROPERTY_BOOL, true},         {"Binded", PSSG::PE_PROPERTY_BOOL, true},
        {"TaskMask", PSSG::PE_PROPERTY_TEXT, false},       {"Rebind", PSSG::PE_PROPERTY_BOOL, true},
        {"GlobalNodeRef", PSSG::PE_PROPERTY_LINK, false},  {"Static_FilterNullBlend", PSSG::PE_PROPERTY_BOOL, true},
        {"DebugDraw", PSSG::PE_PROPERTY_BOOL, true},       {"DebugDrawAnimation", PSSG::PE_PROPERTY_BOOL, true},
    };
    // Has to be fatal: the loop runs to the table's own count and would read past the end of the
    // expected rows if the table were longer.
    ASSERT_EQ(std::size(expected), definition->m_propertyCount);
    for (uint32_t i = 0; i < definition->m_propertyCount; ++i)
    {
        const auto* accessor = static_cast<const PSSG::PPropertyAccessor*>(definition->m_properties[i]);
        EXPECT_STREQ(expected[i].m_name, accessor->m_name);
        EXPECT_EQ(expected[i].m_kind, accessor->m_kind) << expected[i].m_name;
        // A property is read-only exactly when it has no setter, so the presence of the pointer is
        // what gets compared.
        EXPECT_EQ(expected[i].m_writable, accessor->m_setter != nullptr) << expected[i].m_name;
    }

    TestTree* subject = tree("subject");
    // With false as the last argument the tree is given its node but not bound. The first bind
    // therefore comes from "Binded" and the second from "Rebind", which makes the two counted
    // below.
    subject->setNode("skeleton.pgz", node("skeleton"), false);
    writeBool(subject, "Binded", true);
    EXPECT_TRUE(readBool(subject, "Binded"));
    writeBool(subject, "Binded", false);
    EXPECT_FALSE(readBool(subject, "Binded"));
    EXPECT_EQ(1, subject->m_unbinds);
    writeBool(subject, "Rebind", false);
    EXPECT_EQ(2, subject->m_binds) << "any value binds";
    EXPECT_TRUE(readBool(subject, "Binded"));
    EXPECT_FALSE(readBool(subject, "Rebind")) << "always reads false";

    m_manager.setFilterNullBlend(true);
    EXPECT_TRUE(readBool(subject, "Static_FilterNullBlend"));
    // Written through another tree and then read back both from the manager and through the first
    // tree, which shows that the value lives in the manager and not in a tree.
    writeBool(tree("other"), "Static_FilterNullBlend", false);
    EXPECT_FALSE(m_manager.getFilterNullBlend()) << "one switch for all trees";
    EXPECT_FALSE(readBool(subject, "Static_FilterNullBlend"));

    const char* mask = nullptr;
    // The getter stores a pointer to the text and not a copy, so the mask is fetched again after
    // each change of the flags. No flags give an empty text, not null.
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, property("TaskMask")->m_getter(&mask, subject, 0));
    EXPECT_STREQ("", mask);
    subject->setTaskFlag(TVI_ANIM_TASK_PRE_CONTROLLER | TVI_ANIM_TASK_PRE_GUI, true);
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, property("TaskMask")->m_getter(&mask, subject, 0));
    EXPECT_STREQ("PRE_CONTROLLER|PRE_GUI", mask);
    // Clears only the flag named; the other one stays and the separator goes with the removed
    // name.
    subject->setTaskFlag(TVI_ANIM_TASK_PRE_CONTROLLER, false);
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, property("TaskMask")->m_getter(&mask, subject, 0));
    EXPECT_STREQ("PRE_GUI", mask);
}

// The editor's main-object table draws a tree, selected, only while its
// debug drawing is on; its other drawings draw nothing.
TEST_F(danBlendTreeTest, TheEditorDrawsATreeOnlyWithItsDebugDrawingOn)
{
    TestTree* subject = tree("subject");
    EXPECT_FALSE(amaMainObjects::s_drawVisual(subject, nullptr));
    EXPECT_FALSE(amaMainObjects::s_drawVisualSelected(subject, nullptr));
    EXPECT_EQ(0, subject->m_draws);
    writeBool(subject, "DebugDraw", true);
    // The unselected drawing stays off even now. Only the selected one answers true, and the count
    // of 1 shows that it alone called debugDraw.
    EXPECT_FALSE(amaMainObjects::s_drawVisual(subject, nullptr));
    EXPECT_TRUE(amaMainObjects::s_drawVisualSelected(subject, nullptr));
    EXPECT_EQ(1, subject->m_draws);
}

// Covers the whole life of a follower: linking through the followed node, placement by the leader,
// release of the leader, following a node of no tree, and a skeleton without a trail node. The
// steps build on each other, so their order cannot be changed freely.
TEST_F(danBlendTreeTest, AFollowerPlacesItsTrailNodeAfterTheFollowedNode)
{
    // The followed tree animates a model G under P; the follower's bound
    // skeleton holds a hidden render node "Trail-Node_01" under a moved root.
    PSSG::PNode* parent = node("P");
    parent->setLocalMatrix(PSSG::PMatrix4::translation(10.0f, 0.0f, 0.0f));
    auto* followed = add<dnoGraphicModel>(&dnoGraphicModel::s_element, "G");
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, parent->addChild(followed));
    followed->setLocalMatrix(PSSG::PMatrix4::translation(0.0f, 5.0f, 0.0f));
    // The parent goes first, because the global matrix of the child is built from it.
    parent->updateGlobalMatrix();
    followed->updateGlobalMatrix();
    TestTree* leader = tree("leader");
    // This is what makes the model lead to a tree: setGlobalNode below is given the model and
    // finds the leader through it.
    followed->addAnimTree(leader);

    PSSG::PNode* root = node("followerRoot");
    root->setLocalMatrix(PSSG::PMatrix4::translation(0.0f, 0.0f, 2.0f));
    PSSG::PNode* bone = node("bone", root);
    PSSG::PNode* trail = node("Trail-Node_01", bone, &PSSG::PRenderNode::s_element);
    // The high bit keeps the render node hidden. Placement has to clear that bit and leave the low
    // one, so the mask ends as 0x1.
    trail->setNodeMask(0x100000 | 0x1);
    TestTree* follower = tree("follower");
    follower->setNode(nullptr, root, true);

    follower->setGlobalNode(followed);
    EXPECT_EQ(leader, follower->getFollowedTree());
    EXPECT_TRUE(follower->isInFollowerList());
    EXPECT_EQ(1u, leader->getFollowerCount());
    follower->setGlobalNode(followed);
    EXPECT_EQ(1u, leader->getFollowerCount()) << "following again does not link twice";

    // A follower is placed by the tree it follows, never by itself.
    follower->updateFollowers(nullptr);
    // Zero is the starting value; a placement would have given 5, so this tells the two apart.
    EXPECT_EQ(0.0f, trail->getGlobalMatrix().m_rows[3].x) << "not placed by itself";
    leader->updateFollowers(nullptr);
    // parent(G) x R(-90 about Z) x inverse(local(G)): x axis to -y, y axis
    // to x, and the origin at (10, 0, 0) + R(0, -5, 0) = (5, 0, 0).
    const float expected[4][3] = {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}, {5, 0, 0}};
    const PSSG::PMatrix4& global = trail->getGlobalMatrix();
    const PSSG::PMatrix4& local = trail->getLocalMatrix();
    for (int row = 0; row < 4; ++row)
    {
        const float* got = &global.m_rows[row].x;
        for (int column = 0; column < 3; ++column)
            EXPECT_NEAR(expected[row][column], got[column], 1e-5f) << "global row " << row << " column " << column;
    }
    // The root sits at z = 2 and the bone adds nothing, so a global z of 0 needs a local z of 0 -
    // 2 = -2. The x of 5 passes through unchanged because the root is not moved along x.
    EXPECT_NEAR(-2.0f, local.m_rows[3].z, 1e-5f) << "the local matrix is taken from the parent";
    EXPECT_NEAR(5.0f, local.m_rows[3].x, 1e-5f);
    EXPECT_EQ(0x1u, trail->getNodeMask()) << "the render node is shown";

    // Released, the leader lets its follower go; the follower keeps its
    // pointer until it re-targets.
    leader->release();
    // The link is cut on both sides: the leader's count falls to 0 and the follower no longer
    // reports itself as being in a list.
    EXPECT_EQ(0u, leader->getFollowerCount());
    EXPECT_FALSE(follower->isInFollowerList());
    EXPECT_EQ(leader, follower->getFollowedTree());

    struct Case
    {
        const char* m_what;
        PSSG::PObject* m_globalNode;
    };
    PSSG::PNode* lone = node("lone");
    // A tree given as its own global node must not follow itself. The lone node has to stay last,
    // because the placement after the loop uses it as the global node.
    const Case noLeader[] = {{"its own object", follower}, {"a node without tree", lone}};
    for (const Case& c : noLeader)
    {
        follower->setGlobalNode(c.m_globalNode);
        EXPECT_EQ(nullptr, follower->getFollowedTree()) << c.m_what;
        EXPECT_FALSE(follower->isInFollowerList()) << c.m_what;
    }
    // Following a node of no tree, the follower places its trail itself.
    lone->setLocalMatrix(PSSG::PMatrix4::identity());
    // The same call did nothing earlier, while a leader was set. With no followed tree the
    // follower does the work itself, and a lone node at identity without a parent leaves only the
    // rotation.
    follower->updateFollowers(nullptr);
    EXPECT_NEAR(0.0f, trail->getGlobalMatrix().m_rows[3].x, 1e-5f);
    EXPECT_NEAR(-1.0f, trail->getGlobalMatrix().m_rows[0].y, 1e-5f) << "R alone";

    // Without a trail node nothing moves.
    trail->setName("plainBone");
    // The trail node is recognised by its name, so after the renaming this translation must
    // survive the update. The value 3 differs from anything the placement would write.
    trail->setLocalMatrix(PSSG::PMatrix4::translation(3.0f, 3.0f, 3.0f));
    follower->updateFollowers(nullptr);
    EXPECT_EQ(3.0f, trail->getLocalMatrix().m_rows[3].x);
    followed->removeAnimTree(leader);
}

// Each setting is first moved away from the value that reset should leave, so a setting that reset
// skipped would show. Binding, node, skeleton name and task flags are the parts that must survive.
TEST_F(danBlendTreeTest, ResetLeavesABoundTreeEnabledInactiveAtSpeedOneAndFollowingNothing)
{
    PSSG::PNode* leaderNode = node("leaderNode");
    auto* leaderEntity = add<wacEntity>(&wacEntity::s_element, "leaderEntity");
    TestTree* leader = tree("leader");
    ASSERT_TRUE(leaderEntity->addComponent(leader));
    leaderEntity->setRootNode(leaderNode);

    TestTree* subject = tree("subject");
    // Gives the tree its clock. Without one setSpeed has no effect and the speed reads 1 anyway,
    // so the check after the reset would prove nothing.
    subject->initialize(nullptr, m_database, nullptr, nullptr);
    PSSG::PNode* skeleton = node("skeleton");
    subject->setNode("skeleton.pgz", skeleton, true);
    subject->setActive(true);
    subject->setEnabled(false);
    subject->setSpeed(2.0f);
    subject->setGlobalNode(leaderNode);
    ASSERT_EQ(leader, subject->getFollowedTree());
    subject->setReadyMode(TVI_ANIM_READY_ALWAYS);
    subject->setPosedExternally(true);
    subject->setDebugDraw(true);
    subject->setDebugDrawAnimation(true);
    subject->setIgnoresUpdateMask(true);
    subject->setTaskFlags(TVI_ANIM_TASK_PRE_GUI);
    // Taken after the flags are set, so the one write expected on top of it can only come from the
    // reset.
    const int writes = subject->m_taskFlagWrites;

    subject->reset();
    EXPECT_EQ(-1, subject->m_finishMask) << "finished";
    EXPECT_EQ(0.0f, subject->m_stopTime) << "stopped at once";
    EXPECT_EQ(-1, subject->m_stopType);
    EXPECT_EQ(nullptr, subject->m_stopPlayer);
    EXPECT_TRUE(subject->isEnabled());
    EXPECT_FALSE(subject->isActive());
    EXPECT_EQ(1.0f, subject->getSpeed());
    EXPECT_EQ(nullptr, subject->getGlobalNode());
    EXPECT_EQ(nullptr, subject->getFollowedTree());
    // Forgetting the followed tree is not enough; the leader must also have lost this follower
    // from its list.
    EXPECT_EQ(0u, leader->getFollowerCount());
    EXPECT_EQ(TVI_ANIM_READY_WHEN_ANIMATING, subject->getReadyMode());
    EXPECT_FALSE(subject->isPosedExternally());
    EXPECT_FALSE(subject->getDebugDraw());
    EXPECT_FALSE(subject->getDebugDrawAnimation());
    EXPECT_FALSE(subject->ignoresUpdateMask());
    EXPECT_EQ(writes + 1, subject->m_taskFlagWrites) << "the flags are applied again";
    EXPECT_EQ(uint32_t(TVI_ANIM_TASK_PRE_GUI), subject->getTaskFlags());
    EXPECT_EQ(skeleton, subject->getBoundObject()) << "still bound";
    EXPECT_EQ(skeleton, subject->getNode());
    EXPECT_STREQ("skeleton.pgz", subject->getSkeletonName());
}

// A tree's speed and time type are not kept in the tree: both are read from its instance clock and
// the clocks above it. The test moves that clock between parents, then repeats the questions where
// there is no level or no clock.
TEST_F(danBlendTreeTest, TheInstanceClockRunsUnderTheLevelsRootsAndAnswersTypeTwoWithoutLevel)
{
    // Under the level's game root: type 1, re-parented to the system root
    // by type; the speed is the clock's scale, the effective speed the
    // chain's.
    TestTree* subject = tree("subject");
    danLevelAnimData* data = m_level->getAnimationData();
    ASSERT_NE(nullptr, data);
    subject->initialize(nullptr, m_database, nullptr, data->getGameTimeController());
    danMutableTimeController* clock = subject->getInstanceTimeController();
    ASSERT_NE(nullptr, clock);
    EXPECT_STREQ("InstanceTimeController_anonymous", clock->getName());
    EXPECT_EQ(subject, clock->getOwnerObject());
    EXPECT_TRUE(clock->isTransient());
    PSSG::PObject* link = nullptr;
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, property("TimeController")->m_getter(&link, subject, 0));
    EXPECT_EQ(static_cast<PSSG::PObject*>(clock), link);
    EXPECT_EQ(TVI_ANIM_TIME_GAME, subject->getTimeControllerType());
    // Setting the type moves the clock under the matching root of the level; reading it back looks
    // at the root that the chain ends in.
    subject->setTimeControllerType(TVI_ANIM_TIME_SYSTEM);
    EXPECT_EQ(TVI_ANIM_TIME_SYSTEM, subject->getTimeControllerType());

    auto* outer = static_cast<danMutableTimeController*>(
        m_database->createAndAddObject(&danMutableTimeController::s_element, "outer"));
    ASSERT_NE(nullptr, outer);
    (void)outer->setParent(data->getGameTimeController());
    outer->setScale(3.0f);
    subject->setParentTimeController(outer);
    subject->setSpeed(2.0f);
    EXPECT_EQ(2.0f, subject->getSpeed());
    // The scales multiply along the chain: 2 for the instance clock times 3 for the outer one,
    // with the root adding no change.
    EXPECT_EQ(6.0f, subject->getEffectiveSpeed());
    // The type was set to SYSTEM above and nothing set it back. It reads GAME because the new
    // parent hangs under the game root.
    EXPECT_EQ(TVI_ANIM_TIME_GAME, subject->getTimeControllerType()) << "the root through the outer clock";
    subject->setParentTimeController(subject) /* not a clock */;
    EXPECT_EQ(outer, clock->getParent()) << "another object is ignored";
    subject->setParentTimeController(nullptr);
    EXPECT_EQ(data->getGameTimeController(), clock->getParent()) << "straight under the root";
    // With the outer clock out of the chain its factor of 3 is gone and the instance clock's own 2
    // remains.
    EXPECT_EQ(2.0f, subject->getEffectiveSpeed());

    // A database of no level, and a tree without clock.
    const uint32_t id = PSSG::PLinkResolver::createDatabase("noLevel", "");
    PSSG::PDatabase* loose = PSSG::PLinkResolver::findDatabase(id);
    ASSERT_NE(nullptr, loose);
    TestTree* looseTree = tree("loose", loose);
    looseTree->initialize(nullptr, loose, nullptr, nullptr);
    ASSERT_NE(nullptr, looseTree->getInstanceTimeController());
    EXPECT_EQ(TVI_ANIM_TIME_OTHER, looseTree->getTimeControllerType());
    // There is no level root to move the clock to, so the request changes nothing and the type
    // stays OTHER.
    looseTree->setTimeControllerType(TVI_ANIM_TIME_GAME);
    EXPECT_EQ(TVI_ANIM_TIME_OTHER, looseTree->getTimeControllerType());
    TestTree* clockless = tree("clockless");
    EXPECT_EQ(nullptr, clockless->getTimeController());
    EXPECT_EQ(TVI_ANIM_TIME_OTHER, clockless->getTimeControllerType());
    // Without a clock there is nowhere to store a scale. The value is dropped and both speeds keep
    // answering 1.
    clockless->setSpeed(4.0f);
    clockless->setParentTimeController(outer);
    EXPECT_EQ(1.0f, clockless->getSpeed());
    EXPECT_EQ(1.0f, clockless->getEffectiveSpeed());
    // A clock made in another database is not the tree's: it stays with
    // that database when the tree goes.
    TestTree* visitor = tree("visitor");
    // The tree lives in the level's database while its clock is created in the loose one. The
    // missing owner below marks this case.
    visitor->initialize(nullptr, loose, nullptr, nullptr);
    danMutableTimeController* foreign = visitor->getInstanceTimeController();
    ASSERT_NE(nullptr, foreign);
    EXPECT_EQ(nullptr, foreign->getOwnerObject());
    // Copied before the tree is deleted, so the lookup that follows does not depend on the clock
    // still being there.
    const std::string foreignName = foreign->getName();
    delete visitor;
    EXPECT_EQ(static_cast<PSSG::PObject*>(foreign), loose->link(foreignName.c_str()));
    delete looseTree;
    PSSG::PLinkResolver::unload(id);
}

// The calls go through the interface pointer, so each must land on the operation of the same
// meaning in the concrete tree. The tree has no node, animation set or clock, which makes the
// expected answers the empty ones.
TEST_F(danBlendTreeTest, TheInterfaceOperationsAnswerInTheirPlaces)
{
    TestTree* subject = tree("subject");
    tviAnimTree* animTree = subject;
    PSSG::PObject* object = nullptr;
    animTree->getObject(object);
    EXPECT_EQ(static_cast<PSSG::PObject*>(subject), object);
    EXPECT_EQ(nullptr, animTree->getLookAtController());
    EXPECT_FALSE(animTree->hasNode());
    EXPECT_EQ(nullptr, animTree->getAnimTreeId());
    EXPECT_EQ(nullptr, animTree->getAnimSetName());
    // The set operations without set: their empty answers.
    EXPECT_EQ(0, animTree->getAnimationCount());
    EXPECT_EQ(nullptr, animTree->getAnimationName(0));
    EXPECT_EQ(-1, animTree->findAnimationIndex("walk"));
    EXPECT_EQ(-1.0f, animTree->getAnimationEndTime(0));
    EXPECT_EQ(nullptr, animTree->getAnimation(0));
    EXPECT_FALSE(animTree->hasAnimationReport(0));
    EXPECT_FALSE(animTree->isAnimationLoaded(0));
    EXPECT_FALSE(animTree->loadAnimation(0));
    EXPECT_EQ(nullptr, animTree->createContainerByName("walk"));
    EXPECT_EQ(nullptr, animTree->createContainer(0));
    animTree->destroyContainer(nullptr);
    tviAnimPlayer* player = animTree->getPlayer(7, 0);
    EXPECT_NE(nullptr, player) << "the concrete tree's player";
    EXPECT_EQ(0.0f, animTree->getPlayerBodyPartWeight(player, 0));
    EXPECT_EQ(0.0f, animTree->getTypeBodyPartWeight(1, 0));
    EXPECT_EQ(0.0f, animTree->getPlayerBodyPartTarget(player, 0));
    int32_t priorities[7] = {};
    EXPECT_FALSE(animTree->getPlayerPriorities(player, priorities));
    EXPECT_EQ(nullptr, animTree->launch(*reinterpret_cast<const danAnimRequest*>(&priorities)));
    animTree->stop(nullptr, 0.5f);
    // The base stops a null player by itself and does not pass it on; passed on, a null player
    // could be taken for a stop of everything, as reset requests it.
    EXPECT_EQ(0, subject->m_stops) << "no player: nothing stopped";
    animTree->stop(player, 0.5f);
    EXPECT_EQ(0.5f, subject->m_stopTime);
    // The short form names a player but no type, and -1 is the type that the base fills in.
    EXPECT_EQ(-1, subject->m_stopType);
    EXPECT_EQ(player, subject->m_stopPlayer);
    EXPECT_EQ(nullptr, animTree->relaunch(player, *reinterpret_cast<const danAnimRequest*>(&priorities)));
    animTree->setReadyMode(TVI_ANIM_READY_ALWAYS);
    EXPECT_EQ(TVI_ANIM_READY_ALWAYS, animTree->getReadyMode());
    // The fixture's address serves only as some non-null requester. The 5 and the mask read back
    // afterwards both come from TestTree.
    EXPECT_EQ(5, animTree->setBodyPartsRequest(this, 0x6));
    EXPECT_EQ(0x6u, animTree->getRequestedBodyParts());
    EXPECT_EQ(nullptr, animTree->getTimeController());
    animTree->setTimeControllerType(TVI_ANIM_TIME_GAME);
    animTree->setParentTimeController(nullptr);
    EXPECT_EQ(1.0f, animTree->getEffectiveSpeed());
    EXPECT_EQ(1.0f, animTree->getSpeed());
    animTree->setSpeed(3.0f);
    animTree->setTaskFlags(TVI_ANIM_TASK_PRE_GUI);
    EXPECT_EQ(uint32_t(TVI_ANIM_TASK_PRE_GUI), animTree->getTaskFlags());
    const char* candidates[] = {"a", "b"};
    // The outputs start at -3, which differs from 0 and from the -1 used as an empty answer
    // elsewhere, so a failed search that wrote either would be noticed.
    int32_t best = -3;
    float bestTime = -3.0f;
    float distance = -3.0f;
    EXPECT_FALSE(animTree->findBestTransitionFromPlayer(player, candidates, 2, best, bestTime));
    EXPECT_FALSE(animTree->findBestTransition("a", 0.0f, candidates, 2, best, bestTime));
    EXPECT_FALSE(animTree->getPoseDistance("a", "b", 0.0f, 0.0f, distance));
    uint32_t colours[4] = {};
    EXPECT_FALSE(animTree->buildPoseDistanceImage("a", "b", colours, 2, 2));
    EXPECT_EQ(0, animTree->getPoseTransitionNames(nullptr));
    EXPECT_EQ(-3, best) << "outputs untouched";
    // Any address will do here: the tree is expected to hand back the same pointer.
    animTree->setUserObject(&best);
    EXPECT_EQ(static_cast<void*>(&best), subject->getUserObject());
    EXPECT_TRUE(animTree->hasBoundInstance());
    EXPECT_TRUE(animTree->hasBodyParts());
    // The base's own playing answers are those of a tree that plays nothing.
    EXPECT_EQ(-1.0f, subject->getAnimationLength());
    EXPECT_EQ(-1.0f, subject->getWindowEnd());
    EXPECT_EQ(-1, subject->getUsedType(0));
    EXPECT_EQ(nullptr, subject->getSkeletonName());
}

} // namespace
