// PSSGExtraBoundingVolumes.cpp
#include "scenegraph/geometry/PSSGExtraBoundingVolumes.h"

#include "common/commoncore/tvMathUtils.h"
#include "scenegraph/animation/danQuaternion.h"

#include <cfloat>
#include <cmath>
#include <initializer_list>

namespace PSSG
{
namespace Extra
{
namespace
{
// Squared lengths at or below the smallest normal float count as zero.
constexpr float c_tiny = 1.1754944e-38f;
// Added to every absolute rotation coefficient of the overlap test, so that
// nearly parallel edges do not give a false separating axis.
constexpr float c_overlapEpsilon = 0.0001f;

// Ignores w, so a plane's distance or a point's w of 1 never leaks into a length or projection.
float dot3(const PVector4& a, const PVector4& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// Works on w as well: the difference of two points whose w is 1 is a direction with w 0.
PVector4 sub(const PVector4& a, const PVector4& b) { return PVector4{a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w}; }
PVector4 add(const PVector4& a, const PVector4& b) { return PVector4{a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }
PVector4 scale(const PVector4& a, float s) { return PVector4{a.x * s, a.y * s, a.z * s, a.w * s}; }
PVector4 cross3(const PVector4& a, const PVector4& b)
{
    return PVector4{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}
// The input must not have zero length, because the reciprocal of its length is taken without a
// check; frustumTestCone replaces a vanishing vector before it calls this.
PVector4 normalised(const PVector4& a)
{
    const float s = 1.0f / std::sqrt(dot3(a, a));
    return PVector4{a.x * s, a.y * s, a.z * s, 0.0f};
}
float component(const PVector4& v, uint32_t i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); }

// (x, y, z, w) times matrix, all four lanes.
PVector4 transform4(const PVector4& p, const PMatrix4& m)
{
    // Points are row vectors, so each coordinate weights one matrix row and row 3 adds the
    // translation when w is 1.
    const PVector4* r = m.m_rows;
    return add(add(scale(r[0], p.x), scale(r[1], p.y)), add(scale(r[2], p.z), scale(r[3], p.w)));
}
// Takes a point of the -1..1 clip cube back through an inverse view-projection.
PVector4 unproject(const PMatrix4& inverse, float x, float y, float z)
{
    const PVector4 p = transform4(PVector4{x, y, z, 1.0f}, inverse);
    // A projective inverse yields a point scaled by some w; dividing by it restores w to 1,
    // without which the corners would not be comparable positions.
    const float w = 1.0f / p.w;
    return PVector4{p.x * w, p.y * w, p.z * w, 1.0f};
}

// The box's three axes (unit rows of its rotation).
void axesOf(const POrientedBox& box, PVector4 axes[3])
{
    const float q[4] = {box.m_rotation.x, box.m_rotation.y, box.m_rotation.z, box.m_rotation.w};
    float rows[3][3];
    Tarvel::rotationRowsFromQuat(q, rows);
    for (uint32_t i = 0; i < 3; ++i)
        axes[i] = PVector4{rows[i][0], rows[i][1], rows[i][2], 0.0f};
}

// Planes store a normal and the distance dot(n, p) of their points, with the normal pointing out
// of the volume. A point exactly on the plane is not outside.
bool outside(const PVector4& plane, const PVector4& point) { return dot3(plane, point) - plane.w > 0.0f; }
} // namespace

// Splits the matrix into scale and rotation for the box's size and axes, and takes its position
// from two transformed corners. The box can hold only rotation, scale and position, so the matrix
// should be affine and free of shear.
void transformBoundingBox(POrientedBox* result, const PVector4& min, const PVector4& max, const PMatrix4& matrix)
{
    float rows[4][4];
    for (uint32_t i = 0; i < 4; ++i)
    {
        rows[i][0] = matrix.m_rows[i].x;
        rows[i][1] = matrix.m_rows[i].y;
        rows[i][2] = matrix.m_rows[i].z;
        rows[i][3] = matrix.m_rows[i].w;
    }
    float s[3];
    // The scale must be found first, because getRotation takes it as input.
    CommonCore::tvMathUtils::getScale(rows, s);
    // sinCos4 is handed four angles, so starting at zero gives it a defined fourth lane even if
    // only three are filled in.
    float angles[4] = {0, 0, 0, 0};
    CommonCore::tvMathUtils::getRotation(rows, s, angles);
    float sines[4], cosines[4];
    Tarvel::sinCos4(angles, sines, cosines);
    float rotation[3][3];
    CommonCore::tvMathUtils::rotationFromSinCos(sines, cosines, rotation);
    float q[4];
    Tarvel::quatFromRotationRows(rotation, q);
    result->m_rotation = PVector4{q[0], q[1], q[2], q[3]};
    const PVector4 low = transform4(PVector4{min.x, min.y, min.z, 1.0f}, matrix);
    const PVector4 high = transform4(PVector4{max.x, max.y, max.z, 1.0f}, matrix);
    // An affine matrix maps midpoints to midpoints, so halfway between the two transformed
    // opposite corners is the transformed box centre.
    result->m_centre = scale(add(low, high), 0.5f);
    // Half the local size times the scale: a box from -1 to 3 on x under a scale of 2 gets 2 * 4 *
    // 0.5 = 4.
    result->m_halfExtents =
        PVector4{s[0] * (max.x - min.x) * 0.5f, s[1] * (max.y - min.y) * 0.5f, s[2] * (max.z - min.z) * 0.5f, 0.0f};
}

// Separating axis test: two convex boxes are apart exactly when their projections are disjoint on
// one of 15 axes, namely the three of each box and the nine cross products of their edges.
// Comparisons are strict, so touching boxes overlap, and the epsilon also lets tiny gaps count.
// For aligned boxes with half extents of 1, the limit on x is 1 + 1.0001 + 0.0001 + 0.0001 =
// 2.0003.
bool orientedBoxesOverlap(const POrientedBox& a, const POrientedBox& b)
{
    PVector4 A[3], B[3];
    axesOf(a, A);
    axesOf(b, B);
    float C[3][3], AbsC[3][3];
    for (uint32_t i = 0; i < 3; ++i)
    {
        for (uint32_t j = 0; j < 3; ++j)
        {
            // C holds b's axes expressed in a's frame, so the later tests need no further
            // world-space projections.
            C[i][j] = dot3(A[i], B[j]);
            AbsC[i][j] = std::fabs(C[i][j]) + c_overlapEpsilon;
        }
    }
    const PVector4 d = sub(b.m_centre, a.m_centre);
    // The offset between the centres, also in a's frame.
    const float t[3] = {dot3(d, A[0]), dot3(d, A[1]), dot3(d, A[2])};
    const float ea[3] = {a.m_halfExtents.x, a.m_halfExtents.y, a.m_halfExtents.z};
    const float eb[3] = {b.m_halfExtents.x, b.m_halfExtents.y, b.m_halfExtents.z};
    // On an axis of a, its own reach is one half extent, while b's reach is the sum of its half
    // extents weighted by how far each axis leans that way.
    for (uint32_t i = 0; i < 3; ++i)
    {
        if (std::fabs(t[i]) > ea[i] + eb[0] * AbsC[i][0] + eb[1] * AbsC[i][1] + eb[2] * AbsC[i][2])
            return false;
    }
    for (uint32_t j = 0; j < 3; ++j)
    {
        // Projects the offset onto b's axis through column j of C, since t is already in a's
        // frame.
        const float projected = t[0] * C[0][j] + t[1] * C[1][j] + t[2] * C[2][j];
        if (std::fabs(projected) > ea[0] * AbsC[0][j] + ea[1] * AbsC[1][j] + ea[2] * AbsC[2][j] + eb[j])
            return false;
    }
    // Cross products of an edge of a with an edge of b. Axis i of a is perpendicular to the
    // product, so only its other two extents count, and likewise for b. The product is not
    // normalised, which is harmless because both sides of the comparison carry the same factor.
    for (uint32_t i = 0; i < 3; ++i)
    {
        const uint32_t i1 = (i + 1) % 3, i2 = (i + 2) % 3;
        for (uint32_t j = 0; j < 3; ++j)
        {
            const uint32_t j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            const float ra = ea[i1] * AbsC[i2][j] + ea[i2] * AbsC[i1][j];
            const float rb = eb[j1] * AbsC[i][j2] + eb[j2] * AbsC[i][j1];
            // For parallel edges the product vanishes and the left side is about 0; the epsilon in
            // AbsC keeps the right side above rounding noise.
            if (std::fabs(t[i2] * C[i1][j] - t[i1] * C[i2][j]) > ra + rb)
                return false;
        }
    }
    return true;
}

// Boxes are convex, so the inner one is contained when all eight of its corners are. A corner on a
// face of the outer box counts as inside.
bool isBoxInsideBox(const POrientedBox& inner, const POrientedBox& outer)
{
    PVector4 I[3], O[3];
    axesOf(inner, I);
    axesOf(outer, O);
    const float h[3] = {inner.m_halfExtents.x, inner.m_halfExtents.y, inner.m_halfExtents.z};
    for (uint32_t k = 0; k < 8; ++k)
    {
        // Each bit of k picks the sign along one axis: k = 5 (binary 101) adds +h[0], -h[1] and
        // +h[2].
        PVector4 corner = inner.m_centre;
        for (uint32_t i = 0; i < 3; ++i)
            corner = add(corner, scale(I[i], (k >> i) & 1u ? h[i] : -h[i]));
        const PVector4 local = sub(corner, outer.m_centre);
        for (uint32_t j = 0; j < 3; ++j)
        {
            if (std::fabs(dot3(local, O[j])) > component(outer.m_halfExtents, j))
                return false;
        }
    }
    return true;
}

// Prepares the values that intersectPreparedRayBox reuses for each box. The direction need not be
// unit length; hit parameters are then multiples of it.
void makeRay(PRay* result, const PVector4& origin, const PVector4& direction)
{
    result->m_origin = origin;
    result->m_direction = direction;
    // A zero component gives an infinite inverse, which pushes that axis's slab limits out to
    // infinity.
    result->m_inverseDirection = PVector4{1.0f / direction.x, 1.0f / direction.y, 1.0f / direction.z, 0.0f};
    // The sign is read from the inverse rather than the direction, so that -0.0, whose inverse is
    // negative infinity, still picks the matching bounds.
    result->m_sign[0] = result->m_inverseDirection.x < 0.0f ? 1 : 0;
    result->m_sign[1] = result->m_inverseDirection.y < 0.0f ? 1 : 0;
    result->m_sign[2] = result->m_inverseDirection.z < 0.0f ? 1 : 0;
}

// Intersects the parameter ranges in which the ray lies between each pair of box faces. Nothing is
// clipped at 0: a box behind the origin is still a hit with negative values, and an origin inside
// gives a negative tNear. The outputs are written only on a hit.
bool intersectPreparedRayBox(const PRay& ray, const PVector4& min, const PVector4& max, float* tNear, float* tFar)
{
    const PVector4* bounds[2] = {&min, &max};
    // The sign selects the face met first. With origin 0, direction -1 and a box from -3 to -1,
    // the entry uses the maximum, giving 1, and the exit uses the minimum, giving 3.
    float tmin = (bounds[ray.m_sign[0]]->x - ray.m_origin.x) * ray.m_inverseDirection.x;
    float tmax = (bounds[1 - ray.m_sign[0]]->x - ray.m_origin.x) * ray.m_inverseDirection.x;
    const float tymin = (bounds[ray.m_sign[1]]->y - ray.m_origin.y) * ray.m_inverseDirection.y;
    const float tymax = (bounds[1 - ray.m_sign[1]]->y - ray.m_origin.y) * ray.m_inverseDirection.y;
    // Ranges that do not overlap on two axes mean the ray leaves one slab before it enters the
    // other.
    if (tmin > tymax || tymin > tmax)
        return false;
    tmin = tymin > tmin ? tymin : tmin;
    tmax = tymax < tmax ? tymax : tmax;
    const float tzmin = (bounds[ray.m_sign[2]]->z - ray.m_origin.z) * ray.m_inverseDirection.z;
    const float tzmax = (bounds[1 - ray.m_sign[2]]->z - ray.m_origin.z) * ray.m_inverseDirection.z;
    if (tmin > tzmax || tzmin > tmax)
        return false;
    *tNear = tzmin > tmin ? tzmin : tmin;
    *tFar = tzmax < tmax ? tzmax : tmax;
    return true;
}

bool intersectRayBox(const PVector4& origin, const PVector4& direction, const PVector4& min, const PVector4& max,
                     float* tNear, float* tFar)
{
    PRay ray;
    makeRay(&ray, origin, direction);
    return intersectPreparedRayBox(ray, min, max, tNear, tFar);
}

// Möller-Trumbore test, which solves for the hit as weights u of q1 and v of q2 without building
// the triangle's plane. Both faces count. The sign of t is not checked, so a caller that wants
// only hits ahead of the origin must reject negative values.
bool intersectPreparedRayTriangle(const PRay& ray, const PVector4& q0, const PVector4& q1, const PVector4& q2, float* t)
{
    const PVector4 e1 = sub(q1, q0);
    const PVector4 e2 = sub(q2, q0);
    const PVector4 p = cross3(ray.m_direction, e2);
    const float det = dot3(e1, p);
    // Zero means that the ray is parallel to the triangle or the triangle has no area; the
    // division below needs this exit.
    if (det == 0.0f)
        return false;
    const float f = 1.0f / det;
    const PVector4 s = sub(ray.m_origin, q0);
    const float u = f * dot3(s, p);
    if (u < 0.0f || u > 1.0f)
        return false;
    const PVector4 r = cross3(s, e1);
    const float v = f * dot3(ray.m_direction, r);
    // The weight of q0 is 1 - u - v, so a sum above 1 lies beyond the edge from q1 to q2.
    if (v < 0.0f || u + v > 1.0f)
        return false;
    *t = f * dot3(e2, r);
    return true;
}

bool intersectRayTriangle(const PVector4& origin, const PVector4& direction, const PVector4& q0, const PVector4& q1,
                          const PVector4& q2, float* t)
{
    PRay ray;
    makeRay(&ray, origin, direction);
    return intersectPreparedRayTriangle(ray, q0, q1, q2, t);
}

// Slab test that counts only the part of the line from the origin onward, unlike
// intersectPreparedRayBox. An origin inside the box is a hit.
bool rayHitsBox(const float* min, const float* max, const float* origin, const float* direction)
{
    float entry = -FLT_MAX;
    float exit = FLT_MAX;
    for (uint32_t i = 0; i < 3; ++i)
    {
        // A ray parallel to this slab never crosses its faces, so it misses unless it starts
        // between them; handling it here also avoids dividing by zero.
        if (direction[i] == 0.0f)
        {
            if (origin[i] < min[i] || origin[i] > max[i])
                return false;
            continue;
        }
        float t1 = (min[i] - origin[i]) / direction[i];
        float t2 = (max[i] - origin[i]) / direction[i];
        if (t1 > t2)
        {
            const float swap = t1;
            t1 = t2;
            t2 = swap;
        }
        entry = t1 > entry ? t1 : entry;
        exit = t2 < exit ? t2 : exit;
        // Stops once the box is wholly behind the origin or the ranges part. For x from 1 to 2 and
        // y from 3 to 4, the entry becomes 3 and the exit stays 2, a miss.
        if (exit < 0.0f || exit < entry)
            return false;
    }
    return true;
}

// Sums the squared distance from the centre to the nearest point of the box; an axis on which the
// centre lies within the box adds nothing. For a centre at (3, 0, 5) and a box from -1 to 1 the
// sum is 4 + 0 + 16 = 20, so radius 4.5 (20.25) hits and radius 4 (16) misses.
bool sphereIntersectsBox(const PVector4& centre, float radius, const PVector4& min, const PVector4& max)
{
    float sum = 0.0f;
    for (uint32_t i = 0; i < 3; ++i)
    {
        const float c = component(centre, i);
        const float low = component(min, i);
        const float high = component(max, i);
        if (c < low)
            sum += (c - low) * (c - low);
        else if (c > high)
            sum += (c - high) * (c - high);
    }
    return sum <= radius * radius;
}

// Bits 0, 1 and 2 of the index choose the x, y and z sides, so corner 6 is (-1, 1, 1) in clip
// space. The face table in getPlanesFromCorners depends on this order.
void getFrustumCorners(PVector4 corners[8], const PMatrix4& viewProjection)
{
    const PMatrix4 inverse = PMatrix4::inverse(viewProjection);
    for (uint32_t k = 0; k < 8; ++k)
        corners[k] = unproject(inverse, (k & 1) ? 1.0f : -1.0f, (k & 2) ? 1.0f : -1.0f, (k & 4) ? 1.0f : -1.0f);
}

// The corner order in the table makes the normals point outward, as the frustum tests need,
// provided that the corners are not mirrored relative to clip space. For the plain -1..1 cube,
// face 0 gives normal (0, 0, -1) and distance 1.
void getPlanesFromCorners(PVector4 planes[6], const PVector4 corners[8])
{
    // Per face: the corners a, b of the two edges (a - q) x (b - q) and q.
    static const uint32_t c_faces[6][3] = {{0, 2, 3}, {4, 5, 7}, {0, 1, 5}, {3, 2, 6}, {2, 0, 4}, {1, 3, 7}};
    for (uint32_t k = 0; k < 6; ++k)
    {
        const PVector4& q = corners[c_faces[k][2]];
        const PVector4 n = normalised(cross3(sub(corners[c_faces[k][0]], q), sub(corners[c_faces[k][1]], q)));
        planes[k] = PVector4{n.x, n.y, n.z, dot3(n, q)};
    }
}

void computeViewVolumePlanes(PVector4 planes[6], const PMatrix4& viewProjection)
{
    PVector4 corners[8];
    getFrustumCorners(corners, viewProjection);
    getPlanesFromCorners(planes, corners);
}

bool frustumTestPoint(const PVector4 planes[6], const PVector4& point)
{
    for (uint32_t k = 0; k < 6; ++k)
    {
        if (outside(planes[k], point))
            return false;
    }
    return true;
}

// Needs unit normals, since the radius is compared with a true distance. A sphere near an edge or
// corner can pass although it lies outside, because it is rejected only when wholly beyond a
// single plane.
bool frustumTestSphere(const PVector4 planes[6], const PVector4& centre, float radius)
{
    for (uint32_t k = 0; k < 6; ++k)
    {
        if (dot3(planes[k], centre) - planes[k].w - radius > 0.0f)
            return false;
    }
    return true;
}

// Rejects only when all eight points are beyond the same plane; points spread beyond different
// planes pass, so true means possibly visible.
bool frustumTestCorners(const PVector4 planes[6], const PVector4 points[8])
{
    for (uint32_t k = 0; k < 6; ++k)
    {
        uint32_t out = 0;
        for (uint32_t i = 0; i < 8; ++i)
            out += outside(planes[k], points[i]) ? 1 : 0;
        if (out == 8)
            return false;
    }
    return true;
}

// Checks the other frustum's corners against these planes but not the reverse, so some disjoint
// pairs still return true.
bool frustumTestFrustum(const PVector4 planes[6], const PMatrix4& viewProjection)
{
    PVector4 corners[8];
    getFrustumCorners(corners, viewProjection);
    return frustumTestCorners(planes, corners);
}

// Looks for a plane that the cone cannot reach from outside. The axis must be unit length and the
// cosine above 0.
bool frustumTestCone(const PVector4 planes[6], const PVector4& apex, const PVector4& axis, float range,
                     float cosHalfAngle)
{
    const float sinHalfAngle = std::sqrt(1.0f - cosHalfAngle * cosHalfAngle);
    // Length of the cone's edge when its height along the axis is range: with range 4 and cosine
    // 0.8 it is 5.
    const float slant = range / cosHalfAngle;
    for (uint32_t k = 0; k < 6; ++k)
    {
        const PVector4& n = planes[k];
        const float e = dot3(n, apex) - n.w;
        if (e >= range)
            return false;
        // An apex on the inner side already puts part of the cone within this plane.
        if (e <= 0.0f)
            continue;
        // The cone's two rays in the plane of its axis and the normal.
        PVector4 g = sub(n, scale(axis, dot3(n, axis)));
        // With the axis parallel to the normal there is no sideways component left, and any
        // perpendicular serves because the cone is symmetric. Crossing with y when the axis is
        // close to x keeps the product from vanishing.
        if (dot3(g, g) <= c_tiny)
            g = std::fabs(axis.x) < 0.9f ? cross3(axis, PVector4{1, 0, 0, 0}) : cross3(axis, PVector4{0, 1, 0, 0});
        g = normalised(g);
        bool reaches = false;
        for (float side : {1.0f, -1.0f})
        {
            const PVector4 ray = add(scale(axis, cosHalfAngle), scale(g, side * sinHalfAngle));
            // Solves e + distance * dot(n, ray) = 0: with e = 2 and a dot product of -0.5 the
            // plane is met at 4. A ray heading away gives a negative value and a parallel one an
            // infinite value, and both fail the check below.
            const float distance = e / -dot3(n, ray);
            reaches = reaches || (distance > 0.0f && distance < slant);
        }
        if (!reaches)
            return false;
    }
    return true;
}

void getFrustumSliceSphere(PVector4* centre, float* radius, const PVector4& eyePoint, const PVector4& viewDirection,
                           const PMatrix4& viewProjection)
{
    const PMatrix4 inverse = PMatrix4::inverse(viewProjection);
    const PVector4 a = unproject(inverse, 1.0f, 1.0f, -1.0f);
    const PVector4 b = unproject(inverse, 1.0f, 1.0f, 1.0f);
    const PVector4 e = normalised(viewDirection);
    const PVector4 toA = sub(a, eyePoint);
    const PVector4 toB = sub(b, eyePoint);
    // Distance along the view direction at which a point is equally far from a and b, found by
    // equating the two squared distances; the squared terms in x cancel.
    const float x = (dot3(toB, toB) - dot3(toA, toA)) / (2.0f * dot3(sub(b, a), e));
    const float along = dot3(toA, e);
    const float t = x < along ? x : along;
    *centre = add(eyePoint, scale(e, t));
    centre->w = eyePoint.w;
    const PVector4 span = sub(*centre, a);
    const float squared = dot3(span, span);
    *radius = squared > c_tiny ? std::sqrt(squared) : 0.0f;
}

// Circle in the x-y plane over the diagonal between two opposite clip-cube corners; z does not
// affect the radius. Differences of 6 and 8 give a radius of 5.
void getFrustumBoundingCircle(PVector4* centre, float* radius, const PMatrix4& viewProjection)
{
    const PMatrix4 inverse = PMatrix4::inverse(viewProjection);
    const PVector4 a = unproject(inverse, -1.0f, -1.0f, -1.0f);
    const PVector4 b = unproject(inverse, 1.0f, 1.0f, 1.0f);
    *centre = scale(add(a, b), 0.5f);
    const float dx = b.x - a.x;
    const float dy = b.y - a.y;
    const float squared = dx * dx + dy * dy;
    *radius = squared > c_tiny ? 0.5f * std::sqrt(squared) : 0.0f;
}

// The winding is p2 before p1, so (0,0,0), (1,0,0), (0,1,0) yields the normal (0, 0, -1). The
// points must not lie on one line, as the normal would then have no length.
void planeFromPoints(PVector4* plane, const PVector4& p0, const PVector4& p1, const PVector4& p2)
{
    const PVector4 n = normalised(cross3(sub(p2, p0), sub(p1, p0)));
    *plane = PVector4{n.x, n.y, n.z, dot3(n, p0)};
}

// The matrix must take the box's own space straight to clip space.
bool tvFrustum::testTransformedBox(const PVector4& minimum, const PVector4& maximum, const PMatrix4& matrix,
                                   bool* inside)
{
    // One bit per clip plane (x, y and z each from -w to w, strict): beyond
    // keeps the planes that every corner so far lies beyond, touched those
    // that any corner does. Conservative: a box is rejected only when all
    // its corners lie beyond one and the same plane.
    uint32_t beyond = 0x3F;
    uint32_t touched = 0;
    const PVector4* r = matrix.m_rows;
    for (uint32_t k = 0; k < 8; ++k)
    {
        const PVector4 p = boxCorner(minimum, maximum, k);
        // Coordinates stay undivided, so a corner behind the eye is not flipped to the front. With
        // a negative w at least one bit of each pair is set, so such a corner can never count as
        // inside.
        const float x = p.x * r[0].x + p.y * r[1].x + p.z * r[2].x + r[3].x;
        const float y = p.x * r[0].y + p.y * r[1].y + p.z * r[2].y + r[3].y;
        const float z = p.x * r[0].z + p.y * r[1].z + p.z * r[2].z + r[3].z;
        const float w = p.x * r[0].w + p.y * r[1].w + p.z * r[2].w + r[3].w;
        const uint32_t corner = (x < -w ? 0x1u : 0u) | (x > w ? 0x2u : 0u) | (y < -w ? 0x4u : 0u) |
                                (y > w ? 0x8u : 0u) | (z < -w ? 0x10u : 0u) | (z > w ? 0x20u : 0u);
        // Corner masks 0x1 and 0x3 leave 0x1 here, meaning that both are beyond the same plane.
        beyond &= corner;
        touched |= corner;
    }
    // The output is optional, and it is also written for a rejected box, where it is false.
    if (inside != nullptr)
        *inside = touched == 0;
    return beyond == 0;
}

} // namespace Extra
} // namespace PSSG
