// A two-triangle tree with one split, typed by hand from the format: the writer must give
// these bytes and the reader must read them as described.
#include "tests/graphics/CollisionTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using testsupport::Bytes;
using testsupport::KDTreeProbe;
using testsupport::KDTreeImageSpec;

namespace {

Bytes fromHex(const std::string& text)
{
    Bytes out;
    int high = -1;
    for (char ch : text) {
        int nibble;
        if (ch >= '0' && ch <= '9')
            nibble = ch - '0';
        else if (ch >= 'A' && ch <= 'F')
            nibble = ch - 'A' + 10;
        else
            continue;
        if (high < 0) {
            high = nibble;
        } else {
            out.push_back(uint8_t(high << 4 | nibble));
            high = -1;
        }
    }
    return out;
}

// Triangle 0: (0,0,0) (1,0,0) (0,1,0), surface 0x20 (material 0, flags 1), in leaf 0 (x <= 1.5).
// Triangle 1: (2,0,0) (3,0,0) (2,1,0), surface 0x41 (material 1, flags 2), in leaf 1.
// Grazing tolerance 1e-4; box (0,0,0)-(3,1,0).
const std::string kFixture =
    // 0: resource header and words nothing reads
    "00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000"
    "00000000 00000000"
    "01000000"           // 40 sign word 1
    "01000000"           // 44 maximum depth 1
    "00000000"           // 48
    "02000000"           // 52 two leaves
    "01000000"           // 56 one group
    "00000000"           // 60
    "02000000"           // 64 two materials
    "00000000"           // 68
    "17B7D138"           // 72 grazing 1e-4
    "00000000"           // 76
    "00000000 00000000 00000000 00000000"  // 80 box minimum
    "00004040 0000803F 00000000 00000000"  // 96 box maximum (3, 1, 0)
    "00000000 00000000 00000000 00000000 00000000"  // 112
    "A4000000"           // 132 nodes at 164
    "BC000000"           // 136 leaf table at 188
    "D8000000"           // 140 group triangle table at 216
    "DC000000"           // 144 group surface table at 220
    "FC000000"           // 148 materials at 252
    "14010000"           // 152 further array at 276
    "18010000"           // 156 normals at 280
    "30010000"           // 160 positions at 304
    // 164 nodes: split x at 1.5, children 1 and 2; leaf 0; leaf 1
    "0000C03F 05000000  00000000 00000000  00000000 04000000"
    // 188 leaf table
    "C4000000 CC000000"
    // 196 leaf records: one triangle of group 0, indices at 212 and at 214
    "0100 0000 D4000000  0100 0000 D6000000"
    // 212 index arrays
    "0000 0100"
    // 216 group tables: triangles at 224, surfaces at 248
    "E0000000 F8000000"
    // 224 triangle records: pages 0, vertices 0 1 2 and 3 4 5, stamps 0
    "0000 0000 0100 0200 00000000"
    "0000 0300 0400 0500 00000000"
    // 248 surface bytes, padding
    "20 41 00 00"
    // 252 materials: two offsets, then the flag word
    "00000000 00000000 01000000"
    "00000000 00000000 02000000"
    // 276 further array
    "EFBEADDE"
    // 280 normals: +z (byte 0 is a marker, not read)
    "A58080FF A58080FF A58080FF A58080FF A58080FF A58080FF"
    // 304 positions
    "00000000 00000000 00000000"
    "0000803F 00000000 00000000"
    "00000000 0000803F 00000000"
    "00000040 00000000 00000000"
    "00004040 00000000 00000000"
    "00000040 0000803F 00000000";

KDTreeImageSpec fixtureSpec()
{
    KDTreeImageSpec spec;
    spec.maxDepth = 1;
    spec.grazing = 1e-4f;
    spec.boxMax = {3, 1, 0, 0};
    spec.nodes = {KDTreeImageSpec::splitNode(0, 1.5f, 1), KDTreeImageSpec::leafNode(0), KDTreeImageSpec::leafNode(1)};
    spec.leaves = {{0, {0}}, {0, {1}}};
    KDTreeImageSpec::Group group;
    group.triangles.resize(2);
    group.triangles[0].vertex[0] = 0;
    group.triangles[0].vertex[1] = 1;
    group.triangles[0].vertex[2] = 2;
    group.triangles[0].surface = 0x20;
    group.triangles[1].vertex[0] = 3;
    group.triangles[1].vertex[1] = 4;
    group.triangles[1].vertex[2] = 5;
    group.triangles[1].surface = 0x41;
    spec.groups = {group};
    spec.materialFlags = {1, 2};
    spec.further = {0xEF, 0xBE, 0xAD, 0xDE};
    spec.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 0, 0}, {3, 0, 0}, {2, 1, 0}};
    spec.normals.assign(6, testsupport::packNormal(0, 0, 1));
    return spec;
}

TEST(KDTreeFixture, TheWriterGivesTheHandTypedBytes)
{
    const Bytes fixture = fromHex(kFixture);
    ASSERT_EQ(fixture.size(), 376u);
    EXPECT_EQ(testsupport::writeKDTreeImage(fixtureSpec()), fixture);
}

TEST(KDTreeFixture, LoadsWithItsBoxDepthAndTriangles)
{
    const auto tree = collisiontest::loadTree(fromHex(kFixture));
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->getType(), &gRTKDTree);
    EXPECT_EQ(KDTreeProbe::depth(*tree), 1u);
    EXPECT_EQ(KDTreeProbe::triangleCount(*tree), 2u);
    Bounds3 box;
    tree->getBounds(box);
    EXPECT_EQ(box.max.x, 3.0f);
    EXPECT_EQ(box.max.y, 1.0f);
    BoundSphere sphere;
    tree->getBoundSphere(sphere);
    EXPECT_FLOAT_EQ(sphere.x, 1.5f);
    EXPECT_FLOAT_EQ(sphere.y, 0.5f);
    EXPECT_FLOAT_EQ(sphere.radius, std::sqrt(2.5f));

    const uint32_t ids[2] = {4, 5};
    Point3 positions[2], normals[2];
    tree->getVertices(ids, 2, positions, normals);
    EXPECT_EQ(positions[0].x, 3.0f);
    EXPECT_EQ(positions[1].x, 2.0f);
    EXPECT_EQ(positions[1].y, 1.0f);
    EXPECT_FLOAT_EQ(normals[0].z, 1.0f);
    EXPECT_FLOAT_EQ(normals[0].x, 128 * 2.0f / 255.0f - 1.0f);
}

TEST(KDTreeFixture, RaysFromAboveHitWithTheirSurfaceWordAndFromBelowMiss)
{
    const auto tree = collisiontest::loadTree(fromHex(kFixture));
    ASSERT_TRUE(tree);
    float distance = -1.0f;
    Point3 normal;
    uint32_t surface = 0, ids[3] = {};
    ASSERT_TRUE(tree->rayCast({2.25f, 0.25f, 5}, {0, 0, -1}, 10, ~0u, 0, distance, &normal, &surface, false, ids));
    EXPECT_FLOAT_EQ(distance, 5.0f);
    EXPECT_EQ(surface, 0x41000002u);
    EXPECT_EQ(ids[0], 3u);
    EXPECT_EQ(ids[1], 4u);
    EXPECT_EQ(ids[2], 5u);
    EXPECT_NEAR(normal.z, 1.0f, 1e-4f);
    EXPECT_NEAR(normal.length(), 1.0f, 1e-4f);

    EXPECT_FALSE(tree->rayCast({0.25f, 0.25f, -5}, {0, 0, 1}, 10, ~0u, 0, distance, nullptr, nullptr, false, nullptr));
    EXPECT_FALSE(tree->rayCast({0.25f, 0.25f, 5}, {0, 0, -1}, 4.9f, ~0u, 0, distance, nullptr, nullptr, false, nullptr));
}

// Parallel to the plane, crossing edge (0,0,0)-(1,0,0) at x = 0.5: sqrt(g) is 0.01.
TEST(KDTreeFixture, ARayInThePlaneHitsWithinTheToleranceOfAnEdge)
{
    const auto tree = collisiontest::loadTree(fromHex(kFixture));
    ASSERT_TRUE(tree);
    struct Case {
        float height;
        bool hits;
    };
    for (const Case c : {Case{0.0f, true}, Case{0.009f, true}, Case{-0.009f, true}, Case{0.02f, false}}) {
        SCOPED_TRACE(c.height);
        float distance = -1.0f;
        uint32_t ids[3] = {};
        EXPECT_EQ(tree->rayCast({0.5f, -1, c.height}, {0, 1, 0}, 10, ~0u, 0, distance, nullptr, nullptr, false, ids),
                  c.hits);
        if (c.hits) {
            EXPECT_NEAR(distance, 1.0f, 1e-5f);
            EXPECT_EQ(ids[0], 0u);
        }
    }
}

TEST(KDTreeFixture, MasksFilterByTheMaterialFlags)
{
    const auto tree = collisiontest::loadTree(fromHex(kFixture));
    ASSERT_TRUE(tree);
    struct Case {
        uint32_t include, exclude;
        bool hitsFirst, hitsSecond;
    };
    const Case cases[] = {{~0u, 0, true, true}, {1, 0, true, false}, {2, 0, false, true},
                          {~0u, 1, false, true}, {~0u, 2, true, false}, {0, 0, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.include << " " << c.exclude);
        float distance;
        EXPECT_EQ(tree->rayCast({0.25f, 0.25f, 1}, {0, 0, -1}, 10, c.include, c.exclude, distance, nullptr, nullptr,
                                false, nullptr),
                  c.hitsFirst);
        EXPECT_EQ(tree->rayCast({2.25f, 0.25f, 1}, {0, 0, -1}, 10, c.include, c.exclude, distance, nullptr, nullptr,
                                false, nullptr),
                  c.hitsSecond);
        Point3 centre;
        EXPECT_EQ(tree->sweepSphere({2.25f, 0.25f, 1}, {0, 0, -1}, 0.1f, 2, c.include, c.exclude, distance, centre,
                                    nullptr, nullptr, false, 0.0f),
                  c.hitsSecond);
        // Overlap queries read the include mask only.
        uint32_t found[6];
        EXPECT_EQ(tree->querySphere({1.5f, 0.5f, 0}, 3, c.include, found, nullptr, 2, nullptr),
                  int(bool(c.include & 1)) + int(bool(c.include & 2)));
        EXPECT_EQ(tree->queryCircle({1.5f, 0.5f}, 3, c.include, found, nullptr, 2, nullptr),
                  int(bool(c.include & 1)) + int(bool(c.include & 2)));
    }
}

TEST(KDTreeFixture, ARelocatedTreeIsNotDecodedAgainUnlessForced)
{
    const auto tree = collisiontest::loadTree(fromHex(kFixture));
    ASSERT_TRUE(tree);
    EXPECT_TRUE(tree->relocate(false));
    EXPECT_TRUE(tree->relocate(true));
    EXPECT_EQ(KDTreeProbe::triangleCount(*tree), 2u);
    float distance;
    EXPECT_TRUE(tree->rayCast({0.25f, 0.25f, 1}, {0, 0, -1}, 10, ~0u, 0, distance, nullptr, nullptr, false, nullptr));
}

} // namespace
