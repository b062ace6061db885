// BenchRenderSupport.h
// What the renderer's benchmarks share: a scene made once for the whole run
// (after the scene graph is initialised), the count of what a render list
// holds, and a task manager of the benchmark's own for the length of one
// benchmark, put back as it was afterwards.
#pragma once

#include "common/utilitythreading/uthTaskManager.h"
#include "engine/display/displayrender/draw/dreRenderList.h"
#include "scenegraph/init/PSSGInitialise.h"

#include <cstddef>
#include <cstdint>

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
