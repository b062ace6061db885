// PSSGDX11TestSupport.h
// What the Direct3D 11 back-end suites share: a fixture with the texture
// fixture's scene-graph start-up and a stand-in device with its immediate
// context (a test fails when a device object outlives it), and reading a
// device resource back through a staging copy.
#pragma once

#include "engine/appli/FWPlatform.h"
#include "platform/d3d11/pdxStandIn.h"
#include "scenegraph/dx11/PSSGDX11RenderDevice.h"
#include "scenegraph/os/PSSGError.h"

#include "tests/platform/d3d11/pdxTestSupport.h"
#include "tests/scenegraph/PSSGTextureTestSupport.h"

#include <memory>
#include <vector>

namespace PSSGDX11Test
{
// The first bytes of subresource 0 of resource, copied into staging (a
// staging resource of the same shape) and mapped for reading. The copy and
// the map leave entries in the context's call log.
inline std::vector<uint8_t> readThroughStaging(ID3D11DeviceContext* context, ID3D11Resource* staging,
                                               ID3D11Resource* resource, uint32_t bytes)
{
    context->CopyResource(staging, resource);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    EXPECT_EQ(S_OK, context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped));
    std::vector<uint8_t> result;
    if (mapped.pData != nullptr)
        result.assign(static_cast<uint8_t*>(mapped.pData), static_cast<uint8_t*>(mapped.pData) + bytes);
    context->Unmap(staging, 0);
    return result;
}

// The first bytes of a buffer of any usage.
inline std::vector<uint8_t> readBuffer(ID3D11Device* device, ID3D11DeviceContext* context, ID3D11Buffer* buffer,
                                       uint32_t bytes)
{
    D3D11_BUFFER_DESC desc{};
    buffer->GetDesc(&desc);
    const D3D11_BUFFER_DESC stagingDesc{desc.ByteWidth, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ, 0, 0};
    PlatformTest::pdxOwned<ID3D11Buffer> staging;
    EXPECT_EQ(S_OK, device->CreateBuffer(&stagingDesc, nullptr, staging.put()));
    return staging ? readThroughStaging(context, staging.get(), buffer, bytes) : std::vector<uint8_t>();
}

// The first bytes of level 0 of a 2D texture (rows as the staging copy
// lays them out).
inline std::vector<uint8_t> readTexture(ID3D11Device* device, ID3D11DeviceContext* context, ID3D11Texture2D* texture,
                                        uint32_t bytes)
{
    D3D11_TEXTURE2D_DESC desc{};
    texture->GetDesc(&desc);
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    PlatformTest::pdxOwned<ID3D11Texture2D> staging;
    EXPECT_EQ(S_OK, device->CreateTexture2D(&desc, nullptr, staging.put()));
    return staging ? readThroughStaging(context, staging.get(), texture, bytes) : std::vector<uint8_t>();
}

class DeviceFixture : public TextureTest::TextureFixture
{
protected:
    void SetUp() override
    {
        TextureFixture::SetUp();
        Platform::pdxResetStandIn();
        const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
        ASSERT_EQ(S_OK, D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1,
                                                      D3D11_SDK_VERSION, nullptr, nullptr, m_device.put(), nullptr,
                                                      m_context.put()));
    }
    // The scene-graph objects go first: they delete their platform data and
    // with it their device objects.
    void TearDown() override
    {
        TextureFixture::TearDown();
        m_context.reset();
        m_device.reset();
        PlatformTest::expectNoLiveObjects();
        Platform::pdxResetStandIn();
    }

    PlatformTest::pdxOwned<ID3D11Device> m_device;
    PlatformTest::pdxOwned<ID3D11DeviceContext> m_context;
};

// A window over the configured adapters and a whole render device created
// on it. The device goes first at teardown, then the internal database it
// filled (its objects come from the suite's pools); a device object still
// alive then fails the test.
class LiveDeviceFixture : public TextureTest::TextureFixture
{
protected:
    void SetUp() override
    {
        TextureFixture::SetUp();
        Platform::pdxResetStandIn();
    }
    void TearDown() override
    {
        m_device.reset();
        m_window.reset();
        // The default textures stay in the internal database; forget the
        // cached pointers before it goes.
        PSSG::resetDefaultTextures();
        PSSG::PDatabase::destroyInternalDatabase();
        PlatformTest::expectNoLiveObjects();
        Platform::pdxResetStandIn();
        TextureFixture::TearDown();
    }

    PSSG::PDX11RenderDevice* createDevice(const PSSG::PRenderDisplaySettings& display,
                                          const PSSG::PRenderCreationOptions& options, bool expected = true)
    {
        m_window = std::make_unique<FWWinDX11Window>(reinterpret_cast<void*>(0x1234), display);
        EXPECT_TRUE(m_window->detectAdapters());
        m_device = std::make_unique<PSSG::PDX11RenderDevice>();
        EXPECT_EQ(expected, m_device->init(m_window->getHandle(), display, options)) << PSSG::PError::getLastError();
        return m_device.get();
    }

    // A device for a window of that size, presenting on every vertical
    // blank, with the default creation options.
    PSSG::PDX11RenderDevice* createDevice(uint32_t width, uint32_t height)
    {
        PSSG::PRenderDisplaySettings display;
        display.m_width = width;
        display.m_height = height;
        display.m_syncInterval = 1;
        return createDevice(display, PSSG::PRenderCreationOptions{});
    }

    std::unique_ptr<FWWinDX11Window> m_window;
    std::unique_ptr<PSSG::PDX11RenderDevice> m_device;
};

} // namespace PSSGDX11Test
