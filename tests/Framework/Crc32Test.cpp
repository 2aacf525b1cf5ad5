/*
 * Compares Crc32 with known values, with itself when a buffer is fed in two parts, and with zlib's
 * crc32 on random bytes. The first argument is the checksum so far, 0 to begin with, so a result
 * can be passed back in to continue.
 */
#include "Framework/Crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

TEST(Crc32, KnownValues)
{
    EXPECT_EQ(Crc32(0, "abc", 3), 0x352441C2u);
    EXPECT_EQ(Crc32(0, "123456789", 9), 0xCBF43926u);
    EXPECT_EQ(Crc32(0, "", 0), 0u);
    EXPECT_EQ(Crc32(0x12345678, "", 0), 0x12345678u) << "no bytes leave the previous value";
}

TEST(Crc32, NullBufferGivesZero)
{
    EXPECT_EQ(Crc32(0, nullptr, 0), 0u);
    EXPECT_EQ(Crc32(0, nullptr, 100), 0u);
    // A null buffer drops the previous value, while an empty buffer that is not null keeps it. The
    // length of 7 must not cause a read.
    EXPECT_EQ(Crc32(0xDEADBEEF, nullptr, 7), 0u);
}

TEST(Crc32, ContinuingEqualsTheWholeBuffer)
{
    const char text[] = "The quick brown fox jumps over the lazy dog";
    const size_t n = std::strlen(text);
    const uint32_t whole = Crc32(0, text, n);
    EXPECT_EQ(whole, 0x414FA339u);
    for (size_t cut = 0; cut <= n; ++cut)
        EXPECT_EQ(Crc32(Crc32(0, text, cut), text + cut, n - cut), whole) << "cut at " << cut;
}

TEST(Crc32, MatchesZlibOnRandomBuffers)
{
    std::mt19937 random(20240611);
    // Lengths around the eight-byte passes and a few larger ones, at odd alignments.
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 40; ++n)
        lengths.push_back(n);
    lengths.insert(lengths.end(), {63, 64, 65, 255, 1000, 4097, 65536 + 3});
    // The largest offset plus the largest length is 7 + 65539 = 65546, which fits in these 65552
    // bytes.
    std::vector<uint8_t> bytes(65536 + 16);
    for (size_t n : lengths) {
        for (auto& b : bytes)
            b = uint8_t(random());
        const size_t offset = random() % 8;
        // Lengths divisible by three start afresh; the others continue from a random previous
        // value.
        const uint32_t previous = (n % 3 == 0) ? 0u : uint32_t(random());
        const uint32_t expected = uint32_t(crc32(previous, bytes.data() + offset, uInt(n)));
        EXPECT_EQ(Crc32(previous, bytes.data() + offset, n), expected) << "length " << n;
    }
}

} // namespace
