// dreShaderDebugPass.cpp
#include "engine/display/displayrender/frame/dreShaderDebugPass.h"

#include "common/commoncore/tvError.h"
#include "engine/display/displayrender/frame/cdCommonDisplay.h"
#include "engine/display/displayrender/frame/dreRenderManager.h"
#include "scenegraph/dx11/PSSGDX11CommandList.h"
#include "scenegraph/dx11/PSSGDX11PassResources.h"
#include "scenegraph/extra/PSSGExtraRenderData.h"
#include "scenegraph/os/PSSGOS.h"
#include "scenegraph/render/PSSGRenderInterface.h"
#include "scenegraph/shading/PSSGShaderGroup.h"

#include <new>

namespace Tarvel
{

dreShaderDebugPass* dreShaderDebugPass::s_create()
{
    // After a failed allocation s_instance is still null, so a later call tries again.
    if (s_instance == nullptr)
        s_instance = new (std::nothrow) dreShaderDebugPass();
    return s_instance;
}

void dreShaderDebugPass::s_destroy()
{
    delete s_instance;
    // Reset so that s_create() can make a new instance afterwards.
    s_instance = nullptr;
}

void dreShaderDebugPass::init(PSSG::PRenderInterface* device)
{
    PSSG::PObject* group = device != nullptr ? device->getInternalShaderGroup(PSSG::PE_SHADER_DEBUGPASS) : nullptr;
    // The type is checked before the static_cast. An object of another type is treated like a
    // missing group, which setDebugMode() reports.
    init(device, group != nullptr && group->isTypeOf(&PSSG::PShaderGroup::s_element)
                     ? static_cast<PSSG::PShaderGroup*>(group)
                     : nullptr);
}

// Only stores the two pointers: no pass is rewritten until setDebugMode() gets a new index.
void dreShaderDebugPass::init(PSSG::PRenderInterface* device, PSSG::PShaderGroup* debugGroup)
{
    m_device = device;
    m_debugGroup = debugGroup;
}

void dreShaderDebugPass::setDebugMode(uint32_t index)
{
    // The index starts at 0, so a first call with 0 returns here and leaves the passes as their
    // files define them.
    if (index == m_debugIndex)
        return;
    if (m_debugGroup == nullptr)
    {
        TV_WARNING_MSG("dreShaderDebugPass: no \"debugpass\" shader group for debug index %u", index);
        return;
    }
    // Looked up before anything is stored, so a refused index leaves the current mode in place.
    const PSSG::PShaderGroupPass* chosen = m_debugGroup->getPass(index);
    if (chosen == nullptr)
    {
        TV_WARNING_MSG("dreShaderDebugPass: debug index %u is not below the %u passes of \"debugpass\"", index,
                       m_debugGroup->getPassCount());
        return;
    }
    m_debugIndex = index;
    // Without current render constants the index is kept only in m_debugIndex.
    if (dreRenderConstants* constants = dreRenderConstants::s_current)
        constants->shaderDebugPassIndex = index;

    CommonCore::tvVector<PSSG::PShaderGroup*> groups;
    cdCommonDisplay::s_gatherShaderGroups(groups);
    // The post-process and 2-D tasks of a frame may still draw with these
    // groups on the workers: the passes change under the same lock as the
    // device objects made from them.
    PSSG::PRenderContextLock lock(m_device, PSSG::PSSGOS::getCurrentThreadID());
    // Groups are collected first and rebound after all passes are rewritten. A group with two
    // debug passes is entered twice.
    CommonCore::tvVector<PSSG::PShaderGroup*> rebinds;
    for (uint32_t g = 0; g < groups.size(); ++g)
    {
        PSSG::PShaderGroup* group = groups[g];
        // The debug group itself is the source, never a target.
        if (group == m_debugGroup)
            continue;
        for (uint32_t p = 0; p < group->getPassCount(); ++p)
        {
            PSSG::PShaderGroupPass* pass = group->getPass(p);
            if (pass == nullptr || pass->m_kind != PSSG::PShaderGroupPass::c_kindDebug)
                continue;
            (void)chosen->copyPassState(*pass, group);
            // A debug pass whose own kind is another must not drop out of
            // the next switches.
            pass->m_kind = PSSG::PShaderGroupPass::c_kindDebug;
            // Done after the copy, so that 0 is the final value whatever the chosen pass brought
            // along. Other indices keep what the copy left.
            if (index == 1)
                pass->m_passValue = 0;
            // Marked before the rebind below, which prepares the group's device data again from
            // the changed passes.
            group->markDirty(PSSG::PRenderDeviceBound::c_dirtyCreate);
            rebinds.push_back(group);
        }
    }
    // Still inside the scope of the render-context lock, which rebind() expects its caller to
    // hold.
    for (uint32_t i = 0; i < rebinds.size(); ++i)
        rebind(rebinds[i]);
}

void dreShaderDebugPass::rebind(PSSG::PShaderGroup* group)
{
    // Without a device or an immediate command list nothing is prepared here, but the group keeps
    // its new pass state and its dirty mark.
    PSSG::PDX11CommandList* immediate = m_device != nullptr ? m_device->getImmediateCommandList() : nullptr;
    if (immediate != nullptr)
        (void)PSSG::prepareShaderGroupData(*immediate, *group, PSSG::Extra::c_refreshRequest);
}

} // namespace Tarvel
