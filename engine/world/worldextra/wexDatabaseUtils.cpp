// wexDatabaseUtils.cpp
#include "engine/world/worldextra/wexDatabaseUtils.h"

#include "common/commoncore/tvError.h"
#include "common/commoncore/tvString.h"
#include "common/utility/uio/uioAtomicFile.h"
#include "common/utility/uio/uioFileSystem.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGGzipStream.h"
#include "scenegraph/io/PSSGMemoryStream.h"

namespace Tarvel
{
namespace
{
// Starting size of the stream the compressed database is written into.
constexpr uint64_t c_initialStreamSize = 65536;
} // namespace

namespace WorldExtra
{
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
