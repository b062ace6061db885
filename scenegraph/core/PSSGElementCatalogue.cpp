// PSSGElementCatalogue.cpp
#include "scenegraph/core/PSSGElementCatalogue.h"

#include <cstddef>
#include <cstring>
#include <iterator>
#include <new>

namespace PSSG
{
namespace
{
// The list, in registration order, read where it is defined (it is
// constant-initialised there; a copy here would be initialised dynamically).
const PElementCatalogueEntry* entries() { return g_builtInElementTypes.m_entries; }
int32_t entryCount() { return g_builtInElementTypes.m_count; }

// One slot per attribute of the catalogue (a class with its own record keeps
// its own slots, so fewer are used); checked when registering, so a longer
// catalogue cannot write past the end.
constexpr int32_t c_attributeSlotCount = 456;
int32_t s_attributeIndexSlots[c_attributeSlotCount];

// Storage of the records the catalogue makes, constructed on registration
// and never destroyed: the process-wide registry keeps pointing at them.
alignas(PElement) std::byte s_recordStorage[PElementCatalogue::c_capacity][sizeof(PElement)];
// The registered record of every entry, null before registration.
PElement* s_records[PElementCatalogue::c_capacity];
bool s_registered = false;

int32_t findPosition(const char* key)
{
    if (key == nullptr)
        return -1;
    for (int32_t position = 0; position < entryCount(); ++position)
    {
        if (std::strcmp(entries()[position].getKey(), key) == 0)
            return position;
    }
    return -1;
}

// Where the record of the entry at position lives, or will once constructed
// (only its address is taken before then).
PElement* recordAddress(int32_t position)
{
    const PElementCatalogueEntry& entry = entries()[position];
    if (entry.m_classElement != nullptr)
        return entry.m_classElement;
    return reinterpret_cast<PElement*>(s_recordStorage[position]);
}
} // namespace

int32_t PElementCatalogue::getEntryCount() { return entryCount(); }

const PElementCatalogueEntry* PElementCatalogue::getEntry(int32_t position)
{
    return position >= 0 && position < entryCount() ? &entries()[position] : nullptr;
}

const PElementCatalogueEntry* PElementCatalogue::findEntry(const char* key)
{
    const int32_t position = findPosition(key);
    return position >= 0 ? &entries()[position] : nullptr;
}

PElement* PElementCatalogue::getElement(const char* key)
{
    const int32_t position = findPosition(key);
    return position >= 0 ? s_records[position] : nullptr;
}

PElement* PElementCatalogue::getElement(const PElementCatalogueEntry& entry)
{
    const std::ptrdiff_t position = &entry - entries();
    return position >= 0 && position < entryCount() ? s_records[position] : nullptr;
}

int32_t PElementCatalogue::getAttributeIndex(const char* typeKey, const char* attribute)
{
    const PElement* element = getElement(typeKey);
    if (element == nullptr || attribute == nullptr)
        return 0;
    for (int32_t i = 0; i < element->m_attributeCount; ++i)
    {
        const PAttributeDefinition& definition = element->m_attributes[i];
        if (definition.m_name != nullptr && std::strcmp(definition.m_name, attribute) == 0)
            return definition.m_index != nullptr ? *definition.m_index : 0;
    }
    return 0;
}

bool PElementCatalogue::isRegistered() { return s_registered; }

PResult registerBuiltInElementTypes()
{
    if (s_registered)
        return PE_RESULT_NO_ERROR;

    // Resolve every parent and count the slots before touching anything, so
    // a faulty catalogue registers nothing rather than half of itself.
    int32_t parents[PElementCatalogue::c_capacity];
    int32_t slotsNeeded = 0;
    for (int32_t position = 0; position < entryCount(); ++position)
    {
        const PElementCatalogueEntry& entry = entries()[position];
        parents[position] = -1;
        if (entry.m_parent != nullptr)
        {
            parents[position] = findPosition(entry.m_parent);
            if (parents[position] < 0 || parents[position] == position)
                return PE_RESULT_UNINITIALIZED_DATA;
        }
        if (entry.m_classElement == nullptr)
            slotsNeeded += entry.m_attributeCount;
    }
    if (slotsNeeded > c_attributeSlotCount)
        return PE_RESULT_UNINITIALIZED_DATA;

    // Construct the catalogue's own records. Parents are addresses, so an
    // entry may name a parent whose record is constructed after it.
    int32_t nextSlot = 0;
    for (int32_t position = 0; position < entryCount(); ++position)
    {
        const PElementCatalogueEntry& entry = entries()[position];
        if (entry.m_classElement != nullptr)
        {
            // A class built before the class the catalogue derives it from
            // derives from the object base in code; its record takes the
            // catalogue's parent so that type tests hold.
            entry.m_classElement->m_parent = parents[position] >= 0 ? recordAddress(parents[position]) : nullptr;
            s_records[position] = entry.m_classElement;
            continue;
        }
        for (int32_t i = 0; i < entry.m_attributeCount; ++i)
            entry.m_attributes[i].m_index = &s_attributeIndexSlots[nextSlot++];
        PElement* parent = parents[position] >= 0 ? recordAddress(parents[position]) : nullptr;
        if (entry.m_name == nullptr)
            s_records[position] = ::new (s_recordStorage[position]) PElement(parent);
        else
            s_records[position] = ::new (s_recordStorage[position])
                PElement(entry.m_name, nullptr, parent, entry.m_attributes, entry.m_attributeCount, 0);
    }

    // Register in catalogue order: this loop hands out the global attribute
    // indices. A record that other code registered earlier keeps the indices
    // it got then, which is why nothing may register before the catalogue.
    for (int32_t position = 0; position < entryCount(); ++position)
        PElement::s_register(*s_records[position]);
    s_registered = true;
    return PE_RESULT_NO_ERROR;
}

} // namespace PSSG
