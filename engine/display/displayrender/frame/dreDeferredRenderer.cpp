// dreDeferredRenderer.cpp
#include "engine/display/displayrender/frame/dreDeferredRenderer.h"

#include "common/commoncore/tvError.h"
#include "common/utility/upr/uprPathResolver.h"
#include "common/utility/urm/urmResourceContext.h"
#include "engine/display/displaynodes/dnoHierarchicalLOD.h"
#include "engine/display/displaynodes/effects/dnoDecal.h"
#include "engine/display/displaynodes/effects/dnoDynamicWeather.h"
#include "engine/display/displaynodes/effects/dnoFxLightning.h"
#include "engine/display/displaynodes/effects/dnoParticleSystem.h"
#include "engine/display/displayrender/draw/dreFullscreenPass.h"
#include "engine/display/displayrender/draw/dreParticleStatistics.h"
#include "engine/display/displayrender/draw/dreRenderList.h"
#include "engine/display/displayrender/draw/dreRenderedMeshList.h"
#include "engine/display/displayrender/frame/dreGraphicOptions.h"
#include "engine/display/displayrender/frame/dreRenderFrameData.h"
#include "engine/display/displayrender/frame/dreRenderManager.h"
#include "engine/display/displayrender/frame/dreRenderTargetManager.h"
#include "engine/display/displayrender/frame/dreSwitchTable.h"
#include "engine/display/displayrender/lighting/dreLightBehavior.h"
#include "engine/display/displayrender/lighting/dreLightRenderer.h"
#include "engine/display/displayrender/lighting/dreRainTracker.h"
#include "engine/display/displayrender/lighting/dreShadowRenderer.h"
#include "engine/display/displayrender/visibility/dreOcclusionCulling.h"
#include "engine/world/worldcore/wcoClock.h"
#include "engine/world/worldcore/wcoPlatform.h"
#include "engine/world/worldgame/wgaFrameManager.h"
#include "engine/world/worldgame/wgaLevel.h"
#include "engine/world/worldgame/wgaLevelProperties.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/dx11/PSSGDX11DynamicGeometryBuffer.h"
#include "scenegraph/dx11/PSSGDX11RenderDevice.h"
#include "scenegraph/dx11/PSSGDX11Texture.h"
#include "scenegraph/nodes/PSSGCameraNode.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/render/PSSGRenderInterface.h"
#include "scenegraph/render/PSSGRenderTarget.h"
#include "scenegraph/render/PSSGTexture.h"
#include "scenegraph/shading/PSSGShaderInstance.h"
#include "scenegraph/shading/PSSGShaderParameter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace Tarvel
{
// Owns the parts of the deferred renderer that outlive a frame: fullscreen passes, global shader
// parameters, the shadow and light renderers, occlusion copies and debug switches. The constructor
// makes them, addResources names their files, onResourcesLoaded fetches textures, initOnMainThread
// prepares the passes, and bindRenderTargets then connects both to the current targets. The parts
// are allocated without throwing, so they are tested for null before use. Static helpers update
// the nodes of one type in a database for a camera, and the last section computes the BRDF table
// and saves it as a database file.
void dreDeferredRenderer::s_selectHierarchicalLODs(PSSG::PDatabase* database, const PSSG::PVector4& cameraPosition)
{
    if (database == nullptr)
        return;
    PSSG::forEachListed<dnoHierarchicalLOD>(database, &dnoHierarchicalLOD::s_element,
                                            [&cameraPosition](dnoHierarchicalLOD* node)
                                            { node->selectActiveList(cameraPosition); });
}

dreCameraData dreDeferredRenderer::s_cameraDataOf(const PSSG::PCameraNode* camera)
{
    // A null camera yields the default-constructed data, not an error.
    dreCameraData data;
    if (camera == nullptr)
        return data;
    data.m_viewProjection = camera->getViewProjectionMatrix();
    const PSSG::PCameraProjection& projection = camera->getProjection();
    // Only the two projection scales are copied, into row 2 x and row 3 y. The remaining elements
    // of m_cameraMatrix keep their defaults.
    data.m_cameraMatrix.m_rows[2].x = projection.m_projection.m_rows[0].x;
    data.m_cameraMatrix.m_rows[3].y = projection.m_projection.m_rows[1].y;
    data.m_perspective = projection.m_isPerspective;
    data.m_fieldOfViewY = projection.m_parameters[PSSG::PCameraProjection::c_fov];
    data.m_orthographicExtents[0] = projection.m_top;
    data.m_orthographicExtents[1] = projection.m_parameters[PSSG::PCameraProjection::c_bottom];
    // A camera looks down its own -z axis.
    const PSSG::PMatrix4& world = camera->getGlobalMatrix();
    // Row 2 of the world matrix is the camera's z axis and row 3 its position. An identity matrix
    // gives forward (0, 0, -1, 0) and position (0, 0, 0, 1); w is 0 for a direction and 1 for a
    // point.
    data.m_forward = PSSG::PVector4{-world.m_rows[2].x, -world.m_rows[2].y, -world.m_rows[2].z, 0.0f};
    data.m_position = PSSG::PVector4{world.m_rows[3].x, world.m_rows[3].y, world.m_rows[3].z, 1.0f};
    return data;
}

void dreDeferredRenderer::s_updateDecals(PSSG::PDatabase* database, const dreCameraData& camera)
{
    if (database != nullptr)
        PSSG::forEachListed<dnoDecal>(database, &dnoDecal::s_element,
                                      [&camera](dnoDecal* decal) { decal->updateDecalTransform(camera); });
}

void dreDeferredRenderer::s_updateWeathers(PSSG::PDatabase* database, const dreCameraData& camera)
{
    if (database != nullptr)
        PSSG::forEachListed<dnoDynamicWeather>(database, &dnoDynamicWeather::s_element,
                                               [&camera](dnoDynamicWeather* weather)
                                               { weather->updateWeather(camera); });
}

void dreDeferredRenderer::s_updateParticleSystems(PSSG::PDatabase* database, const dreCameraData& camera,
                                                  const dreFrameData& frame)
{
    if (database == nullptr)
        return;
    // Only the time step is filled in; any other field of the step keeps its default. The same
    // step serves every system of the database.
    dnoParticleSystem::FrameData step;
    step.m_timeStep = frame.m_timeStep;
    PSSG::forEachListed<dnoParticleSystem>(database, &dnoParticleSystem::s_element,
                                           [&](dnoParticleSystem* system) {
                                               system->updateForRendering(camera.m_position, frame.m_wind, step,
                                                                          frame.m_nightDayValues,
                                                                          frame.m_nightDayCount);
                                           });
}

void dreDeferredRenderer::s_updateLightnings(PSSG::PDatabase* database)
{
    if (database != nullptr)
        PSSG::forEachListed<dnoFxLightning>(database, &dnoFxLightning::s_element,
                                            [](dnoFxLightning* bolt) { bolt->updateLightning(); });
}

// ---- Tables -------------------------------------------------------------------

const char* const dreDeferredRenderer::c_globalParameterNames[GP_COUNT] = {
    "g_BackbufferTexture",
    "g_BackbufferDepth",
    "g_GBufferDiffuse",
    "g_GBufferMaterial",
    "g_GBufferDepth",
    "g_finalDepth",
    "g_GBufferNormal",
    "g_SSAOTexture",
    "g_CellShadingLookUp",
    "g_integrateBRDFTexture",
    "g_BlueNoiseTexture",
    "g_CloudShadowMaskTexture",
    "g_DebugAO",
    "g_DebugAOBlizzard",
    "g_DebugBentNorm",
    "g_DebugDisableSSS",
    "g_debugVarianceMin",
    "g_debugBlurShaderSize",
    "g_DebugBleedingReductionFactor",
    "g_CloudShadowMaskSettings",
    "g_CloudShadowMaskUVBias",
};

// Read with the same index as c_passTechniques, so entry i of both tables describes one pass.
// Passes that share a file differ only in their technique, and reordering one table alone would
// pair files with the wrong techniques.
const char* const dreDeferredRenderer::c_passFiles[FP_COUNT] = {
    "pp_blit.pgz",       "pp_upscale_particles.pgz", "pp_upscale_particles.pgz", "pp_upscale_particles.pgz",
    "pp_background.pgz", "pp_background.pgz",
};
const char* const dreDeferredRenderer::c_passTechniques[FP_COUNT] = {
    "BlitColorRenderRatio", "tDownscaleDepth", "tUpscaleParticles",
    "tUpscaleParticlesLow", "FillBackground",  "FillBackgroundVelocity",
};

namespace
{
// The float globals and their first values.
struct dreScalarDefault
{
    uint32_t m_index;
    float m_value;
};
// The constructor writes these into the globals. The first four double as on/off switches: the
// switch table reads 0 as off and any other value as on.
constexpr dreScalarDefault c_scalarDefaults[] = {
    {dreDeferredRenderer::GP_DEBUG_AO, 1.0f},
    {dreDeferredRenderer::GP_DEBUG_AO_BLIZZARD, 1.0f},
    {dreDeferredRenderer::GP_DEBUG_BENT_NORMAL, 1.0f},
    {dreDeferredRenderer::GP_DEBUG_DISABLE_SSS, 0.0f},
    {dreDeferredRenderer::GP_DEBUG_VARIANCE_MIN, 0.0001f},
    {dreDeferredRenderer::GP_DEBUG_BLUR_SHADER_SIZE, 1.0f},
    {dreDeferredRenderer::GP_DEBUG_BLEEDING_REDUCTION, 0.3f},
};

// The default textures of the level events.
struct dreDefaultTexture
{
    uint32_t m_index;
    const char* m_file;
};
// Bound once the resources have loaded and again at each level activation, because deactivation
// resets these globals.
constexpr dreDefaultTexture c_defaultTextures[] = {
    {dreDeferredRenderer::GP_CLOUD_SHADOW_MASK, dreDeferredRenderer::c_cloudShadowMaskFile},
    {dreDeferredRenderer::GP_INTEGRATE_BRDF, dreDeferredRenderer::c_integrateBRDFFile},
    {dreDeferredRenderer::GP_BLUE_NOISE, dreDeferredRenderer::c_blueNoiseFile},
};

PSSG::PTexture* textureOf(const PSSG::PRenderTarget* target)
{
    return target != nullptr ? target->getTexture() : nullptr;
}

// Sets a texture parameter of a pass's shader instance (nothing without one,
// or when the shader lacks the parameter).
void setPassTexture(dreFullscreenPass* pass, const char* parameter, PSSG::PTexture* texture)
{
    PSSG::PShaderInstance* instance = pass != nullptr ? pass->getShaderInstance() : nullptr;
    if (instance == nullptr)
        return;
    const int32_t index = instance->getParameterIndex(CommonCore::tvTag(parameter));
    (void)instance->setTexture(index, texture, PSSG::PSHADERPARAM_TEXTURE_ENGINE, instance, nullptr);
}

float dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
} // namespace

// ---- Life cycle ---------------------------------------------------------------

dreDeferredRenderer::dreDeferredRenderer()
{
    // The frame's culling batches take their render lists from the pool; a
    // renderer made while another's pool exists shares it.
    m_ownsRenderListPool = dreRenderList::s_getPool() == nullptr && dreRenderList::s_createPool() == 0;
    m_shadowRenderer = new (std::nothrow) dreShadowRenderer();
    m_lightRenderer = new (std::nothrow) dreLightRenderer();
    m_lightBehaviorListener = new (std::nothrow) dreLightBehaviorListener();
    m_occlusionCulling = new (std::nothrow) dreOcclusionCulling();
    for (uint32_t i = 0; i < FP_COUNT; ++i)
        m_passes[i] = new (std::nothrow) dreFullscreenPass(c_passFiles[i], c_passTechniques[i]);
    m_rainTracker = new (std::nothrow) dreRainTracker();
    // The name table is indexed by the GP_ values, so the enum and the table must keep the same
    // order.
    for (uint32_t i = 0; i < GP_COUNT; ++i)
        m_globals[i] = new (std::nothrow) PSSG::PShaderParameterGlobal(c_globalParameterNames[i]);
    // Has to follow the loop above: setGlobalScalar skips a global that does not exist yet, and
    // the default would be lost without notice.
    for (const dreScalarDefault& scalar : c_scalarDefaults)
        setGlobalScalar(scalar.m_index, scalar.m_value);
    const float ones[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const float zeros[4] = {};
    if (m_globals[GP_CLOUD_SHADOW_MASK_SETTINGS] != nullptr)
        m_globals[GP_CLOUD_SHADOW_MASK_SETTINGS]->setVector4(ones);
    if (m_globals[GP_CLOUD_SHADOW_MASK_UV_BIAS] != nullptr)
        m_globals[GP_CLOUD_SHADOW_MASK_UV_BIAS]->setVector4(zeros);
    m_viewSet.m_jitterScale = 1.0f;
    m_viewSet.m_jitterSampleCount = c_defaultJitterCount;
    if (m_lightRenderer != nullptr)
        dreLightRenderer::s_instance = m_lightRenderer;
}

dreDeferredRenderer::~dreDeferredRenderer()
{
    // Switching the reports off is what frees the statistics objects made by this renderer.
    setStatisticsReportsEnabled(false);
    // Requests handed over through setOcclusionCopy belong to this object. The loop variable is a
    // reference to the pointer, so the slot itself is nulled.
    for (PSSG::PReadBackRequest*& copy : m_occlusionCopies)
    {
        delete copy;
        copy = nullptr;
    }
    // Goes through the passes and the light renderer, so it has to run before either is deleted.
    releaseRenderTargetBindings();
    delete m_opaqueParticleGeometry;
    delete m_particleGeometry;
    delete m_rainTracker;
    for (dreFullscreenPass*& pass : m_passes)
    {
        delete pass;
        pass = nullptr;
    }
    delete m_occlusionCulling;
    // The shadow renderer's caster batches hold lists of the pool: it goes
    // before the pool does.
    delete m_shadowRenderer;
    m_shadowRenderer = nullptr;
    if (m_ownsRenderListPool)
        dreRenderList::s_destroyPool();
    delete m_lightBehaviorListener;
    // Another renderer made later has put its own light renderer here, so the pointer is cleared
    // only when it is still ours.
    if (dreLightRenderer::s_instance == m_lightRenderer)
        dreLightRenderer::s_instance = nullptr;
    delete m_lightRenderer;
    m_addedLights.clear();
    m_forcedShadowLights.clear();
    m_terrainBlendRequests.clear();
    // The 32 sets go with the object; the parameters leave the global list.
    for (PSSG::PShaderParameterGlobal*& global : m_globals)
    {
        delete global;
        global = nullptr;
    }
}

// ---- Resources and render targets -------------------------------------------

void dreDeferredRenderer::addResources(urmResourceContext* context)
{
    if (context == nullptr)
        return;
    for (const dreFullscreenPass* pass : m_passes)
    {
        // Several passes name the same file, pp_upscale_particles.pgz three times and
        // pp_background.pgz twice, hence the unique variant of the call.
        if (pass != nullptr)
            (void)context->addResourceUnique(CommonCore::tvFileNameRef(pass->getFileName()));
    }
    if (m_shadowRenderer != nullptr)
        m_shadowRenderer->collectResources(context);
    if (m_lightRenderer != nullptr)
        m_lightRenderer->collectResources(context);
    (void)context->addResource(CommonCore::tvFileNameRef(c_cloudShadowMaskFile));
    // The editor makes a missing BRDF table before it is loaded.
    if (wcoPlatform::getApplicationType() == CommonCore::tvApplicationType_Editor &&
        !uprPathResolver::fileExists(CommonCore::tvFileNameRef(c_integrateBRDFFile)))
        (void)generateIntegrateBRDF(c_integrateBRDFFile);
    (void)context->addResource(CommonCore::tvFileNameRef(c_integrateBRDFFile));
    (void)context->addResource(CommonCore::tvFileNameRef(c_blueNoiseFile));
    (void)context->addResource(CommonCore::tvFileNameRef(c_backgroundFile));
}

void dreDeferredRenderer::onResourcesLoaded()
{
    // bindRenderTargets hands this pointer to the background pass, so it must run after this for
    // the pass to get the loaded texture.
    m_backgroundTexture = PSSG::collectTextures(c_backgroundFile);
    if (m_shadowRenderer != nullptr)
        m_shadowRenderer->onResourcesLoaded();
    if (m_lightRenderer != nullptr)
        m_lightRenderer->onResourcesLoaded();
    bindDefaultTextures();
}

void dreDeferredRenderer::initOnMainThread(PSSG::PRenderContext*, const wcoClock& clock)
{
    PSSG::PDX11RenderDevice* device = PSSG::PDX11RenderDevice::s_device;
    for (dreFullscreenPass* pass : m_passes)
    {
        // A pass whose technique is missing keeps no instance and draws
        // nothing.
        if (pass != nullptr)
            (void)pass->init(device);
    }
    if (m_shadowRenderer != nullptr)
        m_shadowRenderer->init(device, &m_frameStatistics, m_meshStatistics);
    if (m_lightBehaviorListener != nullptr)
        m_lightBehaviorListener->setFrameClock(&clock);
    if (m_lightRenderer != nullptr)
        m_lightRenderer->initTechniques(device, nullptr);
    if (PSSG::PRenderInterface* renderInterface = PSSG::PRenderInterface::s_renderInterface)
    {
        // A repeated initialisation replaces both buffers. Without a render interface the existing
        // ones stay.
        delete m_particleGeometry;
        delete m_opaqueParticleGeometry;
        m_particleGeometry = renderInterface->createDynamicGeometry(c_particleGeometryBytes);
        m_opaqueParticleGeometry = renderInterface->createDynamicGeometry(c_opaqueParticleGeometryBytes);
    }
}

void dreDeferredRenderer::releaseRenderTargetBindings()
{
    // Lets go of the textures held by the passes and the light renderer's parameter data. The
    // global parameters are not touched; bindRenderTargets sets the target textures of the passes
    // again.
    for (dreFullscreenPass* pass : m_passes)
        dreLightRenderer::s_releasePassTextures(pass);
    if (m_lightRenderer != nullptr)
        m_lightRenderer->releaseParameterData();
}

void dreDeferredRenderer::onTargetsResized()
{
    if (m_shadowRenderer != nullptr)
        m_shadowRenderer->bindRenderTargets();
    // The dropped requests are answered as failed copies: their requesters
    // wait for a result in their slot and would otherwise wait for good.
    for (const TTerrainBlendParam& request : m_terrainBlendRequests)
        PSSG::PReadBackRequest::answerFailed(request.m_result);
    m_terrainBlendRequests.clear();
}

// Needs initOnMainThread to have run, since setPassTexture does nothing for a pass without a
// shader instance. Call it again whenever the targets have been remade or
// releaseRenderTargetBindings has dropped the pass textures.
void dreDeferredRenderer::bindRenderTargets()
{
    const dreRenderTargetManager* targets = dreRenderTargetManager::s_instance;
    // Without a manager all earlier bindings stay as they are. A single missing target instead
    // binds a null texture, through textureOf.
    if (targets == nullptr)
        return;
    setGlobalTexture(GP_BACKBUFFER_TEXTURE, textureOf(targets->m_refraction));
    setGlobalTexture(GP_BACKBUFFER_DEPTH, textureOf(targets->m_refractionDepth));
    setGlobalTexture(GP_GBUFFER_DIFFUSE, textureOf(targets->m_gBuffer[0]));
    setGlobalTexture(GP_GBUFFER_MATERIAL, textureOf(targets->m_gBuffer[1]));
    setGlobalTexture(GP_GBUFFER_DEPTH, textureOf(targets->m_depth));
    setGlobalTexture(GP_FINAL_DEPTH, textureOf(targets->m_lightedSceneDepth));
    setGlobalTexture(GP_GBUFFER_NORMAL, textureOf(targets->m_gBuffer[2]));
    setGlobalTexture(GP_SSAO_TEXTURE, textureOf(targets->m_ssao));

    setPassTexture(m_passes[FP_DOWNSCALE_DEPTH], "g_finalDepth", textureOf(targets->m_lightedSceneDepth));
    // Both upscale variants read the same three particle targets; only the low one also gets the
    // downscaled depth, set after the loop.
    for (uint32_t pass : {uint32_t(FP_UPSCALE_PARTICLES), uint32_t(FP_UPSCALE_PARTICLES_LOW)})
    {
        setPassTexture(m_passes[pass], "g_AdditiveHalfRes", textureOf(targets->m_particlesAdditive[0]));
        setPassTexture(m_passes[pass], "g_AdditiveFullRes", textureOf(targets->m_particlesAdditive[1]));
        setPassTexture(m_passes[pass], "g_Alpha", textureOf(targets->m_particlesAlphaHDR));
    }
    setPassTexture(m_passes[FP_UPSCALE_PARTICLES_LOW], "g_downscaledDepth", textureOf(targets->m_particleDepth));
    setPassTexture(m_passes[FP_FILL_BACKGROUND], "g_Background", m_backgroundTexture);
}

void dreDeferredRenderer::update(const wcoClock& clock)
{
    if (m_shadowRenderer != nullptr)
        m_shadowRenderer->updateFadeSteps(float(clock.getRealDelta()));
    if (m_rainTracker != nullptr)
        m_rainTracker->update(clock);
}

void dreDeferredRenderer::onEngineEvent(const tviEvent& event)
{
    if (m_lightRenderer != nullptr)
        m_lightRenderer->onEngineEvent(event);
    if (m_lightBehaviorListener != nullptr)
        m_lightBehaviorListener->onEngineEvent(event);
    // The light renderer and the behavior listener above see events of every category; the
    // handling below is for level events alone.
    if (event.category != WGA_EVENT_CATEGORY_LEVEL)
        return;
    if (event.id == wgaLevel::EVENT_ACTIVATED)
    {
        bindDefaultTextures();
    }
    else if (event.id == wgaLevel::EVENT_DEACTIVATED)
    {
        // The last three are bound again by bindDefaultTextures at the next activation. The
        // cell-shading lookup is not among the default textures and stays reset until something
        // else sets it.
        for (uint32_t index : {uint32_t(GP_CELL_SHADING_LOOKUP), uint32_t(GP_CLOUD_SHADOW_MASK),
                               uint32_t(GP_INTEGRATE_BRDF), uint32_t(GP_BLUE_NOISE)})
        {
            if (m_globals[index] != nullptr)
                m_globals[index]->reset();
        }
        m_addedLights.clear();
        // None of the level's lights may outlive it in a shadow list.
        m_forcedShadowLights.clear();
        if (m_shadowRenderer != nullptr)
        {
            m_shadowRenderer->clearShadowSlots();
            m_shadowRenderer->setForcedShadowLight(nullptr);
        }
        // The next use of the captured camera captures again.
        m_cameraCaptured = false;
    }
}

void dreDeferredRenderer::bindDefaultTextures()
{
    for (const dreDefaultTexture& texture : c_defaultTextures)
        setGlobalTexture(texture.m_index, PSSG::collectTextures(texture.m_file));
}

void dreDeferredRenderer::setGlobalTexture(uint32_t index, PSSG::PTexture* texture)
{
    // index is not range-checked and must be below GP_COUNT. A global whose allocation failed is
    // skipped.
    if (m_globals[index] != nullptr)
        m_globals[index]->setTexture(texture);
}

void dreDeferredRenderer::setGlobalScalar(uint32_t index, float value)
{
    if (m_globals[index] != nullptr)
        m_globals[index]->setScalar(value);
}

float dreDeferredRenderer::getGlobalScalar(uint32_t index) const
{
    // A missing global reads as 0, which the on/off switches report as off.
    return m_globals[index] != nullptr ? m_globals[index]->getScalar() : 0.0f;
}

// ---- Engine service interface ---------------------------------------------------

void dreDeferredRenderer::addLight(PSSG::PLightNode* light) { m_addedLights.push_back(light); }

void dreDeferredRenderer::removeLight(PSSG::PLightNode* light)
{
    // Only the first match leaves, so a light added twice needs two removals. A light that is not
    // in the list changes nothing.
    for (uint32_t i = 0; i < m_addedLights.size(); ++i)
    {
        if (m_addedLights[i] == light)
        {
            // Shifting keeps the order of the remaining lights: taking B out of A, B, C gives A,
            // C, C, and the resize then drops the last entry.
            for (uint32_t j = i + 1; j < m_addedLights.size(); ++j)
                m_addedLights[j - 1] = m_addedLights[j];
            m_addedLights.resizeDontShrink(m_addedLights.size() - 1);
            return;
        }
    }
}

// Replaces the shadow reference point until the next updateShadowReference, which keeps this
// position instead of its own argument and uses up the override.
void dreDeferredRenderer::setShadowReferenceOverride(const float position[4])
{
    for (uint32_t i = 0; i < 4; ++i)
        m_shadowReference[i] = position[i];
    m_shadowReferenceOverride = true;
}

void dreDeferredRenderer::updateShadowReference(const float position[4])
{
    if (!m_shadowReferenceOverride)
    {
        for (uint32_t i = 0; i < 4; ++i)
            m_shadowReference[i] = position[i];
    }
    // Cleared on both paths, so an override lasts for one update and has to be set again before
    // the next one to stay in force.
    m_shadowReferenceOverride = false;
}

uint32_t dreDeferredRenderer::s_terrainBlendLimit(bool capped)
{
    const dreRenderTargetManager* targets = dreRenderTargetManager::s_instance;
    // Without a target manager the limit is 0, which still lets one request through in
    // addTerrainBlendRequest.
    const uint32_t count = targets != nullptr ? targets->m_terrainBlend.size() : 0;
    if (!capped)
        return count;
    const dreGraphicOptions* options = dreGraphicOptions::s_instance;
    // Missing options count as quality 2, which falls below 3 and so selects the low cap. The cap
    // can only lower the number of targets, not raise it.
    const int32_t quality = options != nullptr ? options->getUndergrowthDistanceQuality() : 2;
    const uint32_t cap = quality < 3 ? c_cappedBlendRequestsLow : c_cappedBlendRequestsHigh;
    return count < cap ? count : cap;
}

int32_t dreDeferredRenderer::addTerrainBlendRequest(dreTerrainInstances* requester, const PSSG::PCamera& camera,
                                                    PSSG::PReadBackRequest** result, PSSG::PTexture* texture,
                                                    dnoTerrain* terrain)
{
    // The check comes only after a first request, so one request a frame
    // always goes through (the blend task itself skips an index past the
    // targets).
    if (m_terrainBlendRequests.size() != 0 && m_terrainBlendRequests.size() >= s_terrainBlendLimit(m_terrainBlendCap))
        return -1;
    TTerrainBlendParam request;
    request.m_requester = requester;
    request.m_camera = camera;
    // The slot is kept by address and is answered through later, even when the request is dropped
    // in onTargetsResized, so it has to outlive the request.
    request.m_result = result;
    request.m_texture = texture;
    request.m_terrain = terrain;
    // The target index is the request's position in the list, and the return value is the same
    // number: 0 for the first request, 1 for the second. A refused request returns -1 and leaves
    // its slot unanswered.
    request.m_targetIndex = m_terrainBlendRequests.size();
    m_terrainBlendRequests.push_back(request);
    return int32_t(m_terrainBlendRequests.size() - 1);
}

PSSG::PTexture* dreDeferredRenderer::getOcclusionReadback(bool wait, PSSG::PCamera& camera)
{
    // Two slots take turns. With m_readbackIndex at 0, this call tries slot 0 first and then slot
    // 1, and leaves the index at 1; setOcclusionCopy then fills slot 1 ^ 1 = 0, the one tried
    // first here. When every call is followed by one new copy, the slot tried first holds the
    // older copy.
    const uint32_t first = m_readbackIndex;
    const uint32_t other = first ^ 1u;
    // The index flips even when no texture is found. setOcclusionCopy derives its slot from it, so
    // an early return above this line would make the next copy overwrite the wrong slot.
    m_readbackIndex = other;
    const dreRenderTargetManager* targets = dreRenderTargetManager::s_instance;
    // Only a copy that has landed is read: a failed one (mapping refused)
    // left the texture as it was, and culling against stale depth hides
    // what is in view.
    auto landed = [this, targets, &camera](uint32_t slot, bool block) -> PSSG::PTexture*
    {
        PSSG::PReadBackRequest* copy = m_occlusionCopies[slot];
        if (copy == nullptr || !copy->poll(block) || copy->hasFailed())
            return nullptr;
        // Depth is only meaningful with the camera it was drawn from, so both are taken from the
        // same slot. When no copy has landed, the caller's camera stays unchanged.
        camera = m_occlusionCameras[slot];
        return targets != nullptr ? targets->m_depthWork[slot] : nullptr;
    };
    // The first slot is only polled. wait applies to the second one alone, so a call blocks on one
    // copy at most.
    if (PSSG::PTexture* texture = landed(first, false))
        return texture;
    return landed(other, wait);
}

void dreDeferredRenderer::setOcclusionCopy(PSSG::PReadBackRequest* copy, const PSSG::PCamera& camera)
{
    const uint32_t slot = m_readbackIndex ^ 1u;
    // This object takes ownership of copy and frees the slot's earlier request, so no one else may
    // keep using that pointer. Passing null simply empties the slot.
    delete m_occlusionCopies[slot];
    m_occlusionCopies[slot] = copy;
    m_occlusionCameras[slot] = camera;
}

uint32_t dreDeferredRenderer::getOcclusionBufferWidth() const
{
    const dreRenderTargetManager* targets = dreRenderTargetManager::s_instance;
    return targets != nullptr ? targets->m_occlusionWidth : 0;
}

void dreDeferredRenderer::setOcclusionBufferWidth(uint32_t width)
{
    dreRenderTargetManager* targets = dreRenderTargetManager::s_instance;
    // A width below 2 or equal to the current one is ignored. The integer switch turns negative
    // values into 0, so they end here as well.
    if (targets == nullptr || width < 2 || width == targets->m_occlusionWidth)
        return;
    (void)targets->setOcclusionBufferWidth(width);
}

// ---- Cameras ----------------------------------------------------------------------

void dreDeferredRenderer::s_makeSingleCameraViewSet(const PSSG::PCamera& camera, dreViewSet& views)
{
    // The set is reset first, so views not listed below hold default cameras, not leftovers. Slots
    // 0, 9, 10 and 11 get the same camera while m_cameraCount is 1, so the count does not cover
    // the three high slots.
    views = dreViewSet();
    for (uint32_t view : {0u, 9u, 10u, 11u})
        views.m_cameras[view] = camera;
    views.m_cameraCount = 1;
    views.m_jitterScale = 1.0f;
    views.m_jitterSampleCount = c_defaultJitterCount;
}

void dreDeferredRenderer::setJitterCount(int32_t count)
{
    const int32_t most = int32_t(dreViewSet::c_maxJitterSamples);
    // The clamp happens while the value is still signed: -5 becomes 1. Converted first, it would
    // turn into a huge unsigned number and end up at the maximum.
    m_viewSet.m_jitterSampleCount = uint32_t(count < 1 ? 1 : (count > most ? most : count));
}

void dreDeferredRenderer::captureCamera(const PSSG::PCamera& frameCamera)
{
    // Captures on request, or when the captured camera is in use but none has been taken yet. Once
    // one is taken it stays frozen, and later calls return here until a new request or a level
    // deactivation.
    if (!m_captureRequested && !(m_useCapturedCamera && !m_cameraCaptured))
        return;
    m_captureRequested = false;
    m_capturedCamera = frameCamera;
    m_cameraCaptured = true;
}

void dreDeferredRenderer::setStatisticsReportsEnabled(bool enabled)
{
    if (!enabled)
    {
        // Only a manager made by this object is deleted. The particle statistics need no such
        // flag, because the pointer is only set from the allocation below.
        if (m_ownsMeshStatistics)
        {
            delete m_meshStatistics;
            m_meshStatistics = nullptr;
            m_ownsMeshStatistics = false;
        }
        delete m_particleStatistics;
        m_particleStatistics = nullptr;
        return;
    }
    // A manager that already exists elsewhere is not doubled; m_meshStatistics then stays null and
    // unowned. Enabling twice makes nothing new.
    if (m_meshStatistics == nullptr && dreRenderedMeshListManager::s_singleton == nullptr)
    {
        m_meshStatistics = new dreRenderedMeshListManager();
        m_ownsMeshStatistics = true;
    }
    if (m_particleStatistics == nullptr && dreParticleStatistics::s_instance == nullptr)
        m_particleStatistics = new dreParticleStatistics();
}

// ---- Switches ---------------------------------------------------------------------

namespace
{
using dreBoolSwitch = dreSwitch<dreDeferredRenderer, bool>;
using dreIntSwitch = dreSwitch<dreDeferredRenderer, int32_t>;
using dreFloatSwitch = dreSwitch<dreDeferredRenderer, float>;
} // namespace

// The switch tables reach members through this accessor so that the
// entries stay plain function pointers.
struct dreDeferredRendererSwitches
{
    using R = dreDeferredRenderer;
    static float global(const R& r, uint32_t index) { return r.getGlobalScalar(index); }
    static void setGlobal(R& r, uint32_t index, float value) { r.setGlobalScalar(index, value); }
    static dreShadowRenderer* shadow(const R& r) { return r.m_shadowRenderer; }

    // Each entry is a name, a getter and a setter. The lambdas capture nothing, which is what lets
    // them convert to function pointers, so a new entry must reach its data through r alone.
    // Entries that belong to the shadow renderer read as false and ignore writes when there is
    // none.
    static inline const dreBoolSwitch c_bools[] = {
        {"OCCLUSIONDEBUG\\CaptureCamera", [](const R& r) { return r.m_captureRequested; },
         [](R& r, bool v) { r.m_captureRequested = v; }},
        {"OCCLUSIONDEBUG\\UseCapturedCamera", [](const R& r) { return r.m_useCapturedCamera; },
         [](R& r, bool v) { r.m_useCapturedCamera = v; }},
        {"RENDER\\UpdateAllGlobalTransforms", [](const R& r) { return r.m_updateAllTransforms; },
         [](R& r, bool v) { r.m_updateAllTransforms = v; }},
        {"RENDER\\DisableInstancing", [](const R& r) { return r.m_disableInstancing; },
         [](R& r, bool v)
         {
             // The chunk tasks' batchers read the switch where they draw.
             r.m_disableInstancing = v;
             dreRenderListChunkTask::s_disableInstancing = v;
         }},
        {"RENDERTASKS\\StatisticsReports", [](const R& r) { return r.areStatisticsReportsEnabled(); },
         [](R& r, bool v) { r.setStatisticsReportsEnabled(v); }},
        {"TASKS\\DumpTaskGraphRender", [](const R& r) { return r.m_dumpTaskGraph; },
         [](R& r, bool v) { r.m_dumpTaskGraph = v; }},
        {"SHADERDEBUG\\UseAO", [](const R& r) { return global(r, R::GP_DEBUG_AO) != 0.0f; },
         [](R& r, bool v) { setGlobal(r, R::GP_DEBUG_AO, v ? 1.0f : 0.0f); }},
        {"SHADERDEBUG\\UseAOBlizzardTechnique", [](const R& r) { return global(r, R::GP_DEBUG_AO_BLIZZARD) != 0.0f; },
         [](R& r, bool v) { setGlobal(r, R::GP_DEBUG_AO_BLIZZARD, v ? 1.0f : 0.0f); }},
        {"SHADERDEBUG\\UseBentNormal", [](const R& r) { return global(r, R::GP_DEBUG_BENT_NORMAL) != 0.0f; },
         [](R& r, bool v) { setGlobal(r, R::GP_DEBUG_BENT_NORMAL, v ? 1.0f : 0.0f); }},
        {"SHADERDEBUG\\DisableSSS", [](const R& r) { return global(r, R::GP_DEBUG_DISABLE_SSS) != 0.0f; },
         [](R& r, bool v) { setGlobal(r, R::GP_DEBUG_DISABLE_SSS, v ? 1.0f : 0.0f); }},
        {"SHADOW\\EnableShadows", [](const R& r) { return shadow(r) != nullptr && shadow(r)->areShadowsEnabled(); },
         [](R& r, bool v)
         {
             if (shadow(r) != nullptr)
                 shadow(r)->setShadowsEnabled(v);
         }},
        {"SHADOW\\ShadowGameSettings", [](const R& r) { return shadow(r) != nullptr && shadow(r)->m_useGameSplits; },
         [](R& r, bool v)
         {
             if (shadow(r) != nullptr)
                 shadow(r)->m_useGameSplits = v;
         }},
        {"SHADOW\\ForceAllShadows", [](const R& r) { return shadow(r) != nullptr && shadow(r)->m_forceAllShadows; },
         [](R& r, bool v)
         {
             if (shadow(r) != nullptr)
                 shadow(r)->m_forceAllShadows = v;
         }},
        {"SHADOW\\DisableCropShadows",
         [](const R& r) { return shadow(r) != nullptr && shadow(r)->m_disableCropShadows; },
         [](R& r, bool v)
         {
             if (shadow(r) != nullptr)
                 shadow(r)->m_disableCropShadows = v;
         }},
    };

    // The jitter count and the occlusion width go through setters that check the value, while the
    // batch sizes and the materials mode are stored as given. ShadowCurrentMax has no setter, so
    // this table offers it for reading only.
    static inline const dreIntSwitch c_ints[] = {
        {"RENDERTASKS\\GBufferBatchSize", [](const R& r) { return r.m_gBufferBatchSize; },
         [](R& r, int32_t v) { r.m_gBufferBatchSize = v; }},
        {"VIEWDEBUG\\DebugMaterialsMode", [](const R& r) { return r.m_debugMaterialsMode; },
         [](R& r, int32_t v) { r.m_debugMaterialsMode = v; }},
        {"TAA\\TAAJitterCount", [](const R& r) { return int32_t(r.m_viewSet.m_jitterSampleCount); },
         [](R& r, int32_t v) { r.setJitterCount(v); }},
        {"OCCLUSIONDEBUG\\DownscaledZBufferWidthThreshold",
         [](const R& r) { return int32_t(r.getOcclusionBufferWidth()); },
         [](R& r, int32_t v) { r.setOcclusionBufferWidth(v < 0 ? 0u : uint32_t(v)); }},
        {"RENDERTASKS\\ShadowCullingBatchSize",
         [](const R& r) { return shadow(r) != nullptr ? shadow(r)->m_shadowCullingBatchSize : 0; },
         [](R& r, int32_t v)
         {
             if (shadow(r) != nullptr)
                 shadow(r)->m_shadowCullingBatchSize = v;
         }},
        {"RENDERTASKS\\ShadowBatchSize",
         [](const R& r) { return shadow(r) != nullptr ? shadow(r)->m_shadowBatchSize : 0; },
         [](R& r, int32_t v)
         {
             if (shadow(r) != nullptr)
                 shadow(r)->m_shadowBatchSize = v;
         }},
        {"SHADOW\\ShadowCurrentMax", [](const R& r) { return shadow(r) != nullptr ? shadow(r)->m_maxShadowLights : 0; },
         nullptr},
    };

    // The variance, blur and bleeding values live in the global shader parameters themselves, so a
    // write reaches the shaders' value directly and there is no second copy to keep in step.
    static inline const dreFloatSwitch c_floats[] = {
        {"TAA\\TAAJitterScale", [](const R& r) { return r.m_viewSet.m_jitterScale; },
         [](R& r, float v) { r.m_viewSet.m_jitterScale = v; }},
        {"SHADOW\\ShadowVarianceMin", [](const R& r) { return global(r, R::GP_DEBUG_VARIANCE_MIN); },
         [](R& r, float v) { setGlobal(r, R::GP_DEBUG_VARIANCE_MIN, v); }},
        {"SHADOW\\BlurShaderSize", [](const R& r) { return global(r, R::GP_DEBUG_BLUR_SHADER_SIZE); },
         [](R& r, float v) { setGlobal(r, R::GP_DEBUG_BLUR_SHADER_SIZE, v); }},
        {"SHADOW\\BleedingReductionfactor", [](const R& r) { return global(r, R::GP_DEBUG_BLEEDING_REDUCTION); },
         [](R& r, float v) { setGlobal(r, R::GP_DEBUG_BLEEDING_REDUCTION, v); }},
        {"SHADOW\\ShadowFadeInTime", [](const R& r) { return shadow(r) != nullptr ? shadow(r)->m_fadeInTime : 0.0f; },
         [](R& r, float v)
         {
             if (shadow(r) != nullptr)
                 shadow(r)->m_fadeInTime = v;
         }},
        {"SHADOW\\ShadowFadeOutTime", [](const R& r) { return shadow(r) != nullptr ? shadow(r)->m_fadeOutTime : 0.0f; },
         [](R& r, float v)
         {
             if (shadow(r) != nullptr)
                 shadow(r)->m_fadeOutTime = v;
         }},
    };
};

// This renderer's own table is asked first, and the light renderer only when the table does not
// take the name. On a name known to both, the table here wins. The other five switch methods work
// the same way with their own value type.
bool dreDeferredRenderer::setBoolSwitch(const char* name, bool value)
{
    return dreSetSwitch(dreDeferredRendererSwitches::c_bools, *this, name, value) ||
           (m_lightRenderer != nullptr && m_lightRenderer->setBoolSwitch(name, value));
}

bool dreDeferredRenderer::getBoolSwitch(const char* name, bool& value) const
{
    return dreGetSwitch(dreDeferredRendererSwitches::c_bools, *this, name, value) ||
           (m_lightRenderer != nullptr && m_lightRenderer->getBoolSwitch(name, value));
}

bool dreDeferredRenderer::setIntSwitch(const char* name, int32_t value)
{
    return dreSetSwitch(dreDeferredRendererSwitches::c_ints, *this, name, value) ||
           (m_lightRenderer != nullptr && m_lightRenderer->setIntSwitch(name, value));
}

bool dreDeferredRenderer::getIntSwitch(const char* name, int32_t& value) const
{
    return dreGetSwitch(dreDeferredRendererSwitches::c_ints, *this, name, value) ||
           (m_lightRenderer != nullptr && m_lightRenderer->getIntSwitch(name, value));
}

bool dreDeferredRenderer::setFloatSwitch(const char* name, float value)
{
    return dreSetSwitch(dreDeferredRendererSwitches::c_floats, *this, name, value) ||
           (m_lightRenderer != nullptr && m_lightRenderer->setFloatSwitch(name, value));
}

bool dreDeferredRenderer::getFloatSwitch(const char* name, float& value) const
{
    return dreGetSwitch(dreDeferredRendererSwitches::c_floats, *this, name, value) ||
           (m_lightRenderer != nullptr && m_lightRenderer->getFloatSwitch(name, value));
}

// ---- The split-sum BRDF table -----------------------------------------------------

void dreDeferredRenderer::s_integrateBRDF(float roughness, float cosine, float& a, float& b)
{
    // Averages the GGX specular term over a c_brdfSamples by c_brdfSamples grid of half vectors
    // around the normal. Schlick's Fresnel term is split so that a shader can rebuild the
    // reflectance as f0 * a + b: a collects the part that scales with f0, b the part that does
    // not.
    constexpr float pi = 3.14159265358979f;
    const float v = cosine;
    // The view vector has unit length and lies in the xz plane, with its z equal to the cosine to
    // the normal. cosine must stay within -1 to 1, or the square root is not a number.
    const float view[3] = {std::sqrt(1.0f - v * v), 0.0f, v};
    const float normal[3] = {0.0f, 0.0f, 1.0f};
    // The tangent frame of the normal.
    const float up[3] = {std::fabs(normal[2]) < 0.999f ? 0.0f : 1.0f, 0.0f,
                         std::fabs(normal[2]) < 0.999f ? 1.0f : 0.0f};
    // This is up cross normal. For the fixed normal (0, 0, 1), up is (1, 0, 0), the tangent (0,
    // -1, 0) and the bitangent (1, 0, 0). An up vector parallel to the normal would give a zero
    // tangent, which is why up depends on the normal's z.
    float tangent[3] = {up[1] * normal[2] - up[2] * normal[1], up[2] * normal[0] - up[0] * normal[2],
                        up[0] * normal[1] - up[1] * normal[0]};
    const float tangentLength = std::sqrt(dot3(tangent, tangent));
    for (float& c : tangent)
        c = tangentLength > 0.0f ? c / tangentLength : c;
    const float bitangent[3] = {normal[1] * tangent[2] - normal[2] * tangent[1],
                                normal[2] * tangent[0] - normal[0] * tangent[2],
                                normal[0] * tangent[1] - normal[1] * tangent[0]};
    const float alpha = roughness;
    const float alpha4 = alpha * alpha * alpha * alpha;
    // The floor keeps k at 0.0032 or more, so the denominators of g stay above zero even at a
    // grazing view with v at 0. It takes effect below a roughness of 0.08, whose square is 0.0064;
    // roughness 1 gives k = 0.5.
    const float k = std::max(roughness * roughness, 0.0064f) / 2.0f;
    float sumA = 0.0f;
    float sumB = 0.0f;
    for (uint32_t i = 0; i < c_brdfSamples; ++i)
    {
        for (uint32_t j = 0; j < c_brdfSamples; ++j)
        {
            // Both samples start at 0 and stay below 1. That matters for t: at roughness 0 the
            // denominator of cosTheta is 1 - t, which would reach zero at t = 1.
            const float s = float(i) / float(c_brdfSamples);
            const float t = float(j) / float(c_brdfSamples);
            const float phi = 2.0f * pi * s;
            // Maps t to the angle of a GGX half vector, with alpha4 as the squared GGX alpha. At
            // roughness 0 the fraction is (1 - t) / (1 - t) = 1, so every half vector is the
            // normal itself; higher roughness spreads them out.
            const float cosTheta = std::sqrt((1.0f - t) / ((alpha4 - 1.0f) * t + 1.0f));
            const float sinTheta = std::sqrt(std::max(0.0f, 1.0f - cosTheta * cosTheta));
            const float local[3] = {sinTheta * std::cos(phi), sinTheta * std::sin(phi), cosTheta};
            float half[3];
            for (uint32_t c = 0; c < 3; ++c)
                half[c] = tangent[c] * local[0] + bitangent[c] * local[1] + normal[c] * local[2];
            const float vh = dot3(view, half);
            float light[3];
            // Mirrors the view vector about the half vector. As the normal is +z, the z component
            // of the result is the cosine between light and normal.
            for (uint32_t c = 0; c < 3; ++c)
                light[c] = 2.0f * vh * half[c] - view[c];
            const float nl = std::clamp(light[2], 0.0f, 1.0f);
            // A light direction below the surface adds nothing but still counts in the divisor, so
            // the energy lost there lowers the average as it should.
            if (nl <= 0.0f)
                continue;
            const float vhClamped = std::clamp(vh, 0.0f, 1.0f);
            const float nh = std::min(half[2], 1.0f);
            // This is the Schlick-Smith shadowing already divided by 4 * nl * v. Those two cosines
            // cancel against its numerator and so do not appear.
            const float g = 0.25f / (((1.0f - k) * v + k) * ((1.0f - k) * nl + k));
            // The sampling density of the half vectors contains the same distribution term as the
            // BRDF, so that term cancels and only this factor remains. The lower bound on nh
            // avoids a division by zero.
            const float weight = 4.0f * g * vhClamped * nl / std::max(nh, 0.0001f);
            const float fresnel = std::pow(1.0f - vhClamped, 5.0f);
            sumA += (1.0f - fresnel) * weight;
            sumB += fresnel * weight;
        }
    }
    const float samples = float(c_brdfSamples * c_brdfSamples);
    // At roughness 0 and cosine 1 every sample has vh = nl = nh = 1, so g is 0.25, the weight 1
    // and fresnel 0, which gives a = 1 and b = 0. The clamp keeps both values within what a
    // normalised 16-bit channel can hold.
    a = std::clamp(sumA / samples, 0.0f, 1.0f);
    b = std::clamp(sumB / samples, 0.0f, 1.0f);
}

PSSG::PResult dreDeferredRenderer::s_fillIntegrateBRDF(PSSG::PTexture& texture)
{
    // The texture must already have the table's exact size and format. The copy below computes its
    // offsets from the constants, so another layout would be written wrongly or out of bounds.
    if (texture.getWidth() != c_brdfWidth || texture.getHeight() != c_brdfHeight ||
        texture.getTexelFormat() != PSSG::PTexture::PE_TEXEL_FORMAT_R16G16_UNORM)
        return PSSG::PE_RESULT_INVALID_ARGUMENT;
    uint8_t* texels = texture.getLevelData(0);
    if (texels == nullptr)
        return PSSG::PE_RESULT_OUT_OF_MEMORY;
    for (uint32_t row = 0; row < c_brdfHeight; ++row)
    {
        // Dividing by the height minus one makes the range inclusive: the first row is cosine 0,
        // the last exactly 1. Columns cover roughness from 0 to 1 in the same way, so a lookup
        // must use the cosine vertically and the roughness horizontally.
        const float cosine = float(row) / float(c_brdfHeight - 1);
        for (uint32_t column = 0; column < c_brdfWidth; ++column)
        {
            const float roughness = float(column) / float(c_brdfWidth - 1);
            float a = 0.0f;
            float b = 0.0f;
            s_integrateBRDF(roughness, cosine, a, b);
            // Truncated, as the table has always been written.
            const uint16_t channels[2] = {uint16_t(a * 65535.0f), uint16_t(b * 65535.0f)};
            // Rows are packed without padding at four bytes a texel, so row 1, column 2 starts at
            // byte (c_brdfWidth + 2) * 4.
            std::memcpy(texels + (uint64_t(row) * c_brdfWidth + column) * sizeof(channels), channels, sizeof(channels));
        }
    }
    return PSSG::PE_RESULT_NO_ERROR;
}

PSSG::PResult dreDeferredRenderer::generateIntegrateBRDF(const char* fileName, const char* location)
{
    PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
    const uint32_t id = PSSG::PLinkResolver::createDatabase(fileName, location, &result);
    // A database of that name that is not ours stays as it is.
    const bool created = result == PSSG::PE_RESULT_NO_ERROR && id != 0;
    if (created)
    {
        // The block exists to end this lock before the database is saved and unloaded below.
        PSSG::PDatabaseWriteLock lock(id, false);
        PSSG::PDatabase* database = lock.getDatabase();
        PSSG::PObject* object =
            database != nullptr ? database->createObject(&PSSG::PTexture::s_element, "texture", &result) : nullptr;
        auto* texture = static_cast<PSSG::PTexture*>(object);
        // Creation can yield null without reporting an error, also when there is no database to
        // create in. Without this the run would count as a success and an empty database would be
        // saved.
        if (texture == nullptr && result == PSSG::PE_RESULT_NO_ERROR)
            result = PSSG::PE_RESULT_OUT_OF_MEMORY;
        if (texture != nullptr)
        {
            result = database->addObject(texture);
            // The database did not take the texture, so it is freed here. Once it has been added
            // it belongs to the database, and later failures leave it to the unload.
            if (result != PSSG::PE_RESULT_NO_ERROR)
                delete texture;
            else
                result = texture->setSizeAndFormat(c_brdfWidth, c_brdfHeight,
                                                   PSSG::PTexture::PE_TEXEL_FORMAT_R16G16_UNORM, 1, false);
            if (result == PSSG::PE_RESULT_NO_ERROR)
                result = s_fillIntegrateBRDF(*texture);
        }
        if (database != nullptr)
            database->markLoaded();
    }
    // Each step runs only while result is still free of errors, so the first failure is the one
    // reported, and a half-filled table is not written.
    if (created && result == PSSG::PE_RESULT_NO_ERROR)
        result = PSSG::PDatabase::s_saveCompressed(id, true, nullptr, nullptr);
    // The database only served to write the file, so it is unloaded after success and failure
    // alike. addResources then requests the file by name like any other resource.
    if (created)
        (void)PSSG::PLinkResolver::unload(id);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        (void)uprPathResolver::refresh();
    else
        TV_ERROR_MSG("The BRDF table \"%s\" could not be written at %s (%s).", fileName != nullptr ? fileName : "",
                     location != nullptr ? location : "", PSSG::PError::getErrorString(result));
    return result;
}

} // namespace Tarvel
