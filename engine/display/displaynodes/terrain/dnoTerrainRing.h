// dnoTerrainRing.h
// One level-of-detail ring of a terrain, and the arithmetic of the patch
// meshes the rings draw. Ring K's patches are 2^K level-0 patches wide;
// every ring but the last follows the camera in steps of two of its own
// patches, the last covers the whole terrain from its centre. A patch is a
// five-control-point tessellation patch (itself and its four neighbours, so
// the shaders can match edge factors); each ring also draws a border of
// one-point patches along its outline. The mesh helpers only compute
// numbers and fill caller-provided arrays: the terrain makes the segment
// sets (dnoTerrainRings.cpp).
#pragma once

#include "common/commoncore/tvExport.h"

#include <cstdint>

namespace PSSG
{
class PShaderInstance;
class PTexture;
} // namespace PSSG

namespace Tarvel
{
// A new ring record is all zero; offsets stay 0 until the first camera
// update.
struct dnoTerrainRing
{
    uint32_t level = 0; // 0 for the finest
    uint32_t patchCountX = 0;
    uint32_t patchCountY = 0;
    // Ring centre relative to the terrain's origin, world units.
    float offsetX = 0.0f;
    float offsetY = 0.0f;
    float patchSize = 0.0f; // edge of one patch, world units
    // Made in the terrain's database; the terrain deletes them.
    PSSG::PShaderInstance* shaderInstance = nullptr;
    PSSG::PShaderInstance* borderShaderInstance = nullptr;
    // The map level the ring samples (not owned).
    PSSG::PTexture* heightMap = nullptr;
    PSSG::PTexture* controlMap = nullptr;
    PSSG::PTexture* normalMap = nullptr;
};

namespace dnoTerrainGrid
{
// The vertex cache the patch order is tuned for, and the control points
// of a grid patch.
constexpr uint32_t c_cacheSize = 32;
constexpr uint32_t c_gridPatchPoints = 5;

// The most rings a terrain of sizeX x sizeY samples can have with
// tessellationMax samples per level-0 patch and rings of ringSizeX x
// ringSizeY patches: max(floor log2 dX, floor log2 dY) + 1, with
// dX = (2 sizeX - 2) / (tessellationMax ringSizeX) (the logarithm 0 below 2)
// and dY likewise. 3 for (2049, 16, 64). A zero divisor (refused by the
// terrain's load) counts as 1 ring.
TV_EXPORT uint32_t computeMaxRingCount(uint32_t sizeX, uint32_t sizeY, uint32_t tessellationMax, uint32_t ringSizeX,
                                       uint32_t ringSizeY);
// Patches of the last ring along one axis: ceiling((size - 1) / w) with
// w = tessellationMax x 2^(ringCount - 1); 0 for a zero w.
TV_EXPORT uint32_t lastRingPatchCount(uint32_t size, uint32_t tessellationMax, uint32_t ringCount);

// ---- Patch grid: one vertex per patch centre and a border of one vertex
// beyond each edge patch, corners left out.
inline uint32_t gridVertexCount(uint32_t nx, uint32_t ny) { return (nx + 2) * (ny + 2) - 4; }
inline uint32_t gridIndexCount(uint32_t nx, uint32_t ny) { return c_gridPatchPoints * nx * ny; }
// Two floats per vertex, row by row (rows along Y), in patch units around
// the ring centre.
TV_EXPORT void fillGridVertices(uint32_t nx, uint32_t ny, float* positions);
// The vertex number of padded column j (0..nx+1) and row i (0..ny+1), which
// must not be a corner.
TV_EXPORT uint32_t gridVertexIndex(uint32_t nx, uint32_t ny, uint32_t j, uint32_t i);
// Five indices per patch, rows outer: left neighbour, previous row, the
// patch, right neighbour, next row.
TV_EXPORT void fillGridIndices(uint32_t nx, uint32_t ny, uint32_t* indices);
// Reorders the patches of indices for the vertex cache (cache 32, five
// indices a patch); false with the list unchanged when the optimiser fails.
TV_EXPORT bool optimiseGridIndices(uint32_t* indices, uint32_t indexCount);

// ---- Patch border: one-point patches along the outline, left edge
// upwards, right edge downwards, bottom edge rightwards, top edge leftwards.
inline uint32_t borderVertexCount(uint32_t nx, uint32_t ny) { return 2 * (nx + ny); }
// Two floats each: the position in patch units and the outward direction.
TV_EXPORT void fillBorder(uint32_t nx, uint32_t ny, float* positions, float* directions);

// ---- Per-frame helpers
// The ring offset along one axis after the camera moved: the ring moves by
// whole steps of two patches towards the camera, the step count truncated
// toward zero, so a camera less than two patches away leaves it.
TV_EXPORT float followCamera(float offset, float camera, float translation, float patchSize);
// "RingColor" of a ring level: red, green, blue, yellow, magenta, cyan by
// level mod 6, alpha 1.
TV_EXPORT void ringColor(uint32_t level, float color[4]);

} // namespace dnoTerrainGrid
} // namespace Tarvel
