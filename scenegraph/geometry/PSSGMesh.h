// PSSGMesh.h
// PMesh gathers the triangles of every segment of a segment set (or of one
// render data source) into one welded mesh: one copy of each distinct value
// of every vertex stream the segments share, mesh vertices that are
// distinct combinations of those values (ordered by position element), the
// triangles by vertex and by position element, the first triangle of each
// segment, and on request edges with their triangle pairs and the triangles
// and edges around each position element. Picking and the map builder make
// one to build a triangle tree and then destroy it again. The mesh data is
// never saved: a loaded mesh is empty.
//
// PVertexAttributeTable is the welding hash set behind it: fixed-size
// values, compared bit for bit (0.0 and -0.0 differ), referenced where they
// lie, each handed a dense id in order of first insertion.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/core/PSSGObject.h"
#include "scenegraph/os/PSSGResult.h"

#include <cstdint>

namespace PSSG
{
class PDataTypeInfo;
class PLinkHandler;
class PRenderDataSource;
class PRenderDataType;
class PRenderStream;
class PSegmentSet;

class TV_EXPORT PVertexAttributeTable : public PBase
{
public:
    // Buckets of the hash; each holds a search tree by hash value.
    static constexpr uint32_t c_bucketCount = 1024;
    // Insertions into one bucket after which its tree is rebuilt balanced.
    static constexpr uint32_t c_rebalanceInterval = 50;
    // Nodes per block of the node pool.
    static constexpr uint32_t c_nodesPerBlock = 1000;
    // What insert answers when no node can be had.
    static constexpr uint32_t c_noId = 0xFFFFFFFFu;

    // A table for values of type: 32-bit components for the float, uint and
    // int kinds, 16-bit ones for short, ushort and shortun, bytes for every
    // other kind. Null for a null type or without memory.
    static PVertexAttributeTable* create(const PDataTypeInfo* type);
    // A table of componentCount 32-bit components per value.
    static PVertexAttributeTable* createWords(uint32_t componentCount);
    // Frees the node blocks (not the values, which the table never owned).
    ~PVertexAttributeTable() override;

    const PElement* getElement() const override;
    bool isTypeOf(const PElement* type) const override;

    // The id of an equal value inserted before, else the next id (0, 1, 2
    // ...). The table keeps the pointer: the value must stay where it is
    // until the table goes. c_noId without memory for a node.
    uint32_t insert(const void* value);
    // Copies every distinct value to destination + id x value size.
    void writeUnique(void* destination) const;
    // Distinct values inserted so far.
    uint32_t getCount() const { return m_nextId; }
    uint32_t getValueSize() const { return m_valueSize; }

    // True when any component of a and b differs bit for bit.
    virtual bool differs(const void* a, const void* b) const = 0;
    // h = h x 131 + component over the components, in unsigned 32 bits.
    virtual uint32_t hash(const void* value) const = 0;
    virtual void copy(void* destination, const void* value) const = 0;

    // "PSSG::PVertexAttributeTable" (no name, parent PSSG::PBase).
    static PElement s_element;

protected:
    PVertexAttributeTable(uint32_t componentCount, uint32_t valueSize);

    uint32_t m_componentCount;
    uint32_t m_valueSize;

private:
    struct PNode;
    struct PNodeBlock;

    PNode* takeNode();
    // Rebuilds bucket's tree balanced: the middle node of the in-order list
    // becomes the root, each half the same way.
    void rebalance(uint32_t bucket);

    PNodeBlock* m_newestBlock; // engine heap; each links the one before
    PNode* m_roots[c_bucketCount];
    uint32_t m_insertions[c_bucketCount];
    uint32_t m_nextId;
};

class TV_EXPORT PMesh : public PObject
{
public:
    // What an unset stream index or an edge with one triangle holds.
    static constexpr uint32_t c_none = 0xFFFFFFFFu;
    // Objects per growth of a database's mesh pool.
    static constexpr int32_t c_poolGrowth = 20;

    PMesh(PDatabase* database, const char* name);
    // Deletes every stream object (not its block), then frees the arrays.
    ~PMesh() override;

    const PElement* getElement() const override;
    bool isTypeOf(const PElement* type) const override;
    // The object's copy, then copyInto.
    PResult cloneData(PObject* clone, PLinkHandler* handler) override;

    // ---- Creation ------------------------------------------------------------
    // A mesh named name in database from every segment of set, with the
    // streams every segment has (same render type and data type; streams
    // sharing a render type matched by their rank among that type), positions
    // from the first stream of type position. Null with *result (may be
    // null) set, and nothing left in the database: 1 for a null set, name or
    // type; 7 for a set without segments, an empty slot, a segment that is
    // no render data source, has no index source or no stream of type
    // position, or when the position stream is not among the shared ones;
    // 3 for a corner index at or past its segment's elements in any shared
    // stream; 6 for a stream that reaches past its block's data; 17 for a
    // block whose data is no longer in memory; 13 out of memory or when an
    // index source cannot be copied; a conversion's code when a segment's
    // indices do not make triangles; 9 for a non-manifold mesh when
    // topology is built; the database's code when the mesh cannot be added.
    static PMesh* createFromSegmentSet(PSegmentSet* set, PDatabase* database, const char* name,
                                       const PRenderDataType* position, PResult* result, bool skipTopology);
    // The same for one render data source, which is one segment; all of its
    // streams are taken.
    static PMesh* createFromRenderDataSource(PRenderDataSource* source, PDatabase* database, const char* name,
                                             const PRenderDataType* position, PResult* result, bool skipTopology);
    // Deletes every stream and the block it reads; owners call it before
    // deleting a mesh.
    void destroyStreams();

    // ---- Parts -----------------------------------------------------------------
    // count streams, each a new stream named after "meshStream" reading the
    // one sub-stream of a new block named after "meshBlock", owned by the
    // mesh; empty vertex maps. 13 (nothing kept) or the block's code.
    PResult allocateStreams(uint32_t count);
    // A map of vertexCount entries per stream; 21 without streams, 13.
    PResult allocateVertexMaps(uint32_t vertexCount);
    // count segments, every start 0; 13.
    PResult allocateSegments(uint32_t count);
    // Both triangle arrays for count triangles; 13.
    PResult allocateTriangles(uint32_t count);
    // The first stream at or after start of that render type; the stream
    // count when none has it.
    uint32_t findStream(const PRenderDataType* renderType, uint32_t start) const;
    // Position triangles from the vertex triangles through the position
    // stream's map. 17 without triangle arrays, 21 without a position stream
    // or maps.
    PResult fillPositionTriangles();

    // ---- Topology (PSSGMeshTopology.cpp) ---------------------------------------
    // Edges of the position triangles, numbered by bucket (a + b) & 15, then
    // in order of creation, with their one or two triangles, and the edges
    // of every triangle. 7 without triangles; 9 (no edges, nothing changed)
    // when an edge has more than two triangles or two that run it the same
    // way; 13.
    PResult buildEdges();
    // Start and list arrays of the adjacency (see buildAdjacency); 13 (all
    // four null).
    PResult allocateAdjacency();
    // The triangles and edges around each position element, once per corner
    // or end at it, in increasing order. 13.
    PResult buildAdjacency();
    // One segment holding every triangle. 13.
    PResult setSingleSegment();
    // Groups the triangles by segment id (stable). 1 for null ids, 4 for no
    // segments, 21 without triangles, 3 for an id not below count; on every
    // failure the mesh stays as it was. Edges and adjacency are left for the
    // caller to rebuild.
    PResult sortTrianglesBySegment(const uint32_t* ids, uint32_t count);
    // Appends stream, each vertex taking its own element (identity map), and
    // owns it when it can. 1 for null; 13.
    PResult addStream(PRenderStream* stream);
    // The same with a copy of the position stream's map; 21 without one.
    PResult addStreamSharingPositionMap(PRenderStream* stream);
    // Removes stream index and merges the vertices it alone told apart. 3
    // out of range, 17 for the only stream, 5 for the position stream (the
    // position triangles, edges and adjacency depend on it), 13.
    PResult removeStream(uint32_t index);
    // The element count of the position stream's block; 0 without one.
    uint32_t positionElementCount() const;
    // The mesh part of a clone (see cloneData): 3, 5 or 13 on failure.
    PResult copyInto(PMesh* clone, PLinkHandler* handler) const;

    // ---- Tangents and export (PSSGMeshExport.cpp) -------------------------------
    // Appends a "float3" tangent stream ("SkinnableTangent" for
    // "SkinnableVertex" positions, else "Tangent"), one unit vector per
    // vertex from the positions and the first texture coordinate of the
    // triangles around its position, each face counting as a unit vector.
    // Faces whose vector is zero (degenerate, or equal u at their corners)
    // add nothing; a vertex that receives nothing gets a zero tangent. 7
    // when the position or "ST" stream is missing or not of the float kind;
    // 13 (the tangent stream deleted); the creation codes otherwise.
    PResult generateTangents();
    // A segment set named name in database with one render data source per
    // segment: the vertices the segment uses in increasing vertex order, a
    // copy of every stream and 16-bit triangle indices. Null with *result
    // (may be null) and nothing left on failure: 1 for a null database or
    // name, 5 for a segment using more than 65536 vertices, the creation
    // codes otherwise.
    PSegmentSet* createSegmentSet(PDatabase* database, const char* name, PResult* result) const;
    // The same cut into packets of at most maxTriangles triangles, vertex
    // data padded to a multiple of alignment bytes (0: no padding), with a
    // "TriangleVertexIndex" stream and, withAdjacency, the boundary-triangle,
    // edge-vertex and edge-face streams. 5 also for maxTriangles 0 and for a
    // packet whose vertices or face numbers 16 bits cannot hold; 21 for
    // adjacency without edges.
    PSegmentSet* createPacketSegmentSet(PDatabase* database, const char* name, uint32_t maxTriangles,
                                        uint32_t alignment, bool withAdjacency, PResult* result) const;

    // ---- State -----------------------------------------------------------------
    uint32_t getStreamCount() const { return m_streamCount; }
    PRenderStream* getStream(uint32_t index) const { return index < m_streamCount ? m_streams[index] : nullptr; }
    uint32_t getPositionStream() const { return m_positionStream; }
    uint32_t getVertexCount() const { return m_vertexCount; }
    // Map of stream index: m_vertexCount element indices; null out of range.
    const uint32_t* getVertexMap(uint32_t index) const
    {
        return index < m_streamCount && m_vertexMaps != nullptr ? m_vertexMaps[index] : nullptr;
    }
    uint32_t getTriangleCount() const { return m_triangleCount; }
    const uint32_t* getPositionTriangles() const { return m_positionTriangles; }
    const uint32_t* getVertexTriangles() const { return m_vertexTriangles; }
    uint32_t getSegmentCount() const { return m_segmentCount; }
    const uint32_t* getSegmentStarts() const { return m_segmentStarts; }
    uint32_t getEdgeCount() const { return m_edgeCount; }
    const uint32_t* getEdgeVertices() const { return m_edgeVertices; }
    const uint32_t* getEdgeTriangles() const { return m_edgeTriangles; }
    const uint32_t* getTriangleEdges() const { return m_triangleEdges; }
    const uint32_t* getVertexTriangleStarts() const { return m_vertexTriangleStarts; }
    const uint32_t* getVertexTriangleList() const { return m_vertexTriangleList; }
    const uint32_t* getVertexEdgeStarts() const { return m_vertexEdgeStarts; }
    const uint32_t* getVertexEdgeList() const { return m_vertexEdgeList; }

    // "PSSGMESH" (parent "XXX"): no attributes of its own.
    static PElement s_element;

private:
    // The creation of both public forms over count segments.
    static PMesh* create(PRenderDataSource* const* segments, uint32_t count, const char* setName, PDatabase* database,
                         const char* name, const PRenderDataType* position, PResult* result, bool skipTopology);
    // The steps of create after the mesh exists; a failure leaves the mesh
    // for the caller to destroy.
    PResult build(PRenderDataSource* const* segments, uint32_t count, const char* setName,
                  const PRenderDataType* position, bool skipTopology);
    void freeEdges();
    void freeAdjacency();
    // count 32-bit entries (at least one) from the engine heap; null for a
    // count beyond 32 bits or without memory.
    static uint32_t* allocateEntries(uint64_t count);
    // A copy of count entries of source (none copied for null source).
    static uint32_t* copyEntries(const uint32_t* source, uint64_t count);
    // Makes the mesh stream's owner when the rules allow it.
    void adopt(PRenderStream* stream);
    // Appends a stream with map (taken over); 13 leaves the mesh unchanged.
    PResult appendStream(PRenderStream* stream, uint32_t* map);

    uint32_t m_streamCount;
    uint32_t m_positionStream;
    uint32_t m_vertexCount;
    uint32_t** m_vertexMaps;   // m_streamCount maps of m_vertexCount entries
    PRenderStream** m_streams; // owned, each with a block of its own
    uint32_t m_triangleCount;
    uint32_t* m_positionTriangles; // 3 per triangle
    uint32_t* m_vertexTriangles;   // 3 per triangle
    uint32_t* m_segmentStarts;     // m_segmentCount + 1
    uint32_t m_segmentCount;
    uint32_t m_edgeCount;
    uint32_t* m_edgeVertices;  // 2 per edge
    uint32_t* m_edgeTriangles; // 2 per edge
    uint32_t* m_triangleEdges; // 3 per triangle
    uint32_t* m_vertexTriangleList;
    uint32_t* m_vertexTriangleStarts;
    uint32_t* m_vertexEdgeList;
    uint32_t* m_vertexEdgeStarts;
};

} // namespace PSSG
