// dreScreenshotHelper.h
// The render manager's pending screenshot request and its asynchronous
// capture helper, which copies a frame's final image into a caller's texture
// (the save game's thumbnail) without stalling the frame. Arming and the
// requests run on the main thread.
#pragma once

#include "common/commoncore/tvString.h"

#include <cstdint>

namespace PSSG
{
class PCamera;
class PReadBackRequest;
class PRenderInterface;
class PRenderTarget;
class PTexture;
} // namespace PSSG

namespace Tarvel
{
class urmResourceContext;

// A request to save the image of a coming frame (or to fill a texture).
class dreScreenshotRequest
{
public:
    enum Kind : int32_t
    {
        KIND_PNG = 0,
        KIND_PNG_BUFFER_3D = 1,
        KIND_EXR = 2,
    };
    using DoneCallback = void (*)(void* data);

    virtual ~dreScreenshotRequest() = default;

    // Pending while it names a file or a texture and its frame has not yet
    // passed frameCounter.
    bool isPending(uint64_t frameCounter) const
    {
        return (m_targetTexture != nullptr || !m_fileName.empty()) && m_targetFrame >= frameCounter;
    }

    CommonCore::tvString m_fileName;
    CommonCore::tvString m_folder;
    PSSG::PTexture* m_targetTexture = nullptr; // not owned
    uint64_t m_targetFrame = 0;
    int32_t m_kind = KIND_PNG;
    DoneCallback m_onDone = nullptr;
    void* m_onDoneData = nullptr;
};

class dreScreenshotHelper
{
public:
    enum State : int32_t
    {
        STATE_IDLE = 0,
        STATE_ARMED = 1,
        STATE_CAPTURE = 2,
        STATE_WAITING = 3,
        STATE_FINISHING = 4,
    };

    dreScreenshotHelper() = default;
    // Drops a copy still on its way.
    virtual ~dreScreenshotHelper();
    dreScreenshotHelper(const dreScreenshotHelper&) = delete;
    dreScreenshotHelper& operator=(const dreScreenshotHelper&) = delete;

    // The blit's shader file joins the "engine" resource context (none while
    // the capture step is not drawn).
    void bindResources(urmResourceContext* context);
    // On the main thread once start-up has completed; 0.
    int32_t init(PSSG::PRenderInterface* device);
    // An idle helper takes the texture and is armed; an armed or running one
    // ignores the call.
    void arm(PSSG::PTexture* texture);
    bool isBusy() const { return m_state != STATE_IDLE; }
    int32_t getState() const { return m_state; }
    PSSG::PTexture* getTarget() const { return m_target; }
    // One frame of a capture, while busy, under the render-context lock:
    // armed -> capture (a frame of delay); capture: starts the device's
    // asynchronous copy of source (the frame's final image, drawn with
    // view) into the target -> waiting; waiting -> finishing (a frame for
    // the copy); finishing: completes the copy into the texture, forgets
    // the target -> idle. A copy the device cannot start (no device, sizes
    // or formats that differ) leaves the texture as it was: the capture
    // still ends, so whoever waits for it is never left waiting.
    void step(PSSG::PRenderInterface* device, PSSG::PRenderTarget* source, const PSSG::PCamera& view);

private:
    PSSG::PTexture* m_target = nullptr; // not owned
    int32_t m_state = STATE_IDLE;
    PSSG::PReadBackRequest* m_copy = nullptr; // owned while waiting
};

} // namespace Tarvel
