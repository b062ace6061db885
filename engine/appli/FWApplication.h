// FWApplication.h
// The framework's application base: one per process, reached through
// getApplication. It holds the start-up parameters the platform layer reads
// before the window exists and the event slots the platform layer calls;
// the scene graph's application frame derives from it.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/render/PSSGRenderInterface.h"

#include <cstdint>

class FWProcessClock;

class TV_EXPORT FWApplication
{
public:
    // Longest arguments-file name, without the terminator.
    static constexpr uint32_t c_maxArgumentsFileName = 255;
    // Room of the configuration folder, terminator included.
    static constexpr uint32_t c_maxConfigurationFolder = 512;

    // What the platform layer reads before it creates the window.
    struct FWStartupParameters
    {
        int32_t m_first = 3;
        int32_t m_second = 1;
        const char* m_title = "Sample Framework";
        char m_argumentsFile[c_maxArgumentsFileName + 1] = "fwArgs.txt";
        int32_t m_third = 0;
        // The folder of "graphicconfig.txt" (UTF-16, terminated); empty is
        // the working folder.
        char16_t m_configurationFolder[c_maxConfigurationFolder] = {};
        // When no graphics configuration exists, a set flag starts the window
        // in borderless full screen (the application keeps it in step with
        // its own terminate-at-shut-down switch).
        bool m_terminateAtShutdown = false;
        // The window is never full screen (the engine hosted by the editor).
        bool m_forceWindowed = false;
        // From the graphics configuration when the window is created; -1 not
        // given.
        int32_t m_textureQuality = -1;
    };

    // Becomes the process's application.
    FWApplication();
    // Stops being the process's application.
    virtual ~FWApplication();
    FWApplication(const FWApplication&) = delete;
    FWApplication& operator=(const FWApplication&) = delete;

    // The process's application, or null.
    static FWApplication* getApplication() { return s_application; }

    // ---- Slots the platform layer calls, in order --------------------------
    // The arguments are the window's display arguments and two values the
    // frame only passes on. True to go on running.
    virtual bool onInit(const void* displayArguments, void* first, void* second);
    virtual void onShutdown() {}
    // One frame of the application.
    virtual void updateFrame() = 0;
    virtual void onDisplaySettingsChanged(const PSSG::PRenderDisplaySettings& settings) = 0;
    virtual void onVisibilityChanged(bool) {}
    virtual void setHasFocus(bool) {}
    virtual void onHIDDeviceEvent() {}
    virtual void onKeyDown(uint32_t) {}
    virtual void onInputLanguageChanged() {}
    virtual void onIdle() {}
    // The next frame uses the fixed step instead of the measured time.
    virtual void requestFixedFrameStep() {}
    // What the main routine answers after its loop ends normally: 1, unless
    // the application asked to end with another code.
    virtual int32_t getLoopExitCode() const { return 1; }
    // Whether the frames run now are those of the started application rather
    // than of its start-up (a splash screen): a headless run's frame limit
    // counts only these. True unless the application says otherwise.
    virtual bool hasStarted() const { return true; }

    const FWStartupParameters& getStartupParameters() const { return m_startup; }
    FWStartupParameters& getStartupParameters() { return m_startup; }
    // The card's quality preset the window found (FWVendorPreset), 0 before.
    int32_t getVendorPreset() const { return m_vendorPreset; }
    void setVendorPreset(int32_t preset) { m_vendorPreset = preset; }
    // Copies name, cut to c_maxArgumentsFileName characters; null keeps the
    // current name.
    void setArgumentsFileName(const char* name);

protected:
    FWStartupParameters m_startup;
    FWProcessClock* m_timer;
    int32_t m_vendorPreset = 0;

private:
    static inline FWApplication* s_application = nullptr;
};
