// wedStatsBase.cpp
#include "engine/world/worldeditor/wedStatsBase.h"

#include "common/commoncore/tvStringUtil.h"
#include "engine/world/worldeditor/wedLibStats.h"
#include "engine/world/worldeditor/wedStats.h"
#include "engine/world/worldeditor/wedStatsView.h"

#include <algorithm>

namespace Tarvel
{
using CommonCore::tvStringUtil::compare;
using CommonCore::tvStringUtil::isEqual;

// Holds the named, ranked string sets of the statistics, the row entries that sum samples, and the
// type tests and checked casts for these classes. Both set classes forward to the same list
// helpers, where an entry's position serves as its index and new names go to the end. Rows are
// built upwards: accumulate adds samples to a row, and merge adds finished rows to a parent row,
// each row keeping the first and last index of its children.
PSSG::PElement wedStatsOrderedStringSet::s_element(&PSSG::PBase::s_element);
PSSG::PElement wedStatsTagSet::s_element(&PSSG::PBase::s_element);
PSSG::PElement wedStatsBase::s_element(&PSSG::PBase::s_element);

namespace
{
// The list operations shared by both set classes.
uint32_t listFindOrAdd(wedStatsStringList& list, const char* name)
{
    for (uint32_t i = 0; i < list.size(); ++i)
    {
        if (isEqual(list[i].m_name.c_str(), name))
            return i;
    }
    // Appending leaves the positions of existing entries unchanged, so indices handed out before
    // stay valid. Ranking keeps this too, since it writes m_order and does not move entries.
    list.push_back(wedStatsOrderedString(name, nullptr));
    return list.size() - 1;
}

int32_t listFind(const wedStatsStringList& list, const char* name)
{
    for (uint32_t i = 0; i < list.size(); ++i)
    {
        if (isEqual(list[i].m_name.c_str(), name))
            return static_cast<int32_t>(i);
    }
    return -1;
}

void listCopyStatesFrom(wedStatsStringList& list, const wedStatsStringList& other)
{
    for (const wedStatsOrderedString& entry : other)
    {
        // A name that the list lacks is added with the copied state; entries that other does not
        // mention keep the state they have.
        const uint32_t position = listFindOrAdd(list, entry.m_name.c_str());
        list[position].m_state = entry.m_state;
    }
}

// Ranking sorts indices rather than entries so that grouping afterwards
// compares integers and no string is moved.
void listRankByName(wedStatsStringList& list)
{
    CommonCore::tvVector<uint32_t> indices;
    indices.reserve(list.size());
    for (uint32_t i = 0; i < list.size(); ++i)
        indices.push_back(i);
    // Compares the lower-case copies, so letter case does not affect the rank. Names that are
    // equal in lower case end up in no particular order, as std::sort is not stable.
    std::sort(indices.begin(), indices.end(),
              [&list](uint32_t a, uint32_t b)
              { return compare(list[a].m_lowerName.c_str(), list[b].m_lowerName.c_str()) < 0; });
    // Turns the sorted indices into a rank per entry. For "beta", "Alpha", "gamma" the sorted
    // indices are 1, 0, 2, so the entries get m_order 1, 0, 2.
    for (uint32_t p = 0; p < indices.size(); ++p)
        list[indices[p]].m_order = p;
}
} // namespace

// ---------------------------------------------------------------------------

wedStatsOrderedString::wedStatsOrderedString(const char* name, const wedLibStatsField* object)
    : m_name(name), m_lowerName(name), m_object(object)
{
    // Only the copy used for ranking is lowered; m_name keeps its spelling for lookups and
    // display.
    CommonCore::tvStringUtil::toLower(m_lowerName);
}

const char* wedStatsOrderedString::getDisplayText() const
{
    // With a library field attached its display name is used even when empty; there is no fall
    // back to m_name.
    const char* text = m_object != nullptr ? m_object->m_displayName.c_str() : m_name.c_str();
    return text != nullptr ? text : "";
}

// ---------------------------------------------------------------------------

const PSSG::PElement* wedStatsOrderedStringSet::getElement() const { return &s_element; }
bool wedStatsOrderedStringSet::isTypeOf(const PSSG::PElement* type) const { return s_element.isTypeOf(type); }
uint32_t wedStatsOrderedStringSet::findOrAdd(const char* name) { return listFindOrAdd(m_list, name); }
int32_t wedStatsOrderedStringSet::find(const char* name) const { return listFind(m_list, name); }
void wedStatsOrderedStringSet::copyStatesFrom(const wedStatsStringList& other) { listCopyStatesFrom(m_list, other); }
void wedStatsOrderedStringSet::rankByName() { listRankByName(m_list); }

const PSSG::PElement* wedStatsTagSet::getElement() const { return &s_element; }
bool wedStatsTagSet::isTypeOf(const PSSG::PElement* type) const { return s_element.isTypeOf(type); }
uint32_t wedStatsTagSet::findOrAdd(const char* name) { return listFindOrAdd(m_list, name); }
int32_t wedStatsTagSet::find(const char* name) const { return listFind(m_list, name); }
void wedStatsTagSet::copyStatesFrom(const wedStatsStringList& other) { listCopyStatesFrom(m_list, other); }
void wedStatsTagSet::rankByName() { listRankByName(m_list); }

void wedStatsTagSet::getMasks(uint32_t& acceptedBits, uint32_t& excludedBits) const
{
    uint32_t included = 0;
    uint32_t mandatory = 0;
    excludedBits = 0;
    for (uint32_t i = 0; i < m_list.size(); ++i)
    {
        // The bit follows from the entry's position, the same numbering as wedStats::getTagBit
        // uses. The modulo keeps the shift defined for lists longer than 32, where entry 32 shares
        // bit 0 with entry 0.
        const uint32_t bit = 1u << (i % 32);
        switch (m_list[i].m_state)
        {
        case WED_STATS_TAG_EXCLUDE:
            excludedBits |= bit;
            break;
        case WED_STATS_TAG_INCLUDE:
            included |= bit;
            break;
        case WED_STATS_TAG_MANDATORY:
            mandatory |= bit;
            break;
        default:
            break;
        }
    }
    // One mandatory tag is enough to set all merely included tags aside. With tag 0 included, tag
    // 1 mandatory and tag 2 excluded, accepted is 010 and excluded is 100. With neither kind
    // present accepted is 0, which refuses every sample once given to wedStats::setMasks.
    acceptedBits = mandatory != 0 ? mandatory : included;
}

// ---------------------------------------------------------------------------

int32_t wedStatsRowEntry::findTotal(uint32_t fieldIndex) const
{
    for (uint32_t i = 0; i < m_totals.size(); ++i)
    {
        if (m_totals[i].m_fieldIndex == fieldIndex)
            return static_cast<int32_t>(i);
    }
    return -1;
}

uint32_t wedStatsRowEntry::getTotal(uint32_t fieldIndex) const
{
    const int32_t position = findTotal(fieldIndex);
    // A field without a total reads as 0, the same as one whose values add up to 0; findTotal
    // tells the two apart.
    return position >= 0 ? m_totals[static_cast<uint32_t>(position)].m_total : 0;
}

void wedStatsRowEntry::addToTotal(uint32_t fieldIndex, uint32_t value)
{
    // One total per field: values 5 and 7 for the same field leave a single entry of 12, and only
    // a field not seen before adds an entry.
    const int32_t position = findTotal(fieldIndex);
    if (position >= 0)
    {
        m_totals[static_cast<uint32_t>(position)].m_total += value;
        return;
    }
    wedStatsFieldTotal total;
    total.m_fieldIndex = fieldIndex;
    total.m_total = value;
    m_totals.push_back(total);
}

void wedStatsRowEntry::accumulate(const wedStatsSample& sample, uint32_t childIndex)
{
    // First child after last child marks a row that has no children yet. The test has to run
    // before m_lastChild is set below, as that ends the empty state. Key and count come from the
    // first sample alone; later samples only extend the range and add to the totals.
    if (m_firstChild > m_lastChild)
    {
        m_key = sample.m_key;
        m_firstChild = childIndex;
        m_count = 1;
    }
    m_lastChild = childIndex;
    addToTotal(sample.m_key.m_fieldIndex, sample.m_value);
}

void wedStatsRowEntry::merge(uint32_t childKind, const wedStatsRowEntry& child, uint32_t childIndex)
{
    if (m_firstChild > m_lastChild)
    {
        m_key = child.m_key;
        m_firstChild = childIndex;
    }
    // Only the ends of the range are stored, so children must arrive in rising, adjacent order: 4,
    // 5, 6 gives the range 4 to 6, while a skipped index would still fall inside it.
    m_lastChild = childIndex;
    // The samples of one object count as that one object.
    if (childKind != WED_STATS_KIND_SAMPLE)
        m_count += child.m_count;
    else
        m_count = 1;
    // The row's tags become the union of its children's tags, while the rest of the key stays that
    // of the first child.
    m_key.m_tagBits |= child.m_key.m_tagBits;
    for (const wedStatsFieldTotal& total : child.m_totals)
        addToTotal(total.m_fieldIndex, total.m_total);
}

// ---------------------------------------------------------------------------

const PSSG::PElement* wedStatsBase::getElement() const { return &s_element; }
bool wedStatsBase::isTypeOf(const PSSG::PElement* type) const { return s_element.isTypeOf(type); }

void wedStatsBase::s_registerElementTypes()
{
    // wedStatsBase is registered ahead of wedStats, whose element names it as parent.
    PSSG::PElement::s_register(wedStatsOrderedStringSet::s_element);
    PSSG::PElement::s_register(wedStatsTagSet::s_element);
    PSSG::PElement::s_register(wedStatsBase::s_element);
    PSSG::PElement::s_register(wedStats::s_element);
    PSSG::PElement::s_register(wedStatsView::s_element);
}

PSSG::PBase* wedStatsCastToBase(PSSG::PBase* object)
{
    return object != nullptr && object->isTypeOf(&PSSG::PBase::s_element) ? object : nullptr;
}

wedStatsOrderedStringSet* wedStatsCastToOrderedStringSet(PSSG::PBase* object)
{
    // The type test guards the static_cast, so a null object or one of another type gives null
    // instead of a bad pointer.
    return object != nullptr && object->isTypeOf(&wedStatsOrderedStringSet::s_element)
               ? static_cast<wedStatsOrderedStringSet*>(object)
               : nullptr;
}

wedStatsTagSet* wedStatsCastToTagSet(PSSG::PBase* object)
{
    return object != nullptr && object->isTypeOf(&wedStatsTagSet::s_element) ? static_cast<wedStatsTagSet*>(object)
                                                                             : nullptr;
}

const char* wedStatsGetObjectName(const PSSG::PBase* object)
{
    if (object == nullptr)
        return "NONE";
    // Only a PObject has a name of its own, hence the test before the cast. An object without one
    // is shown by its type name, and "NONE" is the last resort, so the result is never null.
    if (object->isTypeOf(&PSSG::PObject::s_element))
    {
        const char* name = static_cast<const PSSG::PObject*>(object)->getName();
        if (name != nullptr)
            return name;
    }
    const PSSG::PElement* element = object->getElement();
    const char* typeName = element != nullptr ? element->getName() : nullptr;
    return typeName != nullptr ? typeName : "NONE";
}

} // namespace Tarvel
