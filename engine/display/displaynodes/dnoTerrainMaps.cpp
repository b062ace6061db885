// dnoTerrainMaps.cpp
// The terrain's maps in its resource database and the height queries.
#include "engine/display/displaynodes/dnoTerrain.h"

namespace Tarvel
{
// Answers each height query with flat ground at height 0, whatever the position, and reads no map.
// loadMaps returns false, the resource database name is null and the coordinate queries return
// value-initialised vectors, so their results carry no information about the terrain.
bool dnoTerrain::loadMaps() { return false; }
void dnoTerrain::createHeightPatchMap(PSSG::PDatabase*) {}
void dnoTerrain::clearHeightPatchMap() {}
uint32_t dnoTerrain::computeUsedMaterials(uint32_t, uint32_t, uint32_t, uint32_t) const { return 0; }
const char* dnoTerrain::getResourceDatabaseName() const { return nullptr; }
float dnoTerrain::getHeightNormalized(float, float) const { return 0.0f; }
float dnoTerrain::getHeightAndNormal(float, float, PSSG::PVector4& normal) const
{
    // The normal is written on each call, so the caller need not preset it: straight up along z,
    // with w 0.
    normal = PSSG::PVector4{0.0f, 0.0f, 1.0f, 0.0f};
    return 0.0f;
}
float dnoTerrain::getHeightAndSlopes(float, float, float& slopeX, float& slopeY) const
{
    slopeX = slopeY = 0.0f;
    return 0.0f;
}
PSSG::PVector4 dnoTerrain::getMapCoordinates(const PSSG::PVector4&) const { return PSSG::PVector4{}; }
PSSG::PVector4 dnoTerrain::getHeightAtLocalPosition(const PSSG::PVector4&) const { return PSSG::PVector4{}; }
PSSG::PVector4 dnoTerrain::getLocalPosition(float, float) const { return PSSG::PVector4{}; }
float dnoTerrain::getHeightAtWorldPosition(const PSSG::PVector4&) const { return 0.0f; }

} // namespace Tarvel
