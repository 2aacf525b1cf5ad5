// Animations loaded from bundles: the tree each names is loaded with it and held for its
// life; an animation whose tree is missing, or whose id names something else, fails.
#include "AnimTestFixtures.h"
#include "Framework/ResourceManager.h"
#include "graphics/GrResourceTypes.h"
#include "tests/Framework/MathExpect.h"
#include "tests/support/RomBundle.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace animtest;
using namespace testsupport;

namespace {

Bytes littleEndianWords(std::initializer_list<uint32_t> words)
{
    Bytes out;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(w >> (8 * i)));
    return out;
}

// The 3-node tree of the node-tree image test (Root -> Pelvis -> Spine), written here by
// the writer; its hand-checked bytes are pinned there.
Bytes threeNodeTree()
{
    NodeTreeWriter w;
    w.addNode("Root", -1, Quat(), Point3(0, 0, 1));
    w.addNode("Pelvis", 0, Quat(0, 0, 0.70710677f, 0.70710677f), Point3(0, 0, 0.5f));
    w.addNode("Spine", 1, Quat(), Point3(0, 0.25f, 0));
    w.writeMirrorTable = true;
    w.mirror = {0, 1, 2};
    return w.build();
}

// A 15-bit animation of tree 0x5001: node 1 turns from the identity to 90 degrees about z,
// node 2 sits at (0, 0.25, 0). 132 bytes.
Bytes handCheckedAnimation()
{
    return littleEndianWords({
        0, 0, 0, 0, 0, 0, 0, 0,  // 0x00 the resource header
        0,       // 0x20
        2,       // 0x24 kind: 15-bit keys
        0,       // 0x28
        0x5001,  // 0x2C the tree
        0, 0, 0, // 0x30 the reference slot
        1,       // 0x3C one position channel
        1,       // 0x40 one rotation channel
        0x54,    // 0x44 flags
        0x58,    // 0x48 position channels
        0x70,    // 0x4C rotation channels
        0,       // 0x50 cache size
        0x210,   // 0x54 node 1: rotation (1 << 4); node 2: position (2 << 8)
        // 0x58 position channel: scale (1, 0.25, 1); node 2, one key, bone-length key 0
        0x3F800000, 0x3E800000, 0x3F800000, 0x00000102,
        // 0x68 its key: time 0; x 0, y 32767, z 0
        0x00000000, 0x00007FFF,
        // 0x70 rotation channel: node 1, two keys; key 0 at 0x72: time 0, words 0, 0, 0;
        // key 1 at 0x7A: time 0x7FFF, words 6, 4, 23174 (0x5A86); two bytes of padding
        0x00000201, 0x00000000, 0x7FFF0000, 0x00040006, 0x00005A86,
    });
}

class AnimResources : public ::testing::Test {
protected:
    void SetUp() override
    {
        provideGraphicsResourceTypes();
        bundle.addType("NodeTree", 4097);
        bundle.addType("NodeTreeAnim", 4100);
        bundle.addType("TestBlob", 1);
    }
    void mount()
    {
        rom = std::make_unique<RomBundle>(bundle.build());
        ASSERT_TRUE(*rom);
    }
    const NodeTreeAnim* get(ResourceId id, ResourceRef& ref)
    {
        return gResourceManager.getResource(id, ref) ? asNodeTreeAnim(ref) : nullptr;
    }

    ResourceTestScope scope;
    BundleWriter bundle;
    std::unique_ptr<RomBundle> rom;
};

} // namespace

TEST_F(AnimResources, TheGraphicsLibraryHandsInBothKinds)
{
    EXPECT_EQ(gResourceTypeRegistry.findType("NodeTree"), &gRTNodeTree);
    EXPECT_EQ(gResourceTypeRegistry.findType("NodeTreeAnim"), &gRTNodeTreeAnim);
    EXPECT_EQ(gRTNodeTree.getVersion(), NodeTree::kVersion);
    EXPECT_EQ(gRTNodeTreeAnim.getVersion(), NodeTreeAnim::kVersion);
}

TEST_F(AnimResources, HandCheckedAnimationLoadsWithItsTreeAndKeepsIt)
{
    KeyedAnimWriter w;
    w.treeId = 0x5001;
    w.flags = {0, 1, 2};
    KeyedAnimWriter::PositionChannel p;
    p.node = 2;
    p.keys = {{0, Point3(0, 0.25f, 0), std::nullopt}};
    KeyedAnimWriter::RotationChannel r;
    r.node = 1;
    r.keys = {{0, Quat(), std::nullopt}, {0x7FFF, Quat(0, 0, 0.70710677f, 0.70710677f), std::nullopt}};
    w.positions = {p};
    w.rotations = {r};
    const Bytes written = w.build();
    const Bytes expected = handCheckedAnimation();
    ASSERT_EQ(written.size(), expected.size());
    for (size_t i = 0; i < written.size(); ++i)
        EXPECT_EQ(int(written[i]), int(expected[i])) << "byte " << std::hex << i;

    bundle.addResource(0x5001, "NodeTree", threeNodeTree());
    bundle.addResource(0x6001, "NodeTreeAnim", handCheckedAnimation());
    bundle.addDependency(0x6001, 0x5001);
    mount();

    ResourceRef ref;
    const NodeTreeAnim* anim = get(0x6001, ref);
    ASSERT_NE(anim, nullptr);
    EXPECT_EQ(anim->getType(), &gRTNodeTreeAnim);
    ASSERT_EQ(anim->getNodeTree(), gResourceManager.findResource(0x5001));
    EXPECT_EQ(anim->getNodeCount(), 3);

    Quat q;
    anim->sampleRotation(1, q, 1.0f);
    EXPECT_TRUE(nearQuat(q, Quat(0, 0, 0.70710677f, 0.70710677f), 2e-6f));
    anim->sampleRotation(1, q, 0.0f);
    EXPECT_TRUE(nearQuat(q, Quat(0, 0, 0, 1), 0.0f));
    anim->sampleRotation(1, q, 0.5f);
    EXPECT_TRUE(nearQuat(q, about(Point3(0, 0, 1), 0.7853982f), 1e-4f));
    Point3 pos;
    anim->samplePosition(2, pos, 0.3f);
    EXPECT_TRUE(near3(pos, Point3(0, 0.25f, 0), 1e-7f));
    anim->samplePosition(0, pos, 0.3f);
    EXPECT_TRUE(near3(pos, Point3(0, 0, 1), 0.0f));  // node 0 is not animated: its bind position
    EXPECT_EQ(anim->getChannelMask(1), 1u);

    // The tree lives as long as the animation holds it.
    gResourceManager.flush();
    EXPECT_NE(gResourceManager.findResource(0x5001), nullptr);
    ref.set(nullptr);
    gResourceManager.flush();
    EXPECT_EQ(gResourceManager.findResource(0x6001), nullptr);
    EXPECT_EQ(gResourceManager.findResource(0x5001), nullptr);
}

TEST_F(AnimResources, EachKindLoadsAndAnAnimationWithoutItsTreeFails)
{
    auto withTree = [](Bytes image, uint32_t treeId) {
        writeU32(image, nodeanim::kTreeId, treeId);
        return image;
    };
    const Bytes keyed = keyedAnim(false).build();
    bundle.addResource(kTreeId, "NodeTree", chainTree().build());
    bundle.addResource(0x10, "NodeTreeAnim", rawAnim().build());
    bundle.addResource(0x11, "NodeTreeAnim", keyed);
    bundle.addResource(0x12, "NodeTreeAnim", keyedAnim(true).build());
    Bytes badKind = keyed;
    writeU32(badKind, nodeanim::kKind, 4);
    bundle.addResource(0x20, "NodeTreeAnim", badKind);
    bundle.addResource(0x21, "NodeTreeAnim", withTree(keyed, 0x9999));  // in no bundle
    bundle.addResource(0x22, "NodeTreeAnim", withTree(keyed, 0x30));    // a blob
    bundle.addResource(0x23, "NodeTreeAnim", withTree(keyed, 0x10));    // an animation
    bundle.addResource(0x24, "NodeTreeAnim", withTree(keyed, 0));
    bundle.addResource(0x25, "NodeTreeAnim", Bytes(keyed.begin(), keyed.begin() + 0x60));
    bundle.addResource(0x26, "NodeTreeAnim", Bytes(keyed.begin(), keyed.begin() + 0x30));
    bundle.addResource(0x30, "TestBlob", Bytes{1, 2, 3, 4});
    mount();

    ResourceRef raw, narrow, wide;
    ASSERT_NE(get(0x10, raw), nullptr);
    ASSERT_NE(get(0x11, narrow), nullptr);
    ASSERT_NE(get(0x12, wide), nullptr);
    EXPECT_NE(dynamic_cast<const RawAnim*>(raw.get()), nullptr);
    EXPECT_NE(dynamic_cast<const KeyInterpAnimTempl<0>*>(narrow.get()), nullptr);
    EXPECT_NE(dynamic_cast<const KeyInterpAnimTempl<1>*>(wide.get()), nullptr);
    const ResourceBase* tree = gResourceManager.findResource(kTreeId);
    EXPECT_EQ(asNodeTreeAnim(raw)->getNodeTree(), tree);
    EXPECT_EQ(asNodeTreeAnim(wide)->getNodeTree(), tree);

    for (ResourceId id : {0x20u, 0x21u, 0x22u, 0x23u, 0x24u, 0x25u, 0x26u}) {
        ResourceRef ref;
        EXPECT_FALSE(gResourceManager.getResource(id, ref)) << std::hex << id;
        EXPECT_FALSE(ref);
    }
    ResourceRef blob;
    ASSERT_TRUE(gResourceManager.getResource(0x30, blob));
    EXPECT_EQ(asNodeTreeAnim(blob), nullptr);
    EXPECT_EQ(asNodeTree(raw), nullptr);
}
