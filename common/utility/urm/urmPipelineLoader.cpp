// urmPipelineLoader.cpp
#include "common/utility/urm/urmPipelineLoader.h"

#include "common/utility/urm/urmLoadingPipeline.h"

namespace Tarvel
{
// Forwards the resource manager's loader calls to the static urmLinkResolver and keeps no state of
// its own; only the queries on a load record read that record directly. A load runs from startLoad
// through isDone or waitDone to hasFailed and getDatabaseId, and ends when removeRequester gives
// the reference back. An unload runs likewise from releaseDatabase to releaseUnloadRecord.
urmPipelineLoader urmPipelineLoader::s_instance;

PSSG::PResult urmPipelineLoader::initialize()
{
    // A repeated call succeeds without creating the locks again.
    return urmLinkResolver::isInitialized() ? PSSG::PE_RESULT_NO_ERROR : urmLinkResolver::initialize();
}

void urmPipelineLoader::terminate() { urmLinkResolver::terminate(); }

PSSG::PResult urmPipelineLoader::startLoad(urmLoadRecord** record, uint32_t* databaseId, const char* name,
                                           const char* databaseName, int32_t priority, const void* requester,
                                           bool readFlag, bool bindWhenLinked)
{
    // m_file and m_parent stay null, so the file is built from the name and the load counts as a
    // top-level hold, which releaseDatabase later drops.
    urmLoadRequest request;
    request.m_outRecord = record;
    request.m_outDatabaseId = databaseId;
    // Points at this call's own parameter, so the address is valid only until this function
    // returns.
    request.m_priority = &priority;
    request.m_fileName = name;
    request.m_databaseName = databaseName;
    request.m_requester = requester;
    request.m_readFlag = readFlag;
    request.m_bindWhenLinked = bindWhenLinked;
    return urmLinkResolver::startLoad(request);
}

void urmPipelineLoader::addRequester(urmLoadRecord* record, const void* requester, int32_t priority)
{
    urmLinkResolver::addRequester(record, requester, priority);
}

void urmPipelineLoader::removeRequester(urmLoadRecord* record, const void* requester)
{
    urmLinkResolver::removeRequester(record, requester);
}

// The acquire pairs with the flag being set last: a thread that sees true also sees the failure
// flag and the id written before it.
bool urmPipelineLoader::isDone(const urmLoadRecord* record) { return record->m_done.load(std::memory_order_acquire); }

bool urmPipelineLoader::hasFailed(const urmLoadRecord* record)
{
    // Conclusive only once isDone has returned true; until then false may just mean still loading.
    return record->m_failed.load(std::memory_order_acquire);
}

uint32_t urmPipelineLoader::getDatabaseId(const urmLoadRecord* record) { return record->m_databaseId; }

PSSG::PResult urmPipelineLoader::releaseDatabase(urmUnloadRecord** out, uint32_t databaseId, urmUnloadRecord* waiter)
{
    return urmLinkResolver::releaseDatabase(out, databaseId, waiter);
}

bool urmPipelineLoader::isUnloadDone(const urmUnloadRecord* record) { return urmLinkResolver::isUnloadDone(record); }

void urmPipelineLoader::releaseUnloadRecord(urmUnloadRecord* record) { urmLinkResolver::releaseUnloadRecord(record); }

bool urmPipelineLoader::waitDone(const urmLoadRecord* record, uint32_t milliseconds)
{
    return urmLinkResolver::waitDone(record, milliseconds);
}

bool urmPipelineLoader::waitUnloadDone(const urmUnloadRecord* record, uint32_t milliseconds)
{
    return urmLinkResolver::waitUnloadDone(record, milliseconds);
}

} // namespace Tarvel
