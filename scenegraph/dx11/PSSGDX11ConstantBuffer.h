// PSSGDX11ConstantBuffer.h
// The two Direct3D 11 forms of a constant buffer. The single buffer is one
// dynamic device buffer that the command list maps, writes and unmaps. The
// size-class pool keeps a CPU copy and a set of device buffers of halving
// sizes; each upload picks the smallest buffer that holds the bytes in use,
// so a nearly empty instancing block does not discard 64 KiB. A buffer
// belongs to one command list and is used on the thread recording it.
#pragma once

#include "common/commoncore/tvExport.h"
#include "platform/d3d11/pdxD3D11.h"
#include "scenegraph/render/PSSGConstantBuffer.h"

#include <cstdint>

namespace PSSG
{
// The dynamic, CPU-writable constant buffer description the back end uses
// for every constant buffer.
D3D11_BUFFER_DESC getDX11ConstantBufferDesc(uint32_t bytes);

class TV_EXPORT PDX11ConstantBuffer : public PConstantBuffer
{
public:
    // A device buffer of the rounded size; it stays null when the device
    // refuses (mapping then fails).
    PDX11ConstantBuffer(ID3D11Device* device, int32_t kind, uint32_t size);
    ~PDX11ConstantBuffer() override;

    ID3D11Buffer* getBuffer() const { return m_buffer; }

    // Discard-maps the buffer on context: the data pointer is the mapped
    // memory until unmap. False without a buffer or when the map fails.
    bool map(ID3D11DeviceContext* context);
    // Unmaps; the data pointer is null again. Nothing when not mapped.
    void unmap(ID3D11DeviceContext* context);

private:
    ID3D11Buffer* m_buffer;
};

class TV_EXPORT PDX11ConstantBufferPool : public PConstantBuffer
{
public:
    // The instancing kind never goes below 64 bytes, the others below 16.
    static constexpr uint32_t c_minimumInstancing = 64;
    static constexpr uint32_t c_minimum = 16;

    // A CPU copy of the rounded size (zeroed) and one device buffer per size
    // class; a class the device refuses stays null and is never uploaded.
    PDX11ConstantBufferPool(ID3D11Device* device, int32_t kind, uint32_t size);
    ~PDX11ConstantBufferPool() override;

    uint32_t getMinimum() const { return m_kind == PCONSTANTBUFFER_INSTANCING ? c_minimumInstancing : c_minimum; }
    uint32_t getBufferCount() const { return m_count; }
    ID3D11Buffer* getBuffer(uint32_t index) const { return index < m_count ? m_buffers[index] : nullptr; }
    // The buffer chosen by the last selection.
    int32_t getCurrentIndex() const { return m_current; }
    ID3D11Buffer* getCurrentBuffer() const { return getBuffer(uint32_t(m_current)); }

    // The smallest buffer that holds bytes (and, when asked, the capacity it
    // stands for); it becomes the current one. More bytes than the pool
    // holds are refused: reported, null, the current buffer unchanged. A
    // pool of one class always answers that buffer.
    ID3D11Buffer* selectBuffer(uint32_t bytes, uint32_t* capacity = nullptr);

    // Selects the buffer for end bytes, discard-maps it and copies bytes
    // start to end - 1 of the CPU copy to the same offsets. False when no
    // buffer was selected, the range is reversed or the map fails.
    bool upload(ID3D11DeviceContext* context, uint32_t start, uint32_t end);

private:
    int32_t m_current;
    uint32_t m_count;
    ID3D11Buffer** m_buffers; // engine heap, m_count entries, owned references
};

} // namespace PSSG
