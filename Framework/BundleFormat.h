// The ".bd9" bundle archive: resource ids, the records of its tables as the engine holds
// them, and the layout constants of the file.
//
// A bundle is read into native side arrays at mount time (the file's tables are never
// used in place), so these records are ordinary structs: the directory record keeps the
// file's three packed words so that "bits 26-28 of the second word" keep their meaning.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

using ResourceId = uint32_t;

// Both 0 and 0xFFFFFFFF mean "no resource".
constexpr ResourceId kNullResourceId = 0;
constexpr ResourceId kInvalidResourceId = 0xFFFFFFFF;

constexpr bool isValidResourceId(ResourceId id)
{
    return id != kNullResourceId && id != kInvalidResourceId;
}

// One stored part of a resource (a directory record). The parts of one resource are
// consecutive records of the same id, the first part first.
struct BundleDirEntry {
    uint32_t offset = 0;         // file offset of the part's stored bytes
    uint32_t sizeAndType = 0;    // bits 0-25 unpacked size, bits 26-31 type index
    uint32_t storedAndFlags = 0; // bits 0-25 stored size, 26-28 compression, 29-31 parts to the last
    ResourceId id = 0;

    uint32_t unpackedSize() const { return sizeAndType & 0x3FFFFFF; }
    uint32_t typeIndex() const { return sizeAndType >> 26; }
    uint32_t storedSize() const { return storedAndFlags & 0x3FFFFFF; }
    uint32_t compression() const { return (storedAndFlags >> 26) & 7; }
    bool isCompressed() const { return compression() != 0; }
    // Parts from this record to the resource's last; the first record's value is the part count.
    uint32_t partsToLast() const { return storedAndFlags >> 29; }
};

// "id needs needs": the dependency pairs are sorted by id, the pairs of one id consecutive.
struct BundleDependency {
    ResourceId id = 0;
    ResourceId needs = 0;
};

// The name of one resource as four string indices (0: none).
struct BundleNameRecord {
    ResourceId id = 0;
    uint16_t folder = 0;
    uint16_t name = 0;
    uint16_t extension = 0;
    uint16_t suffix = 0;
};

namespace bd9 {

constexpr size_t kHeaderSize = 84;
// Only this many characters of the tag are compared, so later format revisions still mount.
constexpr size_t kTagCompareLength = 21;
constexpr char kTag[] = "Morvantic bundle v1.03 (little endian)";
constexpr size_t kFormatByteOffset = 40;

// Header fields.
constexpr size_t kTotalSizeOffset = 44;
constexpr size_t kTypeCountOffset = 48;
constexpr size_t kBlock1Offset = 52;
constexpr size_t kTypeTableSizeOffset = 56;
constexpr size_t kDirCountOffset = 60;
constexpr size_t kDepCountOffset = 68;
constexpr size_t kBlock2OffsetOffset = 76;
constexpr size_t kBlock2SizeOffset = 80;

constexpr size_t kDirEntrySize = 16;
constexpr size_t kDependencySize = 8;
constexpr size_t kNameRecordSize = 12;
// Block 2: 32 bytes of platform text, then the name record count and the string count.
constexpr size_t kBlock2HeaderSize = 40;

// Size fields are 26 bits wide; a resource has 1 to 7 parts.
constexpr uint32_t kMaxFieldSize = 0x3FFFFFF;
constexpr uint32_t kMaxParts = 7;
// Deflate never inflates more than 1032 bytes from one stored byte, so a compressed part
// that claims more is refused before anything is allocated for it.
constexpr uint64_t kMaxInflateRatio = 1032;

// A rebuilt name ("\folder\name.ext.prd|suffix") is at most 255 characters.
constexpr int kMaxNameLength = 255;
constexpr int kNameBufferSize = kMaxNameLength + 1;

} // namespace bd9

// Little-endian field reads that never assume alignment.
inline uint16_t loadU16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t loadU32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__)
        v = __builtin_bswap32(v);
    return v;
}
