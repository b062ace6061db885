// dreVisibleLights.h
// The frame's light, cubemap and light-probe-volume collection: three tasks
// pick the visible ones from the frame's visible render-object collections
// into the light renderer's per-frame vectors. Each task writes only its own
// output; the light task also writes the stamps of the lights it takes, and
// only one light task lives per frame.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvVector.h"
#include "common/utilitythreading/uthTask.h"
#include "scenegraph/nodes/PSSGCamera.h"

#include <cstdint>

namespace PSSG
{
class PLightNode;
class PNode;
} // namespace PSSG

namespace Tarvel
{
class dreRenderObjectCollection;

// What the light collection tests a light with, apart from the light.
struct dreLightCollectionSettings
{
    uint64_t m_frameCounter = 0;
    uint64_t m_passStamp = 0;
    bool m_directLights = true;
    bool m_bakedLights = true;
    const float* m_channelFactors = nullptr;
    uint32_t m_channelCount = 0;
    // Projected radius (normalised device units) a point light must exceed;
    // 0 or less takes every point light in the view.
    float m_screenArea = 0.0f;
    // Point lights nearer than this are taken whatever their size.
    float m_minDistance = 0.0f;
    // Lights marked as disabled by the quality settings are left out.
    bool m_lowQualityExclusion = false;
};

// "dreCollectVisibleLightsTask": the enabled, visible lights of the visible
// collections (each light once), then the renderer's added lights that no
// collection took this frame.
class TV_EXPORT dreCollectVisibleLightsTask final : public uthTask
{
public:
    dreCollectVisibleLightsTask(CommonCore::tvVector<PSSG::PLightNode*>& output,
                                const CommonCore::tvVector<PSSG::PLightNode*>& addedLights,
                                const CommonCore::tvVector<dreRenderObjectCollection*>& visibleCollections,
                                const PSSG::PCamera& camera, const dreLightCollectionSettings& settings,
                                bool gBufferView);
    void doWork(uthTaskWorker* worker) override;

    // The light's volume reaches the view of camera (planes: its six view
    // planes, normals out); ambient and unknown types never do.
    static bool s_isVisible(const PSSG::PLightNode& light, const PSSG::PCamera& camera, const PSSG::PVector4 planes[6],
                            const dreLightCollectionSettings& settings);
    // The light is switched on, lit at the frame's night-day factor, allowed
    // at the quality and of a kind (direct or baked) that is drawn.
    static bool s_isEnabled(const PSSG::PLightNode& light, const dreLightCollectionSettings& settings);

private:
    CommonCore::tvVector<PSSG::PLightNode*>& m_output;
    const CommonCore::tvVector<PSSG::PLightNode*>& m_addedLights;
    const CommonCore::tvVector<dreRenderObjectCollection*>& m_visibleCollections;
    PSSG::PCamera m_camera;
    dreLightCollectionSettings m_settings;
    bool m_gBufferView;
};

// "dreCollectVisibleCubemapsTask" and "dreCollectVisibleLightProbeVolumesTask":
// every entry of the collections' cubemap (probe-volume) lists whose view
// test passes, in collection order. An entry listed in two collections is
// appended twice.
class TV_EXPORT dreCollectVisibleProbesTask final : public uthTask
{
public:
    enum EKind
    {
        c_cubemaps,
        c_lightProbeVolumes,
    };
    dreCollectVisibleProbesTask(EKind kind, CommonCore::tvVector<PSSG::PNode*>& output,
                                const CommonCore::tvVector<dreRenderObjectCollection*>& visibleCollections,
                                const PSSG::PCamera& camera, bool gBufferView);
    void doWork(uthTaskWorker* worker) override;

private:
    EKind m_kind;
    CommonCore::tvVector<PSSG::PNode*>& m_output;
    const CommonCore::tvVector<dreRenderObjectCollection*>& m_visibleCollections;
    PSSG::PCamera m_camera;
    bool m_gBufferView;
};

} // namespace Tarvel
