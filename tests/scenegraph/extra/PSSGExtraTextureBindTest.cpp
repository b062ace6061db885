// The device upload of a texture on the Direct3D 11 stand-in: made on first
// use with the texel data, refreshed when the data changed, from any
// thread, and the local copy given up when the texture asks for it.
#include "scenegraph/extra/PSSGExtraTextureFile.h"

#include "scenegraph/dx11/PSSGDX11PlatformData.h"

#include "tests/scenegraph/dx11/PSSGDX11TestSupport.h"

#include <cstring>
#include <thread>
#include <vector>

namespace
{
using namespace PSSG;

class PSSGExtraTextureBindTest : public PSSGDX11Test::LiveDeviceFixture
{
protected:
    PDX11RenderDevice* create()
    {
        PRenderDisplaySettings display;
        display.m_width = 320;
        display.m_height = 200;
        display.m_syncInterval = 1;
        return createDevice(display, PRenderCreationOptions{});
    }

    PTexture* makeTexture(const char* name, uint8_t fill)
    {
        PTexture* texture = make<PTexture>(name);
        EXPECT_EQ(PE_RESULT_NO_ERROR,
                  texture->setSizeAndFormat(4, 4, PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM, 1, false));
        std::memset(texture->getLevelData(0), fill, texture->getLevelSize(0));
        return texture;
    }

    std::vector<uint8_t> onDevice(PDX11RenderDevice* device, const PTexture* texture)
    {
        auto* data = dynamic_cast<const PDX11TextureData*>(texture->getPlatformData());
        if (data == nullptr || data->getResource() == nullptr)
            return {};
        return PSSGDX11Test::readTexture(device->getDevice(), device->getImmediateContext(),
                                         static_cast<ID3D11Texture2D*>(data->getResource()), 16);
    }
};

TEST_F(PSSGExtraTextureBindTest, TheDeviceTextureIsMadeAndRefreshed)
{
    PTexture* texture = makeTexture("splash", 0x5A);
    Extra::bindTexture(texture); // no render interface yet: nothing
    EXPECT_EQ(nullptr, texture->getPlatformData());
    Extra::bindTexture(nullptr);

    PDX11RenderDevice* device = create();
    Extra::bindTexture(texture);
    ASSERT_NE(nullptr, texture->getPlatformData());
    EXPECT_EQ(0, texture->getDirtyFlags());
    EXPECT_EQ(std::vector<uint8_t>(16, 0x5A), onDevice(device, texture));

    // Changed data goes up on the next bind, here from another thread.
    std::memset(texture->getLevelData(0), 0x21, texture->getLevelSize(0));
    texture->markDirty(PRenderDeviceBound::c_dirtyUpload);
    std::thread other([texture] { Extra::bindTexture(texture); });
    other.join();
    EXPECT_EQ(0, texture->getDirtyFlags());
    EXPECT_EQ(std::vector<uint8_t>(16, 0x21), onDevice(device, texture));
    EXPECT_EQ(0u, device->lockDepth()) << "the render-context lock is given back";
}

TEST_F(PSSGExtraTextureBindTest, TheLocalCopyGoesWhenTheTextureAsksForIt)
{
    PDX11RenderDevice* device = create();
    PTexture* texture = makeTexture("discarded", 0x33);
    texture->setDiscardLocalAfterBind(true);
    Extra::bindTexture(texture);
    EXPECT_FALSE(texture->hasLocalData());
    EXPECT_EQ(nullptr, texture->getLevelData(0));
    EXPECT_EQ(std::vector<uint8_t>(16, 0x33), onDevice(device, texture));
}
} // namespace
