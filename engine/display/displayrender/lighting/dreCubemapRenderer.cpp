// dreCubemapRenderer.cpp
#include "engine/display/displayrender/lighting/dreCubemapRenderer.h"

#include "common/commoncore/tvError.h"
#include "engine/appli/appTarvelInterface.h"
#include "engine/display/displaynodes/dnoProbes.h"
#include "game/gamecore/gcoGameInterface.h"

#include <algorithm>

namespace Tarvel
{
namespace
{
// The gameplay library's time-of-day services, through the game interface;
// null without a game (then the engine's own time service tells the time).
gcoGameInterface* gameInterface()
{
    appTarvelInterface* engine = appTarvelInterface::s_getInstance();
    return engine != nullptr ? engine->getGameInterface() : nullptr;
}

float currentTimeOfDay()
{
    gcoGameInterface* game = gameInterface();
    return game != nullptr ? game->getCurrentTimeOfDay() : dnoBakedProbe::s_getTimeOfDay();
}

// The day's key times, sorted; at most c_maxKeyTimes.
uint32_t dayKeyTimes(float (&times)[dreCubemapRenderer::c_maxKeyTimes])
{
    gcoGameInterface* game = gameInterface();
    uint32_t count = game != nullptr ? game->getTimeOfDayKeyTimes(times, dreCubemapRenderer::c_maxKeyTimes) : 0;
    // The library's answer is not trusted beyond the room it was given.
    count = std::min(count, dreCubemapRenderer::c_maxKeyTimes);
    std::sort(times, times + count);
    return count;
}
} // namespace

void dreCubemapRenderer::init(PSSG::PRenderContext* renderContext, dreDeferredRenderer* deferredRenderer,
                              drePostProcManager* postProcessManager, dreNightDayManager* nightDayManager)
{
    m_renderContext = renderContext;
    m_deferredRenderer = deferredRenderer;
    m_postProcessManager = postProcessManager;
    m_nightDayManager = nightDayManager;
}

uint32_t dreCubemapRenderer::collectKeyRequests(const dnoBakedProbe& probe, bool currentTimeOnly,
                                                CommonCore::tvVector<KeyRequest>& out)
{
    // One capture serves the whole day.
    if (probe.getNoDayNightCycle())
    {
        out.push_back(KeyRequest{0.0f, 0, 1});
        return 1;
    }
    const float now = currentTimeOfDay();
    if (currentTimeOnly)
    {
        // The keys around now: the first at or after it and the one before
        // (wrapping at midnight); key 0 and now without keys.
        const uint32_t keys = probe.getEntryCount();
        const uint32_t keyCount = keys > 0 ? keys : 1;
        uint32_t previous = 0;
        uint32_t next = 0;
        probe.findSurroundingEntries(now, previous, next);
        const auto timeOf = [&](uint32_t key) { return keys > 1 ? probe.getEntry(key)->getTime() : now; };
        out.push_back(KeyRequest{timeOf(previous), previous, keyCount});
        if (next == previous)
            return 1;
        out.push_back(KeyRequest{timeOf(next), next, keyCount});
        return 2;
    }
    // Every key time of the day, or now alone when the day has none.
    float times[c_maxKeyTimes];
    uint32_t count = dayKeyTimes(times);
    if (count == 0)
    {
        times[0] = now;
        count = 1;
    }
    for (uint32_t i = 0; i < count; ++i)
        out.push_back(KeyRequest{times[i], i, count});
    return count;
}

uint32_t dreCubemapRenderer::bouncesToCapture(uint32_t count) const
{
    switch (m_probeVolumeBounceQuality)
    {
    case 1:
        return std::max(1u, count / 2);
    case 2:
        return std::max(1u, count / 4);
    case 3:
        return 1;
    default:
        return count;
    }
}

void dreCubemapRenderer::setRenderRequest(dnoCubemap* cubemap, bool currentTimeOnly)
{
    if (cubemap == nullptr)
        return;
    CommonCore::tvVector<KeyRequest> keys;
    (void)collectKeyRequests(*cubemap, currentTimeOnly, keys);
    for (const KeyRequest& key : keys)
        m_cubemapRequests.push_back(requestCubemap{key.time, key.keyIndex, key.keyCount, cubemap});
}

void dreCubemapRenderer::setRenderRequest(dnoLightProbeVolume* volume, bool currentTimeOnly)
{
    if (volume == nullptr)
        return;
    const uint32_t bounces = bouncesToCapture(volume->getNumberOfBounces());
    for (uint32_t bounce = 0; bounce < bounces; ++bounce)
    {
        CommonCore::tvVector<KeyRequest> keys;
        (void)collectKeyRequests(*volume, currentTimeOnly, keys);
        for (const KeyRequest& key : keys)
            m_probeVolumeRequests.push_back(
                requestLightProbeVolume{key.time, key.keyIndex, key.keyCount, volume, bounce == bounces - 1, bounce});
    }
    // A later bounce lights with the earlier ones: every queued volume's
    // first bounce goes before any second one (stable: the queue order
    // stays within a bounce).
    std::stable_sort(m_probeVolumeRequests.begin(), m_probeVolumeRequests.end(),
                     [](const requestLightProbeVolume& a, const requestLightProbeVolume& b)
                     { return a.bounce < b.bounce; });
}

void dreCubemapRenderer::cancelTasks()
{
    if (getWorkLeft() == 0)
        return;
    m_cancelDialogOpen = true;
    const CommonCore::tvDialogResult answer = CommonCore::TV_EDITOR_MESSAGE_BOX(
        CommonCore::tvMessageBoxButtons_OkCancel, CommonCore::tvMessageBoxIcon_Information, "%s", c_cancelQuestion);
    if (answer == CommonCore::tvDialogResult_Ok)
    {
        m_cubemapRequests.clear();
        m_probeVolumeRequests.clear();
    }
    m_cancelDialogOpen = false;
}

bool dreCubemapRenderer::update(PSSG::PCameraNode*, wgaLevel*) { return false; }

} // namespace Tarvel
