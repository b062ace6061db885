// urmPipelineLoader.cpp
#include "common/utility/urmPipelineLoader.h"

#include "common/utility/urmLoadingPipeline.h"
#include "scenegraph/PSSGDatabase.h"
#include "scenegraph/PSSGLinkResolver.h"

namespace Tarvel
{
// Serves the loader calls through the link resolvers. Loads and their requesters are passed on to
// urmLinkResolver, and the state of a load is read from its record. Unloads go to
// PSSG::PLinkResolver from within releaseDatabase and yield no record, so the two calls that take
// an unload record have nothing to do.
urmPipelineLoader urmPipelineLoader::s_instance;

PSSG::PResult urmPipelineLoader::initialize()
{
    return urmLinkResolver::isInitialized() ? PSSG::PE_RESULT_NO_ERROR : urmLinkResolver::initialize();
}

void urmPipelineLoader::terminate() { urmLinkResolver::terminate(); }

PSSG::PResult urmPipelineLoader::startLoad(urmLoadRecord** record, uint32_t* databaseId, const char* name,
                                           const char* databaseName, int32_t priority, const void* requester,
                                           bool readFlag, bool bindWhenLinked)
{
    urmLoadRequest request;
    request.m_outRecord = record;
    request.m_outDatabaseId = databaseId;
    // Points at this call's own parameter, so the pointer is good only until startLoad returns.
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

// The acquire load pairs with a release store: a caller that sees true also sees what the loading
// thread wrote before it. Ask this before relying on hasFailed.
bool urmPipelineLoader::isDone(const urmLoadRecord* record) { return record->m_done.load(std::memory_order_acquire); }

bool urmPipelineLoader::hasFailed(const urmLoadRecord* record)
{
    return record->m_failed.load(std::memory_order_acquire);
}

uint32_t urmPipelineLoader::getDatabaseId(const urmLoadRecord* record) { return record->m_databaseId; }

// Reports no error and a null record whether the database was unloaded or left alone, so the
// result does not tell which. A caller that keeps only non-null records, as
// urmTextureStreamingContext::release does, has nothing to poll.
PSSG::PResult urmPipelineLoader::releaseDatabase(urmUnloadRecord** out, uint32_t databaseId,
                                                 urmUnloadRecord* /*waiter*/)
{
    if (out != nullptr)
        *out = nullptr;
    // A load still under way keeps its database; the link resolver refuses
    // pinned databases and those that others link into.
    if (urmLinkResolver::isInitialized() && urmLinkResolver::findLoading(databaseId) != nullptr)
        return PSSG::PE_RESULT_NO_ERROR;
    // The link resolver's own unload ignores the pinned flag; pinned
    // databases belong to whoever pinned them.
    const PSSG::PDatabase* database = PSSG::PLinkResolver::findDatabase(databaseId);
    // An id without a database, such as one unloaded earlier, ends here too and is no error.
    if (database == nullptr || database->isPinned())
        return PSSG::PE_RESULT_NO_ERROR;
    PSSG::PLinkResolver::unload(databaseId);
    return PSSG::PE_RESULT_NO_ERROR;
}

bool urmPipelineLoader::isUnloadDone(const urmUnloadRecord* /*record*/) { return true; }

void urmPipelineLoader::releaseUnloadRecord(urmUnloadRecord* /*record*/) {}

} // namespace Tarvel
