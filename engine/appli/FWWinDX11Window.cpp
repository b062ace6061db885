// FWWinDX11Window.cpp
#include "engine/appli/FWWinDX11Window.h"

#include "engine/appli/FWPlatform.h"
#include "platform/d3d11/pdxD3D11.h"
#include "platform/d3d11/pdxDXGI.h"
#include "platform/win32/plWindow.h"
#include "scenegraph/dx11/PSSGDX11Host.h"

#include <cstring>

namespace
{
// Class style of the native window: one device context shared by the class.
constexpr uint32_t c_classStyle = 0x0040;

bool isArgumentBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

Platform::plWindowHandle nativeOf(void* handle) { return static_cast<Platform::plWindowHandle>(handle); }

intptr_t nativeProcedure(Platform::plWindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    // The member takes the handle as void*, so this wrapper supplies the exact signature that
    // class registration wants.
    return FWWinDX11Window::windowProcedure(window, message, wParam, lParam);
}

const char16_t* folderOf(const FWApplication::FWStartupParameters* parameters)
{
    // Without parameters the folder is empty rather than null: null would make the configuration
    // functions use the application's folder, while an empty one makes them read and write
    // nothing.
    return parameters != nullptr ? parameters->m_configurationFolder : u"";
}
} // namespace

const char* FWGetDisplayModeName(int32_t mode)
{
    // A number outside the three modes gives an empty string, never null, so the result can be
    // printed directly.
    switch (mode)
    {
    case FW_DISPLAY_WINDOWED:
        return "Windowed";
    case FW_DISPLAY_BORDERLESS:
        return "Windowed Fullscreen";
    case FW_DISPLAY_EXCLUSIVE_FULLSCREEN:
        return "Fullscreen";
    default:
        return "";
    }
}

// Splits text in place: the separators are overwritten with terminators and the result points into
// text, which must therefore outlive it. For example -a "b c" d gives -a, b c and d. A quote
// inside a plain argument starts a new one, so ab"c d" gives ab and c d. An unclosed quote runs to
// the end of the text.
std::vector<char*> FWSplitArguments(char* text)
{
    std::vector<char*> arguments;
    if (text == nullptr || *text == '\0')
        return arguments;
    // Every argument but the first begins after a blank or a quote, so this
    // many slots hold them all.
    size_t slots = 1;
    // An upper bound, not the exact count: -a "b c" d has three blanks and two quotes, so six
    // slots are reserved for three arguments.
    for (const char* c = text; *c != '\0'; ++c)
    {
        if (isArgumentBlank(*c) || *c == '"')
            ++slots;
    }
    arguments.reserve(slots);

    // True when the previous plain argument was ended by a quote. That quote has already been
    // overwritten, so the flag is the only record that the next argument is a quoted one.
    bool quoted = false;
    char* cursor = text;
    while (arguments.size() < slots)
    {
        // This also runs after a quote that ended a plain argument, so leading blanks of that
        // quoted argument are dropped: ab" c" gives ab and c.
        while (isArgumentBlank(*cursor))
            ++cursor;
        if (*cursor == '\0')
            break;
        char* start = cursor;
        char* end = cursor;
        bool quotedArgument = true;
        if (*cursor == '"' && !quoted)
        {
            // An opening quote: the argument runs to the closing one.
            start = cursor + 1;
            end = start;
            while (*end != '\0' && *end != '"')
                ++end;
        }
        else if (*cursor == '"')
        {
            // A quote right after the one that ended the previous argument:
            // an empty quoted argument.
            end = cursor;
        }
        else if (quoted)
        {
            // The opening quote was consumed with the previous argument, so the text starts at the
            // cursor itself and blanks belong to it up to the closing quote.
            while (*end != '\0' && *end != '"')
                ++end;
        }
        else
        {
            quotedArgument = false;
            while (*end != '\0' && !isArgumentBlank(*end) && *end != '"')
                ++end;
        }
        arguments.push_back(start);
        // The last argument already ends at the text's own terminator. Going on would move the
        // cursor past the end of the buffer.
        if (*end == '\0')
            break;
        // A quote that ends a plain argument opens a quoted one.
        quoted = !quotedArgument && *end == '"';
        *end = '\0';
        // Steps over the separator just overwritten; without this the next pass would take the new
        // terminator for the end of the text.
        cursor = end + 1;
    }
    return arguments;
}

// ---- FWWindow -------------------------------------------------------------------

FWWindow::FWWindow(int32_t argumentCount, char** arguments, const FWApplication::FWStartupParameters* parameters)
    : m_argumentCount(argumentCount), m_arguments(arguments)
{
    s_current = this;
    if (parameters == nullptr || parameters->m_argumentsFile[0] == '\0')
        return;
    // A missing arguments file is no error: the command line stays.
    if (!FWReadFileText(parameters->m_argumentsFile, c_maxArgumentsFileBytes, m_argumentsFileText))
        return;
    // A file that could be read replaces the command line entirely, even when it is empty and
    // gives no arguments. The pointers lead into m_argumentsFileText, so that buffer must not
    // change while the arguments are in use.
    m_argumentsFileArguments = FWSplitArguments(m_argumentsFileText.data());
    m_argumentCount = int32_t(m_argumentsFileArguments.size());
    m_arguments = m_argumentsFileArguments.data();
}

FWWindow::~FWWindow()
{
    if (s_current == this)
        s_current = nullptr;
}

// ---- FWWinDX11Window: construction --------------------------------------------------

FWWinDX11Window::FWWinDX11Window(int32_t argumentCount, char** arguments,
                                 FWApplication::FWStartupParameters* parameters, void* host)
    : FWWindow(argumentCount, arguments, parameters), m_parameters(parameters), m_host(host), m_ownsHandle(true)
{
    // Set before createWindow, because windowProcedure finds the object through s_window as soon
    // as messages arrive for the new handle.
    s_window = this;
    if (parameters != nullptr)
        m_console = parameters->m_second != 0;
    // Media Foundation has no stand-in: videos are not played here.
    if (!detectAdapters())
        FWFatalError("Failed to create the DXGI Factory.", m_factoryResult);
    // Reached only with a DXGI factory, as FWFatalError does not return. Creating the window also
    // runs the application's onInit, so a failed start shows only in isInitialised and isRunning
    // after construction.
    createWindow();
}

// Wraps a window made elsewhere. No adapters are detected, no configuration is read and onInit is
// not called; the given settings are only mirrored into m_settings, without a monitor or refresh
// rate.
FWWinDX11Window::FWWinDX11Window(void* handle, const PSSG::PRenderDisplaySettings& settings)
    : FWWindow(0, nullptr, nullptr), m_handle(handle), m_renderSettings(settings)
{
    s_window = this;
    m_settings.m_width = int32_t(settings.m_width);
    m_settings.m_height = int32_t(settings.m_height);
    m_settings.m_swapInterval = settings.m_syncInterval;
    m_settings.m_videoMemoryMB = settings.m_videoMemoryMiB;
    m_settings.m_adapter = settings.m_adapterIndex;
    m_settings.m_mode = settings.m_windowMode;
}

FWWinDX11Window::~FWWinDX11Window()
{
    // m_handle is cleared only after the call, so a destroy message sent from inside it still
    // passes the handle test in windowProcedure and reaches handleMessage.
    if (m_ownsHandle && m_handle != nullptr)
        Platform::plDestroyWindow(nativeOf(m_handle));
    m_handle = nullptr;
    releaseAdapters();
    if (s_window == this)
        s_window = nullptr;
}

void FWWinDX11Window::destroy()
{
    if (s_window != nullptr && s_window->m_ownsHandle && s_window->m_handle != nullptr)
        Platform::plDestroyWindow(nativeOf(s_window->m_handle));
}

void FWWinDX11Window::createWindow()
{
    // When the read fails the record holds the defaults, so the copies below are valid either way.
    // The default size of 0 by 0 is replaced by the monitor's in applyDisplaySettings.
    const bool read = readGraphicConfig(m_graphicConfig, folderOf(m_parameters));
    m_settings.m_width = m_graphicConfig.m_width;
    m_settings.m_height = m_graphicConfig.m_height;
    m_settings.m_swapInterval = m_graphicConfig.m_swapInterval;
    m_settings.m_refreshRate = m_graphicConfig.m_refreshRate;
    m_settings.m_adapter = m_graphicConfig.m_adapter;
    m_settings.m_monitor = m_graphicConfig.m_monitor;
    m_settings.m_videoMemoryMB = m_graphicConfig.m_videoMemory;
    m_settings.m_useCommandLists = m_graphicConfig.m_useCommandLists != 0 ? 1 : 0;
    // The file and the window number the modes differently: WINDOWED=1 becomes mode 0, WINDOWED=0
    // becomes mode 2 and any other number becomes mode 1.
    m_settings.m_mode = FWDisplayModeFromWindowed(m_graphicConfig.m_windowed);
    if (!read && m_parameters != nullptr && m_parameters->m_terminateAtShutdown)
        m_settings.m_mode = FW_DISPLAY_BORDERLESS;
    // Tested last so that it overrides both the file and the full-screen start above.
    if (m_parameters != nullptr && m_parameters->m_forceWindowed)
        m_settings.m_mode = FW_DISPLAY_WINDOWED;

    // Must run before the window is made: it settles the size and mode that the rectangle and
    // style below are built from. m_initialised is not set yet, which is what lets it look up the
    // card's vendor preset.
    applyDisplaySettings();
    // Handed over before onInit runs, so the application can already read it there.
    if (m_parameters != nullptr)
        m_parameters->m_textureQuality = m_graphicConfig.m_textureQuality;

    // A class left by an earlier window of this process is still ours.
    if (!Platform::plIsClassRegistered(c_className))
        Platform::plRegisterClass(c_className, &nativeProcedure, c_classStyle);

    int32_t x = Platform::plCwUseDefault;
    int32_t y = Platform::plCwUseDefault;
    Platform::plRect rect{0, 0, m_settings.m_width, m_settings.m_height};
    if (m_settings.m_mode == FW_DISPLAY_BORDERLESS || m_settings.m_mode == FW_DISPLAY_EXCLUSIVE_FULLSCREEN)
    {
        int32_t right = 0;
        int32_t bottom = 0;
        x = 0;
        y = 0;
        // Only the corner is wanted, since the size comes from m_settings; right and bottom are
        // discarded. If there is no output, x and y keep the 0 set above.
        outputRect(x, y, right, bottom);
    }
    else
    {
        // Grows the rectangle by the borders and caption so that the client area gets the
        // requested size. Left and top can become negative, which is why the size passed below is
        // a difference of edges.
        Platform::plAdjustWindowRect(&rect, windowStyle());
    }

    char16_t title[256] = {};
    const char* source = m_parameters != nullptr && m_parameters->m_title != nullptr ? m_parameters->m_title : "";
    // Each byte becomes one UTF-16 unit. The cast through uint8_t prevents sign extension: byte
    // 0xE9 gives 0x00E9, not 0xFFE9. At most 255 units are copied, so the last zero of the array
    // stays as the terminator.
    for (size_t i = 0; i < 255 && source[i] != '\0'; ++i)
        title[i] = char16_t(uint8_t(source[i]));

    // m_handle is assigned only when the call returns. Messages sent during creation therefore
    // fail the handle test in windowProcedure, and the application hears of no size or focus
    // change before onInit.
    m_handle = Platform::plCreateWindow(c_className, title, windowStyle(), x, y, rect.right - rect.left,
                                        rect.bottom - rect.top, nativeOf(m_host));

    // The framework's own device polling and console stay off: input comes
    // from the engine's input layer.
    m_initialised = false;
    // With both flags down, a size message handled during onInit only updates the settings;
    // setClientSize does not call onDisplaySettingsChanged on a half-initialised application.
    m_running = false;
    // Brings the process clock up to date, unless it is frozen, so that seconds() read inside
    // onInit is current.
    FWProcessClock::get().sample();
    FWApplication* application = FWApplication::getApplication();
    // The tests run left to right, so onInit is not called without an application or a window. The
    // argument count travels as an integer inside the first pointer and must be cast back, not
    // dereferenced; the second is the argument array.
    const bool initialised = application != nullptr && m_handle != nullptr &&
                             application->onInit(&m_renderSettings, reinterpret_cast<void*>(intptr_t(m_argumentCount)),
                                                 static_cast<void*>(m_arguments));
    // Both flags rise together. The main loop takes "not initialised" for a failed start and
    // "initialised but not running" for a normal end.
    m_initialised = initialised;
    m_running = initialised;

    // Tested again because onInit may have closed the window. Showing comes after the flags are
    // set, so the size and focus messages it causes reach an application that is ready for them.
    if (m_handle != nullptr)
    {
        Platform::plShowWindow(nativeOf(m_handle),
                               m_host != nullptr ? Platform::plSwShowMaximized : Platform::plSwShowNormal);
        Platform::plUpdateWindow(nativeOf(m_handle));
    }
}

// ---- Adapters -------------------------------------------------------------------------

void FWWinDX11Window::releaseAdapters()
{
    // Each entry owns one reference to its adapter and one to every output, taken over from the
    // enumeration. Outputs go first, then the adapter, and the factory last.
    for (PAdapter& entry : m_adapters)
    {
        for (IDXGIOutput* output : entry.m_outputs)
            output->Release();
        if (entry.m_adapter != nullptr)
            entry.m_adapter->Release();
    }
    m_adapters.clear();
    // m_output holds a reference of its own on top of the one in the list, so it has to be dropped
    // separately.
    setOutput(nullptr);
    if (m_factory != nullptr)
        m_factory->Release();
    m_factory = nullptr;
    // The association was made through the factory just released; a new factory has to make it
    // again.
    m_associated = false;
}

bool FWWinDX11Window::detectAdapters()
{
    // Lets detection be repeated without leaking the objects of the previous run.
    releaseAdapters();
    m_factoryResult = CreateDXGIFactory(IID_IDXGIFactory, reinterpret_cast<void**>(&m_factory));
    if (FAILED(m_factoryResult) || m_factory == nullptr)
    {
        m_factory = nullptr;
        return false;
    }
    IDXGIAdapter* adapter = nullptr;
    for (UINT i = 0; m_factory->EnumAdapters(i, &adapter) != DXGI_ERROR_NOT_FOUND; ++i)
    {
        if (adapter == nullptr)
            continue;
        PAdapter entry;
        // The enumeration returns the adapter with a reference already added. The entry takes it
        // over, and releaseAdapters gives it back.
        entry.m_adapter = adapter;
        IDXGIOutput* output = nullptr;
        for (UINT j = 0; adapter->EnumOutputs(j, &output) != DXGI_ERROR_NOT_FOUND; ++j)
        {
            if (output != nullptr)
                entry.m_outputs.push_back(output);
        }
        m_adapters.push_back(std::move(entry));
    }
    // The settings step always has an entry to look at.
    if (m_adapters.empty())
        m_adapters.push_back(PAdapter());
    // A provisional choice, the first output of the first adapter; applyDisplaySettings replaces
    // it with the configured one.
    if (!m_adapters[0].m_outputs.empty())
        setOutput(m_adapters[0].m_outputs[0]);
    // Finding no adapter is still a success. The list then holds one empty entry, which
    // getAdapterCount reports as 0.
    return true;
}

uint32_t FWWinDX11Window::getAdapterCount() const
{
    return m_adapters.size() == 1 && m_adapters[0].m_adapter == nullptr ? 0u : uint32_t(m_adapters.size());
}

IDXGIAdapter* FWWinDX11Window::getAdapter(uint32_t index) const
{
    // Indices count from 1, as in the configuration file: 2 gives m_adapters[1], while 0 stands
    // for the default adapter and gives null. No reference is added for the caller.
    if (index == 0 || index > m_adapters.size())
        return nullptr;
    return m_adapters[index - 1].m_adapter;
}

void FWWinDX11Window::setOutput(IDXGIOutput* output)
{
    // The new output is referenced before the old one is released. In the other order, setting the
    // same output again could destroy it between the two calls.
    if (output != nullptr)
        output->AddRef();
    if (m_output != nullptr)
        m_output->Release();
    m_output = output;
}

// ---- Display settings ------------------------------------------------------------------

bool FWWinDX11Window::outputRect(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom) const
{
    DXGI_OUTPUT_DESC desc{};
    // On failure the four arguments are left untouched; callers rely on this and preset them. On
    // success they are desktop coordinates, so a monitor to the right of a 1920-pixel-wide primary
    // one starts at left 1920.
    if (m_output == nullptr || FAILED(m_output->GetDesc(&desc)))
        return false;
    left = desc.DesktopCoordinates.left;
    top = desc.DesktopCoordinates.top;
    right = desc.DesktopCoordinates.right;
    bottom = desc.DesktopCoordinates.bottom;
    return true;
}

void FWWinDX11Window::syncRenderSettings()
{
    // Negative sizes are raised to 0 because the target is unsigned: -1 would otherwise become
    // 4294967295.
    m_renderSettings.m_width = uint32_t(m_settings.m_width > 0 ? m_settings.m_width : 0);
    m_renderSettings.m_height = uint32_t(m_settings.m_height > 0 ? m_settings.m_height : 0);
    m_renderSettings.m_syncInterval = m_settings.m_swapInterval;
    m_renderSettings.m_videoMemoryMiB = m_settings.m_videoMemoryMB;
    m_renderSettings.m_adapterIndex = m_settings.m_adapter;
    m_renderSettings.m_windowMode = m_settings.m_mode;
}

void FWWinDX11Window::applyDisplaySettings()
{
    // close() empties the list and the wrapping constructor never fills it. One empty entry keeps
    // the indexing below valid.
    if (m_adapters.empty())
        m_adapters.push_back(PAdapter());
    // Numbers from the file may be anything: out of range falls back to the
    // first adapter and its first output.
    if (m_settings.m_adapter < 0 || size_t(m_settings.m_adapter) > m_adapters.size())
        m_settings.m_adapter = 0;
    // The adapter number counts from 1 and 0 means the default, so 0 and 1 both select entry 0 and
    // 3 selects entry 2. That is also why a number equal to the list's size passes the check
    // above.
    const PAdapter& entry = m_adapters[m_settings.m_adapter == 0 ? 0 : size_t(m_settings.m_adapter) - 1];
    // Unlike the adapter, the monitor counts from 0. An adapter without outputs leaves it at 0,
    // and the repeated test below then selects no output instead of reading past the list.
    if (m_settings.m_monitor < 0 || size_t(m_settings.m_monitor) >= entry.m_outputs.size())
        m_settings.m_monitor = 0;
    setOutput(size_t(m_settings.m_monitor) < entry.m_outputs.size() ? entry.m_outputs[size_t(m_settings.m_monitor)]
                                                                    : nullptr);

    // Present takes 0 to 4 vertical blanks; any other number would fail
    // every frame, so it gets the default.
    if (m_settings.m_swapInterval < 0 || m_settings.m_swapInterval > 4)
        m_settings.m_swapInterval = 1;

    // A size no back buffer can have (the file may hold any number) is
    // treated as none given: the window would otherwise be sized past what
    // the window rectangles can hold.
    const int32_t largest = int32_t(D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION);
    // One bad dimension replaces both. Borderless mode always takes the monitor's size: a file
    // with RESX=1280, RESY=720 and WINDOWED=2 on a 1920 by 1080 monitor ends up as 1920 by 1080.
    if (m_settings.m_width <= 0 || m_settings.m_height <= 0 || m_settings.m_width > largest ||
        m_settings.m_height > largest || m_settings.m_mode == FW_DISPLAY_BORDERLESS)
    {
        int32_t left = 0;
        int32_t top = 0;
        int32_t right = 0;
        int32_t bottom = 0;
        // Without a usable output the primary monitor supplies the size, so the window never
        // starts with none.
        if (!outputRect(left, top, right, bottom))
        {
            const Platform::plRect monitor = Platform::plGetPrimaryMonitorRect();
            left = monitor.left;
            top = monitor.top;
            right = monitor.right;
            bottom = monitor.bottom;
        }
        // The edges are desktop positions, so the size is their difference: left 1920 and right
        // 3840 give a width of 1920.
        m_settings.m_width = right - left;
        m_settings.m_height = bottom - top;
    }

    if (m_settings.m_mode == FW_DISPLAY_EXCLUSIVE_FULLSCREEN)
    {
        DXGI_MODE_DESC wanted{};
        wanted.Width = UINT(m_settings.m_width);
        wanted.Height = UINT(m_settings.m_height);
        wanted.RefreshRate = DXGI_RATIONAL{UINT(m_settings.m_refreshRate > 0 ? m_settings.m_refreshRate : 0), 1};
        // The format has to be a real one because the search below passes no device, and DXGI
        // accepts an unknown format only together with a device.
        wanted.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        DXGI_MODE_DESC closest{};
        if (m_output != nullptr && SUCCEEDED(m_output->FindClosestMatchingMode(&wanted, &closest, nullptr)))
        {
            // Exclusive full screen needs a mode the output really has, so the requested size and
            // rate give way to the closest one found.
            m_settings.m_width = int32_t(closest.Width);
            m_settings.m_height = int32_t(closest.Height);
            // The whole-number division drops the fraction: 60000/1001 is stored as 59. A zero
            // denominator gives 0, which means any rate.
            m_settings.m_refreshRate = closest.RefreshRate.Denominator != 0
                                           ? int32_t(closest.RefreshRate.Numerator / closest.RefreshRate.Denominator)
                                           : 0;
        }
        else
        {
            // Without an output or a matching mode the window falls back to windowed at the size
            // already settled, and this mode is what gets saved below.
            m_settings.m_mode = FW_DISPLAY_WINDOWED;
        }
    }

    // Without any adapter there is no card to look up and no memory to
    // measure: the preset stays none and the memory as given.
    DXGI_ADAPTER_DESC desc{};
    if (entry.m_adapter != nullptr && SUCCEEDED(entry.m_adapter->GetDesc(&desc)))
    {
        // The preset is looked up only until onInit has succeeded; later changes of display
        // settings keep the one found at start-up. A card that is not in the presets file sets it
        // to 0.
        FWApplication* application = FWApplication::getApplication();
        if (!m_initialised && application != nullptr)
            application->setVendorPreset(findVendorPreset(desc.VendorId, desc.DeviceId));
        // Only 0 asks for detection; a size given in the file stays. The shift turns bytes into
        // MiB: 8589934592 becomes 8192. The detected value is not copied to m_graphicConfig, so
        // the file keeps its 0 and the next start measures again.
        if (m_settings.m_videoMemoryMB == 0)
            m_settings.m_videoMemoryMB = int32_t(uint64_t(desc.DedicatedVideoMemory) >> 20);
    }

    // A window inside a host or without start-up parameters leaves the user's file alone. What is
    // saved are the corrected values, so an out-of-range number in the file is replaced by the one
    // really used.
    if (m_host == nullptr && m_parameters != nullptr)
    {
        m_graphicConfig.m_adapter = m_settings.m_adapter;
        m_graphicConfig.m_monitor = m_settings.m_monitor;
        m_graphicConfig.m_width = m_settings.m_width;
        m_graphicConfig.m_height = m_settings.m_height;
        m_graphicConfig.m_refreshRate = m_settings.m_refreshRate;
        m_graphicConfig.m_swapInterval = m_settings.m_swapInterval;
        m_graphicConfig.m_windowed = FWWindowedFromDisplayMode(m_settings.m_mode);
        // The result is ignored on purpose of continuing: a configuration that cannot be saved
        // does not stop the settings from taking effect.
        writeGraphicConfig(m_graphicConfig, folderOf(m_parameters));
    }
    // Comes last because the steps above may have changed the size, mode, interval, adapter or
    // memory.
    syncRenderSettings();
}

void FWWinDX11Window::setClientSize(int32_t width, int32_t height, int32_t monitor, int32_t mode)
{
    // Records a size and passes it to the application; the native window itself is not resized
    // here. Size messages and settings changes both come through this method.
    m_settings.m_width = width;
    m_settings.m_height = height;
    m_settings.m_monitor = monitor;
    m_settings.m_mode = mode;
    syncRenderSettings();
    // Before onInit has succeeded, or once the window no longer runs, only the stored settings
    // change.
    if (!m_initialised || !m_running)
        return;
    associateWithDXGI();
    if (FWApplication* application = FWApplication::getApplication())
        application->onDisplaySettingsChanged(m_renderSettings);
}

void FWWinDX11Window::changeDisplaySettings(int32_t width, int32_t height, int32_t monitor, int32_t mode,
                                            int32_t swapInterval, bool force)
{
    // The comparison is with the settings after correction. A request that was corrected last time
    // therefore differs again and is applied again.
    if (!force && width == m_settings.m_width && height == m_settings.m_height && monitor == m_settings.m_monitor &&
        mode == m_settings.m_mode && swapInterval == m_settings.m_swapInterval)
        return;
    // Leaving exclusive full screen for borderless takes a second pass once
    // the swap chain has left full screen.
    if (m_settings.m_mode == FW_DISPLAY_EXCLUSIVE_FULLSCREEN && mode == FW_DISPLAY_BORDERLESS)
        m_applyPending = true;
    m_settings.m_width = width;
    m_settings.m_height = height;
    m_settings.m_monitor = monitor;
    m_settings.m_mode = mode;
    m_settings.m_swapInterval = swapInterval;
    // May correct the values just stored, for instance turning exclusive full screen into
    // windowed. The next call therefore passes the members on, not this method's arguments.
    applyDisplaySettings();
    setClientSize(m_settings.m_width, m_settings.m_height, m_settings.m_monitor, m_settings.m_mode);
    updateWindowStyle();
}

void FWWinDX11Window::applyPendingDisplaySettings()
{
    if (!m_applyPending)
        return;
    // Repeats the steps of changeDisplaySettings with the stored settings; the request itself is
    // not needed any more.
    applyDisplaySettings();
    setClientSize(m_settings.m_width, m_settings.m_height, m_settings.m_monitor, m_settings.m_mode);
    updateWindowStyle();
    m_applyPending = false;
}

uint32_t FWWinDX11Window::windowStyle() const
{
    // Tested before the mode: a window inside a host is always a child, whatever the display mode
    // says.
    if (m_host != nullptr)
        return Platform::plWsChild | Platform::plWsClipSiblings | Platform::plWsClipChildren;
    // This style has no borders, so the window rectangle equals the client area and needs no
    // adjustment.
    if (m_settings.m_mode == FW_DISPLAY_BORDERLESS || m_settings.m_mode == FW_DISPLAY_EXCLUSIVE_FULLSCREEN)
        return Platform::plWsPopup | Platform::plWsVisible;
    return Platform::plWsVisible | Platform::plWsOverlappedWindow;
}

void FWWinDX11Window::updateWindowStyle()
{
    // A wrapped window belongs to whoever made it, so its style and position are left alone.
    if (m_handle == nullptr || !m_ownsHandle)
        return;
    const uint32_t style = windowStyle();
    Platform::plRect rect{0, 0, m_settings.m_width, m_settings.m_height};
    int32_t x = 0;
    int32_t y = 0;
    if (m_settings.m_mode == FW_DISPLAY_BORDERLESS || m_settings.m_mode == FW_DISPLAY_EXCLUSIVE_FULLSCREEN)
    {
        int32_t right = 0;
        int32_t bottom = 0;
        outputRect(x, y, right, bottom);
    }
    else
    {
        Platform::plRect normal{};
        // Windowed mode keeps the window's normal position and changes only its size, so leaving
        // full screen does not move it to the corner of the monitor.
        Platform::plGetWindowNormalRect(nativeOf(m_handle), &normal);
        x = normal.left;
        y = normal.top;
        Platform::plAdjustWindowRect(&rect, style);
    }
    // The style goes first, because the size set next was calculated for the borders of the new
    // style.
    Platform::plSetWindowStyle(nativeOf(m_handle), style);
    Platform::plSetWindowPos(nativeOf(m_handle), x, y, rect.right - rect.left, rect.bottom - rect.top);
    Platform::plUpdateWindow(nativeOf(m_handle));
}

// ---- Window operations ----------------------------------------------------------------------

void FWWinDX11Window::close()
{
    if (m_ownsHandle && m_handle != nullptr)
        Platform::plDestroyWindow(nativeOf(m_handle));
    // Cleared so that neither a second close nor the destructor destroys the handle again.
    m_handle = nullptr;
    releaseAdapters();
    // Closing twice (the window button, then the frame) shuts down once.
    if (!m_initialised || m_shutDown)
        return;
    // Set before the call, so an onShutdown that closes the window again returns at the test
    // above. An application whose onInit failed gets no onShutdown.
    m_shutDown = true;
    if (FWApplication* application = FWApplication::getApplication())
        application->onShutdown();
}

void FWWinDX11Window::associateWithDXGI()
{
    if (m_associated || m_factory == nullptr)
        return;
    // Stops DXGI from switching full screen by itself on Alt+Enter, which would bypass the mode
    // kept in m_settings.
    m_factory->MakeWindowAssociation(m_handle, DXGI_MWA_NO_ALT_ENTER);
    m_associated = true;
}

void FWWinDX11Window::dissociateFromDXGI()
{
    if (!m_associated)
        return;
    // A null window ends the association. The flag is cleared as well, so associateWithDXGI can
    // make it again.
    if (m_factory != nullptr)
        m_factory->MakeWindowAssociation(nullptr, 0);
    m_associated = false;
}

bool FWWinDX11Window::isActive() const
{
    Platform::plWindowHandle active = Platform::plGetActiveWindow();
    // A direct child being active counts too. The null test comes first because after close
    // m_handle is null and would equal "no active window".
    return active != nullptr && (active == m_handle || Platform::plGetParent(active) == m_handle);
}

bool FWWinDX11Window::isNotMinimised() const { return !Platform::plIsIconic(nativeOf(m_handle)); }

// ---- Window procedure --------------------------------------------------------------------------

intptr_t FWWinDX11Window::windowProcedure(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    // Messages of a window that is not the current one (or arrive before its
    // handle is known) get the default handling only, apart from the class
    // clean-up and the quit that ends the loop.
    if (s_window == nullptr || s_window->m_handle != window)
    {
        // Still needed when the object is gone or has let go of the handle: without the quit
        // message the main loop would not learn that the window was destroyed.
        if (message == Platform::plWmDestroy)
        {
            Platform::plUnregisterClass(c_className);
            Platform::plPostQuitMessage(0);
        }
        return Platform::plDefWindowProc(nativeOf(window), message, wParam, lParam);
    }
    return s_window->handleMessage(message, wParam, lParam);
}

intptr_t FWWinDX11Window::handleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    FWApplication* application = FWApplication::getApplication();
    // A copy, because a call into the application may close the window and clear m_handle, while
    // the code below still needs the handle the message was sent to.
    void* const window = m_handle;
    switch (message)
    {
    case Platform::plWmDestroy:
        // The class goes with its window; createWindow checks for it and registers it again when
        // needed. The quit message makes plGetMessage answer 0, which ends the main loop.
        Platform::plUnregisterClass(c_className);
        Platform::plPostQuitMessage(0);
        break;
    case Platform::plWmSize:
        // The client size is packed into lParam, width in the low 16 bits and height in the high
        // 16: 0x02D00500 is 1280 by 720. Monitor and mode are passed back unchanged.
        setClientSize(int32_t(uint32_t(lParam) & 0xFFFF), int32_t((uint32_t(lParam) >> 16) & 0xFFFF),
                      m_settings.m_monitor, m_settings.m_mode);
        if (application != nullptr)
            application->onVisibilityChanged(isNotMinimised());
        return 0;
    case Platform::plWmMove:
        if (application != nullptr)
            application->onVisibilityChanged(isNotMinimised());
        return 0;
    case Platform::plWmSetFocus:
        if (application != nullptr)
        {
            application->setHasFocus(true);
            application->onVisibilityChanged(isNotMinimised());
        }
        break;
    case Platform::plWmKillFocus:
        if (application != nullptr)
        {
            application->setHasFocus(false);
            application->onVisibilityChanged(isNotMinimised());
        }
        // Exclusive full screen cannot stay on top of another window.
        if (m_settings.m_mode == FW_DISPLAY_EXCLUSIVE_FULLSCREEN)
            Platform::plShowWindow(nativeOf(window), Platform::plSwShowMinimized);
        break;
    case Platform::plWmClose:
        // The window is gone after this: no default handling on its handle.
        close();
        return 0;
    case Platform::plWmGetMinMaxInfo:
        if (auto* info = reinterpret_cast<Platform::plMinMaxInfo*>(lParam))
        {
            // Lifts the system's limit on the tracking size, which would otherwise hold the window
            // to about the size of the desktop.
            info->maxTrackWidth = 0x7FFFFFFF;
            info->maxTrackHeight = 0x7FFFFFFF;
        }
        return 0;
    case Platform::plWmInputLangChange:
        if (application != nullptr)
            application->onInputLanguageChanged();
        break;
    case Platform::plWmChar:
        // This message carries a translated character, so onKeyDown receives character codes here
        // and not virtual key codes.
        if (application != nullptr)
            application->onKeyDown(uint32_t(wParam));
        break;
    case Platform::plWmSysKeyUp:
        // Alt and F10 must not open the system menu (the game uses them).
        if (wParam == Platform::plVkMenu || wParam == Platform::plVkF10)
            return 0;
        break;
    case Platform::plWmDeviceChange:
        // Other device notifications are ignored; only a finished arrival or removal changes which
        // devices exist.
        if ((wParam == Platform::plDbtDeviceArrival || wParam == Platform::plDbtDeviceRemoveComplete) &&
            application != nullptr)
            application->onHIDDeviceEvent();
        break;
    default:
        break;
    }
    // The cases that end in break also get the default handling; those that return 0 have replaced
    // it.
    return Platform::plDefWindowProc(nativeOf(window), message, wParam, lParam);
}

// ---- What the render device asks of its host -------------------------------------

namespace PSSG
{
IDXGIAdapter* dx11HostAdapter(uint32_t index)
{
    const FWWinDX11Window* window = FWWinDX11Window::getWindow();
    // Passes on the numbering of getAdapter, so 0 gives null, as does asking before a window
    // exists.
    return window != nullptr ? window->getAdapter(index) : nullptr;
}

uint32_t dx11HostAdapterCount()
{
    const FWWinDX11Window* window = FWWinDX11Window::getWindow();
    return window != nullptr ? window->getAdapterCount() : 0u;
}

IDXGIOutput* dx11HostOutput()
{
    const FWWinDX11Window* window = FWWinDX11Window::getWindow();
    return window != nullptr ? window->getOutput() : nullptr;
}

void dx11HostFatalError(const char* message, int32_t code) { FWFatalError(message, code); }
} // namespace PSSG
