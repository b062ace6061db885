// BenchRenderSupport.h
// What the renderer's benchmarks share: a scene made once for the whole run
// (after the scene graph is initialised), the pieces such scenes are built
// of (a database, one-pass shaders, placed render nodes with an instance, a
// perspective camera), the count of what a render list holds, and a task
// manager of the benchmark's own for the length of one benchmark, put back
// as it was afterwards.
#pragma once

#include "common/utilitythreading/uthTaskManager.h"
#include "engine/display/displayrender/draw/dreRenderList.h"
#include "scenegraph/init/PSSGInitialise.h"
#include "scenegraph/nodes/PSSGCamera.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace PSSG
{
class PDatabase;
class PRenderInstance;
class PRenderNode;
class PShaderInstance;
} // namespace PSSG

namespace BenchRender
{
// The one Scene of the run (its constructor builds it and sets `ready`);
// null when the scene graph or, when asked, the render-list pool cannot be
// made.
template <typename Scene>
Scene* sceneOnce(bool needsRenderListPool)
{
    static Scene* s_scene = [needsRenderListPool]() -> Scene*
    {
        if (PSSG::initialize() != PSSG::PE_RESULT_NO_ERROR)
            return nullptr;
        if (needsRenderListPool && Tarvel::dreRenderList::s_getPool() == nullptr &&
            Tarvel::dreRenderList::s_createPool() != 0)
            return nullptr;
        auto* scene = new Scene();
        return scene->ready ? scene : nullptr;
    }();
    return s_scene;
}

// sceneOnce for a benchmark: null, with the benchmark skipped as "no scene
// graph", when the scene cannot be made.
template <typename Scene>
Scene* sceneOrSkip(benchmark::State& state, bool needsRenderListPool)
{
    Scene* scene = sceneOnce<Scene>(needsRenderListPool);
    if (scene == nullptr)
        state.SkipWithError("no scene graph");
    return scene;
}

// A database of the scene's own called name; null when it cannot be made.
PSSG::PDatabase* createDatabase(const char* name);

// A shader group called group of one pass drawn in pass bit passBit, and
// into shader its instance called instanceName (null when that cannot be
// made: the nodes then go without a shader). False when the group cannot
// be made.
bool addShader(PSSG::PDatabase& database, const std::string& group, const std::string& instanceName, uint32_t passBit,
               PSSG::PShaderInstance*& shader);

// Render node "node<n>" at matrix (local and global, with its inverse) with
// the bounds -halfSize..halfSize around it and a render-stream instance
// "rsi<n>" drawn with shader when both are there. Null when the node cannot
// be made; instance, when asked for, is null when its instance could not.
PSSG::PRenderNode* addRenderNode(PSSG::PDatabase& database, uint32_t n, const PSSG::PMatrix4& matrix, float halfSize,
                                 PSSG::PShaderInstance* shader, PSSG::PRenderInstance** instance = nullptr);

// A symmetric perspective camera between the two planes with the vertical
// field of view fov (degrees) and the aspect width / height, placed at
// world. The defaults are the projection's own.
PSSG::PCamera perspectiveCamera(float nearPlane, float farPlane,
                                const PSSG::PMatrix4& world = PSSG::PMatrix4::identity(), float fov = 45.0f,
                                float aspect = 1.0f);

// The entries of every list of lists.
inline size_t listedCount(const Tarvel::dreRenderList& lists)
{
    size_t count = 0;
    for (int32_t l = 0; l < Tarvel::dreRenderList::kListCount; ++l)
        count += lists.getList(l).getNodeCount();
    return count;
}

// workers threads of their own, installed as the process's task manager;
// the benchmark thread waits without taking part.
class TaskManager
{
public:
    explicit TaskManager(uint32_t workers) : m_previous(Tarvel::uthTaskManager::s_get())
    {
        Tarvel::uthTaskManager::s_set(&m_manager);
        m_manager.initialize(Tarvel::uthTaskManagerDesc{workers, nullptr, 0, nullptr, workers});
    }
    ~TaskManager()
    {
        m_manager.stopWorkers();
        Tarvel::uthTaskManager::s_set(m_previous);
    }
    TaskManager(const TaskManager&) = delete;
    TaskManager& operator=(const TaskManager&) = delete;

private:
    Tarvel::uthTaskManager* m_previous;
    Tarvel::uthTaskManager m_manager;
};
} // namespace BenchRender
