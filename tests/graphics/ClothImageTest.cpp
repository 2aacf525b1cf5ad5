// The cloth image: the writer against a hand-checked fixture, the reader's layout, its
// checks on every count and index, and the fuzz seeds.
#include "graphics/ClothImage.h"
#include "graphics/Cloth.h"
#include "tests/support/ClothImageWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

using testsupport::Bytes;
using testsupport::ClothImageSpec;

Bytes fromHex(const std::string& text)
{
    Bytes out;
    std::string digits;
    for (char c : text) {
        if (std::isxdigit(static_cast<unsigned char>(c)))
            digits += c;
    }
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return out;
}

bool reads(const Bytes& bytes, ClothImage* out = nullptr)
{
    ClothImage image;
    const bool ok = readClothImage(bytes.data(), static_cast<uint32_t>(bytes.size()), 20, image);
    if (ok && out)
        *out = std::move(image);
    return ok;
}

ClothImageSpec square()
{
    return testsupport::fourParticleClothSpec(0x100, 0x200);
}

// The four-particle cloth, byte by byte: 2 anchored, 2 free, 1 bone, 1 plane, 1 constraint.
TEST(ClothImage, TheWriterMatchesTheHandCheckedFixture)
{
    const Bytes expected = fromHex(
        // 0x00 sphere: centre 0, radius^2 4, radius 2; reserved
        "00000000 00000000 00000000 00008040  00000040 00000000 00000000 00000000"
        // 0x20 box -2..2
        "000000c0 000000c0 000000c0 00000000  00000040 00000040 00000040 00000000"
        // 0x40 material 0x100, no tree, settings 0x200, flags 0
        "00010000 00000000 00020000 00000000"
        // 0x50 A 2, F 2, B 1, N 0; capsules 0, boxes 0, planes 1, constraints 1
        "02000000 02000000 01000000 00000000  00000000 00000000 01000000 01000000"
        // 0x70 particles: (0,0,0) uv (0,0); (1,0,0) uv (1,0); (0,1,0) uv (0,1); (1,1,0) uv (1,1)
        "00000000 00000000 00000000 00000000  00000000 00000000 00000000 00000000"
        "00000000 00000000 00000000 00000000"
        "0000803f 00000000 00000000 00000000  0000803f 00000000 00000000 00000000"
        "00000000 00000000 00000000 00000000"
        "00000000 0000803f 00000000 00000000  00000000 0000803f 00000000 00000000"
        "00000000 00000000 00000000 00000000"
        "0000803f 0000803f 00000000 00000000  0000803f 0000803f 00000000 00000000"
        "00000000 00000000 00000000 00000000"
        // 0x130 bone node 0, padding to 0x140
        "00000000 00000000 00000000 00000000"
        // 0x140 plane z + 10 (bone 0)
        "00000000 00000000 0000803f 00002041  00000000 00000000 00000000 00000000"
        // 0x160 constraint 0-1, rest 1
        "00000000 01000000 0000803f 00000000"
        // 0x170 mesh: format 0x102, 4 vertices, stride 20, 6 indices
        "02010000 04000000 14000000 06000000"
        // 0x180 vertices x, y, z, s, t
        "00000000 00000000 00000000 00000000 00000000"
        "0000803f 00000000 00000000 0000803f 00000000"
        "00000000 0000803f 00000000 00000000 0000803f"
        "0000803f 0000803f 00000000 0000803f 0000803f"
        // 0x1D0 vertex particles, 0x1E0 indices
        "00000000 01000000 02000000 03000000"
        "0000 0100 0200 0200 0100 0300");
    ASSERT_EQ(expected.size(), 0x1ECu);
    EXPECT_EQ(testsupport::clothImage(square()), expected);

    ClothImage image;
    ASSERT_TRUE(reads(expected, &image));
    EXPECT_EQ(image.materialId, 0x100u);
    EXPECT_EQ(image.settingsId, 0x200u);
    EXPECT_FALSE(image.hasTree());
    EXPECT_EQ(image.anchored, 2u);
    EXPECT_EQ(image.free, 2u);
    EXPECT_EQ(image.particles[3].u, 1.0f);
    EXPECT_EQ(image.planes[0].d, 10.0f);
    EXPECT_EQ(image.constraints[0].j, 1u);
    EXPECT_EQ(image.mesh.stride, 20u);
    EXPECT_EQ(image.indices[5], 3u);
    EXPECT_EQ(image.sphere.radius, 2.0f);
}

// Only bit 0 of the flag word is the image's; the box's bone index is read at 80.
TEST(ClothImage, FlagsAndBoxRecordsReadAsLaidOut)
{
    ClothImageSpec spec = square();
    spec.flags = 0x3F;
    spec.boneNodes = {0, 0};
    spec.boxes.push_back({{1, 2, 3}, {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, {0.5f, 0.25f, 2}, 1});
    spec.particles[0].influenceCount = 1;
    spec.particles[0].weight = {1, 0, 0, 0};
    ClothImage image;
    ASSERT_TRUE(reads(testsupport::clothImage(spec), &image));
    EXPECT_EQ(image.flags, 1u);
    EXPECT_EQ(image.boxes[0].bone, 1u);
    EXPECT_EQ(image.boxes[0].halfExtent[2], 2.0f);
    EXPECT_EQ(image.boxes[0].centre.z, 3.0f);
}

TEST(ClothImage, MalformedImagesFail)
{
    struct Case {
        const char* what;
        void (*change)(ClothImageSpec&);
    };
    const Case cases[] = {
        {"an influence bone at B",
         [](ClothImageSpec& s) {
             s.particles[2].influenceCount = 1;
             s.particles[2].bone[0] = 1;
         }},
        {"influence count 5", [](ClothImageSpec& s) { s.particles[2].influenceCount = 5; }},
        {"a negative influence count", [](ClothImageSpec& s) { s.particles[2].influenceCount = -1; }},
        {"a collider bone at B", [](ClothImageSpec& s) { s.planes[0].bone = 1; }},
        {"a box bone at B", [](ClothImageSpec& s) { s.boxes.push_back({{}, {}, {1, 1, 1}, 1}); }},
        {"a capsule bone at B", [](ClothImageSpec& s) { s.capsules.push_back({{}, {}, 1, 1}); }},
        {"a constraint particle at A + F", [](ClothImageSpec& s) { s.constraints[0].j = 4; }},
        {"a vertex particle at A + F", [](ClothImageSpec& s) { s.vertexParticles[3] = 4; }},
        {"a fixed vertex at V",
         [](ClothImageSpec& s) {
             s.vertexFormat = 0x112;
             s.stride = 32;
             s.vertices.assign(4 * 32, 0);
             s.fixedNormalVertices = {4};
             s.storedNormals = {{0, 0, 1}};
         }},
        {"a triangle index at V", [](ClothImageSpec& s) { s.indices[1] = 4; }},
        {"index count 4",
         [](ClothImageSpec& s) {
             s.indices.resize(4);
         }},
        {"a stride below the layout's",
         [](ClothImageSpec& s) {
             s.stride = 16;
             s.vertices.resize(64);
         }},
        {"0x10000 without texture coordinates",
         [](ClothImageSpec& s) {
             s.vertexFormat = 0x10002;
             s.stride = 36;
             s.vertices.assign(4 * 36, 0);
         }},
        {"a format without a position", [](ClothImageSpec& s) { s.vertexFormat = 0x100; }},
        {"a bone count past the image", [](ClothImageSpec& s) { s.boneCount = 0xFFFFFFFFu; }},
        {"an index count past the image", [](ClothImageSpec& s) { s.indexCount = 0x7FFFFFFFu; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClothImageSpec spec = square();
        c.change(spec);
        EXPECT_FALSE(reads(testsupport::clothImage(spec)));
    }
}

// Cut anywhere, in every section, the image fails.
TEST(ClothImage, TruncationInEachSectionFails)
{
    ClothImageSpec spec = square();
    spec.boxes.push_back({});
    spec.capsules.push_back({{0, 0, 0}, {0, 0, 1}, 0.5f, 0});
    const Bytes whole = testsupport::clothImage(spec);
    ASSERT_TRUE(reads(whole));
    for (size_t size = 0; size < whole.size(); ++size) {
        const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
        ASSERT_FALSE(reads(cut)) << size;
    }
}

TEST(ClothImage, TheSimulationBufferSizeFollowsTheCounts)
{
    ClothImageSpec spec = square();
    spec.boneNodes = {0, 0};
    spec.boxes.push_back({});
    spec.capsules.push_back({{0, 0, 0}, {0, 0, 1}, 0.1f, 1});
    ClothImage image;
    ASSERT_TRUE(reads(testsupport::clothImage(spec), &image));
    // (1 plane + 4 x 2 bones + 4 boxes + 2 capsule ends + 2 anchored + 8) x 16 + 56 x 2 free
    EXPECT_EQ(DX9ClothInst::bufferSize(image), 512u);
}

// The corpus in fuzz/corpus/ClothImage is written by this test when
// CLOTH_IMAGE_FUZZ_SEED_DIR names that folder; every run checks each seed reads as it says.
TEST(ClothImageFuzzSeeds, ReadAsExpected)
{
    const char* folder = std::getenv("CLOTH_IMAGE_FUZZ_SEED_DIR");
    for (const testsupport::ClothImageSeed& seed : testsupport::clothImageFuzzSeeds()) {
        SCOPED_TRACE(seed.fileName);
        EXPECT_EQ(reads(seed.bytes), seed.reads);
        if (folder) {
            std::ofstream out(std::string(folder) + "/" + seed.fileName, std::ios::binary);
            out.write(reinterpret_cast<const char*>(seed.bytes.data()), std::streamsize(seed.bytes.size()));
            EXPECT_TRUE(out.good());
        }
    }
}

} // namespace
