// Times the KD-tree collision queries against Embree 3 (one thread, same triangles, build
// not timed) on a 100,000-triangle writer-built tree: a noisy height field in four tiles with
// boxes standing on it. Rays against rtcIntersect1 and, any-hit, rtcOccluded1; sphere
// queries against rtcPointQuery running triangleWithinRadius on each candidate; sweeps
// against a point query of radius D/2 + r about the motion's middle running
// sweepSphereTriangle on each candidate; circle queries against brute force over every
// triangle. Each run is one batch of queries; successive runs take successive batches of
// the query sets (10^6 rays, 10^5 spheres and sweeps). Every run checks its counts against
// a first pass.
#include "Framework/Intersect.h"
#include "Framework/ResourceImage.h"
#include "graphics/KDTree.h"
#include "bench/BenchCompare.h"
#include "bench/BenchEmbree.h"
#include "tests/support/CollisionMeshWriter.h"
#include "tests/support/KDTreeProbe.h"

#include <embree3/rtcore.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

using benchcompare::Batches;
using testsupport::KDTreeProbe;

namespace {

using testsupport::CollisionMeshInput;

struct RayProbe {
    Point3 origin, dir;
    float length;
};

// Serves the circle queries too, which take just x and y of the centre.
struct Ball {
    Point3 centre;
    float radius;
};

// The motion runs from start along the unit vector dir for distance.
struct Sweep {
    Point3 start, dir;
    float radius, distance;
};

// Embree's callbacks are plain functions and get a primitive number, so they reach the vertices
// through this pointer. main sets it to its local mesh before the first query.
const CollisionMeshInput* gMesh = nullptr;

// Takes Embree's primID as an index into the mesh, which holds only while the scene is built with
// the triangles in mesh order.
Point3 corner(uint32_t triangle, int k)
{
    const auto& p = gMesh->vertices[gMesh->triangles[triangle].vertex[k]].position;
    return {p[0], p[1], p[2]};
}

// What the point-query callbacks fill.
struct SphereGather {
    Point3 centre;
    float radius;
    // Needs room for three vertex indices for each of max triangles.
    uint32_t* out;
    // Goes on counting past max, so the caller clips it before comparing.
    int count;
    int max;
};

// Runs the exact triangle test on a candidate whose bounds Embree found near. Returning false
// tells Embree that the query radius is unchanged.
bool gatherSphere(RTCPointQueryFunctionArguments* args)
{
    auto* g = static_cast<SphereGather*>(args->userPtr);
    const uint32_t t = args->primID;
    if (triangleWithinRadius(corner(t, 0), corner(t, 1), corner(t, 2), g->centre, g->radius)) {
        // Only the writing stops at the limit: with 300 triangles inside and max 256, 256 are
        // stored and count ends at 300.
        if (g->count < g->max) {
            for (int k = 0; k < 3; ++k)
                g->out[3 * g->count + k] = gMesh->triangles[t].vertex[k];
        }
        ++g->count;
    }
    return false;
}

struct SweepGather {
    const Sweep* sweep;
    // Distance to the nearest contact so far. It starts as the full sweep length and shrinks, so
    // later candidates are tested against a shorter motion.
    float best;
    bool hit;
};

bool gatherSweep(RTCPointQueryFunctionArguments* args)
{
    auto* g = static_cast<SweepGather*>(args->userPtr);
    const uint32_t t = args->primID;
    const Sweep& s = *g->sweep;
    float d;
    Point3 centre;
    if (sweepSphereTriangle(s.start, s.dir, s.radius, g->best, 1.0f / g->best, corner(t, 0), corner(t, 1),
                            corner(t, 2), d, centre, nullptr, 0.0f)) {
        g->hit = true;
        // A sphere already touching at its start can give a distance of 0, and the next candidate
        // divides by best; the floor keeps 1.0f / best finite.
        g->best = std::max(d, 1e-6f);
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    const benchcompare::Options options = benchcompare::parseOptions(argc, argv);
    // The fixed last argument, like the fixed engine seed below, keeps the scene the same from one
    // program run to the next.
    const CollisionMeshInput mesh = testsupport::makeTerrainMesh(2, 2, 110, 100, 2024);
    gMesh = &mesh;
    // The writer's median tree, and a tree split by the surface area heuristic like the data
    // tools' trees.
    struct Tree {
        const char* name;
        // Kept after the image is written because the leaf statistics printed later are counted
        // from it.
        testsupport::KDTreeImageSpec spec;
        size_t bytes = 0;
        std::unique_ptr<KDTree> tree;
    };
    Tree trees[2] = {{"median", {}}, {"SAH", {}}};
    for (Tree& t : trees) {
        testsupport::KDTreeBuildOptions build;
        build.leafSize = 4;
        // Compares addresses to pick out the second entry, so the order of trees decides which one
        // is split by surface area and must match the names.
        build.surfaceArea = &t == &trees[1];
        t.spec = testsupport::buildKDTree(mesh, build);
        const testsupport::Bytes bytes = testsupport::writeKDTreeImage(t.spec);
        t.bytes = bytes.size();
        // The image is copied into a part buffer, whose ownership then moves into the
        // ResourceImage. The length is taken from bytes because the buffer has been given away by
        // then.
        PartBuffer buffer(allocPartBuffer(uint32_t(bytes.size())));
        std::memcpy(buffer.get(), bytes.data(), bytes.size());
        t.tree.reset(KDTree::constructInPlace(ResourceImage(std::move(buffer), uint32_t(bytes.size()))));
        if (!t.tree) {
            std::fprintf(stderr, "the %s tree did not load\n", t.name);
            return 1;
        }
        t.tree->unlinkDynamic();
    }
    // Built once and shared: both trees hold the same mesh, so one scene is the peer of both.
    EmbreeScene embree(mesh);

    Bounds3 box;
    trees[0].tree->getBounds(box);
    // One engine feeds all query sets in turn, rays, balls, then sweeps. Changing the size or the
    // draws of an earlier set changes the later ones as well.
    std::mt19937 engine(7);
    auto uniform = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(engine); };
    // Draws in a cube and keeps points inside the unit ball, so that directions don't crowd
    // towards the cube's corners. (0.9, 0.9, 0.9) has squared length 2.43 and is drawn again;
    // (0.6, 0, 0.3) has 0.45 and is scaled to length 1. The lower limit avoids dividing by a
    // length near zero.
    auto direction = [&] {
        for (;;) {
            const Point3 d(uniform(-1, 1), uniform(-1, 1), uniform(-1, 1));
            const float len2 = d.length2();
            if (len2 > 0.01f && len2 <= 1.0f)
                return d * (1.0f / std::sqrt(len2));
        }
    };
    // The height is capped at 12 instead of the box's top, while x and y cover the whole mesh.
    auto inBox = [&] {
        return Point3(uniform(box.min.x, box.max.x), uniform(box.min.y, box.max.y), uniform(box.min.z, 12.0f));
    };
    std::vector<RayProbe> rays(1000000);
    for (RayProbe& r : rays)
        r = {inBox(), direction(), uniform(5, 60)};
    std::vector<Ball> balls(100000);
    for (Ball& b : balls)
        b = {inBox(), uniform(0.3f, 3.0f)};
    std::vector<Sweep> sweeps(100000);
    for (Sweep& s : sweeps)
        s = {inBox(), direction(), uniform(0.2f, 1.0f), uniform(1, 10)};

    // Must divide the set sizes exactly: the loops read a full batch from first without a bounds
    // check. 10^6 rays make 100 batches, 10^5 balls or sweeps make 10.
    constexpr size_t kBatch = 10000;
    constexpr size_t kCircleBatch = 20;
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    RTCPointQueryContext pointContext;
    rtcInitPointQueryContext(&pointContext);
    // Three indices for each of up to 256 triangles, the limit passed to the queries on both
    // sides. Shared scratch space: each query overwrites the last one's result and only the counts
    // are used.
    std::vector<uint32_t> found(3 * 256);

    // The any-hit form asks for no normal or surface, so it does none of the output work that the
    // nearest-hit form is timed with.
    auto ourRays = [&](KDTree* tree, size_t first, bool anyHit) {
        long hits = 0;
        for (size_t i = first; i < first + kBatch; ++i) {
            const RayProbe& r = rays[i];
            float d;
            Point3 n;
            uint32_t surface;
            hits += anyHit ? tree->rayCast(r.origin, r.dir, r.length, ~0u, 0, d, nullptr, nullptr, true, nullptr)
                           : tree->rayCast(r.origin, r.dir, r.length, ~0u, 0, d, &n, &surface, false, nullptr);
        }
        return hits;
    };
    auto embreeRays = [&](size_t first, bool anyHit) {
        long hits = 0;
        for (size_t i = first; i < first + kBatch; ++i) {
            const RayProbe& r = rays[i];
            // Made anew for each ray, because Embree writes its result into the same struct: a hit
            // shortens or negates tfar and would spoil the next query.
            RTCRayHit rh{};
            rh.ray.org_x = r.origin.x;
            rh.ray.org_y = r.origin.y;
            rh.ray.org_z = r.origin.z;
            rh.ray.dir_x = r.dir.x;
            rh.ray.dir_y = r.dir.y;
            rh.ray.dir_z = r.dir.z;
            rh.ray.tnear = 0;
            rh.ray.tfar = r.length;
            rh.ray.mask = 0xFFFFFFFF;
            rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
            if (anyHit) {
                rtcOccluded1(embree.scene, &context, &rh.ray);
                // rtcOccluded1 reports a hit by setting tfar to minus infinity and leaves it alone
                // on a miss.
                hits += rh.ray.tfar < 0;
            } else {
                rtcIntersect1(embree.scene, &context, &rh);
                // The invalid ID stored before the call survives a miss, so a changed value means
                // a hit.
                hits += rh.hit.geomID != RTC_INVALID_GEOMETRY_ID;
            }
        }
        return hits;
    };
    auto ourSpheres = [&](KDTree* tree, size_t first) {
        long total = 0;
        for (size_t i = first; i < first + kBatch; ++i)
            total += tree->querySphere(balls[i].centre, balls[i].radius, ~0u, found.data(), nullptr, 256, nullptr);
        return total;
    };
    auto embreeSpheres = [&](size_t first) {
        long total = 0;
        for (size_t i = first; i < first + kBatch; ++i) {
            const Ball& b = balls[i];
            RTCPointQuery query{};
            query.x = b.centre.x;
            query.y = b.centre.y;
            query.z = b.centre.z;
            query.radius = b.radius;
            SphereGather gather{b.centre, b.radius, found.data(), 0, 256};
            rtcPointQuery(embree.scene, &query, &pointContext, gatherSphere, &gather);
            // Clipped to 256 to match querySphere, which is given the same limit; without this a
            // crowded ball would count more here.
            total += std::min(gather.count, 256);
        }
        return total;
    };
    auto ourSweeps = [&](KDTree* tree, size_t first) {
        long hits = 0;
        for (size_t i = first; i < first + kBatch; ++i) {
            const Sweep& s = sweeps[i];
            float d;
            Point3 centre, normal;
            hits += tree->sweepSphere(s.start, s.dir, s.radius, s.distance, ~0u, 0, d, centre, &normal, nullptr, false,
                                      0.0f);
        }
        return hits;
    };
    auto embreeSweeps = [&](size_t first) {
        long hits = 0;
        for (size_t i = first; i < first + kBatch; ++i) {
            const Sweep& s = sweeps[i];
            // A point on the path is at most half the distance from its middle, and a touched
            // triangle at most the radius from the path. For a distance of 10 and radius 1, a
            // query of radius 6 about the middle therefore reaches all triangles the sweep can
            // touch.
            const Point3 middle = s.start + s.dir * (0.5f * s.distance);
            RTCPointQuery query{};
            query.x = middle.x;
            query.y = middle.y;
            query.z = middle.z;
            query.radius = 0.5f * s.distance + s.radius;
            SweepGather gather{&s, s.distance, false};
            rtcPointQuery(embree.scene, &query, &pointContext, gatherSweep, &gather);
            hits += gather.hit;
        }
        return hits;
    };
    auto ourCircles = [&](KDTree* tree, size_t first) {
        long total = 0;
        for (size_t i = first; i < first + kCircleBatch; ++i)
            total += tree->queryCircle({balls[i].centre.x, balls[i].centre.y}, balls[i].radius, ~0u, found.data(),
                                       nullptr, 256, nullptr);
        return total;
    };
    auto bruteCircles = [&](size_t first) {
        long total = 0;
        for (size_t i = first; i < first + kCircleBatch; ++i) {
            const Point2 c(balls[i].centre.x, balls[i].centre.y);
            long inside = 0;
            for (uint32_t t = 0; t < mesh.triangles.size(); ++t) {
                const Point3 a = corner(t, 0), b = corner(t, 1), d = corner(t, 2);
                inside += circleHitsTriangle2D({a.x, a.y}, {b.x, b.y}, {d.x, d.y}, c, balls[i].radius);
            }
            // The same limit of 256 as queryCircle gets, applied to the sum over all triangles.
            total += std::min(inside, 256L);
        }
        return total;
    };

    // First passes: the counts every timed run must give again, and the agreements that
    // show both sides answer the same questions.
    const size_t rayBatches = rays.size() / kBatch, ballBatches = balls.size() / kBatch;
    // Expected results of one tree, an entry per batch; a batch starting at f is looked up as f
    // divided by the batch size.
    struct Counts {
        std::vector<long> rayHits, anyHits, sphereCounts, sweepHits, circleCounts;
        long rayTotal = 0;
    };
    std::vector<long> peerRayHits(rayBatches), peerAnyHits(rayBatches);
    long peerRayTotal = 0;
    // Embree's ray counts don't depend on our trees, so one pass serves both. They are kept apart
    // from ours because ours leave out back faces and the totals may differ.
    for (size_t b = 0; b < rayBatches; ++b) {
        peerRayTotal += peerRayHits[b] = embreeRays(b * kBatch, false);
        peerAnyHits[b] = embreeRays(b * kBatch, true);
    }
    Counts counts[2];
    bool agree = true;
    // Our counts are stored before they are compared, so they are complete even after a mismatch.
    // Once agree is false, the && skips the remaining peer calls.
    for (int k = 0; k < 2; ++k) {
        KDTree* tree = trees[k].tree.get();
        Counts& c = counts[k];
        c.rayHits.resize(rayBatches);
        c.anyHits.resize(rayBatches);
        c.sphereCounts.resize(ballBatches);
        c.sweepHits.resize(ballBatches);
        c.circleCounts.resize(5);
        for (size_t b = 0; b < rayBatches; ++b) {
            c.rayTotal += c.rayHits[b] = ourRays(tree, b * kBatch, false);
            c.anyHits[b] = ourRays(tree, b * kBatch, true);
            // Whether a ray hits at all can't depend on looking for the nearest hit, so both modes
            // must count the same.
            agree = agree && c.anyHits[b] == c.rayHits[b];
        }
        for (size_t b = 0; b < ballBatches; ++b) {
            c.sphereCounts[b] = ourSpheres(tree, b * kBatch);
            c.sweepHits[b] = ourSweeps(tree, b * kBatch);
            agree = agree && c.sphereCounts[b] == embreeSpheres(b * kBatch) && c.sweepHits[b] == embreeSweeps(b * kBatch);
        }
        // Five batches of 20 use just the first 100 balls, as brute force visits the whole mesh
        // for each circle.
        for (size_t b = 0; b < 5; ++b) {
            c.circleCounts[b] = ourCircles(tree, b * kCircleBatch);
            agree = agree && c.circleCounts[b] == bruteCircles(b * kCircleBatch);
        }
        // A triangle that crosses a split can be listed in several leaves, so this sum can exceed
        // the number of triangles.
        size_t references = 0;
        for (const auto& leaf : trees[k].spec.leaves)
            references += leaf.triangles.size();
        std::printf("%s tree: %zu triangles, depth %u, %zu leaves holding %zu triangle references, image %zu bytes; "
                    "rays hit %ld\n",
                    trees[k].name, mesh.triangles.size(), KDTreeProbe::depth(*tree), trees[k].spec.leaves.size(),
                    references, trees[k].bytes, c.rayTotal);
    }
    std::printf("rays hit in Embree %ld (both sides; ours front faces only); sphere, sweep and circle results %s\n",
                peerRayTotal, agree ? "agree" : "DIFFER");

    // Each case takes successive batches on both sides.
    std::vector<benchcompare::Case> cases;
    // Each side gets its own cursor, so both walk the same batches in the same order even if one
    // is run more often. The cursors are shared pointers because std::function copies its lambda:
    // the copies go on with one cursor, and take() can advance it from a const lambda.
    auto addCase = [&](std::string name, size_t size, size_t batch, std::function<bool(size_t)> ours,
                       std::function<bool(size_t)> peer) {
        auto ourOrder = std::make_shared<Batches>(Batches{size, batch});
        auto peerOrder = std::make_shared<Batches>(Batches{size, batch});
        cases.push_back({std::move(name), [=] { return ours(ourOrder->take()); },
                         [=] { return peer(peerOrder->take()); }});
    };
    // tree and c live for one turn of this loop, so the lambdas copy them. The rest is captured by
    // reference, which holds because the cases run before main returns.
    for (int k = 0; k < 2; ++k) {
        KDTree* tree = trees[k].tree.get();
        const Counts* c = &counts[k];
        const std::string on = std::string(" (") + trees[k].name + ")";
        // Checks by batch: a run given f = 30000 must repeat the count of entry 3. Our side and
        // Embree are each held to their own ray counts.
        addCase("rayCast x 10^4" + on, rays.size(), kBatch,
                [&, tree, c](size_t f) { return ourRays(tree, f, false) == c->rayHits[f / kBatch]; },
                [&](size_t f) { return embreeRays(f, false) == peerRayHits[f / kBatch]; });
        addCase("any-hit x 10^4" + on, rays.size(), kBatch,
                [&, tree, c](size_t f) { return ourRays(tree, f, true) == c->anyHits[f / kBatch]; },
                [&](size_t f) { return embreeRays(f, true) == peerAnyHits[f / kBatch]; });
        // From here on the peer is held to our counts too, since for these queries the first pass
        // compared the two sides directly.
        addCase("querySphere x 10^4" + on, balls.size(), kBatch,
                [&, tree, c](size_t f) { return ourSpheres(tree, f) == c->sphereCounts[f / kBatch]; },
                [&, c](size_t f) { return embreeSpheres(f) == c->sphereCounts[f / kBatch]; });
        addCase("sweepSphere x 10^4" + on, sweeps.size(), kBatch,
                [&, tree, c](size_t f) { return ourSweeps(tree, f) == c->sweepHits[f / kBatch]; },
                [&, c](size_t f) { return embreeSweeps(f) == c->sweepHits[f / kBatch]; });
        addCase("queryCircle x 20" + on, 5 * kCircleBatch, kCircleBatch,
                [&, tree, c](size_t f) { return ourCircles(tree, f) == c->circleCounts[f / kCircleBatch]; },
                [&, c](size_t f) { return bruteCircles(f) == c->circleCounts[f / kCircleBatch]; });
    }
    const int status = benchcompare::run(
        "KD-tree collision queries against Embree 3 (one thread); the circle query against brute force over every "
        "triangle",
        "Embree", cases, options);
    // A disagreement in the first pass fails the program even when the timed runs succeed.
    return agree ? status : 1;
}
