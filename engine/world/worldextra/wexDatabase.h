// wexDatabase.h
// The operations that move whole scene-graph databases between memory and
// files or streams, for the editor and the tools that write levels,
// prefabs, cutscenes and baked data: saves plain or gzip-compressed, one
// database split over several files, loads from a file or a stream that
// mark the database persistent (pinned), and waits until the databases a
// database is related to are not being written; and the renumbering of
// the stream indices that render instances hold after streams were taken
// out of their sources.
// Files go through a file system (null: the environment's game-data file
// system, else the working directory). Every save replaces its file only by
// a complete one (the atomic writer): a save that fails leaves the file
// that was there as it was. Saves run on the caller's thread; the loads
// block until every loading thread of the scene graph is done.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvSortedMap.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/nodes/PSSGTraversal.h"
#include "scenegraph/os/PSSGResult.h"

#include <cstddef>
#include <cstdint>

namespace PSSG
{
class PDatabase;
class PParser;
class PRenderDataSource;
class PRenderStream;
class PStream;
} // namespace PSSG

namespace Tarvel
{
class uioFileSystemInterface;

namespace WorldExtra
{
// Longest file name a split output may make, terminator included.
constexpr size_t c_maxSplitFileName = 256;

// One file of a split save: which objects go there (the save filter) and
// the name of the file, made from the save's base name.
class wexSplitOutput : public PSSG::PDatabaseSaveFilter
{
public:
    // Writes this part's file name into buffer (size bytes with the
    // terminator); false when it cannot be made.
    virtual bool makeFileName(const char* baseName, char* buffer, size_t size) const = 0;
};

// The file system saves and loads use when given none: the environment's
// game-data file system, else null (the working directory).
TV_EXPORT uioFileSystemInterface* getDefaultFileSystem();

// Saves database gzip-compressed (the binary or the XML form inside) to
// "<folder>/<fileName>". 5 for a null name or folder; when the file cannot
// be written (read-only, no folder) or the compressed file cannot be
// completed, the editor's message box names it and the answer is 11; a
// failing save answers its result. The old file stays on every failure.
TV_EXPORT PSSG::PResult saveDatabaseCompressed(PSSG::PDatabase* database, bool binary, const char* fileName,
                                               const char* folder, uioFileSystemInterface* fileSystem = nullptr);
// The same under the write lock of databaseId; 5 when it cannot be taken.
TV_EXPORT PSSG::PResult saveDatabaseCompressed(uint32_t databaseId, bool binary, const char* fileName,
                                               const char* folder, uioFileSystemInterface* fileSystem = nullptr);
// Saves database uncompressed. 5 for a null name or folder; 11 when the
// file cannot be opened for writing (no message); 9 when the written file
// cannot be completed; else the save's result.
TV_EXPORT PSSG::PResult saveDatabase(PSSG::PDatabase* database, bool binary, const char* fileName, const char* folder,
                                     uioFileSystemInterface* fileSystem = nullptr);
// The same under a read lock of databaseId; 14 when it cannot be taken.
TV_EXPORT PSSG::PResult saveDatabaseById(uint32_t databaseId, bool binary, const char* fileName, const char* folder,
                                         uioFileSystemInterface* fileSystem = nullptr);
// Saves database over count files, one per output (count 0: saveDatabase
// of baseName). 7 for a null base name or folder; 9 without file system;
// 11 with the message naming the file when one of them cannot be opened;
// else the save's result. The files are replaced only when every part was
// written; otherwise all of them stay as they were.
TV_EXPORT PSSG::PResult saveDatabaseSplit(PSSG::PDatabase* database, const char* baseName, const char* folder,
                                          const wexSplitOutput* const* outputs, uint32_t count, bool binary,
                                          uioFileSystemInterface* fileSystem = nullptr);
// Saves database to stream (writer: a parser to use, deleted in every case;
// minorVersion -1: the current one), then closes the stream. 5 when the
// stream is not usable.
TV_EXPORT PSSG::PResult saveToStream(PSSG::PDatabase* database, PSSG::PStream* stream, bool binary,
                                     PSSG::PParser* writer, int32_t minorVersion);
// Saves database gzip-compressed into stream (which stays the caller's).
// 9 when no compressing stream can be made over it or the compressed data
// cannot be finished; else the save's result.
TV_EXPORT PSSG::PResult saveCompressedToStream(PSSG::PDatabase* database, PSSG::PStream* stream, bool binary);

// Loads "<folder>/<fileName>" (plain or compressed, through the decoding
// filters) as the database named fileName, marks it persistent and
// finishes every pending load and link: *id = its id. A database of that
// name that exists already is the answer and is marked persistent again.
// 1 for a null argument; 10 when the file cannot be opened or read (or is
// larger than the whole-file budget); else the creation's or load's
// result; 9 when links stay unresolved.
TV_EXPORT PSSG::PResult loadDatabaseFromFile(const char* fileName, const char* folder, uint32_t* id,
                                             uioFileSystemInterface* fileSystem = nullptr);
// Loads stream (which stays the caller's) into database *id, or, for *id 0,
// into a new database named by the stream (its id written back), then as
// loadDatabaseFromFile. 5 for an unusable stream; 10 when no decoded stream
// can be had.
TV_EXPORT PSSG::PResult loadDatabaseFromStream(PSSG::PStream* stream, uint32_t* id);
// The id of the loaded database of file (found by its file part, as links
// name databases), 0 when none is loaded; never loads.
TV_EXPORT uint32_t findLoadedDatabase(const char* file);
// Finds the database name, loading it through the resolver's search folders
// when absent, marks it persistent and waits for every load. *id may be
// null.
TV_EXPORT PSSG::PResult loadPersistentDatabase(const char* name, uint32_t* id);

// Returns once none of the databases database depends on (dependencies)
// and none of those that depend on it (dependents) is write-locked by
// another thread: each is read-locked and released at once.
TV_EXPORT void waitForRelatedDatabases(PSSG::PDatabase* database, bool dependencies, bool dependents);
// The same after read-locking the database itself; nothing when it cannot
// be locked or found.
TV_EXPORT void waitForRelatedDatabasesById(uint32_t id, bool dependencies, bool dependents);
TV_EXPORT void waitForRelatedDatabasesByName(const char* name, bool dependencies, bool dependents);
// Whether target is reached when the dependency graph of database is
// walked (database itself included); false for target 0.
TV_EXPORT bool dependsOn(PSSG::PDatabase* database, uint32_t target);

// ---- Render-stream indices ---------------------------------------------------
// What a compaction of a database's render streams records before it takes
// streams out of their sources: each stream with the index it had in its
// source's list. Render instances name streams by (source, index) pairs,
// which the removals leave stale.
using wexStreamIndexRecord = CommonCore::tvSortedMap<const PSSG::PRenderStream*, int32_t>;

// The position in source's current list of the stream that record holds
// with formerIndex; -1 when none is (or for a null source).
TV_EXPORT int32_t findNewStreamIndex(int32_t formerIndex, const PSSG::PRenderDataSource* source,
                                     const wexStreamIndexRecord& record);
// Takes stream out of source's list: the last stream takes its place and
// the list is one shorter. The stream stays in the database, no longer the
// source's (the caller deletes it). 19 when the list does not hold it, 1
// for a null argument; 13 without memory (nothing changes).
TV_EXPORT PSSG::PResult removeStream(PSSG::PRenderDataSource* source, const PSSG::PRenderStream* stream);

// Walks a node tree and takes out of record every stream that a render
// instance of a visited render node holds.
class TV_EXPORT wexForgetRenderedStreams final : public PSSG::PTraversal
{
public:
    explicit wexForgetRenderedStreams(wexStreamIndexRecord& record) : m_record(record) {}
    // Walks node's subtree: 1 when the walk completed.
    int32_t run(PSSG::PNode* node) { return traverseDepthFirstRecurse(node, nullptr); }
    PTraversalContinueType preTraversalCallback(PSSG::PNode* node, PSSG::PTraversalContext* context) override;

private:
    wexStreamIndexRecord& m_record;
};

// Renumbers the (source, stream index) pairs of every render-stream
// instance of database: a stream index becomes findNewStreamIndex of it
// when that is not -1. Pairs with a negative index or a source index past
// the instance's sources stay. An instance in which a pair changed settles
// its streams again (invalidated, then settled). Modifier-network instances
// also renumber the pairs of their network inputs, and are settled again
// once both of their lists are done, when either changed.
TV_EXPORT void remapStreamIndices(PSSG::PDatabase* database, const wexStreamIndexRecord& record);

// The synchronous load of "<folder>/<fileName>" of fileSystem as the
// database named fileName (the boot databases of the splash screen): *out =
// its id. A database of that name that already exists is the answer (result
// 18 counts as success). 0; 1 for a null argument; 10 when the file cannot
// be opened or read (the reason in PError); else the load's result. *out is
// untouched on failure.
TV_EXPORT PSSG::PResult loadDatabaseFromFileSystem(const char* fileName, const char* folder,
                                                   uioFileSystemInterface* fileSystem, uint32_t* out);
} // namespace WorldExtra

} // namespace Tarvel
