// dreRenderTargetManager.h
// The render target manager's sizes as the frame reads them: the window size
// the targets were made for, the render resolution they hold, an optional
// reference target that the GUI is laid out on, and a dirty mark set when
// the targets must be made again. Main thread only.
#pragma once

#include <cstdint>

namespace Tarvel
{
class dreRenderTargetManager
{
public:
    // The manager of the process (not owned), or null.
    static inline dreRenderTargetManager* s_instance = nullptr;

    int32_t getWidth() const { return m_width; }
    int32_t getHeight() const { return m_height; }
    void setSize(int32_t width, int32_t height)
    {
        m_width = width;
        m_height = height;
    }
    int32_t getRenderWidth() const { return m_renderWidth; }
    int32_t getRenderHeight() const { return m_renderHeight; }
    void setRenderResolution(int32_t width, int32_t height)
    {
        m_renderWidth = width;
        m_renderHeight = height;
    }
    bool isDirty() const { return m_dirty; }
    void setDirty(bool dirty) { m_dirty = dirty; }
    // The reference target's size; false when there is none.
    bool getReferenceSize(int32_t& width, int32_t& height) const
    {
        width = m_referenceWidth;
        height = m_referenceHeight;
        return m_referenceWidth > 0 && m_referenceHeight > 0;
    }
    void setReferenceSize(int32_t width, int32_t height)
    {
        m_referenceWidth = width;
        m_referenceHeight = height;
    }

private:
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_renderWidth = 0;
    int32_t m_renderHeight = 0;
    int32_t m_referenceWidth = 0;
    int32_t m_referenceHeight = 0;
    bool m_dirty = false;
};

} // namespace Tarvel
