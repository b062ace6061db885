// dreForwardProbeParams.h
// The cubemaps and light-probe volumes of one forward-lit object as shader
// parameters. For each selected cubemap: the two time-of-day keys around
// the frame's time (textures, intensities and their blend), its capture
// point, fade and world-to-local matrix; for each probe volume: the two
// keys' spherical-harmonics textures and blend, its to-local matrix and
// fades. A missing key or texture binds the default black texture, so a
// forward shader never samples what another object left bound.
#pragma once

#include "common/commoncore/tvExport.h"

#include <cstdint>

namespace PSSG
{
class PShaderInstance;
class PTexture;
} // namespace PSSG

namespace Tarvel
{
struct SFwdLightParamIdCache;
struct dreCubemapSelectionData;
struct dreLightProbeVolumeSelectionData;

// What the uploads take of the light renderer.
struct dreForwardProbeDefaults
{
    float m_cubemapIntensityMultiplier = 1.0f;
    PSSG::PTexture* m_blackCube = nullptr;   // for a missing cubemap key or texture
    PSSG::PTexture* m_blackVolume = nullptr; // for a missing probe-volume key or texture
};

// The first count cubemaps of selection (count at most the selection's and
// six), then "g_EnviroCubemapCount" = count. Absent parameters are skipped.
TV_EXPORT void dreUploadForwardCubemaps(PSSG::PShaderInstance& instance, const SFwdLightParamIdCache& cache,
                                        const dreCubemapSelectionData* selection, uint32_t count, float timeOfDay,
                                        const dreForwardProbeDefaults& defaults);
// The same for probe volumes, then "g_lightProbeVolumeCount" = count.
TV_EXPORT void dreUploadForwardProbeVolumes(PSSG::PShaderInstance& instance, const SFwdLightParamIdCache& cache,
                                            const dreLightProbeVolumeSelectionData* selection, uint32_t count,
                                            float timeOfDay, const dreForwardProbeDefaults& defaults);

} // namespace Tarvel
