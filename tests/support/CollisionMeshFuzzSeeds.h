// Seed inputs of the collision-mesh fuzz target (fuzz/corpus/CollisionMesh), made by the
// collision-mesh writers. A test checks that each seed loads as it says, and writes them out
// on request.
#pragma once

#include "tests/support/BundleWriter.h"

#include <string>
#include <vector>

namespace testsupport {

struct CollisionMeshSeed {
    std::string fileName;
    Bytes bytes;
    bool isTree;  // a "KDTree" image, else a "TriSoup" image
    bool loads;
};

// Trees from the builder (terrain with boxes, z splits, several groups, vertex pages), a
// tree written field by field, triangle soups; and broken ones of both kinds.
std::vector<CollisionMeshSeed> collisionMeshFuzzSeeds();

} // namespace testsupport
