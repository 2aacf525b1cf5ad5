// Checked reads of loaded images and their string and point tables.
#include "Framework/ResourceImage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// An image made of the given bytes, in a part buffer as a load leaves it.
ResourceImage imageOf(const std::vector<uint8_t>& bytes)
{
    // take() moves the buffer into the image and clears slot, so ownership passes on and the
    // caller has nothing to free.
    uint8_t* slot = allocPartBuffer(uint32_t(bytes.size()));
    // data() of an empty vector may be null, which memcpy must not be given even for zero bytes.
    if (!bytes.empty())
        std::memcpy(slot, bytes.data(), bytes.size());
    BundleDirEntry record;
    record.sizeAndType = uint32_t(bytes.size());
    ResourceImage image = ResourceImage::take(slot, record);
    EXPECT_EQ(slot, nullptr);
    return image;
}

// Stores v with its low byte first and grows the vector with zeros when needed: 0xDEADBEEF becomes
// EF BE AD DE.
void putU32(std::vector<uint8_t>& b, size_t offset, uint32_t v)
{
    if (b.size() < offset + 4)
        b.resize(offset + 4);
    for (int i = 0; i < 4; ++i)
        b[offset + size_t(i)] = uint8_t(v >> (8 * i));
}

void putFloat(std::vector<uint8_t>& b, size_t offset, float f)
{
    uint32_t v;
    std::memcpy(&v, &f, 4);
    putU32(b, offset, v);
}

} // namespace

TEST(ResourceImage, ReadsStayInsideTheImage)
{
    std::vector<uint8_t> bytes(40, 0);
    putU32(bytes, 32, 0xDEADBEEF);
    putU32(bytes, 36, 7);
    const ResourceImage image = imageOf(bytes);
    uint32_t v = 0;
    EXPECT_TRUE(image.read(32, v));
    EXPECT_EQ(v, 0xDEADBEEFu);
    // 36 + 4 = 40 ends exactly at the end of the image; one byte further would need byte 40.
    EXPECT_TRUE(image.read(36, v));
    EXPECT_FALSE(image.read(37, v));
    EXPECT_FALSE(image.read(0xFFFFFFFFFFFFFFFFull, v));
    uint16_t h = 0;
    EXPECT_TRUE(image.read(33, h)) << "no alignment is assumed";
    EXPECT_TRUE(image.contains(40, 0));
    EXPECT_FALSE(image.contains(41, 0));
    // 8 + 0xFFFFFFFFFFFFFFF8 is 2^64, which a 64-bit sum would turn into 0 and accept.
    EXPECT_FALSE(image.contains(8, 0xFFFFFFFFFFFFFFF8ull)) << "no sum wraps";
    EXPECT_TRUE(image.containsArray(32, 2, 4, 4));
    EXPECT_FALSE(image.containsArray(32, 3, 4));
    // Bytes 34 to 37 lie inside the image, so the alignment of 4 is the sole reason to refuse.
    EXPECT_FALSE(image.containsArray(34, 1, 4, 4)) << "misaligned";
    // 0x4000000000000001 * 4 wraps to 4, which would seem to fit.
    EXPECT_FALSE(image.containsArray(0, 0x4000000000000001ull, 4)) << "count times size overflows";
    EXPECT_EQ(image.textAt(40), nullptr);
}

TEST(ResourceImage, StringTableIsCheckedWhole)
{
    // Table at 32: count 2, offsets 12 and 14 from the table's start: "a", "bc".
    std::vector<uint8_t> bytes(32, 0);
    putU32(bytes, 32, 2);
    putU32(bytes, 36, 12);
    putU32(bytes, 40, 14);
    // The count and two offsets take 12 bytes, so "a" starts at 32 + 12 = 44 and "bc" at 46.
    bytes.insert(bytes.end(), {'a', 0, 'b', 'c', 0});
    {
        const ResourceImage image = imageOf(bytes);
        VrxStringTableWrapper table;
        ASSERT_TRUE(table.init(image, 32));
        EXPECT_EQ(table.getCount(), 2u);
        EXPECT_STREQ(table.getString(0), "a");
        EXPECT_STREQ(table.getString(1), "bc");
        EXPECT_EQ(table.getString(2), nullptr);
    }
    struct Row {
        const char* what;
        size_t offset;
        uint32_t value;
    };
    // Each row spoils one field of the good table. In 32 bits, 0x40000000 offsets of 4 bytes come
    // to 0 and 32 + 0xFFFFFFF0 comes to 16, so both would pass a narrow range check.
    const Row rows[] = {
        {"count past the image", 32, 1000},
        {"count whose offsets wrap", 32, 0x40000000},
        {"string offset past the image", 40, 100},
        {"string offset that wraps", 40, 0xFFFFFFF0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<uint8_t> bad = bytes;
        putU32(bad, row.offset, row.value);
        const ResourceImage image = imageOf(bad);
        VrxStringTableWrapper table;
        EXPECT_FALSE(table.init(image, 32));
        EXPECT_EQ(table.getString(0), nullptr);
    }
    std::vector<uint8_t> unterminated = bytes;
    // Overwrites the final zero, so the last string would run off the end of the image.
    unterminated.back() = 'd';
    const ResourceImage image = imageOf(unterminated);
    VrxStringTableWrapper table;
    EXPECT_FALSE(table.init(image, 32));
    EXPECT_FALSE(table.init(image, 0xFFFFFFFF));
}

TEST(ResourceImage, PointTableEntriesAreSixteenBytesAligned)
{
    std::vector<uint8_t> bytes(64, 0);
    // Point 1 starts at 32 + 16 = 48, and its fourth float sits at 60.
    putFloat(bytes, 48, 1.5f);
    putFloat(bytes, 60, -2.0f);
    const ResourceImage image = imageOf(bytes);
    RTBufferPointTable points;
    ASSERT_TRUE(points.init(image, 32, 2));
    float p[4] = {};
    ASSERT_TRUE(points.getPoint(1, p));
    EXPECT_EQ(p[0], 1.5f);
    EXPECT_EQ(p[3], -2.0f);
    EXPECT_FALSE(points.getPoint(2, p));
    // 40 + 16 = 56 is still within the 64 bytes, so alignment alone decides.
    EXPECT_FALSE(points.init(image, 40, 1)) << "not 16-byte aligned";
    EXPECT_FALSE(points.init(image, 32, 3)) << "past the image";
    EXPECT_FALSE(points.getPoint(0, p)) << "a failed init leaves an empty table";
}
