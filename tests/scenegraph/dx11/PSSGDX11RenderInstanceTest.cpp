// Render instances on the graphics stand-in: the draw a stream instance
// issues through a command list (indexed or not, plain or instanced), and
// the device-side data the render device makes for an instance.
#include "scenegraph/shading/PSSGRenderInstance.h"

#include "scenegraph/core/PSSGRenderDataType.h"
#include "scenegraph/dx11/PSSGDX11CommandList.h"
#include "scenegraph/dx11/PSSGDX11PlatformData.h"
#include "scenegraph/dx11/PSSGDX11RenderDevice.h"
#include "scenegraph/renderdata/PSSGRenderDataSource.h"
#include "scenegraph/renderdata/PSSGRenderIndexSource.h"

#include "tests/scenegraph/dx11/PSSGDX11TestSupport.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

using namespace PSSG;
using namespace Platform;
using namespace PlatformTest;

namespace
{
using Log = std::vector<std::string>;

class PDX11RenderInstanceTest : public PSSGDX11Test::DeviceFixture
{
protected:
    void SetUp() override
    {
        DeviceFixture::SetUp();
        const std::vector<uint8_t> vs = pdxBuildBytecode(PDX_STAGE_VERTEX, {});
        ASSERT_EQ(S_OK, m_device->CreateVertexShader(vs.data(), vs.size(), nullptr, m_vertexShader.put()));
        m_list = std::make_unique<PDX11ImmediateCommandList>(nullptr, m_context.get(), 0, nullptr, nullptr);
        m_list->createConstantBuffers(m_device.get());
        // The shader is set through the list's state cache, not on the context directly, so that
        // the cache's record and the context agree when a draw is issued.
        m_list->getStateCache().setVertexShader(m_vertexShader.get());
    }
    void TearDown() override
    {
        // The order matters: the list works on the context and goes first, ClearState then drops
        // the context's references to bound objects, and only after that is the last reference to
        // the shader given up.
        m_list.reset();
        m_context->ClearState();
        m_vertexShader.reset();
        DeviceFixture::TearDown();
    }

    // Taking the log also empties it, so a bare call discards what was sent so far and the next
    // read holds later calls only.
    Log sent() { return PlatformTest::takeCallLog(m_context.get()); }
    // Looks for one whole entry at any position, so state calls logged before a draw do not
    // disturb the check, while a draw with other arguments does not match.
    static bool contains(const Log& log, const std::string& entry)
    {
        return std::find(log.begin(), log.end(), entry) != log.end();
    }

    // An instance reading the one vertex stream of a 4-element source.
    PRenderStreamInstance* makeInstance(PRenderDataSource** sourceOut)
    {
        PRenderDataSource* source = make<PRenderDataSource>("source");
        const PDataBlockStreamCode code{PDATATYPE_FLOAT3, &PRenderDataType::s_vertex};
        // Four elements fix the numbers used later: a plain draw covers 4 vertices and 3 is the
        // highest valid index.
        EXPECT_EQ(PE_RESULT_NO_ERROR, source->createInterleavedStreams(1, &code, 4));
        source->setPrimitive(PPRIMITIVE_TRIANGLES);
        PRenderStreamInstance* instance = make<PRenderStreamInstance>("instance");
        // The stream count comes before setStream, which fills slot 0 of that count.
        EXPECT_EQ(PE_RESULT_NO_ERROR, instance->setStreamCount(1));
        EXPECT_EQ(PE_RESULT_NO_ERROR, instance->addSource(source, nullptr));
        EXPECT_EQ(PE_RESULT_NO_ERROR, instance->setStream(0, source->getStream(0), nullptr));
        *sourceOut = source;
        return instance;
    }

    pdxOwned<ID3D11VertexShader> m_vertexShader;
    std::unique_ptr<PDX11ImmediateCommandList> m_list;
};

// The draws a context reports, as (instance, copies).
struct DrawRecorder : PDrawListener
{
    void beginPass(int32_t) override {}
    void endPass() override {}
    // Keeps the draws in the order reported, with the instance as a bare pointer; pass boundaries
    // are ignored.
    void onDraw(const PRenderInstance* instance, uint32_t instances) override
    {
        m_draws.emplace_back(instance, instances);
    }
    std::vector<std::pair<const PRenderInstance*, uint32_t>> m_draws;
};

TEST_F(PDX11RenderInstanceTest, StreamInstancesDrawTheirSourcesIndexedOrNot)
{
    PRenderDataSource* source = nullptr;
    PRenderStreamInstance* instance = makeInstance(&source);
    DrawRecorder recorder;
    m_list->setDrawListener(&recorder);
    sent();
    // Having a source for its streams is not enough: until setIndices names the source to draw
    // from, the instance refuses and sends nothing at all.
    EXPECT_FALSE(instance->draw(*m_list)) << "no indices source";
    EXPECT_EQ(Log{}, sent());

    // Without an index source: the source's primitive over the vertices.
    ASSERT_EQ(PE_RESULT_NO_ERROR, instance->setIndices(nullptr, source));
    ASSERT_TRUE(instance->draw(*m_list));
    EXPECT_TRUE(contains(sent(), "Draw(4,0)"));
    ASSERT_TRUE(instance->drawInstanced(*m_list, 2));
    // The statistics run on when the log is taken, so this counts the plain draw and the instanced
    // one, but not the refused draw.
    EXPECT_EQ(2u, pdxGetStats(m_context.get()).m_draws);

    // With one: an indexed draw of its buffer.
    PRenderIndexSource* indices = make<PRenderIndexSource>("indices");
    ASSERT_EQ(PE_RESULT_NO_ERROR,
              indices->setFormat(&PDataTypeInfo::s_builtIn[PDATATYPE_USHORT], 6, PPRIMITIVE_TRIANGLES));
    const uint16_t values[6] = {0, 1, 2, 2, 1, 3};
    std::memcpy(indices->getData(), values, sizeof(values));
    // The index source is attached to the data source, and the instance is left as it was: the
    // same instance turns to indexed draws by itself.
    ASSERT_EQ(PE_RESULT_NO_ERROR, source->setIndexSource(indices));
    const D3D11_BUFFER_DESC desc{sizeof(values), D3D11_USAGE_DEFAULT, D3D11_BIND_INDEX_BUFFER, 0, 0, 0};
    const D3D11_SUBRESOURCE_DATA initial{values, 0, 0};
    ID3D11Buffer* buffer = nullptr;
    ASSERT_EQ(S_OK, m_device->CreateBuffer(&desc, &initial, &buffer));
    // The device data is built by hand here, around a buffer that already holds the six values (12
    // bytes).
    auto* data = new PDX11IndexSourceData(nullptr, indices);
    data->setBuffer(buffer);
    indices->setPlatformData(data);
    // The buffer matches the values, so the flags are cleared to mark the index source as up to
    // date before the draw.
    indices->setDirtyFlags(0);
    sent();
    ASSERT_TRUE(instance->draw(*m_list));
    EXPECT_TRUE(contains(sent(), "DrawIndexed(6,0,0)"));
    ASSERT_TRUE(instance->drawInstanced(*m_list, 3));
    // The arguments are six indices per copy and three copies, then zero for start index, base
    // vertex and first instance.
    EXPECT_TRUE(contains(sent(), "DrawIndexedInstanced(6,3,0,0,0)"));
    // The largest index is 3 and the source has 4 vertices, so the range fits.
    EXPECT_TRUE(instance->checkIndices());
    // The listener heard of each draw sent, a plain draw as one copy; the
    // refused one is not reported.
    const std::vector<std::pair<const PRenderInstance*, uint32_t>> expected = {
        {instance, 1}, {instance, 2}, {instance, 1}, {instance, 3}};
    EXPECT_EQ(expected, recorder.m_draws);
    // The recorder is local to the test while the list lives until TearDown, so the list must let
    // go of it first.
    m_list->setDrawListener(nullptr);

    // An index beyond the vertices is caught before drawing.
    const uint16_t beyond[6] = {0, 1, 2, 2, 1, 4};
    std::memcpy(indices->getData(), beyond, sizeof(beyond));
    // The values were written straight into memory, so the range has to be computed again; its top
    // is now 4, one past the last vertex.
    ASSERT_EQ(PE_RESULT_NO_ERROR, indices->computeIndexRange());
    EXPECT_FALSE(instance->checkIndices());
}

class PDX11RenderInstanceDeviceTest : public PSSGDX11Test::LiveDeviceFixture
{
};

TEST_F(PDX11RenderInstanceDeviceTest, TheDeviceMakesRenderInstanceDataOnItsList)
{
    PRenderDisplaySettings display;
    display.m_width = 640;
    display.m_height = 480;
    display.m_syncInterval = 1;
    display.m_videoMemoryMiB = 256;
    PDX11RenderDevice* device = createDevice(display, PRenderCreationOptions{}, true);
    ASSERT_NE(nullptr, device);
    PRenderStreamInstance* instance = make<PRenderStreamInstance>("instance");
    // Later counts are compared with this one, so entries the device may already hold do not
    // matter.
    const uint32_t before = device->getPlatformDataList(PPLATFORMDATA_LIST_RENDER_INSTANCE).getCount();
    PPlatformData* data = device->createRenderInstanceData(instance);
    ASSERT_NE(nullptr, data);
    EXPECT_NE(nullptr, dynamic_cast<PDX11RenderInstanceData*>(data));
    instance->setPlatformData(data);
    EXPECT_EQ(before + 1, device->getPlatformDataList(PPLATFORMDATA_LIST_RENDER_INSTANCE).getCount());
    // A null instance gives null, and the final count shows that it left no entry on the list
    // either.
    EXPECT_EQ(nullptr, device->createRenderInstanceData(nullptr));
    // Releasing the data through the instance also takes it off the device's list.
    instance->releasePlatformData();
    EXPECT_EQ(before, device->getPlatformDataList(PPLATFORMDATA_LIST_RENDER_INSTANCE).getCount());
}

} // namespace
