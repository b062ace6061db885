// PSSGDX11StateBlock.h
// The fixed-function state of the Direct3D 11 pipeline (rasterizer, blend,
// depth-stencil) as one block applied through a command list's state cache.
// The device keeps eight preset blocks for its own drawing (clears, copies,
// debug drawing); every shader-group pass gets a block built from the render
// states it stores.
#pragma once

#include "common/commoncore/tvExport.h"
#include "platform/d3d11/pdxD3D11.h"

#include <cstdint>

namespace PSSG
{
class PDX11RenderDevice;
class PDX11StateCache;
class PShaderGroupPass;

class TV_EXPORT PDX11StateBlock
{
public:
    static constexpr uint32_t c_presetCount = 8;
    static constexpr uint32_t c_targetCount = 8;

    // What a block is made of before the device turns it into states.
    struct Description
    {
        D3D11_RASTERIZER_DESC m_rasterizer;
        D3D11_BLEND_DESC m_blend;
        D3D11_DEPTH_STENCIL_DESC m_depthStencil;
        float m_blendFactor[4];
        uint32_t m_stencilRef;
        bool m_noColorWrites[c_targetCount];
        bool m_noDepthStencilTest;
        bool m_noStencilWrites;
        bool m_noDepthWrites;
    };

    PDX11StateBlock() = default;
    ~PDX11StateBlock() { release(); }
    PDX11StateBlock(const PDX11StateBlock&) = delete;
    PDX11StateBlock& operator=(const PDX11StateBlock&) = delete;

    // Fills the block from the preset table (indices outside 0..7 other than
    // the table's own give preset 2). False when the device refuses a state
    // (the block then holds what it could make).
    bool createPreset(PDX11RenderDevice& device, uint32_t index);
    // Releases the current states and builds new ones from pass.
    bool createFromPass(const PShaderGroupPass& pass, PDX11RenderDevice& device);
    // Rasterizer, then blend (all samples), then depth-stencil.
    void apply(PDX11StateCache& cache) const;
    void release();

    // The descriptions the two creations use.
    static void describePreset(uint32_t index, Description& description);
    static void describePass(const PShaderGroupPass& pass, Description& description);

    ID3D11RasterizerState* getRasterizerState() const { return m_rasterizer; }
    ID3D11BlendState* getBlendState() const { return m_blendState; }
    ID3D11DepthStencilState* getDepthStencilState() const { return m_depthStencil; }
    const float* getBlendFactor() const { return m_blendFactor; }
    uint32_t getStencilRef() const { return m_stencilRef; }
    bool hasNoColorWrites(uint32_t target) const { return target < c_targetCount && m_noColorWrites[target]; }
    bool hasNoDepthStencilTest() const { return m_noDepthStencilTest; }
    bool hasNoStencilWrites() const { return m_noStencilWrites; }
    bool hasNoDepthWrites() const { return m_noDepthWrites; }

private:
    bool create(PDX11RenderDevice& device, const Description& description);

    ID3D11RasterizerState* m_rasterizer = nullptr;
    ID3D11BlendState* m_blendState = nullptr;
    ID3D11DepthStencilState* m_depthStencil = nullptr;
    float m_blendFactor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    uint32_t m_stencilRef = 0;
    bool m_noColorWrites[c_targetCount] = {};
    bool m_noDepthStencilTest = false;
    bool m_noStencilWrites = false;
    bool m_noDepthWrites = false;
};

} // namespace PSSG
