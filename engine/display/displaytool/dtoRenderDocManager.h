// dtoRenderDocManager.h
// Frame captures of the running game through a capture tool's
// in-application interface: binds the tool to the render device and the
// engine window, names capture files after the level and offers capture,
// replay-UI launch and connection queries. The application creates it in its
// constructor and calls attach during its initialisation; on this platform
// attach finds no tool, so every operation returns at once. What each does
// when an interface is attached is kept, so that a development build that
// hands one in (or a test) gets the whole behaviour.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvString.h"
#include "platform/renderdoc/prdCaptureApi.h"

#include <cstdint>

namespace Tarvel
{
class TV_EXPORT dtoRenderDocManager
{
public:
    // Capture-file naming modes: 0 and 1 leave the tool's own template.
    static constexpr int32_t c_namingToolDefault = 0;
    static constexpr int32_t c_namingToolDefaultAlt = 1;
    static constexpr int32_t c_namingByLevel = 2;
    static constexpr const char* c_captureFolderName = "/ombral_logs";

    static dtoRenderDocManager* s_create();
    static void s_destroy();
    static dtoRenderDocManager* s_getInstance() { return s_instance; }

    // Looks for a capture tool loaded into the process; there is none on
    // this platform, so no interface is ever set here.
    void attach();
    // Hands in an interface (a development tool or a test) and the tool's
    // module (may be null); then configureCapture applies the options.
    void attachInterface(const Platform::prdCaptureApi* api, void* module);
    // Keys, overlay, capture folder and capture options after attaching.
    void configureCapture(bool apiValidation);

    void setActiveWindow(void* device, void* window);
    // True while a frame capture runs, and from the frame a capture was
    // triggered in until two frames later.
    bool isCapturing() const;
    void captureNextFrame();
    void startFrameCapture();
    void endFrameCapture();
    void launchUI();
    bool isConnected() const { return m_api != nullptr; }
    // Applies the capture keys and overlay when the flag changed or force.
    void showKeysAndOverlay(bool show, bool force);

    void setCaptureNamingMode(int32_t mode) { m_namingMode = mode; }
    int32_t getCaptureNamingMode() const { return m_namingMode; }
    void setKeysWanted(bool wanted) { m_keysWanted = wanted ? 1 : 0; }
    const char* getCaptureFolder() const { return m_captureFolder.c_str(); }

    // "<folder>/<caption>_<dd-mm-yyyy_hh-mm-ss>_<level>", the level being the
    // current level's file name without folder and extension, or "unknown".
    void buildCaptureTemplate(char* buffer, size_t size) const;

private:
    dtoRenderDocManager() = default;
    ~dtoRenderDocManager();
    void applyCaptureTemplate() const;

    static dtoRenderDocManager* s_instance;

    uint8_t m_capturing = 0;
    void* m_module = nullptr;
    const Platform::prdCaptureApi* m_api = nullptr;
    CommonCore::tvString m_captureFolder;
    int32_t m_namingMode = 0;
    uint64_t m_captureUntilFrame = 0;
    uint8_t m_keysApplied = 0;
    uint8_t m_keysWanted = 0;
};

} // namespace Tarvel
