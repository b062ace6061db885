// tvYawPitch.h
// A yaw-pitch angle pair in radians (yaw about the up axis z from +x, pitch
// up from the horizontal plane) with the wrapping arithmetic that cameras and
// aiming use. Differences and interpolation always take the short way round:
// every angle difference is wrapped to -pi..pi first.
#pragma once

#include <cstdint>

namespace CommonCore
{
class tvYawPitch
{
public:
    // The float values of 2 pi and pi that every wrap uses.
    static constexpr float TWO_PI = 6.2831855f;
    static constexpr float PI = 3.1415927f;

    // The empty pair (0, 0).
    tvYawPitch() = default;
    tvYawPitch(float yaw, float pitch) : m_yaw(yaw), m_pitch(pitch) {}

    // x wrapped to -pi..pi: fmod by 2 pi, then one turn added or removed.
    static float s_wrap(float x);

    // The angles of a unit direction (x, y, z). Straight up or down gives
    // yaw 0.
    static tvYawPitch s_fromDirection(const float (&direction)[3]);
    static tvYawPitch s_fromDirection(const float (&direction)[4]);
    // The unit direction of the pair into x, y, z; a fourth component is kept.
    void toDirection(float (&direction)[3]) const;
    void toDirection(float (&direction)[4]) const;

    bool isEmpty() const { return m_yaw == 0.0f && m_pitch == 0.0f; }

    // Per component, wrapped.
    tvYawPitch operator-(const tvYawPitch& other) const;
    // Per component, not wrapped.
    tvYawPitch operator+(const tvYawPitch& other) const
    {
        return tvYawPitch(m_yaw + other.m_yaw, m_pitch + other.m_pitch);
    }
    tvYawPitch operator*(float factor) const { return tvYawPitch(m_yaw * factor, m_pitch * factor); }
    // This pair moved towards target by t of the wrapped difference (t = 1
    // reaches target's angles up to a whole turn).
    tvYawPitch interpolate(const tvYawPitch& target, float t) const;
    // True when both wrapped differences lie strictly inside the tolerances.
    bool isNear(const tvYawPitch& other, float yawTolerance, float pitchTolerance) const;

    // target kept within base + min .. base + max, measured by the wrapped
    // difference target - base: the result is base + that difference, or
    // the bound that it passes. clamped (optional) tells whether a bound was
    // used.
    static float s_clampAround(float base, float target, float min, float max, bool* clamped = nullptr);
    // The wrapped yaw of to minus that of from; the vectors need not be unit
    // length. A zero vector counts as yaw 0.
    static float s_yawDifference(const float (&from)[3], const float (&to)[3]);

    // A 4x4 rotation, column-major (m[column * 4 + row]), composed as
    // Rz(yaw - pi/2) Ry(-pitch) Rx(roll) for column vectors: the roll applies
    // first. The fourth row and column are those of the identity.
    void getRotationMatrix(float roll, float (&matrix)[16]) const;

    float m_yaw = 0.0f;
    float m_pitch = 0.0f;
};

} // namespace CommonCore
