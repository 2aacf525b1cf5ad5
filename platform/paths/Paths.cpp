#include "platform/paths/Paths.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

std::string homeFolder()
{
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return home;
    // No usable $HOME: ask the password database, as a login shell would.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found
        && found->pw_dir && found->pw_dir[0] == '/')
        return found->pw_dir;
    return {};
}

// The XDG rule: a variable holding a relative path is ignored.
std::string xdgFolder(const char* variable, const char* fallbackBelowHome)
{
    const char* value = std::getenv(variable);
    if (value && value[0] == '/')
        return value;
    std::string home = homeFolder();
    if (home.empty())
        return {};
    if (home.back() != '/')
        home += '/';
    return home + fallbackBelowHome;
}

bool isFolder(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// One mkdir step: an existing folder is fine, anything else in the way is not.
bool makeFolder(const std::string& path)
{
    if (mkdir(path.c_str(), 0700) == 0)
        return true;
    return errno == EEXIST && isFolder(path);
}

// Splits a relative name into components; false for a name that could leave base.
bool splitRelative(std::string_view name, std::vector<std::string_view>& parts)
{
    if (name.empty() || name.front() == '/' || name.front() == '\\')
        return false;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos)
            end = name.size();
        std::string_view part = name.substr(start, end - start);
        if (part.empty() || part == "." || part == ".." || part.find('\0') != std::string_view::npos)
            return false;
        parts.push_back(part);
        start = end + 1;
    }
    return true;
}

} // namespace

std::string dataFolder()
{
    return xdgFolder("XDG_DATA_HOME", ".local/share");
}

std::string configFolder()
{
    return xdgFolder("XDG_CONFIG_HOME", ".config");
}

std::string createSubfolder(std::string_view base, std::string_view name)
{
    if (base.empty() || base.front() != '/' || base.find('\0') != std::string_view::npos)
        return {};
    std::vector<std::string_view> parts;
    if (!splitRelative(name, parts))
        return {};

    // The base itself may not exist yet (a fresh account has no ~/.local/share).
    std::string path;
    std::size_t start = 1;
    while (start <= base.size()) {
        std::size_t end = base.find('/', start);
        if (end == std::string_view::npos)
            end = base.size();
        if (end > start) {
            path += '/';
            path += base.substr(start, end - start);
            if (!makeFolder(path))
                return {};
        }
        start = end + 1;
    }
    for (std::string_view part : parts) {
        path += '/';
        path += part;
        if (!makeFolder(path))
            return {};
    }
    return path;
}

} // namespace platform
