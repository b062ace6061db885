// dreRenderTargetManager.h
// Makes, sizes and keeps every render target and work texture of the frame
// in a scene-graph database of its own ("RenderTargetManagerDB"): the
// G-buffer, the depth chain that occlusion culling reads, the HDR and LDR
// scene targets, TAA history, SSAO, refraction, particle, post-process, GUI,
// minimap and histogram targets and the shadow-map array. Render tasks read
// the members directly; a member may be null after a failed resize (the
// next frame tries again) and its users then skip that target. It also
// keeps the window's reference size that the GUI is laid out on. Main thread
// only, apart from the render tasks' reads.
#pragma once

#include "scenegraph/render/PSSGTexture.h"

#include "common/commoncore/tvString.h"
#include "common/commoncore/tvVector.h"

#include <cstdint>

namespace PSSG
{
class PDatabase;
class PDX11RenderDevice;
class PRenderInterface;
class PRenderTarget;
class PTexture;
} // namespace PSSG

namespace Tarvel
{
// The quality settings the table depends on, as the graphic options give
// them at resize time.
struct dreRenderTargetQualities
{
    int32_t m_shadowQuality = 2;
    int32_t m_ssaoQuality = 2;
    int32_t m_particleQuality = 2;
    int32_t m_refractionQuality = 2;
    int32_t m_undergrowthDistanceQuality = 2;
    bool m_guiSupersampling = false;
    bool m_editor = false; // application type 0
};

class dreRenderTargetManager
{
public:
    static constexpr const char* c_databaseName = "RenderTargetManagerDB";
    static constexpr uint32_t c_gBufferCount = 4;
    static constexpr uint32_t c_depthWorkCount = 4;
    static constexpr uint32_t c_maxDepthLevels = 15;
    static constexpr uint32_t c_shadowSlices = 9;
    static constexpr uint32_t c_oilPaintCount = 4;

    // One target or texture made by the last resize, in making order.
    struct Made
    {
        CommonCore::tvString m_name;
        bool m_renderTargetFlag;
    };

    // The manager of the process (not owned), or null.
    static inline dreRenderTargetManager* s_instance = nullptr;
    static dreRenderTargetManager* s_create();
    static void s_destroy();

    dreRenderTargetManager();
    virtual ~dreRenderTargetManager();
    dreRenderTargetManager(const dreRenderTargetManager&) = delete;
    dreRenderTargetManager& operator=(const dreRenderTargetManager&) = delete;

    // Deletes a previous splash target and makes "backBufferAsyncSplash".
    // The scene graph's result code.
    int32_t createSplashTarget(uint32_t width, uint32_t height);
    // Deletes the splash target, stores the sizes and (re)makes every target
    // of the frame in table order, then lets the device make their
    // resources. 0, or the first failing result code (reported through the
    // error interface): the targets made before it stay, the failed member
    // is null, the later ones keep their previous objects, and the
    // resize-needed flag stays set so that the next frame tries again.
    int32_t resize(PSSG::PRenderInterface* device, uint32_t width, uint32_t height, float ratioX, float ratioY);
    // Stores the occlusion-buffer width and rebuilds the depth chain and the
    // depth work textures, then lets the device make the resources.
    int32_t setOcclusionBufferWidth(uint32_t width);

    void setQualities(const dreRenderTargetQualities& qualities) { m_qualities = qualities; }
    const dreRenderTargetQualities& getQualities() const { return m_qualities; }
    // The shadow-map scale for the graphic options, from the shadow quality.
    float getShadowMapScale() const { return m_shadowMapScale; }
    uint32_t getDatabaseId() const { return m_databaseId; }
    const CommonCore::tvVector<Made>& getMade() const { return m_made; }

    // ---- Sizes as the frame reads them -----------------------------------
    int32_t getWidth() const { return int32_t(m_backBufferWidth); }
    int32_t getHeight() const { return int32_t(m_backBufferHeight); }
    void setSize(int32_t width, int32_t height)
    {
        m_backBufferWidth = uint32_t(width);
        m_backBufferHeight = uint32_t(height);
    }
    int32_t getRenderWidth() const { return int32_t(m_renderWidth); }
    int32_t getRenderHeight() const { return int32_t(m_renderHeight); }
    void setRenderResolution(int32_t width, int32_t height)
    {
        m_renderWidth = uint32_t(width);
        m_renderHeight = uint32_t(height);
    }
    bool isDirty() const { return m_resizeNeeded; }
    void setDirty(bool dirty) { m_resizeNeeded = dirty; }
    // The reference target's size; false when there is none.
    bool getReferenceSize(int32_t& width, int32_t& height) const
    {
        width = m_referenceWidth;
        height = m_referenceHeight;
        return m_referenceWidth > 0 && m_referenceHeight > 0;
    }
    void setReferenceSize(int32_t width, int32_t height)
    {
        m_referenceWidth = width;
        m_referenceHeight = height;
    }

    // The render size for a back-buffer size and ratio: each axis rounded
    // to the nearest integer, halves away from zero.
    static uint32_t s_renderExtent(uint32_t backBuffer, float ratio);

    // ---- Members the render tasks read ------------------------------------
    uint32_t m_databaseId = 0;
    PSSG::PRenderTarget* m_splash = nullptr;
    PSSG::PRenderTarget* m_shadowMaps = nullptr;
    PSSG::PRenderTarget* m_gBuffer[c_gBufferCount] = {}; // diff, material, normal, motion
    PSSG::PRenderTarget* m_gBufferSet[c_gBufferCount] = {};
    PSSG::PRenderTarget* m_depth = nullptr; // "gb_depth"
    CommonCore::tvVector<PSSG::PRenderTarget*> m_depthDownscale;
    PSSG::PTexture* m_depthWork[c_depthWorkCount] = {};
    PSSG::PRenderTarget* m_sceneLDR[2] = {};
    // The roles of the two "sceneLDR_%d" targets this frame, as the
    // post-process chain gives them: the current one is the target the tone
    // mapper writes (alpha objects after tone mapping and the capture use
    // it), the previous one the other (the GUI task clears it when no 3-D
    // scene was drawn). With the chain's single final pass the tone mapper
    // writes sceneLDR_1.
    uint32_t m_currentSceneLDR = 1;
    PSSG::PRenderTarget* getCurrentSceneLDR() const { return m_sceneLDR[m_currentSceneLDR & 1u]; }
    PSSG::PRenderTarget* getPreviousSceneLDR() const { return m_sceneLDR[(m_currentSceneLDR + 1u) & 1u]; }
    PSSG::PRenderTarget* m_taaHistory[2] = {};
    PSSG::PRenderTarget* m_godRaysBlurred = nullptr;
    PSSG::PRenderTarget* m_godRaysBlurred2 = nullptr;
    PSSG::PRenderTarget* m_godRaysDownscaled = nullptr;
    PSSG::PRenderTarget* m_bloomDownscaled = nullptr;
    PSSG::PRenderTarget* m_dofDownscaled = nullptr;
    PSSG::PRenderTarget* m_tmpGaussianH = nullptr;
    PSSG::PRenderTarget* m_bloomChain[6] = {};
    PSSG::PRenderTarget* m_lightedHdr = nullptr;
    PSSG::PRenderTarget* m_refraction = nullptr;
    PSSG::PRenderTarget* m_refractionDepth = nullptr;
    PSSG::PRenderTarget* m_lightedSceneDepth = nullptr; // own target below 11_0, else "gb_depth"
    PSSG::PRenderTarget* m_ssao = nullptr;
    PSSG::PRenderTarget* m_ssaoDepth = nullptr; // "ssaoDownscaledDepth" at SSAO quality 1, else "gb_depth"
    PSSG::PRenderTarget* m_ssaoHistory = nullptr;
    PSSG::PRenderTarget* m_ssaoBlur = nullptr;
    PSSG::PRenderTarget* m_particleDepth = nullptr;
    PSSG::PRenderTarget* m_particlesAdditiveNoExpose[2] = {}; // particle size, full
    PSSG::PRenderTarget* m_particlesAdditive[2] = {};
    PSSG::PRenderTarget* m_particlesAlphaLDR = nullptr;
    PSSG::PRenderTarget* m_particlesAlphaHDR = nullptr;
    PSSG::PRenderTarget* m_autoExposure[2] = {}; // current, previous
    PSSG::PRenderTarget* m_guiBackbuffer = nullptr;
    PSSG::PRenderTarget* m_guiDepthbuffer = nullptr;
    PSSG::PRenderTarget* m_gui3DBackbuffer = nullptr;
    CommonCore::tvVector<PSSG::PRenderTarget*> m_terrainBlend;
    PSSG::PRenderTarget* m_oilPaint[c_oilPaintCount] = {};
    PSSG::PRenderTarget* m_minimap = nullptr;
    PSSG::PRenderTarget* m_minimapDepth = nullptr;
    PSSG::PTexture* m_computeHistogram = nullptr;
    PSSG::PRenderTarget* m_histogram = nullptr;

    uint32_t m_backBufferWidth = 0;
    uint32_t m_backBufferHeight = 0;
    uint32_t m_renderWidth = 0;
    uint32_t m_renderHeight = 0;
    uint32_t m_guiWidth = 0;
    uint32_t m_guiHeight = 0;
    float m_ratioX = 1.0f;
    float m_ratioY = 1.0f;
    bool m_resizeNeeded = true;
    uint32_t m_occlusionWidth = 128;

private:
    // Deletes the object a member holds (an alias of another member is only
    // forgotten) and makes a new one; the first failure is kept.
    int32_t makeTarget(PSSG::PDatabase* database, PSSG::PRenderTarget*& member, const char* name, uint32_t width,
                       uint32_t height, PSSG::PTexture::PTexelFormatType format, bool renderTargetFlag,
                       uint32_t slices = 0);
    int32_t makeTexture(PSSG::PDatabase* database, PSSG::PTexture*& member, const char* name, uint32_t width,
                        uint32_t height, PSSG::PTexture::PTexelFormatType format, uint32_t flags);
    void dropTarget(PSSG::PDatabase* database, PSSG::PRenderTarget*& member);
    void dropTexture(PSSG::PDatabase* database, PSSG::PTexture*& member);
    bool isAlias(const PSSG::PRenderTarget* member) const;
    int32_t makeDepthChain(PSSG::PDatabase* database);
    int32_t makeAll(PSSG::PDatabase* database);
    void createDeviceResources(PSSG::PRenderInterface* device);

    dreRenderTargetQualities m_qualities;
    float m_shadowMapScale = 1.0f;
    bool m_lowFeatureLevel = false; // below 11_0: "lighted_scene_depth" of its own
    int32_t m_firstFailure = 0;
    CommonCore::tvVector<Made> m_made;
    int32_t m_referenceWidth = 0;
    int32_t m_referenceHeight = 0;
};

} // namespace Tarvel
