// A temporary folder tree for file-system tests, removed with everything in it when the
// object goes. Paths given to it are relative host paths ("a/b/c.txt").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

class TempTree {
public:
    TempTree();
    ~TempTree();
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    // The tree's absolute host path (no trailing "/"), or one inside it.
    const std::string& root() const { return root_; }
    std::string path(std::string_view relative) const;
    // The same in the engine's form: "\" separators.
    std::string enginePath(std::string_view relative) const;

    // Writes a file (making its folders) with the given bytes, or `size` bytes of a
    // position-dependent pattern.
    void write(std::string_view relative, std::string_view bytes) const;
    void writeSized(std::string_view relative, size_t size) const;
    void makeFolder(std::string_view relative) const;
    std::string read(std::string_view relative) const;
    bool exists(std::string_view relative) const;
    void remove(std::string_view relative) const;
    // Names of the entries of a folder, sorted.
    std::vector<std::string> list(std::string_view relative) const;

    // The byte at `offset` of writeSized's pattern.
    static uint8_t patternByte(size_t offset) { return uint8_t((offset * 7 + offset / 251) & 0xFF); }

private:
    std::string root_;
};

// Makes the tree's root the working folder for the object's life.
class ScopedWorkingFolder {
public:
    explicit ScopedWorkingFolder(const std::string& folder);
    ~ScopedWorkingFolder();
    ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
    ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;

private:
    std::string previous_;
};

} // namespace testsupport
