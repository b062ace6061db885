// PSSGSegmentSet.cpp
#include "scenegraph/nodes/PSSGSegmentSet.h"

#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGParser.h"
#include "scenegraph/os/PSSGMemorySystem.h"
#include "scenegraph/os/PSSGStream.h"

#include <algorithm>
#include <cstring>

namespace PSSG
{
namespace
{
// The smallest a segment's element can be in either file form: a start tag
// and an end tag.
constexpr uint64_t c_minSegmentBytes = 8;

// The order matters: getDetailLevel turns the position of a match into the level, so entry 0
// stands for level 1 and entry 2 for level 3.
const char* const c_detailSuffixes[3] = {"_lod1-mesh", "_lod2-mesh", "_lod3-mesh"};

// Compares the last bytes of text with suffix, case-sensitively. For "body_lod2-mesh" (14
// characters) and a suffix of 10, the comparison starts at offset 4.
bool endsWith(const char* text, const char* suffix)
{
    const size_t length = std::strlen(text);
    const size_t suffixLength = std::strlen(suffix);
    // The length test must come first: with a text shorter than the suffix the unsigned
    // subtraction would wrap and memcmp would read outside the string.
    return length >= suffixLength && std::memcmp(text + length - suffixLength, suffix, suffixLength) == 0;
}

// The cast is unchecked. It holds because registerSerialization ties this function to s_element,
// the element of PSegmentSet.
PResult loadFunction(PObject& object, PParser& parser) { return static_cast<PSegmentSet&>(object).load(parser); }
PResult saveFunction(PObject& object, PParser& parser) { return static_cast<PSegmentSet&>(object).save(parser); }

PAttributeDefinition s_attributes[] = {
    {"segmentCount", &PSegmentSet::s_segmentCountIndex, PE_ATTRIBUTE_KIND_INT},
};
} // namespace

int32_t PSegmentSet::s_segmentCountIndex = 0;
PElement PSegmentSet::s_element("SEGMENTSET", &PObject::s_create<PSegmentSet>, &PObject::s_element, s_attributes,
                                int32_t(sizeof(s_attributes) / sizeof(s_attributes[0])), 0);

PSegmentSet::PSegmentSet(PDatabase* database, const char* name)
    : PObject(database, name), m_segmentCount(0), m_inlineSegment(nullptr), m_heapSegments(nullptr)
{
}

PSegmentSet::~PSegmentSet()
{
    // slots() chooses between the inline slot and the heap array by m_segmentCount, so the count
    // may only be reset after the loop.
    PObject** segments = slots();
    for (uint32_t i = 0; i < m_segmentCount; ++i)
    {
        PObject* segment = segments[i];
        // The slot is emptied before the delete, so that the set does not hold a pointer to an
        // object under destruction.
        segments[i] = nullptr;
        // Only segments this set owns are its to destroy; one that was
        // dropped into another set belongs there now.
        if (segment != nullptr && segment->getOwnerObject() == this)
            delete segment;
    }
    PFree(m_heapSegments);
    m_heapSegments = nullptr;
    m_inlineSegment = nullptr;
    m_segmentCount = 0;
}

const PElement* PSegmentSet::getElement() const { return &s_element; }

bool PSegmentSet::isTypeOf(const PElement* type) const { return type != nullptr && s_element.isTypeOf(type); }

const PElement* PSegmentSet::getSegmentType() { return PElement::tokeniseElement("RENDERDATASOURCE"); }

PObject* PSegmentSet::getSegment(uint32_t index) const
{
    return index < m_segmentCount ? getSegments()[index] : nullptr;
}

// Works in three steps: gives up the segments beyond count, then either falls back to the inline
// slot (0 or 1) or builds a fresh array (2 and more). The heap array has exactly count slots, so
// each change between counts of 2 or more allocates again. Pointers taken from getSegments are
// stale afterwards.
PResult PSegmentSet::setSegmentCount(uint32_t count)
{
    if (count > c_maxSegments)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    if (count == m_segmentCount)
        return PE_RESULT_NO_ERROR;
    if (count < m_segmentCount)
    {
        // Dropped segments are not destroyed: they go back to the database,
        // which destroys what no owner holds, instead of leaking.
        PObject** segments = slots();
        for (uint32_t i = count; i < m_segmentCount; ++i)
            releaseSegment(segments[i]);
    }
    if (count < 2)
    {
        // Back to the inline slot: the first pointer moves there.
        PObject* first = m_segmentCount >= 2 ? m_heapSegments[0] : m_inlineSegment;
        PFree(m_heapSegments);
        m_heapSegments = nullptr;
        m_inlineSegment = count == 1 ? first : nullptr;
        m_segmentCount = count;
        return PE_RESULT_NO_ERROR;
    }
    PObject** array = static_cast<PObject**>(PMalloc(sizeof(PObject*) * size_t(count)));
    if (array == nullptr)
        return PE_RESULT_OUT_OF_MEMORY;
    // The zero fill is what makes added slots null. Growing from 1 to 4 copies one pointer below
    // and leaves slots 1 to 3 empty.
    std::memset(array, 0, sizeof(PObject*) * size_t(count));
    const uint32_t kept = std::min(count, m_segmentCount);
    // getSegments still goes by the old count here, so it yields the old storage. Assigning
    // m_segmentCount earlier would make this copy read from the wrong place.
    if (kept != 0)
        std::memcpy(array, getSegments(), sizeof(PObject*) * size_t(kept));
    PFree(m_heapSegments);
    m_heapSegments = array;
    m_inlineSegment = nullptr;
    m_segmentCount = count;
    return PE_RESULT_NO_ERROR;
}

// The owner is compared first because a segment may have passed to another owner meanwhile;
// clearing it then would take it from that owner.
void PSegmentSet::releaseSegment(PObject* segment)
{
    if (segment != nullptr && segment->getOwnerObject() == this)
        segment->setOwnerObject(nullptr);
}

// Requires a non-null segment. It walks up the owner chain of this set: if the set belongs to A,
// storing A as a segment is refused, as the two would then own each other and destroying one would
// destroy the other in turn.
PResult PSegmentSet::checkSegment(const PObject* segment) const
{
    if (segment == this || segment->getDatabase() != getDatabase())
        return PE_RESULT_INVALID_ARGUMENT;
    for (const PObject* owner = getOwnerObject(); owner != nullptr; owner = owner->getOwnerObject())
    {
        if (owner == segment)
            return PE_RESULT_INVALID_ARGUMENT;
        if (owner == this)
            break; // an owner chain that loops cannot reach the segment
    }
    return PE_RESULT_NO_ERROR;
}

// All checks run before the first change, so a refused segment leaves both the slot and its
// present occupant alone. A null segment skips the checks and only empties the slot.
PResult PSegmentSet::setSegment(uint32_t index, PObject* segment)
{
    if (index >= m_segmentCount)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    if (segment != nullptr)
    {
        const PElement* type = getSegmentType();
        if (type == nullptr || !segment->isTypeOf(type))
            return PE_RESULT_OBJECT_OF_WRONG_TYPE;
        const PResult result = checkSegment(segment);
        if (result != PE_RESULT_NO_ERROR)
            return result;
        if (segment->getOwnerObject() != nullptr && segment->getOwnerObject() != this)
            return PE_RESULT_INVALID_ARGUMENT;
        segment->setOwnerObject(this);
    }
    // Storing the segment that is already in the slot must not release it, or it would lose the
    // owner set just above.
    if (slots()[index] != segment)
        releaseSegment(slots()[index]);
    slots()[index] = segment;
    return PE_RESULT_NO_ERROR;
}

// Reads in the order save writes: the count attribute, the base object data, then the segments.
// The slots are made before the segments are read, since loadSegments runs up to m_segmentCount.
PResult PSegmentSet::load(PParser& parser)
{
    int32_t count = 0;
    if (!parser.getAttribute(s_segmentCountIndex, &count) || count < 0 || uint32_t(count) > c_maxSegments)
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    // Each segment is an element of its own in what follows: a count the
    // rest of the file cannot hold is corrupt.
    if (uint64_t(count) * c_minSegmentBytes > remainingBytes(parser))
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    // An error after this point leaves the set with its new count and with slots that may still be
    // null, so callers of getSegment must expect null.
    PResult result = setSegmentCount(uint32_t(count));
    if (result != PE_RESULT_NO_ERROR)
        return result;
    result = PObjectSerialization::loadBase(*this, parser);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    result = loadSegments(parser);
    // Content after the last counted segment is passed over rather than treated as an error.
    return result != PE_RESULT_NO_ERROR ? result : skipRestOfElement(parser);
}

// Expects the parser on the first child's start. Each round reads one segment and steps on to the
// next element. If the file has 2 segments and the count says 3, the third round meets the end of
// the element and reports corrupt data.
PResult PSegmentSet::loadSegments(PParser& parser)
{
    const PElement* segmentType = getSegmentType();
    for (uint32_t i = 0; i < m_segmentCount; ++i)
    {
        const PElement* current = parser.getCurrentElement();
        // isTypeOf rather than an equality test lets elements derived from the segment type
        // through.
        if (segmentType == nullptr || current == nullptr || current == &PElement::s_endOfElement ||
            !current->isTypeOf(segmentType))
            return PE_RESULT_CORRUPT_DATA_SOURCE;
        PObject* segment = nullptr;
        PResult result = PDatabaseReadWrite::loadObject(getDatabase(), parser, &segment);
        if (result != PE_RESULT_NO_ERROR)
            return result;
        // A load can succeed without giving an object; the slot is then left as it is and the loop
        // goes on.
        if (segment != nullptr)
        {
            result = checkSegment(segment);
            if (result != PE_RESULT_NO_ERROR)
                return result;
            segment->setOwnerObject(this);
            slots()[i] = segment;
        }
        // From the segment's end tag to what follows it.
        if (!parser.nextElement(true))
            return readFailure(parser);
    }
    return PE_RESULT_NO_ERROR;
}

// Empty slots close up over a save and load: slots A, null, B are written with a count of 2, and B
// comes back at index 1 instead of 2. Code that relies on slot positions must allow for this.
PResult PSegmentSet::save(PParser& parser)
{
    // Empty slots are not written, and the count says so: a file whose
    // count promised more segments than it holds would not load back.
    PObject* const* segments = getSegments();
    int32_t count = 0;
    for (uint32_t i = 0; i < m_segmentCount; ++i)
        count += segments[i] != nullptr ? 1 : 0;
    PResult result = parser.writeAttribute(s_segmentCountIndex, PE_ATTRIBUTE_KIND_INT, &count);
    if (result == PE_RESULT_NO_ERROR)
        result = PObjectSerialization::saveBase(*this, parser);
    for (uint32_t i = 0; i < m_segmentCount && result == PE_RESULT_NO_ERROR; ++i)
    {
        if (segments[i] == nullptr)
            continue;
        // The segment's own element is written, not the general segment type, so that a derived
        // segment is read back as what it was.
        const PElement* type = segments[i]->getElement();
        // Written whole even when transient: the count promises it.
        result = parser.beginElement(type);
        if (result == PE_RESULT_NO_ERROR)
            result = PObjectSerialization::save(*segments[i], parser);
        if (result == PE_RESULT_NO_ERROR)
            result = parser.endElement(type);
    }
    return result;
}

// The clone must be a PSegmentSet, as the cast below does not test it. The copy gets the same
// number of slots, and each segment is cloned into the slot of the same index.
PResult PSegmentSet::cloneData(PObject* clone, PLinkHandler* handler)
{
    if (clone == nullptr || handler == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    PResult result = PObject::cloneData(clone, handler);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    PSegmentSet* copy = static_cast<PSegmentSet*>(clone);
    if (m_segmentCount > copy->m_segmentCount)
    {
        result = copy->setSegmentCount(m_segmentCount);
        if (result != PE_RESULT_NO_ERROR)
            return result;
    }
    else
    {
        copy->setSegmentCount(m_segmentCount); // shrinking never allocates
    }
    PObject* const* segments = getSegments();
    for (uint32_t i = 0; i < m_segmentCount; ++i)
    {
        if (segments[i] == nullptr)
        {
            copy->slots()[i] = nullptr;
            continue;
        }
        PObject* segmentClone = handler->cloneObject(segments[i], copy->getDatabase(), &result);
        // Null with an error in result ends the cloning; null without one means there is no clone
        // for this segment, and the slot becomes empty.
        if (segmentClone == nullptr)
        {
            if (result != PE_RESULT_NO_ERROR)
                return result;
            copy->slots()[i] = nullptr;
            continue;
        }
        // A clone that another set already owns stays there; one that would
        // make the copy own itself is skipped.
        if (segmentClone->getOwnerObject() != nullptr || copy->checkSegment(segmentClone) != PE_RESULT_NO_ERROR)
            continue;
        segmentClone->setOwnerObject(copy);
        copy->slots()[i] = segmentClone;
    }
    return PE_RESULT_NO_ERROR;
}

// Returns the index of the matching suffix plus 1: "body_lod2-mesh" matches entry 1 and gives 2,
// while "body_LOD2-mesh" matches none and gives 0.
int32_t PSegmentSet::getDetailLevel(const char* name)
{
    if (name == nullptr)
        return 0;
    for (int32_t level = 0; level < 3; ++level)
    {
        if (endsWith(name, c_detailSuffixes[level]))
            return level + 1;
    }
    return 0;
}

// Adds to record without clearing it, so the caller must zero it before the first database. A
// database counts in m_databasesCounted even when it holds no segment sets.
void PSegmentSet::gatherMeshStatistics(const PDatabase* database, PMeshStatistics& record,
                                       PSegmentMeasureFunction measure, PDataBlockBytesFunction dataBlockBytes)
{
    if (database == nullptr)
        return;
    ++record.m_databasesCounted;

    class Visitor : public PDatabaseObjectVisitor
    {
    public:
        Visitor(PMeshStatistics& record, PSegmentMeasureFunction measure) : m_record(record), m_measure(measure) {}
        bool visit(PObject* object) override
        {
            // The cast relies on the visitor being handed to forEachObjectOfType with s_element
            // below.
            const PSegmentSet* set = static_cast<const PSegmentSet*>(object);
            const int32_t level = getDetailLevel(set->getName());
            if (level == 0)
                ++m_record.m_meshesWithoutDetailSuffix;
            // Holds the highest level plus 1, not the number of distinct levels: a single
            // "_lod3-mesh" set gives 4 even when levels 1 and 2 are absent, and plain meshes alone
            // give 1.
            m_record.m_detailLevels = std::max(m_record.m_detailLevels, level + 1);
            if (level == 0)
                m_record.m_level0Segments += int32_t(set->getSegmentCount());
            else
                m_record.m_segments[level - 1] += int32_t(set->getSegmentCount());
            // Without a measure function the loop does not run, and only the mesh and segment
            // counts grow.
            for (uint32_t i = 0; i < set->getSegmentCount() && m_measure != nullptr; ++i)
            {
                const PObject* segment = set->getSegment(i);
                int32_t vertices = 0;
                int32_t indices = 0;
                if (segment == nullptr || !m_measure(segment, &vertices, &indices))
                    continue;
                if (level == 0)
                {
                    m_record.m_level0Vertices += vertices;
                    // The division rounds down for each segment: two segments of 50 indices add 16
                    // + 16 = 32 triangles, not 100 / 3 = 33. Vertices are summed for level 0 only.
                    m_record.m_level0Triangles += indices / 3;
                }
                else
                    m_record.m_triangles[level - 1] += indices / 3;
            }
            return true;
        }

    private:
        PMeshStatistics& m_record;
        PSegmentMeasureFunction m_measure;
    } visitor(record, measure);
    database->forEachObjectOfType(&s_element, visitor);
    if (dataBlockBytes != nullptr)
        record.m_dataBlockBytes += dataBlockBytes(database);
}

bool PSegmentSet::registerSerialization()
{
    return PObjectSerialization::registerType(&s_element, &loadFunction, &saveFunction);
}

} // namespace PSSG
