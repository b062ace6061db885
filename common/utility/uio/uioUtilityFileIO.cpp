/*
 * Turns file requests into reference-counted operations, hands them to the media driver of the
 * file or file system, and owns the lists of drivers and file systems. An asynchronous function
 * returns null only when its operation cannot be allocated; other early failures come back as an
 * operation already completed with an error, which the caller releases as usual. The synchronous
 * twins submit the same operations with a uioSyncWaiter as callback, wait, copy the result out and
 * release. Sub-files are resolved here: their opens and closes complete at once, and their reads
 * become reads of the parent. Size, seek and tell bypass the queues.
 */
#include "common/utility/uio/uioUtilityFileIO.h"

#include "common/commoncore/tvMemory.h"
#include "common/utility/uio/uioFileSystemInterface.h"
#include "common/utility/uio/uioFileSystemMemoryCache.h"
#include "common/utility/uio/uioIOBuffer.h"
#include "common/utility/uio/uioMediaDriver.h"
#include "scenegraph/os/PSSGMemorySystem.h"
#include "scenegraph/os/PSSGOS.h"

namespace Tarvel
{
namespace
{
// The callback of a synchronous twin: signals an event when the operation
// completes. A read without a buffer asks the caller's own callback.
class uioSyncWaiter : public uioOperationCallback
{
public:
    explicit uioSyncWaiter(uioOperationCallback* forward) : m_forward(forward)
    {
        // A failed creation is not reported: the null handle makes wait poll the operation
        // instead.
        if (PSSG::PSSGOS::createEvent(&m_event) != 0)
            m_event = nullptr;
    }
    ~uioSyncWaiter() override
    {
        if (m_event != nullptr)
            PSSG::PSSGOS::destroyEvent(m_event);
    }

    bool provideReadBuffer(uioFileOperation* operation, void** buffer, void** userData) override
    {
        // With no callback to forward to, the answer is false, which means "ask again later";
        // readFile therefore refuses a read that has neither buffer nor callback before it submits
        // anything.
        return m_forward != nullptr && m_forward->provideReadBuffer(operation, buffer, userData);
    }
    // May run before wait is called, on the caller's own thread, when the operation is completed
    // without being queued or its driver is the immediate one.
    void onCompleted(uioFileOperation*, void**) override
    {
        if (m_event != nullptr)
            PSSG::PSSGOS::setEvent(m_event);
    }

    // Returns once the operation has completed.
    void wait(uioFileOperation* operation)
    {
        if (m_event != nullptr)
            PSSG::PSSGOS::waitEvent(m_event);
        else
            operation->wait(); // no event: poll the done flag
    }

private:
    uioOperationCallback* m_forward;
    Platform::plHandle m_event = nullptr;
};

// The options of a synchronous twin: the caller's, with the waiter as
// callback.
uioOperationOptions waiterOptions(const uioOperationOptions* options, uioSyncWaiter* waiter)
{
    // Priority and user data stay the caller's, so a forwarded buffer request still carries the
    // caller's user data. The caller's own onQueued and onCompleted are not called for a
    // synchronous function, since the waiter replaces the callback and forwards buffer requests
    // only.
    uioOperationOptions copy = options != nullptr ? *options : uioOperationOptions();
    copy.callback = waiter;
    return copy;
}

uioOperationCallback* callbackOf(const uioOperationOptions* options)
{
    return options != nullptr ? options->callback : nullptr;
}

// Completes an operation on the calling thread and hands it back.
uioFileOperation* completeNow(uioFileOperation* operation, uioEResult result)
{
    // No driver reference has been added at this point, so the caller's reference is the only one
    // left to release.
    operation->complete(result);
    return operation;
}

// The driver that serves a file: its own, else its file system's.
uioMediaDriver* driverOf(const uioFile* file)
{
    // A file's own driver takes precedence over the one its file system names; the result is null
    // when neither exists, which submitTo turns into an error.
    if (file->m_driver != nullptr)
        return file->m_driver;
    return file->m_fileSystem != nullptr ? file->m_fileSystem->getMediaDriver() : nullptr;
}

// Queues an operation on a file system's driver; 12 when it has none.
uioFileOperation* submitTo(uioFileOperation* operation, uioMediaDriver* driver)
{
    if (driver == nullptr)
        return completeNow(operation, UIO_ERROR_NOT_SUPPORTED);
    uioUtilityFileIO::submit(operation, driver);
    // The operation may already be complete here. It can still be returned because the caller's
    // reference, separate from the driver's, keeps it alive.
    return operation;
}

// Runs an operation that names a file system and a path (open, make
// directory, get attributes) up to its submission.
uioFileOperation* submitPathOperation(uioFileOperation* operation, uioFileSystemInterface* fileSystem, const char* path)
{
    // Set before the checks, so that even a failed operation tells which file system it was aimed
    // at.
    operation->m_fileSystem = fileSystem;
    if (fileSystem == nullptr || path == nullptr)
        return completeNow(operation, UIO_ERROR_NULL_POINTER);
    if (!operation->setPath(path))
        return completeNow(operation, UIO_ERROR_UNKNOWN);
    return submitTo(operation, fileSystem->getMediaDriver());
}

// Waits for an operation of a synchronous twin and gives its result.
uioEResult finishSync(uioFileOperation* operation, uioSyncWaiter& waiter)
{
    waiter.wait(operation);
    // Read while the caller still holds its reference; the twins release the operation only after
    // this.
    return operation->getResultCode();
}
} // namespace

// ---- The module ---------------------------------------------------------------

uioUtilityFileIO::uioUtilityFileIO() : PSSG::PUtilityRegistration(c_name, c_order) {}

uioUtilityFileIO::~uioUtilityFileIO()
{
    // Leaves no driver thread running past the module.
    stop();
}

uioUtilityFileIO& uioUtilityFileIO::getInstance()
{
    // Built on the first call; its destructor runs at program exit and stops the module if it is
    // still started.
    static uioUtilityFileIO s_instance;
    return s_instance;
}

PSSG::PResult uioUtilityFileIO::start()
{
    // A second start changes nothing, so the cache and its driver are not registered twice.
    if (m_started)
        return PSSG::PE_RESULT_NO_ERROR;
    PSSG::PKeptMemoryScope kept("the file layer's memory cache and allocator live until the file layer stops");
    uioImmediateMediaDriver* driver = new uioImmediateMediaDriver("Memory Cache");
    if (driver == nullptr)
        return PSSG::PE_RESULT_OUT_OF_MEMORY;
    // The driver comes first because the memory cache is constructed with a pointer to it.
    registerMediaDriver(driver);
    uioMemoryCache* cache = new uioMemoryCache(driver);
    if (cache == nullptr)
        return PSSG::PE_RESULT_OUT_OF_MEMORY;
    registerFileSystem(cache);
    // A shortcut only: the cache is owned through m_fileSystems, and stop deletes it there and
    // merely clears this pointer.
    m_memoryCache = cache;
    uioAllocator::startAllocator();
    m_started = true;
    return PSSG::PE_RESULT_NO_ERROR;
}

PSSG::PResult uioUtilityFileIO::stop()
{
    if (!m_started)
        return PSSG::PE_RESULT_NO_ERROR;
    // Every driver is asked before any is waited for, so that the threads drain their queues side
    // by side rather than one after another.
    for (uioMediaDriver* driver = m_drivers; driver != nullptr; driver = driver->getNext())
        driver->requestStop();
    while (m_drivers != nullptr)
    {
        uioMediaDriver* driver = m_drivers;
        // The next link is taken before the driver that holds it is deleted.
        m_drivers = driver->getNext();
        driver->waitForThread();
        // waitForThread must come first: shutdown closes the lock and events that a running thread
        // still uses.
        driver->shutdown();
        delete driver;
    }
    // The allocator goes after the drivers: reads still queued at stop are
    // finished and may need buffers.
    uioAllocator::stopAllocator();
    // File systems go last, since operations still queued at stop run against them until the
    // driver threads have ended.
    while (m_fileSystems != nullptr)
    {
        uioFileSystemInterface* fileSystem = m_fileSystems;
        m_fileSystems = fileSystem->getNext();
        fileSystem->shutdown();
        delete fileSystem;
    }
    m_memoryCache = nullptr;
    m_started = false;
    return PSSG::PE_RESULT_NO_ERROR;
}

PSSG::PResult uioUtilityFileIO::registerMediaDriver(uioMediaDriver* driver)
{
    if (driver == nullptr)
        return PSSG::PE_RESULT_NULL_POINTER_ARGUMENT;
    // From here the module's list holds the driver, even if initialize or startThread then fails:
    // stop deletes whatever is listed, so the caller must not delete it too.
    driver->setNext(m_drivers);
    m_drivers = driver;
    const PSSG::PResult result = driver->initialize();
    if (result != 0)
        return result;
    // The thread starts only after initialize has made the lock's events and the overlapped slots
    // that it works with.
    return driver->startThread();
}

uioEResult uioUtilityFileIO::registerFileSystem(uioFileSystemInterface* fileSystem)
{
    if (fileSystem == nullptr)
        return UIO_ERROR_NULL_POINTER;
    // Listed before it is initialized, as with drivers: a file system whose initialize fails still
    // belongs to the list and is shut down and deleted by stop.
    fileSystem->setNext(m_fileSystems);
    m_fileSystems = fileSystem;
    return fileSystem->initialize();
}

// Both pointers must be valid. The order matters: the reference, the driver and the onQueued call
// all come before queueOperation, because the driver may run, complete and release the operation
// before that call returns. Afterwards only a caller with a reference of its own may touch the
// operation.
void uioUtilityFileIO::submit(uioFileOperation* operation, uioMediaDriver* driver)
{
    operation->addRef(); // the driver's, released once it has completed the operation
    operation->m_driver = driver;
    operation->notifyQueued();
    driver->queueOperation(operation);
}

// ---- Open -----------------------------------------------------------------------

uioFileOperation* uioUtilityFileIO::openFileAsync(const uioOperationOptions* options,
                                                  uioFileSystemInterface* fileSystem, const char* path, uint32_t mode,
                                                  uint32_t shared)
{
    uioFileOperation* operation = new uioFileOperation(options, UIO_OPERATION_OPEN);
    if (operation == nullptr)
        return nullptr;
    // Filled in before submission, since another thread may start on the operation as soon as it
    // is queued.
    operation->m_mode = mode;
    operation->m_shared = shared;
    return submitPathOperation(operation, fileSystem, path);
}

uioEResult uioUtilityFileIO::openFile(const uioOperationOptions* options, uioFileSystemInterface* fileSystem,
                                      const char* path, uint32_t mode, uint32_t shared, uioFile** file)
{
    if (file == nullptr)
        return UIO_ERROR_NULL_POINTER;
    *file = nullptr;
    // Nothing to forward to: only reads ask for a buffer.
    uioSyncWaiter waiter(nullptr);
    const uioOperationOptions local = waiterOptions(options, &waiter);
    uioFileOperation* operation = openFileAsync(&local, fileSystem, path, mode, shared);
    if (operation == nullptr)
        return UIO_ERROR_UNKNOWN;
    const uioEResult result = finishSync(operation, waiter);
    // Taken before release, which may destroy the operation. From then on the file is the caller's
    // to close.
    if (result == UIO_SUCCESS)
        *file = operation->m_openedFile;
    operation->release();
    return result;
}

uioFileOperation* uioUtilityFileIO::openSubFileAsync(const uioOperationOptions* options, uioFile* parent,
                                                     uint64_t baseOffset, uint64_t size)
{
    uioFileOperation* operation = new uioFileOperation(options, UIO_OPERATION_OPEN);
    if (operation == nullptr)
        return nullptr;
    operation->m_file = parent;
    operation->m_offset = baseOffset;
    operation->m_size = size;
    if (parent == nullptr)
        return completeNow(operation, UIO_ERROR_INVALID_HANDLE);
    operation->m_fileSystem = parent->m_fileSystem;
    // Sub-file reads give the parent explicit offsets and leave its current position out of it, so
    // several sub-files can use one parent. Only a parent opened as shared is accepted.
    if (parent->m_isShared == 0)
        return completeNow(operation, UIO_ERROR_NEEDS_SHARED);
    // A range whose end does not fit in 64 bits would make reads wrap.
    if (baseOffset + size < baseOffset)
        return completeNow(operation, UIO_ERROR_SEEK_OUT_OF_BOUNDS);

    uioSubFile* subFile = static_cast<uioSubFile*>(TV_ALLOC(sizeof(uioSubFile), "uioSubFile"));
    // The file is created only when the sub-file record exists, so the one test below covers both
    // allocations.
    uioFile* file = subFile != nullptr ? new uioFile() : nullptr;
    if (file == nullptr)
    {
        TV_FREE(subFile);
        return completeNow(operation, UIO_ERROR_UNKNOWN);
    }
    // The parent is referenced, not owned: closing the sub-file leaves it open, and it must stay
    // open for as long as the sub-file is read.
    subFile->parent = parent;
    subFile->baseOffset = baseOffset;
    subFile->position = 0;
    file->m_handle = subFile;
    file->m_size = size;
    // Copied although reads go through the parent, because getFileSize rejects a file without a
    // file system before it looks at anything else.
    file->m_fileSystem = parent->m_fileSystem;
    file->m_priority = parent->m_priority;
    // Tells the other functions that m_handle holds a uioSubFile, so they must test this flag
    // before passing the file on to a file system.
    file->m_isSubFile = 1;
    file->m_isUnbuffered = parent->m_isUnbuffered;
    operation->m_openedFile = file;
    return completeNow(operation, UIO_SUCCESS);
}

uioEResult uioUtilityFileIO::openSubFile(const uioOperationOptions* options, uioFile* parent, uint64_t baseOffset,
                                         uint64_t size, uioFile** file)
{
    if (file == nullptr)
        return UIO_ERROR_NULL_POINTER;
    *file = nullptr;
    uioSyncWaiter waiter(nullptr);
    const uioOperationOptions local = waiterOptions(options, &waiter);
    uioFileOperation* operation = openSubFileAsync(&local, parent, baseOffset, size);
    if (operation == nullptr)
        return UIO_ERROR_UNKNOWN;
    const uioEResult result = finishSync(operation, waiter);
    if (result == UIO_SUCCESS)
        *file = operation->m_openedFile;
    operation->release();
    return result;
}

// ---- Close ----------------------------------------------------------------------

uioFileOperation* uioUtilityFileIO::closeFileAsync(const uioOperationOptions* options, uioFile* file)
{
    uioFileOperation* operation = new uioFileOperation(options, UIO_OPERATION_CLOSE);
    if (operation == nullptr)
        return nullptr;
    operation->m_file = file;
    if (file == nullptr)
        return completeNow(operation, UIO_ERROR_INVALID_HANDLE);
    if (file->m_isSubFile != 0)
    {
        // Freed on the calling thread, without queuing. Reads submitted earlier are unaffected, as
        // they refer to the parent and an absolute offset. The record goes first because it is
        // reached through the file.
        TV_FREE(file->getSubFile());
        delete file;
        // The file no longer exists, so the completed operation must not point at it.
        operation->m_file = nullptr;
        return completeNow(operation, UIO_SUCCESS);
    }
    return submitTo(operation, driverOf(file));
}

uioEResult uioUtilityFileIO::closeFile(const uioOperationOptions* options, uioFile* file)
{
    uioSyncWaiter waiter(nullptr);
    const uioOperationOptions local = waiterOptions(options, &waiter);
    uioFileOperation* operation = closeFileAsync(&local, file);
    if (operation == nullptr)
        return UIO_ERROR_UNKNOWN;
    const uioEResult result = finishSync(operation, waiter);
    operation->release();
    return result;
}

// ---- Read and write -------------------------------------------------------------

uioFileOperation* uioUtilityFileIO::readFileAsync(const uioOperationOptions* options, uioFile* file, void* buffer,
                                                  uint64_t size, uint64_t offset)
{
    uioFileOperation* operation = new uioFileOperation(options, UIO_OPERATION_READ);
    if (operation == nullptr)
        return nullptr;
    operation->m_file = file;
    // Only the pointer is kept: the buffer must stay valid until the operation completes.
    operation->m_buffer = buffer;
    operation->m_size = size;
    operation->m_offset = offset;
    if (file == nullptr)
        return completeNow(operation, UIO_ERROR_INVALID_HANDLE);
    if (buffer == nullptr && operation->m_options.callback == nullptr)
        return completeNow(operation, UIO_ERROR_NULL_CALLBACK);
    if (file->m_isSubFile == 0)
        return submitTo(operation, driverOf(file));

    // A sub-file reads its parent at base offset + position; the count is
    // capped at what the range holds.
    uioSubFile* subFile = file->getSubFile();
    // Positions and explicit offsets both count from the start of the range, not of the parent.
    const uint64_t position = offset == UIO_CURRENT_POSITION ? subFile->position : offset;
    // Reading at or past the end is not an error: the operation succeeds without any I/O, and no
    // buffer is asked for.
    if (position >= file->m_size)
        return completeNow(operation, UIO_SUCCESS);
    const uint64_t left = file->m_size - position;
    // A limit of 0 means no cap, and cannot be mistaken for a real one because left is at least 1
    // here. In a range of 100 bytes at position 90, asking for 30 gives left 10 and limit 10;
    // asking for 5 gives limit 0, as the whole request fits.
    const uint64_t limit = left < size ? left : 0;
    // The position moves on at submission, not completion, so reads queued back to back cover
    // consecutive ranges. In the example it becomes 100 or 95. A read that fails later does not
    // move it back.
    if (offset == UIO_CURRENT_POSITION)
        subFile->position += limit != 0 ? limit : size;
    operation->m_file = subFile->parent;
    // Now absolute in the parent: base offset 1000 and position 90 read from 1090.
    operation->m_offset = subFile->baseOffset + position;
    operation->m_lengthLimit = limit;
    return submitTo(operation, driverOf(subFile->parent));
}

uioEResult uioUtilityFileIO::readFile(const uioOperationOptions* options, uioFile* file, void* buffer, uint64_t size,
                                      uint64_t offset, uint64_t* bytesRead)
{
    if (bytesRead != nullptr)
        *bytesRead = 0;
    // Without a buffer the caller's callback must provide one: the waiter
    // forwards the request to it.
    uioSyncWaiter waiter(callbackOf(options));
    // Tested here because readFileAsync cannot tell: it sees the waiter as callback, so its own
    // check would pass.
    if (buffer == nullptr && callbackOf(options) == nullptr)
        return UIO_ERROR_NULL_CALLBACK;
    const uioOperationOptions local = waiterOptions(options, &waiter);
    uioFileOperation* operation = readFileAsync(&local, file, buffer, size, offset);
    if (operation == nullptr)
        return UIO_ERROR_UNKNOWN;
    const uioEResult result = finishSync(operation, waiter);
    // Reported whatever the result is, and read before release gives the operation up.
    if (bytesRead != nullptr)
        *bytesRead = operation->m_bytesRead;
    operation->release();
    return result;
}

uioFileOperation* uioUtilityFileIO::writeFileAsync(const uioOperationOptions* options, uioFile* file, const void* data,
                                                   uint64_t size)
{
    uioFileOperation* operation = new uioFileOperation(options, UIO_OPERATION_WRITE);
    if (operation == nullptr)
        return nullptr;
    operation->m_file = file;
    // The data is not copied: it must stay valid and unchanged until the operation completes.
    operation->m_data = data;
    operation->m_size = size;
    if (file == nullptr)
        return completeNow(operation, UIO_ERROR_INVALID_HANDLE);
    // Sub-files are read-only.
    if (file->m_isSubFile != 0)
        return completeNow(operation, UIO_ERROR_NOT_SUPPORTED);
    return submitTo(operation, driverOf(file));
}

uioEResult uioUtilityFileIO::writeFile(const uioOperationOptions* options, uioFile* file, const void* data,
                                       uint64_t size)
{
    uioSyncWaiter waiter(nullptr);
    const uioOperationOptions local = waiterOptions(options, &waiter);
    uioFileOperation* operation = writeFileAsync(&local, file, data, size);
    if (operation == nullptr)
        return UIO_ERROR_UNKNOWN;
    const uioEResult result = finishSync(operation, waiter);
    operation->release();
    return result;
}

// ---- Directories and attributes -------------------------------------------------

uioEResult uioUtilityFileIO::makeDirectory(const uioOperationOptions* options, uioFileSystemInterface* fileSystem,
                                           const char* path)
{
    uioSyncWaiter waiter(nullptr);
    const uioOperationOptions local = waiterOptions(options, &waiter);
    uioFileOperation* operation = new uioFileOperation(&local, UIO_OPERATION_MAKE_DIRECTORY);
    if (operation == nullptr)
        return UIO_ERROR_UNKNOWN;
    // The returned pointer is the operation passed in, so it can be ignored. Early failures also
    // reach the waiter as a completed operation and need no separate path here.
    submitPathOperation(operation, fileSystem, path);
    const uioEResult result = finishSync(operation, waiter);
    operation->release();
    return result;
}

uioEResult uioUtilityFileIO::getAttributes(const uioOperationOptions* options, uioFileSystemInterface* fileSystem,
                                           const char* path, uprFileAttributes* attributes)
{
    // Refused before an operation exists, since the driver's side is handed this very pointer to
    // fill in.
    if (attributes == nullptr)
        return UIO_ERROR_NULL_POINTER;
    uioSyncWaiter waiter(nullptr);
    const uioOperationOptions local = waiterOptions(options, &waiter);
    uioFileOperation* operation = new uioFileOperation(&local, UIO_OPERATION_GET_ATTRIBUTES);
    if (operation == nullptr)
        return UIO_ERROR_UNKNOWN;
    // The structure may live on the caller's stack, because this function does not return until
    // the operation has completed.
    operation->m_attributes = attributes;
    submitPathOperation(operation, fileSystem, path);
    const uioEResult result = finishSync(operation, waiter);
    operation->release();
    return result;
}

// ---- Direct functions -----------------------------------------------------------

uioEResult uioUtilityFileIO::getFileSize(uioFile* file, uint64_t* size)
{
    if (file == nullptr || file->m_fileSystem == nullptr)
        return UIO_ERROR_INVALID_HANDLE;
    if (size == nullptr)
        return UIO_ERROR_NULL_POINTER;
    // The size of a sub-file is the length given when it was opened; the file system knows nothing
    // of it.
    if (file->m_isSubFile != 0)
    {
        *size = file->m_size;
        return UIO_SUCCESS;
    }
    return file->m_fileSystem->getSize(file, size);
}

uioEResult uioUtilityFileIO::seekFile(uioFile* file, int64_t offset, uint32_t origin)
{
    if (file == nullptr)
        return UIO_ERROR_INVALID_HANDLE;
    if (file->m_isSubFile == 0)
    {
        if (file->m_fileSystem == nullptr)
            return UIO_ERROR_INVALID_HANDLE;
        return file->m_fileSystem->seek(file, offset, origin);
    }
    uioSubFile* subFile = file->getSubFile();
    // Signed arithmetic lets a target before the start show up as a negative number for the check
    // below.
    const int64_t size = int64_t(file->m_size);
    int64_t target = 0;
    bool overflow = false;
    switch (origin)
    {
    case UIO_SEEK_BEGIN:
        target = offset;
        break;
    case UIO_SEEK_CURRENT:
        // From position 40 an offset of -50 gives -10, which is refused below. An addition that
        // does not fit in 64 bits sets overflow, so that a wrapped value is never used.
        overflow = __builtin_add_overflow(int64_t(subFile->position), offset, &target);
        break;
    case UIO_SEEK_END:
        // The offset counts backwards from the end: with size 100, an offset of 10 gives 90, and a
        // negative one lands past the end and is refused.
        overflow = __builtin_sub_overflow(size, offset, &target);
        break;
    default:
        // Any other origin goes to the start.
        subFile->position = 0;
        return UIO_SUCCESS;
    }
    // The end itself is a valid target; a read from there succeeds without data. A refused seek
    // leaves the position as it was.
    if (overflow || target < 0 || target > size)
        return UIO_ERROR_SEEK_OUT_OF_BOUNDS;
    subFile->position = uint64_t(target);
    return UIO_SUCCESS;
}

uioEResult uioUtilityFileIO::tellFile(uioFile* file, uint64_t* position)
{
    if (file == nullptr)
        return UIO_ERROR_INVALID_HANDLE;
    if (position == nullptr)
        return UIO_ERROR_NULL_POINTER;
    // Answered first, as a sub-file keeps its own position, relative to the start of its range.
    if (file->m_isSubFile != 0)
    {
        *position = file->getSubFile()->position;
        return UIO_SUCCESS;
    }
    // Shared files are refused before the file system is asked for a position.
    if (file->m_isShared != 0)
        return UIO_ERROR_SHARED_NOT_SUPPORTED;
    if (file->m_fileSystem == nullptr)
        return UIO_ERROR_INVALID_HANDLE;
    return file->m_fileSystem->tell(file, position);
}

} // namespace Tarvel
