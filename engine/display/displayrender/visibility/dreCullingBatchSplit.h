// dreCullingBatchSplit.h
// The one loop that cuts a run of render nodes into culling jobs and packs
// the jobs into batches of bounded cost, shared by the visible-object and
// the shadow-caster collections (they differ only in their job type and in
// what a node costs). The last batch is filled first; each new batch takes
// a render list from the process-wide pool, null when the pool ran dry, and
// the batch is then skipped by its reader. Jobs never span batches.
#pragma once

#include "common/commoncore/tvVector.h"
#include "engine/display/displayrender/draw/dreRenderList.h"
#include "engine/display/displayrender/visibility/dreOcclusionCulling.h"

#include <algorithm>
#include <cstdint>

namespace Tarvel
{
// Appends jobs for count nodes to jobs and their cost to batches: a batch
// holds at most capacity cost units, a node costs nodeCost units (at least
// one). makeJob(first, taken) builds the job of nodes first..first+taken of
// the run. A batch with no room left opens a new one; with capacity 0 each
// job gets a fresh batch of room 1, so a caller that wants capacity 0 taken
// as 1 passes 1. A node that alone costs more than the room still goes into
// a job of its own, charged with the room.
template <typename TJob, typename TMakeJob>
void dreAddCullingJobs(CommonCore::tvVector<dreCullingBatch>& batches, CommonCore::tvVector<TJob>& jobs, uint32_t count,
                       uint32_t nodeCost, uint32_t capacity, TMakeJob makeJob)
{
    auto newBatch = [&]()
    {
        dreCullingBatch batch;
        batch.m_firstJob = jobs.size();
        batch.m_renderList = dreRenderList::s_acquire();
        batches.push_back(batch);
    };
    if (batches.size() == 0)
        newBatch();
    uint32_t first = 0;
    while (count != 0)
    {
        uint32_t room = capacity > batches.back().m_cost ? capacity - batches.back().m_cost : 0;
        if (room == 0)
        {
            newBatch();
            room = capacity != 0 ? capacity : 1;
        }
        const uint64_t wanted = uint64_t(nodeCost) * count;
        const uint32_t take = wanted < room ? uint32_t(wanted) : room;
        const uint32_t taken = std::min(count, std::max(1u, take / nodeCost));
        jobs.push_back(makeJob(first, taken));
        dreCullingBatch& batch = batches.back();
        batch.m_cost += take;
        batch.m_jobCount += 1;
        first += taken;
        count -= taken;
    }
}
} // namespace Tarvel
