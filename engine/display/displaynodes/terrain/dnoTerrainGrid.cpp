// dnoTerrainGrid.cpp
#include "engine/display/displaynodes/terrain/dnoTerrainRing.h"

#include "engine/display/displaynodes/terrain/dnoTerrain.h"
#include "scenegraph/renderdata/PSSGVertexCacheOptimiser.h"

#include <cmath>

namespace Tarvel
{
namespace dnoTerrainGrid
{
// Computes the numbers and vertex data for the rings of patches that follow the camera over a
// terrain: the ring count, the five-point patch grid, the border points and the stepped ring
// position. gridVertexIndex and fillGridVertices must agree on one order, rows of nx + 2 vertices
// around nx by ny patches with the four corners left out. fillGridIndices writes its patches in
// that numbering, and optimiseGridIndices may then reorder them. The output buffers belong to the
// caller, who must size them from nx and ny.
uint32_t computeMaxRingCount(uint32_t sizeX, uint32_t sizeY, uint32_t tessellationMax, uint32_t ringSizeX,
                             uint32_t ringSizeY)
{
    // 64-bit: the sizes come from files and the products must not wrap.
    const uint64_t divisorX = uint64_t(tessellationMax) * ringSizeX;
    const uint64_t divisorY = uint64_t(tessellationMax) * ringSizeY;
    // Size 1025, tessellation 16 and ring size 8 give 2048 / 128 = 16, so level 4 and 5 rings. The
    // test for size 0 keeps the subtraction from wrapping.
    const uint64_t dX = divisorX != 0 && sizeX != 0 ? (2 * uint64_t(sizeX) - 2) / divisorX : 0;
    const uint64_t dY = divisorY != 0 && sizeY != 0 ? (2 * uint64_t(sizeY) - 2) / divisorY : 0;
    const uint32_t lX = dX < 2 ? 0 : dnoTerrain::s_floorLog2(dX > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(dX));
    const uint32_t lY = dY < 2 ? 0 : dnoTerrain::s_floorLog2(dY > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(dY));
    return (lX > lY ? lX : lY) + 1;
}

uint32_t lastRingPatchCount(uint32_t size, uint32_t tessellationMax, uint32_t ringCount)
{
    const uint32_t shift = ringCount > 0 ? ringCount - 1 : 0;
    // A shift of 32 or more counts as width 0, hence no patches. Size 1025, tessellation 16 and 5
    // rings give width 256 and 4 patches; size 1026 rounds up to 5.
    const uint64_t width = shift < 32 ? uint64_t(tessellationMax) << shift : 0;
    if (width == 0 || size == 0)
        return 0;
    return uint32_t((uint64_t(size - 1) + width - 1) / width);
}

// For nx = ny = 2 the rows hold indices 0-1, 2-5, 6-9 and 10-11. The corners have no index, so
// callers must not ask for them.
uint32_t gridVertexIndex(uint32_t nx, uint32_t ny, uint32_t j, uint32_t i)
{
    if (i == 0)
        return j - 1;
    if (i <= ny)
        return nx + (i - 1) * (nx + 2) + j;
    return nx + ny * (nx + 2) + (j - 1);
}

void fillGridVertices(uint32_t nx, uint32_t ny, float* positions)
{
    const float centreX = float(nx) * 0.5f - 0.5f;
    const float centreY = float(ny) * 0.5f - 0.5f;
    float* out = positions;
    for (uint32_t i = 0; i <= ny + 1; ++i)
    {
        for (uint32_t j = 0; j <= nx + 1; ++j)
        {
            const bool edgeRow = i == 0 || i == ny + 1;
            const bool edgeColumn = j == 0 || j == nx + 1;
            if (edgeRow && edgeColumn)
                continue;
            *out++ = float(j) - 1.0f - centreX;
            *out++ = float(i) - 1.0f - centreY;
        }
    }
}

// Writes 5 x nx x ny indices: left neighbour, previous row, the patch itself, right neighbour,
// next row. No patch reaches a corner.
void fillGridIndices(uint32_t nx, uint32_t ny, uint32_t* indices)
{
    uint32_t* out = indices;
    for (uint32_t r = 0; r < ny; ++r)
    {
        for (uint32_t c = 0; c < nx; ++c)
        {
            *out++ = gridVertexIndex(nx, ny, c, r + 1);
            *out++ = gridVertexIndex(nx, ny, c + 1, r);
            *out++ = gridVertexIndex(nx, ny, c + 1, r + 1);
            *out++ = gridVertexIndex(nx, ny, c + 2, r + 1);
            *out++ = gridVertexIndex(nx, ny, c + 1, r + 2);
        }
    }
}

bool optimiseGridIndices(uint32_t* indices, uint32_t indexCount)
{
    PSSG::PVertexCacheOptimiser optimiser(c_cacheSize, indexCount, c_gridPatchPoints);
    for (uint32_t k = 0; k < indexCount; ++k)
        optimiser.setIndex(k, indices[k]);
    if (optimiser.optimise() != PSSG::PE_RESULT_NO_ERROR)
        return false;
    // Copied back only after success, so a failure leaves the caller's order intact.
    for (uint32_t k = 0; k < indexCount; ++k)
        indices[k] = optimiser.getIndex(k);
    return true;
}

void fillBorder(uint32_t nx, uint32_t ny, float* positions, float* directions)
{
    const float halfX = float(nx) * 0.5f;
    const float halfY = float(ny) * 0.5f;
    float* p = positions;
    float* d = directions;
    auto put = [&](float x, float y, float dx, float dy)
    {
        *p++ = x;
        *p++ = y;
        *d++ = dx;
        *d++ = dy;
    };
    for (uint32_t k = 0; k < ny; ++k)
        put(-halfX, float(k) - halfY + 0.5f, -1.0f, 0.0f);
    // Testing before the decrement lets the unsigned counter run down to 0 without wrapping.
    for (uint32_t k = ny; k-- > 0;)
        put(halfX, float(k) - halfY + 0.5f, 1.0f, 0.0f);
    for (uint32_t k = 0; k < nx; ++k)
        put(float(k) - halfX + 0.5f, -halfY, 0.0f, 1.0f);
    for (uint32_t k = nx; k-- > 0;)
        put(float(k) - halfX + 0.5f, halfY, 0.0f, -1.0f);
}

float followCamera(float offset, float camera, float translation, float patchSize)
{
    const float step = 2.0f * patchSize;
    if (!(step > 0.0f))
        return offset;
    // Truncation holds the ring still until the camera is a whole step away: patch size 16 and a
    // distance of 100 give 3 steps, so it moves by 96.
    const float steps = std::trunc((camera - (offset + translation)) / step);
    return offset + steps * step;
}

void ringColor(uint32_t level, float color[4])
{
    static constexpr float c_colors[6][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {1, 0, 1}, {0, 1, 1}};
    const float* rgb = c_colors[level % 6];
    color[0] = rgb[0];
    color[1] = rgb[1];
    color[2] = rgb[2];
    color[3] = 1.0f;
}

} // namespace dnoTerrainGrid
} // namespace Tarvel
