// The frame's shadow-light selection: scores, the forced light, cascades
// and their order, fades over several frames, the forced-all mode and the
// task made by the shadow renderer.
#include "engine/display/displayrender/lighting/dreShadowLightSelection.h"

#include "engine/display/displayrender/lighting/dreLightRenderer.h"
#include "scenegraph/nodes/PSSGLightNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
using PSSG::PLightNode;
using Tarvel::dreShadowLightSelectionTask;
using Tarvel::dreShadowRenderer;
using Slot = dreShadowRenderer::SShadowLightSlot;

class dreShadowLightSelectionTest : public ::testing::Test
{
protected:
    // A spot light at (x, y, z) shining down -Z with a 90 degree cone and
    // a reach of 100: from 50 above, it contains the origin.
    PLightNode* spot(float x, float y, float z)
    {
        m_lights.push_back(std::make_unique<PLightNode>(nullptr, "spot"));
        PLightNode* light = m_lights.back().get();
        light->m_type = PLightNode::c_spot;
        light->m_shadowType = PLightNode::c_shadowPerspective;
        light->m_attenuation = 100.0f;
        light->m_outerConeAngle = 90.0f;
        light->getGlobalMatrix() = PSSG::PMatrix4::translation(x, y, z);
        return light;
    }
    PLightNode* directional(int32_t type, bool cascaded)
    {
        PLightNode* light = spot(0.0f, 0.0f, 0.0f);
        light->m_type = type;
        light->m_shadowType = PLightNode::c_shadowOrthogonal;
        light->m_isCascaded = cascaded;
        return light;
    }
    // One frame of 0.1 s: fades in by 0.2, out by 1/3.
    void frame()
    {
        dreShadowLightSelectionTask::Input input;
        input.m_slots = m_slots;
        input.m_visibleLights = &m_visible;
        input.m_forcedShadowLights = &m_forced;
        input.m_forcedLight = m_forcedLight;
        input.m_maxSlots = m_maxSlots;
        input.m_fadeInStep = 0.1f / 0.5f;
        input.m_fadeOutStep = 0.1f / 0.3f;
        input.m_frameStamp = ++m_frame;
        input.m_forceAllShadows = m_forceAll;
        input.m_shadowsDisabled = m_disabled;
        input.m_reset = m_reset;
        input.m_multipleCascadedLights = &m_multiple;
        dreShadowLightSelectionTask::s_select(input);
    }
    const Slot* slotOf(const PLightNode* light) const
    {
        for (const Slot& slot : m_slots)
            if (slot.m_light == light)
                return &slot;
        return nullptr;
    }
    // The light is seen this frame for the first time since a gap.
    void appear(PLightNode* light)
    {
        light->m_timeStampVisibility = m_frame + 1;
        light->m_newlyVisible = true;
    }

    std::vector<std::unique_ptr<PLightNode>> m_lights;
    Slot m_slots[5];
    CommonCore::tvVector<PLightNode*> m_visible;
    CommonCore::tvVector<PLightNode*> m_forced;
    PLightNode* m_forcedLight = nullptr;
    int32_t m_maxSlots = 5;
    uint64_t m_frame = 100;
    bool m_forceAll = false;
    bool m_disabled = false;
    bool m_reset = false;
    uint8_t m_multiple = 7;
};

TEST_F(dreShadowLightSelectionTest, APerspectiveLightScoresItsDistanceFromTheLitConeOverTheConesEndRadius)
{
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    const float endRadius = std::sin(0.25f * 3.14159265f) * 100.0f;
    struct Case
    {
        float m_x, m_z;
        float m_score;
    };
    const Case cases[] = {
        {0.0f, 50.0f, 0.0f},                       // inside the cone
        {30.0f, 50.0f, 0.0f},                      // off the axis, still inside
        {80.0f, 50.0f, 30.0f * 30.0f / endRadius}, // 30 outside the cone's side
        {0.0f, -50.0f, 2500.0f / endRadius},       // behind the light: its squared distance
        {0.0f, 200.0f, 10000.0f / endRadius},      // 100 beyond its reach
    };
    for (const Case& c : cases)
    {
        float score = -9.0f;
        ASSERT_TRUE(dreShadowLightSelectionTask::s_score(*spot(c.m_x, 0.0f, c.m_z), origin, score));
        EXPECT_NEAR(c.m_score, score, 1e-3f) << c.m_x << ", " << c.m_z;
    }
    float score = 0.0f;
    EXPECT_TRUE(dreShadowLightSelectionTask::s_score(*directional(PLightNode::c_directional, false), origin, score));
    EXPECT_FLOAT_EQ(-1.0f, score);
    PLightNode* none = spot(0.0f, 0.0f, 50.0f);
    none->m_shadowType = PLightNode::c_shadowNone;
    EXPECT_FALSE(dreShadowLightSelectionTask::s_score(*none, origin, score));
}

// Six lights scoring 0 and an orthogonal one of influence 2 (-0.5): the
// orthogonal one first, then the earliest four of the equal ones.
TEST_F(dreShadowLightSelectionTest, TheBestFiveScoresTakeTheSlotsAndEqualScoresKeepTheEarlierLight)
{
    for (int i = 0; i < 6; ++i)
        m_visible.push_back(spot(float(i), 0.0f, 50.0f));
    PLightNode* orthogonal = directional(PLightNode::c_directional, false);
    orthogonal->m_influenceModifier = 2.0f;
    m_visible.push_back(orthogonal);
    frame();
    ASSERT_NE(nullptr, slotOf(orthogonal));
    EXPECT_FLOAT_EQ(-0.5f, slotOf(orthogonal)->m_score);
    for (int i = 0; i < 4; ++i)
        EXPECT_NE(nullptr, slotOf(m_visible[i])) << i;
    EXPECT_EQ(nullptr, slotOf(m_visible[4]));
    EXPECT_EQ(nullptr, slotOf(m_visible[5]));
    for (const Slot& slot : m_slots)
    {
        EXPECT_EQ(1u, slot.m_splitCount);
        EXPECT_EQ(Slot::c_fadingIn, slot.m_state);
    }
    EXPECT_EQ(0u, m_multiple);
}

TEST_F(dreShadowLightSelectionTest, TheForcedLightScoresFirstAndOwnsTheCascades)
{
    for (int i = 0; i < 5; ++i)
        m_visible.push_back(spot(float(i), 0.0f, 50.0f));
    PLightNode* forced = spot(500.0f, 0.0f, 50.0f); // scores worst by distance
    PLightNode* cascaded = directional(PLightNode::c_directional, true);
    m_visible.push_back(forced);
    m_visible.push_back(cascaded);
    m_forcedLight = forced;
    frame();
    ASSERT_NE(nullptr, slotOf(forced));
    EXPECT_FLOAT_EQ(-2.0f, slotOf(forced)->m_score);
    EXPECT_EQ(5u, slotOf(forced)->m_splitCount);
    ASSERT_NE(nullptr, slotOf(cascaded));
    EXPECT_EQ(1u, slotOf(cascaded)->m_splitCount) << "the forced light holds the cascades";
    EXPECT_EQ(cascaded, m_slots[0].m_light) << "a cascaded light comes first";
    EXPECT_EQ(1u, m_multiple);

    // Without a shadow the forced light is not considered at all: the
    // cascaded light is the only one and gets its five splits.
    forced->m_shadowType = PLightNode::c_shadowNone;
    m_reset = true;
    frame();
    EXPECT_EQ(nullptr, slotOf(forced));
    EXPECT_EQ(5u, slotOf(cascaded)->m_splitCount);
    EXPECT_EQ(0u, m_multiple);
}

// Cascaded lights first, type 2, 3, 0, 1 in that order, the higher score
// first within a type; two or more of them share no cascades.
TEST_F(dreShadowLightSelectionTest, CascadedSlotsComeFirstByTypeRankThenHigherScore)
{
    PLightNode* plain = spot(0.0f, 0.0f, 50.0f);
    PLightNode* point = spot(0.0f, 0.0f, 50.0f);
    point->m_type = PLightNode::c_point;
    point->m_isCascaded = true;
    PLightNode* near = spot(0.0f, 0.0f, 50.0f); // score 0
    near->m_isCascaded = true;
    PLightNode* far = spot(90.0f, 0.0f, 50.0f); // score > 0
    far->m_isCascaded = true;
    PLightNode* directionalLight = directional(PLightNode::c_directional, true);
    m_visible = {plain, point, near, far, directionalLight};
    frame();
    const PLightNode* order[] = {directionalLight, point, far, near, plain};
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(order[i], m_slots[i].m_light) << i;
        EXPECT_EQ(1u, m_slots[i].m_splitCount) << i;
    }
    EXPECT_EQ(1u, m_multiple);

    PLightNode* culled = directional(PLightNode::c_directionalCull, true);
    m_visible = {directionalLight, culled};
    frame();
    EXPECT_EQ(culled, m_slots[0].m_light);
    EXPECT_EQ(directionalLight, m_slots[1].m_light);
}

TEST_F(dreShadowLightSelectionTest, ShadowsFadeInAndOutOverTheirTimesAndLeaveWithTheirLight)
{
    m_maxSlots = 1;
    PLightNode* first = spot(0.0f, 0.0f, 50.0f);
    m_visible = {first};
    frame();
    ASSERT_EQ(first, m_slots[0].m_light);
    EXPECT_FLOAT_EQ(0.0f, m_slots[0].m_fade) << "an already visible light fades in";
    for (int i = 1; i <= 4; ++i)
    {
        frame();
        EXPECT_NEAR(0.2f * float(i), m_slots[0].m_fade, 1e-5f);
        EXPECT_EQ(Slot::c_fadingIn, m_slots[0].m_state);
    }
    frame();
    frame();
    EXPECT_FLOAT_EQ(1.0f, m_slots[0].m_fade);
    EXPECT_EQ(Slot::c_steady, m_slots[0].m_state);

    // Outranked: fades out over 0.3 s and only then gives the slot up.
    PLightNode* better = directional(PLightNode::c_directional, false);
    m_visible.push_back(better);
    frame();
    EXPECT_EQ(first, m_slots[0].m_light);
    EXPECT_EQ(Slot::c_fadingOut, m_slots[0].m_state);
    frame();
    frame();
    frame();
    EXPECT_EQ(first, m_slots[0].m_light);
    EXPECT_NEAR(0.0f, m_slots[0].m_fade, 1e-5f);
    frame();
    EXPECT_EQ(better, m_slots[0].m_light) << "below 0 the slot is free";

    // A light that leaves the view takes its slot with it at once; the
    // next one appearing this frame comes in at full strength.
    PLightNode* appearing = spot(1.0f, 0.0f, 50.0f);
    appear(appearing);
    m_visible = {appearing};
    frame();
    EXPECT_EQ(appearing, m_slots[0].m_light);
    EXPECT_FLOAT_EQ(1.0f, m_slots[0].m_fade);

    // Type 2 and a reset come in at full strength too.
    PLightNode* culled = directional(PLightNode::c_directionalCull, false);
    m_visible = {culled};
    frame();
    EXPECT_FLOAT_EQ(1.0f, m_slots[0].m_fade);
    m_visible = {first};
    m_reset = true;
    frame();
    EXPECT_EQ(first, m_slots[0].m_light);
    EXPECT_FLOAT_EQ(1.0f, m_slots[0].m_fade);
}

TEST_F(dreShadowLightSelectionTest, ForcedAllShadowsMoveTheCastersToTheForcedListAndUseNoSlot)
{
    PLightNode* a = spot(0.0f, 0.0f, 50.0f);
    PLightNode* b = spot(0.0f, 0.0f, 50.0f);
    b->m_shadowType = PLightNode::c_shadowNone;
    PLightNode* c = directional(PLightNode::c_directional, true);
    m_visible = {a, b, c};
    frame();
    ASSERT_NE(nullptr, m_slots[0].m_light);
    m_forceAll = true;
    frame();
    for (const Slot& slot : m_slots)
        EXPECT_EQ(nullptr, slot.m_light);
    ASSERT_EQ(2u, m_forced.size());
    EXPECT_EQ(a, m_forced[0]);
    EXPECT_EQ(c, m_forced[1]);
    ASSERT_EQ(1u, m_visible.size());
    EXPECT_EQ(b, m_visible[0]);

    m_forceAll = false;
    m_visible = {a};
    frame();
    ASSERT_EQ(a, m_slots[0].m_light);
    m_disabled = true;
    frame();
    EXPECT_EQ(nullptr, m_slots[0].m_light);
}

// The renderer's task: its place and priority, the five slots in use, the
// reset request taken once; run, it fills the renderer's slots from the
// light renderer's visible lights.
TEST_F(dreShadowLightSelectionTest, TheShadowRenderersTaskSelectsIntoItsSlotsAndTakesTheReset)
{
    Tarvel::dreLightRenderer lights;
    Tarvel::dreLightRenderer::s_instance = &lights;
    dreShadowRenderer shadows;
    shadows.setShadowsEnabled(true);
    shadows.updateFadeSteps(0.1f);
    PLightNode* light = spot(0.0f, 0.0f, 50.0f);
    lights.getVisibleLights().push_back(light);
    const float reference[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    std::unique_ptr<Tarvel::uthTask> task(
        shadows.createShadowLightSelectionTask(nullptr, nullptr, m_forced, reference, 1, false, false));
    EXPECT_EQ(4, task->getPriority());
    EXPECT_EQ(5, shadows.m_maxShadowLights);
    EXPECT_FALSE(shadows.m_resetRequested);
    task->doWork(nullptr);
    EXPECT_EQ(light, shadows.getShadowLightSlot(0).m_light);
    EXPECT_FLOAT_EQ(1.0f, shadows.getShadowLightSlot(0).m_fade) << "after a reset at full strength";
    bool hasShadow = false, cascaded = true;
    shadows.getShadowLightSlot(0).m_firstSplit = 3;
    EXPECT_EQ(3u, shadows.findShadowSlot(light, hasShadow, cascaded));
    EXPECT_TRUE(hasShadow);
    EXPECT_FALSE(cascaded);
    PLightNode* other = directional(PLightNode::c_directional, true);
    EXPECT_EQ(0u, shadows.findShadowSlot(other, hasShadow, cascaded));
    EXPECT_FALSE(hasShadow);
    EXPECT_TRUE(cascaded);
    Tarvel::dreLightRenderer::s_instance = nullptr;
}

} // namespace
