// Writes ".bd9" bundle archives for tests: any mix of resource kinds, names,
// dependencies and stored or zlib-compressed parts. Written from the format
// description alone, independently of the reader, so each checks the other.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

using Bytes = std::vector<uint8_t>;

// zlib stream (with header) of `data` at the given level.
Bytes zlibCompress(const Bytes& data, int level = 6);

struct BundlePart {
    Bytes unpacked;          // what the part holds once loaded
    bool compress = false;   // store as one zlib stream of `unpacked`
    // When not empty, these bytes are stored as they are, with `compression` written in
    // bits 26-28 and `unpacked.size()` as the unpacked size (hand-made streams, bad data).
    Bytes storedOverride;
    uint32_t compression = 1;
};

struct BundleResource {
    uint32_t id = 0;
    std::string type;        // a type name added with addType
    std::vector<BundlePart> parts;
    // Name components, stored lower case; all empty means no name record.
    std::string folder;      // without the leading "\"; may hold inner backslashes
    std::string name;
    std::string extension;
    std::string suffix;
};

class BundleWriter {
public:
    // The tag written at offset 0 (40 bytes incl. the 0x1A and NUL that follow it).
    std::string tag = "Morvantic bundle v1.03 (little endian)";
    uint8_t formatByte = 0;
    // Encode strings that share a leading run with an earlier string as prefix references.
    bool sharePrefixes = true;

    void addType(const std::string& name, uint16_t version);
    BundleResource& addResource(uint32_t id, const std::string& type, const Bytes& data,
                                bool compress = false);
    BundleResource& addResource(const BundleResource& resource);
    void addDependency(uint32_t id, uint32_t needs);

    Bytes build() const;

    // Full name as the bundle rebuilds it ("\folder\name.ext.prd|suffix").
    static std::string fullName(const BundleResource& r);

private:
    struct Type { std::string name; uint16_t version; };
    std::vector<Type> types_;
    std::vector<BundleResource> resources_;
    std::vector<std::pair<uint32_t, uint32_t>> dependencies_;
};

// Offsets of the header fields, for tests that corrupt a built bundle.
namespace bd9 {
constexpr size_t kHeaderSize = 84;
constexpr size_t kFormatByte = 40;
constexpr size_t kTotalSize = 44;
constexpr size_t kTypeCount = 48;
constexpr size_t kBlock1Offset = 52;
constexpr size_t kTypeTableSize = 56;
constexpr size_t kDirCount = 60;
constexpr size_t kDirOffset = 64;
constexpr size_t kDepCount = 68;
constexpr size_t kDepOffset = 72;
constexpr size_t kBlock2Offset = 76;
constexpr size_t kBlock2Size = 80;
} // namespace bd9

uint32_t readU32(const Bytes& bytes, size_t offset);
void writeU32(Bytes& bytes, size_t offset, uint32_t value);

} // namespace testsupport
