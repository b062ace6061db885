// dtoRenderDocManager.cpp
#include "engine/display/displaytool/dtoRenderDocManager.h"

#include "common/commoncore/tvCrt.h"
#include "common/commoncore/tvMemory.h"
#include "common/commoncore/tvStringUtil.h"
#include "engine/appli/amaEnvironmentPC.h"
#include "engine/world/worldcore/wcoLogManager.h"
#include "engine/world/worldgame/wgaFrameManager.h"
#include "engine/world/worldgame/wgaLevel.h"
#include "engine/world/worldgame/wgaLevelManager.h"
#include "platform/win32/plFile.h"
#include "platform/win32/plLibrary.h"

#include <cstring>
#include <new>

namespace Tarvel
{
namespace
{
// Drives a frame-capture tool through the function table that attachInterface stores in m_api;
// while that pointer is null, the capture calls return at once. configureCapture then sets keys,
// overlay, capture folder and options. A capture is either triggered for a coming frame, which
// isCapturing follows by frame number, or bracketed by startFrameCapture and endFrameCapture,
// which it follows through m_capturing. Both ways go through applyCaptureTemplate first, so that
// the file name carries the level and time of that capture.
constexpr const char* c_memorySource = "Display\\DisplayTool\\dtoRenderDocManager";

// The file part of a path without its extension.
void copyLevelName(const char* path, char* buffer, size_t size)
{
    const char* name = path;
    for (const char* cursor = path; *cursor != '\0'; ++cursor)
    {
        if (*cursor == '/' || *cursor == '\\')
            name = cursor + 1;
    }
    // The dot is searched for only after the last separator, so a dotted folder does no harm:
    // "data.v1/town" gives "town", and "levels/town.v2.lvl" gives "town.v2".
    const char* dot = std::strrchr(name, '.');
    const size_t length = dot != nullptr ? size_t(dot - name) : std::strlen(name);
    CommonCore::tvSnprintf(buffer, size, "%.*s", int(length), name);
}
} // namespace

dtoRenderDocManager* dtoRenderDocManager::s_instance = nullptr;

dtoRenderDocManager* dtoRenderDocManager::s_create()
{
    if (s_instance == nullptr)
    {
        // The object is built in place in memory from the engine's allocator, so s_destroy has to
        // call the destructor and memoryFree itself; a plain delete would hand the block to the
        // wrong heap.
        void* memory = CommonCore::memoryAlloc(sizeof(dtoRenderDocManager), __FILE__, __LINE__, c_memorySource);
        s_instance = new (memory) dtoRenderDocManager();
    }
    return s_instance;
}

void dtoRenderDocManager::s_destroy()
{
    if (s_instance == nullptr)
        return;
    s_instance->~dtoRenderDocManager();
    CommonCore::memoryFree(s_instance, __FILE__, __LINE__);
    s_instance = nullptr;
}

dtoRenderDocManager::~dtoRenderDocManager()
{
    // With keys wanted the tool stays hooked for the rest of the process, as
    // a developer who asked for its shortcuts expects.
    if (m_keysWanted == 0 && m_module != nullptr)
    {
        // The hooks go before the module does, since removing them runs the tool's code.
        if (m_api != nullptr && m_api->RemoveHooks != nullptr)
            m_api->RemoveHooks();
        Platform::plFreeLibrary(m_module);
        m_module = nullptr;
    }
}

void dtoRenderDocManager::attach()
{
    // No capture tool exists on this platform: nothing to look up.
}

// The interface is borrowed and must outlive its use here. The module is taken over: the
// destructor frees it unless keys are wanted.
void dtoRenderDocManager::attachInterface(const Platform::prdCaptureApi* api, void* module)
{
    m_api = api;
    m_module = module;
}

void dtoRenderDocManager::configureCapture(bool apiValidation)
{
    if (m_api == nullptr)
        return;
    // Forced, because m_keysWanted and m_keysApplied both start at 0: without force the call would
    // see no change and leave the tool's own keys and overlay on. setKeysWanted has to come before
    // this to count.
    showKeysAndOverlay(m_keysWanted != 0, true);
    if (m_keysWanted != 0)
        return;

    // Captures go beside the logs, in the user's game folder.
    auto* environment = dynamic_cast<amaEnvironmentPC*>(amaEnvironment::s_instance);
    // Zeroed, so that it reads as an empty string when the cast yields null; the tests of
    // folder[0] below rely on it.
    char folder[512] = {};
    if (environment != nullptr)
        CommonCore::tvStringUtil::uniToString(environment->getGameFolder(), folder, sizeof(folder));
    // Without a game folder (no environment) the captures stay relative to
    // the working folder instead of landing at the file system's root.
    char captureFolder[600];
    // "C:/Games" gives "C:/Games/ombral_logs"; with an empty folder the + 1 steps over the leading
    // slash and gives "ombral_logs".
    CommonCore::tvSnprintf(captureFolder, sizeof(captureFolder), "%s%s", folder,
                           folder[0] != '\0' ? c_captureFolderName : c_captureFolderName + 1);
    if (folder[0] != '\0')
        Platform::plCreateDirectory(captureFolder);
    m_captureFolder = captureFolder;

    using namespace Platform;
    const struct
    {
        prdCaptureOption m_option;
        uint32_t m_value;
    } options[] = {
        {PRD_OPTION_ALLOW_VSYNC, 1},
        {PRD_OPTION_ALLOW_FULLSCREEN, 1},
        {PRD_OPTION_API_VALIDATION, apiValidation ? 1u : 0u},
        {PRD_OPTION_CAPTURE_CALLSTACKS, 0},
        {PRD_OPTION_CAPTURE_CALLSTACKS_ONLY_DRAWS, 0},
        {PRD_OPTION_DELAY_FOR_DEBUGGER, 0},
        {PRD_OPTION_VERIFY_MAP_WRITES, 0},
        {PRD_OPTION_HOOK_INTO_CHILDREN, 0},
        {PRD_OPTION_REF_ALL_RESOURCES, 0},
        {PRD_OPTION_SAVE_ALL_INITIALS, 0},
        {PRD_OPTION_CAPTURE_ALL_CMD_LISTS, 0},
        {PRD_OPTION_DEBUG_OUTPUT_MUTE, 1},
    };
    for (const auto& entry : options)
        m_api->SetCaptureOptionU32(entry.m_option, entry.m_value);
    m_api->UnloadCrashHandler();
}

void dtoRenderDocManager::setActiveWindow(void* device, void* window)
{
    if (m_api == nullptr)
        return;
    m_api->SetActiveWindow(device, window);
}

bool dtoRenderDocManager::isCapturing() const
{
    if (m_api == nullptr)
        return false;
    if (m_capturing != 0)
        return true;
    // Triggered in frame 100, the limit is 102, so frames 100 to 102 count as capturing. The test
    // against 0 keeps frame 0 from counting when nothing was ever triggered.
    return engineFrameCounter <= m_captureUntilFrame && m_captureUntilFrame != 0;
}

void dtoRenderDocManager::captureNextFrame()
{
    if (m_api == nullptr)
        return;
    // The template has to be set before the trigger, or this capture would be named by the
    // previous one.
    applyCaptureTemplate();
    m_api->TriggerCapture();
    m_captureUntilFrame = engineFrameCounter + 2;
}

void dtoRenderDocManager::startFrameCapture()
{
    // Starts do not nest: a second start is ignored, and a single endFrameCapture closes the
    // capture.
    if (m_api == nullptr || m_capturing != 0)
        return;
    applyCaptureTemplate();
    m_api->StartFrameCapture(nullptr, nullptr);
    m_capturing = 1;
}

void dtoRenderDocManager::endFrameCapture()
{
    if (m_api == nullptr || m_capturing == 0)
        return;
    m_api->EndFrameCapture(nullptr, nullptr);
    m_capturing = 0;
}

void dtoRenderDocManager::launchUI()
{
    if (m_api == nullptr)
        return;
    // A replay UI that is already connected is kept instead of opening a second one; the 1 asks
    // the new UI to connect to this process.
    if (m_api->IsTargetControlConnected() != 1)
        m_api->LaunchReplayUI(1, nullptr);
}

void dtoRenderDocManager::showKeysAndOverlay(bool show, bool force)
{
    if (m_api == nullptr)
        return;
    const uint8_t wanted = show ? 1 : 0;
    if (wanted == m_keysApplied && !force)
        return;
    m_keysApplied = wanted;
    using namespace Platform;
    static const prdInputButton captureKeys[] = {PRD_KEY_F12, PRD_KEY_PRINT_SCREEN};
    static const prdInputButton toggleKeys[] = {PRD_KEY_F11};
    if (show)
    {
        m_api->SetCaptureKeys(captureKeys, 2);
        m_api->SetFocusToggleKeys(toggleKeys, 1);
        // The first mask is ANDed with the overlay bits and the second ORed in, so 0 clears them
        // all before the defaults are set; 0 and 0 below hide the overlay.
        m_api->MaskOverlayBits(0, c_prdOverlayDefault);
    }
    else
    {
        m_api->SetCaptureKeys(nullptr, 0);
        m_api->SetFocusToggleKeys(nullptr, 0);
        m_api->MaskOverlayBits(0, 0);
    }
}

void dtoRenderDocManager::buildCaptureTemplate(char* buffer, size_t size) const
{
    char stamp[64];
    wcoLogManager::s_formatDateTimeStamp(stamp, sizeof(stamp));
    char level[260] = "unknown";
    {
        // The file name belongs to the level, so it is copied while the lock is held; the inner
        // scope releases the lock before the path is put together.
        wgaLevelLock lock(wgaLevelManager::s_getCurrentLevelId());
        if (lock.getLevel() != nullptr && lock.getLevel()->getFileName() != nullptr)
            copyLevelName(lock.getLevel()->getFileName(), level, sizeof(level));
    }
    const char* folder = m_captureFolder.c_str() != nullptr ? m_captureFolder.c_str() : "";
    CommonCore::tvSnprintf(buffer, size, "%s/%s_%s_%s", folder, wcoLogManager::s_getLogBaseName(), stamp, level);
}

void dtoRenderDocManager::applyCaptureTemplate() const
{
    // Any mode other than these two names by level, unknown values included. m_api is not checked
    // here: both callers have done so.
    if (m_namingMode == c_namingToolDefault || m_namingMode == c_namingToolDefaultAlt)
        return;
    char pathTemplate[1024];
    buildCaptureTemplate(pathTemplate, sizeof(pathTemplate));
    m_api->SetCaptureFilePathTemplate(pathTemplate);
}

} // namespace Tarvel
