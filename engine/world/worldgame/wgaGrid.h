// wgaGrid.h
// The cells the trigger system files its targets and static volumes in. A
// cell has no extent: it is a flat list of fixed-size blocks that a query
// scans completely, four entries at a time. A point cell holds points, a
// box cell oriented boxes (as their six face planes, normals pointing in).
// Every entry carries a mask and a pointer to a handle that lives in its
// owner; a query appends the handles of the entries inside its volume
// whose mask shares a bit with the query mask, in block order and within a
// block in entry order. All tests include their bounds.
// Cells carry no lock: they change on one thread while no query runs, and
// queries (const) may run on several threads at once, each with its own
// result vector.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvVector.h"
#include "scenegraph/nodes/PSSGNode.h"

#include <cstdint>

namespace Tarvel
{
class wgaBoxGridCell;
class wgaPointGridCell;

// Where a point cell keeps an owner's entry; a member of the owner. Empty
// (null cell and point) while the owner is in no cell.
struct wgaPointGridObjectHandle
{
    wgaPointGridCell* m_cell = nullptr;
    uint64_t m_blockIndex = 0;
    float* m_point = nullptr; // x, y, z, 0 inside the block
};

// The box cell an owner's box is in; a member of the owner (null: none). It
// records nothing of the box's place in the cell.
struct wgaBoxGridObjectHandle
{
    wgaBoxGridCell* m_cell = nullptr;
};

class TV_EXPORT wgaPointGridCell
{
public:
    // Entries of one block.
    static constexpr uint32_t c_blockSize = 256;

    struct wgaPointGridBlockHeader
    {
        uint64_t m_index; // the number of blocks when the block was made
        void* m_data;     // points, then masks, then handle pointers
        uint32_t m_count;
    };
    using Results = CommonCore::tvVector<wgaPointGridObjectHandle*>;

    wgaPointGridCell() = default;
    // Frees every block; the handles still in it are emptied.
    ~wgaPointGridCell();
    wgaPointGridCell(const wgaPointGridCell&) = delete;
    wgaPointGridCell& operator=(const wgaPointGridCell&) = delete;

    // Stores point (its fourth component as 0) with mask and fills handle.
    void add(const PSSG::PVector4& point, uint32_t mask, wgaPointGridObjectHandle* handle);
    // Removes the entry of handle in constant time (the last entry moves into
    // its place) and empties handle; call it through handle->m_cell.
    void remove(wgaPointGridObjectHandle* handle);
    // Moves the entry of a handle that is in a cell.
    static void s_move(wgaPointGridObjectHandle* handle, const PSSG::PVector4& point);

    // min <= p <= max on all four components (pass 0 as the fourth).
    void queryBox(Results& results, uint32_t mask, const PSSG::PVector4& minimum, const PSSG::PVector4& maximum) const;
    // The squared distance over the four components at most radiusSquared.
    void querySphere(Results& results, uint32_t mask, const PSSG::PVector4& centre, float radiusSquared) const;
    // The box test, and the squared distance to the axis point in x and y
    // at most radiusSquared (the axis is the z axis).
    void queryCylinder(Results& results, uint32_t mask, const PSSG::PVector4& minimum, const PSSG::PVector4& maximum,
                       const PSSG::PVector4& axisPoint, float radiusSquared) const;

    uint32_t getBlockCount() const { return m_blockCount; }
    const wgaPointGridBlockHeader& getBlock(uint32_t index) const { return m_blocks[index]; }
    uint32_t getEntryCount() const;

private:
    // The kinds of query; the first pass of each tests four points a step.
    enum Kind
    {
        KIND_BOX,
        KIND_SPHERE,
        KIND_CYLINDER,
    };
    struct Query
    {
        Kind m_kind;
        PSSG::PVector4 m_minimum;
        PSSG::PVector4 m_maximum;
        PSSG::PVector4 m_centre;
        float m_radiusSquared;
    };
    void query(Results& results, uint32_t mask, const Query& query) const;

    // The header array holds exactly m_blockCount entries (null for none).
    wgaPointGridBlockHeader* m_blocks = nullptr;
    uint32_t m_blockCount = 0;
};

class TV_EXPORT wgaBoxGridCell
{
public:
    // Boxes of one block.
    static constexpr uint32_t c_blockSize = 64;

    struct wgaBoxGridBlockHeader
    {
        uint64_t m_index;
        void* m_data; // 32 pair groups of 12 vectors, then masks, then handle pointers
        uint32_t m_count;
    };
    using Results = CommonCore::tvVector<wgaBoxGridObjectHandle*>;

    wgaBoxGridCell() = default;
    // Frees every block; the handles still in it are emptied.
    ~wgaBoxGridCell();
    wgaBoxGridCell(const wgaBoxGridCell&) = delete;
    wgaBoxGridCell& operator=(const wgaBoxGridCell&) = delete;

    // Stores the box that matrix (row vectors) maps the cube [-1, 1]^3 to,
    // with mask, and sets handle to this cell.
    void add(const PSSG::PMatrix4& matrix, uint32_t mask, wgaBoxGridObjectHandle* handle);
    // Finds the box of handle (a search), moves the last box into its place
    // and empties handle; nothing when the cell does not hold it.
    void remove(wgaBoxGridObjectHandle* handle);
    // Boxes that contain x, y and z of point.
    void queryPoint(Results& results, uint32_t mask, const PSSG::PVector4& point) const;

    uint32_t getBlockCount() const { return m_blockCount; }
    const wgaBoxGridBlockHeader& getBlock(uint32_t index) const { return m_blocks[index]; }
    uint32_t getEntryCount() const;
    // The plane (nx, ny, nz, d) of a stored box, for tests and tools.
    PSSG::PVector4 getPlane(uint32_t block, uint32_t box, uint32_t plane) const;

private:
    wgaBoxGridBlockHeader* m_blocks = nullptr;
    uint32_t m_blockCount = 0;
};

// The 4-wide SIMD path of the first query pass (on by default where the
// processor has it) or the scalar path, which gives the same answers; for
// tests and benchmarks, before queries run.
TV_EXPORT void wgaSetGridSimd(bool enabled);
TV_EXPORT bool wgaIsGridSimd();

} // namespace Tarvel
