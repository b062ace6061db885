// PSSGExtraBoundingVolumes.h
// Oriented boxes: the box of a local axis-aligned box placed by a matrix,
// and the overlap test of two such boxes. Pure functions on the caller's
// values: they allocate nothing, keep no state and run on any thread.
// Vectors are x, y, z, w; matrices four rows (x axis, y axis, z axis,
// translation) that multiply row vectors on the left.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/nodes/PSSGNode.h"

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

// The box of min..max under matrix: it keeps the local box's orientation
// and scale, centred on the transformed local centre.
TV_EXPORT void transformBoundingBox(POrientedBox* result, const PVector4& min, const PVector4& max,
                                    const PMatrix4& matrix);
// Separating-axis test over 15 axes; nearly parallel edges do not count as
// separating (0.0001 is added to every absolute coefficient). Touching
// boxes overlap.
TV_EXPORT bool orientedBoxesOverlap(const POrientedBox& a, const POrientedBox& b);

} // namespace Extra
} // namespace PSSG
