// dreRenderManager.h
// The render manager as the frame sequence drives it: its render resolution,
// its per-frame update, and the building of each frame's render task graph,
// for a level (through the render manager) or without a scene (through the
// deferred renderer). A render graph starts the 3-D work of the frame: it
// releases the frame manager's 3-D start barrier, which the frame graph's
// GUI may wait for. The returned render task is held; the frame manager
// releases it when it waits for the frame's rendering. Main thread only.
#pragma once

#include <cstdint>

namespace PSSG
{
class PCameraNode;
}

namespace Tarvel
{
class drePostProcManager;
class uthTask;
class wcoClock;
class wgaLevel;

// The renderer of the frame graph's 3-D part.
class dreDeferredRenderer
{
public:
    virtual ~dreDeferredRenderer() = default;

    // Inserts the 3-D part of the frame's render graph, starting after
    // startAfter, and takes the frame's 3-D start barrier as its start.
    virtual void build3DFrameGraph(uthTask* startAfter, bool debugFastMode, const wcoClock& clock);
    // Builds and starts a render graph without a scene (no level); returns
    // its held end task, or null when there is nothing to wait for.
    virtual uthTask* buildRenderTaskGraphWithoutScene();

    // The renderer's 3-D effects; a change marks it for a refresh before
    // its next graph.
    void set3DEffectsEnabled(bool enabled)
    {
        m_3dEffects = enabled;
        m_refreshRequested = true;
    }
    bool is3DEffectsEnabled() const { return m_3dEffects; }
    bool isRefreshRequested() const { return m_refreshRequested; }
    void clearRefreshRequest() { m_refreshRequested = false; }

private:
    bool m_3dEffects = true;
    bool m_refreshRequested = false;
};

class dreRenderManager
{
public:
    // The manager of the process (not owned), or null.
    static inline dreRenderManager* s_instance = nullptr;

    virtual ~dreRenderManager() = default;

    // The size the 3-D scene renders at.
    virtual void getRenderResolution(int32_t& width, int32_t& height) const;
    virtual void update(const wcoClock& clock, wgaLevel* level);
    // Builds and starts the level's render graph seen from camera; returns
    // its held end task, or null.
    virtual uthTask* buildLevelRenderTaskGraph(PSSG::PCameraNode* camera, wgaLevel* level, bool occlusion);
    // Adapts the render targets to a new window size.
    virtual void adaptToSize(int32_t width, int32_t height);

    void setRenderResolution(int32_t width, int32_t height)
    {
        m_renderWidth = width;
        m_renderHeight = height;
    }
    // Not owned; may be null.
    drePostProcManager* getPostProcManager() const { return m_postProcManager; }
    void setPostProcManager(drePostProcManager* manager) { m_postProcManager = manager; }
    dreDeferredRenderer* getRenderer() { return &m_renderer; }
    // The 3-D effects switch (off in the debug fast mode).
    void set3DEffectsEnabled(bool enabled) { m_3dEffects = enabled; }
    bool is3DEffectsEnabled() const { return m_3dEffects; }

protected:
    int32_t m_renderWidth = 0;
    int32_t m_renderHeight = 0;
    drePostProcManager* m_postProcManager = nullptr;
    dreDeferredRenderer m_renderer;
    bool m_3dEffects = true;
};

// The post-process manager as far as the frame uses it.
class drePostProcManager
{
public:
    virtual ~drePostProcManager() = default;
    // The post-process part of the GUI, once a frame in the GUI task.
    virtual void updateGUI(const wcoClock& clock);
    // A debug visualisation mode (20: shadow split distances).
    void setVisualizeDebug(int32_t mode, int32_t) { m_visualizeDebug = mode; }
    int32_t getVisualizeDebug() const { return m_visualizeDebug; }

private:
    int32_t m_visualizeDebug = 0;
};

} // namespace Tarvel
