// PSSGExtraBoundingVolumes.cpp
#include "scenegraph/geometry/PSSGExtraBoundingVolumes.h"

#include <cmath>

namespace PSSG
{
namespace Extra
{
namespace
{
// Keeps nearly parallel edges from giving false separations.
constexpr float c_parallelEpsilon = 0.0001f;

float dot(const PVector4& a, const PVector4& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

float length(const PVector4& v) { return std::sqrt(dot(v, v)); }

// The unit quaternion of the rotation whose images of the unit axes are the
// rows of axes (orthonormal).
PVector4 quaternionOfAxes(const PVector4 axes[3])
{
    // m[r][c] of the column-vector matrix: column c is axis c.
    const float m00 = axes[0].x, m01 = axes[1].x, m02 = axes[2].x;
    const float m10 = axes[0].y, m11 = axes[1].y, m12 = axes[2].y;
    const float m20 = axes[0].z, m21 = axes[1].z, m22 = axes[2].z;
    const float trace = m00 + m11 + m22;
    PVector4 q;
    if (trace > 0.0f)
    {
        const float s = 0.5f / std::sqrt(trace + 1.0f);
        q = {(m21 - m12) * s, (m02 - m20) * s, (m10 - m01) * s, 0.25f / s};
    }
    else if (m00 > m11 && m00 > m22)
    {
        const float s = 2.0f * std::sqrt(1.0f + m00 - m11 - m22);
        q = {0.25f * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
    }
    else if (m11 > m22)
    {
        const float s = 2.0f * std::sqrt(1.0f + m11 - m00 - m22);
        q = {(m01 + m10) / s, 0.25f * s, (m12 + m21) / s, (m02 - m20) / s};
    }
    else
    {
        const float s = 2.0f * std::sqrt(1.0f + m22 - m00 - m11);
        q = {(m02 + m20) / s, (m12 + m21) / s, 0.25f * s, (m10 - m01) / s};
    }
    const float norm = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    return norm > 0.0f ? PVector4{q.x / norm, q.y / norm, q.z / norm, q.w / norm} : PVector4{0, 0, 0, 1};
}

// The images of the unit axes under the rotation q.
void axesOfQuaternion(const PVector4& q, PVector4 axes[3])
{
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    axes[0] = {1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w), 0};
    axes[1] = {2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w), 0};
    axes[2] = {2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y), 0};
}
} // namespace

void transformBoundingBox(POrientedBox* result, const PVector4& min, const PVector4& max, const PMatrix4& matrix)
{
    PVector4 axes[3];
    float scale[3];
    for (int i = 0; i < 3; ++i)
    {
        scale[i] = length(matrix.m_rows[i]);
        const float inverse = scale[i] > 0.0f ? 1.0f / scale[i] : 0.0f;
        axes[i] = {matrix.m_rows[i].x * inverse, matrix.m_rows[i].y * inverse, matrix.m_rows[i].z * inverse, 0};
    }
    // A flattened axis keeps a frame: the cross product of the other two.
    if (scale[2] == 0.0f)
        axes[2] = {axes[0].y * axes[1].z - axes[0].z * axes[1].y, axes[0].z * axes[1].x - axes[0].x * axes[1].z,
                   axes[0].x * axes[1].y - axes[0].y * axes[1].x, 0};
    const PVector4 a = matrix.transformPoint(min);
    const PVector4 b = matrix.transformPoint(max);
    result->m_centre = {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f, 0.0f};
    result->m_halfExtents = {scale[0] * (max.x - min.x) * 0.5f, scale[1] * (max.y - min.y) * 0.5f,
                             scale[2] * (max.z - min.z) * 0.5f, 0.0f};
    result->m_rotation = quaternionOfAxes(axes);
}

bool orientedBoxesOverlap(const POrientedBox& a, const POrientedBox& b)
{
    PVector4 axesA[3], axesB[3];
    axesOfQuaternion(a.m_rotation, axesA);
    axesOfQuaternion(b.m_rotation, axesB);
    float c[3][3], absC[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
        {
            c[i][j] = dot(axesA[i], axesB[j]);
            absC[i][j] = std::fabs(c[i][j]) + c_parallelEpsilon;
        }
    const PVector4 d = {b.m_centre.x - a.m_centre.x, b.m_centre.y - a.m_centre.y, b.m_centre.z - a.m_centre.z, 0};
    const float t[3] = {dot(d, axesA[0]), dot(d, axesA[1]), dot(d, axesA[2])};
    const float ea[3] = {a.m_halfExtents.x, a.m_halfExtents.y, a.m_halfExtents.z};
    const float eb[3] = {b.m_halfExtents.x, b.m_halfExtents.y, b.m_halfExtents.z};

    for (int i = 0; i < 3; ++i)
        if (std::fabs(t[i]) > ea[i] + eb[0] * absC[i][0] + eb[1] * absC[i][1] + eb[2] * absC[i][2])
            return false;
    for (int j = 0; j < 3; ++j)
    {
        const float projected = t[0] * c[0][j] + t[1] * c[1][j] + t[2] * c[2][j];
        if (std::fabs(projected) > ea[0] * absC[0][j] + ea[1] * absC[1][j] + ea[2] * absC[2][j] + eb[j])
            return false;
    }
    // The axes A_i x B_j.
    for (int i = 0; i < 3; ++i)
    {
        const int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
        for (int j = 0; j < 3; ++j)
        {
            const int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            const float radiusA = ea[i1] * absC[i2][j] + ea[i2] * absC[i1][j];
            const float radiusB = eb[j1] * absC[i][j2] + eb[j2] * absC[i][j1];
            if (std::fabs(t[i2] * c[i1][j] - t[i1] * c[i2][j]) > radiusA + radiusB)
                return false;
        }
    }
    return true;
}

} // namespace Extra
} // namespace PSSG
