// dreThumbnailManager.cpp
#include "engine/display/displayrender/frame/dreThumbnailManager.h"

#include "common/commoncore/tvCrt.h"
#include "common/commoncore/tvError.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/render/PSSGTexture.h"

#include <new>

namespace Tarvel
{
namespace
{
// Each thumbnail database holds one texture of this name.
constexpr const char* c_textureName = "dreThumbnailManager_texture";
} // namespace

// Asking again returns the manager already made, so repeated calls never make a second one. The
// nothrow new leaves s_instance null when memory runs out, so a caller can get null and a later
// call tries again.
dreThumbnailManager* dreThumbnailManager::s_create()
{
    if (s_instance == nullptr)
        s_instance = new (std::nothrow) dreThumbnailManager();
    return s_instance;
}

void dreThumbnailManager::s_destroy()
{
    // Deleting null does nothing, so a destroy without a create is harmless. Clearing the pointer
    // afterwards lets s_create make a new manager.
    delete s_instance;
    s_instance = nullptr;
}

uint32_t dreThumbnailManager::createThumbnailTexture(uint32_t width, uint32_t height)
{
    const uint32_t id = createDatabase();
    if (id == 0)
        return 0;
    PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
    {
        // The inner scope ends the write lock before releaseDatabase is called on the same id
        // below.
        PSSG::PDatabaseWriteLock lock(id, false);
        PSSG::PDatabase* database = lock.getDatabase();
        auto* texture = database != nullptr ? static_cast<PSSG::PTexture*>(database->createAndAddObject(
                                                  &PSSG::PTexture::s_element, c_textureName, &result))
                                            : nullptr;
        if (texture != nullptr)
        {
            // A zero side, such as 320 x 0, is turned into an error here without asking the
            // texture to size itself.
            result = width != 0 && height != 0
                         ? texture->setSizeAndFormat(width, height, PSSG::PTexture::PE_TEXEL_FORMAT_LIN_R8G8B8A8_UNORM,
                                                     1, false)
                         : PSSG::PE_RESULT_INVALID_ARGUMENT;
            if (result == PSSG::PE_RESULT_NO_ERROR)
                texture->changeTextureFlags(0, c_thumbnailTextureFlag);
            else
            {
                // The texture leaves the database before it is deleted, so the database keeps no
                // pointer to freed memory.
                database->removeObject(texture);
                delete texture;
            }
        }
        else if (result == PSSG::PE_RESULT_NO_ERROR)
            result = PSSG::PE_RESULT_OUT_OF_MEMORY;
    }
    if (result != PSSG::PE_RESULT_NO_ERROR)
    {
        TV_ERROR_MSG("Thumbnails: no %u x %u texture can be made (result %d)", unsigned(width), unsigned(height),
                     int(result));
        (void)releaseDatabase(id);
        return 0;
    }
    return id;
}

PSSG::PTexture* dreThumbnailManager::s_getThumbnailTexture(const PSSG::PDatabase* database)
{
    PSSG::PObject* object = database != nullptr ? database->link(c_textureName) : nullptr;
    // The link goes by name alone, so the type is checked before the cast.
    return object != nullptr && object->isTypeOf(&PSSG::PTexture::s_element) ? static_cast<PSSG::PTexture*>(object)
                                                                             : nullptr;
}

} // namespace Tarvel
