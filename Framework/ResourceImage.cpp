/*
 * Checks offsets and counts read from an image against its size, and reads the two tables once
 * they have passed. Each table's init stores the byte address and count only at the end, so a
 * failed init leaves an empty table. The getters then test just the index and read through the
 * stored address, so the image's bytes must outlive the table.
 */
#include "Framework/ResourceImage.h"

bool ResourceImage::containsArray(uint64_t offset, uint64_t count, uint64_t recordSize, uint64_t alignment) const
{
    if (alignment > 1 && offset % alignment != 0)
        return false;
    // The limit is the image size divided by the record size, rounded up: 100 bytes of 16-byte
    // records give 7, so 8 is refused here, while 7 makes 112 and is refused by contains.
    if (recordSize != 0 && count > (uint64_t(size_) + recordSize - 1) / recordSize)
        return false;  // more records than the image could hold: the product below stays small
    return contains(offset, count * recordSize);
}

const char* ResourceImage::textAt(uint64_t offset) const
{
    if (offset >= size_)
        return nullptr;
    const auto* text = reinterpret_cast<const char*>(buffer_.get() + offset);
    return std::memchr(text, 0, size_ - offset) ? text : nullptr;
}

bool VrxStringTableWrapper::init(const ResourceImage& image, uint32_t tableOffset)
{
    data_ = nullptr;
    count_ = 0;
    uint32_t count = 0;
    if (!image.read(tableOffset, count) || !image.containsArray(uint64_t(tableOffset) + 4, count, 4))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t offset = uint64_t(tableOffset) + image.u32At(uint64_t(tableOffset) + 4 + 4 * uint64_t(i));
        if (!image.textAt(offset))
            return false;
    }
    data_ = image.data();
    tableOffset_ = tableOffset;
    count_ = count;
    return true;
}

const char* VrxStringTableWrapper::getString(uint32_t index) const
{
    if (!data_ || index >= count_)
        return nullptr;
    // Offsets count from the table's start: in a table at 64, the word 12 puts the text at 76.
    const uint64_t offset = uint64_t(tableOffset_) + loadU32(data_ + tableOffset_ + 4 + 4 * uint64_t(index));
    return reinterpret_cast<const char*>(data_ + offset);
}

bool RTBufferPointTable::init(const ResourceImage& image, uint32_t tableOffset, uint32_t count)
{
    data_ = nullptr;
    count_ = 0;
    if (!image.containsArray(tableOffset, count, 16, 16))
        return false;
    data_ = image.data();
    tableOffset_ = tableOffset;
    count_ = count;
    return true;
}

bool RTBufferPointTable::getPoint(uint32_t index, float point[4]) const
{
    if (!data_ || index >= count_)
        return false;
    std::memcpy(point, data_ + tableOffset_ + 16 * uint64_t(index), 16);
    return true;
}
