// A loaded resource image owned by its resource object, with checked reads, and the two
// tables that images share: the string table and the point table.
//
// Images are 32-bit memory images: bytes 0-31 are a reserved header, fields are
// little-endian and tables are located by stored offsets. Nothing is ever written into an
// image and no stored offset is used before it has been checked: a kind checks each table
// once, when it creates its object, and keeps the checked offsets (or native pointers it
// holds itself). Fields are read with memcpy, never through a cast pointer.
#pragma once

#include "Framework/BundleFormat.h"
#include "Framework/ResourceType.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

class ResourceImage {
public:
    // Bytes 0-31 of every image are the reserved resource header.
    static constexpr uint32_t kHeaderSize = 32;

    ResourceImage() = default;
    ResourceImage(PartBuffer buffer, uint32_t size) : buffer_(std::move(buffer)), size_(buffer_ ? size : 0) {}
    // Takes the part buffer out of its slot; the size is the record's unpacked size.
    static ResourceImage take(uint8_t*& slot, const BundleDirEntry& record)
    {
        return ResourceImage(takePartBuffer(slot), record.unpackedSize());
    }

    const uint8_t* data() const { return buffer_.get(); }
    uint32_t size() const { return size_; }
    bool isEmpty() const { return size_ == 0; }

    // [offset, offset + length) lies inside the image (no sum can wrap).
    bool contains(uint64_t offset, uint64_t length) const { return offset <= size_ && length <= size_ - offset; }
    // `count` records of `recordSize` bytes from `offset`, which is a multiple of `alignment`.
    bool containsArray(uint64_t offset, uint64_t count, uint64_t recordSize, uint64_t alignment = 1) const;

    // A little-endian field of an arithmetic type; false (out untouched) when it does not fit.
    template <class T>
    bool read(uint64_t offset, T& out) const
    {
        static_assert(std::is_arithmetic_v<T>);
        if (!contains(offset, sizeof(T)))
            return false;
        std::memcpy(&out, buffer_.get() + offset, sizeof(T));
        return true;
    }
    // The same, for an offset already checked.
    uint32_t u32At(uint64_t offset) const { return loadU32(buffer_.get() + offset); }

    // The NUL-terminated text at `offset`, or null when it does not end inside the image.
    const char* textAt(uint64_t offset) const;

private:
    PartBuffer buffer_;
    uint32_t size_ = 0;
};

// The two table readers keep the image's byte address, valid for as long as the image (not
// the ResourceImage object, which may move) lives.

// The string table of an image ("RTStringTable"): a u32 count, then count u32 offsets
// measured from the table's start, each to a NUL-terminated string. Names inside an image
// are indices into it.
class VrxStringTableWrapper {
public:
    // Checks the whole table: its offset words, every string inside the image and terminated.
    bool init(const ResourceImage& image, uint32_t tableOffset);
    uint32_t getCount() const { return count_; }
    // The string of an index, or null for an index outside the table.
    const char* getString(uint32_t index) const;

private:
    const uint8_t* data_ = nullptr;  // the image's bytes, which stay put while it lives
    uint32_t tableOffset_ = 0;
    uint32_t count_ = 0;
};

// The point table of an image ("RTBufferPointTable"): 16-byte entries of four floats, entry i
// at table + 16 i. Vectors and colours inside an image are indices into it.
class RTBufferPointTable {
public:
    // Checks that `count` entries from `tableOffset` lie inside the image, 16-byte aligned.
    bool init(const ResourceImage& image, uint32_t tableOffset, uint32_t count);
    uint32_t getCount() const { return count_; }
    // Copies entry `index`; false for an index outside the table.
    bool getPoint(uint32_t index, float point[4]) const;

private:
    const uint8_t* data_ = nullptr;  // the image's bytes, which stay put while it lives
    uint32_t tableOffset_ = 0;
    uint32_t count_ = 0;
};
