// PSSGStartupTables.cpp
#include "scenegraph/core/PSSGStartupTables.h"

namespace PSSG
{
namespace PStartupTables
{
// Entries are told apart by position. The last three are the "_Spritesheet" forms of the first
// three, so the form of entry i is at i + 4: "TechFlowMap" is 1 and its form is 5. Entry 3 has
// none.
const char* const s_additiveTechniques[c_additiveTechniqueCount] = {"TechMain",
                                                                    "TechFlowMap",
                                                                    "TechMinMaxAttn",
                                                                    "TechDualPerturbationMap",
                                                                    "TechMain_Spritesheet",
                                                                    "TechFlowMap_Spritesheet",
                                                                    "TechMinMaxAttn_Spritesheet"};
// Holds the same names in the same order as s_additiveTechniques, so one index means the same
// technique in both; a change to one order has to be made in the other too.
const char* const s_additiveHdrTechniques[c_additiveTechniqueCount] = {"TechMain",
                                                                       "TechFlowMap",
                                                                       "TechMinMaxAttn",
                                                                       "TechDualPerturbationMap",
                                                                       "TechMain_Spritesheet",
                                                                       "TechFlowMap_Spritesheet",
                                                                       "TechMinMaxAttn_Spritesheet"};
// Here the offset to the "_Spritesheet" form is 3, not 4: entry 0 pairs with 3 and entry 1 with 4.
// An index into the additive tables does not carry over.
const char* const s_alphaTechniques[c_alphaTechniqueCount] = {"TechMain", "TechFlowMap", "TechDualPerturbationMap",
                                                              "TechMain_Spritesheet", "TechFlowMap_Spritesheet"};
const char* const s_litAlphaTechniques[c_alphaTechniqueCount] = {"TechMain", "TechFlowMap", "TechDualPerturbationMap",
                                                                 "TechMain_Spritesheet", "TechFlowMap_Spritesheet"};
// "TechMain" stands at 0, 2 and 3, so a name does not identify an entry; only the index does.
const char* const s_alphaTestTechniques[c_alphaTestTechniqueCount] = {"TechMain", "TechMain_Spritesheet", "TechMain",
                                                                      "TechMain"};

// tan(pi/4) is 1: the factor is kept in the values' comments only, so the
// table is constant-initialised whatever the initialisation order.
float s_lodDistances[c_lodDistanceCount] = {2000.0f, 6000.0f, 18000.0f, 54000.0f, 162000.0f};

// Components are floats on a 0 to 255 scale, not 0 to 1, and the fourth is 0 in every row.
const float s_debugColours[c_debugColourCount][4] = {
    {0, 0, 0, 0},     {0, 0, 255, 0}, {0, 255, 255, 0}, {128, 128, 128, 0}, {0, 255, 0, 0},   {255, 128, 0, 0},
    {128, 0, 255, 0}, {255, 0, 0, 0}, {255, 0, 255, 0}, {255, 255, 255, 0}, {255, 255, 0, 0},
};

// The row with the null name ends the table. Its value 0 is also that of "none", so the end must
// be recognised by the name. New rows go before it, and the array size grows with them.
const CommonCore::tvEnumDesc<uint32_t> s_cameraProjectionTable[4] = {
    {"none", 0}, {"perspective", 1}, {"orthogonal", 2}, {nullptr, 0}};
// Four named values, 0 to 3, and the same null-name end row, whose 0 is also the value of "Point".
const CommonCore::tvEnumDesc<uint32_t> s_lightTypeTable[5] = {
    {"Point", 0}, {"Spot", 1}, {"Directional", 2}, {"Directional Fullscreen", 3}, {nullptr, 0}};
// Default-constructed and not const, unlike the two name tables above, so its contents can be set
// at run time.
PPropertyDefinitionEnum s_cameraProjection;
PPropertyDefinitionEnum s_lightType;
} // namespace PStartupTables

} // namespace PSSG
