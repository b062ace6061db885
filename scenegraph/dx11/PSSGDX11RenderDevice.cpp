// PSSGDX11RenderDevice.cpp
#include "scenegraph/dx11/PSSGDX11RenderDevice.h"

#include "common/commoncore/tvCRC32.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/dx11/PSSGDX11CommandList.h"
#include "scenegraph/dx11/PSSGDX11DynamicGeometryBuffer.h"
#include "scenegraph/dx11/PSSGDX11Host.h"
#include "scenegraph/dx11/PSSGDX11PlatformData.h"
#include "scenegraph/dx11/PSSGDX11Sampler.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/os/PSSGMemorySystem.h"
#include "scenegraph/os/PSSGOS.h"
#include "scenegraph/render/PSSGRenderDevice.h"
#include "scenegraph/render/PSSGRenderTarget.h"
#include "scenegraph/render/PSSGSampler.h"
#include "scenegraph/render/PSSGTexture.h"
#include "scenegraph/renderdata/PSSGDataBlock.h"
#include "scenegraph/renderdata/PSSGRenderIndexSource.h"
#include "scenegraph/shading/PSSGRenderInstance.h"
#include "scenegraph/shading/PSSGShaderGroup.h"
#include "scenegraph/shading/PSSGShaderInstance.h"
#include "scenegraph/shading/PSSGShaderPass.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace PSSG
{
namespace
{
// The names under which the render targets are created in the internal database. The SDR target is
// made only for HDR output; otherwise the first name is the only one used.
constexpr const char* c_backBufferName = "rt_backBuffer";
constexpr const char* c_sdrBackBufferName = "rt_sdrBackBuffer";
// Creation and every resize pass this same buffer count, so the swap chain keeps two buffers
// through all mode changes.
constexpr UINT c_swapChainBuffers = 2;
// Shared by swap-chain creation, the display-mode query, ResizeTarget and ResizeBuffers. The
// listed modes are therefore modes for the format the chain really presents in; change it in one
// place and all four follow.
constexpr DXGI_FORMAT c_backBufferFormat = DXGI_FORMAT_R8G8B8A8_UNORM;

// Takes the input-layout cache's spin lock (0 free, 1 held).
void takeSpinLock(std::atomic<int32_t>& word)
{
    int32_t expected = 0;
    // A failed exchange writes the value it found into expected. Without the reset below, a waiter
    // that saw 1 would next compare against 1, succeed, and enter while another thread still holds
    // the lock. The weak form may also fail for no reason, which the loop absorbs. Acquire
    // ordering pairs with the release store in releaseSpinLock, so the holder sees the cache table
    // as the last holder left it.
    while (!word.compare_exchange_weak(expected, 1, std::memory_order_acquire))
        expected = 0;
}

void releaseSpinLock(std::atomic<int32_t>& word) { word.store(0, std::memory_order_release); }

// Gives back one COM reference and nulls the caller's pointer, so a second call on the same
// variable does nothing. The destructor and setMode rely on that, since a member may have been
// dropped already or never set.
template <class T>
void releaseReference(T*& object)
{
    if (object != nullptr)
        object->Release();
    object = nullptr;
}

// Creates a named render target in the internal database, sized with
// format. Null (the error set) when it cannot be made or added.
PRenderTarget* createBackBufferTarget(PDatabase* database, const char* name, uint32_t width, uint32_t height,
                                      PTexture::PTexelFormatType format)
{
    PResult result = PE_RESULT_NO_ERROR;
    // The object is made first and joins the database second. Between the two steps nobody else
    // owns it, which is why a refused addObject is followed by a delete here. The caller must hold
    // the database's write lock, as createBackBuffers does.
    PObject* object = database->createObject(&PRenderTarget::s_element, name, &result);
    if (object == nullptr)
    {
        PError::setLastError("Render target \"%s\" cannot be created (result %d)", name, int(result));
        return nullptr;
    }
    if (database->addObject(object) != PE_RESULT_NO_ERROR)
    {
        PError::setLastError("Render target \"%s\" cannot be added to the internal database", name);
        delete object;
        return nullptr;
    }
    auto* target = static_cast<PRenderTarget*>(object);
    target->setSize(width, height, format, 0);
    return target;
}

const char* yesNo(bool value) { return value ? "yes" : "no"; }
} // namespace

// Registers the device in s_device and makes the render-instance pool, but creates nothing in
// Direct3D. Until init succeeds in creating the device, m_device is null, and most entry points
// answer null or false for that state.
PDX11RenderDevice::PDX11RenderDevice()
{
    s_device = this;
    PDX11RenderInstanceData::createPool();
}

// Tears down in order of dependence: cached layouts and views, then samplers and platform data,
// then the lists that record, then the back buffers, and last the context, swap chain and device.
// The pool goes after releaseAllPlatformData because destroyPool refuses while render-instance
// data is still out.
PDX11RenderDevice::~PDX11RenderDevice()
{
    // Gives back the cache's own reference on each layout. Layouts handed out by createInputLayout
    // carry a separate reference, so one still held elsewhere survives this loop.
    for (uint32_t i = 0; i < m_inputLayoutCount; ++i)
        releaseReference(m_inputLayouts[i].m_layout);
    PFree(m_inputLayouts);
    m_inputLayouts = nullptr;
    m_inputLayoutCount = 0;
    m_inputLayoutCapacity = 0;
    releaseReference(m_backBufferView);
    // The default samplers live in the internal database: they leave it with
    // the device, so that a later device can make them again.
    if (m_defaultSamplers.get(0) != nullptr)
        m_defaultSamplers.destroySamplers();
    // Platform data must not outlive the device objects it holds.
    releaseAllPlatformData();
    for (uint32_t i = 0; i < m_threadLists.size(); ++i)
        delete m_threadLists[i];
    m_threadLists.clear();
    for (uint32_t index = 1; index <= m_deferredCount; ++index)
        delete m_deferredLists[index - 1];
    m_deferredCount = 0;
    unloadInternalShaders();
    PFree(m_displayModes);
    m_displayModes = nullptr;
    m_displayModeCount = 0;
    delete m_immediateList;
    m_immediateList = nullptr;
    // The immediate list referred to the back buffers. They live in the
    // internal database; deleting them takes them out of it, so that a
    // later device can create them again.
    if (m_backBuffer != nullptr || m_sdrBackBuffer != nullptr)
    {
        // The write lock is needed because deleting the targets changes the internal database. It
        // covers both deletes, and the test before it avoids taking the lock when init never got
        // as far as the back buffers.
        PDatabaseWriteLock lock(PDatabase::getInternalDatabaseID());
        delete m_sdrBackBuffer;
        delete m_backBuffer;
        m_sdrBackBuffer = nullptr;
        m_backBuffer = nullptr;
    }
    releaseReference(m_immediateContext);
    releaseReference(m_swapChain);
    releaseReference(m_device);
    PDX11RenderInstanceData::destroyPool();
    // Cleared only if it still names this object: a device constructed later has put itself there,
    // and must not be unregistered by the older one's end.
    if (s_device == this)
        s_device = nullptr;
}

// ---- Creation ----------------------------------------------------------------

bool PDX11RenderDevice::init(void* window, const PRenderDisplaySettings& settings,
                             const PRenderCreationOptions& options)
{
    // One device object is initialised once. A second call is refused before any member is
    // touched, so the running device is not disturbed.
    if (m_device != nullptr)
    {
        PError::setLastError("The render device is created already");
        return false;
    }
    m_contextParameter = options.m_contextParameter;

    DXGI_SWAP_CHAIN_DESC desc{};
    desc.BufferDesc.Width = settings.m_width;
    desc.BufferDesc.Height = settings.m_height;
    // A rate of 0/1 states no preference and leaves the choice to DXGI. setMode asks for the same
    // in its mode description.
    desc.BufferDesc.RefreshRate = {0, 1};
    desc.BufferDesc.Format = c_backBufferFormat;
    desc.SampleDesc = {1, 0};
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    desc.BufferCount = c_swapChainBuffers;
    desc.OutputWindow = static_cast<HWND>(window);
    // The chain starts windowed even when full screen is wanted; the setMode call further down
    // makes the switch. The mode-switch flag must be there for ResizeTarget to change the display
    // mode, and setMode passes it again to ResizeBuffers so that it is kept.
    desc.Windowed = TRUE;
    desc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
    desc.Flags = DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH;

    // A chosen adapter must be one the window detected: an index past the
    // list is refused rather than read out of bounds.
    IDXGIAdapter* adapter = nullptr;
    // Index 0 means the default adapter: a null adapter with the hardware driver type. Direct3D
    // demands the unknown type as soon as an adapter is named, so index 2 leads to
    // dx11HostAdapter(2) with D3D_DRIVER_TYPE_UNKNOWN. A negative index takes the error path
    // without being cast to unsigned.
    D3D_DRIVER_TYPE driverType = D3D_DRIVER_TYPE_HARDWARE;
    if (settings.m_adapterIndex != 0)
    {
        adapter = settings.m_adapterIndex > 0 ? dx11HostAdapter(uint32_t(settings.m_adapterIndex)) : nullptr;
        if (adapter == nullptr)
        {
            PError::setLastError("Adapter %d is not one of the %u detected adapters", int(settings.m_adapterIndex),
                                 dx11HostAdapterCount());
            return false;
        }
        driverType = D3D_DRIVER_TYPE_UNKNOWN;
    }

    // Feature level 11_0 is the sole entry offered, so hardware below it fails creation rather
    // than yielding a weaker device. The creation flags are 0, which leaves the device's own
    // thread safety on; worker threads create objects through it.
    const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
    const HRESULT created =
        D3D11CreateDeviceAndSwapChain(adapter, driverType, nullptr, 0, &level, 1, D3D11_SDK_VERSION, &desc,
                                      &m_swapChain, &m_device, &m_featureLevel, &m_immediateContext);
    if (FAILED(created))
        dx11HostFatalError("Failed to create the DirectX11 rendering device.", int32_t(created));

    // The two answers are stored only if the query succeeds; on failure the members keep the
    // values they had.
    D3D11_FEATURE_DATA_THREADING threading{};
    if (SUCCEEDED(m_device->CheckFeatureSupport(D3D11_FEATURE_THREADING, &threading, sizeof(threading))))
    {
        m_driverCommandLists = threading.DriverCommandLists != 0;
        m_driverConcurrentCreates = threading.DriverConcurrentCreates != 0;
    }
    // An older runtime does not know this query and fails it. The call is therefore part of the
    // condition: failure reads as no support, and the zeroed structure is not consulted.
    D3D11_FEATURE_DATA_D3D11_OPTIONS3 options3{};
    m_rtArrayIndexFromAnyShader =
        SUCCEEDED(m_device->CheckFeatureSupport(D3D11_FEATURE_D3D11_OPTIONS3, &options3, sizeof(options3))) &&
        options3.VPAndRTArrayIndexFromAnyShaderFeedingRasterizer != 0;
    std::snprintf(m_creationReport, sizeof(m_creationReport),
                  "Feature level: %s\nDriver command list support: %s\n"
                  "Driver render target index in vertex shader support : %s\n"
                  "Driver binding multi-threading support : %s\n",
                  m_featureLevel == D3D_FEATURE_LEVEL_11_0 ? "D3D_FEATURE_LEVEL_11_0" : "(null)",
                  yesNo(m_driverCommandLists), yesNo(m_rtArrayIndexFromAnyShader), yesNo(m_driverConcurrentCreates));

    // Every later step and every setMode needs the back buffer: without it
    // the device is not usable, which we answer like a refused creation.
    if (!createBackBuffers(settings.m_width, settings.m_height) || !createImmediateCommandList())
        return false;

    // Held from here to the end of init, so the first mode change, the internal shaders and the
    // base class's init run with the render context owned by the calling thread.
    PRenderContextLock contextLock(this, PSSGOS::getCurrentThreadID());
    // A window that starts minimised has no back buffer yet; otherwise the
    // first mode must have bound one.
    setMode(settings.m_width, settings.m_height, settings.m_windowMode == 2);
    // The view is tested rather than setMode's answer, because setMode also answers false when the
    // mode is unchanged. A size with a zero in it passes without a view: there is nothing to bind
    // until the window gets a real size.
    if (settings.m_width != 0 && settings.m_height != 0 && m_backBufferView == nullptr)
        return false;
    m_syncInterval = uint32_t(settings.m_syncInterval);
    loadInternalShaders();
    readDisplayModes();
    return PRenderInterface::init(window, settings, options);
}

// Makes the database objects that stand for the swap chain's buffer; their device side is attached
// later by bindBackBuffer. If the SDR target fails after the main one was made, the main one stays
// in m_backBuffer and is deleted by the destructor.
bool PDX11RenderDevice::createBackBuffers(uint32_t width, uint32_t height)
{
    PDatabaseWriteLock lock(PDatabase::getInternalDatabaseID());
    PDatabase* database = lock.getDatabase();
    if (database == nullptr)
    {
        PError::setLastError("The internal database is not available for the back buffers");
        return false;
    }
    // HDR output needs two targets: a 10-bit main one and an 8-bit one of the same size for SDR
    // content. Without HDR the 8-bit main target serves alone.
    const bool hdr = isHdrOutput();
    m_backBuffer = createBackBufferTarget(database, c_backBufferName, width, height,
                                          hdr ? PTexture::PE_TEXEL_FORMAT_R10G10B10A2_UNORM
                                              : PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM);
    if (m_backBuffer == nullptr)
        return false;
    if (hdr)
    {
        m_sdrBackBuffer = createBackBufferTarget(database, c_sdrBackBufferName, width, height,
                                                 PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM);
        if (m_sdrBackBuffer == nullptr)
            return false;
    }
    return true;
}

bool PDX11RenderDevice::createImmediateCommandList()
{
    return PDX11ImmediateCommandList::createImmediate(*this) != nullptr;
}

void PDX11RenderDevice::readDisplayModes()
{
    IDXGIOutput* output = nullptr;
    if (dx11HostOutput() != nullptr)
    {
        // The host's output is borrowed, whereas GetContainingOutput hands over a reference. The
        // extra AddRef makes both cases equal, so the single Release at the end is right for
        // either.
        output = dx11HostOutput();
        output->AddRef();
    }
    else if (m_swapChain == nullptr || FAILED(m_swapChain->GetContainingOutput(&output)))
    {
        output = nullptr;
    }
    if (output == nullptr)
        return;
    // The usual two-step DXGI query: a null array asks for the number of modes, then the second
    // call fills an array of that size. If the first call fails or finds none, the list already
    // held stays as it was.
    UINT count = 0;
    if (SUCCEEDED(output->GetDisplayModeList(c_backBufferFormat, 0, &count, nullptr)) && count != 0)
    {
        auto* modes = static_cast<DXGI_MODE_DESC*>(PMalloc(sizeof(DXGI_MODE_DESC) * count));
        std::memset(modes, 0, sizeof(DXGI_MODE_DESC) * count);
        if (m_displayModes != nullptr)
            std::memcpy(modes, m_displayModes, sizeof(DXGI_MODE_DESC) * std::min<UINT>(count, m_displayModeCount));
        PFree(m_displayModes);
        m_displayModes = modes;
        m_displayModeCount = count;
        UINT read = count;
        if (FAILED(output->GetDisplayModeList(c_backBufferFormat, 0, &read, m_displayModes)) && read < count)
            m_displayModeCount = read;
    }
    output->Release();
}

// Valid indices run from 0 to m_displayModeCount - 1: with 3 modes, index 3 is refused. Each
// output pointer may be null when the caller does not want that value, and on failure none of them
// is written.
bool PDX11RenderDevice::getDisplayMode(uint32_t index, uint32_t* width, uint32_t* height, uint32_t* refresh) const
{
    if (index >= m_displayModeCount)
    {
        PError::setLastError("Display mode %u does not exist (%u modes)", index, m_displayModeCount);
        return false;
    }
    if (width != nullptr)
        *width = m_displayModes[index].Width;
    if (height != nullptr)
        *height = m_displayModes[index].Height;
    if (refresh != nullptr)
        *refresh = 0;
    return true;
}

// ---- Mode ----------------------------------------------------------------------

bool PDX11RenderDevice::setMode(uint32_t width, uint32_t height, bool fullScreen)
{
    // False means that nothing changed or that the change failed, so a caller who must tell the
    // two apart has to look further, as init does. m_width, m_height and m_fullScreen are stored
    // only once the mode is in place; a failed attempt can therefore be repeated with the same
    // arguments without being taken for unchanged here.
    if (width == m_width && height == m_height && fullScreen == m_fullScreen)
        return false;
    if (m_swapChain == nullptr || m_backBuffer == nullptr)
        return false;

    // The swap chain's buffers cannot be resized while we hold views on
    // them: drop the back buffer's device side first.
    releaseReference(m_backBufferView);
    // The target's data holds a reference on the view, and its texture's data one on the buffer.
    // Both must go as well as m_backBufferView, because ResizeBuffers fails while any reference to
    // a buffer is outstanding.
    m_backBuffer->releasePlatformData();
    if (PTexture* texture = m_backBuffer->getTexture())
        texture->releasePlatformData();

    // A zero size is a minimised window. The swap chain keeps its buffers and leaves full screen,
    // and the zero size is stored. Going 1920x1080, 0x0, 1920x1080 therefore passes the unchanged
    // test on the way back, resumes and binds the buffer again. suspend runs once, however many
    // zero sizes follow each other.
    if (width == 0 || height == 0)
    {
        if (!m_suspended)
            suspend();
        m_suspended = true;
        m_swapChain->SetFullscreenState(FALSE, nullptr);
        m_width = width;
        m_height = height;
        m_fullScreen = fullScreen;
        return true;
    }
    if (m_suspended)
        resume();
    m_suspended = false;

    BOOL currentFullScreen = FALSE;
    // Compares with what the swap chain reports, not with the stored members: the system can leave
    // full screen on its own, and a suspension has forced windowed mode while m_fullScreen kept
    // the wish. A failed query counts as a mismatch, so in doubt the mode is set again.
    const bool mismatch =
        FAILED(m_swapChain->GetFullscreenState(&currentFullScreen, nullptr)) || (currentFullScreen != 0) != fullScreen;
    DXGI_SWAP_CHAIN_DESC current{};
    const bool sizeMismatch = FAILED(m_swapChain->GetDesc(&current)) || current.BufferDesc.Width != width ||
                              current.BufferDesc.Height != height;
    // Full screen is left before the resize and entered after it. That way ResizeTarget acts on
    // the window when going windowed, and the buffers already have the wanted size when going full
    // screen. With neither mismatch the whole block is skipped and the existing buffer is just
    // bound again.
    if (mismatch && !fullScreen)
        m_swapChain->SetFullscreenState(FALSE, nullptr);
    if (mismatch || sizeMismatch)
    {
        const DXGI_MODE_DESC mode{width,
                                  height,
                                  {0, 1},
                                  c_backBufferFormat,
                                  DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED,
                                  DXGI_MODE_SCALING_UNSPECIFIED};
        // A failure here is put on record but does not stop the change: the buffers can still take
        // the new size even if the window or display did not.
        const HRESULT target = m_swapChain->ResizeTarget(&mode);
        if (FAILED(target))
            PError::setLastError("ResizeTarget to %ux%u failed (0x%08X)", width, height, uint32_t(target));
        m_lastResizeResult = m_swapChain->ResizeBuffers(c_swapChainBuffers, width, height, c_backBufferFormat,
                                                        DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH);
        if (FAILED(m_lastResizeResult))
        {
            // The buffers keep their old size: bind them again at that size
            // and keep the stored mode, so that the caller can retry.
            PError::setLastError("ResizeBuffers to %ux%u failed (0x%08X)", width, height, uint32_t(m_lastResizeResult));
            DXGI_SWAP_CHAIN_DESC kept{};
            if (SUCCEEDED(m_swapChain->GetDesc(&kept)))
                bindBackBuffer(kept.BufferDesc.Width, kept.BufferDesc.Height);
            return false;
        }
        if (mismatch && fullScreen)
        {
            m_swapChain->SetFullscreenState(TRUE, dx11HostOutput());
        }
    }
    // Reached with all earlier references dropped, whether or not the buffers were resized. If
    // binding fails, the stored mode stays the old one and the back buffer has no view.
    if (!bindBackBuffer(width, height))
        return false;
    m_width = width;
    m_height = height;
    m_fullScreen = fullScreen;
    return true;
}

// Attaches the swap chain's buffer 0 to the back-buffer target and its texture. m_backBufferView
// is overwritten without a release, so it must be null on entry; setMode drops it before either of
// its calls. Width and height must be the buffer's real size, which is why the failed-resize path
// passes the size read from the swap chain.
bool PDX11RenderDevice::bindBackBuffer(uint32_t width, uint32_t height)
{
    // GetBuffer hands over one reference. The texture's data gets a second one through AddRef, and
    // the local one is released at the end, on success as on failure.
    ID3D11Texture2D* buffer = nullptr;
    if (FAILED(m_swapChain->GetBuffer(0, IID_ID3D11Texture2D, reinterpret_cast<void**>(&buffer))))
    {
        PError::setLastError("The swap chain's back buffer cannot be had");
        return false;
    }
    ID3D11RenderTargetView* view = createRenderTargetView(buffer, nullptr);
    if (view == nullptr)
    {
        buffer->Release();
        PError::setLastError("The back buffer's render-target view cannot be created");
        return false;
    }
    m_backBuffer->setSize(width, height, PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM, 0);

    if (PTexture* texture = m_backBuffer->getTexture())
    {
        texture->lockObject();
        auto* data = static_cast<PDX11TextureData*>(createTextureData(texture));
        if (data != nullptr)
        {
            buffer->AddRef();
            data->setResource(buffer);
            texture->setPlatformData(data);
            // The data is complete as it stands, since the pixels belong to the swap chain. With
            // the flags cleared, createPlatformData takes the texture for clean and does not
            // prepare it over the bound buffer. The advanced counter lets those who compare it
            // notice the exchange.
            texture->setDirtyFlags(0);
            texture->advanceChangeCounter();
        }
        texture->unlockObject();
    }
    m_backBuffer->lockObject();
    auto* targetData = static_cast<PDX11RenderTargetData*>(createRenderTargetData(m_backBuffer));
    if (targetData != nullptr)
    {
        // The view has two owners: the target's platform data, through this AddRef, and
        // m_backBufferView, which keeps the reference from creation. setMode has to drop both
        // before it can resize.
        view->AddRef();
        targetData->setView(view);
        m_backBuffer->setPlatformData(targetData);
        m_backBuffer->setDirtyFlags(0);
        m_backBuffer->advanceChangeCounter();
    }
    m_backBuffer->unlockObject();
    buffer->Release();
    m_backBufferView = view;
    return true;
}

// ---- Frames ----------------------------------------------------------------------

bool PDX11RenderDevice::endFrame()
{
    PRenderContextLock contextLock(this, PSSGOS::getCurrentThreadID());
    if (m_device == nullptr || m_suspended)
        return false;
    // A removed device stays removed: nothing here recreates it.
    if (m_removed || FAILED(m_device->GetDeviceRemovedReason()))
    {
        if (!m_removed)
            PError::setLastError("The render device was removed (0x%08X)",
                                 uint32_t(m_device->GetDeviceRemovedReason()));
        m_removed = true;
        return false;
    }
    return PRenderInterface::endFrame();
}

void PDX11RenderDevice::finishFrame()
{
    // The lock spans the base class's work and the Present, so no other thread can use the
    // immediate context in between. Present comes last, as it shows what the frame has drawn. An
    // interval of 0 shows the frame at once, 1 waits for the next vertical blank.
    PRenderContextLock contextLock(this, PSSGOS::getCurrentThreadID());
    PRenderInterface::finishFrame();
    if (m_swapChain == nullptr)
        return;
    m_lastPresentResult = m_swapChain->Present(m_syncInterval, 0);
    if (FAILED(m_lastPresentResult))
        PError::setLastError("Present failed (0x%08X)", uint32_t(m_lastPresentResult));
}

void PDX11RenderDevice::startImmediateFrame(uint64_t frame)
{
    if (m_immediateList != nullptr)
        m_immediateList->startFrame(frame);
}

void PDX11RenderDevice::finishImmediateFrame()
{
    // The immediate list has no binding to store its commands in, since they go straight to the
    // device context; hence the null.
    if (m_immediateList != nullptr)
        m_immediateList->finish(nullptr);
}
void PDX11RenderDevice::prepareDefaultTexture(PTexture* texture)
{
    // Every dirty flag and every level: the defaults are bound where any
    // texture is missing, so they are made whole at once.
    if (m_device != nullptr && texture != nullptr)
        prepareTextureData(PDX11DeviceAccess{this, m_device, m_immediateContext}, *texture);
}

// ---- Factories -----------------------------------------------------------------

PDX11CommandBinding* PDX11RenderDevice::createCommandBinding()
{
    return new PDX11CommandBinding("cmdBinding", PCommandBinding::PKIND_FREE);
}

namespace
{
// Common body of the factories below. The new data is linked into the device's list for its kind
// but not yet attached to the object: the caller does that with setPlatformData under the object's
// lock, as bindBackBuffer shows. Null comes back for a null object or when memory runs out.
template <class TData, class TResource>
PPlatformData* makeData(PRenderInterface* owner, TResource* resource, PPlatformDataList& list)
{
    if (resource == nullptr)
        return nullptr;
    auto* data = new (std::nothrow) TData(owner, resource);
    if (data != nullptr)
        data->setList(&list);
    return data;
}
} // namespace

PPlatformData* PDX11RenderDevice::createRenderTargetData(PRenderTarget* target)
{
    return makeData<PDX11RenderTargetData>(this, target, m_platformData[PPLATFORMDATA_LIST_RENDER_TARGET]);
}

PPlatformData* PDX11RenderDevice::createIndexSourceData(PRenderIndexSource* source)
{
    // The cast gives the inherited platform-data constructor the base type it takes. Targets and
    // textures are passed uncast, because their data classes read the kind, array count, dimension
    // or usage from the concrete object.
    return makeData<PDX11IndexSourceData>(this, static_cast<PRenderDeviceBound*>(source),
                                          m_platformData[PPLATFORMDATA_LIST_INDEX_SOURCE]);
}

PPlatformData* PDX11RenderDevice::createShaderInstanceData(PShaderInstance* instance)
{
    return makeData<PShaderInstancePlatformData>(this, static_cast<PRenderDeviceBound*>(instance),
                                                 m_platformData[PPLATFORMDATA_LIST_SHADER_INSTANCE]);
}

PPlatformData* PDX11RenderDevice::createRenderInstanceData(PRenderInstance* instance)
{
    return makeData<PDX11RenderInstanceData>(this, static_cast<PRenderDeviceBound*>(instance),
                                             m_platformData[PPLATFORMDATA_LIST_RENDER_INSTANCE]);
}

PPlatformData* PDX11RenderDevice::createDataBlockData(PDataBlock* block)
{
    return makeData<PDX11DataBlockData>(this, static_cast<PRenderDeviceBound*>(block),
                                        m_platformData[PPLATFORMDATA_LIST_DATA_BLOCK]);
}

PPlatformData* PDX11RenderDevice::createSamplerData(PSampler* sampler)
{
    return makeData<PDX11SamplerData>(this, static_cast<PRenderDeviceBound*>(sampler),
                                      m_platformData[PPLATFORMDATA_LIST_SAMPLER]);
}

PPlatformData* PDX11RenderDevice::createTextureData(PTexture* texture)
{
    return makeData<PDX11TextureData>(this, texture, m_platformData[PPLATFORMDATA_LIST_TEXTURE]);
}

PPlatformData* PDX11RenderDevice::createShaderGroupData(PShaderGroup* group)
{
    return makeData<PShaderGroupData>(this, static_cast<PRenderDeviceBound*>(group),
                                      m_platformData[PPLATFORMDATA_LIST_SHADER_GROUP]);
}

PDX11CommandList* PDX11RenderDevice::createDeferredCommandList() { return PDX11CommandList::createDeferred(*this); }
PDX11DynamicGeometryBuffer* PDX11RenderDevice::createDynamicGeometry(uint32_t size)
{
    // Built in two steps, as a constructor cannot report failure: the object first, its device
    // buffer second. If the buffer is refused the object is deleted, so a caller gets either a
    // usable geometry buffer or null. The caller owns it.
    auto* buffer = new (std::nothrow) PDX11DynamicGeometryBuffer(size);
    if (buffer != nullptr && !buffer->create(m_device))
    {
        delete buffer;
        buffer = nullptr;
    }
    return buffer;
}

// The copy and read-back functions below work on the raw immediate context and bypass the
// immediate list. Calling flushState first brings the context up to date with the list, so that
// the copy runs after what the list was told earlier. Call it anew for each operation instead of
// keeping the result.
PDX11DeviceAccess PDX11RenderDevice::flushedAccess()
{
    if (m_immediateList != nullptr)
        m_immediateList->flushState();
    return {this, m_device, m_immediateContext};
}

bool PDX11RenderDevice::copyTexture(PTexture* destination, PTexture* source)
{
    return PSSG::copyTexture(flushedAccess(), destination, source);
}

bool PDX11RenderDevice::copyRenderTarget(PRenderTarget* destination, PRenderTarget* source)
{
    return PSSG::copyRenderTarget(flushedAccess(), destination, source);
}

bool PDX11RenderDevice::copyTextureSlice(PTexture* destination, uint32_t destinationSlice, PTexture* source,
                                         uint32_t sourceSlice)
{
    return PSSG::copyTextureSlice(flushedAccess(), destination, destinationSlice, source, sourceSlice);
}

bool PDX11RenderDevice::readBack(PRenderTarget* target, PTexture* texture)
{
    return PSSG::readBack(flushedAccess(), target, texture);
}

PReadBackRequest* PDX11RenderDevice::createReadBackRequest(PRenderTarget* target, PTexture* texture)
{
    return PSSG::createReadBackRequest(flushedAccess(), target, texture);
}

// ---- Binding of whole databases --------------------------------------------------

namespace
{
// The render-context lock without a change of the immediate list's owner:
// it only guards the device's list tables here.
class PInterfaceLock
{
public:
    explicit PInterfaceLock(PRenderInterface& renderInterface) : m_interface(renderInterface) { m_interface.lock(); }
    ~PInterfaceLock() { m_interface.unlock(); }
    // A copy would unlock the interface a second time when it is destroyed.
    PInterfaceLock(const PInterfaceLock&) = delete;
    PInterfaceLock& operator=(const PInterfaceLock&) = delete;

private:
    PRenderInterface& m_interface;
};

// What the resource manager holds of a recording: a free command binding,
// deleted with the holder (which also takes it off the immediate list's
// executed bindings).
class PBindingCommandList : public PCommandList
{
public:
    explicit PBindingCommandList(PDX11CommandBinding* binding) : m_binding(binding) {}
    ~PBindingCommandList() override { delete m_binding; }
    // Two holders of one binding would delete it twice.
    PBindingCommandList(const PBindingCommandList&) = delete;
    PBindingCommandList& operator=(const PBindingCommandList&) = delete;

    PDX11CommandBinding* m_binding;
};

// Null for a null list and for a list of another class, so callers need a single test for both.
// The binding still belongs to its holder.
PDX11CommandBinding* bindingOf(PCommandList* list)
{
    auto* holder = dynamic_cast<PBindingCommandList*>(list);
    return holder != nullptr ? holder->m_binding : nullptr;
}
} // namespace

// The list belongs to the caller until it is passed to executeCommandLists, which deletes it. A
// null name is replaced by a default one.
PCommandList* PDX11RenderDevice::createCommandList(const char* name)
{
    if (m_device == nullptr)
        return nullptr;
    return new PBindingCommandList(
        new PDX11CommandBinding(name != nullptr ? name : "cmdBinding", PCommandBinding::PKIND_FREE));
}

// Picks the context the calling thread may record on. The device's owner thread gets the immediate
// list, as does a thread that currently holds it through the render-context lock; any other thread
// gets its own deferred list. An m_immediateOwner of 0 means nobody holds it. The lock's scope
// ends before getRecordingContext, which takes the same lock itself.
PRenderContext* PDX11RenderDevice::getThreadContext()
{
    if (m_device == nullptr || m_immediateList == nullptr)
        return nullptr;
    const uint32_t thread = PSSGOS::getCurrentThreadID();
    if (thread == m_ownerThread)
        return m_immediateList;
    // The owner value and the list array change under the lock (registering
    // a list grows the array): read and extend them under it too.
    {
        PInterfaceLock hold(*this);
        if (m_immediateOwner != 0 && thread == m_immediateOwner)
            return m_immediateList;
    }
    return getRecordingContext();
}

// One deferred list per thread, made on the thread's first call and kept for its later ones.
// Search and insertion share one lock, so the array cannot grow under a reader. Unlike
// getThreadContext, the owner thread gets a deferred list here too. If creation fails nothing is
// registered, and the next call tries again.
PRenderContext* PDX11RenderDevice::getRecordingContext()
{
    if (m_device == nullptr || m_immediateList == nullptr)
        return nullptr;
    const uint32_t thread = PSSGOS::getCurrentThreadID();
    PInterfaceLock hold(*this);
    for (uint32_t i = 0; i < m_threadLists.size(); ++i)
    {
        if (m_threadLists[i]->m_thread == thread)
            return m_threadLists[i]->m_list;
    }
    PDX11CommandList* list = createDeferredCommandList();
    if (list != nullptr)
        m_threadLists.push_back(new PThreadList{thread, list, false});
    return list;
}

bool PDX11RenderDevice::prepareCommandLists(PRenderContext*, PCommandList** lists, uint32_t count, const char* name,
                                            const PRenderPassDescription& pass)
{
    // With no array, success means that nothing was asked for.
    if (lists == nullptr)
        return count == 0;
    const bool hasTargets = pass.getFirstTarget() != nullptr;
    const PRenderTargets targets = pass.getTargets();
    bool complete = true;
    // A failure does not end the loop: each entry is written, with null where no list could be
    // made, so the caller can pass the whole array on. With count 3 and no device, all three
    // entries become null and the answer is false.
    for (uint32_t i = 0; i < count; ++i)
    {
        lists[i] = createCommandList(name);
        PDX11CommandBinding* binding = bindingOf(lists[i]);
        if (binding == nullptr)
        {
            complete = false;
            continue;
        }
        if (hasTargets)
            binding->setPassTargets(targets);
    }
    return complete;
}

PDX11CommandBinding* PDX11RenderDevice::getCommandBinding(PCommandList* list) { return bindingOf(list); }

bool PDX11RenderDevice::isImmediateContext(const PRenderContext* context) const
{
    // The null test matters before the immediate list exists: both pointers would be null and
    // compare equal.
    return context != nullptr && context == static_cast<const PRenderContext*>(m_immediateList);
}

// Call it with the interface lock held, because another thread may be growing the array. The entry
// found stays valid after the lock is released: the array holds pointers to separately allocated
// entries, so growth moves the pointers and not the entries.
PDX11RenderDevice::PThreadList* PDX11RenderDevice::findThreadList(const PRenderContext* context)
{
    if (context == nullptr)
        return nullptr;
    for (uint32_t i = 0; i < m_threadLists.size(); ++i)
    {
        if (static_cast<const PRenderContext*>(m_threadLists[i]->m_list) == context)
            return m_threadLists[i];
    }
    return nullptr;
}

// Opens the worker's deferred list on the binding inside list. The call is ignored for a context
// that is no thread's recording list, the immediate one included, for a foreign list, and while a
// recording is open; a second begin thus cannot redirect the first. Pair it with endRecording on
// the same thread.
void PDX11RenderDevice::beginRecording(PRenderContext* context, PCommandList* list)
{
    PDX11CommandBinding* binding = bindingOf(list);
    PThreadList* entry = nullptr;
    {
        PInterfaceLock hold(*this);
        entry = findThreadList(context);
    }
    // Only the calling worker uses its entry from here on.
    if (entry == nullptr || binding == nullptr || entry->m_recording)
        return;
    entry->m_list->begin(binding);
    entry->m_recording = true;
}

void PDX11RenderDevice::endRecording(PRenderContext* context, PCommandList* list)
{
    PDX11CommandBinding* binding = bindingOf(list);
    PThreadList* entry = nullptr;
    {
        PInterfaceLock hold(*this);
        entry = findThreadList(context);
    }
    if (entry == nullptr || !entry->m_recording)
        return;
    entry->m_recording = false;
    // Without a binding the recording is still closed, so that it cannot
    // leak into the worker's next one.
    PDX11CommandBinding scratch("cmdBinding", PCommandBinding::PKIND_FREE);
    // The binding is taken from the list passed here, not remembered from beginRecording, so both
    // calls must be given the same list. The scratch binding dies on return, and whatever was
    // recorded goes with it.
    entry->m_list->finish(binding != nullptr ? binding : &scratch);
}

// Runs the lists in array order and consumes them: they are deleted at the end even when the
// context was wrong and nothing ran, so the caller must not use or delete them afterwards. Null
// entries, as prepareCommandLists leaves after a failure, are skipped and are harmless to delete.
void PDX11RenderDevice::executeCommandLists(PRenderContext* context, PCommandList* const* lists, uint32_t count)
{
    if (lists == nullptr)
        return;
    auto* immediate = dynamic_cast<PDX11ImmediateCommandList*>(m_immediateList);
    if (immediate == nullptr || !isImmediateContext(context))
    {
        PError::setLastError("%u command lists dropped: they run only on the immediate context", count);
    }
    else
    {
        // One lock around the whole loop keeps the batch together: no other thread can run its own
        // work on the immediate context between two of these lists.
        PRenderContextLock hold(this, PSSGOS::getCurrentThreadID());
        for (uint32_t i = 0; i < count; ++i)
        {
            PDX11CommandBinding* binding = bindingOf(lists[i]);
            if (binding != nullptr)
                immediate->executeBindings(&binding, 1);
        }
    }
    for (uint32_t i = 0; i < count; ++i)
        delete lists[i];
}

// Null and objects that are not device-bound have no flags and read as 0; setRenderFlags ignores
// the same objects. The type test must come before the cast, which checks nothing itself.
uint8_t PDX11RenderDevice::getRenderFlags(const PObject* object) const
{
    if (object == nullptr || !object->isTypeOf(&PRenderDeviceBound::s_element))
        return 0;
    return static_cast<const PRenderDeviceBound*>(object)->getBindFlags();
}

void PDX11RenderDevice::setRenderFlags(PObject* object, uint8_t flags)
{
    if (object != nullptr && object->isTypeOf(&PRenderDeviceBound::s_element))
        static_cast<PRenderDeviceBound*>(object)->setBindFlags(flags);
}

// Uploads through the given list's own context, so on a deferred list the copy is recorded along
// with the worker's other commands and takes effect when that recording is executed. Objects that
// are not textures are left alone and answered with false. The object must not be null.
bool PDX11RenderDevice::prepareOn(PDX11CommandList* list, PObject* object)
{
    if (object->isTypeOf(&PTexture::s_element))
    {
        const PDX11DeviceAccess access{this, m_device, list->getContext()};
        return prepareTextureData(access, *static_cast<PTexture*>(object)) != nullptr;
    }
    return false;
}

// Prepares an object's device data on whichever route fits the context: directly on the immediate
// list, inside the worker's open recording, or in a small recording of its own that is executed
// before returning. In the second case the upload happens only when the enclosing list is
// executed.
void PDX11RenderDevice::createPlatformData(PRenderContext* context, PObject* object, const PBindPhase& phase)
{
    if (m_device == nullptr || object == nullptr || !object->isTypeOf(&PRenderDeviceBound::s_element))
        return;
    // The worker step of a split bind follows and does the work.
    if (phase.m_phase == 1)
        return;
    // Clean device data needs nothing: above all no recording of its own.
    // Read under the object's lock: another thread may be making the data
    // (the main thread preparing a pass while a worker binds its database).
    auto* bound = static_cast<PRenderDeviceBound*>(object);
    bound->lockObject();
    const bool clean = bound->getPlatformData() != nullptr && bound->getDirtyFlags() == 0;
    bound->unlockObject();
    if (clean)
        return;
    if (isImmediateContext(context))
    {
        PRenderContextLock hold(this, PSSGOS::getCurrentThreadID());
        prepareOn(m_immediateList, object);
        return;
    }
    PThreadList* entry = nullptr;
    {
        PInterfaceLock hold(*this);
        entry = findThreadList(context);
    }
    if (entry == nullptr)
        return;
    if (entry->m_recording)
    {
        prepareOn(entry->m_list, object);
        return;
    }
    // No recording to carry the work: record it alone and run it now.
    PDX11CommandBinding binding("cmdBinding", PCommandBinding::PKIND_FREE);
    // The entry's m_recording stays false, since this recording opens and closes within the call,
    // on the worker's own entry. The binding can live on the stack because it is executed below,
    // before the function returns.
    entry->m_list->begin(&binding);
    prepareOn(entry->m_list, object);
    if (!entry->m_list->finish(&binding))
        return;
    auto* immediate = dynamic_cast<PDX11ImmediateCommandList*>(m_immediateList);
    if (immediate == nullptr)
        return;
    // Taken only now, so that workers can record side by side and wait for each other just while
    // executing. A failed finish has already returned above and runs nothing.
    PRenderContextLock hold(this, PSSGOS::getCurrentThreadID());
    PDX11CommandBinding* executed = &binding;
    immediate->executeBindings(&executed, 1);
}

void PDX11RenderDevice::destroyPlatformData(PObject* object)
{
    if (object != nullptr && object->isTypeOf(&PRenderDeviceBound::s_element))
        static_cast<PRenderDeviceBound*>(object)->releasePlatformData();
}

// ---- Default samplers --------------------------------------------------------------

void PDX11RenderDevice::initDefaultSamplers()
{
    // Without a device there is nothing to make samplers with. m_defaultSamplers stays empty then,
    // and the destructor recognises that by its null first entry.
    if (m_device == nullptr)
        return;
    PDX11SamplerDevice samplers(PDX11DeviceAccess{this, m_device, m_immediateContext});
    // A failure is on record; what was made stays and goes with the device.
    m_defaultSamplers.create(&samplers, c_defaultAnisotropy);
}

void PDX11RenderDevice::setSamplerAnisotropy(uint32_t anisotropy)
{
    // The sampler device is a short-lived adapter around the device and its immediate context,
    // built for this one call and gone on return. The default set itself lives on in
    // m_defaultSamplers.
    PDX11SamplerDevice samplers(PDX11DeviceAccess{this, m_device, m_immediateContext});
    m_defaultSamplers.setAnisotropy(&samplers, anisotropy);
}

void PDX11RenderDevice::setSamplerVariantMipBias(float bias)
{
    PDX11SamplerDevice samplers(PDX11DeviceAccess{this, m_device, m_immediateContext});
    m_defaultSamplers.setVariantMipBias(&samplers, bias);
}

// ---- Device object creation ---------------------------------------------------------

namespace
{
// Runs one creation call of the device: the new object, or null when there
// is no device or Direct3D refuses. A removed device is asked for its
// reason, so that the removal is on record before the caller sees null.
template <class T, class Call>
T* createWith(ID3D11Device* device, Call call)
{
    // The creation wrappers below go through this test, so they may be called before init or after
    // a failed one and simply answer null.
    if (device == nullptr)
        return nullptr;
    T* object = nullptr;
    const HRESULT result = call(device, &object);
    if (result == DXGI_ERROR_DEVICE_REMOVED)
        device->GetDeviceRemovedReason();
    // Judged by the result code, not by the pointer. On success the single reference from creation
    // passes to the caller, who must release it or give it to platform data that takes it over.
    return SUCCEEDED(result) ? object : nullptr;
}
} // namespace

namespace
{
// The six shader kinds share one creation call shape: bytecode, length and
// no class linkage.
template <class T>
using PCreateShaderCall = HRESULT (ID3D11Device::*)(const void*, SIZE_T, ID3D11ClassLinkage*, T**);

// The device method comes in as a member pointer, so the six wrappers differ only in type and
// method. Capturing by reference is fine because createWith runs the lambda before it returns.
template <class T>
T* createShader(ID3D11Device* device, PCreateShaderCall<T> call, const void* bytecode, size_t length)
{
    return createWith<T>(device, [&](ID3D11Device* target, T** shader)
                         { return (target->*call)(bytecode, length, nullptr, shader); });
}
} // namespace

// As for the other five shader kinds, the bytecode must be compiled for this stage, otherwise
// Direct3D refuses it and the result is null. The bytecode need not outlive the call.
ID3D11VertexShader* PDX11RenderDevice::createVertexShader(const void* bytecode, size_t length)
{
    return createShader<ID3D11VertexShader>(m_device, &ID3D11Device::CreateVertexShader, bytecode, length);
}

ID3D11PixelShader* PDX11RenderDevice::createPixelShader(const void* bytecode, size_t length)
{
    return createShader<ID3D11PixelShader>(m_device, &ID3D11Device::CreatePixelShader, bytecode, length);
}

ID3D11GeometryShader* PDX11RenderDevice::createGeometryShader(const void* bytecode, size_t length)
{
    return createShader<ID3D11GeometryShader>(m_device, &ID3D11Device::CreateGeometryShader, bytecode, length);
}

ID3D11HullShader* PDX11RenderDevice::createHullShader(const void* bytecode, size_t length)
{
    return createShader<ID3D11HullShader>(m_device, &ID3D11Device::CreateHullShader, bytecode, length);
}

ID3D11DomainShader* PDX11RenderDevice::createDomainShader(const void* bytecode, size_t length)
{
    return createShader<ID3D11DomainShader>(m_device, &ID3D11Device::CreateDomainShader, bytecode, length);
}

ID3D11ComputeShader* PDX11RenderDevice::createComputeShader(const void* bytecode, size_t length)
{
    return createShader<ID3D11ComputeShader>(m_device, &ID3D11Device::CreateComputeShader, bytecode, length);
}

// The bytecode belongs to the key because Direct3D checks a layout against the input signature of
// the shader it is made with: the same elements with another shader can need another layout.
// Element order counts as well, since the records are run through the checksum one after the
// other.
uint32_t PDX11RenderDevice::inputLayoutKey(const D3D11_INPUT_ELEMENT_DESC* elements, uint32_t count,
                                           const void* bytecode, size_t length)
{
    // The descriptions are copied into zeroed records first, so padding
    // never enters the key.
    uint32_t crc = CommonCore::tvCRC32::c_seed;
    for (uint32_t i = 0; i < count; ++i)
    {
        D3D11_INPUT_ELEMENT_DESC copy;
        std::memset(&copy, 0, sizeof(copy));
        copy.SemanticName = elements[i].SemanticName;
        copy.SemanticIndex = elements[i].SemanticIndex;
        copy.Format = elements[i].Format;
        copy.InputSlot = elements[i].InputSlot;
        copy.AlignedByteOffset = elements[i].AlignedByteOffset;
        copy.InputSlotClass = elements[i].InputSlotClass;
        copy.InstanceDataStepRate = elements[i].InstanceDataStepRate;
        // Chaining runs the register on: undo update's final complement.
        crc = ~CommonCore::tvCRC32::update(crc, &copy, sizeof(copy));
    }
    // Restores the complement that the loop undid, giving the finished checksum of all records,
    // and the bytecode run starts from that value. With two elements the path is seed, record 0,
    // record 1, complement, bytecode. With none, the bytecode starts from the complemented seed.
    const uint32_t descriptions = ~crc;
    return CommonCore::tvCRC32::update(descriptions, bytecode, uint32_t(length));
}

ID3D11InputLayout* PDX11RenderDevice::createInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, uint32_t count,
                                                        const void* bytecode, size_t length)
{
    // A null pointer is accepted only together with a zero size, because the key computation reads
    // both arrays before Direct3D gets to check them.
    if (m_device == nullptr || (elements == nullptr && count != 0) || (bytecode == nullptr && length != 0))
        return nullptr;
    const uint32_t key = inputLayoutKey(elements, count, bytecode, length);
    takeSpinLock(m_inputLayoutLock);
    for (uint32_t i = 0; i < m_inputLayoutCount; ++i)
    {
        if (m_inputLayouts[i].m_hash == key)
        {
            ID3D11InputLayout* layout = m_inputLayouts[i].m_layout;
            // Counted while the lock is held, so the caller's reference exists before anyone else
            // can touch the table. The caller releases it like that of a freshly made layout.
            layout->AddRef();
            releaseSpinLock(m_inputLayoutLock);
            return layout;
        }
    }
    releaseSpinLock(m_inputLayoutLock);

    // Created outside the lock, as the driver call is far too long to let other threads spin on.
    // Two threads can therefore miss on the same key and both add a layout; lookups then find the
    // earlier entry, and the other is still released with the cache.
    ID3D11InputLayout* layout = nullptr;
    if (FAILED(m_device->CreateInputLayout(elements, count, bytecode, length, &layout)))
        return nullptr;

    takeSpinLock(m_inputLayoutLock);
    if (m_inputLayoutCount == m_inputLayoutCapacity)
    {
        // Starts at 8 and doubles from there: 0, 8, 16, 32. The old entries are moved as plain
        // bytes, so their references move with them and no count changes. Growth happens under the
        // lock because a reader may not walk the table while it is replaced.
        const uint32_t capacity = m_inputLayoutCapacity < 4 ? 8 : m_inputLayoutCapacity * 2;
        auto* grown = static_cast<PInputLayout*>(PMalloc(sizeof(PInputLayout) * capacity));
        if (m_inputLayouts != nullptr)
            std::memcpy(grown, m_inputLayouts, sizeof(PInputLayout) * m_inputLayoutCount);
        PFree(m_inputLayouts);
        m_inputLayouts = grown;
        m_inputLayoutCapacity = capacity;
    }
    // A new layout ends up with two references: the one from creation goes to the caller, this one
    // stays with the cache until the device is destroyed. Without it the caller's release would
    // leave a dead pointer in the table.
    layout->AddRef();
    m_inputLayouts[m_inputLayoutCount++] = PInputLayout{key, layout};
    releaseSpinLock(m_inputLayoutLock);
    return layout;
}

// initial may be null, which leaves the content undefined; Direct3D does not allow that for
// immutable buffers.
ID3D11Buffer* PDX11RenderDevice::createBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial)
{
    return createWith<ID3D11Buffer>(m_device, [&](ID3D11Device* device, ID3D11Buffer** buffer)
                                    { return device->CreateBuffer(desc, initial, buffer); });
}

namespace
{
// Dynamic usage with CPU write access is the combination for buffers that are rewritten by mapping
// them. Such a buffer can be read by the GPU but not written by it, so bind must name an input
// binding, as the three callers do.
D3D11_BUFFER_DESC dynamicBufferDesc(uint32_t bytes, UINT bind)
{
    return D3D11_BUFFER_DESC{bytes, D3D11_USAGE_DYNAMIC, bind, D3D11_CPU_ACCESS_WRITE, 0, 0};
}
} // namespace

ID3D11Buffer* PDX11RenderDevice::createDynamicVertexBuffer(uint32_t bytes)
{
    const D3D11_BUFFER_DESC desc = dynamicBufferDesc(bytes, D3D11_BIND_VERTEX_BUFFER);
    return createBuffer(&desc, nullptr);
}

ID3D11Buffer* PDX11RenderDevice::createDynamicIndexBuffer(uint32_t bytes)
{
    const D3D11_BUFFER_DESC desc = dynamicBufferDesc(bytes, D3D11_BIND_INDEX_BUFFER);
    return createBuffer(&desc, nullptr);
}

// Direct3D accepts constant buffers only in multiples of 16 bytes, and the size is passed on
// unrounded: 112 works, 100 is refused and gives null. The second parameter is not used.
ID3D11Buffer* PDX11RenderDevice::createConstantBuffer(uint32_t bytes, uint32_t)
{
    const D3D11_BUFFER_DESC desc = dynamicBufferDesc(bytes, D3D11_BIND_CONSTANT_BUFFER);
    return createBuffer(&desc, nullptr);
}

// If given, initial must point to one entry per sub-resource, mip levels times array slices, with
// all mips of a slice together: 4 levels and 6 slices take 24 entries.
ID3D11Texture2D* PDX11RenderDevice::createTexture2D(const D3D11_TEXTURE2D_DESC* desc,
                                                    const D3D11_SUBRESOURCE_DATA* initial)
{
    return createWith<ID3D11Texture2D>(m_device, [&](ID3D11Device* device, ID3D11Texture2D** texture)
                                       { return device->CreateTexture2D(desc, initial, texture); });
}

// A volume has no array slices, so initial takes one entry per mip level, each with a row pitch
// and a depth pitch.
ID3D11Texture3D* PDX11RenderDevice::createTexture3D(const D3D11_TEXTURE3D_DESC* desc,
                                                    const D3D11_SUBRESOURCE_DATA* initial)
{
    return createWith<ID3D11Texture3D>(m_device, [&](ID3D11Device* device, ID3D11Texture3D** texture)
                                       { return device->CreateTexture3D(desc, initial, texture); });
}

// A null desc views the whole resource in its own format, which a typeless resource does not
// allow. The view keeps its own reference on the resource, so the resource lives at least as long
// as the view. The same holds for the three view kinds below.
ID3D11ShaderResourceView* PDX11RenderDevice::createShaderResourceView(ID3D11Resource* resource,
                                                                      const D3D11_SHADER_RESOURCE_VIEW_DESC* desc)
{
    return createWith<ID3D11ShaderResourceView>(m_device, [&](ID3D11Device* device, ID3D11ShaderResourceView** view)
                                                { return device->CreateShaderResourceView(resource, desc, view); });
}

// The resource must have been created with the unordered-access bind flag, otherwise the view is
// refused and null comes back.
ID3D11UnorderedAccessView* PDX11RenderDevice::createUnorderedAccessView(ID3D11Resource* resource,
                                                                        const D3D11_UNORDERED_ACCESS_VIEW_DESC* desc)
{
    return createWith<ID3D11UnorderedAccessView>(m_device, [&](ID3D11Device* device, ID3D11UnorderedAccessView** view)
                                                 { return device->CreateUnorderedAccessView(resource, desc, view); });
}

// That a view holds on to its resource is the reason setMode releases the back buffer's view
// before resizing. The name parameter is ignored.
ID3D11RenderTargetView* PDX11RenderDevice::createRenderTargetView(ID3D11Resource* resource,
                                                                  const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                                                  const char*)
{
    return createWith<ID3D11RenderTargetView>(m_device, [&](ID3D11Device* device, ID3D11RenderTargetView** view)
                                              { return device->CreateRenderTargetView(resource, desc, view); });
}

// The read-only flags in desc decide whether the target can stay bound for depth testing while a
// shader reads it; PDX11RenderTargetData keeps such views apart from the main one. The name
// parameter is ignored here too.
ID3D11DepthStencilView* PDX11RenderDevice::createDepthStencilView(ID3D11Resource* resource,
                                                                  const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                                                  const char*)
{
    return createWith<ID3D11DepthStencilView>(m_device, [&](ID3D11Device* device, ID3D11DepthStencilView** view)
                                              { return device->CreateDepthStencilView(resource, desc, view); });
}

// Direct3D returns the existing object, with one more reference, when a state of the same
// description is alive. Two calls may thus yield the same pointer, and each result still needs its
// own release. Depth-stencil, rasterizer and sampler states behave alike.
ID3D11BlendState* PDX11RenderDevice::createBlendState(const D3D11_BLEND_DESC* desc)
{
    return createWith<ID3D11BlendState>(m_device, [&](ID3D11Device* device, ID3D11BlendState** state)
                                        { return device->CreateBlendState(desc, state); });
}

ID3D11DepthStencilState* PDX11RenderDevice::createDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc)
{
    return createWith<ID3D11DepthStencilState>(m_device, [&](ID3D11Device* device, ID3D11DepthStencilState** state)
                                               { return device->CreateDepthStencilState(desc, state); });
}

ID3D11RasterizerState* PDX11RenderDevice::createRasterizerState(const D3D11_RASTERIZER_DESC* desc)
{
    return createWith<ID3D11RasterizerState>(m_device, [&](ID3D11Device* device, ID3D11RasterizerState** state)
                                             { return device->CreateRasterizerState(desc, state); });
}

// The reference returned fits PDX11SamplerData::setSamplerState, which takes it over; a caller who
// passes it there must not release it as well.
ID3D11SamplerState* PDX11RenderDevice::createSamplerState(const D3D11_SAMPLER_DESC* desc)
{
    return createWith<ID3D11SamplerState>(m_device, [&](ID3D11Device* device, ID3D11SamplerState** state)
                                          { return device->CreateSamplerState(desc, state); });
}

} // namespace PSSG
