// dreCubemapRenderer.cpp
#include "engine/display/displayrender/lighting/dreCubemapRenderer.h"

#include "engine/display/displaynodes/dnoProbes.h"

namespace Tarvel
{
void dreCubemapRenderer::setKeyTimes(const float* times, uint32_t count)
{
    m_keyTimes.clear();
    for (uint32_t i = 0; times != nullptr && i < count && i < c_maxKeyTimes; ++i)
    {
        // Sorted as they come: there are at most 50 of them.
        m_keyTimes.push_back(times[i]);
        for (uint32_t j = m_keyTimes.size() - 1; j > 0 && m_keyTimes[j] < m_keyTimes[j - 1]; --j)
        {
            const float earlier = m_keyTimes[j];
            m_keyTimes[j] = m_keyTimes[j - 1];
            m_keyTimes[j - 1] = earlier;
        }
    }
}

void dreCubemapRenderer::collectTimes(const dnoBakedProbe& probe, bool aroundCurrentTime,
                                      CommonCore::tvVector<float>& times) const
{
    const float now = dnoBakedProbe::s_getTimeOfDay();
    if (probe.getNoDayNightCycle() || (aroundCurrentTime && probe.getEntryCount() == 0) ||
        (!aroundCurrentTime && m_keyTimes.size() == 0))
    {
        times.push_back(now);
        return;
    }
    if (aroundCurrentTime)
    {
        uint32_t previous = 0;
        uint32_t next = 0;
        probe.findSurroundingEntries(now, previous, next);
        times.push_back(probe.getEntry(previous)->getTime());
        if (next != previous)
            times.push_back(probe.getEntry(next)->getTime());
        return;
    }
    for (uint32_t i = 0; i < m_keyTimes.size(); ++i)
        times.push_back(m_keyTimes[i]);
}

void dreCubemapRenderer::setRenderRequest(dnoCubemap* cubemap, bool aroundCurrentTime)
{
    if (cubemap == nullptr)
        return;
    CommonCore::tvVector<float> times;
    collectTimes(*cubemap, aroundCurrentTime, times);
    for (uint32_t i = 0; i < times.size(); ++i)
        m_requests.push_back(dreCaptureRequest{cubemap, times[i], 0});
}

void dreCubemapRenderer::setRenderRequest(dnoLightProbeVolume* volume, bool aroundCurrentTime)
{
    if (volume == nullptr)
        return;
    CommonCore::tvVector<float> times;
    collectTimes(*volume, aroundCurrentTime, times);
    uint32_t bounces = volume->getNumberOfBounces() >> m_quality;
    bounces = bounces > 0 ? bounces : 1;
    for (uint32_t bounce = 0; bounce < bounces; ++bounce)
        for (uint32_t i = 0; i < times.size(); ++i)
            m_requests.push_back(dreCaptureRequest{volume, times[i], bounce});
}

} // namespace Tarvel
