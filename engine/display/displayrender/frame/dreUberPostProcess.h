// dreUberPostProcess.h
// The post-process settings object of a level, of a post-process zone, of
// a gameplay filter, of the GUI, a cutscene or the day-and-night cycle:
// depth of field, eye adaptation, bloom, fog, ambient occlusion, outline,
// hatching, sharpening, oil paint, vignette, grain, god rays, colour filter
// and colour grading. Every value is kept as four floats (switches as 0 or
// 1, numbers in the first component), indexed by eValue; the first 112
// values are the properties of element "UberPostProcess" in their stored
// order, the rest are members without a stored property. The settings
// belong to the layer whose id they carry ("layerID").
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvString.h"
#include "engine/world/worldgame/wgaLayer.h"

#include <cstdint>

namespace CommonCore
{
class tvResourceHandler;
}

namespace PSSG
{
class PTexture;
}

namespace Tarvel
{
class TV_EXPORT dreUberPostProcess : public wgaLayerIdObject
{
public:
    // The properties of element "UberPostProcess", "layerID" the last.
    static constexpr int32_t c_propertyCount = 112;
    // The blender's categories: each has an in-use value and its own values.
    static constexpr uint32_t c_categoryCount = 19;

    enum eValue : int32_t
    {
        UPP_ColorGradingUsed = 0,
        UPP_ColorGradingTexturePath = 1,
        UPP_BloomUsed = 2,
        UPP_BloomCoeff = 3,
        UPP_BloomSmallCoeff = 4,
        UPP_BloomLargeCoeff = 5,
        UPP_BloomThreshold = 6,
        UPP_BloomRange = 7,
        UPP_FogUsed = 8,
        UPP_FogStartDistanceUsed = 9,
        UPP_FogFallOffUsed = 10,
        UPP_FogHeightFallOffUsed = 11,
        UPP_FogColor = 12,
        UPP_FogStart = 13,
        UPP_FogEnd = 14,
        UPP_FogSunBackStart = 15,
        UPP_FogSunBackEnd = 16,
        UPP_FogBaseHeight = 17,
        UPP_FogStartDistance = 18,
        UPP_FogFallOff = 19,
        UPP_FogHeightFallOff = 20,
        UPP_FogMultiplier = 21,
        UPP_FogLuminance = 22,
        UPP_FogDualScattering = 23,
        UPP_FogSunBackColor = 24,
        UPP_FogSunAngle = 25,
        UPP_FogSunAngleLerpHardness = 26,
        UPP_FogSunBackMultiplier = 27,
        UPP_FogSunBackLuminance = 28,
        UPP_FogSunBackStartDistance = 29,
        UPP_FogSunBackFallOff = 30,
        UPP_FogSunBackHeightFallOff = 31,
        UPP_LerpFogAsColor = 32,
        UPP_FogDisableSunFront = 33,
        UPP_FogOffsetHeight = 34,
        UPP_FogBaseLevelHeight = 35,
        UPP_SSAOUsed = 36,
        UPP_SSAORadius1 = 37,
        UPP_SSAORadius2 = 38,
        UPP_SSAOCrispness1 = 39,
        UPP_SSAOCrisness2 = 40,
        UPP_SSAOIntensity = 41,
        UPP_OutlineUsed = 42,
        UPP_OutlineBias = 43,
        UPP_OutlineIntensity = 44,
        UPP_OutlineBiasDynamic = 45,
        UPP_OutlineIntensityDynamic = 46,
        UPP_HatchingUsed = 47,
        UPP_HatchingThreshold = 48,
        UPP_HatchingBlendRange = 49,
        UPP_HatchingCutoffDistance = 50,
        UPP_HatchingUVScale = 51,
        UPP_HatchingUVScaleDynamicObj = 52,
        UPP_HatchingThresholdDynamicObj = 53,
        UPP_HatchingBlendRangeDynamicObj = 54,
        UPP_HatchingCutoffDistanceDynamicObj = 55,
        UPP_SharpenUsed = 56,
        UPP_SharpenGain_ = 57,
        UPP_SharpenGainSharp = 58,
        UPP_SharpenGainBlur = 59,
        UPP_SharpenDistances = 60,
        UPP_OilPaintUsed = 61,
        UPP_OilPaint__DistFade = 62,
        UPP_OilPaint__DistPlan0 = 63,
        UPP_OilPaint__DistPlan1 = 64,
        UPP_OilPaint__Radius0 = 65,
        UPP_OilPaint__Radius1 = 66,
        UPP_OilPaint__Radius2 = 67,
        UPP_OilPaint__DistMin = 68,
        UPP_OilPaint__DistMax = 69,
        UPP_OilPaint__Radius = 70,
        UPP_OilPaint__Sharpness = 71,
        UPP_GrainAmount_ = 72,
        UPP_GrainSize_ = 73,
        UPP_GrainLum_ = 74,
        UPP_HDRUsed = 75,
        UPP_HDRAvgLuminance = 76,
        UPP_HDRExposure = 77,
        UPP_HDRAdaptSpeed = 78,
        UPP_HDRMaxExposure = 79,
        UPP_HDRMinExposure = 80,
        UPP_HDRLowPercent = 81,
        UPP_HDRHighPercent = 82,
        UPP_DOFUsed = 83,
        UPP_DOFCoeff = 84,
        UPP_DOFStart = 85,
        UPP_DOFEnd = 86,
        UPP_DOFOut = 87,
        UPP_DOFCutOff = 88,
        UPP_DOFStart_0 = 89,
        UPP_DOFEnd_0 = 90,
        UPP_DOFOut_0 = 91,
        UPP_DOFCutOff_0 = 92,
        UPP_DOFBlurCutOff = 93,
        UPP_DOFExpFocalFactor = 94,
        UPP_VignetteUsed = 95,
        UPP_Vignette = 96,
        UPP_VignettePower = 97,
        UPP_VignetteColor = 98,
        UPP_GodRaysUsed = 99,
        UPP_GodRaysCoeff = 100,
        UPP_GodRaysDecay = 101,
        UPP_GodRaysDensity = 102,
        UPP_FilterUsed = 103,
        UPP_HueTarget = 104,
        UPP_HueCoeff = 105,
        UPP_Saturation = 106,
        UPP_Luminance = 107,
        UPP_Contrast = 108,
        UPP_FadeIn = 109,
        UPP_FadeOut = 110,
        UPP_layerID = 111,
        // Members without a stored property.
        UPP_ColorGradingBlend = c_propertyCount,
        UPP_ColorGradingDisabled,
        UPP_GrainUsed,
        UPP_HatchingShowTarget,
        UPP_OilPaintStrength,
        UPP_OilPaintSharpGain0,
        UPP_OilPaintSharpGain1,
        UPP_OilPaintSharpGain2,
        UPP_VALUE_COUNT
    };
    // The two colour-grading lookup textures.
    static constexpr uint32_t c_lookUpCount = 2;

    dreUberPostProcess(PSSG::PDatabase* database, const char* name);
    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;

    // Its resources (none yet) join a level's or a zone's.
    void registerResources(CommonCore::tvResourceHandler&) const {}
    bool initialiseResources() { return true; }

    // Exchanges every stored property (an absent one keeps its value on
    // loading), then the object part.
    PSSG::PResult exchangeAttributes(PSSG::PParser& parser);
    PSSG::PResult load(PSSG::PParser& parser);
    PSSG::PResult save(PSSG::PParser& parser);

    // Element "UberPostProcess" (parent "XXX").
    static PSSG::PElement s_element;
    // Registers this type and "UberPostProcessWithDebugStates", with their
    // load and save; part of the engine's element-type list.
    static bool s_registerElementTypes();

    // ---- Values ---------------------------------------------------------------
    // value must lie below UPP_VALUE_COUNT.
    float getFloat(eValue value) const { return m_values[value][0]; }
    bool getBool(eValue value) const { return m_values[value][0] != 0.0f; }
    const float* getVector(eValue value) const { return m_values[value]; }
    void setFloat(eValue value, float number) { m_values[value][0] = number; }
    void setBool(eValue value, bool on) { m_values[value][0] = on ? 1.0f : 0.0f; }
    // Four floats (a colour's alpha included).
    void setVector(eValue value, const float vector[4]);

    // Whether the settings take part in category (false past the last):
    // its in-use value is set (category 6: the base level height is not 0).
    bool isCategoryUsed(uint32_t category) const;
    // Sets the in-use value of category (category 6 keeps its height).
    void setCategoryUsed(uint32_t category, bool used);

    // The colour-grading lookup textures (not owned; null when absent) and
    // their file names; the first name is "ColorGradingTexturePath".
    PSSG::PTexture* getLookUp(uint32_t slot) const { return slot < c_lookUpCount ? m_lookUps[slot] : nullptr; }
    void setLookUp(uint32_t slot, PSSG::PTexture* texture, const char* path);
    const CommonCore::tvString& getLookUpPath(uint32_t slot) const
    {
        return m_lookUpPaths[slot < c_lookUpCount ? slot : 0];
    }

    // The values of category (its in-use value and those it blends; for
    // category 0 also the lookup textures and their paths) copied from
    // source. Nothing past the last category.
    void copyCategory(const dreUberPostProcess& source, uint32_t category);

    // The values a category blends, in table order (the in-use value apart).
    struct Category
    {
        eValue m_used;
        const eValue* m_values;
        uint32_t m_count;
    };
    static const Category& s_getCategory(uint32_t category);

private:
    float m_values[UPP_VALUE_COUNT][4] = {};
    PSSG::PTexture* m_lookUps[c_lookUpCount] = {};
    CommonCore::tvString m_lookUpPaths[c_lookUpCount];
};

// Copies the values of category from current into old: the point a fade
// starts from.
TV_EXPORT void snapshotCategory(const dreUberPostProcess& current, dreUberPostProcess& old, uint32_t category);

// The blended settings with, per category, the debug state the debug menu
// shows: the level of the winning source and its name (empty without one).
class TV_EXPORT dreUberPostProcessWithDebugStates : public dreUberPostProcess
{
public:
    struct DebugState
    {
        int32_t m_level = 0;
        CommonCore::tvString m_name;
    };

    using dreUberPostProcess::dreUberPostProcess;
    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;

    // category must lie below c_categoryCount.
    const DebugState& getDebugState(uint32_t category) const { return m_debugStates[category]; }
    void setDebugState(uint32_t category, int32_t level, const char* name);

    // Element "UberPostProcessWithDebugStates" (parent "UberPostProcess").
    static PSSG::PElement s_element;

private:
    DebugState m_debugStates[c_categoryCount];
};

} // namespace Tarvel
