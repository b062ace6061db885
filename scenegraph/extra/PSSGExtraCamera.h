// PSSGExtraCamera.h
// Moving nodes the way an interactive camera does (dolly, walk, pan,
// translate, turn, orbit, frame a box, zoom an orthographic view) and the
// conversions between screen and world space (unprojection, crop
// matrices). Matrices are four rows that multiply row vectors on the left;
// a node's global matrix is its local matrix times its parent's global one.
// A move computes the node's new global matrix and derives its local matrix
// from the parent's global matrix as it stands; children are not touched.
// Degenerate input (a zero axis, a zero-width rectangle, a singular matrix)
// gives non-finite values: nothing here checks for them. Main thread only.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/nodes/PSSGNode.h"
#include "scenegraph/os/PSSGResult.h"

#include <cstdint>

namespace PSSG
{
class PCameraNode;

namespace Extra
{
// ---- Moving nodes (angles in radians) ------------------------------------------

// Moves node back along its global z axis by distance (forward for a
// negative distance).
TV_EXPORT void dollyNode(PNode* node, float distance);
// Moves node on the ground plane: back along its global z axis and along
// its x axis, both flattened to y = 0 and normalised.
TV_EXPORT void walkNode(PNode* node, float forward, float side);
// Moves node along its global x axis by right and its y axis by up.
TV_EXPORT void panNode(PNode* node, float right, float up);
// Moves node's global translation by (dx, dy, dz). 0.
TV_EXPORT PResult translateNode(PNode* node, float dx, float dy, float dz);
// Turns node's axes in place: by pitch about its own x axis, then by yaw
// about its database's up vector.
TV_EXPORT void turnNode(PNode* node, float yaw, float pitch);
// Turns node about pivot: by angleB about its own x axis, then by angleA
// about axis (used as it is).
TV_EXPORT void orbitNodeAroundPoint(PNode* node, const PVector4& pivot, float angleA, float angleB,
                                    const PVector4& axis);
// The same with axis normalised first.
TV_EXPORT void orbitNode(PNode* node, const PVector4& pivot, const PVector4& axis, float angleA, float angleB);
// orbitNode about node's own global y axis.
TV_EXPORT void orbitNodeAroundOwnY(PNode* node, const PVector4& pivot, float angleA, float angleB);

// ---- Cameras ----------------------------------------------------------------------

// Moves a perspective camera along its global z axis until the box
// minimum..maximum fills its view. 0; 5 (nothing moved) for a camera that
// is not perspective.
TV_EXPORT PResult frameBoundingBox(PCameraNode* camera, const PVector4& minimum, const PVector4& maximum);
// Widens each pair of orthographic bounds around its middle by factor
// times its half extent on each side (1 doubles the view, -0.5 halves it)
// and rebuilds the projection. 0; 5 (nothing changed) for a perspective
// camera.
TV_EXPORT PResult zoomOrthographicCamera(PCameraNode* camera, float factor);

// ---- Projections (M = view x projection) --------------------------------------------

// The matrix that maps the rectangle minimum..maximum of normalised device
// x and y (clamped to -1..1) onto the whole -1..1 range.
TV_EXPORT void makeCropMatrix(PMatrix4* out, const PVector4& minimum, const PVector4& maximum);
// (x, y, z, 1) times the inverse of M, divided by its fourth component.
TV_EXPORT void unprojectPoint(const PVector4& point, const PMatrix4& view, const PMatrix4& projection, PVector4* out);
// (x, y, z, w) times the inverse of M, divided by its fourth component.
TV_EXPORT void unprojectPoint4(const PVector4& point, const PMatrix4& view, const PMatrix4& projection, PVector4* out);
// The point at normalised screen coordinates u, v (0..1) and depth:
// (2u - 1, 2v - 1, 1 - 2 depth) unprojected.
TV_EXPORT void unprojectScreenPoint(float u, float v, float depth, const PMatrix4& view, const PMatrix4& projection,
                                    PVector4* out);
// The point at pixel (x, y) of viewport (x origin, y origin, width,
// height) and depth: (2 (x - x0) / width - 1, 2 (y - y0) / height - 1,
// 2 depth - 1) unprojected. Nothing is written without a viewport.
TV_EXPORT void unprojectPixel(float x, float y, float depth, const PMatrix4& view, const PMatrix4& projection,
                              const int32_t* viewport, PVector4* out);

// The affine inverse of matrix (its reciprocal determinant refined by two
// Newton steps; fourth column (0, 0, 0, 1)).
TV_EXPORT void getAffineInverse(PMatrix4* out, const PMatrix4& matrix);
// The right-handed rotation by angle about the unit axis (x, y, z) for row
// vectors.
TV_EXPORT void makeRotationMatrix(PMatrix4* out, float angle, const PVector4& axis);

} // namespace Extra
} // namespace PSSG
