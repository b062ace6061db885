// aprSaveThumbnail.h
// The save game's thumbnail: a 320 x 176 texture from the thumbnail manager
// that the render manager's asynchronous capture fills with the next
// frames' image. The save starts it on the main thread, waits for it on
// its own thread (the capture needs four rendered frames: never wait on the
// main thread) and gives the database back once written. Whenever no
// thumbnail can be had (no manager, no texture, or a capture already
// running for someone else) the save goes on without one.
#pragma once

#include "common/commoncore/tvExport.h"
#include "platform/win32/plHandle.h"

#include <cstdint>

namespace Tarvel
{
class TV_EXPORT aprSaveThumbnail
{
public:
    aprSaveThumbnail() = default;
    // Gives the database back.
    ~aprSaveThumbnail();
    aprSaveThumbnail(const aprSaveThumbnail&) = delete;
    aprSaveThumbnail& operator=(const aprSaveThumbnail&) = delete;

    // Main thread: makes the texture and arms the capture with it. False
    // (nothing kept) when there is no thumbnail for this save.
    bool start();
    // True once the capture has filled the texture; false when none was
    // started or milliseconds passed first.
    bool wait(uint32_t milliseconds) const;
    // The database that holds the texture (0 without a thumbnail).
    uint32_t getDatabaseId() const { return m_databaseId; }
    // Gives the database back to the thumbnail manager; nothing without. A
    // database whose capture has not ended is left to the manager's
    // destruction instead.
    void release();

private:
    uint32_t m_databaseId = 0;
    Platform::plHandle m_event = nullptr; // the render manager's, not owned
};

} // namespace Tarvel
