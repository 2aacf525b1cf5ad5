#include "platform/process/Process.h"

#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace platform {

namespace {

class SpawnAttributes {
public:
    SpawnAttributes() { ok_ = posix_spawnattr_init(&attributes_) == 0; }
    ~SpawnAttributes()
    {
        if (ok_)
            posix_spawnattr_destroy(&attributes_);
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;

    // The child starts with no blocked signals and every handler at its
    // default, whatever this process changed (an ignored SIGPIPE, say).
    int prepare()
    {
        if (!ok_)
            return ENOMEM;
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        if (int error = posix_spawnattr_setsigmask(&attributes_, &none))
            return error;
        if (int error = posix_spawnattr_setsigdefault(&attributes_, &all))
            return error;
        return posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    const posix_spawnattr_t* get() const { return &attributes_; }

private:
    posix_spawnattr_t attributes_;
    bool ok_ = false;
};

class SpawnFileActions {
public:
    SpawnFileActions() { ok_ = posix_spawn_file_actions_init(&actions_) == 0; }
    ~SpawnFileActions()
    {
        if (ok_)
            posix_spawn_file_actions_destroy(&actions_);
    }
    SpawnFileActions(const SpawnFileActions&) = delete;
    SpawnFileActions& operator=(const SpawnFileActions&) = delete;

    // Only the standard streams pass to the child, even from descriptors opened
    // without close-on-exec: a held instance lock must not outlive this process
    // in the program it started.
    int prepare()
    {
        if (!ok_)
            return ENOMEM;
        return posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
    }
    const posix_spawn_file_actions_t* get() const { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
    bool ok_ = false;
};

bool holdsNul(std::string_view text)
{
    return text.find('\0') != std::string_view::npos;
}

// The caller keeps no handle, so a waiter collects the exit status and no
// finished child lingers as a zombie.
void reapInBackground(pid_t pid)
{
    try {
        std::thread([pid] {
            while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the child is reaped when this process ends.
    }
}

} // namespace

std::error_code startProcess(std::string_view program, std::span<const std::string> arguments)
{
    if (program.empty() || holdsNul(program))
        return std::make_error_code(std::errc::invalid_argument);
    for (const std::string& argument : arguments) {
        if (holdsNul(argument))
            return std::make_error_code(std::errc::invalid_argument);
    }

    const std::string path(program);
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    SpawnAttributes attributes;
    if (int error = attributes.prepare())
        return {error, std::generic_category()};
    SpawnFileActions actions;
    if (int error = actions.prepare())
        return {error, std::generic_category()};
    pid_t pid = 0;
    // glibc reports a failed exec here rather than as a child exit status.
    if (int error = posix_spawn(&pid, path.c_str(), actions.get(), attributes.get(), argv.data(), environ))
        return {error, std::generic_category()};
    reapInBackground(pid);
    return {};
}

} // namespace platform
