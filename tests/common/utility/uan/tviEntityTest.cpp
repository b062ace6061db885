// tviEntityTest.cpp
// The gameplay library calls an entity's and a game component's operations
// by their slots: the operations the engine's Parts name by number sit at
// those positions.
#include "common/utility/uan/tviEntity.h"
#include "common/utility/uan/tviComponent.h"

#include "tests/common/commoncore/tvVirtualSlotTestSupport.h"

#include <gtest/gtest.h>

using Tarvel::tviComponent;
using Tarvel::tviEntity;

// Slots count from zero in the order of the virtual functions. The numbers skip some slots, but a
// function inserted in a gap still shows: one added between slots 1 and 5 would push getRootKind
// to 6.
TEST(tviEntityTest, EntityOperationsSitAtTheirSlots)
{
    EXPECT_EQ(0, tvVirtualSlot(&tviEntity::getHandle));
    EXPECT_EQ(1, tvVirtualSlot(&tviEntity::setGameObject));
    EXPECT_EQ(5, tvVirtualSlot(&tviEntity::getRootKind));
    EXPECT_EQ(9, tvVirtualSlot(&tviEntity::getBoundingBox));
    EXPECT_EQ(12, tvVirtualSlot(&tviEntity::attachNode));
    EXPECT_EQ(16, tvVirtualSlot(&tviEntity::setRootObject));
    EXPECT_EQ(17, tvVirtualSlot(&tviEntity::createRootNode));
    EXPECT_EQ(18, tvVirtualSlot(&tviEntity::setPosition));
    EXPECT_EQ(23, tvVirtualSlot(&tviEntity::getScale));
    EXPECT_EQ(25, tvVirtualSlot(&tviEntity::setLocalMatrix));
    EXPECT_EQ(28, tvVirtualSlot(&tviEntity::updateGlobalMatrix));
    EXPECT_EQ(29, tvVirtualSlot(&tviEntity::addComponent));
    EXPECT_EQ(31, tvVirtualSlot(&tviEntity::getComponentByKind));
    // The highest slot checked here; a virtual function appended after it moves none of the listed
    // ones.
    EXPECT_EQ(33, tvVirtualSlot(&tviEntity::getNextComponentObject));
}

// The same contract for components. Reordering the virtual functions can compile without complaint
// while callers that go by number reach the wrong operation, so these numbers must stay fixed.
TEST(tviEntityTest, ComponentOperationsSitAtTheirSlots)
{
    EXPECT_EQ(0, tvVirtualSlot(&tviComponent::getHandle));
    EXPECT_EQ(1, tvVirtualSlot(&tviComponent::setGameComponent));
    EXPECT_EQ(4, tvVirtualSlot(&tviComponent::getGameClassName));
    EXPECT_EQ(6, tvVirtualSlot(&tviComponent::isSaved));
    EXPECT_EQ(9, tvVirtualSlot(&tviComponent::getEntityInterface));
}
