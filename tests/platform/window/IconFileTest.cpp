/*
 * Checks that icon files decode to RGBA pixels and that bad ones are turned down. The decoding
 * tests build files in memory from the support library's entries, pass them through decode and
 * read the result back with pixel. The window test goes by way of files on disk instead, since
 * setIconFromFile takes a path. The seed test runs a shared list of inputs through the same
 * decoder and can also write them out as a fuzzing corpus.
 */
#include "platform/window/Window.h"

#include "tests/support/IconFileWriter.h"
#include "tests/support/PlatformTestEnv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace {

using testsupport::Bytes;
using testsupport::iconFile;

bool decode(const Bytes& bytes, platform::IconImage& image)
{
    return platform::decodeIconFile(bytes.data(), bytes.size(), image);
}

// Packs a pixel as 0xRRGGBBAA, the form in which the tests write their colours. Rows run from the
// top with no padding: in a 32 by 32 image, pixel (31, 31) starts at byte (31 * 32 + 31) * 4 =
// 4092.
uint32_t pixel(const platform::IconImage& image, int x, int y)
{
    const uint8_t* p = image.rgba.data() + (size_t(y) * size_t(image.width) + size_t(x)) * 4;
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

TEST(IconFile, TheEntryNearest32IsChosenFromBitmapsAndPngs)
{
    const struct {
        const char* name;
        std::vector<testsupport::IconEntry> entries;
        int size;
        uint32_t colour;
    } cases[] = {
        {"bitmaps",
         {testsupport::bitmapIconEntry(16, 16, 0xFF0000FF), testsupport::bitmapIconEntry(32, 32, 0x00FF00FF),
          testsupport::bitmapIconEntry(48, 48, 0x0000FFFF)},
         32, 0x00FF00FF},
        {"a PNG among bitmaps",
         {testsupport::bitmapIconEntry(16, 16, 0xFF0000FF), testsupport::pngIconEntry(32, 32, 0x12345678)}, 32,
         0x12345678},
        {"only larger ones", {testsupport::pngIconEntry(64, 64, 0x11223344), testsupport::bitmapIconEntry(48, 48, 0x556677FF)},
         48, 0x556677FF},
        {"the 32 is 8-bit, so passed over",
         {testsupport::bitmapIconEntry(32, 32, 0xFFFFFFFF, 8), testsupport::bitmapIconEntry(16, 16, 0xABCDEFFF)}, 16,
         0xABCDEFFF},
        {"a bitmap without alpha shows opaque", {testsupport::bitmapIconEntry(8, 8, 0x10203000)}, 8, 0x102030FF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::IconImage image;
        ASSERT_TRUE(decode(iconFile(c.entries), image));
        EXPECT_EQ(image.width, c.size);
        EXPECT_EQ(image.height, c.size);
        ASSERT_EQ(image.rgba.size(), size_t(c.size) * size_t(c.size) * 4);
        // The entries are of one colour, so two opposite corners show both that the right entry
        // was taken and that its pixels reach the end of the buffer.
        EXPECT_EQ(pixel(image, 0, 0), c.colour);
        EXPECT_EQ(pixel(image, c.size - 1, c.size - 1), c.colour);
    }
}

TEST(IconFile, BitmapRowsAreStoredBottomUp)
{
    // The image begins with a 40-byte bitmap header, and its pixels are stored blue, green, red,
    // alpha. Byte 40 + 2 is therefore the red of the first stored pixel, which must come out at
    // (0, 1), not (0, 0).
    testsupport::IconEntry entry = testsupport::bitmapIconEntry(2, 2, 0x000000FF);
    // The first stored row is the bottom one: make its first pixel red.
    entry.image[40 + 2] = 0xFF;
    platform::IconImage image;
    ASSERT_TRUE(decode(iconFile({entry}), image));
    EXPECT_EQ(pixel(image, 0, 1), 0xFF0000FFu);
    EXPECT_EQ(pixel(image, 0, 0), 0x000000FFu);
}

TEST(IconFile, MalformedFilesAreRefused)
{
    const Bytes good = iconFile({testsupport::bitmapIconEntry(16, 16, 0xFFFFFFFF)});
    // Overwrites four bytes in a copy of the good file, so that a case breaks one field. The file
    // header takes 6 bytes and the single entry 16, which puts the entry's size at 6 + 8, its
    // offset at 6 + 12 and the bitmap header at 22.
    const auto with = [&](size_t offset, uint32_t value) {
        Bytes bytes = good;
        testsupport::writeU32(bytes, offset, value);
        return bytes;
    };
    Bytes cursor = good;
    cursor[2] = 2;  // a cursor file
    // The entry count is the 16-bit number at bytes 4 and 5, so this claims 65535 entries where
    // the file has one.
    Bytes countBeyond = good;
    countBeyond[4] = 0xFF;
    countBeyond[5] = 0xFF;
    Bytes truncated = good;
    truncated.resize(good.size() - 1);
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"empty", {}},
        {"header only", Bytes(good.begin(), good.begin() + 6)},
        {"a cursor", cursor},
        {"more entries than the file holds", countBeyond},
        {"an offset past the end", with(6 + 12, uint32_t(good.size()))},
        {"a size past the end", with(6 + 8, uint32_t(good.size()))},
        {"a huge offset", with(6 + 12, 0xFFFFFFF0u)},
        {"pixels cut short", truncated},
        {"a width beyond 256", with(22 + 4, 4096)},
        {"a negative height", with(22 + 8, 0xFFFFFFE0u)},
        {"a header size beyond the entry", with(22, 0x10000000)},
        {"compressed", with(22 + 16, 3)},
    };
    for (const auto& c : cases) {
        platform::IconImage image;
        EXPECT_FALSE(decode(c.bytes, image)) << c.name;
    }
}

TEST(IconFile, ABadFileKeepsTheWindowsIcon)
{
    testsupport::TempFolder folder;
    platform::Window window;
    platform::WindowDesc desc;
    desc.visible = false;
    ASSERT_TRUE(window.create(desc)) << window.lastError();
    ASSERT_TRUE(testsupport::writeFile(folder / "good.ico", [] {
        const Bytes b = iconFile({testsupport::pngIconEntry(32, 32, 0xFFFFFFFF)});
        return std::string(b.begin(), b.end());
    }()));
    ASSERT_TRUE(testsupport::writeFile(folder / "bad.ico", "not an icon"));
    EXPECT_TRUE(window.setIconFromFile(folder / "good.ico"));
    EXPECT_FALSE(window.setIconFromFile(folder / "bad.ico"));
    EXPECT_FALSE(window.setIconFromFile(folder / "missing.ico"));
    // Closing the window makes even the file that was accepted above fail, so the last check is
    // about the window and not the file.
    window.destroy();
    EXPECT_FALSE(window.setIconFromFile(folder / "good.ico")) << "no window";
}

// The corpus in fuzz/corpus/IconFile is written by this test when ICON_FILE_FUZZ_SEED_DIR
// names a folder; every run checks that each seed decodes or is refused as it says.
TEST(IconFileFuzzSeeds, DecodeAsExpected)
{
    const char* folder = std::getenv("ICON_FILE_FUZZ_SEED_DIR");
    for (const testsupport::IconSeed& seed : testsupport::iconFuzzSeeds()) {
        platform::IconImage image;
        EXPECT_EQ(decode(seed.bytes, image), seed.decodes) << seed.fileName;
        if (folder) {
            // Binary mode keeps the bytes as they are. The stream does not create the folder, so a
            // missing one fails the check on out below.
            std::ofstream out(std::string(folder) + "/" + seed.fileName, std::ios::binary);
            out.write(reinterpret_cast<const char*>(seed.bytes.data()), std::streamsize(seed.bytes.size()));
            EXPECT_TRUE(out.good());
        }
    }
}

} // namespace
