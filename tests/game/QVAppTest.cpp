// The game's application in this process: its settings, display set-up, free-memory
// question, display-failure path, options, focus handling, and a whole start-up over
// bundle files in a temporary working folder on SDL's offscreen display, with the game
// state's resident tables and the save popup.
#include "game/QVApp.h"

#include "Framework/BMountedBundle.h"
#include "Framework/BundleManager.h"
#include "Framework/FileManager.h"
#include "Framework/FullMotionVideoManager.h"
#include "Framework/LocalizationManager.h"
#include "Framework/LocalizerTable.h"
#include "Framework/PEventManager.h"
#include "Framework/PlatformUtils.h"
#include "Framework/PropertyBook.h"
#include "Framework/ResourceManager.h"
#include "Framework/SoundDevice.h"
#include "Framework/app/LoadScreen.h"
#include "Framework/app/VersionInfo.h"
#include "game/QVCommonState.h"
#include "game/QVGuiManager.h"
#include "game/QVShellPackage.h"
#include "game/QVWorldPackage.h"
#include "gui/ControllerStatus.h"
#include "gui/Gui2D.h"
#include "gui/GuiInterface.h"
#include "gui/GuiScreen.h"
#include "gui/GuiText.h"
#include "gui/SaveGame.h"
#include "graphics/GrFont.h"
#include "graphics/GrFontData.h"
#include "graphics/GrResourceTypes.h"
#include "graphics/dx9/DX9Device.h"
#include "platform/instance/Instance.h"
#include "platform/system/System.h"
#include "platform/window/Window.h"

#include "tests/gui/GuiManagerTestSupport.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/BundleWriter.h"
#include "tests/support/ImageFileWriter.h"
#include "tests/support/InterfaceFileWriter.h"
#include "tests/support/LocalizerTableWriter.h"
#include "tests/support/PlatformTestEnv.h"
#include "tests/support/PropertyBookWriter.h"
#include "tests/support/SharedShaderBundle.h"
#include "tests/support/TextureImageWriter.h"
#include "tests/support/VirtualPad.h"
#include "tests/support/WaitUntil.h"
#include "tests/support/WindowEvents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using platform::gpu::AdapterInfo;
using platform::gpu::DisplayMode;
using platform::gpu::Format;

// openKey opens the settings under this prefix. The fixture points XDG_CONFIG_HOME at a temporary
// folder, so they do not mix with the user's own.
constexpr char kKeyPrefix[] = "Software\\Tarnwell\\";

// The offscreen display as the tests see it: a 1024 x 768 desktop with three modes.
AdapterInfo gAdapter;

// Reads gAdapter when it is called, so the adapter has to be filled before a device is created.
platform::gpu::Ref<platform::gpu::Direct3D> testDirect3D()
{
    return platform::gpu::createDirect3D(gAdapter);
}

// Lets a test state the focus directly and call the focus handling without any window event. While
// focus is unset the real window decides, as the tests with pushed window events need.
class TestQVApp : public QVApp {
public:
    std::optional<bool> focus;  // unset: the window's own

protected:
    bool windowHasFocus() override { return focus ? *focus : QVApp::windowHasFocus(); }
};

uint64_t gFedAddressSpace = 0;

// Replaces the system's figures: only the free address space is filled in and the rest stays zero.
// Returning true says that the status could be read.
bool fedMemoryStatus(platform::MemoryStatus& status)
{
    status = {};
    status.availableAddressSpace = gFedAddressSpace;
    return true;
}

// The working folder for one test, put back afterwards.
class ScopedWorkingFolder {
public:
    // The folder may exist already, so the result of mkdir is not looked at; the chdir after it
    // shows whether the folder can be used. If the old folder cannot be read, previous_ stays
    // empty and the destructor does not change back.
    explicit ScopedWorkingFolder(const std::string& folder)
    {
        char buffer[4096];
        if (::getcwd(buffer, sizeof buffer))
            previous_ = buffer;
        ::mkdir(folder.c_str(), 0700);
        EXPECT_EQ(::chdir(folder.c_str()), 0);
    }
    ~ScopedWorkingFolder()
    {
        if (!previous_.empty()) {
            EXPECT_EQ(::chdir(previous_.c_str()), 0);
        }
    }

private:
    std::string previous_;
};

bool writeBytes(const std::string& path, const testsupport::Bytes& bytes)
{
    return testsupport::writeFile(path, std::string(bytes.begin(), bytes.end()));
}

// A bundle holding one texture of that size under the name.
testsupport::Bytes textureBundle(uint32_t id, const std::string& name, uint32_t width, uint32_t height)
{
    // The description and the PNG are given the same size. The description holds it in 16 bits, so
    // width and height must stay below 65536.
    testsupport::BundleWriter writer;
    writer.addType("Texture", 13);
    testsupport::BundleResource texture = testsupport::textureEntry(
        id, "Texture", testsupport::textureDescription(21, uint16_t(width), uint16_t(height), 0, 1),
        testsupport::writePng(width, height, testsupport::solidRgba(width, height, 0xFF00FFFF)));
    texture.name = name;
    texture.extension = "png";
    writer.addResource(texture);
    return writer.build();
}

// Reduces a bundle's path to its bare name in lower case, so that comparisons depend neither on
// the folder nor on the spelling: "data\Tivra.bd9" gives "tivra.bd9". A null bundle or one without
// file information gives an empty string.
std::string bundleFileName(BMountedBundleBase* bundle)
{
    FileInfo info;
    if (!bundle || !bundle->getFileInfo(info))
        return "";
    const std::string name = info.name;
    const size_t slash = name.find_last_of("\\/");
    std::string file = slash == std::string::npos ? name : name.substr(slash + 1);
    // tolower takes unsigned char values; a plain char with its high bit set could be negative,
    // which is undefined there.
    for (char& c : file)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return file;
}

// A packed bundle the build puts beside the game: "Shared.bd9", or the sample game's
// "Tivra.bd9".
std::string packedBundle(const std::string& name)
{
    // The path is taken from the executable's: "/build/game" and "Shared.bd9" give
    // "/build/data/dx9/Shared.bd9".
    const std::string game = GAME_EXECUTABLE;
    return game.substr(0, game.rfind('/')) + "/data/dx9/" + name;
}

std::string packedSharedBundle()
{
    return packedBundle("Shared.bd9");
}

// Sets up the process-wide device, file manager and bundle flags for each test and puts them back
// afterwards. Tests either call single steps of the application or run a whole start-up through
// initGame. A test that shuts the application down itself must set initialised to false, or
// TearDown would shut it down again.
class QVAppTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The display cases depend on these numbers: the desktop gives the full-screen size and
        // the centring, and the mode list holds the 800 x 600 that a stored size may keep.
        gAdapter = AdapterInfo::fromDisplay({1024, 768, 60, Format::X8R8G8B8},
                                            {{640, 480, 60, Format::X8R8G8B8},
                                             {800, 600, 60, Format::X8R8G8B8},
                                             {1024, 768, 60, Format::X8R8G8B8}});
        // The factory has to be in place before an application creates the device. The former one
        // comes back from the call and is kept for TearDown.
        previousFactory_ = DX9Device::setDirect3DFactory(&testDirect3D);
        provideGraphicsResourceTypes();
        gFileManager.init();
        setAppDevice(&gDX9Device);
        gUseLooseFiles = 0;
        gDemoBundleMounted = 0;
        // Made last, over the managers and flags set above.
        app = std::make_unique<TestQVApp>();
    }

    void TearDown() override
    {
        // Set only by a start-up that succeeded, so an application that never started, or stopped
        // half-way, is not shut down.
        if (initialised) {
            app->shutdown();
            // Shutdown leaves no handler behind (the application itself, the manager's
            // mirror, the shell's GUI and the world's controllers).
            EXPECT_EQ(gEventManager->handlerCount(), 0);
        }
        app.reset();
        // The keyboard modifier is a member of the application that has just gone, so the event
        // manager must not keep pointing at it.
        gEventManager->setModifier(nullptr);
        // The headless answer is process-wide; without this reset the next test's message boxes
        // would get this test's answer.
        platform::setHeadlessMessageBoxAnswer(0);
        gSoundDevice.shutdown();
        gVideoManager->setPaused(false);
        gResourceManager.freeLoadBatches();
        gBundleManager.unmountAll();
        gResourceManager.flush();
        gFileManager.shutdown();
        gDX9Device.shutdown();
        // The device is a global object, so the settings a start-up made on it would otherwise
        // carry over into the next test.
        gDX9Device.setFullScreenMode(640, 480, 32);
        gDX9Device.setMinimumPixelShaderLevel(0);
        gDX9Device.setFrameInterval(1, 1);
        setAppDevice(nullptr);
        DX9Device::setDirect3DFactory(previousFactory_);
        gUseLooseFiles = 0;
        gDemoBundleMounted = 0;
    }

    void openKey(QVApp& target) { target.openRegistryKey(RegistryRoot::CurrentUser, kKeyPrefix); }

    // INT_MIN stands for a value that is not stored, so a missing entry differs from all the
    // numbers the tests expect.
    int stored(const char* name)
    {
        int value = INT_MIN;
        app->getRegistryDword(name, &value, INT_MIN);
        return value;
    }

    // A whole start-up in the working folder; the packages are the test's. The game's
    // graphics need the character material effect of Shared.bd9: the packed one is written
    // unless the test wrote its bundles or runs without it.
    void initGame()
    {
        // A Shared.bd9 that is already in the working folder is left alone.
        if (withShared && !std::filesystem::exists(play / "Shared.bd9"))
            writeSharedBundle();
        // What start-up prints is kept in startupErrors, both for the tests that check it and as
        // the explanation when a start-up fails.
        testing::internal::CaptureStderr();
        const bool ok = app->init();
        startupErrors = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(ok) << startupErrors;
        // Reached only after a successful start-up, because the assertion above returns; it makes
        // TearDown do the shutdown.
        initialised = true;
    }
    // A start-up that must stop at the game's graphics: its messages.
    std::string initGameStoppingAtTheGraphics()
    {
        // Start-up is expected to fail here, so initialised stays false and TearDown runs no
        // shutdown.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(app->init());
        startupErrors = testing::internal::GetCapturedStderr();
        EXPECT_NE(startupErrors.find("stopped at the game's graphics initialisation"), std::string::npos)
            << startupErrors;
        return startupErrors;
    }

    void writeSharedBundle()
    {
        const auto shared = testsupport::readFile(packedSharedBundle());
        ASSERT_TRUE(shared.has_value()) << packedSharedBundle();
        ASSERT_TRUE(testsupport::writeFile(play / "Shared.bd9", *shared));
    }

    // The content bundle is written even when the demo bundle is asked for, so a test can see
    // which of the two is mounted. The patch's texture is 64 x 32, from which the icon's expected
    // size follows.
    void writeGameBundles(bool demo, bool patch)
    {
        writeSharedBundle();
        ASSERT_TRUE(writeBytes(play / "Tivra.bd9", textureBundle(0x5101, "content", 4, 4)));
        ASSERT_TRUE(testsupport::writeFile(play / "Version.txt", "1.2.3.4\nTest build\n"));
        if (demo) {
            ASSERT_TRUE(writeBytes(play / "XRDEMO.bd9", textureBundle(0x5102, "demo", 4, 4)));
        }
        if (patch) {
            ASSERT_TRUE(writeBytes(play / "Patch.bd9", textureBundle(0x5103, "PatchIcon", 64, 32)));
        }
    }

    bool withShared = true;
    // Declared before the two variables below, which take their paths from it.
    testsupport::TempFolder folders;
    testsupport::ScopedEnv config{"XDG_CONFIG_HOME", (folders / "config").c_str()};
    testsupport::ScopedEnv runtime{"XDG_RUNTIME_DIR", folders.path().c_str()};
    testsupport::TempFolder play;
    // Declared after play, so it is destroyed first and the process is out of the folder before
    // the folder goes.
    ScopedWorkingFolder workingFolder{play.path()};
    // The packages are declared before app and so outlive it.
    QVWorldPackage world;
    QVShellPackage shell;
    std::unique_ptr<TestQVApp> app;
    bool initialised = false;
    std::string startupErrors;

private:
    DX9Device::Direct3DFactory previousFactory_ = nullptr;
};

// The region and language choose a block of the string table. European French has its block at
// 1100, so id 1000 reads entry 1100, "French"; id 1006 would read 1106, which does not exist, and
// falls back to entry 1006. In North America the stored language makes no difference, and Russia
// needs none.
TEST_F(QVAppTest, LocalizedStringsFollowTheStoredRegionAndLanguage)
{
    const struct {
        const char* region;    // null: not stored
        const char* language;
        int id;
        const char* expected;  // null: none
    } cases[] = {
        {"Europe", "French", 1006, "Low Memory"},  // 1106 is not in the table
        {"Europe", "French", 1000, "French"},
        {"NorthAmerica", "German", 1000, "NorthAmerica"},
        {"Russia", nullptr, 1000, "Russian"},
        {nullptr, nullptr, 1000, "English"},
        {nullptr, "German", 1000, "German"},  // the region defaults to Europe
        {nullptr, nullptr, 1234, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " " + (c.region ? c.region : "-") + "/" + (c.language ? c.language : "-"));
        // Each case gets its own empty store and a new application, because neither the stored
        // values nor the chosen block may carry over from the case before.
        testsupport::TempFolder store;
        testsupport::ScopedEnv storeEnv{"XDG_CONFIG_HOME", store.path().c_str()};
        TestQVApp fresh;
        openKey(fresh);
        if (c.region)
            fresh.setRegistryString("Region", c.region);
        if (c.language)
            fresh.setRegistryString("Language", c.language);
        char buffer[256];
        const char* text = fresh.loadLocalizedString(c.id, buffer, sizeof buffer);
        if (c.expected)
            EXPECT_STREQ(text, c.expected);
        else
            EXPECT_EQ(text, nullptr);
    }
}

// The first lookup fixes stringBase at 1100. The language stored afterwards is not looked at
// again, so a changed language takes a new application to show.
TEST_F(QVAppTest, TheStringBlockIsChosenOnce)
{
    openKey(*app);
    app->setRegistryString("Region", "Europe");
    app->setRegistryString("Language", "French");
    char buffer[64];
    EXPECT_STREQ(app->loadLocalizedString(1000, buffer, sizeof buffer), "French");
    app->setRegistryString("Language", "German");
    EXPECT_STREQ(app->loadLocalizedString(1000, buffer, sizeof buffer), "French");
    EXPECT_EQ(app->stringBase, 1100);
}

// Without a usable stored size the window is 928 x 696. It is centred on the 1024 x 768 desktop:
// (1024 - 928) / 2 = 48 and (768 - 696) / 2 = 36. The listed 800 x 600 is kept and lands at 112,
// 84, while 2000 x 2000 does not fit and gives way to the default.
TEST_F(QVAppTest, DisplaySizesAreValidatedWrittenBackAndCentred)
{
    const struct {
        const char* name;
        int storedWidth, storedHeight;  // windowed; 0: not stored
        int width, height, left, top;
    } cases[] = {
        {"empty store", 0, 0, 928, 696, 48, 36},
        {"a listed size stays", 800, 600, 800, 600, 112, 84},
        {"a size beyond the desktop", 2000, 2000, 928, 696, 48, 36},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempFolder store;
        testsupport::ScopedEnv storeEnv{"XDG_CONFIG_HOME", store.path().c_str()};
        TestQVApp fresh;
        openKey(fresh);
        // A width of 0 writes nothing, which leaves the store as on a first start.
        if (c.storedWidth) {
            fresh.setRegistryDword("DisplayWindowedWidth", c.storedWidth);
            fresh.setRegistryDword("DisplayWindowedHeight", c.storedHeight);
        }
        ASSERT_TRUE(fresh.setUpDisplay());
        // Reads back from the store, so the checks cover what the set-up wrote and not only the
        // application's fields.
        const auto value = [&](const char* name) {
            int v = INT_MIN;
            fresh.getRegistryDword(name, &v, INT_MIN);
            return v;
        };
        // The full-screen size is the desktop's in each case, whatever was stored for the window.
        EXPECT_EQ(value("DisplayFullscreenWidth"), 1024);
        EXPECT_EQ(value("DisplayFullscreenHeight"), 768);
        EXPECT_EQ(value("DisplayWindowedWidth"), c.width);
        EXPECT_EQ(value("DisplayWindowedHeight"), c.height);
        EXPECT_EQ(value("DisplayWindowedLeft"), c.left);
        EXPECT_EQ(value("DisplayWindowedTop"), c.top);
        EXPECT_EQ(fresh.width, c.width);
        EXPECT_EQ(fresh.height, c.height);
        EXPECT_EQ(fresh.windowX, c.left);
        EXPECT_EQ(fresh.windowY, c.top);
        EXPECT_TRUE(fresh.windowed) << "windowed unless asked";
        EXPECT_EQ(gDX9Device.fullScreenWidth(), 1024);
        EXPECT_EQ(gDX9Device.fullScreenHeight(), 768);
    }
}

TEST_F(QVAppTest, FullScreenFromTheCommandLineIsOnlyTheDefault)
{
    // The option sets only the value used while DisplayFullscreen is not stored; here the store is
    // still empty, so it decides.
    app->parseCommandLine("-fullscreen");
    openKey(*app);
    ASSERT_TRUE(app->setUpDisplay());
    EXPECT_FALSE(app->windowed);

    TestQVApp again;
    again.parseCommandLine("-fullscreen");
    openKey(again);
    // The same option is given again, but now there is a stored 0, and that overrides it.
    again.setRegistryDword("DisplayFullscreen", 0);
    ASSERT_TRUE(again.setUpDisplay());
    EXPECT_TRUE(again.windowed) << "a stored choice wins";
}

// The limit is 0x20000000 bytes, which is 512 MiB: exactly that much passes without a question and
// one byte less asks. Start-up then depends on the answer, and leaving the box at its default
// counts as No.
TEST_F(QVAppTest, TooLittleFreeMemoryAsksThePlayer)
{
    app->readMemoryStatus = fedMemoryStatus;
    const struct {
        uint64_t addressSpace;
        int answer;  // the headless answer; 0: the default button
        bool expected;
        bool asked;
    } cases[] = {
        {0x20000000, 0, true, false},
        {0x1FFFFFFF, platform::IDYES, true, true},
        {0x1FFFFFFF, platform::IDNO, false, true},
        {0x1FFFFFFF, 0, false, true},  // No is the default
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.addressSpace) + " answer " + std::to_string(c.answer));
        gFedAddressSpace = c.addressSpace;
        platform::setHeadlessMessageBoxAnswer(c.answer);
        testing::internal::CaptureStderr();
        EXPECT_EQ(app->checkFreeMemory(), c.expected);
        const std::string printed = testing::internal::GetCapturedStderr();
        // The printed box is the evidence that the question was asked, so the case with enough
        // memory must not contain it.
        EXPECT_EQ(printed.find("Low Memory: Your system does not appear to have sufficient\nfree memory") !=
                      std::string::npos,
                  c.asked)
            << printed;
    }
}

// The memory question comes before the window is opened, so declining it leaves no window behind,
// and the printed line says which step ended the start-up.
TEST_F(QVAppTest, DecliningTheMemoryQuestionEndsStartUpWithItsLine)
{
    app->readMemoryStatus = fedMemoryStatus;
    gFedAddressSpace = 0x1FFFFFFF;
    platform::setHeadlessMessageBoxAnswer(platform::IDNO);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(app->init());
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("Glasshollow 2 start-up stopped at the free-memory check"), std::string::npos) << printed;
    EXPECT_FALSE(app->window.window().isOpen());
}

// Puts a small shell script in the place of the configuration program. It writes its arguments
// into a file beside itself, by which the tests see whether it was started and with what.
class DisplayFailureTest : public QVAppTest {
protected:
    void SetUp() override
    {
        QVAppTest::SetUp();
        ASSERT_EQ(::chmod(programFolder.path().c_str(), 0700), 0);
        // The script writes args.tmp and then renames it, so that a test polling for args.txt
        // cannot read a half-written file.
        ASSERT_TRUE(testsupport::writeFile(programFolder / "Launch.exe",
                                           "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args.tmp\"\n"
                                           "mv \"$(dirname \"$0\")/args.tmp\" \"$(dirname \"$0\")/args.txt\"\n"));
        // Without the execute permission the script could not be started at all.
        ASSERT_EQ(::chmod((programFolder / "Launch.exe").c_str(), 0700), 0);
    }

    std::string report(int reason)
    {
        testing::internal::CaptureStderr();
        app->reportDisplayFailure(reason, programFolder.path());
        return testing::internal::GetCapturedStderr();
    }

    // Looks for the file every 20 ms until the limit. It looks at least once, even with a limit of
    // zero, and no value means that the program did not report in time.
    std::optional<std::string> programArguments(std::chrono::seconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        do {
            if (auto text = testsupport::readFile(programFolder / "args.txt"))
                return text;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while (std::chrono::steady_clock::now() < end);
        return std::nullopt;
    }

    testsupport::TempFolder programFolder;
};

TEST_F(DisplayFailureTest, HardwareTooOldSaysSoAndStartsNothing)
{
    const std::string printed = report(DX9Device::kResultPixelShaderTooOld);
    EXPECT_NE(printed.find("Glasshollow 2: Display initialization failed.\nGraphics hardware does not support"),
              std::string::npos)
        << printed;
    // Something that does not happen can only be waited for, so this check takes its whole second
    // when it passes.
    EXPECT_FALSE(programArguments(std::chrono::seconds(1)).has_value());
}

TEST_F(DisplayFailureTest, AnOpenConfigurationProgramIsToldInstead)
{
    platform::MessageChannel channel;
    // The open channel plays the running configuration program: it is found by its window class
    // and title, and its presence is what keeps a second one from being started.
    ASSERT_TRUE(channel.open(platform::windowChannelName("wxWindowClassNR", "Glasshollow 2")));
    const std::string printed = report(DX9Device::kResultFailed);
    EXPECT_NE(printed.find("Glasshollow 2: Display initialization failed.\nPlease select new display settings"),
              std::string::npos)
        << printed;
    platform::InstanceMessage message;
    // The message is expected to be there already when reportDisplayFailure returns, so it is
    // polled once without waiting.
    ASSERT_TRUE(channel.poll(message));
    EXPECT_EQ(message.message, platform::WM_USER);
    EXPECT_EQ(message.wParam, 12321u);
    EXPECT_EQ(message.lParam, 0);
    EXPECT_FALSE(programArguments(std::chrono::seconds(1)).has_value());
}

TEST_F(DisplayFailureTest, OtherwiseTheTrustedProgramStartsWithShowConfig)
{
    report(DX9Device::kResultFailed);
    // The long limit is for a slow machine; the wait ends as soon as the file is there. The script
    // prints one argument to a line, so this text also shows that there was exactly one.
    EXPECT_EQ(programArguments(std::chrono::seconds(30)), "-showconfig\n");
}

// The option has to match as a whole, in upper or lower case and with a leading dash: "-UseBIFsX",
// a bare "UseBIFs" and "/UseBIFs" are all refused. A refused token leaves the flag as it was.
TEST_F(QVAppTest, TheGamesOptions)
{
    const struct {
        const char* token;
        bool handled;
        uint8_t looseFiles;
    } cases[] = {
        {"-UseBIFs", true, 1}, {"-usebifs", true, 1}, {"-UseBIFsX", false, 0},
        {"UseBIFs", false, 0}, {"/UseBIFs", false, 0}, {"-VideoTest", false, 0},
    };
    for (const auto& c : cases) {
        gUseLooseFiles = 0;
        EXPECT_EQ(app->handleCommandLineOption(c.token), c.handled) << c.token;
        EXPECT_EQ(gUseLooseFiles, c.looseFiles) << c.token;
    }
    // "-VideoTest" was among the refused tokens, so no report may have been written.
    EXPECT_FALSE(testsupport::readFile(play / "VideoRes.csv").has_value());
    EXPECT_FALSE(app->helpRequested);
}

// Runs through applicationEntry, which writes the report into the working folder and returns 0
// without opening a window. initGame is not involved, so TearDown has no shutdown to do.
TEST_F(QVAppTest, VideoTestWritesTheReportAndEndsWithoutAWindow)
{
    EXPECT_EQ(applicationEntry(*app, nullptr, "videotest1"), 0);
    EXPECT_TRUE(testsupport::readFile(play / "VideoRes.csv").has_value());
    EXPECT_FALSE(app->window.window().isOpen());
}

TEST_F(QVAppTest, LosingTheFocusPausesAndRegainingUndoesInReverse)
{
    // The device has to be initialised first for its suspended state to be checked.
    ASSERT_TRUE(gSoundDevice.init(0));
    app->focus = true;
    app->setActive(true);
    ASSERT_TRUE(app->hadFocus);

    app->focus = false;
    // The handler is called directly after the focus is changed, as no window exists that could
    // report it.
    app->onFocusChange();
    EXPECT_TRUE(app->isPaused());
    EXPECT_TRUE(gSoundDevice.isSuspended());
    EXPECT_TRUE(gVideoManager->isPaused());

    app->focus = true;
    app->onFocusChange();
    EXPECT_FALSE(app->isPaused());
    EXPECT_FALSE(gSoundDevice.isSuspended());
    EXPECT_FALSE(gVideoManager->isPaused());

    // The application going inactive counts as losing the focus too.
    app->setActive(false);
    // The stated focus is still true here, so it is the inactive state alone that counts as the
    // loss.
    EXPECT_FALSE(app->hadFocus);
    EXPECT_TRUE(app->isPaused());
    app->setActive(true);
    EXPECT_FALSE(app->isPaused());
}

// Losing the focus must not overwrite what the player or the game had already paused. All three
// are paused beforehand, and regaining the focus has to bring back that state and not simply clear
// it.
TEST_F(QVAppTest, WhatWasPausedBeforeTheFocusWentStaysPaused)
{
    ASSERT_TRUE(gSoundDevice.init(0));
    app->focus = true;
    app->setActive(true);
    app->setPaused(true);
    gSoundDevice.setSuspended(true);
    gVideoManager->setPaused(true);

    app->focus = false;
    app->onFocusChange();
    app->focus = true;
    app->onFocusChange();
    EXPECT_TRUE(app->isPaused());
    EXPECT_TRUE(gSoundDevice.isSuspended());
    EXPECT_TRUE(gVideoManager->isPaused());
}

TEST_F(QVAppTest, BundlesMountInOrderAndGoAtShutdown)
{
    writeGameBundles(false, false);
    initGame();
    // The built-in image comes first, then the shared bundle and then the content; the demo and
    // patch files were not written and so are absent.
    ASSERT_EQ(gBundleManager.getBundleCount(), 3) << startupErrors;
    EXPECT_EQ(gBundleManager.getBundle(0), app->romBundle);
    EXPECT_EQ(bundleFileName(gBundleManager.getBundle(1)), "shared.bd9");
    EXPECT_EQ(gBundleManager.getBundle(1), app->sharedBundle);
    EXPECT_EQ(bundleFileName(gBundleManager.getBundle(2)), "tivra.bd9");
    EXPECT_EQ(gBundleManager.getBundle(2), app->contentBundle);
    EXPECT_EQ(app->demoBundle, nullptr);
    EXPECT_EQ(app->patchBundle, nullptr);
    EXPECT_EQ(gDemoBundleMounted, 0);
    EXPECT_TRUE(gDX9Device.hasPictureEffect()) << "the packed Shared.bd9 holds the picture effect";
    EXPECT_TRUE(gDX9Device.hasDebugFont()) << "the built-in image holds the generic font";
    // A start-up with both needed bundles there must print nothing, although the optional ones are
    // missing.
    EXPECT_EQ(startupErrors, "");
    EXPECT_TRUE(gVersionInfo.isLoaded()) << "the debug overlay's data";

    app->shutdown();
    // The test has done the shutdown itself, so TearDown must not do it again.
    initialised = false;
    EXPECT_FALSE(gVersionInfo.isLoaded());
    EXPECT_EQ(gBundleManager.getBundleCount(), 0);
    EXPECT_EQ(app->romBundle, nullptr);
    EXPECT_EQ(app->sharedBundle, nullptr);
    EXPECT_EQ(app->contentBundle, nullptr);
}

// The sample game's packed bundle is the game's main data: it mounts without a message
// and holds the font start-up names, baked with its glyph texture.
TEST_F(QVAppTest, ThePackedSampleBundleMountsAndHoldsTheStartUpFont)
{
    writeSharedBundle();
    const auto sample = testsupport::readFile(packedBundle("Tivra.bd9"));
    ASSERT_TRUE(sample.has_value()) << packedBundle("Tivra.bd9");
    ASSERT_TRUE(testsupport::writeFile(play / "Tivra.bd9", *sample));
    initGame();
    EXPECT_EQ(startupErrors, "");
    ASSERT_NE(app->contentBundle, nullptr);

    GrFont font;
    font.construct("\\Gui\\Fonts\\ArialBlack24.fdx.prd");
    ASSERT_NE(font.fontData(), nullptr);
    EXPECT_NE(font.fontData()->textMaterial().getTexture(), nullptr) << "the glyph texture is packed beside it";
    float width = 0.0f, height = 0.0f;
    font.measureText("Glasshollow 2", &width, &height);
    // The 13 characters must come out more than twice as wide as high, which a single box would
    // not.
    EXPECT_GT(width, 2.0f * height) << "a line of glyphs, not the fallback box";
    EXPECT_GT(height, 0.0f);
    // Letters are glyphs of their own, not the missing-glyph stand-in.
    EXPECT_NE(font.fontData()->findGlyph("G"), font.fontData()->findGlyph("\x01"));
}

// The sample's interfaces through the game's own start-up: the controller-status popup finds
// its message text, and the title screen names the game in the baked font.
TEST_F(QVAppTest, ThePackedSampleBundleHoldsTheTitleAndTheControllerStatusInterfaces)
{
    writeSharedBundle();
    const auto sample = testsupport::readFile(packedBundle("Tivra.bd9"));
    ASSERT_TRUE(sample.has_value()) << packedBundle("Tivra.bd9");
    ASSERT_TRUE(testsupport::writeFile(play / "Tivra.bd9", *sample));
    // The popup and the manager have to be installed before initGame, as start-up loads the
    // popup's interface through them.
    ControllerStatus status;
    gControllerStatus = &status;
    guitest::TestManager manager;
    GuiManager* const savedManager = gGuiMgr;
    gGuiMgr = &manager;
    manager.init();
    initGame();
    EXPECT_EQ(startupErrors, "");
    EXPECT_NE(status.getInterface(), nullptr);
    EXPECT_NE(status.getMessageText(), nullptr);

    std::unique_ptr<GuiInterface> title(manager.loadInterface("Title.ifc", -1));
    ASSERT_NE(title, nullptr);
    for (const char* name : {"Name", "NewGame", "Continue", "Quit"}) {
        SCOPED_TRACE(name);
        // The cast also fails with null when the object is missing or is no text, and the
        // assertion below covers both.
        auto* text = dynamic_cast<GuiText*>(title->findObject(name));
        ASSERT_NE(text, nullptr);
        EXPECT_NE(text->getFontObject(), nullptr) << "the baked font";
    }
    EXPECT_STREQ(static_cast<GuiText*>(title->findObject("Name"))->getText(), "Glasshollow 2");
    // The interface goes while the manager that loaded it and the bundle behind it are still
    // there.
    title.reset();

    // Shut down here and not in TearDown, because the manager and the popup are locals that are
    // gone by then. The globals are put back for the same reason.
    app->shutdown();
    initialised = false;
    manager.shutdown();
    gGuiMgr = savedManager;
    gControllerStatus = nullptr;
}

// The back buffer as 0xAARRGGBB rows, read through a lockable copy.
std::vector<uint32_t> backBufferPixels(int width, int height)
{
    using namespace platform::gpu;
    std::vector<uint32_t> pixels(size_t(width) * size_t(height));
    Device& d = *gDX9Device.d3dDevice();
    Ref<Surface> copy;
    // The back buffer is not locked itself: its picture is copied into a render target that is
    // created as lockable and has the same size.
    EXPECT_EQ(d.createRenderTarget(uint32_t(width), uint32_t(height), Format::A8R8G8B8, MultisampleType::None, 0,
                                   true, copy),
              Result::Ok);
    EXPECT_EQ(d.stretchRect(gDX9Device.backBufferSurface()->surface.get(), nullptr, copy.get(), nullptr,
                            TextureFilter::Point),
              Result::Ok);
    LockedRect locked;
    // A failed lock is recorded as a test failure, and the caller gets a picture of zeros of the
    // right size, so its loops stay in range.
    if (copy->lockRect(locked, nullptr, lockFlags::ReadOnly) != Result::Ok) {
        ADD_FAILURE() << "the back buffer's copy does not lock";
        return pixels;
    }
    // Copied row by row, because the locked surface's pitch may be larger than the width times
    // four bytes.
    for (int y = 0; y < height; ++y)
        std::memcpy(&pixels[size_t(y) * size_t(width)], static_cast<const uint8_t*>(locked.bits) + y * locked.pitch,
                    size_t(width) * 4);
    copy->unlockRect();
    return pixels;
}

// The sample's whole start-up: the shared and sample bundles and the shell's module as the
// build packs them, the game's GUI manager, and the title screen it opens.
TEST_F(QVAppTest, TheSampleStartsOnTheTitleScreen)
{
    writeSharedBundle();
    // The shell's module lies beside the bundles as a loose file; the title screen is opened by
    // the shell's start.
    for (const char* file : {"Tivra.bd9", "Shell.pvm"}) {
        const auto bytes = testsupport::readFile(packedBundle(file));
        ASSERT_TRUE(bytes.has_value()) << packedBundle(file);
        ASSERT_TRUE(testsupport::writeFile(play / file, *bytes));
    }
    ControllerStatus status;
    gControllerStatus = &status;
    QVGuiManager manager;
    GuiManager* const savedManager = gGuiMgr;
    gGuiMgr = &manager;
    initGame();
    // Nothing but the machine's lack of a sound card may be said.
    std::string said;
    // Goes through the output line by line and keeps what does not mention the sound card. A last
    // line without a line break ends at the text's end, since a failed find is cut down to the
    // size.
    for (size_t at = 0; at < startupErrors.size();) {
        const size_t end = std::min(startupErrors.find('\n', at), startupErrors.size());
        const std::string line = startupErrors.substr(at, end - at);
        if (line.find("sound card") == std::string::npos)
            said += line + "\n";
        at = end + 1;
    }
    EXPECT_EQ(said, "");
    ASSERT_EQ(app->currentPackage, &shell);

    GuiScreen* const screen = manager.getActiveScreen();
    ASSERT_NE(screen, nullptr) << "the shell's start opens a screen";
    GuiInterface* const title = screen->findInterface("Title");
    ASSERT_NE(title, nullptr) << "the screen holds the title";
    auto* const name = dynamic_cast<GuiText*>(title->findObject("Name"));
    ASSERT_NE(name, nullptr);
    // Some frames are run before anything is measured or drawn.
    for (int i = 0; i < 5; ++i)
        app->tick();

    // The name's measured box in back-buffer pixels, through the title's 2D layer.
    auto* const layer = dynamic_cast<Gui2D*>(title->findObject("Layer"));
    ASSERT_NE(layer, nullptr);
    const int width = int(gDX9Device.backBufferDesc().width), height = int(gDX9Device.backBufferDesc().height);
    // A text's bounds are relative to its position, so the position is added before the layer
    // converts the corners to pixels. The corners are sorted, as the conversion may turn an axis
    // round. One pixel is added on each side for rounding: an edge from 10.6 to 20.2 becomes 9 to
    // 21.
    const auto box = [&](GuiText& text, int& x0, int& y0, int& x1, int& y1) {
        Bounds3 b;
        ASSERT_TRUE(text.getBounds(b, false));
        const Point3 at = text.getPosition();
        const Point3 low = layer->toDevice(Point3(at.x + b.min.x, at.y + b.min.y, 0.0f));
        const Point3 high = layer->toDevice(Point3(at.x + b.max.x, at.y + b.max.y, 0.0f));
        x0 = int(std::min(low.x, high.x)) - 1;
        y0 = int(std::min(low.y, high.y)) - 1;
        x1 = int(std::max(low.x, high.x)) + 1;
        y1 = int(std::max(low.y, high.y)) + 1;
    };
    int nx0 = 0, ny0 = 0, nx1 = 0, ny1 = 0;
    box(*name, nx0, ny0, nx1, ny1);
    EXPECT_GT(nx1 - nx0, 40) << "the name measures as a line of glyphs";
    EXPECT_LT(ny1, height / 2) << "the name stands high";
    // The middles are compared with a tolerance of 3 pixels, since the box is rounded and widened.
    EXPECT_NEAR((nx0 + nx1) / 2, width / 2, 3) << "the name is centred";
    for (const char* choice : {"NewGame", "Continue", "Quit"}) {
        SCOPED_TRACE(choice);
        auto* const text = dynamic_cast<GuiText*>(title->findObject(choice));
        ASSERT_NE(text, nullptr);
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        box(*text, x0, y0, x1, y1);
        EXPECT_GT(y0, ny1) << "below the name";
        EXPECT_NEAR((x0 + x1) / 2, width / 2, 3);
    }

    ASSERT_TRUE(gDX9Device.beginFrame());
    // The frame starts black, so a pixel with any colour in it must come from the title.
    gDX9Device.clear(nullptr, 7, 0xFF000000u, 1.0f, 0);
    EXPECT_TRUE(shell.render());
    gDX9Device.endFrame();
    const std::vector<uint32_t> pixels = backBufferPixels(width, height);
    int inside = 0, outside = 0;
    // Scans from the top edge down to one box height below the name: for a box from 100 to 140
    // that is up to row 180. Stopping there keeps the choices further down out of the count.
    for (int y = 0; y < ny1 + (ny1 - ny0); ++y) {  // the band of the name, above the choices
        for (int x = 0; x < width; ++x) {
            // The mask takes the alpha away, so an opaque black pixel counts as empty.
            if ((pixels[size_t(y) * size_t(width) + size_t(x)] & 0x00FFFFFFu) == 0)
                continue;
            (x >= nx0 && x <= nx1 && y >= ny0 && y <= ny1 ? inside : outside) += 1;
        }
    }
    EXPECT_GT(inside, 50) << "the name's glyphs are drawn";
    EXPECT_EQ(outside, 0) << "and only inside its box";

    // Skipped where allocations cannot be counted. The earlier ticks and the drawn frame come
    // first, so what is allocated only once at the beginning does not count.
    if (testsupport::AllocationCounter::available()) {
        const testsupport::AllocationCounter counter{testsupport::AllocationCounter::ExceptTheGraphicsDriver{}};
        for (int i = 0; i < 300; ++i)
            app->tick();
        EXPECT_EQ(counter.count(), 0u) << "the title's frames allocate nothing";
    }

    // The shutdown runs while the manager and the popup still exist, as both are locals of this
    // test.
    app->shutdown();
    initialised = false;
    gGuiMgr = savedManager;
    gControllerStatus = nullptr;
}

TEST_F(QVAppTest, TheDemoBundleTakesTheContentBundlesPlaceAndAPatchGivesTheIcon)
{
    writeGameBundles(true, true);
    initGame();
    // The built-in image, the shared bundle, the demo and the patch: Tivra.bd9 lies in the folder
    // too but is not mounted.
    ASSERT_EQ(gBundleManager.getBundleCount(), 4);
    EXPECT_EQ(bundleFileName(gBundleManager.getBundle(1)), "shared.bd9");
    EXPECT_EQ(bundleFileName(gBundleManager.getBundle(2)), "xrdemo.bd9");
    EXPECT_EQ(bundleFileName(gBundleManager.getBundle(3)), "patch.bd9");
    EXPECT_EQ(app->contentBundle, nullptr);
    EXPECT_EQ(gDemoBundleMounted, 1);

    // 0.75 of 64 x 32 at (50, 50), over everything.
    ASSERT_NE(app->patchIcon.material().getTexture(), nullptr);
    EXPECT_FLOAT_EQ(app->patchIcon.corner(0).position.x, 50.0f);
    EXPECT_FLOAT_EQ(app->patchIcon.corner(0).position.y, 50.0f);
    // Corner 2 lies opposite corner 0, so the difference is the icon's size: 64 x 0.75 = 48 and 32
    // x 0.75 = 24.
    EXPECT_FLOAT_EQ(app->patchIcon.corner(2).position.x, 50.0f + 48.0f);
    EXPECT_FLOAT_EQ(app->patchIcon.corner(2).position.y, 50.0f + 24.0f);

    // The icon draws after the frame-rate text, in the same frame.
    platform::gpu::CallLog log;
    gDX9Device.d3dDevice()->setCallLog(&log);
    ASSERT_TRUE(app->paintWindow());
    // The log is a local, so the device has to let go of it before the test ends.
    gDX9Device.d3dDevice()->setCallLog(nullptr);
    const size_t present = log.find("present");
    ASSERT_NE(present, platform::gpu::CallLog::npos);
    const size_t draw = log.find("draw");
    EXPECT_LT(draw, present) << "the icon is drawn in the frame";
}

// Loose files give the built-in image alone, which holds no character material: the game
// stops at its graphics (the Part's step 17).
TEST_F(QVAppTest, LooseFilesMountOnlyTheBuiltInImage)
{
    // All bundles are in the folder, so the count of 1 below is the option's doing and not due to
    // missing files.
    writeGameBundles(true, true);
    app->parseCommandLine("-UseBIFs");
    initGameStoppingAtTheGraphics();
    ASSERT_EQ(gBundleManager.getBundleCount(), 1);
    EXPECT_EQ(gBundleManager.getBundle(0), app->romBundle);
    EXPECT_EQ(app->patchIcon.material().getTexture(), nullptr);
    EXPECT_FALSE(gVersionInfo.isLoaded()) << "no overlay font with loose files";
}

// The missing bundles are named and start-up goes on to the game's graphics, which stop it
// without Shared.bd9's character material.
TEST_F(QVAppTest, MissingBundlesAreNamedOnceAndStartUpGoesOnToTheGraphics)
{
    withShared = false;
    initGameStoppingAtTheGraphics();
    EXPECT_NE(startupErrors.find("without the bundle \"Shared.bd9\""), std::string::npos) << startupErrors;
    EXPECT_NE(startupErrors.find("without the bundle \"Tivra.bd9\""), std::string::npos) << startupErrors;
    // The first and the last place of the name are the same, which means that it is printed
    // exactly once.
    EXPECT_EQ(startupErrors.find("Shared.bd9"), startupErrors.rfind("Shared.bd9")) << "once";
    EXPECT_EQ(startupErrors.find("XRDEMO"), std::string::npos) << "the optional bundles are not named";
    EXPECT_EQ(gBundleManager.getBundleCount(), 1);
}

TEST_F(QVAppTest, StartUpSetsTheWindowTheLanguageAndTheShell)
{
    openKey(*app);
    // The values are stored before the start-up, which takes the language from them.
    app->setRegistryString("Region", "Europe");
    app->setRegistryString("Language", "German");
    initGame();
    EXPECT_EQ(gLanguage, LanguageGerman);
    EXPECT_EQ(app->getLanguage(), LanguageGerman);
    EXPECT_EQ(app->currentPackage, &shell);
    EXPECT_EQ(app->pendingPackage, nullptr);
    EXPECT_EQ(app->windowStyle, 0x10CA0000u);
    EXPECT_TRUE(app->sync);
    EXPECT_EQ(app->runMode, 1);
    EXPECT_GE(gDX9Device.pixelShaderLevel(), 30);
    const platform::WindowSize size = app->window.getClientSize();
    // With no size stored the window gets the default of 928 x 696, and the client area has
    // exactly that size, without the frame.
    EXPECT_EQ(size.width, 928);
    EXPECT_EQ(size.height, 696);
    EXPECT_FALSE(app->showFrameRate);
    EXPECT_EQ(app->getConfiguration(), 2);
    EXPECT_STREQ(app->getAppName(), "Glasshollow 2");
}

// With nothing stored the game's language is American while the start-up strings come from the
// block at 1000, which calls itself "English". The two are chosen separately.
TEST_F(QVAppTest, AnEmptyStorePlaysInAmerican)
{
    initGame();
    EXPECT_EQ(gLanguage, LanguageAmerican);
    char buffer[64];
    EXPECT_STREQ(app->loadLocalizedString(1000, buffer, sizeof buffer), "English");
    EXPECT_EQ(app->stringBase, 1000);
}

TEST_F(QVAppTest, AltEnterTogglesFullScreenAndStoresTheChoice)
{
    initGame();
    // A 7 is neither of the values the toggle writes, so any write by the two keys that must not
    // toggle would show.
    app->setRegistryDword("DisplayFullscreen", 7);
    // Enter alone and Enter with Alt and Shift both pass on: Alt has to be the only modifier.
    for (const uint8_t modifiers : {uint8_t(0), uint8_t(kKeyModAlt | kKeyModShift)}) {
        EXPECT_TRUE(app->handleEvent(PEvent::key(true, kKeyEnter, modifiers, 0, 0))) << "passes on";
        EXPECT_EQ(stored("DisplayFullscreen"), 7) << int(modifiers);
        EXPECT_TRUE(gDX9Device.isWindowed()) << int(modifiers);
    }
    const PEvent altEnter = PEvent::key(true, kKeyEnter, kKeyModAlt, 0, 0);
    EXPECT_FALSE(app->handleEvent(altEnter)) << "consumed";
    EXPECT_FALSE(gDX9Device.isWindowed());
    EXPECT_EQ(stored("DisplayFullscreen"), 1);
    // The second press goes back to the window and stores 0, so the stored value follows the
    // display both ways.
    EXPECT_FALSE(app->handleEvent(altEnter));
    EXPECT_TRUE(gDX9Device.isWindowed());
    EXPECT_EQ(stored("DisplayFullscreen"), 0);
}

TEST_F(QVAppTest, QuittingWindowedStoresTheWindowPosition)
{
    initGame();
    // Old values that the quit has to replace with the window's real position.
    app->setRegistryDword("DisplayWindowedLeft", 1);
    app->setRegistryDword("DisplayWindowedTop", 2);
    // The request alone is followed by one update, and the position is read from the store after
    // that.
    app->requestQuit();
    app->updateContent(0.02f);
    const platform::WindowPosition position = app->window.window().position();
    EXPECT_EQ(stored("DisplayWindowedLeft"), position.x);
    EXPECT_EQ(stored("DisplayWindowedTop"), position.y);
}

TEST_F(QVAppTest, ASecondInstanceHandsOverAndTheFirstRunsOn)
{
    initGame();
    // The second application lives in the same process and finds the first through the
    // single-instance check, so its start-up ends before it has a window.
    TestQVApp second;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(second.init());
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("start-up stopped at the single-instance check"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("Glasshollow 2: "), std::string::npos) << "no box";
    EXPECT_FALSE(second.window.window().isOpen());
    // A start-up that failed gets no shutdown, so the test takes the second's handler out by hand
    // and gives the event manager the first's modifier again. Otherwise both would point into an
    // object that goes at the end of the test.
    second.removeWinMsgHandler(&second);
    gEventManager->setModifier(&app->keyboardModifier);

    // The first takes the hand-over message in its pump, lets it through to the handlers
    // after its own and goes on.
    struct Seen : WinMsgHandler {
        std::vector<std::pair<uintptr_t, intptr_t>> user;
        bool handleWindowMessage(uint32_t message, uintptr_t wParam, intptr_t lParam, intptr_t*) override
        {
            // Only the user messages are kept, so other window messages in the same pump do not
            // disturb the comparison.
            if (message == platform::WM_USER)
                user.emplace_back(wParam, lParam);
            // Returning true lets the message go on to the next handler.
            return true;
        }
    } seen;
    app->addWinMsgHandler(&seen, true);
    EXPECT_TRUE(app->pumpMessages());
    app->removeWinMsgHandler(&seen);
    // The whole list is compared, so the hand-over must have arrived exactly once.
    EXPECT_EQ(seen.user, (std::vector<std::pair<uintptr_t, intptr_t>>{{QVApp::kRaiseWindowCode, 0}}));
    intptr_t result = 0;
    EXPECT_TRUE(app->handleWindowMessage(platform::WM_USER, QVApp::kRaiseWindowCode, 0, &result));
    EXPECT_TRUE(app->handleWindowMessage(platform::WM_CLOSE, 0, 0, &result)) << "never vetoes";
    EXPECT_TRUE(app->window.window().isOpen());
}

// focus is not set in this test, so the window's own state counts. Each event is pushed into the
// queue, taken by the pump and followed by one update before the checks.
TEST_F(QVAppTest, TheWindowLosingTheFocusPausesTheGame)
{
    initGame();
    app->pumpMessages();
    ASSERT_TRUE(app->hadFocus);
    testsupport::pushWindowEvent(app->window.window(), testsupport::WindowEvent::FocusLost);
    app->pumpMessages();
    app->updateContent(0.02f);
    EXPECT_FALSE(app->hadFocus);
    EXPECT_TRUE(app->isPaused());
    testsupport::pushWindowEvent(app->window.window(), testsupport::WindowEvent::FocusGained);
    app->pumpMessages();
    app->updateContent(0.02f);
    EXPECT_TRUE(app->hadFocus);
    EXPECT_FALSE(app->isPaused());
}

TEST_F(QVAppTest, EachPaintPresentsOnceAndNoneWhileMinimised)
{
    initGame();
    platform::gpu::CallLog log;
    gDX9Device.d3dDevice()->setCallLog(&log);
    ASSERT_TRUE(app->paintWindow());
    EXPECT_EQ(log.count("present"), 1u);
    // A count of one for the scene as well shows that the paint did not start a second frame.
    EXPECT_EQ(log.count("beginScene"), 1u);

    testsupport::pushWindowEvent(app->window.window(), testsupport::WindowEvent::Minimised);
    app->pumpMessages();
    ASSERT_TRUE(app->isMainWindowMinimised());
    // Emptied so that the count below covers only the minimised paint.
    log.clear();
    EXPECT_FALSE(app->paintWindow());
    EXPECT_EQ(log.count("present"), 0u);
    gDX9Device.d3dDevice()->setCallLog(nullptr);
}

TEST_F(QVAppTest, MinimisedUpdatesSleepAndQuittingMinimisedKeepsThePosition)
{
    initGame();
    testsupport::pushWindowEvent(app->window.window(), testsupport::WindowEvent::Minimised);
    app->pumpMessages();
    ASSERT_TRUE(app->isMainWindowMinimised());
    QVShellPackage other;
    // Serves as a probe: an update that dealt with packages would take the waiting one, so it must
    // still be there afterwards.
    app->pendingPackage = &other;
    const auto start = std::chrono::steady_clock::now();
    app->updateContent(0.02f);
    // The update of a minimised window is expected to sleep; at least 95 ms must have passed.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(95));
    EXPECT_EQ(app->pendingPackage, &other) << "no package update";
    // Taken back before the next update, since the package is a local of this test.
    app->pendingPackage = nullptr;

    app->setRegistryDword("DisplayWindowedLeft", 1);
    app->requestQuit();
    app->updateContent(0.02f);
    // The 1 is still there: unlike a normal window, a minimised one does not have its position
    // stored on quitting.
    EXPECT_EQ(stored("DisplayWindowedLeft"), 1);
}

TEST_F(QVAppTest, TheKeyboardModifierStartsUnknownAndMapsKeysToPortZero)
{
    const QVKeyboardEventMod& modifier = app->keyboardModifier;
    EXPECT_EQ(modifier.mouseLookCounter, 0);
    EXPECT_EQ(modifier.pendingWheelControl, 0);
    // INT_MAX stands for a pointer position that is not known yet, so it cannot be mistaken for a
    // real one.
    EXPECT_EQ(modifier.lastPointerX, INT_MAX);
    EXPECT_EQ(modifier.lastPointerY, INT_MAX);
    EXPECT_EQ(gKeyboardEventModEnabled, 1);
    PEvent out;
    bool passThrough = true;
    // The key press is turned into a new event in out: the A key becomes a pad control on port 0
    // with the value -1.
    ASSERT_TRUE(app->keyboardModifier.modify(PEvent::key(true, 'A', 0, 'a', 0), out, &passThrough));
    EXPECT_TRUE(passThrough);
    EXPECT_EQ(out.type, kEventPadControl);
    EXPECT_EQ(out.padPort(), 0);
    EXPECT_EQ(out.padValue(), -1.0f);
}

// S through SDL's queue, the controller pack and the event manager: the modifier makes it
// the left stick's down on port 0, and its release centres the stick again.
TEST_F(QVAppTest, SPushedThroughTheWindowPushesPortZerosStickDown)
{
    initGame();
    constexpr int kScancodeS = 22;
    const JoystickPort& port = gEventManager->mirror().port(0);
    // The pump brings the key in from the window first, and the event manager's update then works
    // on it.
    const auto frame = [&] {
        app->pumpMessages();
        gEventManager->update(0.02f);
    };
    for (int i = 0; i < 3; ++i)
        frame();  // the polls after activation post nothing
    testsupport::pushKey(app->window.window(), kScancodeS, true);
    // The key may take more than one frame to arrive, so frames are run until the stick shows it.
    // Axis 1 reads 1 while S is held and 0 after its release.
    EXPECT_TRUE(testsupport::waitUntil([&] {
        frame();
        return port.analog(1) == 1.0f;
    }));
    testsupport::pushKey(app->window.window(), kScancodeS, false);
    EXPECT_TRUE(testsupport::waitUntil([&] {
        frame();
        return port.analog(1) == 0.0f;
    }));
}

TEST_F(QVAppTest, WhileTheLoadScreenShowsEachPaintDrawsItAndPresentsOnce)
{
    initGame();
    // Shown before the log is attached, so the log holds only the two paints.
    ASSERT_TRUE(gLoadScreen.show());
    platform::gpu::CallLog log;
    gDX9Device.d3dDevice()->setCallLog(&log);
    const bool painted = app->paintWindow();
    const bool paintedAgain = app->paintWindow();
    gDX9Device.d3dDevice()->setCallLog(nullptr);
    // The qualified call runs the base popup's hide and no override. The results are checked only
    // after this, so that a failed check leaves neither the load screen nor the log in place.
    gLoadScreen.GuiPopup::hide();
    EXPECT_TRUE(painted);
    EXPECT_TRUE(paintedAgain);
    EXPECT_EQ(log.count("beginScene"), 2u);
    EXPECT_EQ(log.count("present"), 2u);
    const size_t firstEnd = log.find("endScene");
    const size_t firstPresent = log.find("present");
    ASSERT_NE(firstEnd, platform::gpu::CallLog::npos);
    EXPECT_LT(firstEnd, firstPresent) << "presented after the frame ends";
}

// The controller-status popup as the game sets it up, its interface from the content bundle:
// while the required pad is away it shows, takes every GUI event but the control changes and
// pauses the game; the pad back, it hides and the game goes on.
TEST_F(QVAppTest, TheControllerStatusPopupHoldsTheGameWhileThePadIsAway)
{
    writeGameBundles(false, false);
    testsupport::BundleWriter content;
    content.addType("Ifc", testsupport::kIfcKindVersion);
    testsupport::InterfaceFileWriter ui;
    ui.root.attr("name", "ControllerStatus");
    ui.root.add("text").attr("name", "gtMessage");
    content.addResource(testsupport::InterfaceFileWriter::entry(0x5201, "Gui\\ControllerStatus.ifc", ui.build()));
    // Replaces the texture bundle written above under the same name, so the popup's interface
    // becomes the game's content.
    ASSERT_TRUE(writeBytes(play / "Tivra.bd9", content.build()));

    ControllerStatus status;
    gControllerStatus = &status;
    guitest::TestManager manager;
    GuiManager* const savedManager = gGuiMgr;
    gGuiMgr = &manager;
    manager.init();
    // The pad is connected before the start-up, so the popup has no reason to show at first.
    auto pad = std::make_unique<testsupport::VirtualPad>(testsupport::VirtualPadDesc{});
    initGame();
    EXPECT_EQ(status.getMode(), ControllerStatus::kPause);
    EXPECT_EQ(status.getMaxAppControllers(), 1);
    EXPECT_STREQ(status.getShowFunction(), "WorldGuiDriver::activatePause");
    ASSERT_NE(status.getInterface(), nullptr) << startupErrors;
    ASSERT_NE(status.getMessageText(), nullptr);
    manager.createScreen(true);

    constexpr float kDt = 1.0f / 60.0f;
    // The event manager is updated first, so the manager's update already sees this frame's pads.
    const auto frame = [&] {
        gEventManager->update(kDt);
        manager.update(kDt);
    };
    status.addRequiredPort(0);
    // Bit 0 of the mask is port 0; waiting for it makes sure that the pad was seen before it is
    // taken away.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        frame();
        return (gEventManager->mirror().padMask() & 1) != 0;
    }));
    frame();
    EXPECT_FALSE(status.isShown());
    EXPECT_FALSE(app->isPaused());

    pad->detach();
    ASSERT_TRUE(testsupport::waitUntil([&] {
        frame();
        return status.isShown();
    }));
    EXPECT_TRUE(app->isPaused());
    // The bundle holds no string table, so the unlocalised text appears, with its %i as it stands.
    EXPECT_STREQ(status.getMessageText()->getText(), "(Is not localized) Controller is missing on port %i");
    // Emptied first, so that the list shows only what the two events below leave in it.
    manager.events.clear();
    manager.dispatchGuiEvent(0, gevt_Select, 1, 0.0f);
    EXPECT_TRUE(manager.events.empty()) << "taken by the popup";
    manager.dispatchGuiEvent(0, gevt_ControlChange, 0, 0.0f);
    ASSERT_EQ(manager.events.size(), 1u) << "a control change passes";
    EXPECT_EQ(manager.events[0].id, gevt_ControlChange);

    // A new pad takes the place of the one detached above, and the popup has to accept it for the
    // required port.
    pad = std::make_unique<testsupport::VirtualPad>(testsupport::VirtualPadDesc{});
    ASSERT_TRUE(testsupport::waitUntil([&] {
        frame();
        return !status.isShown();
    }));
    EXPECT_FALSE(app->isPaused());

    app->shutdown();
    initialised = false;
    EXPECT_EQ(status.getInterface(), nullptr) << "unloaded at shutdown";
    manager.shutdown();
    gGuiMgr = savedManager;
    gControllerStatus = nullptr;
}

// Start-up row 5's popup as the game installs it: it counts its unloads and, whatever
// happens to the test, is neither the game's popup nor the GUI manager's once it goes.
class InstalledSaveGame : public SaveGame {
public:
    // Registers itself in both places a popup is looked for. gGuiMgr must be set before one is
    // created.
    InstalledSaveGame()
    {
        gSaveGame = this;
        gGuiMgr->setSaveGamePopup(this);
    }
    ~InstalledSaveGame() override
    {
        // The manager's pointer is cleared only if it is still this popup, so one installed later
        // is not taken away.
        if (gGuiMgr->saveGamePopup() == this)
            gGuiMgr->setSaveGamePopup(nullptr);
        gSaveGame = nullptr;
    }
    void unload() override
    {
        ++unloads;
        SaveGame::unload();
    }
    int unloads = 0;
};

// The game state's step of a whole start-up, its tables from the content bundle: the
// resident string tables pushed, the level map filled from the common property book and
// the save popup described for the game's save file. Shutdown unloads the popup and pops
// the tables once, although the world package lets them go as well.
TEST_F(QVAppTest, StartUpPushesTheGameStateTablesAndShutdownPopsThemOnce)
{
    // Set before the start-up, because the save file's path is made from it.
    testsupport::ScopedEnv dataHome{"XDG_DATA_HOME", (folders / "data").c_str()};
    writeGameBundles(false, false);
    testsupport::LocalizerTableWriter common, trivia;
    common.addAll("TokenPoints", "%d");
    trivia.addAll("Trivia1", "?");
    testsupport::PropertyBookWriter properties;
    // Each entry leads from a level to a level select: "Arrival" names one that exists and gets
    // its index 6, while "GrandHall" names an unknown one and gets -1.
    properties.addSet("LevelSelectMappings").addString("Arrival", "LS_Library").addString("GrandHall", "LS_Nowhere");
    properties.addSet("LevelSubLocs").addString("GrandHall", "Hall");
    testsupport::BundleWriter content;
    content.addType("LocalizerTable", LocalizerTable::kVersion);
    content.addType("PropertyBook", uint16_t(PropertyBook::kVersion));
    content.addResource(testsupport::namedEntry(0x7201, "LocalizerTable", "Common\\Common.loc", common.build()));
    content.addResource(testsupport::namedEntry(0x7202, "LocalizerTable", "Localization\\Trivia.loc", trivia.build()));
    content.addResource(
        testsupport::namedEntry(0x7203, "PropertyBook", "Common\\CommonProps.prx", properties.build()));
    ASSERT_TRUE(writeBytes(play / "Tivra.bd9", content.build()));
    // The framework's start-up row provides these kinds in the game.
    gResourceTypeRegistry.provideType(gRTLocalizerTable);
    gResourceTypeRegistry.provideType(gRTPropertyBook);
    // Created before the start-up, which describes the save file to it, and destroyed only after
    // the shutdown that unloads it.
    InstalledSaveGame popup;
    initGame();

    EXPECT_EQ(gCommonState.commonStringsTable, 0x7201u) << startupErrors;
    EXPECT_EQ(gCommonState.triviaTable, 0x7202u);
    // One push each: the tables are in use exactly once before the test adds its own push.
    EXPECT_EQ(gLocalizationManager.getPushCount(0x7201), 1);
    EXPECT_EQ(gLocalizationManager.getPushCount(0x7202), 1);
    EXPECT_STREQ(gLocalizationManager.lookup("Trivia1", nullptr, 0), "?");
    ASSERT_TRUE(gCommonState.commonProperties);
    EXPECT_EQ(gCommonState.levelMap[0], 6) << "LS_Library";
    EXPECT_EQ(gCommonState.levelMap[1], -1) << "no such level select";
    EXPECT_TRUE(gCommonState.deviceReady);
    EXPECT_EQ(std::string(popup.getSaveDescription().path), (folders / "data") + "\\Glasshollow\\QVSave.dat");
    EXPECT_EQ(popup.getSaveKind(), 13);
    EXPECT_EQ(gGuiMgr->saveGamePopup(), &popup);
    EXPECT_EQ(popup.unloads, 0);

    // Raises the count to 2. Shutdown takes one push and must leave 1; if both the application and
    // the world package popped the table, it would be 0.
    gLocalizationManager.pushTable(0x7201);  // a push of someone else's
    app->shutdown();
    initialised = false;
    EXPECT_EQ(popup.unloads, 1);
    EXPECT_EQ(gLocalizationManager.getPushCount(0x7201), 1) << "the other push stays";
    EXPECT_EQ(gLocalizationManager.getPushCount(0x7202), 0);
    EXPECT_FALSE(gCommonState.commonProperties);
    // Takes the test's own push back, so the table does not stay pushed for the next test.
    gLocalizationManager.popTable(0x7201);
}

} // namespace
