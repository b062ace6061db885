// dreTerrainModelDesc.h
// How one model of a terrain's instances (a tree model, an undergrowth
// parameter) is drawn: the part of its record that the zones read; those
// records embed it at their start.
#pragma once

#include "common/commoncore/tvFileName.h"

#include <cstdint>

namespace Tarvel
{
struct dreTerrainModelDesc
{
    bool isLODSystem = false;
    // The LOD distances were set by hand (never stored).
    bool lodLocal = false;
    // Switch distances of the four levels, in world units ("LOD0" .. "LOD3").
    float lod[4] = {};
    float textureStreamingFactor = 1.0f;
    bool distancesAreModifiedByScale = false;
    // As lodLocal, for maxShadowSplit (never stored).
    bool splitLocal = false;
    // Highest shadow split that draws the model's visible nodes (0..4 when
    // applied).
    int32_t maxShadowSplit = 0;
    // The model's scene-graph database.
    CommonCore::tvFileName meshName;
    // Adding instances of a hidden model adds nothing.
    bool hidden = false;
};

} // namespace Tarvel
