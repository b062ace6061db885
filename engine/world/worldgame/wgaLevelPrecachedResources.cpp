// wgaLevelPrecachedResources.cpp
#include "engine/world/worldgame/wgaLevelPrecachedResources.h"

#include "common/commoncore/tvCRC32.h"
#include "common/commoncore/tvCrt.h"
#include "common/commoncore/tvStringUtil.h"
#include "common/utility/uio/uioFileReader.h"
#include "common/utility/uio/uioTrace.h"
#include "common/utility/upr/uprPathResolver.h"
#include "common/utility/urm/urmLevelFilesList.h"
#include "common/utility/urm/urmLoadingPipeline.h"
#include "common/utility/urm/urmResourceManager.h"
#include "common/utilitythreading/uthAsyncOperation.h"
#include "engine/world/worldextra/wexDatabase.h"
#include "engine/world/worldgame/wgaLevel.h"
#include "engine/world/worldgame/wgaStreaming.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGMemoryStream.h"
#include "scenegraph/os/PSSGMemorySystem.h"

#include <cstring>
#include <new>

namespace Tarvel
{
namespace
{
// Indexed by the level resource type. The names are also those of the list objects inside the list
// database, so setup finds only lists that were saved under the same text.
const char* const c_typeNames[] = {"PREFAB",   "CUTSCENE",          "TERRAIN", "LEVEL_OBJECT",
                                   "EDITABLE", "STREAMING_INITIAL", "COUNT"};

// The precached contexts load at the lowest priority, without taking wanted
// references (setup took them), with the read flag set: the loads may read
// ahead, since every file of the list is wanted soon.
constexpr uioEPriority c_contextPriority = UIO_PRIORITY_LOW;

// The file names of a level: its name without extension plus suffix.
CommonCore::tvString withoutExtension(const char* levelFileName, const char* suffix)
{
    // Null counts as an empty name and yields the suffix alone, which is why s_hasFile refuses
    // null and empty names before coming here.
    CommonCore::tvString name(levelFileName != nullptr ? levelFileName : "");
    CommonCore::tvStringUtil::removeExtension(name);
    name += suffix;
    return name;
}

// The list object of that name in database, or null.
urmLevelFilesList* findList(PSSG::PDatabase* database, const char* name)
{
    // The type is checked as well as the name, so an object of another type under that name counts
    // as missing.
    PSSG::PObject* object = database != nullptr ? database->link(name) : nullptr;
    return object != nullptr && object->isTypeOf(&urmLevelFilesList::s_element)
               ? static_cast<urmLevelFilesList*>(object)
               : nullptr;
}

// The list object of that name in database, made when missing.
urmLevelFilesList* takeList(PSSG::PDatabase* database, const char* name)
{
    // Asking twice for one name gives the same list, which lets buildLevelResourcesFile gather two
    // contexts in one list. Unlike findList, it needs a database that is not null.
    if (urmLevelFilesList* list = findList(database, name))
        return list;
    return static_cast<urmLevelFilesList*>(database->createAndAddObject(&urmLevelFilesList::s_element, name));
}

// The folder of a source path: lower case, '/' separators, without a
// "file:" prefix or trailing separator.
CommonCore::tvString folderOf(const char* sourcePath)
{
    CommonCore::tvString folder(sourcePath != nullptr ? sourcePath : "");
    // The prefix goes first, then case and separators are unified, then trailing separators are
    // cut: "file:C:\Levels\Arena\" becomes "C:\Levels\Arena\", then "c:/levels/arena/", and
    // finally "c:/levels/arena".
    if (std::strncmp(folder.c_str() != nullptr ? folder.c_str() : "", "file:", 5) == 0)
        folder = CommonCore::tvString(folder.c_str() + 5);
    std::string text(folder.c_str() != nullptr ? folder.c_str() : "");
    for (char& c : text)
        c = c == '\\' ? '/' : (c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c);
    while (!text.empty() && text.back() == '/')
        text.pop_back();
    return CommonCore::tvString(text.c_str());
}

// Writes the database (read-locked) in its text form through the atomic
// writer.
// Runs the context loads of a level's manager on a thread of its own.
class wgaPrecachedLoadOperation final : public uthAsyncOperation
{
public:
    explicit wgaPrecachedLoadOperation(wgaLevelPrecachedResourcesManager& manager)
        : uthAsyncOperation("LoadLevelPrecachedResourcesListOperation"), m_manager(manager)
    {
    }
    // Runs on the operation's thread and works on the manager's own context ids and pending loads,
    // so the manager must stay alive and leave both alone until waitParallelLoad returns.
    int32_t run() override { return m_manager.loadContexts() ? 1 : 0; }

private:
    wgaLevelPrecachedResourcesManager& m_manager;
};
} // namespace

const char* wgaGetLevelResourceTypeName(int32_t type)
{
    // The upper bound is inclusive because the table has an entry for COUNT itself.
    return type >= 0 && type <= LEVEL_RESOURCE_COUNT ? c_typeNames[type] : "UNKNOWN";
}

wgaLevelPrecachedResourcesManager::wgaLevelPrecachedResourcesManager()
{
    // The stream source carries a plain pointer to this manager, so the manager must keep its
    // address while the source is registered.
    m_streamSource.m_lookup = &s_lookup;
    m_streamSource.m_userData = this;
}

wgaLevelPrecachedResourcesManager::~wgaLevelPrecachedResourcesManager()
{
    // The load thread uses this object, so it has to end before any member goes. After that the
    // stream source is unregistered, so no lookup can reach the streams being freed.
    waitParallelLoad();
    clearPreloadedLayerStreams();
    m_layerStreams.destroy();
}

void wgaLevelPrecachedResourcesManager::setFileNames(wgaLevel* owner, const char* levelFileName)
{
    m_level = owner;
    m_fileName.set(withoutExtension(levelFileName, ".klr").c_str());
    m_textFileName.set(withoutExtension(levelFileName, ".klrtxt").c_str());
    m_sourceName = withoutExtension(levelFileName, c_streamSourceSuffix);
    // Only a pointer into m_sourceName is kept, so it has to be set again after each change of
    // that string, and the names should not change while the source is registered.
    m_streamSource.m_name = m_sourceName.c_str();
}

bool wgaLevelPrecachedResourcesManager::s_hasFile(const char* levelFileName)
{
    if (levelFileName == nullptr || levelFileName[0] == 0)
        return false;
    const CommonCore::tvFileName name(withoutExtension(levelFileName, ".klr").c_str());
    return uprPathResolver::fileExists(CommonCore::tvFileNameRef(name));
}

// Loads a list database and blocks until it is there. On success id is not 0; on each failure it
// is 0, so callers can use the id alone as the sign of a loaded list.
PSSG::PResult wgaLevelPrecachedResourcesManager::s_loadListDatabase(const char* fileName, uint32_t& id)
{
    id = 0;
    urmLoadRecord* record = nullptr;
    const int32_t priority = 1;
    // Only the address matters: it identifies this function as the requester, and removeRequester
    // has to be given the same one.
    static const char s_requester = 0;
    urmLoadRequest request;
    request.m_outRecord = &record;
    request.m_outDatabaseId = &id;
    request.m_priority = &priority;
    request.m_fileName = fileName;
    request.m_requester = &s_requester;
    const PSSG::PResult started = urmLinkResolver::startLoad(request);
    // The database is already there, so there is no load to wait for. It counts as success only if
    // the request filled in its id.
    if (started == PSSG::PE_RESULT_OBJECT_OF_SAME_NAME_EXISTS)
        return id != 0 ? PSSG::PE_RESULT_NO_ERROR : PSSG::PE_RESULT_UNKNOWN_ERROR;
    if (started != PSSG::PE_RESULT_NO_ERROR || record == nullptr)
    {
        // A refused start may still have handed out a record, and the requester must be taken off
        // it.
        if (record != nullptr)
            urmLinkResolver::removeRequester(record, &s_requester);
        id = 0;
        return started != PSSG::PE_RESULT_NO_ERROR ? started : PSSG::PE_RESULT_UNKNOWN_ERROR;
    }
    // Waits in slices of c_waitMs with no overall limit, so the calling thread stays here until
    // the load is done.
    while (!urmLinkResolver::waitDone(record, c_waitMs))
    {
    }
    // The outcome is copied out before the requester is removed, because the record may not
    // outlive that call. The acquire load makes what the loading thread wrote before setting the
    // flag visible here.
    const bool failed = record->m_failed.load(std::memory_order_acquire) || record->m_databaseId == 0;
    urmLinkResolver::removeRequester(record, &s_requester);
    if (failed)
    {
        id = 0;
        return PSSG::PE_RESULT_UNKNOWN_ERROR;
    }
    return PSSG::PE_RESULT_NO_ERROR;
}

void wgaLevelPrecachedResourcesManager::s_unloadListDatabase(uint32_t id)
{
    if (id == 0)
        return;
    urmUnloadRecord* record = nullptr;
    (void)urmLinkResolver::releaseDatabase(&record, id, nullptr);
    // Without a record there is no unload to wait for.
    if (record == nullptr)
        return;
    while (!urmLinkResolver::waitUnloadDone(record, c_waitMs))
    {
    }
    urmLinkResolver::releaseUnloadRecord(record);
}

// Loads the list if needed and makes one filled context for each type that has a list. It starts
// no loads; loadContexts does that with the ids stored here, so setup has to run first. Calling it
// again keeps what exists and retries what is missing.
bool wgaLevelPrecachedResourcesManager::setup()
{
    if (m_databaseId == 0 && s_loadListDatabase(m_fileName.c_str(), m_databaseId) != PSSG::PE_RESULT_NO_ERROR)
    {
        m_databaseId = 0;
        return false;
    }
    urmResourceManager& resources = urmResourceManager::s_utilityResourceManager;
    for (int32_t type = 0; type < LEVEL_RESOURCE_COUNT; ++type)
    {
        if (m_contextIds[type] != 0)
            continue; // made by an earlier setup
        PSSG::PDatabaseReadLock lock(m_databaseId, true);
        const urmLevelFilesList* list = findList(lock.getDatabase(), c_typeNames[type]);
        // A type without a list keeps the id 0, which loadContexts and unload take as nothing to
        // do.
        if (list == nullptr)
            continue;
        char name[512];
        (void)CommonCore::tvSnprintf(name, sizeof(name), "%s - precached %s",
                                     m_level != nullptr ? m_level->getFileName() : "", c_typeNames[type]);
        const uint32_t id = resources.createContext(name);
        if (id == 0)
            continue;
        m_contextIds[type] = id;
        list->addToContext(id, resources);
        urmResourceManager::ContextLock context(resources, id);
        // Taken after the list filled the context, so that the references cover its files.
        if (context.get() != nullptr)
            context->addWantedReferences();
    }
    return true;
}

// Reads the layer files named by the list into memory and offers them through the stream source. A
// file that cannot be opened or read is left out and the others still count; false means only that
// there is no layers list.
bool wgaLevelPrecachedResourcesManager::loadPreloadedLayerStreams()
{
    // The names are copied so that the list database is not locked during the file reads.
    CommonCore::tvVector<CommonCore::tvFileName> names;
    {
        PSSG::PDatabaseReadLock lock(m_databaseId, true);
        const urmLevelFilesList* list = findList(lock.getDatabase(), c_layersListName);
        if (list == nullptr)
            return false;
        for (uint32_t i = 0; i < list->getFileCount(); ++i)
            names.push_back(list->getFile(i));
    }
    // Unregisters the source and frees the streams of an earlier call, so repeated calls do not
    // pile up entries.
    clearPreloadedLayerStreams();
    m_layerStreams.reserve(names.size());
    for (uint32_t i = 0; i < names.size(); ++i)
    {
        const char* name = names[i].c_str();
        if (name == nullptr || name[0] == 0)
            continue;
        uioFileReader* reader = uprPathResolver::openStream(names[i]);
        if (reader == nullptr)
            continue;
        // A layer file is held whole, as its load would hold it: one larger
        // than a load accepts is left to that load to refuse.
        const uint64_t size = reader->size();
        // The size is checked before the memory is taken. An empty file is left out too.
        const bool fits = size != 0 && size <= urmLinkResolver::getMaxFileBytes();
        void* bytes = fits ? PSSG::PMalloc(size_t(size)) : nullptr;
        // Where the file was found, as a load from disk would record it.
        const CommonCore::tvString path(reader->getFolder() != nullptr ? reader->getFolder() : "");
        // A short read counts as a failure, so no partly filled buffer is ever offered as a file.
        const bool read = bytes != nullptr && reader->read(bytes, size) == size;
        (void)reader->close();
        delete reader;
        if (!read)
        {
            PSSG::PFree(bytes);
            continue;
        }
        auto* stream =
            new (std::nothrow) PSSG::PMemoryStream(name, path.c_str(), bytes, size, true, PSSG::PSTREAM_INPUT);
        // Normally the buffer goes with the stream; it is freed here only because no stream exists
        // to take it.
        if (stream == nullptr)
        {
            PSSG::PFree(bytes);
            continue;
        }
        wgaSPreloadedLayerStream entry;
        entry.m_name = name;
        // Computed from the name exactly as findPreloadedStream does for its argument, which is
        // what makes the two comparable.
        entry.m_checksum = CommonCore::tvCRC32::computeString(name);
        entry.m_stream = stream;
        m_layerStreams.push_back(entry);
    }
    names.destroy();
    // Registered last, so that a lookup never meets the vector while it still grows.
    m_sourceRegistered = PSSG::registerStreamSource(&m_streamSource);
    return true;
}

void wgaLevelPrecachedResourcesManager::clearPreloadedLayerStreams()
{
    // Unregistering comes before the deletes; otherwise a lookup could be handed a stream that is
    // already freed.
    if (m_sourceRegistered)
        (void)PSSG::unregisterStreamSource(&m_streamSource);
    m_sourceRegistered = false;
    for (uint32_t i = 0; i < m_layerStreams.size(); ++i)
        delete m_layerStreams[i].m_stream;
    m_layerStreams.clear();
}

// The returned stream still belongs to the manager and is valid until clearPreloadedLayerStreams.
// A caller that does not want the content gets null.
PSSG::PMemoryStream* wgaLevelPrecachedResourcesManager::findPreloadedStream(const char* fileName,
                                                                            bool withContent) const
{
    if (!withContent || fileName == nullptr)
        return nullptr;
    const uint32_t checksum = CommonCore::tvCRC32::computeString(fileName);
    const size_t length = std::strlen(fileName);
    for (uint32_t i = 0; i < m_layerStreams.size(); ++i)
    {
        const wgaSPreloadedLayerStream& entry = m_layerStreams[i];
        const char* name = entry.m_name.c_str() != nullptr ? entry.m_name.c_str() : "";
        // The checksum rejects most entries cheaply; length and bytes then decide, since different
        // names can share a checksum. The match is exact, so case and separators must agree with
        // the list.
        if (entry.m_checksum == checksum && std::strlen(name) == length && std::memcmp(name, fileName, length) == 0)
            return entry.m_stream;
    }
    return nullptr;
}

PSSG::PMemoryStream* wgaLevelPrecachedResourcesManager::s_lookup(void* userData, const char* fileName, bool withContent)
{
    return static_cast<const wgaLevelPrecachedResourcesManager*>(userData)->findPreloadedStream(fileName, withContent);
}

// Starts loadContexts on its own thread and returns at once. While an operation has not been
// collected by waitParallelLoad, a further call does nothing.
void wgaLevelPrecachedResourcesManager::startParallelLoad()
{
    if (m_pendingListLoad != nullptr)
        return;
    auto* operation = new wgaPrecachedLoadOperation(*this);
    if (operation == nullptr)
    {
        (void)loadContexts();
        return;
    }
    (void)uthAsyncOperation::startThread(operation, 0, 1);
    m_pendingListLoad = operation;
}

void wgaLevelPrecachedResourcesManager::waitParallelLoad()
{
    if (m_pendingListLoad == nullptr)
        return;
    // The operation is released only after it ended. The cleared pointer then makes a second wait
    // return at once and allows a new start.
    m_pendingListLoad->wait();
    m_pendingListLoad->release();
    m_pendingListLoad = nullptr;
}

// Loads the contexts in three groups, each waited for before the next begins, while the loads
// within a group overlap. It blocks until the last is done.
bool wgaLevelPrecachedResourcesManager::loadContexts()
{
    urmResourceManager& resources = urmResourceManager::s_utilityResourceManager;
    auto start = [&](int32_t type)
    {
        // A type without a context starts nothing; its pending entry stays null and finish passes
        // over it.
        if (m_contextIds[type] != 0)
            m_pendingLoads[type] = resources.loadContext(m_contextIds[type], c_contextPriority, false, true);
    };
    auto finish = [&](int32_t type)
    {
        if (uthAsyncResult* pending = m_pendingLoads[type])
        {
            // The outcome of a load is not looked at, so one that failed does not hold up the
            // groups after it.
            pending->wait();
            (void)pending->getResult();
            pending->release();
            m_pendingLoads[type] = nullptr;
        }
    };
    // Prefabs, cutscenes and terrain are independent; level objects may
    // link into the editables, which must be there first.
    for (int32_t type : {LEVEL_RESOURCE_PREFAB, LEVEL_RESOURCE_CUTSCENE, LEVEL_RESOURCE_TERRAIN})
        start(type);
    for (int32_t type : {LEVEL_RESOURCE_PREFAB, LEVEL_RESOURCE_CUTSCENE, LEVEL_RESOURCE_TERRAIN})
        finish(type);
    start(LEVEL_RESOURCE_LEVEL_OBJECT);
    start(LEVEL_RESOURCE_EDITABLE);
    finish(LEVEL_RESOURCE_EDITABLE);
    finish(LEVEL_RESOURCE_LEVEL_OBJECT);
    // Begins only after the other five types have finished.
    start(LEVEL_RESOURCE_STREAMING_INITIAL);
    finish(LEVEL_RESOURCE_STREAMING_INITIAL);
    return true;
}

void wgaLevelPrecachedResourcesManager::unload()
{
    // The load thread reads the context ids and writes the pending loads, so it must be done
    // before the contexts are taken down.
    waitParallelLoad();
    urmResourceManager& resources = urmResourceManager::s_utilityResourceManager;
    for (int32_t type = 0; type < LEVEL_RESOURCE_COUNT; ++type)
    {
        uioTraceScope trace("unload", wgaLevel::c_traceKindSteps);
        if (m_contextIds[type] == 0)
            continue;
        uthAsyncResult* unloading = resources.unloadContext(m_contextIds[type], false);
        bool unloaded = false;
        if (unloading != nullptr)
        {
            unloading->wait();
            unloaded = unloading->getResult() == 0;
            unloading->release();
        }
        // The id is cleared only when the unload gave 0 and the context was destroyed. Otherwise
        // it stays, so a later unload tries again and setup does not make a second context for the
        // type.
        if (unloaded && resources.destroyContext(m_contextIds[type]) == PSSG::PE_RESULT_NO_ERROR)
            m_contextIds[type] = 0;
    }
    // The list database goes after the contexts that were filled from it.
    s_unloadListDatabase(m_databaseId);
    m_databaseId = 0;
}

// Builds the list database anew from what the level has loaded now, keeps it as this manager's
// list and saves it twice, compressed and as text. The level must have its contexts filled by
// then, since the lists are taken from them.
PSSG::PResult wgaLevelPrecachedResourcesManager::buildLevelResourcesFile(uioFileSystemInterface* fileSystem)
{
    const uint32_t levelDatabaseId = m_level != nullptr ? m_level->getDatabaseId() : 0;
    if (levelDatabaseId == 0)
        return PSSG::PE_RESULT_UNABLE_TO_ALLOCATE;
    // The loaded list goes first because the new database is made under the same file name.
    if (m_databaseId != 0)
    {
        s_unloadListDatabase(m_databaseId);
        m_databaseId = 0;
    }
    CommonCore::tvString sourcePath;
    {
        PSSG::PDatabaseReadLock lock(levelDatabaseId, true);
        if (lock.getDatabase() == nullptr)
            return PSSG::PE_RESULT_UNABLE_TO_ALLOCATE;
        // Copied while the lock is held; the path is needed again for the save, long after the
        // lock is gone.
        if (lock.getDatabase()->getSourcePath() != nullptr)
            sourcePath = lock.getDatabase()->getSourcePath();
    }
    PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
    const uint32_t id = PSSG::PLinkResolver::createDatabase(m_fileName.c_str(), sourcePath.c_str(), &result);
    if (id == 0 || result != PSSG::PE_RESULT_NO_ERROR)
        return PSSG::PE_RESULT_OUT_OF_MEMORY;
    // Held by the link resolver's loads like a loaded list, so that it
    // unloads the same way.
    bool adopted = false;
    {
        PSSG::PDatabaseWriteLock lock(id, false);
        adopted = lock.getDatabase() != nullptr &&
                  urmLinkResolver::adoptDatabase(lock.getDatabase()) == PSSG::PE_RESULT_NO_ERROR;
    }
    if (!adopted)
    {
        (void)PSSG::PLinkResolver::unload(id);
        return PSSG::PE_RESULT_OUT_OF_MEMORY;
    }
    // Set only after the adoption succeeded, since unload releases this id through
    // urmLinkResolver.
    m_databaseId = id;

    CommonCore::tvVector<CommonCore::tvFileName> streamingFiles;
    // m_level cannot be null here: without a level the database id above would have been 0.
    if (wgaStreamingManager* streaming = m_level->getStreamingManager())
        streaming->appendResourceFileNames(streamingFiles);
    {
        PSSG::PDatabaseWriteLock lock(id, false);
        PSSG::PDatabase* database = lock.getDatabase();
        if (database == nullptr)
            return PSSG::PE_RESULT_UNABLE_TO_ALLOCATE;
        struct Source
        {
            int32_t m_type;
            wgaLevel::eContext m_context;
        };
        // Level objects and editables share the LEVEL_OBJECT list, as takeList returns the
        // existing one the second time. No EDITABLE list is made, so for a file built here setup
        // creates no context of that type.
        const Source sources[] = {{LEVEL_RESOURCE_PREFAB, wgaLevel::CONTEXT_PREFABS},
                                  {LEVEL_RESOURCE_TERRAIN, wgaLevel::CONTEXT_TERRAIN},
                                  {LEVEL_RESOURCE_CUTSCENE, wgaLevel::CONTEXT_CUTSCENES},
                                  {LEVEL_RESOURCE_LEVEL_OBJECT, wgaLevel::CONTEXT_LEVEL_OBJECTS},
                                  {LEVEL_RESOURCE_LEVEL_OBJECT, wgaLevel::CONTEXT_EDITABLES}};
        for (const Source& source : sources)
            if (urmLevelFilesList* list = takeList(database, c_typeNames[source.m_type]))
                list->addFromContext(m_level->getContextId(source.m_context), true);
        if (urmLevelFilesList* list = takeList(database, c_typeNames[LEVEL_RESOURCE_STREAMING_INITIAL]))
            list->addFiles(streamingFiles, true);
        if (urmLevelFilesList* list = takeList(database, c_layersListName))
        {
            // The level is read-locked only while the layers are gathered, inside the write lock
            // on the list database.
            PSSG::PDatabaseReadLock level(levelDatabaseId, true);
            list->buildFromLayers(level.getDatabase());
        }
        database->markLoaded();
    }
    streamingFiles.destroy();

    // The files go beside the level file.
    const CommonCore::tvString folder = folderOf(sourcePath.c_str());
    const char* folderText = folder.c_str() != nullptr ? folder.c_str() : "";
    result = WorldExtra::saveDatabaseCompressed(id, true, m_fileName.c_str(), folderText, fileSystem);
    const PSSG::PResult text = WorldExtra::saveDatabaseById(id, false, m_textFileName.c_str(), folderText, fileSystem);
    // Both files are attempted even if the first fails, and the error of the compressed one takes
    // precedence.
    return result != PSSG::PE_RESULT_NO_ERROR ? result : text;
}

} // namespace Tarvel
