// The transient geometry buffer on the graphics stand-in: linear
// allocation from the current half, what a flush sends and with which map,
// the half switch, and a device that refuses the buffers.
#include "scenegraph/dx11/PSSGDX11DynamicGeometryBuffer.h"

#include "tests/scenegraph/dx11/PSSGDX11TestSupport.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>

using namespace PSSG;
using namespace Platform;
using namespace PlatformTest;

namespace
{
using Log = std::vector<std::string>;

class PDX11DynamicGeometryBufferTest : public pdxStandInTest
{
protected:
    // Unlike a command list, the geometry buffer maps straight on the context it is given, so
    // there is no pending state to flush before taking the log.
    Log sent() { return PlatformTest::takeCallLog(m_context.get()); }

    // The first bytes of a dynamic buffer, through a staging copy.
    std::vector<uint8_t> contents(ID3D11Buffer* buffer, uint32_t bytes)
    {
        std::vector<uint8_t> result = PSSGDX11Test::readBuffer(m_device.get(), m_context.get(), buffer, bytes);
        // Reading back makes calls on the same context. Dropping them keeps the next sent() down
        // to what the geometry buffer itself did.
        pdxClearCallLog(m_context.get());
        return result;
    }
};

TEST_F(PDX11DynamicGeometryBufferTest, AllocationsAreRoundedToFourAndRefusedWhenTheHalfIsFull)
{
    PDX11DynamicGeometryBuffer geometry(65536);
    EXPECT_EQ(65536u, geometry.getVertexCapacity());
    // Indices get a quarter of the vertex capacity: 65536 / 4 = 16384.
    EXPECT_EQ(16384u, geometry.getIndexCapacity());
    ASSERT_TRUE(geometry.create(m_device.get()));

    ID3D11Buffer* buffer = nullptr;
    // A start value that no allocation here returns, so the 0 expected below proves the offset was
    // written.
    uint32_t offset = 99;
    void* first = geometry.allocateVertices(10, &buffer, &offset);
    ASSERT_NE(nullptr, first);
    EXPECT_NE(nullptr, buffer);
    EXPECT_EQ(0u, offset);
    // 10 bytes round up to 12, so the next allocation starts at offset 12, still a multiple of
    // four.
    EXPECT_EQ(65536u - 12u, geometry.getRemainingVertexBytes());
    void* second = geometry.allocateVertices(4, &buffer, &offset);
    EXPECT_EQ(12u, offset);
    EXPECT_EQ(static_cast<uint8_t*>(first) + 12, second);

    // What is left cannot be exceeded, not even by a request whose rounding
    // would wrap.
    const uint32_t left = geometry.getRemainingVertexBytes();
    offset = 77;
    EXPECT_EQ(nullptr, geometry.allocateVertices(left + 1, &buffer, &offset));
    // Adding 3 to round this size up would overflow 32 bits to 1 and mask down to 0, which would
    // seem to fit. The size has to be compared before it is rounded. A refused request also leaves
    // the offset and the remaining bytes untouched.
    EXPECT_EQ(nullptr, geometry.allocateVertices(0xFFFFFFFEu, &buffer, &offset));
    EXPECT_EQ(77u, offset);
    EXPECT_EQ(left, geometry.getRemainingVertexBytes());
    EXPECT_NE(nullptr, geometry.allocateVertices(left, nullptr, nullptr));
    EXPECT_EQ(0u, geometry.getRemainingVertexBytes());

    ID3D11Buffer* indexBuffer = nullptr;
    // Indices have a buffer and a running offset of their own, so they start at 0 although the
    // vertex half is already full. 6 bytes round up to 8.
    EXPECT_NE(nullptr, geometry.allocateIndices(6, &indexBuffer, &offset));
    EXPECT_EQ(0u, offset);
    EXPECT_NE(buffer, indexBuffer);
    EXPECT_EQ(16384u - 8u, geometry.getRemainingIndexBytes());
}

TEST_F(PDX11DynamicGeometryBufferTest, FlushDiscardsFirstThenAppendsOnlyTheNewBytes)
{
    PDX11DynamicGeometryBuffer geometry(256);
    ASSERT_TRUE(geometry.create(m_device.get()));
    ID3D11Buffer* vertices = nullptr;
    uint32_t offset = 0;
    std::memset(geometry.allocateVertices(8, &vertices, &offset), 0x11, 8);
    sent();

    ASSERT_TRUE(geometry.flush(m_context.get()));
    // The second number is the D3D11 map type: 4 is write-discard and 5 is write-no-overwrite.
    EXPECT_EQ((Log{"Map(0,4)", "Unmap(0)"}), sent()) << "discard for the first copy of a frame";
    EXPECT_EQ(8u, geometry.getFlushedVertexBytes());

    std::memset(geometry.allocateVertices(4, nullptr, nullptr), 0x22, 4);
    std::memset(geometry.allocateIndices(4, nullptr, nullptr), 0x33, 4);
    ASSERT_TRUE(geometry.flush(m_context.get()));
    // Discard gives up the buffer's old contents, so using it for this second vertex copy would
    // lose the first 8 bytes. The index buffer has had no copy yet, so its own first map may still
    // discard.
    EXPECT_EQ((Log{"Map(0,5)", "Unmap(0)", "Map(0,4)", "Unmap(0)"}), sent())
        << "no-overwrite for the vertices, discard for the first indices";
    // The no-overwrite map kept the first copy; the bytes are all there.
    const std::vector<uint8_t> expected = {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x22, 0x22, 0x22, 0x22};
    EXPECT_EQ(expected, contents(vertices, 12));

    ASSERT_TRUE(geometry.flush(m_context.get()));
    EXPECT_EQ(Log{}, sent()) << "nothing new, nothing mapped";

    // A new frame on the other half starts over with a discard.
    geometry.swapAndReset();
    EXPECT_EQ(1u, geometry.getCurrentHalf());
    EXPECT_EQ(256u, geometry.getRemainingVertexBytes());
    EXPECT_EQ(0u, geometry.getFlushedVertexBytes());
    geometry.allocateVertices(4, nullptr, &offset);
    EXPECT_EQ(0u, offset);
    ASSERT_TRUE(geometry.flush(m_context.get()));
    EXPECT_EQ((Log{"Map(0,4)", "Unmap(0)"}), sent());
}

TEST_F(PDX11DynamicGeometryBufferTest, FailuresLeaveNothingToAllocateAndKeepBytesPending)
{
    PDX11DynamicGeometryBuffer refused(256);
    // The injected fault is used up by the failing call, which is why the second buffer below can
    // be created without clearing it.
    pdxInjectFault(PDX_FAULT_BUFFER, E_OUTOFMEMORY);
    EXPECT_FALSE(refused.create(m_device.get()));
    EXPECT_EQ(nullptr, refused.allocateVertices(4, nullptr, nullptr));
    EXPECT_FALSE(refused.flush(m_context.get()));
    // Swapping halves must not bring capacity back to a buffer whose creation failed.
    refused.swapAndReset();
    EXPECT_EQ(nullptr, refused.allocateVertices(4, nullptr, nullptr));

    PDX11DynamicGeometryBuffer geometry(256);
    ASSERT_TRUE(geometry.create(m_device.get()));
    geometry.allocateVertices(16, nullptr, nullptr);
    pdxInjectFault(PDX_FAULT_MAP, E_OUTOFMEMORY);
    EXPECT_FALSE(geometry.flush(m_context.get()));
    // The flushed count moves only after a successful copy. If it advanced on a failed map, the 16
    // bytes would be skipped by the next flush and never reach the device.
    EXPECT_EQ(0u, geometry.getFlushedVertexBytes());
    EXPECT_TRUE(geometry.flush(m_context.get())) << "the bytes go at the next flush";
    EXPECT_EQ(16u, geometry.getFlushedVertexBytes());
}

TEST_F(PDX11DynamicGeometryBufferTest, ProducersOnManyThreadsGetDisjointRanges)
{
    PDX11DynamicGeometryBuffer geometry(4096);
    ASSERT_TRUE(geometry.create(m_device.get()));
    std::vector<uint32_t> offsets[4];
    std::vector<std::thread> threads;
    // Each thread appends to its own vector, so the allocator is the only thing the threads share.
    // They stop when it returns null, which means the half is full.
    for (std::vector<uint32_t>& mine : offsets)
        threads.emplace_back(
            [&geometry, &mine]
            {
                uint32_t offset = 0;
                while (geometry.allocateVertices(7, nullptr, &offset) != nullptr)
                    mine.push_back(offset);
            });
    for (std::thread& thread : threads)
        thread.join();
    std::vector<uint32_t> all;
    for (const std::vector<uint32_t>& mine : offsets)
        all.insert(all.end(), mine.begin(), mine.end());
    // Threads interleave in any order, so the offsets are sorted first. 7 bytes round up to 8, and
    // 4096 / 8 gives 512 ranges; finding exactly 0, 8, 16 and so on rules out both overlaps and
    // gaps.
    std::sort(all.begin(), all.end());
    ASSERT_EQ(4096u / 8u, all.size()) << "every 8-byte range handed out once";
    for (uint32_t i = 0; i < all.size(); ++i)
        EXPECT_EQ(i * 8u, all[i]);
    EXPECT_EQ(0u, geometry.getRemainingVertexBytes());
}

} // namespace
