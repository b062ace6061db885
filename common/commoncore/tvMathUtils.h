// tvMathUtils.h
// Decomposition of a transform matrix given as four rows of four floats
// (x axis, y axis, z axis, translation; row vectors multiply on the left):
// the scale of each axis and the Euler angles of what is left. Angles are
// radians about x, then y, then z: the rotation rows are Rx(x) Ry(y) Rz(z).
#pragma once

#include <cmath>

namespace CommonCore
{
class tvMathUtils
{
public:
    // The lengths of the three axis rows.
    static void getScale(const float matrix[4][4], float scale[3])
    {
        for (int i = 0; i < 3; ++i)
            scale[i] = std::sqrt(matrix[i][0] * matrix[i][0] + matrix[i][1] * matrix[i][1] +
                                 matrix[i][2] * matrix[i][2]);
    }

    // The Euler angles of the matrix's rotation, each axis row divided by its
    // scale (a zero scale leaves the row as it is). At the poles (y of
    // +-90 degrees) the z angle is 0 and x takes the whole turn.
    static void getRotation(const float matrix[4][4], const float scale[3], float angles[3])
    {
        float r[3][3];
        for (int i = 0; i < 3; ++i)
        {
            const float inverse = scale[i] != 0.0f ? 1.0f / scale[i] : 1.0f;
            for (int j = 0; j < 3; ++j)
                r[i][j] = matrix[i][j] * inverse;
        }
        const float sy = -r[0][2];
        const float y = std::asin(sy < -1.0f ? -1.0f : (sy > 1.0f ? 1.0f : sy));
        // Below this cosine of y the x and z turns can no longer be told apart.
        constexpr float c_poleCosine = 1e-6f;
        if (std::fabs(std::cos(y)) > c_poleCosine)
        {
            angles[0] = std::atan2(r[1][2], r[2][2]);
            angles[2] = std::atan2(r[0][1], r[0][0]);
        }
        else
        {
            angles[0] = std::atan2(-r[2][1], r[1][1]);
            angles[2] = 0.0f;
        }
        angles[1] = y;
    }

    // The rotation rows Rx(x) Ry(y) Rz(z) from the sines and cosines of the
    // three angles.
    static void rotationFromSinCos(const float sines[3], const float cosines[3], float rows[3][3])
    {
        const float sx = sines[0], cx = cosines[0], sy = sines[1], cy = cosines[1], sz = sines[2], cz = cosines[2];
        rows[0][0] = cy * cz;
        rows[0][1] = cy * sz;
        rows[0][2] = -sy;
        rows[1][0] = sx * sy * cz - cx * sz;
        rows[1][1] = sx * sy * sz + cx * cz;
        rows[1][2] = sx * cy;
        rows[2][0] = cx * sy * cz + sx * sz;
        rows[2][1] = cx * sy * sz - sx * cz;
        rows[2][2] = cx * cy;
    }
};
} // namespace CommonCore
