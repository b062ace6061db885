// dnoTerrainRings.cpp
// The terrain's rings of tessellated patches, its debug and blend grids,
// their shader parameters and the render side's visit. For now only the
// ring count: nothing is drawn yet.
#include "engine/display/displaynodes/dnoTerrain.h"

namespace Tarvel
{
uint32_t dnoTerrain::computeMaxRingCount() const
{
    const uint32_t t = tessellationMax != 0 ? tessellationMax : 1;
    const uint32_t sx = ringSizeX != 0 ? ringSizeX : 1;
    const uint32_t sy = ringSizeY != 0 ? ringSizeY : 1;
    const uint32_t dx = uint32_t((2ull * textureSizeX - 2) / (uint64_t(t) * sx));
    const uint32_t dy = uint32_t((2ull * textureSizeY - 2) / (uint64_t(t) * sy));
    const uint32_t lx = dx < 2 ? 0 : dnoTerrain::s_floorLog2(dx);
    const uint32_t ly = dy < 2 ? 0 : dnoTerrain::s_floorLog2(dy);
    return (lx > ly ? lx : ly) + 1;
}

void dnoTerrain::setRingCount(uint32_t n)
{
    const uint32_t most = computeMaxRingCount();
    ringCount = n < most ? n : most;
    rebuildLocked();
}

void dnoTerrain::setRingSizeX(uint32_t n)
{
    ringSizeX = n < 2 ? 1 : 1u << dnoTerrain::s_floorLog2(n);
    ringCount = computeMaxRingCount();
    rebuildLocked();
}

void dnoTerrain::setRingSizeY(uint32_t n)
{
    ringSizeY = n < 2 ? 1 : 1u << dnoTerrain::s_floorLog2(n);
    ringCount = computeMaxRingCount();
    rebuildLocked();
}

void dnoTerrain::buildDebugGrid(bool) {}
void dnoTerrain::buildRings() {}
void dnoTerrain::buildBlendGrid() {}
void dnoTerrain::updateShaderParameters() {}
void dnoTerrain::updateForCamera(const dreCameraView&, float) {}
void dnoTerrain::visitRenderResources(PSSG::PRenderContext*, uint32_t) {}

void dnoTerrain::bind(PSSG::PRenderContext* context, const PSSG::PBindPhase&) { visitRenderResources(context, ~0u); }

} // namespace Tarvel
