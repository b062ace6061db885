// dreCommandListTask.h
// The machinery a pass records its draws with: the command-list set of a
// pass, which either collects the command lists that chunk tasks recorded in
// parallel on the workers' deferred contexts, or (command lists switched
// off) gates the chunk tasks behind a held barrier so that the pass's render
// task runs them one after the other on its own thread.
#pragma once

#include "common/commoncore/tvVector.h"

#include <cstdint>

namespace PSSG
{
class PCommandList;
class PRenderContext;
} // namespace PSSG

namespace Tarvel
{
class uthBarrierTask;

// The command lists of one pass and list group, recorded this frame, in
// execution order; or, in inline mode, the barrier its chunk tasks wait on.
class dreCommandListSet
{
public:
    dreCommandListSet() = default;
    virtual ~dreCommandListSet();
    dreCommandListSet(const dreCommandListSet&) = delete;
    dreCommandListSet& operator=(const dreCommandListSet&) = delete;

    // Once a frame, before any spawner fills the set: destroys the previous
    // inline barrier and empties the list (its array stays); in inline mode
    // makes a new held barrier (priority 5).
    void prepare(bool inlineMode);
    // The lists, or null when there is none.
    PSSG::PCommandList* const* getCommandLists() const
    {
        return m_commandLists.size() != 0 ? m_commandLists.data() : nullptr;
    }
    CommonCore::tvVector<PSSG::PCommandList*>& getCommandListArray() { return m_commandLists; }
    uint32_t getCommandListCount() const { return m_commandLists.size(); }
    uthBarrierTask* getInlineBarrier() const { return m_inlineBarrier; }
    // On a task-manager worker: inline mode runs every chunk task that waits
    // on the barrier alone, one after the other on the calling thread, and
    // disposes of the barrier; otherwise the recorded lists run on context
    // and the list is emptied. A second call does nothing.
    void execute(PSSG::PRenderContext* context);

private:
    CommonCore::tvVector<PSSG::PCommandList*> m_commandLists;
    uthBarrierTask* m_inlineBarrier = nullptr;
};

} // namespace Tarvel
