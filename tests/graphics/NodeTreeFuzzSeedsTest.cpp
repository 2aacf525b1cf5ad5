/*
 * Splits each fuzz seed into a node tree image and an animation image, loads both and compares the
 * outcome with the flags the seed carries. A seed is a u32 tree size, that many tree bytes, then
 * the animation bytes up to its end. The animation is created against the loaded tree, so it is
 * tried just when the tree loaded.
 */
#include "graphics/NodeTree.h"
#include "graphics/NodeTreeAnim.h"
#include "tests/support/AnimFuzzSeeds.h"
#include "tests/support/PartImage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

// The corpus in fuzz/corpus/NodeTree is written by this test when NODE_TREE_FUZZ_SEED_DIR
// names a folder; every run checks that each seed loads or is refused as it says.
TEST(NodeTreeFuzzSeeds, LoadAsExpected)
{
    const char* folder = std::getenv("NODE_TREE_FUZZ_SEED_DIR");
    for (const testsupport::AnimSeed& seed : testsupport::nodeTreeFuzzSeeds()) {
        SCOPED_TRACE(seed.fileName);
        const size_t treeSize = testsupport::readU32(seed.bytes, 0);
        // Guards the iterators below; a failure ends the test with the later seeds unchecked.
        ASSERT_LE(treeSize + 4, seed.bytes.size());
        const testsupport::Bytes tree(seed.bytes.begin() + 4, seed.bytes.begin() + 4 + long(treeSize));
        const testsupport::Bytes anim(seed.bytes.begin() + 4 + long(treeSize), seed.bytes.end());
        std::unique_ptr<NodeTree> t(NodeTree::constructInPlace(testsupport::partImage(tree)));
        EXPECT_EQ(t != nullptr, seed.treeLoads);
        if (t) {
            t->unlinkDynamic();
            // Declared after the tree, the animation is destroyed before the tree it was created
            // with.
            std::unique_ptr<NodeTreeAnim> a(NodeTreeAnim::create(testsupport::partImage(anim), *t));
            if (a)
                a->unlinkDynamic();
            EXPECT_EQ(a != nullptr, seed.animLoads);
        }
        if (folder) {
            std::ofstream out(std::string(folder) + "/" + seed.fileName, std::ios::binary);
            out.write(reinterpret_cast<const char*>(seed.bytes.data()), std::streamsize(seed.bytes.size()));
            EXPECT_TRUE(out.good());
        }
    }
}
