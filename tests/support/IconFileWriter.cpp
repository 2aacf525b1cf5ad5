/*
 * Builds icon files in memory: an entry maker produces one image with its directory claims, and
 * iconFile puts the directory in front of all the images and works out where each one lands. The
 * seeds are made the same way, and the damaged ones are patched or cut after the file is complete.
 */
#include "tests/support/IconFileWriter.h"

#include "tests/support/ImageFileWriter.h"

namespace testsupport {

namespace {

void put16(Bytes& out, uint32_t value)
{
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

void put32(Bytes& out, uint32_t value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

// The field is one byte, so 256 is stored as 0; larger sides end up as 0 too.
uint8_t directorySize(uint32_t side)
{
    return side >= 256 ? 0 : uint8_t(side);
}

} // namespace

IconEntry bitmapIconEntry(uint32_t width, uint32_t height, uint32_t rgba, uint16_t bits)
{
    IconEntry entry;
    entry.width = directorySize(width);
    entry.height = directorySize(height);
    entry.bitCount = bits;
    Bytes& out = entry.image;
    put32(out, 40);
    put32(out, width);
    // The header's height counts the colour rows and the mask rows together, so a 16-pixel icon
    // says 32.
    put32(out, height * 2);
    put16(out, 1);
    put16(out, bits);
    put32(out, 0);  // uncompressed
    // Mask rows hold one bit per pixel, padded to four bytes: width 16 gives 4 bytes, width 48
    // gives 8.
    const uint32_t maskRow = ((width + 31) / 32) * 4;
    put32(out, width * height * 4 + maskRow * height);
    for (int i = 0; i < 4; ++i)
        put32(out, 0);
    // All pixels are equal, so the bottom-up row order needs no handling here.
    for (uint32_t i = 0; i < width * height; ++i) {
        out.push_back(uint8_t(rgba >> 8));   // blue
        out.push_back(uint8_t(rgba >> 16));  // green
        out.push_back(uint8_t(rgba >> 24));  // red
        out.push_back(uint8_t(rgba));        // alpha
    }
    // A mask of zeros hides nothing, which leaves transparency to the alpha bytes.
    out.insert(out.end(), size_t(maskRow) * height, 0);
    return entry;
}

IconEntry pngIconEntry(uint32_t width, uint32_t height, uint32_t rgba)
{
    IconEntry entry;
    entry.width = directorySize(width);
    entry.height = directorySize(height);
    const std::string png = writePng(width, height, solidRgba(width, height, rgba));
    entry.image.assign(png.begin(), png.end());
    return entry;
}

Bytes iconFile(const std::vector<IconEntry>& entries)
{
    Bytes out;
    put16(out, 0);
    put16(out, 1);
    put16(out, uint32_t(entries.size()));
    // Images start behind the 6-byte header and the 16-byte entries, at 54 for three icons, and
    // each entry moves the offset on by its image size. The images must therefore be appended in
    // directory order.
    uint32_t offset = uint32_t(6 + 16 * entries.size());
    for (const IconEntry& entry : entries) {
        out.push_back(entry.width);
        out.push_back(entry.height);
        out.push_back(0);
        out.push_back(0);
        put16(out, 1);
        put16(out, entry.bitCount);
        put32(out, uint32_t(entry.image.size()));
        put32(out, offset);
        offset += uint32_t(entry.image.size());
    }
    for (const IconEntry& entry : entries)
        out.insert(out.end(), entry.image.begin(), entry.image.end());
    return out;
}

std::vector<IconSeed> iconFuzzSeeds()
{
    std::vector<IconSeed> seeds;
    seeds.push_back({"bitmaps_16_32_48",
                     iconFile({bitmapIconEntry(16, 16, 0xFF0000FF), bitmapIconEntry(32, 32, 0x00FF00FF),
                               bitmapIconEntry(48, 48, 0x0000FFFF)}),
                     true});
    seeds.push_back({"png_and_bitmap", iconFile({pngIconEntry(32, 32, 0x80808080), bitmapIconEntry(16, 16, 0xFFFFFFFF)}),
                     true});
    seeds.push_back({"only_8_bit", iconFile({bitmapIconEntry(32, 32, 0xFFFFFFFF, 8)}), false});
    Bytes offsetPastEnd = iconFile({bitmapIconEntry(16, 16, 0xFFFFFFFF)});
    // The offset is the last word of the first 16-byte entry. It now equals the file size, one
    // past the last byte.
    writeU32(offsetPastEnd, 6 + 12, uint32_t(offsetPastEnd.size()));
    seeds.push_back({"offset_past_end", offsetPastEnd, false});
    Bytes truncated = iconFile({pngIconEntry(32, 32, 0xFFFFFFFF)});
    // Twenty bytes are the 12-byte IEND chunk plus the Adler-32 and the CRC that close IDAT. The
    // directory still claims the full size.
    truncated.resize(truncated.size() - 20);
    seeds.push_back({"truncated_png", truncated, false});
    return seeds;
}

} // namespace testsupport
