/*
 * Checks a yaw and pitch pair: wrapping, conversion to and from direction vectors, arithmetic,
 * clamping and the rotation matrix. Angles are in radians; yaw runs from the x axis towards y, and
 * pitch rises towards z. Several cases sit close to plus or minus pi, where a plain subtraction
 * would go the long way round.
 */
#include "common/commoncore/tvYawPitch.h"

#include <gtest/gtest.h>

#include <cmath>

using CommonCore::tvYawPitch;

namespace
{
constexpr float PI = 3.1415927f;
}

TEST(tvYawPitch, Wrap)
{
    struct Case
    {
        float in;
        float out;
    };
    // 7 lies past pi, so one turn comes off: 7 - 6.2832 = 0.7168. The 4 pi case needs two turns
    // removed, and pi itself must not flip to -pi.
    const Case cases[] = {
        {0.0f, 0.0f},
        {0.5f, 0.5f},
        {3.0f * PI / 2.0f, -PI / 2.0f},
        {-3.0f * PI / 2.0f, PI / 2.0f},
        {7.0f, 7.0f - 2 * PI},
        {-7.0f, -7.0f + 2 * PI},
        {PI, PI},
        {4.0f * PI + 0.25f, 0.25f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(tvYawPitch::s_wrap(c.in), c.out, 2e-6f) << c.in;
}

TEST(tvYawPitch, DirectionsRoundTrip)
{
    // With x and y both zero the vector has no heading, and the yaw must come out as exactly 0.
    const float up[3] = {0, 0, 1};
    const tvYawPitch straightUp = tvYawPitch::s_fromDirection(up);
    EXPECT_EQ(straightUp.m_yaw, 0.0f);
    EXPECT_FLOAT_EQ(straightUp.m_pitch, PI / 2.0f);

    // A normalised vector a rounding step too long must not give NaN.
    const float tooLong[3] = {0, 0, 1.0000001f};
    EXPECT_FLOAT_EQ(tvYawPitch::s_fromDirection(tooLong).m_pitch, PI / 2.0f);

    // The pitches stay short of a quarter turn and the yaws within half a turn; beyond that the
    // same direction would come back as a different pair.
    for (const tvYawPitch& angles : {tvYawPitch(0.3f, 0.2f), tvYawPitch(-2.5f, -1.0f), tvYawPitch(PI / 2, 0)})
    {
        float direction[4] = {0, 0, 0, 7.0f};
        angles.toDirection(direction);
        EXPECT_EQ(direction[3], 7.0f); // the fourth component is kept
        const tvYawPitch back = tvYawPitch::s_fromDirection(direction);
        EXPECT_NEAR(back.m_yaw, angles.m_yaw, 1e-5f);
        EXPECT_NEAR(back.m_pitch, angles.m_pitch, 1e-5f);
    }
}

TEST(tvYawPitch, ArithmeticTakesTheShortWay)
{
    const tvYawPitch a(3.0f, 0.5f);
    const tvYawPitch b(-3.0f, -0.5f);
    // The plain yaw difference is -3 - 3 = -6; wrapping adds a turn and leaves 0.2832.
    const tvYawPitch difference = b - a;
    EXPECT_NEAR(difference.m_yaw, 2 * PI - 6.0f, 1e-5f);
    EXPECT_FLOAT_EQ(difference.m_pitch, -1.0f);

    // Half of 0.2832 on top of 3 lands on pi. Averaging 3 and -3 directly would give 0, facing the
    // opposite way.
    const tvYawPitch half = a.interpolate(b, 0.5f);
    EXPECT_NEAR(half.m_yaw, 3.0f + (PI - 3.0f), 1e-5f);
    EXPECT_FLOAT_EQ(half.m_pitch, 0.0f);

    const tvYawPitch sum = a + b * 2.0f;
    EXPECT_FLOAT_EQ(sum.m_yaw, -3.0f); // sums are not wrapped
    EXPECT_TRUE(tvYawPitch().isEmpty());

    // Here the yaw is 0.05 off once the turn is removed and the pitch is 0.05 off, both inside
    // 0.1. The next check fails on pitch alone, 0.15 off.
    EXPECT_TRUE(a.isNear(tvYawPitch(3.0f - 2 * PI + 0.05f, 0.45f), 0.1f, 0.1f));
    EXPECT_FALSE(a.isNear(tvYawPitch(3.0f, 0.35f), 0.1f, 0.1f));
}

TEST(tvYawPitch, ClampAround)
{
    struct Case
    {
        float base;
        float target;
        float result;
        bool clamped;
    };
    // The bounds are offsets from the base, applied to the wrapped difference: from 3 to 0 is -3,
    // held at -0.5, giving 2.5. From 3 to -3 the result is 3.2832, which is not wrapped back below
    // pi.
    const Case cases[] = {
        {0.0f, 1.0f, 0.5f, true},  {0.0f, -1.0f, -0.5f, true},
        {0.0f, 0.2f, 0.2f, false}, {3.0f, -3.0f, 3.0f + (2 * PI - 6.0f), false}, // wrapped difference 0.28
        {3.0f, 0.0f, 2.5f, true},                                                // 3 radians away: the lower bound
    };
    for (const Case& c : cases)
    {
        // Starts as the opposite of the expected answer, so the call has to write the flag in both
        // outcomes.
        bool clamped = !c.clamped;
        EXPECT_NEAR(tvYawPitch::s_clampAround(c.base, c.target, -0.5f, 0.5f, &clamped), c.result, 1e-5f)
            << c.base << " " << c.target;
        EXPECT_EQ(clamped, c.clamped) << c.base << " " << c.target;
    }
    EXPECT_FLOAT_EQ(tvYawPitch::s_clampAround(0.0f, 1.0f, -0.5f, 0.5f), 0.5f); // no flag wanted
}

TEST(tvYawPitch, YawDifferenceOfVectors)
{
    const float east[3] = {2, 0, 0};
    const float north[3] = {0, 5, 1};
    // The small negative y puts this yaw just above -pi; exactly on the axis it would sit on the
    // seam between pi and -pi.
    const float west[3] = {-1, -0.001f, 0};
    const float zero[3] = {0, 0, 0};
    EXPECT_NEAR(tvYawPitch::s_yawDifference(east, north), PI / 2, 1e-5f);
    EXPECT_NEAR(tvYawPitch::s_yawDifference(north, east), -PI / 2, 1e-5f);
    EXPECT_NEAR(tvYawPitch::s_yawDifference(east, west), -PI + 0.001f, 1e-4f);
    // A zero vector counts as yaw 0.
    EXPECT_FLOAT_EQ(tvYawPitch::s_yawDifference(zero, north), PI / 2);
}

TEST(tvYawPitch, RotationMatrixIsARotation)
{
    for (const tvYawPitch& angles : {tvYawPitch(0, 0), tvYawPitch(0.7f, -0.3f), tvYawPitch(-2.0f, 1.2f)})
    {
        for (float roll : {0.0f, 0.4f})
        {
            float m[16];
            angles.getRotationMatrix(roll, m);
            for (int32_t i = 0; i < 3; ++i)
            {
                EXPECT_EQ(m[i * 4 + 3], 0.0f);
                EXPECT_EQ(m[12 + i], 0.0f);
                for (int32_t j = 0; j < 3; ++j)
                {
                    // Rows of unit length at right angles to one another give 1 on the diagonal
                    // and 0 elsewhere.
                    const float dot = m[i * 4] * m[j * 4] + m[i * 4 + 1] * m[j * 4 + 1] + m[i * 4 + 2] * m[j * 4 + 2];
                    EXPECT_NEAR(dot, i == j ? 1.0f : 0.0f, 1e-5f);
                }
            }
            EXPECT_EQ(m[15], 1.0f);
            if (roll == 0.0f)
            {
                // Without roll the local y axis points along the yaw.
                EXPECT_NEAR(m[4], std::cos(angles.m_yaw), 1e-5f);
                EXPECT_NEAR(m[5], std::sin(angles.m_yaw), 1e-5f);
                EXPECT_NEAR(m[6], 0.0f, 1e-6f);
            }
        }
    }
}
