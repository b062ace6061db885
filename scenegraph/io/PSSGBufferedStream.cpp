// PSSGBufferedStream.cpp
#include "scenegraph/io/PSSGBufferedStream.h"

#include "scenegraph/os/PSSGMemorySystem.h"

#include <algorithm>
#include <cstring>

namespace PSSG
{
// ---- Buffer allocator ------------------------------------------------------

bool PStreamBufferAllocator::allocate(PStreamBuffer* record, uint64_t size, bool systemPages)
{
    // The record is overwritten without being freed first, so it must not still own memory.
    // Clearing it before the size check means a failed call leaves an empty record, which free()
    // passes over.
    if (record == nullptr)
        return false;
    *record = PStreamBuffer{};
    if (size == 0)
        return false;
    if (systemPages)
    {
        const uint64_t page = PMemorySystem::c_reportedPageSize;
        // The quotient drops the remainder: with a page of 4096, a size of 5000 becomes 9095 /
        // 4096 * 4096 = 8192. The rounded size goes into the record because free() hands it back
        // to systemFree.
        const uint64_t rounded = (size + page - 1) / page * page;
        void* data = PMemorySystem::systemAlloc(nullptr, rounded, 0, 0, 0, nullptr);
        if (data == nullptr)
            return false;
        *record = PStreamBuffer{data, rounded, true};
        return true;
    }
    void* data = PMemorySystem::allocate(size, 16);
    if (data == nullptr)
        return false;
    *record = PStreamBuffer{data, size, false};
    return true;
}

void PStreamBufferAllocator::free(PStreamBuffer* record)
{
    if (record == nullptr || record->m_data == nullptr)
        return;
    if (record->m_systemPages)
        PMemorySystem::systemFree(record->m_data, nullptr, record->m_size, 0);
    else
        PMemorySystem::free(record->m_data);
    *record = PStreamBuffer{};
}

PStreamBufferAllocator* PStreamBufferAllocator::s_getDefault()
{
    // Built on the first call, once even when several threads arrive together, as the language
    // guarantees for local statics.
    static PStreamBufferAllocator s_default;
    return &s_default;
}

// ---- Forward-only layer -----------------------------------------------------

PBufferedStream::PBufferedStream(const char* name, const char* path, int32_t mode, uint64_t requestedSize, bool aligned)
    : PStream(name, path, mode), m_capacity(std::max(requestedSize, c_minimumCapacity)), m_aligned(aligned)
{
    // On failure m_buffer stays null while m_capacity keeps its value. fillBuffer then delivers
    // nothing and write refuses, though an unaligned read of at least one capacity still reaches
    // readDirect.
    if (PStreamBufferAllocator::s_getDefault()->allocate(&m_bufferRecord, m_capacity, aligned))
        m_buffer = static_cast<unsigned char*>(m_bufferRecord.m_data);
}

// m_bufferRecord stays empty here, so the destructor frees nothing: whoever sets m_buffer keeps
// ownership of it.
PBufferedStream::PBufferedStream(const char* name, const char* path, int32_t mode, uint64_t requestedSize, bool aligned,
                                 NoBuffer)
    : PStream(name, path, mode), m_capacity(std::max(requestedSize, c_minimumCapacity)), m_aligned(aligned)
{
}

PBufferedStream::~PBufferedStream() { PStreamBufferAllocator::s_getDefault()->free(&m_bufferRecord); }

uint64_t PBufferedStream::fillBuffer()
{
    // Unread bytes are kept: a refill happens just when the position has reached or passed
    // m_filled, which also covers a seek that landed beyond a short buffer.
    if (isUsedUp())
    {
        m_position = 0;
        m_filled = m_buffer != nullptr ? readRaw(m_buffer, m_capacity) : 0;
    }
    // Cannot wrap below zero: either the position was below m_filled, or it was just reset to 0.
    return m_filled - m_position;
}

uint64_t PBufferedStream::readDirect(void* destination, uint64_t count) { return readRaw(destination, count); }

uint64_t PBufferedStream::readRaw(void*, uint64_t) { return 0; }

uint64_t PBufferedStream::read(void* buffer, uint64_t count)
{
    if (buffer == nullptr || count == 0)
        return 0;
    unsigned char* destination = static_cast<unsigned char*>(buffer);
    uint64_t total = 0;
    for (;;)
    {
        // Whole capacities skip the copy through the buffer, unless every
        // source access must stay page-aligned.
        while (isUsedUp() && !m_aligned && count >= m_capacity)
        {
            // With a capacity of 2048 and a count of 5000, 4096 bytes go straight to the
            // destination and the last 904 come through the buffer below.
            const uint64_t direct = count / m_capacity * m_capacity;
            const uint64_t got = readDirect(destination, direct);
            // The source has moved past what the buffer holds: it no longer
            // stands for the bytes before the source position.
            m_filled = 0;
            m_position = 0;
            if (got == 0)
                return total;
            destination += got;
            total += got;
            count -= got;
            // A short direct read is taken as the end of the source, so no further read is tried.
            if (count == 0 || got < direct)
                return total;
        }
        fillBuffer();
        // Still used up after a refill means the source gave nothing; total may hold bytes copied
        // in earlier rounds.
        if (isUsedUp())
            return total;
        const uint64_t copied = std::min(count, m_filled - m_position);
        std::memcpy(destination, m_buffer + m_position, copied);
        m_position += copied;
        destination += copied;
        total += copied;
        count -= copied;
        // A buffer that is not full marks the end of the source.
        if (m_filled != m_capacity || count == 0)
            return total;
    }
}

bool PBufferedStream::skip(uint64_t count)
{
    // Checked before anything moves, so a refused skip leaves the position as it was.
    if (count > c_maxSkip)
        return false;
    while (count > 0)
    {
        fillBuffer();
        if (isUsedUp())
            return false;
        // Skipped bytes are read into the buffer and passed over; skipDirect plays no part here.
        // If the source ends with 500 bytes in the buffer and 800 are asked for, the position
        // moves on by 500 and the answer is false.
        const uint64_t step = std::min(count, m_filled - m_position);
        m_position += step;
        count -= step;
        if (count > 0 && m_filled != m_capacity)
            return false; // the source ended inside the last buffer
    }
    return true;
}

bool PBufferedStream::write(const void* data, uint64_t count)
{
    if (count == 0)
        return true;
    // The buffer of an input stream holds data read ahead; gathering writes
    // in it would overwrite that data.
    if (data == nullptr || m_buffer == nullptr || isInput())
        return false;
    const unsigned char* source = static_cast<const unsigned char*>(data);
    bool ok = true;
    // The comparison includes equality, so a buffer that becomes exactly full goes out at once and
    // m_pending stays below m_capacity between calls. With a capacity of 2048, 2000 pending and
    // 3000 new bytes, 48 complete the buffer, 2048 go out as a whole block and 904 stay pending.
    if (m_pending + count >= m_capacity)
    {
        if (m_pending > 0)
        {
            const uint64_t completing = m_capacity - m_pending;
            std::memcpy(m_buffer + m_pending, source, completing);
            // writeDirect stands left of && so that it runs even after an earlier failure; the
            // other way round, a false ok would skip the call.
            ok = writeDirect(m_buffer, m_capacity) && ok;
            m_pending = 0;
            source += completing;
            count -= completing;
        }
        while (count >= m_capacity)
        {
            if (m_aligned)
            {
                // An aligned stream may write from its own buffer alone, not from the caller's
                // memory. The buffer is free for this because the pending bytes went out above.
                std::memcpy(m_buffer, source, m_capacity);
                ok = writeDirect(m_buffer, m_capacity) && ok;
            }
            else
                ok = writeDirect(source, m_capacity) && ok;
            source += m_capacity;
            count -= m_capacity;
        }
    }
    if (count > 0)
    {
        // The rest fits: either the sum was below the capacity from the start, or m_pending is 0
        // and count is below one capacity.
        std::memcpy(m_buffer + m_pending, source, count);
        m_pending += count;
    }
    return ok;
}

PResult PBufferedStream::peek(void* buffer, uint64_t count, uint64_t* copied)
{
    if (copied != nullptr)
        *copied = 0;
    if (count == 0)
        return PE_RESULT_NO_ERROR;
    if (buffer == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    fillBuffer();
    uint64_t available = m_filled - std::min(m_position, m_filled);
    // A peek across the buffer's end: move the unread bytes to the front and
    // read behind them, so that the answer depends on the data and not on
    // where the buffer boundary happens to lie. A short buffer already marks
    // the end of the source, and aligned sources must be read in whole,
    // aligned buffers.
    if (available < count && available > 0 && m_filled == m_capacity && !m_aligned && canTopUp())
    {
        // memmove, because the two ranges may overlap. With a capacity of 2048 and the position at
        // 2044, a peek of 8 moves 4 bytes to the front and asks the source for 2044 more.
        std::memmove(m_buffer, m_buffer + m_position, available);
        m_position = 0;
        m_filled = available;
        // m_filled again counts all bytes up to the source position, which tell and seek rely on.
        // If the read comes up short, m_filled stays below the capacity and marks the end of the
        // source.
        m_filled += readRaw(m_buffer + available, m_capacity - available);
        available = m_filled;
    }
    const uint64_t delivered = std::min(count, available);
    if (delivered > 0)
        std::memcpy(buffer, m_buffer + m_position, delivered);
    if (copied != nullptr)
        *copied = delivered;
    return delivered == count ? PE_RESULT_NO_ERROR : PE_RESULT_INSUFFICIENT_DATA;
}

bool PBufferedStream::flushPending()
{
    if (m_pending == 0)
        return true;
    const bool ok = writeDirect(m_buffer, m_pending);
    // Cleared even after a failed write, so the same bytes are not offered a second time.
    m_pending = 0;
    return ok;
}

bool PBufferedStream::close()
{
    // The flush must come before the source closes. Both results are stored first so that a failed
    // flush does not keep closeDirect from running.
    const bool flushed = flushPending();
    const bool closed = closeDirect();
    m_filled = 0;
    m_position = 0;
    m_pending = 0;
    return flushed && closed;
}

bool PBufferedStream::seek(int64_t, uint64_t*, int32_t) { return false; }

// ---- Seekable layer ---------------------------------------------------------

uint64_t PBufferedSeekableStream::tell()
{
    // The source stands at the end of the buffered bytes. With the source at 4096, 2048 bytes
    // filled and the position at 100, 1948 are unread and the answer is 2148.
    const uint64_t source = tellRaw();
    const uint64_t unread = m_filled - std::min(m_position, m_filled);
    return source - std::min(unread, source) + m_pending;
}

bool PBufferedSeekableStream::seekRaw(uint64_t) { return false; }

bool PBufferedSeekableStream::seek(int64_t offset, uint64_t* position, int32_t origin)
{
    // Written bytes must reach the source before it moves.
    if (m_pending > 0 && !flushPending())
        return false;
    // Read after the flush, since writing the pending bytes moves the source. The buffer covers
    // the m_filled bytes just before this position.
    const uint64_t source = tellRaw();
    const uint64_t bufferStart = source - std::min(m_filled, source);
    const uint64_t size = getSize();
    int64_t target = 0;
    switch (origin)
    {
    case PSTREAM_SEEK_SET:
        target = offset;
        break;
    case PSTREAM_SEEK_CUR:
        target = static_cast<int64_t>(bufferStart + std::min(m_position, m_filled)) + offset;
        break;
    case PSTREAM_SEEK_END:
        // An offset from the end counts backwards: size 1000 and offset 100 give 900.
        target = static_cast<int64_t>(size) - offset;
        break;
    default:
        target = 0;
        break;
    }
    const uint64_t utarget = static_cast<uint64_t>(target);
    // The end of the buffer counts as inside: the position then equals m_filled, and the next read
    // refills from the source, which already stands there.
    if (target >= 0 && m_filled > 0 && utarget >= bufferStart && utarget <= bufferStart + m_filled)
    {
        m_position = utarget - bufferStart;
    }
    else
    {
        if (target < 0 || utarget > size)
            return false;
        if (!isInput())
        {
            // Nothing is buffered for reading: the source goes where asked.
            if (!seekRaw(utarget))
                return false;
        }
        else
        {
            // Reads stay on capacity boundaries of the source.
            const uint64_t base = utarget / m_capacity * m_capacity;
            if (!seekRaw(base))
                return false;
            // Emptying the buffer makes fillBuffer read again instead of keeping the old bytes.
            m_filled = 0;
            m_position = 0;
            fillBuffer();
            // Set after the refill, which resets the position to 0. With a capacity of 2048,
            // target 5000 gives base 4096 and position 904.
            m_position = utarget - base;
        }
    }
    if (position != nullptr)
        *position = utarget;
    return true;
}

// ---- Opener registry --------------------------------------------------------

void PResourceType::registerType()
{
    // Adding a listed entry again would overwrite its link to the next entry and damage the list.
    if (!findElementInList(s_list))
        addElementToList(&s_list);
}

void PResourceType::unregisterType()
{
    removeElementFromList(&s_list);
    setNext(nullptr);
}

PStream* PResourceType::openStream(const char* fileName, const char* location, bool wrap, int32_t direction)
{
    if (location == nullptr)
        return nullptr;
    PStream* stream = nullptr;
    bool matched = false;
    for (PResourceType* entry = s_list; entry != nullptr; entry = entry->getNext())
    {
        const char* prefix = entry->getPrefix();
        if (prefix == nullptr || entry->m_open == nullptr)
            continue;
        const size_t length = std::strlen(prefix);
        // The first match decides, even if its opener answers null; later entries are not tried.
        // Of two overlapping prefixes, the one nearer the head wins, and an empty prefix matches
        // every location.
        if (std::strncmp(prefix, location, length) == 0)
        {
            stream = entry->m_open(fileName, location, wrap, direction, entry->m_userData);
            matched = true;
            break;
        }
    }
    // A stream that did not open is returned unwrapped, and the caller has to destroy it.
    if (!matched || !wrap || stream == nullptr || !stream->isOpen())
        return stream;
    return wrapStream(stream);
}

PStream* PResourceType::wrapStream(PStream* stream)
{
    if (stream == nullptr)
        return nullptr;
    // A wrapper recognises the streams it has wrapped already; the bound only
    // keeps one that does not from looping for ever.
    bool changed = true;
    for (uint32_t pass = 0; changed && pass < c_maxWrapPasses; ++pass)
    {
        changed = false;
        for (PResourceType* entry = s_list; entry != nullptr; entry = entry->getNext())
        {
            if (entry->getPrefix() != nullptr || entry->m_wrap == nullptr)
                continue;
            PStream* wrapped = entry->m_wrap(stream);
            if (wrapped == nullptr)
            {
                // The stream at this point is the outermost wrapper so far and owns those inside
                // it, so deleting it ends the whole chain. The caller's pointer is then no longer
                // valid.
                stream->close();
                delete stream;
                return nullptr;
            }
            if (wrapped != stream)
            {
                // The remaining wrappers of this pass already see the new outer stream. A change
                // also causes another pass, so a single wrapper that wraps once takes two passes,
                // the second finding nothing to do.
                stream = wrapped;
                changed = true;
            }
        }
    }
    return stream;
}

} // namespace PSSG
