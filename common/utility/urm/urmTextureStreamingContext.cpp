/*
 * Streams textures from databases of their own, from the start of each load to the release.
 * addTexture queues a load request or, for a database already loaded, takes its texture at once.
 * isReady polls the requests and, when all are done, moves their ids and textures into the
 * resources; release hands the ids back to the loader, and isReady then polls the unloads too.
 * m_resources and m_databaseIds grow and empty together, because a request addresses both by one
 * index.
 */
#include "common/utility/urm/urmTextureStreamingContext.h"

#include "common/utility/urm/urmLoader.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/core/PSSGObject.h"
#include "scenegraph/os/PSSGOS.h"

namespace Tarvel
{
namespace
{
class FirstObjectVisitor : public PSSG::PDatabaseObjectVisitor
{
public:
    bool visit(PSSG::PObject* object) override
    {
        m_found = object;
        return false;
    }
    PSSG::PObject* m_found = nullptr;
};
} // namespace

urmTextureStreamingContext::urmTextureStreamingContext(urmLoader& loader) : m_loader(loader) {}

urmTextureStreamingContext::~urmTextureStreamingContext()
{
    // Loads still under way are taken over first, so that their databases
    // are released below like the delivered ones; emptying the resources
    // first would leave those databases loaded for good.
    for (uint32_t i = 0; i < m_loadRequests.size(); ++i)
    {
        const TextureLoadRequest& request = m_loadRequests[i];
        // hasFailed counts only once the load is done. A failed load gets id 0, which release
        // skips; one still running hands over its id, read before removeRequester gives up the
        // record.
        const bool failed = m_loader.isDone(request.m_record) && m_loader.hasFailed(request.m_record);
        const uint32_t id = failed ? 0 : m_loader.getDatabaseId(request.m_record);
        if (request.m_index < m_resources.size())
            m_databaseIds[request.m_index] = id;
        PSSG::PTextureStreamingManager::s_loadsInFlight.fetch_sub(1);
        m_loader.removeRequester(request.m_record, this);
    }
    m_loadRequests.clear();
    release(true);
    for (uint32_t i = 0; i < m_unloadRequests.size(); ++i)
        m_loader.releaseUnloadRecord(m_unloadRequests[i].m_record);
    m_unloadRequests.clear();
}

// Mode 3 takes the second file only when m_streamingState is neither 0 nor 1: state 2 gives
// m_secondStreamingFileName, state 1 the same file as modes 1 and 2. An empty name counts as none.
const char* urmTextureStreamingContext::chooseFileName(const PSSG::PStreamedTexture& texture, int32_t mode)
{
    const char* name = nullptr;
    if (mode == 1 || mode == 2)
        name = texture.m_streamingFileName;
    else if (mode == 3)
        name = texture.m_streamingState != 0 && texture.m_streamingState != 1 ? texture.m_secondStreamingFileName
                                                                              : texture.m_streamingFileName;
    return name != nullptr && name[0] != '\0' ? name : nullptr;
}

PSSG::PObject* urmTextureStreamingContext::findFirstTexture(uint32_t databaseId)
{
    if (databaseId == 0)
        return nullptr;
    const PSSG::PElement* type = PSSG::PElement::tokeniseElement("TEXTURE");
    if (type == nullptr)
        return nullptr;
    // The lock lasts only for the search, so the returned object can be used only as long as its
    // database stays loaded.
    PSSG::PDatabaseReadLock lock(databaseId, false);
    PSSG::PDatabase* database = lock.getDatabase();
    if (database == nullptr)
        return nullptr;
    FirstObjectVisitor visitor;
    database->forEachObjectOfType(type, visitor);
    return visitor.m_found;
}

bool urmTextureStreamingContext::addTexture(PSSG::PStreamedTexture* texture, int32_t mode)
{
    if (texture == nullptr || texture->m_receivingTexture == nullptr)
        return false;
    const char* name = chooseFileName(*texture, mode);
    if (name == nullptr)
        return false;
    urmLoadRecord* record = nullptr;
    uint32_t databaseId = 0;
    const PSSG::PResult result =
        m_loader.startLoad(&record, &databaseId, name, nullptr, c_loadPriority, this, false, true);
    if (result == 0 && record != nullptr)
    {
        // The index is taken before the resource is appended: with two resources held, the request
        // stores 2, the slot filled on the next line.
        m_loadRequests.push_back(TextureLoadRequest{record, m_resources.size()});
        m_resources.push_back(PRessource{texture, nullptr});
        m_databaseIds.push_back(0);
        PSSG::PTextureStreamingManager::s_loadsInFlight.fetch_add(1);
        return true;
    }
    // Result 18 brings a usable databaseId and nothing to wait for, so no request is queued.
    if (result == 18)
    {
        m_resources.push_back(PRessource{texture, findFirstTexture(databaseId)});
        m_databaseIds.push_back(databaseId);
        return true;
    }
    return false;
}

void urmTextureStreamingContext::takeOverLoads()
{
    for (uint32_t i = 0; i < m_loadRequests.size(); ++i)
    {
        const TextureLoadRequest& request = m_loadRequests[i];
        if (request.m_index < m_resources.size() && !m_loader.hasFailed(request.m_record))
        {
            const uint32_t id = m_loader.getDatabaseId(request.m_record);
            m_resources[request.m_index].m_loadedTexture = findFirstTexture(id);
            m_databaseIds[request.m_index] = id;
        }
        PSSG::PTextureStreamingManager::s_loadsInFlight.fetch_sub(1);
        m_loader.removeRequester(request.m_record, this);
    }
    m_loadRequests.clear();
}

bool urmTextureStreamingContext::isReady()
{
    bool failed = false;
    for (uint32_t i = 0; i < m_loadRequests.size(); ++i)
    {
        if (!m_loader.isDone(m_loadRequests[i].m_record))
            return false;
        failed = failed || m_loader.hasFailed(m_loadRequests[i].m_record);
    }
    for (uint32_t i = 0; i < m_unloadRequests.size(); ++i)
        if (!m_loader.isUnloadDone(m_unloadRequests[i].m_record))
            return false;
    // Nothing is changed before this point, so after an early false the caller can simply poll
    // again. One failed request sets 0, yet the loads that succeeded are still delivered.
    m_succeeded = failed ? 0 : 1;
    takeOverLoads();
    for (uint32_t i = 0; i < m_unloadRequests.size(); ++i)
        m_loader.releaseUnloadRecord(m_unloadRequests[i].m_record);
    m_unloadRequests.clear();
    // takeOverLoads has emptied the requests, so this release goes through and clears the flag; a
    // later call skips this branch and can answer true.
    if (m_releaseRequested)
    {
        // The unloads just started must finish before the context is ready.
        release(false);
        return false;
    }
    return true;
}

void urmTextureStreamingContext::waitUntilReady()
{
    while (!isReady())
        PSSG::PSSGOS::sleep(c_pollMs);
}

void urmTextureStreamingContext::release(bool force)
{
    if (m_loadRequests.size() != 0 && !force)
    {
        m_releaseRequested = true;
        return;
    }
    for (uint32_t i = 0; i < m_databaseIds.size(); ++i)
    {
        if (m_databaseIds[i] == 0)
            continue;
        urmUnloadRecord* unload = nullptr;
        m_loader.releaseDatabase(&unload, m_databaseIds[i], nullptr);
        if (unload != nullptr)
            m_unloadRequests.push_back(TextureUnloadRequest{unload});
    }
    // With the ids gone, a second release finds nothing, so no database is given back twice.
    m_resources.clear();
    m_databaseIds.clear();
    m_releaseRequested = false;
}

// Textures that cannot start are left out, so resource positions may differ from array positions:
// if the second of three is refused, the third becomes resource 1. The caller owns the returned
// context.
urmTextureStreamingContext* urmTextureStreamingContext::create(urmLoader& loader,
                                                               PSSG::PStreamedTexture* const* textures, uint32_t count,
                                                               int32_t mode)
{
    urmTextureStreamingContext* context = new urmTextureStreamingContext(loader);
    for (uint32_t i = 0; textures != nullptr && i < count; ++i)
        context->addTexture(textures[i], mode);
    if (context->getResourceCount() == 0)
    {
        delete context;
        return nullptr;
    }
    return context;
}

// Does not delete the context. While loads run this only sets the request, and the databases go
// back on a later isReady or in the destructor.
void urmTextureStreamingContext::releaseContext(PSSG::PTextureStreamingContext* context)
{
    if (context != nullptr)
        static_cast<urmTextureStreamingContext*>(context)->release(false);
}

} // namespace Tarvel
