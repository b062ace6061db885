// dreRenderTargetManager.cpp
#include "engine/display/displayrender/frame/dreRenderTargetManager.h"

#include "common/commoncore/tvCrt.h"
#include "common/commoncore/tvError.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/dx11/PSSGDX11CommandList.h"
#include "scenegraph/dx11/PSSGDX11RenderDevice.h"
#include "scenegraph/os/PSSGOS.h"
#include "scenegraph/render/PSSGRenderInterface.h"
#include "scenegraph/render/PSSGRenderTarget.h"
#include "scenegraph/renderdata/PSSGPlatformData.h"

#include <cmath>

namespace Tarvel
{
namespace
{
using Format = PSSG::PTexture::PTexelFormatType;

constexpr Format c_rgba8 = PSSG::PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM;
constexpr Format c_rgb10a2 = PSSG::PTexture::PE_TEXEL_FORMAT_R10G10B10A2_UNORM;
constexpr Format c_rg16f = PSSG::PTexture::PE_TEXEL_FORMAT_R16G16_FLOAT;
constexpr Format c_rgba16f = PSSG::PTexture::PE_TEXEL_FORMAT_R16G16B16A16_FLOAT;
constexpr Format c_r11g11b10f = PSSG::PTexture::PE_TEXEL_FORMAT_R11G11B10_FLOAT;
constexpr Format c_r32f = PSSG::PTexture::PE_TEXEL_FORMAT_R32_FLOAT;
constexpr Format c_lr32f = PSSG::PTexture::PE_TEXEL_FORMAT_LIN_R32_FLOAT;
constexpr Format c_r8 = PSSG::PTexture::PE_TEXEL_FORMAT_R8_UNORM;
constexpr Format c_lr8 = PSSG::PTexture::PE_TEXEL_FORMAT_LIN_R8_UNORM;
constexpr Format c_d32 = PSSG::PTexture::PE_TEXEL_FORMAT_DEPTH32;
constexpr Format c_d32s8 = PSSG::PTexture::PE_TEXEL_FORMAT_DEPTH32_STENCIL8;

// Stands in as the result when the database cannot be locked, or when an object or its texture
// comes back null without an error code, so that callers still see a non-zero failure.
constexpr int32_t c_noMemory = 13;
constexpr uint32_t c_terrainBlendSize = 64;
constexpr uint32_t c_minimapSize = 256;
constexpr uint32_t c_histogramSize = 64;

// Shadow-map side and scale by shadow quality; out of range keeps the scale.
void shadowMapShape(int32_t quality, uint32_t& size, float& scale)
{
    // Each scale is the side divided by 1536, the side of quality 2: 1024 / 1536 gives 0.6667 and
    // 3072 / 1536 gives 2. Keep the two in step when a size changes. The caller passes
    // m_shadowMapScale itself, so an unknown quality leaves the scale of the previous resize in
    // place.
    switch (quality)
    {
    case 0:
    case 1:
        size = 1024;
        scale = 0.6666667f;
        return;
    case 2:
        size = 1536;
        scale = 1.0f;
        return;
    case 3:
        size = 2048;
        scale = 1.3333334f;
        return;
    case 4:
        size = 3072;
        scale = 2.0f;
        return;
    default:
        size = 1536;
        return;
    }
}

// Gathers raw pointers while the database is locked, so that createDeviceResources can work
// through them after releasing the lock. It stores the caller's vector by reference, which must
// therefore outlive the visitor.
class CollectDeviceBound final : public PSSG::PDatabaseObjectVisitor
{
public:
    explicit CollectDeviceBound(CommonCore::tvVector<PSSG::PObject*>& out) : m_out(out) {}
    bool visit(PSSG::PObject* object) override
    {
        m_out.push_back(object);
        return true;
    }

private:
    CommonCore::tvVector<PSSG::PObject*>& m_out;
};
} // namespace

dreRenderTargetManager* dreRenderTargetManager::s_create()
{
    // A second call returns the existing manager. The test and the assignment are not
    // synchronised, which relies on the main-thread rule.
    if (s_instance == nullptr)
        s_instance = new dreRenderTargetManager();
    return s_instance;
}

void dreRenderTargetManager::s_destroy()
{
    delete s_instance;
    s_instance = nullptr;
}

dreRenderTargetManager::dreRenderTargetManager()
{
    // Success needs both a non-zero id and a clean result code. The database starts without
    // targets; these come later from createSplashTarget and resize.
    PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
    m_databaseId = PSSG::PLinkResolver::createDatabase(c_databaseName, "", &result);
    if (m_databaseId != 0 && result == PSSG::PE_RESULT_NO_ERROR)
    {
        PSSG::PDatabaseWriteLock lock(m_databaseId, false);
        if (PSSG::PDatabase* database = lock.getDatabase())
            database->markLoaded();
    }
    else
    {
        TV_ERROR_MSG("Render targets: the database \"%s\" cannot be created (result %d).", c_databaseName, int(result));
        // Zero means "no database": the destructor then unloads nothing and createDeviceResources
        // returns at once.
        m_databaseId = 0;
    }
}

dreRenderTargetManager::~dreRenderTargetManager()
{
    // The database owns every target and texture: unloading it frees them.
    if (m_databaseId != 0)
        (void)PSSG::PLinkResolver::unload(m_databaseId);
    // Covers a manager that is deleted directly instead of through s_destroy, so that s_instance
    // does not keep pointing at it.
    if (s_instance == this)
        s_instance = nullptr;
}

uint32_t dreRenderTargetManager::s_renderExtent(uint32_t backBuffer, float ratio)
{
    // Double holds every 32-bit extent exactly, which float does not. For example 1081 at ratio
    // 0.5 is 540.5 and becomes 541, while 1920 at 0.75 is exactly 1440.
    const double extent = std::round(double(backBuffer) * double(ratio)); // halves away from zero
    // A negative or NaN product fails the comparison and gives 0, which avoids an undefined
    // conversion to unsigned.
    return extent > 0.0 ? uint32_t(extent) : 0u;
}

bool dreRenderTargetManager::isAlias(const PSSG::PRenderTarget* member) const
{
    // Compares pointers only, so it is also true for m_depth itself. dropTarget therefore checks
    // which member it was handed before it trusts this answer.
    return member != nullptr && member == m_depth;
}

void dreRenderTargetManager::dropTarget(PSSG::PDatabase* database, PSSG::PRenderTarget*& member)
{
    // The member comes in by reference because its address, not just its value, tells the owner of
    // "gb_depth" from the members that merely share it. Pass the real member here, not a local
    // copy of its pointer.
    if (member == nullptr)
        return;
    if (&member != &m_depth && isAlias(member))
    {
        member = nullptr; // designates "gb_depth": not this member's to delete
        return;
    }
    // The owner is going away, so members that share its target are cleared first. Otherwise
    // m_lightedSceneDepth and m_ssaoDepth would dangle, and a later dropTarget on them would no
    // longer recognise them as aliases and would delete the object twice. A new alias of m_depth
    // needs the same treatment here.
    if (&member == &m_depth)
    {
        if (m_lightedSceneDepth == m_depth)
            m_lightedSceneDepth = nullptr;
        if (m_ssaoDepth == m_depth)
            m_ssaoDepth = nullptr;
    }
    // The object leaves the database before it is deleted, so the database does not go on listing
    // freed memory.
    database->removeObject(member);
    delete member;
    member = nullptr;
}

void dreRenderTargetManager::dropTexture(PSSG::PDatabase* database, PSSG::PTexture*& member)
{
    if (member == nullptr)
        return;
    database->removeObject(member);
    delete member;
    member = nullptr;
}

int32_t dreRenderTargetManager::makeTarget(PSSG::PDatabase* database, PSSG::PRenderTarget*& member, const char* name,
                                           uint32_t width, uint32_t height, Format format, bool renderTargetFlag,
                                           uint32_t slices)
{
    // After a failure the rest keep what the previous resize made.
    if (m_firstFailure != 0)
        return m_firstFailure;
    // The old object goes before the new one is made, so both need not exist at once. It also
    // leaves the member null on the failure paths below.
    dropTarget(database, member);
    PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
    auto* target =
        static_cast<PSSG::PRenderTarget*>(database->createAndAddObject(&PSSG::PRenderTarget::s_element, name, &result));
    if (target == nullptr)
    {
        // A null object with a clean result code must still count as a failure, because 0 would
        // read as success and let the following targets go on.
        m_firstFailure = result != PSSG::PE_RESULT_NO_ERROR ? int32_t(result) : c_noMemory;
        return m_firstFailure;
    }
    result = target->setSizeAndFormat(slices, width, height, format, 0);
    // A target that was sized without error but has no texture is unusable, so it takes the
    // failure path too.
    if (result == PSSG::PE_RESULT_NO_ERROR && target->getTexture() == nullptr)
        result = PSSG::PResult(c_noMemory);
    if (result != PSSG::PE_RESULT_NO_ERROR)
    {
        // Takes the half-made target out again. The member is assigned only after sizing has
        // succeeded, so render tasks find either a complete target or null.
        database->removeObject(target);
        delete target;
        m_firstFailure = int32_t(result);
        return m_firstFailure;
    }
    member = target;
    m_made.push_back(Made{CommonCore::tvString(name), renderTargetFlag});
    return 0;
}

int32_t dreRenderTargetManager::makeTexture(PSSG::PDatabase* database, PSSG::PTexture*& member, const char* name,
                                            uint32_t width, uint32_t height, Format format, uint32_t flags)
{
    // Shares m_firstFailure with makeTarget, so a failed target also stops later textures and the
    // other way round.
    if (m_firstFailure != 0)
        return m_firstFailure;
    dropTexture(database, member);
    PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
    auto* texture =
        static_cast<PSSG::PTexture*>(database->createAndAddObject(&PSSG::PTexture::s_element, name, &result));
    if (texture == nullptr)
    {
        m_firstFailure = result != PSSG::PE_RESULT_NO_ERROR ? int32_t(result) : c_noMemory;
        return m_firstFailure;
    }
    result = texture->setSizeAndFormat(width, height, format, 1, false);
    if (result != PSSG::PE_RESULT_NO_ERROR)
    {
        database->removeObject(texture);
        delete texture;
        m_firstFailure = int32_t(result);
        return m_firstFailure;
    }
    if ((flags & PSSG::PTexture::c_flagHasProxy) != 0)
        texture->setHasProxy(true);
    if ((flags & PSSG::PTexture::c_flagRenderTarget) != 0)
        texture->setRenderTargetTexture(true);
    member = texture;
    // Textures are listed with a false flag, even when c_flagRenderTarget was requested: that
    // request is applied to the texture itself and not recorded here.
    m_made.push_back(Made{CommonCore::tvString(name), false});
    return 0;
}

int32_t dreRenderTargetManager::makeDepthChain(PSSG::PDatabase* database)
{
    // The number of levels depends on the render and occlusion widths and may change, so the old
    // chain is deleted as a whole instead of being replaced slot by slot.
    for (PSSG::PRenderTarget*& level : m_depthDownscale)
        dropTarget(database, level);
    m_depthDownscale.clear();
    uint32_t width = m_renderWidth;
    uint32_t height = m_renderHeight;
    for (uint32_t i = 1; i <= c_maxDepthLevels; ++i)
    {
        // Divides the full render size by 2^i, rounding up, so a level does not shrink to zero
        // while the render size is at least 1. At 1920 x 1080 the levels are 960 x 540, 480 x 270,
        // 240 x 135 and 120 x 68.
        width = (m_renderWidth + (1u << i) - 1) >> i;
        height = (m_renderHeight + (1u << i) - 1) >> i;
        char name[32];
        CommonCore::tvSnprintf(name, sizeof(name), "depthdownscale%02u", i);
        PSSG::PRenderTarget* level = nullptr;
        if (makeTarget(database, level, name, width, height, c_r32f, false) != 0)
            return m_firstFailure;
        // Added only after success, so the vector holds no null levels and its size is the number
        // of usable ones.
        m_depthDownscale.push_back(level);
        // The test comes after the level is made, so there is at least one even when the render
        // width is already small enough. With an occlusion width of 128, a render width of 1920
        // stops at level 4, which is 120 wide. c_maxDepthLevels bounds the loop when the width
        // never gets that low.
        if (width <= m_occlusionWidth)
            break;
    }
    static const char* const c_workNames[c_depthWorkCount] = {"downscaledDepth0", "downscaledDepth1",
                                                              "reprojectedDownscaledZBuffer", "dilatedDownscaledDepth"};
    // The work textures take the size of the last level, which width and height still hold after
    // the loop. Only index 2, "reprojectedDownscaledZBuffer", is also marked as a render target.
    for (uint32_t i = 0; i < c_depthWorkCount; ++i)
        makeTexture(database, m_depthWork[i], c_workNames[i], width, height, c_lr32f,
                    i == 2 ? PSSG::PTexture::c_flagRenderTarget : 0u);
    return m_firstFailure;
}

int32_t dreRenderTargetManager::makeAll(PSSG::PDatabase* database)
{
    // The results of the calls below are mostly ignored on purpose: the first failure is kept in
    // m_firstFailure, turns later make calls into no-ops and is returned at the end. Code here
    // that deletes, aliases or resizes without going through those calls has to test
    // m_firstFailure itself.
    const uint32_t w = m_renderWidth;
    const uint32_t h = m_renderHeight;
    // These halves and quarters round down, unlike the depth chain: a width of 1921 gives 960 and
    // 480 here, but 961 at the first depth level.
    const uint32_t halfW = w >> 1, halfH = h >> 1;
    const uint32_t quarterW = w >> 2, quarterH = h >> 2;
    const dreRenderTargetQualities& q = m_qualities;

    uint32_t shadowSize = 1536;
    shadowMapShape(q.m_shadowQuality, shadowSize, m_shadowMapScale);
    makeTarget(database, m_shadowMaps, "shadowMaps", shadowSize, shadowSize, c_d32, false, c_shadowSlices);

    static const char* const c_gBufferNames[c_gBufferCount] = {"gb_diff", "gb_material", "gb_normal", "gb_motion"};
    static const Format c_gBufferFormats[c_gBufferCount] = {c_rgba8, c_rgba8, c_rgb10a2, c_rg16f};
    for (uint32_t i = 0; i < c_gBufferCount; ++i)
        makeTarget(database, m_gBuffer[i], c_gBufferNames[i], w, h, c_gBufferFormats[i], true);
    // m_gBufferSet holds copies of the pointers and owns nothing. It is refreshed even after a
    // failure, because the old G-buffer targets may already have been deleted.
    for (uint32_t i = 0; i < c_gBufferCount; ++i)
        m_gBufferSet[i] = m_gBuffer[i];

    makeDepthChain(database);
    // Replacing "gb_depth" also clears the members that alias it, so it must come before the
    // lighted-scene and SSAO depth choices below, which point at the new object.
    makeTarget(database, m_depth, "gb_depth", w, h, c_d32s8, false);

    char name[48];
    for (uint32_t i = 0; i < 2; ++i)
    {
        CommonCore::tvSnprintf(name, sizeof(name), "sceneLDR_%d", int(i));
        makeTarget(database, m_sceneLDR[i], name, w, h, c_rgb10a2, false);
    }
    for (uint32_t i = 0; i < 2; ++i)
    {
        CommonCore::tvSnprintf(name, sizeof(name), "taaHistoryBuffer_%d", int(i));
        makeTarget(database, m_taaHistory[i], name, w, h, c_rgba16f, false);
    }
    makeTarget(database, m_godRaysBlurred, "GodRaysBlurred", quarterW, quarterH, c_r11g11b10f, false);
    makeTarget(database, m_godRaysBlurred2, "GodRaysBlurred2", quarterW, quarterH, c_r11g11b10f, false);
    makeTarget(database, m_godRaysDownscaled, "GodRaysDownscaled", halfW, halfH, c_r11g11b10f, false);
    makeTarget(database, m_bloomDownscaled, "postProcBloomDownscaled", halfW, halfH, c_r11g11b10f, false);
    makeTarget(database, m_dofDownscaled, "postProcDofDownscaled", quarterW, quarterH, c_rgb10a2, false);
    makeTarget(database, m_tmpGaussianH, "postProcTmpGaussianH", quarterW, quarterH, c_rgb10a2, false);

    // The bloom chain divides the render size (not the previous level).
    static const char* const c_bloomNames[6] = {
        "postProcBloomBlurDownscaled1Time", "postProcBloomBlurDownscaled2Times", "postProcBloomBlurDownscaled3Times",
        "postProcBloomBlurDownscaled64x",   "postProcBloomBlurDownscaled4Times", "postProcBloomBlurDownscaled5Times"};
    for (uint32_t i = 0; i < 6; ++i)
    {
        // The divisors are 4, 8, 16, 32, 64 and 128 by index, whatever number the name carries. At
        // 1920 x 1080 the chain runs from 480 x 270 down to 15 x 8.
        const uint32_t divisor = 4u << i;
        makeTarget(database, m_bloomChain[i], c_bloomNames[i], w / divisor, h / divisor, c_r11g11b10f, false);
    }

    makeTarget(database, m_lightedHdr, "lighted_hdr", w, h, c_rgba16f, false);
    // Quality 2 and above refracts at render size, lower values at half size. The depth target
    // below keeps the full size in both cases.
    const bool fullRefraction = q.m_refractionQuality > 1;
    makeTarget(database, m_refraction, "refraction", fullRefraction ? w : halfW, fullRefraction ? h : halfH,
               c_r11g11b10f, false);
    makeTarget(database, m_refractionDepth, "refractionDepth", w, h, c_d32s8, false);
    if (m_lowFeatureLevel)
        makeTarget(database, m_lightedSceneDepth, "lighted_scene_depth", w, h, c_d32, false);
    else if (m_firstFailure == 0)
    {
        // Deletes a separate target left from a resize at a lower feature level before the member
        // becomes an alias; overwriting the pointer alone would leave that target in the database.
        // With no failure so far, m_depth is the target just made.
        dropTarget(database, m_lightedSceneDepth);
        m_lightedSceneDepth = m_depth;
    }

    // Only quality 1 halves the size; every other value, 0 included, uses the full render size.
    // The history and blur targets follow the same size.
    const bool halfSsao = q.m_ssaoQuality == 1;
    const uint32_t ssaoW = halfSsao ? halfW : w, ssaoH = halfSsao ? halfH : h;
    makeTarget(database, m_ssao, "ssao", ssaoW, ssaoH, c_r8, false);
    if (halfSsao)
        makeTarget(database, m_ssaoDepth, "ssaoDownscaledDepth", ssaoW, ssaoH, c_r32f, false);
    else if (m_firstFailure == 0)
    {
        // Same hand-over as for the lighted-scene depth: a downscaled target from an earlier
        // quality 1 is deleted before the member shares "gb_depth".
        dropTarget(database, m_ssaoDepth);
        m_ssaoDepth = m_depth;
    }
    makeTarget(database, m_ssaoHistory, "ssaoHistory", ssaoW, ssaoH, c_r8, false);
    makeTarget(database, m_ssaoBlur, "ssaoBlur", ssaoW, ssaoH, c_r8, false);

    const bool halfParticles = q.m_particleQuality < 2;
    const uint32_t partW = halfParticles ? halfW : w, partH = halfParticles ? halfH : h;
    makeTarget(database, m_particleDepth, "particleDepth", partW, partH, c_d32s8, false);
    static const char* const c_suffixes[2] = {"", "Full"};
    // Index 0 has the particle size and no suffix, index 1 the full render size and "Full". At
    // particle quality 2 and above both have the same size but remain separate targets.
    for (uint32_t i = 0; i < 2; ++i)
    {
        CommonCore::tvSnprintf(name, sizeof(name), "ParticlesAdditiveNoExpose%s", c_suffixes[i]);
        makeTarget(database, m_particlesAdditiveNoExpose[i], name, i == 0 ? partW : w, i == 0 ? partH : h, c_r11g11b10f,
                   false);
    }
    for (uint32_t i = 0; i < 2; ++i)
    {
        CommonCore::tvSnprintf(name, sizeof(name), "ParticlesAdditive%s", c_suffixes[i]);
        makeTarget(database, m_particlesAdditive[i], name, i == 0 ? partW : w, i == 0 ? partH : h, c_r11g11b10f, false);
    }
    makeTarget(database, m_particlesAlphaLDR, "ParticlesAlphaLDR", partW, partH, c_rgba16f, false);
    makeTarget(database, m_particlesAlphaHDR, "ParticlesAlphaHDR", partW, partH, c_rgba16f, false);

    makeTarget(database, m_autoExposure[0], "rtAutoExpCurrent", 1, 1, c_rgba16f, true);
    makeTarget(database, m_autoExposure[1], "rtAutoExpPrevious", 1, 1, c_rgba16f, true);

    makeTarget(database, m_guiBackbuffer, "rtGuiBackbuffer", m_guiWidth, m_guiHeight, c_rgba8, false);
    makeTarget(database, m_guiDepthbuffer, "rtGuiDepthbuffer", m_guiWidth, m_guiHeight, c_d32, false);
    makeTarget(database, m_gui3DBackbuffer, "rtGui3DBackbuffer", w, h, c_rgba8, false);

    // The pool has 32 targets below undergrowth quality 3 and 64 from there on.
    const uint32_t blendCount = q.m_undergrowthDistanceQuality < 3 ? 32u : 64u;
    if (m_firstFailure == 0)
    {
        // When the pool shrinks, the surplus targets are deleted before the vector drops their
        // slots; afterwards no member would lead to them.
        for (uint32_t i = blendCount; i < m_terrainBlend.size(); ++i)
            dropTarget(database, m_terrainBlend[i]);
        m_terrainBlend.resize(blendCount); // new slots are null
    }
    // The failure test protects the indexing as well: after an earlier failure the vector was not
    // resized, so going from 32 to 64 would run past its end at index 32.
    for (uint32_t i = 0; i < blendCount && m_firstFailure == 0; ++i)
    {
        CommonCore::tvSnprintf(name, sizeof(name), "rtTerrainBlend_%d", int(i));
        makeTarget(database, m_terrainBlend[i], name, c_terrainBlendSize, c_terrainBlendSize, c_lr8, false);
    }

    for (uint32_t i = 0; i < c_oilPaintCount; ++i)
    {
        // These full-size targets exist only in the editor. Outside it, any left from an editor
        // setting are deleted and the members stay null.
        if (q.m_editor)
        {
            CommonCore::tvSnprintf(name, sizeof(name), "rtOilPaint_%d", int(i));
            makeTarget(database, m_oilPaint[i], name, w, h, c_rgba16f, false);
        }
        else if (m_firstFailure == 0)
            dropTarget(database, m_oilPaint[i]);
    }

    makeTarget(database, m_minimap, "rtMinimap", c_minimapSize, c_minimapSize, c_rgba8, false);
    makeTarget(database, m_minimapDepth, "rtMinimapDepth", c_minimapSize, c_minimapSize, c_d32, false);
    makeTexture(database, m_computeHistogram, "txComputeHistogramHDR", c_histogramSize, c_histogramSize, c_r32f,
                PSSG::PTexture::c_flagHasProxy);
    makeTarget(database, m_histogram, "rtHistogramHDR", c_histogramSize, 1, c_r32f, false);
    return m_firstFailure;
}

void dreRenderTargetManager::createDeviceResources(PSSG::PRenderInterface* device)
{
    // Without a device the targets remain as database objects only, and resize still reports
    // success.
    if (device == nullptr || m_databaseId == 0)
        return;
    CommonCore::tvVector<PSSG::PObject*> objects;
    {
        // The lock covers only the collecting and ends with this block. The pointers stay valid
        // afterwards because targets are made and deleted on the main thread alone.
        PSSG::PDatabaseWriteLock lock(m_databaseId, false);
        PSSG::PDatabase* database = lock.getDatabase();
        if (database == nullptr)
            return;
        CollectDeviceBound collect(objects);
        database->forEachObjectOfType(&PSSG::PRenderTarget::s_element, collect);
        database->forEachObjectOfType(&PSSG::PTexture::s_element, collect);
    }
    // Held to the end of the function, because the immediate command list is used throughout the
    // loop.
    PSSG::PRenderContextLock context(device, PSSG::PSSGOS::getCurrentThreadID());
    PSSG::PDX11CommandList* list = device->getImmediateCommandList();
    if (list == nullptr)
        return;
    const PSSG::PPlatformDataRequest request;
    for (PSSG::PObject* object : objects)
    {
        // The list holds both kinds as plain PObject pointers, so the type has to be tested before
        // the cast. Requesting the platform data is what gets the device resources made; the
        // returned data is not needed here.
        if (object->isTypeOf(&PSSG::PRenderTarget::s_element))
            (void)list->getPlatformData(static_cast<PSSG::PRenderTarget*>(object), request);
        else
            (void)list->getPlatformData(static_cast<PSSG::PTexture*>(object), request);
    }
}

int32_t dreRenderTargetManager::createSplashTarget(uint32_t width, uint32_t height)
{
    PSSG::PDatabaseWriteLock lock(m_databaseId, false);
    PSSG::PDatabase* database = lock.getDatabase();
    if (database == nullptr)
        return c_noMemory;
    dropTarget(database, m_splash);
    // A failure left by an earlier resize would make makeTarget return at once, so it is cleared
    // first.
    m_firstFailure = 0;
    return makeTarget(database, m_splash, "backBufferAsyncSplash", width, height, c_rgba8, true);
}

int32_t dreRenderTargetManager::resize(PSSG::PRenderInterface* device, uint32_t width, uint32_t height, float ratioX,
                                       float ratioY)
{
    m_backBufferWidth = width;
    m_backBufferHeight = height;
    m_ratioX = ratioX;
    m_ratioY = ratioY;
    m_renderWidth = s_renderExtent(width, ratioX);
    m_renderHeight = s_renderExtent(height, ratioY);
    const bool supersampledGui = m_qualities.m_guiSupersampling;
    // Supersampling doubles each axis, giving four times the pixels. The GUI size follows the back
    // buffer and ignores the render ratios: 1920 x 1080 becomes 3840 x 2160 at any ratio.
    m_guiWidth = supersampledGui ? width * 2 : width;
    m_guiHeight = supersampledGui ? height * 2 : height;
    // The cast gives null for a null device or another device type. The feature level then counts
    // as high enough, and the lighted scene shares "gb_depth".
    const auto* dx11 = dynamic_cast<const PSSG::PDX11RenderDevice*>(device);
    m_lowFeatureLevel = dx11 != nullptr && dx11->getFeatureLevel() < D3D_FEATURE_LEVEL_11_0;

    // Starts as a failure, so that a database that cannot be opened is reported and retried like a
    // failed target.
    int32_t result = c_noMemory;
    {
        PSSG::PDatabaseWriteLock lock(m_databaseId, false);
        if (PSSG::PDatabase* database = lock.getDatabase())
        {
            // The splash target is not part of the table in makeAll, so it has to be deleted here,
            // and it stays null until createSplashTarget is called again.
            dropTarget(database, m_splash);
            m_made.clear();
            m_firstFailure = 0;
            result = makeAll(database);
        }
    }
    // A failed resize leaves the flag set: the next frame tries again.
    m_resizeNeeded = result != 0;
    if (result != 0)
    {
        TV_ERROR_MSG("Render targets: making the targets for %u x %u (render size %u x %u) failed with result %d; "
                     "the next frame tries again.",
                     width, height, m_renderWidth, m_renderHeight, int(result));
        return result;
    }
    // Called after the block above has released its write lock, because createDeviceResources
    // takes one on the same database.
    createDeviceResources(device);
    return 0;
}

int32_t dreRenderTargetManager::setOcclusionBufferWidth(uint32_t width)
{
    // Stored before anything can fail, so a later resize uses the new width even if this rebuild
    // does not succeed.
    m_occlusionWidth = width;
    int32_t result = c_noMemory;
    {
        PSSG::PDatabaseWriteLock lock(m_databaseId, false);
        if (PSSG::PDatabase* database = lock.getDatabase())
        {
            m_firstFailure = 0;
            // Uses the render size already stored, so that size must be set before this call. The
            // other targets are left as they are.
            result = makeDepthChain(database);
        }
    }
    if (result != 0)
    {
        TV_ERROR_MSG("Render targets: the depth chain for an occlusion width of %u failed with result %d.", width,
                     int(result));
        return result;
    }
    // This call receives no device, so it uses the global one; if that is null,
    // createDeviceResources does nothing.
    createDeviceResources(PSSG::PDX11RenderDevice::s_device);
    return 0;
}

} // namespace Tarvel
