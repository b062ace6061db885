// dreRenderLibraries.cpp
// The registrations of the renderer's library records, fields in declaration
// order. Required fields fail a load when the file leaves them out; the
// others take the default written here. Record types of data libraries are
// found by their name hash only, so their registration order decides nothing.
#include "engine/display/displayrender/frame/dreRenderLibraries.h"

#include "common/commoncore/tvFieldRegistration.h"
#include "common/commoncore/tvTypeRegistration.h"

namespace Tarvel
{
namespace
{
using CommonCore::tvFieldRegistration;
using CommonCore::tvLibDefaultFunction;
using CommonCore::tvLibValueType;
using CommonCore::tvTypeRegistration;
using CommonCore::tvTypeRegistrationOf;

// Taking the address of a type's static instance does not read the object, so these pointers can
// be handed to the registrations below during static initialisation, whatever the order in which
// other translation units build theirs.
const tvLibValueType* const c_float = &CommonCore::tvLibFloatType::s_instance;
const tvLibValueType* const c_percent = &CommonCore::tvLibPercentType::s_instance;
const tvLibValueType* const c_bool = &CommonCore::tvLibBoolType::s_instance;
const tvLibValueType* const c_string = &CommonCore::tvLibStringType::s_instance;
const tvLibValueType* const c_colour = &CommonCore::tvLibColorRGBAType::s_instance;

using RequiredField = CommonCore::tvRequiredField;
using OptionalField = CommonCore::tvOptionalField;

// The ratio is given as two integers because a float template argument is not accepted by older
// language standards. Every instantiation is a plain function taking void*, which is the shape the
// field registrations expect: floatDefault<1, 2> writes 1 / 2 = 0.5, and floatDefault<5000> writes
// 5000 / 1. The division is done on floats, so 1 / 2 does not become 0.
template <int Numerator, int Denominator = 1>
void floatDefault(void* value)
{
    *static_cast<float*>(value) = float(Numerator) / float(Denominator);
}
// The const_cast is needed because m_text is not const. The pointer leads to a string literal, so
// whoever holds a defaulted tvLibString must neither write through m_text nor release it.
void emptyString(void* value) { static_cast<CommonCore::tvLibString*>(value)->m_text = const_cast<char*>(""); }
// Writes four floats, so the field behind value must be a float[4], as m_hueTarget is.
void hueTargetDefault(void* value)
{
    // The first lane is 255 and not 1: this default is on the 0 to 255 scale, and a reader of
    // m_hueTarget has to expect that.
    float* lanes = static_cast<float*>(value);
    lanes[0] = 255.0f;
    lanes[1] = lanes[2] = lanes[3] = 0.0f;
}
// The fourth lane is zero as well, so a defaulted m_vignetteColor has no opacity of its own in
// that lane.
void blackDefault(void* value)
{
    float* lanes = static_cast<float*>(value);
    lanes[0] = lanes[1] = lanes[2] = lanes[3] = 0.0f;
}

// Gives the address of an effect's key. The array's registration and findEffect both use this
// function, so the key an effect is stored under and the key it is looked up by stay the same
// field.
CommonCore::tvLibTextKey* effectKey(void* record) { return &static_cast<dreLightIntensityEffect*>(record)->m_name; }

// --- light_behavior_library.kli ---
tvTypeRegistrationOf<dreLightIntensityEffect> s_effectType("dreLightIntensityEffect", "effect", nullptr);
// The name is registered through the general field class instead of RequiredField or
// OptionalField, so its offset and its default are spelled out here. It is the field effectKey
// points at; a change of the key member has to be made in both places.
tvFieldRegistration s_effectName("name", &s_effectType, &CommonCore::tvLibTextKeyType::s_instance, nullptr, nullptr,
                                 CommonCore::tvFieldOffsetOf(&dreLightIntensityEffect::m_name), false,
                                 CommonCore::tvLibEmptyTextDefault, nullptr, nullptr, nullptr, 0);
// The two intensity bounds use the percent type, not c_float, because the record holds fractions
// while the file holds percentages: 50 in the file stands for 0.5 of the light's own value.
RequiredField s_intensityMin("intensityMin", &s_effectType, &dreLightIntensityEffect::m_intensityMin, c_percent);
RequiredField s_intensityMax("intensityMax", &s_effectType, &dreLightIntensityEffect::m_intensityMax, c_percent);
RequiredField s_frequency("frequency", &s_effectType, &dreLightIntensityEffect::m_frequency, c_float);

tvTypeRegistrationOf<dreLightBehaviorLibrary> s_lightBehaviorType("dreLightBehaviorLibrary", "dreLightBehaviorLibrary",
                                                                  nullptr);
// The element type and the key function travel with the array. s_effectType is defined above in
// this same file, so it is already constructed when this registration receives its address.
RequiredField s_intensityEffects("intensityEffects", &s_lightBehaviorType, &dreLightBehaviorLibrary::m_intensityEffects,
                                 &CommonCore::tvLibKeyedArrayType::s_instance, &s_effectType, &effectKey);

// --- cloud_textures.kli ---
// The alpha masks of a layer default to opaque; everything else is required.
void whiteTexture(void* value)
{
    // Shared by the panoAlpha and topAlpha fields. The text is a literal, so it follows the same
    // rule as emptyString: it is not to be modified or freed through the record.
    static_cast<CommonCore::tvLibString*>(value)->m_text = const_cast<char*>("default_white.pgz");
}
tvTypeRegistrationOf<dreNightDayCloudLayer> s_cloudLayerType("dreNightDayCloudLayer", "Layer", nullptr);
RequiredField s_pano("pano", &s_cloudLayerType, &dreNightDayCloudLayer::m_pano, c_string);
OptionalField s_panoAlpha("panoAlpha", &s_cloudLayerType, &dreNightDayCloudLayer::m_panoAlpha, c_string, &whiteTexture);
RequiredField s_top("top", &s_cloudLayerType, &dreNightDayCloudLayer::m_top, c_string);
OptionalField s_topAlpha("topAlpha", &s_cloudLayerType, &dreNightDayCloudLayer::m_topAlpha, c_string, &whiteTexture);

tvTypeRegistrationOf<dreNightDayCloudSlice> s_cloudSliceType("dreNightDayCloudSlice", "Slice", nullptr);
// Layer0 is embedded in the slice, so it uses the record type and the layer's registration
// describes the bytes in place.
RequiredField s_layer0("Layer0", &s_cloudSliceType, &dreNightDayCloudSlice::m_layer0,
                       &CommonCore::tvLibRecordType::s_instance, &s_cloudLayerType);
// Layer1 is a pointer member, so it uses the record-pointer type. The nullptr is the place of the
// default function, and the layer's registration comes after it, one argument later than in the
// required field above.
OptionalField s_layer1("Layer1", &s_cloudSliceType, &dreNightDayCloudSlice::m_layer1,
                       &CommonCore::tvLibRecordPtrType::s_instance, nullptr, &s_cloudLayerType);

tvTypeRegistrationOf<dreNightDayCloudType> s_cloudTypeType("dreNightDayCloudType", "Type", nullptr);
// dreNightDayCloudType::getSlice casts the array's data to dreNightDayCloudSlice and indexes it,
// so the element type named here has to remain the one that the accessor casts to.
RequiredField s_slices("Slices", &s_cloudTypeType, &dreNightDayCloudType::m_slices,
                       &CommonCore::tvLibArrayType::s_instance, &s_cloudSliceType);
RequiredField s_probabilityToChange("ProbabilityToChange", &s_cloudTypeType,
                                    &dreNightDayCloudType::m_probabilityToChange, c_float);
RequiredField s_probabilityLevel("ProbabilityLevel", &s_cloudTypeType, &dreNightDayCloudType::m_probabilityLevel,
                                 c_float);

tvTypeRegistrationOf<dreNightDayCloudTexturesLibrary> s_cloudLibraryType("dreNightDayCloudTexturesLibrary",
                                                                         "dreNightDayCloudTexturesLibrary", nullptr);
// The registrations are built from the inside out: layer, slice, type, then this root. Within one
// file, static objects are constructed in the order of their definitions, so the address passed
// here belongs to a finished object.
RequiredField s_types("Types", &s_cloudLibraryType, &dreNightDayCloudTexturesLibrary::m_types,
                      &CommonCore::tvLibArrayType::s_instance, &s_cloudTypeType);

// --- library_filters.kli ---
using F = dreLibraryFilterDesc;
tvTypeRegistrationOf<F> s_filterType("dreLibraryFilterDesc", "filter", nullptr);
RequiredField s_filterName("name", &s_filterType, &F::m_name, c_string);
OptionalField s_lut("lut", &s_filterType, &F::m_lut, c_string, &emptyString);
OptionalField s_useBloom("useBloom", &s_filterType, &F::m_useBloom, c_bool);
OptionalField s_bloom("bloom", &s_filterType, &F::m_bloom, c_float);
// The quoted name is the spelling used in the file and differs in case from the member. The same
// goes for dofstart, dofend and dofout, while dofCutOff and dofBlurCutOff keep their capitals. A
// missing threshold becomes 0.5.
OptionalField s_bloomThreshold("bloomthreshold", &s_filterType, &F::m_bloomThreshold, c_float, &floatDefault<1, 2>);
OptionalField s_useDof("useDof", &s_filterType, &F::m_useDof, c_bool);
OptionalField s_dof("dof", &s_filterType, &F::m_dof, c_float);
OptionalField s_dofStart("dofstart", &s_filterType, &F::m_dofStart, c_float);
OptionalField s_dofEnd("dofend", &s_filterType, &F::m_dofEnd, c_float);
OptionalField s_dofOut("dofout", &s_filterType, &F::m_dofOut, c_float, &floatDefault<5000>);
OptionalField s_dofCutOff("dofCutOff", &s_filterType, &F::m_dofCutOff, c_float, &floatDefault<25000>);
OptionalField s_dofBlurCutOff("dofBlurCutOff", &s_filterType, &F::m_dofBlurCutOff, c_float, &floatDefault<1>);
OptionalField s_useColorFilter("useColorFilter", &s_filterType, &F::m_useColorFilter, c_bool);
OptionalField s_hueTarget("hueTarget", &s_filterType, &F::m_hueTarget, c_colour, &hueTargetDefault);
OptionalField s_hueCoeff("hueCoeff", &s_filterType, &F::m_hueCoeff, c_float);
OptionalField s_saturation("saturation", &s_filterType, &F::m_saturation, c_float, &floatDefault<1>);
OptionalField s_luminance("luminance", &s_filterType, &F::m_luminance, c_float, &floatDefault<1>);
OptionalField s_contrast("contrast", &s_filterType, &F::m_contrast, c_float, &floatDefault<1>);
OptionalField s_useVignette("useVignette", &s_filterType, &F::m_useVignette, c_bool);
OptionalField s_vignette("vignette", &s_filterType, &F::m_vignette, c_float, &floatDefault<1>);
OptionalField s_vignettePower("vignettePower", &s_filterType, &F::m_vignettePower, c_float, &floatDefault<2>);
OptionalField s_vignetteColor("vignetteColor", &s_filterType, &F::m_vignetteColor, c_colour, &blackDefault);
// The fades are in seconds, so a filter that gives neither takes half a second in and half a
// second out.
OptionalField s_fadeIn("fadeIn", &s_filterType, &F::m_fadeIn, c_float, &floatDefault<1, 2>);
OptionalField s_fadeOut("fadeOut", &s_filterType, &F::m_fadeOut, c_float, &floatDefault<1, 2>);

tvTypeRegistrationOf<drePostProcessFilterLibrary> s_filterLibraryType("drePostProcessFilterLibrary",
                                                                      "drePostProcessFilterLibrary", nullptr);
// getFilter indexes this array as dreLibraryFilterDesc, the structure s_filterType describes. The
// filters are in a plain array without a key function, unlike the intensity effects, so this
// library has access by index and no lookup by name.
RequiredField s_filters("filters", &s_filterLibraryType, &drePostProcessFilterLibrary::m_filters,
                        &CommonCore::tvLibArrayType::s_instance, &s_filterType);
} // namespace

// The search runs on the keyed array with the same registration and key function it was registered
// with. The result points into the loaded library and is not a copy.
const dreLightIntensityEffect* dreLightBehaviorLibrary::findEffect(const char* name) const
{
    // An empty name is turned away before the search, so an effect whose name was left empty by
    // the default cannot be found by accident.
    if (name == nullptr || *name == '\0')
        return nullptr;
    return static_cast<const dreLightIntensityEffect*>(
        CommonCore::tvLibKeyedVectorType::s_findText(m_intensityEffects, s_effectType, false, &effectKey, name));
}

// The loaded instance is asked from the registration at each call and nothing is cached here, so a
// caller must test for null before use.
const dreLightBehaviorLibrary* dreLightBehaviorLibrary::s_get()
{
    return static_cast<const dreLightBehaviorLibrary*>(s_lightBehaviorType.getLoadedData());
}

// The registration object sits in the unnamed namespace above; this function is how code outside
// this file reaches it.
CommonCore::tvTypeRegistration& dreLightBehaviorLibrary::s_type() { return s_lightBehaviorType; }

// Works like the light behaviours' getter, on the cloud registration. A null result means the
// library is not loaded, which differs from a loaded library whose type count is 0.
const dreNightDayCloudTexturesLibrary* dreNightDayCloudTexturesLibrary::s_get()
{
    return static_cast<const dreNightDayCloudTexturesLibrary*>(s_cloudLibraryType.getLoadedData());
}

CommonCore::tvTypeRegistration& dreNightDayCloudTexturesLibrary::s_type() { return s_cloudLibraryType; }

// Null while the library is not loaded, so getFilterCount cannot be called on the result
// unchecked.
const drePostProcessFilterLibrary* drePostProcessFilterLibrary::s_get()
{
    return static_cast<const drePostProcessFilterLibrary*>(s_filterLibraryType.getLoadedData());
}

CommonCore::tvTypeRegistration& drePostProcessFilterLibrary::s_type() { return s_filterLibraryType; }

} // namespace Tarvel
