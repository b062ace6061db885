// dnoTerrain.h
// What the hot reload asks of a terrain: reload the data of a changed scene
// file when the terrain uses it, and refresh itself after shader groups were
// replaced. Called under the level's lock.
#pragma once

namespace Tarvel
{
class dnoTerrain
{
public:
    virtual ~dnoTerrain() = default;

    // Reloads the terrain data of that file when the terrain uses it.
    virtual void refreshFile(const char* fileName) = 0;
    virtual void refreshShaders() = 0;
};

} // namespace Tarvel
