/*
 * Evaluates keyframed curves and moves single values and vectors smoothly towards a target. For a
 * curve, a search finds the keys around a time, a coefficient from 0 to 1 places the time between
 * them, and the segment is shaped by the lower key's mode and by the upper key's, the two results
 * being blended by that coefficient. The keys found are pointers into the curve's points, which
 * must not change while they are in use. Smoothed values keep their motion state between calls,
 * and update advances it by dt according to the mode; a turn reuses the Bezier segments and the
 * spring.
 */
#include "common/commoncore/tvCurve.h"

#include "common/commoncore/tvYawPitch.h"

#include <cmath>

namespace CommonCore
{
namespace
{
// The bounds of the key searches: the largest float, not infinity, so that a
// key at that time is never found.
constexpr float MAX_TIME = 3.4028235e38f;
// Automatic handles reach 0.33 (not a third) of the segment's duration.
constexpr float AUTO_HANDLE = 0.33f;
// The slope of a vertical manual tangent.
constexpr float VERTICAL_SLOPE = 3.4028235e38f;
// Above this cosine between two directions SPHERICAL interpolates the
// direction on the sphere; below it, component by component.
constexpr float SPHERICAL_MIN_COSINE = 0.7f;
// Above this cosine the sphere is flat enough for linear weights.
constexpr float SLERP_LINEAR_COSINE = 0.999f;
constexpr double PI_D = 3.14159265358979323846;

// One component of a segment: the two keys' times and values, the slopes at
// them and the time lengths of their handles.
struct Segment
{
    float m_lowerTime;
    float m_upperTime;
    float m_a;
    float m_b;
    float m_s0;
    float m_s1;
    float m_w0;
    float m_w1;
};

// NaN fails both comparisons, so a solution that came out undefined counts as no root.
bool inUnitRange(double tau) { return tau >= 0.0 && tau <= 1.0; }

// The first root in 0..1 of A t^3 + B t^2 + C t + D; false when none.
bool solveCubic(double A, double B, double C, double D, double& tau)
{
    // D is the start time minus the target time, so 0 means the target is the start itself.
    // Answering 0 at once makes u = 0 give the first key's value exactly.
    if (D == 0.0)
    {
        tau = 0.0;
        return true;
    }
    if (A != 0.0)
    {
        // The equation is divided by A, and Q, R and delta are the usual terms of the cubic
        // formula: a positive delta means one real root, a negative one three distinct real roots,
        // and zero repeated roots. Subtracting beta / 3 undoes the shift that removes the squared
        // term.
        const double beta = B / A;
        const double Q = (3.0 * C / A - beta * beta) / 9.0;
        const double R = ((9.0 * C / A - 2.0 * beta * beta) * beta - 27.0 * D / A) / 54.0;
        const double delta = Q * Q * Q + R * R;
        const double betaThird = beta / 3.0;
        if (delta > 0.0)
        {
            const double root = std::sqrt(delta);
            tau = std::cbrt(R + root) + std::cbrt(R - root) - betaThird;
        }
        else if (delta < 0.0)
        {
            // Rounding may push the ratio a hair beyond -1..1, where acos
            // has no value.
            double ratio = R / std::sqrt(-(Q * Q * Q));
            if (ratio > 1.0)
                ratio = 1.0;
            else if (ratio < -1.0)
                ratio = -1.0;
            // A negative delta requires a negative Q, so the square roots have positive arguments.
            // The three roots differ by steps of 2 pi / 3 in the cosine's angle; they are tried in
            // turn, starting with the largest, and the first within 0..1 is taken.
            const double theta = std::acos(ratio);
            const double k = 2.0 * std::sqrt(-Q);
            tau = k * std::cos(theta / 3.0) - betaThird;
            if (!inUnitRange(tau))
                tau = k * std::cos((theta + 2.0 * PI_D) / 3.0) - betaThird;
            if (!inUnitRange(tau))
                tau = k * std::cos((theta + 4.0 * PI_D) / 3.0) - betaThird;
        }
        else
        {
            // With A = 4, B = -6, C = 3 and D = -0.5, which a turn's last phase gives halfway
            // through, Q and R are both 0 and tau is 0.5.
            tau = static_cast<float>(2.0 * std::cbrt(R) - betaThird);
        }
    }
    else if (B != 0.0)
    {
        const double disc = C * C - 4.0 * B * D;
        if (disc > 0.0)
        {
            const double root = std::sqrt(disc);
            tau = (-C - root) / (2.0 * B);
            if (!inUnitRange(tau))
                tau = (root - C) / (2.0 * B);
        }
        else if (disc < 0.0)
        {
            return false;
        }
        else
        {
            tau = -C / (2.0 * B);
        }
    }
    else
    {
        // Evenly spaced handles make the time a straight line of tau; the
        // quadratic formula would divide by zero here.
        if (C == 0.0)
            return false;
        tau = -D / C;
    }
    return inUnitRange(tau);
}

double lerpD(double a, double b, double t) { return a + (b - a) * t; }

// The weighted Bezier from (lower time, a) to (upper time, b) at u; 0 when
// the curve's time never reaches the target time.
float weightedBezier(const Segment& s, float u)
{
    // The inner control points lie a handle's length in time from their keys, and the slope times
    // that length away in value: from a key at (0, 0) with slope 2 and handle 0.33 the point is
    // (0.33, 0.66).
    const float x0 = s.m_lowerTime;
    const float y0 = s.m_a;
    const float x3 = s.m_upperTime;
    const float y3 = s.m_b;
    const float x1 = x0 + s.m_w0;
    const float y1 = y0 + s.m_s0 * s.m_w0;
    const float x2 = x3 - s.m_w1;
    const float y2 = y3 - s.m_s1 * s.m_w1;
    const float target = (1.0f - u) * s.m_lowerTime + u * s.m_upperTime;

    const double dx0 = x0;
    const double dx1 = x1;
    const double dx2 = x2;
    const double dx3 = x3;
    // These are the coefficients of the curve's time as a polynomial of tau, minus the target.
    // Automatic handles on a segment from 0 to 1 give A = -0.02, B = 0.03 and C = 0.99, so time
    // and tau nearly agree.
    const double A = dx3 - dx0 + 3.0 * dx1 - 3.0 * dx2;
    const double B = 3.0 * dx0 - 6.0 * dx1 + 3.0 * dx2;
    const double C = 3.0 * dx1 - 3.0 * dx0;
    const double D = dx0 - static_cast<double>(target);
    double tau = 0.0;
    if (!solveCubic(A, B, C, D, tau))
        return 0.0f;

    const double y01 = lerpD(y0, y1, tau);
    const double y12 = lerpD(y1, y2, tau);
    const double y23 = lerpD(y2, y3, tau);
    const double y012 = lerpD(y01, y12, tau);
    const double y123 = lerpD(y12, y23, tau);
    return static_cast<float>(lerpD(y012, y123, tau));
}

// The value of one component of a segment shaped by mode at u.
float shapeSegment(int32_t mode, const Segment& s, float u)
{
    // The easing shapes run from a at u = 0 to b at u = 1. For a = 0, b = 10 and u = 0.25,
    // EASE_IN_P1 gives 0.625, EASE_OUT_P1 4.375 and EASE_INOUT_P1 1.25, from f = 0.5 and m = 5.
    // The two halves of an in-out shape meet at a + m when f is 1.
    const float a = s.m_a;
    const float b = s.m_b;
    const float delta = b - a;
    const float T = s.m_upperTime - s.m_lowerTime;
    const float m = delta / 2.0f;
    // T u / (T / 2) is 2u up to rounding; keys of equal time would make it
    // 0 / 0.
    const float f = T != 0.0f ? T * u / (T / 2.0f) : 2.0f * u;
    switch (mode)
    {
    case STEP:
        return u >= 1.0f ? b : a;
    case LINEAR:
    case SPHERICAL:
        return a + delta * u;
    case EASE_IN_P1:
        return a + delta * (u * u);
    case EASE_OUT_P1:
        return a - delta * (u - 2.0f) * u;
    case EASE_INOUT_P1:
        if (f < 1.0f)
            return a + m * (f * f);
        return a - m * ((f - 1.0f) * (f - 3.0f) - 1.0f);
    case EASE_IN_P2:
        return a + delta * (u * u * u);
    case EASE_OUT_P2:
    {
        const float g = u - 1.0f;
        return a + delta * (g * g * g + 1.0f);
    }
    case EASE_INOUT_P2:
    {
        if (f < 1.0f)
            return a + m * (f * f * f);
        const float g = f - 2.0f;
        return a + m * (g * g * g + 2.0f);
    }
    case EASE_IN_P3:
        return a + delta * (u * u * u * u);
    case EASE_OUT_P3:
    {
        const float g = u - 1.0f;
        return a - delta * (g * g * g * g - 1.0f);
    }
    case EASE_INOUT_P3:
    {
        if (f < 1.0f)
            return a + m * (f * f * f * f);
        const float g = f - 2.0f;
        return a - m * (g * g * g * g - 2.0f);
    }
    case SPLINE_HERMITE_AUTO:
    case SPLINE_HERMITE_MANUAL:
    {
        // The slopes are per unit of time while the Hermite weights work on u, so both are scaled
        // by the duration T. The handle lengths play no part here.
        const float u2 = u * u;
        const float u3 = u2 * u;
        return a * (2.0f * u3 - 3.0f * u2 + 1.0f) + b * (3.0f * u2 - 2.0f * u3) + T * s.m_s0 * (u3 - 2.0f * u2 + u) +
               T * s.m_s1 * (u3 - u2);
    }
    case SPLINE_BEZIER_AUTO:
    case SPLINE_BEZIER_MANUAL:
        return weightedBezier(s, u);
    default:
        return 0.0f;
    }
}

float component(const tvCurveFloat3& v, int32_t axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }

// Slope and handle length of a manual tangent (dt, d).
void tangentSlope(float dt, float d, float& slope, float& weight)
{
    if (dt != 0.0f)
    {
        slope = d / dt;
        weight = dt;
    }
    else
    {
        // The slope is a large finite number, not infinity, because weightedBezier multiplies it
        // by the handle length: times 0 it gives 0 and the handle sits on the key, where infinity
        // would give NaN.
        slope = d > 0.0f ? VERTICAL_SLOPE : (d < 0.0f ? -VERTICAL_SLOPE : 0.0f);
        weight = 0.0f;
    }
}

// The segment of one value component between the lower and upper keys (both
// present), with automatic slopes unless manual keys give theirs.
Segment makeSegment(const tvSLowerUpperInterpKeys& keys, int32_t axis, bool allowManual)
{
    const tvCurvePoint& lower = *keys.m_lower;
    const tvCurvePoint& upper = *keys.m_upper;
    Segment s;
    s.m_lowerTime = lower.m_time;
    s.m_upperTime = upper.m_time;
    s.m_a = component(lower.m_value, axis);
    s.m_b = component(upper.m_value, axis);
    const float T = s.m_upperTime - s.m_lowerTime;

    // The automatic slope at a key runs between its two neighbours: with the previous key at (0,
    // 0) and the upper at (2, 4), the slope at the lower key is 2. Without the outer neighbour it
    // stays 0 and the curve is flat at that key.
    s.m_s0 = 0.0f;
    if (keys.m_previous != nullptr)
    {
        const float dt = upper.m_time - keys.m_previous->m_time;
        if (dt != 0.0f)
            s.m_s0 = (s.m_b - component(keys.m_previous->m_value, axis)) / dt;
    }
    s.m_s1 = 0.0f;
    if (keys.m_next != nullptr)
    {
        const float dt = keys.m_next->m_time - lower.m_time;
        if (dt != 0.0f)
            s.m_s1 = (component(keys.m_next->m_value, axis) - s.m_a) / dt;
    }
    s.m_w0 = AUTO_HANDLE * T;
    s.m_w1 = AUTO_HANDLE * T;

    // Each end follows its own key's mode, so a manual key can face an automatic one. A manual
    // tangent holds its time length in x and its change of value in y.
    if (allowManual)
    {
        if (tvIsManualSplineInterpolation(lower.m_mode))
            tangentSlope(lower.m_outTangent.x, lower.m_outTangent.y, s.m_s0, s.m_w0);
        if (tvIsManualSplineInterpolation(upper.m_mode))
            tangentSlope(upper.m_inTangent.x, upper.m_inTangent.y, s.m_s1, s.m_w1);
    }
    return s;
}

// The scalar segment value: 0 without a lower key, the lower value without
// an upper key.
float scalarSegment(const tvSLowerUpperInterpKeys& keys, int32_t mode, float u)
{
    if (keys.m_lower == nullptr)
        return 0.0f;
    if (keys.m_upper == nullptr)
        return keys.m_lower->m_value.y;
    return shapeSegment(mode, makeSegment(keys, 1, true), u);
}

float length(const tvCurveFloat3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// SPHERICAL on whole vectors: close directions turn on the sphere while the
// length changes linearly; others (and zero vectors, which have no
// direction) go component by component.
tvCurveFloat3 sphericalSegment(const tvCurveFloat3& a, const tvCurveFloat3& b, float u)
{
    const float lengthA = length(a);
    const float lengthB = length(b);
    if (lengthA > 0.0f && lengthB > 0.0f)
    {
        const tvCurveFloat3 dirA = a * (1.0f / lengthA);
        const tvCurveFloat3 dirB = b * (1.0f / lengthB);
        const float cosine = dirA.x * dirB.x + dirA.y * dirB.y + dirA.z * dirB.z;
        if (cosine > SPHERICAL_MIN_COSINE)
        {
            float weightA;
            float weightB;
            // Dividing by the sine of a tiny angle would magnify rounding errors, and a cosine
            // that rounding pushed above 1 has no acos. Both cases fall within about 2.6 degrees
            // and take the linear weights.
            if (cosine > SLERP_LINEAR_COSINE)
            {
                weightA = 1.0f - u;
                weightB = u;
            }
            else
            {
                const float angle = std::acos(cosine);
                const float recipSin = 1.0f / std::sin(angle);
                weightA = std::sin((1.0f - u) * angle) * recipSin;
                weightB = std::sin(u * angle) * recipSin;
            }
            const tvCurveFloat3 direction = dirA * weightA + dirB * weightB;
            return direction * (lengthA + (lengthB - lengthA) * u);
        }
    }
    return a + (b - a) * u;
}

tvCurveFloat3 vectorSegment(const tvSLowerUpperInterpKeys& keys, int32_t mode, float u)
{
    if (keys.m_lower == nullptr)
        return tvCurveFloat3();
    if (keys.m_upper == nullptr)
        return keys.m_lower->m_value;
    // Spherical turning needs the whole vector, while the other modes are worked out per axis.
    // Manual tangents do not apply there: they hold one time and one change of value, not three.
    if (mode == SPHERICAL)
        return sphericalSegment(keys.m_lower->m_value, keys.m_upper->m_value, u);
    return {shapeSegment(mode, makeSegment(keys, 0, false), u), shapeSegment(mode, makeSegment(keys, 1, false), u),
            shapeSegment(mode, makeSegment(keys, 2, false), u)};
}

// The tangents of s_initialiseKeyCurveTangents from a search made just
// before the key: along the line from the lower key to the next one.
void neighbourTangents(const tvSLowerUpperInterpKeys& keys, float keyTime, tvCurveFloat3& inTangent,
                       tvCurveFloat3& outTangent)
{
    // The search just before the key makes lower its predecessor and next its successor. With
    // lower (0, 0), the key at time 1 and next (3, 6), the handles are 0.33 and 0.66 long and the
    // slope is 2, giving tangents (0.33, 0.66) and (0.66, 1.32). A missing neighbour makes the
    // slope 0.
    const tvCurvePoint* lower = keys.m_lower;
    const tvCurvePoint* next = keys.m_next;
    float wi = 0.0f;
    float wo = 0.0f;
    float slope = 0.0f;
    if (lower != nullptr)
        wi = AUTO_HANDLE * (keyTime - lower->m_time);
    if (next != nullptr)
        wo = AUTO_HANDLE * (next->m_time - keyTime);
    if (lower != nullptr && next != nullptr)
    {
        const float dt = next->m_time - lower->m_time;
        if (dt != 0.0f)
            slope = (next->m_value.y - lower->m_value.y) / dt;
    }
    inTangent = {wi, wi * slope, 0.0f};
    outTangent = {wo, wo * slope, 0.0f};
}

// The search that makes the key itself the upper key.
constexpr float TANGENT_SEARCH_OFFSET = 0.01f;
} // namespace

bool tvIsSplineInterpolation(int32_t mode)
{
    return mode == SPLINE_HERMITE_AUTO || mode == SPLINE_HERMITE_MANUAL || mode == SPLINE_BEZIER_AUTO ||
           mode == SPLINE_BEZIER_MANUAL;
}

bool tvIsManualSplineInterpolation(int32_t mode)
{
    return mode == SPLINE_HERMITE_MANUAL || mode == SPLINE_BEZIER_MANUAL;
}

bool tvSLowerUpperInterpKeys::isConstant(const tvCurve& curve, float time) const
{
    if (m_lower == nullptr)
        return false;
    // The upper key's mode decides when there is one. The final test compares addresses, so the
    // keys must come from this very curve.
    const tvCurvePoint* deciding = m_upper != nullptr ? m_upper : m_lower;
    if (deciding->m_mode == STEP)
        return true;
    return m_lower->m_time > time && !curve.m_points.empty() && m_lower == &curve.m_points[0];
}

void tvInterpolation::s_findLowerUpperInterpKeys(const tvCurve& curve, tvSLowerUpperInterpKeys& keys, float time)
{
    keys = tvSLowerUpperInterpKeys();
    // One pass over the points, which need not be sorted, finds the latest key at or before time
    // and the earliest after it: keys at 0, 1 and 2 with time 1 give lower 1 and upper 2. Among
    // equal times the last stored point becomes the lower key, the first stored the upper.
    // lowerBound starts at 0, so a key at a negative time is not taken as the lower key.
    float upperBound = MAX_TIME;
    float lowerBound = 0.0f;
    for (const tvCurvePoint& point : curve.m_points)
    {
        if (point.m_time > time && point.m_time < upperBound)
        {
            keys.m_upper = &point;
            upperBound = point.m_time;
        }
        if (point.m_time <= time && point.m_time >= lowerBound)
        {
            if (keys.m_lower != nullptr)
                keys.m_isFirst = false;
            keys.m_lower = &point;
            lowerBound = point.m_time;
        }
    }
    // The outer neighbours serve the automatic slopes and tangents, so they are searched only when
    // the upper key is a spline key. Otherwise m_previous and m_next stay as the reset left them.
    if (keys.m_upper == nullptr || !tvIsSplineInterpolation(keys.m_upper->m_mode))
        return;

    float previousBound = 0.0f;
    float nextBound = MAX_TIME;
    for (const tvCurvePoint& point : curve.m_points)
    {
        if (keys.m_lower != nullptr && point.m_time >= previousBound && point.m_time < keys.m_lower->m_time &&
            point.m_time <= time)
        {
            keys.m_previous = &point;
            previousBound = point.m_time;
        }
        if (point.m_time > keys.m_upper->m_time && point.m_time < nextBound)
        {
            keys.m_next = &point;
            nextBound = point.m_time;
        }
    }
}

float tvInterpolation::s_computeCoefficient(float time, const tvSLowerUpperInterpKeys& keys)
{
    // Without an upper key the result is 0; without a lower key, or with both at one time, it is
    // 1, which also avoids 0 / 0. Keys at 1 and 3 with time 1.5 give 0.25.
    if (keys.m_upper == nullptr)
        return 0.0f;
    if (keys.m_lower == nullptr || keys.m_lower->m_time == keys.m_upper->m_time)
        return 1.0f;
    const float u = (time - keys.m_lower->m_time) / (keys.m_upper->m_time - keys.m_lower->m_time);
    if (u < 0.0f)
        return 0.0f;
    if (u > 1.0f)
        return 1.0f;
    return u;
}

float tvInterpolation::s_evaluateKeyFloat(const tvSLowerUpperInterpKeys& keys, float u)
{
    // A missing key counts as STEP. The lower key's shape dominates near the start, the upper
    // key's near the end: from 0 to 10 at u = 0.5, LINEAR gives 5 and EASE_IN_P1 2.5, so the blend
    // is 3.75. Equal modes give that mode's plain shape.
    const int32_t lowerMode = keys.m_lower != nullptr ? keys.m_lower->m_mode : STEP;
    const int32_t upperMode = keys.m_upper != nullptr ? keys.m_upper->m_mode : STEP;
    const float fromLower = scalarSegment(keys, lowerMode, u);
    const float fromUpper = scalarSegment(keys, upperMode, u);
    return fromLower + (fromUpper - fromLower) * u;
}

tvCurveFloat3 tvInterpolation::s_evaluateKeyFloat3(const tvSLowerUpperInterpKeys& keys, float u)
{
    const int32_t lowerMode = keys.m_lower != nullptr ? keys.m_lower->m_mode : STEP;
    const int32_t upperMode = keys.m_upper != nullptr ? keys.m_upper->m_mode : STEP;
    const tvCurveFloat3 fromLower = vectorSegment(keys, lowerMode, u);
    const tvCurveFloat3 fromUpper = vectorSegment(keys, upperMode, u);
    return fromLower + (fromUpper - fromLower) * u;
}

void tvInterpolation::s_initialiseKeyCurveTangents(const tvCurve* curve, tvCurvePoint* key)
{
    if (curve == nullptr || key == nullptr)
        return;
    if (!tvIsManualSplineInterpolation(key->m_mode))
    {
        key->m_inTangent = tvCurveFloat3();
        key->m_outTangent = tvCurveFloat3();
        return;
    }
    tvSLowerUpperInterpKeys keys;
    // Searching slightly before the key makes the key itself the upper one. This relies on the key
    // being in the curve already and on no other key lying in the 0.01 before it, which would be
    // found instead.
    s_findLowerUpperInterpKeys(*curve, keys, key->m_time - TANGENT_SEARCH_OFFSET);
    tvCurveFloat3 inTangent;
    tvCurveFloat3 outTangent;
    neighbourTangents(keys, key->m_time, inTangent, outTangent);
    key->m_inTangent = inTangent;
    key->m_outTangent = outTangent;
}

float tvCurveHelper::s_evaluate(const tvCurve* curve, float time)
{
    if (curve == nullptr)
        return 0.0f;
    tvSLowerUpperInterpKeys keys;
    tvInterpolation::s_findLowerUpperInterpKeys(*curve, keys, time);
    // Both keys are required here, so times before the first key and from the last key on give 0.
    // The vector versions ask for a lower key alone and hold its value after the last key.
    if (keys.m_lower == nullptr || keys.m_upper == nullptr)
        return 0.0f;
    return tvInterpolation::s_evaluateKeyFloat(keys, tvInterpolation::s_computeCoefficient(time, keys));
}

bool tvCurveHelper::s_evaluateFloat3(const tvCurve& curve, float time, tvCurveFloat3& out)
{
    tvSLowerUpperInterpKeys keys;
    tvInterpolation::s_findLowerUpperInterpKeys(curve, keys, time);
    if (keys.m_lower == nullptr)
        return false;
    out = tvInterpolation::s_evaluateKeyFloat3(keys, tvInterpolation::s_computeCoefficient(time, keys));
    return true;
}

bool tvCurveHelper::s_evaluateSplittedFloat3(const tvStaticArray<tvCurve, 3>& curves, float time, tvCurveFloat3& out)
{
    float* components[3] = {&out.x, &out.y, &out.z};
    for (uint32_t axis = 0; axis < 3; ++axis)
    {
        // Each axis has its own curve and its own search. If one has no lower key the function
        // stops there, and the axes handled before it have already been written to out.
        tvSLowerUpperInterpKeys keys;
        tvInterpolation::s_findLowerUpperInterpKeys(curves[axis], keys, time);
        if (keys.m_lower == nullptr)
            return false;
        *components[axis] =
            tvInterpolation::s_evaluateKeyFloat(keys, tvInterpolation::s_computeCoefficient(time, keys));
    }
    return true;
}

void tvCurveHelper::s_computeTangentsAt(const tvCurve& curve, const tvCurvePoint& key, tvEInterpolationMode mode,
                                        tvCurveFloat3& inTangent, tvCurveFloat3& outTangent)
{
    inTangent = tvCurveFloat3();
    outTangent = tvCurveFloat3();
    tvSLowerUpperInterpKeys keys;
    tvInterpolation::s_findLowerUpperInterpKeys(curve, keys, key.m_time - TANGENT_SEARCH_OFFSET);
    if (keys.m_upper == nullptr)
        return;
    if (mode == LINEAR)
    {
        if (keys.m_lower != nullptr)
        {
            // The linear tangent holds the plain difference in value over a fixed x of 1, whatever
            // the time between the keys: from 2 to 5 it is (1, 3).
            const tvCurveFloat3 toKey = {1.0f, key.m_value.y - keys.m_lower->m_value.y, 0.0f};
            inTangent = toKey;
            outTangent = toKey;
        }
        return;
    }
    if (tvIsSplineInterpolation(mode))
        neighbourTangents(keys, key.m_time, inTangent, outTangent);
}

const tvCurvePoint* findCurvePoint(const tvVector<tvCurvePoint>& points, const tvCurvePoint& key, int32_t* index)
{
    // The first point equal in the compared fields wins, with floats compared exactly. Failure
    // gives points.end(), not null, and an index of -1, so callers must test against the end.
    for (uint32_t i = 0; i < points.size(); ++i)
    {
        const tvCurvePoint& p = points[i];
        if (p.m_userData == key.m_userData && p.m_time == key.m_time && p.m_id == key.m_id &&
            p.m_value == key.m_value && p.m_inTangent == key.m_inTangent && p.m_outTangent == key.m_outTangent &&
            p.m_mode == key.m_mode && p.m_userFlags == key.m_userFlags)
        {
            if (index != nullptr)
                *index = static_cast<int32_t>(i);
            return &p;
        }
    }
    if (index != nullptr)
        *index = -1;
    return points.end();
}

// ---------------------------------------------------------------------------
// Smoothed values

namespace
{
// Plain values count as arrived within this distance, angles within
// ANGLE_ARRIVAL (radians).
constexpr float PLAIN_ARRIVAL = 0.01f;
constexpr float ANGLE_ARRIVAL = 1e-4f;
// A turn smaller than this (30 degrees) skips the Bezier of its first and
// last phases.
constexpr float SMALL_TURN = 0.5235988f;
} // namespace

tvSmoothedValue::tvSmoothedValue(float current, float parameter)
    : m_current(current), m_target(current), m_parameter(parameter), m_start(current), m_lastTarget(current)
{
}

void tvSmoothedValue::setTargetValue(const float& target) { m_target = target; }

void tvSmoothedValue::setTarget(float target, bool restart)
{
    m_target = target;
    // updateTurn measures from m_start and m_elapsed without watching for a new target, so for a
    // turn it is the restart that begins the motion afresh. The linear and sine modes notice a new
    // target through m_lastTarget.
    if (restart)
    {
        m_start = m_current;
        m_elapsed = 0.0f;
    }
}

void tvSmoothedValue::reset(float value)
{
    m_current = value;
    m_target = value;
    m_start = value;
    m_lastTarget = value;
    m_elapsed = 0.0f;
    m_velocity = 0.0f;
}

void tvSmoothedValue::update(float dt)
{
    // m_parameter depends on the mode: a duration for linear and sine, a rate for exponential and
    // a smoothing time for the spring. A turn does not use it.
    switch (m_mode)
    {
    case MODE_LINEAR:
        updateLinear(dt);
        break;
    case MODE_SINE_EASE_OUT:
        updateSineEaseOut(dt);
        break;
    case MODE_EXPONENTIAL:
    {
        // The rate is capped at 1 so that a long frame lands on the target instead of passing it.
        // With parameter 4, dt = 0.1 covers 40 percent of the remaining distance, and dt = 0.5 the
        // whole of it.
        const float rate = dt * m_parameter;
        m_current += (m_target - m_current) * (rate < 1.0f ? rate : 1.0f);
        break;
    }
    case MODE_SPRING:
        springStep(m_target, m_parameter, dt);
        break;
    case MODE_TURN:
        updateTurn(dt);
        break;
    default:
        break;
    }
}

void tvSmoothedValue::updateLinear(float dt)
{
    if (m_target != m_lastTarget)
    {
        m_start = m_current;
        // Wrapping has to come before m_lastTarget is stored: with the raw angle stored, the next
        // update would see a changed target and restart.
        if (!m_plain)
        {
            m_start = tvYawPitch::s_wrap(m_start);
            m_target = tvYawPitch::s_wrap(m_target);
        }
        // Remembering the new target keeps the motion running from this
        // start; without it every frame would restart from the current value
        // and the value would never arrive.
        m_lastTarget = m_target;
        m_elapsed = 0.0f;
    }
    if (m_start == m_target)
        return;
    m_elapsed += dt;
    if (m_elapsed < m_parameter)
    {
        m_current = m_start + (m_target - m_start) * m_elapsed / m_parameter;
    }
    else
    {
        m_current = m_target;
        m_start = m_target;
        m_lastTarget = m_target;
        m_elapsed = 0.0f;
    }
}

void tvSmoothedValue::updateSineEaseOut(float dt)
{
    if (m_target != m_lastTarget)
    {
        m_start = m_current;
        m_lastTarget = m_target;
        m_elapsed = 0.0f;
    }
    if (m_start == m_target)
        return;
    float difference = m_target - m_start;
    if (!m_plain)
        difference = tvYawPitch::s_wrap(difference);
    m_elapsed += dt;
    if (m_elapsed < m_parameter)
    {
        // The sine rises fast and flattens towards the end: at half the duration about 71 percent
        // of the way is done.
        m_current = m_start + difference * std::sin(m_elapsed / m_parameter * tvYawPitch::PI / 2.0f);
    }
    else
    {
        m_current = m_target;
        m_start = m_target;
        m_elapsed = 0.0f;
    }
}

void tvSmoothedValue::springStep(float target, float smoothingTime, float dt)
{
    if (m_current == target)
        return;
    if (smoothingTime <= 0.0f)
    {
        m_current = target;
        return;
    }
    // One step of a critically damped spring. e approximates exp(-x) by a fraction that stays
    // between 0 and 1 for positive x, so a long frame does not make the motion blow up. With a
    // smoothing time of 1 and dt = 0.016, omega is 8, x is 0.128 and e is about 0.88.
    const float omega = 8.0f / smoothingTime;
    const float x = omega * dt;
    const float e = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
    if (m_plain)
    {
        const float t1 = (m_velocity + omega * (m_current - target)) * dt;
        m_velocity = (m_velocity - omega * t1) * e;
        m_current = target + (m_current - target + t1) * e;
        // The spring closes in without quite meeting the target, so a plain value is put onto it
        // within the arrival distance; hasArrived tests for equality and relies on this.
        if (std::fabs(target - m_current) < PLAIN_ARRIVAL)
        {
            m_current = target;
            m_velocity = 0.0f;
        }
        return;
    }
    if (std::fabs(target - m_current) < ANGLE_ARRIVAL)
        return;
    // The spring runs from 0 towards the short-way difference, and the
    // position it reaches is added to the current angle.
    const float difference = tvYawPitch::s_wrap(target - m_current);
    const float t1 = (m_velocity + omega * (0.0f - difference)) * dt;
    m_velocity = (m_velocity - omega * t1) * e;
    m_current += difference + (0.0f - difference + t1) * e;
}

void tvSmoothedValue::updateTurn(float dt)
{
    m_elapsed += dt;
    const float sign = m_target > m_start ? 1.0f : -1.0f;
    const float D = m_turnDelay;
    const float L = m_turnDuration;
    // The delay lasts up to D, the first phase up to g, the main phase up to h and the last up to
    // end. With D = 0.5, L = 2 and both percentages at 25, g is 1, h is 2 and end is 2.5.
    const float g = D + L * m_turnStartPercent / 100.0f;
    const float h = D + L - L * m_turnEndPercent / 100.0f;
    const float end = D + L;
    const bool smallTurn = std::fabs(m_target - m_start) < SMALL_TURN;

    float phase;
    if (m_elapsed < g)
    {
        // During the delay the value waits at the start (the first phase's
        // Bezier has no value before its own start).
        if (smallTurn || m_elapsed < D)
        {
            phase = m_start;
        }
        else
        {
            // This phase starts and ends at m_start; with a positive start slope it swings away
            // from the target in between. It is entered only when D <= m_elapsed < g, so g - D is
            // not 0, and the two divisions below are guarded by their branches in the same way.
            const Segment s = {D, g, m_start, m_start, 0.0f, sign * m_turnStartSlope, 1.0f, 1.0f};
            phase = weightedBezier(s, (m_elapsed - D) / (g - D));
        }
    }
    else if (m_elapsed < h)
    {
        const Segment s = {g, h, m_start, m_target, sign * m_turnEndSlope, -sign * m_turnEndSlope, 1.0f, 1.0f};
        phase = weightedBezier(s, (m_elapsed - g) / (h - g));
        // With a positive end slope the second handle lies beyond the target, so the value is held
        // between start and target.
        const float low = m_start < m_target ? m_start : m_target;
        const float high = m_start < m_target ? m_target : m_start;
        phase = phase < low ? low : (phase > high ? high : phase);
    }
    else if (m_elapsed < end)
    {
        if (smallTurn)
        {
            phase = m_target;
        }
        else
        {
            // With a positive end slope the last phase goes past the target and returns: halfway
            // through, the value is 0.375 times m_turnEndSlope beyond it.
            const Segment s = {0.0f, 1.0f, m_target, m_target, sign * m_turnEndSlope, 0.0f, 1.0f, 1.0f};
            phase = weightedBezier(s, (m_elapsed - h) / (end - h));
        }
    }
    else
    {
        phase = m_target;
        m_turnActive = false;
        m_mode = MODE_LINEAR;
    }
    // The phase is a moving target, not the value itself: the spring follows it with a smoothing
    // time of 1, which rounds off the joints between phases. Once the turn is over, updateLinear
    // covers the distance left from the next update on.
    springStep(phase, 1.0f, dt);
}

bool tvSmoothedValue::hasArrived() const
{
    if (m_mode == MODE_EXPONENTIAL)
        return std::fabs(m_target - m_current) < (m_plain ? PLAIN_ARRIVAL : ANGLE_ARRIVAL);
    return m_current == m_target;
}

void tvSmoothedValue::copyTo(tvSmoothedValue& other) const
{
    // Mode, start, elapsed time and last target stay those of other, so a linear or sine motion
    // there restarts from the copied value if the target is new to it.
    other.setTargetValue(m_target);
    other.m_parameter = m_parameter;
    other.m_current = m_current;
    other.m_velocity = m_velocity;
}

void tvSmoothedVector3::update(float dt)
{
    if (m_current == m_target)
        return;
    if (m_smoothingTime <= 0.0f)
    {
        m_current = m_target;
        return;
    }
    const float omega = 8.0f / m_smoothingTime;
    const float x = omega * dt;
    const float e = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
    const tvCurveFloat3 offset = m_current - m_target;
    const tvCurveFloat3 t1 = (m_velocity + offset * omega) * dt;
    m_velocity = (m_velocity - t1 * omega) * e;
    m_current = m_target + (offset + t1) * e;
    const tvCurveFloat3 left = m_target - m_current;
    // The test is on the squared distance, so 1e-4 means a distance of 0.01. The three components
    // arrive together, and the velocity is cleared with them.
    if (left.x * left.x + left.y * left.y + left.z * left.z < 1e-4f)
    {
        m_current = m_target;
        m_velocity = tvCurveFloat3();
    }
}

} // namespace CommonCore
