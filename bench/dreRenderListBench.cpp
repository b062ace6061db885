// dreRenderListBench.cpp
// A frame's worth of render-list work: 100 000 instances spread over the 62
// lists of eight batch lists (keys in random or ascending order: the trees
// are not balanced, so ascending keys build chains), each batch flattened,
// the eight merged list by list into one main list and that cut into chunks
// of 64. The peer sorts the same keys of each batch and list with std::sort,
// merges the eight with std::merge and cuts the result into the same chunks.
// Arg 0: random keys, 1: ascending keys.
#include "engine/display/displayrender/draw/dreRenderList.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace
{
using namespace Tarvel;

constexpr uint32_t c_instances = 100000;
constexpr uint32_t c_batches = 8;
constexpr int32_t c_chunk = 64;

struct Item
{
    uint32_t m_list;
    uint64_t m_key;
    PSSG::PRenderInstance* m_instance;
};

std::vector<Item> makeItems(bool ascending)
{
    std::mt19937_64 random(44);
    std::vector<Item> items(c_instances);
    for (uint32_t i = 0; i < c_instances; ++i)
    {
        items[i].m_list = static_cast<uint32_t>(random() % dreRenderList::kListCount);
        items[i].m_key = ascending ? uint64_t(i) * 977 : random();
        items[i].m_instance = reinterpret_cast<PSSG::PRenderInstance*>(uintptr_t(0x10000) + 16 * uintptr_t(i));
    }
    return items;
}

void BM_RenderListInsertFlattenMergeChunk(benchmark::State& state)
{
    const std::vector<Item> items = makeItems(state.range(0) != 0);
    for (auto _ : state)
    {
        std::vector<dreRenderList> batches(c_batches);
        for (uint32_t i = 0; i < c_instances; ++i)
        {
            const Item& item = items[i];
            batches[i % c_batches].getList(item.m_list).insertNode(item.m_key, item.m_instance, nullptr, 1, 0.0f);
        }
        dreRenderList main;
        for (int32_t l = 0; l < dreRenderList::kListCount; ++l)
        {
            for (dreRenderList& batch : batches)
            {
                batch.getList(l).flattenIntoChunks(0);
                main.getList(l).mergeFrom(batch.getList(l));
            }
            main.setChunkHead(l, main.getList(l).flattenIntoChunks(c_chunk));
        }
        main.setChunkSize(c_chunk);
        benchmark::DoNotOptimize(main.getChunkHead(0));
    }
    state.SetItemsProcessed(state.iterations() * c_instances);
}

void BM_RenderListStdSortMergeChunk(benchmark::State& state)
{
    const std::vector<Item> items = makeItems(state.range(0) != 0);
    for (auto _ : state)
    {
        std::vector<std::vector<uint64_t>> batches(c_batches * dreRenderList::kListCount);
        for (uint32_t i = 0; i < c_instances; ++i)
            batches[(i % c_batches) * dreRenderList::kListCount + items[i].m_list].push_back(items[i].m_key);
        size_t chunks = 0;
        std::vector<uint64_t> merged;
        std::vector<uint64_t> next;
        for (int32_t l = 0; l < dreRenderList::kListCount; ++l)
        {
            merged.clear();
            for (uint32_t b = 0; b < c_batches; ++b)
            {
                std::vector<uint64_t>& keys = batches[b * dreRenderList::kListCount + l];
                std::sort(keys.begin(), keys.end());
                next.resize(merged.size() + keys.size());
                std::merge(merged.begin(), merged.end(), keys.begin(), keys.end(), next.begin());
                merged.swap(next);
            }
            chunks += (merged.size() + c_chunk - 1) / c_chunk;
        }
        benchmark::DoNotOptimize(chunks);
    }
    state.SetItemsProcessed(state.iterations() * c_instances);
}

BENCHMARK(BM_RenderListInsertFlattenMergeChunk)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderListStdSortMergeChunk)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
