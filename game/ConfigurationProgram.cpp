/*
 * Decides whether the configuration program may be run and starts it. The check looks at the
 * folder first and then the program, returning the first reason for refusal; an empty string means
 * yes. The start function repeats that check itself, so callers need not run it beforehand.
 */
#include "game/ConfigurationProgram.h"

#include "platform/process/Process.h"

#include <climits>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t kWritableByOthers = S_IWGRP | S_IWOTH;

bool ownedByUserOrRoot(const struct stat& info)
{
    return info.st_uid == 0 || info.st_uid == ::geteuid();
}

} // namespace

std::string checkConfigurationProgram(const std::string& hostFolder)
{
    // lstat does not follow links, so a symlink in place of the folder fails S_ISDIR, and one in
    // place of the program fails S_ISREG below.
    struct stat folder;
    if (hostFolder.empty() || ::lstat(hostFolder.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode))
        return "its folder \"" + hostFolder + "\" is not there";
    // The folder matters as much as the file: whoever can write to it could replace the program.
    if (!ownedByUserOrRoot(folder) || (folder.st_mode & kWritableByOthers))
        return "its folder \"" + hostFolder + "\" is writable by others or not owned by the user or root";
    const std::string path = hostFolder + "/" + kConfigurationProgram;
    struct stat program;
    if (::lstat(path.c_str(), &program) != 0)
        return "\"" + path + "\" is not there";
    if (!S_ISREG(program.st_mode))
        return "\"" + path + "\" is not a regular file";
    if (!ownedByUserOrRoot(program))
        return "\"" + path + "\" is not owned by the user or root";
    if (program.st_mode & kWritableByOthers)
        return "\"" + path + "\" is writable by group or others";
    if (::access(path.c_str(), X_OK) != 0)
        return "\"" + path + "\" is not executable";
    return {};
}

bool startConfigurationProgram(const std::string& hostFolder)
{
    const std::string refusal = checkConfigurationProgram(hostFolder);
    if (!refusal.empty()) {
        std::fprintf(stderr, "The configuration program was not started: %s.\n", refusal.c_str());
        return false;
    }
    const std::string arguments[] = {"-showconfig"};
    const std::error_code error =
        platform::startProcess(hostFolder + "/" + kConfigurationProgram, arguments);
    if (error) {
        std::fprintf(stderr, "The configuration program could not be started: %s.\n", error.message().c_str());
        return false;
    }
    return true;
}

std::string executableHostFolder()
{
    char path[PATH_MAX];
    // readlink adds no terminating zero, so the string is built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return {};
    const std::string name(path, size_t(n));
    const size_t cut = name.rfind('/');
    // "/opt/game/run" gives "/opt/game"; "/run" has its slash at 0 and gives "/", not an empty
    // string.
    return cut == std::string::npos ? std::string() : name.substr(0, cut == 0 ? 1 : cut);
}
