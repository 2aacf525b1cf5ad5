/*
 * Gives tests folders, environment variables and child processes whose destructors undo them, plus
 * whole-file reads and writes. runAsOrdinaryUser() builds on ChildProcess: as root it hands over
 * the folder, switches user in the child and gets the result through wait(). Exit codes are the
 * only channel back from a child.
 */
#include "tests/support/PlatformTestEnv.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <signal.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace testsupport {

TempFolder::TempFolder()
{
    std::string pattern = std::filesystem::temp_directory_path().string() + "/enginetest-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    // mkdtemp needs a writable, terminated buffer, as it replaces the X characters in place.
    name.push_back('\0');
    if (!mkdtemp(name.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = name.data();
}

TempFolder::~TempFolder()
{
    std::error_code ignored;
    // Tests take write permission away from folders; give it back so removal works.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // Links are skipped because the change would reach their targets. A folder gets its
        // permissions before the iterator steps into it.
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(path_, ignored);
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name)
{
    // Copied at once, since setenv may invalidate the pointer. An empty old_ means unset, which
    // differs from an empty value.
    if (const char* old = std::getenv(name))
        old_ = old;
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

ScopedEnv::~ScopedEnv()
{
    if (old_)
        setenv(name_.c_str(), old_->c_str(), 1);
    else
        unsetenv(name_.c_str());
}

ChildProcess::ChildProcess(const std::function<int()>& body)
{
    pid_ = fork();
    if (pid_ == 0) {
        int code = 120;
        try {
            code = body();
        } catch (...) {
            code = 121;
        }
        // Leaves without running the exit handlers and static destructors inherited from the
        // parent.
        _exit(code);
    }
}

ChildProcess::~ChildProcess()
{
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        wait();
    }
}

int ChildProcess::wait()
{
    if (pid_ <= 0)
        return -1;
    int status = 0;
    pid_t done;
    do {
        // A signal can interrupt the wait, so it is tried again.
        done = waitpid(pid_, &status, 0);
    } while (done < 0 && errno == EINTR);
    // Keeps a later wait() or the destructor from acting on a process id that may have been
    // reused.
    pid_ = -1;
    if (done < 0 || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

int runAsOrdinaryUser(const std::string& folder, const std::function<int()>& body)
{
    if (geteuid() != 0)
        return body();
    constexpr uid_t kUser = 65534;
    constexpr gid_t kGroup = 65534;
    std::error_code ignored;
    // lchown changes a link itself, not its target outside the folder.
    if (lchown(folder.c_str(), kUser, kGroup) != 0)
        return kNotAnOrdinaryUser;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        if (lchown(it->path().c_str(), kUser, kGroup) != 0)
            return kNotAnOrdinaryUser;
    }
    ChildProcess child([&] {
        // The groups must go before the user, because setuid gives up the right to change them.
        if (setgroups(0, nullptr) != 0 || setgid(kGroup) != 0 || setuid(kUser) != 0)
            return kNotAnOrdinaryUser;
        return body();
    });
    return child.wait();
}

bool writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::optional<std::string> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace testsupport
