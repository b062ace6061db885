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

// "Forward Cubemap Selection Task".
class TV_EXPORT dreForwardCubemapSelectionTask final : public uthTask
{
public:
    dreForwardCubemapSelectionTask();
    // items: the batch's first item (chained by m_right); candidates and
    // params: candidateCount visible cubemaps and their records, index for
    // index (none read when either is null).
    void setInput(const PBTreeNodeForRenderList* items, PSSG::PNode* const* candidates, const dreCubemapParams* params,
                  uint32_t candidateCount, bool pointMode);
    // output: the slot of the batch's first item with a render node.
    void setOutput(dreCubemapSelectionData* output, int32_t maxPerObject);
    void doWork(uthTaskWorker* worker) override;

private:
    const PBTreeNodeForRenderList* m_items = nullptr;
    PSSG::PNode* const* m_candidates = nullptr;
    const dreCubemapParams* m_params = nullptr;
    uint32_t m_candidateCount = 0;
    dreCubemapSelectionData* m_output = nullptr;
    int32_t m_maxPerObject = 6;
    bool m_pointMode = false;
};

// "Forward LightProbeVolume Selection Task" (box mode only in practice;
// point mode tests the volume's unit box).
class TV_EXPORT dreForwardLightProbeVolumeSelectionTask final : public uthTask
{
public:
    dreForwardLightProbeVolumeSelectionTask();
    void setInput(const PBTreeNodeForRenderList* items, PSSG::PNode* const* candidates,
                  const dreLightProbeVolumeParams* params, uint32_t candidateCount, bool pointMode);
    void setOutput(dreLightProbeVolumeSelectionData* output, int32_t maxPerObject);
    void doWork(uthTaskWorker* worker) override;

private:
    const PBTreeNodeForRenderList* m_items = nullptr;
    PSSG::PNode* const* m_candidates = nullptr;
    const dreLightProbeVolumeParams* m_params = nullptr;
    uint32_t m_candidateCount = 0;
    dreLightProbeVolumeSelectionData* m_output = nullptr;
    int32_t m_maxPerObject = 6;
    bool m_pointMode = false;
};

} // namespace Tarvel
