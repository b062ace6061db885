// PSSGDX11Sampler.cpp
#include "scenegraph/dx11/PSSGDX11Sampler.h"

#include "scenegraph/dx11/PSSGDX11PlatformData.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/render/PSSGRenderInterface.h"

#include <algorithm>
#include <new>

namespace PSSG
{
namespace
{
D3D11_FILTER filterOf(int32_t filter)
{
    switch (filter)
    {
    case PSampler::PE_FILTER_LINEAR:
        return D3D11_FILTER_MIN_MAG_MIP_LINEAR;
    case PSampler::PE_FILTER_POINT_MIP_LINEAR:
        return D3D11_FILTER_MIN_MAG_POINT_MIP_LINEAR;
    case PSampler::PE_FILTER_LINEAR_MIP_POINT:
        return D3D11_FILTER_MIN_MAG_LINEAR_MIP_POINT;
    // Magnification and the step between mip levels are both linear here; only minification takes
    // the nearest texel.
    case PSampler::PE_FILTER_POINT_MIN_LINEAR_MAG:
        return D3D11_FILTER_MIN_POINT_MAG_MIP_LINEAR;
    case PSampler::PE_FILTER_ANISOTROPIC:
        return D3D11_FILTER_ANISOTROPIC;
    default:
        return D3D11_FILTER_MIN_MAG_MIP_POINT;
    }
}

D3D11_TEXTURE_ADDRESS_MODE addressOf(int32_t mode)
{
    switch (mode)
    {
    case PSampler::PE_ADDRESS_CLAMP:
        return D3D11_TEXTURE_ADDRESS_CLAMP;
    case PSampler::PE_ADDRESS_BORDER:
        return D3D11_TEXTURE_ADDRESS_BORDER;
    default:
        return D3D11_TEXTURE_ADDRESS_WRAP;
    }
}

// Callback that prepare hands to PPlatformData::acquire. It only allocates the data object and
// links it to its owner's list; the Direct3D state is made in prepareSamplerData. A failed
// allocation gives null instead of throwing.
PPlatformData* makeSamplerData(void* context, PRenderDeviceBound& resource)
{
    const auto& access = *static_cast<const PDX11DeviceAccess*>(context);
    auto* data = new (std::nothrow) PDX11SamplerData(access.m_owner, &resource);
    if (data != nullptr && access.m_owner != nullptr)
        data->setList(&access.m_owner->getPlatformDataList(PPLATFORMDATA_LIST_SAMPLER));
    return data;
}

// Second callback of prepare: builds the description from the sampler's current fields, makes a
// state from it and stores that in the sampler's platform data.
bool prepareSamplerData(void* context, PRenderDeviceBound& resource, const PPlatformDataRequest&)
{
    const auto& access = *static_cast<const PDX11DeviceAccess*>(context);
    auto& sampler = static_cast<PSampler&>(resource);
    const D3D11_SAMPLER_DESC desc = describeSampler(sampler);
    ID3D11SamplerState* state = nullptr;
    const HRESULT result = access.m_device->CreateSamplerState(&desc, &state);
    // A failure returns before the platform data and the dirty flags are touched, so the sampler
    // still counts as changed.
    if (FAILED(result))
    {
        PError::setLastError("Sampler \"%s\": the sampler state cannot be made (0x%08x)", sampler.getName(),
                             uint32_t(result));
        return false;
    }
    // The cast relies on the sampler's platform data being the object that makeSamplerData
    // allocates. The reference from CreateSamplerState is handed over here.
    static_cast<PDX11SamplerData*>(sampler.getPlatformData())->setSamplerState(state);
    // Cleared only once the new state is stored.
    sampler.clearDirty(PRenderDeviceBound::c_dirtyCreateAndUpload | PRenderDeviceBound::c_dirtyRebind);
    return true;
}
} // namespace

D3D11_SAMPLER_DESC describeSampler(const PSampler& sampler)
{
    D3D11_SAMPLER_DESC desc{};
    desc.Filter = filterOf(sampler.getFilter());
    desc.AddressU = addressOf(sampler.getAddressU());
    desc.AddressV = addressOf(sampler.getAddressV());
    desc.AddressW = addressOf(sampler.getAddressW());
    desc.MipLODBias = sampler.getMipBias();
    // A setting of 0 becomes 1 and 32 becomes 16.
    desc.MaxAnisotropy = std::clamp<uint32_t>(sampler.getMaxAnisotropy(), 1u, 16u);
    desc.ComparisonFunc = D3D11_COMPARISON_NEVER;
    for (int i = 0; i < 4; ++i)
        desc.BorderColor[i] = sampler.getBorderColour()[i];
    desc.MinLOD = 0.0f;
    desc.MaxLOD = D3D11_FLOAT32_MAX;
    return desc;
}

PDX11SamplerData* PDX11SamplerDevice::prepare(PSampler& sampler)
{
    // Checked before acquire because prepareSamplerData calls through the device pointer without
    // testing it.
    if (m_access.m_device == nullptr)
    {
        PError::setLastError("Sampler \"%s\": no device to make it on", sampler.getName());
        return nullptr;
    }
    const PPlatformDataRequest request;
    // Both callbacks cast the context back to PDX11DeviceAccess, so the last argument has to stay
    // a pointer to that type.
    return static_cast<PDX11SamplerData*>(
        PPlatformData::acquire(sampler, request, &makeSamplerData, &prepareSamplerData, &m_access));
}

bool PDX11SamplerDevice::refreshSampler(PSampler& sampler) { return prepare(sampler) != nullptr; }

} // namespace PSSG
