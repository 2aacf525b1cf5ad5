// The depth-first folder walk with Win32 wildcard patterns ('*', '?', case-insensitive;
// "*.*" matches every name, those without a dot included).
#pragma once

#include "Framework/FileIterator.h"

#include <array>
#include <vector>

class Win32FileIterator : public FileIterator {
public:
    static constexpr int kPathSize = 256;

    // The pattern takes "/" or "\" and at most 259 characters. A pattern that starts with
    // "\" or a drive names its own start folder; otherwise the start folder is the base
    // folder, "\", and the pattern's folder part. Folders need to stay below 256 characters.
    bool begin(const char* pattern, const char* baseFolder, bool recurse) override;
    // Takes the last folder pushed until none is left. Within a folder, files and subfolders
    // come in name order (ignoring case), so a walk does not depend on the listing order.
    bool run(FileProcessor& processor) override;

private:
    bool processFolder(const char* folder);

    std::vector<std::array<char, kPathSize>> folders_;
    char pattern_[kPathSize] = {};
    FileProcessor* processor_ = nullptr;
    bool recurse_ = false;
};
