// dnoTerrainRing.h
// One level-of-detail ring of a terrain: a square of tessellated patches
// around the camera, each ring's patches twice as large as the previous
// ring's. Kept by value in the terrain; a new record is all zero.
#pragma once

#include <cstdint>

namespace PSSG
{
class PShaderInstance;
class PTexture;
} // namespace PSSG

namespace Tarvel
{
struct dnoTerrainRing
{
    uint32_t level = 0; // 0 for the finest
    uint32_t patchCountX = 0;
    uint32_t patchCountY = 0;
    // Ring centre relative to the terrain's origin, world units.
    float offsetX = 0.0f;
    float offsetY = 0.0f;
    // Edge length of one patch, world units.
    float patchSize = 0.0f;
    PSSG::PShaderInstance* shaderInstance = nullptr;
    PSSG::PShaderInstance* borderShaderInstance = nullptr;
    // The map level the ring samples.
    PSSG::PTexture* heightMap = nullptr;
    PSSG::PTexture* controlMap = nullptr;
    PSSG::PTexture* normalMap = nullptr;
};

} // namespace Tarvel
