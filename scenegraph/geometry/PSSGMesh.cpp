// PSSGMesh.cpp
// The welding table and the creation of meshes from segments.
#include "scenegraph/geometry/PSSGMesh.h"

#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/core/PSSGRenderDataType.h"
#include "scenegraph/nodes/PSSGSegmentSet.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/os/PSSGMemorySystem.h"
#include "scenegraph/renderdata/PSSGDataBlock.h"
#include "scenegraph/renderdata/PSSGRenderDataSource.h"
#include "scenegraph/renderdata/PSSGRenderIndexSource.h"
#include "scenegraph/renderdata/PSSGRenderStream.h"

#include <cstring>

namespace PSSG
{
// ---- PVertexAttributeTable ------------------------------------------------------

struct PVertexAttributeTable::PNode
{
    // Only the first node of a given hash stands in the tree. Later nodes with that hash hang from
    // it in a chain through this field and keep null m_left and m_right.
    PNode* m_nextEqual; // next node of the same hash
    PNode* m_left;      // smaller hashes
    PNode* m_right;     // larger hashes
    // Points into the caller's memory and is not owned. The table keeps no copy, so the inserted
    // values must stay in place and unchanged until writeUnique has run.
    const void* m_value;
    // Kept so that walking the tree compares stored hashes instead of hashing each node's value
    // again.
    uint32_t m_hash;
    // Ids count up from 0 in the order in which distinct values first appear, which also makes
    // them element indices for writeUnique.
    uint32_t m_id;
};

// Nodes are handed out from the front of m_nodes while m_freeCount counts down, so the used ones
// are those below c_nodesPerBlock - m_freeCount. Nodes do not move once taken, which keeps the
// links between them valid across blocks.
struct PVertexAttributeTable::PNodeBlock
{
    PNodeBlock* m_previous;
    uint32_t m_freeCount;
    PNode m_nodes[c_nodesPerBlock];
};

namespace
{
// The table variant of one component width: T is the unsigned type of that
// width, so that components compare and hash as bit patterns.
template <typename T>
class PVertexAttributeTableOf final : public PVertexAttributeTable
{
public:
    PVertexAttributeTableOf(uint32_t componentCount, uint32_t valueSize)
        : PVertexAttributeTable(componentCount, valueSize)
    {
    }
    // Compares the same m_componentCount * sizeof(T) bytes that hash reads, so equal values have
    // equal hashes. insert depends on this, because it calls differs only on nodes of the same
    // hash.
    bool differs(const void* a, const void* b) const override
    {
        return std::memcmp(a, b, size_t(m_componentCount) * sizeof(T)) != 0;
    }
    // A polynomial hash over the components, with uint32_t arithmetic wrapping on overflow.
    // Components 1 and 2 give 0 * 131 + 1 = 1, then 1 * 131 + 2 = 133, so the order of the
    // components matters.
    uint32_t hash(const void* value) const override
    {
        const uint8_t* bytes = static_cast<const uint8_t*>(value);
        uint32_t h = 0;
        for (uint32_t i = 0; i < m_componentCount; ++i)
        {
            // Copied out byte by byte because a value inside an interleaved block need not be
            // aligned for T.
            T component;
            std::memcpy(&component, bytes + size_t(i) * sizeof(T), sizeof(T));
            h = h * 131u + uint32_t(component);
        }
        return h;
    }
    // Copies the whole value of m_valueSize bytes, which may be more than the compared components.
    // Any further bytes come from the first value inserted among equals.
    void copy(void* destination, const void* value) const override { std::memcpy(destination, value, m_valueSize); }
};

// Allocates and constructs in two steps, so that a null from the allocator is returned before a
// constructor touches it. The component count is limited to what fits: a 12-byte value holds three
// uint32_t, so a count of 4 becomes 3.
template <typename T>
PVertexAttributeTable* makeTable(uint32_t componentCount, uint32_t valueSize)
{
    // Components beyond the value (a malformed registered type) are not read.
    const uint32_t fitting = valueSize / uint32_t(sizeof(T));
    void* memory = PBase::operator new(sizeof(PVertexAttributeTableOf<T>));
    if (memory == nullptr)
        return nullptr;
    return new (memory) PVertexAttributeTableOf<T>(componentCount < fitting ? componentCount : fitting, valueSize);
}
} // namespace

PElement PVertexAttributeTable::s_element(&PBase::s_element);

PVertexAttributeTable::PVertexAttributeTable(uint32_t componentCount, uint32_t valueSize)
    : m_componentCount(componentCount), m_valueSize(valueSize), m_newestBlock(nullptr), m_roots{}, m_insertions{},
      m_nextId(0)
{
}

PVertexAttributeTable::~PVertexAttributeTable()
{
    while (m_newestBlock != nullptr)
    {
        PNodeBlock* previous = m_newestBlock->m_previous;
        PFree(m_newestBlock);
        m_newestBlock = previous;
    }
}

const PElement* PVertexAttributeTable::getElement() const { return &s_element; }

bool PVertexAttributeTable::isTypeOf(const PElement* type) const
{
    return type != nullptr && s_element.isTypeOf(type);
}

// Picks the component width for comparing and hashing values of this data type. Returns null for a
// null type or when memory runs out; the caller owns the table and deletes it.
PVertexAttributeTable* PVertexAttributeTable::create(const PDataTypeInfo* type)
{
    if (type == nullptr)
        return nullptr;
    switch (type->m_baseCode)
    {
    // Floats go through the integer table too and weld only on identical bits: 0.0 and -0.0 stay
    // two values, while two NaNs with the same bits become one.
    case PDATATYPE_FLOAT:
    case PDATATYPE_UINT:
    case PDATATYPE_INT:
        return makeTable<uint32_t>(type->m_componentCount, type->m_elementSize);
    case PDATATYPE_SHORT:
    case PDATATYPE_USHORT:
    case PDATATYPE_SHORTUN:
        return makeTable<uint16_t>(type->m_componentCount, type->m_elementSize);
    // Every other base code is handled as plain bytes, with the component count multiplied by the
    // component size. Four components of one byte each, for example, are compared as 4 bytes.
    default:
        return makeTable<uint8_t>(uint32_t(type->m_componentCount) * type->m_componentSize,
                                  uint32_t(type->m_componentCount) * type->m_componentSize);
    }
}

// A table of tuples of componentCount 32-bit words. PMesh::build uses it to find the distinct
// combinations of stream element ids.
PVertexAttributeTable* PVertexAttributeTable::createWords(uint32_t componentCount)
{
    return makeTable<uint32_t>(componentCount, componentCount * uint32_t(sizeof(uint32_t)));
}

// Returns the next unused node, uninitialised, and adds a block when the newest one is full. The
// caller must fill the node at once, because writeUnique reads every node that has been taken.
PVertexAttributeTable::PNode* PVertexAttributeTable::takeNode()
{
    if (m_newestBlock == nullptr || m_newestBlock->m_freeCount == 0)
    {
        PNodeBlock* block = static_cast<PNodeBlock*>(PMalloc(sizeof(PNodeBlock)));
        if (block == nullptr)
            return nullptr;
        block->m_previous = m_newestBlock;
        block->m_freeCount = c_nodesPerBlock;
        m_newestBlock = block;
    }
    // The index uses m_freeCount before it is decremented: a fresh block with all nodes free gives
    // index 0, the next call index 1.
    return &m_newestBlock->m_nodes[c_nodesPerBlock - m_newestBlock->m_freeCount--];
}

// Returns the id of an equal value already in the table, or stores the pointer under a new id. The
// low bits of the hash choose a bucket, and each bucket is a binary tree ordered by the full hash.
// c_noId means that no node could be allocated, and the table is then unchanged.
uint32_t PVertexAttributeTable::insert(const void* value)
{
    const uint32_t h = hash(value);
    // The mask stands in for a modulo and needs c_bucketCount to be a power of two.
    const uint32_t bucket = h & (c_bucketCount - 1);
    // link is the address of the pointer that led to the current node. When the walk ends it is
    // the empty slot where a new node belongs, whether that is a root, a child or the end of a
    // chain.
    PNode** link = &m_roots[bucket];
    while (*link != nullptr)
    {
        PNode* node = *link;
        if (h < node->m_hash)
            link = &node->m_left;
        else if (h > node->m_hash)
            link = &node->m_right;
        else
        {
            // Different values can share a hash, so every node in the chain is compared in full.
            // With no match, link ends at the last node's empty m_nextEqual.
            for (PNode* equal = node; equal != nullptr; equal = equal->m_nextEqual)
            {
                if (!differs(equal->m_value, value))
                    return equal->m_id;
                link = &equal->m_nextEqual;
            }
            // The new node belongs at the end of the chain, so the walk down the tree must stop
            // here.
            break;
        }
    }
    PNode* node = takeNode();
    if (node == nullptr)
        return c_noId;
    *node = PNode{nullptr, nullptr, nullptr, value, h, m_nextId++};
    *link = node;
    // Counts the nodes added to this bucket since its last rebalance, chained ones included.
    // Hashes that arrive in rising or falling order would otherwise turn the tree into a long
    // list. The nodes stay where they are in memory, so node is still valid afterwards.
    if (++m_insertions[bucket] > c_rebalanceInterval)
    {
        rebalance(bucket);
        m_insertions[bucket] = 0;
    }
    return node->m_id;
}

namespace
{
// Counts the nodes reachable through m_left and m_right. Chained nodes of equal hash are not
// counted, which matches what listInOrder collects, so the array sized from this count is large
// enough.
template <typename Node>
uint32_t countTree(const Node* node)
{
    return node == nullptr ? 0 : 1 + countTree(node->m_left) + countTree(node->m_right);
}

// Appends the nodes by rising hash: the left subtree, the node, then the right subtree. count must
// start at 0 and ends as the number written.
template <typename Node>
void listInOrder(Node* node, Node** list, uint32_t& count)
{
    if (node == nullptr)
        return;
    listInOrder(node->m_left, list, count);
    list[count++] = node;
    listInOrder(node->m_right, list, count);
}

// The node at count / 2 of list becomes the root, each half the same way.
template <typename Node>
Node* buildBalanced(Node** list, uint32_t count)
{
    if (count == 0)
        return nullptr;
    // For 5 nodes the middle is 2, leaving 2 on each side; for 2 nodes it is 1, leaving 1 on the
    // left and none on the right. The sides differ by at most one node, which keeps the depth
    // logarithmic.
    const uint32_t middle = count / 2;
    Node* root = list[middle];
    // Both child links of every listed node are overwritten, so no link of the old tree survives
    // to form a cycle.
    root->m_left = buildBalanced(list, middle);
    root->m_right = buildBalanced(list + middle + 1, count - middle - 1);
    return root;
}
} // namespace

// Rebuilds one bucket's tree from its nodes in hash order. Only tree links change: m_nextEqual is
// left alone, so each chain moves along with its first node, and the ids stay the same.
void PVertexAttributeTable::rebalance(uint32_t bucket)
{
    const uint32_t count = countTree(m_roots[bucket]);
    PNode** list = static_cast<PNode**>(PMalloc(size_t(count) * sizeof(PNode*)));
    // Without memory the tree stays as it is: only slower to search.
    if (list == nullptr)
        return;
    uint32_t listed = 0;
    listInOrder(m_roots[bucket], list, listed);
    m_roots[bucket] = buildBalanced(list, listed);
    PFree(list);
}

// Writes each distinct value at id * m_valueSize, tightly packed. The destination must hold one
// value for each id given out. Blocks are visited newest first, which does not matter because the
// id alone decides the place.
void PVertexAttributeTable::writeUnique(void* destination) const
{
    uint8_t* out = static_cast<uint8_t*>(destination);
    for (const PNodeBlock* block = m_newestBlock; block != nullptr; block = block->m_previous)
    {
        for (uint32_t i = 0; i < c_nodesPerBlock - block->m_freeCount; ++i)
        {
            const PNode& node = block->m_nodes[i];
            copy(out + size_t(node.m_id) * m_valueSize, node.m_value);
        }
    }
}

// ---- PMesh: object ----------------------------------------------------------------

PElement PMesh::s_element("PSSGMESH", &PObject::s_create<PMesh>, &PObject::s_element, nullptr, 0, 0);

// Every pointer starts null and every count 0, so the destructor and destroyStreams can run on a
// mesh whose creation stopped at any step.
PMesh::PMesh(PDatabase* database, const char* name)
    : PObject(database, name), m_streamCount(0), m_positionStream(c_none), m_vertexCount(0), m_vertexMaps(nullptr),
      m_streams(nullptr), m_triangleCount(0), m_positionTriangles(nullptr), m_vertexTriangles(nullptr),
      m_segmentStarts(nullptr), m_segmentCount(0), m_edgeCount(0), m_edgeVertices(nullptr), m_edgeTriangles(nullptr),
      m_triangleEdges(nullptr), m_vertexTriangleList(nullptr), m_vertexTriangleStarts(nullptr),
      m_vertexEdgeList(nullptr), m_vertexEdgeStarts(nullptr)
{
}

// Deletes the streams but not their data blocks, unlike destroyStreams. The vertex maps are freed
// before their pointer array, since they are reached through it.
PMesh::~PMesh()
{
    for (uint32_t i = 0; i < m_streamCount && m_streams != nullptr; ++i)
        delete m_streams[i];
    PFree(m_streams);
    if (m_vertexMaps != nullptr)
    {
        for (uint32_t i = 0; i < m_streamCount; ++i)
            PFree(m_vertexMaps[i]);
        PFree(m_vertexMaps);
    }
    PFree(m_positionTriangles);
    PFree(m_vertexTriangles);
    PFree(m_segmentStarts);
    freeEdges();
    freeAdjacency();
}

const PElement* PMesh::getElement() const { return &s_element; }

bool PMesh::isTypeOf(const PElement* type) const { return type != nullptr && s_element.isTypeOf(type); }

// The base class copies its part first, and copyInto runs only if that succeeded.
PResult PMesh::cloneData(PObject* clone, PLinkHandler* handler)
{
    const PResult result = PObject::cloneData(clone, handler);
    return result == PE_RESULT_NO_ERROR ? copyInto(static_cast<PMesh*>(clone), handler) : result;
}

// Removes the streams together with their data blocks and vertex maps, and returns the stream
// fields to their empty state. The triangles, segments and m_vertexCount are not touched.
void PMesh::destroyStreams()
{
    for (uint32_t i = 0; i < m_streamCount && m_streams != nullptr; ++i)
    {
        PRenderStream* stream = m_streams[i];
        if (stream == nullptr)
            continue;
        // The block has to be fetched first, as it is reached only through the stream, which is
        // deleted before it.
        PDataBlock* block = stream->getDataBlock();
        delete stream;
        delete block;
    }
    PFree(m_streams);
    m_streams = nullptr;
    if (m_vertexMaps != nullptr)
    {
        for (uint32_t i = 0; i < m_streamCount; ++i)
            PFree(m_vertexMaps[i]);
        PFree(m_vertexMaps);
        m_vertexMaps = nullptr;
    }
    // The loops above are bounded by this count, so it is cleared only after both arrays are gone.
    m_streamCount = 0;
    m_positionStream = c_none;
}

// ---- PMesh: parts -----------------------------------------------------------------

uint32_t* PMesh::allocateEntries(uint64_t count)
{
    // Counts come in as 64 bits so that products such as count * 3 arrive unwrapped and can be
    // refused here. A count of 0 still allocates one entry, so that null means failure. The
    // entries are not initialised.
    if (count > 0xFFFFFFFFu)
        return nullptr;
    return static_cast<uint32_t*>(PMalloc(size_t(count == 0 ? 1 : count) * sizeof(uint32_t)));
}

namespace
{

// The array is zeroed so that cleanup can walk it while it is only partly filled.
template <typename T>
T** allocatePointers(uint32_t count)
{
    T** array = static_cast<T**>(PMalloc(size_t(count == 0 ? 1 : count) * sizeof(T*)));
    if (array != nullptr)
        std::memset(array, 0, size_t(count == 0 ? 1 : count) * sizeof(T*));
    return array;
}

// An object of T named after base in database, added to it; null with
// *result set.
template <typename T>
T* createNamed(PDatabase* database, const char* base, PResult* result)
{
    PDatabaseUniqueNameHelper name(database, base);
    return static_cast<T*>(database->createAndAddObject(&T::s_element, name.getText(), result));
}
} // namespace

// Makes the mesh the owner of the stream, unless the stream belongs to another database, is the
// mesh itself, or already stands above the mesh in the chain of owners. The last case would close
// the chain into a loop and the walk below would not end.
void PMesh::adopt(PRenderStream* stream)
{
    if (stream->getDatabase() != getDatabase() || static_cast<PObject*>(stream) == this)
        return;
    for (const PObject* owner = getOwnerObject(); owner != nullptr; owner = owner->getOwnerObject())
    {
        if (owner == stream)
            return;
    }
    stream->setOwnerObject(this);
}

// Replaces the mesh's streams by count new ones, each with its own data block. Both arrays are
// allocated before the old streams go, so a failure there leaves the mesh as it was. Through
// destroyStreams it also resets m_positionStream, which the caller has to choose again.
PResult PMesh::allocateStreams(uint32_t count)
{
    PRenderStream** streams = allocatePointers<PRenderStream>(count);
    uint32_t** maps = allocatePointers<uint32_t>(count);
    if (streams == nullptr || maps == nullptr)
    {
        PFree(streams);
        PFree(maps);
        return PE_RESULT_OUT_OF_MEMORY;
    }
    destroyStreams();
    m_streams = streams;
    m_vertexMaps = maps;
    m_streamCount = count;
    PDatabase* database = getDatabase();
    for (uint32_t k = 0; k < count; ++k)
    {
        PResult result = PE_RESULT_NO_ERROR;
        PRenderStream* stream = createNamed<PRenderStream>(database, "meshStream", &result);
        if (stream == nullptr)
        {
            destroyStreams();
            return result;
        }
        m_streams[k] = stream;
        adopt(stream);
        PDataBlock* block = createNamed<PDataBlock>(database, "meshBlock", &result);
        // The streams made so far stay in m_streams, where create finds and removes them through
        // destroyStreams when build fails.
        if (block == nullptr)
            return result;
        stream->setDataBlock(block, 0, &PLinkHandlerLinkResolver::s_singleton);
        block->setStreamCount(1);
    }
    return PE_RESULT_NO_ERROR;
}

// Gives every stream an array that maps a mesh vertex to an element of that stream.
// allocateStreams must have run, since it makes the array that holds the maps. The entries are
// left for the caller to fill.
PResult PMesh::allocateVertexMaps(uint32_t vertexCount)
{
    if (m_vertexMaps == nullptr)
        return PE_RESULT_UNINITIALIZED_DATA;
    for (uint32_t k = 0; k < m_streamCount; ++k)
    {
        uint32_t* map = allocateEntries(vertexCount);
        if (map == nullptr)
            return PE_RESULT_OUT_OF_MEMORY;
        PFree(m_vertexMaps[k]);
        m_vertexMaps[k] = map;
    }
    m_vertexCount = vertexCount;
    return PE_RESULT_NO_ERROR;
}

// Allocates one entry more than there are segments, so that segment s covers the triangles from
// m_segmentStarts[s] up to but not including m_segmentStarts[s + 1]. Segments of 2 and 3 triangles
// give 0, 2, 5.
PResult PMesh::allocateSegments(uint32_t count)
{
    uint32_t* starts = allocateEntries(uint64_t(count) + 1);
    if (starts == nullptr)
        return PE_RESULT_OUT_OF_MEMORY;
    std::memset(starts, 0, (size_t(count) + 1) * sizeof(uint32_t));
    PFree(m_segmentStarts);
    m_segmentStarts = starts;
    m_segmentCount = count;
    return PE_RESULT_NO_ERROR;
}

// Allocates three corners per triangle in two parallel arrays: position elements and mesh
// vertices. The old arrays are replaced only when both new ones exist, so a failure changes
// nothing.
PResult PMesh::allocateTriangles(uint32_t count)
{
    uint32_t* positions = allocateEntries(uint64_t(count) * 3);
    uint32_t* vertices = allocateEntries(uint64_t(count) * 3);
    if (positions == nullptr || vertices == nullptr)
    {
        PFree(positions);
        PFree(vertices);
        return PE_RESULT_OUT_OF_MEMORY;
    }
    PFree(m_positionTriangles);
    PFree(m_vertexTriangles);
    m_positionTriangles = positions;
    m_vertexTriangles = vertices;
    m_triangleCount = count;
    return PE_RESULT_NO_ERROR;
}

// Returns m_streamCount when there is no match. To go on to the next stream of the same render
// type, pass the last result plus one as start.
uint32_t PMesh::findStream(const PRenderDataType* renderType, uint32_t start) const
{
    for (uint32_t k = start; k < m_streamCount; ++k)
    {
        if (m_streams[k] != nullptr && m_streams[k]->getRenderType() == renderType)
            return k;
    }
    return m_streamCount;
}

// Derives the position element of each corner by looking up its mesh vertex in the position
// stream's map. The vertex triangles and the maps must be final: renumbering the vertices
// afterwards would leave this array out of step.
PResult PMesh::fillPositionTriangles()
{
    if (m_positionTriangles == nullptr || m_vertexTriangles == nullptr)
        return PE_RESULT_INSUFFICIENT_DATA;
    if (m_positionStream >= m_streamCount || m_vertexMaps == nullptr)
        return PE_RESULT_UNINITIALIZED_DATA;
    const uint32_t* map = m_vertexMaps[m_positionStream];
    if (map == nullptr)
        return PE_RESULT_NO_ERROR;
    for (size_t i = 0; i < size_t(m_triangleCount) * 3; ++i)
        m_positionTriangles[i] = map[m_vertexTriangles[i]];
    return PE_RESULT_NO_ERROR;
}

uint32_t PMesh::positionElementCount() const
{
    const PRenderStream* stream = getStream(m_positionStream);
    const PDataBlock* block = stream != nullptr ? stream->getDataBlock() : nullptr;
    return block != nullptr ? block->getElementCount() : 0;
}

// ---- PMesh: creation ----------------------------------------------------------------

namespace
{
// Stream n (counted from 0) of source among those of renderType; null when
// there are not that many.
PRenderStream* findNthStream(const PRenderDataSource* source, const PRenderDataType* renderType, uint32_t n)
{
    // A search result at or past the stream count means that no further stream matches. n counts
    // down over the matches, so n = 1 passes over the first and returns the second.
    for (uint32_t k = source->findStreamByRenderType(renderType, 0); k < source->getStreamCount();
         k = source->findStreamByRenderType(renderType, k + 1))
    {
        if (n-- == 0)
            return source->getStream(k);
    }
    return nullptr;
}

// One stream of the mesh: the render type, the data type and, per segment,
// the segment's stream that feeds it.
struct PTakenStream
{
    const PRenderDataType* m_renderType;
    const PDataTypeInfo* m_dataType;
    // Tells streams of the same render type apart. With one position and two texture coordinate
    // streams the ranks are 0, 0 and 1, and rank 1 is matched with the second such stream of every
    // other segment.
    uint32_t m_rank; // among the reference segment's streams of the render type
};

// The working arrays of one creation, freed with it.
class PMeshWork
{
public:
    explicit PMeshWork(uint32_t segmentCount) : m_segmentCount(segmentCount) {}
    // Lets build return at any step without cleaning up by hand, provided each allocation is
    // stored here as soon as it is made. m_lists is not walked, because it also holds index
    // sources that belong to the segments.
    ~PMeshWork()
    {
        for (PRenderIndexSource* copy : m_copies)
            delete copy;
        for (uint32_t k = 0; k < m_remaps.size(); ++k)
            PFree(m_remaps[k]);
        PFree(m_tuples);
        PFree(m_distinct);
        delete m_table;
    }

    uint32_t m_segmentCount;
    CommonCore::tvVector<PTakenStream> m_taken;
    // Per segment its triangle list: its own index source or a copy made
    // into 32-bit triangles (the copies are deleted with the work).
    CommonCore::tvVector<PRenderIndexSource*> m_lists;
    CommonCore::tvVector<PRenderIndexSource*> m_copies;
    // Per taken stream: the id of every element of every segment, and the
    // first element of each segment in it.
    CommonCore::tvVector<uint32_t*> m_remaps;
    // With 3 segments, stream 1 of segment 2 is at 1 * 3 + 2 = 5. The entry is where that
    // segment's elements begin in the stream's remap array.
    CommonCore::tvVector<uint64_t> m_bases;    // stream-major: k * segments + s
    CommonCore::tvVector<uint32_t> m_elements; // element counts, same layout
    uint32_t* m_tuples = nullptr;
    uint32_t* m_distinct = nullptr;
    PVertexAttributeTable* m_table = nullptr;
};

// Tells whether build can read the indices directly as uint32_t triples. Any other source is
// cloned and converted first.
bool isTriangleList32(const PRenderIndexSource* indices)
{
    return indices->getPrimitive() == PE_PRIMITIVE_TRIANGLES && indices->getFormat() != nullptr &&
           indices->getFormat()->m_code == PDATATYPE_UINT;
}

// The data of a stream's elements, checked to lie inside its block: 17 when
// the block no longer holds its data, 6 when the stream reaches past it.
PResult streamData(const PRenderStream* stream, const uint8_t** data, uint32_t* stride, uint32_t* count)
{
    const PDataBlock* block = stream->getDataBlock();
    const PDataBlockStreamDefinition* definition = stream->getStreamDefinition();
    if (block == nullptr || definition == nullptr)
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    if (!block->hasLocalData() || block->getData() == nullptr)
        return PE_RESULT_INSUFFICIENT_DATA;
    // The last element needs only its own size, not a full stride, because an interleaved stream
    // may end there. Offset 12, stride 32, element size 12 and 10 elements give 12 + 9 * 32 + 12 =
    // 312 bytes. The sum is 64-bit so that it cannot wrap below the block size, and no elements
    // need no bytes.
    const uint32_t elements = block->getElementCount();
    const uint64_t end = elements == 0 ? 0
                                       : uint64_t(definition->m_offset) + uint64_t(elements - 1) * definition->m_stride +
                                             definition->m_dataType->m_elementSize;
    if (end > block->getSize())
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    *data = static_cast<const uint8_t*>(block->getData()) + definition->m_offset;
    *stride = definition->m_stride;
    *count = elements;
    return PE_RESULT_NO_ERROR;
}
} // namespace

PMesh* PMesh::createFromSegmentSet(PSegmentSet* set, PDatabase* database, const char* name,
                                   const PRenderDataType* position, PResult* result, bool skipTopology)
{
    PResult local = PE_RESULT_NO_ERROR;
    // Binds to a local when the caller passes no result, so the code below can write through out
    // without testing it.
    PResult& out = result != nullptr ? *result : local;
    if (set == nullptr || database == nullptr || name == nullptr || position == nullptr)
    {
        out = PE_RESULT_NULL_POINTER_ARGUMENT;
        return nullptr;
    }
    const uint32_t count = set->getSegmentCount();
    CommonCore::tvVector<PRenderDataSource*> segments;
    segments.reserve(count);
    for (uint32_t s = 0; s < count; ++s)
    {
        PObject* segment = set->getSegment(s);
        // The type is checked before the cast below, as the set hands out its segments as plain
        // objects.
        if (segment == nullptr || !segment->isTypeOf(&PRenderDataSource::s_element))
        {
            out = PE_RESULT_INSUFFICIENT_INFORMATION;
            return nullptr;
        }
        segments.push_back(static_cast<PRenderDataSource*>(segment));
    }
    return create(segments.data(), count, set->getName(), database, name, position, result, skipTopology);
}

PMesh* PMesh::createFromRenderDataSource(PRenderDataSource* source, PDatabase* database, const char* name,
                                         const PRenderDataType* position, PResult* result, bool skipTopology)
{
    if (source == nullptr)
    {
        if (result != nullptr)
            *result = PE_RESULT_NULL_POINTER_ARGUMENT;
        return nullptr;
    }
    // A single source is passed as an array of one segment. The remaining pointers are checked in
    // create.
    return create(&source, 1, source->getName(), database, name, position, result, skipTopology);
}

PMesh* PMesh::create(PRenderDataSource* const* segments, uint32_t count, const char* setName, PDatabase* database,
                     const char* name, const PRenderDataType* position, PResult* result, bool skipTopology)
{
    PResult local = PE_RESULT_NO_ERROR;
    PResult& out = result != nullptr ? *result : local;
    if (database == nullptr || name == nullptr || position == nullptr)
    {
        out = PE_RESULT_NULL_POINTER_ARGUMENT;
        return nullptr;
    }
    // Every segment is looked at before anything is made.
    if (count == 0)
    {
        out = PE_RESULT_INSUFFICIENT_INFORMATION;
        return nullptr;
    }
    for (uint32_t s = 0; s < count; ++s)
    {
        const PRenderDataSource* segment = segments[s];
        // Every segment needs indices and at least one stream of the position type. Whether those
        // position streams also agree in data type is decided later, in build.
        if (segment == nullptr || segment->getIndexSource() == nullptr ||
            segment->findStreamByRenderType(position, 0) >= segment->getStreamCount())
        {
            out = PE_RESULT_INSUFFICIENT_INFORMATION;
            return nullptr;
        }
    }

    PMesh* mesh = static_cast<PMesh*>(database->createObject(&s_element, name, &out));
    if (mesh == nullptr)
    {
        // A null mesh must not be returned along with a success code.
        out = out == PE_RESULT_NO_ERROR ? PE_RESULT_OUT_OF_MEMORY : out;
        return nullptr;
    }
    out = database->addObject(mesh);
    if (out == PE_RESULT_NO_ERROR)
        out = mesh->build(segments, count, setName, position, skipTopology);
    if (out != PE_RESULT_NO_ERROR)
    {
        // Must come before the delete, because the destructor removes the streams but leaves their
        // data blocks in the database.
        mesh->destroyStreams();
        delete mesh;
        return nullptr;
    }
    return mesh;
}

// Runs in stages: triangle lists, shared streams, welding of each stream, one id tuple per corner,
// distinct tuples as mesh vertices, then a renumbering by position. Each stage reads arrays of the
// one before, so the order is fixed. On an error the mesh is left half built for create to delete.
PResult PMesh::build(PRenderDataSource* const* segments, uint32_t count, const char* setName,
                     const PRenderDataType* position, bool skipTopology)
{
    PMeshWork work(count);

    // Triangle lists of 32-bit indices for every segment.
    uint64_t triangleCount = 0;
    for (uint32_t s = 0; s < count; ++s)
    {
        PRenderIndexSource* indices = segments[s]->getIndexSource();
        if (!isTriangleList32(indices))
        {
            PResult result = PE_RESULT_NO_ERROR;
            // The conversion is done on a clone, so the segment's own index source is not changed.
            PObject* copy = indices->cloneObject(nullptr, &PLinkHandlerLinkResolver::s_singleton, &result, nullptr);
            if (copy == nullptr)
                return PE_RESULT_OUT_OF_MEMORY;
            indices = static_cast<PRenderIndexSource*>(copy);
            // Stored before the conversion, so that the clone is deleted with the work even if
            // converting fails.
            work.m_copies.push_back(indices);
            result = indices->convertPrimitive(PE_PRIMITIVE_TRIANGLES, &PDataTypeInfo::s_builtIn[PDATATYPE_UINT]);
            if (result != PE_RESULT_NO_ERROR)
                return result;
        }
        work.m_lists.push_back(indices);
        // Indices left over after the last full triangle are dropped: 10 indices make 3 triangles.
        triangleCount += indices->getCount() / 3;
    }
    // Corners must be countable in 32 bits. This also keeps the 32-bit running total of triangles
    // further down from wrapping.
    if (triangleCount * 3 > 0xFFFFFFFFu)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;

    // The streams every segment shares with the first one.
    const PRenderDataSource* reference = segments[0];
    for (uint32_t k = 0; k < reference->getStreamCount(); ++k)
    {
        const PRenderStream* stream = reference->getStream(k);
        if (stream == nullptr)
            continue;
        PTakenStream taken{stream->getRenderType(), stream->getDataType(), 0};
        for (uint32_t j = 0; j < k; ++j)
        {
            const PRenderStream* before = reference->getStream(j);
            taken.m_rank += before != nullptr && before->getRenderType() == taken.m_renderType ? 1 : 0;
        }
        // A stream is taken only if every other segment has one of the same render type, rank and
        // data type; the rest are left out of the mesh without an error. Data types are compared
        // by address. Elements of size 0 have nothing to weld.
        bool shared = taken.m_dataType->m_elementSize > 0;
        for (uint32_t s = 1; s < count && shared; ++s)
        {
            const PRenderStream* other = findNthStream(segments[s], taken.m_renderType, taken.m_rank);
            shared = other != nullptr && other->getDataType() == taken.m_dataType;
        }
        if (shared)
            work.m_taken.push_back(taken);
    }
    const uint32_t f = work.m_taken.size();

    PResult result = allocateStreams(f);
    if (result == PE_RESULT_NO_ERROR)
        result = allocateSegments(count);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    // Relies on m_positionStream being c_none after allocateStreams. The first taken stream of the
    // position type wins.
    for (uint32_t k = 0; k < f && m_positionStream == c_none; ++k)
        m_positionStream = work.m_taken[k].m_renderType == position ? k : c_none;
    // Can still fail after the check in create: if one segment stores positions as floats and
    // another as shorts, each has a position stream but none is shared.
    if (m_positionStream == c_none)
        return PE_RESULT_INSUFFICIENT_INFORMATION;

    // Weld the values of every taken stream.
    work.m_bases.resize(f * count);
    work.m_elements.resize(f * count);
    for (uint32_t k = 0; k < f; ++k)
    {
        const PTakenStream& taken = work.m_taken[k];
        uint64_t total = 0;
        for (uint32_t s = 0; s < count; ++s)
        {
            // Not null here, because the stream was taken only after the same lookup succeeded for
            // each segment.
            const PRenderStream* stream = findNthStream(segments[s], taken.m_renderType, taken.m_rank);
            const PDataBlock* block = stream->getDataBlock();
            total += block != nullptr ? block->getElementCount() : 0;
        }
        if (total > 0xFFFFFFFFu)
            return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
        uint32_t* remap = PMesh::allocateEntries(total);
        work.m_table = PVertexAttributeTable::create(taken.m_dataType);
        if (remap == nullptr || work.m_table == nullptr)
        {
            // remap is not yet in the work's list and has to be freed here, while the table
            // already belongs to the work.
            PFree(remap);
            return PE_RESULT_OUT_OF_MEMORY;
        }
        work.m_remaps.push_back(remap);
        uint64_t inserted = 0;
        for (uint32_t s = 0; s < count; ++s)
        {
            const PRenderStream* stream = findNthStream(segments[s], taken.m_renderType, taken.m_rank);
            const uint8_t* data = nullptr;
            uint32_t stride = 0;
            uint32_t elements = 0;
            result = streamData(stream, &data, &stride, &elements);
            if (result == PE_RESULT_INSUFFICIENT_DATA)
                debugPrint("PMesh::createFromSegmentSet: dataBlock already bound, unable to get vertexes (%s)\n",
                           setName != nullptr ? setName : "");
            if (result != PE_RESULT_NO_ERROR)
                return result;
            // If segment 0 has elements A, B and segment 1 has B, C, the bases are 0 and 2 and the
            // remap array becomes 0, 1, 1, 2. The two copies of B are welded across the segments.
            work.m_bases[k * count + s] = inserted;
            work.m_elements[k * count + s] = elements;
            for (uint32_t i = 0; i < elements; ++i)
            {
                const uint32_t id = work.m_table->insert(data + size_t(i) * stride);
                if (id == PVertexAttributeTable::c_noId)
                    return PE_RESULT_OUT_OF_MEMORY;
                remap[inserted + i] = id;
            }
            inserted += elements;
        }
        PDataBlock* block = m_streams[k]->getDataBlock();
        // The mesh's own block gets one element for each distinct value, so the ids in the remap
        // array are valid element indices into it.
        result = block->initSingleStream(work.m_table->getCount(), taken.m_dataType,
                                         const_cast<PRenderDataType*>(taken.m_renderType));
        if (result != PE_RESULT_NO_ERROR)
            return result;
        // Null data is accepted only when there are no elements to write.
        if (work.m_table->getCount() > 0 && block->getData() == nullptr)
            return PE_RESULT_OUT_OF_MEMORY;
        if (block->getData() != nullptr)
            work.m_table->writeUnique(block->getData());
        delete work.m_table;
        // Cleared because the work's destructor would otherwise delete the same table again after
        // an early return.
        work.m_table = nullptr;
    }

    // One tuple of stream element ids per corner.
    const uint64_t corners = triangleCount * 3;
    work.m_tuples = allocateEntries(corners * f);
    if (work.m_tuples == nullptr)
        return PE_RESULT_OUT_OF_MEMORY;
    // The tuples follow the order of segments, triangles and corners, with f ids each, so corner c
    // starts at c * f.
    uint32_t* tuple = work.m_tuples;
    uint32_t appended = 0;
    for (uint32_t s = 0; s < count; ++s)
    {
        const PRenderIndexSource* list = work.m_lists[s];
        const uint32_t* indices = static_cast<const uint32_t*>(list->getData());
        const uint32_t listTriangles = list->getCount() / 3;
        for (uint32_t i = 0; i < listTriangles * 3; ++i)
        {
            const uint32_t x = indices[i];
            // The index is checked against each stream on its own, since the streams of a segment
            // may differ in element count. With a base of 10, index 3 reads entry 13 of the
            // stream's remap array.
            for (uint32_t k = 0; k < f; ++k)
            {
                // An index past the segment's elements names no vertex.
                if (x >= work.m_elements[k * count + s])
                    return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
                *tuple++ = work.m_remaps[k][work.m_bases[k * count + s] + x];
            }
        }
        appended += listTriangles;
        // Entry 0 keeps the zero that allocateSegments wrote, so each entry ends up as the number
        // of triangles before its segment.
        m_segmentStarts[s + 1] = appended;
    }
    result = allocateTriangles(appended);
    if (result != PE_RESULT_NO_ERROR)
        return result;

    // Mesh vertices: the distinct tuples.
    work.m_table = PVertexAttributeTable::createWords(f);
    if (work.m_table == nullptr)
        return PE_RESULT_OUT_OF_MEMORY;
    // Corners share a mesh vertex only when all f ids agree: the tuples (4, 7), (4, 7), (4, 8)
    // give vertices 0, 0, 1. The table points into m_tuples, which must therefore stay until
    // writeUnique has copied the tuples out.
    for (uint64_t c = 0; c < corners; ++c)
    {
        const uint32_t id = work.m_table->insert(work.m_tuples + c * f);
        if (id == PVertexAttributeTable::c_noId)
            return PE_RESULT_OUT_OF_MEMORY;
        m_vertexTriangles[c] = id;
    }
    const uint32_t vertexCount = work.m_table->getCount();
    work.m_distinct = allocateEntries(uint64_t(vertexCount) * f);
    if (work.m_distinct == nullptr)
        return PE_RESULT_OUT_OF_MEMORY;
    work.m_table->writeUnique(work.m_distinct);
    result = allocateVertexMaps(vertexCount);
    if (result != PE_RESULT_NO_ERROR)
        return result;

    // Vertices in order of their position element, ties by id.
    const uint32_t positions = m_streams[m_positionStream]->getDataBlock()->getElementCount();
    uint32_t* starts = allocateEntries(uint64_t(positions) + 1);
    uint32_t* places = allocateEntries(vertexCount);
    if (starts == nullptr || places == nullptr)
    {
        PFree(starts);
        PFree(places);
        return PE_RESULT_OUT_OF_MEMORY;
    }
    std::memset(starts, 0, (size_t(positions) + 1) * sizeof(uint32_t));
    // A counting sort. Counts are stored one place up so that the running sum turns them into
    // first places. Vertices with position elements 2, 0, 2 out of 3 give 0, 1, 0, 2, and after
    // summing 0, 1, 1, 3.
    for (uint32_t v = 0; v < vertexCount; ++v)
        ++starts[work.m_distinct[size_t(v) * f + m_positionStream] + 1];
    for (uint32_t p = 0; p < positions; ++p)
        starts[p + 1] += starts[p];
    for (uint32_t v = 0; v < vertexCount; ++v)
    {
        // Taking the place and moving it up by one gives each vertex of the same position the next
        // slot. In that example vertices 0, 1 and 2 go to places 1, 0 and 2, so vertices that
        // share a position are neighbours.
        const uint32_t place = starts[work.m_distinct[size_t(v) * f + m_positionStream]]++;
        places[v] = place;
        for (uint32_t k = 0; k < f; ++k)
            m_vertexMaps[k][place] = work.m_distinct[size_t(v) * f + k];
    }
    // The corners still hold the table's ids and must be moved to the new numbering, which the
    // vertex maps already use.
    for (uint64_t c = 0; c < corners; ++c)
        m_vertexTriangles[c] = places[m_vertexTriangles[c]];
    PFree(starts);
    PFree(places);

    result = fillPositionTriangles();
    // With skipTopology the edge and adjacency arrays stay null, as the constructor set them.
    // Otherwise buildAdjacency runs only once buildEdges has succeeded.
    if (result == PE_RESULT_NO_ERROR && !skipTopology)
    {
        result = buildEdges();
        if (result == PE_RESULT_NO_ERROR)
            result = buildAdjacency();
    }
    return result;
}

} // namespace PSSG
