// danQuaternion.h
// Quaternion helpers of the animation system that the scene graph's
// samplers and blenders share. Header-only on purpose: the scene-graph
// library uses it without linking against the engine's display code.
// quatSlerp does not normalise its result; callers that need a unit
// quaternion normalise it themselves.
#pragma once

#include <cmath>
#include <cstdint>

namespace Tarvel
{
namespace danQuaternionDetail
{
constexpr float c_pi = 3.14159265358979f;
constexpr float c_halfPi = 1.57079632679490f;

// acos on [-1, 1] as sqrt(1 - x) times a degree-7 polynomial (absolute error
// about 2e-8 in exact arithmetic), mirrored for negative x.
inline float acosApprox(float x)
{
    const bool negative = x < 0.0f;
    float a = negative ? -x : x;
    if (a > 1.0f)
        a = 1.0f;
    float p = -0.0012624911f;
    p = p * a + 0.0066700901f;
    p = p * a - 0.0170881256f;
    p = p * a + 0.0308918810f;
    p = p * a - 0.0501743046f;
    p = p * a + 0.0889789874f;
    p = p * a - 0.2145988016f;
    p = p * a + 1.5707963050f;
    const float root = std::sqrt(1.0f - a);
    const float result = root * p;
    return negative ? c_pi - result : result;
}

// sin for any angle: folded into [-pi/2, pi/2], then an odd degree-11
// polynomial (error below 1e-7 there).
inline float sinApprox(float x)
{
    const float twoPi = 2.0f * c_pi;
    // Bring x into [-pi, pi]; angles here are small, so one division does.
    if (x > c_pi || x < -c_pi)
    {
        const float turns = x / twoPi;
        const float whole = float(int64_t(turns + (turns >= 0.0f ? 0.5f : -0.5f)));
        x -= whole * twoPi;
    }
    if (x > c_halfPi)
        x = c_pi - x;
    else if (x < -c_halfPi)
        x = -c_pi - x;
    const float x2 = x * x;
    float p = -2.5052108e-8f;
    p = p * x2 + 2.7557319e-6f;
    p = p * x2 - 1.9841270e-4f;
    p = p * x2 + 8.3333333e-3f;
    p = p * x2 - 1.6666667e-1f;
    p = p * x2 + 1.0f;
    return x * p;
}
} // namespace danQuaternionDetail

// Spherical blend of quaternions a and b (x, y, z, w) by fraction t into
// out (which may alias neither input). With c = dot(a, b): when c < 0, -a is
// used and the angle comes from |c|; when |c| is below threshold the weights
// are sin((1 - t) theta) / sin(theta) and sin(t theta) / sin(theta) with
// theta = acos(|c|), otherwise (nearly equal rotations) 1 - t and t. Not
// normalised.
inline void quatSlerp(float t, const float a[4], const float b[4], float threshold, float out[4])
{
    float c = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
    float sign = 1.0f;
    if (c < 0.0f)
    {
        c = -c;
        sign = -1.0f;
    }
    float weight0 = 1.0f - t;
    float weight1 = t;
    if (c < threshold)
    {
        const float theta = danQuaternionDetail::acosApprox(c);
        const float sinTheta = danQuaternionDetail::sinApprox(theta);
        // A threshold above 1 lets equal rotations through: keep the
        // linear weights rather than divide by zero.
        if (sinTheta > 0.0f)
        {
            weight0 = danQuaternionDetail::sinApprox((1.0f - t) * theta) / sinTheta;
            weight1 = danQuaternionDetail::sinApprox(t * theta) / sinTheta;
        }
    }
    weight0 *= sign;
    for (int32_t i = 0; i < 4; ++i)
        out[i] = a[i] * weight0 + b[i] * weight1;
}

// Sines and cosines of four angles (radians).
inline void sinCos4(const float angles[4], float sines[4], float cosines[4])
{
    for (int32_t i = 0; i < 4; ++i)
    {
        sines[i] = std::sin(angles[i]);
        cosines[i] = std::cos(angles[i]);
    }
}

// The unit quaternion (x, y, z, w) of a rotation given as three unit axis
// rows (row-vector convention: a point times the rows). Non-finite input
// gives the identity.
inline void quatFromRotationRows(const float m[3][3], float q[4])
{
    const float trace = m[0][0] + m[1][1] + m[2][2];
    if (trace > 0.0f)
    {
        const float s = 2.0f * std::sqrt(trace + 1.0f); // 4w
        q[0] = (m[1][2] - m[2][1]) / s;
        q[1] = (m[2][0] - m[0][2]) / s;
        q[2] = (m[0][1] - m[1][0]) / s;
        q[3] = 0.25f * s;
    }
    else if (m[0][0] > m[1][1] && m[0][0] > m[2][2])
    {
        const float s = 2.0f * std::sqrt(std::fmax(0.0f, 1.0f + m[0][0] - m[1][1] - m[2][2])); // 4x
        q[0] = 0.25f * s;
        q[1] = (m[0][1] + m[1][0]) / s;
        q[2] = (m[2][0] + m[0][2]) / s;
        q[3] = (m[1][2] - m[2][1]) / s;
    }
    else if (m[1][1] > m[2][2])
    {
        const float s = 2.0f * std::sqrt(std::fmax(0.0f, 1.0f + m[1][1] - m[0][0] - m[2][2])); // 4y
        q[0] = (m[0][1] + m[1][0]) / s;
        q[1] = 0.25f * s;
        q[2] = (m[1][2] + m[2][1]) / s;
        q[3] = (m[2][0] - m[0][2]) / s;
    }
    else
    {
        const float s = 2.0f * std::sqrt(std::fmax(0.0f, 1.0f + m[2][2] - m[0][0] - m[1][1])); // 4z
        q[0] = (m[2][0] + m[0][2]) / s;
        q[1] = (m[1][2] + m[2][1]) / s;
        q[2] = 0.25f * s;
        q[3] = (m[0][1] - m[1][0]) / s;
    }
    if (!std::isfinite(q[0]) || !std::isfinite(q[1]) || !std::isfinite(q[2]) || !std::isfinite(q[3]))
    {
        q[0] = q[1] = q[2] = 0.0f;
        q[3] = 1.0f;
    }
}

// The three axis rows of the rotation of a unit quaternion (x, y, z, w), in
// the convention of quatFromRotationRows.
inline void rotationRowsFromQuat(const float q[4], float m[3][3])
{
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    m[0][0] = 1.0f - 2.0f * (y * y + z * z);
    m[0][1] = 2.0f * (x * y + z * w);
    m[0][2] = 2.0f * (x * z - y * w);
    m[1][0] = 2.0f * (x * y - z * w);
    m[1][1] = 1.0f - 2.0f * (x * x + z * z);
    m[1][2] = 2.0f * (y * z + x * w);
    m[2][0] = 2.0f * (x * z + y * w);
    m[2][1] = 2.0f * (y * z - x * w);
    m[2][2] = 1.0f - 2.0f * (x * x + y * y);
}

} // namespace Tarvel
