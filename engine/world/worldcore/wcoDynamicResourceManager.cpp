// wcoDynamicResourceManager.cpp
#include "engine/world/worldcore/wcoDynamicResourceManager.h"

#include "common/commoncore/tvCrt.h"
#include "common/commoncore/tvError.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkResolver.h"

namespace Tarvel
{
namespace
{
// Numbers the databases of every manager of the process.
std::mutex s_counterLock;
// Runs on across managers and refused names, so no number comes up twice until the 32-bit value
// wraps.
uint32_t s_counter = 0;
// A name someone else registered is skipped; this many tries before giving
// up keeps a broken registry from looping for ever.
constexpr uint32_t c_nameAttempts = 64;
} // namespace

wcoDynamicResourceManager::~wcoDynamicResourceManager()
{
    std::lock_guard<std::mutex> guard(m_lock);
    for (uint32_t id : m_databases)
        (void)PSSG::PLinkResolver::unload(id);
    m_databases.clear();
}

uint32_t wcoDynamicResourceManager::createDatabase()
{
    // Held for the whole creation, with s_counterLock taken inside it; nothing here takes the two
    // in the other order.
    std::lock_guard<std::mutex> guard(m_lock);
    PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
    uint32_t id = 0;
    for (uint32_t attempt = 0; attempt < c_nameAttempts; ++attempt)
    {
        char name[64];
        {
            // Managers have separate m_locks, so the shared counter needs its own. The scope frees
            // it before the registry is called.
            std::lock_guard<std::mutex> counter(s_counterLock);
            (void)CommonCore::tvSnprintf(name, sizeof(name), "%s%u", c_databaseNamePrefix, unsigned(s_counter++));
        }
        result = PSSG::PE_RESULT_NO_ERROR;
        id = PSSG::PLinkResolver::createDatabase(name, "", &result);
        if (result != PSSG::PE_RESULT_OBJECT_OF_SAME_NAME_EXISTS)
            break;
        id = 0;
    }
    if (id == 0 || result != PSSG::PE_RESULT_NO_ERROR)
    {
        TV_ERROR_MSG("Dynamic resources: no database can be made (result %d)", int(result));
        return 0;
    }
    {
        // The inner scope gives up the write lock before the id is listed and returned, so the
        // caller never gets a database this call still holds.
        PSSG::PDatabaseWriteLock lock(id, false);
        if (PSSG::PDatabase* database = lock.getDatabase())
            database->markLoaded();
    }
    m_databases.push_back(id);
    return id;
}

bool wcoDynamicResourceManager::releaseDatabase(uint32_t id)
{
    std::lock_guard<std::mutex> guard(m_lock);
    for (uint32_t i = 0; i < m_databases.size(); ++i)
    {
        if (m_databases[i] != id)
            continue;
        // Off the list before the unload and under the same lock, so neither a second release nor
        // the destructor unloads it again.
        m_databases.remove(i);
        (void)PSSG::PLinkResolver::unload(id);
        return true;
    }
    return false;
}

bool wcoDynamicResourceManager::ownsDatabase(uint32_t id) const
{
    // The answer holds for the moment of the call: another thread may release the id once the lock
    // is dropped.
    std::lock_guard<std::mutex> guard(m_lock);
    for (uint32_t own : m_databases)
        if (own == id)
            return true;
    return false;
}

uint32_t wcoDynamicResourceManager::getDatabaseCount() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_databases.size();
}

} // namespace Tarvel
