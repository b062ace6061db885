// tvFrustum.h
// The clip-volume test of an axis-aligned box under a 4 x 4 matrix (four
// rows of four floats, row vectors multiply on the left): the box's eight
// corners go to clip space, where the volume is -w..w on x, y and z. The
// test is conservative: a box is rejected only when all its corners lie
// beyond one and the same plane. Pure function, any thread.
#pragma once

#include "common/commoncore/tvExport.h"

namespace CommonCore
{
class TV_EXPORT tvFrustum
{
public:
    // False when the box minimum..maximum (x, y, z used), taken through
    // matrix, lies wholly beyond one clip plane; a corner is beyond a plane
    // when x, y or z is above w or below -w (strict). When inside is given
    // it receives whether all eight corners lie within all six planes.
    static bool testTransformedBox(const float minimum[4], const float maximum[4], const float matrix[4][4],
                                   bool* inside);
};

} // namespace CommonCore
