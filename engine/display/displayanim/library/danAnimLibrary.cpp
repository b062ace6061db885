/*
 * Declares how the animation library file maps onto danAnimLibrary and implements its lookups. The
 * finders by id all go through findRecord, which searches a keyed array by text; findSlotIndex
 * turns the found record into a position, and mask texts are resolved against the lip-sync flags.
 * The lookups work on the instance that s_get returns, so a caller fetches that first and checks
 * it for null.
 */
#include "engine/display/displayanim/library/danAnimLibrary.h"

#include "engine/display/displayanim/library/danLibraryFieldHelpers.h"
#include "engine/display/displayanim/library/danMaskText.h"

namespace Tarvel
{
namespace
{
using namespace danLibraryFields;
using Library = danAnimLibrary;

Type<Library> s_libraryType("danAnimLibrary", "danAnimLibrary");
Required s_slots("slots", &s_libraryType, &Library::m_slots, c_keyedArray, &dliSlotDesc::s_type(), &idOf<dliSlotDesc>);
// Polymorphic, so the array holds pointers to tree descriptions rather than the records
// themselves; findAnimTree has to pass true for that reason.
Required s_animTrees("animTrees", &s_libraryType, &Library::m_animTrees, c_polymorphicKeyedArray,
                     &dliAnimTreeDesc::s_type(), &idOf<dliAnimTreeDesc>);
Required s_lipsyncFlags("lipsyncFlags", &s_libraryType, &Library::m_lipsyncFlags, c_keyedArray,
                        &dliAnimLipSyncFlag::s_type(), &idOf<dliAnimLipSyncFlag>);
Required s_morphemes("morphemes", &s_libraryType, &Library::m_morphemes, c_keyedArray,
                     &dliAnimLipSyncMorpheme::s_type(), &idOf<dliAnimLipSyncMorpheme>);
// A plain array with no id function, so transitions are reached by index and have no finder.
Required s_morphemesTransitions("morphemesTransitions", &s_libraryType, &Library::m_morphemesTransitions, c_array,
                                &dliAnimLipSyncMorphemeTransition::s_type());
Required s_languages("languages", &s_libraryType, &Library::m_languages, c_keyedArray, &dliAnimLipSyncLang::s_type(),
                     &idOf<dliAnimLipSyncLang>);
Required s_lipsyncParameters("lipsyncParameters", &s_libraryType, &Library::m_lipsyncParameters, c_record,
                             &dliAnimLipSyncParameters::s_type());
Required s_ikDescs("ikDescs", &s_libraryType, &Library::m_ikDescs, c_keyedArray, &dliIKDescription::s_type(),
                   &idOf<dliIKDescription>);

// The pointers flag must match how the field was declared: true for c_polymorphicKeyedArray, false
// for c_keyedArray, whose records lie inline. A wrong value would make the search misread the
// elements.
template <typename T>
const T* findRecord(const CommonCore::tvLibKeyedArrayValue& array, bool pointers, const char* id)
{
    if (id == nullptr)
        return nullptr;
    return static_cast<const T*>(
        CommonCore::tvLibKeyedVectorType::s_findText(array, T::s_type(), pointers, &idOf<T>, id));
}
} // namespace

const dliAnimTreeDesc* danAnimLibrary::findAnimTree(const char* id) const
{
    return findRecord<dliAnimTreeDesc>(m_animTrees, true, id);
}

const dliAnimLipSyncMorpheme* danAnimLibrary::findMorpheme(const char* id) const
{
    return findRecord<dliAnimLipSyncMorpheme>(m_morphemes, false, id);
}

const dliAnimLipSyncLang* danAnimLibrary::findLanguage(const char* id) const
{
    return findRecord<dliAnimLipSyncLang>(m_languages, false, id);
}

const dliIKDescription* danAnimLibrary::findIKDescription(const char* id) const
{
    return findRecord<dliIKDescription>(m_ikDescs, false, id);
}

uint32_t danAnimLibrary::findSlotIndex(const char* id) const
{
    const dliSlotDesc* slot = findRecord<dliSlotDesc>(m_slots, false, id);
    // Tested before the subtraction below, which is meaningful only for a record inside m_slots.
    if (slot == nullptr)
        return 0xFFFFFFFFu;
    // Slots lie inline, so the pointer difference counts records: the third slot gives 2. Callers
    // must rule out 0xFFFFFFFF before calling getSlot, which does not check its index.
    return static_cast<uint32_t>(slot - static_cast<const dliSlotDesc*>(m_slots.m_data));
}

uint32_t danAnimLibrary::resolveLipsyncMask(const char* text) const
{
    return danResolveMaskText(text, m_lipsyncFlags, true);
}

const danAnimLibrary* danAnimLibrary::s_get()
{
    return static_cast<const danAnimLibrary*>(s_libraryType.getLoadedData());
}
CommonCore::tvTypeRegistration& danAnimLibrary::s_type() { return s_libraryType; }

} // namespace Tarvel
