// dnoGraphicModelLibraries.cpp
// The registrations of the model libraries' records, fields in declaration
// order. Fields the libraries may leave out are 0 (false) when absent; the
// keys' default is the empty text, which a keyed collection refuses.
#include "engine/display/displaynodes/model/dnoGraphicModelLibraries.h"

#include "common/commoncore/tvFieldRegistration.h"
#include "common/commoncore/tvLibRecordValueType.h"
#include "common/commoncore/tvTypeRegistration.h"

namespace Tarvel
{
namespace
{
using CommonCore::tvFieldRegistration;
using CommonCore::tvTypeRegistrationOf;

// A plain field of type; absent in the file, it is 0.
struct PlainField : tvFieldRegistration
{
    // The member pointer gives the offset at which the value lies in T, so a field keeps working
    // when the struct is rearranged. The value type must suit M, as nothing here checks one
    // against the other.
    template <typename T, typename M>
    PlainField(const char* name, CommonCore::tvTypeRegistration* owner, M T::*member,
               const CommonCore::tvLibValueType* type)
        : tvFieldRegistration(name, owner, type, nullptr, nullptr, CommonCore::tvFieldOffsetOf(member), false, nullptr,
                              nullptr, nullptr, nullptr, 0)
    {
    }
};

// The key field "file" of an entry.
struct FileKeyField : tvFieldRegistration
{
    // Differs from PlainField in its fixed name, its text key type and its default, the empty text
    // in place of 0.
    template <typename T>
    FileKeyField(CommonCore::tvTypeRegistration* owner, CommonCore::tvLibTextKey T::*member)
        : tvFieldRegistration("file", owner, &CommonCore::tvLibTextKeyType::s_instance, nullptr, nullptr,
                              CommonCore::tvFieldOffsetOf(member), false, CommonCore::tvLibEmptyTextDefault, nullptr,
                              nullptr, nullptr, 0)
    {
    }
};

// The keyed vector "entries" of a library.
struct EntriesField : tvFieldRegistration
{
    // The entry type describes the records of the array, and the key function finds the key inside
    // one of them. Both must belong to the same entry struct.
    template <typename T>
    EntriesField(CommonCore::tvTypeRegistration* owner, CommonCore::tvLibKeyedArrayValue T::*member,
                 CommonCore::tvTypeRegistration* entryType, CommonCore::tvFieldTextKeyFunction key)
        : tvFieldRegistration("entries", owner, &CommonCore::tvLibKeyedArrayType::s_instance, entryType, nullptr,
                              CommonCore::tvFieldOffsetOf(member), false, nullptr, key, nullptr, nullptr, 0)
    {
    }
};

// Gives the address of the key inside a record. The record comes untyped and the cast is
// unchecked, so this may only be paired with the registration of the same Entry.
template <typename Entry>
CommonCore::tvLibTextKey* fileKey(void* record)
{
    return &static_cast<Entry*>(record)->m_file;
}

// Shared by the three find methods. The type passed in must be the registration of Entry, because
// the untyped result is cast to it.
template <typename Entry>
const Entry* findEntry(const CommonCore::tvLibKeyedArrayValue& entries, const CommonCore::tvTypeRegistration& type,
                       const char* file)
{
    // A model without a base mesh name has no entry, so null and empty names end here before the
    // search.
    if (file == nullptr || *file == '\0')
        return nullptr;
    return static_cast<const Entry*>(
        CommonCore::tvLibKeyedVectorType::s_findText(entries, type, false, &fileKey<Entry>, file));
}

// These pointers stand ahead of the registrations because statics of one file are initialised from
// top to bottom, and the fields below read them in their constructors. For the same reason each
// type is defined before its fields.
const CommonCore::tvLibValueType* const c_float = &CommonCore::tvLibFloatType::s_instance;
const CommonCore::tvLibValueType* const c_bool = &CommonCore::tvLibBoolType::s_instance;
const CommonCore::tvLibValueType* const c_int = &CommonCore::tvLibInt32Type::s_instance;

// --- lod_library.kli ---
tvTypeRegistrationOf<dnoLODLibraryDistanceValues> s_distanceType("dnoLODLibraryDistanceValues", "distance", nullptr);
// A distance left out of the file is 0, and dnoLODLibraryDistanceValues::get passes it on as such;
// computeAutoLODValues does not replace it by a computed one.
PlainField s_lod0("lod0", &s_distanceType, &dnoLODLibraryDistanceValues::m_lod0, c_float);
PlainField s_lod1("lod1", &s_distanceType, &dnoLODLibraryDistanceValues::m_lod1, c_float);
PlainField s_lod2("lod2", &s_distanceType, &dnoLODLibraryDistanceValues::m_lod2, c_float);
PlainField s_lod3("lod3", &s_distanceType, &dnoLODLibraryDistanceValues::m_lod3, c_float);
PlainField s_byScale("distancesAreModifiedByScale", &s_distanceType,
                     &dnoLODLibraryDistanceValues::m_distancesAreModifiedByScale, c_bool);

// An entry ties a mesh file name to its distances and to the switch that prefers the model's own.
tvTypeRegistrationOf<dnoLODLibraryEntry> s_lodEntryType("dnoLODLibraryEntry", "entry", nullptr);
FileKeyField s_lodFile(&s_lodEntryType, &dnoLODLibraryEntry::m_file);
// Written out in full because a nested record must name its own type, s_distanceType, in the place
// where PlainField passes null.
tvFieldRegistration s_lodNormal("normal", &s_lodEntryType, &CommonCore::tvLibRecordType::s_instance, &s_distanceType,
                                nullptr, CommonCore::tvFieldOffsetOf(&dnoLODLibraryEntry::m_normal), false, nullptr,
                                nullptr, nullptr, nullptr, 0);
// When true, computeAutoLODValues ignores the distances of this entry and uses the thresholds
// stored with the model.
PlainField s_lodOverrideAll("overrideAll", &s_lodEntryType, &dnoLODLibraryEntry::m_overrideAll, c_bool);

tvTypeRegistrationOf<dnoLODLibrary> s_lodType("dnoLODLibrary", "dnoLODLibrary", nullptr);
// Uses the same key function as findEntry, so entries are keyed and looked up by the same member.
EntriesField s_lodEntries(&s_lodType, &dnoLODLibrary::m_entries, &s_lodEntryType, &fileKey<dnoLODLibraryEntry>);

// --- split_shadow_library.kli ---
tvTypeRegistrationOf<dnoSplitShadowLibraryEntry> s_splitEntryType("dnoSplitShadowLibraryEntry", "entry", nullptr);
FileKeyField s_splitFile(&s_splitEntryType, &dnoSplitShadowLibraryEntry::m_file);
// Left out, it is 0, which autoconfigureSplitShadowSystem takes as a library value. Only a
// negative number in the file asks for the computed split.
PlainField s_splitNormal("splitNormal", &s_splitEntryType, &dnoSplitShadowLibraryEntry::m_splitNormal, c_int);
PlainField s_splitOverrideAll("overrideAll", &s_splitEntryType, &dnoSplitShadowLibraryEntry::m_overrideAll, c_bool);

tvTypeRegistrationOf<dnoSplitShadowLibrary> s_splitType("dnoSplitShadowLibrary", "dnoSplitShadowLibrary", nullptr);
EntriesField s_splitEntries(&s_splitType, &dnoSplitShadowLibrary::m_entries, &s_splitEntryType,
                            &fileKey<dnoSplitShadowLibraryEntry>);

// --- texture_streaming_library.kli ---
tvTypeRegistrationOf<dnoTextureStreamingLibraryEntry> s_streamingEntryType("dnoTextureStreamingLibraryEntry", "entry",
                                                                           nullptr);
FileKeyField s_streamingFile(&s_streamingEntryType, &dnoTextureStreamingLibraryEntry::m_file);
// Left out, it is 0, which applyTextureStreamingFactor raises to its minimum.
PlainField s_lookFactor("lookFactor", &s_streamingEntryType, &dnoTextureStreamingLibraryEntry::m_lookFactor, c_float);

tvTypeRegistrationOf<dnoTextureStreamingLibrary> s_streamingType("dnoTextureStreamingLibrary",
                                                                 "dnoTextureStreamingLibrary", nullptr);
EntriesField s_streamingEntries(&s_streamingType, &dnoTextureStreamingLibrary::m_entries, &s_streamingEntryType,
                                &fileKey<dnoTextureStreamingLibraryEntry>);
} // namespace

// Null for an unknown, empty or null name. The entry belongs to the loaded library, so the pointer
// is no longer valid once that data is gone.
const dnoLODLibraryEntry* dnoLODLibrary::find(const char* file) const
{
    return findEntry<dnoLODLibraryEntry>(m_entries, s_lodEntryType, file);
}

// The cast is unchecked and relies on s_lodType holding data of its own type. The result may be
// null, so callers test it before calling find.
const dnoLODLibrary* dnoLODLibrary::s_get() { return static_cast<const dnoLODLibrary*>(s_lodType.getLoadedData()); }

// The registration has internal linkage, so this is how code outside reaches it.
CommonCore::tvTypeRegistration& dnoLODLibrary::s_type() { return s_lodType; }

const dnoSplitShadowLibraryEntry* dnoSplitShadowLibrary::find(const char* file) const
{
    // The entry type of this library must go with its own entry struct; the one of another library
    // would describe a different layout.
    return findEntry<dnoSplitShadowLibraryEntry>(m_entries, s_splitEntryType, file);
}

const dnoSplitShadowLibrary* dnoSplitShadowLibrary::s_get()
{
    // Asks the registration anew on each call and keeps no copy, so it follows whatever data is
    // loaded at that moment.
    return static_cast<const dnoSplitShadowLibrary*>(s_splitType.getLoadedData());
}

CommonCore::tvTypeRegistration& dnoSplitShadowLibrary::s_type() { return s_splitType; }

const dnoTextureStreamingLibraryEntry* dnoTextureStreamingLibrary::find(const char* file) const
{
    // Works like the other two lookups, over the entries of the streaming library.
    return findEntry<dnoTextureStreamingLibraryEntry>(m_entries, s_streamingEntryType, file);
}

const dnoTextureStreamingLibrary* dnoTextureStreamingLibrary::s_get()
{
    // Null is an ordinary result here as well; applyTextureStreamingFactor then leaves the render
    // nodes alone.
    return static_cast<const dnoTextureStreamingLibrary*>(s_streamingType.getLoadedData());
}

CommonCore::tvTypeRegistration& dnoTextureStreamingLibrary::s_type() { return s_streamingType; }

} // namespace Tarvel
