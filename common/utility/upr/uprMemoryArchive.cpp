// uprMemoryArchive.cpp
#include "common/utility/upr/uprMemoryArchive.h"

#include "common/commoncore/tvMemory.h"
#include "common/utility/uio/uioFileSystemMemoryCache.h"
#include "common/utility/uio/uioUtilityFileIO.h"

namespace Tarvel
{
// Serves a pack archive from an image in memory, while its table is read from a file on another
// file system. open wraps the block as the archive file through the memory cache, then loads the
// table. The archive file reads from the block, so it is closed before the block is freed, both in
// the destructor and when open fails.
uprMemoryArchive::uprMemoryArchive(uint32_t priority, const char* label)
    : uprArchive(priority, uioUtilityFileIO::getInstance().getMemoryCache(), label)
{
}

uprMemoryArchive::~uprMemoryArchive()
{
    // The pack file reads from the block: close it before the block goes.
    closeArchiveFile();
    TV_FREE(m_memoryBlock);
}

PSSG::PResult uprMemoryArchive::open(void* memoryBlock, uint64_t size, const char* archiveName, const char* folder,
                                     uioFileSystemInterface* tableFileSystem)
{
    auto* memoryCache = static_cast<uioMemoryCache*>(getFileSystem());
    CommonCore::tvString tablePath;
    if (isLinked() || m_archiveFile != nullptr || m_memoryBlock != nullptr || memoryCache == nullptr ||
        memoryBlock == nullptr || tableFileSystem == nullptr ||
        !buildArchivePath(tablePath, folder, archiveName, ".ktc"))
    {
        TV_FREE(memoryBlock);
        return PSSG::PE_RESULT_UNKNOWN_ERROR;
    }
    m_archiveName = archiveName;

    PSSG::PResult result = PSSG::PE_RESULT_UNKNOWN_ERROR;
    const uioOperationOptions options;
    uioFile* tableFile = nullptr;
    // On failure the handle is reset to null and result keeps its error, so the cleanup at the end
    // handles this case too.
    if (memoryCache->openMemoryBlock(memoryBlock, size, true, &m_archiveFile) != UIO_SUCCESS)
        m_archiveFile = nullptr;
    else if (uioUtilityFileIO::openFile(&options, tableFileSystem, tablePath.c_str(), UIO_OPEN_READ, 0, &tableFile) ==
             UIO_SUCCESS)
    {
        result = loadTable(tableFile, false);
        uioUtilityFileIO::closeFile(&options, tableFile);
    }
    // The block is recorded only now, so until then m_memoryBlock stays null and the failure path
    // below frees the block itself.
    if (result == PSSG::PE_RESULT_NO_ERROR)
    {
        m_memoryBlock = memoryBlock;
        return result;
    }
    closeArchiveFile();
    TV_FREE(memoryBlock);
    return result;
}

} // namespace Tarvel
