/*
 * Checks that one holder at a time can own a name across processes, and that messages posted to a
 * name reach the one channel open under it. Both keep their files in an "instance" folder below
 * the runtime folder, which the fixture points at a fresh temporary folder. Child processes play
 * the other program and report through their exit codes, so a test waits for a child before it
 * judges the answer. Much of the checking is about endings: released, moved, closed or killed
 * owners must leave the name free for the next one.
 */
#include "platform/instance/Instance.h"

#include "tests/support/PlatformTestEnv.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using platform::InstanceLock;
using platform::InstanceMessage;
using platform::MessageChannel;
using testsupport::ChildProcess;
using testsupport::ScopedEnv;
using testsupport::TempFolder;

namespace {

using Result = InstanceLock::Result;

// The answer of an acquire in another process, carried by its exit code.
Result acquireInChild(const std::string& name)
{
    // The lock exists only inside the child, so an answer of Acquired does not leave the name
    // taken after this returns. The Result has to fit in an exit code.
    ChildProcess child([&] {
        InstanceLock lock;
        return static_cast<int>(lock.acquire(name));
    });
    return static_cast<Result>(child.wait());
}

// Each test gets its own runtime folder.
class Instance : public ::testing::Test {
protected:
    Instance() : runtime_("XDG_RUNTIME_DIR", temp_.path().c_str()) {}
    std::string folder() const { return temp_ / "instance"; }

    // The order of these two members matters: temp_ must come first, because the constructor hands
    // its path to runtime_, and members are built in the order they are declared.
    TempFolder temp_;
    ScopedEnv runtime_;
};

bool sameMessage(const InstanceMessage& a, const InstanceMessage& b)
{
    return a.message == b.message && a.wParam == b.wParam && a.lParam == b.lParam;
}

} // namespace

TEST_F(Instance, OneHolderAtATimeAcrossProcesses)
{
    const std::string name = "Glasshollow 2";
    InstanceLock lock;
    ASSERT_EQ(lock.acquire(name), Result::Acquired);
    EXPECT_TRUE(lock.isHeld());
    EXPECT_EQ(lock.acquire(name), Result::Acquired);  // held already: yes at once
    EXPECT_EQ(acquireInChild(name), Result::HeldElsewhere);
    // The lock must belong to the object, not to the process. Classic fcntl record locks would
    // fail here, since they never conflict within one process.
    InstanceLock second;  // a second holder in the same process is refused too
    EXPECT_EQ(second.acquire(name), Result::HeldElsewhere);
    EXPECT_FALSE(second.isHeld());
    EXPECT_EQ(acquireInChild("Another App"), Result::Acquired);

    // A move hands the lock over without a gap: the old object no longer holds it, yet other
    // processes are still refused.
    InstanceLock moved = std::move(lock);
    EXPECT_FALSE(lock.isHeld());
    EXPECT_EQ(acquireInChild(name), Result::HeldElsewhere);
    moved.release();
    EXPECT_EQ(acquireInChild(name), Result::Acquired);
    // An object that was refused earlier can try again once the name is free.
    EXPECT_EQ(second.acquire(name), Result::Acquired);
    EXPECT_TRUE(std::filesystem::exists(folder() + "/Glasshollow 2.lock"));
    struct stat info {};
    ASSERT_EQ(stat(folder().c_str(), &info), 0);
    // Only the owner may enter the folder.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(Instance, ALockEndsWithItsProcessHoweverItEnds)
{
    // The pipe tells the parent when the child has its lock. Without that wait, the check below
    // could run first and take the name itself.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    {
        ChildProcess holder([&] {
            InstanceLock lock;
            const char answer = lock.acquire("Crashy") == Result::Acquired ? 'y' : 'n';
            (void)!write(ready[1], &answer, 1);
            pause();  // never releases: the end of the scope kills it
            return 0;
        });
        char answer = 0;
        ASSERT_EQ(read(ready[0], &answer, 1), 1);
        ASSERT_EQ(answer, 'y');
        EXPECT_EQ(acquireInChild("Crashy"), Result::HeldElsewhere);
    }
    // The holder was killed without running any cleanup, so the name can only be free because the
    // system drops the lock along with the process.
    EXPECT_EQ(acquireInChild("Crashy"), Result::Acquired);
    close(ready[0]);
    close(ready[1]);
}

TEST_F(Instance, AStartedProgramDoesNotInheritTheLock)
{
    InstanceLock lock;
    ASSERT_EQ(lock.acquire("Parent"), Result::Acquired);
    // The child holds the lock's descriptor until its exec closes it; a close-on-exec
    // pipe tells us when that has happened, so a slow exec cannot look like inheritance.
    int execDone[2];
    ASSERT_EQ(pipe2(execDone, O_CLOEXEC), 0);
    const pid_t sleeper = fork();
    if (sleeper == 0) {
        close(execDone[0]);
        execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
        // _exit ends a failed child without running the exit handlers it copied from the test
        // process.
        _exit(127);
    }
    ASSERT_GT(sleeper, 0);
    // The parent has to close its own write end, or the read below would never see the end of the
    // pipe.
    close(execDone[1]);
    char byte;
    // Nothing is ever written, so the read returns 0 as soon as the exec, or the exit after a
    // failed one, closes the child's write end.
    while (read(execDone[0], &byte, 1) > 0) {
    }
    close(execDone[0]);
    // The sleeper is still running here. Had it inherited the descriptor, the release could leave
    // the name taken by a program that knows nothing of it.
    lock.release();
    EXPECT_EQ(acquireInChild("Parent"), Result::Acquired);
    kill(sleeper, SIGKILL);
    // Collects the killed child so that it does not stay behind as a zombie.
    waitpid(sleeper, nullptr, 0);
}

// The names are picked to collide under a careless encoding: "a/b" and "a%2Fb" would meet if the
// slash were escaped but the percent sign were not, and ".." or an empty name must still give an
// ordinary file in the folder.
TEST_F(Instance, NamesAreEncodedIntoDistinctFileNames)
{
    // The shell hands names with the reserved characters already replaced; raw ones stay safe too.
    std::vector<std::string> names = {"a@@@@@@@@b", "a/b", "a%2Fb", "..", "", std::string("nul\0byte", 8),
                                      "x.lock", "Glasshollow 2"};
    // These two names differ only in their 201st character, so merely cutting long names short
    // would give both the same file.
    const std::string longBase(200, 'L');
    names.push_back(longBase + "1");
    names.push_back(longBase + "2");
    // All the locks are held at once. Two names sharing a file would show as HeldElsewhere for the
    // later one, as a second holder is refused even in the same process.
    std::vector<InstanceLock> locks(names.size());
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(locks[i].acquire(names[i]), Result::Acquired) << i;
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(acquireInChild(names[i]), Result::HeldElsewhere) << i;
    EXPECT_TRUE(std::filesystem::exists(folder() + "/a@@@@@@@@b.lock"));
    for (const auto& entry : std::filesystem::directory_iterator(folder())) {
        EXPECT_EQ(entry.path().parent_path(), folder());
        EXPECT_LE(entry.path().filename().string().size(), 80u);
    }
    // Ten names must make exactly ten files, with nothing else left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder()), {}),
              static_cast<std::ptrdiff_t>(names.size()));
}

TEST_F(Instance, RuntimeFolderFallsBackToAPrivateTempFolder)
{
    TempFolder temp;
    ScopedEnv tmpdir("TMPDIR", temp.path().c_str());
    const std::string fallback = temp / ("instance-" + std::to_string(geteuid()));
    // Unset, relative and missing runtime folders must all lead to the same fallback. The lock
    // goes out of scope after each round, which lets the next one acquire "App" again.
    for (const char* runtime : {static_cast<const char*>(nullptr), "relative", "/nonexistent/runtime"}) {
        ScopedEnv unset("XDG_RUNTIME_DIR", runtime);
        InstanceLock lock;
        EXPECT_EQ(lock.acquire("App"), Result::Acquired) << (runtime ? runtime : "(unset)");
        EXPECT_TRUE(std::filesystem::exists(fallback + "/App.lock"));
    }
    // A folder of ours opened too wide is closed again; something else in its place fails cleanly.
    ASSERT_EQ(chmod(fallback.c_str(), 0777), 0);
    {
        ScopedEnv unset("XDG_RUNTIME_DIR", nullptr);
        InstanceLock lock;
        EXPECT_EQ(lock.acquire("App"), Result::Acquired);
        struct stat info {};
        ASSERT_EQ(stat(fallback.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
    }
    // The real folder has to go first, since the link takes its path.
    std::filesystem::remove_all(fallback);
    std::filesystem::create_directory(temp / "elsewhere");
    std::filesystem::create_directory_symlink(temp / "elsewhere", fallback);
    ScopedEnv unset("XDG_RUNTIME_DIR", nullptr);
    InstanceLock lock;
    // Failed, not HeldElsewhere: a caller can tell a folder problem from another running holder.
    EXPECT_EQ(lock.acquire("App"), Result::Failed);
    MessageChannel channel;
    EXPECT_FALSE(channel.open("App"));
    EXPECT_FALSE(platform::postMessage("App", {}));
    // Nothing may have been created through the link.
    EXPECT_TRUE(std::filesystem::is_empty(temp / "elsewhere"));
}

TEST_F(Instance, AnotherProcessPostsAndTheChannelPollsInOrder)
{
    const std::string name = platform::windowChannelName("Glasshollow 2", "Glasshollow 2");
    MessageChannel channel;
    ASSERT_TRUE(channel.open(name));
    InstanceMessage message;
    EXPECT_FALSE(channel.poll(message));

    // The values reach the limits of their fields, so a lost sign or a cut to fewer bits on the
    // way would show.
    const std::vector<InstanceMessage> sent = {
        {0x0400, 12322, 0},
        {0x0400, 12321, -1},
        {0xFFFFFFFF, 0xFEDCBA9876543210ull, INT64_MIN},
    };
    // Exit code 1 means a post failed and 2 that the rival channel opened. The messages are polled
    // only after the child has ended, so they must wait in the queue without their sender.
    ChildProcess sender([&] {
        for (const InstanceMessage& m : sent) {
            if (!platform::postMessage(name, m))
                return 1;
        }
        // A second receiver of the same name is refused while the first is open.
        MessageChannel rival;
        return rival.open(name) ? 2 : 0;
    });
    ASSERT_EQ(sender.wait(), 0);
    for (const InstanceMessage& expected : sent) {
        ASSERT_TRUE(channel.poll(message));
        EXPECT_TRUE(sameMessage(message, expected)) << message.message << " " << message.wParam;
    }
    EXPECT_FALSE(channel.poll(message));

    // The window lookup's class is part of the name: the configuration program's channel is another one.
    EXPECT_FALSE(platform::postMessage(platform::windowChannelName("wxWindowClassNR", "Glasshollow 2"), {}));
    // Simply joining the two parts would make "abc" of both pairs.
    EXPECT_NE(platform::windowChannelName("ab", "c"), platform::windowChannelName("a", "bc"));

    channel.close();
    EXPECT_FALSE(platform::postMessage(name, sent[0]));
    EXPECT_FALSE(channel.poll(message));
    // Closing must remove the socket file too, or it would be left with no receiver behind it.
    for (const auto& entry : std::filesystem::directory_iterator(folder()))
        EXPECT_NE(entry.path().extension(), ".socket") << entry.path();
}

TEST_F(Instance, PostingWithoutAReceiverFails)
{
    EXPECT_FALSE(platform::postMessage("Nobody", {0x400, 1, 2}));  // no runtime folder yet
    MessageChannel other;
    // This open creates the folder, so the second post gets further than the first and fails for
    // want of a receiver.
    ASSERT_TRUE(other.open("Somebody"));
    EXPECT_FALSE(platform::postMessage("Nobody", {0x400, 1, 2}));
}

TEST_F(Instance, ADeadHoldersChannelIsTakenOver)
{
    ChildProcess holder([] {
        MessageChannel channel;
        if (!channel.open("Config"))
            return 1;
        _exit(0);  // gone without closing: its socket file stays behind
    });
    ASSERT_EQ(holder.wait(), 0);
    EXPECT_TRUE(std::filesystem::exists(folder() + "/Config.socket"));
    // The file left behind is not enough for a post to succeed; someone must be receiving.
    EXPECT_FALSE(platform::postMessage("Config", {0x400, 1, 0}));
    MessageChannel channel;
    ASSERT_TRUE(channel.open("Config"));
    EXPECT_TRUE(platform::postMessage("Config", {0x400, 12321, 0}));
    InstanceMessage message;
    ASSERT_TRUE(channel.poll(message));
    EXPECT_EQ(message.wParam, 12321u);

    // The receiver moves along with the object, so senders notice nothing.
    MessageChannel moved = std::move(channel);
    EXPECT_FALSE(channel.isOpen());
    EXPECT_TRUE(platform::postMessage("Config", {0x400, 5, 0}));
    EXPECT_TRUE(moved.poll(message));
}

TEST_F(Instance, ForeignDatagramsAreDropped)
{
    MessageChannel channel;
    ASSERT_TRUE(channel.open("App"));
    const std::string path = folder() + "/App.socket";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The copy includes the terminating zero, and the whole path has to fit into sun_path.
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    auto sendRaw = [&](const std::string& bytes) {
        return sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&address),
                      sizeof address) == static_cast<ssize_t>(bytes.size());
    };
    EXPECT_TRUE(sendRaw(""));
    // A message is 24 bytes long, so 23 and 25 test the sizes on either side of it.
    EXPECT_TRUE(sendRaw(std::string(23, 'x')));
    EXPECT_TRUE(sendRaw(std::string(25, 'x')));
    EXPECT_TRUE(sendRaw(std::string(24, 'x')));  // right size, wrong tag
    EXPECT_TRUE(sendRaw(std::string(4096, '\0')));
    close(fd);
    ASSERT_TRUE(platform::postMessage("App", {0x400, 7, 8}));
    InstanceMessage message;
    // A single poll has to pass over the five foreign datagrams waiting in front and return the
    // real message.
    ASSERT_TRUE(channel.poll(message));
    EXPECT_TRUE(sameMessage(message, {0x400, 7, 8}));
    EXPECT_FALSE(channel.poll(message));
}

TEST_F(Instance, AFullQueueRefusesWithoutBlocking)
{
    MessageChannel channel;
    ASSERT_TRUE(channel.open("Busy"));
    const auto start = std::chrono::steady_clock::now();
    std::uint64_t posted = 0;
    // The counter travels in wParam so that the order can be checked later. The limit ends the
    // loop should the queue never refuse.
    while (posted < 100000 && platform::postMessage("Busy", {0x400, posted, 0}))
        ++posted;
    EXPECT_LT(posted, 100000u);
    EXPECT_GT(posted, 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    InstanceMessage message;
    // What was accepted must all arrive, in order; a refused post may not cost an earlier message.
    for (std::uint64_t i = 0; i < posted; ++i) {
        ASSERT_TRUE(channel.poll(message));
        ASSERT_EQ(message.wParam, i);
    }
    EXPECT_FALSE(channel.poll(message));
    EXPECT_TRUE(platform::postMessage("Busy", {0x400, 1, 0}));
}

TEST_F(Instance, RuntimeFolderBeyondTheSocketAddressLimit)
{
    std::string deep = temp_.path();
    // A Unix socket address on Linux holds 108 bytes of path, so 150 is already too long before
    // the folder and file names are added.
    while (deep.size() < 150)
        deep += "/a-rather-long-folder-name";
    std::filesystem::create_directories(deep);
    ScopedEnv runtime("XDG_RUNTIME_DIR", deep.c_str());
    MessageChannel channel;
    ASSERT_TRUE(channel.open(std::string(100, 'n')));
    // Another process must reach the channel by name alone, despite the long path.
    ChildProcess sender([] { return platform::postMessage(std::string(100, 'n'), {0x400, 3, 4}) ? 0 : 1; });
    ASSERT_EQ(sender.wait(), 0);
    InstanceMessage message;
    ASSERT_TRUE(channel.poll(message));
    EXPECT_TRUE(sameMessage(message, {0x400, 3, 4}));
    channel.close();
    for (const auto& entry : std::filesystem::directory_iterator(deep + "/instance"))
        EXPECT_NE(entry.path().extension(), ".socket") << entry.path();
}
