// Node trees: the image, the decoded records, name lookups and refusing bad images.
#include "graphics/GrResourceTypes.h"
#include "graphics/NodeTree.h"
#include "tests/support/NodeTreeWriter.h"
#include "tests/support/PartImage.h"
#include "tests/support/RomBundle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

using namespace testsupport;

namespace {

// Null passes straight through, so a test for a refused image compares the result with nullptr. An
// accepted tree is unlinked here once, before the unique_ptr takes it over.
std::unique_ptr<NodeTree> load(const Bytes& bytes)
{
    NodeTree* tree = NodeTree::constructInPlace(partImage(bytes));
    if (tree)
        tree->unlinkDynamic();
    return std::unique_ptr<NodeTree>(tree);
}

// Shifting takes the lowest byte first whatever the host's byte order: 0x138 becomes 38 01 00 00.
Bytes littleEndianWords(std::initializer_list<uint32_t> words)
{
    Bytes out;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(w >> (8 * i)));
    return out;
}

// A 3-node chain Root -> Pelvis -> Spine under the extra record "Scene", with a mirror table
// of three singles and no inverse binds. 356 bytes.
Bytes handCheckedTree()
{
    // A record is twelve words plus one per child: index, parent, child count, name number, four
    // of rotation, four of position, then the child offsets. With one child that is 52 bytes, so
    // records start at 0x64, 0x98, 0xCC and 0x100; the childless last one takes 48 and ends at
    // 0x130, where the mirror table begins. The word at 0x30 points at the second pointer-table
    // entry, so the extra record's entry lies 4 bytes before the address it gives.
    Bytes image = littleEndianWords({
        0, 0, 0, 0, 0, 0, 0, 0,  // 0x00 the resource header
        0x64,        // 0x20 record block
        3,           // 0x24 node count
        0,           // 0x28
        0x138,       // 0x2C string table
        0x48,        // 0x30 pointer-table entry of node 0
        0x54,        // 0x34 sorted table
        0,           // 0x38 mirror pairs
        0x130,       // 0x3C mirror table
        0xFFFFFFFF,  // 0x40 no inverse binds
        // 0x44 pointer table: the extra record, nodes 0, 1, 2
        0x64, 0x98, 0xCC, 0x100,
        // 0x54 sorted: Pelvis, Root, Scene, Spine
        0xCC, 0x98, 0x64, 0x100,
        // 0x64 the extra record: index -1, no parent, one child, name 0, identity, origin
        0xFFFFFFFF, 0xFFFFFFFF, 1, 0, 0, 0, 0, 0x3F800000, 0, 0, 0, 0, 0x98,
        // 0x98 node 0 "Root": parent -1, child node 1, at (0, 0, 1)
        0, 0xFFFFFFFF, 1, 1, 0, 0, 0, 0x3F800000, 0, 0, 0x3F800000, 0, 0xCC,
        // 0xCC node 1 "Pelvis": parent 0, child node 2, 90 degrees about z, at (0, 0, 0.5)
        1, 0, 1, 2, 0, 0, 0x3F3504F3, 0x3F3504F3, 0, 0, 0x3F000000, 0, 0x100,
        // 0x100 node 2 "Spine": parent 1, no children, at (0, 0.25, 0)
        2, 1, 0, 3, 0, 0, 0, 0x3F800000, 0, 0x3E800000, 0, 0,
        // 0x130 mirror table 0, 1, 2 and two bytes of padding
        0x00010000, 0x00000002,
        // 0x138 string table: four strings at +20, +26, +31, +38
        4, 20, 26, 31, 38,
    });
    // The names follow in the order of the records' name numbers, 0 to 3. String offsets count
    // from the start of the string table: the count and four offsets take 20 bytes, "Scene" with
    // its zero takes 6, so "Root" is at 26. "Spine" ends at 0x138 + 44 = 356, the size of the
    // image.
    for (const char* name : {"Scene", "Root", "Pelvis", "Spine"})
        image.insert(image.end(), name, name + std::strlen(name) + 1);
    return image;
}

// Describes to the writer the same chain as handCheckedTree(), so that tests which patch an image
// can also get the offsets of its parts.
NodeTreeWriter chainWriter()
{
    NodeTreeWriter w;
    w.addNode("Root", -1, Quat(), Point3(0, 0, 1));
    w.addNode("Pelvis", 0, Quat(0, 0, 0.70710677f, 0.70710677f), Point3(0, 0, 0.5f));
    w.addNode("Spine", 1, Quat(), Point3(0, 0.25f, 0));
    w.writeMirrorTable = true;
    w.mirror = {0, 1, 2};
    return w;
}

} // namespace

TEST(NodeTreeImage, HandCheckedTreeMatchesTheWriterAndDecodes)
{
    const Bytes image = handCheckedTree();
    ASSERT_EQ(image.size(), 356u);
    // Equality here ties the writer to the bytes laid out by hand; the tests that alter
    // chainWriter() images rest on it.
    EXPECT_EQ(chainWriter().build(), image);

    auto tree = load(image);
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(tree->getNodeCount(), 3);
    EXPECT_EQ(tree->getType(), &gRTNodeTree);

    struct Expected {
        int index;
        int parent;
        const char* name;
        Quat rotation;
        Point3 position;
        std::vector<int32_t> children;
    };
    const Expected expected[] = {
        {-1, -1, "Scene", Quat(), Point3(), {0}},
        {0, -1, "Root", Quat(), Point3(0, 0, 1), {1}},
        {1, 0, "Pelvis", Quat(0, 0, 0.70710677f, 0.70710677f), Point3(0, 0, 0.5f), {2}},
        {2, 1, "Spine", Quat(), Point3(0, 0.25f, 0), {}},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.name);
        const NodeTreeNode* node = tree->getNode(e.index);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->index, e.index);
        EXPECT_EQ(node->parent, e.parent);
        EXPECT_STREQ(node->name, e.name);
        // Exact comparison works because the floats come from stored bits with no arithmetic:
        // 0x3F3504F3 is 0.70710677f.
        EXPECT_EQ(node->bindRotation.z, e.rotation.z);
        EXPECT_EQ(node->bindRotation.w, e.rotation.w);
        EXPECT_EQ(node->bindPosition.y, e.position.y);
        EXPECT_EQ(node->bindPosition.z, e.position.z);
        EXPECT_EQ(std::vector<int32_t>(node->children, node->children + node->childCount), e.children);
    }
    // Index -1 is the extra record and 2 the last node, so -2 and 3 are the nearest indices
    // outside the range.
    EXPECT_EQ(tree->getNode(-2), nullptr);
    EXPECT_EQ(tree->getNode(3), nullptr);
    EXPECT_EQ(tree->getParent(2), 1);
    // An index outside the tree answers -1, the same as a root does, so getParent alone cannot
    // tell the two apart.
    EXPECT_EQ(tree->getParent(7), -1);

    const NodeTreeNode* const* sorted = tree->getSortedNodes();
    EXPECT_STREQ(sorted[0]->name, "Pelvis");
    EXPECT_STREQ(sorted[2]->name, "Scene");
    // The extra record is sorted in among the nodes, so the table has getNodeCount() + 1 entries
    // and holds the very pointer that getNode(-1) gives.
    EXPECT_EQ(sorted[2], tree->getNode(-1));

    ASSERT_TRUE(tree->hasMirrorTable());
    EXPECT_EQ(tree->getMirrorPairCount(), 0);
    // Singles are the entries left over after the pairs: 3 - 2 * 0 = 3.
    EXPECT_EQ(tree->getMirrorSingleCount(), 3);
    EXPECT_EQ(tree->getMirrorSingles()[1], 1);
    EXPECT_EQ(tree->getInverseBinds(), nullptr);
}

TEST(NodeTreeImage, FindNodeIgnoresCaseAndGivesNullForAbsentNames)
{
    auto tree = load(handCheckedTree());
    ASSERT_NE(tree, nullptr);
    // Absence needs -2 because -1 is the index of "Scene". The absent names are a prefix, a longer
    // name, the empty string, and names that sort after "Spine" and before "Pelvis".
    const struct {
        const char* name;
        int index;  // -2: absent
    } rows[] = {
        {"PELVIS", 1}, {"pelvis", 1}, {"Pelvis", 1}, {"root", 0}, {"SPINE", 2}, {"scene", -1},
        {"Pelvi", -2}, {"Pelvis2", -2}, {"", -2}, {"Zed", -2}, {"A", -2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const NodeTreeNode* node = tree->findNode(row.name);
        if (row.index == -2) {
            EXPECT_EQ(node, nullptr);
        } else {
            ASSERT_NE(node, nullptr);
            EXPECT_EQ(node->index, row.index);
        }
    }
    EXPECT_EQ(tree->findNode(nullptr), nullptr);

    // The search over the sorted records reports the position it found.
    int index = -1;
    // The count is 4, not 3, since the extra record is in the table. The order is Pelvis, Root,
    // Scene, Spine, which puts "Root" at position 1; that is a place in the table, not the node's
    // index, 0.
    EXPECT_TRUE(findSortedNodeByName("ROOT", tree->getSortedNodes(), 4, index));
    EXPECT_EQ(index, 1);
    // A miss must leave the output as it was, so it first gets a value that no hit among four
    // entries could give.
    index = 9;
    EXPECT_FALSE(findSortedNodeByName("Hip", tree->getSortedNodes(), 4, index));
    EXPECT_EQ(index, 9);
}

TEST(NodeTreeImage, EveryNodeOfALargerTreeIsFoundByItsNameInAnyCase)
{
    NodeTreeWriter w;
    std::vector<std::string> names;
    for (int i = 0; i < 61; ++i) {
        // 37 and 61 share no factor, so i * 37 % 61 takes each value from 0 to 60 once and no two
        // names agree even with case ignored. Node 1 is "Bone_37_L" and node 2 "Bone_13_r". The
        // mixed first letters make a plain byte order differ from the caseless order the search
        // needs.
        names.push_back((i % 3 ? "Bone_" : "bone_") + std::to_string((i * 37) % 61) + (i % 2 ? "_L" : "_r"));
        // Parents follow the rule of a binary heap: node 5 hangs under node 2. A parent thus comes
        // before its children, which the loader insists on.
        w.addNode(names.back(), i == 0 ? -1 : (i - 1) / 2);
    }
    auto tree = load(w.build());
    ASSERT_NE(tree, nullptr);
    for (int i = 0; i < 61; ++i) {
        std::string upper = names[size_t(i)];
        for (char& c : upper)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        const NodeTreeNode* node = tree->findNode(upper.c_str());
        ASSERT_NE(node, nullptr) << upper;
        EXPECT_EQ(node->index, i);
        EXPECT_EQ(tree->getParent(i), i == 0 ? -1 : (i - 1) / 2);
    }
    // This is a prefix of all 61 names in some case, yet a match needs the whole name.
    EXPECT_EQ(tree->findNode("bone_"), nullptr);
}

TEST(NodeTreeImage, InverseBindsAndMirrorPairsAreCopied)
{
    NodeTreeWriter w;
    for (int i = 0; i < 6; ++i)
        w.addNode("n" + std::to_string(i), i - 1);
    w.writeMirrorTable = true;
    w.mirrorPairs = 2;
    // With two pairs the first four entries read as (2, 3) and (4, 5), and the remaining 6 - 2 * 2
    // = 2 entries, nodes 0 and 1, are the singles.
    w.mirror = {2, 3, 4, 5, 0, 1};
    for (int i = 0; i < 6; ++i) {
        XForm3 m;
        m.setIdentity();
        m.row[3] = Point3(float(i), 2.0f * float(i), -1.0f);
        m.row[1].w = 0.5f;  // copied as stored
        w.inverseBinds.push_back(m);
    }
    auto tree = load(w.build());
    ASSERT_NE(tree, nullptr);
    ASSERT_NE(tree->getInverseBinds(), nullptr);
    // Matrix 4 was given y = 2 * 4 = 8, so a wrong stride or start would show up here.
    EXPECT_EQ(tree->getInverseBinds()[4].row[3].y, 8.0f);
    EXPECT_EQ(tree->getInverseBinds()[5].row[1].w, 0.5f);
    EXPECT_EQ(tree->getMirrorPairCount(), 2);
    EXPECT_EQ(tree->getMirrorTable()[3], 5);
    EXPECT_EQ(tree->getMirrorSingleCount(), 2);
    EXPECT_EQ(tree->getMirrorSingles()[0], 0);
    EXPECT_EQ(tree->getMirrorSingles()[1], 1);

    // The writer still holds the mirror entries and the pair count of 2; with the table switched
    // off, the loaded tree must report no pairs and null singles all the same.
    w.writeMirrorTable = false;
    auto plain = load(w.build());
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(plain->hasMirrorTable());
    EXPECT_EQ(plain->getMirrorPairCount(), 0);
    EXPECT_EQ(plain->getMirrorSingles(), nullptr);
}

// The extra record may carry a real node's index, and its pointer-table entry may even be that
// node's own record. Both forms must load.
TEST(NodeTreeImage, TheExtraRecordMayNameANodeAndBeThatNodesRecord)
{
    NodeTreeWriter w = chainWriter();
    w.extra.storedIndex = 2;
    w.extra.parent = 1;
    w.extra.children.clear();
    auto named = load(w.build());
    ASSERT_NE(named, nullptr);
    // getNode(-1) goes by the place in the pointer table, so the index stored in the record it
    // returns can be other than -1.
    EXPECT_EQ(named->getNode(-1)->index, 2);

    // The extra entry pointing at node 0's record: a child offset to it resolves to node 0.
    NodeTreeWriter::Layout layout;
    Bytes shared = chainWriter().build(&layout);
    // The extra entry sits one word before node 0's, and records[0] is the extra record, so
    // records[1] is node 0.
    writeU32(shared, layout.pointerTable - 4, layout.records[1]);
    // The sorted table becomes Pelvis, Root, Root, Spine. That is accepted here because two
    // pointer-table entries share the Root record; the same change alone is among the refused
    // images below.
    writeU32(shared, layout.sortedTable + 8, layout.records[1]);  // "Scene" gone: Root twice
    auto tree = load(shared);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->getNode(-1)->index, 0);
    EXPECT_STREQ(tree->findNode("root")->name, "Root");
    EXPECT_EQ(tree->findNode("Scene"), nullptr);
}

// Each row damages one thing in a good image, and loading must then give null. The patches
// overwrite bytes in place and keep the size, so the layout taken from the good image holds for
// all of them.
TEST(NodeTreeImage, MalformedImagesAreRefused)
{
    using Patch = std::function<void(Bytes&, const NodeTreeWriter::Layout&)>;
    auto u32 = [](size_t at, uint32_t v) { return Patch([=](Bytes& b, const NodeTreeWriter::Layout&) { writeU32(b, at, v); }); };
    // Since k + 1 skips the extra record, k = -1 reaches it. The field is a byte offset into the
    // record: 0 index, 4 parent, 8 child count, 12 name number, 48 first child offset.
    auto inRecord = [](int k, size_t field, uint32_t v) {
        return Patch([=](Bytes& b, const NodeTreeWriter::Layout& l) { writeU32(b, l.records[size_t(k + 1)] + field, v); });
    };
    // Shifts the entry of node k by delta instead of replacing it: for node 1 and delta 2, 0xCC
    // becomes 0xCE.
    auto inPointers = [](int k, uint32_t delta) {
        return Patch([=](Bytes& b, const NodeTreeWriter::Layout& l) {
            const size_t at = l.pointerTable + 4 * k;
            writeU32(b, at, readU32(b, at) + delta);
        });
    };
    // Several counts wrap when multiplied in 32 bits: 0x40000001 strings of 4 bytes come to 4, and
    // 0x80000000 pairs doubled come to 0. A bounds check that let them wrap would accept these
    // images.
    const struct {
        const char* what;
        Patch patch;
    } rows[] = {
        {"no nodes", u32(nodetree::kNodeCount, 0)},
        {"node count overflows the pointer table", u32(nodetree::kNodeCount, 0xFFFFFFFF)},
        {"node count one more than the tables", u32(nodetree::kNodeCount, 4)},
        {"pointer table past the end", u32(nodetree::kPointerTable, 0x10000)},
        {"pointer table without room for the extra entry", u32(nodetree::kPointerTable, 0)},
        {"record not 4-aligned", inPointers(1, 2)},
        {"record runs past the end",
         Patch([](Bytes& b, const NodeTreeWriter::Layout& l) { writeU32(b, l.pointerTable + 8, uint32_t(b.size() - 40)); })},
        {"record offset past the end", Patch([](Bytes& b, const NodeTreeWriter::Layout& l) { writeU32(b, l.pointerTable, 0xFFFFFFF0); })},
        {"record not at its own index", inRecord(1, 0, 2)},
        {"two entries naming one record",
         Patch([](Bytes& b, const NodeTreeWriter::Layout& l) { writeU32(b, l.pointerTable + 4, l.records[1]); })},
        {"extra record index below -1", inRecord(-1, 0, uint32_t(-2))},
        {"extra record index of no node", inRecord(-1, 0, 3)},
        {"parent is the node itself", inRecord(1, 4, 1)},
        {"parent after the node", inRecord(1, 4, 2)},
        {"parent below -1", inRecord(2, 4, uint32_t(-5))},
        {"root with a parent", inRecord(0, 4, 0)},
        {"child words past the end", inRecord(2, 8, 0x40000000)},
        {"child offset not a record", inRecord(0, 48, 0x9C)},
        {"child offset past the end", inRecord(1, 48, 0xFFFFFFFF)},
        {"name outside the string table", inRecord(1, 12, 4)},
        {"string table past the end", u32(nodetree::kStringTable, 0x2000)},
        {"string offset past the end",
         Patch([](Bytes& b, const NodeTreeWriter::Layout& l) { writeU32(b, l.stringTable + 8, 0x1000); })},
        {"string count overflows", Patch([](Bytes& b, const NodeTreeWriter::Layout& l) { writeU32(b, l.stringTable, 0x40000001); })},
        {"sorted table past the end", u32(nodetree::kSortedTable, uint32_t(-8))},
        {"sorted entry not a record",
         Patch([](Bytes& b, const NodeTreeWriter::Layout& l) { writeU32(b, l.sortedTable + 4, l.records[1] + 4); })},
        {"sorted table out of order",
         Patch([](Bytes& b, const NodeTreeWriter::Layout& l) {
             // Swapping the first two entries gives Root, Pelvis, Scene, Spine. All records are
             // still present, so the order is the one thing wrong.
             const uint32_t first = readU32(b, l.sortedTable);
             writeU32(b, l.sortedTable, readU32(b, l.sortedTable + 4));
             writeU32(b, l.sortedTable + 4, first);
         })},
        // Pelvis, Root, Scene, Spine becomes Pelvis, Root, Root, Spine: in order, yet "Scene"
        // could never be found.
        {"sorted table naming one node twice",
         Patch([](Bytes& b, const NodeTreeWriter::Layout& l) { writeU32(b, l.sortedTable + 8, l.records[1]); })},
        {"mirror table past the end", u32(nodetree::kMirrorTable, uint32_t(-4))},
        {"mirror table naming one node twice", Patch([](Bytes& b, const NodeTreeWriter::Layout& l) {
             // Mirror entries are 16 bits wide; copying both bytes of entry 0 over entry 1 turns
             // 0, 1, 2 into 0, 0, 2, which leaves node 1 out.
             b[l.mirrorTable + 2] = b[l.mirrorTable];
             b[l.mirrorTable + 3] = b[l.mirrorTable + 1];
         })},
        {"mirror entry of no node", Patch([](Bytes& b, const NodeTreeWriter::Layout& l) { b[l.mirrorTable + 2] = 3; })},
        {"mirror pairs leave no two singles", u32(nodetree::kMirrorPairs, 1)},
        {"mirror pair count overflows", u32(nodetree::kMirrorPairs, 0x80000000)},
        {"inverse binds past the end", u32(nodetree::kInverseBinds, 0x100)},
    };
    const NodeTreeWriter writer = chainWriter();
    NodeTreeWriter::Layout layout;
    const Bytes good = writer.build(&layout);
    // Without this check a baseline that failed to load would make all the rows pass for the wrong
    // reason.
    ASSERT_NE(load(good), nullptr);
    for (const auto& row : rows) {
        // A fresh copy for each row keeps one patch from hiding the effect of the next.
        Bytes bad = good;
        row.patch(bad, layout);
        EXPECT_EQ(load(bad), nullptr) << row.what;
    }

    // An image cut anywhere (the string table is last) is refused, as is one cut inside
    // the inverse binds.
    for (size_t size = 0; size < good.size(); ++size)
        EXPECT_EQ(load(Bytes(good.begin(), good.begin() + long(size))), nullptr) << size;
    NodeTreeWriter unsortedWriter = chainWriter();
    unsortedWriter.unsorted = true;
    EXPECT_EQ(load(unsortedWriter.build()), nullptr);
}

TEST(NodeTreeResource, HandCheckedTreeLoadsThroughABundle)
{
    // Declared first, the scope is destroyed last, after the refs and the bundle below.
    ResourceTestScope scope;
    gResourceTypeRegistry.provideType(gRTNodeTree);
    BundleWriter bundle;
    bundle.addType("NodeTree", 4097);
    bundle.addType("TestBlob", 1);
    const Bytes image = handCheckedTree();
    bundle.addResource(0x5001, "NodeTree", image);
    // 100 bytes is 0x64, so the cut image keeps its header, pointer table and sorted table but
    // none of the records they point to.
    bundle.addResource(0x5002, "NodeTree", Bytes(image.begin(), image.begin() + 100));
    bundle.addResource(0x5003, "TestBlob", Bytes{1, 2, 3});
    RomBundle rom(bundle.build());
    ASSERT_TRUE(rom);

    ResourceRef ref;
    ASSERT_TRUE(gResourceManager.getResource(0x5001, ref));
    const NodeTree* tree = asNodeTree(ref);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->findNode("spine")->parent, 1);

    ResourceRef bad;
    // A refused image fails its own request; the bundle itself opened, and its other resources
    // still load.
    EXPECT_FALSE(gResourceManager.getResource(0x5002, bad));
    ResourceRef blob;
    ASSERT_TRUE(gResourceManager.getResource(0x5003, blob));
    // The blob loads as a resource, but asNodeTree gives null for a resource of another type.
    EXPECT_EQ(asNodeTree(blob), nullptr);
}
