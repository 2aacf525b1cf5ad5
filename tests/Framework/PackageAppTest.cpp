/*
 * Runs a package application against a fake device and recording packages and checks what happens
 * in which order. The fakes write short text entries through one global log pointer, so a test
 * runs a frame and compares the log with a list. The fixture installs the log and the device
 * before it builds the application; a typical test then calls initApp(), selects a package and
 * runs frames at a fixed step, or installs a fake clock where measured time matters. The
 * application also works with process-wide services, among them the event manager, the sound
 * device and the file manager, so a test has to take off what it adds, and the teardown checks
 * that the event manager is empty.
 */
#include "Framework/PackageApp.h"

#include "Framework/FileManager.h"
#include "Framework/ReadRequestQueue.h"

#include "Framework/AppDevice.h"
#include "Framework/FullMotionVideoManager.h"
#include "Framework/MemoryCardManager.h"
#include "Framework/PC/PCControllerPack.h"
#include "Framework/PEventManager.h"
#include "Framework/Package.h"
#include "Framework/SoundDevice.h"

#include "tests/support/FakeCounter.h"
#include "tests/support/PlatformTestEnv.h"
#include "tests/support/WindowEvents.h"
#include "tests/support/SoundProjectWriter.h"
#include "tests/support/TempTree.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using Log = std::vector<std::string>;

Log* gLog = nullptr;

void note(const std::string& entry)
{
    if (gLog)
        gLog->push_back(entry);
}

void recordSoundUpdate()
{
    note("sound update");
}

std::string fixed2(float value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// A device whose open and ready states the test sets; it records what it is asked.
class FakeDevice : public AppDevice {
public:
    bool open = true;
    bool ready = true;
    bool debugFont = false;
    bool vsync = true;
    std::string lastText;

    bool create(WindowHandle, uint32_t, int, int, int) override { note("create"); return true; }
    void shutdown() override { note("device shutdown"); }
    bool loadSharedResources() override { return true; }
    void releaseSharedResources() override {}
    bool isWindowed() const override { return true; }
    int fullScreenWidth() const override { return 640; }
    int fullScreenHeight() const override { return 480; }
    bool isOpen() const override { return open; }
    bool isReady() const override { return ready; }
    bool isInScene() const override { return inScene; }
    bool beginFrame() override { note("begin frame"); inScene = true; return true; }
    bool endFrame() override { note("end frame"); inScene = false; return true; }
    void present() override { note("present"); }
    bool toggleFullscreen() override { note("toggle fullscreen"); return true; }
    bool isVSyncOn() const override { return vsync; }
    bool hasDebugFont() const override { return debugFont; }
    // The text is kept apart in lastText because the frame rate in it can change from run to run;
    // the logged entry holds position and colour, which can be compared exactly.
    void drawScreenText(float x, float y, uint32_t argb, const char* text) override
    {
        char entry[64];
        std::snprintf(entry, sizeof entry, "text %.3f %.3f %08X", x, y, argb);
        note(entry);
        lastText = text;
    }
    void drawScreenRect(float l, float t, float r, float b, uint32_t argb) override
    {
        char entry[96];
        std::snprintf(entry, sizeof entry, "rect %g %g %g %g %08X", l, t, r, b, argb);
        note(entry);
    }
    int targetWidth() const override { return 0; }
    int targetHeight() const override { return 0; }

private:
    bool inScene = false;
};

class RecordingPackage : public Package {
public:
    explicit RecordingPackage(std::string name) : name_(std::move(name)) {}

    void registerPackage() override { note("register " + name_); }
    void initPackage() override { note("init " + name_); }
    void shutdownPackage() override { note("shutdown " + name_); }
    void enter() override { note("enter " + name_); }
    void exit() override { note("exit " + name_); }
    bool render() override { note("render " + name_); return presents; }
    void update(float dt) override
    {
        note("update " + name_ + " " + fixed2(dt));
        dts.push_back(dt);
        // Runs last, so a switch or quit requested by the hook comes from inside an update that is
        // already logged.
        if (onUpdate)
            onUpdate();
    }
    void onPause(bool paused) override { note("pause " + name_ + (paused ? " on" : " off")); }
    void onLanguageChanged(int language) override { note("language " + name_ + " " + std::to_string(language)); }
    void onDeviceReset() override { note("device reset " + name_); }

    bool presents = true;
    std::function<void()> onUpdate;
    std::vector<float> dts;

private:
    std::string name_;
};

// Notes the update and render events it sees at its place in the handler list.
class EventWatcher : public PEventHandler {
public:
    explicit EventWatcher(std::string name) : name_(std::move(name)) {}
    bool handleEvent(const PEvent& event) override
    {
        if (event.type == kEventUpdate)
            note(name_ + " sees update");
        else if (event.type == kEventRender)
            note(name_ + " sees render");
        else
            note(name_ + " sees " + std::to_string(event.type));
        return true;
    }

private:
    std::string name_;
};

// The game's way of using the application: override points by slot.
class TestApp : public PackageApp {
public:
    bool failPostInit = false;
    bool helpOption = false;
    int exitCodeAtInit = kExitCodeUnset;

    // Stores the exit code before it reports success or failure, so a failed init can be tested
    // with a code and without one.
    bool postInit() override
    {
        if (exitCodeAtInit != kExitCodeUnset)
            exitCode = exitCodeAtInit;
        return !failPostInit;
    }
    bool handleCommandLineOption(const char* token) override
    {
        note(std::string("option ") + token);
        if (helpOption && std::string(token) == "-help")
            helpRequested = true;
        return false;
    }
};

class PackageAppTest : public testing::Test {
protected:
    // Builds the application but does not init it, so a test can change its fields or replace it
    // first.
    void SetUp() override
    {
        gLog = &log;
        setAppDevice(&device);
        app = std::make_unique<TestApp>();
    }

    void TearDown() override
    {
        // A test that shuts the application down itself must clear initialised, or this would do
        // it a second time.
        if (initialised)
            app->shutdown();
        app.reset();
        setAppDevice(nullptr);
        gSoundDevice.shutdown();
        gMemoryCardManager->shutdown();
        gVideoManager->setPaused(false);
        gLog = nullptr;
        // The application leaves the event manager as it found it.
        EXPECT_EQ(gEventManager->handlerCount(), 0);
        EXPECT_EQ(gEventManager->sourceCount(), 0);
    }

    // initialised makes the teardown shut the application down. The sound callback is added after
    // init, as the device is not started before, and not at all when a test has switched sound
    // off. Startup entries are cleared, so tests begin with an empty log.
    void initApp()
    {
        ASSERT_TRUE(app->init());
        initialised = true;
        if (gSoundDevice.isInitialised())
            gSoundDevice.addUpdateCallback(recordSoundUpdate);
        log.clear();
    }

    // One frame at a fixed time so the log does not depend on the clock.
    void frame(float dt = 0.02f)
    {
        app->fixedTimeStep = dt;
        app->tick();
    }

    // The settings key and the window's channel live in private folders.
    testsupport::TempFolder folders;
    // Initialised from folders.path(), so folders has to be declared above; members are destroyed
    // in reverse order, so the folder object also outlives both settings.
    testsupport::ScopedEnv config{"XDG_CONFIG_HOME", folders.path().c_str()};
    testsupport::ScopedEnv runtime{"XDG_RUNTIME_DIR", folders.path().c_str()};
    Log log;
    FakeDevice device;
    // The packages enter the application's list as they are constructed and the newest is first,
    // so world, declared after shell, comes before it in the expected logs.
    RecordingPackage shell{"shell"};
    RecordingPackage world{"world"};
    std::unique_ptr<TestApp> app;
    bool initialised = false;
};

} // namespace

TEST_F(PackageAppTest, InitRegistersStartsTheServicesAndInitialisesPackagesInListOrder)
{
    EXPECT_EQ(gApp, app.get());
    EXPECT_TRUE(app->antiAlias);
    EXPECT_TRUE(app->frameWrite);
    // This and the next line set values init must replace: the minimum frame time of 0.5 becomes
    // 1/60, and the startup flag is raised from false.
    app->minFrameTime = 0.5f;
    gControllerPack.setStartupFlag(false);
    ASSERT_TRUE(app->init());
    initialised = true;

    // The device is made in the shell's init; the list holds the packages newest-constructed first.
    EXPECT_EQ(log, (Log{"create", "register world", "register shell", "init world", "init shell"}));
    EXPECT_TRUE(gSoundDevice.isInitialised());
    EXPECT_TRUE(gVideoManager->isInitialised());
    EXPECT_FLOAT_EQ(app->minFrameTime, 1.0f / 60.0f);
    EXPECT_TRUE(app->active);
    EXPECT_TRUE(gControllerPack.isInitialised());
    EXPECT_FALSE(gControllerPack.isExclusive());
    EXPECT_TRUE(gControllerPack.startupFlag()) << "raised before the packages start";
    EXPECT_TRUE(gMemoryCardManager->isInitialized()) << "save storage is started";

    // The mirror first, then the application at priority 2; the controller pack is the source.
    ASSERT_EQ(gEventManager->handlerCount(), 2);
    EXPECT_EQ(gEventManager->handler(0), &gEventManager->mirror());
    EXPECT_EQ(gEventManager->handler(1), app.get());
    EXPECT_EQ(app->priority, 2);
    ASSERT_EQ(gEventManager->sourceCount(), 1);
    EXPECT_EQ(gEventManager->source(0), &gControllerPack);
}

// The event manager outlives its applications: shutdown takes off the handlers init
// listed, so a second application of the process lists the mirror once, not twice.
TEST_F(PackageAppTest, ShutdownTakesItsHandlersOffTheEventManager)
{
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(app->init());
        ASSERT_EQ(gEventManager->handlerCount(), 2);
        EXPECT_EQ(gEventManager->handler(0), &gEventManager->mirror());
        EXPECT_EQ(gEventManager->handler(1), app.get());
        app->shutdown();
        EXPECT_EQ(gEventManager->handlerCount(), 0);
        app = std::make_unique<TestApp>();
    }
}

TEST_F(PackageAppTest, SwitchedOffSoundIsNotStarted)
{
    app->noSound = true;
    initApp();
    EXPECT_FALSE(gSoundDevice.isInitialised());
}

TEST_F(PackageAppTest, FrameOrderFollowsTheUpdateAndRenderSequence)
{
    initApp();
    EventWatcher before("menu"), after("world controller");
    // All three stand at priority 2: before goes ahead of the application and after behind it,
    // which shows the application's own work between the two.
    gEventManager->addHandler(&before, true, 2);   // the GUI manager's place: before the application
    gEventManager->addHandler(&after, false, 2);
    app->showFrameRate = true;
    app->showScreenOutline = true;
    device.debugFont = true;
    app->switchPackage(&shell);
    log.clear();

    frame(0.02f);
    // The update event runs through the whole list, with package and sound updated at the
    // application's place, and then the render event follows. The outline is four zero-thickness
    // rectangles on the edges of 640 by 480, drawn after the package and before the frame rate
    // text.
    EXPECT_EQ(log, (Log{
                       "menu sees update", "update shell 0.02", "sound update", "world controller sees update",
                       "menu sees render", "begin frame", "render shell",
                       "rect 0 0 640 0 C8F08714", "rect 0 480 640 480 C8F08714",
                       "rect 0 0 0 480 C8F08714", "rect 640 0 640 480 C8F08714",
                       "text 0.025 0.050 FFFFFFFF", "end frame", "present",
                       // the render event stops at the application: the world controller never sees it
                   }));
    char expected[32];
    std::snprintf(expected, sizeof expected, "%2.2f fps\n", app->frameRate);
    EXPECT_EQ(device.lastText, expected);

    // A package that does not ask for the present gets none; the overlay switches off.
    shell.presents = false;
    app->showFrameRate = false;
    app->showScreenOutline = false;
    log.clear();
    frame(0.02f);
    EXPECT_EQ(log, (Log{"menu sees update", "update shell 0.02", "sound update", "world controller sees update",
                        "menu sees render", "begin frame", "render shell", "end frame"}));

    // Both watchers are locals of this test; still listed, they would dangle and the teardown
    // would find a count other than 0.
    gEventManager->removeHandler(&before);
    gEventManager->removeHandler(&after);
}

// The read queue is pumped at the end of the update, after the sound device: a finished
// read's callback runs there.
TEST_F(PackageAppTest, ReadQueueIsPumpedAfterTheSoundUpdate)
{
    testsupport::TempTree tree;
    tree.writeSized("data/part.bin", 256);
    gFileManager.init();
    ASSERT_NE(gFileManager.addSearchRoot(tree.enginePath("data").c_str()), nullptr);
    initApp();
    app->switchPackage(&shell);

    std::vector<uint8_t> destination(256);
    ReadRequest request;
    ASSERT_TRUE(gFileManager.getInfo("part.bin", request.file));
    request.destination = destination.data();
    request.callback = [](ReadRequest&) { note("read done"); };
    // Another thread does the read, but the callback waits for the pump in tick(), so it runs on
    // this thread and its entry falls at a fixed place between other entries.
    gReadRequestQueue.enqueue(request);

    log.clear();
    // The reader thread finishes when it gets its turn: frames run until then, by the clock.
    testsupport::waitUntil([&] {
        frame();
        return std::find(log.begin(), log.end(), "read done") != log.end();
    });
    const auto done = std::find(log.begin(), log.end(), "read done");
    ASSERT_NE(done, log.end());
    ASSERT_NE(done, log.begin());
    // The neighbours of the entry prove the place: the pump comes after the sound update and
    // before the frame is begun. The check against begin() above is needed before stepping back to
    // done - 1; done + 1 exists because the same tick went on to render.
    EXPECT_EQ(*(done - 1), "sound update");
    EXPECT_EQ(*(done + 1), "begin frame");
    EXPECT_EQ(destination[255], testsupport::TempTree::patternByte(255));

    gFileManager.shutdown();
}

TEST_F(PackageAppTest, ASwitchRequestedInsideAnUpdateAppliesAtTheNextUpdate)
{
    initApp();
    app->switchPackage(&shell);
    // Sets pendingPackage while shell is being updated. That frame still renders shell; the
    // following update makes the switch before it updates anything, so no package is left in the
    // middle of its own update.
    shell.onUpdate = [this] { app->pendingPackage = &world; };
    log.clear();

    frame();
    EXPECT_EQ(log, (Log{"update shell 0.02", "sound update", "begin frame", "render shell", "end frame", "present"}));
    EXPECT_EQ(app->currentPackage, &shell);
    EXPECT_EQ(app->pendingPackage, &world);

    shell.onUpdate = nullptr;
    log.clear();
    frame();
    // The old package's last call is exit, the new one's first is enter, before any update.
    EXPECT_EQ(log, (Log{"exit shell", "enter world", "update world 0.02", "sound update",
                        "begin frame", "render world", "end frame", "present"}));
    EXPECT_EQ(app->currentPackage, &world);
    EXPECT_EQ(app->pendingPackage, nullptr);
    EXPECT_TRUE(shell.dts.size() == 1);
}

TEST_F(PackageAppTest, NoUpdateOrSwitchWhileQuitting)
{
    initApp();
    app->switchPackage(&shell);
    app->pendingPackage = &world;
    app->requestQuit();
    log.clear();
    // Called directly instead of through a frame, so the log shows the update part alone. With the
    // quit flag set, world stays pending and shell gets neither exit nor update.
    app->updateContent(0.02f);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(app->currentPackage, &shell);

    // A quit requested by the package being entered stops the update there.
    app->quitRequested = false;
    // The base enter() writes the entry first, then the quit is requested, so the list ends at
    // "enter leaving" with no update of the new package and no sound update.
    struct QuitOnEnter : RecordingPackage {
        using RecordingPackage::RecordingPackage;
        void enter() override { RecordingPackage::enter(); gApp->requestQuit(); }
    } leaving("leaving");
    app->pendingPackage = &leaving;
    log.clear();
    app->updateContent(0.02f);
    EXPECT_EQ(log, (Log{"exit shell", "enter leaving"}));
    // leaving is destroyed when this test body ends, before the teardown shuts the application
    // down, which would otherwise call exit() on it.
    app->currentPackage = nullptr;
}

TEST_F(PackageAppTest, FixedTimeStepGivesEveryUpdateThatStep)
{
    initApp();
    app->switchPackage(&shell);
    app->fixedTimeStep = 0.02f;
    for (int i = 0; i < 5; ++i)
        app->tick();
    ASSERT_EQ(shell.dts.size(), 5u);
    for (float dt : shell.dts)
        EXPECT_EQ(dt, 0.02f);
    // Every fixed frame counts as a short one.
    EXPECT_EQ(app->shortFrameCount, 5);
}

// "timestep:" with 0 or a negative value leaves the measured time in charge.
TEST_F(PackageAppTest, MeasuredTimeWhenTheFixedStepIsNotAboveZero)
{
    FakeCounter clock(1000000);
    // Replaces the fixture's application, which was built before the fake clock was in place, by
    // one that starts out on it.
    app = std::make_unique<TestApp>();
    clock.advanceSeconds(5.0);  // before init: not part of the first frame
    initApp();
    app->switchPackage(&shell);

    // The minimum frame time is 1/60 s, about 0.0167. So 0.02 is not short and leaves 0, 0.01 and
    // 0.005 count up to 1 and 2, 0.03 sets the count back to 0, and the fixed step adds 1 although
    // the clock moved half a second. The rows build on each other, so their order matters.
    const struct {
        float fixedStep;
        double seconds;
        int shortFrames;
    } frames[] = {
        {0.0f, 0.02, 0},     // the first frame runs from the end of init
        {-1.0f, 0.01, 1},    // shorter than the minimum frame time
        {-0.5f, 0.005, 2},
        {-1.0f, 0.03, 0},    // a long frame resets the count
        {0.02f, 0.5, 1},     // a fixed step ignores the clock and counts as short
    };
    for (const auto& f : frames) {
        clock.advanceSeconds(f.seconds);
        app->fixedTimeStep = f.fixedStep;
        app->tick();
        ASSERT_FALSE(shell.dts.empty());
        const double expected = f.fixedStep > 0.0f ? f.fixedStep : f.seconds;
        EXPECT_NEAR(shell.dts.back(), expected, 1e-6) << f.fixedStep << " " << f.seconds;
        EXPECT_EQ(app->shortFrameCount, f.shortFrames);
    }
}

TEST_F(PackageAppTest, FrameRateFollowsTheSmoothedLapTime)
{
    FakeCounter clock(600000);
    app = std::make_unique<TestApp>();
    initApp();
    EXPECT_EQ(app->frameRate, 0.0f);
    // The clock counts 600000 ticks a second, so 10000 ticks are one lap of 1/60 s. The rate
    // starts at 0 and is smoothed, which is why sixty equal laps are run before it is compared
    // with 60.
    for (int i = 0; i < 60; ++i) {
        clock.advanceTicks(10000);  // 1/60 s
        app->tick();
    }
    EXPECT_NEAR(app->frameRate, 60.0f, 0.01f);
}

TEST_F(PackageAppTest, UpdatesNeedAReadyDeviceAndRenderingAnOpenOne)
{
    initApp();
    app->switchPackage(&shell);

    device.ready = false;
    log.clear();
    frame();
    EXPECT_EQ(log, (Log{"begin frame", "render shell", "end frame", "present"}));

    // A device that is not open draws nothing; it is only asked to present, where a
    // failed reset is retried.
    device.ready = true;
    device.open = false;
    log.clear();
    frame();
    EXPECT_EQ(log, (Log{"update shell 0.02", "sound update", "present"}));

    // Without a device nothing is updated or drawn.
    setAppDevice(nullptr);
    log.clear();
    frame();
    EXPECT_TRUE(log.empty());
    setAppDevice(&device);
}

TEST_F(PackageAppTest, UpdatePauseCountAndRunModes)
{
    initApp();
    app->switchPackage(&shell);

    // The qualified name picks the base class's pause, which is a count and stops updates while
    // rendering goes on. Two calls with true and one with false leave it at 1, so updates stay
    // off; the second false brings it to 0. The application's own setPaused() is a different
    // switch, tested further down.
    app->AppWin32::setPaused(true);
    app->AppWin32::setPaused(true);
    app->AppWin32::setPaused(false);
    EXPECT_TRUE(app->isUpdatePaused());
    log.clear();
    frame();
    EXPECT_EQ(log, (Log{"begin frame", "render shell", "end frame", "present"}));
    app->AppWin32::setPaused(false);
    EXPECT_FALSE(app->isUpdatePaused());

    for (int mode : {1, 2}) {
        app->runMode = mode;
        log.clear();
        frame();
        EXPECT_EQ(log.size(), 6u) << mode;  // update, sound, begin, render, end, present
    }
    app->runMode = 3;  // no render event at all
    log.clear();
    frame();
    EXPECT_EQ(log, (Log{"update shell 0.02", "sound update"}));
}

TEST_F(PackageAppTest, OnlyAltEnterStopsAtTheApplicationAndOtherEntersReachLaterHandlers)
{
    initApp();
    EventWatcher after("later");
    gEventManager->addHandler(&after, false, 2);
    // The modifiers must be exactly Alt: with Shift added, the key does not toggle and passes on
    // like a plain Enter.
    struct Case {
        uint8_t key, modifiers;
        bool toggles, consumed;
    } cases[] = {
        {kKeyEnter, kKeyModAlt, true, true},
        {kKeyEnter, 0, false, false},
        {kKeyEnter, kKeyModAlt | kKeyModShift, false, false},
        {65, kKeyModAlt, false, false},
    };
    for (const Case& c : cases) {
        log.clear();
        gEventManager->post(PEvent::key(true, c.key, c.modifiers, 0, 0));
        Log expected;
        if (c.toggles)
            expected.push_back("toggle fullscreen");
        if (!c.consumed)
            expected.push_back("later sees 8");
        EXPECT_EQ(log, expected) << int(c.key) << " " << int(c.modifiers);
    }
    // A key-up of Enter is not the application's.
    log.clear();
    gEventManager->post(PEvent::key(false, kKeyEnter, kKeyModAlt, 0, 0));
    EXPECT_EQ(log, (Log{"later sees 9"}));
    gEventManager->removeHandler(&after);
}

TEST_F(PackageAppTest, DeviceResetPassesOnAndReachesTheCurrentPackage)
{
    initApp();
    EventWatcher after("later");
    gEventManager->addHandler(&after, false, 2);
    gEventManager->post(PEvent::deviceReset());
    EXPECT_EQ(log, (Log{"later sees 15"}));

    app->switchPackage(&shell);
    log.clear();
    gEventManager->post(PEvent::deviceReset());
    EXPECT_EQ(log, (Log{"device reset shell", "later sees 15"}));
    gEventManager->removeHandler(&after);
}

TEST_F(PackageAppTest, RenderAndPauseWithoutACurrentPackageDoNothingOfTheirs)
{
    initApp();
    app->showScreenOutline = true;
    // The sound device is still updated and the frame opened and closed, but the outline is not
    // drawn although it is on, and nothing is presented, because renderContent() answers false
    // without a package.
    frame();
    EXPECT_EQ(log, (Log{"sound update", "begin frame", "end frame"}));
    EXPECT_FALSE(app->renderContent());

    EXPECT_TRUE(app->togglePause());
    EXPECT_TRUE(app->isPaused());
    EXPECT_FALSE(app->togglePause());
}

TEST_F(PackageAppTest, PauseTogglesOnceAndLeavesOthersPausesAlone)
{
    // The categories come from a sound project.
    testsupport::TempTree tree;
    testsupport::ProjectSpec project{"cats", {{"Music"}, {"Sounds"}, {"Voices"}}};
    tree.write("cats.fev", project.xml());
    gFileManager.init();
    ASSERT_NE(gFileManager.addSearchRoot(tree.enginePath("").c_str()), nullptr);
    initApp();
    ASSERT_TRUE(gSoundDevice.loadProject("cats"));
    app->switchPackage(&shell);
    SoundCategory* music = gSoundDevice.getCategoryByIndex(SoundDevice::kMusic);
    SoundCategory* sounds = gSoundDevice.getCategoryByIndex(SoundDevice::kSounds);
    SoundCategory* voices = gSoundDevice.getCategoryByIndex(SoundDevice::kVoices);
    ASSERT_TRUE(music && sounds && voices);
    // This pause and the next belong to others. The game pause must remember them and leave them
    // in force when it ends.
    voices->setPaused(true);         // paused before the game paused
    gVideoManager->setPaused(true);  // paused by someone else
    log.clear();

    // The second call with the same value does nothing, which the single log entry shows.
    // Repeating the work would store the categories as already paused, and the resume would then
    // leave Sounds silent.
    app->setPaused(true);
    app->setPaused(true);
    EXPECT_EQ(log, (Log{"pause shell on"}));
    EXPECT_TRUE(app->isPaused());
    EXPECT_EQ(app->appFlags, PackageApp::kPausedFlag);
    EXPECT_TRUE(sounds->getPaused());
    EXPECT_TRUE(voices->getPaused());
    EXPECT_FALSE(music->getPaused());
    EXPECT_TRUE(gSoundDevice.isReverbPaused());
    // Sounds and Voices are remembered with the state they had before; Music is not touched by the
    // pause, so it has no entry.
    EXPECT_EQ(app->categoryPauseMemory.size(), 2);

    app->setPaused(false);
    app->setPaused(false);
    EXPECT_EQ(log, (Log{"pause shell on", "pause shell off"}));
    EXPECT_FALSE(app->isPaused());
    // Sounds was running before and resumes; Voices and the video were already paused and stay so.
    // The memory is emptied for the next pause.
    EXPECT_FALSE(sounds->getPaused());
    EXPECT_TRUE(voices->getPaused());
    EXPECT_TRUE(gVideoManager->isPaused());
    EXPECT_FALSE(gSoundDevice.isReverbPaused());
    EXPECT_EQ(app->categoryPauseMemory.size(), 0);

    // Videos and reverb the pause did pause are resumed; a reverb paused before stays.
    gVideoManager->setPaused(false);
    gSoundDevice.pauseReverb(true);
    app->setPaused(true);
    EXPECT_TRUE(gVideoManager->isPaused());
    app->setPaused(false);
    EXPECT_FALSE(gVideoManager->isPaused());
    EXPECT_TRUE(gSoundDevice.isReverbPaused());
    gSoundDevice.shutdown();
    gFileManager.shutdown();
}

TEST_F(PackageAppTest, LanguageReachesTheCurrentPackage)
{
    initApp();
    app->setLanguage(3);
    EXPECT_EQ(app->getLanguage(), 3);
    EXPECT_TRUE(log.empty());
    app->switchPackage(&shell);
    log.clear();
    app->setLanguage(4);
    EXPECT_EQ(log, (Log{"language shell 4"}));
    EXPECT_EQ(app->getLanguage(), 4);
}

TEST_F(PackageAppTest, ShutdownExitsTheCurrentPackageAndShutsEveryPackageDown)
{
    initApp();
    app->switchPackage(&shell);
    app->pendingPackage = &world;
    log.clear();
    // The current package gets exit and shutdown first, then the whole list is shut down, world
    // before shell. shell is in the list too, so its shutdown appears twice.
    app->shutdown();
    initialised = false;
    // The sound device's shutdown stops every event through a last update.
    EXPECT_EQ(log, (Log{"exit shell", "shutdown shell", "shutdown world", "shutdown shell", "sound update",
                        "device shutdown"}));
    EXPECT_EQ(app->currentPackage, nullptr);
    EXPECT_EQ(app->pendingPackage, nullptr);
    EXPECT_FALSE(gSoundDevice.isInitialised());
}

TEST_F(PackageAppTest, QueriesAndVSyncOverride)
{
    EXPECT_EQ(app->getPlatform(), 4);
    EXPECT_EQ(app->getConfiguration(), 2);
    EXPECT_EQ(app->getRegion(), 0);
    EXPECT_STREQ(app->getAppName(), "Package App");
    EXPECT_EQ(app->language, 13);
    EXPECT_EQ(app->width, 640);
    EXPECT_EQ(app->deviceFlags, 0x0C);
    EXPECT_FLOAT_EQ(app->fixedTimeStep, -1.0f);

    device.vsync = false;
    // An unchanged request is answered with the request itself and a changed one with the device's
    // state. That is why asking for true gives false at first and true on the repeat, and why,
    // with the device at true, asking for false gives true.
    EXPECT_FALSE(app->setVSyncOverride(false));  // unchanged: answered as given
    EXPECT_FALSE(app->setVSyncOverride(true));   // changed: the device's state
    EXPECT_TRUE(app->vsyncOverride);
    EXPECT_TRUE(app->setVSyncOverride(true));
    device.vsync = true;
    EXPECT_TRUE(app->setVSyncOverride(false));
    EXPECT_FALSE(app->vsyncOverride);

    char buffer[512] = "junk";
    EXPECT_NE(std::string(app->getBuildInfo(buffer, sizeof buffer)).find("\nBuild time: "), std::string::npos);

    EXPECT_TRUE(app->canPlayVideo());
    EXPECT_FALSE(app->paintWindow());
    log.clear();
    EXPECT_TRUE(app->createDevice());
    EXPECT_EQ(log, (Log{"create"}));
    setAppDevice(nullptr);
    EXPECT_FALSE(app->createDevice());
    setAppDevice(&device);
}

TEST_F(PackageAppTest, FrameRateTextNeedsASwitchAndTheDebugFont)
{
    initApp();
    app->switchPackage(&shell);
    for (bool font : {false, true}) {
        // 0 sets neither switch, 1 showFrameRate and 2 overlayFrameRate. Of the six combinations
        // two draw the text: either switch together with the debug font.
        for (int which = 0; which < 3; ++which) {
            device.debugFont = font;
            app->showFrameRate = which == 1;
            app->overlayFrameRate = which == 2;
            log.clear();
            frame();
            const bool drawn = std::find(log.begin(), log.end(), "text 0.025 0.050 FFFFFFFF") != log.end();
            EXPECT_EQ(drawn, font && which != 0) << font << which;
        }
    }
}

namespace {

// Runs its frames and then quits, optionally storing an exit code on the way.
struct EntryCase {
    const char* name;
    bool failInit;
    bool help;
    int exitCode;
    int expected;
};

} // namespace

TEST_F(PackageAppTest, EntryFunctionReturnsTheExitCode)
{
    // A run gives 0, and a failed init or a help request -1, unless a code was stored. The last
    // row stores 0 and gets 0 instead of -1, so unset must be a value of its own.
    const EntryCase cases[] = {
        {"run", false, false, kExitCodeUnset, 0},
        {"failed init", true, false, kExitCodeUnset, -1},
        {"help", false, true, kExitCodeUnset, -1},
        {"code after a run", false, false, 7, 7},
        {"code after a failed init", true, false, 7, 7},
        {"zero code after a failed init", true, false, 0, 0},
    };
    for (const EntryCase& c : cases) {
        SCOPED_TRACE(c.name);
        app = std::make_unique<TestApp>();
        app->failPostInit = c.failInit;
        app->helpOption = c.help;
        app->exitCodeAtInit = c.exitCode;
        app->fixedTimeStep = 0.02f;
        app->pendingPackage = &shell;
        int frames = 0;
        // Counts updates and asks for the quit in the third, so a finished run has exactly 3 and a
        // case that did not start has 0.
        shell.onUpdate = [&] {
            if (++frames == 3)
                gApp->requestQuit();
        };
        log.clear();

        // The two spaces between the options must not yield an empty token, as log[1] is checked
        // to be -help. Both options reach the handler in all cases; helpOption decides whether the
        // second one counts as a help request.
        const int result = applicationEntry(*app, nullptr, "-windowed  -help");
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(log[0], "option -windowed");
        EXPECT_EQ(log[1], "option -help");
        const bool ran = !c.failInit && !c.help;
        EXPECT_EQ(frames, ran ? 3 : 0);
        // Help skips init altogether; a failed init stops before the packages.
        EXPECT_EQ(std::find(log.begin(), log.end(), "register shell") != log.end(), ran);
        if (ran)
            app->shutdown();
        testsupport::drainMessages();  // the quit the window's end posted
        EXPECT_EQ(gEventManager->handlerCount(), 0);
        app->quitRequested = false;
        // The hook refers to frames, a local of this round, so it must be gone before the round
        // ends.
        shell.onUpdate = nullptr;
        app->currentPackage = nullptr;
    }
    initialised = false;
}

TEST(CategoryPauseMemory, NewestNodeOfAKeyWinsAndBucketsShareKeys)
{
    // insert() adds a node even if the key exists, and find() answers with the newest one. After
    // 2, 99 and 2 again there are three nodes; find(2) gives 3, after one removal 1, and after
    // another null. Key 99 in the same bucket keeps its value throughout.
    CategoryPauseMemory memory;
    EXPECT_EQ(memory.find(2), nullptr);
    *memory.insert(2) = 1;
    *memory.insert(99) = 2;  // same bucket as 2
    *memory.insert(2) = 3;
    EXPECT_EQ(memory.size(), 3);
    ASSERT_NE(memory.find(2), nullptr);
    EXPECT_EQ(*memory.find(2), 3);
    EXPECT_EQ(*memory.find(99), 2);
    memory.remove(2);
    EXPECT_EQ(*memory.find(2), 1);
    memory.remove(2);
    EXPECT_EQ(memory.find(2), nullptr);
    memory.remove(2);  // absent: nothing
    EXPECT_EQ(*memory.find(99), 2);
    EXPECT_EQ(memory.size(), 1);
}
