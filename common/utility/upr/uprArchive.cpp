// uprArchive.cpp
#include "common/utility/upr/uprArchive.h"

#include "common/commoncore/tvMemory.h"
#include "common/commoncore/tvStringUtil.h"
#include "common/utility/uio/uioFileReader.h"
#include "common/utility/uio/uioFileSystemInterface.h"
#include "common/utility/uio/uioUtilityFileIO.h"

#include <cstring>
#include <new>

namespace Tarvel
{
namespace
{
// Bytes in front of the table data, so that the entries (12 bytes into the
// table) start on a 16-byte boundary of the 16-byte aligned allocation.
constexpr uint32_t c_tableLead = 4;

// Builds the value byte by byte, so it needs no alignment and gives the same result on a host of
// either byte order. Bytes 01 02 00 00 give 1 + 2 * 256 = 513.
uint32_t readU32(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16) | (uint32_t(bytes[3]) << 24);
}

uint64_t readU64(const uint8_t* bytes) { return uint64_t(readU32(bytes)) | (uint64_t(readU32(bytes + 4)) << 32); }

const uprArchiveEntry* toEntry(const CommonCore::tvIntrusiveRBNode* node)
{
    // links is the entry's first member.
    return reinterpret_cast<const uprArchiveEntry*>(node);
}

// A null prefix or suffix places no condition on the name, so with both null every name matches.
bool matches(const char* name, const char* prefix, const char* suffix)
{
    if (prefix != nullptr && !CommonCore::tvStringUtil::startWith(name, prefix))
        return false;
    return suffix == nullptr || CommonCore::tvStringUtil::endWith(name, suffix);
}
} // namespace

// Walks the path one part at a time, with part marking where the current one starts. A separator
// or the terminator ends a part, and the finished part is then tested.
bool uprIsSafeRelativePath(const char* path)
{
    if (path == nullptr || path[0] == 0)
        return true;
    if (path[0] == '/' || path[0] == '\\')
        return false;
    const char* part = path;
    for (const char* c = path;; ++c)
    {
        // A colon is refused at any position, not just after a drive letter.
        if (*c == ':')
            return false;
        if (*c == '/' || *c == '\\' || *c == 0)
        {
            // Only a part of exactly two dots is refused: "a/../b" fails at its second slash,
            // while "a/..b" passes because that part is three characters long. The test stands
            // before the end-of-text return so that a trailing ".." as in "a/.." is caught too.
            if (c - part == 2 && part[0] == '.' && part[1] == '.')
                return false;
            if (*c == 0)
                return true;
            part = c + 1;
        }
    }
}

// Starts without a pack file or a table. The derived class has to set m_archiveFile before
// loadTable, which refuses to run without it.
uprArchive::uprArchive(uint32_t priority, uioFileSystemInterface* fileSystem, const char* label)
    : uprPathEntry(c_kindArchive, priority, fileSystem, label)
{
}

uprArchive::~uprArchive()
{
    closeArchiveFile();
    freeTable();
}

void uprArchive::closeArchiveFile()
{
    if (m_archiveFile != nullptr)
    {
        // The close frees the file whatever its result, so the result is not looked at and the
        // pointer is cleared. This is a synchronous call that waits for the media driver, so it
        // must not run on that driver's thread; the same holds for the destructor.
        uioUtilityFileIO::closeFile(nullptr, m_archiveFile);
        m_archiveFile = nullptr;
    }
}

void uprArchive::freeTable()
{
    // The tree's nodes lie inside the table allocation, so the tree is emptied before that memory
    // is freed. Entry pointers and names handed out earlier are invalid afterwards.
    m_entries.init();
    m_firstEntry = nullptr;
    m_entryCount = 0;
    TV_FREE(m_tableAllocation);
    m_tableAllocation = nullptr;
    m_tableData = nullptr;
}

bool uprArchive::buildArchivePath(CommonCore::tvString& path, const char* folder, const char* name,
                                  const char* extension)
{
    if (name == nullptr || name[0] == 0 || !uprIsSafeRelativePath(folder) || !uprIsSafeRelativePath(name))
        return false;
    path = folder;
    path += "/";
    path += name;
    if (extension != nullptr)
    {
        // The extension starts at the last '.' of the last path part.
        const int32_t dot = path.lastIndexOf('.');
        const int32_t separator = path.lastIndexOfAny("/\\");
        // The separator added above always exists, so a dot in the folder is never taken for an
        // extension. Folder "a.b", name "main" and extension ".kpk" give dot 1 and separator 3:
        // nothing is cut and the result is "a.b/main.kpk".
        if (dot > separator)
            path.forceLen(uint32_t(dot));
        path += extension;
    }
    return true;
}

// Works in two passes over the entries: the first only reads and checks, the second turns each raw
// entry into a tree node in place. The table file stays the caller's to close.
PSSG::PResult uprArchive::loadTable(uioFile* tableFile, bool checkAlignment)
{
    if (isLinked() || m_tableAllocation != nullptr || tableFile == nullptr || m_archiveFile == nullptr)
        return PSSG::PE_RESULT_UNKNOWN_ERROR;

    uint64_t tableSize = 0;
    uint64_t packSize = 0;
    if (uioUtilityFileIO::getFileSize(tableFile, &tableSize) != UIO_SUCCESS ||
        uioUtilityFileIO::getFileSize(m_archiveFile, &packSize) != UIO_SUCCESS)
        return PSSG::PE_RESULT_UNKNOWN_ERROR;
    // Counts and offsets are 32-bit: a larger table cannot be valid.
    if (tableSize < uprTableFormat::c_headerSize || tableSize > 0xFFFFFFFFull)
        return PSSG::PE_RESULT_UNKNOWN_ERROR;

    m_tableAllocation = TV_ALLOC(tableSize + c_tableLead, "uprArchiveTable");
    if (m_tableAllocation == nullptr)
        return PSSG::PE_RESULT_OUT_OF_MEMORY;
    m_tableData = static_cast<uint8_t*>(m_tableAllocation) + c_tableLead;
    uint64_t bytesRead = 0;
    // The read begins at the file's current position, so tableFile must stand at its start. A
    // short read is treated as a failure, as the rest of the buffer would be unset.
    if (uioUtilityFileIO::readFile(nullptr, tableFile, m_tableData, tableSize, UIO_CURRENT_POSITION, &bytesRead) !=
            UIO_SUCCESS ||
        bytesRead != tableSize)
    {
        freeTable();
        return PSSG::PE_RESULT_UNKNOWN_ERROR;
    }

    // Every field is checked before the first entry is turned into a node.
    const uint8_t* data = m_tableData;
    const uint32_t count = readU32(data + 8);
    // Computed in 64 bits, so a huge count cannot wrap round to a small value and pass the size
    // check. A count of 3 puts the names at 12 + 72 * 3 = 228.
    const uint64_t namesStart = uprTableFormat::c_headerSize + uint64_t(uprTableFormat::c_entrySize) * count;
    bool valid =
        std::memcmp(data, "KTOC", 4) == 0 && readU32(data + 4) == uprTableFormat::c_version && namesStart <= tableSize;
    const uint64_t namesSize = valid ? tableSize - namesStart : 0;
    const char* names = reinterpret_cast<const char*>(data + namesStart);
    // With a bad header, valid is already false and no entry is read; otherwise the loop stops at
    // the first bad entry.
    for (uint32_t i = 0; valid && i < count; ++i)
    {
        const uint8_t* raw = data + uprTableFormat::c_headerSize + uint64_t(uprTableFormat::c_entrySize) * i;
        const uint32_t nameOffset = readU32(raw + uprTableFormat::c_nameOffsetField);
        const uint64_t dataOffset = readU64(raw + uprTableFormat::c_dataOffsetField);
        const uint64_t size = readU64(raw + uprTableFormat::c_sizeField);
        // The name must end inside the names area, since it is later used as a C string. The size
        // is compared with what remains after dataOffset, because a sum of the two could overflow:
        // in a pack of 100 bytes, offset 90 and size 20 fail as 20 > 10.
        valid = nameOffset < namesSize && std::memchr(names + nameOffset, 0, namesSize - nameOffset) != nullptr &&
                dataOffset <= packSize && size <= packSize - dataOffset;
    }
    if (!valid)
    {
        freeTable();
        return PSSG::PE_RESULT_UNKNOWN_ERROR;
    }

    bool aligned = true;
    uint8_t* first = m_tableData + uprTableFormat::c_headerSize;
    for (uint32_t i = 0; i < count; ++i)
    {
        uint8_t* raw = first + uint64_t(uprTableFormat::c_entrySize) * i;
        // The fields are copied out first, because the entry constructed below occupies the same
        // 72 bytes and their old contents cannot be relied on after that.
        const uint32_t nameOffset = readU32(raw + uprTableFormat::c_nameOffsetField);
        const uint32_t reserved = readU32(raw + uprTableFormat::c_nameOffsetField + 4);
        const uint64_t dataOffset = readU64(raw + uprTableFormat::c_dataOffsetField);
        const uint64_t size = readU64(raw + uprTableFormat::c_sizeField);
        const uint64_t lastWriteTime = readU64(raw + uprTableFormat::c_lastWriteTimeField);
        auto* entry = new (raw) uprArchiveEntry();
        entry->nameOffset = nameOffset;
        entry->reserved = reserved;
        entry->dataOffset = dataOffset;
        entry->size = size;
        entry->lastWriteTime = lastWriteTime;
        // The key refers to the text in the names area, which must therefore stay allocated as
        // long as the entry is in use.
        entry->key.set(names + nameOffset);
        // A second entry of the same name stays out of the tree: lookups find
        // the first, listings show both.
        m_entries.insert(&entry->links, [entry](const CommonCore::tvIntrusiveRBNode* node)
                         { return CommonCore::tvCompareHashedKeys(entry->key, toEntry(node)->key); });
        // The low 12 bits are the distance past a 4096-byte boundary: offset 8192 leaves 0, offset
        // 8292 leaves 100. One such member is enough to clear the flag.
        if ((uint32_t(dataOffset) & uint32_t(uprTableFormat::c_unbufferedAlignment - 1)) != 0)
            aligned = false;
    }
    m_firstEntry = reinterpret_cast<uprArchiveEntry*>(first);
    m_entryCount = count;
    // The table is complete and in use by now even when the alignment result is an error, so a
    // second loadTable on this object is refused until the table is freed.
    return checkAlignment && !aligned ? PSSG::PE_RESULT_UNKNOWN_ERROR : PSSG::PE_RESULT_NO_ERROR;
}

const uprArchiveEntry* uprArchive::findEntry(CommonCore::tvFileNameRef name) const
{
    if (name.c_str() == nullptr)
        return nullptr;
    const CommonCore::tvHashedName query(name.c_str());
    // The search must use the same comparison as the insertion in loadTable, or it would descend
    // into the wrong branch.
    const CommonCore::tvIntrusiveRBNode* node =
        m_entries.find([&query](const CommonCore::tvIntrusiveRBNode* other)
                       { return CommonCore::tvCompareHashedKeys(query, toEntry(other)->key); });
    return node != nullptr ? toEntry(node) : nullptr;
}

// A linear scan, since the tree is ordered by name and not by offset.
const uprArchiveEntry* uprArchive::findEntryByOffset(uint64_t offset) const
{
    for (uint32_t i = 0; i < m_entryCount; ++i)
    {
        const uprArchiveEntry& entry = m_firstEntry[i];
        // The first test keeps the subtraction from wrapping below zero. The end is exclusive, so
        // an entry of size 0 never matches.
        if (entry.dataOffset <= offset && offset - entry.dataOffset < entry.size)
            return &entry;
    }
    return nullptr;
}

bool uprArchive::hasFile(CommonCore::tvFileNameRef name) const { return findEntry(name) != nullptr; }

void uprArchive::listFiles(const char* suffix, CommonCore::tvVector<const char*>& names) const
{
    listFilesByPrefix(nullptr, suffix, names);
}

void uprArchive::listFilesByPrefix(const char* prefix, const char* suffix,
                                   CommonCore::tvVector<const char*>& names) const
{
    for (uint32_t i = 0; i < m_entryCount; ++i)
    {
        // Names are appended in file order to whatever the vector holds. They point into the table
        // and last only as long as it does.
        if (matches(m_firstEntry[i].getName(), prefix, suffix))
            names.push_back(m_firstEntry[i].getName());
    }
}

// The unnamed flag has no effect, as the values always come from the loaded table. A null
// attributes gives false even when the file exists.
bool uprArchive::getFileAttributes(CommonCore::tvFileNameRef name, uprFileAttributes* attributes, bool) const
{
    const uprArchiveEntry* entry = findEntry(name);
    if (entry == nullptr || attributes == nullptr)
        return false;
    attributes->size = entry->size;
    attributes->lastWriteTime = entry->lastWriteTime;
    return true;
}

uioFileReader* uprArchive::openStream(CommonCore::tvFileNameRef name) const
{
    const uprArchiveEntry* entry = findEntry(name);
    if (entry == nullptr || m_archiveFile == nullptr)
        return nullptr;
    const uioOperationOptions options;
    uioFile* file = nullptr;
    // The sub-file covers just the member's bytes. Opening it requires that the pack itself was
    // opened as a shared file.
    if (uioUtilityFileIO::openSubFile(&options, m_archiveFile, entry->dataOffset, entry->size, &file) != UIO_SUCCESS ||
        file == nullptr)
        return nullptr;
    uioFileReader* reader = file->m_fileSystem != nullptr
                                ? file->m_fileSystem->createReader(file, UIO_PRIORITY_NORMAL, name.c_str(), "", true)
                                : nullptr;
    // Without a reader nothing else would close the sub-file just opened, so it is closed here.
    if (reader == nullptr)
        uioUtilityFileIO::closeFile(&options, file);
    return reader;
}

uioFileOperation* uprArchive::openFileAsync(const uioOperationOptions* options, CommonCore::tvFileNameRef name,
                                            CommonCore::tvString* location) const
{
    const uprArchiveEntry* entry = findEntry(name);
    // An unknown name gives null and no operation, whereas a failure in opening the sub-file is
    // reported through the returned operation.
    if (entry == nullptr || m_archiveFile == nullptr)
        return nullptr;
    if (location != nullptr)
        *location = c_location;
    return uioUtilityFileIO::openSubFileAsync(options, m_archiveFile, entry->dataOffset, entry->size);
}

bool uprArchive::openFile(const uioOperationOptions* options, CommonCore::tvFileNameRef name, uioFile** file,
                          CommonCore::tvString* location) const
{
    if (file == nullptr)
        return false;
    *file = nullptr;
    const uprArchiveEntry* entry = findEntry(name);
    if (entry == nullptr || m_archiveFile == nullptr)
        return false;
    // The location is set before the open is tried, so it may be filled in even when the result is
    // false.
    if (location != nullptr)
        *location = c_location;
    return uioUtilityFileIO::openSubFile(options, m_archiveFile, entry->dataOffset, entry->size, file) == UIO_SUCCESS &&
           *file != nullptr;
}

const char* uprArchive::findNameByOffset(const uioFile* file, uint64_t offset) const
{
    // Compares the file pointer itself, so only the pack's own handle matches and not a sub-file
    // opened on it. The offset therefore counts from the start of the pack.
    if (file == nullptr || file != m_archiveFile)
        return nullptr;
    const uprArchiveEntry* entry = findEntryByOffset(offset);
    return entry != nullptr ? entry->getName() : nullptr;
}

} // namespace Tarvel
