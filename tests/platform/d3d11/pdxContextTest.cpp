// Contexts of the graphics stand-in: state and call log, draw validation,
// input layouts against shader signatures, and deferred recording replayed
// on the immediate context.
#include "pdxTestSupport.h"

#include <thread>

using namespace Platform;
using namespace PlatformTest;

namespace
{
// The vertex shader's inputs: three floats of position and four of colour. The layout tests check
// their elements against this list, and one test puts the same list in a pixel container to show
// that the stage matters too.
const std::vector<pdxSignatureEntry> kPositionColour = {{"POSITION", 0, PDX_COMPONENT_FLOAT, 3},
                                                        {"COLOR", 0, PDX_COMPONENT_FLOAT, 4}};

// Fixture for the context tests. It builds one small valid scene on the base class's device, and
// bindGeometry puts that scene on whichever context a test passes, immediate or deferred. Tests
// start from that valid state and change one thing, so a refusal can be traced to the change.
class pdxContextTest : public pdxStandInTest
{
protected:
    // A vertex shader over POSITION and COLOR, its layout (position in slot
    // 0, colour in slot 1), a pixel shader and 4-vertex buffers in both slots.
    void SetUp() override
    {
        pdxStandInTest::SetUp();
        // The bytes are kept as a member because CreateInputLayout needs the shader's signature
        // again, and later tests parse, cut and alter them.
        m_vsCode = vertexBytecode(kPositionColour);
        ASSERT_EQ(m_device->CreateVertexShader(m_vsCode.data(), m_vsCode.size(), nullptr, m_vs.put()), S_OK);
        const std::vector<uint8_t> ps = pdxBuildBytecode(PDX_STAGE_PIXEL, {}, "ps");
        ASSERT_EQ(m_device->CreatePixelShader(ps.data(), ps.size(), nullptr, m_ps.put()), S_OK);
        // The colour is stored as four UNORM bytes, which the shader reads as floats, so it
        // satisfies the float COLOR input although the buffer holds no floats.
        const D3D11_INPUT_ELEMENT_DESC elements[] = {
            {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
            {"COLOR", 0, DXGI_FORMAT_R8G8B8A8_UNORM, 1, 0, D3D11_INPUT_PER_VERTEX_DATA, 0}};
        ASSERT_EQ(m_device->CreateInputLayout(elements, 2, m_vsCode.data(), m_vsCode.size(), m_layout.put()), S_OK);
        // Both buffers hold exactly four vertices: 48 bytes at stride 12 and 16 bytes at stride 4.
        // The draw tests rely on these sizes, where vertex 3 is the last that fits. The raw
        // pointer from makeBuffer goes straight into the holder, which then owns it.
        m_positions.reset();
        *m_positions.put() = makeBuffer(48, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0);
        *m_colours.put() = makeBuffer(16, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0);
        // Two triangles sharing the edge 1-2. The highest index is 3, the last vertex, and six
        // 16-bit indices fill the 12 bytes exactly.
        const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
        *m_indices.put() = makeBuffer(12, D3D11_USAGE_IMMUTABLE, D3D11_BIND_INDEX_BUFFER, 0, indices);
    }

    // Releases in the opposite order to SetUp: the fixture's own objects go first, then the base
    // class takes down what it set up.
    void TearDown() override
    {
        m_vs.reset();
        m_ps.reset();
        m_layout.reset();
        m_positions.reset();
        m_colours.reset();
        m_indices.reset();
        pdxStandInTest::TearDown();
    }

    // Binds everything an indexed draw needs. It only reads the fixture's members, which lets
    // several recording threads call it at once, each with its own context. The strides must match
    // the layout: 12 bytes for three floats, 4 for the packed colour.
    void bindGeometry(ID3D11DeviceContext* context)
    {
        ID3D11Buffer* buffers[2] = {m_positions.get(), m_colours.get()};
        const UINT strides[2] = {12, 4}, offsets[2] = {0, 0};
        context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        context->IASetInputLayout(m_layout.get());
        context->IASetVertexBuffers(0, 2, buffers, strides, offsets);
        context->IASetIndexBuffer(m_indices.get(), DXGI_FORMAT_R16_UINT, 0);
        context->VSSetShader(m_vs.get(), nullptr, 0);
        context->PSSetShader(m_ps.get(), nullptr, 0);
    }

    std::vector<uint8_t> m_vsCode;
    pdxOwned<ID3D11VertexShader> m_vs;
    pdxOwned<ID3D11PixelShader> m_ps;
    pdxOwned<ID3D11InputLayout> m_layout;
    pdxOwned<ID3D11Buffer> m_positions, m_colours, m_indices;
};

TEST_F(pdxContextTest, ContextKeepsStateAndLogsEveryCall)
{
    pdxOwned<ID3D11Buffer> constants(makeBuffer(64, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0));
    // SetUp may have left entries behind; the log is compared as a whole below, so it has to start
    // empty here.
    pdxClearCallLog(m_context.get());
    ID3D11Buffer* cb = constants.get();
    m_context->PSSetConstantBuffers(3, 1, &cb);
    m_context->PSSetShader(m_ps.get(), nullptr, 0);
    const float factor[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    // A null blend state selects the default one. The log shows it as 0 and the mask 0xFF as 255.
    m_context->OMSetBlendState(nullptr, factor, 0xFF);
    const D3D11_VIEWPORT viewport{0, 0, 640, 480, 0, 1};
    m_context->RSSetViewports(1, &viewport);

    // This reference follows the context's live state, so the checks after the refused calls and
    // after ClearState read through it without fetching it again.
    const pdxPipelineState& state = pdxGetPipelineState(m_context.get());
    EXPECT_EQ(state.m_stages[PDX_STAGE_PIXEL].m_constantBuffers[3], constants.get());
    EXPECT_EQ(state.m_stages[PDX_STAGE_PIXEL].m_shader, m_ps.get());
    EXPECT_EQ(state.m_blendFactor[2], 0.5f);
    EXPECT_EQ(state.m_viewports[0].Width, 640.0f);
    EXPECT_EQ(pdxGetCallLog(m_context.get()),
              (std::vector<std::string>{"PSSetConstantBuffers(3,1)", "PSSetShader(1)", "OMSetBlendState(0,255)",
                                        "RSSetViewports(1)"}));

    // Out-of-range slots and buffers of the wrong kind are refused whole.
    ID3D11Buffer* vertices = m_positions.get();
    // Direct3D 11 has 14 constant buffer slots and 128 resource slots per stage, so 14 and 128 are
    // the first numbers past the end. The call between them uses a valid slot but a buffer created
    // for vertices.
    m_context->PSSetConstantBuffers(14, 1, &cb);
    m_context->PSSetConstantBuffers(0, 1, &vertices);
    ID3D11ShaderResourceView* none = nullptr;
    m_context->PSSetShaderResources(128, 1, &none);
    // One error for each refused call, and slot 0 stays empty because the vertex buffer was never
    // bound.
    EXPECT_EQ(errors().size(), 3u);
    EXPECT_EQ(state.m_stages[PDX_STAGE_PIXEL].m_constantBuffers[0], nullptr);

    // The context holds references: ClearState drops them and the binding.
    m_context->ClearState();
    // The test still owns the buffer and the shader, so a null here means that the binding went,
    // not the object.
    EXPECT_EQ(state.m_stages[PDX_STAGE_PIXEL].m_constantBuffers[3], nullptr);
    EXPECT_EQ(state.m_stages[PDX_STAGE_PIXEL].m_shader, nullptr);
}

// Runs a table of draws, each on freshly bound geometry with at most one thing broken. A valid
// draw must raise the draw count by one and log no error; an invalid one must leave the count
// alone and log something.
TEST_F(pdxContextTest, DrawsAreValidatedAgainstStateAndBufferSizes)
{
    // The callbacks are plain function pointers, which works because the lambdas capture nothing;
    // whatever a row needs has to come in as an argument.
    struct Case
    {
        const char* m_what;
        void (*m_break)(ID3D11DeviceContext*, pdxContextTest&);
        void (*m_draw)(ID3D11DeviceContext*);
        bool m_valid;
    };
    // The buffers hold vertices 0 to 3. Draw(4, 1) reads 1 to 4 and so runs one past, and a base
    // vertex of 1 turns index 3 into 4. Seven indices need 14 bytes where the index buffer has 12.
    // Rows that break the state draw just three vertices, which would fit, so the size check
    // cannot be what refuses them.
    const Case cases[] = {
        {"four vertices fit", [](ID3D11DeviceContext*, pdxContextTest&) {},
         [](ID3D11DeviceContext* c) { c->Draw(4, 0); }, true},
        {"indices 0 to 3 fit", [](ID3D11DeviceContext*, pdxContextTest&) {},
         [](ID3D11DeviceContext* c) { c->DrawIndexed(6, 0, 0); }, true},
        {"a fifth vertex does not", [](ID3D11DeviceContext*, pdxContextTest&) {},
         [](ID3D11DeviceContext* c) { c->Draw(4, 1); }, false},
        {"a base vertex pushes index 3 out", [](ID3D11DeviceContext*, pdxContextTest&) {},
         [](ID3D11DeviceContext* c) { c->DrawIndexed(6, 0, 1); }, false},
        {"seven indices run past the index buffer", [](ID3D11DeviceContext*, pdxContextTest&) {},
         [](ID3D11DeviceContext* c) { c->DrawIndexed(7, 0, 0); }, false},
        {"undefined topology",
         [](ID3D11DeviceContext* c, pdxContextTest&) { c->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED); },
         [](ID3D11DeviceContext* c) { c->Draw(3, 0); }, false},
        {"patch list without tessellation",
         [](ID3D11DeviceContext* c, pdxContextTest&)
         { c->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_3_CONTROL_POINT_PATCHLIST); },
         [](ID3D11DeviceContext* c) { c->Draw(3, 0); }, false},
        {"no vertex shader", [](ID3D11DeviceContext* c, pdxContextTest&) { c->VSSetShader(nullptr, nullptr, 0); },
         [](ID3D11DeviceContext* c) { c->Draw(3, 0); }, false},
        {"no input layout", [](ID3D11DeviceContext* c, pdxContextTest&) { c->IASetInputLayout(nullptr); },
         [](ID3D11DeviceContext* c) { c->Draw(3, 0); }, false},
        {"colour slot empty",
         [](ID3D11DeviceContext* c, pdxContextTest&)
         {
             // Slot 1 feeds COLOR, so emptying it leaves the layout with an element that has no
             // source, while the position in slot 0 stays bound.
             ID3D11Buffer* none = nullptr;
             const UINT zero = 0;
             c->IASetVertexBuffers(1, 1, &none, &zero, &zero);
         },
         [](ID3D11DeviceContext* c) { c->Draw(3, 0); }, false},
        {"no index buffer",
         [](ID3D11DeviceContext* c, pdxContextTest&) { c->IASetIndexBuffer(nullptr, DXGI_FORMAT_UNKNOWN, 0); },
         [](ID3D11DeviceContext* c) { c->DrawIndexed(3, 0, 0); }, false},
        {"four instances of four vertices", [](ID3D11DeviceContext*, pdxContextTest&) {},
         [](ID3D11DeviceContext* c) { c->DrawInstanced(4, 4, 0, 0); }, true},
    };
    for (const Case& c : cases)
    {
        // Clearing and binding again undoes the break of the row before, and dropping old errors
        // makes the check below speak for this row alone.
        m_context->ClearState();
        pdxClearErrors(m_context.get());
        bindGeometry(m_context.get());
        c.m_break(m_context.get(), *this);
        // The count keeps running across rows, so the difference is compared. The instanced row
        // also adds one: four instances are still a single draw.
        const uint32_t before = pdxGetStats(m_context.get()).m_draws;
        c.m_draw(m_context.get());
        EXPECT_EQ(pdxGetStats(m_context.get()).m_draws - before, c.m_valid ? 1u : 0u) << c.m_what;
        EXPECT_EQ(errors().empty(), c.m_valid) << c.m_what;
    }
}

// Checks element lists against the vertex signature. The out pointer is null throughout, which
// asks Direct3D to validate without making a layout: success is then S_FALSE, not S_OK, and no
// object has to be released.
TEST_F(pdxContextTest, InputLayoutMustCoverTheVertexSignature)
{
    const D3D11_INPUT_ELEMENT_DESC positionOnly[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0}};
    // A UINT format reaches the shader as integers, which does not match the float COLOR of the
    // signature even though the component count is right.
    const D3D11_INPUT_ELEMENT_DESC colourAsUint[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"COLOR", 0, DXGI_FORMAT_R8G8B8A8_UINT, 1, 0, D3D11_INPUT_PER_VERTEX_DATA, 0}};
    // The accepted list: semantic names match regardless of case, and an element that the shader
    // does not read, here SV_InstanceID, is allowed.
    const D3D11_INPUT_ELEMENT_DESC withInstanceId[] = {
        {"position", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"COLOR", 0, DXGI_FORMAT_R8G8B8A8_UNORM, 1, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"SV_InstanceID", 0, DXGI_FORMAT_R32_UINT, 2, 0, D3D11_INPUT_PER_INSTANCE_DATA, 1}};
    // BC1 packs 4 x 4 texel blocks, so it has no meaning as the format of a single vertex element.
    const D3D11_INPUT_ELEMENT_DESC blockFormat[] = {
        {"POSITION", 0, DXGI_FORMAT_BC1_UNORM, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0}};
    const void* code = m_vsCode.data();
    const size_t size = m_vsCode.size();
    EXPECT_EQ(m_device->CreateInputLayout(positionOnly, 1, code, size, nullptr), E_INVALIDARG);
    EXPECT_EQ(m_device->CreateInputLayout(colourAsUint, 2, code, size, nullptr), E_INVALIDARG);
    EXPECT_EQ(m_device->CreateInputLayout(withInstanceId, 3, code, size, nullptr), S_FALSE);
    EXPECT_EQ(m_device->CreateInputLayout(blockFormat, 1, code, size, nullptr), E_INVALIDARG);

    // The bytecode must be a whole vertex-shader container.
    const std::vector<uint8_t> pixel = pdxBuildBytecode(PDX_STAGE_PIXEL, kPositionColour);
    // The elements are the list accepted above, so the container alone decides: first the wrong
    // stage with the right inputs, then a vertex container short of its last byte.
    EXPECT_EQ(m_device->CreateInputLayout(withInstanceId, 3, pixel.data(), pixel.size(), nullptr), E_INVALIDARG);
    EXPECT_EQ(m_device->CreateInputLayout(withInstanceId, 3, code, size - 1, nullptr), E_INVALIDARG);
}

// Parses the fixture's vertex container, then damages copies of it to show that a partial or
// inconsistent container is refused, by the parser and by the device calls that take bytecode.
TEST_F(pdxContextTest, BytecodeContainersAreCheckedWhole)
{
    pdxBytecodeInfo info;
    ASSERT_TRUE(pdxParseBytecode(m_vsCode.data(), m_vsCode.size(), info));
    EXPECT_EQ(info.m_stage, PDX_STAGE_VERTEX);
    ASSERT_EQ(info.m_inputs.size(), 2u);
    EXPECT_EQ(info.m_inputs[1].m_semantic, "COLOR");
    EXPECT_EQ(std::string(info.m_payload.begin(), info.m_payload.end()), "vs");
    // The shader gives back the very bytes it was created from, header and signature included.
    EXPECT_EQ(pdxGetShaderBytecode(m_vs.get()), m_vsCode);

    // Every truncation is refused, and so is a count that claims more
    // inputs than the bytes hold.
    for (size_t length = 0; length < m_vsCode.size(); ++length)
        EXPECT_FALSE(pdxParseBytecode(m_vsCode.data(), length, info)) << length;
    // The damage is done to a copy, because m_vsCode is still needed intact for the hull shader
    // check below.
    std::vector<uint8_t> inflated = m_vsCode;
    inflated[12] = 0xFF;
    EXPECT_FALSE(pdxParseBytecode(inflated.data(), inflated.size(), info));
    pdxOwned<ID3D11VertexShader> refused;
    EXPECT_EQ(m_device->CreateVertexShader(inflated.data(), inflated.size(), nullptr, refused.put()), E_INVALIDARG);
    EXPECT_EQ(m_device->CreateHullShader(m_vsCode.data(), m_vsCode.size(), nullptr, nullptr), E_INVALIDARG)
        << "a vertex container is no hull shader";
}

// Follows one command list from recording to two executions. Draw count, texture contents and
// pipeline state are read before and after each stage, so work that leaks to the device too early,
// or state left behind by a replay, shows up.
TEST_F(pdxContextTest, DeferredRecordingChangesNothingUntilExecuted)
{
    pdxOwned<ID3D11DeviceContext> deferred;
    ASSERT_EQ(m_device->CreateDeferredContext(0, deferred.put()), S_OK);
    EXPECT_EQ(deferred->GetType(), D3D11_DEVICE_CONTEXT_DEFERRED);
    pdxOwned<ID3D11Buffer> dynamic(
        makeBuffer(16, D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_WRITE));
    const D3D11_TEXTURE2D_DESC desc = textureDesc(2, 2, 1, DXGI_FORMAT_R8G8B8A8_UNORM);
    pdxOwned<ID3D11Texture2D> texture;
    ASSERT_EQ(m_device->CreateTexture2D(&desc, nullptr, texture.put()), S_OK);

    bindGeometry(deferred.get());
    deferred->DrawIndexed(6, 0, 0);
    const uint8_t texels[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // The null box updates the whole 2 x 2 texture. A row is two texels of four bytes, hence the
    // pitch of 8; the depth pitch means nothing for a 2D texture.
    deferred->UpdateSubresource(texture.get(), 0, nullptr, texels, 8, 0);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    // A deferred context cannot read back, because its commands have not run. Its first map of a
    // dynamic resource must discard, which gives fresh memory to write into.
    EXPECT_EQ(deferred->Map(dynamic.get(), 0, D3D11_MAP_READ, 0, &mapped), E_INVALIDARG);
    ASSERT_EQ(deferred->Map(dynamic.get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), S_OK);
    std::memset(mapped.pData, 0x5A, 16);
    deferred->Unmap(dynamic.get(), 0);
    // While recording, the deferred context tracks state of its own, just as the immediate one
    // does.
    EXPECT_EQ(pdxGetPipelineState(deferred.get()).m_inputLayout, m_layout.get());

    pdxOwned<ID3D11CommandList> list;
    ASSERT_EQ(deferred->FinishCommandList(FALSE, list.put()), S_OK);
    EXPECT_EQ(pdxGetPipelineState(deferred.get()).m_inputLayout, nullptr) << "finishing resets the deferred state";
    // The immediate context runs its commands directly and has nothing to finish into a list.
    EXPECT_EQ(m_context->FinishCommandList(FALSE, nullptr), DXGI_ERROR_INVALID_CALL);

    // Nothing reached the device yet.
    EXPECT_EQ(pdxGetStats(m_context.get()).m_draws, 0u);
    // The texture was created without initial data and still reads as zeros, so the recorded
    // update has not run.
    EXPECT_EQ(readBack(texture.get(), 0, 8, 2), std::vector<uint8_t>(16, 0));

    // Execution replays on the immediate context from the default state and
    // leaves it cleared.
    m_context->PSSetShader(m_ps.get(), nullptr, 0);
    // FALSE means that the caller's state is not put back: the pixel shader bound just before is
    // gone afterwards.
    m_context->ExecuteCommandList(list.get(), FALSE);
    EXPECT_EQ(pdxGetStats(m_context.get()).m_draws, 1u);
    EXPECT_EQ(pdxGetStats(m_context.get()).m_executed, 1u);
    EXPECT_EQ(pdxGetPipelineState(m_context.get()).m_stages[PDX_STAGE_PIXEL].m_shader, nullptr);
    EXPECT_EQ(readBack(texture.get(), 0, 8, 2), std::vector<uint8_t>(texels, texels + 16));
    // The dynamic buffer cannot be mapped for reading, so its contents are copied to a staging
    // buffer first. Finding 0x5A in the last of the 16 bytes shows that the data written during
    // recording travelled with the list.
    pdxOwned<ID3D11Buffer> staging(makeBuffer(16, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ));
    m_context->CopyResource(staging.get(), dynamic.get());
    ASSERT_EQ(m_context->Map(staging.get(), 0, D3D11_MAP_READ, 0, &mapped), S_OK);
    EXPECT_EQ(static_cast<uint8_t*>(mapped.pData)[15], 0x5A);
    m_context->Unmap(staging.get(), 0);

    // A list executes as often as asked; restoring keeps the caller's state.
    m_context->PSSetShader(m_ps.get(), nullptr, 0);
    // The same list plays again and adds a second draw. With TRUE the pixel shader bound before
    // the call is still there after it.
    m_context->ExecuteCommandList(list.get(), TRUE);
    EXPECT_EQ(pdxGetStats(m_context.get()).m_draws, 2u);
    EXPECT_EQ(pdxGetPipelineState(m_context.get()).m_stages[PDX_STAGE_PIXEL].m_shader, m_ps.get());
    EXPECT_TRUE(errors().empty());
    EXPECT_EQ(pdxGetCallLog(m_context.get()).back(), "ExecuteCommandList(1)");
}

// Runs a named and an unnamed list with tracing on, then the named one with tracing off, and
// compares the whole call log.
TEST_F(pdxContextTest, ATracedReplayNamesTheListItPlays)
{
    pdxOwned<ID3D11DeviceContext> deferred;
    ASSERT_EQ(m_device->CreateDeferredContext(0, deferred.put()), S_OK);
    pdxOwned<ID3D11CommandList> named, plain;
    // One recorded ClearState gives each list a single command that the trace can show.
    deferred->ClearState();
    ASSERT_EQ(deferred->FinishCommandList(FALSE, named.put()), S_OK);
    deferred->ClearState();
    ASSERT_EQ(deferred->FinishCommandList(FALSE, plain.put()), S_OK);
    const char name[] = "LightsCmdList";
    // The size leaves out the terminating zero, so 13 characters are stored as the name.
    ASSERT_EQ(named->SetPrivateData(WKPDID_D3DDebugObjectName, sizeof(name) - 1, name), S_OK);
    pdxClearCallLog(m_context.get());
    pdxSetReplayTrace(true);
    m_context->ExecuteCommandList(named.get(), FALSE);
    m_context->ExecuteCommandList(plain.get(), FALSE);
    // The switch takes no context, so it is not tied to this fixture's device; it has to be turned
    // off again here.
    pdxSetReplayTrace(false);
    m_context->ExecuteCommandList(named.get(), FALSE);
    // A traced replay appends the list's name, if it has one, and then logs the recorded calls
    // indented by two spaces. The number in brackets is the restore flag, 0 for FALSE.
    const std::vector<std::string> expected = {"ExecuteCommandList(0) LightsCmdList", "  ClearState()",
                                               "ExecuteCommandList(0)", "  ClearState()", "ExecuteCommandList(0)"};
    EXPECT_EQ(pdxGetCallLog(m_context.get()), expected) << "untraced, the entry stays as it was";
}

TEST_F(pdxContextTest, EmulatedDeferredUpdatesOffsetTheSourceThemselves)
{
    // Without driver command lists a deferred update with a box takes the
    // start of the whole image and finds the box in it.
    pdxAdapterConfig emulated = pdxDefaultAdapter();
    emulated.m_driverCommandLists = false;
    // A fatal assertion inside a helper only leaves the helper, so this wrapper is needed to stop
    // the test as well. The shaders and buffers from SetUp predate the new device, and the test
    // binds none of them.
    ASSERT_NO_FATAL_FAILURE(recreateDevice(emulated));
    pdxOwned<ID3D11DeviceContext> deferred;
    ASSERT_EQ(m_device->CreateDeferredContext(0, deferred.put()), S_OK);
    const D3D11_TEXTURE2D_DESC desc = textureDesc(4, 2, 1, DXGI_FORMAT_R8G8B8A8_UNORM);
    pdxOwned<ID3D11Texture2D> texture;
    ASSERT_EQ(m_device->CreateTexture2D(&desc, nullptr, texture.put()), S_OK);
    // 4 x 2 texels of four bytes make 32 bytes. They count from 1 to 32, so no source byte can be
    // mistaken for the zeros of the untouched texture.
    std::vector<uint8_t> image(32);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>(i + 1);
    // Left 2, top 1, front 0, right 4, bottom 2, back 1: the two right-hand texels of the second
    // row.
    const D3D11_BOX box{2, 1, 0, 4, 2, 1};
    // The pointer is the start of the image, not of the box. The box begins at 1 * 16 + 2 * 4 =
    // byte 24 of the source.
    deferred->UpdateSubresource(texture.get(), 0, &box, image.data(), 16, 0);
    pdxOwned<ID3D11CommandList> list;
    ASSERT_EQ(deferred->FinishCommandList(FALSE, list.put()), S_OK);
    m_context->ExecuteCommandList(list.get(), FALSE);
    // Bytes 24 to 31 must hold 25 to 32. Had the source been read from its start, they would hold
    // 1 to 8 instead.
    std::vector<uint8_t> expected(32, 0);
    std::copy(image.begin() + 24, image.end(), expected.begin() + 24);
    EXPECT_EQ(readBack(texture.get(), 0, 16, 2), expected);
}

// Five vertices are one more than the buffers hold, yet recording goes on normally. The replay
// then counts no draw and the error list holds a single entry.
TEST_F(pdxContextTest, DeferredDrawsAreValidatedWhenReplayed)
{
    pdxOwned<ID3D11DeviceContext> deferred;
    ASSERT_EQ(m_device->CreateDeferredContext(0, deferred.put()), S_OK);
    bindGeometry(deferred.get());
    deferred->Draw(5, 0);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    pdxOwned<ID3D11Buffer> dynamic(
        makeBuffer(16, D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_WRITE));
    // The map is left open on purpose, so that the first attempt to finish is refused.
    ASSERT_EQ(deferred->Map(dynamic.get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), S_OK);
    pdxOwned<ID3D11CommandList> list;
    EXPECT_EQ(deferred->FinishCommandList(FALSE, list.put()), DXGI_ERROR_INVALID_CALL)
        << "a list cannot finish with a map open";
    // The refused finish does not throw the recording away: once unmapped, the same context
    // finishes a list that still contains the draw.
    deferred->Unmap(dynamic.get(), 0);
    ASSERT_EQ(deferred->FinishCommandList(FALSE, list.put()), S_OK);
    m_context->ExecuteCommandList(list.get(), FALSE);
    EXPECT_EQ(pdxGetStats(m_context.get()).m_draws, 0u);
    EXPECT_EQ(errors().size(), 1u);
}

} // namespace

namespace
{
// Adds nothing to the fixture; it gives the threaded test a suite name of its own with the same
// scene.
class pdxThreadedRecordingTest : public pdxContextTest
{
};

TEST_F(pdxThreadedRecordingTest, DeferredContextsRecordOnTheirOwnThreads)
{
    // Each thread records into its own deferred context while making
    // objects on the shared device; the immediate context runs them all.
    constexpr int kThreads = 4;
    // Sized before the threads start and never grown, so each thread can write its own element
    // without a lock.
    std::vector<ID3D11CommandList*> lists(kThreads, nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(
            [this, t, &lists]
            {
                ID3D11DeviceContext* deferred = nullptr;
                // An early return leaves this thread's element null, which the main thread's
                // assertion turns into a test failure.
                if (FAILED(m_device->CreateDeferredContext(0, &deferred)))
                    return;
                for (int i = 0; i < 20; ++i)
                {
                    ID3D11Buffer* buffer =
                        makeBuffer(16, D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_WRITE);
                    D3D11_MAPPED_SUBRESOURCE mapped{};
                    if (SUCCEEDED(deferred->Map(buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped)))
                    {
                        std::memset(mapped.pData, t, 16);
                        deferred->Unmap(buffer, 0);
                    }
                    bindGeometry(deferred);
                    deferred->DrawIndexed(6, 0, 0);
                    // The test gives up its reference while the recorded map still needs the
                    // buffer, so the command list has to keep it alive until it is played.
                    buffer->Release();
                }
                deferred->FinishCommandList(FALSE, &lists[t]);
                deferred->Release();
            });
    // Joining makes the finished lists visible to this thread, and from here on only one thread
    // uses the immediate context.
    for (std::thread& thread : threads)
        thread.join();
    for (ID3D11CommandList* list : lists)
    {
        ASSERT_NE(list, nullptr);
        m_context->ExecuteCommandList(list, FALSE);
        list->Release();
    }
    // Four lists of 20 draws each make 80, so a lost or refused draw on one thread changes the
    // sum.
    EXPECT_EQ(pdxGetStats(m_context.get()).m_draws, 4u * 20u);
    EXPECT_TRUE(errors().empty());
}

} // namespace
