// Display modes: listing and probes over fixed adapter data, the scores, the choice of
// the default windowed and full-screen modes, and the "VideoRes.csv" report.
#include "graphics/dx9/DX9VideoRes.h"

#include "graphics/dx9/DX9Device.h"
#include "tests/support/TempTree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace platform::gpu;

namespace {

// Checks how display modes are listed, scored and chosen, with the adapter made up by the tests.
// The static AdapterInfo here is the shared source: a test fills it through useAdapter, a factory
// without arguments builds a Direct3D object from it, and the device and DX9VideoRes get their
// modes and formats that way. choose() then fills the windowed and full-screen lists and picks one
// mode for each, which the tests compare in order. The adapter data, the factory and the device's
// desktop override outlive a test, so the fixture sets or restores them.
AdapterInfo& adapter()
{
    static AdapterInfo info;
    return info;
}

Ref<Direct3D> fixedDirect3D()
{
    return createDirect3D(adapter());
}

// Acts as a machine where no Direct3D object can be made; choose() must then fail and empty its
// lists.
Ref<Direct3D> noDirect3D()
{
    return nullptr;
}

// Leaves the rate at 60 Hz unless told otherwise, the rate that earns four points in the score.
DisplayMode mode(uint32_t width, uint32_t height, uint32_t rate = 60)
{
    return {width, height, rate, Format::X8R8G8B8};
}

std::vector<DisplayMode> sizesOf(const DX9DisplayModeList& list)
{
    std::vector<DisplayMode> out;
    for (size_t i = 0; i < list.count(); ++i)
        out.push_back(list[i]);
    return out;
}

class VideoResTest : public ::testing::Test {
protected:
    void SetUp() override { previous_ = DX9Device::setDirect3DFactory(&fixedDirect3D); }
    void TearDown() override
    {
        DX9Device::setDirect3DFactory(previous_);
        // A size of 0 x 0 means no override; one left set would change the desktop seen by later
        // tests.
        gDX9Device.setDesktopSizeOverride(0, 0);
    }

    // The adapter's desktop and modes, taken in the given order.
    static void useAdapter(DisplayMode desktop, std::vector<DisplayMode> modes)
    {
        // Starts from defaults, so depth formats or sample counts set by an earlier test do not
        // linger in the static.
        adapter() = AdapterInfo{};
        adapter().desktop = desktop;
        adapter().modes = std::move(modes);
    }

    DX9VideoRes res;

private:
    DX9Device::Direct3DFactory previous_ = nullptr;
};

TEST(DisplayModeList, GrowsFourEntriesAtATime)
{
    DX9DisplayModeList list;
    for (uint32_t i = 1; i <= 5; ++i) {
        list.append(mode(i, i));
        EXPECT_EQ(list.capacity() % 4, 0u);
    }
    EXPECT_EQ(list.capacity(), 8u);
    EXPECT_EQ(list[4].width, 5u);
}

TEST(VideoRes, DefaultWindowedModeFollowsTheSinglePrecisionFactors)
{
    struct Case {
        uint32_t width, height;
        bool wide;
        uint32_t expectWidth, expectHeight;
    };
    // The width is nine tenths of the desktop's, plus 15 and down to a multiple of 16; the height
    // is that width times 0.625 or, when not wide, 0.75, plus 7 and down to a multiple of 8. For
    // 1280: 1152 + 15 = 1167, down to 1152, then 864 + 7 = 871, down to 864.
    const Case cases[] = {
        {1920, 1080, true, 1728, 1080}, // 1728 x 0.625 + 7 = 1087, down to 1080
        {1280, 1024, false, 1152, 864},
        {1690, 1000, true, 1520, 952}, // 1690 x 0.89999998 + 15 = 1535.99..., so 1520, not 1536
    };
    for (const Case& c : cases) {
        const DisplayMode m = DX9VideoRes::defaultWindowedMode({c.width, c.height, 75, Format::Unknown}, c.wide);
        EXPECT_EQ(m.width, c.expectWidth) << c.width;
        EXPECT_EQ(m.height, c.expectHeight) << c.width;
        EXPECT_EQ(m.refreshRate, 75u);
        EXPECT_EQ(m.format, Format::X8R8G8B8);
    }
}

TEST(VideoRes, ScoresAddTheirTerms)
{
    // The arguments after the mode are full screen, wide desktop and landscape desktop. A mode
    // whose wideness matches the desktop's earns 1 windowed or 5 full screen, 60 Hz earns 4, and
    // two area bounds earn 1 each.
    const DX9VideoRes res;
    // On a 1280 x 1024 desktop (not wide, landscape): 1 + 4 + 1 + 1 windowed, 5 + 4 + 1 + 1 full screen.
    EXPECT_EQ(res.score(mode(1024, 768), false, false, true), 7);
    EXPECT_EQ(res.score(mode(1024, 768), true, false, true), 11);
    // A portrait desktop takes 100 from every full-screen score and nothing from windowed ones.
    for (const DisplayMode& m : {mode(1024, 768), mode(1920, 1080, 75), mode(600, 800)}) {
        EXPECT_EQ(res.score(m, true, false, false), res.score(m, true, false, true) - 100);
        EXPECT_EQ(res.score(m, false, false, false), res.score(m, false, false, true));
    }
    // Portrait modes lose 4; small and large modes miss one area term each.
    EXPECT_EQ(res.score(mode(600, 800), false, false, true), 1 + 4 + 1 + 1 - 4);
    // At 70 Hz the 4 for 60 Hz is missing, and 320 x 240 also misses the lower area term, which
    // leaves 2.
    EXPECT_EQ(res.score(mode(320, 240, 70), false, false, true), 1 + 1);
    EXPECT_EQ(res.score(mode(1920, 1200, 70), false, true, true), 1 + 1);
    // Aspects are float quotients against 1.4f: 1400 x 1000 is wide.
    EXPECT_TRUE(DX9VideoRes::isWide(mode(1400, 1000)));
    EXPECT_FALSE(DX9VideoRes::isWide(mode(1399, 1000)));
}

TEST_F(VideoResTest, TheDesktopSizeScoresFiveMoreInFullScreen)
{
    useAdapter(mode(1280, 1024), {mode(1280, 1024)});
    // The extra 5 depends on the desktop size that choose() stores in res, so it must run before
    // score().
    ASSERT_TRUE(res.choose(nullptr, nullptr));
    EXPECT_EQ(res.score(mode(1280, 1024), true, false, true), 5 + 4 + 1 + 1 + 5);
    EXPECT_EQ(res.score(mode(1280, 1024), false, false, true), 1 + 4 + 1 + 1);
}

TEST_F(VideoResTest, ListsTheAdaptersModesInOrderAtTheAskedRate)
{
    useAdapter(mode(1024, 768), {mode(1024, 768), mode(640, 480, 75), {800, 600, 60, Format::R5G6B5},
                                  mode(800, 600), mode(640, 480)});
    DX9DisplayModeList list;
    // A rate of 0 accepts every rate; the R5G6B5 entry is left out by its format.
    ASSERT_TRUE(gDX9Device.listDisplayModes(list, Format::X8R8G8B8, 0));
    EXPECT_EQ(sizesOf(list), (std::vector<DisplayMode>{mode(1024, 768), mode(640, 480, 75), mode(800, 600),
                                                       mode(640, 480)}));
    ASSERT_TRUE(gDX9Device.listDisplayModes(list, Format::X8R8G8B8, 75));
    EXPECT_EQ(sizesOf(list), std::vector<DisplayMode>{mode(640, 480, 75)});
    // No mode runs at 85 Hz, so the call fails and also clears what the last call left in the
    // list.
    EXPECT_FALSE(gDX9Device.listDisplayModes(list, Format::X8R8G8B8, 85));
    EXPECT_TRUE(list.empty());
}

TEST_F(VideoResTest, NoUsableDepthFormatOrNoAdapterChoosesNothing)
{
    useAdapter(mode(1024, 768), {mode(800, 600), mode(1024, 768)});
    // Neither format has stencil bits; D24X4S4 below has four and is accepted.
    adapter().depthFormats = {Format::D16, Format::D32};
    DX9DisplayModeList list;
    EXPECT_FALSE(gDX9Device.listDisplayModes(list, Format::X8R8G8B8, 0));
    EXPECT_FALSE(res.choose(nullptr, nullptr));
    EXPECT_TRUE(res.windowedModes().empty());
    EXPECT_TRUE(res.fullScreenModes().empty());

    adapter().depthFormats = {Format::D24X4S4};
    EXPECT_TRUE(res.choose(nullptr, nullptr));

    // The choose() before this succeeded, so the checks below prove that a failure drops the
    // earlier lists and chosen mode.
    DX9Device::setDirect3DFactory(&noDirect3D);
    EXPECT_FALSE(res.choose(nullptr, nullptr));
    EXPECT_TRUE(res.windowedModes().empty());
    EXPECT_TRUE(res.fullScreenModes().empty());
    EXPECT_EQ(res.chosenWindowed(), DisplayMode{});
    DX9Device::setDirect3DFactory(&fixedDirect3D);
}

TEST_F(VideoResTest, DisplaySupportAndItsMultisampleFlag)
{
    useAdapter(mode(1024, 768), {mode(1024, 768)});
    // Starts true so that the false below must have been written by the call.
    bool canMultisample = true;
    adapter().maxSamples = 1;
    EXPECT_TRUE(gDX9Device.checkDisplaySupport(mode(640, 480), true, &canMultisample));
    EXPECT_FALSE(canMultisample); // "no samples" alone does not count
    adapter().maxSamples = 4;
    EXPECT_TRUE(gDX9Device.checkDisplaySupport(mode(640, 480), false, &canMultisample));
    EXPECT_TRUE(canMultisample);
    EXPECT_TRUE(gDX9Device.checkDisplaySupport(mode(640, 480), false, nullptr));

    // A window shares the desktop's format.
    adapter().desktop.format = Format::R5G6B5;
    // The window would need X8R8G8B8 on an R5G6B5 desktop and is refused; full screen brings its
    // own format and passes.
    EXPECT_FALSE(gDX9Device.checkDisplaySupport(mode(640, 480), true, nullptr));
    EXPECT_TRUE(gDX9Device.checkDisplaySupport(mode(640, 480), false, nullptr));
}

TEST_F(VideoResTest, EqualSizesMergeKeepingTheRateNearestSixty)
{
    useAdapter(mode(1280, 1024), {mode(800, 600, 75), mode(800, 600, 60), mode(1024, 768, 70), mode(1024, 768, 50),
                                  mode(1280, 1024, 85)});
    // 1024 x 768 at 70 Hz scores 5 + 1 + 1 = 7 in full screen and misses the threshold; 1280 x
    // 1024 is as large as the desktop and so is no windowed mode.
    ASSERT_TRUE(res.choose(nullptr, nullptr));
    // 800 x 600 takes 60 Hz; 1024 x 768 keeps the earlier of two rates at equal distance.
    // Full screen: 12 alone, then 11, so the threshold is 11.
    EXPECT_EQ(sizesOf(res.fullScreenModes()), (std::vector<DisplayMode>{mode(800, 600, 60), mode(1280, 1024, 85)}));
    // Windowed: 7 alone, then 3, so the threshold is 3.
    EXPECT_EQ(sizesOf(res.windowedModes()),
              (std::vector<DisplayMode>{mode(1152, 864), mode(800, 600, 60), mode(1024, 768, 70)}));
}

TEST_F(VideoResTest, WindowedModesMustBeSmallerThanTheDesktopBothWays)
{
    useAdapter(mode(1024, 768), {mode(800, 600), mode(1024, 600), mode(1024, 768), mode(900, 768)});
    ASSERT_TRUE(res.choose(nullptr, nullptr));
    // 1024 x 600 is as wide as the desktop and 900 x 768 as tall, so both are out. The default
    // window leads: 1024 x 0.9 + 15 = 936.6, down to 928, and 928 x 0.75 = 696.
    EXPECT_EQ(sizesOf(res.windowedModes()), (std::vector<DisplayMode>{mode(928, 696), mode(800, 600)}));
    EXPECT_EQ(res.chosenWindowed(), mode(928, 696));
}

TEST_F(VideoResTest, ThresholdDropsToTheSecondBestWhenOneModeAloneIsBest)
{
    // Full screen on 1280 x 1024: the desktop size scores 16 alone, 1024 x 768 and
    // 800 x 600 score 11, 640 x 400 scores 1.
    useAdapter(mode(1280, 1024), {mode(640, 400, 75), mode(800, 600), mode(1024, 768), mode(1280, 1024)});
    ASSERT_TRUE(res.choose(nullptr, nullptr));
    EXPECT_EQ(sizesOf(res.fullScreenModes()),
              (std::vector<DisplayMode>{mode(800, 600), mode(1024, 768), mode(1280, 1024)}));
    // The first, kept against 1024 x 768 (farther from 1280 than from 800), then
    // replaced by the one mode of the desktop's aspect.
    EXPECT_EQ(res.chosenFullScreen(), mode(1280, 1024));

    // Two modes at the best score: the threshold stays there.
    useAdapter(mode(1280, 1024), {mode(640, 400, 75), mode(800, 600, 75), mode(1024, 768), mode(1152, 864)});
    // No entry has the desktop's size, so none scores 16: 1024 x 768 and 1152 x 864 share 11, and
    // 800 x 600 at 75 Hz has 7.
    ASSERT_TRUE(res.choose(nullptr, nullptr));
    EXPECT_EQ(sizesOf(res.fullScreenModes()), (std::vector<DisplayMode>{mode(1024, 768), mode(1152, 864)}));
}

TEST_F(VideoResTest, ScoresAtOrBelowZeroSkipThePass)
{
    // A portrait desktop: every full-screen score is negative.
    useAdapter(mode(768, 1024), {mode(640, 480), mode(600, 800)});
    // An empty full-screen list is no failure: choose() still returns true and leaves the chosen
    // full-screen mode at its default.
    ASSERT_TRUE(res.choose(nullptr, nullptr));
    EXPECT_TRUE(res.fullScreenModes().empty());
    EXPECT_EQ(res.chosenFullScreen(), DisplayMode{});
    // The default window, 640 x 480 with 7 and 600 x 800 with 3: as 7 is reached once, the
    // threshold drops to 3.
    EXPECT_EQ(res.windowedModes().count(), 3u);
}

TEST_F(VideoResTest, PreferredSizesAreChosenAndStay)
{
    useAdapter(mode(1920, 1080), {mode(1280, 720), mode(1366, 768), mode(1600, 900), mode(1920, 1080)});
    // The rate of 0 does not have to match; the size alone picks the 60 Hz mode.
    const DisplayMode preferred = mode(1280, 720, 0);
    ASSERT_TRUE(res.choose(&preferred, &preferred));
    EXPECT_EQ(res.chosenWindowed(), mode(1280, 720));
    EXPECT_EQ(res.chosenFullScreen(), mode(1280, 720));

    // Without preferences later modes take over: 1366 x 768 by the distance to 1280,
    // then full screen the desktop's exact aspect.
    ASSERT_TRUE(res.choose(nullptr, nullptr));
    EXPECT_EQ(res.chosenWindowed(), mode(1366, 768));
    EXPECT_EQ(res.chosenFullScreen(), mode(1920, 1080));
}

TEST_F(VideoResTest, ChosenModeRules)
{
    struct Case {
        const char* what;
        DisplayMode desktop;
        std::vector<DisplayMode> modes;
        DisplayMode windowed, fullScreen;
    };
    const Case cases[] = {
        // Full screen 800 x 600 has the desktop's aspect: 1280 x 1024 (5:4) is not taken.
        {"an aspect equal to the desktop's stays", mode(1024, 768), {mode(800, 600), mode(1280, 1024)},
         mode(928, 696), mode(800, 600)},
        // The same modes on a 5:4 desktop: the distance rule takes 1152 x 864.
        {"an unequal aspect gives way by distance", mode(1280, 1024), {mode(800, 600), mode(1152, 864)},
         mode(1152, 864), mode(1152, 864)},
        // A 16:10 desktop; the default window 1568 x 984 is not 1.6 exactly; 1440 x 900 is.
        {"an aspect within 0.01 replaces an unequal one", mode(1728, 1080),
         {mode(1280, 720), mode(1440, 900), mode(1280, 768)}, mode(1440, 900), mode(1440, 900)},
        {"a width nearer 1280 than the chosen one is taken", mode(1920, 1080),
         {mode(1024, 576), mode(1280, 720), mode(1600, 900)}, mode(1280, 720), mode(1280, 720)},
        {"a width farther from 1280 than the chosen one is not", mode(1920, 1080),
         {mode(1024, 576), mode(854, 480)}, mode(1024, 576), mode(1024, 576)},
        {"a mode not wide on a wide desktop is not taken", mode(1920, 1080), {mode(1280, 1024)},
         mode(1728, 1080), mode(1280, 1024)},
    };
    for (const Case& c : cases) {
        useAdapter(c.desktop, c.modes);
        ASSERT_TRUE(res.choose(nullptr, nullptr)) << c.what;
        EXPECT_EQ(res.chosenWindowed(), c.windowed) << c.what;
        EXPECT_EQ(res.chosenFullScreen(), c.fullScreen) << c.what;
    }
}

TEST_F(VideoResTest, TheDesktopSizeOverrideReplacesTheMeasuredSize)
{
    useAdapter(mode(1920, 1080), {mode(800, 600), mode(1024, 768)});
    gDX9Device.setDesktopSizeOverride(1024, 768);
    ASSERT_TRUE(res.choose(nullptr, nullptr));
    // The measured 1920 x 1080 would give a default window of 1728 x 1080; the override gives 928
    // x 696, and the desktop's format is left Unknown.
    EXPECT_EQ(res.desktop(), (DisplayMode{1024, 768, 60, Format::Unknown}));
    EXPECT_EQ(res.chosenWindowed(), mode(928, 696));
}

std::string golden()
{
    // Each section scores the adapter's modes one by one, both rates of 800 x 600 included, then
    // sets the windowed and full-screen lists side by side, with a star at the chosen mode. On
    // 1024 x 768 the windowed list has three entries against four, so the last row's window
    // columns are empty.
    return ",,,Report for primary display res of 1280 x 1024  60hz  1.250\n"
           "\n"
           "Scoring of valid video resolutions\n"
           "Aspect,Width,Height,HZ,,Win Score,FS Score\n"
           "1.333,640,480,60,,7,11\n"
           "1.333,800,600,75,,3,7\n"
           "1.333,800,600,60,,7,11\n"
           "1.333,1024,768,60,,7,11\n"
           "1.250,1280,1024,60,,7,16\n"
           "\n\n"
           ",,Window,,,,,,Full Screen,,\n"
           "Default,Aspect,Width,Height,HZ,,Default,Aspect,Width,Height,HZ\n"
           "*,1.333,1152,864,60,,, 1.333,640,480,60,\n"
           ",1.333,640,480,60,,, 1.333,800,600,60,\n"
           ",1.333,800,600,60,,, 1.333,1024,768,60,\n"
           ",1.333,1024,768,60,,*, 1.250,1280,1024,60,\n"
           "\n\n"
           ",,,Report for primary display res of 1024 x 768  60hz  1.333\n"
           "\n"
           "Scoring of valid video resolutions\n"
           "Aspect,Width,Height,HZ,,Win Score,FS Score\n"
           "1.333,640,480,60,,7,11\n"
           "1.333,800,600,75,,3,7\n"
           "1.333,800,600,60,,7,11\n"
           "1.333,1024,768,60,,7,16\n"
           "1.250,1280,1024,60,,7,11\n"
           "\n\n"
           ",,Window,,,,,,Full Screen,,\n"
           "Default,Aspect,Width,Height,HZ,,Default,Aspect,Width,Height,HZ\n"
           "*,1.333,928,696,60,,, 1.333,640,480,60,\n"
           ",1.333,640,480,60,,, 1.333,800,600,60,\n"
           ",1.333,800,600,60,,*, 1.333,1024,768,60,\n"
           ",,,,,,, 1.250,1280,1024,60,\n"
           "\n\n";
}

TEST_F(VideoResTest, ReportIsWrittenLastToFirstWithEachNewSize)
{
    testsupport::TempTree tree;
    // The report goes to the working folder, so that is moved into the temporary tree first.
    testsupport::ScopedWorkingFolder folder(tree.root());
    useAdapter(mode(1920, 1080),
               {mode(640, 480), mode(800, 600, 75), mode(800, 600), mode(1024, 768), mode(1280, 1024)});
    // Takes the modes' sizes as the desktop in turn, from the last entry to the first, instead of
    // the adapter's 1920 x 1080.
    res.writeReport();
    const std::string text = tree.read("VideoRes.csv");
    EXPECT_EQ(text.substr(0, golden().size()), golden());
    // Then 800 x 600 once (its 75 Hz twin is the size reported before) and the first entry.
    std::vector<std::string> headers;
    for (size_t at = text.find(",,,Report"); at != std::string::npos; at = text.find(",,,Report", at + 1))
        headers.push_back(text.substr(at + 37, text.find('\n', at) - at - 37));
    EXPECT_EQ(headers, (std::vector<std::string>{"1280 x 1024  60hz  1.250", "1024 x 768  60hz  1.333",
                                                 "800 x 600  60hz  1.333", "640 x 480  60hz  1.333"}));
    EXPECT_EQ(gDX9Device.desktopOverrideWidth(), 0u);
    EXPECT_EQ(gDX9Device.desktopOverrideHeight(), 0u);
}

TEST_F(VideoResTest, AnUnwritableFolderGetsNoReport)
{
    testsupport::TempTree tree;
    testsupport::ScopedWorkingFolder folder(tree.root());
    tree.makeFolder("VideoRes.csv"); // a folder of the name cannot be opened as a file, even by root
    useAdapter(mode(1920, 1080), {mode(640, 480), mode(800, 600)});
    // Set beforehand so that the zero below shows the override is cleared even when the file
    // cannot be opened.
    gDX9Device.setDesktopSizeOverride(800, 600);
    res.writeReport();
    EXPECT_TRUE(tree.list("VideoRes.csv").empty());
    EXPECT_EQ(gDX9Device.desktopOverrideWidth(), 0u);
}

} // namespace
