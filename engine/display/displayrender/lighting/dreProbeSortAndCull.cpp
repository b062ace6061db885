// dreProbeSortAndCull.cpp
#include "engine/display/displayrender/lighting/dreProbeSortAndCull.h"

#include "engine/display/displaynodes/dnoProbes.h"
#include "engine/display/displayrender/lighting/dreForwardProbeSelection.h"
#include "scenegraph/nodes/PSSGCamera.h"

#include <algorithm>
#include <cmath>

namespace Tarvel
{
namespace
{
constexpr float c_degreesToRadians = 3.14159265358979f / 180.0f;

float squaredLength(const PSSG::PVector4& v) { return v.x * v.x + v.y * v.y + v.z * v.z; }

float squaredDistance(const PSSG::PVector4& a, const PSSG::PVector4& b)
{
    const PSSG::PVector4 d{a.x - b.x, a.y - b.y, a.z - b.z, 0.0f};
    return squaredLength(d);
}

// (2 tan(fov / 2))^2: the squared height of the view at distance 1.
float viewHeightSquared(float verticalFov)
{
    const float height = 2.0f * std::tan(verticalFov * 0.5f * c_degreesToRadians);
    return height * height;
}

// Whether an object at squared distance d with squared world diagonal s is
// hidden: beyond its fade distance (scaled by e), or, with a negative fade
// distance, covering too little of the view (c at least its projected
// size).
bool isHidden(float fadeDistance, float d, float s, float c, float e, float g)
{
    if (fadeDistance >= 0.0f)
        return d > fadeDistance * fadeDistance * e;
    return c >= std::sqrt(s / (d * g));
}

// Fades the object one step towards shown or hidden; whether it stays in
// the list (a hidden one only while something of it still shows).
bool fadeAndKeep(dnoBakedProbe& probe, bool hidden, const dreProbeCullView& view)
{
    probe.updateFadeWeight(hidden ? -1.0f : 1.0f, view.m_frame, view.m_fadeStep);
    return !hidden || probe.getFadeWeight() > 0.0f;
}

// Rewrites visible with the sorted records' objects.
template <typename Value, typename Object>
void rewrite(CommonCore::tvVector<PSSG::PNode*>& visible, const CommonCore::tvVector<Value>& sorted,
             Object* Value::*object)
{
    visible.clear();
    for (const Value& value : sorted)
        visible.push_back(value.*object);
}
} // namespace

dreProbeCullView dreProbeCullView::s_fromCamera(const PSSG::PCamera& camera)
{
    dreProbeCullView view;
    const PSSG::PCameraProjection& projection = camera.getProjection();
    if (projection.m_isPerspective)
        view.m_verticalFov = projection.m_isSymmetric
                                 ? projection.m_parameters[PSSG::PCameraProjection::c_fov]
                                 : projection.m_parameters[PSSG::PCameraProjection::c_fovTop] +
                                       projection.m_parameters[PSSG::PCameraProjection::c_fovBottom];
    const PSSG::PVector4& t = camera.getWorldMatrix().m_rows[3];
    view.m_position = PSSG::PVector4{t.x, t.y, t.z, 1.0f};
    return view;
}

void dreLodDistanceCulling(int32_t quality, float& c, float& e)
{
    switch (quality)
    {
    case 0:
    case 1:
        c = 1.0f;
        e = 0.5625f;
        break;
    case 2:
        c = 0.75f;
        e = 1.0f;
        break;
    case 3:
        c = 0.5f;
        e = 2.25f;
        break;
    case 4:
        c = -0.5f;
        e = 10000.0f;
        break;
    default:
        e = 1.0f;
        break;
    }
}

// ---- Cubemaps ------------------------------------------------------------------------------

dreSortAndCullCubemapsTask::dreSortAndCullCubemapsTask(CommonCore::tvVector<PSSG::PNode*>& visible,
                                                       const dreProbeCullView& view)
    : uthTask("Sort and Cull Cubemaps"), m_visible(visible), m_view(view)
{
}

void dreSortAndCullCubemapsTask::doWork(uthTaskWorker*)
{
    const float g = viewHeightSquared(m_view.m_verticalFov);
    float c = m_view.m_occlusionThreshold;
    float e = 1.0f;
    // The option's choice stands even when the threshold was disabled.
    dreLodDistanceCulling(m_view.m_lodDistanceQuality, c, e);

    CommonCore::tvVector<dreCubemapSelectionSortValue> kept;
    kept.reserve(m_visible.size());
    for (PSSG::PNode* node : m_visible)
    {
        if (node == nullptr || !node->isTypeOf(&dnoCubemap::s_element))
            continue;
        auto* cubemap = static_cast<dnoCubemap*>(node);
        // The box grown by its fade margin; its diagonal through the world
        // matrix's rotation and scale.
        const PSSG::PVector4 fade = cubemap->getLocalFade();
        const PSSG::PVector4& lo = cubemap->getBoundsMin();
        const PSSG::PVector4& hi = cubemap->getBoundsMax();
        const PSSG::PVector4 diagonal{hi.x - lo.x + 2.0f * fade.x, hi.y - lo.y + 2.0f * fade.y,
                                      hi.z - lo.z + 2.0f * fade.z, 0.0f};
        const PSSG::PMatrix4& world = cubemap->getGlobalMatrix();
        const PSSG::PVector4* r = world.m_rows;
        const PSSG::PVector4 worldDiagonal{diagonal.x * r[0].x + diagonal.y * r[1].x + diagonal.z * r[2].x,
                                           diagonal.x * r[0].y + diagonal.y * r[1].y + diagonal.z * r[2].y,
                                           diagonal.x * r[0].z + diagonal.y * r[1].z + diagonal.z * r[2].z, 0.0f};
        const float s = squaredLength(worldDiagonal);
        if (c > 0.0f)
        {
            const float d = squaredDistance(r[3], m_view.m_position);
            if (!fadeAndKeep(*cubemap, isHidden(cubemap->getCullingDistance(), d, s, c, e, g), m_view))
                continue;
        }
        else
            // Culling off: fully in at once.
            cubemap->updateFadeWeight(1.0f, m_view.m_frame, -1.0f);
        kept.push_back(dreCubemapSelectionSortValue{cubemap, cubemap->getPriority(), s});
    }
    std::sort(kept.begin(), kept.end(), dreCubemapSortOrder);
    rewrite(m_visible, kept, &dreCubemapSelectionSortValue::cubemap);
}

// ---- Light-probe volumes ---------------------------------------------------------------------

dreSortAndCullLightProbeVolumesTask::dreSortAndCullLightProbeVolumesTask(CommonCore::tvVector<PSSG::PNode*>& visible,
                                                                         const dreProbeCullView& view)
    : uthTask("Sort and Cull Light Probe Volumes"), m_visible(visible), m_view(view)
{
}

void dreSortAndCullLightProbeVolumesTask::doWork(uthTaskWorker*)
{
    const float g = viewHeightSquared(m_view.m_verticalFov);
    float c = m_view.m_occlusionThreshold;
    float e = 1.0f;
    // A disabled threshold stays disabled for volumes.
    if (c > 0.0f)
        dreLodDistanceCulling(m_view.m_lodDistanceQuality, c, e);

    CommonCore::tvVector<dreLightProbeVolumeSelectionSortValue> kept;
    kept.reserve(m_visible.size());
    for (PSSG::PNode* node : m_visible)
    {
        if (node == nullptr || !node->isTypeOf(&dnoLightProbeVolume::s_element))
            continue;
        auto* volume = static_cast<dnoLightProbeVolume*>(node);
        // The cube -1..1 under the world matrix: each axis is 2 |row| long.
        const PSSG::PMatrix4& world = volume->getGlobalMatrix();
        float s = 0.0f;
        float volumeProduct = 1.0f;
        float probeProduct = 1.0f;
        for (uint32_t axis = 0; axis < 3; ++axis)
        {
            const float length = 2.0f * std::sqrt(squaredLength(world.m_rows[axis]));
            s += length * length;
            volumeProduct *= length * length;
            probeProduct *= float(volume->getProbeCount(axis));
        }
        // Probes per squared volume; a collapsed volume counts as dense as
        // it can be rather than dividing by zero.
        const float k = volumeProduct > 0.0f ? probeProduct * probeProduct / volumeProduct : HUGE_VALF;
        if (c > 0.0f)
        {
            const float d = squaredDistance(world.m_rows[3], m_view.m_position);
            if (!fadeAndKeep(*volume, isHidden(volume->getCullingDistance(), d, s, c, e, g), m_view))
                continue;
        }
        else
            volume->updateFadeWeight(1.0f, m_view.m_frame, -1.0f);
        kept.push_back(dreLightProbeVolumeSelectionSortValue{volume, volume->getPriority(), k});
    }
    std::sort(kept.begin(), kept.end(), dreLightProbeVolumeSortOrder);
    rewrite(m_visible, kept, &dreLightProbeVolumeSelectionSortValue::volume);
}

} // namespace Tarvel
