/*
 * Supplies the default behaviour of a file system. Operations that depend on the storage answer
 * UIO_ERROR_NOT_SUPPORTED until a derived class overrides them, while positioned reads, path texts
 * and readers are composed here from those virtual calls. Path functions ask for a length first
 * and then let the derived class fill a buffer of that size. openReader joins a folder and a name,
 * opens the file through uioUtilityFileIO and wraps it in a reader, closing the file again if no
 * reader comes about.
 */
#include "common/utility/uio/uioFileSystemInterface.h"

#include "common/commoncore/tvStringUtil.h"
#include "common/utility/uio/uioFileReader.h"
#include "common/utility/uio/uioUtilityFileIO.h"
#include "scenegraph/os/PSSGMemorySystem.h"

#include <cstring>

namespace Tarvel
{
// Because this is noexcept, a null from the allocator makes the new expression yield null without
// running a constructor.
void* uioFileSystemInterface::operator new(size_t size) noexcept { return PSSG::PMemorySystem::allocate(size, 16); }

void uioFileSystemInterface::operator delete(void* block) { PSSG::PMemorySystem::free(block); }

// Answers success, so a file system with nothing to set up need not override it.
uioEResult uioFileSystemInterface::initialize() { return UIO_SUCCESS; }

void uioFileSystemInterface::shutdown() {}

uioEResult uioFileSystemInterface::open(const char*, uint32_t, uint32_t, uioFile**) { return UIO_ERROR_NOT_SUPPORTED; }

uioEResult uioFileSystemInterface::close(uioFile*) { return UIO_ERROR_NOT_SUPPORTED; }

uioEResult uioFileSystemInterface::getSize(uioFile*, uint64_t*) { return UIO_ERROR_NOT_SUPPORTED; }

uioEResult uioFileSystemInterface::seek(uioFile*, int64_t, uint32_t) { return UIO_ERROR_NOT_SUPPORTED; }

uioEResult uioFileSystemInterface::tell(uioFile*, uint64_t*) { return UIO_ERROR_NOT_SUPPORTED; }

// Chooses between three routes: at the current position, overlapped at an offset, or at an offset
// with the position put back afterwards. The last takes four calls on one file position, so no
// other operation on that file may run in between.
uioEResult uioFileSystemInterface::read(uioFile* file, void* buffer, uint64_t size, uint64_t offset, uint64_t* count,
                                        uioOverlappedSlot* slot)
{
    uint64_t ignored = 0;
    if (count == nullptr)
        count = &ignored;
    *count = 0;
    if (file == nullptr)
        return UIO_ERROR_INVALID_HANDLE;

    // Tested first, because this value is a marker and must not reach seek as an offset.
    if (offset == UIO_CURRENT_POSITION)
    {
        // A shared file has no position of its own: every user names its
        // offset. An overlapped read needs one too.
        if (file->m_isShared != 0 || slot != nullptr)
            return UIO_ERROR_SHARED_NOT_SUPPORTED;
        return readAtCurrent(file, buffer, size, count);
    }
    // The offset travels with the request and the file position is not consulted. count stays 0
    // here; waitOverlapped delivers it.
    if (slot != nullptr)
        return readOverlapped(file, buffer, size, offset, slot);

    // Read at the offset and leave the file position where it was.
    uint64_t position = 0;
    // With the position at 100, a read of 16 bytes at 4096 seeks to 4096, reads, and seeks back to
    // 100 instead of staying at 4112.
    uioEResult result = tell(file, &position);
    if (result != UIO_SUCCESS)
        return result;
    result = seek(file, int64_t(offset), UIO_SEEK_BEGIN);
    if (result != UIO_SUCCESS)
        return result;
    result = readAtCurrent(file, buffer, size, count);
    // Done after a failed read as well. The read's error takes precedence, and a failed return is
    // reported only if the read succeeded.
    const uioEResult restored = seek(file, int64_t(position), UIO_SEEK_BEGIN);
    return result != UIO_SUCCESS ? result : restored;
}

uioEResult uioFileSystemInterface::waitOverlapped(uioFile*, uioOverlappedSlot*, uint64_t*)
{
    return UIO_ERROR_NOT_SUPPORTED;
}

uioEResult uioFileSystemInterface::write(uioFile*, const void*, uint64_t) { return UIO_ERROR_NOT_SUPPORTED; }

uioEResult uioFileSystemInterface::makeDirectory(const char*) { return UIO_ERROR_NOT_SUPPORTED; }

uioEResult uioFileSystemInterface::getAttributes(const char*, uprFileAttributes*) { return UIO_ERROR_NOT_SUPPORTED; }

void uioFileSystemInterface::buildNativePathWide(char16_t*, const char*, uint32_t) {}

// Treats null as an empty path, which gives the root itself. An allocation failure gives an empty
// string.
CommonCore::tvUniString uioFileSystemInterface::getFullPath(const char* path)
{
    if (path == nullptr)
        path = "";
    const uint32_t pathLength = uint32_t(std::strlen(path));
    const uint32_t length = getNativePathLength(path, pathLength);
    char16_t* wide = CommonCore::tvUniString::s_internalAllocate(length + 1);
    if (wide == nullptr)
        return CommonCore::tvUniString();
    // The base buildNativePathWide writes nothing, so without this the string below would be made
    // from uninitialised memory.
    std::memset(wide, 0, (size_t(length) + 1) * sizeof(char16_t));
    buildNativePathWide(wide, path, pathLength);
    wide[length] = 0;
    CommonCore::tvUniString full(wide);
    CommonCore::tvUniString::s_internalFree(wide);
    // Turns C:\game\.\a.bin into C:\game\a.bin.
    CommonCore::tvStringUtil::replaceAll(full, u"\\.\\", u"\\");
    return full;
}

// Clears out first, so it is empty on the early failures too.
bool uioFileSystemInterface::getNativePathText(const char* path, CommonCore::tvString& out)
{
    out.clear();
    if (path == nullptr)
        return false;
    const uint32_t pathLength = uint32_t(std::strlen(path));
    const uint32_t length = getNativePathLength(path, pathLength);
    if (length == 0 || !out.resize(length))
        return false;
    buildNativePath(out.getBuffer(), path, pathLength);
    // The requested length may exceed what was built, for instance 23 against 22 when a double
    // separator collapsed, so the string is cut back to its real text. A path that the file system
    // refuses with empty text thereby ends as false.
    out.forceLen(uint32_t(std::strlen(out.c_str())));
    return !out.empty();
}

uioFileReader* uioFileSystemInterface::createReaderFor(uioFile* file, uioEPriority priority, const char* name,
                                                       const char* folder, bool readFlag)
{
    // Checked before the virtual call, so an override of createReader reached this way sees only
    // files of this file system.
    if (file == nullptr || file->m_fileSystem != this)
        return nullptr;
    return createReader(file, priority, name, folder, readFlag);
}

uioFileReader* uioFileSystemInterface::createReader(uioFile* file, uioEPriority priority, const char* name,
                                                    const char* folder, bool readFlag)
{
    // Repeated because openReader and outside callers come here directly.
    if (file == nullptr || file->m_fileSystem != this)
        return nullptr;
    return new uioFileReader(file, priority, name, folder, readFlag, c_readerBufferSize, file->m_isUnbuffered != 0);
}

uioEResult uioFileSystemInterface::readAtCurrent(uioFile*, void*, uint64_t, uint64_t*)
{
    return UIO_ERROR_NOT_SUPPORTED;
}

uioEResult uioFileSystemInterface::readOverlapped(uioFile*, void*, uint64_t, uint64_t, uioOverlappedSlot*)
{
    return UIO_ERROR_NOT_SUPPORTED;
}

// Counts before use, so the first file gets 1. The file keeps the low 32 bits of the counter, so
// the number after 4294967295 is 0.
void uioFileSystemInterface::assignFileNumber(uioFile* file)
{
    ++m_fileNumberCounter;
    if (file != nullptr)
        file->m_fileNumber = uint32_t(m_fileNumberCounter);
}

uioFileReader* uioFileSystemInterface::openReader(const char* name, const char* folder, uint32_t mode,
                                                  uioEPriority priority)
{
    if (name == nullptr)
        return nullptr;
    CommonCore::tvString path;
    // An empty folder adds no separator, so the name does not gain a leading slash; "data" and
    // "a.bin" give "data/a.bin".
    if (folder != nullptr && folder[0] != 0)
    {
        path = folder;
        path += "/";
    }
    path += name;

    uioOperationOptions options;
    options.priority = priority;
    uioFile* file = nullptr;
    if (uioUtilityFileIO::openFile(&options, this, path.c_str(), mode, 0, &file) != UIO_SUCCESS || file == nullptr)
        return nullptr;
    uioFileReader* reader = createReader(file, priority, name, folder, mode == UIO_OPEN_READ);
    if (reader == nullptr)
        uioUtilityFileIO::closeFile(&options, file); // nobody else could close it
    return reader;
}

} // namespace Tarvel
