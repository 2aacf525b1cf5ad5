// The skin and shape image checks, against a hand-checked skin fixture and the writers'
// tables of malformed images; the fuzz seeds of both.
#include "graphics/ShapeImage.h"
#include "graphics/SkinImage.h"
#include "tests/support/ShapeImageWriter.h"
#include "tests/support/SkinImageWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// Drops the spaces and joins the remaining digits in pairs, so the fixture can be grouped freely:
// "80 3F" gives the bytes 0x80 and 0x3F. Only the space character is dropped; a tab or newline
// would stay among the digits and shift every pair after it.
testsupport::Bytes fromHex(const std::string& text)
{
    std::string digits;
    for (char c : text) {
        if (c != ' ')
            digits.push_back(c);
    }
    testsupport::Bytes out;
    // The test on i + 1 stops at the last whole pair: a lone digit at the end is left out, and an
    // empty text gives no bytes.
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return out;
}

// A 2-bone skin of one subset, written by hand from the format: three vertices of format
// 0xC (position, weights, bone bytes; 28 bytes each), one 16-bit triangle, bones {1, 0}.
const char* const kTwoBoneSkin =
    // 0x00 sphere: centre (0, 0, 1), radius squared 4, radius 2, 12 reserved
    "00 00 00 00  00 00 00 00  00 00 80 3F  00 00 80 40"
    "00 00 00 40  00 00 00 00  00 00 00 00  00 00 00 00"
    // 0x20 box: min (-1, -1, 0, 0), max (1, 1, 2, 0)
    "00 00 80 BF  00 00 80 BF  00 00 00 00  00 00 00 00"
    "00 00 80 3F  00 00 80 3F  00 00 00 40  00 00 00 00"
    // 0x40 material 0x5001, tree 0x7001, light part -1, format 0xC
    "01 50 00 00  01 70 00 00  FF FF FF FF  0C 00 00 00"
    // 0x50 3 vertices, stride 28, 3 indices, 16 bits
    "03 00 00 00  1C 00 00 00  03 00 00 00  10 00 00 00"
    // 0x60 one subset, 12 reserved
    "01 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00"
    // 0x70 vertex 0: (0, 0, 0), weights (1, 0, 0), bones 0
    "00 00 00 00  00 00 00 00  00 00 00 00  00 00 80 3F  00 00 00 00  00 00 00 00  00 00 00 00"
    // vertex 1: (1, 0, 0), weights (0.5, 0.5, 0), bones 0, 1
    "00 00 80 3F  00 00 00 00  00 00 00 00  00 00 00 3F  00 00 00 3F  00 00 00 00  00 01 00 00"
    // vertex 2: (0, 1, 0), weights (1, 0, 0), bones 1
    "00 00 00 00  00 00 80 3F  00 00 00 00  00 00 80 3F  00 00 00 00  00 00 00 00  01 00 00 00"
    // indices 0, 1, 2
    "00 00 01 00  02 00"
    // subset: base vertex 0, 1 triangle, 2 bones: 1, 0
    "00 00 00 00  01 00 00 00  02 00 00 00  01 00 00 00  00 00 00 00";

// The skin of kTwoBoneSkin as the writer's spec. What isn't set here, such as the x and y bounds,
// the vertex format and the light part, comes from the spec's defaults or the writer, so a change
// to those shows up as a mismatch with the hand-written bytes.
testsupport::SkinImageSpec twoBoneSkinSpec()
{
    testsupport::SkinImageSpec spec;
    spec.centre[2] = 1.0f;
    spec.radius = 2.0f;
    spec.boundsMin[2] = 0.0f;
    spec.boundsMax[2] = 2.0f;
    spec.materialId = 0x5001;
    spec.nodeTreeId = 0x7001;
    spec.vertexCount = 3;
    const float one[3] = {1, 0, 0};
    const float half[3] = {0.5f, 0.5f, 0};
    const uint8_t b0[4] = {0, 0, 0, 0};
    const uint8_t b01[4] = {0, 1, 0, 0};
    const uint8_t b1[4] = {1, 0, 0, 0};
    testsupport::putSkinVertex(spec.vertices, 0, 0, 0, one, b0);
    testsupport::putSkinVertex(spec.vertices, 1, 0, 0, half, b01);
    testsupport::putSkinVertex(spec.vertices, 0, 1, 0, one, b1);
    spec.indices = {0, 1, 2};
    // One subset with base vertex 0, one triangle and the bone list {1, 0}. The bone bytes of a
    // vertex index this list, not the tree: byte 1 of vertex 2 picks the second entry, which is
    // node 0.
    spec.subsets = {{0, 1, {1, 0}}};
    return spec;
}

// The image can point into the bytes it was read from, so the bytes must live as long as the image
// is used.
bool readsSkin(const testsupport::Bytes& bytes, SkinImage& image)
{
    return readSkinImage(bytes.data(), static_cast<uint32_t>(bytes.size()), 20, image);
}

} // namespace

// The fixture pins the format independently of both the writer and the reader. Once the writer is
// shown to produce the same bytes, the other tests can build their images with it.
TEST(SkinImage, TheHandWrittenFixtureIsTheWritersAndReadsFieldByField)
{
    const testsupport::Bytes fixture = fromHex(kTwoBoneSkin);
    // The header is 0x70 bytes, the vertices 3 * 28 = 84, the indices 3 * 2 = 6 and the subset 12
    // + 2 * 4 = 20. The subset thus starts at byte 202, which is not a multiple of four, so its
    // words are read from an unaligned place.
    ASSERT_EQ(fixture.size(), 0x70u + 84 + 6 + 20);
    EXPECT_EQ(fixture, testsupport::skinImage(twoBoneSkinSpec()));
    SkinImage image;
    ASSERT_TRUE(readsSkin(fixture, image));
    EXPECT_EQ(image.mesh.materialId, 0x5001u);
    EXPECT_EQ(image.nodeTreeId, 0x7001u);
    EXPECT_EQ(image.mesh.lightPart, -1);
    EXPECT_EQ(image.mesh.sphere.radius, 2.0f);
    EXPECT_EQ(image.mesh.bounds.max.z, 2.0f);
    EXPECT_EQ(image.mesh.vertexCount, 3u);
    EXPECT_EQ(image.mesh.indexCount, 3u);
    // Compares addresses, not contents: the reader leaves the vertices in the caller's buffer
    // instead of copying them.
    EXPECT_EQ(image.mesh.vertices, fixture.data() + 0x70);
    ASSERT_EQ(image.subsets.size(), 1u);
    EXPECT_EQ(image.subsets[0].triangleCount, 1u);
    EXPECT_EQ(image.subsets[0].boneCount, 2u);
    // The bones keep their order in the file; sorting them would change what the vertices' bone
    // bytes mean.
    EXPECT_EQ(image.subsets[0].bone(0), 1u);
    EXPECT_EQ(image.subsets[0].bone(1), 0u);
    EXPECT_TRUE(skinBonesFitTree(image, 2));
    EXPECT_FALSE(skinBonesFitTree(image, 1)); // bone 1 at the node count
}

// Each case makes a change to a fresh copy of the valid spec. Cases that still read stand beside
// those that fail, so a check that is too strict is caught as well as one that is too loose.
TEST(SkinImage, MalformedSubsetTablesFail)
{
    struct Case {
        const char* what;
        // A plain function pointer, which a lambda converts to only when it captures nothing.
        void (*change)(testsupport::SkinImageSpec&);
        bool reads;
    };
    // The three indices hold one triangle, so a count of 2 needs three more, and a second subset
    // starts where the first ended and finds none left. With base vertex 1 the largest index gives
    // 2 + 1 = 3, one past the last vertex. The layout takes 12 + 12 + 4 = 28 bytes, so a stride of
    // 24 is too small.
    const Case cases[] = {
        {"64 bones", [](testsupport::SkinImageSpec& s) { s.subsets[0].bones.assign(64, 0); }, true},
        {"65 bones", [](testsupport::SkinImageSpec& s) { s.subsets[0].bones.assign(65, 0); }, false},
        {"triangles beyond the indices", [](testsupport::SkinImageSpec& s) { s.subsets[0].triangleCount = 2; }, false},
        {"a second subset beyond the indices",
         [](testsupport::SkinImageSpec& s) { s.subsets.push_back({0, 1, {0}}); }, false},
        {"an index plus the base vertex at the vertex count",
         [](testsupport::SkinImageSpec& s) { s.subsets[0].baseVertex = 1; }, false},
        {"a base vertex at the vertex count", [](testsupport::SkinImageSpec& s) {
             // Without triangles there is no index to add to the base vertex, so the base vertex
             // itself has to be compared with the vertex count.
             s.subsets[0].baseVertex = 3;
             s.subsets[0].triangleCount = 0;
         }, false},
        {"a subset of no triangles", [](testsupport::SkinImageSpec& s) { s.subsets[0].triangleCount = 0; }, true},
        {"no subsets", [](testsupport::SkinImageSpec& s) { s.subsets.clear(); }, true},
        {"a subset count past the bytes", [](testsupport::SkinImageSpec& s) {
             // The table announces two subsets but holds one, so the second runs off the end of
             // the bytes.
             s.overrideSubsetCount = true;
             s.subsetCount = 2;
         }, false},
        {"bytes after the last subset", [](testsupport::SkinImageSpec& s) {
             // Two subsets are written and one is announced. The reader stops after the first and
             // accepts the bytes left over.
             s.overrideSubsetCount = true;
             s.subsetCount = 1;
             s.subsets[0].bones.clear();
             s.subsets.push_back({0, 0, {}});
         }, true},
        {"bits 8", [](testsupport::SkinImageSpec& s) { s.bitsPerIndex = 8; }, false},
        {"a stride below the layout's", [](testsupport::SkinImageSpec& s) { s.stride = 24; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::SkinImageSpec spec = twoBoneSkinSpec();
        c.change(spec);
        SkinImage image;
        EXPECT_EQ(readsSkin(testsupport::skinImage(spec), image), c.reads);
    }
    // Every cut of the fixture fails.
    const testsupport::Bytes fixture = fromHex(kTwoBoneSkin);
    // The pointer still leads to the whole fixture and only the size shrinks, so a reader that
    // ignored the size would find a valid image and fail the check. The last cut takes one byte
    // from the final bone.
    for (size_t n = 0; n < fixture.size(); ++n) {
        SkinImage image;
        EXPECT_FALSE(readSkinImage(fixture.data(), static_cast<uint32_t>(n), 20, image)) << n;
    }
}

TEST(ShapeImage, CountsAreCheckedAgainstTheSizeAndNodesAgainstTheTree)
{
    testsupport::ShapeImageSpec spec;
    spec.nodeTreeId = 0x7001;
    spec.flags = 0x100;
    // A part is a node and a content id. The node -1 of part 0 passes the tree check below, so
    // only part 1, at node 3, sets how many nodes the tree needs.
    spec.parts = {{-1, 0x6001}, {3, 0x6002}};
    spec.lightParts = {testsupport::ShapeLightPartSpec{{1, 2, 3, 4}, 2.0f, 0x10, 0x20}};
    const testsupport::Bytes bytes = testsupport::shapeImage(spec);
    // A header of 0x50 bytes, two parts of 8 bytes and one light part of 32, which puts the light
    // parts at 0x50 + 16 = 0x60.
    ASSERT_EQ(bytes.size(), 0x50u + 16 + 32);
    ShapeImage image;
    ASSERT_TRUE(readShapeImage(bytes.data(), static_cast<uint32_t>(bytes.size()), image));
    EXPECT_TRUE(image.hasNodeTree());
    EXPECT_EQ(image.flags, 0x100u);
    EXPECT_EQ(image.partNode(1), 3);
    EXPECT_EQ(image.partContent(1), 0x6002u);
    EXPECT_EQ(image.lightParts, bytes.data() + 0x60);
    EXPECT_TRUE(shapePartsFitTree(image, 4));
    EXPECT_FALSE(shapePartsFitTree(image, 3)); // node 3 at the count
    for (size_t n = 0; n < bytes.size(); ++n)
        EXPECT_FALSE(readShapeImage(bytes.data(), static_cast<uint32_t>(n), image)) << n;
    // Both values stand for a shape without a tree, and such an image still reads.
    for (uint32_t none : {0u, 0xFFFFFFFFu}) {
        spec.nodeTreeId = none;
        const testsupport::Bytes bare = testsupport::shapeImage(spec);
        ASSERT_TRUE(readShapeImage(bare.data(), static_cast<uint32_t>(bare.size()), image));
        EXPECT_FALSE(image.hasNodeTree());
    }
}

// The corpora in fuzz/corpus/SkinImage and fuzz/corpus/ShapeImage are written by this test
// when SKIN_IMAGE_FUZZ_SEED_DIR and SHAPE_IMAGE_FUZZ_SEED_DIR name those folders; every
// run checks that each seed reads, or fails, as it says.
TEST(SkinImageFuzzSeeds, ReadAsExpected)
{
    // Null when the variable isn't set; the seeds are then checked but not written.
    const char* skinFolder = std::getenv("SKIN_IMAGE_FUZZ_SEED_DIR");
    for (const testsupport::SkinImageSeed& seed : testsupport::skinImageFuzzSeeds()) {
        SCOPED_TRACE(seed.fileName);
        SkinImage image;
        EXPECT_EQ(readsSkin(seed.bytes, image), seed.reads);
        if (skinFolder) {
            // Binary mode keeps the platform from translating newline bytes. The stream doesn't
            // create the folder, so a missing one fails the check on the stream below.
            std::ofstream out(std::string(skinFolder) + "/" + seed.fileName, std::ios::binary);
            out.write(reinterpret_cast<const char*>(seed.bytes.data()), std::streamsize(seed.bytes.size()));
            EXPECT_TRUE(out.good());
        }
    }
    // A variable of its own lets either corpus be written without the other.
    const char* shapeFolder = std::getenv("SHAPE_IMAGE_FUZZ_SEED_DIR");
    for (const testsupport::ShapeImageSeed& seed : testsupport::shapeImageFuzzSeeds()) {
        SCOPED_TRACE(seed.fileName);
        ShapeImage image;
        EXPECT_EQ(readShapeImage(seed.bytes.data(), static_cast<uint32_t>(seed.bytes.size()), image), seed.reads);
        if (shapeFolder) {
            std::ofstream out(std::string(shapeFolder) + "/" + seed.fileName, std::ios::binary);
            out.write(reinterpret_cast<const char*>(seed.bytes.data()), std::streamsize(seed.bytes.size()));
            EXPECT_TRUE(out.good());
        }
    }
}
