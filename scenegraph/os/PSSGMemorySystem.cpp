// PSSGMemorySystem.cpp
// The engine heap: size classes over bitmap chunks, whole-page large blocks,
// external page accounting and the out-of-memory report.
#include "scenegraph/os/PSSGMemorySystem.h"

#include "platform/win32/plDebug.h"
#include "platform/win32/plSystem.h"
#include "platform/win32/plVirtualMemory.h"
#include "scenegraph/os/PSSGMemoryPoison.h"
#include "scenegraph/os/PSSGOS.h"
#include "scenegraph/os/PSSGStringHeap.h"

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(PSSG_HEAP_POISONING)
#include <mutex>
#include <unordered_set>
#endif

namespace PSSG
{
namespace
{
// Room for more classes than are set up; only c_classCount are used.
constexpr uint32_t c_maxClassCount = 100;
constexpr uint64_t c_firstBlockSize = 16;
constexpr float c_growthFactor = 0.125f;
// Chunks never go below this, so small classes still get thousands of blocks.
constexpr uint64_t c_minChunkSize = 262144;
constexpr uint64_t c_chunkBlocksAtLeast = 20;
// Chunks are reserved on the system's allocation granularity, and the block
// header stores the 64 KiB unit of the chunk in which a block starts.
constexpr uint64_t c_chunkUnit = 65536;
// Trailer plus bitmap always keep at least this much at the chunk end.
constexpr uint64_t c_chunkTailMin = 128;
constexpr uint64_t c_largePageSize = 4096;
constexpr uint32_t c_reciprocalShift = 40;
// Total sizes are stored in 56 bits of the block header.
constexpr uint64_t c_maxTotalSize = (uint64_t(1) << 56) - 1;
// 1999 MiB: the starting point of the lowest available physical figure.
constexpr uint64_t c_initialLowestAvailable = 0x7CF00000;
constexpr uint32_t c_outOfMemoryExitCode = 1;
constexpr uint32_t c_noMemoryError = ENOMEM;

const char* const c_nodeAllocFailure = "Node alloc - VirtualAlloc";
const char* const c_bigAllocFailure = "Big memory alloc - VirtualAlloc";
const char* const c_systemAllocFailure = "System alloc - VirtualAlloc";

struct PListNode
{
    PListNode* next;
    PListNode* prev;
};

// The last 56 bytes of every chunk. Its list node links the chunk into one
// of its class's two lists.
struct PChunkTrailer : PListNode
{
    uint64_t chunkStart;
    uint64_t chunkSize;
    uint64_t blockSize;
    uint64_t bitmapBytes;
    uint64_t freeBytes;
};
static_assert(sizeof(PChunkTrailer) == 56, "the chunk trailer is seven 64-bit words");

void listInit(PListNode& sentinel) { sentinel.next = sentinel.prev = &sentinel; }

void listUnlink(PListNode* node)
{
    node->prev->next = node->next;
    node->next->prev = node->prev;
}

void listInsertAfter(PListNode* position, PListNode* node)
{
    node->prev = position;
    node->next = position->next;
    position->next->prev = node;
    position->next = node;
}

// Each record on its own cache lines: threads working in neighbouring classes
// must not fight over one line. Within a record, what every operation writes
// (lock, lists, scan hint, counters) is kept apart from what is set up once
// and only read afterwards, so that the read-only line stays shared in every
// core's cache while the written lines move with the lock.
struct alignas(64) PSizeClass
{
    // First line: taken and written by every allocation and free.
    PCriticalSection lock;
    PListNode partial; // chunks with free blocks, ascending free bytes from the head
    PListNode full;
    // Where the bitmap scan of scanChunk may start: every bitmap byte below
    // scanStart is full. Lets a nearly full chunk find its lowest free block
    // without walking the full words again on every allocation.
    const void* scanChunk;
    uint32_t scanStart;

    // Next two lines: the counters (the largest request the class serves is
    // its block size, so it needs no counter of its own).
    uint64_t blocksInUse;
    uint64_t bytesInUse;
    uint64_t requestedBytes;
    uint64_t wastedBytes;
    uint64_t alignmentOverhead;
    uint64_t freeBytes;
    uint64_t fillHistogram[4];
    uint64_t chunkCount;
    uint64_t peakChunkCount;
    uint64_t chunkOverhead;
    const char* failureMessage;
    uint32_t failureError;

    // Last line: set up once.
    alignas(64) uint64_t blockSize;
    uint64_t lowerBlockSize;
    uint64_t chunkSize;
    uint64_t usableBytes; // blocksPerChunk x blockSize
    // ceil(2^40 / blockSize): block offsets within a chunk (below 2^21) are
    // exact multiples of the block size, so a multiply and shift finds the
    // block number without a slow 64-bit division.
    uint64_t blockReciprocal;
    uint32_t blocksPerChunk;
    uint32_t bitmapBytes;
    // Smallest (total size - lower block size) that lands in histogram
    // buckets 1, 2 and 3: the single-precision ratio worked out once, so
    // the hot path compares integers and gets the very same bucket.
    uint32_t fillThreshold[3];
};
static_assert(sizeof(PSizeClass) == 256, "a size class is four cache lines");

// Reads the three header fields in front of a user pointer.
struct PBlockHeader
{
    uint64_t totalSize;
    uint32_t unitIndex;
    uint32_t distance;
};

// One 8-byte word and the distance byte. The sanitizer build marks headers
// unusable and would check a memcpy there, so it goes byte by byte inside an
// unchecked function (the compiler does not join those loops into one load).
PSSG_HEAP_INTERNAL inline PBlockHeader readHeader(const void* block)
{
    const uint8_t* header = static_cast<const uint8_t*>(block) - PMemorySystem::c_headerSize;
    uint64_t word = 0;
#if defined(PSSG_HEAP_POISONING)
    for (int byte = 0; byte < 8; ++byte)
        word |= uint64_t(header[byte]) << (8 * byte);
#else
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the header word is little-endian");
    std::memcpy(&word, header, sizeof(word));
#endif
    return PBlockHeader{word & c_maxTotalSize, uint32_t(word >> 56), header[8]};
}

PSSG_HEAP_INTERNAL inline void writeHeader(uint8_t* user, uint64_t totalSize, uint32_t unitIndex, uint32_t distance)
{
    const uint64_t word = totalSize | (uint64_t(unitIndex) << 56);
    uint8_t* header = user - PMemorySystem::c_headerSize;
#if defined(PSSG_HEAP_POISONING)
    for (int byte = 0; byte < 8; ++byte)
        header[byte] = uint8_t(word >> (8 * byte));
#else
    std::memcpy(header, &word, sizeof(word));
#endif
    user[-1] = uint8_t(distance);
}

// Distance from a block start to the user pointer: the 9 header bytes plus
// the padding that aligns the pointer.
inline uint64_t userDistance(uint64_t blockStart, uint64_t alignment)
{
    const uint64_t padding = (0 - (blockStart + PMemorySystem::c_headerSize)) & (alignment - 1);
    return padding + PMemorySystem::c_headerSize;
}

// Bucket of the fill histogram: how far the total size reaches into the span
// between the class below and this class, in quarters, as the ratio
// (total - lower) / (block - lower) computed in single precision says.
inline uint32_t fillBucketByRatio(uint64_t total, uint64_t lower, uint64_t block)
{
    const float fill = float(total - lower) / float(block - lower);
    return fill < 0.25f ? 0 : fill < 0.5f ? 1 : fill < 0.75f ? 2 : 3;
}

inline uint64_t roundUp(uint64_t value, uint64_t multiple) { return (value + multiple - 1) / multiple * multiple; }

void setFillThresholds(PSizeClass& sizeClass)
{
    uint32_t bucket = 0;
    const uint64_t span = sizeClass.blockSize - sizeClass.lowerBlockSize;
    for (uint64_t reach = 0; reach <= span && bucket < 3; ++reach)
    {
        while (bucket < 3 && fillBucketByRatio(sizeClass.lowerBlockSize + reach, sizeClass.lowerBlockSize,
                                               sizeClass.blockSize) > bucket)
            sizeClass.fillThreshold[bucket++] = uint32_t(reach);
    }
    while (bucket < 3)
        sizeClass.fillThreshold[bucket++] = uint32_t(span + 1);
}

inline uint32_t fillBucket(const PSizeClass& sizeClass, uint64_t total)
{
    const uint64_t reach = total - sizeClass.lowerBlockSize;
    return uint32_t(reach >= sizeClass.fillThreshold[0]) + uint32_t(reach >= sizeClass.fillThreshold[1]) +
           uint32_t(reach >= sizeClass.fillThreshold[2]);
}

// Test hook: page reservations of the heap that are to fail.
std::atomic<uint32_t> s_failingAllocations{0};

void* heapVirtualAlloc(void* address, size_t size, uint32_t type, uint32_t protection)
{
    uint32_t pending = s_failingAllocations.load(std::memory_order_relaxed);
    while (pending != 0)
    {
        if (s_failingAllocations.compare_exchange_weak(pending, pending - 1))
        {
            Platform::plSetLastError(c_noMemoryError);
            return nullptr;
        }
    }
    return Platform::plVirtualAlloc(address, size, type, protection);
}

} // namespace

// The heap's state; the public class only carries the operations.
class PMemorySystemState final : public PMemorySystem
{
public:
    PSizeClass m_classes[c_maxClassCount];
    uint32_t m_classCount;
    float m_growthFactor;

    // Large blocks and external pages.
    uint64_t m_largeCommitted;
    uint64_t m_largePeak;
    uint64_t m_largeRequested;
    uint64_t m_largeCount;
    uint64_t m_largePageSlack;
    uint64_t m_externalBytes;
    uint64_t m_externalPeak;
    uint64_t m_externalCount;
    uint64_t m_largeCount2; // kept equal to m_largeCount
    uint64_t m_largeHeaderOverhead;

    uint64_t m_availablePhysical;
    uint64_t m_lowestAvailablePhysical;
    uint64_t m_totalPhysical;
    uint64_t m_refreshResetFigure;
    uint64_t m_reportedReservation;
    uint64_t m_pageSize;

    PCriticalSection m_lock; // guards the large-block and external counters

    const char* m_failureMessage;
    uint32_t m_failureError;
    std::atomic<uint32_t> m_reportGuard;
    PMemoryFailureReport m_report;

    // Class of each total size, indexed by (size + 15) / 16: block sizes are
    // multiples of 16, so this gives the first class whose block is large
    // enough, as a scan of the block sizes would.
    uint8_t m_classOfUnits[86592 / 16 + 1];

    PMemorySystemState();
    void destroy();

    uint64_t largestClassSize() const { return m_classes[m_classCount - 1].blockSize; }
    PSizeClass& classFor(uint64_t totalSize) { return m_classes[m_classOfUnits[(totalSize + 15) >> 4]]; }

    void* allocateBlock(size_t size, size_t alignment);
    void freeBlock(void* block);
    // The rarer paths, kept out of the two above so that the common class
    // block costs no spills of registers they would need.
    [[gnu::noinline]] void* allocateLarge(size_t size, size_t alignment, uint64_t total);
    [[gnu::noinline]] void freeLarge(uint64_t blockStart, uint64_t total, uint32_t distance);
    [[gnu::noinline]] void releaseChunk(PSizeClass& sizeClass, PChunkTrailer* trailer, uint64_t chunkStart);
    [[gnu::noinline]] PChunkTrailer* newChunk(PSizeClass& sizeClass);
    void refresh();
    [[noreturn]] void outOfMemory(uint64_t size, uint64_t request, const char* message, uint32_t error);
};

namespace
{
alignas(PMemorySystemState) unsigned char s_storage[sizeof(PMemorySystemState)];
std::atomic<PMemorySystemState*> s_heap{nullptr};
std::atomic<bool> s_creating{false};
// Set by s_shutdown: blocks can no longer be told apart from another heap's.
std::atomic<bool> s_ended{false};
bool s_exitHandlerRegistered = false;

void exitHandler() { PMemorySystem::s_shutdown(); }

inline PMemorySystemState* heap()
{
    PMemorySystemState* current = s_heap.load(std::memory_order_acquire);
    if (current != nullptr)
        return current;
    return static_cast<PMemorySystemState*>(PMemorySystem::s_create());
}

inline PMemorySystemState& state(PMemorySystem* self) { return *static_cast<PMemorySystemState*>(self); }
inline const PMemorySystemState& state(const PMemorySystem* self)
{
    return *static_cast<const PMemorySystemState*>(self);
}

// Refuses alignments whose padding would not fit the header's distance byte.
bool acceptAlignment(size_t& alignment)
{
    if (alignment < 16)
        alignment = 16;
    if ((alignment & (alignment - 1)) != 0 || alignment > PMemorySystem::c_maxAlignment)
    {
        char text[160];
        std::snprintf(text, sizeof(text),
                      "PMemorySystem: alignment %zu refused (a power of two up to 128 is required)\n", alignment);
        Platform::plOutputDebugString(text);
        return false;
    }
    return true;
}

} // namespace

void (*PMemorySystem::s_outOfMemoryCallback)() = nullptr;
void (*PMemorySystem::s_terminateHook)(uint32_t) = nullptr;

void PMemorySystem::s_failNextSystemAllocations(uint32_t count)
{
    s_failingAllocations.store(count, std::memory_order_relaxed);
}

// ---- Construction -----------------------------------------------------------

PMemorySystemState::PMemorySystemState()
{
    for (PSizeClass& sizeClass : m_classes)
    {
        std::memset(static_cast<void*>(&sizeClass), 0, sizeof(sizeClass));
        listInit(sizeClass.partial);
        listInit(sizeClass.full);
        sizeClass.failureMessage = "";
    }
    m_classCount = 0;
    m_largeCommitted = m_largePeak = m_largeRequested = m_largeCount = m_largePageSlack = 0;
    m_externalBytes = m_externalPeak = m_externalCount = m_largeCount2 = m_largeHeaderOverhead = 0;
    m_availablePhysical = m_totalPhysical = m_refreshResetFigure = m_reportedReservation = 0;
    m_lowestAvailablePhysical = c_initialLowestAvailable;
    m_lock.initialize();
    m_failureMessage = "";
    m_failureError = 0;
    m_reportGuard.store(0);
    m_report = PMemoryFailureReport{};

    refresh();
    m_pageSize = Platform::plGetPageSize();
    m_growthFactor = c_growthFactor;

    uint64_t size = c_firstBlockSize;
    uint64_t lower = 0;
    for (uint32_t index = 0; index < c_classCount; ++index)
    {
        PSizeClass& sizeClass = m_classes[index];
        sizeClass.lock.initialize();
        sizeClass.blockSize = size;
        sizeClass.lowerBlockSize = lower;
        const uint64_t wanted =
            size * c_chunkBlocksAtLeast > c_minChunkSize ? size * c_chunkBlocksAtLeast : c_minChunkSize;
        sizeClass.chunkSize = roundUp(wanted, c_chunkUnit);
        const uint64_t bitmapBytes = 4 * (((sizeClass.chunkSize - c_chunkTailMin) / size + 31) / 32);
        const uint64_t tail =
            bitmapBytes + sizeof(PChunkTrailer) > c_chunkTailMin ? bitmapBytes + sizeof(PChunkTrailer) : c_chunkTailMin;
        sizeClass.bitmapBytes = uint32_t(bitmapBytes);
        sizeClass.blocksPerChunk = uint32_t((sizeClass.chunkSize - tail) / size);
        sizeClass.usableBytes = uint64_t(sizeClass.blocksPerChunk) * size;
        setFillThresholds(sizeClass);
        sizeClass.blockReciprocal = ((uint64_t(1) << c_reciprocalShift) + size - 1) / size;

        // The growth is computed in single precision on purpose: the class
        // sizes are part of the heap's observable layout.
        lower = size;
        const uint64_t grown = uint64_t((1.0f + m_growthFactor) * float(size));
        size = roundUp(grown, 16);
    }
    m_classCount = c_classCount;

    uint32_t classIndex = 0;
    for (uint32_t units = 0; units < sizeof(m_classOfUnits); ++units)
    {
        while (m_classes[classIndex].blockSize < uint64_t(units) * 16)
            ++classIndex;
        m_classOfUnits[units] = uint8_t(classIndex);
    }
}

void PMemorySystemState::destroy()
{
    m_lock.lock();
    m_lock.unlock();
    m_lock.terminate();
    // Threads that outlive main (detached operations ending) may still be
    // inside a class operation: passing through each lock once lets them
    // leave it before the lock is deleted under them.
    for (uint32_t index = 0; index < m_classCount; ++index)
    {
        m_classes[index].lock.lock();
        m_classes[index].lock.unlock();
        m_classes[index].lock.terminate();
    }
}

PMemorySystem* PMemorySystem::s_get() { return s_heap.load(std::memory_order_acquire); }

PMemorySystem* PMemorySystem::s_create()
{
    PMemorySystemState* current = s_heap.load(std::memory_order_acquire);
    if (current != nullptr)
        return current;
    // Creation normally happens on the main thread before others exist; the
    // flag only keeps a careless early start from building two heaps.
    bool expected = false;
    while (!s_creating.compare_exchange_weak(expected, true, std::memory_order_acquire))
    {
        expected = false;
        if ((current = s_heap.load(std::memory_order_acquire)) != nullptr)
            return current;
    }
    current = s_heap.load(std::memory_order_acquire);
    if (current == nullptr)
    {
        current = new (s_storage) PMemorySystemState();
        s_heap.store(current, std::memory_order_release);
        if (!s_exitHandlerRegistered)
        {
            s_exitHandlerRegistered = true;
            std::atexit(exitHandler);
        }
        s_creating.store(false, std::memory_order_release);
        // The string heap takes its pages from systemAlloc, which finds the
        // heap published above.
        PStringHeap2::s_create();
        return current;
    }
    s_creating.store(false, std::memory_order_release);
    return current;
}

void PMemorySystem::s_shutdown()
{
    PMemorySystemState* current = s_heap.load(std::memory_order_acquire);
    if (current == nullptr)
        return;
    PStringHeap2::s_destroy();
    s_ended.store(true, std::memory_order_release);
    s_heap.store(nullptr, std::memory_order_release);
    current->destroy();
    current->~PMemorySystemState();
}

// ---- Memory figures ---------------------------------------------------------

void PMemorySystemState::refresh()
{
    Platform::plMemoryStatus status{};
    if (Platform::plGlobalMemoryStatus(&status))
        m_totalPhysical = status.totalPhysical;
    const uint64_t workingSet = Platform::plGetProcessWorkingSet();
    m_availablePhysical = m_totalPhysical > workingSet ? m_totalPhysical - workingSet : 0;
    if (m_availablePhysical < m_lowestAvailablePhysical)
        m_lowestAvailablePhysical = m_availablePhysical;
    m_refreshResetFigure = 0;
}

void PMemorySystem::updateSystemMemory() { state(this).refresh(); }
uint64_t PMemorySystem::getTotalPhysical() const { return state(this).m_totalPhysical; }
uint64_t PMemorySystem::getAvailablePhysical() const { return state(this).m_availablePhysical; }
uint64_t PMemorySystem::getLowestAvailablePhysical() const { return state(this).m_lowestAvailablePhysical; }
void PMemorySystem::setReportedReservation(uint64_t bytes) { state(this).m_reportedReservation = bytes; }
uint64_t PMemorySystem::getReportedReservation() const { return state(this).m_reportedReservation; }

// ---- Allocation -------------------------------------------------------------

PChunkTrailer* PMemorySystemState::newChunk(PSizeClass& sizeClass)
{
    uint8_t* chunk = static_cast<uint8_t*>(heapVirtualAlloc(
        nullptr, sizeClass.chunkSize, Platform::plMemReserve | Platform::plMemCommit, Platform::plPageReadWrite));
    if (chunk == nullptr)
    {
        sizeClass.failureMessage = c_nodeAllocFailure;
        sizeClass.failureError = Platform::plGetLastError();
        return nullptr;
    }
    auto* trailer = reinterpret_cast<PChunkTrailer*>(chunk + sizeClass.chunkSize - sizeof(PChunkTrailer));
    trailer->chunkStart = reinterpret_cast<uint64_t>(chunk);
    trailer->chunkSize = sizeClass.chunkSize;
    trailer->blockSize = sizeClass.blockSize;
    trailer->bitmapBytes = sizeClass.bitmapBytes;
    trailer->freeBytes = sizeClass.usableBytes;
    // Fresh pages are zero already; the clear keeps the bitmap right should
    // the platform ever hand out recycled memory.
    std::memset(reinterpret_cast<uint8_t*>(trailer) - sizeClass.bitmapBytes, 0, sizeClass.bitmapBytes);

    // Nothing up to the bitmap belongs to a caller yet.
    PPoisonMemory(chunk, sizeClass.chunkSize - sizeof(PChunkTrailer) - sizeClass.bitmapBytes);

    ++sizeClass.chunkCount;
    if (sizeClass.chunkCount > sizeClass.peakChunkCount)
        sizeClass.peakChunkCount = sizeClass.chunkCount;
    sizeClass.freeBytes += sizeClass.usableBytes;
    sizeClass.chunkOverhead += sizeClass.chunkSize - sizeClass.usableBytes;
    listInsertAfter(&sizeClass.partial, trailer);
    return trailer;
}

// Lowest clear bit in a bitmap of 32-bit words (read two at a time), from
// byte offset start (a multiple of 8). The caller knows one exists there.
inline uint32_t findFreeBlock(const uint8_t* bitmap, uint32_t bitmapBytes, uint32_t start)
{
    uint32_t offset = start;
    for (; offset + 8 <= bitmapBytes; offset += 8)
    {
        uint64_t bits;
        std::memcpy(&bits, bitmap + offset, sizeof(bits));
        if (bits != ~uint64_t(0))
            return offset * 8 + uint32_t(__builtin_ctzll(~bits));
    }
    uint32_t bits;
    std::memcpy(&bits, bitmap + offset, sizeof(bits));
    return offset * 8 + uint32_t(__builtin_ctz(~bits));
}

void* PMemorySystemState::allocateBlock(size_t size, size_t alignment)
{
    const uint64_t reserve = alignment == 16 ? 16 : alignment + 8;
    if (size > c_maxTotalSize - c_largePageSize - reserve)
        outOfMemory(size, size, c_bigAllocFailure, c_noMemoryError);
    const uint64_t total = size + reserve;

    if (total <= largestClassSize())
    {
        PSizeClass& sizeClass = classFor(total);
        const uint64_t blockSize = sizeClass.blockSize;
        // The counters' line comes with the lock's, not after it.
        __builtin_prefetch(&sizeClass.blocksInUse, 1);
        sizeClass.lock.lock();
        PChunkTrailer* trailer;
        if (sizeClass.partial.next != &sizeClass.partial)
            trailer = static_cast<PChunkTrailer*>(sizeClass.partial.next);
        else if ((trailer = newChunk(sizeClass)) == nullptr)
        {
            const char* message = sizeClass.failureMessage;
            const uint32_t error = sizeClass.failureError;
            sizeClass.lock.unlock();
            outOfMemory(total, size, message, error);
        }

        uint8_t* bitmap = reinterpret_cast<uint8_t*>(trailer) - sizeClass.bitmapBytes;
        const uint32_t scanStart = sizeClass.scanChunk == trailer ? sizeClass.scanStart : 0;
        const uint32_t index = findFreeBlock(bitmap, sizeClass.bitmapBytes, scanStart);
        sizeClass.scanChunk = trailer;
        sizeClass.scanStart = (index / 64) * 8;
        bitmap[index >> 3] |= uint8_t(1u << (index & 7));
        trailer->freeBytes -= blockSize;
        // The head chunk is the fullest one and only got fuller, so it stays
        // in place unless it has become full.
        if (trailer->freeBytes == 0)
        {
            listUnlink(trailer);
            listInsertAfter(&sizeClass.full, trailer);
        }

        const uint64_t offset = uint64_t(index) * blockSize;
        const uint64_t blockStart = trailer->chunkStart + offset;
        const uint64_t distance = userDistance(blockStart, alignment);

        ++sizeClass.blocksInUse;
        sizeClass.bytesInUse += blockSize;
        sizeClass.wastedBytes += blockSize - total;
        sizeClass.requestedBytes += total;
        sizeClass.alignmentOverhead += distance;
        sizeClass.freeBytes -= blockSize;
        ++sizeClass.fillHistogram[fillBucket(sizeClass, total)];
        sizeClass.lock.unlock();

        uint8_t* user = reinterpret_cast<uint8_t*>(blockStart + distance);
        writeHeader(user, total, uint32_t(offset / c_chunkUnit), uint32_t(distance));
        PUnpoisonMemory(user, size);
        return user;
    }
    return allocateLarge(size, alignment, total);
}

void* PMemorySystemState::allocateLarge(size_t size, size_t alignment, uint64_t total)
{
    const uint64_t committed = roundUp(total, c_largePageSize);
    uint8_t* base = static_cast<uint8_t*>(heapVirtualAlloc(
        nullptr, committed, Platform::plMemReserve | Platform::plMemCommit, Platform::plPageReadWrite));
    if (base == nullptr)
        outOfMemory(committed, size, c_bigAllocFailure, Platform::plGetLastError());
    const uint64_t distance = userDistance(reinterpret_cast<uint64_t>(base), alignment);
    uint8_t* user = base + distance;
    writeHeader(user, total, 0, uint32_t(distance));
    // Header in front, page slack behind: only the request is the caller's.
    PPoisonMemory(base, distance);
    PPoisonMemory(user + size, committed - distance - size);

    m_lock.lock();
    m_largeCommitted += committed;
    if (m_largeCommitted > m_largePeak)
        m_largePeak = m_largeCommitted;
    m_largeRequested += total;
    ++m_largeCount;
    ++m_largeCount2;
    m_largePageSlack += committed - total;
    m_largeHeaderOverhead += distance;
    m_lock.unlock();
    return user;
}

void PMemorySystemState::freeBlock(void* block)
{
    const PBlockHeader header = readHeader(block);
    const uint64_t blockStart = reinterpret_cast<uint64_t>(block) - header.distance;
    const uint64_t total = header.totalSize;

    if (total <= largestClassSize())
    {
        PSizeClass& sizeClass = classFor(total);
        const uint64_t blockSize = sizeClass.blockSize;
        const uint64_t chunkStart = (blockStart & ~(c_chunkUnit - 1)) - uint64_t(header.unitIndex) * c_chunkUnit;
        auto* trailer = reinterpret_cast<PChunkTrailer*>(chunkStart + sizeClass.chunkSize - sizeof(PChunkTrailer));
        uint8_t* bitmap = reinterpret_cast<uint8_t*>(trailer) - sizeClass.bitmapBytes;
        const uint64_t index = ((blockStart - chunkStart) * sizeClass.blockReciprocal) >> c_reciprocalShift;
        const uint32_t bucket = fillBucket(sizeClass, total);
        // The chunk's trailer and bitmap were last written by whichever
        // thread used the chunk before, the class counters by the last
        // thread in the class: ask for their lines now, so that they are on
        // their way while the lock is taken rather than missed one after the
        // other while it is held.
        __builtin_prefetch(trailer, 1);
        __builtin_prefetch(bitmap + (index >> 3), 1);
        __builtin_prefetch(&sizeClass.blocksInUse, 1);

        sizeClass.lock.lock();
        --sizeClass.blocksInUse;
        sizeClass.bytesInUse -= blockSize;
        sizeClass.requestedBytes -= total;
        sizeClass.wastedBytes -= blockSize - total;
        sizeClass.alignmentOverhead -= header.distance;
        sizeClass.freeBytes += blockSize;
        --sizeClass.fillHistogram[bucket];

        // The whole block is nobody's again (a use after free is reported).
        PPoisonMemory(reinterpret_cast<void*>(blockStart), blockSize);
        bitmap[index >> 3] &= uint8_t(~(1u << (index & 7)));
        if (sizeClass.scanChunk == trailer && (index / 64) * 8 < sizeClass.scanStart)
            sizeClass.scanStart = uint32_t(index / 64) * 8;
        const bool wasFull = trailer->freeBytes == 0;
        trailer->freeBytes += blockSize;
        if (wasFull)
        {
            listUnlink(trailer);
            listInsertAfter(&sizeClass.partial, trailer);
        }
        if (trailer->freeBytes == sizeClass.usableBytes)
            releaseChunk(sizeClass, trailer, chunkStart);
        else
        {
            // Keep the list in ascending order of free bytes.
            PListNode* next = trailer->next;
            if (next != &sizeClass.partial && static_cast<PChunkTrailer*>(next)->freeBytes < trailer->freeBytes)
            {
                listUnlink(trailer);
                while (next->next != &sizeClass.partial &&
                       static_cast<PChunkTrailer*>(next->next)->freeBytes < trailer->freeBytes)
                    next = next->next;
                listInsertAfter(next, trailer);
            }
        }
        sizeClass.lock.unlock();
        return;
    }
    freeLarge(blockStart, total, header.distance);
}

// Under the class lock: no empty chunk is kept, it goes back to the system
// at once.
void PMemorySystemState::releaseChunk(PSizeClass& sizeClass, PChunkTrailer* trailer, uint64_t chunkStart)
{
    --sizeClass.chunkCount;
    sizeClass.freeBytes -= sizeClass.usableBytes;
    sizeClass.chunkOverhead -= sizeClass.chunkSize - sizeClass.usableBytes;
    listUnlink(trailer);
    // A new chunk may come back at this address with a clear bitmap.
    if (sizeClass.scanChunk == trailer)
        sizeClass.scanChunk = nullptr;
    // The pages may come back to anyone: they leave unmarked.
    PUnpoisonMemory(reinterpret_cast<void*>(chunkStart), sizeClass.chunkSize);
    Platform::plVirtualFree(reinterpret_cast<void*>(chunkStart), 0, Platform::plMemRelease);
}

void PMemorySystemState::freeLarge(uint64_t blockStart, uint64_t total, uint32_t distance)
{
    const uint64_t committed = roundUp(total, c_largePageSize);
    PUnpoisonMemory(reinterpret_cast<void*>(blockStart), committed);
    Platform::plVirtualFree(reinterpret_cast<void*>(blockStart), 0, Platform::plMemRelease);
    m_lock.lock();
    m_largeCommitted -= committed;
    m_largeRequested -= total;
    --m_largeCount;
    --m_largeCount2;
    m_largePageSlack -= committed - total;
    m_largeHeaderOverhead -= distance;
    m_lock.unlock();
}

#if defined(PSSG_HEAP_POISONING)
// The blocks kept on purpose (PKeptMemoryScope), in the C runtime's memory:
// the heap's own statistics must not see them.
namespace
{
thread_local int32_t t_keepDepth = 0;
std::atomic<uint64_t> s_keptCount{0};

std::mutex& keptMutex()
{
    static std::mutex* s_mutex = new std::mutex;
    return *s_mutex;
}

std::unordered_set<const void*>& keptBlocks()
{
    static auto* s_blocks = new std::unordered_set<const void*>;
    return *s_blocks;
}

void keepBlock(const void* block)
{
    std::lock_guard<std::mutex> guard(keptMutex());
    if (keptBlocks().insert(block).second)
        s_keptCount.fetch_add(1, std::memory_order_relaxed);
}

// True when block was kept (it is not any more).
bool forgetBlock(const void* block)
{
    if (s_keptCount.load(std::memory_order_relaxed) == 0)
        return false;
    std::lock_guard<std::mutex> guard(keptMutex());
    if (keptBlocks().erase(block) == 0)
        return false;
    s_keptCount.fetch_sub(1, std::memory_order_relaxed);
    return true;
}
} // namespace

PKeptMemoryScope::PKeptMemoryScope(const char* why) : m_active(why != nullptr)
{
    if (m_active)
        ++t_keepDepth;
}

PKeptMemoryScope::~PKeptMemoryScope()
{
    if (m_active)
        --t_keepDepth;
}
uint64_t PKeptBlockCount() { return s_keptCount.load(std::memory_order_relaxed); }
#endif

void* PMemorySystem::allocate(size_t size, size_t alignment)
{
    if (alignment <= 16)
        alignment = 16;
    else if (!acceptAlignment(alignment))
        return nullptr;
    void* block = heap()->allocateBlock(size, alignment);
#if defined(PSSG_HEAP_POISONING)
    if (t_keepDepth > 0 && block != nullptr)
        keepBlock(block);
#endif
    return block;
}

void PMemorySystem::free(void* block)
{
    if (block == nullptr)
        return;
    PMemorySystemState* current = s_heap.load(std::memory_order_acquire);
    // Before creation nothing was handed out; after shutdown the blocks
    // belong to a heap that no longer exists (the process is ending).
    if (current == nullptr || s_ended.load(std::memory_order_relaxed))
        return;
#if defined(PSSG_HEAP_POISONING)
    forgetBlock(block);
#endif
    current->freeBlock(block);
}

void* PMemorySystem::reallocate(void* block, size_t size, size_t alignment)
{
    if (size == 0)
    {
        free(block);
        return nullptr;
    }
    void* fresh = allocate(size, alignment);
    if (fresh == nullptr || block == nullptr)
        return fresh;
#if defined(PSSG_HEAP_POISONING)
    // A kept table that grows stays kept.
    if (forgetBlock(block))
        keepBlock(fresh);
#endif
    // The usable size may pass the old request; the sanitizer build knows
    // where the request ended and copies no further.
    const size_t usable = PUsableBytes(block, blockSize(block));
    std::memcpy(fresh, block, usable < size ? usable : size);
    free(block);
    return fresh;
}

size_t PMemorySystem::blockSize(const void* block)
{
    if (block == nullptr)
        return 0;
    const PBlockHeader header = readHeader(block);
    return size_t(header.totalSize - header.distance);
}

// ---- System pages -------------------------------------------------------------

void* PMemorySystem::systemAlloc(void*, uint64_t size, uint64_t alignment, uint32_t allocationType, uint32_t protection,
                                 void* address)
{
    PMemorySystemState* current = heap();
    if (alignment != 0 && alignment != current->m_pageSize)
        return nullptr;
    if (size == 0 || size % current->m_pageSize != 0)
        return nullptr;
    const uint32_t type = allocationType != 0 ? allocationType : Platform::plMemReserve | Platform::plMemCommit;
    void* pages = heapVirtualAlloc(address, size, type, protection != 0 ? protection : Platform::plPageReadWrite);
    if (pages == nullptr)
        current->outOfMemory(size, size, c_systemAllocFailure, Platform::plGetLastError());
    if ((type & Platform::plMemCommit) != 0)
    {
        current->m_lock.lock();
        current->m_externalBytes += size;
        if (current->m_externalBytes > current->m_externalPeak)
            current->m_externalPeak = current->m_externalBytes;
        ++current->m_externalCount;
        current->m_lock.unlock();
    }
    return pages;
}

void PMemorySystem::systemFree(void* address, void*, uint64_t size, uint32_t freeType)
{
    if (address == nullptr)
        return;
    PMemorySystemState* current = s_heap.load(std::memory_order_acquire);
    Platform::plRegionInfo region{};
    const bool wasCommitted =
        Platform::plVirtualQuery(address, &region) && region.state == Platform::plRegionState::Committed;
    const uint32_t type = freeType != 0 ? freeType : uint32_t(Platform::plMemRelease);
    const bool freed = Platform::plVirtualFree(address, type == Platform::plMemRelease ? 0 : size_t(size), type);
    if (freed && wasCommitted && current != nullptr)
    {
        current->m_lock.lock();
        current->m_externalBytes -= region.regionSize;
        --current->m_externalCount;
        current->m_lock.unlock();
    }
}

bool PMemorySystem::memoryIsValidAddress(const void*) { return true; }
bool PMemorySystem::memoryIsValidAllocatedMemory(const void* block) { return block != nullptr; }

// ---- Out of memory ------------------------------------------------------------

void PMemorySystemState::outOfMemory(uint64_t size, uint64_t request, const char* message, uint32_t error)
{
    uint32_t expected = 0;
    while (!m_reportGuard.compare_exchange_weak(expected, 1, std::memory_order_acquire))
        expected = 0;

    refresh();

    Platform::plAddressSpaceSurvey survey{};
    Platform::plSurveyAddressSpace(size, &survey);
    m_report.biggestFreeRun = survey.biggestFreeRun;
    m_report.freeRunsAtLeast = survey.runsAtLeast;
    m_report.freeRunsSmaller = survey.runsSmaller;
    std::printf("Virtual Memory Stats : \n\tAlloc size %" PRIu64 ".\n\tFree biggest : %" PRIu64
                ".\n\tFree bigger than alloc : %" PRIu64 ".\n\tFree lesser than alloc : %" PRIu64 ".\n",
                size, survey.biggestFreeRun, survey.runsAtLeast, survey.runsSmaller);

    // Would the request fit now? Tells a momentary shortage from a hopeless
    // one. The probe's memory is given back straight away.
    m_report.retrySucceeded = m_report.retryReserved = m_report.retryCommitted = false;
    if (void* probe = Platform::plVirtualAlloc(nullptr, size_t(size), Platform::plMemReserve | Platform::plMemCommit,
                                               Platform::plPageReadWrite))
    {
        m_report.retrySucceeded = m_report.retryReserved = m_report.retryCommitted = true;
        Platform::plVirtualFree(probe, 0, Platform::plMemRelease);
    }
    else if (void* reserved =
                 Platform::plVirtualAlloc(nullptr, size_t(size), Platform::plMemReserve, Platform::plPageReadWrite))
    {
        m_report.retryReserved = true;
        m_report.retryCommitted = Platform::plVirtualAlloc(reserved, size_t(size), Platform::plMemCommit,
                                                           Platform::plPageReadWrite) != nullptr;
        Platform::plVirtualFree(reserved, 0, Platform::plMemRelease);
    }
    std::printf("Retry Allocation : \n\tAlloc size : %" PRIu64 ".\n\tSuccess    : %s.\n\tReserve    : %s.\n\tCommit  "
                "   : %s.\n",
                size, m_report.retrySucceeded ? "yes" : "no", m_report.retryReserved ? "yes" : "no",
                m_report.retryCommitted ? "yes" : "no");

    m_failureMessage = message;
    m_failureError = error;

    char text[1024];
    std::snprintf(text, sizeof(text),
                  "Fatal application error. Out of memory.\n\nAllocate %" PRIu64 " bytes\nAllocator %" PRIu64
                  " (peak %" PRIu64 ")\nExternal %" PRIu64 " (peak %" PRIu64 ")\nMax Physical %" PRId64,
                  size, getCommittedBytes(), getPeakUsage(), m_externalBytes, m_externalPeak, int64_t(m_totalPhysical));

    if (s_outOfMemoryCallback != nullptr)
        s_outOfMemoryCallback();
    Platform::plMessageBox(nullptr, text, "Memory Error", Platform::plMbOk | Platform::plMbIconError);
    std::printf("MEMORY ERROR: Out of memory. Can't allocate %" PRId64 " bytes (requested:%" PRId64
                ") (%s, error:0x%x)\n",
                int64_t(size), int64_t(request), message, error);
    std::fflush(stdout);

    if (s_terminateHook != nullptr)
    {
        // Under test the process goes on, so the next report must not spin.
        m_reportGuard.store(0, std::memory_order_release);
        s_terminateHook(c_outOfMemoryExitCode);
    }
    Platform::plTerminateProcess(c_outOfMemoryExitCode);
}

// ---- Statistics ---------------------------------------------------------------

uint64_t PMemorySystem::getCommittedBytes() const
{
    const PMemorySystemState& heap = state(this);
    uint64_t sum = heap.m_largeCommitted;
    for (uint32_t index = 0; index < heap.m_classCount; ++index)
        sum += heap.m_classes[index].chunkSize * heap.m_classes[index].chunkCount;
    return sum;
}

uint64_t PMemorySystem::getPeakUsage() const
{
    const PMemorySystemState& heap = state(this);
    uint64_t sum = heap.m_largePeak;
    for (uint32_t index = 0; index < heap.m_classCount; ++index)
        sum += heap.m_classes[index].chunkSize * heap.m_classes[index].peakChunkCount;
    return sum;
}

uint64_t PMemorySystem::getFreeBytes() const
{
    const PMemorySystemState& heap = state(this);
    uint64_t sum = 0;
    for (uint32_t index = 0; index < heap.m_classCount; ++index)
        sum += heap.m_classes[index].freeBytes;
    return sum;
}

uint64_t PMemorySystem::getLostBytes() const
{
    const PMemorySystemState& heap = state(this);
    uint64_t sum = heap.m_largePageSlack;
    for (uint32_t index = 0; index < heap.m_classCount; ++index)
        sum += heap.m_classes[index].wastedBytes + heap.m_classes[index].chunkOverhead;
    return sum;
}

uint64_t PMemorySystem::getRequestedBytes() const
{
    const PMemorySystemState& heap = state(this);
    uint64_t sum = heap.m_largeRequested;
    for (uint32_t index = 0; index < heap.m_classCount; ++index)
        sum += heap.m_classes[index].requestedBytes;
    return sum;
}

uint64_t PMemorySystem::getAllocationCount() const
{
    // Each counter under its own lock, one lock at a time: a thread that is
    // ending frees its last blocks while another may be counting (the run
    // command's leak check counts at exit).
    PMemorySystemState& heap = const_cast<PMemorySystemState&>(state(this));
    heap.m_lock.lock();
    uint64_t sum = heap.m_largeCount;
    heap.m_lock.unlock();
    for (uint32_t index = 0; index < heap.m_classCount; ++index)
    {
        PCriticalSection& lock = heap.m_classes[index].lock;
        lock.lock();
        sum += heap.m_classes[index].blocksInUse;
        lock.unlock();
    }
    return sum;
}

uint64_t PMemorySystem::getSystemBlockCount() const
{
    const PMemorySystemState& heap = state(this);
    uint64_t sum = heap.m_largeCount;
    for (uint32_t index = 0; index < heap.m_classCount; ++index)
        sum += heap.m_classes[index].chunkCount;
    return sum;
}

void PMemorySystem::getAllocationCountAndHeaderOverhead(uint64_t& count, uint64_t& headerOverhead)
{
    PMemorySystemState& heap = state(this);
    heap.m_lock.lock();
    count = heap.m_largeCount;
    headerOverhead = heap.m_largeHeaderOverhead;
    for (uint32_t index = 0; index < heap.m_classCount; ++index)
    {
        count += heap.m_classes[index].blocksInUse;
        headerOverhead += heap.m_classes[index].alignmentOverhead;
    }
    heap.m_lock.unlock();
}

uint64_t PMemorySystem::getLargeCommittedBytes() const { return state(this).m_largeCommitted; }
uint64_t PMemorySystem::getLargePeakBytes() const { return state(this).m_largePeak; }
uint64_t PMemorySystem::getLargeRequestedBytes() const { return state(this).m_largeRequested; }
uint64_t PMemorySystem::getLargeBlockCount() const { return state(this).m_largeCount; }
uint64_t PMemorySystem::getLargePageSlack() const { return state(this).m_largePageSlack; }
uint64_t PMemorySystem::getLargeHeaderOverhead() const { return state(this).m_largeHeaderOverhead; }
uint64_t PMemorySystem::getExternalBytes() const { return state(this).m_externalBytes; }
uint64_t PMemorySystem::getExternalPeakBytes() const { return state(this).m_externalPeak; }
uint64_t PMemorySystem::getExternalCount() const { return state(this).m_externalCount; }

bool PMemorySystem::getClassStatistics(uint32_t index, PMemoryClassStatistics& out) const
{
    const PMemorySystemState& heap = state(this);
    if (index >= heap.m_classCount)
        return false;
    const PSizeClass& sizeClass = heap.m_classes[index];
    out.blockSize = sizeClass.blockSize;
    out.lowerBlockSize = sizeClass.lowerBlockSize;
    out.chunkSize = sizeClass.chunkSize;
    out.maxRequest = sizeClass.blockSize;
    out.peakChunkCount = sizeClass.peakChunkCount;
    out.chunkCount = sizeClass.chunkCount;
    out.freeBytes = sizeClass.freeBytes;
    out.bytesInUse = sizeClass.bytesInUse;
    out.requestedBytes = sizeClass.requestedBytes;
    out.wastedBytes = sizeClass.wastedBytes;
    out.chunkOverhead = sizeClass.chunkOverhead;
    out.alignmentOverhead = sizeClass.alignmentOverhead;
    out.blocksInUse = sizeClass.blocksInUse;
    for (int bucket = 0; bucket < 4; ++bucket)
        out.fillHistogram[bucket] = sizeClass.fillHistogram[bucket];
    out.blocksPerChunk = sizeClass.blocksPerChunk;
    out.bitmapBytes = sizeClass.bitmapBytes;
    return true;
}

uint64_t PMemorySystem::getChunkFreeBytes(const void* block) const
{
    if (block == nullptr)
        return 0;
    PMemorySystemState& heap = const_cast<PMemorySystemState&>(state(this));
    const PBlockHeader header = readHeader(block);
    if (header.totalSize > heap.largestClassSize())
        return 0;
    PSizeClass& sizeClass = heap.classFor(header.totalSize);
    const uint64_t blockStart = reinterpret_cast<uint64_t>(block) - header.distance;
    const uint64_t chunkStart = (blockStart & ~(c_chunkUnit - 1)) - uint64_t(header.unitIndex) * c_chunkUnit;
    sizeClass.lock.lock();
    const uint64_t freeBytes =
        reinterpret_cast<const PChunkTrailer*>(chunkStart + sizeClass.chunkSize - sizeof(PChunkTrailer))->freeBytes;
    sizeClass.lock.unlock();
    return freeBytes;
}

// ---- Locks and failures ---------------------------------------------------------

bool PMemorySystem::isAnyLockHeld()
{
    // The caller's own locks count too: a thread that faulted inside the
    // heap would enter them again (they are recursive) and find the heap
    // half-changed.
    PMemorySystemState& heap = state(this);
    if (heap.m_lock.isOwnedByCaller() || !heap.m_lock.tryLock())
        return true;
    heap.m_lock.unlock();
    for (uint32_t index = 0; index < heap.m_classCount; ++index)
    {
        PCriticalSection& lock = heap.m_classes[index].lock;
        if (lock.isOwnedByCaller() || !lock.tryLock())
            return true;
        lock.unlock();
    }
    return false;
}

void PMemorySystem::lockAll()
{
    PMemorySystemState& heap = state(this);
    heap.m_lock.lock();
    for (uint32_t index = 0; index < heap.m_classCount; ++index)
        heap.m_classes[index].lock.lock();
}

void PMemorySystem::unlockAll()
{
    PMemorySystemState& heap = state(this);
    for (uint32_t index = 0; index < heap.m_classCount; ++index)
        heap.m_classes[index].lock.unlock();
    heap.m_lock.unlock();
}

const char* PMemorySystem::getLastFailureMessage() const { return state(this).m_failureMessage; }
uint32_t PMemorySystem::getLastFailureError() const { return state(this).m_failureError; }
PMemoryFailureReport PMemorySystem::getLastFailureReport() const { return state(this).m_report; }

// ---- Entry points ---------------------------------------------------------------

void* PMalloc(size_t size) { return PMalloc(size, 16); }

void* PMalloc(size_t size, size_t alignment)
{
    void* block = PMemorySystem::allocate(size, alignment);
    if (block != nullptr)
        std::memset(block, 0xCD, size);
    return block;
}

void* PRealloc(void* block, size_t size) { return PMemorySystem::reallocate(block, size, 16); }
void* PRealloc(void* block, size_t size, size_t alignment) { return PMemorySystem::reallocate(block, size, alignment); }
void PFree(void* block) { PMemorySystem::free(block); }

size_t PMemSize(const void* block) { return block != nullptr ? size_t(readHeader(block).totalSize) : 0; }
size_t PMemUsableSize(const void* block) { return PMemorySystem::blockSize(block); }

} // namespace PSSG

namespace Tarvel
{
void tviPreInitEngine() { PSSG::PMemorySystem::s_create(); }
} // namespace Tarvel
