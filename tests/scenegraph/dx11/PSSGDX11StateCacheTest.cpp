// The command-list state cache sends only what changed since the last
// flush, in its fixed order, on the graphics stand-in's context log.
#include "scenegraph/dx11/PSSGDX11StateCache.h"

#include "platform/d3d11/pdxTestSupport.h"
#include "scenegraph/os/PSSGError.h"

using namespace PSSG;
using namespace Platform;
using namespace PlatformTest;

namespace
{
using Log = std::vector<std::string>;

class PDX11StateCacheTest : public pdxStandInTest
{
protected:
    void SetUp() override
    {
        // The base goes first because the creations below need its m_device and the cache needs
        // its m_context.
        pdxStandInTest::SetUp();
        const std::vector<uint8_t> vs = pdxBuildBytecode(PDX_STAGE_VERTEX, {});
        const std::vector<uint8_t> ps = pdxBuildBytecode(PDX_STAGE_PIXEL, {});
        ASSERT_EQ(m_device->CreateVertexShader(vs.data(), vs.size(), nullptr, m_vs.put()), S_OK);
        ASSERT_EQ(m_device->CreatePixelShader(ps.data(), ps.size(), nullptr, m_ps.put()), S_OK);
        *m_vb.put() = makeBuffer(64, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0);
        *m_cb.put() = makeBuffer(64, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0);
        const D3D11_TEXTURE2D_DESC desc = textureDesc(4, 4, 1, DXGI_FORMAT_R8G8B8A8_UNORM);
        ASSERT_EQ(m_device->CreateTexture2D(&desc, nullptr, m_texture.put()), S_OK);
        ASSERT_EQ(m_device->CreateShaderResourceView(m_texture.get(), nullptr, m_srv.put()), S_OK);
        m_cache = std::make_unique<PDX11StateCache>(m_context.get(), 0, 0, 0, 1);
    }

    void TearDown() override
    {
        // The cache goes before the context state is cleared. ClearState then makes the context
        // drop its references, so the resets below give up the last ones; the view goes before the
        // texture it refers to.
        m_cache.reset();
        m_context->ClearState();
        m_srv.reset();
        m_texture.reset();
        m_cb.reset();
        m_vb.reset();
        m_ps.reset();
        m_vs.reset();
        pdxStandInTest::TearDown();
    }

    // The calls the context received since the last look.
    Log sent() { return PlatformTest::takeCallLog(m_context.get()); }

    std::unique_ptr<PDX11StateCache> m_cache;
    pdxOwned<ID3D11VertexShader> m_vs;
    pdxOwned<ID3D11PixelShader> m_ps;
    pdxOwned<ID3D11Buffer> m_vb, m_cb;
    pdxOwned<ID3D11Texture2D> m_texture;
    pdxOwned<ID3D11ShaderResourceView> m_srv;
};

TEST_F(PDX11StateCacheTest, ResetSendsEveryPieceOnceThenNothingUnchanged)
{
    // Taking the log also empties it, so this drops whatever set-up left there and the next
    // comparison sees the flush alone.
    sent();
    m_cache->flush();
    // With nothing set, the first flush still sends each fixed piece as null or zero, because the
    // context's state is unknown to a new cache. Slot arrays such as vertex buffers and shader
    // resources are absent: they go out only once a slot has been set.
    EXPECT_EQ(sent(), (Log{"RSSetViewports(1)", "OMSetRenderTargets(4,0)", "VSSetShader(0)", "PSSetShader(0)",
                           "HSSetShader(0)", "DSSetShader(0)", "GSSetShader(0)", "CSSetShader(0)",
                           "IASetPrimitiveTopology(0)", "IASetInputLayout(0)", "IASetIndexBuffer(0,0)", "RSSetState(0)",
                           "OMSetBlendState(0,0)", "OMSetDepthStencilState(0,0)"}));

    m_cache->setPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    m_cache->setVertexShader(m_vs.get());
    m_cache->drawMaybeIndexed(3, 0, 0);
    // The draw flushes by itself. The topology was set first, yet the shader goes out first: the
    // order is the cache's, not that of the setters. With no index buffer wanted, the call becomes
    // a plain Draw.
    EXPECT_EQ(sent(), (Log{"VSSetShader(1)", "IASetPrimitiveTopology(4)", "Draw(3,0)"}));
    m_cache->setPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    m_cache->setVertexShader(m_vs.get());
    m_cache->drawMaybeIndexed(3, 0, 0);
    EXPECT_EQ(sent(), (Log{"Draw(3,0)"}));
    EXPECT_EQ(pdxGetStats(m_context.get()).m_draws, 2u);
}

TEST_F(PDX11StateCacheTest, ChangedSlotsGoOutInRuns)
{
    m_cache->flush();
    sent();
    ID3D11Buffer* vb = m_vb.get();
    // Slot 2 is left out on purpose to break the run: slots 0 and 1 share one call, slot 3 needs
    // its own, and resources 5 and 6 go out as two slots from 5.
    m_cache->setVertexBuffer(vb, false, 12, 0, 0);
    m_cache->setVertexBuffer(vb, false, 12, 16, 1);
    m_cache->setVertexBuffer(vb, false, 12, 32, 3);
    m_cache->setShaderResource(PDX11_STAGE_PIXEL, 5, m_srv.get(), false);
    m_cache->setShaderResource(PDX11_STAGE_PIXEL, 6, m_srv.get(), false);
    m_cache->flush();
    EXPECT_EQ(sent(), (Log{"IASetVertexBuffers(0,2)", "IASetVertexBuffers(3,1)", "PSSetShaderResources(5,2)"}));
    // The second run must carry its own offsets: slot 3 has to arrive with 32, not with the 0 or
    // 16 of the first run.
    EXPECT_EQ(pdxGetPipelineState(m_context.get()).m_vertexBuffers[3].m_offset, 32u);

    // Setting the same again sends nothing, unless forced.
    m_cache->setVertexBuffer(vb, false, 12, 16, 1);
    // The last argument forces the send although the view is the same. Just slot 6 goes out; its
    // neighbour 5 is not pulled into the run.
    m_cache->setShaderResource(PDX11_STAGE_PIXEL, 6, m_srv.get(), true);
    m_cache->flush();
    EXPECT_EQ(sent(), (Log{"PSSetShaderResources(6,1)"}));

    // Slots beyond the limits have no effect; a pixel-stage unordered view
    // is recorded but never reaches the device.
    m_cache->setVertexBuffer(vb, false, 12, 0, 16);
    // 128, 14 and 16 are the Direct3D 11 slot counts for shader resources, constant buffers and
    // samplers, so each index here is the first one past the end.
    m_cache->setShaderResource(PDX11_STAGE_PIXEL, 128, m_srv.get(), false);
    m_cache->setUnorderedAccessView(PDX11_STAGE_PIXEL, nullptr, 0);
    m_cache->setConstantBuffer(PDX11_STAGE_VERTEX, m_cb.get(), 14);
    m_cache->setSampler(PDX11_STAGE_PIXEL, nullptr, 16);
    m_cache->flush();
    EXPECT_EQ(sent(), Log{});
    EXPECT_TRUE(errors().empty());
}

TEST_F(PDX11StateCacheTest, ConstantBuffersWaitForTheStageShader)
{
    m_cache->flush();
    sent();
    // No pixel shader is wanted: the buffer is not sent, and not compared
    // again at later flushes until it is set again.
    m_cache->setConstantBuffer(PDX11_STAGE_PIXEL, m_cb.get(), 2);
    m_cache->flush();
    EXPECT_EQ(sent(), Log{});
    // Wanting the shader later does not revive the earlier buffer: that flush already used up the
    // change, so the shader goes out alone and slot 2 stays empty on the context.
    m_cache->setPixelShader(m_ps.get());
    m_cache->flush();
    EXPECT_EQ(sent(), (Log{"PSSetShader(1)"}));
    EXPECT_EQ(pdxGetPipelineState(m_context.get()).m_stages[PDX_STAGE_PIXEL].m_constantBuffers[2], nullptr);

    // Set again with the shader wanted: every slot below the count, one by one.
    m_cache->setConstantBuffer(PDX11_STAGE_PIXEL, m_cb.get(), 2);
    m_cache->flush();
    // Setting slot 2 makes the count 3, so slots 0 and 1 are sent too, although nothing was set in
    // them. Unlike vertex buffers, these are not joined into runs.
    EXPECT_EQ(sent(), (Log{"PSSetConstantBuffers(0,1)", "PSSetConstantBuffers(1,1)", "PSSetConstantBuffers(2,1)"}));
    EXPECT_EQ(pdxGetPipelineState(m_context.get()).m_stages[PDX_STAGE_PIXEL].m_constantBuffers[2], m_cb.get());
    m_cache->setConstantBuffer(PDX11_STAGE_PIXEL, m_cb.get(), 2);
    m_cache->flush();
    EXPECT_EQ(sent(), Log{});

    // Samplers follow the same rule for the drawing stages.
    m_cache->setSampler(PDX11_STAGE_VERTEX, nullptr, 0);
    m_cache->setSampler(PDX11_STAGE_COMPUTE, nullptr, 0);
    m_cache->flush();
    EXPECT_EQ(sent(), Log{});
}

TEST_F(PDX11StateCacheTest, DrawWithoutIndicesUnbindsTheIndexBuffer)
{
    // Twelve bytes hold six 16-bit indices, exactly the number the draw below uses.
    pdxOwned<ID3D11Buffer> indices(makeBuffer(12, D3D11_USAGE_DEFAULT, D3D11_BIND_INDEX_BUFFER, 0));
    m_cache->flush();
    sent();
    m_cache->setIndexBuffer(indices.get(), DXGI_FORMAT_R16_UINT, 0, false);
    m_cache->drawMaybeIndexedInstanced(0, 6, 2, 3);
    m_cache->draw(4, 0);
    m_cache->dispatch(1, 2, 3);
    // 57 is DXGI_FORMAT_R16_UINT. The indexed draw logs six indices, three instances, start index
    // 0 and base vertex 2. The plain draw then unbinds the index buffer before it draws, and the
    // dispatch adds no state calls because nothing changed.
    EXPECT_EQ(sent(), (Log{"IASetIndexBuffer(57,0)", "DrawIndexedInstanced(6,3,0,2,0)", "IASetIndexBuffer(0,0)",
                           "Draw(4,0)", "Dispatch(1,2,3)"}));
}

TEST_F(PDX11StateCacheTest, RenderTargetSlotsAreCheckedAndTargetsSentWithTheirCount)
{
    const D3D11_TEXTURE2D_DESC desc =
        textureDesc(4, 4, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET);
    pdxOwned<ID3D11Texture2D> target;
    ASSERT_EQ(m_device->CreateTexture2D(&desc, nullptr, target.put()), S_OK);
    pdxOwned<ID3D11RenderTargetView> view;
    ASSERT_EQ(m_device->CreateRenderTargetView(target.get(), nullptr, view.put()), S_OK);
    m_cache->flush();
    sent();
    // The valid slots are 0 to 3. Slot 4 is reported through PError and leaves the wanted state
    // alone, so the flush after it sends nothing.
    m_cache->setRenderTarget(4, view.get());
    EXPECT_NE(std::string(PError::getLastError()).find("slot 4"), std::string::npos);
    m_cache->flush();
    EXPECT_EQ(sent(), Log{});
    m_cache->setRenderTarget(1, view.get());
    m_cache->setViewport(PDX11Viewport{0, 0, 4, 4, 0, 1});
    m_cache->flush();
    // The count is one past the highest slot in use: slot 1 gives 2, with slot 0 sent as null. The
    // viewport goes out first although it was set last.
    EXPECT_EQ(sent(), (Log{"RSSetViewports(1)", "OMSetRenderTargets(2,0)"}));
    EXPECT_EQ(pdxGetPipelineState(m_context.get()).m_renderTargets[1], view.get());
    m_cache->setRenderTarget(1, view.get());
    // A new viewport object with equal numbers counts as unchanged, so the comparison is by value.
    m_cache->setViewport(PDX11Viewport{0, 0, 4, 4, 0, 1});
    m_cache->flush();
    EXPECT_EQ(sent(), Log{});
}

TEST_F(PDX11StateCacheTest, InvalidateResendsWhatIsStillWanted)
{
    // A command list executed on the context clears its state; the cache
    // must bring back what the renderer still wants without being told.
    pdxOwned<ID3D11DeviceContext> deferred;
    ASSERT_EQ(m_device->CreateDeferredContext(0, deferred.put()), S_OK);
    pdxOwned<ID3D11CommandList> list;
    // The list is empty; it is needed just for the side effect of executing it.
    ASSERT_EQ(deferred->FinishCommandList(FALSE, list.put()), S_OK);

    m_cache->setVertexShader(m_vs.get());
    m_cache->setVertexBuffer(m_vb.get(), false, 16, 0, 2);
    m_cache->setShaderResource(PDX11_STAGE_VERTEX, 1, m_srv.get(), false);
    m_cache->setConstantBuffer(PDX11_STAGE_VERTEX, m_cb.get(), 0);
    m_cache->flush();
    // FALSE means the context's state is not restored afterwards, so it is left at its defaults.
    m_context->ExecuteCommandList(list.get(), FALSE);
    // Without this the cache would still believe the context holds what it sent, and the flush
    // would send nothing. No setter is called again, so whatever comes back is from the cache's
    // own record.
    m_cache->invalidate();
    m_cache->flush();
    const pdxPipelineState& state = pdxGetPipelineState(m_context.get());
    EXPECT_EQ(state.m_stages[PDX_STAGE_VERTEX].m_shader, m_vs.get());
    EXPECT_EQ(state.m_vertexBuffers[2].m_buffer, m_vb.get());
    EXPECT_EQ(state.m_stages[PDX_STAGE_VERTEX].m_shaderResources[1], m_srv.get());
    EXPECT_EQ(state.m_stages[PDX_STAGE_VERTEX].m_constantBuffers[0], m_cb.get());
}

// A shader still wanted while a command list runs and its owner lets go
// (its database unloaded): the run drops the context's reference, so only
// the pin keeps it for the resend; once sent the context holds it, and it
// goes when unbound.
TEST_F(PDX11StateCacheTest, PinnedObjectsOutliveTheirOwnersUntilSentAgain)
{
    pdxOwned<ID3D11DeviceContext> deferred;
    ASSERT_EQ(m_device->CreateDeferredContext(0, deferred.put()), S_OK);
    pdxOwned<ID3D11CommandList> list;
    ASSERT_EQ(deferred->FinishCommandList(FALSE, list.put()), S_OK);
    const std::vector<uint8_t> code = pdxBuildBytecode(PDX_STAGE_VERTEX, {});
    // A raw pointer rather than pdxOwned, so that the test can give up its only reference at a
    // chosen moment.
    ID3D11VertexShader* shader = nullptr;
    ASSERT_EQ(m_device->CreateVertexShader(code.data(), code.size(), nullptr, &shader), S_OK);
    m_cache->setVertexShader(shader);
    m_cache->flush();
    // Counted while the shader is alive and bound; the later checks compare against this number.
    const size_t live = pdxLiveObjectCount();

    // The pin must come before the list runs. Execution drops the context's reference and the
    // Release below drops the test's, so without a pin the shader would be destroyed and the
    // resend would use a dead pointer.
    m_cache->pinWanted();
    m_context->ExecuteCommandList(list.get(), FALSE);
    shader->Release();
    ASSERT_EQ(live, pdxLiveObjectCount()) << "pinned while wanted";
    m_cache->invalidate();
    m_cache->flush();
    EXPECT_EQ(shader, pdxGetPipelineState(m_context.get()).m_stages[PDX_STAGE_VERTEX].m_shader);
    EXPECT_EQ(live, pdxLiveObjectCount()) << "the context holds what it was sent";
    // Unbinding drops the context's reference. The count falls by one, which shows that the pin
    // was let go by then and does not keep the shader alive.
    m_cache->setVertexShader(nullptr);
    m_cache->flush();
    EXPECT_EQ(live - 1, pdxLiveObjectCount()) << "gone once unbound";
}

} // namespace
