// uprPackArchive.cpp
#include "common/utility/upr/uprPackArchive.h"

#include "common/utility/uio/uioUtilityFileIO.h"

namespace Tarvel
{
// Opens a pack archive and its table from one file system and keeps the archive file open for
// later reads of its members. open works in order: build both paths, open the archive, open the
// table, load it and close the table file again. A failure on the way closes what was opened
// before it.
uprPackArchive::uprPackArchive(uint32_t priority, uioFileSystemInterface* fileSystem, const char* label)
    : uprArchive(priority, fileSystem, label)
{
}

PSSG::PResult uprPackArchive::open(const char* archiveName, const char* folder, bool unbuffered)
{
    if (isLinked() || m_archiveFile != nullptr || getFileSystem() == nullptr)
        return PSSG::PE_RESULT_UNKNOWN_ERROR;
    CommonCore::tvString archivePath;
    CommonCore::tvString tablePath;
    // A null suffix keeps the archive name as given, while the table's path takes .ktc.
    if (!buildArchivePath(archivePath, folder, archiveName, nullptr) ||
        !buildArchivePath(tablePath, folder, archiveName, ".ktc"))
        return PSSG::PE_RESULT_UNKNOWN_ERROR;
    m_archiveName = archiveName;

    const uioOperationOptions options;
    // Shared, so that members can be opened as byte ranges of it.
    if (uioUtilityFileIO::openFile(&options, getFileSystem(), archivePath.c_str(),
                                   unbuffered ? UIO_OPEN_READ_UNBUFFERED : UIO_OPEN_READ, 1,
                                   &m_archiveFile) != UIO_SUCCESS)
    {
        m_archiveFile = nullptr;
        return PSSG::PE_RESULT_UNKNOWN_ERROR;
    }
    uioFile* tableFile = nullptr;
    if (uioUtilityFileIO::openFile(&options, getFileSystem(), tablePath.c_str(), UIO_OPEN_READ, 0, &tableFile) !=
        UIO_SUCCESS)
    {
        closeArchiveFile();
        return PSSG::PE_RESULT_UNKNOWN_ERROR;
    }
    const PSSG::PResult result = loadTable(tableFile, unbuffered);
    uioUtilityFileIO::closeFile(&options, tableFile);
    // A misaligned member leaves the table loaded; any other failure leaves
    // the entry unopened.
    if (result != PSSG::PE_RESULT_NO_ERROR && !hasTable())
        closeArchiveFile();
    return result;
}

} // namespace Tarvel
