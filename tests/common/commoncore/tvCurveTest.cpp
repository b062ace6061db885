/*
 * Checks curve evaluation and value smoothing against numbers worked out by hand. The curve tests
 * build small key sets, then look at the neighbouring keys a search finds or at the evaluated
 * value, in scalar and 3-vector form. Found keys are pointers into the curve's own point array, so
 * the curve has to stay alive and unresized while a search result is in use. The smoothing tests
 * set a target and step the value by fixed time slices, checking the path as well as the end.
 */
#include "common/commoncore/tvCurve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>

using namespace CommonCore;

namespace
{
// The scalar goes into y with x and z at 0, since y is the component the scalar evaluation
// returns. Tangents keep their defaults, so tests of manual modes set them afterwards.
tvCurvePoint key(float time, float y, tvEInterpolationMode mode = LINEAR)
{
    tvCurvePoint point;
    point.m_time = time;
    point.m_value = {0.0f, y, 0.0f};
    point.m_mode = mode;
    return point;
}

tvCurvePoint key3(float time, tvCurveFloat3 value, tvEInterpolationMode mode = LINEAR)
{
    tvCurvePoint point = key(time, 0.0f, mode);
    point.m_value = value;
    return point;
}

// Points keep the given order and nothing is sorted, so expected indices are positions in the
// list.
tvCurve curveOf(std::initializer_list<tvCurvePoint> points)
{
    tvCurve curve;
    for (const tvCurvePoint& point : points)
        curve.m_points.push_back(point);
    return curve;
}

// The result points into curve.m_points, so pass a named curve that outlives the keys, not a
// temporary.
tvSLowerUpperInterpKeys search(const tvCurve& curve, float time)
{
    tvSLowerUpperInterpKeys keys;
    tvInterpolation::s_findLowerUpperInterpKeys(curve, keys, time);
    return keys;
}

// Index of a found key in the curve, -1 for none.
int32_t indexOf(const tvCurve& curve, const tvCurvePoint* point)
{
    return point == nullptr ? -1 : static_cast<int32_t>(point - curve.m_points.data());
}

// The weighted Bezier value found independently: bisection of the
// monotonic time polynomial, then the Bernstein form of the value.
double referenceBezier(double t0, double a, double t1, double b, double s0, double w0, double s1, double w1, double u)
{
    // The weights are handle lengths in time, so a handle's height is slope times weight. While
    // neither weight exceeds t1 - t0, the inner control times stay inside the segment, time rises
    // with tau and bisection is valid.
    const double x[4] = {t0, t0 + w0, t1 - w1, t1};
    const double y[4] = {a, a + s0 * w0, b - s1 * w1, b};
    auto bernstein = [](const double(&p)[4], double tau)
    {
        const double r = 1.0 - tau;
        return r * r * r * p[0] + 3.0 * r * r * tau * p[1] + 3.0 * r * tau * tau * p[2] + tau * tau * tau * p[3];
    };
    const double target = (1.0 - u) * t0 + u * t1;
    double lo = 0.0;
    double hi = 1.0;
    // Two hundred halvings exceed what a double can resolve, so no stopping test is needed.
    for (int32_t i = 0; i < 200; ++i)
    {
        const double mid = (lo + hi) / 2.0;
        (bernstein(x, mid) < target ? lo : hi) = mid;
    }
    return bernstein(y, (lo + hi) / 2.0);
}
} // namespace

// ---------------------------------------------------------------------------
// Key search

TEST(tvCurve, SearchFindsNeighboursInUnsortedKeys)
{
    // Position 0 holds time 2, position 1 time 0, position 2 time 3 and position 3 time 1. At 1.5
    // the lower key is therefore position 3 and the upper key position 0.
    const tvCurve curve = curveOf({key(2, 20), key(0, 0), key(3, 30), key(1, 10)});
    struct Case
    {
        float time;
        int32_t lower;
        int32_t upper;
        bool isFirst;
    };
    const Case cases[] = {
        {-0.5f, -1, 1, true}, {0.0f, 1, 3, true}, {0.5f, 1, 3, true},
        {1.5f, 3, 0, false},  {2.0f, 0, 2, true}, // unsorted: the key at 2 comes first and no later key beats it
        {5.0f, 2, -1, false},
    };
    for (const Case& c : cases)
    {
        const tvSLowerUpperInterpKeys keys = search(curve, c.time);
        EXPECT_EQ(indexOf(curve, keys.m_lower), c.lower) << c.time;
        EXPECT_EQ(indexOf(curve, keys.m_upper), c.upper) << c.time;
        EXPECT_EQ(keys.m_isFirst, c.isFirst) << c.time;
    }
}

// A key exactly at the time counts: at 1.0 the keys at 0 and 1 both qualify, so the flag is
// already false.
TEST(tvCurve, IsFirstForSortedKeysMeansAtMostOneKeyUpToTheTime)
{
    const tvCurve curve = curveOf({key(0, 0), key(1, 10), key(2, 20)});
    EXPECT_TRUE(search(curve, 0.5f).m_isFirst);
    EXPECT_FALSE(search(curve, 1.0f).m_isFirst);
    EXPECT_FALSE(search(curve, 1.5f).m_isFirst);
}

// On a tie the lower search replaces its candidate and the upper search keeps it, so a jump
// between two keys at time 1 resolves to the second key from 1.0 on.
TEST(tvCurve, EqualTimesLaterLowerAndFirstUpperWin)
{
    const tvCurve curve = curveOf({key(1, 1), key(1, 2)});
    EXPECT_EQ(indexOf(curve, search(curve, 1.0f).m_lower), 1);
    EXPECT_EQ(indexOf(curve, search(curve, 0.5f).m_upper), 0);
}

// The key at -1 lies before time 0 and is still not accepted as lower. Both evaluations then act
// as if the curve had not begun: the scalar form gives 0, the vector form returns false and leaves
// its output alone.
TEST(tvCurve, NegativeTimeKeyIsNeverTheLowerKey)
{
    const tvCurve curve = curveOf({key(-1, 5), key(1, 10)});
    const tvSLowerUpperInterpKeys keys = search(curve, 0.0f);
    EXPECT_EQ(keys.m_lower, nullptr);
    EXPECT_EQ(indexOf(curve, keys.m_upper), 1);
    EXPECT_EQ(tvCurveHelper::s_evaluate(&curve, 0.0f), 0.0f);
    tvCurveFloat3 out{7, 7, 7};
    EXPECT_FALSE(tvCurveHelper::s_evaluateFloat3(curve, 0.0f, out));
    EXPECT_EQ(out.x, 7.0f);
    // A negative key can still be the upper key of an earlier time.
    EXPECT_EQ(indexOf(curve, search(curve, -2.0f).m_upper), 0);
}

// The upper key's mode triggers the search for the outer neighbours. At 1.5 the segment runs from
// key 1 to key 2, so making key 2 a spline fills in keys 0 and 3 although key 1 is still linear.
TEST(tvCurve, NeighboursAreSearchedOnlyForSplineUpperKeys)
{
    tvCurve curve = curveOf({key(0, 0), key(1, 10), key(2, 20), key(3, 30)});
    tvSLowerUpperInterpKeys keys = search(curve, 1.5f);
    EXPECT_EQ(keys.m_previous, nullptr);
    EXPECT_EQ(keys.m_next, nullptr);

    curve.m_points[2].m_mode = SPLINE_BEZIER_AUTO;
    keys = search(curve, 1.5f);
    EXPECT_EQ(indexOf(curve, keys.m_previous), 0);
    EXPECT_EQ(indexOf(curve, keys.m_next), 3);

    // At the first key there is no previous key; after the last no next.
    curve.m_points[1].m_mode = SPLINE_HERMITE_AUTO;
    keys = search(curve, 0.5f);
    EXPECT_EQ(keys.m_previous, nullptr);
    EXPECT_EQ(indexOf(curve, keys.m_next), 2);
}

// The coefficient is the share of the segment already passed, (2.5 - 1) / (3 - 1) = 0.75. With a
// key missing on one side there is no length to divide by, so a fixed 0 or 1 is returned.
TEST(tvCurve, CoefficientCases)
{
    const tvCurve curve = curveOf({key(1, 0), key(3, 0)});
    EXPECT_EQ(tvInterpolation::s_computeCoefficient(2.5f, search(curve, 2.5f)), 0.75f);
    EXPECT_EQ(tvInterpolation::s_computeCoefficient(5.0f, search(curve, 5.0f)), 0.0f); // no upper key
    EXPECT_EQ(tvInterpolation::s_computeCoefficient(0.5f, search(curve, 0.5f)), 1.0f); // no lower key
}

// With an upper key present, its mode decides: STEP on key 0 does not make 0.5 constant because
// key 1 is LINEAR. The lower key's mode counts once there is no upper key.
TEST(tvCurve, IsConstant)
{
    const tvCurve curve = curveOf({key(0, 0, STEP), key(1, 10), key(2, 20, STEP)});
    EXPECT_TRUE(search(curve, 1.5f).isConstant(curve, 1.5f));  // upper key STEP
    EXPECT_FALSE(search(curve, 0.5f).isConstant(curve, 0.5f)); // upper key LINEAR
    EXPECT_TRUE(search(curve, 3.0f).isConstant(curve, 3.0f));  // no upper: the lower key is STEP
    const tvCurve late = curveOf({key(1, 0)});
    EXPECT_FALSE(search(late, 0.5f).isConstant(late, 0.5f)); // no lower key
    // Keys searched for another time: the first key lies after the time.
    const tvCurve firstAfter = curveOf({key(1, 0), key(2, 0)});
    EXPECT_TRUE(search(firstAfter, 1.5f).isConstant(firstAfter, 0.5f));
}

// ---------------------------------------------------------------------------
// Scalar evaluation

TEST(tvCurve, EveryShapeBetweenTwoKeysOfTheSameMode)
{
    // P1, P2 and P3 raise u to the second, third and fourth power: EASE_IN_P2 at 0.25 is 10 *
    // 0.25^3 = 0.15625. Ease-out mirrors this, 10 * (1 - 0.75^3) = 5.78125, and the first half of
    // ease-in-out is 10 * 4 * 0.25^3 = 0.625.
    struct Case
    {
        tvEInterpolationMode mode;
        float at25;
        float at75;
    };
    // Keys (0, 0) and (1, 10); both segments share the mode, so the blend
    // changes nothing.
    const Case cases[] = {
        {STEP, 0.0f, 0.0f},
        {LINEAR, 2.5f, 7.5f},
        {SPHERICAL, 2.5f, 7.5f},
        {EASE_IN_P1, 0.625f, 5.625f},
        {EASE_OUT_P1, 4.375f, 9.375f},
        {EASE_INOUT_P1, 1.25f, 8.75f},
        {EASE_IN_P2, 0.15625f, 4.21875f},
        {EASE_OUT_P2, 5.78125f, 9.84375f},
        {EASE_INOUT_P2, 0.625f, 9.375f},
        {EASE_IN_P3, 0.0390625f, 3.1640625f},
        {EASE_OUT_P3, 6.8359375f, 9.9609375f},
        {EASE_INOUT_P3, 0.3125f, 9.6875f},
        {SPLINE_HERMITE_AUTO, 1.5625f, 8.4375f},
        {static_cast<tvEInterpolationMode>(0x3), 0.0f, 0.0f},
    };
    for (const Case& c : cases)
    {
        // With two keys the automatic Hermite has flat ends, so 10 * (3u^2 - 2u^3) gives 1.5625 at
        // 0.25. The last row's mode holds the lower value, as STEP does.
        const tvCurve curve = curveOf({key(0, 0, c.mode), key(1, 10, c.mode)});
        EXPECT_FLOAT_EQ(tvCurveHelper::s_evaluate(&curve, 0.25f), c.at25) << std::hex << c.mode;
        EXPECT_FLOAT_EQ(tvCurveHelper::s_evaluate(&curve, 0.75f), c.at75) << std::hex << c.mode;
    }
}

// The scalar form needs a key on both sides and otherwise returns 0, so at 2.0, the time of the
// last key, it gives 0 and not 8. The vector form needs only a lower key and holds its value.
TEST(tvCurve, ScalarOutsideTheKeysIsZero)
{
    const tvCurve one = curveOf({key(0, 4)});
    EXPECT_EQ(tvCurveHelper::s_evaluate(&one, 0.5f), 0.0f);
    tvCurveFloat3 out;
    ASSERT_TRUE(tvCurveHelper::s_evaluateFloat3(one, 0.5f, out));
    EXPECT_EQ(out.y, 4.0f);

    const tvCurve two = curveOf({key(1, 4), key(2, 8)});
    EXPECT_EQ(tvCurveHelper::s_evaluate(&two, 0.5f), 0.0f);
    EXPECT_EQ(tvCurveHelper::s_evaluate(&two, 2.0f), 0.0f);
    EXPECT_EQ(tvCurveHelper::s_evaluate(nullptr, 1.5f), 0.0f);
    EXPECT_EQ(tvCurveHelper::s_evaluate(&two, 1.0f), 4.0f);
}

TEST(tvCurve, LowerShapeBlendsIntoUpperShape)
{
    // A = a (STEP below u = 1), B = a + delta / 2: A + (B - A) u = a + delta / 4.
    const tvCurve curve = curveOf({key(0, 2, STEP), key(2, 10, LINEAR)});
    // Here u = 0.5, A = 2 and B = 2 + 8 * 0.5 = 6, so the blend is 2 + 4 * 0.5 = 4. Using one
    // key's mode alone would give 2 or 6.
    EXPECT_FLOAT_EQ(tvCurveHelper::s_evaluate(&curve, 1.0f), 4.0f);
}

// An automatic slope spans the outer neighbours, at key 1 (20 - 0) / (2 - 0) = 10, which is the
// slope of the line. The times stay in the middle segment because an end key lacks a neighbour and
// gets a flat slope, which would bend the curve.
TEST(tvCurve, AutomaticHermiteFollowsAStraightLine)
{
    const tvCurve curve = curveOf({key(0, 0, SPLINE_HERMITE_AUTO), key(1, 10, SPLINE_HERMITE_AUTO),
                                   key(2, 20, SPLINE_HERMITE_AUTO), key(3, 30, SPLINE_HERMITE_AUTO)});
    for (float t : {1.1f, 1.5f, 1.9f})
        EXPECT_NEAR(tvCurveHelper::s_evaluate(&curve, t), t * 10.0f, 1e-4f) << t;
}

TEST(tvCurve, ManualHermiteTakesTheKeysTangents)
{
    // A tangent holds a time step in x and a value step in y, so the slope is 1 / 0.5 = 2. Both
    // keys have value 0, which leaves only the tangent's share: 2 * (0.125 - 0.5 + 0.5) = 0.25.
    tvCurve curve = curveOf({key(0, 0, SPLINE_HERMITE_MANUAL), key(1, 0, SPLINE_HERMITE_MANUAL)});
    curve.m_points[0].m_outTangent = {0.5f, 1.0f, 0.0f}; // slope 2
    // T s0 (u^3 - 2u^2 + u) at u = 0.5.
    EXPECT_FLOAT_EQ(tvCurveHelper::s_evaluate(&curve, 0.5f), 0.25f);
    // The automatic mode on the same keys ignores the tangent.
    curve.m_points[0].m_mode = SPLINE_HERMITE_AUTO;
    curve.m_points[1].m_mode = SPLINE_HERMITE_AUTO;
    EXPECT_FLOAT_EQ(tvCurveHelper::s_evaluate(&curve, 0.5f), 0.0f);
}

TEST(tvCurve, BezierMatchesAnIndependentSolution)
{
    struct Case
    {
        float outDt;
        float outDy;
        float inDt;
        float inDy;
    };
    // Handles of many lengths and slopes, sending the root search through
    // its different branches.
    const Case cases[] = {
        {0.33f, 0.0f, 0.33f, 0.0f},
        {0.1f, 1.0f, 0.6f, -2.0f},
        {0.6f, 3.0f, 0.1f, 0.5f},
        {0.9f, 0.0f, 0.9f, 0.0f},
        {0.05f, 0.2f, 0.05f, 0.2f},
        {0.5f, -1.0f, 0.25f, 4.0f},
        {1.0f / 3.0f, 1.0f, 1.0f / 3.0f, 1.0f},
        {2.0f / 3.0f, 1.0f, 2.0f / 3.0f, 1.0f}, // evenly spaced handles: time linear in tau
    };
    for (const Case& c : cases)
    {
        tvCurve curve = curveOf({key(1, 2, SPLINE_BEZIER_MANUAL), key(3, 6, SPLINE_BEZIER_MANUAL)});
        curve.m_points[0].m_outTangent = {c.outDt, c.outDy, 0.0f};
        curve.m_points[1].m_inTangent = {c.inDt, c.inDy, 0.0f};
        // The list stops before u = 1, because that is time 3, the last key, where the scalar form
        // returns 0 for lack of an upper key.
        for (float u : {0.0f, 0.1f, 0.25f, 0.5f, 0.75f, 0.9f})
        {
            // The curve stores a handle as a time and value step while the reference wants slope
            // and length, hence the division. A row with a zero dt would divide by zero here.
            const double expected = referenceBezier(1, 2, 3, 6, c.outDy / c.outDt, c.outDt, c.inDy / c.inDt, c.inDt, u);
            EXPECT_NEAR(tvCurveHelper::s_evaluate(&curve, 1.0f + 2.0f * u), expected, 2e-4)
                << "handles " << c.outDt << "," << c.outDy << " / " << c.inDt << "," << c.inDy << " at u " << u;
        }
    }
}

// Without outer neighbours the two halves mirror each other, so the values at u and 1 - u add up
// to 0 + 10.
TEST(tvCurve, BezierAutoStartsAtTheLowerValueAndIsSymmetric)
{
    const tvCurve curve = curveOf({key(0, 0, SPLINE_BEZIER_AUTO), key(1, 10, SPLINE_BEZIER_AUTO)});
    EXPECT_EQ(tvCurveHelper::s_evaluate(&curve, 0.0f), 0.0f); // D = 0: tau 0 at once
    EXPECT_NEAR(tvCurveHelper::s_evaluate(&curve, 0.5f), 5.0f, 1e-4f);
    EXPECT_NEAR(tvCurveHelper::s_evaluate(&curve, 0.25f) + tvCurveHelper::s_evaluate(&curve, 0.75f), 10.0f, 1e-4f);
}

TEST(tvCurve, EvenlySpacedHandlesGiveATimeLinearInTau)
{
    // Handles a third of the way on both sides make x(tau) a straight line
    // (no cubic or square term): the root is found all the same.
    tvCurve curve = curveOf({key(0, 0, SPLINE_BEZIER_MANUAL), key(3, 3, SPLINE_BEZIER_MANUAL)});
    // The segment is 3 long, so the control times are 0, 1, 2 and 3, and slope 1 gives the same
    // control values: the result equals the time. A root formula dividing by the cubic coefficient
    // would divide by 0.
    curve.m_points[0].m_outTangent = {1.0f, 1.0f, 0.0f};
    curve.m_points[1].m_inTangent = {1.0f, 1.0f, 0.0f};
    for (float t : {0.5f, 1.0f, 2.25f})
        EXPECT_FLOAT_EQ(tvCurveHelper::s_evaluate(&curve, t), t) << t;
}

TEST(tvCurve, VerticalManualTangentHasNoHandle)
{
    // dt = 0: an infinite slope with weight 0 collapses the handle onto the
    // key, exactly as a zero tangent does.
    tvCurve vertical = curveOf({key(0, 0, SPLINE_BEZIER_MANUAL), key(1, 10, SPLINE_BEZIER_MANUAL)});
    vertical.m_points[0].m_outTangent = {0.0f, 5.0f, 0.0f};
    vertical.m_points[1].m_inTangent = {0.0f, -5.0f, 0.0f};
    // The two curves differ only in their tangents and are compared for equality, so coming out
    // merely close is not enough.
    tvCurve flat = vertical;
    flat.m_points[0].m_outTangent = {};
    flat.m_points[1].m_inTangent = {};
    for (float t : {0.2f, 0.5f, 0.8f})
    {
        const float value = tvCurveHelper::s_evaluate(&vertical, t);
        EXPECT_TRUE(std::isfinite(value)) << t;
        EXPECT_EQ(value, tvCurveHelper::s_evaluate(&flat, t)) << t;
    }
}

TEST(tvCurve, KeysOfEqualTimeGiveTheUpperValue)
{
    // Only reachable through a hand-made key set: the blend and the
    // in-out shapes must not divide 0 by 0.
    tvCurve curve = curveOf({key(1, 0, EASE_INOUT_P2), key(1, 10, EASE_INOUT_P2)});
    // The search takes an upper key later than the time and a lower key at or before it, so it
    // cannot pair two keys at time 1. A segment of length 0 counts as fully passed, u = 1.
    tvSLowerUpperInterpKeys keys;
    keys.m_lower = &curve.m_points[0];
    keys.m_upper = &curve.m_points[1];
    const float u = tvInterpolation::s_computeCoefficient(1.0f, keys);
    EXPECT_EQ(u, 1.0f);
    EXPECT_FLOAT_EQ(tvInterpolation::s_evaluateKeyFloat(keys, u), 10.0f);
}

// ---------------------------------------------------------------------------
// 3-vector evaluation

TEST(tvCurve, Float3HoldsTheLastValueAndIgnoresManualTangents)
{
    tvCurve curve = curveOf({key3(0, {1, 2, 3}, SPLINE_HERMITE_MANUAL), key3(1, {3, 4, 5}, SPLINE_HERMITE_MANUAL)});
    curve.m_points[0].m_outTangent = {0.5f, 10.0f, 0.0f};
    tvCurveFloat3 out;
    ASSERT_TRUE(tvCurveHelper::s_evaluateFloat3(curve, 4.0f, out));
    EXPECT_EQ(out, (tvCurveFloat3{3, 4, 5}));

    ASSERT_TRUE(tvCurveHelper::s_evaluateFloat3(curve, 0.5f, out));
    EXPECT_FLOAT_EQ(out.x, 2.0f); // slopes 0 on both sides: the midpoint
    EXPECT_FLOAT_EQ(out.y, 3.0f);
    // The out slope 10 / 0.5 = 20 adds 20 * 0.125 = 2.5 to the midpoint, so the scalar form gives
    // 5.5.
    EXPECT_NE(tvCurveHelper::s_evaluate(&curve, 0.5f), 3.0f); // the scalar form does use them
}

// The lengths 1 and 2 differ on purpose, as direction and length are interpolated separately. The
// expected point is about (1.449, 0.388), where a mix by component would give (1.366, 0.5).
TEST(tvCurve, SphericalTurnsCloseDirectionsOnTheSphere)
{
    const float c30 = std::cos(0.5235988f);
    const float s30 = std::sin(0.5235988f);
    const tvCurve close = curveOf({key3(0, {1, 0, 0}, SPHERICAL), key3(1, {2 * c30, 2 * s30, 0}, SPHERICAL)});
    tvCurveFloat3 out;
    ASSERT_TRUE(tvCurveHelper::s_evaluateFloat3(close, 0.5f, out));
    // Direction halfway (15 degrees), length halfway (1.5).
    EXPECT_NEAR(out.x, 1.5f * std::cos(0.2617994f), 1e-5f);
    EXPECT_NEAR(out.y, 1.5f * std::sin(0.2617994f), 1e-5f);
    EXPECT_NEAR(out.z, 0.0f, 1e-6f);

    // Directions 90 degrees apart (cosine 0): component by component.
    const tvCurve apart = curveOf({key3(0, {1, 0, 0}, SPHERICAL), key3(1, {0, 2, 0}, SPHERICAL)});
    ASSERT_TRUE(tvCurveHelper::s_evaluateFloat3(apart, 0.5f, out));
    EXPECT_FLOAT_EQ(out.x, 0.5f);
    EXPECT_FLOAT_EQ(out.y, 1.0f);

    // A zero vector has no direction: linear as well, no NaN.
    const tvCurve zero = curveOf({key3(0, {0, 0, 0}, SPHERICAL), key3(1, {2, 0, 0}, SPHERICAL)});
    ASSERT_TRUE(tvCurveHelper::s_evaluateFloat3(zero, 0.25f, out));
    EXPECT_FLOAT_EQ(out.x, 0.5f);
}

// The curves are evaluated in order and out is written along the way. Curve 1 starts at 5, so at
// time 1 x is already 2 while y and z keep their old -1, although curve 2 has a key. After false,
// out may be half updated.
TEST(tvCurve, SplittedFloat3StopsAtTheFirstCurveWithoutALowerKey)
{
    tvStaticArray<tvCurve, 3> curves;
    curves[0] = curveOf({key(0, 1), key(2, 3)});
    curves[1] = curveOf({key(5, 9)});
    curves[2] = curveOf({key(0, 7)});
    tvCurveFloat3 out{-1, -1, -1};
    EXPECT_FALSE(tvCurveHelper::s_evaluateSplittedFloat3(curves, 1.0f, out));
    EXPECT_FLOAT_EQ(out.x, 2.0f);
    EXPECT_EQ(out.y, -1.0f);
    EXPECT_EQ(out.z, -1.0f);

    curves[1] = curveOf({key(0, 9)});
    ASSERT_TRUE(tvCurveHelper::s_evaluateSplittedFloat3(curves, 3.0f, out));
    EXPECT_EQ(out, (tvCurveFloat3{3, 9, 7})); // each holds its last value
}

// ---------------------------------------------------------------------------
// Tangents and key lookup

TEST(tvCurve, InitialiseTangentsAlongTheNeighbours)
{
    tvCurve curve = curveOf({key(0, 0, SPLINE_HERMITE_MANUAL), key(1, 10, SPLINE_BEZIER_MANUAL),
                             key(3, 40, SPLINE_HERMITE_MANUAL), key(4, 0, LINEAR)});
    curve.m_points[3].m_inTangent = {1, 1, 1};
    for (tvCurvePoint& point : curve.m_points)
        tvInterpolation::s_initialiseKeyCurveTangents(&curve, &point);

    // Both handles of key 1 share the slope across its neighbours, (40 - 0) / (3 - 0). Their
    // lengths are 0.33 of the gap on their own side: gaps of 1 and 2 give 0.33 and 0.66.
    const float slope = 40.0f / 3.0f;
    // Both neighbours.
    EXPECT_FLOAT_EQ(curve.m_points[1].m_inTangent.x, 0.33f);
    EXPECT_FLOAT_EQ(curve.m_points[1].m_inTangent.y, 0.33f * slope);
    EXPECT_FLOAT_EQ(curve.m_points[1].m_outTangent.x, 0.66f);
    EXPECT_FLOAT_EQ(curve.m_points[1].m_outTangent.y, 0.66f * slope);
    // Only a next key: no in-handle, flat.
    EXPECT_EQ(curve.m_points[0].m_inTangent, (tvCurveFloat3{0, 0, 0}));
    EXPECT_EQ(curve.m_points[0].m_outTangent, (tvCurveFloat3{0.33f, 0, 0}));
    // Key 2's upper key is itself, whose next key is searched: both sides.
    EXPECT_FLOAT_EQ(curve.m_points[2].m_inTangent.x, 0.66f);
    // Not a manual spline key: zeroed.
    EXPECT_EQ(curve.m_points[3].m_inTangent, (tvCurveFloat3{0, 0, 0}));

    // Only a lower key: flat, no out-handle.
    tvCurve last = curveOf({key(0, 0), key(2, 10, SPLINE_HERMITE_MANUAL)});
    tvInterpolation::s_initialiseKeyCurveTangents(&last, &last.m_points[1]);
    EXPECT_EQ(last.m_points[1].m_inTangent, (tvCurveFloat3{0.66f, 0, 0}));
    EXPECT_EQ(last.m_points[1].m_outTangent, (tvCurveFloat3{0, 0, 0}));

    tvInterpolation::s_initialiseKeyCurveTangents(nullptr, &last.m_points[1]); // ignored
    tvInterpolation::s_initialiseKeyCurveTangents(&last, nullptr);
}

// The mode argument selects the tangents, not the key's own mode, which stays an automatic
// Hermite. LINEAR gives the step from key 0, (1 - 0, 10 - 0), on both sides, the automatic spline
// gives weighted handles and easing gives zeros.
TEST(tvCurve, ComputeTangentsAtByMode)
{
    const tvCurve curve = curveOf({key(0, 0), key(1, 10, SPLINE_HERMITE_AUTO), key(3, 40)});
    tvCurveFloat3 in;
    tvCurveFloat3 out;
    tvCurveHelper::s_computeTangentsAt(curve, curve.m_points[1], LINEAR, in, out);
    EXPECT_EQ(in, (tvCurveFloat3{1, 10, 0}));
    EXPECT_EQ(out, (tvCurveFloat3{1, 10, 0}));

    tvCurveHelper::s_computeTangentsAt(curve, curve.m_points[1], SPLINE_BEZIER_AUTO, in, out);
    EXPECT_FLOAT_EQ(in.x, 0.33f);
    EXPECT_FLOAT_EQ(out.y, 0.66f * 40.0f / 3.0f);

    tvCurveHelper::s_computeTangentsAt(curve, curve.m_points[1], EASE_IN_P1, in, out);
    EXPECT_EQ(in, (tvCurveFloat3{0, 0, 0}));
    EXPECT_EQ(out, (tvCurveFloat3{0, 0, 0}));

    // A key past every other key has no upper key: zero.
    tvCurveHelper::s_computeTangentsAt(curve, key(9, 1), LINEAR, in, out);
    EXPECT_EQ(in, (tvCurveFloat3{0, 0, 0}));
}

// Of two equal keys the first wins, hence index 1. On failure the result is end() and the index is
// overwritten with -1; the index argument can be left out.
TEST(tvCurve, FindCurvePointComparesEveryField)
{
    tvCurve curve = curveOf({key(0, 0), key(1, 10), key(1, 10)});
    int32_t index = 99;
    EXPECT_EQ(findCurvePoint(curve.m_points, key(1, 10), &index), &curve.m_points[1]);
    EXPECT_EQ(index, 1);

    int dummy = 0;
    // Eight copies of a key that would match, each changed in one field, so a comparison that
    // skipped a field would find key 1 and fail.
    tvCurvePoint variants[8];
    for (tvCurvePoint& v : variants)
        v = key(1, 10);
    variants[0].m_userData = &dummy;
    variants[1].m_time = 1.5f;
    variants[2].m_id = 3;
    variants[3].m_value.z = 1;
    variants[4].m_inTangent.x = 1;
    variants[5].m_outTangent.y = 1;
    variants[6].m_mode = STEP;
    variants[7].m_userFlags = 1;
    for (const tvCurvePoint& v : variants)
    {
        EXPECT_EQ(findCurvePoint(curve.m_points, v, &index), curve.m_points.end());
        EXPECT_EQ(index, -1);
    }
    EXPECT_EQ(findCurvePoint(curve.m_points, variants[0]), curve.m_points.end());
}

// ---------------------------------------------------------------------------
// Smoothed values

namespace
{
// Starts at rest on from and heads for to. The parameter is a duration for linear and sine, a rate
// for exponential and a smoothing time for the spring. With plain false the number is an angle in
// radians, wrapping at 2 pi.
tvSmoothedValue smoothed(int32_t mode, float parameter, float from, float to, bool plain = true)
{
    tvSmoothedValue value(from, parameter);
    value.m_mode = mode;
    value.m_plain = plain;
    value.setTargetValue(to);
    return value;
}

// A holder that records what it is given, as the display animation's do.
class RecordingValue : public tvSmoothedValue
{
public:
    RecordingValue() : tvSmoothedValue(0.0f, 0.0f) {}
    // If copyTo wrote the target field directly, this override would not run and m_received would
    // stay 0. The base call keeps the normal effect of setting a target.
    void setTargetValue(const float& target) override
    {
        m_received = target;
        tvSmoothedValue::setTargetValue(target);
    }
    float m_received = 0.0f;
};
} // namespace

TEST(tvSmoothedValue, ConstructionResetAndSetTarget)
{
    tvSmoothedValue value(3.0f, 0.5f);
    EXPECT_EQ(value.m_current, 3.0f);
    EXPECT_EQ(value.m_target, 3.0f);
    EXPECT_EQ(value.m_mode, 0);
    EXPECT_TRUE(value.m_plain);
    EXPECT_TRUE(value.hasArrived());

    value.setTargetValue(5.0f);
    value.update(1.0f); // mode 0 does nothing
    EXPECT_EQ(value.m_current, 3.0f);

    value.m_current = 4.0f;
    value.m_elapsed = 2.0f;
    // A new move begins at the present value: the start becomes 4 and the elapsed time returns to
    // 0, so the 2 seconds set above do not count towards it.
    value.setTarget(6.0f, true);
    EXPECT_EQ(value.m_start, 4.0f);
    EXPECT_EQ(value.m_elapsed, 0.0f);

    value.m_velocity = 2.0f;
    value.reset(1.0f);
    EXPECT_EQ(value.m_current, 1.0f);
    EXPECT_EQ(value.m_lastTarget, 1.0f);
    EXPECT_EQ(value.m_velocity, 0.0f);
}

// The parameter is the duration, 1 second, so a quarter second covers a quarter of the 10. On
// arrival the start moves to the target, leaving later updates no distance to cover.
TEST(tvSmoothedValue, LinearArrivesOnTimeInEqualSteps)
{
    tvSmoothedValue value = smoothed(tvSmoothedValue::MODE_LINEAR, 1.0f, 0.0f, 10.0f);
    const float expected[] = {2.5f, 5.0f, 7.5f, 10.0f};
    for (float step : expected)
    {
        value.update(0.25f);
        EXPECT_FLOAT_EQ(value.m_current, step);
    }
    EXPECT_TRUE(value.hasArrived());
    EXPECT_EQ(value.m_start, 10.0f);
    value.update(0.25f);
    EXPECT_EQ(value.m_current, 10.0f);

    // A new target restarts from where the value is.
    value.setTargetValue(0.0f);
    value.update(0.5f);
    EXPECT_FLOAT_EQ(value.m_current, 5.0f);
}

// The shape is sin(pi / 2 * elapsed / duration): after 1 of 2 seconds that is sin(pi / 4), about
// 7.07 of 10. At the full duration the target is hit exactly.
TEST(tvSmoothedValue, SineEaseOut)
{
    tvSmoothedValue value = smoothed(tvSmoothedValue::MODE_SINE_EASE_OUT, 2.0f, 0.0f, 10.0f);
    value.update(1.0f);
    EXPECT_FLOAT_EQ(value.m_current, 10.0f * std::sin(3.1415927f / 4.0f));
    value.update(1.0f);
    EXPECT_EQ(value.m_current, 10.0f);

    // Angles take the short way: from 3 to -3 rises through pi.
    tvSmoothedValue angle = smoothed(tvSmoothedValue::MODE_SINE_EASE_OUT, 2.0f, 3.0f, -3.0f, false);
    angle.update(1.0f);
    // The plain difference is -6, but the way through pi is only 2 pi - 6, about 0.283, so the
    // value has to go up.
    EXPECT_GT(angle.m_current, 3.0f);
}

// An update covers dt * p of the remaining distance, 0.25 * 2 = 0.5, leaving 5 and then 2.5. Such
// halving only creeps closer, hence the tolerance in hasArrived.
TEST(tvSmoothedValue, ExponentialApproach)
{
    tvSmoothedValue value = smoothed(tvSmoothedValue::MODE_EXPONENTIAL, 2.0f, 0.0f, 10.0f);
    value.update(0.25f);
    EXPECT_FLOAT_EQ(value.m_current, 5.0f);
    value.update(0.25f);
    EXPECT_FLOAT_EQ(value.m_current, 7.5f);
    EXPECT_FALSE(value.hasArrived());
    value.m_current = 9.995f;
    EXPECT_TRUE(value.hasArrived()); // within 0.01
    value.update(1.0f);              // dt * p above 1: straight to the target
    EXPECT_EQ(value.m_current, 10.0f);
}

TEST(tvSmoothedValue, SpringJumpsWithoutSmoothingTime)
{
    tvSmoothedValue value = smoothed(tvSmoothedValue::MODE_SPRING, 0.0f, 0.0f, 10.0f);
    value.update(0.016f);
    EXPECT_EQ(value.m_current, 10.0f);
}

// The 120 frames are 2 seconds, four times the smoothing time. Since hasArrived accepts a small
// distance, the velocity check adds that the value has stopped and will not drift on.
TEST(tvSmoothedValue, SpringSettlesExactlyOnThePlainTarget)
{
    tvSmoothedValue value = smoothed(tvSmoothedValue::MODE_SPRING, 0.5f, 0.0f, 10.0f);
    float previous = 0.0f;
    for (int32_t frame = 0; frame < 120 && !value.hasArrived(); ++frame)
    {
        value.update(1.0f / 60.0f);
        EXPECT_GE(value.m_current, previous) << frame; // critically damped: no turning back
        previous = value.m_current;
    }
    EXPECT_TRUE(value.hasArrived());
    EXPECT_EQ(value.m_velocity, 0.0f);
}

TEST(tvSmoothedValue, AngleSpringTakesTheShortWay)
{
    tvSmoothedValue angle = smoothed(tvSmoothedValue::MODE_SPRING, 0.5f, 3.0f, -3.0f, false);
    angle.update(1.0f / 60.0f);
    EXPECT_GT(angle.m_current, 3.0f);
    for (int32_t frame = 0; frame < 300; ++frame)
        angle.update(1.0f / 60.0f);
    // The angle may settle at 2 pi - 3, about 3.283, which is the same direction as -3, so the
    // difference is taken modulo 2 pi.
    EXPECT_NEAR(std::remainder(angle.m_current - (-3.0f), 6.2831855f), 0.0f, 1e-3f);
}

TEST(tvSmoothedValue, TurnWaitsOutItsDelayThenEndsInLinearMode)
{
    // In degrees the targets are about 86 and 17, one on either side of the limit.
    for (float to : {1.5f, 0.3f}) // a large turn and one below 30 degrees
    {
        tvSmoothedValue value(0.0f, 0.5f);
        value.m_mode = tvSmoothedValue::MODE_TURN;
        value.m_turnActive = true;
        value.m_turnDelay = 0.5f;
        value.m_turnDuration = 1.0f;
        value.m_turnStartPercent = 25.0f;
        value.m_turnEndPercent = 25.0f;
        value.m_turnStartSlope = 2.0f;
        value.m_turnEndSlope = 2.0f;
        value.setTarget(to, true);

        for (int32_t frame = 0; frame < 25; ++frame) // 0.4 s, inside the delay
            value.update(1.0f / 60.0f);
        EXPECT_EQ(value.m_current, 0.0f) << to;

        // The bound of 600 frames, 10 seconds, keeps a value that stays in turn mode from hanging
        // the test. It is update itself that changes the mode.
        for (int32_t frame = 0; frame < 600 && value.m_mode == tvSmoothedValue::MODE_TURN; ++frame)
        {
            value.update(1.0f / 60.0f);
            EXPECT_TRUE(std::isfinite(value.m_current));
        }
        EXPECT_EQ(value.m_mode, tvSmoothedValue::MODE_LINEAR) << to;
        EXPECT_FALSE(value.m_turnActive);
        for (int32_t frame = 0; frame < 600 && !value.hasArrived(); ++frame)
            value.update(1.0f / 60.0f);
        // The turn need not end on the target: the linear mode it leaves behind covers the rest
        // and lands exactly.
        EXPECT_EQ(value.m_current, to);
    }
}

// The copy has to continue the same motion, at 1 with speed 2.5 and heading for 4, so setting its
// target through the hook must not cost it the current value or the velocity.
TEST(tvSmoothedValue, CopyToGoesThroughTheTargetHook)
{
    tvSmoothedValue source = smoothed(tvSmoothedValue::MODE_SPRING, 0.3f, 1.0f, 4.0f);
    source.m_velocity = 2.5f;
    RecordingValue copy;
    source.copyTo(copy);
    EXPECT_EQ(copy.m_received, 4.0f);
    EXPECT_EQ(copy.m_parameter, 0.3f);
    EXPECT_EQ(copy.m_current, 1.0f);
    EXPECT_EQ(copy.m_velocity, 2.5f);
}

TEST(tvSmoothedVector3, SettlesOnTheTarget)
{
    tvSmoothedVector3 value({0, 0, 0}, 0.25f);
    value.m_target = {1, -2, 3};
    // The loop ends early only on exact equality, so coming ever closer is not enough. The 200
    // frames are about 3.3 seconds against a smoothing time of 0.25.
    for (int32_t frame = 0; frame < 200 && !(value.m_current == value.m_target); ++frame)
        value.update(1.0f / 60.0f);
    EXPECT_EQ(value.m_current, (tvCurveFloat3{1, -2, 3}));
    EXPECT_EQ(value.m_velocity, (tvCurveFloat3{0, 0, 0}));

    tvSmoothedVector3 instant({0, 0, 0}, 0.0f);
    instant.m_target = {5, 5, 5};
    instant.update(0.001f);
    EXPECT_EQ(instant.m_current, (tvCurveFloat3{5, 5, 5}));
}
