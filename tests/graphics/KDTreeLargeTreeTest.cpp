// Queries over a 100,000-triangle writer-built tree: every answer (hit, distance and normal
// to the last bit, surface word, vertex ids, what an overlap finds and in which order) is
// pinned by a digest taken from the plain walk the faster one replaced, and the nearest
// hits agree with a scan over every triangle.
#include "Framework/Intersect.h"
#include "graphics/RayTriangle.h"
#include "tests/graphics/CollisionTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using testsupport::CollisionMeshInput;

namespace {

// FNV-1a over every answer word.
struct Digest {
    uint64_t value = 1469598103934665603ull;

    void add(uint32_t word)
    {
        // Bytes are taken by shifting, lowest first, so the digest does not depend on the
        // machine's byte order.
        for (int i = 0; i < 4; ++i) {
            value ^= (word >> (8 * i)) & 0xFF;
            value *= 1099511628211ull;
        }
    }
    // Hashes the bit pattern, so a change in the last bit of a float changes the digest.
    void add(float f)
    {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        add(bits);
    }
    void add(const Point3& p)
    {
        add(p.x);
        add(p.y);
        add(p.z);
    }
};

// Members are initialised in the order they are declared, so mesh must stay above tree, which is
// built from it. The constructor body then reads the box back from the loaded tree.
struct LargeScene {
    CollisionMeshInput mesh = testsupport::makeTerrainMesh(2, 2, 110, 100, 2024);
    std::unique_ptr<KDTree> tree = collisiontest::loadTree(testsupport::writeKDTreeImage(testsupport::buildKDTree(mesh)));
    Point3 lo, hi;

    LargeScene()
    {
        Bounds3 box;
        tree->getBounds(box);
        lo = box.min;
        hi = box.max;
    }
    Point3 corner(size_t triangle, int k) const
    {
        const auto& p = mesh.vertices[mesh.triangles[triangle].vertex[k]].position;
        return {p[0], p[1], p[2]};
    }
};

// Built on the first call and shared by both tests, since a tree of this size is slow to make.
// Sharing works because the tests compare answers and do not depend on what earlier queries left
// behind in the tree.
const LargeScene& scene()
{
    static const LargeScene s;
    return s;
}

// length is the reach of a ray. The sphere, circle and sweep queries also derive their radii from
// it.
struct Probe {
    Point3 origin, dir;
    float length;
    uint32_t include, exclude;
};

std::vector<Probe> probes(size_t count, uint32_t seed)
{
    const LargeScene& s = scene();
    std::mt19937 engine(seed);
    auto uniform = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(engine); };
    constexpr uint32_t kIncludes[4] = {~0u, 1 | 2, 4, 8 | 1};
    constexpr uint32_t kExcludes[3] = {0, 2, 4};
    std::vector<Probe> out;
    // Loops until enough probes are accepted. A refused direction uses up its three draws, so the
    // acceptance bounds are part of what the seed produces.
    while (out.size() < count) {
        const Point3 d(uniform(-1, 1), uniform(-1, 1), uniform(-1, 1));
        const float len2 = d.length2();
        if (len2 <= 0.01f || len2 > 1.0f)
            continue;
        const Point3 origin(uniform(s.lo.x, s.hi.x), uniform(s.lo.y, s.hi.y), uniform(s.lo.z, 12.0f));
        out.push_back({origin, d * (1.0f / std::sqrt(len2)), uniform(0.3f, 60), kIncludes[engine() % 4],
                       kExcludes[engine() % 3]});
    }
    return out;
}

// The digest depends on the order of the words as well as on their values. Changing a seed, a
// count, a radius or the order of the add() calls changes the result and calls for a new pinned
// value.
uint64_t answersDigest()
{
    // The scene is const, but a const unique_ptr still gives access to a mutable tree.
    KDTree& tree = *scene().tree;
    Digest digest;
    for (const Probe& p : probes(20000, 11)) {
        float distance = -1;
        Point3 normal;
        uint32_t surface = 0, ids[3] = {};
        const bool hit = tree.rayCast(p.origin, p.dir, p.length, p.include, p.exclude, distance, &normal, &surface,
                                      false, ids);
        // The cast is needed: a bool or int converts equally well to uint32_t and to float, so the
        // call to add() would be ambiguous.
        digest.add(uint32_t(hit));
        // After a miss only the zero is added, so the values left in the outputs are not pinned.
        if (hit) {
            digest.add(distance);
            digest.add(normal);
            digest.add(surface);
            for (uint32_t id : ids)
                digest.add(id);
        }
        distance = -1;
        // Which triangle an any-hit ray stops at depends on the order of the walk. Adding its
        // distance and ids pins that order too.
        const bool any = tree.rayCast(p.origin, p.dir, p.length, p.include, p.exclude, distance, nullptr, nullptr,
                                      true, ids);
        digest.add(uint32_t(any));
        if (any) {
            digest.add(distance);
            for (uint32_t id : ids)
                digest.add(id);
        }
    }
    std::vector<uint32_t> ids(3 * 512), surfaces(512);
    for (const Probe& p : probes(3000, 12)) {
        // Lengths from 0.3 to 60 give radii from 0.065 to 3.05. The circle below uses half of
        // that.
        const float radius = 0.05f + 0.05f * p.length;
        int total = 0;
        const int found = tree.querySphere(p.origin, radius, p.include, ids.data(), surfaces.data(), 512, &total);
        digest.add(uint32_t(found));
        digest.add(uint32_t(total));
        // Added unsorted, so the order in which triangles are found is part of the answer.
        for (int i = 0; i < 3 * found; ++i)
            digest.add(ids[size_t(i)]);
        for (int i = 0; i < found; ++i)
            digest.add(surfaces[size_t(i)]);
        const int inCircle = tree.queryCircle({p.origin.x, p.origin.y}, radius * 0.5f, p.include, ids.data(),
                                              surfaces.data(), 512, nullptr);
        digest.add(uint32_t(inCircle));
        for (int i = 0; i < 3 * inCircle; ++i)
            digest.add(ids[size_t(i)]);
    }
    for (const Probe& p : probes(3000, 13)) {
        float distance = -1;
        Point3 centre, normal;
        uint32_t surface = 0;
        // Radii from 0.053 to 0.65, with a travel of a fifth of the probe's length, at most 12.
        const float radius = 0.05f + 0.01f * p.length;
        const bool hit = tree.sweepSphere(p.origin, p.dir, radius, p.length * 0.2f, p.include, p.exclude, distance,
                                          centre, &normal, &surface, false, 0.0f);
        digest.add(uint32_t(hit));
        if (hit) {
            digest.add(distance);
            digest.add(centre);
            digest.add(normal);
            digest.add(surface);
        }
    }
    return digest.value;
}

TEST(KDTreeLargeTree, EveryAnswerIsTheOneThePlainWalkGave)
{
    ASSERT_TRUE(scene().tree);
    ASSERT_GE(scene().mesh.triangles.size(), 100000u);
    EXPECT_EQ(answersDigest(), 0x3d4a1ea726516104ull);
}

// The nearest hit of every ray that neither grazes a triangle nor lands within a margin of
// an edge (where the leaves decide) is the scan's: same distance to the last bit, same
// triangle.
TEST(KDTreeLargeTree, NearestHitsAreTheScansOverEveryTriangle)
{
    const LargeScene& s = scene();
    ASSERT_TRUE(s.tree);
    const size_t n = s.mesh.triangles.size();
    const auto flags = [&](size_t t) { return s.mesh.materialFlags[s.mesh.triangles[t].surface & 31]; };
    int compared = 0, hits = 0;
    for (Probe p : probes(600, 21)) {
        // Changes only a sign, so the direction keeps its unit length.
        p.dir.z = -std::fabs(p.dir.z);  // most rays reach the ground
        float best = p.length;
        // n is no valid index and stands for no hit so far.
        size_t nearest = n;
        bool marginal = false;
        for (size_t t = 0; t < n && !marginal; ++t) {
            if (!(flags(t) & p.include) || (flags(t) & p.exclude))
                continue;
            const Point3 a = s.corner(t, 0), b = s.corner(t, 1), c = s.corner(t, 2);
            const Point3 e1 = b - a, e2 = c - a;
            const float det = dotVectors(e1, cross(p.dir, e2));
            float d, u, v;
            // Hits beyond the reach or behind the best one are dropped before the margin tests. A
            // ray is therefore judged only on triangles that were nearest, or tied for it, at the
            // time they were scanned.
            if (!rayTriangleTolerant(p.origin, p.dir, a, b, c, 1e-4f, d, u, v) || d > best)
                continue;
            if (det * det <= 2.5000003e-7f * e1.length2() * e2.length2()) {
                marginal = true;  // a grazing hit: the edge tests decide
                break;
            }
            const Point3 from = p.origin - a;
            // Reached only after the grazing test, so det is not close to zero here.
            const float pu = dotVectors(from, cross(p.dir, e2)) / det, pv = dotVectors(p.dir, cross(from, e1)) / det;
            // A distance equal to best is a tie, where the order of visiting decides which
            // triangle is reported, so the ray is left out. A hit exactly at the reach is treated
            // the same way.
            marginal = marginal || pu < 0.002f || pv < 0.002f || pu + pv > 0.998f || d == best;
            best = d;
            nearest = t;
        }
        if (marginal)
            continue;
        // Numbers only the rays that are compared, so the ray in a failure message is not the
        // probe's index.
        ++compared;
        float distance = -1;
        uint32_t ids[3] = {};
        const bool hit = s.tree->rayCast(p.origin, p.dir, p.length, p.include, p.exclude, distance, nullptr, nullptr,
                                         false, ids);
        ASSERT_EQ(hit, nearest < n) << "ray " << compared;
        if (!hit)
            continue;
        ++hits;
        // Exact equality, unlike the 0.001 allowed on the small scenes.
        EXPECT_EQ(distance, best) << "ray " << compared;
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(ids[k], s.mesh.firstVertexId + s.mesh.triangles[nearest].vertex[k]) << "ray " << compared;
    }
    // Of 600 probes, more than a quarter must survive the exclusions, so that the margins cannot
    // quietly empty the test.
    EXPECT_GT(compared, 150);
    EXPECT_GT(hits, 50);
}

} // namespace
