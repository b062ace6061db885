// dreProbeCollector.cpp
#include "engine/display/displayrender/visibility/dreProbeCollector.h"

#include "engine/display/displaynodes/dnoProbes.h"
#include "engine/display/displayrender/visibility/dreRenderObjectCollection.h"

namespace Tarvel
{
namespace
{
// Linear search by pointer identity. The member pointer picks which field is compared, so one
// template serves both record types.
template <typename Record, typename Probe>
bool holds(const CommonCore::tvVector<Record>& records, const Probe* probe, Probe* Record::*member)
{
    for (uint32_t i = 0; i < records.size(); ++i)
        if (records[i].*member == probe)
            return true;
    return false;
}
} // namespace

void dreProbeCollector::collect(const dreRenderObjectCollection& set, const PSSG::PCameraNode& camera, uint64_t frame,
                                float fadeStep)
{
    const dreRenderObjectList& cubemaps = set.getCubemaps();
    for (uint32_t i = 0; i < cubemaps.size(); ++i)
    {
        auto* cubemap = static_cast<dnoCubemap*>(cubemaps.get(i));
        // Recorded probes are skipped, so a probe shared by several sets is listed once. A probe
        // whose weight came out at zero was not recorded and reaches the update again through the
        // next set.
        if (holds(m_cubemaps, cubemap, &dreCollectedCubemap::m_cubemap))
            continue;
        // The probe's own frame test makes a second update this frame (from
        // another set) harmless.
        cubemap->updateFadeWeight(cubemap->isInFrustum(camera) ? 1.0f : -1.0f, frame, fadeStep);
        // The weight is read after the update, so a culled probe stays in the list until its fade
        // has run down to zero.
        if (cubemap->getFadeWeight() > 0.0f)
            m_cubemaps.push_back(dreCollectedCubemap{cubemap, cubemap->getCapturePosition(), cubemap->getLocalFade(),
                                                     cubemap->getFadeWeight()});
    }
    const dreRenderObjectList& volumes = set.getLightProbeVolumes();
    for (uint32_t i = 0; i < volumes.size(); ++i)
    {
        auto* volume = static_cast<dnoLightProbeVolume*>(volumes.get(i));
        if (holds(m_volumes, volume, &dreCollectedProbeVolume::m_volume))
            continue;
        volume->updateFadeWeight(volume->isInFrustum(camera) ? 1.0f : -1.0f, frame, fadeStep);
        if (volume->getFadeWeight() <= 0.0f)
            continue;
        dreCollectedProbeVolume record{volume, {}, {}, volume->getFadeWeight()};
        // The bounds are filled in before push_back, which stores a copy of the record.
        volume->getFadeTextureBounds(true, record.m_fadeCentre, record.m_fadeExtent);
        m_volumes.push_back(record);
    }
}

// Must run between frames: a record left from the previous frame would make collect skip its
// probe, which would then miss its fade update and keep a stale weight.
void dreProbeCollector::clear()
{
    m_cubemaps.clear();
    m_volumes.clear();
}

} // namespace Tarvel
