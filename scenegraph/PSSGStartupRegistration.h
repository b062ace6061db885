// PSSGStartupRegistration.h
// Everything the scene-graph library registers before its first database is
// made: the built-in element types, the pools of the classes that make
// objects, the object load and save functions, the XML reader factory and
// the editor's class descriptions, plus the constant tables the library's
// consumers read. registerAll runs these steps once, in one fixed order
// (never static-initialisation order), on the thread that starts the
// library, before anything else registers an element type.
#pragma once

#include "common/commoncore/tvEnumDesc.h"
#include "common/commoncore/tvExport.h"
#include "scenegraph/PSSGPropertyDefinition.h"
#include "scenegraph/PSSGResult.h"

#include <cstdint>

namespace PSSG
{
class PElement;

class TV_EXPORT PSSGStartupRegistration
{
public:
    // Runs every step once, in order: the element catalogue; the pool
    // parameters of PNode and PFakeLinkProxy; the load and save functions of
    // PNode, PNamingConflict and PDatabaseLayer; the XML reader factory; the
    // editor's class descriptions. 0; or the first failing step's result (21
    // for a faulty catalogue, 13 when the load/save table is full), after
    // which a later call tries the remaining steps again.
    static PResult registerAll();
    // True once registerAll has completed.
    static bool isRegistered();

    // ---- Editor class descriptions -----------------------------------------
    // The described classes, in registration order (the list
    // PPropertyDefinition::s_definitions therefore runs from the last to the
    // first).
    static int32_t getClassDescriptionCount();
    // The description at position; null outside the range and before
    // registerAll.
    static const PPropertyDefinition* getClassDescription(int32_t position);
    // The description whose class is className ("PSSG::PNode"), or null.
    static const PPropertyDefinition* findClassDescription(const char* className);
};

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
