// dreCommandListTask.cpp
#include "engine/display/displayrender/draw/dreCommandListTask.h"

#include "common/utilitythreading/uthTaskManager.h"
#include "engine/display/displayrender/draw/dreRenderList.h"
#include "scenegraph/dx11/PSSGDX11CommandList.h"
#include "scenegraph/dx11/PSSGDX11RenderDevice.h"
#include "scenegraph/dx11/PSSGDX11RenderListDraw.h"
#include "scenegraph/extra/PSSGExtraInstanceRenderer.h"
#include "scenegraph/os/PSSGOS.h"
#include "scenegraph/render/PSSGRenderDevice.h"
#include "scenegraph/render/PSSGRenderInterface.h"

namespace Tarvel
{
namespace
{
// Chunk tasks behind the barrier are dropped unrun: a barrier is only
// disposed of this way when nobody will run them any more.
void discardBarrier(uthBarrierTask*& barrier)
{
    if (barrier == nullptr)
        return;
    uthTaskManager::discardBarrier(barrier);
    // The caller's pointer is cleared through the reference, so a later prepare or the destructor
    // cannot discard the same barrier twice.
    barrier = nullptr;
}

// Hands the nodes of one chunk to the drawer: the node's per-node value into
// the state, then its instance with the view bits the mask passes, shifted
// down. keepEmpty also hands nodes whose bits come out 0.
void drawChunk(PSSG::PRenderListState& state, PSSG::Extra::PInstanceRenderer& drawer,
               const PBTreeNodeForRenderList* node, uint32_t viewMask, uint32_t shift, bool keepEmpty)
{
    // m_right links the nodes within one chunk; the next chunk hangs on m_nextChunk and is left to
    // the caller.
    for (; node != nullptr; node = node->m_right)
    {
        state.setNodeValue(node->m_distanceRatio);
        // With mask 1100, node bits 0110 and shift 2 the result is 0001: the lowest view of the
        // mask becomes bit 0.
        const uint32_t bits = (viewMask & node->m_viewBits) >> shift;
        // The drawer's result is dropped, so one instance that fails does not keep the rest of the
        // chunk from drawing.
        if (bits != 0 || keepEmpty)
            (void)drawer.render(node->m_renderInstance, node->m_shaderInstance, bits);
    }
}

// A render-list draw on context's command list with an instance drawer,
// for the chunks that draw hands it; the drawer has finished before the
// render-list draw closes.
template <class Draw>
void drawOnContext(PSSG::PRenderContext* context, const dreViewSet& views, uint64_t passMask, Draw&& draw)
{
    // A context that is no DX11 command list draws nothing.
    auto* list = dynamic_cast<PSSG::PDX11CommandList*>(context);
    if (list == nullptr)
        return;
    PSSG::PRenderListState* state = list->beginRenderList(views, passMask);
    // No render list was opened, so endRenderList must not be reached.
    if (state == nullptr)
        return;
    {
        PSSG::Extra::PInstanceRenderer drawer(state->m_draw, dreRenderListChunkTask::s_disableInstancing);
        draw(*state, drawer);
    }
    list->endRenderList(state);
}
} // namespace

// ---- dreCommandListSet ------------------------------------------------------------

dreCommandListSet::~dreCommandListSet()
{
    discardBarrier(m_inlineBarrier);
    dropCommandLists();
}

void dreCommandListSet::dropCommandLists()
{
    // Lists nobody executed are still the set's: the device frees a list
    // only when it executes it.
    for (PSSG::PCommandList* list : m_commandLists)
        delete list;
    // Emptied at once, since the deleted pointers must not be executed or deleted again.
    m_commandLists.resizeDontShrink(0);
}

// Starts the set afresh, dropping whatever an earlier use left unexecuted. The mode is not stored:
// spawn and execute recognise inline mode by the barrier being there, so this has to come before
// both.
void dreCommandListSet::prepare(bool inlineMode)
{
    discardBarrier(m_inlineBarrier);
    dropCommandLists();
    if (inlineMode)
        m_inlineBarrier = new uthBarrierTask(); // priority 5, held
}

void dreCommandListSet::execute(PSSG::PRenderContext* context)
{
    if (uthBarrierTask* barrier = m_inlineBarrier)
    {
        // Taken out of the set before it runs, so the set no longer holds a barrier that the
        // manager has finished with.
        m_inlineBarrier = nullptr;
        uthTaskManager* manager = uthTaskManager::s_get();
        // If the barrier could not be run here, it is discarded together with the chunk tasks
        // waiting behind it.
        if (manager == nullptr || !manager->runBarrierInline(barrier))
            uthTaskManager::discardBarrier(barrier);
        return;
    }
    if (m_commandLists.size() == 0)
        return;
    if (PSSG::PDX11RenderDevice* device = PSSG::PDX11RenderDevice::s_device)
        device->executeCommandLists(context, m_commandLists.data(), m_commandLists.size());
    else
        dropCommandLists();
    // Emptied without deleting: the device frees the lists it executes, and dropCommandLists has
    // already dealt with the other case.
    m_commandLists.resizeDontShrink(0);
}

// ---- dreCommandListTaskSpawner ------------------------------------------------------

dreCommandListTaskSpawner::dreCommandListTaskSpawner(const char* name, const dreRenderList* renderLists,
                                                     const dreViewSet* views, float renderScale)
    : uthTask(name), m_renderLists(renderLists), m_views(views), m_renderScale(renderScale)
{
    // The priority of the spawner itself; the chunk tasks get theirs as an argument of spawn.
    setPriority(c_dreSpawnerPriority);
}

uint32_t dreCommandListTaskSpawner::countChunks(const PBTreeNodeForRenderList* head)
{
    uint32_t count = 0;
    for (; head != nullptr; head = head->m_nextChunk)
        ++count;
    return count;
}

const PBTreeNodeForRenderList* dreCommandListTaskSpawner::chunkHead(int32_t kind, int32_t variant) const
{
    // Null stands for an empty list, and countChunks makes 0 of it, so callers need no range check
    // of their own.
    if (m_renderLists == nullptr || kind < 0 || kind >= dreRenderList::kKindCount)
        return nullptr;
    // Kind 17 has one list: its second variant would draw it twice.
    if (kind == dreRenderList::kSingleVariantKind && variant != 0)
        return nullptr;
    return m_renderLists->getChunkHead(dreRenderList::listIndex(kind, variant));
}

// Makes one task per chunk of the entries' lists. In deferred mode the chunks are counted, that
// many command lists are prepared in one call, and the tasks are submitted with one list each. In
// inline mode there are no command lists; the tasks wait behind the set's barrier until execute
// runs it.
void dreCommandListTaskSpawner::spawn(const char* name, uint32_t colour, int32_t statisticsPass, dreCommandListSet& set,
                                      const PSSG::PRenderPassDescription& pass, int32_t priority, uthTaskWorker* worker,
                                      const dreCommandListSpawnEntry* entries, uint32_t entryCount, int32_t variantMode)
{
    (void)worker;
    if (entries == nullptr)
        entryCount = 0;
    // DRE_VARIANT_FIRST gives 0 to 0, DRE_VARIANT_SECOND 1 to 1, and another mode runs through
    // both.
    const int32_t firstVariant = variantMode == DRE_VARIANT_SECOND ? 1 : 0;
    const int32_t lastVariant = variantMode == DRE_VARIANT_FIRST ? 0 : 1;
    uthBarrierTask* barrier = set.getInlineBarrier();
    const bool inlineMode = barrier != nullptr;
    // Static, so that a reference to it stays valid for tasks that run after this call has
    // returned.
    static const dreViewSet s_noViews;
    const dreViewSet& views = m_views != nullptr ? *m_views : s_noViews;

    // Counted up front because the array must have its final size before the device fills it and
    // the tasks take their lists. It stays 0 in inline mode.
    uint32_t total = 0;
    if (!inlineMode)
    {
        for (uint32_t e = 0; e < entryCount; ++e)
            for (int32_t variant = firstVariant; variant <= lastVariant; ++variant)
                total += countChunks(chunkHead(entries[e].m_listKind, variant));
    }
    CommonCore::tvVector<PSSG::PCommandList*>& slots = set.getCommandListArray();
    // Lists a second spawn into the same set would overwrite go first.
    for (PSSG::PCommandList* list : slots)
        delete list;
    slots.resizeDontShrink(0);
    if (total == 0)
        slots.destroy();
    else
        slots.resize(total);
    if (total != 0)
    {
        // Slots the device cannot fill stay null: their tasks draw nothing.
        if (PSSG::PDX11RenderDevice* device = PSSG::PDX11RenderDevice::s_device)
            (void)device->prepareCommandLists(device->getRecordingContext(), slots.data(), total, name, pass);
    }

    // The first slot of the current list. The loops below run in the same order as the count:
    // lists of 3 and 2 chunks take slots 0 to 2 and 3 to 4.
    uint32_t slot = 0;
    for (uint32_t e = 0; e < entryCount; ++e)
    {
        for (int32_t variant = firstVariant; variant <= lastVariant; ++variant)
        {
            const PBTreeNodeForRenderList* chunk = chunkHead(entries[e].m_listKind, variant);
            const uint32_t chunks = countChunks(chunk);
            if (chunks == 0)
                continue;
            // Added once a list really has chunks, and before its tasks copy the successors. The
            // look at the last entry keeps the completion task from being added again for each
            // further list.
            if (!inlineMode && m_completionTask != nullptr &&
                (m_successors.size() == 0 || m_successors[m_successors.size() - 1] != m_completionTask))
                m_successors.push_back(m_completionTask);
            // In deferred mode n also bounds the loop, so that slot + n stays within the slots
            // counted for this list. Inline mode uses no slots and simply follows the chain.
            for (uint32_t n = 0; chunk != nullptr && (inlineMode || n < chunks); chunk = chunk->m_nextChunk, ++n)
            {
                PSSG::PCommandList* commandList = inlineMode ? nullptr : slots[slot + n];
                auto* task = new dreRenderListChunkTask(name, colour, statisticsPass, views, chunk,
                                                        entries[e].m_passMask, m_viewMask, commandList);
                task->setPriority(priority);
                task->setInlineMode(inlineMode);
                // dreCommandListTask::doWork refuses inline work without this affinity.
                if (inlineMode)
                    task->setAffinity(UTH_AFFINITY_ATTACHED);
                // Successors have to be in place before submit, as a submitted task may run and
                // finish right away.
                for (uthTask* successor : m_successors)
                    task->addSuccessor(successor);
                if (inlineMode)
                    barrier->addSuccessor(task);
                else
                    task->submit();
            }
            if (!inlineMode)
                slot += chunks;
        }
    }
}

// ---- dreCommandListTask ---------------------------------------------------------------

dreCommandListTask::dreCommandListTask(const char* name, uint32_t colour, int32_t statisticsPass,
                                       PSSG::PCommandList* commandList)
    : uthTask(name, colour), m_commandList(commandList), m_name(name), m_colour(colour),
      m_statisticsPass(statisticsPass)
{
}

// Chooses the context by mode, then puts render between the listener's pass marks and, in deferred
// mode, between the start and end of recording. Each early return comes before the first of these
// calls, so no pair is left open.
void dreCommandListTask::doWork(uthTaskWorker* worker)
{
    PSSG::PDX11RenderDevice* device = PSSG::PDX11RenderDevice::s_device;
    if (device == nullptr)
        return;
    PSSG::PRenderContext* context = nullptr;
    if (m_inlineMode)
    {
        // Inline drawing goes to the immediate command list, so it is refused unless the task is
        // attached.
        if (getAffinity() != UTH_AFFINITY_ATTACHED)
            return;
        // Held only while the screen's context is read.
        PSSG::PRenderContextLock lock(device, PSSG::PSSGOS::getCurrentThreadID());
        context = device->getImmediateCommandList();
    }
    else
    {
        // The device could not supply a list for this slot, so the chunk is not drawn.
        if (m_commandList == nullptr)
            return;
        context = device->getRecordingContext();
    }
    if (context == nullptr)
        return;
    // Fetched once, so that beginPass and endPass reach the same listener.
    PSSG::PDrawListener* listener = context->getDrawListener();
    if (listener != nullptr)
        listener->beginPass(m_statisticsPass);
    if (m_inlineMode)
    {
        render(worker, context);
    }
    else
    {
        device->beginRecording(context, m_commandList);
        render(worker, context);
        device->endRecording(context, m_commandList);
    }
    if (listener != nullptr)
        listener->endPass();
}

// ---- dreRenderListChunkTask -------------------------------------------------------------

dreRenderListChunkTask::dreRenderListChunkTask(const char* name, uint32_t colour, int32_t statisticsPass,
                                               const dreViewSet& views, const PBTreeNodeForRenderList* chunk,
                                               uint64_t passMask, uint32_t viewMask, PSSG::PCommandList* commandList)
    : dreCommandListTask(name, colour, statisticsPass, commandList), m_views(views), m_chunk(chunk),
      m_passMask(passMask), m_viewMask(viewMask)
{
}

void dreRenderListChunkTask::render(uthTaskWorker*, PSSG::PRenderContext* context)
{
    const uint32_t shift = dreViewMaskShift(m_viewMask);
    // With keepEmpty false, nodes that none of the mask's views see are skipped.
    drawOnContext(context, m_views, m_passMask,
                  [&](PSSG::PRenderListState& state, PSSG::Extra::PInstanceRenderer& drawer)
                  { drawChunk(state, drawer, m_chunk, m_viewMask, shift, false); });
}

// ---- Helpers ----------------------------------------------------------------------------------

uint32_t dreViewMaskShift(uint32_t viewMask)
{
    uint32_t shift = 0;
    // Without a set bit the loop below would find no end and shift beyond the width of the word.
    if (viewMask == 0)
        return 0;
    // Counts up to the lowest set bit: a mask of 12 (binary 1100) gives 2, an odd mask gives 0.
    while ((viewMask & (1u << shift)) == 0)
        ++shift;
    return shift;
}

void drawRenderList(PSSG::PRenderContext* context, const dreViewSet& views, const PBTreeNodeForRenderList* firstChunk,
                    uint64_t passMask, uint32_t viewMask)
{
    const uint32_t shift = dreViewMaskShift(viewMask);
    drawOnContext(context, views, passMask,
                  [&](PSSG::PRenderListState& state, PSSG::Extra::PInstanceRenderer& drawer)
                  {
                      // Draws the whole chain within one render list on the calling thread, where
                      // the tasks take one chunk each. keepEmpty is true here, so nodes whose view
                      // bits come out 0 still reach the drawer.
                      for (const PBTreeNodeForRenderList* chunk = firstChunk; chunk != nullptr;
                           chunk = chunk->m_nextChunk)
                          drawChunk(state, drawer, chunk, viewMask, shift, true);
                  });
}

} // namespace Tarvel
