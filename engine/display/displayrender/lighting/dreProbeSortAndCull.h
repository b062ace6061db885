// dreProbeSortAndCull.h
// The frame's sort and cull of the visible cubemaps and light-probe volumes:
// each object too far away (its fade distance) or too small on screen fades
// out by one step a frame and leaves the list once faded out; the others
// fade in, and the list is rewritten sorted by priority (then smaller
// cubemap boxes, denser probe volumes). The deferred probe passes and the
// forward selection read the rewritten lists. One task per list and frame,
// on a worker: it rewrites only its own list and the fade state of the
// objects in it. An object listed twice is faded once (the node keeps the
// frame of its last update) and stays listed twice.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvVector.h"
#include "common/utilitythreading/uthTask.h"
#include "scenegraph/nodes/PSSGNode.h"

#include <cstdint>

namespace PSSG
{
class PCamera;
}

namespace Tarvel
{
// What a sort-and-cull task takes of the frame's view and settings.
struct dreProbeCullView
{
    float m_verticalFov = 45.0f;                       // degrees
    PSSG::PVector4 m_position{0.0f, 0.0f, 0.0f, 1.0f}; // world
    uint64_t m_frame = 0;                              // the fade's frame number
    float m_fadeStep = 0.0f;                           // fade change per frame; negative: jumps
    float m_occlusionThreshold = 0.75f;                // negative: screen-size culling off
    int32_t m_lodDistanceQuality = -1;                 // the graphic option; below 0: none

    // The view of camera: its vertical field of view (perspective) and the
    // translation of its world matrix.
    static dreProbeCullView s_fromCamera(const PSSG::PCamera& camera);
};

// The screen-size threshold c and the distance factor e that the
// LodDistanceQuality option gives: quality below 0 or above 4 keeps c and
// makes e 1; 0 and 1 give (1, 0.5625), 2 (0.75, 1), 3 (0.5, 2.25) and 4
// (-0.5, 10000), which keeps every object at once.
TV_EXPORT void dreLodDistanceCulling(int32_t quality, float& c, float& e);

// "Sort and Cull Cubemaps".
class TV_EXPORT dreSortAndCullCubemapsTask final : public uthTask
{
public:
    // visible: the light renderer's visible cubemaps (rewritten in place;
    // entries other than cubemaps are dropped).
    dreSortAndCullCubemapsTask(CommonCore::tvVector<PSSG::PNode*>& visible, const dreProbeCullView& view);
    void doWork(uthTaskWorker* worker) override;

private:
    CommonCore::tvVector<PSSG::PNode*>& m_visible;
    dreProbeCullView m_view;
};

// "Sort and Cull Light Probe Volumes".
class TV_EXPORT dreSortAndCullLightProbeVolumesTask final : public uthTask
{
public:
    dreSortAndCullLightProbeVolumesTask(CommonCore::tvVector<PSSG::PNode*>& visible, const dreProbeCullView& view);
    void doWork(uthTaskWorker* worker) override;

private:
    CommonCore::tvVector<PSSG::PNode*>& m_visible;
    dreProbeCullView m_view;
};

} // namespace Tarvel
