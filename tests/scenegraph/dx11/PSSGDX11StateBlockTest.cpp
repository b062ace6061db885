// State blocks: the preset table, blocks built from shader group passes, the
// states the device creates for them and their application through a state
// cache, on the graphics stand-in.
#include "scenegraph/dx11/PSSGDX11StateBlock.h"

#include "engine/appli/FWPlatform.h"
#include "platform/d3d11/pdxStandIn.h"
#include "scenegraph/dx11/PSSGDX11RenderDevice.h"
#include "scenegraph/dx11/PSSGDX11StateCache.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/shading/PSSGShaderGroupPass.h"

#include "tests/platform/d3d11/pdxTestSupport.h"
#include "tests/scenegraph/dx11/PSSGDX11TestSupport.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace PSSG;
using PlatformTest::pdxOwned;

namespace
{
using Description = PDX11StateBlock::Description;

// Tests in two steps: descriptions, which are plain values and need no device, and the blocks that
// turn them into device states.
class PDX11StateBlockTest : public PSSGDX11Test::LiveDeviceFixture
{
protected:
    // Makes a small device on first use, so tests that look only at descriptions never pay for
    // one. It relies on createDevice filling m_device.
    PDX11RenderDevice& device()
    {
        if (m_device == nullptr)
        {
            PRenderDisplaySettings display;
            display.m_width = 64;
            display.m_height = 64;
            display.m_syncInterval = 1;
            display.m_videoMemoryMiB = 256;
            createDevice(display, PRenderCreationOptions());
        }
        return *m_device;
    }

    // Returns the description alone, without creating any state; the device test uses it as the
    // expected value for the states it reads back.
    static Description preset(uint32_t index)
    {
        Description d;
        PDX11StateBlock::describePreset(index, d);
        return d;
    }
    static Description fromPass(const PShaderGroupPass& pass)
    {
        Description d;
        PDX11StateBlock::describePass(pass, d);
        return d;
    }
};

TEST_F(PDX11StateBlockTest, PresetTableGivesTheDocumentedStates)
{
    // One row per preset: the index, then the values expected of it. The operations are those of
    // the front face, except for the separate back depth-fail one.
    struct Case
    {
        uint32_t m_index;
        uint8_t m_colorWrites;
        D3D11_BLEND m_source;
        BOOL m_depth;
        D3D11_DEPTH_WRITE_MASK m_depthWrite;
        BOOL m_stencil;
        uint8_t m_readMask;
        uint8_t m_writeMask;
        D3D11_STENCIL_OP m_frontDepthFail;
        D3D11_STENCIL_OP m_backDepthFail;
        D3D11_STENCIL_OP m_pass;
        uint32_t m_reference;
    };
    const D3D11_STENCIL_OP keep = D3D11_STENCIL_OP_KEEP;
    const D3D11_DEPTH_WRITE_MASK none = D3D11_DEPTH_WRITE_MASK_ZERO;
    const D3D11_DEPTH_WRITE_MASK all = D3D11_DEPTH_WRITE_MASK_ALL;
    // In row 0 the write mask 0x01 lets only stencil bit 0 change. Adding or subtracting 1 flips
    // that bit either way, so it holds whether the number of depth failures is odd. The reference
    // 128 with not-equal passes for stencil 0 or 1, so the depth test decides. Row 1 sets the bit
    // back to zero whether the depth test passes or fails.
    const Case cases[] = {
        // shadow-volume counting: no colour, depth tested not written
        {0, 0, D3D11_BLEND_ONE, TRUE, none, TRUE, 0xFF, 0x01, D3D11_STENCIL_OP_INCR, D3D11_STENCIL_OP_DECR, keep, 128},
        {1, 0, D3D11_BLEND_ONE, TRUE, none, TRUE, 0xFF, 0x01, D3D11_STENCIL_OP_ZERO, D3D11_STENCIL_OP_ZERO,
         D3D11_STENCIL_OP_ZERO, 128},
        {2, 15, D3D11_BLEND_ONE, FALSE, all, FALSE, 0xFF, 0xFF, keep, keep, keep, 0},
        {3, 15, D3D11_BLEND_ONE, TRUE, all, FALSE, 0xFF, 0xFF, keep, keep, keep, 0},
        // draws where stencil bit 0 is set, whatever the depth
        {4, 15, D3D11_BLEND_ONE, FALSE, all, TRUE, 0x01, 0x00, keep, keep, keep, 0},
        {5, 15, D3D11_BLEND_SRC_ALPHA, FALSE, none, FALSE, 0xFF, 0xFF, keep, keep, keep, 0},
        {6, 15, D3D11_BLEND_SRC_ALPHA, TRUE, none, FALSE, 0xFF, 0xFF, keep, keep, keep, 0},
        {7, 15, D3D11_BLEND_SRC_ALPHA, FALSE, none, TRUE, 0x01, 0x00, keep, keep, keep, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_index);
        const Description d = preset(c.m_index);
        EXPECT_EQ(c.m_colorWrites, d.m_blend.RenderTarget[0].RenderTargetWriteMask);
        EXPECT_EQ(c.m_source, d.m_blend.RenderTarget[0].SrcBlend);
        EXPECT_EQ(D3D11_BLEND_INV_SRC_ALPHA, d.m_blend.RenderTarget[0].DestBlendAlpha);
        EXPECT_EQ(c.m_depth, d.m_depthStencil.DepthEnable);
        EXPECT_EQ(c.m_depthWrite, d.m_depthStencil.DepthWriteMask);
        // Every preset keeps the fragment with the larger depth value, and the function is set
        // even where the depth test is off.
        EXPECT_EQ(D3D11_COMPARISON_GREATER, d.m_depthStencil.DepthFunc);
        EXPECT_EQ(c.m_stencil, d.m_depthStencil.StencilEnable);
        // Masks and compare functions are checked only with stencil on, where they have an effect;
        // the operations below are checked for every preset.
        if (c.m_stencil)
        {
            EXPECT_EQ(c.m_readMask, d.m_depthStencil.StencilReadMask);
            EXPECT_EQ(c.m_writeMask, d.m_depthStencil.StencilWriteMask);
            EXPECT_EQ(D3D11_COMPARISON_NOT_EQUAL, d.m_depthStencil.FrontFace.StencilFunc);
            EXPECT_EQ(D3D11_COMPARISON_NOT_EQUAL, d.m_depthStencil.BackFace.StencilFunc);
        }
        EXPECT_EQ(c.m_frontDepthFail, d.m_depthStencil.FrontFace.StencilDepthFailOp);
        EXPECT_EQ(c.m_backDepthFail, d.m_depthStencil.BackFace.StencilDepthFailOp);
        EXPECT_EQ(c.m_pass, d.m_depthStencil.FrontFace.StencilPassOp);
        EXPECT_EQ(keep, d.m_depthStencil.FrontFace.StencilFailOp);
        EXPECT_EQ(c.m_reference, d.m_stencilRef);
        // The flag follows target 0's write mask. The flag for target 1 stays false even in
        // presets 0 and 1, which write no colour.
        EXPECT_EQ(c.m_colorWrites == 0, d.m_noColorWrites[0]);
        EXPECT_FALSE(d.m_noColorWrites[1]);
        // Both tests must be off for this flag, which holds for presets 2 and 5 only; preset 4 has
        // no depth test but still tests stencil.
        EXPECT_EQ(!c.m_depth && !c.m_stencil, d.m_noDepthStencilTest);
        // In this table the presets without colour are the ones that write stencil. Presets 4 and
        // 7 test stencil with a write mask of 0, so they count as not writing.
        EXPECT_EQ(c.m_colorWrites != 0, d.m_noStencilWrites);
        // The flag follows the write mask and not the depth test: preset 2 has depth off but the
        // mask at all, so its flag is false.
        EXPECT_EQ(c.m_depthWrite == none, d.m_noDepthWrites);
        EXPECT_EQ(D3D11_FILL_SOLID, d.m_rasterizer.FillMode);
        EXPECT_EQ(D3D11_CULL_NONE, d.m_rasterizer.CullMode);
        EXPECT_EQ(1.0f, d.m_blendFactor[3]);
    }
    const Description two = preset(2);
    // Presets run from 0 to 7, and 8 is the first index outside. Any of these gives preset 2,
    // compared byte for byte so that no field can differ.
    for (const uint32_t outside : {8u, 9u, 1000u})
    {
        const Description d = preset(outside);
        EXPECT_EQ(0, std::memcmp(&two, &d, sizeof(d))) << outside;
    }
}

TEST_F(PDX11StateBlockTest, PassSettingsTranslateToDeviceValues)
{
    struct FillCase
    {
        int32_t m_fill;
        D3D11_FILL_MODE m_mode;
        BOOL m_antialiased;
    };
    // D3D11 has no point fill, so points become wireframe like lines, and only the antialiased
    // line fill turns line antialiasing on.
    for (const FillCase& c : {FillCase{PSHADERPASS_FILL_POINT, D3D11_FILL_WIREFRAME, FALSE},
                              FillCase{PSHADERPASS_FILL_LINE, D3D11_FILL_WIREFRAME, FALSE},
                              FillCase{PSHADERPASS_FILL_SOLID, D3D11_FILL_SOLID, FALSE},
                              FillCase{PSHADERPASS_FILL_LINEAA, D3D11_FILL_WIREFRAME, TRUE}})
    {
        PShaderGroupPass pass;
        pass.setPolygonFill(c.m_fill);
        const Description d = fromPass(pass);
        EXPECT_EQ(c.m_mode, d.m_rasterizer.FillMode) << c.m_fill;
        EXPECT_EQ(c.m_antialiased, d.m_rasterizer.AntialiasedLineEnable) << c.m_fill;
    }

    PShaderGroupPass pass;
    pass.setCullFace(1);
    pass.setDepthClip(false);
    // The four codes are source and destination for colour, then for alpha: 10 gives the blend
    // factor, 13 its inverse, 14 saturated source alpha and 9 inverse destination alpha. The last
    // argument is a mask of render targets, 0x01 being target 0.
    pass.setBlendFuncSeparate(true, 10, 13, 14, 9, 0x01);
    pass.setBlendEquation(2, 3, 0x01);
    pass.setBlendColor(0.5f, 0.25f, 0.125f, 1.0f, 0x01);
    pass.setColorMask(true, false, true, false, 0x01);
    // Mask 0x02 picks target 1 and turns all its channels off, so the two targets now differ.
    pass.setColorMask(false, false, false, false, 0x02);
    pass.setDepthTest(true, PSHADERPASS_LEQUAL);
    pass.setDepthMask(false);
    Description d = fromPass(pass);
    EXPECT_EQ(D3D11_CULL_BACK, d.m_rasterizer.CullMode);
    EXPECT_FALSE(d.m_rasterizer.DepthClipEnable);
    // Without independent blending D3D11 applies target 0's settings to all targets, and the empty
    // write mask of target 1 would be lost.
    EXPECT_TRUE(d.m_blend.IndependentBlendEnable);
    const D3D11_RENDER_TARGET_BLEND_DESC& target = d.m_blend.RenderTarget[0];
    EXPECT_TRUE(target.BlendEnable);
    EXPECT_EQ(D3D11_BLEND_BLEND_FACTOR, target.SrcBlend);
    EXPECT_EQ(D3D11_BLEND_INV_BLEND_FACTOR, target.DestBlend);
    EXPECT_EQ(D3D11_BLEND_SRC_ALPHA_SAT, target.SrcBlendAlpha);
    EXPECT_EQ(D3D11_BLEND_INV_DEST_ALPHA, target.DestBlendAlpha);
    // Equation code 2 becomes reverse subtract for colour, and 3 becomes minimum for alpha.
    EXPECT_EQ(D3D11_BLEND_OP_REV_SUBTRACT, target.BlendOp);
    EXPECT_EQ(D3D11_BLEND_OP_MIN, target.BlendOpAlpha);
    EXPECT_EQ(D3D11_COLOR_WRITE_ENABLE_RED | D3D11_COLOR_WRITE_ENABLE_BLUE, target.RenderTargetWriteMask);
    // Red and blue are still written, so the target does not count as without colour; only an
    // empty mask, as on target 1, sets the flag.
    EXPECT_FALSE(d.m_noColorWrites[0]);
    EXPECT_TRUE(d.m_noColorWrites[1]);
    EXPECT_EQ(0.25f, d.m_blendFactor[1]);
    EXPECT_EQ(D3D11_COMPARISON_LESS_EQUAL, d.m_depthStencil.DepthFunc);
    EXPECT_EQ(D3D11_DEPTH_WRITE_MASK_ZERO, d.m_depthStencil.DepthWriteMask);
    EXPECT_TRUE(d.m_noDepthWrites);
    // Depth is tested but not written, and the two flags tell these apart.
    EXPECT_FALSE(d.m_noDepthStencilTest);
    // No stencil has been set on the pass yet, which counts as not writing it.
    EXPECT_TRUE(d.m_noStencilWrites);

    // One-sided stencil: both faces alike; two-sided: the back its own.
    PShaderGroupPass::StencilFace front;
    // The read and write masks are given opposite bits, 0x0F and 0xF0, so that exchanging them
    // would show.
    front.m_func = PSHADERPASS_NOTEQUAL;
    front.m_refTest = 7;
    front.m_mask = 0x0F;
    front.m_stencilMask = 0xF0;
    front.m_depthFailOp = 5;
    pass.setStencil(true, front);
    d = fromPass(pass);
    EXPECT_TRUE(d.m_depthStencil.StencilEnable);
    EXPECT_EQ(0,
              std::memcmp(&d.m_depthStencil.FrontFace, &d.m_depthStencil.BackFace, sizeof(d.m_depthStencil.BackFace)));
    // Operation code 5 is increment.
    EXPECT_EQ(D3D11_STENCIL_OP_INCR, d.m_depthStencil.FrontFace.StencilDepthFailOp);
    EXPECT_EQ(D3D11_COMPARISON_NOT_EQUAL, d.m_depthStencil.FrontFace.StencilFunc);
    EXPECT_EQ(0x0F, d.m_depthStencil.StencilReadMask);
    EXPECT_EQ(0xF0, d.m_depthStencil.StencilWriteMask);
    EXPECT_EQ(7u, d.m_stencilRef);
    // Stencil is on with a write mask that is not zero, so the flag set before is now cleared.
    EXPECT_FALSE(d.m_noStencilWrites);
    PShaderGroupPass::StencilFace back = front;
    // The back face differs from the front in this one operation; code 7 must become invert there
    // and leave the front at keep.
    back.m_passOp = 7;
    pass.setTwoSidedStencil(true, front, back);
    d = fromPass(pass);
    EXPECT_EQ(D3D11_STENCIL_OP_INVERT, d.m_depthStencil.BackFace.StencilPassOp);
    EXPECT_EQ(D3D11_STENCIL_OP_KEEP, d.m_depthStencil.FrontFace.StencilPassOp);
}

// Depth bias follows the pass's polygon offset alone: a polygon-fill
// setting must not switch it on, and a disabled offset leaves it off.
TEST_F(PDX11StateBlockTest, DepthBiasIsKeyedOnThePolygonOffsetState)
{
    // Separates an offset never set from one set but disabled, since both must end without bias.
    struct Case
    {
        const char* m_name;
        bool m_setFill;
        int m_offset; // -1 not set, 0 set disabled, 1 set enabled
        bool m_biased;
    };
    const Case cases[] = {
        {"nothing set", false, -1, false},
        {"polygon fill only", true, -1, false},
        {"offset set but disabled", true, 0, false},
        {"offset enabled", false, 1, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        PShaderGroupPass pass;
        if (c.m_setFill)
            pass.setPolygonFill(PSHADERPASS_FILL_SOLID);
        // At -1 the pass's offset is not touched at all; 0 passes the same two factors as 1 but
        // disabled.
        if (c.m_offset >= 0)
            pass.setPolygonOffset(c.m_offset == 1, 1.0f, 1.0f);
        const Description d = fromPass(pass);
        // An offset of 1 and 1 gives a depth bias of -2 and a slope bias of about -0.00092. Both
        // are negative, so a positive offset lowers the depth, which under a greater-than test
        // moves the surface away.
        EXPECT_EQ(c.m_biased ? -2 : 0, d.m_rasterizer.DepthBias);
        EXPECT_FLOAT_EQ(c.m_biased ? std::sqrt(2.0f) / -1536.0f : 0.0f, d.m_rasterizer.SlopeScaledDepthBias);
        // In D3D11 a clamp of zero means that the bias is not limited.
        EXPECT_EQ(0.0f, d.m_rasterizer.DepthBiasClamp);
    }
}

TEST_F(PDX11StateBlockTest, BlocksCreateTheirStatesOnTheDeviceAndApplyThem)
{
    // The first call in a test creates the device.
    PDX11RenderDevice& renderDevice = device();
    ASSERT_NE(nullptr, renderDevice.getDevice());
    // The blocks stay alive together past the loop, because the first one is applied through a
    // cache further down.
    std::vector<std::unique_ptr<PDX11StateBlock>> presets;
    for (uint32_t index = 0; index < PDX11StateBlock::c_presetCount; ++index)
    {
        SCOPED_TRACE(index);
        presets.push_back(std::make_unique<PDX11StateBlock>());
        PDX11StateBlock& block = *presets.back();
        ASSERT_TRUE(block.createPreset(renderDevice, index));
        // The description serves as the reference: each state is read back from the device and
        // must match its part of it in every byte.
        const Description expected = preset(index);
        D3D11_RASTERIZER_DESC rasterizer{};
        D3D11_BLEND_DESC blend{};
        D3D11_DEPTH_STENCIL_DESC depthStencil{};
        block.getRasterizerState()->GetDesc(&rasterizer);
        block.getBlendState()->GetDesc(&blend);
        block.getDepthStencilState()->GetDesc(&depthStencil);
        EXPECT_EQ(0, std::memcmp(&expected.m_rasterizer, &rasterizer, sizeof(rasterizer)));
        EXPECT_EQ(0, std::memcmp(&expected.m_blend, &blend, sizeof(blend)));
        EXPECT_EQ(0, std::memcmp(&expected.m_depthStencil, &depthStencil, sizeof(depthStencil)));
        EXPECT_EQ(expected.m_stencilRef, block.getStencilRef());
        EXPECT_EQ(expected.m_noDepthWrites, block.hasNoDepthWrites());
    }

    // A pass block rebuilt releases its old states; every state goes with
    // the blocks (the fixture checks no device object outlives the test).
    PShaderGroupPass pass;
    pass.setPolygonFill(PSHADERPASS_FILL_LINEAA);
    pass.setTwoSidedStencil(true, PShaderGroupPass::StencilFace(), PShaderGroupPass::StencilFace());
    PDX11StateBlock passBlock;
    // Built twice on purpose, so that the second call finds states already held by the block.
    ASSERT_TRUE(passBlock.createFromPass(pass, renderDevice));
    ASSERT_TRUE(passBlock.createFromPass(pass, renderDevice));
    D3D11_RASTERIZER_DESC rasterizer{};
    passBlock.getRasterizerState()->GetDesc(&rasterizer);
    EXPECT_EQ(D3D11_FILL_WIREFRAME, rasterizer.FillMode);
    EXPECT_TRUE(rasterizer.AntialiasedLineEnable);

    // GetImmediateContext adds a reference, which this owner gives back at the end of the test.
    pdxOwned<ID3D11DeviceContext> context;
    renderDevice.getDevice()->GetImmediateContext(context.put());
    ASSERT_NE(nullptr, context.get());
    {
        // The inner scope ends the cache before the blocks whose states went through it are
        // released.
        PDX11StateCache cache(context.get(), 0, 0, 0, 1);
        // Sends whatever a new cache has pending, so that those calls fall before the mark taken
        // next.
        cache.flush();
        // This read leaves the log in place, so the test remembers its length and later looks only
        // at what came after.
        const size_t before = Platform::pdxGetCallLog(context.get()).size();
        presets[0]->apply(cache);
        // The states go through the cache, and the flush sends those it still holds, so the log is
        // read only after it.
        cache.flush();
        const std::vector<std::string> all = Platform::pdxGetCallLog(context.get());
        const std::vector<std::string> log(all.begin() + std::ptrdiff_t(before), all.end());
        // Exactly three calls are expected, one for each kind of state. 4294967295 is a sample
        // mask with every bit set, and 128 is the stencil reference of preset 0.
        EXPECT_EQ(log, (std::vector<std::string>{"RSSetState(1)", "OMSetBlendState(1,4294967295)",
                                                 "OMSetDepthStencilState(1,128)"}));
        // The context holds references to the states bound to it and would keep them alive after
        // the blocks are gone.
        context->ClearState();
    }
    // Released by hand because the block is a local that outlives this point; afterwards its
    // accessors must give null and no old pointer.
    passBlock.release();
    presets.clear();
    EXPECT_EQ(nullptr, passBlock.getBlendState());
}

} // namespace
