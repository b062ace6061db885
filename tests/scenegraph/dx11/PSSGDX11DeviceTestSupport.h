// PSSGDX11DeviceTestSupport.h
// A render device initialised on the graphics stand-in over a fake window,
// for suites that need the device's creation wrappers and command lists
// rather than a bare stand-in device. The window outlives the device.
#pragma once

#include "engine/appli/FWPlatform.h"
#include "scenegraph/dx11/PSSGDX11RenderDevice.h"
#include "scenegraph/os/PSSGError.h"

#include <gtest/gtest.h>

#include <memory>

namespace PSSGDX11Test
{
struct TestRenderDevice
{
    // False (with a test failure) when the adapters or the device fail.
    bool create(uint32_t width = 64, uint32_t height = 64)
    {
        PSSG::PRenderDisplaySettings display;
        display.m_width = width;
        display.m_height = height;
        display.m_syncInterval = 1;
        display.m_videoMemoryMiB = 256;
        m_window = std::make_unique<FWWinDX11Window>(reinterpret_cast<void*>(0x1234), display);
        EXPECT_TRUE(m_window->detectAdapters());
        m_device = std::make_unique<PSSG::PDX11RenderDevice>();
        const bool created = m_device->init(m_window->getHandle(), display, PSSG::PRenderCreationOptions());
        EXPECT_TRUE(created) << PSSG::PError::getLastError();
        return created;
    }
    // The device first: it releases what it made through the window's adapter.
    void reset()
    {
        m_device.reset();
        m_window.reset();
    }

    std::unique_ptr<FWWinDX11Window> m_window;
    std::unique_ptr<PSSG::PDX11RenderDevice> m_device;
};

} // namespace PSSGDX11Test
