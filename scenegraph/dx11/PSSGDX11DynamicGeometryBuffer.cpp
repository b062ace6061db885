// PSSGDX11DynamicGeometryBuffer.cpp
#include "scenegraph/dx11/PSSGDX11DynamicGeometryBuffer.h"

#include "scenegraph/os/PSSGError.h"
#include "scenegraph/os/PSSGMemorySystem.h"

#include <cstring>

namespace PSSG
{
namespace
{
ID3D11Buffer* createDynamicBuffer(ID3D11Device* device, uint32_t bytes, uint32_t bind)
{
    // Dynamic usage with CPU write access is what the discard and no-overwrite maps in copyPending
    // require. A size of 0 is refused below, so a capacity under 4, whose index share is 0, makes
    // create fail.
    const D3D11_BUFFER_DESC desc{bytes, D3D11_USAGE_DYNAMIC, bind, D3D11_CPU_ACCESS_WRITE, 0, 0};
    ID3D11Buffer* buffer = nullptr;
    if (device == nullptr || bytes == 0 || FAILED(device->CreateBuffer(&desc, nullptr, &buffer)))
        return nullptr;
    return buffer;
}

// Copies bytes flushed to used of memory into buffer: a discard map when
// nothing of this frame was sent yet, else one that keeps what was sent.
bool copyPending(ID3D11DeviceContext* context, ID3D11Buffer* buffer, const uint8_t* memory, uint32_t used,
                 uint32_t& flushed)
{
    if (used == flushed)
        return true;
    // Fewer bytes used than flushed means the allocator was rewound without clearing the flushed
    // count; going on would wrap the unsigned difference below.
    if (used < flushed)
        return false;
    // With 4096 bytes used at the first flush and 6144 at the second, the first discards and
    // copies from 0, and the second copies 2048 bytes at offset 4096 without touching the earlier
    // ones.
    const D3D11_MAP type = flushed == 0 ? D3D11_MAP_WRITE_DISCARD : D3D11_MAP_WRITE_NO_OVERWRITE;
    D3D11_MAPPED_SUBRESOURCE mapped{};
    if (FAILED(context->Map(buffer, 0, type, 0, &mapped)))
    {
        PError::setLastError("Transient geometry of %u bytes could not be sent to the device", used - flushed);
        return false;
    }
    std::memcpy(static_cast<uint8_t*>(mapped.pData) + flushed, memory + flushed, used - flushed);
    context->Unmap(buffer, 0);
    // Moved on only after the copy, so a failed map leaves the same range to be tried by the next
    // flush.
    flushed = used;
    return true;
}
} // namespace

PDynamicGeometryBuffer::PDynamicGeometryBuffer(uint32_t capacity)
    : m_vertexCapacity(capacity), m_indexCapacity(capacity / 4)
{
}

void PDynamicGeometryBuffer::reset()
{
    // Producers change the remaining counts under this lock, so refilling them needs it too.
    lock();
    PHalf& half = m_halves[m_current];
    // A half without device buffers (never created, or refused) stays full.
    half.m_remainingVertices = half.m_vertexBuffer != nullptr ? m_vertexCapacity : 0;
    half.m_remainingIndices = half.m_indexBuffer != nullptr ? m_indexCapacity : 0;
    unlock();
}

void PDynamicGeometryBuffer::swapAndReset()
{
    lock();
    m_current ^= 1u;
    // Released here because reset takes the lock itself. That call is virtual, so the derived
    // class clears its flushed counts as well.
    unlock();
    reset();
}

void* PDynamicGeometryBuffer::take(uint32_t bytes, uint32_t capacity, uint32_t& remaining, uint8_t* memory,
                                   ID3D11Buffer* device, ID3D11Buffer** buffer, uint32_t* offset)
{
    // Rounded to 4 so that every range starts on a 4-byte boundary (index
    // and float data); the sum cannot wrap as bytes is checked first.
    if (bytes > remaining || ((bytes + 3u) & ~3u) > remaining)
        return nullptr;
    const uint32_t rounded = (bytes + 3u) & ~3u;
    // The start is what has been taken so far: with capacity 1024 and 1000 remaining, a request
    // for 10 bytes starts at 24, takes 12 and leaves 988.
    const uint32_t start = capacity - remaining;
    remaining -= rounded;
    if (buffer != nullptr)
        *buffer = device;
    if (offset != nullptr)
        *offset = start;
    return memory + start;
}

void* PDynamicGeometryBuffer::allocateVertices(uint32_t bytes, ID3D11Buffer** buffer, uint32_t* offset)
{
    lock();
    PHalf& half = m_halves[m_current];
    // The lock covers only the bookkeeping. Callers write their bytes after it is released, which
    // works because ranges handed out between two resets do not overlap.
    void* address = take(bytes, m_vertexCapacity, half.m_remainingVertices, half.m_vertexMemory, half.m_vertexBuffer,
                         buffer, offset);
    unlock();
    return address;
}

void* PDynamicGeometryBuffer::allocateIndices(uint32_t bytes, ID3D11Buffer** buffer, uint32_t* offset)
{
    lock();
    PHalf& half = m_halves[m_current];
    void* address =
        take(bytes, m_indexCapacity, half.m_remainingIndices, half.m_indexMemory, half.m_indexBuffer, buffer, offset);
    unlock();
    return address;
}

// ---- Direct3D 11 ----------------------------------------------------------

PDX11DynamicGeometryBuffer::~PDX11DynamicGeometryBuffer() { releaseAll(); }

void PDX11DynamicGeometryBuffer::releaseAll()
{
    // Pointers are cleared after release so that create and the destructor can both call this. The
    // copies in m_halves are not touched here; create overwrites them.
    if (m_vertexBuffer != nullptr)
        m_vertexBuffer->Release();
    if (m_indexBuffer != nullptr)
        m_indexBuffer->Release();
    PFree(m_vertexMemory);
    PFree(m_indexMemory);
    m_vertexBuffer = nullptr;
    m_indexBuffer = nullptr;
    m_vertexMemory = nullptr;
    m_indexMemory = nullptr;
}

bool PDX11DynamicGeometryBuffer::create(ID3D11Device* device)
{
    releaseAll();
    m_vertexBuffer = createDynamicBuffer(device, m_vertexCapacity, D3D11_BIND_VERTEX_BUFFER);
    m_indexBuffer = createDynamicBuffer(device, m_indexCapacity, D3D11_BIND_INDEX_BUFFER);
    const bool ok = m_vertexBuffer != nullptr && m_indexBuffer != nullptr;
    if (!ok)
    {
        PError::setLastError("The transient geometry buffers of %u and %u bytes could not be created", m_vertexCapacity,
                             m_indexCapacity);
        releaseAll();
    }
    else
    {
        m_vertexMemory = static_cast<uint8_t*>(PMalloc(m_vertexCapacity));
        m_indexMemory = static_cast<uint8_t*>(PMalloc(m_indexCapacity != 0 ? m_indexCapacity : 4));
    }
    lock();
    // Both halves share the same memory and buffers, so a swap switches the accounting, not the
    // storage. After a failure they hold null pointers and no room, which is how allocations come
    // to be refused.
    for (PHalf& half : m_halves)
    {
        half.m_vertexMemory = m_vertexMemory;
        half.m_indexMemory = m_indexMemory;
        half.m_vertexBuffer = m_vertexBuffer;
        half.m_indexBuffer = m_indexBuffer;
        half.m_remainingVertices = ok ? m_vertexCapacity : 0;
        half.m_remainingIndices = ok ? m_indexCapacity : 0;
    }
    unlock();
    m_flushedVertices = 0;
    m_flushedIndices = 0;
    return ok;
}

void PDX11DynamicGeometryBuffer::reset()
{
    PDynamicGeometryBuffer::reset();
    // Each frame starts again at offset 0 of the same buffers. With an old count kept, copyPending
    // would refuse a smaller amount or skip the start of a larger one.
    m_flushedVertices = 0;
    m_flushedIndices = 0;
}

bool PDX11DynamicGeometryBuffer::flush(ID3D11DeviceContext* context)
{
    if (context == nullptr || m_vertexBuffer == nullptr || m_indexBuffer == nullptr)
        return false;
    lock();
    const PHalf& half = m_halves[m_current];
    const uint32_t usedVertices = m_vertexCapacity - half.m_remainingVertices;
    const uint32_t usedIndices = m_indexCapacity - half.m_remainingIndices;
    unlock();
    // Ranges must be fully written before this point, since bytes counted as flushed are not
    // copied again. Both copies are attempted even if the first fails, and each keeps its own
    // count.
    const bool vertices = copyPending(context, m_vertexBuffer, m_vertexMemory, usedVertices, m_flushedVertices);
    const bool indices = copyPending(context, m_indexBuffer, m_indexMemory, usedIndices, m_flushedIndices);
    return vertices && indices;
}

} // namespace PSSG
