// PSSGModifierNetworkProcessing.cpp
// Running a compiled modifier network instance: the process-wide pool of
// work blocks, the processing plan built in one of them at every start, the
// runs that execute a plan (in batches for vertex networks, packet by packet
// for networks with packet modifiers) and the jobs that hand a plan to the
// striped worker pool.
//
// A plan is self-contained: it holds the modifiers, the addresses of the
// source data and of the destinations and where every intermediate stream
// lives in the scratch area, so a worker runs it without touching the
// instance. Outputs that feed a dynamic stream are written in place; all
// other outputs go through the scratch area and are copied out after each
// batch (writeback streams may be interleaved with other streams).
#include "scenegraph/modifiers/PSSGModifierNetworkInstance.h"

#include "common/commoncore/tvTag.h"
#include "scenegraph/modifiers/PSSGModifierNetwork.h"
#include "scenegraph/modifiers/PSSGMorphModifierWeights.h"
#include "scenegraph/nodes/PSSGCamera.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/os/PSSGFreeList.h"
#include "scenegraph/os/PSSGMemorySystem.h"
#include "scenegraph/os/PSSGThreadPool.h"
#include "scenegraph/renderdata/PSSGDataBlock.h"
#include "scenegraph/renderdata/PSSGRenderDataSource.h"
#include "scenegraph/renderdata/PSSGRenderIndexSource.h"
#include "scenegraph/shading/PSSGRenderNode.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

namespace PSSG
{
// Keeps one work block per started run: startProcessing takes it from a chunked free list, writes
// a plan into it and passes it to a hook, which runs it at once or queues it as a job.
// finishProcessing waits for such a job, copies the result counts out of the plan header and gives
// the block back. Before a start, the block must have been sized by computeWorkBlockSize and, for
// a packet network, the packets measured by compilePackets; prepareParameters supplies the
// constant blocks. generateGeometry, runJob and completeGeometry take the same route as three
// separate steps: build, run, collect. The pool, job list and hooks are process-wide, and two
// epoch counters let an instance notice that a block or job it still holds went down with an
// earlier pool.
uint32_t networkFirstOutputRecord(const PModifierNetwork& network, uint32_t entry);

namespace
{
// Works for a granule that is not a power of two as well. value + granule - 1 must not pass 32
// bits: 13 with granule 8 gives 20 / 8 * 8 = 16, and a multiple such as 16 stays 16.
uint32_t roundUp(uint32_t value, uint32_t granule) { return (value + granule - 1) / granule * granule; }
// The remainder is dropped, so a value below the granule becomes 0: with granule 8, 61 gives 56
// and 7 gives 0.
uint32_t roundDown(uint32_t value, uint32_t granule) { return value / granule * granule; }

// The result goes to a %s in startFail, which must not receive a null pointer.
const char* nameOf(const PObject& object) { return object.getName() != nullptr ? object.getName() : ""; }

// ---- Work-memory pool ----------------------------------------------------------
// Free blocks form a circular list in address order around a sentinel of
// size 0; each free block starts with its own record.
struct PFreeWorkBlock
{
    // The record lies in the free memory itself, so it is valid only until takeFree hands the
    // block out; the user of the block then overwrites it.
    PFreeWorkBlock* m_next;
    PFreeWorkBlock* m_previous;
    // Counts the whole block, including the bytes this record occupies.
    uint32_t m_size;
};

// Keeps the raw heap address because PFree needs what PMalloc returned, while the free list works
// with the aligned address inside it.
struct PWorkChunk
{
    void* m_allocation; // what the heap handed out
};

// An empty list is the sentinel pointing at itself, so linking and unlinking need no null cases.
// Searches recognise the end by this address, not by the size of 0.
PFreeWorkBlock s_freeSentinel = {&s_freeSentinel, &s_freeSentinel, 0};
// Counts the pools taken down: a block of an earlier pool went with it.
uint32_t s_workEpoch = 0;
// Also serves as the sign that the pool is set up: addChunk refuses to work while it is null.
PWorkChunk* s_chunks = nullptr;
uint32_t s_chunkCount = 0;
uint32_t s_chunkCapacity = 0;

// A block larger than the request by more than this is split.
constexpr uint32_t c_splitSlack = 24;

// Puts a block back in address order and joins it with the neighbours it touches. With free blocks
// at 0x1000 and 0x1200, each 0x100 long, inserting 0x100 bytes at 0x1100 leaves a single block at
// 0x1000 of size 0x300. The memory must hold at least a PFreeWorkBlock and must not be in the list
// already.
void insertFree(void* memory, uint32_t size)
{
    auto* block = static_cast<PFreeWorkBlock*>(memory);
    PFreeWorkBlock* next = s_freeSentinel.m_next;
    // Stops at the first free block above the new one, or at the sentinel when the new block has
    // the highest address; either way the new block goes directly in front of it.
    while (next != &s_freeSentinel && next < block)
        next = next->m_next;
    PFreeWorkBlock* previous = next->m_previous;
    block->m_size = size;
    block->m_next = next;
    block->m_previous = previous;
    previous->m_next = block;
    next->m_previous = block;
    // The following neighbour is absorbed first, so that the block's size and m_next are final
    // when the preceding neighbour takes it over below. The sentinel is excluded because it is a
    // static object and not part of a chunk.
    if (next != &s_freeSentinel &&
        reinterpret_cast<uint8_t*>(block) + block->m_size == reinterpret_cast<uint8_t*>(next))
    {
        block->m_size += next->m_size;
        block->m_next = next->m_next;
        next->m_next->m_previous = block;
    }
    // The preceding block takes over the size and successor of the new one, including whatever
    // that has just absorbed. After this, block is no longer a record of its own.
    if (previous != &s_freeSentinel &&
        reinterpret_cast<uint8_t*>(previous) + previous->m_size == reinterpret_cast<uint8_t*>(block))
    {
        previous->m_size += block->m_size;
        previous->m_next = block->m_next;
        block->m_next->m_previous = previous;
    }
}

// First fit: the lowest free address that is large enough wins. The size must already be rounded
// to the work alignment, so that the rest left by a split starts aligned too.
void* takeFree(uint32_t size)
{
    for (PFreeWorkBlock* block = s_freeSentinel.m_next; block != &s_freeSentinel; block = block->m_next)
    {
        if (block->m_size < size)
            continue;
        PFreeWorkBlock* previous = block->m_previous;
        PFreeWorkBlock* next = block->m_next;
        // The front goes to the caller and the rest takes over the block's place in the list,
        // which keeps the address order without a new search. Taking 0x400 from a block of 0x1000
        // leaves 0xC00 bytes starting 0x400 further on. The slack matters because the rest must be
        // able to hold its own PFreeWorkBlock, 24 bytes with 8-byte pointers.
        if (block->m_size > size + c_splitSlack)
        {
            auto* rest = reinterpret_cast<PFreeWorkBlock*>(reinterpret_cast<uint8_t*>(block) + size);
            rest->m_size = block->m_size - size;
            rest->m_previous = previous;
            rest->m_next = next;
            previous->m_next = rest;
            next->m_previous = rest;
        }
        else
        {
            previous->m_next = next;
            next->m_previous = previous;
        }
        // The memory is not cleared and still contains the old list record; startProcessing zeroes
        // the part it uses.
        return block;
    }
    return nullptr;
}

// Grows the pool by one chunk. On false the pool is still usable as it was, because the table is
// replaced only after its copy exists and the chunk is entered only after its memory does.
bool addChunk()
{
    if (s_chunks == nullptr)
        return false;
    // Room in the table is made before the chunk is allocated, so that a chunk, once obtained, can
    // be recorded without a further step that might fail.
    if (s_chunkCount == s_chunkCapacity)
    {
        auto* table = static_cast<PWorkChunk*>(PMalloc(sizeof(PWorkChunk) * size_t(s_chunkCapacity) * 2));
        if (table == nullptr)
            return false;
        std::memcpy(table, s_chunks, sizeof(PWorkChunk) * s_chunkCount);
        PFree(s_chunks);
        s_chunks = table;
        s_chunkCapacity *= 2;
    }
    constexpr uint32_t alignment = PModifierNetworkInstance::c_workAlignment;
    // The extra alignment - 1 bytes cover the largest shift the rounding below can cause, so a
    // full c_workChunkSize remains behind the aligned address.
    void* allocation = PMalloc(PModifierNetworkInstance::c_workChunkSize + alignment - 1);
    if (allocation == nullptr)
        return false;
    s_chunks[s_chunkCount++] = {allocation};
    const uintptr_t aligned = (reinterpret_cast<uintptr_t>(allocation) + alignment - 1) / alignment * alignment;
    // Should two chunks happen to adjoin, insertFree may join them. That does no harm, because
    // chunks are given back to the heap all together in s_terminateWorkMemory.
    insertFree(reinterpret_cast<void*>(aligned), PModifierNetworkInstance::c_workChunkSize);
    return true;
}

// ---- Jobs and hooks -------------------------------------------------------------

// A queued run: the pool's job header, the work block and the caller's
// argument.
class PNetworkJob final : public PThreadPoolJob
{
public:
    // Called on a worker thread with that worker's scratch area.
    void run(void* scratch, uint32_t scratchSize) override;

    // Borrowed: the instance that started the run holds the block and releases it in
    // finishProcessing, after the wait for this job.
    void* m_workBlock = nullptr;
    // Stored by queueJob but not read by run, which uses the scratch area of the worker instead.
    void* m_argument = nullptr;
    // Set by the worker once the plan has run; read by the drawing thread
    // without waiting.
    std::atomic<bool> m_done{false};
};
// s_jobs hands out cells of exactly c_jobSize bytes and queueJob constructs the job in such a
// cell, so the two sizes have to agree.
static_assert(sizeof(PNetworkJob) == PModifierNetworkInstance::c_jobSize, "a network job takes 48 bytes");

using PProcessHook = bool (*)(PModifierNetworkInstance* instance, void* workBlock, void* argument, void** job);

// Owns the memory of all queued jobs; deleting it invalidates every job pointer an instance still
// holds.
PFreeList* s_jobs = nullptr;
// Borrowed from PThreadPool and non-null between s_initialiseJobs and s_terminateJobs when a
// striped pool exists. s_terminateJobs stops it but does not delete it.
PThreadPool* s_pool = nullptr;
// Counts the job systems taken down: a job queued under an earlier one was
// collected when its pool stopped, and its memory is gone.
uint32_t s_jobEpoch = 0;
// Both hooks share one contract: *job is null when the plan has already run on return, otherwise
// it is the queued PNetworkJob that finishProcessing must wait for and free.
bool runInline(PModifierNetworkInstance*, void* workBlock, void* argument, void** job);
bool queueJob(PModifierNetworkInstance*, void* workBlock, void* argument, void** job);
// Starts before s_initialiseJobs, or without a pool, run on the calling thread; s_initialiseJobs
// switches both hooks to queueJob.
PProcessHook s_vertexHook = &runInline;
PProcessHook s_packetHook = &runInline;

// ---- The plan ---------------------------------------------------------------------
// Stream references of a plan: a unique input, a destination, the index
// output, or (no flag) an offset in the scratch area.
constexpr uint32_t c_refUnique = 0x80000000u;
constexpr uint32_t c_refDestination = 0x40000000u;
constexpr uint32_t c_refIndex = 0x20000000u;
// Strips the three flag bits and leaves the index: 0x40000003 is destination 3, while 0x00001200
// has no flag and is byte 0x1200 of the scratch area. Scratch offsets must therefore stay below
// 0x20000000.
constexpr uint32_t c_refMask = 0x1FFFFFFFu;

// Filled by startProcessing and updated by the run: the two result fields come back to
// finishProcessing through it.
struct PPlanHeader
{
    int32_t m_resultElements; // -1 while the run is pending
    uint32_t m_resultIndices;
    uint8_t m_entryCount;
    uint8_t m_strategy; // carried, not used by the run
    uint8_t m_isPacket;
    uint8_t m_indexSize; // bytes per produced index
    // A multiple of c_batchGranule for vertex plans, where it is also the loop step and so must
    // not be 0; packet plans leave it at 0.
    uint32_t m_batchSize;
    // Elements for a vertex plan, but packets for a packet plan.
    uint32_t m_elementCount;
    uint32_t m_temporaryOffset; // in the scratch area; see m_temporaryOnHeap
    uint32_t m_temporarySize;
    uint32_t m_scratchOffset; // the network's scratch region
    uint32_t m_streamOffset;  // the per-batch stream areas
    uint32_t m_constantBytes; // the constant blocks from c_constantsOffset on
    uint32_t m_uniqueCount;
    uint32_t m_destinationCount;
    // Output records of the whole network. s_runPlan needs it to work out the layout of a packet
    // plan again.
    uint32_t m_outputCount;
    uint16_t m_packetRecordCount;
    uint8_t m_temporaryOnHeap; // the temporary buffer does not fit the scratch area
    uint8_t m_firstPacketEntry;
};
// A multiple of 8, which puts the pointers of the entries that follow directly on an aligned
// address.
static_assert(sizeof(PPlanHeader) == 56, "the plan header takes 56 bytes");

// References of all entries share one array, inputs first; each entry knows where its own two runs
// of references begin.
struct PPlanEntry
{
    PModifier* m_modifier;
    uint32_t m_inputCount;
    uint32_t m_outputCount;
    // The block as the modifier's parameter function returned it. placeConstants copies it when
    // the plan runs, so it must stay valid until then, not just until the start.
    const void* m_constants;
    uint32_t m_constantSize;
    uint32_t m_inputRefs; // first of its input references
    // Points into the instance's state memory, so it outlives the plan and carries over from one
    // run to the next; null when the instance has none.
    void* m_state;
    void* m_reserved[3];
    int32_t m_reservedValue;
    uint32_t m_outputRefs; // first of its output references
};
static_assert(sizeof(PPlanEntry) == 72, "a plan entry takes 72 bytes");

// Network inputs that read the same data share one of these.
struct PPlanUnique
{
    // runPacketPlan moves this forward packet by packet, so a packet plan is used up by its run
    // and has to be built again for the next.
    const uint8_t* m_address;
    uint32_t m_scratchOffset; // where a batch is gathered when not packed
    uint16_t m_elementSize;
    // Equal to m_elementSize means packed: the modifiers then read the source in place and the
    // gather area stays unused.
    uint16_t m_stride;
};
static_assert(sizeof(PPlanUnique) == 16, "a plan unique input takes 16 bytes");

struct PPlanDestination
{
    uint8_t* m_address;
    // When this is the reference of the destination itself, the output was written in place and
    // deliver has nothing to copy.
    uint32_t m_source; // reference of the output that feeds it
    uint16_t m_elementSize;
    uint16_t m_stride;
};
static_assert(sizeof(PPlanDestination) == 16, "a plan destination takes 16 bytes");

// A packet record of the plan: the packet list and the current size.
struct PPlanPacketRecord
{
    // Borrowed from the render data source, one size per packet; the list must stay in place until
    // the run is finished.
    const uint32_t* m_list;
    // Overwritten at the start of each packet and valid for that packet only.
    uint32_t m_size;
    uint32_t m_reserved;
};

// The regions of a work block, in order.
struct PPlanLayout
{
    // All members are byte offsets from the start of the block. The packet members stay 0 in the
    // layout of a vertex plan.
    uint32_t m_entries;
    uint32_t m_uniques;
    uint32_t m_destinations;
    uint32_t m_references; // input references of every entry, then one per output record
    uint32_t m_packetRecords;
    uint32_t m_uniqueRecords; // per unique input: its packet record
    uint32_t m_entryRecords;  // per entry: the packet record giving its element count
    uint32_t m_inputRecords;  // per modifier input: the packet record giving its size
    uint32_t m_indexAddress;  // the index memory of packet runs
    uint32_t m_capacities;    // elements and indices the destinations hold
    uint32_t m_end;
};

// The builder and the runs each compute the layout from the same counts, so a change here reaches
// both. A vertex plan with 2 entries, 3 unique inputs, 1 destination, 4 inputs and 2 outputs has
// its entries at 56, unique inputs at 56 + 144 = 200, destinations at 248, references at 264 and
// its end at 264 + 24 = 288.
PPlanLayout planLayout(uint32_t entries, uint32_t uniques, uint32_t destinations, uint32_t inputs, uint32_t outputs,
                       uint32_t packetRecords, bool packet)
{
    PPlanLayout layout{};
    layout.m_entries = sizeof(PPlanHeader);
    layout.m_uniques = layout.m_entries + entries * uint32_t(sizeof(PPlanEntry));
    layout.m_destinations = layout.m_uniques + uniques * uint32_t(sizeof(PPlanUnique));
    layout.m_references = layout.m_destinations + destinations * uint32_t(sizeof(PPlanDestination));
    uint32_t end = layout.m_references + 4 * (inputs + outputs);
    if (packet)
    {
        // The packet records contain pointers, and an odd number of 4-byte references would leave
        // them misaligned: 5 references from 264 on end at 284, which becomes 288.
        end = roundUp(end, 8);
        layout.m_packetRecords = end;
        end += packetRecords * uint32_t(sizeof(PPlanPacketRecord));
        layout.m_uniqueRecords = end;
        end += 4 * uniques;
        layout.m_entryRecords = end;
        end += 4 * entries;
        layout.m_inputRecords = end;
        end += 4 * inputs;
        // The three index tables are again 4-byte values of any number, and the region after them
        // holds a pointer.
        end = roundUp(end, 8);
        layout.m_indexAddress = end;
        end += 8;
        layout.m_capacities = end;
        end += 8;
    }
    layout.m_end = end;
    return layout;
}

// The layout of the plans of an instance of network.
PPlanLayout layoutFor(const PModifierNetwork& network, uint32_t uniques, uint32_t destinations, uint32_t packetRecords)
{
    // Used both for sizing the block at compile time and for filling it at the start, so the two
    // cannot disagree about what a plan contains.
    return planLayout(network.getModifierCount(), uniques, destinations, network.getTotalInputCount(),
                      network.getOutputCount(), packetRecords, network.getPacketEntryCount() != 0);
}

template <typename T>
T* at(void* block, uint32_t offset)
{
    return reinterpret_cast<T*>(static_cast<uint8_t*>(block) + offset);
}

// Copies count elements between two strided arrays.
void copyElements(uint8_t* to, uint32_t toStride, const uint8_t* from, uint32_t fromStride, uint32_t elementSize,
                  uint32_t count)
{
    // Without gaps on either side a single block move does the whole job. memmove is used here and
    // below because it also copes with overlapping ranges.
    if (toStride == elementSize && fromStride == elementSize)
    {
        std::memmove(to, from, size_t(count) * elementSize);
        return;
    }
    // Touches elementSize bytes of each stride and leaves the gaps alone, which keeps the other
    // streams of an interleaved block intact.
    for (uint32_t i = 0; i < count; ++i)
        std::memmove(to + size_t(i) * toStride, from + size_t(i) * fromStride, elementSize);
}

// Where a referenced stream's element base lies for a run step.
struct PRunAddresses
{
    // The base pointers stay fixed during a run; the element bases and the index pointer are
    // changed between steps, and resolve combines them.
    PPlanUnique* m_uniques;
    PPlanDestination* m_destinations;
    uint8_t* m_scratch;
    // Null in vertex runs. Packet runs move it to the first unused index before each call of the
    // packet modifier.
    uint8_t* m_indices;
    uint32_t m_uniqueBase;      // element of the unique inputs (vertex runs: the batch's first)
    uint32_t m_destinationBase; // element of the destinations

    // Turns a stored reference into the address for the current batch or packet call. Destination
    // 2 with a stride of 32 and a destination base of 64 gives that destination's address plus
    // 2048 bytes.
    uint8_t* resolve(uint32_t reference) const
    {
        if ((reference & c_refUnique) != 0)
        {
            const PPlanUnique& unique = m_uniques[reference & c_refMask];
            // A gather area always begins with the first element of the current batch or packet,
            // so no element base is added here, unlike for a packed source.
            if (unique.m_stride != unique.m_elementSize)
                return m_scratch + unique.m_scratchOffset;
            // The const_cast only serves the common return type. startProcessing gives c_refUnique
            // to inputs and not to outputs, and callEntry passes inputs on as const.
            return const_cast<uint8_t*>(unique.m_address) + size_t(m_uniqueBase) * unique.m_stride;
        }
        if ((reference & c_refDestination) != 0)
        {
            const PPlanDestination& destination = m_destinations[reference & c_refMask];
            return destination.m_address + size_t(m_destinationBase) * destination.m_stride;
        }
        if ((reference & c_refIndex) != 0)
            return m_indices;
        return m_scratch + reference;
    }
};

// Fills the gather areas of the unique inputs that are not packed.
void gatherUniques(const PPlanHeader& header, const PRunAddresses& addresses, uint32_t first, uint32_t count)
{
    // Serves the vertex runs, where all inputs advance by the same count. With a stride of 32, an
    // element size of 12 and first = 64, reading starts at byte 2048 and the elements land 12
    // bytes apart from the start of the area.
    for (uint32_t u = 0; u < header.m_uniqueCount; ++u)
    {
        const PPlanUnique& unique = addresses.m_uniques[u];
        if (unique.m_stride == unique.m_elementSize)
            continue;
        copyElements(addresses.m_scratch + unique.m_scratchOffset, unique.m_elementSize,
                     unique.m_address + size_t(first) * unique.m_stride, unique.m_stride, unique.m_elementSize, count);
    }
}

// Copies count elements of every output not written in place into its
// destination.
void deliver(const PPlanHeader& header, const PRunAddresses& addresses, uint32_t count)
{
    // Runs after the modifiers of a batch and uses the same m_destinationBase they did, so
    // in-place and copied outputs cover the same elements.
    for (uint32_t d = 0; d < header.m_destinationCount; ++d)
    {
        const PPlanDestination& destination = addresses.m_destinations[d];
        // The reference names this very destination, so the modifier has already written here.
        if (destination.m_source == (c_refDestination | d))
            continue;
        const uint8_t* from = addresses.resolve(destination.m_source);
        // An output can feed several streams: it is written in place into the first dynamic
        // stream, and the others copy from there, with that stream's stride. Copies from the
        // scratch area are packed, so their step is the element size.
        const uint32_t fromStride = (destination.m_source & c_refDestination) != 0
                                        ? addresses.m_destinations[destination.m_source & c_refMask].m_stride
                                        : destination.m_elementSize;
        copyElements(destination.m_address + size_t(addresses.m_destinationBase) * destination.m_stride,
                     destination.m_stride, from, fromStride, destination.m_elementSize, count);
    }
}

// Calls the modifier of entry over count elements.
uint64_t callEntry(const PPlanEntry& entry, const uint32_t* references, const PRunAddresses& addresses,
                   const void* constants, uint32_t count, uint32_t firstElement, const uint32_t* inputSizes,
                   void* scratch)
{
    // Sized by the limit for one modifier; the input and output counts of an entry must not exceed
    // it.
    const void* inputs[PModifierNetworkInstance::c_maxModifierStreams];
    void* outputs[PModifierNetworkInstance::c_maxModifierStreams];
    for (uint32_t i = 0; i < entry.m_inputCount; ++i)
        inputs[i] = addresses.resolve(references[entry.m_inputRefs + i]);
    for (uint32_t o = 0; o < entry.m_outputCount; ++o)
        outputs[o] = addresses.resolve(references[entry.m_outputRefs + o]);
    // Lives on the stack for this one call. inputSizes is null for vertex modifiers, whose inputs
    // all have count elements.
    PModifierProcessContext context{entry.m_state, firstElement, inputSizes, scratch};
    // For the packet modifier the answer packs its element count, a request to be called again and
    // its index count; the callers for vertex modifiers ignore it.
    return entry.m_modifier->getProcessFunction()(constants, count, inputs, outputs, &context);
}

// Copies the constant blocks into the scratch area from their offset on and
// answers where each starts.
void placeConstants(const PPlanHeader& header, PPlanEntry* entries, uint8_t* scratch, const void** placed)
{
    // Has to step exactly as startProcessing does when it sums the sizes, otherwise the copies
    // would run into the regions behind them. Sizes of 20 and 64 put the second block 32 bytes
    // after the first and end the region at 96.
    uint32_t offset = PModifierNetworkInstance::c_constantsOffset;
    for (uint32_t e = 0; e < header.m_entryCount; ++e)
    {
        // Without a block, or with a size of 0, the original pointer is passed through and takes
        // no room in the scratch area.
        placed[e] = entries[e].m_constants;
        if (entries[e].m_constants == nullptr || entries[e].m_constantSize == 0)
            continue;
        std::memcpy(scratch + offset, entries[e].m_constants, entries[e].m_constantSize);
        placed[e] = scratch + offset;
        offset += roundUp(entries[e].m_constantSize, 16);
    }
}

// Runs all modifiers over one batch before going on to the next, so the intermediate streams need
// room for a batch and not for the whole mesh.
void runVertexPlan(void* block, uint8_t* scratch)
{
    // The totals of inputs and outputs are passed as 0: they influence only what lies behind the
    // start of the references, and a vertex run uses no region after that.
    auto* header = at<PPlanHeader>(block, 0);
    const PPlanLayout layout =
        planLayout(header->m_entryCount, header->m_uniqueCount, header->m_destinationCount, 0, 0, 0, false);
    auto* entries = at<PPlanEntry>(block, layout.m_entries);
    const auto* references = at<uint32_t>(block, layout.m_references);
    const void* constants[PModifierNetworkInstance::c_maxEntries];
    placeConstants(*header, entries, scratch, constants);
    PRunAddresses addresses{at<PPlanUnique>(block, layout.m_uniques),
                            at<PPlanDestination>(block, layout.m_destinations),
                            scratch,
                            nullptr,
                            0,
                            0};
    const uint32_t batch = header->m_batchSize;
    // The last batch may be shorter: 100 elements in batches of 32 run as 32, 32, 32 and 4.
    for (uint32_t first = 0; first < header->m_elementCount; first += batch)
    {
        const uint32_t count = std::min(batch, header->m_elementCount - first);
        // Vertex modifiers produce one element per input element, so sources and destinations move
        // on together.
        addresses.m_uniqueBase = first;
        addresses.m_destinationBase = first;
        gatherUniques(*header, addresses, first, count);
        // Each modifier's scratch lies where the network's prepare put it.
        uint32_t scratchOffset = header->m_scratchOffset;
        // The order of the entries matters: a later modifier reads what an earlier one left in the
        // scratch area or destination for this same batch.
        for (uint32_t e = 0; e < header->m_entryCount; ++e)
        {
            callEntry(entries[e], references, addresses, constants[e], count, first, nullptr, scratch + scratchOffset);
            scratchOffset += roundUp(entries[e].m_modifier->getScratchSize(), 16);
        }
        // Must happen before the next batch, which overwrites the scratch areas the outputs are
        // copied from.
        deliver(*header, addresses, count);
    }
    header->m_resultIndices = 0;
    // Replaces the -1 that marks an unfinished plan, so it is set only after all batches are
    // delivered. Vertex networks produce no indices.
    header->m_resultElements = int32_t(header->m_elementCount);
}

// temporary is the packet modifier's working buffer, in the scratch area or on the heap; the
// vertex modifiers around it get the network's scratch region. Output is appended without gaps
// over all packets, so the run keeps two counters of what is already written.
void runPacketPlan(void* block, uint8_t* scratch, uint8_t* temporary, const PPlanLayout& layout)
{
    auto* header = at<PPlanHeader>(block, 0);
    auto* entries = at<PPlanEntry>(block, layout.m_entries);
    const auto* references = at<uint32_t>(block, layout.m_references);
    auto* records = at<PPlanPacketRecord>(block, layout.m_packetRecords);
    const auto* uniqueRecords = at<uint32_t>(block, layout.m_uniqueRecords);
    const auto* entryRecords = at<uint32_t>(block, layout.m_entryRecords);
    const auto* inputRecords = at<uint32_t>(block, layout.m_inputRecords);
    uint8_t* indexBase = *at<uint8_t*>(block, layout.m_indexAddress);
    auto* uniques = at<PPlanUnique>(block, layout.m_uniques);
    const void* constants[PModifierNetworkInstance::c_maxEntries];
    placeConstants(*header, entries, scratch, constants);
    PRunAddresses addresses{uniques, at<PPlanDestination>(block, layout.m_destinations), scratch, indexBase, 0, 0};
    // Everything before this entry works on input packets, everything after it on what it
    // produced. compilePackets admits only networks with a single packet modifier.
    const uint32_t packetEntry = header->m_firstPacketEntry;
    // The first value limits the elements, the second the indices, both over all packets together.
    const uint32_t* capacities = at<uint32_t>(block, layout.m_capacities);
    uint32_t produced = 0;
    uint32_t producedIndices = 0;
    for (uint32_t packet = 0; packet < header->m_elementCount; ++packet)
    {
        // Comes first in each packet, since the gathers, the counts of the early modifiers and the
        // sizes given to the packet modifier all read m_size.
        for (uint32_t r = 0; r < header->m_packetRecordCount; ++r)
            records[r].m_size = records[r].m_list[packet];
        // Stays 0 because the source addresses themselves are moved on at the end of each packet;
        // packets may have different sizes in different sources, so one common base could not
        // serve them all.
        addresses.m_uniqueBase = 0;
        // Unpacked inputs are gathered packet by packet, each as far as its
        // own packet reaches.
        for (uint32_t u = 0; u < header->m_uniqueCount; ++u)
        {
            const PPlanUnique& unique = uniques[u];
            if (unique.m_stride != unique.m_elementSize)
                copyElements(scratch + unique.m_scratchOffset, unique.m_elementSize, unique.m_address, unique.m_stride,
                             unique.m_elementSize, records[uniqueRecords[u]].m_size);
        }
        // The vertex modifiers before the packet modifier run over the
        // packet's elements.
        for (uint32_t e = 0; e < packetEntry; ++e)
            callEntry(entries[e], references, addresses, constants[e], records[entryRecords[e]].m_size, 0, nullptr,
                      scratch + header->m_scratchOffset);
        const PPlanEntry& entry = entries[packetEntry];
        uint32_t sizes[PModifierNetworkInstance::c_maxModifierStreams];
        // Each input has its own size, because inputs may come from sources with different packet
        // lists. The first one also serves as the count of the call below.
        for (uint32_t i = 0; i < entry.m_inputCount; ++i)
            sizes[i] = records[inputRecords[entry.m_inputRefs + i]].m_size;
        // One packet may take several calls. Each call sees the same inputs, while outputs and
        // indices continue behind what earlier calls produced.
        for (bool again = true; again;)
        {
            // With 100 elements and 300 two-byte indices already written, the next call writes
            // from element 100 and from byte 600 of the index memory.
            addresses.m_destinationBase = produced;
            addresses.m_indices = indexBase + size_t(producedIndices) * header->m_indexSize;
            const uint64_t answer =
                callEntry(entry, references, addresses, constants[packetEntry], sizes[0], produced, sizes, temporary);
            // Bits 0 to 30 are the elements, bit 31 asks for another call and the upper 32 bits
            // are the indices: 0x0000000C80000008 means 8 elements, 12 indices and call again.
            const uint32_t elements = uint32_t(answer & 0x7FFFFFFFu);
            const uint32_t indices = uint32_t(answer >> 32);
            // A modifier that asks again without producing anything, or
            // produces more than its sizes promised, ends the run here.
            again = (answer & 0x80000000u) != 0 && (elements != 0 || indices != 0);
            // The sums are made in 64 bits so that a huge count cannot wrap and pass. The rejected
            // call is not counted or delivered; the results keep what was accepted before it.
            if (uint64_t(produced) + elements > capacities[0] || uint64_t(producedIndices) + indices > capacities[1])
            {
                // The break leaves only the inner loop. Setting packet to the end value is the
                // signal that the check after that loop turns into the end of the run.
                packet = header->m_elementCount;
                break;
            }
            // The vertex modifiers after it run over what it produced.
            for (uint32_t e = packetEntry + 1; e < header->m_entryCount; ++e)
                callEntry(entries[e], references, addresses, constants[e], elements, produced, nullptr,
                          scratch + header->m_scratchOffset);
            // Has to precede the next call, which reuses the scratch areas. It still writes from
            // the base set before this call, not from the advanced counter.
            deliver(*header, addresses, elements);
            produced += elements;
            producedIndices += indices;
        }
        // In a normal pass packet is below the packet count here, so equality can only mean that
        // the run was ended early.
        if (packet == header->m_elementCount)
            break;
        // The unique inputs move on by the packet.
        for (uint32_t u = 0; u < header->m_uniqueCount; ++u)
            uniques[u].m_address += size_t(records[uniqueRecords[u]].m_size) * uniques[u].m_stride;
    }
    // Also set after an early end, so finishProcessing then reports the part that was accepted.
    header->m_resultIndices = producedIndices;
    header->m_resultElements = int32_t(produced);
}

// ---- Hooks ---------------------------------------------------------------------

bool runInline(PModifierNetworkInstance*, void* workBlock, void* argument, void** job)
{
    *job = nullptr;
    // A scratch area passed in is taken to hold at least c_scratchBudget bytes, since no size
    // comes with it. Null is reported as size 0, which makes s_runPlan allocate its own.
    PModifierNetworkInstance::s_runPlan(workBlock, argument,
                                        argument != nullptr ? PModifierNetworkInstance::c_scratchBudget : 0);
    return true;
}

// Falls back to running on the calling thread whenever no job can be made or queued, so a start
// does not fail for want of a worker. In that case *job stays null and nothing needs waiting for.
bool queueJob(PModifierNetworkInstance* instance, void* workBlock, void* argument, void** job)
{
    *job = nullptr;
    void* memory = s_jobs != nullptr ? s_jobs->allocate() : nullptr;
    if (memory == nullptr || s_pool == nullptr)
        return runInline(instance, workBlock, argument, job);
    // The memory belongs to the free list, hence placement new here and an explicit destructor
    // call before each free.
    auto* made = ::new (memory) PNetworkJob();
    made->m_workBlock = workBlock;
    made->m_argument = argument;
    // A refused job was not taken over by the pool, so it is destroyed here before the plan runs
    // inline.
    if (s_pool->addJob(made) != PE_RESULT_NO_ERROR)
    {
        made->~PNetworkJob();
        s_jobs->free(memory);
        return runInline(instance, workBlock, argument, job);
    }
    s_pool->kick();
    *job = made;
    return true;
}

// The result travels in the plan header; the job itself only reports completion.
void PNetworkJob::run(void* scratch, uint32_t scratchSize)
{
    PModifierNetworkInstance::s_runPlan(m_workBlock, scratch, scratchSize);
    // The release pairs with the acquire in isProcessingPending: a thread that reads true also
    // sees everything the plan wrote. It must stay the last step.
    m_done.store(true, std::memory_order_release);
}

// ---- Modifier hooks -------------------------------------------------------------

PNode* instanceNode(PModifierNetworkInstance* instance)
{
    return instance != nullptr ? instance->getRenderNode() : nullptr;
}

// Tells the morph modifier where an instance keeps its weights. The pointers handed out are
// borrowed from the instance, apart from the map, which is static and therefore outlives the call.
bool morphSource(PModifierNetworkInstance* instance, PMorphWeightsSource* source)
{
    if (instance == nullptr || source == nullptr)
        return false;
    // Null when the instance carries no such user data; the function still answers true and leaves
    // that case to the receiver.
    source->m_weights = static_cast<const PMorphModifierWeightsUserDataObject*>(
        instance->getUserData(&PMorphModifierWeightsUserDataObject::s_element));
    // The base keeps weight 1; the three targets take the stored weights
    // in order.
    static const PMorphWeightMapEntry s_map[PMorphModifier::c_inputCount] = {{0, 0}, {-1, 0}, {-1, 1}, {-1, 2}};
    source->m_map = s_map;
    source->m_mapSize = PMorphModifier::c_inputCount;
    source->m_inputCount = PMorphModifier::c_inputCount;
    source->m_parameter = nullptr;
    const PModifierNetwork* network = instance->getNetwork();
    const CommonCore::tvTag weights("weights");
    // A network missing from the instance gives no passes and leaves m_parameter null. The search
    // does not stop at a match, so of several parameters named weights the last with a value
    // counts.
    for (uint32_t i = 0; network != nullptr && i < network->getShaderParameterCount(); ++i)
    {
        const PShaderParameterValue* value = instance->getParameterBlock().getValue(int32_t(i));
        if (value != nullptr && network->getShaderParameter(i)->getName() == weights)
            source->m_parameter = value->m_payload.m_floats;
    }
    return true;
}
} // namespace

// ============================================================================
// Work memory
// ============================================================================

PResult PModifierNetworkInstance::s_initialiseWorkMemory()
{
    // Calling this again keeps the existing pool and its blocks; only the modifier hooks are
    // installed once more. The first chunk is not allocated here but by the first request.
    if (s_chunks == nullptr)
    {
        s_chunks = static_cast<PWorkChunk*>(PMalloc(sizeof(PWorkChunk) * c_workChunkTableCapacity));
        if (s_chunks == nullptr)
            return PE_RESULT_OUT_OF_MEMORY;
        s_chunkCapacity = c_workChunkTableCapacity;
        s_chunkCount = 0;
        s_freeSentinel = {&s_freeSentinel, &s_freeSentinel, 0};
    }
    s_installModifierHooks();
    return PE_RESULT_NO_ERROR;
}

// Takes all blocks with it, including those instances still hold.
void PModifierNetworkInstance::s_terminateWorkMemory()
{
    for (uint32_t i = 0; i < s_chunkCount; ++i)
        PFree(s_chunks[i].m_allocation);
    PFree(s_chunks);
    s_chunks = nullptr;
    s_chunkCount = 0;
    s_chunkCapacity = 0;
    // The free records lay inside the chunks just freed, so the list has to be emptied before
    // anything walks it again.
    s_freeSentinel = {&s_freeSentinel, &s_freeSentinel, 0};
    // releaseWorkBlock compares this with the epoch of its block and so does not put memory of a
    // vanished chunk into the new pool's list.
    ++s_workEpoch;
}

void* PModifierNetworkInstance::s_allocateWorkMemory(uint32_t size)
{
    // The upper limit keeps roundUp from wrapping around to a small size. Zero is refused too, as
    // it would otherwise hand out a block no free call would take back.
    if (size == 0 || size > UINT32_MAX - c_workAlignment)
        return nullptr;
    size = roundUp(size, c_workAlignment);
    void* block = takeFree(size);
    // Tries exactly one new chunk. A request larger than c_workChunkSize is not satisfied by a
    // fresh chunk on its own, so null remains possible afterwards.
    if (block == nullptr && addChunk())
        block = takeFree(size);
    return block;
}

// The size must be the one the block was requested with; it is rounded the same way, since an
// allocated block does not store its own size.
void PModifierNetworkInstance::s_freeWorkMemory(void* block, uint32_t size)
{
    if (block == nullptr || size == 0)
        return;
    insertFree(block, roundUp(size, c_workAlignment));
}

// Counts fragments, not bytes: neighbouring free blocks have been joined, so a high number means
// blocks in use lie between them.
uint32_t PModifierNetworkInstance::s_getFreeWorkBlockCount()
{
    uint32_t count = 0;
    for (const PFreeWorkBlock* block = s_freeSentinel.m_next; block != &s_freeSentinel; block = block->m_next)
        ++count;
    return count;
}

// Does not fall when blocks are freed, because chunks stay until s_terminateWorkMemory.
uint32_t PModifierNetworkInstance::s_getWorkChunkCount() { return s_chunkCount; }

// ============================================================================
// Jobs and lifecycle
// ============================================================================

PResult PModifierNetworkInstance::s_initialiseJobs()
{
    // Having no striped pool is not an error: the hooks stay on runInline and every start
    // completes on the calling thread.
    PThreadPool* pool = PThreadPool::getStripedPool();
    if (pool == nullptr)
        return PE_RESULT_NO_ERROR;
    // A repeated call keeps the list, since jobs may still live in it.
    if (s_jobs == nullptr)
    {
        s_jobs = new PFreeList(int32_t(c_jobSize), c_jobGrowth, c_jobTypeName, 0);
        if (s_jobs == nullptr)
            return PE_RESULT_OUT_OF_MEMORY;
    }
    s_pool = pool;
    s_vertexHook = &queueJob;
    s_packetHook = &queueJob;
    return PE_RESULT_NO_ERROR;
}

// The order matters: the hooks go back to inline first so that no new job is queued, then the pool
// stops, and only then is the list that holds the jobs deleted.
void PModifierNetworkInstance::s_terminateJobs()
{
    s_vertexHook = &runInline;
    s_packetHook = &runInline;
    // Runs still in flight finish before their jobs' memory goes.
    if (s_pool != nullptr)
        s_pool->stop();
    s_pool = nullptr;
    delete s_jobs;
    s_jobs = nullptr;
    // Instances may still hold a pointer to a job from the deleted list; the changed epoch makes
    // isProcessingPending and finishProcessing leave it untouched.
    ++s_jobEpoch;
}

bool PModifierNetworkInstance::s_jobsActive() { return s_pool != nullptr; }

// Installs static callbacks through which modifiers reach an instance they know only by pointer.
void PModifierNetworkInstance::s_installModifierHooks()
{
    PModifier::setInstanceNodeFunction(&instanceNode);
    PMorphModifier::setSourceFunction(&morphSource);
}

// ============================================================================
// Compile: work block and packets
// ============================================================================

uint32_t PModifierNetworkInstance::computeWorkBlockSize() const
{
    // The answer depends on the unique inputs, streams and packet records, so those must be
    // settled first. For packet networks that means after compilePackets has collected the
    // records.
    const PModifierNetwork& network = *m_network;
    const uint32_t entries = network.getModifierCount();
    const uint32_t uniques = m_uniqueInputs.size();
    const uint32_t outputs = m_dynamicStreams.size() + m_writebackStreams.size();
    const uint32_t records = network.getOutputCount();
    const uint32_t inputs = network.getTotalInputCount();
    const bool packet = network.getPacketEntryCount() != 0;
    uint32_t size = c_planEntrySize * entries + c_planHeaderSize;
    // Adding a margin before rounding down grants at least the plain sum, as a multiple of the
    // work alignment.
    if (!packet)
        size += roundDown(16 * outputs + 16 * uniques + 4 * records + 4 * inputs + 155, c_workAlignment);
    else
        size +=
            roundDown(4 * (6 * uniques + 3 * network.getPacketInputCount() + 4 * outputs + 2 * m_packetRecords.size() +
                           2 * network.getPacketEntryCount() + network.getPacketOutputCount() + inputs + records +
                           uint32_t(network.getFirstPacketEntry())) +
                          255,
                      c_workAlignment);
    size = roundUp(size, c_workAlignment);
    // This instance's records may need a little more than the formula
    // grants a packet network with many packet records.
    const PPlanLayout layout = layoutFor(network, uniques, outputs, m_packetRecords.size());
    // The larger of the two wins, so the block holds the real layout whatever the formula yields.
    // startProcessing checks this again with the counts of its own time.
    return std::max(size, roundUp(layout.m_end, c_workAlignment));
}

// The network input that input of entry is fed from along the chain of
// first inputs; -1 when the chain leaves the network's inputs.
static int32_t chainStart(const PModifierNetwork& network, uint32_t entry, uint32_t input)
{
    // A chain without a loop passes each modifier at most once, so modifier count + 1 rounds are
    // enough to reach its start; the limit ends the walk if the connections form a circle.
    for (uint32_t guard = 0; guard <= network.getModifierCount(); ++guard)
    {
        const PModifierNetworkConnection* connection = network.getConnection(entry, input);
        if (connection == nullptr)
            return -1;
        if (connection->m_sourceEntry < 0)
            return connection->m_sourceOutput;
        entry = uint32_t(connection->m_sourceEntry);
        // Only the first step follows the requested input; from then on the first input of each
        // producer leads. If input 1 of entry 2 comes from entry 0, and input 0 of that from
        // network input 3, the answer is 3.
        input = 0;
    }
    return -1;
}

// Checks that a network can run packet by packet, works out which packet list sizes each stream,
// and asks the packet modifier how much it will produce. The results size the destinations, the
// scratch areas and the work block, so a change of the sources' packets needs a new compile.
PResult PModifierNetworkInstance::compilePackets()
{
    const PModifierNetwork& network = *m_network;
    if (network.getPacketEntryCount() != 1)
        return compileFail(PE_RESULT_INVALID_ARGUMENT, "a run serves networks of one packet modifier");
    // As a consequence, the destinations of a packet plan are all dynamic streams.
    if (m_writebackStreams.size() != 0)
        return compileFail(PE_RESULT_INVALID_ARGUMENT, "packet networks cannot write back into their sources");
    const uint32_t packetEntry = uint32_t(network.getFirstPacketEntry());
    const PModifier* packetModifier = network.getModifier(packetEntry);
    if (packetModifier->getPacketSizeFunction() == nullptr || packetModifier->getIndexOutput() == nullptr ||
        packetModifier->getOutputCount() == 0)
        return compileFail(PE_RESULT_INVALID_ARGUMENT, "the packet modifier declares no sizes or indices");
    // What a vertex modifier before the packet modifier produces is only
    // ever read by later entries.
    for (uint32_t o = 0; o < networkFirstOutputRecord(network, packetEntry); ++o)
        if (feedsDestination(o))
            return compileFail(PE_RESULT_INVALID_ARGUMENT, "an output before the packet modifier feeds the shader");
    // The first source sets the number of packets; an instance without sources counts as one
    // packet.
    const PRenderDataSource* first = getSource(0);
    const uint32_t packets = first != nullptr ? first->getPacketCount() : 1;
    m_packetRecords.resize(0);
    m_packetSizeIds.resize(m_uniqueInputs.size());
    for (uint32_t u = 0; u < m_uniqueInputs.size(); ++u)
    {
        const PRenderDataSource* source = getSource(uint32_t(m_uniqueInputs[u].m_source));
        // One packet number is used to index the lists of all sources, so they must be equally
        // long.
        if (source->getPacketCount() != packets)
            return compileFail(PE_RESULT_UNINITIALIZED_DATA, "the sources' packet counts differ");
        const PModifierNetworkPacketRecord record{uint32_t(m_uniqueInputs[u].m_source),
                                                  source->getPacketSource(uint32_t(m_uniqueInputs[u].m_stream))};
        uint32_t r = 0;
        // Streams with the same source and list share a record. If unique inputs 0 and 1 use
        // source 0 with list 0 and input 2 uses source 1 with list 0, there are two records and
        // the ids are 0, 0, 1.
        while (r < m_packetRecords.size() &&
               (m_packetRecords[r].m_source != record.m_source || m_packetRecords[r].m_list != record.m_list))
            ++r;
        if (r == m_packetRecords.size())
            m_packetRecords.push_back(record);
        m_packetSizeIds[u] = r;
    }
    // Every packet's elements must lie inside every stream that reads them.
    for (uint32_t u = 0; u < m_uniqueInputs.size(); ++u)
    {
        const PModifierNetworkPacketRecord& record = m_packetRecords[m_packetSizeIds[u]];
        const uint32_t* list = getSource(record.m_source)->getPacketList(record.m_list);
        // Summed in 64 bits, so that many large packets cannot wrap to a small total that would
        // pass the test below.
        uint64_t total = 0;
        for (uint32_t p = 0; p < packets; ++p)
            total += list[p];
        if (total > usableElements(m_uniqueInputs[u].m_renderStream))
            return compileFail(PE_RESULT_CORRUPT_DATA_SOURCE, "the packets reach past a source stream");
    }
    const uint32_t packetInputs = packetModifier->getInputCount();
    m_packetSizeSources.resize(packetInputs);
    m_inputElementSizes.resize(packetInputs);
    m_inputRealignFlags.resize(packetInputs);
    for (uint32_t i = 0; i < packetInputs; ++i)
    {
        const int32_t networkInput = chainStart(network, packetEntry, i);
        // Every input has passed this check by the end of the loop, which is why the loops further
        // down convert chainStart and index m_uniqueOfInput without testing again.
        if (networkInput < 0 || uint32_t(networkInput) >= m_uniqueOfInput.size())
            return compileFail(PE_RESULT_INVALID_ARGUMENT, "a packet modifier input is not fed from the sources");
        const uint32_t unique = m_uniqueOfInput[uint32_t(networkInput)];
        m_packetSizeSources[i] = m_packetSizeIds[unique];
        m_inputElementSizes[i] =
            PDataTypeInfo::findByCode(packetModifier->getInputs()[i].m_dataType) != nullptr
                ? PDataTypeInfo::findByCode(packetModifier->getInputs()[i].m_dataType)->m_elementSize
                : 0;
        // The flag is 1 for the first packet modifier input fed from a given network input and 0
        // for repeats: inputs fed from 2, 2 and 5 get 1, 0, 1.
        bool seen = false;
        for (uint32_t j = 0; j < i; ++j)
            seen = seen || chainStart(network, packetEntry, j) == networkInput;
        m_inputRealignFlags[i] = seen ? 0 : 1;
    }
    // Ask the packet modifier for the sizes of every packet.
    PModifierNetworkCompileResults& results = m_compileResults;
    results.m_packetCount = packets;
    results.m_packetModifierInputCount = packetInputs;
    results.m_packetSizeCount = m_packetRecords.size();
    uint32_t maxInput = 0;
    const uint8_t* addresses[c_maxModifierStreams] = {};
    for (uint32_t i = 0; i < packetInputs; ++i)
    {
        const uint32_t networkInput = uint32_t(chainStart(network, packetEntry, i));
        const PRenderStream* stream = m_uniqueInputs[m_uniqueOfInput[networkInput]].m_renderStream;
        const PDataBlockStreamDefinition* definition = stream->getStreamDefinition();
        // The size function sees the source streams at the start of each chain, with their own
        // strides, and not what the vertex modifiers in between would make of them.
        addresses[i] = static_cast<const uint8_t*>(stream->getDataBlock()->getData()) + definition->m_offset;
    }
    uint64_t totalElements = 0;
    uint64_t totalIndices = 0;
    for (uint32_t p = 0; p < packets; ++p)
    {
        uint32_t sizes[c_maxModifierStreams];
        const void* inputs[c_maxModifierStreams];
        for (uint32_t i = 0; i < packetInputs; ++i)
        {
            const PModifierNetworkPacketRecord& record = m_packetRecords[m_packetSizeSources[i]];
            sizes[i] = getSource(record.m_source)->getPacketList(record.m_list)[p];
            inputs[i] = addresses[i];
            maxInput = std::max(maxInput, sizes[i]);
        }
        PModifierPacketSizes packetSizes{};
        // The modifier's own error code is handed on unchanged, without the message compileFail
        // would set.
        const PResult result = packetModifier->getPacketSizeFunction()(this, inputs, sizes, &packetSizes);
        if (result != PE_RESULT_NO_ERROR)
            return result;
        // Totals size the destinations, which collect all packets; the maxima size the scratch
        // areas, which are reused for each packet. Packets producing 100 and 60 elements need 160
        // in the destination but an area for 100.
        totalElements += packetSizes.m_outputElementCount;
        totalIndices += packetSizes.m_outputIndexCount;
        // The maxima start from what the results already hold, so the results must be reset before
        // this method runs.
        results.m_maxPacketOutputSize = std::max(results.m_maxPacketOutputSize, packetSizes.m_outputElementCount);
        results.m_maxPacketIndexOutputSize =
            std::max(results.m_maxPacketIndexOutputSize, packetSizes.m_outputIndexCount);
        results.m_maxTemporaryBufferSize = std::max(results.m_maxTemporaryBufferSize, packetSizes.m_scratchBytes);
        // The next packet's data follows this one's.
        for (uint32_t i = 0; i < packetInputs; ++i)
        {
            const uint32_t networkInput = uint32_t(chainStart(network, packetEntry, i));
            const PRenderStream* stream = m_uniqueInputs[m_uniqueOfInput[networkInput]].m_renderStream;
            addresses[i] += size_t(sizes[i]) * stream->getStreamDefinition()->m_stride;
        }
        // Also looks at streams that do not reach the packet modifier, because they too may need a
        // gather area of this size.
        for (uint32_t u = 0; u < m_uniqueInputs.size(); ++u)
        {
            const PModifierNetworkPacketRecord& record = m_packetRecords[m_packetSizeIds[u]];
            maxInput = std::max(maxInput, getSource(record.m_source)->getPacketList(record.m_list)[p]);
        }
    }
    // Keeps later byte sizes within 32 bits: 67108863 elements of up to 64 bytes and their indices
    // at up to 8 bytes each still fit.
    if (totalElements > UINT32_MAX / 64 || totalIndices > UINT32_MAX / 8)
        return compileFail(PE_RESULT_ARGUMENT_OUT_OF_RANGE, "the packets produce too much");
    results.m_maxElementCount = uint32_t(totalElements);
    results.m_indexCount = uint32_t(totalIndices);
    // Despite the name this is the largest single packet of any stream, not a sum; startProcessing
    // uses it to size the areas for one packet.
    results.m_totalInputPacketSize = maxInput;
    return PE_RESULT_NO_ERROR;
}

// ============================================================================
// Processing
// ============================================================================

bool PModifierNetworkInstance::prepareParameters(const PModifierView* view, PGenerationAllocator* allocator)
{
    // Has to run before the start whose constants it provides. The blocks are only pointed to, so
    // the allocator must keep them until the plan has run.
    if (!m_compiled || m_network == nullptr)
        return false;
    for (uint32_t e = 0; e < m_modifierCount && e < m_entryParameters.size(); ++e)
    {
        const PModifier* modifier = m_network->getModifier(e);
        PModifierParameterFunction function = modifier != nullptr ? modifier->getParameterFunction() : nullptr;
        uint32_t size = 0;
        // The function sets the size through the pointer; if it leaves it alone, the block counts
        // as size 0 and is passed by address instead of being copied.
        const void* block = function != nullptr ? function(this, view, allocator, &size) : nullptr;
        // A size without a block would make startProcessing reserve room that placeConstants does
        // not use, hence the 0.
        m_entryParameters[e] = {block, block != nullptr ? size : 0};
    }
    return true;
}

// Needs nothing but the block and scratch memory, so it can run on any thread, but only once per
// packet plan. The caller has to keep the block until it returns.
void PModifierNetworkInstance::s_runPlan(void* workBlock, void* scratch, uint32_t scratchSize)
{
    auto* header = at<PPlanHeader>(workBlock, 0);
    // A caller without enough scratch (or a worker of a pool set up with
    // less) runs on a scratch area of its own.
    void* own = nullptr;
    // The offsets in the plan assume the full budget and a base aligned to 16 bytes; an area that
    // falls short of either is not used at all.
    if (scratch == nullptr || scratchSize < c_scratchBudget || reinterpret_cast<uintptr_t>(scratch) % 16 != 0)
    {
        own = PMalloc(c_scratchBudget, c_workAlignment);
        scratch = own;
    }
    if (header->m_isPacket == 0)
        runVertexPlan(workBlock, static_cast<uint8_t*>(scratch));
    else
    {
        // The header does not store the number of inputs, yet the packet layout depends on it. The
        // entries always follow the header directly, so they can be read and summed before the
        // layout is known.
        const auto* entries = at<PPlanEntry>(workBlock, sizeof(PPlanHeader));
        uint32_t inputs = 0;
        for (uint32_t e = 0; e < header->m_entryCount; ++e)
            inputs += entries[e].m_inputCount;
        const PPlanLayout layout = planLayout(header->m_entryCount, header->m_uniqueCount, header->m_destinationCount,
                                              inputs, header->m_outputCount, header->m_packetRecordCount, true);
        // A temporary buffer beyond the scratch budget (the renumbering of a
        // very large packet) comes from the heap for the run.
        void* temporary = header->m_temporaryOnHeap != 0 ? PMalloc(header->m_temporarySize, 16)
                                                         : static_cast<uint8_t*>(scratch) + header->m_temporaryOffset;
        runPacketPlan(workBlock, static_cast<uint8_t*>(scratch), static_cast<uint8_t*>(temporary), layout);
        // Otherwise temporary points into the scratch area and must not be freed by itself.
        if (header->m_temporaryOnHeap != 0)
            PFree(temporary);
    }
    PFree(own);
}

// Frees with the size noted when the block was taken, not with m_workBlockSize, which a new
// compile may have changed since.
void PModifierNetworkInstance::releaseWorkBlock()
{
    // A block of a pool taken down since is gone with it.
    if (m_workBlock != nullptr && m_workEpoch == s_workEpoch)
        s_freeWorkMemory(m_workBlock, m_heldWorkBlockSize);
    m_workBlock = nullptr;
    m_heldWorkBlockSize = 0;
}

// Always answers false, so a failed check can set the error and leave in one return statement.
bool PModifierNetworkInstance::startFail(const char* what)
{
    PError::setLastError("Unable to allocate or lock resource: modifier network instance %s cannot start: %s",
                         nameOf(*this), what);
    return false;
}

// Builds the plan and, if frameContext is not null, hands it to the hook. True does not mean
// finished: with a queued job the results exist only after finishProcessing. After a failure the
// block may stay held with its result still at -1, so finishProcessing reports no result and the
// next start can reuse it.
bool PModifierNetworkInstance::startProcessing(void* scratch, const void* frameContext, bool* isPacket)
{
    const bool packet = m_network != nullptr && m_network->getPacketEntryCount() != 0;
    // Written before any check, so the caller learns the kind of network even from a failed start.
    if (isPacket != nullptr)
        *isPacket = packet;
    if (!m_compiled || m_network == nullptr || m_network->getModifierCount() == 0)
        return false;
    // A queued run still reads the plan in the work block, which the code below would overwrite.
    if (m_pendingJob != nullptr)
        return startFail("the previous run is not finished");
    // Nothing to produce counts as success, but no block is taken. A packet network that has
    // packets goes on even with 0 elements, since its packet modifier must still be asked.
    if (m_compileResults.m_maxElementCount == 0 && (!packet || m_compileResults.m_packetCount == 0))
        return true;
    const PModifierNetwork& network = *m_network;
    const uint32_t entryCount = network.getModifierCount();
    const uint32_t uniqueCount = m_uniqueInputs.size();
    const uint32_t destinationCount = m_dynamicStreams.size() + m_writebackStreams.size();
    const uint32_t inputCount = network.getTotalInputCount();
    const uint32_t outputCount = network.getOutputCount();
    const PPlanLayout layout = layoutFor(network, uniqueCount, destinationCount, m_packetRecords.size());
    // The network or its streams may have grown since the block size was computed.
    if (layout.m_end > m_workBlockSize)
        return startFail("the plan does not fit its work block");
    // A block still held from an unfinished plan serves when it is large
    // enough for this one.
    if (m_workBlock != nullptr && (m_heldWorkBlockSize < m_workBlockSize || m_workEpoch != s_workEpoch))
        releaseWorkBlock();
    if (m_workBlock == nullptr)
    {
        m_workBlock = s_allocateWorkMemory(m_workBlockSize);
        m_heldWorkBlockSize = m_workBlockSize;
        m_workEpoch = s_workEpoch;
    }
    if (m_workBlock == nullptr)
        return startFail("no work block can be had");
    // Fields not set below, such as m_temporaryOnHeap, rely on starting at 0, because a reused
    // block still holds its old contents.
    std::memset(m_workBlock, 0, layout.m_end);
    auto* header = at<PPlanHeader>(m_workBlock, 0);
    auto* entries = at<PPlanEntry>(m_workBlock, layout.m_entries);
    auto* uniques = at<PPlanUnique>(m_workBlock, layout.m_uniques);
    auto* destinations = at<PPlanDestination>(m_workBlock, layout.m_destinations);
    auto* references = at<uint32_t>(m_workBlock, layout.m_references);
    // The run replaces this; finishProcessing takes -1 as a plan that has not run.
    header->m_resultElements = -1;
    header->m_resultIndices = 0;
    header->m_entryCount = uint8_t(entryCount);
    header->m_strategy = uint8_t(network.getStreamingStrategy());
    header->m_isPacket = packet ? 1 : 0;
    header->m_uniqueCount = uniqueCount;
    header->m_destinationCount = destinationCount;
    header->m_outputCount = outputCount;
    header->m_packetRecordCount = uint16_t(m_packetRecords.size());
    header->m_firstPacketEntry = packet ? uint8_t(network.getFirstPacketEntry()) : 0;

    // Fixed regions of the scratch area: constants, temporary buffer, the
    // network's scratch and state.
    uint32_t offset = c_constantsOffset;
    // Uses the same rounding to 16 as placeConstants, so this sum is the space the copies will
    // need.
    for (uint32_t e = 0; e < entryCount; ++e)
        offset += roundUp(e < m_entryParameters.size() ? m_entryParameters[e].m_size : 0, 16);
    header->m_constantBytes = offset - c_constantsOffset;
    header->m_temporarySize = m_compileResults.m_maxTemporaryBufferSize;
    header->m_temporaryOffset = offset;
    // A buffer that does not fit takes no room here at all: the offset stays and s_runPlan
    // allocates the buffer for the duration of the run.
    if (uint64_t(offset) + header->m_temporarySize > c_scratchBudget)
        header->m_temporaryOnHeap = 1;
    else
        offset += roundUp(header->m_temporarySize, 16);
    header->m_scratchOffset = offset;
    offset += roundUp(network.getScratchSizeTotal(), 16) + roundUp(network.getStateSizeTotal(), 16);
    if (offset > c_scratchBudget)
        return startFail("the constants and scratch regions exceed the scratch budget");
    // The stream areas start here, aligned for the outputs that feed destinations.
    const uint32_t fixedEnd = roundUp(offset, c_workAlignment);
    header->m_streamOffset = fixedEnd;

    // Per-element bytes of the streams a batch keeps in the scratch area.
    uint32_t externalBytes = 0;
    uint32_t internalBytes = 0;
    // Outputs of 12 bytes that feed a stream and 16 bytes that do not give externalBytes = 12 and
    // internalBytes = 16. In-place outputs count as external as well.
    for (uint32_t o = 0; o < outputCount; ++o)
        (feedsDestination(o) ? externalBytes : internalBytes) += network.getOutputs()[o].m_elementSize;
    uint32_t batch = 0;
    uint32_t elements = m_compileResults.m_maxElementCount;
    if (!packet)
    {
        // Reserves room for the padding that aligning each area can cost, 256 bytes for an output
        // that feeds a stream, 16 for an internal one and 32 for a unique input.
        const int64_t slack =
            16 * (int64_t(m_internalOutputCount) + 16 * int64_t(m_externalOutputCount) + 2 * int64_t(uniqueCount));
        // Signed 64-bit arithmetic, so that a budget already used up shows as a negative room and
        // not as a huge one.
        const int64_t room = int64_t(c_scratchBudget) - m_workBlockSize - fixedEnd - slack;
        // External outputs and unique inputs count twice, internal outputs once. With 24 external,
        // 32 input and 16 internal bytes an element takes 2 * 56 + 16 = 128; a room of 40500 then
        // gives 316 elements, rounded down to a batch of 312.
        const uint64_t perElement = 2 * (uint64_t(externalBytes) + m_uniqueElementSizeTotal) + internalBytes;
        // The smallest batch must fit as well: a budget that cannot take it
        // refuses the run instead of overrunning the scratch area.
        if (perElement == 0)
            batch = roundUp(std::max(elements, 1u), c_batchGranule);
        else if (room < int64_t(c_batchGranule * perElement))
            return startFail("a batch of 8 elements does not fit the scratch budget");
        else
            batch = roundDown(uint32_t(std::min<int64_t>(room / int64_t(perElement), INT32_MAX)), c_batchGranule);
    }
    header->m_batchSize = batch;
    // A packet plan stores its number of packets here, and its loop counts packets.
    header->m_elementCount = packet ? m_compileResults.m_packetCount : elements;
    m_lastBatchSize = batch;

    // Stream areas: gathers of unpacked inputs, then the outputs.
    const uint32_t areaElements =
        packet ? std::max(m_compileResults.m_totalInputPacketSize, m_compileResults.m_maxPacketOutputSize) : batch;
    // In 64 bits, so that count times element size cannot wrap before it is compared with the
    // budget. Once the comparison has passed, the value fits the 32-bit casts.
    uint64_t cursor = fixedEnd;
    for (uint32_t u = 0; u < uniqueCount; ++u)
    {
        const PRenderStream* stream = m_uniqueInputs[u].m_renderStream;
        const PDataBlock* block = stream != nullptr ? stream->getDataBlock() : nullptr;
        const PDataBlockStreamDefinition* definition = stream != nullptr ? stream->getStreamDefinition() : nullptr;
        // The data may have changed since the compile: a run never reads
        // past what the stream holds now.
        const uint64_t needed = packet ? m_compileResults.m_totalInputPacketSize : elements;
        if (block == nullptr || definition == nullptr || block->getData() == nullptr ||
            (!packet && usableElements(stream) < needed))
            return startFail("a source stream has no data or fewer elements than compiled");
        // Plan records store strides and element sizes in 16 bits; a larger value would be cut off
        // silently.
        if (definition->m_stride > UINT16_MAX || m_uniqueInputs[u].m_elementSize > UINT16_MAX)
            return startFail("a source stream's stride is too large");
        cursor = roundUp(uint32_t(cursor), 16);
        // A stride of 0 is read as packed and replaced by the element size, which also makes the
        // packed test of the runs come out true.
        uniques[u] = {static_cast<const uint8_t*>(block->getData()) + definition->m_offset, uint32_t(cursor),
                      uint16_t(m_uniqueInputs[u].m_elementSize),
                      uint16_t(definition->m_stride != 0 ? definition->m_stride : m_uniqueInputs[u].m_elementSize)};
        // Space is set aside for every unique input, also for packed ones that are read in place.
        cursor += uint64_t(areaElements) * m_uniqueInputs[u].m_elementSize;
        if (cursor > c_scratchBudget)
            return startFail("the source batches exceed the scratch budget");
    }
    // Destinations: the dynamic streams, then the writeback streams.
    for (uint32_t d = 0; d < destinationCount; ++d)
    {
        const bool dynamic = d < m_dynamicStreams.size();
        const PDynamicStream* stream = dynamic ? m_dynamicStreams[d] : m_writebackStreams[d - m_dynamicStreams.size()];
        const PDataBlock* block = stream->getDataBlock();
        const PDataBlockStreamDefinition* definition = stream->getStreamDefinition();
        uint8_t* base = nullptr;
        // External memory replaces the data of all dynamic streams together, each keeping its own
        // offset within it. Writeback streams always go to their own blocks.
        if (dynamic && m_externalVertexMemory != nullptr)
            base = static_cast<uint8_t*>(m_externalVertexMemory);
        else if (block != nullptr)
            base = static_cast<uint8_t*>(block->getData());
        // The id of a stream is the index of the output record that feeds it, and it indexes the
        // network's outputs below.
        if (base == nullptr || definition == nullptr || stream->getId() >= outputCount)
            return startFail("a destination has no data");
        const uint32_t elementSize = network.getOutputs()[stream->getId()].m_elementSize;
        if (definition->m_stride > UINT16_MAX || elementSize > UINT16_MAX)
            return startFail("a destination's stride is too large");
        // m_source stays 0 for now, because the places of the outputs are decided only after all
        // destinations are known.
        destinations[d] = {base + definition->m_offset, 0, uint16_t(elementSize),
                           uint16_t(definition->m_stride != 0 ? definition->m_stride : elementSize)};
    }
    // Output locations: in place in the first dynamic stream they feed, the
    // index memory for the packet modifier's indices, else a scratch area.
    uint32_t* outputRefs = references + inputCount;
    // The entries' outputs are numbered consecutively, so records below this one belong to
    // modifiers before the packet modifier.
    const uint32_t packetFirstOutput =
        packet ? networkFirstOutputRecord(network, uint32_t(network.getFirstPacketEntry())) : 0;
    // The index output is the last one of the packet modifier: with 3 outputs starting at record
    // 2, record 4 holds the indices. UINT32_MAX matches no record of a vertex network.
    const uint32_t indexOutput =
        packet ? packetFirstOutput + network.getModifier(uint32_t(network.getFirstPacketEntry()))->getOutputCount() - 1
               : UINT32_MAX;
    // UINT32_MAX stands for not yet placed. The first dynamic stream found wins; other streams
    // with the same id are filled by deliver afterwards.
    for (uint32_t o = 0; o < outputCount; ++o)
    {
        uint32_t reference = UINT32_MAX;
        if (o == indexOutput)
            reference = c_refIndex;
        for (uint32_t d = 0; d < m_dynamicStreams.size() && reference == UINT32_MAX; ++d)
            if (m_dynamicStreams[d]->getId() == o)
                reference = c_refDestination | d;
        if (reference == UINT32_MAX)
        {
            // An output reaches this point while feeding a destination only when that is a
            // writeback stream, since those are not written in place.
            const uint32_t alignment = feedsDestination(o) ? c_workAlignment : 16;
            cursor = roundUp(uint32_t(cursor), alignment);
            reference = uint32_t(cursor);
            // Outputs before the packet modifier hold as many elements as an input packet, so its
            // produced size need not be considered for them.
            const uint32_t count =
                packet && o < packetFirstOutput ? m_compileResults.m_totalInputPacketSize : areaElements;
            cursor += uint64_t(count) * network.getOutputs()[o].m_elementSize;
            if (cursor > c_scratchBudget)
                return startFail("the output batches exceed the scratch budget");
        }
        outputRefs[o] = reference;
    }
    // A separate pass, since it needs the finished references. A dynamic stream that is written in
    // place gets its own reference here, and that is what deliver tests for.
    for (uint32_t d = 0; d < destinationCount; ++d)
    {
        const PDynamicStream* stream =
            d < m_dynamicStreams.size() ? m_dynamicStreams[d] : m_writebackStreams[d - m_dynamicStreams.size()];
        destinations[d].m_source = outputRefs[stream->getId()];
    }
    // Entries and the input references.
    uint32_t inputCursor = 0;
    uint32_t outputCursor = 0;
    // The cursors give each entry its slice of the reference array. If entry 0 has 2 inputs and 1
    // output and entry 1 has 1 input and 2 outputs, entry 1 finds its inputs at 2 and its outputs
    // at 3 + 1 = 4.
    for (uint32_t e = 0; e < entryCount; ++e)
    {
        PModifier* modifier = network.getModifier(e);
        const PModifierNetworkEntry* networkEntry = network.getEntry(e);
        PPlanEntry& entry = entries[e];
        entry.m_modifier = modifier;
        entry.m_inputCount = modifier->getInputCount();
        entry.m_outputCount = modifier->getOutputCount();
        entry.m_constants = e < m_entryParameters.size() ? m_entryParameters[e].m_block : nullptr;
        entry.m_constantSize = entry.m_constants != nullptr ? m_entryParameters[e].m_size : 0;
        entry.m_inputRefs = inputCursor;
        entry.m_outputRefs = inputCount + outputCursor;
        entry.m_state = m_state != nullptr ? static_cast<uint8_t*>(m_state) + networkEntry->m_stateOffset : nullptr;
        for (uint32_t r = 0; r < 3; ++r)
            entry.m_reserved[r] = modifier->getReserved()[r];
        entry.m_reservedValue = modifier->getReservedValue();
        for (uint32_t i = 0; i < entry.m_inputCount; ++i)
        {
            const PModifierNetworkConnection* connection = network.getConnection(e, i);
            // A negative source entry means a network input, which maps to its unique input.
            // Otherwise the consumer gets the very reference of the producer's output and reads
            // where that one writes, so producers must come before consumers in the network.
            references[inputCursor + i] =
                connection->m_sourceEntry < 0
                    ? (c_refUnique | m_uniqueOfInput[uint32_t(connection->m_sourceOutput)])
                    : outputRefs[networkFirstOutputRecord(network, uint32_t(connection->m_sourceEntry)) +
                                 uint32_t(connection->m_sourceOutput)];
        }
        inputCursor += entry.m_inputCount;
        outputCursor += entry.m_outputCount;
    }
    if (packet)
    {
        auto* records = at<PPlanPacketRecord>(m_workBlock, layout.m_packetRecords);
        auto* uniqueRecords = at<uint32_t>(m_workBlock, layout.m_uniqueRecords);
        auto* entryRecords = at<uint32_t>(m_workBlock, layout.m_entryRecords);
        auto* inputRecords = at<uint32_t>(m_workBlock, layout.m_inputRecords);
        for (uint32_t r = 0; r < m_packetRecords.size(); ++r)
        {
            // Fetched again at each start, since the pointer recorded in the plan must be the list
            // the source has now.
            const uint32_t* list = getSource(m_packetRecords[r].m_source)->getPacketList(m_packetRecords[r].m_list);
            if (list == nullptr)
                return startFail("a packet list is missing");
            records[r] = {list, 0, 0};
        }
        for (uint32_t u = 0; u < uniqueCount; ++u)
            uniqueRecords[u] = m_packetSizeIds[u];
        const uint32_t packetEntry = uint32_t(network.getFirstPacketEntry());
        for (uint32_t e = 0; e < packetEntry; ++e)
        {
            // These modifiers run over as many elements as the packet of the source at the start
            // of their chain; without such a source the first record is used.
            const int32_t source = network.getChainSource(e);
            entryRecords[e] = source >= 0 ? m_packetSizeIds[m_uniqueOfInput[uint32_t(source)]] : 0;
        }
        // Stored at the packet modifier's own input references, which is how runPacketPlan looks
        // them up.
        for (uint32_t i = 0; i < m_packetSizeSources.size(); ++i)
            inputRecords[entries[packetEntry].m_inputRefs + i] = m_packetSizeSources[i];
        // Memory given for this start goes before the instance's own.
        void* indexMemory = m_externalIndexMemory != nullptr ? m_externalIndexMemory : m_ownIndexMemory;
        if (indexMemory == nullptr)
            return startFail("there is no index memory");
        // A run into the instance's own memory: the index source may still
        // show memory an earlier processInto was given, which the caller may
        // have reused or freed since.
        if (m_externalIndexMemory == nullptr && m_indexSource != nullptr && m_indexSource->getData() != indexMemory)
            m_indexSource->setExternalData(m_compileResults.m_indexCount, m_indexSource->getFormat(), indexMemory);
        *at<void*>(m_workBlock, layout.m_indexAddress) = indexMemory;
        // The totals of the compile, which runPacketPlan compares with what the modifier really
        // produces.
        at<uint32_t>(m_workBlock, layout.m_capacities)[0] = m_compileResults.m_maxElementCount;
        at<uint32_t>(m_workBlock, layout.m_capacities)[1] = m_compileResults.m_indexCount;
        const PModifierStreamDefinition* indexDefinition = network.getPacketIndexOutput();
        header->m_indexSize = indexDefinition != nullptr && indexDefinition->m_dataType == PDATATYPE_USHORT ? 2 : 4;
    }
    // The plan stays in m_workBlock to be run later, as generateGeometry needs it.
    if (frameContext == nullptr)
        return true;
    PProcessHook hook = packet ? s_packetHook : s_vertexHook;
    // Noted before the hook is called, so a job queued by it is tied to the job system that owns
    // its memory.
    m_pendingEpoch = s_jobEpoch;
    return hook(this, m_workBlock, scratch, &m_pendingJob);
}

// Starts a run that writes into memory of the caller, which must stay valid until finishProcessing
// has returned. Null for either memory means the instance's own.
bool PModifierNetworkInstance::processInto(void* scratch, void* vertexMemory, uint32_t vertexBytes, void* indexMemory,
                                           uint32_t indexBytes, const void* frameContext)
{
    if (!m_compiled || m_network == nullptr)
        return false;
    const bool packet = m_network->getPacketEntryCount() != 0;
    // The sign carries the index size: -300 means 300 indices of 2 bytes, so 600 bytes, and 300
    // means 1200 bytes. Widening to 64 bits before abs keeps the most negative value in range.
    const uint32_t indexSize = m_compileResults.m_indexCountForProcess < 0 ? 2 : 4;
    const uint64_t indexNeed = uint64_t(std::abs(int64_t(m_compileResults.m_indexCountForProcess))) * indexSize;
    if (vertexMemory != nullptr && vertexBytes < m_compileResults.m_memorySizeForProcess)
        return startFail("the vertex memory is smaller than the dynamic streams");
    if (packet && indexMemory != nullptr && indexBytes < indexNeed)
        return startFail("the index memory is smaller than the indices");
    // These two members act as extra arguments of startProcessing. The plan keeps the addresses,
    // so they are cleared afterwards and do not leak into the next start.
    m_externalVertexMemory = vertexMemory;
    m_externalIndexMemory = packet ? indexMemory : nullptr;
    // A null context would only build the plan, so any non-null pointer is substituted to make it
    // run.
    const bool started = startProcessing(scratch, frameContext != nullptr ? frameContext : this, nullptr);
    m_externalVertexMemory = nullptr;
    // Only after a successful start, so a failed one leaves the index source as it was. The full
    // compiled count is shown until finishProcessing sets the real one.
    if (started && packet && m_indexSource != nullptr && indexMemory != nullptr)
        m_indexSource->setExternalData(m_compileResults.m_indexCount, m_indexSource->getFormat(), indexMemory);
    m_externalIndexMemory = nullptr;
    return started;
}

// Asks without waiting. A run that completed inline has no job and is not pending, nor is a job of
// a system that has been taken down. False does not mean collected: finishProcessing is still
// needed.
bool PModifierNetworkInstance::isProcessingPending() const
{
    if (m_pendingJob == nullptr || m_pendingEpoch != s_jobEpoch)
        return false;
    return !static_cast<const PNetworkJob*>(m_pendingJob)->m_done.load(std::memory_order_acquire);
}

// Answers false when there is no plan or it has not run yet; in the latter case the block stays
// with the instance and the call can be repeated.
bool PModifierNetworkInstance::finishProcessing(void* /*poolArgument*/)
{
    if (m_pendingJob != nullptr && m_pendingEpoch == s_jobEpoch)
    {
        auto* job = static_cast<PNetworkJob*>(m_pendingJob);
        // After the wait no worker uses the job or the block any more, so the job's memory can go
        // back and the header can be read.
        if (s_pool != nullptr)
            s_pool->waitForJob(job);
        job->~PNetworkJob();
        if (s_jobs != nullptr)
            s_jobs->free(job);
    }
    // A job from an older epoch is simply forgotten here without being touched.
    m_pendingJob = nullptr;
    if (m_workBlock == nullptr)
        return false;
    const auto* header = at<PPlanHeader>(m_workBlock, 0);
    if (header->m_resultElements == -1)
        return false;
    // Both counts must be read before the release, because insertFree writes its list record over
    // the start of the header.
    m_lastElementCount = uint32_t(header->m_resultElements);
    m_lastIndexCount = header->m_resultIndices;
    releaseWorkBlock();
    if (m_indexSource != nullptr)
    {
        // Trims the index source to what was produced; its memory stays the same.
        if (m_lastIndexCount <= m_compileResults.m_indexCount)
            m_indexSource->setExternalData(m_lastIndexCount, m_indexSource->getFormat(), m_indexSource->getData());
        // The range is inclusive, so 100 elements give 0 to 99. With no elements, subtracting 1
        // would wrap around, hence the 0.
        m_indexSource->setIndexRange(0, m_lastElementCount != 0 ? m_lastElementCount - 1 : 0);
    }
    return true;
}

// ============================================================================
// Geometry into a shared per-frame buffer
// ============================================================================

bool PModifierNetworkInstance::evaluateInputs(const PCamera& camera, PGenerationAllocator* allocator)
{
    // Builds the view that camera-dependent modifiers get for their constants, so it belongs
    // before the start of the same frame.
    if (!m_compiled)
        return false;
    PModifierView view;
    view.m_viewProjection = camera.getViewProjectionMatrix();
    view.m_camera = camera.getWorldMatrix();
    // The position is the fourth row of the world matrix; w is set to 1 to make it a point
    // whatever the matrix holds there.
    const PVector4& eye = camera.getWorldMatrix().m_rows[3];
    view.m_eye = PVector4{eye.x, eye.y, eye.z, 1.0f};
    return prepareParameters(&view, allocator);
}

// Only prepares the plan for the given windows. runJob must run it and completeGeometry collect
// it, and both windows have to stay valid until then.
bool PModifierNetworkInstance::generateGeometry(void* vertexMemory, uint32_t vertexBytes, void* indexMemory,
                                                uint32_t indexBytes, bool* staged, void* /*generationContext*/)
{
    if (staged != nullptr)
        *staged = false;
    if (!m_compiled || m_network == nullptr)
        return false;
    const bool packet = m_network->getPacketEntryCount() != 0;
    const uint32_t indexSize = m_compileResults.m_indexCountForProcess < 0 ? 2 : 4;
    const uint64_t indexNeed = uint64_t(std::abs(int64_t(m_compileResults.m_indexCountForProcess))) * indexSize;
    // Unlike processInto, null is refused: there is no falling back to the instance's own memory.
    if (vertexMemory == nullptr || vertexBytes < m_compileResults.m_memorySizeForProcess)
        return startFail("the vertex window is smaller than the dynamic streams");
    if (packet && (indexMemory == nullptr || indexBytes < indexNeed))
        return startFail("the index window is smaller than the indices");
    m_externalVertexMemory = vertexMemory;
    m_externalIndexMemory = packet ? indexMemory : nullptr;
    bool isPacket = false;
    // The null context keeps startProcessing from calling a hook, so no job is created and the
    // plan waits in the work block.
    const bool started = startProcessing(nullptr, nullptr, &isPacket);
    m_externalVertexMemory = nullptr;
    if (started && packet && m_indexSource != nullptr)
        m_indexSource->setExternalData(m_compileResults.m_indexCount, m_indexSource->getFormat(), indexMemory);
    m_externalIndexMemory = nullptr;
    // A plan half built by a failed start must not be taken for a result;
    // a block a pending run still works in stays with it.
    if (!started && m_pendingJob == nullptr)
        releaseWorkBlock();
    // Reports whether the network has a packet modifier, and does so for a failed start too.
    if (staged != nullptr)
        *staged = isPacket;
    return started;
}

// job is the work block with the plan, not a PNetworkJob. The caller's scratch is used if it is
// large enough and aligned, otherwise s_runPlan gets its own.
void PModifierNetworkInstance::runJob(void* job, void* scratch, uint32_t scratchSize, bool /*staged*/)
{
    if (job != nullptr)
        s_runPlan(job, scratch, scratchSize);
}

// Must come after runJob has returned; before that the header still says -1 and the answer is
// false.
bool PModifierNetworkInstance::completeGeometry(void* /*completionContext*/) { return finishProcessing(nullptr); }

} // namespace PSSG
