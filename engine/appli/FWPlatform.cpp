// FWPlatform.cpp
#include "engine/appli/FWPlatform.h"

#include "platform/d3d11/pdxDXGI.h"
#include "platform/win32/plDebug.h"
#include "platform/win32/plSystem.h"

#include <cstdio>

namespace
{
// The fatal-error box's caption.
constexpr const char* c_engineName = "Ombral Engine";

FWFatalErrorHook s_fatalErrorHook = nullptr;
} // namespace

void FWSetFatalErrorHook(FWFatalErrorHook hook) { s_fatalErrorHook = hook; }

void FWFatalError(const char* message, int32_t code)
{
    char text[1024];
    std::snprintf(text, sizeof(text), "An error has occurred : \n\n%s\n\nError code : 0x%X",
                  message != nullptr ? message : "", uint32_t(code));
    if (s_fatalErrorHook != nullptr)
        s_fatalErrorHook(text, code);
    Platform::plMessageBox(nullptr, text, c_engineName, Platform::plMbOk | Platform::plMbIconError);
    Platform::plTerminateProcess(1);
}

// ---- FWProcessClock ---------------------------------------------------------

FWProcessClock::FWProcessClock() : m_frequency(double(Platform::plQueryPerformanceFrequency()))
{
    m_sample = Platform::plQueryPerformanceCounter();
}

FWProcessClock& FWProcessClock::get()
{
    static FWProcessClock s_clock;
    return s_clock;
}

int64_t FWProcessClock::sample()
{
    if (!m_frozen)
        m_sample = Platform::plQueryPerformanceCounter();
    return m_sample;
}

// ---- FWWinDX11Window ----------------------------------------------------------

FWWinDX11Window::FWWinDX11Window(void* handle, const PSSG::PRenderDisplaySettings& settings)
    : m_handle(handle), m_settings(settings)
{
    s_window = this;
}

FWWinDX11Window::~FWWinDX11Window()
{
    releaseAdapters();
    if (s_window == this)
        s_window = nullptr;
}

void FWWinDX11Window::releaseAdapters()
{
    for (PAdapter& adapter : m_adapters)
    {
        if (adapter.m_adapter != nullptr)
            adapter.m_adapter->Release();
    }
    m_adapters.clear();
    setOutput(nullptr);
}

bool FWWinDX11Window::detectAdapters()
{
    releaseAdapters();
    IDXGIFactory* factory = nullptr;
    if (FAILED(CreateDXGIFactory(IID_IDXGIFactory, reinterpret_cast<void**>(&factory))) || factory == nullptr)
        return false;
    IDXGIAdapter* adapter = nullptr;
    for (UINT i = 0; SUCCEEDED(factory->EnumAdapters(i, &adapter)); ++i)
    {
        m_adapters.push_back(PAdapter{adapter});
        if (i == 0)
        {
            IDXGIOutput* output = nullptr;
            if (SUCCEEDED(adapter->EnumOutputs(0, &output)))
            {
                setOutput(output);
                output->Release();
            }
        }
    }
    factory->Release();
    return true;
}

IDXGIAdapter* FWWinDX11Window::getAdapter(uint32_t index) const
{
    if (index == 0 || index > m_adapters.size())
        return nullptr;
    return m_adapters[index - 1].m_adapter;
}

void FWWinDX11Window::setOutput(IDXGIOutput* output)
{
    if (output != nullptr)
        output->AddRef();
    if (m_output != nullptr)
        m_output->Release();
    m_output = output;
}
