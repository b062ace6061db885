// danAnimLibrary.h
// The root of "anim_library.kli": the animation slots (whose positions are
// the animation-type values), the tree descriptions, the lip-sync data and
// the inverse-kinematics set-ups. The loaded library is the current
// instance of the type's registration (s_get, null until loaded; a reload
// replaces it, so nothing taken from it outlives the next reload).
#pragma once

#include "common/commoncore/tvLibKeyedVectorValueType.h"
#include "common/commoncore/tvLibRecordValueType.h"
#include "engine/display/displayanim/library/dliAnimTreeDesc.h"
#include "engine/display/displayanim/library/dliIK.h"
#include "engine/display/displayanim/library/dliLipSync.h"

#include <cstdint>

namespace CommonCore
{
class tvTypeRegistration;
}

namespace Tarvel
{
struct danAnimLibrary
{
    static constexpr const char* c_fileName = "anim_library.kli";

    CommonCore::tvLibKeyedArrayValue m_slots;           // dliSlotDesc
    CommonCore::tvLibKeyedArrayValue m_animTrees;       // dliAnimTreeDesc* (polymorphic)
    CommonCore::tvLibKeyedArrayValue m_lipsyncFlags;    // dliAnimLipSyncFlag
    CommonCore::tvLibKeyedArrayValue m_morphemes;       // dliAnimLipSyncMorpheme
    CommonCore::tvLibArrayValue m_morphemesTransitions; // dliAnimLipSyncMorphemeTransition
    CommonCore::tvLibKeyedArrayValue m_languages;       // dliAnimLipSyncLang
    dliAnimLipSyncParameters m_lipsyncParameters;
    CommonCore::tvLibKeyedArrayValue m_ikDescs; // dliIKDescription

    uint32_t getSlotCount() const { return m_slots.m_count; }
    const dliSlotDesc& getSlot(uint32_t index) const { return static_cast<const dliSlotDesc*>(m_slots.m_data)[index]; }
    uint32_t getAnimTreeCount() const { return m_animTrees.m_count; }
    const dliAnimTreeDesc* getAnimTree(uint32_t index) const
    {
        return static_cast<const dliAnimTreeDesc* const*>(m_animTrees.m_data)[index];
    }
    uint32_t getMorphemeTransitionCount() const { return m_morphemesTransitions.m_count; }
    const dliAnimLipSyncMorphemeTransition& getMorphemeTransition(uint32_t index) const
    {
        return static_cast<const dliAnimLipSyncMorphemeTransition*>(m_morphemesTransitions.m_data)[index];
    }

    // Lookups by id: exact, case-sensitive; null when absent (or for a null id).
    const dliAnimTreeDesc* findAnimTree(const char* id) const;
    const dliAnimLipSyncMorpheme* findMorpheme(const char* id) const;
    const dliAnimLipSyncLang* findLanguage(const char* id) const;
    const dliIKDescription* findIKDescription(const char* id) const;
    // The position of the slot of that id, or 0xFFFFFFFF.
    uint32_t findSlotIndex(const char* id) const;

    // A lip-sync mask text against `lipsyncFlags` (with "NONE" and "ALL").
    uint32_t resolveLipsyncMask(const char* text) const;

    // The loaded library, or null.
    static const danAnimLibrary* s_get();
    static CommonCore::tvTypeRegistration& s_type();
};

} // namespace Tarvel
