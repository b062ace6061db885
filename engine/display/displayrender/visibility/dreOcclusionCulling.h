// dreOcclusionCulling.h
// The camera-side culling helpers that the zones' octree walks use: the
// camera's near-plane rectangle (a box that the rectangle cuts holds the
// camera, so the box is visible whatever its projection) and the occlusion
// test of a box against a small depth buffer of the frame's occluders.
// Pure readers of their inputs: culling tasks call them on any thread.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/nodes/PSSGNode.h"

#include <cstdint>

namespace Tarvel
{
// The rectangle where the camera's view volume starts: near distance along
// the camera's view direction (its -z axis), half height
// near * tan(fov / 2), half width that times the aspect.
class TV_EXPORT dreCameraNearRect
{
public:
    // fovDegrees: the vertical field of view; camera: the camera's world
    // matrix (rows 0 to 2 its axes, row 3 its position).
    dreCameraNearRect(float nearDistance, float fovDegrees, float aspect, const PSSG::PMatrix4& camera);

    // Whether the rectangle meets the box minimum..maximum placed by
    // placement (an affine matrix; touching counts).
    bool intersects(const PSSG::PVector4& minimum, const PSSG::PVector4& maximum,
                    const PSSG::PMatrix4& placement) const;
    const PSSG::PVector4& getCorner(uint32_t index) const { return m_corners[index]; }

private:
    // World positions, in order around the rectangle.
    PSSG::PVector4 m_corners[4];
    // Their bounding box, for a quick rejection.
    PSSG::PVector4 m_boundsMin;
    PSSG::PVector4 m_boundsMax;
};

// The downscaled depth of the frame's occluders, already reprojected to
// the culling camera: per texel the view depth (w) of the nearest
// occluder; texel (0, 0) is the top-left of the screen. Owned by the
// caller; read only during culling.
struct dreOcclusionBuffer
{
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    const float* m_depths = nullptr; // m_width * m_height values, row by row
};

class TV_EXPORT dreOcclusionCulling
{
public:
    // True when the box minimum..maximum, taken through clip (view
    // projection, row vectors), lies behind the occluders wherever it
    // covers the screen. False (not hidden) without a buffer, when a corner
    // lies behind the camera, or when the box leaves the screen.
    static bool testBox(const PSSG::PMatrix4& clip, const PSSG::PVector4& minimum, const PSSG::PVector4& maximum,
                        const dreOcclusionBuffer* occlusion);
};

} // namespace Tarvel
