// dreForwardProbeParams.cpp
#include "engine/display/displayrender/lighting/dreForwardProbeParams.h"

#include "engine/display/displaynodes/dnoProbes.h"
#include "engine/display/displaynodes/effects/dnoRenderSetup.h"
#include "engine/display/displayrender/lighting/dreForwardLightParams.h"
#include "engine/display/displayrender/lighting/dreLightParams.h"
#include "engine/display/displayrender/lighting/dreLightRenderer.h"
#include "scenegraph/render/PSSGTexture.h"

#include <algorithm>

namespace Tarvel
{
namespace
{
// Turns the cubemaps and probe volumes chosen for one object into parameter writes on its shader
// instance. Both uploads clamp the count, walk the selection slot by slot, ask each object for the
// two entries around the time of day with their blend, and pass the results to four small setters.
// Those setters skip an index equal to this sentinel, so a shader that lacks a parameter costs
// nothing but the test. The index cache, the selection and the defaults are only read. The count
// is written last, after the values it covers.
constexpr uint32_t c_absent = SFwdLightParamIdCache::c_absent;

void setVector(PSSG::PShaderInstance& instance, uint32_t index, const PSSG::PVector4& value)
{
    if (index != c_absent)
        dnoSetVector4(&instance, int32_t(index), value);
}

void setMatrix(PSSG::PShaderInstance& instance, uint32_t index, const PSSG::PMatrix4& value)
{
    if (index != c_absent)
        dnoSetMatrix4(&instance, int32_t(index), value);
}

void setScalar(PSSG::PShaderInstance& instance, uint32_t index, float value)
{
    if (index != c_absent)
        dnoSetScalar(&instance, int32_t(index), value);
}

// A null texture is replaced by the fallback, not skipped, so the slot is bound again on each
// upload; only an absent index leaves it alone.
void setTexture(PSSG::PShaderInstance& instance, uint32_t index, PSSG::PTexture* texture, PSSG::PTexture* fallback)
{
    if (index != c_absent)
        dnoSetTexture(&instance, int32_t(index), texture != nullptr ? texture : fallback);
}
} // namespace

void dreUploadForwardCubemaps(PSSG::PShaderInstance& instance, const SFwdLightParamIdCache& cache,
                              const dreCubemapSelectionData* selection, uint32_t count, float timeOfDay,
                              const dreForwardProbeDefaults& defaults)
{
    // The smallest of the three bounds wins: 8 requested with 4 selected gives 4. A null selection
    // gives 0, so the loop is passed over and only the count is written.
    count = selection != nullptr ? std::min({count, selection->count, c_dreForwardMaxCubemaps}) : 0;
    for (uint32_t u = 0; u < count; ++u)
    {
        const dnoCubemap* cubemap = selection->cubemaps[u];
        if (cubemap == nullptr)
            continue;
        const dnoProbeEntry* before = nullptr;
        const dnoProbeEntry* after = nullptr;
        const float blend = cubemap->getEntryBlend(timeOfDay, before, after);
        // The downcasts are unchecked and rely on a cubemap's entries being dnoCubemapEntry
        // objects. A null entry stays null through them and is tested before each use below.
        const auto* earlier = static_cast<const dnoCubemapEntry*>(before);
        const auto* later = static_cast<const dnoCubemapEntry*>(after);
        PSSG::PTexture* earlierTexture = earlier != nullptr ? earlier->getTexture() : nullptr;
        PSSG::PTexture* laterTexture = later != nullptr ? later->getTexture() : nullptr;
        // Each cubemap has two neighbouring texture indices, the earlier key at 2u and the later
        // at 2u + 1: cubemap 2 uses 4 and 5.
        setTexture(instance, cache.cubemapTextures[2 * u], earlierTexture, defaults.m_blackCube);
        setTexture(instance, cache.cubemapTextures[2 * u + 1], laterTexture, defaults.m_blackCube);
        PSSG::PVector4 capture = cubemap->getCapturePosition();
        // The capture point is a local copy, so its w can carry the cylindric flag without
        // touching the cubemap.
        capture.w = cubemap->isCylindric() ? 1.0f : 0.0f;
        setVector(instance, cache.cubemapPos[u], capture);
        // A key without a texture has one level; a missing key adds nothing.
        const float mips =
            earlierTexture != nullptr ? float(dreLightRenderer::s_mipCount(earlierTexture->getWidth())) : 1.0f;
        // Shared by both keys, each of which then scales it by its own maximum: factor 0.5,
        // multiplier 2 and a key maximum of 3 give that key 3.
        const float specular = cubemap->getFactorSpecular() * defaults.m_cubemapIntensityMultiplier;
        setVector(instance, cache.cubemapParams[u],
                  {mips, earlier != nullptr ? specular * earlier->getMaxValueSpec() : 0.0f, blend,
                   later != nullptr ? specular * later->getMaxValueSpec() : 0.0f});
        const PSSG::PVector4 fade = cubemap->getLocalFade();
        setVector(instance, cache.cubemapFade[u], {fade.x, fade.y, fade.z, cubemap->getFadeWeight()});
        setMatrix(instance, cache.cubemapWorldToLocal[u], dreWorldToLocal(cubemap->getGlobalMatrix()));
    }
    // Written for 0 as well; without it a reused instance would keep its previous count.
    setScalar(instance, cache.cubemapCount, float(count));
}

void dreUploadForwardProbeVolumes(PSSG::PShaderInstance& instance, const SFwdLightParamIdCache& cache,
                                  const dreLightProbeVolumeSelectionData* selection, uint32_t count, float timeOfDay,
                                  const dreForwardProbeDefaults& defaults)
{
    count = selection != nullptr ? std::min({count, selection->count, c_dreForwardMaxProbeVolumes}) : 0;
    constexpr uint32_t textures = dnoLightProbeVolumeEntry::c_textureCount;
    for (uint32_t i = 0; i < count; ++i)
    {
        const dnoLightProbeVolume* volume = selection->volumes[i];
        if (volume == nullptr)
            continue;
        const dnoProbeEntry* before = nullptr;
        const dnoProbeEntry* after = nullptr;
        const float blend = volume->getEntryBlend(timeOfDay, before, after);
        const auto* earlier = static_cast<const dnoLightProbeVolumeEntry*>(before);
        const auto* later = static_cast<const dnoLightProbeVolumeEntry*>(after);
        for (uint32_t k = 0; k < textures; ++k)
        {
            // The textures of one volume lie side by side: with 3 per volume, volume 1 would start
            // at index 3. Both keys use the same index, each in its own array.
            setTexture(instance, cache.probeTextures0[textures * i + k],
                       earlier != nullptr ? earlier->getTexture(k) : nullptr, defaults.m_blackVolume);
            setTexture(instance, cache.probeTextures1[textures * i + k],
                       later != nullptr ? later->getTexture(k) : nullptr, defaults.m_blackVolume);
        }
        setScalar(instance, cache.probeLerp[i], blend);
        setMatrix(instance, cache.probeToLocal[i], dreWorldToLocal(volume->getGlobalMatrix()));
        const PSSG::PVector4& fadeMin = volume->getFadeMin();
        const PSSG::PVector4& fadeMax = volume->getFadeMax();
        // The fade weight travels in the w of the minimum; the maximum has nothing to carry there
        // and gets a constant 1.
        setVector(instance, cache.probeFadeMin[i], {fadeMin.x, fadeMin.y, fadeMin.z, volume->getFadeWeight()});
        setVector(instance, cache.probeFadeMax[i], {fadeMax.x, fadeMax.y, fadeMax.z, 1.0f});
    }
    setScalar(instance, cache.probeCount, float(count));
}

} // namespace Tarvel
