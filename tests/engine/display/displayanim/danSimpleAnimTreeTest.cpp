// danSimpleAnimTreeTest.cpp
// The simple animation tree on a small fixture: a set of one animation and
// a set of two, under a clock the test moves. The play window's rules, the
// launch by name, the start and end events of plays that loop or not, stop,
// finish and relaunch, the player's owner token, the property table, a tree
// without animations, the events sent on the main thread before the tasks
// that follow the collecting task, and the simple trees of a graphic model.
#include "engine/display/displayanim/danSimpleAnimTree.h"

#include "common/utilitythreading/uthTaskManager.h"
#include "engine/appli/appTarvelInterface.h"
#include "engine/display/displayanim/base/danTimeController.h"
#include "engine/display/displayanim/danAnimRequest.h"
#include "engine/display/displayanim/danAnimationManager.h"
#include "engine/display/displayanim/danLevelAnimData.h"
#include "engine/display/displaynodes/model/dnoGraphicModel.h"
#include "engine/world/worldactor/wacEntity.h"
#include "engine/world/worldgame/wgaGameManagerPC.h"
#include "platform/win32/plLibrary.h"
#include "plugins/RecordingGame.h"
#include "scenegraph/animation/PSSGAnimation.h"
#include "scenegraph/animation/PSSGAnimationController.h"
#include "scenegraph/animation/PSSGAnimationSet.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/core/PSSGPropertyDefinition.h"
#include "scenegraph/os/PSSGOS.h"

#include "tests/engine/display/displayanim/danAnimTestSupport.h"
#include "tests/engine/world/wgaStreamingTestSupport.h"
#include "tests/scenegraph/PSSGResolverTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

using namespace Tarvel;

namespace
{
using danTest::FixedClock;

// One event as the tree collected it.
struct Event
{
    // The four fields copy the kind, time and span out of a danSendEvent. The data pointer is left
    // out, because update() checks it apart and keeps the last one in m_lastData.
    uint32_t m_kind;
    float m_time;
    // m_from and m_to bound the animation time that one update covered. A mark fires when it lies
    // after m_from and not after m_to. The first update of a play has -1 as m_from, so that a mark
    // at time 0 still falls inside the span.
    float m_from;
    float m_to;
    // Compares the floats exactly and lets whole vectors of events be compared in one EXPECT_EQ,
    // which checks number and order too. The expected times are therefore values a float holds
    // exactly, such as 1.5 or 4.
    bool operator==(const Event&) const = default;
};

// Holds the clock, two animations and three sets that the tests share. tree() builds a bound tree
// on that clock, and update() is the one way most tests move time and read events. The clock is
// shared, so moving it moves every tree that a test made with tree().
class danSimpleAnimTreeTest : public wgaTest::StreamingFixture
{
protected:
    // The base SetUp comes first, because the clock and the sets are put into m_database. The run
    // animation starts at 1 and not at 0, so a test can tell a time counted from the animation's
    // start from an absolute one.
    void SetUp() override
    {
        StreamingFixture::SetUp();
        m_clock = new FixedClock(m_database, "clock");
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, m_database->addObject(m_clock));
        m_walk = animation("walk", 0.0f, 4.0f);
        m_run = animation("run", 1.0f, 3.0f);
        m_pair = set("pair", {m_walk, m_run});
        m_single = set("single", {animation("wave", 0.0f, 2.0f)});
        m_empty = set("empty", {});
    }
    void TearDown() override
    {
        // The game is unloaded only if a test loaded it, and only after the base teardown. An
        // entity in the event test is attached to an object inside the game's log, so the log has
        // to outlive the scene.
        if (m_gameLoaded)
        {
            StreamingFixture::TearDown();
            danTest::unloadRecordingGame();
            return;
        }
        StreamingFixture::TearDown();
    }

    // An animation whose own range is [start, end] (no channels).
    PSSG::PAnimation* animation(const char* name, float start, float end)
    {
        auto* made = add<PSSG::PAnimation>(&PSSG::PAnimation::s_element, name);
        // EXPECT and not ASSERT, since gtest's fatal checks can only be used in functions that
        // return void. The same holds for the other helpers here that return a value.
        EXPECT_NE(nullptr, made);
        EXPECT_EQ(0, made->setConstantChannelTimeRange(start, end));
        return made;
    }
    // The position in the vector becomes the index that playByIndex takes, and each entry gets its
    // animation's own name, which is what launch searches for. An empty vector gives a set with no
    // entries. Without a database the set goes into m_database.
    PSSG::PAnimationSet* set(const char* name, std::vector<PSSG::PAnimation*> animations,
                             PSSG::PDatabase* database = nullptr)
    {
        PSSG::PDatabase* into = database != nullptr ? database : m_database;
        auto* made = static_cast<PSSG::PAnimationSet*>(into->createAndAddObject(&PSSG::PAnimationSet::s_element, name));
        EXPECT_NE(nullptr, made);
        EXPECT_EQ(0, made->setAnimationCount(uint32_t(animations.size())));
        for (uint32_t i = 0; i < animations.size(); ++i)
            EXPECT_EQ(0, made->setAnimation(i, animations[i], animations[i]->getName(),
                                            PSSG::PStreamableAnimation::c_linked, nullptr));
        return made;
    }
    // A tree of set under the test's clock, bound to a plain node, its
    // instance updated every frame (ready mode 1).
    danSimpleAnimTree* tree(PSSG::PAnimationSet* animations, PSSG::PNode* object = nullptr)
    {
        // The counter keeps names apart when a test makes several trees: the first is "tree0" with
        // the node "tree0_object", the next "tree1" with "tree1_object".
        const std::string name = "tree" + std::to_string(m_trees++);
        auto* made = add<danSimpleAnimTree>(&danSimpleAnimTree::s_element, name.c_str());
        EXPECT_NE(nullptr, made);
        // initialize comes before setNode, because it builds the controllers and the target
        // blender, and the instance made on binding has that blender as its target.
        made->initialize(nullptr, m_database, animations, m_clock);
        // A fresh tree is in TVI_ANIM_READY_WHEN_ANIMATING_SIMPLE, where the instance is not
        // always updated, so the mode has to be changed here.
        made->setReadyMode(TVI_ANIM_READY_WHEN_ANIMATING);
        if (object == nullptr)
            object = add<PSSG::PNode>(&PSSG::PNode::s_element, (name + "_object").c_str());
        made->setNode(nullptr, object, true);
        return made;
    }
    // Moves the clock to time and runs one collection from a calling task
    // with a successor, as a node task does: the events collected, which
    // the send task has sent by the time the successor ran.
    std::vector<Event> update(danSimpleAnimTree& subject, float time)
    {
        m_clock->m_time = time;
        // The calling task does no work of its own. It is a handle for collectEvents, which puts
        // its send task between this task and the successors. The successor is linked before the
        // collection so that there is something the send task has to precede.
        uthTask* calling = new uthWaitableTask();
        uthTask* after = new uthMainThreadWaitableTask();
        calling->addSuccessor(after);
        subject.collectEvents(calling);
        // The events are copied before the calling task is released, because sending empties the
        // tree's list, as the check after the release shows.
        std::vector<Event> events;
        for (const danSendEvent& event : subject.getSendEvents())
        {
            // The window's marks carry the player; the free mark its own data.
            if (event.m_kind != danSimpleAnimEventMarks::c_free)
            {
                EXPECT_EQ(&subject.getSimplePlayer(), event.m_data);
            }
            m_lastData = event.m_data;
            events.push_back({event.m_kind, event.m_time, event.m_from, event.m_to});
        }
        calling->release();
        // The main thread works through tasks while it waits for the successor. The send task may
        // run on this thread alone, so a wait that did no work would leave it, and the successor
        // behind it, undone.
        EXPECT_TRUE(uthTaskManager::s_get()->releaseAndWork(after));
        EXPECT_TRUE(subject.getSendEvents().empty()) << "sent and emptied";
        return events;
    }
    // Loop mode 0 plays once and 2 wraps the time; mode 1 is covered in the launch test. All other
    // fields keep the defaults of danAnimRequest.
    static danAnimRequest request(const char* name, int32_t loopMode = 0)
    {
        danAnimRequest made;
        made.m_animName = name;
        made.m_loopMode = loopMode;
        return made;
    }
    // Goes through the property table by name instead of the C++ getters, so the tests also cover
    // what the table exposes. Callers use the result without a null check, so the name must be one
    // the table has.
    static const PSSG::PPropertyAccessor* property(const char* name)
    {
        return static_cast<const PSSG::PPropertyAccessor*>(
            PSSG::PPropertyDefinition::s_findProperty(&danSimpleAnimTree::s_element, name));
    }
    // The getter writes through an untyped address, so T must be exactly the type the property
    // stores: a float read as a bool would overwrite memory beyond the value.
    template <typename T>
    static T read(const danSimpleAnimTree* subject, const char* name)
    {
        T value{};
        EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, property(name)->m_getter(&value, subject, 0)) << name;
        return value;
    }
    RecordingGameLog* loadRecordingGame()
    {
        // Set before the loading, so that TearDown unloads the game even if the test stops at a
        // failed assertion right after.
        m_gameLoaded = true;
        return danTest::loadRecordingGame();
    }

    FixedClock* m_clock = nullptr;
    PSSG::PAnimation* m_walk = nullptr; // [0, 4]
    PSSG::PAnimation* m_run = nullptr;  // [1, 3]
    PSSG::PAnimationSet* m_pair = nullptr;
    PSSG::PAnimationSet* m_single = nullptr;
    PSSG::PAnimationSet* m_empty = nullptr;
    void* m_lastData = nullptr; // of the last event collected
    int32_t m_trees = 0;
    bool m_gameLoaded = false;
};

constexpr uint32_t c_start = danSimpleAnimEventMarks::c_start;
constexpr uint32_t c_end = danSimpleAnimEventMarks::c_end;

TEST_F(danSimpleAnimTreeTest, InitialisationBuildsTheNetworkAndBindingMakesTheInstance)
{
    danSimpleAnimTree* subject = tree(m_pair);
    const danSimpleAnimPlayer& player = subject->getSimplePlayer();
    ASSERT_NE(nullptr, player.getRangeController());
    ASSERT_NE(nullptr, player.getAnimationController());
    ASSERT_NE(nullptr, subject->getTargetBlender());
    EXPECT_STREQ("SimpleAnimTree_RC_", player.getRangeController()->getName());
    EXPECT_STREQ("SimpleAnimTree_AC_", player.getAnimationController()->getName());
    EXPECT_STREQ("SimpleAnimTree_TargetBlender", subject->getTargetBlender()->getName());
    // This and the next checks follow the chain that drives the pose: the tree's instance time
    // controller is the parent of the range controller, which times the animation controller,
    // which is the data source of the target blender.
    EXPECT_EQ(subject->getInstanceTimeController(), player.getRangeController()->getParent());
    EXPECT_EQ(player.getRangeController(), player.getAnimationController()->getTimeController());
    EXPECT_EQ(m_walk, player.getAnimationController()->getAnimation()) << "the set's first animation";
    EXPECT_EQ(player.getAnimationController(), subject->getTargetBlender()->getDataSource());
    for (const PSSG::PObject* made : {static_cast<const PSSG::PObject*>(player.getRangeController()),
                                      static_cast<const PSSG::PObject*>(subject->getTargetBlender())})
    {
        EXPECT_TRUE(made->isTransient());
        EXPECT_EQ(subject, made->getOwnerObject());
    }

    danNodeNetworkInstance* instance = subject->getNetworkInstance();
    ASSERT_NE(nullptr, instance);
    EXPECT_STREQ("CharacterTree_NetworkInstance", instance->getName());
    EXPECT_EQ(subject->getBoundObject(), instance->getOwner());
    EXPECT_EQ(subject->getTargetBlender(), instance->getTarget());
    EXPECT_TRUE(instance->getAlwaysUpdate()) << "ready mode 1";
    // The mode reaches an instance that already exists: its always-update flag drops at once,
    // without a new binding.
    subject->setReadyMode(TVI_ANIM_READY_WHEN_ANIMATING_SIMPLE);
    EXPECT_FALSE(instance->getAlwaysUpdate());
    // Binding again keeps the instance; another object re-targets it.
    subject->bind();
    EXPECT_EQ(instance, subject->getNetworkInstance());
    PSSG::PNode* other = add<PSSG::PNode>(&PSSG::PNode::s_element, "other");
    subject->setNode(nullptr, other, true);
    EXPECT_EQ(instance, subject->getNetworkInstance());
    EXPECT_EQ(other, instance->getOwner());

    // A fresh tree: driving parameter -1, ready mode 2, token 0.
    auto* fresh = add<danSimpleAnimTree>(&danSimpleAnimTree::s_element, "fresh");
    EXPECT_EQ(-1, fresh->getDrivingParameterIndex());
    EXPECT_EQ(TVI_ANIM_READY_WHEN_ANIMATING_SIMPLE, fresh->getReadyMode());
    EXPECT_EQ(0u, fresh->getSimplePlayer().getOwnerToken());
    EXPECT_TRUE(fresh->getUseEmbeddedAnimationSet());
    // Both values are moved off their defaults first, so the checks after reset() prove that it
    // restores them and not just that nobody had changed them.
    fresh->setDrivingParameterIndex(4);
    fresh->setReadyMode(TVI_ANIM_READY_ALWAYS);
    fresh->reset();
    EXPECT_EQ(-1, fresh->getDrivingParameterIndex());
    EXPECT_EQ(TVI_ANIM_READY_WHEN_ANIMATING_SIMPLE, fresh->getReadyMode());
}

TEST_F(danSimpleAnimTreeTest, TheWindowIsCutToTheAnimationsEnd)
{
    danSimpleAnimTree* subject = tree(m_pair);
    struct Case
    {
        int32_t m_index;
        float m_offset;
        float m_duration;
        float m_minimum;
        float m_maximum;
    };
    // The window starts at the animation's start plus the offset and ends a duration later, both
    // cut to the animation's end. Walk with offset 1 and duration 10 would span 1 to 11 and
    // becomes 1 to 4. Run with offset 0.5 starts at 1 + 0.5 = 1.5.
    const Case cases[] = {
        {0, 0.0f, -1.0f, 0.0f, 4.0f}, // negative duration: to the end
        {0, 1.0f, 2.0f, 1.0f, 3.0f},  //
        {0, 1.0f, 10.0f, 1.0f, 4.0f}, // cut at the end
        {0, 6.0f, -1.0f, 4.0f, 4.0f}, // offset beyond the end: empty window at the end
        {0, 2.0f, 0.0f, 2.0f, 2.0f},  //
        {1, 0.5f, -1.0f, 1.5f, 3.0f}, // the offset counts from the animation's start
    };
    // The clock stands at 10, not 0, so the check on getTime() shows that a play counts from the
    // moment it was started and not from the clock's zero.
    m_clock->m_time = 10.0f;
    for (const Case& c : cases)
    {
        ASSERT_TRUE(subject->playByIndex(c.m_index, false, 1.0f, c.m_offset, c.m_duration));
        float minimum = 0.0f;
        float maximum = 0.0f;
        subject->getSimplePlayer().getWindow(minimum, maximum);
        EXPECT_EQ(c.m_minimum, minimum) << c.m_index << " " << c.m_offset << " " << c.m_duration;
        EXPECT_EQ(c.m_maximum, maximum) << c.m_index << " " << c.m_offset << " " << c.m_duration;
        // The end time is the window's and not the animation's: the second case gives 3 although
        // walk runs to 4.
        EXPECT_EQ(c.m_maximum, subject->getEndTime());
        EXPECT_EQ(c.m_minimum, subject->getTime()) << "the play starts at the window's start";
    }
    // The pair has the indices 0 and 1, so 2 is the first one past the end and -1 lies below the
    // range. Run stays current because the last case in the table played index 1.
    EXPECT_FALSE(subject->playByIndex(2, true, 1.0f, 0.0f, -1.0f));
    EXPECT_FALSE(subject->playByIndex(-1, true, 1.0f, 0.0f, -1.0f));
    EXPECT_EQ(m_run, subject->getSimplePlayer().getCurrentAnimation()) << "a refused play changes nothing";
}

TEST_F(danSimpleAnimTreeTest, LaunchFindsTheAnimationByNameExceptInAOneAnimationSet)
{
    danSimpleAnimTree* pair = tree(m_pair);
    danSimpleAnimTree* single = tree(m_single);
    danSimpleAnimTree* empty = tree(m_empty);
    EXPECT_EQ(1, pair->findAnimationIndex("run"));
    EXPECT_EQ(-1, pair->findAnimationIndex("swim"));
    // With a single animation the name is not compared, so a wrong name still answers index 0. A
    // caller cannot use the index to learn whether such a set holds the name.
    EXPECT_EQ(0, single->findAnimationIndex("swim"));
    EXPECT_EQ(-1, empty->findAnimationIndex("walk"));

    danAnimRequest run = request("run", 2);
    run.m_speed = 2.0f;
    run.m_startTime = 0.5f;
    EXPECT_EQ(&pair->getSimplePlayer(), pair->launch(run));
    EXPECT_STREQ("run", pair->getSimplePlayer().getAnimationName());
    EXPECT_EQ(2.0f, pair->getPlaySpeed());
    // The relative time counts from the animation's own start. Run begins at 1, so a start time of
    // 0.5 puts the play at 1.5 and the relative time at 0.5.
    EXPECT_EQ(0.5f, pair->getRelativeTime());
    EXPECT_TRUE(read<bool>(pair, "CurrentAnim_Loop"));
    EXPECT_TRUE(pair->isActive());
    // An unknown name in a set of two is refused with null, and the play that is running goes on.
    EXPECT_EQ(nullptr, pair->launch(request("swim")));
    EXPECT_STREQ("run", pair->getSimplePlayer().getAnimationName()) << "unchanged";
    // Loop mode 1 plays until stopped but does not loop the time.
    EXPECT_NE(nullptr, pair->launch(request("walk", 1)));
    EXPECT_FALSE(read<bool>(pair, "CurrentAnim_Loop"));

    EXPECT_EQ(&single->getSimplePlayer(), single->launch(request("anything")));
    EXPECT_STREQ("wave", single->getSimplePlayer().getAnimationName());
    EXPECT_EQ(nullptr, empty->launch(request(nullptr)));
    EXPECT_EQ(nullptr, empty->getSimplePlayer().getAnimationName());
}

TEST_F(danSimpleAnimTreeTest, APlaySendsItsStartOnceAndItsEndOnlyWithoutLooping)
{
    danSimpleAnimTree* subject = tree(m_pair);
    m_clock->m_time = 0.0f;
    ASSERT_TRUE(subject->playByIndex(0, false, 1.0f, 0.0f, -1.0f));
    // Walk's start mark lies at 0 and the first span runs from -1 to 0, so it fires although no
    // time has passed. The next update covers 0 to 2 and holds no mark.
    EXPECT_EQ((std::vector<Event>{{c_start, 0.0f, -1.0f, 0.0f}}), update(*subject, 0.0f));
    EXPECT_TRUE(update(*subject, 2.0f).empty());
    // The clock says 5 but the time is cut to 4, so the span is 2 to 4 and includes the end mark.
    // At clock 6 the span is 4 to 4, which is empty, so the end is not sent twice.
    EXPECT_EQ((std::vector<Event>{{c_end, 4.0f, 2.0f, 4.0f}}), update(*subject, 5.0f)) << "the time stays at the end";
    EXPECT_TRUE(update(*subject, 6.0f).empty());

    // Looping: the start once, no end, however often the window wraps.
    m_clock->m_time = 10.0f;
    ASSERT_TRUE(subject->playByIndex(0, true, 1.0f, 0.0f, -1.0f));
    EXPECT_EQ((std::vector<Event>{{c_start, 0.0f, -1.0f, 1.0f}}), update(*subject, 11.0f));
    // Walk is 4 long and was started at clock 10, so these times give 3.5, 1, 3.9 and 0 within the
    // window. The last lands exactly on the start mark, which must stay silent after its first
    // firing.
    for (float time : {13.5f, 15.0f, 17.9f, 22.0f})
        EXPECT_TRUE(update(*subject, time).empty()) << time;

    // An offset beyond the end: both events in the next update.
    ASSERT_TRUE(subject->playByIndex(1, false, 1.0f, 9.0f, -1.0f));
    // Run with offset 9 would start at 10 and is cut to 3, so start and end share the time 3. Both
    // lie in the first span from -1 to 3, and the start is still listed first.
    EXPECT_EQ((std::vector<Event>{{c_start, 3.0f, -1.0f, 3.0f}, {c_end, 3.0f, -1.0f, 3.0f}}), update(*subject, 23.0f));

    // The free mark fires like the others.
    ASSERT_TRUE(subject->playByIndex(0, false, 1.0f, 0.0f, -1.0f));
    // Any address will do here: the test only checks that the pointer set with the mark comes back
    // unchanged with the event.
    void* data = &m_clock;
    EXPECT_TRUE(subject->setEventMark(int32_t(danSimpleAnimEventMarks::c_free), 1.0f, data));
    EXPECT_FALSE(subject->setEventMark(3, 1.0f, data));
    EXPECT_EQ((std::vector<Event>{{c_start, 0.0f, -1.0f, 0.0f}}), update(*subject, 23.0f));
    // The play began at clock 23, so 24.5 puts the time at 1.5. The span from 0 to 1.5 contains
    // the mark at 1, while the start mark at 0 was used up by the update before.
    EXPECT_EQ((std::vector<Event>{{danSimpleAnimEventMarks::c_free, 1.0f, 0.0f, 1.5f}}), update(*subject, 24.5f));
    EXPECT_EQ(data, m_lastData);
}

TEST_F(danSimpleAnimTreeTest, StopHoldsThePoseOfTheFirstAnimationAndSendsBothEvents)
{
    danSimpleAnimTree* subject = tree(m_pair);
    m_clock->m_time = 0.0f;
    ASSERT_NE(nullptr, subject->launch(request("run", 2)));
    (void)update(*subject, 0.5f);
    // Run starts at 1 and half a second has passed, so the time is 1.5. The update before this
    // line has already sent run's own start event, which keeps it out of the list checked after
    // the stop.
    const float held = subject->getTime();
    EXPECT_EQ(1.5f, held);
    subject->stop(0.3f, 4, nullptr);
    EXPECT_EQ(m_walk, subject->getSimplePlayer().getCurrentAnimation()) << "the set's first animation";
    EXPECT_EQ(0.0f, subject->getPlaySpeed());
    EXPECT_EQ(0.0f, subject->getWindowLength());
    // Stopping acts as a new play with an empty window at the held time, so both marks sit at 1.5
    // and fire in the next update. With speed 0 the time remains 1.5 although the clock moves from
    // 0.5 to 3.
    EXPECT_EQ((std::vector<Event>{{c_start, held, -1.0f, held}, {c_end, held, -1.0f, held}}), update(*subject, 3.0f));
    EXPECT_EQ(held, subject->getTime()) << "the pose holds";
}

TEST_F(danSimpleAnimTreeTest, FinishRelaunchAndTheOwnerToken)
{
    // Without an animation finish does nothing.
    danSimpleAnimTree* empty = tree(m_empty);
    m_clock->m_time = 2.0f;
    const float before = empty->getTime();
    empty->finish(-1, false);
    EXPECT_EQ(before, empty->getTime());

    danSimpleAnimTree* subject = tree(m_pair);
    m_clock->m_time = 0.0f;
    danAnimRequest walk = request("walk");
    walk.m_duration = 3.0f;
    tviAnimPlayer* player = subject->launch(walk);
    ASSERT_EQ(&subject->getSimplePlayer(), player);
    subject->finish(-1, false);
    // The duration of 3 makes the window 0 to 3. finish jumps to that end and not to walk's own
    // end at 4, and it does so without the clock moving.
    EXPECT_EQ(3.0f, subject->getTime());

    // A foreign player launches nothing and is answered with the own one.
    tviAnimPlayer* foreign = &empty->getSimplePlayer();
    // Both relaunch calls return the tree's own player, so the return value does not tell whether
    // anything was launched. Only the animation's name shows it: still walk after the foreign
    // player, run after the own one.
    EXPECT_EQ(player, subject->relaunch(foreign, request("run")));
    EXPECT_STREQ("walk", player->getAnimationName());
    EXPECT_EQ(player, subject->relaunch(player, request("run")));
    EXPECT_STREQ("run", player->getAnimationName());

    player->setOwnerToken(77);
    struct Case
    {
        uint64_t m_token;
        tviAnimPlayer* m_answer;
    };
    // With 77 as the player's token, a request with token 0 matches any owner, 77 matches exactly
    // and 78 gets null.
    const Case cases[] = {{0, player}, {77, player}, {78, nullptr}};
    for (const Case& c : cases)
        EXPECT_EQ(c.m_answer, subject->getPlayer(-1, c.m_token)) << c.m_token;
}

TEST_F(danSimpleAnimTreeTest, ThePlayerAndThePropertiesShowTheCurrentPlay)
{
    danSimpleAnimTree* subject = tree(m_pair);
    m_clock->m_time = 0.0f;
    danAnimRequest run = request("run");
    run.m_duration = 1.0f;
    tviAnimPlayer* player = subject->launch(run);
    ASSERT_NE(nullptr, player);
    EXPECT_STREQ("run", read<const char*>(subject, "CurrentAnim_Name"));
    // Start, end and length describe the animation's own range from 1 to 3, not the play. The
    // request's duration of 1 cuts the window to 1 to 2, which shows in the current time further
    // down.
    EXPECT_EQ(1.0f, read<float>(subject, "CurrentAnim_Start"));
    EXPECT_EQ(3.0f, read<float>(subject, "CurrentAnim_End"));
    EXPECT_EQ(2.0f, read<float>(subject, "CurrentAnim_Length"));
    EXPECT_EQ(2.0f, subject->getAnimationLength());
    EXPECT_EQ(3.0f, player->getAnimationEnd());
    EXPECT_EQ(m_database->getName(), std::string(player->getAnimationFileName()));
    EXPECT_TRUE(read<bool>(subject, "UseEmbeddedAnimationSet"));
    EXPECT_EQ(subject->getNetworkInstance(), read<PSSG::PObject*>(subject, "NetworkInstance"));
    EXPECT_EQ(nullptr, property("UseEmbeddedAnimationSet")->m_setter) << "read-only";

    // RestartAnimation: any write starts the window again; it reads false.
    m_clock->m_time = 5.0f;
    EXPECT_EQ(2.0f, read<float>(subject, "CurrentAnim_Time")) << "at the window's end";
    const bool anything = false;
    // The value written is false on purpose: it is the write itself that restarts the play, so the
    // time goes from 2 back to the window's start at 1.
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, property("RestartAnimation")->m_setter(subject, &anything, 0));
    EXPECT_EQ(1.0f, subject->getTime());
    EXPECT_FALSE(read<bool>(subject, "RestartAnimation"));

    // The player steers the range clock.
    player->setNormalizedTime(0.5f);
    // The normalised time counts within the window: halfway from 1 to 2 is 1.5. Over the
    // animation's whole range from 1 to 3 it would have been 2.
    EXPECT_EQ(1.5f, player->getTime());
    player->pause();
    m_clock->m_time = 9.0f;
    EXPECT_TRUE(player->isPaused());
    // The clock has gone from 5 to 9 while the player was paused, and the time has not moved. The
    // check after the resume and the speed change finds 1.5 as well, so the paused time is not
    // caught up.
    EXPECT_EQ(1.5f, player->getTime());
    player->resume();
    EXPECT_FALSE(player->isPaused());
    const float speed = 3.0f;
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, property("CurrentAnim_Speed")->m_setter(subject, &speed, 0));
    EXPECT_EQ(3.0f, player->getSpeed());
    EXPECT_EQ(1.5f, player->getTime()) << "a new speed makes no jump";
    EXPECT_EQ(1.0f, player->getWeight());
    EXPECT_TRUE(player->overridesWeight());
    EXPECT_EQ(-1, player->getPlayerIndex());
    EXPECT_EQ(nullptr, player->getImplementation());
}

TEST_F(danSimpleAnimTreeTest, ATreeWithoutAnimationsNeverGetsAnInstanceNorEvents)
{
    danSimpleAnimTree* subject = tree(m_empty);
    EXPECT_NE(nullptr, subject->getBoundObject()) << "binding still counts as done";
    EXPECT_EQ(nullptr, subject->getNetworkInstance());
    EXPECT_FALSE(subject->playByIndex(0, true, 1.0f, 0.0f, -1.0f));
    // The update helper still works here: with no events to send, the successor of the calling
    // task runs all the same.
    EXPECT_TRUE(update(*subject, 1.0f).empty());
    danBlendTreeStatistics statistics;
    subject->collectStatistics(statistics);
    EXPECT_EQ(0u, statistics.m_blends);
}

TEST_F(danSimpleAnimTreeTest, EventsReachTheGameOnTheMainThreadBeforeTheTasksThatFollow)
{
    RecordingGameLog* log = loadRecordingGame();
    ASSERT_NE(nullptr, log);
    auto* hero = add<dnoGraphicModel>(&dnoGraphicModel::s_element, "hero", sceneRoot());
    auto* entity = add<wacEntity>(&wacEntity::s_element, "heroEntity");
    // The tree is bound to the node that is the entity's root, and the entity carries the game
    // object. Along this path an event of the tree finds the object it is reported for, which is
    // checked below.
    entity->setRootNode(hero);
    entity->attachGameObject(&log->m_objects[0]);
    danSimpleAnimTree* subject = tree(m_pair, hero);
    m_clock->m_time = 0.0f;
    ASSERT_NE(nullptr, subject->launch(request("run")));

    // A node task on a worker collects; its successor sees the events sent.
    struct Seen
    {
        // Starts at -1, a count the log cannot give, so a following task that never ran is told
        // apart from one that saw no events. It is atomic because the task may write it on another
        // thread than the one that reads it.
        std::atomic<int32_t> m_eventsBefore{-1};
        std::atomic<uint32_t> m_sendThread{0};
    };
    class NodeTask final : public uthTask
    {
    public:
        explicit NodeTask(danSimpleAnimTree* tree) : uthTask("NodeTask"), m_tree(tree)
        {
            // Keeps the collection off the main thread, so the events have to cross over to it
            // before they are sent.
            setAffinity(UTH_AFFINITY_WORKER);
        }
        // The task passes itself while it is running, so the send task is placed ahead of its
        // successors before it completes.
        void doWork(uthTaskWorker*) override { m_tree->collectEvents(this); }
        danSimpleAnimTree* m_tree;
    };
    class FollowingTask final : public uthTask
    {
    public:
        FollowingTask(RecordingGameLog* log, Seen* seen) : uthTask("FollowingTask"), m_log(log), m_seen(seen) {}
        // This task has no affinity set and may run on any thread. It reads the log's count
        // without a lock and relies on the send task having finished before it starts.
        void doWork(uthTaskWorker*) override { m_seen->m_eventsBefore = m_log->m_animationEvents; }
        RecordingGameLog* m_log;
        Seen* m_seen;
    };
    Seen seen;
    // Run was launched at clock 0 and starts at 1, so at clock 5 its time is cut to 3. The first
    // collection covers -1 to 3 and takes in both marks, which is why the count rises by two.
    m_clock->m_time = 5.0f;
    const int32_t before = log->m_animationEvents;
    uthTask* node = new NodeTask(subject);
    uthTask* following = new FollowingTask(log, &seen);
    uthTask* done = new uthMainThreadWaitableTask();
    // The successors are linked before the submit, because a worker may pick up the node task as
    // soon as it is submitted.
    node->addSuccessor(following);
    following->addSuccessor(done);
    node->submit();
    ASSERT_TRUE(uthTaskManager::s_get()->releaseAndWork(done));
    EXPECT_EQ(before + 2, seen.m_eventsBefore.load()) << "start and end were sent first";
    EXPECT_EQ(before + 2, log->m_animationEvents);
    EXPECT_EQ(&log->m_objects[0], log->m_lastAnimationEvent.m_gameObject);
    EXPECT_EQ(int32_t(c_end), log->m_lastAnimationEvent.m_kind);
    EXPECT_EQ(3.0f, log->m_lastAnimationEvent.m_time);

    // The send task: its names, and only the main thread may run it.
    danNodeSendEventTask task(subject);
    EXPECT_STREQ("danNodeSendEventTask", task.getName());
    EXPECT_STREQ("AnimNode-SendEvents", task.getProfileLabel());
    EXPECT_EQ(UTH_PRIORITY_DEFAULT, task.getPriority());
    EXPECT_EQ(UTH_AFFINITY_ATTACHED, task.getAffinity());

    // Without a calling task the events go out at once.
    ASSERT_NE(nullptr, subject->launch(request("walk")));
    subject->collectEvents(nullptr);
    // Walk was launched at the present clock time, so the span is -1 to 0 and holds the start mark
    // alone: one event more than the two before.
    EXPECT_EQ(before + 3, log->m_animationEvents);
    EXPECT_TRUE(subject->getSendEvents().empty());
}

// ---- The simple trees of a graphic model ----------------------------------------------------------

class danSimpleAnimTreeModelTest : public danSimpleAnimTreeTest
{
protected:
    void SetUp() override
    {
        danSimpleAnimTreeTest::SetUp();
        m_mesh = PSSGResolverTest::makeDatabase("mesh.pgz");
        ASSERT_NE(nullptr, m_mesh);
        m_meshId = m_mesh->getID();
    }
    void TearDown() override
    {
        // The id is still 0 if SetUp stopped before the mesh database existed, and then there is
        // nothing to unload. The mesh goes before the base fixture is torn down.
        if (m_meshId != 0)
            (void)PSSG::PLinkResolver::unload(m_meshId);
        danSimpleAnimTreeTest::TearDown();
    }
    // Creates the animation in the mesh's database, next to the sets that use it, because the
    // manager is given that database's id to find the sets.
    PSSG::PAnimation* meshAnimation(const char* name, float end)
    {
        auto* made = static_cast<PSSG::PAnimation*>(m_mesh->createAndAddObject(&PSSG::PAnimation::s_element, name));
        EXPECT_NE(nullptr, made);
        EXPECT_EQ(0, made->setConstantChannelTimeRange(0.0f, end));
        return made;
    }

    uint32_t m_meshId = 0;
    PSSG::PDatabase* m_mesh = nullptr;
};

TEST_F(danSimpleAnimTreeModelTest, AModelGetsOneTreePerSetPlayingItsFirstReadyAnimationLooped)
{
    // "doors": an entry that is not resolved, then "open"; "lights": "blink";
    // "none": empty.
    PSSG::PAnimationSet* doors = set("doors", {}, m_mesh);
    ASSERT_EQ(0, doors->setAnimationCount(2));
    {
        // The temporary database only supplies an animation to name the entry after. Both are gone
        // at the end of the block, and the entry's database is cleared, so entry 0 stays
        // unresolved and "open" at entry 1 is the first that can be played.
        PSSG::PDatabase standIn("anim_far.pgz", nullptr);
        auto* placeholder =
            static_cast<PSSG::PAnimation*>(standIn.createAndAddObject(&PSSG::PAnimation::s_element, "far"));
        ASSERT_EQ(0, doors->setAnimation(0, placeholder, "far", PSSG::PStreamableAnimation::c_byName, nullptr));
        ASSERT_EQ(0, doors->setEntryDatabase(0, nullptr));
    }
    ASSERT_EQ(
        0, doors->setAnimation(1, meshAnimation("open", 2.0f), "open", PSSG::PStreamableAnimation::c_linked, nullptr));
    PSSG::PAnimationSet* lights = set("lights", {meshAnimation("blink", 1.0f)}, m_mesh);
    set("none", {}, m_mesh);

    auto* model = add<dnoGraphicModel>(&dnoGraphicModel::s_element, "lamp", sceneRoot());
    ASSERT_TRUE(danAnimationManager::createSimpleAnimTreeForGraphicModel(*model, m_meshId, TVI_ANIM_TIME_GAME, 3,
                                                                         TVI_ANIM_READY_WHEN_ANIMATING));
    // Three sets exist but only two trees are made, since the empty set gets none. The order of
    // the trees is not fixed by the test, so the loop accepts either set and checks that the other
    // tree has the other one.
    ASSERT_EQ(2u, model->getAnimTreeCount());
    for (uint32_t i = 0; i < 2; ++i)
    {
        auto* made = static_cast<danSimpleAnimTree*>(model->getAnimTree(i));
        ASSERT_TRUE(made->getAnimationSet() == doors || made->getAnimationSet() == lights);
        EXPECT_STREQ(made->getAnimationSet() == doors ? "open" : "blink", made->getSimplePlayer().getAnimationName());
        EXPECT_NE(model->getAnimTree(1 - i)->getAnimationSet(), made->getAnimationSet()) << "one tree per set";
        EXPECT_TRUE(made->getSimplePlayer().getRangeController()->isLooping());
        EXPECT_EQ(model, made->getBoundObject());
        EXPECT_EQ(3, made->getDrivingParameterIndex());
        EXPECT_EQ(TVI_ANIM_READY_WHEN_ANIMATING, made->getReadyMode());
        // The tree belongs to the model's database although its set and animations stay in the
        // mesh's.
        EXPECT_EQ(model->getDatabase(), made->getDatabase());
        EXPECT_EQ(model, made->getOwnerObject()) << "the model deletes it";
        ASSERT_NE(nullptr, made->getNetworkInstance());
        EXPECT_TRUE(made->getNetworkInstance()->getAlwaysUpdate());
        // The level's game clock drives it.
        const danLevelAnimData* data = m_level->getAnimationData();
        ASSERT_NE(nullptr, data);
        // The level's clock is the parent of the tree's own instance time controller, so each tree
        // has a controller of its own between the level's clock and its player.
        EXPECT_EQ(data->getRootTimeController(TVI_ANIM_TIME_GAME), made->getInstanceTimeController()->getParent());
    }
    danAnimationManager::destroySimpleAnimTreeForGraphicModel(*model);
    EXPECT_EQ(0u, model->getAnimTreeCount());

    // A database nobody knows, or a model without base mesh: false.
    EXPECT_FALSE(danAnimationManager::createSimpleAnimTreeForGraphicModel(*model, 0, TVI_ANIM_TIME_GAME, -1,
                                                                          TVI_ANIM_READY_WHEN_ANIMATING_SIMPLE));
    // With the id 0 the base mesh's file name decides. The call above had no name to go by; this
    // one has a name that no loaded database carries.
    model->getResources().setResources("nowhere.pgz", nullptr, nullptr, nullptr);
    EXPECT_FALSE(danAnimationManager::createSimpleAnimTreeForGraphicModel(*model, 0, TVI_ANIM_TIME_GAME, -1,
                                                                          TVI_ANIM_READY_WHEN_ANIMATING_SIMPLE));
    // The base mesh's file when no database is named.
    model->getResources().setResources("mesh.pgz", nullptr, nullptr, nullptr);
    EXPECT_TRUE(danAnimationManager::createSimpleAnimTreeForGraphicModel(*model, 0, TVI_ANIM_TIME_SYSTEM, -1,
                                                                         TVI_ANIM_READY_WHEN_ANIMATING_SIMPLE));
    EXPECT_EQ(2u, model->getAnimTreeCount());

    // The gameplay library's road: the base mesh's file, the clock by the
    // flag, no channel, animated while seen.
    danAnimationManager::destroySimpleAnimTreeForGraphicModel(*model);
    appAnimationInterface* animation = appTarvelInterface::s_getInstance()->getAnimationInterface();
    EXPECT_FALSE(animation->createSimpleAnimTreesForGraphicModel(nullptr, true));
    for (const bool gameTime : {true, false})
    {
        ASSERT_TRUE(animation->createSimpleAnimTreesForGraphicModel(model, gameTime));
        ASSERT_EQ(2u, model->getAnimTreeCount());
        const auto* made = static_cast<const danSimpleAnimTree*>(model->getAnimTree(0));
        EXPECT_EQ(-1, made->getDrivingParameterIndex());
        EXPECT_EQ(TVI_ANIM_READY_WHEN_ANIMATING_SIMPLE, made->getReadyMode());
        EXPECT_EQ(
            m_level->getAnimationData()->getRootTimeController(gameTime ? TVI_ANIM_TIME_GAME : TVI_ANIM_TIME_SYSTEM),
            made->getInstanceTimeController()->getParent());
        // Removing the trees ends each pass with none on the model, so the count of two in the
        // next pass can only come from its own call.
        danAnimationManager::destroySimpleAnimTreeForGraphicModel(*model);
    }
}

TEST_F(danSimpleAnimTreeModelTest, AModelWhoseEntityOwnsABlendTreeGetsNone)
{
    set("lights", {meshAnimation("blink", 1.0f)}, m_mesh);
    auto* model = add<dnoGraphicModel>(&dnoGraphicModel::s_element, "lamp", sceneRoot());
    auto* entity = add<wacEntity>(&wacEntity::s_element, "lampEntity");
    entity->setRootNode(model);
    // The entity whose root is the model now has a tree as a component. The mesh does hold a set
    // that could be played, so the refusal below comes from that component and not from a lack of
    // animations.
    ASSERT_TRUE(entity->addComponent(add<danSimpleAnimTree>(&danSimpleAnimTree::s_element, "own")));
    EXPECT_FALSE(danAnimationManager::createSimpleAnimTreeForGraphicModel(*model, m_meshId, TVI_ANIM_TIME_GAME, -1,
                                                                          TVI_ANIM_READY_WHEN_ANIMATING_SIMPLE));
    EXPECT_EQ(0u, model->getAnimTreeCount());
}

} // namespace
