// wgaStreamingZoneList.cpp
#include "engine/world/worldgame/wgaStreamingZoneList.h"

#include "engine/world/worldgame/wgaStreamingZone.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGParser.h"

#include <cstdint>
#include <cstring>
#include <iterator>
#include <utility>

namespace Tarvel
{
using PSSG::PResult;

namespace
{
// Turns tag texts into zone pointers and gathers those pointers into a set ordered by address.
// Tags arrive from a file or a setter, a resolve then searches the database for zones bearing
// them, and the zone set takes the resulting lists together with a blocking flag. The lists and
// the set hold plain pointers and delete no zone, so a zone that goes has to be taken out of them,
// and a changed tag calls for a new resolve. Loading stores tags without looking up zones, so a
// resolve has to follow it.
const char* textOf(const CommonCore::tvString& text) { return text.c_str() != nullptr ? text.c_str() : ""; }

// Byte by byte, case included; a null text reads as the empty one.
bool sameText(const CommonCore::tvString& a, const CommonCore::tvString& b)
{
    return std::strcmp(textOf(a), textOf(b)) == 0;
}

// Rebuilds the list from nothing, position by position. A zone is entered once for each position
// that names it: with tags "a", "", "a" and one zone tagged "a", the result holds that zone twice.
void resolveTags(CommonCore::tvVector<wgaStreamingZone*>& zones, const CommonCore::tvString* tags, uint32_t count,
                 PSSG::PDatabase* database)
{
    // Cleared before the database test, so resolving without a database leaves an empty list and
    // no old pointers.
    zones.clear();
    if (database == nullptr)
        return;
    for (uint32_t i = 0; i < count; ++i)
    {
        // Unused positions have to be skipped, because a zone without a tag compares equal to an
        // empty text and would otherwise match each of them.
        if (tags[i].empty())
            continue;
        PSSG::forEachListed<wgaStreamingZone>(database, &wgaStreamingZone::s_element,
                                              [&](wgaStreamingZone* zone)
                                              {
                                                  if (sameText(zone->getTag(), tags[i]))
                                                      zones.push_back(zone);
                                              });
    }
}

// Undoes resolveTags for one zone: each position that names its tag takes out one entry, so a zone
// entered twice is also removed twice. The zone must still be alive and carry the tag it was
// resolved under, since the match goes through its tag.
void removeByTag(CommonCore::tvVector<wgaStreamingZone*>& zones, const CommonCore::tvString* tags, uint32_t count,
                 const wgaStreamingZone* zone)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        if (!sameText(tags[i], zone->getTag()))
            continue;
        for (uint32_t k = 0; k < zones.size(); ++k)
        {
            if (zones[k] == zone)
            {
                zones.remove(k);
                // One entry per matching position is enough, and the removal has changed the
                // indices this loop runs on.
                break;
            }
        }
    }
}

// ---- The eight-tag attributes of the two list classes -------------------------------------

constexpr uint32_t c_listTags = 8;

// One definition array per element type: each receives its own indices.
struct EightTags
{
    // The definitions below store the addresses of these elements. A copy of the struct would keep
    // pointing at the indices of the original, so the instances have to stay where they are.
    int32_t m_indices[c_listTags] = {};
    PSSG::PAttributeDefinition m_definitions[c_listTags] = {
        {"targetZoneTag0", &m_indices[0], PSSG::PE_ATTRIBUTE_KIND_STRING},
        {"targetZoneTag1", &m_indices[1], PSSG::PE_ATTRIBUTE_KIND_STRING},
        {"targetZoneTag2", &m_indices[2], PSSG::PE_ATTRIBUTE_KIND_STRING},
        {"targetZoneTag3", &m_indices[3], PSSG::PE_ATTRIBUTE_KIND_STRING},
        {"targetZoneTag4", &m_indices[4], PSSG::PE_ATTRIBUTE_KIND_STRING},
        {"targetZoneTag5", &m_indices[5], PSSG::PE_ATTRIBUTE_KIND_STRING},
        {"targetZoneTag6", &m_indices[6], PSSG::PE_ATTRIBUTE_KIND_STRING},
        {"targetZoneTag7", &m_indices[7], PSSG::PE_ATTRIBUTE_KIND_STRING},
    };
};
EightTags s_componentTags;
EightTags s_objectTags;

// ---- The action block's attributes ---------------------------------------------------------

int32_t s_actionIndices[3][3] = {};
// The first subscript is the list, the second the tag position, the same order in which load and
// save index the table. A row aimed at the wrong slot would put its tag into another list.
PSSG::PAttributeDefinition s_actionAttributes[] = {
    {"loadTag0", &s_actionIndices[WGA_STREAMING_LOAD][0], PSSG::PE_ATTRIBUTE_KIND_STRING},
    {"loadTag1", &s_actionIndices[WGA_STREAMING_LOAD][1], PSSG::PE_ATTRIBUTE_KIND_STRING},
    {"loadTag2", &s_actionIndices[WGA_STREAMING_LOAD][2], PSSG::PE_ATTRIBUTE_KIND_STRING},
    {"loadLimitTag0", &s_actionIndices[WGA_STREAMING_LOAD_LIMIT][0], PSSG::PE_ATTRIBUTE_KIND_STRING},
    {"loadLimitTag1", &s_actionIndices[WGA_STREAMING_LOAD_LIMIT][1], PSSG::PE_ATTRIBUTE_KIND_STRING},
    {"loadLimitTag2", &s_actionIndices[WGA_STREAMING_LOAD_LIMIT][2], PSSG::PE_ATTRIBUTE_KIND_STRING},
    {"unloadTag0", &s_actionIndices[WGA_STREAMING_UNLOAD][0], PSSG::PE_ATTRIBUTE_KIND_STRING},
    {"unloadTag1", &s_actionIndices[WGA_STREAMING_UNLOAD][1], PSSG::PE_ATTRIBUTE_KIND_STRING},
    {"unloadTag2", &s_actionIndices[WGA_STREAMING_UNLOAD][2], PSSG::PE_ATTRIBUTE_KIND_STRING},
};

} // namespace

// ---- Tag lists -----------------------------------------------------------------------------

template <uint32_t N>
bool wgaStreamingZoneTagList<N>::contains(const wgaStreamingZone* zone) const
{
    for (uint32_t i = 0; i < m_zones.size(); ++i)
        if (m_zones[i] == zone)
            return true;
    return false;
}

// The unnamed flag has no effect here: a call that passes true does the same as one that leaves it
// out.
template <uint32_t N>
void wgaStreamingZoneTagList<N>::resolve(PSSG::PDatabase* database, bool)
{
    resolveTags(m_zones, m_tags, N, database);
}

// The null test comes first because removeByTag reads the zone's tag.
template <uint32_t N>
void wgaStreamingZoneTagList<N>::removeZone(const wgaStreamingZone* zone)
{
    if (zone != nullptr)
        removeByTag(m_zones, m_tags, N, zone);
}

// The member bodies live in this source file, so other files can link against just the sizes
// instantiated here. A list of another size needs its own line.
template class wgaStreamingZoneTagList<1>;
template class wgaStreamingZoneTagList<3>;
template class wgaStreamingZoneTagList<8>;

// ---- Action block -------------------------------------------------------------------------

PSSG::PElement wgaStreamingActions::s_element("STREAMINGACTIONS", nullptr, &PSSG::PBase::s_element, s_actionAttributes,
                                              int32_t(std::size(s_actionAttributes)), 0);

// Looks up the zones of the changed list again and leaves the other two as they are. The list
// argument is used as a subscript unchecked, so it must be 0 to 2.
void wgaStreamingActions::setTag(int32_t list, uint32_t index, const char* text)
{
    m_lists[list].setTag(index, text);
    m_lists[list].resolve(m_database);
}

// The three answers are independent: a zone named by several lists sets several flags, and the
// caller decides which one wins.
void wgaStreamingActions::classifyZone(const wgaStreamingZone* zone, bool& unload, bool& load, bool& loadLimit) const
{
    unload = m_lists[WGA_STREAMING_UNLOAD].contains(zone);
    load = m_lists[WGA_STREAMING_LOAD].contains(zone);
    loadLimit = m_lists[WGA_STREAMING_LOAD_LIMIT].contains(zone);
}

bool wgaStreamingActions::isEmpty() const
{
    return m_lists[0].count() == 0 && m_lists[1].count() == 0 && m_lists[2].count() == 0;
}

void wgaStreamingActions::resolve()
{
    for (wgaStreamingZoneTagList3& list : m_lists)
        list.resolve(m_database);
}

void wgaStreamingActions::removeZone(const wgaStreamingZone* zone)
{
    for (wgaStreamingZoneTagList3& list : m_lists)
        list.removeZone(zone);
}

// Leaves m_database alone, so a later resolve() searches this block's own database for the tags
// taken over.
void wgaStreamingActions::copyFrom(const wgaStreamingActions& other)
{
    for (uint32_t i = 0; i < 3; ++i)
        m_lists[i] = other.m_lists[i];
}

PResult wgaStreamingActions::load(PSSG::PParser& parser)
{
    if (parser.getCurrentElement() != &s_element)
        return PSSG::PE_RESULT_CORRUPT_DATA_SOURCE;
    // An attribute that is absent leaves the tag at that position unchanged. Zones are not looked
    // up here; resolve() does that.
    for (uint32_t i = 0; i < 3; ++i)
        for (int32_t list = 0; list < 3; ++list)
            if (const char* text = PSSG::getTextAttribute(parser, s_actionIndices[list][i]))
                m_lists[list].setTag(i, text);
    // Past the block's end tag onto what follows it.
    if (!PSSG::skipElement(parser) || !parser.nextElement(true))
        return PSSG::readFailure(parser);
    return PSSG::PE_RESULT_NO_ERROR;
}

PResult wgaStreamingActions::save(PSSG::PParser& parser) const
{
    // All nine attributes are written, an unset tag as an empty text. The first failure ends both
    // loops and is returned without closing the element.
    PResult result = parser.beginElement(&s_element);
    // Tag by tag: the load, load-limit and unload tag of each position.
    for (uint32_t i = 0; i < 3 && result == PSSG::PE_RESULT_NO_ERROR; ++i)
        for (int32_t list = 0; list < 3 && result == PSSG::PE_RESULT_NO_ERROR; ++list)
            result = parser.writeAttribute(s_actionIndices[list][i], PSSG::PE_ATTRIBUTE_KIND_STRING,
                                           textOf(m_lists[list].getTag(i)));
    return result != PSSG::PE_RESULT_NO_ERROR ? result : parser.endEmptyElement();
}

// ---- Zone-list holders -----------------------------------------------------------------

template <typename Base>
PResult wgaStreamingZoneListHolder<Base>::fixup()
{
    // This is where the tags stored by load become zones. A tag that finds no zone is no error:
    // the result comes from the base class alone.
    m_zones.resolve(this->getDatabase(), true);
    return Base::fixup();
}

template <typename Base>
PResult wgaStreamingZoneListHolder<Base>::cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler)
{
    const PResult result = Base::cloneData(clone, handler);
    // The type test protects the cast below. A clone of another type keeps what the base class
    // gave it and still counts as a success.
    if (result != PSSG::PE_RESULT_NO_ERROR || !clone->isTypeOf(this->getElement()))
        return result;
    static_cast<wgaStreamingZoneListHolder*>(clone)->m_zones = m_zones;
    return PSSG::PE_RESULT_NO_ERROR;
}

// Each call resolves all eight positions again, so setting many tags one by one repeats the whole
// search each time.
template <typename Base>
void wgaStreamingZoneListHolder<Base>::setZoneTag(uint32_t index, const char* text)
{
    m_zones.setTag(index, text);
    m_zones.resolve(this->getDatabase());
}

template <typename Base>
PResult wgaStreamingZoneListHolder<Base>::load(PSSG::PParser& parser)
{
    // The derived class supplies the indices, because the two elements are registered with
    // separate attribute tables and an index from one does not belong to the other.
    const int32_t* indices = getTagIndices();
    for (uint32_t i = 0; i < c_listTags; ++i)
        if (const char* text = PSSG::getTextAttribute(parser, indices[i]))
            m_zones.setTag(i, text);
    const PResult result = PSSG::PObjectSerialization::loadBase(*this, parser);
    return result != PSSG::PE_RESULT_NO_ERROR ? result : PSSG::skipRestOfElement(parser);
}

// Mirrors load: the list's own tags come first, then the base data, which is not written once a
// tag has failed.
template <typename Base>
PResult wgaStreamingZoneListHolder<Base>::save(PSSG::PParser& parser)
{
    const int32_t* indices = getTagIndices();
    PResult result = PSSG::PE_RESULT_NO_ERROR;
    for (uint32_t i = 0; i < c_listTags && result == PSSG::PE_RESULT_NO_ERROR; ++i)
        result = parser.writeAttribute(indices[i], PSSG::PE_ATTRIBUTE_KIND_STRING, m_zones.getTagText(i));
    return result != PSSG::PE_RESULT_NO_ERROR ? result : PSSG::PObjectSerialization::saveBase(*this, parser);
}

// As with the tag lists, the holder's bodies are compiled here for these two bases; a further base
// needs a line of its own.
template class wgaStreamingZoneListHolder<wacComponent>;
template class wgaStreamingZoneListHolder<PSSG::PObject>;

PSSG::PElement wgaStreamingZoneListComponent::s_element("STREAMINGZONELIST",
                                                        &PSSG::PObject::s_create<wgaStreamingZoneListComponent>,
                                                        &wacComponent::s_element, s_componentTags.m_definitions,
                                                        int32_t(c_listTags), 0);

wgaStreamingZoneListComponent::wgaStreamingZoneListComponent(PSSG::PDatabase* database, const char* name)
    : wgaStreamingZoneListHolder(database, name)
{
    setIsTransient(false);
}

const PSSG::PElement* wgaStreamingZoneListComponent::getElement() const { return &s_element; }

bool wgaStreamingZoneListComponent::isTypeOf(const PSSG::PElement* type) const { return s_element.isTypeOf(type); }

// Must be the table whose definitions were given to s_element above, so that reading and writing
// use the indices of this element.
const int32_t* wgaStreamingZoneListComponent::getTagIndices() const { return s_componentTags.m_indices; }

PSSG::PElement wgaStreamingZoneListObject::s_element("STREAMINGZONELISTOBJECT",
                                                     &PSSG::PObject::s_create<wgaStreamingZoneListObject>,
                                                     &PSSG::PObject::s_element, s_objectTags.m_definitions,
                                                     int32_t(c_listTags), 0);

wgaStreamingZoneListObject::wgaStreamingZoneListObject(PSSG::PDatabase* database, const char* name)
    : wgaStreamingZoneListHolder(database, name)
{
}

const PSSG::PElement* wgaStreamingZoneListObject::getElement() const { return &s_element; }

bool wgaStreamingZoneListObject::isTypeOf(const PSSG::PElement* type) const { return s_element.isTypeOf(type); }

const int32_t* wgaStreamingZoneListObject::getTagIndices() const { return s_objectTags.m_indices; }

// ---- Zone set ---------------------------------------------------------------------------------

namespace
{
// Compares the addresses as integers, since the language gives no dependable order to unrelated
// pointers under a plain less-than. The order means nothing beyond the running process and can
// differ from run to run.
bool before(const wgaStreamingZone* a, const wgaStreamingZone* b)
{
    return reinterpret_cast<uintptr_t>(a) < reinterpret_cast<uintptr_t>(b);
}
} // namespace

// Binary search that relies on m_items being sorted by before() without duplicates. With zones at
// 10, 20 and 30, a search for 25 moves low to 2, then high to 2, finds 30 there and returns -1.
int32_t wgaStreamingZoneSet::find(const wgaStreamingZone* zone) const
{
    uint32_t low = 0, high = m_items.size();
    while (low < high)
    {
        const uint32_t middle = (low + high) / 2;
        if (before(m_items[middle].m_zone, zone))
            low = middle + 1;
        else
            high = middle;
    }
    // low is now the first item not before the zone. It equals the size when all items lie before
    // it, so the bound is tested ahead of the access.
    return low < m_items.size() && m_items[low].m_zone == zone ? int32_t(low) : -1;
}

// False covers two cases: the zone is in the set without blocking, or it is not in the set.
bool wgaStreamingZoneSet::isBlocking(const wgaStreamingZone* zone) const
{
    const int32_t index = find(zone);
    return index >= 0 && m_items[uint32_t(index)].m_blocking != 0;
}

// Finds the sorted place and inserts there, which keeps the order that find() and merge() depend
// on. A null zone is ignored.
void wgaStreamingZoneSet::add(wgaStreamingZone* zone, bool blocking)
{
    if (zone == nullptr)
        return;
    uint32_t place = 0;
    while (place < m_items.size() && before(m_items[place].m_zone, zone))
        ++place;
    if (place < m_items.size() && m_items[place].m_zone == zone)
    {
        // Blocking is sticky: adding a zone with true and later with false leaves it at 1.
        m_items[place].m_blocking = uint8_t(m_items[place].m_blocking | (blocking ? 1 : 0));
        return;
    }
    m_items.insert(place, wgaSZoneItem{zone, uint8_t(blocking ? 1 : 0)});
}

void wgaStreamingZoneSet::addList(const wgaStreamingZoneList& list, bool blocking)
{
    for (uint32_t i = 0; i < list.count(); ++i)
        add(list.getZone(i), blocking);
}

// Feeds the tags through lists of eight, and the zones found all become blocking. Ten tags take
// two passes: the first covers tags 0 to 7, the second puts tags 8 and 9 into positions 0 and 1.
void wgaStreamingZoneSet::addTags(const CommonCore::tvVector<CommonCore::tvString>& tags, PSSG::PDatabase* database)
{
    for (uint32_t first = 0; first < tags.size(); first += c_listTags)
    {
        // A fresh list per pass keeps tags of the previous group out of a last group that is not
        // full.
        wgaStreamingZoneTagList8 group;
        for (uint32_t i = 0; i < c_listTags && first + i < tags.size(); ++i)
            group.setTag(i, tags[first + i].c_str());
        group.resolve(database);
        addList(group, true);
    }
}

void wgaStreamingZoneSet::remove(const wgaStreamingZone* zone)
{
    const int32_t index = find(zone);
    if (index >= 0)
        m_items.remove(uint32_t(index));
}

// The set keeps no count of how often a zone was added, so this also drops zones that another list
// had contributed.
void wgaStreamingZoneSet::removeList(const wgaStreamingZoneList& list)
{
    for (uint32_t i = 0; i < list.count(); ++i)
        remove(list.getZone(i));
}

// Walks both sorted sets side by side in one pass. Zones 10 and 20 (blocking) merged with 20 (not
// blocking) and 30 give 10, 20 (blocking) and 30.
void wgaStreamingZoneSet::merge(const wgaStreamingZoneSet& other)
{
    CommonCore::tvVector<wgaSZoneItem> merged;
    uint32_t a = 0, b = 0;
    while (a < m_items.size() || b < other.m_items.size())
    {
        // The end tests stand before the comparisons, so neither side is read past its last item
        // once it runs out.
        if (b == other.m_items.size() || (a < m_items.size() && before(m_items[a].m_zone, other.m_items[b].m_zone)))
            merged.push_back(m_items[a++]);
        else if (a == m_items.size() || before(other.m_items[b].m_zone, m_items[a].m_zone))
            merged.push_back(other.m_items[b++]);
        else
        {
            // Both sides hold the same zone: it is entered once, blocking if either side says so,
            // and both positions advance to avoid a duplicate.
            merged.push_back(
                wgaSZoneItem{m_items[a].m_zone, uint8_t(m_items[a].m_blocking | other.m_items[b].m_blocking)});
            ++a;
            ++b;
        }
    }
    m_items = std::move(merged);
}

// Reads each zone, so all of them must still exist. The tags follow address order, and two zones
// sharing a tag yield it twice.
CommonCore::tvVector<CommonCore::tvString> wgaStreamingZoneSet::getTags() const
{
    CommonCore::tvVector<CommonCore::tvString> tags;
    for (uint32_t i = 0; i < m_items.size(); ++i)
        tags.push_back(m_items[i].m_zone->getTag());
    return tags;
}

bool wgaRegisterStreamingZoneListElementTypes()
{
    PSSG::PElement::s_register(wgaStreamingActions::s_element);
    PSSG::PElement::s_register(wgaStreamingZoneListComponent::s_element);
    PSSG::PElement::s_register(wgaStreamingZoneListObject::s_element);
    // The members are registered after the elements they belong to. If the first class fails, the
    // second is not attempted and the result is false.
    return PSSG::PObjectSerialization::registerMembers<wgaStreamingZoneListComponent>(
               &wgaStreamingZoneListComponent::s_element) &&
           PSSG::PObjectSerialization::registerMembers<wgaStreamingZoneListObject>(
               &wgaStreamingZoneListObject::s_element);
}

} // namespace Tarvel
