// uioAtomicFile.cpp
#include "common/utility/uio/uioAtomicFile.h"

#include "common/commoncore/tvString.h"
#include "common/utility/uio/uioFileSystemInterface.h"
#include "platform/win32/plFile.h"

#include <cstring>

namespace Tarvel
{
namespace
{
bool nativePath(uioFileSystemInterface* fileSystem, const CommonCore::tvString& path, CommonCore::tvString& out)
{
    const uint32_t length = fileSystem->getNativePathLength(path.c_str(), path.len());
    if (length == 0 || !out.resize(length))
        return false;
    fileSystem->buildNativePath(out.getBuffer(), path.c_str(), path.len());
    out.forceLen(static_cast<uint32_t>(std::strlen(out.c_str())));
    return !out.empty();
}
} // namespace

bool uioWriteFileAtomically(uioFileSystemInterface* fileSystem, const char* path, const void* data, uint64_t size)
{
    if (fileSystem == nullptr || path == nullptr || path[0] == 0 || (data == nullptr && size != 0))
        return false;
    const CommonCore::tvString target(path);
    CommonCore::tvString temporary(target);
    temporary += UIO_ATOMIC_TEMPORARY_SUFFIX;

    uioFile* file = nullptr;
    if (fileSystem->open(temporary.c_str(), UIO_OPEN_WRITE, 0, &file) != UIO_SUCCESS || file == nullptr)
        return false;
    bool written = size == 0 || fileSystem->write(file, data, size) == UIO_SUCCESS;
    written = fileSystem->close(file) == UIO_SUCCESS && written;

    CommonCore::tvString nativeTemporary;
    const bool haveTemporary = nativePath(fileSystem, temporary, nativeTemporary);
    CommonCore::tvString nativeTarget;
    written = written && haveTemporary && nativePath(fileSystem, target, nativeTarget) &&
              Platform::plMoveFile(nativeTemporary.c_str(), nativeTarget.c_str(), Platform::plMoveFileReplaceExisting);
    if (!written && haveTemporary)
        Platform::plDeleteFile(nativeTemporary.c_str());
    return written;
}

} // namespace Tarvel
