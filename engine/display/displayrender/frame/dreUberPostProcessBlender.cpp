// dreUberPostProcessBlender.cpp
#include "engine/display/displayrender/frame/dreUberPostProcessBlender.h"

#include "common/utility/urm/urmResourceContext.h"
#include "engine/display/displaynodes/dnoLookUpTables.h"
#include "engine/display/displayrender/draw/dreFullscreenPass.h"
#include "engine/display/displayrender/frame/dreGodRays.h"
#include "engine/world/worldactor/wacEntity.h"
#include "engine/world/worldgame/wgaNightDayProperties.h"
#include "engine/world/worldgame/wgaWind.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/dx11/PSSGDX11CommandList.h"
#include "scenegraph/render/PSSGTexture.h"

#include <algorithm>
#include <cmath>

namespace Tarvel
{
namespace
{
using U = dreUberPostProcess;
using Request = dreUberPostProcessUploadRequest;

// Category numbers the upload treats on their own.
enum : uint32_t
{
    CAT_COLOR_GRADING = 0,
    CAT_BLOOM = 1,
    CAT_FOG_START = 2,
    CAT_FOG_FALL_OFF = 3,
    CAT_FOG_HEIGHT_FALL_OFF = 4,
    CAT_FOG_SUN_FRONT = 5,
    CAT_FOG_BASE_LEVEL = 6,
    CAT_FOG = 7,
    CAT_SSAO = 8,
    CAT_OUTLINE = 9,
    CAT_HATCHING = 10,
    CAT_SHARPEN = 11,
    CAT_OIL_PAINT = 12,
    CAT_HDR = 13,
    CAT_DOF = 14,
    CAT_VIGNETTE = 15,
    CAT_GRAIN = 16,
    CAT_GOD_RAYS = 17,
    CAT_FILTER = 18,
};

// "DOFExpFocalFactor" below 0 stands for this.
constexpr float c_negativeFocalFactor = 10.0f;
// The smallest magnitude of a divisor of "g_DOFSettings".
constexpr float c_minimumDofRange = 0.001f;
// The dynamic lookup table's texture flags.
constexpr uint32_t c_dynamicLookUpFlagsCleared = 0x04;
constexpr uint32_t c_dynamicLookUpFlagsSet = PSSG::PTexture::c_flagRenderTarget;
// rgbToHue's and lerpColourHsv's guard against dividing by a grey's 0.
constexpr float c_colourEpsilon = 0.00001f;

// Decides which values blendCategory passes to blendSwitch. The others are interpolated as four
// floats, which would give a true-or-false value meaningless steps in between, so a new switch in
// a blended category has to be added here.
bool isSwitch(U::eValue value)
{
    return value == U::UPP_FogDisableSunFront || value == U::UPP_FogDualScattering || value == U::UPP_LerpFogAsColor ||
           value == U::UPP_ColorGradingDisabled;
}

float lerp(float from, float to, float t) { return from + (to - from) * t; }

float clamp01(float value) { return std::min(std::max(value, 0.0f), 1.0f); }

// The switch rule: the old value until the fade starts, the winner's once
// it is done, either of them while it runs.
bool blendSwitch(bool from, bool to, float blend)
{
    // With from = false and to = true the result turns true as soon as blend rises above 0. With
    // from = true and to = false it stays true until blend reaches 1. A switch therefore stays on
    // for the whole of a fade in either direction.
    if (blend <= 0.0f)
        return from;
    if (blend >= 1.0f)
        return to;
    return from || to;
}

// A null pass is skipped here and in the two setters below, so the upload can loop over optional
// passes without testing them first.
void setVector(dreFullscreenPass* pass, const char* name, float x, float y, float z, float w)
{
    if (pass == nullptr)
        return;
    const float value[4] = {x, y, z, w};
    pass->setVectorParameter(name, value);
}

void setFloat(dreFullscreenPass* pass, const char* name, float value)
{
    if (pass != nullptr)
        pass->setFloatParameter(name, value);
}

void setTexture(dreFullscreenPass* pass, const char* name, PSSG::PTexture* texture)
{
    if (pass != nullptr)
        pass->setTexture(name, texture);
}

// The name the debug menu shows for a winner: a zone's entity, else the
// settings' own name.
const char* sourceName(const dreUberPostProcess* source)
{
    // No path through this function returns null: a missing source or name gives the empty string,
    // so the debug state gets a valid C string.
    if (source == nullptr)
        return "";
    const PSSG::PObject* owner = source->getOwnerObject();
    // The type test has to come before the static_cast, because settings can also belong to
    // something other than a zone. An entity without a name falls through to the settings' own
    // name.
    if (owner != nullptr && owner->isTypeOf(&wgaUberPostProcessZoneComponent::s_element))
    {
        const wacEntity* entity = static_cast<const wgaUberPostProcessZoneComponent*>(owner)->getEntity();
        if (entity != nullptr && entity->getName() != nullptr)
            return entity->getName();
    }
    return source->getName() != nullptr ? source->getName() : "";
}

// A 3-D lookup table, or null for any other texture.
const PSSG::PTexture3D* asVolume(const PSSG::PTexture* texture)
{
    return texture != nullptr && texture->isTypeOf(&PSSG::PTexture3D::s_element)
               ? static_cast<const PSSG::PTexture3D*>(texture)
               : nullptr;
}

// One fog layer of a settings object.
struct FogLayer
{
    // The first three components are blended either in RGB or through lerpColourHsv. The fourth is
    // interpolated linearly in both cases.
    float m_colour[4];
    float m_start;
    float m_fallOff;
    float m_luminance;
    float m_multiplier;
    float m_heightFallOff;
};

// With sunBack set, the layer comes from the FogSunBack values, otherwise from the plain fog
// values. writeLayer uses the same pairing, so a field added to FogLayer needs its line in both
// functions.
FogLayer readLayer(const dreUberPostProcess& settings, bool sunBack)
{
    FogLayer layer{};
    const float* colour = settings.getVector(sunBack ? U::UPP_FogSunBackColor : U::UPP_FogColor);
    for (uint32_t i = 0; i < 4; ++i)
        layer.m_colour[i] = colour[i];
    layer.m_start = settings.getFloat(sunBack ? U::UPP_FogSunBackStartDistance : U::UPP_FogStartDistance);
    layer.m_fallOff = settings.getFloat(sunBack ? U::UPP_FogSunBackFallOff : U::UPP_FogFallOff);
    layer.m_luminance = settings.getFloat(sunBack ? U::UPP_FogSunBackLuminance : U::UPP_FogLuminance);
    layer.m_multiplier = settings.getFloat(sunBack ? U::UPP_FogSunBackMultiplier : U::UPP_FogMultiplier);
    layer.m_heightFallOff = settings.getFloat(sunBack ? U::UPP_FogSunBackHeightFallOff : U::UPP_FogHeightFallOff);
    return layer;
}

void writeLayer(dreUberPostProcess& settings, bool sunBack, const FogLayer& layer)
{
    settings.setVector(sunBack ? U::UPP_FogSunBackColor : U::UPP_FogColor, layer.m_colour);
    settings.setFloat(sunBack ? U::UPP_FogSunBackStartDistance : U::UPP_FogStartDistance, layer.m_start);
    settings.setFloat(sunBack ? U::UPP_FogSunBackFallOff : U::UPP_FogFallOff, layer.m_fallOff);
    settings.setFloat(sunBack ? U::UPP_FogSunBackLuminance : U::UPP_FogLuminance, layer.m_luminance);
    settings.setFloat(sunBack ? U::UPP_FogSunBackMultiplier : U::UPP_FogMultiplier, layer.m_multiplier);
    settings.setFloat(sunBack ? U::UPP_FogSunBackHeightFallOff : U::UPP_FogHeightFallOff, layer.m_heightFallOff);
}

} // namespace

// ---- Life cycle ---------------------------------------------------------------------------------

dreUberPostProcessBlender::dreUberPostProcessBlender(uint32_t databaseId) : m_databaseId(databaseId)
{
    // The lock is held until the constructor ends, so creating the objects, setting them up and
    // the closing reset() happen under it. If the id has no database, nothing is created, and
    // reset() copes with that through its null tests.
    PSSG::PDatabaseWriteLock lock(databaseId);
    PSSG::PDatabase* database = lock.getDatabase();
    if (database != nullptr)
    {
        PSSG::PObject* current =
            database->createAndAddObject(&dreUberPostProcessWithDebugStates::s_element, c_currentName);
        PSSG::PObject* old = database->createAndAddObject(&dreUberPostProcess::s_element, c_oldName);
        PSSG::PObject* table = database->createAndAddObject(&PSSG::PTexture3D::s_element, c_dynamicLookUpName);
        // The pointers are set only after the created object's type has been confirmed, since the
        // static_cast itself checks nothing.
        if (current != nullptr && current->isTypeOf(&dreUberPostProcessWithDebugStates::s_element))
            m_current = static_cast<dreUberPostProcessWithDebugStates*>(current);
        if (old != nullptr && old->isTypeOf(&dreUberPostProcess::s_element))
            m_old = static_cast<dreUberPostProcess*>(old);
        if (table != nullptr && table->isTypeOf(&PSSG::PTexture3D::s_element))
        {
            m_dynamicLookUp = static_cast<PSSG::PTexture3D*>(table);
            m_dynamicLookUp->setIsTransient(true);
            (void)m_dynamicLookUp->setSizeAndFormat3D(c_dynamicLookUpSize, c_dynamicLookUpSize, c_dynamicLookUpSize,
                                                      PSSG::PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM, 1);
            // Bit 0x04 cleared, 0x20 set: the table is rewritten at run
            // time, never streamed from a file.
            m_dynamicLookUp->changeTextureFlags(c_dynamicLookUpFlagsCleared, c_dynamicLookUpFlagsSet);
        }
        if (m_current != nullptr)
            m_current->setIsTransient(true);
        if (m_old != nullptr)
            m_old->setIsTransient(true);
    }
    reset();
}

dreUberPostProcessBlender::~dreUberPostProcessBlender()
{
    // An unloaded database has taken its objects with it.
    if (PSSG::PLinkResolver::findDatabase(m_databaseId) == nullptr)
        return;
    // These objects were created in the constructor and are destroyed here while their database
    // still exists. Deleting a null pointer does nothing, so a partly failed construction needs no
    // extra tests.
    delete m_dynamicLookUp;
    delete m_current;
    delete m_old;
}

void dreUberPostProcessBlender::reset()
{
    // While this is set, findActiveSource starts its transitions as instant ones, so the first
    // winners after a reset appear at full strength instead of fading in from outdated settings.
    // uploadParameters clears it at its very end, once the categories have had their chance to
    // resolve.
    m_resetPending = true;
    for (Category& category : m_categories)
    {
        // Clearing the record also forgets its source, so the next non-null winner counts as a new
        // one and starts a transition, even if it is the same object as before.
        category = Category();
        category.m_start = m_now;
        category.m_end = m_now;
    }
    // Both settings objects drop their tables, so neither goes on pointing at textures from before
    // the reset.
    for (uint32_t slot = 0; slot < dreUberPostProcess::c_lookUpCount; ++slot)
    {
        if (m_current != nullptr)
            m_current->setLookUp(slot, nullptr, nullptr);
        if (m_old != nullptr)
            m_old->setLookUp(slot, nullptr, nullptr);
    }
}

// Has to run before the frame's upload: transitions started there take m_now as their start time,
// and the blends they read are the ones computed here.
void dreUberPostProcessBlender::update(double now)
{
    m_now = now;
    for (Category& category : m_categories)
    {
        // The lower bound keeps the division defined when a fade has no length. For a fade from 10
        // s to 12 s, a now of 10.5 s gives (10.5 - 10) / 2 = 0.25, and the clamp holds the result
        // at 1 from 12 s on.
        const double span = std::max(category.m_end - category.m_start, c_minimumFade);
        category.m_blend = float(std::clamp((now - category.m_start) / span, 0.0, 1.0));
    }
}

void dreUberPostProcessBlender::declareNeutralLookUp(urmResourceContext& context) const
{
    (void)context.addResourceUnique(CommonCore::tvFileNameRef(c_neutralLookUpFile));
}

// Looks the texture up by the same file name that declareNeutralLookUp requests, so it belongs
// after that request has been loaded. Colour grading falls back on this texture wherever a first
// table is absent.
void dreUberPostProcessBlender::bindNeutralLookUp() { m_neutralLookUp = wgaFindFirstTexture(c_neutralLookUpFile); }

// ---- Winners and fades ----------------------------------------------------------------------------

dreUberPostProcess* dreUberPostProcessBlender::findActiveSource(const dreUberPostProcessSources& sources,
                                                                uint32_t category, float* blend)
{
    // An invalid category leaves the blend output untouched, which is why resolve presets its own
    // to 1.
    if (category >= c_categoryCount)
        return nullptr;
    dreUberPostProcess* winner = nullptr;
    int32_t level = 0;
    uint32_t order = 0;
    // Candidates are offered from the highest rank to the lowest, and the first one that uses the
    // category wins. Later calls return at once because winner is already set, so the order of the
    // calls below is the priority itself.
    auto take = [&](dreUberPostProcess* source, int32_t sourceLevel, uint32_t sourceOrder)
    {
        if (winner != nullptr || source == nullptr || !source->isCategoryUsed(category))
            return;
        winner = source;
        level = sourceLevel;
        order = sourceOrder;
    };
    take(sources.m_gui, 5, 0);
    take(sources.m_cutscene, 4, 0);
    // Earlier entries win within a list and also get the higher order number: with three entries
    // the orders are 3, 2 and 1. transitionSteps compares these numbers when the old and the new
    // winner share a level.
    const uint32_t gameplayCount = sources.m_gameplay.size();
    for (uint32_t i = 0; i < gameplayCount; ++i)
        take(sources.m_gameplay[i], 3, gameplayCount - i);
    const uint32_t zoneCount = sources.m_zones.size();
    for (uint32_t i = 0; i < zoneCount; ++i)
        take(sources.m_zones[i], 2, zoneCount - i);
    take(sources.m_nightDay, 1, 0);
    // The level's settings are the fallback and are not asked whether they use the category. They
    // may be null, in which case the winner is null too and resolve substitutes m_old.
    if (winner == nullptr)
    {
        winner = sources.m_level;
        level = 0;
        order = 0;
    }
    // A fade starts only when the winner differs from the recorded one, so an unchanged winner
    // leaves a running fade alone. The blend is read after this step and so already belongs to the
    // new transition.
    if (winner != m_categories[category].m_source)
        startTransition(category, winner, level, order, m_resetPending || m_instantRequest);
    if (blend != nullptr)
        *blend = m_categories[category].m_blend;
    return winner;
}

void dreUberPostProcessBlender::startTransition(uint32_t category, dreUberPostProcess* winner, int32_t level,
                                                uint32_t order, bool instant)
{
    if (category >= c_categoryCount)
        return;
    transitionSteps(category, winner, level, order, instant);
    // The fog's main category blends with the sun-front and base-level
    // switches: a new winner of either restarts its fade too.
    if (category == CAT_FOG_SUN_FRONT || category == CAT_FOG_BASE_LEVEL)
    {
        // The fog record is passed back in as its own winner. Level and order then equal the
        // recorded ones, so the old side does not outrank it, and the restarted fade lasts the fog
        // source's fade-in time, or the stored fade-out time if there is no source.
        const Category& fog = m_categories[CAT_FOG];
        transitionSteps(CAT_FOG, fog.m_source, fog.m_level, fog.m_order, instant);
    }
}

void dreUberPostProcessBlender::transitionSteps(uint32_t category, dreUberPostProcess* winner, int32_t level,
                                                uint32_t order, bool instant)
{
    Category& record = m_categories[category];
    float fade = 0.0f;
    if (!instant)
    {
        // Decides whose time applies. If a cutscene (level 4) gives way to a zone (level 2), the
        // old winner outranks the new one and its fade-out is used. If the cutscene takes over
        // from the zone, the cutscene's fade-in is used.
        const bool oldOutranks = record.m_source != nullptr &&
                                 (record.m_level > level || (record.m_level == level && record.m_order > order));
        if (winner == nullptr || oldOutranks)
            fade = record.m_fadeOut;
        else
            fade = winner->getFloat(U::UPP_FadeIn);
    }
    // The record is overwritten only now, because the choice of fade above still needed the old
    // source, level, order and fade-out time.
    record.m_source = winner;
    record.m_level = level;
    record.m_order = order;
    // A normal fade begins at 0, so this frame still shows the old values, and update() raises the
    // blend from the next call on. An instant one begins at 1 with a length of 0.
    record.m_blend = instant ? 1.0f : 0.0f;
    // Stored while the winner is at hand, so that when it is replaced later its fade-out time can
    // be used without reading the old source again.
    record.m_fadeOut = winner != nullptr ? winner->getFloat(U::UPP_FadeOut) : 0.0f;
    record.m_start = m_now;
    record.m_end = m_now + double(fade);
    // m_current still holds the last blended result at this point, because the callers blend after
    // resolving. The new fade therefore starts from what was on screen, even when it interrupts
    // another fade halfway.
    if (m_current != nullptr && m_old != nullptr)
        snapshotCategory(*m_current, *m_old, category);
}

dreUberPostProcessBlender::Resolved dreUberPostProcessBlender::resolve(const dreUberPostProcessSources& sources,
                                                                       uint32_t category)
{
    float blend = 1.0f;
    const dreUberPostProcess* winner = findActiveSource(sources, category, &blend);
    // Without any source what is on screen stays.
    return Resolved{winner != nullptr ? winner : m_old, blend};
}

// Resolve the category before calling this, since that step may start a transition and change
// m_old. When the winner is m_old itself, both ends of the blend are equal and the old values come
// out unchanged.
void dreUberPostProcessBlender::blendCategory(uint32_t category, const Resolved& resolved)
{
    const dreUberPostProcess::Category& entry = dreUberPostProcess::s_getCategory(category);
    for (uint32_t i = 0; i < entry.m_count; ++i)
    {
        const U::eValue value = entry.m_values[i];
        if (isSwitch(value))
        {
            m_current->setBool(value,
                               blendSwitch(m_old->getBool(value), resolved.m_winner->getBool(value), resolved.m_blend));
            continue;
        }
        const float* from = m_old->getVector(value);
        const float* to = resolved.m_winner->getVector(value);
        const float blended[4] = {lerp(from[0], to[0], resolved.m_blend), lerp(from[1], to[1], resolved.m_blend),
                                  lerp(from[2], to[2], resolved.m_blend), lerp(from[3], to[3], resolved.m_blend)};
        // Scalars take this route too: all four components are interpolated whatever the value's
        // type, and getFloat later reads the result back from m_current.
        m_current->setVector(value, blended);
    }
    finishCategory(category);
}

void dreUberPostProcessBlender::finishCategory(uint32_t category)
{
    // The debug state reports the recorded source rather than the resolved winner, so a category
    // that merely keeps its old values shows level 0 and an empty name.
    const Category& record = m_categories[category];
    m_current->setCategoryUsed(category, true);
    m_current->setDebugState(category, record.m_source != nullptr ? record.m_level : 0, sourceName(record.m_source));
}

// ---- The upload -----------------------------------------------------------------------------------

void dreUberPostProcessBlender::uploadParameters(const dreUberPostProcessUploadRequest& request)
{
    // An early return also leaves m_resetPending set, so the instant start is carried over to the
    // first upload that really runs.
    if (!isValid() || request.m_sources == nullptr)
        return;
    const dreUberPostProcessSources& sources = *request.m_sources;
    // A reference into m_current, not a copy: each group of parameters below must be read after
    // its category has been blended, or it would show the previous frame's values.
    const U& c = *m_current;

    uploadDof(request);

    blendCategory(CAT_HDR, resolve(sources, CAT_HDR));
    // When the exposure is reset, a speed of -1 is sent in place of the setting. The blended
    // setting itself stays as it is, so the next frame without a reset sends it again.
    const float adapt = request.m_exposureReset ? -1.0f : c.getFloat(U::UPP_HDRAdaptSpeed);
    // The exposure setting works as an exponent: 0 leaves the average luminance unchanged because
    // exp(0) is 1, and each step of 1 multiplies it by about 2.718.
    const float exposure = std::exp(c.getFloat(U::UPP_HDRExposure)) * c.getFloat(U::UPP_HDRAvgLuminance);
    // The product is formed in 64 bits so that large sizes cannot overflow, and an empty target
    // gives 0 instead of a division by zero. At 1920 x 1080 the factor is 1 / 2073600.
    const uint64_t pixels = uint64_t(request.m_renderWidth) * request.m_renderHeight;
    const float perPixel = pixels != 0 ? float(1.0 / double(pixels)) : 0.0f;
    for (dreFullscreenPass* pass : {request.m_adaptLuminance, request.m_showHistogram})
    {
        setVector(pass, "g_HDRAutoExposure", adapt, exposure, c.getFloat(U::UPP_HDRMaxExposure),
                  c.getFloat(U::UPP_HDRMinExposure));
        setVector(pass, "g_HDRLowHighPercent", clamp01(c.getFloat(U::UPP_HDRLowPercent) / 100.0f),
                  clamp01(c.getFloat(U::UPP_HDRHighPercent) / 100.0f), perPixel, 0.0f);
    }

    blendCategory(CAT_BLOOM, resolve(sources, CAT_BLOOM));
    for (dreFullscreenPass* pass : {request.m_bloom[0], request.m_toneMapper})
        setVector(pass, "g_BloomParams", c.getFloat(U::UPP_BloomCoeff), c.getFloat(U::UPP_BloomLargeCoeff),
                  c.getFloat(U::UPP_BloomThreshold), c.getFloat(U::UPP_BloomRange));
    for (uint32_t i = Request::c_firstUpscaleBloomPass; i < Request::c_bloomPassCount; ++i)
    {
        setFloat(request.m_bloom[i], "g_Alpha", c.getFloat(U::UPP_BloomSmallCoeff));
        setFloat(request.m_bloom[i], "g_Multiplier", c.getFloat(U::UPP_BloomLargeCoeff));
    }

    uploadFog(sources);

    // Without this pass the upload does not resolve the category, so its record and its values in
    // m_current stay as they are. The outline, hatching and oil paint blocks below work the same
    // way.
    if (request.m_ssao != nullptr)
    {
        blendCategory(CAT_SSAO, resolve(sources, CAT_SSAO));
        setVector(request.m_ssao, "g_SSAOBgSettings", c.getFloat(U::UPP_SSAORadius1), c.getFloat(U::UPP_SSAORadius2),
                  c.getFloat(U::UPP_SSAOCrispness1), c.getFloat(U::UPP_SSAOCrisness2));
        setFloat(request.m_ssao, "g_SSAOIntensity", c.getFloat(U::UPP_SSAOIntensity));
        setFloat(request.m_ssaoBlurH, "g_BlurDepthLimit", c.getFloat(U::UPP_SSAORadius2));
        setFloat(request.m_ssaoBlurV, "g_BlurDepthLimit", c.getFloat(U::UPP_SSAORadius2));
    }

    if (request.m_outline != nullptr)
    {
        blendCategory(CAT_OUTLINE, resolve(sources, CAT_OUTLINE));
        setVector(request.m_outline, "g_OutlineSetting", c.getFloat(U::UPP_OutlineBias),
                  c.getFloat(U::UPP_OutlineIntensity), c.getFloat(U::UPP_OutlineBiasDynamic),
                  c.getFloat(U::UPP_OutlineIntensityDynamic));
    }

    if (request.m_hatching != nullptr)
    {
        blendCategory(CAT_HATCHING, resolve(sources, CAT_HATCHING));
        dreFullscreenPass* pass = request.m_hatching;
        // The target display switch is read straight from the level's settings, so it neither
        // fades nor follows a higher-ranking winner.
        const float shown =
            sources.m_level != nullptr && sources.m_level->getBool(U::UPP_HatchingShowTarget) ? 1.0f : 0.0f;
        const float* threshold = c.getVector(U::UPP_HatchingThreshold);
        const float* cutoff = c.getVector(U::UPP_HatchingCutoffDistance);
        const float* dynamicThreshold = c.getVector(U::UPP_HatchingThresholdDynamicObj);
        const float* dynamicCutoff = c.getVector(U::UPP_HatchingCutoffDistanceDynamicObj);
        setVector(pass, "g_HatchingSetting", c.getFloat(U::UPP_HatchingUVScale), shown,
                  c.getFloat(U::UPP_HatchingBlendRange) / 100.0f, 0.0f);
        // Thresholds are stored as percentages and sent as fractions, so 25 becomes 0.25. The
        // cutoff distances below go out unscaled.
        setVector(pass, "g_HatchingThreshold", threshold[0] / 100.0f, threshold[1] / 100.0f, threshold[2] / 100.0f,
                  threshold[3] / 100.0f);
        setVector(pass, "g_HatchingCutoffDistance", cutoff[0], cutoff[1], cutoff[2], cutoff[3]);
        setVector(pass, "g_HatchingDynamicSetting", c.getFloat(U::UPP_HatchingUVScaleDynamicObj), shown,
                  c.getFloat(U::UPP_HatchingBlendRangeDynamicObj) / 100.0f, 0.0f);
        setVector(pass, "g_HatchingDynamicThreshold", dynamicThreshold[0] / 100.0f, dynamicThreshold[1] / 100.0f,
                  dynamicThreshold[2] / 100.0f, dynamicThreshold[3] / 100.0f);
        setVector(pass, "g_HatchingDynamicCutoffDistance", dynamicCutoff[0], dynamicCutoff[1], dynamicCutoff[2],
                  dynamicCutoff[3]);
    }

    blendCategory(CAT_SHARPEN, resolve(sources, CAT_SHARPEN));
    const float* distances = c.getVector(U::UPP_SharpenDistances);
    // Gains are percentages and are divided by 100, while distances are multiplied by 100: a gain
    // of 50 is sent as 0.5 and a distance of 15 as 1500.
    for (dreFullscreenPass* pass : {request.m_sharpenDebugDist, request.m_final})
    {
        setVector(pass, "g_SharpenParams", c.getFloat(U::UPP_SharpenGainSharp) / 100.0f,
                  c.getFloat(U::UPP_SharpenGainBlur) / 100.0f, 0.0f, 0.0f);
        setVector(pass, "g_SharpenDistances", distances[0] * 100.0f, distances[1] * 100.0f, distances[2] * 100.0f,
                  distances[3] * 100.0f);
    }

    // The AKF pass alone decides whether oil paint is resolved. The remaining oil paint passes may
    // be null, since setVector skips them.
    if (request.m_oilPaint[Request::OIL_PAINT_AKF] != nullptr)
    {
        blendCategory(CAT_OIL_PAINT, resolve(sources, CAT_OIL_PAINT));
        setVector(request.m_oilPaint[Request::OIL_PAINT_AKF], "g_OilPaintParams", c.getFloat(U::UPP_OilPaint__Radius0),
                  c.getFloat(U::UPP_OilPaint__Radius1), c.getFloat(U::UPP_OilPaint__Radius2),
                  c.getFloat(U::UPP_OilPaint__Sharpness));
        for (dreFullscreenPass* pass : request.m_oilPaint)
            setVector(pass, "g_OilPaintPlanParams", c.getFloat(U::UPP_OilPaint__DistFade) * 100.0f,
                      c.getFloat(U::UPP_OilPaint__DistPlan0) * 100.0f, c.getFloat(U::UPP_OilPaint__DistPlan1) * 100.0f,
                      c.getFloat(U::UPP_OilPaintStrength) * 0.01f);
        setVector(request.m_oilPaint[Request::OIL_PAINT_SHARP], "g_OilPaintSharpParams",
                  c.getFloat(U::UPP_OilPaintSharpGain0) * 0.01f, c.getFloat(U::UPP_OilPaintSharpGain1) * 0.01f,
                  c.getFloat(U::UPP_OilPaintSharpGain2) * 0.01f, 0.0f);
    }

    blendCategory(CAT_VIGNETTE, resolve(sources, CAT_VIGNETTE));
    const float* vignetteColour = c.getVector(U::UPP_VignetteColor);
    // Disabling the vignette only sends a strength of 0. The category is still blended, so its
    // fade keeps running and the setting returns at the right value.
    setVector(request.m_final, "g_VignetteParams", request.m_vignetteDisabled ? 0.0f : c.getFloat(U::UPP_Vignette),
              c.getFloat(U::UPP_VignettePower), 0.0f, 0.0f);
    setVector(request.m_final, "g_VignetteColor", vignetteColour[0], vignetteColour[1], vignetteColour[2], 1.0f);

    blendCategory(CAT_GRAIN, resolve(sources, CAT_GRAIN));
    setVector(request.m_final, "g_GrainParams", c.getFloat(U::UPP_GrainAmount_) / 100.0f, c.getFloat(U::UPP_GrainSize_),
              c.getFloat(U::UPP_GrainLum_) / 100.0f, 0.0f);

    blendCategory(CAT_GOD_RAYS, resolve(sources, CAT_GOD_RAYS));
    setFloat(request.m_toneMapper, "g_GodRaysCoeff", c.getFloat(U::UPP_GodRaysCoeff));
    if (request.m_godRays != nullptr)
        request.m_godRays->setSettings(c.getFloat(U::UPP_GodRaysDensity), c.getFloat(U::UPP_GodRaysDecay));

    uploadFilter(request);
    uploadColourGrading(request);
    m_resetPending = false;
}

void dreUberPostProcessBlender::uploadDof(const dreUberPostProcessUploadRequest& request)
{
    const Resolved resolved = resolve(*request.m_sources, CAT_DOF);
    blendCategory(CAT_DOF, resolved);
    U& c = *m_current;
    // A negative focal factor means the far default on either side of the
    // fade.
    auto focal = [](const U& settings)
    {
        const float factor = settings.getFloat(U::UPP_DOFExpFocalFactor);
        return factor < 0.0f ? c_negativeFocalFactor : factor;
    };
    // Has to follow blendCategory so that this result is the one that stays. With an old factor of
    // -1, a winner's factor of 2 and a blend of 0.5, the ends are 10 and 2 and the result is 6,
    // where the raw numbers would have given 0.5.
    c.setFloat(U::UPP_DOFExpFocalFactor, lerp(focal(*m_old), focal(*resolved.m_winner), resolved.m_blend));
    // The 0 is written into m_current before the coefficient is read, so the activity flag and
    // g_DOFSettings2 both see the effect as off.
    if (request.m_editor && !request.m_dofEnabled)
        c.setFloat(U::UPP_DOFCoeff, 0.0f);
    const float coeff = c.getFloat(U::UPP_DOFCoeff);
    if (request.m_dofActive != nullptr)
        *request.m_dofActive = coeff > 0.0f;

    // Equal out and end distances would divide by 0: the range keeps its
    // sign (0 counting as positive) but never gets shorter than 1 mm.
    float range = c.getFloat(U::UPP_DOFOut_0) - c.getFloat(U::UPP_DOFEnd_0);
    if (std::fabs(range) < c_minimumDofRange)
        range = range < 0.0f ? -c_minimumDofRange : c_minimumDofRange;
    for (dreFullscreenPass* pass : {request.m_final, request.m_computeHistogram})
    {
        // Distances are multiplied by 100, and the reciprocals carry the same factor: a start of 2
        // gives 0.01 / 2 = 0.005, which is 1 / 200. The lower bound on the start limits its term
        // to 10.
        setVector(pass, "g_DOFSettings", 0.01f / std::max(c.getFloat(U::UPP_DOFStart_0), 0.001f),
                  c.getFloat(U::UPP_DOFEnd_0) * 100.0f, 0.01f / range, c.getFloat(U::UPP_DOFCutOff_0) * 100.0f);
        setVector(pass, "g_DOFSettings2", clamp01(c.getFloat(U::UPP_DOFBlurCutOff)), clamp01(coeff),
                  c.getFloat(U::UPP_DOFExpFocalFactor), 0.0f);
    }
}

void dreUberPostProcessBlender::uploadFog(const dreUberPostProcessSources& sources)
{
    // The switches first: the sun-front and base-level winners can restart
    // the main fog's fade.
    const Resolved front = resolve(sources, CAT_FOG_SUN_FRONT);
    // Resolved holds a copy of the blend, so the main fog must be resolved after this line as
    // well. A copy taken earlier would miss a restart caused here and jump to the end of the old
    // fade for one frame.
    const Resolved base = resolve(sources, CAT_FOG_BASE_LEVEL);
    const Resolved fog = resolve(sources, CAT_FOG);
    const Resolved start = resolve(sources, CAT_FOG_START);
    const Resolved fallOff = resolve(sources, CAT_FOG_FALL_OFF);
    const Resolved height = resolve(sources, CAT_FOG_HEIGHT_FALL_OFF);
    U& c = *m_current;
    const U& o = *m_old;

    // The blended switches go into m_current, while the layer choice further down reads the
    // switches of m_old and of the winners. Each end of the fade is thus interpreted by its own
    // settings.
    c.setBool(U::UPP_FogDisableSunFront,
              blendSwitch(o.getBool(U::UPP_FogDisableSunFront), front.m_winner->getBool(U::UPP_FogDisableSunFront),
                          front.m_blend));
    c.setFloat(U::UPP_FogBaseLevelHeight, lerp(o.getFloat(U::UPP_FogBaseLevelHeight),
                                               base.m_winner->getFloat(U::UPP_FogBaseLevelHeight), base.m_blend));
    for (U::eValue value : {U::UPP_FogDualScattering, U::UPP_LerpFogAsColor})
        c.setBool(value, blendSwitch(o.getBool(value), fog.m_winner->getBool(value), fog.m_blend));
    for (U::eValue value : {U::UPP_FogSunAngle, U::UPP_FogSunAngleLerpHardness, U::UPP_FogOffsetHeight})
        c.setFloat(value, lerp(o.getFloat(value), fog.m_winner->getFloat(value), fog.m_blend));

    // Each side is read as the layer in front of the sun and the one behind.
    const bool oldDual = o.getBool(U::UPP_FogDualScattering);
    const bool oldNoFront = o.getBool(U::UPP_FogDisableSunFront);
    const bool winnerDual = fog.m_winner->getBool(U::UPP_FogDualScattering);
    const bool winnerNoFront = front.m_winner->getBool(U::UPP_FogDisableSunFront);
    // Read after the switch has been blended, so if either end asks for the colour mode, it
    // applies for the whole of the fade.
    const bool hsv = c.getBool(U::UPP_LerpFogAsColor);
    for (const bool back : {false, true})
    {
        // Without dual scattering both passes of the loop read the plain fog, so the two layers
        // come out alike. With it, the back layer reads the sun-back values, and the front layer
        // does so only if the sun front is disabled.
        const bool oldSunBack = back ? oldDual : oldDual && oldNoFront;
        const bool winnerSunBack = back ? winnerDual : winnerDual && winnerNoFront;
        const FogLayer from = readLayer(o, oldSunBack);
        FogLayer result{};
        // Start, fall-off and height fall-off each have their own winner and blend, yet which of
        // that winner's layers is read still depends on the fog and sun-front winners through
        // winnerSunBack.
        result.m_start = lerp(from.m_start, readLayer(*start.m_winner, winnerSunBack).m_start, start.m_blend);
        result.m_fallOff = lerp(from.m_fallOff, readLayer(*fallOff.m_winner, winnerSunBack).m_fallOff, fallOff.m_blend);
        result.m_heightFallOff =
            lerp(from.m_heightFallOff, readLayer(*height.m_winner, winnerSunBack).m_heightFallOff, height.m_blend);
        const FogLayer to = readLayer(*fog.m_winner, winnerSunBack);
        result.m_luminance = lerp(from.m_luminance, to.m_luminance, fog.m_blend);
        result.m_multiplier = lerp(from.m_multiplier, to.m_multiplier, fog.m_blend);
        if (hsv)
            lerpColourHsv(from.m_colour, to.m_colour, fog.m_blend, result.m_colour);
        else
            for (uint32_t i = 0; i < 3; ++i)
                result.m_colour[i] = lerp(from.m_colour[i], to.m_colour[i], fog.m_blend);
        result.m_colour[3] = lerp(from.m_colour[3], to.m_colour[3], fog.m_blend);
        // Writing to m_current leaves m_old intact, so the second pass of the loop still reads
        // unmodified old values.
        writeLayer(c, back, result);
    }
    // These two are only marked as used. The four categories in the next loop get their debug
    // level and source name as well.
    for (uint32_t category : {CAT_FOG_SUN_FRONT, CAT_FOG_BASE_LEVEL})
        c.setCategoryUsed(category, true);
    for (uint32_t category : {CAT_FOG, CAT_FOG_START, CAT_FOG_FALL_OFF, CAT_FOG_HEIGHT_FALL_OFF})
        finishCategory(category);
}

void dreUberPostProcessBlender::uploadFilter(const dreUberPostProcessUploadRequest& request)
{
    const Resolved resolved = resolve(*request.m_sources, CAT_FILTER);
    blendCategory(CAT_FILTER, resolved);
    U& c = *m_current;
    const U& o = *m_old;
    const U& w = *resolved.m_winner;
    // A side without hue coefficient has no hue worth fading from or to.
    float hue[4] = {};
    const float* from = o.getVector(U::UPP_HueTarget);
    const float* to = w.getVector(U::UPP_HueTarget);
    for (uint32_t i = 0; i < 4; ++i)
    {
        // While the old side has no hue coefficient, the target is the winner's hue from the
        // start. If the old hue is 0.1 with coefficient 0 and the new one 0.6, the target is 0.6
        // at once, not a value sliding from 0.1. This test comes first, so with both coefficients
        // at 0 the winner's target is taken.
        if (resolved.m_blend >= 1.0f || o.getFloat(U::UPP_HueCoeff) == 0.0f)
            hue[i] = to[i];
        else if (w.getFloat(U::UPP_HueCoeff) == 0.0f)
            hue[i] = from[i];
        else
            hue[i] = lerp(from[i], to[i], resolved.m_blend);
    }
    c.setVector(U::UPP_HueTarget, hue);
    const float coeff = c.getFloat(U::UPP_HueCoeff);
    const float saturation = c.getFloat(U::UPP_Saturation);
    const float luminance = c.getFloat(U::UPP_Luminance);
    const float contrast = c.getFloat(U::UPP_Contrast);
    // Coefficient 0 and the other three at 1 mean that nothing is filtered. The exact comparisons
    // hold during a fade between two neutral settings, because lerp(1, 1, t) adds 0 and gives
    // exactly 1.
    const bool active = coeff != 0.0f || saturation != 1.0f || luminance != 1.0f || contrast != 1.0f;
    setVector(request.m_final, "g_ColorFilterHue", hue[0], hue[1], hue[2], coeff);
    setVector(request.m_final, "g_ColorFilterParams", active ? 1.0f : 0.0f, saturation, luminance, contrast);
}

const char* dreUberPostProcessBlender::lookUpPath(const PSSG::PTexture* texture, const dreUberPostProcess& winner) const
{
    if (texture == nullptr)
        return "";
    // The two shared tables are recognised by pointer before the slots are searched. After that
    // the winner's slots take precedence over the old ones, and the texture's own name is the last
    // resort.
    if (texture == m_neutralLookUp)
        return c_neutralLookUpFile;
    if (texture == m_dynamicLookUp)
        return c_dynamicLookUpName;
    for (const dreUberPostProcess* side : {&winner, static_cast<const dreUberPostProcess*>(m_old)})
        for (uint32_t slot = 0; slot < dreUberPostProcess::c_lookUpCount; ++slot)
            if (side->getLookUp(slot) == texture && side->getLookUpPath(slot).c_str() != nullptr)
                return side->getLookUpPath(slot).c_str();
    return texture->getName() != nullptr ? texture->getName() : "";
}

void dreUberPostProcessBlender::uploadColourGrading(const dreUberPostProcessUploadRequest& request)
{
    const Resolved resolved = resolve(*request.m_sources, CAT_COLOR_GRADING);
    blendCategory(CAT_COLOR_GRADING, resolved);
    U& c = *m_current;
    const float blend = resolved.m_blend;
    const bool disabled = c.getBool(U::UPP_ColorGradingDisabled);

    // The tables in the order they are chosen: old first, then the winner's.
    PSSG::PTexture* a1 = m_old->getLookUp(0) != nullptr ? m_old->getLookUp(0) : m_neutralLookUp;
    PSSG::PTexture* a2 = m_old->getLookUp(1);
    PSSG::PTexture* b1 = resolved.m_winner->getLookUp(0) != nullptr ? resolved.m_winner->getLookUp(0) : m_neutralLookUp;
    PSSG::PTexture* b2 = resolved.m_winner->getLookUp(1);
    // A finished fade no longer shows the old tables.
    if (blend >= 1.0f)
        a1 = a2 = nullptr;
    // This order puts the two first tables next to each other, so a fade between plain settings
    // finds a1 and b1 as its first pair, and the second tables come after them.
    PSSG::PTexture* const ordered[4] = {a1, b1, a2, b2};
    uint32_t present = 0;
    PSSG::PTexture* firstTwo[2] = {};
    // 4 lies outside the positions 0 to 3, so an entry that was not filled can never match a
    // position in the test for blended tables.
    uint32_t firstTwoAt[2] = {4, 4};
    for (uint32_t i = 0; i < 4; ++i)
    {
        if (ordered[i] == nullptr)
            continue;
        if (present < 2)
        {
            firstTwo[present] = ordered[i];
            firstTwoAt[present] = i;
        }
        ++present;
    }
    // The number of tables is the mode. During a fade without second tables a1 and b1 give 2, and
    // once it is finished b1 alone gives 1.
    const uint32_t mode = disabled ? 0 : present;
    // A second table on either side makes the settings' own grading blend the mixing weight.
    // Otherwise the weight is the progress of the fade, which moves from a1 to b1. Since a2 was
    // cleared above, a finished fade looks at b2 alone.
    const float gradingBlend = a2 != nullptr || b2 != nullptr ? c.getFloat(U::UPP_ColorGradingBlend) : blend;

    PSSG::PTexture* l1 = nullptr;
    PSSG::PTexture* l2 = nullptr;
    if (mode == 1)
        l1 = firstTwo[0];
    else if (mode == 2)
    {
        l1 = firstTwo[0];
        l2 = firstTwo[1];
    }
    else
    {
        // Two texture slots cannot hold three or four tables, so the first two are merged into the
        // dynamic table at the fade's blend and take up one slot. With a1, b1 and b2 present, a1
        // and b1 are merged and b2 goes into the second slot.
        const PSSG::PTexture3D* first = asVolume(firstTwo[0]);
        const PSSG::PTexture3D* second = asVolume(firstTwo[1]);
        const bool done = m_dynamicLookUp != nullptr && first != nullptr && second != nullptr &&
                          blendLookUpTables(m_dynamicLookUp, first, second, blend) == c_lookUpBlendDone;
        // The platform data is requested only after a successful merge, before the table is handed
        // to the final pass. If the merge fails, the neutral table takes its place.
        if (done && request.m_context != nullptr)
            (void)request.m_context->getPlatformData(m_dynamicLookUp, PSSG::PPlatformDataRequest{7, -1});
        l1 = done ? m_dynamicLookUp : m_neutralLookUp;
        // A2 sits at 2 and B2 at 3 of the order.
        auto blended = [&](uint32_t at) { return firstTwoAt[0] == at || firstTwoAt[1] == at; };
        // A second table already merged into the first slot must not be applied again, hence the
        // position test. It can be among the first two when a first table is null, for example
        // when a1 is missing and b1 and a2 make the pair.
        if (a2 != nullptr && !blended(2))
            l2 = a2;
        else if (b2 != nullptr && !blended(3))
            l2 = b2;
    }
    if (l1 == nullptr)
        l1 = m_neutralLookUp;
    if (l2 == nullptr)
        l2 = m_neutralLookUp;
    const CommonCore::tvString path1(lookUpPath(l1, *resolved.m_winner));
    const CommonCore::tvString path2(lookUpPath(l2, *resolved.m_winner));
    c.setLookUp(0, l1, path1.c_str());
    c.setLookUp(1, l2, path2.c_str());
    // Overrides the flag that blendCategory set to true through finishCategory, so a disabled
    // grading is also recorded as unused.
    c.setCategoryUsed(CAT_COLOR_GRADING, mode != 0);

    // Counts of 2, 3 and 4 share one mode value, since by now they have been reduced to two tables
    // and a weight.
    const float modeValue = mode == 0 ? 0.0f : (mode == 1 ? 1.0f : c_blendedGradingMode);
    setVector(request.m_final, "g_ColorGradingParams", modeValue, gradingBlend, 0.0f, 0.0f);
    setTexture(request.m_final, "g_ColorLookUp", l1);
    setTexture(request.m_final, "g_ColorLookUp2", l2);
}

// ---- Colour helpers -------------------------------------------------------------------------------

float dreUberPostProcessBlender::rgbToHue(float r, float g, float b)
{
    const float high = std::max(r, std::max(g, b));
    const float low = std::min(r, std::min(g, b));
    // For a grey, high and low are equal and the factor becomes 100000, but it multiplies a
    // difference of 0, so the hue is 0 and not an invalid number.
    const float d = 1.0f / std::max(high - low, c_colourEpsilon);
    float s = 0.0f;
    float t = 0.0f;
    float w = 0.0f;
    if (r == high)
    {
        t = (g - b) * d;
        // Adding 6 keeps the hue from going negative when blue exceeds green. For (1, 0, 0.5), t
        // is -0.5 and the result is (6 - 0.5) / 6, about 0.917.
        w = g < b ? 6.0f : 0.0f;
    }
    else if (g == high)
    {
        s = 1.0f;
        t = (b - r) * d;
    }
    else
    {
        s = 2.0f;
        t = (r - g) * d;
    }
    // The hue is returned as a fraction of the full circle: pure red gives 0, pure green 2 / 6 and
    // pure blue 4 / 6. hueToRgb multiplies by 6 again to find the sector.
    return (2.0f * s + t + w) / 6.0f;
}

void dreUberPostProcessBlender::hueToRgb(float hue, float chroma, float out[3])
{
    const float h = hue * 6.0f;
    const float x = chroma * (1.0f - std::fabs(std::fmod(h, 2.0f) - 1.0f));
    // The clamp keeps the table index within 0 to 5. A hue of exactly 1 would give sector 6; it
    // lands in sector 5 with a second value of 0, which is pure red as for hue 0.
    const int32_t sector = std::min(std::max(int32_t(std::floor(h)), 0), 5);
    static constexpr uint8_t c_slots[6][3] = {{0, 1, 2}, {1, 0, 2}, {2, 0, 1}, {2, 1, 0}, {1, 2, 0}, {0, 2, 1}};
    // Slot 0 takes the chroma, 1 the second value, 2 nothing.
    const float values[3] = {chroma, x, 0.0f};
    for (uint32_t i = 0; i < 3; ++i)
        out[i] = values[c_slots[sector][i]];
}

void dreUberPostProcessBlender::lerpColourHsv(const float from[3], const float to[3], float t, float out[3])
{
    auto valueOf = [](const float c[3]) { return std::max(c[0], std::max(c[1], c[2])); };
    auto saturationOf = [](const float c[3], float value)
    { return (value - std::min(c[0], std::min(c[1], c[2]))) / std::max(value, c_colourEpsilon); };
    const float fromValue = valueOf(from);
    const float toValue = valueOf(to);
    float hue = 0.0f;
    float saturation = 0.0f;
    // The hue is never interpolated. The first half keeps the start hue and drains its saturation
    // to 0, and the second half brings up the end hue from 0, so the switch at 0.5 happens on a
    // colourless value and cannot be seen as a jump.
    if (t < 0.5f)
    {
        hue = rgbToHue(from[0], from[1], from[2]);
        saturation = saturationOf(from, fromValue) * (1.0f - t * 2.0f);
    }
    else
    {
        hue = rgbToHue(to[0], to[1], to[2]);
        saturation = saturationOf(to, toValue) * ((t - 0.5f) * 2.0f);
    }
    const float value = fromValue + (toValue - fromValue) * t;
    const float chroma = saturation * value;
    hueToRgb(hue, chroma, out);
    // Lifts the components so that the largest equals value again. From red (1, 0, 0) to blue (0,
    // 0, 1) at t = 0.25, saturation is 0.5, value 1 and chroma 0.5, so (0.5, 0, 0) becomes (1,
    // 0.5, 0.5).
    for (uint32_t i = 0; i < 3; ++i)
        out[i] += value - chroma;
}

} // namespace Tarvel
