/*
 * Makes named images by two routes: meshes go through the tree builder, or a spec is filled in by
 * hand, and both end in the writers. Broken variants come from a good one, either by changing the
 * spec before it is written or by cutting or patching the finished bytes. The two flags of a seed
 * say which format it has and whether loading should succeed, so a change to the bytes may need a
 * change to the second flag.
 */
#include "tests/support/CollisionMeshFuzzSeeds.h"

#include "tests/support/CollisionMeshWriter.h"

namespace testsupport {

namespace {

// Stores the low byte first. It overwrites and never grows, so at + 4 must not exceed the image
// size.
void put32(Bytes& image, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        image[at + i] = uint8_t(value >> (8 * i));
}

CollisionMeshInput floors(int count)
{
    CollisionMeshInput mesh;
    for (int floor = 0; floor < count; ++floor) {
        const float z = float(floor);
        const uint32_t base = uint32_t(mesh.vertices.size());
        mesh.vertices.push_back({{0, 0, z}, {0, 0, 1}});
        mesh.vertices.push_back({{1, 0, z}, {0, 0, 1}});
        mesh.vertices.push_back({{0, 1, z}, {0, 0, 1}});
        mesh.triangles.push_back({{base, base + 1, base + 2}, uint8_t(floor % 2)});
    }
    mesh.materialFlags = {1, 2};
    return mesh;
}

} // namespace

std::vector<CollisionMeshSeed> collisionMeshFuzzSeeds()
{
    std::vector<CollisionMeshSeed> seeds;
    KDTreeBuildOptions small;
    small.leafSize = 2;
    const Bytes terrain = writeKDTreeImage(buildKDTree(makeTerrainMesh(2, 2, 3, 2, 11), small));
    seeds.push_back({"terrain.kdt", terrain, true, true});
    KDTreeBuildOptions zOnly;
    zOnly.leafSize = 1;
    // Bit a allows splits on axis a, so 4 leaves z alone.
    zOnly.axes = 4;
    seeds.push_back({"floors.kdt", writeKDTreeImage(buildKDTree(floors(12), zOnly)), true, true});
    CollisionMeshInput paged = floors(3);
    // The nine vertices get ids 65533 to 65541. The writer divides ids by 65535, so the first
    // triangle spans two pages: 65533 and 65534 lie on page 0, 65535 on page 1 with remainder 0.
    paged.firstVertexId = 65533;
    KDTreeImageSpec pagedSpec = buildKDTree(paged);
    pagedSpec.positions.erase(pagedSpec.positions.begin(), pagedSpec.positions.begin() + 65500);
    pagedSpec.normals.erase(pagedSpec.normals.begin(), pagedSpec.normals.begin() + 65500);
    // Vertex ids on page 1, with the vertex arrays cut short by 65500 entries: the ids point
    // past the end of the image, so this one fails.
    seeds.push_back({"pages_short.kdt", writeKDTreeImage(pagedSpec), true, false});

    KDTreeImageSpec hand;
    hand.maxDepth = 1;
    hand.boxMax = {2, 1, 1, 0};
    hand.nodes = {KDTreeImageSpec::splitNode(0, 1.0f, 1), KDTreeImageSpec::leafNode(0), KDTreeImageSpec::leafNode(1)};
    hand.leaves = {{0, {0, 1}}, {0, {1}}};
    hand.groups.resize(1);
    hand.groups[0].triangles.resize(2);
    for (uint32_t k = 0; k < 3; ++k) {
        hand.groups[0].triangles[0].vertex[k] = k;
        hand.groups[0].triangles[1].vertex[k] = 3 + k;
    }
    hand.groups[0].triangles[1].surface = 0x21;
    hand.materialFlags = {1, 2};
    hand.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 0, 0}, {2, 0, 0}, {1, 1, 1}};
    hand.normals.assign(6, packNormal(0, 0, 1));
    hand.further = {1, 2, 3};
    seeds.push_back({"hand.kdt", writeKDTreeImage(hand), true, true});

    Bytes truncated = terrain;
    truncated.resize(truncated.size() - 5);
    seeds.push_back({"truncated.kdt", truncated, true, false});
    KDTreeImageSpec cycle = hand;
    // Node 2 now has nodes 0 and 1 as children, so a walk can go 0, 2, 0 without end.
    cycle.nodes[2] = KDTreeImageSpec::splitNode(1, 0.5f, 0);
    cycle.maxDepth = 9;
    seeds.push_back({"cycle.kdt", writeKDTreeImage(cycle), true, false});
    Bytes badOffset = writeKDTreeImage(hand);
    // Offset 140 is the third table slot (132 + 4 * 2), the group triangle table; 40 is the sign
    // word.
    put32(badOffset, 140, 0x7FFFFFFF);
    put32(badOffset, 40, 0xFFFFFFFF);
    seeds.push_back({"negative_sign_bad_offset.kdt", badOffset, true, false});

    TriSoupSpec soup;
    soup.arrays[0] = Bytes(36, 0x11);
    // Slot 3 is left unset because the writer puts the records there.
    soup.arrays[1] = Bytes(12, 0x22);
    soup.arrays[2] = Bytes(4, 0x33);
    soup.arrays[4] = Bytes(8, 0x44);
    soup.records = {{0, 0, 1, 0, 5}, {0, 12, 1, 4, 6}, {2, 0, 4, 4, 7}};
    const Bytes soupImage = writeTriSoupImage(soup);
    seeds.push_back({"soup.tsp", soupImage, false, true});
    seeds.push_back({"empty.tsp", writeTriSoupImage(TriSoupSpec{}), false, true});
    Bytes longSoup = soupImage;
    // Offset 88 holds the record count. 1000 records of 12 bytes cannot fit in an image of 208
    // bytes.
    put32(longSoup, 88, 1000);
    seeds.push_back({"records_past_end.tsp", longSoup, false, false});
    return seeds;
}

} // namespace testsupport
