// PSSGMemoryStream.h
// A stream over bytes in memory: either a buffer the stream owns and grows
// by doubling (serializers, the binary database writer), or a caller's
// buffer of fixed capacity. A stream over a caller's buffer never writes
// past its capacity: a write that does not fit fails whole and writes
// nothing.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/os/PSSGStream.h"

#include <cstdint>

namespace PSSG
{
class TV_EXPORT PMemoryStream : public PStream
{
public:
    // A stream over buffer with empty name and path. The size is capacity
    // for an input stream and 0 for an output stream. An owned buffer must
    // come from the engine heap: the stream grows it with PRealloc and frees
    // it with PFree.
    PMemoryStream(void* buffer, uint64_t capacity, bool ownsBuffer, int32_t direction);
    // The same with a name and a path (callers without a name pass
    // "unnamedStream").
    PMemoryStream(const char* name, const char* path, void* buffer, uint64_t capacity, bool ownsBuffer,
                  int32_t direction);
    // A stream owning a new buffer of initialCapacity bytes (none for 0), not
    // filled; size and position 0 whatever the direction.
    PMemoryStream(uint64_t initialCapacity, int32_t direction);
    // Frees an owned buffer.
    ~PMemoryStream() override;

    uint64_t read(void* buffer, uint64_t count) override;
    bool skip(uint64_t count) override;
    // An owning stream grows to max(position + count, 2 x capacity). A
    // stream over a caller's buffer answers false, writing nothing, when the
    // bytes do not fit in its capacity. A null data pointer with a non-zero
    // count answers false.
    bool write(const void* data, uint64_t count) override;
    PResult peek(void* buffer, uint64_t count, uint64_t* copied) override;
    bool close() override { return true; }
    bool isOpen() override { return true; }
    uint64_t getSize() override { return m_size; }
    uint64_t tell() override { return m_position; }
    bool seek(int64_t offset, uint64_t* position, int32_t origin) override;

    // An owning stream whose capacity is smaller gets exactly capacity bytes
    // (contents kept); otherwise nothing happens.
    void reserve(uint64_t capacity);
    // An owning stream gets exactly size bytes (0 frees the buffer); capacity
    // and size become size, bytes beyond the old size read as zero, and the
    // position is lowered to size when it lay beyond. A stream over a
    // caller's buffer is left unchanged.
    void resize(uint64_t size);
    // Copies count bytes to offset without touching position or size; false,
    // writing nothing, when they would pass the capacity.
    bool writeAt(uint64_t offset, const void* data, uint64_t count);

    // The bytes; the first getSize() of them are the data.
    void* getBuffer() const { return m_buffer; }
    uint64_t getCapacity() const { return m_capacity; }
    bool ownsBuffer() const { return m_ownsBuffer; }
    // Hands the buffer to the caller (who frees an owned one with PFree) and
    // leaves the stream empty: no buffer, capacity, size and position 0.
    void* detachBuffer();

private:
    // Gives an owning stream exactly capacity bytes; false when the heap
    // refused.
    bool reallocate(uint64_t capacity);

    unsigned char* m_buffer;
    uint64_t m_capacity;
    bool m_ownsBuffer;
    uint64_t m_position = 0;
    uint64_t m_size;
};

} // namespace PSSG
