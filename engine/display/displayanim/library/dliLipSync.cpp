/*
 * Registers the lip-sync records, from flags, morphemes and transitions to languages, debug
 * settings and the best-pass library, and looks records up by text key. Small records are
 * registered first and then nested: a blend goes into an operation, which goes into a transition,
 * and phonemes go into a language. The find methods search a keyed list with the same element type
 * and key function that its registration uses, so the two have to be changed together. The
 * best-pass library is itself a loaded root, reached through s_get.
 */
#include "engine/display/displayanim/library/dliLipSync.h"

#include "common/commoncore/tvLibEnumValueType.h"
#include "engine/display/displayanim/library/danLibraryFieldHelpers.h"

namespace Tarvel
{
namespace
{
using namespace danLibraryFields;

// A flag stores only its name, because its value comes from its position: the third flag in the
// list has the value 1 << 2 = 4. Inserting or reordering flags therefore changes the bits that
// mask texts resolve to.
Type<dliAnimLipSyncFlag> s_flagType("dliAnimLipSyncFlag", "flag");
Id s_flagId("id", &s_flagType, &dliAnimLipSyncFlag::m_id);

using Morpheme = dliAnimLipSyncMorpheme;
Type<Morpheme> s_morphemeType("dliAnimLipSyncMorpheme", "morpheme");
Id s_morphemeId("id", &s_morphemeType, &Morpheme::m_id);
Optional s_morphemeSample("sample", &s_morphemeType, &Morpheme::m_sample, c_string, &emptyText);
Required s_morphemeDuration("duration", &s_morphemeType, &Morpheme::m_duration, c_float);
// Kept as text rather than as bits, so the record itself does not depend on the order of the flag
// list; the bits appear when the text is resolved against that list.
Required s_morphemeFlags("flags", &s_morphemeType, &Morpheme::m_flags, c_string);
Required s_morphemeAnimFrame("animFrame", &s_morphemeType, &Morpheme::m_animFrame, c_float);

using Selector = dliAnimLipSyncMorphemeSelector;
Type<Selector> s_selectorType("dliAnimLipSyncMorphemeSelector", "dliAnimLipSyncMorphemeSelector");
// The include mask has no default, while an absent exclude mask becomes an empty text. This
// applies wherever the selector is used, so a transition's optional "same" record also needs an
// includeMask once it is present.
Required s_selectorInclude("includeMask", &s_selectorType, &Selector::m_includeMask, c_string);
Optional s_selectorExclude("excludeMask", &s_selectorType, &Selector::m_excludeMask, c_string, &emptyText);

using Blend = dliAnimLipSyncMorphemeTransitionBlend;
Type<Blend> s_blendType("dliAnimLipSyncMorphemeTransitionBlend", "dliAnimLipSyncMorphemeTransitionBlend");
// With both bounds absent the range runs from 0 to the largest float, so clamping leaves a
// non-negative product alone: ratio 0.5 and gap 0.4 give 0.2. With a minTime of 0.25 the same
// product would be raised to 0.25.
Optional s_blendMinTime("minTime", &s_blendType, &Blend::m_minTime, c_float, &floatDefault<0>);
Optional s_blendMaxTime("maxTime", &s_blendType, &Blend::m_maxTime, c_float, &largestFloat);
Required s_blendRatio("ratio", &s_blendType, &Blend::m_ratio, c_float);
Required s_blendBase("base", &s_blendType, &Blend::m_base, &c_danEMorphemeBlendBaseType);

using Operation = dliAnimLipSyncMorphemeTransitionOperation;
Type<Operation> s_operationType("dliAnimLipSyncMorphemeTransitionOperation",
                                "dliAnimLipSyncMorphemeTransitionOperation");
// Both phases share one blend type, so a default or field changed there affects the start and the
// end alike. They are embedded by value and are present in every operation.
Required s_operationStart("blendStart", &s_operationType, &Operation::m_blendStart, c_record, &s_blendType);
Required s_operationEnd("blendEnd", &s_operationType, &Operation::m_blendEnd, c_record, &s_blendType);

using Transition = dliAnimLipSyncMorphemeTransition;
Type<Transition> s_transitionType("dliAnimLipSyncMorphemeTransition", "transition");
Required s_transitionFrom("from", &s_transitionType, &Transition::m_from, c_record, &s_selectorType);
Required s_transitionTo("to", &s_transitionType, &Transition::m_to, c_record, &s_selectorType);
// The member is a pointer, unlike from and to, and stays null when the record is absent, so
// readers must test it first. For this value type the default (nullptr) comes before the nested
// record type.
Optional s_transitionSame("same", &s_transitionType, &Transition::m_same, c_optionalRecord, nullptr, &s_selectorType);
Required s_transitionOperation("operation", &s_transitionType, &Transition::m_operation, c_record, &s_operationType);

using Phoneme = dliAnimLipSyncLangPhoneme;
// Gives the keyed list access to a phoneme's key. A phoneme keeps its key in m_phonemeTextId and
// has no m_id, so it needs a function of its own; both the registration of "phonemes" and
// findPhoneme pass this one.
CommonCore::tvLibTextKey* phonemeKey(void* record) { return &static_cast<Phoneme*>(record)->m_phonemeTextId; }
Type<Phoneme> s_phonemeType("dliAnimLipSyncLangPhoneme", "phoneme");
Id s_phonemeTextId("phonemeTextId", &s_phonemeType, &Phoneme::m_phonemeTextId);
// This number is separate from the key: lookups go by the text in phonemeTextId, not by phonemeId.
Required s_phonemeId("phonemeId", &s_phonemeType, &Phoneme::m_phonemeId, c_int32);
Required s_phonemeMorpheme("morphemeId", &s_phonemeType, &Phoneme::m_morphemeId, c_string);

Type<dliAnimLipSyncLang> s_languageType("dliAnimLipSyncLang", "language");
Id s_languageId("id", &s_languageType, &dliAnimLipSyncLang::m_id);
// The key function makes the list searchable by phoneme code. It has to remain the one that
// findPhoneme uses, or the search would compare a different text from the one the list is keyed
// by.
Required s_languagePhonemes("phonemes", &s_languageType, &dliAnimLipSyncLang::m_phonemes, c_keyedArray, &s_phonemeType,
                            &phonemeKey);

Type<dliAnimLipSyncColor> s_colorType("dliAnimLipSyncColor", "color");
Required s_colorR("r", &s_colorType, &dliAnimLipSyncColor::m_r, c_int32);
Required s_colorG("g", &s_colorType, &dliAnimLipSyncColor::m_g, c_int32);
Required s_colorB("b", &s_colorType, &dliAnimLipSyncColor::m_b, c_int32);

using Draw = dliAnimLipSyncDebugDraw;
Type<Draw> s_drawType("dliAnimLipSyncDebugDraw", "dliAnimLipSyncDebugDraw");
Required s_drawColors("timeLineColors", &s_drawType, &Draw::m_timeLineColors, c_array, &s_colorType);
Required s_drawHeight("timeLineHeight", &s_drawType, &Draw::m_timeLineHeight, c_int32);
Required s_drawSepHeight("timeLineSepHeight", &s_drawType, &Draw::m_timeLineSepHeight, c_int32);
Required s_drawTimeMin("timeLineTimeMin", &s_drawType, &Draw::m_timeLineTimeMin, c_float);
Required s_drawTimeMax("timeLineTimeMax", &s_drawType, &Draw::m_timeLineTimeMax, c_float);
Required s_drawKaraokeMin("karaokeTimeMin", &s_drawType, &Draw::m_karaokeTimeMin, c_float);
Required s_drawKaraokeMax("karaokeTimeMax", &s_drawType, &Draw::m_karaokeTimeMax, c_float);

using Parameters = dliAnimLipSyncParameters;
Type<Parameters> s_parametersType("dliAnimLipSyncParameters", "lipsyncParameters");
Required s_timeShift("timeShift", &s_parametersType, &Parameters::m_timeShift, c_float);
Required s_timeShiftBlendIn("timeShiftBlendIn", &s_parametersType, &Parameters::m_timeShiftBlendIn, c_float);
// The whole debug layout may be left out, which leaves m_debugDraw null. Once it is present, its
// fields are all required, as none of them has a default.
Optional s_debugDraw("debugDraw", &s_parametersType, &Parameters::m_debugDraw, c_optionalRecord, nullptr, &s_drawType);

Type<dliLipsyncPass> s_passType("dliLipsyncPass", "bestPass");
// The id is the sentence itself as findPass receives it; the index below is the pass chosen for
// that sentence.
Id s_passId("id", &s_passType, &dliLipsyncPass::m_id);
Required s_passIndex("index", &s_passType, &dliLipsyncPass::m_index, c_int32);

Type<dliLipsyncPassLibrary> s_passLibraryType("dliLipsyncPassLibrary", "dliLipsyncPassLibrary");
Required s_bestPasses("bestPasses", &s_passLibraryType, &dliLipsyncPassLibrary::m_bestPasses, c_keyedArray, &s_passType,
                      &idOf<dliLipsyncPass>);
} // namespace

// These accessors expose the registrations, which are otherwise visible only inside this source
// file.
CommonCore::tvTypeRegistration& dliAnimLipSyncFlag::s_type() { return s_flagType; }
CommonCore::tvTypeRegistration& dliAnimLipSyncMorpheme::s_type() { return s_morphemeType; }
CommonCore::tvTypeRegistration& dliAnimLipSyncMorphemeSelector::s_type() { return s_selectorType; }
CommonCore::tvTypeRegistration& dliAnimLipSyncMorphemeTransitionBlend::s_type() { return s_blendType; }
CommonCore::tvTypeRegistration& dliAnimLipSyncMorphemeTransitionOperation::s_type() { return s_operationType; }
CommonCore::tvTypeRegistration& dliAnimLipSyncMorphemeTransition::s_type() { return s_transitionType; }
CommonCore::tvTypeRegistration& dliAnimLipSyncLangPhoneme::s_type() { return s_phonemeType; }
CommonCore::tvTypeRegistration& dliAnimLipSyncLang::s_type() { return s_languageType; }
CommonCore::tvTypeRegistration& dliAnimLipSyncColor::s_type() { return s_colorType; }
CommonCore::tvTypeRegistration& dliAnimLipSyncDebugDraw::s_type() { return s_drawType; }
CommonCore::tvTypeRegistration& dliAnimLipSyncParameters::s_type() { return s_parametersType; }
CommonCore::tvTypeRegistration& dliLipsyncPass::s_type() { return s_passType; }
CommonCore::tvTypeRegistration& dliLipsyncPassLibrary::s_type() { return s_passLibraryType; }

// Searches the phonemes of this language only; the same code in another language is a separate
// record. The result points into the loaded library, so the caller must not delete it.
const dliAnimLipSyncLangPhoneme* dliAnimLipSyncLang::findPhoneme(const char* code) const
{
    // A null code gives the same answer as an unknown one, so callers have a single failure case
    // to handle.
    if (code == nullptr)
        return nullptr;
    return static_cast<const dliAnimLipSyncLangPhoneme*>(
        CommonCore::tvLibKeyedVectorType::s_findText(m_phonemes, s_phonemeType, false, &phonemeKey, code));
}

// Looks the sentence up among the best passes by the id text. A null result means that no pass is
// recorded for it, which differs from a found pass whose index is 0.
const dliLipsyncPass* dliLipsyncPassLibrary::findPass(const char* sentence) const
{
    if (sentence == nullptr)
        return nullptr;
    return static_cast<const dliLipsyncPass*>(
        CommonCore::tvLibKeyedVectorType::s_findText(m_bestPasses, s_passType, false, &idOf<dliLipsyncPass>, sentence));
}

const dliLipsyncPassLibrary* dliLipsyncPassLibrary::s_get()
{
    // The cast is valid because s_passLibraryType is registered for exactly this class. A null
    // pointer stays null through it, so callers must check before calling findPass.
    return static_cast<const dliLipsyncPassLibrary*>(s_passLibraryType.getLoadedData());
}

} // namespace Tarvel
