// uprPathEntry.h
// One data source of the path resolver: a directory of loose files or a pack
// archive. Entries are filled by one thread before they are mounted; once
// mounted, everything a lookup does with them is read-only, and only the
// resolver's refresh changes them, under its writer lock.
#pragma once

#include "common/commoncore/tvFileName.h"
#include "common/commoncore/tvString.h"
#include "common/commoncore/tvVector.h"
#include "common/utility/uio/uioFileOperation.h"

#include <cstdint>

namespace Tarvel
{
class uioFileSystemInterface;
class uioFileReader;
class uioFileOperation;
class uioFile;
struct uioOperationOptions;
struct uprFileInfo;

class uprPathEntry
{
public:
    enum : uint32_t
    {
        c_kindDirectory = 0,
        c_kindArchive = 1,
    };

    // fileSystem is not owned and must outlive the entry.
    uprPathEntry(uint32_t kind, uint32_t priority, uioFileSystemInterface* fileSystem, const char* label);
    virtual ~uprPathEntry();
    uprPathEntry(const uprPathEntry&) = delete;
    uprPathEntry& operator=(const uprPathEntry&) = delete;

    // Rebuilds the entry's file table; false when part of it could not be read.
    virtual bool refresh() = 0;
    virtual bool hasFile(CommonCore::tvFileNameRef name) const = 0;
    // Appends the names that end with suffix (case-sensitive; null matches
    // all). The names belong to the entry.
    virtual void listFiles(const char* suffix, CommonCore::tvVector<const char*>& names) const = 0;
    // Appends the names that start with prefix and end with suffix; a null
    // prefix or suffix matches all.
    virtual void listFilesByPrefix(const char* prefix, const char* suffix,
                                   CommonCore::tvVector<const char*>& names) const = 0;
    // False when the entry does not know the name or cannot ask its file
    // system; the record is then unchanged.
    virtual bool getFileAttributes(CommonCore::tvFileNameRef name, uprFileAttributes* attributes,
                                   bool useCached) const = 0;
    // A new reader of the file (the caller deletes it), or null.
    virtual uioFileReader* openStream(CommonCore::tvFileNameRef name) const = 0;
    // The operation that opens the file (the caller owns one reference), or
    // null. location, when given, receives a copy of the entry's location
    // text (the file's folder, or "<archive>").
    virtual uioFileOperation* openFileAsync(const uioOperationOptions* options, CommonCore::tvFileNameRef name,
                                            CommonCore::tvString* location) const = 0;
    // True when the file was opened into *file.
    virtual bool openFile(const uioOperationOptions* options, CommonCore::tvFileNameRef name, uioFile** file,
                          CommonCore::tvString* location) const = 0;
    // The name of the file that holds the byte at offset of file; null unless
    // file is this entry's archive.
    virtual const char* findNameByOffset(const uioFile* file, uint64_t offset) const;
    // Directories only: adds a file written after the scan.
    virtual bool refreshOneFile(CommonCore::tvFileNameRef name, const char* folder);
    // Directories only: the file's record, or null.
    virtual const uprFileInfo* getFileInfo(CommonCore::tvFileNameRef name) const;

    uint32_t getKind() const { return m_kind; }
    uint32_t getPriority() const { return m_priority; }
    uioFileSystemInterface* getFileSystem() const { return m_fileSystem; }
    const char* getLabel() const { return m_label.c_str(); }
    bool isEnabled() const { return m_enabled; }
    // Lookups skip a disabled entry; refresh does not. Set it before the
    // entry is mounted or while no lookup runs.
    void setEnabled(bool enabled) { m_enabled = enabled; }
    // True while the entry is mounted (and not last in the list).
    bool isLinked() const { return m_next != nullptr || m_mounted; }

private:
    friend class uprPathResolver;

    uprPathEntry* m_next = nullptr;
    uint32_t m_kind;
    uint32_t m_priority;
    uioFileSystemInterface* m_fileSystem;
    CommonCore::tvString m_label;
    bool m_enabled = true;
    bool m_mounted = false; // also set for the last entry, whose m_next is null
};

} // namespace Tarvel
