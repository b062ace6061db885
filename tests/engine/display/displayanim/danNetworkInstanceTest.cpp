// danNetworkInstanceTest.cpp
// The engine's network instances: the node instance's update test (the
// drawn-recently window in unsigned frame arithmetic, the category mask,
// always update), its drawing targets taken from a graphic model (the two
// excluded base meshes compared over their own lengths, the walk order, a
// new owner replacing the targets), and the animation events that reach
// the recording gameplay library's game interface, or nobody.
#include "engine/display/displayanim/danNetworkInstance.h"

#include "engine/appli/appTarvelInterface.h"
#include "engine/display/displayanim/danSimpleAnimTree.h"
#include "engine/display/displaynodes/model/dnoGraphicModel.h"
#include "engine/display/displayrender/frame/dreRenderManager.h"
#include "engine/world/worldactor/wacEntity.h"
#include "engine/world/worldgame/wgaGameManagerPC.h"
#include "game/gamecore/gcoGameInterface.h"
#include "platform/win32/plLibrary.h"
#include "plugins/RecordingGame.h"
#include "scenegraph/animation/PSSGAnimation.h"
#include "scenegraph/animation/PSSGAnimationBlender.h"
#include "scenegraph/animation/PSSGAnimationSet.h"
#include "scenegraph/animation/PSSGTimeController.h"
#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/os/PSSGMemorySystem.h"
#include "scenegraph/shading/PSSGRenderNode.h"

#include "tests/engine/display/displayanim/danAnimTestSupport.h"
#include "tests/engine/world/wgaStreamingTestSupport.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

using namespace Tarvel;

namespace
{
using danTest::FixedClock;

// An instance that hears the fired events: (id, previous, current).
class HearingInstance final : public PSSG::PAnimationNetworkInstanceSimpleHierarchy
{
public:
    HearingInstance(PSSG::PDatabase* database, const char* name)
        : PSSG::PAnimationNetworkInstanceSimpleHierarchy(database, name)
    {
    }
    // The event arrives untyped, so the cast holds only for senders that pass a PAnimationEvent.
    // Its id is copied together with both ends of the window, and nothing keeps the pointer.
    void onEvent(const void* event, float previousTime, float currentTime) override
    {
        m_heard.push_back({static_cast<const PSSG::PAnimationEvent*>(event)->m_id, previousTime, currentTime});
    }
    // The defaulted equality compares the floats exactly. The tests therefore use times such as
    // 0.25 and 0.75, which binary floats hold without rounding.
    struct Heard
    {
        uint32_t m_id;
        float m_previous;
        float m_current;
        bool operator==(const Heard&) const = default;
    };
    // Grows in firing order until a test clears it, so an expectation covers everything heard
    // since the last clear, not just the latest update.
    std::vector<Heard> m_heard;
};

// An entity instance whose target records the test plants (binding would
// need a whole animation set).
class PlantedInstance final : public danEntityNetworkInstance
{
public:
    PlantedInstance(PSSG::PDatabase* database, const char* name) : danEntityNetworkInstance(database, name) {}
    // Replaces the base class's record array with a copy of the list. An empty list leaves a count
    // of 0, which is how a test takes the targets away again.
    void plant(std::initializer_list<PSSG::PAnimationTarget> targets)
    {
        PSSG::PFree(m_targets);
        // The records are assigned into raw memory, so this relies on PAnimationTarget being a
        // plain record that needs no constructor. The block comes from PMalloc because the next
        // plant gives it back through PFree.
        m_targets =
            static_cast<PSSG::PAnimationTarget*>(PSSG::PMalloc(sizeof(PSSG::PAnimationTarget) * targets.size()));
        // The count doubles as the write index, so it has to restart at 0. Three records fill
        // slots 0 to 2 and leave it at 3.
        m_targetCount = 0;
        for (const PSSG::PAnimationTarget& target : targets)
            m_targets[m_targetCount++] = target;
    }
};

// Puts its own render constants in place of the engine's, so that a test can choose the current
// frame number, and undoes every such global change in TearDown before the base fixture goes.
class danNetworkInstanceTest : public wgaTest::StreamingFixture
{
protected:
    void SetUp() override
    {
        StreamingFixture::SetUp();
        // The old pointer has to be saved before it is overwritten, since TearDown puts it back.
        m_previousConstants = dreRenderConstants::s_current;
        dreRenderConstants::s_current = &m_constants;
    }
    void TearDown() override
    {
        // m_constants dies with the fixture, so the global must stop pointing at it before then.
        dreRenderConstants::s_current = m_previousConstants;
        // The category mask belongs to the engine and not to the fixture. Enabling every category
        // clears the bits a test left set, which would otherwise stop instances in later tests.
        // The engine may be absent, hence the check.
        if (appTarvelInterface* engine = appTarvelInterface::s_getInstance())
            engine->getAnimationInterface()->setEnabledAnimationCategories(~0u);
        // With a library loaded the order matters: the base teardown lets go of entities whose
        // game objects belong to the library, so the library may be unloaded only after it.
        if (m_gameLoaded)
        {
            StreamingFixture::TearDown();
            danTest::unloadRecordingGame();
            return;
        }
        StreamingFixture::TearDown();
    }

    // The recording gameplay library, loaded through the game manager.
    RecordingGameLog* loadRecordingGame()
    {
        // Set before the load is tried, so that TearDown takes the unloading path even when the
        // load fails and null is returned.
        m_gameLoaded = true;
        return danTest::loadRecordingGame();
    }

    danNodeNetworkInstance* nodeInstance(const char* name = "instance")
    {
        return add<danNodeNetworkInstance>(&danNodeNetworkInstance::s_element, name);
    }
    // A graphic model of that base mesh (null: none) under the scene root.
    dnoGraphicModel* model(const char* name, const char* baseMesh)
    {
        auto* result = add<dnoGraphicModel>(&dnoGraphicModel::s_element, name, sceneRoot());
        // With a null base mesh the resources are not touched at all, which gives a model without
        // a base mesh name rather than one with an empty name.
        if (result != nullptr && baseMesh != nullptr)
            result->getResources().setResources(baseMesh, nullptr, nullptr, nullptr);
        return result;
    }
    // Makes the kind of node that setOwner gathers as a drawing target. The parent may be the
    // model itself or a group below it.
    PSSG::PVisibleRenderNode* drawn(const char* name, PSSG::PNode* parent)
    {
        return add<PSSG::PVisibleRenderNode>(&PSSG::PVisibleRenderNode::s_element, name, parent);
    }
    // Keeps the order of the targets, so comparing the result with a list checks their number and
    // their order at once.
    static std::vector<std::string> names(const danNodeNetworkInstance& instance)
    {
        std::vector<std::string> result;
        for (const PSSG::PNode* node : instance.getDrawTargets())
            result.emplace_back(node->getName());
        return result;
    }

    // dreRenderConstants::s_current points here from SetUp to TearDown, so writing frameNumber
    // changes the frame the instances see.
    dreRenderConstants m_constants;
    dreRenderConstants* m_previousConstants = nullptr;
    bool m_gameLoaded = false;
};

// The age is the frame number minus the low 32 bits of the stamp, modulo 2^32, and up to 15 counts
// as recent. Frame 5 with stamp 0xFFFFFFF5 gives 5 + 11 = 16, just too old, while stamp 6 gives
// 0xFFFFFFFF.
TEST_F(danNetworkInstanceTest, UpdatesWhileATargetWasDrawnWithinFifteenFrames)
{
    danNodeNetworkInstance* instance = nodeInstance();
    dnoGraphicModel* hero = model("hero", nullptr);
    PSSG::PVisibleRenderNode* body = drawn("body", hero);
    instance->setOwner(hero);
    // Without a target the rows that expect false would pass for the wrong reason, so the test
    // stops here if the body was not found.
    ASSERT_EQ(std::vector<std::string>{"body"}, names(*instance));

    struct Case
    {
        uint32_t m_frame;
        uint64_t m_stamp;
        bool m_updates;
    };
    const Case cases[] = {
        {15, 0, true},            // exactly 15 frames ago
        {16, 0, false},           // 16 frames ago
        {100, 100, true},         // this frame
        {5, 0xFFFFFFFCull, true}, // the counter wrapped: 9 frames ago
        {5, 0xFFFFFFF5ull, false},
        {5, 6, false},             // stamped after the frame: far in the unsigned past
        {7, 0x100000002ull, true}, // only the low 32 bits of the stamp count
    };
    for (const Case& c : cases)
    {
        m_constants.frameNumber = int32_t(c.m_frame);
        body->setFrameStamp(c.m_stamp);
        // No category is disabled and always update is off, so the drawing test alone decides and
        // both questions must get the same answer.
        EXPECT_EQ(c.m_updates, instance->needsUpdate()) << c.m_frame << " " << c.m_stamp;
        EXPECT_EQ(c.m_updates, instance->wasDrawnRecently()) << c.m_frame << " " << c.m_stamp;
    }
}

// Bit 0x40 is the one disabled category that does not stop an instance. Mask 0x41 still stops it,
// because bit 0x01 remains once 0x40 is left out.
TEST_F(danNetworkInstanceTest, CategoryBitsOtherThanLodHighStopEvenAlwaysUpdate)
{
    appTarvelInterface* engine = appTarvelInterface::s_getInstance();
    ASSERT_NE(nullptr, engine);
    danNodeNetworkInstance* instance = nodeInstance();
    // A plain node yields no drawing targets, so no frame stamp can make the instance look
    // recently drawn and m_always is the only reason left to update.
    instance->setOwner(add<PSSG::PNode>(&PSSG::PNode::s_element, "plain", sceneRoot()));
    ASSERT_TRUE(instance->getDrawTargets().empty());

    struct Case
    {
        uint32_t m_mask;
        bool m_always;
        bool m_updates;
    };
    const Case cases[] = {
        {0x00, false, false}, // no targets: only always update updates
        {0x00, true, true},   {0x40, true, true}, {0x01, true, false}, {0x41, true, false}, {0x80000000u, true, false},
    };
    for (const Case& c : cases)
    {
        // The interface takes the enabled categories while the engine keeps the disabled ones, so
        // passing the complement makes the engine's mask equal to m_mask.
        engine->getAnimationInterface()->setEnabledAnimationCategories(~c.m_mask);
        // Always update acts inside the drawing test: with it set, wasDrawnRecently answers true
        // even without targets. The mask is applied on top of that, so mask 0x01 gives needsUpdate
        // false and wasDrawnRecently true.
        instance->setAlwaysUpdate(c.m_always);
        EXPECT_EQ(c.m_updates, instance->needsUpdate()) << std::hex << c.m_mask << " " << c.m_always;
        // The drawing test alone never looks at the mask.
        EXPECT_EQ(c.m_always, instance->wasDrawnRecently());
    }
}

TEST_F(danNetworkInstanceTest, ATreeThatIgnoresTheMaskKeepsItsInstanceUpdating)
{
    appTarvelInterface* engine = appTarvelInterface::s_getInstance();
    ASSERT_NE(nullptr, engine);
    dnoGraphicModel* hero = model("hero", nullptr);
    PSSG::PVisibleRenderNode* body = drawn("body", hero);
    auto* entity = add<wacEntity>(&wacEntity::s_element, "heroEntity");
    // The root node is the link between model and entity. The instance is given only the model,
    // and has to get from there to the entity and on to its tree component.
    entity->setRootNode(hero);
    auto* tree = add<danSimpleAnimTree>(&danSimpleAnimTree::s_element, "heroTree");
    ASSERT_TRUE(entity->addComponent(tree));
    danNodeNetworkInstance* instance = nodeInstance();
    instance->setOwner(hero);
    ASSERT_EQ(tree, instance->getBlendTree());

    // 20 - 10 = 10 frames lies within the window, so the first false below can come only from the
    // mask.
    m_constants.frameNumber = 20;
    body->setFrameStamp(10);
    engine->getAnimationInterface()->setEnabledAnimationCategories(~0x03u);
    EXPECT_FALSE(instance->needsUpdate());
    tree->setIgnoresUpdateMask(true);
    EXPECT_TRUE(instance->needsUpdate());
    // Ignoring the mask leaves the drawing test in force.
    body->setFrameStamp(4);
    // The stamp is now 20 - 4 = 16 frames old, one past the window, so the instance stops although
    // its tree ignores the mask.
    EXPECT_FALSE(instance->needsUpdate());
}

TEST_F(danNetworkInstanceTest, StatisticsCountTheRootsInputsAndTheirChannelsPerTarget)
{
    // terminal <- blend (walk: 3 channels, an empty input)
    auto* set = add<PSSG::PAnimationSet>(&PSSG::PAnimationSet::s_element, "set");
    auto* walk = add<PSSG::PAnimation>(&PSSG::PAnimation::s_element, "walk");
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, walk->setChannelCount(3));
    auto* controller = add<PSSG::PAnimationController>(&PSSG::PAnimationController::s_element, "controller");
    PSSG::PLinkHandler& links = PSSG::PLinkHandlerLinkResolver::s_singleton;
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, controller->setAnimationSet(set, links));
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, controller->setAnimation(walk));
    auto* blend =
        add<PSSG::PAnimationWeightedBlenderController>(&PSSG::PAnimationWeightedBlenderController::s_element, "blend");
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, blend->setAnimationSet(set, links));
    // Input 1 is never set. It still counts as a blend, which is why two blends are expected from
    // a single controller.
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, blend->setInputCount(2));
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, blend->setInput(0, controller));
    auto* terminal =
        add<PSSG::PAnimationTargetBlenderController>(&PSSG::PAnimationTargetBlenderController::s_element, "terminal");
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, terminal->setAnimationSet(set, links));
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, terminal->setDataSource(blend, links));

    // The test class has no element of its own to hand to add, so the object is made with new and
    // registered in the database by hand. The test does not delete it afterwards.
    auto* instance = new PlantedInstance(m_database, "planted");
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, m_database->addObject(instance));
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, instance->setTarget(terminal));
    PSSG::PNode* hips = add<PSSG::PNode>(&PSSG::PNode::s_element, "hips");
    PSSG::PNode* spine = add<PSSG::PNode>(&PSSG::PNode::s_element, "spine");
    // The record without an object must not count as a target, which leaves two. The sub-index of
    // the spine makes no difference to the number of channels.
    instance->plant({{hips, -1}, {nullptr, -1}, {spine, 2}});

    danBlendTreeStatistics statistics;
    // Starting at 1 shows that the function adds to the statistics instead of overwriting them: 1
    // + 3 channels * 2 targets = 7.
    statistics.m_channels = 1;
    addNetworkInstanceStatistics(instance, statistics);
    EXPECT_EQ(2u, statistics.m_blends);
    EXPECT_EQ(1u + 3u * 2u, statistics.m_channels);
    // Without a network nothing is counted.
    addNetworkInstanceStatistics(nodeInstance(), statistics);
    addNetworkInstanceStatistics(nullptr, statistics);
    EXPECT_EQ(2u, statistics.m_blends);
}

// The copy is taken record by record, including one with a null object, whose sub-index 4 must
// survive. It has to be an array of its own and not a second pointer to the targets.
TEST_F(danNetworkInstanceTest, EntityPreparationCopiesTheTargetRecords)
{
    auto* instance = new PlantedInstance(m_database, "planted");
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, m_database->addObject(instance));
    PSSG::PNode* hips = add<PSSG::PNode>(&PSSG::PNode::s_element, "hips");
    instance->plant({{hips, -1}, {nullptr, 4}});
    // Without a network the bind answers 0 and keeps the records.
    EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, instance->prepare());
    ASSERT_EQ(2u, instance->getTargetCopyCount());
    EXPECT_EQ(hips, instance->getTargetCopy()[0].m_object);
    EXPECT_EQ(4, instance->getTargetCopy()[1].m_subIndex);
    EXPECT_NE(instance->getTargets(), instance->getTargetCopy());
    // Preparing again with no targets must drop the earlier copy: the count goes to 0 and the
    // pointer to null, so no stale records stay reachable.
    instance->plant({});
    EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, instance->prepare());
    EXPECT_EQ(0u, instance->getTargetCopyCount());
    EXPECT_EQ(nullptr, instance->getTargetCopy());
}

TEST_F(danNetworkInstanceTest, TheCategoryMaskIsSetAtOnceOrBitByBit)
{
    appTarvelInterface* engine = appTarvelInterface::s_getInstance();
    ASSERT_NE(nullptr, engine);
    // 0x7F & ~0x05 enables 0x7A, so the engine's mask of disabled categories becomes 0xFFFFFF85:
    // bits 0 and 2 are set, and so are all bits from 7 up.
    engine->getAnimationInterface()->setEnabledAnimationCategories(0x7F & ~0x05u);
    EXPECT_EQ(~(0x7Fu & ~0x05u), engine->getAnimationCategoryMask());
    EXPECT_FALSE(engine->getAnimationInterface()->isAnimationCategoryEnabled(0));
    EXPECT_TRUE(engine->getAnimationInterface()->isAnimationCategoryEnabled(1));
    // Enabling clears a bit of the mask and disabling sets one. From 0xFFFFFF85, enabling 0 gives
    // 0xFFFFFF84 and disabling 6 gives 0xFFFFFFC4, the value expected below.
    engine->getAnimationInterface()->setAnimationCategoryEnabled(0, true);
    engine->getAnimationInterface()->setAnimationCategoryEnabled(6, false);
    EXPECT_TRUE(engine->getAnimationInterface()->isAnimationCategoryEnabled(0));
    EXPECT_FALSE(engine->getAnimationInterface()->isAnimationCategoryEnabled(6));
    EXPECT_EQ(~(0x7Fu & ~0x04u) | 0x40u, engine->getAnimationCategoryMask());
    // Indices past the mask change nothing and are never enabled.
    const uint32_t before = engine->getAnimationCategoryMask();
    // The mask has 32 bits, so 31 is the last index. Shifting a 32-bit value by 32 is undefined in
    // C++, so the index has to be refused before any shift.
    engine->getAnimationInterface()->setAnimationCategoryEnabled(32, true);
    EXPECT_EQ(before, engine->getAnimationCategoryMask());
    EXPECT_FALSE(engine->getAnimationInterface()->isAnimationCategoryEnabled(32));
}

TEST_F(danNetworkInstanceTest, ModelsOfTheExcludedBaseMeshesKeepNoTargets)
{
    struct Case
    {
        const char* m_baseMesh;
        bool m_walked;
    };
    // A base mesh is excluded when it begins with an excluded name, so a longer name such as the
    // one ending in _01_b matches too, while a name that stops early does not.
    const Case cases[] = {
        {"bac_sew_corpsefall_01_b", false},
        {"bac_sew_corpsefall_01", false},
        {"bac_sew_corpsefall_0", true}, // one character short
        {"bac_prol_temple_destruction_01c_door", false},
        {"bac_prol_temple_destruction_01", true},
        {"hero_body", true},
        {nullptr, true}, // no base mesh name: walked like any other model
    };
    int index = 0;
    for (const Case& c : cases)
    {
        // Each row gets its own names, since the models of all rows stay under the same scene root
        // until the test ends.
        const std::string name = "model" + std::to_string(index++);
        dnoGraphicModel* owner = model(name.c_str(), c.m_baseMesh);
        // Every model holds one drawable node, so an empty target list can mean only that the
        // model was not walked.
        drawn((name + "_a").c_str(), owner);
        danNodeNetworkInstance* instance = nodeInstance((name + "_instance").c_str());
        instance->setOwner(owner);
        EXPECT_EQ(c.m_walked ? 1u : 0u, instance->getDrawTargets().size()) << (c.m_baseMesh ? c.m_baseMesh : "none");
    }
}

// The walk finishes a level before it goes deeper: d and a come from hero's own children, then c
// from group, then e from inner. Going depth first would give d, e, c, a. Groups are walked
// through but not kept as targets.
TEST_F(danNetworkInstanceTest, TargetsComeBreadthFirstAndANewOwnerReplacesThem)
{
    // hero's children, first to last (addChild puts a child first): d,
    // group (inner (e), c), a
    dnoGraphicModel* hero = model("hero", "hero_body");
    drawn("a", hero);
    PSSG::PNode* group = add<PSSG::PNode>(&PSSG::PNode::s_element, "group", hero);
    drawn("c", group);
    PSSG::PNode* inner = add<PSSG::PNode>(&PSSG::PNode::s_element, "inner", group);
    drawn("e", inner);
    drawn("d", hero);
    danNodeNetworkInstance* instance = nodeInstance();
    instance->setOwner(hero);
    EXPECT_EQ((std::vector<std::string>{"d", "a", "c", "e"}), names(*instance));
    EXPECT_EQ(hero, instance->getOwner());

    dnoGraphicModel* other = model("other", "other_body");
    drawn("f", other);
    // Only f may remain. If the new targets were appended, the four of the first model would still
    // be in front of it.
    instance->setOwner(other);
    EXPECT_EQ(std::vector<std::string>{"f"}, names(*instance));
    // A plain node and no object keep none.
    instance->setOwner(group);
    EXPECT_TRUE(instance->getDrawTargets().empty());
    instance->setOwner(nullptr);
    EXPECT_TRUE(instance->getDrawTargets().empty());
    EXPECT_EQ(nullptr, instance->getOwner());
    EXPECT_EQ(nullptr, instance->getBlendTree());
}

TEST_F(danNetworkInstanceTest, EventsReachTheGameObjectOfTheOwnersEntity)
{
    RecordingGameLog* log = loadRecordingGame();
    ASSERT_NE(nullptr, log);
    dnoGraphicModel* hero = model("hero", nullptr);
    auto* entity = add<wacEntity>(&wacEntity::s_element, "heroEntity");
    ASSERT_NE(nullptr, entity);
    entity->setRootNode(hero);
    // One of the library's own object records, which it may destroy with
    // the entity.
    void* gameObject = &log->m_objects[0];
    entity->attachGameObject(gameObject);

    danNodeNetworkInstance* instance = nodeInstance();
    instance->setOwner(hero);
    EXPECT_STREQ("heroEntity", instance->getOwnerName());
    // The two halves of the value differ, so the test can tell the whole pointer in m_data from
    // its low 32 bits, 0x55667788, in m_dataNumber.
    void* data = reinterpret_cast<void*>(uintptr_t(0x1122334455667788ull));
    // Only the low byte of the id arrives as the kind: 0x1234 becomes 0x34. The time 1.5 comes
    // from the event itself, while from and to are the two arguments of the call.
    instance->sendEvent(danSendEvent{0x1234u, 1.5f, data, 0.0f, 0.0f}, 1.25f, 2.0f);

    // The last event is worth reading only once one has arrived, so a wrong count ends the test
    // here.
    ASSERT_EQ(1, log->m_animationEvents);
    const RecordingGameLog::AnimationEvent& event = log->m_lastAnimationEvent;
    EXPECT_EQ(gameObject, event.m_gameObject);
    EXPECT_EQ(1, event.m_type);
    EXPECT_EQ(0x34, event.m_kind);
    EXPECT_EQ(0u, event.m_reserved);
    EXPECT_EQ(int32_t(0x55667788), event.m_dataNumber);
    EXPECT_EQ(data, event.m_data);
    EXPECT_EQ(1.5f, event.m_time);
    EXPECT_EQ(1.25f, event.m_from);
    EXPECT_EQ(2.0f, event.m_to);
    // The text must be an empty string and not null, and the pointer is checked first because the
    // string comparison reads it.
    ASSERT_NE(nullptr, event.m_text);
    EXPECT_STREQ("", event.m_text);

    // The entity instance sends for its entity in the same way.
    auto* entityInstance = add<danEntityNetworkInstance>(&danEntityNetworkInstance::s_element, "entityInstance");
    entityInstance->setEntity(entity);
    EXPECT_EQ(entity, entityInstance->getOwner());
    EXPECT_STREQ("heroEntity", entityInstance->getOwnerName());
    // An entity instance asks for updates although this entity was given no model and nothing has
    // been drawn.
    EXPECT_TRUE(entityInstance->needsUpdate());
    entityInstance->sendEvent(danSendEvent{7u, 3.0f, nullptr, 0.0f, 0.0f}, 2.0f, 3.5f);
    // The log counts on from the first send, so the second event makes 2.
    ASSERT_EQ(2, log->m_animationEvents);
    EXPECT_EQ(gameObject, log->m_lastAnimationEvent.m_gameObject);
    EXPECT_EQ(7, log->m_lastAnimationEvent.m_kind);
    EXPECT_EQ(3.5f, log->m_lastAnimationEvent.m_to);
}

TEST_F(danNetworkInstanceTest, EventsWithoutEntityOrGameObjectReachNobody)
{
    RecordingGameLog* log = loadRecordingGame();
    ASSERT_NE(nullptr, log);
    // One event serves all four sends, and the count is checked only at the end: a single delivery
    // from any of them would make it non-zero.
    const danSendEvent event{1u, 0.5f, nullptr, 0.0f, 0.0f};

    // An owner without entity (named by itself), an entity without game
    // object, no owner at all, an entity instance without entity.
    dnoGraphicModel* lonely = model("lonely", nullptr);
    danNodeNetworkInstance* instance = nodeInstance();
    instance->setOwner(lonely);
    // The owner's own name is the fallback. Once an entity is rooted at the owner, the entity's
    // name is given instead, and without an owner the name is null.
    EXPECT_STREQ("lonely", instance->getOwnerName());
    instance->sendEvent(event, 0.0f, 1.0f);

    dnoGraphicModel* hero = model("hero", nullptr);
    auto* entity = add<wacEntity>(&wacEntity::s_element, "heroEntity");
    // The entity can be found through its root node here, but attachGameObject is never called, so
    // the event has no receiver.
    entity->setRootNode(hero);
    instance->setOwner(hero);
    instance->sendEvent(event, 0.0f, 1.0f);

    instance->setOwner(nullptr);
    EXPECT_EQ(nullptr, instance->getOwnerName());
    instance->sendEvent(event, 0.0f, 1.0f);

    auto* entityInstance = add<danEntityNetworkInstance>(&danEntityNetworkInstance::s_element, "entityInstance");
    entityInstance->sendEvent(event, 0.0f, 1.0f);
    EXPECT_EQ(0, log->m_animationEvents);
}

TEST_F(danNetworkInstanceTest, EventsWithoutTheGameplayLibraryAreDropped)
{
    dnoGraphicModel* hero = model("hero", nullptr);
    auto* entity = add<wacEntity>(&wacEntity::s_element, "heroEntity");
    entity->setRootNode(hero);
    // With no library to read it, any address will do as a game object. It only has to be
    // non-null, so that the missing library is the one reason left for dropping the event.
    static int gameObject = 0;
    entity->attachGameObject(&gameObject);
    danNodeNetworkInstance* instance = nodeInstance();
    instance->setOwner(hero);
    // No game manager, or one without a library: nothing to call, no crash.
    instance->sendEvent(danSendEvent{1u, 0.5f, nullptr, 0.0f, 0.0f}, 0.0f, 1.0f);
    // This creates the manager without loading a library into it, so the second send gets one step
    // further than the first before it is dropped.
    wgaGameManagerPC::s_create();
    instance->sendEvent(danSendEvent{1u, 0.5f, nullptr, 0.0f, 0.0f}, 0.0f, 1.0f);
    // The fake object is detached before the manager and the entity go, so that nothing tries to
    // destroy an address no library made. Destroying the manager then leaves none behind for the
    // next test.
    entity->attachGameObject(nullptr);
    wgaGameManagerPC::s_destroy();
}

TEST_F(danNetworkInstanceTest, TheEventControllerFiresOverItsOwnWindowAndAPendingTimeRestartsIt)
{
    auto* list = add<PSSG::PAnimationEventList>(&PSSG::PAnimationEventList::s_element, "marks");
    // The ids 1 to 4 follow the times, and the marks sit on the ends of the windows used below, so
    // the test shows which end belongs to a window.
    for (const auto& [time, id] : std::vector<std::pair<float, uint32_t>>{{0.0f, 1}, {0.5f, 2}, {1.0f, 3}, {2.0f, 4}})
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, list->addEvent(PSSG::PAnimationEvent{time, id}));
    auto* clock = new FixedClock(m_database, "clock");
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, m_database->addObject(clock));
    auto* events = add<danEventController>(&danEventController::s_element, "events");
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, events->setEventList(list, PSSG::PLinkHandlerLinkResolver::s_singleton));
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, events->setTimeController(clock, PSSG::PLinkHandlerLinkResolver::s_singleton));
    auto* instance = new HearingInstance(m_database, "hearing");
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, m_database->addObject(instance));
    using Heard = HearingInstance::Heard;

    // The first update opens at 0 and includes it; the next goes on from
    // there (no state block needed: the controller keeps its window).
    events->prepare(instance, nullptr, nullptr);
    EXPECT_EQ(instance, events->getUpdateTarget());
    // The second window runs from 0 to 1 without its start and with its end: mark 1 at 0 is not
    // fired again, and mark 3 at 1.0 is.
    clock->m_time = 1.0f;
    events->prepare(instance, nullptr, nullptr);
    EXPECT_EQ((std::vector<Heard>{{1, 0.0f, 0.0f}, {2, 0.0f, 1.0f}, {3, 0.0f, 1.0f}}), instance->m_heard);

    // A pending time restarts the window there, once.
    instance->m_heard.clear();
    // The last window ended at 1.0, so without the pending time the clock at 0.75 would lie behind
    // it. Restarting at 0.25 fires mark 2 at 0.5 a second time.
    events->setPendingTime(0.25f);
    EXPECT_TRUE(events->hasPendingTime());
    clock->m_time = 0.75f;
    events->prepare(instance, nullptr, nullptr);
    EXPECT_FALSE(events->hasPendingTime());
    EXPECT_EQ((std::vector<Heard>{{2, 0.25f, 0.75f}}), instance->m_heard);
    // The pending time is used up, so this window opens at 0.75, where the last one closed. The
    // list was not cleared, which is why mark 2 still comes first in the expectation.
    clock->m_time = 2.0f;
    events->prepare(instance, nullptr, nullptr);
    EXPECT_EQ((std::vector<Heard>{{2, 0.25f, 0.75f}, {3, 0.75f, 2.0f}, {4, 0.75f, 2.0f}}), instance->m_heard);
    // The end of the latest window is kept as the start of the next one.
    EXPECT_EQ(2.0f, events->getPreviousTime());
}

} // namespace
