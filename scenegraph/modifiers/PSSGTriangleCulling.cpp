// PSSGTriangleCulling.cpp
#include "scenegraph/modifiers/PSSGTriangleCulling.h"

#include "scenegraph/core/PSSGRenderDataType.h"
#include "scenegraph/modifiers/PSSGVertexModifiers.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/os/PSSGGenerationAllocator.h"
#include "scenegraph/renderdata/PSSGRenderIndexSource.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace PSSG
{
namespace
{
// ---- Vector helpers ----------------------------------------------------------

struct Vec3
{
    float x, y, z;
};

inline Vec3 sub(const Vec3& a, const Vec3& b) { return Vec3{a.x - b.x, a.y - b.y, a.z - b.z}; }
inline float dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 cross(const Vec3& a, const Vec3& b)
{
    return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Does no range check: the caller must already know that index is below the vertex count. The
// size_t step keeps index * 3 from wrapping.
inline Vec3 positionAt(const float* positions, uint32_t index)
{
    const float* p = positions + size_t(index) * 3;
    return Vec3{p[0], p[1], p[2]};
}

// x*row0 + y*row1 + z*row2 + w*row3.
inline PVector4 transform(const PMatrix4& m, float x, float y, float z, float w)
{
    // Vectors are rows multiplied from the left, so row 3 holds the translation: w = 1 moves a
    // point, and w = 0 leaves a direction unmoved.
    const PVector4* r = m.m_rows;
    return PVector4{
        x * r[0].x + y * r[1].x + z * r[2].x + w * r[3].x, x * r[0].y + y * r[1].y + z * r[2].y + w * r[3].y,
        x * r[0].z + y * r[1].z + z * r[2].z + w * r[3].z, x * r[0].w + y * r[1].w + z * r[2].w + w * r[3].w};
}

// ---- Culling -----------------------------------------------------------------

// The eye and planes carried into the positions' space.
struct CullSpace
{
    Vec3 m_eye;
    PVector4 m_planes[6];

    explicit CullSpace(const PCullTriangleParameters& p)
    {
        // m_matrix leads from world space to the space of the positions. Bringing the eye and six
        // planes over once is cheaper than transforming each vertex.
        const PVector4 eye = transform(p.m_matrix, p.m_eye.x, p.m_eye.y, p.m_eye.z, p.m_eye.w);
        m_eye = Vec3{eye.x, eye.y, eye.z};
        for (int i = 0; i < 6; ++i)
        {
            const PVector4& plane = p.m_planes[i];
            const PVector4 normal = transform(p.m_matrix, plane.x, plane.y, plane.z, 0.0f);
            // For a plane with a unit normal, -w * normal is its point nearest the origin: (1, 0,
            // 0, -5) gives (5, 0, 0). The planes must therefore arrive normalised, as
            // planesFromMatrix leaves them.
            const PVector4 point =
                transform(p.m_matrix, -plane.w * plane.x, -plane.w * plane.y, -plane.w * plane.z, 1.0f);
            // Rebuilds the distance from the carried point. If the matrix only moves by 10 in x,
            // the point (5, 0, 0) becomes (15, 0, 0) and d is -15.
            const float d = -(normal.x * point.x + normal.y * point.y + normal.z * point.z);
            m_planes[i] = PVector4{normal.x, normal.y, normal.z, d};
        }
    }

    // One bit per plane, the first plane in bit 5: set when outside.
    uint32_t outcode(const Vec3& v) const
    {
        uint32_t code = 0;
        for (int i = 0; i < 6; ++i)
        {
            const PVector4& q = m_planes[i];
            // A point exactly on a plane counts as inside. Six shifts leave the first plane in bit
            // 5, so a point outside that plane alone gives 32. An all-zero plane never sets its
            // bit.
            code = code << 1 | (q.x * v.x + q.y * v.y + q.z * v.z + q.w > 0.0f ? 1u : 0u);
        }
        return code;
    }
};

template <typename Index>
uint32_t cull(const PCullTriangleParameters& p, const float* positions, uint32_t vertexCount, const Index* indices,
              Index* out, uint32_t count)
{
    // These checks cover the pointers that process does not test itself; a null one counts as no
    // surviving triangle.
    if (positions == nullptr || indices == nullptr || out == nullptr)
        return 0;
    const CullSpace space(p);
    // Collects the planes that have at least one box corner outside. If there are none, the whole
    // box is inside because the view volume is convex, and the plane tests for each triangle can
    // be skipped. A box that is too small only leaves more triangles in; it does not remove
    // visible ones.
    uint32_t boxCode = 0;
    for (uint32_t corner = 0; corner < 8; ++corner)
    {
        // The three bits of corner choose between the two box points on x, y and z, which visits
        // all eight combinations.
        const Vec3 v{(corner & 1) != 0 ? p.m_boxB.x : p.m_boxA.x, (corner & 2) != 0 ? p.m_boxB.y : p.m_boxA.y,
                     (corner & 4) != 0 ? p.m_boxB.z : p.m_boxA.z};
        boxCode |= space.outcode(v);
    }
    const bool testPlanes = boxCode != 0;

    uint32_t written = 0;
    // One or two indices left over after the last whole triangle are ignored.
    const uint32_t triangles = count / 3;
    for (uint32_t t = 0; t < triangles; ++t)
    {
        const uint32_t i0 = indices[size_t(t) * 3];
        const uint32_t i1 = indices[size_t(t) * 3 + 1];
        const uint32_t i2 = indices[size_t(t) * 3 + 2];
        // Must come before the positions are read. Later steps rely on it too: renumber uses the
        // kept indices to address its table without a check.
        if (i0 >= vertexCount || i1 >= vertexCount || i2 >= vertexCount)
            continue;
        const Vec3 P = positionAt(positions, i0);
        const Vec3 Q = positionAt(positions, i1);
        const Vec3 R = positionAt(positions, i2);
        // The sign tells which side of the triangle the eye is on. With the eye at (0, 0, 5) and
        // P, Q, R at (0, 0, 0), (1, 0, 0), (0, 1, 0), the cross product is (0, 0, -1) and P - eye
        // is (0, 0, -5), so facing is 5 and the triangle stays. Counter-clockwise as seen from the
        // eye is thus the kept side; m_flip swaps it.
        float facing = dot(sub(P, space.m_eye), cross(sub(P, Q), sub(R, Q)));
        if (p.m_flip != 0)
            facing = -facing;
        // Zero is kept, which covers edge-on and degenerate triangles whatever m_flip says.
        if (facing < 0.0f)
            continue;
        // The AND is nonzero only when all three corners lie outside the same plane. Codes 32, 16
        // and 16 give 0 and the triangle stays, since one whose corners are outside different
        // planes may still cross the view.
        if (testPlanes && (space.outcode(P) & space.outcode(Q) & space.outcode(R)) != 0)
            continue;
        // out needs room for as many indices as went in, as every triangle may survive. The write
        // position never passes the triangle just read.
        out[written] = Index(i0);
        out[written + 1] = Index(i1);
        out[written + 2] = Index(i2);
        written += 3;
    }
    return written;
}

// ---- Processing --------------------------------------------------------------

inline size_t alignUp16(size_t value) { return (value + 15) & ~size_t(15); }

// Renumbers the kept indices in place in first-use order through a table of
// Remap entries (all ones: not numbered yet) and lists the used vertices.
// Answers the number of distinct vertices.
template <typename Remap, typename Index>
uint32_t renumber(Index* indices, uint32_t indexCount, uint32_t vertexCount, void* work)
{
    // The work memory holds two tables of equal size, remap and then used, each rounded up to
    // whole groups of eight entries: 13 vertices take 16 entries. workMemorySize reserves for this
    // layout and copyVertices finds the second table by the same sum, so the three must change
    // together.
    const size_t tableBytes = size_t((vertexCount + 7) / 8) * 8 * sizeof(Remap);
    // Moves forward by at most 15 bytes, which the 16 extra bytes in workMemorySize pay for.
    auto* remap = reinterpret_cast<Remap*>(alignUp16(reinterpret_cast<uintptr_t>(work)));
    Remap* used = reinterpret_cast<Remap*>(reinterpret_cast<uint8_t*>(remap) + tableBytes);
    // All bytes 0xFF make each entry the largest Remap value, which marks it as not numbered. No
    // new number may reach that value, which is why 16-bit tables are limited to a maximum vertex
    // count.
    std::memset(remap, 0xFF, size_t(vertexCount) * sizeof(Remap));
    uint32_t next = 0;
    for (uint32_t i = 0; i < indexCount; ++i)
    {
        const uint32_t vertex = indices[i];
        // Kept indices 7, 3, 7, 9 become 0, 1, 0, 2, and used becomes 7, 3, 9: remap leads from
        // old to new and used from new to old.
        if (remap[vertex] == Remap(~Remap(0)))
        {
            remap[vertex] = Remap(next);
            used[next] = Remap(vertex);
            ++next;
        }
        indices[i] = Index(remap[vertex]);
    }
    return next;
}

template <typename Remap>
void copyVertices(uint32_t usedCount, const void* work, uint32_t vertexCount, const float* positions,
                  const float* normals, const float* st, float* outPositions, float* outNormals, float* outSt)
{
    // Repeats the address sum of renumber, so vertexCount, work and Remap must be the same as in
    // that call; otherwise used would point into the wrong place.
    const size_t tableBytes = size_t((vertexCount + 7) / 8) * 8 * sizeof(Remap);
    const auto* used = reinterpret_cast<const Remap*>(
        reinterpret_cast<const uint8_t*>(alignUp16(reinterpret_cast<uintptr_t>(work))) + tableBytes);
    for (uint32_t k = 0; k < usedCount; ++k)
    {
        // Output vertex k is the k-th vertex in first-use order, which matches the numbers
        // renumber wrote into the indices. Vertices of culled triangles alone are not copied.
        const size_t v = used[k];
        std::memcpy(outPositions + size_t(k) * 3, positions + v * 3, 12);
        std::memcpy(outNormals + size_t(k) * 3, normals + v * 3, 12);
        // Texture coordinates are optional and are copied only when both ends exist; the
        // untextured cullers pass null for both.
        if (st != nullptr && outSt != nullptr)
            std::memcpy(outSt + size_t(k) * 2, st + v * 2, 8);
    }
}

// One packet: culls into outIndices, renumbers the kept vertices in
// first-use order, copies position, normal and (with st) texture coordinate
// of each to the outputs and adds baseVertex to every output index. Answers
// (index count << 32) | vertex count, 0 when no triangle survives (the
// vertex outputs are then left alone).
template <typename Index>
uint64_t process(const PCullTriangleParameters& parameters, uint32_t vertexCount, const float* positions,
                 const float* normals, const float* st, const Index* indices, uint32_t indexCount, float* outPositions,
                 float* outNormals, float* outSt, Index* outIndices, void* work, uint32_t baseVertex)
{
    if (normals == nullptr || outPositions == nullptr || outNormals == nullptr || work == nullptr)
        return 0;
    // The output indices are the working copy for the rest: cull writes them, renumber rewrites
    // them in place, and the base vertex is added last. The input indices stay untouched.
    const uint32_t kept = cull(parameters, positions, vertexCount, indices, outIndices, indexCount);
    if (kept == 0)
        return 0;
    // One decision serves both calls below, because the place of the used table depends on the
    // entry size. The entry size is independent of Index: 32-bit indices can go with a 16-bit
    // table.
    const bool shortTable = vertexCount <= PTriangleCulling::c_maxShortRemapVertices;
    const uint32_t usedCount = shortTable ? renumber<uint16_t>(outIndices, kept, vertexCount, work)
                                          : renumber<uint32_t>(outIndices, kept, vertexCount, work);
    if (shortTable)
        copyVertices<uint16_t>(usedCount, work, vertexCount, positions, normals, st, outPositions, outNormals, outSt);
    else
        copyVertices<uint32_t>(usedCount, work, vertexCount, positions, normals, st, outPositions, outNormals, outSt);
    // Comes after renumbering, which needs indices local to the packet. With baseVertex 100, the
    // indices 0, 1, 2 become 100, 101, 102. For 16-bit indices the sum has to fit in 16 bits.
    for (uint32_t i = 0; i < kept; ++i)
        outIndices[i] = Index(outIndices[i] + baseVertex);
    // Two triangles sharing an edge give 6 indices and 4 vertices, packed as 0x0000000600000004.
    return uint64_t(kept) << 32 | usedCount;
}

// ---- Parameter functions -----------------------------------------------------

PCullTriangleParameters* beginParameters(const PModifierView* view, PGenerationAllocator* allocator, uint32_t* size)
{
    *size = sizeof(PCullTriangleParameters);
    // A missing allocator and a failed allocation both end in null, which the parameter functions
    // pass on. The size has been written by then, so failure shows only in the returned pointer.
    void* block = allocator != nullptr ? allocator->allocate(sizeof(PCullTriangleParameters)) : nullptr;
    if (block == nullptr)
        return nullptr;
    auto* p = static_cast<PCullTriangleParameters*>(block);
    // Zero leaves m_flip off and the box empty at the origin. m_matrix is also zero here, and each
    // caller has to set it: with a zero matrix no plane would cull anything.
    std::memset(p, 0, sizeof(*p));
    // Without a view the eye sits at the origin and the planes are those of the identity matrix,
    // the cube from -1 to 1.
    p->m_eye = view != nullptr ? view->m_eye : PVector4{0.0f, 0.0f, 0.0f, 1.0f};
    PCullTriangleParameters::planesFromMatrix(view != nullptr ? view->m_viewProjection : PMatrix4::identity(),
                                              p->m_planes);
    return p;
}

void setBox(PCullTriangleParameters& p, const PVector4& a, const PVector4& b)
{
    p.m_boxA = PVector4{a.x, a.y, a.z, 1.0f};
    p.m_boxB = PVector4{b.x, b.y, b.z, 1.0f};
}

// Positions in the object's space: the planes and eye go from world into it.
void* localSpaceParameters(PModifierNetworkInstance* instance, const PModifierView* view,
                           PGenerationAllocator* allocator, uint32_t* size)
{
    PCullTriangleParameters* p = beginParameters(view, allocator, size);
    if (p == nullptr)
        return nullptr;
    const PNode* node = PModifier::getInstanceNode(instance);
    // The inverse of the node's global matrix takes world space to object space, the direction
    // CullSpace expects. The vertices can then be tested as they are stored.
    p->m_matrix = node != nullptr ? PMatrix4::affineInverse(node->getGlobalMatrix()) : PMatrix4::identity();
    // The node's bounds are already in object space here, so they serve directly. Without a node
    // the box stays at the origin.
    if (node != nullptr)
        setBox(*p, node->getBoundsMin(), node->getBoundsMax());
    return p;
}

// Positions already in world space: the node's bounds are carried into it
// (the box of the eight transformed corners).
void* worldSpaceParameters(PModifierNetworkInstance* instance, const PModifierView* view,
                           PGenerationAllocator* allocator, uint32_t* size)
{
    PCullTriangleParameters* p = beginParameters(view, allocator, size);
    if (p == nullptr)
        return nullptr;
    // Planes, eye and positions are all in world space, so nothing has to be carried over.
    p->m_matrix = PMatrix4::identity();
    const PNode* node = PModifier::getInstanceNode(instance);
    // A missing node is not a failure: the parameters are still returned, with the zeroed box.
    if (node == nullptr)
        return p;
    const PVector4& lo = node->getBoundsMin();
    const PVector4& hi = node->getBoundsMax();
    PVector4 a{0, 0, 0, 1};
    PVector4 b{0, 0, 0, 1};
    for (uint32_t corner = 0; corner < 8; ++corner)
    {
        // Carrying over only lo and hi is not enough under rotation. A quarter turn about z, (x,
        // y) to (-y, x), takes a box from (0, 0) to (2, 1) to one from (-1, 0) to (0, 2), yet lo
        // and hi themselves land on (0, 0) and (-1, 2).
        const PVector4 v = transform(node->getGlobalMatrix(), (corner & 1) != 0 ? hi.x : lo.x,
                                     (corner & 2) != 0 ? hi.y : lo.y, (corner & 4) != 0 ? hi.z : lo.z, 1.0f);
        // The first corner replaces the starting values; otherwise the origin would be drawn into
        // each box.
        a = corner == 0 ? v : PVector4{std::min(a.x, v.x), std::min(a.y, v.y), std::min(a.z, v.z), 1.0f};
        b = corner == 0 ? v : PVector4{std::max(b.x, v.x), std::max(b.y, v.y), std::max(b.z, v.z), 1.0f};
    }
    setBox(*p, a, b);
    return p;
}

// ---- Modifier callbacks --------------------------------------------------------

// The vertex count a packet's index stream may refer to: the shortest vertex
// stream, so that no index reaches past any of them.
uint32_t usableVertices(const uint32_t* sizes, uint32_t vertexStreams)
{
    // Needs at least one vertex stream. With 100 positions and 98 normals the answer is 98, so
    // vertices 98 and 99 cannot be referred to.
    uint32_t count = sizes[0];
    for (uint32_t s = 1; s < vertexStreams; ++s)
        count = std::min(count, sizes[s]);
    return count;
}

template <typename Index, uint32_t VertexStreams>
PResult packetSizes(PModifierNetworkInstance* /*instance*/, const void* const* inputs, const uint32_t* inputSizes,
                    PModifierPacketSizes* result)
{
    if (inputSizes == nullptr || result == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    // The outputs are sized by the longest vertex stream, while the indices are checked against
    // the shortest.
    uint32_t largest = 0;
    for (uint32_t s = 0; s < VertexStreams; ++s)
        largest = std::max(largest, inputSizes[s]);
    const uint32_t indexCount = inputSizes[VertexStreams];
    const uint32_t usable = usableVertices(inputSizes, VertexStreams);
    // The index stream follows the vertex streams. Sizes can be asked for without data: with null
    // inputs or a null index stream the check is skipped.
    const auto* indices = inputs != nullptr ? static_cast<const Index*>(inputs[VertexStreams]) : nullptr;
    if (indices != nullptr)
    {
        for (uint32_t i = 0; i < indexCount; ++i)
        {
            // The first bad index rejects the whole packet with an error, whereas cull merely
            // drops a triangle that has one.
            if (indices[i] >= usable)
            {
                PError::setLastError("Triangle index %u at position %u is not below the vertex count %u",
                                     uint32_t(indices[i]), i, usable);
                return PE_RESULT_CORRUPT_DATA_SOURCE;
            }
        }
    }
    // These are upper bounds for the case that nothing is culled; the counts really written come
    // from the return value of process.
    result->m_outputElementCount = largest;
    result->m_outputIndexCount = indexCount;
    // Sized from the longest stream, so it also covers the tables, which process lays out for the
    // shortest one.
    result->m_scratchBytes = PTriangleCulling::workMemorySize(largest);
    return PE_RESULT_NO_ERROR;
}

// Inputs and outputs: position, normal, (texture coordinate), indices.
template <typename Index, bool Textured>
uint64_t processCallback(const void* constants, uint32_t count, const void* const* inputs, void* const* outputs,
                         PModifierProcessContext* context)
{
    // Also the position of the index stream, in the inputs, the outputs and the sizes alike.
    constexpr uint32_t vertexStreams = Textured ? 3 : 2;
    if (constants == nullptr || inputs == nullptr || outputs == nullptr || context == nullptr ||
        context->m_inputSizes == nullptr || context->m_scratch == nullptr)
        return 0;
    (void)count;
    // The streams differ in length, so the sizes come from the context and the single count is not
    // used.
    const uint32_t* sizes = context->m_inputSizes;
    // Uses the same vertex limit as packetSizes. m_firstElement becomes the base vertex added to
    // each output index.
    return process(*static_cast<const PCullTriangleParameters*>(constants), usableVertices(sizes, vertexStreams),
                   static_cast<const float*>(inputs[0]), static_cast<const float*>(inputs[1]),
                   Textured ? static_cast<const float*>(inputs[2]) : nullptr,
                   static_cast<const Index*>(inputs[vertexStreams]), sizes[vertexStreams],
                   static_cast<float*>(outputs[0]), static_cast<float*>(outputs[1]),
                   Textured ? static_cast<float*>(outputs[2]) : nullptr, static_cast<Index*>(outputs[vertexStreams]),
                   context->m_scratch, context->m_firstElement);
}

// ---- Definitions -------------------------------------------------------------
// "WorldVertex", "WorldNormal" and "TriangleVertexIndex" are filled in by
// resolveRenderTypes; the same list serves as inputs and outputs.

PModifierStreamDefinition s_wsTexShort[] = {{nullptr, PDATATYPE_FLOAT3, 0},
                                            {nullptr, PDATATYPE_FLOAT3, 0},
                                            {&PRenderDataType::s_st, PDATATYPE_FLOAT2, 0},
                                            {nullptr, PDATATYPE_USHORT, 0}};
// The order of the entries is a contract with processCallback, which reads position, normal,
// optional texture coordinate and indices by place. The same holds for the other lists.
PModifierStreamDefinition s_wsTexInt[] = {{nullptr, PDATATYPE_FLOAT3, 0},
                                          {nullptr, PDATATYPE_FLOAT3, 0},
                                          {&PRenderDataType::s_st, PDATATYPE_FLOAT2, 0},
                                          {nullptr, PDATATYPE_UINT, 0}};
PModifierStreamDefinition s_wsShort[] = {
    {nullptr, PDATATYPE_FLOAT3, 0}, {nullptr, PDATATYPE_FLOAT3, 0}, {nullptr, PDATATYPE_USHORT, 0}};
PModifierStreamDefinition s_wsInt[] = {
    {nullptr, PDATATYPE_FLOAT3, 0}, {nullptr, PDATATYPE_FLOAT3, 0}, {nullptr, PDATATYPE_UINT, 0}};
// The local-space lists name their position and normal types right here; only the index entry at
// the end is left for resolveRenderTypes.
PModifierStreamDefinition s_lsTexShort[] = {{&PRenderDataType::s_vertex, PDATATYPE_FLOAT3, 0},
                                            {&PRenderDataType::s_normal, PDATATYPE_FLOAT3, 0},
                                            {&PRenderDataType::s_st, PDATATYPE_FLOAT2, 0},
                                            {nullptr, PDATATYPE_USHORT, 0}};
PModifierStreamDefinition s_lsTexInt[] = {{&PRenderDataType::s_vertex, PDATATYPE_FLOAT3, 0},
                                          {&PRenderDataType::s_normal, PDATATYPE_FLOAT3, 0},
                                          {&PRenderDataType::s_st, PDATATYPE_FLOAT2, 0},
                                          {nullptr, PDATATYPE_UINT, 0}};
PModifierStreamDefinition s_lsShort[] = {{&PRenderDataType::s_vertex, PDATATYPE_FLOAT3, 0},
                                         {&PRenderDataType::s_normal, PDATATYPE_FLOAT3, 0},
                                         {nullptr, PDATATYPE_USHORT, 0}};
PModifierStreamDefinition s_lsInt[] = {{&PRenderDataType::s_vertex, PDATATYPE_FLOAT3, 0},
                                       {&PRenderDataType::s_normal, PDATATYPE_FLOAT3, 0},
                                       {nullptr, PDATATYPE_UINT, 0}};
// The indices the cullers produce: a plain triangle list.
PModifierStreamDefinition s_indexShort = {&PRenderDataType::s_vertexIndex, PDATATYPE_USHORT, 0};
PModifierStreamDefinition s_indexInt = {&PRenderDataType::s_vertexIndex, PDATATYPE_UINT, 0};

template <typename Index, bool Textured>
struct Culler : PModifier
{
    // Ties the template arguments to the callbacks and stream counts: 4 streams with texture
    // coordinates, 3 without. The list passed in must have that length and an index type as wide
    // as Index, because it arrives as a bare pointer and nothing checks it.
    Culler(const char* name, PModifierParameterFunction parameters, PModifierStreamDefinition* streams)
        : PModifier(name, parameters, processCallback<Index, Textured>, Textured ? 4 : 3, Textured ? 4 : 3, streams,
                    streams, sizeof(Index) == 2 ? &s_indexShort : &s_indexInt, 0, nullptr, nullptr, packetSizes < Index,
                    Textured ? 3 : 2 >, PE_PRIMITIVE_TRIANGLES, 0, 0)
    {
    }
};

// The world-space cullers pair worldSpaceParameters with a world-space list. Mixing the two would
// test positions against planes in another space.
Culler<uint16_t, true> s_cullUShortWSTex("CullTriUShortWSTex", worldSpaceParameters, s_wsTexShort);
Culler<uint32_t, true> s_cullUIntWSTex("CullTriUIntWSTex", worldSpaceParameters, s_wsTexInt);
Culler<uint16_t, false> s_cullUShortWSUntex("CullTriUShortWSUntex", worldSpaceParameters, s_wsShort);
Culler<uint32_t, false> s_cullUIntWSUntex("CullTriUIntWSUntex", worldSpaceParameters, s_wsInt);
Culler<uint16_t, true> s_cullUShortLSTex("CullTriUShortLSTex", localSpaceParameters, s_lsTexShort);
Culler<uint32_t, true> s_cullUIntLSTex("CullTriUIntLSTex", localSpaceParameters, s_lsTexInt);
Culler<uint16_t, false> s_cullUShortLSUntex("CullTriUShortLSUntex", localSpaceParameters, s_lsShort);
Culler<uint32_t, false> s_cullUIntLSUntex("CullTriUIntLSUntex", localSpaceParameters, s_lsInt);

// The position is a sum: 4 for local space, 2 for untextured and 1 for 32-bit indices. The
// untextured 32-bit local-space culler is therefore at 7.
PModifier* const s_order[PTriangleCulling::c_count] = {
    &s_cullUShortWSTex, &s_cullUIntWSTex, &s_cullUShortWSUntex, &s_cullUIntWSUntex,
    &s_cullUShortLSTex, &s_cullUIntLSTex, &s_cullUShortLSUntex, &s_cullUIntLSUntex,
};
} // namespace

// ---- PCullTriangleParameters ----------------------------------------------------

uint32_t PCullTriangleParameters::cullTriangles(const float* positions, uint32_t vertexCount, const uint16_t* indices,
                                                uint16_t* out, uint32_t count) const
{
    // Culls only: the surviving indices keep their input numbering and no vertices are copied. The
    // result is the number of indices written, a multiple of three.
    return cull(*this, positions, vertexCount, indices, out, count);
}

uint32_t PCullTriangleParameters::cullTriangles(const float* positions, uint32_t vertexCount, const uint32_t* indices,
                                                uint32_t* out, uint32_t count) const
{
    return cull(*this, positions, vertexCount, indices, out, count);
}

void PCullTriangleParameters::planesFromMatrix(const PMatrix4& viewProjection, PVector4 planes[6])
{
    float m[16];
    // Relies on the matrix starting with its 16 floats, row after row.
    std::memcpy(m, &viewProjection, sizeof(m));
    // Columns of the memory-order matrix: c_k = (m[k], m[4 + k], m[8 + k], m[12 + k]).
    auto column = [&m](int k) { return PVector4{m[k], m[4 + k], m[8 + k], m[12 + k]}; };
    // With row vectors, clip coordinate k of a point is its dot product with column k, so c0 gives
    // x and c3 gives w.
    const PVector4 c0 = column(0), c1 = column(1), c2 = column(2), c3 = column(3);
    auto add = [](const PVector4& a, const PVector4& b, float s) {
        return PVector4{a.x + s * b.x, a.y + s * b.y, a.z + s * b.z, a.w + s * b.w};
    };
    // A point is inside when -w <= x <= w, and likewise for y and z. Each half of that becomes one
    // plane: w + x >= 0 is c3 + c0, and w - x >= 0 is c3 - c0. At this stage positive means
    // inside.
    const PVector4 raw[6] = {add(c3, c0, 1), add(c3, c0, -1), add(c3, c1, -1),
                             add(c3, c1, 1), add(c3, c2, 1),  add(c3, c2, -1)};
    for (int i = 0; i < 6; ++i)
    {
        const PVector4& q = raw[i];
        const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
        // A degenerate plane (no normal) would divide by zero: it culls
        // nothing instead.
        const float scale = length > 0.0f ? -1.0f / length : 0.0f;
        // The negative scale turns the planes round, so that positive means outside, as outcode
        // expects. For the identity the first plane (1, 0, 0, 1) becomes (-1, 0, 0, -1), and x =
        // -2 gives 2 - 1 = 1, outside. It also makes the normals unit length, which CullSpace
        // needs.
        planes[i] = PVector4{q.x * scale, q.y * scale, q.z * scale, q.w * scale};
    }
}

// ---- PTriangleCulling -------------------------------------------------------------

namespace PTriangleCulling
{
// Positions from c_count on give null, so no caller reads past the table.
PModifier* get(uint32_t position) { return position < c_count ? s_order[position] : nullptr; }

// Has to run before the render types in the stream lists are relied on: until then the index
// entries, and position and normal of the world-space lists, are null. The lists are filled in
// place.
void resolveRenderTypes()
{
    const PRenderDataType* worldVertex = PVertexModifiers::findBuiltInRenderType("WorldVertex");
    const PRenderDataType* worldNormal = PVertexModifiers::findBuiltInRenderType("WorldNormal");
    const PRenderDataType* triangleIndex = PVertexModifiers::findBuiltInRenderType("TriangleVertexIndex");
    // Each list: its index stream last; world-space lists start with
    // position and normal in world space.
    struct StreamList
    {
        PModifierStreamDefinition* m_streams;
        // Must equal the length of the array, which the pointer no longer knows; it is used to
        // find the last entry.
        uint32_t m_count;
        bool m_worldSpace;
    };
    const StreamList lists[] = {{s_wsTexShort, 4, true}, {s_wsTexInt, 4, true},    {s_wsShort, 3, true},
                                {s_wsInt, 3, true},      {s_lsTexShort, 4, false}, {s_lsTexInt, 4, false},
                                {s_lsShort, 3, false},   {s_lsInt, 3, false}};
    for (const StreamList& list : lists)
    {
        // Local-space lists are skipped because their first two entries already point at the
        // untransformed vertex and normal types.
        if (list.m_worldSpace)
        {
            list.m_streams[0].m_renderType = worldVertex;
            list.m_streams[1].m_renderType = worldNormal;
        }
        list.m_streams[list.m_count - 1].m_renderType = triangleIndex;
    }
}

uint32_t workMemorySize(uint32_t vertexCount)
{
    // Computed in 64 bits, so that neither the rounding nor the product wraps for huge counts.
    const uint64_t groups = (uint64_t(vertexCount) + 7) / 8;
    // A group of eight vertices needs eight entries in each of two tables: 2 * 8 * 2 = 32 bytes
    // with 16-bit entries, 2 * 8 * 4 = 64 with 32-bit ones. The limit must be the one process uses
    // to choose its table. With 16-bit entries, 100 vertices make 13 groups and 13 * 32 + 16 = 432
    // bytes.
    const uint64_t bytes = groups * (vertexCount <= c_maxShortRemapVertices ? 32 : 64) + 16;
    // Caps the result at the largest 32-bit value, where a plain cast would wrap to a small size.
    return bytes > UINT32_MAX ? UINT32_MAX : uint32_t(bytes);
}

} // namespace PTriangleCulling

} // namespace PSSG
