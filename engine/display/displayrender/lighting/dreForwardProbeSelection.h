// dreForwardProbeSelection.h
// The cubemaps and light-probe volumes of forward-lit objects: for every
// item of one render-list batch the task keeps the frame's sorted, culled
// candidates that influence it and writes the best ones into the item's
// output slot. Box mode (the lit lists) tests the item's oriented world box
// against each candidate's oriented box (separating axes); point mode (the
// cubemap-only particle list) tests the item's world position against each
// cubemap's local box, bounds included. Items without a render node are
// skipped and take no slot: slot k is the k-th item that has one. Tasks of
// one list write disjoint slots and only read the candidates.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/utilitythreading/uthTask.h"

#include <cstdint>

namespace PSSG
{
class PNode;
}

namespace Tarvel
{
class dnoCubemap;
class dnoLightProbeVolume;
struct PBTreeNodeForRenderList;
struct dreCubemapParams;
struct dreCubemapSelectionData;
struct dreLightProbeVolumeParams;
struct dreLightProbeVolumeSelectionData;

// One kept cubemap: cubemaps sort by priority (higher first, signed), then
// by the smaller weight (the smaller box).
struct dreCubemapSelectionSortValue
{
    dnoCubemap* cubemap;
    int32_t priority;
    float weight;
};

// One kept probe volume: by priority (higher first), then by the larger
// weight (the denser volume).
struct dreLightProbeVolumeSelectionSortValue
{
    dnoLightProbeVolume* volume;
    int32_t priority;
    float weight;
};

// The two orders (strict weak orders for std::sort).
inline bool dreCubemapSortOrder(const dreCubemapSelectionSortValue& a, const dreCubemapSelectionSortValue& b)
{
    return a.priority != b.priority ? a.priority > b.priority : a.weight < b.weight;
}
inline bool dreLightProbeVolumeSortOrder(const dreLightProbeVolumeSelectionSortValue& a,
                                         const dreLightProbeVolumeSelectionSortValue& b)
{
    return a.priority != b.priority ? a.priority > b.priority : a.weight > b.weight;
}

// The frame's candidates of the forward selection: the sorted, culled
// visible cubemaps and probe volumes and their parameter records, index
// for index (read-only while the selection tasks run).
struct dreForwardProbeCandidates
{
    PSSG::PNode* const* cubemaps = nullptr;
    const dreCubemapParams* cubemapParams = nullptr;
    uint32_t cubemapCount = 0;
    PSSG::PNode* const* volumes = nullptr;
    const dreLightProbeVolumeParams* volumeParams = nullptr;
    uint32_t volumeCount = 0;
};

// The inputs and outputs both selection tasks share; Params is the
// candidates' parameter record, Slot the output record.
template <typename Params, typename Slot>
class dreForwardProbeSelectionTaskBase : public uthTask
{
public:
    // items: the batch's first item (chained by m_right); candidates and
    // params: candidateCount visible objects and their records, index for
    // index (none read when either is null).
    void setInput(const PBTreeNodeForRenderList* items, PSSG::PNode* const* candidates, const Params* params,
                  uint32_t candidateCount, bool pointMode)
    {
        m_items = items;
        m_candidates = candidates;
        m_params = params;
        m_candidateCount = candidateCount;
        m_pointMode = pointMode;
    }
    // output: the slot of the batch's first item with a render node.
    void setOutput(Slot* output, int32_t maxPerObject)
    {
        m_output = output;
        m_maxPerObject = maxPerObject;
    }

protected:
    dreForwardProbeSelectionTaskBase(const char* name, const char* label) : uthTask(name, 0x248F73, label) {}

    const PBTreeNodeForRenderList* m_items = nullptr;
    PSSG::PNode* const* m_candidates = nullptr;
    const Params* m_params = nullptr;
    uint32_t m_candidateCount = 0;
    Slot* m_output = nullptr;
    int32_t m_maxPerObject = 6;
    bool m_pointMode = false;
};

// "Forward Cubemap Selection Task".
class TV_EXPORT dreForwardCubemapSelectionTask final
    : public dreForwardProbeSelectionTaskBase<dreCubemapParams, dreCubemapSelectionData>
{
public:
    dreForwardCubemapSelectionTask();
    void doWork(uthTaskWorker* worker) override;
};

// "Forward LightProbeVolume Selection Task" (box mode in the frame; point
// mode tests the volume's unit box).
class TV_EXPORT dreForwardLightProbeVolumeSelectionTask final
    : public dreForwardProbeSelectionTaskBase<dreLightProbeVolumeParams, dreLightProbeVolumeSelectionData>
{
public:
    dreForwardLightProbeVolumeSelectionTask();
    void doWork(uthTaskWorker* worker) override;
};

} // namespace Tarvel
