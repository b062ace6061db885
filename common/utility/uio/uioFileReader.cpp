// uioFileReader.cpp
#include "common/utility/uio/uioFileReader.h"

#include "common/commoncore/tvError.h"
#include "common/utility/uio/uioFileSystemInterface.h"
#include "common/utility/uio/uioIOBuffer.h"
#include "common/utility/uio/uioUtilityFileIO.h"
#include "scenegraph/os/PSSGMemorySystem.h"
#include "scenegraph/os/PSSGOS.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>

namespace Tarvel
{
// ---- Stream operations -------------------------------------------------------

uioFileReader::uioFileReader(uioFile* file, uioEPriority priority, const char* name, const char* folder, bool readFlag,
                             uint32_t bufferSize, bool unbuffered)
    : m_file(file), m_priority(priority), m_name(name), m_folder(folder), m_readFlag(readFlag),
      m_unbuffered(unbuffered), m_bufferSize(bufferSize)
{
}

uioFileReader::~uioFileReader() { PSSG::PFree(m_buffer); }

void* uioFileReader::operator new(size_t size) { return PSSG::PMalloc(size); }

void uioFileReader::operator delete(void* block) { PSSG::PFree(block); }

bool uioFileReader::isOpen() const { return m_file != nullptr; }

uint64_t uioFileReader::size()
{
    uint64_t result = 0;
    if (m_file == nullptr || uioUtilityFileIO::getFileSize(m_file, &result) != UIO_SUCCESS)
        return 0;
    return result;
}

uint64_t uioFileReader::position()
{
    uint64_t result = 0;
    if (m_file == nullptr || uioUtilityFileIO::tellFile(m_file, &result) != UIO_SUCCESS)
        return 0;
    // The file's own position lies past the read-ahead, so the unread part is subtracted. After a
    // 100-byte read from offset 0 that filled a 4096-byte buffer, the file stands at 4096 and this
    // gives 4096 - 3996 = 100.
    return result - (m_bufferFilled - m_bufferNext);
}

void uioFileReader::dropReadBuffer()
{
    // The count must be taken before the indices are cleared. With 4096 bytes filled and 100
    // consumed, ahead is 3996 and the file moves back to 100. The cast comes before the minus sign
    // because negating the unsigned value would wrap to a large forward seek.
    const uint32_t ahead = m_bufferFilled - m_bufferNext;
    m_bufferNext = m_bufferFilled = 0;
    if (ahead != 0 && m_file != nullptr)
        uioUtilityFileIO::seekFile(m_file, -static_cast<int64_t>(ahead), UIO_SEEK_CURRENT);
}

uint64_t uioFileReader::read(void* buffer, uint64_t size)
{
    if (m_file == nullptr)
        return 0;
    uioOperationOptions options;
    options.priority = m_priority;
    const double start = PSSG::PSSGOS::getElapsedTime();
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint64_t count = 0;
    // What the read-ahead holds first.
    const uint32_t ahead = m_bufferFilled - m_bufferNext;
    if (ahead != 0)
    {
        // A request that fits in the read-ahead ends here without touching the file; a larger one
        // empties it, so the file then stands exactly at the next byte wanted.
        const uint32_t taken = size < ahead ? static_cast<uint32_t>(size) : ahead;
        std::memcpy(out, m_buffer + m_bufferNext, taken);
        m_bufferNext += taken;
        count = taken;
    }
    if (count < size)
    {
        const uint64_t rest = size - count;
        // Large remainders go straight into the caller's memory. With a 4096-byte buffer and 96
        // bytes ahead, a request for 5000 copies 96 and reads 4904 directly, while a request for
        // 200 copies 96 and refills the buffer for the other 104.
        if (rest >= m_bufferSize || m_unbuffered || m_bufferSize == 0)
        {
            uint64_t got = 0;
            uioUtilityFileIO::readFile(&options, m_file, out + count, rest, UIO_CURRENT_POSITION, &got);
            count += got;
        }
        else
        {
            // Refilled without the heap's fill pattern: the file's bytes go
            // over it at once.
            if (m_buffer == nullptr)
                m_buffer = static_cast<uint8_t*>(PSSG::PMallocNoFill(m_bufferSize));
            uint64_t got = 0;
            // If the buffer could not be allocated, got stays 0 and the call returns just what the
            // read-ahead supplied.
            if (m_buffer != nullptr)
                uioUtilityFileIO::readFile(&options, m_file, m_buffer, m_bufferSize, UIO_CURRENT_POSITION, &got);
            m_bufferFilled = static_cast<uint32_t>(got);
            // Near the end of the file the refill can be shorter than the request: with 104 bytes
            // wanted and 50 read, 50 are taken and the read comes back short.
            const uint32_t taken = rest < got ? static_cast<uint32_t>(rest) : static_cast<uint32_t>(got);
            std::memcpy(out + count, m_buffer, taken);
            m_bufferNext = taken;
            count += taken;
        }
    }
    m_readTime += PSSG::PSSGOS::getElapsedTime() - start;
    return count;
}

bool uioFileReader::write(const void* data, uint64_t size)
{
    if (m_file == nullptr)
        return false;
    // The file stands past the read-ahead, so without this a write at the current position would
    // land beyond the bytes the caller has consumed.
    dropReadBuffer();
    uioOperationOptions options;
    options.priority = m_priority;
    return uioUtilityFileIO::writeFile(&options, m_file, data, size) == UIO_SUCCESS;
}

bool uioFileReader::seekFromStart(uint64_t offset)
{
    // seekFile takes a signed offset, and a value above INT64_MAX would turn negative in the cast.
    if (m_file == nullptr || offset > uint64_t(INT64_MAX))
        return false;
    dropReadBuffer();
    return uioUtilityFileIO::seekFile(m_file, static_cast<int64_t>(offset), UIO_SEEK_BEGIN) == UIO_SUCCESS;
}

bool uioFileReader::seekFromCurrent(int64_t offset)
{
    if (m_file == nullptr)
        return false;
    // Makes the offset count from the caller's position. With 100 of 4096 buffered bytes consumed,
    // a seek of +50 must reach 150, not 4146.
    dropReadBuffer();
    return uioUtilityFileIO::seekFile(m_file, offset, UIO_SEEK_CURRENT) == UIO_SUCCESS;
}

bool uioFileReader::close()
{
    if (m_file == nullptr)
        return false;
    uioOperationOptions options;
    options.priority = m_priority;
    // The read-ahead is discarded without seeking back, since the file is about to be freed.
    m_bufferNext = m_bufferFilled = 0;
    // The close frees the file whatever its result.
    const uioEResult result = uioUtilityFileIO::closeFile(&options, m_file);
    m_file = nullptr;
    return result == UIO_SUCCESS;
}

// ---- Whole-file loads ----------------------------------------------------------
// Each load is a request in one process-wide list. Two steps may finish in
// either order on different threads: the starter returning from the call
// that submitted an operation, and that operation's completion. A countdown
// of two lets whichever comes second carry the load on, so no step touches
// a request that the other has already finished and freed.

namespace
{
// State of one load, created by loadFileAsync and destroyed by finishRequest. The operations'
// callbacks find it through their user data, so it must outlive both the open and the read.
struct uioFileLoadRequest
{
    uioFileLoadRequest* prev;
    uioFileLoadRequest* next;
    uioEPriority priority;
    uioFileLoadCallback callback;
    void* userData;
    CommonCore::tvFileName name;
    uint64_t maxBytes; // larger files are refused before anything is read
    CommonCore::tvString location;
    // Null until the open succeeds; from then on the request owns it and finishRequest closes it.
    uioFile* file;
    uioFileOperation* pending; // the read, once its submission returned
    // Set by provideReadBuffer; passes to the load's callback on success and goes back to the
    // allocator on failure.
    void* buffer;
    uint64_t readSize;
    uint64_t bytesRead;
    uioEResult result; // of the step that just completed
    // Set to 2 twice, first for the open and again for the read.
    std::atomic<int32_t> countdown;
};

uioFileLoadRequest* s_requests = nullptr; // guarded by uioAllocator::s_requestListLock
// Length of the list, changed under the same lock as the links.
uint32_t s_requestCount = 0;

uioFileOpenFunction s_openFunction = &uioOpenThroughPathResolver;

// Takes the request out of the list without freeing it. One with no predecessor is the head, so
// s_requests itself has to move on.
void unlinkRequest(uioFileLoadRequest* request)
{
    PSSG::PCriticalSectionSemaphoreLock guard(uioAllocator::s_requestListLock);
    if (request->prev != nullptr)
        request->prev->next = request->next;
    else
        s_requests = request->next;
    if (request->next != nullptr)
        request->next->prev = request->prev;
    --s_requestCount;
}

// Ends a load: the callback gets the buffer only with a successful read.
void finishRequest(uioFileLoadRequest* request, bool success)
{
    // Done before the callback runs, so a pending count taken inside the callback no longer
    // includes this load.
    unlinkRequest(request);
    if (request->pending != nullptr)
        request->pending->release();
    if (request->file != nullptr)
    {
        uioOperationOptions options;
        options.priority = UIO_PRIORITY_NORMAL;
        // The close is started but not waited for, as this may run inside an operation's
        // completion callback. Our reference can go at once because the driver holds its own until
        // the close completes.
        if (uioFileOperation* close = uioUtilityFileIO::closeFileAsync(&options, request->file))
            close->release();
    }
    if (success)
    {
        // The buffer now belongs to the receiver, but the location text lives in the request and
        // is valid only during this call.
        request->callback(request->buffer, request->bytesRead, request->location.c_str(), request->userData);
    }
    else
    {
        if (request->buffer != nullptr && uioAllocator::s_instance != nullptr)
            uioAllocator::s_instance->free(request->buffer);
        request->callback(nullptr, 0, nullptr, request->userData);
    }
    // The request was built with placement new in engine heap memory, so it is destroyed and freed
    // in two steps.
    request->~uioFileLoadRequest();
    PSSG::PFree(request);
}

// Holds no state of its own: the load is found through the user data, so one instance serves
// concurrent reads.
class uioLoadReadCallback : public uioOperationCallback
{
public:
    bool provideReadBuffer(uioFileOperation*, void** buffer, void** userData) override
    {
        uioFileLoadRequest* request = static_cast<uioFileLoadRequest*>(*userData);
        uioAllocator* allocator = uioAllocator::s_instance;
        if (allocator == nullptr)
            return false;
        // Uses the size startRead computed, already rounded up to whole sectors for an unbuffered
        // file.
        void* block = allocator->allocate(request->readSize, request->file->m_isUnbuffered != 0, 0);
        if (block == nullptr)
            return false; // the budget is exhausted: asked again later
        request->buffer = block;
        *buffer = block;
        return true;
    }

    void onCompleted(uioFileOperation* operation, void** userData) override
    {
        uioFileLoadRequest* request = static_cast<uioFileLoadRequest*>(*userData);
        request->result = operation->getResultCode();
        request->bytesRead = operation->m_bytesRead;
        // fetch_sub returns the old value, so 1 means the starter has already counted down and
        // this side finishes the load. On 2 the starter will do it and may free the request at any
        // moment, so nothing may touch it after this line. The result and byte count are stored
        // first so that the other thread sees them.
        if (request->countdown.fetch_sub(1, std::memory_order_acq_rel) == 1)
            finishRequest(request, request->result == UIO_SUCCESS);
    }
};

uioLoadReadCallback s_readCallback;

// The open has completed and the starter has returned: read the file whole.
void startRead(uioFileLoadRequest* request)
{
    if (request->result != UIO_SUCCESS || request->file == nullptr)
    {
        finishRequest(request, false);
        return;
    }
    uioFile* file = request->file;
    // Compared before sector rounding, so a file of exactly maxBytes is accepted even if its
    // buffer becomes larger.
    if (file->m_size > request->maxBytes)
    {
        TV_WARNING_MSG("File %s%s is %llu bytes, more than the %llu its loader accepts; not read",
                       request->location.c_str() != nullptr ? request->location.c_str() : "",
                       request->name.c_str() != nullptr ? request->name.c_str() : "",
                       static_cast<unsigned long long>(file->m_size),
                       static_cast<unsigned long long>(request->maxBytes));
        finishRequest(request, false);
        return;
    }
    uint64_t readSize = file->m_size;
    if (file->m_isUnbuffered != 0 && file->m_fileSystem != nullptr)
    {
        // Unbuffered reads move whole sectors.
        const uint64_t sector = file->m_fileSystem->getSectorSize();
        // Rounds up: 5000 bytes with 4096-byte sectors give (5000 + 4095) / 4096 = 2 sectors, or
        // 8192 bytes. A sector size of 0 leaves the size as it is.
        if (sector != 0)
            readSize = (readSize + sector - 1) / sector * sector;
    }
    request->readSize = readSize;
    // The countdown and readSize must be set before the read is submitted, because its callbacks
    // can run on another thread before readFileAsync returns.
    request->countdown.store(2, std::memory_order_release);

    uioOperationOptions options;
    options.priority = request->priority;
    options.callback = &s_readCallback;
    options.userData = request;
    uioFileOperation* read = uioUtilityFileIO::readFileAsync(&options, file, nullptr, readSize, UIO_CURRENT_POSITION);
    // Null is taken to mean that nothing was queued: no completion will count down, so the load
    // ends here directly.
    if (read == nullptr)
    {
        finishRequest(request, false);
        return;
    }
    // Stored before counting down, so whichever side finishes the load finds the reference it has
    // to release.
    request->pending = read;
    if (request->countdown.fetch_sub(1, std::memory_order_acq_rel) == 1)
        finishRequest(request, request->result == UIO_SUCCESS);
}

class uioLoadOpenCallback : public uioOperationCallback
{
public:
    void onCompleted(uioFileOperation* operation, void** userData) override
    {
        uioFileLoadRequest* request = static_cast<uioFileLoadRequest*>(*userData);
        request->result = operation->getResultCode();
        // The request takes the opened file over from the operation, which the starter may already
        // have released.
        request->file = request->result == UIO_SUCCESS ? operation->m_openedFile : nullptr;
        if (request->countdown.fetch_sub(1, std::memory_order_acq_rel) == 1)
            startRead(request);
    }
};

uioLoadOpenCallback s_openCallback;
} // namespace

void uioFileReader::setFileOpenFunction(uioFileOpenFunction function)
{
    // The pointer is read once as each load starts, so loads already under way are unaffected.
    s_openFunction = function != nullptr ? function : &uioOpenThroughPathResolver;
}

uint32_t uioFileReader::getPendingLoadCount()
{
    // The lock may not exist yet, and then no load can have been started, since loadFileAsync
    // refuses without it.
    if (uioAllocator::s_requestListLock == nullptr)
        return 0;
    PSSG::PCriticalSectionSemaphoreLock guard(uioAllocator::s_requestListLock);
    return s_requestCount;
}

void uioFileReader::loadFileAsync(const CommonCore::tvFileName& fileName, uint64_t maxBytes, uioEPriority priority,
                                  void* userData, uioFileLoadCallback callback)
{
    // Without a callback nobody could take over the buffer, so no load is started.
    if (callback == nullptr)
        return;
    if (uioAllocator::s_instance == nullptr || uioAllocator::s_requestListLock == nullptr)
    {
        callback(nullptr, 0, nullptr, userData);
        return;
    }

    void* memory = PSSG::PMalloc(sizeof(uioFileLoadRequest));
    uioFileLoadRequest* request = new (memory) uioFileLoadRequest();
    request->prev = nullptr;
    request->next = nullptr;
    request->priority = priority;
    request->callback = callback;
    request->userData = userData;
    request->name = fileName;
    request->maxBytes = maxBytes;
    request->file = nullptr;
    request->pending = nullptr;
    request->buffer = nullptr;
    request->readSize = 0;
    request->bytesRead = 0;
    request->result = UIO_ERROR_UNKNOWN;
    request->countdown.store(2, std::memory_order_release);
    {
        // Links the new request at the head. The lock covers only the linking and is released
        // before the open starts.
        PSSG::PCriticalSectionSemaphoreLock guard(uioAllocator::s_requestListLock);
        request->next = s_requests;
        if (s_requests != nullptr)
            s_requests->prev = request;
        s_requests = request;
        ++s_requestCount;
    }

    uioOperationOptions options;
    options.priority = priority;
    options.callback = &s_openCallback;
    options.userData = request;
    // The request stays ours until the countdown below, so the resolver may
    // fill its location even when the open completes at once.
    uioFileOperation* open = s_openFunction(&options, CommonCore::tvFileNameRef(fileName), &request->location);
    // The opener calls no callback when it returns null, so the countdown is skipped and failure
    // is reported on the calling thread.
    if (open == nullptr)
    {
        finishRequest(request, false);
        return;
    }
    // The operation is not needed here again: its completion copies the result and file into the
    // request, and the driver's own reference keeps it alive until then.
    open->release();
    // If the open has already completed, this thread starts the read; otherwise the open's
    // callback will, and the request must not be touched after this line.
    if (request->countdown.fetch_sub(1, std::memory_order_acq_rel) == 1)
        startRead(request);
}

} // namespace Tarvel
