// wexDatabase.cpp
#include "engine/world/worldextra/wexDatabase.h"

#include "common/commoncore/tvError.h"
#include "common/commoncore/tvString.h"
#include "common/commoncore/tvVector.h"
#include "common/utility/uio/uioFileReader.h"
#include "common/utility/uio/uioFileSystem.h"
#include "common/utility/uio/uioIOBuffer.h"
#include "engine/appli/amaEnvironment.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/io/PSSGBufferedStream.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGExtraDatabase.h"
#include "scenegraph/io/PSSGFileStream.h"
#include "scenegraph/io/PSSGGzipStream.h"
#include "scenegraph/io/PSSGMemoryStream.h"
#include "scenegraph/io/PSSGParser.h"
#include "scenegraph/modifiers/PSSGModifierNetworkInstance.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/os/PSSGMemorySystem.h"
#include "scenegraph/renderdata/PSSGRenderDataSource.h"
#include "scenegraph/shading/PSSGRenderInstance.h"
#include "scenegraph/shading/PSSGRenderNode.h"

namespace Tarvel
{
namespace
{
using PSSG::PResult;

// The largest database read whole into memory: the file layer's budget for
// whole-file loads, as every other database load.
constexpr uint64_t c_maxDatabaseFileSize = uioAllocator::c_wholeFileBudget;
// What the editor shows when a save cannot write its file.
constexpr const char* c_saveFailedMessage =
    "Failed to save %s\nFile Access Denied : is-it read-only?\n\nFix this problem and try again before closing the "
    "editor, or all changes to this file will be lost.";
// The two arguments are the folder, then the part's file name, in the order saveDatabaseSplit
// passes them.
constexpr const char* c_splitSaveFailedMessage =
    "Failed to save '%s/%s'\nFile Access Denied : is-it read-only?\n\nFix this problem and try again before "
    "closing the editor, or all changes to this file will be lost.";

// "<folder>/<fileName>" ("" folder: the name alone).
CommonCore::tvString joinPath(const char* folder, const char* fileName)
{
    // The separator goes in only for a non-empty folder: "levels" and "a.db" give "levels/a.db",
    // while "" and "a.db" give "a.db" and not "/a.db". Callers check fileName for null before
    // coming here.
    CommonCore::tvString path;
    if (folder != nullptr && folder[0] != 0)
    {
        path = folder;
        path += "/";
    }
    path += fileName;
    return path;
}

// A write stream (through the atomic writer) for path of fileSystem, or null
// when the file cannot be opened for writing. The caller ends it with
// PFileStream::s_finishWrite.
PSSG::PStream* openForWriting(uioFileSystemInterface* fileSystem, const CommonCore::tvString& path)
{
    // The stream is opened on a native path, so the file system's own path has to be translated
    // first; a path that cannot be translated counts as a file that cannot be opened.
    CommonCore::tvString native;
    if (fileSystem != nullptr)
    {
        if (!fileSystem->getNativePathText(path.c_str(), native))
            return nullptr;
    }
    else
    {
        // Without a file system the path goes through a temporary one built from nulls, the same
        // fallback loadDatabaseFromFile uses for reading. It is needed only for the translation,
        // since native keeps the resulting text.
        uioFileSystem workingDirectory(nullptr, nullptr);
        if (!workingDirectory.getNativePathText(path.c_str(), native))
            return nullptr;
    }
    auto* stream = new PSSG::PFileStream(native.c_str(), nullptr, 0);
    // Ownership passes to the caller only for an open stream. One that failed to open is deleted
    // here, so callers have a single null check and nothing to release.
    if (stream->isOpen())
        return stream;
    delete stream;
    return nullptr;
}

void showSaveFailure(const char* path)
{
    (void)CommonCore::TV_EDITOR_MESSAGE_BOX(CommonCore::tvMessageBoxButtons_Ok, CommonCore::tvMessageBoxIcon_Warning,
                                            c_saveFailedMessage, path);
}

// Pins database under its write lock.
void markPersistent(uint32_t id)
{
    PSSG::PDatabaseWriteLock lock(id, false);
    // An id that yields no database is skipped silently; callers get no sign that nothing was
    // pinned.
    if (lock.getDatabase() != nullptr)
        lock.getDatabase()->setPinned(true);
}

// Every pending database load and link resolution finished: 9 when links
// stay unresolved.
PResult finishLoads()
{
    // Two signals are folded into one result: the wait's own error code, and the flag it sets for
    // links left unresolved. Either one makes the load count as failed, and the original code is
    // not passed on.
    bool failed = false;
    const PResult result = PSSG::Extra::waitForLinkResolution(&failed, false, nullptr);
    return result != PSSG::PE_RESULT_NO_ERROR || failed ? PSSG::PE_RESULT_UNKNOWN_ERROR : PSSG::PE_RESULT_NO_ERROR;
}

// The ids of one dependency table of database, copied so that no table lock
// is held while they are locked.
CommonCore::tvVector<uint32_t> copyRelated(PSSG::PDatabase* database, bool dependents)
{
    CommonCore::tvVector<uint32_t> ids;
    // The count and the copy are made under one hold of the table lock, so the buffer size matches
    // the table being read. There is no early return between lock and unlock; keep it that way or
    // the tables stay locked.
    PSSG::PDatabase::lockDependencyTables();
    const uint32_t count = dependents ? database->getDependentCount() : database->getDependencyCount();
    if (count != 0)
    {
        ids.resize(count);
        uint32_t copied = 0;
        const PResult result = dependents ? database->getDependents(ids.data(), count, &copied)
                                          : database->getDependencies(ids.data(), count, &copied);
        // Trims the list to what was really delivered: with a count of 5 and 3 ids copied, 3
        // remain. On an error the list becomes empty, so callers never walk ids that were not
        // filled in.
        ids.resize(result == PSSG::PE_RESULT_NO_ERROR ? copied : 0);
    }
    PSSG::PDatabase::unlockDependencyTables();
    return ids;
}

// The whole file "<folder>/<fileName>" of fileSystem in a new engine-heap
// block (the caller frees it, or hands it to a stream that owns it). 10,
// with the reason in PError, when it cannot be opened or read, or is empty
// or larger than the whole-file budget.
PResult readWholeFile(uioFileSystemInterface* fileSystem, const char* fileName, const char* folder, void*& bytes,
                      uint64_t& size)
{
    uioFileReader* reader = fileSystem->openReader(fileName, folder, 0, UIO_PRIORITY_HIGH);
    if (reader == nullptr)
    {
        PSSG::PError::setLastError("Database file \"%s/%s\" cannot be opened", folder, fileName);
        return PSSG::PE_RESULT_FILE_DOES_NOT_EXIST;
    }
    size = reader->size();
    // An empty or oversized file gets no block at all, which then fails through the same path as a
    // failed read. The size is tested before it is narrowed to size_t.
    bytes = size != 0 && size <= c_maxDatabaseFileSize ? PSSG::PMallocNoFill(size_t(size)) : nullptr;
    // A short read is a failure: if 100 bytes are expected and 60 arrive, the block is dropped and
    // not handed on half filled.
    const bool read = bytes != nullptr && reader->read(bytes, size) == size;
    // The reader is finished with before the outcome is looked at, so the success and failure
    // paths both leave it closed and deleted.
    reader->close();
    delete reader;
    if (read)
        return PSSG::PE_RESULT_NO_ERROR;
    PSSG::PFree(bytes);
    // Cleared so that the caller's pointer does not keep the address of the freed block. The size
    // output is not reset, so it means something only on success.
    bytes = nullptr;
    PSSG::PError::setLastError("Database file \"%s/%s\" cannot be read", folder, fileName);
    return PSSG::PE_RESULT_FILE_DOES_NOT_EXIST;
}

struct DependencySearch
{
    // Id of the database being looked for; dependsOn rejects 0 before the search starts.
    uint32_t m_target;
    bool m_found;
};

// Returns true while the target is still to be found and false afterwards. The answer is kept in
// m_found, which only ever goes from false to true, so dependsOn reads it there and ignores the
// visit's own result.
bool visitForTarget(PSSG::PDatabase* database, void* userData)
{
    auto* search = static_cast<DependencySearch*>(userData);
    if (database != nullptr && database->getID() == search->m_target)
        search->m_found = true;
    return !search->m_found;
}
} // namespace

namespace WorldExtra
{
// Gives null when no environment exists. The single-file saves and loadDatabaseFromFile then fall
// back to the working directory, whereas saveDatabaseSplit refuses to run.
uioFileSystemInterface* getDefaultFileSystem()
{
    amaEnvironment* environment = amaEnvironment::s_instance;
    return environment != nullptr ? environment->getFileSystem(0) : nullptr;
}

// The writer belongs to this function from the call on: when the stream is missing or not open it
// is deleted here, because it never reaches the save that would take it. The stream is closed but
// not deleted, so that remains the caller's job.
PResult saveToStream(PSSG::PDatabase* database, PSSG::PStream* stream, bool binary, PSSG::PParser* writer,
                     int32_t minorVersion)
{
    if (stream == nullptr || !stream->isOpen())
    {
        delete writer;
        return PSSG::PE_RESULT_INVALID_ARGUMENT;
    }
    const PResult result = PSSG::PDatabaseReadWrite::save(database, stream, binary, nullptr, writer, minorVersion);
    const bool closed = stream->close();
    // The save's own error wins over a failed close, since it is the earlier cause. A close that
    // fails after a good save still turns the result into an error.
    return result != PSSG::PE_RESULT_NO_ERROR ? result : closed ? result : PSSG::PE_RESULT_UNKNOWN_ERROR;
}

// Writes the database through a gzip layer placed over the caller's stream. The caller's stream is
// neither closed nor deleted here, which lets saveDatabaseCompressed decide afterwards whether to
// publish or drop the file.
PResult saveCompressedToStream(PSSG::PDatabase* database, PSSG::PStream* stream, bool binary)
{
    PSSG::PDeflateStream* compressor = new PSSG::PDeflateStream(stream);
    if (compressor == nullptr)
        return PSSG::PE_RESULT_UNKNOWN_ERROR;
    // This value stands when the compressor is not ready and no save is attempted.
    PResult result = PSSG::PE_RESULT_UNKNOWN_ERROR;
    if (compressor->isReady())
    {
        result = PSSG::PDatabaseReadWrite::save(database, compressor, binary, nullptr, nullptr, -1);
        // Finishing the gzip member is part of the save: a member that
        // cannot be finished is a truncated file.
        if (!compressor->close() && result == PSSG::PE_RESULT_NO_ERROR)
            result = PSSG::PE_RESULT_UNKNOWN_ERROR;
    }
    // The compressor must let go of the caller's stream before it is deleted, because the caller
    // still has to end that stream with s_finishWrite.
    compressor->detach();
    delete compressor;
    return result;
}

// Shows the editor message only when the file cannot be opened or published. An error while
// writing the database itself is returned without a message, as the "read-only" text would not fit
// it.
PResult saveDatabaseCompressed(PSSG::PDatabase* database, bool binary, const char* fileName, const char* folder,
                               uioFileSystemInterface* fileSystem)
{
    if (fileName == nullptr || folder == nullptr)
        return PSSG::PE_RESULT_INVALID_ARGUMENT;
    if (fileSystem == nullptr)
        fileSystem = getDefaultFileSystem();
    const CommonCore::tvString path = joinPath(folder, fileName);
    // From here on each path must end the stream through s_finishWrite: with false to drop what
    // was written, with true to publish it.
    PSSG::PStream* file = openForWriting(fileSystem, path);
    if (file == nullptr)
    {
        showSaveFailure(path.c_str());
        return PSSG::PE_RESULT_FILE_ACCESS_DENIED;
    }
    const PResult result = saveCompressedToStream(database, file, binary);
    if (result != PSSG::PE_RESULT_NO_ERROR)
    {
        (void)PSSG::PFileStream::s_finishWrite(file, false);
        return result;
    }
    if (!PSSG::PFileStream::s_finishWrite(file, true))
    {
        showSaveFailure(path.c_str());
        return PSSG::PE_RESULT_FILE_ACCESS_DENIED;
    }
    return PSSG::PE_RESULT_NO_ERROR;
}

PResult saveDatabaseCompressed(uint32_t databaseId, bool binary, const char* fileName, const char* folder,
                               uioFileSystemInterface* fileSystem)
{
    // The lock lives until the function returns, so the database stays locked through the
    // compression and the publishing of the file.
    PSSG::PDatabaseWriteLock lock(databaseId, false);
    if (lock.getDatabase() == nullptr)
        return PSSG::PE_RESULT_INVALID_ARGUMENT;
    return saveDatabaseCompressed(lock.getDatabase(), binary, fileName, folder, fileSystem);
}

// The uncompressed save. It shows no message on failure, unlike saveDatabaseCompressed, so the
// caller has to act on the returned code.
PResult saveDatabase(PSSG::PDatabase* database, bool binary, const char* fileName, const char* folder,
                     uioFileSystemInterface* fileSystem)
{
    if (fileName == nullptr || folder == nullptr)
        return PSSG::PE_RESULT_INVALID_ARGUMENT;
    if (fileSystem == nullptr)
        fileSystem = getDefaultFileSystem();
    PSSG::PStream* file = openForWriting(fileSystem, joinPath(folder, fileName));
    if (file == nullptr)
        return PSSG::PE_RESULT_FILE_ACCESS_DENIED;
    const PResult result = PSSG::PDatabaseReadWrite::save(database, file, binary, nullptr, nullptr, -1);
    // Called for both outcomes because it also ends the stream; its second argument publishes the
    // file only if the save succeeded.
    const bool kept = PSSG::PFileStream::s_finishWrite(file, result == PSSG::PE_RESULT_NO_ERROR);
    if (result != PSSG::PE_RESULT_NO_ERROR)
        return result;
    // Reached only after a good save, so a false here means the file was written but could not be
    // published.
    return kept ? PSSG::PE_RESULT_NO_ERROR : PSSG::PE_RESULT_UNKNOWN_ERROR;
}

PResult saveDatabaseById(uint32_t databaseId, bool binary, const char* fileName, const char* folder,
                         uioFileSystemInterface* fileSystem)
{
    // A read lock is enough for saving and is held until the file has been finished.
    PSSG::PDatabaseReadLock lock(databaseId, true);
    if (lock.getDatabase() == nullptr)
        return PSSG::PE_RESULT_UNABLE_TO_ALLOCATE;
    return saveDatabase(lock.getDatabase(), binary, fileName, folder, fileSystem);
}

// Saves one database as several files, one per output. All files are opened first, then written in
// a single call, then published, so an output that cannot be named or opened stops the save before
// anything is written.
PResult saveDatabaseSplit(PSSG::PDatabase* database, const char* baseName, const char* folder,
                          const wexSplitOutput* const* outputs, uint32_t count, bool binary,
                          uioFileSystemInterface* fileSystem)
{
    if (baseName == nullptr || folder == nullptr)
        return PSSG::PE_RESULT_INSUFFICIENT_INFORMATION;
    // With no outputs there is nothing to split, and the database goes whole into one file named
    // baseName.
    if (count == 0)
        return saveDatabase(database, binary, baseName, folder, fileSystem);
    if (fileSystem == nullptr)
        fileSystem = getDefaultFileSystem();
    if (fileSystem == nullptr || outputs == nullptr)
        return PSSG::PE_RESULT_UNKNOWN_ERROR;

    // Parallel lists: filters[i] chooses what goes into streams[i]. Both are filled in the same
    // step at the end of the loop body, so their indices stay matched.
    CommonCore::tvVector<PSSG::PStream*> streams;
    CommonCore::tvVector<PSSG::PDatabaseSaveFilter*> filters;
    streams.reserve(count);
    filters.reserve(count);
    // Drops every part opened so far: no file is replaced.
    auto abandon = [&streams]()
    {
        for (uint32_t i = 0; i < streams.size(); ++i)
            (void)PSSG::PFileStream::s_finishWrite(streams[i], false);
        streams.destroy();
    };
    for (uint32_t i = 0; i < count; ++i)
    {
        char name[c_maxSplitFileName] = {};
        // A missing output or a name that cannot be built, for instance one that does not fit the
        // buffer, ends the whole save and not just this part.
        if (outputs[i] == nullptr || !outputs[i]->makeFileName(baseName, name, sizeof(name)))
        {
            abandon();
            return PSSG::PE_RESULT_INVALID_ARGUMENT;
        }
        PSSG::PStream* file = openForWriting(fileSystem, joinPath(folder, name));
        if (file == nullptr)
        {
            (void)CommonCore::TV_EDITOR_MESSAGE_BOX(CommonCore::tvMessageBoxButtons_Ok,
                                                    CommonCore::tvMessageBoxIcon_Warning, c_splitSaveFailedMessage,
                                                    folder, name);
            // If the third of four files fails to open, streams holds the first two, and these are
            // the ones dropped here. The failed one is null and was never added.
            abandon();
            return PSSG::PE_RESULT_FILE_ACCESS_DENIED;
        }
        streams.push_back(file);
        filters.push_back(const_cast<wexSplitOutput*>(outputs[i]));
    }
    PResult result =
        PSSG::PDatabaseReadWrite::saveParts(database, streams.data(), filters.data(), int32_t(count), binary);
    // Every part is published only when all of them were written; a part
    // that then fails to be published leaves the save failed.
    for (uint32_t i = 0; i < streams.size(); ++i)
        if (!PSSG::PFileStream::s_finishWrite(streams[i], result == PSSG::PE_RESULT_NO_ERROR) &&
            result == PSSG::PE_RESULT_NO_ERROR)
            result = PSSG::PE_RESULT_UNKNOWN_ERROR;
    streams.destroy();
    filters.destroy();
    return result;
}

// The plain load: it needs an explicit file system, applies no decoding filter, does not pin the
// database and does not wait for links. Use loadDatabaseFromFile when those are wanted. The output
// id is written only on success.
PResult loadDatabaseFromFileSystem(const char* fileName, const char* folder, uioFileSystemInterface* fileSystem,
                                   uint32_t* out)
{
    if (fileName == nullptr || folder == nullptr || fileSystem == nullptr || out == nullptr)
        return PSSG::PE_RESULT_NULL_POINTER_ARGUMENT;
    void* bytes = nullptr;
    uint64_t size = 0;
    const PResult read = readWholeFile(fileSystem, fileName, folder, bytes, size);
    if (read != PSSG::PE_RESULT_NO_ERROR)
        return read;
    // The stream takes ownership of the block, which is why bytes is not freed on any path below.
    PSSG::PMemoryStream stream(bytes, size, true, PSSG::PSTREAM_INPUT);
    uint32_t id = 0;
    PResult result = PSSG::PLinkResolver::createAndLoadDatabase(&id, fileName, &stream);
    // A name that is registered already is not an error here: the id of the existing database is
    // looked up and returned. If the lookup gives 0, the original error is kept.
    if (result == PSSG::PE_RESULT_OBJECT_OF_SAME_NAME_EXISTS)
    {
        id = PSSG::PLinkResolver::findDatabaseIdByName(fileName);
        result = id != 0 ? PSSG::PE_RESULT_NO_ERROR : result;
    }
    if (result == PSSG::PE_RESULT_NO_ERROR)
        *out = id;
    return result;
}

PResult loadDatabaseFromFile(const char* fileName, const char* folder, uint32_t* id, uioFileSystemInterface* fileSystem)
{
    if (fileName == nullptr || folder == nullptr || id == nullptr)
        return PSSG::PE_RESULT_NULL_POINTER_ARGUMENT;
    if (fileSystem == nullptr)
        fileSystem = getDefaultFileSystem();
    // Declared at function level because source may point to it until the file has been read.
    uioFileSystem workingDirectory(nullptr, nullptr);
    uioFileSystemInterface* source = fileSystem != nullptr ? fileSystem : &workingDirectory;
    void* bytes = nullptr;
    uint64_t size = 0;
    const PResult read = readWholeFile(source, fileName, folder, bytes, size);
    if (read != PSSG::PE_RESULT_NO_ERROR)
        return read;
    // The decoding filters may replace the stream (a compressed file gets a
    // decompressing one, which then owns it).
    PSSG::PStream* stream = new PSSG::PMemoryStream(fileName, folder, bytes, size, true, PSSG::PSTREAM_INPUT);
    stream = PSSG::PResourceType::wrapStream(stream);
    if (stream == nullptr)
        return PSSG::PE_RESULT_FILE_DOES_NOT_EXIST;
    uint32_t loaded = 0;
    PResult result = PSSG::PLinkResolver::createAndLoadDatabase(&loaded, fileName, stream);
    // Deletes whichever stream came back from the filters; a decompressing one takes the memory
    // stream along with it.
    delete stream;
    if (result == PSSG::PE_RESULT_OBJECT_OF_SAME_NAME_EXISTS)
        result = loaded != 0 ? PSSG::PE_RESULT_NO_ERROR : result;
    if (result != PSSG::PE_RESULT_NO_ERROR)
        return result;
    *id = loaded;
    // Pinning comes before the wait, so when finishLoads reports unresolved links the database is
    // nevertheless loaded and pinned, and the id has been set.
    markPersistent(loaded);
    return finishLoads();
}

// The id is both input and output: 0 asks for a new database named after the stream, any other
// value loads into that existing database. The caller keeps ownership of the stream in both cases.
PResult loadDatabaseFromStream(PSSG::PStream* stream, uint32_t* id)
{
    if (stream == nullptr || id == nullptr || !stream->isOpen())
        return PSSG::PE_RESULT_INVALID_ARGUMENT;
    if (*id == 0)
    {
        PResult created = PSSG::PE_RESULT_NO_ERROR;
        const uint32_t newId = PSSG::PLinkResolver::createDatabase(stream->getName(), stream->getPath(), &created);
        // A zero id without an error code still counts as a failure and is reported as out of
        // memory, so the load below never runs on id 0.
        if (newId == 0 || created != PSSG::PE_RESULT_NO_ERROR)
            return created != PSSG::PE_RESULT_NO_ERROR ? created : PSSG::PE_RESULT_OUT_OF_MEMORY;
        *id = newId;
    }
    // A decoding stream made here wraps the caller's stream: it is taken off
    // again before it goes, so the caller's stream stays the caller's.
    PSSG::PStream* decoded = PSSG::PInflateStream::s_filter(stream);
    if (decoded == nullptr)
        return PSSG::PE_RESULT_FILE_DOES_NOT_EXIST;
    const PResult result = PSSG::PLinkResolver::loadDatabase(*id, decoded);
    // The filter returns the same pointer when no decoding is needed; deleting it then would
    // destroy the caller's stream. Only a different pointer is a wrapper made here.
    if (decoded != stream)
    {
        static_cast<PSSG::PInflateStream*>(decoded)->detach();
        delete decoded;
    }
    if (result != PSSG::PE_RESULT_NO_ERROR)
        return result;
    markPersistent(*id);
    return finishLoads();
}

uint32_t findLoadedDatabase(const char* file)
{
    uint32_t id = 0;
    if (file == nullptr || *file == '\0')
        return 0;
    // 18: registered already, which is what a loaded file is.
    const PResult result = PSSG::PLinkResolver::getDatabase(&id, file, nullptr, false);
    // Any other result gives 0, even if the call wrote something to id.
    return result == PSSG::PE_RESULT_NO_ERROR || result == PSSG::PE_RESULT_OBJECT_OF_SAME_NAME_EXISTS ? id : 0;
}

// Gets the database by name, pins it and waits until loading and linking are done. The id output
// is optional, and it is written before the wait, so it is set even when finishLoads then reports
// a failure.
PResult loadPersistentDatabase(const char* name, uint32_t* id)
{
    uint32_t found = 0;
    PResult result = PSSG::PLinkResolver::getDatabase(&found, name, nullptr, true);
    if (result == PSSG::PE_RESULT_OBJECT_OF_SAME_NAME_EXISTS && found != 0)
        result = PSSG::PE_RESULT_NO_ERROR;
    if (result != PSSG::PE_RESULT_NO_ERROR)
        return result;
    if (found != 0)
        markPersistent(found);
    if (id != nullptr)
        *id = found;
    // Loading threads are waited for first, then link resolution, whose outcome becomes the
    // result.
    PSSG::PLinkResolver::waitForLoadingThreads();
    return finishLoads();
}

void waitForRelatedDatabases(PSSG::PDatabase* database, bool dependencies, bool dependents)
{
    if (database == nullptr || (!dependencies && !dependents))
        return;
    for (int32_t pass = 0; pass < 2; ++pass)
    {
        if ((pass == 0 && !dependencies) || (pass == 1 && !dependents))
            continue;
        // The ids are copied, so the table lock is already released when the read locks below may
        // block on a writer. Pass 0 takes the dependencies, pass 1 the dependents.
        CommonCore::tvVector<uint32_t> ids = copyRelated(database, pass == 1);
        // Each lock takes its own bit of the read-lock allocator and gives it
        // back at once: the point is only to wait for writers.
        for (uint32_t i = 0; i < ids.size(); ++i)
            PSSG::PDatabaseReadLock lock(ids[i], true);
        ids.destroy();
    }
}

void waitForRelatedDatabasesById(uint32_t id, bool dependencies, bool dependents)
{
    // The database itself stays read-locked while its related databases are waited for.
    PSSG::PDatabaseReadLock lock(id, true);
    if (lock.getDatabase() != nullptr)
        waitForRelatedDatabases(lock.getDatabase(), dependencies, dependents);
}

void waitForRelatedDatabasesByName(const char* name, bool dependencies, bool dependents)
{
    const uint32_t id = name != nullptr ? PSSG::PLinkResolver::findDatabaseIdByName(name) : 0;
    if (id != 0)
        waitForRelatedDatabasesById(id, dependencies, dependents);
}

bool dependsOn(PSSG::PDatabase* database, uint32_t target)
{
    if (database == nullptr || target == 0)
        return false;
    // The search starts with the target and "not found"; a null database or target 0 was answered
    // with false above.
    DependencySearch search{target, false};
    (void)PSSG::PLinkResolver::visitDependencies(database, 0, &visitForTarget, &search, false, false);
    return search.m_found;
}

// ---- Render-stream indices -------------------------------------------------------------

namespace
{
// Renumbers count (source, stream) pairs of instance, read by get and
// written by set: true when one changed.
template <typename Get, typename Set>
bool remapPairs(const PSSG::PRenderStreamInstance& instance, uint32_t count, Get get, Set set,
                const wexStreamIndexRecord& record)
{
    bool changed = false;
    for (uint32_t i = 0; i < count; ++i)
    {
        const PSSG::PRenderStreamInput pair = get(i);
        // Pairs with an unset side or a source index outside the instance's sources are left as
        // they are.
        if (pair.m_source < 0 || pair.m_stream < 0 || uint32_t(pair.m_source) >= instance.getSourceCount())
            continue;
        // The stored index is read as a former one, so run this once per record. If stream 0 was
        // removed, former 3 is now 2 and former 2 is now 1: the first run turns 3 into 2, and a
        // second would wrongly turn that 2 into 1.
        const int32_t index = findNewStreamIndex(pair.m_stream, instance.getSource(uint32_t(pair.m_source)), record);
        // Skipping unchanged pairs matters beyond saving work: the return value decides whether
        // the instance is resettled.
        if (index == -1 || index == pair.m_stream)
            continue;
        (void)set(i, pair.m_source, index);
        changed = true;
    }
    return changed;
}

// The instance takes its streams again from what its pairs now name.
void resettle(PSSG::PRenderInstance& instance)
{
    instance.invalidateStreams();
    (void)instance.settleStreams();
}
} // namespace

// Searches the source's present streams for the one recorded under formerIndex and returns its
// present position. If the record says a stream was number 3 and it now sits at position 2, 3
// gives 2. The result is -1 when no recorded stream matches, such as after its removal.
int32_t findNewStreamIndex(int32_t formerIndex, const PSSG::PRenderDataSource* source,
                           const wexStreamIndexRecord& record)
{
    if (source == nullptr)
        return -1;
    for (uint32_t i = 0; i < source->getStreamCount(); ++i)
    {
        const PSSG::PRenderStream* stream = source->getStream(i);
        const int32_t* former = stream != nullptr ? record.findValue(stream) : nullptr;
        if (former != nullptr && *former == formerIndex)
            return int32_t(i);
    }
    return -1;
}

PResult removeStream(PSSG::PRenderDataSource* source, const PSSG::PRenderStream* stream)
{
    if (source == nullptr || stream == nullptr)
        return PSSG::PE_RESULT_NULL_POINTER_ARGUMENT;
    for (uint32_t i = 0; i < source->getStreamCount(); ++i)
    {
        // The match is by pointer, not by content. Returning at once also means the loop never
        // continues over positions that the removal has shifted.
        if (source->getStream(i) == stream)
            return source->removeStreamAt(i);
    }
    return PSSG::PE_RESULT_OBJECT_NOT_FOUND;
}

// Takes out of m_record each stream used by the render instances of the visited node, so that
// after a traversal the record keeps the streams these nodes do not render. It continues on every
// path, so no subtree is cut off.
PSSG::PTraversal::PTraversalContinueType wexForgetRenderedStreams::preTraversalCallback(PSSG::PNode* node,
                                                                                        PSSG::PTraversalContext*)
{
    if (node == nullptr || !node->isTypeOf(&PSSG::PVisibleRenderNode::s_element))
        return PE_TRAVERSAL_CONTINUE;
    for (PSSG::PRenderInstance* instance = static_cast<PSSG::PVisibleRenderNode*>(node)->getFirstRenderInstance();
         instance != nullptr; instance = instance->getNextInNode())
    {
        // The settled streams, and those the pairs of an instance that is
        // not settled yet name.
        for (uint32_t i = 0; i < instance->getStreamCount(); ++i)
        {
            if (const PSSG::PRenderStream* stream = instance->getStream(i))
                (void)m_record.remove(stream);
        }
        if (!instance->isTypeOf(&PSSG::PRenderStreamInstance::s_element))
            continue;
        // An instance can be unsettled and list no streams yet, so its (source, stream) pairs are
        // followed as well. A stream reached both ways is simply removed twice.
        const auto* streamInstance = static_cast<const PSSG::PRenderStreamInstance*>(instance);
        for (uint32_t i = 0; i < streamInstance->getStreamCount(); ++i)
        {
            const PSSG::PRenderStreamInput pair = streamInstance->getInput(i);
            const PSSG::PRenderDataSource* source =
                pair.m_source >= 0 ? streamInstance->getSource(uint32_t(pair.m_source)) : nullptr;
            if (source != nullptr && pair.m_stream >= 0)
                if (const PSSG::PRenderStream* stream = source->getStream(uint32_t(pair.m_stream)))
                    (void)m_record.remove(stream);
        }
    }
    return PE_TRAVERSAL_CONTINUE;
}

// Renumbers the stream indices in a database after streams were removed or moved, using the former
// positions in record. Call it once per change, since a rewritten index would otherwise be taken
// for a former one.
void remapStreamIndices(PSSG::PDatabase* database, const wexStreamIndexRecord& record)
{
    if (database == nullptr || record.empty())
        return;
    // Modifier-network instances settle only once their network inputs are
    // renumbered too: these are the ones whose map changed.
    CommonCore::tvSortedMap<const PSSG::PRenderStreamInstance*, bool> networkMapsChanged;
    PSSG::forEachListed<PSSG::PRenderStreamInstance>(
        database, &PSSG::PRenderStreamInstance::s_element,
        [&](PSSG::PRenderStreamInstance* instance)
        {
            const bool changed = remapPairs(
                *instance, instance->getStreamCount(), [instance](uint32_t i) { return instance->getInput(i); },
                [instance](uint32_t i, int32_t source, int32_t stream)
                { return instance->setInput(i, source, stream); },
                record);
            if (!changed)
                return;
            // A network instance is only noted here, because its network inputs still hold former
            // indices until the second pass; settling it now would work from a half-renumbered
            // state.
            if (instance->isTypeOf(&PSSG::PModifierNetworkInstance::s_element))
                networkMapsChanged.findOrInsert(instance) = true;
            else
                resettle(*instance);
        });
    PSSG::forEachListed<PSSG::PModifierNetworkInstance>(
        database, &PSSG::PModifierNetworkInstance::s_element,
        [&](PSSG::PModifierNetworkInstance* instance)
        {
            const bool changed = remapPairs(
                *instance, instance->getModifierInputCount(),
                [instance](uint32_t i) { return instance->getNetworkInputBinding(i); },
                [instance](uint32_t i, int32_t source, int32_t stream)
                { return instance->setNetworkInputBinding(i, source, stream); },
                record);
            // Either kind of change calls for a resettle: the instance's own pairs in the first
            // pass or its network inputs in this one. Testing both together settles it once, after
            // both are up to date.
            if (changed || networkMapsChanged.findValue(instance) != nullptr)
                resettle(*instance);
        });
}
} // namespace WorldExtra

} // namespace Tarvel
