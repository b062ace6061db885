// uioFileReader.h
// A byte stream over an open uioFile, made by a file system's createReader;
// data readers, log writers and database savers use it. Also home of the
// whole-file loads (a named file read in the background into an I/O
// allocator buffer) and of the gzip helpers. The reader does not own its
// file: destroying a reader leaves the file open, close() closes it.
#pragma once

#include "common/commoncore/tvFileName.h"
#include "common/commoncore/tvString.h"
#include "common/utility/uio/uioOperationListener.h"

#include <cstdint>

namespace Tarvel
{
class uioFile;
class uioFileOperation;

// Receives the result of loadFileAsync: the buffer (an I/O allocator block
// that the receiver returns with uioAllocator::free; null on failure), the
// bytes read, where the file was found (null on failure) and the user data.
using uioFileLoadCallback = void (*)(void* buffer, uint64_t byteCount, const char* location, void* userData);

// Starts the asynchronous open of a file by name for a whole-file load, as
// uprPathResolver::openFileAsync does: returns the open operation (the
// caller releases it) or null when no mounted entry has the file, without
// calling the callback then; location receives where it was found.
using uioFileOpenFunction = uioFileOperation* (*)(const uioOperationOptions* options, CommonCore::tvFileNameRef name,
                                                  CommonCore::tvString* location);

// The reader's default opener: uprPathResolver::openFileAsync. The path
// resolver sits above the file layer, so it defines this
// (uprPathResolver.cpp); the reader only calls it.
uioFileOperation* uioOpenThroughPathResolver(const uioOperationOptions* options, CommonCore::tvFileNameRef name,
                                             CommonCore::tvString* location);

class uioFileReader
{
public:
    // Smallest gzip member: 10 header bytes and the 8-byte trailer.
    static constexpr uint64_t c_gzipMinimumLength = 18;
    // Deflate cannot expand data by more than 1032:1 (a run of 258 bytes in
    // two bits), so a trailer claiming more than that is corrupt.
    static constexpr uint64_t c_deflateMaximumRatio = 1032;

    // file is borrowed (see the header comment); priority is used for every
    // operation the reader issues. name and folder are copied.
    uioFileReader(uioFile* file, uioEPriority priority, const char* name, const char* folder, bool readFlag,
                  uint32_t bufferSize, bool unbuffered);
    virtual ~uioFileReader();
    uioFileReader(const uioFileReader&) = delete;
    uioFileReader& operator=(const uioFileReader&) = delete;

    // Readers live on the engine heap.
    static void* operator new(size_t size);
    static void operator delete(void* block);

    // Stream operations. Each answers 0, null or false when the reader has no
    // file (after close). Callers serialise them: a reader is not shared.
    virtual bool isOpen() const;
    virtual uint64_t size();
    virtual uint64_t position();
    // Reads at the current position; returns the bytes read (0 on failure:
    // the result code is not reported). Requests smaller than the reader's
    // buffer are served from it, refilled by one read of the file: readers
    // that take small pieces (PStream::readAll takes 2 KiB) would otherwise
    // make a trip through the media driver for each.
    virtual uint64_t read(void* buffer, uint64_t size);
    virtual bool write(const void* data, uint64_t size);
    virtual bool seekFromStart(uint64_t offset);
    virtual bool seekFromCurrent(int64_t offset);
    // Closes the file; afterwards the reader has none.
    virtual bool close();
    virtual bool isValid() const { return isOpen(); }

    uioFile* getFile() const { return m_file; }
    uioEPriority getPriority() const { return m_priority; }
    const char* getName() const { return m_name.c_str(); }
    const char* getFolder() const { return m_folder.c_str(); }
    bool isReading() const { return m_readFlag; }
    bool isUnbuffered() const { return m_unbuffered; }
    uint32_t getBufferSize() const { return m_bufferSize; }
    // Seconds spent in read, summed.
    double getReadTime() const { return m_readTime; }

    // ---- Whole-file loads ---------------------------------------------------
    // Reads the named file whole, in the background, into a class-0 buffer
    // of the I/O allocator and calls callback exactly once: on the media
    // driver's thread with (buffer, bytes read, location, userData), or at
    // once with (null, 0, null, userData) when the load cannot start (no
    // file layer, no such file). A failed open or read also ends in
    // (null, 0, null, userData): a buffer is handed over only with data.
    // A file larger than maxBytes (the caller's limit for its kind of file)
    // is refused when it has been opened, before any buffer is taken, with a
    // warning that names it. Any thread. A load cannot be withdrawn.
    static void loadFileAsync(const CommonCore::tvFileName& fileName, uint64_t maxBytes, uioEPriority priority,
                              void* userData, uioFileLoadCallback callback);
    // The function that opens files for loadFileAsync: the path resolver's
    // openFileAsync by default. Tests install their own; null restores the
    // default.
    static void setFileOpenFunction(uioFileOpenFunction function);
    // Loads in flight (started, callback not yet called).
    static uint32_t getPendingLoadCount();

    // ---- gzip ---------------------------------------------------------------
    // True when data starts like a gzip image: the magic 1F 8B, and at least
    // c_gzipMinimumLength bytes.
    static bool isGzipImage(const void* data, uint64_t length);
    // True when data is a gzip image whose trailer size is acceptable: at
    // most getGzipSizeLimit(length, maxSize), maxSize being the caller's
    // budget for the inflated data. *size is then the uncompressed size,
    // else 0 (also for a gzip image whose size is refused: such data must
    // not be used as if it were not compressed).
    static bool getGzipSize(const void* data, uint64_t length, uint64_t maxSize, uint64_t* size);
    // The largest uncompressed size accepted for a gzip image of length
    // bytes: what deflate can produce from it, and no more than maxSize.
    static uint64_t getGzipSizeLimit(uint64_t length, uint64_t maxSize);
    // Inflates a whole zlib or gzip image into destination in one call. True
    // only when the stream ended and produced exactly destinationSize bytes;
    // false for corrupt, truncated or mis-sized data (the destination's
    // contents are then undefined).
    static bool inflateBuffer(const void* source, uint64_t sourceSize, void* destination, uint64_t destinationSize);

private:
    // Gives the file position back to the first byte not yet consumed and
    // empties the buffer: before anything but a read touches the file.
    void dropReadBuffer();

    uioFile* m_file;
    uioEPriority m_priority;
    CommonCore::tvString m_name;
    CommonCore::tvString m_folder;
    bool m_readFlag;
    bool m_unbuffered;
    uint32_t m_bufferSize;
    double m_readTime = 0.0;
    // Read-ahead of m_bufferSize bytes (engine heap, made at the first small
    // read; not for unbuffered files): bytes [m_bufferNext, m_bufferFilled)
    // lie ahead of the caller, and the file's own position is past them.
    uint8_t* m_buffer = nullptr;
    uint32_t m_bufferNext = 0;
    uint32_t m_bufferFilled = 0;
};

} // namespace Tarvel
