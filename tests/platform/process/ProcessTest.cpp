/*
 * Starts real system programs through platform::startProcess and judges the result from outside:
 * by the files they create, the error codes that come back, the children left to reap and what
 * they print about themselves. The call returns without waiting for the program, so effects are
 * polled for with `eventually` instead of being checked at once. A returned error code that tests
 * false means the program started. Signal state, descriptor 1 and children belong to the whole
 * test process, so a test that changes them puts them back before it goes on.
 */
#include "platform/process/Process.h"

#include "tests/support/PlatformTestEnv.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using testsupport::TempFolder;

namespace {

// Waits, boundedly, for a condition that a started program brings about.
template <typename Condition>
bool eventually(Condition condition)
{
    return testsupport::waitUntil(condition, std::chrono::milliseconds(10));
}

// True while a child of this process, running or finished, is still unreaped.
bool anyChildLeft()
{
    // WNOWAIT leaves a finished child waitable, so asking does not reap it and spoil the answer.
    // WNOHANG makes the call succeed at once while children are still running; it fails only when
    // there is no child to wait for.
    siginfo_t info{};
    return waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0;
}

// Runs `body` with the standard output sent to `path`.
template <typename Body>
void withStdoutTo(const std::string& path, Body body)
{
    // Text still buffered in stdio would otherwise reach descriptor 1 after the switch and end up
    // in the file.
    std::fflush(stdout);
    const int saved = dup(1);
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The descriptor itself is replaced, not just the stdio stream, because a started program
    // inherits descriptors. Its copy keeps pointing at the file after descriptor 1 is restored
    // here.
    dup2(file, 1);
    close(file);
    body();
    dup2(saved, 1);
    close(saved);
}

} // namespace

TEST(Process, ArgumentsReachTheProgramExactlyWithNoShellBetween)
{
    TempFolder temp;
    // Each would be split, expanded or run by a shell.
    const std::vector<std::string> names = {"two words", "$HOME", "semi;colon && true", "'quoted'", "\"dq\"",
                                            "star*", "back\\slash", "new\nline", "-dash", "`tick`"};
    std::vector<std::string> arguments = {"--"};
    for (const std::string& name : names)
        arguments.push_back(temp / name);
    ASSERT_FALSE(platform::startProcess("/usr/bin/touch", arguments));
    for (const std::string& name : names)
        EXPECT_TRUE(eventually([&] { return std::filesystem::exists(temp / name); })) << name;
    // The exact count also catches extra files, such as a "two" left by splitting "two words".
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.path()), {}),
              static_cast<std::ptrdiff_t>(names.size()));
}

TEST(Process, FailuresAreReported)
{
    TempFolder temp;
    ASSERT_TRUE(testsupport::writeFile(temp / "plain.txt", "not a program"));
    struct Case {
        std::string program;
        std::vector<std::string> arguments;
        std::errc expected;
    };
    // The explicit lengths 11 and 3 keep the embedded NUL; a plain literal would end there and
    // name a valid program or argument.
    const std::vector<Case> cases = {
        {temp / "Launch.exe", {"-showconfig"}, std::errc::no_such_file_or_directory},
        {"touch", {}, std::errc::no_such_file_or_directory},  // PATH is not searched
        {temp / "plain.txt", {}, std::errc::permission_denied},
        {temp.path(), {}, std::errc::permission_denied},
        {"", {}, std::errc::invalid_argument},
        {std::string("/bin/true\0x", 11), {}, std::errc::invalid_argument},
        {"/bin/true", {std::string("a\0b", 3)}, std::errc::invalid_argument},
    };
    for (const Case& c : cases) {
        const std::error_code error = platform::startProcess(c.program, c.arguments);
        EXPECT_EQ(error, std::make_error_code(c.expected)) << c.program << ": " << error.message();
    }
}

TEST(Process, StartedProgramsAreReaped)
{
    for (int i = 0; i < 5; ++i)
        ASSERT_FALSE(platform::startProcess("/bin/true"));
    EXPECT_TRUE(eventually([] { return !anyChildLeft(); }));
}

TEST(Process, OnlyTheStandardStreamsAndDefaultSignalsPassOn)
{
    TempFolder temp;
    // A lock held on a descriptor without close-on-exec: the started program must not keep it.
    const std::string lockPath = temp / "held.lock";
    // A flock lock belongs to the open file description, so a descriptor inherited by a child
    // would keep it held after the close below.
    const int held = open(lockPath.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);

    // A blocked signal and an ignored one both survive exec, so without a reset the started
    // program would show them.
    sigset_t blocked, previousMask;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &blocked, &previousMask), 0);
    auto previousPipe = std::signal(SIGPIPE, SIG_IGN);

    const std::string report = temp / "status.txt";
    std::error_code grepError, sleepError;
    withStdoutTo(report, [&] {
        // /proc/self is grep's own entry, so the report shows the signal state the started program
        // received.
        grepError = platform::startProcess("/bin/grep", std::vector<std::string>{"-E", "^Sig(Ign|Blk)",
                                                                                  "/proc/self/status"});
        // Stays alive past the lock check below, so an inherited descriptor would still be open
        // then.
        sleepError = platform::startProcess("/bin/sleep", std::vector<std::string>{"3"});
    });
    std::signal(SIGPIPE, previousPipe);
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    ASSERT_FALSE(grepError);
    ASSERT_FALSE(sleepError);

    close(held);
    const int again = open(lockPath.c_str(), O_RDWR);
    EXPECT_EQ(flock(again, LOCK_EX | LOCK_NB), 0) << "the sleeping program still holds the lock";
    close(again);

    std::string text;
    EXPECT_TRUE(eventually([&] {
        text = testsupport::readFile(report).value_or("");
        return text.find("SigIgn") != std::string::npos && text.find("SigBlk") != std::string::npos;
    }));
    // Signals 1-31 only: the C library reserves some real-time ones that no program can reset.
    auto standardSignals = [&](const char* field) {
        // Both field names are 8 characters long and are followed by 16 hex digits. A missing
        // field gives all ones, which fails the comparison with 0. Signal n is bit n - 1, so a
        // blocked SIGUSR1 (10) would read as 0x200.
        const std::size_t at = text.find(field);
        return at == std::string::npos ? ~0ull : std::stoull(text.substr(at + 8, 16), nullptr, 16) & 0x7FFFFFFFull;
    };
    EXPECT_EQ(standardSignals("SigBlk:\t"), 0u) << text;
    EXPECT_EQ(standardSignals("SigIgn:\t"), 0u) << text;
}
