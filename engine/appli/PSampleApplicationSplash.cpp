// PSampleApplicationSplash.cpp
// The splash screen: while the asynchronous initialisation runs, the main
// thread shows the logo images and intro videos of the sequence and then the
// loading screen (the last image with an animated loading icon and the
// localised loading text). Once the initialisation has finished and the
// sequence stands at its last step, the loading screen fades out over one
// second and the application starts running. Everything drawn here comes
// from boot databases loaded before the initialisation thread started.
#include "engine/appli/PSampleApplication.h"

#include "common/commoncore/tvCrt.h"
#include "common/commoncore/tvError.h"
#include "common/commoncore/tvString.h"
#include "common/commoncore/tvStringUtil.h"
#include "common/utility/uio/uioFileSystemInterface.h"
#include "common/utilitythreading/uthAsyncResult.h"
#include "common/utilitythreading/uthTaskManager.h"
#include "engine/appli/FWPlatform.h"
#include "engine/appli/amaApplicationConfig.h"
#include "engine/appli/amaEnvironment.h"
#include "engine/appli/amaSplashStep.h"
#include "engine/display/displayrender/draw/dreRender2D.h"
#include "engine/world/worldextra/wexDatabase.h"
#include "platform/win32/plFile.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/dx11/PSSGDX11CommandList.h"
#include "scenegraph/dx11/PSSGDX11RenderDevice.h"
#include "scenegraph/extra/PSSGExtraTextureFile.h"
#include "scenegraph/io/PSSGExtraDatabase.h"
#include "scenegraph/os/PSSGOS.h"
#include "scenegraph/render/PSSGTexture.h"

#include <algorithm>
#include <cmath>

using namespace Tarvel;

namespace
{
constexpr const char* c_shaderFolder = "boot/datapc/shaders";
constexpr const char* c_textureFolder = "boot/data/textures";
constexpr const char* c_trackFolder = "boot/data/sound/tracks";
constexpr const char* c_bankFolder = "boot/data/sound/banks";
constexpr const char* c_splashShaders = "unl_splash.pgz";
constexpr const char* c_splashRendererName = "splashrender2D";
constexpr const char* c_loadingAnimation = "loadinganim.pgz";
// The image that ends every sequence: the loading screen's background.
constexpr const char* c_loadingImage = "splash2.pgz";
constexpr const char* c_shortImage = "splash4.pgz";
// The publisher whose video the sequence shows anyway (no logo image).
constexpr const char* c_ownPublisher = "pellard";
// Main-thread task budget of a splash frame.
constexpr double c_taskBudgetMs = 10.0;
// The loading animation's strip is played at 24 frames per second.
constexpr float c_loadingFramesPerSecond = 24.0f;
// Loading-screen layout on a 1080-line screen, scaled by height / 1080:
// the icon's left edge and vertical centre, then the text's.
constexpr float c_referenceHeight = 1080.0f;
constexpr float c_iconLeft = 123.0f;
constexpr float c_iconCentre = 970.0f;
constexpr float c_textLeft = 176.0f;
constexpr float c_textCentre = 973.0f;
// Seconds the final fade-out of the loading screen takes.
constexpr double c_fadeOutSeconds = 1.0;

// A quad of the loading screen from its left edge, vertical centre and size
// in pixels of a window of window[0] x window[1] pixels.
dreRender2D::Quad loadingQuad(PSSG::PTexture* texture, float left, float centre, float quadWidth, float quadHeight,
                              const float window[2], float alpha)
{
    dreRender2D::Quad quad;
    quad.m_textures[0] = texture;
    quad.m_x = left / window[0];
    quad.m_y = (centre - quadHeight * 0.5f) / window[1];
    quad.m_width = quadWidth / window[0];
    quad.m_height = quadHeight / window[1];
    quad.m_colour[3] = alpha;
    return quad;
}

uioFileSystemInterface* workingFileSystem()
{
    return amaEnvironment::s_instance != nullptr ? amaEnvironment::s_instance->getFileSystem(0) : nullptr;
}

// Loads a boot database and marks it loaded explicitly, so that unloading
// a database that links to it leaves it alone; 0 (with a warning naming it)
// when it does not load.
uint32_t loadBootDatabase(const char* name, const char* folder)
{
    uint32_t id = 0;
    if (WorldExtra::loadDatabaseFromFileSystem(name, folder, workingFileSystem(), &id) != PSSG::PE_RESULT_NO_ERROR)
    {
        TV_WARNING_MSG("Splash: %s/%s did not load", folder, name);
        return 0;
    }
    PSSG::PDatabaseWriteLock lock(id, false);
    if (PSSG::PDatabase* database = lock.getDatabase())
        database->setPinned(true);
    return id;
}

// Makes the back buffer the only target, over the whole window, and clears
// it to opaque black; the list's own clear colour stays as it was.
void clearBackBuffer(PSSG::PDX11RenderDevice* device, float width, float height)
{
    auto* list = dynamic_cast<PSSG::PDX11ImmediateCommandList*>(device->getImmediateCommandList());
    if (list == nullptr)
        return;
    PSSG::PRenderTarget* const none[PSSG::PRenderTargets::c_colourCount] = {};
    list->setTargets(nullptr, none, PSSG::PDepthSelection{});
    list->setSurfaceViewport(0, 0, int32_t(width), int32_t(height));
    const float* colour = list->getClearColor();
    const float previous[4] = {colour[0], colour[1], colour[2], colour[3]};
    list->setClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    list->clear(1);
    list->setClearColor(previous[0], previous[1], previous[2], previous[3]);
}

// Unloads a boot database with the databases only it needed.
void unloadBootDatabase(uint32_t id)
{
    if (id != 0)
        (void)PSSG::Extra::unloadDatabaseAndDependencies(id, true);
}
} // namespace

// ---- Resources and sequence --------------------------------------------------------

void PSampleApplication::loadSplashResources()
{
    m_splashShadersDatabaseID = loadBootDatabase(c_splashShaders, c_shaderFolder);
    if (m_splashShadersDatabaseID != 0 && m_splashRenderer == nullptr)
    {
        m_splashRenderer = new dreRender2D();
        if (!m_splashRenderer->init(getRenderDevice(), c_splashRendererName, m_splashShadersDatabaseID))
        {
            delete m_splashRenderer;
            m_splashRenderer = nullptr;
        }
        // The splash's quads draw from pools of its own database over the
        // boot shaders; a technique the boot file lacks only leaves its row
        // undrawn.
        else
            (void)m_splashRenderer->init(getRenderDevice(), c_splashRendererName, c_splashShaders, 0);
    }
    m_loadingAnimDatabaseID = loadBootDatabase(c_loadingAnimation, c_textureFolder);
    buildSplashSequence();
}

void PSampleApplication::buildSplashSequence()
{
    if (amaApplicationConfig::s_get().isSet(AMA_SWITCH_SHORT_INTRO))
    {
        addSplashImageStep(c_shortImage, amaSplashImageStep::c_none, amaSplashImageStep::c_none, 0.0f);
        return;
    }
    addSplashImageStep(c_shortImage, amaSplashImageStep::c_none, 0.2f, 0.0f);
    const char* publisher =
        amaEnvironment::s_instance != nullptr ? amaEnvironment::s_instance->getPublisherVideoText() : "";
    if (!CommonCore::tvStringUtil::isEqualI(publisher, c_ownPublisher))
    {
        char logo[96] = {};
        CommonCore::tvSnprintf(logo, sizeof(logo), "boot_img_logo_all_%s.pgz", publisher);
        addSplashImageStep(logo, 0.2f, 3.0f, 0.5f);
    }
    addSplashVideoStep("boot_vid_pellard", true);
    addSplashImageStep(c_shortImage, 0.2f, 0.0f, 0.2f);
    addSplashVideoStep("boot_vid_tarvels", false);
    addSplashImageStep(c_loadingImage, 0.0f, amaSplashImageStep::c_none, 0.0f);
}

void PSampleApplication::addSplashImageStep(const char* name, float fadeIn, float show, float fadeOut)
{
    if (name == nullptr || name[0] == '\0')
        return;
    // An image that is not there is left out of the sequence.
    const uint32_t id = loadBootDatabase(name, c_textureFolder);
    if (id == 0)
        return;
    {
        PSSG::PDatabaseWriteLock lock(id, false);
        if (PSSG::PTexture* texture = amaSplashImageStep::s_firstTexture(lock.getDatabase()))
            PSSG::Extra::bindTexture(texture);
    }
    m_splashSteps.push_back(new amaSplashImageStep(this, id, fadeIn, show, fadeOut));
    m_splashDatabases.push_back(id);
}

void PSampleApplication::addSplashVideoStep(const char* name, bool withSoundTrack)
{
    if (name == nullptr || name[0] == '\0')
        return;
    m_splashSteps.push_back(new amaSplashVideoStep(this, name, withSoundTrack ? name : ""));
    if (!withSoundTrack)
        return;
    char file[128] = {};
    CommonCore::tvSnprintf(file, sizeof(file), "trk_%s.pgz", name);
    const uint32_t track = loadBootDatabase(file, c_trackFolder);
    CommonCore::tvSnprintf(file, sizeof(file), "bk_%s.pgz", name);
    const uint32_t bank = loadBootDatabase(file, c_bankFolder);
    if (bank != 0)
        m_bootSoundDatabases.push_back(bank);
    if (track != 0)
        m_bootSoundDatabases.push_back(track);
}

void PSampleApplication::loadSplashLoadingText(const char* language)
{
    uioFileSystemInterface* files = workingFileSystem();
    if (files == nullptr || language == nullptr)
        return;
    char name[64] = {};
    CommonCore::tvSnprintf(name, sizeof(name), "splash_loading_text_%s.pgz", language);
    char path[128] = {};
    CommonCore::tvSnprintf(path, sizeof(path), "%s/%s", c_textureFolder, name);
    CommonCore::tvString nativePath;
    if (!files->getNativePathText(path, nativePath))
        return;
    // A language without its loading text shows none.
    Platform::plFindData found;
    Platform::plFindHandle find = Platform::plFindFirstFile(nativePath.c_str(), &found);
    if (find == nullptr)
        return;
    Platform::plFindClose(find);
    m_loadingTextDatabaseID.store(loadBootDatabase(name, c_textureFolder));
}

void PSampleApplication::releaseSplash()
{
    for (amaSplashStep* step : m_splashSteps)
        delete step;
    m_splashSteps.clear();
    m_splashStepIndex = 0;
    delete m_splashRenderer;
    m_splashRenderer = nullptr;
    // The immediate list's state still names the splash's shaders and
    // textures; it forgets them before their databases go, so that the next
    // flush never sends a freed object.
    if (PSSG::PDX11RenderDevice* device = getRenderDevice())
    {
        PSSG::PRenderContextLock context(device, PSSG::PSSGOS::getCurrentThreadID());
        if (auto* list = dynamic_cast<PSSG::PDX11CommandList*>(device->getImmediateCommandList()))
            list->getStateCache().reset();
    }
    unloadBootDatabase(m_loadingTextDatabaseID.exchange(0));
    unloadBootDatabase(m_splashShadersDatabaseID);
    unloadBootDatabase(m_loadingAnimDatabaseID);
    m_splashShadersDatabaseID = 0;
    m_loadingAnimDatabaseID = 0;
    // An image shown twice is listed twice: the second unload finds nothing.
    for (uint32_t id : m_splashDatabases)
        unloadBootDatabase(id);
    for (uint32_t id : m_bootSoundDatabases)
        unloadBootDatabase(id);
    m_splashDatabases.clear();
    m_bootSoundDatabases.clear();
}

// ---- Splash frame --------------------------------------------------------------------

double PSampleApplication::getSplashTime() const
{
    FWProcessClock& clock = FWProcessClock::get();
    clock.sample();
    return clock.seconds();
}

void PSampleApplication::getSplashWindowSize(float& width, float& height) const
{
    width = 0.0f;
    height = 0.0f;
    if (const FWWinDX11Window* window = FWWinDX11Window::getWindow())
    {
        width = float(window->getDisplaySettings().m_width);
        height = float(window->getDisplaySettings().m_height);
    }
    else if (const PSSG::PDX11RenderDevice* device = getRenderDevice())
    {
        width = float(device->getWidth());
        height = float(device->getHeight());
    }
}

bool PSampleApplication::isAtLastSplashStep() const
{
    // Without a splash renderer the steps never advance: the sequence is
    // taken as shown, so the loading screen's fade-out can still end it.
    return m_splashRenderer == nullptr || m_splashSteps.empty() ||
           m_splashStepIndex >= int32_t(m_splashSteps.size()) - 1;
}

void PSampleApplication::renderSplash()
{
    if (uthTaskManager* tasks = uthTaskManager::s_get())
        tasks->workFor(c_taskBudgetMs, false);
    const double now = getSplashTime();
    // The loading animation runs on the time between splash frames.
    m_loadingAnimClock += m_splashRendered ? float(now - m_previousSplashRender) : 0.0f;
    m_previousSplashRender = now;
    m_splashRendered = true;

    float width = 0.0f;
    float height = 0.0f;
    getSplashWindowSize(width, height);
    PSSG::PDX11RenderDevice* device = getRenderDevice();
    bool began = false;
    if (device != nullptr)
    {
        PSSG::PRenderContextLock context(device, PSSG::PSSGOS::getCurrentThreadID());
        const FWWinDX11Window* window = FWWinDX11Window::getWindow();
        if (window != nullptr && width > 0.0f && height > 0.0f &&
            (uint32_t(width) != device->getWidth() || uint32_t(height) != device->getHeight()))
            device->setMode(uint32_t(width), uint32_t(height),
                            window->getDisplaySettings().m_mode == FW_DISPLAY_EXCLUSIVE_FULLSCREEN);
        began = device->endFrame();
        if (began)
            clearBackBuffer(device, width, height);
    }
    if (m_splashRenderer != nullptr)
        m_splashRenderer->beginFrame();

    // The end: at once with quickboot, else the loading screen's fade-out,
    // which waits for the last step.
    const bool initialised = m_asyncInitResult == nullptr || m_asyncInitResult->isDone();
    if (initialised && !m_splashFadeOutStarted)
    {
        if (amaApplicationConfig::s_get().isSet(AMA_SWITCH_QUICK_BOOT))
            m_splashEnded = true;
        else if (isAtLastSplashStep())
        {
            m_splashFadeOutStarted = true;
            m_splashFadeOutStart = now;
        }
    }

    // A finished step hands over in the same frame; the next image
    // cross-fades in under a fading one.
    if (m_splashRenderer != nullptr && began)
    {
        int32_t index = -1;
        while (index != m_splashStepIndex && m_splashStepIndex < int32_t(m_splashSteps.size()))
        {
            index = m_splashStepIndex;
            amaSplashStep* step = m_splashSteps[uint32_t(index)];
            const bool last = index == int32_t(m_splashSteps.size()) - 1;
            if (!last && step->getState() == amaSplashStep::STATE_SHOWN)
                m_splashSteps[uint32_t(index) + 1]->preDraw();
            step->draw();
            if (step->getState() == amaSplashStep::STATE_FINISHED && !last)
            {
                ++m_splashStepIndex;
                m_loadingAnimClock = 0.0f;
            }
        }
    }

    if (isAtLastSplashStep())
    {
        const double fade =
            m_splashFadeOutStarted ? std::min(1.0, (now - m_splashFadeOutStart) / c_fadeOutSeconds) : 0.0;
        if (fade >= 1.0)
            m_splashEnded = true;
        const float alpha = std::min(std::min(1.0f, m_loadingAnimClock), 1.0f - float(fade));
        if (m_splashRenderer != nullptr && began && height > 0.0f && width > 0.0f)
        {
            const float scale = height / c_referenceHeight;
            const float window[2] = {width, height};
            {
                PSSG::PDatabaseReadLock lock(m_loadingAnimDatabaseID, true);
                PSSG::PTexture* strip = amaSplashImageStep::s_firstTexture(lock.getDatabase());
                if (strip != nullptr && strip->getWidth() != 0 && strip->getHeight() != 0)
                {
                    // Square frames side by side: the frame's height is its side.
                    const float frameShare = float(strip->getHeight()) / float(strip->getWidth());
                    const float frame = std::floor(m_loadingAnimClock * c_loadingFramesPerSecond);
                    const float side = float(strip->getHeight()) * scale;
                    dreRender2D::Quad quad =
                        loadingQuad(strip, c_iconLeft * scale, c_iconCentre * scale, side, side, window, alpha);
                    quad.m_u0 = std::fmod(frame * frameShare, 1.0f);
                    quad.m_u1 = quad.m_u0 + frameShare;
                    m_splashRenderer->drawQuad(quad);
                }
            }
            if (const uint32_t textId = m_loadingTextDatabaseID.load())
            {
                PSSG::PDatabaseReadLock lock(textId, true);
                if (PSSG::PTexture* text = amaSplashImageStep::s_firstTexture(lock.getDatabase()))
                    m_splashRenderer->drawQuad(loadingQuad(text, c_textLeft * scale, c_textCentre * scale,
                                                           float(text->getWidth()) * scale,
                                                           float(text->getHeight()) * scale, window, alpha));
            }
        }
    }

    if (m_splashRenderer != nullptr && began)
        m_splashRenderer->copyMainTargetToBackBuffer(device->isHdrOutput());
    if (began)
        device->finishFrame();

    if (m_splashEnded)
        updateAsyncInitialisation();
}
