// wgaStreamingTest.cpp
// The streaming manager: where the items of a level's objects go, the
// context list, custom contexts, the initial zones and the rebuild of every
// context.
#include "engine/world/worldgame/wgaStreaming.h"

#include "common/utility/urm/urmStreamingContext.h"
#include "engine/appli/appTarvelInterface.h"
#include "engine/world/worldcore/wcoPlatform.h"

#include "tests/engine/world/wgaStreamingTestSupport.h"

#include <gtest/gtest.h>

using namespace Tarvel;

namespace
{
using wgaStreamingTest = wgaTest::StreamingFixture;

TEST_F(wgaStreamingTest, ItemsGoToTheZonesTheirObjectsMeetElseToTheGlobalContext)
{
    // The two zones differ in x alone, 0 and 15. The model at x = 7 has to meet both, and the one
    // at x = 100 neither, so the distances here decide the expected contexts.
    wgaStreamingZone* west = addZone("west", "w", 0, 0, 0);
    wgaStreamingZone* east = addZone("east", "e", 15, 0, 0);
    dnoGraphicModel* between = addModel("between", 7, 0, 0, "between.pgz");
    dnoGraphicModel* far = addModel("far", 100, 0, 0, "far.pgz");
    // Stands at the same point as west's centre on purpose: by position it would land in west, so
    // finding it in east alone shows that the manual assignment overrides the position.
    dnoGraphicModel* manual = addModel("manual", 0, 0, 0, "manual.pgz");
    ASSERT_TRUE(east->addManualObject(*manual));
    east->storeManualObjectNames();
    // A single pass hands out the items, so the zones, the models and the manual assignment all
    // have to be in place before it.
    m_streaming->collectItems(false);

    // An item may belong to several contexts at once: the model at x = 7 is held by both zones,
    // not by the nearer one.
    EXPECT_TRUE(wgaTest::holds(west->getStreamingContext(), &between->getResources()));
    EXPECT_TRUE(wgaTest::holds(east->getStreamingContext(), &between->getResources()));
    // No zone reaches x = 100, so the item falls back to the global context and has to be absent
    // from the zones.
    EXPECT_TRUE(wgaTest::holds(m_streaming->getGlobalContext(), &far->getResources()));
    EXPECT_FALSE(wgaTest::holds(west->getStreamingContext(), &far->getResources()));
    // A manual object's items go only where its zone puts them.
    EXPECT_TRUE(wgaTest::holds(east->getStreamingContext(), &manual->getResources()));
    EXPECT_FALSE(wgaTest::holds(west->getStreamingContext(), &manual->getResources()));
    EXPECT_FALSE(wgaTest::holds(m_streaming->getGlobalContext(), &manual->getResources()));

    // The list: global, custom (none), then the zones in database order.
    ASSERT_EQ(3u, m_streaming->count());
    // Global is index 0. With no custom context the zones start at 1, so the count is 1 + 0 + 2 =
    // 3 and the index below runs through 1 and 2.
    EXPECT_EQ(m_streaming->getGlobalContext(), m_streaming->getContext(0));
    uint32_t index = 1;
    PSSG::forEachListed<wgaStreamingZone>(
        m_database, &wgaStreamingZone::s_element,
        [&](wgaStreamingZone* zone) { EXPECT_EQ(zone->getStreamingContext(), m_streaming->getContext(index++)); });
    // Any object of the level leads back to the same manager, here a model that lies in no zone.
    EXPECT_EQ(m_streaming, wgaStreamingContextList::s_getFromObject(far));
}

TEST_F(wgaStreamingTest, ALevelWithoutZonesIsReadyOnceItsGlobalContextLoads)
{
    writeResource("crate.pgz");
    // update answers whether the streaming is still busy, so false means settled. An empty global
    // context must become active in this first call.
    EXPECT_FALSE(m_streaming->update()) << "nothing to load: ready";
    EXPECT_TRUE(m_streaming->getGlobalContext()->isLoadedActive());

    CommonCore::tvStreamingItem* crate = makeItem("crate.pgz");
    // No file of this name is written, so its load has to fail.
    CommonCore::tvStreamingItem* missing = makeItem("missing.pgz");
    // The editor's entry point returns once the item is in: also when its
    // file cannot be had.
    m_streaming->editorAddToGlobalContext(crate);
    m_streaming->editorAddToGlobalContext(missing);
    // The loaded state is checked for the crate alone; the missing item just has to stop counting
    // as work, or the manager would remain busy.
    EXPECT_EQ(CommonCore::tvStreamingItem::STATE_LOADED, crate->getStreamState());
    EXPECT_FALSE(m_streaming->isBusy());
    EXPECT_TRUE(m_streaming->areAllZonesLoaded());
    CommonCore::tvVector<CommonCore::tvFileName> names;
    m_streaming->appendResourceFileNames(names);
    // Names are listed whether or not their file could be loaded: crate.pgz and missing.pgz make
    // 2.
    EXPECT_EQ(2u, names.size());
}

TEST_F(wgaStreamingTest, CustomContextsAreSwitchedByNameAndSurviveARefresh)
{
    wgaTest::StreamingGame game;
    writeResource("cave.pgz");
    auto* root = add<PSSG::PNode>(&PSSG::PNode::s_element, "hermitRoot", sceneRoot());
    auto* hermit = add<wacEntity>(&wacEntity::s_element, "hermit");
    hermit->setRootNode(root);
    hermit->attachGameObject(&game);
    CommonCore::tvStreamingItem* item = makeItem("cave.pgz");
    // The game object reports its items under a context name. This has to be filled before
    // collectItems, which creates the "cave" context from it.
    game.m_objects[&game].m_customContexts["cave"].push_back(item);
    m_streaming->collectItems(false);
    urmStreamingContext* cave = m_streaming->findCustomContext("cave");
    ASSERT_NE(nullptr, cave);
    EXPECT_TRUE(wgaTest::holds(cave, item));
    EXPECT_EQ(nullptr, m_streaming->findCustomContext("Cave")) << "names are case-sensitive";
    // Global plus "cave", with no zones in the level, so the custom context takes index 1, right
    // after the global one.
    ASSERT_EQ(2u, m_streaming->count());
    EXPECT_EQ(cave, m_streaming->getContext(1));

    // As the gameplay library asks, through its level's database.
    appTarvelInterface* engine = appTarvelInterface::s_getInstance();
    // An unknown name is ignored: no context is created or counted as active.
    engine->activateCustomStreamingContext(m_database, "nowhere", true, 0);
    EXPECT_EQ(0u, m_streaming->getActiveCustomContextCount());
    engine->activateCustomStreamingContext(m_database, "cave", false, 1);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(cave->isLoadedActive());

    // The refresh comes with the next update.
    EXPECT_EQ(m_level, engine->requestStreamingRefresh(m_database));
    // The refresh and the renewed activation both have to be finished within this one update, as
    // it already answers not busy.
    EXPECT_FALSE(m_streaming->update());
    // Looked up again by name, because the rebuild may have replaced the context that the earlier
    // pointer refers to.
    urmStreamingContext* renewed = m_streaming->findCustomContext("cave");
    ASSERT_NE(nullptr, renewed);
    // Nobody activates "cave" a second time, so the count of 1 shows that the rebuild carries the
    // activation over.
    EXPECT_EQ(1u, m_streaming->getActiveCustomContextCount());
    EXPECT_TRUE(renewed->isLoadedActive());
    EXPECT_EQ(CommonCore::tvStreamingItem::STATE_LOADED, item->getStreamState());

    engine->deactivateCustomStreamingContext(m_database, "cave", true);
    // Checked without an update in between: this deactivation takes effect within the call.
    EXPECT_TRUE(renewed->isIdle());
    EXPECT_EQ(0u, m_streaming->getActiveCustomContextCount());
    engine->removeCustomStreamingContextItem(m_database, "cave", item);
    EXPECT_FALSE(wgaTest::holds(renewed, item));
}

TEST_F(wgaStreamingTest, InitialZonesComeFromTagsElseFromANamedEntityElseFromTheStartPlayer)
{
    wgaTest::StreamingGame game;
    wgaStreamingZone* a = addZone("a", "a", 0, 0, 0);
    wgaStreamingZone* b = addZone("b", "b", 50, 0, 0);
    wgaStreamingZone* c = addZone("c", "c", 100, 0, 0);
    auto* guide = add<wacEntity>(&wacEntity::s_element, "guide");
    auto* list = add<wgaStreamingZoneListComponent>(&wgaStreamingZoneListComponent::s_element, "guideList");
    ASSERT_TRUE(guide->addComponent(list));
    list->setZoneTag(0, "b");
    auto* start = add<wgaStreamingZoneListComponent>(&wgaStreamingZoneListComponent::s_element, "startList");
    // Slot 2 is filled while 0 and 1 stay unset, so a gap at the front must not end the search for
    // tags.
    start->setZoneTag(2, "c");
    game.m_startPlayerZoneList = start;

    struct Case
    {
        const char* m_name;
        const char* m_tag; // null: none
        const wgaStreamingZone* m_zone;
    };
    // The sources are tried in turn. "guide" with tag "a" gives a although its own list says "b";
    // without the tag it gives b. An empty name falls through to the start player's c, and so does
    // "guideList", which names the component and not an entity.
    const Case cases[] = {{"guide", "a", a}, {"guide", nullptr, b}, {"", nullptr, c}, {"guideList", nullptr, c}};
    for (const Case& test : cases)
    {
        CommonCore::tvInitialStreamingZones zones;
        zones.m_name = test.m_name;
        if (test.m_tag != nullptr)
            zones.m_zoneTags.push_back(CommonCore::tvString(test.m_tag));
        // A new manager for each case, so that no zone wanted by an earlier case is left in the
        // used set.
        wgaStreamingManager manager(m_level);
        manager.setInitialZones(zones);
        // Exactly one zone: a source that answers replaces the later ones and is not merged with
        // them.
        ASSERT_EQ(1u, manager.getUsedSet().size()) << test.m_name;
        EXPECT_EQ(test.m_zone, manager.getUsedSet()[0].m_zone) << test.m_name;
        EXPECT_TRUE(manager.getUsedSet().isBlocking(test.m_zone));
    }
}

// With streaming switched off every zone that loads manually is wanted and
// blocking; a refresh of every context ends although a zone's file is
// missing.
TEST_F(wgaStreamingTest, ARefreshEndsWhenAWantedZoneCannotLoadItsFile)
{
    // Just the rock gets a file; the ghost's is left out, so the zone ruin holds one item that
    // loads and one that cannot.
    writeResource("rock.pgz");
    wgaStreamingZone* ruin = addZone("ruin", "ruin", 0, 0, 0);
    wgaStreamingZone* quiet = addZone("quiet", "quiet", 100, 0, 0);
    dnoGraphicModel* rock = addModel("rock", 0, 0, 0, "rock.pgz");
    dnoGraphicModel* ghost = addModel("ghost", 1, 0, 0, "ghost.pgz");
    quiet->setManualUnloadAllButThis(true);
    // Manual loading is requested for ruin here but not for quiet, yet both must report it once
    // streaming is off.
    ruin->setManualLoad(true);
    m_streaming->setEnabled(false);
    EXPECT_TRUE(quiet->getManualLoad() && ruin->getManualLoad()) << "switching off loads every zone";
    m_streaming->editorRefreshStreamingContexts();
    // No settling loop is run by the test: the refresh itself has to return with the work done.
    EXPECT_FALSE(m_streaming->isBusy());
    // A zone counts as loaded once its items have been tried, so the ghost's failure does not hold
    // it back.
    EXPECT_TRUE(ruin->isLoaded());
    EXPECT_TRUE(m_streaming->getUsedSet().isBlocking(ruin));
    EXPECT_EQ(CommonCore::tvStreamingItem::STATE_LOADED, rock->getResources().getStreamState());
    EXPECT_TRUE(wgaTest::holds(ruin->getStreamingContext(), &ghost->getResources()));
    EXPECT_TRUE(m_streaming->isAllCustomActive());
}
} // namespace

namespace
{
// The editor's entry points repeat the update until the streaming settles:
// an entity placed in the editor brings all its items into the global
// context, also one whose file is missing; and when a context that must
// load first is not wanted (nothing would ever load it while the update is
// busy), they stop instead of waiting for ever.
TEST_F(wgaStreamingTest, EditorEntryPointsEndWhenAFileIsMissingOrABlockingZoneIsNotWanted)
{
    wgaTest::StreamingGame game;
    writeResource("lamp.pgz");
    auto* root = add<PSSG::PNode>(&PSSG::PNode::s_element, "keeperRoot", sceneRoot());
    auto* keeper = add<wacEntity>(&wacEntity::s_element, "keeper");
    keeper->setRootNode(root);
    keeper->attachGameObject(&game);
    CommonCore::tvStreamingItem* lamp = makeItem("lamp.pgz");
    CommonCore::tvStreamingItem* lost = makeItem("lost.pgz");
    // No zone exists yet when the keeper is placed, so these items can go nowhere but the global
    // context.
    game.m_objects[&game].m_zoneItems = {lamp, lost};
    wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Editor);
    ASSERT_TRUE(m_level->setActive(true));
    // The application type is global state. The result is kept in a variable so that the type is
    // back to Game before the checks run.
    const bool placed = wgaLevel::s_initializeEditorObject(keeper);
    wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Game);
    EXPECT_TRUE(placed);
    EXPECT_TRUE(wgaTest::holds(m_streaming->getGlobalContext(), lamp));
    EXPECT_TRUE(wgaTest::holds(m_streaming->getGlobalContext(), lost));
    EXPECT_EQ(CommonCore::tvStreamingItem::STATE_LOADED, lamp->getStreamState());
    EXPECT_FALSE(m_streaming->isBusy());

    wgaStreamingZone* hall = addZone("hall", "hall", 0, 0, 0);
    // Switching streaming off makes hall wanted and blocking, the state the next steps depend on.
    m_streaming->setEnabled(false);
    ASSERT_TRUE(settle());
    ASSERT_TRUE(hall->isLoaded() && m_streaming->getUsedSet().isBlocking(hall));
    // The blocking zone is let go behind the scheduler's back.
    hall->setActive(false);
    // The new item cannot load while hall blocks and is not wanted, so repeating the update makes
    // no progress. The call has to notice that and return.
    m_streaming->editorAddToGlobalContext(makeItem("lamp.pgz"));
    EXPECT_TRUE(m_streaming->isBusy()) << "stopped, not settled";
    // Once hall is wanted again the pending work can go on, which shows that stopping early lost
    // nothing.
    hall->setActive(true);
    EXPECT_TRUE(settle());
    EXPECT_TRUE(hall->isLoaded());
}

TEST_F(wgaStreamingTest, ObjectsThatGoAreForgottenByTheLevelsStreaming)
{
    wgaStreamingZone* zone = addZone("zone", "z", 0, 0, 0);
    auto* list = add<wgaStreamingZoneListComponent>(&wgaStreamingZoneListComponent::s_element, "list");
    list->setZoneTag(0, "z");
    dnoGraphicModel* model = addModel("model", 0, 0, 0, "model.pgz");
    ASSERT_TRUE(zone->addManualObject(*model));
    m_streaming->setEnabled(false);
    ASSERT_TRUE(settle());
    // The zone must be in use before it is deleted, otherwise the empty set checked further down
    // would prove nothing.
    ASSERT_TRUE(m_streaming->getUsedSet().contains(zone));

    // Objects are deleted directly, without telling the zone or the manager first. Each holder has
    // to drop its pointer during the deletion, or it would be left dangling.
    delete model;
    EXPECT_EQ(0u, zone->getManualObjectCount());
    delete zone;
    EXPECT_EQ(0u, m_streaming->getUsedSet().size());
    EXPECT_EQ(0u, list->getZones().count());
    // The zone's context goes with it, leaving the global one.
    EXPECT_EQ(1u, m_streaming->count());
    EXPECT_TRUE(settle()) << "the contexts are rebuilt without the zone";
}
} // namespace
