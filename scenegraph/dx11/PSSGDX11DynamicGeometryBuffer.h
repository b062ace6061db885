// PSSGDX11DynamicGeometryBuffer.h
// Room for geometry rebuilt on the CPU every frame (particles, debug
// shapes): vertex and index bytes are taken from two linear allocators by
// producers on any thread, written in CPU memory, and copied to one dynamic
// vertex buffer and one dynamic index buffer before drawing: the first copy
// of a frame discards the device buffer, later ones append without
// overwriting what the GPU may still read. The renderer calls swapAndReset
// once per frame. Vertex capacity C gives index capacity C / 4.
#pragma once

#include "common/commoncore/tvExport.h"
#include "platform/d3d11/pdxD3D11.h"
#include "scenegraph/os/PSSGSpinLock.h"

#include <atomic>
#include <cstdint>

namespace PSSG
{
class TV_EXPORT PDynamicGeometryBuffer
{
public:
    // Capacity in vertex bytes; index bytes are a quarter of it.
    explicit PDynamicGeometryBuffer(uint32_t capacity);
    PDynamicGeometryBuffer(const PDynamicGeometryBuffer&) = delete;
    PDynamicGeometryBuffer& operator=(const PDynamicGeometryBuffer&) = delete;
    virtual ~PDynamicGeometryBuffer() = default;

    // Makes the device buffers and CPU memory; false when the device refuses
    // (every allocation then answers null).
    virtual bool create(ID3D11Device* device) = 0;
    // Copies what was allocated since the last flush to the device buffers
    // through context. False before a successful create and when a map
    // failed (those bytes stay pending).
    virtual bool flush(ID3D11DeviceContext* context) = 0;
    // The current half is empty again.
    virtual void reset();
    // Flips the half, then reset.
    void swapAndReset();

    // bytes rounded up to a multiple of 4 are taken from the current half:
    // the CPU address to write them to, with the device buffer and the byte
    // offset they will have there. Null (nothing taken, outputs untouched)
    // when the half has not that much left. Any thread.
    void* allocateVertices(uint32_t bytes, ID3D11Buffer** buffer, uint32_t* offset);
    void* allocateIndices(uint32_t bytes, ID3D11Buffer** buffer, uint32_t* offset);

    uint32_t getVertexCapacity() const { return m_vertexCapacity; }
    uint32_t getIndexCapacity() const { return m_indexCapacity; }
    uint32_t getCurrentHalf() const { return m_current; }
    uint32_t getRemainingVertexBytes() const { return m_halves[m_current].m_remainingVertices; }
    uint32_t getRemainingIndexBytes() const { return m_halves[m_current].m_remainingIndices; }

protected:
    struct PHalf
    {
        uint8_t* m_vertexMemory = nullptr;
        uint8_t* m_indexMemory = nullptr;
        ID3D11Buffer* m_vertexBuffer = nullptr;
        ID3D11Buffer* m_indexBuffer = nullptr;
        uint32_t m_remainingVertices = 0;
        uint32_t m_remainingIndices = 0;
    };

    void lock() { spinLock(m_lock); }
    void unlock() { spinUnlock(m_lock); }

    std::atomic<int32_t> m_lock{0};
    PHalf m_halves[2];
    uint32_t m_current = 0;
    uint32_t m_vertexCapacity;
    uint32_t m_indexCapacity;

private:
    static void* take(uint32_t bytes, uint32_t capacity, uint32_t& remaining, uint8_t* memory, ID3D11Buffer* device,
                      ID3D11Buffer** buffer, uint32_t* offset);
};

class TV_EXPORT PDX11DynamicGeometryBuffer : public PDynamicGeometryBuffer
{
public:
    using PDynamicGeometryBuffer::PDynamicGeometryBuffer;
    // Releases the device buffers and frees the CPU memory.
    ~PDX11DynamicGeometryBuffer() override;

    bool create(ID3D11Device* device) override;
    bool flush(ID3D11DeviceContext* context) override;
    // Also forgets what was flushed, so the next flush discards.
    void reset() override;

    uint32_t getFlushedVertexBytes() const { return m_flushedVertices; }
    uint32_t getFlushedIndexBytes() const { return m_flushedIndices; }

private:
    void releaseAll();

    // Both halves point at these four.
    uint8_t* m_vertexMemory = nullptr;
    uint8_t* m_indexMemory = nullptr;
    ID3D11Buffer* m_vertexBuffer = nullptr;
    ID3D11Buffer* m_indexBuffer = nullptr;
    uint32_t m_flushedVertices = 0;
    uint32_t m_flushedIndices = 0;
};

} // namespace PSSG
