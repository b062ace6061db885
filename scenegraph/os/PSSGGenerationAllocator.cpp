// PSSGGenerationAllocator.cpp
#include "scenegraph/os/PSSGGenerationAllocator.h"

#include "scenegraph/os/PSSGMemorySystem.h"

#include <algorithm>

namespace PSSG
{
namespace
{
// A block made for one use counts as that many generations old, so it is
// reusable at once.
constexpr uint32_t c_newBlockAge = 16;

// Adds 15, then clears the low four bits: 1 becomes 16, 17 becomes 32, and 0 stays 0. The mask
// repeats c_alignment as a literal, so the two must change together.
size_t roundUp(size_t size) { return (size + PGenerationAllocator::c_alignment - 1) & ~size_t(15); }

// Generations wrap: ages are unsigned differences.
int32_t olderBy(int32_t generation, uint32_t age) { return int32_t(uint32_t(generation) - age); }
} // namespace

// The sentinel starts linked to itself with a null m_end, so ring walks end at once and the first
// allocation goes to takeBlock.
PGenerationAllocator::PGenerationAllocator()
    : m_sentinel{0, &m_sentinel, &m_sentinel, nullptr, nullptr}, m_current(&m_sentinel), m_generation(0),
      m_defaultBlockSize(0), m_bytesInBlocks(0), m_lastAllocation(nullptr), m_lastAllocationSize(0)
{
}

PGenerationAllocator::~PGenerationAllocator() { freeAll(); }

void PGenerationAllocator::init(int32_t defaultBlockSize)
{
    // Every pointer handed out before this call becomes invalid here.
    freeAll();
    m_generation = 0;
    m_defaultBlockSize = std::max(defaultBlockSize, 0);
}

bool PGenerationAllocator::isUsable(const PBlockHeader* block, int32_t generation, size_t size)
{
    // Must come first: the sentinel's null m_end would make the size computed below meaningless.
    if (block->m_end == nullptr)
        return false;
    // A block last used in generation 4 is refused in generation 7 (age 3) and accepted in
    // generation 8 (age 4).
    if (uint32_t(generation) - uint32_t(block->m_lastUse) <= c_generationsKept)
        return false;
    const uint8_t* data = reinterpret_cast<const uint8_t*>(block) + c_headerSize;
    return size_t(block->m_end - data) >= size;
}

PGenerationAllocator::PBlockHeader* PGenerationAllocator::insertBlock(size_t bytes, PBlockHeader* before)
{
    PBlockHeader* block = static_cast<PBlockHeader*>(PMalloc(bytes));
    if (block == nullptr)
        return nullptr;
    // In generation 0 this stores -16, so isUsable sees an age of 16.
    block->m_lastUse = olderBy(m_generation, c_newBlockAge);
    block->m_end = reinterpret_cast<uint8_t*>(block) + bytes;
    block->m_free = dataOf(block);
    block->m_next = before;
    // The old predecessor must be read before before->m_previous is overwritten. In an empty ring
    // before is the sentinel, and both its links end up at the new block.
    block->m_previous = before->m_previous;
    before->m_previous->m_next = block;
    before->m_previous = block;
    m_bytesInBlocks += bytes;
    return block;
}

// Leaves m_current alone, so a caller that frees the current block must reset it.
void PGenerationAllocator::unlinkAndFree(PBlockHeader* block)
{
    block->m_previous->m_next = block->m_next;
    block->m_next->m_previous = block->m_previous;
    m_bytesInBlocks -= uint64_t(block->m_end - reinterpret_cast<uint8_t*>(block));
    PFree(block);
}

bool PGenerationAllocator::takeBlock(int32_t generation, size_t size)
{
    PBlockHeader* candidate = m_current->m_next;
    if (candidate == &m_sentinel)
        candidate = candidate->m_next; // the sentinel again when the ring is empty
    // Only this one candidate is tried. If it is live or too small, a new block goes in front of
    // it, and it stays next in line.
    if (!isUsable(candidate, generation, size))
    {
        // With a default of 4096, a 112-byte request makes a 4096-byte block, while 5008 bytes
        // make one of 5072.
        const size_t bytes = std::max(size_t(m_defaultBlockSize), size + c_headerSize);
        candidate = insertBlock(bytes, candidate);
        if (candidate == nullptr)
            return false;
    }
    candidate->m_lastUse = generation;
    // Old contents are dropped here without being cleared. State changes only after success, so a
    // failed call leaves the current block in place.
    candidate->m_free = dataOf(candidate);
    m_current = candidate;
    return true;
}

void* PGenerationAllocator::allocate(size_t size)
{
    // Checked before rounding, so that neither roundUp nor the added header can overflow.
    if (size > c_maxAllocation)
        return nullptr;
    const size_t rounded = roundUp(size);
    // The sentinel has no data: the first allocation of an empty ring takes
    // a block like any that does not fit.
    const bool fits = m_current->m_end != nullptr && size_t(m_current->m_end - m_current->m_free) >= rounded;
    if (!fits && !takeBlock(m_generation, rounded))
        return nullptr;
    void* result = m_current->m_free;
    m_current->m_free += rounded;
    // A block added by addBlock becomes live with its first allocation.
    m_current->m_lastUse = m_generation;
    m_lastAllocation = result;
    m_lastAllocationSize = rounded;
    return result;
}

bool PGenerationAllocator::shrinkLast(void* pointer, size_t newSize)
{
    // The null test matters because m_lastAllocation is itself null after a generation change, and
    // null would then match.
    if (pointer == nullptr || pointer != m_lastAllocation || newSize > c_maxAllocation)
        return false;
    const size_t rounded = roundUp(newSize);
    if (rounded >= m_lastAllocationSize)
        return false;
    // Valid because the last allocation is always in m_current: whatever else moves m_current also
    // clears or replaces the record. Shrinking 112 bytes to 50 keeps 64 and returns 48.
    m_current->m_free = static_cast<uint8_t*>(pointer) + rounded;
    return true;
}

void PGenerationAllocator::nextGeneration()
{
    // Goes through unsigned because signed overflow is undefined; ages stay right across the wrap.
    m_generation = int32_t(uint32_t(m_generation) + 1u);
    m_lastAllocation = nullptr;
    m_lastAllocationSize = 0;
    // Without a block now, the next allocation tries again.
    takeBlock(m_generation, 0);
}

void PGenerationAllocator::freeAll()
{
    while (m_sentinel.m_next != &m_sentinel)
        unlinkAndFree(m_sentinel.m_next);
    // m_current may point at a block just freed, so it must return to the sentinel.
    m_current = &m_sentinel;
    m_lastAllocation = nullptr;
    m_lastAllocationSize = 0;
}

PResult PGenerationAllocator::addBlock(size_t size)
{
    if (size < c_headerSize + c_alignment || size > c_maxAllocation + c_headerSize)
        return PE_RESULT_INVALID_ARGUMENT;
    // The former current block becomes the new one's successor, hence the next candidate for
    // takeBlock.
    PBlockHeader* block = insertBlock(size, m_current);
    if (block == nullptr)
        return PE_RESULT_OUT_OF_MEMORY;
    m_current = block;
    // shrinkLast would otherwise set the new block's free pointer to an address in the old block.
    m_lastAllocation = nullptr;
    m_lastAllocationSize = 0;
    return PE_RESULT_NO_ERROR;
}

uint64_t PGenerationAllocator::trim()
{
    const uint64_t before = m_bytesInBlocks;
    PBlockHeader* block = m_current->m_next;
    while (block != m_current)
    {
        // Read before the block can be freed, since its header goes with it.
        PBlockHeader* next = block->m_next;
        // Only expired data may go: a block used in the last four
        // generations still holds memory its users may read.
        if (block != &m_sentinel && isUsable(block, m_generation, 0))
            unlinkAndFree(block);
        block = next;
    }
    return before - m_bytesInBlocks;
}

uint32_t PGenerationAllocator::getBlockCount() const
{
    uint32_t count = 0;
    for (const PBlockHeader* block = m_sentinel.m_next; block != &m_sentinel; block = block->m_next)
        ++count;
    return count;
}

bool PGenerationAllocator::owns(const void* pointer) const
{
    const uint8_t* address = static_cast<const uint8_t*>(pointer);
    for (const PBlockHeader* block = m_sentinel.m_next; block != &m_sentinel; block = block->m_next)
    {
        const uint8_t* data = reinterpret_cast<const uint8_t*>(block) + c_headerSize;
        // The whole data area counts, including bytes not yet allocated and expired data; the
        // header does not.
        if (address >= data && address < block->m_end)
            return true;
    }
    return false;
}

} // namespace PSSG
