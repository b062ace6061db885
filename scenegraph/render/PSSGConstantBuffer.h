// PSSGConstantBuffer.h
// Shader constants on their way to the GPU. The kind (0 engine, 1 material,
// 2 object, 3 dynamic parameters, 4 instancing) is also the constant-buffer
// slot every shader stage reads it from. The render back end derives the
// device forms: a single buffer written by mapping it, and size-class sets
// with a CPU copy.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/os/PSSGSpinLock.h"

#include <atomic>
#include <cstdint>

namespace PSSG
{
enum PConstantBufferKind : int32_t
{
    PCONSTANTBUFFER_ENGINE = 0,
    PCONSTANTBUFFER_MATERIAL = 1,
    PCONSTANTBUFFER_OBJECT = 2,
    PCONSTANTBUFFER_DYNAMIC_PARAMETERS = 3,
    PCONSTANTBUFFER_INSTANCING = 4,
};

class TV_EXPORT PConstantBuffer
{
public:
    // The size is rounded up to a multiple of 16 bytes (shader constants
    // are read in 16-byte registers).
    PConstantBuffer(int32_t kind, uint32_t size)
        : m_kind(kind), m_data(nullptr), m_size(roundSize(size)), m_flag(0), m_pending(1)
    {
    }
    PConstantBuffer(const PConstantBuffer&) = delete;
    PConstantBuffer& operator=(const PConstantBuffer&) = delete;
    virtual ~PConstantBuffer() = default;

    static uint32_t roundSize(uint32_t size) { return (size + 15u) & ~15u; }

    int32_t getKind() const { return m_kind; }
    // The bytes to upload: a mapped single buffer's memory while mapped, a
    // set's CPU copy; null otherwise.
    void* getData() const { return m_data; }
    uint32_t getSize() const { return m_size; }
    uint8_t getFlag() const { return m_flag; }
    // Set while the contents wait for an upload (or the single buffer is
    // mapped); 1 at creation.
    uint8_t getPending() const { return m_pending; }
    void setPending(uint8_t pending) { m_pending = pending; }
    // For the command list that maps and unmaps a single buffer.
    void setData(void* data) { m_data = data; }
    void setFlag(uint8_t flag) { m_flag = flag; }
    // Held while the contents are written or the storage changes, so that
    // one buffer is never filled by two threads at once.
    void lock() { spinLock(m_lock); }
    void unlock() { spinUnlock(m_lock); }

protected:
    int32_t m_kind;
    void* m_data;
    uint32_t m_size;
    uint8_t m_flag;
    uint8_t m_pending;
    std::atomic<int32_t> m_lock{0};
};

} // namespace PSSG
