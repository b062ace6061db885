// aprSaveThumbnail.cpp
#include "engine/appli/aprSaveThumbnail.h"

#include "common/commoncore/tvError.h"
#include "engine/display/displayrender/frame/dreRenderManager.h"
#include "engine/display/displayrender/frame/dreThumbnailManager.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkResolver.h"

namespace Tarvel
{

// Creates a thumbnail texture, has the renderer fill it asynchronously and hands its database back
// afterwards. start keeps the database id and the event only when the capture was accepted, so the
// two members are set and cleared together. wait watches that event, and release asks it with no
// waiting time whether the capture has ended.
aprSaveThumbnail::~aprSaveThumbnail() { release(); }

bool aprSaveThumbnail::start()
{
    release();
    dreThumbnailManager* thumbnails = dreThumbnailManager::s_instance;
    dreRenderManager* renderer = dreRenderManager::s_instance;
    if (thumbnails == nullptr || renderer == nullptr)
        return false;
    const uint32_t id =
        thumbnails->createThumbnailTexture(dreThumbnailManager::c_saveWidth, dreThumbnailManager::c_saveHeight);
    if (id == 0)
        return false;
    PSSG::PTexture* texture = nullptr;
    {
        // The inner scope ends the write lock before the capture is requested and before the
        // database can be released.
        PSSG::PDatabaseWriteLock lock(id, false);
        texture = dreThumbnailManager::s_getThumbnailTexture(lock.getDatabase());
    }
    Platform::plHandle event = nullptr;
    const int32_t result = texture != nullptr ? renderer->requestAsyncCapture(texture, event) : -1;
    // A capture without an event counts as failed, since wait could not tell when it ends.
    if (result != 0 || event == nullptr)
    {
        TV_WARNING_MSG("Save: no thumbnail for this save (capture result %d)", int(result));
        (void)thumbnails->releaseDatabase(id);
        return false;
    }
    m_databaseId = id;
    m_event = event;
    return true;
}

bool aprSaveThumbnail::wait(uint32_t milliseconds) const
{
    return m_event != nullptr && Platform::plWaitForObject(m_event, milliseconds) == Platform::plWaitResult::Signaled;
}

void aprSaveThumbnail::release()
{
    // A capture still running draws into the database: it stays with the
    // manager, which unloads it when it is destroyed.
    if (m_databaseId != 0 && m_event != nullptr && !wait(0))
        TV_WARNING_MSG("Save: the thumbnail database %u is kept until shut-down: its capture has not ended",
                       unsigned(m_databaseId));
    else if (m_databaseId != 0 && dreThumbnailManager::s_instance != nullptr)
        (void)dreThumbnailManager::s_instance->releaseDatabase(m_databaseId);
    // Clearing both makes a second release do nothing, so the destructor may follow an explicit
    // call.
    m_databaseId = 0;
    m_event = nullptr;
}

} // namespace Tarvel
