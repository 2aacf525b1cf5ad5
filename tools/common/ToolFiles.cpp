/*
 * Reads whole files into memory, replaces files through a temporary written beside the target, and
 * prints faults on stderr. A failure comes back as false with a message that names the path. Both
 * atomic writers lean on writeTemporary, yet they build the ".tmp" name again themselves, so the
 * suffix has to stay the same in all three places.
 */
#include "tools/common/ToolFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace tools {

bool readFile(const std::string& path, Bytes& bytes, std::string& error)
{
    // Binary mode keeps the bytes as stored; text mode may translate line ends on some platforms.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot be opened";
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = path + ": cannot be read";
        return false;
    }
    return true;
}

bool readTextFile(const std::string& path, std::string& text, std::string& error)
{
    Bytes bytes;
    if (!readFile(path, bytes, error))
        return false;
    text.assign(bytes.begin(), bytes.end());
    return true;
}

namespace {

bool writeTemporary(const std::string& path, const Bytes& bytes, std::string& error)
{
    const std::string temporary = path + ".tmp";
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (out)
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // The flush pushes buffered bytes out here, so that a full disk shows up before the caller
    // renames the temporary over the target.
    if (!out || !out.flush()) {
        out.close();
        std::remove(temporary.c_str());
        error = path + ": cannot be written";
        return false;
    }
    return true;
}

} // namespace

bool writeFileAtomically(const std::string& path, const Bytes& bytes, std::string& error)
{
    const std::string temporary = path + ".tmp";
    // Nothing to tidy on this path: writeTemporary has already removed its own temporary.
    if (!writeTemporary(path, bytes, error))
        return false;
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        // The message takes errno before std::remove runs, since that call may overwrite it.
        error = path + ": cannot be written (" + std::strerror(errno) + ")";
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

bool writeFileAtomically(const std::string& path, const std::string& text, std::string& error)
{
    return writeFileAtomically(path, Bytes(text.begin(), text.end()), error);
}

bool writeFilesAtomically(const std::vector<std::pair<std::string, Bytes>>& files, std::string& error)
{
    // Counts the finished temporaries. If the second of three files fails, it stays 1 and the loop
    // below removes only the first one's.
    size_t written = 0;
    while (written < files.size() && writeTemporary(files[written].first, files[written].second, error))
        ++written;
    bool renamed = written == files.size();
    for (size_t i = 0; i < written; ++i) {
        const std::string temporary = files[i].first + ".tmp";
        if (renamed && std::rename(temporary.c_str(), files[i].first.c_str()) != 0) {
            error = files[i].first + ": cannot be written (" + std::strerror(errno) + ")";
            // From here on the remaining temporaries are removed instead of renamed; outputs
            // renamed earlier in the loop keep their new content.
            renamed = false;
        }
        if (!renamed)
            std::remove(temporary.c_str());
    }
    return renamed;
}

void reportSourceError(const char* tool, const std::string& file, const SourceError& error)
{
    if (error.line > 0)
        std::fprintf(stderr, "%s: %s:%d: %s\n", tool, file.c_str(), error.line, error.message.c_str());
    else
        std::fprintf(stderr, "%s: %s: %s\n", tool, file.c_str(), error.message.c_str());
}

void reportError(const char* tool, const std::string& message)
{
    std::fprintf(stderr, "%s: %s\n", tool, message.c_str());
}

bool asksForHelp(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h")
            return true;
    }
    return false;
}

} // namespace tools
