// wgaStreamingSchedulerTest.cpp
// A streaming level written by our own writer and loaded through the level
// operations: the initial zones of its start player, a trigger target moved
// through its streaming and two-way triggers frame by frame, a scheduler
// launched while the streaming is busy, the zone set, and files that break
// the streaming objects' forms.
#include "engine/world/worldgame/wgaStreamingScheduler.h"

#include "engine/appli/appTarvelInterface.h"
#include "engine/world/worldgame/wgaStreamingTrigger.h"

#include "tests/engine/world/wgaStreamingLevelWriter.h"
#include "tests/engine/world/wgaStreamingTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Tarvel;

namespace
{
// An item whose binding takes longer than a frame's streaming budget.
class SlowItem final : public CommonCore::tvStreamingItem
{
public:
    ~SlowItem() override { notifyRemoved(); }

protected:
    CommonCore::tvStreamStepResult loadStep() override
    {
        PSSG::PSSGOS::sleep(2);
        return CommonCore::tvStreamStep_Finished;
    }
};

class wgaStreamingSchedulerTest : public wgaTest::StreamingFixture
{
protected:
    void SetUp() override
    {
        StreamingFixture::SetUp();
        // Only the streaming level is held, and only for each step.
        delete m_lock;
        m_lock = nullptr;
        std::string level;
        ASSERT_TRUE(wgaTest::writeStreamingLevel("stream.kle", true, level));
        writeFile("stream.kle", level);
        CommonCore::tvInitialStreamingZones zones;
        zones.m_name = "startPlayer";
        const int32_t id = finish(levels().loadAndInitializeLevel("stream.kle", zones, wgaTest::c_allFlags));
        ASSERT_GT(id, 0);
        m_id = uint32_t(id);
    }

    // Everything of the level's database by name, or null.
    template <typename T>
    T* find(const char* name)
    {
        wgaLevelLock lock(m_id);
        PSSG::PObject* object = lock.getLevel()->getDatabase()->link(name);
        return object != nullptr && object->isTypeOf(&T::s_element) ? static_cast<T*>(object) : nullptr;
    }
    // The walker: an entity carrying a streaming target made the way the
    // gameplay library makes it.
    void addWalker()
    {
        wgaLevelLock lock(m_id);
        PSSG::PDatabase* database = lock.getLevel()->getDatabase();
        auto* root = wgaTest::detail::addObject<PSSG::PNode>(*database, &PSSG::PNode::s_element, "walkerRoot");
        m_walker = wgaTest::detail::addObject<wacEntity>(*database, &wacEntity::s_element, "walker");
        ASSERT_TRUE(root != nullptr && m_walker != nullptr);
        (void)lock.getLevel()->getSceneRoot()->addChild(root);
        m_walker->setRootNode(root);
        tviStreamingTriggerTarget* target = nullptr;
        PSSG::PObject* object = appTarvelInterface::s_getInstance()->getObjectInterface()->createStreamingTriggerTarget(
            database, "walker", &target);
        ASSERT_NE(nullptr, object);
        m_target = static_cast<wgaStreamingTriggerTarget*>(object);
        EXPECT_EQ(m_target, target);
        EXPECT_TRUE(m_target->isEnabled());
        ASSERT_TRUE(m_walker->addComponent(m_target));
        m_target->setZoneList(database->link("startPlayerZones"));
    }
    // One frame: the trigger tasks, then the streaming update; true while
    // busy.
    bool frame(float x, float y = 0.0f)
    {
        wgaLevelLock lock(m_id);
        m_walker->setPosition(x, y, 0);
        auto* wait = new uthWaitableTask();
        lock.getLevel()->spawnTriggerTasks(wait, nullptr);
        EXPECT_TRUE(wait->releaseAndWait());
        return lock.getLevel()->updateStreaming();
    }
    // Frames at x until the streaming is no longer busy (bounded).
    bool settleAt(float x, float y = 0.0f)
    {
        for (int i = 0; i < 20000; ++i)
        {
            if (!frame(x, y))
                return true;
            PSSG::PSSGOS::sleep(1);
        }
        return false;
    }
    // Frames at x until done answers true (bounded).
    template <typename Done>
    bool framesUntil(float x, Done done)
    {
        for (int i = 0; i < 20000; ++i)
        {
            (void)frame(x);
            if (done())
                return true;
            PSSG::PSSGOS::sleep(1);
        }
        return false;
    }
    bool wants(const char* zone) { return m_target->getZoneSet().contains(find<wgaStreamingZone>(zone)); }
    const wgaStreamingZoneSet& used()
    {
        wgaLevelLock lock(m_id);
        return lock.getLevel()->getStreamingManager()->getUsedSet();
    }

    uint32_t m_id = 0;
    wacEntity* m_walker = nullptr;
    wgaStreamingTriggerTarget* m_target = nullptr;
    SlowItem m_slow[3];
};

TEST_F(wgaStreamingSchedulerTest, ATargetWalksThroughTheTriggersAndASchedulerWaitsForTheBlockingZones)
{
    wgaStreamingZone* a = find<wgaStreamingZone>("zonea");
    wgaStreamingZone* b = find<wgaStreamingZone>("zoneb");
    wgaStreamingZone* d = find<wgaStreamingZone>("zoned");
    ASSERT_TRUE(a != nullptr && b != nullptr && d != nullptr);
    // Loaded with the level: the start player's zone, blocking.
    ASSERT_EQ(1u, used().size());
    EXPECT_TRUE(used().isBlocking(a));
    EXPECT_TRUE(a->isLoaded());
    EXPECT_EQ(1u, a->getManualObjectCount()) << "found by its name once the level placed it";
    for (const char* name : {"loadATrigger", "limitBTrigger", "unloadATrigger", "gateTrigger"})
    {
        auto* trigger = find<wgaStaticTrigger>(name);
        ASSERT_NE(nullptr, trigger) << name;
        EXPECT_TRUE(trigger->isEnabled() && trigger->isFiled()) << name;
    }

    addWalker();
    EXPECT_FALSE(frame(0));
    EXPECT_TRUE(wants("zonea"));

    // Into the load-limit trigger: "b" is wanted and blocking; its slow items
    // keep the streaming busy for several frames, and a launch waits.
    for (SlowItem& item : m_slow)
        b->getStreamingContext()->addMember(&item);
    ASSERT_TRUE(frame(100));
    EXPECT_TRUE(used().isBlocking(b));
    auto* scheduler = find<wgaStreamingScheduler>("scheduler");
    ASSERT_NE(nullptr, scheduler);
    EXPECT_FLOAT_EQ(-75.0f, scheduler->getBoundsMin().z) << "the editor's box";
    EXPECT_FLOAT_EQ(25.0f, scheduler->getBoundsMax().x);
    appTarvelInterface::s_getInstance()->getResourcesInterface()->launchSchedulerWithLimit(scheduler);
    EXPECT_FALSE(appTarvelInterface::s_getInstance()->getResourcesInterface()->isSchedulerDone(scheduler));
    ASSERT_TRUE(frame(100)) << "still binding";
    EXPECT_TRUE(scheduler->isLaunched());
    EXPECT_FALSE(wants("zonec"));
    ASSERT_TRUE(settleAt(100));
    EXPECT_TRUE(b->isLoaded());
    EXPECT_TRUE(scheduler->isLaunched()) << "applied at the next update only";
    // The launch is applied; its blocking zone "d" is wanted.
    (void)frame(100);
    EXPECT_FALSE(scheduler->isLaunched());
    EXPECT_TRUE(wants("zonec") && wants("zoned") && wants("zoneb"));
    EXPECT_TRUE(used().isBlocking(d));
    EXPECT_FALSE(used().isBlocking(find<wgaStreamingZone>("zonec")));
    ASSERT_TRUE(settleAt(100));
    EXPECT_TRUE(d->isLoaded());

    // Into the unload trigger: "a" goes.
    ASSERT_TRUE(framesUntil(150, [a] { return a->isUnloaded(); }));
    EXPECT_FALSE(wants("zonea"));
    EXPECT_FALSE(used().contains(a));
}

// The two-way trigger at x = 250 is thin along x: leaving it towards +x
// applies WayIn (out "c", in "d"), towards -x WayOut (in "c", out "d"), and
// leaving it on its plane WayOut too; passing it between two frames does
// nothing.
TEST_F(wgaStreamingSchedulerTest, LeavingATwoWayTriggerAppliesTheBlockOfTheSideLeftBy)
{
    addWalker();
    struct Step
    {
        float m_x, m_y;
        bool m_wantsC, m_wantsD; // after the step
        uint32_t m_recorded;
    };
    const Step steps[] = {
        {250, 0, false, false, 1}, {260, 0, false, true, 0},  // out towards +x: WayIn
        {250, 0, false, true, 1},  {240, 0, true, false, 0},  // out towards -x: WayOut
        {250, 0, true, false, 1},  {260, 0, false, true, 0},  // WayIn again
        {250, 0, false, true, 1},  {250, 60, true, false, 0}, // out on the plane: WayOut
        {240, 0, true, false, 0},  {260, 0, true, false, 0},  // jumped over: nothing
    };
    for (const Step& step : steps)
    {
        (void)frame(step.m_x, step.m_y);
        EXPECT_EQ(step.m_wantsC, wants("zonec")) << step.m_x << ", " << step.m_y;
        EXPECT_EQ(step.m_wantsD, wants("zoned")) << step.m_x << ", " << step.m_y;
        EXPECT_EQ(step.m_recorded, m_target->getTwoWayRecordCount()) << step.m_x << ", " << step.m_y;
    }

    // A trigger's type decides at the next processing; its zones stay. A
    // type out of range does nothing.
    auto* loadA = find<wgaStreamingTrigger>("loadATrigger");
    ASSERT_NE(nullptr, loadA);
    loadA->setType(WGA_STREAMING_UNLOAD);
    (void)frame(0);
    EXPECT_FALSE(wants("zonea"));
    EXPECT_EQ(1u, loadA->getZones().count());
    loadA->setType(9);
    (void)frame(0);
    EXPECT_FALSE(wants("zonea"));
    loadA->setType(WGA_STREAMING_LOAD);
    (void)frame(0);
    EXPECT_TRUE(wants("zonea"));

    // The start player's two-way zone list, applied by hand: "b", blocking.
    auto* door = find<wgaTwoWayStreamingZoneList>("startPlayerDoor");
    ASSERT_NE(nullptr, door);
    EXPECT_FALSE(door->isEmpty());
    door->applyWayIn();
    EXPECT_TRUE(m_target->getZoneSet().isBlocking(find<wgaStreamingZone>("zoneb")));
    // A disabled target keeps its set but adds nothing.
    m_target->setDisabled(1);
    EXPECT_TRUE(settleAt(0));
    EXPECT_EQ(0u, used().size());
    EXPECT_TRUE(wants("zonea"));
}

// The files of the streaming objects: what breaks them is refused with the
// scene graph's codes, and an old tag is read and not written back.
TEST_F(wgaStreamingSchedulerTest, BrokenStreamingFilesAreRefusedWithTheirCodes)
{
    std::string text;
    ASSERT_TRUE(wgaTest::writeStreamingLevel("broken.kle", false, text));
    auto replaced = [&text](const std::string& from, const std::string& to)
    {
        std::string changed = text;
        const size_t at = changed.find(from);
        EXPECT_NE(std::string::npos, at) << from;
        if (at != std::string::npos)
            changed.replace(at, from.size(), to);
        return changed;
    };
    const std::string unloadList = "<STREAMINGZONELISTOBJECT targetZoneTag0=\"b\"";
    const size_t listStart = text.find(unloadList);
    const std::string closing = "</STREAMINGZONELISTOBJECT>\n";
    const size_t listEnd = text.find(closing, listStart);
    ASSERT_NE(std::string::npos, listEnd);
    std::string twoLists = text;
    twoLists.erase(listStart, listEnd + closing.size() - listStart);
    std::string wrongChild =
        replaced("<STREAMINGZONELISTOBJECT targetZoneTag0=\"c\"", "<STREAMINGZONELIST targetZoneTag0=\"c\"");
    const size_t childEnd = wrongChild.find(closing);
    wrongChild.replace(childEnd, closing.size(), "</STREAMINGZONELIST>\n");

    struct Case
    {
        const char* m_what;
        std::string m_text;
        PSSG::PResult m_result;
    };
    const Case cases[] = {
        {"no trigger type", replaced("triggerType=\"0\" ", ""), PSSG::PE_RESULT_CORRUPT_DATA_SOURCE},
        {"two lists", twoLists, PSSG::PE_RESULT_UNKNOWN_ERROR},
        {"a component for a list", wrongChild, PSSG::PE_RESULT_UNKNOWN_ERROR},
        {"no action block", replaced("<STREAMINGACTIONS", "<MANUALOBJECT"), PSSG::PE_RESULT_CORRUPT_DATA_SOURCE},
        {"an old blocking tag", replaced("triggerType=\"1\"", "triggerType=\"1\" blockingZoneTag=\"z\""),
         PSSG::PE_RESULT_NO_ERROR},
    };
    for (const Case& test : cases)
    {
        PSSG::PDatabase copy("copy.kle", nullptr);
        PSSG::PMemoryStream in(const_cast<char*>(test.m_text.data()), test.m_text.size(), false, PSSG::PSTREAM_INPUT);
        EXPECT_EQ(test.m_result, PSSG::PDatabaseReadWrite::load(&copy, &in, nullptr, false)) << test.m_what;
        if (test.m_result != PSSG::PE_RESULT_NO_ERROR)
            continue;
        auto* trigger = static_cast<wgaStreamingTrigger*>(copy.link("limitBTrigger"));
        ASSERT_NE(nullptr, trigger);
        EXPECT_EQ(WGA_STREAMING_LOAD_LIMIT, trigger->getType());
        EXPECT_STREQ("b", trigger->getTargetZoneTag());
        PSSG::PMemoryStream out(8192, PSSG::PSTREAM_OUTPUT);
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, PSSG::PDatabaseReadWrite::save(&copy, &out, false, nullptr, nullptr, -1));
        const std::string saved(static_cast<const char*>(out.getBuffer()), size_t(out.getSize()));
        EXPECT_EQ(std::string::npos, saved.find("blockingZoneTag"));
        EXPECT_NE(std::string::npos, saved.find("id=\"unloadList\"")) << "the scheduler keeps its lists";
    }
}

// A two-way trigger's direction is the normal of its node's largest face
// (its thinnest axis); ties go to x before y before z.
using wgaTwoWayDirectionTest = wgaTest::StreamingFixture;

TEST_F(wgaTwoWayDirectionTest, TheDirectionIsTheNormalOfTheLargestFace)
{
    auto* door = add<wgaTwoWayStreamingTrigger>(&wgaTwoWayStreamingTrigger::s_element, "door");
    auto* entity = add<wacEntity>(&wacEntity::s_element, "doorEntity");
    ASSERT_TRUE(entity->addComponent(door));
    auto expectDirection = [door](float x, float y, float z, const char* what)
    {
        const PSSG::PVector4 direction = door->getDirection();
        EXPECT_NEAR(x, direction.x, 1e-6f) << what;
        EXPECT_NEAR(y, direction.y, 1e-6f) << what;
        EXPECT_NEAR(z, direction.z, 1e-6f) << what;
    };
    expectDirection(1, 0, 0, "no node");

    auto* node = add<PSSG::PNode>(&PSSG::PNode::s_element, "doorNode", sceneRoot());
    entity->setRootNode(node);
    struct Case
    {
        const char* m_what;
        PSSG::PVector4 m_rows[3];
        float m_expected[3];
    };
    const Case cases[] = {
        {"thin along x", {{1, 0, 0, 0}, {0, 4, 0, 0}, {0, 0, 4, 0}}, {1, 0, 0}},
        {"thin along y", {{4, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 4, 0}}, {0, 1, 0}},
        {"thin along z", {{4, 0, 0, 0}, {0, 4, 0, 0}, {0, 0, 1, 0}}, {0, 0, 1}},
        {"a cube", {{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}}, {1, 0, 0}},
        {"x and y faces tie", {{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 3, 0}}, {1, 0, 0}},
        {"y and z faces tie", {{3, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}}, {0, 1, 0}},
        {"x and z faces tie", {{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 2, 0}}, {1, 0, 0}},
        {"turned: the row itself", {{0, 2, 0, 0}, {-5, 0, 0, 0}, {0, 0, 5, 0}}, {0, 1, 0}},
        {"flattened to nothing", {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, {1, 0, 0}},
    };
    for (const Case& test : cases)
    {
        node->setLocalMatrix(
            PSSG::PMatrix4{{test.m_rows[0], test.m_rows[1], test.m_rows[2], PSSG::PVector4{250, 0, 0, 1}}});
        node->updateGlobalMatrix();
        expectDirection(test.m_expected[0], test.m_expected[1], test.m_expected[2], test.m_what);
    }
}

TEST(wgaStreamingZoneSet, ZoneSetsStaySortedUniqueAndMergeTheirBlockingFlags)
{
    // Zones stand for themselves by address only: no object is touched.
    alignas(wgaStreamingZone) unsigned char storage[3][sizeof(wgaStreamingZone)];
    wgaStreamingZone* zones[3];
    for (int i = 0; i < 3; ++i)
        zones[i] = reinterpret_cast<wgaStreamingZone*>(storage[2 - i]);
    wgaStreamingZoneSet first, second;
    first.add(zones[0], false);
    first.add(zones[1], true);
    first.add(zones[0], true);
    second.add(zones[2], false);
    second.add(zones[1], false);
    EXPECT_EQ(2u, first.size());
    EXPECT_TRUE(first.isBlocking(zones[0])) << "the OR of both adds";
    first.merge(second);
    ASSERT_EQ(3u, first.size());
    for (uint32_t i = 1; i < first.size(); ++i)
        EXPECT_LT(reinterpret_cast<uintptr_t>(first[i - 1].m_zone), reinterpret_cast<uintptr_t>(first[i].m_zone));
    EXPECT_TRUE(first.isBlocking(zones[1]));
    EXPECT_FALSE(first.isBlocking(zones[2]));
    first.remove(zones[1]);
    first.remove(zones[1]);
    EXPECT_EQ(2u, first.size());
    EXPECT_FALSE(first.contains(zones[1]));
}
} // namespace
