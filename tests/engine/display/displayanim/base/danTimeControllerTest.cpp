// danTimeControllerTest.cpp
// The animation clocks: the play window of the range controllers (looping,
// pausing, speed changes, windows from a launch), the mutable controllers'
// scale and offset and their re-parenting without a jump, the two property
// tables, and the level's root clocks that every chain ends in.
#include "engine/display/displayanim/base/danTimeController.h"

#include "engine/display/displayanim/danAnimationManager.h"
#include "engine/world/worldcore/wcoClock.h"
#include "engine/world/worldgame/wgaLevel.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGPropertyDefinition.h"
#include "tests/engine/world/wgaLevelTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

using namespace Tarvel;

namespace
{
// Opens an empty level for each test and makes clocks in its database. A clock stores how it
// relates to its parent and works out its time when asked, so tests set a root's time and then
// read the clocks below it. The first test runs many small chains through range and mutable
// clocks; the next two reach the same state through the property tables. The last two use the
// level's own system and game roots, which the level's animation data moves from the frame clock.
// Changes to speed, scale or parent are expected to keep the time shown at that moment.
class danTimeControllerTest : public wgaTest::LevelFixture
{
protected:
    // The lock is taken after the base set-up, because the level is built with what that prepares.
    // The level and its animation data are then read from the lock.
    void SetUp() override
    {
        LevelFixture::SetUp();
        m_lock = new wgaLevelLock(wgaTest::buildEmptyLevel("clocks.kle"));
        m_level = m_lock->getLevel();
        ASSERT_NE(nullptr, m_level);
        m_data = m_level->getAnimationData();
        ASSERT_NE(nullptr, m_data);
    }
    // The lock goes before the base fixture is taken down. Deleting it is harmless if the set-up
    // stopped early, since the pointer is then still null.
    void TearDown() override
    {
        delete m_lock;
        LevelFixture::TearDown();
    }

    // A new controller of T in database (the level's by default) under a
    // fresh name.
    template <typename T>
    T* make(PSSG::PDatabase* database = nullptr)
    {
        if (database == nullptr)
            database = m_level->getDatabase();
        // The counter gives each object its own name, clock0, clock1 and so on, so several clocks
        // can be made in one database.
        const std::string name = "clock" + std::to_string(m_made++);
        return static_cast<T*>(database->createAndAddObject(&T::s_element, name.c_str()));
    }

    wgaLevelLock* m_lock = nullptr;
    // The level and the data below are borrowed through m_lock and must not be used after it is
    // deleted.
    wgaLevel* m_level = nullptr;
    danLevelAnimData* m_data = nullptr;
    uint32_t m_made = 0;
};

// A root at 10 s with a range clock and two mutable clocks, none parented
// but the range.
struct Chain
{
    danTimeController* root;
    danRangeTimeController* range;
    danAnimationTimeController* animation;
    danMutableTimeController* mutableClock;
    danMutableTimeController* outer;
    // Only the root is written. The other clocks notice because they ask their parent when they
    // are read, so advance(2) moves the root from 10 to 12 and a plain range clock by 2.
    void advance(float seconds) { root->setTime(root->getTime() + seconds); }
};

// Each case gets a fresh chain and returns one number, so cases cannot influence each other and
// their order is free.
TEST_F(danTimeControllerTest, ClocksKeepTheirTimeThroughEveryChangeAndWrapAsTheirWindowSays)
{
    struct Case
    {
        const char* m_what;
        // Some cases check two things and fold them into one number with a factor. For instance,
        // minimum times 100 plus time gives 153.5 for a minimum of 1.5 and a time of 3.5.
        std::function<float(Chain&)> m_run;
        float m_expected;
    };
    const Case cases[] = {
        {"a new window: relative time", [](Chain& c) { return c.range->getRelativeTime(); }, 0.0f},
        {"a new window: absolute time", [](Chain& c) { return c.range->getTime(); }, -1.0f},
        {"start after end is refused", [](Chain& c) { return float(c.range->setRange(3.0f, 1.0f, 1.0f, false)); },
         0.0f},
        {"start after end is stored and answers 0",
         [](Chain& c)
         {
             // The call answers false but the window is stored all the same: the minimum reads 3,
             // which adds 10, and the relative time stays 0 although a second has passed.
             c.range->setRange(3.0f, 1.0f, 1.0f, false);
             c.advance(1.0f);
             return c.range->getRelativeTime() + 10.0f * float(c.range->getMinimum() == 3.0f);
         },
         10.0f},
        {"a negative start is refused", [](Chain& c) { return float(c.range->setRange(-1.0f, 1.0f, 1.0f, false)); },
         0.0f},
        {"a loop reaching its length wraps to 0",
         [](Chain& c)
         {
             // The end belongs to the next round: after exactly 2 of 2 seconds the clock reads 0
             // and not 2.
             c.range->setRange(0.0f, 2.0f, 1.0f, true);
             c.advance(2.0f);
             return c.range->getRelativeTime();
         },
         0.0f},
        {"a loop past its length",
         [](Chain& c)
         {
             // The window is 2 long, so 5 seconds leave a remainder of 1, and adding the start of
             // 1 gives 2.
             c.range->setRange(1.0f, 3.0f, 1.0f, true);
             c.advance(5.0f);
             return c.range->getTime();
         },
         2.0f},
        {"a play stays at its length",
         [](Chain& c)
         {
             // Without looping the 7 seconds are held at the window's length of 2.
             c.range->setRange(0.0f, 2.0f, 1.0f, false);
             c.advance(7.0f);
             return c.range->getRelativeTime();
         },
         2.0f},
        {"a play anchored before its window is negative",
         [](Chain& c)
         {
             // Time 0.5 lies half a second before the start at 1. A window that does not loop is
             // limited at its end but not at its start, so the relative time is -0.5.
             c.range->setRange(1.0f, 3.0f, 1.0f, false);
             c.range->setTime(0.5f);
             return c.range->getRelativeTime();
         },
         -0.5f},
        {"a loop anchored a little before its window wraps",
         [](Chain& c)
         {
             // The same half second before the start wraps round when looping: -0.5 plus the
             // length of 2 is 1.5.
             c.range->setRange(1.0f, 3.0f, 1.0f, true);
             c.range->setTime(0.5f);
             return c.range->getRelativeTime();
         },
         1.5f},
        {"relative time set in the window",
         [](Chain& c)
         {
             // Relative time counts from the window's start, so 2 means time 3, and half a second
             // later 3.5.
             c.range->setRange(1.0f, 5.0f, 1.0f, false);
             c.range->setRelativeTime(2.0f);
             c.advance(0.5f);
             return c.range->getTime();
         },
         3.5f},
        {"frozen, the parent moves on",
         [](Chain& c)
         {
             c.range->setRange(0.0f, 10.0f, 1.0f, false);
             c.advance(2.0f);
             c.range->freeze();
             c.advance(3.0f);
             return c.range->getTime();
         },
         2.0f},
        {"unfrozen, it resumes from there",
         [](Chain& c)
         {
             // The 3 seconds spent frozen are left out: the clock stood at 2, and one more second
             // makes 3. A clock still measuring from its old anchor would read 6.
             c.range->setRange(0.0f, 10.0f, 1.0f, false);
             c.advance(2.0f);
             c.range->freeze();
             c.advance(3.0f);
             c.range->unfreeze();
             c.advance(1.0f);
             return c.range->getTime();
         },
         3.0f},
        {"a new speed keeps the time",
         [](Chain& c)
         {
             // The clock is anchored anew when the speed changes. If the new speed applied to the
             // 2 seconds already played, the time would jump to 4.
             c.range->setRange(0.0f, 10.0f, 1.0f, false);
             c.advance(2.0f);
             c.range->setSpeed(2.0f);
             return c.range->getTime();
         },
         2.0f},
        {"a new speed changes the rate from then on",
         [](Chain& c)
         {
             // Two seconds at speed 1 and one second at speed 2 add up to 4.
             c.range->setRange(0.0f, 10.0f, 1.0f, false);
             c.advance(2.0f);
             c.range->setSpeed(2.0f);
             c.advance(1.0f);
             return c.range->getTime();
         },
         4.0f},
        {"overshoot past the end",
         [](Chain& c)
         {
             // Time itself stops at the end, so the 1.25 seconds beyond it can be read only
             // through the overshoot.
             c.range->setRange(0.0f, 2.0f, 1.0f, false);
             c.advance(3.25f);
             return c.range->getOvershoot();
         },
         1.25f},
        {"no overshoot inside the window",
         [](Chain& c)
         {
             c.range->setRange(0.0f, 2.0f, 1.0f, false);
             c.advance(1.0f);
             return c.range->getOvershoot();
         },
         0.0f},
        {"prediction of a running clock",
         [](Chain& c)
         {
             // The look-ahead is given in the parent's seconds: 1.5 of them at speed 2 give 3.
             c.range->setRange(0.0f, 10.0f, 2.0f, false);
             return c.range->predictTime(1.5f);
         },
         3.0f},
        {"prediction of a frozen clock",
         [](Chain& c)
         {
             c.range->setRange(0.0f, 10.0f, 1.0f, false);
             c.advance(2.0f);
             c.range->freeze();
             return c.range->predictTime(5.0f);
         },
         2.0f},
        {"a launch window cut by its duration",
         [](Chain& c)
         {
             // Start and offset put the minimum at 1.5, and the duration of 2 ends the window at
             // 3.5, before the range's end at 5. The start time of 10 is cut to the length of 2,
             // so the clock stands at 3.5 and the result is 150 plus 3.5.
             danTimeWindowLaunch launch;
             launch.m_start = 1.0f;
             launch.m_end = 5.0f;
             launch.m_offset = 0.5f;
             launch.m_duration = 2.0f;
             launch.m_startTime = 10.0f; // beyond the window: its length
             c.animation->configureFromLaunch(launch);
             return c.animation->getMinimum() * 100.0f + c.animation->getTime();
         },
         153.5f},
        {"a launch that loops, up to the range's end",
         [](Chain& c)
         {
             // No duration is given, so the window runs up to 4. It starts at 1, and 4 seconds
             // later 5 wraps to 1, giving 400 plus 1.
             danTimeWindowLaunch launch;
             launch.m_end = 4.0f;
             launch.m_loopMode = danAnimationTimeController::c_loopModeLoop;
             launch.m_startTime = 1.0f;
             c.animation->configureFromLaunch(launch);
             c.advance(4.0f);
             return c.animation->getMaximum() * 100.0f + c.animation->getTime();
         },
         401.0f},
        {"a launch whose start lies past its end",
         [](Chain& c)
         {
             // The offset of 5 is pulled back to the end at 4 and the launch is still accepted.
             // The sum is 100 for true, 40 for the minimum and 0 for the relative time of a window
             // without length.
             danTimeWindowLaunch launch;
             launch.m_end = 4.0f;
             launch.m_offset = 5.0f;
             const bool answer = c.animation->configureFromLaunch(launch);
             return float(answer) * 100.0f + c.animation->getMinimum() * 10.0f + c.animation->getRelativeTime();
         },
         140.0f},
        {"jump to the end",
         [](Chain& c)
         {
             c.animation->setRange(0.0f, 3.0f, 1.0f, false);
             c.animation->jumpToEnd();
             return c.animation->getTime();
         },
         3.0f},
        {"an animation clock starts empty",
         [](Chain& c)
         {
             // The maximum is -1 before a window is set, which gives the -10, and the relative
             // time stays 0 although the root moves on by 4.
             c.animation->initializeUnder(c.root);
             c.advance(4.0f);
             return c.animation->getRelativeTime() + c.animation->getMaximum() * 10.0f;
         },
         -10.0f},
        {"a mutable clock without parent",
         [](Chain& c)
         {
             c.mutableClock->setOffset(5.0f);
             return c.mutableClock->getTime();
         },
         0.0f},
        {"parenting keeps the time",
         [](Chain& c)
         {
             // The result holds two facts. The setter returned the parent's time of 10, which
             // gives 1000, and the clock still reads 0, so the offset absorbed the root's 10
             // seconds.
             c.mutableClock->setTime(3.0f); // no parent: still 0
             const float scaled = c.mutableClock->setParent(c.root);
             return scaled * 100.0f + c.mutableClock->getTime();
         },
         1000.0f},
        {"the parent's time runs through",
         [](Chain& c)
         {
             // The clock is at 0 after both changes, and only the 1.5 seconds that follow are
             // doubled to 3.
             c.mutableClock->setParent(c.root);
             c.mutableClock->setScale(2.0f);
             c.advance(1.5f);
             return c.mutableClock->getTime();
         },
         3.0f},
        {"a new scale keeps the time",
         [](Chain& c)
         {
             c.mutableClock->setParent(c.root);
             c.mutableClock->setTime(4.0f);
             c.mutableClock->setScale(3.0f);
             return c.mutableClock->getTime();
         },
         4.0f},
        {"the current scale changes nothing",
         [](Chain& c)
         {
             // The clock has no parent here. Setting the scale it already has must return before
             // the offset is worked out again, so the 5 survives.
             c.mutableClock->setOffset(5.0f);
             c.mutableClock->setScale(1.0f);
             return c.mutableClock->getOffset();
         },
         5.0f},
        {"a parent that would close a loop is refused",
         [](Chain& c)
         {
             // Times are read by going up the parents, so a closed loop would never reach a root.
             // The refused call leaves the old parent in place.
             c.mutableClock->setParent(c.root);
             c.outer->setParent(c.mutableClock);
             c.mutableClock->setParent(c.outer);
             return float(c.mutableClock->getParent() == c.root);
         },
         1.0f},
        {"scales multiply up the mutable clocks",
         [](Chain& c)
         {
             // The factors 2 and 3 give 6, and the 10 is added if the search up the chain ends at
             // the root.
             c.mutableClock->setParent(c.root);
             c.mutableClock->setScale(2.0f);
             c.outer->setParent(c.mutableClock);
             c.outer->setScale(3.0f);
             return c.outer->getEffectiveScale() + 10.0f * float(c.outer->getRoot() == c.root);
         },
         16.0f},
        {"a range clock under a mutable one",
         [](Chain& c)
         {
             c.mutableClock->setParent(c.root);
             c.mutableClock->setScale(2.0f);
             // The input is set before the range, because setRange anchors the window at the
             // input's time at that moment.
             c.range->setInput(0, c.mutableClock);
             c.range->setRange(0.0f, 10.0f, 1.0f, false);
             // One root second is two seconds of the mutable clock, and the range clock at speed 1
             // passes them on as 2.
             c.advance(1.0f);
             return c.range->getTime();
         },
         2.0f},
    };
    for (const Case& test : cases)
    {
        Chain chain{make<danTimeController>(), make<danRangeTimeController>(), make<danAnimationTimeController>(),
                    make<danMutableTimeController>(), make<danMutableTimeController>()};
        ASSERT_TRUE(chain.root && chain.range && chain.animation && chain.mutableClock && chain.outer) << test.m_what;
        // Starting at 10 and not 0 makes anchoring visible: a clock that forgot to subtract its
        // parent's time at the start would be off by 10.
        chain.root->setTime(10.0f);
        chain.range->setInput(0, chain.root);
        // Cases that launch or jump the animation clock rely on this parent; those for the mutable
        // clocks set theirs themselves.
        chain.animation->setInput(0, chain.root);
        EXPECT_FLOAT_EQ(test.m_expected, test.m_run(chain)) << test.m_what;
    }
}

const PSSG::PPropertyAccessor* property(const PSSG::PElement& type, const char* name)
{
    return static_cast<const PSSG::PPropertyAccessor*>(PSSG::PPropertyDefinition::s_findProperty(&type, name));
}

TEST_F(danTimeControllerTest, ThePropertyTablesListTheirPropertiesInOrder)
{
    // A row is one property in table order. Writable is compared with whether the accessor has a
    // setter, so giving a property a setter or taking it away changes the row.
    struct Row
    {
        const char* m_name;
        int32_t m_kind;
        bool m_writable;
    };
    const Row mutableRows[] = {{"Time", PSSG::PE_PROPERTY_FLOAT, true},
                               {"ParentType", PSSG::PE_PROPERTY_ENUM, true},
                               {"Parent", PSSG::PE_PROPERTY_LINK, false},
                               {"Delta", PSSG::PE_PROPERTY_FLOAT, true}};
    // Reordering, adding or removing a range property must be matched here, because the rows are
    // compared by position.
    const Row rangeRows[] = {{"Parent", PSSG::PE_PROPERTY_LINK, false}, {"_BaseTime", PSSG::PE_PROPERTY_FLOAT, true},
                             {"_Speed", PSSG::PE_PROPERTY_FLOAT, true}, {"_Min", PSSG::PE_PROPERTY_FLOAT, true},
                             {"_Max", PSSG::PE_PROPERTY_FLOAT, true},   {"_Loop", PSSG::PE_PROPERTY_BOOL, true},
                             {"Time", PSSG::PE_PROPERTY_FLOAT, true},   {"SliceTime", PSSG::PE_PROPERTY_FLOAT, true}};
    struct Table
    {
        const PSSG::PElement* m_type;
        const char* m_description;
        const Row* m_rows;
        uint32_t m_count;
    };
    const Table tables[] = {{&danMutableTimeController::s_element, "MutableTimeCtrl", mutableRows, 4},
                            {&danRangeTimeController::s_element, "RangeTimeCtrl", rangeRows, 8}};
    for (const Table& table : tables)
    {
        const PSSG::PPropertyDefinition* definition = PSSG::PPropertyDefinition::s_findDefinition(table.m_type);
        ASSERT_NE(nullptr, definition) << table.m_description;
        EXPECT_STREQ(table.m_description, definition->m_description);
        // A fatal check, because the loop below uses this one count to index both the expected
        // rows and the real properties.
        ASSERT_EQ(table.m_count, definition->m_propertyCount) << table.m_description;
        for (uint32_t i = 0; i < table.m_count; ++i)
        {
            const auto* accessor = static_cast<const PSSG::PPropertyAccessor*>(definition->m_properties[i]);
            EXPECT_STREQ(table.m_rows[i].m_name, accessor->m_name) << table.m_description;
            EXPECT_EQ(table.m_rows[i].m_kind, accessor->m_kind) << accessor->m_name;
            EXPECT_EQ(table.m_rows[i].m_writable, accessor->m_setter != nullptr) << accessor->m_name;
        }
    }
    // The animation clock finds the range table through its parent type.
    EXPECT_EQ(property(danRangeTimeController::s_element, "SliceTime"),
              property(danAnimationTimeController::s_element, "SliceTime"));
    // The allowed values are 0 and 1, the level's system and game roots. Reading can also give 2
    // for a clock under neither, which lies outside this range.
    const PSSG::PPropertyAccessor* parentType = property(danMutableTimeController::s_element, "ParentType");
    ASSERT_NE(nullptr, parentType);
    EXPECT_EQ(0u, parentType->m_enumMinimum);
    EXPECT_EQ(1u, parentType->m_enumMaximum);
}

// The steps build on one another, so each expected value depends on the writes before it. The
// range starts at 1 with the root at 10, and at 12 it reads 3.
TEST_F(danTimeControllerTest, PropertyWritesMoveTheClocksAsTheirTablesSay)
{
    danTimeController* root = make<danTimeController>();
    auto* range = make<danRangeTimeController>();
    auto* clock = make<danMutableTimeController>();
    ASSERT_TRUE(root && range && clock);
    root->setTime(10.0f);
    range->setInput(0, root);
    range->setRange(1.0f, 9.0f, 1.0f, false);
    root->setTime(12.0f);
    const PSSG::PElement& rangeType = danRangeTimeController::s_element;
    float value = 0.0f;

    // A new speed keeps the time; "Time" and "SliceTime" set it.
    EXPECT_EQ(0, property(rangeType, "_Speed")->setFloat(range, 3.0f, 0));
    EXPECT_EQ(0, property(rangeType, "Time")->getFloat(&value, range, 0));
    EXPECT_FLOAT_EQ(3.0f, value);
    // One root second at the new speed of 3 takes the time from 3 to 6.
    root->setTime(13.0f);
    EXPECT_FLOAT_EQ(6.0f, range->getTime());
    // Slice time counts from the window's start at 1, so writing 1 gives time 2, and the later
    // write of time 4 reads back as slice time 3.
    EXPECT_EQ(0, property(rangeType, "SliceTime")->setFloat(range, 1.0f, 0));
    EXPECT_FLOAT_EQ(2.0f, range->getTime());
    EXPECT_EQ(0, property(rangeType, "Time")->setFloat(range, 4.0f, 0));
    EXPECT_EQ(0, property(rangeType, "SliceTime")->getFloat(&value, range, 0));
    EXPECT_FLOAT_EQ(3.0f, value);
    // The raw fields.
    EXPECT_EQ(0, property(rangeType, "_Max")->setFloat(range, 5.0f, 0));
    // The base is the root's time when the clock was last set, 13, although it was set to 3
    // seconds into the window. The position is therefore kept apart from the base and not folded
    // into it.
    EXPECT_EQ(0, property(rangeType, "_BaseTime")->getFloat(&value, range, 0));
    EXPECT_FLOAT_EQ(13.0f, value);
    root->setTime(20.0f);
    // Seven root seconds at speed 3 would carry the clock far beyond the window, so it stops at
    // the maximum of 5 written just before.
    EXPECT_FLOAT_EQ(5.0f, range->getTime());
    bool loop = true;
    ASSERT_NE(nullptr, property(rangeType, "_Loop")->m_setter);
    // The setter is called directly with the address of a bool, so the variable's type must match
    // the property's kind.
    EXPECT_EQ(0, property(rangeType, "_Loop")->m_setter(range, &loop, 0));
    EXPECT_TRUE(range->isLooping());
    const PSSG::PBase* parent = nullptr;
    EXPECT_EQ(0, property(rangeType, "Parent")->m_getter(&parent, range, 0));
    // The getter delivers a PBase pointer, so the root is converted to the same base before the
    // addresses are compared.
    EXPECT_EQ(static_cast<const PSSG::PBase*>(root), parent);

    // "Time" of a mutable clock jumps, "Delta" is the offset.
    const PSSG::PElement& mutableType = danMutableTimeController::s_element;
    clock->setParent(root);
    EXPECT_EQ(0, property(mutableType, "Time")->setFloat(clock, 7.0f, 0));
    EXPECT_FLOAT_EQ(7.0f, clock->getTime());
    EXPECT_EQ(0, property(mutableType, "Delta")->getFloat(&value, clock, 0));
    // The root stands at 20 and the clock was set to 7, so the offset is -13. Writing 1 replaces
    // it without keeping the time, which is why the clock then reads 21.
    EXPECT_FLOAT_EQ(-13.0f, value);
    EXPECT_EQ(0, property(mutableType, "Delta")->setFloat(clock, 1.0f, 0));
    EXPECT_FLOAT_EQ(21.0f, clock->getTime());
}

TEST_F(danTimeControllerTest, ParentTypeNamesTheLevelRootAndReParentsWithoutAJump)
{
    danTimeController* system = m_data->getSystemTimeController();
    danTimeController* game = m_data->getGameTimeController();
    ASSERT_TRUE(system && game);
    // The two roots are far apart so that a change of parent without a correction would show
    // clearly: the clock set to 5 under the game root would read 85 under the system root.
    system->setTime(100.0f);
    game->setTime(20.0f);
    auto* clock = make<danMutableTimeController>();
    auto* inner = make<danMutableTimeController>();
    ASSERT_TRUE(clock && inner);
    const PSSG::PPropertyAccessor* parentType = property(danMutableTimeController::s_element, "ParentType");
    uint32_t value = 0;
    EXPECT_EQ(0, parentType->getEnum(&value, clock, 0));
    EXPECT_EQ(2u, value) << "no parent";

    // Inner is attached while the clock above it has no root yet. Its root type is found by going
    // up the parents when asked, so it follows the clock's later change.
    inner->setParent(clock);
    clock->setRootType(danLevelAnimData::c_gameRoot);
    clock->setTime(5.0f);
    EXPECT_EQ(game, clock->getParent());
    EXPECT_EQ(1, inner->getRootType()) << "through another mutable clock";
    EXPECT_EQ(0, parentType->setEnum(clock, 0, 0));
    EXPECT_EQ(system, clock->getParent());
    EXPECT_FLOAT_EQ(5.0f, clock->getTime());
    EXPECT_EQ(0, parentType->getEnum(&value, clock, 0));
    EXPECT_EQ(0u, value);
    // The value read for a clock without a level root cannot be written back: 2 is answered with
    // the code 3 and the parent stays.
    EXPECT_EQ(3, parentType->setEnum(clock, 2, 0)) << "outside the table";
    EXPECT_EQ(system, clock->getParent());
    danTimeController* other = make<danTimeController>();
    // This parent lives in the level's database but is neither of its two roots, and the type
    // depends on being one of those.
    clock->setParent(other);
    EXPECT_EQ(danMutableTimeController::c_noRoot, clock->getRootType()) << "a root of no level slot";

    // A database of no level: nothing to re-parent to.
    PSSG::PDatabase loose("loose.pgz", nullptr);
    auto* stray = make<danMutableTimeController>(&loose);
    ASSERT_NE(nullptr, stray);
    // The write reports success although no parent could be found, so the result code alone does
    // not tell whether the clock was attached.
    EXPECT_EQ(0, parentType->setEnum(stray, 1, 0));
    EXPECT_EQ(nullptr, stray->getParent());
    EXPECT_EQ(0, parentType->getEnum(&value, stray, 0));
    EXPECT_EQ(2u, value);
}

// Sets just the two times that the level roots read, real time for the system root and game time
// for the game root.
wcoClock frameClock(double realTime, double gameTime)
{
    wcoClockState state;
    state.realTime = realTime;
    state.gameTime = gameTime;
    return wcoClock(state);
}

TEST_F(danTimeControllerTest, TheLevelRootsRunFromTheirRestart)
{
    PSSG::PDatabase* database = m_level->getDatabase();
    danTimeController* system = m_data->getSystemTimeController();
    danTimeController* game = m_data->getGameTimeController();
    ASSERT_TRUE(system && game);
    EXPECT_EQ(system, database->link("systemTimeController"));
    EXPECT_EQ(game, database->link("gameTimeController"));
    // The indices are the same numbers the ParentType property uses, and one past them gives null.
    EXPECT_EQ(system, m_data->getRootTimeController(0));
    EXPECT_EQ(game, m_data->getRootTimeController(1));
    EXPECT_EQ(nullptr, m_data->getRootTimeController(2));
    EXPECT_TRUE(system->isTransient());

    // Before a restart the frame times pass through unchanged.
    m_data->setFrameTime(frameClock(3.0, 2.0));
    EXPECT_FLOAT_EQ(3.0f, system->getTime());
    EXPECT_FLOAT_EQ(2.0f, game->getTime());
    // The restart makes this frame the zero of both roots. The next frame's 12.5 and 5 then read
    // as 2.5 and 1.
    m_data->restartClocks(frameClock(10.0, 4.0));
    EXPECT_FLOAT_EQ(0.0f, system->getTime());
    EXPECT_FLOAT_EQ(0.0f, game->getTime());
    m_data->setFrameTime(frameClock(12.5, 5.0));
    EXPECT_FLOAT_EQ(2.5f, system->getTime());
    EXPECT_FLOAT_EQ(1.0f, game->getTime());
    // The stored frame clock keeps the real time as given; the subtraction affects just the
    // controllers.
    EXPECT_DOUBLE_EQ(12.5, m_data->getFrameTime().getRealTime());

    // A chain reads its root afresh on every query.
    auto* clock = make<danMutableTimeController>();
    ASSERT_NE(nullptr, clock);
    // The clock is attached while the game root reads 1 and keeps its own 0. At game time 6.5 the
    // root reads 2.5, so the clock reads 1.5 without having been told.
    clock->setRootType(danLevelAnimData::c_gameRoot);
    m_data->setFrameTime(frameClock(13.0, 6.5));
    EXPECT_FLOAT_EQ(1.5f, clock->getTime());
    EXPECT_EQ(danLevelAnimData::c_gameRoot, clock->getRootType());

    // Without a database there are no roots, and the clocks do nothing.
    danLevelAnimData empty(nullptr);
    EXPECT_EQ(nullptr, empty.getSystemTimeController());
    // There is nothing to compare here: the test passes if both calls return with the two
    // controllers being null.
    empty.restartClocks(frameClock(1.0, 1.0));
    empty.setFrameTime(frameClock(2.0, 2.0));
}

} // namespace
