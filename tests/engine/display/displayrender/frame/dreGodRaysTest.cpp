// The god rays on the graphics stand-in: the four passes built on the
// technique of "pp_godrays.pgz", the blur settings sent with the doubling
// factors only when the pair changes, the sun's screen position reaching
// every pass, each pass reading the target the one before wrote, and the
// disabled rays leaving both targets black.
#include "engine/display/displayrender/frame/dreGodRays.h"

#include "engine/display/displaynodes/effects/dnoRenderSetup.h"
#include "engine/display/displayrender/draw/dreFullscreenPass.h"
#include "engine/display/displayrender/lighting/dreNightDayManager.h"
#include "scenegraph/render/PSSGRenderTarget.h"
#include "scenegraph/render/PSSGTexture.h"

#include "tests/engine/display/displayrender/draw/dreFullscreenPassTestSupport.h"
#include "tests/engine/display/displayrender/tasks/dreSceneTaskTestSupport.h"
#include "tests/scenegraph/PSSGResolverTestSupport.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace SceneTaskTest;

namespace
{
class dreGodRaysTest : public SceneTaskFixture
{
protected:
    void SetUp() override
    {
        SceneTaskFixture::SetUp();
        ASSERT_NE(nullptr, PSSGResolverTest::makeDatabase(dreFullscreenPass::c_internalDatabaseName));
        PSSG::PDatabase* shaders = PSSGResolverTest::makeDatabase(dreGodRays::c_shaderFile);
        ASSERT_NE(nullptr, shaders);
        PSSG::PShaderGroup* group =
            makeGroup(shaders, dreGodRays::c_technique,
                      {{"g_GodRaysSettings", PSSG::PSHADERPARAM_CONSTANT, PSSG::PDATATYPE_FLOAT4},
                       {"g_SunScreenPos", PSSG::PSHADERPARAM_CONSTANT, PSSG::PDATATYPE_FLOAT4},
                       {"g_GodRaysTexture", PSSG::PSHADERPARAM_TEXTURE, PSSG::PDATATYPE_FLOAT4}},
                      1);
        ASSERT_NE(nullptr, group);
        m_groups.push_back(group); // its device objects go before the device
    }

    std::vector<float> settingsOf(const dreGodRays& rays, uint32_t pass) const
    {
        return dreTest::parameterFloats(rays.getPass(pass)->getShaderInstance(), "g_GodRaysSettings");
    }
    // "black" when target's first texel was cleared to 0, else "soiled".
    std::string texelOf(PSSG::PRenderTarget* target)
    {
        const std::vector<uint8_t> texel = firstTexelBytes(target, 4); // r11g11b10f
        if (texel.empty())
            return "none";
        return std::all_of(texel.begin(), texel.end(), [](uint8_t b) { return b == 0; }) ? "black" : "soiled";
    }
};

TEST_F(dreGodRaysTest, SettingsReachThePassesDoubledAndOnlyWhenTheyChange)
{
    dreGodRays rays;
    EXPECT_EQ(-1.0f, rays.getCachedX());
    EXPECT_EQ(-1.0f, rays.getCachedY());
    rays.init(m_device);
    ASSERT_GE(rays.getSettingsIndex(), 0);
    ASSERT_GE(rays.getSunScreenPosIndex(), 0);
    for (uint32_t i = 0; i < dreGodRays::c_passCount; ++i)
    {
        ASSERT_NE(nullptr, rays.getPass(i)->getShaderInstance()) << i;
        EXPECT_STREQ(dreGodRays::c_technique, rays.getPass(i)->getTechniqueName());
    }

    rays.setSettings(0.5f, 0.9f);
    const float factors[dreGodRays::c_passCount] = {1.0f, 2.0f, 4.0f, 8.0f};
    for (uint32_t i = 0; i < dreGodRays::c_passCount; ++i)
        EXPECT_EQ((std::vector<float>{0.5f * factors[i], 0.9f, 0.0f, 0.0f}), settingsOf(rays, i)) << i;

    // The same pair again sends nothing: a value written meanwhile stays.
    dnoSetVector4(rays.getPass(2)->getShaderInstance(), rays.getSettingsIndex(), PSSG::PVector4{9, 9, 9, 9});
    rays.setSettings(0.5f, 0.9f);
    EXPECT_EQ(9.0f, settingsOf(rays, 2)[0]);
    // A change of either value sends all four.
    rays.setSettings(0.5f, 0.8f);
    EXPECT_EQ((std::vector<float>{2.0f, 0.8f, 0.0f, 0.0f}), settingsOf(rays, 2));

    // The sun's screen position reaches every pass; without a manager
    // nothing changes.
    dreNightDayManager nightDay(m_database, "nightDay");
    rays.setSunScreenPos(&nightDay);
    const float* sun = nightDay.getSunScreenPosition();
    for (uint32_t i = 0; i < dreGodRays::c_passCount; ++i)
        EXPECT_EQ((std::vector<float>{sun[0], sun[1], sun[2], sun[3]}),
                  dreTest::parameterFloats(rays.getPass(i)->getShaderInstance(), "g_SunScreenPos"))
            << i;
    rays.setSunScreenPos(nullptr);

    // Each pass reads what the pass before wrote.
    rays.bindTextures(m_targets.get());
    PSSG::PRenderTarget* const sources[dreGodRays::c_passCount] = {
        m_targets->m_bloomDownscaled, m_targets->m_godRaysBlurred, m_targets->m_godRaysBlurred2,
        m_targets->m_godRaysBlurred};
    for (uint32_t i = 0; i < dreGodRays::c_passCount; ++i)
    {
        const PSSG::PShaderInstance* shader = rays.getPass(i)->getShaderInstance();
        const PSSG::PShaderParameterValue* value =
            shader->getValue(shader->getParameterIndex(CommonCore::tvTag("g_GodRaysTexture")));
        ASSERT_NE(nullptr, value);
        EXPECT_EQ(sources[i]->getTexture(), value->m_payload.m_resource.m_object) << i;
    }
}

TEST_F(dreGodRaysTest, DisabledRaysLeaveBothTargetsBlack)
{
    dreGodRays rays;
    rays.init(m_device);
    PSSG::PRenderTarget* const targets[2] = {m_targets->m_godRaysBlurred, m_targets->m_godRaysBlurred2};
    for (PSSG::PRenderTarget* target : targets)
        clearTarget(target, 0.5f);
    sent();

    // Enabled, the passes draw (nothing here, their quads cannot be drawn
    // on the stand-in's groups) and clear nothing.
    rays.render(m_list, m_targets.get(), m_renderer->getViewSet(), false);
    for (PSSG::PRenderTarget* target : targets)
        EXPECT_EQ("soiled", texelOf(target)) << target->getName();
    sent();

    rays.render(m_list, m_targets.get(), m_renderer->getViewSet(), true);
    EXPECT_EQ((Log{"ClearRenderTargetView()", "ClearRenderTargetView()"}), effects());
    for (PSSG::PRenderTarget* target : targets)
        EXPECT_EQ("black", texelOf(target)) << target->getName();
    sent();

    // Without targets there is nothing to draw into.
    rays.render(m_list, nullptr, m_renderer->getViewSet(), true);
    EXPECT_TRUE(effects().empty());
}

} // namespace
