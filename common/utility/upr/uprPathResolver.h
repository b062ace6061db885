// uprPathResolver.h
// Answers where a data file of the engine lies: an ordered list of mounted
// entries (loose-file directories and pack archives) is searched from the
// front, and the first enabled entry that has the name answers. All static:
// one resolver per process. Names and records handed out stay valid until
// their entry is refreshed or removed, unless the caller keeps a uprNameHold
// alive across that change.
#pragma once

#include "common/commoncore/tvFileName.h"
#include "common/commoncore/tvString.h"
#include "scenegraph/os/PSSGResult.h"

#include <cstdint>

namespace PSSG
{
class PFreeList;
class PUtilityRegistration;
}

namespace Tarvel
{
class uioFile;
class uioFileOperation;
class uioFileReader;
struct uioOperationOptions;
struct uprFileAttributes;
struct uprFileInfo;
class uprPathEntry;

class uprPathResolver
{
public:
    uprPathResolver() = delete;

    // While it lives, nothing that the resolver has handed out (names and
    // uprFileInfo records) is freed: a refresh or removal on
    // another thread keeps the old tables until the last hold is gone. Take
    // the hold before the lookup whose answers must survive. Any thread;
    // holds do not block refreshes.
    class uprNameHold
    {
    public:
        uprNameHold();
        ~uprNameHold();
        uprNameHold(const uprNameHold&) = delete;
        uprNameHold& operator=(const uprNameHold&) = delete;
    };

    // The utility module "uprPathResolver" that starts and stops the
    // resolver with the scene-graph core (registered by the engine's list).
    static PSSG::PUtilityRegistration& s_getModule();
    // Module start: creates the entry list's lock and the file-record pool.
    // Always 0; a second call does nothing.
    static PSSG::PResult initialize();
    // Module end: deletes every mounted entry. Always 0.
    static PSSG::PResult terminate();
    static bool isInitialized();

    // Mounts a filled entry before the first one of lower or equal priority,
    // so among equal priorities the newest answers first. The resolver owns
    // it from now on.
    static void addEntry(uprPathEntry* entry);
    // Unmounts and deletes a mounted entry; an entry not in the list is left
    // alone (and stays the caller's).
    static void removeEntry(uprPathEntry* entry);

    // Rebuilds every entry, enabled or not: 0, or 9 when an entry failed or a
    // level is loading (nothing is touched then).
    static PSSG::PResult refresh();
    // Records a file written after the scan in the enabled directories whose
    // roots hold folder: 0, or 9 as for refresh.
    static PSSG::PResult refreshOneFile(CommonCore::tvFileNameRef name, const char* folder);

    static bool fileExists(CommonCore::tvFileNameRef name);
    // The record of the first enabled directory that knows the name; null
    // when none (archives have no records).
    static const uprFileInfo* getFileInfo(CommonCore::tvFileNameRef name);
    // False when no enabled entry could answer; the record is then unchanged.
    static bool getFileAttributes(CommonCore::tvFileNameRef name, uprFileAttributes* attributes, bool useCached);
    // A new open reader (the caller deletes it), or null. An entry whose
    // reader does not open is passed over.
    static uioFileReader* openStream(CommonCore::tvFileNameRef name);
    // Lowers text into a bare file name first.
    static uioFileReader* openStream(const char* text);
    static uioFileReader* openStream(const CommonCore::tvFileName& name)
    {
        return openStream(CommonCore::tvFileNameRef(name));
    }
    // The operation that opens the file (the caller owns one reference), or
    // null when no entry has it. location may be null.
    static uioFileOperation* openFileAsync(const uioOperationOptions* options, CommonCore::tvFileNameRef name,
                                           CommonCore::tvString* location);
    // True when the file was opened into *file; false when the open failed or
    // no entry has the name (*file is then null). location may be null.
    static bool openFile(const uioOperationOptions* options, CommonCore::tvFileNameRef name, uioFile** file,
                         CommonCore::tvString* location);
    // The name of the archive member that holds offset of file, or null.
    static const char* findNameByOffset(const uioFile* file, uint64_t offset);

    // The names of the enabled entries that end with suffix (null: all), each
    // once, in order of first appearance. names null: *count receives the
    // number. Otherwise, when *count is at least that number, the names are
    // copied and *count set; when it is smaller nothing changes.
    static void listFiles(const char* suffix, const char** names, uint32_t* count);
    // As listFiles, also requiring prefix (null: any).
    static void listFilesByPrefix(const char* prefix, const char* suffix, const char** names, uint32_t* count);

    // The file-record pool's report of blocks still in use; 0 without a pool.
    static PSSG::PResult checkFileInfoMemory(bool quick);
    // Gives back the pool's unused runs.
    static void purgeFileInfoMemory();

    // Installed by the world at start-up: true while a level loads, when
    // refreshes must not run. Null: never loading.
    static void setLevelLoadingQuery(bool (*query)());

    // For entries: file records from the pool (null when memory runs out)
    // and their return. Any thread.
    static uprFileInfo* allocateFileInfo();
    static void freeFileInfo(uprFileInfo* info);
    // For entries: frees object with release(object) now, or once the last
    // uprNameHold is gone. Release must not take the resolver's locks.
    static void retire(void (*release)(void* object), void* object);

private:
    template <typename Visit>
    static void readEntries(Visit visit);
    static void listMatching(const char* prefix, const char* suffix, bool byPrefix, const char** names,
                             uint32_t* count);
};

} // namespace Tarvel
