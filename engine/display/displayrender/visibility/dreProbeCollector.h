// dreProbeCollector.h
// The frame's collection of cubemaps and light-probe volumes for the light
// pass: every probe of the visible zones' object collections gets its frustum
// test and its fade update once per frame (fading in while it is seen, out
// while it is culled), and the probes still faded in are handed to the light
// renderer with what it reads of them: a cubemap's capture point and local
// fade, a volume's sampling constants. One collector per render task; it
// takes no lock (the collections do not change while the frame's tasks run).
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvVector.h"
#include "scenegraph/nodes/PSSGNode.h"

#include <cstdint>

namespace PSSG
{
class PCameraNode;
}

namespace Tarvel
{
class dnoCubemap;
class dnoLightProbeVolume;
class dreRenderObjectCollection;

struct dreCollectedCubemap
{
    dnoCubemap* m_cubemap; // not owned
    PSSG::PVector4 m_capturePosition;
    PSSG::PVector4 m_localFade;
    float m_weight;
};

struct dreCollectedProbeVolume
{
    dnoLightProbeVolume* m_volume; // not owned
    PSSG::PVector4 m_fadeCentre;
    PSSG::PVector4 m_fadeExtent;
    float m_weight;
};

class TV_EXPORT dreProbeCollector
{
public:
    // Updates and gathers the probes of set for this frame. fadeStep is the
    // weight change per frame; negative when fading is off (probes are then
    // in or out at once). A probe of several sets is gathered once.
    void collect(const dreRenderObjectCollection& set, const PSSG::PCameraNode& camera, uint64_t frame, float fadeStep);
    // Empties the frame's lists (the probes are not touched).
    void clear();

    uint32_t getCubemapCount() const { return m_cubemaps.size(); }
    const dreCollectedCubemap& getCubemap(uint32_t index) const { return m_cubemaps[index]; }
    uint32_t getProbeVolumeCount() const { return m_volumes.size(); }
    const dreCollectedProbeVolume& getProbeVolume(uint32_t index) const { return m_volumes[index]; }

private:
    CommonCore::tvVector<dreCollectedCubemap> m_cubemaps;
    CommonCore::tvVector<dreCollectedProbeVolume> m_volumes;
};

} // namespace Tarvel
