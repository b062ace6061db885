// danAnimGroupTasks.cpp
// The work of the group tasks, one batch at a time, and the task lists.
#include "common/utility/uan/uanMorpherInstance.h"
#include "common/utilitythreading/uthTaskManager.h"
#include "engine/display/displayanim/danBodyPartAnimTree.h"
#include "engine/display/displayanim/danLevelAnimData.h"
#include "engine/display/displayanim/danNetworkInstance.h"
#include "engine/display/displayanim/danSimpleAnimTree.h"
#include "engine/display/displayanim/ik/danIKController.h"
#include "engine/display/displayanim/tasks/danAnimFrameTasks.h"

namespace Tarvel
{
namespace
{
// Runs the per-batch work of the node and body animation groups and starts the task lists those
// groups are built into. A group's process method gets one batch as an untyped pointer, casts it
// to a node or body batch, and walks the trees, network instances, morphers or IK controllers
// listed in it. The casts are unchecked, so node tasks must be given node batches and body tasks
// body batches. Later phases use the ready state and batch contents that the update phase deals
// with, so the graph orders groups sharing a batch. The frame time comes from the level's
// animation data.
danNodeBatch& nodeBatch(void* batch) { return *static_cast<danNodeBatch*>(batch); }
danBodyBatch& bodyBatch(void* batch) { return *static_cast<danBodyBatch*>(batch); }

// Evaluates instance into its targets when its frame plan is ready.
void evaluateInstance(PSSG::PAnimationNetworkInstance& instance, uthTaskWorker* worker)
{
    // Any result other than no error leaves the instance unevaluated. The scratch memory belongs
    // to the worker running the task, so a null worker is not allowed once a plan is ready.
    if (instance.prepareEvaluation() == PSSG::PE_RESULT_NO_ERROR)
        instance.evaluate(worker->m_scratch, worker->m_scratchSize);
}
} // namespace

// ---- Task lists ---------------------------------------------------------------------------

void danAnimTaskList::start()
{
    if (m_tasks.size() == 0)
        return;
    CommonCore::tvBufferedVector<uthTask*, 50> ready;
    for (uint32_t i = 0; i < m_tasks.size(); ++i)
    {
        // Drops one wait from each task. A task whose count stays above zero still has something
        // to wait for and is not submitted here.
        if (m_tasks[i]->removeWaitCount() == 0)
            ready.push_back(m_tasks[i]);
    }
    // The first task is the source of the manager, so this has to be read before the list is
    // cleared.
    uthTaskManager* manager = m_tasks[0]->getManager();
    if (manager == nullptr)
        manager = uthTaskManager::s_get();
    // The list gives up its tasks before any ready one is submitted. A second start() then finds
    // it empty and cannot drop a wait twice, but edges can no longer be added through the list.
    m_tasks.clear();
    if (ready.size() == 0)
        return;
    if (manager != nullptr)
        manager->enqueueMany(ready.data(), ready.size());
    else
        for (uint32_t i = 0; i < ready.size(); ++i)
            ready[i]->submit();
}

const wcoClock& danAnimGroupTask::getFrameTime() const { return getLevelAnimData()->getFrameTime(); }

// ---- Node groups --------------------------------------------------------------------------

void danNodeUpdateTask::process(uthTaskWorker*, void* batch)
{
    for (danSimpleAnimTree* tree : nodeBatch(batch).m_trees)
    {
        // The network phase tests isReady() on these same trees, which is why the state is
        // refreshed in this earlier phase.
        tree->updateReadyState();
        tree->collectEvents(this);
    }
}

void danNodeNetworkTask::process(uthTaskWorker* worker, void* batch)
{
    for (danSimpleAnimTree* tree : nodeBatch(batch).m_trees)
    {
        danNodeNetworkInstance* instance = tree->isReady() ? tree->getNetworkInstance() : nullptr;
        if (instance != nullptr && instance->needsUpdate())
            evaluateInstance(*instance, worker);
    }
}

void danNodePostControllersTask::process(uthTaskWorker*, void* batch)
{
    const wcoClock& frameTime = getFrameTime();
    for (danSimpleAnimTree* tree : nodeBatch(batch).m_trees)
    {
        tree->postUpdate();
        tree->updateFollowers(const_cast<wcoClock*>(&frameTime));
    }
}

// ---- Body groups --------------------------------------------------------------------------

void danBodyUpdateTask::process(uthTaskWorker*, void* batch)
{
    danBodyBatch& body = bodyBatch(batch);
    // This pass finishes for the whole batch before the next loop begins, so no tree's snap or
    // move track restart comes ahead of another tree's collecting.
    for (danBodyPartAnimTree* tree : body.m_trees)
        tree->collectUpdateWork(body);
    for (danBodyPartAnimTree* tree : body.m_trees)
    {
        tree->updateReadyState();
        tree->applyPendingSnap();
        tree->restartMoveTrack();
        tree->collectEvents(this);
    }
}

void danBodyMoveTrackTask::process(uthTaskWorker*, void* batch)
{
    for (danBodyPartAnimTree* tree : bodyBatch(batch).m_trees)
        tree->postUpdate();
}

void danBodyNetworkTask::begin(void* batch)
{
    danAnimGroupTask::begin(batch);
    // The first batch decides the group's pre-controller flag; add() compares later batches with
    // it.
    m_flags = bodyBatch(batch).m_taskFlags & c_danTaskFlagPreController;
}

bool danBodyNetworkTask::add(void* batch)
{
    // Refusing a batch of the other kind keeps the group uniform, so the graph builder can order
    // the whole group by m_flags. Batches flagged set, set, clear cannot share one group: the
    // third is refused.
    return (bodyBatch(batch).m_taskFlags & c_danTaskFlagPreController) == m_flags;
}

void danBodyNetworkTask::process(uthTaskWorker* worker, void* batch)
{
    for (PSSG::PAnimationNetworkInstance* instance : bodyBatch(batch).m_networkInstances)
        evaluateInstance(*instance, worker);
}

void danBodyMorpherTask::process(uthTaskWorker* worker, void* batch)
{
    const float time = float(getFrameTime().getGameTime());
    for (uanMorpherInstance* morpher : bodyBatch(batch).m_morphers)
    {
        // The time is set before the weights and bones are updated. Both updates are given the
        // same scratch block of the worker.
        morpher->setTime(time);
        morpher->updateWeights(worker->m_scratch, worker->m_scratchSize);
        morpher->updateBones(worker->m_scratch, worker->m_scratchSize);
    }
}

void danBodyPostControllersTask::process(uthTaskWorker*, void* batch)
{
    const wcoClock& frameTime = getFrameTime();
    danBodyBatch& body = bodyBatch(batch);
    // Followers of all trees in the batch are updated before the first IK controller runs.
    for (danBodyPartAnimTree* tree : body.m_trees)
        tree->updateFollowers(const_cast<wcoClock*>(&frameTime));
    for (danIKController* controller : body.m_ikControllers)
        controller->postControllers(frameTime);
}

void danBodyPostCameraTask::begin(void* batch)
{
    danAnimGroupTask::begin(batch);
    // As in the network groups, the first batch fixes the flag, so a group is either wholly needed
    // before the GUI or not at all.
    m_flags = bodyBatch(batch).m_taskFlags & c_danTaskFlagPreGui;
}

bool danBodyPostCameraTask::add(void* batch) { return (bodyBatch(batch).m_taskFlags & c_danTaskFlagPreGui) == m_flags; }

void danBodyPostCameraTask::process(uthTaskWorker*, void* batch)
{
    const wcoClock& frameTime = getFrameTime();
    danBodyBatch& body = bodyBatch(batch);
    for (danBodyPartAnimTree* tree : body.m_trees)
        tree->updateLookAt(frameTime);
    for (danIKController* controller : body.m_ikControllers)
    {
        controller->postCamera(frameTime);
        controller->finishPostCamera(frameTime);
    }
}

} // namespace Tarvel
