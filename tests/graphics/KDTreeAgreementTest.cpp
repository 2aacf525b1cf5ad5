// Random queries on writer-built trees agree with brute force over every triangle, and no
// query allocates.
#include "Framework/Intersect.h"
#include "graphics/RayTriangle.h"
#include "tests/graphics/CollisionTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <vector>

using testsupport::CollisionMeshInput;

namespace {

// Keeps the source mesh beside the tree written from it. The brute-force loops read corners, flags
// and ids from the mesh while the queries go through the tree, so both sides start from the same
// triangles. lo and hi are the corners of the tree's box and bound the random query points.
struct Scene {
    CollisionMeshInput mesh;
    std::unique_ptr<KDTree> tree;
    // Handed to rayTriangleTolerant by the scan. The two sides can only agree if the tree was
    // written with the same tolerance.
    float grazing = 1e-4f;
    Point3 lo, hi;

    Point3 corner(size_t triangle, int k) const
    {
        const auto& p = mesh.vertices[mesh.triangles[triangle].vertex[k]].position;
        return {p[0], p[1], p[2]};
    }
    // The low five bits of the surface byte pick the material and the upper three are ignored:
    // 0x41 & 31 is material 1.
    uint32_t flags(size_t triangle) const { return mesh.materialFlags[mesh.triangles[triangle].surface & 31]; }
    uint32_t surfaceWord(size_t triangle) const
    {
        // Surface byte on top, material flags below, as the queries report it: surface 0x41 with
        // flags 2 gives 0x41000002.
        return uint32_t(mesh.triangles[triangle].surface) << 24 | flags(triangle);
    }
    std::array<uint32_t, 4> entry(size_t triangle) const
    {
        const auto& t = mesh.triangles[triangle];
        // Same row layout as sorted() builds from a query's output, so expected and found lists
        // compare with a plain ==.
        return {mesh.firstVertexId + t.vertex[0], mesh.firstVertexId + t.vertex[1], mesh.firstVertexId + t.vertex[2],
                surfaceWord(triangle)};
    }
};

Scene makeScene(uint32_t seed, uint32_t firstVertexId, uint32_t leafSize, bool surfaceArea = false)
{
    Scene scene;
    scene.mesh = testsupport::makeTerrainMesh(2, 2, 6, 4, seed);
    // Set before the mesh goes to buildKDTree, because entry() adds the same offset to the ids it
    // expects.
    scene.mesh.firstVertexId = firstVertexId;
    testsupport::KDTreeBuildOptions options;
    options.leafSize = leafSize;
    options.surfaceArea = surfaceArea;
    const testsupport::KDTreeImageSpec spec = testsupport::buildKDTree(scene.mesh, options);
    scene.lo = Point3(spec.boxMin[0], spec.boxMin[1], spec.boxMin[2]);
    scene.hi = Point3(spec.boxMax[0], spec.boxMax[1], spec.boxMax[2]);
    // The result may be null. Callers assert on it before they touch the tree.
    scene.tree = collisiontest::loadTree(testsupport::writeKDTreeImage(spec));
    return scene;
}

// One engine serves points, directions and masks, so each draw depends on the number of draws
// before it. An extra call anywhere changes the queries that follow.
class Randoms {
public:
    explicit Randoms(uint32_t seed) : engine_(seed) {}
    float uniform(float a, float b) { return std::uniform_real_distribution<float>(a, b)(engine_); }
    Point3 inBox(const Point3& lo, const Point3& hi, float margin)
    {
        // A braced list is evaluated left to right, so x, y and z take their draws in that order.
        return {uniform(lo.x - margin, hi.x + margin), uniform(lo.y - margin, hi.y + margin),
                uniform(lo.z - margin, hi.z + margin)};
    }
    Point3 direction()
    {
        // Rejection sampling: points of the cube outside the unit ball are drawn again, which
        // leaves directions without a bias towards the cube's corners. (0.6, 0.6, 0.6) has a
        // squared length of 1.08 and is refused. The lower bound keeps the division away from
        // zero.
        for (;;) {
            const Point3 d(uniform(-1, 1), uniform(-1, 1), uniform(-1, 1));
            const float len2 = d.length2();
            if (len2 > 0.01f && len2 <= 1.0f)
                return d * (1.0f / std::sqrt(len2));
        }
    }
    uint32_t include() { return kIncludes[engine_() % 4]; }
    uint32_t exclude() { return kExcludes[engine_() % 3]; }

private:
    // ~0u accepts a triangle with at least one flag set. A triangle whose flags are 0 passes none
    // of these masks.
    static constexpr uint32_t kIncludes[4] = {~0u, 1 | 2, 4, 8 | 1};
    static constexpr uint32_t kExcludes[3] = {0, 2, 4};
    std::mt19937 engine_;
};

bool passes(const Scene& s, size_t t, uint32_t include, uint32_t exclude)
{
    // One shared bit is enough on either side, and exclusion wins: flags 3 pass include 1 | 2, but
    // not with exclude 2.
    return (s.flags(t) & include) && !(s.flags(t) & exclude);
}

// True when some triangle lies almost in the ray's plane (the grazing tests decide there).
bool grazesAny(const Scene& s, const Point3& d)
{
    for (size_t t = 0; t < s.mesh.triangles.size(); ++t) {
        const Point3 e1 = s.corner(t, 1) - s.corner(t, 0), e2 = s.corner(t, 2) - s.corner(t, 0);
        const float det = dotVectors(e1, cross(d, e2));
        // Squared form of |det| <= 0.0005 * |e1| * |e2|, which needs no square roots but expects d
        // to have unit length. Only the direction is tested: neither the origin nor the masks
        // matter, so a far or filtered triangle also rules the ray out.
        if (det * det <= 2.5000003e-7f * e1.length2() * e2.length2())
            return true;
    }
    return false;
}

// A hit within the test's edge margins may lie just outside the triangle, in a leaf that
// does not hold it: such rays are left out of the comparison, like grazing ones.
bool nearAnEdge(const Scene& s, size_t t, const Point3& o, const Point3& d)
{
    const Point3 a = s.corner(t, 0);
    const Point3 e1 = s.corner(t, 1) - a, e2 = s.corner(t, 2) - a;
    const Point3 p = cross(d, e2);
    const float det = dotVectors(e1, p);
    const Point3 from = o - a;
    // u and v are the weights of corners 1 and 2 at the hit point. The division needs a det clear
    // of zero, which holds because grazing directions were dropped by grazesAny() first.
    const float u = dotVectors(from, p) / det, v = dotVectors(d, cross(from, e1)) / det;
    // The weight of corner 0 is 1 - u - v, so u + v > 0.998 is the same 0.002 margin at the edge
    // opposite it. Hits slightly outside, with a negative u or v, count as near an edge too.
    return u < 0.002f || v < 0.002f || u + v > 0.998f;
}

// The tree reports triangles in the order it meets them and the scan in mesh order, so both are
// sorted before the comparison. Duplicates are kept: a triangle reported twice makes the lists
// differ. A count of 0 gives an empty list.
std::vector<std::array<uint32_t, 4>> sorted(const uint32_t* ids, const uint32_t* surfaces, int count)
{
    std::vector<std::array<uint32_t, 4>> out;
    for (int i = 0; i < count; ++i)
        out.push_back({ids[3 * i], ids[3 * i + 1], ids[3 * i + 2], surfaces[i]});
    std::sort(out.begin(), out.end());
    return out;
}

class KDTreeAgreement : public testing::TestWithParam<int> {};

// Rays, then spheres and circles, then sweeps, all drawn from one generator, so changing the
// number of queries in one part changes the parts after it. Scenes 2, 5, 8 and 11 use leaves of
// size 1, the others of size 4.
TEST_P(KDTreeAgreement, RandomQueriesMatchBruteForce)
{
    // Vertex ids across a page boundary in one of the scenes.
    // Scenes 9 and up are split by the surface area heuristic.
    const Scene scene = makeScene(uint32_t(GetParam()), GetParam() == 1 ? 65400u : 0u, GetParam() % 3 == 2 ? 1u : 4u,
                                  GetParam() >= 9);
    ASSERT_TRUE(scene.tree);
    KDTree& tree = *scene.tree;
    Randoms random(uint32_t(GetParam()) * 7919u + 3u);
    const size_t n = scene.mesh.triangles.size();

    int rays = 0, rayHits = 0;
    // Grazing rays are redrawn without being counted, so the alternation between free and aimed
    // rays is kept. Marginal rays are found later and do use up one of the 600.
    while (rays < 600) {
        // Half the rays aim at a triangle's corner region, from up to 10 away.
        const Point3 dir = random.direction();
        Point3 origin = random.inBox(scene.lo, scene.hi, 2.0f);
        if (rays % 2) {
            const size_t aim = size_t(random.uniform(0, float(n) - 1));
            // The weights add up to 1, which puts the target inside the triangle at u = 0.3 and v
            // = 0.2, well clear of the margins in nearAnEdge().
            const Point3 target = scene.corner(aim, 0) * 0.5f + scene.corner(aim, 1) * 0.3f + scene.corner(aim, 2) * 0.2f;
            origin = target - dir * random.uniform(0.5f, 10);
        }
        if (grazesAny(scene, dir))
            continue;
        ++rays;
        // Independent of the aim, so a ray that starts 10 away may be given a reach of 1 and has
        // to miss its target.
        const float maxDistance = random.uniform(1, 30);
        const uint32_t include = random.include(), exclude = random.exclude();
        // Starting at the reach makes it the limit of the scan, since rayTriangleTolerant is not
        // given one. With <= below, a hit exactly at the reach still counts.
        float best = maxDistance;
        bool expected = false, marginal = false;
        for (size_t t = 0; t < n; ++t) {
            float d, u, v;
            if (passes(scene, t, include, exclude)
                && rayTriangleTolerant(origin, dir, scene.corner(t, 0), scene.corner(t, 1), scene.corner(t, 2),
                                       scene.grazing, d, u, v)) {
                // Checked before the distance, so an edge hit beyond the reach or behind a nearer
                // triangle also discards the ray.
                marginal = marginal || nearAnEdge(scene, t, origin, dir);
                if (d <= best) {
                    best = d;
                    expected = true;
                }
            }
        }
        if (marginal)
            continue;
        float distance = -1;
        uint32_t ids[3];
        const bool hit = tree.rayCast(origin, dir, maxDistance, include, exclude, distance, nullptr, nullptr, false, ids);
        // Fatal, because the distance checks below mean nothing once the two sides disagree about
        // the hit.
        ASSERT_EQ(hit, expected) << "ray " << rays;
        if (hit) {
            ++rayHits;
            EXPECT_NEAR(distance, best, 0.001f) << "ray " << rays;
        }
        // With the any-hit argument set, the query may stop at a triangle other than the nearest.
        // Only the hit itself and the range of its distance can be checked.
        float anyDistance = -3;
        EXPECT_EQ(tree.rayCast(origin, dir, maxDistance, include, exclude, anyDistance, nullptr, nullptr, true, nullptr),
                  expected);
        if (hit) {
            // Some hit of the ray: no nearer than the nearest, within the reach.
            EXPECT_GE(anyDistance, best - 0.001f) << "ray " << rays;
            EXPECT_LE(anyDistance, maxDistance) << "ray " << rays;
        }
    }
    // Guards against passing on misses alone. The hit counts after the other parts do the same.
    EXPECT_GT(rayHits, 100);

    int sphereHits = 0, circleHits = 0;
    for (int q = 0; q < 300; ++q) {
        const Point3 centre = random.inBox(scene.lo, scene.hi, 1.0f);
        const float radius = random.uniform(0.1f, 3.0f);
        const uint32_t include = random.include();
        std::vector<std::array<uint32_t, 4>> inSphere, inCircle;
        for (size_t t = 0; t < n; ++t) {
            // The overlap queries take no exclude mask, so passes() does not apply here.
            if (!(scene.flags(t) & include))
                continue;
            const Point3 a = scene.corner(t, 0), b = scene.corner(t, 1), c = scene.corner(t, 2);
            if (triangleWithinRadius(a, b, c, centre, radius))
                inSphere.push_back(scene.entry(t));
            // Only x and y go in, so a triangle far above or below the centre still counts.
            if (circleHitsTriangle2D({a.x, a.y}, {b.x, b.y}, {c.x, c.y}, {centre.x, centre.y}, radius))
                inCircle.push_back(scene.entry(t));
        }
        std::sort(inSphere.begin(), inSphere.end());
        std::sort(inCircle.begin(), inCircle.end());
        // Room for each triangle once, at three ids apiece, so the capacity does not cut a list
        // short and total must equal found.
        std::vector<uint32_t> ids(3 * n);
        std::vector<uint32_t> surfaces(n);
        int total = -1;
        const int found = tree.querySphere(centre, radius, include, ids.data(), surfaces.data(), int(n), &total);
        EXPECT_EQ(total, found);
        EXPECT_EQ(sorted(ids.data(), surfaces.data(), found), inSphere) << "sphere " << q;
        // Reuses the sphere query's buffers. Entries past the returned count may be left over from
        // it, and sorted() reads only up to the count.
        const int inside = tree.queryCircle({centre.x, centre.y}, radius, include, ids.data(), surfaces.data(), int(n),
                                            nullptr);
        EXPECT_EQ(sorted(ids.data(), surfaces.data(), inside), inCircle) << "circle " << q;
        sphereHits += !inSphere.empty();
        circleHits += !inCircle.empty();
    }
    EXPECT_GT(sphereHits, 50);
    EXPECT_GT(circleHits, 50);

    int sweepHits = 0;
    for (int q = 0; q < 300; ++q) {
        const Point3 start = random.inBox(scene.lo, scene.hi, 1.0f);
        const Point3 dir = random.direction();
        const float radius = random.uniform(0.05f, 1.0f);
        const float travel = random.uniform(0.5f, 10.0f);
        const uint32_t include = random.include(), exclude = random.exclude();
        // Unlike in the ray scan, the travel limit goes to sweepSphereTriangle itself, so best can
        // start above any distance it returns.
        float best = 3.4e38f;
        bool expected = false;
        for (size_t t = 0; t < n; ++t) {
            float d;
            Point3 centre;
            if (passes(scene, t, include, exclude)
                && sweepSphereTriangle(start, dir, radius, travel, 1.0f / travel, scene.corner(t, 0),
                                       scene.corner(t, 1), scene.corner(t, 2), d, centre, nullptr, 0.0f)
                && d < best) {
                best = d;
                expected = true;
            }
        }
        float distance = -1;
        Point3 centre, normal;
        const bool hit = tree.sweepSphere(start, dir, radius, travel, include, exclude, distance, centre, &normal,
                                          nullptr, false, 0.0f);
        ASSERT_EQ(hit, expected) << "sweep " << q;
        if (hit) {
            ++sweepHits;
            EXPECT_NEAR(distance, best, 0.001f) << "sweep " << q;
            EXPECT_NEAR(normal.length(), 1.0f, 0.01f) << "sweep " << q;
        }
        // The any-hit sweep overwrites distance and centre, which is harmless as the nearest-hit
        // checks are done. Only hit or miss is compared.
        EXPECT_EQ(tree.sweepSphere(start, dir, radius, travel, include, exclude, distance, centre, nullptr, nullptr,
                                   true, 0.0f),
                  expected);
    }
    EXPECT_GT(sweepHits, 50);
}

// The upper end is not included: scenes 0 to 11, the last three of them split by surface area.
INSTANTIATE_TEST_SUITE_P(Scenes, KDTreeAgreement, testing::Range(0, 12));

TEST(KDTreeQueries, AllocateNothing)
{
    if (!testsupport::AllocationCounter::available())
        GTEST_SKIP() << "allocations are counted in sanitized builds only";
    const Scene scene = makeScene(5, 0, 4);
    ASSERT_TRUE(scene.tree);
    KDTree& tree = *scene.tree;
    // Buffers and results live on the stack and are declared ahead of the counter, so only the
    // queries run while it counts.
    uint32_t ids[3 * 64], surfaces[64];
    Point3 positions[3], normals[3];
    float distance;
    Point3 centre, normal;
    uint32_t surface;
    int total;
    size_t allocations;
    {
        testsupport::AllocationCounter counter;
        for (int i = 0; i < 20; ++i) {
            const float x = float(i) * 0.6f;
            // (0, 0.6, -0.8) has unit length, as 0.36 + 0.64 is 1. The sweep's direction is built
            // the same way.
            tree.rayCast({x, x, 8}, {0, 0.6f, -0.8f}, 20, ~0u, 0, distance, &normal, &surface, false, ids);
            tree.sweepSphere({x, 1, 6}, {0.6f, 0, -0.8f}, 0.3f, 10, ~0u, 0, distance, centre, &normal, &surface, false,
                             0.0f);
            tree.querySphere({x, x, 0.5f}, 1.5f, ~0u, ids, surfaces, 64, &total);
            tree.queryCircle({x, 2}, 1.5f, ~0u, ids, surfaces, 64, nullptr);
            tree.getVertices(ids, 3, positions, normals);
        }
        // Copied out while the counter is still alive. The EXPECT comes after the block, so
        // allocations made by the test framework stay out of the number.
        allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0u);
    // The counter itself sees allocations.
    size_t seen;
    {
        testsupport::AllocationCounter counter;
        std::vector<int> v(10);
        // The second term is zero and only reads v.
        seen = counter.count() + v.size() * 0;
    }
    EXPECT_GT(seen, 0u);
}

} // namespace
