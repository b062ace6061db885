// wgaTriggerTest.cpp
// Triggers of a level: filing by mask half and movability, the volumes of
// dynamic triggers, static triggers from box shapes, other shapes and plain
// nodes, and the evaluation tasks of a frame.
#include "engine/world/worldgame/wgaTrigger.h"

#include "common/utilitythreading/uthTask.h"

#include "tests/engine/world/wgaStreamingTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace Tarvel;

namespace
{
class wgaTriggerTest : public wgaTest::StreamingFixture
{
protected:
    void SetUp() override
    {
        StreamingFixture::SetUp();
        m_triggers = m_level->getTriggerManager();
        ASSERT_NE(nullptr, m_triggers);
    }

    // An entity at (x, y, z) with a root node of kind under the scene root.
    wacEntity* addEntity(const std::string& name, float x, float y, float z,
                         const PSSG::PElement* kind = &PSSG::PNode::s_element)
    {
        auto* root = add<PSSG::PNode>(kind, (name + "Root").c_str(), sceneRoot());
        auto* entity = add<wacEntity>(&wacEntity::s_element, name.c_str());
        entity->setRootNode(root);
        entity->setPosition(x, y, z);
        return entity;
    }
    template <typename T>
    T* addComponent(wacEntity* entity, const PSSG::PElement* type, const std::string& name)
    {
        T* component = add<T>(type, name.c_str());
        EXPECT_TRUE(entity->addComponent(component));
        return component;
    }
    wgaDynamicTriggerTarget* addTarget(const std::string& name, float x, float y, float z, uint32_t mask)
    {
        auto* target = addComponent<wgaDynamicTriggerTarget>(addEntity(name, x, y, z),
                                                             &wgaDynamicTriggerTarget::s_element, name + "Target");
        target->setMask(mask);
        target->setEnabled(true);
        return target;
    }
    wgaDynamicTrigger* addDynamicTrigger(const std::string& name, uint32_t targetMask)
    {
        auto* trigger =
            addComponent<wgaDynamicTrigger>(addEntity(name, 0, 0, 0), &wgaDynamicTrigger::s_element, name + "Trigger");
        trigger->setTargetMask(targetMask);
        trigger->setBox(PSSG::PVector4{-10, -10, -10, 0}, PSSG::PVector4{10, 10, 10, 0});
        trigger->setEnabled(true);
        return trigger;
    }
    // One frame's evaluation, waited for; the number of tasks.
    uint32_t evaluate()
    {
        auto* wait = new uthWaitableTask();
        const uint32_t tasks = m_triggers->spawnTriggerTasks(wait, nullptr);
        EXPECT_TRUE(wait->releaseAndWait());
        return tasks;
    }
    static bool finds(const tviDynamicTrigger* trigger, const tviDynamicTriggerTarget* target)
    {
        const tviDynamicTrigger::Results& results = trigger->getResults();
        return std::find(results.begin(), results.end(), target) != results.end();
    }
    static bool lists(const wgaStaticTriggerTarget* target, const wgaStaticTrigger* trigger)
    {
        for (const tviStaticTriggerTarget::SResult& result : target->getResults())
            if (result.m_trigger == trigger)
                return true;
        return false;
    }

    wgaTriggerManager* m_triggers = nullptr;
};

TEST_F(wgaTriggerTest, DynamicTargetsAreFiledAndFoundByTheirMaskHalves)
{
    wgaDynamicTriggerTarget* high = addTarget("high", 1, 0, 0, 0x00010000);
    wgaDynamicTriggerTarget* both = addTarget("both", 2, 0, 0, 0x00010001);
    EXPECT_EQ(1u, m_triggers->getPointCell(wgaTriggerManager::CELL_HIGH_FIXED).getEntryCount());
    EXPECT_EQ(1u, m_triggers->getPointCell(wgaTriggerManager::CELL_LOW_FIXED).getEntryCount())
        << "bits in both halves: filed under the low half only";
    wgaDynamicTrigger* highOnly = addDynamicTrigger("highOnly", 0xFFFF0000);
    wgaDynamicTrigger* lowOnly = addDynamicTrigger("lowOnly", 0x0000FFFF);
    wgaDynamicTrigger* all = addDynamicTrigger("all", 0xFFFFFFFF);
    evaluate();
    EXPECT_TRUE(finds(highOnly, high));
    EXPECT_FALSE(finds(lowOnly, high));
    EXPECT_TRUE(finds(lowOnly, both));
    EXPECT_TRUE(finds(all, both));
    EXPECT_FALSE(finds(highOnly, both));

    // A new mask files the target in the cell of the new half.
    high->setMask(0x00000002);
    EXPECT_EQ(0u, m_triggers->getPointCell(wgaTriggerManager::CELL_HIGH_FIXED).getEntryCount());
    EXPECT_EQ(2u, m_triggers->getPointCell(wgaTriggerManager::CELL_LOW_FIXED).getEntryCount());
    high->setMovable(true);
    EXPECT_EQ(1u, m_triggers->getPointCell(wgaTriggerManager::CELL_LOW_MOVABLE).getEntryCount());
    // Disabling a trigger empties its results.
    all->setEnabled(false);
    EXPECT_EQ(0u, all->getResults().size());
}

TEST_F(wgaTriggerTest, SpheresAndCylindersIncludeTheirBoundsAndCylindersTheirHeights)
{
    wgaDynamicTriggerTarget* rim = addTarget("rim", 2, 0, 0, 1);
    wgaDynamicTriggerTarget* above = addTarget("above", 0, 0, 30, 1);
    wgaDynamicTrigger* sphere = addDynamicTrigger("sphere", 1);
    sphere->setSphere(2.0f);
    wgaDynamicTrigger* cylinder = addDynamicTrigger("cylinder", 1);
    cylinder->setCylinder(1.0f, -5.0f, 40.0f);
    wgaDynamicTrigger* low = addDynamicTrigger("low", 1);
    low->setCylinder(3.0f, -5.0f, 20.0f);
    evaluate();
    EXPECT_TRUE(finds(sphere, rim));
    EXPECT_FALSE(finds(sphere, above));
    EXPECT_TRUE(finds(cylinder, above)) << "the distance to the axis counts in x and y only";
    EXPECT_FALSE(finds(low, above)) << "above the heights";
    EXPECT_TRUE(finds(low, rim));
}

TEST_F(wgaTriggerTest, OffsetsAndMovesReachTheCellAsTheTargetIsMovableOrNot)
{
    wgaDynamicTriggerTarget* target = addTarget("walker", 20, 0, 0, 1);
    wgaDynamicTrigger* trigger = addDynamicTrigger("area", 1);
    target->setOffset(PSSG::PVector4{-20, 0, 0, 0});
    evaluate();
    EXPECT_FALSE(finds(trigger, target)) << "the offset waits for a move or a refiling";
    target->getEntity()->setPosition(21, 0, 0);
    evaluate();
    EXPECT_TRUE(finds(trigger, target));
    target->setMovable(true);
    target->getEntity()->setPosition(50, 0, 0);
    EXPECT_FLOAT_EQ(30.0f, target->getHandle().m_point[0]) << "moved in place";
    evaluate();
    EXPECT_FALSE(finds(trigger, target));

    // Leaving its entity disables a target (and a static trigger).
    wacEntity* entity = target->getEntity();
    ASSERT_TRUE(entity->removeComponent(target));
    EXPECT_FALSE(target->isEnabled());
    EXPECT_FALSE(target->isFiled());
}

TEST_F(wgaTriggerTest, StaticTargetsListTheTriggersHoldingThemByTheirShape)
{
    // A box shape of half edges 5 around (100, 0, 0); a cylinder of radius 100
    // around the origin; a plain node's box widened by margins.
    wacEntity* boxEntity = addEntity("box", 100, 0, 0, &dnoBoxShape::s_element);
    boxEntity->getRootNode()->setBounds(PSSG::PVector4{-5, -5, -5, 0}, PSSG::PVector4{5, 5, 5, 0});
    auto* box = addComponent<wgaStaticTrigger>(boxEntity, &wgaStaticTrigger::s_element, "boxTrigger");
    auto* round = addComponent<wgaStaticTrigger>(addEntity("round", 0, 0, 0, &dnoCylinderShape::s_element),
                                                 &wgaStaticTrigger::s_element, "roundTrigger");
    wacEntity* plainEntity = addEntity("plain", 0, 0, 300);
    plainEntity->getRootNode()->setBounds(PSSG::PVector4{-1, -1, -1, 0}, PSSG::PVector4{1, 1, 1, 0});
    auto* plain = addComponent<wgaStaticTrigger>(plainEntity, &wgaStaticTrigger::s_element, "plainTrigger");
    plain->setUpperMargin(PSSG::PVector4{0, 0, 9, 0});
    for (wgaStaticTrigger* trigger : {box, round, plain})
    {
        trigger->setMask(0x4);
        trigger->setEnabled(true);
        EXPECT_TRUE(trigger->isFiled());
    }
    EXPECT_EQ(2u, m_triggers->getBoxCellA().getEntryCount());
    EXPECT_EQ(1u, m_triggers->getBoxCellB().getEntryCount());

    auto addStaticTarget = [&](const char* name, float x, float y, float z)
    {
        auto* target = addComponent<wgaStaticTriggerTarget>(
            addEntity(name, x, y, z), &wgaStaticTriggerTarget::s_element, std::string(name) + "Target");
        target->setMask(0x4);
        target->setEnabled(true);
        return target;
    };
    wgaStaticTriggerTarget* onFace = addStaticTarget("onFace", 105, 0, 0);
    wgaStaticTriggerTarget* corner = addStaticTarget("corner", 90, 90, 0);
    wgaStaticTriggerTarget* inRound = addStaticTarget("inRound", 60, 60, 0);
    wgaStaticTriggerTarget* margin = addStaticTarget("margin", 0, 0, 309);
    EXPECT_EQ(1u, evaluate()) << "the four targets in one static batch";
    EXPECT_TRUE(lists(onFace, box));
    EXPECT_FALSE(lists(corner, round)) << "inside the cylinder's box, outside the cylinder";
    EXPECT_TRUE(lists(inRound, round));
    EXPECT_TRUE(lists(margin, plain));
    EXPECT_FALSE(onFace->getResults()[0].m_weighted);

    // A trigger that goes leaves the results that named it.
    delete box;
    EXPECT_EQ(0u, onFace->getResults().size());
    EXPECT_EQ(1u, m_triggers->getBoxCellA().getEntryCount());
}

TEST_F(wgaTriggerTest, TriggersAreEvaluatedInBatchesOf256)
{
    EXPECT_EQ(0u, evaluate()) << "nothing enabled: no task";
    wgaDynamicTriggerTarget* target = addTarget("target", 0, 0, 0, 1);
    std::vector<wgaDynamicTrigger*> triggers;
    for (int i = 0; i < 257; ++i)
        triggers.push_back(addDynamicTrigger("t" + std::to_string(i), 1));
    EXPECT_EQ(2u, evaluate());
    for (wgaDynamicTrigger* trigger : triggers)
        EXPECT_TRUE(finds(trigger, target)) << trigger->getName();
}
} // namespace
