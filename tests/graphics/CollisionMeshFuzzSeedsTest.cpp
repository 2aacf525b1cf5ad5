#include "tests/graphics/CollisionTestSupport.h"
#include "tests/support/CollisionMeshFuzzSeeds.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

// The corpus in fuzz/corpus/CollisionMesh is written by this test when
// COLLISION_MESH_FUZZ_SEED_DIR names that folder; every run checks that each seed loads, or
// fails, as it says.
TEST(CollisionMeshFuzzSeeds, LoadAsExpected)
{
    const char* folder = std::getenv("COLLISION_MESH_FUZZ_SEED_DIR");
    for (const testsupport::CollisionMeshSeed& seed : testsupport::collisionMeshFuzzSeeds()) {
        SCOPED_TRACE(seed.fileName);
        const bool loads = seed.isTree ? bool(collisiontest::loadTree(seed.bytes))
                                       : bool(collisiontest::loadSoup(seed.bytes));
        EXPECT_EQ(loads, seed.loads);
        if (folder) {
            std::ofstream out(std::string(folder) + "/" + seed.fileName, std::ios::binary);
            out.write(reinterpret_cast<const char*>(seed.bytes.data()), std::streamsize(seed.bytes.size()));
            EXPECT_TRUE(out.good());
        }
    }
}
