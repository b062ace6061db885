// dreForwardLightParams.cpp
#include "engine/display/displayrender/lighting/dreForwardLightParams.h"

#include "common/commoncore/tvCrt.h"
#include "common/commoncore/tvTag.h"
#include "engine/display/displaynodes/dnoProbes.h"
#include "engine/display/displayrender/draw/dreRenderList.h"
#include "engine/display/displayrender/lighting/dreLightRenderer.h"
#include "engine/display/displayrender/lighting/dreShadowRenderer.h"
#include "scenegraph/shading/PSSGRenderInstance.h"
#include "scenegraph/shading/PSSGShaderInstance.h"

#include <algorithm>

namespace Tarvel
{
namespace
{
// Parameter names are formatted with their index into this many bytes.
constexpr size_t c_nameSize = 64;

// A negative index from the shader instance becomes c_absent, so the cache can hold unsigned
// indices and the write helpers need to test a single value.
uint32_t lookUp(const PSSG::PShaderInstance& instance, const char* name)
{
    const int32_t index = instance.getParameterIndex(CommonCore::tvTag(name));
    return index < 0 ? SFwdLightParamIdCache::c_absent : uint32_t(index);
}

// N is deduced from the cache's array, so the number of names tried follows the array's size: an
// array of 3 asks for [0], [1] and [2]. An element the shader does not have is marked absent on
// its own, without ending the loop. format must contain one integer placeholder.
template <uint32_t N>
void lookUpAll(const PSSG::PShaderInstance& instance, const char* format, uint32_t (&indices)[N])
{
    char name[c_nameSize];
    for (uint32_t i = 0; i < N; ++i)
    {
        (void)CommonCore::tvSnprintf(name, sizeof(name), format, int(i));
        indices[i] = lookUp(instance, name);
    }
}

// The cache holds nothing but the index; kind and format are read from the instance's own
// definition at the time of writing. A parameter the shader lacks is skipped silently, so callers
// can write the full set to any shader.
void writeVector(PSSG::PShaderInstance& instance, uint32_t index, const float (&value)[4])
{
    if (index == SFwdLightParamIdCache::c_absent)
        return;
    const PSSG::PShaderParameterDefinition* definition = instance.getParameterDefinition(int32_t(index));
    if (definition != nullptr)
        (void)instance.setVector4(int32_t(index), value, definition->getKind(), definition->getFormat());
}

void writeScalar(PSSG::PShaderInstance& instance, uint32_t index, float value)
{
    if (index == SFwdLightParamIdCache::c_absent)
        return;
    const PSSG::PShaderParameterDefinition* definition = instance.getParameterDefinition(int32_t(index));
    if (definition != nullptr)
        (void)instance.setScalar(int32_t(index), &value, definition->getKind(), definition->getFormat());
}

// Walks the m_right links of one chunk, counting the chunk's first node too; null gives 0. The
// links to further chunks are left to listLength.
uint32_t chunkLength(const PBTreeNodeForRenderList* chunk)
{
    uint32_t length = 0;
    for (const PBTreeNodeForRenderList* node = chunk; node != nullptr; node = node->m_right)
        ++length;
    return length;
}

// The probe slot of an item without a render node: none.
constexpr uint32_t c_noSlot = 0xFFFFFFFEu;

// node must not be null. Registration and both uploads use this same test to number the probe
// slots; if one of them counted differently, items would read the probes of another item.
bool hasRenderNode(const PBTreeNodeForRenderList* node)
{
    return node->m_renderInstance != nullptr && node->m_renderInstance->getRenderNode() != nullptr;
}

// The items of chunk that have a render node: the probe selections give
// only those a slot.
uint32_t renderedLength(const PBTreeNodeForRenderList* chunk)
{
    uint32_t length = 0;
    for (const PBTreeNodeForRenderList* node = chunk; node != nullptr; node = node->m_right)
        if (hasRenderNode(node))
            ++length;
    return length;
}

// A selection task made a successor of spawner and a predecessor of
// finished.
void wire(uthTask* task, uthTask* spawner, uthTask* finished)
{
    // The edge from the spawner keeps the task from starting before it, and the edge to finished
    // holds that barrier back until the selection has run. With a null finished, nothing here
    // waits for the task.
    spawner->addSuccessor(task);
    if (finished != nullptr)
        task->addSuccessor(finished);
}

// Adds up the chunks along m_nextChunk: two chunks of 3 and 2 nodes give 5. Items without a render
// node or shader instance count too, so this is the upper bound for light and probe records alike.
uint32_t listLength(const PBTreeNodeForRenderList* head)
{
    uint32_t count = 0;
    for (const PBTreeNodeForRenderList* chunk = head; chunk != nullptr; chunk = chunk->m_nextChunk)
        count += chunkLength(chunk);
    return count;
}

// records[k] points at slots k x perObject ... k x perObject + perObject - 1;
// every count starts at 0.
template <typename Record, typename Slot, typename Member>
void sizeRecords(CommonCore::tvVector<Record>& records, CommonCore::tvVector<Slot>& slots, uint32_t count,
                 uint32_t perObject, Member member)
{
    // Both vectors get their final size before a pointer into them is taken. Resizing slots later
    // could move its storage and leave the records, and the tasks writing through them, with
    // dangling pointers.
    records.resize(count);
    slots.resize(count * perObject);
    for (uint32_t k = 0; k < count; ++k)
    {
        // With perObject 4, record 2 starts at slot 8 and owns slots 8 to 11, so no two records
        // share a slot.
        records[k].*member = slots.data() + size_t(k) * perObject;
        // The vectors are reused between registrations, so a record may still carry an old count.
        // Zero also makes an item that no task fills read as having nothing selected.
        records[k].count = 0;
    }
}
} // namespace

// Resolves the names once per shader, so the uploads for each object work with plain indices and
// do no name formatting or lookup. The index inside each array is the light, cubemap or volume
// slot used in the upload.
void SFwdLightParamIdCache::fill(const PSSG::PShaderInstance& instance)
{
    lookUpAll(instance, "g_LightPosData[%i]", lightPos);
    lookUpAll(instance, "g_LightColorData[%i]", lightColor);
    lookUpAll(instance, "g_LightAttnData[%i]", lightAttn);
    lookUpAll(instance, "g_LightDirData[%i]", lightDir);
    lookUpAll(instance, "g_LightTubeData[%i]", lightTube);
    lookUpAll(instance, "g_LightShadowIndex[%i]", lightShadowIndex);
    lightCount = lookUp(instance, "g_LightCount");
    lookUpAll(instance, "g_EnviroCubeTextureSpec[%i]", cubemapTextures);
    lookUpAll(instance, "g_posEnviroCubemap[%i]", cubemapPos);
    lookUpAll(instance, "g_paramsEnviroCubemap[%i]", cubemapParams);
    lookUpAll(instance, "g_fadeEnviroCubemap[%i]", cubemapFade);
    lookUpAll(instance, "g_worldToLocalEnviroCubemap[%i]", cubemapWorldToLocal);
    cubemapCount = lookUp(instance, "g_EnviroCubemapCount");
    cubemapAverage = lookUp(instance, "g_CubemapAverage");
    lookUpAll(instance, "g_lightProbeVolumeSHTextures0[%i]", probeTextures0);
    lookUpAll(instance, "g_lightProbeVolumeSHTextures1[%i]", probeTextures1);
    lookUpAll(instance, "g_toLocalSpaceLightProbeVolume[%i]", probeToLocal);
    lookUpAll(instance, "g_lerpFactorLightProbeVolume[%i]", probeLerp);
    lookUpAll(instance, "g_fadeMinParamsLightProbeVolume[%i]", probeFadeMin);
    lookUpAll(instance, "g_fadeMaxParamsLightProbeVolume[%i]", probeFadeMax);
    probeCount = lookUp(instance, "g_lightProbeVolumeCount");
}

// ---- Registration ---------------------------------------------------------------------

void dreForwardLightLists::resetRegistrations()
{
    // Just the counts go back to 0. The list pointers and records stay, and the entries' vectors
    // are sized again at the next registration; the find methods look no further than the counts,
    // so old pointers are not matched. No selection task may still be writing into the entries at
    // this point.
    m_litListCount = 0;
    m_cubemapListCount = 0;
}

// Takes the next entry, sizes its records for the whole list and, with a spawner, creates one
// light task per chunk plus one cubemap and one volume task when probes are given. The tasks fill
// the records later; the uploads find them again through the list head. Returns the entry's index,
// or -1 when the table is full.
int32_t dreForwardLightLists::registerLitList(uthTask* spawner, uthTask* finished,
                                              const PBTreeNodeForRenderList* listHead, const dreLightParams* lights,
                                              uint32_t lightCount, const PSSG::PLightNode* forcedShadowLight,
                                              const dreForwardProbeCandidates* probes)
{
    // A full table leaves the list unregistered and without tasks. findLitList then answers -1 for
    // it and its upload returns without writing.
    if (m_litListCount >= c_litListCapacity)
        return -1;
    const uint32_t b = m_litListCount++;
    // Relaxed order makes the pointer itself atomic but orders nothing else. A reader of the
    // records has to run after this registration and after the selection tasks, which is what the
    // finished barrier is for.
    m_litLists[b].store(listHead, std::memory_order_relaxed);
    LitEntry& entry = m_litEntries[b];
    const uint32_t count = listLength(listHead);
    // The probe records are sized for all items although just those with a render node get a slot.
    // The compacted probe index can therefore not run past the end.
    sizeRecords(entry.volumes, entry.volumeSlots, count, c_dreForwardMaxProbeVolumes,
                &dreLightProbeVolumeSelectionData::volumes);
    sizeRecords(entry.lights, entry.lightSlots, count, c_dreForwardMaxLights, &dreLightSelectionData::lights);
    sizeRecords(entry.cubemaps, entry.cubemapSlots, count, c_dreForwardMaxCubemaps, &dreCubemapSelectionData::cubemaps);
    // A selection task is started by its spawner and freed once it ran:
    // without a spawner the list is only registered (its records stay as
    // sized), since a task nobody starts would never be freed.
    uint32_t first = 0;
    // Two running offsets, because lights have a record for each item and probes one for each item
    // with a render node. If the first chunk has 5 items, 2 of them without a render node, the
    // second chunk starts at light record 5 but at probe record 3.
    uint32_t firstRendered = 0;
    for (const PBTreeNodeForRenderList* chunk = listHead; spawner != nullptr && chunk != nullptr;
         chunk = chunk->m_nextChunk)
    {
        auto* task = new dreForwardLightSelectionTask();
        task->setInput(chunk, lights, lightCount, forcedShadowLight);
        // Each chunk's task gets its own range of records, starting where the previous chunk's
        // ended, so tasks of different chunks do not write to the same record.
        task->setOutput(entry.lights.data() + first, c_dreForwardMaxLights, c_dreForwardPrimaryLights);
        wire(task, spawner, finished);
        // The members are passed on, not the struct, so the caller may keep probes on its stack as
        // doWork does. The arrays behind the members must stay unchanged until the tasks have run.
        // With null probes the counts stay 0.
        if (probes != nullptr)
        {
            auto* cubemaps = new dreForwardCubemapSelectionTask();
            cubemaps->setInput(chunk, probes->cubemaps, probes->cubemapParams, probes->cubemapCount, false);
            cubemaps->setOutput(entry.cubemaps.data() + firstRendered, int32_t(c_dreForwardMaxCubemaps));
            wire(cubemaps, spawner, finished);
            auto* volumes = new dreForwardLightProbeVolumeSelectionTask();
            volumes->setInput(chunk, probes->volumes, probes->volumeParams, probes->volumeCount, false);
            volumes->setOutput(entry.volumes.data() + firstRendered, int32_t(c_dreForwardMaxProbeVolumes));
            wire(volumes, spawner, finished);
        }
        first += chunkLength(chunk);
        firstRendered += renderedLength(chunk);
    }
    return int32_t(b);
}

// The reduced form for lists that need one cubemap per item and no lights or volumes. Without a
// spawner or without probes the list is registered but gets no tasks; its counts stay 0 and the
// upload writes a zero average.
int32_t dreForwardLightLists::registerCubemapOnlyList(const PBTreeNodeForRenderList* listHead, uthTask* spawner,
                                                      uthTask* finished, const dreForwardProbeCandidates* probes)
{
    if (m_cubemapListCount >= c_cubemapListCapacity)
        return -1;
    const uint32_t b = m_cubemapListCount++;
    // A plain pointer, unlike the lit lists: the particle upload does not clear it, so the list
    // can be found until the registrations are reset.
    m_cubemapLists[b] = listHead;
    CubemapEntry& entry = m_cubemapEntries[b];
    // One slot per record, so record k points at slot k and a reader may use cubemaps[0] alone.
    sizeRecords(entry.cubemaps, entry.cubemapSlots, listLength(listHead), 1, &dreCubemapSelectionData::cubemaps);
    uint32_t firstRendered = 0;
    for (const PBTreeNodeForRenderList* chunk = listHead; spawner != nullptr && probes != nullptr && chunk != nullptr;
         chunk = chunk->m_nextChunk)
    {
        auto* task = new dreForwardCubemapSelectionTask();
        task->setInput(chunk, probes->cubemaps, probes->cubemapParams, probes->cubemapCount, true);
        task->setOutput(entry.cubemaps.data() + firstRendered, 1);
        wire(task, spawner, finished);
        firstRendered += renderedLength(chunk);
    }
    return int32_t(b);
}

// The limit is the table's capacity, not the number of registered lists, so an entry not
// registered since the last reset still yields its old records. The -1 of a failed registration,
// cast to uint32_t, gives null.
const dreCubemapSelectionData* dreForwardLightLists::getCubemapSelections(uint32_t entry) const
{
    return entry < c_litListCapacity ? m_litEntries[entry].cubemaps.data() : nullptr;
}

const dreLightProbeVolumeSelectionData* dreForwardLightLists::getProbeVolumeSelections(uint32_t entry) const
{
    return entry < c_litListCapacity ? m_litEntries[entry].volumes.data() : nullptr;
}

const dreCubemapSelectionData* dreForwardLightLists::getCubemapOnlySelections(uint32_t entry) const
{
    return entry < c_cubemapListCapacity ? m_cubemapEntries[entry].cubemaps.data() : nullptr;
}

// The null test matters because entries hold null for lists already uploaded and for lists
// registered with a null head. When one head is registered twice, the lower entry answers until
// its upload clears it.
int32_t dreForwardLightLists::findLitList(const PBTreeNodeForRenderList* listHead) const
{
    for (uint32_t i = 0; i < m_litListCount; ++i)
        if (listHead != nullptr && m_litLists[i].load(std::memory_order_relaxed) == listHead)
            return int32_t(i);
    return -1;
}

int32_t dreForwardLightLists::findCubemapOnlyList(const PBTreeNodeForRenderList* listHead) const
{
    for (uint32_t i = 0; i < m_cubemapListCount; ++i)
        if (listHead != nullptr && m_cubemapLists[i] == listHead)
            return int32_t(i);
    return -1;
}

const dreLightSelectionData* dreForwardLightLists::getLightSelections(uint32_t entry) const
{
    return entry < c_litListCapacity ? m_litEntries[entry].lights.data() : nullptr;
}

// Counts every item of the list, including those without a render node, so it bounds the light
// records and not the number of filled probe records.
uint32_t dreForwardLightLists::getObjectCount(uint32_t entry) const
{
    return entry < c_litListCapacity ? m_litEntries[entry].lights.size() : 0;
}

// ---- Parameter-index caches --------------------------------------------------------------

void dreForwardLightLists::setWorkerCount(uint32_t count)
{
    // Grows but does not shrink, so caches already built stay. Growing may move the per-worker
    // vectors: no worker may be using its cache meanwhile.
    if (count > m_fwdParamIdCaches.size())
        m_fwdParamIdCaches.resize(count);
}

// The caches are keyed by the shader group's address. If a group is destroyed and another is
// created at the same address, an old entry would match with the wrong indices, so clear them when
// groups are replaced. The number of workers is kept.
void dreForwardLightLists::resetParamIdCaches()
{
    for (CommonCore::tvVector<SFwdLightParamIdCache>& caches : m_fwdParamIdCaches)
        caches.clear();
}

// Searches the worker's own vector and builds the entry on the first use of a shader group. No
// lock is taken, so two threads must not use the same worker index at once. The pointer holds
// until the next call for this worker, since adding an entry may move the others.
const SFwdLightParamIdCache* dreForwardLightLists::getFwdParamIdCache(const PSSG::PShaderInstance& instance,
                                                                      uint32_t worker)
{
    // Instances of one group share an entry, which relies on their parameter indices being the
    // same. Without a group, or with a worker index beyond setWorkerCount, the caller gets null
    // and uploads nothing.
    const PSSG::PShaderGroup* group = instance.getShaderGroup();
    if (group == nullptr || worker >= m_fwdParamIdCaches.size())
        return nullptr;
    CommonCore::tvVector<SFwdLightParamIdCache>& caches = m_fwdParamIdCaches[worker];
    for (const SFwdLightParamIdCache& cache : caches)
        if (cache.shader == group)
            return &cache;
    SFwdLightParamIdCache cache{};
    cache.shader = group;
    cache.fill(instance);
    caches.push_back(cache);
    return &caches.back();
}

// ---- Uploads -------------------------------------------------------------------------

void dreForwardLightLists::uploadForwardListParams(const PBTreeNodeForRenderList* listHead, dreShadowRenderer* shadows,
                                                   float timeOfDay, uint32_t lightingMask, uint32_t worker)
{
    // The head is the key given at registration. Call this after the list's selection tasks have
    // finished, since the records are read without any wait.
    const int32_t listIndex = findLitList(listHead);
    if (listIndex < 0)
        return;
    // These repeat the two offsets of registerLitList, so the walk must visit the items in the
    // same order. For items A, B and C with B lacking a render node, the light records are 0, 1, 2
    // and the probe slots 0, none, 1.
    uint32_t objectIndex = 0;
    uint32_t renderedIndex = 0;
    for (const PBTreeNodeForRenderList* chunk = listHead; chunk != nullptr; chunk = chunk->m_nextChunk)
        for (const PBTreeNodeForRenderList* node = chunk; node != nullptr; node = node->m_right, ++objectIndex)
        {
            // An item without a render node has no probe slot (and none of
            // the items after it reads its neighbour's).
            const uint32_t probeIndex = hasRenderNode(node) ? renderedIndex++ : c_noSlot;
            // An item without a shader instance gets no upload, but both indices have already been
            // settled for it, so the items after it keep their records.
            if (node->m_shaderInstance != nullptr)
                uploadForwardObjectParams(*node->m_shaderInstance, uint32_t(listIndex), objectIndex, shadows, timeOfDay,
                                          lightingMask, worker, probeIndex);
        }
    // Marks the list as uploaded: a second call with the same head finds nothing and returns. The
    // entry's records are left as they are. The store is atomic because another thread may be
    // comparing heads in findLitList.
    m_litLists[listIndex].store(nullptr, std::memory_order_relaxed);
}

void dreForwardLightLists::uploadForwardObjectParams(PSSG::PShaderInstance& instance, uint32_t listIndex,
                                                     uint32_t objectIndex, dreShadowRenderer* shadows, float timeOfDay,
                                                     uint32_t lightingMask, uint32_t worker, uint32_t probeIndex)
{
    // Falling back to the object index is correct just when no earlier item of the list lacks a
    // render node. c_noSlot passes through unchanged and fails the size test below.
    if (probeIndex == c_sameIndex)
        probeIndex = objectIndex;
    const SFwdLightParamIdCache* cache = getFwdParamIdCache(instance, worker);
    if (cache == nullptr || listIndex >= c_litListCapacity)
        return;
    const dreShadowRenderer::SParamIdCache* shadowCache =
        shadows != nullptr ? shadows->getShadowParamIdCache(&instance, worker) : nullptr;
    const LitEntry& entry = m_litEntries[listIndex];
    const bool known = objectIndex < entry.lights.size();
    const dreLightSelectionData* selection = known ? &entry.lights[objectIndex] : nullptr;
    // The mask's bits are 1 for lights, 2 for cubemaps and 4 for probe volumes; a mask of 5 gives
    // lights and volumes. A cleared bit leads to a count of 0 being written, not to a skipped
    // write, so the instance does not keep the count of an earlier upload.
    const uint32_t n = (lightingMask & 1u) != 0 && selection != nullptr ? selection->count : 0;
    for (uint32_t i = 0; i < n; ++i)
    {
        const dreLightParams& r = *selection->lights[i];
        // The shadow slots give a light its shadow mode and first split;
        // a light they do not hold, or whose slot made no split this frame
        // (and every light past the fifth), is drawn without shadow.
        float shadowMode = 0.0f;
        if (i < c_dreForwardPrimaryLights)
        {
            const PSSG::PLightNode* shadowLight = nullptr;
            uint32_t firstSplit = 0;
            if (r.shadowLight != nullptr && shadows != nullptr)
            {
                bool hasShadow = false;
                bool cascaded = false;
                const uint32_t split = shadows->findShadowSlot(r.shadowLight, hasShadow, cascaded);
                if (hasShadow)
                {
                    shadowLight = r.shadowLight;
                    firstSplit = split;
                    shadowMode = cascaded ? 2.0f : 1.0f;
                }
            }
            // Written for lights without shadow as well, then as 0, so that no split index from an
            // earlier upload stays behind. The shadow mode in the position's w tells the two cases
            // apart.
            writeScalar(instance, cache->lightShadowIndex[i], float(firstSplit));
            if (shadowCache != nullptr)
            {
                // Light 0 takes the cascade slots from 0 up to c_cascadeSplitCount; light 1 takes
                // slot 5, light 2 slot 6, and so on, one each. The ranges stay apart as long as
                // c_cascadeSplitCount is at most 5.
                const uint32_t firstSlot = i == 0 ? 0 : i + 4;
                const uint32_t endSlot = i == 0 ? dreShadowRenderer::c_cascadeSplitCount : i + 5;
                shadows->uploadShadowParams(*shadowCache, &instance, shadowLight, firstSlot, endSlot);
            }
        }
        // The fourth components carry separate values: shadow mode here (0 none, 1 single, 2
        // cascaded), then range or cone cosine, light type and tube length. The shader must unpack
        // them in the same layout.
        const float position[4] = {r.position.x, r.position.y, r.position.z, shadowMode};
        // Intensity is multiplied in here, so the shader receives no separate value: intensity 2
        // with colour (1, 0.5, 0) gives (2, 1, 0).
        const float colour[4] = {r.intensity * r.color.x, r.intensity * r.color.y, r.intensity * r.color.z,
                                 r.rangeOrCosAngle};
        const float attenuation[4] = {r.attenuationData.x, r.attenuationData.y, r.attenuationData.z, 0.0f};
        const float direction[4] = {r.direction.x, r.direction.y, r.direction.z, float(r.type)};
        const float tube[4] = {r.tubeAxis.x, r.tubeAxis.y, r.tubeAxis.z, r.length};
        writeVector(instance, cache->lightPos[i], position);
        writeVector(instance, cache->lightColor[i], colour);
        writeVector(instance, cache->lightAttn[i], attenuation);
        writeVector(instance, cache->lightDir[i], direction);
        writeVector(instance, cache->lightTube[i], tube);
    }
    // Written even when n is 0. The light vectors past n are not touched and may hold values from
    // an earlier upload, so the shader has to stop at this count.
    writeScalar(instance, cache->lightCount, float(n));
    // c_noSlot is larger than any real size and fails here, which leaves both selections null and
    // both counts 0.
    const bool probesKnown = probeIndex < entry.cubemaps.size() && probeIndex < entry.volumes.size();
    const dreCubemapSelectionData* cubemaps = probesKnown ? &entry.cubemaps[probeIndex] : nullptr;
    const uint32_t m = (lightingMask & 2u) != 0 && cubemaps != nullptr ? cubemaps->count : 0;
    // Called with a count of 0 and possibly a null selection too, so the callee must not read the
    // selection before testing the count.
    dreUploadForwardCubemaps(instance, *cache, cubemaps, m, timeOfDay, m_probeDefaults);
    const dreLightProbeVolumeSelectionData* volumes = probesKnown ? &entry.volumes[probeIndex] : nullptr;
    const uint32_t p = (lightingMask & 4u) != 0 && volumes != nullptr ? volumes->count : 0;
    dreUploadForwardProbeVolumes(instance, *cache, volumes, p, timeOfDay, m_probeDefaults);
}

// Gives each item a single ambient colour, the average of its selected cubemap at timeOfDay, in
// place of the full light and probe set. The list must have come through registerCubemapOnlyList
// and its tasks must have finished.
void dreForwardLightLists::uploadParticleCubemapParams(const PBTreeNodeForRenderList* listHead, float timeOfDay,
                                                       uint32_t lightingMask, uint32_t worker)
{
    const int32_t listIndex = findCubemapOnlyList(listHead);
    if (listIndex < 0)
        return;
    const CubemapEntry& entry = m_cubemapEntries[listIndex];
    uint32_t objectIndex = 0;
    for (const PBTreeNodeForRenderList* chunk = listHead; chunk != nullptr; chunk = chunk->m_nextChunk)
        for (const PBTreeNodeForRenderList* node = chunk; node != nullptr; node = node->m_right)
        {
            // The selection slots count only the items with a render node.
            const uint32_t slot = hasRenderNode(node) ? objectIndex++ : c_noSlot;
            // The slot is taken before this test: an item with a render node but no shader
            // instance still owns a selection record, and skipping it earlier would shift the
            // items after it.
            if (node->m_shaderInstance == nullptr)
                continue;
            PSSG::PShaderInstance& instance = *node->m_shaderInstance;
            const SFwdLightParamIdCache* cache = getFwdParamIdCache(instance, worker);
            if (cache == nullptr)
                continue;
            const dreCubemapSelectionData* selection = slot < entry.cubemaps.size() ? &entry.cubemaps[slot] : nullptr;
            // Without a usable cubemap, or with the cubemap bit cleared, zero is written so that
            // the instance does not keep an average from an earlier upload.
            if ((lightingMask & 2u) == 0 || selection == nullptr || selection->count == 0 ||
                selection->cubemaps[0] == nullptr)
            {
                const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
                writeVector(instance, cache->cubemapAverage, zero);
                continue;
            }
            const dnoProbeEntry* earlier = nullptr;
            const dnoProbeEntry* later = nullptr;
            const float factor = selection->cubemaps[0]->getEntryBlend(timeOfDay, earlier, later);
            // Both neighbouring time entries are needed for the blend; if one is missing, the
            // parameter is not written.
            if (earlier == nullptr || later == nullptr)
                continue;
            // The cast is unchecked and relies on a cubemap's entries being of the cubemap kind.
            const PSSG::PVector4& a = static_cast<const dnoCubemapEntry*>(earlier)->getAverageAmbient();
            const PSSG::PVector4& b = static_cast<const dnoCubemapEntry*>(later)->getAverageAmbient();
            // Linear blend by factor: 0.2 and 0.6 with factor 0.25 give 0.2 + 0.4 x 0.25 = 0.3.
            const float average[4] = {a.x + (b.x - a.x) * factor, a.y + (b.y - a.y) * factor,
                                      a.z + (b.z - a.z) * factor, 0.0f};
            writeVector(instance, cache->cubemapAverage, average);
        }
}

// ---- dreForwardLightSelectionTaskSpawner ---------------------------------------------------

dreForwardLightSelectionTaskSpawner::dreForwardLightSelectionTaskSpawner(dreLightRenderer& lights,
                                                                         const dreRenderList* renderLists,
                                                                         const dreShadowRenderer* shadows,
                                                                         bool gBufferView)
    : uthTask("dreForwardLightSelectionTaskSpawner", 0x3EF2C2, "Spawn Forward Light Selection Tasks"), m_lights(lights),
      m_renderLists(renderLists), m_shadows(shadows), m_gBufferView(gBufferView)
{
    setPriority(4);
    setAffinity(UTH_AFFINITY_ATTACHED);
}

// Prepares the light and probe parameters first, then registers the lists of both variants, which
// creates the selection tasks as successors of this one. The order matters: the tasks get raw
// pointers into the vectors that the preparation fills.
void dreForwardLightSelectionTaskSpawner::doWork(uthTaskWorker*)
{
    if (m_gBufferView)
        return;
    // The parameters of the lights collected this frame; the selection
    // tasks read them until the barriers open, and nothing changes them
    // before the next frame's spawner.
    m_lights.prepareFrameParams();
    if (m_renderLists == nullptr)
        return;
    dreForwardLightLists& forward = m_lights.getForwardLists();
    const CommonCore::tvVector<dreLightParams>& params = m_lights.getLightParams();
    const dreLightParams* lights = params.data();
    const uint32_t lightCount = params.size();
    const PSSG::PLightNode* forced = m_shadows != nullptr ? m_shadows->getForcedShadowLight() : nullptr;
    // The barriers before the new tasks join the successors.
    const uint32_t barriers = getSuccessorCount();
    // The order of the successors is a contract with whoever wires this task: 0 opaque, 1 alpha, 2
    // particles. A barrier that was not attached becomes null, and wire then leaves that edge out.
    uthTask* opaqueFinished = barriers > 0 ? getSuccessor(0) : nullptr;
    uthTask* alphaFinished = barriers > 1 ? getSuccessor(1) : nullptr;
    uthTask* particleFinished = barriers > 2 ? getSuccessor(2) : nullptr;
    // The sort-and-cull tasks have rewritten the visible vectors, and the
    // parameter records above follow them index for index.
    dreForwardProbeCandidates probes;
    probes.cubemaps = m_lights.getVisibleCubemaps().data();
    probes.cubemapParams = m_lights.getCubemapParams().data();
    // The shorter of the two vectors sets the limit, so a candidate without a parameter record is
    // left out: 6 visible cubemaps with 4 records give 4 candidates.
    probes.cubemapCount = std::min(m_lights.getVisibleCubemaps().size(), m_lights.getCubemapParams().size());
    probes.volumes = m_lights.getVisibleLightProbeVolumes().data();
    probes.volumeParams = m_lights.getProbeVolumeParams().data();
    probes.volumeCount =
        std::min(m_lights.getVisibleLightProbeVolumes().size(), m_lights.getProbeVolumeParams().size());
    // The registration results are ignored, so both variants of all opaque and alpha kinds have to
    // fit into c_litListCapacity; a list beyond it would go without light parameters. Check the
    // capacity when adding a kind.
    for (int32_t variant = 0; variant < 2; ++variant)
    {
        // A null root still takes up an entry, with no records and no tasks.
        const auto head = [&](int32_t kind)
        { return m_renderLists->getList(dreRenderList::listIndex(kind, variant)).getRoot(); };
        for (const int32_t kind : c_opaqueKinds)
            (void)forward.registerLitList(this, opaqueFinished, head(kind), lights, lightCount, forced, &probes);
        // Alpha lists report to their own barrier, so the opaque one does not wait for their
        // selections.
        for (const int32_t kind : c_alphaKinds)
            (void)forward.registerLitList(this, alphaFinished, head(kind), lights, lightCount, forced, &probes);
        (void)forward.registerCubemapOnlyList(head(c_cubemapOnlyKind), this, particleFinished, &probes);
    }
}

} // namespace Tarvel
