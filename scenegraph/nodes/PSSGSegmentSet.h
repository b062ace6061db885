// PSSGSegmentSet.h
// PSegmentSet groups the render data sources (the segments) that make up one
// mesh. The set owns its segments: they are saved inside its element, each
// records the set as its owner object, and the set destroys them with
// itself. One segment is held inline and two or more in a heap array, so
// the pointers returned by getSegments move when the count changes.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/core/PSSGObject.h"
#include "scenegraph/os/PSSGResult.h"

#include <cstdint>

namespace PSSG
{
class PElement;
class PLinkHandler;
class PParser;

// Mesh figures of one or more databases, sorted by detail level (the name
// suffixes "_lod1-mesh" to "_lod3-mesh"). Accumulates over calls.
struct PMeshStatistics
{
    int64_t m_dataBlockBytes;
    int32_t m_meshesWithoutDetailSuffix;
    int32_t m_detailLevels; // the highest level seen plus 1
    int32_t m_level0Segments;
    int32_t m_level0Vertices;
    int32_t m_level0Triangles;
    int32_t m_databasesCounted;
    int32_t m_segments[3];  // levels 1 to 3
    int32_t m_triangles[3]; // levels 1 to 3
};

// What the geometry code knows of a segment: its vertex count (the element
// count of the first stream's data block) and index count. False when the
// segment has no stream with a data block; it is then not measured.
using PSegmentMeasureFunction = bool (*)(const PObject* segment, int32_t* vertices, int32_t* indices);
// Adds the bytes of every data block of database to the statistics.
using PDataBlockBytesFunction = int64_t (*)(const PDatabase* database);

class TV_EXPORT PSegmentSet : public PObject
{
public:
    // Most segments one set may hold; a mesh has a few dozen at most, and a
    // corrupt count must not size an allocation.
    static constexpr uint32_t c_maxSegments = 1u << 20;

    PSegmentSet(PDatabase* database, const char* name);
    // Destroys the segments it owns, frees the array, then the object base.
    ~PSegmentSet() override;

    const PElement* getElement() const override;
    bool isTypeOf(const PElement* type) const override;

    uint32_t getSegmentCount() const { return m_segmentCount; }
    // Null for an index out of range or an empty slot.
    PObject* getSegment(uint32_t index) const;
    // The slots (inline for fewer than two segments): valid until the count
    // changes.
    PObject* const* getSegments() const { return m_segmentCount < 2 ? &m_inlineSegment : m_heapSegments; }
    // True when slots for two or more segments are on the heap.
    bool usesHeapStorage() const { return m_segmentCount >= 2; }

    // Resizes to count slots, keeping the existing pointers (new slots null).
    // Segments beyond count are dropped, not destroyed: they lose the set as
    // owner, so that their database destroys them. 0; 3 above
    // c_maxSegments; 13 when a new array cannot be had (nothing changes).
    PResult setSegmentCount(uint32_t count);
    // Stores segment (a render data source of this set's database, without
    // another owner, neither the set nor one of its owners) in slot index
    // and makes the set its owner. 3 for an index out of range, 20 for an
    // object that is not a render data source, 5 for one that breaks the
    // other rules; null empties the slot. A segment replaced loses the set
    // as owner.
    PResult setSegment(uint32_t index, PObject* segment);

    // Reads the element the parser stands on, with the segments as its
    // children. 6 for a missing or negative count, a count the rest of the
    // file cannot hold, or a child that is not a render data source; 5 for
    // a segment that is the set or one of its owners, or lies in another
    // database; the database's load errors otherwise.
    PResult load(PParser& parser);
    PResult save(PParser& parser);
    // The object clone, then the clone of each segment through handler,
    // stored when it has no owner yet (a clone owned elsewhere leaves the
    // slot as it was).
    PResult cloneData(PObject* clone, PLinkHandler* handler) override;

    // Counts the segment sets of database into record by detail level.
    // measure (may be null) gives vertex and index counts per segment;
    // dataBlockBytes (may be null) the database's data-block bytes.
    static void gatherMeshStatistics(const PDatabase* database, PMeshStatistics& record,
                                     PSegmentMeasureFunction measure, PDataBlockBytesFunction dataBlockBytes);
    // The detail level its name gives a set: 1 to 3 for the exact,
    // case-sensitive suffixes "_lod1-mesh" to "_lod3-mesh", else 0.
    static int32_t getDetailLevel(const char* name);

    // The element type segments must derive from ("RENDERDATASOURCE"); null
    // before the element types are registered.
    static const PElement* getSegmentType();

    // Hands load and save to the database reader and writer. False when the
    // table is full.
    static bool registerSerialization();

    // "SEGMENTSET": segmentCount.
    static PElement s_element;
    static int32_t s_segmentCountIndex;

private:
    PObject** slots() { return m_segmentCount < 2 ? &m_inlineSegment : m_heapSegments; }
    // Gives up ownership of a segment leaving the set (null: nothing).
    void releaseSegment(PObject* segment);
    // 5 when segment may not join this set (see setSegment).
    PResult checkSegment(const PObject* segment) const;
    PResult loadSegments(PParser& parser);

    uint32_t m_segmentCount;
    PObject* m_inlineSegment; // the one slot while the count is below 2
    PObject** m_heapSegments; // engine heap, count slots, from two segments on
};

} // namespace PSSG
