// The render manager: what it makes and frees, the render ratio and the
// resize flag, the constants the property switches and the frame write, the
// draw-3D rule of a frame, the engine events, the option tables, the
// asynchronous capture's event and the labels of the LOD validation.
#include "engine/display/displayrender/frame/dreRenderManager.h"

#include "common/utilitythreading/uthTask.h"

#include "engine/appli/appTarvelInterface.h"
#include "engine/display/displayrender/draw/dreFullscreenPass.h"
#include "engine/display/displayrender/frame/cdCommonDisplay.h"
#include "engine/display/displayrender/frame/dreGraphicOptions.h"
#include "engine/display/displayrender/frame/dreRenderFrameData.h"
#include "engine/display/displayrender/frame/dreRenderTargetManager.h"
#include "engine/display/displayrender/frame/dreScreenshotHelper.h"
#include "engine/display/displayrender/frame/dreShaderDebugPass.h"
#include "engine/display/displayrender/lighting/dreCubemapRenderer.h"
#include "engine/display/displayrender/lighting/dreNightDayManager.h"
#include "engine/world/worldcore/wcoClock.h"
#include "engine/world/worldcore/wcoPlatform.h"
#include "engine/world/worldgame/wgaLevel.h"
#include "platform/win32/plHandle.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/init/PSSGInitialise.h"
#include "scenegraph/render/PSSGTextureStreamingManager.h"

#include "tests/scenegraph/PSSGInitialiseTestSupport.h"
#include "tests/scenegraph/dx11/PSSGDX11TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace
{
using namespace Tarvel;

class dreRenderManagerTest : public InitialiseTest::KitFixture
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, PSSG::initialize());
        dreGraphicOptions::s_instance = &m_options;
        dreRenderTargetManager::s_instance = m_targets.get();
        m_targets->setDirty(false);
        ASSERT_NE(nullptr, dreRenderManager::s_create());
        m_manager = dreRenderManager::s_instance;
    }
    void TearDown() override
    {
        dreRenderManager::s_destroy();
        m_targets.reset();
        dreRenderTargetManager::s_instance = nullptr;
        dreGraphicOptions::s_instance = nullptr;
        wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Game);
        KitFixture::TearDown();
    }

    // One frame without a level; the request as the manager completed it.
    dreFrameRenderRequest renderFrame()
    {
        dreFrameRenderRequest request;
        delete m_manager->render(nullptr, request, nullptr);
        return request;
    }

    dreGraphicOptions m_options;
    std::unique_ptr<dreRenderTargetManager> m_targets = std::make_unique<dreRenderTargetManager>();
    dreRenderManager* m_manager = nullptr;
};

TEST_F(dreRenderManagerTest, CreationMakesItsObjectsAndDestructionFreesThemAll)
{
    EXPECT_EQ(&m_manager->getRenderConstants(), dreRenderConstants::s_current);
    EXPECT_NE(nullptr, m_manager->getRenderer());
    EXPECT_NE(nullptr, m_manager->getPostProcManager());
    EXPECT_NE(nullptr, m_manager->getWaterSimulation());
    EXPECT_NE(nullptr, m_manager->getScreenshotRequest());
    EXPECT_NE(nullptr, m_manager->getScreenshotHelper());
    EXPECT_EQ(m_manager->getCubemapRenderer(), dreCubemapRenderer::s_instance);
    EXPECT_NE(0u, PSSG::PLinkResolver::findDatabaseIdByName(dreFullscreenPass::c_internalDatabaseName));
    const uint32_t internalId = PSSG::PDatabase::getInternalDatabaseID();
    {
        PSSG::PDatabaseReadLock lock(internalId, true);
        ASSERT_NE(nullptr, lock.getDatabase());
        PSSG::PObject* object = lock.getDatabase()->link(dreNightDayManager::c_objectName);
        ASSERT_NE(nullptr, object);
        EXPECT_TRUE(object->isTypeOf(&dreNightDayManager::s_element));
        EXPECT_EQ(m_manager->getNightDayManager(), object);
    }
    uint32_t width = 0;
    uint32_t height = 0;
    m_manager->getScreenshotBufferResolution(width, height);
    EXPECT_EQ(3840u, width);
    EXPECT_EQ(2160u, height);

    const uint32_t listeners = wgaEngineEventListener::s_getListenerCount();
    dreRenderManager::s_destroy();
    m_manager = nullptr;
    EXPECT_EQ(nullptr, dreRenderManager::s_instance);
    EXPECT_EQ(nullptr, dreRenderConstants::s_current);
    EXPECT_EQ(nullptr, dreCubemapRenderer::s_instance);
    EXPECT_LT(wgaEngineEventListener::s_getListenerCount(), listeners) << "the manager left the listeners";
    EXPECT_EQ(0u, PSSG::PLinkResolver::findDatabaseIdByName(dreFullscreenPass::c_internalDatabaseName));
    PSSG::PDatabaseReadLock lock(internalId, true);
    EXPECT_EQ(nullptr, lock.getDatabase()->link(dreNightDayManager::c_objectName));
}

TEST_F(dreRenderManagerTest, TheConstantsStartWithTheirValues)
{
    const dreRenderConstants& c = m_manager->getRenderConstants();
    EXPECT_EQ(-1.0f, c.shaderDebug);
    EXPECT_EQ(1000.0f, c.levelValue);
    EXPECT_EQ(512.0f, c.pixelByMeter);
    EXPECT_EQ(1.0f, c.levelVector0[3]);
    EXPECT_EQ(1.0f, c.renderScale);
    EXPECT_EQ(1.0f, c.perspectiveCamera);
    const float selection[4] = {0.5f, 0.3f, 0.9f, 0.4f};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(selection[i], c.selectionColor[i]);
        EXPECT_EQ(1.0f, c.wireframeColor[i]);
    }
}

TEST_F(dreRenderManagerTest, ARatioChangeMarksTheResizeAndLevelEvent9RestoresIt)
{
    m_manager->getRatio().set(1.0f);
    EXPECT_FALSE(m_targets->isDirty()) << "the current value changes nothing";
    m_manager->getRatio().set(1.0f, 0.5f);
    EXPECT_TRUE(m_targets->isDirty()) << "one axis differs";
    m_targets->setDirty(false);
    m_manager->getRatio().set(0.8f);
    EXPECT_TRUE(m_targets->isDirty());
    EXPECT_EQ(1.0f, m_manager->getRatio().getPreviousX());
    EXPECT_EQ(0.5f, m_manager->getRatio().getPreviousY());

    m_targets->setDirty(false);
    wgaEngineEventListener::s_broadcast(WGA_EVENT_CATEGORY_LEVEL, wgaLevel::EVENT_OVERRIDE_ACTIVATED);
    float x = 0.0f;
    float y = 0.0f;
    m_manager->getRenderRatio(x, y);
    EXPECT_EQ(1.0f, x);
    EXPECT_EQ(0.5f, y);
    EXPECT_TRUE(m_targets->isDirty());
    EXPECT_TRUE(dreRenderManager::s_historyReset);
    // Once restored, a second restore finds the pairs equal.
    m_targets->setDirty(false);
    EXPECT_FALSE(m_manager->getRatio().restore());
    EXPECT_FALSE(m_targets->isDirty());
}

TEST_F(dreRenderManagerTest, PlayerSettingsAndTheProfilerSwitchSetTheRatio)
{
    m_manager->applyPlayerGraphicSettings(0.5f, 1.25f, true);
    EXPECT_FLOAT_EQ(0.85f, m_manager->getRatio().getX());
    EXPECT_FLOAT_EQ(0.85f, m_manager->getRatio().getY());
    EXPECT_EQ(1.25f, m_manager->getBrightness());
    bool hdr = true;
    ASSERT_TRUE(m_manager->getBoolSwitch("OPTION\\SupportHdr", hdr));
    EXPECT_FALSE(hdr) << "never on the stand-in";

    m_manager->setReduceRenderRatio(true);
    EXPECT_FLOAT_EQ(0.3f, m_manager->getRatio().getX());
    m_manager->setReduceRenderRatio(true);
    m_manager->setReduceRenderRatio(false);
    EXPECT_FLOAT_EQ(0.85f, m_manager->getRatio().getX()) << "the kept value, not the reduced one";
    m_manager->setReduceRenderRatio(false);
    EXPECT_FLOAT_EQ(0.85f, m_manager->getRatio().getX());

    float ratio = 0.0f;
    ASSERT_TRUE(m_manager->setFloatSwitch("OPTION\\RenderRatio", 0.6f));
    ASSERT_TRUE(m_manager->getFloatSwitch("OPTION\\RenderRatio", ratio));
    EXPECT_FLOAT_EQ(0.6f, ratio);
    EXPECT_FLOAT_EQ(0.6f, m_manager->getRatio().getY()) << "both axes";
}

TEST_F(dreRenderManagerTest, ColourSwitchesKeepTheirOwnAlpha)
{
    const float wireframe[4] = {0.1f, 0.2f, 0.3f, 0.2f};
    ASSERT_TRUE(m_manager->setVectorSwitch("VIEWDEBUG\\WireframeColor", wireframe));
    const dreRenderConstants& c = m_manager->getRenderConstants();
    EXPECT_EQ(0.3f, c.wireframeColor[2]);
    EXPECT_EQ(1.0f, c.wireframeColor[3]) << "the wireframe stays opaque";

    const float selection[4] = {1.0f, 0.0f, 0.0f, 0.9f};
    ASSERT_TRUE(m_manager->setVectorSwitch("VIEWDEBUG\\SelectionColor", selection));
    EXPECT_EQ(1.0f, c.selectionColor[0]);
    EXPECT_EQ(0.4f, c.selectionColor[3]) << "the colour keeps the alpha";
    ASSERT_TRUE(m_manager->setFloatSwitch("VIEWDEBUG\\SelectionAlpha", 0.7f));
    EXPECT_EQ(0.7f, c.selectionColor[3]);

    float value[4] = {};
    EXPECT_FALSE(m_manager->getVectorSwitch("VIEWDEBUG\\NoSuchColor", value));
    EXPECT_FALSE(m_manager->setBoolSwitch("RENDER\\NoSuchSwitch", true));
}

// The service interface's property table reaches the manager's switches by
// their value type, and answers nothing for them without a manager.
TEST_F(dreRenderManagerTest, ThePropertyTableForwardsToTheManager)
{
    appTarvelInterface service(nullptr);
    ASSERT_TRUE(service.setFloatProperty("VIEWDEBUG\\PixelByMeter", 256.0f));
    EXPECT_EQ(256.0f, m_manager->getRenderConstants().pixelByMeter);
    ASSERT_TRUE(service.setBoolProperty("RENDER\\DisableTrees", true));
    EXPECT_TRUE(m_manager->m_disableTrees);
    int32_t esram = 5;
    ASSERT_TRUE(service.setIntProperty("RENDER\\EnabledESRAM", 1));
    ASSERT_TRUE(service.getIntProperty("RENDER\\EnabledESRAM", esram));
    EXPECT_EQ(0, esram) << "written values are ignored";
    bool logged = true;
    ASSERT_TRUE(service.setBoolProperty("RENDER\\LogESRAM", true));
    ASSERT_TRUE(service.getBoolProperty("RENDER\\LogESRAM", logged));
    EXPECT_FALSE(logged);
    EXPECT_FALSE(m_manager->isUsingCommandLists()) << "the ESRAM log turns command lists off";

    dreRenderManager::s_destroy();
    m_manager = nullptr;
    float value = 3.0f;
    EXPECT_FALSE(service.getFloatProperty("VIEWDEBUG\\PixelByMeter", value));
    EXPECT_EQ(3.0f, value);
}

TEST_F(dreRenderManagerTest, TheFrameWritesItsConstantsAndDecidesWhetherTheSceneIsDrawn)
{
    m_options.setTAA(true);
    EXPECT_TRUE(renderFrame().m_draw3D);
    EXPECT_EQ(4.0f, m_manager->getRenderConstants().taaSampleWeight);
    m_options.setTAA(false);
    (void)renderFrame();
    EXPECT_EQ(1.0f, m_manager->getRenderConstants().taaSampleWeight);
    // Undergrowth quality 2: factor 1, one level unit.
    EXPECT_FLOAT_EQ(1.0f * 100.0f - 800.0f, m_manager->getRenderConstants().undergrowthValue);

    // The post-process hides the scene only with the flag, a count of at
    // least 1 and no forced render; a running capture draws it anyway.
    drePostProcManager* post = m_manager->getPostProcManager();
    post->setHideScene(true, 0, false);
    EXPECT_TRUE(renderFrame().m_draw3D);
    post->setHideScene(true, 1, true);
    EXPECT_TRUE(renderFrame().m_draw3D);
    post->setHideScene(true, 1, false);
    EXPECT_FALSE(renderFrame().m_draw3D);
    m_manager->getScreenshotHelper()->arm(nullptr);
    EXPECT_TRUE(renderFrame().m_draw3D);
    post->setHideScene(false, 0, false);

    // The request carries the particle and transient-layer switches.
    m_manager->setUpdateParticles(false);
    ASSERT_TRUE(m_manager->setBoolSwitch("RENDER\\DisableRenderTransient", true));
    const dreFrameRenderRequest request = renderFrame();
    EXPECT_FALSE(request.m_updateParticles);
    EXPECT_FALSE(request.m_renderTransientLayer);

    // The frame's ripples go with the frame: the queue never grows.
    dreWaterImpulseList* ripples = m_manager->getWaterImpulses();
    ASSERT_NE(nullptr, ripples);
    ripples->setEnabled(true);
    const float ripple[4] = {0.5f, 0.25f, 1.0f, 0.0f};
    ripples->add(ripple);
    EXPECT_EQ(1u, ripples->size());
    (void)renderFrame();
    EXPECT_EQ(0u, ripples->size());

    // A frame clears the history reset that a reset raised.
    m_manager->resetHistory();
    EXPECT_TRUE(dreRenderManager::s_historyReset);
    (void)renderFrame();
    EXPECT_FALSE(dreRenderManager::s_historyReset);
}

TEST_F(dreRenderManagerTest, EngineEventsReachTheirTargets)
{
    // Level 8: the level's particle parameters are forgotten.
    const float channels[4] = {1, 2, 3, 4};
    m_manager->setParticleChannels(channels, 4);
    wgaEngineEventListener::s_broadcast(WGA_EVENT_CATEGORY_LEVEL, wgaLevel::EVENT_DEACTIVATED);
    EXPECT_EQ(nullptr, m_manager->getParticleChannels());
    EXPECT_EQ(0u, m_manager->getParticleChannelCount());

    // Level 7 and 10 reset the history.
    for (int32_t id : {int32_t(wgaLevel::EVENT_ACTIVATED), int32_t(wgaLevel::EVENT_OVERRIDE_DEACTIVATED)})
    {
        dreRenderManager::s_historyReset = false;
        const uint32_t before = m_manager->getPostProcManager()->getHistoryInvalidations();
        wgaEngineEventListener::s_broadcast(WGA_EVENT_CATEGORY_LEVEL, id);
        EXPECT_TRUE(dreRenderManager::s_historyReset) << id;
        EXPECT_EQ(before + 1, m_manager->getPostProcManager()->getHistoryInvalidations()) << id;
        EXPECT_TRUE(m_manager->getNightDayManager()->isDirty()) << id;
    }

    // The cloud library after its reload (kind 1), not before (kind 0).
    char clouds[] = "cloud_textures.kli";
    wgaEngineEventListener::s_broadcast(WGA_EVENT_CATEGORY_LIBRARY, 0, clouds);
    EXPECT_EQ(0u, m_manager->getNightDayManager()->getCloudReloadCount());
    wgaEngineEventListener::s_broadcast(WGA_EVENT_CATEGORY_LIBRARY, 1, clouds);
    EXPECT_EQ(1u, m_manager->getNightDayManager()->getCloudReloadCount());

    // Texture quality: the streaming level follows.
    m_options.setTextureQuality(4);
    wgaEngineEventListener::s_broadcast(WGA_EVENT_CATEGORY_GRAPHIC_OPTIONS, 0);
    EXPECT_EQ(3, PSSG::PTextureStreamingManager::s_get().getQualityLevel());
    m_options.setTextureQuality(2);
    wgaEngineEventListener::s_broadcast(WGA_EVENT_CATEGORY_GRAPHIC_OPTIONS, 0);
    EXPECT_EQ(1, PSSG::PTextureStreamingManager::s_get().getQualityLevel());
}

TEST(dreRenderManagerTables, TheStreamingLevelOfEachTextureQuality)
{
    const struct
    {
        int32_t quality;
        int32_t level;
    } cases[] = {{-3, 2}, {-1, 2}, {0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 2}, {100, 2}};
    for (const auto& c : cases)
        EXPECT_EQ(c.level, dreRenderManager::s_textureStreamingLevel(c.quality)) << c.quality;
}

TEST(dreRenderManagerTables, TheValidationLabelsCarryTheSingleByteDegreeSign)
{
    char label[64];
    dreRenderManager::s_undergrowthLabel(label, sizeof(label), 3);
    EXPECT_STREQ("undergrowth param n\xB0 3", label);
    EXPECT_EQ(std::strlen("undergrowth param n") + 3, std::strlen(label)) << "one byte for the sign";
    dreRenderManager::s_treeModelLabel(label, sizeof(label), 12);
    EXPECT_STREQ("tree model n\xB0 12", label);
}

TEST_F(dreRenderManagerTest, TheCaptureEventIsMadeOnceResetAndHandedOut)
{
    EXPECT_EQ(nullptr, m_manager->getCaptureEvent());
    Platform::plHandle first = nullptr;
    ASSERT_EQ(0, m_manager->requestAsyncCapture(nullptr, first));
    ASSERT_NE(nullptr, first);
    EXPECT_TRUE(m_manager->getScreenshotHelper()->isBusy());
    EXPECT_EQ(Platform::plWaitResult::Timeout, Platform::plWaitForObject(first, 0)) << "reset when armed";

    // Signalled when a capture ends; the next request resets the same event.
    ASSERT_TRUE(Platform::plSetEvent(first));
    Platform::plHandle second = nullptr;
    ASSERT_EQ(0, m_manager->requestAsyncCapture(nullptr, second));
    EXPECT_EQ(first, second);
    EXPECT_EQ(Platform::plWaitResult::Timeout, Platform::plWaitForObject(second, 0));
}

TEST_F(dreRenderManagerTest, ResizeDrivesTheTargetsAndInvalidatesTheHistoryOnAChange)
{
    m_options.setShadowQuality(3);
    drePostProcManager* post = m_manager->getPostProcManager();
    const uint32_t before = post->getHistoryInvalidations();
    // Without a device the table is made but nothing reaches a device.
    ASSERT_EQ(0, m_manager->resize(nullptr, 640, 360, 0.5f, 0.5f));
    EXPECT_EQ(320, m_targets->getRenderWidth());
    EXPECT_EQ(180, m_targets->getRenderHeight());
    EXPECT_FALSE(m_targets->isDirty());
    EXPECT_FLOAT_EQ(1.3333334f, m_options.getShadowMapScale()) << "the options take the targets' scale";
    // A change: the history once for the change and once for the reset.
    EXPECT_EQ(before + 2, post->getHistoryInvalidations());
    EXPECT_TRUE(dreRenderManager::s_historyReset);

    ASSERT_EQ(0, m_manager->resize(nullptr, 640, 360, 0.5f, 0.5f));
    EXPECT_EQ(before + 3, post->getHistoryInvalidations()) << "the same size: only the reset";
}

TEST_F(dreRenderManagerTest, TheShaderDebugPassWritesItsIndexIntoTheConstants)
{
    ASSERT_NE(nullptr, dreShaderDebugPass::s_create());
    m_manager->getPostProcManager()->setVisualizeDebug(24, 0);
    EXPECT_EQ(8u, m_manager->getRenderConstants().shaderDebugPassIndex);
    m_manager->getPostProcManager()->setVisualizeDebug(23, 0);
    EXPECT_EQ(5u, m_manager->getRenderConstants().shaderDebugPassIndex);
    m_manager->getPostProcManager()->setVisualizeDebug(20, 0);
    EXPECT_EQ(0u, m_manager->getRenderConstants().shaderDebugPassIndex);
    dreShaderDebugPass::s_destroy();
}

// The multithreading switches follow the stand-in adapter's capabilities:
// the vertex render-target index only with the device's support (and then
// published to the common display), multithreaded binding only with driver
// command lists, no capture tool being attached; HDR output never.
class dreRenderManagerDeviceTest : public PSSGDX11Test::LiveDeviceFixture
{
};

TEST_F(dreRenderManagerDeviceTest, CapabilitiesComeFromTheAdapter)
{
    for (const bool supported : {true, false})
    {
        SCOPED_TRACE(supported ? "capable adapter" : "plain adapter");
        Platform::pdxAdapterConfig adapter = Platform::pdxDefaultAdapter();
        adapter.m_driverCommandLists = supported;
        adapter.m_rtArrayIndexFromAnyShader = supported;
        Platform::pdxSetAdapters({adapter});
        PSSG::PRenderDisplaySettings display;
        display.m_width = 640;
        display.m_height = 360;
        PSSG::PDX11RenderDevice* device = createDevice(display, PSSG::PRenderCreationOptions{});
        ASSERT_NE(nullptr, device);
        {
            dreRenderManager manager;
            cdCommonDisplay::s_setVertexShaderRenderTargetIndex(false);
            manager.setDeviceCapabilities(device, true, true);
            EXPECT_TRUE(manager.isUsingCommandLists()) << "the option as given";
            EXPECT_EQ(supported, manager.isUsingVertexForRenderTargetIndex());
            EXPECT_EQ(supported, cdCommonDisplay::s_isVertexShaderRenderTargetIndex());
            EXPECT_EQ(supported, manager.isBindingMultithreadAllowed());
            manager.setDeviceCapabilities(device, false, false);
            EXPECT_FALSE(manager.isUsingCommandLists());
            EXPECT_FALSE(manager.isUsingVertexForRenderTargetIndex());
            EXPECT_FALSE(cdCommonDisplay::s_isVertexShaderRenderTargetIndex());
            EXPECT_FALSE(device->isHdrOutput());
        }
        m_device.reset();
    }
}

} // namespace
