// dreCubemapRenderer.h
// The capture side of cubemaps and light-probe volumes: the queue of
// capture requests, one per time of day to bake (the renderer works the
// queue off and stores each result as an entry of the probe). A probe with
// one capture for the whole day asks once; otherwise once per key time of
// the day-and-night cycle, or only for the two entries around the current
// time. A light-probe volume repeats its requests once per light bounce,
// fewer at the lower capture qualities. Main thread only.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvVector.h"

#include <cstdint>

namespace Tarvel
{
class dnoBakedProbe;
class dnoCubemap;
class dnoLightProbeVolume;
class dreDeferredRenderer;
class dreNightDayManager;
class drePostProcManager;

// One capture to make: the probe (not owned), the time of day in hours, and
// which light bounce of a volume it is (0 for cubemaps).
struct dreCaptureRequest
{
    dnoBakedProbe* m_probe;
    float m_time;
    uint32_t m_bounce;
};

class TV_EXPORT dreCubemapRenderer
{
public:
    // Most key times of the day-and-night cycle.
    static constexpr uint32_t c_maxKeyTimes = 50;
    // Capture qualities: each step down halves the bounces of a volume.
    enum Quality : uint32_t
    {
        QUALITY_FULL = 0,
        QUALITY_HALF = 1,
        QUALITY_QUARTER = 2,
    };

    // The key times to capture (hours), kept sorted; those beyond the first
    // 50 are dropped.
    void setKeyTimes(const float* times, uint32_t count);
    uint32_t getKeyTimeCount() const { return m_keyTimes.size(); }
    // Qualities above QUALITY_QUARTER count as it.
    void setQuality(uint32_t quality) { m_quality = quality < QUALITY_QUARTER ? quality : QUALITY_QUARTER; }

    // Queues the captures of cubemap: one at the current time of day when it
    // has one capture for the day; with aroundCurrentTime the times of the
    // entries before and after the current time (one when they are the same
    // entry, the current time without entries); otherwise one per key time
    // (the current time without key times). Nothing for null.
    void setRenderRequest(dnoCubemap* cubemap, bool aroundCurrentTime);
    // The same times, once per light bounce (halved per quality step, at
    // least once).
    void setRenderRequest(dnoLightProbeVolume* volume, bool aroundCurrentTime);

    // On the main thread once start-up has completed: the renderers whose
    // frames a capture draws (not owned).
    void initOnMainThread(dreDeferredRenderer* renderer, drePostProcManager* postProcess, dreNightDayManager* nightDay)
    {
        m_renderer = renderer;
        m_postProcess = postProcess;
        m_nightDay = nightDay;
    }
    // The captures still queued: work pending for the frame.
    uint32_t getWorkLeft() const { return m_requests.size(); }

    uint32_t getRequestCount() const { return m_requests.size(); }
    const dreCaptureRequest& getRequest(uint32_t index) const { return m_requests[index]; }
    void clearRequests() { m_requests.clear(); }

    // The renderer's capture side (not owned), or null.
    static inline dreCubemapRenderer* s_instance = nullptr;

private:
    // The times probe asks for, in order.
    void collectTimes(const dnoBakedProbe& probe, bool aroundCurrentTime, CommonCore::tvVector<float>& times) const;

    CommonCore::tvVector<float> m_keyTimes;
    CommonCore::tvVector<dreCaptureRequest> m_requests;
    uint32_t m_quality = QUALITY_FULL;
    dreDeferredRenderer* m_renderer = nullptr;
    drePostProcManager* m_postProcess = nullptr;
    dreNightDayManager* m_nightDay = nullptr;
};

} // namespace Tarvel
