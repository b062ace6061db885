// dreDynamicGeometryTasks.cpp
#include "engine/display/displayrender/draw/dreDynamicGeometryTasks.h"

#include "common/utilitythreading/uthTaskManager.h"
#include "engine/display/displayrender/draw/dreCommandListTask.h"
#include "engine/display/displayrender/draw/dreRenderList.h"
#include "scenegraph/dx11/PSSGDX11CommandList.h"
#include "scenegraph/dx11/PSSGDX11DynamicGeometryBuffer.h"
#include "scenegraph/modifiers/PSSGModifierNetworkInstance.h"

namespace Tarvel
{
namespace
{
// Yields null for a null node, for a node without a render instance and for an instance of another
// type, so callers can pass any node of a mixed list.
PSSG::PModifierNetworkInstance* instanceOf(const PBTreeNodeForRenderList* node)
{
    return node != nullptr ? dynamic_cast<PSSG::PModifierNetworkInstance*>(node->m_renderInstance) : nullptr;
}

// Zero marks a node that takes no part in the batches. startTask and processBatch both skip on
// this same value; if their tests differed, the reserved totals would no longer match the windows
// handed out.
uint32_t vertexBytesOf(const PSSG::PModifierNetworkInstance* instance)
{
    return instance != nullptr ? instance->getGeometryVertexBytes() : 0;
}

// Bytes of the instance's index window: 4 per 32-bit index (a positive
// count), 2 per 16-bit index (a negative one).
uint32_t indexBytesOf(int32_t indexCount)
{
    // The count is widened before it is negated, because negating the smallest 32-bit value would
    // overflow. A count of 300 gives 1200 bytes, -300 gives 600, and 0 gives 0.
    return indexCount >= 0 ? uint32_t(indexCount) * 4u : uint32_t(-int64_t(indexCount)) * 2u;
}
} // namespace

// ---- dreDynamicGeometryProcessTask ------------------------------------------------------

dreDynamicGeometryProcessTask::dreDynamicGeometryProcessTask(uint32_t nodeCount)
    : uthTask("dreDynamicGeometryProcessTask", 0x93B7F9, "Process Dynamic Geometry")
{
    setPriority(c_dreRenderPriority);
    setAffinity(UTH_AFFINITY_WORKER);
    // An upper bound: instances that fail to prepare or leave no job are not added later.
    m_params.reserve(nodeCount);
}

void dreDynamicGeometryProcessTask::doWork(uthTaskWorker* worker)
{
    void* scratch = worker != nullptr ? worker->m_scratch : nullptr;
    const uint32_t size = worker != nullptr ? worker->m_scratchSize : 0;
    // The jobs run one after the other, so they can share the one scratch block. Without a worker
    // they get a null block of size 0.
    for (const dreDynamicGeometryParam& param : m_params)
        param.m_instance->runJob(param.m_job, scratch, size, param.m_staged != 0);
}

// ---- dreDynamicGeometryTaskSpawner ------------------------------------------------------

dreDynamicGeometryTaskSpawner::dreDynamicGeometryTaskSpawner(const char* name, PSSG::PDynamicGeometryBuffer* buffer,
                                                             void* generationContext, const PSSG::PCamera& camera)
    : uthTask(name, 0x317AF7, "Spawn Particle Geometry Tasks"), m_buffer(buffer),
      m_generationContext(generationContext), m_camera(camera)
{
}

void dreDynamicGeometryTaskSpawner::doWork(uthTaskWorker* worker) { startTask(worker); }

// Doubling both terms turns adding half a unit into whole-number arithmetic. With 5 vertex bytes
// and 1 of 2 elements, (10 + 2) / 4 gives 3, the rounded value of 2.5.
uint32_t dreDynamicGeometryTaskSpawner::s_expectedBytes(uint32_t vertexBytes, uint32_t currentElements,
                                                        uint32_t maxElements)
{
    if (maxElements == 0)
        return 0;
    // Exact rational rounding: half a unit up, all terms non-negative.
    const uint64_t scaled = (2u * uint64_t(currentElements) * vertexBytes + maxElements) / (2u * uint64_t(maxElements));
    // The current count is not limited to the maximum here, so the scaled value can exceed
    // vertexBytes and is capped at 32 bits.
    return scaled > UINT32_MAX ? UINT32_MAX : uint32_t(scaled);
}

// A cursor without a node is in one of two states: no chunk means the list at m_head has not been
// entered yet, while a chunk means that its nodes are used up. At the end both pointers are null,
// which is what the loops test for.
bool dreDynamicGeometryTaskSpawner::settle(dreNodeCursor& cursor) const
{
    while (cursor.m_head < m_headCount)
    {
        // A cursor already on a node stays put, so settling twice changes nothing.
        if (cursor.m_node != nullptr)
            return true;
        if (cursor.m_chunk == nullptr)
            cursor.m_chunk = m_heads[cursor.m_head];
        else
            cursor.m_chunk = cursor.m_chunk->m_nextChunk;
        if (cursor.m_chunk == nullptr)
        {
            // The list was null or its last chunk is done. The chunk is null at this point, so the
            // next turn enters the following list from its head.
            ++cursor.m_head;
            continue;
        }
        // A chunk is itself the first node of its chain; the others follow through m_right.
        cursor.m_node = cursor.m_chunk;
    }
    cursor.m_chunk = nullptr;
    cursor.m_node = nullptr;
    return false;
}

void dreDynamicGeometryTaskSpawner::advance(dreNodeCursor& cursor) const
{
    if (cursor.m_node != nullptr)
        cursor.m_node = cursor.m_node->m_right;
    (void)settle(cursor);
}

void dreDynamicGeometryTaskSpawner::startTask(uthTaskWorker*)
{
    m_startBarrier = new uthBarrierTask("dreDynamicGeometryTaskSpawner::startTask");
    m_startBarrier->setManager(getManager());
    // The process tasks are tied to the first successor alone, so the task that needs the finished
    // geometry must be attached first, before this runs.
    m_successor = getSuccessorCount() != 0 ? getSuccessor(0) : nullptr;
    if (m_successor != nullptr)
        uthTask::addDependency(m_successor, m_startBarrier);

    m_batchCount = 0;
    dreBatchTotals totals;
    dreNodeCursor begin;
    (void)settle(begin);
    dreNodeCursor cursor = begin;
    for (; cursor.m_node != nullptr; advance(cursor))
    {
        // The cut comes before the node is looked at: a batch may pass the
        // cost by its last node.
        if (totals.m_cost > c_batchCost)
        {
            // With costs of 50000, 40000 and 10000 the sum is 90000 when the third node is
            // reached, so the first two form a batch and the third opens the next one.
            processBatch(begin, cursor, totals);
            totals = dreBatchTotals();
            begin = cursor;
        }
        const PSSG::PModifierNetworkInstance* instance = instanceOf(cursor.m_node);
        const uint32_t vertexBytes = vertexBytesOf(instance);
        if (vertexBytes == 0)
            continue;
        // Space is reserved for the full vertex size; the scaled estimate below decides just where
        // to cut.
        totals.m_vertexBytes += vertexBytes;
        const int32_t indices = instance->getGeometryIndexCount();
        if (indices > 0)
            totals.m_indices32 += uint32_t(indices);
        else
            totals.m_indices16 += uint32_t(-int64_t(indices));
        const uint64_t cost = uint64_t(totals.m_cost) + s_expectedBytes(vertexBytes, instance->getCurrentElementCount(),
                                                                        instance->getMaxElementCount());
        totals.m_cost = cost > UINT32_MAX ? UINT32_MAX : uint32_t(cost);
        ++totals.m_nodeCount;
    }
    // The last batch ends at the null node. If the lists were empty its totals are zero and
    // processBatch returns at once.
    processBatch(begin, cursor, totals);

    uthBarrierTask* barrier = m_startBarrier;
    // Must come last: from here the process tasks may run, so their parameter arrays have to be
    // complete and the successor has to be waiting on each of them.
    barrier->release();
}

void dreDynamicGeometryTaskSpawner::startTaskLocked(uthTaskWorker* worker, std::mutex& lock,
                                                    const PBTreeNodeForRenderList* const* heads, uint32_t count)
{
    // Held through the whole batch building, since startTask reads the lists and prepares their
    // instances; the jobs themselves run later, outside this lock.
    std::lock_guard<std::mutex> guard(lock);
    setLists(heads, count);
    startTask(worker);
}

void dreDynamicGeometryTaskSpawner::processBatch(const dreNodeCursor& begin, const dreNodeCursor& end,
                                                 const dreBatchTotals& totals)
{
    if ((totals.m_vertexBytes == 0 && totals.m_indices32 == 0 && totals.m_indices16 == 0) || totals.m_nodeCount == 0)
        return;

    bool outOfSpace = m_buffer == nullptr;
    uint8_t* vertexWindow = nullptr;
    uint8_t* indexWindow = nullptr;
    ID3D11Buffer* deviceBuffer = nullptr;
    uint32_t start = 0;
    if (!outOfSpace && totals.m_vertexBytes != 0)
    {
        vertexWindow = static_cast<uint8_t*>(m_buffer->allocateVertices(totals.m_vertexBytes, &deviceBuffer, &start));
        outOfSpace = vertexWindow == nullptr;
    }
    // Summed in 64 bits because the byte count can exceed 32 bits even when the index counts do
    // not. 600 short and 300 long indices need 1200 + 1200 = 2400 bytes; a sum beyond 32 bits is
    // handled as lack of space.
    const uint64_t indexBytes = uint64_t(totals.m_indices16) * 2u + uint64_t(totals.m_indices32) * 4u;
    if (!outOfSpace && indexBytes != 0)
    {
        indexWindow =
            indexBytes <= UINT32_MAX
                ? static_cast<uint8_t*>(m_buffer->allocateIndices(uint32_t(indexBytes), &deviceBuffer, &start))
                : nullptr;
        outOfSpace = indexWindow == nullptr;
    }

    ++m_batchCount;
    auto* process = new dreDynamicGeometryProcessTask(totals.m_nodeCount);
    process->setManager(getManager());
    // Hooked up before its parameters are filled in below; the unreleased start barrier keeps it
    // from running in the meantime.
    uthTask::addDependency(process, m_startBarrier);
    if (m_successor != nullptr)
        uthTask::addDependency(m_successor, process);

    // The end is recognised by its node alone. For the last batch that node is null, and the walk
    // runs to the end of the lists.
    for (dreNodeCursor cursor = begin; cursor.m_node != nullptr && cursor.m_node != end.m_node; advance(cursor))
    {
        PSSG::PModifierNetworkInstance* instance = instanceOf(cursor.m_node);
        const uint32_t vertexBytes = vertexBytesOf(instance);
        if (vertexBytes == 0)
            continue;
        const uint32_t instanceIndexBytes = indexBytesOf(instance->getGeometryIndexCount());
        // Whatever happens to this instance, the next one's windows start
        // after its reserved space.
        uint8_t* const vertices = vertexWindow;
        uint8_t* const indices = indexWindow;
        if (vertexWindow != nullptr)
            vertexWindow += vertexBytes;
        if (indexWindow != nullptr)
            indexWindow += instanceIndexBytes;

        if (!instance->isStreamsPrepared() && instance->prepareStreams() != PSSG::PE_RESULT_NO_ERROR)
            continue;
        (void)instance->evaluateInputs(m_camera, nullptr);
        // Without space the streams and inputs are still brought up to date, but no geometry is
        // generated, and the process task stays empty.
        if (outOfSpace)
            continue;
        bool staged = false;
        // The staged flag set here travels with the job, because runJob needs it later to pick the
        // matching executor.
        if (instance->generateGeometry(vertices, vertexBytes, indices, instanceIndexBytes, &staged,
                                       m_generationContext))
            if (void* job = instance->getPreparedJob())
                process->add({instance, job, uint8_t(staged ? 1 : 0)});
    }
}

// ---- dreDynamicGeometrySynchroTask ------------------------------------------------------

dreDynamicGeometrySynchroTask::dreDynamicGeometrySynchroTask(PSSG::PDynamicGeometryBuffer* buffer,
                                                             void* completionContext)
    : dreRenderTask("dreDynamicGeometrySynchroTask", 0xFFFFFFFFu, nullptr), m_buffer(buffer),
      m_completionContext(completionContext)
{
}

// The flush precedes the completions, so the buffer's contents are on the device before an
// instance takes over its result.
void dreDynamicGeometrySynchroTask::render(uthTaskWorker*, PSSG::PRenderContext* context)
{
    if (m_buffer != nullptr)
        if (auto* list = dynamic_cast<PSSG::PDX11CommandList*>(context))
            (void)m_buffer->flush(list->getContext());
    // Unlike the batch walk, this does not skip instances without vertex bytes: each modifier
    // network instance in the lists is completed, whether or not it had a job.
    for (uint32_t h = 0; h < m_headCount; ++h)
        for (const PBTreeNodeForRenderList* chunk = m_heads[h]; chunk != nullptr; chunk = chunk->m_nextChunk)
            for (const PBTreeNodeForRenderList* node = chunk; node != nullptr; node = node->m_right)
                if (PSSG::PModifierNetworkInstance* instance = instanceOf(node))
                    (void)instance->completeGeometry(m_completionContext);
}

} // namespace Tarvel
