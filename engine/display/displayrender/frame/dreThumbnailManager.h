// dreThumbnailManager.h
// The thumbnail manager: makes the small textures that asynchronous
// captures fill (the save game's thumbnail), each in a run-time database of
// its own that the dynamic resource manager keeps until it is given back
// or the manager is destroyed. Created at start-up among the application's
// managers and destroyed at shut-down. Main thread, except where noted.
#pragma once

#include "common/commoncore/tvExport.h"
#include "engine/world/worldcore/wcoDynamicResourceManager.h"

#include <cstdint>

namespace PSSG
{
class PDatabase;
class PTexture;
} // namespace PSSG

namespace Tarvel
{
class TV_EXPORT dreThumbnailManager : public wcoDynamicResourceManager
{
public:
    // The size the save game asks for.
    static constexpr uint32_t c_saveWidth = 320;
    static constexpr uint32_t c_saveHeight = 176;
    // Marks a texture as a generated thumbnail.
    static constexpr uint32_t c_thumbnailTextureFlag = 4;

    // The manager of the process (owned through s_create / s_destroy), or
    // null.
    static inline dreThumbnailManager* s_instance = nullptr;
    static dreThumbnailManager* s_create();
    // Unloads the databases it still holds.
    static void s_destroy();

    ~dreThumbnailManager() override = default;
    // The per-frame step of the application: nothing is left to finish.
    virtual void update() {}

    // A new database holding one texture of that size (lr8g8b8a8un, one
    // level, flag c_thumbnailTextureFlag): the database's id, or 0 when no
    // database or texture can be made or sized (nothing is kept then).
    uint32_t createThumbnailTexture(uint32_t width, uint32_t height);
    // The thumbnail texture of database (the caller holds its lock), or
    // null.
    static PSSG::PTexture* s_getThumbnailTexture(const PSSG::PDatabase* database);
};

} // namespace Tarvel
