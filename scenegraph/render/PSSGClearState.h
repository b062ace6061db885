// PSSGClearState.h
// The values a render-target set is cleared with: colour, depth and
// stencil. The immediate command list carries them as part of its back-
// buffer surface; the renderer and the application frame set them before a
// clear. Plain stores: no check, no lock (the immediate list belongs to the
// rendering thread).
#pragma once

#include <cstdint>

namespace PSSG
{
class PClearState
{
public:
    PClearState() = default;
    PClearState(const PClearState&) = delete;
    PClearState& operator=(const PClearState&) = delete;
    virtual ~PClearState() = default;

    void setClearColor(float red, float green, float blue, float alpha)
    {
        m_clearColor[0] = red;
        m_clearColor[1] = green;
        m_clearColor[2] = blue;
        m_clearColor[3] = alpha;
    }
    void setClearDepth(float depth) { m_clearDepth = depth; }
    void setClearStencil(uint8_t stencil) { m_clearStencil = stencil; }

    // Red, green, blue, alpha.
    const float* getClearColor() const { return m_clearColor; }
    float getClearDepth() const { return m_clearDepth; }
    uint8_t getClearStencil() const { return m_clearStencil; }

private:
    // Transparent black, the far plane of a standard depth range, stencil 0.
    float m_clearColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float m_clearDepth = 1.0f;
    uint8_t m_clearStencil = 0;
};

} // namespace PSSG
