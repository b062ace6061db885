// PSSGRenderDataSource.cpp
#include "scenegraph/renderdata/PSSGRenderDataSource.h"

#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/core/PSSGRenderDataType.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGParser.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/os/PSSGMemorySystem.h"

#include <algorithm>
#include <cstring>

namespace PSSG
{
// Groups an optional index source, an array of stream slots and an optional set of packet lists,
// and builds, loads, saves and clones them as one object. The stream count governs the rest:
// resizeStreams sets it and resizes the per-stream packet sources with it, and setPackets sizes
// its own per-stream array from it, so loading and cloning settle the streams before the packets.
// A slot or the index source may hold an object without owning it; what counts is whether that
// object's owner is this source, and release destroys nothing else. File access enters through
// loadFunction and saveFunction, which registerSerialization ties to the element type. The order
// in which save writes the children is the order in which load expects them.
int32_t PRenderDataSource::s_streamCountIndex = 0;
int32_t PRenderDataSource::s_packetCountIndex = 0;
int32_t PRenderDataSource::s_packetListCountIndex = 0;
int32_t PRenderDataSource::s_primitiveIndex = 0;
int32_t PRenderDataSource::s_maxElementCountIndex = 0;
int32_t PRenderDataSource::s_packetSourceIndex = 0;

namespace
{
// The smallest a child element can be in either file form: a start tag and
// an end tag.
constexpr uint64_t c_minChildBytes = 8;

// Each row ties an attribute's name in the file to the index variable that load and save hand to
// the parser, so a new attribute needs both a row here and a static index.
PAttributeDefinition s_attributes[] = {
    {"streamCount", &PRenderDataSource::s_streamCountIndex, PE_ATTRIBUTE_KIND_INT},
    {"packetCount", &PRenderDataSource::s_packetCountIndex, PE_ATTRIBUTE_KIND_INT},
    {"packetListCount", &PRenderDataSource::s_packetListCountIndex, PE_ATTRIBUTE_KIND_INT},
    {"primitive", &PRenderDataSource::s_primitiveIndex, PE_ATTRIBUTE_KIND_STRING},
};
PAttributeDefinition s_packetsAttributes[] = {
    {"maxElementCount", &PRenderDataSource::s_maxElementCountIndex, PE_ATTRIBUTE_KIND_INT},
};
PAttributeDefinition s_packetSourceAttributes[] = {
    {"packetSource", &PRenderDataSource::s_packetSourceIndex, PE_ATTRIBUTE_KIND_INT},
};

// Types whose record derives from "RENDERDATASOURCE" while their class does
// not (yet) reach these functions too: they get the object base's load and
// save.
PResult loadFunction(PObject& object, PParser& parser)
{
    if (PRenderDataSource* source = dynamic_cast<PRenderDataSource*>(&object))
        return source->load(parser);
    // The base load leaves the parser among the children; these are passed over unread, so the
    // caller can go on after the element.
    const PResult result = PObjectSerialization::loadBase(object, parser);
    return result == PE_RESULT_NO_ERROR ? skipRestOfElement(parser) : result;
}
PResult saveFunction(PObject& object, PParser& parser)
{
    if (PRenderDataSource* source = dynamic_cast<PRenderDataSource*>(&object))
        return source->save(parser);
    return PObjectSerialization::saveBase(object, parser);
}

// The result goes to a %s in an error message, where a null pointer would be undefined behaviour,
// so an unnamed object gives an empty string.
const char* nameOf(const PObject& object) { return object.getName() != nullptr ? object.getName() : ""; }

const PDataTypeInfo* uintType() { return &PDataTypeInfo::s_builtIn[PDATATYPE_UINT]; }

// True when the parser stands on an element of type (by name: tests may
// register their own record of the same name).
bool isOn(const PParser& parser, const PElement& type)
{
    // There may be no current element, or one without a name; strcmp must see neither, hence the
    // two checks before it.
    const PElement* current = parser.getCurrentElement();
    return current != nullptr && current->getName() != nullptr && std::strcmp(current->getName(), type.getName()) == 0;
}

// True when the parser stands on the start of an element derived from type.
bool isOnKindOf(const PParser& parser, const PElement& type)
{
    const PElement* current = parser.getCurrentElement();
    // The end-of-element marker is ruled out first: at the end of the parent there is no child,
    // and the callers then treat the index source as absent or the streams as too few.
    return current != nullptr && current != &PElement::s_endOfElement && current->isTypeOf(&type);
}

// From a child's start tag (or its data) onto its end tag, then past it.
bool passChild(PParser& parser) { return skipElement(parser) && parser.nextElement(true); }

PResult corrupt(const PRenderDataSource& source, const char* what)
{
    // Records the message and hands back the result code, so a load step can report and leave in
    // one return statement.
    PError::setLastError("The data source was corrupt: render data source %s: %s", nameOf(source), what);
    return PE_RESULT_CORRUPT_DATA_SOURCE;
}

// A new object of type named uniquely after baseName, added to database.
// Null with *result set when it cannot be made.
PObject* createUnique(PDatabase* database, const PElement& type, const char* baseName, PResult* result)
{
    const PDatabaseUniqueNameHelper name(database, baseName);
    return database->createAndAddObject(&type, name.getText(), result);
}
} // namespace

PElement PRenderDataSource::s_element("RENDERDATASOURCE", &PObject::s_create<PRenderDataSource>, &PObject::s_element,
                                      s_attributes, int32_t(sizeof(s_attributes) / sizeof(s_attributes[0])), 0);
// Packet lists and packet sources are plain child elements, not objects: they have no create
// function and no parent type, and loadPackets reads them straight into the arrays.
PElement PRenderDataSource::s_packetsElement("RENDERDATASOURCEPACKETS", nullptr, nullptr, s_packetsAttributes,
                                             int32_t(sizeof(s_packetsAttributes) / sizeof(s_packetsAttributes[0])), 0);
PElement PRenderDataSource::s_packetSourceElement("RENDERDATAPACKETSOURCE", nullptr, nullptr, s_packetSourceAttributes,
                                                  int32_t(sizeof(s_packetSourceAttributes) /
                                                          sizeof(s_packetSourceAttributes[0])),
                                                  0);

// Starts with no slots and no packets. The packet pointers are null exactly while there are no
// packets, which resizeStreams and setPacketSource rely on.
PRenderDataSource::PRenderDataSource(PDatabase* database, const char* name)
    : PObject(database, name), m_streamCount(0), m_inlineStream(nullptr), m_heapStreams(nullptr),
      m_primitive(PE_PRIMITIVE_NONE), m_indexSource(nullptr), m_packetLists(nullptr), m_maxElementCounts(nullptr),
      m_packetSources(nullptr), m_packetCount(0), m_packetListCount(0)
{
}

// Takes each pointer out of its member or slot before releasing the object, so nothing that runs
// during the child's destruction can find a dying object through this source. Borrowed objects are
// only dropped, since release destroys just those owned here.
PRenderDataSource::~PRenderDataSource()
{
    PRenderIndexSource* indexSource = m_indexSource;
    m_indexSource = nullptr;
    release(indexSource);
    PRenderStream** streams = slots();
    for (uint32_t i = 0; i < m_streamCount; ++i)
    {
        PRenderStream* stream = streams[i];
        streams[i] = nullptr;
        release(stream);
    }
    freePackets();
    PFree(m_heapStreams);
    m_heapStreams = nullptr;
    m_inlineStream = nullptr;
    m_streamCount = 0;
}

const PElement* PRenderDataSource::getElement() const { return &s_element; }

// Answers for this class's own record and the types it derives from; a null type is no type at all
// and gives false.
bool PRenderDataSource::isTypeOf(const PElement* type) const { return type != nullptr && s_element.isTypeOf(type); }

// ---- Ownership ----------------------------------------------------------------

bool PRenderDataSource::canOwn(const PObject* object) const
{
    // The object must not be null. Two objects that are both in no database are refused too,
    // although their database pointers are equal.
    if (object == this || object->getDatabase() != getDatabase() || object->getDatabase() == nullptr)
        return false;
    if (object->getOwnerObject() != nullptr && object->getOwnerObject() != this)
        return false;
    // Walks up from this source's own owner. If the object were found among these ancestors,
    // owning it would close a cycle in which each would destroy the other.
    for (const PObject* owner = getOwnerObject(); owner != nullptr; owner = owner->getOwnerObject())
    {
        if (owner == object)
            return false;
        if (owner == this)
            break; // an owner chain that loops cannot reach the object
    }
    return true;
}

// Ownership is taken when allowed and silently skipped otherwise. The caller's pointer stays in
// place either way, so a refused object is merely borrowed and release will later leave it alone.
void PRenderDataSource::adopt(PObject* object)
{
    if (object != nullptr && canOwn(object))
        object->setOwnerObject(this);
}

// Destroys the object only when this source is its owner; a null or borrowed pointer is ignored.
// Callers clear their own member or slot first, because this does not.
void PRenderDataSource::release(PObject* object)
{
    if (object == nullptr || object->getOwnerObject() != this)
        return;
    // No longer ours first: its destructor then has nothing to tell us.
    object->setOwnerObject(nullptr);
    delete object;
}

// Clears every place that holds the object, as the same stream may sit in several slots. The slots
// become empty but the stream count stays, so the other streams keep their indices and packet
// sources.
void PRenderDataSource::forget(const PObject* object)
{
    // Without this check a null argument would match the empty slots and an absent index source.
    if (object == nullptr)
        return;
    if (m_indexSource == object)
        m_indexSource = nullptr;
    PRenderStream** streams = slots();
    for (uint32_t i = 0; i < m_streamCount; ++i)
    {
        if (streams[i] == object)
            streams[i] = nullptr;
    }
}

// Finds the source through the object's owner, so it does nothing for an object that has no owner,
// is owned by another kind of object, or has just been disowned by release.
void PRenderDataSource::releaseFromOwner(const PObject* object)
{
    if (object == nullptr)
        return;
    if (PRenderDataSource* source = dynamic_cast<PRenderDataSource*>(object->getOwnerObject()))
        source->forget(object);
}

// The previous index source is disowned, not destroyed, unlike streams that fall out of a resize.
// Null just clears the member. A source that canOwn refuses, such as one of another database, is
// still referenced but not owned.
PResult PRenderDataSource::setIndexSource(PRenderIndexSource* indexSource)
{
    // Setting the same one again must stop here, before the code below disowns it.
    if (indexSource == m_indexSource)
        return PE_RESULT_NO_ERROR;
    // Two owners would both destroy it.
    if (indexSource != nullptr && indexSource->getOwnerObject() != nullptr && indexSource->getOwnerObject() != this)
        return PE_RESULT_INVALID_ARGUMENT;
    if (m_indexSource != nullptr && m_indexSource->getOwnerObject() == this)
        m_indexSource->setOwnerObject(nullptr);
    m_indexSource = indexSource;
    adopt(indexSource);
    return PE_RESULT_NO_ERROR;
}

// ---- Streams ------------------------------------------------------------------

PResult PRenderDataSource::resizeStreams(uint32_t count, bool keep)
{
    if (count > c_maxStreams)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    // Everything is allocated before anything changes.
    PRenderStream** array = nullptr;
    // Zero or one stream needs no heap array: the single pointer lives in m_inlineStream and
    // m_heapStreams stays null. From two streams on all pointers live in the heap array.
    if (count >= 2)
    {
        array = static_cast<PRenderStream**>(PMalloc(sizeof(PRenderStream*) * size_t(count)));
        if (array == nullptr)
            return PE_RESULT_OUT_OF_MEMORY;
        std::memset(array, 0, sizeof(PRenderStream*) * size_t(count));
    }
    const uint32_t kept = keep ? std::min(count, m_streamCount) : 0;
    // Packet sources run parallel to the slots, so they are resized with them. At least one entry
    // is allocated even for no streams, which keeps the pointer non-null while packets exist.
    uint32_t* packetSources = nullptr;
    if (m_packetSources != nullptr)
    {
        packetSources = static_cast<uint32_t*>(PMalloc(sizeof(uint32_t) * size_t(std::max(count, 1u))));
        if (packetSources == nullptr)
        {
            PFree(array);
            return PE_RESULT_OUT_OF_MEMORY;
        }
        for (uint32_t i = 0; i < count; ++i)
            packetSources[i] = i < kept ? m_packetSources[i] : c_noPacketSource;
    }

    // The old array and the old count are still in place while the dropped streams are released,
    // so a forget that arrives meanwhile walks valid slots.
    PRenderStream** old = slots();
    for (uint32_t i = kept; i < m_streamCount; ++i)
    {
        PRenderStream* stream = old[i];
        old[i] = nullptr;
        release(stream);
    }
    // The kept pointers are copied out before the old heap array is freed. Growing from one to two
    // moves the inline pointer into the array; shrinking from two to one moves old[0] back inline.
    if (array != nullptr)
    {
        if (kept != 0)
            std::memcpy(array, old, sizeof(PRenderStream*) * size_t(kept));
        m_inlineStream = nullptr;
    }
    else
    {
        m_inlineStream = kept == 1 ? old[0] : nullptr;
    }
    PFree(m_heapStreams);
    m_heapStreams = array;
    m_streamCount = count;
    if (packetSources != nullptr)
    {
        PFree(m_packetSources);
        m_packetSources = packetSources;
    }
    return PE_RESULT_NO_ERROR;
}

// Removes in constant order by swapping with the last slot, so the order of streams changes:
// removing index 1 from A, B, C, D leaves A, D, C. The packet sources move along. The removed
// stream is not destroyed; it leaves with no owner, unless another slot still holds it.
PResult PRenderDataSource::removeStreamAt(uint32_t index)
{
    if (index >= m_streamCount)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    PRenderStream** streams = slots();
    const uint32_t last = m_streamCount - 1;
    PRenderStream* removed = streams[index];
    // The stream leaves the source before the list shrinks, which would
    // otherwise destroy it.
    const bool owned = removed != nullptr && removed->getOwnerObject() == this;
    if (owned)
        removed->setOwnerObject(nullptr);
    // The removed stream must be in the last slot, the one that resizeStreams drops. When index is
    // already the last, both swaps do nothing.
    std::swap(streams[index], streams[last]);
    if (m_packetSources != nullptr)
        std::swap(m_packetSources[index], m_packetSources[last]);
    const PResult result = resizeStreams(last, true);
    // A failed resize changed neither the slots nor the packet sources, so both pointers are still
    // valid and swapping again restores the old order.
    if (result != PE_RESULT_NO_ERROR)
    {
        std::swap(streams[index], streams[last]);
        if (m_packetSources != nullptr)
            std::swap(m_packetSources[index], m_packetSources[last]);
    }
    // Owned still while a slot holds it.
    bool held = result != PE_RESULT_NO_ERROR;
    // Looks for a second slot with the same stream. If there is one, or if the resize failed, this
    // source takes its ownership back, as it would otherwise hold a stream that nobody destroys
    // with it.
    for (uint32_t i = 0; owned && !held && i < m_streamCount; ++i)
        held = getStreams()[i] == removed;
    if (owned && held)
        removed->setOwnerObject(this);
    return result;
}

// Fills the slots from first up to the stream count with new streams, overwriting what they held,
// so they must be empty. Without a shared block each stream also gets a block of its own with one
// stream in it. A failure part way leaves the streams made so far in their slots.
PResult PRenderDataSource::createStreams(uint32_t first, PDataBlock* sharedBlock)
{
    PDatabase* database = getDatabase();
    if (database == nullptr)
        return PE_RESULT_INSUFFICIENT_INFORMATION;
    for (uint32_t i = first; i < m_streamCount; ++i)
    {
        PResult result = PE_RESULT_NO_ERROR;
        PObject* object = createUnique(database, PRenderStream::s_element, "stream", &result);
        if (object == nullptr)
            return result;
        PRenderStream* stream = static_cast<PRenderStream*>(object);
        // The stream goes into its slot and is adopted before its block is made, so if the block
        // fails the stream still belongs to this source and is destroyed with it.
        slots()[i] = stream;
        adopt(stream);
        if (sharedBlock != nullptr)
            continue; // linked by the caller
        PObject* block = createUnique(database, PDataBlock::s_element, "block", &result);
        if (block == nullptr)
            return result;
        result = stream->setDataBlock(static_cast<PDataBlock*>(block), 0, &PLinkHandlerLinkResolver::s_singleton);
        if (result != PE_RESULT_NO_ERROR)
            return result;
        static_cast<PDataBlock*>(block)->setStreamCount(1);
    }
    return PE_RESULT_NO_ERROR;
}

// Only slots added by the call get new streams: going from 2 to 5 with keep fills slots 2, 3 and
// 4, while without keep all five are made anew. A kept slot that was empty stays empty.
PResult PRenderDataSource::setStreamCount(uint32_t count, bool keep)
{
    const uint32_t oldCount = m_streamCount;
    const PResult result = resizeStreams(count, keep);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    return createStreams(keep ? std::min(oldCount, count) : 0, nullptr);
}

// Makes one data block that all streams share, stream i reading the block's stream i. The list
// must describe count streams. Existing streams up to count are kept and moved to the new block;
// the others are created here.
PResult PRenderDataSource::createInterleavedStreams(uint32_t count, const PDataBlockStreamCode* list,
                                                    uint32_t elementCount)
{
    if (list == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    if (count > c_maxStreams)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    PDatabase* database = getDatabase();
    if (database == nullptr)
        return PE_RESULT_INSUFFICIENT_INFORMATION;
    // The block is laid out before the slots change: a refused list leaves
    // the source as it was.
    PResult result = PE_RESULT_NO_ERROR;
    PDataBlock* block = static_cast<PDataBlock*>(createUnique(database, PDataBlock::s_element, "block", &result));
    if (block == nullptr)
        return result;
    // Taken before resizeStreams changes the count, since afterwards it would no longer tell old
    // slots from new ones.
    const uint32_t kept = std::min(count, m_streamCount);
    result = block->initStreamsByCode(elementCount, count, list);
    if (result == PE_RESULT_NO_ERROR)
        result = resizeStreams(count, true);
    if (result != PE_RESULT_NO_ERROR)
    {
        // Nothing is linked to the block yet, so it can be deleted directly.
        delete block;
        return result;
    }
    // The streams kept read the new block too.
    result = createStreams(kept, block);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    PRenderStream** streams = slots();
    for (uint32_t i = 0; i < m_streamCount; ++i)
    {
        if (streams[i] == nullptr)
            continue;
        result = streams[i]->setDataBlock(block, int32_t(i), &PLinkHandlerLinkResolver::s_singleton);
        if (result != PE_RESULT_NO_ERROR)
            return result;
    }
    return PE_RESULT_NO_ERROR;
}

// Gives the stream count when nothing matches, also for a start past the end, so callers must
// compare the answer with the count. To find the next match, pass the last index plus one.
uint32_t PRenderDataSource::findStreamByRenderType(const PRenderDataType* renderType, uint32_t start) const
{
    PRenderStream* const* streams = getStreams();
    for (uint32_t i = start; i < m_streamCount; ++i)
    {
        if (streams[i] != nullptr && streams[i]->getRenderType() == renderType)
            return i;
    }
    return m_streamCount;
}

// ---- Packets ------------------------------------------------------------------

void PRenderDataSource::freePackets()
{
    // All lists are slices of one buffer that begins at the first list, so freeing that entry
    // frees the values of every list. It must go before the pointer array it is read from.
    if (m_packetLists != nullptr)
        PFree(m_packetLists[0]);
    PFree(m_packetLists);
    PFree(m_maxElementCounts);
    PFree(m_packetSources);
    m_packetLists = nullptr;
    m_maxElementCounts = nullptr;
    m_packetSources = nullptr;
    m_packetCount = 0;
    m_packetListCount = 0;
}

// Replaces all packets with zeroed lists and sets every stream's packet source to none. Refused
// counts leave the old packets alone, but once the counts pass the old ones are freed, so running
// out of memory leaves the source without packets.
PResult PRenderDataSource::setPackets(uint32_t packetCount, uint32_t packetListCount)
{
    if (packetCount == 0 || packetListCount == 0)
        return PE_RESULT_EMPTY_ARGUMENT;
    // In 64 bits: the rounded list size times the list count can pass what
    // a size holds, and a wrapped size would give lists that overrun it.
    const uint64_t listEntries = (uint64_t(packetCount) + c_packetGroup - 1) / c_packetGroup * c_packetGroup;
    const uint64_t bufferBytes = listEntries * sizeof(uint32_t) * packetListCount;
    if (bufferBytes > UINT32_MAX)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    freePackets();
    auto* sources = static_cast<uint32_t*>(PMalloc(sizeof(uint32_t) * size_t(std::max(m_streamCount, 1u))));
    auto* maxima = static_cast<uint32_t*>(PMalloc(sizeof(uint32_t) * size_t(packetListCount)));
    auto* lists = static_cast<uint32_t**>(PMalloc(sizeof(uint32_t*) * size_t(packetListCount), c_packetAlignment));
    auto* buffer = static_cast<uint32_t*>(PMalloc(size_t(bufferBytes), c_packetAlignment));
    if (sources == nullptr || maxima == nullptr || lists == nullptr || buffer == nullptr)
    {
        PFree(sources);
        PFree(maxima);
        PFree(lists);
        PFree(buffer);
        return PE_RESULT_OUT_OF_MEMORY;
    }
    // Set up to match the lists: with every entry zero, the largest element count of a list is
    // zero too.
    std::fill(sources, sources + m_streamCount, c_noPacketSource);
    std::fill(maxima, maxima + packetListCount, 0u);
    std::memset(buffer, 0, size_t(bufferBytes));
    for (uint32_t i = 0; i < packetListCount; ++i)
        lists[i] = buffer + size_t(i) * size_t(listEntries);
    m_packetSources = sources;
    m_maxElementCounts = maxima;
    m_packetLists = lists;
    m_packetCount = packetCount;
    m_packetListCount = packetListCount;
    return PE_RESULT_NO_ERROR;
}

// Values must hold at least m_packetCount entries. Having passed the list check, the source has
// packets, and setPackets allows no empty lists, so max_element has an entry to return.
PResult PRenderDataSource::setPacketList(uint32_t list, const uint32_t* values)
{
    if (values == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    if (list >= m_packetListCount)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    std::memcpy(m_packetLists[list], values, sizeof(uint32_t) * size_t(m_packetCount));
    m_maxElementCounts[list] = *std::max_element(values, values + m_packetCount);
    return PE_RESULT_NO_ERROR;
}

PResult PRenderDataSource::fillPacketList(uint32_t list, uint32_t value)
{
    if (list >= m_packetListCount)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    std::fill(m_packetLists[list], m_packetLists[list] + m_packetCount, value);
    m_maxElementCounts[list] = value;
    return PE_RESULT_NO_ERROR;
}

// Accepts existing lists only, so with no packets every call is refused.
PResult PRenderDataSource::setPacketSource(uint32_t stream, uint32_t list)
{
    if (stream >= m_streamCount || list >= m_packetListCount || m_packetSources == nullptr)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    m_packetSources[stream] = list;
    return PE_RESULT_NO_ERROR;
}

// ---- Device objects -----------------------------------------------------------

void PRenderDataSource::releasePlatformData() const
{
    forEachDeviceObject([](PRenderDeviceBound* object) { object->releasePlatformData(); });
}

// ---- Files --------------------------------------------------------------------

PResult PRenderDataSource::load(PParser& parser)
{
    // Attributes are read first, while the parser still stands on this element's start tag;
    // loadBase then moves it on to the children.
    int32_t streamCount = 0;
    if (!parser.getAttribute(s_streamCountIndex, &streamCount) || streamCount < 0 ||
        uint32_t(streamCount) > c_maxStreams)
        return corrupt(*this, "streamCount is missing or out of range");
    const char* primitive = nullptr;
    parser.exchangeString(s_primitiveIndex, primitive);
    m_primitive = primitive != nullptr ? getPrimitiveCode(primitive) : uint8_t(PE_PRIMITIVE_NONE);
    int32_t packetCount = 0;
    int32_t packetListCount = 0;
    // Both counts must be present for packets to be read; one alone is ignored, and a zero in
    // either means no packets.
    const bool withPackets = parser.getAttribute(s_packetCountIndex, &packetCount) &&
                             parser.getAttribute(s_packetListCountIndex, &packetListCount);
    if (withPackets && (packetCount < 0 || packetListCount < 0))
        return corrupt(*this, "a negative packet count");

    // Each stream, packet list and packet source is an element of its own
    // that follows: counts the rest of the file cannot hold are corrupt and
    // must not size an allocation.
    const uint64_t left = remainingBytes(parser);
    // For 3 streams, 100 packets and 2 lists, the streams need 3 * 8 = 24 bytes, their packet
    // sources another 24, and each list 100 * 4 + 8 = 408, so 864 bytes must be left.
    uint64_t needed = uint64_t(streamCount) * c_minChildBytes;
    if (withPackets && packetCount != 0 && packetListCount != 0)
    {
        const uint64_t perList = uint64_t(uint32_t(packetCount)) * sizeof(uint32_t) + c_minChildBytes;
        needed += uint64_t(streamCount) * c_minChildBytes;
        // Dividing instead of multiplying keeps a huge list count from wrapping the sum. The
        // division has no zero divisor, as perList is at least 12 here.
        if (perList > left || uint64_t(uint32_t(packetListCount)) > left / perList)
            needed = UINT64_MAX;
        else
            needed += perList * uint32_t(packetListCount);
    }
    if (needed > left)
        return corrupt(*this, "its counts do not fit the rest of the file");

    // The steps follow the order of the children in the file, and the slots must have their final
    // count before setPackets sizes the packet sources. Whatever follows the known children is
    // skipped.
    PResult result = PObjectSerialization::loadBase(*this, parser);
    if (result == PE_RESULT_NO_ERROR)
        result = loadIndexSource(parser);
    if (result == PE_RESULT_NO_ERROR)
        result = resizeStreams(uint32_t(streamCount), false);
    if (result == PE_RESULT_NO_ERROR)
        result = loadStreams(parser, uint32_t(streamCount));
    if (result == PE_RESULT_NO_ERROR && withPackets && packetCount != 0 && packetListCount != 0)
    {
        result = setPackets(uint32_t(packetCount), uint32_t(packetListCount));
        if (result == PE_RESULT_NO_ERROR)
            result = loadPackets(parser);
    }
    return result == PE_RESULT_NO_ERROR ? skipRestOfElement(parser) : result;
}

// When the next child is something else the parser is not moved, so loadStreams can look at the
// same element.
PResult PRenderDataSource::loadIndexSource(PParser& parser)
{
    if (!isOnKindOf(parser, PRenderIndexSource::s_element))
        return PE_RESULT_NO_ERROR; // the index source is optional
    PObject* object = nullptr;
    PResult result = PDatabaseReadWrite::loadObject(getDatabase(), parser, &object);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    PRenderIndexSource* indexSource = dynamic_cast<PRenderIndexSource*>(object);
    if (indexSource == nullptr)
        return corrupt(*this, "its index source could not be made");
    result = setIndexSource(indexSource);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    // From the index source's end tag to what follows it.
    return parser.nextElement(true) ? PE_RESULT_NO_ERROR : readFailure(parser);
}

// The slots must already be sized to count. Derived stream types are accepted as well. Each pass
// ends with the parser on the element after the stream, where the next pass or loadPackets begins.
PResult PRenderDataSource::loadStreams(PParser& parser, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        if (!isOnKindOf(parser, PRenderStream::s_element))
            return corrupt(*this, "fewer streams than its streamCount");
        PObject* object = nullptr;
        PResult result = PDatabaseReadWrite::loadObject(getDatabase(), parser, &object);
        if (result != PE_RESULT_NO_ERROR)
            return result;
        PRenderStream* stream = dynamic_cast<PRenderStream*>(object);
        // A loaded stream must be ownable here, unlike in adopt, which would quietly leave it
        // borrowed.
        if (stream == nullptr || !canOwn(stream))
            return corrupt(*this, "a stream could not be made");
        slots()[i] = stream;
        adopt(stream);
        if (!parser.nextElement(true))
            return readFailure(parser);
    }
    return PE_RESULT_NO_ERROR;
}

// Runs after setPackets, which made the arrays filled here. All packet lists come first, then one
// packet source for each stream slot.
PResult PRenderDataSource::loadPackets(PParser& parser)
{
    for (uint32_t list = 0; list < m_packetListCount; ++list)
    {
        int32_t maximum = 0;
        if (!isOn(parser, s_packetsElement) || !parser.getAttribute(s_maxElementCountIndex, &maximum))
            return corrupt(*this, "a packet list or its maxElementCount is missing");
        // The maximum is taken from the file, not worked out from the entries, so it can differ
        // from what setPacketList would record.
        m_maxElementCounts[list] = uint32_t(maximum);
        const PResult result = parser.readData(uintType(), m_packetLists[list], m_packetCount);
        if (result != PE_RESULT_NO_ERROR)
            return result;
        if (!passChild(parser))
            return readFailure(parser);
    }
    for (uint32_t stream = 0; stream < m_streamCount; ++stream)
    {
        int32_t value = 0;
        if (!isOn(parser, s_packetSourceElement) || !parser.getAttribute(s_packetSourceIndex, &value))
            return corrupt(*this, "a packet source is missing");
        // The same range as setPacketSource, beside the stored "none".
        const uint32_t list = uint32_t(value);
        if (list != c_noPacketSource && list >= m_packetListCount)
            return corrupt(*this, "a packet source names no packet list");
        m_packetSources[stream] = list;
        if (!passChild(parser))
            return readFailure(parser);
    }
    return PE_RESULT_NO_ERROR;
}

PResult PRenderDataSource::save(PParser& parser)
{
    // Empty slots are not written, and the count says so: a file whose count
    // promised more streams than it holds would not load back.
    PRenderStream* const* streams = getStreams();
    // With slots A, empty, C the count written is 2. The streams load back into slots 0 and 1, so
    // the indices close up.
    int32_t streamCount = 0;
    for (uint32_t i = 0; i < m_streamCount; ++i)
        streamCount += streams[i] != nullptr ? 1 : 0;
    const bool withPackets = m_packetCount != 0 && m_packetListCount != 0;
    const int32_t packetCount = int32_t(m_packetCount);
    const int32_t packetListCount = int32_t(m_packetListCount);
    PResult result = parser.writeAttribute(s_streamCountIndex, PE_ATTRIBUTE_KIND_INT, &streamCount);
    if (result == PE_RESULT_NO_ERROR && withPackets)
        result = parser.writeAttribute(s_packetCountIndex, PE_ATTRIBUTE_KIND_INT, &packetCount);
    if (result == PE_RESULT_NO_ERROR && withPackets)
        result = parser.writeAttribute(s_packetListCountIndex, PE_ATTRIBUTE_KIND_INT, &packetListCount);
    if (result == PE_RESULT_NO_ERROR && m_primitive != PE_PRIMITIVE_NONE)
        result = parser.writeAttribute(s_primitiveIndex, PE_ATTRIBUTE_KIND_STRING, getPrimitiveName(m_primitive));
    if (result == PE_RESULT_NO_ERROR)
        result = PObjectSerialization::saveBase(*this, parser);

    // Children are written whole even when transient: the count promises
    // them. Only an index source this source owns is written inside it; one
    // of another database is saved there.
    auto saveChild = [&parser](PObject& child)
    {
        const PElement* type = child.getElement();
        PResult outcome = parser.beginElement(type);
        if (outcome == PE_RESULT_NO_ERROR)
            outcome = PObjectSerialization::save(child, parser);
        return outcome == PE_RESULT_NO_ERROR ? parser.endElement(type) : outcome;
    };
    if (result == PE_RESULT_NO_ERROR && m_indexSource != nullptr && m_indexSource->getOwnerObject() == this)
        result = saveChild(*m_indexSource);
    for (uint32_t i = 0; i < m_streamCount && result == PE_RESULT_NO_ERROR; ++i)
    {
        if (streams[i] != nullptr)
            result = saveChild(*streams[i]);
    }
    if (result == PE_RESULT_NO_ERROR && withPackets)
        result = savePackets(parser);
    return result;
}

// Writes the lists and then the packet sources, as loadPackets reads them. Empty slots are skipped
// just as in save, so the n-th source written still belongs to the n-th stream written.
PResult PRenderDataSource::savePackets(PParser& parser) const
{
    PResult result = PE_RESULT_NO_ERROR;
    for (uint32_t list = 0; list < m_packetListCount && result == PE_RESULT_NO_ERROR; ++list)
    {
        const int32_t maximum = int32_t(m_maxElementCounts[list]);
        result = parser.beginElement(&s_packetsElement);
        if (result == PE_RESULT_NO_ERROR)
            result = parser.writeAttribute(s_maxElementCountIndex, PE_ATTRIBUTE_KIND_INT, &maximum);
        if (result == PE_RESULT_NO_ERROR)
            result = parser.writeData(uintType(), m_packetLists[list], m_packetCount);
        if (result == PE_RESULT_NO_ERROR)
            result = parser.endElement(&s_packetsElement);
    }
    PRenderStream* const* streams = getStreams();
    for (uint32_t stream = 0; stream < m_streamCount && result == PE_RESULT_NO_ERROR; ++stream)
    {
        if (streams[stream] == nullptr)
            continue; // not written, like its stream
        // The signed attribute carries the unsigned value bit for bit, and the cast back in
        // loadPackets restores it, the stored "none" included.
        const int32_t value = int32_t(m_packetSources[stream]);
        result = parser.beginElement(&s_packetSourceElement);
        if (result == PE_RESULT_NO_ERROR)
            result = parser.writeAttribute(s_packetSourceIndex, PE_ATTRIBUTE_KIND_INT, &value);
        if (result == PE_RESULT_NO_ERROR)
            result = parser.endEmptyElement();
    }
    return result;
}

// ---- Copies -------------------------------------------------------------------

PResult PRenderDataSource::cloneData(PObject* clone, PLinkHandler* handler)
{
    if (clone == nullptr || handler == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    PResult result = PObject::cloneData(clone, handler);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    PRenderDataSource* copy = static_cast<PRenderDataSource*>(clone);
    if (m_indexSource != nullptr)
    {
        PObject* object = handler->cloneObject(m_indexSource, copy->getDatabase(), &result);
        if (object == nullptr && result != PE_RESULT_NO_ERROR)
            return result;
        // A clone another source already owns stays there.
        if (PRenderIndexSource* indexSource = dynamic_cast<PRenderIndexSource*>(object))
            copy->setIndexSource(indexSource);
    }
    // Gives the copy its slots, releasing any streams it had, so that streams keep their indices
    // and clonePacketsTo finds a packet source entry for each.
    result = copy->resizeStreams(m_streamCount, false);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    copy->m_primitive = m_primitive;
    PRenderStream* const* streams = getStreams();
    for (uint32_t i = 0; i < m_streamCount; ++i)
    {
        if (streams[i] == nullptr)
            continue;
        PObject* object = handler->cloneObject(streams[i], copy->getDatabase(), &result);
        if (object == nullptr)
        {
            if (result != PE_RESULT_NO_ERROR)
                return result;
            continue;
        }
        PRenderStream* stream = dynamic_cast<PRenderStream*>(object);
        if (stream == nullptr || !copy->canOwn(stream))
            continue; // owned elsewhere: the slot stays empty
        copy->slots()[i] = stream;
        copy->adopt(stream);
    }
    return clonePacketsTo(*copy);
}

// The copy must already have at least as many streams as this source, since setPacketSource
// refuses an index beyond them.
PResult PRenderDataSource::clonePacketsTo(PRenderDataSource& copy) const
{
    if (m_packetCount == 0 || m_packetListCount == 0)
        return PE_RESULT_NO_ERROR;
    PResult result = copy.setPackets(m_packetCount, m_packetListCount);
    for (uint32_t list = 0; list < m_packetListCount && result == PE_RESULT_NO_ERROR; ++list)
    {
        result = copy.setPacketList(list, m_packetLists[list]);
        // The maximum is the one recorded here, which a file may have set
        // above the entries.
        if (result == PE_RESULT_NO_ERROR)
            copy.m_maxElementCounts[list] = m_maxElementCounts[list];
    }
    for (uint32_t stream = 0; stream < m_streamCount && result == PE_RESULT_NO_ERROR; ++stream)
    {
        // "None" is copied as it is; a list must fit the copy's lists.
        if (m_packetSources[stream] != c_noPacketSource)
            result = copy.setPacketSource(stream, m_packetSources[stream]);
    }
    return result;
}

// Ties the element type to the two functions above, which then pick the member load or save by the
// object's real class.
bool PRenderDataSource::registerSerialization()
{
    return PObjectSerialization::registerType(&s_element, &loadFunction, &saveFunction);
}

} // namespace PSSG
