// PSSGFreeList.h
// Pools of equal-sized blocks for the scene graph's many small objects: a
// pool grows in runs of blocks and hands blocks out by a pointer pop, so
// allocate and free are constant time. PFreeList and PFreeListCounted take
// no lock (their owner serialises them); only PFreeListThreadSafe may be
// shared between threads. Also here: the per-frame scratch heap and the
// memory allocation group table read by the engine's memory report.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/os/PSSGOS.h"
#include "scenegraph/os/PSSGResult.h"

#include <cstddef>
#include <cstdint>

namespace PSSG
{
// A pool of blocks of one size. Blocks are not constructed or cleared; a
// free block's first pointer-sized word links it to the next free block.
// Derived classes may replace where runs come from (allocateRun/freeRun); a
// derived class that does must call releaseRuns in its own destructor, as the
// base destructor can only reach the base freeRun.
class PFreeList
{
public:
    // One run of blocks obtained by a single allocateRun.
    struct PRun
    {
        void* m_start;
        void* m_cookie; // what allocateRun handed back with the memory
        int32_t m_count;
    };

    // elementSize is raised to 8 (a free block holds a pointer). An
    // initialCount of 0 makes the first run use growth as well. Allocates
    // nothing.
    TV_EXPORT PFreeList(int32_t elementSize, int32_t growth, const char* typeName, int32_t initialCount);
    // Gives every run back (through the base freeRun) and frees the run array.
    TV_EXPORT virtual ~PFreeList();

    PFreeList(const PFreeList&) = delete;
    PFreeList& operator=(const PFreeList&) = delete;

    // Memory for a run of size bytes, or null; cookie is passed back to
    // freeRun. The base class takes it from the engine heap.
    TV_EXPORT virtual void* allocateRun(size_t size, void** cookie);
    TV_EXPORT virtual void freeRun(void* memory, void* cookie, size_t size);

    // A block, growing the pool by one run when no block is free; null when
    // the run cannot be allocated (or growth is not positive).
    TV_EXPORT void* allocate();
    // Returns a block that came from this pool (not checked).
    TV_EXPORT void free(void* block);
    // Adds one run of count blocks, linked in address order in front of the
    // free list. False when count is not positive or no memory can be had.
    TV_EXPORT bool allocateBlock(int32_t count);
    // PE_RESULT_NO_ERROR when every block is free, else PE_RESULT_UNKNOWN_ERROR.
    // quick only looks at the in-use count; otherwise every block of every
    // run is looked up on the free list.
    TV_EXPORT PResult reportUnfreed(bool quick) const;
    // Gives back every run whose blocks are all free. Blocks on the free list
    // that lie in no run are dropped. Nothing changes when the bookkeeping
    // memory cannot be had.
    TV_EXPORT void purgeMemory();
    // Gives back every run, blocks in use or not: for owners that never
    // free blocks one by one and drop them all at once (they must not touch
    // any block afterwards). The pool stays usable and grows again.
    void releaseAll() { releaseRuns(); }

    // The pool lives as long as the process (or until its owner's
    // terminate): its runs are kept on purpose, which the sanitizer build's
    // count of blocks left in use at the end of a program takes into account.
    // why is a static text.
    void keepRunsFor(const char* why) { m_keptBecause = why; }

    int32_t getElementSize() const { return m_elementSize; }
    int32_t getRunCount() const { return m_runCount; }
    const PRun* getRuns() const { return m_runs; }
    int32_t getInUseCount() const { return m_inUse; }
    const char* getTypeName() const { return m_typeName; }

    // Pool objects themselves live on the engine heap.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* memory);

protected:
    // Gives every run to freeRun, frees the run array and empties the pool.
    void releaseRuns();

    void* m_head;                        // first free block, or null
    int32_t m_elementSize;               // bytes per block
    int32_t m_growth;                    // blocks added when the pool runs empty
    const char* m_typeName;              // for reports; not owned, must outlive the pool
    const char* m_keptBecause = nullptr; // see keepRunsFor
    int32_t m_runCount;
    PRun* m_runs;           // m_runCount records, engine heap; null when there is no run
    int32_t m_inUse;        // blocks handed out and not yet returned
    int32_t m_initialCount; // size of the first run, 0 = growth
};

// A pool that also counts the blocks out now and the most ever out at once.
class PFreeListCounted : public PFreeList
{
public:
    TV_EXPORT PFreeListCounted(int32_t elementSize, int32_t growth, const char* typeName);

    TV_EXPORT void* allocate();
    TV_EXPORT void free(void* block);

    int32_t getCurrent() const { return m_current; }
    int32_t getPeak() const { return m_peak; }

protected:
    int32_t m_current;
    int32_t m_peak;
};

// A pool that any thread may use: every operation, growth included, runs
// under the pool's own recursive lock.
class PFreeListThreadSafe : public PFreeList
{
public:
    TV_EXPORT PFreeListThreadSafe(int32_t elementSize, int32_t growth, const char* typeName, int32_t initialCount);
    // Frees all runs, then closes the lock.
    TV_EXPORT ~PFreeListThreadSafe() override;

    TV_EXPORT void* allocate();
    TV_EXPORT void free(void* block);
    TV_EXPORT bool allocateBlock(int32_t count);
    TV_EXPORT PResult reportUnfreed(bool quick);
    TV_EXPORT void purgeMemory();

private:
    PCriticalSectionSemaphore m_lock;
};

// A chained bump allocator for memory that lives until the next reset (the
// application resets it once per frame). Nothing is freed singly; a request
// that does not fit goes to the next heap of the chain, created on demand.
// Not thread-safe.
class PScratchHeap
{
public:
    // Block size used when 0 is asked for.
    static constexpr size_t kDefaultBlockSize = 131072;

    // blockSize is rounded up to a multiple of 16; 0 means kDefaultBlockSize.
    // The block itself is allocated on first use.
    TV_EXPORT explicit PScratchHeap(size_t blockSize = 0);
    // Frees the block and every heap chained behind this one.
    TV_EXPORT virtual ~PScratchHeap();

    PScratchHeap(const PScratchHeap&) = delete;
    PScratchHeap& operator=(const PScratchHeap&) = delete;

    // size rounded up to a multiple of 16 bytes, 16-byte aligned; valid until
    // reset. Null when no memory can be had.
    TV_EXPORT void* allocate(size_t size);
    // Empties every heap of the chain; their blocks are kept for reuse.
    TV_EXPORT void reset();

    size_t getBlockSize() const { return m_blockSize; }
    size_t getUsed() const { return m_used; }
    PScratchHeap* getNext() const { return m_next; }

    // Heaps of the chain live on the engine heap.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* memory);

private:
    unsigned char* m_block; // engine heap, null until first use
    size_t m_blockSize;
    size_t m_used;
    PScratchHeap* m_next; // owned
};

// The allocations recorded for one group (a name, or a source location).
// Figures are signed: a difference of two tables may be negative.
struct PMemoryAllocationGroup
{
    const char* m_name; // null for a group known only by its source location
    const char* m_file;
    int32_t m_line;
    int32_t m_count;       // allocations
    int64_t m_bytes;       // byte total
    int64_t m_secondBytes; // the part of m_bytes the group's owner accounts for separately
};

// Running sums of the standard report callback.
struct PMemoryAllocationReportTotals
{
    int64_t m_bytes;
    int64_t m_count;
};

// Called once per reported group with the caller's user data.
using PMemoryAllocationReportCallback = void (*)(const PMemoryAllocationGroup& group, void* userData);

// The allocation groups, kept in map order: named groups by name (ignoring
// case), then unnamed groups by line and file (ignoring case). Group name and
// file texts are not copied: they must outlive the table (they are the
// recording code's literals). Not thread-safe.
class PMemoryAllocationGroupTable
{
public:
    // Sort keys of report.
    enum : int32_t
    {
        kSortBytesAscending = 1,
        kSortBytesDescending = 2,
        kSortCountAscending = 3,
        kSortCountDescending = 4,
    };

    PMemoryAllocationGroupTable() = default;
    TV_EXPORT ~PMemoryAllocationGroupTable();

    PMemoryAllocationGroupTable(const PMemoryAllocationGroupTable&) = delete;
    PMemoryAllocationGroupTable& operator=(const PMemoryAllocationGroupTable&) = delete;

    TV_EXPORT void clear();
    // Adds the figures to the group with the same key, creating it when
    // needed. PE_RESULT_OUT_OF_MEMORY when an entry cannot be allocated.
    TV_EXPORT PResult record(const char* name, const char* file, int32_t line, int32_t count, int64_t bytes,
                             int64_t secondBytes);
    // Calls callback for the first limit groups in sortKey order (any other
    // key: map order; limit 0 or above the count: all of them). Returns the
    // number of groups reported; 0 when the sort copy cannot be allocated.
    TV_EXPORT int32_t report(int32_t sortKey, PMemoryAllocationReportCallback callback, void* userData,
                             int32_t limit) const;
    // Makes this table hold, per group, after's figures minus before's
    // (groups in both only when the count or byte total differs). The tables
    // must be distinct from this one (else PE_RESULT_INVALID_ARGUMENT).
    // PE_RESULT_OUT_OF_MEMORY when an entry cannot be allocated (the table
    // then holds what was done so far).
    TV_EXPORT PResult difference(const PMemoryAllocationGroupTable& before, const PMemoryAllocationGroupTable& after);
    // Byte total less the second byte figure of the group named "Bullet"
    // (any case); 0 when there is none.
    TV_EXPORT int32_t physicsBytes() const;

    int32_t getCount() const { return m_count; }
    // Group i in map order; null when i is out of range.
    const PMemoryAllocationGroup* getGroup(int32_t index) const
    {
        return index >= 0 && index < m_count ? &m_groups[index] : nullptr;
    }

    // The standard callback: adds the group's byte total and count to the
    // PMemoryAllocationReportTotals that userData points to, and passes the
    // report line to the scene-graph debug print.
    TV_EXPORT static void s_reportGroup(const PMemoryAllocationGroup& group, void* userData);

private:
    // Index of the group with the key of probe, or of where it would go;
    // found tells which.
    int32_t search(const PMemoryAllocationGroup& probe, bool& found) const;
    PResult insertAt(int32_t index, const PMemoryAllocationGroup& group);

    PMemoryAllocationGroup* m_groups = nullptr; // engine heap, sorted in map order
    int32_t m_count = 0;
    int32_t m_capacity = 0;
};

} // namespace PSSG
