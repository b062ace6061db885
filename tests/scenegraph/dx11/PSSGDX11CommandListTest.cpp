// Direct3D 11 command lists on the graphics stand-in: recording on a
// deferred context and replaying on the immediate one, primitive topologies
// (the undrawable ones reported), index-source draws, target and depth-view
// selection, and the back-buffer surface's clears.
#include "scenegraph/dx11/PSSGDX11CommandList.h"

#include "scenegraph/core/PSSGRenderDataType.h"
#include "scenegraph/dx11/PSSGDX11ConstantBuffer.h"
#include "scenegraph/dx11/PSSGDX11PlatformData.h"
#include "scenegraph/dx11/PSSGDX11RenderDevice.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/render/PSSGRenderTarget.h"
#include "scenegraph/renderdata/PSSGRenderIndexSource.h"

#include "tests/scenegraph/dx11/PSSGDX11TestSupport.h"

#include <cstring>
#include <memory>

using namespace PSSG;
using namespace Platform;
using namespace PlatformTest;

namespace
{
using Log = std::vector<std::string>;

// Gives each test a device, an immediate context, a clean back buffer and an immediate list
// drawing through that context. Tests work in a fixed rhythm: sent() empties the call log, the
// list is asked for something, and the next sent() shows which Direct3D calls came of it. The
// helpers build targets whose views are already in place and whose dirty flags are zero, since the
// list leaves dirty targets unbound.
class PDX11CommandListTest : public PSSGDX11Test::DeviceFixture
{
protected:
    void SetUp() override
    {
        // The base must run first because the lines below use the device and context it provides.
        // The back buffer has to exist before the list, which takes it in its constructor.
        DeviceFixture::SetUp();
        const std::vector<uint8_t> vs = pdxBuildBytecode(PDX_STAGE_VERTEX, {});
        ASSERT_EQ(S_OK, m_device->CreateVertexShader(vs.data(), vs.size(), nullptr, m_vertexShader.put()));
        m_backBuffer = colourTarget("rt_backBuffer");
        m_list = std::make_unique<PDX11ImmediateCommandList>(nullptr, m_context.get(), 0, m_backBuffer, nullptr);
        m_list->createConstantBuffers(m_device.get());
    }
    void TearDown() override
    {
        // The list holds the context as a plain pointer, so it goes while the context still lives.
        // ClearState then makes the context let go of what is bound, before the shader and finally
        // the device fixture are torn down.
        m_list.reset();
        m_context->ClearState();
        m_vertexShader.reset();
        DeviceFixture::TearDown();
    }

    // Hands back the calls logged since the last take and empties the log, so a bare sent()
    // discards setup calls. Without an argument it reads the immediate context.
    Log sent(ID3D11DeviceContext* context = nullptr)
    {
        context = context != nullptr ? context : m_context.get();
        return PlatformTest::takeCallLog(context);
    }
    // Messages gathered for the immediate context; the draw-count checks print the first one when
    // they fail.
    const std::vector<std::string>& errors() { return pdxGetErrors(m_context.get()); }

    // Reading back leaves nothing in the call log.
    std::vector<uint8_t> readBuffer(ID3D11Buffer* buffer, uint32_t bytes)
    {
        // The read-back runs on the same immediate context as the calls under test, so its own
        // calls would show up in the next sent(). Clearing the log also drops entries not yet
        // taken, so take those before reading back.
        std::vector<uint8_t> result = PSSGDX11Test::readBuffer(m_device.get(), m_context.get(), buffer, bytes);
        pdxClearCallLog(m_context.get());
        return result;
    }
    std::vector<uint8_t> readTexture(ID3D11Texture2D* texture, uint32_t bytes)
    {
        std::vector<uint8_t> result = PSSGDX11Test::readTexture(m_device.get(), m_context.get(), texture, bytes);
        pdxClearCallLog(m_context.get());
        return result;
    }

    // Compares whole entries, not parts of them. It suits draws and copies, where flushed state
    // adds further entries to the log; tests that expect one exact call compare the full log
    // instead.
    static bool contains(const Log& log, const std::string& entry)
    {
        return std::find(log.begin(), log.end(), entry) != log.end();
    }

    ID3D11Texture2D* texture2D(DXGI_FORMAT format, UINT bind)
    {
        // 4 x 4 texels, one mip level, one array slice, one sample per texel. The caller owns the
        // returned reference; a failed creation is recorded by the EXPECT and leaves the pointer
        // null.
        const D3D11_TEXTURE2D_DESC desc{4, 4, 1, 1, format, {1, 0}, D3D11_USAGE_DEFAULT, bind, 0, 0};
        ID3D11Texture2D* texture = nullptr;
        EXPECT_EQ(S_OK, m_device->CreateTexture2D(&desc, nullptr, &texture));
        return texture;
    }
    ID3D11DepthStencilView* depthView()
    {
        // The local owner drops its texture reference on return. The view keeps its resource alive
        // by itself, so the returned view stays usable.
        pdxOwned<ID3D11Texture2D> texture(texture2D(DXGI_FORMAT_D24_UNORM_S8_UINT, D3D11_BIND_DEPTH_STENCIL));
        ID3D11DepthStencilView* view = nullptr;
        EXPECT_EQ(S_OK, m_device->CreateDepthStencilView(texture.get(), nullptr, &view));
        return view;
    }

    // A 4 x 4 colour target with a clean render-target view; its texture is
    // kept for reading back.
    PRenderTarget* colourTarget(const char* name, ID3D11Texture2D** texture = nullptr)
    {
        PRenderTarget* target = make<PRenderTarget>(name);
        EXPECT_EQ(PE_RESULT_NO_ERROR, target->setSize(4, 4, PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM, 0));
        pdxOwned<ID3D11Texture2D> resource(texture2D(DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET));
        ID3D11RenderTargetView* view = nullptr;
        EXPECT_EQ(S_OK, m_device->CreateRenderTargetView(resource.get(), nullptr, &view));
        auto* data = new PDX11RenderTargetData(nullptr, target);
        // The view is not released here: the reference from the create call goes to the platform
        // data.
        data->setView(view);
        target->setPlatformData(data);
        // Zero flags mark the target as up to date. With a dirty flag left set, the list would
        // bind and clear nothing for it.
        target->setDirtyFlags(0);
        if (texture != nullptr)
        {
            *texture = resource.get();
            // The local owner releases its reference when the function returns, so the caller
            // needs one of its own. Callers put it in a pdxOwned, which releases it.
            resource->AddRef();
        }
        return target;
    }
    // A depth target with a main view, the three read-only views and four
    // slice views of masks 1, 2, 4 and 8.
    PRenderTarget* depthTarget(const char* name)
    {
        PRenderTarget* target = make<PRenderTarget>(name);
        EXPECT_EQ(PE_RESULT_NO_ERROR, target->setSize(4, 4, PTexture::PE_TEXEL_FORMAT_DEPTH24, 0));
        auto* data = new PDX11RenderTargetData(nullptr, target);
        // Each call to depthView() makes a new texture and view, so the main, read-only and slice
        // views are all different pointers. Comparing pointers is then enough to tell which one
        // was selected.
        data->setView(depthView());
        for (uint32_t i = 0; i < PDX11RenderTargetData::PREADONLY_COUNT; ++i)
            data->setReadOnlyView(PDX11RenderTargetData::PReadOnlyView(i), depthView());
        for (uint32_t i = 0; i < 4; ++i)
            data->addSlice(depthView(), 1u << i);
        target->setPlatformData(data);
        target->setDirtyFlags(0);
        return target;
    }
    static PDX11RenderTargetData* dataOf(PRenderTarget* target)
    {
        // The cast is unchecked, so pass only targets whose platform data is a
        // PDX11RenderTargetData, as colourTarget() and depthTarget() set it.
        return static_cast<PDX11RenderTargetData*>(target->getPlatformData());
    }

    pdxOwned<ID3D11VertexShader> m_vertexShader;
    PRenderTarget* m_backBuffer = nullptr;
    std::unique_ptr<PDX11ImmediateCommandList> m_list;
};

// Follows one draw from recording to replay: the binding carries the targets into begin(),
// receives the command list and statistics in finish(), and is handed to the immediate list for
// execution. The constants are read back at the end to show that the upload travelled with the
// recording.
TEST_F(PDX11CommandListTest, DeferredRecordingReplaysOnTheImmediateContext)
{
    // Declared before the list that keeps its plain pointer, so it is destroyed after that list.
    pdxOwned<ID3D11DeviceContext> deferredContext;
    ASSERT_EQ(S_OK, m_device->CreateDeferredContext(0, deferredContext.put()));
    PDX11CommandList deferred(nullptr, deferredContext.get(), true, 0);
    deferred.createConstantBuffers(m_device.get());
    ID3D11Texture2D* texture = nullptr;
    PRenderTargets targets;
    targets.m_viewport = PRenderRect{0, 0, 4, 4};
    targets.m_colour[0] = colourTarget("offscreen", &texture);
    pdxOwned<ID3D11Texture2D> offscreen(texture);
    PDX11CommandBinding* binding = nullptr;
    ASSERT_TRUE(deferred.createBindings(&binding, 1, "shadows", targets));
    EXPECT_EQ(PCommandBinding::PKIND_LIST, binding->getKind());
    EXPECT_STREQ("shadows", binding->getName());

    // Record: instancing constants uploaded and bound, one draw.
    deferred.begin(binding);
    PDX11ConstantBufferPool* instancing = deferred.getInstancingConstants();
    // 80 bytes of one recognisable value, looked for again in the device buffer after the replay.
    std::memset(instancing->getData(), 0x42, 80);
    ASSERT_TRUE(deferred.uploadConstants(instancing, 0, 80));
    // State set through the cache is pending until a draw flushes it, so the shader has to be set
    // before drawPrimitives().
    deferred.getStateCache().setVertexShader(m_vertexShader.get());
    deferred.bindConstants(PDX11_STAGE_VERTEX, instancing);
    ASSERT_TRUE(deferred.drawPrimitives(PPRIMITIVE_TRIANGLES, 0, 3));
    EXPECT_EQ(instancing->getCurrentBuffer(),
              pdxGetPipelineState(deferredContext.get()).m_stages[PDX_STAGE_VERTEX].m_constantBuffers[4])
        << "instancing constants sit in the slot of their kind";
    // Closes the recording: the command list and the count of one draw move into the binding,
    // while the immediate context has still seen no draw.
    ASSERT_TRUE(deferred.finish(binding));
    ASSERT_NE(nullptr, binding->getCommandList());
    EXPECT_EQ(1u, binding->getStatistics().m_draws);
    EXPECT_EQ(0u, pdxGetStats(m_context.get()).m_draws) << "nothing runs before execution";

    // Empties the log so that the comparison after execution sees the replay alone.
    sent();
    m_list->executeBindings(&binding, 1);
    // The 0 is the RestoreContextState argument, FALSE. Direct3D then leaves the immediate context
    // in its cleared state instead of restoring the earlier one, which is why the state cache must
    // have its bits dirty below.
    EXPECT_EQ(Log{"ExecuteCommandList(0)"}, sent());
    const pdxContextStats stats = pdxGetStats(m_context.get());
    EXPECT_EQ(1u, stats.m_executed);
    EXPECT_EQ(1u, stats.m_draws) << (errors().empty() ? "" : errors().front());
    // The immediate list adds the binding's recorded statistics to its own, so a replayed draw is
    // counted there as well.
    EXPECT_EQ(1u, m_list->getStatistics().m_draws);
    EXPECT_EQ(PDX11StateCache::s_dirtyTargets | PDX11StateCache::s_dirtyShaders | PDX11StateCache::s_dirtyAll,
              m_list->getStateCache().getDirtyBits())
        << "the executed list cleared the context state";

    // The upload reached the instancing buffer chosen for 80 bytes.
    ID3D11Buffer* chosen = instancing->getCurrentBuffer();
    D3D11_BUFFER_DESC desc{};
    chosen->GetDesc(&desc);
    // The upload size is not the buffer size: 80 bytes land in a 128-byte buffer, the next power
    // of two. The pool's current buffer is the one chosen during recording, so it is the one to
    // read back.
    EXPECT_EQ(128u, desc.ByteWidth);
    const std::vector<uint8_t> bytes = readBuffer(chosen, 80);
    EXPECT_EQ(std::vector<uint8_t>(80, 0x42), bytes);

    // The binding stays with the immediate list until taken; it belongs to
    // the deferred list either way.
    EXPECT_EQ(1u, m_list->getExecutedBindingCount());
    CommonCore::tvVector<PDX11CommandBinding*> taken;
    // Moves the executed bindings into the vector and leaves the list's own count at zero.
    m_list->takeExecutedBindings(taken);
    ASSERT_EQ(1u, taken.size());
    EXPECT_EQ(binding, taken[0]);
    EXPECT_EQ(0u, m_list->getExecutedBindingCount());

    // A list destroyed while its binding is still executed leaves no
    // dangling entry behind.
    m_list->executeBindings(&binding, 1);
}

// Covers a binding without targets and a recording whose command list cannot be made. finish()
// must then return false, leave the binding without a command list and name the binding in the
// error.
TEST_F(PDX11CommandListTest, FailedRecordingIsReportedAndFreeBindingsSetNoTargets)
{
    pdxOwned<ID3D11DeviceContext> deferredContext;
    ASSERT_EQ(S_OK, m_device->CreateDeferredContext(0, deferredContext.put()));
    PDX11CommandList deferred(nullptr, deferredContext.get(), true, 0);
    // No delete follows in this test: executing the binding passes its ownership to the immediate
    // list.
    auto* free = new PDX11CommandBinding("cmdBinding", PCommandBinding::PKIND_FREE);
    EXPECT_TRUE(free->hasNoTargets());

    deferred.begin(free);
    deferred.flushState();
    EXPECT_EQ(nullptr, pdxGetPipelineState(deferredContext.get()).m_renderTargets[0]);
    // Set up just before finish(), the step that asks the context for the command list, so that
    // begin() and flushState() run undisturbed.
    pdxInjectFault(PDX_FAULT_COMMAND_LIST, E_OUTOFMEMORY);
    // Overwrites older messages, so the search below can only match an error raised by finish().
    // Other tests use the same step for the same reason.
    PError::setLastError("none");
    EXPECT_FALSE(deferred.finish(free));
    EXPECT_EQ(nullptr, free->getCommandList());
    EXPECT_NE(nullptr, std::strstr(PError::getLastError(), "cmdBinding"));

    // Executed free bindings belong to the immediate list until taken.
    m_list->executeBindings(&free, 1);
    EXPECT_EQ(1u, m_list->getExecutedBindingCount());
}

// The topology table is checked directly through getTopology(), then through draws, where a
// primitive without a topology must be refused before anything reaches the context.
TEST_F(PDX11CommandListTest, PrimitivesMapToTopologiesAndUndrawableOnesAreReported)
{
    m_list->getStateCache().setVertexShader(m_vertexShader.get());
    const struct
    {
        uint32_t m_primitive;
        D3D11_PRIMITIVE_TOPOLOGY m_topology;
    } drawable[] = {
        {PPRIMITIVE_POINTS, D3D11_PRIMITIVE_TOPOLOGY_POINTLIST},
        {PPRIMITIVE_LINES, D3D11_PRIMITIVE_TOPOLOGY_LINELIST},
        {PPRIMITIVE_LINESTRIP, D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP},
        {PPRIMITIVE_TRIANGLES, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST},
        {PPRIMITIVE_TRIANGLESTRIP, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP},
        {PPRIMITIVE_PATCH1, D3D11_PRIMITIVE_TOPOLOGY_1_CONTROL_POINT_PATCHLIST},
        {PPRIMITIVE_PATCH5, D3D11_PRIMITIVE_TOPOLOGY_5_CONTROL_POINT_PATCHLIST},
    };
    for (const auto& c : drawable)
        EXPECT_EQ(c.m_topology, PDX11CommandList::getTopology(c.m_primitive)) << c.m_primitive;

    sent();
    EXPECT_TRUE(m_list->drawPrimitives(PPRIMITIVE_TRIANGLES, 0, 3));
    // Looks for one entry instead of comparing the whole log, because the first draw also sends
    // the pending shader and topology.
    EXPECT_TRUE(contains(sent(), "Draw(3,0)"));
    // Values for which no draw is possible, tried plain and instanced. The empty log shows that
    // the check comes before state is flushed.
    for (uint32_t primitive : {2u, 6u, 7u, 8u, 9u, 15u, 200u})
    {
        SCOPED_TRACE(primitive);
        PError::setLastError("none");
        EXPECT_FALSE(m_list->drawPrimitives(primitive, 0, 3));
        EXPECT_FALSE(m_list->drawPrimitivesInstanced(primitive, 0, 3, 2));
        EXPECT_NE(nullptr, std::strstr(PError::getLastError(), "cannot be drawn"));
        EXPECT_EQ(Log{}, sent()) << "nothing sent";
    }
    // The fourteen refused calls, seven values times two, leave the count at the single triangle
    // draw.
    EXPECT_EQ(1u, m_list->getStatistics().m_draws);
}

// An index source draws only once it has a device buffer and zero dirty flags. The test starts
// without the buffer, supplies it by hand, then takes drawability away again through the primitive
// and through a source with no content.
TEST_F(PDX11CommandListTest, IndexSourcesDrawFromTheirCleanBufferWithTheirIndexFormat)
{
    m_list->getStateCache().setVertexShader(m_vertexShader.get());
    PRenderIndexSource* source = make<PRenderIndexSource>("indices");
    ASSERT_EQ(PE_RESULT_NO_ERROR,
              source->setFormat(&PDataTypeInfo::s_builtIn[PDATATYPE_USHORT], 6, PPRIMITIVE_TRIANGLES));
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    // Fills the source's own copy of the indices. The device buffer is created from the same array
    // further down, so both hold the same 12 bytes.
    std::memcpy(source->getData(), indices, sizeof(indices));

    sent();
    EXPECT_FALSE(m_list->drawIndexSource(source)) << "no device buffer yet";
    const D3D11_BUFFER_DESC desc{sizeof(indices), D3D11_USAGE_DEFAULT, D3D11_BIND_INDEX_BUFFER, 0, 0, 0};
    const D3D11_SUBRESOURCE_DATA initial{indices, 0, 0};
    ID3D11Buffer* buffer = nullptr;
    ASSERT_EQ(S_OK, m_device->CreateBuffer(&desc, &initial, &buffer));
    auto* data = new PDX11IndexSourceData(nullptr, source);
    // The created reference passes to the platform data, so the buffer is not released here.
    data->setBuffer(buffer);
    source->setPlatformData(data);
    source->setDirtyFlags(0);

    ASSERT_TRUE(m_list->drawIndexSource(source));
    const Log log = sent();
    EXPECT_TRUE(contains(log, "IASetIndexBuffer(57,0)")) << "16-bit indices";
    EXPECT_TRUE(contains(log, "DrawIndexed(6,0,0)"));
    // The largest of 0, 1, 2, 2, 1, 3 is 3. Drawing worked this range out from the source's own
    // indices, as nothing in the test asked for it earlier.
    EXPECT_EQ(3u, source->getMaximumIndex()) << "the range was computed first";
    ASSERT_TRUE(m_list->drawIndexSourceInstanced(source, 2));
    // Six indices for each of two instances; the start index, base vertex and first instance are
    // zero.
    EXPECT_TRUE(contains(sent(), "DrawIndexedInstanced(6,2,0,0,0)"));
    // Only the two successful draws count; the attempt without a device buffer never reached the
    // context.
    EXPECT_EQ(2u, pdxGetStats(m_context.get()).m_draws) << (errors().empty() ? "" : errors().front());

    // Direct3D 11 has no triangle-fan topology, so the source is refused although its buffer is
    // still in place.
    source->setPrimitive(PPRIMITIVE_TRIANGLEFAN);
    EXPECT_FALSE(m_list->drawIndexSource(source));
    PRenderIndexSource* empty = make<PRenderIndexSource>("empty");
    EXPECT_FALSE(m_list->drawIndexSource(empty));
    EXPECT_EQ(Log{}, sent());
}

// First checks getDepthView() alone against a table of selections, then shows what the list binds
// for a clean and for a dirty depth target.
TEST_F(PDX11CommandListTest, DepthViewsFollowTheSelectionAndDirtyTargetsBindNothing)
{
    PRenderTarget* depth = depthTarget("depth");
    PDX11RenderTargetData* data = dataOf(depth);
    // Arguments in order: slice index, slice mask, depth read-only, stencil read-only. The cases
    // that want no slice pass 0xFFFF with mask 0.
    auto selection = [](uint16_t slice, uint32_t mask, uint8_t depthReadOnly, uint8_t stencilReadOnly)
    {
        PDepthSelection result;
        result.m_sliceIndex = slice;
        result.m_sliceMask = mask;
        result.m_depthReadOnly = depthReadOnly;
        result.m_stencilReadOnly = stencilReadOnly;
        return result;
    };
    // A slice wins over the read-only flags: index 2 with mask 4 gives the slice view even with
    // both flags set. Mask 16 matches none of the slices 1, 2, 4 and 8 and gives null, with no
    // fall-back to the main view.
    const struct
    {
        const char* m_name;
        PDepthSelection m_selection;
        ID3D11DepthStencilView* m_view;
    } cases[] = {
        {"writable", PDepthSelection{}, data->getDepthStencilView()},
        {"depth read-only", selection(0xFFFF, 0, 1, 0), data->getReadOnlyView(PDX11RenderTargetData::PREADONLY_DEPTH)},
        {"stencil read-only", selection(0xFFFF, 0, 0, 1),
         data->getReadOnlyView(PDX11RenderTargetData::PREADONLY_STENCIL)},
        {"both read-only", selection(0xFFFF, 0, 1, 1),
         data->getReadOnlyView(PDX11RenderTargetData::PREADONLY_DEPTH_STENCIL)},
        {"slice of mask 4", selection(2, 4, 1, 1), data->findSlice(4)},
        {"mask no slice has", selection(2, 16, 0, 0), nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        EXPECT_EQ(c.m_view, PDX11CommandList::getDepthView(depth, c.m_selection));
    }

    PRenderTarget* colour[4] = {colourTarget("colour"), nullptr, nullptr, nullptr};
    m_list->setRenderTargets(depth, colour, PDepthSelection{});
    m_list->flushState();
    EXPECT_EQ(data->getDepthStencilView(), pdxGetPipelineState(m_context.get()).m_depthStencil);
    EXPECT_EQ(dataOf(colour[0])->getRenderTargetView(), pdxGetPipelineState(m_context.get()).m_renderTargets[0]);

    // Setting a flag makes the target stale while its views still exist, so a null binding
    // afterwards can only come from the dirty check.
    depth->setDirtyFlags(PRenderDeviceBound::c_dirtyUpload);
    m_list->setRenderTargets(depth, colour, PDepthSelection{});
    m_list->flushState();
    EXPECT_EQ(nullptr, pdxGetPipelineState(m_context.get()).m_depthStencil);
    // The list still remembers the requested target; only the view bound on the context is null.
    EXPECT_EQ(depth, m_list->getTargets().m_depth);

    PError::setLastError("none");
    // Colour slots run from 0 to 3, so 4 is the first one out of range.
    EXPECT_FALSE(m_list->setRenderTarget(4, colour[0]));
    EXPECT_NE(nullptr, std::strstr(PError::getLastError(), "slot 4"));
}

// With neither colour nor depth given, setTargets() selects the back buffer. With targets given,
// clear() acts on those and skips the ones that are not clean.
TEST_F(PDX11CommandListTest, SurfaceClearsTheCurrentTargetsAndFallsBackToTheBackBuffer)
{
    PRenderTarget* colour[4] = {nullptr, nullptr, nullptr, nullptr};
    m_list->setTargets(nullptr, colour, PDepthSelection{});
    m_list->flushState();
    EXPECT_EQ(dataOf(m_backBuffer)->getRenderTargetView(), pdxGetPipelineState(m_context.get()).m_renderTargets[0]);

    ID3D11Texture2D* texture = nullptr;
    colour[0] = colourTarget("colour", &texture);
    pdxOwned<ID3D11Texture2D> colourTexture(texture);
    PRenderTarget* depth = depthTarget("depth");
    m_list->setTargets(depth, colour, PDepthSelection{});
    m_list->setClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    m_list->setClearStencil(7);
    sent();

    m_list->clear(1);
    EXPECT_EQ(Log{"ClearRenderTargetView()"}, sent());
    // 4 x 4 texels, one row of 16 bytes after the other in the staging copy.
    const std::vector<uint8_t> row = readTexture(colourTexture.get(), 16);
    for (uint32_t i = 0; i < row.size(); i += 4)
        EXPECT_EQ((std::vector<uint8_t>{255, 0, 0, 255}), std::vector<uint8_t>(row.begin() + i, row.begin() + i + 4));
    // The mask is made of bits: 1 for colour, 2 for depth, 4 for stencil. 6 therefore becomes the
    // Direct3D flags 1 (depth) and 2 (stencil), logged as 3, followed by the stencil value 7 set
    // above.
    m_list->clear(6);
    EXPECT_EQ(Log{"ClearDepthStencilView(3,7)"}, sent());
    m_list->clear(2);
    EXPECT_EQ(Log{"ClearDepthStencilView(1,7)"}, sent());
    // Mask 7 asks for all three, but the dirty depth target drops out and only the colour clear is
    // sent.
    depth->setDirtyFlags(PRenderDeviceBound::c_dirtyCreate);
    m_list->clear(7);
    EXPECT_EQ(Log{"ClearRenderTargetView()"}, sent()) << "no clean depth target";

    int32_t width = 0;
    int32_t height = 0;
    m_list->setSurfaceViewport(0, 0, 640, 360);
    m_list->getViewportSize(&width, &height);
    EXPECT_EQ(640, width);
    EXPECT_EQ(360, height);
}

// A clear of an unordered-access view is sent only if the texture carries the bind flag. The first
// two calls have a view but no flag, so nothing goes out.
TEST_F(PDX11CommandListTest, UnorderedAccessClearsNeedTheBindFlagAndAView)
{
    PTexture* texture = make<PTexture>("computed");
    pdxOwned<ID3D11Texture2D> resource(texture2D(DXGI_FORMAT_R32_UINT, D3D11_BIND_UNORDERED_ACCESS));
    ID3D11UnorderedAccessView* view = nullptr;
    ASSERT_EQ(S_OK, m_device->CreateUnorderedAccessView(resource.get(), nullptr, &view));
    auto* data = new PDX11TextureData(nullptr, texture);
    // The platform data takes over a reference while the local owner keeps its own, hence the
    // extra one.
    resource->AddRef();
    data->setResource(resource.get());
    data->setUnorderedAccessView(view);
    texture->setPlatformData(data);
    const uint32_t values[4] = {1, 2, 3, 4};
    const float floats[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    sent();

    m_list->clearUnorderedAccessUint(texture, values);
    m_list->clearUnorderedAccessFloat(texture, floats);
    EXPECT_EQ(Log{}, sent()) << "without the bind flag";
    // Adds the flag to those already set instead of replacing them.
    texture->setBindFlags(uint8_t(texture->getBindFlags() | PRenderDeviceBound::c_bindUnorderedAccess));
    m_list->clearUnorderedAccessUint(texture, values);
    EXPECT_EQ(Log{"ClearUnorderedAccessViewUint()"}, sent());
    m_list->clearUnorderedAccessUint(make<PTexture>("no view"), values);
    EXPECT_EQ(Log{}, sent());
}

// Map types are passed as small indices that the list translates to Direct3D's values. The second
// half shows that a copy flushes pending state before it is sent.
TEST_F(PDX11CommandListTest, ResourcesMapByIndexAndCopiesComeAfterPendingState)
{
    // The dynamic buffer can be written but not read by the CPU, and the staging buffer the other
    // way round. Bytes written to the first are therefore checked by copying them to the second.
    const D3D11_BUFFER_DESC dynamicDesc{64, D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_WRITE, 0,
                                        0};
    const D3D11_BUFFER_DESC stagingDesc{64, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ, 0, 0};
    pdxOwned<ID3D11Buffer> dynamic;
    pdxOwned<ID3D11Buffer> staging;
    ASSERT_EQ(S_OK, m_device->CreateBuffer(&dynamicDesc, nullptr, dynamic.put()));
    ASSERT_EQ(S_OK, m_device->CreateBuffer(&stagingDesc, nullptr, staging.put()));
    sent();

    PDX11MappedResource mapped;
    ASSERT_TRUE(m_list->mapResource(dynamic.get(), PDX11Subresource{}, 2, &mapped));
    ASSERT_NE(nullptr, mapped.m_address);
    std::memset(mapped.m_address, 0x3C, 64);
    m_list->unmapResource(dynamic.get(), PDX11Subresource{});
    // The logged pair is the subresource and the map type; 4 is D3D11_MAP_WRITE_DISCARD.
    EXPECT_EQ((Log{"Map(0,4)", "Unmap(0)"}), sent()) << "index 2 is a discard";
    EXPECT_FALSE(m_list->mapResource(dynamic.get(), PDX11Subresource{}, 0, &mapped)) << "a dynamic buffer is not read";
    sent();
    PError::setLastError("none");
    // Index 4 has no map type behind it, so it is refused with an error before the context is
    // called.
    EXPECT_FALSE(m_list->mapResource(dynamic.get(), PDX11Subresource{}, 4, &mapped));
    EXPECT_NE(nullptr, std::strstr(PError::getLastError(), "Map index 4"));
    EXPECT_EQ(Log{}, sent());

    // Only the cache knows this topology so far; no draw follows, so the copy itself has to flush
    // it.
    m_list->getStateCache().setPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_LINELIST);
    m_list->copyResource(staging.get(), dynamic.get());
    const Log log = sent();
    // Stops the test here if nothing was logged, because back() on an empty log is undefined.
    ASSERT_FALSE(log.empty());
    EXPECT_EQ("CopyResource()", log.back());
    EXPECT_TRUE(contains(log, "IASetPrimitiveTopology(2)")) << "the pending state went first";
    ASSERT_TRUE(m_list->mapResource(staging.get(), PDX11Subresource{}, 0, &mapped));
    // Index 0 maps for reading. Byte 63 is the last of the 64 written, so finding it shows that
    // the copy reached the end.
    EXPECT_EQ(0x3C, static_cast<uint8_t*>(mapped.m_address)[63]);
    m_list->unmapResource(staging.get(), PDX11Subresource{});
}

// beginTraversal() stores the object and mask and returns the list itself. Until endTraversal(), a
// further call gets null, even with a different mask, so a caller must check the result.
TEST_F(PDX11CommandListTest, TraversalIsHandedOutOnceUntilEnded)
{
    PTexture* object = make<PTexture>("root");
    EXPECT_EQ(m_list.get(), m_list->beginTraversal(object, 5));
    EXPECT_EQ(object, m_list->getTraversalObject());
    EXPECT_EQ(5u, m_list->getTraversalMask());
    EXPECT_EQ(nullptr, m_list->beginTraversal(object, 6));
    m_list->endTraversal();
    EXPECT_NE(nullptr, m_list->beginTraversal(object, 6));
}

// A list whose texture preparation puts a device texture in place.
class PreparingList : public PDX11CommandList
{
public:
    PreparingList(PDX11RenderDevice* device, ID3D11Device* d3d, ID3D11DeviceContext* context)
        : PDX11CommandList(device, context, false, 0), m_d3d(d3d)
    {
    }
    // Stands in for the real preparation, counting calls and keeping the last request. The
    // texture's platform data must already be attached when this runs, as it is used without a
    // check. If creation fails, the texture keeps its dirty flags.
    bool prepareTexture(PTexture* texture, const PPlatformDataRequest& request) override
    {
        ++m_prepared;
        m_lastRequest = request;
        auto* data = static_cast<PDX11TextureData*>(texture->getPlatformData());
        const D3D11_TEXTURE2D_DESC desc{
            4, 4, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0};
        ID3D11Texture2D* resource = nullptr;
        if (FAILED(m_d3d->CreateTexture2D(&desc, nullptr, &resource)))
            return false;
        data->setResource(resource);
        // Without this the texture would still count as dirty, and the next getPlatformData()
        // would prepare it again.
        texture->setDirtyFlags(0);
        return true;
    }

    // Borrowed, not owned; the fixture's device outlives the list.
    ID3D11Device* m_d3d;
    int m_prepared = 0;
    PPlatformDataRequest m_lastRequest;
};

// getPlatformData() works in two steps: the device creates the data and enters it in its list for
// that type, then the command list prepares it if the object is dirty. A second request for a
// clean texture returns the same pointer.
TEST_F(PDX11CommandListTest, PlatformDataIsMadeByTheDeviceAndPreparedByTheList)
{
    PDX11RenderDevice device; // its factories need no device of their own
    PreparingList list(&device, m_device.get(), m_context.get());
    PTexture* texture = make<PTexture>("texture");
    PPlatformDataList& textures = device.getPlatformDataList(PPLATFORMDATA_LIST_TEXTURE);

    PPlatformData* data = list.getPlatformData(texture, PPlatformDataRequest{3, 1});
    ASSERT_NE(nullptr, data);
    EXPECT_EQ(&device, data->getOwner());
    EXPECT_EQ(1u, textures.getCount());
    EXPECT_EQ(64u, textures.getMemorySize()) << "4 x 4 texels of 4 bytes";
    EXPECT_EQ(1, list.m_prepared);
    // The caller's request arrives at the preparation: {3, 1} shows up there with a level count of
    // 1.
    EXPECT_EQ(1, list.m_lastRequest.m_levelCount);
    EXPECT_EQ(data, list.getPlatformData(texture, PPlatformDataRequest{}));
    EXPECT_EQ(1, list.m_prepared) << "clean: nothing to prepare";

    // A preparation that fails says so and hands out nothing (this device
    // has no Direct3D device to make the target's view on).
    PRenderTarget* target = make<PRenderTarget>("target");
    ASSERT_EQ(PE_RESULT_NO_ERROR, target->setSize(8, 8, PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM, 0));
    PError::setLastError("none");
    EXPECT_EQ(nullptr, list.getPlatformData(target, PPlatformDataRequest{}));
    EXPECT_NE(nullptr, std::strstr(PError::getLastError(), "\"target\""));
    // The texture already has platform data at this point, yet a list built without a render
    // device still returns null.
    EXPECT_EQ(nullptr, PDX11CommandList(nullptr, m_context.get(), false, 0).getPlatformData(texture, {}))
        << "no device, no data";

    // Releasing goes through the device's lists: it detaches the data from the texture and brings
    // the memory total from 64 bytes back to zero.
    device.releaseAllPlatformData();
    EXPECT_EQ(nullptr, texture->getPlatformData());
    EXPECT_EQ(0u, textures.getMemorySize());
}

} // namespace
