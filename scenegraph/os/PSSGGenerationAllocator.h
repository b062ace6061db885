// PSSGGenerationAllocator.h
// Bump allocation for data that lives a few frames: blocks from the engine
// heap form a ring, allocations advance a pointer inside the current block
// and are never freed one by one. Its owner advances the generation (once a
// frame, typically); memory taken in generation G stays valid through G + 3,
// after which its block may be handed out again without clearing.
// An allocator belongs to one thread and takes no lock.
#pragma once

#include "scenegraph/os/PSSGResult.h"

#include <cstddef>
#include <cstdint>

namespace PSSG
{
class PGenerationAllocator
{
public:
    // Every block starts with this many bytes of header; its data follows.
    static constexpr uint32_t c_headerSize = 64;
    // Allocations are rounded to this and come out aligned to it.
    static constexpr uint32_t c_alignment = 16;
    // A block used in generation G is reused from generation G + 4 on.
    static constexpr uint32_t c_generationsKept = 3;
    // Largest single request: larger sizes answer null rather than wrap.
    static constexpr size_t c_maxAllocation = size_t(1) << 31;

    // An empty ring with a default block size of 0 (each block then fits
    // exactly the request that made it); call init to choose one.
    PGenerationAllocator();
    // Frees every block.
    ~PGenerationAllocator();
    PGenerationAllocator(const PGenerationAllocator&) = delete;
    PGenerationAllocator& operator=(const PGenerationAllocator&) = delete;

    // Forgets the ring (blocks held are freed first) and starts over with
    // generation 0 and blocks of defaultBlockSize bytes, header included
    // (negative counts as 0).
    void init(int32_t defaultBlockSize);

    // size bytes, 16-byte aligned, valid for this generation and the three
    // after it. Null when no block can be had or size is above
    // c_maxAllocation. Size 0 answers a valid address with no bytes behind it.
    void* allocate(size_t size);
    // Gives back the tail of the last allocation: true when pointer is the
    // last allocation and newSize, rounded up to 16, is below its size (the
    // free pointer moves back); else false and nothing changes. The recorded
    // size of the last allocation stays as it was.
    bool shrinkLast(void* pointer, size_t newSize);
    // Moves to generation + 1 and to a block for it; forgets the last
    // allocation. A block that cannot be had is taken at the next allocation.
    void nextGeneration();
    // Frees every block; the generation is kept.
    void freeAll();
    // Inserts a block of size bytes (header included, at least one aligned
    // unit of data) before the current one and makes it current. It counts
    // as reusable until something is allocated from it. 0; 5 for a size
    // that holds no data; 13 when the heap refuses.
    PResult addBlock(size_t size);
    // Frees the blocks whose data has expired (last used more than three
    // generations back), keeping the current block and every live one.
    // Answers the bytes given back.
    uint64_t trim();

    int32_t getGeneration() const { return m_generation; }
    int32_t getDefaultBlockSize() const { return m_defaultBlockSize; }
    // Sum of the sizes of the blocks in the ring, headers included.
    uint64_t getBytesInBlocks() const { return m_bytesInBlocks; }
    // Blocks in the ring (a walk: for reports and tests).
    uint32_t getBlockCount() const;
    // True when pointer lies in the data of a block of the ring (a walk).
    bool owns(const void* pointer) const;

private:
    struct PBlockHeader
    {
        int32_t m_lastUse; // generation of last use
        PBlockHeader* m_previous;
        PBlockHeader* m_next;
        uint8_t* m_end;  // one past the block's last byte; null for the sentinel
        uint8_t* m_free; // next free byte
    };
    static_assert(sizeof(PBlockHeader) <= c_headerSize, "the header must fit its reserve");

    static uint8_t* dataOf(PBlockHeader* block) { return reinterpret_cast<uint8_t*>(block) + c_headerSize; }
    // True when block has data, its last use lies more than three
    // generations before generation and its data holds size bytes.
    static bool isUsable(const PBlockHeader* block, int32_t generation, size_t size);
    // Makes a block fit for size bytes of generation current: the next
    // reusable one in the ring, or a new one in front of it. False when the
    // heap refuses.
    bool takeBlock(int32_t generation, size_t size);
    // A new block of bytes bytes linked in front of before; null when the
    // heap refuses.
    PBlockHeader* insertBlock(size_t bytes, PBlockHeader* before);
    void unlinkAndFree(PBlockHeader* block);

    PBlockHeader m_sentinel; // closes the ring; has no data
    PBlockHeader* m_current;
    int32_t m_generation;
    int32_t m_defaultBlockSize;
    uint64_t m_bytesInBlocks;
    void* m_lastAllocation;
    size_t m_lastAllocationSize; // rounded
};

} // namespace PSSG
