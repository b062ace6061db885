// dreShadowRenderTasks.h
// The per-frame subgraph that fills the shadow map: the preparation of the
// frame's splits, the caster collection between "shadowCollectFinished"
// and "shadowSplitIntoBatchesTaskFinished", and per batch of splits a
// spawner that records the casters of its splits and a render task that
// draws them into the shadow-map array on the screen's context, after the
// pass that precedes the shadow maps there (SSAO).
#pragma once

#include "common/commoncore/tvExport.h"
#include "engine/display/displayrender/lighting/dreShadowRenderer.h"
#include "engine/display/displayrender/tasks/dreSceneRenderTasks.h"

#include <cstdint>

namespace Tarvel
{
// The batch layout: one batch of all nine splits when the device picks the
// render-target slice per vertex, else nine batches of one split each. The
// records are rebuilt only when their number changes. Main thread.
TV_EXPORT void dreLayOutShadowBatches(dreShadowRenderer& renderer, bool vertexRenderTargetIndex);

// "drePrepareShadowTask": the frame's reset of the splits, the batches and
// the caster list, then the splits of every shadow-light slot and the
// caster views they give the collection (a view per split, its caster size
// class, skipped when its slice misses the light).
class TV_EXPORT drePrepareShadowTask final : public uthTask
{
public:
    drePrepareShadowTask(const PSSG::PCamera& camera, dreShadowRenderer& renderer, bool useCommandLists);
    void doWork(uthTaskWorker* worker) override;

private:
    PSSG::PCamera m_camera;
    dreShadowRenderer& m_renderer;
    bool m_useCommandLists;
};

// "dreShadowCommandListTaskSpawner": the batch's four sets over the caster
// list, each spawn with colour 0x7E4CF5, statistics pass 1, priority 3 and
// both variants; its view mask is the batch's split bits.
class TV_EXPORT dreShadowCommandListTaskSpawner final : public dreCommandListTaskSpawner
{
public:
    dreShadowCommandListTaskSpawner(const dreRenderList* casters, dreShadowRenderer::dreShadowSplitBatches& batch,
                                    PSSG::PRenderTarget* target);
    void doWork(uthTaskWorker* worker) override;

private:
    dreShadowRenderer::dreShadowSplitBatches& m_batch;
    PSSG::PRenderTarget* m_target;
};

// "dreRenderShadowTask": binds the batch's target as depth with its split
// slices, clears it to 0 and executes the sets in the order terrain,
// opaque, forward, leaves; the draw statistics go to the shadow pass.
class TV_EXPORT dreRenderShadowTask final : public dreRenderTask
{
public:
    // With bit 0x20 of the debug-display flags the shadow lights of
    // renderer's slots are tinted: green with cascades, red with one split.
    dreRenderShadowTask(PSSG::PRenderTarget* target, dreShadowRenderer::dreShadowSplitBatches& batch,
                        dreFrameRenderStatistics* statistics, dreShadowRenderer* renderer = nullptr,
                        uint32_t debugFlags = 0);
    void render(uthTaskWorker* worker, PSSG::PRenderContext* context) override;

    static constexpr uint32_t c_tintShadowLights = 0x20;

private:
    PSSG::PRenderTarget* m_target;
    dreShadowRenderer::dreShadowSplitBatches& m_batch;
    dreFrameRenderStatistics* m_statistics;
    dreShadowRenderer* m_renderer;
    uint32_t m_debugFlags;
};

} // namespace Tarvel
