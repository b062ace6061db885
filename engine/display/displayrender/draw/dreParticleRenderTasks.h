// dreParticleRenderTasks.h
// The frame's particle work on the render side: the geometry spawners and
// synchros that build the particles' vertices into the renderer's two
// dynamic-geometry buffers (opaque and transparent), the command-list
// spawners of the opaque particle pass and of the seven transparent ones,
// and the two render tasks that play them on the screen's context with
// their own targets, clears and full-screen passes.
#pragma once

#include "common/utilitythreading/uthTask.h"
#include "engine/display/displayrender/draw/dreCommandListTask.h"
#include "engine/display/displayrender/draw/dreDynamicGeometryTasks.h"

namespace PSSG
{
class PDynamicGeometryBuffer;
}

namespace Tarvel
{
class dreDeferredRenderer;
class dreFullscreenPass;
class dreRenderList;

// Kinds of the particle lists: the opaque one, then the seven transparent
// ones in the order their geometry is built.
constexpr uint8_t c_dreOpaqueParticleKinds[1] = {9};
constexpr uint8_t c_dreParticleKinds[7] = {10, 12, 13, 28, 11, 29, 30};
// At most this many kinds, two list variants each.
constexpr uint32_t c_dreMaxParticleKinds = 7;

// Builds the head array of the kinds' lists: both variants of each kind, in
// kind order. Returns the head count.
TV_EXPORT uint32_t dreParticleListHeads(const dreRenderList* renderLists, const uint8_t* kinds, uint32_t kindCount,
                                        const PBTreeNodeForRenderList* (&heads)[2 * c_dreMaxParticleKinds]);

// "dreOpaqueParticlesGeometryTaskSpawner" (kind 9) or
// "dreParticlesGeometryTaskSpawner" (the transparent kinds); priority 4.
class TV_EXPORT dreParticlesGeometryTaskSpawner : public dreDynamicGeometryTaskSpawner
{
public:
    // kinds: static (at most 7 are used).
    dreParticlesGeometryTaskSpawner(const char* name, const dreRenderList* renderLists,
                                    PSSG::PDynamicGeometryBuffer* buffer, void* generationContext,
                                    const PSSG::PCamera& camera, const uint8_t* kinds, uint32_t kindCount);
    void doWork(uthTaskWorker* worker) override;

private:
    const dreRenderList* m_renderLists;
    const uint8_t* m_kinds;
    uint32_t m_kindCount;
    const PBTreeNodeForRenderList* m_headArray[2 * c_dreMaxParticleKinds] = {};
};

// The synchro of a particle buffer ("dreDynamicGeometrySynchroTask").
class TV_EXPORT dreParticlesGeometrySynchroTask : public dreDynamicGeometrySynchroTask
{
public:
    dreParticlesGeometrySynchroTask(const dreRenderList* renderLists, PSSG::PDynamicGeometryBuffer* buffer,
                                    void* completionContext, const uint8_t* kinds, uint32_t kindCount);
    void render(uthTaskWorker* worker, PSSG::PRenderContext* context) override;

private:
    const dreRenderList* m_renderLists;
    const uint8_t* m_kinds;
    uint32_t m_kindCount;
    const PBTreeNodeForRenderList* m_headArray[2 * c_dreMaxParticleKinds] = {};
};

// "dreParticlesOpaqueCommandListTaskSpawner": the opaque particles into the
// G-buffer (kind 9, pass bit 15).
class TV_EXPORT dreParticlesOpaqueCommandListTaskSpawner : public dreCommandListTaskSpawner
{
public:
    dreParticlesOpaqueCommandListTaskSpawner(dreCommandListSet* set, const dreRenderList* renderLists,
                                             const dreViewSet* views, float renderScale);
    void doWork(uthTaskWorker* worker) override;

private:
    dreCommandListSet* m_set;
};

// "dreParticlesCommandListTaskSpawner": the seven transparent passes; none
// while the renderer shows a debug view.
class TV_EXPORT dreParticlesCommandListTaskSpawner : public dreCommandListTaskSpawner
{
public:
    enum Set : uint32_t
    {
        SET_ALPHA_LIT = 0,
        SET_ALPHA_UNLIT,
        SET_ADD_UNLIT,
        SET_ADD_NOAA_UNLIT,
        SET_ADD_HDR,
        SET_ADD_HDR_NOAA,
        SET_REFRACTION,
        SET_COUNT,
    };

    dreParticlesCommandListTaskSpawner(dreCommandListSet* alphaLit, dreCommandListSet* refraction,
                                       dreCommandListSet* addUnlit, dreCommandListSet* addNoAAUnlit,
                                       dreCommandListSet* addHdr, dreCommandListSet* addHdrNoAA,
                                       dreCommandListSet* alphaUnlit, const dreRenderList* renderLists,
                                       const dreViewSet* views, float lighting, float renderScale,
                                       dreDeferredRenderer* renderer);
    void doWork(uthTaskWorker* worker) override;

private:
    dreCommandListSet* m_sets[SET_COUNT];
    float m_lighting;
    dreDeferredRenderer* m_renderer; // debug-view flag and light renderer; may be null
};

// "dreRenderParticlesOpaqueTask": plays the opaque particles into the
// G-buffer.
class TV_EXPORT dreRenderParticlesOpaqueTask : public dreRenderTask
{
public:
    dreRenderParticlesOpaqueTask(const dreRenderList* renderLists, const PSSG::PCamera& camera, float renderScale,
                                 dreCommandListSet* set);
    void render(uthTaskWorker* worker, PSSG::PRenderContext* context) override;

private:
    const dreRenderList* m_renderLists;
    PSSG::PCamera m_camera;
    float m_renderScale;
    dreCommandListSet* m_set;
};

// "dreRenderParticlesTask": the particle depth, the seven transparent
// passes with their clears, the upscale into the lit image, the refraction
// source and the refraction pass; only the three unlit passes while the
// renderer shows a debug view.
class TV_EXPORT dreRenderParticlesTask : public dreRenderTask
{
public:
    // sets: in dreParticlesCommandListTaskSpawner::Set order. background may
    // be null; statistics may be null (nothing recorded); renderer gives the
    // debug-view flag (null: off).
    dreRenderParticlesTask(const dreRenderList* renderLists, const dreViewSet& views, float renderScale,
                           dreFullscreenPass* downscaleDepth, dreFullscreenPass* upscale, dreFullscreenPass* blit,
                           dreFullscreenPass* background, dreCommandListSet* const (&sets)[7],
                           dreDeferredRenderer* renderer);
    void render(uthTaskWorker* worker, PSSG::PRenderContext* context) override;

private:
    const dreRenderList* m_renderLists;
    dreViewSet m_views;
    float m_renderScale;
    dreFullscreenPass* m_downscaleDepth;
    dreFullscreenPass* m_upscale;
    dreFullscreenPass* m_blit;
    dreFullscreenPass* m_background;
    dreCommandListSet* m_sets[7];
    dreDeferredRenderer* m_renderer;
};

} // namespace Tarvel
