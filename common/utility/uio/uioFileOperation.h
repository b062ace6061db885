// uioFileOperation.h
// One request to the file layer (open, close, read, write, make a directory,
// read attributes), the open-file record it works on, and the result codes
// of every file function. An operation is a reference-counted asynchronous
// result: its creator owns one reference and the media driver holds another
// until it has completed the operation, so release yours exactly once.
#pragma once

#include "common/commoncore/tvString.h"
#include "common/utility/uio/uioOperationListener.h"
#include "common/utilitythreading/uthAsyncResult.h"
#include "platform/win32/plFile.h"
#include "platform/win32/plHandle.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace Tarvel
{
class uioFileSystemInterface;
class uioMediaDriver;
struct uioSubFile;

// Result code of every file function; 0 is success. uioGetResultText gives
// the text.
enum uioEResult : uint32_t
{
    UIO_SUCCESS = 0,
    UIO_ERROR_UNKNOWN = 1,
    UIO_ERROR_NULL_POINTER = 2,
    UIO_ERROR_NULL_CALLBACK = 3,
    UIO_ERROR_FILE_NOT_FOUND = 4,
    UIO_ERROR_WRITE_PROTECTED = 5,
    UIO_ERROR_STATS_FAILED = 6,
    UIO_ERROR_INVALID_HANDLE = 7,
    UIO_ERROR_INVALID_ASYNC_RESULT = 8,
    UIO_ERROR_TOO_MANY_HANDLES = 9,
    UIO_ERROR_PATH_NOT_FOUND = 10,
    UIO_ERROR_ALREADY_EXISTS = 11,
    UIO_ERROR_NOT_SUPPORTED = 12,
    UIO_ERROR_ALIGNMENT = 13,
    UIO_ERROR_SEEK_OUT_OF_BOUNDS = 14,
    UIO_ERROR_NEEDS_SHARED = 15,
    UIO_ERROR_SHARED_NOT_SUPPORTED = 16,
    UIO_ERROR_READ_TOO_LARGE = 17,
    UIO_ERROR_WRITE_TOO_LARGE = 18,
    UIO_ERROR_SEEK_TOO_LARGE = 19,
};

// The text of a result code; null for codes above 19.
const char* uioGetResultText(uint32_t code);

// A read offset meaning "at the file's current position".
constexpr uint64_t UIO_CURRENT_POSITION = ~uint64_t(0);

// Open modes of uioFileSystem::open.
enum uioEOpenMode : uint32_t
{
    UIO_OPEN_READ = 0,            // existing file, others may read
    UIO_OPEN_READ_UNBUFFERED = 1, // the same, cache bypassed, whole sectors, overlapped
    UIO_OPEN_WRITE = 2,           // rewrite: open or create; cut after the furthest write at close
    UIO_OPEN_APPEND = 3,          // open or create; every write goes to the end
};

// Seek origins of seekFile.
enum uioESeekOrigin : uint32_t
{
    UIO_SEEK_BEGIN = 0,
    UIO_SEEK_CURRENT = 1,
    UIO_SEEK_END = 2,
};

// A file's size and times (file times: 100-ns units since 1601-01-01 UTC).
struct uprFileAttributes
{
    uint64_t size = 0;
    uint64_t lastAccessTime = 0;
    uint64_t lastWriteTime = 0;
    uint64_t creationTime = 0;
};

// An open file, made by a file system's open, by
// uioMemoryCache::openMemoryBlock or by openSubFile, and freed by its close.
// Fields are filled by the file layer; users only read them.
class uioFile
{
public:
    uioFile();
    // Files live on the engine heap.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block);

    // The native handle (Platform::plFileHandle) of an operating-system file,
    // the uioSubFile of a sub-file, the cursor of a memory-cache file. All
    // ones until set.
    void* m_handle;
    uint64_t m_size = 0; // 0 for files opened for writing
    uioFileSystemInterface* m_fileSystem = nullptr;
    uioMediaDriver* m_driver = nullptr; // set when the open completes; a sub-file has none
    uint32_t m_fileNumber = 0;          // unique per file system, from 1
    uint32_t m_priority = 0;            // the open operation's priority class
    uint8_t m_isSubFile = 0;
    uint8_t m_isShared = 0;     // reads must name their offset
    uint8_t m_isUnbuffered = 0; // reads in whole sectors into page-aligned buffers

    // Rewrite-mode bookkeeping of operating-system files: the file is cut at
    // the furthest byte written when it is closed, and only then.
    uint8_t m_cutAtClose = 0;
    uint8_t m_hasWritten = 0;
    uint64_t m_writeEnd = 0;
    // Reads and writes queued on a driver and not yet completed: a close
    // waits for them, since it frees the file.
    std::atomic<int32_t> m_queuedTransfers{0};

    bool isHandleSet() const;
    uioSubFile* getSubFile() const { return static_cast<uioSubFile*>(m_handle); }
};

// A byte range of an open shared file (a member of a pack archive).
struct uioSubFile
{
    uioFile* parent;
    uint64_t baseOffset; // in the parent
    uint64_t position;   // within the range
};

// One of a media driver's overlapped read slots.
struct uioOverlappedSlot
{
    Platform::plHandle event = nullptr; // manual reset
    Platform::plOverlapped overlapped;
};

enum uioEOperationKind : uint32_t
{
    UIO_OPERATION_OPEN = 0,
    UIO_OPERATION_CLOSE = 1,
    UIO_OPERATION_READ = 2,
    UIO_OPERATION_WRITE = 3,
    UIO_OPERATION_MAKE_DIRECTORY = 4,
    UIO_OPERATION_GET_ATTRIBUTES = 5,
};

// The request. Made by the functions of uioUtilityFileIO; the media driver
// reads its arguments, fills its output and calls complete.
class uioFileOperation : public uthAsyncResult
{
public:
    // options may be null (defaults). The result code starts at 1.
    uioFileOperation(const uioOperationOptions* options, uioEOperationKind kind);
    ~uioFileOperation() override;

    // Operations live on the engine heap.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block);

    // The done flag, read after a full fence. Any thread.
    bool isDone() override;
    // Polls the done flag, sleeping 100 ms between looks.
    void wait() override;
    int32_t getResult() override { return int32_t(m_result); }
    uioEResult getResultCode() const { return m_result; }

    // Copies the path into the operation; false when the copy fails.
    bool setPath(const char* path);
    // The copied path; null when none was given.
    const char* getPath() const;

    // Stores the result, publishes the done flag after a full fence and calls
    // the callback's onCompleted. Exactly once per operation; the caller (the
    // driver) releases its reference afterwards.
    void complete(uioEResult result);
    // Calls the callback's onQueued (submission only).
    void notifyQueued();
    // Asks the callback for a read buffer: true when m_buffer now holds one.
    // False when there is no callback or it answered false.
    bool requestReadBuffer();

    uioOperationOptions m_options;
    uioEOperationKind m_kind;

    // Arguments.
    uioFileSystemInterface* m_fileSystem = nullptr; // open, make directory, get attributes
    uint32_t m_mode = 0;                            // open
    uint32_t m_shared = 0;                          // open
    uioFile* m_file = nullptr;                      // close, read, write
    void* m_buffer = nullptr;                       // read; null: asked of the callback
    const void* m_data = nullptr;                   // write
    uint64_t m_size = 0;                            // read, write
    uint64_t m_offset = UIO_CURRENT_POSITION;       // read
    uint64_t m_lengthLimit = 0;                     // read: the count reported is capped here; 0 = none
    uioOverlappedSlot* m_overlappedSlot = nullptr;  // read: the driver's slot once issued
    bool m_countedTransfer = false;                 // counted in its file's m_queuedTransfers
    uprFileAttributes* m_attributes = nullptr;      // get attributes: not owned

    // Output.
    uioFile* m_openedFile = nullptr; // open; null when it failed
    uint64_t m_bytesRead = 0;        // read

    uioMediaDriver* m_driver = nullptr; // the driver that holds the operation

private:
    CommonCore::tvString m_path;
    bool m_hasPath = false;
    std::atomic<uint8_t> m_done{0};
    uioEResult m_result = UIO_ERROR_UNKNOWN;
};

} // namespace Tarvel
