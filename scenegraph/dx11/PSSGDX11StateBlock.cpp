// PSSGDX11StateBlock.cpp
#include "scenegraph/dx11/PSSGDX11StateBlock.h"

#include "scenegraph/dx11/PSSGDX11RenderDevice.h"
#include "scenegraph/dx11/PSSGDX11StateCache.h"
#include "scenegraph/shading/PSSGShaderGroupPass.h"

#include <cmath>
#include <cstring>

namespace PSSG
{
namespace
{
// One row of the preset table. describePreset expands these six flags into complete blend, depth
// and stencil descriptions.
struct PresetRow
{
    // Set, color is weighted by source alpha and its inverse. Clear, the factors are one and zero,
    // which overwrites the target color.
    bool m_alphaBlend;
    bool m_depthTest;
    bool m_depthWrite;
    bool m_stencil;
    bool m_counting; // depth-fail counting: shadow volumes
    // Sets the stencil bit back to zero where the counting row changes it.
    bool m_clearing;
};

// The row number is the preset index, so the order matters. Row 0 counts and row 1 clears, both
// without color writes; rows 4 and 7 draw only where the stencil bit is set, row 7 with alpha
// blending.
constexpr PresetRow c_presets[PDX11StateBlock::c_presetCount] = {
    {false, true, false, true, true, false},   {false, true, false, true, false, true},
    {false, false, true, false, false, false}, {false, true, true, false, false, false},
    {false, false, true, true, false, false},  {true, false, false, false, false, false},
    {true, true, false, false, false, false},  {true, false, false, true, false, false},
};
// Also the row for an index out of range: opaque color with neither depth test nor stencil.
constexpr uint32_t c_defaultPreset = 2;

// Pass settings to Direct3D values. A value outside a table would make the
// device refuse the whole state, so it falls back to the harmless setting.
constexpr D3D11_COMPARISON_FUNC c_comparisons[] = {
    D3D11_COMPARISON_NEVER,   D3D11_COMPARISON_LESS,      D3D11_COMPARISON_LESS_EQUAL,    D3D11_COMPARISON_EQUAL,
    D3D11_COMPARISON_GREATER, D3D11_COMPARISON_NOT_EQUAL, D3D11_COMPARISON_GREATER_EQUAL, D3D11_COMPARISON_ALWAYS,
};
// The position is the pass's factor code, so entries must not be reordered. Direct3D 11 has a
// single blend-factor pair, which is why codes 10 and 12 give the same value, as do 11 and 13.
constexpr D3D11_BLEND c_blendFactors[] = {
    D3D11_BLEND_ZERO,          D3D11_BLEND_ONE,
    D3D11_BLEND_SRC_COLOR,     D3D11_BLEND_INV_SRC_COLOR,
    D3D11_BLEND_DEST_COLOR,    D3D11_BLEND_INV_DEST_COLOR,
    D3D11_BLEND_SRC_ALPHA,     D3D11_BLEND_INV_SRC_ALPHA,
    D3D11_BLEND_DEST_ALPHA,    D3D11_BLEND_INV_DEST_ALPHA,
    D3D11_BLEND_BLEND_FACTOR,  D3D11_BLEND_INV_BLEND_FACTOR,
    D3D11_BLEND_BLEND_FACTOR,  D3D11_BLEND_INV_BLEND_FACTOR,
    D3D11_BLEND_SRC_ALPHA_SAT,
};
constexpr D3D11_BLEND_OP c_equations[] = {
    D3D11_BLEND_OP_ADD, D3D11_BLEND_OP_SUBTRACT, D3D11_BLEND_OP_REV_SUBTRACT, D3D11_BLEND_OP_MIN, D3D11_BLEND_OP_MAX,
};
// Codes 3 and 4 stop at the ends of the stencil range, while 5 and 6 wrap around.
constexpr D3D11_STENCIL_OP c_stencilOps[] = {
    D3D11_STENCIL_OP_KEEP,     D3D11_STENCIL_OP_ZERO, D3D11_STENCIL_OP_REPLACE, D3D11_STENCIL_OP_INCR_SAT,
    D3D11_STENCIL_OP_DECR_SAT, D3D11_STENCIL_OP_INCR, D3D11_STENCIL_OP_DECR,    D3D11_STENCIL_OP_INVERT,
};

// The table size is deduced from the array, so a longer table needs no change here. The sign is
// tested before the cast, as a negative index would turn into a huge one. With eight comparisons,
// index 1 gives LESS and index 8 gives the fallback.
template <typename T, size_t N>
T lookUp(const T (&table)[N], int32_t index, T fallback)
{
    return index >= 0 && size_t(index) < N ? table[index] : fallback;
}

D3D11_COMPARISON_FUNC comparison(int32_t index) { return lookUp(c_comparisons, index, D3D11_COMPARISON_ALWAYS); }
D3D11_BLEND blendFactor(int32_t index) { return lookUp(c_blendFactors, index, D3D11_BLEND_ONE); }
D3D11_BLEND_OP equation(int32_t index) { return lookUp(c_equations, index, D3D11_BLEND_OP_ADD); }
D3D11_STENCIL_OP stencilOp(int32_t index) { return lookUp(c_stencilOps, index, D3D11_STENCIL_OP_KEEP); }

// The order is stencil fail, depth fail, pass, then the comparison.
constexpr D3D11_DEPTH_STENCILOP_DESC c_keepFace = {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP,
                                                   D3D11_COMPARISON_ALWAYS};

// Direct3D's own defaults: every field valid, so unused targets and faces
// never make the device refuse a state.
void clear(PDX11StateBlock::Description& d)
{
    // Has to come first. It leaves the blend factor, stencil reference, depth bias and write flags
    // at zero, but zero is no valid value for the fill, cull, blend, comparison and stencil
    // enumerations, hence the assignments below.
    std::memset(&d, 0, sizeof(d));
    d.m_rasterizer.FillMode = D3D11_FILL_SOLID;
    d.m_rasterizer.CullMode = D3D11_CULL_NONE;
    // Counter-clockwise triangles are the front. Culling and the separate front and back stencil
    // faces in both describe functions depend on this winding.
    d.m_rasterizer.FrontCounterClockwise = TRUE;
    d.m_rasterizer.DepthClipEnable = TRUE;
    for (D3D11_RENDER_TARGET_BLEND_DESC& target : d.m_blend.RenderTarget)
        target = {FALSE,           D3D11_BLEND_ONE,  D3D11_BLEND_ZERO,   D3D11_BLEND_OP_ADD,
                  D3D11_BLEND_ONE, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, D3D11_COLOR_WRITE_ENABLE_ALL};
    d.m_depthStencil.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ZERO;
    d.m_depthStencil.DepthFunc = D3D11_COMPARISON_GREATER;
    d.m_depthStencil.StencilReadMask = 0xFF;
    d.m_depthStencil.StencilWriteMask = 0xFF;
    d.m_depthStencil.FrontFace = c_keepFace;
    d.m_depthStencil.BackFace = c_keepFace;
}

// The slope that goes with the fixed depth bias of polygon offset.
const float c_slopeScaledBias = std::sqrt(2.0f) / -1536.0f;
// Both biases are negative and so lower the depth value: two depth units, plus the polygon's slope
// times about 0.00092.
constexpr int32_t c_depthBias = -2;
} // namespace

void PDX11StateBlock::describePreset(uint32_t index, Description& d)
{
    clear(d);
    const PresetRow& row = c_presets[index < c_presetCount ? index : c_defaultPreset];
    // Marking presets touch only the stencil: their color mask is 0 and they are the ones with a
    // stencil write mask.
    const bool marking = row.m_counting || row.m_clearing;

    D3D11_RENDER_TARGET_BLEND_DESC& target = d.m_blend.RenderTarget[0];
    // Blending stays on for opaque rows too, because the alpha channel is blended separately from
    // color.
    target.BlendEnable = TRUE;
    target.SrcBlend = row.m_alphaBlend ? D3D11_BLEND_SRC_ALPHA : D3D11_BLEND_ONE;
    target.DestBlend = row.m_alphaBlend ? D3D11_BLEND_INV_SRC_ALPHA : D3D11_BLEND_ZERO;
    target.BlendOp = D3D11_BLEND_OP_ADD;
    // Target alpha is multiplied by one minus source alpha in every preset. A target of 0.8 under
    // a source alpha of 0.25 becomes 0.6.
    target.SrcBlendAlpha = D3D11_BLEND_ZERO;
    target.DestBlendAlpha = D3D11_BLEND_INV_SRC_ALPHA;
    target.BlendOpAlpha = D3D11_BLEND_OP_ADD;
    target.RenderTargetWriteMask = marking ? 0 : uint8_t(D3D11_COLOR_WRITE_ENABLE_ALL);
    for (float& factor : d.m_blendFactor)
        factor = 1.0f;

    D3D11_DEPTH_STENCIL_DESC& ds = d.m_depthStencil;
    ds.DepthEnable = row.m_depthTest;
    ds.DepthWriteMask = row.m_depthWrite ? D3D11_DEPTH_WRITE_MASK_ALL : D3D11_DEPTH_WRITE_MASK_ZERO;
    // A pixel passes only with a larger depth than the stored one, so nearer surfaces need the
    // larger values.
    ds.DepthFunc = D3D11_COMPARISON_GREATER;
    ds.StencilEnable = row.m_stencil;
    if (row.m_stencil)
    {
        D3D11_DEPTH_STENCILOP_DESC face = {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP,
                                           D3D11_COMPARISON_NOT_EQUAL};
        // Marking compares all eight bits with the reference 128 set below, so it passes unless
        // the stored value is exactly 128. The other stencil presets compare only bit 0 with 0, so
        // they draw where that bit is set.
        ds.StencilReadMask = marking ? 0xFF : 0x01;
        // Only bit 0 is writable, so a count keeps just its parity: 0 goes up to 1, and the next
        // increment to 2 stores 0 again. A decrement from 0 wraps to 255 and stores 1.
        ds.StencilWriteMask = marking ? 0x01 : 0x00;
        ds.FrontFace = face;
        ds.BackFace = face;
        if (row.m_counting)
        {
            // The count changes only where the depth test fails; the other operations stay at
            // keep.
            ds.FrontFace.StencilDepthFailOp = D3D11_STENCIL_OP_INCR;
            ds.BackFace.StencilDepthFailOp = D3D11_STENCIL_OP_DECR;
        }
        else if (row.m_clearing)
        {
            // Depth fail and pass both zero the bit, so the clearing does not depend on the depth
            // test's outcome.
            face.StencilDepthFailOp = D3D11_STENCIL_OP_ZERO;
            face.StencilPassOp = D3D11_STENCIL_OP_ZERO;
            ds.FrontFace = face;
            ds.BackFace = face;
        }
    }
    d.m_stencilRef = row.m_stencil && marking ? 128 : 0;

    // Only target 0 is flagged; the others keep the false that clear left.
    d.m_noColorWrites[0] = marking;
    d.m_noDepthStencilTest = !row.m_depthTest && !row.m_stencil;
    d.m_noStencilWrites = !marking;
    d.m_noDepthWrites = !row.m_depthWrite;
}

void PDX11StateBlock::describePass(const PShaderGroupPass& pass, Description& d)
{
    // Fills in what a pass may not set, such as the stencil faces of a pass without stencil.
    clear(d);
    D3D11_RASTERIZER_DESC& r = d.m_rasterizer;
    // Every fill mode other than solid becomes wireframe; the anti-aliased line mode differs only
    // by the flag on the next line.
    r.FillMode = pass.m_polygonFill == PSHADERPASS_FILL_SOLID ? D3D11_FILL_SOLID : D3D11_FILL_WIREFRAME;
    r.AntialiasedLineEnable = pass.m_polygonFill == PSHADERPASS_FILL_LINEAA;
    r.CullMode = pass.m_cullFace == 1 ? D3D11_CULL_BACK : pass.m_cullFace == 2 ? D3D11_CULL_FRONT : D3D11_CULL_NONE;
    // Depth bias follows the pass's polygon-offset state: set and enabled.
    if (pass.hasState(PSHADERPASS_POLYGON_OFFSET) && pass.m_polyOffsetEnable)
    {
        r.DepthBias = c_depthBias;
        r.SlopeScaledDepthBias = c_slopeScaledBias;
    }
    r.DepthClipEnable = pass.m_depthClipEnable;

    // When this is false, Direct3D uses the description of target 0 for all targets, though the
    // loop still fills in each one.
    d.m_blend.IndependentBlendEnable = pass.hasState(PSHADERPASS_INDEPENDENT_BLEND);
    for (uint32_t t = 0; t < c_targetCount; ++t)
    {
        const PShaderGroupPass::BlendTarget& blend = pass.m_blend[t];
        D3D11_RENDER_TARGET_BLEND_DESC& target = d.m_blend.RenderTarget[t];
        target.BlendEnable = blend.m_enable;
        target.SrcBlend = blendFactor(blend.m_sourceColor);
        target.DestBlend = blendFactor(blend.m_destColor);
        target.SrcBlendAlpha = blendFactor(blend.m_sourceAlpha);
        target.DestBlendAlpha = blendFactor(blend.m_destAlpha);
        target.BlendOp = equation(blend.m_equationColor);
        target.BlendOpAlpha = equation(blend.m_equationAlpha);
        // Each enabled channel adds its own bit: red and alpha alone give 1 + 8 = 9.
        const uint8_t mask = uint8_t((pass.m_colorMaskRed[t] ? uint32_t(D3D11_COLOR_WRITE_ENABLE_RED) : 0u) |
                                     (pass.m_colorMaskGreen[t] ? uint32_t(D3D11_COLOR_WRITE_ENABLE_GREEN) : 0u) |
                                     (pass.m_colorMaskBlue[t] ? uint32_t(D3D11_COLOR_WRITE_ENABLE_BLUE) : 0u) |
                                     (pass.m_colorMaskAlpha[t] ? uint32_t(D3D11_COLOR_WRITE_ENABLE_ALPHA) : 0u));
        target.RenderTargetWriteMask = mask;
        d.m_noColorWrites[t] = mask == 0;
    }
    // Direct3D binds one blend factor for all targets, so the color of target 0 counts and those
    // of the others are not used.
    std::memcpy(d.m_blendFactor, pass.m_blend[0].m_color, sizeof(d.m_blendFactor));

    D3D11_DEPTH_STENCIL_DESC& ds = d.m_depthStencil;
    ds.DepthEnable = pass.m_depthTestEnable;
    ds.DepthWriteMask = pass.m_depthMaskEnable ? D3D11_DEPTH_WRITE_MASK_ALL : D3D11_DEPTH_WRITE_MASK_ZERO;
    ds.DepthFunc = comparison(pass.m_depthTestFunc);
    const bool stencil = pass.m_stencilMode != PSHADERPASS_STENCIL_NONE;
    ds.StencilEnable = stencil;
    if (stencil)
    {
        const PShaderGroupPass::StencilFace& front = pass.m_stencilFront;
        // Direct3D 11 has one read mask, one write mask and one reference for both faces, so all
        // three come from the front face even in two-sided mode. The casts keep the low eight
        // bits.
        ds.StencilReadMask = uint8_t(front.m_mask);
        ds.StencilWriteMask = uint8_t(front.m_stencilMask);
        ds.FrontFace = {stencilOp(front.m_failOp), stencilOp(front.m_depthFailOp), stencilOp(front.m_passOp),
                        comparison(front.m_func)};
        // The back face mirrors the front unless the two-sided mode replaces its operations and
        // comparison.
        ds.BackFace = ds.FrontFace;
        if (pass.m_stencilMode == PSHADERPASS_STENCIL_TWO_SIDED)
        {
            const PShaderGroupPass::StencilFace& back = pass.m_stencilBack;
            ds.BackFace = {stencilOp(back.m_failOp), stencilOp(back.m_depthFailOp), stencilOp(back.m_passOp),
                           comparison(back.m_func)};
        }
        d.m_stencilRef = uint32_t(front.m_refTest);
    }
    d.m_noDepthStencilTest = !pass.m_depthTestEnable && !stencil;
    // The stencil test is needed here because clear leaves the write mask at 0xFF when stencil is
    // off. A zero mask counts as no writes whatever the operations are.
    d.m_noStencilWrites = !stencil || ds.StencilWriteMask == 0;
    d.m_noDepthWrites = !pass.m_depthMaskEnable;
}

// Drops the block's references and nulls the pointers, so repeated calls do nothing and create can
// start with it.
void PDX11StateBlock::release()
{
    if (m_rasterizer != nullptr)
        m_rasterizer->Release();
    if (m_blendState != nullptr)
        m_blendState->Release();
    if (m_depthStencil != nullptr)
        m_depthStencil->Release();
    m_rasterizer = nullptr;
    m_blendState = nullptr;
    m_depthStencil = nullptr;
}

// Replaces the block's three state objects and keeps a copy of the values that are not part of
// them. The old objects go first, so a failure does not bring them back. False means at least one
// object is missing; those that were made stay until the next release.
bool PDX11StateBlock::create(PDX11RenderDevice& device, const Description& d)
{
    release();
    m_rasterizer = device.createRasterizerState(&d.m_rasterizer);
    m_blendState = device.createBlendState(&d.m_blend);
    m_depthStencil = device.createDepthStencilState(&d.m_depthStencil);
    std::memcpy(m_blendFactor, d.m_blendFactor, sizeof(m_blendFactor));
    m_stencilRef = d.m_stencilRef;
    std::memcpy(m_noColorWrites, d.m_noColorWrites, sizeof(m_noColorWrites));
    m_noDepthStencilTest = d.m_noDepthStencilTest;
    m_noStencilWrites = d.m_noStencilWrites;
    m_noDepthWrites = d.m_noDepthWrites;
    return m_rasterizer != nullptr && m_blendState != nullptr && m_depthStencil != nullptr;
}

bool PDX11StateBlock::createPreset(PDX11RenderDevice& device, uint32_t index)
{
    // Left uninitialized here because describePreset begins by clearing it.
    Description d;
    describePreset(index, d);
    return create(device, d);
}

bool PDX11StateBlock::createFromPass(const PShaderGroupPass& pass, PDX11RenderDevice& device)
{
    Description d;
    describePass(pass, d);
    return create(device, d);
}

void PDX11StateBlock::apply(PDX11StateCache& cache) const
{
    cache.setRasterizerState(m_rasterizer);
    // Blend factor and stencil reference are bound along with the objects, not stored in them, so
    // the block supplies its copies. The full mask enables every sample.
    cache.setBlendState(m_blendState, m_blendFactor, 0xFFFFFFFFu);
    cache.setDepthStencilState(m_depthStencil, m_stencilRef);
}

} // namespace PSSG
