// dreUberPostProcess.cpp
// The properties of the settings, in the order that files and the editor
// know them: an attribute's place decides its global index. A colour is
// exchanged with kind 5 and a vector with kind 6, as stored files have them.
#include "engine/display/displayrender/frame/dreUberPostProcess.h"

#include "engine/world/worldgame/wgaAttributeExchange.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/render/PSSGTexture.h"

#include "scenegraph/core/PSSGElement.h"

namespace Tarvel
{
namespace
{
// Holds a set of post-process settings as rows of four floats and drives both storage and category
// copying from tables over those rows. Property i has its global index in s_indices[i], its name
// and kind in s_attributes[i] and its value in m_values[i], so one loop can exchange them all with
// a parser. A second set of tables groups the values into 19 categories, each with the value that
// says whether it is in use, and copyCategory and snapshotCategory work from these. The element
// types have to be registered before settings can be loaded or saved through the serialization
// functions.
int32_t s_indices[dreUberPostProcess::c_propertyCount] = {};
// The row number is the eValue number: "FogColor" stands in row 12 because UPP_FogColor is 12.
// Inserting or moving a row without the same change to the enum makes exchangeAttributes put a
// property into another value's floats. The kind matters as much, since it selects how the value
// is exchanged. Names are kept letter for letter, "SSAOCrisness2" included, because they are what
// the element is declared with.
PSSG::PAttributeDefinition s_attributes[] = {
    {"ColorGradingUsed", &s_indices[0], PSSG::PE_ATTRIBUTE_KIND_INT},
    {"ColorGradingTexturePath", &s_indices[1], PSSG::PE_ATTRIBUTE_KIND_STRING},
    {"BloomUsed", &s_indices[2], PSSG::PE_ATTRIBUTE_KIND_INT},
    {"BloomCoeff", &s_indices[3], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"BloomSmallCoeff", &s_indices[4], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"BloomLargeCoeff", &s_indices[5], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"BloomThreshold", &s_indices[6], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"BloomRange", &s_indices[7], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"FogUsed", &s_indices[8], PSSG::PE_ATTRIBUTE_KIND_INT},
    {"FogStartDistanceUsed", &s_indices[9], PSSG::PE_ATTRIBUTE_KIND_INT},
    {"FogFallOffUsed", &s_indices[10], PSSG::PE_ATTRIBUTE_KIND_INT},
    {"FogHeightFallOffUsed", &s_indices[11], PSSG::PE_ATTRIBUTE_KIND_INT},
    {"FogColor", &s_indices[12], PSSG::PE_ATTRIBUTE_KIND_FLOAT3},
    {"FogStart", &s_indices[13], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"FogEnd", &s_indices[14], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"FogSunBackStart", &s_indices[15], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"FogSunBackEnd", &s_indices[16], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"FogBaseHeight", &s_indices[17], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"FogStartDistance", &s_indices[18], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"FogFallOff", &s_indices[19], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"FogHeightFallOff", &s_indices[20], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"FogMultiplier", &s_indices[21], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"FogLuminance", &s_indices[22], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"FogDualScattering", &s_indices[23], PSSG::PE_ATTRIBUTE_KIND_INT},
    {"FogSunBackColor", &s_indices[24], PSSG::PE_ATTRIBUTE_KIND_FLOAT3},
    {"FogSunAngle", &s_indices[25], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"FogSunAngleLerpHardness", &s_indices[26], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"FogSunBackMultiplier", &s_indices[27], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"FogSunBackLuminance", &s_indices[28], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"FogSunBackStartDistance", &s_indices[29], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"FogSunBackFallOff", &s_indices[30], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"FogSunBackHeightFallOff", &s_indices[31], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"LerpFogAsColor", &s_indices[32], PSSG::PE_ATTRIBUTE_KIND_INT},
    {"FogDisableSunFront", &s_indices[33], PSSG::PE_ATTRIBUTE_KIND_INT},
    {"FogOffsetHeight", &s_indices[34], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"FogBaseLevelHeight", &s_indices[35], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"SSAOUsed", &s_indices[36], PSSG::PE_ATTRIBUTE_KIND_INT},
    {"SSAORadius1", &s_indices[37], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"SSAORadius2", &s_indices[38], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"SSAOCrispness1", &s_indices[39], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"SSAOCrisness2", &s_indices[40], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"SSAOIntensity", &s_indices[41], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"OutlineUsed", &s_indices[42], PSSG::PE_ATTRIBUTE_KIND_INT},
    {"OutlineBias", &s_indices[43], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"OutlineIntensity", &s_indices[44], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"OutlineBiasDynamic", &s_indices[45], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"OutlineIntensityDynamic", &s_indices[46], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"HatchingUsed", &s_indices[47], PSSG::PE_ATTRIBUTE_KIND_INT},
    {"HatchingThreshold", &s_indices[48], PSSG::PE_ATTRIBUTE_KIND_FLOAT4},
    {"HatchingBlendRange", &s_indices[49], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"HatchingCutoffDistance", &s_indices[50], PSSG::PE_ATTRIBUTE_KIND_FLOAT4},
    {"HatchingUVScale", &s_indices[51], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"HatchingUVScaleDynamicObj", &s_indices[52], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"HatchingThresholdDynamicObj", &s_indices[53], PSSG::PE_ATTRIBUTE_KIND_FLOAT4},
    {"HatchingBlendRangeDynamicObj", &s_indices[54], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"HatchingCutoffDistanceDynamicObj", &s_indices[55], PSSG::PE_ATTRIBUTE_KIND_FLOAT4},
    {"SharpenUsed", &s_indices[56], PSSG::PE_ATTRIBUTE_KIND_INT},
    {"SharpenGain_", &s_indices[57], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"SharpenGainSharp", &s_indices[58], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"SharpenGainBlur", &s_indices[59], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"SharpenDistances", &s_indices[60], PSSG::PE_ATTRIBUTE_KIND_FLOAT4},
    {"OilPaintUsed", &s_indices[61], PSSG::PE_ATTRIBUTE_KIND_INT},
    {"OilPaint__DistFade", &s_indices[62], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"OilPaint__DistPlan0", &s_indices[63], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"OilPaint__DistPlan1", &s_indices[64], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"OilPaint__Radius0", &s_indices[65], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"OilPaint__Radius1", &s_indices[66], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"OilPaint__Radius2", &s_indices[67], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"OilPaint__DistMin", &s_indices[68], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"OilPaint__DistMax", &s_indices[69], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"OilPaint__Radius", &s_indices[70], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"OilPaint__Sharpness", &s_indices[71], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"GrainAmount_", &s_indices[72], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"GrainSize_", &s_indices[73], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"GrainLum_", &s_indices[74], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"HDRUsed", &s_indices[75], PSSG::PE_ATTRIBUTE_KIND_INT},
    {"HDRAvgLuminance", &s_indices[76], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"HDRExposure", &s_indices[77], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"HDRAdaptSpeed", &s_indices[78], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"HDRMaxExposure", &s_indices[79], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"HDRMinExposure", &s_indices[80], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"HDRLowPercent", &s_indices[81], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"HDRHighPercent", &s_indices[82], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"DOFUsed", &s_indices[83], PSSG::PE_ATTRIBUTE_KIND_INT},
    {"DOFCoeff", &s_indices[84], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"DOFStart", &s_indices[85], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"DOFEnd", &s_indices[86], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"DOFOut", &s_indices[87], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"DOFCutOff", &s_indices[88], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"DOFStart_0", &s_indices[89], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"DOFEnd_0", &s_indices[90], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"DOFOut_0", &s_indices[91], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"DOFCutOff_0", &s_indices[92], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"DOFBlurCutOff", &s_indices[93], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"DOFExpFocalFactor", &s_indices[94], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"VignetteUsed", &s_indices[95], PSSG::PE_ATTRIBUTE_KIND_INT},
    {"Vignette", &s_indices[96], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"VignettePower", &s_indices[97], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"VignetteColor", &s_indices[98], PSSG::PE_ATTRIBUTE_KIND_FLOAT3},
    {"GodRaysUsed", &s_indices[99], PSSG::PE_ATTRIBUTE_KIND_INT},
    {"GodRaysCoeff", &s_indices[100], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"GodRaysDecay", &s_indices[101], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"GodRaysDensity", &s_indices[102], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"FilterUsed", &s_indices[103], PSSG::PE_ATTRIBUTE_KIND_INT},
    {"HueTarget", &s_indices[104], PSSG::PE_ATTRIBUTE_KIND_FLOAT3},
    {"HueCoeff", &s_indices[105], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"Saturation", &s_indices[106], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"Luminance", &s_indices[107], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"Contrast", &s_indices[108], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"FadeIn", &s_indices[109], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"FadeOut", &s_indices[110], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"layerID", &s_indices[111], PSSG::PE_ATTRIBUTE_KIND_INT},
};
// Catches a row added or dropped without changing c_propertyCount, which also sizes s_indices and
// bounds the exchange loop. It compares counts only, so two swapped rows still compile.
static_assert(sizeof(s_attributes) / sizeof(s_attributes[0]) == dreUberPostProcess::c_propertyCount);

// The categories' in-use values and blended values, by category number.
using V = dreUberPostProcess::eValue;
// Both values lie past c_propertyCount (112 and 113), so they are copied with the category but
// never exchanged with a file. The lookup textures are not floats, and copyCategory handles them
// separately.
constexpr V c_colorGrading[] = {V::UPP_ColorGradingBlend, V::UPP_ColorGradingDisabled};
constexpr V c_bloom[] = {V::UPP_BloomCoeff, V::UPP_BloomSmallCoeff, V::UPP_BloomLargeCoeff, V::UPP_BloomThreshold,
                         V::UPP_BloomRange};
// One switch governs the start distance of the fog and of its sun-back counterpart. The two
// fall-off tables below pair their values in the same way.
constexpr V c_fogStart[] = {V::UPP_FogStartDistance, V::UPP_FogSunBackStartDistance};
constexpr V c_fogFallOff[] = {V::UPP_FogFallOff, V::UPP_FogSunBackFallOff};
constexpr V c_fogHeightFallOff[] = {V::UPP_FogHeightFallOff, V::UPP_FogSunBackHeightFallOff};
// The single value here is also the category's in-use value, so the category has no separate
// switch. The base level table below is built alike.
constexpr V c_fogSunFront[] = {V::UPP_FogDisableSunFront};
constexpr V c_fogBaseLevel[] = {V::UPP_FogBaseLevelHeight};
// The fog values that have no switch of their own. UPP_FogStart, UPP_FogEnd, UPP_FogSunBackStart,
// UPP_FogSunBackEnd and UPP_FogBaseHeight are in no category: they are loaded and saved, but
// copyCategory leaves them alone.
constexpr V c_fog[] = {V::UPP_FogDualScattering,   V::UPP_FogSunAngle,         V::UPP_FogSunAngleLerpHardness,
                       V::UPP_FogOffsetHeight,     V::UPP_LerpFogAsColor,      V::UPP_FogColor,
                       V::UPP_FogLuminance,        V::UPP_FogMultiplier,       V::UPP_FogSunBackColor,
                       V::UPP_FogSunBackLuminance, V::UPP_FogSunBackMultiplier};
constexpr V c_ssao[] = {V::UPP_SSAORadius1, V::UPP_SSAORadius2, V::UPP_SSAOCrispness1, V::UPP_SSAOCrisness2,
                        V::UPP_SSAOIntensity};
constexpr V c_outline[] = {V::UPP_OutlineBias, V::UPP_OutlineIntensity, V::UPP_OutlineBiasDynamic,
                           V::UPP_OutlineIntensityDynamic};
// The first four are single numbers and the last four are four-float vectors.
// UPP_HatchingShowTarget is not listed, so a category copy does not carry it.
constexpr V c_hatching[] = {V::UPP_HatchingUVScale,
                            V::UPP_HatchingUVScaleDynamicObj,
                            V::UPP_HatchingBlendRange,
                            V::UPP_HatchingBlendRangeDynamicObj,
                            V::UPP_HatchingThreshold,
                            V::UPP_HatchingCutoffDistance,
                            V::UPP_HatchingThresholdDynamicObj,
                            V::UPP_HatchingCutoffDistanceDynamicObj};
// UPP_SharpenGain_ is a stored property but not part of the category.
constexpr V c_sharpen[] = {V::UPP_SharpenGainSharp, V::UPP_SharpenGainBlur, V::UPP_SharpenDistances};
// Mixes stored properties with four members that have none: the strength and the three sharp
// gains. The stored UPP_OilPaint__DistMin, UPP_OilPaint__DistMax and UPP_OilPaint__Radius are left
// out.
constexpr V c_oilPaint[] = {V::UPP_OilPaintStrength,    V::UPP_OilPaint__DistFade, V::UPP_OilPaint__DistPlan0,
                            V::UPP_OilPaint__DistPlan1, V::UPP_OilPaint__Radius0,  V::UPP_OilPaint__Radius1,
                            V::UPP_OilPaint__Radius2,   V::UPP_OilPaintSharpGain0, V::UPP_OilPaintSharpGain1,
                            V::UPP_OilPaintSharpGain2,  V::UPP_OilPaint__Sharpness};
constexpr V c_hdr[] = {V::UPP_HDRAvgLuminance, V::UPP_HDRExposure,   V::UPP_HDRAdaptSpeed, V::UPP_HDRMaxExposure,
                       V::UPP_HDRMinExposure,  V::UPP_HDRLowPercent, V::UPP_HDRHighPercent};
// Uses the values ending in _0. The stored UPP_DOFStart, UPP_DOFEnd, UPP_DOFOut and UPP_DOFCutOff
// are exchanged with files but take no part in category copies.
constexpr V c_dof[] = {V::UPP_DOFCoeff,    V::UPP_DOFStart_0,    V::UPP_DOFEnd_0,         V::UPP_DOFOut_0,
                       V::UPP_DOFCutOff_0, V::UPP_DOFBlurCutOff, V::UPP_DOFExpFocalFactor};
constexpr V c_vignette[] = {V::UPP_Vignette, V::UPP_VignettePower, V::UPP_VignetteColor};
// The switch of this category, UPP_GrainUsed, has no stored property, so loading the three numbers
// does not turn the category on.
constexpr V c_grain[] = {V::UPP_GrainAmount_, V::UPP_GrainSize_, V::UPP_GrainLum_};
constexpr V c_godRays[] = {V::UPP_GodRaysCoeff, V::UPP_GodRaysDecay, V::UPP_GodRaysDensity};
constexpr V c_filter[] = {V::UPP_HueTarget, V::UPP_HueCoeff, V::UPP_Saturation, V::UPP_Luminance, V::UPP_Contrast};

// Takes the count from the array itself, so c_fogStart gives 2 and c_fog gives 11 without a number
// to maintain. The argument must be a real array: for a pointer the division would yield a wrong
// count.
#define UPP_CATEGORY(used, values)                                                                                     \
    {                                                                                                                  \
        used, values, uint32_t(sizeof(values) / sizeof(values[0]))                                                     \
    }
// The row is the category number, from 0 for colour grading to 18 for the filter. Reordering rows
// changes what every caller's number means, and rows 5 and 6 must stay in step with the two
// constants below. A missing row would still compile and leave a zeroed entry at the end, with a
// null value list and a count of 0.
const dreUberPostProcess::Category s_categories[dreUberPostProcess::c_categoryCount] = {
    UPP_CATEGORY(V::UPP_ColorGradingUsed, c_colorGrading),
    UPP_CATEGORY(V::UPP_BloomUsed, c_bloom),
    UPP_CATEGORY(V::UPP_FogStartDistanceUsed, c_fogStart),
    UPP_CATEGORY(V::UPP_FogFallOffUsed, c_fogFallOff),
    UPP_CATEGORY(V::UPP_FogHeightFallOffUsed, c_fogHeightFallOff),
    UPP_CATEGORY(V::UPP_FogDisableSunFront, c_fogSunFront),
    UPP_CATEGORY(V::UPP_FogBaseLevelHeight, c_fogBaseLevel),
    UPP_CATEGORY(V::UPP_FogUsed, c_fog),
    UPP_CATEGORY(V::UPP_SSAOUsed, c_ssao),
    UPP_CATEGORY(V::UPP_OutlineUsed, c_outline),
    UPP_CATEGORY(V::UPP_HatchingUsed, c_hatching),
    UPP_CATEGORY(V::UPP_SharpenUsed, c_sharpen),
    UPP_CATEGORY(V::UPP_OilPaintUsed, c_oilPaint),
    UPP_CATEGORY(V::UPP_HDRUsed, c_hdr),
    UPP_CATEGORY(V::UPP_DOFUsed, c_dof),
    UPP_CATEGORY(V::UPP_VignetteUsed, c_vignette),
    UPP_CATEGORY(V::UPP_GrainUsed, c_grain),
    UPP_CATEGORY(V::UPP_GodRaysUsed, c_godRays),
    UPP_CATEGORY(V::UPP_FilterUsed, c_filter),
};
#undef UPP_CATEGORY
// Categories 5 and 6 are in use through their value (a base level height of
// 0 is none).
constexpr uint32_t c_sunFrontCategory = 5;
// Both constants exist for setCategoryUsed, which must not write a plain 0 or 1 into these rows.
constexpr uint32_t c_baseLevelCategory = 6;
} // namespace

// Passing c_propertyCount ties the element to the whole attribute table. It is defined before the
// derived element, which names it as parent, so within this file it is also constructed first.
PSSG::PElement dreUberPostProcess::s_element("UberPostProcess", &PSSG::PObject::s_create<dreUberPostProcess>,
                                             &PSSG::PObject::s_element, s_attributes, c_propertyCount, 0);
// Adds no attributes of its own: the debug states are run-time data and are not stored.
PSSG::PElement dreUberPostProcessWithDebugStates::s_element("UberPostProcessWithDebugStates",
                                                            &PSSG::PObject::s_create<dreUberPostProcessWithDebugStates>,
                                                            &dreUberPostProcess::s_element, nullptr, 0, 0);

// The member initialiser has already zeroed every value, so a new object has no category in use.
// Saturation, luminance and contrast are the exceptions to zero as a neutral start and are raised
// to 1.
dreUberPostProcess::dreUberPostProcess(PSSG::PDatabase* database, const char* name) : wgaLayerIdObject(database, name)
{
    // A colour filter that changes nothing.
    setFloat(UPP_Saturation, 1.0f);
    setFloat(UPP_Luminance, 1.0f);
    setFloat(UPP_Contrast, 1.0f);
}

// Copies all four components whatever the value's kind, so the source must have four readable
// floats even for a switch or a single number.
void dreUberPostProcess::setVector(eValue value, const float vector[4])
{
    for (uint32_t i = 0; i < 4; ++i)
        m_values[value][i] = vector[i];
}

// Any non-zero first component counts, negative ones included: a base level height of -2.5 puts
// category 6 in use, and 0 takes it out.
bool dreUberPostProcess::isCategoryUsed(uint32_t category) const
{
    if (category >= c_categoryCount)
        return false;
    return getFloat(s_categories[category].m_used) != 0.0f;
}

// Writing the switch for category 6 would replace a height of 12.5 with 1, so requests for
// categories 5 and 6 are ignored without notice, as are numbers past the last. Those two change
// only through their value, with setFloat or setVector.
void dreUberPostProcess::setCategoryUsed(uint32_t category, bool used)
{
    // Categories 5 and 6 are in use through their own value.
    if (category < c_categoryCount && category != c_sunFrontCategory && category != c_baseLevelCategory)
        setBool(s_categories[category].m_used, used);
}

// Replaces texture and path together, so a slot does not keep the name of an earlier texture. The
// old texture is only forgotten, not released, since the settings do not own it. A null path is
// stored as an empty string, and a slot past the last changes nothing.
void dreUberPostProcess::setLookUp(uint32_t slot, PSSG::PTexture* texture, const char* path)
{
    if (slot >= c_lookUpCount)
        return;
    m_lookUps[slot] = texture;
    m_lookUpPaths[slot] = CommonCore::tvString(path != nullptr ? path : "");
}

void dreUberPostProcess::copyCategory(const dreUberPostProcess& source, uint32_t category)
{
    if (category >= c_categoryCount)
        return;
    const Category& entry = s_categories[category];
    // The in-use value is copied apart because most lists do not contain it. For categories 5 and
    // 6 the list holds the same value, which is then copied twice with the same result.
    setVector(entry.m_used, source.getVector(entry.m_used));
    for (uint32_t i = 0; i < entry.m_count; ++i)
        setVector(entry.m_values[i], source.getVector(entry.m_values[i]));
    // Only colour grading has data outside m_values, so its textures and paths have to be copied
    // by hand. Without this the blend amounts would arrive with the target's old textures.
    if (category == 0)
        for (uint32_t slot = 0; slot < c_lookUpCount; ++slot)
            setLookUp(slot, source.m_lookUps[slot], source.m_lookUpPaths[slot].c_str());
}

// Returns a usable reference for any number, but one past the last yields colour grading: 19 gives
// the same entry as 0. A caller that must tell the two apart has to check against c_categoryCount
// first.
const dreUberPostProcess::Category& dreUberPostProcess::s_getCategory(uint32_t category)
{
    return s_categories[category < c_categoryCount ? category : 0];
}

// The target is the second argument here but the object in copyCategory, so the roles are easy to
// swap. Other categories in old keep their values, which allows each to have its own starting
// point. A number past the last leaves old as it was.
void snapshotCategory(const dreUberPostProcess& current, dreUberPostProcess& old, uint32_t category)
{
    old.copyCategory(current, category);
}

const PSSG::PElement* dreUberPostProcess::getElement() const { return &s_element; }

// Answers from this class's static element, so a derived class with its own element must override
// both this and getElement, as the debug-state class does.
bool dreUberPostProcess::isTypeOf(const PSSG::PElement* type) const { return s_element.isTypeOf(type); }

namespace
{
// The downcast holds because registerSettingsType is applied only to the elements of
// dreUberPostProcess and of the class derived from it. load is not virtual, so both types are read
// by the same code.
PSSG::PResult loadSettings(PSSG::PObject& object, PSSG::PParser& parser)
{
    return static_cast<dreUberPostProcess&>(object).load(parser);
}

PSSG::PResult saveSettings(PSSG::PObject& object, PSSG::PParser& parser)
{
    return static_cast<dreUberPostProcess&>(object).save(parser);
}

// Does two things for a type: registers the element, then ties the load and save functions to the
// element's address. The returned value reports the second step only.
bool registerSettingsType(PSSG::PElement& type)
{
    PSSG::PElement::s_register(type);
    return PSSG::PObjectSerialization::registerType(&type, &loadSettings, &saveSettings);
}
} // namespace

// One loop serves both directions: each value is handed to the exchange by reference or pointer,
// together with its global index. Values from c_propertyCount on are outside the loop and stay as
// they are.
PSSG::PResult dreUberPostProcess::exchangeAttributes(PSSG::PParser& parser)
{
    wgaAttributeExchange exchange(parser);
    for (int32_t i = 0; i < c_propertyCount; ++i)
    {
        const int32_t index = s_indices[i];
        float* value = m_values[i];
        switch (s_attributes[i].m_kind)
        {
        case PSSG::PE_ATTRIBUTE_KIND_INT:
            // The layer id belongs to the wgaLayerIdObject base, so it is exchanged on the object
            // itself and the floats in row 111 are not touched.
            if (i == UPP_layerID)
                exchange.layer(index, *this);
            else
            {
                // Switches are kept as floats but exchanged as integers, so 1.0 goes out as 1 and
                // comes back as 1.0. The local starts from the current value, so a property the
                // exchange leaves alone keeps it. A fraction does not survive the conversion.
                int32_t stored = int32_t(value[0]);
                exchange.integer(index, stored);
                value[0] = float(stored);
            }
            break;
        case PSSG::PE_ATTRIBUTE_KIND_FLOAT:
            exchange.number(index, value[0]);
            break;
        // Vectors pass the whole row, since the exchange fills or reads several components of it
        // in place.
        case PSSG::PE_ATTRIBUTE_KIND_FLOAT3:
            exchange.float3(index, value);
            break;
        case PSSG::PE_ATTRIBUTE_KIND_FLOAT4:
            exchange.float4(index, value);
            break;
        // Reached by the string kind, which only "ColorGradingTexturePath" has. A second string
        // property would need a case of its own, as it would otherwise share this path. The path
        // of the second lookup slot is not exchanged, and loading a path here does not set a
        // texture.
        default:
            // The one text: the first lookup table's file.
            exchange.text(index, m_lookUpPaths[0]);
            break;
        }
    }
    // The loop does not stop at a failing property; the exchange object is asked for the outcome
    // once, after all of them.
    return exchange.getResult();
}

// The exchange helper gets the object and the parser and is the single entry for reading; save
// below is its counterpart for writing.
PSSG::PResult dreUberPostProcess::load(PSSG::PParser& parser) { return wgaAttributeExchange::s_load(*this, parser); }

PSSG::PResult dreUberPostProcess::save(PSSG::PParser& parser) { return wgaAttributeExchange::s_save(*this, parser); }

// If the base fails to register, the short-circuit skips the derived type and the result is false.
bool dreUberPostProcess::s_registerElementTypes()
{
    // The base first: the derived type's attributes follow its own.
    return registerSettingsType(s_element) && registerSettingsType(dreUberPostProcessWithDebugStates::s_element);
}

// Returns the derived element, because inside this class s_element hides the base's member of the
// same name.
const PSSG::PElement* dreUberPostProcessWithDebugStates::getElement() const { return &s_element; }

bool dreUberPostProcessWithDebugStates::isTypeOf(const PSSG::PElement* type) const { return s_element.isTypeOf(type); }

// Ignores a number past the last category, while getDebugState does no such check and relies on
// its caller. A null name is stored as an empty string, which stands for no winning source.
void dreUberPostProcessWithDebugStates::setDebugState(uint32_t category, int32_t level, const char* name)
{
    if (category >= c_categoryCount)
        return;
    m_debugStates[category].m_level = level;
    m_debugStates[category].m_name = CommonCore::tvString(name != nullptr ? name : "");
}

} // namespace Tarvel
