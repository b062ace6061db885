// dreShadowRenderer.cpp
#include "engine/display/displayrender/lighting/dreShadowRenderer.h"

#include "common/commoncore/tvCrt.h"
#include "common/utility/urm/urmResourceContext.h"
#include "common/utilitythreading/uthTaskManager.h"
#include "engine/display/displaynodes/effects/dnoRenderSetup.h"
#include "engine/display/displayrender/draw/dreCommandListTask.h"
#include "engine/display/displayrender/draw/dreFullscreenPass.h"
#include "engine/display/displayrender/draw/dreRenderList.h"
#include "engine/display/displayrender/frame/dreGraphicOptions.h"
#include "engine/display/displayrender/frame/dreRenderTargetManager.h"
#include "engine/display/displayrender/lighting/dreLightRenderer.h"
#include "engine/display/displayrender/lighting/dreShadowLightSelection.h"
#include "scenegraph/extra/PSSGExtraScene.h"
#include "scenegraph/geometry/PSSGExtraBoundingVolumes.h"
#include "scenegraph/nodes/PSSGLightNode.h"
#include "scenegraph/render/PSSGRenderContext.h"
#include "scenegraph/render/PSSGRenderTarget.h"
#include "scenegraph/render/PSSGTexture.h"
#include "scenegraph/shading/PSSGShaderInstance.h"

#include <cmath>
#include <new>

namespace Tarvel
{
namespace
{
// The result is kept unsigned, so that an index of -1 and c_absent are the same value; the upload
// turns it back into -1.
uint32_t lookUp(const PSSG::PShaderInstance* instance, const char* name)
{
    if (instance == nullptr)
        return dreShadowRenderer::c_absent;
    return uint32_t(instance->getParameterIndex(CommonCore::tvTag(name)));
}

// Fills count indices from the format with 0, 1, ...
void lookUpIndexed(uint32_t* indices, uint32_t count, const PSSG::PShaderInstance* instance, const char* format)
{
    char name[64];
    for (uint32_t i = 0; i < count; ++i)
    {
        CommonCore::tvSnprintf(name, sizeof(name), format, int32_t(i));
        indices[i] = lookUp(instance, name);
    }
}
} // namespace

// A failed allocation leaves a null pass, which init checks for.
dreShadowRenderer::dreShadowRenderer()
    : m_blurH(new (std::nothrow) dreFullscreenPass(c_blurFile, "tBox_H")),
      m_blurV(new (std::nothrow) dreFullscreenPass(c_blurFile, "tBox_V"))
{
}

// The batches only refer to their render lists, so these must go back to the pool here before the
// pointers are lost.
dreShadowRenderer::~dreShadowRenderer()
{
    // The last frame's caster batches hold lists of the process-wide pool.
    for (dreCullingBatch& batch : m_casterBatches)
        if (batch.m_renderList != nullptr)
            dreRenderList::s_release(batch.m_renderList);
    delete m_blurV;
    delete m_blurH;
}

void dreShadowRenderer::collectResources(urmResourceContext* context)
{
    if (context == nullptr)
        return;
    // Both blur passes read the same file.
    (void)context->addResource(CommonCore::tvFileNameRef(c_blurFile));
    (void)context->addResource(CommonCore::tvFileNameRef(c_defaultWhiteFile));
}

void dreShadowRenderer::onResourcesLoaded() { m_defaultWhite = PSSG::collectTextures(c_defaultWhiteFile); }

void dreShadowRenderer::init(PSSG::PDX11RenderDevice* device, dreFrameRenderStatistics* statistics,
                             dreRenderedMeshListManager* meshStatistics)
{
    m_statistics = statistics;
    m_meshStatistics = meshStatistics;
    for (dreFullscreenPass* pass : {m_blurH, m_blurV})
    {
        // A pass that does not initialise draws nothing; no frame step
        // runs these two anyway.
        if (pass != nullptr)
            (void)pass->init(device);
    }
    const uthTaskManager* tasks = uthTaskManager::s_get();
    // At least one cache exists even without a task manager or workers, so that worker index 0 is
    // valid.
    const uint32_t workers = tasks != nullptr && tasks->getWorkerCount() != 0 ? tasks->getWorkerCount() : 1;
    m_paramIdCaches.resize(workers);
}

// The target and texture pointers are copies of the manager's, so this has to run again whenever
// the manager recreates its targets. Both entries refer to the same shadow map. Without graphic
// options the blur scale keeps its former value.
void dreShadowRenderer::bindRenderTargets()
{
    const dreRenderTargetManager* targets = dreRenderTargetManager::s_instance;
    PSSG::PRenderTarget* shadowMaps = targets != nullptr ? targets->m_shadowMaps : nullptr;
    m_shadowTargets[0] = shadowMaps;
    m_shadowTargets[1] = shadowMaps;
    m_shadowMapTexture = shadowMaps != nullptr ? shadowMaps->getTexture() : nullptr;
    // The resize has just given the graphic options the map's scale: the
    // blur widens with the map.
    if (const dreGraphicOptions* options = dreGraphicOptions::s_instance)
        m_shadowBlurScale = options->getShadowMapScale();
}

void dreShadowRenderer::bindShadowMap(PSSG::PRenderContext* context) const
{
    if (context != nullptr)
        context->setShadowMap(m_shadowTargets[0]);
}

void dreShadowRenderer::setGameSplits(const float levelSplits[c_splitDistanceCount], float cascadeFactor)
{
    // The first three distances follow the factor in both directions, while those from index 3 on
    // can grow but not shrink. A factor of 0.5 turns 80 at index 2 into 40 and leaves 200 at index
    // 3 as it is.
    const float farFactor = cascadeFactor > 1.0f ? cascadeFactor : 1.0f;
    for (uint32_t k = 0; k < c_splitDistanceCount; ++k)
        m_gameSplits[k] = levelSplits[k] * (k < 3 ? cascadeFactor : farFactor);
}

// Repeated calls return the same renderer. The result is null when the allocation fails, and a
// later call then tries again.
dreShadowRenderer* dreShadowRenderer::s_create()
{
    if (s_instance == nullptr)
        s_instance = new (std::nothrow) dreShadowRenderer();
    return s_instance;
}

void dreShadowRenderer::s_destroy()
{
    delete s_instance;
    s_instance = nullptr;
}

// A step is the share of a whole fade that one frame covers: a frame time of 0.02 with a fade time
// of 0.5 gives 0.04, or 25 frames. The selection task copies the steps when it is created, so an
// update after that takes effect one frame later.
void dreShadowRenderer::updateFadeSteps(float frameTime)
{
    m_fadeInStep = frameTime / m_fadeInTime;
    m_fadeOutStep = frameTime / m_fadeOutTime;
}

// The record is keyed by the shader group, so its indices serve each instance of that group. Names
// that are looked up without an instance are recorded as absent.
void dreShadowRenderer::fillShadowParamIds(SParamIdCache& record, const PSSG::PShaderInstance* instance)
{
    record.shader = instance != nullptr ? instance->getShaderGroup() : nullptr;
    lookUpIndexed(record.shadowMatrix, c_maxSplits, instance, "g_ShadowMatrix[%d]");
    lookUpIndexed(record.shadowParams, c_maxSplits, instance, "g_ShadowParams[%d]");
    lookUpIndexed(record.shadowParams2, c_maxSplits, instance, "g_ShadowParams2[%d]");
    lookUpIndexed(record.shadowParams3, c_maxSplits, instance, "g_ShadowParams3[%d]");
    record.shadowMap = lookUp(instance, "g_ShadowMap");
    lookUpIndexed(record.splitDistances, c_splitDistanceCount, instance, "g_ShadowSplitDistances[%d]");
}

// ---- The frame's shadow lights and tasks --------------------------------------------

void dreShadowRenderer::clearShadowSlots()
{
    for (SShadowLightSlot& slot : m_lightSlots)
        slot = SShadowLightSlot{};
}

// Returns the light's first split. For a light in a slot, cascaded tells what it was given this
// frame, so a cascaded light that got a single split reports false. For a light without a slot it
// falls back to the light's own setting, with hasShadow false and split 0.
uint32_t dreShadowRenderer::findShadowSlot(const PSSG::PLightNode* light, const SShadowLightSlot* slots,
                                           bool& hasShadow, bool& cascaded)
{
    for (uint32_t i = 0; light != nullptr && slots != nullptr && i < c_shadowLightSlots; ++i)
    {
        if (slots[i].m_light != light)
            continue;
        hasShadow = !slots[i].m_inactive;
        cascaded = slots[i].m_splitCount > 1;
        return slots[i].m_firstSplit;
    }
    hasShadow = false;
    cascaded = light != nullptr && light->m_isCascaded;
    return 0;
}

// Builds the task and links it between start and finish, but does not start it. The input points
// at this renderer's slots and flag and at forced, so all of them must outlive the task, and other
// code should touch them only once the task has finished.
uthTask* dreShadowRenderer::createShadowLightSelectionTask(uthTask* start, uthTask* finish,
                                                           CommonCore::tvVector<PSSG::PLightNode*>& forced,
                                                           const float referencePosition[4], uint64_t frameCounter,
                                                           bool forceAll, bool disabled)
{
    updateMaxShadowLights();
    dreShadowLightSelectionTask::Input input;
    input.m_slots = m_lightSlots;
    const dreLightRenderer* lights = dreLightRenderer::s_instance;
    // Without a light renderer the list is null, and the selection then leaves the slots
    // untouched.
    input.m_visibleLights = lights != nullptr ? &dreLightRenderer::s_instance->getVisibleLights() : nullptr;
    input.m_forcedShadowLights = &forced;
    for (int i = 0; i < 4 && referencePosition != nullptr; ++i)
        input.m_referencePosition[i] = referencePosition[i];
    input.m_forcedLight = m_forcedShadowLight;
    input.m_maxSlots =
        m_maxShadowLights < int32_t(c_shadowLightSlots) ? m_maxShadowLights : int32_t(c_shadowLightSlots);
    input.m_fadeInStep = m_fadeInStep;
    input.m_fadeOutStep = m_fadeOutStep;
    input.m_frameStamp = frameCounter;
    input.m_forceAllShadows = forceAll;
    input.m_shadowsDisabled = disabled;
    input.m_reset = m_resetRequested;
    input.m_multipleCascadedLights = &m_multipleCascadedLights;
    uthTask* task = new dreShadowLightSelectionTask(input);
    if (start != nullptr)
        start->addSuccessor(task);
    if (finish != nullptr)
        task->addSuccessor(finish);
    // The request is used up by one selection. It has to be cleared after the input has copied it,
    // or the reset would be lost.
    m_resetRequested = false;
    return task;
}

} // namespace Tarvel

// ---- Splits -----------------------------------------------------------------------------
namespace Tarvel
{
namespace
{
using PSSG::PMatrix4;
using PSSG::PVector4;
constexpr float c_radiansToDegrees = 57.295776f;
constexpr float c_degreesToRadians = 0.017453292f;
constexpr float c_sliceReferenceAhead = 200.0f;

PVector4 sub(const PVector4& a, const PVector4& b) { return PVector4{a.x - b.x, a.y - b.y, a.z - b.z, 0.0f}; }
PVector4 add(const PVector4& a, const PVector4& b) { return PVector4{a.x + b.x, a.y + b.y, a.z + b.z, 0.0f}; }
PVector4 scaled(const PVector4& a, float s) { return PVector4{a.x * s, a.y * s, a.z * s, 0.0f}; }
float dot(const PVector4& a, const PVector4& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
PVector4 cross(const PVector4& a, const PVector4& b)
{
    return PVector4{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}
float length(const PVector4& a) { return std::sqrt(dot(a, a)); }
// A zero vector is returned unchanged, which keeps infinities out of the matrices built from it.
PVector4 normalised(const PVector4& a)
{
    const float l = length(a);
    return l > 0.0f ? scaled(a, 1.0f / l) : a;
}
float angleBetween(const PVector4& a, const PVector4& b)
{
    float c = dot(normalised(a), normalised(b));
    // Rounding can push the cosine of nearly parallel vectors just past 1, where acos would give
    // no number.
    c = c > 1.0f ? 1.0f : (c < -1.0f ? -1.0f : c);
    return std::acos(c);
}
PVector4 row(const PMatrix4& m, int i) { return PVector4{m.m_rows[i].x, m.m_rows[i].y, m.m_rows[i].z, 0.0f}; }
// Points are row vectors: the rotation rows are weighted by x, y and z, and row 3 adds the
// translation.
PVector4 transform(const PMatrix4& m, const PVector4& p)
{
    return PVector4{p.x * m.m_rows[0].x + p.y * m.m_rows[1].x + p.z * m.m_rows[2].x + m.m_rows[3].x,
                    p.x * m.m_rows[0].y + p.y * m.m_rows[1].y + p.z * m.m_rows[2].y + m.m_rows[3].y,
                    p.x * m.m_rows[0].z + p.y * m.m_rows[1].z + p.z * m.m_rows[2].z + m.m_rows[3].z, 1.0f};
}

// Both updates are needed, as the planes alone leave the camera's matrices stale. Callers set the
// field of view and the world matrix first, so that this one call brings everything up to date.
void setPlanes(PSSG::PCamera& camera, float nearPlane, float farPlane)
{
    camera.getProjection().m_nearPlane = nearPlane;
    camera.getProjection().m_farPlane = farPlane;
    camera.updateProjection();
    camera.updateMatrices();
}

// A camera at eye looking along direction, the up vector's plane kept.
PMatrix4 lookAlong(const PVector4& eye, const PVector4& direction, const PVector4& up)
{
    // The camera looks down its negative Z axis, hence the reversed direction. When up is parallel
    // to the direction the cross product vanishes and world X stands in for it. Direction (0, 0,
    // -1) with up (0, 1, 0) gives the identity rotation.
    const PVector4 z = normalised(scaled(direction, -1.0f));
    PVector4 x = cross(up, z);
    if (length(x) < 1e-6f)
        x = cross(PVector4{1.0f, 0.0f, 0.0f, 0.0f}, z);
    x = normalised(x);
    const PVector4 y = cross(z, x);
    return PMatrix4{{{x.x, x.y, x.z, 0}, {y.x, y.y, y.z, 0}, {z.x, z.y, z.z, 0}, {eye.x, eye.y, eye.z, 1}}};
}

// Only the parameters are set here; the caller must follow with setPlanes for the matrices to
// match. The aspect is 1 because each split is fitted round a cone or sphere.
void setPerspective(PSSG::PCamera& camera, float fovDegrees)
{
    PSSG::PCameraProjection& projection = camera.getProjection();
    projection.m_isPerspective = true;
    projection.m_isSymmetric = true;
    projection.m_parameters[PSSG::PCameraProjection::c_fov] = fovDegrees;
    projection.m_parameters[PSSG::PCameraProjection::c_aspect] = 1.0f;
}

// Whether some part of the twelve triangles of the corner box lies between
// the view-space depths nearPlane and farPlane (the camera looks down -Z).
bool boxReachesDepths(const PVector4 corners[8], float nearPlane, float farPlane)
{
    // Two triangles for each face. The corner numbers on a face share one bit, for example 0 to 3
    // on one side and 4 to 7 on the opposite one, so the corners must arrive in that order.
    static const uint8_t c_triangles[12][3] = {{0, 1, 3}, {0, 3, 2}, {4, 6, 7}, {4, 7, 5}, {0, 4, 5}, {0, 5, 1},
                                               {2, 3, 7}, {2, 7, 6}, {0, 2, 6}, {0, 6, 4}, {1, 5, 7}, {1, 7, 3}};
    for (const auto& triangle : c_triangles)
    {
        // Depths along the triangle's edges span an interval: the triangle
        // reaches the slab when that interval overlaps it.
        float lowest = -corners[triangle[0]].z;
        float highest = lowest;
        for (int k = 1; k < 3; ++k)
        {
            const float depth = -corners[triangle[k]].z;
            lowest = depth < lowest ? depth : lowest;
            highest = depth > highest ? depth : highest;
        }
        // Touching counts, and so does a triangle that spans the whole range: depths 5 to 60 reach
        // planes 10 to 50 although none of the corners needs to lie between them.
        if (highest >= nearPlane && lowest <= farPlane)
            return true;
    }
    return false;
}
} // namespace

PMatrix4 dreShadowRenderer::s_textureBias()
{
    // Maps clip space from -1..1 to 0..1 on all three axes and flips Y, since texture rows run
    // downwards: the upper left corner (-1, 1) becomes (0, 0).
    return PMatrix4{{{0.5f, 0, 0, 0}, {0, -0.5f, 0, 0}, {0, 0, 0.5f, 0}, {0.5f, 0.5f, 0.5f, 1}}};
}

uint32_t dreShadowRenderer::getShadowMapWidth() const
{
    // The fallback keeps the width above zero for the texel snapping while no shadow map is bound.
    const uint32_t width = m_shadowMapTexture != nullptr ? m_shadowMapTexture->getWidth() : 0;
    return width != 0 ? width : 1024;
}

namespace
{
// Cameras 10 <- 9 (the previous view), then 9 and 11 <- the view; no split
// camera yet.
void rotateViewCameras(dreViewSet& views, const PSSG::PCamera& viewCamera)
{
    // Camera 9 must be saved to 10 before it is overwritten, or the previous view would be lost.
    views.m_cameras[10] = views.m_cameras[9];
    views.m_cameras[9] = viewCamera;
    views.m_cameras[11] = viewCamera;
    views.m_cameraCount = 0;
}
} // namespace

// Must run before the frame's first computeLightSplits, because splits are appended to whatever is
// there. The batches' view sets are rotated together with the main one, so that they agree on the
// view cameras.
void dreShadowRenderer::resetFrame(const PSSG::PCamera& viewCamera, bool useCommandLists)
{
    rotateViewCameras(m_views, viewCamera);
    m_splitCount = 0;
    m_casterList.reset();
    for (const std::unique_ptr<dreShadowSplitBatches>& batch : m_batches)
    {
        rotateViewCameras(batch->views, viewCamera);
        for (dreCommandListSet& set : batch->sets)
            set.prepare(!useCommandLists);
    }
}

void dreShadowRenderer::addSplitCamera(const PSSG::PCamera& camera)
{
    if (m_splitCount >= c_maxSplits)
        return;
    // m_cameraCount and m_splitCount both start at 0 in resetFrame and grow together here, so a
    // split and its camera share one index, which the upload relies on. Cameras 9 to 11 hold the
    // views, so split cameras have to stay below them.
    m_views.m_cameras[m_views.m_cameraCount++] = camera;
    m_splits[m_splitCount].m_shadowMatrix = PSSG::multiplyMatrices(camera.getViewProjectionMatrix(), s_textureBias());
    // A batch views the cameras of its own splits, in split order.
    for (const std::unique_ptr<dreShadowSplitBatches>& batch : m_batches)
        if ((batch->splitMask & (1u << m_splitCount)) != 0)
            batch->views.m_cameras[batch->views.m_cameraCount++] = camera;
    ++m_splitCount;
}

bool dreShadowRenderer::computeLightSplits(PSSG::PLightNode* light, const PSSG::PCamera& viewCamera,
                                           SShadowLightSlot& slot, uint32_t splitCount)
{
    // Inactive until a split has been added, so that each early return below leaves the light
    // without a shadow.
    slot.m_inactive = true;
    if (light == nullptr || splitCount == 0)
        return false;
    const PSSG::PCameraProjection& view = viewCamera.getProjection();
    PVector4 planes[6];
    PSSG::Extra::computeViewVolumePlanes(planes, viewCamera.getViewProjectionMatrix());
    const PVector4 lightPosition = row(light->getGlobalMatrix(), 3);
    bool visible = false;
    // Lights whose volume misses the view need no splits. A point light is tested as a sphere of
    // its reach, spot and culled directional lights as a frustum, and a plain directional light
    // counts as visible everywhere. Other types get no shadow.
    switch (light->m_type)
    {
    case PSSG::PLightNode::c_point:
        visible = PSSG::Extra::frustumTestSphere(planes, lightPosition, light->m_attenuation);
        break;
    case PSSG::PLightNode::c_spot:
    case PSSG::PLightNode::c_directionalCull:
    {
        PSSG::PCamera volume;
        PSSG::Extra::setCameraFromLight(volume, *light);
        visible = PSSG::Extra::frustumTestFrustum(planes, volume.getViewProjectionMatrix());
        break;
    }
    case PSSG::PLightNode::c_directional:
        visible = true;
        break;
    default:
        break;
    }
    if (!visible)
        return false;

    PSSG::PCamera lightCamera;
    PSSG::Extra::setShadowCameraFromLight(lightCamera, *light);
    const float lightNear = lightCamera.getProjection().m_nearPlane;
    const float lightFar = lightCamera.getProjection().m_farPlane;
    // The near plane is at least 10, which spends the depth range on what lies further away: a
    // light with near plane 2 uses 10, one with 25 keeps 25.
    const float guard = lightNear > 10.0f ? lightNear : 10.0f;
    setPlanes(lightCamera, guard, lightFar);

    const float* distances = m_useGameSplits ? m_gameSplits : m_cutsceneSplits;
    const uint32_t first = m_splitCount;
    slot.m_firstSplit = first;
    const bool cascaded = light->m_shadowType != PSSG::PLightNode::c_shadowNone && light->m_isCascaded;
    const bool orthographic =
        light->m_type == PSSG::PLightNode::c_directionalCull || light->m_type == PSSG::PLightNode::c_directional;
    const PVector4 viewPosition = row(viewCamera.getWorldMatrix(), 3);
    const PVector4 viewForward = scaled(normalised(row(viewCamera.getWorldMatrix(), 2)), -1.0f);
    const PVector4 lightAxis = scaled(normalised(row(light->getGlobalMatrix(), 2)), -1.0f);
    const PVector4 lightUp = row(light->getGlobalMatrix(), 1);
    const float coneAngle = light->m_outerConeAngle * c_degreesToRadians; // full angle
    bool produced = false;
    float splitNear = view.m_nearPlane;
    for (uint32_t k = 0; k < splitCount; ++k)
    {
        // The last split runs to the last distance however many splits there are, so a light with
        // a single split covers the whole shadowed range with it.
        const float splitFar = k + 1 == splitCount ? distances[c_splitDistanceCount - 1] : distances[k];
        const float thisNear = splitNear;
        // Moved on before the continue below, so a skipped split does not stretch the range of the
        // next one.
        splitNear = splitFar;
        // 1. The view's slice of this split.
        PSSG::PCamera slice = viewCamera;
        // With the game's distances a slice starts at the view's near plane and so holds the
        // nearer slices too. Cutscene slices, and those from index 3 on of orthographic lights,
        // start a tenth before their own range and overlap the previous split: a range from 80
        // starts at 72. The near plane of the view is the lower limit.
        float sliceNear = view.m_nearPlane;
        if (!m_useGameSplits || (k >= 3 && orthographic))
            sliceNear = 0.9f * thisNear > view.m_nearPlane ? 0.9f * thisNear : view.m_nearPlane;
        setPlanes(slice, sliceNear, splitFar);
        PVector4 corners[8];
        PSSG::Extra::getFrustumCorners(corners, slice.getViewProjectionMatrix());
        PSSG::PCamera camera = lightCamera;
        PVector4 inLight[8];
        for (int c = 0; c < 8; ++c)
            inLight[c] = transform(camera.getViewMatrix(), corners[c]);
        bool reaches = boxReachesDepths(inLight, guard, lightFar);
        // A cascaded light keeps even a split that its depth range misses, marked as having no
        // casters. The upload finds split n of a light at its first split plus n, so a gap would
        // shift all later ones.
        if (!reaches && !(cascaded && splitCount > 1))
            continue;

        // Both stay 0 for a split that is not fitted, and are stored and uploaded that way.
        float sphereRadius = 0.0f;
        float sphereDistance = 0.0f;
        if (!m_disableCropShadows && cascaded)
        {
            PVector4 centre{};
            if (view.m_isPerspective)
            {
                const PVector4 reference = add(viewPosition, scaled(viewForward, c_sliceReferenceAhead));
                PSSG::Extra::getFrustumSliceSphere(&centre, &sphereRadius, reference, viewForward,
                                                   slice.getViewProjectionMatrix());
            }
            else
            {
                // An orthographic view has its sphere centred on the mean of the eight corners,
                // with the farthest corner giving the radius.
                for (const PVector4& corner : corners)
                    centre = add(centre, scaled(corner, 0.125f));
                for (const PVector4& corner : corners)
                {
                    const float r = length(sub(corner, centre));
                    sphereRadius = r > sphereRadius ? r : sphereRadius;
                }
            }
            sphereDistance = length(sub(centre, viewPosition));
            if (!orthographic)
            {
                const PVector4 toCentre = sub(centre, lightPosition);
                const float d = length(toCentre);
                // The sphere can be enclosed by a cone only from outside; with the light inside
                // it, the light's own camera stays. A radius of 5 at distance 10 gives a half
                // angle of 30 degrees, so a fov of 60.
                if (sphereRadius < d)
                {
                    const float fov = 2.0f * std::asin(sphereRadius / d);
                    const PVector4 fittedAxis = normalised(toCentre);
                    const float u = angleBetween(lightAxis, fittedAxis);
                    PSSG::PCamera fitted = lightCamera;
                    setPerspective(fitted, fov * c_radiansToDegrees);
                    fitted.setWorldMatrix(lookAlong(lightPosition, fittedAxis, lightUp));
                    setPlanes(fitted, guard, lightFar);
                    // Two cones from one point are apart when their axes differ by at least the
                    // sum of the half angles. With a cone of 40 and a fov of 20 degrees that is
                    // from 30 degrees on. The split is still added, but without casters.
                    if (u >= 0.5f * (coneAngle + fov))
                    {
                        reaches = false; // the cones do not meet
                    }
                    else if (0.5f * fov >= 0.5f * coneAngle + u)
                    {
                        // The fitted cone holds the light's: the light camera.
                    }
                    else if (0.5f * coneAngle >= 0.5f * fov + u)
                    {
                        // The slice's cone lies wholly inside the light's, so the narrower camera
                        // spends the map's texels on the visible part only.
                        camera = fitted;
                    }
                    else
                    {
                        // The two directions on both cone surfaces: d = x a + y b
                        // + z (a x b) with d.a = cos(fov/2), d.b = cos(cone/2).
                        const PVector4& a = fittedAxis;
                        // The cones overlap in part. The smallest cone round the overlap is sought
                        // through the two directions where their surfaces cross, which then lie on
                        // opposite sides of it.
                        const PVector4& b = lightAxis;
                        const float c = dot(a, b);
                        const float det = 1.0f - c * c;
                        const float ca = std::cos(0.5f * fov);
                        const float cb = std::cos(0.5f * coneAngle);
                        bool useCandidate = false;
                        // Nearly parallel axes leave the equations without a stable solution, so
                        // the fallback below decides.
                        if (det > 1e-8f)
                        {
                            const float x = (ca - c * cb) / det;
                            const float y = (cb - c * ca) / det;
                            // z follows from d having length 1, as the squared length of a x b
                            // equals det. With both half angles 45 degrees and u 60, x and y are
                            // 0.471, rest is 0.444 and z 0.667; the two directions are then 70.5
                            // degrees apart, less than the 90 of either cone.
                            const float rest = (1.0f - x * x - y * y - 2.0f * x * y * c) / det;
                            const float z = rest > 0.0f ? std::sqrt(rest) : 0.0f;
                            const PVector4 ab = cross(a, b);
                            const PVector4 base = add(scaled(a, x), scaled(b, y));
                            const PVector4 d1 = add(base, scaled(ab, z));
                            const PVector4 d2 = sub(base, scaled(ab, z));
                            const PVector4 axis = normalised(add(d1, d2));
                            const float angle = angleBetween(d1, d2);
                            // The new cone serves only when its axis is closer to both a and b
                            // than they are to each other. Otherwise the crossing directions do
                            // not span the widest part of the overlap.
                            if (u > angleBetween(axis, a) && u > angleBetween(axis, b))
                            {
                                useCandidate = true;
                                setPerspective(camera, angle * c_radiansToDegrees);
                                camera.setWorldMatrix(lookAlong(lightPosition, axis, lightUp));
                                setPlanes(camera, guard, lightFar);
                            }
                        }
                        // Without a common cone the narrower of the two is taken: the fitted one,
                        // unless it is wider than the light's, whose camera is already in place.
                        if (!useCandidate && !(fov > coneAngle))
                            camera = fitted;
                    }
                }
            }
            else
            {
                // A square box round the sphere. Its size depends on the radius alone and not on
                // the view's direction, which the texel snapping below needs to keep its step
                // constant.
                PSSG::PCameraProjection& projection = camera.getProjection();
                projection.m_isPerspective = false;
                projection.m_top = sphereRadius;
                projection.m_parameters[PSSG::PCameraProjection::c_bottom] = -sphereRadius;
                projection.m_parameters[PSSG::PCameraProjection::c_left] = -sphereRadius;
                projection.m_parameters[PSSG::PCameraProjection::c_right] = sphereRadius;
                const float centreDepth = transform(camera.getViewMatrix(), centre).z;
                // Depths in front of the camera are negative, so this is the far side of the
                // sphere: a centre at -300 with radius 50 gives 350, capped by the light's own far
                // plane.
                float farPlane = sphereRadius - centreDepth;
                farPlane = lightFar < farPlane ? lightFar : farPlane;
                float nearPlane = projection.m_nearPlane;
                if (m_useGameSplits && k < 2)
                {
                    // The two nearest splits move the near plane up to twice their far distance
                    // before the centre, for finer depth. With the centre at -300 and a split
                    // ending at 30 that is 240, and not below the guard.
                    const float wanted = -centreDepth - 2.0f * splitFar;
                    nearPlane = wanted > guard ? wanted : guard;
                }
                // Whole texels: the camera moves across its view plane in
                // steps of one texel, so static shadows keep still.
                const float texelsPerUnit =
                    sphereRadius > 0.0f ? float(getShadowMapWidth()) * 0.5f / sphereRadius : 0.0f;
                PMatrix4 world = camera.getWorldMatrix();
                const PVector4 x = normalised(row(world, 0));
                const PVector4 y = normalised(row(world, 1));
                const PVector4 z = normalised(row(world, 2));
                if (texelsPerUnit > 0.0f)
                {
                    // A map of 1024 texels over a radius of 64 has 8 texels per unit, so a
                    // coordinate of 10.3 becomes 83 / 8 = 10.375 and stays there until the centre
                    // has crossed a whole texel.
                    const float cx = std::ceil(dot(centre, x) * texelsPerUnit) / texelsPerUnit;
                    const float cy = std::ceil(dot(centre, y) * texelsPerUnit) / texelsPerUnit;
                    // The camera keeps its own place along the light's direction. The near and far
                    // planes above were measured from there and would be wrong otherwise.
                    const PVector4 position = add(add(scaled(x, cx), scaled(y, cy)), scaled(z, dot(row(world, 3), z)));
                    world.m_rows[3] = PVector4{position.x, position.y, position.z, 1.0f};
                    camera.setWorldMatrix(world);
                    camera.updateMatrices();
                }
                setPlanes(camera, nearPlane, farPlane);
            }
        }
        // The splits added so far stay valid when the table is full; the light simply ends with
        // fewer.
        if (m_splitCount >= c_maxSplits)
            break;
        SSplit& split = m_splits[m_splitCount];
        const uint32_t minimum = light->m_minAllowedSplit;
        // The light can demand a minimum level: with a minimum of 2, splits 0 to 3 get the levels
        // 2, 2, 2 and 3.
        split.m_level = uint8_t(minimum > k ? minimum : k);
        split.m_noCasters = !reaches;
        // The split's own range is stored, not the wider slice that the camera was fitted to.
        split.m_near = thisNear;
        split.m_far = splitFar;
        split.m_distance = sphereDistance;
        split.m_radius = sphereRadius;
        // Comes after the fields are filled, as it completes the entry at m_splitCount and then
        // moves that count on.
        addSplitCamera(camera);
        produced = true;
    }
    slot.m_inactive = !produced;
    return produced;
}

} // namespace Tarvel

// ---- Shader parameters ----------------------------------------------------------------------
namespace Tarvel
{

// Each worker has its own list, so no lock is needed as long as callers pass their own index. The
// first request for a shader group does the name lookups and later ones find the record. Use the
// pointer at once: a new record may move the list, and resetShadowParamCaches empties it.
dreShadowRenderer::SParamIdCache* dreShadowRenderer::getShadowParamIdCache(const PSSG::PShaderInstance* instance,
                                                                           uint32_t worker)
{
    if (instance == nullptr || worker >= m_paramIdCaches.size())
        return nullptr;
    CommonCore::tvVector<SParamIdCache>& records = m_paramIdCaches[worker];
    PSSG::PShaderGroup* group = instance->getShaderGroup();
    for (uint32_t i = 0; i < records.size(); ++i)
        if (records[i].shader == group)
            return &records[i];
    records.push_back(SParamIdCache{});
    fillShadowParamIds(records[records.size() - 1], instance);
    return &records[records.size() - 1];
}

void dreShadowRenderer::resetShadowParamCaches()
{
    // The lists are emptied but stay one per worker, so worker indices remain valid.
    for (uint32_t i = 0; i < m_paramIdCaches.size(); ++i)
        m_paramIdCaches[i].clear();
}

// Writes the light's splits into the shader's array entries from firstSlot up to, but not
// including, endSlot. A null light takes the splits from index 0 and uploads only their extents
// and distances, without matrices, fade or blur.
void dreShadowRenderer::uploadShadowParams(const SParamIdCache& record, PSSG::PShaderInstance* instance,
                                           const PSSG::PLightNode* light, uint32_t firstSlot, uint32_t endSlot) const
{
    if (instance == nullptr || endSlot <= firstSlot)
        return;
    uint32_t first = 0;
    uint32_t count = light == nullptr || light->m_isCascaded ? c_cascadeSplitCount : 1;
    float fade = 1.0f;
    for (const SShadowLightSlot& slot : m_lightSlots)
    {
        if (light == nullptr || slot.m_light != light)
            continue;
        first = slot.m_firstSplit;
        // An inactive slot uploads no splits. The shadow map is still set, and the split distances
        // become zero if the range starts at 0.
        count = slot.m_inactive ? 0 : slot.m_splitCount;
        fade = slot.m_fade;
        break;
    }
    auto index = [](uint32_t id) { return int32_t(id); }; // c_absent is -1: skipped
    dnoSetTexture(instance, index(record.shadowMap), m_shadowMapTexture);
    float kept[c_splitDistanceCount][3] = {};
    bool filled[c_splitDistanceCount] = {};
    const uint32_t slots = count < endSlot - firstSlot ? count : endSlot - firstSlot;
    for (uint32_t n = 0; n < slots; ++n)
    {
        // i is the place in the shader's arrays and j the split in the frame's table. A light
        // whose first split is 5, uploaded from firstSlot 2, puts split 6 into g_ShadowMatrix[3].
        const uint32_t i = firstSlot + n;
        const uint32_t j = first + n;
        if (i >= c_maxSplits || j >= c_maxSplits)
            break;
        const SSplit& split = m_splits[j];
        const PSSG::PCameraProjection& projection = m_views.m_cameras[j].getProjection();
        const float nearPlane = projection.m_nearPlane;
        const float farPlane = projection.m_farPlane;
        if (light != nullptr)
        {
            dnoSetMatrix4(instance, index(record.shadowMatrix[i]), split.m_shadowMatrix);
            dnoSetVector4(instance, index(record.shadowParams[i]),
                          PSSG::PVector4{nearPlane, farPlane, farPlane - nearPlane, fade});
            dnoSetVector4(instance, index(record.shadowParams2[i]),
                          PSSG::PVector4{light->m_shadowBlur * m_shadowBlurScale, light->m_shadowDistanceBias,
                                         float(first), 0.0f});
        }
        // A perspective split fills x and y with half its extent at the far plane, an orthographic
        // one z and w with its full width and height; the other pair stays 0. A fov of 90 degrees
        // with far plane 100 gives 100, a box of radius 64 gives 128.
        PSSG::PVector4 extent{0.0f, 0.0f, 0.0f, 0.0f};
        if (projection.m_isPerspective)
        {
            const float halfFov = 0.5f * projection.m_parameters[PSSG::PCameraProjection::c_fov] * 0.017453292f;
            extent.x = farPlane * std::tan(halfFov);
            extent.y = extent.x;
        }
        else
        {
            extent.z = projection.m_parameters[PSSG::PCameraProjection::c_right] -
                       projection.m_parameters[PSSG::PCameraProjection::c_left];
            extent.w = projection.m_top - projection.m_parameters[PSSG::PCameraProjection::c_bottom];
        }
        dnoSetVector4(instance, index(record.shadowParams3[i]), extent);
        if (i < c_splitDistanceCount)
        {
            kept[i][0] = split.m_far;
            kept[i][1] = split.m_distance;
            // The radius goes up squared, ready to be compared with a squared distance.
            kept[i][2] = split.m_radius * split.m_radius;
            filled[i] = true;
        }
    }
    // The split distances are shared by the whole shader, so only a range that starts at 0 sets
    // them; a further light's range must not overwrite them.
    if (firstSlot != 0)
        return;
    // Entries without a split are written as zero, or the instance would keep those of an earlier
    // upload.
    for (uint32_t k = 0; k < c_splitDistanceCount; ++k)
        dnoSetVector4(instance, index(record.splitDistances[k]),
                      filled[k] ? PSSG::PVector4{kept[k][0], kept[k][1], kept[k][2], 0.0f}
                                : PSSG::PVector4{0.0f, 0.0f, 0.0f, 0.0f});
}

} // namespace Tarvel
