/*
 * Carries out file operations through the operating system for paths below one root folder. The
 * constructor stores the root in UTF-16 and UTF-8, and opening a file or making a directory joins
 * a relative path to it through buildNativePathString, which also refuses paths that climb. A
 * successful open hands out a uioFile with the system handle, the mode flags and, for the read
 * modes, the size at that moment; later calls work on that object until close deletes it. Plain
 * reads, writes, seek and tell share the handle's file position, whereas an overlapped read brings
 * its own offset and gets its byte count from waitOverlapped. In rewrite mode, write records how
 * far the new data reaches and close cuts the file there.
 */
#include "common/utility/uio/uioFileSystem.h"

#include "platform/win32/plFile.h"
#include "platform/win32/plSystem.h"

#include <cstring>

namespace Tarvel
{
namespace
{
// The system's long-path prefix, in front of every native path.
constexpr const char c_longPathPrefix[] = "\\\\?\\";
// Has to equal the length of c_longPathPrefix (two backslashes, a question mark, a backslash): the
// length sums and the start of the collapsing depend on it.
constexpr uint32_t c_longPathPrefixLength = 4;

// The current directory as narrow text; empty when it cannot be read.
CommonCore::tvString currentDirectory()
{
    char local[1024];
    size_t got = Platform::plGetCurrentDirectory(local, sizeof(local));
    if (got == 0)
        return CommonCore::tvString();
    // A result below 1024 means that the text fitted with its terminator; from 1024 on, nothing
    // usable is in local.
    if (got < sizeof(local))
        return CommonCore::tvString(local);
    // got is the size needed; the folder may still grow in between, so ask
    // once more and give up rather than loop.
    char* large = static_cast<char*>(TV_ALLOC(got + 1, "uioFileSystem"));
    if (large == nullptr)
        return CommonCore::tvString();
    CommonCore::tvString text;
    if (Platform::plGetCurrentDirectory(large, got + 1) <= got)
        text = large;
    TV_FREE(large);
    return text;
}

// Callers fetch the error directly after the failing call, because a further system call could
// replace it.
uioEResult errorFromSystem(uint32_t error)
{
    return error == Platform::plErrorInvalidParameter ? UIO_ERROR_ALIGNMENT : UIO_ERROR_UNKNOWN;
}

// Reads through file without a test, so callers establish first that it is not null, by isUsable
// or by a check of their own.
Platform::plFileHandle handleOf(const uioFile* file) { return static_cast<Platform::plFileHandle>(file->m_handle); }

bool isUsable(const uioFile* file) { return file != nullptr && file->isHandleSet(); }
} // namespace

uioFileSystem::uioFileSystem(uioMediaDriver* driver, const char16_t* root)
{
    m_mediaDriver = driver;
    uint32_t sectorSize = 0;
    // A reported size of zero counts as a failure, so m_sectorSize is never zero.
    m_sectorSize =
        Platform::plGetBytesPerSector(nullptr, &sectorSize) && sectorSize != 0 ? sectorSize : c_defaultSectorSize;
    if (root == nullptr)
        root = u".\\";
    if (root[0] == u'.')
    {
        // Only the dot is dropped. With the root ".\data" and the current directory C:\game,
        // "\data" is kept here and native paths later begin with C:\game\data after the prefix.
        m_relativeRoot = 1;
        ++root;
    }
    m_rootWide = root;
    // The path is appended right after the root: make sure a separator
    // stands between them.
    const char16_t* text = m_rootWide.c_str();
    // A root of "." is empty by now; it gets a backslash too, which then separates the current
    // directory from the path.
    const size_t units = text != nullptr ? std::char_traits<char16_t>::length(text) : 0;
    if (units == 0 || (text[units - 1] != u'\\' && text[units - 1] != u'/'))
        m_rootWide += u"\\";

    // Asked for again because appending the separator may have moved the text that the earlier
    // pointer referred to.
    const char16_t* wide = m_rootWide.c_str() != nullptr ? m_rootWide.c_str() : u"";
    const size_t wideUnits = std::char_traits<char16_t>::length(wide);
    // A UTF-16 unit takes at most three UTF-8 bytes.
    char* narrow = static_cast<char*>(TV_ALLOC(wideUnits * 3 + 1, "uioFileSystem"));
    if (narrow != nullptr)
    {
        // For a root of 10 units the buffer has 31 bytes, 30 for text and one for the terminator.
        Platform::plUtf16ToUtf8(wide, narrow, wideUnits * 3 + 1);
        m_root = narrow;
        TV_FREE(narrow);
    }
    // Counted in UTF-8 bytes, the unit in which getNativePathLength adds up its parts.
    m_rootLength = m_root.c_str() != nullptr ? uint32_t(std::strlen(m_root.c_str())) : 0;
}

uioFileSystem::~uioFileSystem() = default;

// Joins prefix, current directory (relative roots only), root and path, then tidies the separators
// in place. With the current directory C:\game and the root ".\", the path "data//a.bin" becomes
// \\?\C:\game\data\a.bin.
bool uioFileSystem::buildNativePathString(CommonCore::tvString& out, const char* path, uint32_t length)
{
    // Paths come from data files and callers of every kind: a ".." component
    // could climb out of the root, so none is joined to it (also one that
    // would come back inside).
    for (uint32_t start = 0; path != nullptr && start < length;)
    {
        uint32_t end = start;
        while (end < length && path[end] != '/' && path[end] != '\\' && path[end] != 0)
            ++end;
        // Only a component of exactly two dots is refused; names such as "a..b" or "..." pass. In
        // "a/../b" the second component runs from 2 to 4 and ends the call.
        if (end - start == 2 && path[start] == '.' && path[start + 1] == '.')
            return false;
        // A zero byte ends the path even when length goes further, just as strlen ends the joined
        // text below.
        if (end < length && path[end] == 0)
            break;
        start = end + 1;
    }
    // A refused path has returned before this, so out then still holds what the caller passed in.
    out = c_longPathPrefix;
    if (m_relativeRoot != 0)
    {
        CommonCore::tvString directory = currentDirectory();
        if (directory.c_str() != nullptr)
            out += directory.c_str();
    }
    if (m_root.c_str() != nullptr)
        out += m_root.c_str();
    // In the example above this is 12: 4 for the prefix, 7 for C:\game and 1 for the root's
    // backslash. Collapsing then starts at 11, so a path that begins with a separator does not
    // double the root's own.
    const uint32_t pathStart = uint32_t(std::strlen(out.c_str()));
    // Runs of backslashes collapse from the root's last character on (the
    // prefix keeps its two).
    const uint32_t collapseFrom = pathStart > c_longPathPrefixLength ? pathStart - 1 : pathStart;
    if (path != nullptr && length != 0)
        out.append(path, path + length);
    char* text = out.getBuffer();
    if (text == nullptr)
        return false;
    const size_t total = std::strlen(text);
    // write never overtakes read, so the text can be compacted within its own buffer.
    size_t write = collapseFrom;
    for (size_t read = collapseFrom; read < total; ++read)
    {
        char c = text[read];
        // Behind the long-path prefix Windows does not convert forward slashes itself, so those of
        // the path must become backslashes here.
        if (read >= pathStart && c == '/')
            c = '\\';
        // The test against collapseFrom keeps the first character from being compared with the one
        // before it, which may belong to the prefix.
        if (c == '\\' && write > collapseFrom && text[write - 1] == '\\')
            continue;
        text[write++] = c;
    }
    text[write] = 0;
    // A string built anew from the buffer measures the shortened text, instead of relying on out
    // to notice that its buffer was edited.
    CommonCore::tvString compact(text);
    out = compact;
    return true;
}

// Gives an upper bound in bytes, not the exact length, because separator runs are counted in full.
// "data//a.bin" in the example above gives 11 + 1 + 4 + 7 = 23, while the built path has 22. The
// path itself is not looked at, so one with ".." gets a length too.
uint32_t uioFileSystem::getNativePathLength(const char* path, uint32_t length)
{
    (void)path;
    uint32_t total = length + m_rootLength + c_longPathPrefixLength;
    if (m_relativeRoot != 0)
    {
        CommonCore::tvString directory = currentDirectory();
        if (directory.c_str() != nullptr)
            total += uint32_t(std::strlen(directory.c_str()));
    }
    return total;
}

void uioFileSystem::buildNativePath(char* out, const char* path, uint32_t length)
{
    if (out == nullptr)
        return;
    // The caller sized out with getNativePathLength; never write past it,
    // even if the current directory grew in between.
    const uint32_t capacity = getNativePathLength(path, length);
    // Clearing the whole buffer gives the copy below its terminator and turns a refused path into
    // empty text.
    std::memset(out, 0, size_t(capacity) + 1);
    CommonCore::tvString native;
    if (!buildNativePathString(native, path, length))
        return;
    size_t copy = std::strlen(native.c_str());
    if (copy > capacity)
        copy = capacity;
    std::memcpy(out, native.c_str(), copy);
}

void uioFileSystem::buildNativePathWide(char16_t* out, const char* path, uint32_t length)
{
    if (out == nullptr)
        return;
    const uint32_t capacity = getNativePathLength(path, length);
    // The capacity counts units, hence the factor for the byte count. As in the narrow version, a
    // refused path leaves empty text.
    std::memset(out, 0, (size_t(capacity) + 1) * sizeof(char16_t));
    CommonCore::tvString native;
    if (!buildNativePathString(native, path, length))
        return;
    // UTF-16 never needs more units than UTF-8 has bytes.
    Platform::plUtf8ToUtf16(native.c_str(), out, size_t(capacity) + 1);
}

// Swaps characters one for one and leaves runs alone, so the length cannot change; it is returned
// as given even if a zero byte stops the loop earlier.
uint32_t uioFileSystem::normaliseSeparators(char* path, uint32_t length)
{
    if (path == nullptr)
        return 0;
    for (uint32_t i = 0; i < length && path[i] != 0; ++i)
    {
        if (path[i] == '/')
            path[i] = '\\';
    }
    return length;
}

uioEResult uioFileSystem::open(const char* path, uint32_t mode, uint32_t shared, uioFile** file)
{
    if (file == nullptr)
        return UIO_ERROR_NULL_POINTER;
    *file = nullptr;
    if (path == nullptr)
        return UIO_ERROR_NULL_POINTER;

    uint32_t access = 0;
    uint32_t flags = 0;
    Platform::plFileCreation creation = Platform::plFileCreation::OpenExisting;
    switch (mode)
    {
    case UIO_OPEN_READ:
        access = Platform::plFileAccessRead;
        break;
    case UIO_OPEN_READ_UNBUFFERED:
        access = Platform::plFileAccessRead;
        // Without buffering, Windows demands sector-aligned offsets, sizes and memory. The
        // overlapped flag lets readOverlapped start transfers that finish later.
        flags = Platform::plFileFlagNoBuffering | Platform::plFileFlagOverlapped;
        break;
    case UIO_OPEN_WRITE:
        access = Platform::plFileAccessWrite;
        // Creates a missing file but keeps the contents of an existing one; the surplus is removed
        // only in close, once the new length is known.
        creation = Platform::plFileCreation::OpenAlways;
        break;
    case UIO_OPEN_APPEND:
        access = Platform::plFileAccessAppend;
        creation = Platform::plFileCreation::OpenAlways;
        break;
    default:
        return UIO_ERROR_NOT_SUPPORTED;
    }

    CommonCore::tvString native;
    if (!buildNativePathString(native, path, uint32_t(std::strlen(path))))
        return UIO_ERROR_UNKNOWN;
    Platform::plFileHandle handle =
        Platform::plCreateFile(native.c_str(), access, Platform::plFileAccessRead, creation, flags);
    if (handle == nullptr)
    {
        // Saved before the probe below, which makes system calls of its own and could replace the
        // error.
        const uint32_t error = Platform::plGetLastFileError();
        // Tested ahead of the write modes, where a shortage of handles would otherwise pass for a
        // protected or missing file.
        if (error == Platform::plErrorTooManyOpenFiles)
            return UIO_ERROR_TOO_MANY_HANDLES;
        if (mode == UIO_OPEN_WRITE || mode == UIO_OPEN_APPEND)
        {
            // Told apart after the fact: a file that can still be read
            // exists and is write-protected; otherwise it cannot be created.
            Platform::plFileHandle probe =
                Platform::plCreateFile(native.c_str(), Platform::plFileAccessRead, Platform::plFileAccessRead,
                                       Platform::plFileCreation::OpenExisting, 0);
            if (probe != nullptr)
            {
                Platform::plCloseFile(probe);
                return UIO_ERROR_WRITE_PROTECTED;
            }
            return UIO_ERROR_FILE_NOT_FOUND;
        }
        // A name the system considers invalid counts as missing, since no file can have it.
        if (error == Platform::plErrorFileNotFound || error == Platform::plErrorPathNotFound ||
            error == Platform::plErrorInvalidName)
            return UIO_ERROR_FILE_NOT_FOUND;
        return UIO_ERROR_UNKNOWN;
    }

    // Stays 0 in the write modes. getSize answers with this stored number, and write does not
    // update it.
    uint64_t size = 0;
    if ((mode == UIO_OPEN_READ || mode == UIO_OPEN_READ_UNBUFFERED) && !Platform::plGetFileSize(handle, &size))
    {
        Platform::plCloseFile(handle);
        return UIO_ERROR_STATS_FAILED;
    }
    uioFile* opened = new uioFile();
    if (opened == nullptr)
    {
        // No uioFile holds the handle yet, so close could not release it.
        Platform::plCloseFile(handle);
        return UIO_ERROR_UNKNOWN;
    }
    opened->m_handle = handle;
    opened->m_size = size;
    opened->m_fileSystem = this;
    // Does not influence how the system opens the file; the base class's read uses it to refuse
    // reads at the current position.
    opened->m_isShared = shared != 0 ? 1 : 0;
    opened->m_isUnbuffered = mode == UIO_OPEN_READ_UNBUFFERED ? 1 : 0;
    opened->m_cutAtClose = mode == UIO_OPEN_WRITE ? 1 : 0;
    // Reached only after a successful open, so failed attempts use up no number.
    assignFileNumber(opened);
    *file = opened;
    return UIO_SUCCESS;
}

uioEResult uioFileSystem::close(uioFile* file)
{
    if (file == nullptr)
        return UIO_ERROR_INVALID_HANDLE;
    // A failed cut or close means the file on disk may not hold what was
    // written: the writer must hear of it (the handle goes either way).
    bool closed = true;
    // If 40 bytes are written from the start of a 100-byte file in rewrite mode, m_writeEnd is 40
    // and the file ends there. If nothing is written it keeps its 100 bytes.
    if (file->isHandleSet())
    {
        // A rewritten file loses its old tail, cut after the furthest byte
        // written (not at the position, which a backwards seek may have
        // moved). Append-mode files and files never written keep their
        // length.
        if (file->m_cutAtClose != 0 && file->m_hasWritten != 0)
            closed =
                Platform::plSetFilePointer(handleOf(file), int64_t(file->m_writeEnd), Platform::plFileBegin, nullptr) &&
                Platform::plSetEndOfFile(handleOf(file));
        // The close call stands left of && so that it runs even after a failed cut; the other way
        // round the handle would leak.
        closed = Platform::plCloseFile(handleOf(file)) && closed;
    }
    delete file;
    return closed ? UIO_SUCCESS : UIO_ERROR_UNKNOWN;
}

// Needs no open handle, since it only reads a field that open filled in.
uioEResult uioFileSystem::getSize(uioFile* file, uint64_t* size)
{
    if (file == nullptr)
        return UIO_ERROR_INVALID_HANDLE;
    if (size == nullptr)
        return UIO_ERROR_NULL_POINTER;
    *size = file->m_size;
    return UIO_SUCCESS;
}

// Moves the system's file pointer and nothing else. The recorded write end stays, so seeking past
// the data and closing does not lengthen a rewritten file.
uioEResult uioFileSystem::seek(uioFile* file, int64_t offset, uint32_t origin)
{
    if (!isUsable(file))
        return UIO_ERROR_INVALID_HANDLE;
    if (!Platform::plSetFilePointer(handleOf(file), offset, origin, nullptr))
        return errorFromSystem(Platform::plGetLastFileError());
    return UIO_SUCCESS;
}

uioEResult uioFileSystem::tell(uioFile* file, uint64_t* position)
{
    if (!isUsable(file))
        return UIO_ERROR_INVALID_HANDLE;
    if (position == nullptr)
        return UIO_ERROR_NULL_POINTER;
    // A move by zero from the current position changes nothing but reports where the pointer is.
    if (!Platform::plSetFilePointer(handleOf(file), 0, Platform::plFileCurrent, position))
        return errorFromSystem(Platform::plGetLastFileError());
    return UIO_SUCCESS;
}

// Success does not promise size bytes: near the end of the file fewer arrive, and count tells how
// many. It is zeroed before the checks, so early returns leave a defined value.
uioEResult uioFileSystem::readAtCurrent(uioFile* file, void* buffer, uint64_t size, uint64_t* count)
{
    uint64_t ignored = 0;
    if (count == nullptr)
        count = &ignored;
    *count = 0;
    if (!isUsable(file))
        return UIO_ERROR_INVALID_HANDLE;
    // Keeps the cast to 32 bits below from losing anything, as 2147483647 fits.
    if (size > c_maxTransfer)
        return UIO_ERROR_READ_TOO_LARGE;
    if (buffer == nullptr && size != 0)
        return UIO_ERROR_NULL_POINTER;
    uint32_t done = 0;
    const bool ok = Platform::plReadFile(handleOf(file), buffer, uint32_t(size), &done);
    *count = done;
    return ok ? UIO_SUCCESS : errorFromSystem(Platform::plGetLastFileError());
}

// Only starts the transfer. Buffer and slot must stay in place, and the slot must not be reused,
// until waitOverlapped has returned.
uioEResult uioFileSystem::readOverlapped(uioFile* file, void* buffer, uint64_t size, uint64_t offset,
                                         uioOverlappedSlot* slot)
{
    if (!isUsable(file))
        return UIO_ERROR_INVALID_HANDLE;
    if (size > c_maxTransfer)
        return UIO_ERROR_READ_TOO_LARGE;
    if (slot == nullptr || (buffer == nullptr && size != 0))
        return UIO_ERROR_NULL_POINTER;
    // Wipes what an earlier transfer left behind. The event lives in the slot beside this
    // structure, so it survives and is put back below.
    slot->overlapped = Platform::plOverlapped();
    slot->overlapped.offset = offset;
    // Must come before the read starts: a signal left from the last transfer would end the wait
    // too early, and a later reset could erase the signal of a quick read.
    if (slot->event != nullptr)
        Platform::plResetEvent(slot->event);
    slot->overlapped.event = slot->event;
    if (Platform::plReadFileOverlapped(handleOf(file), buffer, uint32_t(size), &slot->overlapped))
        return UIO_SUCCESS;
    const uint32_t error = Platform::plGetLastFileError();
    // Pending is the normal answer for a read still under way. One that finished at once also
    // returns success, so callers treat both alike and wait for the count.
    if (error == Platform::plErrorIoPending)
        return UIO_SUCCESS;
    return errorFromSystem(error);
}

uioEResult uioFileSystem::waitOverlapped(uioFile* file, uioOverlappedSlot* slot, uint64_t* count)
{
    uint64_t ignored = 0;
    if (count == nullptr)
        count = &ignored;
    *count = 0;
    if (!isUsable(file))
        return UIO_ERROR_INVALID_HANDLE;
    if (slot == nullptr)
        return UIO_ERROR_NULL_POINTER;
    uint32_t done = 0;
    // The last argument makes the call block until the transfer is done. On failure count stays 0.
    if (!Platform::plGetOverlappedResult(handleOf(file), &slot->overlapped, &done, true))
        return UIO_ERROR_UNKNOWN;
    *count = done;
    return UIO_SUCCESS;
}

uioEResult uioFileSystem::write(uioFile* file, const void* data, uint64_t size)
{
    if (!isUsable(file))
        return UIO_ERROR_INVALID_HANDLE;
    if (size > c_maxTransfer)
        return UIO_ERROR_WRITE_TOO_LARGE;
    if (data == nullptr && size != 0)
        return UIO_ERROR_NULL_POINTER;
    // Taken before the write, which moves the pointer. Only rewrite mode needs it, so other files
    // are spared the extra call.
    uint64_t position = 0;
    const bool tracked =
        file->m_cutAtClose != 0 && Platform::plSetFilePointer(handleOf(file), 0, Platform::plFileCurrent, &position);
    uint32_t written = 0;
    const bool ok = Platform::plWriteFile(handleOf(file), data, uint32_t(size), &written);
    // Bytes that reached the file count even if the write as a whole failed. A write of zero bytes
    // does not set m_hasWritten, so it cannot cause a cut at close.
    if (tracked && written != 0)
    {
        // Keeps the furthest end: 100 bytes at 0, then 20 bytes at 10, end at 30, and m_writeEnd
        // remains 100. The first write sets the value whatever was there.
        if (file->m_hasWritten == 0 || position + written > file->m_writeEnd)
            file->m_writeEnd = position + written;
        file->m_hasWritten = 1;
    }
    return ok ? UIO_SUCCESS : UIO_ERROR_UNKNOWN;
}

uioEResult uioFileSystem::makeDirectory(const char* path)
{
    if (path == nullptr)
        return UIO_ERROR_NULL_POINTER;
    CommonCore::tvString native;
    // A path with ".." ends here with the same result as an unnamed system failure.
    if (!buildNativePathString(native, path, uint32_t(std::strlen(path))))
        return UIO_ERROR_UNKNOWN;
    if (Platform::plCreateDirectory(native.c_str()))
        return UIO_SUCCESS;
    // An existing directory has its own result, so a caller that only needs it to be there can
    // accept that one.
    switch (Platform::plGetLastFileError())
    {
    case Platform::plErrorFileNotFound:
        return UIO_ERROR_FILE_NOT_FOUND;
    case Platform::plErrorPathNotFound:
        return UIO_ERROR_PATH_NOT_FOUND;
    case Platform::plErrorAlreadyExists:
        return UIO_ERROR_ALREADY_EXISTS;
    default:
        return UIO_ERROR_UNKNOWN;
    }
}

// Reads the times from a handle, so the file must be open to reading, and each successful open
// takes a file number. The attributes are written only on success.
uioEResult uioFileSystem::getAttributes(const char* path, uprFileAttributes* attributes)
{
    if (path == nullptr || attributes == nullptr)
        return UIO_ERROR_NULL_POINTER;
    uioFile* file = nullptr;
    const uioEResult result = open(path, UIO_OPEN_READ, 0, &file);
    if (result != UIO_SUCCESS)
        return result;
    uint64_t creation = 0;
    uint64_t lastAccess = 0;
    uint64_t lastWrite = 0;
    const bool ok = Platform::plGetFileTime(handleOf(file), &creation, &lastAccess, &lastWrite);
    if (ok)
    {
        attributes->size = file->m_size;
        attributes->lastAccessTime = lastAccess;
        attributes->lastWriteTime = lastWrite;
        attributes->creationTime = creation;
    }
    // Runs whether or not the times were read, as the file would otherwise stay open. Nothing was
    // written, so its result has no bearing on the answer.
    close(file);
    return ok ? UIO_SUCCESS : UIO_ERROR_UNKNOWN;
}

} // namespace Tarvel
