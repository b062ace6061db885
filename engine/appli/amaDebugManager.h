// amaDebugManager.h
// The debug manager: the debug menu ("DebugMenu") and the menus hanging off
// it, such as the profiler menu. The start-up creates it after the managers;
// the frame consults its profiler menu when there is one.
#pragma once

#include "engine/world/worldgame/wgaStreamingMenu.h"

#include <cstdint>

namespace Tarvel
{
// The profiler's debug menu: whether it captures continuously.
class amaProfilerMenu
{
public:
    virtual ~amaProfilerMenu() = default;
    bool isContinuousCapture() const { return m_continuousCapture; }
    void setContinuousCapture(bool on) { m_continuousCapture = on; }
    // The streaming option: continuous capture ends by itself once every
    // streaming zone has loaded.
    bool isStreamingCapture() const { return m_streamingCapture; }
    void setStreamingCapture(bool on) { m_streamingCapture = on; }
    // Accounts one frame's elapsed seconds.
    virtual void accountFrameTime(double) {}
    // Draws the profiler (under the immediate device context).
    virtual void draw() {}

private:
    bool m_continuousCapture = false;
    bool m_streamingCapture = false;
};

class amaDebugManager
{
public:
    virtual ~amaDebugManager() = default;
    // The profiler menu (not owned), or null.
    amaProfilerMenu* getProfilerMenu() const { return m_profilerMenu; }
    void setProfilerMenu(amaProfilerMenu* menu) { m_profilerMenu = menu; }
    // The streaming menu (not owned), or null.
    wgaStreamingMenu* getStreamingMenu() const { return m_streamingMenu; }
    void setStreamingMenu(wgaStreamingMenu* menu) { m_streamingMenu = menu; }
    // Where the menus' text starts on screen.
    void setTextPosition(int32_t x, int32_t y)
    {
        m_textX = x;
        m_textY = y;
    }
    // Before each rendered frame: the debug drawing of the frame starts with
    // the streaming menu at the text position.
    virtual void prepareFrame()
    {
        if (m_streamingMenu != nullptr)
            m_streamingMenu->draw(m_textX, m_textY);
    }

    // Runs the debug menu's action named name (exact text): the renderer's
    // reports "DumpXMLRenderedMeshs" (captures the next frame's draws) and
    // "DumpXMLRenderedParticles" (writes the particle report now), which do
    // nothing while their collector does not exist. False for a name that
    // is no action.
    bool runAction(const char* name);

    // The texture viewer's switch that uploads the frame's occlusion buffer
    // for display.
    bool m_uploadOcclusionBuffer = false;
    // Reset by the frame graph once the frame's transform saving is set up.
    uint32_t m_frameGraphValue = 0;

private:
    amaProfilerMenu* m_profilerMenu = nullptr;
    wgaStreamingMenu* m_streamingMenu = nullptr;
    int32_t m_textX = 0;
    int32_t m_textY = 0;
};

} // namespace Tarvel
