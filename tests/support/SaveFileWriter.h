// Writes ".sav" files byte by byte from the layout: u32 payload size, u32 header size
// (80), u32 kind, u32 CRC-32 of the payload (0: not verified), title[32], subtitle[32],
// then the payload (little-endian). Each header word can be overridden to make foreign
// or damaged files; the CRC comes from zlib, not from the engine.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct SaveFileSpec {
    explicit SaveFileSpec(std::string payload, std::uint32_t kind = 0) : payload(std::move(payload)), kind(kind) {}

    // Texts are cut to 31 characters.
    SaveFileSpec& titles(std::string t, std::string s) { title = std::move(t); subtitle = std::move(s); return *this; }
    // Stores CRC 0: the payload is not verified.
    SaveFileSpec& unchecked() { checked = false; return *this; }
    SaveFileSpec& storedPayloadSize(std::uint32_t v) { payloadSize = v; return *this; }
    SaveFileSpec& storedHeaderSize(std::uint32_t v) { headerSize = v; return *this; }
    SaveFileSpec& storedCrc(std::uint32_t v) { crc = v; return *this; }
    // Bytes after the payload.
    SaveFileSpec& withTail(std::string v) { tail = std::move(v); return *this; }

    std::string payload;
    std::uint32_t kind;
    std::string title;
    std::string subtitle;
    bool checked = true;
    std::optional<std::uint32_t> payloadSize; // written in place of payload.size()
    std::optional<std::uint32_t> headerSize;  // written in place of 80
    std::optional<std::uint32_t> crc;         // written in place of the computed CRC
    std::string tail;
};

std::string saveFileBytes(const SaveFileSpec& spec);

// zlib's CRC-32 of the bytes.
std::uint32_t referenceCrc32(const std::string& bytes);

// A payload of `size` bytes of a pattern that differs at every offset mod 251.
std::string savePayload(std::size_t size, std::uint8_t seed = 0);

struct SaveSeed {
    std::string fileName;
    std::string bytes;
    bool opens; // with its own kind (the word at byte 8) and no buffer
    bool reads; // once opened
};

// Seed files for the save-file fuzz target: good, unchecked, damaged and foreign files.
std::vector<SaveSeed> saveFuzzSeeds();

} // namespace testsupport
