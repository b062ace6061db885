// PSSGDX11ConstantBuffer.cpp
#include "scenegraph/dx11/PSSGDX11ConstantBuffer.h"

#include "scenegraph/os/PSSGError.h"
#include "scenegraph/os/PSSGMemorySystem.h"

#include <cstring>

namespace PSSG
{
namespace
{
// Creates, maps and frees the dynamic Direct3D buffers behind the two constant buffer classes. A
// single buffer is written straight into device memory between map and unmap, where m_data is
// valid. The pool instead keeps m_data as a lasting CPU copy, and upload picks a device buffer
// through selectBuffer, discard-maps it and copies the bytes over. A refused creation shows up as
// a null pointer, which map, upload and the destructors check for.
ID3D11Buffer* createConstantBuffer(ID3D11Device* device, uint32_t bytes)
{
    if (device == nullptr || bytes == 0)
        return nullptr;
    const D3D11_BUFFER_DESC desc = getDX11ConstantBufferDesc(bytes);
    ID3D11Buffer* buffer = nullptr;
    if (FAILED(device->CreateBuffer(&desc, nullptr, &buffer)))
        return nullptr;
    return buffer;
}
} // namespace

D3D11_BUFFER_DESC getDX11ConstantBufferDesc(uint32_t bytes)
{
    // Dynamic usage with CPU write access is what Direct3D requires for the discard maps used by
    // map and upload.
    return D3D11_BUFFER_DESC{bytes, D3D11_USAGE_DYNAMIC, D3D11_BIND_CONSTANT_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0};
}

// ---- Single buffer ------------------------------------------------------

PDX11ConstantBuffer::PDX11ConstantBuffer(ID3D11Device* device, int32_t kind, uint32_t size)
    : PConstantBuffer(kind, size), m_buffer(createConstantBuffer(device, m_size))
{
}

PDX11ConstantBuffer::~PDX11ConstantBuffer()
{
    if (m_buffer != nullptr)
        m_buffer->Release();
}

bool PDX11ConstantBuffer::map(ID3D11DeviceContext* context)
{
    if (m_buffer == nullptr || context == nullptr)
        return false;
    D3D11_MAPPED_SUBRESOURCE mapped{};
    if (FAILED(context->Map(m_buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped)))
        return false;
    // m_flag is cleared here and m_pending in unmap, so a failed map leaves both as they were.
    m_data = mapped.pData;
    m_flag = 0;
    return true;
}

void PDX11ConstantBuffer::unmap(ID3D11DeviceContext* context)
{
    if (m_data == nullptr || context == nullptr)
        return;
    context->Unmap(m_buffer, 0);
    m_data = nullptr;
    m_pending = 0;
}

// ---- Size-class pool ----------------------------------------------------

PDX11ConstantBufferPool::PDX11ConstantBufferPool(ID3D11Device* device, int32_t kind, uint32_t size)
    : PConstantBuffer(kind, size), m_current(0), m_count(0), m_buffers(nullptr)
{
    lock();
    m_data = PMalloc(m_size != 0 ? m_size : 16);
    std::memset(m_data, 0, m_size);
    unlock();

    // With a minimum of 16, a pool of 64 bytes gets the classes 64, 32 and 16.
    const uint32_t minimum = getMinimum();
    for (uint32_t bytes = m_size; bytes >= minimum && bytes != 0; bytes /= 2)
        ++m_count;
    if (m_count == 0)
        return;
    m_buffers = static_cast<ID3D11Buffer**>(PMalloc(sizeof(ID3D11Buffer*) * m_count));
    // Each class is about half the one before, rounded up to whole 16-byte
    // registers.
    uint32_t bytes = m_size;
    for (uint32_t i = 0; i < m_count; ++i)
    {
        m_buffers[i] = createConstantBuffer(device, PConstantBuffer::roundSize(bytes));
        bytes = (bytes + 15) / 16 * 8;
    }
}

PDX11ConstantBufferPool::~PDX11ConstantBufferPool()
{
    for (uint32_t i = 0; i < m_count; ++i)
        if (m_buffers[i] != nullptr)
            m_buffers[i]->Release();
    PFree(m_buffers);
    PFree(m_data);
}

ID3D11Buffer* PDX11ConstantBufferPool::selectBuffer(uint32_t bytes, uint32_t* capacity)
{
    if (m_count == 0 || bytes > m_size)
    {
        // A layout larger than the pool (its size comes from a shader file)
        // has no buffer to go to, even when the pool has a single one.
        PError::setLastError("Constant buffer of kind %d holds %u bytes; %u were asked for", m_kind, m_size, bytes);
        return nullptr;
    }
    if (m_count == 1)
    {
        m_current = 0;
        return m_buffers[0];
    }
    const uint32_t minimum = getMinimum();
    uint32_t b = m_size;
    // Walks down the classes until the next half would be too small; i ends one past the chosen
    // index. In a 64-byte pool, 20 bytes stop at b = 16 with i = 2, so buffer 1 of 32 bytes is
    // taken. Zero bytes run to the smallest class.
    uint32_t i = 0;
    while (b >= minimum)
    {
        ++i;
        b /= 2;
        if (b < bytes)
            break;
    }
    m_current = int32_t(i - 1);
    if (capacity != nullptr)
        *capacity = 2 * b;
    return m_buffers[i - 1];
}

bool PDX11ConstantBufferPool::upload(ID3D11DeviceContext* context, uint32_t start, uint32_t end)
{
    if (context == nullptr || start > end)
        return false;
    // Offsets are kept in the device buffer, so the class must hold end bytes, not end - start:
    // bytes 32 to 47 need 48.
    ID3D11Buffer* buffer = selectBuffer(end);
    if (buffer == nullptr)
        return false;
    D3D11_MAPPED_SUBRESOURCE mapped{};
    if (FAILED(context->Map(buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped)))
        return false;
    std::memcpy(static_cast<uint8_t*>(mapped.pData) + start, static_cast<const uint8_t*>(m_data) + start, end - start);
    context->Unmap(buffer, 0);
    return true;
}

} // namespace PSSG
