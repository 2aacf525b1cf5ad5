// The hierarchies a KD-tree derives at load answer ray casts and sphere queries exactly as
// the tree walks do: on median and surface-area trees, over random rays and rays aimed at
// vertices and edges (ties between triangles, hits on cell borders), straight down onto
// vertices, with their distance as the limit, and odd rays the walk keeps; spheres with
// every kind of limit. Bits of every answer, the found lists in order and the triangles a
// sphere query stamps.
#include "tests/graphics/CollisionTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using testsupport::CollisionMeshInput;
using testsupport::KDTreeProbe;

namespace {

// Answers are compared as bits, which is stricter than ==: 0.0 and -0.0 differ, while a NaN equals
// an identical NaN.
uint32_t bitsOf(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

struct Scene {
    CollisionMeshInput mesh;
    std::unique_ptr<KDTree> tree;
    Point3 lo, hi;

    Point3 corner(size_t triangle, int k) const
    {
        const auto& p = mesh.vertices[mesh.triangles[triangle].vertex[k]].position;
        return {p[0], p[1], p[2]};
    }
};

struct SceneCase {
    const char* name;
    bool surfaceArea;
    uint32_t leafSize;
    bool duplicates;  // some triangles twice over: every hit on them a tie
};

// The mesh has to be complete before buildKDTree sees it, so duplicates are appended first. They
// reuse the vertex indices of their originals and therefore lie exactly on them.
Scene makeScene(const SceneCase& c)
{
    Scene scene;
    scene.mesh = testsupport::makeTerrainMesh(2, 2, 14, 10, 77);
    if (c.duplicates)
        for (size_t t = 0; t < scene.mesh.triangles.size(); t += 7)
            scene.mesh.triangles.push_back(scene.mesh.triangles[t]);
    testsupport::KDTreeBuildOptions options;
    options.surfaceArea = c.surfaceArea;
    options.leafSize = c.leafSize;
    const testsupport::KDTreeImageSpec spec = testsupport::buildKDTree(scene.mesh, options);
    scene.lo = Point3(spec.boxMin[0], spec.boxMin[1], spec.boxMin[2]);
    scene.hi = Point3(spec.boxMax[0], spec.boxMax[1], spec.boxMax[2]);
    scene.tree = collisiontest::loadTree(testsupport::writeKDTreeImage(spec));
    return scene;
}

struct Ray {
    Point3 origin, dir;
    float length;
    uint32_t include, exclude;
};

constexpr uint32_t kIncludes[4] = {~0u, 1 | 2, 4, 8 | 1};
constexpr uint32_t kExcludes[3] = {0, 2, 4};

// The order of the groups matters: RayCastsAreTheTreeWalks takes indices below 3000 to be the
// random rays. After them come 3000 aimed rays, 600 along the axes and five odd ones, 6605 in
// total.
std::vector<Ray> rays(const Scene& s, uint32_t seed)
{
    std::mt19937 engine(seed);
    auto uniform = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(engine); };
    auto direction = [&] {
        for (;;) {
            const Point3 d(uniform(-1, 1), uniform(-1, 1), uniform(-1, 1));
            const float len2 = d.length2();
            if (len2 > 0.01f && len2 <= 1.0f)
                return d * (1.0f / std::sqrt(len2));
        }
    };
    // The masks are drawn here, after the ray's own numbers. The zeros passed in by the callers
    // are placeholders.
    auto masks = [&](Ray r) {
        r.include = kIncludes[engine() % 4];
        r.exclude = kExcludes[engine() % 3];
        return r;
    };
    std::vector<Ray> out;
    for (int i = 0; i < 3000; ++i) {
        const Point3 o(uniform(s.lo.x, s.hi.x), uniform(s.lo.y, s.hi.y), uniform(s.lo.z, s.hi.z + 4));
        out.push_back(masks({o, direction(), uniform(0.3f, 60), 0, 0}));
    }
    // At vertices and along edges, from random sides and straight down: ties between the
    // triangles meeting there and hits on the cells' borders.
    for (int i = 0; i < 3000; ++i) {
        const size_t t = engine() % s.mesh.triangles.size();
        const int k = int(engine() % 3);
        // 0 aims at corner k itself, 0.5 at the middle of the edge from corner k to the next one.
        const float along = (engine() % 2) ? 0.0f : 0.5f;
        const Point3 target = s.corner(t, k) + (s.corner(t, (k + 1) % 3) - s.corner(t, k)) * along;
        Point3 d = direction();
        if (i % 3 == 0)
            d = Point3(0, 0, -1);
        // Turned downwards so that the origin, found by stepping back along d, lies above the
        // target.
        if (d.z > 0)
            d.z = -d.z;
        const float back = uniform(0.5f, 20);
        // The length runs from 0.01 short of the target to 5 beyond it, so some rays end just
        // before the vertex or edge they aim at.
        out.push_back(masks({target - d * back, d, back + uniform(-0.01f, 5), 0, 0}));
    }
    // Along the axes, on the split planes of a grid.
    for (int i = 0; i < 600; ++i) {
        // Rounding x and y puts the origin on whole coordinates, and a ray along an axis then
        // stays on them.
        const Point3 o(std::round(uniform(s.lo.x, s.hi.x)), std::round(uniform(s.lo.y, s.hi.y)), uniform(s.lo.z, 6));
        const int axis = int(engine() % 3);
        Point3 d(axis == 0 ? 1.0f : 0.0f, axis == 1 ? 1.0f : 0.0f, axis == 2 ? -1.0f : 0.0f);
        if (engine() % 2)
            d = d * -1.0f;
        out.push_back(masks({o, d, uniform(1, 40), 0, 0}));
    }
    // Rays the walk keeps: long directions, far origins, a limit that is not a number.
    out.push_back({Point3(1, 1, 20), Point3(0, 0, -3), 40, ~0u, 0});
    // Floats near 1e7 are 1 apart, so positions along this ray are coarse until it comes near the
    // mesh.
    out.push_back({Point3(1e7f, 1, 1), Point3(-1, 0, 0), 2e7f, ~0u, 0});
    out.push_back({Point3(1, 1, 20), Point3(0, 0, -1), NAN, ~0u, 0});
    out.push_back({Point3(1, 1, 20), Point3(0, 0, -1), INFINITY, ~0u, 0});
    out.push_back({Point3(1, 1, 20), Point3(0, 0, -1), -1, ~0u, 0});
    return out;
}

// Floats are held as bit patterns, so the defaulted == is an exact comparison of the whole answer.
struct RayAnswer {
    bool hit;
    uint32_t distance, normal[3], surface, ids[3];

    bool operator==(const RayAnswer&) const = default;
};

RayAnswer cast(KDTree& tree, const Ray& r, bool anyHit, bool walk)
{
    // Both paths start from the same odd values. If one of them writes an output on a miss and the
    // other does not, the answers differ.
    float distance = -7;
    Point3 normal(-7, -7, -7);
    uint32_t surface = 7, ids[3] = {7, 7, 7};
    const bool hit = walk ? KDTreeProbe::walkRayCast(tree, r.origin, r.dir, r.length, r.include, r.exclude, distance,
                                                     &normal, &surface, anyHit, ids)
                          : tree.rayCast(r.origin, r.dir, r.length, r.include, r.exclude, distance, &normal, &surface,
                                         anyHit, ids);
    return {hit, bitsOf(distance), {bitsOf(normal.x), bitsOf(normal.y), bitsOf(normal.z)}, surface,
            {ids[0], ids[1], ids[2]}};
}

constexpr SceneCase kScenes[] = {
    {"median", false, 4, false},
    {"surfaceArea", true, 4, false},
    {"smallLeaves", true, 1, false},
    {"duplicates", false, 4, true},
};

class KDTreeHierarchy : public ::testing::TestWithParam<SceneCase> {};

TEST_P(KDTreeHierarchy, RayCastsAreTheTreeWalks)
{
    const Scene s = makeScene(GetParam());
    ASSERT_TRUE(s.tree);
    // Without a hierarchy, agreement with the walk would prove nothing about it.
    ASSERT_TRUE(KDTreeProbe::hasRayHierarchy(*s.tree));
    int decided = 0, random = 0, hits = 0;
    const std::vector<Ray> all = rays(s, 5);
    for (size_t i = 0; i < all.size(); ++i) {
        Ray r = all[i];
        for (bool anyHit : {false, true}) {
            const RayAnswer walked = cast(*s.tree, r, anyHit, true);
            ASSERT_EQ(cast(*s.tree, r, anyHit, false), walked) << "ray " << i << (anyHit ? " any hit" : "");
            hits += walked.hit;
            // Counts only the random rays, once for each hit mode: 3000 rays give 6000. The aimed
            // and odd rays are left out because ties and odd limits are where the walk may have to
            // step in.
            if (i < 3000) {
                ++random;
                decided += KDTreeProbe::hierarchyDecides(*s.tree, r.origin, r.dir, r.length, r.include, r.exclude,
                                                         anyHit);
            }
            if (walked.hit) {
                // The hit's own distance as the limit: the border case of the limit.
                float limit;
                // Turns the stored bits back into the same float, so the limit equals the hit
                // distance to the last bit.
                std::memcpy(&limit, &walked.distance, 4);
                Ray bounded = r;
                bounded.length = limit;
                ASSERT_EQ(cast(*s.tree, bounded, anyHit, false), cast(*s.tree, bounded, anyHit, true))
                    << "ray " << i << " to its hit";
            }
        }
    }
    // Counts the walk's hits in both modes, so one ray can add two.
    EXPECT_GT(hits, 2000);
    // The hierarchy, not the walk, answers almost every ray: else nothing is gained.
    if (!GetParam().duplicates) {
        // In numbers: more than 5400 of the 6000 casts.
        EXPECT_GT(decided, random * 9 / 10);
    }
}

TEST_P(KDTreeHierarchy, SphereQueriesAreTheTreeWalks)
{
    Scene s = makeScene(GetParam());
    ASSERT_TRUE(s.tree);
    ASSERT_TRUE(KDTreeProbe::hasCellHierarchy(*s.tree));
    KDTree& tree = *s.tree;
    const uint32_t triangles = KDTreeProbe::triangleCount(tree);
    std::mt19937 engine(9);
    auto uniform = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(engine); };
    // 512 is the full size of the buffers. 0, 1 and 5 make the query run out of room, where the
    // order in which triangles are found decides which are stored.
    constexpr int kMaxCounts[4] = {512, 0, 1, 5};
    // Used for the first 40 spheres, ten times each: a point, a negative radius, one far larger
    // than the scene and an ordinary one. Later radii are random.
    constexpr float kRadii[4] = {0.0f, -1.0f, 1000.0f, 2.5f};
    std::vector<uint32_t> ids[2], surfaces[2], stamped[2];
    for (int i = 0; i < 1500; ++i) {
        const Point3 c(uniform(s.lo.x - 2, s.hi.x + 2), uniform(s.lo.y - 2, s.hi.y + 2), uniform(s.lo.z - 2, s.hi.z + 2));
        const float radius = i < 40 ? kRadii[i % 4] : uniform(0.0f, 4.0f);
        const uint32_t include = kIncludes[engine() % 4];
        const int maxCount = kMaxCounts[engine() % 4];
        const bool withTotal = engine() % 2;
        // Index 0 holds the tree's own query, index 1 the walk. The -1 stays in total when no
        // pointer is passed, so that comparison holds then as well.
        int found[2], total[2] = {-1, -1};
        for (int walk = 0; walk < 2; ++walk) {
            // Refilled before each query so that whole buffers can be compared. A write past the
            // stored triangles by one side only would show up.
            ids[walk].assign(3 * 512, 7);
            surfaces[walk].assign(512, 7);
            int* outTotal = withTotal ? &total[walk] : nullptr;
            found[walk] = walk ? KDTreeProbe::walkQuerySphere(tree, c, radius, include, ids[walk].data(),
                                                              surfaces[walk].data(), maxCount, outTotal)
                               : tree.querySphere(c, radius, include, ids[walk].data(), surfaces[walk].data(),
                                                  maxCount, outTotal);
            // The stamps are stored in the tree's triangles, so they are collected before the next
            // query can change them.
            stamped[walk].clear();
            for (uint32_t t = 0; t < triangles; ++t)
                if (KDTreeProbe::triangleStamp(tree, t) == kdQueryStamp)
                    stamped[walk].push_back(t);
        }
        ASSERT_EQ(found[0], found[1]) << "sphere " << i;
        ASSERT_EQ(total[0], total[1]) << "sphere " << i;
        ASSERT_EQ(ids[0], ids[1]) << "sphere " << i;
        ASSERT_EQ(surfaces[0], surfaces[1]) << "sphere " << i;
        ASSERT_EQ(stamped[0], stamped[1]) << "sphere " << i;
    }
}

// The case's name becomes part of the test's name, so it may hold only letters and digits, and no
// two cases may share one.
INSTANTIATE_TEST_SUITE_P(Trees, KDTreeHierarchy, ::testing::ValuesIn(kScenes),
                         [](const ::testing::TestParamInfo<SceneCase>& info) { return std::string(info.param.name); });

} // namespace
