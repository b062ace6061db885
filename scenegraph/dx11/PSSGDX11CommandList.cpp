// PSSGDX11CommandList.cpp
#include "scenegraph/dx11/PSSGDX11CommandList.h"

#include "scenegraph/core/PSSGRenderDataType.h"
#include "scenegraph/dx11/PSSGDX11BufferPreparation.h"
#include "scenegraph/dx11/PSSGDX11ConstantBuffer.h"
#include "scenegraph/dx11/PSSGDX11PlatformData.h"
#include "scenegraph/dx11/PSSGDX11RenderDevice.h"
#include "scenegraph/dx11/PSSGDX11RenderListDraw.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/render/PSSGRenderTarget.h"
#include "scenegraph/render/PSSGSampler.h"
#include "scenegraph/render/PSSGTexture.h"
#include "scenegraph/renderdata/PSSGDataBlock.h"
#include "scenegraph/renderdata/PSSGRenderIndexSource.h"
#include "scenegraph/shading/PSSGRenderInstance.h"
#include "scenegraph/shading/PSSGShaderInstance.h"

namespace PSSG
{
namespace
{
// The platform data of an object when it is there and up to date.
template <class T>
T* cleanData(PRenderDeviceBound* object)
{
    // Any dirty flag counts, the rebind flag included. An object whose data exists but is out of
    // date is treated as if it had none, so stale device objects are not bound.
    if (object == nullptr || object->getDirtyFlags() != 0)
        return nullptr;
    return dynamic_cast<T*>(object->getPlatformData());
}

ID3D11RenderTargetView* colourView(PRenderTarget* target)
{
    // Null for a missing target as well as for one not up to date; setRenderTarget then empties
    // the slot, and clear passes over it.
    const PDX11RenderTargetData* data = cleanData<PDX11RenderTargetData>(target);
    return data != nullptr ? data->getRenderTargetView() : nullptr;
}

PDX11Viewport toViewport(const PRenderRect& rect)
{
    PDX11Viewport viewport;
    viewport.m_x = float(rect.m_x);
    viewport.m_y = float(rect.m_y);
    viewport.m_width = float(rect.m_width);
    viewport.m_height = float(rect.m_height);
    // The depth range is fixed at the full 0 to 1, because a PRenderRect carries no depth values.
    viewport.m_minDepth = 0.0f;
    viewport.m_maxDepth = 1.0f;
    return viewport;
}
} // namespace

// ---- Bindings -------------------------------------------------------------

PDX11CommandBinding::~PDX11CommandBinding()
{
    // The immediate list that played this binding keeps a plain pointer to it. The entry has to go
    // before the memory does, or the list's destructor or takeExecutedBindings would touch a
    // deleted binding.
    if (m_executedOn != nullptr)
    {
        CommonCore::tvVector<PDX11CommandBinding*>& executed = m_executedOn->m_executed;
        for (uint32_t i = 0; i < executed.size(); ++i)
            if (executed[i] == this)
            {
                // One removal is enough: executeBindings adds a binding only when it is not
                // already marked as executed on that list.
                executed.remove(i);
                break;
            }
    }
    if (m_commandList != nullptr)
        m_commandList->Release();
}

void PDX11CommandBinding::setCommandList(ID3D11CommandList* list)
{
    // Takes over the caller's reference without adding one. Setting the same list again must not
    // release it, as that could destroy the object just being stored.
    if (m_commandList != nullptr && m_commandList != list)
        m_commandList->Release();
    m_commandList = list;
}

// ---- Command list -----------------------------------------------------------

PDX11CommandList::PDX11CommandList(PDX11RenderDevice* device, ID3D11DeviceContext* context, bool deferred,
                                   int32_t contextParameter)
    : PRenderContext(deferred, contextParameter), m_cache(context, 0, contextParameter, deferred ? 1 : 0, 1),
      m_device(device)
{
    // The list holds its own reference for as long as it lives; the destructor gives it back.
    // Callers keep, or release, theirs separately.
    if (context != nullptr)
        context->AddRef();
    // The first flush of the first recording sends everything.
    m_cache.reset();
}

PDX11CommandList::~PDX11CommandList()
{
    // Bindings made by createBindings belong to this list. Deleting one also takes it out of the
    // immediate list that played it, so that list must still exist or have cleared m_executedOn,
    // which its destructor does.
    for (PDX11CommandBinding* binding : m_bindings)
        delete binding;
    delete m_renderListState;
    delete m_engineConstants;
    delete m_instancingConstants;
    delete m_dynamicParameters;
    // Released after the bindings and constant buffers, as the last thing the list lets go.
    if (getContext() != nullptr)
        getContext()->Release();
}

// Builds the list in steps that depend on each other: context, list, constant buffers,
// registration, index. A failure answers null with the reason in the last error.
PDX11CommandList* PDX11CommandList::createDeferred(PDX11RenderDevice& device)
{
    ID3D11DeviceContext* context = nullptr;
    const HRESULT result =
        device.getDevice() != nullptr ? device.getDevice()->CreateDeferredContext(0, &context) : E_INVALIDARG;
    // Without a device the result is E_INVALIDARG, so the message below has a code to show in that
    // case too.
    if (FAILED(result) || context == nullptr)
    {
        PError::setLastError("The device made no deferred context (0x%08X)", uint32_t(result));
        return nullptr;
    }
    auto* list = new PDX11CommandList(&device, context, true, device.getContextParameter());
    context->Release(); // the list holds its own reference
    list->createConstantBuffers(device.getDevice());
    const uint32_t index = device.registerCommandList(list, true);
    if (index == PRenderInterface::c_unregistered)
    {
        PError::setLastError("No room to register another deferred command list");
        // The list is already complete at this point, and its destructor frees the constant
        // buffers and the last reference to the context.
        delete list;
        return nullptr;
    }
    list->setIndex(index);
    return list;
}

void PDX11CommandList::createConstantBuffers(ID3D11Device* device)
{
    // The engine buffer serves as the mark that all three were made. A second call returns here,
    // as it would otherwise overwrite the pointers and leak the first set.
    if (m_engineConstants != nullptr)
        return;
    m_engineConstants = new PDX11ConstantBuffer(device, PCONSTANTBUFFER_ENGINE, c_engineConstantBytes);
    m_instancingConstants = new PDX11ConstantBufferPool(device, PCONSTANTBUFFER_INSTANCING, c_instancingConstantBytes);
    m_dynamicParameters =
        new PDX11ConstantBufferPool(device, PCONSTANTBUFFER_DYNAMIC_PARAMETERS, c_dynamicParameterBytes);
}

void PDX11CommandList::startFrame(uint64_t frame) { startFrameBase(frame); }

void PDX11CommandList::begin(PDX11CommandBinding* binding)
{
    // A list may not have been used for some frames, so it catches up with the device's frame
    // before recording.
    if (m_device != nullptr && m_device->getFrameCounter() != m_frame)
        startFrame(m_device->getFrameCounter());
    if (binding != nullptr)
    {
        // The statistics start from zero for each binding, because finish copies them into it and
        // executeBindings later adds them to the immediate list's totals.
        m_targets = binding->getTargets();
        clearStatistics();
    }
    // Has to come before the viewport and targets are set, so that they belong to the new
    // recording's state.
    m_cache.reset();
    if (binding != nullptr && !binding->hasNoTargets())
    {
        const PRenderTargets& targets = binding->getTargets();
        setViewportRect(targets.m_viewport);
        setRenderTargets(targets.m_depth, targets.m_colour, targets.m_selection);
    }
}

bool PDX11CommandList::finish(PDX11CommandBinding* binding)
{
    // State changes wait in the cache; whatever is still pending must reach the context before the
    // recording is closed.
    m_cache.flush();
    // Without a binding finish is just a flush. createBindings uses it that way.
    if (binding == nullptr)
        return true;
    ID3D11CommandList* recorded = nullptr;
    // FALSE means the context does not restore its state: it is back at the defaults afterwards,
    // which is why begin resets the cache before the next recording.
    const HRESULT result = getContext()->FinishCommandList(FALSE, &recorded);
    // On failure the binding keeps the list and statistics it had before.
    if (FAILED(result) || recorded == nullptr)
    {
        PError::setLastError("Command binding \"%s\" could not be recorded (0x%08X)", binding->getName(),
                             uint32_t(result));
        return false;
    }
    // The device's list carries the binding's name, so that a trace of the
    // frame shows which list it plays.
    setDX11DebugName(recorded, binding->getName());
    // The reference made by FinishCommandList passes to the binding, so there is no Release here.
    binding->setCommandList(recorded);
    binding->setStatistics(m_statistics);
    return true;
}

bool PDX11CommandList::createBindings(PDX11CommandBinding** out, uint32_t count, const char* name,
                                      const PRenderTargets& targets)
{
    // Sends the pending state without recording a list.
    finish(nullptr);
    for (uint32_t i = 0; i < count; ++i)
    {
        auto* binding = new PDX11CommandBinding(name, PCommandBinding::PKIND_LIST);
        binding->setTargets(targets);
        // The list owns the new bindings and deletes them in its destructor. The pointers given
        // through out are borrowed, so the caller must not delete them.
        m_bindings.push_back(binding);
        if (out != nullptr)
            out[i] = binding;
    }
    return true;
}

PRenderContext* PDX11CommandList::beginTraversal(PObject* object, uint32_t mask)
{
    // Traversals do not nest. While one is running a second start answers null and leaves the
    // object and mask of the first untouched; endTraversal has to be called before the next.
    if (m_traversing)
        return nullptr;
    m_traversing = true;
    m_traversalObject = object;
    m_traversalMask = mask;
    return this;
}

void PDX11CommandList::endTraversal()
{
    m_traversing = false;
    m_traversalObject = nullptr;
    m_traversalMask = 0;
}

namespace
{
// One kind's factory and preparation, as the platform data's acquire wants
// them: the device makes the data, the list prepares it.
template <class TResource, PPlatformData* (PRenderInterface::*Make)(TResource*),
          bool (PDX11CommandList::*Prepare)(TResource*, const PPlatformDataRequest&)>
struct PKindOperations
{
    // The list travels as a void pointer. The casts are unchecked and hold because acquire passes
    // the list and the resource of its own template type together with these two functions.
    static PPlatformData* make(void* list, PRenderDeviceBound& resource)
    {
        PRenderInterface* device = static_cast<PDX11CommandList*>(list)->getDevice();
        return device != nullptr ? (device->*Make)(static_cast<TResource*>(&resource)) : nullptr;
    }
    static bool prepare(void* list, PRenderDeviceBound& resource, const PPlatformDataRequest& request)
    {
        return (static_cast<PDX11CommandList*>(list)->*Prepare)(static_cast<TResource*>(&resource), request);
    }
    static PPlatformData* acquire(PDX11CommandList* list, TResource* resource, const PPlatformDataRequest& request)
    {
        // Tested here so that neither function is reached without a resource or a device.
        if (resource == nullptr || list->getDevice() == nullptr)
            return nullptr;
        return PPlatformData::acquire(*resource, request, &make, &prepare, list);
    }
};
} // namespace

// This overload and those below differ only in the template arguments: which device function makes
// the data and which preparation brings it up to date. A new kind needs such a pair and an
// overload of its own.
PPlatformData* PDX11CommandList::getPlatformData(PRenderTarget* target, const PPlatformDataRequest& request)
{
    return PKindOperations<PRenderTarget, &PRenderInterface::createRenderTargetData,
                           &PDX11CommandList::prepareRenderTarget>::acquire(this, target, request);
}

PPlatformData* PDX11CommandList::getPlatformData(PRenderIndexSource* source, const PPlatformDataRequest& request)
{
    return PKindOperations<PRenderIndexSource, &PRenderInterface::createIndexSourceData,
                           &PDX11CommandList::prepareIndexSource>::acquire(this, source, request);
}

PPlatformData* PDX11CommandList::getPlatformData(PDataBlock* block, const PPlatformDataRequest& request)
{
    return PKindOperations<PDataBlock, &PRenderInterface::createDataBlockData,
                           &PDX11CommandList::prepareDataBlock>::acquire(this, block, request);
}

PPlatformData* PDX11CommandList::getPlatformData(PSampler* sampler, const PPlatformDataRequest& request)
{
    return PKindOperations<PSampler, &PRenderInterface::createSamplerData, &PDX11CommandList::prepareSampler>::acquire(
        this, sampler, request);
}

PPlatformData* PDX11CommandList::getPlatformData(PTexture* texture, const PPlatformDataRequest& request)
{
    return PKindOperations<PTexture, &PRenderInterface::createTextureData, &PDX11CommandList::prepareTexture>::acquire(
        this, texture, request);
}

PPlatformData* PDX11CommandList::getPlatformData(PShaderInstance* instance, const PPlatformDataRequest& request)
{
    return PKindOperations<PShaderInstance, &PRenderInterface::createShaderInstanceData,
                           &PDX11CommandList::prepareShaderInstance>::acquire(this, instance, request);
}

PPlatformData* PDX11CommandList::getPlatformData(PRenderInstance* instance, const PPlatformDataRequest& request)
{
    return PKindOperations<PRenderInstance, &PRenderInterface::createRenderInstanceData,
                           &PDX11CommandList::prepareRenderInstance>::acquire(this, instance, request);
}

void PDX11CommandList::setStreamingView(const float camera[3], float distanceSquared)
{
    // A null camera puts the viewpoint at the origin. The distance is stored as given, so the
    // caller has to square it.
    for (int i = 0; i < 3; ++i)
        m_streamingCamera[i] = camera != nullptr ? camera[i] : 0.0f;
    m_streamingDistanceSquared = distanceSquared;
}

D3D11_PRIMITIVE_TOPOLOGY PDX11CommandList::getTopology(uint32_t primitive)
{
    // Indexed by the primitive code, so the order of the entries must not change. Code 4 gives a
    // triangle list, while code 6, the fan, is undefined. There are 15 entries, and codes from 15
    // on are undefined as well.
    static const D3D11_PRIMITIVE_TOPOLOGY c_topologies[] = {
        D3D11_PRIMITIVE_TOPOLOGY_POINTLIST,                 // points
        D3D11_PRIMITIVE_TOPOLOGY_LINELIST,                  // lines
        D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED,                 // lineloop
        D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP,                 // linestrip
        D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST,              // triangles
        D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP,             // trianglestrip
        D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED,                 // trianglefan
        D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED,                 // quads
        D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED,                 // quadstrip
        D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED,                 // pointsprite
        D3D11_PRIMITIVE_TOPOLOGY_1_CONTROL_POINT_PATCHLIST, // patch1ctrlpoint
        D3D11_PRIMITIVE_TOPOLOGY_2_CONTROL_POINT_PATCHLIST,
        D3D11_PRIMITIVE_TOPOLOGY_3_CONTROL_POINT_PATCHLIST,
        D3D11_PRIMITIVE_TOPOLOGY_4_CONTROL_POINT_PATCHLIST,
        D3D11_PRIMITIVE_TOPOLOGY_5_CONTROL_POINT_PATCHLIST, // patch5ctrlpoint
    };
    return primitive < sizeof(c_topologies) / sizeof(c_topologies[0]) ? c_topologies[primitive]
                                                                      : D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
}

bool PDX11CommandList::applyTopology(uint32_t primitive)
{
    // Nothing has been put into the cache when this fails. The draw methods call it before they
    // draw or count, so a refused primitive leaves no trace in the statistics.
    const D3D11_PRIMITIVE_TOPOLOGY topology = getTopology(primitive);
    if (topology == D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED)
    {
        // The device has no such primitive: drawing it would silently show
        // nothing, so the caller hears of it.
        const char* name = getPrimitiveName(primitive);
        PError::setLastError("Primitive %u (\"%s\") cannot be drawn by the Direct3D 11 device; nothing drawn",
                             primitive, name != nullptr ? name : "unknown");
        return false;
    }
    m_cache.setPrimitiveTopology(topology);
    return true;
}

void PDX11CommandList::count(uint64_t vertices, uint32_t instances)
{
    // A draw of 36 vertices in 10 instances adds 1 draw, 360 vertices and 10 instances. The vertex
    // count is passed as 64 bits so that the product does not wrap at 32.
    ++m_statistics.m_draws;
    m_statistics.m_vertices += vertices * instances;
    m_statistics.m_instances += instances;
}

bool PDX11CommandList::drawPrimitives(uint32_t primitive, uint32_t firstVertex, uint32_t vertexCount)
{
    if (!applyTopology(primitive))
        return false;
    // The cache takes the count first and the start second, the reverse of this method's own
    // parameters.
    m_cache.draw(vertexCount, firstVertex);
    count(vertexCount, 1);
    return true;
}

bool PDX11CommandList::drawPrimitivesInstanced(uint32_t primitive, uint32_t firstVertex, uint32_t vertexCount,
                                               uint32_t instances)
{
    if (!applyTopology(primitive))
        return false;
    // Here too the count comes before the start, with the instances last.
    m_cache.drawInstanced(vertexCount, firstVertex, instances);
    count(vertexCount, instances);
    return true;
}

// Zero instances is the mark by which drawIndexed chooses the plain draw.
bool PDX11CommandList::drawIndexSource(PRenderIndexSource* source) { return drawIndexed(source, 0); }

bool PDX11CommandList::drawIndexSourceInstanced(PRenderIndexSource* source, uint32_t instances)
{
    // Passing 0 instances selects the plain draw in drawIndexed, which counts as one instance.
    return drawIndexed(source, instances);
}

bool PDX11CommandList::drawIndexed(PRenderIndexSource* source, uint32_t instances)
{
    // An empty source answers false, so the caller can tell that nothing was drawn.
    if (source == nullptr || source->getCount() == 0)
        return false;
    // Equal minimum and maximum are taken to mean that the range has not been computed yet. It can
    // be worked out only while the indices are still in memory. A source whose indices are all the
    // same is computed again at each draw.
    if (source->getMinimumIndex() == source->getMaximumIndex() && source->hasLocalData() &&
        source->getData() != nullptr)
        source->computeIndexRange();

    ID3D11Buffer* buffer = nullptr;
    uint32_t offset = 0;
    // An external buffer goes before the source's own and is used without a look at the dirty
    // flags. The handle must be an ID3D11Buffer, since the cast cannot check it.
    if ((source->getBindFlags() & PRenderIndexSource::c_bindExternalHandle) != 0 &&
        source->getExternalHandle() != nullptr)
    {
        buffer = static_cast<ID3D11Buffer*>(source->getExternalHandle());
        // The external value is the offset of the indices in a buffer that others may share; the
        // source's own buffer is read from 0.
        offset = source->getExternalValue();
    }
    else if (const PDX11IndexSourceData* data = cleanData<PDX11IndexSourceData>(source))
    {
        buffer = data->getBuffer();
    }
    // Also reached when the source has a buffer but any dirty flag is set. The source has to be
    // prepared through getPlatformData before it is drawn.
    if (buffer == nullptr)
        return false;

    const PDataTypeInfo* format = source->getFormat();
    // One-byte indices are read as 16 bits because the upload has widened them, so the element
    // size of 4 is the only one that needs the 32-bit format.
    const DXGI_FORMAT indexFormat =
        format != nullptr && format->m_elementSize == 4 ? DXGI_FORMAT_R32_UINT : DXGI_FORMAT_R16_UINT;
    if (!applyTopology(source->getPrimitive()))
        return false;
    m_cache.setIndexBuffer(buffer, indexFormat, offset, source->hasLocalData());
    const uint32_t indices = source->getCount();
    // An index source knows no separate vertex count, so its index count is passed for both.
    if (instances == 0)
        m_cache.drawMaybeIndexed(indices, indices, 0);
    else
        m_cache.drawMaybeIndexedInstanced(indices, indices, 0, instances);
    // The plain draw arrives with 0 instances but shows the geometry once, so it is counted as 1;
    // 0 would lose its vertices from the totals.
    count(indices, instances == 0 ? 1 : instances);
    return true;
}

bool PDX11CommandList::drawGeometry(uint32_t primitive, uint32_t vertexCount, uint32_t firstVertex,
                                    ID3D11Buffer* indexBuffer, DXGI_FORMAT indexFormat, uint32_t indexCount,
                                    uint32_t offset)
{
    if (!applyTopology(primitive))
        return false;
    // Without an index buffer the index count, format and offset are ignored.
    if (indexBuffer == nullptr)
    {
        m_cache.draw(vertexCount, firstVertex);
        count(vertexCount, 1);
        return true;
    }
    m_cache.setIndexBuffer(indexBuffer, indexFormat, offset, false);
    m_cache.drawMaybeIndexed(vertexCount, indexCount, firstVertex);
    // Counts what the device processes: 24 vertices drawn through 36 indices add 36. With an index
    // count of 0 the vertex count is taken instead.
    count(indexCount != 0 ? indexCount : vertexCount, 1);
    return true;
}

bool PDX11CommandList::drawGeometryInstanced(uint32_t primitive, uint32_t vertexCount, uint32_t firstVertex,
                                             ID3D11Buffer* indexBuffer, DXGI_FORMAT indexFormat, uint32_t indexCount,
                                             uint32_t offset, uint32_t instances)
{
    if (!applyTopology(primitive))
        return false;
    if (indexBuffer == nullptr)
    {
        m_cache.drawInstanced(vertexCount, firstVertex, instances);
        count(vertexCount, instances);
        return true;
    }
    m_cache.setIndexBuffer(indexBuffer, indexFormat, offset, false);
    m_cache.drawMaybeIndexedInstanced(vertexCount, indexCount, firstVertex, instances);
    // The same choice as in drawGeometry, times the instances: 36 indices in 5 instances add 180
    // vertices.
    count(indexCount != 0 ? indexCount : vertexCount, instances);
    return true;
}

void PDX11CommandList::bindConstantBuffer(PDX11ShaderStage stage, PDX11ConstantBuffer* buffer)
{
    // The kind of the buffer is also its slot, so the shaders must declare each constant buffer at
    // the register equal to its kind.
    if (buffer != nullptr)
        m_cache.setConstantBuffer(stage, buffer->getBuffer(), uint32_t(buffer->getKind()));
}

void PDX11CommandList::bindConstants(PDX11ShaderStage stage, PDX11ConstantBufferPool* pool)
{
    // The pool's current buffer is looked up at this moment. If the pool moves on to another
    // buffer later, it has to be bound again.
    if (pool != nullptr)
        m_cache.setConstantBuffer(stage, pool->getCurrentBuffer(), uint32_t(pool->getKind()));
}

bool PDX11CommandList::mapConstantBuffer(PDX11ConstantBuffer* buffer)
{
    // A true answer has to be matched by unmapConstantBuffer before a draw uses the buffer.
    return buffer != nullptr && buffer->map(getContext());
}

void PDX11CommandList::unmapConstantBuffer(PDX11ConstantBuffer* buffer)
{
    if (buffer != nullptr)
        buffer->unmap(getContext());
}

bool PDX11CommandList::uploadConstants(PDX11ConstantBufferPool* pool, uint32_t start, uint32_t end)
{
    return pool != nullptr && pool->upload(getContext(), start, end);
}

void PDX11CommandList::setViewportRect(const PRenderRect& rect)
{
    // Kept besides the cache because getViewportSize answers from this copy.
    m_targets.m_viewport = rect;
    m_cache.setViewport(toViewport(rect));
}

bool PDX11CommandList::setRenderTarget(uint32_t slot, PRenderTarget* target)
{
    if (slot >= PRenderTargets::c_colourCount)
    {
        PError::setLastError("Render-target slot %u is beyond the %u colour targets", slot,
                             PRenderTargets::c_colourCount);
        return false;
    }
    // A target that is not up to date binds no view, yet it is still recorded below. clear looks
    // its view up again, so the target takes part once it has been prepared.
    m_cache.setRenderTarget(slot, colourView(target));
    m_targets.m_colour[slot] = target;
    return true;
}

// Picks one view in a fixed order: a single slice, then read-only depth and stencil, read-only
// depth, read-only stencil, and last the ordinary writable view.
ID3D11DepthStencilView* PDX11CommandList::getDepthView(PRenderTarget* depth, const PDepthSelection& selection)
{
    const PDX11RenderTargetData* data = cleanData<PDX11RenderTargetData>(depth);
    if (data == nullptr)
        return nullptr;
    // An index at or past the slice count means the whole target. The index only switches to
    // slices; the mask is what finds the view.
    if (selection.m_sliceIndex < data->getSliceCount())
        return data->findSlice(selection.m_sliceMask);
    // Must stand before the two single tests. Otherwise a selection with both parts read-only
    // would get the view that protects just the depth.
    if (selection.m_depthReadOnly != 0 && selection.m_stencilReadOnly != 0)
        return data->getReadOnlyView(PDX11RenderTargetData::PREADONLY_DEPTH_STENCIL);
    if (selection.m_depthReadOnly != 0)
        return data->getReadOnlyView(PDX11RenderTargetData::PREADONLY_DEPTH);
    if (selection.m_stencilReadOnly != 0)
        return data->getReadOnlyView(PDX11RenderTargetData::PREADONLY_STENCIL);
    return data->getDepthStencilView();
}

void PDX11CommandList::setRenderTargets(PRenderTarget* depth,
                                        PRenderTarget* const colour[PRenderTargets::c_colourCount],
                                        const PDepthSelection& selection)
{
    // Goes through all slots, also for a null array, so that no colour target of the previous set
    // stays bound.
    for (uint32_t i = 0; i < PRenderTargets::c_colourCount; ++i)
        setRenderTarget(i, colour != nullptr ? colour[i] : nullptr);
    m_cache.setDepthStencilView(getDepthView(depth, selection));
    m_targets.m_depth = depth;
    // Kept so that a later clear reaches the same depth view that is bound.
    m_targets.m_selection = selection;
}

bool PDX11CommandList::mapResource(ID3D11Resource* resource, const PDX11Subresource& subresource, uint32_t mapIndex,
                                   PDX11MappedResource* mapped)
{
    // The map index is a position in this table, not a D3D11_MAP value: index 2 means write with
    // discard.
    static const D3D11_MAP c_types[] = {D3D11_MAP_READ, D3D11_MAP_WRITE, D3D11_MAP_WRITE_DISCARD,
                                        D3D11_MAP_WRITE_NO_OVERWRITE};
    if (mapIndex >= sizeof(c_types) / sizeof(c_types[0]))
    {
        PError::setLastError("Map index %u is not one of the four map types", mapIndex);
        return false;
    }
    if (resource == nullptr || mapped == nullptr)
        return false;
    D3D11_MAPPED_SUBRESOURCE result{};
    // Subresources are numbered level by level within each slice. Level 2 of slice 3 in a texture
    // with 10 levels is 2 + 3 * 10 = 32. The level count must be that of the resource, or another
    // subresource is mapped.
    const UINT index = subresource.m_level + subresource.m_slice * subresource.m_levelCount;
    // On failure mapped is not written, so the caller has to look at the answer before using it.
    if (FAILED(getContext()->Map(resource, index, c_types[mapIndex], 0, &result)))
        return false;
    *mapped = PDX11MappedResource{result.pData, result.RowPitch, result.DepthPitch};
    return true;
}

void PDX11CommandList::unmapResource(ID3D11Resource* resource, const PDX11Subresource& subresource)
{
    // Computes the same number as mapResource, so it must be given the same subresource as the map
    // it ends.
    if (resource != nullptr)
        getContext()->Unmap(resource, subresource.m_level + subresource.m_slice * subresource.m_levelCount);
}

void PDX11CommandList::copyResource(ID3D11Resource* destination, ID3D11Resource* source)
{
    // The copy goes to the context directly, past the cache, so the state changes made before it
    // are sent first to keep the order.
    m_cache.flush();
    if (destination != nullptr && source != nullptr)
        getContext()->CopyResource(destination, source);
}

void PDX11CommandList::copySubresourceRegion(ID3D11Resource* destination, uint32_t destinationSubresource,
                                             ID3D11Resource* source, uint32_t sourceSubresource)
{
    m_cache.flush();
    // With a null box and destination 0, 0, 0 the complete source subresource is copied to the
    // start of the destination.
    if (destination != nullptr && source != nullptr)
        getContext()->CopySubresourceRegion(destination, destinationSubresource, 0, 0, 0, source, sourceSubresource,
                                            nullptr);
}

// ---- Immediate list -----------------------------------------------------------

PDX11ImmediateCommandList::PDX11ImmediateCommandList(PDX11RenderDevice* device, ID3D11DeviceContext* context,
                                                     int32_t contextParameter, PRenderTarget* backBuffer,
                                                     PRenderTarget* sdrBackBuffer)
    : PDX11CommandList(device, context, false, contextParameter), m_backBuffer(backBuffer),
      m_sdrBackBuffer(sdrBackBuffer)
{
}

PDX11ImmediateCommandList* PDX11ImmediateCommandList::createImmediate(PDX11RenderDevice& device)
{
    // The context belongs to the device. The list adds its own reference in the constructor, so
    // nothing is released here, unlike in createDeferred.
    if (device.getImmediateContext() == nullptr)
    {
        PError::setLastError("The device has no immediate context for its command list");
        return nullptr;
    }
    auto* list = new PDX11ImmediateCommandList(&device, device.getImmediateContext(), device.getContextParameter(),
                                               device.getBackBuffer(), device.getSdrBackBuffer());
    list->createConstantBuffers(device.getDevice());
    device.registerCommandList(list, false);
    // The immediate list has the fixed index 0, while deferred lists take the index their
    // registration gave them.
    list->setIndex(0);
    return list;
}

PDX11ImmediateCommandList::~PDX11ImmediateCommandList()
{
    // A list's bindings belong to that list; free bindings were handed over
    // by executing them.
    while (!m_executed.empty())
    {
        // Entries are taken from the back until none is left. Deleting a binding while it was
        // still listed would change the vector from inside the binding's destructor.
        PDX11CommandBinding* binding = m_executed.back();
        m_executed.pop_back();
        // Cleared for all bindings, not just the deleted ones: those of other lists live on and
        // must not reach back into this list when they are destroyed.
        binding->m_executedOn = nullptr;
        if (binding->getKind() == PCommandBinding::PKIND_FREE)
            delete binding;
    }
}

void PDX11ImmediateCommandList::setSurfaceViewport(int32_t x, int32_t y, int32_t width, int32_t height)
{
    setViewportRect(PRenderRect{x, y, width, height});
}

void PDX11ImmediateCommandList::getViewportSize(int32_t* width, int32_t* height) const
{
    // Answers from the last rectangle recorded by setViewportRect. Either pointer may be null when
    // just one size is wanted.
    if (width != nullptr)
        *width = m_targets.m_viewport.m_width;
    if (height != nullptr)
        *height = m_targets.m_viewport.m_height;
}

void PDX11ImmediateCommandList::clear(uint32_t flags)
{
    ID3D11DeviceContext* context = getContext();
    // Bit 0 asks for the colour targets. They are taken from the recorded set, and slots without a
    // usable view are passed over.
    if ((flags & 1u) != 0)
        for (PRenderTarget* target : m_targets.m_colour)
            if (ID3D11RenderTargetView* view = colourView(target))
                context->ClearRenderTargetView(view, getClearColor());
    // Bits 1 and 2 move down to the device's own flags, 1 for depth and 2 for stencil. Flags 7
    // clear colour, depth and stencil; flags 2 clear just the depth, and flags 4 just the stencil.
    const uint32_t depthFlags = (flags >> 1) & 3u;
    if (depthFlags != 0)
        if (ID3D11DepthStencilView* view = getDepthView(m_targets.m_depth, m_targets.m_selection))
            context->ClearDepthStencilView(view, depthFlags, getClearDepth(), getClearStencil());
}

void PDX11ImmediateCommandList::setTargets(PRenderTarget* depth,
                                           PRenderTarget* const colour[PRenderTargets::c_colourCount],
                                           const PDepthSelection& selection)
{
    // Neither depth nor a first colour target means drawing to the screen, so the back buffer goes
    // into slot 0. A depth target without colours is kept as it is, which allows depth-only
    // passes.
    if (depth == nullptr && (colour == nullptr || colour[0] == nullptr))
    {
        PRenderTarget* const backBuffer[PRenderTargets::c_colourCount] = {m_backBuffer, nullptr, nullptr, nullptr};
        setRenderTargets(nullptr, backBuffer, selection);
        return;
    }
    setRenderTargets(depth, colour, selection);
}

void PDX11ImmediateCommandList::executeBindings(PDX11CommandBinding* const* bindings, uint32_t count)
{
    // What stays wanted outlives the context's references until it is sent
    // again.
    m_cache.pinWanted();
    for (uint32_t i = 0; i < count; ++i)
    {
        PDX11CommandBinding* binding = bindings[i];
        if (binding == nullptr)
            continue;
        // FALSE leaves the context at its default state after the list has played, so nothing
        // bound before can be relied on. The cache is told so after the loop.
        if (binding->getCommandList() != nullptr)
            getContext()->ExecuteCommandList(binding->getCommandList(), FALSE);
        // Added on each execution, so a binding played twice counts twice.
        m_statistics.add(binding->getStatistics());
        // A binding played again on this list keeps its single entry, which the removal in its
        // destructor and the deletion in this list's destructor rely on.
        if (binding->m_executedOn != this)
        {
            binding->m_executedOn = this;
            m_executed.push_back(binding);
        }
    }
    // One call after the loop is enough, because the lists play one after another with no draw of
    // this list in between.
    m_cache.invalidate();
}

void PDX11ImmediateCommandList::takeExecutedBindings(CommonCore::tvVector<PDX11CommandBinding*>& out)
{
    for (PDX11CommandBinding* binding : m_executed)
    {
        // Cuts the tie in both directions. The list no longer deletes the free bindings among
        // them, so whoever takes them has to.
        binding->m_executedOn = nullptr;
        out.push_back(binding);
    }
    m_executed.clear();
}

void PDX11ImmediateCommandList::dispatchCompute(uint32_t x, uint32_t y, uint32_t z)
{
    // Goes through the cache like the draws. Dispatches have a counter of their own and do not add
    // to draws, vertices or instances.
    m_cache.dispatch(x, y, z);
    ++m_statistics.m_dispatches;
}

ID3D11UnorderedAccessView* PDX11ImmediateCommandList::unorderedAccessView(PTexture* texture)
{
    // The bind flag is tested first, as a texture not created for unordered access has no such
    // view to offer.
    if (texture == nullptr || (texture->getBindFlags() & PRenderDeviceBound::c_bindUnorderedAccess) == 0)
        return nullptr;
    // Unlike cleanData this does not look at the dirty flags, so a texture with a pending change
    // still answers the view it has.
    const PDX11TextureData* data = dynamic_cast<const PDX11TextureData*>(texture->getPlatformData());
    return data != nullptr ? data->getUnorderedAccessView() : nullptr;
}

void PDX11ImmediateCommandList::clearUnorderedAccessUint(PTexture* texture, const uint32_t values[4])
{
    // A texture without a view is skipped silently. The values are written as raw integers,
    // without the conversion that the float variant leaves to the device.
    if (ID3D11UnorderedAccessView* view = unorderedAccessView(texture))
        getContext()->ClearUnorderedAccessViewUint(view, values);
}

void PDX11ImmediateCommandList::clearUnorderedAccessFloat(PTexture* texture, const float values[4])
{
    if (ID3D11UnorderedAccessView* view = unorderedAccessView(texture))
        getContext()->ClearUnorderedAccessViewFloat(view, values);
}

} // namespace PSSG
