// uioAtomicFile.cpp
#include "common/utility/uio/uioAtomicFile.h"

#include "common/commoncore/tvAtomicFile.h"
#include "common/commoncore/tvString.h"
#include "common/utility/uio/uioFileSystemInterface.h"

namespace Tarvel
{
bool uioWriteFileAtomically(uioFileSystemInterface* fileSystem, const char* path, const void* data, uint64_t size)
{
    // Null data is accepted with size 0, which asks for an empty file; an empty path is refused
    // like a null one.
    if (fileSystem == nullptr || path == nullptr || path[0] == 0 || (data == nullptr && size != 0))
        return false;
    CommonCore::tvString nativePath;
    // The writer runs only after the path was translated, so a refused path touches no file.
    return fileSystem->getNativePathText(path, nativePath) &&
           CommonCore::tvAtomicFile::s_writeFile(nativePath.c_str(), data, size);
}

} // namespace Tarvel
