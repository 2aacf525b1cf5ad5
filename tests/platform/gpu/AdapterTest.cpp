// The adapter: the mode list made usable, and the checks the device's
// display-mode search relies on.
#include "platform/gpu/Gpu.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace platform::gpu {
namespace {

// Collects the modes of one format through the public count and index calls, and checks the
// contract between them on the way: an index below the count is Ok, and the index equal to the
// count is InvalidCall.
std::vector<DisplayMode> listModes(Direct3D& d3d, Format format)
{
    std::vector<DisplayMode> modes(d3d.adapterModeCount(0, format));
    for (uint32_t i = 0; i < modes.size(); ++i)
        EXPECT_EQ(d3d.enumAdapterModes(0, format, i, modes[i]), Result::Ok);
    DisplayMode beyond;
    EXPECT_EQ(d3d.enumAdapterModes(0, format, static_cast<uint32_t>(modes.size()), beyond), Result::InvalidCall);
    return modes;
}

TEST(AdapterModes, DropsEmptyModesAndReportsZeroHertzAsSixty)
{
    // Of the six raw modes, the 0 x 0 one is dropped, 800 x 600 at 0 Hz becomes 60 Hz, and the two
    // equal 75 Hz entries merge into one. The rest is split by format and sorted by size, then by
    // refresh rate, so 60 Hz comes before 75 Hz although it was given later.
    const AdapterInfo info = AdapterInfo::fromDisplay(
        {1920, 1080, 0, Format::X8R8G8B8},
        {{0, 0, 0, Format::X8R8G8B8}, {800, 600, 75, Format::X8R8G8B8}, {800, 600, 0, Format::X8R8G8B8},
         {1920, 1080, 60, Format::X8R8G8B8}, {800, 600, 75, Format::X8R8G8B8}, {640, 480, 60, Format::R5G6B5}});
    EXPECT_EQ(info.desktop, (DisplayMode{1920, 1080, 60, Format::X8R8G8B8}));
    Ref<Direct3D> d3d = createDirect3D(info);
    EXPECT_EQ(listModes(*d3d, Format::X8R8G8B8),
              (std::vector<DisplayMode>{{800, 600, 60, Format::X8R8G8B8},
                                        {800, 600, 75, Format::X8R8G8B8},
                                        {1920, 1080, 60, Format::X8R8G8B8}}));
    EXPECT_EQ(listModes(*d3d, Format::R5G6B5), (std::vector<DisplayMode>{{640, 480, 60, Format::R5G6B5}}));
    // No mode uses this format, so the count is 0 and listModes merely confirms that index 0 is
    // refused.
    EXPECT_TRUE(listModes(*d3d, Format::X1R5G5B5).empty());
}

TEST(AdapterModes, WithoutUsableModesListsTheDesktopAndCommonSizesBelowIt)
{
    // What SDL's offscreen driver reports: a 1024 x 768 desktop at 0 Hz and one 0 x 0 mode.
    const AdapterInfo info =
        AdapterInfo::fromDisplay({1024, 768, 0, Format::X8R8G8B8}, {{0, 0, 0, Format::X8R8G8B8}});
    // Dropping the 0 x 0 mode leaves nothing, so the list is filled in: 640 x 480 and 800 x 600,
    // which lie below the desktop, and then 1024 x 768 itself. They take the desktop's format and
    // its corrected 60 Hz.
    Ref<Direct3D> d3d = createDirect3D(info);
    EXPECT_EQ(listModes(*d3d, Format::X8R8G8B8),
              (std::vector<DisplayMode>{{640, 480, 60, Format::X8R8G8B8},
                                        {800, 600, 60, Format::X8R8G8B8},
                                        {1024, 768, 60, Format::X8R8G8B8}}));
    DisplayMode desktop;
    EXPECT_EQ(d3d->getAdapterDisplayMode(0, desktop), Result::Ok);
    EXPECT_EQ(desktop, (DisplayMode{1024, 768, 60, Format::X8R8G8B8}));
}

TEST(AdapterModes, SystemAdapterUnderTheOffscreenDriver)
{
    // This adapter comes from the running video driver, so the test asks for usable values and not
    // for exact sizes.
    Ref<Direct3D> d3d = createDirect3D(SdkVersion);
    ASSERT_TRUE(d3d);
    EXPECT_EQ(d3d->adapterCount(), 1u);
    DisplayMode desktop;
    ASSERT_EQ(d3d->getAdapterDisplayMode(0, desktop), Result::Ok);
    EXPECT_GT(desktop.width, 0u);
    EXPECT_NE(desktop.refreshRate, 0u);
    const std::vector<DisplayMode> modes = listModes(*d3d, Format::X8R8G8B8);
    ASSERT_FALSE(modes.empty());
    for (const DisplayMode& m : modes) {
        EXPECT_GT(m.width, 0u);
        EXPECT_NE(m.refreshRate, 0u);
    }
    // An SDK version that is not accepted gives an empty Ref, so callers have to test the result
    // before they use it.
    EXPECT_FALSE(createDirect3D(31));
}

// Gives the checks below a described 1024 x 768 desktop in X8R8G8B8, so their answers do not
// depend on the display of the machine.
class AdapterChecks : public ::testing::Test {
protected:
    AdapterChecks() : d3d(createDirect3D(AdapterInfo::fromDisplay({1024, 768, 60, Format::X8R8G8B8}, {}))) {}
    Ref<Direct3D> d3d;
};

TEST_F(AdapterChecks, DeviceTypePairsADisplayFormatWithItsBackBufferFormats)
{
    // Full screen, the back buffer must have the display's colour layout but may add alpha, as
    // A8R8G8B8 does on X8R8G8B8. In a window the display format has to be the desktop's, so R5G6B5
    // passes full screen and fails windowed. Unknown as a windowed back buffer means the display
    // format is used.
    struct Case {
        Format display, back;
        bool windowed;
        Result expected;
    } cases[] = {
        {Format::X8R8G8B8, Format::X8R8G8B8, false, Result::Ok},
        {Format::X8R8G8B8, Format::A8R8G8B8, false, Result::Ok},
        {Format::X8R8G8B8, Format::R5G6B5, false, Result::NotAvailable},
        {Format::R5G6B5, Format::R5G6B5, false, Result::Ok},
        {Format::X1R5G5B5, Format::A1R5G5B5, false, Result::Ok},
        {Format::A8R8G8B8, Format::A8R8G8B8, false, Result::NotAvailable}, // not a display format
        {Format::R5G6B5, Format::R5G6B5, true, Result::NotAvailable},      // a window has the desktop's
        {Format::X8R8G8B8, Format::Unknown, true, Result::Ok},
    };
    for (const Case& c : cases)
        EXPECT_EQ(d3d->checkDeviceType(0, DevType::Hal, c.display, c.back, c.windowed), c.expected)
            << static_cast<uint32_t>(c.display) << " " << static_cast<uint32_t>(c.back);
    // The only adapter is 0. A wrong index is a bad argument and gives InvalidCall, while a
    // combination that is merely unsupported gives NotAvailable.
    EXPECT_EQ(d3d->checkDeviceType(1, DevType::Hal, Format::X8R8G8B8, Format::X8R8G8B8, false), Result::InvalidCall);
}

TEST_F(AdapterChecks, DepthStencilFormatsFollowTheAdapterList)
{
    for (Format f : {Format::D15S1, Format::D16, Format::D24S8, Format::D24X8, Format::D24X4S4, Format::D32}) {
        EXPECT_EQ(d3d->checkDeviceFormat(0, DevType::Hal, Format::X8R8G8B8, usage::DepthStencil,
                                         ResourceType::Surface, f),
                  Result::Ok);
        // Being available is not enough for a caller, which also asks whether the depth format
        // goes with its render target, so both questions must get the same answer.
        EXPECT_EQ(d3d->checkDepthStencilMatch(0, DevType::Hal, Format::X8R8G8B8, Format::X8R8G8B8, f), Result::Ok);
    }
    EXPECT_EQ(d3d->checkDeviceFormat(0, DevType::Hal, Format::X8R8G8B8, usage::DepthStencil, ResourceType::Surface,
                                     Format::A8R8G8B8),
              Result::NotAvailable);

    AdapterInfo limited = AdapterInfo::fromDisplay({1024, 768, 60, Format::X8R8G8B8}, {});
    // The list is cut before the object is created. D24S8 was accepted above and is refused here,
    // which shows that the answer follows the adapter's own list.
    limited.depthFormats = {Format::D16};
    Ref<Direct3D> other = createDirect3D(limited);
    EXPECT_EQ(other->checkDeviceFormat(0, DevType::Hal, Format::X8R8G8B8, usage::DepthStencil, ResourceType::Surface,
                                       Format::D24S8),
              Result::NotAvailable);
}

TEST_F(AdapterChecks, RenderTargetAndTextureFormats)
{
    EXPECT_EQ(d3d->checkDeviceFormat(0, DevType::Hal, Format::X8R8G8B8, usage::RenderTarget, ResourceType::Texture,
                                     Format::R32F),
              Result::Ok);
    // A block-compressed format cannot be drawn into, but it can be sampled: the next check asks
    // for Dxt5 with no usage flags and gets Ok.
    EXPECT_EQ(d3d->checkDeviceFormat(0, DevType::Hal, Format::X8R8G8B8, usage::RenderTarget, ResourceType::Texture,
                                     Format::Dxt1),
              Result::NotAvailable);
    EXPECT_EQ(d3d->checkDeviceFormat(0, DevType::Hal, Format::X8R8G8B8, 0, ResourceType::Texture, Format::Dxt5),
              Result::Ok);
    // A format value that is not known must get the ordinary NotAvailable answer.
    EXPECT_EQ(d3d->checkDeviceFormat(0, DevType::Hal, Format::X8R8G8B8, 0, ResourceType::Texture,
                                     static_cast<Format>(999)),
              Result::NotAvailable);
}

TEST_F(AdapterChecks, MultisampleTypesUpToFourWithOneQualityLevel)
{
    for (uint32_t type = 0; type <= 8; ++type) {
        // Starts at a value that neither branch below expects, so a call that left quality
        // unwritten would be noticed.
        uint32_t quality = 99;
        const Result r = d3d->checkDeviceMultiSampleType(0, DevType::Hal, Format::X8R8G8B8, true,
                                                         static_cast<MultisampleType>(type), &quality);
        // 0 means no multisampling, and 2 to 4 are sample counts; these report one quality level.
        // Types 5 to 8 must be refused and set quality to 0. Type 1 is called as well, but nothing
        // is expected of its answer.
        if (type == 0 || (type >= 2 && type <= 4)) {
            EXPECT_EQ(r, Result::Ok) << type;
            EXPECT_EQ(quality, 1u) << type;
        } else if (type != 1) {
            EXPECT_EQ(r, Result::NotAvailable) << type;
            EXPECT_EQ(quality, 0u) << type;
        }
    }
    // The quality pointer may be null when the caller only wants a yes or no. Depth formats are
    // asked about too, because a multisampled target needs a depth buffer with the same sample
    // count.
    EXPECT_EQ(d3d->checkDeviceMultiSampleType(0, DevType::Hal, Format::D24S8, true, MultisampleType::Samples4, nullptr),
              Result::Ok);
}

TEST_F(AdapterChecks, CapabilitiesBeforeADeviceExists)
{
    Caps caps;
    // The capabilities come from the Direct3D object, so a caller can read them before it has
    // created a device.
    ASSERT_EQ(d3d->getDeviceCaps(0, DevType::Hal, caps), Result::Ok);
    EXPECT_EQ(caps.maxSimultaneousTextures, 8u);
    EXPECT_EQ(caps.numSimultaneousRTs, 4u);
    EXPECT_EQ(caps.pixelShaderVersion, pixelShaderVersion(3, 0));
    // The filter capabilities are bit flags, so the test masks out single bits and leaves room for
    // others to be set.
    EXPECT_TRUE(caps.textureFilterCaps & filterCaps::MinAnisotropic);
    EXPECT_TRUE(caps.textureFilterCaps & filterCaps::MagAnisotropic);
}

} // namespace
} // namespace platform::gpu
