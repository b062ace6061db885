// pdxStandIn.cpp
// Process-wide parts of the graphics stand-in: the live-object registry,
// the fault plan and the configured adapters.
#include "platform/d3d11/pdxInternal.h"

#include <cstdio>
#include <unordered_set>

namespace Platform
{
namespace
{
// Two heap-allocated singletons hold all the state here, each behind its own mutex. Tracked
// objects enter the registry in their constructor and leave it in their destructor, so the live
// count and report reflect what exists at the moment of the call. The settings hold fault plans,
// adapters and window size, which tests write and pdxTakeFault, pdxCurrentAdapters and
// pdxWindowSize read. Neither mutex is recursive, so code running under a lock must not call a
// function that takes the same one.
struct pdxRegistry
{
    std::mutex m_lock;
    std::unordered_set<pdxTracked*> m_live;
};

pdxRegistry& registry()
{
    // Never destroyed: objects may outlive static destruction in a failing test.
    static pdxRegistry* s_registry = new pdxRegistry();
    return *s_registry;
}

struct pdxFault
{
    HRESULT m_result = S_OK;
    uint32_t m_count = 0;
    uint32_t m_skip = 0;
};

struct pdxSettings
{
    std::mutex m_lock;
    pdxFault m_faults[PDX_FAULT_COUNT];
    std::vector<pdxAdapterConfig> m_adapters{pdxDefaultAdapter()};
    uint32_t m_windowWidth = 1280;
    uint32_t m_windowHeight = 720;
};

pdxSettings& settings()
{
    static pdxSettings* s_settings = new pdxSettings();
    return *s_settings;
}

// Indexes the table by the enumerator's numeric value, so the names must stay in the order of
// pdxKind.
const char* kindName(pdxKind kind)
{
    static const char* const s_names[] = {
        "device",
        "context",
        "command list",
        "buffer",
        "texture 2D",
        "texture 3D",
        "render-target view",
        "depth-stencil view",
        "shader view",
        "unordered view",
        "shader",
        "input layout",
        "blend state",
        "depth state",
        "rasterizer state",
        "sampler state",
        "factory",
        "adapter",
        "output",
        "swap chain",
    };
    return s_names[static_cast<uint32_t>(kind)];
}

DXGI_MODE_DESC mode(uint32_t width, uint32_t height)
{
    return DXGI_MODE_DESC{width,
                          height,
                          {60, 1},
                          DXGI_FORMAT_R8G8B8A8_UNORM,
                          DXGI_MODE_SCANLINE_ORDER_PROGRESSIVE,
                          DXGI_MODE_SCALING_UNSPECIFIED};
}

} // namespace

pdxTracked::pdxTracked(pdxKind kind) : m_kind(kind)
{
    std::lock_guard<std::mutex> guard(registry().m_lock);
    registry().m_live.insert(this);
}

pdxTracked::~pdxTracked()
{
    std::lock_guard<std::mutex> guard(registry().m_lock);
    registry().m_live.erase(this);
}

size_t pdxLiveObjectCount()
{
    std::lock_guard<std::mutex> guard(registry().m_lock);
    return registry().m_live.size();
}

std::string pdxLiveObjectReport()
{
    std::lock_guard<std::mutex> guard(registry().m_lock);
    std::string report;
    // The set is unordered, so the order of the report's lines can't be relied on.
    for (const pdxTracked* object : registry().m_live)
    {
        char line[160];
        std::snprintf(line, sizeof(line), "%s, %u references, \"%s\"\n", kindName(object->trackedKind()),
                      object->trackedRefs(), object->trackedName().c_str());
        report += line;
    }
    return report;
}

// Uses up one step of the plan for this kind. With count 2 and skip 1, four calls give S_OK, the
// result, the result, then S_OK.
HRESULT pdxTakeFault(pdxFaultKind kind)
{
    std::lock_guard<std::mutex> guard(settings().m_lock);
    pdxFault& fault = settings().m_faults[kind];
    // Tested before the skip, so a plan with count 0 is inert whatever its skip.
    if (fault.m_count == 0)
        return S_OK;
    if (fault.m_skip > 0)
    {
        --fault.m_skip;
        return S_OK;
    }
    --fault.m_count;
    return fault.m_result;
}

void pdxInjectFault(pdxFaultKind kind, HRESULT result, uint32_t count, uint32_t skip)
{
    if (kind >= PDX_FAULT_COUNT)
        return;
    std::lock_guard<std::mutex> guard(settings().m_lock);
    // Replaces any unfinished plan of this kind instead of adding to it; a count of 0 cancels it.
    settings().m_faults[kind] = pdxFault{result, count, skip};
}

// Must not touch settings(): it runs while the settings are being constructed and again under
// their lock in pdxResetStandIn.
pdxAdapterConfig pdxDefaultAdapter()
{
    pdxAdapterConfig adapter;
    pdxOutputConfig output;
    output.m_modes = {mode(1280, 720), mode(1920, 1080), mode(2560, 1440)};
    adapter.m_outputs.push_back(output);
    return adapter;
}

void pdxSetAdapters(const std::vector<pdxAdapterConfig>& adapters)
{
    std::lock_guard<std::mutex> guard(settings().m_lock);
    settings().m_adapters = adapters;
}

// Returns a copy, so a caller can walk the list without the lock while pdxSetAdapters replaces it.
std::vector<pdxAdapterConfig> pdxCurrentAdapters()
{
    std::lock_guard<std::mutex> guard(settings().m_lock);
    return settings().m_adapters;
}

void pdxSetWindowSize(uint32_t width, uint32_t height)
{
    std::lock_guard<std::mutex> guard(settings().m_lock);
    settings().m_windowWidth = width;
    settings().m_windowHeight = height;
}

void pdxWindowSize(uint32_t& width, uint32_t& height)
{
    // One lock covers both reads, so the width and height come from the same pdxSetWindowSize
    // call.
    std::lock_guard<std::mutex> guard(settings().m_lock);
    width = settings().m_windowWidth;
    height = settings().m_windowHeight;
}

// Leaves the live-object registry alone. The values repeat the initializers in pdxSettings, so
// change both together.
void pdxResetStandIn()
{
    std::lock_guard<std::mutex> guard(settings().m_lock);
    for (pdxFault& fault : settings().m_faults)
        fault = pdxFault();
    settings().m_adapters = {pdxDefaultAdapter()};
    settings().m_windowWidth = 1280;
    settings().m_windowHeight = 720;
}

} // namespace Platform
