// tvFrustum.cpp
#include "common/commoncore/tvFrustum.h"

#include <cstdint>

namespace CommonCore
{
bool tvFrustum::testTransformedBox(const float minimum[4], const float maximum[4], const float matrix[4][4],
                                   bool* inside)
{
    // One bit per plane: -x, +x, -y, +y, -z, +z. allBeyond keeps the planes
    // that every corner so far lies beyond; anyBeyond those that some did.
    uint32_t allBeyond = 0x3F;
    uint32_t anyBeyond = 0;
    for (uint32_t k = 0; k < 8; ++k)
    {
        const float p[3] = {(k & 1) != 0 ? maximum[0] : minimum[0], (k & 2) != 0 ? maximum[1] : minimum[1],
                            (k & 4) != 0 ? maximum[2] : minimum[2]};
        float c[4];
        for (int j = 0; j < 4; ++j)
            c[j] = p[0] * matrix[0][j] + p[1] * matrix[1][j] + p[2] * matrix[2][j] + matrix[3][j];
        const float w = c[3];
        const uint32_t corner = (c[0] < -w ? 0x01u : 0u) | (c[0] > w ? 0x02u : 0u) | (c[1] < -w ? 0x04u : 0u) |
                                (c[1] > w ? 0x08u : 0u) | (c[2] < -w ? 0x10u : 0u) | (c[2] > w ? 0x20u : 0u);
        allBeyond &= corner;
        anyBeyond |= corner;
    }
    if (inside != nullptr)
        *inside = anyBeyond == 0;
    return allBeyond == 0;
}

} // namespace CommonCore
