// dreCommandListTask.cpp
#include "engine/display/displayrender/dreCommandListTask.h"

#include "common/utilitythreading/uthTask.h"
#include "common/utilitythreading/uthTaskManager.h"
#include "scenegraph/dx11/PSSGDX11RenderDevice.h"

namespace Tarvel
{
namespace
{
// Takes the pointer by reference to null it, so destroying the same member twice does no harm.
void destroyBarrier(uthBarrierTask*& barrier)
{
    if (barrier == nullptr)
        return;
    uthTaskManager::destroyTask(barrier);
    barrier = nullptr;
}
} // namespace

dreCommandListSet::~dreCommandListSet() { destroyBarrier(m_inlineBarrier); }

void dreCommandListSet::prepare(bool inlineMode)
{
    // execute nulls the member when it runs a barrier, so one still found here belongs to a set
    // that was not executed since the last prepare.
    destroyBarrier(m_inlineBarrier);
    m_commandLists.resizeDontShrink(0);
    if (inlineMode)
        m_inlineBarrier = new uthBarrierTask(); // priority 5, held
}

void dreCommandListSet::execute(PSSG::PRenderContext* context)
{
    if (uthBarrierTask* barrier = m_inlineBarrier)
    {
        // Cleared before the run, which disposes of the barrier, so neither prepare nor the
        // destructor destroys it a second time.
        m_inlineBarrier = nullptr;
        uthTaskManager* manager = uthTaskManager::s_get();
        if (manager != nullptr)
            (void)manager->runBarrierInline(barrier);
        return;
    }
    if (m_commandLists.size() != 0 && PSSG::PDX11RenderDevice::s_device != nullptr)
        PSSG::PDX11RenderDevice::s_device->executeCommandLists(context, m_commandLists.data(), m_commandLists.size());
    m_commandLists.resizeDontShrink(0);
}

} // namespace Tarvel
