// PSSGMeshExport.cpp
// What a mesh gives back to the renderer: a tangent stream derived from its
// positions and texture coordinates, and segment sets rebuilt from it, whole
// or cut into packets with 16-bit packet-local indices and the adjacency
// streams that edge-aware processing reads.
#include "scenegraph/geometry/PSSGMesh.h"

#include "common/commoncore/tvCrt.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/core/PSSGRenderDataType.h"
#include "scenegraph/nodes/PSSGSegmentSet.h"
#include "scenegraph/os/PSSGMemorySystem.h"
#include "scenegraph/renderdata/PSSGDataBlock.h"
#include "scenegraph/renderdata/PSSGRenderDataSource.h"
#include "scenegraph/renderdata/PSSGRenderIndexSource.h"
#include "scenegraph/renderdata/PSSGRenderStream.h"

#include <xmmintrin.h>

#include <algorithm>
#include <cstring>

namespace PSSG
{
namespace
{
// The most vertices 16-bit indices address, and the face number that marks
// an edge without a second triangle.
constexpr uint64_t c_maxPacketVertices = 65536;
constexpr uint16_t c_noFace = 0xFFFF;
// Padding copies tried when aligning a packet's vertex data.
constexpr uint32_t c_maxPadding = 128;

// The checks run from left to right, so a null stream, which generateTangents passes for a missing
// index, ends the test before anything is dereferenced. Data must also be in memory, because the
// callers read elements straight after this answer.
bool isFloatKind(const PRenderStream* stream)
{
    return stream != nullptr && stream->getDataBlock() != nullptr && stream->getDataBlock()->getData() != nullptr &&
           stream->getDataType()->m_baseCode == PDATATYPE_FLOAT;
}

// The step is the sub-stream's stride, not the element size, so this also works where elements do
// not lie back to back. The product is taken in 64 bits to keep a large index from wrapping.
// Neither the index nor the address is checked: with stride 12, index 3 gives the address plus 36
// bytes.
const uint8_t* elementOf(const PRenderStream* stream, uint32_t index)
{
    const PDataBlockStreamDefinition* definition = stream->getStreamDefinition();
    return static_cast<const uint8_t*>(stream->getDataAddress()) + uint64_t(index) * definition->m_stride;
}

// Casts away the const of elementOf. Call it on streams whose block this code has just created and
// initialised, as the tangent, segment and packet fills do.
uint8_t* writableElementOf(const PRenderStream* stream, uint32_t index)
{
    return const_cast<uint8_t*>(elementOf(stream, index));
}

// x, y, z of a float-kind element (missing components read as 0).
void readXyz(const PRenderStream* stream, uint32_t index, float* out)
{
    // The component count decides how many floats may be read, so a two-component position gives z
    // = 0 instead of the first float of whatever follows it.
    const float* values = reinterpret_cast<const float*>(elementOf(stream, index));
    const uint32_t count = stream->getDataType()->m_componentCount;
    for (uint32_t i = 0; i < 3; ++i)
        out[i] = i < count ? values[i] : 0.0f;
}

// v times an estimate of 1/sqrt(x² + y² + z²) refined by two Newton steps,
// the way the vector unit does it: the estimate has about 12 bits and the
// steps bring it near single precision.
void normalise(float* v)
{
    // The vector must not be zero: the estimate for s = 0 is infinite and the products then turn
    // into NaN, which is why both callers test first. For (3, 0, 4), s is 25, r settles near 0.2
    // and the result is close to (0.6, 0, 0.8).
    const float s = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    float r = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(s)));
    // At the exact root s * r * r is 1 and the factor 0.5 * (3 - 1) is 1, so the step leaves a
    // correct r alone and pulls an inexact one towards it.
    r = 0.5f * r * (3.0f - s * r * r);
    r = 0.5f * r * (3.0f - s * r * r);
    v[0] *= r;
    v[1] *= r;
    v[2] *= r;
}

// T::s_element selects the class that is created, which is what makes the static cast valid. The
// base name goes through the unique-name helper, so repeated calls with one base can live in the
// same database. Null means failure, with the code in result.
template <typename T>
T* createNamed(PDatabase* database, const char* base, PResult* result)
{
    PDatabaseUniqueNameHelper name(database, base);
    return static_cast<T*>(database->createAndAddObject(&T::s_element, name.getText(), result));
}

// Bytes appended in pieces, concatenated into a stream's block at the end.
class ChunkList
{
public:
    ChunkList() = default;
    ~ChunkList() { PFree(m_data); }
    // The destructor frees m_data, so a copied list would free the same buffer twice.
    ChunkList(const ChunkList&) = delete;
    ChunkList& operator=(const ChunkList&) = delete;

    // On failure the bytes appended earlier and the size stay as they were. Pieces are packed
    // without padding, so a list that will be read back as an array must be fed one element size
    // throughout.
    bool append(const void* bytes, uint64_t count)
    {
        if (!reserve(m_size + count))
            return false;
        std::memcpy(m_data + m_size, bytes, count);
        m_size += count;
        return true;
    }
    bool appendWord(uint16_t value) { return append(&value, sizeof(value)); }
    bool appendValue(uint32_t value) { return append(&value, sizeof(value)); }
    const uint8_t* data() const { return m_data; }
    uint64_t size() const { return m_size; }

private:
    bool reserve(uint64_t needed)
    {
        if (needed <= m_capacity)
            return true;
        // At least doubling keeps the number of reallocations low over many small appends. From
        // empty, a 2-byte append reserves 256 bytes and the next growth goes to 768. A single
        // larger request gets exactly what it needs if that is more.
        const uint64_t capacity = std::max<uint64_t>(needed, m_capacity * 2 + 256);
        // The new pointer is held apart until it is tested: assigning null to m_data directly
        // would lose the old buffer, which the destructor still has to free.
        auto* grown = static_cast<uint8_t*>(PRealloc(m_data, size_t(capacity)));
        if (grown == nullptr)
            return false;
        m_data = grown;
        m_capacity = capacity;
        return true;
    }

    uint8_t* m_data = nullptr;
    uint64_t m_size = 0;
    uint64_t m_capacity = 0;
};

// Entries of the engine heap, given back at the end of the scope.
class Entries
{
public:
    // A count of 0 still asks for one entry, so a null get() always means failure and not an empty
    // array. A count beyond 32 bits gives null too. The entries are not initialised here; users
    // fill them before reading.
    explicit Entries(uint64_t count)
        : m_data(count <= 0xFFFFFFFFu ? static_cast<uint32_t*>(PMalloc(size_t(std::max<uint64_t>(count, 1)) * 4))
                                      : nullptr)
    {
    }
    ~Entries() { PFree(m_data); }
    Entries(const Entries&) = delete;
    Entries& operator=(const Entries&) = delete;
    uint32_t* get() const { return m_data; }
    // No bounds check, and the entries can be written through a const object, since const covers
    // the pointer and not what it points to.
    uint32_t& operator[](uint64_t index) const { return m_data[index]; }

private:
    uint32_t* m_data;
};

// Deletes an exported set with every block its sources' streams read (the
// sources and their streams go with the set that owns them).
void destroyExport(PSegmentSet* set)
{
    if (set == nullptr)
        return;
    // The blocks have to go before the set: they are found through the sources' streams, which
    // disappear with it. The null tests let this run on a set that was only partly built when a
    // step failed.
    PObject* const* segments = set->getSegments();
    for (uint32_t s = 0; s < set->getSegmentCount(); ++s)
    {
        auto* source = static_cast<PRenderDataSource*>(segments[s]);
        for (uint32_t k = 0; source != nullptr && k < source->getStreamCount(); ++k)
        {
            PRenderStream* stream = source->getStream(k);
            PDataBlock* block = stream != nullptr ? stream->getDataBlock() : nullptr;
            // The stream is unlinked first, so that it does not still refer to the block when it
            // is destroyed later with the set.
            if (block != nullptr)
            {
                (void)stream->setDataBlock(nullptr, 0, &PLinkHandlerLinkResolver::s_singleton);
                delete block;
            }
        }
    }
    delete set;
}

// The set and its render data sources named "<name>/segment<s>", each with
// streamCount streams on blocks of their own.
PSegmentSet* createSetWithSources(PDatabase* database, const char* name, uint32_t segmentCount, uint32_t streamCount,
                                  PResult& result)
{
    auto* set = static_cast<PSegmentSet*>(database->createAndAddObject(&PSegmentSet::s_element, name, &result));
    if (set == nullptr)
        return nullptr;
    if ((result = set->setSegmentCount(segmentCount)) != PE_RESULT_NO_ERROR)
    {
        destroyExport(set);
        return nullptr;
    }
    for (uint32_t s = 0; s < segmentCount; ++s)
    {
        char sourceName[512];
        CommonCore::tvSnprintf(sourceName, sizeof(sourceName), "%s/segment%d", name, int32_t(s));
        auto* source = createNamed<PRenderDataSource>(database, sourceName, &result);
        if (source == nullptr)
        {
            destroyExport(set);
            return nullptr;
        }
        // Until this succeeds the set does not hold the source, so the failure path deletes it
        // separately. From then on destroyExport on the set is enough.
        result = set->setSegment(s, source);
        if (result != PE_RESULT_NO_ERROR)
        {
            delete source;
            destroyExport(set);
            return nullptr;
        }
        if ((result = source->setStreamCount(streamCount, false)) != PE_RESULT_NO_ERROR)
        {
            destroyExport(set);
            return nullptr;
        }
    }
    return set;
}

// Fills a stream's block with one stream of the chunks' elements. 1 for a
// stream without block, 5 for a block laid out for several streams.
PResult fillStream(PRenderStream* stream, const ChunkList& chunks, const PDataTypeInfo* dataType,
                   PRenderDataType* renderType)
{
    // Works in two steps: the number of elements follows from the bytes gathered, then each
    // element is copied into the block. 36 bytes of a 12-byte type make 3 elements; an empty list
    // makes a stream of none.
    PDataBlock* block = stream != nullptr ? stream->getDataBlock() : nullptr;
    if (block == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    if (block->getStreamCount() != 1)
        return PE_RESULT_INVALID_ARGUMENT;
    const uint32_t size = dataType->m_elementSize;
    const uint64_t count = size != 0 ? chunks.size() / size : 0;
    // Has to come before the copying, as it lays out the storage and stride that writableElementOf
    // relies on.
    PResult result = block->initSingleStream(uint32_t(count), dataType, renderType);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    // The source is tightly packed and advances by the element size, while the destination
    // advances by the block's own stride.
    for (uint64_t i = 0; i < count; ++i)
        std::memcpy(writableElementOf(stream, uint32_t(i)), chunks.data() + i * size, size);
    return PE_RESULT_NO_ERROR;
}

// Null when no type has that name. The callers differ in what they do then: generateTangents falls
// back to the built-in tangent type, the packet export gives up.
PRenderDataType* builtInRenderType(const char* name) { return PRenderDataType::find(name); }
} // namespace

// ---- Tangents ------------------------------------------------------------------

PResult PMesh::generateTangents()
{
    // An out-of-range position stream becomes null here and is turned down by isFloatKind, so one
    // test covers a missing stream, a missing block and a wrong type. The texture stream below is
    // handled alike, since findStream answers the stream count when it finds nothing.
    PRenderStream* positions = m_positionStream < m_streamCount ? m_streams[m_positionStream] : nullptr;
    if (!isFloatKind(positions) || getVertexMap(m_positionStream) == nullptr)
        return PE_RESULT_INSUFFICIENT_INFORMATION;
    const uint32_t stIndex = findStream(&PRenderDataType::s_st, 0);
    PRenderStream* st = stIndex < m_streamCount ? m_streams[stIndex] : nullptr;
    if (!isFloatKind(st) || getVertexMap(stIndex) == nullptr)
        return PE_RESULT_INSUFFICIENT_INFORMATION;

    PDatabase* database = getDatabase();
    PResult result = PE_RESULT_NO_ERROR;
    auto* stream = createNamed<PRenderStream>(database, "tangentStream", &result);
    if (stream == nullptr)
        return result;
    auto* block = createNamed<PDataBlock>(database, "tangentBlock", &result);
    if (block == nullptr)
        return result;
    if ((result = stream->setDataBlock(block, 0, &PLinkHandlerLinkResolver::s_singleton)) != PE_RESULT_NO_ERROR)
        return result;
    const bool skinned = std::strcmp(positions->getRenderType()->getName(), "SkinnableVertex") == 0;
    PRenderDataType* renderType = builtInRenderType(skinned ? "SkinnableTangent" : "Tangent");
    // One element per mesh vertex, because addStream at the end gives the new stream an identity
    // map: vertex v reads element v.
    result = block->initSingleStream(m_vertexCount, &PDataTypeInfo::s_builtIn[PDATATYPE_FLOAT3],
                                     renderType != nullptr ? renderType : &PRenderDataType::s_tangent);
    if (result != PE_RESULT_NO_ERROR)
        return result;

    // Sums are kept per position element and not per vertex, so vertices split by a texture seam
    // or a hard normal still end up with the same tangent. Each element takes four floats, of
    // which the first three are used.
    const uint32_t elements = positionElementCount();
    auto* sums = static_cast<float*>(PMalloc(size_t(std::max<uint32_t>(elements, 1)) * 4 * sizeof(float)));
    if (sums == nullptr)
    {
        delete stream;
        return PE_RESULT_OUT_OF_MEMORY;
    }
    std::memset(sums, 0, size_t(elements) * 4 * sizeof(float));

    const uint32_t* stMap = getVertexMap(stIndex);
    const uint32_t* positionMap = getVertexMap(m_positionStream);
    for (uint32_t t = 0; t < m_triangleCount; ++t)
    {
        float p[3][3];
        float u[3];
        for (uint32_t c = 0; c < 3; ++c)
        {
            // The two lookups differ: m_positionTriangles already holds element indices of the
            // position stream, while m_vertexTriangles holds mesh vertices that must go through
            // the texture stream's map first.
            readXyz(positions, m_positionTriangles[3 * t + c], p[c]);
            u[c] = reinterpret_cast<const float*>(elementOf(st, stMap[m_vertexTriangles[3 * t + c]]))[0];
        }
        // Weights the two edges leaving corner 1 so that the change of u along the result cancels
        // out. With corners (0,0,0), (1,0,0), (0,1,0) and u = 0, 1, 0 this gives (1,-1,0) -
        // (1,0,0) = (0,-1,0), a direction in which u stays constant. Equal u at the three corners
        // gives zero.
        float face[3];
        for (uint32_t i = 0; i < 3; ++i)
            face[i] = (p[2][i] - p[1][i]) * (u[0] - u[1]) - (p[0][i] - p[1][i]) * (u[2] - u[1]);
        // A zero face vector has no direction to give: normalising it would
        // spread non-finite values into every neighbouring tangent.
        if (face[0] == 0.0f && face[1] == 0.0f && face[2] == 0.0f)
            continue;
        normalise(face);
        for (uint32_t c = 0; c < 3; ++c)
        {
            float* sum = sums + 4 * size_t(m_positionTriangles[3 * t + c]);
            for (uint32_t i = 0; i < 3; ++i)
                sum[i] += face[i];
        }
    }
    // Each vertex takes the sum of its position element. The sum can be zero although faces
    // contributed, when their unit vectors cancel, so it is tested again before normalising.
    for (uint32_t v = 0; v < m_vertexCount; ++v)
    {
        float tangent[3];
        std::memcpy(tangent, sums + 4 * size_t(positionMap[v]), sizeof(tangent));
        if (tangent[0] != 0.0f || tangent[1] != 0.0f || tangent[2] != 0.0f)
            normalise(tangent);
        std::memcpy(writableElementOf(stream, v), tangent, sizeof(tangent));
    }
    // The sums are no longer needed once the tangents are written, and freeing them before
    // addStream means its failure codes can be returned directly.
    PFree(sums);
    return addStream(stream);
}

// ---- Segment sets --------------------------------------------------------------

PSegmentSet* PMesh::createSegmentSet(PDatabase* database, const char* name, PResult* resultOut) const
{
    // Gives result a target when the caller passed null, so the steps below can write it without
    // testing.
    PResult ignored = PE_RESULT_NO_ERROR;
    PResult& result = resultOut != nullptr ? *resultOut : ignored;
    if (database == nullptr || name == nullptr)
        return result = PE_RESULT_NULL_POINTER_ARGUMENT, nullptr;
    PSegmentSet* set = createSetWithSources(database, name, m_segmentCount, m_streamCount, result);
    if (set == nullptr)
        return nullptr;

    // One entry per mesh vertex, reused for every segment: c_none for a vertex the segment does
    // not use, otherwise its number within the segment.
    Entries local(m_vertexCount);
    if (local.get() == nullptr)
        return destroyExport(set), result = PE_RESULT_OUT_OF_MEMORY, nullptr;
    for (uint32_t s = 0; s < m_segmentCount; ++s)
    {
        auto* source = static_cast<PRenderDataSource*>(set->getSegments()[s]);
        const uint32_t first = m_segmentStarts[s];
        const uint32_t end = m_segmentStarts[s + 1];
        // The vertices the segment uses, numbered in increasing order.
        std::fill(local.get(), local.get() + m_vertexCount, c_none);
        // Corners are counted in 64 bits because three times a 32-bit triangle number can exceed
        // 32 bits. The 0 written here only marks the vertex as used; the next loop replaces it.
        for (uint64_t corner = uint64_t(first) * 3; corner < uint64_t(end) * 3; ++corner)
            local[m_vertexTriangles[corner]] = 0;
        // Walking the mesh vertices in order makes the numbering independent of the triangle
        // order. If the segment uses 7, 2 and 9, they become 1, 0 and 2.
        uint32_t used = 0;
        for (uint32_t v = 0; v < m_vertexCount; ++v)
        {
            if (local[v] != c_none)
                local[v] = used++;
        }
        // Exactly 65536 vertices still pass, as the highest index is then 65535.
        if (used > c_maxPacketVertices)
            return destroyExport(set), result = PE_RESULT_INVALID_ARGUMENT, nullptr;

        auto* indices = createNamed<PRenderIndexSource>(database, "meshIndexSource", &result);
        if (indices == nullptr)
            return destroyExport(set), result = PE_RESULT_OUT_OF_MEMORY, nullptr;
        // The format fixes the index type and the number of corners, so it must be set before
        // getData is asked for the storage written below.
        if ((result = source->setIndexSource(indices)) != PE_RESULT_NO_ERROR ||
            (result = indices->setFormat(&PDataTypeInfo::s_builtIn[PDATATYPE_USHORT], (end - first) * 3,
                                         PE_PRIMITIVE_TRIANGLES)) != PE_RESULT_NO_ERROR)
            return destroyExport(set), nullptr;
        auto* written = static_cast<uint16_t*>(indices->getData());
        for (uint64_t corner = uint64_t(first) * 3; corner < uint64_t(end) * 3; ++corner)
            written[corner - uint64_t(first) * 3] = uint16_t(local[m_vertexTriangles[corner]]);

        for (uint32_t k = 0; k < m_streamCount; ++k)
        {
            const PRenderStream* meshStream = m_streams[k];
            PRenderStream* target = source->getStream(k);
            result =
                target->getDataBlock()->initSingleStream(used, meshStream->getDataType(), meshStream->getRenderType());
            if (result != PE_RESULT_NO_ERROR)
                return destroyExport(set), nullptr;
            const uint32_t size = meshStream->getDataType()->m_elementSize;
            // Undoes the welding: each used vertex gets its own copy of the value its map points
            // to, so that one index serves all streams. If vertex 7 has local number 1 and map
            // entry 4, element 4 of the mesh stream is copied to element 1.
            for (uint32_t v = 0; v < m_vertexCount; ++v)
            {
                if (local[v] != c_none)
                    std::memcpy(writableElementOf(target, local[v]), elementOf(meshStream, m_vertexMaps[k][v]), size);
            }
        }
    }
    result = PE_RESULT_NO_ERROR;
    return set;
}

// ---- Packet segment sets -------------------------------------------------------

namespace
{
// The streams a packet source adds after the mesh's own.
enum PacketStream : uint32_t
{
    // The values are offsets after the mesh's own streams and also indices into the two tables
    // below, so the three must stay in step. The triangle stream has to remain first, because it
    // is the only one added without adjacency.
    PACKET_TRIANGLES = 0,
    PACKET_BOUNDARY_TRIANGLES,
    PACKET_EDGE_VERTICES,
    PACKET_EDGE_FACES,
    PACKET_STREAM_COUNT,
};
constexpr const char* c_packetStreamTypes[PACKET_STREAM_COUNT] = {"TriangleVertexIndex", "BoundaryTriangleVertexIndex",
                                                                  "EdgeVertexIndex", "EdgeFaceIndex"};
// The packet list each added stream draws with (the vertex streams take 0).
constexpr uint32_t c_packetStreamLists[PACKET_STREAM_COUNT] = {1, 2, 3, 4};

// A sorted, duplicate-free copy of count entries, in place.
uint32_t sortUnique(uint32_t* entries, uint32_t count)
{
    // Sorting has to come first, since std::unique only drops equal neighbours: 5, 2, 5 becomes 2,
    // 5 and the answer is 2. Entries past the returned count are leftovers and must not be read.
    std::sort(entries, entries + count);
    return uint32_t(std::unique(entries, entries + count) - entries);
}
} // namespace

PSegmentSet* PMesh::createPacketSegmentSet(PDatabase* database, const char* name, uint32_t maxTriangles,
                                           uint32_t alignment, bool withAdjacency, PResult* resultOut) const
{
    PResult ignored = PE_RESULT_NO_ERROR;
    PResult& result = resultOut != nullptr ? *resultOut : ignored;
    if (database == nullptr || name == nullptr)
        return result = PE_RESULT_NULL_POINTER_ARGUMENT, nullptr;
    // A packet of no triangles would never take one: refuse instead of
    // forming empty packets for ever.
    if (maxTriangles == 0)
        return result = PE_RESULT_INVALID_ARGUMENT, nullptr;
    // buildEdges must have filled these arrays before adjacency can be exported.
    if (withAdjacency && (m_triangleEdges == nullptr || m_edgeTriangles == nullptr || m_edgeVertices == nullptr))
        return result = PE_RESULT_UNINITIALIZED_DATA, nullptr;
    const uint32_t added = withAdjacency ? uint32_t(PACKET_STREAM_COUNT) : 1u;
    // Without adjacency there is one list of vertex counts and one of triangle index counts;
    // adjacency adds one for each of its three streams.
    const uint32_t lists = withAdjacency ? 5 : 2;
    PRenderDataType* addedTypes[PACKET_STREAM_COUNT] = {};
    for (uint32_t i = 0; i < added; ++i)
    {
        // The types are looked up before the set is created, so a missing one leaves nothing to
        // undo.
        if ((addedTypes[i] = builtInRenderType(c_packetStreamTypes[i])) == nullptr)
            return result = PE_RESULT_INSUFFICIENT_INFORMATION, nullptr;
    }
    PSegmentSet* set = createSetWithSources(database, name, m_segmentCount, m_streamCount + added, result);
    if (set == nullptr)
        return nullptr;

    // Unlike in createSegmentSet, this is filled with c_none once, and each packet resets just the
    // entries it touched. That keeps the cost of a packet tied to its own size instead of the
    // whole mesh.
    Entries local(m_vertexCount);
    Entries usedList(m_vertexCount);
    // Three entries per triangle are enough for both arrays. A triangle has three edges, and an
    // edge of the packet has at most two triangles, one of them inside, so it can add at most one
    // neighbour.
    const uint64_t packetCorners = uint64_t(std::min(maxTriangles, m_triangleCount)) * 3;
    Entries edges(packetCorners);
    Entries neighbours(packetCorners);
    if (local.get() == nullptr || usedList.get() == nullptr || edges.get() == nullptr || neighbours.get() == nullptr)
        return destroyExport(set), result = PE_RESULT_OUT_OF_MEMORY, nullptr;
    std::fill(local.get(), local.get() + m_vertexCount, c_none);
    const PDataTypeInfo* ushort = &PDataTypeInfo::s_builtIn[PDATATYPE_USHORT];

    for (uint32_t s = 0; s < m_segmentCount; ++s)
    {
        auto* source = static_cast<PRenderDataSource*>(set->getSegments()[s]);
        const uint32_t segmentEnd = m_segmentStarts[s + 1];
        // One chunk list per output stream and one value list per packet list.
        ChunkList chunks[256 + PACKET_STREAM_COUNT];
        ChunkList* streamChunks = chunks;
        // Stops a mesh with more streams than the fixed array has lists before anything is
        // indexed.
        if (m_streamCount + added > 256 + PACKET_STREAM_COUNT)
            return destroyExport(set), result = PE_RESULT_ARGUMENT_OUT_OF_RANGE, nullptr;
        ChunkList packetLists[5];
        uint32_t packetCount = 0;
        // Turns false at the first failed append. The loops below stop on it, and it is tested
        // once at the end of each packet.
        bool memory = true;

        // The last packet takes what is left: 250 triangles with a maximum of 100 give 100, 100
        // and 50. Stepping by the smaller value also keeps first from overflowing when
        // maxTriangles is huge.
        for (uint32_t first = m_segmentStarts[s]; first < segmentEnd;
             first += std::min(maxTriangles, segmentEnd - first))
        {
            const uint32_t count = std::min(maxTriangles, segmentEnd - first);
            // Edges of the packet's triangles and the triangles across them.
            uint32_t edgeCount = 0;
            uint32_t neighbourCount = 0;
            if (withAdjacency)
            {
                for (uint32_t t = first; t < first + count; ++t)
                {
                    for (uint32_t j = 0; j < 3; ++j)
                        edges[edgeCount++] = m_triangleEdges[3 * t + j];
                }
                // An edge between two triangles of the packet was collected from both of them and
                // must be written once.
                edgeCount = sortUnique(edges.get(), edgeCount);
                for (uint32_t e = 0; e < edgeCount; ++e)
                {
                    for (uint32_t side = 0; side < 2; ++side)
                    {
                        // Triangles are told apart by number alone, so a neighbour may belong to
                        // another packet or another segment. It can be found through more than one
                        // edge, hence the second sortUnique.
                        const uint32_t other = m_edgeTriangles[2 * edges[e] + side];
                        if (other != c_none && (other < first || other >= first + count))
                            neighbours[neighbourCount++] = other;
                    }
                }
                neighbourCount = sortUnique(neighbours.get(), neighbourCount);
            }
            // Face numbers run over the packet and its neighbours and must
            // stay below the no-face marker.
            if (uint64_t(count) + neighbourCount >= c_noFace)
                return destroyExport(set), result = PE_RESULT_INVALID_ARGUMENT, nullptr;

            // The used vertices in increasing order: the packet-local numbers.
            uint32_t used = 0;
            // Uses local as a "seen" flag, so each vertex enters usedList once and the list cannot
            // outgrow the vertex count. The real numbers follow after the sort.
            auto markTriangle = [&](uint32_t t)
            {
                for (uint32_t c = 0; c < 3; ++c)
                {
                    const uint32_t v = m_vertexTriangles[3 * t + c];
                    if (local[v] == c_none)
                    {
                        local[v] = 0;
                        usedList[used++] = v;
                    }
                }
            };
            for (uint32_t t = first; t < first + count; ++t)
                markTriangle(t);
            // The neighbours' vertices are included because the boundary triangle indices refer to
            // them, so they also count towards the 65536 limit.
            for (uint32_t n = 0; n < neighbourCount; ++n)
                markTriangle(neighbours[n]);
            std::sort(usedList.get(), usedList.get() + used);
            for (uint32_t i = 0; i < used; ++i)
                local[usedList[i]] = i;
            if (used > c_maxPacketVertices)
                return destroyExport(set), result = PE_RESULT_INVALID_ARGUMENT, nullptr;

            // Padding: the fewest copies that align every vertex stream.
            uint32_t padding = 0;
            if (alignment != 0)
            {
                padding = c_maxPadding;
                // The same count has to suit every stream, so each p is tried against all of them.
                // With 5 vertices of 12 bytes and an alignment of 16, p = 3 is the first to fit: 8
                // x 12 = 96. When no p below 128 fits, the packet is left unpadded.
                for (uint32_t p = 0; p < c_maxPadding && padding == c_maxPadding; ++p)
                {
                    bool aligned = true;
                    for (uint32_t k = 0; k < m_streamCount && aligned; ++k)
                        aligned = uint64_t(m_streams[k]->getDataType()->m_elementSize) * (used + p) % alignment == 0;
                    if (aligned)
                        padding = p;
                }
                if (padding == c_maxPadding)
                    padding = 0;
            }
            for (uint32_t k = 0; k < m_streamCount && memory; ++k)
            {
                const uint32_t size = m_streams[k]->getDataType()->m_elementSize;
                for (uint32_t i = 0; i < used + padding && memory; ++i)
                {
                    // Padding repeats the last used vertex. A packet has at least one triangle, so
                    // used - 1 cannot wrap. No index written below points at the copies.
                    const uint32_t v = usedList[std::min(i, used - 1)];
                    memory = streamChunks[k].append(elementOf(m_streams[k], m_vertexMaps[k][v]), size);
                }
            }

            ChunkList& triangles = streamChunks[m_streamCount + PACKET_TRIANGLES];
            for (uint64_t corner = uint64_t(first) * 3; corner < uint64_t(first + count) * 3 && memory; ++corner)
                memory = triangles.appendWord(uint16_t(local[m_vertexTriangles[corner]]));
            if (withAdjacency)
            {
                ChunkList& boundary = streamChunks[m_streamCount + PACKET_BOUNDARY_TRIANGLES];
                ChunkList& edgeVertices = streamChunks[m_streamCount + PACKET_EDGE_VERTICES];
                ChunkList& edgeFaces = streamChunks[m_streamCount + PACKET_EDGE_FACES];
                for (uint32_t n = 0; n < neighbourCount && memory; ++n)
                {
                    for (uint32_t c = 0; c < 3 && memory; ++c)
                        memory = boundary.appendWord(uint16_t(local[m_vertexTriangles[3 * neighbours[n] + c]]));
                }
                const uint32_t* positionMap = m_vertexMaps[m_positionStream];
                for (uint32_t e = 0; e < edgeCount && memory; ++e)
                {
                    // Each end: the first used vertex, in vertex order, that
                    // lies on the end's position element.
                    for (uint32_t end = 0; end < 2 && memory; ++end)
                    {
                        // Edges name position elements, not vertices. Where several vertices share
                        // the element, the number chosen may differ from the one a triangle uses
                        // at that corner, but the position is the same.
                        const uint32_t element = m_edgeVertices[2 * edges[e] + end];
                        uint16_t number = c_noFace;
                        for (uint32_t i = 0; i < used && number == c_noFace; ++i)
                        {
                            if (positionMap[usedList[i]] == element)
                                number = uint16_t(i);
                        }
                        memory = edgeVertices.appendWord(number);
                    }
                    for (uint32_t side = 0; side < 2 && memory; ++side)
                    {
                        // Packet triangles come first, then the neighbours by their place in the
                        // sorted list. With first = 100, count = 50 and neighbours 20 and 310,
                        // triangle 120 becomes 20, triangle 20 becomes 50 and 310 becomes 51. An
                        // absent second triangle keeps the marker.
                        const uint32_t t = m_edgeTriangles[2 * edges[e] + side];
                        uint16_t face = c_noFace;
                        if (t != c_none && t >= first && t < first + count)
                            face = uint16_t(t - first);
                        else if (t != c_none)
                            face = uint16_t(count +
                                            (std::lower_bound(neighbours.get(), neighbours.get() + neighbourCount, t) -
                                             neighbours.get()));
                        memory = edgeFaces.appendWord(face);
                    }
                }
            }
            // Each list gains one entry per packet, counted in elements of the stream it
            // describes. The vertex entry includes the padding copies, so that the next packet's
            // data starts where the counts say.
            memory = memory && packetLists[0].appendValue(used + padding) && packetLists[1].appendValue(3 * count);
            if (withAdjacency)
            {
                memory = memory && packetLists[2].appendValue(3 * neighbourCount) &&
                         packetLists[3].appendValue(2 * edgeCount) && packetLists[4].appendValue(2 * edgeCount);
            }
            // Restores the all-c_none state. Skipping it would make markTriangle take these
            // vertices as already listed and leave them out of the next packet.
            for (uint32_t i = 0; i < used; ++i)
                local[usedList[i]] = c_none;
            ++packetCount;
            if (!memory)
                return destroyExport(set), result = PE_RESULT_OUT_OF_MEMORY, nullptr;
        }

        // Sets the number of packets and lists before the lists are filled. A segment without
        // triangles has no packets, so the loop below is skipped and its empty lists are not
        // passed on.
        if ((result = source->setPackets(packetCount, lists)) != PE_RESULT_NO_ERROR)
            return destroyExport(set), nullptr;
        for (uint32_t list = 0; list < lists && packetCount != 0; ++list)
        {
            // The cast holds because these lists are built from 32-bit values alone, with
            // packetCount entries in each.
            if ((result = source->setPacketList(list, reinterpret_cast<const uint32_t*>(packetLists[list].data()))) !=
                PE_RESULT_NO_ERROR)
                return destroyExport(set), nullptr;
        }
        for (uint32_t k = 0; k < m_streamCount + added; ++k)
        {
            const bool vertexStream = k < m_streamCount;
            // All vertex streams share list 0, as they have the same number of elements in a
            // packet; each added stream has a list of its own.
            const uint32_t list = vertexStream ? 0 : c_packetStreamLists[k - m_streamCount];
            if ((result = source->setPacketSource(k, list)) != PE_RESULT_NO_ERROR)
                return destroyExport(set), nullptr;
            result = vertexStream
                         ? fillStream(source->getStream(k), streamChunks[k], m_streams[k]->getDataType(),
                                      m_streams[k]->getRenderType())
                         : fillStream(source->getStream(k), streamChunks[k], ushort, addedTypes[k - m_streamCount]);
            if (result != PE_RESULT_NO_ERROR)
                return destroyExport(set), nullptr;
        }
    }
    result = PE_RESULT_NO_ERROR;
    return set;
}

} // namespace PSSG
