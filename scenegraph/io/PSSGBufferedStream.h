// PSSGBufferedStream.h
// The buffered layers under every stream over a real source (files,
// archives, the I/O layer): they turn small and odd-sized requests into
// reads and writes of whole buffers and let format detection peek without
// consuming. A concrete source derives from one layer and supplies the raw
// operations (readRaw, skipDirect, writeDirect, closeDirect, and for the
// seekable layer tellRaw, seekRaw, getSize). Also here: the registry of
// stream openers (PResourceType), through which a location text such as
// "file:..." becomes an open stream.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/core/PSSGNamedSemantic.h"
#include "scenegraph/os/PSSGStream.h"

#include <cstdint>

namespace PSSG
{
// A buffer and how it was obtained, so that it goes back the same way.
struct PStreamBuffer
{
    void* m_data = nullptr;
    uint64_t m_size = 0; // bytes obtained (page-rounded for system pages)
    bool m_systemPages = false;
};

// Where stream buffers come from. The default allocator is one static
// instance: system pages (size rounded up to the page size) when asked for
// them, the scene-graph heap otherwise.
class TV_EXPORT PStreamBufferAllocator
{
public:
    virtual ~PStreamBufferAllocator() = default;
    // Fills record; false (record cleared) when no memory could be had.
    virtual bool allocate(PStreamBuffer* record, uint64_t size, bool systemPages);
    // Gives the memory back and clears the record; nothing for an empty one.
    virtual void free(PStreamBuffer* record);

    static PStreamBufferAllocator* s_getDefault();
};

// The forward-only buffered layer. Reads are served from the buffer and
// refilled through fillBuffer; writes gather as pending bytes until a whole
// buffer can go to writeDirect or close runs. getSize and tell answer 0 and
// seek refuses: the source cannot move backwards.
class TV_EXPORT PBufferedStream : public PStream
{
public:
    // Smallest buffer: the database detection peeks fit in it.
    static constexpr uint64_t c_minimumCapacity = 2048;

    // Allocating layer: capacity = max(requestedSize, 2048); the buffer comes
    // from system pages when aligned (every source access then goes through
    // the buffer, whole and page-aligned), else from the scene-graph heap.
    // A buffer that cannot be had leaves isBufferValid false.
    PBufferedStream(const char* name, const char* path, int32_t mode, uint64_t requestedSize, bool aligned);
    // Frees a buffer the layer allocated. Pending bytes are not flushed: the
    // concrete class closes in its own destructor.
    ~PBufferedStream() override;

    // Bytes delivered; fewer than count at the end of the source or when the
    // source failed (see getIoError).
    uint64_t read(void* buffer, uint64_t count) override;
    // False above 2^31 (nothing moves), and false when the source ends
    // before count bytes were passed (the position is then at the end).
    bool skip(uint64_t count) override;
    // True when every writeDirect it made answered true; the bytes after a
    // failing call are still offered. False for an input stream.
    bool write(const void* data, uint64_t count) override;
    // Copies from the buffer without consuming: 1 for a null buffer with a
    // non-zero count, 0 when count bytes were there, 17 otherwise (copied
    // gets the bytes available). A request that runs past the buffer's end
    // is topped up from the source when the source allows it.
    PResult peek(void* buffer, uint64_t count, uint64_t* copied) override;
    // Flushes pending bytes and closes the source; false when the flush or
    // closeDirect failed (the buffer state is cleared either way).
    bool close() override;
    uint64_t getSize() override { return 0; }
    uint64_t tell() override { return 0; }
    bool seek(int64_t offset, uint64_t* position, int32_t origin) override;

    uint64_t getCapacity() const { return m_capacity; }
    bool isAligned() const { return m_aligned; }
    // False when the allocating constructor could not get its buffer.
    bool isBufferValid() const { return m_buffer != nullptr; }
    // 0 while the source has behaved; the code of the first read or write
    // failure of the source otherwise (a read error is not the end of data).
    PResult getIoError() const { return m_ioError; }

protected:
    struct NoBuffer
    {
    };
    // Non-allocating layer: the same fields, no buffer; the concrete class
    // provides m_buffer.
    PBufferedStream(const char* name, const char* path, int32_t mode, uint64_t requestedSize, bool aligned, NoBuffer);

    // Refills the buffer when it is used up (position at or past filled):
    // readRaw of a whole capacity. Answers the bytes available.
    virtual uint64_t fillBuffer();
    // Reads bypassing the buffer: readRaw by default. Bytes read.
    virtual uint64_t readDirect(void* destination, uint64_t count);
    // Moves the source forward; the concrete class decides.
    virtual bool skipDirect(uint64_t count) = 0;
    // Writes bypassing the buffer; true when all count bytes went out.
    virtual bool writeDirect(const void* source, uint64_t count) = 0;
    // Closes the source; true on success.
    virtual bool closeDirect() = 0;
    // The single source read of the source variants: up to count bytes,
    // fewer only at the end of the source or on failure (which the concrete
    // class records with setIoError). 0 by default.
    virtual uint64_t readRaw(void* buffer, uint64_t count);
    // Whether peek may move unread bytes to the front of the buffer and read
    // behind them: true for the source variants (fillBuffer over readRaw).
    virtual bool canTopUp() const { return true; }

    // Records the first failure of the source.
    void setIoError(PResult error)
    {
        if (m_ioError == PE_RESULT_NO_ERROR)
            m_ioError = error;
    }
    bool isUsedUp() const { return m_position >= m_filled; }
    // Passes pending bytes to writeDirect; true when there were none or the
    // write succeeded.
    bool flushPending();

    unsigned char* m_buffer = nullptr;
    uint64_t m_capacity;
    bool m_aligned;
    uint64_t m_filled = 0;
    uint64_t m_position = 0;
    uint64_t m_pending = 0;
    PStreamBuffer m_bufferRecord; // filled only by the allocating constructor
    PResult m_ioError = PE_RESULT_NO_ERROR;
};

// The seekable buffered layer: the forward-only layer plus positions. tell
// answers the logical position (what the reader has consumed, or what the
// writer has handed over), not the source's; seek moves inside the buffer
// without touching the source when it can, else repositions the source on a
// capacity boundary through seekRaw and refills.
class TV_EXPORT PBufferedSeekableStream : public PBufferedStream
{
public:
    PBufferedSeekableStream(const char* name, const char* path, int32_t mode, uint64_t requestedSize, bool aligned)
        : PBufferedStream(name, path, mode, requestedSize, aligned)
    {
    }

    uint64_t getSize() override = 0;
    // The source position less the buffered bytes not yet read, plus the
    // pending bytes not yet written.
    uint64_t tell() override;
    // A target outside 0..getSize answers false with nothing moved; false
    // too when seekRaw fails. Pending bytes are flushed first.
    bool seek(int64_t offset, uint64_t* position, int32_t origin) override;

protected:
    PBufferedSeekableStream(const char* name, const char* path, int32_t mode, uint64_t requestedSize, bool aligned,
                            NoBuffer tag)
        : PBufferedStream(name, path, mode, requestedSize, aligned, tag)
    {
    }

    // The source's own position.
    virtual uint64_t tellRaw() = 0;
    // Moves the source to an absolute position; false by default.
    virtual bool seekRaw(uint64_t position);
};

class PResourceType;

// Opens a stream for a file name at a location; null when it cannot.
using PResourceOpenCallback = PStream* (*)(const char* fileName, const char* location, bool wrap, int32_t direction,
                                           void* userData);
// Answers the stream itself, a new stream around it (which then owns it), or
// null to refuse it (the caller then destroys the stream).
using PResourceWrapCallback = PStream* (*)(PStream* stream);

// An entry of the stream-opener list: an opener for locations that begin
// with its prefix, or (prefix null) a wrapper that may put a stream around
// every stream opened with wrapping. The list is built during start-up and
// read without a lock; entries are not owned.
class TV_EXPORT PResourceType : public PNamedSemantic<PResourceType>
{
public:
    constexpr PResourceType(const char* prefix, PResourceOpenCallback open, void* userData, PResourceWrapCallback wrap)
        : PNamedSemantic<PResourceType>(prefix), m_open(open), m_userData(userData), m_wrap(wrap)
    {
    }

    // Wrapping passes openStream makes at most.
    static constexpr uint32_t c_maxWrapPasses = 64;

    // Null for a wrapper.
    const char* getPrefix() const { return m_name; }

    // Puts the entry at the head of the list (no duplicate check; an entry
    // that is listed already stays where it is).
    void registerType();
    // Unlinks the entry when it is listed.
    void unregisterType();

    // The first entry, from the head, whose prefix begins location (exact,
    // case-sensitive) opens the stream. With wrap, a stream that is open
    // then passes through every wrapper in list order, pass after pass until
    // a pass changes nothing; a wrapper answering null makes the result null
    // and the stream so far is closed and destroyed. Null for no match or a
    // failed open; a stream that did not open comes back as it is (the
    // caller checks isOpen and destroys it).
    static PStream* openStream(const char* fileName, const char* location, bool wrap,
                               int32_t direction = PSTREAM_INPUT);
    // The wrapping passes of openStream for a stream opened elsewhere: the
    // stream itself or the outermost wrapper (which owns it); null when a
    // wrapper refused it (the stream is then closed and destroyed).
    static PStream* wrapStream(PStream* stream);

private:
    PResourceOpenCallback m_open;
    void* m_userData;
    PResourceWrapCallback m_wrap;
};

} // namespace PSSG
