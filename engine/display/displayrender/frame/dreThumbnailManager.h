// dreThumbnailManager.h
// The thumbnail manager (save-game and editor thumbnails): a per-frame update
// that finishes pending captures. Main thread only.
#pragma once

namespace Tarvel
{
class dreThumbnailManager
{
public:
    // The manager of the process (not owned), or null.
    static inline dreThumbnailManager* s_instance = nullptr;

    virtual ~dreThumbnailManager() = default;
    virtual void update() {}
};

} // namespace Tarvel
