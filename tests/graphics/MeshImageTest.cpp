// The mesh-image check against the writer, a hand-checked image, the fuzz seeds and the
// malformed images that must fail before any device call.
#include "graphics/MeshImage.h"
#include "tests/support/MeshImageWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

using testsupport::Bytes;
using testsupport::MeshImageSpec;

Bytes fromHex(const char* text)
{
    Bytes out;
    for (const char* p = text; *p;) {
        if (*p == ' ' || *p == '\n') {
            ++p;
            continue;
        }
        out.push_back(static_cast<uint8_t>(std::strtoul(std::string(p, 2).c_str(), nullptr, 16)));
        p += 2;
    }
    return out;
}

bool reads(const Bytes& bytes, MeshImage* out = nullptr)
{
    MeshImage image;
    const bool ok = readMeshImage(bytes.data(), static_cast<uint32_t>(bytes.size()), 20, image);
    if (out)
        *out = image;
    return ok;
}

// Four positions (format 0x2, stride 12) and a 16-bit strip 0 1 2 3, material 0x5001.
const char* const kHandImage =
    "00000000 00000000 00000000 00008040 00000040 00000000 00000000 00000000"  // sphere r 2, r^2 4
    "000080bf 000080bf 00000000 00000000 0000803f 0000803f 00000000 00000000"  // box
    "01500000 ffffffff 02000000 04000000 0c000000 04000000 10000000 00000000"  // id .. reserved
    "000080bf 0000803f 00000000  0000803f 0000803f 00000000"                   // (-1, 1) (1, 1)
    "000080bf 000080bf 00000000  0000803f 000080bf 00000000"                   // (-1,-1) (1,-1)
    "0000 0100 0200 0300";

MeshImageSpec handSpec()
{
    MeshImageSpec spec;
    spec.radius = 2.0f;
    spec.boundsMin[2] = 0.0f;
    spec.boundsMax[2] = 0.0f;
    spec.materialId = 0x5001;
    spec.vertexFormat = 0x2;
    spec.vertexCount = 4;
    spec.stride = 12;
    spec.vertices = fromHex(
        "000080bf 0000803f 00000000 0000803f 0000803f 00000000 000080bf 000080bf 00000000 0000803f 000080bf 00000000");
    spec.indices = {0, 1, 2, 3};
    return spec;
}

} // namespace

TEST(MeshImage, TheWriterMatchesTheHandCheckedImageAndTheCheckReadsItsFields)
{
    const Bytes hand = fromHex(kHandImage);
    ASSERT_EQ(hand.size(), 0x60u + 48 + 8);
    EXPECT_EQ(testsupport::meshImage(handSpec()), hand);
    MeshImage image;
    ASSERT_TRUE(reads(hand, &image));
    EXPECT_EQ(image.sphere.radius, 2.0f);
    EXPECT_EQ(image.sphere.radius2, 4.0f);
    EXPECT_EQ(image.bounds.min.x, -1.0f);
    EXPECT_EQ(image.bounds.max.y, 1.0f);
    EXPECT_EQ(image.materialId, 0x5001u);
    EXPECT_EQ(image.lightPart, -1);
    EXPECT_EQ(image.vertexFormat, 2u);
    EXPECT_EQ(image.vertexCount, 4u);
    EXPECT_EQ(image.stride, 12u);
    EXPECT_EQ(image.indexCount, 4u);
    EXPECT_EQ(image.bitsPerIndex, 16u);
    EXPECT_EQ(image.vertices, image.indices - 48);
    EXPECT_EQ(image.indices[2], 1);
}

TEST(MeshImage, MalformedImagesFail)
{
    struct Case {
        const char* what;
        void (*change)(MeshImageSpec&);
    };
    const Case cases[] = {
        {"bits 8", [](MeshImageSpec& s) { s.bitsPerIndex = 8; }},
        {"bits 0", [](MeshImageSpec& s) { s.bitsPerIndex = 0; }},
        {"an index equal to the vertex count", [](MeshImageSpec& s) { s.indices[1] = 4; }},
        {"a 32-bit index far past the vertices",
         [](MeshImageSpec& s) {
             s.bitsPerIndex = 32;
             s.indices[3] = 0x80000000u;
         }},
        {"a stride below the layout's", [](MeshImageSpec& s) { s.stride = 8; }},
        {"a stride below two texture sets' layout", [](MeshImageSpec& s) { s.vertexFormat = 0x202; }},
        {"a vertex count past the data", [](MeshImageSpec& s) { s.vertexCount = 5; }},
        {"an index count past the data",
         [](MeshImageSpec& s) {
             s.overrideIndexCount = true;
             s.indexCount = 5;
         }},
        {"counts whose product wraps to 0 in 32 bits",
         [](MeshImageSpec& s) {
             s.vertexCount = 0x10000;
             s.stride = 0x10000;
         }},
        {"an index count whose bytes wrap in 32 bits",
         [](MeshImageSpec& s) {
             s.bitsPerIndex = 32;
             s.overrideIndexCount = true;
             s.indexCount = 0x40000000u;
         }},
    };
    ASSERT_TRUE(reads(testsupport::meshImage(handSpec())));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MeshImageSpec spec = handSpec();
        c.change(spec);
        EXPECT_FALSE(reads(testsupport::meshImage(spec)));
    }
    // Cut at every length short of the whole: the header, the vertices, the indices.
    const Bytes whole = testsupport::meshImage(handSpec());
    for (size_t n = 0; n < whole.size(); ++n) {
        const Bytes cut(whole.begin(), whole.begin() + static_cast<long>(n));
        EXPECT_FALSE(reads(cut)) << n;
    }
    MeshImage image;
    EXPECT_FALSE(readMeshImage(nullptr, 0, 20, image));
}

// Fewer than three indices, also none, still read: max(count, 1) shows that empty index
// arrays are meant to load (the mesh draws nothing).
TEST(MeshImage, ShortAndEmptyIndexListsRead)
{
    for (size_t n : {0u, 1u, 2u}) {
        MeshImageSpec spec = handSpec();
        spec.indices.resize(n);
        MeshImage image;
        EXPECT_TRUE(reads(testsupport::meshImage(spec), &image)) << n;
        EXPECT_EQ(image.indexCount, n);
    }
}

// The layout's stride depends on the pixel-shader level for blended positions: from 20 a
// position with blend weights carries three weights and an index word.
TEST(MeshImage, TheStrideIsCheckedAtTheGivenLevel)
{
    MeshImageSpec spec = handSpec();
    spec.vertexFormat = 0x8;  // position and two blend weights: 20 bytes below level 20, 28 from it
    spec.stride = 20;
    spec.vertices.assign(4 * 20, 0);
    const Bytes bytes = testsupport::meshImage(spec);
    MeshImage image;
    EXPECT_TRUE(readMeshImage(bytes.data(), static_cast<uint32_t>(bytes.size()), 11, image));
    EXPECT_FALSE(readMeshImage(bytes.data(), static_cast<uint32_t>(bytes.size()), 20, image));
}

// The corpus in fuzz/corpus/MeshImage is written by this test when MESH_IMAGE_FUZZ_SEED_DIR
// names that folder; every run checks that each seed reads, or fails, as it says.
TEST(MeshImageFuzzSeeds, ReadAsExpected)
{
    const char* folder = std::getenv("MESH_IMAGE_FUZZ_SEED_DIR");
    for (const testsupport::MeshImageSeed& seed : testsupport::meshImageFuzzSeeds()) {
        SCOPED_TRACE(seed.fileName);
        EXPECT_EQ(reads(seed.bytes), seed.reads);
        if (folder) {
            std::ofstream out(std::string(folder) + "/" + seed.fileName, std::ios::binary);
            out.write(reinterpret_cast<const char*>(seed.bytes.data()), std::streamsize(seed.bytes.size()));
            EXPECT_TRUE(out.good());
        }
    }
}
