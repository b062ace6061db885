// wgaStreamingDebugTest.cpp
// The streaming debug text on the debug printer and the streaming drawings
// on the debug-draw queue, read back item by item.
#include "engine/world/worldgame/wgaStreamingMenu.h"

#include "engine/appli/amaDebugManager.h"
#include "engine/appli/amaMainObjects.h"
#include "engine/display/displayinterface/dinTextManager.h"
#include "engine/world/worldgame/wgaLibraryManager.h"
#include "engine/world/worldgame/wgaSettingsLibraries.h"
#include "engine/world/worldgame/wgaStreamingScheduler.h"
#include "engine/world/worldgame/wgaStreamingTrigger.h"
#include "scenegraph/core/PSSGPropertyDefinition.h"

#include "tests/engine/world/wgaStreamingTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace Tarvel;

namespace
{
// Both colours are compared byte by byte in takeTexts(), so these literals must give exactly the
// floats the drawing code uses. A value that merely looks close would fail.
constexpr float c_on[4] = {1.0f, 0.9647059f, 0.3372549f, 1.0f};
constexpr float c_off[4] = {0.5019608f, 0.5019608f, 0.5019608f, 1.0f};

// The part of a printed item that the tests compare, with its colour reduced to one flag. Whole
// vectors of these can then be checked in one EXPECT_EQ, order included.
struct Text
{
    float m_x;
    float m_y;
    std::string m_text;
    bool m_on; // in the "streaming on" colour, else in the grey
    bool operator==(const Text& other) const
    {
        // Exact float comparison works here because the positions are small whole numbers, which a
        // float holds without rounding.
        return m_x == other.m_x && m_y == other.m_y && m_text == other.m_text && m_on == other.m_on;
    }
};

// Lets the test framework print a readable item when two lists differ, where it would otherwise
// dump raw bytes.
std::ostream& operator<<(std::ostream& out, const Text& text)
{
    return out << "(" << text.m_x << ", " << text.m_y << ", \"" << text.m_text << "\", " << (text.m_on ? "on" : "off")
               << ")";
}

// The debug printer's items, emptied.
std::vector<Text> takeTexts()
{
    // Reading also empties the printer, so each call returns just what was drawn since the
    // previous one. An item in neither of the two colours fails the test at once, as the flag
    // alone would pass it off as grey.
    std::vector<Text> texts;
    dinTextPrinter& printer = dinTextManager::s_getDebugPrinter();
    for (const dinTextItem& item : printer.getItems())
    {
        const bool on = std::memcmp(item.m_colour, c_on, sizeof(c_on)) == 0;
        EXPECT_TRUE(on || std::memcmp(item.m_colour, c_off, sizeof(c_off)) == 0) << item.m_text.c_str();
        texts.push_back(Text{item.m_x, item.m_y, item.m_text.c_str(), on});
    }
    printer.clearFrame();
    return texts;
}

// Works on two shared outputs, the debug printer and the draw queue. Both outlive a single test,
// so SetUp empties them and leftovers cannot shift the item indexes the tests rely on.
class wgaStreamingDebugTest : public wgaTest::StreamingFixture
{
protected:
    void SetUp() override
    {
        StreamingFixture::SetUp();
        dinTextManager::s_getDebugPrinter().clearFrame();
        m_draw = dtoDebugDrawManager::s_getInstance();
        ASSERT_NE(nullptr, m_draw);
        m_draw->clearFrame();
    }
    void TearDown() override
    {
        dinTextManager::s_getDebugPrinter().releaseStorage();
        StreamingFixture::TearDown();
    }

    // Makes a trigger target whose zone set holds just the given zone, not blocking. The target is
    // created in the fixture's database, so the caller does not delete the returned pointer.
    wgaStreamingTriggerTarget* addTarget(const char* name, bool disabled, wgaStreamingZone* zone)
    {
        auto* target = add<wgaStreamingTriggerTarget>(&wgaStreamingTriggerTarget::s_element, name);
        target->setDisabled(disabled ? 1 : 0);
        target->getZoneSet().add(zone, false);
        return target;
    }

    // Shared instance fetched in SetUp, not owned by the fixture.
    dtoDebugDrawManager* m_draw = nullptr;
};

// The text of a level with a blocking used zone and two targets, streaming
// on and then off; only the main thread draws.
TEST_F(wgaStreamingDebugTest, TextShowsTheUsedSetTargetsAndContexts)
{
    wgaStreamingZone* cave = addZone("cave", "cave", 0, 0, 0);
    wgaStreamingZone* hill = addZone("hill", "hill", 100, 0, 0);
    CommonCore::tvInitialStreamingZones initial;
    initial.m_zoneTags.push_back(CommonCore::tvString("cave"));
    m_streaming->setInitialZones(initial);
    addTarget("hero", false, hill);
    addTarget("horse", true, hill);
    m_streaming->setEnabled(true);

    // The layout is relative to the given corner (100, 200). The used set starts 30 below it, with
    // its zones indented by 30. Target columns start 250 to the right and are 250 apart, giving x
    // 350 and 600. The line for custom contexts comes 120 below the corner.
    m_streaming->drawDebugText(100, 200);
    const std::vector<Text> on = {
        {100, 200, "Streaming enabled", true},
        {100, 230, "Used set:", true},
        {130, 248, ". cave", true},
        // A column per target in database order (the newest listed first).
        {350, 230, "Streaming target:", false},
        {350, 248, "(horse)", false},
        {350, 266, "(disabled)", false},
        {380, 284, "  hill", false},
        {600, 230, "Streaming target:", true},
        {600, 248, "(hero)", true},
        {600, 266, "(enabled)", true},
        {630, 284, "  hill", true},
        {100, 320, "Active custom contexts", true},
    };
    EXPECT_EQ(on, takeTexts());
    const dinTextItem* item = nullptr;
    m_streaming->drawDebugText(0, 0);
    ASSERT_FALSE(dinTextManager::s_getDebugPrinter().getItems().empty());
    // Points into the printer's own list, so it may be read only until takeTexts() clears that
    // list below.
    item = &dinTextManager::s_getDebugPrinter().getItems()[0];
    const float shadow[4] = {0, 0, 0, 1};
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // These are fields that Text does not carry, so they are checked once on a raw item: a black
    // second colour and no transform beyond the identity.
    EXPECT_EQ(1, item->m_value);
    EXPECT_EQ(0, item->m_flag);
    EXPECT_EQ(0, std::memcmp(shadow, item->m_secondColour, sizeof(shadow)));
    EXPECT_EQ(0, std::memcmp(identity, item->m_transform, sizeof(identity)));
    (void)takeTexts();

    // Off: the first line keeps its colour, everything else is grey, every
    // target still has its column.
    m_streaming->setEnabled(false);
    m_streaming->drawDebugText(100, 200);
    // Built from the earlier list because turning streaming off must change colours only. Texts,
    // positions and order stay, except for the first line, which is replaced as a whole
    // afterwards.
    std::vector<Text> off = on;
    for (Text& text : off)
        text.m_on = false;
    off[0] = {100, 200, "Streaming disabled", true};
    EXPECT_EQ(off, takeTexts());

    // Joined before the printer is read, so the two threads never use it at the same time. An
    // empty list then means that the call itself drew nothing.
    std::thread other([this] { m_streaming->drawDebugText(0, 0); });
    other.join();
    EXPECT_TRUE(takeTexts().empty()) << "main thread only";
    (void)cave;
}

// The active custom contexts, one per line from 156 below the top.
TEST_F(wgaStreamingDebugTest, TextListsTheActiveCustomContexts)
{
    // Contexts come from a game object, so the test needs an entity with a root node in the scene
    // and a game attached to it. Both contexts name the same resource, which is enough because
    // only their names are drawn.
    wgaTest::StreamingGame game;
    writeResource("cave.pgz");
    auto* root = add<PSSG::PNode>(&PSSG::PNode::s_element, "hermitRoot", sceneRoot());
    auto* hermit = add<wacEntity>(&wacEntity::s_element, "hermit");
    hermit->setRootNode(root);
    hermit->attachGameObject(&game);
    game.m_objects[&game].m_customContexts["cave"].push_back(makeItem("cave.pgz"));
    game.m_objects[&game].m_customContexts["mine"].push_back(makeItem("cave.pgz"));
    m_streaming->collectItems(false);
    // Activated with "mine" first, although "cave" sorts before it. The expected lines keep this
    // order, so the list is not sorted by name.
    m_streaming->activateCustomContext("mine", false, 0);
    m_streaming->activateCustomContext("cave", false, 0);
    ASSERT_EQ(2u, m_streaming->getActiveCustomContextCount());
    m_streaming->setEnabled(true);
    m_streaming->drawDebugText(0, 0);
    std::vector<Text> texts = takeTexts();
    // Guards the step below: with fewer than three items, end() - 3 would point before the start
    // of the vector.
    ASSERT_GE(texts.size(), 3u);
    // Only the last three items matter here, the header and one line for each context. The header
    // stands at 120, the first name 36 below it at 156, the next 18 further at 174.
    texts.erase(texts.begin(), texts.end() - 3);
    EXPECT_EQ(
        (std::vector<Text>{{0, 120, "Active custom contexts", true}, {0, 156, "mine", true}, {0, 174, "cave", true}}),
        texts);
}

// A zone set's line: '.' before a blocking zone, a blank before another,
// one line every 18 units.
TEST_F(wgaStreamingDebugTest, ZoneSetLinesMarkBlockingZones)
{
    wgaStreamingZone* cave = addZone("cave", "cave", 0, 0, 0);
    wgaStreamingZone* hill = addZone("hill", "hill", 100, 0, 0);
    wgaStreamingZoneSet set;
    set.add(cave, true);
    set.add(hill, false);
    set.drawDebug(10, 20, c_off);
    const std::vector<Text> texts = takeTexts();
    ASSERT_EQ(2u, texts.size());
    for (uint32_t i = 0; i < 2; ++i)
    {
        // The set decides its own order, so the expected line is worked out from the zone actually
        // stored at index i and not from the order of the add calls.
        const bool blocking = set[i].m_zone == cave;
        EXPECT_EQ((Text{10, 20 + 18.0f * float(i), blocking ? ". cave" : "  hill", false}), texts[i]);
    }
}

// The menu draws the current level's text only while shown, at the debug
// manager's text position.
TEST_F(wgaStreamingDebugTest, MenuDrawsTheCurrentLevelWhileShown)
{
    // Made by its element, as the debug overlay's database makes it.
    PSSG::PObject* made = m_database->createAndAddObject(&wgaStreamingMenu::s_element, "streamingMenu");
    // createAndAddObject returns a plain object pointer. The type is checked first, because the
    // static_cast below does no check of its own.
    ASSERT_TRUE(made != nullptr && made->isTypeOf(&wgaStreamingMenu::s_element));
    wgaStreamingMenu& menu = *static_cast<wgaStreamingMenu*>(made);
    EXPECT_FALSE(menu.isShown());
    // A new menu has no selection, written as -1.
    EXPECT_EQ(-1, menu.getSelectedConfiguration());
    menu.setSelectedConfiguration(7);
    EXPECT_EQ(7, menu.getSelectedConfiguration()) << "no range check";
    // Gives up the level lock held by the fixture before the menu looks for the current level
    // itself. The pointer is cleared because the member lives on, and a second delete of the old
    // address would be an error.
    delete m_lock;
    m_lock = nullptr;
    menu.draw(5, 6);
    EXPECT_TRUE(takeTexts().empty()) << "hidden";
    menu.setShown(true);
    menu.draw(5, 6);
    // Being shown is not enough: with no current level set, the menu leaves the printer empty
    // instead of printing a header.
    EXPECT_TRUE(takeTexts().empty()) << "no current level";
    ASSERT_TRUE(levels().setCurrentLevel(m_levelId));
    // The debug manager draws it at its text position every frame.
    amaDebugManager debug;
    debug.setStreamingMenu(&menu);
    debug.setTextPosition(5, 6);
    // No position is passed to the menu directly this time. The 5 and 6 checked below can come
    // only from the debug manager's text position.
    debug.prepareFrame();
    const std::vector<Text> texts = takeTexts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(5.0f, texts[0].m_x);
    EXPECT_EQ(6.0f, texts[0].m_y);
}

// The menu's editor properties pick a configuration of the current level in
// the streaming library and apply it: every trigger target's zone set becomes
// the configuration's zones, all blocking. Without a selection, a library
// entry or a current level, the name is "<no selection>" and applying does
// nothing.
TEST_F(wgaStreamingDebugTest, MenuAppliesTheSelectedConfiguration)
{
    wgaStreamingZone* cave = addZone("cave", "cave", 0, 0, 0);
    wgaStreamingZone* hill = addZone("hill", "hill", 100, 0, 0);
    wgaStreamingZone* mine = addZone("mine", "mine", 200, 0, 0);
    wgaStreamingTriggerTarget* hero = addTarget("hero", false, hill);
    wgaStreamingTriggerTarget* horse = addTarget("horse", true, hill);
    PSSG::PObject* made = m_database->createAndAddObject(&wgaStreamingMenu::s_element, "streamingMenu");
    ASSERT_NE(nullptr, made);
    auto* menu = static_cast<wgaStreamingMenu*>(made);
    // Looks a property up by name on the menu's element and returns a copy of its accessor, so the
    // tests go through the same getters and setters as an editor would.
    const auto& property = [](const char* name)
    {
        const PSSG::PPropertyRecord* record =
            PSSG::PPropertyDefinition::s_findProperty(&wgaStreamingMenu::s_element, name);
        EXPECT_NE(nullptr, record) << name;
        return *static_cast<const PSSG::PPropertyAccessor*>(record);
    };
    const auto name = [&]
    {
        const char* text = nullptr;
        EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, property("ConfigurationName").getText(&text, menu, 0));
        // A null text is turned into "(null)", since building a std::string from a null pointer is
        // undefined.
        return std::string(text != nullptr ? text : "(null)");
    };
    const auto apply = [&]
    {
        // Setting true acts like pressing a button: the configuration is applied, but nothing is
        // stored, so reading the property back gives false. The variable read starts as true, so
        // that false must have been written by the getter.
        const bool value = true;
        EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, property("ApplyConfiguration").m_setter(menu, &value, 0));
        bool read = true;
        EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, property("ApplyConfiguration").m_getter(&read, menu, 0));
        EXPECT_FALSE(read);
    };
    // Only hill, not blocking, in both targets.
    const auto untouched = [&]
    {
        // Both targets still have the state addTarget() gave them. This is what an apply without
        // effect has to leave behind.
        for (wgaStreamingTriggerTarget* target : {hero, horse})
            EXPECT_TRUE(target->getZoneSet().size() == 1 && target->getZoneSet().contains(hill) &&
                        !target->getZoneSet().isBlocking(hill))
                << target->getName();
    };

    // Makes the manager read the XML written below. The switch is static, so the test turns it on
    // again at the end.
    wgaLibraryManager::s_setUseBinaryLibraries(false);
    // "Streaming" comes first and has a single configuration. If level names were compared without
    // case, it would be found instead of "streaming", and index 1 would select nothing. The tag
    // "nowhere" belongs to no zone in this test.
    writeFile("streaming_library.kli", "<wgaStreamingLibrary><levels>"
                                       "<level name=\"Streaming\"><configurations><configuration name=\"other\"/>"
                                       "</configurations></level>"
                                       "<level name=\"streaming\"><configurations>"
                                       "<configuration name=\"hills\"><tags><tag name=\"hill\"/></tags></configuration>"
                                       "<configuration name=\"caves\"><tags><tag name=\"cave\"/><tag name=\"mine\"/>"
                                       "<tag name=\"nowhere\"/></tags></configuration>"
                                       "</configurations></level></levels></wgaStreamingLibrary>");
    {
        wgaLibraryManager libraries(m_folder.fileSystem());
        bool written = false;
        ASSERT_TRUE(libraries.loadLibrary("streaming_library.kli", written, 0));
        delete m_lock;
        m_lock = nullptr;
        // The index is stored although there is no current level to check it against. It takes
        // effect later, when setCurrentLevel() makes the name resolve to "caves" without a new
        // selection.
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, property("SelectConfiguration").setUnsigned(menu, 1, 0));
        EXPECT_EQ("<no selection>", name()) << "no current level";
        apply();
        untouched();

        ASSERT_TRUE(levels().setCurrentLevel(m_levelId));
        EXPECT_EQ("caves", name());
        // An index equal to the count, or none, selects nothing.
        for (uint32_t index : {2u, uint32_t(-1)})
        {
            // The property is unsigned, so -1 travels as 4294967295. The other value, 2, is one
            // past the last of the two configurations. Both must be caught when the index is used,
            // because storing it checks nothing.
            ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, property("SelectConfiguration").setUnsigned(menu, index, 0));
            EXPECT_EQ("<no selection>", name()) << index;
            apply();
            untouched();
        }
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, property("SelectConfiguration").setUnsigned(menu, 1, 0));
        apply();
        // The disabled target "horse" is changed too, so applying does not depend on whether a
        // target is enabled.
        for (wgaStreamingTriggerTarget* target : {hero, horse})
        {
            const wgaStreamingZoneSet& set = target->getZoneSet();
            // Three tags give two zones: "nowhere" matches none and is passed over without failing
            // the rest. The old zone hill is gone, so the configuration replaces the set and is
            // not added to it.
            EXPECT_EQ(2u, set.size()) << target->getName();
            EXPECT_TRUE(set.isBlocking(cave) && set.isBlocking(mine) && !set.contains(hill)) << target->getName();
        }
        // "RefreshResourceOverview" reads false and does nothing.
        bool read = true;
        const bool value = true;
        EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, property("RefreshResourceOverview").m_getter(&read, menu, 0));
        EXPECT_FALSE(read);
        EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, property("RefreshResourceOverview").m_setter(menu, &value, 0));
    }
    // The library is gone with its manager.
    EXPECT_EQ("<no selection>", name());
    wgaLibraryManager::s_setUseBinaryLibraries(true);
}

// The scheduler's three markers, and its links only with bit 0x80.
TEST_F(wgaStreamingDebugTest, SchedulerMarkersAndLinks)
{
    wgaStreamingZone* cave = addZone("cave", "cave", 0, 0, 0);
    wgaStreamingScheduler* scheduler = wgaStreamingScheduler::s_editorCreate(m_database, "scheduler");
    ASSERT_NE(nullptr, scheduler);
    scheduler->setGlobalMatrix(PSSG::PMatrix4::translation(0, 0, 100));
    // The same zone goes into both lists, so one scheduler produces a load link and an unload link
    // to a single place.
    scheduler->getList(WGA_STREAMING_LOAD)->setZoneTag(0, "cave");
    scheduler->getList(WGA_STREAMING_UNLOAD)->setZoneTag(0, "cave");

    // Each flag starts as the opposite of what is expected, so a flag that the call failed to
    // write would show up. The zone is in the load and unload lists but not in the limit list.
    bool unload = false, load = false, limit = true;
    scheduler->getListMembership(cave, unload, load, limit);
    EXPECT_TRUE(unload && load && !limit);

    ASSERT_TRUE(wgaStreamingScheduler::s_drawShape(scheduler, nullptr));
    ASSERT_EQ(3u, m_draw->getPrimitiveCount());
    // The scheduler stands at z 100 and its boxes at 150, 100 and 50, so the outer two are 50
    // above and below it. The colours run from 0 to 255 here, unlike the text colours, which run
    // from 0 to 1.
    const struct
    {
        float m_z;
        float m_colour[4];
    } markers[3] = {{150, {192, 158, 0, 255}}, {100, {0, 128, 70, 255}}, {50, {66, 148, 255, 255}}};
    for (uint32_t i = 0; i < 3; ++i)
    {
        const dtoDebugDrawPrimitive* box = m_draw->getPrimitive(i);
        EXPECT_EQ(dtoDebugDrawPrimitive::KIND_BOX, box->m_kind);
        EXPECT_EQ(markers[i].m_z, box->m_transform.m_rows[3].z) << i;
        EXPECT_EQ(0, std::memcmp(markers[i].m_colour, box->m_colour, sizeof(box->m_colour))) << i;
        EXPECT_EQ(25.0f, box->m_points[1].x);
        EXPECT_EQ(0, box->m_flag);
    }
    m_draw->clearFrame();

    // Default options do not have the link bit set. The call then returns false and queues
    // nothing, which the empty count confirms.
    amaDrawOptions options;
    EXPECT_FALSE(wgaStreamingScheduler::s_drawSelected(scheduler, &options));
    EXPECT_EQ(0u, m_draw->getPrimitiveCount());
    options.m_flags = 0x80;
    EXPECT_TRUE(wgaStreamingScheduler::s_drawSelected(scheduler, &options));
    ASSERT_EQ(2u, m_draw->getPrimitiveCount());
    // Load first, then unload, which stands 10 above along the Z row.
    const dtoDebugDrawPrimitive* first = m_draw->getPrimitive(0);
    const dtoDebugDrawPrimitive* second = m_draw->getPrimitive(1);
    EXPECT_EQ(dtoDebugDrawPrimitive::KIND_LINE, first->m_kind);
    EXPECT_EQ(10.0f, first->m_size);
    EXPECT_EQ(0.0f, first->m_colour[0]);
    EXPECT_EQ(100.0f, first->m_points[0].z);
    EXPECT_EQ(192.0f, second->m_colour[0]);
    EXPECT_EQ(30.0f, second->m_colour[3]);
    // Both links join the same scheduler and zone, so unshifted they would lie on top of each
    // other. The shift applies to both ends: the start goes from 100 to 110, and the end at the
    // zone from 0 to 10.
    EXPECT_EQ(110.0f, second->m_points[0].z);
    EXPECT_EQ(10.0f, second->m_points[1].z);
}

// Arrowheads every 30 units through the box along the direction: a box of
// 90 gives four heads, a box of 10 two (at both ends).
TEST_F(wgaStreamingDebugTest, DirectionArrowsAreRowsOfArrowheads)
{
    PSSG::PNode node(m_database, "arrowNode");
    const float colour[4] = {255, 120, 55, 30};
    const struct
    {
        // The box reaches this far to both sides of the origin along X, so its full length is
        // twice the value.
        float m_halfLength;
        std::vector<float> m_heads; // x of each head
    } cases[] = {{45, {-45, -15, 15, 45}}, {5, {-5, 5}}};
    for (const auto& test : cases)
    {
        m_draw->clearFrame();
        node.setBounds(PSSG::PVector4{-test.m_halfLength, -2, -2, 0}, PSSG::PVector4{test.m_halfLength, 2, 2, 0});
        wgaDrawDirectionArrow(&node, PSSG::PVector4{1, 0, 0, 0}, colour);
        // Each head is made of two lines, so four heads give 8 primitives and two heads give 4.
        ASSERT_EQ(2 * test.m_heads.size(), m_draw->getPrimitiveCount());
        for (uint32_t i = 0; i < test.m_heads.size(); ++i)
            for (uint32_t side = 0; side < 2; ++side)
            {
                // The two lines of a head are queued next to each other: head 1 uses primitives 2
                // and 3, with side 0 going to negative y and side 1 to positive y.
                const dtoDebugDrawPrimitive* line = m_draw->getPrimitive(2 * i + side);
                EXPECT_EQ(test.m_heads[i], line->m_points[0].x);
                EXPECT_EQ(0.0f, line->m_points[0].y);
                // From its tip each line runs 30 back and 30 sideways, an angle of 45 degrees. The
                // size does not shrink with the box: the head at -45 reaches back to -75, outside
                // the bounds, and so do both heads of the short box.
                EXPECT_EQ(test.m_heads[i] - 30.0f, line->m_points[1].x);
                EXPECT_EQ(side == 0 ? -30.0f : 30.0f, line->m_points[1].y);
                EXPECT_EQ(0.0f, line->m_size);
                EXPECT_EQ(0, std::memcmp(colour, line->m_colour, sizeof(colour)));
            }
    }
}
} // namespace
