// dreScreenshotHelper.cpp
#include "engine/display/displayrender/frame/dreScreenshotHelper.h"

#include "common/commoncore/tvError.h"
#include "common/commoncore/tvTag.h"
#include "engine/appli/amaEnvironmentPC.h"
#include "engine/display/displayrender/draw/dreFullscreenPass.h"
#include "platform/win32/plFile.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/dx11/PSSGDX11CommandList.h"
#include "scenegraph/dx11/PSSGDX11RenderDevice.h"
#include "scenegraph/dx11/PSSGDX11RenderListDraw.h"
#include "scenegraph/dx11/PSSGDX11Texture.h"
#include "scenegraph/extra/PSSGExtraTextureFile.h"
#include "scenegraph/io/PSSGFileStream.h"
#include "scenegraph/os/PSSGOS.h"
#include "scenegraph/os/PSSGStream.h"
#include "scenegraph/render/PSSGEngineConstants.h"
#include "scenegraph/render/PSSGRenderInterface.h"
#include "scenegraph/render/PSSGRenderTarget.h"
#include "scenegraph/render/PSSGTexture.h"
#include "scenegraph/renderdata/PSSGPlatformData.h"
#include "scenegraph/shading/PSSGShaderInstance.h"

#include <new>

namespace Tarvel
{
namespace
{
// A screenshot shows the picture, not what the frame left in its alpha
// channel (often 0, which image viewers would show as transparent).
void makeOpaque(PSSG::PTexture& texture)
{
    // Level 0 is the only level edited. Without texel data there is nothing to change and the
    // texture stays as it is.
    uint8_t* texels = texture.getLevelData(0);
    if (texels == nullptr)
        return;
    // Widened before the multiplication, so that the product of two 32-bit sizes cannot wrap.
    const uint64_t count = uint64_t(texture.getWidth()) * texture.getHeight();
    switch (texture.getTexelFormat())
    {
    case PSSG::PTexture::PE_TEXEL_FORMAT_R10G10B10A2_UNORM:
        // Alpha is the top two bits of each 32-bit texel, so 0xC0 in the fourth byte sets it to
        // its maximum of 3. The OR keeps the six low bits of that byte, which belong to blue.
        for (uint64_t i = 0; i < count; ++i)
            texels[i * 4 + 3] |= 0xC0;
        break;
    case PSSG::PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM:
    case PSSG::PTexture::PE_TEXEL_FORMAT_LIN_R8G8B8A8_UNORM:
        // Here alpha fills the whole fourth byte, so it can be overwritten.
        for (uint64_t i = 0; i < count; ++i)
            texels[i * 4 + 3] = 0xFF;
        break;
    default:
        break;
    }
}
} // namespace

// Compares the two aspect ratios and cuts only the side that is too long. A 1920 x 1080 source for
// a 256 x 256 target has 1.78 against 1: the width becomes 1080, m_x is (1920 - 1080) / 2 = 420,
// and the scale and offset are 0.5625, 1, 0.21875, 0.
dreScreenshotHelper::Crop dreScreenshotHelper::s_computeCrop(uint32_t sourceWidth, uint32_t sourceHeight,
                                                             uint32_t targetWidth, uint32_t targetHeight)
{
    Crop crop;
    crop.m_width = sourceWidth;
    crop.m_height = sourceHeight;
    // Leaves before the divisions below. The offsets and the scale then keep their defaults, which
    // select the full image.
    if (sourceWidth == 0 || sourceHeight == 0 || targetWidth == 0 || targetHeight == 0)
        return crop;
    const float sourceAspect = float(sourceWidth) / float(sourceHeight);
    const float targetAspect = float(targetWidth) / float(targetHeight);
    if (sourceAspect > targetAspect)
    {
        crop.m_width = uint32_t(targetAspect * float(sourceHeight));
        // The halving rounds down, so an odd remainder leaves its extra column on the right.
        crop.m_x = (sourceWidth - crop.m_width) / 2;
    }
    else
    {
        // Never more lines than the source has, whatever the rounding.
        const uint32_t lines = uint32_t(float(sourceWidth) / targetAspect);
        crop.m_height = lines < sourceHeight ? lines : sourceHeight;
        crop.m_y = (sourceHeight - crop.m_height) / 2;
    }
    crop.m_scaleAndOffset[0] = float(crop.m_width) / float(sourceWidth);
    crop.m_scaleAndOffset[1] = float(crop.m_height) / float(sourceHeight);
    crop.m_scaleAndOffset[2] = float(crop.m_x) / float(sourceWidth);
    crop.m_scaleAndOffset[3] = float(crop.m_y) / float(sourceHeight);
    return crop;
}

// Makes the read-back request and completes it within one call, where capture() leaves its request
// in m_copy for a later step.
int32_t dreScreenshotHelper::s_copyRenderTarget(PSSG::PRenderInterface* device, PSSG::PRenderTarget* source,
                                                PSSG::PTexture* texture)
{
    if (device == nullptr || source == nullptr || texture == nullptr)
        return PSSG::PE_RESULT_NULL_POINTER_ARGUMENT;
    PSSG::PRenderContextLock lock(device, PSSG::PSSGOS::getCurrentThreadID());
    PSSG::PReadBackRequest* copy = device->createReadBackRequest(source, texture);
    // The order matters: a null request is not polled, and hasFailed() is asked only once poll()
    // has returned true.
    const bool copied = copy != nullptr && copy->poll(true) && !copy->hasFailed();
    // Deleted before the result is looked at, so the success and the failure path both release it.
    delete copy;
    if (!copied)
    {
        TV_ERROR_MSG("Screenshot: \"%s\" cannot be copied into \"%s\"", source->getName(), texture->getName());
        return PSSG::PE_RESULT_UNKNOWN_ERROR;
    }
    return PSSG::PE_RESULT_NO_ERROR;
}

// After the texture exists, saved carries the first failure: each later step runs only while it is
// 0, and the removal at the end runs in either case.
int32_t dreScreenshotHelper::s_saveRenderTargetAsPNG(PSSG::PRenderInterface* device, PSSG::PRenderTarget* source,
                                                     uint32_t databaseId, const char* folder, const char* path)
{
    if (device == nullptr || source == nullptr || folder == nullptr || path == nullptr)
        return PSSG::PE_RESULT_NULL_POINTER_ARGUMENT;
    PSSG::PTexture* texture = nullptr;
    PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
    {
        // The scope ends the database lock before s_copyRenderTarget takes the render-context
        // lock, so this function does not hold both at once.
        PSSG::PDatabaseWriteLock lock(databaseId, false);
        PSSG::PDatabase* database = lock.getDatabase();
        if (database == nullptr)
            return PSSG::PE_RESULT_UNINITIALIZED_DATA;
        texture = static_cast<PSSG::PTexture*>(
            database->createAndAddObject(&PSSG::PTexture::s_element, c_temporaryTextureName, &result));
        // A null object must not be reported as success, so a result without an error becomes out
        // of memory.
        if (texture == nullptr)
            return result != PSSG::PE_RESULT_NO_ERROR ? int32_t(result) : int32_t(PSSG::PE_RESULT_OUT_OF_MEMORY);
        // A failure here does not return at once, because the texture is already in the database
        // and has to be removed below.
        result = texture->setSizeAndFormat(source->getWidth(), source->getHeight(), source->getTexelFormat(), 1, false);
    }

    int32_t saved = result;
    if (saved == 0)
        saved = s_copyRenderTarget(device, source, texture);
    if (saved == 0)
        makeOpaque(*texture);
    if (saved == 0)
    {
        char16_t wide[amaEnvironmentPC::c_maxPath + 1] = {};
        // The conversion comes first because the folder chain is made from its output. A result of
        // 0 counts as a failure.
        if (Platform::plUtf8ToUtf16(folder, wide, amaEnvironmentPC::c_maxPath + 1) == 0 ||
            !amaEnvironmentPC::s_createFolderChain(wide))
        {
            TV_ERROR_MSG("Screenshot: the folder %s cannot be made", folder);
            saved = PSSG::PE_RESULT_FILE_DOES_NOT_EXIST;
        }
    }
    if (saved == 0)
    {
        // The file stream writes through the atomic writer: a failed write
        // leaves an older file as it was.
        PSSG::PStream* stream = PSSG::PFileStream::create(path, nullptr, PSSG::PSTREAM_OUTPUT);
        if (stream == nullptr || !stream->isOpen())
        {
            TV_ERROR_MSG("Screenshot: %s cannot be opened for writing", path);
            saved = PSSG::PE_RESULT_FILE_ACCESS_DENIED;
            // A stream that exists but did not open still has to be ended through s_finishWrite,
            // with false for a write that did not succeed.
            if (stream != nullptr)
                (void)PSSG::PFileStream::s_finishWrite(stream, false);
        }
        else
        {
            saved = PSSG::Extra::saveTextureAsPNG(stream, texture);
            // s_finishWrite stands first in the condition so that it runs after a failed encoding
            // too. The second test keeps the PNG writer's own error code from being replaced.
            if (!PSSG::PFileStream::s_finishWrite(stream, saved == 0) && saved == 0)
                saved = PSSG::PE_RESULT_FILE_ACCESS_DENIED;
            if (saved != 0)
                TV_ERROR_MSG("Screenshot: %s cannot be written (result %d)", path, int(saved));
        }
    }

    PSSG::PDatabaseWriteLock lock(databaseId, false);
    if (PSSG::PDatabase* database = lock.getDatabase())
    {
        // Taken out of the database before the delete, so that the database does not keep a
        // pointer to freed memory.
        database->removeObject(texture);
        delete texture;
    }
    return saved;
}

// The allocation may give null instead of throwing, which is why the other methods test m_blit
// before they use it.
dreScreenshotHelper::dreScreenshotHelper() : m_blit(new (std::nothrow) dreFullscreenPass(c_blitFile, c_blitTechnique))
{
}

dreScreenshotHelper::~dreScreenshotHelper()
{
    // The request goes before the render target it was made from.
    delete m_copy;
    dropRenderTarget();
    delete m_blit;
}

void dreScreenshotHelper::bindResources(urmResourceContext* context)
{
    if (context != nullptr && m_blit != nullptr)
        (void)m_blit->bindResources(*context);
}

int32_t dreScreenshotHelper::init(PSSG::PRenderInterface* device)
{
    // The cast also gives null for a null device. Without a blit or a DX11 device there is nothing
    // to set up, and that is not reported as a failure.
    auto* dx11 = dynamic_cast<PSSG::PDX11RenderDevice*>(device);
    if (m_blit == nullptr || dx11 == nullptr)
        return 0;
    return int32_t(m_blit->init(dx11));
}

// Only the pointer is stored, so the texture must stay alive until step() has brought the helper
// back to idle. The state test keeps a running capture from having its target exchanged.
void dreScreenshotHelper::arm(PSSG::PTexture* texture)
{
    if (m_state != STATE_IDLE)
        return;
    m_target = texture;
    m_state = STATE_ARMED;
}

void dreScreenshotHelper::dropRenderTarget()
{
    if (m_renderTarget == nullptr)
        return;
    // Uses the stored database id, because m_renderTarget itself may no longer be valid to ask.
    PSSG::PDatabaseWriteLock lock(m_renderTargetDatabase, false);
    if (PSSG::PDatabase* database = lock.getDatabase())
    {
        // The database may have let the object go already (an unload).
        if (database->link(c_renderTargetName) == m_renderTarget)
        {
            database->removeObject(m_renderTarget);
            delete m_renderTarget;
        }
    }
    // Cleared whether or not the object was still there, so a second call returns at once.
    m_renderTarget = nullptr;
    m_renderTargetDatabase = 0;
}

// Draws the cropped source into a new render target and requests its copy into m_target. Each
// early return leaves m_copy null, which the finishing state accepts.
bool dreScreenshotHelper::capture(PSSG::PRenderInterface* device, PSSG::PRenderTarget* source,
                                  const PSSG::PCamera& view)
{
    PSSG::PDX11CommandList* context = device != nullptr ? device->getImmediateCommandList() : nullptr;
    if (context == nullptr || source == nullptr || source->getTexture() == nullptr || m_target == nullptr)
        return false;
    PSSG::PDatabase* owner = m_target->getDatabase();
    if (owner == nullptr)
        return false;
    const uint32_t width = m_target->getWidth();
    const uint32_t height = m_target->getHeight();

    // The render target lives beside the texture it fills.
    {
        PSSG::PDatabaseWriteLock lock(owner->getID(), false);
        PSSG::PDatabase* database = lock.getDatabase();
        if (database == nullptr)
            return false;
        PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
        auto* target = static_cast<PSSG::PRenderTarget*>(
            database->createAndAddObject(&PSSG::PRenderTarget::s_element, c_renderTargetName, &result));
        if (target == nullptr)
        {
            TV_ERROR_MSG("Capture into \"%s\": its render target cannot be made (result %d)", m_target->getName(),
                         int(result));
            return false;
        }
        result = target->setSizeAndFormat(0, width, height, PSSG::PTexture::PE_TEXEL_FORMAT_LIN_R8G8B8A8_UNORM, 0);
        if (result != PSSG::PE_RESULT_NO_ERROR || target->getTexture() == nullptr)
        {
            TV_ERROR_MSG("Capture into \"%s\": its render target cannot be sized %u x %u (result %d)",
                         m_target->getName(), width, height, int(result));
            // Undone by hand: m_renderTarget is not set yet, so dropRenderTarget() would not find
            // this object.
            database->removeObject(target);
            delete target;
            return false;
        }
        target->getTexture()->setRenderTargetTexture(true);
        // From here on dropRenderTarget() is responsible for the object and needs both values.
        m_renderTarget = target;
        m_renderTargetDatabase = database->getID();
    }
    (void)context->getPlatformData(m_renderTarget, PSSG::PPlatformDataRequest());

    const Crop crop = s_computeCrop(source->getWidth(), source->getHeight(), width, height);
    // The immediate command list is shared with the rest of the frame, so its targets and viewport
    // are kept and put back after the blit.
    const PSSG::PRenderTargets saved = context->getTargets();
    // The entries after the first are null, so no other colour target stays bound.
    PSSG::PRenderTarget* colour[PSSG::PRenderTargets::c_colourCount] = {m_renderTarget};
    context->setRenderTargets(nullptr, colour, PSSG::PDepthSelection());
    context->setViewportRect(PSSG::PRenderRect{0, 0, int32_t(width), int32_t(height)});
    if (m_blit != nullptr)
    {
        // The shader slot keeps this texture after the draw, until the finishing state releases
        // it.
        m_blit->setTexture("g_textureColor", source->getTexture());
        m_blit->setVectorParameter("g_scaleAndOffset", crop.m_scaleAndOffset);
        const PSSG::PViewData data = PSSG::makeViewData(view);
        const PSSG::PViewRecord record{data, data};
        m_blit->draw(&record);
    }
    context->setRenderTargets(saved.m_depth, saved.m_colour, saved.m_selection);
    context->setViewportRect(saved.m_viewport);
    // Requested after the old targets are back. The request stays in m_copy and is completed two
    // steps later.
    m_copy = device->createReadBackRequest(m_renderTarget, m_target);
    return m_copy != nullptr;
}

// Makes one transition per call, so an armed helper is idle again after its fourth call.
void dreScreenshotHelper::step(PSSG::PRenderInterface* device, PSSG::PRenderTarget* source, const PSSG::PCamera& view)
{
    switch (m_state)
    {
    case STATE_ARMED:
        m_state = STATE_CAPTURE;
        break;
    case STATE_CAPTURE:
        delete m_copy;
        m_copy = nullptr;
        (void)capture(device, source, view);
        // Moves on even when capture() failed, so that the sequence still reaches idle.
        m_state = STATE_WAITING;
        break;
    case STATE_WAITING:
        m_state = STATE_FINISHING;
        break;
    case STATE_FINISHING:
        if (m_copy != nullptr)
            (void)m_copy->poll(true);
        // The request is deleted before dropRenderTarget() removes the render target it reads.
        delete m_copy;
        m_copy = nullptr;
        // The blit lets the frame's image go: its slot is emptied.
        if (PSSG::PShaderInstance* shader = m_blit != nullptr ? m_blit->getShaderInstance() : nullptr)
        {
            const int32_t index = shader->getParameterIndex(CommonCore::tvTag("g_textureColor"));
            // A negative index means that the shader has no such parameter.
            if (index >= 0)
                shader->releaseValue(index);
        }
        dropRenderTarget();
        m_target = nullptr;
        m_state = STATE_IDLE;
        break;
    // An idle helper comes here, so calling step() without a request does nothing.
    default:
        break;
    }
}

} // namespace Tarvel
