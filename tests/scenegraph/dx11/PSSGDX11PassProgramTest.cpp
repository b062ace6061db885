// Pass program objects: device shaders made from the stored bytecode of a
// pass's programs, the per-list constant buffers, the state block, and
// binding them through a command list, on the graphics stand-in.
#include "scenegraph/dx11/PSSGDX11PassProgram.h"

#include "platform/d3d11/pdxStandIn.h"
#include "scenegraph/dx11/PSSGDX11CommandList.h"
#include "scenegraph/dx11/PSSGDX11PlatformData.h"
#include "scenegraph/dx11/PSSGDX11RenderDevice.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/render/PSSGConstantBuffer.h"
#include "scenegraph/render/PSSGTexture.h"
#include "scenegraph/renderdata/PSSGDataBlock.h"
#include "scenegraph/renderdata/PSSGRenderStream.h"
#include "scenegraph/shading/PSSGShaderPass.h"
#include "scenegraph/shading/PSSGShaderProgram.h"

#include "tests/platform/d3d11/pdxTestSupport.h"
#include "tests/scenegraph/PSSGShaderGroupPassTestSupport.h"
#include "tests/scenegraph/dx11/PSSGDX11DeviceTestSupport.h"

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace PSSG;
using namespace Platform;

namespace
{
class PDX11PassProgramTest : public PassTest::PassFixture
{
protected:
    void SetUp() override
    {
        PassFixture::SetUp();
        pdxResetStandIn();
        ASSERT_TRUE(m_testDevice.create());
        m_device = m_testDevice.m_device.get();
    }
    // Program objects go before the device, the device before the check
    // that no device object is left.
    void TearDown() override
    {
        // Clearing this slot makes the pass let go of its program object, and with it the shaders
        // and buffers, while the device still exists.
        for (PassTest::PassHolder* holder : m_holders)
            holder->m_pass.setPlatformConstantBuffers(nullptr);
        m_testDevice.reset();
        m_device = nullptr;
        // Default textures and the internal database are shared state that can hold platform data,
        // so both are emptied before the live-object check counts what is left.
        resetDefaultTextures();
        PDatabase::destroyInternalDatabase();
        PlatformTest::expectNoLiveObjects();
        pdxResetStandIn();
        PassFixture::TearDown();
    }

    PassTest::PassHolder* makePass(const char* name)
    {
        // The holder is also recorded in m_holders, because TearDown finds the passes to clear
        // through that list. A pass made some other way would keep its program object past the
        // device.
        PassTest::PassHolder* holder = make<PassTest::PassHolder>(name);
        m_holders.push_back(holder);
        holder->m_pass.m_name = name;
        return holder;
    }
    // Links a program holding code to stage of holder's pass.
    PShaderProgram* setCode(PassTest::PassHolder* holder, uint32_t stage, const std::vector<uint8_t>& code)
    {
        // The running number keeps names apart when a test sets the same stage of one pass twice,
        // as the refused-bytecode test does with its pixel program.
        const std::string name =
            std::string(holder->getName()) + "_stage" + std::to_string(stage) + "_" + std::to_string(m_programs++);
        PShaderProgram* program = make<PShaderProgram>(name.c_str());
        // EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
        // function that returns a pointer. Empty code must be accepted here too: the "empty
        // program" case relies on the refusal coming later, from createPassProgram.
        EXPECT_EQ(PE_RESULT_NO_ERROR, program->setCode(code.data(), uint32_t(code.size()), stage, 0));
        EXPECT_EQ(PE_RESULT_NO_ERROR, holder->m_pass.setProgram(stage, program, holder, nullptr));
        return program;
    }
    // Appends the definition directly to the pass, with kind stored as the bind id. The order of
    // calls matters, since a later definition can replace or drop the buffer set an earlier one
    // asked for.
    static void addBuffer(PShaderGroupPass& pass, uint16_t kind, uint16_t size, bool structured = false)
    {
        PShaderConstantBufferDefinition definition;
        definition.m_bindId = kind;
        definition.m_cbSize = size;
        definition.m_isStructured = structured;
        pass.m_constantBuffers.push_back(std::move(definition));
    }

    // Owns the device; m_device below is a borrowed pointer into it, valid from SetUp until the
    // reset in TearDown.
    PSSGDX11Test::TestRenderDevice m_testDevice;
    PDX11RenderDevice* m_device = nullptr;
    // Borrowed pointers, kept so that TearDown can reach the passes.
    std::vector<PassTest::PassHolder*> m_holders;
    int32_t m_programs = 0;
};

// The two inputs are what the input layout of the stream test must match: POSITION 0 with three
// floats and TEXCOORD with semantic index 1 and two floats. The index is 1 and not 0 so that a
// lost index shows up in the parsed signature.
const std::vector<uint8_t> s_vertexCode = pdxBuildBytecode(
    PDX_STAGE_VERTEX, {{"POSITION", 0, PDX_COMPONENT_FLOAT, 3}, {"TEXCOORD", 1, PDX_COMPONENT_FLOAT, 2}}, "vs");
// Declares no inputs, so it differs from the vertex code both in stage and in signature.
const std::vector<uint8_t> s_pixelCode = pdxBuildBytecode(PDX_STAGE_PIXEL, {}, "ps");

TEST_F(PDX11PassProgramTest, ProgramsBecomeDeviceShadersFromTheirOwnBytecode)
{
    PassTest::PassHolder* holder = makePass("opaque");
    PShaderGroupPass& pass = holder->m_pass;
    // The programs have to be linked before createPassProgram runs, as it builds the shaders from
    // what the pass holds at that moment.
    setCode(holder, PShaderGroupPass::c_vertex, s_vertexCode);
    setCode(holder, PShaderGroupPass::c_pixel, s_pixelCode);

    PDX11PassProgram* program = PDX11PassProgram::createPassProgram(*m_device, pass);
    ASSERT_NE(nullptr, program) << PError::getLastError();
    EXPECT_EQ(program, PDX11PassProgram::fromPass(pass)) << "the pass owns what was built";
    ASSERT_NE(nullptr, program->getVertexShader());
    ASSERT_NE(nullptr, program->getPixelShader());
    // No program was linked for these stages, so the object must report null for them and not fail
    // the build.
    for (uint32_t stage : {PShaderGroupPass::c_hull, PShaderGroupPass::c_domain, PShaderGroupPass::c_geometry,
                           PShaderGroupPass::c_compute})
        EXPECT_EQ(nullptr, program->getShader(stage)) << "stage " << stage;

    // The vertex shader carries the program's input signature unchanged.
    EXPECT_EQ(s_vertexCode, pdxGetShaderBytecode(program->getVertexShader()));
    EXPECT_EQ(s_pixelCode, pdxGetShaderBytecode(program->getPixelShader()));
    const std::vector<uint8_t> stored = pdxGetShaderBytecode(program->getVertexShader());
    // The signature is parsed from the bytes the device shader kept, not from s_vertexCode, so the
    // checks cover what an input layout would be matched against.
    pdxBytecodeInfo info;
    ASSERT_TRUE(pdxParseBytecode(stored.data(), stored.size(), info));
    ASSERT_EQ(2u, info.m_inputs.size());
    EXPECT_EQ("POSITION", info.m_inputs[0].m_semantic);
    EXPECT_EQ(3u, info.m_inputs[0].m_components);
    EXPECT_EQ("TEXCOORD", info.m_inputs[1].m_semantic);
    EXPECT_EQ(1u, info.m_inputs[1].m_index);

    // A second build replaces the first, whose shaders are released.
    const size_t live = pdxLiveObjectCount();
    // The live count must stay equal across the rebuild. If the first object's vertex and pixel
    // shader were kept, the count would be higher by at least two.
    PDX11PassProgram* second = PDX11PassProgram::createPassProgram(*m_device, pass);
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(second, PDX11PassProgram::fromPass(pass));
    EXPECT_EQ(live, pdxLiveObjectCount());
}

TEST_F(PDX11PassProgramTest, RefusedBytecodeLeavesThePassWithoutAProgramObject)
{
    // Ten bytes from the front of valid pixel code: the start is genuine but the container is cut
    // short.
    const std::vector<uint8_t> truncated(s_pixelCode.begin(), s_pixelCode.begin() + 10);
    // One way for the pixel program to fail. The vertex program stays valid in these cases, so a
    // failure comes after or beside work that could have succeeded and must be undone.
    struct Case
    {
        const char* name;
        std::vector<uint8_t> pixelCode;
        bool injectFault;
    };
    // The first three cases fail because of the code itself. The last one uses valid code and lets
    // the device refuse it, which covers the path where creation returns an error.
    const Case cases[] = {
        {"vertex code given as the pixel program", s_vertexCode, false},
        {"truncated container", truncated, false},
        {"empty program", {}, false},
        {"device refuses the shader", s_pixelCode, true},
    };
    int index = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string name = "refused" + std::to_string(index++);
        PassTest::PassHolder* holder = makePass(name.c_str());
        PShaderGroupPass& pass = holder->m_pass;
        setCode(holder, PShaderGroupPass::c_vertex, s_vertexCode);
        // Gives the first, successful build a constant buffer set as well, so the count taken
        // below includes buffers and not just shaders.
        addBuffer(pass, PCONSTANTBUFFER_MATERIAL, 64);
        // A program object made from earlier programs must not survive.
        setCode(holder, PShaderGroupPass::c_pixel, s_pixelCode);
        // This build must succeed, otherwise the null checks below would pass without showing that
        // an existing object is removed.
        ASSERT_NE(nullptr, PDX11PassProgram::createPassProgram(*m_device, pass));

        // Taken while the earlier program object is alive; the failed build must end below this
        // figure.
        const size_t live = pdxLiveObjectCount();
        // Replaces the good pixel program on the same stage, while the vertex program and the
        // buffer definition stay as they were.
        setCode(holder, PShaderGroupPass::c_pixel, c.pixelCode);
        // The fault has to hit the pixel shader and not the valid vertex shader, because the error
        // text is searched for "pixel" below.
        if (c.injectFault)
            pdxInjectFault(PDX_FAULT_SHADER, E_INVALIDARG, 1, 1);
        // Cleared so that a message left by the previous case cannot satisfy the text check.
        PError::setLastError("");
        EXPECT_EQ(nullptr, PDX11PassProgram::createPassProgram(*m_device, pass));
        EXPECT_EQ(nullptr, PDX11PassProgram::fromPass(pass));
        EXPECT_NE(nullptr, std::strstr(PError::getLastError(), "pixel")) << PError::getLastError();
        // The earlier object and the half-built one are both gone: the
        // vertex shader, pixel shader and buffer of the old one.
        EXPECT_LT(pdxLiveObjectCount(), live);
    }
}

TEST_F(PDX11PassProgramTest, ConstantBufferSetsFollowTheDefinitions)
{
    // The lists must exist before the programs are built, because the size of a buffer set follows
    // the number of lists. Three deferred lists and the immediate one give the count of 4 in the
    // table below.
    for (int i = 0; i < 3; ++i)
        ASSERT_NE(nullptr, m_device->createDeferredCommandList());
    ASSERT_EQ(3u, m_device->getDeferredCommandListCount());

    // Arguments for one addBuffer call. The kind is a plain number here; the checks below tie 1 to
    // the material kind and 2 to the object kind.
    struct Definition
    {
        uint16_t kind;
        uint16_t size;
        bool structured;
    };
    // Definitions in the order they are added, and the sets expected from them. A count of 0 means
    // no set was made, and its size is then not looked at.
    struct Case
    {
        const char* name;
        std::vector<Definition> definitions;
        uint32_t materialCount, materialSize, objectCount, objectSize;
    };
    // Sizes are rounded up to a multiple of 16: 100 becomes 112, while 48 and 256 stay. In the
    // last case the set made for 32 bytes gives way to one for 64, so the count stays 4 and does
    // not become 8. The structured buffer of kind 1 makes no material set and also removes the
    // object set defined before it.
    const Case cases[] = {
        {"one material buffer per list", {{1, 256, false}}, 4, 256, 0, 0},
        {"material and object", {{2, 48, false}, {1, 100, false}}, 4, 112, 4, 48},
        {"instancing after object drops the object set", {{2, 64, false}, {4, 32, false}}, 0, 0, 0, 0},
        {"a structured buffer drops the object set", {{2, 64, false}, {1, 16, true}}, 0, 0, 0, 0},
        {"engine and dynamic kinds make nothing", {{0, 1616, false}, {3, 100, false}}, 0, 0, 0, 0},
        {"a later definition of a kind replaces the set", {{1, 32, false}, {1, 64, false}}, 4, 64, 0, 0},
    };
    int index = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string name = "buffers" + std::to_string(index++);
        PassTest::PassHolder* holder = makePass(name.c_str());
        // Keeps the table's order, on which the replacing and dropping cases depend.
        for (const Definition& d : c.definitions)
            addBuffer(holder->m_pass, d.kind, d.size, d.structured);
        PDX11PassProgram* program = PDX11PassProgram::createPassProgram(*m_device, holder->m_pass);
        ASSERT_NE(nullptr, program);
        // The counts are asserted because the loops below dereference buffers up to them; a
        // shorter set would give a null pointer.
        ASSERT_EQ(c.materialCount, program->getMaterialBufferCount());
        ASSERT_EQ(c.objectCount, program->getObjectBufferCount());
        for (uint32_t list = 0; list < c.materialCount; ++list)
        {
            EXPECT_EQ(PCONSTANTBUFFER_MATERIAL, program->getMaterialBuffer(list)->getKind());
            EXPECT_EQ(c.materialSize, program->getMaterialBuffer(list)->getSize());
        }
        for (uint32_t list = 0; list < c.objectCount; ++list)
        {
            EXPECT_EQ(PCONSTANTBUFFER_OBJECT, program->getObjectBuffer(list)->getKind());
            EXPECT_EQ(c.objectSize, program->getObjectBuffer(list)->getSize());
        }
        // The index one past the end gives null. With a count of 0 this checks index 0, so an
        // absent set is also read without harm.
        EXPECT_EQ(nullptr, program->getMaterialBuffer(c.materialCount));
        // Lists can be recorded at the same time, so two lists writing one buffer would overwrite
        // each other's values. The first two entries stand for the set.
        if (c.materialCount > 1)
        {
            EXPECT_NE(program->getMaterialBuffer(0), program->getMaterialBuffer(1)) << "no list shares a buffer";
        }
    }
}

TEST_F(PDX11PassProgramTest, PreparedPassBindsItsShadersAndStateOnAList)
{
    PassTest::PassHolder* holder = makePass("prepared");
    PShaderGroupPass& pass = holder->m_pass;
    setCode(holder, PShaderGroupPass::c_vertex, s_vertexCode);
    setCode(holder, PShaderGroupPass::c_pixel, s_pixelCode);
    // Depth testing is on but the mask is off, the combination behind the hasNoDepthWrites check
    // further down.
    pass.setDepthTest(true, PSHADERPASS_LESS);
    pass.setDepthMask(false);

    PDX11CommandList* list = m_device->createDeferredCommandList();
    ASSERT_NE(nullptr, list);
    // The group's device data binds a pass only once it has its program object.
    PShaderGroupData data(nullptr, nullptr);
    // The group data gets one pass, so index 0 exists but is not prepared yet, and index 1 lies
    // past the end. Both must be refused by bindPass.
    const PShaderGroupPass* passes[] = {&pass};
    ASSERT_EQ(PE_RESULT_NO_ERROR, data.update(passes, 1, PShaderGroupDefinitions()));
    EXPECT_FALSE(data.bindPass(*list, 0));
    EXPECT_FALSE(data.bindPass(*list, 1));

    // Unlike createPassProgram, which replaces what the pass has, preparePass builds an object if
    // there is none and otherwise returns the existing one. The second call must therefore give
    // the same pointer.
    PDX11PassProgram* program = PDX11PassProgram::preparePass(*m_device, pass);
    ASSERT_NE(nullptr, program) << PError::getLastError();
    EXPECT_EQ(program, PDX11PassProgram::preparePass(*m_device, pass)) << "an existing object is kept";
    ASSERT_NE(nullptr, program->getStateBlock().getDepthStencilState());
    EXPECT_TRUE(program->getStateBlock().hasNoDepthWrites());

    // A shader left on another stage by earlier drawing is unbound.
    const std::vector<uint8_t> geometryCode = pdxBuildBytecode(PDX_STAGE_GEOMETRY, {}, "gs");
    PlatformTest::pdxOwned<ID3D11GeometryShader> geometry(
        m_device->createGeometryShader(geometryCode.data(), geometryCode.size()));
    // The flush that follows sends this shader to the context. Without it the later null could
    // just mean that the geometry stage had never been set.
    list->getStateCache().setGeometryShader(geometry.get());
    list->flushState();

    // Binding records into the list's state cache; the context shows the new state after the
    // flush, so the pipeline state is read after that.
    ASSERT_TRUE(data.bindPass(*list, 0));
    list->flushState();
    const pdxPipelineState& state = pdxGetPipelineState(list->getContext());
    EXPECT_EQ(program->getVertexShader(), state.m_stages[PDX_STAGE_VERTEX].m_shader);
    EXPECT_EQ(program->getPixelShader(), state.m_stages[PDX_STAGE_PIXEL].m_shader);
    EXPECT_EQ(nullptr, state.m_stages[PDX_STAGE_GEOMETRY].m_shader);
    EXPECT_EQ(program->getStateBlock().getDepthStencilState(), state.m_depthStencilState);
    EXPECT_EQ(program->getStateBlock().getRasterizerState(), state.m_rasterizerState);
    EXPECT_EQ(program->getStateBlock().getBlendState(), state.m_blendState);
}

TEST_F(PDX11PassProgramTest, StreamsOfARenderInstanceAreBoundForThePass)
{
    PassTest::PassHolder* holder = makePass("streams");
    // A vertex program is enough here, as binding streams does not depend on a pixel stage.
    setCode(holder, PShaderGroupPass::c_vertex, s_vertexCode);
    PDX11PassProgram* program = PDX11PassProgram::createPassProgram(*m_device, holder->m_pass);
    ASSERT_NE(nullptr, program);
    PDX11CommandList* list = m_device->createDeferredCommandList();
    ASSERT_NE(nullptr, list);

    // A block of two streams, uploaded: its platform data holds the buffer.
    PDataBlock* block = make<PDataBlock>("block");
    // Stream 0 takes three floats, 12 bytes, and stream 1 two floats, 8 bytes, per element. The
    // test binds stream 1, so its offset in the block is not zero and a lost offset would be
    // noticed.
    const PDataBlockStreamCode codes[] = {{PDATATYPE_FLOAT3, &PRenderDataType::s_null},
                                          {PDATATYPE_FLOAT2, &PRenderDataType::s_null}};
    ASSERT_EQ(PE_RESULT_NO_ERROR, block->initStreamsByCode(4, 2, codes));
    const D3D11_BUFFER_DESC desc{64, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
    ID3D11Buffer* vertices = m_device->createBuffer(&desc, nullptr);
    ASSERT_NE(nullptr, vertices);
    auto* blockData = new PDX11DataBlockData(nullptr, block);
    // Hands the buffer over to the block's data, and the next line hands that data to the block.
    // The test therefore releases neither directly but ends with releasePlatformData.
    blockData->setBuffer(vertices);
    block->setPlatformData(blockData);
    // Marks the block as uploaded. The buffer was put in by hand, so without this the block would
    // still count as changed and bindStreams would refuse it.
    block->clearDirty(0xFF);
    PRenderStream* stream = make<PRenderStream>("uvStream");
    // The render stream points at stream 1 of the block, the texture coordinates. That index is
    // separate from the instance's stream index, which is 0 below.
    ASSERT_EQ(PE_RESULT_NO_ERROR, stream->setDataBlock(block, 1, nullptr));

    // Instance data is allocated from this pool, so the pool must exist before the first new and
    // may be destroyed after the last delete.
    ASSERT_TRUE(PDX11RenderInstanceData::createPool());
    auto* data = new PDX11RenderInstanceData(nullptr, nullptr);
    // The two inputs use input slots 0 and 1, although the block interleaves them, because streams
    // are bound one per slot.
    const D3D11_INPUT_ELEMENT_DESC elements[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"TEXCOORD", 1, DXGI_FORMAT_R32G32_FLOAT, 1, 0, D3D11_INPUT_PER_VERTEX_DATA, 0}};
    ID3D11InputLayout* layout = m_device->createInputLayout(elements, 2, s_vertexCode.data(), s_vertexCode.size());
    ASSERT_NE(nullptr, layout);
    // Room for one pass. Index 0 gets the layout, and index 1 is what the "no layout for the pass"
    // case asks for. The data owns the layout from then on.
    data->resizeInputLayouts(1);
    ASSERT_TRUE(data->setPassInputLayout(0, layout));
    data->setStreamInfo(0, stream);

    // Entry i names the instance stream that feeds vertex slot i, and -1 leaves the slot unfed.
    // Here slot 0 gets nothing and slot 1 gets stream 0.
    const int32_t map[] = {-1, 0};
    // The instance has a single stream, index 0, so index 1 is the first one out of range.
    const int32_t beyond[] = {1};
    const int32_t none[] = {-1, -1};
    struct Case
    {
        const char* name;
        // Holds the instance data, its dirty flag, the pass index for the layout, then the stream
        // map and the map's length.
        PPassStreamBinding binding;
        bool bound;
    };
    // The rows spoil one part of the binding that is accepted further down. Direct3D 11 has 32
    // vertex input slots, so 33 is the first length to be refused. The map behind that row has two
    // entries, so the length must be checked before the map is read.
    const Case refused[] = {
        {"no instance data", {nullptr, false, 0, map, 2, 1}, false},
        {"dirty instance", {data, true, 0, map, 2, 1}, false},
        {"no layout for the pass", {data, false, 1, map, 2, 1}, false},
        {"stream beyond the instance's", {data, false, 0, beyond, 1, 1}, false},
        {"no input fed", {data, false, 0, none, 2, 1}, false},
        {"more inputs than slots", {data, false, 0, map, 33, 1}, false},
    };
    for (const Case& c : refused)
        EXPECT_FALSE(program->bindStreams(list->getStateCache(), c.binding)) << c.name;

    // A block not uploaded since it changed gives no buffer.
    block->markDirty(PRenderDeviceBound::c_dirtyUpload);
    EXPECT_FALSE(program->bindStreams(list->getStateCache(), {data, false, 0, map, 2, 1}));
    // Makes the block count as uploaded again, so the same binding that was just refused can now
    // succeed.
    block->clearDirty(0xFF);

    ASSERT_TRUE(program->bindStreams(list->getStateCache(), {data, false, 0, map, 2, 1}));
    list->flushState();
    const pdxPipelineState& state = pdxGetPipelineState(list->getContext());
    EXPECT_EQ(layout, state.m_inputLayout);
    // The map holds -1 for slot 0, so the slot is empty even though the layout names it.
    EXPECT_EQ(nullptr, state.m_vertexBuffers[0].m_buffer);
    EXPECT_EQ(vertices, state.m_vertexBuffers[1].m_buffer);
    EXPECT_EQ(block->getStream(1)->m_stride, state.m_vertexBuffers[1].m_stride);
    EXPECT_EQ(block->getStream(1)->m_offset, state.m_vertexBuffers[1].m_offset) << "interleaved after the positions";
    // The buffer is cached against the block's change counter.
    EXPECT_EQ(vertices, data->getStreamInfo(0)->m_buffer);
    EXPECT_EQ(block->getChangeCounter(), data->getStreamInfo(0)->m_changeCount);

    // Lists recorded on two workers bind the instance at once with its cache
    // stale: both get the block's buffer (the sanitizer build sees the
    // refresh as one section).
    data->setStreamInfo(0, stream);
    // The second deferred list has its own state cache, so the two threads share the instance data
    // and the program but not the cache they write to.
    PDX11CommandList* second = m_device->createDeferredCommandList();
    ASSERT_NE(nullptr, second);
    // The threads write different elements, and both are read after the join, so the array needs
    // no lock.
    bool bound[2] = {};
    // The lambda captures by reference; that holds because the join comes before anything it uses
    // goes out of scope.
    std::thread worker(
        [&] { bound[1] = program->bindStreams(second->getStateCache(), {data, false, 0, map, 2, 1}); });
    bound[0] = program->bindStreams(list->getStateCache(), {data, false, 0, map, 2, 1});
    worker.join();
    EXPECT_TRUE(bound[0] && bound[1]);
    second->flushState();
    EXPECT_EQ(vertices, pdxGetPipelineState(second->getContext()).m_vertexBuffers[1].m_buffer);

    // The item has to go back before destroyPool, which refuses while instance data is still in
    // use.
    delete data;
    EXPECT_TRUE(PDX11RenderInstanceData::destroyPool());
    block->releasePlatformData(); // before the device goes
}

TEST_F(PDX11PassProgramTest, PackedStreamsAreBoundWhereTheirExpandedFloatsLie)
{
    PassTest::PassHolder* holder = makePass("packed");
    // The shader reads the normal as three floats, while the block stores it packed in 4 bytes.
    // That difference forces the expanded copy.
    const std::vector<uint8_t> code =
        pdxBuildBytecode(PDX_STAGE_VERTEX, {{"NORMAL", 0, PDX_COMPONENT_FLOAT, 3}}, "packed");
    setCode(holder, PShaderGroupPass::c_vertex, code);
    PDX11PassProgram* program = PDX11PassProgram::createPassProgram(*m_device, holder->m_pass);
    ASSERT_NE(nullptr, program);
    PDX11CommandList* list = m_device->getImmediateCommandList();

    // Positions and packed normals interleaved; the device buffer holds the
    // normals expanded to three floats behind the block's 3 x 16 bytes.
    PDataBlock* block = make<PDataBlock>("packedBlock");
    // An element is 12 bytes of position and 4 bytes of packed normal, 16 in total. Three elements
    // make the 48 bytes that come before the expanded normals.
    const PDataBlockStreamCode codes[] = {{PDATATYPE_FLOAT3, &PRenderDataType::s_null},
                                          {PDATATYPE_11_11_10, &PRenderDataType::s_null}};
    ASSERT_EQ(PE_RESULT_NO_ERROR, block->initStreamsByCode(3, 2, codes));
    // The block's memory is cleared so that the upload expands defined bytes.
    std::memset(block->getData(), 0, block->getSize());
    // Here the buffer is made by the list itself, unlike in the previous test, because the
    // expansion is part of that upload. It must happen before bindStreams, which refuses a block
    // that is not uploaded.
    ASSERT_NE(nullptr, list->getPlatformData(block, PPlatformDataRequest{3, -1})) << PError::getLastError();
    PRenderStream* stream = make<PRenderStream>("normalStream");
    ASSERT_EQ(PE_RESULT_NO_ERROR, stream->setDataBlock(block, 1, nullptr));

    ASSERT_TRUE(PDX11RenderInstanceData::createPool());
    auto* data = new PDX11RenderInstanceData(nullptr, nullptr);
    const D3D11_INPUT_ELEMENT_DESC element{"NORMAL", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA,
                                           0};
    data->resizeInputLayouts(1);
    // The layout goes straight to the instance data, which releases it when deleted.
    ASSERT_TRUE(data->setPassInputLayout(0, m_device->createInputLayout(&element, 1, code.data(), code.size())));
    data->setStreamInfo(0, stream);
    // Slot 0 is fed by instance stream 0, which in turn is stream 1 of the block.
    const int32_t map[] = {0};
    ASSERT_TRUE(program->bindStreams(list->getStateCache(), {data, false, 0, map, 1, 1}));
    list->flushState();
    const pdxVertexBufferSlot& slot = pdxGetPipelineState(list->getContext()).m_vertexBuffers[0];
    // Three floats of 4 bytes are 12, and the expanded normals begin at 3 x 16 = 48. Binding the
    // packed stream as it lies in the block would give stride 16 and offset 12 instead.
    EXPECT_EQ(12u, slot.m_stride);
    EXPECT_EQ(48u, slot.m_offset);

    delete data;
    EXPECT_TRUE(PDX11RenderInstanceData::destroyPool());
    block->releasePlatformData();
}

} // namespace
