// The render manager: what it makes and frees, the render ratio and the
// resize flag, the constants the property switches and the frame write, the
// draw-3D rule of a frame, the engine events, the option tables, the
// asynchronous capture's event and the labels of the LOD validation.
#include "engine/display/displayrender/frame/dreRenderManager.h"
#include "tests/engine/display/displayrender/frame/dreFrameTestSupport.h"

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
#include "engine/display/displayrender/lighting/dreLightHelper.h"
#include "engine/display/displayrender/lighting/dreNightDayManager.h"
#include "engine/world/worldcore/wcoClock.h"
#include "engine/world/worldcore/wcoPlatform.h"
#include "engine/world/worldgame/wgaLevel.h"
#include "engine/world/worldgame/wgaLevelProperties.h"
#include "platform/win32/plHandle.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/init/PSSGInitialise.h"
#include "scenegraph/nodes/PSSGCamera.h"
#include "scenegraph/nodes/PSSGNode.h"
#include "scenegraph/render/PSSGRenderTarget.h"
#include "scenegraph/render/PSSGTexture.h"
#include "scenegraph/render/PSSGTextureStreamingManager.h"
#include "scenegraph/shading/PSSGRenderInstance.h"
#include "scenegraph/shading/PSSGShaderGroup.h"
#include "scenegraph/shading/PSSGShaderInstance.h"

#include "scenegraph/dx11/PSSGDX11CommandList.h"
#include "tests/engine/world/wgaLevelTestSupport.h"
#include "tests/scenegraph/PSSGInitialiseTestSupport.h"
#include "tests/scenegraph/dx11/PSSGDX11TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace Tarvel;

// The graphic options and the render-target manager the manager starts
// after, then the manager itself; all gone again in destroy.
class RenderSingletons
{
protected:
    // The options and the targets are published before s_create, so the manager finds both while
    // it starts. A failed ASSERT leaves only this function: m_manager would then stay null and the
    // calling SetUp would go on.
    void createSingletons()
    {
        dreGraphicOptions::s_instance = &m_options;
        dreRenderTargetManager::s_instance = m_targets.get();
        // Lowered before the manager exists, so that a raised flag seen by a test stems from
        // something that happened later.
        m_targets->setDirty(false);
        ASSERT_NE(nullptr, dreRenderManager::s_create());
        m_manager = dreRenderManager::s_instance;
    }
    void destroySingletons()
    {
        // The manager goes first, while the targets and the options are still published. Tests
        // that destroyed it themselves reach this call a second time, so s_destroy has to accept
        // that there is none.
        dreRenderManager::s_destroy();
        m_targets.reset();
        dreRenderTargetManager::s_instance = nullptr;
        dreGraphicOptions::s_instance = nullptr;
        // The light-helper test ends in its editor round, and the application type is set through
        // a static function, so it is put back to the game here.
        wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Game);
    }

    dreGraphicOptions m_options;
    // Owned here, with s_instance only borrowing it. The unique_ptr lets destroySingletons free
    // the targets after the manager but before the fixture itself ends.
    std::unique_ptr<dreRenderTargetManager> m_targets = std::make_unique<dreRenderTargetManager>();
    // A copy of the singleton pointer that does not follow it: a test that calls s_destroy sets
    // this to null itself.
    dreRenderManager* m_manager = nullptr;
};

// Runs with PSSG initialised but no level. The singletons come from a second base class so that
// the level fixture further down can combine them with a different first base.
class dreRenderManagerTest : public InitialiseTest::KitFixture, protected RenderSingletons
{
protected:
    void SetUp() override
    {
        // Comes before the singletons because the manager puts a database and an object into PSSG
        // while it is created, as the first test shows.
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, PSSG::initialize());
        createSingletons();
    }
    void TearDown() override
    {
        // Comes before the base class's TearDown: the manager takes its object out of the internal
        // database, which must still exist at that moment.
        destroySingletons();
        KitFixture::TearDown();
    }

    // One frame without a level; the request as the manager completed it.
    dreFrameRenderRequest renderFrame()
    {
        // Returned by value so that a test can read what the manager wrote into it, such as
        // m_draw3D.
        dreFrameRenderRequest request;
        dreTest::finishFrame(m_manager->render(nullptr, request, nullptr));
        return request;
    }
};

// First reaches what the manager makes through its getters and global names, then destroys the
// manager and looks the globals up again. Ids and counts needed for the second half are taken
// before the destruction.
TEST_F(dreRenderManagerTest, CreationMakesItsObjectsAndDestructionFreesThemAll)
{
    EXPECT_EQ(&m_manager->getRenderConstants(), dreRenderConstants::s_current);
    EXPECT_NE(nullptr, m_manager->getRenderer());
    EXPECT_NE(nullptr, m_manager->getPostProcManager());
    EXPECT_NE(nullptr, m_manager->getWaterSimulation());
    EXPECT_NE(nullptr, m_manager->getScreenshotRequest());
    EXPECT_NE(nullptr, m_manager->getScreenshotHelper());
    EXPECT_EQ(m_manager->getCubemapRenderer(), dreCubemapRenderer::s_instance);
    // An id of 0 means that no database has the name: it must be another number now and 0 once the
    // manager is gone.
    EXPECT_NE(0u, PSSG::PLinkResolver::findDatabaseIdByName(dreFullscreenPass::c_internalDatabaseName));
    const uint32_t internalId = PSSG::PDatabase::getInternalDatabaseID();
    {
        // The braces release this read lock before s_destroy runs, which removes the night-and-day
        // object from the same database.
        PSSG::PDatabaseReadLock lock(internalId, true);
        ASSERT_NE(nullptr, lock.getDatabase());
        PSSG::PObject* object = lock.getDatabase()->link(dreNightDayManager::c_objectName);
        ASSERT_NE(nullptr, object);
        EXPECT_TRUE(object->isTypeOf(&dreNightDayManager::s_element));
        // The getter returns the very object stored in the database, not a second one kept beside
        // it.
        EXPECT_EQ(m_manager->getNightDayManager(), object);
    }
    uint32_t width = 0;
    uint32_t height = 0;
    // Answered here before any resize, so the 3840 by 2160 do not come from a size given by the
    // test.
    m_manager->getResolutionForScreenshotBuffer3D(width, height);
    EXPECT_EQ(3840u, width);
    EXPECT_EQ(2160u, height);

    // The number is not fixed, since other objects may listen too; it only has to become smaller
    // with the manager's destruction.
    const uint32_t listeners = wgaEngineEventListener::s_getListenerCount();
    dreRenderManager::s_destroy();
    m_manager = nullptr;
    EXPECT_EQ(nullptr, dreRenderManager::s_instance);
    EXPECT_EQ(nullptr, dreRenderConstants::s_current);
    EXPECT_EQ(nullptr, dreCubemapRenderer::s_instance);
    EXPECT_LT(wgaEngineEventListener::s_getListenerCount(), listeners) << "the manager left the listeners";
    EXPECT_EQ(0u, PSSG::PLinkResolver::findDatabaseIdByName(dreFullscreenPass::c_internalDatabaseName));
    // The internal database outlives the manager; only the object in it must be gone.
    PSSG::PDatabaseReadLock lock(internalId, true);
    EXPECT_EQ(nullptr, lock.getDatabase()->link(dreNightDayManager::c_objectName));
}

// Reads the constants straight after creation, before a frame or a property switch has run, so
// these are the starting values.
TEST_F(dreRenderManagerTest, TheConstantsStartWithTheirValues)
{
    const dreRenderConstants& c = m_manager->getRenderConstants();
    EXPECT_EQ(-1.0f, c.shaderDebug);
    EXPECT_EQ(1000.0f, c.levelValue);
    EXPECT_EQ(512.0f, c.pixelByMeter);
    EXPECT_EQ(1.0f, c.levelVector0[3]);
    EXPECT_EQ(1.0f, c.renderScale);
    EXPECT_EQ(1.0f, c.perspectiveCamera);
    // Four different components, so that a swapped pair shows. The alpha of 0.4 is the one the
    // colour-switch test expects to survive a new selection colour.
    const float selection[4] = {0.5f, 0.3f, 0.9f, 0.4f};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(selection[i], c.selectionColor[i]);
        EXPECT_EQ(1.0f, c.wireframeColor[i]);
    }
}

// The pairs go from (1, 1) to (1, 0.5) and then (0.8, 0.8). The previous pair is therefore (1,
// 0.5), and the override event brings back exactly that, with its unequal axes.
TEST_F(dreRenderManagerTest, ARatioChangeMarksTheResizeAndLevelEvent9RestoresIt)
{
    m_manager->getRatio().set(1.0f);
    EXPECT_FALSE(m_targets->isDirty()) << "the current value changes nothing";
    m_manager->getRatio().set(1.0f, 0.5f);
    EXPECT_TRUE(m_targets->isDirty()) << "one axis differs";
    // Lowered by hand between the steps, or the next check would pass on the flag left by the
    // change before.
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
    // With equal pairs, restore answers false and leaves the flag down, so no needless resize is
    // asked for.
    EXPECT_FALSE(m_manager->getRatio().restore());
    EXPECT_FALSE(m_targets->isDirty());
}

TEST_F(dreRenderManagerTest, PlayerSettingsAndTheProfilerSwitchSetTheRatio)
{
    // The 0.5 passed in comes out as a ratio of 0.85 on both axes, so the first argument is
    // converted or limited and not stored as it is. The second, 1.25, is kept unchanged as the
    // brightness.
    m_manager->applyPlayerGraphicSettings(0.5f, 1.25f, true);
    EXPECT_FLOAT_EQ(0.85f, m_manager->getRatio().getX());
    EXPECT_FLOAT_EQ(0.85f, m_manager->getRatio().getY());
    EXPECT_EQ(1.25f, m_manager->getBrightness());
    // Starts as true, so the false read back must have been written by the getter. Other
    // out-variables in these tests start on a wrong value for the same reason.
    bool hdr = true;
    ASSERT_TRUE(m_manager->getBoolSwitch("OPTION\\SupportHdr", hdr));
    EXPECT_FALSE(hdr) << "never on the stand-in";

    m_manager->setReduceRenderRatio(true);
    EXPECT_FLOAT_EQ(0.3f, m_manager->getRatio().getX());
    // A repeated switch-on must not save the ratio again. If it did, the reduced 0.3 would become
    // the value to return to, and switching off would give 0.3 where 0.85 is expected.
    m_manager->setReduceRenderRatio(true);
    m_manager->setReduceRenderRatio(false);
    EXPECT_FLOAT_EQ(0.85f, m_manager->getRatio().getX()) << "the kept value, not the reduced one";
    // Switching off when already off is harmless too: the ratio remains at 0.85.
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
    // Its alpha of 0.2, like the 0.9 of the selection colour below, differs from the alpha that
    // must remain, so a switch that copied all four components would be noticed.
    const float wireframe[4] = {0.1f, 0.2f, 0.3f, 0.2f};
    ASSERT_TRUE(m_manager->setVectorSwitch("VIEWDEBUG\\WireframeColor", wireframe));
    // A reference, so the selection colour and alpha written further down are seen through it
    // without asking the manager again.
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
    // A name that is not in the tables is refused with false, on reading as well as on writing.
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
    // Neither the 1 written nor the 0 expected, so the final 0 can only come from the getter.
    int32_t esram = 5;
    ASSERT_TRUE(service.setIntProperty("RENDER\\EnabledESRAM", 1));
    ASSERT_TRUE(service.getIntProperty("RENDER\\EnabledESRAM", esram));
    EXPECT_EQ(0, esram) << "written values are ignored";
    bool logged = true;
    ASSERT_TRUE(service.setBoolProperty("RENDER\\LogESRAM", true));
    ASSERT_TRUE(service.getBoolProperty("RENDER\\LogESRAM", logged));
    EXPECT_FALSE(logged);
    EXPECT_FALSE(m_manager->isUsingCommandLists()) << "the ESRAM log turns command lists off";

    // The service object outlives the manager. Its property lookup must now answer false and leave
    // the caller's 3.0 alone, which also shows that it does not go on using the destroyed manager.
    dreRenderManager::s_destroy();
    m_manager = nullptr;
    float value = 3.0f;
    EXPECT_FALSE(service.getFloatProperty("VIEWDEBUG\\PixelByMeter", value));
    EXPECT_EQ(3.0f, value);
}

// The gameplay library starts fades and reads their opacity through the
// service interface; the manager's update advances them and the editor's
// switch resets them.
TEST_F(dreRenderManagerTest, FadesStartThroughTheServiceInterfaceAndTheEditorSwitchResetsThem)
{
    amaRecordMainThread();
    appTarvelInterface service(nullptr);
    appRenderInterface* render = service.getRenderInterface();
    ASSERT_NE(nullptr, render);
    render->startFade(1.0f, 0.0f, 0.0f, false, 3, 255, 255, 255);
    wcoClockState state;
    state.realDelta = 0.25f;
    // The clock's real-time delta moves the fade: a step of 0.25 in a fade started with 1.0 gives
    // an opacity of 0.25. Number 4 was not started and stays at 0.
    m_manager->update(wcoClock(state), nullptr);
    EXPECT_FLOAT_EQ(0.25f, render->getFadeOpacity(3));
    EXPECT_FLOAT_EQ(0.0f, render->getFadeOpacity(4));

    bool value = true;
    ASSERT_TRUE(m_manager->setBoolSwitch("RENDER\\ResetFade", false));
    EXPECT_FLOAT_EQ(0.25f, render->getFadeOpacity(3)) << "no reset without the flag";
    // The reset takes the opacity to 1, for number 4 as well, where no fade ever ran. The switch
    // reads back as false afterwards, so it works as a trigger and not as a stored state.
    ASSERT_TRUE(m_manager->setBoolSwitch("RENDER\\ResetFade", true));
    EXPECT_FLOAT_EQ(1.0f, render->getFadeOpacity(3));
    EXPECT_FLOAT_EQ(1.0f, render->getFadeOpacity(4));
    ASSERT_TRUE(m_manager->getBoolSwitch("RENDER\\ResetFade", value));
    EXPECT_FALSE(value);

    // The render interface obtained earlier is still in use after the manager is gone: a start
    // must be accepted without effect and the opacity must read 0. This start also goes through
    // the overload that takes the colour as a vector.
    dreRenderManager::s_destroy();
    m_manager = nullptr;
    render->startFade(1.0f, 0.0f, 0.0f, false, 3, PSSG::PVector4{255.0f, 0.0f, 0.0f, 0.0f});
    EXPECT_FLOAT_EQ(0.0f, render->getFadeOpacity(3)) << "nothing answers without the manager";
}

TEST_F(dreRenderManagerTest, TheFrameWritesItsConstantsAndDecidesWhetherTheSceneIsDrawn)
{
    // The sample weight is written by the frame and not by the option, so each setting needs a
    // frame before the constant is read: 4 with TAA on, 1 with it off.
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
    // One thing changes at a time. (true, 0, false) draws because of the count, (true, 1, true)
    // because it is forced, and (true, 1, false) hides the scene. That last state is left as it is
    // when the capture is armed, so the capture alone brings the drawing back.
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
    // One frame serves both switches. The transient one is set by its opposite, so
    // "DisableRenderTransient" as true arrives in the request as m_renderTransientLayer false.
    const dreFrameRenderRequest request = renderFrame();
    EXPECT_FALSE(request.m_updateParticles);
    EXPECT_FALSE(request.m_renderTransientLayer);

    // The frame's ripples go with the frame: the queue never grows.
    dreWaterSimulation* water = m_manager->getWaterSimulation();
    ASSERT_NE(nullptr, water);
    water->setEnabled(true);
    const float ripple[3] = {1500.0f, 750.0f, 1.0f};
    water->addRipple(ripple);
    EXPECT_EQ(1u, water->getRippleCount());
    (void)renderFrame();
    EXPECT_EQ(0u, water->getRippleCount());

    // A frame clears the history reset that a reset raised.
    m_manager->resetHistory();
    // The flag is raised at once and lowered by the next frame, so several resets between two
    // frames count as one.
    EXPECT_TRUE(dreRenderManager::s_historyReset);
    (void)renderFrame();
    EXPECT_FALSE(dreRenderManager::s_historyReset);
}

TEST_F(dreRenderManagerTest, EngineEventsReachTheirTargets)
{
    // Level 8: the level's particle parameters are forgotten.
    const float channels[4] = {1, 2, 3, 4};
    // Set first so that the null and the 0 after the event are a change and not merely the
    // starting state.
    m_manager->setParticleChannels(channels, 4);
    wgaEngineEventListener::s_broadcast(WGA_EVENT_CATEGORY_LEVEL, wgaLevel::EVENT_DEACTIVATED);
    EXPECT_EQ(nullptr, m_manager->getParticleChannels());
    EXPECT_EQ(0u, m_manager->getParticleChannelCount());

    // Level 7 and 10 reset the history.
    for (int32_t id : {int32_t(wgaLevel::EVENT_ACTIVATED), int32_t(wgaLevel::EVENT_OVERRIDE_DEACTIVATED)})
    {
        // No frame runs between the two events to lower the flag, so it is done by hand. The
        // invalidation count is compared with its value just before each event, as it keeps
        // growing.
        dreRenderManager::s_historyReset = false;
        const uint32_t before = m_manager->getPostProcManager()->getHistoryInvalidations();
        wgaEngineEventListener::s_broadcast(WGA_EVENT_CATEGORY_LEVEL, id);
        EXPECT_TRUE(dreRenderManager::s_historyReset) << id;
        EXPECT_EQ(before + 1, m_manager->getPostProcManager()->getHistoryInvalidations()) << id;
        EXPECT_TRUE(m_manager->getNightDayManager()->isCloudTransitionResetPending()) << id;
    }

    // The cloud library after its reload (kind 1), not before (kind 0): the
    // rebuild returns the cloud slots to their defaults.
    char clouds[] = "cloud_textures.kli";
    dreNightDayManager* nightDay = m_manager->getNightDayManager();
    dreNightDayCloudSlot slot;
    // A marker that differs from the default contrast of 2. It survives the event of kind 0 and
    // gives way to 2 after kind 1, which shows when the slots are rebuilt.
    slot.m_contrast = 5.0f;
    nightDay->setCloudSlot(0, 1, slot);
    wgaEngineEventListener::s_broadcast(WGA_EVENT_CATEGORY_LIBRARY, 0, clouds);
    EXPECT_EQ(5.0f, nightDay->getCloudSlot(1).m_contrast);
    wgaEngineEventListener::s_broadcast(WGA_EVENT_CATEGORY_LIBRARY, 1, clouds);
    EXPECT_EQ(2.0f, nightDay->getCloudSlot(1).m_contrast);

    // Texture quality: the streaming level follows.
    m_options.setTextureQuality(4);
    // The streaming level is read once the options event has been sent. Quality 4 gives level 3
    // and quality 2 gives level 1, the same mapping as in the table test below.
    wgaEngineEventListener::s_broadcast(WGA_EVENT_CATEGORY_GRAPHIC_OPTIONS, 0);
    EXPECT_EQ(3, PSSG::PTextureStreamingManager::s_get().getQualityLevel());
    m_options.setTextureQuality(2);
    wgaEngineEventListener::s_broadcast(WGA_EVENT_CATEGORY_GRAPHIC_OPTIONS, 0);
    EXPECT_EQ(1, PSSG::PTextureStreamingManager::s_get().getQualityLevel());
}

// Qualities 1 to 4 give one level less than their number and 0 stays at 0, while the values tried
// outside 0 to 4, on either side, give 2. The function is static, so no fixture is needed.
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
    // The space after \xB0 belongs to the label and also ends the hexadecimal escape: a digit
    // written straight after it would be read as part of the escape.
    EXPECT_STREQ("undergrowth param n\xB0 3", label);
    // The 19 characters before the sign, then the sign, a space and one digit make 22. Encoded as
    // UTF-8 the sign would take two bytes and the length would be 23.
    EXPECT_EQ(std::strlen("undergrowth param n") + 3, std::strlen(label)) << "one byte for the sign";
    dreRenderManager::s_treeModelLabel(label, sizeof(label), 12);
    EXPECT_STREQ("tree model n\xB0 12", label);
}

TEST_F(dreRenderManagerTest, TheCaptureEventIsMadeOnceResetAndHandedOut)
{
    // The event does not exist until a capture is first asked for.
    EXPECT_EQ(nullptr, m_manager->getCaptureEvent());
    Platform::plHandle first = nullptr;
    ASSERT_EQ(0, m_manager->requestAsyncCapture(nullptr, first));
    ASSERT_NE(nullptr, first);
    EXPECT_TRUE(m_manager->getScreenshotHelper()->isBusy());
    // A wait of 0 only polls: Timeout means the event is not signalled, Signaled that it is.
    EXPECT_EQ(Platform::plWaitResult::Timeout, Platform::plWaitForObject(first, 0)) << "reset when armed";

    // While that capture runs a second caller is told it is busy (9), gets
    // no event and the running capture's event is left alone.
    ASSERT_TRUE(Platform::plSetEvent(first));
    // Starts as a valid handle, so the null seen after the refusal must have been written by the
    // call.
    Platform::plHandle busy = first;
    EXPECT_EQ(9, m_manager->requestAsyncCapture(nullptr, busy));
    EXPECT_EQ(nullptr, busy);
    EXPECT_EQ(Platform::plWaitResult::Signaled, Platform::plWaitForObject(first, 0));

    // Once the capture has ended, the next request resets the same event.
    dreScreenshotHelper* helper = m_manager->getScreenshotHelper();
    const PSSG::PCamera view;
    // Four steps take the armed capture to its end. The assertion after the loop stops the test if
    // it is still running, as the next request would then be refused.
    for (uint32_t frame = 0; frame < 4; ++frame)
        helper->step(nullptr, nullptr, view);
    ASSERT_FALSE(helper->isBusy());
    Platform::plHandle second = nullptr;
    ASSERT_EQ(0, m_manager->requestAsyncCapture(nullptr, second));
    // The handle is the same one, so a copy kept from the first request also serves for later
    // captures.
    EXPECT_EQ(first, second);
    EXPECT_EQ(Platform::plWaitResult::Timeout, Platform::plWaitForObject(second, 0));
}

TEST_F(dreRenderManagerTest, ResizeDrivesTheTargetsAndInvalidatesTheHistoryOnAChange)
{
    m_options.setShadowQuality(3);
    drePostProcManager* post = m_manager->getPostProcManager();
    // Creation and set-up may already have counted some invalidations, so the expectations below
    // are relative to this number.
    const uint32_t before = post->getHistoryInvalidations();
    // Without a device the table is made but nothing reaches a device.
    ASSERT_EQ(0, m_manager->resize(nullptr, 640, 360, 0.5f, 0.5f));
    // The full size times the ratio: 640 * 0.5 = 320 and 360 * 0.5 = 180.
    EXPECT_EQ(320, m_targets->getRenderWidth());
    EXPECT_EQ(180, m_targets->getRenderHeight());
    EXPECT_FALSE(m_targets->isDirty());
    EXPECT_FLOAT_EQ(1.3333334f, m_options.getShadowMapScale()) << "the options take the targets' scale";
    // A change: the history once for the change and once for the reset.
    EXPECT_EQ(before + 2, post->getHistoryInvalidations());
    EXPECT_TRUE(dreRenderManager::s_historyReset);

    ASSERT_EQ(0, m_manager->resize(nullptr, 640, 360, 0.5f, 0.5f));
    // A running total: 2 from the first call and 1 more from this one, which finds no change but
    // still resets the history.
    EXPECT_EQ(before + 3, post->getHistoryInvalidations()) << "the same size: only the reset";
}

TEST_F(dreRenderManagerTest, TheShaderDebugPassWithoutItsDebugGroupLeavesTheConstantsAlone)
{
    // The device's "debugpass" group was never taken: a mode change is
    // refused rather than half applied.
    ASSERT_NE(nullptr, dreShaderDebugPass::s_create());
    // The post-process manager keeps the requested 24, while the pass's own index and the index in
    // the shared constants both stay at 0, so those two still agree with each other.
    m_manager->getPostProcManager()->setVisualizeDebug(24, 0);
    EXPECT_EQ(24, m_manager->getPostProcManager()->getVisualizeDebug());
    EXPECT_EQ(0u, m_manager->getRenderConstants().shaderDebugPassIndex);
    EXPECT_EQ(0u, dreShaderDebugPass::s_instance->getDebugIndex());
    // The test made this pass itself, and destroySingletons has no step for it.
    dreShaderDebugPass::s_destroy();
}

// ---- With a level -------------------------------------------------------------------------

class dreRenderManagerLevelTest : public wgaTest::LevelFixture, protected RenderSingletons
{
protected:
    void SetUp() override
    {
        LevelFixture::SetUp();
        createSingletons();
        m_levelId = wgaTest::makeCurrentEmptyLevel("render.kle");
        // Held for the whole test, because m_level is a borrowed pointer that is used under this
        // lock. TearDown releases it first, before the manager and the level fixture go.
        m_lock = std::make_unique<wgaLevelLock>(m_levelId);
        m_level = m_lock->getLevel();
        ASSERT_NE(nullptr, m_level);
        ASSERT_NE(nullptr, m_level->getLevelProperties());
    }
    void TearDown() override
    {
        m_lock.reset();
        destroySingletons();
        LevelFixture::TearDown();
    }
    // Creates an object in the level's database and casts it without a check, so T has to be the
    // class that `type` describes. A failed creation stays null through the cast, and the callers
    // assert on that.
    template <typename T>
    T* add(const PSSG::PElement* type, const char* name)
    {
        return static_cast<T*>(m_level->getDatabase()->createAndAddObject(type, name));
    }

    uint32_t m_levelId = 0;
    std::unique_ptr<wgaLevelLock> m_lock;
    wgaLevel* m_level = nullptr;
};

// The level's undergrowth distance scales by the quality factor; its
// vectors take 2 pi times the phase as w; a frame without a level keeps the
// level's values and counts the distance as 1.
TEST_F(dreRenderManagerLevelTest, TheFrameTakesTheLevelsUndergrowthVectorsAndValue)
{
    wgaLevelProperties& properties = *m_level->getLevelProperties();
    properties.m_undergrowthDistance = 40.0f;
    // Different magnitudes and mixed signs, so that swapped components or swapped vectors show.
    const float vectors[2][3] = {{1.0f, 2.0f, 3.0f}, {-4.0f, 5.0f, -6.0f}};
    std::copy(vectors[0], vectors[0] + 3, properties.m_levelVector0);
    std::copy(vectors[1], vectors[1] + 3, properties.m_levelVector1);
    properties.m_levelPhase = 0.25f;
    properties.m_levelValue = 250.0f;
    m_options.setUndergrowthDistanceQuality(3);
    const float factor = m_options.getUndergrowthDistanceFactor();
    // The expected numbers are built from the factor the options report. With a factor of 1 a
    // forgotten multiplication would go unnoticed, so that case is ruled out first.
    ASSERT_NE(1.0f, factor);

    dreFrameRenderRequest request;
    request.m_level = m_level;
    dreTest::finishFrame(m_manager->render(nullptr, request, nullptr));
    const dreRenderConstants& c = m_manager->getRenderConstants();
    EXPECT_FLOAT_EQ(factor * 40.0f, m_manager->getRenderer()->getUndergrowthDistance());
    // The distance is scaled by 100 and lowered by 800. With the level's 40 this comes to factor *
    // 4000 - 800.
    EXPECT_FLOAT_EQ(factor * 40.0f * 100.0f - 800.0f, c.undergrowthValue);
    const float* written[2] = {c.levelVector0, c.levelVector1};
    for (uint32_t v = 0; v < 2; ++v)
    {
        for (uint32_t i = 0; i < 3; ++i)
            EXPECT_EQ(vectors[v][i], written[v][i]) << v << i;
        // 2 pi * 0.25 = 1.5707964. Both vectors get the same w, as the level has a single phase.
        EXPECT_FLOAT_EQ(1.5707964f, written[v][3]) << v;
    }
    EXPECT_EQ(250.0f, c.levelValue);

    dreFrameRenderRequest bare;
    dreTest::finishFrame(m_manager->render(nullptr, bare, nullptr));
    // The same formula with 1 in place of the level's 40: factor * 1 * 100 - 800.
    EXPECT_FLOAT_EQ(factor * 100.0f - 800.0f, c.undergrowthValue);
    EXPECT_EQ(250.0f, c.levelValue);
    EXPECT_EQ(-6.0f, c.levelVector1[2]);
}

// Each light helper of the level takes its channel's value; a channel past
// the table drives nothing; a helper not enabled for the player is driven
// only in the editor with the light-helper display.
TEST_F(dreRenderManagerLevelTest, UpdateDrivesEveryLightHelperByItsChannel)
{
    wgaNightDayChannels* channels = m_level->getLevelProperties()->getNightDayChannels();
    ASSERT_NE(nullptr, channels);
    // Four distinct values for channels 0 to 3. None of them is -1, which marks a helper that has
    // received nothing.
    const float values[4] = {0.5f, 1.25f, 2.0f, 3.75f};
    std::copy(values, values + 4, channels->m_lightHelperChannels);
    struct Helper
    {
        const char* m_name;
        uint32_t m_channel;
        bool m_player;
        float m_game;   // the value it received in the game, -1 for none
        float m_editor; // and in the editor with the display on
    };
    // Channel 1 reads 1.25, channel 3, the last, reads 3.75, and channel 4 is one past the end.
    // "editorOnly" would read 2.0 from channel 2 but gets it only in the editor round.
    const Helper helpers[] = {
        {"first", 1, true, 1.25f, 1.25f},
        {"last", 3, true, 3.75f, 3.75f},
        {"editorOnly", 2, false, -1.0f, 2.0f},
        {"pastTheTable", 4, true, -1.0f, -1.0f},
    };
    for (const bool editor : {false, true})
    {
        SCOPED_TRACE(editor ? "editor" : "game");
        wcoPlatform::setApplicationType(editor ? CommonCore::tvApplicationType_Editor
                                               : CommonCore::tvApplicationType_Game);
        std::vector<dreLightHelper*> made;
        for (const Helper& h : helpers)
        {
            // The helpers of the game round are still in the level's database during the editor
            // round, so the suffix keeps the names apart.
            const std::string name = std::string(h.m_name) + (editor ? "E" : "G");
            dreLightHelper* helper = add<dreLightHelper>(&dreLightHelper::s_element, name.c_str());
            ASSERT_NE(nullptr, helper);
            helper->m_lightHelperChannel = h.m_channel;
            helper->m_enableForPlayer = h.m_player;
            made.push_back(helper);
        }
        wcoClockState state;
        // The application type set above and this last argument change together, so the editor
        // round has both the editor and the helper display.
        m_manager->update(wcoClock(state), m_level, editor);
        for (size_t i = 0; i < made.size(); ++i)
            EXPECT_EQ(editor ? helpers[i].m_editor : helpers[i].m_game, made[i]->getLastChannelValue())
                << helpers[i].m_name;
        // Without a level nothing is driven.
        made[0]->m_lightHelperChannel = 0;
        // Channel 0 holds 0.5. Had this update driven the helper, its last value would have gone
        // from 1.25 to 0.5.
        m_manager->update(wcoClock(state), nullptr, editor);
        EXPECT_EQ(1.25f, made[0]->getLastChannelValue());
    }
}

// The vertex render-target switch relinks the level's shader instances:
// an instance whose group's layout moved is bound to it again.
TEST_F(dreRenderManagerLevelTest, RelinkingBindsTheLevelsShaderInstancesAgain)
{
    auto* group = add<PSSG::PShaderGroup>(&PSSG::PShaderGroup::s_element, "group");
    ASSERT_NE(nullptr, group);
    PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
    PSSG::PShaderInstance* shader = PSSG::PShaderInstance::create(group, m_level->getDatabase(), "shader", &result);
    ASSERT_NE(nullptr, shader);
    auto* instance = add<PSSG::PRenderStreamInstance>(&PSSG::PRenderStreamInstance::s_element, "instance");
    ASSERT_NE(nullptr, instance);
    (void)instance->setShader(shader);
    const uint32_t bound = shader->getBoundGroupVersion();
    // Puts the group one version ahead of the one the shader instance is bound to. Relinking
    // brings the instance level with it, hence bound + 1 below.
    group->raiseLayoutVersion();
    dreRenderManager::s_relinkShaderInstances(m_level->getDatabase());
    EXPECT_EQ(bound + 1, shader->getBoundGroupVersion());
    // A null database has to be accepted: there is nothing to relink, and the call only has to
    // return.
    dreRenderManager::s_relinkShaderInstances(nullptr);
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
        // Comes before createDevice, so that the device is made on the adapter of this round.
        Platform::pdxSetAdapters({adapter});
        PSSG::PRenderDisplaySettings display;
        display.m_width = 640;
        display.m_height = 360;
        PSSG::PDX11RenderDevice* device = createDevice(display, PSSG::PRenderCreationOptions{});
        ASSERT_NE(nullptr, device);
        {
            // Built directly rather than through s_create. The braces end its life before the
            // device is released below.
            dreRenderManager manager;
            // Lowered first, so a true read afterwards must have been published by
            // setDeviceCapabilities.
            cdCommonDisplay::s_setVertexShaderRenderTargetIndex(false);
            // Both options are asked for. Command lists follow the option even on the plain
            // adapter, whereas the vertex render-target index needs option and support together:
            // true with no support gives false.
            manager.setDeviceCapabilities(device, true, true);
            EXPECT_TRUE(manager.isUsingCommandLists()) << "the option as given";
            EXPECT_EQ(supported, manager.isUsingVertexForRenderTargetIndex());
            EXPECT_EQ(supported, cdCommonDisplay::s_isVertexShaderRenderTargetIndex());
            EXPECT_EQ(supported, manager.isBindingMultithreadAllowed());
            // With the options off, even the capable adapter gives false, and the value published
            // earlier to the common display is taken back as well.
            manager.setDeviceCapabilities(device, false, false);
            EXPECT_FALSE(manager.isUsingCommandLists());
            EXPECT_FALSE(manager.isUsingVertexForRenderTargetIndex());
            EXPECT_FALSE(cdCommonDisplay::s_isVertexShaderRenderTargetIndex());
            EXPECT_FALSE(device->isHdrOutput());
        }
        // Released before the next round sets another adapter and makes its own device.
        m_device.reset();
    }
}

} // namespace

namespace
{
// Sets the texel at (x, y) of a target's texture (every other texel zero)
// and uploads it.
template <typename Texel>
void writeTexel(PSSG::PRenderTarget* target, uint32_t x, uint32_t y, const Texel& texel, const Texel& others)
{
    ASSERT_NE(nullptr, target);
    PSSG::PTexture* texture = target->getTexture();
    ASSERT_NE(nullptr, texture);
    // The texels are handed over as raw memory, so their size has to match the format: a Texel of
    // 4 bytes needs 32 bits per texel.
    ASSERT_EQ(sizeof(Texel) * 8, texture->getBitsPerTexel()) << target->getName();
    std::vector<Texel> texels(size_t(texture->getWidth()) * texture->getHeight(), others);
    // Row by row from the top left: (2, 5) in a texture 64 wide is element 5 * 64 + 2 = 322. The
    // cast comes before the multiplication, so the product is formed in size_t.
    texels[size_t(y) * texture->getWidth() + x] = texel;
    // Local data is switched on before level 0 is filled, and the upload mark comes last, when the
    // new texels are in place.
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, texture->setLocalData(true));
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, texture->setLevelData(0, texels.data()));
    texture->markDirty(PSSG::PRenderDeviceBound::c_dirtyUpload);
}
} // namespace

// The picker rounds the position half away from zero and reads the five
// G-buffer targets back under it: the normal decoded to [-1, 1], the depth
// with its 9 x 9 footprint clamped to the target's edges.
TEST_F(dreRenderManagerDeviceTest, ThePickerReadsTheGBufferUnderTheRoundedPixel)
{
    PSSG::PDX11RenderDevice* device = createDevice(64, 32);
    ASSERT_NE(nullptr, device);
    // Published by hand in the same order as in RenderSingletons, since this fixture does not
    // derive from it; the end of the test undoes it.
    dreGraphicOptions options;
    dreGraphicOptions::s_instance = &options;
    auto targets = std::make_unique<dreRenderTargetManager>();
    dreRenderTargetManager::s_instance = targets.get();
    {
        dreRenderManager manager;
        // With a ratio of 1 the targets are exactly 64 by 32, so the pixel numbers below need no
        // scaling.
        ASSERT_EQ(0, manager.resize(device, 64, 32, 1.0f, 1.0f));
        // Pixel (2, 5): 1.5 rounds to 2, 4.5 to 5.
        const uint32_t x = 2, y = 5;
        struct Rgba8
        {
            uint8_t v[4];
        };
        // As fractions of 255 these bytes are 1, 0, 0.2 and 0.4, since 51 / 255 = 0.2 and 102 /
        // 255 = 0.4.
        writeTexel(targets->m_gBuffer[0], x, y, Rgba8{{255, 0, 51, 102}}, Rgba8{});
        writeTexel(targets->m_gBuffer[1], x, y, Rgba8{{0, 255, 0, 255}}, Rgba8{});
        // Normal (1, 0, 0.5) in 10 bits, alpha 3.
        const uint32_t normal = 1023u | (0u << 10) | (512u << 20) | (3u << 30);
        writeTexel(targets->m_gBuffer[2], x, y, normal, 0u);
        // Motion (1, -2) as halves.
        writeTexel(targets->m_gBuffer[3], x, y, uint32_t(0x3C00u | (0xC000u << 16)), 0u);
        // A depth-stencil target takes no upload: it is cleared.
        {
            auto* immediate = static_cast<PSSG::PDX11ImmediateCommandList*>(device->getImmediateCommandList());
            ASSERT_NE(nullptr, immediate);
            // An array of null pointers: no colour target is bound, so this clear leaves the
            // texels written above alone.
            PSSG::PRenderTarget* const none[PSSG::PRenderTargets::c_colourCount] = {};
            immediate->setTargets(targets->m_depth, none, PSSG::PDepthSelection{});
            immediate->setClearDepth(0.75f);
            immediate->clear(2);
        }

        // The position is set first, because it is the update switch on the next line that makes
        // the picker read the targets.
        ASSERT_TRUE(manager.setVectorSwitch("VIEWDEBUG\\PickerInfosPosition",
                                            std::array<float, 4>{1.5f, 4.5f, 0.0f, 0.0f}.data()));
        ASSERT_TRUE(manager.setBoolSwitch("VIEWDEBUG\\PickerInfosUpdate", true));
        const dreDebugPicker& picker = manager.getDebugPicker();
        // The picker keeps the rounded position as a fraction of the target: 2 / 64 = 0.03125
        // across and 5 / 32 = 0.15625 down.
        EXPECT_FLOAT_EQ(2.0f / 64.0f, picker.m_position[0]);
        EXPECT_FLOAT_EQ(5.0f / 32.0f, picker.m_position[1]);
        EXPECT_FLOAT_EQ(1.0f, picker.m_diffuse[0]);
        EXPECT_FLOAT_EQ(0.2f, picker.m_diffuse[2]);
        EXPECT_FLOAT_EQ(0.4f, picker.m_diffuse[3]);
        EXPECT_FLOAT_EQ(1.0f, picker.m_material[1]);
        EXPECT_FLOAT_EQ(1.0f, picker.m_normal[0]);
        EXPECT_FLOAT_EQ(-1.0f, picker.m_normal[1]);
        // Ten bits decode as value / 1023 * 2 - 1, so 1023 gives 1 and 0 gives -1. No ten-bit
        // value lands on 0 exactly: 512 gives about 0.00098, hence the tolerance of 0.001.
        EXPECT_NEAR(0.0f, picker.m_normal[2], 0.001f);
        EXPECT_FLOAT_EQ(1.0f, picker.m_motion[0]);
        // The low 16 bits carry the first component, 0x3C00 or 1.0 as a half float, and the high
        // 16 bits the second, 0xC000 or -2.0.
        EXPECT_FLOAT_EQ(-2.0f, picker.m_motion[1]);
        // The whole target was cleared to this depth, so each footprint texel must equal it too.
        // Around pixel (2, 5) the footprint spans columns -2 to 6, of which -2 and -1 are clamped
        // to 0, and rows 1 to 9, which all lie inside.
        EXPECT_EQ(0.75f, picker.m_depth);
        // Four texels each way, clamped to the left edge.
        for (uint32_t row = 0; row < 9; ++row)
            for (uint32_t column = 0; column < 9; ++column)
                EXPECT_EQ(0.75f, picker.m_footprint[row][column]) << row << ", " << column;
        // The name is known, so the getter answers true, yet the value is false: like the fade
        // reset, this switch is a trigger and keeps no state.
        bool reads = false;
        EXPECT_TRUE(manager.getBoolSwitch("VIEWDEBUG\\PickerInfosUpdate", reads));
        EXPECT_FALSE(reads);
    }
    // The manager has already gone with its braces. The targets follow, and the device they were
    // made on goes last.
    dreRenderTargetManager::s_instance = nullptr;
    targets.reset();
    dreGraphicOptions::s_instance = nullptr;
    m_device.reset();
}
