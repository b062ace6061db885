// uioFileSystemMemoryCache.h
// The memory-cache file system: files that are blocks of memory registered by
// their owners (pack archives held in memory), served by the immediate
// "Memory Cache" driver. Every read is bounded by the block: a read past the
// end gets what is left and says how much. The owner keeps the block alive
// and unchanged while files over it are open.
#pragma once

#include "common/commoncore/tvVector.h"
#include "common/utility/uio/uioFileSystemInterface.h"
#include "scenegraph/os/PSSGOS.h"

#include <cstdint>

namespace Tarvel
{
// A registered block.
struct uioSCacheEntry
{
    const void* block;
    uint64_t size; // bytes
};

class uioMemoryCache : public uioFileSystemInterface
{
public:
    static constexpr uint32_t c_sectorSize = 4096;
    // Seek offsets, read as unsigned numbers, must stay below this.
    static constexpr uint64_t c_maxSeek = 2147483648ull;

    // driver is not owned.
    explicit uioMemoryCache(uioMediaDriver* driver);
    ~uioMemoryCache() override;

    // Creates the lock: 0, or 1 when it cannot be created.
    uioEResult initialize() override;
    void shutdown() override;
    uioMediaDriver* getMediaDriver() override { return m_mediaDriver; }

    // Registers the block and opens a file over its first size bytes. The
    // caller keeps owning the block. 2 for a null block or output.
    uioEResult openMemoryBlock(const void* block, uint64_t size, bool shared, uioFile** file);

    // Frees the cursor and the file, never the block. 0 (7 for null).
    uioEResult close(uioFile* file) override;
    uioEResult getSize(uioFile* file, uint64_t* size) override;
    // 19 for offsets at or above c_maxSeek as unsigned (every negative one
    // too); 14 outside [0, size]; the cursor then stays.
    uioEResult seek(uioFile* file, int64_t offset, uint32_t origin) override;
    uioEResult tell(uioFile* file, uint64_t* position) override;
    uint32_t getNativePathLength(const char* path, uint32_t length) override;
    void buildNativePath(char* out, const char* path, uint32_t length) override;
    void buildNativePathWide(char16_t* out, const char* path, uint32_t length) override;
    uint32_t normaliseSeparators(char* path, uint32_t length) override
    {
        (void)path;
        return length;
    }
    uint32_t getSectorSize() override { return c_sectorSize; }
    // Copies min(size, bytes left) and advances; 0 bytes at the end. 0.
    uioEResult readAtCurrent(uioFile* file, void* buffer, uint64_t size, uint64_t* count) override;

    // The number of blocks registered so far (the list only grows).
    uint32_t getEntryCount();

private:
    // A memory-cache file's cursor.
    struct Cursor
    {
        const uint8_t* start;
        const uint8_t* current;
    };

    PSSG::PCriticalSectionSemaphore m_lock;
    CommonCore::tvVector<uioSCacheEntry> m_entries;
};

} // namespace Tarvel
