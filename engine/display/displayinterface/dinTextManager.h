// dinTextManager.h
// On-screen text queued for the current frame: tools and overlays call
// addText with a printer, and the renderer later draws the printer's items in
// queue order. Only the queueing side lives here; the items stay queued until
// the printer's clearFrame.
#pragma once

#include "common/commoncore/tvString.h"
#include "common/commoncore/tvVector.h"

#include <atomic>
#include <cstdint>

namespace Tarvel
{
class uthTask;

// One queued text with everything addText was given.
struct dinTextItem
{
    float m_x = 0.0f;
    float m_y = 0.0f;
    CommonCore::tvString m_text;
    float m_colour[4] = {0, 0, 0, 0};
    int32_t m_value = 0;
    float m_secondColour[4] = {0, 0, 0, 0};
    int32_t m_flag = 0;
    float m_transform[16] = {0};
};

// A text output with one font: its line height and the frame's queue. Any
// thread may queue (a spin lock guards the queue); read the items on the
// thread that draws, after queueing has stopped.
class dinTextPrinter
{
public:
    explicit dinTextPrinter(int32_t lineHeight) : m_lineHeight(lineHeight) {}

    // Height of one line of the printer's font, in screen units.
    int32_t getLineHeight() const { return m_lineHeight; }
    const CommonCore::tvVector<dinTextItem>& getItems() const { return m_items; }
    // Drops the frame's items.
    void clearFrame();
    // Drops them and gives their storage back (a printer that lives as long
    // as the process must not hold engine heap past the engine's shutdown).
    void releaseStorage();

private:
    friend class dinTextManager;
    void lock();
    void unlock();

    int32_t m_lineHeight;
    std::atomic_flag m_spinLock = ATOMIC_FLAG_INIT;
    CommonCore::tvVector<dinTextItem> m_items;
};

class dinTextManager
{
public:
    // Queues one text item on printer for this frame. A null printer or a
    // null or empty text queues nothing. colour and secondColour are RGBA;
    // transform is a 4x4 matrix (16 floats, row-major).
    static void addText(dinTextPrinter* printer, float x, float y, const char* text, const float colour[4],
                        int32_t value, const float secondColour[4], int32_t flag, const float transform[16]);
    // The same on the debug printer, the one the debug overlays share.
    static void addText(float x, float y, const char* text, const float colour[4], int32_t value,
                        const float secondColour[4], int32_t flag, const float transform[16]);
    // The debug overlays' printer (lines c_debugLineHeight units apart);
    // the renderer draws and clears it every frame.
    static dinTextPrinter& s_getDebugPrinter();
    static constexpr int32_t c_debugLineHeight = 18;

    // ---- The frame's text ---------------------------------------------------------
    // The step into the next frame, at the start of the frame's 3-D part.
    static void s_nextFrame();
    static uint32_t s_getFrameCount() { return s_frames.load(std::memory_order_relaxed); }
    // The text tasks of the frame, made after start (not submitted:
    // they follow it): "dinTextGeometryTaskSpawner", its synchronisation
    // and "Render Text Task", which is returned; each runs on a worker
    // thread at the default priority, the last under the render-context
    // lock.
    static uthTask* s_createTextTasks(uthTask* start);

private:
    static inline std::atomic<uint32_t> s_frames{0};
};

} // namespace Tarvel
