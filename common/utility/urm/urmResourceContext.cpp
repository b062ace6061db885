// urmResourceContext.cpp
#include "common/utility/urm/urmResourceContext.h"

#include "common/utility/urm/urmDatabaseProxy.h"
#include "common/utility/urm/urmResourceManager.h"
#include "scenegraph/os/PSSGOS.h"

namespace Tarvel
{
namespace
{
// A new context's list has room for this many entries before it grows.
constexpr uint32_t c_initialCapacity = 32;
// The smallest capacity a full list grows to.
constexpr uint32_t c_minimumGrowth = 8;

bool isEmptyName(const char* name) { return name == nullptr || name[0] == '\0'; }

// Takes no reference of its own: the list takes over the one the caller got from getOrCreateProxy.
void appendGrowing(CommonCore::tvVector<urmDatabaseProxy*>& list, urmDatabaseProxy* proxy)
{
    if (list.size() == list.capacity())
    {
        // A full list of 32 grows to 64; one of 3 would give 6 and gets 8 instead. The minimum
        // also lets a capacity of 0 grow, which doubling alone would leave at 0.
        const uint32_t doubled = list.capacity() * 2;
        list.reserve(doubled < c_minimumGrowth ? c_minimumGrowth : doubled);
    }
    list.push_back(proxy);
}
} // namespace

// Takes over the lock, which the destructor destroys; with a null one lock() and unlock() do
// nothing. The manager is kept by reference and must outlive its use here.
urmResourceContext::urmResourceContext(urmResourceManager& manager, const char* name, uint32_t id,
                                       PSSG::PCriticalSectionSemaphore* lock)
    : m_manager(manager), m_name(name != nullptr ? name : ""), m_id(id), m_lock(lock)
{
    m_resources.reserve(c_initialCapacity);
}

urmResourceContext::~urmResourceContext()
{
    // One release for each entry, so a proxy listed twice gives back both of its references.
    for (uint32_t i = 0; i < m_resources.size(); ++i)
        m_resources[i]->releaseReference();
    m_resources.clear();
    if (m_lock != nullptr)
    {
        // The deleting thread is expected to hold the lock on entry; it is let go here because it
        // is destroyed next.
        m_lock->unlock();
        m_lock->destroy();
        m_lock = nullptr;
    }
}

void urmResourceContext::lock()
{
    if (m_lock != nullptr)
        m_lock->lock();
}

void urmResourceContext::unlock()
{
    if (m_lock != nullptr)
        m_lock->unlock();
}

// Keeps duplicates: adding a name twice makes two entries with a reference each, and later two
// load requests. An empty name counts as success and adds nothing.
PSSG::PResult urmResourceContext::addResource(CommonCore::tvFileNameRef name)
{
    if (isEmptyName(name.c_str()))
        return PSSG::PE_RESULT_NO_ERROR;
    PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
    urmDatabaseProxy* proxy = m_manager.getOrCreateProxy(name.c_str(), &result);
    if (proxy == nullptr)
        return result;
    appendGrowing(m_resources, proxy);
    return PSSG::PE_RESULT_NO_ERROR;
}

PSSG::PResult urmResourceContext::addResourceUnique(CommonCore::tvFileNameRef name)
{
    if (isEmptyName(name.c_str()))
        return PSSG::PE_RESULT_NO_ERROR;
    PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
    urmDatabaseProxy* proxy = m_manager.getOrCreateProxy(name.c_str(), &result);
    if (proxy == nullptr)
        return result;
    for (uint32_t i = 0; i < m_resources.size(); ++i)
    {
        // Compares proxies, not text, so different names count as duplicates when the manager
        // returns the same proxy for them.
        if (m_resources[i] == proxy)
        {
            // The lookup above took a second reference while the existing entry keeps its own;
            // without this release the proxy would stay referenced after the context is gone.
            proxy->releaseReference();
            return PSSG::PE_RESULT_NO_ERROR;
        }
    }
    appendGrowing(m_resources, proxy);
    return PSSG::PE_RESULT_NO_ERROR;
}

// Keeps duplicates like addResource but reports no errors: a name that yields no proxy is skipped
// and the rest are still added.
void urmResourceContext::addResources(const CommonCore::tvVector<CommonCore::tvFileName>& names)
{
    // Room for the worst case, so the loop can push without growing: 10 entries and 5 names
    // reserve 15, even if some names are skipped.
    m_resources.reserve(m_resources.size() + names.size());
    // Lives until the function returns, so the whole batch is looked up under one hold.
    urmResourceManager::InternalDatabaseLock hold(m_manager);
    for (uint32_t i = 0; i < names.size(); ++i)
    {
        if (isEmptyName(names[i].c_str()))
            continue;
        if (urmDatabaseProxy* proxy = m_manager.getOrCreateProxy(names[i].c_str()))
            m_resources.push_back(proxy);
    }
}

// The index is not checked; it must be below the number of entries.
const char* urmResourceContext::getResourceByIndex(uint32_t i) const { return m_resources[i]->getName(); }

void urmResourceContext::copyResourcesFrom(const urmResourceContext& other)
{
    m_resources.reserve(m_resources.size() + other.m_resources.size());
    for (uint32_t i = 0; i < other.m_resources.size(); ++i)
    {
        const char* name = other.m_resources[i]->getName();
        if (isEmptyName(name))
            continue;
        // Looks the name up again instead of copying the pointer, so this list owns a reference of
        // its own and the two contexts can be destroyed in either order.
        if (urmDatabaseProxy* proxy = m_manager.getOrCreateProxy(name))
            m_resources.push_back(proxy);
    }
}

// Appends to ids without clearing it. Proxies whose id is 0 are left out, so positions need not
// match the resource indices: 7, 0, 9 gives 7, 9.
void urmResourceContext::getDatabaseIds(CommonCore::tvVector<uint32_t>& ids) const
{
    for (uint32_t i = 0; i < m_resources.size(); ++i)
    {
        const uint32_t id = m_resources[i]->getCurrentDatabaseId();
        if (id != 0)
            ids.push_back(id);
    }
}

// Pair with releaseWantedReferences on an unchanged list: an entry added in between would be
// released without having been counted.
void urmResourceContext::addWantedReferences()
{
    for (uint32_t i = 0; i < m_resources.size(); ++i)
        m_resources[i]->addWanted();
}

void urmResourceContext::releaseWantedReferences()
{
    for (uint32_t i = 0; i < m_resources.size(); ++i)
        m_resources[i]->releaseWanted();
}

void urmResourceContext::loadResources(urmLoadOperation* operation, int32_t priority, bool readFlag)
{
    // Set before any load starts and left so on return, even for an empty list; this function only
    // starts the loads and does not wait for them.
    m_state = URM_CONTEXT_LOADING;
    for (uint32_t i = 0; i < m_resources.size(); ++i)
        m_resources[i]->startLoad(operation, priority, readFlag);
}

// The entries and their references stay in the list, so the same context can be loaded again; the
// destructor gives them back.
void urmResourceContext::unloadResources(urmUnloadOperation* operation)
{
    m_state = URM_CONTEXT_UNLOADING;
    for (uint32_t i = 0; i < m_resources.size(); ++i)
        m_resources[i]->startUnload(operation);
}

} // namespace Tarvel
