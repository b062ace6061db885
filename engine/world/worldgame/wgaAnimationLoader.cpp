// wgaAnimationLoader.cpp
#include "engine/world/worldgame/wgaAnimationLoader.h"

#include "common/commoncore/tvError.h"
#include "common/commoncore/tvStringUtil.h"
#include "common/utility/uio/uioFileReader.h"
#include "common/utility/uio/uioIOBuffer.h"
#include "common/utility/upr/uprPathResolver.h"
#include "common/utility/urm/urmResourceManager.h"
#include "common/utilitythreading/uthTask.h"
#include "common/utilitythreading/uthTaskManager.h"
#include "engine/display/displayanim/danAnimationManager.h"
#include "scenegraph/animation/PSSGAnimationController.h"
#include "scenegraph/animation/PSSGAnimationSet.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/io/PSSGGzipStream.h"
#include "scenegraph/io/PSSGMemoryStream.h"
#include "scenegraph/os/PSSGMemorySystem.h"
#include "scenegraph/os/PSSGOS.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace Tarvel
{
namespace
{
// Keeps the list of loaded animation sets and ties their streamed entries to the animation
// databases that hold the data. Databases enter and leave the list through addAnimSetDatabase and
// removeAnimSetDatabase; lookups by name search it, and the longer passes work on a copy and lock
// each database by its id. The list is guarded by m_lock, which is taken after a database lock and
// never around one. The rest lists and registers files through the path resolver, and lets the
// editor load new files or swap a set's database for a freshly read one.
constexpr const char* c_animSetSuffix = ".kas";
constexpr const char* c_lipsyncSuffix = "_lipsync.kan";
constexpr const char* c_lipsyncSearchSuffix = "lipsync.kan";
constexpr const char* c_dialogPrefix = "dlg_";
constexpr const char* c_dialogSuffix = ".pgz";
constexpr const char* c_animSetEditorContext = "animset editor";
constexpr const char* c_animEditorContext = "anim editor";
constexpr const char* c_oldDatabaseName = "oldDatabase";
// "dlg_" before a dialog's name and ".pgz" after it.
constexpr uint32_t c_dialogAffixLength = 8;
// An animation-set file larger than the file layer's whole-file budget is
// refused rather than read whole.
constexpr uint64_t c_maxAnimSetFileBytes = uioAllocator::c_wholeFileBudget;

// Only the first set a database lists counts for the loader's list. A null database gives null, so
// callers can pass the result of a lock that found nothing without testing it first.
PSSG::PAnimationSet* firstAnimSet(PSSG::PDatabase* database)
{
    if (database == nullptr)
        return nullptr;
    PSSG::PDatabaseListableIterator walk(database, &PSSG::PAnimationSet::s_element);
    return static_cast<PSSG::PAnimationSet*>(walk.next());
}

bool isEmpty(const char* text) { return text == nullptr || text[0] == '\0'; }

// The listed files with the suffix (and prefix, when given), each once.
// The list may grow between the count and the copy: then it is asked again.
void listFiles(const char* prefix, const char* suffix, CommonCore::tvVector<const char*>& names)
{
    for (;;)
    {
        uint32_t count = 0;
        uprPathResolver::listFilesByPrefix(prefix, suffix, nullptr, &count);
        names.resize(count);
        if (count == 0)
            return;
        // copied goes in as the room in names and comes back as the number of files there are now.
        // With 10 counted and 12 reported back the copy is incomplete and the round starts again;
        // with 9 reported back the list is cut to 9.
        uint32_t copied = count;
        uprPathResolver::listFilesByPrefix(prefix, suffix, names.data(), &copied);
        if (copied <= count)
        {
            names.resize(copied);
            return;
        }
    }
}

void findFiles(const char* prefix, const char* suffix, CommonCore::tvVector<CommonCore::tvString>& out)
{
    // The resolver hands out bare pointers, so the hold is taken before the listing and lasts
    // until each name has been copied into out. The copies are the caller's and may outlive the
    // hold. When no file matches, out keeps what it held before.
    uprPathResolver::uprNameHold hold;
    CommonCore::tvVector<const char*> names;
    listFiles(prefix, suffix, names);
    if (names.empty())
        return;
    out.resize(names.size());
    for (uint32_t i = 0; i < names.size(); ++i)
        out[i] = names[i];
}

// The set of the first listed database, chosen by match, under the lock.
template <typename Match>
PSSG::PAnimationSet* findAnimSet(PSSG::PCriticalSectionSemaphore* lock,
                                 const CommonCore::tvVector<wgaAnimSet>& animSets, Match match)
{
    // The lock covers the search and match, not the later use of the set that is returned. match
    // runs with the lock held and so must not take a database lock.
    PSSG::PCriticalSectionSemaphoreLock guard(lock);
    for (const wgaAnimSet& animSet : animSets)
    {
        if (match(animSet))
            return animSet.m_animSet;
    }
    return nullptr;
}

// The database of that name as the resource manager knows it (or the link
// resolver, for a database loaded outside it); 0 when none is loaded.
uint32_t findLoadedDatabase(const char* name)
{
    uint32_t id = 0;
    if (urmResourceManager::s_utilityResourceManager.getDatabase(id, name) != PSSG::PE_RESULT_NO_ERROR)
        return 0;
    return id;
}

// A whole file of the path resolver as a stream the database reader takes
// (inflating when it is gzip'ed); null when it cannot be opened or read.
PSSG::PStream* openDatabaseStream(const char* fileName)
{
    uioFileReader* reader = uprPathResolver::openStream(CommonCore::tvFileNameRef(fileName));
    if (reader == nullptr)
        return nullptr;
    const uint64_t size = reader->size();
    // An empty file or one over the budget gets no buffer, which makes read false below. That way
    // the reader is closed and deleted on one common path, whatever went wrong.
    void* buffer = size > 0 && size <= c_maxAnimSetFileBytes ? PSSG::PMalloc(size_t(size)) : nullptr;
    // A read that comes back short counts as a failure, so a truncated file never reaches the
    // database reader.
    const bool read = buffer != nullptr && reader->read(buffer, size) == size;
    reader->close();
    delete reader;
    if (!read)
    {
        if (size > c_maxAnimSetFileBytes)
            TV_WARNING_MSG("Animation set %s is refused: %llu bytes", fileName, static_cast<unsigned long long>(size));
        if (buffer != nullptr)
            PSSG::PFree(buffer);
        return nullptr;
    }
    auto* memory = new PSSG::PMemoryStream(fileName, "", buffer, size, true, PSSG::PSTREAM_INPUT);
    // The filter answers the stream to read from. When it answers null nothing else refers to the
    // memory stream, so it is deleted here; otherwise the caller closes and deletes what is
    // returned.
    PSSG::PStream* stream = PSSG::PInflateStream::s_filter(memory);
    if (stream == nullptr)
        delete memory;
    return stream;
}

// Runs refreshAllAnimSets on a worker thread. The task holds only a reference to the loader, which
// is enough because updateStreamAssociations waits for it to finish before returning.
class wgaUpdateStreamAssociationsTask final : public uthTask
{
public:
    explicit wgaUpdateStreamAssociationsTask(wgaAnimationLoader& loader)
        : uthTask("UpdateAnimationStreamAssociationsTask"), m_loader(loader)
    {
        setAffinity(UTH_AFFINITY_WORKER);
    }
    void doWork(uthTaskWorker*) override { m_loader.refreshAllAnimSets(); }

private:
    wgaAnimationLoader& m_loader;
};
} // namespace

// ---- wgaSynchronousLoadingProxy ---------------------------------------------------------------------------------

void wgaSynchronousLoadingProxy::registerResource(CommonCore::tvFileNameRef name)
{
    // The resource manager loads only in the editor, skips loaded files and
    // reports the ones the path resolver lacks.
    if (m_contextId != nullptr)
        (void)urmResourceManager::s_synchronousLoading(name, m_contextName, *m_contextId);
}

// ---- Life ----------------------------------------------------------------------------------------------------------

wgaAnimationLoader::wgaAnimationLoader() : m_lock(PSSG::PCriticalSectionSemaphore::create()) {}

// A context id of 0 means the editor never loaded anything under that context, so there is nothing
// to unload. The loader unregisters first, and the lock goes last because the list methods need it
// for as long as they can be called.
wgaAnimationLoader::~wgaAnimationLoader()
{
    s_unregister(this);
    if (m_animEditorContextId != 0)
        urmResourceManager::s_synchronousUnloadContext(m_animEditorContextId);
    if (m_animSetEditorContextId != 0)
        urmResourceManager::s_synchronousUnloadContext(m_animSetEditorContextId);
    if (m_lock != nullptr)
        m_lock->destroy();
}

void wgaAnimationLoader::s_create()
{
    if (s_instance == nullptr)
        s_instance = new wgaAnimationLoader();
}

// Clearing the pointer lets a later s_create build a new loader and turns s_refreshResources and
// s_refreshAnimSet into calls that do nothing to any set.
void wgaAnimationLoader::s_destroy()
{
    delete s_instance;
    s_instance = nullptr;
}

// ---- Start-up registration ---------------------------------------------------------------------------------

void wgaAnimationLoader::registerAnimSetFiles(CommonCore::tvResourceHandler& handler)
{
    // Must stay in scope until the last name has been registered, since names holds pointers and
    // not copies.
    uprPathResolver::uprNameHold hold;
    CommonCore::tvVector<const char*> names;
    listFiles(nullptr, c_animSetSuffix, names);
    for (const char* name : names)
        handler.registerResource(CommonCore::tvFileNameRef(name));
}

void wgaAnimationLoader::registerLipsyncFiles(CommonCore::tvResourceHandler& handler)
{
    uprPathResolver::uprNameHold hold;
    CommonCore::tvVector<const char*> names;
    listFiles(nullptr, c_lipsyncSuffix, names);
    for (const char* name : names)
        handler.registerResource(CommonCore::tvFileNameRef(name));
}

// ---- The list of sets ------------------------------------------------------------------------------------------

void wgaAnimationLoader::addAnimSetDatabase(PSSG::PDatabase* database)
{
    PSSG::PAnimationSet* set = firstAnimSet(database);
    if (set == nullptr)
        return;
    wgaAnimSet entry;
    entry.m_databaseId = database->getID();
    entry.m_animSet = set;
    const char* name = database->getName() != nullptr ? database->getName() : "";
    // Only a dot after the last slash starts an extension. "chars/hero.kas" is listed as
    // "chars/hero", while in "a.b/hero" the dot at 1 comes before the slash at 3 and the whole
    // name is kept. The folder stays part of the name in both cases.
    const char* extension = std::strrchr(name, '.');
    const char* folder = std::strrchr(name, '/');
    entry.m_name = extension != nullptr && (folder == nullptr || extension > folder)
                       ? CommonCore::tvString(name, uint32_t(extension - name))
                       : CommonCore::tvString(name);
    // The entry is complete before the lock is taken, so the lock is held for the append alone.
    // Nothing checks for an entry with the same id: adding a database twice lists it twice.
    PSSG::PCriticalSectionSemaphoreLock guard(m_lock);
    m_animSets.push_back(std::move(entry));
}

// Uses the same test as addAnimSetDatabase, so a database without a set is passed over without
// locking. The set must therefore still be in the database when this is called, or its entry stays
// in the list. One call removes one entry.
void wgaAnimationLoader::removeAnimSetDatabase(PSSG::PDatabase* database)
{
    if (firstAnimSet(database) == nullptr)
        return;
    PSSG::PCriticalSectionSemaphoreLock guard(m_lock);
    for (uint32_t i = 0; i < m_animSets.size(); ++i)
    {
        if (m_animSets[i].m_databaseId == database->getID())
        {
            m_animSets.remove(i);
            return;
        }
    }
}

// Compares with the name stored when the set was added, which has no extension. A reload leaves
// that name alone, so the set is found under it before and after.
PSSG::PAnimationSet* wgaAnimationLoader::findAnimSetByName(const char* name)
{
    return findAnimSet(m_lock, m_animSets,
                       [&](const wgaAnimSet& animSet)
                       { return CommonCore::tvStringUtil::isEqual(animSet.m_name.c_str(), name); });
}

// Compares with the name the set's database bears at this moment, extension included, unlike
// findAnimSetByName. While reloadAnimSet has the old database renamed, a search for the usual name
// does not match its entry.
PSSG::PAnimationSet* wgaAnimationLoader::findAnimSetByDatabaseName(const char* name)
{
    return findAnimSet(m_lock, m_animSets,
                       [&](const wgaAnimSet& animSet)
                       {
                           const PSSG::PDatabase* database =
                               animSet.m_animSet != nullptr ? animSet.m_animSet->getDatabase() : nullptr;
                           return database != nullptr && CommonCore::tvStringUtil::isEqual(database->getName(), name);
                       });
}

// Answers a copy so that callers can go through the sets and lock their databases without holding
// m_lock. reloadAnimSet takes a database lock first and m_lock second; holding m_lock while
// waiting for a database would reverse that order and could deadlock.
CommonCore::tvVector<wgaAnimSet> wgaAnimationLoader::getAnimSets()
{
    PSSG::PCriticalSectionSemaphoreLock guard(m_lock);
    return m_animSets;
}

// ---- Streamed entries ----------------------------------------------------------------------------------------

void wgaAnimationLoader::detachStreamedControllers(PSSG::PDatabase* database)
{
    if (database == nullptr)
        return;
    PSSG::forEachListed<PSSG::PAnimationController>(
        database, &PSSG::PAnimationController::s_element,
        [](PSSG::PAnimationController* controller)
        {
            PSSG::PAnimationSet* set = controller->getAnimationSet();
            const int32_t index = set != nullptr ? set->indexOfAnimation(controller->getAnimation()) : -1;
            if (index < 0 || set->getEntry(uint32_t(index))->m_referenceType != PSSG::PStreamableAnimation::c_byName)
                return;
            controller->setAnimationAndRebind(set->getDefaultAnimation(), PSSG::PLinkHandlerLinkResolver::s_singleton);
        });
}

// Works in two passes: the first collects the databases the playing by-name entries take their
// animation from, the second detaches the controllers from them, so no controller changes during
// the walk. An entry without an animation of its own counts with the set's default one. Repeats
// are not filtered: three controllers on one animation database give three calls.
void wgaAnimationLoader::detachStreamedAnimations(PSSG::PDatabase* database)
{
    if (database == nullptr)
        return;
    CommonCore::tvVector<PSSG::PDatabase*> animationDatabases;
    PSSG::forEachListed<PSSG::PAnimationController>(
        database, &PSSG::PAnimationController::s_element,
        [&](PSSG::PAnimationController* controller)
        {
            PSSG::PAnimationSet* set = controller->getAnimationSet();
            const int32_t index = set != nullptr ? set->indexOfAnimation(controller->getAnimation()) : -1;
            if (index < 0)
                return;
            const PSSG::PStreamableAnimation* entry = set->getEntry(uint32_t(index));
            if (entry->m_referenceType != PSSG::PStreamableAnimation::c_byName)
                return;
            const PSSG::PObject* animation = entry->m_animation != nullptr
                                                 ? static_cast<const PSSG::PObject*>(entry->m_animation)
                                                 : set->getDefaultAnimation();
            if (animation != nullptr && animation->getDatabase() != nullptr)
                animationDatabases.push_back(animation->getDatabase());
        });
    for (PSSG::PDatabase* animationDatabase : animationDatabases)
        PSSG::PAnimationController::detachFromAnimationDatabase(database, animationDatabase);
}

void wgaAnimationLoader::updateStreamAssociations()
{
    // Without workers the task would never run: the caller does the work.
    uthTaskManager* tasks = uthTaskManager::s_get();
    if (tasks == nullptr || tasks->getThreadCount() == 0)
    {
        refreshAllAnimSets();
        return;
    }
    (new wgaUpdateStreamAssociationsTask(*this))->runAndWait();
}

void wgaAnimationLoader::refreshAllAnimSets()
{
    const CommonCore::tvVector<wgaAnimSet> animSets = getAnimSets();
    // One scratch serves all the sets of this run, so it must not be shared with a refresh on
    // another thread.
    PSSG::PAnimationBindingScratch scratch;
    for (const wgaAnimSet& animSet : animSets)
    {
        // Locked by id and not through the copied set pointer: a database that went away since the
        // copy was taken gives null here and is skipped. All sets of the database are then
        // refreshed, not just the one in the list.
        PSSG::PDatabaseWriteLock lock(animSet.m_databaseId);
        if (lock.getDatabase() == nullptr)
            continue;
        PSSG::forEachListed<PSSG::PAnimationSet>(lock.getDatabase(), &PSSG::PAnimationSet::s_element,
                                                 [&](PSSG::PAnimationSet* set)
                                                 { (void)set->resolveStreamedEntries(&scratch); });
    }
}

void wgaAnimationLoader::associateStreamedAnimations(const char* databaseName)
{
    if (isEmpty(databaseName))
        return;
    const CommonCore::tvVector<wgaAnimSet> animSets = getAnimSets();
    const uint32_t animationsId = findLoadedDatabase(databaseName);
    if (animationsId == 0)
        return;
    // The read lock is held over the whole loop, because each listed set is matched against all
    // the animations of this one database. Matching is by name: an animation whose name a set does
    // not hold is passed over for that set.
    PSSG::PDatabaseReadLock animations(animationsId, true);
    if (animations.getDatabase() == nullptr)
        return;
    for (const wgaAnimSet& animSet : animSets)
    {
        // A set database that the animations' read lock covers cannot be
        // written now (the lock refuses): it is skipped.
        PSSG::PDatabaseWriteLock lock(animSet.m_databaseId);
        if (lock.getDatabase() == nullptr)
            continue;
        PSSG::forEachListed<PSSG::PAnimationSet>(lock.getDatabase(), &PSSG::PAnimationSet::s_element,
                                                 [&](PSSG::PAnimationSet* set)
                                                 {
                                                     PSSG::forEachListed<PSSG::PAnimationBase>(
                                                         animations.getDatabase(), &PSSG::PAnimationBase::s_element,
                                                         [&](PSSG::PAnimationBase* animation)
                                                         {
                                                             const int32_t index =
                                                                 set->indexOfName(animation->getName());
                                                             if (index >= 0)
                                                                 (void)set->associateEntry(uint32_t(index), animation);
                                                         });
                                                 });
    }
}

// ---- Questions of the gameplay library -----------------------------------------------------------------------

const char* wgaAnimationLoader::getDialogAnimationName(const char* databaseName, const char* dialogFileName)
{
    if (isEmpty(databaseName) || isEmpty(dialogFileName))
        return nullptr;
    // The name sits between "dlg_" and ".pgz"; a shorter text names nothing.
    const size_t length = std::strlen(dialogFileName);
    // A text of exactly 8 characters, such as "dlg_.pgz", has an empty name and is refused too.
    // The test also keeps the subtraction below from wrapping around.
    if (length <= c_dialogAffixLength)
        return nullptr;
    PSSG::PAnimationSet* set = findAnimSetByDatabaseName(databaseName);
    if (set == nullptr)
        return nullptr;
    // For "dlg_greet01.pgz", 15 characters long, the search starts at offset 4 and takes 15 - 8 =
    // 7 characters, which is "greet01". The prefix and suffix are assumed from the length and not
    // compared.
    const int32_t index = set->indexOfName(dialogFileName + 4, uint32_t(length - c_dialogAffixLength));
    return index >= 0 ? set->getEntry(uint32_t(index))->getName() : nullptr;
}

const char* wgaAnimationLoader::getAnimationResource(const char* databaseName, const char* animationName)
{
    if (isEmpty(databaseName) || isEmpty(animationName))
        return nullptr;
    PSSG::PAnimationSet* set = findAnimSetByDatabaseName(databaseName);
    const int32_t index = set != nullptr ? set->indexOfName(animationName) : -1;
    // This is the entry's reference text, which may carry a '#' part, and not the animation name
    // that getDialogAnimationName returns. The pointer belongs to the entry.
    return index >= 0 ? set->getEntry(uint32_t(index))->m_name : nullptr;
}

bool wgaAnimationLoader::registerStreamedAnimation(CommonCore::tvResourceHandler& handler, const char* setName,
                                                   const char* animationName)
{
    if (isEmpty(setName) || isEmpty(animationName))
        return false;
    PSSG::PAnimationSet* set = findAnimSetByName(setName);
    const int32_t index = set != nullptr ? set->indexOfName(animationName) : -1;
    if (index < 0)
        return false;
    const PSSG::PStreamableAnimation* entry = set->getEntry(uint32_t(index));
    // The entry exists but names no file to load, so the answer is true with nothing registered.
    // False is kept for a set or animation that is not known.
    if (entry->m_referenceType != PSSG::PStreamableAnimation::c_byName || isEmpty(entry->m_name))
        return true;
    // The file is the text before the '#'; a '#' in first place leaves no
    // file part, and the whole text is taken.
    const char* hash = std::strchr(entry->m_name + 1, '#');
    if (hash == nullptr)
    {
        handler.registerResource(CommonCore::tvFileNameRef(entry->m_name));
        return true;
    }
    // For "walk.kan#idle" the '#' is at 8, and "walk.kan" is registered.
    const CommonCore::tvString file(entry->m_name, uint32_t(hash - entry->m_name));
    handler.registerResource(CommonCore::tvFileNameRef(file));
    return true;
}

// ---- Editor ----------------------------------------------------------------------------------------------------

void wgaAnimationLoader::s_refreshResources()
{
    (void)uprPathResolver::refresh();
    wgaAnimationLoader* loader = s_instance;
    if (loader == nullptr)
        return;
    // The second pass finds loaded what the first one loaded: it takes only
    // the files the first left unloaded.
    wgaSynchronousLoadingProxy animSets(c_animSetEditorContext, &loader->m_animSetEditorContextId);
    loader->registerAnimSetFiles(animSets);
    wgaSynchronousLoadingProxy anims(c_animEditorContext, &loader->m_animEditorContextId);
    loader->registerAnimSetFiles(anims);
}

void wgaAnimationLoader::s_refreshAnimSet(const char* databaseName)
{
    if (s_instance != nullptr)
        s_instance->reloadAnimSet(databaseName);
}

void wgaAnimationLoader::s_findAnimSets(const char* name, CommonCore::tvVector<CommonCore::tvString>& out)
{
    findFiles(name, c_animSetSuffix, out);
}

void wgaAnimationLoader::s_findAnimLipsync(const char* name, CommonCore::tvVector<CommonCore::tvString>& out)
{
    // This suffix has no leading underscore, so it also matches names that registerLipsyncFiles
    // passes over: "herolipsync.kan" is found here but not registered there.
    findFiles(name, c_lipsyncSearchSuffix, out);
}

void wgaAnimationLoader::s_findDialogs(CommonCore::tvVector<CommonCore::tvString>& out)
{
    findFiles(c_dialogPrefix, c_dialogSuffix, out);
}

// Reads the set's file into a new database, points the list entries at it and unloads the old one.
// The file is opened before anything is renamed, so a missing or unreadable file leaves the loaded
// database untouched.
void wgaAnimationLoader::reloadAnimSet(const char* databaseName)
{
    if (isEmpty(databaseName))
        return;
    const uint32_t oldId = findLoadedDatabase(databaseName);
    if (oldId == 0)
        return;
    CommonCore::tvString fileName(databaseName);
    CommonCore::tvStringUtil::getFileName(fileName);
    PSSG::PStream* stream = openDatabaseStream(fileName.c_str());
    if (stream == nullptr)
        return;

    // Stays 0 when the old database cannot be locked or the load gives no id; both the wait and
    // the replacement below are then skipped.
    uint32_t newId = 0;
    {
        PSSG::PDatabaseWriteLock old(oldId);
        if (old.getDatabase() != nullptr)
        {
            // The old database gives its name up to the new one; when the
            // rename fails the new load finds the name taken and answers the
            // old id, and nothing is replaced below.
            (void)PSSG::PLinkResolver::changeDatabaseName(old.getDatabase(), c_oldDatabaseName);
            (void)PSSG::PLinkResolver::createAndLoadDatabase(&newId, fileName.c_str(), stream);
        }
    }
    // The links of the new database resolve on the loading threads.
    while (newId != 0 && !PSSG::PLinkResolver::isPendingQueueEmpty())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    if (newId != 0 && newId != oldId)
    {
        bool replaced = false;
        {
            PSSG::PDatabaseWriteLock fresh(newId);
            PSSG::PAnimationSet* set = firstAnimSet(fresh.getDatabase());
            if (set != nullptr)
            {
                replaced = true;
                {
                    // The database's lock first, the loader's second.
                    PSSG::PCriticalSectionSemaphoreLock guard(m_lock);
                    // Id and set change together under the lock, so a lookup never sees one
                    // without the other. The loop goes on after a match because a database may be
                    // listed more than once.
                    for (wgaAnimSet& animSet : m_animSets)
                    {
                        if (animSet.m_databaseId != oldId)
                            continue;
                        animSet.m_databaseId = newId;
                        animSet.m_animSet = set;
                    }
                }
                // The reloaded set's streamed entries find their loaded
                // animation databases again.
                danAnimationManager::relinkAnimationSet(set);
            }
        }
        // The write lock on the new database has been released by now, and one of the two
        // databases is unloaded. The old one goes only after the list entries have left it and the
        // resource manager has been given the new id.
        if (replaced)
        {
            urmResourceManager::s_utilityResourceManager.addReloadedDatabase(fileName.c_str(), newId);
            (void)PSSG::PLinkResolver::unload(oldId);
        }
        else
        {
            // Nothing to rebind to: the old database stays as it is, under
            // its new name.
            (void)PSSG::PLinkResolver::unload(newId);
        }
    }
    // The stream belongs to this method from the moment it is opened, so the steps above must
    // reach this point and not return early.
    stream->close();
    delete stream;
}

} // namespace Tarvel
