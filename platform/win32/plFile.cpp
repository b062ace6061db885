/*
 * Emulates Win32 file calls on POSIX descriptors. A path is converted to slashes, matched against
 * the disk ignoring case where the exact spelling is missing, and opened into a heap object that
 * serves as the handle until the close call deletes it. Failures become Win32 codes in a
 * per-thread variable; many successful calls leave that variable alone, so it should be read right
 * after a failure. A search gathers and sorts its matches up front, then hands them out one by
 * one. One process-wide counter covers open files and open searches together.
 */
#include "platform/win32/plFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

// One open file. The access and flags given at opening are kept so that reads, writes and
// alignment can be checked here before the kernel is asked.
struct Platform::plFileObject
{
    int descriptor;
    uint32_t access;
    uint32_t flags;
    // Alignment unit for unbuffered reads, taken from the volume when the file is opened.
    uint32_t sectorSize;
};

// A search whose matches are a snapshot taken by plFindFirstFile, so files created or removed
// later don't change what plFindNextFile returns.
struct Platform::plFindObject
{
    std::vector<Platform::plFindData> entries;
    // Index of the entry to hand out next. It starts at 1, because plFindFirstFile delivers entry
    // 0 itself.
    size_t next;
};

namespace Platform
{
namespace
{
// Per thread, so that a failure in one thread can't overwrite the code another is about to read.
thread_local uint32_t t_lastError = 0;
// Relaxed order is enough for this counter, since no other data is published through it.
std::atomic<uint32_t> s_openCount{0};

// Faults a test asked for on this thread: calls left before the failure, per
// operation; -1 when none waits.
constexpr int32_t c_noFault = -1;
thread_local int32_t t_faultCountdown[3] = {c_noFault, c_noFault, c_noFault};

// True when this call of the operation is the one that must fail.
bool takeFault(plFileFault operation)
{
    int32_t& countdown = t_faultCountdown[uint32_t(operation)];
    if (countdown == c_noFault)
        return false;
    // With a countdown of 2, two calls pass (2 to 1, 1 to 0) and the third finds 0 and fails.
    if (countdown > 0)
    {
        --countdown;
        return false;
    }
    // Disarmed before failing, so one request produces one failure.
    countdown = c_noFault;
    return true;
}

// The Win32 code nearest to a POSIX error; generic failures become 31
// (ERROR_GEN_FAILURE).
uint32_t errorFromErrno(int error)
{
    switch (error)
    {
    case ENOENT:
        return plErrorFileNotFound;
    case ENOTDIR:
        return plErrorPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
        return plErrorAccessDenied;
    case EEXIST:
        return plErrorAlreadyExists;
    case EMFILE:
    case ENFILE:
        return plErrorTooManyOpenFiles;
    case ENOMEM:
        return plErrorNotEnoughMemory;
    case EINVAL:
        return plErrorInvalidParameter;
    case ENAMETOOLONG:
    case EILSEQ:
        return plErrorInvalidName;
    case EBADF:
        return plErrorInvalidHandle;
    case ENOSPC:
    case EDQUOT:
        return plErrorDiskFull;
    case EIO:
        return plErrorWriteFault;
    default:
        return 31;
    }
}

// Lets a bool function record the error and fail in one return statement. Functions that return a
// handle ignore the result and return null themselves.
bool failWith(uint32_t error)
{
    t_lastError = error;
    return false;
}

// stat follows symbolic links, so a dangling link counts as missing, as does a path that can't be
// examined.
bool exists(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

// An empty path means the current directory, which fits what parentOf returns for a bare file
// name.
bool isFolder(const std::string& path)
{
    struct stat info;
    return ::stat(path.empty() ? "." : path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Drops the long-path prefix and turns backslashes into slashes.
std::string toPosix(const char* path)
{
    std::string out(path);
    // The prefix is two separators, a question mark and a separator, in either slash style:
    // \\?\data\a.txt ends up as data/a.txt.
    if (out.size() >= 4 && (out[0] == '\\' || out[0] == '/') && (out[1] == '\\' || out[1] == '/') && out[2] == '?' &&
        (out[3] == '\\' || out[3] == '/'))
        out.erase(0, 4);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

// The entry of folder whose name equals name ignoring ASCII case; the first
// in byte order when several do. Empty when none.
std::string findFolded(const std::string& folder, const std::string& name)
{
    DIR* directory = ::opendir(folder.empty() ? "." : folder.c_str());
    if (directory == nullptr)
        return std::string();
    std::string best;
    while (dirent* entry = ::readdir(directory))
    {
        // readdir gives no useful order, so the smallest name is kept to make the choice
        // repeatable. With README and ReadMe both present, README wins because 'E' sorts before
        // 'e'.
        if (::strcasecmp(entry->d_name, name.c_str()) == 0 && (best.empty() || best.compare(entry->d_name) > 0))
            best = entry->d_name;
    }
    ::closedir(directory);
    return best;
}

// Applies the case rule of plFile.h: exact first, then each missing part
// looked up ignoring case. Parts that match nothing stay as given.
std::string resolveCase(const std::string& path)
{
    // An exact match costs a single stat; directories are scanned only when it fails.
    if (path.empty() || exists(path))
        return path;
    std::string resolved;
    size_t start = 0;
    if (path[0] == '/')
    {
        resolved = "/";
        start = 1;
    }
    // Cleared at the first part that matches nothing; the parts after it are then appended as
    // given, without further lookups.
    bool found = true;
    // For DATA/Maps/new.bin with data/maps on disk, resolved grows from data/ to data/maps/ and
    // ends as data/maps/new.bin, since the missing last part keeps its spelling. This is what lets
    // a new file be created inside a folder whose name was given in another case.
    while (start <= path.size())
    {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        std::string part = path.substr(start, end - start);
        const bool last = end == path.size();
        // Doubled slashes produce empty parts, which add nothing: a//b becomes a/b.
        if (!part.empty())
        {
            // resolved is either empty or ends in a slash here, so a name can be appended
            // directly.
            std::string folder = resolved;
            std::string candidate = folder + part;
            if (found && part != "." && part != ".." && !exists(candidate))
            {
                std::string folded = findFolded(folder, part);
                if (!folded.empty())
                    candidate = folder + folded;
                else
                    found = false;
            }
            resolved = candidate;
            if (!last)
                resolved += '/';
        }
        else if (!last && !resolved.empty() && resolved.back() != '/')
            resolved += '/';
        start = end + 1;
    }
    return resolved;
}

std::string posixPath(const char* path) { return resolveCase(toPosix(path)); }

// "a/b" gives "a", "/b" gives "/", and "b" gives an empty string for the current directory.
std::string parentOf(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return std::string();
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

uint64_t toFileTime(const timespec& time)
{
    // Seconds from 1601-01-01 to 1970-01-01.
    constexpr int64_t c_epochDifference = 11644473600;
    // Ticks are 100 nanoseconds long, hence ten million per second and nanoseconds divided by 100.
    // The Unix epoch itself comes out as 116444736000000000. Times before 1601 are negative and
    // become 0, so the unsigned result can't wrap.
    int64_t ticks = (int64_t(time.tv_sec) + c_epochDifference) * 10000000 + time.tv_nsec / 100;
    return ticks < 0 ? 0 : uint64_t(ticks);
}

uint32_t sectorSizeOf(const struct statvfs& info)
{
    // The bit test below is zero only for powers of two: 4096 & 4095 is 0, while 6144 & 6143 is
    // 4096, so a block size of 6144 falls back to 4096.
    uint32_t size = uint32_t(info.f_bsize);
    // Devices report powers of two between 512 bytes and 64 KiB; anything
    // else is not a sector size.
    if (size < 512 || size > 65536 || (size & (size - 1)) != 0)
        return 4096;
    return size;
}

// A file is read-only when no write bit is set for owner, group or others: mode 0444 is, mode 0644
// is not. Folders don't count as read-only.
bool isReadOnly(const struct stat& info)
{
    return !S_ISDIR(info.st_mode) && (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

// Unbuffered transfers must be whole, aligned sectors.
bool alignedForUnbuffered(const plFileObject* file, const void* buffer, uint64_t offset, uint32_t size)
{
    // Offset, size and buffer address must all be multiples of the sector. With 4096-byte sectors,
    // offset 8192 and size 4096 pass, but size 100 does not. Files opened without the flag skip
    // the test.
    const uint64_t sector = file->sectorSize;
    return (file->flags & plFileFlagNoBuffering) == 0 ||
           (offset % sector == 0 && size % sector == 0 && reinterpret_cast<uintptr_t>(buffer) % sector == 0);
}

// Reads up to size bytes at offset (or at the file pointer when offset is
// negative), repeating short reads; false on a system failure.
bool readFully(int descriptor, void* buffer, uint32_t size, int64_t offset, uint32_t* done)
{
    uint32_t total = 0;
    while (total < size)
    {
        // pread leaves the file pointer where it is, so overlapped reads don't disturb sequential
        // reads on the same handle; read moves it forward.
        ssize_t got =
            offset < 0 ? ::read(descriptor, static_cast<char*>(buffer) + total, size - total)
                       : ::pread(descriptor, static_cast<char*>(buffer) + total, size - total, off_t(offset + total));
        if (got < 0)
        {
            // A signal that arrived before any data is no failure; the same range is asked for
            // again.
            if (errno == EINTR)
                continue;
            *done = total;
            return false;
        }
        // Zero means end of file, which is a success with a short count: asking for 100 bytes of a
        // 60-byte file gives 60 and true.
        if (got == 0)
            break;
        total += uint32_t(got);
    }
    *done = total;
    return true;
}

// Doesn't depend on the locale, and leaves bytes above 127 as they are, so UTF-8 names compare
// exactly outside ASCII.
char foldAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// '*' any run, '?' any one character, the rest equal ignoring ASCII case.
bool wildcardMatch(const char* pattern, const char* name)
{
    // Matches without recursion by remembering the latest star and the place in the name to retry
    // from. Earlier stars needn't be revisited, because the latest one can absorb whatever they
    // could have taken.
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name != 0)
    {
        if (*pattern == '*')
        {
            // The star takes nothing at first; resume marks where its run would start growing.
            star = pattern++;
            resume = name;
        }
        else if (*pattern == '?' || (*pattern != 0 && foldAscii(*pattern) == foldAscii(*name)))
        {
            ++pattern;
            ++name;
        }
        else if (star != nullptr)
        {
            // On a mismatch the star swallows one more character and the rest of the pattern
            // starts over. For *.txt against a.b.txt, the first dot matches but 't' fails on 'b',
            // so the star grows until it covers "a.b".
            pattern = star + 1;
            name = ++resume;
        }
        else
            return false;
    }
    // The name is used up, so only stars, which may match nothing, can remain. It follows that *.*
    // needs a name with a dot in it.
    while (*pattern == '*')
        ++pattern;
    return *pattern == 0;
}

// Returns false, which leaves the entry out of the search, when the entry can't be examined (a
// dangling link, for example) or when its name and terminator don't fit the fixed array.
bool fillFindData(const std::string& folder, const char* name, plFindData* data)
{
    std::string full = folder.empty() ? std::string(name) : folder + "/" + name;
    struct stat info;
    if (::stat(full.c_str(), &info) != 0 || std::strlen(name) >= sizeof(data->name))
        return false;
    std::memset(data, 0, sizeof(*data));
    data->attributes = S_ISDIR(info.st_mode) ? plFileAttributeDirectory
                                             : (isReadOnly(info) ? plFileAttributeReadOnly : plFileAttributeNormal);
    // The inode change time fills this field, so it moves when the file is written or its
    // permissions change.
    data->creationTime = toFileTime(info.st_ctim);
    data->lastAccessTime = toFileTime(info.st_atim);
    data->lastWriteTime = toFileTime(info.st_mtim);
    data->size = S_ISDIR(info.st_mode) ? 0 : uint64_t(info.st_size);
    // The length test above guarantees room for the terminator.
    std::strcpy(data->name, name);
    return true;
}

} // namespace

uint32_t plGetLastFileError() { return t_lastError; }

void plSetLastFileError(uint32_t error) { t_lastError = error; }

// Checks what is on disk before opening, then wraps the descriptor. The result is null on failure,
// with the thread's error set; otherwise the caller owns the handle and gives it back through
// plCloseFile. share has no effect on the open.
plFileHandle plCreateFile(const char* path, uint32_t access, uint32_t share, plFileCreation creation, uint32_t flags)
{
    (void)share;
    if (path == nullptr || path[0] == 0)
    {
        failWith(plErrorPathNotFound);
        return nullptr;
    }
    const std::string target = posixPath(path);
    // Append access counts as writing, so append without read opens the file write-only.
    const bool writing = (access & (plFileAccessWrite | plFileAccessAppend)) != 0;
    // Keeps the descriptor from being inherited by programs started through exec.
    int openFlags = O_CLOEXEC;
    if (writing)
        openFlags |= (access & plFileAccessRead) != 0 ? O_RDWR : O_WRONLY;
    else
        openFlags |= O_RDONLY;
    // The kernel then places each write at the end of the file, wherever the file pointer stands.
    if ((access & plFileAccessAppend) != 0)
        openFlags |= O_APPEND;
    switch (creation)
    {
    case plFileCreation::CreateNew:
        openFlags |= O_CREAT | O_EXCL;
        break;
    case plFileCreation::CreateAlways:
        // Emptying an existing file is left to the ftruncate after the open.
        openFlags |= O_CREAT;
        break;
    case plFileCreation::OpenExisting:
        break;
    case plFileCreation::OpenAlways:
        openFlags |= O_CREAT;
        break;
    default:
        failWith(plErrorInvalidParameter);
        return nullptr;
    }

    // The read-only attribute is emulated by the permission bits, so that it
    // holds for every user.
    struct stat existing;
    // Must be taken before the open, because afterwards the file exists either way. It also
    // decides which code a successful call reports at the end.
    const bool present = ::stat(target.c_str(), &existing) == 0;
    // The kernel would let a folder be opened for reading, so folders are refused here for every
    // kind of access.
    if (present && S_ISDIR(existing.st_mode))
    {
        failWith(plErrorAccessDenied);
        return nullptr;
    }
    // A file that appears between this test and the open is still caught by O_EXCL, and both
    // routes report plErrorFileExists.
    if (present && creation == plFileCreation::CreateNew)
    {
        failWith(plErrorFileExists);
        return nullptr;
    }
    if (present && writing && isReadOnly(existing))
    {
        failWith(plErrorAccessDenied);
        return nullptr;
    }

    int descriptor;
    // The process umask narrows the 0666 permissions of a new file.
    do
        descriptor = ::open(target.c_str(), openFlags, 0666);
    while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0)
    {
        // Copied at once, because the stat inside isFolder can change errno.
        const int error = errno;
        // ENOENT covers both a missing file and a missing folder. For a/b.txt the code is
        // plErrorFileNotFound when a is a folder, and plErrorPathNotFound when it isn't.
        if (error == ENOENT && !isFolder(parentOf(target)))
            failWith(plErrorPathNotFound);
        else if (error == EEXIST)
            failWith(plErrorFileExists);
        else
            failWith(errorFromErrno(error));
        return nullptr;
    }
    if (creation == plFileCreation::CreateAlways && ::ftruncate(descriptor, 0) != 0)
    {
        // Saved before close, which can change errno.
        const int error = errno;
        ::close(descriptor);
        failWith(errorFromErrno(error));
        return nullptr;
    }

    struct statvfs volume;
    uint32_t sectorSize = ::fstatvfs(descriptor, &volume) == 0 ? sectorSizeOf(volume) : 4096;
    // Initialised by position, so the values must follow the member order of plFileObject. If the
    // allocation fails, the descriptor has no owner yet and must be closed here.
    plFileObject* file = new (std::nothrow) plFileObject{descriptor, access, flags, sectorSize};
    if (file == nullptr)
    {
        ::close(descriptor);
        failWith(plErrorNotEnoughMemory);
        return nullptr;
    }
    s_openCount.fetch_add(1, std::memory_order_relaxed);
    // A valid handle can come with plErrorAlreadyExists, which tells the caller that the file was
    // there before. Success is therefore judged by the handle, not by the error code.
    t_lastError = (present && (creation == plFileCreation::OpenAlways || creation == plFileCreation::CreateAlways))
                      ? plErrorAlreadyExists
                      : plErrorSuccess;
    return file;
}

plFileHandle plCreateFileW(const char16_t* path, uint32_t access, uint32_t share, plFileCreation creation,
                           uint32_t flags)
{
    // Tested here because the length loop below reads the path before plCreateFile could refuse
    // it. An empty path is left to plCreateFile.
    if (path == nullptr)
    {
        failWith(plErrorPathNotFound);
        return nullptr;
    }
    size_t units = 0;
    while (path[units] != 0)
        ++units;
    // Three bytes per unit is the upper bound: a single unit needs at most 3 and a surrogate pair,
    // two units, needs 4. With one more for the terminator, the path can't be cut short.
    std::vector<char> narrow(units * 3 + 1);
    plUtf16ToUtf8(path, narrow.data(), narrow.size());
    return plCreateFile(narrow.data(), access, share, creation, flags);
}

// A handle that isn't null is gone whatever the result, so it must not be used or closed again
// after a failure.
bool plCloseFile(plFileHandle file)
{
    if (file == nullptr)
        return failWith(plErrorInvalidHandle);
    const int result = ::close(file->descriptor);
    // Saved before the delete, which may change errno.
    const int error = errno;
    delete file;
    s_openCount.fetch_sub(1, std::memory_order_relaxed);
    // Asked after the real close, so an injected failure leaves no descriptor open.
    if (takeFault(plFileFault::Close))
        return failWith(plErrorWriteFault);
    // EINTR counts as closed, since Linux has released the descriptor by then; a second close
    // could hit one that another thread has just opened.
    return result == 0 || error == EINTR ? true : failWith(errorFromErrno(error));
}

// Reads at the file pointer and moves it. At end of file the call succeeds with a count of 0, so
// callers detect the end by the count.
bool plReadFile(plFileHandle file, void* buffer, uint32_t size, uint32_t* bytesRead)
{
    // Cleared first, so that the early returns below also leave a defined count.
    if (bytesRead != nullptr)
        *bytesRead = 0;
    if (file == nullptr)
        return failWith(plErrorInvalidHandle);
    if ((file->access & plFileAccessRead) == 0)
        return failWith(plErrorAccessDenied);
    if (buffer == nullptr && size != 0)
        return failWith(plErrorInvalidParameter);
    // The position is needed only for the alignment test. A descriptor that can't seek, such as a
    // pipe, fails here as an invalid parameter.
    const off_t position = ::lseek(file->descriptor, 0, SEEK_CUR);
    if (position < 0 || !alignedForUnbuffered(file, buffer, uint64_t(position), size))
        return failWith(plErrorInvalidParameter);
    uint32_t done = 0;
    const bool ok = readFully(file->descriptor, buffer, size, -1, &done);
    if (bytesRead != nullptr)
        *bytesRead = done;
    // errno still comes from readFully, as nothing in between calls the system. The count stored
    // above holds the bytes read before the failure.
    return ok ? true : failWith(errorFromErrno(errno));
}

// Returns false in every case. Refused arguments give their own code; an accepted read gives
// plErrorIoPending, even if the transfer failed, and the real outcome waits in overlapped for
// plGetOverlappedResult.
bool plReadFileOverlapped(plFileHandle file, void* buffer, uint32_t size, plOverlapped* overlapped)
{
    if (file == nullptr)
        return failWith(plErrorInvalidHandle);
    // An offset above INT64_MAX would turn negative in the cast below, and readFully would take
    // that as a request to read at the file pointer.
    if (overlapped == nullptr || (buffer == nullptr && size != 0) || overlapped->offset > uint64_t(INT64_MAX))
        return failWith(plErrorInvalidParameter);
    if ((file->access & plFileAccessRead) == 0)
        return failWith(plErrorAccessDenied);
    if (!alignedForUnbuffered(file, buffer, overlapped->offset, size))
        return failWith(plErrorInvalidParameter);
    // The transfer is done at once; the caller still sees it as started and
    // collects it through the event, as with a real device.
    uint32_t done = 0;
    const bool ok = readFully(file->descriptor, buffer, size, int64_t(overlapped->offset), &done);
    // Count and error are stored before the event is set, so a thread woken by it finds both
    // complete.
    overlapped->bytesTransferred = done;
    overlapped->error = ok ? 0 : errorFromErrno(errno);
    if (overlapped->event != nullptr)
        plSetEvent(overlapped->event);
    return failWith(plErrorIoPending);
}

// Hands out the result that plReadFileOverlapped stored in overlapped; the file is only checked
// for null.
bool plGetOverlappedResult(plFileHandle file, plOverlapped* overlapped, uint32_t* bytesTransferred, bool wait)
{
    if (bytesTransferred != nullptr)
        *bytesTransferred = 0;
    if (file == nullptr)
        return failWith(plErrorInvalidHandle);
    if (overlapped == nullptr)
        return failWith(plErrorInvalidParameter);
    if (wait && overlapped->event != nullptr &&
        plWaitForObject(overlapped->event, plInfinite) != plWaitResult::Signaled)
        return failWith(plErrorInvalidHandle);
    // Given even when the read failed, so a partial transfer can be seen beside its error.
    if (bytesTransferred != nullptr)
        *bytesTransferred = overlapped->bytesTransferred;
    return overlapped->error == 0 ? true : failWith(overlapped->error);
}

bool plWriteFile(plFileHandle file, const void* data, uint32_t size, uint32_t* bytesWritten)
{
    if (bytesWritten != nullptr)
        *bytesWritten = 0;
    if (file == nullptr)
        return failWith(plErrorInvalidHandle);
    if ((file->access & (plFileAccessWrite | plFileAccessAppend)) == 0)
        return failWith(plErrorAccessDenied);
    if (data == nullptr && size != 0)
        return failWith(plErrorInvalidParameter);
    // Placed after the argument checks, so a refused call doesn't use up the countdown, and before
    // the loop, so an injected failure writes nothing.
    if (takeFault(plFileFault::Write))
        return failWith(plErrorDiskFull);
    uint32_t total = 0;
    // write may accept only part of the data. If 60 of 100 bytes fit and the next attempt finds
    // the disk full, the call fails with plErrorDiskFull and a count of 60, and those 60 bytes
    // stay in the file.
    while (total < size)
    {
        ssize_t put = ::write(file->descriptor, static_cast<const char*>(data) + total, size - total);
        if (put < 0)
        {
            if (errno == EINTR)
                continue;
            if (bytesWritten != nullptr)
                *bytesWritten = total;
            return failWith(errorFromErrno(errno));
        }
        total += uint32_t(put);
    }
    if (bytesWritten != nullptr)
        *bytesWritten = total;
    return true;
}

bool plSetFilePointer(plFileHandle file, int64_t distance, uint32_t method, uint64_t* newPosition)
{
    if (file == nullptr)
        return failWith(plErrorInvalidHandle);
    int whence;
    switch (method)
    {
    case plFileBegin:
        whence = SEEK_SET;
        break;
    case plFileCurrent:
        whence = SEEK_CUR;
        break;
    case plFileEnd:
        whence = SEEK_END;
        break;
    default:
        return failWith(plErrorInvalidParameter);
    }
    // A position past the end is accepted and doesn't change the size until something is written
    // there or plSetEndOfFile is called. One before the start fails and leaves the pointer in
    // place.
    const off_t position = ::lseek(file->descriptor, off_t(distance), whence);
    if (position < 0)
        return failWith(errno == EINVAL ? plErrorInvalidParameter : errorFromErrno(errno));
    if (newPosition != nullptr)
        *newPosition = uint64_t(position);
    return true;
}

bool plFlushFileBuffers(plFileHandle file)
{
    if (file == nullptr)
        return failWith(plErrorInvalidHandle);
    // A call chosen to fail returns before fsync, so it doesn't flush.
    if (takeFault(plFileFault::Flush))
        return failWith(plErrorWriteFault);
    return ::fsync(file->descriptor) == 0 ? true : failWith(errorFromErrno(errno));
}

// Makes the file end at the file pointer, so the caller positions it first. With the pointer at
// 100, a 250-byte file is cut to 100 bytes and a 40-byte file grows to 100, the added part reading
// as zeros.
bool plSetEndOfFile(plFileHandle file)
{
    if (file == nullptr)
        return failWith(plErrorInvalidHandle);
    const off_t position = ::lseek(file->descriptor, 0, SEEK_CUR);
    if (position < 0 || ::ftruncate(file->descriptor, position) != 0)
        return failWith(errorFromErrno(errno));
    return true;
}

bool plGetFileSize(plFileHandle file, uint64_t* size)
{
    struct stat info;
    if (file == nullptr)
        return failWith(plErrorInvalidHandle);
    if (size == nullptr)
        return failWith(plErrorInvalidParameter);
    if (::fstat(file->descriptor, &info) != 0)
        return failWith(errorFromErrno(errno));
    *size = uint64_t(info.st_size);
    return true;
}

// Each output may be null when the caller doesn't want it. The times use the same ticks and the
// same sources as the search results in fillFindData.
bool plGetFileTime(plFileHandle file, uint64_t* creationTime, uint64_t* lastAccessTime, uint64_t* lastWriteTime)
{
    struct stat info;
    if (file == nullptr)
        return failWith(plErrorInvalidHandle);
    if (::fstat(file->descriptor, &info) != 0)
        return failWith(errorFromErrno(errno));
    if (creationTime != nullptr)
        *creationTime = toFileTime(info.st_ctim);
    if (lastAccessTime != nullptr)
        *lastAccessTime = toFileTime(info.st_atim);
    if (lastWriteTime != nullptr)
        *lastWriteTime = toFileTime(info.st_mtim);
    return true;
}

// A null handle gives 0 and leaves the thread's error untouched.
uint32_t plGetFileSectorSize(plFileHandle file) { return file != nullptr ? file->sectorSize : 0; }

bool plCreateDirectory(const char* path)
{
    if (path == nullptr || path[0] == 0)
        return failWith(plErrorPathNotFound);
    std::string target = toPosix(path);
    // Trailing slashes go, but a lone "/" stays as the root.
    while (target.size() > 1 && target.back() == '/')
        target.pop_back();
    target = resolveCase(target);
    // Tested after the case lookup, so creating Data beside an existing data fails. A plain file
    // of that name counts too.
    if (exists(target))
        return failWith(plErrorAlreadyExists);
    if (::mkdir(target.c_str(), 0777) != 0)
    {
        const int error = errno;
        // One level is created per call: a parent that is missing, or that is a plain file, gives
        // plErrorPathNotFound.
        if (error == ENOENT || error == ENOTDIR)
            return failWith(plErrorPathNotFound);
        return failWith(errorFromErrno(error));
    }
    return true;
}

uint32_t plGetFileAttributes(const char* path)
{
    if (path == nullptr || path[0] == 0)
    {
        failWith(plErrorPathNotFound);
        return plInvalidFileAttributes;
    }
    std::string target = toPosix(path);
    // Without this, parentOf would turn a/b/ into a/b instead of a, and a missing b would be
    // reported as a missing path.
    while (target.size() > 1 && target.back() == '/')
        target.pop_back();
    target = resolveCase(target);
    struct stat info;
    if (::stat(target.c_str(), &info) != 0)
    {
        const int error = errno;
        failWith(error == ENOENT && !isFolder(parentOf(target)) ? plErrorPathNotFound : errorFromErrno(error));
        return plInvalidFileAttributes;
    }
    if (S_ISDIR(info.st_mode))
        return plFileAttributeDirectory;
    return isReadOnly(info) ? plFileAttributeReadOnly : plFileAttributeNormal;
}

// Runs the whole search at once and returns its first match. Wildcards work only in the last part
// of the pattern; the folder is looked up by name. The caller owns the handle and ends it with
// plFindClose.
plFindHandle plFindFirstFile(const char* pattern, plFindData* data)
{
    if (pattern == nullptr || data == nullptr)
    {
        failWith(plErrorInvalidParameter);
        return nullptr;
    }
    const std::string full = toPosix(pattern);
    const size_t slash = full.find_last_of('/');
    std::string folder = slash == std::string::npos ? std::string() : full.substr(0, slash == 0 ? 1 : slash);
    const std::string mask = slash == std::string::npos ? full : full.substr(slash + 1);
    folder = resolveCase(folder);
    if (!isFolder(folder))
    {
        failWith(plErrorPathNotFound);
        return nullptr;
    }
    plFindObject* find = new (std::nothrow) plFindObject();
    if (find == nullptr)
    {
        failWith(plErrorNotEnoughMemory);
        return nullptr;
    }
    // A pattern that ends in a slash has no mask, so it finds nothing and ends as
    // plErrorFileNotFound.
    if (!mask.empty())
    {
        if (DIR* directory = ::opendir(folder.empty() ? "." : folder.c_str()))
        {
            while (dirent* entry = ::readdir(directory))
            {
                plFindData found;
                // The name is tested first, so only matching entries cost a stat.
                if (wildcardMatch(mask.c_str(), entry->d_name) && fillFindData(folder, entry->d_name, &found))
                    find->entries.push_back(found);
            }
            ::closedir(directory);
        }
    }
    // A stable order: "." and ".." first, then byte order of the names.
    std::sort(find->entries.begin(), find->entries.end(),
              [](const plFindData& a, const plFindData& b)
              {
                  const bool aDot = std::strcmp(a.name, ".") == 0 || std::strcmp(a.name, "..") == 0;
                  const bool bDot = std::strcmp(b.name, ".") == 0 || std::strcmp(b.name, "..") == 0;
                  // When just one of the two is a dot entry, it goes first; otherwise strcmp
                  // decides, which also puts "." before "..".
                  if (aDot != bDot)
                      return aDot;
                  return std::strcmp(a.name, b.name) < 0;
              });
    // A search without matches gives no handle, so entry 0 exists below.
    if (find->entries.empty())
    {
        delete find;
        failWith(plErrorFileNotFound);
        return nullptr;
    }
    *data = find->entries[0];
    find->next = 1;
    s_openCount.fetch_add(1, std::memory_order_relaxed);
    t_lastError = plErrorSuccess;
    return find;
}

// plErrorNoMoreFiles marks the normal end. data is then left as it was, and the handle still has
// to be closed.
bool plFindNextFile(plFindHandle find, plFindData* data)
{
    if (find == nullptr)
        return failWith(plErrorInvalidHandle);
    if (data == nullptr)
        return failWith(plErrorInvalidParameter);
    if (find->next >= find->entries.size())
        return failWith(plErrorNoMoreFiles);
    *data = find->entries[find->next++];
    return true;
}

bool plFindClose(plFindHandle find)
{
    if (find == nullptr)
        return failWith(plErrorInvalidHandle);
    delete find;
    s_openCount.fetch_sub(1, std::memory_order_relaxed);
    return true;
}

bool plGetBytesPerSector(const char* path, uint32_t* bytesPerSector)
{
    if (bytesPerSector == nullptr)
        return failWith(plErrorInvalidParameter);
    // A null path asks about the volume of the current directory.
    const std::string target = path == nullptr ? std::string(".") : posixPath(path);
    struct statvfs volume;
    if (::statvfs(target.empty() ? "." : target.c_str(), &volume) != 0)
        return failWith(errorFromErrno(errno));
    *bytesPerSector = sectorSizeOf(volume);
    return true;
}

// Returns the length without the terminator when the text was copied, the size needed with the
// terminator when buffer is null or too small, and 0 on failure. For /tmp that is 4 or 5, so a
// result not below size means nothing was copied.
size_t plGetCurrentDirectoryW(char16_t* buffer, size_t size)
{
    std::vector<char> narrow(4096);
    while (::getcwd(narrow.data(), narrow.size()) == nullptr)
    {
        // ERANGE means the buffer was too small, so it is doubled and tried again until it has
        // passed 1 MiB; other errors end the call.
        if (errno != ERANGE || narrow.size() > (1u << 20))
        {
            failWith(errorFromErrno(errno));
            return 0;
        }
        narrow.resize(narrow.size() * 2);
    }
    // Units needed: at most one per byte.
    std::vector<char16_t> wide(std::strlen(narrow.data()) + 1);
    const size_t units = plUtf8ToUtf16(narrow.data(), wide.data(), wide.size());
    if (buffer == nullptr || size < units + 1)
        return units + 1;
    std::memcpy(buffer, wide.data(), (units + 1) * sizeof(char16_t));
    return units;
}

// Bad sequences become U+FFFD instead of failing the call. When the buffer runs out, the text is
// cut between characters, so a surrogate pair isn't split, and it is still terminated. The result
// doesn't count the terminator.
size_t plUtf8ToUtf16(const char* text, char16_t* buffer, size_t size)
{
    if (buffer == nullptr || size == 0)
        return 0;
    size_t written = 0;
    const unsigned char* in = reinterpret_cast<const unsigned char*>(text != nullptr ? text : "");
    while (*in != 0)
    {
        uint32_t code = *in;
        int extra = 0;
        // The lead byte gives the number of continuation bytes and the top bits of the code. Bytes
        // from 0xF8 up fall into the second branch, hence its repeated test against 0xF0, and
        // become U+FFFD on their own.
        if (code >= 0xF0 && code < 0xF8)
            extra = 3, code &= 0x07;
        else if (code >= 0xE0)
            extra = code < 0xF0 ? 2 : 0, code = code < 0xF0 ? (code & 0x0F) : 0xFFFD;
        else if (code >= 0xC0)
            extra = 1, code &= 0x1F;
        else if (code >= 0x80)
            code = 0xFFFD; // a stray continuation byte
        ++in;
        for (int i = 0; i < extra; ++i)
        {
            // The offending byte isn't consumed but starts the next character: 0xE2 followed by
            // 'A' gives U+FFFD and then 'A'. This also stops the loop at the terminator of a
            // truncated text.
            if ((*in & 0xC0) != 0x80)
            {
                code = 0xFFFD;
                break;
            }
            // Each step adds six bits. E2 82 AC goes from 0x2 to 0x82 to 0x20AC, the euro sign.
            code = (code << 6) | (*in++ & 0x3F);
        }
        // Values in the surrogate range would look like half a pair in the output, and those above
        // 0x10FFFF can't be expressed in UTF-16.
        if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            code = 0xFFFD;
        const size_t needed = code >= 0x10000 ? 2 : 1;
        // The extra one reserves room for the terminator.
        if (written + needed + 1 > size)
            break;
        if (needed == 2)
        {
            // U+1F600 leaves 0xF600, whose upper bits 0x3D give 0xD83D and whose lower ten bits
            // 0x200 give 0xDE00.
            code -= 0x10000;
            buffer[written++] = char16_t(0xD800 + (code >> 10));
            buffer[written++] = char16_t(0xDC00 + (code & 0x3FF));
        }
        else
            buffer[written++] = char16_t(code);
    }
    buffer[written] = 0;
    return written;
}

size_t plUtf16ToUtf8(const char16_t* text, char* buffer, size_t size)
{
    if (buffer == nullptr || size == 0)
        return 0;
    size_t written = 0;
    const char16_t* in = text != nullptr ? text : u"";
    while (*in != 0)
    {
        uint32_t code = *in++;
        // Looking at the next unit is possible because the text ends in zero, which is no low
        // surrogate. D83D DE00 combines to 0x1F600; a surrogate without its partner becomes
        // U+FFFD.
        if (code >= 0xD800 && code <= 0xDBFF && *in >= 0xDC00 && *in <= 0xDFFF)
            code = 0x10000 + ((code - 0xD800) << 10) + (uint32_t(*in++) - 0xDC00);
        else if (code >= 0xD800 && code <= 0xDFFF)
            code = 0xFFFD;
        char bytes[4];
        size_t count;
        // The ranges select one to four bytes. 0x20AC takes three: E2, 82 and AC.
        if (code < 0x80)
            bytes[0] = char(code), count = 1;
        else if (code < 0x800)
            bytes[0] = char(0xC0 | (code >> 6)), bytes[1] = char(0x80 | (code & 0x3F)), count = 2;
        else if (code < 0x10000)
            bytes[0] = char(0xE0 | (code >> 12)), bytes[1] = char(0x80 | ((code >> 6) & 0x3F)),
            bytes[2] = char(0x80 | (code & 0x3F)), count = 3;
        else
            bytes[0] = char(0xF0 | (code >> 18)), bytes[1] = char(0x80 | ((code >> 12) & 0x3F)),
            bytes[2] = char(0x80 | ((code >> 6) & 0x3F)), bytes[3] = char(0x80 | (code & 0x3F)), count = 4;
        // Stops before a character that wouldn't fit whole along with the terminator, so the
        // output isn't cut inside a sequence.
        if (written + count + 1 > size)
            break;
        std::memcpy(buffer + written, bytes, count);
        written += count;
    }
    buffer[written] = 0;
    return written;
}

uint32_t plGetOpenFileCount() { return s_openCount.load(std::memory_order_relaxed); }

bool plMoveFile(const char* from, const char* to, uint32_t flags)
{
    if (from == nullptr || to == nullptr)
    {
        plSetLastFileError(plErrorInvalidParameter);
        return false;
    }
    const std::string source = posixPath(from);
    const std::string destination = posixPath(to);
    // rename replaces an existing file without asking, so the refusal has to happen before it.
    if ((flags & plMoveFileReplaceExisting) == 0 && exists(destination))
    {
        plSetLastFileError(plErrorAlreadyExists);
        return false;
    }
    if (::rename(source.c_str(), destination.c_str()) != 0)
    {
        plSetLastFileError(errorFromErrno(errno));
        return false;
    }
    plSetLastFileError(plErrorSuccess);
    return true;
}

bool plDeleteFile(const char* path)
{
    if (path == nullptr)
    {
        plSetLastFileError(plErrorInvalidParameter);
        return false;
    }
    const std::string file = posixPath(path);
    struct stat info;
    // lstat looks at the link itself, so a link to a folder passes this test and unlink removes
    // just the link.
    if (::lstat(file.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
    {
        plSetLastFileError(plErrorAccessDenied);
        return false;
    }
    if (::unlink(file.c_str()) != 0)
    {
        plSetLastFileError(errorFromErrno(errno));
        return false;
    }
    plSetLastFileError(plErrorSuccess);
    return true;
}

// A skip of 0 fails the next such call on this thread, and a skip of 2 fails the third. A new
// request replaces one still waiting for the same operation.
void plInjectFileFault(plFileFault operation, uint32_t skip)
{
    // Capped because a larger skip would turn negative in the cast; the largest would equal
    // c_noFault and disarm the fault.
    if (uint32_t(operation) < 3)
        t_faultCountdown[uint32_t(operation)] = int32_t(skip > INT32_MAX ? INT32_MAX : skip);
}

void plClearFileFaults()
{
    // Clears the calling thread's countdowns only; faults requested on other threads stay armed.
    for (int32_t& countdown : t_faultCountdown)
        countdown = c_noFault;
}

} // namespace Platform
