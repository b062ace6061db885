// dreForwardLightSelectionTest.cpp
// The forward light selection of one object: no lights, the nearest light
// first, shadow casters before directional lights, the forced shadow light
// first, fourteen candidates cut into the primary and secondary orders, a
// spot light pointing away, and a chunk's nodes each getting their record.
#include "engine/display/displayrender/lighting/dreForwardLightSelection.h"

#include "engine/display/displayrender/draw/dreRenderList.h"
#include "scenegraph/nodes/PSSGLightNode.h"
#include "scenegraph/shading/PSSGRenderInstance.h"
#include "scenegraph/shading/PSSGRenderNode.h"
#include "tests/scenegraph/PSSGMaterialTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Tarvel;

namespace
{
// Builds small scenes around a box and runs the real selection task on them, comparing results by
// light address rather than by value. Most tests go through select, which sets the inputs and
// limits on a fresh task and asks for one object's lights; the last walks a linked chain with
// doWork. Returned pointers lead into the caller's light vector, so a test that compares addresses
// must keep that vector alive and unresized, while calls with a temporary list may look only at
// the size.
class dreForwardLightSelectionTest : public MaterialTest::MaterialFixture
{
protected:
    // A render node with the box -1..1 at (x, 0, 0).
    PSSG::PRenderNode* node(const char* name, float x = 0.0f)
    {
        auto* made = make<PSSG::PRenderNode>(name);
        const PSSG::PMatrix4 matrix = PSSG::PMatrix4::translation(x, 0.0f, 0.0f);
        made->setLocalMatrix(matrix);
        made->setGlobalMatrix(matrix);
        made->setBounds({-1.0f, -1.0f, -1.0f, 0.0f}, {1.0f, 1.0f, 1.0f, 0.0f});
        // Must follow setGlobalMatrix, because the inverse is derived from the matrix set there.
        made->updateInverseGlobalMatrix();
        return made;
    }
    static dreLightParams point(float x, float y, float range = 100.0f, float intensity = 1.0f)
    {
        dreLightParams light;
        light.type = PSSG::PLightNode::c_point;
        light.position = PSSG::PVector4{x, y, 0.0f, 1.0f};
        light.intensity = intensity;
        // The x component is the range. Spot lights also use y, as the cosine of the cone's half
        // angle, which stays 0 here until a test sets it.
        light.attenuationData = PSSG::PVector4{range, 0.0f, 0.0f, 0.0f};
        return light;
    }
    static dreLightParams directional(float intensity)
    {
        dreLightParams light;
        light.type = PSSG::PLightNode::c_directional;
        light.intensity = intensity;
        return light;
    }
    // The node serves as an identity: a light is a caster when its shadowLight is set, and is the
    // forced one when that pointer equals the forced argument.
    PSSG::PLightNode* shadowLight(const char* name, bool cascaded = false)
    {
        auto* made = make<PSSG::PLightNode>(name);
        made->m_isCascaded = cascaded;
        return made;
    }

    std::vector<const dreLightParams*> select(const std::vector<dreLightParams>& lights,
                                              const PSSG::PVisibleRenderNode& object,
                                              const PSSG::PLightNode* forced = nullptr)
    {
        dreForwardLightSelectionTask task;
        task.setInput(nullptr, lights.data(), uint32_t(lights.size()), forced);
        // No records are needed, since the slots go straight to selectForwardLights. The limit
        // must match the size of the slots array below.
        task.setOutput(nullptr, c_dreForwardMaxLights, c_dreForwardPrimaryLights);
        const dreLightParams* slots[c_dreForwardMaxLights] = {};
        const uint32_t count = task.selectForwardLights(slots, object);
        return std::vector<const dreLightParams*>(slots, slots + count);
    }
};

TEST_F(dreForwardLightSelectionTest, NoLightsOrNoneInReachGiveNothing)
{
    PSSG::PRenderNode* object = node("object");
    EXPECT_TRUE(select({}, *object).empty());
    // The light stands 49 from the box's nearest face at x = 1, well beyond its range of 10.
    EXPECT_TRUE(select({point(50.0f, 0.0f, 10.0f)}, *object).empty());
    // Placed at the box's centre with a range of 100, so only its type can keep it out.
    dreLightParams ambient = point(0.0f, 0.0f);
    ambient.type = PSSG::PLightNode::c_ambient;
    EXPECT_TRUE(select({ambient}, *object).empty()) << "no other kind is ever a candidate";
}

TEST_F(dreForwardLightSelectionTest, TheNearestLightComesFirst)
{
    PSSG::PRenderNode* object = node("object");
    // Distances 8, 2 and 4 are neither ascending nor descending, so neither the given order nor
    // its reverse would pass.
    const std::vector<dreLightParams> lights = {point(8.0f, 0.0f), point(2.0f, 0.0f), point(4.0f, 0.0f)};
    EXPECT_EQ((std::vector<const dreLightParams*>{&lights[1], &lights[2], &lights[0]}), select(lights, *object));
}

TEST_F(dreForwardLightSelectionTest, AShadowCasterComesBeforeADirectionalLight)
{
    PSSG::PRenderNode* object = node("object");
    // The directional light is a thousand times as intense, which shows that casting a shadow
    // outranks strength.
    std::vector<dreLightParams> lights = {directional(1000.0f), point(9.0f, 0.0f)};
    lights[1].shadowLight = shadowLight("caster");
    EXPECT_EQ((std::vector<const dreLightParams*>{&lights[1], &lights[0]}), select(lights, *object));
}

TEST_F(dreForwardLightSelectionTest, TheForcedShadowLightIsFirstWhenItTouches)
{
    PSSG::PRenderNode* object = node("object");
    PSSG::PLightNode* cascade = shadowLight("cascade", true);
    PSSG::PLightNode* forced = shadowLight("forced");
    std::vector<dreLightParams> lights = {directional(1.0f), point(3.0f, 0.0f), point(50.0f, 0.0f, 10.0f)};
    lights[0].shadowLight = cascade;
    lights[1].shadowLight = forced;
    EXPECT_EQ((std::vector<const dreLightParams*>{&lights[1], &lights[0]}), select(lights, *object, forced));
    // Without a forced light the cascaded caster leads, so the order above comes from the forced
    // argument alone.
    EXPECT_EQ((std::vector<const dreLightParams*>{&lights[0], &lights[1]}), select(lights, *object));
    // Out of reach it does not take a slot.
    lights[2].shadowLight = forced;
    // Light 1 becomes a plain point light, leaving light 2 as the only match for the forced node.
    // Light 2 is 49 from the box with a range of 10, so the cascaded light leads again.
    lights[1].shadowLight = nullptr;
    EXPECT_EQ((std::vector<const dreLightParams*>{&lights[0], &lights[1]}), select(lights, *object, forced));
}

TEST_F(dreForwardLightSelectionTest, FourteenCandidatesFollowThePrimaryThenTheSecondaryOrder)
{
    PSSG::PRenderNode* object = node("object");
    std::vector<dreLightParams> lights;
    // 0: cascaded caster far away; 1-3: casters; 4, 5: directional lights;
    // 6-13: plain point lights at distances 2 to 9 (the nearest strongest).
    lights.push_back(point(0.0f, 60.0f));
    lights[0].shadowLight = shadowLight("cascade", true);
    for (int i = 0; i < 3; ++i)
    {
        // Distances 20, 30 and 40 are all beyond the plain lights, which reach 9 at most, so the
        // casters cannot win by being near.
        lights.push_back(point(0.0f, 20.0f + 10.0f * float(i)));
        lights.back().shadowLight = shadowLight(i == 0 ? "a" : i == 1 ? "b" : "c");
    }
    lights.push_back(directional(1.0f));
    // Twice the intensity of light 4, so this later light takes the primary place and light 4
    // falls to the secondary order.
    lights.push_back(directional(2.0f));
    for (int i = 0; i < 8; ++i)
        lights.push_back(point(9.0f - float(i), 0.0f));
    // Addresses are taken only after the last push_back, as a growing vector would move its
    // lights. Twelve of the fourteen fit.
    const std::vector<const dreLightParams*> expected = {
        &lights[0],
        &lights[1],
        &lights[2],
        &lights[3],
        &lights[5],
        // Secondary: the other directional light, then the nearest points.
        &lights[4],
        &lights[13],
        &lights[12],
        &lights[11],
        &lights[10],
        &lights[9],
        &lights[8],
    };
    EXPECT_EQ(expected, select(lights, *object)) << "lights 6 and 7 (distances 9 and 8) are dropped";
}

TEST_F(dreForwardLightSelectionTest, ASpotLightNeedsItsConeToReachTheBox)
{
    // The spot stands 0.5 beyond the box's face, its range sphere holding
    // box corners: pointing away it lights nothing, pointing back it does
    // although no corner lies in its narrow cone.
    PSSG::PRenderNode* object = node("object");
    dreLightParams spot = point(1.5f, 0.0f, 5.0f);
    spot.type = PSSG::PLightNode::c_spot;
    // A cosine of 0.99 is a half angle of about 8 degrees. Even the far corners, such as (-1, 1,
    // 1), give only about 0.87 when the spot points at the box.
    spot.attenuationData.y = 0.99f;
    spot.direction = PSSG::PVector4{1.0f, 0.0f, 0.0f, 0.0f};
    EXPECT_TRUE(select({spot}, *object).empty());
    spot.direction = PSSG::PVector4{-1.0f, 0.0f, 0.0f, 0.0f};
    EXPECT_EQ(1u, select({spot}, *object).size());
    // A wide cone that takes a corner.
    spot.direction = PSSG::PVector4{0.0f, 1.0f, 0.0f, 0.0f};
    // The half angle is now 60 degrees. The corner (1, 1, 1) is 1.5 away and 1 along the axis, a
    // cosine of about 0.67, so it lies inside.
    spot.attenuationData.y = 0.5f;
    EXPECT_EQ(1u, select({spot}, *object).size());

    // The cone-box test alone: an edge crossing the cone's side with every
    // corner and the axis outside.
    const PSSG::PVector4 minimum{-10.0f, 1.0f, -0.1f, 0.0f};
    // The corners at x = 10 or -10 have a cosine near 0.1 and lie beyond the range of 5, while the
    // edge point (0, 1, 0.1) has about 0.995 against the limit of 0.9.
    const PSSG::PVector4 maximum{10.0f, 1.2f, 0.1f, 0.0f};
    EXPECT_TRUE(
        dreForwardLightSelectionTask::s_coneIntersectsBox({0, 0, 0, 0}, {0, 1, 0, 0}, 5.0f, 0.9f, minimum, maximum));
    EXPECT_FALSE(
        dreForwardLightSelectionTask::s_coneIntersectsBox({0, 0, 0, 0}, {0, -1, 0, 0}, 5.0f, 0.9f, minimum, maximum));
    // The box begins at y = 1, just past the range of 0.9.
    EXPECT_FALSE(
        dreForwardLightSelectionTask::s_coneIntersectsBox({0, 0, 0, 0}, {0, 1, 0, 0}, 0.9f, 0.9f, minimum, maximum))
        << "out of range";
}

TEST_F(dreForwardLightSelectionTest, EveryNodeOfTheChunkGetsItsOwnRecord)
{
    PSSG::PRenderNode* near = node("near");
    PSSG::PRenderNode* far = node("far", 500.0f);
    auto* nearInstance = make<PSSG::PRenderStreamInstance>("nearInstance");
    auto* farInstance = make<PSSG::PRenderStreamInstance>("farInstance");
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, near->addRenderInstance(nearInstance));
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, far->addRenderInstance(farInstance));
    // Zeroed so that the last element's m_right is null and ends the chain. The elements hold only
    // instances, so each node's bounds are reached through the instance added to it above.
    PBTreeNodeForRenderList chain[2] = {};
    chain[0].m_renderInstance = nearInstance;
    chain[0].m_right = &chain[1];
    chain[1].m_renderInstance = farInstance;
    const std::vector<dreLightParams> lights = {point(3.0f, 0.0f, 10.0f), directional(1.0f)};
    const dreLightParams* slots[2 * c_dreForwardMaxLights] = {};
    // Each record owns its own block of slots. The starting count of 7 matches neither expected
    // result, 2 or 1, so a record left unwritten would fail.
    dreLightSelectionData records[2] = {{slots, 7}, {slots + c_dreForwardMaxLights, 7}};
    dreForwardLightSelectionTask task;
    EXPECT_STREQ("dreForwardLightSelectionTask", task.getName());
    EXPECT_STREQ("Forward Light Selection Task", task.getProfileLabel());
    EXPECT_EQ(0x48CDFFu, task.getProfileColor());
    task.setInput(chain, lights.data(), uint32_t(lights.size()), nullptr);
    task.setOutput(records, c_dreForwardMaxLights, c_dreForwardPrimaryLights);
    task.doWork(nullptr);
    ASSERT_EQ(2u, records[0].count);
    EXPECT_EQ(&lights[1], slots[0]) << "the directional kind first";
    EXPECT_EQ(&lights[0], slots[1]);
    // The far node's box begins at x = 499, out of the point light's reach, so only the
    // directional light remains.
    ASSERT_EQ(1u, records[1].count);
    EXPECT_EQ(&lights[1], slots[c_dreForwardMaxLights]);
}
} // namespace
