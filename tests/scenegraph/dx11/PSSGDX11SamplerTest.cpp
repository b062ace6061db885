// Samplers on the graphics stand-in: the sampler state a sampler's fields
// make, its refresh after a change, refused creation, and the default set
// with a state for every sampler, all released again.
#include "scenegraph/dx11/PSSGDX11Sampler.h"

#include "scenegraph/dx11/PSSGDX11PlatformData.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/render/PSSGRenderInterface.h"

#include "tests/scenegraph/dx11/PSSGDX11TestSupport.h"

#include <cfloat>
#include <string>

using namespace PSSG;
using namespace Platform;
using namespace PlatformTest;

namespace
{
class PDX11SamplerTest : public PSSGDX11Test::DeviceFixture
{
protected:
    void SetUp() override
    {
        DeviceFixture::SetUp();
        // Filled after the base SetUp because it takes raw pointers to the device and context made
        // there.
        m_access = {&m_interface, m_device.get(), m_context.get()};
    }
    void TearDown() override
    {
        // The database goes first, while the device and context still exist.
        PDatabase::destroyInternalDatabase();
        DeviceFixture::TearDown();
    }

    static D3D11_SAMPLER_DESC stateOf(PSampler& sampler)
    {
        // A sampler without a state gives this zeroed description. Its filter, 0, equals the point
        // filter, but its address mode, 0, is no valid mode, so the address checks still catch the
        // absence.
        D3D11_SAMPLER_DESC desc{};
        auto* data = static_cast<PDX11SamplerData*>(sampler.getPlatformData());
        if (data != nullptr && data->getSamplerState() != nullptr)
            data->getSamplerState()->GetDesc(&desc);
        return desc;
    }

    PRenderInterface m_interface;
    PDX11DeviceAccess m_access;
};

TEST_F(PDX11SamplerTest, FieldsMapToTheDeviceState)
{
    // The first three members are set on the sampler; the other three are what the device state
    // must then hold.
    struct Case
    {
        int32_t m_filter;
        int32_t m_address;
        uint32_t m_anisotropy;
        D3D11_FILTER m_deviceFilter;
        D3D11_TEXTURE_ADDRESS_MODE m_deviceAddress;
        UINT m_deviceAnisotropy;
    };
    // Anisotropy is kept within 1 to 16: 0 becomes 1 and 64 becomes 16. Filter code 17 and address
    // code 9 are unknown and fall back to point and wrap.
    const Case cases[] = {
        {0, 0, 1, D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_TEXTURE_ADDRESS_WRAP, 1},
        {1, 1, 4, D3D11_FILTER_MIN_MAG_MIP_LINEAR, D3D11_TEXTURE_ADDRESS_CLAMP, 4},
        {2, 2, 16, D3D11_FILTER_MIN_MAG_POINT_MIP_LINEAR, D3D11_TEXTURE_ADDRESS_BORDER, 16},
        {3, 0, 0, D3D11_FILTER_MIN_MAG_LINEAR_MIP_POINT, D3D11_TEXTURE_ADDRESS_WRAP, 1},
        {4, 0, 1, D3D11_FILTER_MIN_POINT_MAG_MIP_LINEAR, D3D11_TEXTURE_ADDRESS_WRAP, 1},
        {5, 0, 64, D3D11_FILTER_ANISOTROPIC, D3D11_TEXTURE_ADDRESS_WRAP, 16},
        {17, 9, 2, D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_TEXTURE_ADDRESS_WRAP, 2}, // unknown codes
    };
    PDX11SamplerDevice device(m_access);
    PSampler* sampler = make<PSampler>("s");
    const float border[4] = {FLT_MAX, FLT_MAX, FLT_MAX, FLT_MAX};
    sampler->setBorderColour(border);
    sampler->setMipBias(-1.0f);
    // One sampler serves all the cases, so each pass after the first tests a refresh of an
    // existing state; border and bias are set once and must survive every change.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_filter);
        sampler->setFilter(c.m_filter);
        sampler->setAddressModes(c.m_address, c.m_address, c.m_address);
        sampler->setMaxAnisotropy(c.m_anisotropy);
        ASSERT_TRUE(device.refreshSampler(*sampler)) << PError::getLastError();
        // A successful refresh clears the flags.
        EXPECT_EQ(0, sampler->getDirtyFlags());
        const D3D11_SAMPLER_DESC desc = stateOf(*sampler);
        EXPECT_EQ(c.m_deviceFilter, desc.Filter);
        EXPECT_EQ(c.m_deviceAddress, desc.AddressU);
        EXPECT_EQ(c.m_deviceAddress, desc.AddressW);
        EXPECT_EQ(c.m_deviceAnisotropy, desc.MaxAnisotropy);
        EXPECT_EQ(-1.0f, desc.MipLODBias);
        EXPECT_EQ(D3D11_COMPARISON_NEVER, desc.ComparisonFunc);
        EXPECT_EQ(FLT_MAX, desc.BorderColor[2]);
        EXPECT_EQ(0.0f, desc.MinLOD);
        EXPECT_EQ(D3D11_FLOAT32_MAX, desc.MaxLOD);
    }
    EXPECT_EQ(1u, m_interface.getPlatformDataList(PPLATFORMDATA_LIST_SAMPLER).getCount())
        << "one platform data, its state replaced on each change";
}

TEST_F(PDX11SamplerTest, RefusedStateIsReportedAndRetried)
{
    PDX11SamplerDevice device(m_access);
    PSampler* sampler = make<PSampler>("refusedSampler");
    // The fault hits one state creation only, as the second refresh below succeeds without
    // anything being reset.
    pdxInjectFault(PDX_FAULT_STATE, E_OUTOFMEMORY);
    EXPECT_FALSE(device.refreshSampler(*sampler));
    // The error text gives the sampler's name in quotes.
    EXPECT_NE(std::string::npos, std::string(PError::getLastError()).find("\"refusedSampler\""));
    // The flags stay set after a failure; this is what lets the next refresh try again.
    EXPECT_NE(0, sampler->getDirtyFlags());
    EXPECT_TRUE(device.refreshSampler(*sampler)) << "the next refresh makes it";
    EXPECT_NE(nullptr, static_cast<PDX11SamplerData*>(sampler->getPlatformData())->getSamplerState());

    // An empty device access makes the refresh return false.
    PDX11SamplerDevice noDevice(PDX11DeviceAccess{});
    EXPECT_FALSE(noDevice.refreshSampler(*make<PSampler>("other")));
}

TEST_F(PDX11SamplerTest, DefaultSetGetsAStateForEverySampler)
{
    PDX11SamplerDevice device(m_access);
    PDefaultSamplers set;
    ASSERT_EQ(PE_RESULT_NO_ERROR, set.create(&device, 8));
    // The whole set has 31 samplers, each with its own platform data.
    EXPECT_EQ(23u + 8u, m_interface.getPlatformDataList(PPLATFORMDATA_LIST_SAMPLER).getCount());
    EXPECT_EQ(D3D11_FILTER_ANISOTROPIC, stateOf(*set.get(9)).Filter);
    // Sampler 9 takes the anisotropy of 8 passed to create.
    EXPECT_EQ(8u, stateOf(*set.get(9)).MaxAnisotropy);
    EXPECT_EQ(-1.0f, stateOf(*set.get(9)).MipLODBias) << "the variant's bias";

    set.setAnisotropy(&device, 2);
    EXPECT_EQ(2u, stateOf(*set.get(10)).MaxAnisotropy) << "the device state follows the setting";
    // Sampler 8 stays at 16 while sampler 10 drops to 2, so the setting reaches only some of the
    // anisotropic samplers.
    EXPECT_EQ(16u, stateOf(*set.get(8)).MaxAnisotropy);

    set.destroySamplers();
    EXPECT_EQ(0u, m_interface.getPlatformDataList(PPLATFORMDATA_LIST_SAMPLER).getCount());
}

} // namespace
