// dreDynamicGeometryBench.cpp
// Per-frame particle geometry: 2,000 particle systems (50 live particles
// each, expanded into camera-facing quads by the quad modifier) batched by
// the dynamic-geometry spawner, generated on the process tasks of one and
// of four workers and committed by the synchro, beside a peer that walks
// the same instances in one serial loop (allocate, generate, run,
// complete) and commits once. The frame writes about 17 MB: the runs are
// bound by memory traffic as much as by the quad expansion.
#include "bench/BenchRenderSupport.h"
#include "engine/display/displayrender/draw/dreDynamicGeometryTasks.h"
#include "scenegraph/dx11/PSSGDX11DynamicGeometryBuffer.h"
#include "scenegraph/modifiers/PSSGModifierNetworkInstance.h"
#include "scenegraph/particles/PSSGParticleModifiers.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace
{
using namespace PSSG;
using namespace Tarvel;

// Times the writing of quad geometry for many particle systems into one shared dynamic buffer,
// once through tasks and once in a plain loop. A scene owns the particle arrays, one modifier
// instance per system pointing into them, a linked node list over the instances, and the buffer. A
// frame resets the buffer, hands out vertex and index windows, expands the particles into them and
// ends with a flush. Within an instance, input evaluation and generation must come before the job,
// which reads the constants and window pointers they store, and completion comes last because it
// clears the window.
constexpr uint32_t c_systems = 2000;
constexpr uint32_t c_particlesPerSystem = 50;
constexpr uint32_t c_workers = 4;
// Three streams of four corners of three floats per particle.
constexpr uint32_t c_streamBytes = c_particlesPerSystem * 48;
// One system takes 3 * 2,400 = 7,200 vertex bytes; its 300 four-byte indices add 1,200, which
// makes 16.8 million bytes for 2,000 systems.
constexpr uint32_t c_vertexBytes = 3 * c_streamBytes;
constexpr int32_t c_indexCount = 6 * c_particlesPerSystem;

// A CPU-side buffer whose commit copies what was written this frame into a
// second block, as a device upload would.
class BenchGeometryBuffer : public PDynamicGeometryBuffer
{
public:
    // The index block is a quarter of the vertex capacity in bytes, so 64 MiB of vertices come
    // with 16 MiB of indices.
    explicit BenchGeometryBuffer(uint32_t capacity)
        : PDynamicGeometryBuffer(capacity), m_vertices(capacity), m_indices(capacity / 4), m_device(capacity)
    {
        // The buffer handles point at this one byte, which is no D3D11 object, so nothing may call
        // through them.
        static char s_object;
        for (PHalf& half : m_halves)
        {
            // The halves keep raw pointers into the vectors, which therefore must not be resized
            // after construction.
            half.m_vertexMemory = m_vertices.data();
            half.m_indexMemory = m_indices.data();
            half.m_vertexBuffer = reinterpret_cast<ID3D11Buffer*>(&s_object);
            half.m_indexBuffer = reinterpret_cast<ID3D11Buffer*>(&s_object);
        }
        reset();
    }
    bool create(ID3D11Device*) override { return true; }
    bool flush(ID3D11DeviceContext*) override
    {
        // Used bytes are the capacity less what is left: 2,000 windows of 7,200 bytes come to at
        // least 14.4 million. The index block is not part of the copy.
        const uint32_t used = m_vertexCapacity - getRemainingVertexBytes();
        std::memcpy(m_device.data(), m_vertices.data(), used);
        return true;
    }

private:
    std::vector<uint8_t> m_vertices;
    std::vector<uint8_t> m_indices;
    std::vector<uint8_t> m_device;
};

// Flat arrays shared by the systems, so that one system's particles are a run of consecutive
// elements.
struct Particles
{
    std::vector<float> m_positions, m_angles, m_sizes, m_lifetimes, m_speeds, m_velocities;
};

// A particle system whose job expands its particles into its windows.
class BenchSystem : public PModifierNetworkInstance
{
public:
    BenchSystem(const Particles& particles, uint32_t first) : PModifierNetworkInstance(nullptr, "benchSystem")
    {
        // Offsets scale with the floats per particle: system 1 starts at particle 50, so its
        // positions begin at float 150 and its sizes at float 100. The pointers dangle if the
        // arrays are resized. The process function receives the inputs in this index order.
        m_inputs[0] = &particles.m_positions[3 * first];
        m_inputs[1] = &particles.m_angles[first];
        m_inputs[2] = &particles.m_sizes[2 * first];
        m_inputs[3] = &particles.m_lifetimes[2 * first];
        m_inputs[4] = &particles.m_speeds[first];
        m_inputs[5] = &particles.m_velocities[3 * first];
    }
    uint32_t getGeometryVertexBytes() const override { return c_vertexBytes; }
    int32_t getGeometryIndexCount() const override { return c_indexCount; }
    uint32_t getMaxElementCount() const override { return c_particlesPerSystem; }
    uint32_t getCurrentElementCount() const override { return c_particlesPerSystem; }
    PResult prepareStreams() override { return PE_RESULT_NO_ERROR; }
    bool evaluateInputs(const PCamera&, PGenerationAllocator*) override
    {
        m_constants = PParticleModifiers::makeQuadConstants(nullptr, PModifierView{}, nullptr);
        return true;
    }
    // Only remembers the two windows and writes no geometry; that is left to runJob. Staged is
    // false because the job writes straight into the given memory.
    bool generateGeometry(void* vertices, uint32_t, void* indices, uint32_t, bool* staged, void*) override
    {
        m_vertices = static_cast<uint8_t*>(vertices);
        m_indices = indices;
        *staged = false;
        return true;
    }
    // The instance serves as its own job, and only between generateGeometry and completeGeometry;
    // outside that span the result is null.
    void* getPreparedJob() const override { return m_vertices != nullptr ? const_cast<BenchSystem*>(this) : nullptr; }
    void runJob(void*, void*, uint32_t, bool) override
    {
        // The vertex window is cut into three streams at bytes 0, 2,400 and 4,800, with the
        // indices as fourth output. The job and scratch arguments are ignored, since what is
        // needed sits in the members.
        void* outputs[4] = {m_vertices, m_vertices + c_streamBytes, m_vertices + 2 * c_streamBytes, m_indices};
        PModifierProcessContext context{nullptr, 0};
        s_process(&m_constants, c_particlesPerSystem, m_inputs, outputs, &context);
    }
    bool completeGeometry(void*) override
    {
        // Clearing the window makes a second call without a new generateGeometry return false, and
        // keeps last frame's pointer from being used again.
        const bool done = m_vertices != nullptr;
        m_vertices = nullptr;
        return done;
    }

    // Shared by the instances and null until the Scene constructor sets it, which must happen
    // before the first runJob.
    static inline PModifierProcessFunction s_process = nullptr;

private:
    const void* m_inputs[6];
    PParticleQuadConstants m_constants{};
    uint8_t* m_vertices = nullptr;
    void* m_indices = nullptr;
};

struct Scene
{
    Scene()
    {
        const uint32_t count = c_systems * c_particlesPerSystem;
        // The fixed seed repeats the same particles from run to run, which keeps timings
        // comparable.
        std::mt19937 random(5);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        m_particles.m_positions.resize(3 * count);
        for (float& p : m_particles.m_positions)
            p = unit(random) * 100.0f;
        m_particles.m_angles.resize(count);
        for (float& a : m_particles.m_angles)
            a = unit(random) * 6.28f;
        m_particles.m_sizes.assign(2 * count, 0.5f);
        m_particles.m_lifetimes.resize(2 * count);
        // Each particle gets a pair: a first value that varies from 0.01 to about 1.01, and a
        // second fixed at 1.01.
        for (uint32_t i = 0; i < count; ++i)
            m_particles.m_lifetimes[2 * i] = 0.01f + unit(random), m_particles.m_lifetimes[2 * i + 1] = 1.01f;
        m_particles.m_speeds.assign(count, 0.0f);
        m_particles.m_velocities.assign(3 * count, 0.0f);
        BenchSystem::s_process = PParticleModifiers::get(0)->getProcessFunction();
        for (uint32_t s = 0; s < c_systems; ++s)
            m_systems.push_back(std::make_unique<BenchSystem>(m_particles, s * c_particlesPerSystem));
        // One list of one chunk, as the render list hands it over.
        m_nodes.assign(c_systems, PBTreeNodeForRenderList{});
        // The vector already has its final size, so the node addresses taken here stay valid. The
        // last node, 1,999, gets a null link that ends the list.
        for (uint32_t s = 0; s < c_systems; ++s)
        {
            m_nodes[s].m_renderInstance = m_systems[s].get();
            m_nodes[s].m_right = s + 1 < c_systems ? &m_nodes[s + 1] : nullptr;
        }
        m_head = &m_nodes[0];
        // Both frame halves share the memory: one frame's worth.
        m_buffer = std::make_unique<BenchGeometryBuffer>(0x4000000);
        ready = true;
    }
    Particles m_particles;
    std::vector<std::unique_ptr<BenchSystem>> m_systems;
    std::vector<PBTreeNodeForRenderList> m_nodes;
    const PBTreeNodeForRenderList* m_head = nullptr;
    std::unique_ptr<BenchGeometryBuffer> m_buffer;
    bool ready = false;
};

void BM_DynamicGeometryBatchedOnWorkers(benchmark::State& state)
{
    Scene* scene = BenchRender::sceneOrSkip<Scene>(state, false);
    if (scene == nullptr)
        return;
    // Created ahead of the loop, so starting the workers is not timed.
    BenchRender::TaskManager workers(uint32_t(state.range(0)));
    for (auto _ : state)
    {
        scene->m_buffer->swapAndReset();
        auto* end = new uthWaitableTask();
        auto* spawner =
            new dreDynamicGeometryTaskSpawner("benchGeometrySpawner", scene->m_buffer.get(), nullptr, PCamera());
        spawner->setLists(&scene->m_head, 1);
        // The successor is linked before submit; otherwise the spawner could finish with nothing
        // waiting on it.
        spawner->addSuccessor(end);
        spawner->submit();
        // The synchro below works on the same list, so it must not start until the generation
        // tasks are done.
        end->releaseAndWait();
        dreDynamicGeometrySynchroTask synchro(scene->m_buffer.get(), nullptr);
        synchro.setLists(&scene->m_head, 1);
        synchro.render(nullptr, nullptr);
        (void)scene->m_buffer->flush(nullptr);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * c_systems);
}
// Real time is measured because the work runs on worker threads, which the benchmark thread's CPU
// time would leave out.
BENCHMARK(BM_DynamicGeometryBatchedOnWorkers)->Arg(1)->Arg(c_workers)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: every instance in turn on the benchmark thread, one allocation
// each, the job on one scratch block, then one commit.
void BM_DynamicGeometrySerialPeer(benchmark::State& state)
{
    Scene* scene = BenchRender::sceneOrSkip<Scene>(state, false);
    if (scene == nullptr)
        return;
    std::vector<uint8_t> scratch(uthTaskManager::c_scratchSize);
    for (auto _ : state)
    {
        scene->m_buffer->swapAndReset();
        for (const auto& system : scene->m_systems)
        {
            ID3D11Buffer* buffer = nullptr;
            uint32_t offset = 0;
            // Only the returned pointers matter here; the index allocation below overwrites buffer
            // and offset.
            void* vertices = scene->m_buffer->allocateVertices(c_vertexBytes, &buffer, &offset);
            void* indices = scene->m_buffer->allocateIndices(4 * c_indexCount, &buffer, &offset);
            (void)system->evaluateInputs(PCamera(), nullptr);
            bool staged = false;
            // The null tests come first, so generateGeometry never sees a failed allocation; such
            // a system is skipped for this frame.
            if (vertices == nullptr || indices == nullptr ||
                !system->generateGeometry(vertices, c_vertexBytes, indices, 4 * c_indexCount, &staged, nullptr))
                continue;
            // Must run between generateGeometry and completeGeometry, while the instance still
            // holds its windows.
            system->runJob(system->getPreparedJob(), scratch.data(), uint32_t(scratch.size()), staged);
            (void)system->completeGeometry(nullptr);
        }
        (void)scene->m_buffer->flush(nullptr);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * c_systems);
}
BENCHMARK(BM_DynamicGeometrySerialPeer)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
