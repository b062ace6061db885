// The shadow renderer's splits: one cascaded light and four others in
// nine splits, a light outside the view without one, the tenth split
// ignored and an orthographic split that moves in whole texels.
#include "engine/display/displayrender/lighting/dreShadowRenderer.h"

#include "engine/display/displayrender/lighting/dreShadowLightSelection.h"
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

// At (x, 0, 0) looking down -Z, 60 degrees, near 1.
PSSG::PCamera viewCamera(float x = 0.0f)
{
    PSSG::PCamera camera;
    PSSG::PCameraProjection& projection = camera.getProjection();
    projection.m_parameters[PSSG::PCameraProjection::c_fov] = 60.0f;
    projection.m_nearPlane = 1.0f;
    projection.m_farPlane = 100000.0f;
    camera.updateProjection();
    camera.setWorldMatrix(PSSG::PMatrix4::translation(x, 0.0f, 0.0f));
    camera.updateMatrices();
    return camera;
}

class dreShadowRendererTest : public ::testing::Test
{
protected:
    PLightNode* light(int32_t type, int32_t shadowType, bool cascaded, float z)
    {
        m_lights.push_back(std::make_unique<PLightNode>(nullptr, "light"));
        PLightNode* l = m_lights.back().get();
        l->m_type = type;
        l->m_shadowType = shadowType;
        l->m_isCascaded = cascaded;
        l->m_attenuation = 200.0f;
        l->m_outerConeAngle = 90.0f;
        l->getGlobalMatrix() = PSSG::PMatrix4::translation(0.0f, 0.0f, z);
        return l;
    }
    // A sun high above, looking straight down.
    PLightNode* sun()
    {
        PLightNode* l = light(PLightNode::c_directional, PLightNode::c_shadowOrthogonal, true, 0.0f);
        l->m_attenuation = 200000.0f;
        l->getGlobalMatrix() = PSSG::PMatrix4{{{1, 0, 0, 0}, {0, 0, -1, 0}, {0, 1, 0, 0}, {0, 50000, 0, 1}}};
        return l;
    }
    // The selection, then every slot's splits, as the shadow preparation
    // runs them.
    void prepare(const PSSG::PCamera& camera)
    {
        dreShadowLightSelectionTask::Input input;
        input.m_slots = m_shadows.getShadowLightSlots();
        input.m_visibleLights = &m_visible;
        input.m_forcedShadowLights = &m_forced;
        input.m_frameStamp = 1;
        dreShadowLightSelectionTask::s_select(input);
        m_shadows.resetFrame(camera, false);
        for (uint32_t i = 0; i < dreShadowRenderer::c_shadowLightSlots; ++i)
        {
            dreShadowRenderer::SShadowLightSlot& slot = m_shadows.getShadowLightSlot(i);
            if (slot.m_light != nullptr)
                (void)m_shadows.computeLightSplits(slot.m_light, camera, slot, slot.m_splitCount);
        }
    }

    std::vector<std::unique_ptr<PLightNode>> m_lights;
    dreShadowRenderer m_shadows;
    CommonCore::tvVector<PLightNode*> m_visible;
    CommonCore::tvVector<PLightNode*> m_forced;
};

TEST_F(dreShadowRendererTest, ACascadedLightTakesTheFirstFiveSplitsAndEachOtherLightOneOfTheRest)
{
    for (int i = 0; i < 4; ++i)
        m_visible.push_back(light(PLightNode::c_point, PLightNode::c_shadowPerspective, false, -100.0f - float(i)));
    PLightNode* cascaded = sun();
    m_visible.push_back(cascaded);
    prepare(viewCamera());

    ASSERT_EQ(9u, m_shadows.getSplitCount());
    EXPECT_EQ(9u, m_shadows.getSplitViews().m_cameraCount);
    const dreShadowRenderer::SShadowLightSlot& first = m_shadows.getShadowLightSlot(0);
    EXPECT_EQ(cascaded, first.m_light);
    EXPECT_EQ(0u, first.m_firstSplit);
    EXPECT_EQ(5u, first.m_splitCount);
    const float fars[5] = {1000, 3000, 9000, 27000, 81000};
    for (uint32_t k = 0; k < 5; ++k)
    {
        EXPECT_EQ(k, m_shadows.getSplit(k).m_level);
        EXPECT_FLOAT_EQ(fars[k], m_shadows.getSplit(k).m_far);
        EXPECT_FLOAT_EQ(k == 0 ? 1.0f : fars[k - 1], m_shadows.getSplit(k).m_near);
        EXPECT_GT(m_shadows.getSplit(k).m_radius, 0.0f);
    }
    for (uint32_t i = 1; i < 5; ++i)
    {
        const dreShadowRenderer::SShadowLightSlot& slot = m_shadows.getShadowLightSlot(i);
        EXPECT_EQ(4u + i, slot.m_firstSplit) << i;
        EXPECT_FALSE(slot.m_inactive) << i;
        // One split over the whole distance.
        EXPECT_FLOAT_EQ(81000.0f, m_shadows.getSplit(4 + i).m_far);
        EXPECT_FALSE(m_shadows.getSplit(4 + i).m_noCasters);
        bool hasShadow = false, isCascaded = true;
        EXPECT_EQ(4u + i, m_shadows.findShadowSlot(slot.m_light, hasShadow, isCascaded));
        EXPECT_TRUE(hasShadow);
        EXPECT_FALSE(isCascaded);
    }
    // The split's matrix takes a point on the split camera's axis to the
    // middle of the map.
    const PSSG::PMatrix4 bias = dreShadowRenderer::s_textureBias();
    EXPECT_FLOAT_EQ(-0.5f, bias.m_rows[1].y);
    EXPECT_FLOAT_EQ(0.5f, bias.m_rows[3].z);

    // The tenth split is ignored.
    m_shadows.addSplitCamera(viewCamera());
    EXPECT_EQ(9u, m_shadows.getSplitCount());
}

TEST_F(dreShadowRendererTest, ALightOutsideTheViewProducesNoSplitAndIsDrawnWithoutShadow)
{
    PLightNode* behind = light(PLightNode::c_point, PLightNode::c_shadowPerspective, false, 5000.0f);
    m_visible.push_back(behind);
    prepare(viewCamera());
    EXPECT_EQ(0u, m_shadows.getSplitCount());
    EXPECT_TRUE(m_shadows.getShadowLightSlot(0).m_inactive);
    bool hasShadow = true, cascaded = true;
    (void)m_shadows.findShadowSlot(behind, hasShadow, cascaded);
    EXPECT_FALSE(hasShadow);

    PLightNode* ambient = light(PLightNode::c_ambient, PLightNode::c_shadowPerspective, false, -100.0f);
    dreShadowRenderer::SShadowLightSlot slot;
    EXPECT_FALSE(m_shadows.computeLightSplits(ambient, viewCamera(), slot, 1));
    EXPECT_TRUE(slot.m_inactive);
}

// As the view moves by fractions of a texel, the sun's first split camera
// stays on whole texels of 2R / width.
TEST_F(dreShadowRendererTest, AnOrthographicSplitMovesInWholeTexels)
{
    m_visible.push_back(sun());
    float radius = 0.0f;
    float previous = 0.0f;
    bool moved = false;
    for (float x : {0.0f, 0.37f, 1.9f, 13.25f, 40.0f})
    {
        prepare(viewCamera(x));
        ASSERT_EQ(5u, m_shadows.getSplitCount());
        radius = m_shadows.getSplit(0).m_radius;
        ASSERT_GT(radius, 0.0f);
        const float step = 2.0f * radius / float(m_shadows.getShadowMapWidth());
        const PSSG::PMatrix4& world = m_shadows.getSplitViews().m_cameras[0].getWorldMatrix();
        const float along = world.m_rows[3].x * world.m_rows[0].x + world.m_rows[3].y * world.m_rows[0].y +
                            world.m_rows[3].z * world.m_rows[0].z;
        const float texels = along / step;
        EXPECT_NEAR(std::round(texels), texels, 1e-2f) << x;
        moved = moved || along != previous;
        previous = along;
        const PSSG::PCameraProjection& projection = m_shadows.getSplitViews().m_cameras[0].getProjection();
        EXPECT_FALSE(projection.m_isPerspective);
        EXPECT_FLOAT_EQ(radius, projection.m_top);
    }
    EXPECT_TRUE(moved);
}

// A cascaded spot light fits its split cameras to the view's slices: a
// slice well inside a wide cone gets a narrower camera towards it, a cone
// too narrow to hold the slice keeps the light's own camera, and a light
// facing across the view still adds the split, without casters.
TEST_F(dreShadowRendererTest, ACascadedSpotLightFitsItsCamerasToTheSlicesWithinItsCone)
{
    struct Case
    {
        float m_cone; // degrees, full angle
        bool m_facesAway;
        bool m_fitted; // the camera's field is narrower than the cone
        bool m_noCasters;
    };
    const Case cases[] = {
        {120.0f, false, true, false},
        {1.0f, false, false, false},
        {20.0f, true, false, true},
    };
    for (const Case& c : cases)
    {
        PLightNode* spotLight = light(PLightNode::c_spot, PLightNode::c_shadowPerspective, true, 60000.0f);
        spotLight->m_attenuation = 400000.0f;
        spotLight->m_outerConeAngle = c.m_cone;
        if (c.m_facesAway) // across the view, far ahead: it lights that part of the view, not the near slice
            spotLight->getGlobalMatrix() =
                PSSG::PMatrix4{{{0, 0, 1, 0}, {0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, -50000, 1}}};
        m_shadows.resetFrame(viewCamera(), false);
        dreShadowRenderer::SShadowLightSlot slot;
        ASSERT_TRUE(m_shadows.computeLightSplits(spotLight, viewCamera(), slot, 5)) << c.m_cone;
        ASSERT_EQ(5u, m_shadows.getSplitCount());
        const float fov =
            m_shadows.getSplitViews().m_cameras[0].getProjection().m_parameters[PSSG::PCameraProjection::c_fov];
        if (c.m_fitted)
            EXPECT_LT(fov, c.m_cone - 1.0f) << c.m_cone;
        else
            EXPECT_FLOAT_EQ(c.m_cone, fov) << c.m_cone;
        EXPECT_EQ(c.m_noCasters, m_shadows.getSplit(0).m_noCasters) << c.m_cone;
    }
}

// The level's splits under the cascade distance quality: 0.333 shortens
// the first three, the last two keep at least the level's values; 1.25
// lengthens all five.
TEST_F(dreShadowRendererTest, TheCascadeFactorScalesTheNearSplitsAndNeverShortensTheFarOnes)
{
    const float level[5] = {1000, 3000, 9000, 27000, 81000};
    const float low[5] = {333, 999, 2997, 27000, 81000};
    m_shadows.setGameSplits(level, 0.333f);
    for (int k = 0; k < 5; ++k)
        EXPECT_FLOAT_EQ(low[k], m_shadows.m_gameSplits[k]) << k;
    m_shadows.setGameSplits(level, 1.25f);
    for (int k = 0; k < 5; ++k)
        EXPECT_FLOAT_EQ(level[k] * 1.25f, m_shadows.m_gameSplits[k]) << k;
}

} // namespace
