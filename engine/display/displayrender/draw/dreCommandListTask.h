// dreCommandListTask.h
// The machinery a pass records its draws with: the command-list set of a
// pass, which either collects the command lists that chunk tasks recorded in
// parallel on the workers' deferred contexts, or (command lists switched
// off) gates the chunk tasks behind a held barrier so that the pass's render
// task runs them one after the other on its own thread; the spawner base
// that turns the chunks of the frame's sorted render lists into one chunk
// task each; the chunk task that draws one chunk; and the direct drawing of
// a whole list without tasks.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvVector.h"
#include "common/utilitythreading/uthTask.h"
#include "engine/display/displayrender/frame/dreRenderFrameData.h"

#include <cstdint>

namespace PSSG
{
class PCommandList;
class PRenderContext;
struct PRenderPassDescription;
} // namespace PSSG

namespace Tarvel
{
class dreRenderList;
struct PBTreeNodeForRenderList;

// Priorities of the render task graphs.
constexpr int32_t c_dreBarrierPriority = 5;
constexpr int32_t c_dreSpawnerPriority = 4;
constexpr int32_t c_dreRenderPriority = 3;

// A task with no work of its own: a named join point of a frame graph, or
// the "dummy" that stands where an optional task is left out.
class TV_EXPORT dreEmptyTask : public uthTask
{
public:
    explicit dreEmptyTask(const char* name, int32_t priority = c_dreBarrierPriority) : uthTask(name)
    {
        setPriority(priority);
    }
    void doWork(uthTaskWorker*) override {}
};

// The command lists of one pass and list group, recorded this frame, in
// execution order; or, in inline mode, the barrier its chunk tasks wait on.
class TV_EXPORT dreCommandListSet
{
public:
    dreCommandListSet() = default;
    // Disposes of a barrier still held (its chunk tasks are dropped unrun)
    // and of lists never executed.
    virtual ~dreCommandListSet();
    dreCommandListSet(const dreCommandListSet&) = delete;
    dreCommandListSet& operator=(const dreCommandListSet&) = delete;

    // Once a frame, before any spawner fills the set: disposes of the
    // previous inline barrier (chunk tasks still behind it are dropped
    // unrun) and of lists a previous frame left unexecuted, and empties the
    // list (its array stays); in inline mode makes a new held barrier
    // (priority 5).
    void prepare(bool inlineMode);
    // The lists, or null when there is none.
    PSSG::PCommandList* const* getCommandLists() const
    {
        return m_commandLists.size() != 0 ? m_commandLists.data() : nullptr;
    }
    CommonCore::tvVector<PSSG::PCommandList*>& getCommandListArray() { return m_commandLists; }
    uint32_t getCommandListCount() const { return m_commandLists.size(); }
    uthBarrierTask* getInlineBarrier() const { return m_inlineBarrier; }
    // Inline mode, on a task-manager worker: runs every chunk task that
    // waits on the barrier alone, one after the other on the calling
    // thread, and disposes of the barrier; off a worker the chunk tasks are
    // dropped unrun instead (what waits on them is still released). Either
    // way the barrier pointer becomes null. Otherwise the recorded lists run
    // on context (and are freed) and the list is emptied. A second call does
    // nothing.
    void execute(PSSG::PRenderContext* context);

private:
    // Frees lists that were prepared but never executed; the count is 0.
    void dropCommandLists();

    CommonCore::tvVector<PSSG::PCommandList*> m_commandLists;
    uthBarrierTask* m_inlineBarrier = nullptr;
};

// One list kind of a list group and the passes its entries draw.
struct dreCommandListSpawnEntry
{
    int32_t m_listKind;  // 0 to 30
    uint64_t m_passMask; // given to the render-list draw
};

// Which variants of each list kind a group draws.
enum dreVariantMode : int32_t
{
    DRE_VARIANT_FIRST = 0,
    DRE_VARIANT_SECOND = 1,
    DRE_VARIANT_BOTH = 2,
};

// The base of the pass spawners: a task that builds its passes'
// descriptions and calls spawn once per list group. Runs on any worker.
class TV_EXPORT dreCommandListTaskSpawner : public uthTask
{
public:
    // Priority 4; no successors, no completion task, view mask 0xFFFF.
    dreCommandListTaskSpawner(const char* name, const dreRenderList* renderLists, const dreViewSet* views,
                              float renderScale);

    // Creates the chunk tasks of one list group: one per chunk of each
    // selected list, in entry order, variant 0 before variant 1. Without an
    // inline barrier in set, each task records into a command list of its
    // own, prepared here for the pass before any task exists, and is
    // submitted; the completion task then waits for every task created from
    // the first non-empty list on. With a barrier, the tasks (affinity 1)
    // wait on it and are never queued. Every task in m_successors waits for
    // every task created while it is there.
    void spawn(const char* name, uint32_t colour, int32_t statisticsPass, dreCommandListSet& set,
               const PSSG::PRenderPassDescription& pass, int32_t priority, uthTaskWorker* worker,
               const dreCommandListSpawnEntry* entries, uint32_t entryCount, int32_t variantMode);

    // The number of chunks of a chain of chunks starting at head.
    static uint32_t countChunks(const PBTreeNodeForRenderList* head);

    const dreRenderList* m_renderLists;
    const dreViewSet* m_views;
    float m_renderScale;
    CommonCore::tvVector<uthTask*> m_successors;
    uthTask* m_completionTask = nullptr;
    uint32_t m_viewMask = 0xFFFF;

private:
    // The chunk chain of a list kind's variant; null when there is none.
    const PBTreeNodeForRenderList* chunkHead(int32_t kind, int32_t variant) const;
};

// A task that draws into a command list of its own on its worker's
// deferred context, or (inline mode) directly on the context that draws to
// the screen.
class TV_EXPORT dreCommandListTask : public uthTask
{
public:
    dreCommandListTask(const char* name, uint32_t colour, int32_t statisticsPass, PSSG::PCommandList* commandList);

    // Inline mode: only with affinity 1, on the screen's context. Command-
    // list mode: only with a command list, recorded on the calling thread's
    // deferred context. The draws are bracketed by the context's draw
    // listener's beginPass (the statistics pass) and endPass.
    void doWork(uthTaskWorker* worker) override;
    // The task's draws on context.
    virtual void render(uthTaskWorker* worker, PSSG::PRenderContext* context) = 0;

    PSSG::PCommandList* getCommandList() const { return m_commandList; }
    int32_t getStatisticsPass() const { return m_statisticsPass; }
    bool isInlineMode() const { return m_inlineMode; }
    void setInlineMode(bool inlineMode) { m_inlineMode = inlineMode; }

protected:
    PSSG::PCommandList* m_commandList;
    const char* m_name;
    uint32_t m_colour;
    int32_t m_statisticsPass;
    bool m_inlineMode = false;
};

// The chunk task that spawn creates: draws the nodes of one render-list
// chunk whose view bits the view mask passes.
class TV_EXPORT dreRenderListChunkTask : public dreCommandListTask
{
public:
    dreRenderListChunkTask(const char* name, uint32_t colour, int32_t statisticsPass, const dreViewSet& views,
                           const PBTreeNodeForRenderList* chunk, uint64_t passMask, uint32_t viewMask,
                           PSSG::PCommandList* commandList);

    void render(uthTaskWorker* worker, PSSG::PRenderContext* context) override;

    const PBTreeNodeForRenderList* getChunk() const { return m_chunk; }
    uint64_t getPassMask() const { return m_passMask; }

    // The renderer's instancing switch ("RENDER\DisableInstancing"): every
    // draw of the render lists goes out alone while it is set.
    static inline bool s_disableInstancing = false;

private:
    // The view set as it stood when the task was made: the next frame's
    // graph building changes the renderer's.
    dreViewSet m_views;
    const PBTreeNodeForRenderList* m_chunk;
    uint64_t m_passMask;
    uint32_t m_viewMask;
};

// The shift that brings the lowest set bit of viewMask to bit 0 (0 for 0).
TV_EXPORT uint32_t dreViewMaskShift(uint32_t viewMask);

// Draws a whole list, every chunk of the chain from firstChunk, directly on
// context without tasks or command lists; unlike a chunk task it also hands
// nodes whose masked view bits are 0 to the drawer (which draws nothing for
// them).
TV_EXPORT void drawRenderList(PSSG::PRenderContext* context, const dreViewSet& views,
                              const PBTreeNodeForRenderList* firstChunk, uint64_t passMask, uint32_t viewMask);

} // namespace Tarvel
