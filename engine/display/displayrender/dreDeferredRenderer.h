// dreDeferredRenderer.h
// The renderer of the frame graph's 3-D part, which the render manager owns,
// and the rain it advances once a frame.
#pragma once

#include "engine/world/worldgame/wgaEngineEventListener.h"

#include <cstdint>

namespace PSSG
{
class PCamera;
class PCameraNode;
class PDX11RenderDevice;
class PRenderContext;
class PDatabase;
struct PVector4;
} // namespace PSSG

namespace Tarvel
{
struct dreCameraData;
struct dreFrameData;
struct dreFrameRenderRequest;
class dreRenderList;
struct tviEvent;
class urmResourceContext;
class uthTask;
class wcoClock;
class wgaRain;

// The rain of the active level: taken when a level is activated (level
// event 7) and dropped when it is deactivated (8) or about to unload (11);
// its drop animation advances once a frame.
class dreRainRenderer : public wgaEngineEventListener
{
public:
    ~dreRainRenderer() override { s_unregister(this); }
    void onEngineEvent(const tviEvent& event) override;
    // Advances the rain's drop animation (nothing without rain).
    void advance(const wcoClock& clock);
    wgaRain* getRain() const { return m_rain; }

private:
    wgaRain* m_rain = nullptr;
    const void* m_level = nullptr;
};

// The renderer of the frame graph's 3-D part.
class dreDeferredRenderer
{
public:
    virtual ~dreDeferredRenderer() = default;

    // ---- Resources and render targets (the render manager's steps) ----------
    // Declares the scene-graph files the renderer needs in the "engine"
    // resource context.
    void addResources(urmResourceContext* context);
    // After the context has loaded: looks up what the files hold.
    void onResourcesLoaded();
    // On the main thread once start-up has completed.
    void initOnMainThread(PSSG::PRenderContext* context, const wcoClock& clock);
    // Around a resize of the render targets, in this order: release the
    // bindings, (the targets are resized), targets resized, bind.
    void releaseRenderTargetBindings();
    void onTargetsResized();
    void bindRenderTargets();
    // Once a frame from the render manager's update.
    void update(const wcoClock& clock);
    // The render manager forwards every engine event first.
    void onEngineEvent(const tviEvent& event);

    // ---- The frame graph ----------------------------------------------------
    // Builds and runs the frame's 3-D part (when the request's draw-3D flag is
    // set) and builds its post-process and 2-D part; answers the held end
    // task the frame manager waits for, or null when the request has no
    // post-process and 2-D part.
    uthTask* buildRenderTasks(PSSG::PDX11RenderDevice* device, dreRenderList& lists, const PSSG::PCamera& camera,
                              float timeOfDay, dreFrameRenderRequest& request, const wcoClock& clock);

    // Inserts the 3-D part of the frame's render graph, starting after
    // startAfter, and takes the frame's 3-D start barrier as its start. The
    // rain advances once a frame here.
    virtual void build3DFrameGraph(uthTask* startAfter, bool debugFastMode, const wcoClock& clock);
    dreRainRenderer& getRainRenderer() { return m_rain; }
    // Builds and starts a render graph without a scene (no level); returns
    // its held end task, or null when there is nothing to wait for.
    virtual uthTask* buildRenderTaskGraphWithoutScene();
    // Releases the frame manager's 3-D start barrier and answers a held end
    // task that presents on the main thread.
    static uthTask* s_startRenderGraph();
    // The frame's hierarchical-LOD step: every hierarchical LOD of database
    // picks its near or far list for a camera at cameraPosition (world).
    // Nothing for a null database.
    static void s_selectHierarchicalLODs(PSSG::PDatabase* database, const PSSG::PVector4& cameraPosition);
    // The per-frame update of every lightning bolt of a level's database
    // (dnoFxLightning::updateLightning), once a frame before the level's
    // render graph; nothing for a null database.
    static void s_updateLightnings(PSSG::PDatabase* database);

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

    // The four shadow split distances.
    void setShadowSplitDistances(const float splits[4])
    {
        for (uint32_t i = 0; i < 4; ++i)
            m_shadowSplits[i] = splits[i];
    }
    const float* getShadowSplitDistances() const { return m_shadowSplits; }
    // The current uber post-process's depth-of-field parameters (coefficient,
    // focus start, end, out, focus and blur cut-offs, and a seventh value);
    // setting them marks the post-process changed.
    void setDepthOfField(const float values[7])
    {
        for (uint32_t i = 0; i < 7; ++i)
            m_depthOfField[i] = values[i];
        m_depthOfFieldChanged = true;
    }
    const float* getDepthOfField() const { return m_depthOfField; }
    bool isDepthOfFieldChanged() const { return m_depthOfFieldChanged; }
    void clearDepthOfFieldChanged() { m_depthOfFieldChanged = false; }

    // The camera data the frame's node updates receive, from camera (its
    // matrices as they stand; the defaults for null).
    static dreCameraData s_cameraDataOf(const PSSG::PCameraNode* camera);
    // The per-frame updates of every decal and every weather node of a
    // level's database with the frame's camera; nothing for a null database.
    static void s_updateDecals(PSSG::PDatabase* database, const dreCameraData& camera);
    static void s_updateWeathers(PSSG::PDatabase* database, const dreCameraData& camera);
    // The per-frame preparation for drawing of every particle system of a
    // level's database (dnoParticleSystem::updateForRendering) with the
    // camera's position and the frame's step, wind and night-and-day values;
    // nothing for a null database.
    static void s_updateParticleSystems(PSSG::PDatabase* database, const dreCameraData& camera,
                                        const dreFrameData& frame);

private:
    bool m_3dEffects = true;
    bool m_refreshRequested = false;
    dreRainRenderer m_rain;
    float m_shadowSplits[4] = {};
    float m_depthOfField[7] = {};
    bool m_depthOfFieldChanged = false;
};

} // namespace Tarvel
