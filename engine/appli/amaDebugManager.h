// amaDebugManager.h
// The debug manager: the debug menu ("DebugMenu") and the menus hanging off
// it, such as the profiler menu. The start-up creates it after the managers;
// the frame consults its profiler menu when there is one.
#pragma once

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
    // Before each rendered frame: the debug drawing of the frame starts.
    virtual void prepareFrame() {}

private:
    amaProfilerMenu* m_profilerMenu = nullptr;
};

} // namespace Tarvel
