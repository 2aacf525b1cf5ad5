/*
 * Walks a folder, and its subfolders if asked, handing the files that match a wildcard pattern to
 * a FileProcessor. The begin call splits the pattern into a start folder and a file part and puts
 * the start folder on a stack; run then pops folders until the stack is empty, and processFolder
 * pushes the subfolders it finds. The stack is used up by a run, so another walk needs another
 * begin.
 */
#include "Framework/PC/Win32FileIterator.h"

#include "Framework/String.h"
#include "platform/files/Files.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

bool hasDrive(const char* text)
{
    // Setting bit 0x20 turns an ASCII capital into its small letter. An empty string fails the
    // letter test, so text[1] is not read.
    const char c = char(text[0] | 0x20);
    return c >= 'a' && c <= 'z' && text[1] == ':';
}

} // namespace

bool Win32FileIterator::begin(const char* pattern, const char* baseFolder, bool recurse)
{
    if (!pattern)
        return false;
    const size_t length = std::strlen(pattern);
    if (length > 259)
        return false;
    std::string text(pattern, length);
    std::replace(text.begin(), text.end(), '/', '\\');

    const size_t slash = text.rfind('\\');
    const std::string folderPart = slash == std::string::npos ? std::string() : text.substr(0, slash + 1);
    const std::string filePart = slash == std::string::npos ? text : text.substr(slash + 1);

    std::string start;
    if (hasDrive(text.c_str()) || text[0] == '\\') {
        start = folderPart;
    } else {
        start = baseFolder ? baseFolder : "";
        if (!start.empty() && start.back() != '\\' && start.back() != '/')
            start += '\\';
        start += folderPart;
        if (start.empty())
            start = ".\\";
    }
    if (start.back() != '\\')
        start += '\\';
    // Equality is refused too, since the terminator needs the last byte. The members are set after
    // this check, so a refused pattern leaves them as they were.
    if (start.size() >= size_t(kPathSize) || filePart.size() >= size_t(kPathSize))
        return false;

    std::memcpy(pattern_, filePart.c_str(), filePart.size() + 1);
    folders_.clear();
    std::array<char, kPathSize> first{};
    std::memcpy(first.data(), start.c_str(), start.size() + 1);
    folders_.push_back(first);
    recurse_ = recurse;
    return true;
}

bool Win32FileIterator::run(FileProcessor& processor)
{
    processor_ = &processor;
    while (!folders_.empty()) {
        // A copy, because pop_back destroys the element and processFolder pushes onto the same
        // vector.
        const std::array<char, kPathSize> folder = folders_.back();
        folders_.pop_back();
        // False means that the processor stopped the walk from onFile. The folders still waiting
        // are dropped.
        if (!processFolder(folder.data())) {
            folders_.clear();
            return false;
        }
    }
    return true;
}

bool Win32FileIterator::processFolder(const char* folder)
{
    // Refusing a folder also skips its subfolders, which would be pushed further down, but the
    // walk goes on. A folder that cannot be opened is treated the same way.
    if (!processor_->onFolder(folder))
        return true;
    std::string host;
    platform::FolderReader reader;
    if (!platform::toHostPath(folder, host) || !reader.open(host))
        return true;

    // The listing is read completely and closed before the first onFile call, so no reader is open
    // while the processor works.
    std::vector<platform::FolderReader::Entry> entries;
    platform::FolderReader::Entry entry;
    while (reader.next(entry))
        entries.push_back(entry);
    reader.close();
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        const int order = compareNoCase(a.name.c_str(), b.name.c_str());
        // Names that differ in case alone fall back to an exact comparison, which keeps their
        // order fixed.
        return order != 0 ? order < 0 : a.name < b.name;
    });

    for (const auto& e : entries) {
        if (!e.isFolder && platform::matchPattern(pattern_, e.name) && !processor_->onFile(e.name.c_str(), folder))
            return false;
    }
    if (!recurse_)
        return true;
    const size_t folderLength = std::strlen(folder);
    // Subfolders are pushed in name order and run takes from the back, so of "a" and "b", "b" is
    // walked first, with everything below it.
    for (const auto& e : entries) {
        // The 1 is for the closing "\". Below a 200-character folder a 54-character name makes 255
        // and fits; one character more is skipped with its whole subtree.
        if (!e.isFolder || folderLength + e.name.size() + 1 >= size_t(kPathSize))
            continue;
        // Zero-filled, which supplies the terminator after the "\" written below.
        std::array<char, kPathSize> child{};
        std::memcpy(child.data(), folder, folderLength);
        std::memcpy(child.data() + folderLength, e.name.c_str(), e.name.size());
        child[folderLength + e.name.size()] = '\\';
        folders_.push_back(child);
    }
    return true;
}
