// dreForwardLightParams.h
// The forward half of the light renderer: the per-object selection records
// of the frame's forward lists (ten lit lists, four cubemap-only lists),
// their registration, the selection tasks spawned per render-list chunk,
// the shader parameter indices of each forward shader looked up once per
// worker, and the upload of one object's lights, cubemaps and probe volumes
// as shader parameters. Selection tasks write only their chunk's records;
// uploads run on the worker recording the list, with that worker's cache.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvVector.h"
#include "common/utilitythreading/uthTask.h"
#include "engine/display/displayrender/lighting/dreForwardLightSelection.h"
#include "engine/display/displayrender/lighting/dreForwardProbeParams.h"
#include "engine/display/displayrender/lighting/dreForwardProbeSelection.h"

#include <atomic>
#include <cstdint>

namespace PSSG
{
class PLightNode;
class PShaderGroup;
class PShaderInstance;
} // namespace PSSG

namespace Tarvel
{
class dnoCubemap;
class dnoLightProbeVolume;
class dreLightRenderer;
class dreRenderList;
class dreShadowRenderer;
struct PBTreeNodeForRenderList;

constexpr uint32_t c_dreForwardMaxCubemaps = 6;
constexpr uint32_t c_dreForwardMaxProbeVolumes = 6;

struct dreCubemapSelectionData
{
    const dnoCubemap** cubemaps = nullptr;
    uint32_t count = 0;
};

struct dreLightProbeVolumeSelectionData
{
    const dnoLightProbeVolume** volumes = nullptr;
    uint32_t count = 0;
};

// The parameter indices of one forward shader (0xFFFFFFFF: absent).
struct SFwdLightParamIdCache
{
    static constexpr uint32_t c_absent = 0xFFFFFFFFu;
    const PSSG::PShaderGroup* shader = nullptr;
    uint32_t lightPos[c_dreForwardMaxLights];
    uint32_t lightColor[c_dreForwardMaxLights];
    uint32_t lightAttn[c_dreForwardMaxLights];
    uint32_t lightDir[c_dreForwardMaxLights];
    uint32_t lightTube[c_dreForwardMaxLights];
    uint32_t lightShadowIndex[c_dreForwardMaxLights];
    uint32_t lightCount;
    uint32_t cubemapTextures[2 * c_dreForwardMaxCubemaps];
    uint32_t cubemapPos[c_dreForwardMaxCubemaps];
    uint32_t cubemapParams[c_dreForwardMaxCubemaps];
    uint32_t cubemapFade[c_dreForwardMaxCubemaps];
    uint32_t cubemapWorldToLocal[c_dreForwardMaxCubemaps];
    uint32_t cubemapCount;
    uint32_t cubemapAverage;
    uint32_t probeTextures0[3 * c_dreForwardMaxProbeVolumes];
    uint32_t probeTextures1[3 * c_dreForwardMaxProbeVolumes];
    uint32_t probeToLocal[c_dreForwardMaxProbeVolumes];
    uint32_t probeLerp[c_dreForwardMaxProbeVolumes];
    uint32_t probeFadeMin[c_dreForwardMaxProbeVolumes];
    uint32_t probeFadeMax[c_dreForwardMaxProbeVolumes];
    uint32_t probeCount;

    // Every index of the table looked up on instance (by "name[%i]").
    void fill(const PSSG::PShaderInstance& instance);
};

class TV_EXPORT dreForwardLightLists
{
public:
    static constexpr uint32_t c_litListCapacity = 10;
    static constexpr uint32_t c_cubemapListCapacity = 4;

    dreForwardLightLists() = default;
    dreForwardLightLists(const dreForwardLightLists&) = delete;
    dreForwardLightLists& operator=(const dreForwardLightLists&) = delete;

    // The frame starts without registrations.
    void resetRegistrations();
    uint32_t getLitListCount() const { return m_litListCount; }
    uint32_t getCubemapListCount() const { return m_cubemapListCount; }

    // Claims the next lit entry for the list from listHead (chunks chained
    // by m_nextChunk) and makes one light selection task per chunk and,
    // with probes, one cubemap and one probe-volume selection task per
    // chunk (box mode, six per object), each a successor of spawner and a
    // predecessor of finished (null: none). Without a spawner no task is
    // made (nothing would start it). The entry's index, or -1 when all ten
    // are taken (nothing is spawned then).
    int32_t registerLitList(uthTask* spawner, uthTask* finished, const PBTreeNodeForRenderList* listHead,
                            const dreLightParams* lights, uint32_t lightCount,
                            const PSSG::PLightNode* forcedShadowLight,
                            const dreForwardProbeCandidates* probes = nullptr);
    // Claims the next cubemap-only entry (one slot per object) and, with a
    // spawner and probes, makes one point-mode cubemap selection task per
    // chunk (one cubemap per object) as above; -1 when the four are taken.
    int32_t registerCubemapOnlyList(const PBTreeNodeForRenderList* listHead, uthTask* spawner = nullptr,
                                    uthTask* finished = nullptr, const dreForwardProbeCandidates* probes = nullptr);
    // The probe selections of a lit entry, and of a cubemap-only entry
    // (null outside the entries).
    const dreCubemapSelectionData* getCubemapSelections(uint32_t entry) const;
    const dreLightProbeVolumeSelectionData* getProbeVolumeSelections(uint32_t entry) const;
    const dreCubemapSelectionData* getCubemapOnlySelections(uint32_t entry) const;

    // The lit entry of listHead this frame, or -1.
    int32_t findLitList(const PBTreeNodeForRenderList* listHead) const;
    int32_t findCubemapOnlyList(const PBTreeNodeForRenderList* listHead) const;

    const dreLightSelectionData* getLightSelections(uint32_t entry) const;
    uint32_t getObjectCount(uint32_t entry) const;

    // Uploads every node's parameters of the registered list from
    // listHead, then clears its registration (a second upload finds none).
    // A list not registered this frame uploads nothing. lightingMask bit 0
    // lets lights through, bit 1 cubemaps, bit 2 probe volumes. shadows
    // (null: every light unshadowed) gives the lights' shadow slots.
    void uploadForwardListParams(const PBTreeNodeForRenderList* listHead, dreShadowRenderer* shadows, float timeOfDay,
                                 uint32_t lightingMask, uint32_t worker);
    // One object: its lights, cubemaps and probe volumes (the keys around
    // timeOfDay) and the three counts. Lights 0..4 carry their shadow mode
    // (2 cascaded, 1 shadowed, 0 none) and first split, and their shadow
    // parameters go into the same shader slots as for the deferred lights:
    // light 0 into 0..4, light i = 1..4 into i + 4. The probe selections
    // are read at probeIndex (c_sameIndex: objectIndex): their slots count
    // only the list's items with a render node.
    static constexpr uint32_t c_sameIndex = 0xFFFFFFFFu;
    void uploadForwardObjectParams(PSSG::PShaderInstance& instance, uint32_t listIndex, uint32_t objectIndex,
                                   dreShadowRenderer* shadows, float timeOfDay, uint32_t lightingMask, uint32_t worker,
                                   uint32_t probeIndex = c_sameIndex);
    // The light renderer's intensity multiplier and black defaults, taken
    // by the cubemap and probe-volume uploads (set once per frame).
    void setProbeDefaults(const dreForwardProbeDefaults& defaults) { m_probeDefaults = defaults; }
    const dreForwardProbeDefaults& getProbeDefaults() const { return m_probeDefaults; }

    // "g_CubemapAverage" of every node of the registered cubemap-only list
    // from listHead: its first cubemap's average ambient colour blended
    // between the keys around timeOfDay (not written when a key is
    // missing), zero with bit 1 of the mask clear or no cubemap. Nothing
    // for a list not registered this frame.
    void uploadParticleCubemapParams(const PBTreeNodeForRenderList* listHead, float timeOfDay, uint32_t lightingMask,
                                     uint32_t worker);

    // The worker's cache record of instance's shader group, made and filled
    // on first use (null without a group).
    const SFwdLightParamIdCache* getFwdParamIdCache(const PSSG::PShaderInstance& instance, uint32_t worker);
    // Sizes the per-worker caches (main thread, before the workers draw).
    void setWorkerCount(uint32_t count);
    // Every worker's records go: shaders were made again.
    void resetParamIdCaches();
    uint32_t getParamIdCacheSize(uint32_t worker) const
    {
        return worker < m_fwdParamIdCaches.size() ? m_fwdParamIdCaches[worker].size() : 0;
    }

private:
    struct LitEntry
    {
        CommonCore::tvVector<dreLightSelectionData> lights;
        CommonCore::tvVector<const dreLightParams*> lightSlots;
        CommonCore::tvVector<dreCubemapSelectionData> cubemaps;
        CommonCore::tvVector<const dnoCubemap*> cubemapSlots;
        CommonCore::tvVector<dreLightProbeVolumeSelectionData> volumes;
        CommonCore::tvVector<const dnoLightProbeVolume*> volumeSlots;
    };
    struct CubemapEntry
    {
        CommonCore::tvVector<dreCubemapSelectionData> cubemaps;
        CommonCore::tvVector<const dnoCubemap*> cubemapSlots;
    };

    LitEntry m_litEntries[c_litListCapacity];
    CubemapEntry m_cubemapEntries[c_cubemapListCapacity];
    // Workers drawing other lists look entries up while one clears its own.
    std::atomic<const PBTreeNodeForRenderList*> m_litLists[c_litListCapacity] = {};
    uint32_t m_litListCount = 0;
    const PBTreeNodeForRenderList* m_cubemapLists[c_cubemapListCapacity] = {};
    uint32_t m_cubemapListCount = 0;
    CommonCore::tvVector<CommonCore::tvVector<SFwdLightParamIdCache>> m_fwdParamIdCaches;
    dreForwardProbeDefaults m_probeDefaults;
};

// "dreForwardLightSelectionTaskSpawner": registers the frame's forward
// lists and spawns their selection tasks before the three barriers that
// follow it (its successors 0, 1 and 2 when it runs: opaque, alpha and
// particle cubemap selection finished). It runs once the visible lights
// are collected: then it packs their parameters (the light renderer's
// prepareFrameParams) and reads the shadow renderer's forced shadow light.
// Nothing in the G-buffer views.
class TV_EXPORT dreForwardLightSelectionTaskSpawner final : public uthTask
{
public:
    // For each variant (0, then 1): lit kind 3 before the opaque barrier,
    // lit kinds 8, 7, 5 and 24 before the alpha barrier, cubemap-only kind
    // 13 before the particle barrier.
    static constexpr int32_t c_opaqueKinds[] = {3};
    static constexpr int32_t c_alphaKinds[] = {8, 7, 5, 24};
    static constexpr int32_t c_cubemapOnlyKind = 13;

    // shadows may be null (no forced shadow light).
    dreForwardLightSelectionTaskSpawner(dreLightRenderer& lights, const dreRenderList* renderLists,
                                        const dreShadowRenderer* shadows, bool gBufferView);
    void doWork(uthTaskWorker* worker) override;

private:
    dreLightRenderer& m_lights;
    const dreRenderList* m_renderLists;
    const dreShadowRenderer* m_shadows;
    bool m_gBufferView;
};

} // namespace Tarvel
