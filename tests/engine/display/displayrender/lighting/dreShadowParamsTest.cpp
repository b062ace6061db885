// The shadow parameters of a lit shader: a forward object lit by one
// cascaded light and four others receives the nine splits in shader slots
// 0..8 (its first light's five, then one for each further light), the
// split distances of the first light, and the per-worker index records
// that a shader reload empties.
#include "engine/display/displayrender/lighting/dreShadowLightSelection.h"
#include "engine/display/displayrender/lighting/dreShadowRenderer.h"
#include "scenegraph/nodes/PSSGLightNode.h"
#include "tests/scenegraph/PSSGMaterialTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace
{
using namespace MaterialTest;
using PSSG::PLightNode;
using Tarvel::dreShadowLightSelectionTask;
using Tarvel::dreShadowRenderer;

// Fixture on the material database that also owns the lights; the slots, the visible list and the
// shader uploads only borrow raw pointers to them.
class dreShadowParamsTest : public MaterialFixture
{
protected:
    // Builds a light owned by m_lights, so the returned pointer stays valid until the test ends. A
    // c_directional light reaches 200000, far enough for the sun placed 50000 up; other types
    // reach 200.
    PLightNode* light(int32_t type, int32_t shadowType, bool cascaded, const PSSG::PMatrix4& world)
    {
        m_lights.push_back(std::make_unique<PLightNode>(nullptr, "light"));
        PLightNode* l = m_lights.back().get();
        l->m_type = type;
        l->m_shadowType = shadowType;
        l->m_isCascaded = cascaded;
        l->m_attenuation = type == PLightNode::c_directional ? 200000.0f : 200.0f;
        l->getGlobalMatrix() = world;
        return l;
    }
    // Looks the parameter up by name and returns a pointer to the floats held in the shader's own
    // value, or null when there is no value. To compare across an upload, copy the float rather
    // than keep the pointer.
    const float* value(PShaderInstance* shader, const char* name)
    {
        const PShaderParameterValue* v = shader->getValue(shader->getParameterIndex(tvTag(name)));
        return v != nullptr ? v->m_payload.m_floats : nullptr;
    }

    std::vector<std::unique_ptr<PLightNode>> m_lights;
};

#define FLOAT4(name)                                                                                                   \
    {                                                                                                                  \
        name, PSHADERPARAM_CONSTANT, uint8_t(PDATATYPE_FLOAT4)                                                         \
    }

TEST_F(dreShadowParamsTest, AForwardObjectGetsItsLightsSplitsInTheSameShaderSlots)
{
    // Nine g_ShadowParams entries match the nine splits, while five g_ShadowSplitDistances entries
    // cover only the first light's cascades. No shadow map name is declared, which is what makes
    // the record's shadowMap c_absent below.
    PShaderGroup* group = makeGroup(
        m_database, "litGroup",
        {FLOAT4("g_ShadowParams[0]"), FLOAT4("g_ShadowParams[1]"), FLOAT4("g_ShadowParams[2]"),
         FLOAT4("g_ShadowParams[3]"), FLOAT4("g_ShadowParams[4]"), FLOAT4("g_ShadowParams[5]"),
         FLOAT4("g_ShadowParams[6]"), FLOAT4("g_ShadowParams[7]"), FLOAT4("g_ShadowParams[8]"),
         FLOAT4("g_ShadowSplitDistances[0]"), FLOAT4("g_ShadowSplitDistances[1]"), FLOAT4("g_ShadowSplitDistances[2]"),
         FLOAT4("g_ShadowSplitDistances[3]"), FLOAT4("g_ShadowSplitDistances[4]")});
    ASSERT_NE(nullptr, group);
    PResult result = PE_RESULT_UNKNOWN_ERROR;
    PShaderInstance* shader = PShaderInstance::create(group, m_database, "lit", &result);
    ASSERT_NE(nullptr, shader);

    dreShadowRenderer shadows;
    shadows.init(nullptr, nullptr, nullptr);
    dreShadowRenderer::SParamIdCache* record = shadows.getShadowParamIdCache(shader, 0);
    ASSERT_NE(nullptr, record);
    EXPECT_EQ(group, record->shader);
    EXPECT_EQ(dreShadowRenderer::c_absent, record->shadowMap) << "a name the group lacks";
    EXPECT_NE(dreShadowRenderer::c_absent, record->shadowParams[8]);
    EXPECT_EQ(record, shadows.getShadowParamIdCache(shader, 0)) << "found again, not made twice";

    CommonCore::tvVector<PLightNode*> visible;
    CommonCore::tvVector<PLightNode*> forced;
    // The point lights sit at z = -100 to -103 and enter the list before the sun. The sun still
    // gets slot 0, because the selection puts cascaded lights first.
    for (int i = 0; i < 4; ++i)
        visible.push_back(light(PLightNode::c_point, PLightNode::c_shadowPerspective, false,
                                PSSG::PMatrix4::translation(0.0f, 0.0f, -100.0f - float(i))));
    // The third row turns the light's Z axis to world +Y, so the light, which shines along its -Z,
    // points straight down from a height of 50000.
    PLightNode* sun = light(PLightNode::c_directional, PLightNode::c_shadowOrthogonal, true,
                            PSSG::PMatrix4{{{1, 0, 0, 0}, {0, 0, -1, 0}, {0, 1, 0, 0}, {0, 50000, 0, 1}}});
    visible.push_back(sun);
    dreShadowLightSelectionTask::Input input;
    input.m_slots = shadows.getShadowLightSlots();
    input.m_visibleLights = &visible;
    input.m_forcedShadowLights = &forced;
    // A reset brings the lights in at full strength. Without it their fade would start at 0 and
    // the checks for 1 in the fourth component would fail.
    input.m_reset = true;
    dreShadowLightSelectionTask::s_select(input);
    PSSG::PCamera view;
    view.getProjection().m_nearPlane = 1.0f;
    view.getProjection().m_farPlane = 100000.0f;
    view.updateProjection();
    view.updateMatrices();
    shadows.resetFrame(view, false);
    // Splits are appended in call order, so the slots must be walked from 0: the sun takes splits
    // 0 to 4 and each later slot adds one, giving 5 + 4 = 9.
    for (uint32_t i = 0; i < 5; ++i)
    {
        dreShadowRenderer::SShadowLightSlot& slot = shadows.getShadowLightSlot(i);
        ASSERT_TRUE(shadows.computeLightSplits(slot.m_light, view, slot, slot.m_splitCount)) << i;
    }
    ASSERT_EQ(9u, shadows.getSplitCount());

    // The first light fills slots 0..4, light i = 1..4 the slot i + 4.
    shadows.uploadShadowParams(*record, shader, shadows.getShadowLightSlot(0).m_light, 0, 5);
    // The last two arguments form a half-open range of shader slots: light 1 fills [5, 6) and
    // light 4 fills [8, 9).
    for (uint32_t i = 1; i < 5; ++i)
        shadows.uploadShadowParams(*record, shader, shadows.getShadowLightSlot(i).m_light, i + 4, i + 5);
    char name[64];
    for (uint32_t k = 0; k < 9; ++k)
    {
        std::snprintf(name, sizeof(name), "g_ShadowParams[%u]", k);
        const float* params = value(shader, name);
        ASSERT_NE(nullptr, params);
        // Shader slot k can be checked against split camera k only because the uploads above used
        // the same order as the splits.
        const PSSG::PCameraProjection& camera = shadows.getSplitViews().m_cameras[k].getProjection();
        EXPECT_FLOAT_EQ(camera.m_nearPlane, params[0]) << k;
        EXPECT_FLOAT_EQ(camera.m_farPlane, params[1]) << k;
        EXPECT_FLOAT_EQ(1.0f, params[3]) << k << ": the fade";
    }
    for (uint32_t k = 0; k < 5; ++k)
    {
        std::snprintf(name, sizeof(name), "g_ShadowSplitDistances[%u]", k);
        const float* distances = value(shader, name);
        ASSERT_NE(nullptr, distances);
        const dreShadowRenderer::SSplit& split = shadows.getSplit(k);
        EXPECT_FLOAT_EQ(split.m_far, distances[0]) << k;
        EXPECT_FLOAT_EQ(split.m_distance, distances[1]) << k;
        // The third component holds the squared radius, not the radius itself.
        EXPECT_FLOAT_EQ(split.m_radius * split.m_radius, distances[2]) << k;
    }

    // A light whose slot produced no split this frame draws without shadow:
    // its shader slots are left alone.
    shadows.getShadowLightSlot(1).m_inactive = true;
    dreShadowRenderer::SShadowLightSlot& spare = shadows.getShadowLightSlot(1);
    const float before = value(shader, "g_ShadowParams[5]")[1];
    // The split's camera has not changed, so an unwanted upload would rewrite the same far plane
    // unnoticed. The altered fade exposes it: the fourth component would become 0.25 instead of
    // staying 1.
    spare.m_fade = 0.25f;
    shadows.uploadShadowParams(*record, shader, spare.m_light, 5, 6);
    EXPECT_FLOAT_EQ(before, value(shader, "g_ShadowParams[5]")[1]);
    EXPECT_FLOAT_EQ(1.0f, value(shader, "g_ShadowParams[5]")[3]);

    // A reload empties every worker's records.
    shadows.resetShadowParamCaches();
    // The record is fetched again after the reset instead of reusing the earlier pointer, and
    // asking for it fills it anew from the shader's group.
    dreShadowRenderer::SParamIdCache* again = shadows.getShadowParamIdCache(shader, 0);
    ASSERT_NE(nullptr, again);
    EXPECT_EQ(group, again->shader);
    // Worker indices run from 0 to the count minus 1, so the count itself is the first index out
    // of range and yields null.
    EXPECT_EQ(nullptr, shadows.getShadowParamIdCache(shader, shadows.getWorkerCount()));
}

} // namespace
