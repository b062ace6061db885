// dreNightDayManagerTest.cpp
// The night-and-day manager as the render manager drives it: the sun's
// course and the "SunDirection" it reports, the moon casting the cascades,
// the sun's raised shadow matrix, directions along the vertical, the light
// nodes' stepped angle, the cloud cross-fade on real time and the cloud
// shadows on game time, a level without its anchors or its properties, and
// the game's night-and-day groups through the engine service interface.
#include "engine/display/displayrender/lighting/dreNightDayManager.h"

#include "engine/appli/appTarvelInterface.h"
#include "engine/display/displayrender/frame/dreDeferredRenderer.h"
#include "engine/display/displayrender/frame/dreGraphicOptions.h"
#include "engine/display/displayrender/frame/dreRenderFrameData.h"
#include "engine/display/displayrender/frame/dreRenderManager.h"
#include "engine/display/displayrender/frame/dreRenderTargetManager.h"
#include "engine/world/worldactor/wacEntity.h"
#include "engine/world/worldcore/wcoClock.h"
#include "engine/world/worldgame/wgaEngineEventListener.h"
#include "engine/world/worldgame/wgaLevel.h"
#include "engine/world/worldgame/wgaNightDayProperties.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/init/PSSGInitialise.h"
#include "scenegraph/nodes/PSSGLightNode.h"
#include "scenegraph/shading/PSSGShaderParameter.h"
#include "tests/scenegraph/PSSGInitialiseTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
using namespace Tarvel;

// Absolute, not relative: it suits unit directions and matrix axes, whose components stay within
// one. Positions hundreds of units out get wider tolerances of their own below.
constexpr float c_tolerance = 1e-4f;

// Compares x, y and z and leaves a fourth component alone, so it takes arrays of three or of four
// floats. Where w has a meaning, as in the light direction or the render constants, the test
// checks it separately.
void expectVector(const float* expected, const float* actual, const char* what)
{
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_NEAR(expected[i], actual[i], c_tolerance) << what << " [" << i << "]";
}

// One NaN or infinity in the sixteen elements fails the matrix, w column included, which the dot
// products of the axes would not see.
bool isFinite(const PSSG::PMatrix4& matrix)
{
    for (const PSSG::PVector4& row : matrix.m_rows)
        if (!std::isfinite(row.x) || !std::isfinite(row.y) || !std::isfinite(row.z) || !std::isfinite(row.w))
            return false;
    return true;
}

// w is left out, so matrix rows can be passed as plain 3D axes whatever their fourth element
// holds.
float dot(const PSSG::PVector4& a, const PSSG::PVector4& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// One frame's clock: real time, game step (0 while paused).
wcoClock frameClock(double realTime, float gameDelta)
{
    // The real step stays at 0.25 however far realTime jumps between two calls. The cross-fade
    // test moves realTime by 1 and 2 seconds and expects the fade to follow, so a fade summed from
    // realDelta would fail there.
    wcoClockState state;
    state.realTime = realTime;
    state.gameTime = realTime;
    state.realDelta = 0.25f;
    state.gameDelta = gameDelta;
    // A game step of exactly 0 is what marks the pause; there is no way to build a running clock
    // with a zero step through this helper.
    state.paused = gameDelta == 0.0f;
    return wcoClock(state);
}

class dreNightDayManagerTest : public InitialiseTest::KitFixture
{
protected:
    // The library has to be initialised before the database and its objects are made, and the
    // options and render targets are installed before the render manager is created. The ASSERTs
    // stop the set-up at the first failure, so a test body does not run on null pointers.
    void SetUp() override
    {
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, PSSG::initialize());
        dreGraphicOptions::s_instance = &m_options;
        // The singletons are set by hand to objects the fixture owns. They hold no ownership, so
        // TearDown has to clear them before the fixture's members go.
        dreRenderTargetManager::s_instance = m_targets.get();
        ASSERT_NE(nullptr, dreRenderManager::s_create());
        m_render = dreRenderManager::s_instance;
        // Borrowed from the render manager, so it must not be used after s_destroy().
        m_manager = m_render->getNightDayManager();
        ASSERT_NE(nullptr, m_manager);
        m_level = std::make_unique<PSSG::PDatabase>("sky.kle", nullptr);
        m_properties = add<wgaNightDayProperties>(&wgaNightDayProperties::s_element, "NightDayProperties");
        ASSERT_NE(nullptr, m_properties);
        // Transitions follow the plain line unless a test asks otherwise.
        m_properties->m_smoothMethod = 0;
    }
    void TearDown() override
    {
        // Detach first: the properties and the light nodes the manager links to live in m_level,
        // and the next line destroys them. Null with id 0 is the same state that a deactivated
        // level leaves behind.
        m_manager->attachProperties(nullptr, 0);
        m_level.reset();
        // The render manager goes while the targets and options it was created with still exist;
        // their instance pointers are cleared afterwards.
        dreRenderManager::s_destroy();
        m_targets.reset();
        dreRenderTargetManager::s_instance = nullptr;
        dreGraphicOptions::s_instance = nullptr;
        KitFixture::TearDown();
    }
    template <typename T>
    T* add(const PSSG::PElement* type, const char* name)
    {
        // The cast is unchecked, so type must be the element of T or of a class derived from it. A
        // failed creation passes through as null, which is why callers assert on the result.
        return static_cast<T*>(m_level->createAndAddObject(type, name));
    }
    // The world centre at centre, and the sun and moon light nodes (1000
    // and 200 units of attenuation).
    void addAnchors(const PSSG::PVector4& centre)
    {
        // The manager finds the anchors by name while attaching the properties, so addAnchors()
        // has to run before attachProperties(); anchors added later would not be linked by that
        // attach.
        auto* entity = add<wacEntity>(&wacEntity::s_element, dreNightDayManager::c_worldCenterName);
        auto* root = add<PSSG::PNode>(&PSSG::PNode::s_element, "centreNode");
        ASSERT_NE(nullptr, entity);
        ASSERT_NE(nullptr, root);
        root->setLocalMatrix(PSSG::PMatrix4::translation(centre.x, centre.y, centre.z));
        // Brings the global matrix up to date with the new translation before the entity takes the
        // node as its root.
        root->updateGlobalMatrix();
        ASSERT_TRUE(entity->setRootNode(root, false));
        m_sun = add<PSSG::PLightNode>(&PSSG::PLightNode::s_element, dreNightDayManager::c_sunName);
        m_moon = add<PSSG::PLightNode>(&PSSG::PLightNode::s_element, dreNightDayManager::c_moonName);
        ASSERT_NE(nullptr, m_sun);
        ASSERT_NE(nullptr, m_moon);
        // The lights stand at half their attenuation, so these values put the sun 500 and the moon
        // 100 units from the centre. Two different distances keep a mix-up of the nodes from
        // passing.
        m_sun->m_attenuation = 1000.0f;
        m_moon->m_attenuation = 200.0f;
        // Any channel but 0 would do: attaching is expected to set it to 0, and that shows only if
        // it starts out different.
        m_sun->m_nightDayChannel = m_moon->m_nightDayChannel = 3;
    }
    // By default the clock is paused and stands at the same real time on each call. The sun, the
    // moon and the light nodes are updated all the same, so tests that don't care about time can
    // call it bare.
    void frame(double realTime = 10.0, float gameDelta = 0.0f) { m_manager->update(frameClock(realTime, gameDelta)); }
    const PSSG::PShaderParameterGlobal* global(uint32_t index) const
    {
        return m_render->getRenderer()->getGlobalParameter(index);
    }
    // Reads the payload as floats, so the index must name a vector parameter. Tests fetch it again
    // after a frame when they want the new values.
    const float* globalVector(uint32_t index) const { return global(index)->getValue().m_payload.m_floats; }

    dreGraphicOptions m_options;
    std::unique_ptr<dreRenderTargetManager> m_targets = std::make_unique<dreRenderTargetManager>();
    dreRenderManager* m_render = nullptr;
    dreNightDayManager* m_manager = nullptr;
    std::unique_ptr<PSSG::PDatabase> m_level;
    // This pointer and the two light nodes below belong to m_level and are dead once it is reset.
    // The lights stay null in tests that do not call addAnchors().
    wgaNightDayProperties* m_properties = nullptr;
    PSSG::PLightNode* m_sun = nullptr;
    PSSG::PLightNode* m_moon = nullptr;
};

// At noon the sun stands at its noon angle towards -x, at midnight it is
// mirrored below the horizon, at sunrise and sunset on the horizon; the
// element's read-only "SunDirection" and the render constants follow.
TEST_F(dreNightDayManagerTest, TheSunFollowsTheDayAndIsReportedAsTheSunDirection)
{
    // No anchors have been added here: the direction comes from the properties alone and needs
    // neither light nodes nor a world centre.
    m_manager->attachProperties(m_properties, 7);
    const PSSG::PPropertyRecord* record =
        PSSG::PPropertyDefinition::s_findProperty(&dreNightDayManager::s_element, "SunDirection");
    ASSERT_NE(nullptr, record);
    // The cast relies on the record being an accessor, one with getter and setter functions; the
    // kind and the null setter are checked before the getter is called.
    const auto* property = static_cast<const PSSG::PPropertyAccessor*>(record);
    EXPECT_EQ(PSSG::PE_PROPERTY_FLOAT4, property->m_kind);
    EXPECT_EQ(nullptr, property->m_setter) << "read-only";

    struct Case
    {
        float m_progress;
        float m_direction[3];
    };
    // 80 degrees is the default noon angle of the properties, which this test leaves alone, and
    // 0.017453292 turns degrees into radians. That gives c80 = 0.174 and s80 = 0.985.
    const float c80 = std::cos(80.0f * 0.017453292f);
    const float s80 = std::sin(80.0f * 0.017453292f);
    // The four quarters of the day: up from -y at 0.25, over the noon point leaning to -x at 0.5,
    // down to +y at 0.75, and at 0 the exact opposite of noon.
    const Case cases[] = {
        {0.5f, {-c80, 0.0f, s80}}, {0.0f, {c80, 0.0f, -s80}}, {0.25f, {0, -1, 0}}, {0.75f, {0, 1, 0}}};
    for (const Case& c : cases)
    {
        m_properties->m_cycleProgress = c.m_progress;
        frame();
        SCOPED_TRACE(c.m_progress);
        expectVector(c.m_direction, m_manager->getLightDirection(), "light direction");
        EXPECT_EQ(1.0f, m_manager->getLightDirection()[3]);
        float reported[4] = {};
        // The getter fills four floats and returns 0 on success. It is called through the property
        // record, so the test covers the path by which the element reports the value and not just
        // the manager's own accessor.
        ASSERT_EQ(0, property->m_getter(reported, m_manager, 0));
        expectVector(c.m_direction, reported, "SunDirection");
        const float* constants = m_render->getRenderConstants().sunDirectionAndCycle;
        expectVector(c.m_direction, constants, "render constants");
        // The fourth component carries the cycle progress here, while in getLightDirection() it is
        // 1, so the two vectors are not interchangeable.
        EXPECT_EQ(c.m_progress, constants[3]);
        // The far position is the direction pushed out a million units: at noon z is about 984808.
        // Single precision has steps of 0.0625 near that size, hence the tolerance of a whole
        // unit.
        EXPECT_NEAR(c.m_direction[2] * 1000000.0f, m_manager->getLightFarPosition()[2], 1.0f);
    }
    // Noon once more against literal numbers, so that a mistake shared by the formula above and
    // the manager's own would still show.
    m_properties->m_cycleProgress = 0.5f;
    frame();
    EXPECT_NEAR(-0.174f, m_manager->getLightDirection()[0], 1e-3f);
    EXPECT_NEAR(0.985f, m_manager->getLightDirection()[2], 1e-3f);
}

TEST_F(dreNightDayManagerTest, ForcingTheMoonCascadeMovesTheDirectionAndTheCascadesInOneFrame)
{
    addAnchors({0, 0, 0, 0});
    m_manager->attachProperties(m_properties, 1);
    m_properties->m_cycleProgress = 0.5f;
    // Puts the moon on the horizon at -y while the sun is near its height, so the two directions
    // cannot be confused. The moon's progress runs apart from the day's.
    m_properties->m_moonProgress = 0.25f;
    frame();
    EXPECT_TRUE(m_sun->m_isCascaded);
    EXPECT_FALSE(m_moon->m_isCascaded);
    EXPECT_GT(m_manager->getLightDirection()[2], 0.9f);

    // A single frame follows. The direction and both cascade flags must have changed after it,
    // since a frame with one light's direction and the other's cascades would cast shadows from
    // the wrong side.
    m_properties->m_forceMoonCascade = true;
    frame();
    const float moon[3] = {0.0f, -1.0f, 0.0f};
    expectVector(moon, m_manager->getLightDirection(), "the moon's direction");
    EXPECT_FALSE(m_sun->m_isCascaded);
    EXPECT_TRUE(m_moon->m_isCascaded);
}

// The lights stand at half their attenuation from the world centre looking
// at it, channel 0, with the properties' colour and intensity; a sun below
// the minimum elevation keeps its direction, its shadow matrix is raised.
TEST_F(dreNightDayManagerTest, TheLightNodesLookAtTheCentreAndALowSunsShadowIsRaised)
{
    addAnchors({10, 20, 30, 0});
    m_properties->m_sunLightColour[0] = 0.5f;
    // Out of range on purpose: the node must end up with an intensity of 0, while the moon's 3
    // goes through unchanged.
    m_properties->m_sunLightIntensity = -5.0f;
    m_properties->m_moonIntensity = 3.0f;
    m_manager->attachProperties(m_properties, 1);
    EXPECT_EQ(0u, m_sun->m_nightDayChannel);
    EXPECT_EQ(0u, m_moon->m_nightDayChannel);
    // Five degrees high: the shadow comes from fifteen.
    m_properties->m_sunAngleAtNoon = 5.0f;
    frame();
    const PSSG::PMatrix4& sun = m_sun->getGlobalMatrix();
    // Row 2 of the light's matrix points from the centre to the light and row 3 is its position.
    // Five degrees up and 500 units out from (10, 20, 30) gives x = 10 - 498.1 = -488.1 and z = 30
    // + 43.6 = 73.6.
    EXPECT_NEAR(std::sin(5.0f * 0.017453292f), sun.m_rows[2].z, c_tolerance);
    EXPECT_NEAR(10.0f - 500.0f * std::cos(5.0f * 0.017453292f), sun.m_rows[3].x, 0.01f);
    EXPECT_NEAR(30.0f + 500.0f * std::sin(5.0f * 0.017453292f), sun.m_rows[3].z, 0.01f);
    ASSERT_TRUE(m_sun->m_hasCustomShadowMatrix);
    const PSSG::PVector4 raised = m_sun->m_customShadowMatrix.m_rows[2];
    // The elevation is measured back from the shadow axis as the angle between z and the
    // horizontal length. It reads 15 although the node itself, checked above, still stands at 5.
    EXPECT_NEAR(15.0f, std::atan2(raised.z, std::hypot(raised.x, raised.y)) / 0.017453292f, 1e-3f);
    EXPECT_NEAR(0.0f, dot(sun.m_rows[0], sun.m_rows[2]), c_tolerance);
    EXPECT_NEAR(0.0f, sun.m_rows[0].z, c_tolerance) << "the side axis stays level (+Z up)";
    EXPECT_EQ(0.0f, m_sun->m_intensity) << "never negative";
    EXPECT_EQ(0.5f, m_sun->m_color[0]);
    EXPECT_EQ(3.0f, m_moon->m_intensity);
    // Half of the moon's attenuation of 200, measured as a plain distance, so the check holds
    // wherever the moon is on its course.
    EXPECT_NEAR(100.0f,
                std::hypot(m_moon->getGlobalMatrix().m_rows[3].x - 10.0f, m_moon->getGlobalMatrix().m_rows[3].y - 20.0f,
                           m_moon->getGlobalMatrix().m_rows[3].z - 30.0f),
                0.01f);

    // The engine service interface's minimum elevation.
    ASSERT_TRUE(m_render->setFloatSwitch("RENDER\\SunAndMoonMinimumElevation", 30.0f));
    float minimum = 0.0f;
    ASSERT_TRUE(m_render->getFloatSwitch("RENDER\\SunAndMoonMinimumElevation", minimum));
    EXPECT_EQ(30.0f, minimum);
    // The new minimum takes effect with the next update, without attaching again: the sun is still
    // at 5 degrees, and its shadow now comes from 30.
    frame();
    const PSSG::PVector4 higher = m_sun->m_customShadowMatrix.m_rows[2];
    EXPECT_NEAR(30.0f, std::atan2(higher.z, std::hypot(higher.x, higher.y)) / 0.017453292f, 1e-3f);
}

TEST_F(dreNightDayManagerTest, TheElevationClampRaisesOnlyLowDirectionsWithAHorizontalPart)
{
    struct Case
    {
        float m_in[3];
        float m_out[3];
    };
    // Raising sets z to the horizontal length times the tangent and leaves x and y alone. With tan
    // 15 = 0.268, (1, 0, 0) gets z = 0.268 and (0, -2, -1), with a length of 2, gets 0.536. The
    // result is therefore not of unit length.
    const float t15 = std::tan(15.0f * 0.017453292f);
    const Case cases[] = {
        {{1, 0, 0}, {1, 0, t15}}, {{0, -2, -1}, {0, -2, 2 * t15}}, {{1, 0, 1}, {1, 0, 1}},
        {{0, 0, 1}, {0, 0, 1}},   {{0, 0, -1}, {0, 0, -1}},        {{0, 0, 0}, {0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        // The clamp works in place, so the input is copied to keep the table constant.
        float v[3] = {c.m_in[0], c.m_in[1], c.m_in[2]};
        dreNightDayManager::s_clampElevation(v, 15.0f);
        expectVector(c.m_out, v, "clamped");
    }
}

// Along the vertical the +Z up of the look-at and the moon disc's +Z cross
// have no horizontal part to work with: +Y takes their place.
TEST_F(dreNightDayManagerTest, VerticalDirectionsGiveFiniteOrthonormalMatrices)
{
    const float centre[3] = {1, 2, 3};
    // Besides both verticals there is a zero vector and two that are not of unit length. They must
    // all give unit axes and a position exactly 10 units from the centre, so the length of the
    // input must not leak into the distance, and a zero direction needs a fallback.
    const float cases[][3] = {{0, 0, 1}, {0, 0, -1}, {0, 0, 0}, {0, 0, 5}, {3, 0, 0}};
    for (const auto& v : cases)
    {
        const PSSG::PMatrix4 matrix = dreNightDayManager::s_lightMatrix(v, centre, 10.0f);
        SCOPED_TRACE(testing::Message() << v[0] << ", " << v[1] << ", " << v[2]);
        ASSERT_TRUE(isFinite(matrix));
        for (uint32_t i = 0; i < 3; ++i)
        {
            EXPECT_NEAR(1.0f, dot(matrix.m_rows[i], matrix.m_rows[i]), c_tolerance);
            // The modulo pairs the rows 0-1, 1-2 and 2-0, so that each pair of axes is tested
            // once.
            EXPECT_NEAR(0.0f, dot(matrix.m_rows[i], matrix.m_rows[(i + 1) % 3]), c_tolerance);
        }
        const PSSG::PVector4 position = matrix.m_rows[3];
        EXPECT_NEAR(10.0f, std::hypot(position.x - 1.0f, position.y - 2.0f, position.z - 3.0f), c_tolerance);
    }
    // Both poles, since the cross product with +Z vanishes for the moon overhead and for the moon
    // straight below; normalising it would divide by zero.
    for (const float z : {1.0f, -1.0f})
    {
        const float m[3] = {0, 0, z};
        float x[3];
        float y[3];
        dreNightDayManager::s_moonDiscAxes(m, x, y);
        for (const float value : {x[0], x[1], x[2], y[0], y[1], y[2]})
            EXPECT_TRUE(std::isfinite(value));
        EXPECT_NEAR(1.0f, x[0] * x[0] + x[1] * x[1] + x[2] * x[2], c_tolerance);
        EXPECT_NEAR(1.0f, y[0] * y[0] + y[1] * y[1] + y[2] * y[2], c_tolerance);
    }

    // A moon at the zenith, through the whole update.
    addAnchors({0, 0, 0, 0});
    // At 90 degrees and a progress of 0.5 the moon direction is vertical, so the update runs into
    // the same special case by way of the properties.
    m_properties->m_moonAngleAtMidnight = 90.0f;
    m_properties->m_moonProgress = 0.5f;
    m_manager->attachProperties(m_properties, 1);
    frame();
    EXPECT_TRUE(isFinite(m_moon->getGlobalMatrix()));
}

// Stepped, the light nodes hold still during most of each 2-degree step
// while the sky and the reported direction keep their smooth course.
TEST_F(dreNightDayManagerTest, TheSteppedAngleMovesOnlyTheLightNodes)
{
    // Two degrees are 0.035 radians. -0.49 and -0.485 lie 0.3 degrees apart on the held part of
    // one step, 0.3 and 0.31 likewise on the positive side, while -0.45 is 2.3 degrees away from
    // -0.49, more than a whole step.
    EXPECT_FLOAT_EQ(dreNightDayManager::s_steppedAngle(-0.49f), dreNightDayManager::s_steppedAngle(-0.485f));
    EXPECT_FLOAT_EQ(dreNightDayManager::s_steppedAngle(0.3f), dreNightDayManager::s_steppedAngle(0.31f));
    EXPECT_NE(dreNightDayManager::s_steppedAngle(-0.49f), dreNightDayManager::s_steppedAngle(-0.45f));

    addAnchors({0, 0, 0, 0});
    m_manager->attachProperties(m_properties, 1);
    m_manager->setSteppedLightAngle(true);
    // The day's angle is minus the progress times two pi, so this progress of about 0.078 gives
    // the angle of -0.49 that is passed to s_dayDirection() below.
    m_properties->m_cycleProgress = 0.49f / 6.2831855f;
    frame();
    float smooth[4];
    float stepped[4];
    dreNightDayManager::s_dayDirection(-0.49f, 80.0f, 0.0f, smooth);
    dreNightDayManager::s_dayDirection(dreNightDayManager::s_steppedAngle(-0.49f), 80.0f, 0.0f, stepped);
    expectVector(smooth, m_manager->getLightDirection(), "the reported direction stays smooth");
    // Row 2 of the node's matrix is the direction towards the light, so it can be compared
    // directly with the stepped direction.
    const PSSG::PVector4 axis = m_sun->getGlobalMatrix().m_rows[2];
    const float node[3] = {axis.x, axis.y, axis.z};
    expectVector(stepped, node, "the sun node steps");
    // Makes sure the two expectations differ by more than c_tolerance; otherwise the checks above
    // would pass with stepping switched off.
    EXPECT_GT(std::fabs(smooth[1] - stepped[1]), 1e-3f);
}

TEST_F(dreNightDayManagerTest, TheEasingMethodsAndAnyOtherSwitchAtOnce)
{
    struct Case
    {
        int32_t m_method;
        float m_t;
        float m_eased;
    };
    // At t = 0.25 method 1 gives 3t^2 - 2t^3 = 0.15625, method 2 gives 6t^5 - 15t^4 + 10t^3 =
    // 0.1035 and method 3 gives 35t^4 - 84t^5 + 70t^6 - 20t^7 = 0.0706. Any other number, negative
    // ones too, is 0 at t = 0 and 1 as soon as t is above it.
    const Case cases[] = {{0, 0.25f, 0.25f},   {1, 0.25f, 0.15625f}, {2, 0.25f, 0.103515625f},
                          {3, 0.25f, 0.0706f}, {3, 1.0f, 1.0f},      {1, 0.0f, 0.0f},
                          {7, 0.0f, 0.0f},     {7, 0.001f, 1.0f},    {-1, 0.5f, 1.0f}};
    for (const Case& c : cases)
        EXPECT_NEAR(c.m_eased, dreNightDayManager::s_easeCloudBlend(c.m_t, c.m_method), 1e-4f)
            << c.m_method << " at " << c.m_t;
}

// The cross-fade runs on real time, paused or not; the cloud shadows scroll
// by the game's step only, and a tiling of 0 switches them off.
TEST_F(dreNightDayManagerTest, CloudsCrossFadeOnRealTimeAndTheirShadowsScrollOnGameTime)
{
    m_properties->m_cloudTransitionTime[0] = 2.0f;
    m_properties->m_cloudShadowTiling = 2.0f;
    m_properties->m_cloudShadowSpeed = 1.0f;
    m_properties->m_cloudShadowMin = 0.25f;
    m_properties->m_cloudShadowValue = 0.75f;
    m_manager->attachProperties(m_properties, 1);
    frame(100.0, 0.25f); // the slice is applied: the cross-fade starts
    EXPECT_EQ(0.0f, m_properties->m_cloudTransition);
    // With the tiling at 2, the offset moves by half of speed times game step: 1 * 0.25 / 2 =
    // 0.125, the same on both axes.
    EXPECT_NEAR(0.125f, m_manager->getCloudShadowOffset()[0], 1e-6f);
    EXPECT_NEAR(0.125f, m_manager->getCloudShadowOffset()[1], 1e-6f);
    const float* settings = globalVector(dreDeferredRenderer::GP_CLOUD_SHADOW_MASK_SETTINGS);
    EXPECT_NEAR(1.0f / 200.0f, settings[0], 1e-7f);
    EXPECT_EQ(0.25f, settings[1]);
    EXPECT_EQ(1.0f, settings[2]);
    EXPECT_EQ(0.25f, settings[3]);
    EXPECT_NEAR(0.125f, globalVector(dreDeferredRenderer::GP_CLOUD_SHADOW_MASK_UV_BIAS)[0], 1e-6f);

    frame(101.0, 0.0f); // paused: the clouds fade on, their shadows stand
    // One of the two seconds has passed since the fade began at 100, and the plain line turns that
    // into 0.5.
    EXPECT_NEAR(0.5f, m_properties->m_cloudTransition, 1e-6f);
    EXPECT_NEAR(0.125f, m_manager->getCloudShadowOffset()[0], 1e-6f);
    // Three seconds into a fade of two: the blend has to stop at exactly 1.
    frame(103.0, 0.0f);
    EXPECT_EQ(1.0f, m_properties->m_cloudTransition);

    // The scrolling keeps the sign of a backward wind, within one tile.
    m_properties->m_cloudShadowSpeed = -10.0f;
    frame(104.0, 0.5f);
    // Half of -10 * 0.5 is -2.5, so the offset goes from 0.125 to -2.375, and fmod leaves -0.375.
    // A wrap into 0 to 1 would give 0.625 instead and fail the sign check below.
    EXPECT_NEAR(std::fmod(0.125f - 2.5f, 1.0f), m_manager->getCloudShadowOffset()[0], 1e-5f);
    EXPECT_LT(m_manager->getCloudShadowOffset()[0], 0.0f);

    // A tiling of 0 must come out as a scale of 0, not as a division by zero. The offset holds its
    // value even though the game step and the speed are not 0, so the shadows resume where they
    // stopped.
    m_properties->m_cloudShadowTiling = 0.0f;
    const float before = m_manager->getCloudShadowOffset()[0];
    frame(105.0, 0.5f);
    EXPECT_EQ(0.0f, globalVector(dreDeferredRenderer::GP_CLOUD_SHADOW_MASK_SETTINGS)[0]);
    EXPECT_EQ(before, m_manager->getCloudShadowOffset()[0]);
}

TEST_F(dreNightDayManagerTest, AResetOrAZeroTransitionTimeEndsTheCrossFade)
{
    m_properties->m_cloudTransitionTime[0] = 2.0f;
    m_manager->attachProperties(m_properties, 1);
    frame(50.0);
    EXPECT_EQ(0.0f, m_properties->m_cloudTransition);
    // The reset comes through the render manager and is only noted at first; the next update
    // carries it out and clears the pending flag.
    m_render->resetHistory();
    EXPECT_TRUE(m_manager->isCloudTransitionResetPending());
    // Half a second of a two-second fade would give 0.25, so reaching 1 here can only come from
    // the reset.
    frame(50.5);
    EXPECT_EQ(1.0f, m_properties->m_cloudTransition);
    EXPECT_FALSE(m_manager->isCloudTransitionResetPending());

    m_properties->m_cloudTransitionTime[0] = 0.0f;
    m_properties->m_cloudSlice[0] = 1; // a new slice starts a new cross-fade
    // The new slice and the end of its fade fall into the same update: a time of 0 must give a
    // full blend, not a division by zero.
    frame(60.0);
    EXPECT_EQ(1.0f, m_properties->m_cloudTransition) << "at once";
}

// Missing anchors (or of the wrong type) stay unlinked, the centre is then
// the origin; without properties nothing is updated but the constants.
TEST_F(dreNightDayManagerTest, MissingAnchorsAndMissingPropertiesAreSkipped)
{
    // These carry the names the manager looks for but are plain nodes, so the lookup has to check
    // the type as well as the name before it treats one as an entity or a light.
    auto* notAnEntity = add<PSSG::PNode>(&PSSG::PNode::s_element, dreNightDayManager::c_worldCenterName);
    auto* notALight = add<PSSG::PNode>(&PSSG::PNode::s_element, dreNightDayManager::c_sunName);
    ASSERT_NE(nullptr, notAnEntity);
    ASSERT_NE(nullptr, notALight);
    auto* moon = add<PSSG::PLightNode>(&PSSG::PLightNode::s_element, dreNightDayManager::c_moonName);
    ASSERT_NE(nullptr, moon);
    moon->m_attenuation = 20.0f;
    m_manager->attachProperties(m_properties, 1);
    // Attaching writes these flags into the properties. The moon is still linked although the
    // other two anchors fail, so each is looked up on its own.
    EXPECT_FALSE(m_properties->m_worldCenterFound);
    EXPECT_FALSE(m_properties->m_sunFound);
    EXPECT_TRUE(m_properties->m_moonFound);
    frame();
    EXPECT_EQ(nullptr, m_manager->getSun());
    // Half of the attenuation of 20. With no centre linked, the distance is measured from the
    // origin.
    EXPECT_NEAR(10.0f,
                std::hypot(moon->getGlobalMatrix().m_rows[3].x, moon->getGlobalMatrix().m_rows[3].y,
                           moon->getGlobalMatrix().m_rows[3].z),
                1e-3f)
        << "around the origin";

    // A level leaving detaches; the constants keep the last direction.
    float last[4];
    // A copy rather than the pointer, which would follow later changes in the manager and make the
    // comparison below meaningless.
    std::copy_n(m_manager->getLightDirection(), 4, last);
    // The test does not call the manager itself: the manager has to be listening to level events
    // and let go of the properties, the level id and the lights on its own.
    wgaEngineEventListener::s_broadcast(WGA_EVENT_CATEGORY_LEVEL, wgaLevel::EVENT_DEACTIVATED);
    EXPECT_EQ(nullptr, m_manager->getProperties());
    EXPECT_EQ(0u, m_manager->getLevelId());
    EXPECT_EQ(nullptr, m_manager->getMoon());
    // The properties object still exists, so this would move the sun if the manager went on
    // reading it after detaching.
    m_properties->m_cycleProgress = 0.1f;
    frame();
    expectVector(last, m_render->getRenderConstants().sunDirectionAndCycle, "kept");
    PSSG::PCameraSet views;
    m_manager->renderSky(nullptr, views, 1.0f); // draws nothing, touches nothing
}

TEST_F(dreNightDayManagerTest, TheSunsScreenPositionLeavesOutTheTranslation)
{
    m_properties->m_cycleProgress = 0.5f;
    m_manager->attachProperties(m_properties, 1);
    frame();
    // x and y halved, depth from z, w = -z (a right-handed projection);
    // the translation row would move the point if it were used.
    PSSG::PMatrix4 projection = PSSG::PMatrix4::identity();
    projection.m_rows[0] = {0.5f, 0, 0, 0};
    projection.m_rows[1] = {0, 0.5f, 0, 0};
    projection.m_rows[2] = {0, 0, 1, -1};
    // Adding this row would shift w by 100 and the screen x from 0.54408 to about 0.54403, both
    // beyond the tolerances below.
    projection.m_rows[3] = {100, 100, 100, 100};
    m_manager->computeSunScreenPosition(projection);
    const float* far = m_manager->getLightFarPosition();
    const float* screen = m_manager->getSunScreenPosition();
    const float w = -far[2];
    // From clip space, -1 to 1, to screen space, 0 to 1, with y turned over so that it grows
    // downwards. For x this is 0.5 + 0.5 * (-86824 / -984808) = 0.544.
    EXPECT_NEAR(0.5f + 0.5f * (0.5f * far[0]) / w, screen[0], 1e-5f);
    EXPECT_NEAR(0.5f - 0.5f * (0.5f * far[1]) / w, screen[1], 1e-5f);
    EXPECT_NEAR(far[2] / w, screen[2], 1e-5f);
    EXPECT_NEAR(w, screen[3], 1.0f);

    // A sun in the camera's plane: no infinite position.
    m_manager->computeSunScreenPosition(PSSG::PMatrix4::identity());
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_TRUE(std::isfinite(m_manager->getSunScreenPosition()[i])) << i;
}

} // namespace

namespace
{
// A level handle of the gameplay library's kind with nothing but its id.
class HandleOnly : public Tarvel::tviLevel
{
public:
    // The id is what the tests vary. The remaining overrides give neutral answers so that the
    // class can be instantiated, and the null database and root nodes mean that a setter can match
    // the level by its id alone.
    explicit HandleOnly(uint32_t id) : m_id(id) {}
    const char* getFileName() const override { return ""; }
    uint32_t getID() const override { return m_id; }
    PSSG::PDatabase* getDatabase() const override { return nullptr; }
    PSSG::PRootNode* getRootNode() const override { return nullptr; }
    PSSG::PNode* getTransientLayerRoot() const override { return nullptr; }
    bool isActive() const override { return true; }
    void* getGameObjectTable() const override { return nullptr; }
    void* getGameObjectTable2() const override { return nullptr; }
    uint32_t getFlags() const override { return 0; }
    uint64_t getUsedPhysicalMaterials() const override { return 0; }
    int32_t getNightDayCutSceneSetsCount() const override { return 0; }
    int32_t getNightDayCutSceneCount(int32_t) const override { return 0; }
    const char* getNightDayCutSceneFilename(int32_t, int32_t) const override { return ""; }
    void setNightDayCutSceneFilename(int32_t, const char*, int32_t) override {}
    int32_t getNightDayActiveCutsceneSet() const override { return 0; }
    void forceNightDayActiveCutsceneSet(int32_t) override {}
    int32_t getNightDayCutSceneRequest() const override { return 0; }
    void setNightDayCutSceneChangeRequest(const char*) override {}
    void applyNightDayChangeRequest() override {}
    void flushStreamingIfInactive() override {}
    bool precreateAnimTrees(const Tarvel::danPooledAnimTreeDesc&, int32_t) override { return false; }

private:
    uint32_t m_id;
};

// The game's groups reach the properties only for the level they belong
// to; reads take the attached ones.
TEST_F(dreNightDayManagerTest, TheGamesGroupsWriteOnlyTheAttachedLevelsProperties)
{
    Tarvel::appRenderInterface render;
    Tarvel::appNightDaySky sky;
    // Getters report through their result whether properties are attached, so a caller must check
    // it before using the group.
    EXPECT_FALSE(render.getNightDaySky(sky)) << "nothing attached";
    m_manager->attachProperties(m_properties, 7);
    // The group is read first and then changed in one field. Setting writes the group back, so the
    // other fields should hold the current values and not those of a fresh struct.
    ASSERT_TRUE(render.getNightDaySky(sky));
    EXPECT_EQ(80.0f, sky.m_sunAngleAtNoon);

    sky.m_sunAngleAtNoon = 45.0f;
    Tarvel::appNightDayCloudShadows shadows;
    ASSERT_TRUE(render.getNightDayCloudShadows(shadows));
    shadows.m_tiling = 3.0f;
    // Id 8 against the attached 7. Neither this handle nor a null one may change anything: the two
    // values checked below are still the defaults of 80 and 100.
    const HandleOnly other(8);
    render.setNightDaySky(&other, sky);
    render.setNightDaySky(nullptr, sky);
    render.setNightDayCloudShadows(&other, shadows);
    EXPECT_EQ(80.0f, m_properties->m_sunAngleAtNoon);
    EXPECT_EQ(100.0f, m_properties->m_cloudShadowTiling);

    const HandleOnly own(7);
    // The same structs as before, now with the matching id, so the handle is the one thing that
    // differs between the ignored and the accepted write.
    render.setNightDaySky(&own, sky);
    render.setNightDayCloudShadows(&own, shadows);
    Tarvel::appNightDaySun sun;
    ASSERT_TRUE(render.getNightDaySun(sun));
    sun.m_coronaAngle = 9.0f;
    render.setNightDaySun(&own, sun);
    Tarvel::appNightDayMoon moon;
    ASSERT_TRUE(render.getNightDayMoon(moon));
    moon.m_size = 6.0f;
    render.setNightDayMoon(&own, moon);
    EXPECT_EQ(45.0f, m_properties->m_sunAngleAtNoon);
    EXPECT_EQ(3.0f, m_properties->m_cloudShadowTiling);
    EXPECT_EQ(9.0f, m_properties->m_sunCoronaAngle);
    EXPECT_EQ(6.0f, m_properties->m_moonSize);

    // This switch takes no level handle: it belongs to the manager and not to a level's
    // properties.
    render.setSteppedLightAngle(true);
    EXPECT_TRUE(m_manager->isSteppedLightAngle());
}
} // namespace
