// wgaSettingsLibraries.cpp
// The registrations of the settings libraries' records: fields in
// declaration order, floats default to 0 when a file leaves them out, the
// keys' default is the empty text (which a keyed collection refuses).
#include "engine/world/worldgame/wgaSettingsLibraries.h"

#include "common/commoncore/tvFieldRegistration.h"
#include "common/commoncore/tvTypeRegistration.h"

#include <cstring>

namespace Tarvel
{
namespace
{
using CommonCore::tvFieldRegistration;
using CommonCore::tvTypeRegistrationOf;

// A float field; absent in the file, it is 0.
struct FloatField : tvFieldRegistration
{
    // T is deduced from the member pointer alone, so the compiler does not check that owner is the
    // registration of the same structure. Keep the two in step by hand: the field records only an
    // offset, and that offset means something only inside T.
    template <typename T>
    FloatField(const char* name, CommonCore::tvTypeRegistration* owner, float T::*member)
        : tvFieldRegistration(name, owner, &CommonCore::tvLibFloatType::s_instance, nullptr, nullptr,
                              CommonCore::tvFieldOffsetOf(member), false, nullptr, nullptr, nullptr, nullptr, 0)
    {
    }
};

// An embedded record field.
struct RecordField : tvFieldRegistration
{
    // M, the type of the embedded member, is not tied to type either. The registration passed must
    // be the one that describes M, because it tells the reader how to fill the bytes at this
    // offset.
    template <typename T, typename M>
    RecordField(const char* name, CommonCore::tvTypeRegistration* owner, M T::*member,
                CommonCore::tvTypeRegistration* type)
        : tvFieldRegistration(name, owner, &CommonCore::tvLibRecordType::s_instance, type, nullptr,
                              CommonCore::tvFieldOffsetOf(member), false, nullptr, nullptr, nullptr, nullptr, 0)
    {
    }
};

// Keyed collections handle their elements as untyped memory, so they need a function that finds
// the key in a record. It returns the address of the key inside the record, not a copy, and is
// valid only for elements that really are wgaStreamingLevel.
CommonCore::tvLibTextKey* levelKey(void* record) { return &static_cast<wgaStreamingLevel*>(record)->m_name; }
CommonCore::tvLibTextKey* configurationKey(void* record)
{
    return &static_cast<wgaStreamingConfiguration*>(record)->m_name;
}

// --- globalsettings.kli ---
tvTypeRegistrationOf<wgaCutsceneShadowSettings> s_shadowType("wgaCutsceneShadowSettings", "wgaCutsceneShadowSettings",
                                                             nullptr);
// Namespace-scope objects of one source file are constructed from top to bottom, so each type
// registration must stand above the fields that receive its address.
FloatField s_split0("split0", &s_shadowType, &wgaCutsceneShadowSettings::m_split0);
FloatField s_split1("split1", &s_shadowType, &wgaCutsceneShadowSettings::m_split1);
FloatField s_split2("split2", &s_shadowType, &wgaCutsceneShadowSettings::m_split2);
FloatField s_split3("split3", &s_shadowType, &wgaCutsceneShadowSettings::m_split3);
FloatField s_spotBias("spotBias", &s_shadowType, &wgaCutsceneShadowSettings::m_spotBias);
FloatField s_directionalBias("directionalBias", &s_shadowType, &wgaCutsceneShadowSettings::m_directionalBias);

// The second name, "DOF", differs from the class name here, while the settings records around it
// use the same text twice.
tvTypeRegistrationOf<wgaDOFSettings> s_dofType("wgaDOFSettings", "DOF", nullptr);
FloatField s_coeff("coeff", &s_dofType, &wgaDOFSettings::m_coeff);
FloatField s_focusStart("focusStart", &s_dofType, &wgaDOFSettings::m_focusStart);
FloatField s_focusEnd("focusEnd", &s_dofType, &wgaDOFSettings::m_focusEnd);
FloatField s_focusOut("focusOut", &s_dofType, &wgaDOFSettings::m_focusOut);
FloatField s_focusCutOff("focusCutOff", &s_dofType, &wgaDOFSettings::m_focusCutOff);
FloatField s_blurCutOff("blurCutOff", &s_dofType, &wgaDOFSettings::m_blurCutOff);

tvTypeRegistrationOf<wgaCameraSettings> s_cameraType("wgaCameraSettings", "wgaCameraSettings", nullptr);
// The depth settings are nested by value: s_dofType describes the inner record and this field
// places it in the camera record, so s_dofType has to be defined first.
RecordField s_dof("dof", &s_cameraType, &wgaCameraSettings::m_dof, &s_dofType);

tvTypeRegistrationOf<wgaListenerSettings> s_listenerType("wgaListenerSettings", "wgaListenerSettings", nullptr);
FloatField s_distance("distance", &s_listenerType, &wgaListenerSettings::m_distance);
FloatField s_zoneDetectionDistance("zoneDetectionDistance", &s_listenerType,
                                   &wgaListenerSettings::m_zoneDetectionDistance);

tvTypeRegistrationOf<wgaShaderLODDistanceSettings> s_shaderLODType("wgaShaderLODDistanceSettings",
                                                                   "wgaShaderLODDistanceSettings", nullptr);
FloatField s_cornea("cornea", &s_shaderLODType, &wgaShaderLODDistanceSettings::m_cornea);
FloatField s_eyelash("eyelash", &s_shaderLODType, &wgaShaderLODDistanceSettings::m_eyelash);
FloatField s_skin("skin", &s_shaderLODType, &wgaShaderLODDistanceSettings::m_skin);
FloatField s_hair("hair", &s_shaderLODType, &wgaShaderLODDistanceSettings::m_hair);

tvTypeRegistrationOf<wgaClothLODSettings> s_clothType("wgaClothLODSettings", "wgaClothLODSettings", nullptr);
FloatField s_lengthIn("lengthIn", &s_clothType, &wgaClothLODSettings::m_lengthIn);
FloatField s_lengthOut("lengthOut", &s_clothType, &wgaClothLODSettings::m_lengthOut);
FloatField s_timeBlendIn("timeBlendIn", &s_clothType, &wgaClothLODSettings::m_timeBlendIn);
FloatField s_timeBlendOut("timeBlendOut", &s_clothType, &wgaClothLODSettings::m_timeBlendOut);

tvTypeRegistrationOf<wgaMapSettings> s_mapType("wgaMapSettings", "wgaMapSettings", nullptr);
FloatField s_inflatePixelRadius("inflatePixelRadius", &s_mapType, &wgaMapSettings::m_inflatePixelRadius);
FloatField s_erodePixelRadius("erodePixelRadius", &s_mapType, &wgaMapSettings::m_erodePixelRadius);
FloatField s_forcedCustomSunOrient("forcedCustomSunOrient", &s_mapType, &wgaMapSettings::m_forcedCustomSunOrient);

tvTypeRegistrationOf<wgaGlobalSettingsLibrary> s_globalType("wgaGlobalSettingsLibrary", "wgaGlobalSettingsLibrary",
                                                            nullptr);
// The root holds its groups by value, so one loaded instance carries them all. A new group needs
// its own type registration above this block, a member in the structure and a RecordField here
// that names both.
RecordField s_cutsceneShadowSettings("cutsceneShadowSettings", &s_globalType,
                                     &wgaGlobalSettingsLibrary::m_cutsceneShadowSettings, &s_shadowType);
RecordField s_camera("camera", &s_globalType, &wgaGlobalSettingsLibrary::m_camera, &s_cameraType);
RecordField s_listener("listener", &s_globalType, &wgaGlobalSettingsLibrary::m_listener, &s_listenerType);
RecordField s_shaderLODDistance("shaderLODDistance", &s_globalType, &wgaGlobalSettingsLibrary::m_shaderLODDistance,
                                &s_shaderLODType);
RecordField s_clothLODSettings("clothLODSettings", &s_globalType, &wgaGlobalSettingsLibrary::m_clothLODSettings,
                               &s_clothType);
RecordField s_mapSettings("mapSettings", &s_globalType, &wgaGlobalSettingsLibrary::m_mapSettings, &s_mapType);

// --- streaming_library.kli ---
tvTypeRegistrationOf<wgaStreamingConfigurationTag> s_tagType("wgaStreamingConfigurationTag", "tag", nullptr);
// A tag's name is a plain string, not a key, and it has no default function, unlike the names of
// configurations and levels below.
tvFieldRegistration s_tagName("name", &s_tagType, &CommonCore::tvLibStringType::s_instance, nullptr, nullptr,
                              CommonCore::tvFieldOffsetOf(&wgaStreamingConfigurationTag::m_name), false, nullptr,
                              nullptr, nullptr, nullptr, 0);

tvTypeRegistrationOf<wgaStreamingConfiguration> s_configurationType("wgaStreamingConfiguration", "configuration",
                                                                    nullptr);
tvFieldRegistration s_configurationName("name", &s_configurationType, &CommonCore::tvLibTextKeyType::s_instance,
                                        nullptr, nullptr,
                                        CommonCore::tvFieldOffsetOf(&wgaStreamingConfiguration::m_name), false,
                                        CommonCore::tvLibEmptyTextDefault, nullptr, nullptr, nullptr, 0);
// This is a plain array without a key function, so tags are reached by position. getTag does no
// range check; its caller must keep the index below getTagCount.
tvFieldRegistration s_tags("tags", &s_configurationType, &CommonCore::tvLibArrayType::s_instance, &s_tagType, nullptr,
                           CommonCore::tvFieldOffsetOf(&wgaStreamingConfiguration::m_tags), false, nullptr, nullptr,
                           nullptr, nullptr, 0);

tvTypeRegistrationOf<wgaStreamingLevel> s_levelType("wgaStreamingLevel", "level", nullptr);
tvFieldRegistration s_levelName("name", &s_levelType, &CommonCore::tvLibTextKeyType::s_instance, nullptr, nullptr,
                                CommonCore::tvFieldOffsetOf(&wgaStreamingLevel::m_name), false,
                                CommonCore::tvLibEmptyTextDefault, nullptr, nullptr, nullptr, 0);
// The element type given here must stay the one that getConfiguration casts m_data to, since that
// cast sets the step from one element to the next.
tvFieldRegistration s_configurations("configurations", &s_levelType, &CommonCore::tvLibKeyedArrayType::s_instance,
                                     &s_configurationType, nullptr,
                                     CommonCore::tvFieldOffsetOf(&wgaStreamingLevel::m_configurations), false, nullptr,
                                     configurationKey, nullptr, nullptr, 0);

tvTypeRegistrationOf<wgaStreamingLibrary> s_streamingType("wgaStreamingLibrary", "wgaStreamingLibrary", nullptr);
// findLevel searches this collection with the same element type and key function, so a change to
// either belongs in both places.
tvFieldRegistration s_levels("levels", &s_streamingType, &CommonCore::tvLibKeyedArrayType::s_instance, &s_levelType,
                             nullptr, CommonCore::tvFieldOffsetOf(&wgaStreamingLibrary::m_levels), false, nullptr,
                             levelKey, nullptr, nullptr, 0);
} // namespace

// The cast holds because s_globalType is the registration of exactly this class.
const wgaGlobalSettingsLibrary* wgaGlobalSettingsLibrary::s_get()
{
    return static_cast<const wgaGlobalSettingsLibrary*>(s_globalType.getLoadedData());
}

// The registrations have internal linkage, so this reference is how code outside this source file
// reaches the same object that s_get reads.
CommonCore::tvTypeRegistration& wgaGlobalSettingsLibrary::s_type() { return s_globalType; }

const wgaStreamingConfiguration* wgaStreamingLevel::getConfiguration(int32_t index) const
{
    // The sign is tested before the conversion to unsigned. With three configurations, index 2
    // passes while 3 and -1 give null; an empty level gives null for every index.
    if (index < 0 || uint32_t(index) >= m_configurations.m_count)
        return nullptr;
    return static_cast<const wgaStreamingConfiguration*>(m_configurations.m_data) + index;
}

const wgaStreamingLevel* wgaStreamingLibrary::findLevel(const char* levelFileName) const
{
    if (levelFileName == nullptr)
        return nullptr;
    // The name without its extension: the text before the last '.' that
    // follows the last folder separator.
    const char* end = levelFileName + std::strlen(levelFileName);
    // c stays one past the character being examined, so the scan never reads before the start of
    // the text, and an empty text skips the loop.
    for (const char* c = end; c != levelFileName; --c)
    {
        const char previous = c[-1];
        if (previous == '/' || previous == '\\')
            break;
        if (previous == '.')
        {
            // end is exclusive and now points at the dot itself. For "harbour.v2.lvl" the scan
            // stops at the dot at offset 10, which leaves the ten characters "harbour.v2"; without
            // a dot, end stays at the terminator.
            end = c - 1;
            break;
        }
    }
    char name[256];
    const size_t length = size_t(end - levelFileName);
    // One byte is kept for the terminator: 255 characters still fit, and 256 give null instead of
    // a shortened name that might match another level.
    if (length >= sizeof(name))
        return nullptr;
    // The input is const and cannot be cut at the dot, so the name is copied; memcpy adds no
    // terminator, hence the next line.
    std::memcpy(name, levelFileName, length);
    name[length] = 0;
    return static_cast<const wgaStreamingLevel*>(
        CommonCore::tvLibKeyedVectorType::s_findText(m_levels, s_levelType, false, levelKey, name));
}

// This reads a different registration from the global settings, so either library can be loaded
// while the other still gives null.
const wgaStreamingLibrary* wgaStreamingLibrary::s_get()
{
    return static_cast<const wgaStreamingLibrary*>(s_streamingType.getLoadedData());
}

CommonCore::tvTypeRegistration& wgaStreamingLibrary::s_type() { return s_streamingType; }

} // namespace Tarvel
