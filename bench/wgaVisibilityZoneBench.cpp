// The assignment pass of a level's objects to its visibility zones: 20,000
// graphic models over 64 overlapping box zones (an 8 x 8 grid), inline
// (arg 0) against the parallel batches on every core (arg 1) in the same
// run. Each iteration is a whole pass: octrees reset, references resolved,
// every object assigned.
#include "common/utility/uio/uioUtilityFileIO.h"
#include "common/utilitythreading/uthTaskManager.h"
#include "engine/appli/amaThreads.h"
#include "engine/display/displaynodes/dnoShape.h"
#include "engine/display/displaynodes/model/dnoGraphicModel.h"
#include "engine/world/worldgame/wgaLevel.h"
#include "engine/world/worldgame/wgaLevelManager.h"
#include "engine/world/worldgame/wgaOcclusionManager.h"
#include "engine/world/worldgame/wgaVisibilityZone.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/init/PSSGInitialise.h"
#include "scenegraph/nodes/PSSGRootNode.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>

namespace
{
using namespace Tarvel;

constexpr uint32_t kObjects = 20000;
constexpr uint32_t kZonesPerSide = 8;
constexpr float kWorld = 1000.0f;

// The level of the benchmark, built once: the scene graph, the level
// manager and a task manager with a worker on every other core.
wgaLevel* benchLevel()
{
    static wgaLevel* s_level = []() -> wgaLevel*
    {
        (void)uioUtilityFileIO::getInstance();
        if (PSSG::initialize() != PSSG::PE_RESULT_NO_ERROR)
            return nullptr;
        amaRecordMainThread();
        uthTaskManager* manager = uthTaskManager::s_get();
        // The engine's own configuration for every logical processor.
        if (manager != nullptr && manager->getThreadCount() == 0)
            (void)amaInitializeTaskManager(manager, 0, nullptr, nullptr, nullptr, nullptr);
        wgaLevelManager::s_create();
        const uint32_t id = wgaLevelManager::s_instance->createLevel("bench.kle", 63);
        wgaLevelLock lock(id);
        wgaLevel* level = lock.getLevel();
        if (level == nullptr || !level->buildNew())
            return nullptr;
        PSSG::PDatabase* database = level->getDatabase();
        PSSG::PNode* root = level->getSceneRoot();
        const float cell = 2.0f * kWorld / float(kZonesPerSide);
        for (uint32_t i = 0; i < kZonesPerSide * kZonesPerSide; ++i)
        {
            const std::string name = "zone" + std::to_string(i);
            auto* zone = static_cast<wgaVisibilityZone*>(
                database->createAndAddObject(&wgaVisibilityZone::s_element, name.c_str()));
            auto* shape = static_cast<dnoBoxShape*>(
                database->createAndAddObject(&dnoBoxShape::s_element, (name + "Shape").c_str()));
            (void)root->addChild(shape);
            const float x = -kWorld + cell * (float(i % kZonesPerSide) + 0.5f);
            const float y = -kWorld + cell * (float(i / kZonesPerSide) + 0.5f);
            shape->setLocalMatrix(PSSG::PMatrix4::translation(x, y, 0));
            // Each zone reaches a fifth into its neighbours.
            const float half = cell * 0.7f;
            shape->setBounds(PSSG::PVector4{-half, -half, -100, 0}, PSSG::PVector4{half, half, 100, 0});
            (void)zone->setShape(shape);
            zone->setObjectPriority(int32_t(i % 5));
        }
        std::mt19937 random(3);
        std::uniform_real_distribution<float> coordinate(-kWorld, kWorld);
        std::uniform_real_distribution<float> size(0.5f, 20.0f);
        for (uint32_t i = 0; i < kObjects; ++i)
        {
            const std::string name = "model" + std::to_string(i);
            auto* model =
                static_cast<dnoGraphicModel*>(database->createAndAddObject(&dnoGraphicModel::s_element, name.c_str()));
            (void)root->addChild(model);
            model->setLocalMatrix(PSSG::PMatrix4::translation(coordinate(random), coordinate(random), 0));
            const float half = size(random);
            model->setBounds(PSSG::PVector4{-half, -half, -half, 0}, PSSG::PVector4{half, half, half, 0});
        }
        return level;
    }();
    return s_level;
}

void BM_AssignObjectsToZones(benchmark::State& state)
{
    wgaLevel* level = benchLevel();
    if (level == nullptr)
    {
        state.SkipWithError("no level");
        return;
    }
    const bool parallel = state.range(0) != 0;
    for (auto _ : state)
        level->getOcclusionManager()->assignObjectsToZones(parallel);
    state.SetItemsProcessed(int64_t(state.iterations()) * kObjects);
}
BENCHMARK(BM_AssignObjectsToZones)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
