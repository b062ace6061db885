// dreScreenshotHelper.cpp
#include "engine/display/displayrender/frame/dreScreenshotHelper.h"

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

} // namespace Tarvel
