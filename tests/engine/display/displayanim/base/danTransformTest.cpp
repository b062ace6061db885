// Transforms against the matrices they stand for (mirrored and degenerate
// axes included), the limited step towards a target, the rotation blend and
// the axis vectors with their signed zeros.
#include "engine/display/displayanim/base/danBase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace Tarvel;
using PSSG::PMatrix4;
using PSSG::PVector4;

namespace
{
constexpr float c_tolerance = 1e-5f;

PVector4 axisAngle(float x, float y, float z, float angle)
{
    const float s = std::sin(angle * 0.5f);
    return PVector4{x * s, y * s, z * s, std::cos(angle * 0.5f)};
}

bool near(const PVector4& a, const PVector4& b, float tolerance = c_tolerance)
{
    return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance &&
           std::fabs(a.z - b.z) <= tolerance && std::fabs(a.w - b.w) <= tolerance;
}

// q and -q are the same rotation.
bool sameRotation(const PVector4& a, const PVector4& b)
{
    return near(a, b) || near(a, PVector4{-b.x, -b.y, -b.z, -b.w});
}

bool nearMatrix(const PMatrix4& a, const PMatrix4& b, float tolerance = c_tolerance)
{
    for (int i = 0; i < 4; ++i)
    {
        if (!near(a.m_rows[i], b.m_rows[i], tolerance))
            return false;
    }
    return true;
}

bool finite(const danTransform& t)
{
    const float values[9] = {t.m_translation.x, t.m_translation.y, t.m_translation.z,
                             t.m_rotation.x,    t.m_rotation.y,    t.m_rotation.z,
                             t.m_rotation.w,    t.m_scale,         0.0f};
    for (float v : values)
    {
        if (!std::isfinite(v))
            return false;
    }
    return true;
}

::testing::AssertionResult sameTransform(const danTransform& a, const danTransform& b)
{
    if (near(PVector4{a.m_translation.x, a.m_translation.y, a.m_translation.z, 0},
             PVector4{b.m_translation.x, b.m_translation.y, b.m_translation.z, 0}) &&
        sameRotation(a.m_rotation, b.m_rotation) && std::fabs(a.m_scale - b.m_scale) <= c_tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "t(" << a.m_translation.x << "," << a.m_translation.y << ","
                                         << a.m_translation.z << ") q(" << a.m_rotation.x << "," << a.m_rotation.y
                                         << "," << a.m_rotation.z << "," << a.m_rotation.w << ") s" << a.m_scale
                                         << " vs t(" << b.m_translation.x << "," << b.m_translation.y << ","
                                         << b.m_translation.z << ") q(" << b.m_rotation.x << "," << b.m_rotation.y
                                         << "," << b.m_rotation.z << "," << b.m_rotation.w << ") s" << b.m_scale;
}

const danTransform c_samples[] = {
    danTransform(),
    danTransform(axisAngle(0, 0, 1, 1.5707964f), PVector4{1, 2, 3, 0}, 1.0f),
    danTransform(axisAngle(0.48f, 0.6f, 0.64f, 2.5f), PVector4{-4, 0.5f, 7, 0}, 2.5f),
    // Beyond a half turn, w < 0: the largest-diagonal branches of the
    // conversion.
    danTransform(axisAngle(1, 0, 0, 3.1f), PVector4{0, -1, 0, 0}, 0.5f),
    danTransform(axisAngle(0, 1, 0, -3.0f), PVector4{0, 0, 0, 0}, 3.0f),
};
} // namespace

TEST(danTransform, LayoutIsThreeAlignedVectors)
{
    static_assert(alignof(danTransform) == 16);
    static_assert(sizeof(danTransform) == 48);
    danTransform identity;
    EXPECT_TRUE(near(identity.m_translation, PVector4{0, 0, 0, 0}));
    EXPECT_TRUE(near(identity.m_rotation, PVector4{0, 0, 0, 1}));
    EXPECT_EQ(identity.m_scale, 1.0f);
    EXPECT_TRUE(nearMatrix(identity.toMatrix(), PMatrix4::identity()));
}

// Each sample goes to a matrix and back; composition, points, vectors and
// the inverse agree with the matrices' own arithmetic.
TEST(danTransform, AgreesWithItsMatrix)
{
    for (const danTransform& a : c_samples)
    {
        const PMatrix4 matrix = a.toMatrix();
        EXPECT_TRUE(sameTransform(danTransform(matrix), a));
        EXPECT_TRUE(sameTransform(danTransform(matrix.m_rows, matrix.m_rows[3]), a));

        const PVector4 p{0.3f, -1.2f, 2.0f, 1.0f};
        EXPECT_TRUE(near(a.transformPoint(p), matrix.transformPoint(p), 1e-4f));
        const PVector4 origin = matrix.transformPoint(0, 0, 0);
        const PVector4 moved = matrix.transformPoint(p);
        EXPECT_TRUE(
            near(a.transformVector(p), PVector4{moved.x - origin.x, moved.y - origin.y, moved.z - origin.z, 0}, 1e-4f));

        for (const danTransform& b : c_samples)
        {
            // a after b: b's matrix taken in a's frame.
            const PMatrix4 expected = PMatrix4::compose(matrix, b.toMatrix());
            EXPECT_TRUE(nearMatrix(a.compose(b).toMatrix(), expected, 1e-4f));
            danTransform inPlace = a;
            inPlace.composeWith(b);
            EXPECT_TRUE(sameTransform(inPlace, a.compose(b)));
            EXPECT_TRUE(sameRotation(a.rotateQuaternion(b.m_rotation), a.compose(b).m_rotation));
        }

        EXPECT_TRUE(sameTransform(a.compose(a.inverse()), danTransform()));
        EXPECT_TRUE(sameTransform(a.inverse().compose(a), danTransform()));
    }
}

// One axis mirrored: the first length counts negative, the scale is the
// mean (-l0 + l1 + l2) / 3 and the rotation stays proper (axis 0 turned
// back).
TEST(danTransform, MirroredAxisGivesNegativeFirstLengthAndProperRotation)
{
    const PVector4 q = axisAngle(0.6f, 0.0f, 0.8f, 0.9f);
    const PMatrix4 unit = danTransform(q).toMatrix();
    const float lengths[3] = {2.0f, 3.0f, 4.0f};
    for (int mirrored = 0; mirrored < 3; ++mirrored)
    {
        PVector4 axes[3];
        for (int i = 0; i < 3; ++i)
        {
            const float s = (i == mirrored ? -1.0f : 1.0f) * lengths[i];
            axes[i] = PVector4{unit.m_rows[i].x * s, unit.m_rows[i].y * s, unit.m_rows[i].z * s, 0};
        }
        PVector4 rotation;
        float scale = 0;
        danTransform::decompose(axes, rotation, scale);
        EXPECT_NEAR(scale, (-2.0f + 3.0f + 4.0f) / 3.0f, c_tolerance) << mirrored;

        // Whichever axis is mirrored, the first one is turned back.
        PVector4 expected[3] = {axes[0], axes[1], axes[2]};
        for (int i = 0; i < 3; ++i)
        {
            const float l = i == 0 ? -lengths[0] : lengths[i];
            expected[i] = PVector4{axes[i].x / l, axes[i].y / l, axes[i].z / l, 0};
        }
        const PMatrix4 rows = danTransform(rotation).toMatrix();
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(near(rows.m_rows[i], expected[i], 1e-4f)) << mirrored << " axis " << i;
        const float length = std::sqrt(rotation.x * rotation.x + rotation.y * rotation.y + rotation.z * rotation.z +
                                       rotation.w * rotation.w);
        EXPECT_NEAR(length, 1.0f, c_tolerance);
    }
}

// Degenerate matrices give finite transforms: one zero axis is rebuilt
// from the other two, more give the identity rotation; a transform of scale
// 0 has no inverse and answers the identity.
TEST(danTransform, ZeroLengthAxesGiveNoNaN)
{
    const PVector4 q = axisAngle(0, 0, 1, 0.7f);
    PMatrix4 flat = danTransform(q, PVector4{1, 2, 3, 1}, 3.0f).toMatrix();
    flat.m_rows[1] = PVector4{0, 0, 0, 0};
    const danTransform oneZero(flat);
    EXPECT_TRUE(finite(oneZero));
    EXPECT_TRUE(sameRotation(oneZero.m_rotation, q));
    EXPECT_NEAR(oneZero.m_scale, 2.0f, c_tolerance);

    PMatrix4 line = flat;
    line.m_rows[2] = PVector4{0, 0, 1e-30f, 0}; // squared length below the smallest normal float
    const danTransform twoZero(line);
    EXPECT_TRUE(finite(twoZero));
    EXPECT_TRUE(near(twoZero.m_rotation, PVector4{0, 0, 0, 1}));
    EXPECT_NEAR(twoZero.m_scale, 1.0f, c_tolerance);

    const danTransform collapsed(q, PVector4{1, 2, 3, 0}, 0.0f);
    EXPECT_TRUE(finite(danTransform(collapsed.toMatrix())));
    EXPECT_TRUE(sameTransform(collapsed.inverse(), danTransform()));
}

TEST(danTransform, AxisAngleOfTheNormalisedRotation)
{
    struct Case
    {
        PVector4 rotation;
        PVector4 axis;
        float angle;
    } const cases[] = {
        {axisAngle(0, 1, 0, 1.0f), {0, 1, 0, 0}, 1.0f},
        {axisAngle(0, 0, -1, 2.0f), {0, 0, -1, 0}, 2.0f},
        // Not of unit length: normalised first.
        {PVector4{0, 0, 2, 2}, {0, 0, 1, 0}, 1.5707964f},
        // No vector part: +X and no turn (a whole turn for w < 0).
        {PVector4{0, 0, 0, 1}, {1, 0, 0, 0}, 0.0f},
        {PVector4{0, 0, 0, -3}, {1, 0, 0, 0}, 6.2831855f},
        {PVector4{1e-20f, 0, 0, 1}, {1, 0, 0, 0}, 0.0f},
    };
    for (const Case& c : cases)
    {
        PVector4 axis{9, 9, 9, 9};
        float angle = -1;
        danTransform(c.rotation).toAxisAngle(axis, angle);
        EXPECT_TRUE(near(axis, c.axis)) << c.angle;
        EXPECT_NEAR(angle, c.angle, c_tolerance);
    }
}

TEST(danTransform, StepTowardsLimitsDistanceAndAngle)
{
    const danTransform from(axisAngle(0, 0, 1, 0.0f), PVector4{0, 0, 0, 0}, 1.0f);
    // 3-4-5 gap, a turn of 1 radian (acos of the dot product is 0.5 rad),
    // scale from 1 to 3.
    const danTransform to(axisAngle(0, 0, 1, 1.0f), PVector4{3, 4, 0, 0}, 3.0f);
    const float gapAngle = 0.5f;
    struct Case
    {
        float distance;
        float angle;
        PVector4 translation;
        float rotationFraction; // of the whole turn
        float scale;
    } const cases[] = {
        {0.0f, 0.0f, {0, 0, 0, 0}, 0.0f, 1.0f},       // nothing moves
        {2.5f, 0.0f, {1.5f, 2.0f, 0, 0}, 0.0f, 1.0f}, // angle 0 keeps rotation and scale
        {5.0f, gapAngle, {1.5f * 2, 2.0f * 2, 0, 0}, 0.5f * 2, 3.0f},
        {6.0f, 1.0f, {3, 4, 0, 0}, 1.0f, 3.0f},         // beyond the gap: exactly the target
        {-1.0f, -1.0f, {3, 4, 0, 0}, 1.0f, 3.0f},       // negative: exactly the target
        {0.0f, gapAngle / 2, {0, 0, 0, 0}, 0.5f, 2.0f}, // half the angle, half the scale
    };
    for (const Case& c : cases)
    {
        const danTransform step = stepTowards(c.distance, c.angle, from, to);
        EXPECT_TRUE(near(step.m_translation, c.translation)) << c.distance << " " << c.angle;
        EXPECT_TRUE(sameRotation(step.m_rotation, axisAngle(0, 0, 1, c.rotationFraction)))
            << c.distance << " " << c.angle;
        EXPECT_NEAR(step.m_scale, c.scale, c_tolerance) << c.distance << " " << c.angle;
    }
    // Reaching the target gives its values exactly.
    const danTransform reached = stepTowards(-1.0f, -1.0f, from, to);
    EXPECT_EQ(std::memcmp(&reached.m_translation, &to.m_translation, sizeof(PVector4)), 0);
    EXPECT_EQ(std::memcmp(&reached.m_rotation, &to.m_rotation, sizeof(PVector4)), 0);

    // The plain dot product: the target's rotation written as -q is "far"
    // (acos of a negative dot), so a small step does not reach it.
    const danTransform negated(PVector4{-to.m_rotation.x, -to.m_rotation.y, -to.m_rotation.z, -to.m_rotation.w},
                               to.m_translation, to.m_scale);
    const danTransform small = stepTowards(0.0f, 1.0f, from, negated);
    EXPECT_FALSE(sameRotation(small.m_rotation, to.m_rotation));
    EXPECT_TRUE(finite(small));
}

TEST(danTransform, InterpolateBlendsEachMember)
{
    const danTransform a(axisAngle(0, 1, 0, 0.0f), PVector4{0, 0, 0, 0}, 1.0f);
    const danTransform b(axisAngle(0, 1, 0, 2.0f), PVector4{2, -4, 6, 0}, 2.0f);
    const danTransform half = interpolate(0.5f, a, b);
    EXPECT_TRUE(near(half.m_translation, PVector4{1, -2, 3, 0}));
    EXPECT_TRUE(sameRotation(half.m_rotation, axisAngle(0, 1, 0, 1.0f)));
    EXPECT_NEAR(half.m_scale, 1.5f, c_tolerance);
}

// Near rotations blend linearly and are normalised; far ones follow the
// great circle; the start is taken on the target's side.
TEST(danTransform, InterpolateRotationTakesTheShortWay)
{
    const PVector4 start = axisAngle(0, 0, 1, 0.0f);
    struct Case
    {
        float turn;
        bool negateStart;
    } const cases[] = {{0.6f, false}, {0.6f, true}, {2.4f, false}, {2.4f, true}};
    for (const Case& c : cases)
    {
        const PVector4 a = c.negateStart ? PVector4{-start.x, -start.y, -start.z, -start.w} : start;
        const PVector4 b = axisAngle(0, 0, 1, c.turn);
        const PVector4 half = interpolateRotation(0.5f, a, b);
        EXPECT_TRUE(near(half, axisAngle(0, 0, 1, c.turn / 2), 1e-4f)) << c.turn << " " << c.negateStart;
    }
}

TEST(danTransform, AxisVectorsKeepTheirSignedZeros)
{
    struct Case
    {
        int32_t axis;
        float v[4];
    } const cases[] = {
        {2, {1, 0, 0, 0}},  {1, {-1, -0.0f, -0.0f, -0.0f}}, {4, {0, 1, 0, 0}}, {3, {-0.0f, -1, -0.0f, -0.0f}},
        {6, {0, 0, 1, 0}},  {5, {-0.0f, -0.0f, -1, -0.0f}}, {0, {0, 0, 0, 0}}, {7, {0, 0, 0, 0}},
        {-1, {0, 0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        const PVector4 v = getAxisVector(c.axis);
        // Bit-exact: -0 differs from 0 here.
        EXPECT_EQ(std::memcmp(&v, c.v, sizeof(c.v)), 0) << c.axis;
    }
}
