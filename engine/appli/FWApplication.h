// FWApplication.h
// The framework's application base: one per process, reached through
// getApplication. It holds the start-up parameters the platform layer reads
// before the window exists and the event slots the platform layer calls;
// the scene graph's application frame derives from it.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/PSSGRenderInterface.h"

#include <cstdint>

class FWProcessClock;

class TV_EXPORT FWApplication
{
public:
    // Longest arguments-file name, without the terminator.
    static constexpr uint32_t c_maxArgumentsFileName = 255;

    // What the platform layer reads before it creates the window.
    struct FWStartupParameters
    {
        int32_t m_first = 3;
        int32_t m_second = 1;
        const char* m_title = "Sample Framework";
        char m_argumentsFile[c_maxArgumentsFileName + 1] = "fwArgs.txt";
        int32_t m_third = 0;
        int32_t m_fourth = -1;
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

    const FWStartupParameters& getStartupParameters() const { return m_startup; }
    // Copies name, cut to c_maxArgumentsFileName characters; null keeps the
    // current name.
    void setArgumentsFileName(const char* name);

protected:
    FWStartupParameters m_startup;
    FWProcessClock* m_timer;

private:
    static inline FWApplication* s_application = nullptr;
};
