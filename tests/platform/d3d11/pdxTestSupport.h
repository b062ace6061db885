// pdxTestSupport.h
// Fixture and helpers for tests on the graphics stand-in: a device and its
// immediate context per test, an owning pointer for stand-in objects, and a
// teardown that fails the test when any stand-in object is still alive.
#pragma once

#include "platform/d3d11/pdxStandIn.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace PlatformTest
{
// Owns one reference; put() hands the slot to a creation call.
template <class T>
class pdxOwned
{
public:
    pdxOwned() = default;
    explicit pdxOwned(T* object) : m_object(object) {}
    pdxOwned(const pdxOwned&) = delete;
    pdxOwned& operator=(const pdxOwned&) = delete;
    ~pdxOwned() { reset(); }
    void reset()
    {
        if (m_object)
            m_object->Release();
        m_object = nullptr;
    }
    T** put()
    {
        reset();
        return &m_object;
    }
    T* get() const { return m_object; }
    T* operator->() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    T* m_object = nullptr;
};

// The calls made on the context since the last take; the context's log is
// left empty.
inline std::vector<std::string> takeCallLog(ID3D11DeviceContext* context)
{
    std::vector<std::string> log = Platform::pdxGetCallLog(context);
    Platform::pdxClearCallLog(context);
    return log;
}

// Fails the current test when stand-in objects outlive it, naming them.
inline void expectNoLiveObjects() { EXPECT_EQ(Platform::pdxLiveObjectCount(), 0u) << Platform::pdxLiveObjectReport(); }

class pdxStandInTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Platform::pdxResetStandIn();
        createDevice();
    }

    // Makes the device and immediate context again, on the given adapter.
    void recreateDevice(const Platform::pdxAdapterConfig& adapter)
    {
        m_context.reset();
        m_device.reset();
        Platform::pdxSetAdapters({adapter});
        createDevice();
    }

    void createDevice()
    {
        const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
        ASSERT_EQ(D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1,
                                                D3D11_SDK_VERSION, nullptr, nullptr, m_device.put(), nullptr,
                                                m_context.put()),
                  S_OK);
    }

    void TearDown() override
    {
        m_context.reset();
        m_device.reset();
        expectNoLiveObjects();
        Platform::pdxResetStandIn();
    }

    // A vertex shader reading the given inputs; the payload tells shaders apart.
    std::vector<uint8_t> vertexBytecode(const std::vector<Platform::pdxSignatureEntry>& inputs,
                                        const char* payload = "vs")
    {
        return Platform::pdxBuildBytecode(Platform::PDX_STAGE_VERTEX, inputs, payload);
    }

    ID3D11Buffer* makeBuffer(UINT bytes, D3D11_USAGE usage, UINT bind, UINT cpu, const void* data = nullptr)
    {
        const D3D11_BUFFER_DESC desc{bytes, usage, bind, cpu, 0, 0};
        const D3D11_SUBRESOURCE_DATA initial{data, 0, 0};
        ID3D11Buffer* buffer = nullptr;
        EXPECT_EQ(m_device->CreateBuffer(&desc, data ? &initial : nullptr, &buffer), S_OK);
        return buffer;
    }

    static D3D11_TEXTURE2D_DESC textureDesc(UINT width, UINT height, UINT mips, DXGI_FORMAT format,
                                            D3D11_USAGE usage = D3D11_USAGE_DEFAULT,
                                            UINT bind = D3D11_BIND_SHADER_RESOURCE, UINT cpu = 0)
    {
        return D3D11_TEXTURE2D_DESC{width, height, mips, 1, format, {1, 0}, usage, bind, cpu, 0};
    }

    // Copies a 2D texture to a staging copy and reads one sub-resource back,
    // rows packed tightly.
    std::vector<uint8_t> readBack(ID3D11Texture2D* texture, UINT subresource, UINT rowBytes, UINT rows)
    {
        D3D11_TEXTURE2D_DESC desc;
        texture->GetDesc(&desc);
        desc.Usage = D3D11_USAGE_STAGING;
        desc.BindFlags = 0;
        desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
        pdxOwned<ID3D11Texture2D> staging;
        EXPECT_EQ(m_device->CreateTexture2D(&desc, nullptr, staging.put()), S_OK);
        if (!staging)
            return {};
        m_context->CopyResource(staging.get(), texture);
        D3D11_MAPPED_SUBRESOURCE mapped{};
        EXPECT_EQ(m_context->Map(staging.get(), subresource, D3D11_MAP_READ, 0, &mapped), S_OK);
        std::vector<uint8_t> bytes(static_cast<size_t>(rowBytes) * rows);
        for (UINT row = 0; row < rows && mapped.pData; ++row)
            std::memcpy(bytes.data() + row * rowBytes, static_cast<uint8_t*>(mapped.pData) + row * mapped.RowPitch,
                        rowBytes);
        m_context->Unmap(staging.get(), subresource);
        return bytes;
    }

    const std::vector<std::string>& errors() { return Platform::pdxGetErrors(m_context.get()); }

    pdxOwned<ID3D11Device> m_device;
    pdxOwned<ID3D11DeviceContext> m_context;
};

} // namespace PlatformTest
