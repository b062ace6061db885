// urmResourceManager.cpp
#include "common/utility/urm/urmResourceManager.h"

#include "common/commoncore/tvError.h"
#include "common/utility/upr/uprPathResolver.h"
#include "common/utility/urm/urmBindTasks.h"
#include "common/utility/urm/urmDatabaseProxy.h"
#include "common/utility/urm/urmLoader.h"
#include "common/utility/urm/urmPipelineLoader.h"
#include "common/utility/urm/urmResourceOperations.h"
#include "common/utility/urm/urmStreamingContext.h"
#include "common/utility/urm/urmTextureStreamingContext.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/os/PSSGUtilityRegistration.h"

#include <cstring>
#include <new>

namespace Tarvel
{
namespace
{
// Order number of the module among the scene graph's utility modules.
constexpr uint32_t c_moduleOrder = 255;
// The text that names the editor's global synchronous-loading context.
constexpr const char* c_synchronousContextName = "global synchronous loading";
// The database that holds the manager's entries.
constexpr const char* c_internalDatabaseName = "urmResourceManager_internalDB";
// Room for this many unreferenced entries before a purge's list grows.
constexpr uint32_t c_purgeCapacity = 32;

// strcmp must not be given a null pointer, so a null on either side is compared as an empty
// string; null and "" therefore match, while "Level" and "level" do not.
bool sameName(const char* a, const char* b) { return std::strcmp(a != nullptr ? a : "", b != nullptr ? b : "") == 0; }

// Starts the manager with the scene graph's utility modules.
class urmResourceManagerRegistration : public PSSG::PUtilityRegistration
{
public:
    urmResourceManagerRegistration() : PSSG::PUtilityRegistration("urmResourceManager", c_moduleOrder) {}
    PSSG::PResult start() override
    {
        urmResourceManager& manager = urmResourceManager::s_utilityResourceManager;
        // A loader installed earlier through setLoader is kept; the pipeline loader is only the
        // default. The choice has to come before initialize, which starts whatever loader is set
        // at that moment.
        if (manager.getLoader() == nullptr)
            manager.setLoader(&urmPipelineLoader::s_instance);
        return manager.initialize();
    }
    PSSG::PResult stop() override { return urmResourceManager::s_utilityResourceManager.terminate(); }
};
} // namespace

// Defined ahead of the manager on purpose-relevant grounds: statics of one source file are
// destroyed in reverse order, so this lock still exists while the manager's destructor runs.
PSSG::PCriticalSectionSemaphore urmResourceManager::s_proxyLock;
urmResourceManager urmResourceManager::s_utilityResourceManager;

PSSG::PUtilityRegistration& urmResourceManager::s_getModule()
{
    // Constructed on the first call, so a caller that runs during static initialisation still gets
    // a complete registration object.
    static urmResourceManagerRegistration s_registration;
    return s_registration;
}

urmResourceManager::urmResourceManager() = default;

urmResourceManager::~urmResourceManager()
{
    if (PSSG::PResourceManagerInterface::s_instance == this)
        PSSG::PResourceManagerInterface::s_instance = nullptr;
    // Gives back the reference that unloadContext took for the list. These operations are not
    // started here, so anyone still waiting on one would not be woken by this loop.
    for (uint32_t i = 0; i < m_deferredUnloads.size(); ++i)
        m_deferredUnloads[i]->release();
    m_deferredUnloads.destroy();
    // What a half-ended terminate left. The entries belong to the internal
    // database, which the link resolver's shut-down destroys (possibly before
    // this runs): the contexts let go of them without touching them.
    while (m_contexts != nullptr)
    {
        urmResourceContext* context = m_contexts;
        m_contexts = context->m_next;
        // Emptying the list first leaves the context's destructor no entries to release; otherwise
        // it would touch entries that may already be destroyed.
        context->m_resources.clear();
        delete context;
    }
}

urmResourceManager::InternalDatabaseLock::InternalDatabaseLock(const urmResourceManager& manager)
{
    // With id 0 the optional stays empty and get() answers null. Callers pass that null on to
    // findProxyLocked or forEachProxy, which accept it, so they need no check of their own.
    if (manager.m_internalDatabaseId != 0)
        m_lock.emplace(manager.m_internalDatabaseId, true);
}

// Adapts a callable to the database's object visitor. The callable must return true to go on and
// false to stop, and must not add or delete objects during the walk; purgeProxies collects first
// for that reason.
template <typename Visit>
void urmResourceManager::forEachProxy(PSSG::PDatabase* database, Visit visit)
{
    // Entries are found by exact type: the type may have been registered
    // after the listable order was built, and then its objects are listed
    // under the object base only.
    class Visitor : public PSSG::PDatabaseObjectVisitor
    {
    public:
        explicit Visitor(Visit& visit) : m_visit(visit) {}
        bool visit(PSSG::PObject* object) override
        {
            // Answering true skips an object of another type and lets the walk continue; false
            // would end it before later entries were seen.
            if (object->getElement() != &urmDatabaseProxy::s_element)
                return true;
            return m_visit(static_cast<urmDatabaseProxy*>(object));
        }

    private:
        // Refers to forEachProxy's own parameter, which outlives the visitor because the walk
        // finishes before that function returns.
        Visit& m_visit;
    };
    if (database == nullptr)
        return;
    Visitor visitor(visit);
    database->forEachObject(visitor);
}

// Looks the name up through the database's own link table. The exact type check is what makes the
// downcast valid, since link answers a plain object pointer. The result may be used without a
// reference only while the caller keeps the database locked.
urmDatabaseProxy* urmResourceManager::findProxyLocked(PSSG::PDatabase* database, const char* name)
{
    if (database == nullptr || name == nullptr)
        return nullptr;
    PSSG::PObject* object = database->link(name);
    return object != nullptr && object->getElement() == &urmDatabaseProxy::s_element
               ? static_cast<urmDatabaseProxy*>(object)
               : nullptr;
}

PSSG::PResult urmResourceManager::initialize()
{
    if (m_initialized)
        return PSSG::PE_RESULT_NO_ERROR;
    m_initialized = true;
    urmDatabaseProxy::s_element.setPoolParameters(int32_t(sizeof(urmDatabaseProxy)), urmDatabaseProxy::c_poolGrowth);
    // The loader is optional here: without one the manager still gets its internal database and
    // its interface, so contexts and entries can be made.
    if (m_loader != nullptr)
    {
        const PSSG::PResult result = m_loader->initialize();
        if (result != PSSG::PE_RESULT_NO_ERROR)
            return result;
    }
    // A half-ended terminate left the internal database with its entries:
    // carry on with it.
    if (m_internalDatabaseId == 0 || PSSG::PLinkResolver::findDatabase(m_internalDatabaseId) == nullptr)
    {
        // Drops an id whose database is gone before trying to make a new one. If creation then
        // fails, InternalDatabaseLock sees 0 and holds nothing instead of locking a database that
        // no longer exists.
        m_internalDatabaseId = 0;
        PSSG::PResult result = PSSG::PE_RESULT_UNKNOWN_ERROR;
        // A database of that name that is not this manager's (result 18) is
        // answered too: never take it over.
        const uint32_t id = PSSG::PLinkResolver::createDatabase(c_internalDatabaseName, "", &result);
        if (result != PSSG::PE_RESULT_NO_ERROR)
            return result;
        PSSG::PDatabase* database = PSSG::PLinkResolver::findDatabase(id);
        if (database == nullptr)
            return PSSG::PE_RESULT_OUT_OF_MEMORY;
        // Made and filled by code: no reader will ever mark it loaded, and
        // its locks wait for that.
        database->markLoaded();
        // Stored only after the database is marked loaded, because from here on
        // InternalDatabaseLock uses the id and its lock would wait for that mark.
        m_internalDatabaseId = id;
    }
    s_proxyLock.initialize();
    // Without this test a manager that is already installed would record itself as the previous
    // interface, and terminate would then put it back instead of removing it.
    if (PSSG::PResourceManagerInterface::s_instance != this)
    {
        m_previousInterface = PSSG::PResourceManagerInterface::s_instance;
        PSSG::PResourceManagerInterface::s_instance = this;
    }
    return PSSG::PE_RESULT_NO_ERROR;
}

PSSG::PResult urmResourceManager::terminate()
{
    if (!m_initialized)
        return PSSG::PE_RESULT_NO_ERROR;
    m_initialized = false;
    s_proxyLock.terminate();
    // Restores the earlier interface only while this manager is still the installed one; an
    // interface that someone else put in its place since then is left alone.
    if (PSSG::PResourceManagerInterface::s_instance == this)
        PSSG::PResourceManagerInterface::s_instance = m_previousInterface;
    m_previousInterface = nullptr;
    {
        // The scope ends the list lock before the database is unloaded. getProxyCount takes the
        // internal database's lock inside it, which follows the lock order given in the header.
        std::unique_lock<std::shared_mutex> list(m_contextsLock);
        // Entries count here whatever their reference count, so one that purgeProxies had to leave
        // because it was still loading also keeps the shutdown half-ended. The database id and the
        // loader then stay as they are.
        if (m_contexts != nullptr || getProxyCount() != 0)
            return PSSG::PE_RESULT_UNKNOWN_ERROR;
    }
    if (m_internalDatabaseId != 0)
    {
        // Gone already when the link resolver ended first; nothing else can
        // hold it (it links nowhere and nothing links into it).
        (void)PSSG::PLinkResolver::unload(m_internalDatabaseId);
        m_internalDatabaseId = 0;
    }
    // Stopped only after the internal database is gone, and not at all on the half-ended path
    // above.
    if (m_loader != nullptr)
        m_loader->terminate();
    return PSSG::PE_RESULT_NO_ERROR;
}

uint32_t urmResourceManager::createContext(const char* name)
{
    // fetch_add answers the value before the addition, so the first call gets 0 + 1 = 1 and the
    // second 1 + 1 = 2. Two threads cannot draw the same id, although the list lock is not held
    // yet.
    const uint32_t id = m_nextContextId.fetch_add(1, std::memory_order_acq_rel) + 1;
    PSSG::PCriticalSectionSemaphore* lock = PSSG::PCriticalSectionSemaphore::create();
    if (lock == nullptr)
        return 0;
    urmResourceContext* context = new (std::nothrow) urmResourceContext(*this, name, id, lock);
    if (context == nullptr)
    {
        // The context takes ownership of the lock only by being constructed, so on this path the
        // lock still belongs to this function.
        lock->destroy();
        return 0;
    }
    std::unique_lock<std::shared_mutex> list(m_contextsLock);
    // The context is filled in completely before it is linked at the head under the exclusive
    // lock. Inserting at the head is what makes findContext meet the newest of several equal names
    // first.
    context->m_next = m_contexts;
    m_contexts = context;
    return id;
}

bool urmResourceManager::findContext(const char* name, uint32_t& id)
{
    std::unique_lock<std::shared_mutex> list(m_contextsLock);
    for (urmResourceContext* context = m_contexts; context != nullptr; context = context->m_next)
    {
        if (sameName(context->getName(), name))
        {
            id = context->getId();
            return true;
        }
    }
    return false;
}

// The caller must hold m_contextsLock, shared or exclusive. The pointer stays valid after that
// lock is dropped only if the context's own lock was taken first, as lockContext does.
urmResourceContext* urmResourceManager::findContextLocked(uint32_t id) const
{
    for (urmResourceContext* context = m_contexts; context != nullptr; context = context->m_next)
    {
        if (context->getId() == id)
            return context;
    }
    return nullptr;
}

PSSG::PResult urmResourceManager::destroyContext(uint32_t id)
{
    urmResourceContext* context = nullptr;
    {
        std::unique_lock<std::shared_mutex> list(m_contextsLock);
        // Walks the links rather than the contexts, so the head and a middle element are removed
        // by the same assignment.
        urmResourceContext** link = &m_contexts;
        while (*link != nullptr && (*link)->getId() != id)
            link = &(*link)->m_next;
        if (*link == nullptr)
            return PSSG::PE_RESULT_OBJECT_NOT_FOUND;
        context = *link;
        *link = context->m_next;
    }
    // A deferred unload keeps only the context's id, so destroying the
    // context leaves it nothing to reach; it then finds no context and
    // completes with nothing to do.
    context->lock();
    // The lock taken just above waits for any thread that still holds the context; new ones cannot
    // arrive because it is already unlinked. There is no unlock, since the destructor destroys the
    // lock. It also releases the entries' references, so it must run before purgeProxies looks for
    // counts of 0.
    delete context;
    purgeProxies();
    return PSSG::PE_RESULT_NO_ERROR;
}

uint32_t urmResourceManager::cloneContext(uint32_t id)
{
    const uint32_t cloneId = createContext("clone");
    // A failed createContext gives 0, for which lockContext answers null, so the function then
    // returns 0 as well.
    urmResourceContext* clone = lockContext(cloneId);
    if (clone == nullptr)
        return cloneId;
    // A caller could pass the very id that was just handed out. The context lock is recursive and
    // would let it through, and the clone would be copied into itself while its list grows.
    if (id != cloneId)
    {
        if (urmResourceContext* source = lockContext(id))
        {
            clone->copyResourcesFrom(*source);
            unlockContext(source);
        }
    }
    unlockContext(clone);
    return cloneId;
}

urmResourceContext* urmResourceManager::lockContext(uint32_t id)
{
    if (id == 0)
        return nullptr;
    // The shared list lock is kept while waiting for the context, so destroyContext cannot unlink
    // and delete it in between. The price is a rule: if thread A holds context 5 and asks for the
    // exclusive list lock while thread B waits here for context 5, each waits for the other.
    std::shared_lock<std::shared_mutex> list(m_contextsLock);
    urmResourceContext* context = findContextLocked(id);
    if (context != nullptr)
        context->lock();
    return context;
}

void urmResourceManager::unlockContext(urmResourceContext* context)
{
    if (context != nullptr)
        context->unlock();
}

// The items must be registered with the operation before this call, since their number decides how
// it runs. An operation without items is completed on the calling thread.
void urmResourceManager::startOperation(uthAsyncOperation* operation, bool hasItems)
{
    if (hasItems)
        uthAsyncOperation::startThread(operation, 0, PSSG::PTHREAD_PRIORITY_NORMAL);
    else
        uthAsyncOperation::runInline(operation);
}

uthAsyncResult* urmResourceManager::loadContext(uint32_t id, uioEPriority priority, bool addWanted, bool readFlag)
{
    urmResourceContext* context = lockContext(id);
    // An unknown id is turned into 0 and the operation gets no items, so the caller still receives
    // a result it can wait on and release, rather than null.
    urmLoadOperation* operation = new urmLoadOperation(*this, context != nullptr ? id : 0);
    if (context != nullptr)
    {
        // Taken under the same context lock as the load, so both cover the same list of entries
        // even when another thread wants to add files.
        if (addWanted)
            context->addWantedReferences();
        context->loadResources(operation, static_cast<int32_t>(priority), readFlag);
        unlockContext(context);
    }
    startOperation(operation, operation->getItemCount() != 0);
    return operation;
}

uthAsyncResult* urmResourceManager::unloadContext(uint32_t id, bool deferred)
{
    urmResourceContext* context = lockContext(id);
    urmUnloadOperation* operation = new urmUnloadOperation(*this, context != nullptr ? id : 0);
    // Once endDeferredUnloads has cleared the flag, a deferred request falls through and starts at
    // once. On the deferred path the wanted references are not released yet;
    // processDeferredUnloads does that.
    if (deferred && m_deferUnloads)
    {
        unlockContext(context);
        // The list holds a reference of its own: the caller may release
        // its reference before the next frame.
        operation->addRef();
        m_deferredUnloads.push_back(operation);
        return operation;
    }
    if (context != nullptr)
    {
        context->releaseWantedReferences();
        context->unloadResources(operation);
        unlockContext(context);
    }
    startOperation(operation, operation->getItemCount() != 0);
    return operation;
}

uthAsyncResult* urmResourceManager::loadPreservedContext(uint32_t id, uioEPriority priority)
{
    return loadContext(id, priority, false, false);
}

uthAsyncResult* urmResourceManager::unloadContextPreserving(uint32_t unloadId, uint32_t keepId)
{
    if (urmResourceContext* keep = lockContext(keepId))
    {
        // Must come before the unload. A file named by both contexts goes from 1 wanted reference
        // to 2 here and back to 1 in unloadContext, so it does not reach 0 and stays loaded; the
        // other order would pass through 0.
        keep->addWantedReferences();
        unlockContext(keep);
    }
    return unloadContext(unloadId, false);
}

void urmResourceManager::processDeferredUnloads()
{
    for (uint32_t i = 0; i < m_deferredUnloads.size(); ++i)
    {
        urmUnloadOperation* operation = m_deferredUnloads[i];
        // The context is looked up again by id because it may have been destroyed since the
        // request. The operation then has no items, and startOperation completes it inline, which
        // lets waiting callers go on.
        if (urmResourceContext* context = lockContext(operation->getContextId()))
        {
            context->releaseWantedReferences();
            context->unloadResources(operation);
            unlockContext(context);
        }
        startOperation(operation, operation->getItemCount() != 0);
        operation->release();
    }
    m_deferredUnloads.clear();
}

void urmResourceManager::endDeferredUnloads()
{
    // Cleared before the queue is run, so later requests start directly instead of joining a list
    // that is about to be freed.
    m_deferUnloads = false;
    processDeferredUnloads();
    m_deferredUnloads.destroy();
}

PSSG::PResult urmResourceManager::getDatabase(uint32_t& id, const char* name)
{
    {
        InternalDatabaseLock hold(*this);
        if (urmDatabaseProxy* proxy = findProxyLocked(hold.get(), name))
        {
            // An entry without a loaded database gives id 0 together with the success code, so
            // callers have to test the id as well as the result.
            id = proxy->getCurrentDatabaseId();
            return PSSG::PE_RESULT_NO_ERROR;
        }
    }
    return PSSG::PLinkResolver::getDatabase(&id, name, nullptr, false);
}

void urmResourceManager::addReloadedDatabase(const char* name, uint32_t databaseId)
{
    InternalDatabaseLock hold(*this);
    if (urmDatabaseProxy* proxy = findProxyLocked(hold.get(), name))
        proxy->appendDatabaseId(databaseId);
    // A database that the link resolver loaded on its own is not ours to
    // reload; the manager's trace of that case prints nothing.
}

PSSG::PResult urmResourceManager::synchronousLoading(CommonCore::tvFileNameRef name)
{
    return s_synchronousLoading(name, c_synchronousContextName, m_synchronousContextId);
}

void urmResourceManager::unloadSynchronousLoadingContext()
{
    if (m_synchronousContextId == 0)
        return;
    s_synchronousUnloadContext(m_synchronousContextId);
    m_synchronousContextId = 0;
}

PSSG::PResult urmResourceManager::s_synchronousLoading(CommonCore::tvFileNameRef name, const char* contextName,
                                                       uint32_t& contextId)
{
    if (CommonCore::getApplicationType() != CommonCore::tvApplicationType_Editor)
        return PSSG::PE_RESULT_UNKNOWN_ERROR;
    const char* file = name.c_str();
    if (file == nullptr || file[0] == '\0')
        return PSSG::PE_RESULT_NO_ERROR;
    if (!uprPathResolver::fileExists(name))
    {
        static bool s_reportActive = true;
        CommonCore::errorMsg(CommonCore::tvErrorType_Error, "urmResourceManager", __LINE__,
                             "Tarvel::urmResourceManager::s_synchronousLoading", nullptr,
                             CommonCore::formatErrorMessage("File not found : %s", file), s_reportActive, nullptr);
        return PSSG::PE_RESULT_UNKNOWN_ERROR;
    }
    // A database already loaded under this name counts as success, and the file is not added to
    // the context; its lifetime stays with whoever loaded it.
    if (PSSG::PLinkResolver::findDatabaseIdByName(file) != 0)
        return PSSG::PE_RESULT_NO_ERROR;

    // Contexts are made and looked up in the process-wide manager, so contextId has to be 0 or an
    // id of that manager.
    urmResourceManager& manager = s_utilityResourceManager;
    // Without a loader nothing would load, and the empty load would pass.
    if (manager.getLoader() == nullptr)
        return PSSG::PE_RESULT_UNKNOWN_ERROR;
    const uint32_t newId = manager.createContext(contextName);
    if (newId == 0)
        return PSSG::PE_RESULT_OUT_OF_MEMORY;
    if (urmResourceContext* created = manager.lockContext(newId))
    {
        if (contextId != 0)
        {
            if (urmResourceContext* previous = manager.lockContext(contextId))
            {
                // The new context takes over the earlier files before the new one is added, and
                // addResourceUnique keeps a file that is already among them from being listed
                // twice.
                created->copyResourcesFrom(*previous);
                manager.unlockContext(previous);
            }
        }
        created->addResourceUnique(name);
        manager.unlockContext(created);
    }

    // Loading the new context before unloading the old one keeps the shared files in memory: their
    // wanted count goes from 1 to 2 here and back to 1 when the old context is released.
    uthAsyncResult* load = manager.loadContext(newId, UIO_PRIORITY_NORMAL, true, false);
    load->wait();
    const int32_t loadResult = load->getResult();
    load->release();

    if (contextId != 0)
        s_synchronousUnloadContext(contextId);
    contextId = newId;
    return loadResult != 0 ? PSSG::PE_RESULT_UNKNOWN_ERROR : PSSG::PE_RESULT_NO_ERROR;
}

void urmResourceManager::s_synchronousUnloadContext(uint32_t id)
{
    urmResourceManager& manager = s_utilityResourceManager;
    // The unload must not be deferred: a deferred one starts only at processDeferredUnloads, and
    // the wait below would block the thread that is expected to call it.
    uthAsyncResult* unload = manager.unloadContext(id, false);
    unload->wait();
    unload->release();
    // Comes after the wait because destroying drops the context's entry references; the unload
    // needs the context until it has finished.
    manager.destroyContext(id);
}

void urmResourceManager::getContextIds(uint32_t* ids, uint32_t* count) { findContextIds(ids, count, nullptr); }

void urmResourceManager::findContextIds(uint32_t* ids, uint32_t* count, const char* text)
{
    if (count == nullptr)
        return;
    std::unique_lock<std::shared_mutex> list(m_contextsLock);
    uint32_t walked = 0;
    // *count is the room on entry and the number found on return. With room for 4 and 6 matching
    // contexts, the 4 newest are written and 4 is returned, so a full result does not show whether
    // more exist. Contexts skipped by the text filter use up no room.
    for (urmResourceContext* context = m_contexts; context != nullptr && walked < *count; context = context->m_next)
    {
        if (text != nullptr && std::strstr(context->getName(), text) == nullptr)
            continue;
        if (ids != nullptr)
            ids[walked] = context->getId();
        ++walked;
    }
    *count = walked;
}

void urmResourceManager::getLoadedDatabaseIds(CommonCore::tvVector<uint32_t>& ids)
{
    if (m_internalDatabaseId == 0)
        return;
    // A read lock is enough because the walk only reads the entries, unlike InternalDatabaseLock,
    // which takes the write lock.
    PSSG::PDatabaseReadLock hold(m_internalDatabaseId, true);
    forEachProxy(hold.getDatabase(),
                 [&ids](urmDatabaseProxy* proxy)
                 {
                     const uint32_t id = proxy->getCurrentDatabaseId();
                     if (id != 0)
                         ids.push_back(id);
                     return true;
                 });
}

urmDatabaseProxy* urmResourceManager::getOrCreateProxy(const char* name, PSSG::PResult* result)
{
    PSSG::PResult local = PSSG::PE_RESULT_NO_ERROR;
    PSSG::PResult& code = result != nullptr ? *result : local;
    if (name == nullptr || name[0] == '\0')
    {
        code = PSSG::PE_RESULT_EMPTY_ARGUMENT;
        return nullptr;
    }
    InternalDatabaseLock hold(*this);
    PSSG::PDatabase* database = hold.get();
    if (database == nullptr)
    {
        code = PSSG::PE_RESULT_UNINITIALIZED_DATA;
        return nullptr;
    }
    urmDatabaseProxy* proxy = findProxyLocked(database, name);
    if (proxy == nullptr)
    {
        PSSG::PObject* object = database->createObject(&urmDatabaseProxy::s_element, name, &code);
        if (object == nullptr)
            return nullptr;
        // The new object is not in the database yet, so it is deleted directly; an entry without a
        // name could not be found again by findProxyLocked.
        if (object->getName() == nullptr)
        {
            // The name could not be stored (out of memory).
            delete object;
            code = PSSG::PE_RESULT_OUT_OF_MEMORY;
            return nullptr;
        }
        code = database->addObject(object);
        if (code != PSSG::PE_RESULT_NO_ERROR)
        {
            delete object;
            return nullptr;
        }
        proxy = static_cast<urmDatabaseProxy*>(object);
        proxy->setManager(*this);
    }
    code = PSSG::PE_RESULT_NO_ERROR;
    // The reference is added while the internal database is still locked. purgeProxies needs the
    // same lock, so it cannot delete an entry with count 0 between the lookup and this line.
    return proxy->addReference();
}

urmDatabaseProxy* urmResourceManager::findProxy(const char* name)
{
    InternalDatabaseLock hold(*this);
    return findProxyLocked(hold.get(), name);
}

uint32_t urmResourceManager::getProxyCount()
{
    InternalDatabaseLock hold(*this);
    uint32_t count = 0;
    forEachProxy(hold.get(),
                 [&count](urmDatabaseProxy*)
                 {
                     ++count;
                     return true;
                 });
    return count;
}

void urmResourceManager::purgeProxies()
{
    InternalDatabaseLock hold(*this);
    // Candidates are gathered first and deleted in a second loop, since deleting an entry during
    // the walk would change the database being walked. The lock held throughout keeps
    // getOrCreateProxy from reviving one of them in the meantime.
    CommonCore::tvVector<urmDatabaseProxy*> unreferenced;
    unreferenced.reserve(c_purgeCapacity);
    forEachProxy(hold.get(),
                 [&unreferenced](urmDatabaseProxy* proxy)
                 {
                     if (proxy->getReferenceCount() == 0)
                         unreferenced.push_back(proxy);
                     return true;
                 });
    for (uint32_t i = 0; i < unreferenced.size(); ++i)
    {
        urmDatabaseProxy* proxy = unreferenced[i];
        // No context can release this entry's databases any more: forgetting
        // their ids would leave them loaded for the rest of the run.
        proxy->releaseDatabases();
        // A load operation that still runs refers to the entry; a later
        // purge deletes it once the load finished.
        if (!proxy->isLoading())
            delete proxy;
    }
}

urmStreamingContext* urmResourceManager::createStreamingContext(const char* name)
{
    // Allocated without throwing, so lack of memory reaches the caller as null. The context keeps
    // to this manager and must be given back through destroyStreamingContext.
    return new (std::nothrow) urmStreamingContext(*this, name);
}

void urmResourceManager::destroyStreamingContext(urmStreamingContext* context) { delete context; }

PSSG::PTextureStreamingContext*
urmResourceManager::createTextureStreamingContext(PSSG::PStreamedTexture* const* textures, uint32_t count, int32_t mode)
{
    // The context works directly on the loader, which is why a manager without one answers null
    // rather than an idle context.
    return m_loader != nullptr ? urmTextureStreamingContext::create(*m_loader, textures, count, mode) : nullptr;
}

void urmResourceManager::releaseTextureStreamingContext(PSSG::PTextureStreamingContext* context)
{
    urmTextureStreamingContext::releaseContext(context);
}

void urmResourceManager::bindTextureLevels(PSSG::PTextureBindRequest* request)
{
    (void)urmBindTasks::bindTextureLevels(request);
}

void urmResourceManager::startUnbindTask(PSSG::PRefCountedObject* request)
{
    urmBindTasks::startUnbindTask(request, 3);
}

} // namespace Tarvel
