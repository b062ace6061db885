// dnoParticleSystemUpdateTest.cpp
// The per-frame preparation of particle systems: hidden without settings,
// the fade by distance, a restart, a capacity change, wind and time of day
// into the system's own behaviour (never into the shared settings), the
// auto-rotation, the velocity of moving points, the bounds, systems
// sharing one settings object prepared on several threads at once, and the
// renderer's frame preparing every system of the level.
#include "tests/engine/display/displayrender/frame/dreFrameTestSupport.h"
#include "engine/display/displaynodes/effects/dnoParticleSystem.h"

#include "common/commoncore/tvCrt.h"
#include "engine/display/displayrender/frame/dreRenderFrameData.h"
#include "engine/display/displayrender/frame/dreExtra.h"
#include "engine/display/displayrender/frame/dreRenderManager.h"
#include "engine/world/worldcore/wcoClock.h"
#include "scenegraph/nodes/PSSGCameraNode.h"
#include "tests/engine/display/displaynodes/effects/dnoParticleSystemTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

using namespace Tarvel;

namespace
{
// The default wind of frame(). Wind is added to the settings' gravity after scaling, so a zero
// vector leaves that gravity as the settings give it.
const PSSG::PVector4 c_noWind{0, 0, 0, 0};

// Each test builds systems with readySystem(), changes the one shared m_settings, runs frame() and
// reads the result back from the system, its emitter or its behaviour. Every ready system names
// the same settings file, so a value written to m_settings reaches all the systems of a test at
// their next frame. No particles are simulated here, so tests set boxes and live-particle flags by
// hand.
class dnoParticleSystemUpdateTest : public dnoTest::ParticleFixture
{
protected:
    void SetUp() override
    {
        dnoTest::ParticleFixture::SetUp();
        m_settings = settingsFile("fx_smoke.pgz", 10);
        ASSERT_NE(nullptr, m_settings);
        // The static pointer refers to a member of this fixture. The base TearDown clears it, so
        // nothing reaches the manager once the fixture is destroyed.
        dpaParticleManager::s_instance = &m_manager;
    }

    // A system at (x, y, z) with its emitter, instantiated so that its
    // visibility can be read.
    dnoParticleSystem* readySystem(const char* name, float x = 0, float y = 0, float z = 0)
    {
        dnoParticleSystem* system = addSystem(name, "fx_smoke.pgz", x, y, z);
        EXPECT_NE(nullptr, system);
        if (system == nullptr)
            return nullptr;
        // The settings file has to be registered on the system before this call, since the emitter
        // is built from those settings. The expectation below catches a file name that did not
        // resolve.
        system->initializeResources(true);
        EXPECT_NE(nullptr, system->getEmitter());
        system->setInstantiated(true);
        return system;
    }

    // Prepares one system directly, without the renderer. The frame data is new at each call and
    // only its time step is filled in. The step does not advance the particle time; a test that
    // needs rotation advances m_manager itself. With the default null channels and a count of 0
    // there is no night-and-day value to pick.
    static void frame(dnoParticleSystem* system, const PSSG::PVector4& camera, double step = 0.0,
                      const PSSG::PVector4& wind = c_noWind, const float* nightDay = nullptr, uint32_t channels = 0)
    {
        dnoParticleSystem::FrameData data;
        data.m_timeStep = step;
        system->updateForRendering(camera, wind, data, nightDay, channels);
    }

    dpaSettings* m_settings = nullptr;
    dpaParticleManager m_manager;
};

TEST_F(dnoParticleSystemUpdateTest, WithoutSettingsOrEmitterASystemStaysHidden)
{
    // No settings database is registered under this name, so the system gets no emitter. It is
    // still instantiated like a ready one, which leaves the missing settings as the only reason
    // for it to be hidden.
    dnoParticleSystem* system = addSystem("fx", "fx_missing.pgz");
    system->initializeResources(true);
    system->setInstantiated(true);
    frame(system, PSSG::PVector4{0, 0, 0, 0});
    EXPECT_FALSE(system->isVisible());
    EXPECT_FALSE(system->isPushed());

    dnoParticleSystem* drawn = readySystem("drawn");
    frame(drawn, PSSG::PVector4{0, 0, 0, 0});
    EXPECT_TRUE(drawn->isVisible()) << "emitting";
}

TEST_F(dnoParticleSystemUpdateTest, TheFadeHidesInsideTheNearDistanceOfTheWholeBoxAndBeyondTheFar)
{
    dnoParticleSystem* system = readySystem("fx");
    // In the fade vector x is the near distance and w the far one. With the box from -1 to 1, the
    // camera at (1, 1, 1) is about 3.46 from the farthest corner, under 5, so the system hides. At
    // x = 61 the nearest face is 60 away, over 50, and it hides again. At x = 20 the nearest face
    // is 19 away and the far corners about 21, so it shows. A far distance of 0 switches the fade
    // off.
    const struct
    {
        PSSG::PVector4 m_fade;
        PSSG::PVector4 m_camera;
        bool m_visible;
        const char* m_why;
    } cases[] = {
        {{5, 0, 0, 50}, {1, 1, 1, 0}, false, "every corner within 5"},
        {{5, 0, 0, 50}, {61, 0, 0, 0}, false, "60 beyond the nearest point"},
        {{5, 0, 0, 50}, {20, 0, 0, 0}, true, "between the two"},
        {{0, 0, 0, 0}, {1000, 0, 0, 0}, true, "no fade"},
        {{0, 0, 0, 0}, {0, 0, 0, 0}, true, "no fade, inside"},
    };
    for (const auto& entry : cases)
    {
        m_settings->m_fadeSettings = entry.m_fade;
        // The simulation's box of the particles: the unit cube around the
        // system.
        setSimulatedBox(system->getEmitter(), PSSG::PVector4{-1, -1, -1, 0}, PSSG::PVector4{1, 1, 1, 0});
        frame(system, entry.m_camera);
        EXPECT_EQ(entry.m_visible, system->isVisible()) << entry.m_why;
        if (entry.m_fade.w > 0.0f)
        {
            // The box measures 2 along each axis, so its squared diagonal is 4 + 4 + 4 = 12 and
            // half of that is 6. This is checked only for the cases with a fade.
            EXPECT_FLOAT_EQ(6.0f, system->getRenderRadiusSquared()) << "half the squared diagonal";
            EXPECT_FALSE(system->isBoundsUnknown());
        }
        // The emitter receives the far distance unchanged, including the 0 that means no fade,
        // hence the exact comparison.
        EXPECT_EQ(entry.m_fade.w, system->getEmitter()->getFarDistance());
    }
}

TEST_F(dnoParticleSystemUpdateTest, ARestartReseedsFromTheCoreGeneratorAndSwitchesEmissionOn)
{
    dnoParticleSystem* system = readySystem("fx");
    system->setEmissionEnable(false);
    // Switching emission off requests no restart. Switching it on again does, and the state stays
    // 1 until the next frame consumes it.
    EXPECT_EQ(0, system->getRestartState());
    system->setEmissionEnable(true);
    EXPECT_EQ(1, system->getRestartState()) << "emission had ended";
    // The seed comes from the core's generator (the behaviour's restart
    // draws from it too): the same generator state gives the same seed.
    std::vector<uint32_t> draws;
    CommonCore::tvSRand(7);
    // Four draws are recorded because the test does not fix which of them becomes the seed, only
    // that it is among the first ones after tvSRand(7).
    for (int32_t i = 0; i < 4; ++i)
        draws.push_back(uint32_t(CommonCore::tvRand()));
    CommonCore::tvSRand(7);
    frame(system, PSSG::PVector4{0, 0, 0, 0});
    EXPECT_EQ(0, system->getRestartState());
    const uint32_t seed = system->getEmitter()->getRuntimeData().m_randomSeed;
    EXPECT_NE(draws.end(), std::find(draws.begin(), draws.end(), seed));
    // An explicit restart takes the same path as switching emission back on. With the generator
    // put back to 7, the draws repeat and the seed must come out the same.
    system->restart();
    CommonCore::tvSRand(7);
    frame(system, PSSG::PVector4{0, 0, 0, 0});
    EXPECT_EQ(seed, system->getEmitter()->getRuntimeData().m_randomSeed);
    EXPECT_TRUE(system->getEmissionEnable());
    PSSG::PParticleModifierBehavior* behaviour = system->getEmitter()->getBehaviour();
    ASSERT_NE(nullptr, behaviour);
    // The frame hands the restart on to the behaviour: the system's own state is back to 0 while
    // the behaviour still has it pending.
    EXPECT_TRUE(behaviour->isRestartPending());
    EXPECT_TRUE(behaviour->isEmitting());

    // Switched off with nothing alive: hidden, and emission has ended.
    system->setEmissionEnable(false);
    // The flag is set by hand in place of the simulation. A system whose emission is off stays
    // visible while particles live and hides once none are left; the next two frames check both
    // sides.
    behaviour->setHasLiveParticles(false);
    frame(system, PSSG::PVector4{0, 0, 0, 0});
    EXPECT_FALSE(system->isVisible());
    EXPECT_TRUE(system->isEmissionEnded());
    behaviour->setHasLiveParticles(true);
    frame(system, PSSG::PVector4{0, 0, 0, 0});
    EXPECT_TRUE(system->isVisible()) << "particles still alive";
}

TEST_F(dnoParticleSystemUpdateTest, ACapacityChangeRecreatesTheEmitterAtTheNextFrame)
{
    dnoParticleSystem* system = readySystem("fx");
    ASSERT_TRUE(system->setMultipleEmissionPoints(
        CommonCore::tvVector<CommonCore::Interop::Matrix4>{at(0, 0, 0), at(1, 0, 0)}));
    // Capacity counts particles per point, so the emitter holds 10 x 2 points = 20. After the
    // change below it must hold 25 x 2 = 50, while getCurrentMaxCapacity() reports the 25 per
    // point.
    ASSERT_EQ(20u, system->getEmitter()->getCapacity());
    m_settings->m_maxParticleCapacity = 25;
    frame(system, PSSG::PVector4{0, 0, 0, 0});
    // The frame replaces the emitter when the capacity differs, so it is fetched again here; a
    // pointer kept from before the frame would refer to the old one.
    ASSERT_NE(nullptr, system->getEmitter());
    EXPECT_EQ(50u, system->getEmitter()->getCapacity());
    EXPECT_EQ(25, system->getCurrentMaxCapacity());
    EXPECT_TRUE(system->isVisible());
}

TEST_F(dnoParticleSystemUpdateTest, WindAndTimeOfDayReachTheSystemsBehaviourNotTheSharedSettings)
{
    dnoParticleSystem* system = readySystem("fx");
    m_settings->m_windCoeff = 2.0f;
    m_settings->m_behaviour.m_emitter.m_gravity = PSSG::PVector4{0, -1, 0, 0};
    m_settings->m_nightDayChannel = 1;
    const float channels[2] = {0.2f, 0.7f};
    frame(system, PSSG::PVector4{0, 0, 0, 0}, 0.0, PSSG::PVector4{1, 0, 3, 0}, channels, 2);
    PSSG::PParticleModifierBehavior* behaviour = system->getEmitter()->getBehaviour();
    ASSERT_NE(nullptr, behaviour);
    const PSSG::PVector4& gravity = behaviour->getEmitterParameters().m_gravity;
    // The behaviour's gravity is the settings' gravity plus the wind times the coefficient: x is 0
    // + 1 x 2 = 2, y is -1 + 0 = -1 and z is 0 + 3 x 2 = 6.
    EXPECT_FLOAT_EQ(2.0f, gravity.x);
    EXPECT_FLOAT_EQ(-1.0f, gravity.y);
    EXPECT_FLOAT_EQ(6.0f, gravity.z);
    // Channel 1 is a zero-based index into the frame's channels {0.2, 0.7}, so it picks 0.7.
    EXPECT_FLOAT_EQ(0.7f, behaviour->getEmissionIntensity());
    EXPECT_EQ(0.0f, m_settings->m_behaviour.m_windForce.x) << "the shared settings are not written";
    EXPECT_EQ(0.0f, m_settings->m_behaviour.m_emitter.m_gravity.x);

    // With two channels the valid indexes are 0 and 1, so 2 is the first one out of range. The
    // intensity must fall back to 1 rather than keep the 0.7 of the frame before.
    m_settings->m_nightDayChannel = 2;
    frame(system, PSSG::PVector4{0, 0, 0, 0}, 0.0, c_noWind, channels, 2);
    EXPECT_FLOAT_EQ(1.0f, behaviour->getEmissionIntensity()) << "a channel past the frame's gives 1";
    EXPECT_EQ(1u, behaviour->getEmissionPointCount()) << "the node itself";
}

TEST_F(dnoParticleSystemUpdateTest, PointsTurnAboutTheirOwnAxisWithTheParticleTime)
{
    dnoParticleSystem* system = readySystem("fx", 5, 0, 0);
    ASSERT_TRUE(system->setMultipleEmissionPoints(
        CommonCore::tvVector<CommonCore::Interop::Matrix4>{at(5, 0, 0), at(15, 0, 0)}));
    frame(system, PSSG::PVector4{0, 0, 0, 0});
    EXPECT_FLOAT_EQ(1.0f, system->getEmissionGlobalMatrix(1).m_rows[0].x) << "no speed: unrotated";
    ASSERT_EQ(2u, system->getEmitter()->getBehaviour()->getEmissionPointCount());

    // A quarter turn about z: half the particle time times the speed is
    // the quaternion's half angle.
    m_settings->m_autoRotateSpeed = 3.14159265f;
    // The axis has length 2 on purpose of the check: the expected angle is still a quarter turn,
    // so the axis length must not scale the rotation.
    m_settings->m_autoRotateAxis = PSSG::PVector4{0, 0, 2, 0};
    // Ten steps of 0.05 bring the particle time to 0.5. Times a speed of pi that is a turn of
    // pi/2, or a half angle of pi/4.
    for (int32_t i = 0; i < 10; ++i)
        m_manager.advanceParticleTime(0.05);
    frame(system, PSSG::PVector4{0, 0, 0, 0});
    const PSSG::PMatrix4& turned = system->getEmissionGlobalMatrix(1);
    EXPECT_NEAR(0.0f, turned.m_rows[0].x, 1e-4f);
    // The absolute value accepts a turn in either direction; only the quarter turn itself is
    // fixed.
    EXPECT_NEAR(1.0f, std::fabs(turned.m_rows[0].y), 1e-4f);
    // The point lies 10 away from the system. A turn about the system or the world origin would
    // move it, while a turn about its own axis leaves the translation row at 15.
    EXPECT_FLOAT_EQ(15.0f, turned.m_rows[3].x) << "the point stays where it is";
}

TEST_F(dnoParticleSystemUpdateTest, MovingPointsGetASmoothedVelocityAndAStillFrameKeepsIt)
{
    dnoParticleSystem* system = readySystem("fx");
    ASSERT_TRUE(system->setMultipleEmissionPoints(CommonCore::tvVector<CommonCore::Interop::Matrix4>{at(0, 0, 0)}));
    // This frame records where the point stands, which the next frame needs as its starting
    // position for the velocity.
    frame(system, PSSG::PVector4{0, 0, 0, 0}, 0.1);
    EXPECT_EQ(0.0f, system->getEmissionVelocity(0).x) << "a still point after the post-load or set-up";

    system->setLocalMatrix(PSSG::PMatrix4::translation(1, 0, 0));
    system->updateGlobalMatrix();
    frame(system, PSSG::PVector4{0, 0, 0, 0}, 0.1);
    // The point follows the node, which moved 1 unit in a step of 0.1, giving 1 / 0.1 = 10.
    EXPECT_NEAR(10.0f, system->getEmissionVelocity(0).x, 1e-3f) << "unsmoothed: the whole motion";
    // No velocity can be derived from a zero step, so the previous value is kept instead of
    // dividing by zero or dropping to 0.
    frame(system, PSSG::PVector4{0, 0, 0, 0}, 0.0);
    EXPECT_NEAR(10.0f, system->getEmissionVelocity(0).x, 1e-3f) << "a zero step changes nothing";

    m_settings->m_inheritVelocitySmoothing = 0.4f;
    frame(system, PSSG::PVector4{0, 0, 0, 0}, 0.1);
    // The point no longer moves, so its target velocity is 0. The step over the smoothing time is
    // 0.1 / 0.4 = 0.25, and 10 moved a quarter of the way to 0 is 7.5.
    EXPECT_NEAR(7.5f, system->getEmissionVelocity(0).x, 1e-3f) << "a quarter of the way to standing still";
}

TEST_F(dnoParticleSystemUpdateTest, BoundsCoverTheEmitterShapeAtEveryPoint)
{
    dnoParticleSystem* system = readySystem("fx");
    m_settings->m_behaviour.m_emitter.m_emitterType = PSSG::PPARTICLE_EMITTER_BOX;
    m_settings->m_behaviour.m_emitter.m_boxVolume = PSSG::PVector4{2, 2, 2, 0};
    ASSERT_TRUE(system->setMultipleEmissionPoints(
        CommonCore::tvVector<CommonCore::Interop::Matrix4>{at(0, 0, 0), at(50, 0, 0)}));
    PSSG::PVector4 minimum{0, 0, 0, 0};
    PSSG::PVector4 maximum{0, 0, 0, 0};
    system->computeBounds(minimum, maximum);
    // A box volume of 2 reaches 1 to each side of a point. The points at 0 and 50 therefore need
    // at least -1 to 51; the bounds may be larger, so the checks are one-sided.
    EXPECT_LE(minimum.x, -1.0f);
    EXPECT_GE(maximum.x, 51.0f);

    // The renderer asks the same and places the box by the identity.
    PSSG::PVector4 low{0, 0, 0, 0};
    PSSG::PVector4 high{0, 0, 0, 0};
    // Starts away from the origin so that the check for 0 below proves the matrix was overwritten
    // with the identity.
    PSSG::PMatrix4 world = PSSG::PMatrix4::translation(9, 9, 9);
    Tarvel::dreExtra::getObjectBounds(system, world, low, high);
    EXPECT_EQ(minimum.x, low.x);
    EXPECT_EQ(maximum.x, high.x);
    EXPECT_EQ(0.0f, world.m_rows[3].x);

    dnoParticleSystem* bare = addSystem("bare", nullptr);
    // The value 7 is a marker, passed as both outputs, that shows any write to them.
    PSSG::PVector4 untouched{7, 7, 7, 0};
    bare->computeBounds(untouched, untouched);
    EXPECT_EQ(7.0f, untouched.x) << "no settings: the outputs stay";
}

TEST_F(dnoParticleSystemUpdateTest, SystemsSharingSettingsArePreparedOnSeveralThreadsAtOnce)
{
    m_settings->m_windCoeff = 0.5f;
    constexpr int32_t c_systems = 4;
    std::vector<dnoParticleSystem*> systems;
    for (int32_t i = 0; i < c_systems; ++i)
    {
        const std::string name = "fx" + std::to_string(i);
        systems.push_back(readySystem(name.c_str(), float(i), 0, 0));
        ASSERT_NE(nullptr, systems.back());
        // The first frame binds the points; the threads only follow.
        frame(systems.back(), PSSG::PVector4{0, 0, 0, 0}, 0.016);
    }
    // Each thread prepares only its own system, while the settings and the particle manager are
    // shared by all of them. The systems vector is captured by reference and must not change until
    // the joins; i is captured by value because the loop goes on changing it.
    std::vector<std::thread> threads;
    for (int32_t i = 0; i < c_systems; ++i)
        threads.emplace_back(
            [&, i]
            {
                for (int32_t f = 0; f < 200; ++f)
                    frame(systems[size_t(i)], PSSG::PVector4{0, 0, 0, 0}, 0.016, PSSG::PVector4{float(i), 0, 0, 0});
            });
    for (std::thread& thread : threads)
        thread.join();
    for (int32_t i = 0; i < c_systems; ++i)
        EXPECT_FLOAT_EQ(0.5f * float(i),
                        systems[size_t(i)]->getEmitter()->getBehaviour()->getEmitterParameters().m_gravity.x)
            << "each system keeps its own wind";
}

TEST_F(dnoParticleSystemUpdateTest, TheLevelsRenderGraphPreparesEverySystemWithTheFramesCameraStepWindAndTimeOfDay)
{
    dnoParticleSystem* system = readySystem("fx");
    ASSERT_TRUE(system->setMultipleEmissionPoints(CommonCore::tvVector<CommonCore::Interop::Matrix4>{at(0, 0, 0)}));
    dnoParticleSystem* other = readySystem("other", 3, 0, 0);
    m_settings->m_fadeSettings = PSSG::PVector4{5, 0, 0, 50};
    m_settings->m_windCoeff = 2.0f;
    m_settings->m_nightDayChannel = 1;

    // What the level's environment step and the frame's clock leave in the
    // render manager.
    dreRenderManager render;
    dreRenderManager::s_instance = &render;
    // The fourth component is deliberately not 0: the frame data must carry the wind as a
    // direction, with w cleared.
    const float wind[4] = {1, 0, 3, 9};
    render.setWind(wind);
    const float channels[4] = {0.2f, 0.7f, 1.0f, 1.0f};
    render.setParticleChannels(channels, 4);
    wcoClockState state;
    state.gameDelta = 0.1f;
    // The clock's game delta becomes the time step of the frames built below, which is what the
    // velocity check further down divides by.
    render.update(wcoClock(state), m_level);
    const dreFrameData frame = render.getFrameData();
    EXPECT_FLOAT_EQ(0.1f, float(frame.m_timeStep));
    EXPECT_EQ(0.0f, frame.m_wind.w) << "a direction";
    EXPECT_EQ(4u, frame.m_nightDayCount);

    auto* camera = add<PSSG::PCameraNode>(&PSSG::PCameraNode::s_element, "camera", sceneRoot());
    ASSERT_NE(nullptr, camera);
    auto buildFrame = [&](float cameraX)
    {
        camera->setGlobalMatrix(PSSG::PMatrix4::translation(cameraX, 0, 0));
        // The boxes are set again before each frame, so the fade is always measured against the
        // same extents.
        for (dnoParticleSystem* each : {system, other})
            setSimulatedBox(each->getEmitter(), PSSG::PVector4{-1, -1, -1, 0}, PSSG::PVector4{4, 1, 1, 0});
        dreFrameRenderRequest request;
        request.m_cameraNode = camera;
        request.m_level = m_level;
        // Without culling, the visibility read afterwards depends on the preparation of the
        // systems and not on where the camera looks.
        request.m_culling = false;
        // The application hands the level's wind to the frame.
        std::copy(wind, wind + 4, request.m_wind);
        dreTest::finishFrame(render.render(nullptr, request, nullptr));
    };

    buildFrame(20);
    EXPECT_TRUE(system->isVisible());
    EXPECT_TRUE(other->isVisible()) << "every system of the level";
    PSSG::PParticleModifierBehavior* behaviour = system->getEmitter()->getBehaviour();
    ASSERT_NE(nullptr, behaviour);
    EXPECT_FLOAT_EQ(2.0f, behaviour->getEmitterParameters().m_gravity.x) << "the level's wind";
    EXPECT_FLOAT_EQ(6.0f, behaviour->getEmitterParameters().m_gravity.z);
    EXPECT_FLOAT_EQ(0.7f, behaviour->getEmissionIntensity()) << "the night-and-day channel";
    EXPECT_EQ(1u, behaviour->getEmissionPointCount());

    // The frame's step turns the point's motion into its velocity.
    system->setLocalMatrix(PSSG::PMatrix4::translation(1, 0, 0));
    system->updateGlobalMatrix();
    buildFrame(20);
    // The earlier frame left the point at 0, so moving 1 unit in the 0.1 step gives 10.
    EXPECT_NEAR(10.0f, system->getEmissionVelocity(0).x, 1e-3f);
    EXPECT_FLOAT_EQ(1.0f, system->getEmissionGlobalMatrix(0).m_rows[3].x);

    // The camera's position decides the fade.
    buildFrame(70);
    EXPECT_FALSE(system->isVisible()) << "beyond the far distance";
    EXPECT_FALSE(other->isVisible());
    buildFrame(20);
    EXPECT_TRUE(system->isVisible());

    // This request names no level, so the systems keep the visibility of the frame before, which
    // was built at 20 and left them visible.
    dreFrameRenderRequest request;
    request.m_cameraNode = camera;
    dreTest::finishFrame(render.render(nullptr, request, nullptr));
    EXPECT_TRUE(system->isVisible()) << "no level: nothing is prepared";
    // The manager is a local of this test, so the static pointer is cleared before it goes out of
    // scope.
    dreRenderManager::s_instance = nullptr;
}

} // namespace
