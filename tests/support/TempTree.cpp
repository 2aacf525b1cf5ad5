/*
 * Creates a uniquely named folder and resolves relative names beneath it for writing, reading,
 * listing and removal. The file operations go through path(), which joins by plain text, so a ".."
 * in a name is not stopped. A companion class switches the process's working folder and puts it
 * back. Set-up failures throw, while both destructors swallow errors.
 */
#include "tests/support/TempTree.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

namespace testsupport {

TempTree::TempTree()
{
    // An unset and an empty TMPDIR both fall back to /tmp.
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/enginetest.XXXXXX";
    // mkdtemp replaces the X's in place, so it needs the string's own writable buffer, and pattern
    // then holds the real name.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    // Resolves symbolic links, so root_ matches paths that the system reports in resolved form.
    root_ = fs::canonical(pattern).string();
}

TempTree::~TempTree()
{
    // The overload taking an error code keeps a failed removal from throwing out of the
    // destructor.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

std::string TempTree::path(std::string_view relative) const
{
    if (relative.empty())
        return root_;
    return root_ + "/" + std::string(relative);
}

std::string TempTree::enginePath(std::string_view relative) const
{
    std::string p = path(relative);
    // The root's separators change too: /tmp/t/a.txt becomes \tmp\t\a.txt.
    std::replace(p.begin(), p.end(), '/', '\\');
    return p;
}

void TempTree::write(std::string_view relative, std::string_view bytes) const
{
    const fs::path p = path(relative);
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    // Catches a failed open as well as a failed write, since either leaves the stream in a failed
    // state.
    if (!out)
        throw std::runtime_error("cannot write " + p.string());
}

void TempTree::writeSized(std::string_view relative, size_t size) const
{
    // The offset / 251 term keeps the pattern from repeating every 256 bytes: offset 0 gives 0,
    // but offset 256 gives 1793 & 0xFF = 1.
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = char(patternByte(i));
    write(relative, bytes);
}

void TempTree::makeFolder(std::string_view relative) const { fs::create_directories(path(relative)); }

std::string TempTree::read(std::string_view relative) const
{
    // A file that cannot be opened reads as an empty string, so use exists() to tell the two
    // apart.
    std::ifstream in(path(relative), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool TempTree::exists(std::string_view relative) const { return fs::exists(path(relative)); }

void TempTree::remove(std::string_view relative) const { fs::remove_all(path(relative)); }

std::vector<std::string> TempTree::list(std::string_view relative) const
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path(relative)))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no defined order, so sorting makes the result comparable.
    std::sort(names.begin(), names.end());
    return names;
}

ScopedWorkingFolder::ScopedWorkingFolder(const std::string& folder)
    : previous_(fs::current_path().string())
{
    // The old folder was saved in the initialiser list, before this change. Nested scopes must end
    // in reverse order to get back to the first folder.
    fs::current_path(folder);
}

ScopedWorkingFolder::~ScopedWorkingFolder()
{
    std::error_code ignored;
    fs::current_path(previous_, ignored);
}

} // namespace testsupport
