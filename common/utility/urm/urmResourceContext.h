// urmResourceContext.h
// A numbered, named list of database files that load and unload together (a
// level, a layer, a GUI scene). Contexts are made and found through
// urmResourceManager; every operation here expects the caller to hold the
// context's lock (urmResourceManager::lockContext or ContextLock).
#pragma once

#include "common/commoncore/tvFileName.h"
#include "common/commoncore/tvString.h"
#include "common/commoncore/tvVector.h"
#include "scenegraph/os/PSSGResult.h"

#include <cstdint>

namespace PSSG
{
class PCriticalSectionSemaphore;
}

namespace Tarvel
{
class urmDatabaseProxy;
class urmLoadOperation;
class urmResourceManager;
class urmUnloadOperation;

enum urmContextState : uint32_t
{
    URM_CONTEXT_IDLE = 0,      // made, or its unload completed
    URM_CONTEXT_LOADING = 1,   // a load was started
    URM_CONTEXT_LOADED = 2,    // the load completed
    URM_CONTEXT_UNLOADING = 3, // an unload was started
};

class urmResourceContext
{
public:
    // Made only by urmResourceManager::createContext. lock is owned by the
    // context from here on.
    urmResourceContext(urmResourceManager& manager, const char* name, uint32_t id,
                       PSSG::PCriticalSectionSemaphore* lock);
    // Releases one reference of every entry in the list and destroys the lock.
    virtual ~urmResourceContext();
    urmResourceContext(const urmResourceContext&) = delete;
    urmResourceContext& operator=(const urmResourceContext&) = delete;

    // Appends the entry of the file (one new reference). 0, also for a null
    // or empty name (nothing appended); 13 when the entry cannot be made
    // for want of memory, 21 when the manager has no internal database to
    // keep entries in (it was never initialised).
    PSSG::PResult addResource(CommonCore::tvFileNameRef name);
    // As addResource, but a file already in the list is not appended again.
    PSSG::PResult addResourceUnique(CommonCore::tvFileNameRef name);
    // Appends every name; names for which no entry can be made (empty ones
    // included) are skipped.
    void addResources(const CommonCore::tvVector<CommonCore::tvFileName>& names);
    uint32_t getResourcesCount() const { return m_resources.size(); }
    // The file name of the i-th entry; i must be below getResourcesCount.
    const char* getResourceByIndex(uint32_t i) const;
    // The i-th entry (not a new reference); i must be below the count.
    urmDatabaseProxy* getProxyByIndex(uint32_t i) const { return m_resources[i]; }
    // Appends the entry of every file of other (other must be locked too).
    void copyResourcesFrom(const urmResourceContext& other);
    // Appends the current database id of every entry that has one.
    void getDatabaseIds(CommonCore::tvVector<uint32_t>& ids) const;

    // +1 / -1 on the wanted count of every entry in the list.
    void addWantedReferences();
    void releaseWantedReferences();

    // State := loading; starts the load of every entry for operation.
    void loadResources(urmLoadOperation* operation, int32_t priority, bool readFlag);
    // State := unloading; starts the unload of every entry for operation.
    void unloadResources(urmUnloadOperation* operation);
    void setLoaded() { m_state = URM_CONTEXT_LOADED; }
    void setIdle() { m_state = URM_CONTEXT_IDLE; }

    urmContextState getState() const { return m_state; }
    const char* getName() const { return m_name.c_str() != nullptr ? m_name.c_str() : ""; }
    uint32_t getId() const { return m_id; }

    // The context's own recursive lock; prefer urmResourceManager::lockContext.
    void lock();
    void unlock();

private:
    friend class urmResourceManager;

    urmResourceContext* m_next = nullptr; // list link, under the manager's list lock
    urmResourceManager& m_manager;
    CommonCore::tvString m_name;
    uint32_t m_id;
    PSSG::PCriticalSectionSemaphore* m_lock; // owned
    urmContextState m_state = URM_CONTEXT_IDLE;
    CommonCore::tvVector<urmDatabaseProxy*> m_resources; // one reference each
};

} // namespace Tarvel
