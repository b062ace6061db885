// urmDatabaseProxy.cpp
#include "common/utility/urm/urmDatabaseProxy.h"

#include "common/utility/urm/urmLoader.h"
#include "common/utility/urm/urmResourceManager.h"
#include "common/utility/urm/urmResourceOperations.h"
#include "scenegraph/core/PSSGElement.h"

namespace Tarvel
{
namespace
{
// Holds the proxy lock for a scope.
struct ProxyLockHold
{
    ProxyLockHold() { urmResourceManager::lockProxies(); }
    ~ProxyLockHold() { urmResourceManager::unlockProxies(); }
    // A copy would unlock a second time when it is destroyed, so a hold stays with the scope that
    // made it.
    ProxyLockHold(const ProxyLockHold&) = delete;
    ProxyLockHold& operator=(const ProxyLockHold&) = delete;
};
} // namespace

PSSG::PElement urmDatabaseProxy::s_element("DATABASEPROXY", &PSSG::PObject::s_create<urmDatabaseProxy>,
                                           &PSSG::PObject::s_element, nullptr, 0, 0);

urmDatabaseProxy::urmDatabaseProxy(PSSG::PDatabase* database, const char* name)
    : PSSG::PObject(database, name), m_manager(&urmResourceManager::s_utilityResourceManager)
{
}

const PSSG::PElement* urmDatabaseProxy::getElement() const { return &s_element; }

bool urmDatabaseProxy::isTypeOf(const PSSG::PElement* type) const
{
    return type != nullptr && s_element.isTypeOf(type);
}

bool urmDatabaseProxy::registerElementTypes()
{
    PSSG::PElement::s_register(s_element);
    return true;
}

urmDatabaseProxy* urmDatabaseProxy::addReference()
{
    m_referenceCount.fetch_add(1, std::memory_order_acq_rel);
    return this;
}

void urmDatabaseProxy::releaseReference() { m_referenceCount.fetch_sub(1, std::memory_order_acq_rel); }

void urmDatabaseProxy::releaseWanted()
{
    // A failed exchange reloads count, so the test against 0 is repeated on the fresh value. Two
    // releases racing on a count of 1 leave 0, not -1: the loser sees 0 and stops.
    int32_t count = m_wantedCount.load(std::memory_order_acquire);
    while (count > 0 && !m_wantedCount.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel))
    {
    }
}

uint32_t urmDatabaseProxy::getCurrentDatabaseId() const
{
    ProxyLockHold hold;
    // Ids are appended as loads finish, so the last one is the newest. 0 stands for no database,
    // which is why startLoad and onLoadFinished never record an id of 0.
    return m_databaseIds.size() != 0 ? m_databaseIds[m_databaseIds.size() - 1] : 0;
}

void urmDatabaseProxy::getDatabaseIds(CommonCore::tvVector<uint32_t>& ids) const
{
    ProxyLockHold hold;
    // Appends without clearing ids first, so a caller can gather several entries into one vector.
    for (uint32_t i = 0; i < m_databaseIds.size(); ++i)
        ids.push_back(m_databaseIds[i]);
}

void urmDatabaseProxy::appendDatabaseId(uint32_t id)
{
    ProxyLockHold hold;
    m_databaseIds.push_back(id);
}

bool urmDatabaseProxy::isLoading() const
{
    ProxyLockHold hold;
    return m_loadRecord != nullptr;
}

void urmDatabaseProxy::startLoad(urmLoadOperation* operation, int32_t priority, bool readFlag)
{
    ProxyLockHold hold;
    // With an id already recorded there is nothing to load, and operation gets no item from this
    // entry.
    if (m_databaseIds.size() != 0 || operation == nullptr)
        return;
    urmLoader* loader = m_manager->getLoader();
    if (loader == nullptr)
        return;
    // A load under way is joined, not repeated: operation becomes one more requester of the same
    // record.
    if (m_loadRecord != nullptr)
    {
        loader->addRequester(m_loadRecord, operation, priority);
        operation->addItem(m_loadRecord, this);
        return;
    }
    urmLoadRecord* record = nullptr;
    uint32_t databaseId = 0;
    const PSSG::PResult result =
        loader->startLoad(&record, &databaseId, getName(), nullptr, priority, operation, readFlag, true);
    // The database exists already, so its id is recorded directly. No load record is kept,
    // isLoading stays false and no onLoadFinished is needed.
    if (result == PSSG::PE_RESULT_OBJECT_OF_SAME_NAME_EXISTS)
    {
        if (databaseId != 0)
            m_databaseIds.push_back(databaseId);
        return;
    }
    // Keeps the record that onLoadFinished will compare against. Any other outcome leaves the
    // entry unchanged, so a later startLoad tries again.
    if (result == PSSG::PE_RESULT_NO_ERROR && record != nullptr)
    {
        m_loadRecord = record;
        operation->addItem(record, this);
    }
}

void urmDatabaseProxy::onLoadFinished(urmLoadRecord* record)
{
    ProxyLockHold hold;
    // The first matching call clears m_loadRecord, so a repeated or outdated notification stops
    // here and cannot add an id twice.
    if (record == nullptr || record != m_loadRecord)
        return;
    m_loadRecord = nullptr;
    urmLoader* loader = m_manager->getLoader();
    // A failed load deleted its database: recording its id would hand out a
    // dead id and keep the file from ever loading again.
    if (loader == nullptr || loader->hasFailed(record))
        return;
    const uint32_t id = loader->getDatabaseId(record);
    if (id != 0)
        m_databaseIds.push_back(id);
}

void urmDatabaseProxy::startUnload(urmUnloadOperation* operation)
{
    ProxyLockHold hold;
    // The caller must have dropped its own wanted count first, or the count cannot reach 0 and
    // nothing is released.
    if (getWantedCount() == 0)
        releaseDatabasesLocked(operation);
}

void urmDatabaseProxy::releaseDatabases()
{
    ProxyLockHold hold;
    releaseDatabasesLocked(nullptr);
}

// The caller must hold the proxy lock, as startUnload and releaseDatabases do.
void urmDatabaseProxy::releaseDatabasesLocked(urmUnloadOperation* operation)
{
    urmLoader* loader = m_manager->getLoader();
    if (loader != nullptr)
    {
        for (uint32_t i = 0; i < m_databaseIds.size(); ++i)
        {
            // Reset for each id, so that a release giving no record is skipped instead of handing
            // on the previous one.
            urmUnloadRecord* record = nullptr;
            loader->releaseDatabase(&record, m_databaseIds[i], nullptr);
            if (record == nullptr)
                continue;
            if (operation != nullptr)
                operation->addItem(record);
            else
                loader->releaseUnloadRecord(record);
        }
    }
    // With the ids gone, getCurrentDatabaseId gives 0 and startLoad may load the file again.
    m_databaseIds.clear();
}

} // namespace Tarvel
