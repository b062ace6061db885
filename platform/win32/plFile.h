// plFile.h
// Files and folders of the Win32 stand-in, over POSIX: handles with a 64-bit
// file pointer, reads that may be overlapped (completed through an event),
// sizes and file times, folder creation and folder scans. Paths may carry the
// long-path prefix "\\?\" and either separator; they are turned into POSIX
// paths here.
//
// Case rule: the engine names its files in lower case while files on disk
// keep the spelling they were made with. A path is tried exactly as given
// first; when a part of it is missing, that part is looked up in its parent
// folder ignoring ASCII case, and the entry whose name sorts first
// (byte order) wins when several match. A file created under a name that no
// entry matches is created with the name as given.
#pragma once

#include "platform/win32/plHandle.h"

#include <cstddef>
#include <cstdint>

namespace Platform
{
struct plFileObject;
struct plFindObject;
// An open file; null when an open fails.
using plFileHandle = plFileObject*;
// An open folder scan; null when the scan cannot start.
using plFindHandle = plFindObject*;

// Error codes of plGetLastFileError: Win32 values, which the engine's code
// knows (plGetLastError of plVirtualMemory.h keeps errno values).
enum : uint32_t
{
    plErrorSuccess = 0,
    plErrorFileNotFound = 2,
    plErrorPathNotFound = 3,
    plErrorTooManyOpenFiles = 4,
    plErrorAccessDenied = 5,
    plErrorInvalidHandle = 6,
    plErrorNotEnoughMemory = 8,
    plErrorNoMoreFiles = 18,
    plErrorWriteFault = 29,
    plErrorHandleEof = 38,
    plErrorFileExists = 80,
    plErrorInvalidParameter = 87,
    plErrorInvalidName = 123,
    plErrorDiskFull = 112,
    plErrorAlreadyExists = 183,
    plErrorIoPending = 997,
};

// Access bits of plCreateFile.
enum : uint32_t
{
    plFileAccessRead = 1,
    plFileAccessWrite = 2,
    plFileAccessAppend = 4, // every write goes to the end of the file
};

// Creation dispositions of plCreateFile.
enum class plFileCreation : int32_t
{
    CreateNew = 1,    // fails with plErrorFileExists when the file exists
    CreateAlways = 2, // creates or empties
    OpenExisting = 3, // fails with plErrorFileNotFound / plErrorPathNotFound
    OpenAlways = 4,   // opens or creates, keeps the contents
};

// Flag bits of plCreateFile.
enum : uint32_t
{
    // Reads bypass the system cache: offsets, sizes and buffer addresses must
    // be multiples of the sector size, else plErrorInvalidParameter.
    plFileFlagNoBuffering = 1,
    plFileFlagOverlapped = 2,
};

// Move methods of plSetFilePointer.
enum : uint32_t
{
    plFileBegin = 0,
    plFileCurrent = 1,
    plFileEnd = 2,
};

// Attribute bits of plGetFileAttributes and plFindData.
enum : uint32_t
{
    plFileAttributeReadOnly = 0x1,
    plFileAttributeDirectory = 0x10,
    plFileAttributeNormal = 0x80,
    plInvalidFileAttributes = 0xFFFFFFFFu,
};

// An overlapped read in flight. The caller owns the record and its event
// (manual reset) and keeps both alive until plGetOverlappedResult.
struct plOverlapped
{
    uint64_t offset = 0;      // where the read starts
    plHandle event = nullptr; // set when the transfer has ended
    uint32_t error = 0;       // the transfer's error code, 0 on success
    uint32_t bytesTransferred = 0;
};

// One entry of a folder scan. Times are file times (100-ns units since
// 1601-01-01 UTC).
struct plFindData
{
    uint32_t attributes;
    uint64_t creationTime;
    uint64_t lastAccessTime;
    uint64_t lastWriteTime;
    uint64_t size;
    char name[260];
};

// The calling thread's last error code of the functions of this file.
uint32_t plGetLastFileError();
void plSetLastFileError(uint32_t error);

// Opens or creates a file; null on failure (see plGetLastFileError). A file
// without write permission for anyone counts as read-only: opening it for
// writing fails with plErrorAccessDenied, even for the superuser. share is
// accepted and not enforced.
plFileHandle plCreateFile(const char* path, uint32_t access, uint32_t share, plFileCreation creation, uint32_t flags);
// The same for a UTF-16 path.
plFileHandle plCreateFileW(const char16_t* path, uint32_t access, uint32_t share, plFileCreation creation,
                           uint32_t flags);
// False for a null handle.
bool plCloseFile(plFileHandle file);

// Reads at the file pointer and advances it; bytesRead is 0 at the end of
// the file (still true).
bool plReadFile(plFileHandle file, void* buffer, uint32_t size, uint32_t* bytesRead);
// Starts a read at overlapped->offset. Answers false with plErrorIoPending
// when the transfer is under way (the event is set when it ends); any other
// false is a failure. The file pointer does not move.
bool plReadFileOverlapped(plFileHandle file, void* buffer, uint32_t size, plOverlapped* overlapped);
// The byte count of an overlapped read; with wait, blocks until it has
// ended. False when the transfer failed (its error becomes the last error).
bool plGetOverlappedResult(plFileHandle file, plOverlapped* overlapped, uint32_t* bytesTransferred, bool wait);
// Writes at the file pointer (at the end for an append handle).
bool plWriteFile(plFileHandle file, const void* data, uint32_t size, uint32_t* bytesWritten);
// Sends what was written to the device (FlushFileBuffers): only then does a
// power loss keep the contents. False when the device reports a failure.
bool plFlushFileBuffers(plFileHandle file);

// Moves the file pointer; newPosition may be null. A position before the
// start fails with plErrorInvalidParameter.
bool plSetFilePointer(plFileHandle file, int64_t distance, uint32_t method, uint64_t* newPosition);
// Cuts or extends the file at the file pointer.
bool plSetEndOfFile(plFileHandle file);
bool plGetFileSize(plFileHandle file, uint64_t* size);
// Any output may be null. Linux keeps no creation time: the status-change
// time stands in for it.
bool plGetFileTime(plFileHandle file, uint64_t* creationTime, uint64_t* lastAccessTime, uint64_t* lastWriteTime);
// The sector size recorded when the file was opened.
uint32_t plGetFileSectorSize(plFileHandle file);

// Creates one folder. plErrorAlreadyExists when it exists, plErrorPathNotFound
// when its parent does not.
bool plCreateDirectory(const char* path);
// plInvalidFileAttributes when nothing is there.
uint32_t plGetFileAttributes(const char* path);
// Starts a scan of the entries of a folder that match the pattern of the
// path's last part ('*' and '?', ASCII case ignored), "." and ".." included,
// and fills data with the first. Null with plErrorFileNotFound when nothing
// matches, plErrorPathNotFound when the folder is missing.
plFindHandle plFindFirstFile(const char* pattern, plFindData* data);
// False with plErrorNoMoreFiles after the last entry.
bool plFindNextFile(plFindHandle find, plFindData* data);
bool plFindClose(plFindHandle find);

// Bytes per sector of the device that holds the path (null: the current
// folder). False when the system cannot tell.
bool plGetBytesPerSector(const char* path, uint32_t* bytesPerSector);
// As plGetCurrentDirectory of plSystem.h for UTF-16: units copied, or the
// size needed (terminator included) when the buffer is too small, 0 on
// failure.
size_t plGetCurrentDirectoryW(char16_t* buffer, size_t size);

// UTF-8 to UTF-16 and back; the results always end with a terminator within
// size units. Return the units (bytes) written, terminator excluded.
size_t plUtf8ToUtf16(const char* text, char16_t* buffer, size_t size);
size_t plUtf16ToUtf8(const char16_t* text, char* buffer, size_t size);

// Open files and scans, for leak checks in tests.
uint32_t plGetOpenFileCount();

// ---- Renaming and removal ------------------------------------------------
// Renaming is the one step that lets a writer replace a file only once its
// new contents are complete: a rename within one folder replaces the
// destination atomically.
// Flag bits of plMoveFile.
enum : uint32_t
{
    plMoveFileReplaceExisting = 1, // an existing destination file is replaced
};

// Renames from to to. Without plMoveFileReplaceExisting an existing
// destination fails with plErrorAlreadyExists. False on failure, with the
// error in plGetLastFileError (plErrorFileNotFound when from is missing).
bool plMoveFile(const char* from, const char* to, uint32_t flags);
// Removes a file (not a folder); false on failure (plGetLastFileError).
bool plDeleteFile(const char* path);

// ---- Faults (tests) ------------------------------------------------------
// A full disk or a failing device, on demand: the calling thread's next
// calls of the operation succeed `skip` times, then one fails with the
// operation's error (plErrorDiskFull for a write, plErrorWriteFault for a
// flush or a close). A failing close still releases the handle, as a real
// one does. Other threads are not affected.
enum class plFileFault : uint32_t
{
    Write = 0,
    Flush = 1,
    Close = 2,
};
void plInjectFileFault(plFileFault operation, uint32_t skip);
// Forgets every fault still waiting on the calling thread.
void plClearFileFaults();

} // namespace Platform
