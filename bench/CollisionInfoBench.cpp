// The collision info's narrow-phase tests against peers doing the same work
// (bench/BenchCompare.h), on the 100,000-triangle writer-built field of the collision
// benchmark (a noisy height field in four tiles with boxes standing on them).
//
// Against Embree 3 (one thread, build not timed), on the same triangles in world space:
// - rayTest of a mesh kind whose object is turned 30 degrees about z and moved, 10^6 rays
//   (batches of 10^4), against rtcIntersect1;
// - castRayDown through the spatial manager over the field cut into 16 mesh objects (each a
//   KD-tree in its own space, placed by a translation), against rtcIntersect1 straight down.
// Against plain code:
// - the same rayTest against KDTree::rayCast on rays already in the tree's space;
// - testSphere and testCapsule over 512 sphere and box shapes against the same rules over
//   plain arrays (placements, kinds, sizes), 1000 queries a run.
// Every run checks its hit count against a first pass; the project's runs allocate nothing.
#include "Framework/XForm3.h"
#include "World/SpatialDataMgr.h"
#include "World/TypedObjectPool.h"
#include "World/WCollisionInfo.h"
#include "World/WorldBase.h"
#include "World/WorldObject.h"
#include "graphics/KDTree.h"
#include "tests/graphics/CollisionTestSupport.h"
#include "bench/BenchAllocations.h"
#include "bench/BenchEmbree.h"
#include "bench/BenchField.h"

#include <embree3/rtcore.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

using benchcompare::Batches;
using benchcompare::doNotOptimize;
using benchfield::cutField;
using benchfield::placePiece;
using testsupport::CollisionMeshInput;

namespace {

constexpr TypedObjectPool::SizeEntry kTable[] = {{256, 32}, {512, 4}, {0, 0}};
// Rays in one timed run. The side functions read [first, first + batch) with no bounds check, so
// each batch size has to divide its input count exactly: 1,000,000 rays make 100 batches, 100,000
// ground rays make 100 of kDownBatch, and 10,000 shape queries make 10 of kShapeQueries.
constexpr size_t kBatch = 10000;
constexpr size_t kDownBatch = 1000;
constexpr int kShapes = 512;
constexpr size_t kShapeQueries = 1000;

// One ray written in two spaces. A single length serves both because the placement only turns and
// moves, so distances are the same on either side.
struct RayProbe {
    Point3 origin, dir;  // the tree's space
    Point3 worldOrigin, worldDir;
    float length;
};

// The plain side of the shape tests: the same shapes as arrays of placements, kinds and
// sizes (a box's half sizes, a sphere's radius), and the same rules written out.
struct PlainShapes {
    // The four arrays run in parallel: index i is one shape in all of them. Each shape fills both
    // half and radius, and contacts() reads only the one that box[i] selects, so the indices stay
    // aligned whatever the mix of kinds.
    std::vector<XForm3> placement;
    std::vector<Point3> half;
    std::vector<float> radius;
    std::vector<uint8_t> box;

    void add(const XForm3& t, bool isBox, const Point3& h, float r)
    {
        placement.push_back(t);
        half.push_back(h);
        radius.push_back(r);
        box.push_back(isBox);
    }

    // Contacts of a sphere, or of an upright capsule (its centre alone against boxes).
    long contacts(const Point3& q, float r, float halfHeight, bool capsule, float& sum) const
    {
        long n = 0;
        for (size_t i = 0; i < placement.size(); ++i) {
            const XForm3& t = placement[i];
            if (box[i]) {
                Point3 local;
                // In the box's own space the box is axis-aligned and centred on the origin, so its
                // half sizes alone describe it.
                t.mulInversePoint(q, local);
                SphereBoxContact contact;
                if (!sphereAgainstBox(local, half[i], r, contact))
                    continue;
                Point3 push;
                // The push comes back in box space. It is a displacement, so it is turned into
                // world space without adding the placement's translation.
                t.mulVec(contact.push, push);
                sum += push.x;
                ++n;
                continue;
            }
            // Two round shapes touch when their centres are no further apart than the sum of the
            // radii. The tests below compare squares: radius 1.0 with r 0.5 gives a reach of 1.5
            // and a limit of 2.25.
            const float reach = radius[i] + r;
            if (capsule) {
                const Point3& s = t.row[3];
                const float dx = q.x - s.x, dy = q.y - s.y;
                const float m = dx * dx + dy * dy;
                // An upright capsule is tested in two parts, the horizontal distance against reach
                // and the vertical spans against each other. With q.z 2 and halfHeight 1 the span
                // is 1 to 3, so a sphere at z 0.4 with radius 0.5 tops out at 0.9 and misses.
                // Exact touching counts as a contact.
                if (m > reach * reach || s.z + radius[i] < q.z - halfHeight || s.z - radius[i] > q.z + halfHeight)
                    continue;
                // The x part of the horizontal push: direction times overlap. For dx 0.6, dy 0.8
                // and reach 1.5, m is 1 and the push is 0.6 * 0.5 = 0.3. When the centres are
                // within about 0.001 horizontally there is no usable direction and the division
                // could be by zero, so the full reach is taken along x.
                sum += m > 1.0000001e-6f ? dx / std::sqrt(m) * (reach - std::sqrt(m)) : reach;
            } else {
                Point3 local;
                t.mulInversePoint(q, local);
                const float d2 = local.length2();
                // Turning does not change length, so d2 is the squared distance between the
                // centres. The square root is taken only after a hit is certain; a distance of 1.2
                // with reach 1.5 adds a depth of 0.3.
                if (reach * reach < d2)
                    continue;
                sum += reach - std::sqrt(d2);
            }
            ++n;
        }
        return n;
    }
};

} // namespace

// Runs in a fixed order: build the inputs, make one untimed pass over every batch to record its
// hit count, check allocations, then time the cases. The timed runs compare themselves with the
// recorded counts, so the first passes must be complete before any case is called.
int main(int argc, char** argv)
{
    const benchcompare::Options options = benchcompare::parseOptions(argc, argv);
    if (!gTypedObjectPool.init(kTable)) {
        std::fprintf(stderr, "CollisionInfoBench: the pool did not start\n");
        return 1;
    }
    const CollisionMeshInput field = testsupport::makeTerrainMesh(2, 2, 110, 100, 2024);
    // The tree is written to an image and loaded back, so the rays walk the loaded form and not
    // the builder's output.
    std::unique_ptr<KDTree> tree =
        collisiontest::loadTree(testsupport::writeKDTreeImage(testsupport::buildKDTree(field)));
    if (!tree) {
        std::fprintf(stderr, "CollisionInfoBench: the tree did not load\n");
        return 1;
    }

    // The whole field on one object, turned 30 degrees and moved.
    XForm3 turned;
    turned.setIdentity();
    // The factor turns degrees into radians: 30 becomes about 0.5236. Row 3 holds the translation
    // and is set after the rotation.
    turned.setRotationZ(30.0f * 0.017453292f);
    turned.row[3].set(40.0f, -25.0f, 3.0f);
    WCollisionInfo fieldInfo(&turned);
    fieldInfo.setMesh(tree.get(), true);
    // Built from the same mesh and the same placement as fieldInfo, so both sides can be given
    // identical world rays.
    const EmbreeScene turnedScene(field, turned);

    Bounds3 box;
    tree->getBounds(box);
    // A fixed seed and one shared engine: each draw shifts all later ones, so a new draw placed in
    // the middle changes every input after it. Exact values may differ between standard libraries,
    // but both sides of a run share them.
    std::mt19937 engine(7);
    auto uniform = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(engine); };
    // Picks points in a cube and keeps those inside the unit ball, which makes the directions
    // even; scaling every cube point would favour the corners. (0.9, 0.9, 0) has squared length
    // 1.62 and is drawn again. Very short vectors are rejected too, so the scale stays below 10.
    auto direction = [&] {
        for (;;) {
            const Point3 d(uniform(-1, 1), uniform(-1, 1), uniform(-1, 1));
            const float len2 = d.length2();
            if (len2 > 0.01f && len2 <= 1.0f)
                return d * (1.0f / std::sqrt(len2));
        }
    };
    std::vector<RayProbe> rays(1000000);
    for (RayProbe& r : rays) {
        r.origin = Point3(uniform(box.min.x, box.max.x), uniform(box.min.y, box.max.y), uniform(box.min.z, 12.0f));
        r.dir = direction();
        r.length = uniform(5, 60);
        // The origin takes the full placement, the direction only its rotation, so worldDir stays
        // a unit vector and a hit distance means the same in both spaces.
        turned.transformPoint(r.origin, r.worldOrigin);
        turned.mulVec(r.dir, r.worldDir);
    }

    // The same field in 16 objects of a world.
    WorldBase world;
    // Owns the loaded trees until main ends; placePiece is given only a plain pointer.
    std::vector<std::unique_ptr<KDTree>> pieces;
    for (auto& [mesh, origin] : cutField(field)) {
        pieces.push_back(collisiontest::loadTree(testsupport::writeKDTreeImage(testsupport::buildKDTree(mesh))));
        // The null test comes first, so a tree that failed to load is never handed to placePiece.
        if (!pieces.back() || !placePiece(world, pieces.back().get(), origin)) {
            std::fprintf(stderr, "CollisionInfoBench: a piece did not load\n");
            return 1;
        }
    }
    XForm3 identity;
    identity.setIdentity();
    // The pieces are placed back at their origins in the field, so the peer's single scene needs
    // no placement of its own.
    const EmbreeScene flatScene(field, identity);
    std::vector<Point3> downs(100000);
    for (Point3& p : downs)
        p = Point3(uniform(box.min.x, box.max.x), uniform(box.min.y, box.max.y), 30.0f);

    // 512 shapes over a 40 x 40 patch: spheres and boxes, turned about z.
    std::vector<XForm3> placements(kShapes);
    std::vector<std::unique_ptr<WCollisionInfo>> shapes;
    PlainShapes plain;
    for (int i = 0; i < kShapes; ++i) {
        // The vector was sized up front and does not grow, so the address given to WCollisionInfo
        // below stays valid.
        XForm3& t = placements[size_t(i)];
        t.setIdentity();
        t.setRotationZ(uniform(0.0f, 6.28f));
        t.row[3].set(uniform(0, 40), uniform(0, 40), uniform(0, 4));
        auto info = std::make_unique<WCollisionInfo>(&t);
        // Odd indices are boxes and even ones spheres, 256 of each.
        const bool isBox = i % 2 == 1;
        // Half sizes and radius are both drawn for every shape, whichever is used, so the random
        // sequence does not depend on the kind.
        const Point3 half(uniform(0.3f, 1.5f), uniform(0.3f, 1.5f), uniform(0.3f, 1.5f));
        const float r = uniform(0.3f, 1.5f);
        if (isBox) {
            Bounds3 b;
            b.min = -half;
            b.max = half;
            info->setBox(b, true);
        } else {
            // The sphere's fourth value is the squared radius, while the plain arrays keep the
            // radius itself: r 1.2 is passed as 1.44 here and as 1.2 to plain.add.
            info->setSphere(Sphere{0, 0, 0, r * r}, true);
        }
        plain.add(t, isBox, half, r);
        shapes.push_back(std::move(info));
    }
    std::vector<Point3> queries(kShapeQueries * 10);
    for (Point3& q : queries)
        q = Point3(uniform(0, 40), uniform(0, 40), uniform(0, 4));

    // The sides.
    auto ourRays = [&](size_t first) {
        long hits = 0;
        float sum = 0;
        for (size_t i = first; i < first + kBatch; ++i) {
            const RayProbe& r = rays[i];
            float d;
            Point3 n;
            uint32_t surface;
            if (fieldInfo.rayTest(r.worldOrigin, r.worldDir, r.length, &d, &n, &surface, ~0u, 0, false)) {
                ++hits;
                sum += d;
            }
        }
        // Without this the distances would be unused and the compiler could drop the work that
        // produces them.
        doNotOptimize(sum);
        return hits;
    };
    // The same rays as ourRays, already in the tree's space, so the time between the two is what
    // WCollisionInfo adds around the tree, the change of space included.
    auto bareRays = [&](size_t first) {
        long hits = 0;
        float sum = 0;
        for (size_t i = first; i < first + kBatch; ++i) {
            const RayProbe& r = rays[i];
            float d;
            Point3 n;
            uint32_t surface;
            if (tree->rayCast(r.origin, r.dir, r.length, ~0u, 0, d, &n, &surface, false, nullptr)) {
                ++hits;
                sum += d;
            }
        }
        doNotOptimize(sum);
        return hits;
    };
    // A negative result means no hit; each hit adds one. These counts are checked only against
    // Embree's own first pass, because it also counts back faces and its totals need not equal
    // ours.
    auto embreeRays = [&](size_t first) {
        long hits = 0;
        for (size_t i = first; i < first + kBatch; ++i)
            hits += turnedScene.nearest(rays[i].worldOrigin, rays[i].worldDir, rays[i].length) >= 0.0f;
        return hits;
    };
    auto ourDowns = [&](size_t first) {
        long hits = 0;
        float sum = 0;
        for (size_t i = first; i < first + kDownBatch; ++i) {
            float height;
            Point3 normal;
            if (gSpatialDataMgr->castRayDown(downs[i], &height, &normal, nullptr, ~0u)) {
                ++hits;
                sum += height;
            }
        }
        doNotOptimize(sum);
        return hits;
    };
    // castRayDown takes no length, so the peer gets one far longer than the drop: from z 30 it
    // reaches down to -9970.
    auto embreeDowns = [&](size_t first) {
        long hits = 0;
        for (size_t i = first; i < first + kDownBatch; ++i)
            hits += flatScene.nearest(downs[i], Point3(0, 0, -1), 10000.0f) >= 0.0f;
        return hits;
    };
    // Each query meets every shape, so one run makes 1000 * 512 = 512,000 tests. The radius 0.5
    // and half height 1.0 must match those in plainShapes, or the contact counts stop agreeing.
    auto ourShapes = [&](size_t first, bool capsule) {
        long n = 0;
        float sum = 0;
        for (size_t q = first; q < first + kShapeQueries; ++q) {
            for (const auto& shape : shapes) {
                Point3 normal, point, push;
                const bool touches = capsule ? shape->testCapsule(queries[q], 0.5f, 1.0f, normal, point, push, nullptr)
                                             : shape->testSphere(queries[q], 0.5f, normal, point, push, nullptr, 0);
                if (touches) {
                    ++n;
                    sum += push.x;
                }
            }
        }
        doNotOptimize(sum);
        return n;
    };
    auto plainShapes = [&](size_t first, bool capsule) {
        long n = 0;
        float sum = 0;
        for (size_t q = first; q < first + kShapeQueries; ++q)
            n += plain.contacts(queries[q], 0.5f, 1.0f, capsule, sum);
        doNotOptimize(sum);
        return n;
    };

    // First passes.
    const size_t rayBatches = rays.size() / kBatch, downBatches = downs.size() / kDownBatch,
                 shapeBatches = queries.size() / kShapeQueries;
    std::vector<long> rayHits(rayBatches), bareHits(rayBatches), peerRayHits(rayBatches), downHits(downBatches),
        peerDownHits(downBatches), sphereHits(shapeBatches), capsuleHits(shapeBatches);
    long ours = 0, bare = 0, peer = 0, down = 0, peerDown = 0;
    bool agree = true;
    for (size_t b = 0; b < rayBatches; ++b) {
        // Each assignment stores the batch's count for the later checks and adds it to the printed
        // total in one step.
        ours += rayHits[b] = ourRays(b * kBatch);
        bare += bareHits[b] = bareRays(b * kBatch);
        peer += peerRayHits[b] = embreeRays(b * kBatch);
    }
    for (size_t b = 0; b < downBatches; ++b) {
        down += downHits[b] = ourDowns(b * kDownBatch);
        peerDown += peerDownHits[b] = embreeDowns(b * kDownBatch);
    }
    for (size_t b = 0; b < shapeBatches; ++b) {
        sphereHits[b] = ourShapes(b * kShapeQueries, false);
        capsuleHits[b] = ourShapes(b * kShapeQueries, true);
        // The plain side is compared with the project's counts batch by batch. After a first
        // mismatch the short circuit skips the remaining plain passes, and agree stays false.
        agree = agree && sphereHits[b] == plainShapes(b * kShapeQueries, false)
                && capsuleHits[b] == plainShapes(b * kShapeQueries, true);
    }
    std::printf("%zu triangles; rays hit: rayTest %ld, bare rayCast %ld (front faces only), Embree %ld (both sides)\n",
                field.triangles.size(), ours, bare, peer);
    std::printf("ground rays hit: castRayDown %ld, Embree %ld; sphere and capsule contacts %s\n", down, peerDown,
                agree ? "agree" : "DIFFER");

    // Each side of each case has its own Batches, so a call on one side does not move the other
    // along. Dividing the first index by the batch size finds the recorded count: 30,000 / 10,000
    // is entry 3.
    Batches rayOrder{rays.size(), kBatch}, rayOrderPeer{rays.size(), kBatch}, rayOrderBare{rays.size(), kBatch},
        rayOrderOurs{rays.size(), kBatch}, downOrder{downs.size(), kDownBatch}, downOrderPeer{downs.size(), kDownBatch},
        sphereOrder{queries.size(), kShapeQueries}, sphereOrderPeer{queries.size(), kShapeQueries},
        capsuleOrder{queries.size(), kShapeQueries}, capsuleOrderPeer{queries.size(), kShapeQueries};
    const std::vector<benchcompare::Case> embreeCases = {
        {"rayTest x 10^4",
         [&] { const size_t f = rayOrder.take(); return ourRays(f) == rayHits[f / kBatch]; },
         [&] { const size_t f = rayOrderPeer.take(); return embreeRays(f) == peerRayHits[f / kBatch]; }},
        {"castRayDown x 10^3",
         [&] { const size_t f = downOrder.take(); return ourDowns(f) == downHits[f / kDownBatch]; },
         [&] { const size_t f = downOrderPeer.take(); return embreeDowns(f) == peerDownHits[f / kDownBatch]; }},
    };
    // The bare ray is checked against its own counts, while the plain shape tests are held to the
    // project's, which is stricter.
    const std::vector<benchcompare::Case> plainCases = {
        {"rayTest x 10^4",
         [&] { const size_t f = rayOrderOurs.take(); return ourRays(f) == rayHits[f / kBatch]; },
         [&] { const size_t f = rayOrderBare.take(); return bareRays(f) == bareHits[f / kBatch]; }},
        {"testSphere 10^3 x 512",
         [&] { const size_t f = sphereOrder.take(); return ourShapes(f, false) == sphereHits[f / kShapeQueries]; },
         [&] { const size_t f = sphereOrderPeer.take(); return plainShapes(f, false) == sphereHits[f / kShapeQueries]; }},
        {"testCapsule 10^3 x 512",
         [&] { const size_t f = capsuleOrder.take(); return ourShapes(f, true) == capsuleHits[f / kShapeQueries]; },
         [&] { const size_t f = capsuleOrderPeer.take(); return plainShapes(f, true) == capsuleHits[f / kShapeQueries]; }},
    };
    std::vector<benchcompare::Case> all = embreeCases;
    // Skips the first plain case, whose project side is the same rayTest already taken from
    // embreeCases, leaving four cases to check for allocations.
    all.insert(all.end(), plainCases.begin() + 1, plainCases.end());
    if (benchcompare::printAllocations(all, 5) != 0)
        return 1;
    int status = benchcompare::run("Collision info against Embree 3 (one thread), on the same triangles in world space",
                                   "Embree", embreeCases, options);
    std::printf("\n");
    // Combined with |= so that a failure in the Embree group is not lost when this group passes.
    status |= benchcompare::run("Collision info against the bare KD-tree ray and the shape rules over plain arrays",
                                "plain", plainCases, options);
    // A shape disagreement fails the program even when every timed run matched. Differing ray
    // totals do not; they are only printed.
    return agree ? status : 1;
}
