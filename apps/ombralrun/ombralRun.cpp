// ombralRun.cpp
// A small game executable of our own: it starts the engine as the game's
// executable does (PSampleApplicationStart, then the PC main routine with a
// command line, then the engine's termination) on a data folder, headless,
// for a bounded number of frames. The engine's log goes to the terminal.
// It links libEngine.so only; the engine opens libGame.so and
// libSteamProfile.so itself.
//
//   ombral_run [--data FOLDER] [--user FOLDER] [--frames N] [--screenshot NAME]
//              [engine options...]
//
// --data: the working folder (default: the current folder); --user: the
// user's documents folder, where the engine keeps its settings (default:
// "user" in the data folder); --frames: frames of the running game before
// the window closes, counted once the start-up and the splash screen are
// over (default 60, 0 runs until SIGINT or SIGTERM); --screenshot: after the
// first frame of the game, asks the render manager for a PNG of the next
// frame, NAME.png in the game's "Screenshots" folder of the user folder (the
// run then needs at least 3 frames; it fails when the file was not
// written). Everything else goes on the engine's command line ("-quickboot", "-lang=fra", a level name...).
// Exit code 0 when the engine ran and shut down cleanly; otherwise 1, or the
// engine's own failure status when its configuration ends the process at
// shut-down (a start-up that failed included, however early the window
// closed).
#include "engine/appli/FWMainPC.h"
#include "engine/display/displayrender/frame/dreRenderManager.h"
#include "scenegraph/os/PSSGMemoryPoison.h"
#include "scenegraph/os/PSSGMemorySystem.h"

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

// The engine's exports (libEngine.so).
extern "C" void PSampleApplicationStart();
extern "C" int32_t tvMainCallerPC(void* instance, void* previousInstance, const char* commandLine, int32_t show);
extern "C" void tviTerminateEngine();

namespace
{
constexpr const char* c_defaultFrames = "60";

void usage()
{
    std::fputs("usage: ombral_run [--data FOLDER] [--user FOLDER] [--frames N] [--screenshot NAME] "
               "[engine options...]\n",
               stderr);
}

// The screenshot of --screenshot: requested after the first game frame,
// its outcome taken from the render manager once it has been served.
struct Screenshot
{
    const char* m_name = nullptr;
    int32_t m_requested = -1;
    int32_t m_result = -1;
    std::string m_path;
};

void onGameFrame(uint32_t frame, void* data)
{
    auto* shot = static_cast<Screenshot*>(data);
    Tarvel::dreRenderManager* renderer = Tarvel::dreRenderManager::s_get();
    if (renderer == nullptr)
        return;
    if (frame == 1)
    {
        shot->m_requested = renderer->setRequestScreenshotAsPNG(Tarvel::dreRenderManager::c_screenshotFolder,
                                                                shot->m_name, false, false, 1, false);
        std::fprintf(stderr, "ombral_run: screenshot \"%s\" requested (result %d)\n", shot->m_name,
                     int(shot->m_requested));
        return;
    }
    if (shot->m_requested == 0 && shot->m_result == -1 && !renderer->isSavingScreenshot() &&
        renderer->getLastScreenshotResult() != -1)
    {
        shot->m_result = renderer->getLastScreenshotResult();
        shot->m_path = renderer->getLastScreenshotPath();
        if (shot->m_result == 0)
            std::fprintf(stderr, "ombral_run: screenshot written to %s\n", shot->m_path.c_str());
        else
            std::fprintf(stderr, "ombral_run: the screenshot was not written (result %d)\n", int(shot->m_result));
    }
}

// One argument of the engine's command line: quoted when it holds a blank.
void appendArgument(std::string& commandLine, const char* argument)
{
    if (!commandLine.empty())
        commandLine += ' ';
    if (std::strpbrk(argument, " \t\n\r") != nullptr)
        commandLine += '"' + std::string(argument) + '"';
    else
        commandLine += argument;
}

bool isNumber(const char* text)
{
    if (*text == '\0')
        return false;
    for (const char* c = text; *c != '\0'; ++c)
    {
        if (*c < '0' || *c > '9')
            return false;
    }
    return std::strlen(text) <= 9;
}

uint64_t engineHeapBlocks()
{
    PSSG::PMemorySystem* heap = PSSG::PMemorySystem::s_get();
    return heap != nullptr ? heap->getAllocationCount() - PSSG::PKeptBlockCount() : 0;
}
} // namespace

int main(int argc, char** argv)
{
    const char* data = nullptr;
    const char* user = nullptr;
    const char* frames = c_defaultFrames;
    Screenshot screenshot;
    std::string commandLine;
    for (int i = 1; i < argc; ++i)
    {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--data") == 0 && hasValue)
            data = argv[++i];
        else if (std::strcmp(argv[i], "--user") == 0 && hasValue)
            user = argv[++i];
        else if (std::strcmp(argv[i], "--frames") == 0 && hasValue)
            frames = argv[++i];
        else if (std::strcmp(argv[i], "--screenshot") == 0 && hasValue)
            screenshot.m_name = argv[++i];
        else if (std::strcmp(argv[i], "--help") == 0)
        {
            usage();
            return 0;
        }
        else if (std::strncmp(argv[i], "--", 2) == 0)
        {
            // Named, whether unknown or a known one without its value.
            const bool known = std::strcmp(argv[i], "--data") == 0 || std::strcmp(argv[i], "--user") == 0 ||
                               std::strcmp(argv[i], "--frames") == 0 || std::strcmp(argv[i], "--screenshot") == 0;
            std::fprintf(stderr, "ombral_run: %s \"%s\"\n", known ? "option without its value" : "unknown option",
                         argv[i]);
            usage();
            return 1;
        }
        else
            appendArgument(commandLine, argv[i]);
    }
    if (!isNumber(frames))
    {
        std::fprintf(stderr, "ombral_run: --frames takes a whole number, not \"%s\"\n", frames);
        return 1;
    }
    // Served after the frame that follows the one after the request.
    constexpr long c_screenshotFrames = 4;
    const long frameCount = std::strtol(frames, nullptr, 10);
    if (screenshot.m_name != nullptr && frameCount != 0 && frameCount < c_screenshotFrames)
    {
        std::fprintf(stderr, "ombral_run: --screenshot needs at least %ld frames, not %s\n", c_screenshotFrames,
                     frames);
        return 1;
    }
    if (data != nullptr && chdir(data) != 0)
    {
        std::fprintf(stderr, "ombral_run: cannot enter the data folder %s: %s\n", data, std::strerror(errno));
        return 1;
    }
    // The user folder is absolute: the engine resolves it once, from here.
    char working[4096];
    if (getcwd(working, sizeof(working)) == nullptr)
    {
        std::fprintf(stderr, "ombral_run: cannot read the working folder: %s\n", std::strerror(errno));
        return 1;
    }
    const std::string userFolder = user != nullptr ? std::string(user) : std::string(working) + "/user";
    setenv("XDG_DOCUMENTS_DIR", userFolder.c_str(), 1);
    setenv("OMBRAL_HEADLESS_FRAMES", frames, 1);

    std::fprintf(stderr, "ombral_run: %s frames in %s, command line \"%s\"\n", frames, working, commandLine.c_str());
    // Blocks of the libraries' own start (static registrations) are there
    // before the engine runs; whatever the run leaves beyond them leaked.
    const uint64_t blocksBefore = engineHeapBlocks();
    if (screenshot.m_name != nullptr)
        tvSetGameFrameHook(&onGameFrame, &screenshot);
    PSampleApplicationStart();
    const int32_t result = tvMainCallerPC(nullptr, nullptr, commandLine.c_str(), 1);
    tvSetGameFrameHook(nullptr, nullptr);
    tviTerminateEngine();
    std::fprintf(stderr, "ombral_run: the engine returned %d\n", int(result));
    if (screenshot.m_name != nullptr && screenshot.m_result != 0)
    {
        std::fprintf(stderr, "ombral_run: no screenshot was written (request result %d, write result %d)\n",
                     int(screenshot.m_requested), int(screenshot.m_result));
        return 1;
    }
    // The sanitizer build cannot see the engine heap's own leaks: count them.
    const uint64_t blocksAfter = engineHeapBlocks();
    if (PSSG::c_heapPoisoning && blocksAfter > blocksBefore)
    {
        std::fprintf(stderr, "ombral_run: %" PRIu64 " engine-heap blocks are still in use after shut-down\n",
                     blocksAfter - blocksBefore);
        return 1;
    }
    // 1 is the loop's normal end; 0 an end the application asked for (exit
    // after initialisation, localisation check); anything else a failure.
    return result == 1 || result == 0 ? 0 : 1;
}
