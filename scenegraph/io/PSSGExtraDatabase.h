// PSSGExtraDatabase.h
// The common file operations on whole databases, over the link resolver:
// search folders from an environment variable, loading a database file and
// waiting until its links are resolved, saving a database to a file, and
// unloading a database with the databases that only it needed. A database
// loaded here is marked as loaded explicitly (the resolver's pinned flag),
// so it stays when a database that links to it is unloaded; it goes only
// when it is unloaded itself.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/os/PSSGResult.h"

#include <cstdint>

namespace PSSG
{
class PDatabase;

namespace Extra
{
// The variable naming the scene-graph library's data root.
constexpr const char* c_dataRootVariable = "TALU_PSSG";
// Room for an environment value or the current folder, in characters.
constexpr uint32_t c_environmentBufferSize = 1024;

// Hears of waitForLinkResolution's progress on the calling thread.
class TV_EXPORT PLinkResolutionListener
{
public:
    virtual ~PLinkResolutionListener() = default;
    // The queue lengths after one resolution step, each counted under its
    // own lock (not one snapshot).
    virtual void progress(uint32_t pending, uint32_t failed, uint32_t inProgress, uint32_t resolved) = 0;
};

// Adds "file:" + the variable's value (one trailing '/' or '\' dropped) +
// "/" + relative (one leading '/' or '\' dropped) to the search folders,
// searched before a database's own folder when first is set, after it
// otherwise. Without a variable name the value is empty. 1 for a null
// relative path, 7 when the variable is unset or its value does not fit,
// 13 without memory.
TV_EXPORT PResult addSearchPathFromEnvironment(const char* variable, const char* relative, bool first);

// A new empty database named name whose source folder is the data root's
// "/Scenes/Examples", marked loaded (nothing is to be read into it): its id, or 0 with *result (may be null) set: 1 for
// a null name, 5 when the variable is unset, 17 when its value is too long, else the resolver's code (18 gives the
// existing id).
TV_EXPORT uint32_t createExamplesDatabase(const char* name, PResult* result);

// Loads the database file at path (a search-folder name, a bare file name
// of the current folder or a "file:" path: the search folders first, then
// the current folder for a name without a folder, else "file:" + path),
// through the read filters, into a database named after the file; *id (may
// be null) gets its id. A database of that name that is loaded already is
// the answer (success). Either way the database is marked as loaded
// explicitly. wait: then resolves every pending link (threaded as in
// waitForLinkResolution). 1 for a null path, 7 when the current folder
// cannot be read, 10 when no file opens, the load's code, 9 when waiting
// failed, 19 when a link could not be resolved.
TV_EXPORT PResult loadDatabase(const char* path, uint32_t* id, bool threaded, bool wait);

// Waits until no link request is pending or in progress. With loading
// threads running, or threaded set, one loading thread is started when none
// runs and the queues are polled every millisecond (the listener is not
// called); otherwise the requests are resolved one by one on this thread.
// *failed (may be null) tells whether a request failed: in threaded mode,
// whether the failed queue holds any request. 9 when one failed, else 0.
TV_EXPORT PResult waitForLinkResolution(bool* failed, bool threaded, PLinkResolutionListener* listener);

// Writes database to the file fileName at location (either null: the
// database's own name and source folder) in binary or XML form. 1 for a
// null database, 7 for a database without a name or source folder (one
// made in memory), whatever the arguments; 11 when no stream can be had, 9
// when it did not open or the file could not be completed (a file written
// through the atomic writer then keeps its old content); else the writer's
// result. The database's own name and folder do not change.
TV_EXPORT PResult saveDatabase(PDatabase* database, bool binary, const char* fileName, const char* location);
// The same under a read lock of database id; 14 when it is not registered.
TV_EXPORT PResult saveDatabase(uint32_t id, bool binary, const char* fileName, const char* location);

// Unloads database id and, with withDependencies, then the databases it
// linked to that nothing else needs any more (not loaded explicitly, nothing
// linking into them), and theirs in turn; without, they stay loaded. 14 for
// an unknown id, 5 while another database links into it (nothing unloaded),
// 13 without memory, the code of a failed unload (or of a dependency list
// that changed meanwhile) with everything left loaded; else 0. Dependencies
// that stay because another database still needs them are no failure.
TV_EXPORT PResult unloadDatabaseAndDependencies(uint32_t id, bool withDependencies);
} // namespace Extra
} // namespace PSSG
