// dreScreenshotHelper.h
// The render manager's pending screenshot request and its asynchronous
// capture helper, which copies a frame's final image into a caller's texture
// (the save game's thumbnail) without stalling the frame: the image is
// cropped to the texture's aspect ratio, scaled into a render target of the
// texture's size by a blit and read back into the texture two frames later.
// Arming and the requests run on the main thread; the capture step runs in
// the frame's post-process task under the render-context lock.
#pragma once

#include "common/commoncore/tvExport.h"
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
class dreFullscreenPass;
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
    // Holds a file name or a texture, pending or due.
    bool isSet() const { return m_targetTexture != nullptr || !m_fileName.empty(); }
    // Forgets what the request names (the callback stays for the next one).
    void clear()
    {
        m_fileName = CommonCore::tvString();
        m_folder = CommonCore::tvString();
        m_targetTexture = nullptr;
        m_restoresRenderRatio = false;
    }

    CommonCore::tvString m_fileName;
    CommonCore::tvString m_folder;
    PSSG::PTexture* m_targetTexture = nullptr; // not owned
    uint64_t m_targetFrame = 0;
    int32_t m_kind = KIND_PNG;
    DoneCallback m_onDone = nullptr;
    void* m_onDoneData = nullptr;
    // Set when the request changed the render ratio: the previous ratio
    // comes back once the request is served.
    bool m_restoresRenderRatio = false;
};

class TV_EXPORT dreScreenshotHelper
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
    // The blit and the render target it draws into.
    static constexpr const char* c_blitFile = "pp_blit.pgz";
    static constexpr const char* c_blitTechnique = "BlitScreenshot";
    static constexpr const char* c_renderTargetName = "dreAsyncScreenshotHelper_renderTarget";

    // The part of a source image that keeps the target's aspect ratio,
    // centred: columns ox .. ox + cw - 1 and lines oy .. oy + ch - 1, and
    // the blit's "g_scaleAndOffset" (cw / sw, ch / sh, ox / sw, oy / sh).
    struct Crop
    {
        uint32_t m_width = 0;
        uint32_t m_height = 0;
        uint32_t m_x = 0;
        uint32_t m_y = 0;
        float m_scaleAndOffset[4] = {1.0f, 1.0f, 0.0f, 0.0f};
    };
    // A source wider than the target keeps its full height, any other its
    // full width. All zero sizes give the whole source (a full-image blit).
    static Crop s_computeCrop(uint32_t sourceWidth, uint32_t sourceHeight, uint32_t targetWidth, uint32_t targetHeight);

    // The temporary texture of a file request.
    static constexpr const char* c_temporaryTextureName = "dreScreenshotHelperTextureTemp";
    // Copies source into texture (same size, and a format the device reads
    // back into it) at once, under the render-context lock. 0; 1 without a
    // device, source or texture; 9 when the copy cannot be made or read.
    static int32_t s_copyRenderTarget(PSSG::PRenderInterface* device, PSSG::PRenderTarget* source,
                                      PSSG::PTexture* texture);
    // Copies source into a temporary texture of its size and format made in
    // database databaseId and writes it as a PNG file at path (through the
    // atomic writer) after making folder and its parents when missing; the
    // texture is deleted again. 0, the copy's failure, 10 when the folder
    // cannot be made, 11 when the file cannot be written, or the PNG
    // writer's failure (the old file, if any, stays then).
    static int32_t s_saveRenderTargetAsPNG(PSSG::PRenderInterface* device, PSSG::PRenderTarget* source,
                                           uint32_t databaseId, const char* folder, const char* path);

    dreScreenshotHelper();
    // Drops a copy still on its way and the capture's render target.
    virtual ~dreScreenshotHelper();
    dreScreenshotHelper(const dreScreenshotHelper&) = delete;
    dreScreenshotHelper& operator=(const dreScreenshotHelper&) = delete;

    // The blit's shader file joins the resource context.
    void bindResources(urmResourceContext* context);
    // On the main thread once start-up has completed: the blit's instances.
    // 0, or the blit's failure (the capture then copies an unfilled target).
    int32_t init(PSSG::PRenderInterface* device);
    // An idle helper takes the texture and is armed; an armed or running one
    // ignores the call.
    void arm(PSSG::PTexture* texture);
    bool isBusy() const { return m_state != STATE_IDLE; }
    int32_t getState() const { return m_state; }
    PSSG::PTexture* getTarget() const { return m_target; }
    // The capture's render target while one runs (owned by the target
    // texture's database), else null.
    PSSG::PRenderTarget* getRenderTarget() const { return m_renderTarget; }
    dreFullscreenPass* getBlit() const { return m_blit; }
    // One frame of a capture, while busy, under the render-context lock:
    // armed -> capture (a frame of delay); capture: blits the crop of
    // source (the frame's final image, drawn with view) into a render target
    // of the texture's size in the texture's database and starts the
    // device's asynchronous copy of it into the texture -> waiting; waiting
    // -> finishing (a frame for the copy); finishing: completes the copy,
    // deletes the render target, forgets the texture -> idle. A capture
    // that cannot be made (no device, source or texture, a render target
    // that cannot be created) leaves the texture as it was: it still ends,
    // so whoever waits for it is never left waiting.
    void step(PSSG::PRenderInterface* device, PSSG::PRenderTarget* source, const PSSG::PCamera& view);

private:
    // State 2's work; false when nothing could be drawn.
    bool capture(PSSG::PRenderInterface* device, PSSG::PRenderTarget* source, const PSSG::PCamera& view);
    // Removes the render target from its database and deletes it.
    void dropRenderTarget();

    PSSG::PTexture* m_target = nullptr;            // not owned
    PSSG::PRenderTarget* m_renderTarget = nullptr; // owned while a capture runs
    uint32_t m_renderTargetDatabase = 0;
    dreFullscreenPass* m_blit = nullptr; // owned
    int32_t m_state = STATE_IDLE;
    PSSG::PReadBackRequest* m_copy = nullptr; // owned while waiting
};

} // namespace Tarvel
