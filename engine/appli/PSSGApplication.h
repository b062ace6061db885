// PSSGApplication.h
// The scene graph's application frame, between the framework's application
// base and the engine's application object. It owns the start-up order:
// display settings, the current folder, the worker-pool size, a default
// error callback, the scene graph's start (PSSG::initialize), the render
// device and the derived object's InitApplication and InitScene; it keeps
// the frame clock and runs the shut-down order. Main thread only.
#pragma once

#include "common/commoncore/tvExport.h"
#include "engine/appli/FWApplication.h"
#include "scenegraph/os/PSSGResult.h"

#include <cstdint>

namespace PSSG
{
class PDX11RenderDevice;
class PRenderInterface;

class TV_EXPORT PApplication : public FWApplication
{
public:
    // Longest current-folder text taken from the system.
    static constexpr uint32_t c_maxDirectory = 1024;
    // The frame time used after requestFixedFrameStep.
    static constexpr double c_fixedFrameStep = 1.0 / 30.0;

    // Checks a device before the first frame (see m_checkDeviceAtStart):
    // 0 when it is usable.
    using PCheckDevice = PResult (*)(PRenderInterface* device);

    PApplication();
    ~PApplication() override;

    // ---- Framework slots ---------------------------------------------------
    // The start-up order; false when the scene graph, the application or the
    // scene could not start (see the .cpp for what is undone then).
    bool onInit(const void* displayArguments, void* first, void* second) override;
    // Exits scene and application and stops the scene graph; with hard exit
    // set, ends the process with code 0 at once.
    void onShutdown() override;
    void updateFrame() override {}
    void onDisplaySettingsChanged(const PRenderDisplaySettings& settings) override;
    void requestFixedFrameStep() override { m_fixedStepRequested = true; }

    // ---- The derived object's steps ----------------------------------------
    virtual bool InitApplication(void* first, void* second);
    virtual bool InitScene() { return true; }
    virtual bool Animate() { return true; }
    virtual void HandleInputs() {}
    virtual void Render() {}
    virtual bool Resize() { return true; }
    virtual bool ExitScene() { return true; }
    virtual bool ExitApplication() { return true; }
    // Sends "<a> : <b>" to the scene graph's debug print.
    virtual void printMessage(const char* a, const char* b);

    // ---- Frame operations ----------------------------------------------------
    // InitApplication, the render device when there is none, InitScene and
    // the frame clock; false at the first failure.
    bool Init(void* first, void* second);
    // Seconds since the last call (the fixed step once after a request);
    // call once per frame.
    double updateFrameTime();
    // Checks the device when asked to, then restarts the frame clock. False
    // when the check fails.
    bool startFrameTimer();
    // A new device, not yet created on the graphics card; null when no
    // memory. The frame deletes a device it made itself at shut-down.
    PDX11RenderDevice* createRenderDevice();
    // The shut-down after a failed Init: false when the scene or the
    // application refuses to exit (the scene graph then keeps running).
    bool shutdownScene();

    // ---- State -----------------------------------------------------------------
    // "file:" followed by the current folder; empty when the folder is.
    const char* getCurrentDirectory() const { return m_currentDirectory; }
    double getFrameDelta() const { return m_frameDelta; }
    PDX11RenderDevice* getRenderDevice() const { return m_renderDevice; }
    uint32_t getWidth() const { return m_width; }
    uint32_t getHeight() const { return m_height; }
    int32_t getWindowMode() const { return m_windowMode; }
    bool hasDisplaySettings() const { return m_displaySettingsReceived; }

    void setHardExit(bool hardExit) { m_hardExit = hardExit; }
    void setCreateDevice(bool create) { m_createDevice = create; }
    void setCheckDeviceAtStart(bool check) { m_checkDeviceAtStart = check; }
    // The check startFrameTimer runs; null accepts every device.
    static void setDeviceCheck(PCheckDevice check) { s_checkDevice = check; }

    // The scene graph's worker count on a machine with processors: none
    // below two processors, else the processor count up to 8.
    static int32_t workerCountFor(uint32_t processors);

protected:
    // Logical processors of the machine (tests give their own).
    virtual uint32_t queryProcessorCount() const;
    // The system's current folder into buffer; false when there is none.
    virtual bool queryCurrentDirectory(char* buffer, uint32_t size) const;

    bool m_hardExit = false;
    char m_currentDirectory[sizeof("file:") + c_maxDirectory] = {};
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    int32_t m_windowMode = 0;
    bool m_displaySettingsReceived = false;
    bool m_createDevice = true;
    bool m_checkDeviceAtStart = false;
    int64_t m_startStamp = 0;
    int64_t m_elapsedTicks = 0;
    double m_frameDelta = 0.0;
    bool m_fixedStepRequested = false;
    PDX11RenderDevice* m_renderDevice = nullptr;
    bool m_ownsRenderDevice = false;
    void* m_windowHandle = nullptr;
    // Engine-heap blocks of the derived object, freed at shut-down.
    void* m_firstBlock = nullptr;
    void* m_secondBlock = nullptr;

private:
    void takeWindowSettings();
    void releaseFirstBlock();
    void releaseOwnDevice();

    static inline PCheckDevice s_checkDevice = nullptr;
};
} // namespace PSSG
