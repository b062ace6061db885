// PSSGApplication.cpp
#include "engine/appli/PSSGApplication.h"

#include "engine/appli/FWPlatform.h"
#include "platform/win32/plSystem.h"
#include "scenegraph/dx11/PSSGDX11RenderDevice.h"
#include "scenegraph/init/PSSGInitialise.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/os/PSSGMemorySystem.h"
#include "scenegraph/os/PSSGOS.h"
#include "scenegraph/os/PSSGThreadPool.h"

#include <cstring>
#include <new>

namespace PSSG
{
namespace
{
// Carries a scene application from start-up to shut-down over the current window, if there is one.
// onInit copies the window's size, mode and handle, sets the worker count and stream path, starts
// PSSG, then hands over to Init, which runs the application's hooks around device creation and
// finally restarts the frame clock. Shut-down goes the other way: exit hooks, owned device, then
// PSSG itself. The ownership flag decides throughout whether this class deletes the render device.
constexpr const char c_filePrefix[] = "file:";

// Installed when the application brings no callback of its own: messages go
// to the debug print and the error is taken as handled.
bool frameErrorCallback(const char* message, const char*, uint32_t, const char*, bool*, bool*)
{
    debugPrint("%s\n", message != nullptr ? message : "");
    return true;
}
} // namespace

PApplication::PApplication()
{
    m_startup.m_first = 0;
    setArgumentsFileName("sampleArg.txt");
}

// Still deletes an owned device when an exit hook returned false and the normal shut-down left it
// alive.
PApplication::~PApplication() { releaseOwnDevice(); }

int32_t PApplication::workerCountFor(uint32_t processors) { return PThreadPool::workerCountForProcessors(processors); }

uint32_t PApplication::queryProcessorCount() const
{
    uint32_t cores = 0;
    uint32_t logical = 0;
    PSSGOS::getProcessorCounts(&cores, &logical);
    return logical;
}

bool PApplication::queryCurrentDirectory(char* buffer, uint32_t size) const
{
    // A successful call that yields an empty string counts as failure, so the stream path never
    // becomes the bare prefix.
    return PSSGOS::getCurrentDirectory(buffer, size) == PE_RESULT_NO_ERROR && buffer[0] != '\0';
}

void PApplication::takeWindowSettings()
{
    if (const FWWinDX11Window* window = FWWinDX11Window::getWindow())
    {
        const PRenderDisplaySettings& settings = window->getDisplayArgs();
        m_width = settings.m_width;
        m_height = settings.m_height;
        m_windowMode = settings.m_windowMode;
        m_windowHandle = window->getHandle();
    }
}

bool PApplication::onInit(const void*, void* first, void* second)
{
    takeWindowSettings();
    m_elapsedTicks = 0;
    m_renderDevice = nullptr;
    m_ownsRenderDevice = false;
    m_startStamp = FWProcessClock::get().sample();
    m_displaySettingsReceived = true;

    // The pools take their size before anything can ask for them.
    const uint32_t processors = queryProcessorCount();
    // With fewer than two logical processors the pool's worker count is left as it was.
    if (processors >= 2)
        setThreadPoolWorkerCount(workerCountFor(processors));

    // One stream path: the prefix directly followed by the folder.
    char directory[c_maxDirectory] = {};
    m_currentDirectory[0] = '\0';
    if (queryCurrentDirectory(directory, c_maxDirectory))
    {
        // The prefix is copied without its terminator, so "C:\game" gives "file:C:\game": five
        // characters, then seven, with the closing zero at index 12.
        std::memcpy(m_currentDirectory, c_filePrefix, sizeof(c_filePrefix) - 1);
        const size_t length = strnlen(directory, c_maxDirectory - 1);
        std::memcpy(m_currentDirectory + sizeof(c_filePrefix) - 1, directory, length);
        m_currentDirectory[sizeof(c_filePrefix) - 1 + length] = '\0';
    }

    if (PError::getCallback() == nullptr)
        PError::setCallback(&frameErrorCallback);

    if (PSSG::initialize() != PE_RESULT_NO_ERROR)
    {
        debugPrint("PApplication::onInit: Error initializing PSSG with error: \"%s\"\n", PError::getLastError());
        return false;
    }
    // The two arguments change places here: Init, and through it InitApplication, gets onInit's
    // last argument first.
    if (!Init(second, first))
    {
        // Init can fail at any of its stages, so ExitScene may run without InitScene having
        // succeeded or even been called; overrides must cope with that.
        shutdownScene();
        return false;
    }
    return true;
}

bool PApplication::Init(void* first, void* second)
{
    if (!InitApplication(first, second))
    {
        debugPrint("PApplication::Init: App failed during InitApplication with error: \"%s\"\n",
                   PError::getLastError());
        return false;
    }
    // InitApplication may set a device of its own; it is then used as it is, and the ownership
    // flag stays false so it is not deleted here.
    if (m_renderDevice == nullptr && m_createDevice)
    {
        m_renderDevice = createRenderDevice();
        if (m_renderDevice == nullptr)
            return false;
        m_ownsRenderDevice = true;
        // A device that cannot be created ends the process inside init.
        PRenderDisplaySettings settings;
        if (const FWWinDX11Window* window = FWWinDX11Window::getWindow())
            settings = window->getDisplayArgs();
        m_renderDevice->init(m_windowHandle, settings, PRenderCreationOptions());
    }
    if (!InitScene())
    {
        debugPrint("PApplication::Init: App failed during InitScene with error: \"%s\"\n", PError::getLastError());
        return false;
    }
    return startFrameTimer();
}

bool PApplication::InitApplication(void*, void*) { return true; }

void PApplication::printMessage(const char* a, const char* b)
{
    debugPrint("%s : %s\n", a != nullptr ? a : "", b != nullptr ? b : "");
}

void PApplication::onDisplaySettingsChanged(const PRenderDisplaySettings& settings)
{
    m_width = settings.m_width;
    m_height = settings.m_height;
    m_windowMode = settings.m_windowMode;
    m_displaySettingsReceived = true;
}

double PApplication::updateFrameTime()
{
    FWProcessClock& clock = FWProcessClock::get();
    const int64_t now = clock.sample() - m_startStamp;
    // With a start stamp of 5000, 200 ticks already elapsed and a sample of 5216, now is 216 and
    // the delta 16; at a frequency of 1000 that gives 0.016.
    const int64_t deltaTicks = now - m_elapsedTicks;
    m_frameDelta = double(deltaTicks) / clock.frequency();
    m_elapsedTicks = now;
    if (m_fixedStepRequested)
    {
        // The request lasts one frame. The elapsed ticks above still follow the real clock, so the
        // next delta doesn't include this frame's real time.
        m_fixedStepRequested = false;
        m_frameDelta = c_fixedFrameStep;
    }
    // The caller steps its frame with what the frame itself uses, the fixed
    // step included.
    return m_frameDelta;
}

bool PApplication::startFrameTimer()
{
    if (m_checkDeviceAtStart && m_renderDevice != nullptr && s_checkDevice != nullptr &&
        s_checkDevice(m_renderDevice) != PE_RESULT_NO_ERROR)
        return false;
    updateFrameTime();
    // Moves the origin to the present so that loading time stays out of the first frame: start
    // 5000 with 300 elapsed becomes start 5300 with 0.
    m_startStamp += m_elapsedTicks;
    m_elapsedTicks = 0;
    return true;
}

PDX11RenderDevice* PApplication::createRenderDevice() { return new (std::nothrow) PDX11RenderDevice(); }

void PApplication::releaseFirstBlock()
{
    if (m_firstBlock != nullptr)
        PFree(m_firstBlock);
    // Cleared so that a later shut-down call finds nothing to free.
    m_firstBlock = nullptr;
}

// The device goes before the scene graph stops: its platform data and
// internal objects live in databases the stop unloads.
void PApplication::releaseOwnDevice()
{
    // A device the application supplied is neither deleted nor forgotten; its pointer stays set.
    if (m_ownsRenderDevice)
        delete m_renderDevice;
    if (m_ownsRenderDevice)
        m_renderDevice = nullptr;
    m_ownsRenderDevice = false;
}

void PApplication::onShutdown()
{
    if (m_hardExit)
        Platform::plTerminateProcess(0);
    releaseFirstBlock();
    // A false from ExitScene skips ExitApplication, and a false from either keeps the device and
    // PSSG running; the second block is freed regardless.
    if (ExitScene() && ExitApplication())
    {
        releaseOwnDevice();
        PSSG::terminate();
    }
    if (m_secondBlock != nullptr)
        PFree(m_secondBlock);
    m_secondBlock = nullptr;
}

// Unlike onShutdown, reports a refusing exit hook to its caller and leaves the second block
// allocated.
bool PApplication::shutdownScene()
{
    releaseFirstBlock();
    if (!ExitScene() || !ExitApplication())
        return false;
    releaseOwnDevice();
    PSSG::terminate();
    return true;
}
} // namespace PSSG
