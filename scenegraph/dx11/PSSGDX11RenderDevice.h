// PSSGDX11RenderDevice.h
// The engine's one Direct3D 11 device: it owns the swap chain, the device,
// the immediate command list with the back buffers "rt_backBuffer" (and
// "rt_sdrBackBuffer" for a high-dynamic-range output), the display-mode list
// and the input-layout cache. Everything else reaches Direct3D through its
// operations; callers never hold the ID3D11Device. Creation wrappers answer
// null when Direct3D refuses; only a failed device creation is fatal.
#pragma once

#include "common/commoncore/tvExport.h"
#include "platform/d3d11/pdxD3D11.h"
#include "scenegraph/dx11/PSSGDX11Texture.h"
#include "scenegraph/render/PSSGRenderInterface.h"

#include <atomic>
#include <cstdint>

namespace PSSG
{
class PCommandList;
class PRenderContext;
struct PRenderPassDescription;

class TV_EXPORT PDX11RenderDevice : public PRenderInterface
{
public:
    // One cached input layout: the key over its descriptions and bytecode,
    // and the cache's own reference.
    struct PInputLayout
    {
        uint32_t m_hash;
        ID3D11InputLayout* m_layout;
    };

    // No Direct3D call; init creates the device.
    PDX11RenderDevice();
    // Releases every device object it made (see the .cpp for the order).
    ~PDX11RenderDevice() override;

    // ---- Virtual slots -----------------------------------------------------
    // Creates device, swap chain, back buffers and the immediate list, then
    // the mode, internal shaders and display modes. A failed device creation
    // ends the process through the host (dx11HostFatalError); a bad adapter
    // index or a missing back buffer answers false with the error set.
    bool init(void* window, const PRenderDisplaySettings& settings, const PRenderCreationOptions& options) override;
    // Reshapes the swap chain: false when nothing changed or a swap-chain
    // call failed (the error is set; the stored mode is kept then).
    bool setMode(uint32_t width, uint32_t height, bool fullScreen) override;
    // False once the device is removed or while it is suspended.
    bool endFrame() override;
    // Finishes the frame and presents; a failed Present is reported through
    // the error interface and by getLastPresentResult.
    void finishFrame() override;
    PDX11CommandBinding* createCommandBinding() override;
    PPlatformData* createRenderTargetData(PRenderTarget* target) override;
    PPlatformData* createIndexSourceData(PRenderIndexSource* source) override;
    PPlatformData* createShaderInstanceData(PShaderInstance* instance) override;
    PPlatformData* createRenderInstanceData(PRenderInstance* instance) override;
    PPlatformData* createDataBlockData(PDataBlock* block) override;
    PPlatformData* createSamplerData(PSampler* sampler) override;
    PPlatformData* createTextureData(PTexture* texture) override;
    PPlatformData* createShaderGroupData(PShaderGroup* group) override;
    // Copies and read-backs run on the immediate context after the state
    // the immediate list has cached is sent.
    bool copyTexture(PTexture* destination, PTexture* source) override;
    bool copyRenderTarget(PRenderTarget* destination, PRenderTarget* source) override;
    bool copyTextureSlice(PTexture* destination, uint32_t destinationSlice, PTexture* source,
                          uint32_t sourceSlice) override;
    bool readBack(PRenderTarget* target, PTexture* texture) override;
    PReadBackRequest* createReadBackRequest(PRenderTarget* target, PTexture* texture) override;
    PDX11CommandList* createDeferredCommandList() override;
    // A created transient geometry buffer (the caller owns it), or null when
    // the device refuses its buffers.
    PDX11DynamicGeometryBuffer* createDynamicGeometry(uint32_t size) override;
    // 28: nothing.
    virtual void onDeviceIdle() {}

    // ---- Binding of whole databases (resource manager) ---------------------
    // Workers record into deferred command lists, one per worker thread;
    // the thread that owns the immediate list executes the recordings under
    // the render-context lock.
    // A new free command binding named name, wrapped for the caller; null
    // before the device exists.
    virtual PCommandList* createCommandList(const char* name);
    // The immediate list for the thread that made the device (or holds the
    // render-context lock), else the calling worker's own deferred list,
    // made on its first call. Null before the device exists or when no
    // deferred list can be made.
    virtual PRenderContext* getThreadContext();
    // The calling thread's own deferred list, made on its first call, for
    // any thread, the one that owns the immediate list included: recordings
    // made for later execution never draw on the immediate context at once.
    // Null before the device exists or when no deferred list can be made.
    virtual PRenderContext* getRecordingContext();
    // Fills lists[0 .. count) with new command lists named name whose
    // recordings start with the pass's targets and viewport (a pass without
    // any target sets none). A slot that cannot be made stays null. The
    // context plays no part. False when any slot stayed null.
    virtual bool prepareCommandLists(PRenderContext* context, PCommandList** lists, uint32_t count, const char* name,
                                     const PRenderPassDescription& pass);
    // The recording a command list of this device holds, or null.
    static PDX11CommandBinding* getCommandBinding(PCommandList* list);
    // True for the immediate context.
    virtual bool isImmediateContext(const PRenderContext* context) const;
    // Starts and ends recording list on a deferred context; on the
    // immediate context the work runs at once and list stays empty.
    virtual void beginRecording(PRenderContext* context, PCommandList* list);
    virtual void endRecording(PRenderContext* context, PCommandList* list);
    // Runs the lists in order on the immediate context and frees them.
    // Lists handed to any other context are freed without running (reported).
    virtual void executeCommandLists(PRenderContext* context, PCommandList* const* lists, uint32_t count);
    // The render flags of a device-bound object are its bind flags (0x02
    // automatic bind: binding makes its platform data); 0 for other objects.
    uint8_t getRenderFlags(const PObject* object) const override;
    void setRenderFlags(PObject* object, uint8_t flags) override;
    // Makes or refreshes a texture's device data on the context's device
    // context. The split bind's main-thread step leaves the work to the
    // worker step after it; the step after execution only makes what is
    // still missing. Work on a deferred context outside a recording is
    // finished and executed at once, so nothing waits in the context.
    void createPlatformData(PRenderContext* context, PObject* object, const PBindPhase& phase) override;
    void destroyPlatformData(PObject* object) override;

    // ---- Default samplers ------------------------------------------------------
    // The graphics settings' anisotropy and anti-aliasing mip bias for the
    // default samplers, whose device objects follow at once.
    void setSamplerAnisotropy(uint32_t anisotropy);
    void setSamplerVariantMipBias(float bias);
    // The anisotropy the default samplers are made with.
    static constexpr uint32_t c_defaultAnisotropy = 1;
    // The render-context lock.
    virtual void lockContext() { lock(); }
    virtual void unlockContext() { unlock(); }

    // ---- Display modes -------------------------------------------------------
    uint32_t getDisplayModeCount() const { return m_displayModeCount; }
    // Width and height of mode index; refresh is written 0. False (outputs
    // untouched) for an index at or past the count.
    bool getDisplayMode(uint32_t index, uint32_t* width, uint32_t* height, uint32_t* refresh) const;

    // ---- Device object creation ----------------------------------------------
    // Each answers a new reference the caller owns, or null when Direct3D
    // refuses (nothing else happens then).
    ID3D11VertexShader* createVertexShader(const void* bytecode, size_t length);
    ID3D11PixelShader* createPixelShader(const void* bytecode, size_t length);
    ID3D11GeometryShader* createGeometryShader(const void* bytecode, size_t length);
    ID3D11HullShader* createHullShader(const void* bytecode, size_t length);
    ID3D11DomainShader* createDomainShader(const void* bytecode, size_t length);
    ID3D11ComputeShader* createComputeShader(const void* bytecode, size_t length);
    // Through the cache: identical descriptions and bytecode give the same
    // layout with one more reference and no Direct3D call.
    ID3D11InputLayout* createInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, uint32_t count, const void* bytecode,
                                         size_t length);
    ID3D11Buffer* createBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial);
    ID3D11Buffer* createDynamicVertexBuffer(uint32_t bytes);
    ID3D11Buffer* createDynamicIndexBuffer(uint32_t bytes);
    // index plays no part; it names the constant-buffer kind for callers.
    ID3D11Buffer* createConstantBuffer(uint32_t bytes, uint32_t index);
    ID3D11Texture2D* createTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial);
    ID3D11Texture3D* createTexture3D(const D3D11_TEXTURE3D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial);
    ID3D11RenderTargetView* createRenderTargetView(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                                   const char* name = nullptr);
    ID3D11DepthStencilView* createDepthStencilView(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                                   const char* name = nullptr);
    ID3D11ShaderResourceView* createShaderResourceView(ID3D11Resource* resource,
                                                       const D3D11_SHADER_RESOURCE_VIEW_DESC* desc);
    ID3D11UnorderedAccessView* createUnorderedAccessView(ID3D11Resource* resource,
                                                         const D3D11_UNORDERED_ACCESS_VIEW_DESC* desc);
    ID3D11BlendState* createBlendState(const D3D11_BLEND_DESC* desc);
    ID3D11DepthStencilState* createDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc);
    ID3D11RasterizerState* createRasterizerState(const D3D11_RASTERIZER_DESC* desc);
    ID3D11SamplerState* createSamplerState(const D3D11_SAMPLER_DESC* desc);

    // The key of an input layout: a checksum over the zero-initialised
    // descriptions (semantic names enter as pointer values), continued over
    // the bytecode.
    static uint32_t inputLayoutKey(const D3D11_INPUT_ELEMENT_DESC* elements, uint32_t count, const void* bytecode,
                                   size_t length);
    uint32_t getInputLayoutCacheSize() const { return m_inputLayoutCount; }

    // ---- Access ---------------------------------------------------------------
    ID3D11Device* getDevice() const { return m_device; }
    IDXGISwapChain* getSwapChain() const { return m_swapChain; }
    ID3D11DeviceContext* getImmediateContext() const { return m_immediateContext; }
    D3D_FEATURE_LEVEL getFeatureLevel() const { return m_featureLevel; }
    bool isSuspended() const { return m_suspended; }
    int32_t getContextParameter() const { return m_contextParameter; }
    // The back buffer and, for a high-dynamic-range output, the second one.
    PRenderTarget* getBackBuffer() const { return m_backBuffer; }
    PRenderTarget* getSdrBackBuffer() const { return m_sdrBackBuffer; }
    // The render-target view of the swap chain's current back buffer.
    ID3D11RenderTargetView* getBackBufferView() const { return m_backBufferView; }
    // Result of the last Present, ResizeBuffers and ResizeTarget (S_OK before any).
    HRESULT getLastPresentResult() const { return m_lastPresentResult; }
    HRESULT getLastResizeResult() const { return m_lastResizeResult; }
    // The feature report lines init wrote (for the debug print).
    const char* getCreationReport() const { return m_creationReport; }

    // The process's device, or null.
    static inline PDX11RenderDevice* s_device = nullptr;

protected:
    void startImmediateFrame(uint64_t frame) override;
    void finishImmediateFrame() override;
    void prepareDefaultTexture(PTexture* texture) override;
    void initDefaultSamplers() override;
    void suspendDevice() override {}
    void resumeDevice() override {}
    // Hands the immediate context over to the command list layer once the
    // back buffers exist; the default keeps the context for itself.
    virtual bool createImmediateCommandList();

private:
    // A worker thread's deferred list and whether it is recording.
    struct PThreadList
    {
        uint32_t m_thread;
        PDX11CommandList* m_list;
        bool m_recording;
    };
    // The entry of a deferred list made for a worker; null for any other
    // context. Under the render-context lock.
    PThreadList* findThreadList(const PRenderContext* context);
    // Prepares object on list's device context; false when it is not a
    // kind the device binds or the preparation failed.
    bool prepareOn(PDX11CommandList* list, PObject* object);

    // The device for the texture operations, after the immediate list has
    // sent the state it caches.
    PDX11DeviceAccess flushedAccess();
    bool createBackBuffers(uint32_t width, uint32_t height);
    void readDisplayModes();
    bool bindBackBuffer(uint32_t width, uint32_t height);

    IDXGISwapChain* m_swapChain = nullptr;
    ID3D11Device* m_device = nullptr;
    ID3D11DeviceContext* m_immediateContext = nullptr;
    D3D_FEATURE_LEVEL m_featureLevel = D3D_FEATURE_LEVEL_11_0;
    bool m_suspended = false;
    std::atomic<int32_t> m_inputLayoutLock{0};
    PInputLayout* m_inputLayouts = nullptr;
    uint32_t m_inputLayoutCount = 0;
    uint32_t m_inputLayoutCapacity = 0;
    DXGI_MODE_DESC* m_displayModes = nullptr;
    uint32_t m_displayModeCount = 0;
    int32_t m_contextParameter = 0;
    PRenderTarget* m_backBuffer = nullptr;
    PRenderTarget* m_sdrBackBuffer = nullptr;
    ID3D11RenderTargetView* m_backBufferView = nullptr;
    bool m_removed = false;
    HRESULT m_lastPresentResult = S_OK;
    HRESULT m_lastResizeResult = S_OK;
    char m_creationReport[256] = {};
    // Each entry on its own allocation: a worker keeps using its entry while
    // another worker's first call grows the table.
    CommonCore::tvVector<PThreadList*> m_threadLists;
};

} // namespace PSSG
