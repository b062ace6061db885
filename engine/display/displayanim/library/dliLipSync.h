// dliLipSync.h
// The lip-sync records of the animation library (flags, morphemes, their
// transitions, languages and the global settings) and the lip-sync
// best-pass library that the engine writes itself. Mask texts in these
// records are resolved against the library's lip-sync flag list
// (danAnimLibrary::resolveLipsyncMask). Records belong to the loaded library.
#pragma once

#include "common/commoncore/tvLibKeyedVectorValueType.h"
#include "common/commoncore/tvLibRecordValueType.h"
#include "common/commoncore/tvLibValueType.h"
#include "engine/display/displayanim/library/danLibraryEnums.h"
#include "engine/display/displayanim/library/danMaskText.h"

#include <cstdint>

namespace CommonCore
{
class tvTypeRegistration;
}

namespace Tarvel
{
// A lip-sync flag name; position i in the list gives it the value 1 << i.
struct dliAnimLipSyncFlag : dliMaskFlag
{
    static CommonCore::tvTypeRegistration& s_type();
};

// A mouth shape. The morpheme named "-" is silence.
struct dliAnimLipSyncMorpheme
{
    CommonCore::tvLibTextKey m_id;
    CommonCore::tvLibString m_sample; // "" when absent
    float m_duration;
    CommonCore::tvLibString m_flags; // mask text of lip-sync flags
    float m_animFrame;               // frame of the mouth-pose animation (30 per second)

    static CommonCore::tvTypeRegistration& s_type();
};

// Selects morphemes by their flags (mask texts).
struct dliAnimLipSyncMorphemeSelector
{
    CommonCore::tvLibString m_includeMask;
    CommonCore::tvLibString m_excludeMask; // "" when absent

    static CommonCore::tvTypeRegistration& s_type();
};

// One blend phase: ratio times the gap, clamped to [minTime, maxTime].
struct dliAnimLipSyncMorphemeTransitionBlend
{
    float m_minTime; // 0 when absent
    float m_maxTime; // largest float when absent
    float m_ratio;
    danEMorphemeBlendBase m_base;

    static CommonCore::tvTypeRegistration& s_type();
};

// The two phases of a transition's blend.
struct dliAnimLipSyncMorphemeTransitionOperation
{
    dliAnimLipSyncMorphemeTransitionBlend m_blendStart;
    dliAnimLipSyncMorphemeTransitionBlend m_blendEnd;

    static CommonCore::tvTypeRegistration& s_type();
};

struct dliAnimLipSyncMorphemeTransition
{
    dliAnimLipSyncMorphemeSelector m_from;
    dliAnimLipSyncMorphemeSelector m_to;
    dliAnimLipSyncMorphemeSelector* m_same; // null when absent
    dliAnimLipSyncMorphemeTransitionOperation m_operation;

    static CommonCore::tvTypeRegistration& s_type();
};

// A phoneme of a language, keyed by its code.
struct dliAnimLipSyncLangPhoneme
{
    CommonCore::tvLibTextKey m_phonemeTextId;
    int32_t m_phonemeId;
    CommonCore::tvLibString m_morphemeId;

    static CommonCore::tvTypeRegistration& s_type();
};

struct dliAnimLipSyncLang
{
    CommonCore::tvLibTextKey m_id;
    CommonCore::tvLibKeyedArrayValue m_phonemes; // dliAnimLipSyncLangPhoneme by code

    // The phoneme of that code, or null.
    const dliAnimLipSyncLangPhoneme* findPhoneme(const char* code) const;

    static CommonCore::tvTypeRegistration& s_type();
};

// A colour with components 0 to 255.
struct dliAnimLipSyncColor
{
    int32_t m_r;
    int32_t m_g;
    int32_t m_b;

    static CommonCore::tvTypeRegistration& s_type();
};

// The layout of the lip-sync debug time line.
struct dliAnimLipSyncDebugDraw
{
    CommonCore::tvLibArrayValue m_timeLineColors; // dliAnimLipSyncColor
    int32_t m_timeLineHeight;
    int32_t m_timeLineSepHeight;
    float m_timeLineTimeMin;
    float m_timeLineTimeMax;
    float m_karaokeTimeMin;
    float m_karaokeTimeMax;

    static CommonCore::tvTypeRegistration& s_type();
};

struct dliAnimLipSyncParameters
{
    float m_timeShift;
    float m_timeShiftBlendIn;
    dliAnimLipSyncDebugDraw* m_debugDraw; // null when absent

    static CommonCore::tvTypeRegistration& s_type();
};

// The chosen best pass of one sentence.
struct dliLipsyncPass
{
    CommonCore::tvLibTextKey m_id;
    int32_t m_index;

    static CommonCore::tvTypeRegistration& s_type();
};

struct dliLipsyncPassLibrary
{
    static constexpr const char* c_fileName = "anim_lipsync_pass_library.kli";

    CommonCore::tvLibKeyedArrayValue m_bestPasses; // dliLipsyncPass

    // The pass of that sentence, or null.
    const dliLipsyncPass* findPass(const char* sentence) const;

    // The loaded library, or null.
    static const dliLipsyncPassLibrary* s_get();
    static CommonCore::tvTypeRegistration& s_type();
};

} // namespace Tarvel
