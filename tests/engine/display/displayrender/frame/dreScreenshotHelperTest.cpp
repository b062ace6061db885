// Screenshots on the graphics stand-in: the file names and the names that
// are refused, one request at a time, due requests served as a PNG of the
// current LDR target in the game folder (an EXR dropped with 24), the 3-D
// buffer request's render ratio, the capture's crop and its state cycle,
// and the thumbnail textures.
#include "engine/display/displayrender/frame/dreScreenshotHelper.h"

#include "common/utility/uio/uioUtilityFileIO.h"
#include "engine/appli/amaEnvironmentPC.h"
#include "engine/display/displayrender/frame/dreGraphicOptions.h"
#include "engine/display/displayrender/frame/dreRenderManager.h"
#include "engine/display/displayrender/frame/dreRenderTargetManager.h"
#include "engine/display/displayrender/frame/dreThumbnailManager.h"
#include "platform/win32/plFile.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/dx11/PSSGDX11CommandList.h"
#include "scenegraph/extra/PSSGExtraTextureFile.h"
#include "scenegraph/io/PSSGFileStream.h"
#include "scenegraph/nodes/PSSGCamera.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/os/PSSGStream.h"
#include "scenegraph/render/PSSGRenderTarget.h"
#include "scenegraph/render/PSSGTexture.h"

#include "tests/engine/appli/appScratchDocuments.h"
#include "tests/scenegraph/dx11/PSSGDX11TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace
{
using namespace Tarvel;

TEST(dreScreenshotNames, TheFileNameTakesTheSuffixesAsked)
{
    const Platform::plSystemTime time{2026, 3, 6, 7, 9, 5, 4, 0};
    const struct
    {
        bool date;
        bool clock;
        const char* extension;
        const char* name;
    } cases[] = {
        {false, false, "png", "shot.png"},
        {true, false, "png", "shot_2026-03-07.png"},
        {false, true, "png", "shot_09-05-04.png"},
        {true, true, "exr", "shot_2026-03-07_09-05-04.exr"},
    };
    for (const auto& c : cases)
    {
        char name[dreRenderManager::c_screenshotFileNameSize];
        dreRenderManager::s_formatScreenshotFileName(name, sizeof(name), "shot", c.date, c.clock, c.extension, time);
        EXPECT_STREQ(c.name, name);
    }
}

// 1920 x 1080 into 320 x 176 keeps the full width; 2560 x 1080 keeps the
// full height; a source of the target's own aspect is taken whole.
TEST(dreScreenshotCrop, TheCropKeepsTheTargetAspectCentred)
{
    const struct
    {
        uint32_t sw, sh, tw, th;
        uint32_t width, height, x, y;
        float scaleAndOffset[4];
    } cases[] = {
        {1920, 1080, 320, 176, 1920, 1056, 0, 12, {1.0f, 0.9778f, 0.0f, 0.0111f}},
        {2560, 1080, 320, 176, 1963, 1080, 298, 0, {0.7668f, 1.0f, 0.1164f, 0.0f}},
        {640, 352, 320, 176, 640, 352, 0, 0, {1.0f, 1.0f, 0.0f, 0.0f}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.sw) + " x " + std::to_string(c.sh));
        const dreScreenshotHelper::Crop crop = dreScreenshotHelper::s_computeCrop(c.sw, c.sh, c.tw, c.th);
        EXPECT_EQ(c.width, crop.m_width);
        EXPECT_EQ(c.height, crop.m_height);
        EXPECT_EQ(c.x, crop.m_x);
        EXPECT_EQ(c.y, crop.m_y);
        for (uint32_t i = 0; i < 4; ++i)
            EXPECT_NEAR(c.scaleAndOffset[i], crop.m_scaleAndOffset[i], 0.0001f) << i;
    }
}

// Four frames from arming to idle; arming again meanwhile changes nothing.
TEST(dreScreenshotCapture, ArmingWhileACaptureRunsLeavesItAlone)
{
    dreScreenshotHelper helper;
    // Without a device the textures are only kept, never touched.
    auto* first = reinterpret_cast<PSSG::PTexture*>(0x10);
    auto* second = reinterpret_cast<PSSG::PTexture*>(0x20);
    helper.arm(first);
    const PSSG::PCamera view;
    const int32_t states[] = {dreScreenshotHelper::STATE_CAPTURE, dreScreenshotHelper::STATE_WAITING,
                              dreScreenshotHelper::STATE_FINISHING, dreScreenshotHelper::STATE_IDLE};
    for (int32_t state : states)
    {
        helper.arm(second);
        EXPECT_EQ(first, helper.getTarget());
        // No device: nothing is drawn, the cycle still goes on.
        helper.step(nullptr, nullptr, view);
        EXPECT_EQ(state, helper.getState());
    }
    EXPECT_EQ(nullptr, helper.getTarget());
    helper.arm(second);
    EXPECT_EQ(second, helper.getTarget());
}

// The render singletons on a stand-in device of 64 x 36, with the PC
// environment's game folder in scratch documents.
class dreScreenshotTest : public PSSGDX11Test::LiveDeviceFixture
{
protected:
    void SetUp() override
    {
        LiveDeviceFixture::SetUp();
        m_startedFiles = !uioUtilityFileIO::getInstance().isStarted();
        if (m_startedFiles)
        {
            ASSERT_EQ(0, uioUtilityFileIO::getInstance().start());
        }
        ASSERT_NE(nullptr, amaEnvironmentPC::s_create());
        m_device = createDevice(c_width, c_height);
        ASSERT_NE(nullptr, m_device);
        dreGraphicOptions::s_instance = &m_options;
        m_options.setTAA(false);
        m_targets = std::make_unique<dreRenderTargetManager>();
        dreRenderTargetManager::s_instance = m_targets.get();
        ASSERT_NE(nullptr, dreRenderManager::s_create());
        m_manager = dreRenderManager::s_instance;
        ASSERT_EQ(0, m_manager->resize(m_device, c_width, c_height, 1.0f, 1.0f));
        m_request = m_manager->getScreenshotRequest();
        ASSERT_NE(nullptr, m_request);
    }
    void TearDown() override
    {
        dreThumbnailManager::s_destroy();
        dreRenderManager::s_destroy();
        m_targets.reset();
        dreRenderTargetManager::s_instance = nullptr;
        dreGraphicOptions::s_instance = nullptr;
        amaEnvironmentPC::s_destroy();
        if (m_startedFiles)
            uioUtilityFileIO::getInstance().stop();
        m_device = nullptr;
        LiveDeviceFixture::TearDown();
    }

    // The frames presented and the render step's serving after them.
    void presentFrames(uint32_t count)
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            (void)m_device->endFrame();
            m_manager->serveScreenshotRequest(m_device);
        }
    }
    // The game folder's subfolder, with forward slashes.
    static std::string folderOf(const char* name)
    {
        std::string folder = dreRenderManager::s_getScreenshotFolder(name).c_str();
        for (char& c : folder)
            if (c == '\\')
                c = '/';
        return folder;
    }
    void fillCurrentLDR(float value)
    {
        auto* immediate = static_cast<PSSG::PDX11ImmediateCommandList*>(m_device->getImmediateCommandList());
        PSSG::PRenderTarget* colour[PSSG::PRenderTargets::c_colourCount] = {m_targets->getCurrentSceneLDR()};
        immediate->setTargets(nullptr, colour, PSSG::PDepthSelection{});
        immediate->setClearColor(value, value, value, 0.0f);
        immediate->clear(1);
    }
    static void countDone(void* data) { ++*static_cast<int*>(data); }

    static constexpr uint32_t c_width = 64;
    static constexpr uint32_t c_height = 36;
    appScratchDocuments m_documents;
    bool m_startedFiles = false;
    PSSG::PDX11RenderDevice* m_device = nullptr;
    dreGraphicOptions m_options;
    std::unique_ptr<dreRenderTargetManager> m_targets;
    dreRenderManager* m_manager = nullptr;
    dreScreenshotRequest* m_request = nullptr;
};

// One request at a time: a second one in the same frame is refused with 9;
// once the first has been served (the frame after its target frame was
// presented) the PNG of the current LDR target is in the folder, made for
// it, the callback has run once and the next request is accepted.
TEST_F(dreScreenshotTest, ADueRequestIsWrittenAsAPNGAndTheNextOneIsAcceptedAfterIt)
{
    fillCurrentLDR(1.0f);
    const std::string folder = folderOf("Shots");
    ASSERT_FALSE(std::filesystem::exists(folder));
    ASSERT_EQ(0, m_manager->setRequestScreenshotAsPNG("Shots", "shot", false, false, 1, false));
    int done = 0;
    m_request->m_onDone = &countDone;
    m_request->m_onDoneData = &done;
    EXPECT_TRUE(m_manager->isSavingScreenshot());
    EXPECT_EQ(dreRenderManager::c_screenshotBusy,
              m_manager->setRequestScreenshotAsEXR("Shots", "other", true, true, 1));
    EXPECT_STREQ("shot.png", m_request->m_fileName.c_str());

    presentFrames(1);
    EXPECT_TRUE(m_manager->isSavingScreenshot()) << "its frame is being rendered";
    EXPECT_FALSE(std::filesystem::exists(folder + "/shot.png"));
    presentFrames(1);
    EXPECT_FALSE(m_manager->isSavingScreenshot());
    EXPECT_EQ(0, m_manager->getLastScreenshotResult()) << PSSG::PError::getLastError();
    EXPECT_EQ(1, done);
    EXPECT_FALSE(m_request->isSet());

    // The file decodes to the target's size, white as it was cleared, and
    // opaque whatever the frame left in the alpha channel.
    const std::string path = folder + "/shot.png";
    ASSERT_TRUE(std::filesystem::exists(path));
    PSSG::PFileStream in(path.c_str(), nullptr, PSSG::PSTREAM_INPUT);
    ASSERT_TRUE(in.isOpen());
    auto* decoded = make<PSSG::PTexture>("decoded");
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, PSSG::Extra::readPNGTexture(&in, decoded)) << PSSG::PError::getLastError();
    EXPECT_EQ(c_width, decoded->getWidth());
    EXPECT_EQ(c_height, decoded->getHeight());
    const auto* texels = decoded->getLevelData(0);
    ASSERT_NE(nullptr, texels);
    EXPECT_EQ(0xFF, texels[0]);
    EXPECT_EQ(0xFF, texels[3]);
    EXPECT_EQ(0xFF, texels[4 * (c_width * c_height) - 2]);

    presentFrames(2);
    EXPECT_EQ(1, done) << "served once";
    EXPECT_EQ(0, m_manager->setRequestScreenshotAsPNG(true));
    EXPECT_TRUE(m_manager->isSavingScreenshot());
    EXPECT_EQ(0, std::strncmp(m_request->m_fileName.c_str(), "screenshot_", 11));
}

TEST_F(dreScreenshotTest, AnEXRRequestIsDroppedWithNoEncoder)
{
    ASSERT_EQ(0, m_manager->setRequestScreenshotAsEXR("Shots", "shot", false, false, 0));
    EXPECT_STREQ("shot.exr", m_request->m_fileName.c_str());
    int done = 0;
    m_request->m_onDone = &countDone;
    m_request->m_onDoneData = &done;
    presentFrames(1);
    EXPECT_EQ(dreRenderManager::c_screenshotUnsupported, m_manager->getLastScreenshotResult());
    EXPECT_EQ(1, done);
    EXPECT_FALSE(m_request->isSet());
    EXPECT_FALSE(std::filesystem::exists(folderOf("Shots") + "/shot.exr"));
}

// The names become a path: none may leave the game folder, and a name cut
// at the length limit (losing its extension) is refused rather than cut.
TEST_F(dreScreenshotTest, NamesThatLeaveTheFolderOrDoNotFitAreRefused)
{
    const struct
    {
        const char* folder;
        const char* base;
    } cases[] = {
        {"..", "shot"},    {"Shots/..", "shot"}, {"a/b", "shot"},      {"a\\b", "shot"},
        {"", "shot"},      {nullptr, "shot"},    {"Shots", "../shot"}, {"Shots", "x/y"},
        {"Shots", "x\\y"}, {"Shots", ".."},      {"Shots", nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.folder != nullptr ? c.folder : "(null)") + " " + (c.base != nullptr ? c.base : ""));
        EXPECT_EQ(dreRenderManager::c_screenshotBadName,
                  m_manager->setRequestScreenshotAsPNG(c.folder, c.base, false, false, 1, false));
        EXPECT_FALSE(m_manager->isSavingScreenshot());
    }
    // 1019 characters and ".png" fit in 1023; one more does not.
    const std::string fits(dreRenderManager::c_screenshotFileNameSize - 5, 'a');
    const std::string tooLong = fits + "a";
    EXPECT_EQ(dreRenderManager::c_screenshotBadName,
              m_manager->setRequestScreenshotAsPNG("Shots", tooLong.c_str(), false, false, 1, false));
    ASSERT_EQ(0, m_manager->setRequestScreenshotAsPNG("Shots", fits.c_str(), false, false, 1, false));
    EXPECT_EQ(fits + ".png", m_request->m_fileName.c_str());
    EXPECT_EQ(folderOf("Shots"), folderOf(nullptr) + "Shots");
    EXPECT_EQ(std::string::npos, std::string(dreRenderManager::s_getScreenshotFolder("Shots").c_str()).find('\\'));
}

// The 3-D buffer request: recorded first, then the ratio and the callback
// change; a refused one changes neither; the previous ratio is back once
// the request has been served. With TAA the request waits 16 frames.
TEST_F(dreScreenshotTest, ABufferRequestChangesTheRatioOnlyWhenAcceptedAndRestoresItWhenServed)
{
    EXPECT_EQ(0, m_manager->setRequestScreenshotToBuffer3D(0, 18));
    EXPECT_FALSE(m_manager->isSavingScreenshot());

    m_options.setTAA(true);
    const uint64_t frame = m_device->getFrameCounter();
    ASSERT_EQ(0, m_manager->setRequestScreenshotToBuffer3D(32, 9));
    EXPECT_EQ(dreScreenshotRequest::KIND_PNG_BUFFER_3D, m_request->m_kind);
    EXPECT_EQ(frame + dreRenderManager::c_screenshotTAADelay, m_request->m_targetFrame);
    EXPECT_EQ(nullptr, m_request->m_onDone);
    EXPECT_EQ(m_manager, m_request->m_onDoneData);
    EXPECT_FLOAT_EQ(0.5f, m_manager->getRatio().getX());
    EXPECT_FLOAT_EQ(0.25f, m_manager->getRatio().getY());

    int done = 0;
    m_request->m_onDone = &countDone;
    m_request->m_onDoneData = &done;
    EXPECT_EQ(dreRenderManager::c_screenshotBusy, m_manager->setRequestScreenshotToBuffer3D(16, 36));
    EXPECT_FLOAT_EQ(0.5f, m_manager->getRatio().getX()) << "a refused request keeps the ratio";
    EXPECT_EQ(&countDone, m_request->m_onDone) << "and the pending request's callback";

    presentFrames(dreRenderManager::c_screenshotTAADelay);
    EXPECT_TRUE(m_manager->isSavingScreenshot());
    EXPECT_FLOAT_EQ(0.5f, m_manager->getRatio().getX());
    presentFrames(1);
    EXPECT_FALSE(m_manager->isSavingScreenshot());
    EXPECT_EQ(1, done);
    EXPECT_FLOAT_EQ(1.0f, m_manager->getRatio().getX());
    EXPECT_FLOAT_EQ(1.0f, m_manager->getRatio().getY());
}

// Thumbnails: each in a new database of the dynamic resources, lr8g8b8a8un
// with one level and flag 4; a size that cannot be made keeps nothing; a
// database given back is unloaded once.
TEST_F(dreScreenshotTest, ThumbnailTexturesLiveInDatabasesOfTheirOwn)
{
    dreThumbnailManager* thumbnails = dreThumbnailManager::s_create();
    ASSERT_NE(nullptr, thumbnails);
    const uint32_t first = thumbnails->createThumbnailTexture(320, 176);
    const uint32_t second = thumbnails->createThumbnailTexture(64, 32);
    ASSERT_NE(0u, first);
    ASSERT_NE(0u, second);
    EXPECT_NE(first, second);
    {
        PSSG::PDatabaseWriteLock lock(first, false);
        PSSG::PDatabase* database = lock.getDatabase();
        ASSERT_NE(nullptr, database);
        EXPECT_EQ(0, std::strncmp(database->getName(), "wcoDynamicResourceManager", 25));
        const PSSG::PTexture* texture = dreThumbnailManager::s_getThumbnailTexture(database);
        ASSERT_NE(nullptr, texture);
        EXPECT_EQ(320u, texture->getWidth());
        EXPECT_EQ(176u, texture->getHeight());
        EXPECT_EQ(PSSG::PTexture::PE_TEXEL_FORMAT_LIN_R8G8B8A8_UNORM, texture->getTexelFormat());
        EXPECT_EQ(1u, texture->getMipCount());
        EXPECT_EQ(dreThumbnailManager::c_thumbnailTextureFlag,
                  texture->getTextureFlags() & dreThumbnailManager::c_thumbnailTextureFlag);
    }
    EXPECT_EQ(2u, thumbnails->getDatabaseCount());
    EXPECT_EQ(0u, thumbnails->createThumbnailTexture(0, 176));
    EXPECT_EQ(2u, thumbnails->getDatabaseCount()) << "a failed texture keeps no database";

    EXPECT_TRUE(thumbnails->releaseDatabase(first));
    EXPECT_EQ(nullptr, PSSG::PLinkResolver::findDatabase(first));
    EXPECT_FALSE(thumbnails->releaseDatabase(first));
    dreThumbnailManager::s_destroy();
    EXPECT_EQ(nullptr, PSSG::PLinkResolver::findDatabase(second)) << "the rest goes with the manager";
}

} // namespace
