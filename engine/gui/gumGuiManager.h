// gumGuiManager.h
// The GUI manager as far as the frame drives it: the GUI scale (the
// reference layout's size over the window's), the adaptation to a new
// window size, the GUI's share of the frame's task graph and its drawing
// into the frame. Main thread only, apart from draw, which the frame's GUI
// render task calls on a worker under the render-context lock.
#pragma once

#include <cstdint>

namespace PSSG
{
class PRenderContext;
} // namespace PSSG

namespace Tarvel
{
class dreRenderTargetManager;
class uthTask;

class gumGuiManager
{
public:
    // The manager of the process (not owned), or null.
    static inline gumGuiManager* s_instance = nullptr;

    virtual ~gumGuiManager() = default;

    void setGuiScale(float x, float y)
    {
        m_scale[0] = x;
        m_scale[1] = y;
    }
    float getGuiScaleX() const { return m_scale[0]; }
    float getGuiScaleY() const { return m_scale[1]; }
    virtual void onResize(int32_t, int32_t) {}
    // Whether the GUI takes input (off while the free camera moves).
    void setInputEnabled(bool enabled) { m_inputEnabled = enabled; }
    bool isInputEnabled() const { return m_inputEnabled; }
    // Builds every shown text again from the localisation (after a text
    // language change).
    virtual void refreshTexts() {}
    // The kind of controller the GUI shows prompts for (0 to 7).
    void setControllerType(int32_t type) { m_controllerType = type; }
    int32_t getControllerType() const { return m_controllerType; }

    // ---- The frame ------------------------------------------------------------
    // The GUI's tasks of a frame graph, made while the graph is built (none
    // is submitted: they follow after). "gumProcessGuiTask" runs on the main
    // thread after after (when given), and before (when given) waits for
    // it; "gumGuiGeometryTaskSpawner" follows it and
    // "gumGuiCommandListTaskSpawner" the geometry spawner; that last one is
    // returned, for the GUI render task to wait for.
    uthTask* buildRenderTasks(uthTask* after, uthTask* before);
    // The frame's GUI on context (the screen's, under the render-context
    // lock), into the render-target manager's GUI targets at renderScale.
    virtual void draw(PSSG::PRenderContext* context, dreRenderTargetManager* targets, float renderScale)
    {
        (void)context;
        (void)targets;
        (void)renderScale;
    }
    // The two render modes: "VIEW\RenderGUI" (on at first) and the GUI
    // interface's render request; the GUI is prepared and composed into the
    // frame while either is set.
    bool m_renderGUI = true;
    bool m_renderRequested = false;
    bool isRenderingGui() const { return m_renderGUI || m_renderRequested; }

private:
    float m_scale[2] = {1.0f, 1.0f};
    bool m_inputEnabled = true;
    int32_t m_controllerType = 0;
};

} // namespace Tarvel
