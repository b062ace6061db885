// Take and give-back churn on a level's animation-tree pool of 100 keys
// (each with 4 ready trees bound to skeleton instances), against the same
// churn on a std::map of vectors keyed by the same keys, in one run. Each
// iteration takes one tree of the next key and gives it back. Both build
// the key from the tree to give it back and find it; the pool also checks
// the limit and resets the skeleton instance and the tree.
#include "bench/BenchWorldSupport.h"
#include "engine/display/displayanim/danAnimTreesPool.h"
#include "engine/display/displayanim/danBlendTree.h"
#include "engine/display/displayanim/danLevelAnimData.h"
#include "engine/display/displayanim/library/danLibraryTypes.h"
#include "engine/world/worldactor/wacPrefabElement.h"
#include "engine/world/worldgame/wgaLevel.h"
#include "engine/world/worldgame/wgaLevelManager.h"
#include "scenegraph/animation/PSSGAnimationSet.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/nodes/PSSGRootNode.h"
#include "tests/engine/display/displayanim/danTestAnimLibrary.h"

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace
{
using namespace Tarvel;

constexpr int kKeys = 100;
constexpr int kTreesPerKey = 4;

PSSG::PDatabase* makeDatabase(const char* name)
{
    const uint32_t id = PSSG::PLinkResolver::createDatabase(name, name);
    PSSG::PDatabase* database = id != 0 ? PSSG::PLinkResolver::findDatabase(id) : nullptr;
    if (database != nullptr)
        database->markLoaded();
    return database;
}

struct BenchPool
{
    danTest::TestAnimLibrary* m_library = nullptr;
    danAnimTreesPool* m_pool = nullptr;
    std::vector<danPooledAnimTreeDesc> m_keys;
    bool m_ready = false;

    BenchPool()
    {
        if (!BenchWorldSupport::start() || wacPrefabElement::s_createPools() != PSSG::PE_RESULT_NO_ERROR ||
            !danRegisterLibraryTypes())
            return;
        m_library = new danTest::TestAnimLibrary;
        for (int i = 0; i < kKeys; ++i)
            if (m_library->addTree(dliBodyPartDesc::s_type(), ("walker" + std::to_string(i)).c_str()) == nullptr)
                return;
        m_library->makeCurrent();

        PSSG::PDatabase* skeleton = makeDatabase("bench_skel.pgz");
        PSSG::PDatabase* sets = makeDatabase("bench_sets.kas");
        if (skeleton == nullptr || sets == nullptr)
            return;
        auto* root = static_cast<PSSG::PRootNode*>(skeleton->createAndAddObject(&PSSG::PRootNode::s_element, "root"));
        auto* hip = static_cast<PSSG::PNode*>(skeleton->createAndAddObject(&PSSG::PNode::s_element, "hip"));
        if (root == nullptr || hip == nullptr || root->addChildLast(hip) != PSSG::PE_RESULT_NO_ERROR ||
            PSSG::PRootNode::addRootNode(root) != PSSG::PE_RESULT_NO_ERROR ||
            sets->createAndAddObject(&PSSG::PAnimationSet::s_element, "set") == nullptr)
            return;

        const uint32_t levelId = wgaLevelManager::s_instance->createLevel("bench_pool.kle", 63);
        wgaLevel* level = wgaLevelManager::s_instance->findLevel(levelId);
        if (level == nullptr || !level->buildNew() || level->getAnimationData() == nullptr)
            return;
        m_pool = &level->getAnimationData()->getTreesPool();
        for (int i = 0; i < kKeys; ++i)
        {
            m_keys.emplace_back(("walker" + std::to_string(i)).c_str(), "bench_sets.kas", nullptr, "bench_skel.pgz",
                                TVI_ANIM_TIME_GAME);
            if (!m_pool->precreate(m_keys.back(), kTreesPerKey))
                return;
        }
        m_ready = true;
    }
};

// The set-up pool of the process (made once, never freed), or null with the
// benchmark skipped.
BenchPool* readyBench(benchmark::State& state)
{
    static BenchPool* s_bench = new BenchPool();
    if (s_bench->m_ready)
        return s_bench;
    state.SkipWithError("the pool could not be set up");
    return nullptr;
}

void BM_PoolTakeGiveBack(benchmark::State& state)
{
    BenchPool* ready = readyBench(state);
    if (ready == nullptr)
        return;
    BenchPool& pool = *ready;
    size_t next = 0;
    for (auto _ : state)
    {
        danBlendTree* tree = pool.m_pool->take(pool.m_keys[next]);
        benchmark::DoNotOptimize(tree);
        if (tree == nullptr || !pool.m_pool->giveBack(tree))
        {
            state.SkipWithError("the pool refused a tree");
            break;
        }
        next = next + 1 == pool.m_keys.size() ? 0 : next + 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PoolTakeGiveBack);

// The peer: the same keys and the same trees in a std::map of vectors.
void BM_MapOfVectorsTakeGiveBack(benchmark::State& state)
{
    BenchPool* ready = readyBench(state);
    if (ready == nullptr)
        return;
    BenchPool& pool = *ready;
    std::map<danPooledAnimTreeDesc, std::vector<danBlendTree*>> peer;
    for (uint32_t i = 0; i < pool.m_pool->getKeyCount(); ++i)
    {
        const danAnimTreesPool::Pair& pair = pool.m_pool->getPair(i);
        peer[pair.first].assign(pair.second.m_trees.begin(), pair.second.m_trees.end());
    }
    size_t next = 0;
    for (auto _ : state)
    {
        std::vector<danBlendTree*>& trees = peer.find(pool.m_keys[next])->second;
        danBlendTree* tree = trees.back();
        trees.pop_back();
        benchmark::DoNotOptimize(tree);
        // Giving back builds the key from the tree and finds it, as the
        // pool does; the peer resets nothing.
        peer.find(danPooledAnimTreeDesc(*tree))->second.push_back(tree);
        next = next + 1 == pool.m_keys.size() ? 0 : next + 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MapOfVectorsTakeGiveBack);
} // namespace
