// Malformed collision images fail to load, cleanly, whatever their sign word says.
#include "Framework/ResourceManager.h"
#include "graphics/GrResourceTypes.h"
#include "tests/graphics/CollisionTestSupport.h"
#include "tests/support/RomBundle.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using testsupport::Bytes;
using testsupport::KDTreeProbe;
using testsupport::KDTreeImageSpec;
using testsupport::KDTreeLayout;

namespace {

// Overwrites four bytes in place, lowest byte first, so put32(b, 132, 100) leaves 100, 0, 0, 0 at
// 132 to 135. There is no bounds check or growth here: at + 3 must already lie inside the image.
void put32(Bytes& image, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        image[at + i] = uint8_t(value >> (8 * i));
}

// Two-byte counterpart of put32 with the same byte order and the same precondition, at + 1 inside
// the image.
void put16(Bytes& image, size_t at, uint16_t value)
{
    image[at] = uint8_t(value);
    image[at + 1] = uint8_t(value >> 8);
}

// Two leaves under one split, two groups, two materials.
KDTreeImageSpec goodSpec()
{
    // The edits in the tables below index nodes[1], leaves[0], groups[0].triangles[0] and
    // groups[1] directly, so a change to this mesh or to the leaf size must keep those elements
    // present.
    testsupport::CollisionMeshInput mesh = testsupport::makeTerrainMesh(2, 1, 2, 0, 7);
    testsupport::KDTreeBuildOptions options;
    options.leafSize = 2;
    return testsupport::buildKDTree(mesh, options);
}

// A chain of `splits` split nodes on x, each with a leaf beside it.
KDTreeImageSpec chain(uint32_t splits, uint32_t storedDepth)
{
    KDTreeImageSpec spec;
    // Stored as given and not derived from splits, so a caller can make the stored depth disagree
    // with the real one, as chain(3, 2) does.
    spec.maxDepth = storedDepth;
    spec.boxMax = {1, 1, 1, 0};
    // Every leaf node of the chain names this one empty leaf record. That sharing is accepted,
    // since chain(64, 64) has to load; sharing nodes is what the "shared subtree" row refuses.
    spec.leaves.resize(1);
    spec.materialFlags = {1};
    for (uint32_t i = 0; i < splits; ++i) {
        const uint32_t node = i == 0 ? 0 : 2 * i;
        if (spec.nodes.size() <= node)
            spec.nodes.resize(node + 1);
        // A split stores the index of its first child and the second child follows it directly.
        // Split i points at 2i + 1, which becomes a leaf, and 2i + 2 is the next split. With two
        // splits the nodes are split, leaf, split, leaf, leaf.
        spec.nodes[node] = KDTreeImageSpec::splitNode(0, 0.5f, 2 * i + 1);
        spec.nodes.resize(2 * i + 3);
        spec.nodes[2 * i + 1] = KDTreeImageSpec::leafNode(0);
    }
    // Without splits the loop leaves the node list empty, so the root itself becomes a leaf.
    // Otherwise the last slot, 2 * splits, is still unset and needs a leaf to close the chain.
    if (splits == 0)
        spec.nodes = {KDTreeImageSpec::leafNode(0)};
    else
        spec.nodes[2 * splits] = KDTreeImageSpec::leafNode(0);
    return spec;
}

// One way to damage the good image. editSpec changes the description before it is written, so the
// writer lays out offsets that agree with the edit; editBytes patches the finished image, for
// damage that the description has no way to express. Either may be null.
struct Row {
    const char* what;
    std::function<void(KDTreeImageSpec&)> editSpec;
    std::function<void(Bytes&, const KDTreeLayout&)> editBytes;
};

Bytes imageFor(const Row& row)
{
    KDTreeImageSpec spec = goodSpec();
    if (row.editSpec)
        row.editSpec(spec);
    KDTreeLayout layout;
    // The layout is filled from the edited description, so the offsets that editBytes receives
    // match this very image.
    Bytes image = testsupport::writeKDTreeImage(spec, &layout);
    if (row.editBytes)
        row.editBytes(image, layout);
    return image;
}

// Guards the table of bad images: if the unedited image failed to load, each row there would pass
// without testing its own damage.
TEST(KDTreeMalformed, TheGoodImagesOfTheTableLoad)
{
    const auto tree = collisiontest::loadTree(imageFor({"good", nullptr, nullptr}));
    ASSERT_TRUE(tree);
    // A depth of at least 1 means the root is a split, which the rows that replace nodes[1] rely
    // on.
    EXPECT_GE(KDTreeProbe::depth(*tree), 1u);
    EXPECT_GT(goodSpec().groups.size(), 1u);
    // 64 levels is the deepest chain expected to load; the "depth 65" row below is the first one
    // refused, although its stored depth is truthful.
    EXPECT_TRUE(collisiontest::loadTree(testsupport::writeKDTreeImage(chain(64, 64))));
    // An empty leaf names no group, so its group field is not checked.
    EXPECT_TRUE(collisiontest::loadTree(imageFor({"empty leaf, any group",
                                                  [](KDTreeImageSpec& s) {
                                                      s.leaves.push_back({0xFFFF, {}});
                                                      // The new leaf was just appended, so its index is
                                                      // size() - 1. A node has to name it, or the group
                                                      // value 0xFFFF would not be reached through the
                                                      // tree.
                                                      s.nodes[1] = KDTreeImageSpec::leafNode(uint32_t(s.leaves.size() - 1));
                                                  },
                                                  nullptr})));
    // The sign word says nothing about validity: a negative one loads like any other.
    EXPECT_TRUE(collisiontest::loadTree(imageFor({"negative sign", [](KDTreeImageSpec& s) { s.signWord = -5; }, nullptr})));
}

TEST(KDTreeMalformed, BadImagesFailToLoad)
{
    // Rows aim at one broken rule at a time and keep the rest plausible. Index rows use the first
    // value out of range: with two leaves, leaf index 2 is the one refused. Counts of 2^32 - 1
    // catch size arithmetic that wraps round in 32 bits and so appears to fit.
    const Row rows[] = {
        {"node cycle", [](KDTreeImageSpec& s) { s.nodes[0] = KDTreeImageSpec::splitNode(0, 0.5f, 0); }, nullptr},
        {"child pointing back at the root",
         [](KDTreeImageSpec& s) {
             // Node 1 leads back to node 0, so a walk would go 0, 1, 0, 1 without end. Coming back
             // to the root happens at depth 2, and the stored maximum of 40 keeps that from being
             // too deep in itself.
             s.nodes[1] = KDTreeImageSpec::splitNode(1, 0.5f, 0);
             s.maxDepth = 40;
         },
         nullptr},
        {"shared subtree",
         [](KDTreeImageSpec& s) {
             // Nodes 1 and 2 both claim nodes 3 and 4 as children. There is no cycle, every index
             // is in range and the stored depth of 2 is exact, which leaves the double use as the
             // reason to refuse.
             s.nodes = {KDTreeImageSpec::splitNode(0, 1, 1), KDTreeImageSpec::splitNode(1, 1, 3),
                        KDTreeImageSpec::splitNode(1, 1, 3), KDTreeImageSpec::leafNode(0), KDTreeImageSpec::leafNode(1)};
             s.maxDepth = 2;
         },
         nullptr},
        {"depth above the stored maximum", [](KDTreeImageSpec& s) { s = chain(3, 2); }, nullptr},
        {"depth 65", [](KDTreeImageSpec& s) { s = chain(65, 65); }, nullptr},
        {"child index past the image", [](KDTreeImageSpec& s) { s.nodes[0] = KDTreeImageSpec::splitNode(0, 1, 1u << 28); },
         nullptr},
        {"second child past the end of the image",
         nullptr,
         [](Bytes& b, const KDTreeLayout& l) {
             // Index of the last eight-byte node slot that fits before the end of the image. As a
             // first child it is in range, but the second child, one further on, is not.
             const uint32_t lastNode = (l.size - l.nodes) / 8 - 1;
             // The second word of node 0 holds the child index above its two low bits. If the last
             // node is 2, the word becomes 1 | 2 << 2 = 9 and the second child would be node 3.
             put32(b, l.nodes + 4, 1u | lastNode << 2);
         }},
        {"leaf index at L", [](KDTreeImageSpec& s) { s.nodes[1] = KDTreeImageSpec::leafNode(uint32_t(s.leaves.size())); },
         nullptr},
        {"group at G", [](KDTreeImageSpec& s) { s.leaves[0].group = uint16_t(s.groups.size()); }, nullptr},
        {"material at M", [](KDTreeImageSpec& s) { s.groups[0].triangles[0].surface = uint8_t(s.materialFlags.size()); },
         nullptr},
        {"a vertex past the image",
         [](KDTreeImageSpec& s) { s.groups[0].triangles[0].vertex[1] = uint32_t(s.positions.size()); }, nullptr},
        {"a vertex's normal past the image",
         nullptr, [](Bytes& b, const KDTreeLayout& l) { put32(b, 156, l.size - 8); }},
        {"a triangle index past the image",
         nullptr, [](Bytes& b, const KDTreeLayout& l) { put16(b, l.indexArrays[0], 0xFFFF); }},
        {"a surface byte past the image",
         nullptr, [](Bytes& b, const KDTreeLayout& l) { put32(b, l.groupSurfaceTable, l.size); }},
        {"a triangle array past the image",
         nullptr, [](Bytes& b, const KDTreeLayout& l) { put32(b, l.groupTriangleTable, l.size - 4); }},
        {"a leaf record past the image", nullptr, [](Bytes& b, const KDTreeLayout& l) { put32(b, l.leafTable, l.size - 4); }},
        {"an index array past the image",
         nullptr, [](Bytes& b, const KDTreeLayout& l) { put32(b, l.leafRecords[0] + 4, l.size - 1); }},
        {"leaf counts larger than the image could hold",
         nullptr,
         [](Bytes& b, const KDTreeLayout& l) {
             // The array offset is moved to the node array, which lies inside the image, so the
             // count alone is at fault: 0xFFFF indices of two bytes need 131070 bytes from there.
             for (uint32_t record : l.leafRecords) {
                 put16(b, record, 0xFFFF);
                 put32(b, record + 4, l.nodes);
             }
         }},
        {"leaf count of 2^32 - 1", nullptr, [](Bytes& b, const KDTreeLayout&) { put32(b, 52, 0xFFFFFFFF); }},
        {"group count of 2^32 - 1", nullptr, [](Bytes& b, const KDTreeLayout&) { put32(b, 56, 0xFFFFFFFF); }},
        {"material count of 2^32 - 1", nullptr, [](Bytes& b, const KDTreeLayout&) { put32(b, 64, 0xFFFFFFFF); }},
        {"a misaligned node array", nullptr, [](Bytes& b, const KDTreeLayout& l) { put32(b, 132, l.nodes + 2); }},
        // Header words read as nodes would make a one-leaf tree that answers nothing.
        {"a node array at 100, inside the header", nullptr, [](Bytes& b, const KDTreeLayout&) { put32(b, 132, 100); }},
        {"a node array at 0", nullptr, [](Bytes& b, const KDTreeLayout&) { put32(b, 132, 0); }},
        {"a misaligned leaf record", nullptr, [](Bytes& b, const KDTreeLayout& l) { put32(b, l.leafTable, l.leafRecords[0] + 1); }},
        {"a negative sign word with bad offsets",
         [](KDTreeImageSpec& s) { s.signWord = -1; },
         [](Bytes& b, const KDTreeLayout&) { put32(b, 136, 0x7FFFFFF0); }},
        {"shorter than the header", nullptr, [](Bytes& b, const KDTreeLayout&) { b.resize(163); }},
        {"truncated to half", nullptr, [](Bytes& b, const KDTreeLayout&) { b.resize(b.size() / 2); }},
        {"one byte short", nullptr, [](Bytes& b, const KDTreeLayout&) { b.pop_back(); }},
        {"empty", nullptr, [](Bytes& b, const KDTreeLayout&) { b.clear(); }},
    };
    for (const Row& row : rows) {
        // Names the row in a failure message; EXPECT rather than ASSERT lets the remaining rows
        // run after one fails.
        SCOPED_TRACE(row.what);
        EXPECT_FALSE(collisiontest::loadTree(imageFor(row)));
    }
    // Every table offset outside the image.
    for (int field = 0; field < 8; ++field) {
        // Eight four-byte offsets from 132 to 160 fill the header up to byte 163, which is why an
        // image cut to 163 bytes counts as shorter than the header.
        SCOPED_TRACE(testing::Message() << "offset at " << 132 + 4 * field);
        Bytes image = imageFor({"good", nullptr, nullptr});
        // One past the size, so the offset is outside whatever length the table behind it has. The
        // image is built anew for each field, so a single offset is wrong at a time.
        put32(image, 132 + 4 * field, uint32_t(image.size()) + 1);
        EXPECT_FALSE(collisiontest::loadTree(image));
    }
}

TEST(TriSoupImage, LoadsAndKeepsItsCheckedOffsets)
{
    testsupport::TriSoupSpec spec;
    spec.arrays[0] = Bytes(24, 1);
    spec.arrays[1] = Bytes(8, 2);
    spec.arrays[4] = Bytes(4, 3);
    // A record holds two pairs of array number and offset within that array, then a fifth value.
    // The first record points 12 bytes into array 0 and 4 bytes into array 1.
    spec.records = {{0, 12, 1, 4, 77}, {4, 0, 2, 0, 78}};
    testsupport::TriSoupLayout layout;
    const auto soup = collisiontest::loadSoup(testsupport::writeTriSoupImage(spec, &layout));
    ASSERT_TRUE(soup);
    EXPECT_EQ(soup->getType(), &gRTTriSoup);
    EXPECT_EQ(soup->getRecordCount(), 2u);
    EXPECT_EQ(soup->getArrayOffset(3), layout.arrays[3]);
    // The loaded soup gives offsets from the start of the image: where the array was laid out plus
    // the record's own offset into it.
    EXPECT_EQ(soup->getRecordOffsets(0)[0], layout.arrays[0] + 12);
    EXPECT_EQ(soup->getRecordOffsets(0)[1], layout.arrays[1] + 4);
    EXPECT_EQ(soup->getRecordOffsets(1)[0], layout.arrays[4]);
    // Asking a loaded soup to relocate again must succeed and leave the image at its written size.
    EXPECT_TRUE(soup->relocate(false));
    EXPECT_EQ(soup->getImage().size(), layout.size);
}

TEST(TriSoupImage, BadImagesFailToLoad)
{
    testsupport::TriSoupSpec spec;
    spec.arrays[0] = Bytes(16, 1);
    spec.records = {{0, 0, 0, 8, 0}, {0, 4, 0, 12, 0}};
    testsupport::TriSoupLayout layout;
    const Bytes good = testsupport::writeTriSoupImage(spec, &layout);
    // Without this check the rows below could fail to load because of the base image and not
    // because of their edit.
    ASSERT_TRUE(collisiontest::loadSoup(good));
    struct SoupRow {
        const char* what;
        std::function<void(Bytes&)> edit;
    };
    // Array 3 is the record table. Records take 12 bytes, with the two offsets at 0 and 4, so
    // records + 12 is the first offset of the second record and records + 13 cuts that record
    // short.
    const uint32_t records = layout.arrays[3];
    const SoupRow rows[] = {
        {"shorter than the header", [](Bytes& b) { b.resize(111); }},
        {"records past the end", [](Bytes& b) { put32(b, 88, 3); }},
        {"count of 2^32 - 1", [](Bytes& b) { put32(b, 88, 0xFFFFFFFF); }},
        {"record table past the end", [&](Bytes& b) { put32(b, 104, uint32_t(b.size()) - 12); }},
        {"first offset of a record outside", [&](Bytes& b) { put32(b, records + 12, uint32_t(b.size()) + 1); }},
        {"second offset of a record outside", [&](Bytes& b) { put32(b, records + 4, 0xFFFFFFF0); }},
        {"an array offset outside", [](Bytes& b) { put32(b, 100, uint32_t(b.size()) + 4); }},
        {"negative sign word with a bad offset",
         [](Bytes& b) {
             put32(b, 80, 0xFFFFFFFF);
             put32(b, 92, 0x7FFFFFFF);
         }},
        {"truncated inside the records", [&](Bytes& b) { b.resize(records + 13); }},
    };
    for (const SoupRow& row : rows) {
        SCOPED_TRACE(row.what);
        // A fresh copy for each row, so that edits do not pile up.
        Bytes image = good;
        row.edit(image);
        EXPECT_FALSE(collisiontest::loadSoup(image));
    }
}

// Through a bundle: the kinds are handed in by the graphics layer; a bad image fails only
// its own resource.
TEST(CollisionMeshResources, LoadFromABundleAndABadImageFailsItsResource)
{
    // Declared before the types are provided, and so destroyed after the bundle and the references
    // declared later in this test.
    testsupport::ResourceTestScope scope;
    provideGraphicsResourceTypes();
    ASSERT_NE(gResourceTypeRegistry.findType("KDTree"), nullptr);
    ASSERT_NE(gResourceTypeRegistry.findType("TriSoup"), nullptr);
    // These versions must agree with the ones the bundle declares below.
    EXPECT_EQ(gResourceTypeRegistry.findType("KDTree")->getVersion(), 11u);
    EXPECT_EQ(gResourceTypeRegistry.findType("TriSoup")->getVersion(), 270u);

    testsupport::BundleWriter writer;
    writer.addType("KDTree", 11);
    writer.addType("TriSoup", 270);
    const Bytes tree = imageFor({"good", nullptr, nullptr});
    Bytes broken = tree;
    // Same damage as in the offset loop above: a table offset one past the end of the image.
    put32(broken, 136, uint32_t(broken.size()) + 1);
    testsupport::TriSoupSpec soup;
    soup.records = {{0, 0, 0, 0, 0}};
    writer.addResource(0x5101, "KDTree", tree, true);
    writer.addResource(0x5102, "KDTree", broken);
    writer.addResource(0x5103, "TriSoup", testsupport::writeTriSoupImage(soup));
    testsupport::RomBundle bundle(writer.build());
    ASSERT_TRUE(bundle);

    ResourceRef good;
    ASSERT_TRUE(gResourceManager.getResource(0x5101, good));
    ASSERT_EQ(good->getType(), &gRTKDTree);
    float distance;
    const auto* mesh = good.as<KDTree>();
    // The probe counts triangles over the whole tree, so both groups have to be added.
    EXPECT_EQ(KDTreeProbe::triangleCount(*mesh),
              goodSpec().groups[0].triangles.size() + goodSpec().groups[1].triangles.size());
    ResourceRef bad;
    // The failed load must also leave the reference empty.
    EXPECT_FALSE(gResourceManager.getResource(0x5102, bad));
    EXPECT_FALSE(bad);
    ResourceRef triangles;
    // Loading the soup after the failure shows that the bad neighbour did not spoil the rest of
    // the bundle.
    ASSERT_TRUE(gResourceManager.getResource(0x5103, triangles));
    EXPECT_EQ(triangles->getType(), &gRTTriSoup);
    Bounds3 box;
    good.as<KDTree>()->getBounds(box);
    // From z = 5 straight down for 10 units: the mesh that came through the bundle must answer
    // queries, not just exist.
    EXPECT_TRUE(good.as<KDTree>()->rayCast({1, 1, 5}, {0, 0, -1}, 10, ~0u, 0, distance, nullptr, nullptr, false,
                                           nullptr));
}

} // namespace
