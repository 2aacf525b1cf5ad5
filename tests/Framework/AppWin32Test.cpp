/*
 * Tests the application shell from command line to shutdown, with a real but offscreen window and
 * a recording fake in place of the graphics device. A fixture builds a fresh shell and private
 * settings folders for each test. The test then parses options, runs init, or hands the whole run
 * to applicationEntry. Messages sent directly or pushed as window events pass through the shell's
 * filter list, where MessageWatcher objects log them beside the shell's own shutdown. Window,
 * queue, cursor, box answer and managers are shared by the whole process, so tests restore what
 * they change, and stack-allocated handlers must leave their lists before they go out of scope.
 */
#include "Framework/AppWin32.h"

#include "Framework/AppDevice.h"
#include "Framework/AssertionHandler.h"
#include "Framework/MemoryCardManager.h"
#include "Framework/PC/PCControllerPack.h"
#include "Framework/PEventManager.h"
#include "Framework/Package.h"
#include "Framework/PackageApp.h"
#include "Framework/PlatformUtils.h"
#include "Framework/SoundDevice.h"
#include "platform/instance/Instance.h"
#include "platform/system/System.h"

#include "tests/support/FakeCounter.h"
#include "tests/support/PlatformTestEnv.h"
#include "tests/support/SettingsFileWriter.h"
#include "tests/support/WindowEvents.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;

// A device whose creation result and mode the test sets.
class ShellDevice : public AppDevice {
public:
    // What create answers. It also decides whether the device counts as open afterwards, so false
    // stands for a device that could not be made.
    bool createResult = true;
    bool open = false;
    bool windowed = true;
    bool loadResult = true;
    uint32_t flags = 0;
    int created = 0;
    int loads = 0;
    WindowHandle window = nullptr;

    // Keeps the last window and flags and counts the calls, so a test can check what the shell
    // passed. The size and depth arguments are ignored; tests read those from the shell's own
    // fields.
    bool create(WindowHandle w, uint32_t f, int, int, int) override
    {
        ++created;
        window = w;
        flags = f;
        open = createResult;
        return createResult;
    }
    void shutdown() override { open = false; }
    bool loadSharedResources() override
    {
        // Counted before the result is given, so a failed load is counted too.
        ++loads;
        return loadResult;
    }
    void releaseSharedResources() override {}
    bool isOpen() const override { return open; }
    // Ready and open are the same state here: setting the open field by hand is enough to make the
    // shell see a usable device.
    bool isReady() const override { return open; }
    bool isInScene() const override { return false; }
    bool beginFrame() override { return true; }
    bool endFrame() override { return true; }
    void present() override {}
    bool toggleFullscreen() override { return false; }
    bool isVSyncOn() const override { return true; }
    bool isWindowed() const override { return windowed; }
    // The mode a full-screen window is expected to take, 640 x 480, whatever size the shell itself
    // was given.
    int fullScreenWidth() const override { return 640; }
    int fullScreenHeight() const override { return 480; }
    bool hasDebugFont() const override { return false; }
    void drawScreenText(float, float, uint32_t, const char*) override {}
    void drawScreenRect(float, float, float, float, uint32_t) override {}
    int targetWidth() const override { return 0; }
    int targetHeight() const override { return 0; }
};

// The shell as a subclass sees it: tokens and shutdowns recorded, its own name.
class ShellApp : public AppWin32 {
public:
    // Records the token before the base class judges it, so unrecognised tokens are logged as
    // well. That lets the tokenizer be tested apart from the option names.
    bool handleCommandLineOption(const char* token) override
    {
        tokens.push_back(token);
        return AppWin32::handleCommandLineOption(token);
    }
    void shutdown() override
    {
        // Logged before the base class starts unwinding. A watcher writing to the same log
        // therefore shows where shutdown falls among the window messages.
        log.push_back("shutdown");
        AppWin32::shutdown();
    }
    const char* getAppName() override { return name.c_str(); }

    // Used by the shell as window title, window class, instance lock name, settings folder and
    // message box caption, so the expected strings below all contain it. Tests change it before
    // the call that reads it.
    std::string name = "Shell Test";
    Log tokens;
    Log log;
};

// Sees every window message first; vetoes the ones it is told to, with its result.
class MessageWatcher : public WinMsgHandler {
public:
    // The log may be null for a watcher that is only wanted for its callback or veto. The log is
    // borrowed and must outlive the watcher's time in the handler list.
    explicit MessageWatcher(Log* log, std::string name = "watcher") : log_(log), name_(std::move(name)) {}

    // Returns true to let the message go on to the next handler and the shell, false to stop it
    // with the value stored in result.
    bool handleWindowMessage(uint32_t message, uintptr_t wParam, intptr_t, intptr_t* result) override
    {
        // Paint, cursor and size messages are left out so that the expected logs need not say when
        // they arrive.
        if (log_ && message != platform::WM_PAINT && message != platform::WM_SETCURSOR && message != platform::WM_SIZE)
            log_->push_back(name_ + " " + messageName(message, wParam));
        // Runs after the log entry and before the veto. A callback that takes this watcher out of
        // the list thus still leaves a record of the message that triggered it.
        if (onMessage)
            onMessage(message);
        if (message == veto) {
            *result = vetoResult;
            return false;
        }
        return true;
    }

    // Names a message for the logs, adding wParam where it carries the meaning, as in "ACTIVATEAPP
    // 0" against "ACTIVATEAPP 1". A message without a name here appears as its decimal number, so
    // an unexpected one still shows up in a failed comparison.
    static std::string messageName(uint32_t message, uintptr_t wParam)
    {
        switch (message) {
        case platform::WM_NCCREATE: return "NCCREATE";
        case platform::WM_CREATE: return "CREATE";
        case platform::WM_SHOWWINDOW: return "SHOWWINDOW " + std::to_string(wParam);
        case platform::WM_ACTIVATEAPP: return "ACTIVATEAPP " + std::to_string(wParam);
        case platform::WM_ACTIVATE: return "ACTIVATE " + std::to_string(wParam);
        case platform::WM_SETFOCUS: return "SETFOCUS";
        case platform::WM_KILLFOCUS: return "KILLFOCUS";
        case platform::WM_SYSCOMMAND: return wParam == platform::SC_CLOSE ? "SYSCOMMAND CLOSE" : "SYSCOMMAND";
        case platform::WM_CLOSE: return "CLOSE";
        case platform::WM_DESTROY: return "DESTROY";
        case platform::WM_NCDESTROY: return "NCDESTROY";
        case platform::WM_USER: return "USER " + std::to_string(wParam);
        default: return std::to_string(message);
        }
    }

    // The default matches none of the messages used here, so a watcher vetoes nothing until a test
    // picks one.
    uint32_t veto = 0xFFFFFFFF;
    intptr_t vetoResult = 0;
    std::function<void(uint32_t)> onMessage;

private:
    Log* log_;
    std::string name_;
};

// Owns the fake device, the shell under test and the folders that hold its settings. Members are
// destroyed in reverse order, so the environment variables are put back before the temporary
// folder goes.
class AppWin32Test : public testing::Test {
protected:
    void SetUp() override
    {
        // The message queue belongs to the process, so a quit or window message left by an earlier
        // test would otherwise end or disturb this one.
        testsupport::drainMessages();
        setAppDevice(&device);
    }

    void TearDown() override
    {
        // Both shells go while the fake device is still registered, because their destruction may
        // still reach for it. Only then is the device pointer cleared.
        app.reset();
        packageApp.reset();
        setAppDevice(nullptr);
        // The wide setting is global and not part of the shell object, so a test that parsed
        // "-wide" would otherwise change the window size of later ones.
        setWidescreen(false);
        testsupport::drainMessages();
        gMemoryCardManager->shutdown();
        gSoundDevice.shutdown();
        // By now everything registered with the event manager must have been removed again. A test
        // that adds its own event handler has to take it out before it ends.
        EXPECT_EQ(gEventManager->handlerCount(), 0);
        EXPECT_EQ(gEventManager->sourceCount(), 0);
    }

    // The application's own way to its window: init, then the window's messages.
    void initShell()
    {
        // A failed ASSERT leaves only this helper, not the test that called it, so the test goes
        // on and reports further failures of its own.
        ASSERT_TRUE(app->init());
        ASSERT_TRUE(app->window.window().isOpen());
    }

    platform::Window& mainWindow() { return app->window.window(); }

    // Delivers straight to the window procedure, bypassing the queue, and returns what the shell
    // answered. The window must be open.
    intptr_t send(uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0)
    {
        return mainWindow().sendMessage(message, wParam, lParam);
    }

    testsupport::TempFolder folders;
    testsupport::ScopedEnv config{"XDG_CONFIG_HOME", (folders / "config").c_str()};
    testsupport::ScopedEnv runtime{"XDG_RUNTIME_DIR", folders.path().c_str()};
    testsupport::ScopedEnv data{"XDG_DATA_HOME", (folders / "data").c_str()};
    ShellDevice device;
    std::unique_ptr<ShellApp> app = std::make_unique<ShellApp>();
    std::unique_ptr<PackageApp> packageApp;
};

// Command line ------------------------------------------------------------------------------

TEST_F(AppWin32Test, TheTokenizerSplitsQuotesEscapesAndComments)
{
    // A byte above 0x7F is negative where char is signed, so a careless test for blanks or control
    // characters could split the token there. The hex escape ends at the y, which is no hex digit.
    const std::string high = "-x\x92y";
    const std::string longToken(300, 'a');
    // Each text is listed with the tokens the shell should be handed. An empty quoted token and an
    // unterminated quote yield nothing, a double slash hides the rest of its line only, and a
    // closing quote ends the token even without a space. Two backslashes become one at the very
    // end of the text but stay two inside a token. A token of 300 characters is cut to 255.
    const struct {
        std::string text;
        Log tokens;
    } cases[] = {
        {"\"a b\"", {"a b"}},
        {"\"a\\\"b\"", {"a\"b"}},
        {"-a\\\"b", {"-a\"b"}},
        {"  -one\t-two\r\n-three ", {"-one", "-two", "-three"}},
        {"-x // -hidden -also\n-y", {"-x", "-y"}},
        {"-x //-rest to the end", {"-x"}},
        {"-x \"unterminated -y", {"-x"}},
        {"\"\" -after", {"-after"}},
        {"-tail\\\\", {"-tail\\"}},
        {"-mid\\\\dle", {"-mid\\\\dle"}},
        {"\"quoted\"next", {"quoted", "next"}},
        {high + " z", {high, "z"}},
        {longToken, {std::string(255, 'a')}},
        {"", {}},
    };
    for (const auto& c : cases) {
        app->tokens.clear();
        app->parseCommandLine(c.text.c_str());
        EXPECT_EQ(app->tokens, c.tokens) << c.text;
    }
    // A null command line must be accepted; there is nothing to compare, only that the call
    // returns.
    app->parseCommandLine(nullptr);
}

// Whole-word matching is why "-windowedx" is refused while "-WINDOWED" passes. The two prefix
// options are "-timestep:", which reads a number from what follows, and "-debug_shaders", which
// ignores it.
TEST_F(AppWin32Test, OptionsMatchWholeWordsWithoutCaseAndTwoMatchAsPrefixes)
{
    for (const char* token : {"-WINDOWED", "/Windowed", "-windowed"}) {
        app->windowed = false;
        EXPECT_TRUE(app->handleCommandLineOption(token)) << token;
        EXPECT_TRUE(app->windowed) << token;
    }
    app->windowed = false;
    EXPECT_FALSE(app->handleCommandLineOption("-windowedx"));
    EXPECT_FALSE(app->handleCommandLineOption("windowed")) << "options start with / or -";
    EXPECT_FALSE(app->handleCommandLineOption("-"));
    EXPECT_FALSE(app->windowed);

    struct Case {
        const char* token;
        std::function<bool(const ShellApp&)> holds;
    };
    // Each predicate looks at the state the option should leave behind. "-TimeStep:" with no
    // number after the colon must give 0, and 0.5 can be compared exactly because a float holds it
    // without rounding.
    const Case cases[] = {
        {"-fullscreen", [](const ShellApp& a) { return !a.windowed; }},
        {"-alias", [](const ShellApp& a) { return a.antiAlias; }},
        {"-noalias", [](const ShellApp& a) { return !a.antiAlias; }},
        {"-ALIASDX", [](const ShellApp& a) { return a.antiAlias; }},
        {"-showfps", [](const ShellApp& a) { return a.showFrameRate; }},
        {"-nofps", [](const ShellApp& a) { return !a.showFrameRate; }},
        {"-noafterfx", [](const ShellApp& a) { return a.noAfterEffects; }},
        {"-framewrite", [](const ShellApp& a) { return a.frameWrite; }},
        {"-sync", [](const ShellApp& a) { return a.sync; }},
        {"-timestep:0.5", [](const ShellApp& a) { return a.fixedTimeStep == 0.5f; }},
        {"-TimeStep:", [](const ShellApp& a) { return a.fixedTimeStep == 0.0f; }},
        {"-debug_shaders", [](const ShellApp& a) { return a.debugShaders; }},
        {"/debug_shadersAndMore", [](const ShellApp& a) { return a.debugShaders; }},
        {"-wide", [](const ShellApp&) { return isWidescreen(); }},
    };
    for (const Case& c : cases) {
        // A new shell for each row keeps one option's effect from satisfying the next row's check.
        app = std::make_unique<ShellApp>();
        // These two options switch something off. Starting from true makes the check meaningful,
        // since a flag that was already false would pass even if the option did nothing.
        if (std::strcmp(c.token, "-noalias") == 0 || std::strcmp(c.token, "-nofps") == 0) {
            app->antiAlias = true;
            app->showFrameRate = true;
        }
        EXPECT_TRUE(app->handleCommandLineOption(c.token)) << c.token;
        EXPECT_TRUE(c.holds(*app)) << c.token;
    }
}

// A size option sets modeFromCommandLine, after which setDisplayMode still answers true but leaves
// size, depth and window mode alone. With "-hires", for example, the later request for 320 x 200
// full screen changes nothing and the shell stays at 1024 x 768 in a window.
TEST_F(AppWin32Test, DisplaySizeOptionsWinOverSetDisplayMode)
{
    const struct {
        const char* token;
        int width, height;
    } modes[] = {{"-ntsc", 720, 240},     {"-ultrahires", 1600, 1200}, {"-veryhires", 1280, 1024},
                 {"-hires", 1024, 768},   {"-medres", 800, 600},       {"-lores", 640, 480}};
    for (const auto& mode : modes) {
        app = std::make_unique<ShellApp>();
        // Starting at 16 shows that the size option sets the depth to 32 itself.
        app->depth = 16;
        ASSERT_TRUE(app->handleCommandLineOption(mode.token));
        EXPECT_TRUE(app->modeFromCommandLine);
        EXPECT_TRUE(app->setDisplayMode(320, 200, 16, true));
        EXPECT_EQ(app->width, mode.width) << mode.token;
        EXPECT_EQ(app->height, mode.height) << mode.token;
        EXPECT_EQ(app->depth, 32) << mode.token;
        EXPECT_TRUE(app->windowed) << "the saved full-screen setting does not apply either";
    }
    // Without one the game's saved settings apply.
    app = std::make_unique<ShellApp>();
    EXPECT_TRUE(app->setDisplayMode(1280, 720, 32, true));
    EXPECT_EQ(app->width, 1280);
    EXPECT_EQ(app->height, 720);
    EXPECT_FALSE(app->windowed);
}

TEST_F(AppWin32Test, HelpPrintsTheHelpAndTheEntryReturnsWithoutAWindow)
{
    // The watcher shares the log that ShellApp::shutdown writes to, so an empty log proves both
    // that no message was sent and that no shutdown ran.
    MessageWatcher watcher(&app->log);
    app->addWinMsgHandler(&watcher, true);
    testing::internal::CaptureStdout();
    // Parsing does not stop at "-?": the help is printed, "-hires" is still applied, and only then
    // does the entry return -1 instead of going on to init.
    const int result = applicationEntry(*app, nullptr, "-windowed -? -hires");
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(app->helpRequested);
    EXPECT_FALSE(mainWindow().isOpen());
    EXPECT_TRUE(app->log.empty()) << "no window message was ever sent";
    EXPECT_EQ(device.created, 0);
    EXPECT_EQ(app->width, 1024) << "the options after help still apply";
    EXPECT_EQ(printed,
              "Framework help messages go here:\n/ultrahires = 1600x1200x32\n/veryhires = 1280x1024x32\n"
              "/hires = 1024x768x32\n/medres = 800x600x32\n/lores = 640x480\n/windowed = runs in a window.\n"
              "/fullscreen = runs in full screen exclusive mode.\n/showfps = shows framerate in corner of screen.\n"
              "/help = this stuff.\n");

    // "help" itself is not a recognised option: it answers false.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(app->handleCommandLineOption("/HELP"));
    testing::internal::GetCapturedStdout();
    // The watcher is a local and disappears before TearDown destroys the shell, so it must leave
    // the handler list here or the list would point at a dead object.
    app->removeWinMsgHandler(&watcher);
}

// Settings ----------------------------------------------------------------------------------

TEST_F(AppWin32Test, SettingsKeyIsTheMakerAndTitleFolder)
{
    // The prefix and the application name form the key, and its leading "Software" part is dropped
    // from the folder. The values end up in settings.dat under the maker's folder and then the
    // title's.
    app->openRegistryKey(RegistryRoot::CurrentUser, "Software\\Tarnwell\\");
    ASSERT_TRUE(app->registryKey.isOpen());
    EXPECT_EQ(app->registryKey.filePath(), folders / "config/Tarnwell/Shell Test/settings.dat");
    // A key opened earlier with the subclass's prefix stays.
    app->openRegistryKey(RegistryRoot::CurrentUser, nullptr);
    EXPECT_EQ(app->registryKey.filePath(), folders / "config/Tarnwell/Shell Test/settings.dat");

    // Only after a close does a null prefix take effect, and it then selects the shell's built-in
    // maker folder.
    app->registryKey.close();
    app->openRegistryKey(RegistryRoot::CurrentUser, nullptr);
    EXPECT_EQ(app->registryKey.filePath(), folders / "config/Morvantic/Shell Test/settings.dat");

    // Another root has no folder here: nothing opens and the getters give defaults.
    app->registryKey.close();
    app->openRegistryKey(RegistryRoot::LocalMachine, nullptr);
    EXPECT_FALSE(app->registryKey.isOpen());
    // With no key open the write is dropped without an error and the getter falls back to its
    // default, here 77 and not the 5 just set.
    app->setRegistryDword("Width", 5);
    int value = 0;
    app->getRegistryDword("Width", &value, 77);
    EXPECT_EQ(value, 77);

    // A name too long for the 256-byte path is cut to fit.
    app->name = std::string(300, 'n');
    // The built-in prefix "Software\Morvantic\" takes 19 characters. Of the 255 that fit before
    // the terminator, 236 are left for the name, so 64 of its 300 letters are cut.
    app->openRegistryKey(RegistryRoot::CurrentUser, nullptr);
    ASSERT_TRUE(app->registryKey.isOpen());
    EXPECT_EQ(app->registryKey.filePath(),
              folders / ("config/Morvantic/" + std::string(255 - std::strlen("Software\\Morvantic\\"), 'n') +
                         "/settings.dat"));
}

// A getter never converts between types: a number stored as text counts as absent. Strings and
// binary values that do not fit the caller's buffer are refused as a whole and not cut, although a
// default string is cut to fit.
TEST_F(AppWin32Test, SettingsGettersTakeTheirDefaultsUnlessTheTypeMatches)
{
    app->openRegistryKey(RegistryRoot::CurrentUser, "Software\\Maker\\");
    ASSERT_TRUE(app->registryKey.isOpen());
    using testsupport::SettingsFileValue;
    // The file is written after the key was opened, yet the getters below must see its contents,
    // so opening a key must not fix its values. The number before each name is the stored type: 1
    // for a string, 3 for binary and 4 for a DWORD.
    ASSERT_TRUE(testsupport::writeFile(app->registryKey.filePath(),
                                       testsupport::settingsFileBytes({
                                           {4, "Width", testsupport::dwordBytes(1280)},
                                           {1, "Height", "720"},  // a DWORD stored as a string
                                           {1, "Name", "Glass"},
                                           {4, "Text", testsupport::dwordBytes(3)},
                                           {3, "Blob", std::string("\x01\x02\x03", 3)},
                                           {1, "BlobText", "abc"},
                                       })));
    int value = 0;
    app->getRegistryDword("Width", &value, -1);
    EXPECT_EQ(value, 1280);
    app->getRegistryDword("Height", &value, 480);
    EXPECT_EQ(value, 480);
    app->getRegistryDword("Missing", &value, 9);
    EXPECT_EQ(value, 9);

    char text[8];
    app->getRegistryString("Name", text, sizeof text, "default");
    EXPECT_STREQ(text, "Glass");
    app->getRegistryString("Text", text, sizeof text, "dflt");
    EXPECT_STREQ(text, "dflt");
    app->getRegistryString("Name", text, 5, "x");  // "Glass" and its NUL need 6 bytes
    EXPECT_STREQ(text, "x");
    // The buffer has 8 bytes, so 7 characters of the default and the terminator are kept.
    app->getRegistryString("Missing", text, sizeof text, "a default too long");
    EXPECT_STREQ(text, "a defau") << "cut and terminated";

    unsigned char bytes[5];
    // A filler that occurs in no stored value makes untouched bytes recognisable.
    std::memset(bytes, 0xEE, sizeof bytes);
    app->getRegistryBinary("Blob", bytes, sizeof bytes);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 5), std::string("\x01\x02\x03\xEE\xEE", 5))
        << "the bytes stored, the rest untouched";
    // Three stored bytes do not fit in two, so both are zeroed. The third still holds 0x03 from
    // the call before, which shows that nothing is written past the size given.
    app->getRegistryBinary("Blob", bytes, 2);  // does not fit: zeros
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[1], 0);
    EXPECT_EQ(bytes[2], 0x03);
    std::memset(bytes, 0xEE, sizeof bytes);
    // A value of the wrong type clears the whole buffer, unlike a short value of the right type,
    // which leaves the tail as it was.
    app->getRegistryBinary("BlobText", bytes, sizeof bytes);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 5), std::string(5, '\0'));
}

// A name holds one value of one type. Writing a DWORD over a string replaces it, so the string
// getter afterwards gives its default.
TEST_F(AppWin32Test, SettingsSettersReplaceValuesOfAnyType)
{
    app->openRegistryKey(RegistryRoot::CurrentUser, nullptr);
    app->setRegistryString("Value", "text");
    app->setRegistryDword("Value", -2);
    int value = 0;
    app->getRegistryDword("Value", &value, 0);
    EXPECT_EQ(value, -2);
    char text[16];
    app->getRegistryString("Value", text, sizeof text, "was a dword");
    EXPECT_STREQ(text, "was a dword");
    app->setRegistryBinary("Bytes", "\x00\x01", 2);
    unsigned char bytes[2] = {9, 9};
    app->getRegistryBinary("Bytes", bytes, 2);
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[1], 1);

    // Another application object of the same name reads what was written.
    ShellApp other;
    // The first shell still has its key open, so written values must be visible to others without
    // waiting for a close.
    other.openRegistryKey(RegistryRoot::CurrentUser, nullptr);
    other.getRegistryDword("value", &value, 0);
    EXPECT_EQ(value, -2) << "value names ignore case";
}

// Single instance -------------------------------------------------------------------------------

TEST_F(AppWin32Test, TheLockNameReplacesTheEightReservedCharacters)
{
    // All eight reserved characters sit between a and b, so exactly eight @ signs are expected. A
    // null name gives an empty lock name.
    EXPECT_EQ(InstanceMutex::lockName("a\"*/:<>?\\b"), "a@@@@@@@@b");
    EXPECT_EQ(InstanceMutex::lockName("Glasshollow 2"), "Glasshollow 2");
    EXPECT_EQ(InstanceMutex::lockName(nullptr), "");

    app->name = "a\"*/:<>?\\b";
    EXPECT_FALSE(app->isAnotherInstanceRunning());
    EXPECT_TRUE(app->instanceMutex.isHeld());
    // A second lock object in the same process is refused as well, which makes it usable as a
    // probe for who holds the name.
    platform::InstanceLock other;
    EXPECT_EQ(other.acquire("a@@@@@@@@b"), platform::InstanceLock::Result::HeldElsewhere);
    // Asking twice must not make the shell mistake its own lock for another instance's.
    EXPECT_FALSE(app->isAnotherInstanceRunning()) << "the holder asks again: still its own";
    app->instanceMutex.release();
    EXPECT_EQ(other.acquire("a@@@@@@@@b"), platform::InstanceLock::Result::Acquired);
}

TEST_F(AppWin32Test, ASecondInstanceInRunModeOneGetsNoWindow)
{
    // Has to be set before init, which is when the shell takes the lock and decides whether it may
    // open a window.
    app->runMode = 1;
    initShell();
    EXPECT_TRUE(app->instanceMutex.isHeld());

    // The second process: the same application, started while the first runs.
    testsupport::ChildProcess second([] {
        // The twin has the same name and run mode as the running shell, so it competes for the
        // same lock. The checks are made inside the child and come back as its exit code, 0 when
        // it was refused, because expectations recorded there would not reach this process.
        ShellApp twin;
        twin.runMode = 1;
        MessageWatcher watcher(nullptr);
        bool anyMessage = false;
        watcher.onMessage = [&](uint32_t) { anyMessage = true; };
        twin.addWinMsgHandler(&watcher, true);
        const int result = applicationEntry(twin, nullptr, "");
        const bool refused = result == -1 && !twin.window.window().isOpen() && !anyMessage;
        twin.removeWinMsgHandler(&watcher);
        return refused ? 0 : 1;
    });
    EXPECT_EQ(second.wait(), 0);

    // Run modes 0 and 2 do not ask.
    ShellApp modeZero;
    EXPECT_TRUE(modeZero.window.create(200, 100));
    modeZero.window.close();

    // The shutdown lets the lock go.
    app->shutdown();
    platform::InstanceLock after;
    EXPECT_EQ(after.acquire("Shell Test"), platform::InstanceLock::Result::Acquired);
}

// Device ------------------------------------------------------------------------------------------

TEST_F(AppWin32Test, DeviceFlagsComposedFromTheOptions)
{
    // Read each row against the first of its kind. For the package application, full screen turns
    // 0x23F into 0x21E by dropping 0x01 and 0x20, "-sync" drops 0x20 alone and "-noalias" drops
    // 0x02. The plain shell starts at 0x22D, without 0x10 and 0x02; "-framewrite" adds 0x10 and
    // "-alias -debug_shaders" adds 0x02 and 0x100.
    const struct {
        const char* options;
        bool packageApp;
        int flags;
    } cases[] = {
        {"", true, 0x23F},
        {"-fullscreen", true, 0x21E},
        {"-sync", true, 0x21F},
        {"-noalias", true, 0x23D},
        {"", false, 0x22D},
        {"-fullscreen -sync", false, 0x20C},
        {"-alias -debug_shaders", false, 0x32F},
        {"-framewrite", false, 0x23D},
    };
    for (const auto& c : cases) {
        std::unique_ptr<AppWin32> shell;
        if (c.packageApp)
            shell = std::make_unique<PackageApp>();
        else
            shell = std::make_unique<ShellApp>();
        shell->parseCommandLine(c.options);
        // The device is shared by all rows, so the count starts over for each.
        device.created = 0;
        EXPECT_TRUE(shell->createDevice()) << c.options;
        EXPECT_EQ(shell->deviceFlags, c.flags) << c.options << (c.packageApp ? " package app" : "");
        EXPECT_EQ(device.flags, uint32_t(c.flags));
        EXPECT_EQ(device.created, 1);
    }

    // Without a device nothing is created, and the flags are still composed.
    app->noDevice = true;
    device.created = 0;
    EXPECT_TRUE(app->createDevice());
    EXPECT_EQ(app->deviceFlags, 0x22D);
    EXPECT_EQ(device.created, 0);
}

// With no display, a message box writes its caption and text to stderr, so the captured output is
// the box. The size and depth in it come from the shell's own fields.
TEST_F(AppWin32Test, AFailedDeviceSaysWhyInABox)
{
    device.createResult = false;
    app->width = 800;
    app->height = 600;
    app->depth = 16;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(app->createDevice());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Shell Test: The DirectX device could not create a 800x600 16-bit window.\n"
              "Make sure your device settings are correct.\n");

    // A device left open by a failed re-creation says nothing.
    struct KeepsOpen : ShellDevice {
        // Fails to create but leaves the open field set by the test, unlike ShellDevice, which
        // closes itself on failure.
        bool create(WindowHandle, uint32_t, int, int, int) override { return false; }
    } stillOpen;
    stillOpen.open = true;
    setAppDevice(&stillOpen);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(app->createDevice());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // The local device is about to go out of scope, and TearDown destroys the shell before it
    // clears the device pointer.
    setAppDevice(&device);
}

// A failed device leaves init half-way; the entry's window destruction then runs the
// shutdown, which must unwind only what exists.
TEST_F(AppWin32Test, AFailedDeviceAtInitIsUnwoundByTheWindowsEnd)
{
    struct CountingPackage : Package {
        void shutdownPackage() override { ++shutdowns; }
        int shutdowns = 0;
    } package;
    device.createResult = false;
    packageApp = std::make_unique<PackageApp>();
    testing::internal::CaptureStderr();
    // The entry parses the options before init, so the message about the failed device already
    // names the size chosen by "-hires".
    const int result = applicationEntry(*packageApp, nullptr, "-hires");
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, -1);
    EXPECT_NE(printed.find("could not create a 1024x768 32-bit window"), std::string::npos);
    EXPECT_FALSE(packageApp->window.window().isOpen());
    EXPECT_EQ(packageApp->mainWindow, nullptr);
    EXPECT_FALSE(packageApp->registryKey.isOpen());
    EXPECT_EQ(package.shutdowns, 0) << "packages that were never started are not shut down";
    EXPECT_EQ(gEventManager->handlerCount(), 0);
    platform::Message message;
    // Destroying the window posted a quit, but init failed before a run loop could take it, so it
    // is still waiting in the queue.
    ASSERT_TRUE(platform::peekMessage(message, true));
    EXPECT_EQ(message.message, platform::WM_QUIT);
}

// A closed device or noDevice makes the call succeed without loading anything; only a failed load
// is an error. The count goes to 1, then to 2 for the failing load, and stays there. With a null
// configuration the error text still names "DX9".
TEST_F(AppWin32Test, DeviceResourcesLoadOnlyWithAnOpenDevice)
{
    EXPECT_TRUE(app->initDeviceResources("DX9", "Assets"));
    EXPECT_EQ(device.loads, 0);
    device.open = true;
    EXPECT_TRUE(app->initDeviceResources(nullptr, "Assets"));
    EXPECT_EQ(device.loads, 1);
    device.loadResult = false;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(app->initDeviceResources(nullptr, "Assets"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Shell Test: Could not initialize the device resources for the asset tree \"Assets\" using the "
              "\"DX9\" configuration.\n");
    app->noDevice = true;
    EXPECT_TRUE(app->initDeviceResources("X", "Y"));
    EXPECT_EQ(device.loads, 2);
}

// Window -----------------------------------------------------------------------------------------

TEST_F(AppWin32Test, InitOpensARealWindowAndGivesItToTheDevice)
{
    // Set before init, which reads the size when it opens the window.
    app->width = 400;
    app->height = 300;
    initShell();
    EXPECT_EQ(testsupport::videoDriver(), "offscreen");
    EXPECT_EQ(app->mainWindow, &mainWindow());
    EXPECT_EQ(app->window.handle(), &mainWindow());
    EXPECT_EQ(device.window, &mainWindow());
    EXPECT_EQ(mainWindow().title(), "Shell Test");
    EXPECT_EQ(app->window.getClientSize().width, 400);
    EXPECT_EQ(app->window.getClientSize().height, 300);
    EXPECT_TRUE(mainWindow().isVisible());
    EXPECT_FALSE(mainWindow().isInvalid()) << "painted once at creation";
    EXPECT_TRUE(app->active);
    EXPECT_TRUE(app->registryKey.isOpen());
    // A second create succeeds without doing anything, so the requested 10 x 10 is ignored and the
    // client stays 400 wide.
    EXPECT_TRUE(app->window.create(10, 10)) << "one window per process: the existing one";
    EXPECT_EQ(app->window.getClientSize().width, 400);

    // The window of a package application takes its name as the title.
    app->shutdown();
    app.reset();
    testsupport::drainMessages();
    // The first shell is shut down and destroyed and its quit message drained before this one is
    // built, so the new window starts with a clean queue.
    packageApp = std::make_unique<PackageApp>();
    ASSERT_TRUE(packageApp->init());
    EXPECT_EQ(packageApp->window.window().title(), "Package App");
    packageApp->shutdown();
}

// The height is kept and the width widened to 16:9, so 768 gives 1365.3, rounded up to 1366. The
// pointer offset is half the difference from the original width: (1024 - 1366) / 2 = -171.
TEST_F(AppWin32Test, WideGivesASixteenByNineClientAndThePointerOffset)
{
    app->parseCommandLine("-wide -hires");
    initShell();
    EXPECT_EQ(app->window.getClientSize().width, 1366);
    EXPECT_EQ(app->window.getClientSize().height, 768);
    EXPECT_EQ(app->width, 1366);
    EXPECT_EQ(gControllerPack.pointerOffsetX(), -171);
    EXPECT_EQ(gControllerPack.pointerOffsetY(), 0);
    // The controller pack is global and TearDown does not reset it.
    gControllerPack.setPointerOffset(0, 0);
}

// The size comes from the device's fullScreenWidth, which ShellDevice answers with 640, and not
// from the options.
TEST_F(AppWin32Test, AFullScreenWindowTakesTheDevicesMode)
{
    app->windowed = false;
    initShell();
    EXPECT_TRUE(mainWindow().isFullscreen());
    EXPECT_EQ(app->window.getClientSize().width, 640);
    EXPECT_EQ(mainWindow().title(), "") << "a full-screen window has no title";
    app->shutdown();
    EXPECT_FALSE(mainWindow().isFullscreen()) << "the display mode is restored";
}

// The close box: WM_CLOSE asks to quit, the next step destroys the window, its last
// message shuts the application down and posts the quit that ends the run loop.
TEST_F(AppWin32Test, ACloseRequestEndsTheRunInTheShellsOrder)
{
    // Watcher and shell write to the same log, so the comparison checks the order across both and
    // not just within each.
    MessageWatcher watcher(&app->log);
    app->addWinMsgHandler(&watcher, true);
    initShell();
    app->fixedTimeStep = 0.02f;
    // Takes the messages that opening the window left in the queue, so that the log, cleared next,
    // holds nothing but the closing sequence.
    app->pumpMessages();
    app->log.clear();

    // A close event becomes a system command, which becomes WM_CLOSE. That only requests the quit;
    // the window is destroyed in a later step, with the deactivation messages first and the
    // shell's shutdown after WM_NCDESTROY.
    testsupport::pushWindowEvent(mainWindow(), testsupport::WindowEvent::Close);
    app->run();
    EXPECT_EQ(app->log, (Log{"watcher SYSCOMMAND CLOSE", "watcher CLOSE", "watcher ACTIVATE 0",
                             "watcher ACTIVATEAPP 0", "watcher KILLFOCUS", "watcher DESTROY", "watcher NCDESTROY",
                             "shutdown"}));
    EXPECT_TRUE(app->quitRequested);
    EXPECT_FALSE(mainWindow().isOpen());
    EXPECT_EQ(app->window.handle(), nullptr);
    EXPECT_EQ(app->mainWindow, nullptr);
    platform::Message message;
    EXPECT_FALSE(platform::peekMessage(message, false)) << "the pump took the quit";
    app->removeWinMsgHandler(&watcher);
}

// What the game executable does: the entry runs the loop until the window is closed.
TEST_F(AppWin32Test, TheRunLoopEndsWithTheEntrysExitCode)
{
    struct ClosingPackage : Package {
        void update(float dt) override
        {
            dts.push_back(dt);
            // Equality makes the request go out once. Further updates may follow before the loop
            // acts on it, which is why the test asks for at least three and not exactly three.
            if (dts.size() == 3)
                testsupport::pushWindowEvent(gApp->window.window(), testsupport::WindowEvent::Close);
        }
        std::vector<float> dts;
    };
    // The first pass leaves the exit code unset, so the entry returns 0; the second sets 7, which
    // must come back unchanged.
    for (const int code : {kExitCodeUnset, 7}) {
        ClosingPackage package;
        struct CodeApp : PackageApp {
            int code = kExitCodeUnset;
            bool postInit() override
            {
                // Set after init so that the value is in place when the run loop ends and the
                // entry chooses its result.
                exitCode = code;
                return true;
            }
        };
        // Declared after the package, so it is destroyed first and never outlives the package it
        // points to.
        auto codeApp = std::make_unique<CodeApp>();
        codeApp->code = code;
        codeApp->pendingPackage = &package;
        FakeCounter clock;
        const int result = applicationEntry(*codeApp, nullptr, "-timestep:0.02");
        EXPECT_EQ(result, code == kExitCodeUnset ? 0 : code);
        ASSERT_GE(package.dts.size(), 3u);
        for (float dt : package.dts)
            EXPECT_EQ(dt, 0.02f) << "every frame, whatever the clock";
        EXPECT_FALSE(codeApp->window.window().isOpen());
        EXPECT_EQ(codeApp->currentPackage, nullptr) << "shut down by the window's end";
        // Repeats the fixture's cleaning inside the loop, so that the second pass does not start
        // with the first one's messages or managers.
        testsupport::drainMessages();
        gMemoryCardManager->shutdown();
        gSoundDevice.shutdown();
        EXPECT_EQ(gEventManager->handlerCount(), 0);
    }
}

// The second argument of addWinMsgHandler chooses the end of the list: true appends, false puts
// the handler in front. Adding second, third and then first in front gives the order first,
// second, third.
TEST_F(AppWin32Test, FiltersSeeMessagesHeadToTailAndTheFirstVetoWins)
{
    Log log;
    MessageWatcher first(&log, "first"), second(&log, "second"), third(&log, "third");
    app->addWinMsgHandler(&second, true);
    app->addWinMsgHandler(&third, true);
    app->addWinMsgHandler(&first, false);
    initShell();
    log.clear();

    second.veto = platform::WM_CLOSE;
    second.vetoResult = 42;
    // The veto's result becomes the answer to the message. Third, later in the list, never sees
    // it, and neither does the shell's own handling.
    EXPECT_EQ(send(platform::WM_CLOSE, 5), 42);
    EXPECT_EQ(log, (Log{"first CLOSE", "second CLOSE"}));
    EXPECT_FALSE(app->quitRequested) << "a vetoed message is not handled";

    // The result starts as wParam.
    struct Untouched : WinMsgHandler {
        // Stops the message without writing a result, which exposes the value the shell prepared.
        bool handleWindowMessage(uint32_t, uintptr_t, intptr_t, intptr_t*) override { return false; }
    } untouched;
    app->addWinMsgHandler(&untouched, false);
    EXPECT_EQ(send(platform::WM_USER, 1234), 1234);
    app->removeWinMsgHandler(&untouched);
    app->removeWinMsgHandler(&untouched);  // not listed: nothing

    // A handler that leaves the list during the offer does not stop the others.
    log.clear();
    second.veto = 0xFFFFFFFF;
    // The handler unlinks itself while the list is being walked, so the walk must not depend on
    // its links after the call. It logged the message before leaving, and so still appears once.
    first.onMessage = [&](uint32_t) { app->removeWinMsgHandler(&first); };
    send(platform::WM_USER, 1);
    EXPECT_EQ(log, (Log{"first USER 1", "second USER 1", "third USER 1"}));
    log.clear();
    send(platform::WM_USER, 2);
    EXPECT_EQ(log, (Log{"second USER 2", "third USER 2"}));

    // Adding a listed handler moves it.
    app->addWinMsgHandler(&third, false);
    log.clear();
    send(platform::WM_USER, 3);
    EXPECT_EQ(log, (Log{"third USER 3", "second USER 3"}));
    EXPECT_EQ(app->msgHandlers.first, &third);
    EXPECT_EQ(app->msgHandlers.last, &second);

    // The same message that was vetoed above now passes both handlers and reaches the shell, which
    // records the request to quit.
    send(platform::WM_CLOSE);
    EXPECT_TRUE(app->quitRequested);
    app->removeWinMsgHandler(&second);
    app->removeWinMsgHandler(&third);
    EXPECT_TRUE(app->msgHandlers.isEmpty());
    // A removed handler has its links cleared, so it can be added again later.
    EXPECT_EQ(third.next, nullptr);
    EXPECT_EQ(third.previous, nullptr);
}

// Run mode 1 is the one that stops being active when the application is deactivated, and the one
// that stops rendering while minimised. Modes 0 and 2 keep going in both cases.
TEST_F(AppWin32Test, RunModeDecidesActivationAndRenderingWhileMinimised)
{
    initShell();
    for (const int mode : {0, 1, 2}) {
        app->runMode = mode;
        // Starts each mode from the active state, so that the result does not depend on the mode
        // tested before.
        app->active = true;
        send(platform::WM_ACTIVATEAPP, 0);
        EXPECT_EQ(app->isActive(), mode != 1) << mode;
        send(platform::WM_ACTIVATEAPP, 1);
        EXPECT_TRUE(app->isActive()) << mode;
    }

    // Minimised, run mode 1 posts no render event; the others do.
    struct RenderCounter : PEventHandler {
        bool handleEvent(const PEvent& event) override
        {
            renders += event.type == kEventRender ? 1 : 0;
            return true;
        }
        int renders = 0;
    } counter;
    gEventManager->addHandler(&counter, true, 1);
    // The device reports open and ready from here on, so only the run mode differs between the
    // steps below.
    device.open = true;
    testsupport::pushWindowEvent(mainWindow(), testsupport::WindowEvent::Minimised);
    // The pushed event changes the window's state only when the pump turns it into a message.
    app->pumpMessages();
    ASSERT_TRUE(mainWindow().isMinimised());
    for (const int mode : {0, 1, 2}) {
        app->runMode = mode;
        counter.renders = 0;
        app->step(0.01f);
        EXPECT_EQ(counter.renders, mode == 1 ? 0 : 1) << mode;
    }
    // The counter is a local, and TearDown expects the event manager to have no handlers left.
    gEventManager->removeHandler(&counter);
}

// These messages get their answer from the shell: the background counts as erased, a power query
// is denied, and the screen saver command is swallowed with 0 instead of being passed on.
TEST_F(AppWin32Test, WindowMessagesTheShellAnswersItself)
{
    initShell();
    EXPECT_EQ(send(platform::WM_ERASEBKGND), 1);
    EXPECT_EQ(send(platform::WM_POWERBROADCAST, 0), kBroadcastQueryDeny);
    EXPECT_EQ(send(platform::WM_SYSCOMMAND, platform::SC_SCREENSAVE), 0);
    EXPECT_TRUE(mainWindow().isOpen());

    const CursorHandle wait = platform::loadStandardCursor(platform::StandardCursor::Wait);
    app->setCursor(wait);
    // Hides the cursor behind the shell's back, so that the WM_SETCURSOR after it has something to
    // restore. The answer 1 says the message was handled.
    platform::setCursor(nullptr);
    EXPECT_EQ(send(platform::WM_SETCURSOR, uintptr_t(&mainWindow()), platform::HTCLIENT), 1);
    EXPECT_EQ(platform::currentCursor(), wait) << "the shell's cursor is put back";

    mainWindow().invalidate();
    send(platform::WM_PAINT);
    EXPECT_FALSE(mainWindow().isInvalid());
}

// Entering a menu pauses the game and shows the arrow; leaving puts back the cursor and the pause
// state found on entry. The hand cursor makes the change visible, as the arrow is the default.
TEST_F(AppWin32Test, AMenuLoopPausesAndShowsTheArrow)
{
    packageApp = std::make_unique<PackageApp>();
    ASSERT_TRUE(packageApp->init());
    platform::Window& window = packageApp->window.window();
    const CursorHandle arrow = platform::loadStandardCursor(platform::StandardCursor::Arrow);
    const CursorHandle hand = platform::loadStandardCursor(platform::StandardCursor::Hand);
    packageApp->setCursor(hand);

    window.sendMessage(platform::WM_ENTERMENULOOP, 0, 0);
    EXPECT_TRUE(packageApp->isInMenuLoop());
    EXPECT_TRUE(packageApp->isPaused());
    EXPECT_EQ(packageApp->getCurrentCursor(), arrow);
    window.sendMessage(platform::WM_EXITMENULOOP, 0, 0);
    EXPECT_FALSE(packageApp->isInMenuLoop());
    EXPECT_FALSE(packageApp->isPaused());
    EXPECT_EQ(packageApp->getCurrentCursor(), hand);

    // A game paused before the menu stays paused after it.
    packageApp->setPaused(true);
    // The pause was there before the menu opened, so leaving the menu must not lift it.
    window.sendMessage(platform::WM_ENTERMENULOOP, 0, 0);
    window.sendMessage(platform::WM_EXITMENULOOP, 0, 0);
    EXPECT_TRUE(packageApp->isPaused());
    packageApp->setPaused(false);
    packageApp->shutdown();
}

// The shell keeps two cursors: the one shown now and the one last chosen. Hiding with null, or an
// open full-screen device, changes only the shown one, so the choice can be brought back later.
TEST_F(AppWin32Test, NoCursorShowsOverAnOpenFullScreenDevice)
{
    const CursorHandle arrow = platform::loadStandardCursor(platform::StandardCursor::Arrow);
    const CursorHandle cross = platform::loadStandardCursor(platform::StandardCursor::Cross);
    EXPECT_EQ(app->getCurrentCursor(), arrow);
    EXPECT_EQ(app->getChosenCursor(), arrow);

    app->setCursor(cross);
    EXPECT_EQ(app->getCurrentCursor(), cross);
    EXPECT_EQ(platform::currentCursor(), cross);
    app->setCursor(nullptr);
    EXPECT_EQ(app->getCurrentCursor(), nullptr) << "null hides the cursor";
    EXPECT_EQ(app->getChosenCursor(), cross) << "but is not chosen";
    EXPECT_EQ(platform::currentCursor(), nullptr);

    device.open = true;
    device.windowed = false;
    // The choice is remembered although nothing is shown. Setting it again once the device is
    // windowed makes it visible.
    app->setCursor(cross);
    EXPECT_EQ(app->getCurrentCursor(), nullptr);
    EXPECT_EQ(app->getChosenCursor(), cross);
    device.windowed = true;
    app->setCursor(cross);
    EXPECT_EQ(app->getCurrentCursor(), cross);

    // A window made while no cursor is chosen gets the arrow.
    app->chosenCursor = nullptr;
    initShell();
    EXPECT_EQ(app->getChosenCursor(), arrow);
    EXPECT_EQ(app->getCurrentCursor(), arrow);
    // The platform cursor is shared by the whole process, so it is put back to the arrow for later
    // tests.
    platform::setCursor(arrow);
}

// True stands for OK or Yes. An unknown kind, such as 7 or -1, still shows a box but answers false
// whatever button was chosen.
TEST_F(AppWin32Test, MessageKindsAndTheirAnswers)
{
    const struct {
        int kind;
        int answer;  // what the box answers; 0 its default button
        bool expected;
    } cases[] = {
        {MessageOk, 0, true},         {MessageYesNo, 0, true},          {MessageOkCancel, 0, true},
        {MessageYesNo, platform::IDNO, false}, {MessageOkCancel, platform::IDCANCEL, false},
        {MessageOk, platform::IDOK, true},     {7, 0, false},  // unknown kinds show OK and mean no
        {-1, platform::IDOK, false},
    };
    for (const auto& c : cases) {
        // Replaces the user: it is the button that boxes report while there is no display. It is
        // global and must be set back to 0 afterwards.
        platform::setHeadlessMessageBoxAnswer(c.answer);
        testing::internal::CaptureStderr();
        EXPECT_EQ(app->showMessage("Question?", c.kind), c.expected) << c.kind << " " << c.answer;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Shell Test: Question?\n");
    }
    platform::setHeadlessMessageBoxAnswer(0);

    // The formatted text is cut to 511 characters.
    const std::string longText(600, 'x');
    testing::internal::CaptureStderr();
    // The full text would be 602 characters, 600 letters and "-5", so the cut at 511 removes the
    // suffix as well.
    EXPECT_TRUE(app->showMessageFormat(MessageOk, "%s-%d", longText.c_str(), 5));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Shell Test: " + std::string(511, 'x') + "\n");
}

// The shell makes the assertion reporter's boxes its own while it exists.
TEST_F(AppWin32Test, AssertionBoxesAreTheWindowsBoxes)
{
    platform::setHeadlessMessageBoxAnswer(0);
    testing::internal::CaptureStderr();
    // Two boxes appear in turn, and each takes its default button. The failure box's Ignore leads
    // to the control box, whose Cancel means ignoring this line only.
    EXPECT_EQ(AssertionHandler::defaultHook("Assertion failed"), AssertionHandler::IgnoreLineAnswer)
        << "Ignore, then Cancel: the default buttons";
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed.rfind("Assertion Failure: Assertion failed\n", 0), 0u) << printed;
    EXPECT_NE(printed.find("Assertion Control: "), std::string::npos);

    // Abort in the first box means terminate, and Retry below means break into the debugger.
    platform::setHeadlessMessageBoxAnswer(platform::IDABORT);
    testing::internal::CaptureStderr();
    EXPECT_EQ(AssertionHandler::defaultHook("x"), AssertionHandler::TerminateAnswer);
    testing::internal::GetCapturedStderr();
    platform::setHeadlessMessageBoxAnswer(platform::IDRETRY);
    testing::internal::CaptureStderr();
    EXPECT_EQ(AssertionHandler::defaultHook("x"), AssertionHandler::BreakAnswer);
    testing::internal::GetCapturedStderr();
    platform::setHeadlessMessageBoxAnswer(0);

    // Without the shell the reporter prints on the debugger output again.
    app.reset();
    std::string debug;
    // Catches what the reporter writes once its boxes are gone. The sink refers to a local string,
    // so the previous one is restored before the test ends.
    auto previous = platform::setDebugSink([&](std::string_view text) { debug.append(text); });
    AssertionHandler::defaultHook("after");
    platform::setDebugSink(previous);
    EXPECT_NE(debug.find("Assertion Failure: after"), std::string::npos);
}

// The game's second instance posts WM_USER 12322 to the running window by class and title.
TEST_F(AppWin32Test, MessagesFromOtherProcessesReachTheFilters)
{
    Log log;
    MessageWatcher watcher(&log);
    app->addWinMsgHandler(&watcher, true);
    initShell();
    log.clear();
    testsupport::ChildProcess sender([] {
        // The channel is named by window class and title, and the shell uses its application name
        // for both.
        return platform::postMessage(platform::windowChannelName("Shell Test", "Shell Test"),
                                     {platform::WM_USER, 12322, 0})
                   ? 0
                   : 1;
    });
    // Waiting for the sender first guarantees that the message was posted before the pump looks
    // for it. A single pump is then enough.
    ASSERT_EQ(sender.wait(), 0);
    EXPECT_TRUE(app->pumpMessages());
    EXPECT_EQ(log, (Log{"watcher USER 12322"}));
    app->removeWinMsgHandler(&watcher);
}

// The pause command toggles, so sending it twice returns to running. An unknown command number
// answers false.
TEST_F(AppWin32Test, MenuCommandsAndSmallQueries)
{
    EXPECT_TRUE(app->handleMenuCommand(MenuNothing));
    EXPECT_FALSE(app->handleMenuCommand(1));
    EXPECT_TRUE(app->handleMenuCommand(MenuPause));
    EXPECT_TRUE(app->isUpdatePaused());
    EXPECT_TRUE(app->handleMenuCommand(MenuPause));
    EXPECT_FALSE(app->isUpdatePaused());
    EXPECT_TRUE(app->handleMenuCommand(MenuAbout));
    EXPECT_FALSE(app->isUpdatePaused()) << "the pause around the About box is undone";
    EXPECT_FALSE(app->quitRequested);
    EXPECT_TRUE(app->handleMenuCommand(MenuExit));
    EXPECT_TRUE(app->quitRequested);

    int used = -1, total = -1;
    EXPECT_TRUE(app->getMemoryStatus(&used, &total));
    EXPECT_GT(total, 0);
    EXPECT_GE(used, 0);
    EXPECT_LE(used, total);

    EXPECT_EQ(app->getPadFilterSetting(), -1);
    EXPECT_FALSE(app->reserved47(nullptr, nullptr));
    EXPECT_FALSE(app->reserved54(nullptr));
    int table = 0;
    // Both setters store the new value and return the one before, so each pair of calls also
    // leaves the shell with null again.
    EXPECT_EQ(app->setAccelerators(&table), nullptr);
    EXPECT_EQ(app->setAccelerators(nullptr), &table);
    EXPECT_EQ(app->setWindowHandle(&app->window.window()), nullptr);
    EXPECT_EQ(app->setWindowHandle(nullptr), &app->window.window());

    // Starts with text in the buffer to show that a dialog which returns no file also empties the
    // path.
    char path[16] = "keep";
    EXPECT_FALSE(app->showOpenFileDialog("sav", "Saves", path, sizeof path, nullptr));
    EXPECT_STREQ(path, "");
    EXPECT_FALSE(app->showSaveFileDialog("sav", "Saves", path, sizeof path, "."));

    testing::internal::CaptureStderr();
    EXPECT_FALSE(app->mountSharedBundle());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Could not the shared bundle path."), std::string::npos);

    // Starting twice and stopping twice must be tolerated; there is no result to check, only that
    // the calls return.
    app->startNetwork();
    app->startNetwork();
    app->stopNetwork();
    app->stopNetwork();
}

// Init asks the shell's virtual getPadFilterSetting and passes the answer on, so a subclass
// chooses the filter by overriding that one method.
TEST_F(AppWin32Test, InitGivesThePadFilterToTheControllerPack)
{
    struct FilteringApp : ShellApp {
        int getPadFilterSetting() override { return 1001; }
    };
    app = std::make_unique<FilteringApp>();
    initShell();
    EXPECT_EQ(gControllerPack.padFilter(), 1001);
    // The controller pack outlives the shell, so the filter goes back to -1, the value a plain
    // shell answers.
    gControllerPack.setPadFilter(-1);
}

} // namespace
