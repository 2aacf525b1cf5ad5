// The hash grid's queries against the base's brute force over the same objects in the same
// run (bench/BenchCompare.h).
//
// 512 objects, spheres and boxes of bounding radius 0.2 to 8 (uniform), over 1000 x 1000; 32
// of them move a unit a step. A run is 60 steps, each with 100 ray casts of length 20 to 200,
// 50 sweeps, 100 overlapSphere and 100 overlapCircle queries. Before the timing one run of
// each side is compared query by query (object hit, distance within 1e-5, overlap sets), with
// placements that never touch exactly, and the grid's run is checked to allocate nothing.
// The sweeps ask sphere shapes only (a filter on both sides). Besides the whole steps, the
// same steps asking one kind of query show where the time goes.
//
// Then ray casts through the grid over the 100,000-triangle writer-built field of the
// collision benchmark cut into 8 x 8 mesh objects (each a KD-tree in its own space, placed
// by a translation), against Embree 3's rtcIntersect1 on the same triangles in world space
// (one thread, build not timed): 2 x 10^5 rays from over the field in every direction, 5 to
// 60 long, batches of 10^4. Every run checks its hit count against a first pass, and the
// first pass compares the distances of the rays both sides hit (the meshes answer front
// faces only, Embree both sides, so the hit counts differ).
#include "Framework/XForm3.h"
#include "World/HGrid.h"
#include "World/SPFilter.h"
#include "World/TypedObjectPool.h"
#include "World/WCollisionInfo.h"
#include "World/WorldBase.h"
#include "World/WorldObject.h"
#include "bench/BenchAllocations.h"
#include "bench/BenchCompare.h"
#include "bench/BenchEmbree.h"
#include "bench/BenchField.h"
#include "graphics/KDTree.h"
#include "tests/graphics/CollisionTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

using benchcompare::doNotOptimize;

namespace {

class Body final : public WorldObject {
public:
    void init(const PropertySet* templateSet) override { initFromTemplate(templateSet); }
    void giveShape(float radius, bool box)
    {
        auto* info = new WCollisionInfo(&transform_);
        if (box) {
            const float h = radius / std::sqrt(3.0f);
            info->setBox(Bounds3{Point3(-h, -h, -h), Point3(h, h, h)}, true);
        } else {
            Sphere sphere;
            sphere.radius2 = radius * radius;
            info->setSphere(sphere, true);
        }
        setCollisionInfo(info);
    }
    void moveTo(const Point3& at)
    {
        XForm3 t;
        t.setIdentity();
        t.row[3] = at;
        setTransform(t);
    }
    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }
};
TypedObjectClass Body::sClass(int32_t(sizeof(Body)), &constructTypedObject<Body>, "BenchBody", "WorldObject");

constexpr TypedObjectPool::SizeEntry kTable[] = {{512, 600}, {0, 0}};
constexpr int kObjects = 512, kMoving = 32, kSteps = 60;
constexpr int kRays = 100, kSweeps = 50, kOverlaps = 100;
constexpr uint32_t kAll = 0xbfffff7f;

struct Ray {
    Point3 origin, dir;
    float length;
};
struct Overlap {
    Point3 centre;
    float radius;
};
struct Answer {
    WorldObject* object;
    float distance;
};

WorldBase gBenchWorld;
HGrid gGrid;
SpatialDataMgr gBrute;
std::vector<Body*> gBodies;
std::vector<Point3> gStarts;
std::vector<Point3> gSteps;  // the moving bodies' unit steps
std::vector<Ray> gRays;
std::vector<Overlap> gOverlaps;
std::vector<Answer> gAnswers;  // filled by a run when recording
std::vector<WorldObject*> gFound;
bool gRecording = false;

// Box sweeps round their corners generously (past the bounding sphere the grid tests
// first): the sweeps ask spheres only, on both sides.
class SpheresOnly final : public SPFilter {
public:
    bool passes(const WorldObject* object) override
    {
        return object->getCollisionInfo()->getKind() == WCollisionInfo::kSphere;
    }
    bool passesFlags(uint32_t) override { return true; }
};
SpheresOnly gSpheresOnly;

float uniform(std::mt19937& random, float lo, float hi)
{
    return std::uniform_real_distribution<float>(lo, hi)(random);
}

void record(WorldObject* object, float distance)
{
    if (gRecording)
        gAnswers.push_back({object, distance});
}

void recordSet(WorldObject** out, int n)
{
    if (!gRecording)
        return;
    std::sort(out, out + n);
    for (int i = 0; i < n; ++i)
        gAnswers.push_back({out[i], 0.0f});
    gAnswers.push_back({nullptr, -1.0f});
}

enum Kinds : unsigned { kRayCasts = 1, kSweepKind = 2, kOverlapKinds = 4, kEvery = 7 };

// One run of 60 steps through `mgr`, the bodies back at their starts first, asking the
// query kinds in `kinds`.
bool run(SpatialDataMgr& mgr, unsigned kinds = kEvery)
{
    for (size_t i = 0; i < gBodies.size(); ++i)
        gBodies[i]->moveTo(gStarts[i]);
    WorldObject* out[kObjects];
    float sum = 0;
    for (int step = 0; step < kSteps; ++step) {
        for (int m = 0; m < kMoving; ++m)
            gBodies[size_t(m)]->moveTo(gStarts[size_t(m)] + gSteps[size_t(m)] * float(step + 1));
        const size_t base = size_t(step) * kRays;
        for (int r = 0; r < kRays && (kinds & kRayCasts); ++r) {
            const Ray& ray = gRays[base + size_t(r)];
            float distance = 0;
            WorldObject* hit = nullptr;
            mgr.rayCast(ray.origin, ray.dir, distance, nullptr, nullptr, &hit, ray.length, nullptr, ~0u, 0, false);
            record(hit, hit ? distance : 0.0f);
            sum += distance;
        }
        for (int s = 0; s < kSweeps && (kinds & kSweepKind); ++s) {
            const Ray& ray = gRays[base + size_t(s)];
            float distance = 0;
            WorldObject* hit = nullptr;
            mgr.sweepSphere(ray.origin, ray.dir, 0.5f, distance, nullptr, nullptr, nullptr, &hit, ray.length,
                            &gSpheresOnly, ~0u, 0, false);
            record(hit, hit ? distance : 0.0f);
            sum += distance;
        }
        for (int o = 0; o < kOverlaps && (kinds & kOverlapKinds); ++o) {
            const Overlap& q = gOverlaps[base + size_t(o)];
            recordSet(out, mgr.overlapSphere(q.centre, q.radius, out, kObjects, kAll, 0));
            recordSet(out, mgr.overlapCircle(q.centre, q.radius, out, kObjects, kAll, 0));
        }
    }
    doNotOptimize(sum);
    return true;
}

bool sameAnswers()
{
    gRecording = true;
    gAnswers.clear();
    run(gGrid);
    const std::vector<Answer> grid = gAnswers;
    gAnswers.clear();
    run(gBrute);
    gRecording = false;
    if (grid.size() != gAnswers.size()) {
        std::fprintf(stderr, "HGridBench: %zu answers from the grid, %zu from the brute force\n", grid.size(),
                     gAnswers.size());
        return false;
    }
    for (size_t i = 0; i < grid.size(); ++i) {
        if (grid[i].object != gAnswers[i].object || std::fabs(grid[i].distance - gAnswers[i].distance) > 1e-5f) {
            std::fprintf(stderr, "HGridBench: answer %zu differs (%g against %g)\n", i, grid[i].distance,
                         gAnswers[i].distance);
            return false;
        }
    }
    return true;
}

// Far enough from every body (with the sweep's radius) that nothing starts inside a shape,
// where a hit at 0 would be a tie.
bool clearOfBodies(const Point3& at)
{
    for (const Point3& start : gStarts)
        if ((start - at).length2() < 8.6f * 8.6f + 100.0f)
            return false;
    return true;
}

constexpr size_t kFieldRays = 200000, kFieldBatch = 10000;

struct FieldRay {
    Point3 origin, dir;
    float length;
};

// The field's part: the bodies have left the world, the field's pieces take their place in
// the same grid.
int runField(const benchcompare::Options& options)
{
    const testsupport::CollisionMeshInput field = testsupport::makeTerrainMesh(2, 2, 110, 100, 2024);
    std::vector<std::unique_ptr<KDTree>> trees;
    std::vector<WorldObject*> pieces;
    size_t triangles = 0;
    for (auto& [mesh, origin] : benchfield::cutField(field, 8)) {
        trees.push_back(collisiontest::loadTree(testsupport::writeKDTreeImage(testsupport::buildKDTree(mesh))));
        WorldObject* piece = trees.back() ? benchfield::placePiece(gBenchWorld, trees.back().get(), origin) : nullptr;
        if (!piece) {
            std::fprintf(stderr, "HGridBench: a piece of the field did not load\n");
            return 1;
        }
        pieces.push_back(piece);
        triangles += mesh.triangles.size();
    }
    XForm3 identity;
    identity.setIdentity();
    const EmbreeScene embree(field, identity);

    float minX = 1e30f, minY = 1e30f, maxX = -1e30f, maxY = -1e30f, minZ = 1e30f;
    for (const auto& v : field.vertices) {
        minX = std::min(minX, v.position[0]);
        maxX = std::max(maxX, v.position[0]);
        minY = std::min(minY, v.position[1]);
        maxY = std::max(maxY, v.position[1]);
        minZ = std::min(minZ, v.position[2]);
    }
    std::mt19937 random(7);
    std::vector<FieldRay> rays(kFieldRays);
    for (FieldRay& r : rays) {
        Point3 d;
        do
            d = Point3(uniform(random, -1, 1), uniform(random, -1, 1), uniform(random, -1, 1));
        while (d.length2() < 0.01f || d.length2() > 1.0f);
        r = {Point3(uniform(random, minX, maxX), uniform(random, minY, maxY), uniform(random, minZ, 12.0f)),
             d * (1.0f / d.length()), uniform(random, 5, 60)};
    }
    std::vector<float> gridDistances(kFieldRays), embreeDistances(kFieldRays);
    auto gridRays = [&](size_t first, float* distances) {
        long hits = 0;
        for (size_t i = first; i < first + kFieldBatch; ++i) {
            const FieldRay& r = rays[i];
            float distance = 0;
            Point3 normal;
            uint32_t surface = 0;
            WorldObject* hit = nullptr;
            const bool found =
                gGrid.rayCast(r.origin, r.dir, distance, &normal, &surface, &hit, r.length, nullptr, ~0u, 0, false);
            hits += found;
            if (distances)
                distances[i] = found ? distance : -1.0f;
        }
        return hits;
    };
    auto embreeRays = [&](size_t first, float* distances) {
        long hits = 0;
        for (size_t i = first; i < first + kFieldBatch; ++i) {
            const float distance = embree.nearest(rays[i].origin, rays[i].dir, rays[i].length);
            hits += distance >= 0.0f;
            if (distances)
                distances[i] = distance;
        }
        return hits;
    };

    const size_t batches = kFieldRays / kFieldBatch;
    std::vector<long> gridHits(batches), embreeHits(batches);
    long gridTotal = 0, embreeTotal = 0, both = 0, same = 0, nearer = 0, alone = 0;
    for (size_t b = 0; b < batches; ++b) {
        gridTotal += gridHits[b] = gridRays(b * kFieldBatch, gridDistances.data());
        embreeTotal += embreeHits[b] = embreeRays(b * kFieldBatch, embreeDistances.data());
    }
    for (size_t i = 0; i < kFieldRays; ++i) {
        if (gridDistances[i] >= 0.0f && embreeDistances[i] >= 0.0f) {
            ++both;
            same += std::fabs(gridDistances[i] - embreeDistances[i]) <= 1e-3f;
            nearer += gridDistances[i] < embreeDistances[i] - 1e-3f;
        } else if (gridDistances[i] >= 0.0f) {
            ++alone;
        }
    }
    std::printf("\n%zu triangles in %zu mesh objects; rays hit: grid %ld (front faces), Embree %ld (both sides); "
                "of the %ld both hit, %ld at the same distance (within 1e-3), %ld nearer through the grid; "
                "%ld hit through the grid alone\n",
                triangles, pieces.size(), gridTotal, embreeTotal, both, same, nearer, alone);
    int status = 0;
    // Embree answers back faces too, so it is never farther: more than a few rays along
    // shared edges the other way is a wrong answer.
    if ((nearer + alone) * 200 > gridTotal) {
        std::fprintf(stderr, "HGridBench: the grid finds hits Embree does not too often\n");
        status = 1;
    }
    benchcompare::Batches order{kFieldRays, kFieldBatch}, orderPeer{kFieldRays, kFieldBatch};
    const benchcompare::Case fieldCase{
        "Field rays x 10^4",
        [&] { const size_t f = order.take(); return gridRays(f, nullptr) == gridHits[f / kFieldBatch]; },
        [&] { const size_t f = orderPeer.take(); return embreeRays(f, nullptr) == embreeHits[f / kFieldBatch]; }};
    if (benchcompare::allocatesNothing("FieldRays", fieldCase.ours))
        std::printf("FieldRays: no heap allocation in 20 runs\n\n");
    else
        status = 1;
    status |= benchcompare::run("Hash grid rays over the field's mesh objects against Embree 3 (one thread)", "Embree",
                                {fieldCase}, options);
    for (WorldObject* piece : pieces)
        gBenchWorld.removeObject(piece);
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    const benchcompare::Options options = benchcompare::parseOptions(argc, argv);
    if (!gTypedObjectPool.init(kTable)) {
        std::fprintf(stderr, "HGridBench: the pool did not start\n");
        return 1;
    }
    gSpatialDataMgr = &gGrid;
    std::mt19937 random(130);
    for (int i = 0; i < kObjects; ++i) {
        auto* body = static_cast<Body*>(gTypedObjectPool.allocate(&Body::sClass));
        if (!body) {
            std::fprintf(stderr, "HGridBench: the pool ran out\n");
            return 1;
        }
        const float radius = uniform(random, 0.2f, 8.0f);
        body->giveShape(radius, i % 2 == 1);
        gStarts.emplace_back(uniform(random, 0, 1000), uniform(random, 0, 1000), uniform(random, -2, 2));
        body->moveTo(gStarts.back());
        gBenchWorld.addObject(body);
        gBodies.push_back(body);
    }
    for (int m = 0; m < kMoving; ++m) {
        const float angle = uniform(random, 0, 6.2831853f);
        gSteps.emplace_back(std::cos(angle), std::sin(angle), 0.0f);
    }
    while (gRays.size() < size_t(kSteps) * kRays) {
        Point3 origin(uniform(random, 0, 1000), uniform(random, 0, 1000), uniform(random, -1, 1));
        if (!clearOfBodies(origin))
            continue;
        Point3 dir(uniform(random, -1, 1), uniform(random, -1, 1), uniform(random, -0.05f, 0.05f));
        dir = dir * (1.0f / dir.length());
        gRays.push_back({origin, dir, uniform(random, 20, 200)});
    }
    while (gOverlaps.size() < size_t(kSteps) * kOverlaps)
        gOverlaps.push_back({Point3(uniform(random, 0, 1000), uniform(random, 0, 1000), uniform(random, -2, 2)),
                             uniform(random, 1, 30)});
    std::printf("%d objects (%d moving), %d steps of %d rays, %d sweeps, %d sphere and %d circle overlaps\n\n",
                kObjects, kMoving, kSteps, kRays, kSweeps, kOverlaps, kOverlaps);

    int status = 0;
    if (!sameAnswers())
        status = 1;
    if (benchcompare::allocatesNothing("HGridRun", [] { return run(gGrid); }))
        std::printf("HGridRun: no heap allocation in 20 runs\n\n");
    else
        status = 1;
    status |= benchcompare::run("Hash grid against brute force", "queries",
                                {{"Steps", [] { return run(gGrid); }, [] { return run(gBrute); }},
                                 {"Steps, ray casts only", [] { return run(gGrid, kRayCasts); },
                                  [] { return run(gBrute, kRayCasts); }},
                                 {"Steps, sweeps only", [] { return run(gGrid, kSweepKind); },
                                  [] { return run(gBrute, kSweepKind); }},
                                 {"Steps, overlaps only", [] { return run(gGrid, kOverlapKinds); },
                                  [] { return run(gBrute, kOverlapKinds); }}},
                                options);
    for (Body* body : gBodies)
        gBenchWorld.removeObject(body);
    status |= runField(options);
    gTypedObjectPool.shutdown();
    gGrid.clear();
    return status;
}
