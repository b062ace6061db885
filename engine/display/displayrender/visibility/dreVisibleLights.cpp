// dreVisibleLights.cpp
#include "engine/display/displayrender/visibility/dreVisibleLights.h"

#include "engine/display/displaynodes/dnoProbes.h"
#include "engine/display/displayrender/frame/dreGraphicOptions.h"
#include "engine/display/displayrender/lighting/dreLightBehavior.h"
#include "engine/display/displayrender/visibility/dreOcclusionCulling.h"
#include "engine/display/displayrender/visibility/dreRenderObjectCollection.h"
#include "scenegraph/extra/PSSGExtraScene.h"
#include "scenegraph/geometry/PSSGExtraBoundingVolumes.h"
#include "scenegraph/nodes/PSSGLightNode.h"

#include <cmath>

namespace Tarvel
{
namespace
{
// Picks the lights, cubemaps and light probe volumes that a camera can see out of the frame's
// collections. The entry points create a task and link it to its neighbours; the picking happens
// later, when the task runs. The light task tests a light's volume and then its state, and marks
// what it takes from the collections with a pass stamp and a frame stamp, which keep a light from
// being taken twice. The probe tasks keep no such marks. With a G-buffer view the tasks leave
// their output as it is.
constexpr float c_degreesToRadians = 0.017453292f;
// Squared distances up to this count as 0: the light sits on the eye.
constexpr float c_smallestNormal = 1.1754944e-38f;
// A light this dim at the frame's factor adds nothing visible.
constexpr float c_minIntensity = 0.001f;
// Shadow qualities below this leave the lights marked for quality out.
constexpr int32_t c_lowQualityBelow = 2;

// Matrices here are for row vectors, so the translation is in the fourth row; w is set to 1 to
// make the result a point.
PSSG::PVector4 position(const PSSG::PMatrix4& world)
{
    return PSSG::PVector4{world.m_rows[3].x, world.m_rows[3].y, world.m_rows[3].z, 1.0f};
}

bool pointLightVisible(const PSSG::PLightNode& light, const PSSG::PCamera& camera, const PSSG::PVector4 planes[6],
                       const dreLightCollectionSettings& settings)
{
    const PSSG::PVector4 centre = position(light.getGlobalMatrix());
    const float radius = light.m_attenuation;
    // The attenuation distance serves as the radius of the light's sphere. The size and distance
    // rules below apply only to lights that pass this test, so a near light outside the view is
    // still dropped.
    if (!PSSG::Extra::frustumTestSphere(planes, centre, radius))
        return false;
    if (settings.m_screenArea <= 0.0f)
        return true;
    const PSSG::PVector4 eye = position(camera.getWorldMatrix());
    const float dx = centre.x - eye.x;
    const float dy = centre.y - eye.y;
    const float dz = centre.z - eye.z;
    const float squared = dx * dx + dy * dy + dz * dz;
    const float dist = squared > c_smallestNormal ? std::sqrt(squared) : 0.0f;
    if (dist < settings.m_minDistance)
        return true;
    // The radius projected to normalised device units; the projection's
    // rows are the terms of x and w (row vectors): p00, p02 and p32 of the
    // column form are rows[0].x, rows[2].x and rows[2].w here. On the eye
    // the quotient is infinite and the light is taken.
    const PSSG::PMatrix4& p = camera.getProjectionMatrix();
    // With rows[0].x 1, rows[2].x 0 and rows[2].w -1 this is radius / dist: radius 2 at distance
    // 20 gives 0.1, which passes a limit of 0.05 and fails one of 0.2.
    const float projected = -(p.m_rows[0].x * radius + p.m_rows[2].x * dist) / (p.m_rows[2].w * dist);
    // A zero distance comes this far only when the minimum distance is 0 or less; the explicit
    // test settles it even when the radius is 0 too and the quotient is not a number.
    return dist == 0.0f || settings.m_screenArea < projected;
}
} // namespace

// ---- dreCollectVisibleLightsTask ----------------------------------------------------

dreCollectVisibleLightsTask::dreCollectVisibleLightsTask(
    CommonCore::tvVector<PSSG::PLightNode*>& output, const CommonCore::tvVector<PSSG::PLightNode*>& addedLights,
    const CommonCore::tvVector<dreRenderObjectCollection*>& visibleCollections, const PSSG::PCamera& camera,
    const dreLightCollectionSettings& settings, bool gBufferView)
    : uthTask("dreCollectVisibleLightsTask", 0xFFD800, "Collect Visible Lights Task"), m_output(output),
      m_addedLights(addedLights), m_visibleCollections(visibleCollections), m_camera(camera), m_settings(settings),
      m_gBufferView(gBufferView)
{
}

bool dreCollectVisibleLightsTask::s_isVisible(const PSSG::PLightNode& light, const PSSG::PCamera& camera,
                                              const PSSG::PVector4 planes[6],
                                              const dreLightCollectionSettings& settings)
{
    switch (light.m_type)
    {
    case PSSG::PLightNode::c_point:
        return pointLightVisible(light, camera, planes, settings);
    case PSSG::PLightNode::c_spot:
    {
        const PSSG::PMatrix4& world = light.getGlobalMatrix();
        const PSSG::PVector4& z = world.m_rows[2];
        const float length = std::sqrt(z.x * z.x + z.y * z.y + z.z * z.z);
        const float inverse = length > 0.0f ? 1.0f / length : 0.0f;
        // The light shines along its negative z axis. Dividing by the row's length removes any
        // scale in the world matrix, and a zero-length row gives a zero axis instead of a division
        // by zero.
        const PSSG::PVector4 axis{-z.x * inverse, -z.y * inverse, -z.z * inverse, 0.0f};
        // The stored angle is the full cone in degrees: 90 is halved to 45, about 0.785 radians,
        // and gives a cosine of about 0.707.
        const float cosHalfAngle = std::cos(light.m_outerConeAngle * 0.5f * c_degreesToRadians);
        return PSSG::Extra::frustumTestCone(planes, position(world), axis, light.m_attenuation, cosHalfAngle);
    }
    case PSSG::PLightNode::c_directionalCull:
    {
        // The light's volume is expressed as a temporary camera, so the test becomes one frustum
        // against another; its matrices are updated after the set-up and before the
        // view-projection matrix is read.
        PSSG::PCamera volume;
        PSSG::Extra::setCameraFromLight(volume, light);
        volume.updateMatrices();
        return PSSG::Extra::frustumTestFrustum(planes, volume.getViewProjectionMatrix());
    }
    case PSSG::PLightNode::c_directional:
        return true;
    default:
        return false;
    }
}

bool dreCollectVisibleLightsTask::s_isEnabled(const PSSG::PLightNode& light, const dreLightCollectionSettings& settings)
{
    // Unsigned: a channel at or past the count is not driven by the time of
    // day.
    const float factor = light.m_nightDayChannel < settings.m_channelCount && settings.m_channelFactors != nullptr
                             ? settings.m_channelFactors[light.m_nightDayChannel]
                             : 1.0f;
    // The absolute value lets lights of negative intensity through. Factor 0.001 on intensity 0.5
    // gives 0.0005 and drops the light; factor 0.01 gives 0.005 and keeps it.
    if (!light.isEnabled() || (light.m_isDisabledByQualitySettings && settings.m_lowQualityExclusion) ||
        std::fabs(factor * light.m_intensity) < c_minIntensity)
        return false;
    return light.m_isBakedInLightVolume ? settings.m_bakedLights : settings.m_directLights;
}

void dreCollectVisibleLightsTask::doWork(uthTaskWorker*)
{
    // Returns before any stamp is written, so the lights' visibility history stays as the last
    // collecting pass left it.
    if (m_gBufferView)
        return;
    PSSG::PVector4 planes[6];
    PSSG::Extra::computeViewVolumePlanes(planes, m_camera.getViewProjectionMatrix());
    const uint64_t frame = m_settings.m_frameCounter;
    for (const dreRenderObjectCollection* collection : m_visibleCollections)
    {
        if (collection == nullptr)
            continue;
        const dreRenderObjectList& lights = collection->getLights();
        for (uint32_t i = 0; i < lights.size(); ++i)
        {
            PSSG::PNode* node = lights.get(i);
            if (node == nullptr || !node->isTypeOf(&PSSG::PLightNode::s_element))
                continue;
            PSSG::PLightNode* light = static_cast<PSSG::PLightNode*>(node);
            // The stamp comparison comes first, so a light already taken from another collection
            // skips the volume tests.
            if (light->m_collectStamp == m_settings.m_passStamp || !s_isVisible(*light, m_camera, planes, m_settings) ||
                !s_isEnabled(*light, m_settings))
                continue;
            m_output.push_back(light);
            // The old stamp has to be read before it is overwritten, as the gap decides whether
            // the light is new: last seen in frame 9 and now in 10 gives 1, not new; last seen in
            // 7 gives 3, new.
            const uint64_t previous = light->m_timeStampVisibility;
            light->m_timeStampVisibility = frame;
            light->m_newlyVisible = frame - previous > 1;
            light->m_collectStamp = m_settings.m_passStamp;
        }
    }
    for (PSSG::PLightNode* light : m_addedLights)
    {
        // The frame stamp written by the loop above marks the lights already in the output, so
        // this loop has to run second.
        if (light != nullptr && s_isVisible(*light, m_camera, planes, m_settings) && s_isEnabled(*light, m_settings) &&
            light->m_timeStampVisibility != frame)
            m_output.push_back(light);
    }
    // The lights seen this frame flicker by their behaviours; the output
    // is this task's alone until it ends, so it is read in place.
    dreLightBehavior::s_updateVisibleLights(m_output);
}

// ---- dreCollectVisibleProbesTask -----------------------------------------------------

dreCollectVisibleProbesTask::dreCollectVisibleProbesTask(
    EKind kind, CommonCore::tvVector<PSSG::PNode*>& output,
    const CommonCore::tvVector<dreRenderObjectCollection*>& visibleCollections, const PSSG::PCamera& camera,
    bool gBufferView)
    : uthTask(kind == c_cubemaps ? "dreCollectVisibleCubemapsTask" : "dreCollectVisibleLightProbeVolumesTask", 0xFF6A00,
              "Collect Visible IBL Task"),
      m_kind(kind), m_output(output), m_visibleCollections(visibleCollections), m_camera(camera),
      m_gBufferView(gBufferView)
{
    setAffinity(UTH_AFFINITY_ANY);
}

void dreCollectVisibleProbesTask::doWork(uthTaskWorker*)
{
    if (m_gBufferView)
        return;
    const PSSG::PMatrix4& viewProjection = m_camera.getViewProjectionMatrix();
    for (const dreRenderObjectCollection* collection : m_visibleCollections)
    {
        if (collection == nullptr)
            continue;
        const dreRenderObjectList& list =
            m_kind == c_cubemaps ? collection->getCubemaps() : collection->getLightProbeVolumes();
        for (uint32_t i = 0; i < list.size(); ++i)
        {
            PSSG::PNode* node = list.get(i);
            if (node == nullptr)
                continue;
            bool seen = false;
            // The node's type is checked before the cast; an entry whose type does not fit the
            // task's kind stays unseen and is dropped.
            if (m_kind == c_cubemaps && node->isTypeOf(&dnoCubemap::s_element))
                seen = static_cast<const dnoCubemap*>(node)->isInFrustum(viewProjection);
            else if (m_kind == c_lightProbeVolumes && node->isTypeOf(&dnoLightProbeVolume::s_element))
                seen = static_cast<const dnoLightProbeVolume*>(node)->isInFrustum(viewProjection);
            if (seen)
                m_output.push_back(node);
        }
    }
}

// ---- The object's entry points --------------------------------------------------------

namespace
{
// Orders task after start and before finish; either end may be null and is then left unlinked.
// Returns the same task, so a caller can create, link and return it in one expression.
uthTask* between(uthTask* task, uthTask* start, uthTask* finish)
{
    if (start != nullptr)
        start->addSuccessor(task);
    if (finish != nullptr)
        task->addSuccessor(finish);
    return task;
}
} // namespace

uthTask* dreOcclusionCulling::addCollectVisibleLightsTask(
    uthTask* start, uthTask* finish, CommonCore::tvVector<PSSG::PLightNode*>& visibleLights,
    const CommonCore::tvVector<PSSG::PLightNode*>& addedLights,
    const CommonCore::tvVector<dreRenderObjectCollection*>& visibleCollections, const PSSG::PCamera& camera,
    uint64_t frameCounter, bool directLights, bool bakedLights, const float* channelFactors, uint32_t channelCount,
    float screenArea, float minDistance)
{
    // Raised before use, so the stamps that lights keep from earlier passes do not match this
    // pass.
    ++m_lightCollectionCounter;
    dreLightCollectionSettings settings;
    settings.m_frameCounter = frameCounter;
    settings.m_passStamp = m_lightCollectionCounter;
    settings.m_directLights = directLights;
    settings.m_bakedLights = bakedLights;
    settings.m_channelFactors = channelFactors;
    settings.m_channelCount = channelCount;
    settings.m_screenArea = screenArea;
    settings.m_minDistance = minDistance;
    const dreGraphicOptions* options = dreGraphicOptions::s_instance;
    // Without graphic options nothing is excluded; with them, quality 1 leaves the marked lights
    // out and quality 2 keeps them.
    settings.m_lowQualityExclusion = options != nullptr && options->getShadowQuality() < c_lowQualityBelow;
    // The camera and settings are copied into the task, but the vectors are held by reference and
    // the channel factors by pointer, so these must stay alive until the task has run.
    uthTask* task = new dreCollectVisibleLightsTask(visibleLights, addedLights, visibleCollections, camera, settings,
                                                    m_gBufferView);
    task->setPriority(4);
    return between(task, start, finish);
}

uthTask* dreOcclusionCulling::addCollectVisibleCubemapsTask(
    uthTask* start, CommonCore::tvVector<PSSG::PNode*>& visibleCubemaps,
    const CommonCore::tvVector<dreRenderObjectCollection*>& visibleCollections, const PSSG::PCamera& camera)
{
    // No finish is linked here, so a consumer of the cubemaps has to be ordered after the returned
    // task by the caller.
    return between(new dreCollectVisibleProbesTask(dreCollectVisibleProbesTask::c_cubemaps, visibleCubemaps,
                                                   visibleCollections, camera, m_gBufferView),
                   start, nullptr);
}

uthTask* dreOcclusionCulling::addCollectVisibleLightProbeVolumesTask(
    uthTask* start, CommonCore::tvVector<PSSG::PNode*>& visibleVolumes,
    const CommonCore::tvVector<dreRenderObjectCollection*>& visibleCollections, const PSSG::PCamera& camera)
{
    // As with the cubemaps, the caller orders the consumers, and both vectors must outlive the
    // task, which holds them by reference.
    return between(new dreCollectVisibleProbesTask(dreCollectVisibleProbesTask::c_lightProbeVolumes, visibleVolumes,
                                                   visibleCollections, camera, m_gBufferView),
                   start, nullptr);
}

} // namespace Tarvel
