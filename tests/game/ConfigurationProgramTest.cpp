/*
 * Checks how the configuration program is found, vetted and started, using real files, modes and
 * processes in a temporary folder. The program is a small script that leaves its arguments in a
 * file, so a test can wait for that file or verify that it stays absent. Refusals are checked
 * twice, through the reason returned by the check and through the message printed by the start.
 */
#include "game/ConfigurationProgram.h"

#include "tests/support/PlatformTestEnv.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

class ConfigurationProgramTest : public testing::Test {
public:
    // The folder's own mode is part of what gets checked, so it is set explicitly.
    void SetUp() override { ASSERT_EQ(::chmod(folder.path().c_str(), 0700), 0); }

    // A script that writes its arguments, one a line, to "args.txt" beside it.
    void writeProgram(mode_t mode)
    {
        // The arguments go to args.tmp, which is renamed once complete, so the polling reader
        // cannot pick up a half-written args.txt.
        ASSERT_TRUE(testsupport::writeFile(folder / "Launch.exe",
                                           "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args.tmp\"\n"
                                           "mv \"$(dirname \"$0\")/args.tmp\" \"$(dirname \"$0\")/args.txt\"\n"));
        // chmod ignores the umask, so modes such as 0702 and 0770 arrive exactly as given.
        ASSERT_EQ(::chmod((folder / "Launch.exe").c_str(), mode), 0);
    }

    // The script runs in its own process and may finish after the start call has returned, hence
    // the polling. After 30 seconds the result is nullopt, which compares unequal to the expected
    // text.
    std::optional<std::string> waitForArguments()
    {
        const auto end = Clock::now() + std::chrono::seconds(30);
        while (Clock::now() < end) {
            if (auto text = testsupport::readFile(folder / "args.txt"))
                return text;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return std::nullopt;
    }

    testsupport::TempFolder folder;
};

TEST_F(ConfigurationProgramTest, ATrustedProgramStartsWithTheOneArgument)
{
    writeProgram(0700);
    EXPECT_EQ(checkConfigurationProgram(folder.path()), "");
    ASSERT_TRUE(startConfigurationProgram(folder.path()));
    EXPECT_EQ(waitForArguments(), "-showconfig\n");
}

TEST_F(ConfigurationProgramTest, UntrustedProgramsAreRefusedWithTheReason)
{
    const struct {
        const char* name;
        void (*prepare)(ConfigurationProgramTest&);
        const char* reason;
    } cases[] = {
        {"missing", [](ConfigurationProgramTest&) {}, "is not there"},
        {"group-writable", [](ConfigurationProgramTest& t) { t.writeProgram(0770); }, "writable by group or others"},
        {"world-writable", [](ConfigurationProgramTest& t) { t.writeProgram(0702); }, "writable by group or others"},
        {"not executable", [](ConfigurationProgramTest& t) { t.writeProgram(0600); }, "not executable"},
        {"a symlink",
         [](ConfigurationProgramTest& t) {
             t.writeProgram(0700);
             ASSERT_EQ(::rename((t.folder / "Launch.exe").c_str(), (t.folder / "real").c_str()), 0);
             // The link's target is itself an acceptable 0700 file, so only the link can be the
             // cause of the refusal.
             ASSERT_EQ(::symlink((t.folder / "real").c_str(), (t.folder / "Launch.exe").c_str()), 0);
         },
         "not a regular file"},
        {"a folder writable by others",
         [](ConfigurationProgramTest& t) {
             t.writeProgram(0700);
             ASSERT_EQ(::chmod(t.folder.path().c_str(), 0777), 0);
         },
         "writable by others"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink((folder / "Launch.exe").c_str());
        ::unlink((folder / "real").c_str());
        // The folder's mode is put back along with the removed files, so that nothing left by an
        // earlier case decides this one.
        ASSERT_EQ(::chmod(folder.path().c_str(), 0700), 0);
        c.prepare(*this);
        const std::string reason = checkConfigurationProgram(folder.path());
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(startConfigurationProgram(folder.path()));
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_NE(printed.find("The configuration program was not started: " + reason), std::string::npos)
            << printed;
    }
    // A program started by mistake would need a moment to write its file. One wait after the loop
    // serves all the cases, because args.txt is not deleted between them.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(testsupport::readFile(folder / "args.txt").has_value()) << "nothing ran";
}

TEST(ConfigurationProgram, TheExecutableFolderComesFromTheProcessItself)
{
    char path[4096];
    // readlink adds no terminator, so the string below is built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    ASSERT_GT(n, 0);
    const std::string self(path, size_t(n));
    EXPECT_EQ(executableHostFolder(), self.substr(0, self.rfind('/')));
}

} // namespace
