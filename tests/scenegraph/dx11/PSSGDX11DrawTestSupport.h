// PSSGDX11DrawTestSupport.h
// The fixture of the drawing suites: the material fixture (shader groups,
// instances and materials in databases through the resolver) with a render
// device over the graphics stand-in and its immediate command list, and
// reading what reached the device: buffer contents through a staging copy,
// registers of a constant block, entries of the context's call log.
#pragma once

#include "platform/d3d11/pdxStandIn.h"
#include "scenegraph/dx11/PSSGDX11CommandList.h"
#include "scenegraph/dx11/PSSGDX11RenderDevice.h"
#include "scenegraph/render/PSSGTexture.h"

#include "tests/platform/d3d11/pdxTestSupport.h"
#include "tests/scenegraph/PSSGMaterialTestSupport.h"
#include "tests/scenegraph/dx11/PSSGDX11DeviceTestSupport.h"

#include <algorithm>
#include <string>
#include <vector>

namespace DrawTest
{
using namespace MaterialTest;

class DrawFixture : public MaterialFixture
{
protected:
    void SetUp() override
    {
        MaterialFixture::SetUp();
        Platform::pdxResetStandIn();
        ASSERT_TRUE(m_testDevice.create());
        m_device = m_testDevice.m_device.get();
        m_list = m_device->getImmediateCommandList();
        ASSERT_NE(nullptr, m_list);
        m_context = m_list->getContext();
    }
    // The program objects of the groups in m_groups hold device buffers:
    // they go first. Then the device (it drops the platform data it made),
    // then the internal database it filled; a device object still alive
    // then fails the test.
    void TearDown() override
    {
        for (PShaderGroup* group : m_groups)
            for (uint32_t i = 0; i < group->getPassCount(); ++i)
                group->getPass(i)->setPlatformConstantBuffers(nullptr);
        m_testDevice.reset();
        resetDefaultTextures();
        PDatabase::destroyInternalDatabase();
        PlatformTest::expectNoLiveObjects();
        Platform::pdxResetStandIn();
        MaterialFixture::TearDown();
    }

    // A float3 "POSITION" input fed by the "Vertex" streams.
    static PShaderStreamDefinition positionStream()
    {
        PShaderStreamDefinition stream;
        stream.set(tvTag("POSITION"), uint8_t(PDATATYPE_FLOAT3), PRenderDataType::find("Vertex"), 0, true);
        return stream;
    }

    // The first bytes of a device buffer, through a staging copy.
    std::vector<uint8_t> readBack(ID3D11Buffer* buffer, uint32_t bytes)
    {
        if (buffer == nullptr)
            return {};
        D3D11_BUFFER_DESC desc{};
        buffer->GetDesc(&desc);
        const D3D11_BUFFER_DESC stagingDesc{desc.ByteWidth, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ, 0, 0};
        PlatformTest::pdxOwned<ID3D11Buffer> staging(m_device->createBuffer(&stagingDesc, nullptr));
        EXPECT_TRUE(staging);
        if (!staging)
            return {};
        m_context->CopyResource(staging.get(), buffer);
        D3D11_MAPPED_SUBRESOURCE mapped{};
        EXPECT_EQ(S_OK, m_context->Map(staging.get(), 0, D3D11_MAP_READ, 0, &mapped));
        if (mapped.pData == nullptr)
            return {};
        std::vector<uint8_t> result(static_cast<uint8_t*>(mapped.pData), static_cast<uint8_t*>(mapped.pData) + bytes);
        m_context->Unmap(staging.get(), 0);
        return result;
    }
    // Register index of a constant block read back.
    static const float* reg(const std::vector<uint8_t>& bytes, uint32_t index)
    {
        return reinterpret_cast<const float*>(bytes.data() + 16 * index);
    }
    // How often the call log holds entry.
    size_t logged(const std::string& entry) const
    {
        const std::vector<std::string>& log = Platform::pdxGetCallLog(m_context);
        return size_t(std::count(log.begin(), log.end(), entry));
    }

    // Groups whose passes got program objects on the device.
    std::vector<PShaderGroup*> m_groups;
    PSSGDX11Test::TestRenderDevice m_testDevice;
    PDX11RenderDevice* m_device = nullptr;
    PDX11CommandList* m_list = nullptr;
    ID3D11DeviceContext* m_context = nullptr;
};

} // namespace DrawTest
