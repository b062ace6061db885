// urmResourceOperations.cpp
#include "common/utility/urm/urmResourceOperations.h"

#include "common/commoncore/tvCrt.h"
#include "common/utility/urm/urmDatabaseProxy.h"
#include "common/utility/urm/urmLoader.h"
#include "common/utility/urm/urmResourceManager.h"
#include "scenegraph/core/PSSGLinkResolver.h"

namespace Tarvel
{
// Waits for records that a loader is already working on and then settles ownership: a load hands
// its finished record to the entry that asked for it, an unload gives its record references back.
// Records are gathered through addItem before run, and the destructors return what run did not get
// to. Constructor and destructor also keep the manager's count of live operations. run ends by
// marking the context loaded or idle under its lock, if the id still finds one. The two free
// functions load a single extra copy under a name not yet taken, blocking the caller.
urmLoadOperation::urmLoadOperation(urmResourceManager& manager, uint32_t contextId)
    : uthAsyncOperation("LoadOperation"), m_manager(manager), m_contextId(contextId)
{
    m_flag = 0;
    m_manager.m_liveOperations.fetch_add(1, std::memory_order_acq_rel);
}

urmLoadOperation::~urmLoadOperation()
{
    // Items that run never reached (its thread could not start): the entry
    // references go back; the records stay requested, since their entries
    // still point at them.
    for (uint32_t i = m_processed; i < m_items.size(); ++i)
        m_items[i].proxy->releaseReference();
    m_manager.m_liveOperations.fetch_sub(1, std::memory_order_acq_rel);
}

void urmLoadOperation::addItem(urmLoadRecord* record, urmDatabaseProxy* proxy)
{
    // The reference keeps a purge from deleting the entry while this
    // operation still has to report the load to it.
    m_items.push_back({record, proxy->addReference()});
}

int32_t urmLoadOperation::run()
{
    int32_t result = 0;
    urmLoader* loader = m_manager.getLoader();
    // Without a loader no record can be waited for, so the entry references go back at once.
    // Counting all items as processed keeps the destructor from releasing them a second time.
    if (loader == nullptr)
        m_processed = m_items.size();
    for (uint32_t i = 0; i < m_items.size() && loader == nullptr; ++i)
        m_items[i].proxy->releaseReference();
    for (uint32_t i = 0; i < m_items.size() && loader != nullptr; ++i)
    {
        urmLoadRecord* record = m_items[i].record;
        while (!loader->waitDone(record, c_urmOperationPollMs))
        {
        }
        if (loader->hasFailed(record))
            result = 1;
        // The entry takes the result while our reference still keeps it alive, then the reference
        // goes. The requester is removed last because the record is read up to this point.
        m_items[i].proxy->onLoadFinished(record);
        m_items[i].proxy->releaseReference();
        m_processed = i + 1;
        loader->removeRequester(record, this);
    }
    if (urmResourceContext* context = m_manager.lockContext(m_contextId))
    {
        context->setLoaded();
        m_manager.unlockContext(context);
    }
    return result;
}

urmUnloadOperation::urmUnloadOperation(urmResourceManager& manager, uint32_t contextId)
    : uthAsyncOperation("UnloadOperation"), m_manager(manager), m_contextId(contextId)
{
    m_flag = 0;
    m_manager.m_liveOperations.fetch_add(1, std::memory_order_acq_rel);
}

urmUnloadOperation::~urmUnloadOperation()
{
    if (urmLoader* loader = m_manager.getLoader())
    {
        for (uint32_t i = 0; i < m_items.size(); ++i)
            loader->releaseUnloadRecord(m_items[i]);
    }
    m_manager.m_liveOperations.fetch_sub(1, std::memory_order_acq_rel);
}

void urmUnloadOperation::addItem(urmUnloadRecord* record) { m_items.push_back(record); }

int32_t urmUnloadOperation::run()
{
    if (urmLoader* loader = m_manager.getLoader())
    {
        for (uint32_t i = 0; i < m_items.size(); ++i)
        {
            while (!loader->waitUnloadDone(m_items[i], c_urmOperationPollMs))
            {
            }
            loader->releaseUnloadRecord(m_items[i]);
        }
    }
    // The references are already given back, so the list must be empty before the destructor walks
    // it again.
    m_items.clear();
    if (urmResourceContext* context = m_manager.lockContext(m_contextId))
    {
        context->setIdle();
        m_manager.unlockContext(context);
    }
    return 0;
}

void urmMakeUniqueName(const char* base, CommonCore::tvString& out)
{
    const char* text = base != nullptr ? base : "";
    out = text;
    char buffer[1024];
    // The plain name is tried first. With "a" and "a1" both taken, the loop tests "a", "a1" and
    // "a2" and stops with out = "a2".
    for (int32_t i = 1; PSSG::PLinkResolver::findDatabaseIdByName(out.c_str()) != 0; ++i)
    {
        CommonCore::tvSnprintf(buffer, sizeof(buffer), "%s%i", text, i);
        out = buffer;
    }
}

PSSG::PResult urmLoadUniqueCopy(uint32_t& databaseId, const char* file, const void* requester)
{
    databaseId = 0;
    if (file == nullptr || file[0] == '\0')
        return PSSG::PE_RESULT_EMPTY_ARGUMENT;
    urmLoader* loader = urmResourceManager::s_utilityResourceManager.getLoader();
    if (loader == nullptr)
        return PSSG::PE_RESULT_FEATURE_NOT_AVAILABLE;
    CommonCore::tvString name;
    urmMakeUniqueName(file, name);
    urmLoadRecord* record = nullptr;
    const PSSG::PResult started =
        loader->startLoad(&record, &databaseId, file, name.c_str(), 1, requester, false, false);
    if (record == nullptr)
        return started;
    while (!loader->waitDone(record, c_urmUniqueCopyPollMs))
    {
    }
    const bool failed = loader->hasFailed(record);
    // The id has to be read before removeRequester gives up our claim on the record. After a
    // failed load the caller gets 0, whatever startLoad wrote there.
    databaseId = failed ? 0 : loader->getDatabaseId(record);
    loader->removeRequester(record, requester);
    return failed ? PSSG::PE_RESULT_UNKNOWN_ERROR : PSSG::PE_RESULT_NO_ERROR;
}

} // namespace Tarvel
