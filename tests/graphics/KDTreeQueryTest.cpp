// Queries on small trees written field by field, where each case shows one rule.
#include "tests/graphics/CollisionTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

using testsupport::Bytes;
using testsupport::KDTreeProbe;
using testsupport::KDTreeImageSpec;

namespace {

using Corners = std::array<std::array<float, 3>, 3>;

// One group holding the triangles in order (vertices 3i, 3i+1, 3i+2), material 0 with flag 1.
KDTreeImageSpec treeOf(const std::vector<Corners>& triangles, std::vector<KDTreeImageSpec::Node> nodes,
                       std::vector<std::vector<uint16_t>> leaves, uint32_t depth, std::array<float, 3> lo,
                       std::array<float, 3> hi)
{
    // Writes the tree exactly as described, with no builder in between. A case may therefore file
    // a triangle in a leaf it does not belong to, or store an odd box, to bring out one rule.
    KDTreeImageSpec spec;
    spec.maxDepth = depth;
    spec.boxMin = {lo[0], lo[1], lo[2], 0};
    spec.boxMax = {hi[0], hi[1], hi[2], 0};
    spec.nodes = std::move(nodes);
    // Each leaf uses group 0, the single group made below, so the numbers in a leaf are indices
    // into the triangles argument.
    for (auto& leaf : leaves)
        spec.leaves.push_back({0, std::move(leaf)});
    spec.groups.resize(1);
    for (size_t i = 0; i < triangles.size(); ++i) {
        KDTreeImageSpec::Triangle record;
        for (int k = 0; k < 3; ++k) {
            // Vertices are not shared even where corners coincide, so the first vertex id of a hit
            // tells which triangle it was: id 3 means triangle 1.
            record.vertex[k] = uint32_t(3 * i + k);
            spec.positions.push_back(triangles[i][k]);
            // Stored normals are (0, 0, 1) whatever way the triangle faces; a wall at constant x
            // has this stored normal too.
            spec.normals.push_back(testsupport::packNormal(0, 0, 1));
        }
        spec.groups[0].triangles.push_back(record);
    }
    spec.materialFlags = {1};
    return spec;
}

// Split on x at 1: leaf 0 below, leaf 1 above.
std::vector<KDTreeImageSpec::Node> splitAtOne()
{
    // The root names child 1, and the second child is the node after it, so the order of this list
    // matters.
    return {KDTreeImageSpec::splitNode(0, 1.0f, 1), KDTreeImageSpec::leafNode(0), KDTreeImageSpec::leafNode(1)};
}

// A wall at x = w facing -x.
Corners wallAt(float w)
{
    // The triangle covers y + z up to 1, so the rays used below at y = z = 0.25 pass well inside
    // it. The corner order gives the facing: (0, 0, 1) cross (0, 1, 0) is (-1, 0, 0).
    return {{{w, 0, 0}, {w, 0, 1}, {w, 1, 0}}};
}

// Uses EXPECT because a gtest ASSERT cannot return from a function that yields a value. A null
// tree may therefore come back, and callers assert on it before use.
std::unique_ptr<KDTree> load(const KDTreeImageSpec& spec)
{
    auto tree = collisiontest::loadTree(testsupport::writeKDTreeImage(spec));
    EXPECT_TRUE(tree);
    return tree;
}

// Both rays meet z = 0 at (1, 0.5, 0), on the edge the two triangles share, so either triangle
// could claim the hit at the same distance. The side the ray comes from decides.
TEST(KDTreeRay, AHitOnAnEdgeSharedByTwoLeavesComesFromTheLeafVisitedFirst)
{
    // Triangle 0 left of x = 1 (leaf 0 only), triangle 1 right of it (leaf 1 only).
    const auto tree = load(treeOf({{{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}}, {{{1, 0, 0}, {2, 0, 0}, {1, 1, 0}}}},
                                  splitAtOne(), {{0}, {1}}, 1, {0, 0, 0}, {2, 1, 1}));
    ASSERT_TRUE(tree);
    const float k = std::sqrt(0.5f);
    struct Case {
        Point3 origin, dir;
        uint32_t firstVertex;
    };
    // From x = 0.5 the ray goes up through leaf 0 first and reports triangle 0, vertex 0. From x =
    // 1.5 it goes down through leaf 1 first and reports triangle 1, vertex 3. Both fall 0.5 at a
    // slope of k, a distance of 0.5 / k = 0.7071.
    for (const Case c : {Case{{0.5f, 0.5f, 0.5f}, {k, 0, -k}, 0u}, Case{{1.5f, 0.5f, 0.5f}, {-k, 0, -k}, 3u}}) {
        float distance = -1;
        uint32_t ids[3] = {};
        ASSERT_TRUE(tree->rayCast(c.origin, c.dir, 5, ~0u, 0, distance, nullptr, nullptr, false, ids));
        EXPECT_EQ(ids[0], c.firstVertex);
        EXPECT_NEAR(distance, std::sqrt(0.5f), 1e-4f);
    }
}

TEST(KDTreeRay, HitsUpToAThousandthOutsideALeafsSegmentCountThere)
{
    struct Case {
        float wall;
        uint16_t leaf;
        bool hits;
    };
    // The split at x = 1 ends leaf 0's part of the ray and starts leaf 1's. A wall filed on the
    // wrong side still counts within 0.001: 1.0009 in leaf 0 is hit and 1.0011 is not; 0.9991 in
    // leaf 1 is hit and 0.9989 is not. The last two rows are walls well inside their own leaf.
    const Case cases[] = {{1.0009f, 0, true}, {1.0011f, 0, false}, {0.9991f, 1, true}, {0.9989f, 1, false},
                          {0.5f, 0, true},    {1.5f, 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.wall << " in leaf " << c.leaf);
        // The other leaf stays empty, so a hit can come from the named leaf alone.
        std::vector<std::vector<uint16_t>> leaves(2);
        leaves[c.leaf].push_back(0);
        const auto tree = load(treeOf({wallAt(c.wall)}, splitAtOne(), leaves, 1, {0, 0, 0}, {2, 1, 1}));
        ASSERT_TRUE(tree);
        float distance = -1;
        EXPECT_EQ(tree->rayCast({0, 0.25f, 0.25f}, {1, 0, 0}, 5, ~0u, 0, distance, nullptr, nullptr, false, nullptr),
                  c.hits);
        if (c.hits) {
            // The ray starts at x = 0 with unit direction, so the distance is the wall's own x. A
            // hit just over the split is not pulled back to 1.
            EXPECT_NEAR(distance, c.wall, 1e-6f);
        }
    }
}

TEST(KDTreeRay, TheNearestHitOfALeafWinsAndAnyHitReportsItsOwnDistance)
{
    // The nearest wall is neither first nor last in the leaf, so taking the first or the last hit
    // would show up as a wrong distance.
    const auto tree = load(treeOf({wallAt(0.8f), wallAt(0.3f), wallAt(0.6f)}, {KDTreeImageSpec::leafNode(0)},
                                  {{0, 1, 2}}, 0, {0, 0, 0}, {2, 1, 1}));
    ASSERT_TRUE(tree);
    float distance = -1;
    uint32_t ids[3] = {};
    ASSERT_TRUE(tree->rayCast({0, 0.25f, 0.25f}, {1, 0, 0}, 5, ~0u, 0, distance, nullptr, nullptr, false, ids));
    EXPECT_NEAR(distance, 0.3f, 1e-6f);
    // The wall at 0.3 is triangle 1, whose vertices start at 3.
    EXPECT_EQ(ids[0], 3u);

    // Any hit stops at the first wall of the leaf: its distance, not a stale one.
    distance = -5;
    // The wall at 0.8 is listed first, so it ends the search even though 0.3 is nearer.
    EXPECT_TRUE(tree->rayCast({0, 0.25f, 0.25f}, {1, 0, 0}, 5, ~0u, 0, distance, nullptr, nullptr, true, nullptr));
    EXPECT_NEAR(distance, 0.8f, 1e-6f);
    // A ray of length 0.2 ends before the nearest wall at 0.3, and any-hit mode must respect that
    // limit too.
    EXPECT_FALSE(tree->rayCast({0, 0.25f, 0.25f}, {1, 0, 0}, 0.2f, ~0u, 0, distance, nullptr, nullptr, true, nullptr));
}

TEST(KDTreeRay, ARayStartingOnASplitAndGoingUpVisitsOnlyTheUpperSide)
{
    // The upper leaf's wall is hit; the lower leaf holds a wall behind the start that a ray
    // wrongly sent there would not see either, so the test is on the hit and its leaf.
    const auto tree = load(treeOf({wallAt(1.5f), wallAt(1.25f)}, splitAtOne(), {{1}, {0}}, 1, {0, 0, 0}, {2, 1, 1}));
    ASSERT_TRUE(tree);
    float distance = -1;
    uint32_t ids[3] = {};
    ASSERT_TRUE(tree->rayCast({1, 0.25f, 0.25f}, {1, 0, 0}, 5, ~0u, 0, distance, nullptr, nullptr, false, ids));
    // Triangle 0, the wall at 1.5, sits in the upper leaf. A hit taken from the lower leaf would
    // be triangle 1 and give vertex 3.
    EXPECT_EQ(ids[0], 0u);
    EXPECT_NEAR(distance, 0.5f, 1e-6f);
}

TEST(KDTreeVertices, PageOneIndexZeroIsVertex65535)
{
    KDTreeImageSpec spec = treeOf({{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}}}, {KDTreeImageSpec::leafNode(0)}, {{0}}, 0,
                                  {0, 0, 0}, {1, 1, 0});
    // Putting 65535 filler vertices in front moves the triangle's corners to 65535, 65536 and
    // 65537. The filler value 9 makes a read from the wrong page visible.
    spec.positions.insert(spec.positions.begin(), 65535, {9, 9, 9});
    spec.normals.insert(spec.normals.begin(), 65535, testsupport::packNormal(1, 0, 0));
    for (uint32_t k = 0; k < 3; ++k)
        spec.groups[0].triangles[0].vertex[k] = 65535 + k;
    testsupport::KDTreeLayout layout;
    const Bytes image = testsupport::writeKDTreeImage(spec, &layout);
    // Pages 1, 1, 1 and indices 0, 1, 2 in the record.
    const uint32_t record = layout.triangleArrays[0];
    // The first two bytes form a little-endian word with five bits per page number: 1 | 1 << 5 | 1
    // << 10 = 0x0421. The indices follow as 16-bit values. A page spans 65535 vertices, so 65537
    // is page 1, index 2.
    EXPECT_EQ(image[record] | image[record + 1] << 8, 0x0421);
    EXPECT_EQ(image[record + 2], 0);
    EXPECT_EQ(image[record + 4], 1);

    const auto tree = collisiontest::loadTree(image);
    ASSERT_TRUE(tree);
    float distance;
    uint32_t ids[3] = {};
    ASSERT_TRUE(tree->rayCast({0.25f, 0.25f, 1}, {0, 0, -1}, 2, ~0u, 0, distance, nullptr, nullptr, false, ids));
    // The query has to put page and index back together: 1 * 65535 + 0 here, and 1 * 65535 + 2 for
    // the third corner.
    EXPECT_EQ(ids[0], 65535u);
    EXPECT_EQ(ids[2], 65537u);

    // One vertex below the triangle's range, its first and last corners, and one above the range.
    const uint32_t asked[4] = {65534, 65535, 65537, 65538};
    Point3 positions[4], normals[4];
    // Filled with 7 beforehand, so that a zero found later was written by the call and not left
    // over.
    for (auto& p : positions)
        p.set(7, 7, 7);
    tree->getVertices(asked, 4, positions, normals);
    EXPECT_EQ(positions[0].x, 9.0f);
    EXPECT_NEAR(normals[0].x, 1.0f, 1e-6f);
    // Vertex 65535 is the corner at the origin, and 65537 is the one at (0, 1, 0).
    EXPECT_EQ(positions[1].x, 0.0f);
    EXPECT_EQ(positions[2].y, 1.0f);
    // Beyond the largest vertex any triangle names: zeros.
    EXPECT_EQ(positions[3].x, 0.0f);
    EXPECT_EQ(positions[3].y, 0.0f);
    EXPECT_EQ(positions[3].z, 0.0f);
    EXPECT_EQ(normals[3].length2(), 0.0f);
}

TEST(KDTreeBounds, ABoxInvertedOnAnyAxisHasBoundSphereRadiusMinusOne)
{
    for (int axis = 0; axis < 3; ++axis) {
        std::array<float, 3> lo{0, 0, 0}, hi{2, 2, 2};
        // Swapping one axis gives a minimum of 2 and a maximum of 0 there, while the other two
        // axes stay in order. One bad axis must be enough.
        std::swap(lo[axis], hi[axis]);
        const auto tree = load(treeOf({}, {KDTreeImageSpec::leafNode(0)}, {{}}, 0, lo, hi));
        ASSERT_TRUE(tree);
        BoundSphere sphere;
        tree->getBoundSphere(sphere);
        EXPECT_EQ(sphere.radius, -1.0f) << axis;
    }
    // Zero extent is not inversion. With sides 2, 0 and 0 the sphere has half the diagonal as its
    // radius, 1.
    const auto flat = load(treeOf({}, {KDTreeImageSpec::leafNode(0)}, {{}}, 0, {0, 0, 0}, {2, 0, 0}));
    ASSERT_TRUE(flat);
    BoundSphere sphere;
    flat->getBoundSphere(sphere);
    EXPECT_FLOAT_EQ(sphere.radius, 1.0f);
}

// Ten small triangles along x, built into a tree of several leaves.
testsupport::CollisionMeshInput rowOfTen()
{
    testsupport::CollisionMeshInput mesh;
    for (int i = 0; i < 10; ++i) {
        const float x = float(i);
        // Taken before the three vertices are added, so base is the first of them. Triangles share
        // no vertices, and triangle i spans x from i to i + 0.5.
        const uint32_t base = uint32_t(mesh.vertices.size());
        mesh.vertices.push_back({{x, 0, 0}, {0, 0, 1}});
        mesh.vertices.push_back({{x + 0.5f, 0, 0}, {0, 0, 1}});
        mesh.vertices.push_back({{x, 0.5f, 0}, {0, 0, 1}});
        mesh.triangles.push_back({{base, base + 1, base + 2}, 0});
    }
    return mesh;
}

// Counts the triangles that carry the current stamp, which shows how far the latest query walked.
// Call it straight after the query in question, because the next one moves kdQueryStamp on.
int stamped(const KDTree& tree)
{
    int count = 0;
    for (uint32_t i = 0; i < KDTreeProbe::triangleCount(tree); ++i)
        count += KDTreeProbe::triangleStamp(tree, i) == kdQueryStamp;
    return count;
}

TEST(KDTreeOverlap, AMaximumCountLimitsWhatIsWrittenAndATotalKeepsCounting)
{
    testsupport::KDTreeBuildOptions options;
    options.leafSize = 2;
    const auto tree = collisiontest::loadTree(testsupport::writeKDTreeImage(testsupport::buildKDTree(rowOfTen(), options)));
    ASSERT_TRUE(tree);
    // Requires a tree of several levels, so that stopping early and counting on are tested across
    // leaves and not inside a single one.
    ASSERT_GT(KDTreeProbe::depth(*tree), 1u);
    for (bool circle : {false, true}) {
        SCOPED_TRACE(circle ? "circle" : "sphere");
        // Runs the same checks through both overlap queries. A radius of 6 about x = 5 reaches the
        // whole row, from 0 to 9.5, so the full count is 10.
        auto query = [&](uint32_t* out, uint32_t* surfaces, int max, int* total) {
            return circle ? tree->queryCircle({5, 0}, 6, ~0u, out, surfaces, max, total)
                          : tree->querySphere({5, 0, 0}, 6, ~0u, out, surfaces, max, total);
        };
        // Three vertex ids per triangle found and one surface value. Both arrays have room beyond
        // the maximum of 4, and the fill pattern there exposes a write too far.
        uint32_t out[3 * 10], surfaces[5];
        std::fill(std::begin(out), std::end(out), 0xEEEEEEEEu);
        std::fill(std::begin(surfaces), std::end(surfaces), 0xEEEEEEEEu);
        int total = -1;
        EXPECT_EQ(query(out, surfaces, 4, &total), 4);
        EXPECT_EQ(total, 10);
        // Ten triangles were visited although four were written, because the caller asked for a
        // total.
        EXPECT_EQ(stamped(*tree), 10);
        // Index 12 is the first slot after four triangles and must still hold the fill pattern.
        EXPECT_EQ(out[3 * 4], 0xEEEEEEEEu);
        EXPECT_EQ(surfaces[3], 1u);
        EXPECT_EQ(surfaces[4], 0xEEEEEEEEu);
        // Without a total the walk ends at the fourth triangle found.
        EXPECT_EQ(query(out, nullptr, 4, nullptr), 4);
        // With no total to complete, the query stops as soon as its maximum is reached, leaving
        // six triangles unstamped.
        EXPECT_EQ(stamped(*tree), 4);
        EXPECT_EQ(query(out, nullptr, 10, &total), 10);
        EXPECT_EQ(total, 10);
    }
}

TEST(KDTreeOverlap, AMaximumOfZeroWritesNothing)
{
    const auto tree = collisiontest::loadTree(testsupport::writeKDTreeImage(testsupport::buildKDTree(rowOfTen())));
    ASSERT_TRUE(tree);
    int total = -1;
    // Null outputs are allowed here because a maximum of zero leaves nothing to write, yet the
    // total still counts all ten.
    EXPECT_EQ(tree->querySphere({5, 0, 0}, 8, ~0u, nullptr, nullptr, 0, &total), 0);
    EXPECT_EQ(total, 10);
    EXPECT_EQ(tree->queryCircle({5, 0}, 8, ~0u, nullptr, nullptr, -2, nullptr), 0);
    // A negative maximum acts like zero, and without a total the walk ends at the first triangle
    // it meets.
    EXPECT_EQ(stamped(*tree), 1);
}

TEST(KDTreeOverlap, ATriangleInSeveralLeavesIsReportedOnce)
{
    testsupport::CollisionMeshInput mesh = rowOfTen();
    const uint32_t base = uint32_t(mesh.vertices.size());
    // A wide floor half a unit below the row, running from x = -1 to 11, so splits along the row
    // put it in many leaves.
    mesh.vertices.push_back({{-1, -1, -0.5f}, {0, 0, 1}});
    mesh.vertices.push_back({{11, -1, -0.5f}, {0, 0, 1}});
    mesh.vertices.push_back({{-1, 2, -0.5f}, {0, 0, 1}});
    mesh.triangles.push_back({{base, base + 1, base + 2}, 0});
    testsupport::KDTreeBuildOptions options;
    options.leafSize = 2;
    const testsupport::KDTreeImageSpec spec = testsupport::buildKDTree(mesh, options);
    int leavesWithFloor = 0;
    for (const auto& leaf : spec.leaves)
        for (uint16_t t : leaf.triangles)
            leavesWithFloor += spec.groups[leaf.group].triangles[t].vertex[0] == base;
    // With the floor in a single leaf the checks below would prove nothing about duplicates.
    ASSERT_GT(leavesWithFloor, 2);
    const auto tree = collisiontest::loadTree(testsupport::writeKDTreeImage(spec));
    ASSERT_TRUE(tree);
    uint32_t out[3 * 16];
    int total = 0;
    // The row's ten triangles plus the floor. Both the return value and the total must count the
    // floor once.
    EXPECT_EQ(tree->querySphere({5, 0, 0}, 8, ~0u, out, nullptr, 16, &total), 11);
    EXPECT_EQ(total, 11);
    // Eleven triangles fill 33 ids. The floor's first vertex, 30, belongs to no other triangle, so
    // it appears once for each time the floor is reported.
    EXPECT_EQ(std::count(out, out + 33, base), 1);
    EXPECT_EQ(tree->queryCircle({5, 0}, 8, ~0u, out, nullptr, 16, &total), 11);
    EXPECT_EQ(std::count(out, out + 33, base), 1);
}

TEST(KDTreeOverlap, ACircleQueryReachesBothSidesOfEveryZSplit)
{
    // Sixteen equal triangles stacked at z = 0 to 15. They differ in z alone, so a split on x or y
    // could not separate them.
    testsupport::CollisionMeshInput mesh;
    for (int floor = 0; floor < 16; ++floor) {
        const float z = float(floor);
        const uint32_t base = uint32_t(mesh.vertices.size());
        mesh.vertices.push_back({{0, 0, z}, {0, 0, 1}});
        mesh.vertices.push_back({{1, 0, z}, {0, 0, 1}});
        mesh.vertices.push_back({{0, 1, z}, {0, 0, 1}});
        mesh.triangles.push_back({{base, base + 1, base + 2}, 0});
    }
    testsupport::KDTreeBuildOptions options;
    options.leafSize = 1;
    options.axes = 4;
    const auto tree = collisiontest::loadTree(testsupport::writeKDTreeImage(testsupport::buildKDTree(mesh, options)));
    ASSERT_TRUE(tree);
    // Sixteen floors with one to a leaf need at least four levels, since 2^4 = 16.
    ASSERT_GE(KDTreeProbe::depth(*tree), 4u);
    uint32_t out[3 * 16];
    // A circle has no z, so the query cannot choose a side at a z split and must go down both.
    // Skipping one would lose floors from the 16.
    EXPECT_EQ(tree->queryCircle({0.2f, 0.2f}, 0.1f, ~0u, out, nullptr, 16, nullptr), 16);
    // A sphere reaches only the floors near it.
    EXPECT_EQ(tree->querySphere({0.2f, 0.2f, 7.5f}, 0.6f, ~0u, out, nullptr, 16, nullptr), 2);
}

TEST(KDTreeOverlap, AWrappingQueryStampStillFindsEveryTriangle)
{
    const auto tree = collisiontest::loadTree(testsupport::writeKDTreeImage(testsupport::buildKDTree(rowOfTen())));
    ASSERT_TRUE(tree);
    uint32_t out[3 * 10];
    // Stamps of 1 are left in the tree, then the counter wraps past 0 onto 1 again.
    kdQueryStamp = 0;
    EXPECT_EQ(tree->querySphere({5, 0, 0}, 8, ~0u, out, nullptr, 10, nullptr), 10);
    // If old stamps survived the wrap, triangles marked 1 would look already visited and go
    // missing. The second round repeats this with the stamps that the first round left behind.
    for (int round = 0; round < 2; ++round) {
        kdQueryStamp = 0xFFFFFFFFu;
        EXPECT_EQ(tree->querySphere({5, 0, 0}, 8, ~0u, out, nullptr, 10, nullptr), 10);
        // The wrap must skip 0, the value carried by triangles that have not been stamped yet.
        EXPECT_NE(kdQueryStamp, 0u);
        EXPECT_EQ(tree->queryCircle({5, 0}, 8, ~0u, out, nullptr, 10, nullptr), 10);
    }
    // A tree that was never queried: untouched stamps are 0, which the counter never takes.
    const auto fresh = collisiontest::loadTree(testsupport::writeKDTreeImage(testsupport::buildKDTree(rowOfTen())));
    ASSERT_TRUE(fresh);
    kdQueryStamp = 0xFFFFFFFFu;
    // Were the counter to stop at 0 after the wrap, the whole fresh tree would look visited and
    // the result would be 0 instead of 10.
    EXPECT_EQ(fresh->querySphere({5, 0, 0}, 8, ~0u, out, nullptr, 10, nullptr), 10);
    EXPECT_EQ(fresh->querySphere({5, 0, 0}, 8, ~0u, out, nullptr, 10, nullptr), 10);
}

// Three floors in one leaf, listed nearest first.
std::unique_ptr<KDTree> threeFloors()
{
    // The corners run so that the floor faces +z, and the origin of x and y lies inside the
    // triangle, so the sweeps below touch the face and not an edge.
    auto floorAt = [](float z) { return Corners{{{-1, -1, z}, {2, -1, z}, {-1, 2, z}}}; };
    return load(treeOf({floorAt(0), floorAt(-1), floorAt(-2)}, {KDTreeImageSpec::leafNode(0)}, {{0, 1, 2}}, 0,
                       {-1, -1, -2}, {2, 2, 0}));
}

TEST(KDTreeSweep, ASweepStartingInContactReturnsAtOnce)
{
    const auto tree = threeFloors();
    ASSERT_TRUE(tree);
    float distance = -1;
    Point3 centre, normal;
    uint32_t surface = 0;
    // The centre is 0.05 above the first floor and the radius is 0.1, so the sphere already
    // overlaps it.
    ASSERT_TRUE(tree->sweepSphere({0, 0, 0.05f}, {0, 0, -1}, 0.1f, 5, ~0u, 0, distance, centre, &normal, &surface,
                                  false, 0.0f));
    EXPECT_LT(distance, 0.001f);
    // One stamp means the two lower floors were not tested: nothing can beat a contact at the
    // start. This depends on the touching floor being first in the leaf.
    EXPECT_EQ(stamped(*tree), 1);
    EXPECT_NEAR(normal.z, 1.0f, 1e-5f);

    // From higher up, every floor is tested and the nearest contact stands.
    ASSERT_TRUE(tree->sweepSphere({0, 0, 0.5f}, {0, 0, -1}, 0.1f, 5, ~0u, 0, distance, centre, &normal, &surface,
                                  false, 0.0f));
    // The sphere starts at 0.5 and touches when its centre is one radius above the floor: 0.5 -
    // 0.1 = 0.4 travelled, centre at z = 0.1.
    EXPECT_NEAR(distance, 0.4f, 1e-5f);
    EXPECT_NEAR(centre.z, 0.1f, 1e-5f);
    // The first floor is in fact the nearest, but that is not known until the other two have been
    // tested.
    EXPECT_EQ(stamped(*tree), 3);
    // Any-hit stops at the first contact.
    EXPECT_TRUE(tree->sweepSphere({0, 0, 0.5f}, {0, 0, -1}, 0.1f, 5, ~0u, 0, distance, centre, nullptr, nullptr, true,
                                  0.0f));
    EXPECT_EQ(stamped(*tree), 1);
    // The contact is 0.4 away, so a sweep of 0.3 ends before it.
    EXPECT_FALSE(tree->sweepSphere({0, 0, 0.5f}, {0, 0, -1}, 0.1f, 0.3f, ~0u, 0, distance, centre, nullptr, nullptr,
                                   false, 0.0f));
    // No motion: only a sphere already touching has a contact.
    EXPECT_TRUE(tree->sweepSphere({0, 0, 0.05f}, {0, 0, -1}, 0.1f, 0, ~0u, 0, distance, centre, nullptr, nullptr,
                                  false, 0.0f));
    EXPECT_EQ(distance, 0.0f);
    EXPECT_FALSE(tree->sweepSphere({0, 0, 0.5f}, {0, 0, -1}, 0.1f, 0, ~0u, 0, distance, centre, nullptr, nullptr,
                                   false, 0.0f));
    // A negative length finds no contact for a sphere that is clear of the floors, just as zero
    // does.
    EXPECT_FALSE(tree->sweepSphere({0, 0, 0.5f}, {0, 0, -1}, 0.1f, -3, ~0u, 0, distance, centre, nullptr, nullptr,
                                   false, 0.0f));
}

TEST(KDTreeSweep, EdgeAndVertexContactsGiveUnitNormals)
{
    const auto tree = load(treeOf({{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}}}, {KDTreeImageSpec::leafNode(0)}, {{0}}, 0,
                                  {0, 0, 0}, {1, 1, 0}));
    ASSERT_TRUE(tree);
    struct Case {
        const char* what;
        Point3 start;
    };
    // Both starts lie outside the triangle but within the radius of 0.1, so the sphere misses the
    // face. The edge is 0.05 away sideways and the vertex 0.0707.
    for (const Case c : {Case{"edge", {-0.05f, 0.5f, 1}}, Case{"vertex", {-0.05f, -0.05f, 1}}}) {
        SCOPED_TRACE(c.what);
        float distance = -1;
        Point3 centre, normal;
        ASSERT_TRUE(tree->sweepSphere(c.start, {0, 0, -1}, 0.1f, 2, ~0u, 0, distance, centre, &normal, nullptr, false,
                                      0.0f));
        // A face contact would come at exactly 0.9. The edge is met later, with the centre at z =
        // sqrt(0.01 - 0.0025) = 0.0866, after about 0.913; the vertex after about 0.929.
        EXPECT_GT(distance, 0.9f);
        EXPECT_NEAR(normal.length(), 1.0f, 1e-3f);
        // The normal points from the contact to the sphere's centre, so it leans outward and up:
        // for the edge about (-0.5, 0, 0.87).
        EXPECT_LT(normal.x, 0.0f);
        EXPECT_GT(normal.z, 0.0f);
    }
}

} // namespace
