// A character's nearby collision triangles through the triangle cache against asking the
// meshes every step (bench/BenchCompare.h).
//
// The 100,000-triangle writer-built field of the collision benchmark (a noisy height field
// in four tiles with boxes standing on them) is cut into 16 pieces, each a KD-tree in its
// own space on a static scene object placed by a translation. A character walks a circle
// over the field 0.05 a step. The project's side per step: WTriangleCache::update with
// radius 1.5 (the mover's settings: 8 entries, 8 blocks of 32, growth 1.2, refresh 2.0),
// then a walk over every cached triangle. The peer's per step: querySphere of radius 1.5 in
// each piece's space, getVertices and the corners through the piece's transform, over the
// pieces whose bounding sphere reaches the character's sphere (PiecesInReach) or over all
// 16 (AllPieces). A run is 200 steps; successive runs of each side walk on. Before the
// timing, a whole lap checks that the cache holds every triangle the peer finds, and that
// steps after init allocate nothing.
#include "Framework/XForm3.h"
#include "World/SpatialDataMgr.h"
#include "World/TypedObjectPool.h"
#include "World/WCollisionInfo.h"
#include "World/WTriangleCache.h"
#include "World/WorldBase.h"
#include "World/WorldObject.h"
#include "graphics/KDTree.h"
#include "tests/graphics/CollisionTestSupport.h"
#include "bench/BenchAllocations.h"
#include "bench/BenchField.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

using benchcompare::doNotOptimize;
using benchfield::Piece;
using benchfield::cutField;
using benchfield::placePiece;
using testsupport::CollisionMeshInput;

namespace {

constexpr TypedObjectPool::SizeEntry kTable[] = {{256, 32}, {0, 0}};
constexpr float kRadius = 1.5f;
constexpr float kStride = 0.05f;
constexpr uint32_t kMask = 0xF;
constexpr int kStepsPerRun = 200;

struct Tile {
    std::unique_ptr<KDTree> mesh;
    Piece* object = nullptr;
    Point3 worldCentre;
    float radius = 0.0f;
};

WorldBase gBenchWorld;
std::vector<Tile> gTiles;
std::vector<Point3> gPath;
// Each side walks on from where its last run stopped.
size_t gCacheStep = 0;
size_t gPeerStep = 0;
WTriangleCache gCache;
// The peer's scratch, made once.
std::vector<uint32_t> gIds(3 * 4096), gSurfaces(4096);
std::vector<Point3> gCorners(3 * 4096);

// One step of the cache: update, then every cached triangle; the count, or -1 past 256.
int cacheStep(const Point3& at, float& sum)
{
    gCache.update(at, kRadius, kMask);
    int count = 0;
    gCache.beginIteration();
    const Point3* triangle = nullptr;
    uint32_t surface = 0;
    while (gCache.nextTriangle(triangle, &surface, nullptr)) {
        sum += triangle[0].x + triangle[1].y + triangle[2].z + float(surface & 1);
        ++count;
    }
    gCache.endIteration();
    return count;
}

// The peer's step: the pieces asked directly (with `inReach`, only those whose bounding
// sphere reaches the character's); the count. With `firsts`, the first corner of every
// triangle found is kept there.
int peerStep(const Point3& at, float& sum, bool inReach, std::vector<Point3>* firsts = nullptr)
{
    int count = 0;
    for (const Tile& tile : gTiles) {
        const float reach = kRadius + tile.radius;
        if (inReach && (tile.worldCentre - at).length2() >= reach * reach)
            continue;
        const XForm3& transform = tile.object->getTransform();
        Point3 local;
        transform.mulInversePoint(at, local);
        const int n = tile.mesh->querySphere(local, kRadius, kMask, gIds.data(), gSurfaces.data(), 4096, nullptr);
        tile.mesh->getVertices(gIds.data(), 3 * n, gCorners.data(), nullptr);
        for (int k = 0; k < 3 * n; ++k)
            transform.transformPoint(gCorners[size_t(k)], gCorners[size_t(k)]);
        for (int t = 0; t < n; ++t)
            sum += gCorners[size_t(3 * t)].x + gCorners[size_t(3 * t + 1)].y + gCorners[size_t(3 * t + 2)].z
                 + float(gSurfaces[size_t(t)] & 1);
        if (firsts)
            for (int t = 0; t < n; ++t)
                firsts->push_back(gCorners[size_t(3 * t)]);
        count += n;
    }
    return count;
}

size_t takeSteps(size_t& cursor)
{
    const size_t first = cursor;
    cursor = (cursor + kStepsPerRun) % gPath.size();
    return first;
}

bool cacheRun()
{
    float sum = 0;
    bool ok = true;
    const size_t first = takeSteps(gCacheStep);
    for (int s = 0; s < kStepsPerRun; ++s)
        ok = cacheStep(gPath[(first + size_t(s)) % gPath.size()], sum) > 0 && ok;
    doNotOptimize(sum);
    return ok;
}

bool peerRun(bool inReach)
{
    float sum = 0;
    bool ok = true;
    const size_t first = takeSteps(gPeerStep);
    for (int s = 0; s < kStepsPerRun; ++s)
        ok = peerStep(gPath[(first + size_t(s)) % gPath.size()], sum, inReach) > 0 && ok;
    doNotOptimize(sum);
    return ok;
}

// Every triangle the peer finds at each step of a lap is among the cached ones (first
// corners compared to 1e-4), unless the cache is full.
bool cacheHoldsWhatThePeerFinds()
{
    std::vector<Point3> cachedFirsts, foundFirsts;
    for (size_t s = 0; s < gPath.size(); ++s) {
        float sum = 0;
        if (cacheStep(gPath[s], sum) >= 256)
            continue;
        cachedFirsts.clear();
        gCache.beginIteration();
        const Point3* triangle = nullptr;
        while (gCache.nextTriangle(triangle, nullptr, nullptr))
            cachedFirsts.push_back(triangle[0]);
        gCache.endIteration();
        foundFirsts.clear();
        peerStep(gPath[s], sum, true, &foundFirsts);
        for (const Point3& c : foundFirsts) {
            const bool held = std::any_of(cachedFirsts.begin(), cachedFirsts.end(), [&](const Point3& f) {
                return std::fabs(f.x - c.x) < 1e-4f && std::fabs(f.y - c.y) < 1e-4f && std::fabs(f.z - c.z) < 1e-4f;
            });
            if (!held) {
                std::fprintf(stderr, "step %zu: a triangle the meshes report is not cached\n", s);
                return false;
            }
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const benchcompare::Options options = benchcompare::parseOptions(argc, argv);
    if (!gTypedObjectPool.init(kTable)) {
        std::fprintf(stderr, "SpatialQueryBench: the pool did not start\n");
        return 1;
    }
    const CollisionMeshInput field = testsupport::makeTerrainMesh(2, 2, 110, 100, 2024);
    size_t triangles = 0;
    for (auto& [mesh, origin] : cutField(field)) {
        Tile tile;
        tile.mesh = collisiontest::loadTree(testsupport::writeKDTreeImage(testsupport::buildKDTree(mesh)));
        Piece* piece = tile.mesh ? placePiece(gBenchWorld, tile.mesh.get(), origin) : nullptr;
        if (!piece) {
            std::fprintf(stderr, "SpatialQueryBench: a piece did not load\n");
            return 1;
        }
        triangles += mesh.triangles.size();
        tile.object = piece;
        piece->getCollisionInfo()->getWorldCentre(tile.worldCentre);
        tile.radius = piece->getCollisionInfo()->getBoundingRadius();
        gTiles.push_back(std::move(tile));
    }
    // A circle of radius 60 about the field's middle, 1 above the ground.
    const float circumference = 2.0f * float(M_PI) * 60.0f;
    const int steps = int(circumference / kStride);
    for (int s = 0; s < steps; ++s) {
        const float angle = float(s) * kStride / 60.0f;
        gPath.emplace_back(110.5f + 60.0f * std::cos(angle), 110.5f + 60.0f * std::sin(angle), 1.0f);
    }
    gCache.init(8, 8, 32, 1.2f, 2.0f);
    std::printf("%zu triangles in %zu pieces, a lap of %zu steps\n\n", triangles, gTiles.size(), gPath.size());

    int status = 0;
    {
        // Mesh queries in a lap, each side from a cold start.
        float sum = 0;
        const uint32_t before = kdQueryStamp;
        for (const Point3& at : gPath)
            cacheStep(at, sum);
        const uint32_t between = kdQueryStamp;
        for (const Point3& at : gPath)
            peerStep(at, sum, true);
        std::printf("mesh queries in a lap: %u through the cache, %u asked directly\n\n", between - before,
                    kdQueryStamp - between);
    }
    if (!cacheHoldsWhatThePeerFinds())
        status = 1;
    if (benchcompare::allocatesNothing("TriangleCacheWalk", cacheRun))
        std::printf("TriangleCacheWalk: no heap allocation in 20 runs after init\n\n");
    else
        status = 1;
    status |= benchcompare::run("Triangle cache against per-step mesh queries", "meshes",
                                {{"PiecesInReach", cacheRun, [] { return peerRun(true); }},
                                 {"AllPieces", cacheRun, [] { return peerRun(false); }}},
                                options);
    gCache.release();
    gTypedObjectPool.shutdown();
    gTiles.clear();
    gSpatialDataMgr->clear();
    return status;
}
