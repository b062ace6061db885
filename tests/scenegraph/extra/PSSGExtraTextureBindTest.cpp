// The device upload of a texture on the Direct3D 11 stand-in: made on first
// use with the texel data, refreshed when the data changed, from any
// thread, the local copy given up when the texture asks for it, and brought
// back from the database file for a new upload.
#include "scenegraph/extra/PSSGExtraTextureFile.h"

#include "common/utility/upr/uprDirectory.h"
#include "common/utility/upr/uprPathResolver.h"
#include "scenegraph/dx11/PSSGDX11PlatformData.h"

#include "tests/common/utility/uprTestFolder.h"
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

TEST_F(PSSGExtraTextureBindTest, ReleasedDataIsReloadedAndUploadedAgain)
{
    PDX11RenderDevice* device = create();
    PTexture* texture = makeTexture("reloaded", 0x44);
    texture->setDiscardLocalAfterBind(true);

    // The database's file, served by the path resolver.
    Tarvel::uprTestFolder folder;
    const std::vector<char> bytes = save(m_database, true);
    folder.write(std::string("data/") + m_database->getName(), std::string(bytes.begin(), bytes.end()));
    ASSERT_EQ(PE_RESULT_NO_ERROR, Tarvel::uprPathResolver::initialize());
    struct Resolver
    {
        ~Resolver() { Tarvel::uprPathResolver::terminate(); }
    } stopsAtTheEnd;
    auto* directory = new Tarvel::uprDirectory(3000, folder.fileSystem(), "<bind test data>");
    ASSERT_EQ(PE_RESULT_NO_ERROR, directory->addRoot("data"));
    Tarvel::uprPathResolver::addEntry(directory);

    Extra::bindTexture(texture);
    ASSERT_FALSE(texture->hasLocalData());
    // The device copy is lost (a device reset): the data comes back from the
    // file and goes up again, then is given up again.
    texture->releasePlatformData();
    ASSERT_TRUE(Extra::reloadDataLocalTexture(texture)) << PError::getLastError();
    EXPECT_EQ(std::vector<uint8_t>(64, 0x44),
              std::vector<uint8_t>(texture->getLevelData(0), texture->getLevelData(0) + 64));
    Extra::bindTexture(texture);
    EXPECT_EQ(std::vector<uint8_t>(16, 0x44), onDevice(device, texture));
    EXPECT_FALSE(texture->hasLocalData());
}
} // namespace
