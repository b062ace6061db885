// tvMemoryStream.h
// A growable byte buffer that values are written into one after another and
// read back in the same order (the binary form of the serialize context).
// The stream never frees its buffer on destruction: whoever filled it takes
// the bytes (getBuffer) and releases them, or calls freeBuffer.
#pragma once

#include "common/commoncore/tvExport.h"

#include <cstdint>

namespace CommonCore
{
class TV_EXPORT tvMemoryStream
{
public:
    // Storage grows by this much at a time: the records written through the
    // serialize context are small, so linear growth wastes little.
    static constexpr uint32_t GROWTH_STEP = 500;

    // No buffer, size 0, position 0.
    tvMemoryStream() = default;
    // Leaves the buffer alone (see the file comment).
    virtual ~tvMemoryStream();
    // Two streams must never share one buffer: no copies.
    tvMemoryStream(const tvMemoryStream&) = delete;
    tvMemoryStream& operator=(const tvMemoryStream&) = delete;

    // Copies count bytes to the position and advances it, growing the
    // storage first so that at least one byte stays free behind the data.
    // False, writing nothing, for a null data pointer or when the storage
    // would pass 4 GiB.
    bool write(const void* data, uint32_t count);
    // Copies count bytes from the position and advances it. False, leaving
    // out and the position untouched, when out is null or the bytes reach
    // past the data written so far (a short or truncated stream).
    bool read(void* out, uint32_t count);
    // Moves the position to offset. False, leaving it unchanged, when there
    // is no buffer or offset lies beyond the data written so far (offset
    // equal to the data size, the append position, is allowed).
    bool seek(uint32_t offset);
    // Replaces the storage by newSize bytes, keeping the first
    // min(newSize, size) of them. Shrinking cuts the data and pulls the
    // position back to newSize when it lay beyond; 0 frees the buffer.
    void resize(uint32_t newSize);
    // Frees the buffer and leaves the stream as new.
    void freeBuffer();

    // The storage (null before the first write); the first getDataSize()
    // bytes are the data. Allocated with memoryAlloc: free with memoryFree.
    uint8_t* getBuffer() const { return m_buffer; }
    // Bytes of storage.
    uint32_t getSize() const { return m_size; }
    // Offset of the next read or write.
    uint32_t getPosition() const { return m_position; }
    // Bytes written so far: the end of the highest write.
    uint32_t getDataSize() const { return m_dataEnd; }

private:
    uint8_t* m_buffer = nullptr;
    uint32_t m_size = 0;
    // Always m_buffer + m_position.
    uint8_t* m_cursor = nullptr;
    uint32_t m_position = 0;
    // Reads and seeks stay below this mark, so bytes that were never written
    // (the growth slack) cannot be read as data.
    uint32_t m_dataEnd = 0;
};
} // namespace CommonCore
