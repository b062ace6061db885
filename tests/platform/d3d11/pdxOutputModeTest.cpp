// The closest display mode an output offers for a wanted one: size first,
// then refresh rate, only among the wanted format's modes.
#include "pdxTestSupport.h"

using namespace Platform;
using namespace PlatformTest;

// Gives the default adapter's first output four modes, reaches that output through the factory and
// adapter enumeration, and runs a table of wanted modes through FindClosestMatchingMode.
TEST_F(pdxStandInTest, ClosestModePrefersSizeThenRefreshRateOfTheFormat)
{
    pdxAdapterConfig adapter = pdxDefaultAdapter();
    auto mode = [](UINT width, UINT height, UINT hertz, DXGI_FORMAT format)
    {
        return DXGI_MODE_DESC{
            width, height, {hertz, 1}, format, DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED, DXGI_MODE_SCALING_UNSPECIFIED};
    };
    // The 2000 x 1100 mode exists only in B8G8R8A8. A search that ignored the format would find
    // width 2000 in the first case instead of 1920.
    adapter.m_outputs[0].m_modes = {
        mode(1280, 720, 60, DXGI_FORMAT_R8G8B8A8_UNORM), mode(1920, 1080, 60, DXGI_FORMAT_R8G8B8A8_UNORM),
        mode(1920, 1080, 144, DXGI_FORMAT_R8G8B8A8_UNORM), mode(2000, 1100, 60, DXGI_FORMAT_B8G8R8A8_UNORM)};
    pdxSetAdapters({adapter});
    pdxOwned<IDXGIFactory> factory;
    ASSERT_EQ(CreateDXGIFactory(IID_IDXGIFactory, reinterpret_cast<void**>(factory.put())), S_OK);
    pdxOwned<IDXGIAdapter> first;
    ASSERT_EQ(factory->EnumAdapters(0, first.put()), S_OK);
    pdxOwned<IDXGIOutput> output;
    ASSERT_EQ(first->EnumOutputs(0, output.put()), S_OK);
    EXPECT_EQ(factory->MakeWindowAssociation(nullptr, DXGI_MWA_NO_ALT_ENTER), S_OK);

    // At 120 Hz the 144 Hz mode is 24 away and the 60 Hz one 60, so 144 wins. 1000 x 600 is
    // nearest to 1280 x 720.
    const struct
    {
        UINT width, height, hertz;
        DXGI_FORMAT format;
        HRESULT result;
        UINT foundWidth, foundHertz;
    } cases[] = {
        {2000, 1100, 0, DXGI_FORMAT_R8G8B8A8_UNORM, S_OK, 1920, 60}, // any rate: the first of that size
        {1920, 1080, 120, DXGI_FORMAT_R8G8B8A8_UNORM, S_OK, 1920, 144},
        {1000, 600, 60, DXGI_FORMAT_R8G8B8A8_UNORM, S_OK, 1280, 60},
        {800, 600, 60, DXGI_FORMAT_R16G16B16A16_FLOAT, DXGI_ERROR_NOT_FOUND, 0, 0},
    };
    for (const auto& entry : cases)
    {
        const DXGI_MODE_DESC wanted = mode(entry.width, entry.height, entry.hertz, entry.format);
        // Zeroed for each case, so the row that finds nothing can expect width and rate 0.
        DXGI_MODE_DESC found{};
        EXPECT_EQ(output->FindClosestMatchingMode(&wanted, &found, nullptr), entry.result) << entry.width;
        EXPECT_EQ(found.Width, entry.foundWidth) << entry.width;
        EXPECT_EQ(found.RefreshRate.Numerator, entry.foundHertz) << entry.width;
    }
    // Missing descriptions must give an error code, not a crash.
    EXPECT_EQ(output->FindClosestMatchingMode(nullptr, nullptr, nullptr), E_INVALIDARG);
}
