// The splash screen: image and video steps with their fades, the sequence
// InitApplication builds, and the splash frames driven by a frozen process
// clock from the first logo to the loading screen's fade-out and the
// hand-over to the running state.
#include "engine/appli/PSampleApplication.h"

#include "common/utilitythreading/uthAsyncResult.h"
#include "engine/appli/FWPlatform.h"
#include "engine/appli/amaApplicationConfig.h"
#include "engine/appli/amaEnvironment.h"
#include "engine/appli/amaSplashStep.h"
#include "engine/display/displayrender/draw/dreRender2D.h"
#include "engine/display/displayvideo/dviVideoPlayer.h"
#include "engine/world/worldcore/wcoPlatform.h"
#include "platform/win32/plLibrary.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/dx11/PSSGDX11CommandList.h"
#include "scenegraph/init/PSSGInitialise.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGMemoryStream.h"
#include "scenegraph/render/PSSGTexture.h"

#include "engine/display/displayrender/frame/dreRenderManager.h"
#include "engine/display/displayrender/frame/dreRenderTargetManager.h"
#include "platform/d3d11/pdxStandIn.h"
#include "scenegraph/render/PSSGRenderTarget.h"
#include "scenegraph/shading/PSSGShaderGroup.h"
#include "scenegraph/shading/PSSGShaderProgram.h"

#include "tests/common/utility/uprTestFolder.h"
#include "tests/engine/appli/PSampleApplicationTestSupport.h"
#include "tests/scenegraph/PSSGInitialiseTestSupport.h"
#include "tests/scenegraph/PSSGResolverTestSupport.h"
#include "tests/scenegraph/dx11/PSSGDX11TestSupport.h"

#include "appScratchDocuments.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace
{
using Tarvel::amaSplashImageStep;
using Tarvel::amaSplashRect;
using Tarvel::amaSplashStep;
using Tarvel::amaSplashVideoStep;
using Tarvel::dreRender2D;

void expectRect(const amaSplashRect& rect, float x, float y, float width, float height)
{
    EXPECT_NEAR(x, rect.m_x, 1e-5f);
    EXPECT_NEAR(y, rect.m_y, 1e-5f);
    EXPECT_NEAR(width, rect.m_width, 1e-5f);
    EXPECT_NEAR(height, rect.m_height, 1e-5f);
}

TEST(amaSplashStepTest, AnImageFadesInShowsFadesOutAndFinishes)
{
    amaSplashImageStep step(nullptr, 1, 0.2f, 3.0f, 0.5f);
    const struct
    {
        double t;
        float alpha;
    } cases[] = {{0.0, 0.0f}, {0.1, 0.5f}, {0.2, 1.0f}, {1.5, 1.0f}, {3.0, 1.0f}, {3.25, 0.5f}, {3.5, 0.0f}};
    for (const auto& c : cases)
        EXPECT_NEAR(c.alpha, step.alphaAt(c.t), 1e-5f) << "at " << c.t;
    EXPECT_LT(step.alphaAt(3.6), 0.0f) << "invisible once faded out";
    EXPECT_EQ(amaSplashStep::STATE_SHOWN, step.getState());

    // Fade-in -1 and 0 show at full strength from the start.
    amaSplashImageStep at_once(nullptr, 1, amaSplashImageStep::c_none, 0.2f, 0.0f);
    EXPECT_EQ(1.0f, at_once.alphaAt(0.0));
    EXPECT_EQ(amaSplashStep::STATE_SHOWN, at_once.getState());
    amaSplashImageStep zero(nullptr, 1, 0.0f, amaSplashImageStep::c_none, 0.0f);
    EXPECT_EQ(1.0f, zero.alphaAt(0.0));
    EXPECT_EQ(1.0f, zero.alphaAt(1000.0)) << "show -1 never fades out";
}

TEST(amaSplashStepTest, ImagesFillTheWindowAs16By9AndVideosByTheirAspect)
{
    expectRect(amaSplashImageStep::s_rectangle(2520.0f, 1080.0f), 0.0f, -0.15625f, 1.0f, 1.3125f);
    expectRect(amaSplashImageStep::s_rectangle(1440.0f, 1080.0f), -0.1666667f, 0.0f, 1.3333333f, 1.0f);
    expectRect(amaSplashImageStep::s_rectangle(1920.0f, 1080.0f), 0.0f, 0.0f, 1.0f, 1.0f);
    // A 16:9 video in a 4:3 window: r = 1.333 (bands above and below).
    expectRect(amaSplashVideoStep::s_rectangle(16.0f / 9.0f, 1440.0f, 1080.0f), 0.0f, 0.5f - 0.5f * 1.3333333f, 1.0f,
               1.3333333f);
    // A 4:3 video in a 16:9 window: r = 0.75.
    expectRect(amaSplashVideoStep::s_rectangle(4.0f / 3.0f, 1920.0f, 1080.0f), 0.5f - 0.5f / 0.75f, 0.0f, 1.0f / 0.75f,
               1.0f);
}

// A video that shows a frame on each of its first two draws and then ends;
// records what it was asked to play, and counts the frames whose texels
// reached the device before the next frame (or the end).
class ScriptedPlayer : public Tarvel::dviVideoPlayer
{
public:
    ScriptedPlayer()
    {
        PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
        m_frame =
            static_cast<PSSG::PTexture*>(m_frameDatabase.createObject(&PSSG::PTexture::s_element, "frame", &result));
        EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, m_frameDatabase.addObject(m_frame));
        EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR,
                  m_frame->setSizeAndFormat(4, 4, PSSG::PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM, 1, false));
    }
    ~ScriptedPlayer() override { countUpload(); }
    int32_t play(PSSG::PRenderInterface*, const char* path, PSSG::PCameraNode*, const char* soundTrack) override
    {
        s_played.push_back(std::string(path) + "|" + soundTrack);
        return 0;
    }
    void getFrameTextures(const Tarvel::wcoClock&, PSSG::PTexture* textures[3]) override
    {
        countUpload();
        ++m_frames;
        // A new frame's texels.
        m_frame->markDirty(PSSG::PRenderDeviceBound::c_dirtyUpload);
        textures[0] = m_frame;
        textures[1] = textures[2] = nullptr;
    }
    bool isFrameReady() const override { return true; }
    bool hasEnded() const override { return m_frames >= 2; }

    static inline std::vector<std::string> s_played;
    static inline int32_t s_uploadedFrames = 0;
    // Players the factory makes before it hands out the engine's own.
    static inline int32_t s_scripted = 0;
    static Tarvel::dviVideoPlayer* s_make()
    {
        if (s_scripted > 0)
        {
            --s_scripted;
            return new ScriptedPlayer();
        }
        s_played.push_back("engine player");
        return new Tarvel::dviVideoPlayer();
    }

private:
    void countUpload()
    {
        if (m_frames > 0 && m_frame->getPlatformData() != nullptr && m_frame->getDirtyFlags() == 0)
            ++s_uploadedFrames;
    }

    PSSG::PDatabase m_frameDatabase{"video.pgz", nullptr};
    PSSG::PTexture* m_frame = nullptr;
    int32_t m_frames = 0;
};

class SplashApplication : public PSampleApplication
{
public:
    Tarvel::uthAsyncResult* asyncResult() const { return m_asyncInitResult; }
};

// A game start-up in a working folder with the engine's default resources
// and the splash's boot databases, written by our own writer; the process
// clock is frozen so that each splash frame happens at a chosen time.
class PSampleApplicationSplashTest : public InitialiseTest::KitFixture
{
protected:
    void SetUp() override
    {
        Tarvel::amaApplicationConfig::s_get().reset();
        m_window = std::make_unique<FWWinDX11Window>(reinterpret_cast<void*>(0x1234), PSSG::PRenderDisplaySettings());
        ASSERT_TRUE(m_window->detectAdapters());
        m_window->setClientSize(1920, 1080, 0, 0);
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, PSSG::initialize());
        for (const char* name : AppTest::c_engineResourceFiles)
            m_folder.write(std::string("data/") + name, databaseBytes(name, 0, 0));
        m_folder.write("boot/data/textures/loadinganim.pgz", databaseBytes("loadinganim.pgz", 256, 64));
        for (const char* name : {"splash4.pgz", "splash2.pgz", "boot_img_logo_all_acme.pgz"})
            m_folder.write(std::string("boot/data/textures/") + name, databaseBytes(name, 16, 9));
        PSSG::terminate();
        m_previousFolder = std::filesystem::current_path();
        std::filesystem::current_path(m_folder.root());
        Platform::plSetLibraryFolder(OMBRAL_GAME_LIBRARY_FOLDER);
        ScriptedPlayer::s_played.clear();
        ScriptedPlayer::s_uploadedFrames = 0;
        Tarvel::dviVideoPlayer::s_setFactory(&ScriptedPlayer::s_make);
        FWProcessClock::get().setFrozen(true);
    }
    void TearDown() override
    {
        FWProcessClock::get().setFrozen(false);
        Tarvel::dviVideoPlayer::s_setFactory(nullptr);
        Tarvel::amaApplicationConfig::s_get().reset();
        Tarvel::wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Game);
        KitFixture::TearDown();
        m_window.reset();
        Platform::plSetLibraryFolder(nullptr);
        std::filesystem::current_path(m_previousFolder);
    }

    // The splash shaders (an empty database) that make the splash renderer.
    void writeSplashShaders()
    {
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, PSSG::initialize());
        m_folder.write("boot/datapc/shaders/unl_splash.pgz", databaseBytes("unl_splash.pgz", 0, 0));
        PSSG::terminate();
    }

    // The boot splash shaders with the 2-D quad renderer's ten techniques:
    // one pass each over float4 positions, the colour among the parameters,
    // programs in the stand-in's bytecode containers.
    void writeTechniqueSplashShaders()
    {
        using namespace PSSG;
        ASSERT_EQ(PE_RESULT_NO_ERROR, initialize());
        auto* database = new PDatabase("unl_splash.pgz", nullptr);
        const std::vector<uint8_t> vertexCode = Platform::pdxBuildBytecode(
            Platform::PDX_STAGE_VERTEX, {{"POSITION", 0, Platform::PDX_COMPONENT_FLOAT, 4}}, "splash vs");
        const std::vector<uint8_t> pixelCode = Platform::pdxBuildBytecode(Platform::PDX_STAGE_PIXEL, {}, "splash ps");
        PShaderStreamDefinition stream;
        stream.set(CommonCore::tvTag("POSITION"), uint8_t(PDATATYPE_FLOAT4), PRenderDataType::find("Vertex"), 0, true);
        for (const char* technique : dreRender2D::c_techniqueNames)
        {
            auto* group = PSSGResolverTest::makeObject<PShaderGroup>(database, technique);
            ASSERT_NE(nullptr, group);
            group->setParameterCount(1);
            ASSERT_EQ(PE_RESULT_NO_ERROR,
                      group->getParameterDefinitions()[0].set(CommonCore::tvTag("g_color"), PSHADERPARAM_CONSTANT,
                                                              PDATATYPE_FLOAT4, 0, 16, nullptr));
            ASSERT_EQ(PE_RESULT_NO_ERROR, group->setPassCount(1));
            group->getStreamDefinitions().push_back(stream);
            const std::string base(technique);
            auto* vertex = PSSGResolverTest::makeObject<PShaderProgram>(database, (base + "Vertex").c_str());
            auto* pixel = PSSGResolverTest::makeObject<PShaderProgram>(database, (base + "Pixel").c_str());
            ASSERT_EQ(PE_RESULT_NO_ERROR,
                      vertex->setCode(vertexCode.data(), uint32_t(vertexCode.size()), PShaderGroupPass::c_vertex, 0));
            ASSERT_EQ(PE_RESULT_NO_ERROR,
                      pixel->setCode(pixelCode.data(), uint32_t(pixelCode.size()), PShaderGroupPass::c_pixel, 0));
            PShaderGroupPass* pass = group->getPass(0);
            ASSERT_EQ(PE_RESULT_NO_ERROR, pass->setProgram(PShaderGroupPass::c_vertex, vertex, group, nullptr));
            ASSERT_EQ(PE_RESULT_NO_ERROR, pass->setProgram(PShaderGroupPass::c_pixel, pixel, group, nullptr));
            pass->setPassConfigMask(1);
            pass->m_streams.push_back(stream);
            pass->m_instancingCapabilities = PSHADERPASS_REQUIRE_SINGLE_PASS;
            group->rebuildPassMasks();
        }
        PMemoryStream out(0, PSTREAM_OUTPUT);
        ASSERT_EQ(PE_RESULT_NO_ERROR, PDatabaseReadWrite::save(database, &out, true, nullptr, nullptr, -1));
        m_folder.write("boot/datapc/shaders/unl_splash.pgz",
                       std::string(static_cast<const char*>(out.getBuffer()), static_cast<size_t>(out.getSize())));
        delete database;
        terminate();
    }

    // A database holding one width x height texture (none for 0), saved by
    // the binary writer.
    static std::string databaseBytes(const char* name, uint32_t width, uint32_t height)
    {
        auto* database = new PSSG::PDatabase(name, nullptr);
        if (width != 0)
        {
            PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
            auto* texture =
                static_cast<PSSG::PTexture*>(database->createObject(&PSSG::PTexture::s_element, "image", &result));
            EXPECT_NE(nullptr, texture);
            EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, database->addObject(texture));
            EXPECT_EQ(
                PSSG::PE_RESULT_NO_ERROR,
                texture->setSizeAndFormat(width, height, PSSG::PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM, 1, false));
            std::fill_n(texture->getLevelData(0), width * height * 4, uint8_t(0x80));
        }
        PSSG::PMemoryStream out(0, PSSG::PSTREAM_OUTPUT);
        EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, PSSG::PDatabaseReadWrite::save(database, &out, true, nullptr, nullptr, -1));
        std::string bytes(static_cast<const char*>(out.getBuffer()), static_cast<size_t>(out.getSize()));
        delete database;
        return bytes;
    }

    // Starts the game with options and waits for its initialisation thread.
    void start(SplashApplication& application, std::initializer_list<const char*> options)
    {
        std::vector<char*> arguments;
        for (const char* option : options)
            arguments.push_back(const_cast<char*>(option));
        arguments.push_back(const_cast<char*>("-terminate=0"));
        const PSSG::PRenderDisplaySettings settings;
        ASSERT_TRUE(
            application.onInit(&settings, reinterpret_cast<void*>(intptr_t(arguments.size())), arguments.data()));
        ASSERT_EQ(Tarvel::AMA_STATE_SPLASH, application.getApplicationState());
        ASSERT_NE(nullptr, application.asyncResult());
        application.asyncResult()->wait();
    }

    // One splash frame at engine time seconds; the quads it drew.
    static std::vector<dreRender2D::Quad> frameAt(SplashApplication& application, double seconds)
    {
        FWProcessClock::get().setSeconds(seconds);
        application.renderSplash();
        std::vector<dreRender2D::Quad> quads;
        if (const dreRender2D* renderer = application.getSplashRenderer())
            quads.assign(renderer->getFrameQuads().begin(), renderer->getFrameQuads().end());
        return quads;
    }

    appScratchDocuments m_documents;
    std::unique_ptr<FWWinDX11Window> m_window;
    Tarvel::uprTestFolder m_folder;
    std::filesystem::path m_previousFolder;
};

TEST_F(PSampleApplicationSplashTest, TheSequenceRunsToTheLoadingScreenAndFadesOutIntoTheGame)
{
    writeSplashShaders();
    // The loading text of the language the game starts in.
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, PSSG::initialize());
    m_folder.write("boot/data/textures/splash_loading_text_fra.pgz",
                   databaseBytes("splash_loading_text_fra.pgz", 300, 40));
    PSSG::terminate();
    ScriptedPlayer::s_scripted = 1;
    SplashApplication application;
    Tarvel::amaEnvironment::s_instance->setPublisherVideoText("acme");
    start(application, {"-lang=fra"});
    ASSERT_NE(nullptr, application.getSplashRenderer());
    EXPECT_STREQ("splashrender2D", application.getSplashRenderer()->getName());
    // splash4, the publisher's logo, the publisher's video, splash4, the
    // maker's video and the loading image.
    const auto& steps = application.getSplashSteps();
    ASSERT_EQ(6u, steps.size());
    const bool videos[] = {false, false, true, false, true, false};
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(videos[i], steps[i]->isVideo()) << i;

    // Whatever the back buffer held, a splash frame starts from opaque black
    // (and leaves the list's clear colour as it found it).
    PSSG::PDX11RenderDevice* device = application.getRenderDevice();
    ASSERT_NE(nullptr, device);
    auto* list = dynamic_cast<PSSG::PDX11ImmediateCommandList*>(device->getImmediateCommandList());
    ASSERT_NE(nullptr, list);
    PSSG::PRenderTarget* const backBufferOnly[PSSG::PRenderTargets::c_colourCount] = {};
    list->setTargets(nullptr, backBufferOnly, PSSG::PDepthSelection{});
    list->setClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    list->clear(1);
    ID3D11Resource* backBuffer = nullptr;
    device->getBackBufferView()->GetResource(&backBuffer);
    ASSERT_NE(nullptr, backBuffer);
    const auto firstTexel = [&]
    {
        return PSSGDX11Test::readTexture(device->getDevice(), device->getImmediateContext(),
                                         static_cast<ID3D11Texture2D*>(backBuffer), 4);
    };
    ASSERT_EQ((std::vector<uint8_t>{255, 0, 0, 255}), firstTexel());

    // splash4 (fade-in -1, show 0.2) finishes on its first frame: the logo
    // starts under it in the same frame.
    std::vector<dreRender2D::Quad> quads = frameAt(application, 100.0);
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 255}), firstTexel());
    EXPECT_EQ(1.0f, list->getClearColor()[0]);
    int32_t viewportWidth = 0;
    int32_t viewportHeight = 0;
    list->getViewportSize(&viewportWidth, &viewportHeight);
    EXPECT_EQ(1920, viewportWidth);
    EXPECT_EQ(1080, viewportHeight);
    backBuffer->Release();
    ASSERT_EQ(2u, quads.size());
    EXPECT_EQ(1.0f, quads[0].m_colour[3]);
    EXPECT_NE(nullptr, quads[0].m_textures[0]);
    EXPECT_EQ(0.0f, quads[1].m_colour[3]);
    EXPECT_EQ(1, application.getSplashStepIndex());
    EXPECT_EQ(1u, application.getSplashRenderer()->getCopyCount());

    EXPECT_NEAR(0.5f, frameAt(application, 100.1).at(0).m_colour[3], 1e-4f);
    EXPECT_NEAR(1.0f, frameAt(application, 100.2).at(0).m_colour[3], 1e-4f);
    EXPECT_NEAR(0.5f, frameAt(application, 103.25).at(0).m_colour[3], 1e-4f);
    EXPECT_EQ(1, application.getSplashStepIndex()) << "the logo finishes only after 3.7 s";

    // The logo ends; the publisher's video plays its two frames.
    quads = frameAt(application, 103.8);
    EXPECT_EQ(2, application.getSplashStepIndex());
    ASSERT_EQ(2u, quads.size());
    EXPECT_EQ(dreRender2D::ROW_VIDEO, quads[1].m_row);
    ASSERT_EQ(1u, ScriptedPlayer::s_played.size());
    EXPECT_EQ("boot/data/video/boot_vid_pellard|boot_vid_pellard", ScriptedPlayer::s_played[0]);
    frameAt(application, 103.9);
    EXPECT_EQ(3, application.getSplashStepIndex());
    EXPECT_EQ(2, ScriptedPlayer::s_uploadedFrames) << "each frame went up to the device";
    EXPECT_NEAR(0.5f, frameAt(application, 104.0).at(0).m_colour[3], 1e-4f);

    // splash4 ends; the maker's video cannot play and finishes at once, and
    // the loading image shows in the same frame, its icon not yet faded in.
    quads = frameAt(application, 104.35);
    EXPECT_EQ(5, application.getSplashStepIndex());
    ASSERT_EQ(2u, ScriptedPlayer::s_played.size());
    EXPECT_EQ("engine player", ScriptedPlayer::s_played[1]);
    ASSERT_EQ(4u, quads.size());
    EXPECT_EQ(1.0f, quads[1].m_colour[3]) << "splash2 has no fade-in";
    EXPECT_EQ(0.0f, quads[2].m_colour[3]) << "the loading clock restarted";
    EXPECT_EQ(0.0f, quads[3].m_colour[3]) << "the text fades in with the icon";
    EXPECT_EQ(Tarvel::AMA_STATE_SPLASH, application.getApplicationState());

    // The loading screen: the fade-out starts now. The icon's strip is 256 x
    // 64: frame 6 at 0.25 s (24 frames a second), a 64-pixel square at
    // (123, 938) on a 1080-line screen.
    quads = frameAt(application, 104.6);
    ASSERT_EQ(3u, quads.size());
    const dreRender2D::Quad& icon = quads[1];
    EXPECT_NEAR(0.25f, icon.m_colour[3], 1e-4f);
    EXPECT_NEAR(0.5f, icon.m_u0, 1e-5f);
    EXPECT_NEAR(0.75f, icon.m_u1, 1e-5f);
    EXPECT_NEAR(123.0f, icon.m_x * 1920.0f, 1e-3f);
    EXPECT_NEAR(938.0f, icon.m_y * 1080.0f, 1e-3f);
    EXPECT_NEAR(64.0f, icon.m_width * 1920.0f, 1e-3f);
    EXPECT_NEAR(64.0f, icon.m_height * 1080.0f, 1e-3f);
    // The 300 x 40 text at its own size from (176, 973 - 20).
    const dreRender2D::Quad& text = quads[2];
    EXPECT_NEAR(0.25f, text.m_colour[3], 1e-4f);
    EXPECT_NEAR(176.0f, text.m_x * 1920.0f, 1e-3f);
    EXPECT_NEAR(953.0f, text.m_y * 1080.0f, 1e-3f);
    EXPECT_NEAR(300.0f, text.m_width * 1920.0f, 1e-3f);
    // At 3840 x 2160 everything doubles.
    m_window->setClientSize(3840, 2160, 0, 0);
    quads = frameAt(application, 104.6);
    ASSERT_EQ(3u, quads.size());
    EXPECT_NEAR(352.0f, quads[2].m_x * 3840.0f, 1e-2f);
    EXPECT_NEAR(246.0f, quads[1].m_x * 3840.0f, 1e-2f);
    EXPECT_NEAR(1876.0f, quads[1].m_y * 2160.0f, 1e-2f);
    EXPECT_NEAR(128.0f, quads[1].m_width * 3840.0f, 1e-2f);

    // Half-way through the fade the icon is at 0.5 with it; after a second
    // the splash ends and the completion drops the splash.
    EXPECT_NEAR(0.5f, frameAt(application, 105.1).at(1).m_colour[3], 1e-4f);
    EXPECT_EQ(Tarvel::AMA_STATE_SPLASH, application.getApplicationState());
    frameAt(application, 105.6);
    EXPECT_TRUE(application.hasSplashEnded());
    EXPECT_EQ(Tarvel::AMA_STATE_RUNNING, application.getApplicationState());
    EXPECT_TRUE(application.getSplashSteps().empty());
    EXPECT_EQ(nullptr, application.getSplashRenderer());
    EXPECT_EQ(0u, PSSG::PLinkResolver::findDatabaseIdByName("splash4.pgz"));
    EXPECT_EQ(0u, PSSG::PLinkResolver::findDatabaseIdByName("unl_splash.pgz"));
    EXPECT_EQ(0u, PSSG::PLinkResolver::findDatabaseIdByName("loadinganim.pgz"));
    EXPECT_EQ(0u, PSSG::PLinkResolver::findDatabaseIdByName("splash_loading_text_fra.pgz"));
    EXPECT_FALSE(application.isExitRequested());
    application.onShutdown();
}

size_t countPrefix(const std::vector<std::string>& log, const char* prefix)
{
    return size_t(
        std::count_if(log.begin(), log.end(), [&](const std::string& call) { return call.rfind(prefix, 0) == 0; }));
}

// The main job on the stand-in, read from the immediate context: a splash
// frame draws each of its quads through the 2-D quad renderer (technique
// programs and parameters bound, one draw each), copies the splash target
// and presents; the first
// running frame resizes the render targets through the render manager,
// making every target on the device, and presents.
TEST_F(PSampleApplicationSplashTest, TheMainJobDrawsTheSplashQuadsThenResizesTheTargetsAndPresents)
{
    writeTechniqueSplashShaders();
    m_window->setClientSize(640, 360, 0, 0);
    SplashApplication application;
    start(application, {});
    ASSERT_NE(nullptr, application.getSplashRenderer());
    PSSG::PDX11RenderDevice* device = application.getRenderDevice();
    ASSERT_NE(nullptr, device);
    ID3D11DeviceContext* context = device->getImmediateContext();
    const uint32_t presents = Platform::pdxGetSwapChainStats(device->getSwapChain()).m_presents;

    Platform::pdxClearCallLog(context);
    const std::vector<dreRender2D::Quad> quads = frameAt(application, 0.0);
    std::vector<std::string> log = Platform::pdxGetCallLog(context);
    ASSERT_FALSE(quads.empty());
    // One draw for each quad, then the copy of the render-target manager's
    // splash target onto the back buffer.
    EXPECT_EQ(quads.size() + 1, countPrefix(log, "Draw")) << ::testing::PrintToString(log);
    const auto firstDraw =
        std::find_if(log.begin(), log.end(), [](const std::string& c) { return c.rfind("Draw", 0) == 0; });
    ASSERT_NE(log.end(), firstDraw);
    const std::vector<std::string> beforeDraw(log.begin(), firstDraw);
    EXPECT_NE(0u, countPrefix(beforeDraw, "VSSetShader"));
    EXPECT_NE(0u, countPrefix(beforeDraw, "PSSetShader"));
    EXPECT_EQ(presents + 1, Platform::pdxGetSwapChainStats(device->getSwapChain()).m_presents);
    // The rest of the splash skipped: the next frame hands over.
    Tarvel::amaApplicationConfig::s_get().set(Tarvel::AMA_SWITCH_QUICK_BOOT, true);
    frameAt(application, 50.0);
    ASSERT_EQ(Tarvel::AMA_STATE_RUNNING, application.getApplicationState());

    // The first running frame: the targets are made at the window's size.
    Tarvel::dreRenderTargetManager* targets = Tarvel::dreRenderTargetManager::s_instance;
    ASSERT_NE(nullptr, targets);
    ASSERT_NE(nullptr, Tarvel::dreRenderManager::s_instance);
    EXPECT_TRUE(targets->isDirty());
    application.Render();
    application.WaitFrameCompletion();
    EXPECT_FALSE(targets->isDirty());
    EXPECT_EQ(640, targets->getRenderWidth());
    EXPECT_EQ(360, targets->getRenderHeight());
    ASSERT_FALSE(targets->getMade().empty());
    {
        PSSG::PDatabaseReadLock lock(targets->getDatabaseId(), true);
        for (const Tarvel::dreRenderTargetManager::Made& made : targets->getMade())
        {
            const PSSG::PObject* object = lock.getDatabase()->link(made.m_name.c_str());
            ASSERT_NE(nullptr, object) << made.m_name.c_str();
            if (object->isTypeOf(&PSSG::PTexture::s_element))
            {
                EXPECT_NE(nullptr, static_cast<const PSSG::PTexture*>(object)->getPlatformData())
                    << made.m_name.c_str() << " is on the device";
            }
        }
        const auto* depth = dynamic_cast<const PSSG::PRenderTarget*>(lock.getDatabase()->link("gb_depth"));
        ASSERT_NE(nullptr, depth);
        EXPECT_EQ(640u, depth->getWidth());
        EXPECT_EQ(360u, depth->getHeight());
    }
    EXPECT_EQ(presents + 3, Platform::pdxGetSwapChainStats(device->getSwapChain()).m_presents);
    application.onShutdown();
}

TEST_F(PSampleApplicationSplashTest, QuickbootEndsTheSplashInTheFirstFrameAfterTheInitialisation)
{
    writeSplashShaders();
    SplashApplication application;
    start(application, {"-quickboot"});
    frameAt(application, 50.0);
    EXPECT_EQ(Tarvel::AMA_STATE_RUNNING, application.getApplicationState());
    application.onShutdown();
}

TEST_F(PSampleApplicationSplashTest, WithoutASplashRendererTheLoadingScreenStillFadesOut)
{
    // No "unl_splash.pgz": no step can advance, yet the splash must end.
    SplashApplication application;
    start(application, {});
    EXPECT_EQ(nullptr, application.getSplashRenderer());
    EXPECT_TRUE(application.isAtLastSplashStep());
    frameAt(application, 200.0);
    frameAt(application, 200.5);
    EXPECT_EQ(Tarvel::AMA_STATE_SPLASH, application.getApplicationState());
    EXPECT_FALSE(application.updateAsyncInitialisation()) << "the frame poll waits for the splash";
    frameAt(application, 201.0);
    EXPECT_EQ(Tarvel::AMA_STATE_RUNNING, application.getApplicationState());
    application.onShutdown();
}

TEST_F(PSampleApplicationSplashTest, TheShortIntroAndTheOwnPublisherShortenTheSequence)
{
    {
        SplashApplication application;
        start(application, {"-shortintro"});
        ASSERT_EQ(1u, application.getSplashSteps().size());
        const auto* image = static_cast<const amaSplashImageStep*>(application.getSplashSteps()[0]);
        EXPECT_EQ(amaSplashImageStep::c_none, image->getShow());
        application.onShutdown();
    }
    SplashApplication application;
    Tarvel::amaEnvironment::s_instance->setPublisherVideoText("PelLARD");
    start(application, {});
    // No logo: splash4, video, splash4, video, splash2.
    EXPECT_EQ(5u, application.getSplashSteps().size());
    application.onShutdown();
}
} // namespace
