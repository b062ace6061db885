// dreRenderLibraries.h
// The renderer's own data libraries and their records: the light
// behaviours' intensity effects ("light_behavior_library.kli"), the night-
// and-day manager's cloud types ("cloud_textures.kli") and the post-process
// filters ("library_filters.kli"). The records are plain structures filled
// by the library reader; each root's type registration holds the loaded
// instance, which s_get gives (null while the library is not loaded). Main
// thread.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvLibKeyedVectorValueType.h"
#include "common/commoncore/tvLibRecordValueType.h"
#include "common/commoncore/tvLibValueType.h"

#include <cstdint>

namespace CommonCore
{
class tvTypeRegistration;
}

namespace Tarvel
{
// ---- light_behavior_library.kli ---------------------------------------------
// A flicker of a light's intensity between two fractions of its own value;
// the file gives them in percent.
struct dreLightIntensityEffect
{
    CommonCore::tvLibTextKey m_name;
    float m_intensityMin;
    float m_intensityMax;
    float m_frequency; // seconds
};

struct TV_EXPORT dreLightBehaviorLibrary
{
    static constexpr const char* c_fileName = "light_behavior_library.kli";

    CommonCore::tvLibKeyedArrayValue m_intensityEffects; // dreLightIntensityEffect

    uint32_t getEffectCount() const { return m_intensityEffects.m_count; }
    // The effect of that name, or null (also for a null or empty name).
    const dreLightIntensityEffect* findEffect(const char* name) const;

    static const dreLightBehaviorLibrary* s_get();
    static CommonCore::tvTypeRegistration& s_type();
};

// ---- cloud_textures.kli -----------------------------------------------------
// The texture files of one cloud layer of a slice.
struct dreNightDayCloudLayer
{
    CommonCore::tvLibString m_pano;
    CommonCore::tvLibString m_panoAlpha;
    CommonCore::tvLibString m_top;
    CommonCore::tvLibString m_topAlpha;
};

struct dreNightDayCloudSlice
{
    dreNightDayCloudLayer m_layer0;
    dreNightDayCloudLayer* m_layer1; // owned; null when the slice has one layer
};

struct dreNightDayCloudType
{
    CommonCore::tvLibArrayValue m_slices; // dreNightDayCloudSlice
    float m_probabilityToChange;
    float m_probabilityLevel;

    uint32_t getSliceCount() const { return m_slices.m_count; }
    const dreNightDayCloudSlice& getSlice(uint32_t index) const
    {
        return static_cast<const dreNightDayCloudSlice*>(m_slices.m_data)[index];
    }
};

struct TV_EXPORT dreNightDayCloudTexturesLibrary
{
    static constexpr const char* c_fileName = "cloud_textures.kli";

    CommonCore::tvLibArrayValue m_types; // dreNightDayCloudType

    uint32_t getTypeCount() const { return m_types.m_count; }
    const dreNightDayCloudType& getType(uint32_t index) const
    {
        return static_cast<const dreNightDayCloudType*>(m_types.m_data)[index];
    }

    static const dreNightDayCloudTexturesLibrary* s_get();
    static CommonCore::tvTypeRegistration& s_type();
};

// ---- library_filters.kli ----------------------------------------------------
// A named post-process filter: colour lookup, bloom, depth of field, colour
// filter and vignette, faded in and out over seconds.
struct dreLibraryFilterDesc
{
    CommonCore::tvLibString m_name;
    CommonCore::tvLibString m_lut;
    bool m_useBloom;
    float m_bloom;
    float m_bloomThreshold;
    bool m_useDof;
    float m_dof;
    float m_dofStart;
    float m_dofEnd;
    float m_dofOut;
    float m_dofCutOff;
    float m_dofBlurCutOff;
    bool m_useColorFilter;
    float m_hueTarget[4];
    float m_hueCoeff;
    float m_saturation;
    float m_luminance;
    float m_contrast;
    bool m_useVignette;
    float m_vignette;
    float m_vignettePower;
    float m_vignetteColor[4];
    float m_fadeIn;
    float m_fadeOut;
};

struct TV_EXPORT drePostProcessFilterLibrary
{
    static constexpr const char* c_fileName = "library_filters.kli";

    CommonCore::tvLibArrayValue m_filters; // dreLibraryFilterDesc

    uint32_t getFilterCount() const { return m_filters.m_count; }
    const dreLibraryFilterDesc& getFilter(uint32_t index) const
    {
        return static_cast<const dreLibraryFilterDesc*>(m_filters.m_data)[index];
    }

    static const drePostProcessFilterLibrary* s_get();
    static CommonCore::tvTypeRegistration& s_type();
};

} // namespace Tarvel
