// Engine names to host paths, and Win32 wildcard matching.
#include "platform/files/Files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace platform {

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

char foldAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : c; }

bool equalNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (foldAscii(a[i]) != foldAscii(b[i]))
            return false;
    }
    return true;
}

bool hasDrive(std::string_view name)
{
    if (name.size() < 2 || name[1] != ':')
        return false;
    char c = foldAscii(name[0]);
    return c >= 'a' && c <= 'z';
}

// Splits at both separators; empty pieces are kept (callers skip them).
template <class F> void forEachComponent(std::string_view text, F&& f)
{
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || isSeparator(text[i])) {
            f(text.substr(start, i - start));
            start = i + 1;
        }
    }
}

bool exists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

void appendComponent(std::string& path, std::string_view component)
{
    if (path.empty() || path.back() != '/')
        path += '/';
    path.append(component);
}

// The entry of `folder` that equals `component` ignoring case; the smallest in byte order
// when several do, so the choice does not depend on the listing order. `folderMissing`
// tells a folder that cannot be listed (not a folder, gone) from a name that is not in it.
bool findNoCase(const std::string& folder, std::string_view component, std::string& found, bool& folderMissing)
{
    DIR* dir = ::opendir(folder.c_str());
    folderMissing = dir == nullptr;
    if (!dir)
        return false;
    bool any = false;
    while (const dirent* entry = ::readdir(dir)) {
        std::string_view name(entry->d_name);
        if (!equalNoCase(name, component))
            continue;
        if (!any || name < std::string_view(found)) {
            found.assign(name);
            any = true;
        }
    }
    ::closedir(dir);
    return any;
}

// `base` is an absolute host path in its host spelling. The name's components are folded
// onto it lexically; the base components that survive keep their spelling, the others are
// matched one by one.
bool resolveFrom(std::string_view base, std::string_view name, std::string& hostPath, PathMode mode)
{
    std::vector<std::string_view> parts;
    forEachComponent(base, [&](std::string_view c) {
        if (!c.empty())
            parts.push_back(c);
    });
    size_t kept = parts.size();
    forEachComponent(name, [&](std::string_view c) {
        if (c.empty() || c == ".")
            return;
        if (c == "..") {
            if (!parts.empty())
                parts.pop_back();
            if (parts.size() < kept)
                kept = parts.size();
            return;
        }
        parts.push_back(c);
    });

    std::string path = "/";
    for (size_t i = 0; i < kept; ++i)
        appendComponent(path, parts[i]);
    if (kept == parts.size()) {
        hostPath = std::move(path);
        return true;
    }

    // Names spelled as on disk take one look-up.
    std::string whole = path;
    for (size_t i = kept; i < parts.size(); ++i)
        appendComponent(whole, parts[i]);
    if (exists(whole)) {
        hostPath = std::move(whole);
        return true;
    }

    std::string found;
    for (size_t i = kept; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        std::string candidate = path;
        appendComponent(candidate, parts[i]);
        if (!exists(candidate)) {
            bool folderMissing = false;
            if (findNoCase(path, parts[i], found, folderMissing)) {
                candidate = path;
                appendComponent(candidate, found);
            } else if (folderMissing || !(last && mode == PathMode::Create)) {
                setLastError(last && !folderMissing ? win32::FileNotFound : win32::PathNotFound);
                return false;
            }
        }
        path = std::move(candidate);
    }
    hostPath = std::move(path);
    return true;
}

bool hostCurrentFolder(std::string& folder)
{
    char buffer[4096];
    if (!::getcwd(buffer, sizeof buffer)) {
        setLastError(win32ErrorFromErrno(errno));
        return false;
    }
    folder = buffer;
    return true;
}

// Wildcard match of the whole name; '*' backtracks to its last position only, which is
// enough because a later star can absorb whatever an earlier one would have.
bool globNoCase(std::string_view pattern, std::string_view name)
{
    size_t p = 0, n = 0;
    size_t starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || foldAscii(pattern[p]) == foldAscii(name[n]))) {
            ++p;
            ++n;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

} // namespace

bool toHostPath(std::string_view name, std::string& hostPath, PathMode mode)
{
    if (hasDrive(name)) {
        setLastError(win32::InvalidName);
        return false;
    }
    if (!name.empty() && isSeparator(name[0]))
        return resolveFrom("/", name, hostPath, mode);
    std::string cwd;
    if (!hostCurrentFolder(cwd))
        return false;
    return resolveFrom(cwd, name, hostPath, mode);
}

bool toHostPathBelow(std::string_view hostFolder, std::string_view name, std::string& hostPath, PathMode mode)
{
    if (hasDrive(name)) {
        setLastError(win32::InvalidName);
        return false;
    }
    if (!name.empty() && isSeparator(name[0]))
        return resolveFrom("/", name, hostPath, mode);
    return resolveFrom(hostFolder, name, hostPath, mode);
}

std::string toEngineForm(std::string_view hostPath)
{
    std::string out(hostPath);
    for (char& c : out) {
        if (c == '/')
            c = '\\';
    }
    return out;
}

bool currentFolderEngineForm(std::string& folder)
{
    std::string cwd;
    if (!hostCurrentFolder(cwd))
        return false;
    folder = toEngineForm(cwd);
    return true;
}

bool setCurrentFolder(std::string_view name)
{
    std::string host;
    return toHostPath(name, host) && ::chdir(host.c_str()) == 0;
}

bool matchPattern(std::string_view pattern, std::string_view name)
{
    if (pattern == "*.*" || pattern == "*")
        return true;
    if (globNoCase(pattern, name))
        return true;
    // "readme" matches "readme.*": the ".*" may stand for no extension at all.
    const bool endsInAnyExtension = pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*";
    if (endsInAnyExtension && name.find('.') == std::string_view::npos)
        return globNoCase(pattern.substr(0, pattern.size() - 2), name);
    return false;
}

} // namespace platform
