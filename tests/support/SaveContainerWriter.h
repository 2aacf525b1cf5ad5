// Writes save-game containers for tests: the 48-byte header (format word at 0, total size at
// 4, the CRC-32 of bytes 48 to the end at 40, zlib's CRC) and the game's data after it, with
// any header word set to what a test wants. Written from the format, independently of the
// popup that reads it. Also the seeds of the save-container fuzz target.
#pragma once

#include "tests/support/BundleWriter.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct SaveContainer {
    uint32_t format = 13;
    // Bytes 48 onwards.
    Bytes data;
    // Word 4; unset: the container's length.
    std::optional<uint32_t> sizeWord;
    // Word 40; unset: the CRC of bytes 48 to the end.
    std::optional<uint32_t> crc;

    SaveContainer() = default;
    explicit SaveContainer(const std::string& text, uint32_t formatWord = 13);

    Bytes build() const;
    // The caller's block before a save: word 40 zero.
    Bytes block() const;
};

// zlib's CRC-32 of bytes 48 to the end (0 for a shorter file).
uint32_t saveContainerCrc(const Bytes& file);

// Seeds of the save-container fuzz target: the file's bytes and the block size they are
// made for (64 or 19312), good and damaged.
struct SaveContainerSeed {
    std::string fileName;
    Bytes bytes;
    bool good;  // a load with a block of the file's length takes it
};
std::vector<SaveContainerSeed> saveContainerFuzzSeeds();

} // namespace testsupport
