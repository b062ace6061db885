// danAnimFrameGraphBench.cpp
// One frame of a level's animation for 2000 playing simple trees on the
// worker pool, three ways in the same run: the frame graph's batched groups
// with the default sizes, one task per tree, and a serial loop on the main
// thread. Each tree gets the update and network phases (what a level gets
// without controllers). Goal: the batched graph at least as fast as one
// task per tree.
#include "common/utilitythreading/uthTaskManager.h"
#include "engine/appli/amaThreads.h"
#include "engine/display/displayanim/danLevelAnimData.h"
#include "engine/display/displayanim/danSimpleAnimTree.h"
#include "engine/display/displayanim/tasks/danAnimFrameTasks.h"
#include "engine/display/displayanim/tasks/danAnimTaskPool.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/init/PSSGInitialise.h"
#include "scenegraph/nodes/PSSGNode.h"
#include "tests/engine/display/displayanim/tasks/danAnimFrameTestSupport.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

using namespace Tarvel;

namespace
{
constexpr int c_trees = 2000;

// The level stand-in: a database of 2000 trees, each bound to a node with
// the animated bone, its animation data and the group pools.
struct Scene
{
    PSSG::PDatabase* m_database = nullptr;
    std::unique_ptr<danLevelAnimData> m_data;
    std::unique_ptr<danAnimTaskPools> m_pools;
    std::vector<danSimpleAnimTree*> m_trees;
    uthTaskManager* m_manager = nullptr;
    wcoClock m_clock;
    bool m_ready = false;

    Scene()
    {
        if (PSSG::initialize() != PSSG::PE_RESULT_NO_ERROR)
            return;
        amaRecordMainThread();
        m_manager = uthTaskManager::s_get();
        if (m_manager == nullptr)
            return;
        if (m_manager->getThreadCount() == 0)
            (void)amaInitializeTaskManager(m_manager, 0, nullptr, nullptr, nullptr, nullptr);
        m_database = PSSG::PLinkResolver::findDatabase(PSSG::PLinkResolver::createDatabase("animBench", ""));
        if (m_database == nullptr)
            return;
        m_data = std::make_unique<danLevelAnimData>(m_database);
        m_pools = std::make_unique<danAnimTaskPools>();
        PSSG::PAnimationSet* set = danAnimFrameTest::makeAnimationSet(m_database, 2.0f);
        if (set == nullptr)
            return;
        for (int i = 0; i < c_trees; ++i)
        {
            const std::string name = std::to_string(i);
            auto* model = static_cast<PSSG::PNode*>(
                m_database->createAndAddObject(&PSSG::PNode::s_element, ("model" + name).c_str()));
            auto* bone = static_cast<PSSG::PNode*>(
                m_database->createAndAddObject(&PSSG::PNode::s_element, ("Bip01-" + name).c_str()));
            danSimpleAnimTree* tree = danAnimFrameTest::makePlayingTree(m_database, set, *m_data, "tree" + name);
            if (model == nullptr || bone == nullptr || tree == nullptr)
                return;
            (void)model->addChild(bone);
            tree->setNode(nullptr, model, true);
            m_trees.push_back(tree);
        }
        m_ready = m_manager->getThreadCount() > 0;
    }

    void nextFrame()
    {
        m_clock.setGameTime(m_clock.getGameTime() + 1.0 / 30.0);
        m_clock.setRealTime(m_clock.getGameTime());
        m_data->setFrameTime(m_clock);
    }
};

Scene& scene()
{
    static Scene s_scene;
    return s_scene;
}

// The scene, or null (and the benchmark skipped) when it could not be made.
Scene* readyScene(benchmark::State& state)
{
    if (scene().m_ready)
        return &scene();
    state.SkipWithError("the scene could not be made");
    return nullptr;
}

// A tree's update and network phases, as the node groups run them.
void animateTree(danSimpleAnimTree& tree, uthTask* task, uthTaskWorker* worker)
{
    tree.updateReadyState();
    tree.collectEvents(task);
    danNodeNetworkInstance* instance = tree.isReady() ? tree.getNetworkInstance() : nullptr;
    if (instance != nullptr && instance->needsUpdate() && instance->prepareEvaluation() == PSSG::PE_RESULT_NO_ERROR)
        instance->evaluate(worker->m_scratch, worker->m_scratchSize);
}

class TreeTask final : public uthTask
{
public:
    explicit TreeTask(danSimpleAnimTree* tree) : uthTask("TreeTask"), m_tree(tree) {}
    void doWork(uthTaskWorker* worker) override { animateTree(*m_tree, this, worker); }

private:
    danSimpleAnimTree* m_tree;
};

void BM_AnimFrameBatchedGraph(benchmark::State& state)
{
    Scene* scene = readyScene(state);
    if (scene == nullptr)
        return;
    Scene& s = *scene;
    for (auto _ : state)
    {
        s.nextFrame();
        auto* sync = new danSyncTask(s.m_data.get());
        s.m_data->collectBatches(s.m_database);
        danBuildNodeGraph(*s.m_data, s.m_pools.get(), sync, nullptr, nullptr);
        s.m_manager->releaseAndWork(sync);
    }
    state.SetItemsProcessed(state.iterations() * c_trees);
}

void BM_AnimFrameTaskPerTree(benchmark::State& state)
{
    Scene* scene = readyScene(state);
    if (scene == nullptr)
        return;
    Scene& s = *scene;
    std::vector<uthTask*> tasks(s.m_trees.size());
    for (auto _ : state)
    {
        s.nextFrame();
        auto* done = new uthWaitableTask();
        for (size_t i = 0; i < s.m_trees.size(); ++i)
        {
            tasks[i] = new TreeTask(s.m_trees[i]);
            tasks[i]->addSuccessor(done);
        }
        s.m_manager->enqueueMany(tasks.data(), uint32_t(tasks.size()));
        s.m_manager->releaseAndWork(done);
    }
    state.SetItemsProcessed(state.iterations() * c_trees);
}

void BM_AnimFrameSerialLoop(benchmark::State& state)
{
    Scene* scene = readyScene(state);
    if (scene == nullptr)
        return;
    Scene& s = *scene;
    uthTaskWorker* main = s.m_manager->findCurrentWorker();
    for (auto _ : state)
    {
        s.nextFrame();
        for (danSimpleAnimTree* tree : s.m_trees)
            animateTree(*tree, nullptr, main);
    }
    state.SetItemsProcessed(state.iterations() * c_trees);
}

BENCHMARK(BM_AnimFrameBatchedGraph)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_AnimFrameTaskPerTree)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_AnimFrameSerialLoop)->Unit(benchmark::kMicrosecond)->UseRealTime();
} // namespace
