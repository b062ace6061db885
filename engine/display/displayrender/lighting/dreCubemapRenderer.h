// dreCubemapRenderer.h
// The editor's queue of image-based-lighting captures: which cubemap or
// light-probe volume must be captured again, for which time-of-day key and,
// for a volume, for which light bounce. A probe with one capture for the
// whole day asks once; otherwise for the two keys around the current time,
// or once per key time of the day-and-night cycle (at most 50). The capture
// itself is not run here: the queues stay filled until the user cancels
// them, and update always answers that no capture runs this frame.
// Main thread only; nothing is locked.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvVector.h"

#include <cstdint>

namespace PSSG
{
class PCameraNode;
class PRenderContext;
} // namespace PSSG

namespace Tarvel
{
class dnoBakedProbe;
class dnoCubemap;
class dnoLightProbeVolume;
class dreDeferredRenderer;
class dreNightDayManager;
class drePostProcManager;
class wgaLevel;

class TV_EXPORT dreCubemapRenderer
{
public:
    // Most key times asked of the day-and-night cycle.
    static constexpr uint32_t c_maxKeyTimes = 50;
    // The question cancelTasks asks (OK empties both queues).
    static constexpr const char* c_cancelQuestion = "Do you want cancel all IBL tasks ?";

    // One cubemap capture: the time of day (hours) to capture, the key the
    // result belongs to and the object's key count (at least 1).
    struct requestCubemap
    {
        float time;
        uint32_t keyIndex;
        uint32_t keyCount;
        dnoCubemap* cubemap; // not owned
    };
    // One probe-volume capture: as above, for bounce (0-based) of the
    // volume; lastBounce marks the volume's last captured bounce.
    struct requestLightProbeVolume
    {
        float time;
        uint32_t keyIndex;
        uint32_t keyCount;
        dnoLightProbeVolume* volume; // not owned
        bool lastBounce;
        uint32_t bounce;
    };

    // On the main thread once start-up has completed: what a capture draws
    // with (none owned).
    void init(PSSG::PRenderContext* renderContext, dreDeferredRenderer* deferredRenderer,
              drePostProcManager* postProcessManager, dreNightDayManager* nightDayManager);

    // Appends the cubemap's requests (see the header comment);
    // currentTimeOnly asks for the keys around the current time only.
    // Nothing for null.
    void setRenderRequest(dnoCubemap* cubemap, bool currentTimeOnly);
    // The same requests once per bounce to capture (fewer at the lower
    // bounce qualities), then the whole volume queue sorted by bounce, so
    // that every volume's first bounce comes before any second one.
    void setRenderRequest(dnoLightProbeVolume* volume, bool currentTimeOnly);
    // Queued cubemap requests plus queued probe-volume requests.
    uint32_t getWorkLeft() const { return m_cubemapRequests.size() + m_probeVolumeRequests.size(); }
    // With work queued: asks the user (OK / Cancel, through the editor's
    // message box) and empties both queues on OK. Nothing without work.
    void cancelTasks();
    // Every editor frame: whether a capture runs in it. Always false: the
    // captures are not rendered by this system.
    bool update(PSSG::PCameraNode* cameraNode, wgaLevel* level);

    uint32_t getCubemapRequestCount() const { return m_cubemapRequests.size(); }
    const requestCubemap& getCubemapRequest(uint32_t index) const { return m_cubemapRequests[index]; }
    uint32_t getProbeVolumeRequestCount() const { return m_probeVolumeRequests.size(); }
    const requestLightProbeVolume& getProbeVolumeRequest(uint32_t index) const { return m_probeVolumeRequests[index]; }
    bool isCancelDialogOpen() const { return m_cancelDialogOpen; }

    // The renderer's capture side (not owned), or null.
    static inline dreCubemapRenderer* s_instance = nullptr;

    PSSG::PRenderContext* m_renderContext = nullptr;
    dreDeferredRenderer* m_deferredRenderer = nullptr;
    drePostProcManager* m_postProcessManager = nullptr;
    dreNightDayManager* m_nightDayManager = nullptr;
    // "RENDER\LightProbeVolumeDensityQuality": stored only.
    int32_t m_probeVolumeDensityQuality = 0;
    // "RENDER\LightProbeVolumeBounceQuality": 0 every bounce, 1 half of
    // them, 2 a quarter, 3 one (any other value: every bounce).
    int32_t m_probeVolumeBounceQuality = 0;

private:
    // A request of one probe, before it is given its kind's fields.
    struct KeyRequest
    {
        float time;
        uint32_t keyIndex;
        uint32_t keyCount;
    };
    // The requests of probe into out (appended); how many.
    static uint32_t collectKeyRequests(const dnoBakedProbe& probe, bool currentTimeOnly,
                                       CommonCore::tvVector<KeyRequest>& out);
    // The bounces to capture of a volume with count bounces.
    uint32_t bouncesToCapture(uint32_t count) const;

    bool m_cancelDialogOpen = false;
    CommonCore::tvVector<requestCubemap> m_cubemapRequests;
    CommonCore::tvVector<requestLightProbeVolume> m_probeVolumeRequests;
};

} // namespace Tarvel
