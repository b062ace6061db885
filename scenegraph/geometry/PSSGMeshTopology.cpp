// PSSGMeshTopology.cpp
// The operations of PMesh beyond creation: edges with their triangle pairs,
// adjacency by position element, segments, adding and removing streams, and
// the copy of a clone.
#include "scenegraph/geometry/PSSGMesh.h"

#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/os/PSSGMemorySystem.h"
#include "scenegraph/renderdata/PSSGDataBlock.h"
#include "scenegraph/renderdata/PSSGRenderStream.h"

#include "common/commoncore/tvVector.h"

#include <cstring>

namespace PSSG
{
namespace
{
// Edges are spread over this many buckets by the sum of their ends.
constexpr uint32_t c_edgeBuckets = 16;


// One undirected edge while buildEdges collects them. The ends keep the direction in which the
// first triangle walks the edge, so a neighbour with the same winding meets it reversed.
struct PEdgeRecord
{
    uint32_t m_a;
    uint32_t m_b;
    // The triangle that created the record; m_second stays c_none while no twin side has been met,
    // which marks a border edge.
    uint32_t m_first;
    uint32_t m_second;
};

// Where the edge of one triangle side was recorded.
struct PSidePlace
{
    uint8_t m_bucket;
    // Index within the bucket, not a final edge number: that is known once the buckets before it
    // have been counted.
    uint32_t m_position;
};
} // namespace

// Returns a new array that the caller has to free. A null source still yields an array of count
// entries, whose contents are not written here, so a null result means the allocation gave
// nothing.
uint32_t* PMesh::copyEntries(const uint32_t* source, uint64_t count)
{
    uint32_t* copy = allocateEntries(count);
    if (copy != nullptr && source != nullptr)
        std::memcpy(copy, source, size_t(count) * sizeof(uint32_t));
    return copy;
}

// Resets the count with the arrays, because allocateAdjacency sizes its edge list from
// m_edgeCount.
void PMesh::freeEdges()
{
    PFree(m_edgeVertices);
    PFree(m_edgeTriangles);
    PFree(m_triangleEdges);
    m_edgeVertices = m_edgeTriangles = m_triangleEdges = nullptr;
    m_edgeCount = 0;
}

// The pointers are cleared because allocateAdjacency calls this before allocating and again when
// one of its allocations fails.
void PMesh::freeAdjacency()
{
    PFree(m_vertexTriangleStarts);
    PFree(m_vertexTriangleList);
    PFree(m_vertexEdgeStarts);
    PFree(m_vertexEdgeList);
    m_vertexTriangleStarts = m_vertexTriangleList = m_vertexEdgeStarts = m_vertexEdgeList = nullptr;
}

// Matches triangle sides by their position elements, then numbers the edges bucket after bucket.
// For triangles (0,1,2) and (2,1,3), side 1-2 of the first and 2-1 of the second share one record,
// giving five edges and the side table 0,2,1 and 2,3,4. The members change only after the mesh has
// proved manifold and the allocations have succeeded, so an error leaves the previous edges in
// place.
PResult PMesh::buildEdges()
{
    if (m_triangleCount == 0 || m_positionTriangles == nullptr)
        return PE_RESULT_INSUFFICIENT_INFORMATION;

    CommonCore::tvVector<PEdgeRecord> buckets[c_edgeBuckets];
    CommonCore::tvVector<PSidePlace> places;
    places.resize(m_triangleCount * 3);
    bool nonManifold = false;
    for (uint32_t t = 0; t < m_triangleCount; ++t)
    {
        for (uint32_t c = 0; c < 3; ++c)
        {
            const uint32_t a = m_positionTriangles[3 * t + c];
            const uint32_t b = m_positionTriangles[3 * t + (c + 1) % 3];
            // The sum does not depend on direction, so both sides of an edge land in the same
            // bucket: 1-2 and 2-1 both give 3. The mask works as a modulo because the bucket count
            // is a power of two.
            const uint8_t bucket = uint8_t((a + b) & (c_edgeBuckets - 1));
            CommonCore::tvVector<PEdgeRecord>& edges = buckets[bucket];
            // One past the end stands for "not found"; the search below replaces it when it meets
            // the twin.
            uint32_t position = edges.size();
            for (uint32_t i = 0; i < edges.size(); ++i)
            {
                PEdgeRecord& edge = edges[i];
                if (edge.m_a == b && edge.m_b == a)
                {
                    // The twin: a third triangle on it makes the mesh
                    // non-manifold.
                    nonManifold = nonManifold || edge.m_second != c_none;
                    edge.m_second = t;
                    position = i;
                    break;
                }
                // Two triangles walking an edge in the same direction have opposing windings or
                // overlap, which the pair of triangles per edge cannot express.
                if (edge.m_a == a && edge.m_b == b)
                    nonManifold = true;
            }
            // No twin yet, so this side opens a record. The push puts it exactly at position,
            // which keeps the place stored below valid.
            if (position == edges.size())
                edges.push_back(PEdgeRecord{a, b, t, c_none});
            places[3 * t + c] = PSidePlace{bucket, position};
        }
    }
    // Checked before the member arrays are touched; the records gathered so far are simply dropped
    // with the local vectors.
    if (nonManifold)
        return PE_RESULT_UNKNOWN_ERROR;

    // Running totals turn a bucket and a position into one edge number: with bucket sizes 0,1,1,1
    // the fourth bucket starts at edge 2.
    uint32_t firstOfBucket[c_edgeBuckets];
    uint32_t edgeCount = 0;
    for (uint32_t b = 0; b < c_edgeBuckets; ++b)
    {
        firstOfBucket[b] = edgeCount;
        edgeCount += buckets[b].size();
    }
    uint32_t* edgeTriangles = allocateEntries(uint64_t(edgeCount) * 2);
    uint32_t* edgeVertices = allocateEntries(uint64_t(edgeCount) * 2);
    // An existing side table is reused, and it is written only after the allocations have been
    // checked. It must therefore hold three entries per current triangle.
    uint32_t* triangleEdges = m_triangleEdges != nullptr ? m_triangleEdges : allocateEntries(uint64_t(m_triangleCount) * 3);
    if (edgeTriangles == nullptr || edgeVertices == nullptr || triangleEdges == nullptr)
    {
        PFree(edgeTriangles);
        PFree(edgeVertices);
        // The reused table still belongs to the mesh and must survive the failure; only a table
        // allocated in this call is released.
        if (triangleEdges != m_triangleEdges)
            PFree(triangleEdges);
        return PE_RESULT_OUT_OF_MEMORY;
    }
    for (uint32_t b = 0; b < c_edgeBuckets; ++b)
    {
        for (uint32_t i = 0; i < buckets[b].size(); ++i)
        {
            const PEdgeRecord& edge = buckets[b][i];
            const uint32_t e = firstOfBucket[b] + i;
            edgeVertices[2 * e] = edge.m_a;
            edgeVertices[2 * e + 1] = edge.m_b;
            edgeTriangles[2 * e] = edge.m_first;
            edgeTriangles[2 * e + 1] = edge.m_second;
        }
    }
    // Both sides of a shared edge stored the same bucket and position, so they receive the same
    // edge number here.
    for (uint32_t side = 0; side < m_triangleCount * 3; ++side)
        triangleEdges[side] = firstOfBucket[places[side].m_bucket] + places[side].m_position;
    PFree(m_edgeTriangles);
    PFree(m_edgeVertices);
    m_edgeTriangles = edgeTriangles;
    m_edgeVertices = edgeVertices;
    m_triangleEdges = triangleEdges;
    m_edgeCount = edgeCount;
    return PE_RESULT_NO_ERROR;
}

// Sizes the arrays from the current triangle and edge counts, so the edges have to be in place
// before this runs. The start tables have one entry more than there are position elements, so that
// element p owns the range from starts[p] to starts[p + 1]. After a failure no adjacency is left.
PResult PMesh::allocateAdjacency()
{
    const uint32_t n = positionElementCount();
    freeAdjacency();
    m_vertexTriangleStarts = allocateEntries(uint64_t(n) + 1);
    m_vertexEdgeStarts = allocateEntries(uint64_t(n) + 1);
    // Three corners per triangle and two ends per edge bound the lists; ends outside the element
    // range are skipped later and leave the tail unused.
    m_vertexTriangleList = allocateEntries(uint64_t(m_triangleCount) * 3);
    m_vertexEdgeList = allocateEntries(uint64_t(m_edgeCount) * 2);
    if (m_vertexTriangleStarts == nullptr || m_vertexEdgeStarts == nullptr || m_vertexTriangleList == nullptr ||
        m_vertexEdgeList == nullptr)
    {
        freeAdjacency();
        return PE_RESULT_OUT_OF_MEMORY;
    }
    return PE_RESULT_NO_ERROR;
}

namespace
{
// Lists every owner of count * per ends (item i owning ends i * per ..) at
// each of the n elements its ends name, in increasing item order.
void listAround(const uint32_t* ends, uint32_t count, uint32_t per, uint32_t n, uint32_t* starts, uint32_t* list,
                uint32_t* next)
{
    // Counting sort in two passes. With triangles (0,1,2) and (2,1,3) and n = 4 the elements are
    // used 1,2,2,1 times, so starts becomes 0,1,3,5,6 and element 1 lists triangles 0 and 1.
    std::memset(starts, 0, (size_t(n) + 1) * sizeof(uint32_t));
    for (size_t i = 0; i < size_t(count) * per; ++i)
    {
        // Counting one slot further on lets the summing below leave the start of element p in
        // starts[p] and the total in starts[n].
        if (ends[i] < n)
            ++starts[ends[i] + 1];
    }
    for (uint32_t p = 0; p < n; ++p)
        starts[p + 1] += starts[p];
    // The cursors advance while the list is filled, so they work on a copy and starts keeps the
    // range borders.
    std::memcpy(next, starts, size_t(n) * sizeof(uint32_t));
    for (size_t i = 0; i < size_t(count) * per; ++i)
    {
        // The same range test as in the counting pass; if the two differed, entries would spill
        // into a neighbour's range.
        if (ends[i] < n)
            list[next[ends[i]]++] = uint32_t(i / per);
    }
}
} // namespace

// Rebuilds both adjacency tables from the position triangles and the edge ends. It reads
// m_edgeVertices and m_edgeCount as they stand, so buildEdges has to come first for the edge lists
// to be current.
PResult PMesh::buildAdjacency()
{
    PResult result = allocateAdjacency();
    if (result != PE_RESULT_NO_ERROR)
        return result;
    const uint32_t n = positionElementCount();
    uint32_t* next = allocateEntries(n);
    if (next == nullptr)
        return PE_RESULT_OUT_OF_MEMORY;
    // Without triangles the start table is zeroed, which gives each element an empty range instead
    // of undefined borders; the edge table below is treated alike.
    if (m_positionTriangles != nullptr)
        listAround(m_positionTriangles, m_triangleCount, 3, n, m_vertexTriangleStarts, m_vertexTriangleList, next);
    else
        std::memset(m_vertexTriangleStarts, 0, (size_t(n) + 1) * sizeof(uint32_t));
    if (m_edgeVertices != nullptr)
        listAround(m_edgeVertices, m_edgeCount, 2, n, m_vertexEdgeStarts, m_vertexEdgeList, next);
    else
        std::memset(m_vertexEdgeStarts, 0, (size_t(n) + 1) * sizeof(uint32_t));
    PFree(next);
    return PE_RESULT_NO_ERROR;
}

PResult PMesh::setSingleSegment()
{
    const PResult result = allocateSegments(1);
    // The end of segment 0 is the triangle count, so the one segment runs through the last
    // triangle.
    if (result == PE_RESULT_NO_ERROR)
        m_segmentStarts[1] = m_triangleCount;
    return result;
}

// Stable counting sort of the triangles by segment id. For ids 1,0,1 and count 2 the starts become
// 0,1,3 and the old triangles follow in the order 1,0,2. A segment without triangles gets two
// equal borders. Edge and adjacency tables store triangle numbers, so they describe the new order
// if they are built after this call.
PResult PMesh::sortTrianglesBySegment(const uint32_t* ids, uint32_t count)
{
    if (ids == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    if (count == 0)
        return PE_RESULT_EMPTY_ARGUMENT;
    if (m_triangleCount == 0 || m_positionTriangles == nullptr || m_vertexTriangles == nullptr)
        return PE_RESULT_UNINITIALIZED_DATA;
    // The ids are checked before the segment table is touched.
    for (uint32_t t = 0; t < m_triangleCount; ++t)
    {
        if (ids[t] >= count)
            return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    }
    uint32_t* starts = allocateEntries(uint64_t(count) + 1);
    uint32_t* positions = allocateEntries(uint64_t(m_triangleCount) * 3);
    uint32_t* vertices = allocateEntries(uint64_t(m_triangleCount) * 3);
    if (starts == nullptr || positions == nullptr || vertices == nullptr)
    {
        PFree(starts);
        PFree(positions);
        PFree(vertices);
        return PE_RESULT_OUT_OF_MEMORY;
    }
    std::memset(starts, 0, (size_t(count) + 1) * sizeof(uint32_t));
    for (uint32_t t = 0; t < m_triangleCount; ++t)
        ++starts[ids[t] + 1];
    for (uint32_t s = 0; s < count; ++s)
        starts[s + 1] += starts[s];
    CommonCore::tvVector<uint32_t> next;
    next.resize(count);
    std::memcpy(next.data(), starts, size_t(count) * sizeof(uint32_t));
    for (uint32_t t = 0; t < m_triangleCount; ++t)
    {
        // Position and vertex corners move to the same place, since both arrays are indexed by the
        // same triangle number.
        const uint32_t place = next[ids[t]]++;
        std::memcpy(&positions[3 * place], &m_positionTriangles[3 * t], 3 * sizeof(uint32_t));
        std::memcpy(&vertices[3 * place], &m_vertexTriangles[3 * t], 3 * sizeof(uint32_t));
    }
    // The old arrays were the source of the copy above, so they can be released only now.
    PFree(m_segmentStarts);
    PFree(m_positionTriangles);
    PFree(m_vertexTriangles);
    m_segmentStarts = starts;
    m_segmentCount = count;
    m_positionTriangles = positions;
    m_vertexTriangles = vertices;
    return PE_RESULT_NO_ERROR;
}

// Takes over map in both outcomes: it is stored on success and freed on failure. A null map is
// read as the caller's failed allocation, which lets callers pass an allocation result unchecked.
// The stream is adopted only on success, so after an error it is still the caller's.
PResult PMesh::appendStream(PRenderStream* stream, uint32_t* map)
{
    PRenderStream** streams = static_cast<PRenderStream**>(PMalloc((size_t(m_streamCount) + 1) * sizeof(void*)));
    uint32_t** maps = static_cast<uint32_t**>(PMalloc((size_t(m_streamCount) + 1) * sizeof(void*)));
    if (streams == nullptr || maps == nullptr || map == nullptr)
    {
        PFree(streams);
        PFree(maps);
        PFree(map);
        return PE_RESULT_OUT_OF_MEMORY;
    }
    for (uint32_t k = 0; k < m_streamCount; ++k)
    {
        streams[k] = m_streams[k];
        // A mesh without a map table gets null entries for its older streams, keeping streams and
        // maps parallel.
        maps[k] = m_vertexMaps != nullptr ? m_vertexMaps[k] : nullptr;
    }
    streams[m_streamCount] = stream;
    maps[m_streamCount] = map;
    PFree(m_streams);
    PFree(m_vertexMaps);
    m_streams = streams;
    m_vertexMaps = maps;
    ++m_streamCount;
    adopt(stream);
    return PE_RESULT_NO_ERROR;
}

PResult PMesh::addStream(PRenderStream* stream)
{
    if (stream == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    // Identity map: vertex v reads element v of the new stream, so the stream should hold an
    // element per vertex.
    uint32_t* map = allocateEntries(m_vertexCount);
    for (uint32_t v = 0; map != nullptr && v < m_vertexCount; ++v)
        map[v] = v;
    return appendStream(stream, map);
}

PResult PMesh::addStreamSharingPositionMap(PRenderStream* stream)
{
    if (stream == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    const uint32_t* positions = getVertexMap(m_positionStream);
    if (positions == nullptr)
        return PE_RESULT_UNINITIALIZED_DATA;
    // Shares the values, not the array: removeStream frees the maps one by one, so two streams
    // must not point at the same one.
    return appendStream(stream, copyEntries(positions, m_vertexCount));
}

// Drops one stream and merges the vertices that only it told apart. The position stream and the
// last stream are refused. Position triangles stay as they are, and with them the edges and
// adjacency built from them.
PResult PMesh::removeStream(uint32_t index)
{
    if (index >= m_streamCount)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    if (m_streamCount == 1)
        return PE_RESULT_INSUFFICIENT_DATA;
    if (index == m_positionStream)
        return PE_RESULT_INVALID_ARGUMENT;
    if (m_vertexMaps == nullptr)
        return PE_RESULT_UNINITIALIZED_DATA;

    const uint32_t remaining = m_streamCount - 1;
    PRenderStream** streams = static_cast<PRenderStream**>(PMalloc(size_t(remaining) * sizeof(void*)));
    uint32_t** maps = static_cast<uint32_t**>(PMalloc(size_t(remaining) * sizeof(void*)));
    uint32_t* mapping = allocateEntries(m_vertexCount);
    bool ok = streams != nullptr && maps != nullptr && mapping != nullptr;
    for (uint32_t k = 0; ok && k < remaining; ++k)
        ok = (maps[k] = allocateEntries(m_vertexCount)) != nullptr;
    if (!ok)
    {
        for (uint32_t k = 0; maps != nullptr && k < remaining && maps[k] != nullptr; ++k)
            PFree(maps[k]);
        PFree(streams);
        PFree(maps);
        PFree(mapping);
        return PE_RESULT_OUT_OF_MEMORY;
    }

    // Re-weld: a vertex equal to an earlier new vertex in every remaining
    // stream becomes that vertex.
    uint32_t kept = 0;
    for (uint32_t v = 0; v < m_vertexCount; ++v)
    {
        uint32_t found = kept;
        for (uint32_t w = 0; w < kept && found == kept; ++w)
        {
            bool equal = true;
            // k counts the new maps and old the existing ones; k skips the removed stream, which
            // keeps the two aligned.
            for (uint32_t k = 0, old = 0; old < m_streamCount && equal; ++old)
            {
                if (old == index)
                    continue;
                equal = maps[k++][w] == m_vertexMaps[old][v];
            }
            found = equal ? w : kept;
        }
        if (found == kept)
        {
            for (uint32_t k = 0, old = 0; old < m_streamCount; ++old)
            {
                if (old != index)
                    maps[k++][kept] = m_vertexMaps[old][v];
            }
            ++kept;
        }
        mapping[v] = found;
    }
    // The corners still hold old vertex numbers, so they are translated before mapping is freed.
    for (size_t c = 0; c < size_t(m_triangleCount) * 3; ++c)
        m_vertexTriangles[c] = mapping[m_vertexTriangles[c]];
    PFree(mapping);

    delete m_streams[index];
    for (uint32_t k = 0, old = 0; old < m_streamCount; ++old)
    {
        PFree(m_vertexMaps[old]);
        if (old != index)
            streams[k++] = m_streams[old];
    }
    PFree(m_streams);
    PFree(m_vertexMaps);
    m_streams = streams;
    m_vertexMaps = maps;
    m_streamCount = remaining;
    m_vertexCount = kept;
    // Removing an earlier stream shifts the position stream down: with index 0 removed, position
    // stream 2 becomes 1.
    if (index < m_positionStream)
        --m_positionStream;
    return PE_RESULT_NO_ERROR;
}

PResult PMesh::copyInto(PMesh* clone, PLinkHandler* handler) const
{
    if (clone == nullptr || handler == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    PResult result = clone->allocateTriangles(m_triangleCount);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    std::memcpy(clone->m_positionTriangles, m_positionTriangles, size_t(m_triangleCount) * 3 * sizeof(uint32_t));
    std::memcpy(clone->m_vertexTriangles, m_vertexTriangles, size_t(m_triangleCount) * 3 * sizeof(uint32_t));

    PRenderStream** streams = static_cast<PRenderStream**>(PMalloc((size_t(m_streamCount) + 1) * sizeof(void*)));
    uint32_t** maps = static_cast<uint32_t**>(PMalloc((size_t(m_streamCount) + 1) * sizeof(void*)));
    if (streams == nullptr || maps == nullptr)
    {
        PFree(streams);
        PFree(maps);
        return PE_RESULT_OUT_OF_MEMORY;
    }
    // Zeroed so that a return in the middle of the cloning loop leaves null entries rather than
    // undefined pointers. The extra slot keeps the size above zero for a mesh without streams.
    std::memset(streams, 0, (size_t(m_streamCount) + 1) * sizeof(void*));
    std::memset(maps, 0, (size_t(m_streamCount) + 1) * sizeof(void*));
    clone->destroyStreams();
    clone->m_streams = streams;
    clone->m_vertexMaps = maps;
    clone->m_streamCount = m_streamCount;
    clone->m_positionStream = m_positionStream;
    for (uint32_t k = 0; k < m_streamCount; ++k)
    {
        if (m_streams[k] == nullptr)
            continue;
        PObject* copy = handler->cloneObject(m_streams[k], clone->getDatabase(), &result);
        if (copy == nullptr)
            return result != PE_RESULT_NO_ERROR ? result : PE_RESULT_OUT_OF_MEMORY;
        clone->m_streams[k] = static_cast<PRenderStream*>(copy);
        // Making the clone own itself or one of its owners would close a loop in the owner chain,
        // so the chain is walked before the owner is set.
        bool onOwnerChain = copy == clone;
        for (const PObject* owner = clone->getOwnerObject(); owner != nullptr && !onOwnerChain;
             owner = owner->getOwnerObject())
            onOwnerChain = owner == copy;
        if (onOwnerChain || copy->getDatabase() != clone->getDatabase())
            return PE_RESULT_INVALID_ARGUMENT;
        copy->setOwnerObject(clone);
    }

    result = clone->allocateSegments(m_segmentCount);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    if (m_segmentStarts != nullptr)
        std::memcpy(clone->m_segmentStarts, m_segmentStarts, (size_t(m_segmentCount) + 1) * sizeof(uint32_t));
    result = clone->allocateVertexMaps(m_vertexCount);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    for (uint32_t k = 0; k < m_streamCount; ++k)
    {
        if (m_vertexMaps != nullptr && m_vertexMaps[k] != nullptr)
            std::memcpy(clone->m_vertexMaps[k], m_vertexMaps[k], size_t(m_vertexCount) * sizeof(uint32_t));
    }

    // m_edgeCount of the clone stays 0 until the copies have succeeded, so a failure leaves it
    // with no edges.
    clone->freeEdges();
    clone->m_edgeVertices = copyEntries(m_edgeVertices, uint64_t(m_edgeCount) * 2);
    clone->m_edgeTriangles = copyEntries(m_edgeTriangles, uint64_t(m_edgeCount) * 2);
    if (m_triangleEdges != nullptr)
        clone->m_triangleEdges = copyEntries(m_triangleEdges, uint64_t(m_triangleCount) * 3);
    if (clone->m_edgeVertices == nullptr || clone->m_edgeTriangles == nullptr ||
        (m_triangleEdges != nullptr && clone->m_triangleEdges == nullptr))
    {
        clone->freeEdges();
        return PE_RESULT_OUT_OF_MEMORY;
    }
    // Set before allocateAdjacency, which sizes the clone's edge list from it.
    clone->m_edgeCount = m_edgeCount;

    result = clone->allocateAdjacency();
    if (result != PE_RESULT_NO_ERROR)
        return result;
    if (m_vertexTriangleStarts != nullptr && m_vertexEdgeStarts != nullptr)
    {
        // Both meshes read the same position elements: the counts agree.
        const size_t n = size_t(positionElementCount()) + 1;
        if (n == size_t(clone->positionElementCount()) + 1)
        {
            std::memcpy(clone->m_vertexTriangleStarts, m_vertexTriangleStarts, n * sizeof(uint32_t));
            std::memcpy(clone->m_vertexEdgeStarts, m_vertexEdgeStarts, n * sizeof(uint32_t));
            std::memcpy(clone->m_vertexTriangleList, m_vertexTriangleList,
                        size_t(m_triangleCount) * 3 * sizeof(uint32_t));
            std::memcpy(clone->m_vertexEdgeList, m_vertexEdgeList, size_t(m_edgeCount) * 2 * sizeof(uint32_t));
        }
    }
    return PE_RESULT_NO_ERROR;
}

} // namespace PSSG
