// The texture loader's CPU side: decoding every file kind, pixel layouts,
// DXT blocks, resizing, mip chains and the resolution of D3DX's defaults.
#include "platform/gpu/Image.h"

#include "tests/support/ImageFileWriter.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>
#include <string>

using namespace platform::gpu;
using testsupport::DdsHeader;

namespace {

namespace fmt = imageFormat;

// 2 x 2: red, green / blue, white at half alpha.
const std::vector<uint8_t> quad = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128};

// A failed decode is reported with the decoder's message, but the test goes on. ASSERT_TRUE cannot
// be used here, because it returns without a value and this function has to return an image.
FileImage decode(const std::string& bytes)
{
    FileImage image;
    std::string error;
    EXPECT_TRUE(decodeImageFile(bytes.data(), bytes.size(), image, error)) << error;
    return image;
}

// A FileImage states its size for level 0 only, so the extents of smaller levels are derived with
// mipExtent: level 1 of an 8 x 8 file is unpacked as 4 x 4.
RgbaImage rgbaOf(const FileImage& image, uint32_t face = 0, uint32_t level = 0)
{
    RgbaImage out;
    unpackPixels(image.format, image.surface(face, level).data(), mipExtent(image.width, level),
                 mipExtent(image.height, level), out);
    return out;
}

// Rows are packed without padding, top row first, four bytes R, G, B, A to a texel. In an image 2
// wide, texel (1, 1) starts at byte (1 * 2 + 1) * 4 = 12. Nothing checks the coordinates, so they
// must lie inside the image.
std::vector<uint8_t> pixel(const RgbaImage& image, uint32_t x, uint32_t y)
{
    const uint8_t* p = &image.pixels[(size_t(y) * image.width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

void expectNear(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want, int tolerance,
                const std::string& what)
{
    // The size check guards the indexing below. Its failure leaves this helper only; the calling
    // test carries on.
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_LE(std::abs(int(got[i]) - int(want[i])), tolerance) << what << " channel " << i;
}

// A DXT1 image of 8 x 8 whose four blocks are red, green, blue and white.
std::string dxt1Quadrants(uint32_t levels = 1)
{
    std::string bytes = DdsHeader::dxt(8, 8, "DXT1", levels).bytes();
    // One 5-6-5 colour per block: the top five bits are red, the middle six green, the low five
    // blue. Blocks run left to right and then down, so the quadrants are red and green above, blue
    // and white below.
    bytes += testsupport::dxt1SolidBlock(0xF800) + testsupport::dxt1SolidBlock(0x07E0) +
             testsupport::dxt1SolidBlock(0x001F) + testsupport::dxt1SolidBlock(0xFFFF);
    // 0x7BEF is a mid grey: 15 of 31 in red and blue, 31 of 63 in green, which expands to 123,
    // 125, 123. It differs from every quadrant, so a test can tell this stored level from one
    // computed from level 0.
    if (levels > 1)
        bytes += testsupport::dxt1SolidBlock(0x7BEF); // 4 x 4
    // The last two levels are added together, so the data matches the header for 1, 2 or 4 levels.
    // With 3 the file would hold one block more than it announces.
    if (levels > 2)
        bytes += testsupport::dxt1SolidBlock(0x7BEF) + testsupport::dxt1SolidBlock(0x7BEF); // 2 x 2, 1 x 1
    return bytes;
}

} // namespace

TEST(ImageDecode, Dxt1KeepsItsBlocksAndDecodesToTheirColours)
{
    const std::string file = dxt1Quadrants();
    const FileImage image = decode(file);
    EXPECT_EQ(image.fileFormat, ImageFileFormat::Dds);
    EXPECT_EQ(image.format, fmt::Dxt1);
    EXPECT_EQ(image.width, 8u);
    EXPECT_EQ(image.levels, 1u);
    ASSERT_EQ(image.surfaces.size(), 1u);
    // DXT data stays compressed: the surface must equal the file's bytes after the 128-byte
    // header. Unpacking happens only in rgbaOf below.
    EXPECT_EQ(std::string(image.surfaces[0].begin(), image.surfaces[0].end()), file.substr(128));
    const RgbaImage rgba = rgbaOf(image);
    // The four corners fall into four different blocks, so swapped block columns or rows would
    // show up as a wrong colour.
    EXPECT_EQ(pixel(rgba, 0, 0), (std::vector<uint8_t>{255, 0, 0, 255}));
    EXPECT_EQ(pixel(rgba, 7, 0), (std::vector<uint8_t>{0, 255, 0, 255}));
    EXPECT_EQ(pixel(rgba, 0, 7), (std::vector<uint8_t>{0, 0, 255, 255}));
    EXPECT_EQ(pixel(rgba, 7, 7), (std::vector<uint8_t>{255, 255, 255, 255}));
}

// Each case is a file of one texel. The header's bit count, masks and flags must lead to the right
// format, and unpacking the texel must then give the expected channels.
TEST(ImageDecode, DdsMaskedFormatsByTheirMasks)
{
    struct Case {
        DdsHeader header;
        std::string texel;
        uint32_t format;
        std::vector<uint8_t> rgba;
    };
    // The flags replace those that masked() set, which turns a header with a single 0xFF mask into
    // a luminance one. The bit 0x1 is added only when there is an alpha mask, so L8 and A8L8 come
    // from the same helper.
    auto luminance = [](uint32_t bits, uint32_t alpha) {
        DdsHeader h = DdsHeader::masked(1, 1, bits, 0xFF, 0, 0, alpha);
        h.formatFlags = 0x20000 | (alpha ? 0x1 : 0);
        return h;
    };
    DdsHeader alphaOnly = DdsHeader::masked(1, 1, 8, 0, 0, 0, 0xFF);
    // Here the flags declare alpha alone; the colour masks are all zero, and the texel must come
    // out black with its alpha kept.
    alphaOnly.formatFlags = 0x2;
    // Texels are little-endian: bytes 10 20 30 40 read as 0x40302010, so the mask 0xFF0000 picks
    // 0x30 as red. Without an alpha mask alpha reads as 255. Narrow channels are widened to the
    // full range: 0x800F in A4R4G4B4 has alpha 8, which becomes 0x88, and blue 15, which becomes
    // 255. Texels given with an explicit length may contain a zero byte, as 00 7C does; a plain
    // literal would end there.
    const Case cases[] = {
        {DdsHeader::masked(1, 1, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000), "\x10\x20\x30\x40", fmt::A8R8G8B8,
         {0x30, 0x20, 0x10, 0x40}},
        {DdsHeader::masked(1, 1, 32, 0xFF0000, 0xFF00, 0xFF, 0), "\x10\x20\x30\x40", fmt::X8R8G8B8,
         {0x30, 0x20, 0x10, 255}},
        {DdsHeader::masked(1, 1, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000), "\x10\x20\x30\x40", fmt::A8B8G8R8,
         {0x10, 0x20, 0x30, 0x40}},
        {DdsHeader::masked(1, 1, 32, 0xFF, 0xFF00, 0xFF0000, 0), "\x10\x20\x30\x40", fmt::X8B8G8R8,
         {0x10, 0x20, 0x30, 255}},
        {DdsHeader::masked(1, 1, 24, 0xFF0000, 0xFF00, 0xFF, 0), "\x10\x20\x30", fmt::R8G8B8, {0x30, 0x20, 0x10, 255}},
        {DdsHeader::masked(1, 1, 16, 0xF800, 0x7E0, 0x1F, 0), std::string("\x1F\xF8", 2), fmt::R5G6B5,
         {255, 0, 255, 255}},
        {DdsHeader::masked(1, 1, 16, 0x7C00, 0x3E0, 0x1F, 0x8000), std::string("\xE0\x03", 2), fmt::A1R5G5B5,
         {0, 255, 0, 0}},
        {DdsHeader::masked(1, 1, 16, 0x7C00, 0x3E0, 0x1F, 0), std::string("\x00\x7C", 2), fmt::X1R5G5B5,
         {255, 0, 0, 255}},
        {DdsHeader::masked(1, 1, 16, 0xF00, 0xF0, 0xF, 0xF000), std::string("\x0F\x80", 2), fmt::A4R4G4B4,
         {0, 0, 255, 0x88}},
        {DdsHeader::masked(1, 1, 16, 0xF00, 0xF0, 0xF, 0), std::string("\x0F\x80", 2), fmt::X4R4G4B4,
         {0, 0, 255, 255}},
        {luminance(8, 0), "\x80", fmt::L8, {0x80, 0x80, 0x80, 255}},
        {luminance(16, 0xFF00), "\x80\x40", fmt::A8L8, {0x80, 0x80, 0x80, 0x40}},
        {alphaOnly, "\x40", fmt::A8, {0, 0, 0, 0x40}},
    };
    for (const Case& c : cases) {
        const FileImage image = decode(c.header.bytes() + c.texel);
        EXPECT_EQ(image.format, c.format) << c.format;
        EXPECT_EQ(pixel(rgbaOf(image), 0, 0), c.rgba) << c.format;
    }
}

TEST(ImageDecode, DdsMipChainAndCubeFaces)
{
    const FileImage mips = decode(dxt1Quadrants(4));
    EXPECT_EQ(mips.levels, 4u);
    ASSERT_EQ(mips.surfaces.size(), 4u);
    // 8 x 8 texels are 2 x 2 blocks of 8 bytes, hence 32.
    EXPECT_EQ(mips.surfaces[0].size(), 32u);
    EXPECT_EQ(mips.surfaces[3].size(), 8u); // a 1 x 1 level is one block

    // Faces in file order +X, -X, +Y, -Y, +Z, -Z, each with two levels of 2 x 2 and 1 x 1.
    std::string cube = DdsHeader::masked(2, 2, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 2).cube().bytes();
    for (uint32_t face = 0; face < 6; ++face) {
        // The colour word has red in its top byte and alpha in its lowest, so face 3 gets
        // 0x300000FF, a red of 0x30. A distinct red for each face makes a mixed-up face order
        // visible.
        const std::vector<uint8_t> colour = testsupport::solidRgba(2, 2, 0x10000000u * face | 0xFF);
        // Both levels of a face are written before the next face begins. The small level is black,
        // so reading all large levels first would give wrong reds from face 1 on.
        cube += testsupport::bgraBytes(colour) + testsupport::bgraBytes(testsupport::solidRgba(1, 1, 0xFFu));
    }
    const FileImage faces = decode(cube);
    EXPECT_TRUE(faces.cube);
    EXPECT_EQ(faces.levels, 2u);
    ASSERT_EQ(faces.surfaces.size(), 12u);
    for (uint32_t face = 0; face < 6; ++face) {
        EXPECT_EQ(pixel(rgbaOf(faces, face, 0), 1, 1)[0], 0x10 * face) << face;
        EXPECT_EQ(rgbaOf(faces, face, 1).width, 1u);
    }
}

// The source has red and green in its top row and blue and white below. A decoder that forgot to
// flip a bottom-up file would return blue at (0, 0).
TEST(ImageDecode, PngTgaBmpAndJpegRowsTopDown)
{
    // The alpha flag says whether the file kind carries alpha at all; without it the
    // half-transparent white texel must come back opaque.
    struct Case {
        const char* what;
        std::string bytes;
        ImageFileFormat kind;
        uint32_t format;
        int tolerance;
        bool alpha;
    };
    // These kinds are lossless, hence the zero tolerances. The TGA is written in both row orders,
    // and both must decode to the same picture.
    const Case cases[] = {
        {"png", testsupport::writePng(2, 2, quad), ImageFileFormat::Png, fmt::A8R8G8B8, 0, true},
        {"png rgb", testsupport::writePng(2, 2, quad, false), ImageFileFormat::Png, fmt::X8R8G8B8, 0, false},
        {"tga bottom-up", testsupport::writeTga(2, 2, quad), ImageFileFormat::Tga, fmt::A8R8G8B8, 0, true},
        {"tga top-down", testsupport::writeTga(2, 2, quad, 32, true), ImageFileFormat::Tga, fmt::A8R8G8B8, 0, true},
        {"tga 24", testsupport::writeTga(2, 2, quad, 24), ImageFileFormat::Tga, fmt::X8R8G8B8, 0, false},
        {"bmp", testsupport::writeBmp(2, 2, quad), ImageFileFormat::Bmp, fmt::X8R8G8B8, 0, false},
    };
    for (const Case& c : cases) {
        const FileImage image = decode(c.bytes);
        EXPECT_EQ(image.fileFormat, c.kind) << c.what;
        EXPECT_EQ(image.format, c.format) << c.what;
        const RgbaImage rgba = rgbaOf(image);
        expectNear(pixel(rgba, 0, 0), {255, 0, 0, 255}, c.tolerance, c.what);
        expectNear(pixel(rgba, 1, 0), {0, 255, 0, 255}, c.tolerance, c.what);
        expectNear(pixel(rgba, 0, 1), {0, 0, 255, 255}, c.tolerance, c.what);
        // This is the one texel whose alpha is not 255, so it alone tells kept alpha from dropped
        // alpha. The cast is needed because a braced list does not accept a narrowing from int.
        expectNear(pixel(rgba, 1, 1), {255, 255, 255, uint8_t(c.alpha ? 128 : 255)}, c.tolerance, c.what);
    }

    // JPEG is lossy: large flat areas keep their colour.
    std::vector<uint8_t> halves = testsupport::solidRgba(16, 16, 0xFF0000FF);
    // 16 * 8 * 4 is the first byte of row 8. From there on red is cleared and blue set, which
    // leaves the upper half red and the lower half blue, with alpha untouched.
    for (size_t i = 16 * 8 * 4; i < halves.size(); i += 4)
        halves[i] = 0, halves[i + 2] = 255;
    const FileImage jpeg = decode(testsupport::writeJpeg(16, 16, halves));
    EXPECT_EQ(jpeg.fileFormat, ImageFileFormat::Jpg);
    EXPECT_EQ(jpeg.format, fmt::X8R8G8B8);
    // Rows 2 and 13 are well away from the edge between rows 7 and 8, where lossy compression
    // mixes the two colours. A tolerance of 12 covers what remains in the flat areas.
    expectNear(pixel(rgbaOf(jpeg), 8, 2), {255, 0, 0, 255}, 12, "jpeg top");
    expectNear(pixel(rgbaOf(jpeg), 8, 13), {0, 0, 255, 255}, 12, "jpeg bottom");
}

// Each refusal has three parts: the call returns false, the message names the cause, and no
// surface is left in the image.
TEST(ImageDecode, MalformedFilesFailCleanly)
{
    const std::string good = dxt1Quadrants();
    // Starts from a valid 8 x 8 DXT1 file, whose single level takes exactly 32 bytes, and applies
    // one change. The changed field is then the only cause of the refusal.
    auto header = [](auto change) {
        DdsHeader h = DdsHeader::dxt(8, 8, "DXT1");
        change(h);
        return h.bytes() + std::string(32, '\0');
    };
    struct Case {
        const char* what;
        std::string bytes;
        const char* error;
    };
    // The masks are contiguous and cover all 16 bits, but alpha sits in the low four, an order no
    // supported format has. The two bytes of pixel data rule out a complaint about the length.
    std::string wrongMasks = DdsHeader::masked(1, 1, 16, 0xF000, 0xF00, 0xF0, 0xF).bytes() + "xx";
    std::string truncatedPng = testsupport::writePng(4, 4, testsupport::solidRgba(4, 4, 0xFF));
    // A PNG ends with an IEND chunk of 12 bytes, so cutting 20 also reaches into the chunk before
    // it.
    truncatedPng.resize(truncatedPng.size() - 20);
    std::string hugePng = testsupport::writePng(1, 1, quad);
    // The width follows the 8-byte signature and the 4-byte length and 4-byte type of the first
    // chunk, most significant byte first, so byte 16 is its top byte.
    hugePng[16] = 0x7F; // width 0x7F000001
    // The sizes in the messages include the 128-byte header. One 8 x 8 level needs 128 + 32 = 160
    // bytes, four levels 128 + 32 + 8 + 8 + 8 = 184, and a 4 x 4 cube 128 + 6 * 8 = 176. An 8 x 8
    // image has at most four levels, so a count of 5 is refused. The code 0x30315844 spells DX10
    // in file order. The gif text is built from a C string and therefore ends before its first
    // zero byte; the signature is enough for the refusal.
    const Case cases[] = {
        {"empty", "", "no image data"},
        {"short header", good.substr(0, 100), "DDS: the header is cut short"},
        {"header size", header([](DdsHeader& h) { h.size = 100; }), "DDS: wrong header size"},
        {"format size", header([](DdsHeader& h) { h.formatSize = 0; }), "DDS: wrong header size"},
        {"zero width", header([](DdsHeader& h) { h.width = 0; }), "DDS: unsupported size 0 x 8"},
        {"huge", header([](DdsHeader& h) { h.width = 0x7FFFFFFF; }), "DDS: unsupported size 2147483647 x 8"},
        {"many pixels", header([](DdsHeader& h) { h.width = h.height = 16384; }),
         "DDS: unsupported size 16384 x 16384"},
        {"volume", header([](DdsHeader& h) { h.caps2 = 0x200000; }), "DDS: volume textures are not read"},
        {"partial cube", header([](DdsHeader& h) { h.caps2 = 0x200 | 0x400; }),
         "DDS: a cube map without all six faces"},
        {"oblong cube", header([](DdsHeader& h) { h.width = 16, h.cube(); }),
         "DDS: a cube map whose faces are not square"},
        {"mip count", header([](DdsHeader& h) { h.flags |= 0x20000, h.mipCount = 5; }),
         "DDS: 5 mip levels for an image of 8 x 8"},
        {"dx10", header([](DdsHeader& h) { h.fourCC = 0x30315844; }), "DDS: the DX10 header extension is not read"},
        {"fourcc", header([](DdsHeader& h) { h.fourCC = 114; }), "DDS: unsupported four-character code 114"},
        {"palette", header([](DdsHeader& h) { h.formatFlags = 0x20; }), "DDS: palette images are not read"},
        {"masks", wrongMasks, "DDS: unsupported pixel format (16 bits, masks 61440, 3840, 240, 15)"},
        {"no pixels", good.substr(0, 128), "DDS: the pixels need 160 bytes, the file holds 128"},
        {"short pixels", good.substr(0, good.size() - 1), "DDS: the pixels need 160 bytes, the file holds 159"},
        {"short mips", dxt1Quadrants(4).substr(0, 128 + 32 + 8 + 8),
         "DDS: the pixels need 184 bytes, the file holds 176"},
        {"short cube", DdsHeader::dxt(4, 4, "DXT1").cube().bytes() + std::string(40, '\0'),
         "DDS: the pixels need 176 bytes, the file holds 168"},
        {"gif", "GIF89a\x01\x00\x01\x00", "not an image file of a kind that is read"},
        {"noise", "\x01\x02\x03\x04 not an image", "unreadable image file"},
        {"truncated png", truncatedPng, "unreadable image file"},
        {"huge png", hugePng, "unreadable image file"},
    };
    for (const Case& c : cases) {
        FileImage image;
        std::string error;
        EXPECT_FALSE(decodeImageFile(c.bytes.data(), c.bytes.size(), image, error)) << c.what;
        // Only the beginning is compared, so a message may go on after the listed text.
        EXPECT_EQ(error.substr(0, std::string(c.error).size()), c.error) << c.what;
        // The caller must not be handed an image that is partly filled.
        EXPECT_TRUE(image.surfaces.empty()) << c.what;
    }
}

TEST(ImagePixels, EveryFormatRoundTrips)
{
    RgbaImage colours;
    colours.width = 4;
    colours.height = 1;
    // Transparent black, opaque white, red with alpha 136, opaque green. Colour channels are 0 or
    // 255 and so survive any bit depth exactly. The alpha 136 is 8 * 17, which four bits hold
    // without loss, and it lies above the half-way mark for one-bit alpha.
    colours.pixels = {0, 0, 0, 0, 255, 255, 255, 255, 255, 0, 0, 136, 0, 255, 0, 255};
    const uint32_t formats[] = {fmt::A8R8G8B8, fmt::X8R8G8B8, fmt::A8B8G8R8, fmt::X8B8G8R8, fmt::R8G8B8,
                                fmt::R5G6B5,   fmt::X1R5G5B5, fmt::A1R5G5B5, fmt::A4R4G4B4, fmt::X4R4G4B4,
                                fmt::A8,       fmt::L8,       fmt::A8L8};
    for (uint32_t format : formats) {
        std::vector<uint8_t> bytes;
        packPixels(colours, format, bytes);
        // Unpacking reads as many bytes as the format calls for, so a wrong size has to stop the
        // test before that.
        ASSERT_EQ(bytes.size(), imageLevelBytes(format, 4, 1)) << format;
        RgbaImage back;
        unpackPixels(format, bytes.data(), 4, 1, back);
        for (uint32_t x = 0; x < 4; ++x) {
            // The expectation starts as the source texel and loses, step by step, what the format
            // cannot store.
            std::vector<uint8_t> want = pixel(colours, x, 0);
            const bool hasAlpha = format == fmt::A8R8G8B8 || format == fmt::A8B8G8R8 || format == fmt::A1R5G5B5 ||
                                  format == fmt::A4R4G4B4 || format == fmt::A8 || format == fmt::A8L8;
            if (!hasAlpha)
                want[3] = 255;
            // One bit of alpha is set from 128 upwards, so 136 comes back as 255.
            if (format == fmt::A1R5G5B5)
                want[3] = want[3] >= 128 ? 255 : 0;
            // A8 stores no colour, and unpacking fills in black.
            if (format == fmt::A8)
                want[0] = want[1] = want[2] = 0;
            if (format == fmt::L8 || format == fmt::A8L8) {
                // The weights add up to 1, so white stays 255. Red gives 0.2125 * 255 = 54.2,
                // stored as 54, and green 182.4, stored as 182. Adding 0.5 makes the cast round
                // instead of cutting off.
                const uint8_t l = uint8_t(0.2125f * want[0] + 0.7154f * want[1] + 0.0721f * want[2] + 0.5f);
                want[0] = want[1] = want[2] = l;
            }
            EXPECT_EQ(pixel(back, x, 0), want) << "format " << format << " pixel " << x;
        }
    }
    // A8R8G8B8 is B, G, R, A in memory; R5G6B5 puts red in the high bits.
    std::vector<uint8_t> bytes;
    packPixels(colours, fmt::A8R8G8B8, bytes);
    // Bytes 8 to 11 are the third texel, red with alpha 136.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 8, bytes.begin() + 12), (std::vector<uint8_t>{0, 0, 255, 136}));
    packPixels(colours, fmt::R5G6B5, bytes);
    // At two bytes a texel the same red one starts at byte 4. The low byte comes first, so 00 F8
    // reads as 0xF800.
    EXPECT_EQ(bytes[4] | bytes[5] << 8, 0xF800);
}

TEST(ImagePixels, DxtBlocksEncodeAndDecode)
{
    // A gradient with an alpha ramp over 8 x 4 texels, two blocks.
    RgbaImage ramp;
    ramp.width = 8;
    ramp.height = 4;
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 8; ++x) {
            // Red rises from 0 to 224 along x while green falls, and alpha takes 0, 85, 170 and
            // 255 down the rows. Each block therefore sees four colours on a straight line and all
            // four alphas.
            const uint8_t v = uint8_t(x * 32);
            ramp.pixels.insert(ramp.pixels.end(), {v, uint8_t(255 - v), 64, uint8_t(y * 85)});
        }
    // A negative tolerance marks the format with one-bit alpha, which is compared exactly.
    struct Case {
        uint32_t format;
        int alphaTolerance;
    };
    // The tolerances are half a step, rounded up. Four-bit alpha has steps of 17, so it is off by
    // at most 8.5. DXT5 spreads eight values over a range of up to 255, about 36.4 apart, so at
    // most 18.2.
    for (const Case c : {Case{fmt::Dxt1, -1}, Case{fmt::Dxt3, 9}, Case{fmt::Dxt5, 19}}) {
        std::vector<uint8_t> blocks;
        packPixels(ramp, c.format, blocks);
        // Two blocks: 8 bytes each in DXT1, 16 each in the formats with a separate alpha part.
        ASSERT_EQ(blocks.size(), c.format == fmt::Dxt1 ? 16u : 32u);
        RgbaImage back;
        unpackPixels(c.format, blocks.data(), 8, 4, back);
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 8; ++x) {
                const std::vector<uint8_t> got = pixel(back, x, y), want = pixel(ramp, x, y);
                for (int k = 0; k < 3; ++k) {
                    // A DXT1 texel below half alpha is stored as transparent and loses its colour,
                    // so rows 0 and 1 are left out. A block with such texels has only three
                    // colours: columns 0, 32, 64, 96 can then be fitted by 0, 48, 96, which is 16
                    // off before the rounding to 5-6-5. The limit of 24 leaves room for both.
                    if (c.format != fmt::Dxt1 || want[3] >= 128) {
                        EXPECT_LE(std::abs(got[k] - want[k]), 24) << c.format << " " << x << "," << y;
                    }
                }
                if (c.alphaTolerance >= 0)
                    EXPECT_LE(std::abs(got[3] - want[3]), c.alphaTolerance) << c.format << " " << x << "," << y;
                else
                    EXPECT_EQ(got[3], want[3] >= 128 ? 255 : 0) << x << "," << y; // DXT1: one-bit alpha
            }
    }
    // A partial block (3 x 2) decodes only its own texels; a solid one keeps its colour.
    RgbaImage small;
    small.width = 3;
    small.height = 2;
    small.pixels.assign(3 * 2 * 4, 0);
    // Sets red and alpha only, which makes all six texels opaque red.
    for (size_t i = 0; i < small.pixels.size(); i += 4)
        small.pixels[i] = 255, small.pixels[i + 3] = 255;
    std::vector<uint8_t> block;
    packPixels(small, fmt::Dxt1, block);
    // Even 3 x 2 texels occupy a whole block.
    ASSERT_EQ(block.size(), 8u);
    RgbaImage back;
    unpackPixels(fmt::Dxt1, block.data(), 3, 2, back);
    // Comparing the whole vector also checks its length: 24 bytes, with nothing from the block's
    // unused texels. Pure red is exact in 5-6-5, so no tolerance is needed.
    EXPECT_EQ(back.pixels, small.pixels);
}

TEST(ImageFilter, TriangleShrinksOfAnyRatio)
{
    // The image library's triangle filter aborts on many shrinking ratios (7 to 5 already);
    // a shrinking axis averages instead, a growing one keeps the triangle filter. A flat
    // image stays flat either way.
    struct Case {
        uint32_t width, height, toWidth, toHeight;
    };
    // The ratios cover each axis shrinking alone, one axis shrinking while the other grows (7 to 5
    // beside 9 to 12), a very wide image, and a height reduced to a single row.
    const Case cases[] = {{7, 1, 5, 1}, {1, 7, 1, 5}, {7, 9, 5, 12}, {9732, 2, 8192, 2}, {300, 3, 211, 1}};
    for (const Case& c : cases) {
        // Puts the source size into each failure message of this round.
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        RgbaImage flat;
        flat.width = c.width;
        flat.height = c.height;
        flat.pixels.assign(size_t(c.width) * c.height * 4, 77);
        const RgbaImage out = resizeImage(flat, c.toWidth, c.toHeight, imageFilter::Triangle);
        ASSERT_EQ(out.width, c.toWidth);
        ASSERT_EQ(out.pixels.size(), size_t(c.toWidth) * c.toHeight * 4);
        // The comparison is exact in all four channels. Filter weights that do not add up to one,
        // or rounding that drifts, would move some texel away from 77.
        EXPECT_TRUE(std::all_of(out.pixels.begin(), out.pixels.end(), [](uint8_t v) { return v == 77; }));
    }
}

TEST(ImageFilter, ResizeAndMipFilters)
{
    RgbaImage source;
    source.width = 2;
    source.height = 2;
    source.pixels = quad;
    // Without a filter texels are copied one to one from the top left corner: the second source
    // row is cut off, and the third target column has no source.
    const RgbaImage none = resizeImage(source, 3, 1, imageFilter::None);
    EXPECT_EQ(pixel(none, 0, 0), (std::vector<uint8_t>{255, 0, 0, 255}));
    EXPECT_EQ(pixel(none, 1, 0), (std::vector<uint8_t>{0, 255, 0, 255}));
    EXPECT_EQ(pixel(none, 2, 0), (std::vector<uint8_t>{0, 0, 0, 0})); // outside: transparent black

    // Doubling by nearest texel turns each source texel into a 2 x 2 group, so (1, 1) still
    // belongs to (0, 0) and (2, 3) to (1, 1).
    const RgbaImage point = resizeImage(source, 4, 4, imageFilter::Point);
    EXPECT_EQ(pixel(point, 1, 1), pixel(source, 0, 0));
    EXPECT_EQ(pixel(point, 2, 3), pixel(source, 1, 1));

    // Target column x samples the source at (x + 0.5) / 2 - 0.5. Column 0 lands at -0.25 and is
    // held at the edge. Column 1 lands at 0.25, three parts red to one part green: 191.25 and
    // 63.75.
    const RgbaImage linear = resizeImage(source, 4, 2, imageFilter::Linear);
    EXPECT_EQ(pixel(linear, 0, 0), pixel(source, 0, 0)); // edge texels clamp
    expectNear(pixel(linear, 1, 0), {191, 64, 0, 255}, 1, "a quarter of the way");

    const RgbaImage triangle = resizeImage(source, 4, 4, imageFilter::Triangle);
    EXPECT_EQ(triangle.width, 4u);
    // For the triangle filter only the leading colour of a corner is checked, not its exact
    // weights.
    EXPECT_GT(pixel(triangle, 0, 0)[0], 200);
    EXPECT_GT(pixel(triangle, 3, 3)[2], 200);

    const RgbaImage mip = nextMipLevel(source, imageFilter::Box);
    EXPECT_EQ(mip.width, 1u);
    // Red is (255 + 0 + 0 + 255) / 4 = 127.5, rounded up to 128; alpha is (3 * 255 + 128) / 4 =
    // 223.25.
    EXPECT_EQ(pixel(mip, 0, 0), (std::vector<uint8_t>{128, 128, 128, 223})); // means, rounded
    RgbaImage row;
    row.width = 2;
    row.height = 1;
    row.pixels = {0, 0, 0, 0, 255, 255, 255, 255};
    // An image one row high is averaged over two texels, not four. Colour is not weighted by
    // alpha: transparent black and opaque white give 128, where weighting would give 255.
    EXPECT_EQ(pixel(nextMipLevel(row, imageFilter::Box), 0, 0), (std::vector<uint8_t>{128, 128, 128, 128}));
}

TEST(TextureImage, DefaultSizeRoundsUpAndGrowsAFullMipChain)
{
    // 3 x 5, red everywhere: the default makes 4 x 8 with four levels down to 1 x 1.
    const FileImage file = decode(testsupport::writePng(3, 5, testsupport::solidRgba(3, 5, 0xFF0000FF)));
    TextureImage texture;
    std::string error;
    // An untouched request resolves the size to the next powers of two, 3 to 4 and 5 to 8. The
    // longer side sets the chain: 8, 4, 2, 1 are four levels.
    ASSERT_TRUE(buildTextureImage(file, TextureRequest{}, texture, error)) << error;
    EXPECT_EQ(texture.width, 4u);
    EXPECT_EQ(texture.height, 8u);
    EXPECT_EQ(texture.levels, 4u);
    EXPECT_EQ(texture.format, fmt::A8R8G8B8);
    ASSERT_EQ(texture.surfaces.size(), 4u);
    // The width reaches 1 at level 2 and stays there while the height is still halved.
    const uint32_t sizes[][2] = {{4, 8}, {2, 4}, {1, 2}, {1, 1}};
    for (uint32_t level = 0; level < 4; ++level) {
        ASSERT_EQ(texture.surfaces[level].size(), sizes[level][0] * sizes[level][1] * 4u) << level;
        RgbaImage rgba;
        unpackPixels(texture.format, texture.surfaces[level].data(), sizes[level][0], sizes[level][1], rgba);
        expectNear(pixel(rgba, 0, 0), {255, 0, 0, 255}, 1, "level " + std::to_string(level));
    }

    // A checkerboard averages to grey at the last level.
    std::vector<uint8_t> checker;
    for (uint32_t i = 0; i < 16; ++i) {
        // Each 2 x 2 group holds two white and two black texels, so the mean is 127.5; the
        // tolerance of 1 allows for its rounding.
        const uint8_t v = ((i % 4) + (i / 4)) % 2 ? 255 : 0;
        checker.insert(checker.end(), {v, v, v, 255});
    }
    ASSERT_TRUE(buildTextureImage(decode(testsupport::writePng(4, 4, checker)), TextureRequest{}, texture, error));
    // The texture object still holds the four levels of the first build, which this one must
    // replace.
    EXPECT_EQ(texture.levels, 3u);
    RgbaImage last;
    unpackPixels(texture.format, texture.surfaces[2].data(), 1, 1, last);
    expectNear(pixel(last, 0, 0), {128, 128, 128, 255}, 1, "1 x 1");
}

TEST(TextureImage, RequestedSizesLevelsAndFormats)
{
    const FileImage dxt = decode(dxt1Quadrants(4));
    TextureImage texture;
    std::string error;

    // The file's own chain in its own format is taken as it is.
    ASSERT_TRUE(buildTextureImage(dxt, TextureRequest{}, texture, error)) << error;
    EXPECT_EQ(texture.format, fmt::Dxt1);
    EXPECT_EQ(texture.levels, 4u);
    // The comparison is byte for byte: blocks unpacked and compressed again could differ.
    for (uint32_t level = 0; level < 4; ++level)
        EXPECT_EQ(texture.surfaces[level], dxt.surfaces[level]);

    // Missing levels of a DXT file are made, still DXT1.
    const FileImage single = decode(dxt1Quadrants(1));
    // The default asks for a full chain, 8, 4, 2, 1, while the file holds one level. The stored
    // level must stay untouched and the other three are computed.
    ASSERT_TRUE(buildTextureImage(single, TextureRequest{}, texture, error));
    EXPECT_EQ(texture.levels, 4u);
    EXPECT_EQ(texture.surfaces[0], single.surfaces[0]);
    EXPECT_EQ(texture.surfaces[1].size(), 8u);
    RgbaImage rgba;
    unpackPixels(fmt::Dxt1, texture.surfaces[3].data(), 1, 1, rgba);
    // Among red, green, blue and white each channel is set in two of four, a mean of 127.5. The
    // tolerance of 8 is about one step of a five-bit channel.
    expectNear(pixel(rgba, 0, 0), {128, 128, 128, 255}, 8, "1 x 1: the mean of the four blocks");

    // Another format is converted level by level.
    TextureRequest argb;
    argb.format = fmt::A8R8G8B8;
    // The level count is taken from the file, so its four stored levels are converted and none is
    // computed.
    argb.levels = FromFile;
    ASSERT_TRUE(buildTextureImage(dxt, argb, texture, error));
    EXPECT_EQ(texture.levels, 4u);
    unpackPixels(fmt::A8R8G8B8, texture.surfaces[0].data(), 8, 8, rgba);
    EXPECT_EQ(pixel(rgba, 7, 0), (std::vector<uint8_t>{0, 255, 0, 255}));
    // Level 1 tells the two sources apart: the stored one is grey, while one computed from level 0
    // would have red in this corner.
    unpackPixels(fmt::A8R8G8B8, texture.surfaces[1].data(), 4, 4, rgba);
    EXPECT_EQ(pixel(rgba, 0, 0), (std::vector<uint8_t>{123, 125, 123, 255})); // the file's own grey level

    struct Case {
        uint32_t width, height, levels, maxSide;
        uint32_t wantWidth, wantHeight, wantLevels;
    };
    const FileImage odd = decode(testsupport::writePng(3, 5, testsupport::solidRgba(3, 5, 0x00FF00FF)));
    // Zero acts like the default and rounds 3 x 5 up to 4 x 8. DefaultNonPow2 keeps 3 x 5, whose
    // full chain 5, 2, 1 has three levels. FromFile finds a single level in a PNG. A count of 9 is
    // cut to the five levels that 16 x 2 has. A maximum side of 4 turns 4 x 8 into 4 x 4.
    const Case cases[] = {
        {0, 0, 0, MaxImageSide, 4, 8, 4},
        {DefaultNonPow2, DefaultNonPow2, DefaultValue, MaxImageSide, 3, 5, 3},
        {FromFile, FromFile, FromFile, MaxImageSide, 3, 5, 1},
        {16, 2, 3, MaxImageSide, 16, 2, 3},
        {16, 2, 9, MaxImageSide, 16, 2, 5},
        {DefaultValue, DefaultValue, 1, 4, 4, 4, 1},
    };
    for (const Case& c : cases) {
        TextureRequest request;
        request.width = c.width;
        request.height = c.height;
        request.levels = c.levels;
        request.maxSide = c.maxSide;
        ASSERT_TRUE(buildTextureImage(odd, request, texture, error)) << error;
        EXPECT_EQ(texture.width, c.wantWidth) << c.width;
        EXPECT_EQ(texture.height, c.wantHeight) << c.height;
        EXPECT_EQ(texture.levels, c.wantLevels) << c.levels;
        ASSERT_EQ(texture.surfaces.size(), c.wantLevels);
        // The last surface must have the size of its own level: 16 x 2 with three levels ends at 4
        // x 1, because an extent does not fall below 1.
        EXPECT_EQ(texture.surfaces.back().size(),
                  imageLevelBytes(texture.format, mipExtent(c.wantWidth, c.wantLevels - 1),
                                  mipExtent(c.wantHeight, c.wantLevels - 1)));
    }
}

TEST(TextureImage, CubesColourKeyAndRefusals)
{
    std::string cubeFile = DdsHeader::masked(2, 2, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000).cube().bytes();
    // The reds run from 0x20 to 0xC0 in steps of 0x20, so no face is black and a missing one would
    // be noticed.
    for (uint32_t face = 0; face < 6; ++face)
        cubeFile += testsupport::bgraBytes(testsupport::solidRgba(2, 2, 0x20000000u * (face + 1) | 0xFF));
    const FileImage cube = decode(cubeFile);
    TextureImage texture;
    std::string error;
    TextureRequest asCube;
    asCube.cube = true;
    ASSERT_TRUE(buildTextureImage(cube, asCube, texture, error)) << error;
    EXPECT_EQ(texture.faces, 6u);
    // The file holds only the 2 x 2 level; the 1 x 1 level of each face is computed.
    EXPECT_EQ(texture.levels, 2u);
    ASSERT_EQ(texture.surfaces.size(), 12u);
    for (uint32_t face = 0; face < 6; ++face) {
        // Surfaces are ordered by face and then by level, so with two levels face f starts at
        // index 2 * f.
        EXPECT_EQ(texture.surfaces[face * 2][2], 0x20 * (face + 1)) << face; // B, G, R: red of the face
        EXPECT_EQ(texture.surfaces[face * 2 + 1].size(), 4u);
    }
    ASSERT_TRUE(buildTextureImage(cube, TextureRequest{}, texture, error));
    EXPECT_EQ(texture.faces, 1u);
    EXPECT_EQ(texture.surfaces[0][2], 0x20); // a 2D texture of a cube file is its first face

    TextureRequest keyed;
    // The key is written as alpha, red, green, blue. The same number passed to solidRgba means
    // opaque red, because there red comes first.
    keyed.colorKey = 0xFF0000FF; // opaque blue
    keyed.levels = 1;
    ASSERT_TRUE(buildTextureImage(decode(testsupport::writePng(2, 2, quad)), keyed, texture, error));
    // Bytes 8 to 11 are the blue texel at (0, 1). A match with the key clears alpha and colour
    // alike.
    EXPECT_EQ(std::vector<uint8_t>(texture.surfaces[0].begin() + 8, texture.surfaces[0].begin() + 12),
              (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(texture.surfaces[0][2], 255); // red stays

    const FileImage flat = decode(testsupport::writePng(2, 2, quad));
    struct Case {
        const char* what;
        TextureRequest request;
        const char* error;
    };
    // Each request departs from the defaults in one respect, so the message can be traced to that
    // one setting.
    TextureRequest filter, mipFilter, format, large, cubeOfFlat;
    filter.filter = 6;
    mipFilter.mipFilter = 0;
    format.format = 114; // R32F: not made from files
    large.width = 8192;
    large.height = 4096;
    cubeOfFlat.cube = true;
    const Case cases[] = {
        {"filter", filter, "unknown filter"},
        {"mip filter", mipFilter, "unknown filter"},
        {"format", format, "no texture of format 114 is made from files"},
        {"large", large, "a texture of 8192 x 4096 is too large"},
        {"cube", cubeOfFlat, "the file holds no cube map"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(buildTextureImage(flat, c.request, texture, error)) << c.what;
        // The whole message is compared here. The string is shared by all cases, so each refusal
        // has to replace the previous text and not append to it.
        EXPECT_EQ(error, c.error) << c.what;
    }
}
