// dreFrameTaskGraph.cpp
// The deferred renderer's frame task graph: the update part (built while
// the application builds its frame graph, or here when it did not), the
// 3-D part and the post-process and 2-D part. Every task of the graph
// descends from a held barrier while it is built; the closing steps open
// the barriers in a fixed order and the main thread works the 3-D part to
// its end.
#include "engine/display/displayrender/tasks/dreFrameTaskGraph.h"

#include "common/commoncore/tvError.h"
#include "common/utilitythreading/uthTaskManager.h"
#include "engine/appli/amaDebugManager.h"
#include "engine/display/displayinterface/dinTextManager.h"
#include "engine/display/displaynodes/terrain/dnoTerrain.h"
#include "engine/display/displayrender/draw/dreCommandListTask.h"
#include "engine/display/displayrender/draw/dreFullscreenPass.h"
#include "engine/display/displayrender/draw/dreParticleRenderTasks.h"
#include "engine/display/displayrender/draw/dreRenderedMeshList.h"
#include "engine/display/displayrender/frame/dreDeferredRenderer.h"
#include "engine/display/displayrender/frame/dreGraphicOptions.h"
#include "engine/display/displayrender/frame/drePostProcManager.h"
#include "engine/display/displayrender/frame/dreRenderManager.h"
#include "engine/display/displayrender/frame/dreRenderTargetManager.h"
#include "engine/display/displayrender/lighting/dreLightRenderer.h"
#include "engine/display/displayrender/lighting/dreShadowRenderer.h"
#include "engine/display/displayrender/tasks/drePostProcessTasks.h"
#include "engine/display/displayrender/tasks/dreSceneCommandListSpawners.h"
#include "engine/display/displayrender/tasks/dreSceneRenderTasks.h"
#include "engine/display/displayrender/tasks/dreSceneUpdateTasks.h"
#include "engine/display/displayrender/terrain/dreTerrainBlendTask.h"
#include "engine/display/displayrender/visibility/dreOcclusionCulling.h"
#include "engine/display/displaytool/dtoDebugDrawManager.h"
#include "engine/gui/gumGuiManager.h"
#include "engine/world/worldgame/wgaFrameManager.h"
#include "engine/world/worldgame/wgaLevel.h"
#include "engine/world/worldgame/wgaOcclusionManager.h"
#include "scenegraph/dx11/PSSGDX11CommandList.h"
#include "scenegraph/dx11/PSSGDX11DynamicGeometryBuffer.h"
#include "scenegraph/dx11/PSSGDX11RenderDevice.h"
#include "scenegraph/nodes/PSSGCameraNode.h"
#include "scenegraph/render/PSSGRenderInterface.h"

#include <cstdio>
#include <cstring>

namespace Tarvel
{
// ---- The record -------------------------------------------------------------------------

int32_t dreFrameGraphRecord::indexOf(const char* name) const
{
    // Names are not unique in a record, so this gives the first match in creation order. With
    // particles off, for example, several placeholder tasks share the name "dummy" and the later
    // ones can't be reached by name; count tells how many there are.
    for (uint32_t i = 0; i < m_nodes.size(); ++i)
        if (std::strcmp(m_nodes[i].m_name.c_str(), name) == 0)
            return int32_t(i);
    // Index 0 is a real node, so absence has to be negative; find tests for index < 0 before it
    // converts to an unsigned index.
    return -1;
}

// The pointer refers to an element inside m_nodes. Use it before the record takes further nodes,
// since snapshot appends to the same vector.
const dreFrameGraphRecord::Node* dreFrameGraphRecord::find(const char* name) const
{
    const int32_t index = indexOf(name);
    return index < 0 ? nullptr : &m_nodes[uint32_t(index)];
}

// Counts the nodes that share a name. A frame that draws the 3-D part with particles off and
// builds its update part inside buildRenderTasks adds eight tasks created as "dummy": two from the
// update part and six from the opaque and transparent particle steps.
uint32_t dreFrameGraphRecord::count(const char* name) const
{
    uint32_t found = 0;
    for (const Node& node : m_nodes)
        found += std::strcmp(node.m_name.c_str(), name) == 0 ? 1u : 0u;
    return found;
}

// Tests for a direct edge, not for order in general: with A before B and B before C, asking
// whether C waits for A gives false. The edges are looked up on the first node with the
// prerequisite's name. The waiter needs no node of its own, because successors are kept as names,
// including those of tasks that were not passed to add.
bool dreFrameGraphRecord::waitsFor(const char* waiter, const char* prerequisite) const
{
    const Node* node = find(prerequisite);
    // An unrecorded prerequisite gives the same false as a recorded one without the edge. Use
    // count or find first when the difference matters.
    if (node == nullptr)
        return false;
    for (const CommonCore::tvString& successor : node->m_successors)
        if (std::strcmp(successor.c_str(), waiter) == 0)
            return true;
    return false;
}

// ---- Building helpers ----------------------------------------------------------------------

// The tasks of one building pass, kept for the record in creation order.
class dreFrameGraphBuilder
{
public:
    // The record may be null. Then add, step and snapshot store nothing while the tasks are
    // created and wired exactly as before, so recording can't change the graph.
    explicit dreFrameGraphBuilder(dreFrameGraphRecord* record) : m_record(record) {}

    // Returns its argument, so a task can be created, recorded and assigned in one expression. A
    // null task passes through unrecorded, which lets the optional subsystems return no task and
    // still be wrapped in add.
    template <class T>
    T* add(T* task)
    {
        if (m_record != nullptr && task != nullptr)
            m_tasks.push_back(task);
        return task;
    }
    // Unlike the overload above, this one needs a real task: the priority and affinity are set
    // before the null test is reached.
    template <class T>
    T* add(T* task, int32_t priority, int32_t affinity)
    {
        task->setPriority(priority);
        task->setAffinity(affinity);
        return add(task);
    }
    // waiter runs after prerequisite (nothing when either is missing).
    static void wait(uthTask* waiter, uthTask* prerequisite)
    {
        // The edge is stored on the prerequisite, so it must be added while the prerequisite can't
        // have run yet. Ignoring null on either side lets the graph be wired without a test at
        // each edge; the price is that a missing task silently drops the order it carried.
        if (waiter != nullptr && prerequisite != nullptr)
            prerequisite->addSuccessor(waiter);
    }
    // completion becomes the spawner's completion task and waits for it;
    // saveStarted waits for the spawner and every chunk task it makes.
    static void setUpCompletion(dreCommandListTaskSpawner* spawner, uthTask* completion, uthTask* saveStarted)
    {
        if (spawner == nullptr)
            return;
        // The two targets are independent. The particle spawners pass no saveStarted, and the
        // alpha LDR spawner passes no completion because that task does not exist yet when its
        // spawner is wired.
        if (completion != nullptr)
        {
            // The pointer and the edge are both needed. The edge holds the completion task until
            // the spawner has run; the pointer tells the spawner which task its chunks have to
            // hold back, since they do not exist while the graph is wired.
            spawner->m_completionTask = completion;
            wait(completion, spawner);
        }
        if (saveStarted != nullptr)
        {
            // The spawner's own list is for chunks made later, while the edge below covers the
            // spawner itself. With the list alone, saveStarted could run before the spawner had
            // made a chunk.
            spawner->m_successors.push_back(saveStarted);
            wait(saveStarted, spawner);
        }
    }
    // Writes a line of the form "kind a b", such as "wait task3DFinished" followed by the second
    // task's name. A null first task leaves the space after the kind, so a frame without the 2-D
    // part ends its record with "return " and no name.
    void step(const char* kind, const uthTask* a, const uthTask* b = nullptr)
    {
        if (m_record == nullptr)
            return;
        // snprintf cuts longer text at 159 characters plus the terminator, so a long task name
        // shortens the record and can't overrun the buffer.
        char text[160];
        (void)std::snprintf(text, sizeof(text), "%s %s%s%s", kind, a != nullptr ? a->getName() : "",
                            b != nullptr ? " " : "", b != nullptr ? b->getName() : "");
        m_record->m_steps.push_back(CommonCore::tvString(text));
    }
    // Reads the successor lists while nothing of the graph can have run.
    void snapshot()
    {
        if (m_record == nullptr)
            return;
        // Nodes are appended to the record, so one record can hold the update part built by the
        // application followed by the 3-D part. Names, priority, affinity and edges are copied
        // out; later queries compare strings and need not touch a task that has run since.
        for (uthTask* task : m_tasks)
        {
            dreFrameGraphRecord::Node node;
            node.m_task = task;
            node.m_name = CommonCore::tvString(task->getName());
            node.m_priority = task->getPriority();
            node.m_affinity = task->getAffinity();
            node.m_held = task->isHeld();
            for (uint32_t i = 0; i < task->getSuccessorCount(); ++i)
                node.m_successors.push_back(CommonCore::tvString(task->getSuccessor(i)->getName()));
            m_record->m_nodes.push_back(node);
        }
        // Emptied so that a second snapshot of the same builder does not add the same nodes again.
        m_tasks.clear();
    }

private:
    dreFrameGraphRecord* m_record;
    CommonCore::tvVector<uthTask*> m_tasks;
};

namespace
{
using dreGraphBuilder = dreFrameGraphBuilder;

// Releases a slot's held task and clears the slot, in the record too.
void releaseSlot(dreGraphBuilder& builder, uthTask*& slot)
{
    // An empty slot is normal: a gate exists only when something put it there, and an earlier step
    // may already have released it.
    if (slot == nullptr)
        return;
    // Recorded before the release because the name is read through the slot, which the release
    // clears, and because the task may run as soon as it is let go.
    builder.step("release", slot);
    wgaFrameManager::s_releaseSlot(slot);
}

// The matrix rows are the camera's axes and the fourth row its position. The camera looks along
// its negative z axis, so forward is the negated third row: an identity world matrix gives forward
// (0, 0, -1, 0) and position (0, 0, 0, 1). The fourth component is 0 for a direction and 1 for a
// point.
dreCameraData cameraDataOf(const PSSG::PCamera& camera)
{
    dreCameraData data;
    data.m_viewProjection = camera.getViewProjectionMatrix();
    const PSSG::PMatrix4& world = camera.getWorldMatrix();
    data.m_forward = PSSG::PVector4{-world.m_rows[2].x, -world.m_rows[2].y, -world.m_rows[2].z, 0.0f};
    data.m_position = PSSG::PVector4{world.m_rows[3].x, world.m_rows[3].y, world.m_rows[3].z, 1.0f};
    data.m_perspective = camera.getProjection().m_isPerspective;
    return data;
}

// Takes the translation row of the world matrix and sets the fourth component to 1. The caller's
// array must have room for four floats.
void positionOf(const PSSG::PCamera& camera, float position[4])
{
    const PSSG::PMatrix4& world = camera.getWorldMatrix();
    position[0] = world.m_rows[3].x;
    position[1] = world.m_rows[3].y;
    position[2] = world.m_rows[3].z;
    position[3] = 1.0f;
}

constexpr int32_t c_anyThread = UTH_AFFINITY_ANY;
constexpr int32_t c_mainThread = UTH_AFFINITY_ATTACHED;
// The post-process and 2-D tasks use this affinity. buildRenderTasks returns their last task
// without working towards it, so they must not depend on the building thread for their turn.
constexpr int32_t c_workers = UTH_AFFINITY_WORKER;
} // namespace

// ---- The update part ---------------------------------------------------------------------------

void dreDeferredRenderer::buildUpdateTasks(wgaLevel* level, uthTask* start, bool updateParticles, const wcoClock& clock)
{
    // The barriers wait in the frame manager for the 3-D part: without one
    // nothing would ever open them.
    wgaFrameManager* frames = wgaFrameManager::s_getInstance();
    if (frames == nullptr)
        return;
    // The order hlod, compile, particles, matrices is a contract with buildUpdatePart, which fills
    // the slots by index from its own array, and with the same list in buildRenderTasks. A swapped
    // pair would still compile and hand the 3-D part the wrong barrier.
    uthTask** const slots[4] = {&frames->m_hlodBarrier, &frames->m_compileNodeBarrier,
                                &frames->m_updateParticlesBarrier, &frames->m_waitUpdateMatrices};
    buildUpdatePart(level, start, updateParticles, clock, slots);
}

void dreDeferredRenderer::buildUpdatePart(wgaLevel* level, uthTask* start, bool updateParticles, const wcoClock& clock,
                                          uthTask** const slots[4])
{
    // The slots stay as they were, so barriers of an earlier build are neither released nor
    // replaced here.
    if (level == nullptr)
        return;
    // Inside the 3-D part's building the part joins its record.
    dreGraphBuilder local(m_graphRecord);
    // buildRenderTasks sets m_activeGraphBuilder while it calls this function. The tasks then join
    // the outer builder, which has already recorded the start barrier; only a build on its own
    // adds the start barrier here.
    dreGraphBuilder& builder = m_activeGraphBuilder != nullptr ? *m_activeGraphBuilder : local;
    if (&builder == &local)
        (void)builder.add(start);
    PSSG::PDatabase* database = level->getDatabase();

    // 1
    uthTask* waitMatrices = builder.add(new uthWaitableTask("WaitUpdateMatricesTasks"));
    // 3: the terrains' level of detail follows the culling camera as it
    // stands now (the previous frame's when the application builds this
    // part, the current one when the 3-D part does).
    if (database != nullptr)
    {
        // This runs at once on the building thread and is not a task, so the terrains have been
        // updated before any task of this part is released. Without a render manager the time
        // passed is 0.
        const dreCameraData view = cameraDataOf(m_cullingCamera);
        const dreRenderManager* manager = dreRenderManager::s_instance;
        const float time = manager != nullptr ? manager->getFrameTime() : 0.0f;
        PSSG::forEachListed<dnoTerrain>(database, &dnoTerrain::s_element,
                                        [&](dnoTerrain* terrain) { terrain->updateForCamera(view, time); });
    }
    // 4
    uthTask* transformsFinished = builder.add(new dreEmptyTask("updateGlobalTransformFinished"));
    // A direct edge from start, so that this join has a predecessor whatever
    // addGlobalTransformTasks adds. The steps that need final world transforms hang on it.
    dreGraphBuilder::wait(transformsFinished, start);
    addGlobalTransformTasks(level, start, transformsFinished);
    // 5
    uthTask* hlodBarrier = builder.add(new uthBarrierTask("barrierHLODTask"));
    uthTask* hlod = builder.add(new dreComputeHierarchicalLODTask(database, m_cullingCamera));
    hlod->setPriority(c_dreBarrierPriority);
    // The level of detail is computed after the global transforms, and the barrier follows it.
    // Waiters on the barrier are therefore let through only when the computation is done and the
    // slot has been released.
    dreGraphBuilder::wait(hlod, transformsFinished);
    dreGraphBuilder::wait(hlodBarrier, hlod);
    // 6
    uthTask* compileFinished = builder.add(new uthBarrierTask("CompileNodeTaskFinished"));
    // Follows the transforms and, through them, the compile spawner: start, spawner,
    // transformsFinished, compileFinished. It is a held barrier besides, so it stays closed until
    // its slot is released.
    dreGraphBuilder::wait(compileFinished, transformsFinished);
    // 7
    uthTask* compileSpawner = builder.add(new dreCompileNodeTaskSpawner(database, transformsFinished, compileFinished));
    compileSpawner->setPriority(c_dreSpawnerPriority);
    dreGraphBuilder::wait(compileSpawner, start);
    // The spawner is handed transformsFinished and compileFinished so that it can attach work to
    // them while it runs. This edge keeps both closed during that time; without it they could
    // complete first and the attached work would come too late to hold anyone back.
    dreGraphBuilder::wait(transformsFinished, compileSpawner);
    // 8
    uthTask* emitters = nullptr;
    // With particles off an empty task takes the same place in the graph, so the edges below are
    // the same in both cases.
    if (updateParticles)
        emitters = builder.add(new dreProcessEmitterTask(level->getEmitterDatabase()), c_dreRenderPriority, c_workers);
    else
        emitters = builder.add(new dreEmptyTask("dummy"));
    dreGraphBuilder::wait(emitters, transformsFinished);
    dreGraphBuilder::wait(emitters, compileFinished);
    // 9
    uthTask* particlesFinished = builder.add(new uthBarrierTask("barrierUpdateParticlesFinished"));
    // 10
    uthTask* particles = nullptr;
    if (updateParticles)
    {
        const dreRenderManager* manager = dreRenderManager::s_instance;
        particles = builder.add(
            new dreUpdateParticlesTaskSpawner(&m_particleSystems, particlesFinished, database, m_cullingCamera, m_wind,
                                              clock, manager != nullptr ? manager->getParticleChannels() : nullptr,
                                              manager != nullptr ? manager->getParticleChannelCount() : 0u));
    }
    else
    {
        particles = builder.add(new dreEmptyTask("dummy"));
    }
    // Set on the placeholder as well as on the real spawner, since both arrive here through the
    // same pointer.
    particles->setAffinity(c_workers);
    dreGraphBuilder::wait(particles, emitters);
    dreGraphBuilder::wait(particlesFinished, particles);
    // 11
    dreGraphBuilder::wait(waitMatrices, compileFinished);
    dreGraphBuilder::wait(waitMatrices, hlodBarrier);
    // With this edge waitMatrices follows three held barriers. It can't complete until their slots
    // have been released and the level of detail, the node compilation and the particle spawner
    // have finished, which makes it the one task that stands for the whole update part.
    dreGraphBuilder::wait(waitMatrices, particlesFinished);
    // 12: what came before in the slots is opened first, so that no
    // earlier frame's barrier is lost.
    uthTask* const made[4] = {hlodBarrier, compileFinished, particlesFinished, waitMatrices};
    // The two arrays are paired by index, so an entry added to one needs its partner at the same
    // place in the other. The released slot is empty when the new barrier is stored.
    for (uint32_t i = 0; i < 4; ++i)
    {
        releaseSlot(builder, *slots[i]);
        *slots[i] = made[i];
    }
    // A part built inside the 3-D part leaves the snapshot to the outer builder, which still has
    // edges to add. A part built alone is recorded only while its start barrier is held: otherwise
    // its tasks may already be running and the successor lists can't be read reliably.
    if (&builder == &local && start != nullptr && start->isHeld())
        builder.snapshot();
}

// ---- The 3-D part and the post-process and 2-D part --------------------------------------------

namespace
{
// A requested mesh-list capture listens to the screen's context and to
// every worker's deferred one from here on (without a device the frame
// draws nothing and its report is empty).
void beginMeshStatisticsFrame(dreRenderedMeshListManager* statistics, const PSSG::PDX11RenderDevice* device)
{
    if (statistics == nullptr)
        return;
    CommonCore::tvVector<PSSG::PRenderContext*> additional;
    const uint32_t count = device != nullptr ? device->getDeferredCommandListCount() : 0;
    // The deferred lists are numbered from 1 here: a count of 3 reads 1, 2 and 3. The immediate
    // list is passed separately, and without a device the count is 0 and the list stays empty.
    for (uint32_t index = 1; index <= count; ++index)
        additional.push_back(device->getDeferredCommandList(index));
    statistics->beginFrame(device != nullptr ? device->getImmediateCommandList() : nullptr, additional.data(),
                           additional.size());
}
} // namespace

// Prepares the frame's cameras, wires the graph below a held start barrier, opens the slots and
// works on the calling thread until task3DFinished. The post-process and 2-D part may still be
// running on return: the result is its last task, for the caller to wait on. Null means that this
// part was not requested or that the caller is not a thread of the task manager. The device, the
// level and the singletons may each be missing.
uthTask* dreDeferredRenderer::buildRenderTasks(PSSG::PDX11RenderDevice* device, dreRenderList& lists,
                                               const PSSG::PCamera& camera, float timeOfDay,
                                               dreFrameRenderRequest& request, const wcoClock& clock)
{
    wgaFrameManager* frames = wgaFrameManager::s_getInstance();
    dreRenderManager* manager = dreRenderManager::s_instance;
    dreRenderTargetManager* targets = dreRenderTargetManager::s_instance;
    const dreGraphicOptions* options = dreGraphicOptions::s_instance;
    drePostProcManager* postProcess = request.m_postProcManager;
    wgaLevel* level = request.m_level;
    PSSG::PDatabase* database = level != nullptr ? level->getDatabase() : nullptr;
    wgaOcclusionManager* occlusion = level != nullptr ? level->getOcclusionManager() : nullptr;
    const uint64_t frameCounter = device != nullptr ? device->getFrameCounter() : 0;
    const float renderScale = request.m_renderScale;
    // A request for 3-D without a level counts as no 3-D. The code below tests this flag and not
    // the request, so it may use the level freely inside the 3-D branch.
    const bool draw3D = request.m_draw3D && level != nullptr;
    const bool useCommandLists = manager != nullptr && manager->isUsingCommandLists();
    const int32_t visualizeDebug = postProcess != nullptr ? postProcess->getVisualizeDebug() : 0;
    dreGraphBuilder builder(m_graphRecord);
    // The frame manager's slots, or the frame's own without one.
    uthTask* ownSlots[9] = {};
    // These are references, so a release clears the frame manager's own member and a barrier
    // stored here is seen there. Without a frame manager they refer to the local array, which
    // starts empty: the gates are then absent, their edges are skipped, and the start and update
    // barriers are made below.
    uthTask*& startSlot = frames != nullptr ? frames->m_startAll3DBarrier : ownSlots[0];
    uthTask*& hlodSlot = frames != nullptr ? frames->m_hlodBarrier : ownSlots[1];
    uthTask*& compileSlot = frames != nullptr ? frames->m_compileNodeBarrier : ownSlots[2];
    uthTask*& particlesSlot = frames != nullptr ? frames->m_updateParticlesBarrier : ownSlots[3];
    uthTask*& matricesSlot = frames != nullptr ? frames->m_waitUpdateMatrices : ownSlots[4];
    uthTask*& gateA = frames != nullptr ? frames->m_occlusionGateA : ownSlots[5];
    uthTask*& gateB = frames != nullptr ? frames->m_occlusionGateB : ownSlots[6];
    uthTask*& shadowGate = frames != nullptr ? frames->m_shadowSelectionGate : ownSlots[7];
    uthTask*& follower = frames != nullptr ? frames->m_shadowRenderingFollower : ownSlots[8];

    // ---- Preparation ----
    // 1 follows the thread check below: a frame that draws nothing keeps
    // the capture request for the next one.
    // 2: a requested capture freezes this frame's camera.
    captureCamera(camera);
    // 3
    if (m_opaqueParticleGeometry != nullptr)
        m_opaqueParticleGeometry->swapAndReset();
    if (m_particleGeometry != nullptr)
        m_particleGeometry->swapAndReset();
    // 4
    m_viewSet.m_cameras[10] = m_viewSet.m_cameras[9];
    // Entry 10 has just taken the old entry 9, the camera of the previous call. Storing the new
    // camera first would leave the two equal and lose the previous view.
    m_viewSet.m_cameras[9] = camera;
    m_viewSet.m_cameras[0] = camera;
    m_viewSet.m_cameraCount = 1;
    m_viewSet.m_cameras[11] = camera;
    // 5
    if ((visualizeDebug == 0 || visualizeDebug == 1) && options != nullptr && options->getTAA())
    {
        const uint32_t width = targets != nullptr ? uint32_t(targets->getWidth()) : 0u;
        const uint32_t height = targets != nullptr ? uint32_t(targets->getHeight()) : 0u;
        // The jitter comes before entry 0 is copied to the culling camera, so whatever it changes
        // in entry 0 reaches culling too.
        m_viewSet.applySubPixelJitter(frameCounter, width, height);
    }
    // 6
    m_cullingCamera = m_viewSet.m_cameras[0];
    // The captured camera replaces the culling camera and leaves the view set's entry 0 alone. The
    // scene is drawn from the live camera while visibility, lights and shadows are chosen for the
    // captured one, whose frustum is outlined in yellow.
    if (m_useCapturedCamera && m_cameraCaptured)
    {
        m_cullingCamera = m_capturedCamera;
        if (dtoDebugDrawManager* debugDraw = dtoDebugDrawManager::s_getInstance())
        {
            const float colour[4] = {1.0f, 1.0f, 0.0f, 1.0f};
            (void)debugDraw->drawFrustum(m_capturedCamera.getViewProjectionMatrix(), colour, 0);
        }
    }
    // 7
    setWind(request.m_wind);
    // Entry 11 received the frame's camera above and is replaced by the camera that really culls,
    // so the two differ only when jitter or a captured camera changed it.
    m_viewSet.m_cameras[11] = m_cullingCamera;
    float cullingPosition[4];
    positionOf(m_cullingCamera, cullingPosition);
    updateShadowReference(cullingPosition);
    // 8
    for (uint32_t i = 0; i < CLS_COUNT; ++i)
        m_commandListSets[i].prepare(i != CLS_ALPHA_LDR && !useCommandLists);
    // Emptied before any task of this frame exists. The zone tasks are given these collections
    // first and the light, cubemap and object collectors afterwards, so leftovers would bring in
    // last frame's zones.
    m_visibleCollections.clear();
    m_frameStatistics.reset();

    // Only a thread of the task manager can work the graph to its end (its
    // render tasks wait for the main thread): elsewhere the frame draws
    // nothing, and the update part waiting in the slots is let go.
    uthTaskManager* tasks = uthTaskManager::s_get();
    if (tasks == nullptr || !tasks->isCurrentThreadWorker())
    {
        static bool s_reported = false;
        // Reported once per process, since the condition would otherwise repeat the message on
        // each frame.
        if (!s_reported)
        {
            s_reported = true;
            TV_WARNING_MSG("The frame graph is built off the task manager's threads: the frame is not drawn.");
        }
        // Without a frame manager the slots are this call's own and still empty at this point, so
        // there is nothing to let go.
        if (frames != nullptr)
            frames->releaseRenderAnchors();
        return nullptr;
    }
    beginMeshStatisticsFrame(m_meshStatistics, device);

    // ---- Rows 1 to 5 ----
    uthTask* start = startSlot;
    // When the application has built the update part, its barrier is already in the slot with
    // those tasks below it, and the 3-D part joins the same one. A new barrier is needed only when
    // the slot is empty.
    if (start == nullptr)
        start = new uthBarrierTask("barrierStartAllTask3D");
    (void)builder.add(start);
    // Stored back so that the closing steps find it. Until that release nothing below the barrier
    // can run, which is what allows edges to be added in any order from here on.
    startSlot = start;
    uthTask* finished3D = builder.add(new uthWaitableTask("task3DFinished"));
    dreGraphBuilder::wait(finished3D, start);
    uthTask* occlusionDone = builder.add(new dreEmptyTask("occlusionCullingAndCompileNodeDone"));
    dreGraphBuilder::wait(occlusionDone, start);
    // The gates come from the frame manager and may be absent, in which case the edge is skipped.
    // While present they hold this join, and gate B holds task3DFinished too, so work attached to
    // them elsewhere is covered by the end of the 3-D part.
    dreGraphBuilder::wait(occlusionDone, gateA);
    dreGraphBuilder::wait(occlusionDone, gateB);
    dreGraphBuilder::wait(finished3D, gateB);
    uthTask* debugNext = builder.add(new dreDebugNextFrameTask(), c_dreRenderPriority, c_anyThread);
    dreGraphBuilder::wait(debugNext, occlusionDone);
    dreGraphBuilder::wait(finished3D, debugNext);
    uthTask* streaming = builder.add(new dreTextureStreamingNextFrameTask(cullingPosition, frameCounter),
                                     c_dreRenderPriority, c_anyThread);
    dreGraphBuilder::wait(streaming, start);
    dreGraphBuilder::wait(occlusionDone, streaming);

    // A join of the 3-D part also follows the start barrier, so that it is
    // never left without a predecessor to release it.
    const auto join = [&](const char* name)
    {
        uthTask* task = builder.add(new dreEmptyTask(name));
        dreGraphBuilder::wait(task, start);
        return task;
    };
    // Declared outside the 3-D branch because the post-process part uses them. They stay null in a
    // frame without 3-D, and the edges made with them are then dropped.
    uthTask* saveStarted = nullptr;
    uthTask* particlesRender = nullptr;
    dreCommandListTaskSpawner* gbufferSpawner = nullptr;
    dreCommandListTaskSpawner* alphaLDRSpawner = nullptr;
    if (draw3D)
    {
        // 6
        if (matricesSlot == nullptr)
        {
            // An empty matrices slot means that no update part was built for this frame, so it is
            // built now with the same slot order. It fills the references above, and the code
            // after this block need not know which side built the part.
            uthTask** const slots[4] = {&hlodSlot, &compileSlot, &particlesSlot, &matricesSlot};
            // Makes the nested build use this builder, so that its tasks share the snapshot and
            // the start barrier is not recorded twice. It is reset right after the call because it
            // points at a local object.
            m_activeGraphBuilder = &builder;
            buildUpdatePart(level, start, request.m_updateParticles, clock, slots);
            m_activeGraphBuilder = nullptr;
        }
        // The zone tasks take this as a prerequisite, so the start barrier stands in when the slot
        // is empty. The other update barriers are used only in edges, where null is ignored.
        uthTask* hlodBarrier = hlodSlot != nullptr ? hlodSlot : start;
        uthTask* compileFinished = compileSlot;
        uthTask* particlesFinished = particlesSlot;
        uthTask* waitMatrices = matricesSlot;
        // 7, 8
        saveStarted = join("saveLastFrameTransformStarted");
        dreGraphBuilder::wait(saveStarted, start);
        dreGraphBuilder::wait(finished3D, saveStarted);
        dreGraphBuilder::wait(debugNext, saveStarted);
        // The save tasks sit between saveStarted and the end of the 3-D part. The G-buffer,
        // z-pass, forward, refractive and alpha LDR spawners hold saveStarted back through
        // setUpCompletion, so saving starts only after they and their chunks have finished.
        addSaveTransformTasks(level, saveStarted, finished3D);
        if (m_debugManager != nullptr)
            m_debugManager->m_frameGraphValue = 0;
        // 9, 10, 11
        uthTask* zonesFinished = join("visibleZonesCollectFinished");
        const bool uploadOcclusion = m_debugManager != nullptr && m_debugManager->m_uploadOcclusionBuffer;
        // Stays null without occlusion culling. visibleZonesCollectFinished then has just the
        // start barrier before it and opens straight away, with the visible collections still
        // empty.
        uthTask* zones = nullptr;
        if (m_occlusionCulling != nullptr)
            zones = builder.add(m_occlusionCulling->addZoneAndOcclusionTasks(
                start, hlodBarrier, zonesFinished, this, device != nullptr ? device->getThreadContext() : nullptr,
                m_visibleCollections, m_debugVisibilityPaths, database, occlusion, m_cullingCamera,
                request.m_renderTransientLayer, request.m_culling, uploadOcclusion, m_useCapturedCamera));
        dreGraphBuilder::wait(occlusionDone, zonesFinished);
        // This edge pulls the whole update part in front of occlusionDone, and with it the debug
        // task and the GUI list that follow that join.
        dreGraphBuilder::wait(occlusionDone, waitMatrices);
        // 12
        uthTask* sortCubemaps = nullptr;
        uthTask* sortVolumes = nullptr;
        // The fade of cubemaps and probe volumes moves by the frame's length.
        const float frameTime = float(clock.getRealDelta());
        if (m_lightRenderer != nullptr)
        {
            // Cleared on the building thread before the collect tasks below are given the same
            // vectors to fill; as the start barrier is held, none of this frame's tasks can be
            // reading them.
            m_lightRenderer->clearVisibleVectors();
            sortCubemaps =
                builder.add(m_lightRenderer->createSortAndCullCubemapsTask(m_cullingCamera, frameCounter, frameTime));
            sortVolumes = builder.add(
                m_lightRenderer->createSortAndCullLightProbeVolumesTask(m_cullingCamera, frameCounter, frameTime));
        }
        // 13, 14, 15
        uthTask* lightStarted = join("lightCollectStarted");
        dreGraphBuilder::wait(lightStarted, compileFinished);
        dreGraphBuilder::wait(lightStarted, zonesFinished);
        uthTask* lightFinished = join("lightCollectFinished");
        if (m_occlusionCulling != nullptr && m_lightRenderer != nullptr)
        {
            // Bits 1 and 8 of the mask go in as two separate switches: a mask of 9 turns on both,
            // a mask of 6 neither. The requested screen area is converted to float before it is
            // divided by 1920, so 96 becomes 0.05 and not an integer 0.
            const uint32_t mask = m_lightRenderer->getLightingMask();
            (void)builder.add(m_occlusionCulling->addCollectVisibleLightsTask(
                lightStarted, lightFinished, m_lightRenderer->getVisibleLights(), m_addedLights, m_visibleCollections,
                m_cullingCamera, frameCounter, (mask & 1u) != 0, (mask & 8u) != 0, m_lightRenderer->getLightChannels(),
                4, float(request.m_lightCullingScreenArea) / 1920.0f, request.m_lightCullingMinDistance));
            // 16
            uthTask* cubemaps = builder.add(m_occlusionCulling->addCollectVisibleCubemapsTask(
                zonesFinished, m_lightRenderer->getVisibleCubemaps(), m_visibleCollections, m_cullingCamera));
            uthTask* volumes = builder.add(m_occlusionCulling->addCollectVisibleLightProbeVolumesTask(
                zonesFinished, m_lightRenderer->getVisibleLightProbeVolumes(), m_visibleCollections, m_cullingCamera));
            if (cubemaps != nullptr)
                cubemaps->setAffinity(c_anyThread);
            if (volumes != nullptr)
                volumes->setAffinity(c_anyThread);
            // The sort tasks were created earlier but get their place in the graph here: each may
            // run only after the collect task that fills its vector.
            dreGraphBuilder::wait(sortCubemaps, cubemaps);
            dreGraphBuilder::wait(sortVolumes, volumes);
        }
        else
        {
            // Without this edge lightFinished would follow the start barrier alone, and shadow
            // selection could run before the zones and the compiled nodes are ready.
            dreGraphBuilder::wait(lightFinished, lightStarted);
        }
        // 17, 18, 19
        uthTask* selectionStarted = join("shadowLightSelectionStarted");
        dreGraphBuilder::wait(selectionStarted, lightFinished);
        uthTask* selectionFinished = join("shadowLightSelectionFinished");
        dreGraphBuilder::wait(selectionFinished, lightFinished);
        // The gate, when there is one, keeps the selection open for work attached outside this
        // function. The shadow and forward-light steps hang on selectionFinished and so wait for
        // that work as well.
        dreGraphBuilder::wait(selectionFinished, shadowGate);
        if (m_shadowRenderer != nullptr)
            (void)builder.add(m_shadowRenderer->createShadowLightSelectionTask(
                selectionStarted, selectionFinished, m_forcedShadowLights, m_shadowReference, frameCounter,
                m_shadowRenderer->m_forceAllShadows, !m_shadowRenderer->m_shadowsEnabled));
        else
            dreGraphBuilder::wait(selectionFinished, selectionStarted);
        // 20, 21, 22
        uthTask* objectsStarted = join("visibleObjectsCollectStarted");
        dreGraphBuilder::wait(objectsStarted, zonesFinished);
        // Object collection also needs the updated particles, so it waits for the particle barrier
        // of the update part as well as for the visible zones.
        dreGraphBuilder::wait(objectsStarted, particlesFinished);
        uthTask* objectsFinished = join("objectCollectFinished");
        if (m_occlusionCulling != nullptr)
        {
            // Either flag adds the one bit 28 to what is collected; with both off no bit is added.
            const uint64_t extraPass = (m_extraPass || m_visualizeDebug24) ? 0x10000000ull : 0ull;
            const dreRenderNodeCollection* global =
                occlusion != nullptr ? &occlusion->getGlobal().getRenderNodes() : nullptr;
            m_occlusionCulling->addCollectVisibleObjectsTasks(objectsStarted, objectsFinished, lists,
                                                              m_visibleCollections, global,
                                                              uint32_t(m_gBufferBatchSize), m_cullingCamera, extraPass);
        }
        else
        {
            dreGraphBuilder::wait(objectsFinished, objectsStarted);
        }
        // 23
        gbufferSpawner = builder.add(new dreGBufferCommandListTaskSpawner(&lists, &m_viewSet, renderScale, *this));
        // This spawner is the hub of the frame: the z-pass, unlit, refractive, particle geometry,
        // terrain blend and forward-light steps wait for it. A new prerequisite here delays all of
        // them.
        dreGraphBuilder::wait(gbufferSpawner, objectsFinished);
        dreGraphBuilder::wait(gbufferSpawner, streaming);
        if (shadowGate != nullptr)
        {
            dreGraphBuilder::wait(gbufferSpawner, shadowGate);
            // Opening the gate during the build is possible because its waiters are still held by
            // the start barrier through other edges. The slot is empty afterwards, so the first
            // closing step finds a gate only in frames that did not draw 3-D.
            releaseSlot(builder, shadowGate);
        }
        // 24
        uthTask* uber =
            builder.add(new dreSetupUberPostProcess(postProcess, level, cullingPosition,
                                                    manager != nullptr ? &manager->getRenderConstants() : nullptr),
                        c_dreRenderPriority, c_anyThread);
        dreGraphBuilder::wait(uber, start);
        dreGraphBuilder::wait(gbufferSpawner, uber);
        // 25, 26
        auto* zpassSpawner =
            builder.add(new dreForwardOpaqueZPassCommandListTaskSpawner(&lists, &m_viewSet, renderScale, *this));
        dreGraphBuilder::wait(zpassSpawner, gbufferSpawner);
        // First link of the render chain, which fixes the drawing order whatever order the lists
        // are recorded in: G-buffer, opaque particles, deferred lights, forward opaque,
        // refractive, forward alpha, particles. Each later link waits for the one before it.
        uthTask* gbufferRender =
            builder.add(new dreRenderGBufferTask(m_viewSet, &lists, renderScale, postProcess, *this),
                        c_dreRenderPriority, c_mainThread);
        dreGraphBuilder::setUpCompletion(zpassSpawner, gbufferRender, saveStarted);
        dreGraphBuilder::setUpCompletion(gbufferSpawner, gbufferRender, saveStarted);
        // 27 to 30: the opaque particles.
        const bool particles = request.m_updateParticles;
        // The explicit template argument gives both arms the type uthTask*; without it the
        // conditional would have two unrelated pointer types and not compile.
        uthTask* opaqueGeometry = particles
                                      ? builder.add<uthTask>(new dreParticlesGeometryTaskSpawner(
                                            "dreOpaqueParticlesGeometryTaskSpawner", &lists, m_opaqueParticleGeometry,
                                            nullptr, m_cullingCamera, c_dreOpaqueParticleKinds, 1))
                                      : builder.add<uthTask>(new dreEmptyTask("dummy"));
        dreGraphBuilder::wait(opaqueGeometry, gbufferSpawner);
        uthTask* opaqueSynchro =
            particles ? builder.add<uthTask>(new dreParticlesGeometrySynchroTask(&lists, m_opaqueParticleGeometry,
                                                                                 nullptr, c_dreOpaqueParticleKinds, 1))
                      : builder.add<uthTask>(new dreEmptyTask("dummy"));
        dreGraphBuilder::wait(opaqueSynchro, opaqueGeometry);
        dreCommandListSet* const opaqueParticleSet = &getCommandListSet(CLS_OPAQUE_PARTICLES);
        dreCommandListTaskSpawner* opaqueParticlesSpawner = nullptr;
        uthTask* opaqueParticlesList = nullptr;
        // Two pointers to one object: the base pointer is wired the same way with and without
        // particles, and the spawner pointer is set only when there is a spawner to give a
        // completion task.
        if (particles)
            opaqueParticlesList = opaqueParticlesSpawner = builder.add(
                new dreParticlesOpaqueCommandListTaskSpawner(opaqueParticleSet, &lists, &m_viewSet, renderScale));
        else
            opaqueParticlesList = join("dummy");
        dreGraphBuilder::wait(opaqueParticlesList, opaqueSynchro);
        uthTask* opaqueParticlesRender = builder.add(
            new dreRenderParticlesOpaqueTask(&lists, m_viewSet.m_cameras[0], renderScale, opaqueParticleSet));
        dreGraphBuilder::wait(opaqueParticlesRender, gbufferRender);
        // No saveStarted is passed, so recording these particles does not delay the saving of the
        // transforms. The placeholder has no completion pointer and needs a plain edge instead.
        if (opaqueParticlesSpawner != nullptr)
            dreGraphBuilder::setUpCompletion(opaqueParticlesSpawner, opaqueParticlesRender, nullptr);
        else
            dreGraphBuilder::wait(opaqueParticlesRender, opaqueParticlesList);
        // 31
        for (const TTerrainBlendParam& blend : m_terrainBlendRequests)
        {
            // Each request becomes its own task. The blends follow the G-buffer spawner and hold
            // task3DFinished, but no render task waits for them.
            uthTask* task = builder.add(new dreRenderTerrainBlendTask(blend));
            dreGraphBuilder::wait(task, gbufferSpawner);
            dreGraphBuilder::wait(finished3D, task);
        }
        // Emptied so that each request is turned into a task once. A frame that returned early or
        // did not draw 3-D never gets here, and its requests stay queued for a later frame.
        m_terrainBlendRequests.clear();
        // 32, 33, 34
        uthTask* shadowsFinished = join("shadowRenderingFinished");
        uthTask* shadowsStarted = join("shadowRenderingStarted");
        dreGraphBuilder::wait(shadowsStarted, zones);
        // Shadow rendering needs both inputs: the task returned for the zones and the finished
        // choice of shadow lights. The first is skipped when there is no occlusion culling.
        dreGraphBuilder::wait(shadowsStarted, selectionFinished);
        uthTask* deferredLights = nullptr;
        if (m_lightRenderer != nullptr)
        {
            // Reset before this frame's first light spawner is created; the calls below make the
            // deferred, probe-volume and cubemap spawners through the same renderer.
            m_lightRenderer->resetSpawners();
            deferredLights =
                builder.add(m_lightRenderer->createDeferredLightsSpawner(&lists, &m_viewSet, renderScale, 0));
            dreGraphBuilder::wait(deferredLights, selectionFinished);
        }
        // 35
        uthTask* ssao = builder.add(new dreRenderDeferredSSAOTask(m_viewSet, renderScale, postProcess),
                                    c_dreRenderPriority, c_mainThread);
        dreGraphBuilder::wait(ssao, opaqueParticlesRender);
        // 36
        const uint32_t* debugFlags = request.m_debugDisplayFlags;
        if (m_shadowRenderer != nullptr)
            m_shadowRenderer->createShadowRenderTasks(
                shadowsStarted, shadowsFinished, deferredLights, nullptr, saveStarted, ssao, m_cullingCamera, occlusion,
                m_occlusionCulling, -1, request.m_renderTransientLayer, request.m_culling, useCommandLists, debugFlags);
        else
            dreGraphBuilder::wait(shadowsFinished, shadowsStarted);
        // 37
        uthTask* volumesSpawner = nullptr;
        uthTask* cubemapsSpawner = nullptr;
        if (m_lightRenderer != nullptr)
        {
            volumesSpawner = builder.add(
                m_lightRenderer->createLightProbeVolumesSpawner(&lists, &m_viewSet, renderScale, timeOfDay, 0));
            cubemapsSpawner =
                builder.add(m_lightRenderer->createCubemapsSpawner(&lists, &m_viewSet, renderScale, timeOfDay, 0));
            dreGraphBuilder::wait(volumesSpawner, sortVolumes);
            dreGraphBuilder::wait(cubemapsSpawner, sortCubemaps);
        }
        // 38
        uthTask* lightsRender =
            builder.add(new dreRenderDeferredLightsTask(m_viewSet, &lists, renderScale, timeOfDay, m_forcedShadowLights,
                                                        occlusion, m_occlusionCulling, request.m_renderTransientLayer,
                                                        request.m_culling, debugFlags, postProcess, *this),
                        c_dreRenderPriority, c_mainThread);
        dreGraphBuilder::wait(lightsRender, gbufferRender);
        dreGraphBuilder::wait(lightsRender, opaqueParticlesRender);
        dreGraphBuilder::wait(lightsRender, shadowsFinished);
        dreGraphBuilder::wait(lightsRender, opaqueSynchro);
        // These spawners are held as plain tasks, so the cast finds those that can take a
        // completion pointer. A null entry gives a null cast and a skipped edge, which covers a
        // frame without a light renderer. No saveStarted is set here.
        for (uthTask* spawner : {deferredLights, cubemapsSpawner, volumesSpawner})
        {
            if (auto* commandLists = dynamic_cast<dreCommandListTaskSpawner*>(spawner))
                commandLists->m_completionTask = lightsRender;
            dreGraphBuilder::wait(lightsRender, spawner);
        }
        // 39
        if (follower != nullptr)
        {
            dreGraphBuilder::wait(follower, shadowsFinished);
            // The edge goes in before the release. Letting the follower go removes just its hold:
            // it still can't run until the shadows are finished.
            releaseSlot(builder, follower);
        }
        // 40, 41, 42
        uthTask* forwardSelection = join("startForwardLightSelection");
        dreGraphBuilder::wait(forwardSelection, gbufferSpawner);
        dreGraphBuilder::wait(forwardSelection, sortCubemaps);
        dreGraphBuilder::wait(forwardSelection, sortVolumes);
        dreGraphBuilder::wait(forwardSelection, selectionFinished);
        uthTask* fwdOpaque = join("fwdOpaqueLightSelectionFinished");
        uthTask* fwdAlpha = join("fwdAlphaLightSelectionFinished");
        uthTask* particleCubemaps = join("particleCubemapSelectionFinished");
        // Direct edges from forwardSelection, so that the three joins keep their order when there
        // is no selector. With one, the edges added below are the stricter ones.
        for (uthTask* selected : {fwdOpaque, fwdAlpha, particleCubemaps})
            dreGraphBuilder::wait(selected, forwardSelection);
        uthTask* selector = m_lightRenderer != nullptr
                                ? builder.add(m_lightRenderer->createForwardLightSelectionSpawner(
                                      &lists, getShadowRenderer(), isDebugView()))
                                : nullptr;
        if (selector != nullptr)
        {
            dreGraphBuilder::wait(selector, forwardSelection);
            for (uthTask* selected : {fwdOpaque, fwdAlpha, particleCubemaps})
                dreGraphBuilder::wait(selected, selector);
        }
        // The lit spawners upload their lights' shadow splits, which the
        // shadow preparation writes before the deferred-lights spawner runs.
        const auto waitForSplits = [&](uthTask* litSpawner)
        {
            if (deferredLights != nullptr)
                dreGraphBuilder::wait(litSpawner, deferredLights);
        };
        // 43, 44, 45
        auto* litOpaque = builder.add(
            new dreForwardLitOpaqueCommandListTaskSpawner(&lists, &m_viewSet, renderScale, *this, timeOfDay));
        // Both light selections are waited for, not just the opaque one. The lit alpha and
        // refractive spawners do the same, while the unlit ones need no lights and follow the
        // G-buffer spawner alone.
        dreGraphBuilder::wait(litOpaque, fwdOpaque);
        dreGraphBuilder::wait(litOpaque, fwdAlpha);
        waitForSplits(litOpaque);
        auto* unlitOpaque =
            builder.add(new dreForwardUnlitOpaqueCommandListTaskSpawner(&lists, &m_viewSet, renderScale, *this));
        dreGraphBuilder::wait(unlitOpaque, gbufferSpawner);
        // Visualisation mode 1 turns the fog pass off even when fog is enabled, and so does a
        // missing post-process manager.
        const bool fogPass = visualizeDebug != 1 && postProcess != nullptr && postProcess->m_fogEnabled;
        uthTask* forwardOpaqueRender =
            builder.add(new dreRenderForwardOpaqueTask(m_viewSet, &lists, renderScale, fogPass, postProcess, *this),
                        c_dreRenderPriority, c_mainThread);
        dreGraphBuilder::wait(forwardOpaqueRender, lightsRender);
        dreGraphBuilder::setUpCompletion(litOpaque, forwardOpaqueRender, saveStarted);
        dreGraphBuilder::setUpCompletion(unlitOpaque, forwardOpaqueRender, saveStarted);
        // 46, 47
        auto* refractive =
            builder.add(new dreRefractiveCommandListTaskSpawner(&lists, &m_viewSet, renderScale, *this, timeOfDay));
        dreGraphBuilder::wait(refractive, gbufferSpawner);
        dreGraphBuilder::wait(refractive, fwdOpaque);
        dreGraphBuilder::wait(refractive, fwdAlpha);
        waitForSplits(refractive);
        uthTask* refractiveRender =
            builder.add(new dreRenderRefractiveTask(m_viewSet, renderScale, *this), c_dreRenderPriority, c_mainThread);
        dreGraphBuilder::wait(refractiveRender, forwardOpaqueRender);
        dreGraphBuilder::setUpCompletion(refractive, refractiveRender, saveStarted);
        // 48, 49, 50
        auto* litAlpha =
            builder.add(new dreForwardLitCommandListTaskSpawner(&lists, &m_viewSet, renderScale, *this, timeOfDay));
        dreGraphBuilder::wait(litAlpha, fwdAlpha);
        dreGraphBuilder::wait(litAlpha, fwdOpaque);
        waitForSplits(litAlpha);
        auto* unlitAlpha =
            builder.add(new dreForwardUnlitCommandListTaskSpawner(&lists, &m_viewSet, renderScale, *this));
        dreGraphBuilder::wait(unlitAlpha, gbufferSpawner);
        uthTask* forwardAlphaRender =
            builder.add(new dreRenderForwardAlphaTask(renderScale, *this), c_dreRenderPriority, c_mainThread);
        dreGraphBuilder::wait(forwardAlphaRender, refractiveRender);
        dreGraphBuilder::setUpCompletion(litAlpha, forwardAlphaRender, saveStarted);
        dreGraphBuilder::setUpCompletion(unlitAlpha, forwardAlphaRender, saveStarted);
        // 51 to 54: the transparent particles.
        uthTask* geometry = particles ? builder.add<uthTask>(new dreParticlesGeometryTaskSpawner(
                                            "dreParticlesGeometryTaskSpawner", &lists, m_particleGeometry, nullptr,
                                            m_cullingCamera, c_dreParticleKinds, 7))
                                      : builder.add<uthTask>(new dreEmptyTask("dummy"));
        dreGraphBuilder::wait(geometry, gbufferSpawner);
        // The transparent geometry starts after the opaque synchronisation, so the two sets of
        // particle geometry tasks, which share the render lists, do not overlap.
        dreGraphBuilder::wait(geometry, opaqueSynchro);
        uthTask* synchro = particles ? builder.add<uthTask>(new dreParticlesGeometrySynchroTask(
                                           &lists, m_particleGeometry, nullptr, c_dreParticleKinds, 7))
                                     : builder.add<uthTask>(new dreEmptyTask("dummy"));
        dreGraphBuilder::wait(synchro, geometry);
        // The seven sets in the order the spawner and the render task name
        // them: Alpha Lit, Alpha Unlit, Add Unlit, Add NoAA Unlit, Add HDR,
        // Add HDR NoAA, Refraction.
        dreCommandListSet* const particleSets[7] = {
            &getCommandListSet(CLS_PARTICLES0), &getCommandListSet(CLS_PARTICLES1), &getCommandListSet(CLS_PARTICLES2),
            &getCommandListSet(CLS_PARTICLES3), &getCommandListSet(CLS_PARTICLES4), &getCommandListSet(CLS_PARTICLES5),
            &getCommandListSet(CLS_PARTICLES6)};
        dreCommandListTaskSpawner* particlesSpawner = nullptr;
        uthTask* particlesList = nullptr;
        // The spawner takes the sets as 0, 6, 2, 3, 4, 5, 1, with Refraction second and Alpha
        // Unlit last, while the render task takes the array in its own order. The parameters share
        // one type, so the compiler won't notice a swapped pair.
        if (particles)
            particlesList = particlesSpawner = builder.add(new dreParticlesCommandListTaskSpawner(
                particleSets[0], particleSets[6], particleSets[2], particleSets[3], particleSets[4], particleSets[5],
                particleSets[1], &lists, &m_viewSet, timeOfDay, renderScale, this));
        else
            particlesList = join("dummy");
        dreGraphBuilder::wait(particlesList, synchro);
        dreGraphBuilder::wait(particlesList, particleCubemaps);
        dreGraphBuilder::wait(particlesList, fwdOpaque);
        dreGraphBuilder::wait(particlesList, fwdAlpha);
        dreGraphBuilder::wait(refractiveRender, particlesList);
        // One of the particle sets is for refraction, so both refractive tasks come after the
        // particle spawner. Don't make that spawner wait for either of them: the circle would
        // leave the tasks waiting for each other and task3DFinished would not be reached.
        dreGraphBuilder::wait(refractive, particlesList);
        // Without graphic options the quality is 1, which selects the low upscale pass below; a
        // quality of 2 or more selects the other one.
        const int32_t particleQuality =
            dreGraphicOptions::s_instance != nullptr ? dreGraphicOptions::s_instance->getParticleQuality() : 1;
        // Stays null when the background is not shown or its pass does not exist, and the particle
        // task is then given no background pass. The two parameters are set now, at build time,
        // with the values the post-process manager holds at this moment.
        dreFullscreenPass* background = nullptr;
        if (postProcess != nullptr && postProcess->m_backgroundShown)
            if ((background = getPass(FP_FILL_BACKGROUND)) != nullptr)
            {
                background->setFloatParameter("g_BackgroundTransition", postProcess->m_backgroundTransition);
                background->setFloatParameter("g_BackgroundOpacity", postProcess->m_backgroundOpacity);
            }
        particlesRender = builder.add(
            new dreRenderParticlesTask(&lists, m_viewSet, renderScale, getPass(FP_DOWNSCALE_DEPTH),
                                       getPass(particleQuality > 1 ? FP_UPSCALE_PARTICLES : FP_UPSCALE_PARTICLES_LOW),
                                       getPass(FP_BLIT_COLOR_RENDER_RATIO), background, particleSets, this));
        dreGraphBuilder::wait(particlesRender, forwardAlphaRender);
        if (particlesSpawner != nullptr)
            dreGraphBuilder::setUpCompletion(particlesSpawner, particlesRender, nullptr);
        else
            dreGraphBuilder::wait(particlesRender, particlesList);
        dreGraphBuilder::wait(finished3D, particlesRender);
        // 55
        if (request.m_postProcessAnd2D)
        {
            alphaLDRSpawner =
                builder.add(new dreObjectAlphaLDRCommandListTaskSpawner(&lists, &m_viewSet, renderScale, *this));
            dreGraphBuilder::wait(alphaLDRSpawner, gbufferSpawner);
            // The completion task belongs to the post-process part and is created further down, so
            // only saveStarted is set here. The missing half is filled in before the start barrier
            // opens, hence before the spawner can run.
            dreGraphBuilder::setUpCompletion(alphaLDRSpawner, nullptr, saveStarted);
        }
    }

    // ---- The post-process and 2-D part ----
    uthTask* end = nullptr;
    if (request.m_postProcessAnd2D)
    {
        // 56
        end = builder.add(new uthWaitableTask("taskPPAnd2DFinished"));
        dreGraphBuilder::wait(end, start);
        // 57
        gumGuiManager* gui = gumGuiManager::s_instance;
        uthTask* guiList = gui != nullptr ? gui->buildRenderTasks(occlusionDone, finished3D) : nullptr;
        if (guiList == nullptr)
        {
            // An empty task takes the place of the GUI list, so that the GUI render task has the
            // same predecessor with and without a GUI.
            guiList = new dreEmptyTask("gumGuiCommandListTaskSpawner", c_dreSpawnerPriority);
            dreGraphBuilder::wait(guiList, occlusionDone);
        }
        (void)builder.add(guiList);
        // 58
        uthTask* guiRender = builder.add(new dreRenderGuiTask(manager, targets, gui, renderScale, !draw3D),
                                         c_dreRenderPriority, c_workers);
        dreGraphBuilder::wait(guiRender, guiList);
        // Keeps the GUI behind the whole 3-D part, including the terrain blends and the saved
        // transforms, which the render chain by itself does not wait for.
        dreGraphBuilder::wait(guiRender, finished3D);
        // 59, 60
        uthTask* alphaLDR = nullptr;
        if (draw3D)
        {
            uthTask* tonemap = builder.add(new dreRenderTonemapHDRTask(postProcess, targets, m_viewSet, renderScale),
                                           c_dreRenderPriority, c_workers);
            dreGraphBuilder::wait(tonemap, particlesRender);
            // Tone mapping waits for the last render task, saveStarted and the debug task, but not
            // for task3DFinished. It may therefore overlap the save tasks and terrain blends still
            // running; the post-process chain after it is held for those through the GUI render
            // task.
            dreGraphBuilder::wait(tonemap, saveStarted);
            dreGraphBuilder::wait(tonemap, debugNext);
            alphaLDR = builder.add(
                new dreRenderAlphaLDRTask(&m_commandListSets[CLS_ALPHA_LDR], &m_frameStatistics, targets, renderScale),
                c_dreRenderPriority, c_workers);
            dreGraphBuilder::wait(alphaLDR, tonemap);
            if (alphaLDRSpawner != nullptr)
            {
                // Completes the wiring that setUpCompletion left open. Both lines are needed, for
                // the spawner itself and for the chunks it makes.
                alphaLDRSpawner->m_completionTask = alphaLDR;
                dreGraphBuilder::wait(alphaLDR, alphaLDRSpawner);
            }
        }
        // 61, 62
        uthTask* chain =
            builder.add(new drePostProcessTask(postProcess, manager, targets, gui, &m_viewSet, renderScale, draw3D),
                        c_dreRenderPriority, c_workers);
        // Null in a frame without 3-D, where the chain follows the GUI render task alone.
        dreGraphBuilder::wait(chain, alphaLDR);
        dreGraphBuilder::wait(chain, guiRender);
        uthTask* debug2D = builder.add(new dreRenderDebugDraw2DTask(), c_dreRenderPriority, c_workers);
        dreGraphBuilder::wait(debug2D, chain);
        // 63
        uthTask* text = builder.add(dinTextManager::s_createTextTasks(debug2D));
        if (text != nullptr)
            text->setAffinity(c_workers);
        // 64
        uthTask* present = builder.add(new drePresentTask());
        present->setPriority(c_dreRenderPriority);
        // The text tasks may be absent, and the present task then follows the debug drawing
        // directly. From the post-process chain to the present task this part is a single line,
        // and its end task completes last.
        dreGraphBuilder::wait(present, text != nullptr ? text : debug2D);
        dreGraphBuilder::wait(end, present);
    }

    // Has to stay before the closing steps: once the start barrier opens, tasks run and their
    // successor lists can no longer be read safely. Edges added later are missing from the nodes,
    // which is why the closing steps record theirs as "wait" steps.
    builder.snapshot();

    // ---- Closing steps ----
    // 1
    if (shadowGate != nullptr)
    {
        builder.step("wait", finished3D, shadowGate);
        // The edge goes in before the release. In the other order the gate could already have
        // completed, and task3DFinished would not wait for it.
        dreGraphBuilder::wait(finished3D, shadowGate);
        releaseSlot(builder, shadowGate);
    }
    // 2
    releaseSlot(builder, hlodSlot);
    releaseSlot(builder, compileSlot);
    releaseSlot(builder, particlesSlot);
    // 3
    if (matricesSlot != nullptr)
    {
        builder.step("wait", finished3D, matricesSlot);
        // In a frame without 3-D this is the edge that makes task3DFinished cover an update part
        // built by the application. With 3-D the same order already follows through occlusionDone
        // and the debug task.
        dreGraphBuilder::wait(finished3D, matricesSlot);
        releaseSlot(builder, matricesSlot);
    }
    // 4
    releaseSlot(builder, startSlot);
    releaseSlot(builder, gateB);
    // The start barrier goes first and this gate last. Work under start may already be running,
    // but occlusionDone stays closed until both gates are open, and so does what follows it. No
    // edge of the graph may be added after these releases.
    releaseSlot(builder, gateA);
    // 5
    builder.step("work", finished3D);
    (void)tasks->releaseAndWork(finished3D);
    // 6: every draw of the frame's passes has been recorded by now.
    if (m_meshStatistics != nullptr)
        (void)m_meshStatistics->endFrame();
    // 7
    builder.step("return", end);
    // Not worked on here: the calling thread comes back after the 3-D part, while this task may
    // still be pending on the workers. It is null when the request left out the post-process and
    // 2-D part.
    return end;
}

} // namespace Tarvel
