// Vertex and index buffers of data blocks and index sources, and the input
// layouts of render instances, as the command lists prepare them on the
// graphics stand-in: creation with or without data, updates through
// UpdateSubresource or a discarding map, packed 11/11/10 streams expanded
// to floats, widened one-byte indices, and layouts refused while the
// shader group's device data is missing or stale.
#include "scenegraph/dx11/PSSGDX11BufferPreparation.h"

#include "platform/d3d11/pdxStandIn.h"
#include "scenegraph/dx11/PSSGDX11CommandList.h"
#include "scenegraph/dx11/PSSGDX11Formats.h"
#include "scenegraph/dx11/PSSGDX11PlatformData.h"
#include "scenegraph/dx11/PSSGDX11RenderDevice.h"
#include "scenegraph/modifiers/PSSGStreamCompression.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/renderdata/PSSGDataBlock.h"
#include "scenegraph/renderdata/PSSGRenderIndexSource.h"
#include "scenegraph/renderdata/PSSGRenderStream.h"
#include "scenegraph/shading/PSSGRenderInstance.h"
#include "scenegraph/shading/PSSGShaderPass.h"
#include "scenegraph/shading/PSSGShaderProgram.h"

#include "tests/scenegraph/PSSGMaterialTestSupport.h"
#include "tests/scenegraph/dx11/PSSGDX11PreparationTestSupport.h"
#include "tests/scenegraph/dx11/PSSGDX11TestSupport.h"

#include <cstring>
#include <string>
#include <vector>

using namespace PSSG;
using namespace Platform;

namespace
{
using Bound = PRenderDeviceBound;
using PSSGDX11Test::Log;
// The steps of a preparation can be asked for together or one by one, so a test can look at the
// dirty flags between creating a buffer, writing its data and noting that it must be bound again.
constexpr PPlatformDataRequest c_everything = PSSGDX11Test::c_prepareEverything;
constexpr PPlatformDataRequest c_createOnly = PSSGDX11Test::c_prepareCreate;
constexpr PPlatformDataRequest c_uploadOnly = PSSGDX11Test::c_prepareUpload;
constexpr PPlatformDataRequest c_rebindOnly = PSSGDX11Test::c_prepareRebind;

// Prepares blocks through m_list, the immediate command list, and checks the outcome in three
// places: the description of the device buffer, the block's dirty flags and the log of calls made
// on the context. The bytes are compared last, because reading them back clears that log.
class PDX11BufferPreparationTest : public PSSGDX11Test::PreparingFixture<MaterialTest::MaterialFixture>
{
protected:
    static bool contains(const Log& log, const std::string& entry)
    {
        return std::find(log.begin(), log.end(), entry) != log.end();
    }
    // Reading back makes calls on the context itself, so the log is cleared afterwards. A test
    // that wants to check the calls of an upload has to fetch them with sent() before it reads the
    // buffer.
    std::vector<uint8_t> readBack(ID3D11Buffer* buffer)
    {
        D3D11_BUFFER_DESC desc{};
        buffer->GetDesc(&desc);
        std::vector<uint8_t> bytes = PSSGDX11Test::readBuffer(m_device->getDevice(), context(), buffer, desc.ByteWidth);
        pdxClearCallLog(context());
        return bytes;
    }
    // A null buffer gives a zeroed description, so a missing buffer shows as failed expectations
    // instead of a crash.
    static D3D11_BUFFER_DESC describe(ID3D11Buffer* buffer)
    {
        D3D11_BUFFER_DESC desc{};
        if (buffer != nullptr)
            buffer->GetDesc(&desc);
        return desc;
    }

    // A block of count elements with the given streams, its bytes a counting
    // pattern.
    PDataBlock* makeBlock(const char* name, std::initializer_list<PDataBlockStreamCode> streams, uint32_t count,
                          bool dynamic = false)
    {
        PDataBlock* block = make<PDataBlock>(name);
        EXPECT_EQ(PE_RESULT_NO_ERROR, block->initStreamsByCode(count, uint32_t(streams.size()), streams.begin()));
        auto* bytes = static_cast<uint8_t*>(block->getData());
        // The bytes run 1, 8, 15 and so on, wrapping at 256. Because 7 is odd, no value repeats
        // within 256 bytes, so data uploaded at a shifted offset does not match.
        for (uint32_t i = 0; i < block->getSize(); ++i)
            bytes[i] = uint8_t(i * 7 + 1);
        // Added to the flags the block already has, and before the first preparation, because the
        // buffer's usage is chosen when it is created.
        if (dynamic)
            block->setBindFlags(uint8_t(block->getBindFlags() | Bound::c_bindDynamic));
        return block;
    }
    static std::vector<uint8_t> bytesOf(const PDataBlock& block)
    {
        const auto* data = static_cast<const uint8_t*>(block.getData());
        return std::vector<uint8_t>(data, data + block.getSize());
    }
    // A null result means that the list refused the request, or that the block carries device data
    // of another class. The tests treat both as not prepared.
    PDX11DataBlockData* prepare(PDataBlock* block, const PPlatformDataRequest& request)
    {
        return dynamic_cast<PDX11DataBlockData*>(m_list->getPlatformData(block, request));
    }
};

// ---- Data blocks ----------------------------------------------------------------------

TEST_F(PDX11BufferPreparationTest, StaticBlocksAreImmutableWhenAskedForEverythingElseWrittenLater)
{
    // Four elements of three 4-byte floats make the 48 bytes expected below.
    PDataBlock* whole = makeBlock("mesh", {{PDATATYPE_FLOAT3, &PRenderDataType::s_vertex}}, 4);
    PDX11DataBlockData* data = prepare(whole, c_everything);
    ASSERT_NE(nullptr, data) << PError::getLastError();
    D3D11_BUFFER_DESC desc = describe(data->getBuffer());
    EXPECT_EQ(48u, desc.ByteWidth);
    // Direct3D takes the contents of an immutable buffer at creation and allows no write
    // afterwards, so this usage is possible only when one request covers both creating and
    // uploading.
    EXPECT_EQ(D3D11_USAGE_IMMUTABLE, desc.Usage);
    EXPECT_EQ(UINT(D3D11_BIND_VERTEX_BUFFER), desc.BindFlags);
    EXPECT_EQ(0u, desc.CPUAccessFlags);
    EXPECT_EQ(0, whole->getDirtyFlags()) << "created with its data: nothing left to write";
    EXPECT_EQ(48u, data->getMemorySize());
    // The name is put together from the display name of the first stream's type and the name of
    // the block.
    EXPECT_EQ("VB_Vertex_mesh", pdxGetDebugName(data->getBuffer()));
    EXPECT_EQ(bytesOf(*whole), readBack(data->getBuffer()));

    // Asked only to create, the buffer is made empty and still needs its
    // data; the upload request then writes it.
    PDataBlock* late = makeBlock("late", {{PDATATYPE_FLOAT2, &PRenderDataType::s_st}}, 3);
    data = prepare(late, c_createOnly);
    ASSERT_NE(nullptr, data);
    // An immutable buffer cannot be created empty, so a request to create alone gets default
    // usage, which UpdateSubresource can fill later.
    EXPECT_EQ(D3D11_USAGE_DEFAULT, describe(data->getBuffer()).Usage);
    EXPECT_EQ(Bound::c_dirtyUpload, late->getDirtyFlags());
    // Drops the calls logged so far, so the check below sees only those of the upload.
    sent();
    // The same device data object must come back: the upload fills the buffer it already holds.
    ASSERT_EQ(data, prepare(late, c_uploadOnly));
    EXPECT_TRUE(contains(sent(), "UpdateSubresource(0,0)"));
    EXPECT_EQ(0, late->getDirtyFlags());
    EXPECT_EQ(bytesOf(*late), readBack(data->getBuffer()));

    // New data for a static block asked for everything makes a new
    // immutable buffer rather than writing the old one.
    // The old buffer is held so that the new one cannot take its address.
    ID3D11Buffer* first = data->getBuffer();
    first->AddRef();
    static_cast<uint8_t*>(late->getData())[0] = 0xEE;
    // Only the upload is marked, yet the request also allows creating, and that is what lets the
    // buffer be replaced.
    late->markDirty(Bound::c_dirtyUpload);
    ASSERT_EQ(data, prepare(late, c_everything));
    EXPECT_NE(first, data->getBuffer());
    // Gives back the reference taken above, once the two addresses have been compared.
    first->Release();
    EXPECT_EQ(D3D11_USAGE_IMMUTABLE, describe(data->getBuffer()).Usage);
    EXPECT_EQ(bytesOf(*late), readBack(data->getBuffer()));
}

TEST_F(PDX11BufferPreparationTest, DynamicBlocksAreMappedWithDiscardAndNamedSo)
{
    // The texture coordinates come first in the block, so its debug name says UV although it holds
    // positions as well. Each element takes 8 + 12 = 20 bytes, 40 in all.
    PDataBlock* block = makeBlock(
        "mesh", {{PDATATYPE_FLOAT2, &PRenderDataType::s_st}, {PDATATYPE_FLOAT3, &PRenderDataType::s_vertex}}, 2, true);
    sent();
    PDX11DataBlockData* data = prepare(block, c_everything);
    ASSERT_NE(nullptr, data) << PError::getLastError();
    const D3D11_BUFFER_DESC desc = describe(data->getBuffer());
    EXPECT_EQ(D3D11_USAGE_DYNAMIC, desc.Usage);
    EXPECT_EQ(UINT(D3D11_CPU_ACCESS_WRITE), desc.CPUAccessFlags);
    EXPECT_EQ("VB_UV_mesh_Dynamic", pdxGetDebugName(data->getBuffer()));
    // Never created with data: the first preparation creates, then maps.
    const Log log = sent();
    // Subresource 0 is mapped with mode 4, D3D11_MAP_WRITE_DISCARD. Discarding gives up the old
    // contents, so an upload has to write the whole buffer each time, not just the bytes that
    // changed.
    EXPECT_TRUE(contains(log, "Map(0,4)"));
    EXPECT_TRUE(contains(log, "Unmap(0)"));
    EXPECT_EQ(0, block->getDirtyFlags());
    EXPECT_EQ(bytesOf(*block), readBack(data->getBuffer()));

    // A failed map leaves the block to be written again.
    block->markDirty(Bound::c_dirtyUpload);
    // The buffer exists by now and only its upload is pending when the map fails. The flag has to
    // survive the failure, because it is what makes a later preparation try again.
    pdxInjectFault(PDX_FAULT_MAP, E_OUTOFMEMORY);
    EXPECT_EQ(nullptr, prepare(block, c_everything));
    EXPECT_EQ(Bound::c_dirtyUpload, block->getDirtyFlags());
}

TEST_F(PDX11BufferPreparationTest, DebugNamesTellTheFirstStreamAndDynamicBlocks)
{
    // A block without streams has no render type to name, which gives the NULL in its buffer name.
    PDataBlock* empty = make<PDataBlock>("empty");
    PDataBlock* lightMap = makeBlock("lit", {{PDATATYPE_FLOAT2, &PRenderDataType::s_lightMapST}}, 1);
    PDataBlock* normals = makeBlock("n", {{PDATATYPE_FLOAT3, &PRenderDataType::s_normal}}, 1, true);
    const struct
    {
        const PDataBlock* block;
        const char* name;
    } cases[] = {{empty, "VB_NULL_empty"}, {lightMap, "VB_UV2_lit"}, {normals, "VB_Normal_n_Dynamic"}};
    for (const auto& c : cases)
    {
        char name[64];
        // The answer is the length without the terminator.
        EXPECT_EQ(int32_t(std::strlen(c.name)), formatDX11VertexBufferName(*c.block, name, sizeof(name)));
        EXPECT_STREQ(c.name, name);
    }
    // A short room cuts the name but answers its whole length.
    char cut[6];
    // The full name VB_NULL_empty has 13 characters, while 6 bytes hold 5 of them and the
    // terminator. An answer not below the size of the room therefore means that the name was cut,
    // as with snprintf.
    EXPECT_EQ(13, formatDX11VertexBufferName(*empty, cut, sizeof(cut)));
    EXPECT_STREQ("VB_NU", cut);
}

TEST_F(PDX11BufferPreparationTest, Packed111110StreamsAreExpandedToFloatsBehindTheBlockBytes)
{
    // Signed fixed-point data that R11G11B10_FLOAT would read as unsigned
    // floats: the device gets three floats per element instead.
    const float normals[3][3] = {{-1.0f, 0.5f, 0.25f}, {0.0f, -0.5f, -1.0f}, {1.0f, 1.0f, 0.0f}};
    // The two kinds get their bytes on different paths, a static block at creation and a dynamic
    // one through a map, and both have to append the expanded floats.
    for (const bool dynamic : {false, true})
    {
        SCOPED_TRACE(dynamic ? "dynamic" : "static");
        PDataBlock* block = makeBlock(
            dynamic ? "dynamicPacked" : "packed",
            {{PDATATYPE_FLOAT3, &PRenderDataType::s_vertex}, {PDATATYPE_11_11_10, &PRenderDataType::s_normal}}, 3,
            dynamic);
        // A position of 12 bytes and a packed normal of 4 share each element, so the normal of
        // element e sits at e x 16 + 12.
        ASSERT_EQ(16u, block->getStream(0)->m_stride);
        std::vector<float> expanded;
        for (uint32_t e = 0; e < 3; ++e)
        {
            const uint32_t packed = PStreamConversion::pack11_11_10(normals[e][0], normals[e][1], normals[e][2]);
            std::memcpy(static_cast<uint8_t*>(block->getData()) + e * 16 + 12, &packed, 4);
            float xyz[3];
            // The expected floats come from unpacking, not from the table above, because 11 and 10
            // bits cannot hold each value exactly.
            PStreamConversion::unpack11_11_10(packed, xyz);
            expanded.insert(expanded.end(), xyz, xyz + 3);
        }

        PDX11VertexStream position;
        PDX11VertexStream normal;
        ASSERT_TRUE(getDX11VertexStream(*block, 0, &position));
        ASSERT_TRUE(getDX11VertexStream(*block, 1, &normal));
        EXPECT_EQ(0u, position.m_offset);
        EXPECT_EQ(16u, position.m_stride);
        // The block itself takes 3 x 16 = 48 bytes. The expanded normals follow without gaps, 12
        // bytes apart, so the buffer ends at 48 + 3 x 12 = 84, the size checked below.
        EXPECT_EQ(48u, normal.m_offset) << "right behind the block's bytes";
        EXPECT_EQ(12u, normal.m_stride);
        EXPECT_EQ(uint32_t(DXGI_FORMAT_R32G32B32_FLOAT), normal.m_format);
        EXPECT_EQ(84u, getDX11VertexBufferSize(*block));

        PDX11DataBlockData* data = prepare(block, c_everything);
        ASSERT_NE(nullptr, data) << PError::getLastError();
        const std::vector<uint8_t> device = readBack(data->getBuffer());
        ASSERT_EQ(84u, device.size());
        // The packed normals stay in place inside the copied block. Taking them out would change
        // the stride of 16 with which the positions are read.
        EXPECT_EQ(bytesOf(*block), std::vector<uint8_t>(device.begin(), device.begin() + 48))
            << "the stored data goes up unchanged";
        std::vector<float> floats(9);
        // Three normals of three floats make 36 bytes, starting right behind the 48 of the block.
        std::memcpy(floats.data(), device.data() + 48, 36);
        EXPECT_EQ(expanded, floats);
        // A fixed value next to the comparison above, which alone would not notice an error in the
        // unpacking that both sides share. It also shows that the sign survives.
        EXPECT_EQ(-1.0f, floats[0]);
    }
    // Only the packed type changes its input format.
    EXPECT_EQ(uint32_t(DXGI_FORMAT_R11G11B10_FLOAT), getDXGIVertexFormat(PDATATYPE_11_11_10));
    EXPECT_EQ(uint32_t(DXGI_FORMAT_R32G32B32_FLOAT), getDX11InputFormat(PDATATYPE_11_11_10));
    EXPECT_EQ(getDXGIVertexFormat(PDATATYPE_HALF4), getDX11InputFormat(PDATATYPE_HALF4));
}

TEST_F(PDX11BufferPreparationTest, AStreamOutsideTheBlockMakesNoBuffer)
{
    PDataBlock* block = makeBlock("broken", {{PDATATYPE_FLOAT3, &PRenderDataType::s_vertex}}, 4);
    PDataBlockStreamDefinition outside = *block->getStream(0);
    outside.m_offset = 40; // the last element would end at 40 + 3 x 12 + 12
    ASSERT_EQ(PE_RESULT_NO_ERROR, block->setStream(0, outside));
    // Replaces a message left by earlier work, so the text found below must come from this
    // preparation.
    PError::setLastError("none");
    EXPECT_EQ(nullptr, prepare(block, c_everything));
    EXPECT_NE(std::string::npos, std::string(PError::getLastError()).find("reaches past")) << PError::getLastError();
    // The device data object is attached to the block even though making its buffer failed, so
    // having platform data does not mean having a buffer.
    ASSERT_NE(nullptr, block->getPlatformData());
    EXPECT_EQ(nullptr, static_cast<PDX11DataBlockData*>(block->getPlatformData())->getBuffer());
    // The create flag stays set, so a later request tries again.
    EXPECT_NE(0, block->getDirtyFlags() & Bound::c_dirtyCreate);

    PDX11VertexStream stream;
    // Stream 0 is refused because it lies outside the block, and stream 1 because the block has
    // only one stream.
    EXPECT_FALSE(getDX11VertexStream(*block, 0, &stream));
    EXPECT_FALSE(getDX11VertexStream(*block, 1, &stream));
    EXPECT_EQ(0u, getDX11VertexBufferSize(*block));
    // 256 bytes are far more than the block's 48, so the refusal below is due to the stream and
    // not to the room.
    std::vector<uint8_t> room(256);
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, fillDX11VertexBuffer(*block, room.data(), room.size()));

    // A block whose size changed under its buffer gets a new one instead of
    // a write past either end.
    PDataBlock* resized = makeBlock("resized", {{PDATATYPE_FLOAT, &PRenderDataType::s_vertex}}, 4);
    // The buffer is made for four floats, 16 bytes. The block then grows to eight, 32 bytes, while
    // this buffer still exists.
    PDX11DataBlockData* data = prepare(resized, c_createOnly);
    ASSERT_NE(nullptr, data);
    ASSERT_EQ(PE_RESULT_NO_ERROR,
              resized->initStreamsByCode(
                  8, 1, std::vector<PDataBlockStreamCode>{{PDATATYPE_FLOAT, &PRenderDataType::s_vertex}}.data()));
    // Overwrites the flags with the upload alone, so nothing in them asks for a new buffer. The
    // preparation has to notice the mismatch by comparing the sizes.
    resized->setDirtyFlags(Bound::c_dirtyUpload);
    EXPECT_EQ(nullptr, prepare(resized, c_uploadOnly)) << "the upload waits for a new buffer";
    // The same device data object stays with the block; what changes is the buffer inside it.
    ASSERT_EQ(data, prepare(resized, c_everything));
    EXPECT_EQ(32u, describe(data->getBuffer()).ByteWidth);
}

// ---- Index sources -----------------------------------------------------------------------

TEST_F(PDX11BufferPreparationTest, IndexBuffersWidenOneByteIndices)
{
    // 200 and 255 have their top bit set, so they would come out as 0xFFC8 and 0xFFFF if the bytes
    // were widened as signed values.
    const uint8_t narrow[5] = {0, 1, 2, 200, 255};
    const struct
    {
        PDataTypeCode format;
        uint32_t bytes;
        bool dynamic;
    } cases[] = {{PDATATYPE_UCHAR, 10, false},
                 {PDATATYPE_UCHAR, 10, true},
                 {PDATATYPE_USHORT, 10, false},
                 {PDATATYPE_UINT, 20, true}};
    uint32_t made = 0;
    for (const auto& c : cases)
    {
        const std::string name = "indices" + std::to_string(made++);
        SCOPED_TRACE(name);
        PRenderIndexSource* source = make<PRenderIndexSource>(name.c_str());
        ASSERT_EQ(PE_RESULT_NO_ERROR, source->setFormat(type(c.format), 5, PE_PRIMITIVE_TRIANGLES));
        std::vector<uint8_t> expected;
        for (uint32_t i = 0; i < 5; ++i)
        {
            const uint32_t index = narrow[i];
            // Copies only the low bytes of the 32-bit value, 1, 2 or 4 by format, which relies on
            // a little-endian host. The expected bytes are cut from the same value, but at the
            // width the device gets.
            std::memcpy(static_cast<uint8_t*>(source->getData()) + i * type(c.format)->m_elementSize, &index,
                        type(c.format)->m_elementSize);
            const uint32_t width = c.format == PDATATYPE_UINT ? 4 : 2;
            expected.insert(expected.end(), reinterpret_cast<const uint8_t*>(&index),
                            reinterpret_cast<const uint8_t*>(&index) + width);
        }
        // Set before the source is first prepared, so the buffer is dynamic from its creation.
        if (c.dynamic)
            source->setBindFlags(uint8_t(source->getBindFlags() | Bound::c_bindDynamic));
        EXPECT_EQ(c.bytes, getDX11IndexBufferSize(*source));

        auto* data = dynamic_cast<PDX11IndexSourceData*>(m_list->getPlatformData(source, c_everything));
        ASSERT_NE(nullptr, data) << PError::getLastError();
        const D3D11_BUFFER_DESC desc = describe(data->getBuffer());
        EXPECT_EQ(c.bytes, desc.ByteWidth);
        EXPECT_EQ(c.dynamic ? D3D11_USAGE_DYNAMIC : D3D11_USAGE_IMMUTABLE, desc.Usage);
        EXPECT_EQ(UINT(D3D11_BIND_INDEX_BUFFER), desc.BindFlags);
        EXPECT_EQ("IB_" + name, pdxGetDebugName(data->getBuffer()));
        EXPECT_EQ(0, source->getDirtyFlags());
        // Compared for static and dynamic sources alike, so the widening is checked on both ways
        // into a buffer.
        EXPECT_EQ(expected, readBack(data->getBuffer()));
    }

    // Indices of a format that is no index format make no buffer.
    PRenderIndexSource* odd = make<PRenderIndexSource>("odd");
    std::vector<uint8_t> external(20);
    // A float is as wide as a 4-byte index, so the type alone, and not the size of the elements,
    // has to rule it out.
    odd->setExternalData(5, type(PDATATYPE_FLOAT), external.data());
    EXPECT_EQ(0u, getDX11IndexBufferSize(*odd));
    // The size of 0 stands for a refusal, and preparing the source gives null instead of an empty
    // buffer.
    EXPECT_EQ(nullptr, m_list->getPlatformData(odd, c_everything));
}

TEST_F(PDX11BufferPreparationTest, DeferredListsLeaveBuffersToBeBoundAgain)
{
    // Calls on a deferred list are recorded and take effect only when the recording is executed.
    // What it prepares therefore stays marked until the immediate list has seen it too.
    PDX11CommandList* deferred = m_device->createDeferredCommandList();
    ASSERT_NE(nullptr, deferred);
    PRenderIndexSource* source = make<PRenderIndexSource>("indices");
    ASSERT_EQ(PE_RESULT_NO_ERROR, source->setFormat(type(PDATATYPE_USHORT), 3, PE_PRIMITIVE_TRIANGLES));
    std::memset(source->getData(), 0, 6);
    ASSERT_NE(nullptr, deferred->getPlatformData(source, c_everything));
    // Creating with data is enough to mark an index source for rebinding. The block below behaves
    // differently: creation leaves only its upload pending, and the mark comes with that upload.
    EXPECT_EQ(Bound::c_dirtyRebind, source->getDirtyFlags()) << "created in a recording";

    PDataBlock* block = makeBlock("late", {{PDATATYPE_FLOAT, &PRenderDataType::s_vertex}}, 2);
    ASSERT_NE(nullptr, deferred->getPlatformData(block, c_createOnly));
    EXPECT_EQ(Bound::c_dirtyUpload, block->getDirtyFlags()) << "a vertex buffer is only rebound after an upload";
    ASSERT_NE(nullptr, deferred->getPlatformData(block, c_uploadOnly));
    EXPECT_EQ(Bound::c_dirtyRebind, block->getDirtyFlags());

    // The immediate list takes note.
    const uint8_t before = block->getChangeCounter();
    // A request to rebind makes no buffer and writes no data. It clears the mark, and it changes
    // the block's counter to show that the block's state is a new one.
    ASSERT_NE(nullptr, m_list->getPlatformData(block, c_rebindOnly));
    ASSERT_NE(nullptr, m_list->getPlatformData(source, c_rebindOnly));
    EXPECT_EQ(0, block->getDirtyFlags());
    EXPECT_EQ(0, source->getDirtyFlags());
    EXPECT_NE(before, block->getChangeCounter());
}

// ---- Input layouts -----------------------------------------------------------------------

class PDX11InputLayoutTest : public PDX11BufferPreparationTest
{
protected:
    // Builds the chain a layout depends on: a group with one pass, a shader that uses the group,
    // an instance that uses the shader, and one stream with its own block for each input. The
    // group's device data is left out on purpose, because one of the tests needs to see it
    // missing.
    void SetUp() override
    {
        PDX11BufferPreparationTest::SetUp();
        // A group of one pass reading a position, a packed normal and
        // texture coordinates whose type comes from the stream, instanced.
        m_group = makeGroup(m_database, "group", {}, 1);
        ASSERT_NE(nullptr, m_group);
        PShaderGroupPass* pass = m_group->getPass(0);
        addInput(*pass, "POSITION", 0, PDATATYPE_FLOAT3, &PRenderDataType::s_vertex);
        addInput(*pass, "NORMAL", 0, PDATATYPE_11_11_10, &PRenderDataType::s_normal);
        addInput(*pass, "TEXCOORD", 1, PDATATYPE_NULL, &PRenderDataType::s_st);
        // This is what adds a fourth input, the instance id, to the three declared above.
        pass->m_instancingCapabilities = PSHADERPASS_REQUIRE_INSTANCING;
        // The group gets a copy of the pass's inputs. It has to be taken after the last addInput,
        // which changes the pass alone.
        m_group->getStreamDefinitions() = pass->m_streams;
        // Direct3D checks an input layout against the input signature in the vertex shader's code,
        // so the code has to declare the same semantics. The shader sees floats whatever the
        // streams store, hence three for the packed normal and two for the half2 coordinates.
        m_vertexCode = pdxBuildBytecode(PDX_STAGE_VERTEX,
                                        {{"POSITION", 0, PDX_COMPONENT_FLOAT, 3},
                                         {"NORMAL", 0, PDX_COMPONENT_FLOAT, 3},
                                         {"TEXCOORD", 1, PDX_COMPONENT_FLOAT, 2}},
                                        "vs");
        PShaderProgram* program = make<PShaderProgram>("program");
        ASSERT_EQ(PE_RESULT_NO_ERROR,
                  program->setCode(m_vertexCode.data(), uint32_t(m_vertexCode.size()), PShaderGroupPass::c_vertex, 0));
        ASSERT_EQ(PE_RESULT_NO_ERROR, pass->setProgram(PShaderGroupPass::c_vertex, program, m_group, nullptr));

        m_shader = make<PShaderInstance>("shader");
        ASSERT_EQ(PE_RESULT_NO_ERROR, m_shader->setShader(m_group, nullptr));
        m_instance = make<PRenderStreamInstance>("instance");
        // The number of stream slots follows from the shader, so the shader needs its group before
        // this call, and the streams can be set only after it.
        ASSERT_EQ(PE_RESULT_NO_ERROR, m_instance->setShaderInstance(m_shader, nullptr));
        ASSERT_EQ(3u, m_instance->getStreamCount());
        m_blocks[0] = makeBlock("positions", {{PDATATYPE_FLOAT3, &PRenderDataType::s_vertex}}, 3);
        m_blocks[1] = makeBlock("normals", {{PDATATYPE_11_11_10, &PRenderDataType::s_normal}}, 3);
        // The pass leaves the type of this input open, so the half2 of this block decides its
        // format in the layout.
        m_blocks[2] = makeBlock("uvs", {{PDATATYPE_HALF2, &PRenderDataType::s_st}}, 3);
        for (uint32_t i = 0; i < 3; ++i)
        {
            m_streams[i] = make<PRenderStream>(("stream" + std::to_string(i)).c_str());
            ASSERT_EQ(PE_RESULT_NO_ERROR, m_streams[i]->setDataBlock(m_blocks[i], 0, nullptr));
            ASSERT_EQ(PE_RESULT_NO_ERROR, m_instance->setStream(i, m_streams[i], nullptr));
        }
    }

    static void addInput(PShaderGroupPass& pass, const char* semantic, uint32_t index, uint8_t dataType,
                         const PRenderDataType* renderType)
    {
        PShaderStreamDefinition definition;
        definition.set(CommonCore::tvTag(semantic), dataType, renderType, index, true);
        pass.m_streams.push_back(definition);
    }
    // The group's device data, current with its passes.
    void makeGroupData()
    {
        auto* data = new PShaderGroupData(nullptr, m_group);
        const PShaderGroupPass* passes[] = {m_group->getPass(0)};
        const PShaderGroupDefinitions definitions{nullptr, 0, m_group->getStreamDefinitions().data(),
                                                  m_group->getStreamDefinitions().size()};
        ASSERT_EQ(PE_RESULT_NO_ERROR, data->update(passes, 1, definitions));
        m_group->setPlatformData(data);
        // Cleared once the data is in place: while the group is marked for creation its device
        // data counts as stale, and layouts built from it are refused.
        m_group->setDirtyFlags(0);
    }

    PShaderGroup* m_group = nullptr;
    PShaderInstance* m_shader = nullptr;
    PRenderStreamInstance* m_instance = nullptr;
    // Index i stands for the same input in both arrays and in the pass: position, normal, texture
    // coordinates.
    PDataBlock* m_blocks[3] = {};
    PRenderStream* m_streams[3] = {};
    std::vector<uint8_t> m_vertexCode;
};

TEST_F(PDX11InputLayoutTest, EachInputReadsItsOwnSlotAndInstancingAddsTheInstanceId)
{
    // Has to come first, since both the elements and the layout are built from the group's device
    // data.
    makeGroupData();
    const auto* groupData = static_cast<const PShaderGroupData*>(m_group->getPlatformData());
    D3D11_INPUT_ELEMENT_DESC elements[8];
    uint32_t count = 0;
    ASSERT_EQ(PE_RESULT_NO_ERROR,
              buildDX11InputElements(*m_instance, *m_group->getPass(0), groupData->getPass(0), elements, 8, &count));
    // Three declared inputs and the instance id that instancing adds.
    ASSERT_EQ(4u, count);
    const struct
    {
        const char* semantic;
        UINT index;
        DXGI_FORMAT format;
        D3D11_INPUT_CLASSIFICATION kind;
        UINT rate;
    } expected[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"NORMAL", 0, DXGI_FORMAT_R32G32B32_FLOAT, D3D11_INPUT_PER_VERTEX_DATA, 0}, // expanded on upload
        {"TEXCOORD", 1, DXGI_FORMAT_R16G16_FLOAT, D3D11_INPUT_PER_VERTEX_DATA, 0},  // the stream's half2
        {"SV_InstanceID", 0, DXGI_FORMAT_R32_UINT, D3D11_INPUT_PER_INSTANCE_DATA, 1},
    };
    for (uint32_t j = 0; j < count; ++j)
    {
        SCOPED_TRACE(j);
        EXPECT_STREQ(expected[j].semantic, elements[j].SemanticName);
        EXPECT_EQ(expected[j].index, elements[j].SemanticIndex);
        EXPECT_EQ(expected[j].format, elements[j].Format);
        EXPECT_EQ(j, elements[j].InputSlot);
        // Where a stream starts in its buffer is no part of the layout. The expanded normals begin
        // at 3 x 4 = 12, behind the packed bytes of their block, and their offset still reads 0.
        EXPECT_EQ(0u, elements[j].AlignedByteOffset);
        EXPECT_EQ(expected[j].kind, elements[j].InputSlotClass);
        // Per-vertex inputs must have a rate of 0; a rate of 1 moves the instance id on by one
        // with each instance.
        EXPECT_EQ(expected[j].rate, elements[j].InstanceDataStepRate);
    }
    // Too little room is refused before anything is written.
    EXPECT_EQ(PE_RESULT_ARGUMENT_OUT_OF_RANGE,
              buildDX11InputElements(*m_instance, *m_group->getPass(0), groupData->getPass(0), elements, 3, &count));

    auto* data = dynamic_cast<PDX11RenderInstanceData*>(m_list->getPlatformData(m_instance, c_everything));
    ASSERT_NE(nullptr, data) << PError::getLastError();
    EXPECT_EQ(0, m_instance->getDirtyFlags());
    ASSERT_EQ(1u, data->getInputLayoutCount());
    EXPECT_NE(nullptr, data->getInputLayout(0));
    // There are three entries against four input elements, because the instance id is not a stream
    // of the instance.
    ASSERT_EQ(3u, data->getStreamInfoCount());
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(m_blocks[i], data->getStreamInfo(i)->m_block) << i;
    // The layout that the instance received is also kept in the device's cache, which holds this
    // single entry.
    EXPECT_EQ(1u, m_device->getInputLayoutCacheSize());
}

TEST_F(PDX11InputLayoutTest, LayoutsWaitForTheGroupsDeviceDataAndRefuseMissingStreams)
{
    // Attached by hand so that prepareRenderInstance can be called directly and its answer read as
    // a bool. The pointer stays in use to the end of the test, across the refusals and the success
    // that follows them.
    auto* data = new PDX11RenderInstanceData(m_device, m_instance);
    data->setList(&m_device->getPlatformDataList(PPLATFORMDATA_LIST_RENDER_INSTANCE));
    m_instance->setPlatformData(data);
    // Both flags are set at the start, and the create flag has to be there still after each
    // refusal below, or the final attempt would have nothing to do.
    m_instance->setDirtyFlags(Bound::c_dirtyCreateAndUpload);

    // No device data of the group yet.
    EXPECT_FALSE(m_list->prepareRenderInstance(m_instance, c_everything));
    EXPECT_NE(0, m_instance->getDirtyFlags() & Bound::c_dirtyCreate);
    // Device data that is stale.
    makeGroupData();
    // Data is present this time, but the flag says that the group has changed since it was made,
    // so its mere presence must not be enough.
    m_group->setDirtyFlags(Bound::c_dirtyCreate);
    EXPECT_FALSE(m_list->prepareRenderInstance(m_instance, c_everything));
    EXPECT_NE(0, m_instance->getDirtyFlags() & Bound::c_dirtyCreate);
    m_group->setDirtyFlags(0);

    // An input that takes its type from a stream the instance lacks.
    ASSERT_EQ(PE_RESULT_NO_ERROR, m_instance->setStream(2, nullptr, nullptr));
    PError::setLastError("none");
    EXPECT_FALSE(m_list->prepareRenderInstance(m_instance, c_everything));
    EXPECT_NE(std::string::npos, std::string(PError::getLastError()).find("TEXCOORD")) << PError::getLastError();
    EXPECT_NE(0, m_instance->getDirtyFlags() & Bound::c_dirtyCreate);

    // An input whose type no vertex format reads.
    ASSERT_EQ(PE_RESULT_NO_ERROR, m_instance->setStream(2, m_streams[2], nullptr));
    // DXGI has no format of three 16-bit floats, so half3 cannot be read as a vertex input.
    m_group->getPass(0)->m_streams[0].m_dataType = PDATATYPE_HALF3;
    // The device data is made from the pass, so it has to be made again after each change of an
    // input's type, both here and when float3 is restored.
    makeGroupData();
    EXPECT_FALSE(m_list->prepareRenderInstance(m_instance, c_everything));
    m_group->getPass(0)->m_streams[0].m_dataType = PDATATYPE_FLOAT3;
    makeGroupData();

    // Nothing was reset on the instance after the refusals; the create flag they left in place is
    // what makes this call build the layout.
    EXPECT_TRUE(m_list->prepareRenderInstance(m_instance, c_everything)) << PError::getLastError();
    EXPECT_EQ(0, m_instance->getDirtyFlags());
    EXPECT_NE(nullptr, data->getInputLayout(0));

    // Fewer streams later: the entries beyond them are emptied.
    ASSERT_EQ(PE_RESULT_NO_ERROR, m_instance->setStreamCount(1));
    // Marks the upload alone, and the request asks for no more, so this step refreshes the stream
    // entries without a request for a new layout.
    m_instance->markDirty(Bound::c_dirtyUpload);
    EXPECT_TRUE(m_list->prepareRenderInstance(m_instance, c_uploadOnly));
    EXPECT_EQ(m_blocks[0], data->getStreamInfo(0)->m_block);
    // The number of entries may stay larger than the number of streams, so each surplus entry must
    // be null, or it would still point to the block of a stream the instance no longer has.
    for (uint32_t i = 1; i < data->getStreamInfoCount(); ++i)
        EXPECT_EQ(nullptr, data->getStreamInfo(i)->m_block) << i;

    // Without a shader there is nothing to lay out.
    PRenderStreamInstance* bare = make<PRenderStreamInstance>("bare");
    auto* bareData = new PDX11RenderInstanceData(m_device, bare);
    bareData->setList(&m_device->getPlatformDataList(PPLATFORMDATA_LIST_RENDER_INSTANCE));
    bare->setPlatformData(bareData);
    EXPECT_FALSE(m_list->prepareRenderInstance(bare, c_everything));
}

} // namespace
