// The light helper's blend of its four keys by a channel value: the keys
// around the value (wrapping from the last to the first), linear intensity
// and alpha, colours blended in linear light; and the rule of who drives it.
#include "engine/display/displayrender/dreLightHelper.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using Tarvel::dreLightHelper;

TEST(dreLightHelperTest, TheChannelValueBlendsTheTwoKeysAroundIt)
{
    dreLightHelper helper;
    const float intensities[4] = {10.0f, 20.0f, 30.0f, 40.0f};
    const float alphas[4] = {0.0f, 0.5f, 1.0f, 0.25f};
    for (uint32_t i = 0; i < 4; ++i)
    {
        helper.m_intensities[i] = intensities[i];
        helper.m_alphas[i] = alphas[i];
    }
    struct Case
    {
        float m_value;
        float m_intensity;
        float m_alpha;
    };
    const Case cases[] = {
        {2.25f, 32.5f, 0.8125f}, // keys 2 and 3, t = 0.25
        {3.5f, 25.0f, 0.125f},   // key 3 and key 0
        {4.0f, 10.0f, 0.0f},     // key 0 and key 1, t = 0
        {0.0f, 10.0f, 0.0f},
    };
    for (const Case& c : cases)
    {
        const dreLightHelper::Blend blend = helper.blend(c.m_value);
        EXPECT_FLOAT_EQ(c.m_intensity, blend.m_intensity) << c.m_value;
        EXPECT_FLOAT_EQ(c.m_alpha, blend.m_alpha) << c.m_value;
    }

    // Red and blue half way: about 0.73 of each, not 0.5.
    helper.m_colours[0][0] = 1.0f;
    helper.m_colours[1][2] = 1.0f;
    const dreLightHelper::Blend colour = helper.blend(0.5f);
    EXPECT_NEAR(std::pow(0.5f, 1.0f / 2.2f), colour.m_colour[0], 1e-5f);
    EXPECT_NEAR(0.73f, colour.m_colour[0], 0.005f);
    EXPECT_EQ(0.0f, colour.m_colour[1]);
    EXPECT_NEAR(0.73f, colour.m_colour[2], 0.005f);
}

TEST(dreLightHelperTest, OnlyAHelperForThePlayerOrAForcedOneIsDriven)
{
    dreLightHelper helper;
    EXPECT_EQ(1.0f, helper.m_alphas[2]);
    EXPECT_TRUE(helper.m_enableForLightProbeVolumes);
    EXPECT_FALSE(helper.apply(1.0f, false));
    EXPECT_EQ(-1.0f, helper.getLastChannelValue());
    EXPECT_TRUE(helper.apply(1.5f, true));
    EXPECT_EQ(1.5f, helper.getLastChannelValue());
    helper.m_enableForPlayer = true;
    helper.m_intensities[2] = 8.0f;
    EXPECT_TRUE(helper.apply(2.0f, false));
    EXPECT_EQ(8.0f, helper.getLastBlend().m_intensity);
}

} // namespace
