// PSSGExtraBoundingVolumes.h
// The small geometric kernels that render tasks, streaming, picking, the
// renderer and the tools share: oriented boxes from a transformed local box,
// box overlap and containment, rays against boxes and triangles, a sphere
// against a box, and the view-volume toolkit (corners, planes, point,
// sphere, cone, corner-set and volume tests, two bounding spheres). Pure
// functions on the caller's values: they allocate nothing, keep no state
// and run on any thread. Vectors are x, y, z, w; matrices four rows (x axis,
// y axis, z axis, translation) that multiply row vectors on the left.
// Normalisations and divisions by w are exact here; results agree with the
// refined reciprocal estimates of the vector units within a few units in
// the last place.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/nodes/PSSGNode.h"

#include <cstdint>

namespace PSSG
{
namespace Extra
{
struct POrientedBox
{
    PVector4 m_centre;
    PVector4 m_halfExtents; // x, y, z
    PVector4 m_rotation;    // unit quaternion x, y, z, w; the box's axes are its images of the unit axes
};

struct PRay
{
    PVector4 m_origin;
    PVector4 m_direction; // any length
    PVector4 m_inverseDirection;
    uint32_t m_sign[3]; // 1 where the inverse component is negative
};

// The box of min..max under matrix: it keeps the local box's orientation
// and scale, centred on the transformed local centre.
TV_EXPORT void transformBoundingBox(POrientedBox* result, const PVector4& min, const PVector4& max,
                                    const PMatrix4& matrix);
// Separating-axis test over 15 axes; nearly parallel edges do not count as
// separating (0.0001 is added to every absolute coefficient).
TV_EXPORT bool orientedBoxesOverlap(const POrientedBox& a, const POrientedBox& b);
// True when all 8 corners of inner lie inside outer.
TV_EXPORT bool isBoxInsideBox(const POrientedBox& inner, const POrientedBox& outer);

TV_EXPORT void makeRay(PRay* result, const PVector4& origin, const PVector4& direction);
// Slab test against min..max: the entry and exit parameters of the line
// (negative ones too: a box behind the origin is hit).
TV_EXPORT bool intersectPreparedRayBox(const PRay& ray, const PVector4& min, const PVector4& max, float* tNear,
                                       float* tFar);
TV_EXPORT bool intersectRayBox(const PVector4& origin, const PVector4& direction, const PVector4& min,
                               const PVector4& max, float* tNear, float* tFar);
// Both faces; t may be negative (behind the origin). False for a ray in the
// triangle's plane.
TV_EXPORT bool intersectPreparedRayTriangle(const PRay& ray, const PVector4& q0, const PVector4& q1, const PVector4& q2,
                                            float* t);
TV_EXPORT bool intersectRayTriangle(const PVector4& origin, const PVector4& direction, const PVector4& q0,
                                    const PVector4& q1, const PVector4& q2, float* t);
// The picker's ray test against min..max: per axis the entry and exit
// parameters are intersected, failing when the exit lies below 0 or below
// the entry; an axis the ray does not move along fails when the origin is
// outside its slab. No far limit.
TV_EXPORT bool rayHitsBox(const float* min, const float* max, const float* origin, const float* direction);
// True when the sphere reaches the box (touching counts).
TV_EXPORT bool sphereIntersectsBox(const PVector4& centre, float radius, const PVector4& min, const PVector4& max);

// ---- View volumes (M = view x projection) ------------------------------------------
// The clip-space corners (x, y, z in -1, +1; index bit 0 x, bit 1 y, bit 2 z)
// through the inverse of M, divided by w.
TV_EXPORT void getFrustumCorners(PVector4 corners[8], const PMatrix4& viewProjection);
// The six planes (n, d) of the faces z = -1, z = +1, y = -1, y = +1, x = -1,
// x = +1; a point q is outside plane k when n . q - d > 0.
TV_EXPORT void getPlanesFromCorners(PVector4 planes[6], const PVector4 corners[8]);
TV_EXPORT void computeViewVolumePlanes(PVector4 planes[6], const PMatrix4& viewProjection);
TV_EXPORT bool frustumTestPoint(const PVector4 planes[6], const PVector4& point);
TV_EXPORT bool frustumTestSphere(const PVector4 planes[6], const PVector4& centre, float radius);
// False only when one plane has all 8 points outside (conservative).
TV_EXPORT bool frustumTestCorners(const PVector4 planes[6], const PVector4 points[8]);
TV_EXPORT bool frustumTestFrustum(const PVector4 planes[6], const PMatrix4& viewProjection);
// A cone from apex along the unit axis, range long, with cosHalfAngle.
TV_EXPORT bool frustumTestCone(const PVector4 planes[6], const PVector4& apex, const PVector4& axis, float range,
                               float cosHalfAngle);
// A sphere around the slice of the view volume nearest the eye.
TV_EXPORT void getFrustumSliceSphere(PVector4* centre, float* radius, const PVector4& eyePoint,
                                     const PVector4& viewDirection, const PMatrix4& viewProjection);
// The circle (x and y only) around the view volume's diagonal.
TV_EXPORT void getFrustumBoundingCircle(PVector4* centre, float* radius, const PMatrix4& viewProjection);
// The plane through three points: n = normalised (p2 - p0) x (p1 - p0).
TV_EXPORT void planeFromPoints(PVector4* plane, const PVector4& p0, const PVector4& p1, const PVector4& p2);

// The clip-space tests of view volumes (clip x, y and z from -w to w).
struct TV_EXPORT tvFrustum
{
    // False when the box minimum..maximum, taken through matrix (box space
    // to clip space, row vectors) lies wholly outside one clip plane. With
    // inside, also whether all eight corners lie within every plane.
    static bool testTransformedBox(const PVector4& minimum, const PVector4& maximum, const PMatrix4& matrix,
                                   bool* inside = nullptr);
};

} // namespace Extra
} // namespace PSSG
