// uprDirectory.h
// The path-resolver entry of loose files: one or more root folders of a file
// system, scanned once (sub-folders included) into a table of bare
// lower-case file names. The first file met under a name wins: earlier roots
// before later ones, and inside a root the folder reached first. Roots are
// added before the entry is mounted; afterwards the table changes only
// through the resolver's refresh and refreshOneFile.
#pragma once

#include "common/commoncore/tvHashedName.h"
#include "common/commoncore/tvIntrusiveRBTree.h"
#include "common/commoncore/tvString.h"
#include "common/commoncore/tvVector.h"
#include "common/utility/upr/uprFileInfo.h"
#include "common/utility/upr/uprPathEntry.h"
#include "scenegraph/os/PSSGResult.h"

#include <cstdint>

namespace Tarvel
{
class uprDirectory : public uprPathEntry
{
public:
    // fileSystem is not owned and must outlive the entry.
    uprDirectory(uint32_t priority, uioFileSystemInterface* fileSystem, const char* label);
    // Frees the roots and both tables.
    ~uprDirectory() override;

    // Appends a root folder (relative to the file system's root, either
    // separator) and scans it. 9 when the entry is mounted, 13 when memory
    // runs out, and otherwise the scan's result: 0, 10 when the folder does
    // not exist, 5 when its name is malformed or would leave the file
    // system's root ("..", absolute, drive; such a root is not kept), 9 when
    // part of it could not be read. Any other root stays in the list, so a
    // later refresh scans it again.
    PSSG::PResult addRoot(const char* folder);

    // Empties the tables and scans every root again; false when a scan did
    // not answer 0. Records handed out before are retired (see
    // uprPathResolver::uprNameHold).
    bool refresh() override;
    bool hasFile(CommonCore::tvFileNameRef name) const override;
    // In table order (by name hash, not alphabetical).
    void listFiles(const char* suffix, CommonCore::tvVector<const char*>& names) const override;
    void listFilesByPrefix(const char* prefix, const char* suffix,
                           CommonCore::tvVector<const char*>& names) const override;
    // With useCached and a recorded write time, the scan's attributes;
    // otherwise the file system is asked.
    bool getFileAttributes(CommonCore::tvFileNameRef name, uprFileAttributes* attributes,
                           bool useCached) const override;
    uioFileReader* openStream(CommonCore::tvFileNameRef name) const override;
    uioFileOperation* openFileAsync(const uioOperationOptions* options, CommonCore::tvFileNameRef name,
                                    CommonCore::tvString* location) const override;
    bool openFile(const uioOperationOptions* options, CommonCore::tvFileNameRef name, uioFile** file,
                  CommonCore::tvString* location) const override;
    // Records a file written after the scan when folder lies under a root
    // (else nothing, true). Known names are left as they are. False when the
    // name or folder is unsafe (a folder part, "..") or memory runs out.
    bool refreshOneFile(CommonCore::tvFileNameRef name, const char* folder) override;
    const uprFileInfo* getFileInfo(CommonCore::tvFileNameRef name) const override;

    uint32_t getRootCount() const { return m_roots.size(); }

private:
    struct uprFolderNode;
    struct uprScan;

    PSSG::PResult scanRoot(const char* root);
    PSSG::PResult scanFolder(uprScan& scan, CommonCore::tvString& folder, uint32_t depth);
    // False only when memory runs out.
    bool addFile(const char* itemName, const char* folder, const uprFileAttributes* attributes);
    uprFileInfo* findFile(CommonCore::tvFileNameRef name) const;
    // Takes every node out of both tables and frees them now or, while names
    // are held, later.
    void emptyTables();
    // Frees folder nodes chained through their first link.
    static void s_freeFolderChain(void* head);

    CommonCore::tvVector<CommonCore::tvString> m_roots; // in the order added
    CommonCore::tvIntrusiveRBTree m_files;              // uprFileInfo nodes
    CommonCore::tvIntrusiveRBTree m_folders;            // uprFolderNode nodes
};

} // namespace Tarvel
