// PSSGDX11CommandList.h
// The Direct3D 11 command lists: the object through which renderers bind
// state, upload constants and draw. Each wraps one device context, the
// device's immediate context or a deferred one, and sends all pipeline
// state through its state cache, so only changes reach the context. A
// deferred list records into a command binding; the immediate list later
// executes the binding. The immediate list also carries the back-buffer
// surface: it clears targets, chooses them, dispatches compute work and
// executes recorded bindings. A list is used by one thread at a time; the
// immediate one under the render-context lock.
#pragma once

#include "common/commoncore/tvVector.h"
#include "platform/d3d11/pdxD3D11.h"
#include "scenegraph/dx11/PSSGDX11StateCache.h"
#include "scenegraph/render/PSSGClearState.h"
#include "scenegraph/render/PSSGRenderContext.h"
#include "scenegraph/renderdata/PSSGPlatformData.h"

#include <cstdint>

namespace PSSG
{
class PDX11CommandList;
class PDX11ConstantBuffer;
struct PCameraSet;
struct PRenderListState;
class PDX11ConstantBufferPool;
class PDX11ImmediateCommandList;
class PDX11RenderDevice;
class PDataBlock;
class PRenderIndexSource;
class PRenderInstance;
class PSampler;
class PShaderInstance;
class PTexture;

// Primitive codes of index sources and draws ("points" ... "patch5ctrlpoint").
enum PPrimitive : uint32_t
{
    PPRIMITIVE_POINTS = 0,
    PPRIMITIVE_LINES = 1,
    PPRIMITIVE_LINELOOP = 2,
    PPRIMITIVE_LINESTRIP = 3,
    PPRIMITIVE_TRIANGLES = 4,
    PPRIMITIVE_TRIANGLESTRIP = 5,
    PPRIMITIVE_TRIANGLEFAN = 6,
    PPRIMITIVE_QUADS = 7,
    PPRIMITIVE_QUADSTRIP = 8,
    PPRIMITIVE_POINTSPRITE = 9,
    PPRIMITIVE_PATCH1 = 10,
    PPRIMITIVE_PATCH5 = 14,
};

// A recording of a deferred list. Made by a list (owned by it) or free
// (made by the device, owned by the caller); executing it on the immediate
// list hands it there until takeExecutedBindings.
class TV_EXPORT PDX11CommandBinding : public PCommandBinding
{
public:
    using PCommandBinding::PCommandBinding;
    // Releases the recording; leaves the executed bindings of the immediate
    // list it was executed on.
    ~PDX11CommandBinding() override;

    ID3D11CommandList* getCommandList() const { return m_commandList; }
    // Takes over the reference; the old recording is released.
    void setCommandList(ID3D11CommandList* list);

private:
    friend class PDX11ImmediateCommandList;

    ID3D11CommandList* m_commandList = nullptr;
    PDX11ImmediateCommandList* m_executedOn = nullptr; // while in its executed bindings
};

// A sub-resource of a mapped resource and what Map gave back.
struct PDX11Subresource
{
    uint32_t m_level = 0;
    uint32_t m_slice = 0;
    uint32_t m_levelCount = 1;
};
struct PDX11MappedResource
{
    void* m_address = nullptr;
    uint32_t m_rowPitch = 0;
    uint32_t m_depthPitch = 0;
};

class TV_EXPORT PDX11CommandList : public PRenderContext
{
public:
    // Per-list constant buffers: the engine block, and the size-class sets
    // of instancing data and dynamic parameters.
    static constexpr uint32_t c_engineConstantBytes = 1616;
    static constexpr uint32_t c_instancingConstantBytes = 65536;
    static constexpr uint32_t c_dynamicParameterBytes = 100;

    // context is referenced for the list's lifetime; device is not owned
    // (may be null for a list that never starts frames of its own).
    PDX11CommandList(PDX11RenderDevice* device, ID3D11DeviceContext* context, bool deferred, int32_t contextParameter);
    // Deletes the bindings it made and its constant buffers, then releases
    // the context.
    ~PDX11CommandList() override;

    // A deferred list over a new deferred context of device, with its
    // constant buffers, registered with device (which owns it then; its
    // index is its position + 1). Null, reported, when the device makes no
    // deferred context or cannot register another list.
    static PDX11CommandList* createDeferred(PDX11RenderDevice& device);

    // Makes the per-list constant buffers on device (once).
    void createConstantBuffers(ID3D11Device* device);
    PDX11ConstantBuffer* getEngineConstants() const { return m_engineConstants; }
    PDX11ConstantBufferPool* getInstancingConstants() const { return m_instancingConstants; }
    PDX11ConstantBufferPool* getDynamicParameterConstants() const { return m_dynamicParameters; }

    // ---- Recording ------------------------------------------------------------
    virtual void startFrame(uint64_t frame);
    // Starts a recording: a new frame when the device moved on, the state
    // cache reset, and the binding's targets set unless it has none.
    virtual void begin(PDX11CommandBinding* binding);
    // Flushes; with a binding the recording replaces the binding's and the
    // statistics go with it. False when the device refused the recording
    // (reported; the binding keeps its old one).
    virtual bool finish(PDX11CommandBinding* binding);
    // finish without binding, then count new bindings named name, owned by
    // this list, each with targets. False when a binding cannot be made.
    virtual bool createBindings(PDX11CommandBinding** out, uint32_t count, const char* name,
                                const PRenderTargets& targets);
    // The first call hands object and mask to the traversal state and
    // answers it; later calls answer null until endTraversal.
    virtual PRenderContext* beginTraversal(PObject* object, uint32_t mask);
    virtual void endTraversal();

    // ---- Platform data ------------------------------------------------------
    // The platform data of an object for this list: made through the
    // device's factory of its kind on first use, and prepared when its dirty
    // flags meet the request (under the object's spin lock). Null when the
    // device cannot make it or the preparation fails; null without a device.
    PPlatformData* getPlatformData(PRenderTarget* target, const PPlatformDataRequest& request);
    PPlatformData* getPlatformData(PRenderIndexSource* source, const PPlatformDataRequest& request);
    PPlatformData* getPlatformData(PDataBlock* block, const PPlatformDataRequest& request);
    PPlatformData* getPlatformData(PSampler* sampler, const PPlatformDataRequest& request);
    PPlatformData* getPlatformData(PTexture* texture, const PPlatformDataRequest& request);
    PPlatformData* getPlatformData(PShaderInstance* instance, const PPlatformDataRequest& request);
    PPlatformData* getPlatformData(PRenderInstance* instance, const PPlatformDataRequest& request);

    // Fill or refresh the device objects of one kind; true when the object
    // is ready to draw with. Called with the object's spin lock held; each
    // answers false at once for an object without platform data. A request
    // names the dirty flags to service (create 1, upload 2, rebind 4); for
    // textures its level count is the number of sub-resources one call may
    // upload (negative: all). Buffers, input layouts and shader instances
    // are prepared in PSSGDX11BufferPreparation.cpp, the rest in
    // PSSGDX11ViewPreparation.cpp.
    // Vertex buffer of the block: created with its data (immutable) for a
    // static block asked for everything, else created empty and written.
    virtual bool prepareDataBlock(PDataBlock* block, const PPlatformDataRequest& request);
    // Index buffer of the source, one-byte indices widened to 16 bits.
    virtual bool prepareIndexSource(PRenderIndexSource* source, const PPlatformDataRequest& request);
    // Nothing to make: the flags are cleared.
    virtual bool prepareShaderInstance(PShaderInstance* instance, const PPlatformDataRequest& request);
    // One input layout per pass of the shader group (whose device data must
    // be clean), then the instance's streams recorded.
    virtual bool prepareRenderInstance(PRenderInstance* instance, const PPlatformDataRequest& request);
    // Render-target view, or the depth-stencil views of a depth target.
    virtual bool prepareRenderTarget(PRenderTarget* target, const PPlatformDataRequest& request);
    virtual bool prepareSampler(PSampler* sampler, const PPlatformDataRequest& request);
    // Device texture and views; dirty sub-resources uploaded within the
    // request's budget.
    virtual bool prepareTexture(PTexture* texture, const PPlatformDataRequest& request);

    // ---- Resources of the shader stages ---------------------------------------
    // The texture's shader-resource view (its streamed replacement's when
    // that is ready) to slot of stage; the use is reported to texture
    // streaming. False for a dirty or unprepared texture; a null texture
    // unbinds the slot.
    virtual bool bindTexture(PDX11ShaderStage stage, uint32_t slot, PTexture* texture);
    // The texture's unordered-access view (null unbinds). False for a dirty
    // or unprepared texture.
    virtual bool bindUnorderedAccess(PDX11ShaderStage stage, uint32_t slot, PTexture* texture);
    // The sampler's state; a null, dirty or unprepared sampler binds none.
    virtual void bindSampler(PDX11ShaderStage stage, uint32_t slot, PSampler* sampler);
    // The camera position and squared distance that bound textures report
    // to texture streaming with the list's frame.
    void setStreamingView(const float camera[3], float distanceSquared);

    // ---- Drawing -------------------------------------------------------------
    // Each answers false, reported and without a draw, for a primitive the
    // device cannot draw (line loops, fans, quads, point sprites).
    virtual bool drawPrimitives(uint32_t primitive, uint32_t firstVertex, uint32_t vertexCount);
    // Nothing for 0 indices or without an index buffer (false then).
    virtual bool drawIndexSource(PRenderIndexSource* source);
    virtual bool drawPrimitivesInstanced(uint32_t primitive, uint32_t firstVertex, uint32_t vertexCount,
                                         uint32_t instances);
    virtual bool drawIndexSourceInstanced(PRenderIndexSource* source, uint32_t instances);
    // Debug geometry: without an index buffer a plain draw, else indexed.
    bool drawGeometry(uint32_t primitive, uint32_t vertexCount, uint32_t firstVertex, ID3D11Buffer* indexBuffer,
                      DXGI_FORMAT indexFormat, uint32_t indexCount, uint32_t offset);
    bool drawGeometryInstanced(uint32_t primitive, uint32_t vertexCount, uint32_t firstVertex,
                               ID3D11Buffer* indexBuffer, DXGI_FORMAT indexFormat, uint32_t indexCount, uint32_t offset,
                               uint32_t instances);
    // The topology of a primitive code; UNDEFINED for the ones the device
    // cannot draw.
    static D3D11_PRIMITIVE_TOPOLOGY getTopology(uint32_t primitive);

    // ---- Constants ------------------------------------------------------------
    // The buffer goes to the slot of its kind.
    virtual void bindConstantBuffer(PDX11ShaderStage stage, PDX11ConstantBuffer* buffer);
    virtual void bindConstants(PDX11ShaderStage stage, PDX11ConstantBufferPool* pool);
    // Discard-maps a single buffer for writing; false without a device buffer.
    virtual bool mapConstantBuffer(PDX11ConstantBuffer* buffer);
    virtual void unmapConstantBuffer(PDX11ConstantBuffer* buffer);
    // Bytes start to end - 1 of the pool's CPU copy to the smallest buffer
    // that holds end bytes. False when the pool has none (reported).
    virtual bool uploadConstants(PDX11ConstantBufferPool* pool, uint32_t start, uint32_t end);

    // ---- Targets ------------------------------------------------------------
    virtual void setViewportRect(const PRenderRect& rect);
    // Colour targets and their views where their platform data is clean;
    // the depth view chosen by selection (see getDepthView).
    virtual void setRenderTargets(PRenderTarget* depth, PRenderTarget* const colour[PRenderTargets::c_colourCount],
                                  const PDepthSelection& selection);
    // One colour target; a slot beyond the four is reported and ignored
    // (false).
    bool setRenderTarget(uint32_t slot, PRenderTarget* target);
    // The view of a depth target with clean platform data for selection: a
    // slice view when the slice index is below the target's slice count,
    // else the main or a read-only view. Null when there is none.
    static ID3D11DepthStencilView* getDepthView(PRenderTarget* depth, const PDepthSelection& selection);

    // The viewport at target's size times scale (halves away from zero).
    void setScaledViewport(const PRenderTarget* target, float scale) { setViewportRect(scaledViewport(target, scale)); }

    // ---- Render lists -----------------------------------------------------------
    // Opens the drawing of render-list entries with the cameras of views
    // and the passes of passMask: the state's draw context draws on this
    // list with the view record of the set's first camera (and its previous
    // frame's camera, camera 10, when the set has one). The state is the
    // list's; null while one is open. Defined in PSSGDX11RenderListDraw.cpp.
    virtual PRenderListState* beginRenderList(const PCameraSet& views, uint64_t passMask);
    // Ends the pass the state's draw context was in and closes it.
    virtual void endRenderList(PRenderListState* state);

    // ---- Resources ------------------------------------------------------------
    // Map type by index: 0 read, 1 write, 2 write-discard, 3 write without
    // overwrite. False (reported for a bad index) when Map refuses.
    bool mapResource(ID3D11Resource* resource, const PDX11Subresource& subresource, uint32_t mapIndex,
                     PDX11MappedResource* mapped);
    void unmapResource(ID3D11Resource* resource, const PDX11Subresource& subresource);
    // Flush first, so pending binds see the copy in order.
    void copyResource(ID3D11Resource* destination, ID3D11Resource* source);
    void copySubresourceRegion(ID3D11Resource* destination, uint32_t destinationSubresource, ID3D11Resource* source,
                               uint32_t sourceSubresource);
    void flushState() { m_cache.flush(); }

    PDX11StateCache& getStateCache() { return m_cache; }
    ID3D11DeviceContext* getContext() const { return m_cache.getContext(); }
    PDX11RenderDevice* getDevice() const { return m_device; }

protected:
    // Sets the topology; false (reported) when the primitive has none.
    bool applyTopology(uint32_t primitive);
    bool drawIndexed(PRenderIndexSource* source, uint32_t instances);
    void count(uint64_t vertices, uint32_t instances);

    PDX11StateCache m_cache;
    PDX11RenderDevice* m_device;
    PDX11ConstantBuffer* m_engineConstants = nullptr;
    PDX11ConstantBufferPool* m_instancingConstants = nullptr;
    PDX11ConstantBufferPool* m_dynamicParameters = nullptr;
    CommonCore::tvVector<PDX11CommandBinding*> m_bindings; // made by createBindings, owned
    bool m_traversing = false;
    PRenderListState* m_renderListState = nullptr; // owned, made on first use
    float m_streamingCamera[3] = {0.0f, 0.0f, 0.0f};
    float m_streamingDistanceSquared = 0.0f;
};

// The device's one immediate list, with the back-buffer surface.
class TV_EXPORT PDX11ImmediateCommandList : public PDX11CommandList, public PClearState
{
public:
    // The back buffers live in the scene graph's internal database; the list
    // refers to them (the second may be null).
    PDX11ImmediateCommandList(PDX11RenderDevice* device, ID3D11DeviceContext* context, int32_t contextParameter,
                              PRenderTarget* backBuffer, PRenderTarget* sdrBackBuffer);
    // Deletes the free bindings still executed and not taken.
    ~PDX11ImmediateCommandList() override;

    // The immediate list over device's immediate context and back buffers,
    // with its constant buffers, registered as the device's immediate list
    // (index 0; the device owns it). Null, reported, before the device has
    // a context.
    static PDX11ImmediateCommandList* createImmediate(PDX11RenderDevice& device);

    PRenderTarget* getBackBuffer() const { return m_backBuffer; }
    PRenderTarget* getSdrBackBuffer() const { return m_sdrBackBuffer; }

    void setSurfaceViewport(int32_t x, int32_t y, int32_t width, int32_t height);
    void getViewportSize(int32_t* width, int32_t* height) const;
    // Bit 0 the colour targets, bit 1 depth, bit 2 stencil of the current
    // targets, with the clear values.
    void clear(uint32_t flags);
    // setRenderTargets; with neither depth nor colour target 0 the back
    // buffer is the only colour target.
    void setTargets(PRenderTarget* depth, PRenderTarget* const colour[PRenderTargets::c_colourCount],
                    const PDepthSelection& selection);
    // Runs each recording in order and keeps the bindings until taken; the
    // context state is gone afterwards, so the cache sends everything again.
    void executeBindings(PDX11CommandBinding* const* bindings, uint32_t count);
    // Appends the executed bindings to out and forgets them; free ones
    // become the caller's.
    void takeExecutedBindings(CommonCore::tvVector<PDX11CommandBinding*>& out);
    uint32_t getExecutedBindingCount() const { return m_executed.size(); }
    void dispatchCompute(uint32_t x, uint32_t y, uint32_t z);
    // Only textures bound for unordered access with a view are cleared.
    void clearUnorderedAccessUint(PTexture* texture, const uint32_t values[4]);
    void clearUnorderedAccessFloat(PTexture* texture, const float values[4]);
    PDX11CommandList* getCommandList() { return this; }

private:
    friend class PDX11CommandBinding;

    static ID3D11UnorderedAccessView* unorderedAccessView(PTexture* texture);

    PRenderTarget* m_backBuffer;
    PRenderTarget* m_sdrBackBuffer;
    CommonCore::tvVector<PDX11CommandBinding*> m_executed;
};

} // namespace PSSG
