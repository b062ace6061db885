/*
 * Converts between direction vectors and yaw/pitch angles in radians, with z as the up axis, and
 * compares, blends and limits such angles. Differences between angles pass through s_wrap, so they
 * follow the short way round the circle. Sums built on those differences are not wrapped again, so
 * results may lie outside -PI to PI.
 */
#include "common/commoncore/tvYawPitch.h"

#include <cmath>

namespace CommonCore
{
float tvYawPitch::s_wrap(float x)
{
    // fmod keeps the sign of x and leaves a value within one turn, so a single correction is
    // enough: 3.5 becomes about -2.78.
    float r = std::fmod(x, TWO_PI);
    if (r > PI)
        r -= TWO_PI;
    else if (r < -PI)
        r += TWO_PI;
    return r;
}

tvYawPitch tvYawPitch::s_fromDirection(const float (&direction)[3])
{
    // A normalised vector may come out a rounding step longer than 1; asin
    // and the square root would turn that into NaN.
    float z = direction[2];
    if (z > 1.0f)
        z = 1.0f;
    else if (z < -1.0f)
        z = -1.0f;
    tvYawPitch result;
    result.m_pitch = std::asin(z);
    const float c = std::sqrt(1.0f - z * z);
    // Straight up or down leaves c at 0, where yaw has no meaning and the division would fail, so
    // yaw is 0.
    result.m_yaw = c != 0.0f ? std::atan2(direction[1] / c, direction[0] / c) : 0.0f;
    return result;
}

tvYawPitch tvYawPitch::s_fromDirection(const float (&direction)[4])
{
    const float xyz[3] = {direction[0], direction[1], direction[2]};
    return s_fromDirection(xyz);
}

void tvYawPitch::toDirection(float (&direction)[3]) const
{
    const float cosPitch = std::cos(m_pitch);
    direction[0] = std::cos(m_yaw) * cosPitch;
    direction[1] = std::sin(m_yaw) * cosPitch;
    direction[2] = std::sin(m_pitch);
}

void tvYawPitch::toDirection(float (&direction)[4]) const
{
    float xyz[3];
    toDirection(xyz);
    // The fourth component is left as the caller had it.
    direction[0] = xyz[0];
    direction[1] = xyz[1];
    direction[2] = xyz[2];
}

tvYawPitch tvYawPitch::operator-(const tvYawPitch& other) const
{
    return tvYawPitch(s_wrap(m_yaw - other.m_yaw), s_wrap(m_pitch - other.m_pitch));
}

tvYawPitch tvYawPitch::interpolate(const tvYawPitch& target, float t) const
{
    // From yaw 3.0 to -3.0 the wrapped step is about 0.28, so t = 0.5 gives about 3.14 and t = 1
    // about 3.28, not -3.0.
    return tvYawPitch(m_yaw + t * s_wrap(target.m_yaw - m_yaw), m_pitch + t * s_wrap(target.m_pitch - m_pitch));
}

bool tvYawPitch::isNear(const tvYawPitch& other, float yawTolerance, float pitchTolerance) const
{
    return std::fabs(s_wrap(other.m_yaw - m_yaw)) < yawTolerance &&
           std::fabs(s_wrap(other.m_pitch - m_pitch)) < pitchTolerance;
}

// min and max are offsets from base, not absolute angles. With base 3.0, target -3.0 and max 0.1,
// the offset 0.28 is cut and the result is 3.1. An offset equal to a bound does not count as
// clamped.
float tvYawPitch::s_clampAround(float base, float target, float min, float max, bool* clamped)
{
    const float e = s_wrap(target - base);
    bool usedBound = true;
    float result;
    if (e > max)
        result = base + max;
    else if (e < min)
        result = base + min;
    else
    {
        result = base + e;
        usedBound = false;
    }
    if (clamped != nullptr)
        *clamped = usedBound;
    return result;
}

namespace
{
// The yaw of a direction of any length, by the rule of s_fromDirection.
float yawOf(const float (&v)[3])
{
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length == 0.0f)
        return 0.0f;
    // s_fromDirection derives the horizontal length from z alone, which holds only for unit
    // vectors.
    const float unit[3] = {v[0] / length, v[1] / length, v[2] / length};
    return tvYawPitch::s_fromDirection(unit).m_yaw;
}
} // namespace

float tvYawPitch::s_yawDifference(const float (&from)[3], const float (&to)[3])
{
    return s_wrap(yawOf(to) - yawOf(from));
}

void tvYawPitch::getRotationMatrix(float roll, float (&matrix)[16]) const
{
    const float sx = std::sin(roll);
    const float cx = std::cos(roll);
    const float sy = std::sin(-m_pitch);
    const float cy = std::cos(-m_pitch);
    const float sz = std::sin(m_yaw - PI * 0.5f);
    const float cz = std::cos(m_yaw - PI * 0.5f);
    const float czsy = cz * sy;
    const float szsy = sz * sy;
    // Stored column after column, with no translation. Yaw PI/2 with zero pitch and roll gives the
    // identity, because yaw is taken less a quarter turn.
    const float columns[16] = {
        cz * cy,
        sz * cy,
        -sy,
        0.0f, //
        czsy * sx - sz * cx,
        szsy * sx + cz * cx,
        cy * sx,
        0.0f, //
        czsy * cx + sz * sx,
        szsy * cx - cz * sx,
        cy * cx,
        0.0f, //
        0.0f,
        0.0f,
        0.0f,
        1.0f,
    };
    for (uint32_t i = 0; i < 16; ++i)
        matrix[i] = columns[i];
}

} // namespace CommonCore
