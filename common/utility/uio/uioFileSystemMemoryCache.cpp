/*
 * Serves ranges of caller-owned memory as files. openMemoryBlock records the range and hands out a
 * uioFile whose handle is a small heap cursor: a fixed start and a moving current pointer. seek,
 * tell and readAtCurrent work on that cursor and on the file's m_size, and bytes are copied only
 * at a read. m_lock guards just the list of entries, so initialize has to succeed before a block
 * is opened; calls on one file are not serialized here.
 */
#include "common/utility/uio/uioFileSystemMemoryCache.h"

#include "platform/win32/plFile.h"
#include "scenegraph/os/PSSGMemorySystem.h"

#include <cstring>

namespace Tarvel
{
uioMemoryCache::uioMemoryCache(uioMediaDriver* driver) { m_mediaDriver = driver; }

uioMemoryCache::~uioMemoryCache() = default;

uioEResult uioMemoryCache::initialize() { return m_lock.initialize() == 0 ? UIO_SUCCESS : UIO_ERROR_UNKNOWN; }

// The entries stay until the object is destroyed, but openMemoryBlock and getEntryCount take the
// lock, so neither may run after this.
void uioMemoryCache::shutdown() { m_lock.terminate(); }

uioEResult uioMemoryCache::openMemoryBlock(const void* block, uint64_t size, bool shared, uioFile** file)
{
    if (file == nullptr)
        return UIO_ERROR_NULL_POINTER;
    *file = nullptr;
    if (block == nullptr)
        return UIO_ERROR_NULL_POINTER;
    {
        PSSG::PCriticalSectionSemaphoreLock guard(&m_lock);
        // The scope ends before the cursor and the file are allocated: those go at close, while
        // the list's storage stays.
        PSSG::PKeptMemoryScope kept("the memory cache's list of blocks lives as long as the cache");
        m_entries.push_back(uioSCacheEntry{block, size});
    }
    Cursor* cursor = static_cast<Cursor*>(TV_ALLOC(sizeof(Cursor), "uioMemoryCache"));
    uioFile* opened = cursor != nullptr ? new uioFile() : nullptr;
    if (opened == nullptr)
    {
        TV_FREE(cursor);
        return UIO_ERROR_UNKNOWN;
    }
    cursor->start = static_cast<const uint8_t*>(block);
    cursor->current = cursor->start;
    opened->m_handle = cursor;
    opened->m_size = size;
    opened->m_isShared = shared ? 1 : 0;
    opened->m_fileSystem = this;
    // No driver of its own: its operations go to this file system's driver.
    // (A driver counts the open files it opened itself, and this file was
    // not opened through one.)
    assignFileNumber(opened);
    *file = opened;
    return UIO_SUCCESS;
}

uioEResult uioMemoryCache::close(uioFile* file)
{
    if (file == nullptr)
        return UIO_ERROR_INVALID_HANDLE;
    if (file->isHandleSet())
        TV_FREE(file->m_handle);
    delete file;
    return UIO_SUCCESS;
}

uioEResult uioMemoryCache::getSize(uioFile* file, uint64_t* size)
{
    if (file == nullptr)
        return UIO_ERROR_INVALID_HANDLE;
    if (size == nullptr)
        return UIO_ERROR_NULL_POINTER;
    *size = file->m_size;
    return UIO_SUCCESS;
}

uioEResult uioMemoryCache::seek(uioFile* file, int64_t offset, uint32_t origin)
{
    if (file == nullptr || !file->isHandleSet())
        return UIO_ERROR_INVALID_HANDLE;
    // The cast turns -1 into 2^64 - 1, so moving back from the current position is refused here;
    // it takes a seek from the beginning or the end.
    if (uint64_t(offset) >= c_maxSeek)
        return UIO_ERROR_SEEK_TOO_LARGE;
    Cursor* cursor = static_cast<Cursor*>(file->m_handle);
    const int64_t size = int64_t(file->m_size);
    const int64_t current = int64_t(cursor->current - cursor->start);
    int64_t target = 0;
    switch (origin)
    {
    case UIO_SEEK_BEGIN:
        target = offset;
        break;
    case UIO_SEEK_CURRENT:
        target = current + offset;
        break;
    // Counts backwards: with size 100, offset 10 gives 90 and offset 0 the end itself, which the
    // bounds test below accepts.
    case UIO_SEEK_END:
        target = size - offset;
        break;
    default:
        target = 0;
        break;
    }
    if (target < 0 || target > size)
        return UIO_ERROR_SEEK_OUT_OF_BOUNDS;
    cursor->current = cursor->start + target;
    return UIO_SUCCESS;
}

uioEResult uioMemoryCache::tell(uioFile* file, uint64_t* position)
{
    if (file == nullptr || !file->isHandleSet())
        return UIO_ERROR_INVALID_HANDLE;
    if (position == nullptr)
        return UIO_ERROR_NULL_POINTER;
    const Cursor* cursor = static_cast<const Cursor*>(file->m_handle);
    *position = uint64_t(cursor->current - cursor->start);
    return UIO_SUCCESS;
}

uioEResult uioMemoryCache::readAtCurrent(uioFile* file, void* buffer, uint64_t size, uint64_t* count)
{
    uint64_t ignored = 0;
    if (count == nullptr)
        count = &ignored;
    *count = 0;
    if (file == nullptr || !file->isHandleSet())
        return UIO_ERROR_INVALID_HANDLE;
    Cursor* cursor = static_cast<Cursor*>(file->m_handle);
    const uint64_t position = uint64_t(cursor->current - cursor->start);
    // The comparison keeps the subtraction from wrapping. With size 100 and position 90, a request
    // for 64 bytes takes 10, and the next one takes 0.
    const uint64_t left = position < file->m_size ? file->m_size - position : 0;
    const uint64_t take = size < left ? size : left;
    // Tested before the buffer, so a null buffer is accepted when there is nothing to copy.
    if (take == 0)
        return UIO_SUCCESS;
    if (buffer == nullptr)
        return UIO_ERROR_NULL_POINTER;
    std::memcpy(buffer, cursor->current, size_t(take));
    cursor->current += take;
    *count = take;
    return UIO_SUCCESS;
}

uint32_t uioMemoryCache::getNativePathLength(const char* path, uint32_t length)
{
    (void)path;
    return length;
}

void uioMemoryCache::buildNativePath(char* out, const char* path, uint32_t length)
{
    if (out == nullptr)
        return;
    if (path != nullptr && length != 0)
        std::memcpy(out, path, length);
    out[length] = 0;
}

void uioMemoryCache::buildNativePathWide(char16_t* out, const char* path, uint32_t length)
{
    if (out == nullptr)
        return;
    // Clearing all length + 1 units first leaves a terminated string on each early return below.
    std::memset(out, 0, (size_t(length) + 1) * sizeof(char16_t));
    if (path == nullptr || length == 0)
        return;
    // The converter is given no source length, so it needs a terminated copy.
    char* copy = static_cast<char*>(TV_ALLOC(size_t(length) + 1, "uioMemoryCache"));
    if (copy == nullptr)
        return;
    std::memcpy(copy, path, length);
    copy[length] = 0;
    // UTF-8 never yields more UTF-16 units than it has bytes (three bytes give one unit, four give
    // two), so length + 1 units are enough.
    Platform::plUtf8ToUtf16(copy, out, size_t(length) + 1);
    TV_FREE(copy);
}

uint32_t uioMemoryCache::getEntryCount()
{
    PSSG::PCriticalSectionSemaphoreLock guard(&m_lock);
    return m_entries.size();
}

} // namespace Tarvel
