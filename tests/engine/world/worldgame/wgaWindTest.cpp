// wgaWindTest.cpp
// The wind's random targets and its spring, the water switch and ripples,
// and post-process zones that give their entity a volume and settings.
#include "engine/world/worldgame/wgaWind.h"

#include "common/commoncore/tvCrt.h"
#include "engine/display/displaynodes/dnoShape.h"
#include "engine/display/displayrender/frame/dreRenderManager.h"
#include "engine/display/displayrender/frame/dreUberPostProcess.h"
#include "engine/world/worldactor/wacEntity.h"
#include "engine/world/worldcore/wcoClock.h"
#include "engine/world/worldgame/wgaLevelProperties.h"
#include "scenegraph/io/PSSGMemoryStream.h"
#include "tests/engine/world/wgaLevelTestSupport.h"

#include <cmath>
#include <memory>
#include <string>

using namespace Tarvel;

namespace
{
// Each test builds objects in a fresh in-memory database, sets their fields directly, steps them
// by hand and compares the outcome with values worked out in the test. The fixture supplies that
// database and an enabled wind in it, so the wind tests start from its defaults and change only
// what they need. Wind updates take their time step as an argument, and their random draws come
// from the shared tvRand generator, which a test must seed if it wants to predict them. The water
// and zone tests use the same database helper or a separately made level, and some go through a
// save and load to see what survives.
class wgaWindTest : public wgaTest::LevelFixture
{
protected:
    void SetUp() override
    {
        LevelFixture::SetUp();
        m_database = std::make_unique<PSSG::PDatabase>("wind.kle", nullptr);
        m_wind = add<wgaWind>(&wgaWind::s_element, "wgaWind");
        ASSERT_NE(nullptr, m_wind);
        m_wind->m_enable = true;
    }
    void TearDown() override
    {
        // The database owns the objects made through add(), so m_wind must not be used after this.
        // It goes before the base fixture is torn down, the reverse of the order in SetUp.
        m_database.reset();
        LevelFixture::TearDown();
    }
    template <typename T>
    T* add(const PSSG::PElement* type, const char* name)
    {
        return static_cast<T*>(m_database->createAndAddObject(type, name));
    }
    // The target the next two draws of tvRand give.
    void expectedTarget(float& x, float& y) const
    {
        // Each call uses up two numbers of the shared generator, so a caller has to seed again
        // before the wind can draw the same pair. The direction must come from the first number
        // and the speed from the second.
        const int32_t r1 = CommonCore::tvRand();
        const int32_t r2 = CommonCore::tvRand();
        // The low eight bits become a fraction from 0 to 1 with both ends reachable. With a range
        // of 0.25 to 2.5, a low byte of 51 gives 0.2 and a direction of 0.25 + 0.2 * 2.25 = 0.7
        // radians.
        const float direction = m_wind->m_dirMin + float(r1 & 255) / 255.0f * (m_wind->m_dirMax - m_wind->m_dirMin);
        const float speed = m_wind->m_speedMin + float(r2 & 255) / 255.0f * (m_wind->m_speedMax - m_wind->m_speedMin);
        x = speed * std::cos(direction);
        y = speed * std::sin(direction);
    }

    std::unique_ptr<PSSG::PDatabase> m_database;
    wgaWind* m_wind = nullptr;
};

TEST_F(wgaWindTest, ADisabledWindIsStillWhileItsPreviousVectorRemembers)
{
    m_wind->m_changeFrequency = 0.0f;
    // Equal speed limits take the chance out of the draw. The direction range keeps its default,
    // for which the expected x is the full speed, 3 * cos(0) = 3.
    m_wind->m_speedMin = m_wind->m_speedMax = 3.0f;
    m_wind->update(0.1f);
    ASSERT_FLOAT_EQ(3.0f, m_wind->getCurrent()[0]);
    m_wind->m_enable = false;
    // This update moves the old current vector into the previous one before the current becomes
    // zero, which is why 3 is still found there.
    m_wind->update(0.1f);
    EXPECT_FLOAT_EQ(0.0f, m_wind->getCurrent()[0]);
    EXPECT_FLOAT_EQ(3.0f, m_wind->getPrevious()[0]);
    EXPECT_FLOAT_EQ(3.0f, m_wind->getTarget()[0]) << "the target is kept";
}

// With change frequency 0 every update draws a target (r1 for the
// direction, then r2 for the speed) and takes it at once.
TEST_F(wgaWindTest, WithoutAChangeFrequencyEveryUpdateTakesAFreshTarget)
{
    m_wind->m_changeFrequency = 0.0f;
    m_wind->m_speedMin = 1.0f;
    m_wind->m_speedMax = 9.0f;
    m_wind->m_dirMin = 0.25f;
    m_wind->m_dirMax = 2.5f;
    for (uint32_t seed : {7u, 1234u})
    {
        CommonCore::tvSRand(seed);
        float x = 0.0f;
        float y = 0.0f;
        // Only the last pair stays in x and y; the earlier rounds just move the generator on. An
        // update that drew more or fewer than two numbers would therefore be out of step by the
        // third frame.
        for (int frame = 0; frame < 3; ++frame)
            expectedTarget(x, y);
        // Seeding again with the same value replays the sequence that the expected target was
        // worked out from.
        CommonCore::tvSRand(seed);
        for (int frame = 0; frame < 3; ++frame)
            m_wind->update(0.016f);
        EXPECT_FLOAT_EQ(x, m_wind->getCurrent()[0]) << seed;
        EXPECT_FLOAT_EQ(y, m_wind->getCurrent()[1]) << seed;
        EXPECT_FLOAT_EQ(0.0f, m_wind->getCurrent()[2]);
    }
}

// Equal ranges give one target, which the spring reaches: with change
// frequency 5 and half-second steps the current x goes 1.919265, 4.760015,
// 6.923804 towards 10; the first update after a load draws at once.
TEST_F(wgaWindTest, TheSpringCarriesTheCurrentVectorToAFixedTarget)
{
    m_wind->m_speedMin = m_wind->m_speedMax = 10.0f;
    m_wind->update(0.0f);
    EXPECT_FLOAT_EQ(0.0f, m_wind->getTarget()[0]) << "no step, no draw";
    // The x gains are about 1.92, 2.84 and 2.16. The second is larger than the first although the
    // gap to 10 has shrunk, so the spring carries a velocity from step to step and the values
    // depend on the step size.
    const float expected[] = {1.919265f, 4.760015f, 6.923804f};
    for (const float x : expected)
    {
        m_wind->update(0.5f);
        EXPECT_FLOAT_EQ(10.0f, m_wind->getTarget()[0]);
        EXPECT_NEAR(x, m_wind->getCurrent()[0], 1e-5f);
    }
    for (int i = 0; i < 200; ++i)
        m_wind->update(0.5f);
    EXPECT_NEAR(10.0f, m_wind->getCurrent()[0], 1e-3f);
    EXPECT_NEAR(0.0f, m_wind->getCurrent()[1], 1e-3f);

    // The setters take degrees and the fields hold radians. Both ends get the same angle, so
    // whatever is drawn, the target is again a single one, now along y.
    m_wind->setDirMinDegrees(90.0f);
    m_wind->setDirMaxDegrees(90.0f);
    EXPECT_NEAR(1.5707963f, m_wind->m_dirMin, 1e-6f);
    EXPECT_NEAR(90.0f, m_wind->getDirMinDegrees(), 1e-4f);
    // The long run leaves time for a new draw and for the spring to swing from the x axis to the y
    // axis and settle.
    for (int i = 0; i < 400; ++i)
        m_wind->update(0.5f);
    EXPECT_NEAR(0.0f, m_wind->getCurrent()[0], 1e-3f);
    EXPECT_NEAR(10.0f, m_wind->getCurrent()[1], 1e-3f);
}

// The settings go through a file; the moving parts start from zero.
TEST_F(wgaWindTest, AFileKeepsTheSettingsAndALoadedWindDrawsAtItsFirstStep)
{
    m_wind->m_changeFrequency = 2.0f;
    m_wind->m_speedMin = m_wind->m_speedMax = 6.0f;
    m_wind->m_dirMax = 0.5f;
    m_wind->m_frequency = 3.0f;
    // Gives the wind a target and some motion before the save, so the zero current vector after
    // loading shows that motion is not kept.
    m_wind->update(0.5f);
    std::unique_ptr<PSSG::PDatabase> loaded = reloaded(m_database.get());
    ASSERT_NE(nullptr, loaded);
    auto* wind = static_cast<wgaWind*>(loaded->link("wgaWind"));
    ASSERT_NE(nullptr, wind);
    EXPECT_TRUE(wind->m_enable);
    EXPECT_FLOAT_EQ(2.0f, wind->m_changeFrequency);
    EXPECT_FLOAT_EQ(0.5f, wind->m_dirMax);
    EXPECT_FLOAT_EQ(3.0f, wind->m_frequency);
    EXPECT_FLOAT_EQ(0.0f, wind->getCurrent()[0]);
    // A step of 0.01 is enough for the first draw. With speed 6 and directions up to 0.5 radians,
    // x is at least 6 * cos(0.5), about 5.27, so the check for a nonzero target holds for any
    // random number.
    wind->update(0.01f);
    EXPECT_NE(0.0f, wind->getTarget()[0]);

    PSSG::PResult cloned = PSSG::PE_RESULT_NO_ERROR;
    auto* copy = static_cast<wgaWind*>(wind->clone(m_database.get(), &cloned));
    ASSERT_NE(nullptr, copy) << cloned;
    EXPECT_FLOAT_EQ(6.0f, copy->m_speedMax);
    EXPECT_FLOAT_EQ(2.0f, copy->m_frequency) << "the frequency is not copied";
}

// The level's switch, its speed and its damping reach the render manager's
// water simulation with the level's update; the service interface's ripples
// then queue there, wrapped in their tile.
TEST_F(wgaWindTest, TheLevelDrivesTheWaterSimulationAndTheInterfaceQueuesRipples)
{
    dreRenderManager render;
    dreRenderManager::s_instance = &render;
    dreWaterSimulation* water = render.getWaterSimulation();
    ASSERT_NE(nullptr, water);
    const uint32_t id = wgaTest::makeCurrentEmptyLevel("water.kle");
    // The expected ripple follows from a tile of 3000 units: -3000 wraps to 0, and 6000.5 is two
    // tiles plus 0.5, which gives 0.5 / 3000. The third value passes through unchanged.
    const float position[4] = {-3000.0f, 6000.5f, 1.0f, 0.0f};
    {
        wgaLevelLock lock(id);
        ASSERT_NE(nullptr, lock.getLevel());
        wcoClockState state;
        lock.getLevel()->updateProperties(wcoClock(state));
        appTarvelInterface::s_getInstance()->addWaterRipple(position);
        EXPECT_EQ(0u, water->getRippleCount()) << "\"WaterSim\" is off";

        wgaLevelProperties* properties = lock.getLevel()->getLevelProperties();
        properties->getWaterSwitch().m_enabled = true;
        properties->m_waterVelocity = 0.25f;
        properties->m_waterDamping = 0.5f;
        // Setting the properties alone does not reach the simulation; this second update carries
        // the switch, velocity and damping over.
        lock.getLevel()->updateProperties(wcoClock(state));
    }
    EXPECT_TRUE(water->isEnabled());
    EXPECT_FLOAT_EQ(0.25f, water->getVelocity());
    EXPECT_FLOAT_EQ(0.5f, water->getDamping());
    appTarvelInterface::s_getInstance()->addWaterRipple(position);
    // A null position is ignored, so the count below stays at one.
    appTarvelInterface::s_getInstance()->addWaterRipple(nullptr);
    ASSERT_EQ(1u, water->getRippleCount());
    EXPECT_FLOAT_EQ(0.0f, water->getRipple(0).m_values[0]);
    EXPECT_NEAR(0.5f / 3000.0f, water->getRipple(0).m_values[1], 1e-6f);
    EXPECT_FLOAT_EQ(1.0f, water->getRipple(0).m_values[2]);
    wgaTest::destroyLevelManager();
    // The render manager is a local object, so the global pointer has to be cleared before it goes
    // out of scope.
    dreRenderManager::s_instance = nullptr;
}

// A zone gives an entity without root node a box of 2000 units and itself
// new settings, which it owns, writes as its child and reads back.
TEST_F(wgaWindTest, APostProcessZoneGivesItsEntityAVolumeAndItselfSettings)
{
    auto* bare = add<wacEntity>(&wacEntity::s_element, "bare");
    auto* placed = add<wacEntity>(&wacEntity::s_element, "placed");
    auto* node = add<PSSG::PNode>(&PSSG::PNode::s_element, "node");
    auto* zone = add<wgaUberPostProcessZoneComponent>(&wgaUberPostProcessZoneComponent::s_element, "zone");
    auto* other = add<wgaUberPostProcessZoneComponent>(&wgaUberPostProcessZoneComponent::s_element, "other");
    ASSERT_TRUE(bare != nullptr && placed != nullptr && node != nullptr && zone != nullptr && other != nullptr);
    // The root node must be in place before the component is added, because adding the zone is
    // what creates a box for an entity that has none.
    placed->setRootNode(node);
    ASSERT_TRUE(bare->addComponent(zone));
    ASSERT_TRUE(placed->addComponent(other));

    auto* shape = static_cast<dnoShape*>(bare->getRootNode());
    ASSERT_NE(nullptr, shape);
    EXPECT_TRUE(shape->isTypeOf(&dnoBoxShape::s_element));
    // A find result of 0 means the name starts with this text; whatever follows it is left open.
    EXPECT_EQ(0, std::string(shape->getName()).find("uberShape"));
    EXPECT_FLOAT_EQ(-1000.0f, shape->getBoundsMin().x);
    EXPECT_FLOAT_EQ(1000.0f, shape->getBoundsMax().z);
    EXPECT_EQ(node, placed->getRootNode()) << "a root node is left alone";
    EXPECT_TRUE(wgaUberPostProcessZoneComponent::s_drawShape(zone));
    EXPECT_FLOAT_EQ(128.0f, shape->getDebugColor()[0]);
    EXPECT_FLOAT_EQ(30.0f, shape->getDebugColor()[3]);
    EXPECT_TRUE(wgaUberPostProcessZoneComponent::s_drawSelected(zone));
    EXPECT_FALSE(wgaUberPostProcessZoneComponent::s_drawShape(other)) << "its root node is no shape";
    dreUberPostProcess* settings = zone->getPostProcess();
    ASSERT_NE(nullptr, settings);
    EXPECT_EQ(0, std::string(settings->getName()).find("uberPostProc"));
    EXPECT_EQ(zone, settings->getOwnerObject());
    ASSERT_NE(nullptr, other->getPostProcess());
    EXPECT_NE(settings, other->getPostProcess());

    // Owning one of its own owners would close a cycle: the link is made,
    // the ownership is not.
    auto* outer = add<dreUberPostProcess>(&dreUberPostProcess::s_element, "outer");
    ASSERT_NE(nullptr, outer);
    // This makes the chain outer, bare, zone, so a zone that owned outer would end up owning
    // itself.
    bare->setOwnerObject(outer);
    zone->setPostProcess(outer);
    EXPECT_EQ(outer, zone->getPostProcess());
    EXPECT_EQ(nullptr, outer->getOwnerObject());
    // Breaks the chain and puts the first settings back, so that the save below writes them under
    // the zone.
    bare->setOwnerObject(nullptr);
    zone->setPostProcess(settings);

    zone->setPriority(4.0f);
    zone->setDisabled(true);
    zone->setIsTransient(false);
    PSSG::PMemoryStream out(8192, PSSG::PSTREAM_OUTPUT);
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR,
              PSSG::PDatabaseReadWrite::save(m_database.get(), &out, false, nullptr, nullptr, -1));
    PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
    std::unique_ptr<PSSG::PDatabase> loaded(
        PSSG::PDatabaseReadWrite::loadFromMemory(out.getBuffer(), size_t(out.getSize()), &result));
    ASSERT_NE(nullptr, loaded) << result;
    auto* entity = static_cast<wacEntity*>(loaded->link("bare"));
    ASSERT_NE(nullptr, entity);
    auto* copy = static_cast<wgaUberPostProcessZoneComponent*>(
        entity->getComponent(&wgaUberPostProcessZoneComponent::s_element));
    ASSERT_NE(nullptr, copy);
    EXPECT_FLOAT_EQ(4.0f, copy->getPriority());
    EXPECT_TRUE(copy->isDisabled());
    ASSERT_NE(nullptr, copy->getPostProcess());
    // The loaded database holds new objects, so the settings are matched by name and not by
    // pointer.
    EXPECT_STREQ(settings->getName(), copy->getPostProcess()->getName()) << "read back from the zone's child";
    EXPECT_EQ(copy, copy->getPostProcess()->getOwnerObject());
    EXPECT_TRUE(entity->getRootNode() != nullptr && entity->getRootNode()->isTypeOf(&dnoBoxShape::s_element));
}

// The post-process manager lists, for a point, the enabled zones whose
// shape holds it, highest priority first.
TEST_F(wgaWindTest, ThePostProcessManagerListsTheEnabledZonesAroundAPointByPriority)
{
    struct Zone
    {
        const char* m_name;
        float m_x;
        float m_priority;
        bool m_disabled;
    };
    // The point tested is at x = 400 and each box reaches 1000 units either way. "low" spans -1000
    // to 1000 and "high" -500 to 1500, so both hold it. "off" holds it too but is disabled despite
    // the top priority, and "far" starts at 4000. "low" is created before "high", so creation
    // order alone would give the wrong result.
    const Zone zones[] = {{"low", 0.0f, 1.0f, false},
                          {"high", 500.0f, 5.0f, false},
                          {"off", 0.0f, 9.0f, true},
                          {"far", 5000.0f, 7.0f, false}};
    for (const Zone& zone : zones)
    {
        auto* entity = add<wacEntity>(&wacEntity::s_element, zone.m_name);
        auto* component = add<wgaUberPostProcessZoneComponent>(&wgaUberPostProcessZoneComponent::s_element,
                                                               (std::string(zone.m_name) + "Zone").c_str());
        ASSERT_TRUE(entity != nullptr && component != nullptr && entity->addComponent(component));
        component->setPriority(zone.m_priority);
        component->setDisabled(zone.m_disabled);
        entity->setPosition(zone.m_x, 0.0f, 0.0f);
        // Brings the entity's transform up to date with the new position before the zones are
        // tested against a point.
        entity->updateTransform();
    }
    CommonCore::tvVector<wgaUberPostProcessZoneComponent*> found;
    drePostProcManager::s_collectZones(m_database.get(), PSSG::PVector4{400.0f, 0.0f, 0.0f, 1.0f}, found);
    ASSERT_EQ(2u, found.size());
    EXPECT_STREQ("highZone", found[0]->getName());
    EXPECT_STREQ("lowZone", found[1]->getName());

    // The frame's sources: the zones' settings in the same order.
    drePostProcManager manager;
    manager.gatherFrameSources(nullptr, PSSG::PVector4{400.0f, 0.0f, 0.0f, 1.0f}, m_database.get(), nullptr);
    ASSERT_EQ(2u, manager.getSources().m_zones.size());
    EXPECT_EQ(found[0]->getPostProcess(), manager.getSources().m_zones[0]);
    EXPECT_EQ(found[1]->getPostProcess(), manager.getSources().m_zones[1]);
    EXPECT_NE(nullptr, found[1]->getPostProcess());
    EXPECT_EQ(nullptr, manager.getSources().m_level);
    // The vector still holds two zones from the first call, so an empty result shows that
    // collecting replaces the old contents and does not append.
    drePostProcManager::s_collectZones(m_database.get(), PSSG::PVector4{20000.0f, 0.0f, 0.0f, 1.0f}, found);
    EXPECT_EQ(0u, found.size());
}

} // namespace
