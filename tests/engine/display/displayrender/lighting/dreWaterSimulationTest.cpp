// The water simulation on the graphics stand-in: ripples wrapped into their
// tile (a negative remainder too) and queued only while enabled; the
// settings uploaded at init and on a change only; the ring made at init,
// cleared by each simulation's first step, advanced by each enabled step
// with the pass reading the two previous states; the ripple quads over the
// new state; the queue emptied by every step; the debug view.
#include "engine/display/displayrender/lighting/dreWaterSimulation.h"

#include "engine/display/displayrender/draw/dreFullscreenPass.h"
#include "engine/display/displayrender/draw/dreRender2D.h"
#include "scenegraph/render/PSSGRenderTarget.h"
#include "scenegraph/render/PSSGTexture.h"
#include "scenegraph/shading/PSSGRenderInstance.h"

#include "tests/engine/display/displayrender/draw/dreFullscreenPassTestSupport.h"
#include "tests/engine/display/displayrender/draw/dreQuadTechniqueTestSupport.h"
#include "tests/scenegraph/PSSGResolverTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace PSSG;
using Tarvel::dreRender2D;
using Tarvel::dreWaterSimulation;

namespace
{
using Log = std::vector<std::string>;

size_t countPrefix(const Log& log, const std::string& prefix)
{
    return size_t(std::count_if(log.begin(), log.end(), [&](const std::string& e) { return e.rfind(prefix, 0) == 0; }));
}

class dreWaterSimulationTest : public dreTest::QuadTechniqueFixture
{
protected:
    void SetUp() override
    {
        QuadTechniqueFixture::SetUp();
        ASSERT_NE(nullptr, PSSGResolverTest::makeDatabase(Tarvel::dreFullscreenPass::c_internalDatabaseName));
        PDatabase* water = PSSGResolverTest::makeDatabase(dreWaterSimulation::c_passFile);
        PDatabase* quads = PSSGResolverTest::makeDatabase(dreRender2D::c_shaderFile);
        PDatabase* white = PSSGResolverTest::makeDatabase(dreWaterSimulation::c_whiteTextureFile);
        ASSERT_TRUE(water != nullptr && quads != nullptr && white != nullptr);
        makeQuadTechnique(water, dreWaterSimulation::c_passTechnique,
                          {{"WaterSettings", PSHADERPARAM_CONSTANT, PDATATYPE_FLOAT4},
                           {"waterTexturePrev", PSHADERPARAM_TEXTURE, PDATATYPE_FLOAT4},
                           {"waterTexturePrevPrev", PSHADERPARAM_TEXTURE, PDATATYPE_FLOAT4}});
        for (const char* technique : dreRender2D::c_techniqueNames)
            makeQuadTechnique(quads, technique,
                              {{"g_location0", PSHADERPARAM_CONSTANT, PDATATYPE_FLOAT4},
                               {"g_location1", PSHADERPARAM_CONSTANT, PDATATYPE_FLOAT4},
                               {"g_location2", PSHADERPARAM_CONSTANT, PDATATYPE_FLOAT4},
                               {"g_location3", PSHADERPARAM_CONSTANT, PDATATYPE_FLOAT4},
                               {"g_color", PSHADERPARAM_CONSTANT, PDATATYPE_FLOAT4}});
        m_white = make<PTexture>("white", white);
        ASSERT_NE(nullptr, m_white);
    }

    // The simulation, initialised; null (failing the test) otherwise.
    std::unique_ptr<dreWaterSimulation> initialised()
    {
        auto water = std::make_unique<dreWaterSimulation>();
        EXPECT_EQ(0, water->init(m_device)) << PError::getLastError();
        return water;
    }
    static std::vector<float> settings(const dreWaterSimulation& water)
    {
        return dreTest::parameterFloats(water.getPass()->getShaderInstance(), "WaterSettings");
    }
    static PObject* textureParameter(const dreWaterSimulation& water, const char* name)
    {
        const PShaderInstance* shader = water.getPass()->getShaderInstance();
        const int32_t index = shader->getParameterIndex(CommonCore::tvTag(name));
        const PShaderParameterValue* value = index >= 0 ? shader->getValue(index) : nullptr;
        return value != nullptr ? value->m_payload.m_resource.m_object : nullptr;
    }

    PTexture* m_white = nullptr;
};

TEST_F(dreWaterSimulationTest, RipplesWrapIntoTheirTileAndQueueOnlyWhileEnabled)
{
    dreWaterSimulation water;
    const float position[3] = {-10.0f, 4500.0f, 7.0f};
    water.addRipple(position);
    EXPECT_EQ(0u, water.getRippleCount()) << "\"WaterSim\" is off";

    water.setEnabled(true);
    struct Case
    {
        float x, y;
        float u, v;
    };
    const Case cases[] = {
        {-10.0f, 4500.0f, 1.0f - 10.0f / 3000.0f, 0.5f}, // a negative remainder wraps: u ~ 0.99667
        {-3000.0f, 6000.0f, 0.0f, 0.0f},                 // whole tiles
        {-1e-6f, 1500.0f, 0.0f, 0.5f},                   // 1 - tiny rounds to 1: the next tile's 0
    };
    for (const Case& c : cases)
    {
        const float at[3] = {c.x, c.y, 7.0f};
        water.addRipple(at);
    }
    water.addRipple(nullptr);
    ASSERT_EQ(3u, water.getRippleCount());
    for (uint32_t i = 0; i < 3; ++i)
    {
        const float* r = water.getRipple(i).m_values;
        EXPECT_NEAR(cases[i].u, r[0], 1e-6f) << i;
        EXPECT_NEAR(cases[i].v, r[1], 1e-6f) << i;
        EXPECT_FLOAT_EQ(7.0f, r[2]);
        EXPECT_FLOAT_EQ(0.0f, r[3]);
        EXPECT_LT(r[0], 1.0f);
    }
    EXPECT_NEAR(0.99667f, water.getRipple(0).m_values[0], 1e-5f);

    // Without a device a step draws nothing but still empties the queue.
    water.simulate(nullptr, nullptr);
    EXPECT_EQ(0u, water.getRippleCount());
}

TEST_F(dreWaterSimulationTest, InitMakesTheRingAndTheSettingsUploadOnlyOnAChange)
{
    dreWaterSimulation unready;
    EXPECT_EQ(int32_t(PE_RESULT_INVALID_ARGUMENT), unready.init(nullptr));

    std::unique_ptr<dreWaterSimulation> water = initialised();
    ASSERT_NE(nullptr, water->getPass()->getShaderInstance());
    for (uint32_t i = 0; i < dreWaterSimulation::c_ringSize; ++i)
    {
        ASSERT_NE(nullptr, water->getRingTarget(i)) << i;
        EXPECT_EQ(256u, water->getRingTarget(i)->getWidth());
        EXPECT_EQ(256u, water->getRingTarget(i)->getHeight());
    }
    ASSERT_NE(nullptr, water->getOutputTarget());
    EXPECT_EQ(std::string("waterSimDebug"), water->getDebugQuads()->getName());
    // Initialised again (a device reset), it keeps its ring: the pass still
    // links those textures.
    PRenderTarget* ring0 = water->getRingTarget(0);
    EXPECT_EQ(0, water->init(m_device));
    EXPECT_EQ(ring0, water->getRingTarget(0));
    EXPECT_EQ((std::vector<float>{0.5f, 0.98f, 0.0f, 0.0f}), settings(*water));

    // The same value uploads nothing: a value written behind the
    // simulation's back stays.
    const float marker[4] = {9.0f, 9.0f, 9.0f, 9.0f};
    water->getPass()->setVectorParameter("WaterSettings", marker);
    water->setDamping(0.98f);
    water->setVelocity(0.5f);
    EXPECT_EQ((std::vector<float>{9.0f, 9.0f, 9.0f, 9.0f}), settings(*water));
    water->setDamping(0.9f);
    EXPECT_EQ((std::vector<float>{0.5f, 0.9f, 0.0f, 0.0f}), settings(*water));
    water->setVelocity(0.75f);
    EXPECT_EQ((std::vector<float>{0.75f, 0.9f, 0.0f, 0.0f}), settings(*water));
}

TEST_F(dreWaterSimulationTest, TheFirstStepClearsTheRingAndEnabledStepsAdvanceIt)
{
    std::unique_ptr<dreWaterSimulation> water = initialised();
    ASSERT_TRUE(water->isFirstStepPending());
    EXPECT_EQ(2u, water->getCurrentIndex());
    EXPECT_EQ(1u, water->getPreviousIndex());
    EXPECT_EQ(0u, water->getPreviousPreviousIndex());

    // Disabled: the first step clears the three ring targets and draws
    // nothing; the ring stays.
    sent();
    water->simulate(m_device, nullptr);
    Log log = sent();
    EXPECT_EQ(3u, countPrefix(log, "ClearRenderTargetView")) << ::testing::PrintToString(log);
    EXPECT_EQ(0u, countPrefix(log, "Draw"));
    EXPECT_FALSE(water->isFirstStepPending());
    EXPECT_EQ(2u, water->getCurrentIndex());

    // Enabled: each step advances every index by one, draws the pass into
    // the new state reading the two previous ones, then one quad per ripple.
    water->setEnabled(true);
    const uint32_t expected[3][3] = {{0, 2, 1}, {1, 0, 2}, {2, 1, 0}};
    for (const auto& ring : expected)
    {
        water->simulate(m_device, nullptr);
        log = sent();
        EXPECT_EQ(0u, countPrefix(log, "ClearRenderTargetView")) << "only the first step clears";
        EXPECT_EQ(1u, countPrefix(log, "Draw")) << ::testing::PrintToString(log);
        EXPECT_EQ(ring[0], water->getCurrentIndex());
        EXPECT_EQ(ring[1], water->getPreviousIndex());
        EXPECT_EQ(ring[2], water->getPreviousPreviousIndex());
        EXPECT_EQ(water->getRingTarget(ring[1])->getTexture(), textureParameter(*water, "waterTexturePrev"));
        EXPECT_EQ(water->getRingTarget(ring[2])->getTexture(), textureParameter(*water, "waterTexturePrevPrev"));
    }

    // Another simulation (a device made again) clears its own ring: the
    // first-step flag is per simulation.
    water.reset();
    std::unique_ptr<dreWaterSimulation> again = initialised();
    again->simulate(m_device, nullptr);
    EXPECT_EQ(3u, countPrefix(sent(), "ClearRenderTargetView"));
}

TEST_F(dreWaterSimulationTest, RipplesDrawAsSmallWhiteQuadsAndEveryStepEmptiesTheQueue)
{
    std::unique_ptr<dreWaterSimulation> water = initialised();
    water->setEnabled(true);
    water->simulate(m_device, nullptr);
    sent();
    const float position[3] = {1500.0f, 750.0f, 2.0f};
    water->addRipple(position);
    water->simulate(m_device, nullptr);
    EXPECT_EQ(2u, countPrefix(sent(), "Draw")) << "the pass, then the ripple";
    EXPECT_EQ(0u, water->getRippleCount());

    // The ripple's quad: 2 x 2 texels at (256 u, 256 v) with the ripple
    // colour. The first draw after init takes the row's second instance.
    const dreRender2D* quads = water->getDebugQuads();
    const PRenderStreamInstance* drawn = quads->getPoolInstance(0, 1);
    ASSERT_NE(nullptr, drawn);
    const PShaderInstance* shader = drawn->getShader();
    EXPECT_EQ((std::vector<float>{128.0f, 64.0f, 0.0f, 1.0f}), dreTest::parameterFloats(shader, "g_location0"));
    EXPECT_EQ((std::vector<float>{130.0f, 64.0f, 0.0f, 1.0f}), dreTest::parameterFloats(shader, "g_location1"));
    EXPECT_EQ((std::vector<float>{130.0f, 66.0f, 0.0f, 1.0f}), dreTest::parameterFloats(shader, "g_location2"));
    EXPECT_EQ((std::vector<float>{128.0f, 66.0f, 0.0f, 1.0f}), dreTest::parameterFloats(shader, "g_location3"));
    EXPECT_EQ((std::vector<float>{1.0f, 0.5f, 0.5f, 0.2f}), dreTest::parameterFloats(shader, "g_color"));

    // Disabled, a step still empties what was queued while enabled.
    water->addRipple(position);
    water->setEnabled(false);
    water->simulate(m_device, nullptr);
    EXPECT_EQ(0u, countPrefix(sent(), "Draw"));
    EXPECT_EQ(0u, water->getRippleCount());

    // The debug view: the current state over 512 x 512 at the top left.
    water->drawDebug(m_device);
    EXPECT_EQ(1u, countPrefix(sent(), "Draw"));
    const PShaderInstance* view = quads->getPoolInstance(0, 0)->getShader();
    EXPECT_EQ((std::vector<float>{512.0f, 512.0f, 0.0f, 1.0f}), dreTest::parameterFloats(view, "g_location2"));
}

} // namespace
