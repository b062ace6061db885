// dreShaderDebugPass.cpp
#include "engine/display/displayrender/frame/dreShaderDebugPass.h"

#include "engine/display/displayrender/frame/dreRenderManager.h"

#include <new>

namespace Tarvel
{

dreShaderDebugPass* dreShaderDebugPass::s_create()
{
    if (s_instance == nullptr)
        s_instance = new (std::nothrow) dreShaderDebugPass();
    return s_instance;
}

void dreShaderDebugPass::s_destroy()
{
    delete s_instance;
    s_instance = nullptr;
}

// The device's shader files hold no "debugpass" group yet, so the group
// stays null and a selected index only reaches the render constants.
void dreShaderDebugPass::init(PSSG::PRenderInterface*) { m_initialised = true; }

void dreShaderDebugPass::setDebugMode(uint32_t index)
{
    if (index == m_debugIndex)
        return;
    m_debugIndex = index;
    if (dreRenderConstants* constants = dreRenderConstants::s_current)
        constants->shaderDebugPassIndex = index;
}

} // namespace Tarvel
