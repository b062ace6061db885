// wexDatabaseUtils.cpp
#include "engine/world/worldextra/wexDatabaseUtils.h"

#include "common/commoncore/tvError.h"
#include "common/commoncore/tvString.h"
#include "common/utility/uio/uioAtomicFile.h"
#include "common/utility/uio/uioFileReader.h"
#include "common/utility/uio/uioFileSystem.h"
#include "common/utility/uio/uioIOBuffer.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGGzipStream.h"
#include "scenegraph/io/PSSGMemoryStream.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/os/PSSGMemorySystem.h"

namespace Tarvel
{
namespace
{
// Starting size of the stream the compressed database is written into.
constexpr uint64_t c_initialStreamSize = 65536;
// The largest database read whole into memory: the file layer's budget for
// whole-file loads, as every other database load.
constexpr uint64_t c_maxDatabaseFileSize = uioAllocator::c_wholeFileBudget;
} // namespace

namespace WorldExtra
{
PSSG::PResult loadDatabaseFromFileSystem(const char* fileName, const char* folder, uioFileSystemInterface* fileSystem,
                                         uint32_t* out)
{
    if (fileName == nullptr || folder == nullptr || fileSystem == nullptr || out == nullptr)
        return PSSG::PE_RESULT_NULL_POINTER_ARGUMENT;
    uioFileReader* reader = fileSystem->openReader(fileName, folder, 0, UIO_PRIORITY_HIGH);
    if (reader == nullptr)
    {
        PSSG::PError::setLastError("Database file \"%s/%s\" cannot be opened", folder, fileName);
        return PSSG::PE_RESULT_FILE_DOES_NOT_EXIST;
    }
    // The whole file in a stream the database reader owns.
    const uint64_t size = reader->size();
    void* bytes = size != 0 && size <= c_maxDatabaseFileSize ? PSSG::PMallocNoFill(size_t(size)) : nullptr;
    const bool read = bytes != nullptr && reader->read(bytes, size) == size;
    reader->close();
    delete reader;
    if (!read)
    {
        PSSG::PFree(bytes);
        PSSG::PError::setLastError("Database file \"%s/%s\" cannot be read", folder, fileName);
        return PSSG::PE_RESULT_FILE_DOES_NOT_EXIST;
    }
    PSSG::PMemoryStream stream(bytes, size, true, PSSG::PSTREAM_INPUT);
    uint32_t id = 0;
    PSSG::PResult result = PSSG::PLinkResolver::createAndLoadDatabase(&id, fileName, &stream);
    if (result == PSSG::PE_RESULT_OBJECT_OF_SAME_NAME_EXISTS)
    {
        id = PSSG::PLinkResolver::findDatabaseIdByName(fileName);
        result = id != 0 ? PSSG::PE_RESULT_NO_ERROR : result;
    }
    if (result == PSSG::PE_RESULT_NO_ERROR)
        *out = id;
    return result;
}

PSSG::PResult saveDatabaseCompressed(uint32_t databaseId, bool binary, const char* fileName, const char* folder,
                                     uioFileSystemInterface* fileSystem)
{
    if (fileName == nullptr || fileName[0] == 0)
        return PSSG::PE_RESULT_NULL_POINTER_ARGUMENT;
    // The compressing stream owns the memory stream it writes into.
    auto* packed = new PSSG::PMemoryStream(c_initialStreamSize, PSSG::PSTREAM_OUTPUT);
    PSSG::PDeflateStream deflater(packed);
    {
        PSSG::PDatabaseReadLock lock(databaseId, true);
        if (lock.getDatabase() == nullptr)
            return PSSG::PE_RESULT_UNABLE_TO_ALLOCATE;
        if (PSSG::PDatabaseReadWrite::save(lock.getDatabase(), &deflater, binary, nullptr, nullptr, -1) !=
            PSSG::PE_RESULT_NO_ERROR)
            return PSSG::PE_RESULT_UNABLE_TO_ALLOCATE;
    }
    CommonCore::tvString path;
    if (folder != nullptr && folder[0] != 0)
    {
        path = folder;
        path += "/";
    }
    path += fileName;

    uioFileSystem workingDirectory(nullptr, nullptr);
    uioFileSystemInterface* target = fileSystem != nullptr ? fileSystem : &workingDirectory;
    if (!deflater.close() || !uioWriteFileAtomically(target, path.c_str(), packed->getBuffer(), packed->getSize()))
    {
        CommonCore::TV_EDITOR_MESSAGE_BOX(
            CommonCore::tvMessageBoxButtons_Ok, CommonCore::tvMessageBoxIcon_Warning,
            "Failed to save %s\nFile Access Denied : is-it read-only?\n\nFix this problem and try again before "
            "closing the editor, or all changes to this file will be lost.",
            path.c_str());
        return PSSG::PE_RESULT_FILE_ACCESS_DENIED;
    }
    return PSSG::PE_RESULT_NO_ERROR;
}
} // namespace WorldExtra

} // namespace Tarvel
