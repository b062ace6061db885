// dreDynamicGeometryTasks.h
// Geometry that the processor rebuilds every frame (particles, text, GUI)
// is written in parallel into one of the renderer's dynamic-geometry
// buffers: a spawner walks render lists, cuts them into batches of about
// 80 KiB of expected output, reserves each batch's space in one allocation
// and prepares every instance's job; one process task per batch runs the
// jobs on a worker; a synchro task on the screen's thread then copies the
// buffer to the device and lets every instance take over what its job
// produced. The spawner's successor (normally the synchro) waits for every
// process task through the start barrier, which is submitted only after
// every batch exists.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvVector.h"
#include "common/utilitythreading/uthTask.h"
#include "engine/display/displayrender/tasks/dreSceneRenderTasks.h"
#include "scenegraph/nodes/PSSGCamera.h"

#include <cstdint>
#include <mutex>

namespace PSSG
{
class PDynamicGeometryBuffer;
class PModifierNetworkInstance;
class PRenderContext;
} // namespace PSSG

namespace Tarvel
{
struct PBTreeNodeForRenderList;

// Runs the prepared jobs of one batch on the worker's scratch memory
// (affinity 2, priority 3).
class TV_EXPORT dreDynamicGeometryProcessTask : public uthTask
{
public:
    // One instance whose geometry the batch still computes.
    struct dreDynamicGeometryParam
    {
        PSSG::PModifierNetworkInstance* m_instance; // runs the job (not owned)
        void* m_job;                                // its prepared job
        uint8_t m_staged;                           // run with the staged executor
    };

    // The parameter array is reserved for nodeCount entries.
    explicit dreDynamicGeometryProcessTask(uint32_t nodeCount);
    void doWork(uthTaskWorker* worker) override;

    void add(const dreDynamicGeometryParam& param) { m_params.push_back(param); }
    const CommonCore::tvVector<dreDynamicGeometryParam>& getParams() const { return m_params; }

private:
    CommonCore::tvVector<dreDynamicGeometryParam> m_params;
};

// Splits its lists into batches and makes their process tasks. Priority 3
// (the particle spawners raise it to 4); the name is the creator's.
class TV_EXPORT dreDynamicGeometryTaskSpawner : public uthTask
{
public:
    // A batch is cut before a node once the expected bytes written so far
    // pass this.
    static constexpr uint32_t c_batchCost = 81920;

    // buffer and generationContext are not owned; the camera is copied.
    dreDynamicGeometryTaskSpawner(const char* name, PSSG::PDynamicGeometryBuffer* buffer, void* generationContext,
                                  const PSSG::PCamera& camera);
    // Calls startTask: the owner sets the lists first (setLists).
    void doWork(uthTaskWorker* worker) override;

    // heads: count chains of chunks (entries may be null); not copied, it
    // must live until startTask returns.
    void setLists(const PBTreeNodeForRenderList* const* heads, uint32_t count)
    {
        m_heads = heads;
        m_headCount = count;
    }
    // Makes the start barrier, the batches and their process tasks, then
    // submits the barrier. On a worker (its stack allocator is not used:
    // the instances keep their parameter blocks in their own memory).
    void startTask(uthTaskWorker* worker);
    // setLists and startTask under lock: for owners (text, GUI) whose
    // lists change under their own lock.
    void startTaskLocked(uthTaskWorker* worker, std::mutex& lock, const PBTreeNodeForRenderList* const* heads,
                         uint32_t count);

    // The expected bytes an instance writes this frame: its vertex bytes
    // scaled by current / maximum element count, rounded half away from
    // zero (0 without a maximum).
    static uint32_t s_expectedBytes(uint32_t vertexBytes, uint32_t currentElements, uint32_t maxElements);

    // The batches the last startTask made (those with a process task).
    uint32_t getBatchCount() const { return m_batchCount; }

private:
    struct dreBatchTotals
    {
        uint32_t m_vertexBytes = 0;
        uint32_t m_indices32 = 0;
        uint32_t m_indices16 = 0;
        uint32_t m_cost = 0;
        uint32_t m_nodeCount = 0;
    };
    struct dreNodeCursor
    {
        uint32_t m_head = 0;
        const PBTreeNodeForRenderList* m_chunk = nullptr;
        const PBTreeNodeForRenderList* m_node = nullptr;
    };

    // The first node at or after cursor (moving to later chunks and lists);
    // false at the end of the lists.
    bool settle(dreNodeCursor& cursor) const;
    void advance(dreNodeCursor& cursor) const;
    // Allocates the batch from begin up to (not including) end and prepares
    // its instances into a new process task.
    void processBatch(const dreNodeCursor& begin, const dreNodeCursor& end, const dreBatchTotals& totals);

    const PBTreeNodeForRenderList* const* m_heads = nullptr;
    uint32_t m_headCount = 0;
    PSSG::PDynamicGeometryBuffer* m_buffer;
    void* m_generationContext;
    PSSG::PCamera m_camera;
    uthBarrierTask* m_startBarrier = nullptr;
    uthTask* m_successor = nullptr;
    uint32_t m_batchCount = 0;
};

// Copies the buffer to the device, then completes every instance of its
// lists ("dreDynamicGeometrySynchroTask", affinity 1).
class TV_EXPORT dreDynamicGeometrySynchroTask : public dreRenderTask
{
public:
    dreDynamicGeometrySynchroTask(PSSG::PDynamicGeometryBuffer* buffer, void* completionContext);
    void setLists(const PBTreeNodeForRenderList* const* heads, uint32_t count)
    {
        m_heads = heads;
        m_headCount = count;
    }
    // context: the screen's; a context that is no Direct3D list only
    // completes the instances.
    void render(uthTaskWorker* worker, PSSG::PRenderContext* context) override;

protected:
    const PBTreeNodeForRenderList* const* m_heads = nullptr;
    uint32_t m_headCount = 0;
    PSSG::PDynamicGeometryBuffer* m_buffer;
    void* m_completionContext;
};

} // namespace Tarvel
