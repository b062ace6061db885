// The deferred renderer object: its render-target steps around a resize on
// the Direct3D 11 stand-in, the per-frame limit of terrain-blend requests,
// the double-buffered occlusion read-back, the level events, the jitter
// count switch, and the split-sum BRDF table it writes for the editor.
#include "engine/display/displayrender/frame/dreDeferredRenderer.h"

#include "engine/display/displayrender/draw/dreFullscreenPass.h"
#include "engine/display/displayrender/frame/dreGraphicOptions.h"
#include "engine/display/displayrender/frame/dreRenderTargetManager.h"
#include "engine/display/displayrender/lighting/dreLightRenderer.h"
#include "engine/display/displayrender/lighting/dreShadowRenderer.h"
#include "engine/world/worldcore/wcoClock.h"
#include "engine/world/worldgame/wgaEngineEventListener.h"
#include "engine/world/worldgame/wgaLevel.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/dx11/PSSGDX11DynamicGeometryBuffer.h"
#include "scenegraph/dx11/PSSGDX11Texture.h"
#include "scenegraph/init/PSSGInitialise.h"
#include "scenegraph/io/PSSGExtraDatabase.h"
#include "scenegraph/render/PSSGRenderTarget.h"
#include "scenegraph/shading/PSSGShaderGroup.h"
#include "scenegraph/shading/PSSGShaderInstance.h"
#include "scenegraph/shading/PSSGShaderParameter.h"

#include "tests/common/utility/uprTestFolder.h"
#include "tests/scenegraph/PSSGInitialiseTestSupport.h"
#include "tests/scenegraph/PSSGResolverTestSupport.h"
#include "tests/scenegraph/dx11/PSSGDX11TestSupport.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace
{
using namespace PSSG;
using Tarvel::dreDeferredRenderer;
using Tarvel::dreGraphicOptions;
using Tarvel::dreRenderTargetManager;
using Tarvel::dreViewSet;

// The x translation serves as a label: tests give each camera a different x and later read it with
// xOf to tell which camera was stored or copied back.
PCamera cameraAt(float x)
{
    PCamera camera;
    PMatrix4 world = PMatrix4::identity();
    world.m_rows[3].x = x;
    camera.setWorldMatrix(world);
    return camera;
}

float xOf(const PCamera& camera) { return camera.getWorldMatrix().m_rows[3].x; }

// Only the category and the id are filled in; the other fields keep their defaults, so handlers
// reached through onEngineEvent can rely on nothing else in these events.
Tarvel::tviEvent levelEvent(int32_t id)
{
    Tarvel::tviEvent event;
    event.category = Tarvel::WGA_EVENT_CATEGORY_LEVEL;
    event.id = id;
    return event;
}

// A null target gives a null texture, so two missing targets would compare equal. Tests that
// compare textures for a binding should first assert that the result is not null.
PTexture* textureOf(const PRenderTarget* target) { return target != nullptr ? target->getTexture() : nullptr; }

// ---- Without a device ------------------------------------------------------------

TEST(dreDeferredRendererObjectTest, TheJitterCountSwitchClampsToTheHaltonTable)
{
    dreDeferredRenderer renderer;
    EXPECT_EQ(8u, renderer.getViewSet().m_jitterSampleCount);
    EXPECT_FLOAT_EQ(1.0f, renderer.getViewSet().m_jitterScale);
    // The stored count is held within 1 to 16: 40 comes back as 16, 0 and -3 come back as 1, and 5
    // passes through unchanged.
    const struct
    {
        int32_t m_set;
        int32_t m_stored;
    } cases[] = {{40, 16}, {16, 16}, {5, 5}, {1, 1}, {0, 1}, {-3, 1}};
    for (const auto& c : cases)
    {
        // The setter answers true even when it clamps, so its result says only that the name and
        // type were accepted. The value actually in force has to be read back.
        ASSERT_TRUE(renderer.setIntSwitch("TAA\\TAAJitterCount", c.m_set));
        int32_t stored = 0;
        ASSERT_TRUE(renderer.getIntSwitch("TAA\\TAAJitterCount", stored));
        EXPECT_EQ(c.m_stored, stored) << "set " << c.m_set;
    }
    // Names are the renderer's own, each in its own type.
    EXPECT_FALSE(renderer.setIntSwitch("TAA\\TAAJitterScale", 2));
    // An int switch of this name can exist and still refuse a write; false therefore covers a
    // read-only switch as well as a wrong type or an unknown name.
    EXPECT_FALSE(renderer.setIntSwitch("SHADOW\\ShadowCurrentMax", 3)) << "read only";
    EXPECT_FALSE(renderer.setBoolSwitch("TAA\\NoSuchSwitch", true));
}

TEST(dreDeferredRendererObjectTest, ShaderDebugSwitchesWriteTheirGlobalParameters)
{
    dreDeferredRenderer renderer;
    // Registered under their names in the engine-wide list.
    for (const char* name : dreDeferredRenderer::c_globalParameterNames)
        EXPECT_NE(nullptr, PShaderParameterGlobal::find(CommonCore::tvTag(name))) << name;
    PShaderParameterGlobal* ao = renderer.getGlobalParameter(dreDeferredRenderer::GP_DEBUG_AO);
    // Comparing addresses, not values, shows that the lookup by name and the lookup by index reach
    // one object, so a switch written through one is seen through the other.
    EXPECT_EQ(ao, PShaderParameterGlobal::find(CommonCore::tvTag("g_DebugAO")));
    EXPECT_FLOAT_EQ(1.0f, ao->getScalar());
    // A bool switch is stored in its parameter as a float: true is 1.0, the initial state checked
    // above, and false is 0.0.
    ASSERT_TRUE(renderer.setBoolSwitch("SHADERDEBUG\\UseAO", false));
    EXPECT_FLOAT_EQ(0.0f, ao->getScalar());
    ASSERT_TRUE(renderer.setFloatSwitch("SHADOW\\BleedingReductionfactor", 0.7f));
    EXPECT_FLOAT_EQ(0.7f, renderer.getGlobalParameter(dreDeferredRenderer::GP_DEBUG_BLEEDING_REDUCTION)->getScalar());
    // This value has not been set by the test. It is the default, and it also shows that writing
    // the bleeding reduction left the neighbouring shadow parameter alone.
    EXPECT_FLOAT_EQ(0.0001f, renderer.getGlobalParameter(dreDeferredRenderer::GP_DEBUG_VARIANCE_MIN)->getScalar());
    const PShaderParameterValue& mask =
        renderer.getGlobalParameter(dreDeferredRenderer::GP_CLOUD_SHADOW_MASK_SETTINGS)->getValue();
    EXPECT_EQ(PSHADERPARAM_CONSTANT, mask.m_kind);
    EXPECT_EQ(3, mask.m_format) << "four floats";
    EXPECT_FLOAT_EQ(1.0f, mask.m_payload.m_floats[3]);
}

TEST(dreDeferredRendererObjectTest, ALevelUnloadForgetsTheCapturedCameraAndTheAddedLights)
{
    dreDeferredRenderer renderer;
    // The first captureCamera call below stores its camera and later calls are ignored, until the
    // CaptureCamera switch asks for one more capture.
    ASSERT_TRUE(renderer.setBoolSwitch("OCCLUSIONDEBUG\\UseCapturedCamera", true));
    renderer.captureCamera(cameraAt(1.0f));
    ASSERT_TRUE(renderer.isCameraCaptured());
    renderer.captureCamera(cameraAt(2.0f));
    EXPECT_FLOAT_EQ(1.0f, xOf(renderer.getCapturedCamera())) << "a captured camera stays";
    // An explicit request captures again.
    ASSERT_TRUE(renderer.setBoolSwitch("OCCLUSIONDEBUG\\CaptureCamera", true));
    renderer.captureCamera(cameraAt(3.0f));
    EXPECT_FLOAT_EQ(3.0f, xOf(renderer.getCapturedCamera()));

    // Distinct non-null addresses are enough here, because the lists and slots used below only
    // store and compare light pointers. Code on this path that read through one of them would
    // crash the test.
    auto* lightA = reinterpret_cast<PLightNode*>(uintptr_t(0x10));
    auto* lightB = reinterpret_cast<PLightNode*>(uintptr_t(0x20));
    // The same light may be added twice. The list goes from A, B, A to B, A after one removal of
    // A; dropping every A would leave one entry, and dropping the last A would leave A in front.
    renderer.addLight(lightA);
    renderer.addLight(lightB);
    renderer.addLight(lightA);
    renderer.removeLight(lightA);
    // A light is also placed in the forced list, in shadow slot 0 and as the forced shadow light,
    // so that the unload has a pointer to clear in each place that can hold one.
    renderer.getForcedShadowLights().push_back(lightB);
    renderer.getShadowRenderer()->getShadowLightSlot(0).m_light = lightA;
    renderer.getShadowRenderer()->setForcedShadowLight(lightA);
    ASSERT_EQ(2u, renderer.getAddedLights().size());
    EXPECT_EQ(lightB, renderer.getAddedLights()[0]) << "the first occurrence goes, the order stays";
    EXPECT_EQ(lightA, renderer.getAddedLights()[1]);
    PShaderParameterGlobal* cellShading = renderer.getGlobalParameter(dreDeferredRenderer::GP_CELL_SHADING_LOOKUP);
    // An engine texture value is only stored, never followed.
    cellShading->setTexture(reinterpret_cast<PObject*>(uintptr_t(0x30)));

    renderer.onEngineEvent(levelEvent(Tarvel::wgaLevel::EVENT_DEACTIVATED));
    EXPECT_FALSE(renderer.isCameraCaptured());
    EXPECT_EQ(0u, renderer.getAddedLights().size());
    EXPECT_EQ(0u, renderer.getForcedShadowLights().size()) << "no light outlives its level in a shadow list";
    EXPECT_EQ(nullptr, renderer.getShadowRenderer()->getShadowLightSlot(0).m_light);
    EXPECT_EQ(nullptr, renderer.getShadowRenderer()->getForcedShadowLight());
    EXPECT_EQ(nullptr, cellShading->getTexture());
    // No new CaptureCamera request is made before this call. That camera 4 is stored shows that
    // the unload reset the captured state itself, and did not merely blank the camera.
    renderer.captureCamera(cameraAt(4.0f));
    EXPECT_FLOAT_EQ(4.0f, xOf(renderer.getCapturedCamera())) << "the next use captures again";
}

TEST(dreDeferredRendererObjectTest, AShadowReferenceOverrideLastsOneFrame)
{
    dreDeferredRenderer renderer;
    const float override[4] = {5.0f, 6.0f, 7.0f, 1.0f};
    const float culling[4] = {1.0f, 2.0f, 3.0f, 1.0f};
    // The override is used up by the next update: the first call yields x = 5 from the override,
    // and the second, given the same culling position, yields x = 1.
    renderer.setShadowReferenceOverride(override);
    renderer.updateShadowReference(culling);
    EXPECT_FLOAT_EQ(5.0f, renderer.getShadowReferencePosition()[0]);
    renderer.updateShadowReference(culling);
    EXPECT_FLOAT_EQ(1.0f, renderer.getShadowReferencePosition()[0]);
}

TEST(dreDeferredRendererObjectTest, TheSingleCameraViewSetHoldsTheCameraInItsFourViews)
{
    dreViewSet views;
    // View 3 starts with a leftover camera at x = 9. It must read 0 afterwards, which shows that
    // the function resets the views it does not fill instead of leaving old cameras in them.
    views.m_cameras[3] = cameraAt(9.0f);
    dreDeferredRenderer::s_makeSingleCameraViewSet(cameraAt(2.0f), views);
    EXPECT_EQ(1u, views.m_cameraCount);
    EXPECT_EQ(8u, views.m_jitterSampleCount);
    EXPECT_FLOAT_EQ(1.0f, views.m_jitterScale);
    for (uint32_t view = 0; view < dreViewSet::c_maxCameras; ++view)
    {
        // The camera count is 1, yet views 9, 10 and 11 need the camera as well as view 0. Code
        // that fills only the first m_cameraCount views would leave those three at the identity.
        const bool held = view == 0 || view == 9 || view == 10 || view == 11;
        EXPECT_FLOAT_EQ(held ? 2.0f : 0.0f, xOf(views.m_cameras[view])) << "view " << view;
    }
}

TEST(dreDeferredRendererObjectTest, TheFirstBlendRequestOfAFrameGoesThroughEvenWithoutTargets)
{
    // The limit depends on the target manager, so this test is valid only when no other test has
    // left one published. The fixture below clears the pointer in TearDown for that reason.
    ASSERT_EQ(nullptr, dreRenderTargetManager::s_instance);
    dreDeferredRenderer renderer;
    const PCamera camera;
    // With no targets the limit is 0, but the first request still gets index 0 and only the second
    // is refused with -1. The resize empties the queue, after which the next request is again a
    // first one.
    EXPECT_EQ(0u, dreDeferredRenderer::s_terrainBlendLimit(true));
    EXPECT_EQ(0, renderer.addTerrainBlendRequest(nullptr, camera, nullptr, nullptr));
    EXPECT_EQ(-1, renderer.addTerrainBlendRequest(nullptr, camera, nullptr, nullptr));
    renderer.onTargetsResized();
    EXPECT_EQ(0u, renderer.getTerrainBlendRequests().size()) << "a resize drops the queue";
    EXPECT_EQ(0, renderer.addTerrainBlendRequest(nullptr, camera, nullptr, nullptr));
}

// ---- On the graphics stand-in -------------------------------------------------------

class dreDeferredRendererTest : public PSSGDX11Test::LiveDeviceFixture
{
protected:
    // The order matters: the device comes first, then the options and the target manager are
    // published through their static pointers, and the renderer is built last, when everything it
    // may look up is in place.
    void SetUp() override
    {
        LiveDeviceFixture::SetUp();
        m_dev = createDevice(640, 360);
        m_options = std::make_unique<dreGraphicOptions>();
        dreGraphicOptions::s_instance = m_options.get();
        m_targets = std::make_unique<dreRenderTargetManager>();
        dreRenderTargetManager::s_instance = m_targets.get();
        m_renderer = std::make_unique<dreDeferredRenderer>();
    }
    // This runs in the reverse order of SetUp. The renderer goes while both static pointers are
    // still valid, each pointer is cleared before its object is destroyed, and the base fixture
    // finishes last, after the objects that use its device.
    void TearDown() override
    {
        m_renderer.reset();
        dreRenderTargetManager::s_instance = nullptr;
        m_targets.reset();
        dreGraphicOptions::s_instance = nullptr;
        m_options.reset();
        LiveDeviceFixture::TearDown();
    }

    // The render manager's resize: release the bindings, resize the targets,
    // then the two steps after it.
    void resize(uint32_t width, uint32_t height)
    {
        m_renderer->releaseRenderTargetBindings();
        // A failed ASSERT returns from this helper only, not from the calling test. The two steps
        // after it are then skipped and the test goes on with unbound targets.
        ASSERT_EQ(0, m_targets->resize(m_dev, width, height, 1.0f, 1.0f));
        m_renderer->onTargetsResized();
        m_renderer->bindRenderTargets();
    }
    PTexture* global(uint32_t index) const
    {
        // The cast is unchecked, so the index must name a global that holds either a PTexture or
        // null.
        return static_cast<PTexture*>(m_renderer->getGlobalParameter(index)->getTexture());
    }

    // Made by the base fixture's createDevice and not deleted here, unlike the three owned objects
    // below.
    PDX11RenderDevice* m_dev = nullptr;
    std::unique_ptr<dreGraphicOptions> m_options;
    std::unique_ptr<dreRenderTargetManager> m_targets;
    std::unique_ptr<dreDeferredRenderer> m_renderer;
};

TEST_F(dreDeferredRendererTest, AResizeBindsTheGlobalsAndTheShadowMapToTheNewTargets)
{
    // The first resize only creates targets to queue requests against. The second one, to 800 by
    // 600, is the resize whose effects are checked.
    resize(640, 360);
    const PCamera camera;
    // A dropped request is answered as a finished, failed copy, so that its
    // requester does not wait for it for good; one without a slot gets none.
    PSSG::PReadBackRequest* result = nullptr;
    // The return value is the request's place in the queue. The address of result is kept with the
    // request, so the variable must stay alive until the request is answered.
    ASSERT_EQ(0, m_renderer->addTerrainBlendRequest(nullptr, camera, &result, nullptr));
    ASSERT_EQ(1, m_renderer->addTerrainBlendRequest(nullptr, camera, nullptr, nullptr));
    resize(800, 600);
    EXPECT_EQ(0u, m_renderer->getTerrainBlendRequests().size()) << "requests for the old targets are dropped";
    ASSERT_NE(nullptr, result);
    EXPECT_TRUE(result->isDone());
    EXPECT_TRUE(result->hasFailed());
    // The answer object belongs to the requester once it has been written to its slot, so the test
    // has to free it.
    delete result;
    const Tarvel::dreShadowRenderer* shadows = m_renderer->getShadowRenderer();
    ASSERT_NE(nullptr, shadows);
    EXPECT_EQ(m_targets->m_shadowMaps, shadows->getShadowTarget());
    EXPECT_EQ(textureOf(m_targets->m_shadowMaps), shadows->getShadowMapTexture());
    // The G-buffer entries are tied to their globals by role and not by the order of the globals:
    // 0 is diffuse, 1 is material and 2 is normal. Reordering the targets means changing the
    // bindings with them.
    const struct
    {
        uint32_t m_global;
        PRenderTarget* m_target;
    } bound[] = {
        {dreDeferredRenderer::GP_BACKBUFFER_TEXTURE, m_targets->m_refraction},
        {dreDeferredRenderer::GP_BACKBUFFER_DEPTH, m_targets->m_refractionDepth},
        {dreDeferredRenderer::GP_GBUFFER_DIFFUSE, m_targets->m_gBuffer[0]},
        {dreDeferredRenderer::GP_GBUFFER_MATERIAL, m_targets->m_gBuffer[1]},
        {dreDeferredRenderer::GP_GBUFFER_DEPTH, m_targets->m_depth},
        {dreDeferredRenderer::GP_FINAL_DEPTH, m_targets->m_lightedSceneDepth},
        {dreDeferredRenderer::GP_GBUFFER_NORMAL, m_targets->m_gBuffer[2]},
        {dreDeferredRenderer::GP_SSAO_TEXTURE, m_targets->m_ssao},
    };
    for (const auto& b : bound)
    {
        // Without this check a target that was not created would match a global that was not
        // bound, since both would give null.
        ASSERT_NE(nullptr, textureOf(b.m_target));
        EXPECT_EQ(textureOf(b.m_target), global(b.m_global)) << dreDeferredRenderer::c_globalParameterNames[b.m_global];
        // The width proves that the bound texture dates from the second resize; a binding left
        // over from the first would be 640 wide.
        EXPECT_EQ(800u, textureOf(b.m_target)->getWidth());
    }
}

TEST_F(dreDeferredRendererTest, ThePassTexturesFollowTheTargetsAndAreDroppedBeforeAResize)
{
    // The particle passes' shader file: techniques that declare the textures
    // the renderer binds, made in the pass's own database.
    PDatabase* internal = PSSGResolverTest::makeDatabase(Tarvel::dreFullscreenPass::c_internalDatabaseName);
    // Both databases must exist under these names before initOnMainThread, because the passes look
    // their shader file up by name at that step and stay without an instance if they do not find
    // it.
    ASSERT_NE(nullptr, internal);
    PDatabase* shaders = PSSGResolverTest::makeDatabase("pp_upscale_particles.pgz");
    ASSERT_NE(nullptr, shaders);
    // The last one is a global, which every instance shares.
    const char* const textures[] = {"g_AdditiveHalfRes", "g_AdditiveFullRes", "g_Alpha", "g_downscaledDepth",
                                    "g_BlueNoiseTexture"};
    // Both techniques declare all five textures on purpose. When g_downscaledDepth is later found
    // null on the full pass, that is the renderer's choice and not the effect of a parameter the
    // technique lacks.
    for (const char* technique : {"tUpscaleParticles", "tUpscaleParticlesLow"})
    {
        PShaderGroup* group = PShaderGroup::create(shaders, technique, nullptr);
        ASSERT_NE(nullptr, group);
        // The count has to be set before the loop, which fills the definitions by index.
        group->setParameterCount(5);
        for (uint32_t i = 0; i < 5; ++i)
            ASSERT_EQ(PE_RESULT_NO_ERROR,
                      group->getParameterDefinitions()[i].set(CommonCore::tvTag(textures[i]), PSHADERPARAM_TEXTURE,
                                                              uint8_t(PDATATYPE_FLOAT4), 0, 0, nullptr));
        // The pass gets no shader programs. That is enough here, since the test inspects bindings
        // and issues no draw.
        ASSERT_EQ(PE_RESULT_NO_ERROR, group->setPassCount(1));
    }
    // The passes get their shader instances here, so this comes before the resize, whose last step
    // binds the target textures to those instances.
    m_renderer->initOnMainThread(nullptr, Tarvel::wcoClock());
    resize(640, 360);
    // Reads the texture a pass currently has under a parameter name. Null can mean no shader
    // instance, no such value or nothing bound, so a caller that expects null must know separately
    // that the instance exists.
    auto bound = [this](uint32_t pass, const char* parameter) -> PObject*
    {
        PShaderInstance* instance = m_renderer->getPass(pass)->getShaderInstance();
        const PShaderParameterValue* value =
            instance != nullptr ? instance->getValue(instance->getParameterIndex(CommonCore::tvTag(parameter)))
                                : nullptr;
        return value != nullptr ? value->getResource() : nullptr;
    };
    const uint32_t low = dreDeferredRenderer::FP_UPSCALE_PARTICLES_LOW;
    ASSERT_NE(nullptr, m_renderer->getPass(low)->getShaderInstance());
    // In the additive pair, index 0 is the half-resolution target and index 1 the full-resolution
    // one; swapping them would feed each shader input the wrong size.
    EXPECT_EQ(textureOf(m_targets->m_particlesAdditive[0]), bound(low, "g_AdditiveHalfRes"));
    EXPECT_EQ(textureOf(m_targets->m_particlesAdditive[1]), bound(low, "g_AdditiveFullRes"));
    EXPECT_EQ(textureOf(m_targets->m_particlesAlphaHDR), bound(low, "g_Alpha"));
    EXPECT_EQ(textureOf(m_targets->m_particleDepth), bound(low, "g_downscaledDepth"));
    EXPECT_EQ(textureOf(m_targets->m_particlesAlphaHDR), bound(dreDeferredRenderer::FP_UPSCALE_PARTICLES, "g_Alpha"));
    EXPECT_EQ(nullptr, bound(dreDeferredRenderer::FP_UPSCALE_PARTICLES, "g_downscaledDepth"))
        << "only the low-resolution pass reads the particle depth";
    EXPECT_EQ(nullptr, m_renderer->getPass(dreDeferredRenderer::FP_FILL_BACKGROUND)->getShaderInstance())
        << "a pass whose file is not loaded stays without instance";

    // Before the targets go, nothing points at them any more.
    m_renderer->releaseRenderTargetBindings();
    // The loop stops at 4 because the fifth name is the shared blue noise texture, which is not a
    // render target and must survive the release.
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(nullptr, bound(low, textures[i])) << textures[i];
    PShaderInstance* instance = m_renderer->getPass(low)->getShaderInstance();
    // The address is compared, so the instance must still refer to the global's own value. An
    // equal copy would fail, because it would no longer follow later changes to the global.
    EXPECT_EQ(&m_renderer->getGlobalParameter(dreDeferredRenderer::GP_BLUE_NOISE)->getValue(),
              instance->getValue(instance->getParameterIndex(CommonCore::tvTag("g_BlueNoiseTexture"))))
        << "a shared global stays shared";
    // The steps are written out instead of calling resize(), since the release has already been
    // done and checked above.
    ASSERT_EQ(0, m_targets->resize(m_dev, 320, 180, 1.0f, 1.0f));
    m_renderer->onTargetsResized();
    m_renderer->bindRenderTargets();
    EXPECT_EQ(textureOf(m_targets->m_particlesAlphaHDR), bound(low, "g_Alpha"));

    // The groups' device states go before the device does.
    m_renderer.reset();
    // The shader databases can go only after the renderer, whose passes hold instances of their
    // groups. TearDown resets the renderer pointer again, which does nothing on an empty one.
    PLinkResolver::destroyDatabase(shaders);
    PLinkResolver::destroyDatabase(internal);
}

TEST_F(dreDeferredRendererTest, TheBlendRequestLimitFollowsTheCapAndTheUndergrowthQuality)
{
    const struct
    {
        int32_t m_quality;
        bool m_capped;
        int32_t m_accepted; // requests taken before the first -1
    } cases[] = {{2, true, 6}, {2, false, 32}, {3, true, 16}, {3, false, 64}};
    // Each case calls resize, which also empties the queue, so counting starts at 0 every time and
    // requests from the previous case do not use up the limit.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "quality " << c.m_quality << (c.m_capped ? " capped" : ""));
        // The same quality goes to the options and to the target manager, so the two agree
        // whichever of them a step consults.
        m_options->setUndergrowthDistanceQuality(c.m_quality);
        Tarvel::dreRenderTargetQualities qualities;
        qualities.m_undergrowthDistanceQuality = c.m_quality;
        m_targets->setQualities(qualities);
        resize(640, 360);
        // The cap is set after the resize and still takes effect, so the limit must be worked out
        // when a request is added and not fixed when the targets are made.
        m_renderer->setTerrainBlendCap(c.m_capped);
        const PCamera camera;
        // Accepted requests are numbered without gaps. For quality 2 with the cap, six calls
        // return 0 to 5 and the seventh returns -1.
        for (int32_t i = 0; i < c.m_accepted; ++i)
            ASSERT_EQ(i, m_renderer->addTerrainBlendRequest(nullptr, camera, nullptr, nullptr));
        EXPECT_EQ(-1, m_renderer->addTerrainBlendRequest(nullptr, camera, nullptr, nullptr));
    }
}

TEST_F(dreDeferredRendererTest, TheReadBackIsNullInTheFirstFrameAndWaitedForInTheSecond)
{
    resize(640, 360);
    // The next line indexes with size minus one, which would wrap around to a huge unsigned index
    // on an empty chain.
    ASSERT_FALSE(m_targets->m_depthDownscale.empty());
    PRenderTarget* smallest = m_targets->m_depthDownscale[m_targets->m_depthDownscale.size() - 1];
    // No copy is stored with x = -1, so this value in the variable means that no read-back has
    // written a camera to it.
    PCamera camera = cameraAt(-1.0f);

    // Frame 1: nothing to read; the G-buffer starts the first copy.
    EXPECT_EQ(nullptr, m_renderer->getOcclusionReadback(true, camera));
    PReadBackRequest* first = m_dev->createReadBackRequest(smallest, m_targets->m_depthWork[0]);
    ASSERT_NE(nullptr, first);
    // The camera is stored together with the copy and handed out with it, so the depth is used
    // with the view it was drawn from and not with the current frame's. The local pointer is kept
    // only to watch the request's state.
    m_renderer->setOcclusionCopy(first, cameraAt(1.0f));
    EXPECT_FALSE(first->poll(false)) << "the device has not moved on yet";

    // Frame 2: the first copy is not done by itself, so it is waited for.
    EXPECT_EQ(m_targets->m_depthWork[0], m_renderer->getOcclusionReadback(true, camera));
    EXPECT_TRUE(first->isDone());
    // The caller's camera changed from -1 to 1, the camera stored with the copy that was just
    // returned.
    EXPECT_FLOAT_EQ(1.0f, xOf(camera));
    PReadBackRequest* second = m_dev->createReadBackRequest(smallest, m_targets->m_depthWork[1]);
    ASSERT_NE(nullptr, second);
    m_renderer->setOcclusionCopy(second, cameraAt(2.0f));

    // Frame 3: the first copy, finished, is read without waiting; the second
    // is left alone.
    EXPECT_EQ(m_targets->m_depthWork[0], m_renderer->getOcclusionReadback(true, camera));
    // Had the call waited for the newer copy, it would be done by now. While an older finished
    // copy is available, its result is returned again instead of stalling.
    EXPECT_FALSE(second->isDone());
    // Two frames on, the second copy has completed by itself.
    ASSERT_TRUE(m_dev->endFrame());
    ASSERT_TRUE(m_dev->endFrame());
    EXPECT_EQ(m_targets->m_depthWork[1], m_renderer->getOcclusionReadback(true, camera));
    EXPECT_TRUE(second->isDone());
    EXPECT_FLOAT_EQ(2.0f, xOf(camera));
}

TEST_F(dreDeferredRendererTest, AFailedCopyIsNeverReadBack)
{
    resize(640, 360);
    PCamera camera = cameraAt(-1.0f);
    // This uses up the first frame, which answers null in any case. The null results further down
    // can then only come from the failed copy.
    EXPECT_EQ(nullptr, m_renderer->getOcclusionReadback(true, camera));
    // A copy without a staging resource completes as failed.
    auto* failing = new PReadBackRequest(PDX11DeviceAccess{}, m_targets->m_depthWork[0], 0, 0, nullptr);
    m_renderer->setOcclusionCopy(failing, cameraAt(1.0f));
    EXPECT_EQ(nullptr, m_renderer->getOcclusionReadback(true, camera));
    EXPECT_TRUE(failing->hasFailed());
    EXPECT_FLOAT_EQ(-1.0f, xOf(camera)) << "the camera is left alone";
    // The previous call reached the request by waiting for it, while this one finds it already
    // completed. Both routes have to check for failure, because a failed copy also counts as done.
    EXPECT_EQ(nullptr, m_renderer->getOcclusionReadback(true, camera)) << "nor later, when it is found finished";
}

TEST_F(dreDeferredRendererTest, TheOcclusionWidthSwitchRebuildsTheDepthChainOnlyForAUsableChange)
{
    resize(640, 360);
    // The chain length at the default threshold is the baseline; it must stay the same for ignored
    // values and grow by one for the accepted one.
    const uint32_t levels = m_targets->m_depthDownscale.size();
    const char* const name = "OCCLUSIONDEBUG\\DownscaledZBufferWidthThreshold";
    int32_t width = 0;
    ASSERT_TRUE(m_renderer->getIntSwitch(name, width));
    EXPECT_EQ(128, width);
    // 1, 0 and -5 are too small to use, and 128 is the value already in force. The setter still
    // returns true for all four, so only the width and the chain length show that nothing was
    // rebuilt.
    for (int32_t ignored : {1, 0, -5, 128})
    {
        ASSERT_TRUE(m_renderer->setIntSwitch(name, ignored));
        EXPECT_EQ(128u, m_renderer->getOcclusionBufferWidth()) << ignored;
        EXPECT_EQ(levels, m_targets->m_depthDownscale.size()) << ignored;
    }
    ASSERT_TRUE(m_renderer->setIntSwitch(name, 64));
    EXPECT_EQ(64u, m_renderer->getOcclusionBufferWidth());
    ASSERT_EQ(levels + 1, m_targets->m_depthDownscale.size()) << "one level more for half the width";
    // Halving 640 gives 320, 160, 80 and 40. At a threshold of 128 the chain ends at 80; at 64
    // that is still too wide, so one more level of 40 is added at the old end index.
    EXPECT_EQ(40u, m_targets->m_depthDownscale[levels]->getWidth());
}

TEST_F(dreDeferredRendererTest, TheParticleGeometryBuffersAreMadeOnTheMainThreadStep)
{
    const Tarvel::wcoClock clock;
    m_renderer->initOnMainThread(nullptr, clock);
    ASSERT_NE(nullptr, m_renderer->getParticleGeometry());
    ASSERT_NE(nullptr, m_renderer->getOpaqueParticleGeometry());
    // In decimal these are 8388608 and 2097152, so the opaque particles get a quarter of the
    // capacity of the others.
    EXPECT_EQ(0x800000u, m_renderer->getParticleGeometry()->getVertexCapacity());
    EXPECT_EQ(0x200000u, m_renderer->getOpaqueParticleGeometry()->getVertexCapacity());
    EXPECT_EQ(m_renderer->getLightRenderer(), Tarvel::dreLightRenderer::s_instance);
}

// ---- The split-sum BRDF table --------------------------------------------------------

// The table's pair for a roughness and a view cosine, computed here in
// double precision with the half vector built straight from the sample
// angles (the tangent frame of the up normal only turns the sample circle).
void referenceBRDF(double roughness, double cosine, double& a, double& b)
{
    const double pi = 3.14159265358979323846;
    // The normal is the z axis and the view vector lies in the xz plane, so its y part is zero.
    // The y part of the half vector is therefore not needed in any dot product below.
    const double vx = std::sqrt(1.0 - cosine * cosine);
    const double vz = cosine;
    const double alpha4 = std::pow(roughness, 4.0);
    // The floor on the squared roughness keeps k at 0.0032 or more. Without it, roughness 0 and
    // cosine 0 would make the first factor of the denominator of g zero.
    const double k = std::max(roughness * roughness, 0.0064) / 2.0;
    a = 0.0;
    b = 0.0;
    for (int i = 0; i < 64; ++i)
    {
        for (int j = 0; j < 64; ++j)
        {
            const double phi = 2.0 * pi * (i / 64.0);
            // t runs from 0 to 63/64 and does not reach 1. At roughness 0 the next line divides 1
            // - t by itself, which gives 1 for every sample here but would be 0/0 at t = 1.
            const double t = j / 64.0;
            const double cosTheta = std::sqrt((1.0 - t) / ((alpha4 - 1.0) * t + 1.0));
            const double sinTheta = std::sqrt(1.0 - cosTheta * cosTheta);
            const double hx = sinTheta * std::cos(phi);
            const double hz = cosTheta;
            const double vh = vx * hx + vz * hz;
            // This is the z part of the view vector mirrored about the half vector. Since the
            // normal is z, it is also the cosine between the normal and the light, and the other
            // parts are not needed.
            const double lz = 2.0 * vh * hz - vz;
            const double nl = std::min(std::max(lz, 0.0), 1.0);
            // Light directions at or below the surface add nothing, but they still count in the
            // division by 4096. Averaging only the accepted samples would make the result too
            // bright.
            if (nl <= 0.0)
                continue;
            const double vhc = std::min(std::max(vh, 0.0), 1.0);
            const double g = 0.25 / (((1.0 - k) * cosine + k) * ((1.0 - k) * nl + k));
            // The normal distribution does not appear because it cancels against the density the
            // half vectors are drawn with. The lower bound on hz prevents a division by zero for
            // half vectors that lie in the surface.
            const double weight = 4.0 * g * vhc * nl / std::max(std::min(hz, 1.0), 0.0001);
            const double fresnel = std::pow(1.0 - vhc, 5.0);
            // Schlick's Fresnel term is split so that reflectance can be applied later: a is the
            // factor on the reflectance at normal incidence and b is the part added to it. At
            // roughness 0 and cosine 1, each sample has weight 1 and fresnel 0, giving a = 1 and b
            // = 0.
            a += (1.0 - fresnel) * weight;
            b += fresnel * weight;
        }
    }
    // 4096 is the 64 by 64 sample count. The clamp keeps both sums in the range an unsigned
    // normalised 16-bit channel can hold.
    a = std::min(std::max(a / 4096.0, 0.0), 1.0);
    b = std::min(std::max(b / 4096.0, 0.0), 1.0);
}

class dreIntegrateBRDFTest : public InitialiseTest::KitFixture
{
protected:
    // The library must be running before databases or textures are made. A failed assertion in
    // SetUp makes the test framework skip the test body.
    void SetUp() override { ASSERT_EQ(PE_RESULT_NO_ERROR, PSSG::initialize()); }

    Tarvel::uprTestFolder m_folder;
};

TEST_F(dreIntegrateBRDFTest, TheGeneratedTableLoadsBackWithItsSizeFormatAndValues)
{
    const std::string location = "file:" + m_folder.root();
    ASSERT_EQ(PE_RESULT_NO_ERROR,
              dreDeferredRenderer::generateIntegrateBRDF(dreDeferredRenderer::c_integrateBRDFFile, location.c_str()))
        << PError::getLastError();
    // Id 0 means that no database of that name is loaded. This matters for the load below: its
    // contents must come from the written file and not from a copy the generator left in memory.
    EXPECT_EQ(0u, PLinkResolver::findDatabaseIdByName(dreDeferredRenderer::c_integrateBRDFFile))
        << "the generator unloads its database";

    uint32_t id = 0;
    const std::string path = location + "/" + dreDeferredRenderer::c_integrateBRDFFile;
    ASSERT_EQ(PE_RESULT_NO_ERROR, Extra::loadDatabase(path.c_str(), &id, false, true)) << PError::getLastError();
    // The lock stays in scope to the end of the test, because the texture and the texel pointer
    // taken below belong to the locked database.
    PDatabaseReadLock lock(id, true);
    ASSERT_NE(nullptr, lock.getDatabase());
    // The cast gives null both when the link finds nothing and when it finds an object of another
    // type, so the single assertion after it covers both.
    auto* texture = dynamic_cast<PTexture*>(lock.getDatabase()->link("texture"));
    ASSERT_NE(nullptr, texture);
    EXPECT_EQ(128u, texture->getWidth());
    EXPECT_EQ(32u, texture->getHeight());
    EXPECT_EQ(PTexture::PE_TEXEL_FORMAT_R16G16_UNORM, texture->getTexelFormat());
    // This pins the format's number as well as its name, so renumbering the enumeration would be
    // noticed here.
    EXPECT_EQ(6, int(texture->getTexelFormat()));
    EXPECT_EQ(1u, texture->getMipCount());
    const uint8_t* texels = texture->getLevelData(0);
    ASSERT_NE(nullptr, texels);

    const struct
    {
        uint32_t m_row;    // cosine row / 31
        uint32_t m_column; // roughness column / 127
    } samples[] = {{0, 0}, {31, 0}, {31, 127}, {16, 40}, {5, 100}, {1, 3}};
    for (const auto& s : samples)
    {
        SCOPED_TRACE(::testing::Message() << "row " << s.m_row << ", column " << s.m_column);
        double a = 0.0;
        double b = 0.0;
        // Dividing by 127 and 31, not by 128 and 32, puts the last column and row exactly at 1.0,
        // so the table's edges hold the end values themselves.
        referenceBRDF(s.m_column / 127.0, s.m_row / 31.0, a, b);
        uint16_t stored[2] = {};
        // Rows are packed without padding, with four bytes per texel: a in the first 16 bits and b
        // in the next. Row 16, column 40 starts at byte (16 * 128 + 40) * 4 = 8352.
        std::memcpy(stored, texels + (s.m_row * 128u + s.m_column) * 4u, sizeof(stored));
        // Truncation of nearly equal sums may land one unit apart.
        EXPECT_NEAR(double(uint16_t(a * 65535.0)), double(stored[0]), 1.0);
        EXPECT_NEAR(double(uint16_t(b * 65535.0)), double(stored[1]), 1.0);
    }
    // With roughness 0 and cosine 0 the half vector equals the normal and is at right angles to
    // the view, so the light cosine is 0 and every sample is skipped. Both sums stay exactly 0,
    // hence no tolerance here.
    EXPECT_EQ(0u, uint32_t(texels[0]) + texels[1] + texels[2] + texels[3]) << "a smooth surface seen edge-on";
}

TEST_F(dreIntegrateBRDFTest, OnlyATableOfItsOwnShapeIsFilled)
{
    PTexture texture(nullptr, "texture");
    // Each of the two attempts is wrong in one respect only: first the width with the right
    // format, then the format with the right size. Each check is thus shown to refuse the texture
    // by itself.
    ASSERT_EQ(PE_RESULT_NO_ERROR, texture.setSizeAndFormat(64, 32, PTexture::PE_TEXEL_FORMAT_R16G16_UNORM, 1, false));
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, dreDeferredRenderer::s_fillIntegrateBRDF(texture));
    ASSERT_EQ(PE_RESULT_NO_ERROR,
              texture.setSizeAndFormat(128, 32, PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM, 1, false));
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, dreDeferredRenderer::s_fillIntegrateBRDF(texture));
}

} // namespace
