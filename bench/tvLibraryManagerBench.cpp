// tvLibraryManagerBench.cpp
// Loading a data library from its binary image (validation, one copy, the
// relocation pass and the class identities) against a plain memcpy of the
// same image: synthetic images of small records, and the image of the 20 MB
// data library that the XML benchmarks read.
#include "BenchDataLibrary.h"

#include "common/commoncore/tvLibImage.h"
#include "common/commoncore/tvLibraryManagerBase.h"
#include "common/commoncore/tvMemory.h"
#include "common/commoncore/tvTypeRegistration.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

using namespace CommonCore;

namespace
{
class BenchRecord
{
public:
    BenchRecord() = default;
    explicit BenchRecord(tvKeepFieldsTag) {}
    virtual ~BenchRecord() = default;

    BenchRecord* m_next;
    BenchRecord* m_other;
    int32_t m_values[8];
};
static_assert(sizeof(BenchRecord) == 56);

tvTypeRegistry& benchRegistry()
{
    static tvTypeRegistry s_registry;
    return s_registry;
}
tvTypeRegistrationOf<BenchRecord> s_recordType("BenchRecord", "record", nullptr, false, nullptr, nullptr, nullptr,
                                               &benchRegistry());

class BenchManager : public tvLibraryManagerBase
{
public:
    BenchManager() : tvLibraryManagerBase(&benchRegistry()) {}
    tvXmlDocument* readXml(const char*) override { return nullptr; }
    bool writeXml(const char*, const char*, tvXmlDocument*) override { return false; }
    void readFile(const char*, uint8_t*& data, uint32_t& size) override
    {
        data = nullptr;
        size = 0;
    }
    void writeFile(const char*, const uint8_t*, uint32_t) override {}
    bool isUpToDate(const char*, const char* const*, uint32_t, uint32_t, uint32_t&) override { return true; }
    bool isNewer(const char*, const char*, uint32_t) override { return true; }
    void listFiles(const char*, tvFileName*, uint32_t& count) override { count = 0; }
    bool binaryAllowed() override { return true; }
    bool writeBinary() override { return false; }
    const char* versionText() override { return "bench"; }
};

// A library of `count` records (64-byte stride), each polymorphic, linked
// through two pointers, one of them null every fourth record.
std::vector<uint8_t> makeImage(uint32_t count)
{
    const uint32_t stride = 64;
    uint8_t* arena = static_cast<uint8_t*>(memoryAlloc(uint64_t(count) * stride, __FILE__, __LINE__, "bench"));
    std::memset(arena, 0, uint64_t(count) * stride);
    std::vector<void*> slots;
    std::vector<tvLibImageInstance> instances;
    for (uint32_t i = 0; i < count; ++i)
    {
        BenchRecord* record = new (arena + uint64_t(i) * stride) BenchRecord();
        record->m_next = reinterpret_cast<BenchRecord*>(arena + uint64_t((i + 1) % count) * stride);
        if (record->m_next == reinterpret_cast<BenchRecord*>(arena))
            record->m_next = nullptr; // the root cannot be pointed at
        record->m_other =
            (i % 4) ? reinterpret_cast<BenchRecord*>(arena + uint64_t((i * 7 + 1) % count) * stride) : nullptr;
        if (record->m_other == reinterpret_cast<BenchRecord*>(arena))
            record->m_other = nullptr;
        slots.push_back(&record->m_next);
        slots.push_back(&record->m_other);
        instances.push_back({record, s_recordType.getHash()});
    }
    const char* names[] = {"bench.kli"};
    tvLibImageBuildDesc desc;
    desc.versionText = "bench";
    desc.rootHash = s_recordType.getHash();
    desc.sourceNames = names;
    desc.sourceCount = 1;
    desc.data = arena;
    desc.dataSize = count * stride;
    desc.slots = slots.data();
    desc.slotCount = static_cast<uint32_t>(slots.size());
    desc.instances = instances.data();
    desc.instanceCount = static_cast<uint32_t>(instances.size());
    uint8_t* image = nullptr;
    uint32_t size = 0;
    tvLibImage::s_build(desc, image, size);
    std::vector<uint8_t> bytes(image, image + size);
    memoryFree(image, __FILE__, __LINE__);
    memoryFree(arena, __FILE__, __LINE__);
    return bytes;
}

void BM_KlbLoad(benchmark::State& state)
{
    const std::vector<uint8_t> image = makeImage(static_cast<uint32_t>(state.range(0)));
    BenchManager manager;
    for (auto _ : state)
    {
        const bool loaded = manager.instantiate("bench.kli", image.data(), static_cast<uint32_t>(image.size()));
        benchmark::DoNotOptimize(loaded);
        if (!loaded)
            state.SkipWithError("load failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(image.size()));
}

// Copies the image into a fresh block each time, as the load allocates one.
void copyImage(benchmark::State& state, const std::vector<uint8_t>& image)
{
    for (auto _ : state)
    {
        void* block = memoryAlloc(image.size(), __FILE__, __LINE__, "bench");
        std::memcpy(block, image.data(), image.size());
        benchmark::DoNotOptimize(block);
        benchmark::ClobberMemory();
        memoryFree(block, __FILE__, __LINE__);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(image.size()));
}

void BM_KlbMemcpy(benchmark::State& state) { copyImage(state, makeImage(static_cast<uint32_t>(state.range(0)))); }

void BM_KlbLoadDataLibrary(benchmark::State& state)
{
    const std::vector<uint8_t>& image = BenchData::libraryImage();
    if (image.empty())
    {
        state.SkipWithError("the data library did not build");
        return;
    }
    BenchData::BenchManager manager;
    for (auto _ : state)
    {
        const bool loaded =
            manager.instantiate(BenchData::fileName(), image.data(), static_cast<uint32_t>(image.size()));
        benchmark::DoNotOptimize(loaded);
        if (!loaded)
            state.SkipWithError("load failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(image.size()));
}

void BM_KlbMemcpyDataLibrary(benchmark::State& state) { copyImage(state, BenchData::libraryImage()); }
} // namespace

BENCHMARK(BM_KlbLoadDataLibrary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KlbMemcpyDataLibrary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KlbLoad)->Arg(1 << 12)->Arg(1 << 16);
BENCHMARK(BM_KlbMemcpy)->Arg(1 << 12)->Arg(1 << 16);
