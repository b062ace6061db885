// The game interface's operations sit at their slots: the gameplay library
// and the engine are built apart and meet only through these positions.
#include "game/gamecore/gcoGameInterface.h"

#include "tests/common/commoncore/tvVirtualSlotTestSupport.h"

#include <gtest/gtest.h>

using Tarvel::gcoGameInterface;
using Tarvel::pciCinematicInterface;

// A virtual call goes through a position in the table, and positions follow the order of
// declaration. A virtual function added, removed or moved in the interface shifts those behind it,
// and a library built against the old order would then call the wrong operation without any link
// error. The expected numbers are therefore a contract: a mismatch is cured in the interface, not
// here. EXPECT_EQ carries on after a failure, so one run shows all the shifted slots, and the
// lowest of them points to the place of the change.
TEST(gcoGameInterfaceTest, OperationsSitAtTheirSlots)
{
    // The frame phases.
    EXPECT_EQ(0, tvVirtualSlot(&gcoGameInterface::frameOperation0));
    EXPECT_EQ(1, tvVirtualSlot(&gcoGameInterface::frameOperation1));
    EXPECT_EQ(2, tvVirtualSlot(&gcoGameInterface::frameOperation2));
    EXPECT_EQ(3, tvVirtualSlot(&gcoGameInterface::frameOperation3));
    EXPECT_EQ(4, tvVirtualSlot(&gcoGameInterface::frameOperation4));
    // The jump from 4 to 8 is no gap in the table: slots 5, 6 and 7 are checked at the end of the
    // test.
    EXPECT_EQ(8, tvVirtualSlot(&gcoGameInterface::frameOperation8));
    EXPECT_EQ(9, tvVirtualSlot(&gcoGameInterface::frameOperation9));
    EXPECT_EQ(10, tvVirtualSlot(&gcoGameInterface::frameOperation10));
    // Start-up, levels and saves.
    EXPECT_EQ(14, tvVirtualSlot(&gcoGameInterface::getCinematicInterface));
    EXPECT_EQ(16, tvVirtualSlot(&gcoGameInterface::setLevelGiven));
    EXPECT_EQ(20, tvVirtualSlot(&gcoGameInterface::addGlobalResources));
    EXPECT_EQ(26, tvVirtualSlot(&gcoGameInterface::exchangeLevelState));
    // The checks are grouped by subject, not by slot, so the numbers do not rise steadily from
    // here on. A new check belongs with its subject.
    EXPECT_EQ(39, tvVirtualSlot(&gcoGameInterface::createGameObjectTable));
    EXPECT_EQ(40, tvVirtualSlot(&gcoGameInterface::destroyGameObjectTable));
    // The game objects of entities.
    EXPECT_EQ(29, tvVirtualSlot(&gcoGameInterface::getGameObjectTypeName));
    // What prefabs, their ownership queries and cutscenes ask.
    EXPECT_EQ(27, tvVirtualSlot(&gcoGameInterface::createGameCutscene));
    EXPECT_EQ(28, tvVirtualSlot(&gcoGameInterface::onGameObjectCreated));
    EXPECT_EQ(30, tvVirtualSlot(&gcoGameInterface::getGameObjectReflectedTypeId));
    EXPECT_EQ(42, tvVirtualSlot(&gcoGameInterface::setGameObjectActive));
    EXPECT_EQ(43, tvVirtualSlot(&gcoGameInterface::isGameActor));
    EXPECT_EQ(44, tvVirtualSlot(&gcoGameInterface::isGameComponent));
    // Name and engine object are neighbours for actors, at 70 and 71, and for components, at 84
    // and 85.
    EXPECT_EQ(70, tvVirtualSlot(&gcoGameInterface::getGameActorName));
    EXPECT_EQ(71, tvVirtualSlot(&gcoGameInterface::getGameActorEngineObject));
    EXPECT_EQ(84, tvVirtualSlot(&gcoGameInterface::getGameComponentName));
    EXPECT_EQ(85, tvVirtualSlot(&gcoGameInterface::getGameComponentEngineObject));
    // This interface has a table of its own, counted from 0 again. Its slots 87 and 89 are not
    // those of gcoGameInterface, where onGameComponentRootNodeChanged and releaseGameComponent sit
    // at the same numbers.
    EXPECT_EQ(0, tvVirtualSlot(&pciCinematicInterface::onNightDayCutsceneChanged));
    EXPECT_EQ(87, tvVirtualSlot(&pciCinematicInterface::onCutsceneLoaded));
    EXPECT_EQ(89, tvVirtualSlot(&pciCinematicInterface::createCutscene));
    EXPECT_EQ(50, tvVirtualSlot(&gcoGameInterface::createGameObject));
    EXPECT_EQ(51, tvVirtualSlot(&gcoGameInterface::cloneGameObject));
    EXPECT_EQ(54, tvVirtualSlot(&gcoGameInterface::serializeGameObject));
    // For game objects destroy comes before release, at 55 and 56. For components the order is the
    // other way round, with release at 89 and destroy at 90, so neither group can be copied from
    // the other.
    EXPECT_EQ(55, tvVirtualSlot(&gcoGameInterface::destroyGameObject));
    EXPECT_EQ(56, tvVirtualSlot(&gcoGameInterface::releaseGameObject));
    EXPECT_EQ(57, tvVirtualSlot(&gcoGameInterface::onGameObjectLoaded));
    EXPECT_EQ(58, tvVirtualSlot(&gcoGameInterface::onGameObjectLinked));
    // Five streaming queries fill 65 to 69 without a gap, directly before getGameActorName at 70.
    // One more among them would push the actor queries back.
    EXPECT_EQ(65, tvVirtualSlot(&gcoGameInterface::collectEntityStreamingItems));
    EXPECT_EQ(66, tvVirtualSlot(&gcoGameInterface::getEntityStreamingBounds));
    EXPECT_EQ(67, tvVirtualSlot(&gcoGameInterface::hasEntityCustomStreamingContexts));
    EXPECT_EQ(68, tvVirtualSlot(&gcoGameInterface::collectEntityCustomStreamingContexts));
    EXPECT_EQ(69, tvVirtualSlot(&gcoGameInterface::entitySkipsAutomaticStreaming));
    EXPECT_EQ(94, tvVirtualSlot(&gcoGameInterface::onEditorEntityAdded));
    EXPECT_EQ(59, tvVirtualSlot(&gcoGameInterface::onGameObjectRootNodeChanged));
    EXPECT_EQ(60, tvVirtualSlot(&gcoGameInterface::onEntityDeleted));
    // Registering, initialising and the streaming items follow one another at 62, 63 and 64.
    // Components have the first two steps at 91 and 92.
    EXPECT_EQ(62, tvVirtualSlot(&gcoGameInterface::registerGameObjectResources));
    EXPECT_EQ(63, tvVirtualSlot(&gcoGameInterface::initializeGameObjectResources));
    EXPECT_EQ(64, tvVirtualSlot(&gcoGameInterface::initializeGameObjectStreamingItems));
    EXPECT_EQ(95, tvVirtualSlot(&gcoGameInterface::drawGameObjectSelection));
    EXPECT_EQ(96, tvVirtualSlot(&gcoGameInterface::drawGameComponentSelection));
    // Slot 97 follows directly on the two selection operations at 95 and 96, so adding a third one
    // between them would move it.
    EXPECT_EQ(97, tvVirtualSlot(&gcoGameInterface::onGameObjectGlobalMatrixChanged));
    EXPECT_EQ(105, tvVirtualSlot(&gcoGameInterface::fillGameObjectBoundingBox));
    EXPECT_EQ(108, tvVirtualSlot(&gcoGameInterface::askGameObject));
    EXPECT_EQ(114, tvVirtualSlot(&gcoGameInterface::getEnumerationValueName));
    // The game components of entities.
    EXPECT_EQ(80, tvVirtualSlot(&gcoGameInterface::createGameComponent));
    // Create and clone are neighbours here as they are for game objects, at 80 and 81 against 50
    // and 51.
    EXPECT_EQ(81, tvVirtualSlot(&gcoGameInterface::cloneGameComponent));
    EXPECT_EQ(82, tvVirtualSlot(&gcoGameInterface::getGameComponentTypeName));
    EXPECT_EQ(83, tvVirtualSlot(&gcoGameInterface::isGameComponentOfClass));
    EXPECT_EQ(86, tvVirtualSlot(&gcoGameInterface::onGameComponentEntityChanged));
    EXPECT_EQ(87, tvVirtualSlot(&gcoGameInterface::onGameComponentRootNodeChanged));
    EXPECT_EQ(88, tvVirtualSlot(&gcoGameInterface::serializeGameComponent));
    EXPECT_EQ(89, tvVirtualSlot(&gcoGameInterface::releaseGameComponent));
    EXPECT_EQ(90, tvVirtualSlot(&gcoGameInterface::destroyGameComponent));
    EXPECT_EQ(91, tvVirtualSlot(&gcoGameInterface::registerGameComponentResources));
    EXPECT_EQ(92, tvVirtualSlot(&gcoGameInterface::initializeGameComponentResources));
    // Events, sessions and the rest.
    EXPECT_EQ(25, tvVirtualSlot(&gcoGameInterface::onAnimationEvent));
    EXPECT_EQ(103, tvVirtualSlot(&gcoGameInterface::onEngineEvent));
    EXPECT_EQ(104, tvVirtualSlot(&gcoGameInterface::fillPooledAnimTreesCounters));
    // The slots from 120 to 126 are checked without a gap, so two of these operations swapped in
    // the interface show up as two failures.
    EXPECT_EQ(120, tvVirtualSlot(&gcoGameInterface::setUpConfiguration));
    EXPECT_EQ(121, tvVirtualSlot(&gcoGameInterface::hasAnnouncedGameSession));
    EXPECT_EQ(122, tvVirtualSlot(&gcoGameInterface::startGameSession));
    EXPECT_EQ(123, tvVirtualSlot(&gcoGameInterface::exitScene));
    EXPECT_EQ(124, tvVirtualSlot(&gcoGameInterface::loadLevelState));
    EXPECT_EQ(125, tvVirtualSlot(&gcoGameInterface::startWithLevelState));
    EXPECT_EQ(126, tvVirtualSlot(&gcoGameInterface::setDirectLoad));
    EXPECT_EQ(129, tvVirtualSlot(&gcoGameInterface::getStartPlayerZoneList));
    EXPECT_EQ(130, tvVirtualSlot(&gcoGameInterface::teleport));
    EXPECT_EQ(133, tvVirtualSlot(&gcoGameInterface::isGuiBeforeDeletions));
    // The highest checked slots start here: 163 and 164, then the placeholder at 165, then the two
    // language operations at 166 and 167. A shift anywhere earlier in the table shows up in these
    // as well.
    EXPECT_EQ(163, tvVirtualSlot(&gcoGameInterface::updateDetectionAgents));
    EXPECT_EQ(164, tvVirtualSlot(&gcoGameInterface::getAchievementTable));
    EXPECT_EQ(166, tvVirtualSlot(&gcoGameInterface::beforeLanguageChange));
    EXPECT_EQ(167, tvVirtualSlot(&gcoGameInterface::afterLanguageChange));
    // Placeholders keep the slots between in place; the destructor follows
    // the last operation.
    EXPECT_EQ(5, tvVirtualSlot(&gcoGameInterface::getCurrentTimeOfDay));
    // This slot and the one before it hold named queries, although they are checked among the
    // placeholders. They fill the space between frameOperation4 and reservedSlot7.
    EXPECT_EQ(6, tvVirtualSlot(&gcoGameInterface::getTimeOfDayKeyTimes));
    // Without this placeholder frameOperation8 would move to slot 7, and everything behind it
    // would move up by one as well.
    EXPECT_EQ(7, tvVirtualSlot(&gcoGameInterface::reservedSlot7));
    // Follows cloneGameObject at 51; taking it out would move serializeGameObject from 54 to 53.
    EXPECT_EQ(52, tvVirtualSlot(&gcoGameInterface::reservedSlot52));
    // Keeps beforeLanguageChange at 166, one slot away from getAchievementTable at 164.
    EXPECT_EQ(165, tvVirtualSlot(&gcoGameInterface::reservedSlot165));
}
