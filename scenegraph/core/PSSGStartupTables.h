// PSSGStartupTables.h
// Constant tables of the scene graph that its consumers read: the targets of
// the older particle technique names, the graphic models' level-of-detail
// distances, the debug-drawing colours and the enumerations of camera
// projections and light types (whose property records the start-up
// registrations fill).
#pragma once

#include "common/commoncore/tvEnumDesc.h"
#include "common/commoncore/tvExport.h"
#include "scenegraph/core/PSSGPropertyDefinition.h"

#include <cstdint>

namespace PSSG
{
// Constant tables that the library's consumers read.
namespace PStartupTables
{
// Targets of the older technique names, by position: the additive and
// additive high-dynamic-range families (7), the alpha and lit-alpha families
// (5), and the deferred alpha-tested family plus the single names (4).
constexpr int32_t c_additiveTechniqueCount = 7;
constexpr int32_t c_alphaTechniqueCount = 5;
constexpr int32_t c_alphaTestTechniqueCount = 4;
TV_EXPORT extern const char* const s_additiveTechniques[c_additiveTechniqueCount];
TV_EXPORT extern const char* const s_additiveHdrTechniques[c_additiveTechniqueCount];
TV_EXPORT extern const char* const s_alphaTechniques[c_alphaTechniqueCount];
TV_EXPORT extern const char* const s_litAlphaTechniques[c_alphaTechniqueCount];
TV_EXPORT extern const char* const s_alphaTestTechniques[c_alphaTestTechniqueCount];

// Level-of-detail distances of the graphic models; the render settings
// overwrite them. Starts at 2000, 6000, 18000, 54000, 162000 (each times
// tan(pi/4), which is 1).
constexpr int32_t c_lodDistanceCount = 5;
TV_EXPORT extern float s_lodDistances[c_lodDistanceCount];

// The debug-drawing colours, red, green, blue, alpha on a 0 to 255 scale.
constexpr int32_t c_debugColourCount = 11;
TV_EXPORT extern const float s_debugColours[c_debugColourCount][4];

// Enumerations with their value ranges, set by registerAll: the camera
// projection kind ("none" 0 .. "orthogonal" 2) and the light type ("Point"
// 0 .. "Directional Fullscreen" 3). Tables end with a null name.
TV_EXPORT extern const CommonCore::tvEnumDesc<uint32_t> s_cameraProjectionTable[4];
TV_EXPORT extern const CommonCore::tvEnumDesc<uint32_t> s_lightTypeTable[5];
TV_EXPORT extern PPropertyDefinitionEnum s_cameraProjection;
TV_EXPORT extern PPropertyDefinitionEnum s_lightType;
} // namespace PStartupTables

} // namespace PSSG
