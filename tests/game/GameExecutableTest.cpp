// Runs the game executable as a person would, on SDL's offscreen driver: it opens its
// window and runs until the window is asked to close, then exits with the entry
// function's code.
#include "platform/instance/Instance.h"
#include "platform/window/Window.h"

#include "tests/support/PlatformTestEnv.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

class GameProcess {
public:
    // Starts the game (or a copy of it) with the arguments in the working folder (empty:
    // this process's); its standard output goes to `output`, its errors to `errors`.
    GameProcess(const std::vector<std::string>& arguments, const std::string& output,
                const std::string& errors = "/dev/null", const std::string& folder = "",
                std::string program = GAME_EXECUTABLE)
    {
        std::vector<char*> argv;
        argv.push_back(program.data());
        std::vector<std::string> copies = arguments;
        for (std::string& argument : copies)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (!folder.empty())
            posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }

    ~GameProcess()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    bool started() const { return pid_ > 0; }

    // The exit code once the game ended within the time, else -1000 (or -2000 when
    // a signal ended it).
    int waitForExit(std::chrono::seconds limit)
    {
        const auto end = Clock::now() + limit;
        while (Clock::now() < end) {
            int status = 0;
            const pid_t done = waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -2000;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1000;
    }

    bool running()
    {
        int status = 0;
        return pid_ > 0 && waitpid(pid_, &status, WNOHANG) == 0;
    }

    // Posts to the game's window by class and title until it has one.
    bool postToWindow(uint32_t message, std::chrono::seconds limit, uintptr_t wParam = 0)
    {
        const std::string channel = platform::windowChannelName("Glasshollow 2", "Glasshollow 2");
        const auto end = Clock::now() + limit;
        while (Clock::now() < end && running()) {
            if (platform::postMessage(channel, {message, wParam, 0}))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    void signal(int number) { kill(pid_, number); }

private:
    pid_t pid_ = -1;
};

class GameExecutableTest : public testing::Test {
protected:
    testsupport::TempFolder folders;
    testsupport::ScopedEnv config{"XDG_CONFIG_HOME", (folders / "config").c_str()};
    testsupport::ScopedEnv runtime{"XDG_RUNTIME_DIR", folders.path().c_str()};
    testsupport::ScopedEnv data{"XDG_DATA_HOME", (folders / "data").c_str()};
    testsupport::ScopedEnv video{"SDL_VIDEODRIVER", "offscreen"};
    std::string output = folders / "stdout.txt";
};

TEST_F(GameExecutableTest, ClosingTheWindowEndsTheGameWithCodeZero)
{
    GameProcess game({"-windowed", "-lores"}, output);
    ASSERT_TRUE(game.started());
    ASSERT_TRUE(game.postToWindow(platform::WM_CLOSE, std::chrono::seconds(60)));
    EXPECT_EQ(game.waitForExit(std::chrono::seconds(60)), 0);
}

// The system's request to end (a signal) reaches the window as a close request.
TEST_F(GameExecutableTest, ATerminationSignalClosesTheWindow)
{
    GameProcess game({}, output);
    ASSERT_TRUE(game.started());
    ASSERT_TRUE(game.postToWindow(platform::WM_NULL, std::chrono::seconds(60))) << "the window is up";
    game.signal(SIGTERM);
    EXPECT_EQ(game.waitForExit(std::chrono::seconds(60)), 0);
}

TEST_F(GameExecutableTest, HelpPrintsAndExitsWithMinusOne)
{
    GameProcess game({"/help"}, output);
    ASSERT_TRUE(game.started());
    EXPECT_EQ(game.waitForExit(std::chrono::seconds(60)), 255);
    const auto printed = testsupport::readFile(output);
    ASSERT_TRUE(printed.has_value());
    EXPECT_EQ(printed->rfind("Framework help messages go here:\n", 0), 0u);
    EXPECT_FALSE(platform::postMessage(platform::windowChannelName("Glasshollow 2", "Glasshollow 2"), {0, 0, 0}))
        << "no window";
}

std::string textOf(const std::string& path)
{
    return testsupport::readFile(path).value_or("");
}

// Starting and quitting many times, at different moments of the first frames (start-up
// ends, loading, the sound output's first mixes): every run ends with code 0. A quit
// lands from the moment the window is up to a quarter second later. No sound driver is
// named, so the game mixes on the loopback output as on a machine without a sound card.
constexpr int kRestarts = 50;

std::chrono::milliseconds quitDelay(int run)
{
    return std::chrono::milliseconds(run * 37 % 251);
}

class GameRestarts : public GameExecutableTest {
protected:
    testsupport::ScopedEnv noSoundCard{"ALSOFT_DRIVERS", "none"};
};

class GameRestartsBySignal : public GameRestarts {};

TEST_F(GameRestartsBySignal, FiftyStartsEndedByATerminationSignalAllExitCleanly)
{
    for (int run = 0; run < kRestarts; ++run) {
        GameProcess game({}, output, folders / "errors.txt");
        ASSERT_TRUE(game.started());
        ASSERT_TRUE(game.postToWindow(platform::WM_NULL, std::chrono::seconds(60)))
            << "run " << run << ": " << textOf(folders / "errors.txt");
        std::this_thread::sleep_for(quitDelay(run));
        game.signal(SIGTERM);
        ASSERT_EQ(game.waitForExit(std::chrono::seconds(60)), 0) << "run " << run << ": " << textOf(folders / "errors.txt");
    }
}

class GameRestartsByWindowClose : public GameRestarts {};

TEST_F(GameRestartsByWindowClose, FiftyStartsEndedByClosingTheWindowAllExitCleanly)
{
    for (int run = 0; run < kRestarts; ++run) {
        GameProcess game({}, output, folders / "errors.txt");
        ASSERT_TRUE(game.started());
        ASSERT_TRUE(game.postToWindow(platform::WM_NULL, std::chrono::seconds(60)))
            << "run " << run << ": " << textOf(folders / "errors.txt");
        std::this_thread::sleep_for(quitDelay(run));
        ASSERT_TRUE(game.postToWindow(platform::WM_CLOSE, std::chrono::seconds(60))) << "run " << run;
        ASSERT_EQ(game.waitForExit(std::chrono::seconds(60)), 0) << "run " << run << ": " << textOf(folders / "errors.txt");
    }
}

TEST_F(GameExecutableTest, ASecondStartHandsOverAndEndsWithoutABox)
{
    GameProcess first({}, output, folders / "first.txt");
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(first.postToWindow(platform::WM_NULL, std::chrono::seconds(60))) << "the window is up";
    GameProcess second({}, folders / "second-out.txt", folders / "second.txt");
    ASSERT_TRUE(second.started());
    EXPECT_EQ(second.waitForExit(std::chrono::seconds(60)), 255);
    const std::string printed = textOf(folders / "second.txt");
    EXPECT_NE(printed.find("start-up stopped at the single-instance check"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("Glasshollow 2: "), std::string::npos) << "no box: " << printed;
    EXPECT_TRUE(first.running()) << "the first runs on after the hand-over";
    ASSERT_TRUE(first.postToWindow(platform::WM_CLOSE, std::chrono::seconds(60)));
    EXPECT_EQ(first.waitForExit(std::chrono::seconds(60)), 0);
}

// A copy of the executable alone in a folder: no data, no bundle files. The missing bundles
// are named once and start-up goes on until the game's graphics, which need Shared.bd9's
// character material: the game ends with 255.
TEST_F(GameExecutableTest, AloneInAnEmptyFolderItNamesTheMissingBundlesAndStopsAtTheGraphics)
{
    const std::string lonely = folders / "lonely";
    ASSERT_EQ(mkdir(lonely.c_str(), 0700), 0);
    const auto bytes = testsupport::readFile(GAME_EXECUTABLE);
    ASSERT_TRUE(bytes.has_value());
    const std::string copy = lonely + "/game";
    ASSERT_TRUE(testsupport::writeFile(copy, *bytes));
    ASSERT_EQ(chmod(copy.c_str(), 0700), 0);

    GameProcess game({}, output, folders / "errors.txt", lonely, copy);
    ASSERT_TRUE(game.started());
    EXPECT_EQ(game.waitForExit(std::chrono::seconds(60)), 255);
    const std::string printed = textOf(folders / "errors.txt");
    for (const std::string name : {"Shared.bd9", "Tivra.bd9"}) {
        const std::string line = "without the bundle \"" + name + "\"";
        EXPECT_NE(printed.find(line), std::string::npos) << printed;
        EXPECT_EQ(printed.find(line), printed.rfind(line)) << "once: " << printed;
    }
    EXPECT_EQ(printed.find("XRDEMO.bd9"), std::string::npos) << "the optional bundles are not named";
    EXPECT_EQ(printed.find("Patch.bd9"), std::string::npos) << "the optional bundles are not named";
    EXPECT_NE(printed.find("start-up stopped at the game's graphics initialisation"), std::string::npos) << printed;
}

// Without a sound card (here: an ALSA configuration that names none) the sound and ALSA
// libraries' own complaints stay unwritten and one line of ours says sound is off.
TEST_F(GameExecutableTest, WithoutASoundCardOneLineOfOursSaysSoundIsOff)
{
    testsupport::ScopedEnv drivers{"ALSOFT_DRIVERS", "alsa"};
    testsupport::ScopedEnv noCard{"ALSA_CONFIG_PATH", (folders / "no-card.conf").c_str()};
    testsupport::ScopedEnv level{"ALSOFT_LOGLEVEL", nullptr};
    GameProcess game({}, output, folders / "errors.txt");
    ASSERT_TRUE(game.started());
    ASSERT_TRUE(game.postToWindow(platform::WM_NULL, std::chrono::seconds(60))) << textOf(folders / "errors.txt");
    ASSERT_TRUE(game.postToWindow(platform::WM_CLOSE, std::chrono::seconds(60)));
    EXPECT_EQ(game.waitForExit(std::chrono::seconds(60)), 0);
    const std::string printed = textOf(folders / "errors.txt");
    const std::string line = "sound: no sound device: sound is off\n";
    EXPECT_NE(printed.find(line), std::string::npos) << printed;
    EXPECT_EQ(printed.find(line), printed.rfind(line)) << "once: " << printed;
    EXPECT_EQ(printed.find("ALSA"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("AL lib"), std::string::npos) << printed;
}

TEST_F(GameExecutableTest, WithoutADisplayTheFailureBoxReachesStderr)
{
    testsupport::ScopedEnv dummy{"SDL_VIDEODRIVER", "dummy"};
    GameProcess game({}, output, folders / "errors.txt");
    ASSERT_TRUE(game.started());
    EXPECT_EQ(game.waitForExit(std::chrono::seconds(60)), 255);
    const std::string printed = textOf(folders / "errors.txt");
    const size_t box = printed.find("Glasshollow 2: Display initialization failed.\n");
    EXPECT_NE(box, std::string::npos) << printed;
    // Then the one line naming the step that stopped.
    const std::string stopped = "Glasshollow 2 start-up stopped at the ";
    const size_t line = printed.find(stopped);
    EXPECT_NE(line, std::string::npos) << printed;
    EXPECT_EQ(line, printed.rfind(stopped)) << "once: " << printed;
    EXPECT_GT(line, box) << printed;
}

TEST_F(GameExecutableTest, VideoTestWritesTheReportAndOpensNoWindow)
{
    const std::string work = folders / "work";
    ASSERT_EQ(mkdir(work.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((work + "/Scripts").c_str(), 0700), 0);  // keeps the working folder
    GameProcess game({"videotest1"}, output, folders / "errors.txt", work);
    ASSERT_TRUE(game.started());
    EXPECT_EQ(game.waitForExit(std::chrono::seconds(60)), 0);
    EXPECT_TRUE(testsupport::readFile(work + "/VideoRes.csv").has_value());
}

// From its build folder the game finds data/dx9 beside it, the Shared.bd9 and the sample
// game's Tivra.bd9 packed there: start-up names no bundle and writes nothing to stderr.
TEST_F(GameExecutableTest, FromTheBuildFolderItMountsThePackedBundlesAndWritesNothingToStderr)
{
    GameProcess game({}, output, folders / "errors.txt", folders.path());
    ASSERT_TRUE(game.started());
    ASSERT_TRUE(game.postToWindow(platform::WM_NULL, std::chrono::seconds(60))) << textOf(folders / "errors.txt");
    ASSERT_TRUE(game.postToWindow(platform::WM_CLOSE, std::chrono::seconds(60)));
    EXPECT_EQ(game.waitForExit(std::chrono::seconds(60)), 0);
    EXPECT_EQ(textOf(folders / "errors.txt"), "");
}

} // namespace
