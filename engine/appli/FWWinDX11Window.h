// FWWinDX11Window.h
// The engine's PC window: it takes the arguments (the arguments file wins
// over the command line), reads the graphics configuration, lists the
// graphics adapters and their outputs, creates the native window and runs
// the application's initialisation. One window exists at a time, reached
// through FWWindow::getCurrent or FWWinDX11Window::getWindow; the window
// procedure and the render device find it there. Main thread only.
//
// A window made over an existing handle (the second constructor) owns no
// native window and runs no initialisation: the render device's tests and a
// host that brings its own window use it.
#pragma once

#include "common/commoncore/tvExport.h"
#include "engine/appli/FWApplication.h"
#include "engine/appli/FWGraphicConfig.h"
#include "scenegraph/render/PSSGRenderInterface.h"

#include <cstdint>
#include <vector>

struct IDXGIAdapter;
struct IDXGIFactory;
struct IDXGIOutput;

// Display modes of FWDisplaySettings::m_mode, with the names shown for them.
enum FWDisplayMode : int32_t
{
    FW_DISPLAY_WINDOWED = 0,             // "Windowed"
    FW_DISPLAY_BORDERLESS = 1,           // "Windowed Fullscreen"
    FW_DISPLAY_EXCLUSIVE_FULLSCREEN = 2, // "Fullscreen"
};

// The window's live display settings.
struct FWDisplaySettings
{
    // Values no code of the window reads; kept with their defaults.
    int32_t m_first = 5;
    int32_t m_width = 1280; // client area, pixels
    int32_t m_height = 720;
    int32_t m_bits[4] = {24, 8, 24, 8};
    int32_t m_swapInterval = 1;
    int32_t m_videoMemoryMB = 0; // 0 = detect
    int32_t m_refreshRate = 0;   // Hz, 0 = any
    int32_t m_adapter = 0;       // 0 = the default (first) adapter, n = the n-th, from 1
    int32_t m_monitor = 0;       // output index within the adapter
    uint8_t m_flags[2] = {};
    uint8_t m_useCommandLists = 0;
    int32_t m_mode = FW_DISPLAY_WINDOWED;
};

// The name of a display mode; "" for an unknown mode.
TV_EXPORT const char* FWGetDisplayModeName(int32_t mode);

// Splits text in place into arguments: blanks (space, tab, line feed and
// carriage return) separate them, a double-quoted group is one argument
// without its quotes, and a quote that ends an unquoted argument opens a
// quoted one. The array has room for every argument the text can hold, so
// none is lost; a null or empty text gives none. The pointers point into
// text.
TV_EXPORT std::vector<char*> FWSplitArguments(char* text);

// The window base: arguments, the initialised and running flags, and the
// window's operations in a fixed order.
class TV_EXPORT FWWindow
{
public:
    // Longest arguments file that is read.
    static constexpr uint64_t c_maxArgumentsFileBytes = 1u << 20;

    // Takes the arguments and becomes the current window; when the named
    // arguments file (relative to the working folder) exists, its arguments
    // replace them.
    FWWindow(int32_t argumentCount, char** arguments, const FWApplication::FWStartupParameters* parameters);
    virtual ~FWWindow();
    FWWindow(const FWWindow&) = delete;
    FWWindow& operator=(const FWWindow&) = delete;

    // The current window, or null.
    static FWWindow* getCurrent() { return s_current; }

    virtual void* getWindowHandle() const = 0;
    virtual const FWDisplaySettings& getDisplaySettings() const = 0;
    // Destroys the native window and releases the graphics objects, then,
    // when initialised, runs the application's shut-down.
    virtual void close() {}
    virtual void associateWithDXGI() = 0;
    virtual void dissociateFromDXGI() = 0;
    // The window or one of its children is the active window.
    virtual bool isActive() const { return true; }
    virtual bool isNotMinimised() const { return true; }

    int32_t getArgumentCount() const { return m_argumentCount; }
    char** getArguments() const { return m_arguments; }
    bool isInitialised() const { return m_initialised; }
    bool isRunning() const { return m_running; }
    // The frame clears it when the application asks to stop.
    void setRunning(bool running) { m_running = running; }

protected:
    bool m_console = true;
    bool m_initialised = false;
    bool m_running = false;
    int32_t m_argumentCount = 0;
    char** m_arguments = nullptr;
    // The arguments file's text and its split form, when one was read.
    std::vector<char> m_argumentsFileText;
    std::vector<char*> m_argumentsFileArguments;

private:
    static inline FWWindow* s_current = nullptr;
};

class TV_EXPORT FWWinDX11Window : public FWWindow
{
public:
    // The native window class.
    static constexpr const char16_t* c_className = u"DX11Window";

    // A detected adapter with its outputs, in DXGI's order; the window holds
    // one reference to each.
    struct PAdapter
    {
        IDXGIAdapter* m_adapter = nullptr;
        std::vector<IDXGIOutput*> m_outputs;
    };

    // The main routine's window: lists the adapters, reads the graphics
    // configuration, creates the native window (a child of host when given)
    // and runs the application's onInit, whose answer sets the initialised
    // and running flags. Without a DXGI factory the fatal-error box ends the
    // process.
    FWWinDX11Window(int32_t argumentCount, char** arguments, FWApplication::FWStartupParameters* parameters,
                    void* host);
    // A window over an existing handle with the given settings; nothing is
    // created or initialised.
    FWWinDX11Window(void* handle, const PSSG::PRenderDisplaySettings& settings);
    ~FWWinDX11Window() override;

    // The process's window, or null.
    static FWWinDX11Window* getWindow() { return s_window; }
    // Destroys the current window's native window (the loop's quit path).
    static void destroy();

    // ---- FWWindow ------------------------------------------------------------
    void* getWindowHandle() const override { return m_handle; }
    const FWDisplaySettings& getDisplaySettings() const override { return m_settings; }
    void close() override;
    void associateWithDXGI() override;
    void dissociateFromDXGI() override;
    bool isActive() const override;
    bool isNotMinimised() const override;

    // ---- Display settings ------------------------------------------------------
    // Nothing when all five values equal the current ones and force is
    // clear; otherwise applies them and resizes the window.
    void changeDisplaySettings(int32_t width, int32_t height, int32_t monitor, int32_t mode, int32_t swapInterval,
                               bool force);
    // Applies the settings once more when a change asked for it (each frame).
    void applyPendingDisplaySettings();
    // Stores the client size, monitor and mode; while running, tells the
    // application.
    void setClientSize(int32_t width, int32_t height, int32_t monitor, int32_t mode);
    // The output chosen by adapter and monitor, or null (not add-ref'd).
    IDXGIOutput* getCurrentOutput() const { return m_output; }
    const FWGraphicConfig& getGraphicConfig() const { return m_graphicConfig; }
    bool isAssociatedWithDXGI() const { return m_associated; }

    // ---- The render device's view ------------------------------------------------
    void* getHandle() const { return m_handle; }
    // The settings in the render device's form (kept in step with the live
    // settings by every change).
    const PSSG::PRenderDisplaySettings& getDisplayArgs() const { return m_renderSettings; }
    PSSG::PRenderDisplaySettings& getDisplayArgs() { return m_renderSettings; }

    // Lists the adapters of a new DXGI factory with their outputs (one empty
    // entry when there is none); the current output becomes the first
    // adapter's first output. False when no factory can be made (the
    // factory's answer is then in getFactoryResult).
    bool detectAdapters();
    int32_t getFactoryResult() const { return m_factoryResult; }
    const std::vector<PAdapter>& getAdapters() const { return m_adapters; }
    uint32_t getAdapterCount() const;
    // The adapter of 1-based index, or null when index is 0 or past the end.
    IDXGIAdapter* getAdapter(uint32_t index) const;
    // The current output (not add-ref'd), or null.
    IDXGIOutput* getOutput() const { return m_output; }
    // Replaces the current output; the window keeps a reference.
    void setOutput(IDXGIOutput* output);

    // Entry point of the native window's messages.
    static intptr_t windowProcedure(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam);

private:
    void createWindow();
    // Chooses adapter and output, fits the size and mode to them and, unless
    // hosted, writes the configuration back.
    void applyDisplaySettings();
    void updateWindowStyle();
    uint32_t windowStyle() const;
    // The chosen output's desktop rectangle, or false without output.
    bool outputRect(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom) const;
    void syncRenderSettings();
    void releaseAdapters();
    intptr_t handleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);

    FWApplication::FWStartupParameters* m_parameters = nullptr;
    IDXGIFactory* m_factory = nullptr;
    int32_t m_factoryResult = 0;
    FWDisplaySettings m_settings;
    void* m_handle = nullptr;
    void* m_host = nullptr;
    std::vector<PAdapter> m_adapters;
    FWGraphicConfig m_graphicConfig;
    bool m_associated = false;
    bool m_applyPending = true;
    // The application's shut-down has run (close may come twice).
    bool m_shutDown = false;
    // False for a window over a handle it did not create.
    bool m_ownsHandle = false;
    IDXGIOutput* m_output = nullptr;
    PSSG::PRenderDisplaySettings m_renderSettings;

    static inline FWWinDX11Window* s_window = nullptr;
};
