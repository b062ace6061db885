// wcoPlatform.cpp
#include "engine/world/worldcore/wcoPlatform.h"

#include "scenegraph/os/PSSGMemorySystem.h"

#include <atomic>
#include <cstdlib>

namespace Tarvel
{
namespace
{
// Atomics: set once at start-up on the main thread, read from every thread.
std::atomic<int32_t> s_applicationType{CommonCore::tvApplicationType_Game};
std::atomic<int32_t> s_applicationTag{CommonCore::tvApplicationTag_Default};
std::atomic<bool> s_heapShutdownRegistered{false};

void heapShutdownAtExit() { PSSG::PMemorySystem::s_shutdown(); }
} // namespace

CommonCore::tvEApplicationType wcoPlatform::getApplicationType()
{
    return static_cast<CommonCore::tvEApplicationType>(s_applicationType.load(std::memory_order_acquire));
}

void wcoPlatform::setApplicationType(CommonCore::tvEApplicationType type)
{
    s_applicationType.store(type, std::memory_order_release);
}

CommonCore::tvEApplicationTag wcoPlatform::getApplicationTag()
{
    return static_cast<CommonCore::tvEApplicationTag>(s_applicationTag.load(std::memory_order_acquire));
}

void wcoPlatform::setApplicationTag(CommonCore::tvEApplicationTag tag)
{
    s_applicationTag.store(tag, std::memory_order_release);
}

void wcoPlatform::s_registerHeapShutdown()
{
    // Each application object would register again; one exit routine is enough.
    if (!s_heapShutdownRegistered.exchange(true))
        std::atexit(heapShutdownAtExit);
}

void wcoPlatform::s_releaseHeapHook() {}

} // namespace Tarvel
