// PSSGDX11PreparationTestSupport.h
// A render device on the graphics stand-in whose immediate command list
// prepares and binds scene-graph objects, with the context's call log, for
// the suites of buffer, layout, view, sampler and texture preparation.
// Stopping it drops every platform data the device made before the
// stand-in checks that no device object is left.
#pragma once

#include "platform/d3d11/pdxStandIn.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/dx11/PSSGDX11CommandList.h"
#include "scenegraph/render/PSSGTexture.h"
#include "scenegraph/renderdata/PSSGPlatformData.h"
#include "scenegraph/renderdata/PSSGRenderDeviceBound.h"

#include "tests/platform/d3d11/pdxTestSupport.h"
#include "tests/scenegraph/dx11/PSSGDX11DeviceTestSupport.h"

#include <algorithm>
#include <string>
#include <vector>

namespace PSSGDX11Test
{
using Log = std::vector<std::string>;

// The requests the preparation suites make.
constexpr PSSG::PPlatformDataRequest c_prepareEverything{PSSG::PRenderDeviceBound::c_dirtyCreateAndUpload, -1};
constexpr PSSG::PPlatformDataRequest c_prepareCreate{PSSG::PRenderDeviceBound::c_dirtyCreate, -1};
constexpr PSSG::PPlatformDataRequest c_prepareUpload{PSSG::PRenderDeviceBound::c_dirtyUpload, -1};
constexpr PSSG::PPlatformDataRequest c_prepareRebind{PSSG::PRenderDeviceBound::c_dirtyRebind, -1};

class PreparingDevice
{
public:
    // A device on the stand-in's default adapter; false (with a test
    // failure) when it cannot be made.
    bool start()
    {
        Platform::pdxResetStandIn();
        if (!m_device.create())
            return false;
        m_list = m_device.m_device->getImmediateCommandList();
        EXPECT_NE(nullptr, m_list);
        return m_list != nullptr;
    }
    void stop()
    {
        m_device.reset();
        m_list = nullptr;
        PSSG::resetDefaultTextures();
        PSSG::PDatabase::destroyInternalDatabase();
        PlatformTest::expectNoLiveObjects();
        Platform::pdxResetStandIn();
    }

    PSSG::PDX11RenderDevice* device() const { return m_device.m_device.get(); }
    PSSG::PDX11CommandList* list() const { return m_list; }
    ID3D11DeviceContext* context() const { return m_list->getContext(); }
    // The calls made on the immediate context since the last call.
    Log sent() const { return PlatformTest::takeCallLog(context()); }
    static size_t count(const Log& log, const std::string& entry)
    {
        return size_t(std::count(log.begin(), log.end(), entry));
    }

private:
    TestRenderDevice m_device;
    PSSG::PDX11CommandList* m_list = nullptr;
};

// A suite fixture (Base: a scene-graph fixture with make) with a preparing
// device started for each test and stopped before Base's teardown.
template <class Base>
class PreparingFixture : public Base
{
protected:
    void SetUp() override
    {
        Base::SetUp();
        ASSERT_TRUE(m_preparing.start());
        m_device = m_preparing.device();
        m_list = m_preparing.list();
    }
    void TearDown() override
    {
        m_preparing.stop();
        Base::TearDown();
    }

    ID3D11DeviceContext* context() const { return m_list->getContext(); }
    Log sent() { return m_preparing.sent(); }

    PreparingDevice m_preparing;
    PSSG::PDX11RenderDevice* m_device = nullptr;
    PSSG::PDX11CommandList* m_list = nullptr;
};

} // namespace PSSGDX11Test
