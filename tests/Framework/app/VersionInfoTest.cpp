/*
 * Tests how gVersionInfo turns "Version.txt" into a version text and an info line, and how its
 * debug overlay shows them beside frame rate, sound and memory lines. The base fixture gives each
 * test a temporary working folder and a running file manager; the overlay fixture adds a window, a
 * device on a test Direct3D factory, a recording GUI host and the application whose switches
 * choose the lines. A typical overlay test writes the file, loads it with a font name, draws, and
 * compares the host's log. The version info, file manager and devices are globals, so each
 * teardown has to put them back before the next test.
 */
#include "Framework/app/VersionInfo.h"

#include "Framework/FileManager.h"
#include "Framework/PackageApp.h"
#include "Framework/SoundDevice.h"
#include "RecordingGuiHost.h"
#include "tests/graphics/dx9/DX9DeviceTestSupport.h"
#include "tests/support/PlatformTestEnv.h"
#include "tests/support/SoundTestRig.h"
#include "tests/support/TempTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

using apptest::RecordingGuiHost;

// "Version.txt" is looked for in the working folder, so each test runs in its own.
class VersionInfoTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Given a null buffer, getcwd allocates one itself, so the path is copied and the buffer
        // freed.
        char* cwd = getcwd(nullptr, 0);
        previousFolder_ = cwd;
        free(cwd);
        ASSERT_EQ(chdir(tree.root().c_str()), 0);
        startFileManager();
    }
    // The old folder is restored here because tree is destroyed only after TearDown, when the
    // process must no longer stand in its folder.
    void TearDown() override
    {
        gVersionInfo.release();
        stopFileManager();
        EXPECT_EQ(chdir(previousFolder_.c_str()), 0);
    }

    // Turns null into a visible word, so a missing text differs from an empty one and the
    // comparison is by content, not by address.
    static std::string text(const char* value) { return value ? value : "(none)"; }

    testsupport::TempTree tree;

private:
    std::string previousFolder_;
};

} // namespace

// The cases are the fuzz corpus of fuzz/corpus/VersionInfo too: this test writes them
// there when VERSION_INFO_FUZZ_SEED_DIR names a folder.
TEST_F(VersionInfoTest, ReadsTheNumbersOfTheFirstLineAndTheSecondLineAsInfo)
{
    const struct {
        const char* seed;
        const char* file;
        const char* version;
        const char* info;
    } cases[] = {
        {"build", "1.0.0.57\n", "Build #57", "(none)"},               // an empty second line is none
        {"prototype", "1.0.1.57\n", "Prototype 0.1.57", "(none)"},
        {"final", "6.2.0.5\n", "Final 2.0.05", "(none)"},
        {"info_only", "0.0.0.0\nhello\n", "(none)", "hello"},
        {"no_line_end", "5.1.2.3", "Beta 0.0.00", "(none)"},        // no line end: the release type only
        {"crlf_blank", "5.1.2.3\r\n\r\nInfo\r\n", "Beta 1.2.03", "Info"},
        {"third_line", "2.1.0.9\nfirst\nsecond\n", "Milestone 1.0.09", "first"},
        {"two_numbers", "4.3\nshort\n", "Alpha 3.0.00", "short"},
        {"unnamed_type", "7.1.2.3\n", "7 1.2.03", "(none)"},        // a type without a name shows its number
        {"negative_type", "-2.1.2.3\n", "-2 1.2.03", "(none)"},
        {"utf8_info", "3.1.2.3\n\t\x01\xC3\xA9t\xC3\xA9\r\n", "PreAlpha 1.2.03", "\xC3\xA9t\xC3\xA9"},
        {"mixed_line_ends", "3.1.2.3\nfirst\r\nsecond\r\n", "PreAlpha 1.2.03", "first"},
        {"huge_number", "99999999999.1.2.3\n", "2147483647 1.2.03", "(none)"},
        {"five_numbers", "6.1.2.3.4\n", "Final 1.2.03", "(none)"},
        {"no_numbers", "hello", "Version N/A", "(none)"},
        {"empty", "", "Version N/A", "(none)"},
        {"line_end_only", "\n", "Version N/A", "(none)"},
    };
    const char* seedFolder = std::getenv("VERSION_INFO_FUZZ_SEED_DIR");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        tree.write("Version.txt", c.file);
        // There is no release between cases, so a load must replace all of the previous result:
        // "no_line_end" expects no info right after "info_only" has set "hello".
        gVersionInfo.load("Font");
        // Loaded means that the file was found, not that it held numbers; the empty file counts
        // too.
        EXPECT_TRUE(gVersionInfo.isLoaded());
        EXPECT_EQ(text(gVersionInfo.versionText()), c.version);
        EXPECT_EQ(text(gVersionInfo.infoLine()), c.info);
        if (seedFolder) {
            EXPECT_TRUE(testsupport::writeFile(std::string(seedFolder) + "/" + c.seed + ".txt", c.file));
        }
    }
}

TEST_F(VersionInfoTest, AMissingFileGivesVersionNotAvailableAndLeavesTheRootsAsTheyWere)
{
    gVersionInfo.load("Font");
    EXPECT_FALSE(gVersionInfo.isLoaded());
    EXPECT_EQ(text(gVersionInfo.versionText()), "Version N/A");
    EXPECT_EQ(text(gVersionInfo.infoLine()), "(none)");
    // The root "." went again: a file written now is not found by name alone.
    tree.write("Version.txt", "6.1.0.0\n");
    OpenFile file;
    EXPECT_FALSE(gFileManager.open("Version.txt", file));
    // Reading the file needs no font. The same name that just failed to open is found here, so
    // load brings the root for its own duration.
    gVersionInfo.load(nullptr);
    EXPECT_EQ(text(gVersionInfo.versionText()), "Final 1.0.00");
    // After a release the text is null, unlike after a failed load, which leaves "Version N/A".
    gVersionInfo.release();
    EXPECT_EQ(gVersionInfo.versionText(), nullptr);
    EXPECT_EQ(gVersionInfo.releaseType, 0);
}

namespace {

// The overlay draws through the device (its target height places the lines) and the
// GUI manager stand-in; the application's switches choose the lines.
class DebugOverlayTest : public VersionInfoTest {
protected:
    // The adapter and factory must be in place before the device is created, and the window before
    // the device that takes it. The target height is checked because the expected line positions
    // are computed from 768.
    void SetUp() override
    {
        VersionInfoTest::SetUp();
        dx9test::testAdapter() = dx9test::standardAdapter();
        previousFactory_ = DX9Device::setDirect3DFactory(&dx9test::testDirect3D);
        platform::WindowDesc desc;
        desc.title = "overlay test";
        desc.width = 1024;
        desc.height = 768;
        desc.visible = false;
        ASSERT_TRUE(window.create(desc)) << window.lastError();
        ASSERT_TRUE(gDX9Device.create(&window, 0x2D, 1024, 768, 32));
        ASSERT_EQ(gDX9Device.targetHeight(), 768);
        app = std::make_unique<PackageApp>();
    }
    // Goes backwards through SetUp, restoring the factory only once the device is down. The
    // version info is released last but while host still exists, since the recorded text lines
    // refer to its log.
    void TearDown() override
    {
        app.reset();
        gSoundDevice.shutdown();
        gDX9Device.shutdown();
        DX9Device::setDirect3DFactory(previousFactory_);
        VersionInfoTest::TearDown();
    }

    // Leaves out the "create" entries, so tests can compare what was drawn whether or not the
    // lines were made in the same call. The view entries stay in, to show that the drawing lies
    // between push and pop.
    std::vector<std::string> drawn() const
    {
        std::vector<std::string> lines;
        for (const auto& entry : host.log) {
            if (entry.rfind("draw ", 0) == 0 || entry == "push view" || entry == "pop view")
                lines.push_back(entry);
        }
        return lines;
    }

    // The order of these members matters: the folder must exist before its path goes into the
    // environment, and both variables are set before the window, host and application are built.
    testsupport::TempFolder folders;
    testsupport::ScopedEnv config{"XDG_CONFIG_HOME", folders.path().c_str()};
    testsupport::ScopedEnv runtime{"XDG_RUNTIME_DIR", folders.path().c_str()};
    platform::Window window;
    RecordingGuiHost host;
    std::unique_ptr<PackageApp> app;

private:
    DX9Device::Direct3DFactory previousFactory_ = nullptr;
};

} // namespace

// Each line's place follows from the order of creation, not from which lines are shown. The frame
// rate is first at 744 - 10 = 734, the version sixth at 744 - 60 = 684 and the info seventh at
// 674, with the gap between left empty.
TEST_F(DebugOverlayTest, MakesItsLinesOnceUpwardsFromTheBottomLeft)
{
    tree.write("Version.txt", "5.1.2.3\nInfo\n");
    gVersionInfo.load("Overlay");
    gVersionInfo.drawDebugOverlay();
    gVersionInfo.drawDebugOverlay();
    EXPECT_EQ(host.log, (std::vector<std::string>{"create FPS in Overlay", "create Sound in Overlay",
                                                  "create Mem in Overlay", "create Mem in Overlay",
                                                  "create Mem in Overlay", "create Beta 1.2.03 in Overlay",
                                                  "create Info in Overlay"}))
        << "no switch set: the lines are made once, nothing drawn";
    for (const auto* line : host.texts) {
        EXPECT_EQ(line->justify, "left");
        EXPECT_EQ(line->color, 0xFFF0F0F0u);
    }

    host.log.clear();
    app->overlayVersion = true;
    app->overlayFrameRate = true;
    app->frameRate = 59.5f;
    gVersionInfo.drawDebugOverlay();
    // 768 - 24 = 744, minus one text height (10) per line from the bottom.
    EXPECT_EQ(drawn(), (std::vector<std::string>{"push view", "draw Beta 1.2.03 at 684", "draw Info at 674",
                                                 "draw FPS 59.50 at 734", "pop view"}));
    // Whatever the overlay pushed to place its lines has been popped again.
    EXPECT_EQ(gDX9Device.transformDepth(), 1u);
}

// Either switch brings the sound memory line, and both together still draw it once. Sound events
// need the statistics switch and heap usage the memory switch.
TEST_F(DebugOverlayTest, SoundStatisticsBringTheSoundMemoryLineAndTheHeapSwitchKeepsItToOne)
{
    testsupport::SoundTestRig rig;
    ASSERT_TRUE(gSoundDevice.init(0));
    tree.write("Version.txt", "6.1.0.0\n");
    gVersionInfo.load("Overlay");

    app->overlaySoundStats = true;
    gVersionInfo.drawDebugOverlay();
    auto lines = drawn();
    // Push, two lines and pop make four entries. The memory amount is not fixed, so only the start
    // of that line and its place are checked.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], "draw Sound Events: 0/0/64, Streams: 0/0/8, Starving: 0 at 724");
    EXPECT_EQ(lines[2].rfind("draw Sound Memory: ", 0), 0u) << lines[2];
    EXPECT_NE(lines[2].find("M at 714"), std::string::npos) << lines[2];

    host.log.clear();
    app->overlaySoundMemory = true;
    gVersionInfo.drawDebugOverlay();
    lines = drawn();
    // Five entries, as the heap line joins between the two sound lines although it sits higher, at
    // 704. Its amounts are 4294967295 / 1048576, which rounds to 4096.00.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[1].rfind("draw Sound Events: ", 0), 0u);
    // The manager keeps no statistics: every field reads as 0xFFFFFFFF bytes.
    EXPECT_EQ(lines[2], "draw Default Heap Usage: 4096.00M of 4096.00M (100.00%) High: 4096.00M at 704");
    EXPECT_EQ(lines[3].rfind("draw Sound Memory: ", 0), 0u);

    host.log.clear();
    app->overlaySoundStats = false;
    gVersionInfo.drawDebugOverlay();
    lines = drawn();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1].rfind("draw Default Heap Usage: ", 0), 0u);
    EXPECT_EQ(lines[2].rfind("draw Sound Memory: ", 0), 0u);
}

// The first draw already retries the load, and each retry passes no font. The view is still pushed
// and popped around nothing.
TEST_F(DebugOverlayTest, AMissingFileIsRetriedEveryCallWithoutAFontSoNoLinesAreMade)
{
    gVersionInfo.load("Overlay");
    app->overlayVersion = true;
    gVersionInfo.drawDebugOverlay();
    EXPECT_EQ(drawn(), (std::vector<std::string>{"push view", "pop view"}));
    tree.write("Version.txt", "6.1.0.0\n");
    // This call finds the new file, so the version becomes known, yet no text line is created for
    // it.
    gVersionInfo.drawDebugOverlay();
    EXPECT_TRUE(gVersionInfo.isLoaded());
    EXPECT_EQ(text(gVersionInfo.versionText()), "Final 1.0.00");
    EXPECT_TRUE(host.texts.empty()) << "the retry cleared the font";
}

TEST_F(DebugOverlayTest, WithoutAGuiHostNothingIsDrawnAndTheLinesAreMadeOnceOneIsThere)
{
    tree.write("Version.txt", "6.1.0.0\n");
    gVersionInfo.load("Overlay");
    app->overlayVersion = true;
    // Only the framework slot is emptied. Without it the draw does not even push the view, and the
    // font from load is kept for later.
    setGuiFrameworkHost(nullptr);
    gVersionInfo.drawDebugOverlay();
    EXPECT_TRUE(host.log.empty());
    setGuiFrameworkHost(&host);
    gVersionInfo.drawDebugOverlay();
    // The file has no second line, so there is no info line to make. The version still comes sixth
    // and is drawn at 684.
    EXPECT_EQ(host.texts.size(), 6u) << "five lines and the version";
    EXPECT_EQ(drawn(), (std::vector<std::string>{"push view", "draw Final 1.0.00 at 684", "pop view"}));
}
