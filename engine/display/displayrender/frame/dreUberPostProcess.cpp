// dreUberPostProcess.cpp
// The properties of the settings, in the order that files and the editor
// know them: an attribute's place decides its global index. A colour is
// exchanged with kind 5 and a vector with kind 6, as stored files have them.
#include "engine/display/displayrender/frame/dreUberPostProcess.h"

#include "scenegraph/core/PSSGElement.h"

namespace Tarvel
{
namespace
{
int32_t s_indices[dreUberPostProcess::c_propertyCount] = {};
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
static_assert(sizeof(s_attributes) / sizeof(s_attributes[0]) == dreUberPostProcess::c_propertyCount);
} // namespace

PSSG::PElement dreUberPostProcess::s_element("UberPostProcess", &PSSG::PObject::s_create<dreUberPostProcess>,
                                             &PSSG::PObject::s_element, s_attributes, c_propertyCount, 0);
PSSG::PElement dreUberPostProcessWithDebugStates::s_element("UberPostProcessWithDebugStates",
                                                            &PSSG::PObject::s_create<dreUberPostProcessWithDebugStates>,
                                                            &dreUberPostProcess::s_element, nullptr, 0, 0);

dreUberPostProcess::dreUberPostProcess(PSSG::PDatabase* database, const char* name) : wgaLayerIdObject(database, name)
{
}

const PSSG::PElement* dreUberPostProcess::getElement() const { return &s_element; }

bool dreUberPostProcess::isTypeOf(const PSSG::PElement* type) const { return s_element.isTypeOf(type); }

bool dreUberPostProcess::s_registerElementTypes()
{
    // The base first: the derived type's attributes follow its own.
    return s_registerType(s_element) && s_registerType(dreUberPostProcessWithDebugStates::s_element);
}

const PSSG::PElement* dreUberPostProcessWithDebugStates::getElement() const { return &s_element; }

bool dreUberPostProcessWithDebugStates::isTypeOf(const PSSG::PElement* type) const { return s_element.isTypeOf(type); }

} // namespace Tarvel
