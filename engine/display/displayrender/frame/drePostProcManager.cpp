// drePostProcManager.cpp
#include "engine/display/displayrender/frame/drePostProcManager.h"

#include "common/utility/urm/urmResourceContext.h"
#include "engine/display/displaynodes/dnoShape.h"
#include "engine/display/displayrender/draw/dreFullscreenPass.h"
#include "engine/display/displayrender/frame/dreGraphicOptions.h"
#include "engine/display/displayrender/frame/dreRenderTargetManager.h"
#include "engine/display/displayrender/frame/dreShaderDebugPass.h"
#include "engine/display/displayrender/visibility/dreTraversalRefreshHelperVisibility.h"
#include "engine/world/worldactor/wacEntity.h"
#include "engine/world/worldcore/wcoClock.h"
#include "engine/world/worldcore/wcoPlatform.h"
#include "engine/world/worldgame/wgaEngineEventListener.h"
#include "engine/world/worldgame/wgaLevel.h"
#include "engine/world/worldgame/wgaLevelProperties.h"
#include "engine/world/worldgame/wgaWind.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/dx11/PSSGDX11CommandList.h"
#include "scenegraph/dx11/PSSGDX11RenderDevice.h"
#include "scenegraph/nodes/PSSGRootNode.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace Tarvel
{

// Turns the post-process settings that apply to a frame into shader parameters for a set of
// fullscreen passes, and draws the last of them over the scene. gatherFrameSources finds the
// level, zone, cutscene, day-and-night and GUI settings and leaves them in m_sources.
// renderPostProcessChain then has the blender mix them and write the result into the passes,
// consumes m_sources and draws the final pass. The blender comes from bindResources and the passes
// from initOnMainThread, and most methods do without either while it is still null. This table is
// indexed by ePass, so its order must follow that enum.
const char* const drePostProcManager::c_passTechniques[PASS_COUNT] = {
    "tFinal",
    "tAdaptLuminance",
    "tShowHistogramHDR",
    "tDownscale44Bloom",
    "tDownscaleKawase",
    "tDownscaleKawase",
    "tDownscaleKawase",
    "tDownscaleKawase",
    "tDownscaleKawase",
    "tDownscaleKawase",
    "tUpscaleKawase",
    "tUpscaleKawaseAdd",
    "tUpscaleKawaseAdd",
    "tUpscaleKawaseAdd",
    "tUpscaleKawaseAdd",
    "tUpscaleKawaseAdd",
    "tSharpenDebugDist",
    "tOilPaint_akf",
    "tOilPaint_sharp",
    "tOilPaint_debugZ",
    "tSSAOLow_SC",
    "tSSAO_SC",
    "tToneMapper",
    "tSSAOBlurH_SC",
    "tSSAOBlurV_SC",
    "tComputeHistogram",
};

drePostProcManager::drePostProcManager() = default;

drePostProcManager::~drePostProcManager()
{
    // The loop variable is a reference to the pointer, so the null assignment reaches the array
    // itself. Slots that were never filled are null, for which delete does nothing.
    for (dreFullscreenPass*& pass : m_passes)
    {
        delete pass;
        pass = nullptr;
    }
    delete m_blender;
}

int32_t drePostProcManager::init() { return 0; }

// The blender is made only on the first call, so a repeated call declares the resources again but
// keeps the blender and its state. A null context still creates the blender, but declares nothing.
void drePostProcManager::bindResources(urmResourceContext* context)
{
    if (m_blender == nullptr)
        m_blender = new (std::nothrow) dreUberPostProcessBlender(
            PSSG::PLinkResolver::findDatabaseIdByName(dreFullscreenPass::c_internalDatabaseName));
    if (context == nullptr)
        return;
    (void)context->addResourceUnique(CommonCore::tvFileNameRef(c_passFile));
    m_godRays.addResources(*context);
    if (m_blender != nullptr)
        m_blender->declareNeutralLookUp(*context);
}

void drePostProcManager::onResourcesLoaded()
{
    if (m_blender != nullptr)
        m_blender->bindNeutralLookUp();
}

// A device that is null or not a DX11 one fails the cast, and then no pass is created and the god
// rays stay uninitialised. Passes that already exist are kept on a repeated call and only
// initialised again.
void drePostProcManager::initOnMainThread(PSSG::PRenderInterface* device)
{
    auto* dx11 = dynamic_cast<PSSG::PDX11RenderDevice*>(device);
    if (dx11 == nullptr)
        return;
    for (uint32_t i = 0; i < PASS_COUNT; ++i)
    {
        if (m_passes[i] == nullptr)
            m_passes[i] = new (std::nothrow) dreFullscreenPass(c_passFile, c_passTechniques[i]);
        // A technique the file lacks leaves its pass without shader
        // instance: its parameters are skipped.
        if (m_passes[i] != nullptr)
            (void)m_passes[i]->init(dx11);
    }
    m_godRays.init(dx11);
    m_godRays.bindTextures(dreRenderTargetManager::s_instance);
}

void drePostProcManager::update(const wcoClock& clock)
{
    // Only m_time is written here. The blender is advanced with m_frameTime, which setFrameTime
    // supplies for the frame being rendered.
    m_time = clock.getRealTime();
    m_fades.update(clock);
}

// renderPostProcessChain reads these copies and never m_fades itself. Until the first call both
// hold zeros.
void drePostProcManager::latchFrameFades()
{
    std::copy_n(m_fades.getSceneChannel().color, 4, m_frameFadeScene);
    std::copy_n(m_fades.getGuiChannel().color, 4, m_frameFadeGUI);
}

void drePostProcManager::releaseResources() {}

// The god rays read targets that a resize has made anew.
void drePostProcManager::createResources(PSSG::PRenderInterface*)
{
    m_godRays.bindTextures(dreRenderTargetManager::s_instance);
}

void drePostProcManager::updateFromNightDay(const dreNightDayManager*) {}

void drePostProcManager::onEngineEvent(const tviEvent& event)
{
    // The subject is cast below without a run-time check, so the category and the id have to
    // establish first that it is a level.
    if (event.category != WGA_EVENT_CATEGORY_LEVEL ||
        (event.id != wgaLevel::EVENT_ACTIVATED && event.id != wgaLevel::EVENT_OVERRIDE_ACTIVATED) ||
        event.subject == nullptr)
        return;
    // A level became active: its settings are linked, and its helpers
    // follow the debug display.
    const wgaLevel* level = static_cast<const wgaLevel*>(event.subject);
    // Linking here already resets the blender if the settings changed. The call that
    // gatherFrameSources makes later then finds the same pointers and returns early, so the
    // blender is not reset twice.
    linkLevelSettings(level->getDatabase());
    const uint32_t flags = dreTraversalRefreshHelperVisibility::s_getDebugDisplayFlags();
    dreTraversalRefreshHelperVisibility refresh(flags,
                                                (flags & dreTraversalRefreshHelperVisibility::c_debugDrawBit) != 0);
    (void)refresh.runBreadthFirst(level->getSceneRoot());
}

void drePostProcManager::updateGUI(const wcoClock&) {}

// ---- The frame's passes -------------------------------------------------------------

void drePostProcManager::renderCameraMotion(PSSG::PRenderContext*, const dreViewSet&, float) {}

void drePostProcManager::downscaleDepth(PSSG::PRenderContext*, float) {}

void drePostProcManager::renderSSAO(PSSG::PRenderContext*, const dreViewSet&, float) {}

void drePostProcManager::prepareLighting(PSSG::PRenderContext*, const dreViewSet&, float) {}

void drePostProcManager::renderFog(PSSG::PRenderContext*, const dreViewSet&, float) {}

void drePostProcManager::tonemap(PSSG::PRenderContext* context, const dreViewSet& views, float,
                                 dreRenderTargetManager* targets)
{
    // Rays that the blended settings give no weight add nothing: their
    // targets are cleared rather than blurred.
    const dreUberPostProcess* blended = m_blender != nullptr ? m_blender->getCurrent() : nullptr;
    // The weight is whatever the blender currently holds, as nothing is blended here: that happens
    // in uploadUberParameters. Without a blender, or before it has a current result, the rays
    // count as disabled.
    const bool disabled = blended == nullptr || blended->getFloat(dreUberPostProcess::UPP_GodRaysCoeff) <= 0.0f;
    m_godRays.render(context, targets, views, disabled);
}

void drePostProcManager::renderPostProcessChain(PSSG::PRenderContext* context, dreRenderTargetManager*,
                                                const dreViewSet&, float, bool draw3D, float, bool, bool)
{
    // The upload comes before the draw, which uses the parameters it sets. It also runs when
    // draw3D is false, so blending goes on and the frame's sources and one-shot requests are still
    // consumed.
    uploadUberParameters(dynamic_cast<PSSG::PDX11CommandList*>(context));
    if (m_passes[PASS_FINAL] != nullptr)
    {
        m_passes[PASS_FINAL]->setVectorParameter("g_fadeScene", m_frameFadeScene);
        m_passes[PASS_FINAL]->setVectorParameter("g_fadeGUI", m_frameFadeGUI);
    }
    // Without a 3-D image there is nothing to compose.
    if (draw3D && m_passes[PASS_FINAL] != nullptr)
        m_passes[PASS_FINAL]->draw(nullptr);
}

void drePostProcManager::gatherFrameSources(const wgaLevelProperties* properties, const PSSG::PVector4& position,
                                            PSSG::PDatabase* database, PSSG::PRenderContext*)
{
    // This must come before the cutscene and day-and-night pointers are read below, or they could
    // still point into the previous level's database.
    linkLevelSettings(database);
    m_sources.m_gui = m_guiPostProcess ? m_guiSettings : nullptr;
    // With its switch off a source is passed as null, even though its settings stay linked.
    m_sources.m_cutscene = m_cutscenePostProcess ? m_cutsceneSettings : nullptr;
    m_sources.m_nightDay = m_nightDaySettings;
    m_sources.m_level = properties != nullptr ? properties->getPostProcess() : nullptr;
    CommonCore::tvVector<wgaUberPostProcessZoneComponent*> zones;
    s_collectZones(database, position, zones);
    // The zones arrive sorted by falling priority and are appended in that order, so m_zones keeps
    // it. Zones without settings are dropped.
    m_sources.m_zones.clear();
    for (wgaUberPostProcessZoneComponent* zone : zones)
        if (zone->getPostProcess() != nullptr)
            m_sources.m_zones.push_back(zone->getPostProcess());
}

void drePostProcManager::linkLevelSettings(PSSG::PDatabase* database)
{
    // An object that has the right name but another type counts as absent, which keeps the
    // static_cast valid. A null database gives null for both names.
    auto find = [database](const char* name) -> dreUberPostProcess*
    {
        PSSG::PObject* object = database != nullptr ? database->link(name) : nullptr;
        return object != nullptr && object->isTypeOf(&dreUberPostProcess::s_element)
                   ? static_cast<dreUberPostProcess*>(object)
                   : nullptr;
    };
    // Looked up every frame: a level loaded where the last one was must not
    // leave its settings behind.
    dreUberPostProcess* cutscene = find(c_cutsceneSettingsName);
    dreUberPostProcess* nightDay = find(c_nightDaySettingsName);
    // All three pointers are compared, because a new database may lie at the old one's address, or
    // an object may change within the same database. If nothing changed there is no reset, which
    // would otherwise restart the blending every frame.
    if (database == m_linkedDatabase && cutscene == m_cutsceneSettings && nightDay == m_nightDaySettings)
        return;
    m_linkedDatabase = database;
    m_cutsceneSettings = cutscene;
    m_nightDaySettings = nightDay;
    if (m_blender != nullptr)
        m_blender->reset();
}

void drePostProcManager::uploadUberParameters(PSSG::PDX11CommandList* context)
{
    if (m_blender == nullptr)
        return;
    dreUberPostProcessUploadRequest request;
    request.m_context = context;
    request.m_sources = &m_sources;
    request.m_final = m_passes[PASS_FINAL];
    request.m_adaptLuminance = m_passes[PASS_ADAPT_LUMINANCE];
    request.m_showHistogram = m_passes[PASS_SHOW_HISTOGRAM];
    // The bloom passes are consecutive in m_passes: i = 0 takes index 3, "tDownscale44Bloom", and
    // i = 12 takes index 15, the last "tUpscaleKawaseAdd".
    for (uint32_t i = 0; i < dreUberPostProcessUploadRequest::c_bloomPassCount; ++i)
        request.m_bloom[i] = m_passes[PASS_FIRST_BLOOM + i];
    request.m_sharpenDebugDist = m_showSharpenDistances ? m_passes[PASS_SHARPEN_DEBUG_DIST] : nullptr;
    request.m_oilPaint[dreUberPostProcessUploadRequest::OIL_PAINT_AKF] = m_passes[PASS_OIL_PAINT_AKF];
    request.m_oilPaint[dreUberPostProcessUploadRequest::OIL_PAINT_SHARP] = m_passes[PASS_OIL_PAINT_SHARP];
    request.m_oilPaint[dreUberPostProcessUploadRequest::OIL_PAINT_DEBUG_Z] = m_passes[PASS_OIL_PAINT_DEBUG_Z];
    const dreGraphicOptions* options = dreGraphicOptions::s_instance;
    const int32_t ssao = options != nullptr ? options->getSSAOQuality() : 0;
    // Quality 0 or below, or missing options, selects no pass; 1 selects "tSSAOLow_SC"; 2 and
    // above select "tSSAO_SC".
    request.m_ssao = ssao <= 0 ? nullptr : m_passes[ssao == 1 ? PASS_SSAO_LOW : PASS_SSAO];
    request.m_toneMapper = m_passes[PASS_TONE_MAPPER];
    request.m_ssaoBlurH = m_passes[PASS_SSAO_BLUR_H];
    request.m_ssaoBlurV = m_passes[PASS_SSAO_BLUR_V];
    request.m_computeHistogram = m_passes[PASS_COMPUTE_HISTOGRAM];
    request.m_godRays = &m_godRays;
    request.m_editor = wcoPlatform::getApplicationType() == CommonCore::tvApplicationType_Editor;
    request.m_dofEnabled = m_dofEnabled;
    request.m_vignetteDisabled = m_vignetteDisabled;
    request.m_exposureReset = m_exposureReset;
    // Passed by address so that the upload can report back through it; isDofActive returns the
    // value.
    request.m_dofActive = &m_dofActive;
    if (const dreRenderTargetManager* targets = dreRenderTargetManager::s_instance)
    {
        // Clamped before the conversion, since a negative size such as -1 would become 4294967295
        // as uint32_t.
        request.m_renderWidth = uint32_t(std::max(targets->getRenderWidth(), 0));
        request.m_renderHeight = uint32_t(std::max(targets->getRenderHeight(), 0));
    }
    // The blender gets the frame's time before it blends. The instant request and the exposure
    // reset are cleared only after the upload, so each acts on one upload. The sources are emptied
    // last because the request points at m_sources.
    m_blender->update(m_frameTime);
    m_blender->uploadParameters(request);
    m_blender->setInstantRequest(false);
    m_exposureReset = false;
    // The next frame gathers its own: a frame without a level has none.
    m_sources = dreUberPostProcessSources();
}

// Asks for the exposure reset even when m_exposureFrozen is set, unlike fullReset.
void drePostProcManager::requestInstantSwitch()
{
    if (m_blender != nullptr)
        m_blender->setInstantRequest(true);
    m_exposureReset = true;
}

// Leaves the exposure alone, unlike requestInstantSwitch. With the switch off, the next
// gatherFrameSources passes no cutscene settings.
void drePostProcManager::clearCutscene()
{
    m_cutscenePostProcess = false;
    if (m_cutsceneSettings != nullptr)
    {
        // This writes to the linked settings object in the level's database, so the zeros remain
        // there until something sets the fades again.
        m_cutsceneSettings->setFloat(dreUberPostProcess::UPP_FadeIn, 0.0f);
        m_cutsceneSettings->setFloat(dreUberPostProcess::UPP_FadeOut, 0.0f);
    }
    if (m_blender != nullptr)
        m_blender->setInstantRequest(true);
}

void drePostProcManager::fullReset()
{
    if (m_blender != nullptr)
        m_blender->reset();
    if (!m_exposureFrozen)
        m_exposureReset = true;
}

void drePostProcManager::computeFogVectors(const PSSG::PVector4&, bool, float vectors[5][4]) const
{
    for (uint32_t v = 0; v < 5; ++v)
        for (uint32_t i = 0; i < 4; ++i)
            vectors[v][i] = 0.0f;
}

// The indices do not follow the order of the modes: 18 gives 10 while 19 gives 6. Modes 22 and 23
// share index 5, and an unlisted mode such as 20 gives 0.
uint32_t drePostProcManager::s_debugIndexOfMode(int32_t mode)
{
    switch (mode)
    {
    case 2:
        return 1;
    case 15:
        return 2;
    case 16:
        return 3;
    case 27:
        return 4;
    case 22:
    case 23:
        return 5;
    case 19:
        return 6;
    case 21:
        return 7;
    case 24:
        return 8;
    case 25:
        return 9;
    case 18:
        return 10;
    default:
        return 0;
    }
}

void drePostProcManager::setVisualizeDebug(int32_t mode, int32_t)
{
    // The comparison needs the old mode, so it comes before the assignment. Going from 22 to 23
    // resets the blender although the index stays 5. The debug pass is given its index on every
    // call, even for an unchanged mode.
    if (mode != m_visualizeDebug && m_blender != nullptr)
        m_blender->reset();
    m_visualizeDebug = mode;
    if (dreShaderDebugPass* pass = dreShaderDebugPass::s_instance)
        pass->setDebugMode(s_debugIndexOfMode(mode));
}

void drePostProcManager::s_collectZones(PSSG::PDatabase* database, const PSSG::PVector4& point,
                                        CommonCore::tvVector<wgaUberPostProcessZoneComponent*>& out)
{
    // Emptied before the null check, so a null database yields an empty list rather than the
    // caller's old content.
    out.clear();
    if (database == nullptr)
        return;
    PSSG::forEachListed<wgaUberPostProcessZoneComponent>(
        database, &wgaUberPostProcessZoneComponent::s_element,
        [&](wgaUberPostProcessZoneComponent* zone)
        {
            const wacEntity* entity = zone->getEntity();
            const PSSG::PNode* root = entity != nullptr ? entity->getRootNode() : nullptr;
            // A zone counts only if its entity's root node is a dnoShape, which the cast below
            // relies on. The null test has to precede isTypeOf.
            if (zone->isDisabled() || root == nullptr || !root->isTypeOf(&dnoShape::s_element))
                return;
            if (static_cast<const dnoShape*>(root)->containsPoint(point))
                out.push_back(zone);
        });
    // The sort is stable, so zones of equal priority stay in the order they were listed:
    // priorities 5, 9, 5 become 9, then the first 5, then the second.
    std::stable_sort(out.begin(), out.end(),
                     [](const wgaUberPostProcessZoneComponent* a, const wgaUberPostProcessZoneComponent* b)
                     { return a->getPriority() > b->getPriority(); });
}

} // namespace Tarvel
