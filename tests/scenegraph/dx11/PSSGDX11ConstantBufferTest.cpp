// Constant buffers on the graphics stand-in: the size classes of a pool,
// choosing the smallest class that holds the bytes, refusing more bytes than
// the pool holds, and what an upload writes.
#include "scenegraph/dx11/PSSGDX11ConstantBuffer.h"

#include "scenegraph/os/PSSGError.h"
#include "tests/scenegraph/dx11/PSSGDX11TestSupport.h"

#include <cstring>
#include <string>

using namespace PSSG;
using namespace Platform;
using namespace PlatformTest;

namespace
{
using Log = std::vector<std::string>;

class PDX11ConstantBufferTest : public pdxStandInTest
{
protected:
    static uint32_t byteWidth(ID3D11Buffer* buffer)
    {
        D3D11_BUFFER_DESC desc{};
        buffer->GetDesc(&desc);
        return desc.ByteWidth;
    }

    // The bytes of a device buffer, through a staging copy.
    std::vector<uint8_t> contents(ID3D11Buffer* buffer)
    {
        std::vector<uint8_t> bytes =
            PSSGDX11Test::readBuffer(m_device.get(), m_context.get(), buffer, byteWidth(buffer));
        // The read makes calls of its own, so the log is emptied here and the next sent() starts
        // with what the test does afterwards.
        pdxClearCallLog(m_context.get());
        return bytes;
    }

    // Taking the log also empties it, so a bare sent() serves to forget earlier calls before the
    // step under test.
    Log sent() { return PlatformTest::takeCallLog(m_context.get()); }
};

TEST_F(PDX11ConstantBufferTest, PoolsHoldHalvingSizeClassesDownToTheirMinimum)
{
    struct Case
    {
        int32_t m_kind;
        uint32_t m_size;
        uint32_t m_rounded;
        std::vector<uint32_t> m_classes;
    };
    // Sizes round up to a multiple of 16, so 100 becomes 112. Halving then gives 56 and 28, whose
    // buffers round up to 64 and 32 bytes. An instancing pool stops at 64: half of 112 is 56,
    // which is below that, so the pool keeps a single class.
    const Case cases[] = {
        {PCONSTANTBUFFER_DYNAMIC_PARAMETERS, 100, 112, {112, 64, 32}},
        {PCONSTANTBUFFER_INSTANCING, 65536, 65536, {65536, 32768, 16384, 8192, 4096, 2048, 1024, 512, 256, 128, 64}},
        {PCONSTANTBUFFER_INSTANCING, 100, 112, {112}}, // one class above 64 only
        {PCONSTANTBUFFER_ENGINE, 16, 16, {16}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.m_kind) + " / " + std::to_string(c.m_size));
        PDX11ConstantBufferPool pool(m_device.get(), c.m_kind, c.m_size);
        EXPECT_EQ(c.m_rounded, pool.getSize());
        EXPECT_EQ(1, pool.getPending());
        std::vector<uint32_t> classes;
        for (uint32_t i = 0; i < pool.getBufferCount(); ++i)
            classes.push_back(byteWidth(pool.getBuffer(i)));
        EXPECT_EQ(c.m_classes, classes);
    }
}

TEST_F(PDX11ConstantBufferTest, SelectionTakesTheSmallestClassThatHoldsTheBytes)
{
    PDX11ConstantBufferPool parameters(m_device.get(), PCONSTANTBUFFER_DYNAMIC_PARAMETERS, 100);
    PDX11ConstantBufferPool instancing(m_device.get(), PCONSTANTBUFFER_INSTANCING, 65536);
    struct Case
    {
        PDX11ConstantBufferPool* m_pool;
        uint32_t m_bytes;
        uint32_t m_bufferBytes;
        uint32_t m_capacity;
    };
    // A class is chosen by its halved capacity and not by its buffer's width. The 64-byte buffer
    // of the 112-byte pool has a capacity of 56, so 50 bytes go there while 57 move up to 112.
    // Zero bytes still get the smallest buffer.
    const Case cases[] = {
        {&parameters, 50, 64, 56}, {&parameters, 112, 112, 112},       {&parameters, 57, 112, 112},
        {&parameters, 1, 32, 28},  {&instancing, 65536, 65536, 65536}, {&instancing, 100, 128, 128},
        {&instancing, 10, 64, 64}, {&instancing, 0, 64, 64},
    };
    // The pools are shared by the cases, so requests move up and down between classes and each
    // choice must depend on the byte count alone.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.m_pool->getSize()) + " pool, " + std::to_string(c.m_bytes) + " bytes");
        uint32_t capacity = 0;
        ID3D11Buffer* buffer = c.m_pool->selectBuffer(c.m_bytes, &capacity);
        ASSERT_NE(nullptr, buffer);
        EXPECT_EQ(buffer, c.m_pool->getCurrentBuffer());
        EXPECT_EQ(c.m_bufferBytes, byteWidth(buffer));
        EXPECT_EQ(c.m_capacity, capacity);
        EXPECT_GE(capacity, c.m_bytes);
    }
}

TEST_F(PDX11ConstantBufferTest, MoreBytesThanThePoolHoldsAreRefusedAndNothingIsMapped)
{
    PDX11ConstantBufferPool pool(m_device.get(), PCONSTANTBUFFER_DYNAMIC_PARAMETERS, 100);
    // Makes the 64-byte class current, so that a refusal which changed the selection would show.
    pool.selectBuffer(50);
    const int32_t current = pool.getCurrentIndex();
    PError::setLastError("none");

    // No class has a capacity of 7, so finding it afterwards proves that a refused request leaves
    // the output alone.
    uint32_t capacity = 7;
    EXPECT_EQ(nullptr, pool.selectBuffer(113, &capacity));
    EXPECT_EQ(current, pool.getCurrentIndex());
    EXPECT_EQ(7u, capacity);
    EXPECT_NE(nullptr, std::strstr(PError::getLastError(), "113"));

    sent();
    // The numbers are the start and the end of a byte range; 400 lies past the pool's 112 bytes.
    EXPECT_FALSE(pool.upload(m_context.get(), 0, 400));
    EXPECT_FALSE(pool.upload(m_context.get(), 32, 16)) << "a reversed range";
    EXPECT_EQ(Log{}, sent());

    // A pool of a single size class refuses too: its one buffer is no larger.
    PDX11ConstantBufferPool single(m_device.get(), PCONSTANTBUFFER_ENGINE, 16);
    ASSERT_EQ(1u, single.getBufferCount());
    EXPECT_EQ(nullptr, single.selectBuffer(17));
    EXPECT_NE(nullptr, single.selectBuffer(16));
}

TEST_F(PDX11ConstantBufferTest, UploadDiscardsAndWritesOnlyTheRangeInUse)
{
    PDX11ConstantBufferPool pool(m_device.get(), PCONSTANTBUFFER_DYNAMIC_PARAMETERS, 100);
    auto* cpu = static_cast<uint8_t*>(pool.getData());
    // The values run from 1 to 112, so none can be mistaken for the 0xCD expected in bytes that
    // were not written.
    for (uint32_t i = 0; i < pool.getSize(); ++i)
        cpu[i] = uint8_t(i + 1);
    sent();
    ASSERT_TRUE(pool.upload(m_context.get(), 0, 16));
    // The 4 is D3D11_MAP_WRITE_DISCARD, which gives up the old contents of the whole buffer;
    // subresource 0 is the only one a buffer has.
    EXPECT_EQ((Log{"Map(0,4)", "Unmap(0)"}), sent());
    ASSERT_EQ(32u, byteWidth(pool.getCurrentBuffer()));
    const std::vector<uint8_t> bytes = contents(pool.getCurrentBuffer());
    // Sixteen bytes select the 32-byte buffer. Its first half holds 1 to 16 and its second half is
    // untouched, so the copy ends with the range and not with the class.
    for (uint32_t i = 0; i < 32; ++i)
        EXPECT_EQ(i < 16 ? uint8_t(i + 1) : uint8_t(0xCD), bytes[i]) << "byte " << i;

    // A failed Map has to come back to the caller as false.
    pdxInjectFault(PDX_FAULT_MAP, E_OUTOFMEMORY);
    EXPECT_FALSE(pool.upload(m_context.get(), 0, 16));
}

TEST_F(PDX11ConstantBufferTest, SingleBufferRoundsItsSizeAndMapsForWriting)
{
    // 1616 is 101 times 16 and stays as it is, while 100 below becomes 112.
    PDX11ConstantBuffer engine(m_device.get(), PCONSTANTBUFFER_ENGINE, 1616);
    EXPECT_EQ(1616u, engine.getSize());
    EXPECT_EQ(1616u, byteWidth(engine.getBuffer()));
    PDX11ConstantBuffer small(m_device.get(), PCONSTANTBUFFER_OBJECT, 100);
    EXPECT_EQ(112u, small.getSize());

    ASSERT_TRUE(small.map(m_context.get()));
    ASSERT_NE(nullptr, small.getData());
    // The memory can be written between map and unmap, over the full rounded size of 112 bytes;
    // after unmap the pointer is null again.
    std::memset(small.getData(), 0x5A, 112);
    small.unmap(m_context.get());
    EXPECT_EQ(nullptr, small.getData());
    EXPECT_EQ(0, small.getPending());
    EXPECT_EQ(std::vector<uint8_t>(112, 0x5A), contents(small.getBuffer()));

    // A buffer the device refused is never mapped.
    pdxInjectFault(PDX_FAULT_BUFFER, E_OUTOFMEMORY);
    PDX11ConstantBuffer refused(m_device.get(), PCONSTANTBUFFER_ENGINE, 64);
    EXPECT_EQ(nullptr, refused.getBuffer());
    EXPECT_FALSE(refused.map(m_context.get()));
    EXPECT_EQ(nullptr, refused.getData());
}

} // namespace
