// PSSGDX11Sampler.h
// The Direct3D 11 sampler state of a PSampler: its description from the
// sampler's fields and the device side of making and refreshing it.
#pragma once

#include "common/commoncore/tvExport.h"
#include "platform/d3d11/pdxD3D11.h"
#include "scenegraph/dx11/PSSGDX11Texture.h"
#include "scenegraph/render/PSSGSampler.h"

namespace PSSG
{
class PDX11SamplerData;

// Filter and address codes mapped to Direct3D (an unknown filter samples
// by point, an unknown address mode wraps); never compares; every level of
// detail from 0 on; anisotropy kept in the device's range 1 to 16.
TV_EXPORT D3D11_SAMPLER_DESC describeSampler(const PSampler& sampler);

// Makes a sampler's platform data on the device of access (linked into the
// owner's sampler list when there is an owner) and refreshes its state
// whenever the sampler changed.
class TV_EXPORT PDX11SamplerDevice : public PSamplerDevice
{
public:
    explicit PDX11SamplerDevice(const PDX11DeviceAccess& access) : m_access(access) {}

    bool refreshSampler(PSampler& sampler) override;
    // The refreshed platform data, or null when it could not be made.
    PDX11SamplerData* prepare(PSampler& sampler);

private:
    PDX11DeviceAccess m_access;
};

} // namespace PSSG
