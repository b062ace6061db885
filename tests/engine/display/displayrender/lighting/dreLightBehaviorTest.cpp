// The light behaviour: the flicker step of a light towards random targets
// inside its effect's range, the effect resolved from the light behaviour
// library (on set, on load and on a library reload of the current level),
// the light it drives through its entity, the reset of a level's behaviours,
// its file form, clone and reflected type.
#include "engine/display/displayrender/lighting/dreLightBehavior.h"

#include "common/commoncore/tvCrt.h"
#include "common/commoncore/tvReflectedType.h"
#include "engine/display/displaynodes/dnoLight.h"
#include "engine/display/displayrender/frame/dreRenderLibraries.h"
#include "engine/display/displayrender/visibility/dreOcclusionCulling.h"
#include "engine/display/displayrender/visibility/dreRenderObjectCollection.h"
#include "engine/world/worldactor/wacEntity.h"
#include "engine/world/worldcore/wcoClock.h"
#include "engine/world/worldcore/wcoReflectionManager.h"
#include "engine/world/worldgame/wgaEngineEventListener.h"
#include "engine/world/worldgame/wgaLibraryManager.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGMemoryStream.h"
#include "tests/engine/world/wgaLevelTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{
using namespace Tarvel;

constexpr const char* c_library =
    "<dreLightBehaviorLibrary><intensityEffects>"
    "<effect name=\"flicker\" intensityMin=\"50\" intensityMax=\"150\" frequency=\"0.5\"/>"
    "<effect name=\"steady\" intensityMin=\"50\" intensityMax=\"50\" frequency=\"0.25\"/>"
    "<effect name=\"restless\" intensityMin=\"20\" intensityMax=\"80\" frequency=\"0\"/>"
    "</intensityEffects></dreLightBehaviorLibrary>";

tviEvent libraryEvent(int32_t kind, const char* file = dreLightBehaviorLibrary::c_fileName)
{
    tviEvent event;
    event.category = WGA_EVENT_CATEGORY_LIBRARY;
    event.id = kind;
    event.subject = const_cast<char*>(file);
    return event;
}

// A current level holding an entity whose root node is a light, with the
// light behaviour library loaded from the level's data folder.
class dreLightBehaviorTest : public wgaTest::LevelFixture
{
protected:
    void SetUp() override
    {
        LevelFixture::SetUp();
        writeFile(dreLightBehaviorLibrary::c_fileName, c_library);
        wgaLibraryManager::s_setUseBinaryLibraries(false);
        m_previousLibraries = wgaLibraryManager::s_instance;
        m_libraries = std::make_unique<wgaLibraryManager>();
        wgaLibraryManager::s_instance = m_libraries.get();
        bool binaryWritten = false;
        ASSERT_TRUE(m_libraries->loadLibrary(dreLightBehaviorLibrary::c_fileName, binaryWritten, 0));
        ASSERT_NE(nullptr, dreLightBehaviorLibrary::s_get());
        m_levelId = wgaTest::makeCurrentEmptyLevel("lights.kle");
        wgaLevelLock lock(m_levelId);
        ASSERT_NE(nullptr, lock.getLevel());
        m_database = lock.getLevel()->getDatabase();
        ASSERT_NE(nullptr, m_database);
    }
    void TearDown() override
    {
        m_libraries.reset();
        wgaLibraryManager::s_instance = m_previousLibraries;
        wgaLibraryManager::s_setUseBinaryLibraries(true);
        LevelFixture::TearDown();
    }
    template <typename T>
    T* add(const PSSG::PElement* type, const char* name)
    {
        return static_cast<T*>(m_database->createAndAddObject(type, name));
    }
    // An entity named name with a light of intensity lightIntensity as its
    // root and a behaviour of intensity intensity and effect effect, linked
    // as a loaded entity is.
    dreLightBehavior* lamp(const char* name, float intensity, const char* effect, float lightIntensity = 1.0f)
    {
        auto* light = add<dnoLight>(&dnoLight::s_element, (std::string(name) + "Light").c_str());
        auto* entity = add<wacEntity>(&wacEntity::s_element, name);
        auto* behavior = add<dreLightBehavior>(&dreLightBehavior::s_element, (std::string(name) + "Behavior").c_str());
        if (light == nullptr || entity == nullptr || behavior == nullptr)
            return nullptr;
        light->m_intensity = lightIntensity;
        behavior->storeIntensity(intensity);
        behavior->setIntensityEffectName(effect);
        if (!entity->addComponent(behavior) || !entity->setRootNode(light))
            return nullptr;
        (void)entity->fixup();
        return behavior;
    }

    std::unique_ptr<wgaLibraryManager> m_libraries;
    wgaLibraryManager* m_previousLibraries = nullptr;
    uint32_t m_levelId = 0;
    PSSG::PDatabase* m_database = nullptr;
};

TEST_F(dreLightBehaviorTest, TheFlickerMovesTheIntensityTowardsATargetInsideTheEffectsRange)
{
    constexpr float dt = 0.1f;
    dreLightBehavior* flicker = lamp("flicker", 4.0f, "flicker", 5.0f);
    ASSERT_NE(nullptr, flicker);
    dnoLight* light = flicker->getLight();
    ASSERT_NE(nullptr, light);
    ASSERT_NE(nullptr, flicker->getIntensityEffect());
    EXPECT_EQ(4.0f, light->m_intensity) << "attached: the light takes the behaviour's intensity";
    EXPECT_EQ(-1.0f, flicker->getTimeLeft());

    // The first step draws a target at once, from the low 8 bits of the
    // thread's generator, reached in the effect's period.
    CommonCore::tvSRand(17);
    const float random = float(CommonCore::tvRand() & 0xFF);
    CommonCore::tvSRand(17);
    flicker->updateLight(*light, dt);
    const float low = 2.0f, high = 6.0f;
    const float target = random * dreLightBehavior::c_randomScale * (high - low) + low;
    EXPECT_FLOAT_EQ(0.5f, flicker->getTimeLeft());
    EXPECT_FLOAT_EQ((target - 4.0f) / 0.5f, flicker->getIntensityStep());
    EXPECT_FLOAT_EQ(4.0f + dt * (target - 4.0f) / 0.5f, light->m_intensity);
    // Until the timer runs out the ramp goes on without a new draw.
    const float step = flicker->getIntensityStep();
    flicker->updateLight(*light, dt);
    EXPECT_FLOAT_EQ(0.4f, flicker->getTimeLeft());
    EXPECT_EQ(step, flicker->getIntensityStep());
    EXPECT_FLOAT_EQ(4.0f + 2.0f * dt * step, light->m_intensity);
    // The behaviour's own intensity is the base, not the light's.
    EXPECT_EQ(4.0f, flicker->getIntensity());

    struct Case
    {
        const char* m_what;
        const char* m_effect;
        float m_lightIntensity;
        float m_low;
        float m_high;
    };
    const Case cases[] = {
        // Equal bounds hold intensity x intensityMin after the first step.
        {"equal bounds", "steady", 4.0f, 2.0f, 2.0f},
        // Far above the range: clamped to the top in the first step.
        {"above the range", "flicker", 100.0f, 6.0f, 6.0f},
        // Frequency 0: a new target every frame, never a division by 0.
        {"frequency 0", "restless", 4.0f, 0.8f, 3.2f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_what);
        dreLightBehavior* behavior = lamp(c.m_what, 4.0f, c.m_effect, c.m_lightIntensity);
        ASSERT_NE(nullptr, behavior);
        dnoLight* lit = behavior->getLight();
        ASSERT_NE(nullptr, lit);
        lit->m_intensity = c.m_lightIntensity;
        behavior->updateLight(*lit, 0.01f);
        EXPECT_LE(c.m_low, lit->m_intensity);
        EXPECT_GE(c.m_high, lit->m_intensity);
        for (uint32_t frame = 0; frame < 5; ++frame)
        {
            behavior->updateLight(*lit, 1.0f / 30.0f);
            EXPECT_LE(0.8f, lit->m_intensity);
            EXPECT_GE(6.0f, lit->m_intensity);
            if (c.m_effect[0] == 's')
            {
                EXPECT_FLOAT_EQ(2.0f, lit->m_intensity);
            }
            if (c.m_effect[0] == 'r')
            {
                EXPECT_FLOAT_EQ(dreLightBehavior::c_minimumTimeLeft, behavior->getTimeLeft()) << frame;
            }
        }
    }

    // Without an effect (none named, or one the library lacks) the light
    // keeps its intensity.
    for (const char* effect : {"", "pulse"})
    {
        dreLightBehavior* behavior = lamp(*effect != '\0' ? effect : "unnamed", 4.0f, effect);
        ASSERT_NE(nullptr, behavior);
        EXPECT_EQ(nullptr, behavior->getIntensityEffect()) << effect;
        behavior->getLight()->m_intensity = 7.0f;
        behavior->updateLight(*behavior->getLight(), dt);
        EXPECT_EQ(7.0f, behavior->getLight()->m_intensity) << effect;
        EXPECT_EQ(-1.0f, behavior->getTimeLeft()) << effect;
    }
}

// The frame's visible lights, as the light collection hands them over,
// flicker with the game step of the frame clock the listener was given; a
// light without behaviour is left alone.
TEST_F(dreLightBehaviorTest, TheVisibleLightsFlickerByTheFramesGameStep)
{
    dreLightBehavior* behavior = lamp("lamp", 4.0f, "flicker");
    ASSERT_NE(nullptr, behavior);
    auto* plain = add<dnoLight>(&dnoLight::s_element, "plain");
    ASSERT_NE(nullptr, plain);
    plain->m_intensity = 9.0f;
    wcoClockState state;
    state.realDelta = 1.0f;
    state.gameDelta = 0.125f;
    const wcoClock clock(state);
    {
        dreLightBehaviorListener listener;
        listener.setFrameClock(&clock);
        CommonCore::tvVector<PSSG::PLightNode*> visible;
        visible.push_back(behavior->getLight());
        visible.push_back(plain);
        visible.push_back(nullptr);
        dreLightBehavior::s_updateVisibleLights(visible);
        EXPECT_FLOAT_EQ(0.5f, behavior->getTimeLeft()) << "drawn at once";
        dreLightBehavior::s_updateVisibleLights(visible);
        EXPECT_FLOAT_EQ(0.375f, behavior->getTimeLeft()) << "the game step, not the real one";
        EXPECT_EQ(9.0f, plain->m_intensity);
    }
    // The frame's light collection hands its lights over.
    dnoLight* light = behavior->getLight();
    light->m_type = PSSG::PLightNode::c_directional;
    light->m_nightDayChannel = 0xFFFFFFFFu;
    dreRenderObjectCollection collection("lights");
    ASSERT_TRUE(collection.add(light));
    CommonCore::tvVector<dreRenderObjectCollection*> collections;
    collections.push_back(&collection);
    CommonCore::tvVector<PSSG::PLightNode*> output;
    const CommonCore::tvVector<PSSG::PLightNode*> added;
    dreOcclusionCulling culling;
    {
        dreLightBehaviorListener listener;
        listener.setFrameClock(&clock);
        std::unique_ptr<uthTask> task(culling.addCollectVisibleLightsTask(
            nullptr, nullptr, output, added, collections, PSSG::PCamera(), 1, true, true, nullptr, 0, 0.0f, 0.0f));
        task->doWork(nullptr);
    }
    ASSERT_EQ(1u, output.size());
    EXPECT_FLOAT_EQ(0.25f, behavior->getTimeLeft());

    // A new listener forgets the clock: no time passes.
    dreLightBehaviorListener fresh;
    EXPECT_EQ(nullptr, dreLightBehaviorListener::s_getFrameClock());
    CommonCore::tvVector<PSSG::PLightNode*> visible;
    visible.push_back(behavior->getLight());
    dreLightBehavior::s_updateVisibleLights(visible);
    EXPECT_FLOAT_EQ(0.25f, behavior->getTimeLeft());
}

// A reload of the library re-resolves the current level's effects after
// it (kind 1) and lets them go before it (kind 0); other kinds and other
// libraries change nothing.
TEST_F(dreLightBehaviorTest, LibraryReloadsResolveOrClearTheLevelsEffects)
{
    dreLightBehavior* behavior = lamp("lamp", 4.0f, "flicker");
    ASSERT_NE(nullptr, behavior);
    const dreLightIntensityEffect* resolved = behavior->getIntensityEffect();
    ASSERT_NE(nullptr, resolved);
    dreLightBehaviorListener listener;
    struct Case
    {
        tviEvent m_event;
        bool m_resolved;
    };
    const Case cases[] = {
        {libraryEvent(0), false}, {libraryEvent(2), false}, {libraryEvent(1, "cloud_textures.kli"), false},
        {libraryEvent(1), true},  {libraryEvent(2), true},  {libraryEvent(0, "cloud_textures.kli"), true},
    };
    for (const Case& c : cases)
    {
        listener.onEngineEvent(c.m_event);
        EXPECT_EQ(c.m_resolved ? resolved : nullptr, behavior->getIntensityEffect())
            << c.m_event.id << " " << static_cast<const char*>(c.m_event.subject);
    }
    EXPECT_EQ(1u, listener.getReloadCount(0));
    EXPECT_EQ(1u, listener.getReloadCount(1));

    // Setting the name resolves at once; without the library nothing is found.
    behavior->setIntensityEffectName("steady");
    ASSERT_NE(nullptr, behavior->getIntensityEffect());
    EXPECT_FLOAT_EQ(0.25f, behavior->getIntensityEffect()->m_frequency);
    m_libraries->unloadAll();
    behavior->setIntensityEffectName("flicker");
    EXPECT_EQ(nullptr, behavior->getIntensityEffect());
}

// The light through the entity: joining the linked entity gives the light
// the behaviour's intensity, a new root only the record; the old light
// gets the intensity back. Reset and recovery work on the entity's light.
TEST_F(dreLightBehaviorTest, TheEntitysLightIsDrivenResetAndRecovered)
{
    dreLightBehavior* behavior = lamp("lamp", 3.0f, "flicker", 8.0f);
    ASSERT_NE(nullptr, behavior);
    dnoLight* first = behavior->getLight();
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(behavior, first->getLightBehavior());
    EXPECT_EQ(3.0f, first->m_intensity);
    // Gameplay's intensity on the light is the behaviour's base.
    first->setIntensity(5.0f);
    EXPECT_EQ(5.0f, behavior->getIntensity());

    auto* second = add<dnoLight>(&dnoLight::s_element, "second");
    ASSERT_NE(nullptr, second);
    second->m_intensity = 2.0f;
    first->m_intensity = 9.0f;
    wacEntity* entity = behavior->getEntity();
    ASSERT_NE(nullptr, entity);
    ASSERT_TRUE(entity->setRootNode(second));
    EXPECT_EQ(5.0f, first->m_intensity) << "the old light is back at the base";
    EXPECT_EQ(nullptr, first->getLightBehavior());
    EXPECT_EQ(behavior, second->getLightBehavior());
    EXPECT_EQ(2.0f, second->m_intensity) << "the new light keeps its own";

    // A second behaviour taking the light makes the first one let go.
    auto* other = add<dreLightBehavior>(&dreLightBehavior::s_element, "other");
    ASSERT_NE(nullptr, other);
    other->storeIntensity(2.0f);
    other->attach(second);
    EXPECT_EQ(other, second->getLightBehavior());
    EXPECT_EQ(nullptr, behavior->getLight());
    other->detach();
    behavior->attachWithoutIntensity(second);

    behavior->recoverValuesFromLightNode();
    EXPECT_EQ(2.0f, behavior->getIntensity());
    behavior->updateLight(*second, 0.1f);
    ASSERT_NE(0.0f, behavior->getIntensityStep());
    dreLightBehavior::s_resetAllLightBehaviours();
    EXPECT_EQ(1.0f, behavior->getTimeLeft());
    EXPECT_EQ(0.0f, behavior->getIntensityStep());
    EXPECT_EQ(2.0f, second->m_intensity);

    // Leaving the entity hands the light its intensity back and clears it.
    behavior->storeIntensity(6.0f);
    ASSERT_TRUE(entity->removeComponent(behavior));
    EXPECT_EQ(nullptr, second->getLightBehavior());
    EXPECT_EQ(6.0f, second->m_intensity);
    behavior->reset();
    EXPECT_EQ(1.0f, behavior->getTimeLeft()) << "the behaviour's own state only changes with a light";
}

// The file form, the clone and the reflected description.
TEST_F(dreLightBehaviorTest, TheValuesGoThroughAFileACloneAndTheReflectedType)
{
    PSSG::PDatabase database("behaviors.kle", nullptr);
    auto* behavior =
        static_cast<dreLightBehavior*>(database.createAndAddObject(&dreLightBehavior::s_element, "behavior"));
    auto* unnamed = static_cast<dreLightBehavior*>(database.createAndAddObject(&dreLightBehavior::s_element, "bare"));
    ASSERT_TRUE(behavior != nullptr && unnamed != nullptr);
    behavior->setIsTransient(false);
    unnamed->setIsTransient(false);
    behavior->storeIntensity(2.5f);
    behavior->setIntensityEffectName("steady");
    PSSG::PMemoryStream stream(4096, PSSG::PSTREAM_OUTPUT);
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR,
              PSSG::PDatabaseReadWrite::save(&database, &stream, false, nullptr, nullptr, -1));
    const std::string text(static_cast<const char*>(stream.getBuffer()), size_t(stream.getSize()));
    EXPECT_NE(std::string::npos, text.find("intensityEffect=\"\"")) << "an unnamed effect is written empty";

    PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
    std::unique_ptr<PSSG::PDatabase> back(PSSG::PDatabaseReadWrite::loadFromMemory(text.data(), text.size(), &result));
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, result);
    auto* read = static_cast<dreLightBehavior*>(back->link("behavior"));
    ASSERT_NE(nullptr, read);
    EXPECT_EQ(2.5f, read->getIntensity());
    EXPECT_STREQ("steady", read->getIntensityEffectName());
    EXPECT_EQ(dreLightBehaviorLibrary::s_get()->findEffect("steady"), read->getIntensityEffect()) << "resolved on load";
    EXPECT_EQ(-1.0f, read->getTimeLeft());

    PSSG::PObject* cloned = behavior->clone(&database, &result);
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, result);
    ASSERT_TRUE(cloned != nullptr && cloned->isTypeOf(&dreLightBehavior::s_element));
    const auto* copy = static_cast<const dreLightBehavior*>(cloned);
    EXPECT_EQ(2.5f, copy->getIntensity());
    EXPECT_STREQ("steady", copy->getIntensityEffectName());
    EXPECT_EQ(behavior->getIntensityEffect(), copy->getIntensityEffect());

    wcoReflectionManager* manager = wcoReflectionManager::s_create();
    ASSERT_NE(nullptr, manager);
    manager->initialise();
    const CommonCore::tvReflectedClassType* type = manager->getObjectClass(*behavior);
    ASSERT_NE(nullptr, type);
    EXPECT_STREQ("dreLightBehavior", type->getName());
    ASSERT_NE(nullptr, type->getBase());
    EXPECT_STREQ("wacComponent", type->getBase()->getName());
    const struct
    {
        const char* m_name;
        bool m_persistent;
    } fields[] = {{"intensityEffectName", true}, {"intensity", true}, {"timeLeft", false}, {"intensityStep", false}};
    ASSERT_EQ(std::size(fields), type->getFieldCount());
    for (uint32_t i = 0; i < type->getFieldCount(); ++i)
    {
        EXPECT_STREQ(fields[i].m_name, type->getField(i)->getName());
        EXPECT_EQ(fields[i].m_persistent, type->getField(i)->isPersistent()) << fields[i].m_name;
    }
    EXPECT_EQ(2.5f, *static_cast<const float*>(type->getField(1)->addressIn(static_cast<const void*>(behavior))));
    wcoReflectionManager::s_destroy();
    EXPECT_EQ(dreLightBehavior::c_kind, behavior->getElementTableEntry()->m_index);
}

} // namespace
