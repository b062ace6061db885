// tvArenaStringPool.h
// The string pool of a loaded data library: its texts, and the library's
// records, are carved from one reserved 20 MiB address range by moving a
// cursor and committing pages as it advances. Nothing is given back before
// the pool is destroyed, clear included; once the range is used up,
// allocate and addString answer null.
#pragma once

#include "common/commoncore/tvStringPool.h"

#include <cstdint>

namespace CommonCore
{
class TV_EXPORT tvArenaStringPool : public tvStringPool
{
public:
    static constexpr uint32_t PAGE_SIZE = 4096;
    // The most that one library's texts and records may take.
    static constexpr uint32_t RESERVED_SIZE = 0x1400000;

    // Reserves the whole range, without access; pages are committed on use.
    tvArenaStringPool();
    // Clears, then releases the range: every text and record from it dies.
    ~tvArenaStringPool() override;

    // size bytes from the range, 16-byte aligned when align16 is set. Null,
    // committing nothing more, for size 0 or when the pages left cannot
    // cover the request; earlier blocks stay valid either way.
    void* allocate(uint32_t size, bool align16);

    // allocate without alignment.
    char* allocateText(uint32_t size) override;
    // Does nothing: the space comes back when the range is released.
    void freeText(char* text) override;

    // Pages of the range not yet committed.
    uint32_t getPagesLeft() const { return m_pagesLeft; }

private:
    uint32_t m_pageSize = PAGE_SIZE;
    uint32_t m_reservedSize = RESERVED_SIZE;
    // Start of the reserved range.
    uint8_t* m_base = nullptr;
    // Filled in by the system allocation; kept for the release.
    void* m_systemBlock = nullptr;
    uint32_t m_pagesLeft = RESERVED_SIZE / PAGE_SIZE;
    // Next free byte.
    uint8_t* m_cursor = nullptr;
    // End of the committed pages; the cursor never passes it.
    uint8_t* m_committedEnd = nullptr;
};
} // namespace CommonCore
