// danAnimationFrameTasks.cpp
// The animation manager's frame entry points and the building of a level's
// animation graph: collect, spawn and sync tasks, the group phases and
// their order.
#include "common/utilitythreading/uthTaskManager.h"
#include "engine/display/displayanim/danAnimationManager.h"
#include "engine/display/displayanim/danBodyPartAnimTree.h"
#include "engine/display/displayanim/danLevelAnimData.h"
#include "engine/display/displayanim/danSimpleAnimTree.h"
#include "engine/display/displayanim/tasks/danAnimFrameTasks.h"
#include "engine/display/displaynodes/dnoSceneObject.h"
#include "engine/world/worldgame/wgaGameManagerPC.h"
#include "engine/world/worldgame/wgaLevel.h"
#include "engine/world/worldgame/wgaNightDayProperties.h"
#include "game/gamecore/gcoGameInterface.h"
#include "scenegraph/core/PSSGDatabase.h"

#include <cmath>

namespace Tarvel
{
namespace
{
// Squared lengths at or below the smallest normal float give a point, not
// a sphere.
constexpr float c_smallestNormalFloat = 1.1754944e-38f;

// The game interface of the loaded gameplay library, or null.
gcoGameInterface* gameInterface()
{
    wgaGameManagerPC* game = wgaGameManagerPC::s_getInstance();
    return game != nullptr ? game->getGameInterface() : nullptr;
}

// Plays the channel-driven tree at the position of its channel's value:
// restarted at speed 0 when something set it going, then placed in its
// window.
void driveByChannel(danSimpleAnimTree& tree, float channelValue)
{
    // A tree already at speed 0 is only repositioned, so it is not restarted on each frame.
    if (tree.getPlaySpeed() != 0.0f)
        tree.playByIndex(0, true, 0.0f, 0.0f, -1.0f);
    // The channel value acts as a fraction of the window: 0.25 in a window of length 8 gives time
    // 2.
    tree.setTimeExternally(tree.getWindowLength() * channelValue);
}
} // namespace

// ---- Level of detail ----------------------------------------------------------------------

bool danPassesLevelOfDetail(const dnoSceneObject* object, const danLevelAnimData& data)
{
    // A tree without a scene object has no bounds to test and keeps its full detail.
    if (object == nullptr)
        return true;
    const PSSG::PMatrix4& world = object->getGlobalMatrix();
    // Only two opposite corners are transformed. Their midpoint is the sphere's centre and half
    // their distance its radius: world corners (0,0,0) and (2,4,4) give centre (1,2,2), squared
    // diagonal 36 and radius 3.
    const PSSG::PVector4 a = world.transformPoint(object->getBoundsMin());
    const PSSG::PVector4 b = world.transformPoint(object->getBoundsMax());
    const float cx = (a.x + b.x) * 0.5f, cy = (a.y + b.y) * 0.5f, cz = (a.z + b.z) * 0.5f;
    const float dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
    const float diagonalSquared = dx * dx + dy * dy + dz * dz;
    const float radius = diagonalSquared <= c_smallestNormalFloat ? 0.0f : 0.5f * std::sqrt(diagonalSquared);
    const PSSG::PVector4& camera = data.getCameraPosition();
    const float ox = cx - camera.x, oy = cy - camera.y, oz = cz - camera.z;
    // Squared values avoid a square root. Only the centre counts here, not the radius, and a
    // centre exactly at the limit passes: offset (6,8,0) against a squared limit of 100 goes on to
    // the plane test.
    if (ox * ox + oy * oy + oz * oz > data.getLodRadiusSquared())
        return false;
    const PSSG::PVector4& normal = data.getCameraNormal();
    // For a unit normal this is the signed distance of the centre from the camera's plane. A
    // sphere that reaches the plane still passes: with radius 3, a distance of -2 is kept and -4
    // is rejected.
    const float planeDistance = cx * normal.x + cy * normal.y + cz * normal.z + data.getCameraDistance();
    return planeDistance >= -radius;
}

// ---- Ordering -----------------------------------------------------------------------------

namespace
{
// The number of batches a group holds.
uint32_t batchCount(const uthTask* task)
{
    // The cast is unchecked, so the lists passed in may hold batch group tasks only. The end item
    // is not counted, and a null first item gives 0.
    const auto* group = static_cast<const uthBatchGroupTask*>(task);
    uint32_t count = 0;
    for (void* batch = group->getFirstItem(); batch != nullptr && batch != group->getEndItem();
         batch = uthBatchGroupTask::s_nextItem(batch))
        ++count;
    return count;
}
} // namespace

void danOrderBySharedBatches(const danAnimTaskList& a, const danAnimTaskList& b)
{
    // Both lists cover the batch list in order with consecutive ranges, so
    // one sweep over the ranges' positions finds every overlap.
    uint32_t i = 0, j = 0;
    // Positions form half-open ranges, start included and end excluded, counted in batches from
    // the head of the batch list.
    uint32_t aStart = 0, bStart = 0;
    uint32_t aEnd = a.size() > 0 ? batchCount(a[0]) : 0;
    uint32_t bEnd = b.size() > 0 ? batchCount(b[0]) : 0;
    while (i < a.size() && j < b.size())
    {
        // Groups of 2 and 2 batches against groups of 3 and 1 give ranges [0,2), [2,4) and [0,3),
        // [3,4). The sweep links a[0] to b[0], a[1] to b[0], and a[1] to b[1]. The first two tests
        // keep empty groups from being linked.
        if (aStart < aEnd && bStart < bEnd && aStart < bEnd && bStart < aEnd)
            a[i]->addSuccessor(b[j]);
        // The range that ends first cannot overlap anything further on, so its list moves ahead;
        // equal ends move both. At least one index grows in each pass, which ends the loop.
        const bool advanceA = aEnd <= bEnd;
        const bool advanceB = bEnd <= aEnd;
        if (advanceA && ++i < a.size())
            aStart = aEnd, aEnd += batchCount(a[i]);
        if (advanceB && ++j < b.size())
            bStart = bEnd, bEnd += batchCount(b[j]);
    }
}

// ---- Node and body graphs -----------------------------------------------------------------

void danBuildNodeGraph(danLevelAnimData& data, danAnimTaskPools* pools, uthTask* sync, uthTask* controllers,
                       uthTask* barrier)
{
    void* first = data.getNodeBatches();
    danAnimTaskList update, network;
    danMakeGroups<danNodeUpdateTask>(first, danAnimationManager::s_nodeUpdateGroupSize,
                                     pools != nullptr ? &pools->m_nodeUpdate : nullptr, UTH_AFFINITY_ANY, 3, &data,
                                     update);
    danMakeGroups<danNodeNetworkTask>(first, danAnimationManager::s_nodeNetworkGroupSize,
                                      pools != nullptr ? &pools->m_nodeNetwork : nullptr, UTH_AFFINITY_ANY, 3, &data,
                                      network);
    danOrderBySharedBatches(update, network);
    // A list is started only after its outgoing edges are in place: its tasks may run at once, and
    // start() empties the list, so later ordering calls would find nothing to link.
    update.start();
    for (uint32_t i = 0; i < network.size(); ++i)
        network[i]->addSuccessor(sync);
    // Without a controllers task there is no post-controller phase, and the network groups lead
    // straight to sync. animateLevelNow() uses this path.
    if (controllers == nullptr)
    {
        network.start();
        return;
    }
    danAnimTaskList post;
    danMakeGroups<danNodePostControllersTask>(first, danAnimationManager::s_nodePostCtrlGroupSize,
                                              pools != nullptr ? &pools->m_nodePostControllers : nullptr,
                                              UTH_AFFINITY_ANY, 3, &data, post);
    // The body graph puts its post-controller groups behind this same barrier, so they wait for
    // the node post-controller groups of the whole level.
    if (barrier != nullptr)
        for (uint32_t i = 0; i < post.size(); ++i)
            post[i]->addSuccessor(barrier);
    danOrderBySharedBatches(network, post);
    network.start();
    // Sync must also wait for this phase, because it releases the batches these groups read. The
    // controllers task comes before each of the groups.
    for (uint32_t i = 0; i < post.size(); ++i)
    {
        post[i]->addSuccessor(sync);
        controllers->addSuccessor(post[i]);
    }
    post.start();
}

namespace
{
// The look-at tasks of the level's objects, between the camera and the
// post-camera phase (and before the GUI when it waits for them).
void addLookAtTasks(wgaLevel* level, const wcoClock& frameTime, uthTask* camera, uthTask* gui,
                    const danAnimTaskList& postControllers, const danAnimTaskList& postCamera)
{
    gcoGameInterface* game = gameInterface();
    if (level == nullptr || game == nullptr)
        return;
    CommonCore::tvVector<apiObjectHandle> objects;
    game->getLookAtObjects(level, objects);
    // Asked once for the level, so the answer is the same for all its look-at tasks.
    const bool guiWaits = gui != nullptr && game->isGuiWaitingForLookAt(level);
    for (uint32_t i = 0; i < objects.size(); ++i)
    {
        auto* task = new danLookAtTask(level, frameTime, objects[i]);
        camera->addSuccessor(task);
        // Objects are not matched to batches here, so each look-at task waits for every
        // post-controller group and precedes every post-camera group. With 4 and 2 such groups, a
        // task gets 5 predecessors, the camera included, and 2 successors besides the GUI.
        for (uint32_t c = 0; c < postControllers.size(); ++c)
            postControllers[c]->addSuccessor(task);
        for (uint32_t k = 0; k < postCamera.size(); ++k)
            task->addSuccessor(postCamera[k]);
        if (guiWaits)
            task->addSuccessor(gui);
    }
}
} // namespace

void danBuildBodyGraph(danLevelAnimData& data, danAnimTaskPools* pools, uthTask* sync, uthTask* controllers,
                       uthTask* camera, uthTask* gui, const wcoClock& frameTime, wgaLevel* level, uthTask* barrier)
{
    void* first = data.getBodyBatches();
    danAnimTaskList update, moveTrack, network, morpher;
    danMakeGroups<danBodyUpdateTask>(first, danAnimationManager::s_bodyUpdateGroupSize,
                                     pools != nullptr ? &pools->m_bodyUpdate : nullptr, UTH_AFFINITY_ANY, 4, &data,
                                     update);
    danMakeGroups<danBodyMoveTrackTask>(first, danAnimationManager::s_bodyMoveTrackGroupSize,
                                        pools != nullptr ? &pools->m_bodyMoveTrack : nullptr, UTH_AFFINITY_ANY, 4,
                                        &data, moveTrack);
    danMakeGroups<danBodyNetworkTask>(first, danAnimationManager::s_bodyNetworkGroupSize,
                                      pools != nullptr ? &pools->m_bodyNetwork : nullptr, UTH_AFFINITY_ANY, 3, &data,
                                      network);
    // Move track and network groups both follow the update of their batches but have no edge
    // between them, so they may work on the same batch at the same time.
    danOrderBySharedBatches(update, moveTrack);
    danOrderBySharedBatches(update, network);
    update.start();
    // With a controllers task present, the move tracks have to be finished before it runs;
    // otherwise only sync waits for them.
    for (uint32_t i = 0; i < moveTrack.size(); ++i)
        moveTrack[i]->addSuccessor(controllers != nullptr ? controllers : sync);
    moveTrack.start();

    danMakeGroups<danBodyMorpherTask>(first, danAnimationManager::s_bodyMorpherGroupSize,
                                      pools != nullptr ? &pools->m_bodyMorpher : nullptr, UTH_AFFINITY_WORKER, 3, &data,
                                      morpher);
    // Network groups get no direct edge to sync. They reach it through the morpher groups covering
    // the same batches, so the morpher phase has to be built even when a batch has no morphers.
    danOrderBySharedBatches(network, morpher);
    for (uint32_t i = 0; i < morpher.size(); ++i)
        morpher[i]->addSuccessor(sync);

    // The later phases need both tasks as ordering points. If either is null, the graph ends with
    // the network and morpher groups.
    if (controllers == nullptr || camera == nullptr)
    {
        network.start();
        morpher.start();
        return;
    }

    danAnimTaskList postControllers, postCamera;
    danMakeGroups<danBodyPostControllersTask>(first, danAnimationManager::s_bodyPostCtrlGroupSize,
                                              pools != nullptr ? &pools->m_bodyPostControllers : nullptr,
                                              UTH_AFFINITY_ANY, 3, &data, postControllers);
    // These groups gather flags from all their batches instead of splitting by flag. One batch
    // needed before the camera therefore makes its whole group run before the camera.
    for (uint32_t i = 0; i < postControllers.size(); ++i)
    {
        auto* group = static_cast<danBodyPostControllersTask*>(postControllers[i]);
        for (void* batch = group->getFirstItem(); batch != nullptr && batch != group->getEndItem();
             batch = uthBatchGroupTask::s_nextItem(batch))
            group->m_flags |= static_cast<danBodyBatch*>(batch)->m_taskFlags;
    }
    danMakeGroups<danBodyPostCameraTask>(first, danAnimationManager::s_bodyPostCameraGroupSize,
                                         pools != nullptr ? &pools->m_bodyPostCamera : nullptr, UTH_AFFINITY_ANY, 3,
                                         &data, postCamera);
    danOrderBySharedBatches(network, postControllers);
    // The look-at tasks become successors of one list and predecessors of the other, so they are
    // added while neither list has started.
    addLookAtTasks(level, frameTime, camera, gui, postControllers, postCamera);
    // The barrier stays closed until the spawn task has built the node graph too, so these groups
    // cannot overtake node groups that do not exist yet.
    if (barrier != nullptr)
        for (uint32_t i = 0; i < postControllers.size(); ++i)
            barrier->addSuccessor(postControllers[i]);
    for (uint32_t i = 0; i < network.size(); ++i)
    {
        auto* group = static_cast<danBodyNetworkTask*>(network[i]);
        // The flag holds for the whole group, since add() refuses mixed batches. A flagged group
        // must finish before the controllers task and gets priority 4; the others do not hold that
        // task back and are left to the workers.
        if ((group->m_flags & c_danTaskFlagPreController) != 0)
        {
            group->addSuccessor(controllers);
            group->setPriority(4);
        }
        else
        {
            group->setAffinity(UTH_AFFINITY_WORKER);
        }
    }
    network.start();
    // This edge is added before the morphers start, so that post-camera work on a batch follows
    // its morphing.
    danOrderBySharedBatches(morpher, postCamera);
    morpher.start();
    danOrderBySharedBatches(postControllers, postCamera);
    for (uint32_t i = 0; i < postControllers.size(); ++i)
    {
        postControllers[i]->addSuccessor(sync);
        // Together with the edge from flagged network groups this gives the order network,
        // controllers, post-controllers for their batches.
        controllers->addSuccessor(postControllers[i]);
    }
    for (uint32_t i = 0; i < postCamera.size(); ++i)
    {
        postCamera[i]->addSuccessor(sync);
        // Each post-camera group follows the camera task, whatever its flags.
        camera->addSuccessor(postCamera[i]);
    }
    if (gui != nullptr)
        for (uint32_t i = 0; i < postCamera.size(); ++i)
        {
            auto* group = static_cast<danBodyPostCameraTask*>(postCamera[i]);
            // Only groups flagged for the GUI delay it. Unflagged groups may still be running when
            // the GUI task starts, though sync waits for them.
            if ((group->m_flags & c_danTaskFlagPreGui) != 0)
            {
                group->addSuccessor(gui);
                group->setPriority(4);
            }
        }
    for (uint32_t i = 0; i < postControllers.size(); ++i)
    {
        auto* group = static_cast<danBodyPostControllersTask*>(postControllers[i]);
        // A flagged group sits between the controllers and camera tasks. An unflagged one has no
        // edge to the camera and is only ordered ahead of the post-camera groups sharing its
        // batches and of the look-at tasks.
        if ((group->m_flags & c_danTaskFlagPreCamera) != 0)
        {
            group->addSuccessor(camera);
            group->setPriority(4);
        }
    }
    // These two lists start last because the loops above still read their tasks and add edges to
    // them.
    postControllers.start();
    postCamera.start();
}

// ---- The single tasks ---------------------------------------------------------------------

danCollectTask::danCollectTask(const wcoClock& frameTime, wgaLevel* level, PSSG::PNode* cameraNode)
    : uthTask("danCollectTask", 0xFFFFFFFFu, "Anim-CollectTask"), m_frameTime(frameTime), m_level(level),
      m_cameraNode(cameraNode)
{
    setPriority(4);
    setAffinity(UTH_AFFINITY_ATTACHED);
}

void danCollectTask::doWork(uthTaskWorker* worker)
{
    // The trees and the level's clocks belong to the main thread.
    if (worker == nullptr || worker->m_index != 0)
        return;
    danLevelAnimData* data = m_level->getAnimationData();
    PSSG::PDatabase* database = m_level->getDatabase();
    if (data == nullptr)
        return;
    // The group tasks read the clock through the level's animation data, so it is stored before
    // any of them is spawned.
    data->setFrameTime(m_frameTime);
    if (const wgaNightDayChannels* channels = m_level->getNightDayChannels())
    {
        PSSG::forEachListed<danSimpleAnimTree>(database, &danSimpleAnimTree::s_element,
                                               [channels](danSimpleAnimTree* tree)
                                               {
                                                   // An index outside the channel array means that no
                                                   // channel drives the tree, and it is left alone.
                                                   const int32_t index = tree->getDrivingParameterIndex();
                                                   if (index >= 0 &&
                                                       index < wgaNightDayChannels::c_animationChannelCount)
                                                       driveByChannel(*tree, channels->m_animationChannels[index]);
                                               });
    }
    // Collecting follows the channel step, so driven trees are already at their new position when
    // the batches are made.
    data->collectBatches(database);
    data->setCameraData(m_cameraNode, danAnimationManager::s_lodHighRadius);
}

danSyncTask::danSyncTask(danLevelAnimData* levelAnimData)
    : uthTask("danSyncTask", 0xFFFFFFFFu, "Anim-SyncTask"), m_levelAnimData(levelAnimData)
{
    setPriority(5);
    setAffinity(UTH_AFFINITY_ATTACHED);
    // The hold keeps sync from running while its predecessors are still being linked. The creator
    // has to release it once that is done.
    hold();
}

// The groups walk the batches by pointer, so the batches may go only after the last group has
// finished. The edges into sync ensure this.
void danSyncTask::doWork(uthTaskWorker*) { m_levelAnimData->releaseBatches(); }

danSpawnTask::danSpawnTask(danLevelAnimData* levelAnimData, danAnimTaskPools* pools, uthTask* sync,
                           uthTask* controllers, uthTask* camera, uthTask* gui, const wcoClock& frameTime,
                           wgaLevel* level)
    : uthTask("danSpawnTask", 0xFFFFFFFFu, "Anim-SpawnTask"), m_levelAnimData(levelAnimData), m_pools(pools),
      m_sync(sync), m_controllers(controllers), m_camera(camera), m_gui(gui), m_frameTime(frameTime), m_level(level)
{
    setPriority(3);
    setAffinity(UTH_AFFINITY_ANY);
}

void danSpawnTask::doWork(uthTaskWorker*)
{
    // The block masks are set before any group exists, so the body phases see this frame's value.
    // Trees that pass get 0 again, which lifts a mask set in an earlier frame.
    danLevelAnimData& data = *m_levelAnimData;
    // Without camera data the test is skipped: every tree keeps all its
    // body parts.
    for (danBodyBatch* batch = data.getBodyBatches(); batch != nullptr; batch = batch->m_next)
        for (danBodyPartAnimTree* tree : batch->m_trees)
            tree->setBlockMask(data.hasCameraData() && !danPassesLevelOfDetail(tree->getSceneObject(), data)
                                   ? c_danBlockMaskLodHigh
                                   : 0u);
    // One barrier is shared by both graphs: node post-controller groups lead into it and body
    // post-controller groups follow it.
    auto* barrier = new uthBarrierTask();
    barrier->setAffinity(UTH_AFFINITY_ATTACHED);
    if (data.getBodyBatches() != nullptr)
        danBuildBodyGraph(data, m_pools, m_sync, m_controllers, m_camera, m_gui, m_frameTime, m_level, barrier);
    if (data.getNodeBatches() != nullptr)
        danBuildNodeGraph(data, m_pools, m_sync, m_controllers, barrier);
    // Released only when both graphs have added their edges. Without node batches nothing else
    // holds it, and the body groups behind it can go on.
    barrier->release();
}

danLookAtTask::danLookAtTask(wgaLevel* level, const wcoClock& frameTime, const apiObjectHandle& object)
    : uthTask("danLookAtTask", 0xFFFFFFFFu, "danLookAtTask::doWork"), m_level(level), m_frameTime(frameTime),
      m_object(object)
{
    setPriority(3);
    setAffinity(UTH_AFFINITY_ANY);
}

void danLookAtTask::doWork(uthTaskWorker*)
{
    // Without a game manager the task does nothing but still finishes, so the tasks waiting for it
    // are not blocked.
    if (wgaGameManagerPC* game = wgaGameManagerPC::s_getInstance())
        game->computeLookAt(m_level, m_frameTime, m_object);
}

// ---- The manager's entry points -----------------------------------------------------------

void danAnimationManager::spawnFrameTasks(const wcoClock& frameTime, wgaLevel* level, uthTask* gameplay,
                                          uthTask* lateGameplay, uthTask* controllers, uthTask* camera, uthTask* gui,
                                          uthTask* firstDeletion, PSSG::PNode* cameraNode)
{
    danLevelAnimData* data = level != nullptr ? level->getAnimationData() : nullptr;
    if (data == nullptr)
        return;
    auto* collect = new danCollectTask(frameTime, level, cameraNode);
    auto* sync = new danSyncTask(data);
    auto* spawn = new danSpawnTask(data, &m_taskPools, sync, controllers, camera, gui, frameTime, level);
    collect->addSuccessor(spawn);
    spawn->addSuccessor(sync);
    // The spawn task adds more predecessors to the controllers task while it runs. This edge keeps
    // controllers waiting until those are in place.
    if (controllers != nullptr)
        spawn->addSuccessor(controllers);
    // The camera task waits for the same reason: flagged body groups are linked ahead of it during
    // spawning.
    if (camera != nullptr)
        spawn->addSuccessor(camera);
    // Deletions start only after sync has released the batches, which hold pointers to the trees.
    if (firstDeletion != nullptr)
        sync->addSuccessor(firstDeletion);
    // It still waits for the spawn task and what the spawn task adds.
    sync->release();
    // Late gameplay waits only for collecting, not for the animation work that follows.
    if (lateGameplay != nullptr)
        collect->addSuccessor(lateGameplay);
    // This comes last because collect may run as soon as it is submitted, and its successors have
    // to be linked by then.
    if (gameplay != nullptr)
        gameplay->addSuccessor(collect);
    else
        collect->submit();
}

void danAnimationManager::animateLevelNow(const wcoClock& frameTime, PSSG::PDatabase* database)
{
    wgaLevel* level = database != nullptr ? wgaLevel::s_getLevelFromDatabase(database) : nullptr;
    danLevelAnimData* data = level != nullptr ? level->getAnimationData() : nullptr;
    if (data == nullptr)
        return;
    // No collect or spawn task is used here, so the clock and batches are set up directly.
    // Channels are not applied and no level-of-detail test is made; trees keep the block masks
    // they have.
    data->setFrameTime(frameTime);
    auto* sync = new danSyncTask(data);
    data->collectBatches(database);
    // Null controllers and camera limit the graphs to the update, move track, network and morpher
    // phases, all of them leading to sync.
    if (data->getNodeBatches() != nullptr)
        danBuildNodeGraph(*data, &m_taskPools, sync, nullptr, nullptr);
    if (data->getBodyBatches() != nullptr)
        danBuildBodyGraph(*data, &m_taskPools, sync, nullptr, nullptr, nullptr, frameTime, nullptr, nullptr);
    // Sync is still held here and is released by whichever call is made. The calling thread helps
    // with the work through the manager when it can; without a manager, or if that call reports
    // failure, it waits for sync instead.
    uthTaskManager* manager = sync->getManager();
    if (manager == nullptr || !manager->releaseAndWork(sync))
        (void)sync->releaseAndWait();
}

} // namespace Tarvel
