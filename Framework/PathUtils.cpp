/*
 * Finds, splits and creates paths in the engine's backslash form, going to the host's form only
 * for file system calls. The executable's own name, read from /proc/self/exe, is the starting
 * point for its folder, for the upward search and for the build text. Folder creation first makes
 * the name full and then walks it from the root down. Splitting is pure text work and touches no
 * file.
 */
#include "Framework/PathUtils.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "Framework/String.h"
#include "platform/files/Files.h"

namespace {

constexpr size_t kMaxFullPath = 260;
constexpr size_t kPartSize = 256;

bool isSeparator(char c)
{
    return c == '\\' || c == '/';
}

// The executable's full engine name; false when it cannot be read.
bool executableName(std::string& name)
{
    char host[PATH_MAX];
    // readlink writes no terminator, so one byte is held back for the zero added below.
    const ssize_t n = readlink("/proc/self/exe", host, sizeof host - 1);
    if (n <= 0)
        return false;
    host[n] = 0;
    name = platform::toEngineForm(host);
    return true;
}

bool isDirectory(const std::string& host)
{
    struct stat info;
    return stat(host.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool exists(const std::string& host)
{
    struct stat info;
    return stat(host.c_str(), &info) == 0;
}

// The host path of an engine name, or an empty path (which names nothing) when a
// component does not exist.
std::string hostPath(const char* name)
{
    std::string host;
    if (!platform::toHostPath(name, host, platform::PathMode::Existing))
        host.clear();
    return host;
}

bool copyOut(const std::string& text, char* buffer, size_t size)
{
    // The size counts the terminator: five characters need six bytes. Nothing is written when the
    // text does not fit.
    if (!buffer || text.size() + 1 > size)
        return false;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return true;
}

// Makes an engine name full: relative names join the working folder, and "."
// and ".." components are folded away (".." stops at the root).
bool fullName(const char* name, std::string& full)
{
    std::string joined;
    // With "\home\me" as working folder, "..\save\a.txt" is joined to "\home\me\..\save\a.txt" and
    // folds to "\home\save\a.txt". The name must not be null; an empty one gives the working
    // folder with a closing backslash.
    if (!isSeparator(name[0])) {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd))
            return false;
        joined = platform::toEngineForm(cwd);
        joined += '\\';
    }
    joined += name;

    full.clear();
    const char* p = joined.c_str();
    while (*p) {
        while (isSeparator(*p))
            ++p;
        const char* end = p;
        while (*end && !isSeparator(*end))
            ++end;
        const std::string component(p, end);
        if (component.empty() || component == ".") {
        } else if (component == "..") {
            // Cuts the last component together with its backslash. At the root nothing is left to
            // cut and the name stays empty.
            const size_t cut = full.rfind('\\');
            full.erase(cut == std::string::npos ? 0 : cut);
        } else {
            full += '\\';
            full += component;
        }
        p = end;
    }
    // The root becomes a single backslash, and a closing separator is kept because
    // createDirectoryPath takes what follows the last one as a file name.
    if (full.empty() || isSeparator(joined.back()))
        full += '\\';
    return true;
}

} // namespace

bool getExecutableDir(char* buffer, size_t size)
{
    std::string name;
    if (!executableName(name))
        return false;
    const size_t cut = name.rfind('\\');
    if (cut == std::string::npos)
        return false;
    return copyOut(name.substr(0, cut + 1), buffer, size);
}

bool findRelativePath(const char* relative, char* buffer, size_t size)
{
    if (!relative || !getExecutableDir(buffer, size))
        return false;
    if (*relative == '\\')
        ++relative;
    const size_t folderLength = std::strlen(buffer);
    const size_t relativeLength = std::strlen(relative);
    // One check is enough, as every later candidate is shorter than the first.
    if (folderLength + relativeLength + 1 > size)
        return false;

    // The folder ends in a backslash; try after it, then after each earlier one
    // up to the root's.
    size_t slash = folderLength - 1;
    // From "\home\me\" the search for "data" tries "\home\me\data", "\home\data" and "\data". Each
    // try overwrites only what follows the current backslash, so the shorter folders before it
    // stay intact. After a failed search the buffer holds the last name tried.
    for (;;) {
        std::memcpy(buffer + slash + 1, relative, relativeLength + 1);
        if (exists(hostPath(buffer)))
            return true;
        if (slash == 0)
            return false;
        do
            --slash;
        while (slash > 0 && buffer[slash] != '\\');
        if (buffer[slash] != '\\')
            return false;
    }
}

bool splitPath(const char* path, char* folderOut, char* nameOut, char* extOut)
{
    if (!path)
        return false;
    const bool hasDrive = path[0] && path[1] == ':';
    const std::string drive(path, hasDrive ? 2 : 0);
    const char* rest = hasDrive ? path + 2 : path;
    const char* afterFolder = rest;
    for (const char* p = rest; *p; ++p)
        if (isSeparator(*p))
            afterFolder = p + 1;
    const std::string folder(rest, afterFolder);
    // The search starts behind the folder, so a dot in a folder name does not count. Only the last
    // dot splits: "c:\game\save.tar.gz" gives "c:\game\", "save.tar" and ".gz".
    const char* dot = std::strrchr(afterFolder, '.');
    const std::string name(afterFolder, dot ? dot : afterFolder + std::strlen(afterFolder));
    const std::string ext(dot ? dot : "");

    if (drive.size() >= kPartSize - 1 || folder.size() >= kPartSize - 1)
        return false;
    std::string full = drive + folder;
    // This is also reached by a drive without a folder: "c:a.txt" yields the folder "c:\".
    if (!full.empty() && !isSeparator(full.back()))
        full += '\\';
    // All lengths are checked before the first copy, so a refused path leaves the three outputs
    // untouched.
    if (full.size() > kPartSize - 1 || name.size() > kPartSize - 1 || ext.size() > kPartSize - 1)
        return false;
    if (folderOut)
        copyOut(full, folderOut, kPartSize);
    if (nameOut)
        copyOut(name, nameOut, kPartSize);
    if (extOut)
        copyOut(ext, extOut, kPartSize);
    return true;
}

bool createDirectoryPath(const char* filePath)
{
    std::string full;
    if (!filePath || !fullName(filePath, full) || full.size() > kMaxFullPath)
        return false;
    // Drop the file-name part; what remains is the folder to make.
    full.erase(full.rfind('\\') + 1);

    // Walk down, taking each existing component in whatever case it has on disk
    // and creating the first missing one and everything below it.
    size_t pos = 1;
    // Position 1 skips the root, which is never created. The name ends in a backslash, so the find
    // below always succeeds, and "\home\me\" is handled as "\home" and then "\home\me". Folders
    // already made stay when a later one fails.
    while (pos < full.size()) {
        const size_t end = full.find('\\', pos);
        std::string candidate;
        if (!platform::toHostPath(std::string_view(full).substr(0, end), candidate, platform::PathMode::Create))
            return false;
        // EEXIST is accepted because another process may create the folder between the test and
        // the call; a plain file of that name is caught by the next check.
        if (!exists(candidate) && mkdir(candidate.c_str(), 0777) != 0 && errno != EEXIST)
            return false;
        if (!isDirectory(candidate))
            return false;
        pos = end + 1;
    }
    return true;
}

bool getBuildInfoText(char* buffer, size_t size)
{
    std::string name;
    if (!executableName(name))
        return false;
    // A caller without a buffer still learns whether the executable's name can be read.
    if (!buffer || size < 1)
        return true;
    struct stat info;
    struct tm local;
    char when[64];
    // The order matters, since each call uses what the one before it filled in. asctime_r ends its
    // text with a newline, so the full form does too.
    if (stat(hostPath(name.c_str()).c_str(), &info) == 0 && localtime_r(&info.st_mtime, &local) &&
        asctime_r(&local, when))
        std::snprintf(buffer, size, "%s\nBuild time: %s", name.c_str(), when);
    else
        std::snprintf(buffer, size, "%s", name.c_str());
    return true;
}
