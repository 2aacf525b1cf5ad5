/*
 * Serialises pixels into DDS, PNG, TGA, BMP and JPEG byte strings using small little- and
 * big-endian appenders. Callers of the DDS part fill or alter a header, turn it into bytes and
 * append the image data themselves, while the other writers return whole files. Pixel input is
 * four bytes per pixel, and the PNG, TGA and BMP writers index it by width and height, so it must
 * hold width * height * 4 bytes.
 */
#include "tests/support/ImageFileWriter.h"

#include <stb/stb_image_write.h>

namespace testsupport {

namespace {

void put8(std::string& s, uint32_t v) { s.push_back(static_cast<char>(v & 0xFF)); }
void put16(std::string& s, uint32_t v)
{
    put8(s, v);
    put8(s, v >> 8);
}
void put32(std::string& s, uint32_t v)
{
    put16(s, v);
    put16(s, v >> 16);
}
void put32BigEndian(std::string& s, uint32_t v)
{
    put8(s, v >> 24);
    put8(s, v >> 16);
    put8(s, v >> 8);
    put8(s, v);
}

// The bitwise, reflected CRC-32 that PNG uses. The term 0u - (crc & 1u) is all ones when the low
// bit is set and zero otherwise, so the polynomial is mixed in without a branch.
uint32_t crc32(const std::string& bytes)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : bytes) {
        crc ^= c;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void pngChunk(std::string& png, const char* type, const std::string& data)
{
    // The length counts the data alone, while the CRC covers the four type letters as well, so the
    // two are taken from different strings.
    put32BigEndian(png, static_cast<uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    png += body;
    put32BigEndian(png, crc32(body));
}

} // namespace

// Reads four characters of fourCC, so shorter text is not allowed.
DdsHeader DdsHeader::dxt(uint32_t width, uint32_t height, const char* fourCC, uint32_t levels)
{
    DdsHeader h;
    h.width = width;
    h.height = height;
    h.formatFlags = 0x4;
    // The first letter goes in the low byte, so "DXT1" becomes 0x31545844 and put32 writes the
    // letters back in reading order.
    h.fourCC = uint32_t(uint8_t(fourCC[0])) | uint32_t(uint8_t(fourCC[1])) << 8 | uint32_t(uint8_t(fourCC[2])) << 16 |
               uint32_t(uint8_t(fourCC[3])) << 24;
    // A single level leaves both the mip flag and the count unset; more levels also mark the
    // surface as complex and mipmapped.
    if (levels > 1) {
        h.flags |= 0x20000;
        h.mipCount = levels;
        h.caps |= 0x400008;
    }
    return h;
}

DdsHeader DdsHeader::masked(uint32_t width, uint32_t height, uint32_t bits, uint32_t red, uint32_t green,
                            uint32_t blue, uint32_t alpha, uint32_t levels)
{
    DdsHeader h;
    h.width = width;
    h.height = height;
    h.formatFlags = 0x40 | (alpha ? 0x1 : 0);
    h.bitCount = bits;
    h.redMask = red;
    h.greenMask = green;
    h.blueMask = blue;
    h.alphaMask = alpha;
    h.flags |= 0x8;
    // Bytes per row without padding: 2 pixels of 16 bits give 4.
    h.pitch = width * bits / 8;
    if (levels > 1) {
        h.flags |= 0x20000;
        h.mipCount = levels;
        h.caps |= 0x400008;
    }
    return h;
}

// Changes the header alone. The caller appends six faces, each with all its levels.
DdsHeader& DdsHeader::cube()
{
    caps |= 0x8;
    caps2 |= 0x200 | 0xFC00;
    return *this;
}

// Fields go out as they stand, unchecked, so a test can change any of them first. Counting the
// reserved words there are 31 words, which with the magic makes 128 bytes.
std::string DdsHeader::bytes() const
{
    std::string s = "DDS ";
    put32(s, size);
    put32(s, flags);
    put32(s, height);
    put32(s, width);
    put32(s, pitch);
    put32(s, depth);
    put32(s, mipCount);
    for (int i = 0; i < 11; ++i)
        put32(s, 0);
    put32(s, formatSize);
    put32(s, formatFlags);
    put32(s, fourCC);
    put32(s, bitCount);
    put32(s, redMask);
    put32(s, greenMask);
    put32(s, blueMask);
    put32(s, alphaMask);
    put32(s, caps);
    put32(s, caps2);
    put32(s, 0);
    put32(s, 0);
    put32(s, 0);
    return s;
}

// Index 0 picks the first colour in either block mode, so black, where both endpoints are 0,
// decodes right as well. 0xF800 gets 0xF7FF as its second endpoint.
std::string dxt1SolidBlock(uint16_t colour565)
{
    std::string s;
    put16(s, colour565);
    put16(s, colour565 == 0 ? 0 : colour565 - 1); // c0 > c1: the four-colour mode
    put32(s, 0);
    return s;
}

// Sixteen bytes: two equal alpha endpoints, 6 bytes of zero indices that pick the first one, then
// the 8-byte colour block.
std::string dxt5SolidBlock(uint16_t colour565, uint8_t alpha)
{
    std::string s;
    put8(s, alpha);
    put8(s, alpha);
    for (int i = 0; i < 6; ++i)
        put8(s, 0);
    return s + dxt1SolidBlock(colour565);
}

std::string bgraBytes(const std::vector<uint8_t>& rgba)
{
    std::string s;
    // Bytes after the last whole pixel are dropped.
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
        put8(s, rgba[i + 2]);
        put8(s, rgba[i + 1]);
        put8(s, rgba[i]);
        put8(s, rgba[i + 3]);
    }
    return s;
}

std::string writePng(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba, bool alpha)
{
    // Filter byte 0 per row, then the pixels; zlib stream of stored blocks.
    std::string raw;
    for (uint32_t y = 0; y < height; ++y) {
        raw.push_back('\0');
        for (uint32_t x = 0; x < width; ++x)
            for (int c = 0; c < (alpha ? 4 : 3); ++c)
                raw.push_back(static_cast<char>(rgba[(size_t(y) * width + x) * 4 + c]));
    }
    // The two zlib header bytes read as 0x7801, a multiple of 31 as the format demands.
    std::string z = "\x78\x01";
    size_t at = 0;
    // A stored block holds at most 65535 bytes. A 100x200 RGBA image has 200 rows of 401 bytes,
    // 80200 in all, split into 65535 and 14665, with the final flag on the second. The loop runs
    // at least once, so empty data still gets its final block.
    do {
        const size_t n = std::min<size_t>(65535, raw.size() - at);
        put8(z, at + n == raw.size() ? 1 : 0);
        put16(z, static_cast<uint32_t>(n));
        put16(z, static_cast<uint32_t>(~n & 0xFFFF));
        z.append(raw, at, n);
        at += n;
    } while (at < raw.size());
    // Adler-32 over the unpacked rows, filter bytes included; unlike the block lengths it is
    // stored big-endian.
    uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    put32BigEndian(z, (b << 16) | a);

    std::string png = "\x89PNG\r\n\x1A\n";
    std::string header;
    put32BigEndian(header, width);
    put32BigEndian(header, height);
    // Bit depth 8, then colour type 6 (RGBA) or 2 (RGB), followed by zeros for compression, filter
    // and no interlace.
    header += std::string{8, char(alpha ? 6 : 2), 0, 0, 0};
    pngChunk(png, "IHDR", header);
    pngChunk(png, "IDAT", z);
    pngChunk(png, "IEND", "");
    return png;
}

std::string writeTga(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba, uint32_t bits, bool topDown)
{
    std::string s;
    put8(s, 0); // no identification field
    put8(s, 0); // no colour map
    put8(s, 2); // uncompressed true colour
    for (int i = 0; i < 5; ++i)
        put8(s, 0);
    put16(s, 0);
    put16(s, 0);
    put16(s, width);
    put16(s, height);
    put8(s, bits);
    // The descriptor gives the number of alpha bits and, with 0x20, a top-left origin; it has to
    // agree with the row order chosen below.
    put8(s, (bits == 32 ? 8 : 0) | (topDown ? 0x20 : 0));
    for (uint32_t row = 0; row < height; ++row) {
        const uint32_t y = topDown ? row : height - 1 - row;
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
            put8(s, p[2]);
            put8(s, p[1]);
            put8(s, p[0]);
            if (bits == 32)
                put8(s, p[3]);
        }
    }
    return s;
}

std::string writeBmp(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba)
{
    // Rounds three bytes per pixel up to a multiple of four: width 2 needs 6 and takes 8, so a 2x2
    // file has 54 + 16 = 70 bytes.
    const uint32_t rowBytes = (width * 3 + 3) & ~3u;
    std::string s = "BM";
    put32(s, 54 + rowBytes * height);
    put32(s, 0);
    // Pixels start behind the 14-byte file header and the 40-byte info header.
    put32(s, 54);
    put32(s, 40);
    put32(s, width);
    put32(s, height);
    put16(s, 1);
    put16(s, 24);
    put32(s, 0);
    put32(s, rowBytes * height);
    put32(s, 2835);
    put32(s, 2835);
    put32(s, 0);
    put32(s, 0);
    for (uint32_t row = 0; row < height; ++row) {
        const uint32_t y = height - 1 - row;
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
            put8(s, p[2]);
            put8(s, p[1]);
            put8(s, p[0]);
        }
        for (uint32_t pad = width * 3; pad < rowBytes; ++pad)
            put8(s, 0);
    }
    return s;
}

std::string writeJpeg(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba, int quality)
{
    std::string out;
    // The encoder may hand over its output in several pieces, so the callback appends. It captures
    // nothing, as it must convert to a plain function pointer, and reaches `out` through the
    // context.
    auto append = [](void* context, void* data, int size) {
        static_cast<std::string*>(context)->append(static_cast<const char*>(data), size_t(size));
    };
    stbi_write_jpg_to_func(append, &out, int(width), int(height), 4, rgba.data(), quality);
    return out;
}

// Red is the top byte: 0x336699FF gives 0x33, 0x66, 0x99 and alpha 0xFF.
std::vector<uint8_t> solidRgba(uint32_t width, uint32_t height, uint32_t rgba)
{
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = uint8_t(rgba >> 24);
        pixels[i + 1] = uint8_t(rgba >> 16);
        pixels[i + 2] = uint8_t(rgba >> 8);
        pixels[i + 3] = uint8_t(rgba);
    }
    return pixels;
}

} // namespace testsupport
