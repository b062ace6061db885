// wgaSettingsLibraries.h
// The world's two settings libraries and their records. "globalsettings.kli"
// (root wgaGlobalSettingsLibrary) holds engine-wide settings that the
// render, sound and physics managers and the service interface read;
// "streaming_library.kli" (root wgaStreamingLibrary) holds named sets of
// streaming-zone tags per level for the streaming debug menu. The records are
// plain structures filled by the library reader; each root's type
// registration holds the loaded instance, which s_get gives (null while the
// library is not loaded). The start-up loads them, in this order, through the
// world library manager; readers run on the main thread.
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
// Shadow split distances of cutscenes, and two biases no one reads.
struct wgaCutsceneShadowSettings
{
    float m_split0;
    float m_split1;
    float m_split2;
    float m_split3;
    float m_spotBias;
    float m_directionalBias;
};

struct wgaDOFSettings
{
    float m_coeff;
    float m_focusStart;
    float m_focusEnd;
    float m_focusOut;
    float m_focusCutOff;
    float m_blurCutOff;
};

struct wgaCameraSettings
{
    wgaDOFSettings m_dof;
};

struct wgaListenerSettings
{
    float m_distance;
    float m_zoneDetectionDistance;
};

struct wgaShaderLODDistanceSettings
{
    float m_cornea;
    float m_eyelash;
    float m_skin;
    float m_hair;
};

// A cloth nearer than m_lengthIn is switched in over m_timeBlendIn; one at
// m_lengthOut or farther is switched out over m_timeBlendOut.
struct wgaClothLODSettings
{
    float m_lengthIn;
    float m_lengthOut;
    float m_timeBlendIn;
    float m_timeBlendOut;
};

// Kept for the map tools; no engine component reads it.
struct wgaMapSettings
{
    float m_inflatePixelRadius;
    float m_erodePixelRadius;
    float m_forcedCustomSunOrient;
};

struct TV_EXPORT wgaGlobalSettingsLibrary
{
    wgaCutsceneShadowSettings m_cutsceneShadowSettings;
    wgaCameraSettings m_camera;
    wgaListenerSettings m_listener;
    wgaShaderLODDistanceSettings m_shaderLODDistance;
    wgaClothLODSettings m_clothLODSettings;
    wgaMapSettings m_mapSettings;

    // The loaded "globalsettings.kli", or null.
    static const wgaGlobalSettingsLibrary* s_get();
    static CommonCore::tvTypeRegistration& s_type();
};

struct wgaStreamingConfigurationTag
{
    CommonCore::tvLibString m_name;
};

struct wgaStreamingConfiguration
{
    CommonCore::tvLibTextKey m_name;
    CommonCore::tvLibArrayValue m_tags; // wgaStreamingConfigurationTag

    uint32_t getTagCount() const { return m_tags.m_count; }
    const wgaStreamingConfigurationTag& getTag(uint32_t index) const
    {
        return static_cast<const wgaStreamingConfigurationTag*>(m_tags.m_data)[index];
    }
};

struct TV_EXPORT wgaStreamingLevel
{
    CommonCore::tvLibTextKey m_name;                   // the level's file name without extension
    CommonCore::tvLibKeyedArrayValue m_configurations; // wgaStreamingConfiguration

    uint32_t getConfigurationCount() const { return m_configurations.m_count; }
    // The configuration at index, or null outside 0 to count - 1.
    const wgaStreamingConfiguration* getConfiguration(int32_t index) const;
};

struct TV_EXPORT wgaStreamingLibrary
{
    CommonCore::tvLibKeyedArrayValue m_levels; // wgaStreamingLevel

    // The entry of the level loaded from levelFileName: its file name
    // without folder and extension, compared with letter case; null when
    // there is none.
    const wgaStreamingLevel* findLevel(const char* levelFileName) const;

    // The loaded "streaming_library.kli", or null.
    static const wgaStreamingLibrary* s_get();
    static CommonCore::tvTypeRegistration& s_type();
};

} // namespace Tarvel
