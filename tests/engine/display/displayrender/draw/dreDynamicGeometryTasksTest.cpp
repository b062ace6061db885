// dreDynamicGeometryTasksTest.cpp
// Batching of per-frame geometry: where the spawner cuts its lists, what it
// reserves, what each instance is asked to do, and the jobs the process
// tasks run on the workers before the successor goes on.
#include "engine/display/displayrender/draw/dreDynamicGeometryTasks.h"

#include "engine/display/displayrender/draw/dreRenderList.h"
#include "scenegraph/dx11/PSSGDX11DynamicGeometryBuffer.h"
#include "scenegraph/modifiers/PSSGModifierNetworkInstance.h"
#include "tests/engine/display/displayrender/draw/dreDrawTaskTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

using namespace Tarvel;

namespace
{
// A buffer over processor memory only: allocation as the device buffer's.
class TestGeometryBuffer : public PSSG::PDynamicGeometryBuffer
{
public:
    explicit TestGeometryBuffer(uint32_t capacity)
        : PDynamicGeometryBuffer(capacity), m_vertices(capacity), m_indices(capacity / 4 + 4)
    {
        static char s_device;
        for (PHalf& half : m_halves)
        {
            half.m_vertexMemory = m_vertices.data();
            half.m_indexMemory = m_indices.data();
            half.m_vertexBuffer = reinterpret_cast<ID3D11Buffer*>(&s_device);
            half.m_indexBuffer = reinterpret_cast<ID3D11Buffer*>(&s_device);
        }
        reset();
    }
    bool create(ID3D11Device*) override { return true; }
    bool flush(ID3D11DeviceContext*) override { return true; }
    uint8_t* vertexBase() { return m_vertices.data(); }
    uint8_t* indexBase() { return m_indices.data(); }

private:
    std::vector<uint8_t> m_vertices;
    std::vector<uint8_t> m_indices;
};

// An instance with the sizes given that records what it is asked.
class FakeInstance : public PSSG::PModifierNetworkInstance
{
public:
    FakeInstance(uint32_t vertexBytes, int32_t indexCount, uint32_t current = 1, uint32_t maximum = 1)
        : PModifierNetworkInstance(nullptr, "fake"), m_vertexBytes(vertexBytes), m_indexCount(indexCount),
          m_current(current), m_maximum(maximum)
    {
    }
    uint32_t getGeometryVertexBytes() const override { return m_vertexBytes; }
    int32_t getGeometryIndexCount() const override { return m_indexCount; }
    uint32_t getMaxElementCount() const override { return m_maximum; }
    uint32_t getCurrentElementCount() const override { return m_current; }
    PSSG::PResult prepareStreams() override
    {
        ++m_prepared;
        return m_prepareResult;
    }
    bool evaluateInputs(const PSSG::PCamera&, PSSG::PGenerationAllocator*) override
    {
        ++m_evaluated;
        return true;
    }
    bool generateGeometry(void* vertices, uint32_t vertexBytes, void* indices, uint32_t indexBytes, bool* staged,
                          void*) override
    {
        m_vertexWindow = static_cast<uint8_t*>(vertices);
        m_indexWindow = static_cast<uint8_t*>(indices);
        m_windowBytes = vertexBytes;
        m_indexWindowBytes = indexBytes;
        *staged = m_staged;
        m_hasJob = m_generates;
        return m_generates;
    }
    void* getPreparedJob() const override { return m_hasJob ? const_cast<FakeInstance*>(this) : nullptr; }
    void runJob(void* job, void*, uint32_t scratchSize, bool staged) override
    {
        EXPECT_EQ(this, job);
        EXPECT_EQ(staged, m_staged);
        m_scratchSize = scratchSize;
        m_ran.fetch_add(1);
    }
    bool completeGeometry(void*) override
    {
        ++m_completed;
        return m_ran.load() != 0;
    }

    uint32_t m_vertexBytes;
    int32_t m_indexCount;
    uint32_t m_current;
    uint32_t m_maximum;
    PSSG::PResult m_prepareResult = PSSG::PE_RESULT_NO_ERROR;
    bool m_generates = true;
    bool m_staged = false;
    bool m_hasJob = false;
    uint32_t m_prepared = 0;
    uint32_t m_evaluated = 0;
    uint32_t m_completed = 0;
    uint8_t* m_vertexWindow = nullptr;
    uint8_t* m_indexWindow = nullptr;
    uint32_t m_windowBytes = 0;
    uint32_t m_indexWindowBytes = 0;
    uint32_t m_scratchSize = 0;
    std::atomic<uint32_t> m_ran{0};
};

class dreDynamicGeometryTasksTest : public DrawTaskTest::DrawTaskFixture
{
protected:
    // The instances as render-list nodes: one list, cut into chunks of
    // chunkSize nodes (0: one chunk).
    void makeList(uint32_t chunkSize)
    {
        m_nodes.assign(m_instances.size(), PBTreeNodeForRenderList{});
        for (size_t i = 0; i < m_instances.size(); ++i)
        {
            m_nodes[i].m_renderInstance = m_instances[i].get();
            const bool chunkEnd = chunkSize != 0 && (i + 1) % chunkSize == 0;
            if (i + 1 < m_nodes.size() && !chunkEnd)
                m_nodes[i].m_right = &m_nodes[i + 1];
        }
        for (size_t i = 0; chunkSize != 0 && i + chunkSize < m_nodes.size(); i += chunkSize)
            m_nodes[i].m_nextChunk = &m_nodes[i + chunkSize];
        m_head = m_nodes.empty() ? nullptr : &m_nodes[0];
    }
    FakeInstance& add(uint32_t vertexBytes, int32_t indexCount = 0, uint32_t current = 1, uint32_t maximum = 1)
    {
        m_instances.push_back(std::make_unique<FakeInstance>(vertexBytes, indexCount, current, maximum));
        return *m_instances.back();
    }
    // Runs the spawner with a waitable successor and waits for
    // it on the test thread; answers the batch count.
    uint32_t run(PSSG::PDynamicGeometryBuffer* buffer, uint32_t chunkSize = 0)
    {
        makeList(chunkSize);
        auto* end = new uthWaitableTask();
        auto* spawner = new dreDynamicGeometryTaskSpawner("testGeometrySpawner", buffer, nullptr, PSSG::PCamera());
        spawner->addSuccessor(end);
        spawner->setLists(&m_head, 1);
        // doWork is startTask; the successor is released as a completion
        // would.
        spawner->runAndReleaseSuccessors(m_manager->getWorker(0));
        const uint32_t batches = spawner->getBatchCount();
        delete spawner;
        EXPECT_TRUE(m_manager->releaseAndWork(end));
        return batches;
    }

    std::vector<std::unique_ptr<FakeInstance>> m_instances;
    std::vector<PBTreeNodeForRenderList> m_nodes;
    const PBTreeNodeForRenderList* m_head = nullptr;
};
} // namespace

TEST(dreDynamicGeometryTaskSpawner, ExpectedBytesRoundHalfAwayFromZero)
{
    EXPECT_EQ(81920u, dreDynamicGeometryTaskSpawner::s_expectedBytes(163840, 1, 2));
    EXPECT_EQ(81921u, dreDynamicGeometryTaskSpawner::s_expectedBytes(163841, 1, 2)); // 81920.5
    EXPECT_EQ(2u, dreDynamicGeometryTaskSpawner::s_expectedBytes(3, 1, 2));          // 1.5
    EXPECT_EQ(1u, dreDynamicGeometryTaskSpawner::s_expectedBytes(3, 1, 3));
    EXPECT_EQ(0u, dreDynamicGeometryTaskSpawner::s_expectedBytes(1000, 5, 0));
}

TEST_F(dreDynamicGeometryTasksTest, BatchesAreCutOnceTheRunningCostPasses81920)
{
    startWorkers(2);
    struct Case
    {
        std::vector<uint32_t> bytes; // vertex bytes, each at its maximum count
        uint32_t batches;
    };
    const Case cases[] = {
        {{40000, 40000, 1000}, 1},  // 81000: never above
        {{50000, 40000, 30000}, 2}, // 90000 before the third: cut there
        {{81920, 128}, 1},          // exactly 81920 is not above
        {{100000, 12}, 2},          // one large node, then a new batch
        {{12, 100000, 12}, 2},      // the large node ends the batch it joins
        {{100000, 100000, 100000}, 3},
        {{90000, 0}, 1}, // the zero-byte node after the cut makes no batch
        {{0, 0, 0}, 0},  // nothing to build: no process task
    };
    for (const Case& c : cases)
    {
        m_instances.clear();
        for (uint32_t bytes : c.bytes)
            add(bytes);
        TestGeometryBuffer buffer(0x100000);
        EXPECT_EQ(c.batches, run(&buffer)) << c.bytes.size() << " nodes, first " << c.bytes[0];
        uint32_t reserved = 0;
        for (const auto& instance : m_instances)
        {
            reserved += instance->m_vertexBytes;
            if (instance->m_vertexBytes == 0)
            {
                EXPECT_EQ(0u, instance->m_prepared + instance->m_evaluated);
                continue;
            }
            EXPECT_EQ(1u, instance->m_evaluated);
            EXPECT_EQ(1u, instance->m_ran.load());
            EXPECT_EQ(uthTaskManager::c_scratchSize, instance->m_scratchSize);
        }
        EXPECT_EQ(0x100000u - reserved, buffer.getRemainingVertexBytes());
    }
}

TEST_F(dreDynamicGeometryTasksTest, TheCostFollowsTheCurrentElementCountAndChunksDoNotCut)
{
    startWorkers(2);
    // 163840 bytes reserved each but half full: 81920 expected, not above.
    add(163840, 0, 1, 2);
    add(163840, 0, 1, 2);
    add(163841, 0, 1, 2);
    add(128);
    TestGeometryBuffer buffer(0x100000);
    // 81920, then 163840 > 81920: cut before the third; 81921 > 81920: cut
    // before the fourth. Chunk ends change nothing.
    EXPECT_EQ(3u, run(&buffer, 1));
}

TEST_F(dreDynamicGeometryTasksTest, WindowsFollowTheReservedSizesWhateverEachInstanceDoes)
{
    startWorkers(1);
    FakeInstance& first = add(256, -6);  // 16-bit: 12 index bytes
    FakeInstance& failing = add(384, 8); // 32-bit: 32 index bytes
    failing.m_generates = false;
    FakeInstance& unprepared = add(128, -8);
    unprepared.m_prepareResult = PSSG::PE_RESULT_CORRUPT_DATA_SOURCE;
    FakeInstance& staged = add(512, 4);
    staged.m_staged = true;
    TestGeometryBuffer buffer(0x10000);
    EXPECT_EQ(1u, run(&buffer));

    EXPECT_EQ(buffer.vertexBase(), first.m_vertexWindow);
    EXPECT_EQ(buffer.indexBase(), first.m_indexWindow);
    EXPECT_EQ(256u, first.m_windowBytes);
    EXPECT_EQ(12u, first.m_indexWindowBytes);
    EXPECT_EQ(buffer.vertexBase() + 256, failing.m_vertexWindow);
    EXPECT_EQ(buffer.indexBase() + 12, failing.m_indexWindow);
    EXPECT_EQ(32u, failing.m_indexWindowBytes);
    // A failed preparation skips the instance for the frame; its space
    // stays its own.
    EXPECT_EQ(1u, unprepared.m_prepared);
    EXPECT_EQ(0u, unprepared.m_evaluated);
    EXPECT_EQ(nullptr, unprepared.m_vertexWindow);
    EXPECT_EQ(buffer.vertexBase() + 256 + 384 + 128, staged.m_vertexWindow);
    EXPECT_EQ(buffer.indexBase() + 12 + 32 + 16, staged.m_indexWindow);
    EXPECT_EQ(16u, staged.m_indexWindowBytes);
    // One allocation of each kind for the batch: 2 per 16-bit index, 4 per
    // 32-bit one.
    EXPECT_EQ(0x10000u - (256 + 384 + 128 + 512), buffer.getRemainingVertexBytes());
    EXPECT_EQ(0x4000u - (12 + 32 + 16 + 16), buffer.getRemainingIndexBytes());
    EXPECT_EQ(1u, first.m_ran.load());
    EXPECT_EQ(0u, failing.m_ran.load());
    EXPECT_EQ(1u, staged.m_ran.load());

    // The synchro completes every instance of the lists.
    dreDynamicGeometrySynchroTask synchro(&buffer, nullptr);
    synchro.setLists(&m_head, 1);
    synchro.render(nullptr, nullptr);
    for (const auto& instance : m_instances)
        EXPECT_EQ(1u, instance->m_completed);
}

TEST_F(dreDynamicGeometryTasksTest, ABatchOutOfSpaceEvaluatesButGeneratesNothing)
{
    startWorkers(1);
    FakeInstance& fits = add(100000);
    FakeInstance& late = add(2048, 4);
    FakeInstance& indices = add(128, 8192); // 32768 index bytes: more than the 25600 there are
    TestGeometryBuffer buffer(0x19000);     // 102400 vertex bytes
    // The large node alone, then the two others, whose vertices would fit.
    EXPECT_EQ(2u, run(&buffer));
    EXPECT_EQ(1u, fits.m_ran.load());
    for (FakeInstance* instance : {&late, &indices})
    {
        EXPECT_EQ(1u, instance->m_evaluated);
        EXPECT_EQ(nullptr, instance->m_vertexWindow);
        EXPECT_EQ(0u, instance->m_ran.load());
    }
    // Without any buffer every batch is out of space; the successor still
    // runs.
    m_instances.clear();
    FakeInstance& alone = add(256);
    EXPECT_EQ(1u, run(nullptr));
    EXPECT_EQ(1u, alone.m_evaluated);
    EXPECT_EQ(0u, alone.m_ran.load());
}
