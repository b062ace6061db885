// uprArchive.h
// The path-resolver entry of a pack archive: the files of one .kpk, found
// through its .ktc table, which is read whole and used in place (each table
// entry becomes a node of the lookup tree). Every field of a table is checked
// against the table's and the pack's sizes before the table is used, so a
// damaged archive is refused with 9 and never read out of bounds.
#pragma once

#include "common/commoncore/tvHashedName.h"
#include "common/commoncore/tvIntrusiveRBTree.h"
#include "common/utility/upr/uprPathEntry.h"
#include "scenegraph/os/PSSGResult.h"

#include <cstddef>
#include <cstdint>

namespace Tarvel
{
// The .ktc format (little-endian): "KTOC", version, count, count entries of
// c_entrySize bytes, then the NUL-terminated names that entries point at by
// their offset from the start of the names area.
struct uprTableFormat
{
    static constexpr uint32_t c_version = 1;
    static constexpr uint32_t c_headerSize = 12;
    static constexpr uint32_t c_entrySize = 72;
    static constexpr uint32_t c_nameOffsetField = 40;
    static constexpr uint32_t c_dataOffsetField = 48;
    static constexpr uint32_t c_sizeField = 56;
    static constexpr uint32_t c_lastWriteTimeField = 64;
    // Packs read without system buffering keep every file on a 4096-byte
    // boundary.
    static constexpr uint64_t c_unbufferedAlignment = 4096;
};

// One table entry in memory. The first 40 bytes, unused on disk, become the
// tree links and the key.
struct uprArchiveEntry
{
    CommonCore::tvIntrusiveRBNode links;
    CommonCore::tvHashedCStr key; // over the name in the table's names area
    uint32_t nameOffset;
    uint32_t reserved;
    uint64_t dataOffset; // in the .kpk
    uint64_t size;
    uint64_t lastWriteTime; // file time

    const char* getName() const { return key.c_str(); }
};

static_assert(sizeof(uprArchiveEntry) == uprTableFormat::c_entrySize);
static_assert(offsetof(uprArchiveEntry, nameOffset) == uprTableFormat::c_nameOffsetField);
static_assert(offsetof(uprArchiveEntry, dataOffset) == uprTableFormat::c_dataOffsetField);
static_assert(offsetof(uprArchiveEntry, size) == uprTableFormat::c_sizeField);
static_assert(offsetof(uprArchiveEntry, lastWriteTime) == uprTableFormat::c_lastWriteTimeField);

class uprArchive : public uprPathEntry
{
public:
    // The location text of every archive member.
    static constexpr const char* c_location = "<archive>";

    // Closes the pack and frees the table.
    ~uprArchive() override;

    // Nothing to rebuild: true.
    bool refresh() override { return true; }
    bool hasFile(CommonCore::tvFileNameRef name) const override;
    void listFiles(const char* suffix, CommonCore::tvVector<const char*>& names) const override;
    void listFilesByPrefix(const char* prefix, const char* suffix,
                           CommonCore::tvVector<const char*>& names) const override;
    // Sets size and lastWriteTime only; the other two fields stay the
    // caller's.
    bool getFileAttributes(CommonCore::tvFileNameRef name, uprFileAttributes* attributes,
                           bool useCached) const override;
    uioFileReader* openStream(CommonCore::tvFileNameRef name) const override;
    uioFileOperation* openFileAsync(const uioOperationOptions* options, CommonCore::tvFileNameRef name,
                                    CommonCore::tvString* location) const override;
    bool openFile(const uioOperationOptions* options, CommonCore::tvFileNameRef name, uioFile** file,
                  CommonCore::tvString* location) const override;
    const char* findNameByOffset(const uioFile* file, uint64_t offset) const override;

    // Reads and checks the whole table file and builds the lookup tree. 9
    // when the entry is mounted or already has a table, the read fails, or
    // any field is out of bounds (nothing is kept then). With checkAlignment,
    // 9 when a member does not start on a 4096-byte boundary; the table is
    // kept in that case. archiveFile must be open (its size bounds the data).
    PSSG::PResult loadTable(uioFile* tableFile, bool checkAlignment);
    // The first entry in file order whose data holds offset, or null.
    const uprArchiveEntry* findEntryByOffset(uint64_t offset) const;

    const char* getArchiveName() const { return m_archiveName.c_str(); }
    uioFile* getArchiveFile() const { return m_archiveFile; }
    uint32_t getEntryCount() const { return m_entryCount; }
    bool hasTable() const { return m_tableData != nullptr; }
    // The lookup's choice: the first entry of that name in file order.
    const uprArchiveEntry* findEntry(CommonCore::tvFileNameRef name) const;

protected:
    uprArchive(uint32_t priority, uioFileSystemInterface* fileSystem, const char* label);

    // Closes and clears m_archiveFile when open.
    void closeArchiveFile();
    // folder + "/" + name, with name's extension replaced when extension is
    // not null. False when either part could lead out of the file system's
    // root ("..", an absolute path or a drive).
    static bool buildArchivePath(CommonCore::tvString& path, const char* folder, const char* name,
                                 const char* extension);

    CommonCore::tvString m_archiveName;
    uioFile* m_archiveFile = nullptr; // owned: closed by the destructor

private:
    void freeTable();

    CommonCore::tvIntrusiveRBTree m_entries;
    uprArchiveEntry* m_firstEntry = nullptr; // into the table data
    uint32_t m_entryCount = 0;
    void* m_tableAllocation = nullptr; // engine heap
    uint8_t* m_tableData = nullptr;    // inside m_tableAllocation, placed so entries are 8-byte aligned
};

// Whether a relative path from data stays below the folder it is joined to:
// no ".." part, no leading separator, no drive or stream colon. "." parts
// are fine. A null or empty path is safe.
bool uprIsSafeRelativePath(const char* path);

} // namespace Tarvel
