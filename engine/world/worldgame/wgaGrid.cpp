// wgaGrid.cpp
#include "engine/world/worldgame/wgaGrid.h"

#include "common/commoncore/tvMemory.h"

#include <atomic>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
// Set when the compiler says that it targets SSE2. Without it the four-wide functions below are
// not compiled, and the scalar passes do all the work.
#define WGA_GRID_SSE2 1
#endif

namespace Tarvel
{
namespace
{
constexpr const char* c_memoryTag = "wgaGrid";

#if defined(WGA_GRID_SSE2)
// Chooses the first-pass path for all cells together. It is atomic because several threads may
// query while it is read; relaxed order is enough, since it guards no other data and both paths
// give the same answer.
std::atomic<bool> s_simd{true};
#else
std::atomic<bool> s_simd{false};
#endif

// ---- Block layouts -----------------------------------------------------------------------------

// Point block: 256 points of four floats, 256 masks, 256 handle pointers.
constexpr size_t c_pointBytes = wgaPointGridCell::c_blockSize * 4 * sizeof(float);
// With 8-byte pointers this is 4096 + 1024 + 2048 = 7168 bytes. The masks end on a multiple of 8,
// so the pointers behind them are aligned relative to the block's start.
constexpr size_t c_pointBlockBytes = c_pointBytes + wgaPointGridCell::c_blockSize * sizeof(uint32_t) +
                                     wgaPointGridCell::c_blockSize * sizeof(wgaPointGridObjectHandle*);

float* pointsOf(void* data) { return static_cast<float*>(data); }
uint32_t* pointMasksOf(void* data) { return reinterpret_cast<uint32_t*>(static_cast<char*>(data) + c_pointBytes); }
wgaPointGridObjectHandle** pointHandlesOf(void* data)
{
    // The offset repeats the order points, masks, handles that c_pointBlockBytes adds up. A change
    // to the layout has to be made in both places and in pointMasksOf.
    return reinterpret_cast<wgaPointGridObjectHandle**>(static_cast<char*>(data) + c_pointBytes +
                                                        wgaPointGridCell::c_blockSize * sizeof(uint32_t));
}

// Box block: 32 pair groups of 12 four-float vectors (planes 1 to 4 of the
// even box as x, y, z and d vectors; planes 5 and 6 of both boxes, lanes 1-2
// even and 3-4 odd; planes 1 to 4 of the odd box), 64 masks, 64 handles.
constexpr uint32_t c_groupVectors = 12;
constexpr size_t c_groupBytes = wgaBoxGridCell::c_blockSize / 2 * c_groupVectors * 4 * sizeof(float);
// With 8-byte pointers: 32 groups of 192 bytes make 6144, then 256 for the masks and 512 for the
// handles, 6912 in all.
constexpr size_t c_boxBlockBytes = c_groupBytes + wgaBoxGridCell::c_blockSize * sizeof(uint32_t) +
                                   wgaBoxGridCell::c_blockSize * sizeof(wgaBoxGridObjectHandle*);

float* groupsOf(void* data) { return static_cast<float*>(data); }
uint32_t* boxMasksOf(void* data) { return reinterpret_cast<uint32_t*>(static_cast<char*>(data) + c_groupBytes); }
wgaBoxGridObjectHandle** boxHandlesOf(void* data)
{
    return reinterpret_cast<wgaBoxGridObjectHandle**>(static_cast<char*>(data) + c_groupBytes +
                                                      wgaBoxGridCell::c_blockSize * sizeof(uint32_t));
}

// Component (0 x, 1 y, 2 z, 3 d) of plane (0 to 5) of box in a block.
float& planeComponent(float* groups, uint32_t box, uint32_t plane, uint32_t component)
{
    // Boxes share a group in pairs. Box 3 lies in group 1 as the odd one, and its group starts at
    // vector 12, float 48.
    const uint32_t group = box / 2, odd = box & 1;
    // The plane number picks the lane, so one vector holds the same component of four planes. For
    // box 3, plane 1, component 0 this gives (12 + 8 + 0) * 4 + 1 = float 81.
    if (plane < 4)
        return groups[((group * c_groupVectors) + (odd != 0 ? 8 : 0) + component) * 4 + plane];
    // The last two planes of both boxes share the middle four vectors. For box 3, plane 5,
    // component 2 this gives (12 + 4 + 2) * 4 + 2 + 1 = float 75.
    return groups[((group * c_groupVectors) + 4 + component) * 4 + (odd != 0 ? 2 : 0) + (plane - 4)];
}

// A new zeroed block, so that a scan over its last group never reads
// undefined values.
void* newBlock(size_t bytes)
{
    void* data = TV_ALLOC(bytes, c_memoryTag);
    std::memset(data, 0, bytes);
    return data;
}

// The header array grown or shrunk to exactly count entries (freed at 0).
template <typename Header>
Header* resizeHeaders(Header* headers, uint32_t count)
{
    // An emptied cell goes back to a null array, the state it was constructed in.
    if (count == 0)
    {
        TV_FREE(headers);
        return nullptr;
    }
    // Reallocation may move the array, so a reference or pointer to a header taken before this
    // call must not be used after it. The headers are moved as raw bytes and must stay plain data.
    return static_cast<Header*>(
        CommonCore::memoryRealloc(headers, uint64_t(count) * sizeof(Header), __FILE__, __LINE__, c_memoryTag));
}

// The cells' block lists: appended with a new zeroed block, the emptied last
// block freed, all freed, and their entries counted.
template <typename Header>
Header& appendBlock(Header*& blocks, uint32_t& count, size_t bytes)
{
    // The array grows before the new header is written to its last slot. The header's index equals
    // its position, and it stays so because blocks are dropped from the end; point handles rely on
    // this to find their block.
    blocks = resizeHeaders(blocks, count + 1);
    blocks[count] = Header{count, newBlock(bytes), 0};
    return blocks[count++];
}

// Entries are taken out of the last block alone, so no other block can become empty. A cell that
// falls from 257 to 256 entries gives up its second block here, and the next add allocates one
// again.
template <typename Header>
void dropEmptyLastBlock(Header*& blocks, uint32_t& count)
{
    if (count == 0 || blocks[count - 1].m_count != 0)
        return;
    TV_FREE(blocks[count - 1].m_data);
    blocks = resizeHeaders(blocks, --count);
}

template <typename Header>
void freeBlocks(Header* blocks, uint32_t count)
{
    // The data blocks go first, since their addresses are kept in the header array. The caller's
    // pointer and count are left as they were, which suits the destructors that call this.
    for (uint32_t i = 0; i < count; ++i)
        TV_FREE(blocks[i].m_data);
    TV_FREE(blocks);
}

template <typename Header>
uint32_t countEntries(const Header* blocks, uint32_t count)
{
    uint32_t entries = 0;
    // The cost grows with the number of blocks, not of entries: each header already knows its own
    // count.
    for (uint32_t i = 0; i < count; ++i)
        entries += blocks[i].m_count;
    return entries;
}

// ---- First passes: one byte per entry, 1 when inside ----------------------------------------------

struct PointTest
{
    // The kind decides which of the fields below are read: the bounds for 0 and 2, the centre and
    // the squared radius for 1 and 2. All four components are compared for the bounds and the
    // sphere.
    int m_kind; // 0 box, 1 sphere, 2 cylinder
    float m_min[4];
    float m_max[4];
    float m_centre[4];
    float m_radiusSquared;
};

// The sums are taken in the same order on both paths, so they agree to the bit.
bool pointInside(const PointTest& test, const float* p)
{
    if (test.m_kind != 1)
    {
        // The comparison is written as "not inside" so that a NaN coordinate is refused, as it is
        // by the SIMD compares.
        for (int c = 0; c < 4; ++c)
            if (!(p[c] >= test.m_min[c] && p[c] <= test.m_max[c]))
                return false;
    }
    const float dx = p[0] - test.m_centre[0], dy = p[1] - test.m_centre[1];
    // A cylinder point has passed the bounds already, and z plays no part in the distance. With
    // the axis at (0, 0) and a squared radius of 25, a point at x 3, y 4 gives 9 + 16 = 25 and is
    // still inside.
    if (test.m_kind == 2)
        return dx * dx + dy * dy <= test.m_radiusSquared;
    if (test.m_kind == 1)
    {
        // The fourth component counts too. Stored points have 0 there, so a centre whose fourth
        // component is 2 would add 4 to every squared distance.
        const float dz = p[2] - test.m_centre[2], dw = p[3] - test.m_centre[3];
        return ((dx * dx + dy * dy) + dz * dz) + dw * dw <= test.m_radiusSquared;
    }
    return true;
}

void pointPassScalar(const PointTest& test, const float* points, uint32_t count, uint8_t* inside)
{
    for (uint32_t i = 0; i < count; ++i)
        inside[i] = pointInside(test, points + i * 4) ? 1 : 0;
}

// With a unit normal in n[0] to n[2] this is the signed distance of p from the plane, positive on
// the inner side. The fourth component of p is not read.
float planeSum(const float* n, const float* p) { return ((n[0] * p[0] + n[1] * p[1]) + n[2] * p[2]) + n[3]; }

void boxPassScalar(float* groups, uint32_t count, const float* point, uint8_t* inside)
{
    for (uint32_t box = 0; box < count; ++box)
    {
        bool in = true;
        // The loop ends at the first plane that refuses the point. A sum of exactly 0, a point on
        // the face, counts as inside; a NaN sum does not.
        for (uint32_t plane = 0; plane < 6 && in; ++plane)
        {
            const float n[4] = {planeComponent(groups, box, plane, 0), planeComponent(groups, box, plane, 1),
                                planeComponent(groups, box, plane, 2), planeComponent(groups, box, plane, 3)};
            in = planeSum(n, point) >= 0.0f;
        }
        inside[box] = in ? 1 : 0;
    }
}

#if defined(WGA_GRID_SSE2)
// The four bytes of a 4-bit movemask, one per lane.
struct LaneBytes
{
    // Indexed by the movemask, lane 0 in the lowest byte. Mask 5 (lanes 0 and 2) gives 0x00010001,
    // which a little-endian processor stores as the bytes 1, 0, 1, 0.
    uint32_t m_words[16];
    constexpr LaneBytes() : m_words()
    {
        for (uint32_t bits = 0; bits < 16; ++bits)
            m_words[bits] = (bits & 1) | ((bits >> 1) & 1) << 8 | ((bits >> 2) & 1) << 16 | ((bits >> 3) & 1) << 24;
    }
};
constexpr LaneBytes c_laneBytes;

// Blocks hold a multiple of four entries, so a whole step's bytes fit.
void writeBytes(int bits, uint8_t* inside) { std::memcpy(inside, &c_laneBytes.m_words[bits], 4); }

// The kind is a template argument so that its branches are settled at compile time and not in each
// step of the loop.
template <int Kind>
void pointPassSimdOf(const PointTest& test, const float* points, uint32_t count, uint8_t* inside)
{
    const __m128 minX = _mm_set1_ps(test.m_min[0]), minY = _mm_set1_ps(test.m_min[1]);
    const __m128 minZ = _mm_set1_ps(test.m_min[2]), minW = _mm_set1_ps(test.m_min[3]);
    const __m128 maxX = _mm_set1_ps(test.m_max[0]), maxY = _mm_set1_ps(test.m_max[1]);
    const __m128 maxZ = _mm_set1_ps(test.m_max[2]), maxW = _mm_set1_ps(test.m_max[3]);
    const __m128 cX = _mm_set1_ps(test.m_centre[0]), cY = _mm_set1_ps(test.m_centre[1]);
    const __m128 cZ = _mm_set1_ps(test.m_centre[2]), cW = _mm_set1_ps(test.m_centre[3]);
    const __m128 radius = _mm_set1_ps(test.m_radiusSquared);
    // The step always takes four entries, so a count of 5 reads entries 0 to 7 and writes 8 result
    // bytes. The capacity of 256 keeps both within bounds; callers must ignore the bytes from
    // count on, which come from zeroed or formerly used slots.
    for (uint32_t first = 0; first < count; first += 4)
    {
        // These loads need addresses on a 16-byte boundary, so the block itself has to start on
        // one; each point takes exactly 16 bytes.
        __m128 x = _mm_load_ps(points + first * 4), y = _mm_load_ps(points + first * 4 + 4);
        __m128 z = _mm_load_ps(points + first * 4 + 8), w = _mm_load_ps(points + first * 4 + 12);
        // Four points stored as x, y, z, w become one vector per component, so that each compare
        // below tests four points at once.
        _MM_TRANSPOSE4_PS(x, y, z, w);
        __m128 in;
        if constexpr (Kind != 1)
        {
            in = _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(x, minX), _mm_cmple_ps(x, maxX)),
                            _mm_and_ps(_mm_cmpge_ps(y, minY), _mm_cmple_ps(y, maxY)));
            in = _mm_and_ps(in, _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(z, minZ), _mm_cmple_ps(z, maxZ)),
                                           _mm_and_ps(_mm_cmpge_ps(w, minW), _mm_cmple_ps(w, maxW))));
        }
        if constexpr (Kind != 0)
        {
            const __m128 dx = _mm_sub_ps(x, cX), dy = _mm_sub_ps(y, cY);
            const __m128 flat = _mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy));
            // A cylinder narrows the result of the bounds test, while a sphere has no bounds and
            // sets the result itself.
            if constexpr (Kind == 2)
                in = _mm_and_ps(in, _mm_cmple_ps(flat, radius));
            else
            {
                const __m128 dz = _mm_sub_ps(z, cZ), dw = _mm_sub_ps(w, cW);
                in = _mm_cmple_ps(_mm_add_ps(_mm_add_ps(flat, _mm_mul_ps(dz, dz)), _mm_mul_ps(dw, dw)), radius);
            }
        }
        writeBytes(_mm_movemask_ps(in), inside + first);
    }
}

void pointPassSimd(const PointTest& test, const float* points, uint32_t count, uint8_t* inside)
{
    if (test.m_kind == 0)
        pointPassSimdOf<0>(test, points, count, inside);
    else if (test.m_kind == 1)
        pointPassSimdOf<1>(test, points, count, inside);
    else
        pointPassSimdOf<2>(test, points, count, inside);
}

__m128 planeSums(const float* vectors, __m128 px, __m128 py, __m128 pz)
{
    // Vectors 0 to 3 hold x, y, z and d of four planes, so the result has one plane sum per lane.
    // The additions follow the order in planeSum, which keeps both paths equal at the very edge of
    // a face.
    const __m128 xy = _mm_add_ps(_mm_mul_ps(_mm_load_ps(vectors), px), _mm_mul_ps(_mm_load_ps(vectors + 4), py));
    return _mm_add_ps(_mm_add_ps(xy, _mm_mul_ps(_mm_load_ps(vectors + 8), pz)), _mm_load_ps(vectors + 12));
}

void boxPassSimd(float* groups, uint32_t count, const float* point, uint8_t* inside)
{
    const __m128 px = _mm_set1_ps(point[0]), py = _mm_set1_ps(point[1]), pz = _mm_set1_ps(point[2]);
    const __m128 zero = _mm_setzero_ps();
    // Each step tests one pair group: 12 vectors, and three plane sums for two boxes.
    for (uint32_t box = 0; box < count; box += 2)
    {
        const float* group = groups + (box / 2) * c_groupVectors * 4;
        const int even = _mm_movemask_ps(_mm_cmpge_ps(planeSums(group, px, py, pz), zero));
        // Float 16 is vector 4, the start of the planes that both boxes share; float 32 below is
        // vector 8, where the odd box's first four planes begin.
        const int shared = _mm_movemask_ps(_mm_cmpge_ps(planeSums(group + 16, px, py, pz), zero));
        const int odd = _mm_movemask_ps(_mm_cmpge_ps(planeSums(group + 32, px, py, pz), zero));
        // A box needs its own four lanes and its two shared ones: lanes 0 and 1 (0x3) for the even
        // box, lanes 2 and 3 (0xC) for the odd. With even 0xF and shared 0x7 the even box is
        // inside and the odd one is not, whatever its own lanes say.
        inside[box] = even == 0xF && (shared & 0x3) == 0x3 ? 1 : 0;
        // With an odd count the last group has no second box in use. Its slot may hold zeros,
        // which pass every plane test, or the planes of a removed box, so its result is dropped.
        if (box + 1 < count)
            inside[box + 1] = odd == 0xF && (shared & 0xC) == 0xC ? 1 : 0;
    }
}
#endif

void pointPass(const PointTest& test, const float* points, uint32_t count, uint8_t* inside)
{
#if defined(WGA_GRID_SSE2)
    // Read once per block, so a change during a query takes effect at the next block and leaves
    // the results the same.
    if (s_simd.load(std::memory_order_relaxed))
    {
        pointPassSimd(test, points, count, inside);
        return;
    }
#endif
    pointPassScalar(test, points, count, inside);
}

void boxPass(float* groups, uint32_t count, const float* point, uint8_t* inside)
{
#if defined(WGA_GRID_SSE2)
    if (s_simd.load(std::memory_order_relaxed))
    {
        boxPassSimd(groups, count, point, inside);
        return;
    }
#endif
    boxPassScalar(groups, count, point, inside);
}

void copyVector(float* out, const PSSG::PVector4& v)
{
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
    out[3] = v.w;
}
} // namespace

// In a build without SSE2 the call has no effect, and wgaIsGridSimd goes on answering false even
// after enabling.
void wgaSetGridSimd(bool enabled)
{
#if defined(WGA_GRID_SSE2)
    s_simd.store(enabled, std::memory_order_relaxed);
#else
    (void)enabled;
#endif
}

bool wgaIsGridSimd() { return s_simd.load(std::memory_order_relaxed); }

// ---- Point cell ---------------------------------------------------------------------------------------

wgaPointGridCell::~wgaPointGridCell()
{
    // Owners that outlive the cell must not reach back into it.
    for (uint32_t b = 0; b < m_blockCount; ++b)
        for (uint32_t i = 0; i < m_blocks[b].m_count; ++i)
        {
            // The handles belong to the owners, so they are emptied and not freed; they must still
            // exist when the cell is destroyed. This has to happen before freeBlocks, which frees
            // the list they are found through.
            wgaPointGridObjectHandle* handle = pointHandlesOf(m_blocks[b].m_data)[i];
            handle->m_cell = nullptr;
            handle->m_point = nullptr;
        }
    freeBlocks(m_blocks, m_blockCount);
}

uint32_t wgaPointGridCell::getEntryCount() const { return countEntries(m_blocks, m_blockCount); }

// The entry goes to the end of the last block, so all blocks before it stay full. The handle must
// not be null or already hold an entry, as it has room for one place only.
void wgaPointGridCell::add(const PSSG::PVector4& point, uint32_t mask, wgaPointGridObjectHandle* handle)
{
    if (m_blockCount == 0 || m_blocks[m_blockCount - 1].m_count >= c_blockSize)
        (void)appendBlock(m_blocks, m_blockCount, c_pointBlockBytes);
    // Taken after appendBlock, which may have moved the header array.
    wgaPointGridBlockHeader& block = m_blocks[m_blockCount - 1];
    const uint32_t entry = block.m_count++;
    float* stored = pointsOf(block.m_data) + entry * 4;
    stored[0] = point.x;
    stored[1] = point.y;
    stored[2] = point.z;
    stored[3] = 0.0f;
    pointMasksOf(block.m_data)[entry] = mask;
    pointHandlesOf(block.m_data)[entry] = handle;
    handle->m_cell = this;
    handle->m_blockIndex = block.m_index;
    // The pointer leads straight into the block's data. It stays valid when the header array
    // moves, because the data blocks themselves do not.
    handle->m_point = stored;
}

void wgaPointGridCell::remove(wgaPointGridObjectHandle* handle)
{
    // A handle that is empty or belongs to another cell is left alone, so removing twice does
    // nothing the second time.
    if (handle == nullptr || handle->m_cell != this || handle->m_blockIndex >= m_blockCount)
        return;
    wgaPointGridBlockHeader& block = m_blocks[handle->m_blockIndex];
    // The entry number is not stored but follows from the address, at four floats a point: 40
    // floats from the start is entry 10.
    const uint32_t entry = uint32_t((handle->m_point - pointsOf(block.m_data)) / 4);
    // The last block may be the same as the entry's own. With 258 entries, removing entry 5 of
    // block 0 moves entry 1 of block 1 into its place and leaves one entry in block 1.
    wgaPointGridBlockHeader& last = m_blocks[m_blockCount - 1];
    const uint32_t lastEntry = last.m_count - 1;
    // The last entry fills the hole; its owner's handle follows it.
    float* to = pointsOf(block.m_data) + entry * 4;
    std::memcpy(to, pointsOf(last.m_data) + lastEntry * 4, 4 * sizeof(float));
    pointMasksOf(block.m_data)[entry] = pointMasksOf(last.m_data)[lastEntry];
    wgaPointGridObjectHandle* moved = pointHandlesOf(last.m_data)[lastEntry];
    pointHandlesOf(block.m_data)[entry] = moved;
    // When the last entry itself is removed, moved and handle are the same object. Its fields must
    // therefore be cleared after these two lines, or it would come out still pointing into the
    // block.
    moved->m_point = to;
    moved->m_blockIndex = block.m_index;
    --last.m_count;
    handle->m_cell = nullptr;
    handle->m_point = nullptr;
    handle->m_blockIndex = 0;
    // Comes last because it may free the last block and move the headers, after which block and
    // last no longer refer to anything.
    dropEmptyLastBlock(m_blocks, m_blockCount);
}

// Writes through the handle's pointer, so the entry keeps its cell, its mask and its place in the
// query order. A handle in no cell is ignored.
void wgaPointGridCell::s_move(wgaPointGridObjectHandle* handle, const PSSG::PVector4& point)
{
    if (handle == nullptr || handle->m_point == nullptr)
        return;
    handle->m_point[0] = point.x;
    handle->m_point[1] = point.y;
    handle->m_point[2] = point.z;
    handle->m_point[3] = 0.0f;
}

void wgaPointGridCell::query(Results& results, uint32_t mask, const Query& query) const
{
    PointTest test{};
    test.m_kind = query.m_kind == KIND_BOX ? 0 : (query.m_kind == KIND_SPHERE ? 1 : 2);
    // Bounds are copied with their fourth component, which is compared with the stored 0: a
    // minimum of 1 there would refuse every point.
    copyVector(test.m_min, query.m_minimum);
    copyVector(test.m_max, query.m_maximum);
    copyVector(test.m_centre, query.m_centre);
    test.m_radiusSquared = query.m_radiusSquared;
    // Sized for a full block because the SIMD pass writes in steps of four. It is not cleared,
    // since the pass fills at least the bytes read below.
    uint8_t inside[c_blockSize];
    for (uint32_t b = 0; b < m_blockCount; ++b)
    {
        const wgaPointGridBlockHeader& block = m_blocks[b];
        pointPass(test, pointsOf(block.m_data), block.m_count, inside);
        const uint32_t* masks = pointMasksOf(block.m_data);
        wgaPointGridObjectHandle* const* handles = pointHandlesOf(block.m_data);
        // Geometry is tested first for the whole block, then the masks for each entry. An entry or
        // a query with mask 0 finds no match. Results are appended to what the vector already
        // holds.
        for (uint32_t i = 0; i < block.m_count; ++i)
            if (inside[i] != 0 && (masks[i] & mask) != 0)
                results.push_back(handles[i]);
    }
}

void wgaPointGridCell::queryBox(Results& results, uint32_t mask, const PSSG::PVector4& minimum,
                                const PSSG::PVector4& maximum) const
{
    query(results, mask, Query{KIND_BOX, minimum, maximum, PSSG::PVector4{}, 0.0f});
}

void wgaPointGridCell::querySphere(Results& results, uint32_t mask, const PSSG::PVector4& centre,
                                   float radiusSquared) const
{
    // The zero bounds are placeholders: neither path compares them for a sphere.
    query(results, mask, Query{KIND_SPHERE, PSSG::PVector4{}, PSSG::PVector4{}, centre, radiusSquared});
}

void wgaPointGridCell::queryCylinder(Results& results, uint32_t mask, const PSSG::PVector4& minimum,
                                     const PSSG::PVector4& maximum, const PSSG::PVector4& axisPoint,
                                     float radiusSquared) const
{
    // The bounds close the cylinder at both ends in z, but they also apply in x and y. A box
    // narrower than the circle cuts pieces off it.
    query(results, mask, Query{KIND_CYLINDER, minimum, maximum, axisPoint, radiusSquared});
}

// ---- Box cell -----------------------------------------------------------------------------------------

wgaBoxGridCell::~wgaBoxGridCell()
{
    for (uint32_t b = 0; b < m_blockCount; ++b)
        for (uint32_t i = 0; i < m_blocks[b].m_count; ++i)
            boxHandlesOf(m_blocks[b].m_data)[i]->m_cell = nullptr;
    freeBlocks(m_blocks, m_blockCount);
}

uint32_t wgaBoxGridCell::getEntryCount() const { return countEntries(m_blocks, m_blockCount); }

// The indices are not checked and must name a stored box. Planes 0 to 5 are the -z, +z, -y, +y, -x
// and +x faces of the cube before the matrix is applied.
PSSG::PVector4 wgaBoxGridCell::getPlane(uint32_t block, uint32_t box, uint32_t plane) const
{
    float* groups = groupsOf(m_blocks[block].m_data);
    return PSSG::PVector4{planeComponent(groups, box, plane, 0), planeComponent(groups, box, plane, 1),
                          planeComponent(groups, box, plane, 2), planeComponent(groups, box, plane, 3)};
}

void wgaBoxGridCell::add(const PSSG::PMatrix4& matrix, uint32_t mask, wgaBoxGridObjectHandle* handle)
{
    if (m_blockCount == 0 || m_blocks[m_blockCount - 1].m_count >= c_blockSize)
        (void)appendBlock(m_blocks, m_blockCount, c_boxBlockBytes);
    wgaBoxGridBlockHeader& block = m_blocks[m_blockCount - 1];
    const uint32_t box = block.m_count++;

    // The cube's corners: bit 0 x, bit 1 y, bit 2 z; (x, y, z, 1) times the
    // matrix, divided by the fourth component.
    float corners[8][3];
    const PSSG::PVector4* r = matrix.m_rows;
    for (uint32_t k = 0; k < 8; ++k)
    {
        const float x = (k & 1) != 0 ? 1.0f : -1.0f, y = (k & 2) != 0 ? 1.0f : -1.0f, z = (k & 4) != 0 ? 1.0f : -1.0f;
        // Stays 1 when the matrix has 0, 0, 0, 1 as its fourth column. With an identity matrix
        // moved by 10 in x, corner 1 is (1, -1, -1) and lands at (11, -1, -1).
        const float w = x * r[0].w + y * r[1].w + z * r[2].w + r[3].w;
        corners[k][0] = (x * r[0].x + y * r[1].x + z * r[2].x + r[3].x) / w;
        corners[k][1] = (x * r[0].y + y * r[1].y + z * r[2].y + r[3].y) / w;
        corners[k][2] = (x * r[0].z + y * r[1].z + z * r[2].z + r[3].z) / w;
    }
    // The -z, +z, -y, +y, -x and +x faces; (C - A) x (B - A) points inwards.
    static constexpr uint32_t c_faces[6][3] = {{0, 2, 3}, {4, 5, 7}, {0, 1, 5}, {3, 2, 6}, {2, 0, 4}, {1, 3, 7}};
    float* groups = groupsOf(block.m_data);
    for (uint32_t plane = 0; plane < 6; ++plane)
    {
        const float* a = corners[c_faces[plane][0]];
        const float* b = corners[c_faces[plane][1]];
        const float* c = corners[c_faces[plane][2]];
        const float ca[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        const float ba[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        // For the identity matrix, face 0 has C - A = (2, 2, 0) and B - A = (0, 2, 0), which gives
        // (0, 0, 4), pointing from the -z face into the cube.
        float n[3] = {ca[1] * ba[2] - ca[2] * ba[1], ca[2] * ba[0] - ca[0] * ba[2], ca[0] * ba[1] - ca[1] * ba[0]};
        const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        float d = -1.0f;
        if (length > 0.0f)
        {
            for (float& value : n)
                value /= length;
            // Chosen so that corner A gives a sum of 0. In the same example the normal becomes (0,
            // 0, 1) and d is 1, so the test reads z + 1 >= 0.
            d = -(n[0] * a[0] + n[1] * a[1] + n[2] * a[2]);
        }
        // A face without area (a flat box) has no inside: the plane
        // (0, 0, 0, -1) refuses every point, where a zero normal would
        // accept all of them.
        for (uint32_t component = 0; component < 3; ++component)
            planeComponent(groups, box, plane, component) = n[component];
        planeComponent(groups, box, plane, 3) = d;
    }
    boxMasksOf(block.m_data)[box] = mask;
    boxHandlesOf(block.m_data)[box] = handle;
    handle->m_cell = this;
}

void wgaBoxGridCell::remove(wgaBoxGridObjectHandle* handle)
{
    if (handle == nullptr)
        return;
    // The handle knows its cell but not its block or entry, so the lists are searched from the
    // start; the time taken grows with the number of boxes.
    for (uint32_t b = 0; b < m_blockCount; ++b)
    {
        wgaBoxGridBlockHeader& block = m_blocks[b];
        wgaBoxGridObjectHandle** handles = boxHandlesOf(block.m_data);
        for (uint32_t box = 0; box < block.m_count; ++box)
        {
            if (handles[box] != handle)
                continue;
            wgaBoxGridBlockHeader& last = m_blocks[m_blockCount - 1];
            const uint32_t lastBox = last.m_count - 1;
            float* to = groupsOf(block.m_data);
            float* from = groupsOf(last.m_data);
            // The planes are copied one by one through planeComponent because the two boxes may
            // sit in different halves of their groups, where a block copy would not fit.
            for (uint32_t plane = 0; plane < 6; ++plane)
                for (uint32_t component = 0; component < 4; ++component)
                    planeComponent(to, box, plane, component) = planeComponent(from, lastBox, plane, component);
            boxMasksOf(block.m_data)[box] = boxMasksOf(last.m_data)[lastBox];
            // The owner of the moved box needs no update: its handle records the cell alone, and
            // that stays the same.
            handles[box] = boxHandlesOf(last.m_data)[lastBox];
            --last.m_count;
            handle->m_cell = nullptr;
            // Must follow every use of block, last and handles, as it may free or move what they
            // refer to. The return then ends the search, whose loop variables are no longer valid
            // either.
            dropEmptyLastBlock(m_blocks, m_blockCount);
            return;
        }
    }
}

void wgaBoxGridCell::queryPoint(Results& results, uint32_t mask, const PSSG::PVector4& point) const
{
    // Both passes take a plane's d as it is, without multiplying it by a fourth component, so the
    // 0 here only fills the array.
    const float p[4] = {point.x, point.y, point.z, 0.0f};
    uint8_t inside[c_blockSize];
    for (uint32_t b = 0; b < m_blockCount; ++b)
    {
        const wgaBoxGridBlockHeader& block = m_blocks[b];
        // One result byte per box, 1 when all six planes accept the point. The masks are applied
        // afterwards, as in the point cell's query.
        boxPass(groupsOf(block.m_data), block.m_count, p, inside);
        const uint32_t* masks = boxMasksOf(block.m_data);
        wgaBoxGridObjectHandle* const* handles = boxHandlesOf(block.m_data);
        for (uint32_t i = 0; i < block.m_count; ++i)
            if (inside[i] != 0 && (masks[i] & mask) != 0)
                results.push_back(handles[i]);
    }
}

} // namespace Tarvel
