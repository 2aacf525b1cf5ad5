// Checks the test bundle writer's layout by hand, byte by byte, so that the reader
// and the writer cannot share one misreading of the format.
#include "tests/support/BundleWriter.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace testsupport;

// The expected offsets are worked out by hand: an 84-byte header, 8 bytes of types, two 16-byte
// directory records, one 8-byte dependency and 5 data bytes. Data thus starts at 84 + 8 + 32 + 8 =
// 132, and block 2 at 137.
TEST(BundleWriter, HeaderBlocksAndDirectoryLayout)
{
    BundleWriter w;
    w.addType("Font", 4101);
    BundleResource r;
    r.id = 0x20;
    r.type = "Font";
    r.parts.push_back({Bytes{1, 2, 3}, false, {}, 1});
    r.parts.push_back({Bytes{4, 5}, false, {}, 1});
    r.folder = "fonts";
    r.name = "GenericFont";
    r.extension = "fdx";
    w.addResource(r);
    w.addDependency(0x20, 0x10);
    const Bytes b = w.build();

    // The tag text has 38 characters, and the 0x1A byte after it makes 39.
    EXPECT_EQ(std::memcmp(b.data(), "Morvantic bundle v1.03 (little endian)\x1A", 39), 0);
    EXPECT_EQ(b[39], 0);
    EXPECT_EQ(b[40], 0);
    EXPECT_EQ(b[41], 0xEB);
    EXPECT_EQ(readU32(b, bd9::kTotalSize), b.size());
    EXPECT_EQ(readU32(b, bd9::kTypeCount), 1u);
    EXPECT_EQ(readU32(b, bd9::kBlock1Offset), 84u);
    // u16 version, "Font\0" = 7 bytes, made even = 8, already a multiple of 4.
    EXPECT_EQ(readU32(b, bd9::kTypeTableSize), 8u);
    // 4101 is 0x1005, stored low byte first as 05 10.
    EXPECT_EQ(b[84], 4101 & 0xFF);
    EXPECT_EQ(b[85], 4101 >> 8);
    // Comparing five bytes includes the terminating zero.
    EXPECT_EQ(std::memcmp(&b[86], "Font", 5), 0);
    EXPECT_EQ(readU32(b, bd9::kDirCount), 2u);
    EXPECT_EQ(readU32(b, bd9::kDirOffset), 92u);
    EXPECT_EQ(readU32(b, bd9::kDepCount), 1u);
    EXPECT_EQ(readU32(b, bd9::kDepOffset), 92u + 32u);

    // Directory: two parts back to back, part counts 2 then 1.
    const size_t dir = 92;
    const uint32_t dataStart = 92 + 32 + 8;
    EXPECT_EQ(readU32(b, dir + 0), dataStart);
    EXPECT_EQ(readU32(b, dir + 4), 3u);
    // The top three bits hold the number of parts from this one to the last, and the size sits
    // below them.
    EXPECT_EQ(readU32(b, dir + 8), 3u | (2u << 29));
    EXPECT_EQ(readU32(b, dir + 12), 0x20u);
    EXPECT_EQ(readU32(b, dir + 16), dataStart + 3);
    EXPECT_EQ(readU32(b, dir + 24), 2u | (1u << 29));
    // The dependency pair follows the directory at once: first the id that depends, then the id it
    // needs.
    EXPECT_EQ(readU32(b, dir + 32), 0x20u);
    EXPECT_EQ(readU32(b, dir + 36), 0x10u);
    EXPECT_EQ(b[dataStart], 1);
    EXPECT_EQ(b[dataStart + 4], 5);

    // Block 2: platform text, one name record, strings "", "fonts", "genericfont", "fdx".
    const size_t b2 = readU32(b, bd9::kBlock2Offset);
    // Block 2 follows the last data byte without padding, so it may start at an odd offset, here
    // 137.
    EXPECT_EQ(b2, dataStart + 5u);
    EXPECT_EQ(std::memcmp(&b[b2], "dx9", 4), 0);
    EXPECT_EQ(readU32(b, b2 + 32), 1u);
    // The empty string takes index 0 and is counted, which makes four.
    EXPECT_EQ(readU32(b, b2 + 36), 4u);
    EXPECT_EQ(readU32(b, b2 + 40), 0x20u);
    EXPECT_EQ(b[b2 + 44], 1);  // folder string index
    EXPECT_EQ(b[b2 + 46], 2);  // name
    EXPECT_EQ(b[b2 + 48], 3);  // extension
    EXPECT_EQ(b[b2 + 50], 0);  // no suffix
    EXPECT_EQ(readU32(b, b2 + 52), 0x20u);  // id-by-name list
    // One name record of 12 bytes and one 4-byte id follow the two counts, so the string offsets
    // begin at 40 + 12 + 4 = 56.
    const size_t offsets = b2 + 56;
    const size_t strings = offsets + 16;
    EXPECT_EQ(readU32(b, offsets), 0u);
    EXPECT_EQ(b[strings], 0);
    EXPECT_EQ(std::memcmp(&b[strings + readU32(b, offsets + 4)], "fonts", 6), 0);
    EXPECT_EQ(std::memcmp(&b[strings + readU32(b, offsets + 8)], "genericfont", 12), 0);
    EXPECT_EQ(readU32(b, bd9::kBlock2Size) % 4, 0u);
    EXPECT_EQ(BundleWriter::fullName(r), "\\fonts\\genericfont.fdx.prd");
}

// A string that begins with an earlier one is stored as a four-byte reference plus its remainder.
// "texturestone" takes 4 + 5 = 9 bytes this way instead of 13.
TEST(BundleWriter, SharedPrefixStringsReferencePlainStrings)
{
    BundleWriter w;
    w.addType("Texture", 1);
    BundleResource a;
    a.id = 1;
    a.type = "Texture";
    a.parts.push_back({Bytes{0}, false, {}, 1});
    a.folder = "textures";
    a.name = "texturestone";
    w.addResource(a);
    const Bytes b = w.build();
    const size_t b2 = readU32(b, bd9::kBlock2Offset);
    const uint32_t n = readU32(b, b2 + 32);
    const uint32_t m = readU32(b, b2 + 36);
    ASSERT_EQ(m, 3u);
    // Each named resource adds 16 bytes before the offsets: a 12-byte record and a 4-byte entry in
    // the id list.
    const size_t offsets = b2 + 40 + 16 * n;
    const size_t strings = offsets + 4 * m;
    // The third offset belongs to string 2, after the empty string and "textures".
    const size_t second = strings + readU32(b, offsets + 8);
    // "texturestone" shares "textures" (8 characters) with string 1.
    EXPECT_EQ(b[second], 0xFF);
    EXPECT_EQ(b[second + 1], 0);
    EXPECT_EQ(b[second + 2], 1);
    EXPECT_EQ(b[second + 3], 8);
    EXPECT_EQ(std::memcmp(&b[second + 4], "tone", 5), 0);
}
