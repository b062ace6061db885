// PSSGMemorySystem.h
// The engine heap, the one general-purpose allocator of the engine library
// (and, through forwarding, of the other two libraries): 60 size classes
// carved from 64 KiB-aligned chunks, and whole pages for larger requests.
// Blocks are 16-byte aligned unless a larger alignment is asked for; new
// blocks from PMalloc are filled with 0xCD. Running out of memory never
// returns null to the caller: the heap's out-of-memory report ends the
// process.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/os/PSSGMemoryPoison.h"

#include <cstddef>
#include <cstdint>

namespace PSSG
{
// Alignment below 16 is raised to 16. Null (nothing allocated, a message on
// the debug output) for an alignment that is not a power of two or above
// PMemorySystem::c_maxAlignment.
TV_EXPORT void* PMalloc(size_t size);
TV_EXPORT void* PMalloc(size_t size, size_t alignment);
// Size 0 frees (when not null) and returns null; a null block allocates.
// Reallocated memory is not filled. On a refused alignment the old block is
// left as it was and null is returned.
TV_EXPORT void* PRealloc(void* block, size_t size);
TV_EXPORT void* PRealloc(void* block, size_t size, size_t alignment);
// A new block of size bytes without the 0xCD fill, for buffers the caller
// overwrites at once: a reallocation of null (reallocated memory is not
// filled), except that size 0 still gets a block, as PMalloc gives one.
inline void* PMallocNoFill(size_t size) { return size != 0 ? PRealloc(nullptr, size) : PMalloc(0); }
// Null is ignored, and so is everything once the heap has been shut down.
TV_EXPORT void PFree(void* block);
// Total size recorded in the block header: the request plus the alignment
// reserve (16 for the default alignment). 0 for null.
TV_EXPORT size_t PMemSize(const void* block);
// Bytes the caller may use behind the pointer (never less than the request).
// 0 for null.
TV_EXPORT size_t PMemUsableSize(const void* block);

// Counters of one size class (a snapshot; see PMemorySystem::getClassStatistics).
struct PMemoryClassStatistics
{
    uint64_t blockSize;
    uint64_t lowerBlockSize; // block size of the class below, 0 for the first
    uint64_t chunkSize;
    uint64_t maxRequest; // largest total size the class serves (= blockSize)
    uint64_t peakChunkCount;
    uint64_t chunkCount;
    uint64_t freeBytes;         // free block bytes in this class's chunks
    uint64_t bytesInUse;        // block sizes of the blocks in use
    uint64_t requestedBytes;    // total sizes (request + alignment reserve) in use
    uint64_t wastedBytes;       // block size minus total size, summed
    uint64_t chunkOverhead;     // chunk bytes not usable for blocks (bitmap, trailer, tail)
    uint64_t alignmentOverhead; // distance from block start to user pointer, summed
    uint64_t blocksInUse;
    uint64_t fillHistogram[4]; // blocks by how far their total size reaches into the class's span
    uint32_t blocksPerChunk;
    uint32_t bitmapBytes; // occupancy bitmap size of each chunk
};

// Outcome of the last out-of-memory report.
struct PMemoryFailureReport
{
    uint64_t biggestFreeRun;  // largest run of free address space
    uint64_t freeRunsAtLeast; // free runs at least as large as the failed size
    uint64_t freeRunsSmaller; // non-empty free runs below it
    bool retrySucceeded;      // reserve and commit at once worked
    bool retryReserved;
    bool retryCommitted;
};

// The process-wide heap. Created by Tarvel::tviPreInitEngine or by the first
// allocation (on the main thread, before other threads exist); lives in
// static storage, never on itself. All members may be called from any
// thread; statistics are read without locking and may be momentarily
// inconsistent while other threads allocate.
class TV_EXPORT PMemorySystem
{
public:
    static constexpr uint32_t c_classCount = 60;
    // The distance from block start to user pointer is stored in one header
    // byte: 9 + padding, padding below the alignment.
    static constexpr size_t c_maxAlignment = 247;
    static constexpr size_t c_headerSize = 9;
    // What the memory report shows as page granularity.
    static constexpr uint64_t c_reportedPageSize = 4096;

    // The heap, or null before creation and after s_shutdown.
    static PMemorySystem* s_get();
    // The heap, created (and the string heap after it) when there is none.
    static PMemorySystem* s_create();
    // Destroys the string heap, then the heap (locks deleted; chunks stay
    // mapped as the process is ending). After it PFree does nothing. Runs at
    // process exit by itself; calling it again is harmless.
    static void s_shutdown();

    // Heap entry points (PMalloc without the 0xCD fill). allocate returns null
    // only for a refused alignment; lack of memory ends the process.
    static void* allocate(size_t size, size_t alignment);
    static void free(void* block);
    static void* reallocate(void* block, size_t size, size_t alignment);
    // Usable size behind the pointer; 0 for null.
    static size_t blockSize(const void* block);

    // Page-level memory for other allocators (string heap, stream buffers,
    // texture data). handle is unused. Null without a report when alignment
    // is neither 0 nor the page size, or size is 0 or not a multiple of the
    // page size. allocationType 0 = reserve and commit, protection 0 = read-
    // write. A failing VirtualAlloc runs the out-of-memory report. Committed
    // regions count as external memory. Never uses the string heap.
    static void* systemAlloc(void* handle, uint64_t size, uint64_t alignment, uint32_t allocationType,
                             uint32_t protection, void* address);
    // freeType 0 = release the whole region (size ignored); other types are
    // passed on with size. A region that was committed leaves the external
    // statistics. Null is ignored.
    static void systemFree(void* address, void* handle, uint64_t size, uint32_t freeType);
    // Always true.
    static bool memoryIsValidAddress(const void* address);
    // True for any non-null pointer (no further test is made).
    static bool memoryIsValidAllocatedMemory(const void* block);

    // ---- Statistics (sums over the classes plus the large blocks) ----------
    uint64_t getCommittedBytes() const;
    uint64_t getPeakUsage() const;
    uint64_t getFreeBytes() const;
    // Internal waste plus chunk overhead plus large-block page slack.
    uint64_t getLostBytes() const;
    uint64_t getRequestedBytes() const;
    uint64_t getAllocationCount() const;
    // Chunks plus large blocks.
    uint64_t getSystemBlockCount() const;
    // Both read together under the heap lock.
    void getAllocationCountAndHeaderOverhead(uint64_t& count, uint64_t& headerOverhead);
    uint64_t getPageGranularity() const { return c_reportedPageSize; }

    uint64_t getLargeCommittedBytes() const;
    uint64_t getLargePeakBytes() const;
    uint64_t getLargeRequestedBytes() const;
    uint64_t getLargeBlockCount() const;
    uint64_t getLargePageSlack() const;
    uint64_t getLargeHeaderOverhead() const;
    uint64_t getExternalBytes() const;
    uint64_t getExternalPeakBytes() const;
    uint64_t getExternalCount() const;

    // False for an index at or past c_classCount.
    bool getClassStatistics(uint32_t index, PMemoryClassStatistics& out) const;
    // Free bytes of the chunk holding this class block (a debugging aid);
    // 0 for null or a large block.
    uint64_t getChunkFreeBytes(const void* block) const;

    // ---- System memory figures ---------------------------------------------
    // Refreshes total physical memory and the memory not used by this process.
    void updateSystemMemory();
    uint64_t getTotalPhysical() const;
    // Total physical memory minus the working set, as of the last refresh.
    uint64_t getAvailablePhysical() const;
    // Lowest available figure seen (starts at 1999 MiB).
    uint64_t getLowestAvailablePhysical() const;
    // Reservation reported by the application environment; only read back.
    void setReportedReservation(uint64_t bytes);
    uint64_t getReportedReservation() const;

    // ---- Locks -------------------------------------------------------------
    // True when one of the heap's locks is held, by another thread (it
    // cannot be taken at once) or by the calling thread itself.
    bool isAnyLockHeld();
    // lockAll takes the heap lock, then the class locks in class order (the
    // crash handler holds them while it walks memory); unlockAll releases the
    // class locks first, then the heap lock.
    void lockAll();
    void unlockAll();

    // ---- Failures ----------------------------------------------------------
    // Message (static text, "" when none) and system error of the last failure.
    const char* getLastFailureMessage() const;
    uint32_t getLastFailureError() const;
    PMemoryFailureReport getLastFailureReport() const;

    // Installed by the crash handling; called during the out-of-memory report
    // before the message box.
    static void (*s_outOfMemoryCallback)();
    // When set, called instead of ending the process at the end of the
    // out-of-memory report (tests install one that throws). If it returns,
    // the process is ended anyway.
    static void (*s_terminateHook)(uint32_t exitCode);
    // Makes the heap's next count page reservations fail as if the system
    // had no memory left (tests only).
    static void s_failNextSystemAllocations(uint32_t count);

protected:
    PMemorySystem() = default;
    ~PMemorySystem() = default;
    PMemorySystem(const PMemorySystem&) = delete;
    PMemorySystem& operator=(const PMemorySystem&) = delete;
};

// Marks the engine-heap blocks that the calling thread allocates while the
// scope lives as kept on purpose until the process (or, for a thread's own
// buffer, the thread) ends: a process-wide table, a pool, a per-thread
// parser. The sanitizer build's count of blocks left in use at the end of a
// program leaves them out; a block made from a kept one by reallocation
// stays kept. why is a static text for the reader; a null why makes a scope
// that keeps nothing. Nothing in other builds.
#if defined(PSSG_HEAP_POISONING)
class TV_EXPORT PKeptMemoryScope
{
public:
    explicit PKeptMemoryScope(const char* why);
    ~PKeptMemoryScope();
    PKeptMemoryScope(const PKeptMemoryScope&) = delete;
    PKeptMemoryScope& operator=(const PKeptMemoryScope&) = delete;

private:
    bool m_active;
};
// Kept blocks still in use.
TV_EXPORT uint64_t PKeptBlockCount();
#else
class PKeptMemoryScope
{
public:
    explicit PKeptMemoryScope(const char*) {}
};
inline uint64_t PKeptBlockCount() { return 0; }
#endif

} // namespace PSSG

namespace Tarvel
{
// Creates the engine heap and then the string heap; nothing when the heap
// exists. Called first by the executable, harmless when called again.
TV_EXPORT void tviPreInitEngine();
} // namespace Tarvel
