// dreScreenshotHelper.cpp
#include "engine/display/displayrender/frame/dreScreenshotHelper.h"

#include "scenegraph/dx11/PSSGDX11Texture.h"
#include "scenegraph/render/PSSGRenderInterface.h"

namespace Tarvel
{

void dreScreenshotHelper::bindResources(urmResourceContext*) {}

int32_t dreScreenshotHelper::init(PSSG::PRenderInterface*) { return 0; }

void dreScreenshotHelper::arm(PSSG::PTexture* texture)
{
    if (m_state != STATE_IDLE)
        return;
    m_target = texture;
    m_state = STATE_ARMED;
}

dreScreenshotHelper::~dreScreenshotHelper() { delete m_copy; }

void dreScreenshotHelper::step(PSSG::PRenderInterface* device, PSSG::PRenderTarget* source, const PSSG::PCamera&)
{
    switch (m_state)
    {
    case STATE_ARMED:
        m_state = STATE_CAPTURE;
        break;
    case STATE_CAPTURE:
        delete m_copy;
        m_copy = device != nullptr ? device->createReadBackRequest(source, m_target) : nullptr;
        m_state = STATE_WAITING;
        break;
    case STATE_WAITING:
        m_state = STATE_FINISHING;
        break;
    case STATE_FINISHING:
        if (m_copy != nullptr)
            (void)m_copy->poll(true);
        delete m_copy;
        m_copy = nullptr;
        m_target = nullptr;
        m_state = STATE_IDLE;
        break;
    default:
        break;
    }
}

} // namespace Tarvel
