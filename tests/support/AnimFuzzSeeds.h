// Seed inputs of the node-tree fuzz target (fuzz/corpus/NodeTree), made by the writers. An
// input is a u32 tree image size, the tree image, then the animation image.
#pragma once

#include "tests/support/BundleWriter.h"

#include <string>
#include <vector>

namespace testsupport {

struct AnimSeed {
    std::string fileName;
    Bytes bytes;
    bool treeLoads;
    bool animLoads;
};

// Trees with and without mirror tables and inverse binds; animations of each kind over
// them; and broken ones.
std::vector<AnimSeed> nodeTreeFuzzSeeds();

// A tree image and an animation image as one fuzz input.
Bytes nodeTreeFuzzInput(const Bytes& tree, const Bytes& anim);

} // namespace testsupport
