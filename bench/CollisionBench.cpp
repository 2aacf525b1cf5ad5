// Times the KD-tree collision queries against Embree 3 (one thread, same triangles, build
// not timed) on a 100,000-triangle writer-built tree: a noisy height field in four tiles with
// boxes standing on it. Prints the time per query of each and the ratio (ours / Embree;
// below 1 means ours is faster).
#include "Framework/Intersect.h"
#include "Framework/ResourceImage.h"
#include "graphics/KDTree.h"
#include "tests/support/CollisionMeshWriter.h"

#include <embree3/rtcore.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace {

using testsupport::CollisionMeshInput;

struct RayProbe {
    Point3 origin, dir;
    float length;
};

struct Ball {
    Point3 centre;
    float radius;
};

struct Sweep {
    Point3 start, dir;
    float radius, distance;
};

// Best of five runs, in nanoseconds per query.
double timePerQuery(size_t count, const std::function<void()>& run)
{
    double best = std::numeric_limits<double>::max();
    for (int repeat = 0; repeat < 5; ++repeat) {
        const auto start = std::chrono::steady_clock::now();
        run();
        const auto end = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::nano>(end - start).count() / double(count));
    }
    return best;
}

struct EmbreeScene {
    RTCDevice device = nullptr;
    RTCScene scene = nullptr;

    explicit EmbreeScene(const CollisionMeshInput& mesh)
    {
        device = rtcNewDevice("threads=1");
        scene = rtcNewScene(device);
        RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
        auto* vertices = static_cast<float*>(rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0,
                                                                     RTC_FORMAT_FLOAT3, 3 * sizeof(float),
                                                                     mesh.vertices.size()));
        for (size_t v = 0; v < mesh.vertices.size(); ++v)
            std::memcpy(vertices + 3 * v, mesh.vertices[v].position.data(), 3 * sizeof(float));
        auto* indices = static_cast<unsigned*>(rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0,
                                                                       RTC_FORMAT_UINT3, 3 * sizeof(unsigned),
                                                                       mesh.triangles.size()));
        for (size_t t = 0; t < mesh.triangles.size(); ++t)
            for (int k = 0; k < 3; ++k)
                indices[3 * t + k] = mesh.triangles[t].vertex[k];
        rtcCommitGeometry(geometry);
        rtcAttachGeometry(scene, geometry);
        rtcReleaseGeometry(geometry);
        rtcCommitScene(scene);
    }
    ~EmbreeScene()
    {
        rtcReleaseScene(scene);
        rtcReleaseDevice(device);
    }
};

const CollisionMeshInput* gMesh = nullptr;

Point3 corner(uint32_t triangle, int k)
{
    const auto& p = gMesh->vertices[gMesh->triangles[triangle].vertex[k]].position;
    return {p[0], p[1], p[2]};
}

// What the point-query callbacks fill.
struct SphereGather {
    Point3 centre;
    float radius;
    uint32_t* out;
    int count;
    int max;
};

bool gatherSphere(RTCPointQueryFunctionArguments* args)
{
    auto* g = static_cast<SphereGather*>(args->userPtr);
    const uint32_t t = args->primID;
    if (triangleWithinRadius(corner(t, 0), corner(t, 1), corner(t, 2), g->centre, g->radius)) {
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
        g->best = std::max(d, 1e-6f);
    }
    return false;
}

} // namespace

int main()
{
    const CollisionMeshInput mesh = testsupport::makeTerrainMesh(2, 2, 110, 100, 2024);
    gMesh = &mesh;
    testsupport::KDTreeBuildOptions options;
    options.leafSize = 4;
    const testsupport::KDTreeImageSpec spec = testsupport::buildKDTree(mesh, options);
    const testsupport::Bytes bytes = testsupport::writeKDTreeImage(spec);
    PartBuffer buffer(allocPartBuffer(uint32_t(bytes.size())));
    std::memcpy(buffer.get(), bytes.data(), bytes.size());
    std::unique_ptr<KDTree> tree(KDTree::constructInPlace(ResourceImage(std::move(buffer), uint32_t(bytes.size()))));
    if (!tree) {
        std::fprintf(stderr, "the tree did not load\n");
        return 1;
    }
    tree->unlinkDynamic();
    EmbreeScene embree(mesh);
    size_t references = 0, largest = 0;
    for (const auto& leaf : spec.leaves) {
        references += leaf.triangles.size();
        largest = std::max(largest, leaf.triangles.size());
    }
    std::printf("%zu triangles, depth %u, %zu leaves (%zu references, at most %zu in one), image %zu bytes\n",
                mesh.triangles.size(), tree->getDepth(), spec.leaves.size(), references, largest, bytes.size());

    Bounds3 box;
    tree->getBounds(box);
    std::mt19937 engine(7);
    auto uniform = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(engine); };
    auto direction = [&] {
        for (;;) {
            const Point3 d(uniform(-1, 1), uniform(-1, 1), uniform(-1, 1));
            const float len2 = d.length2();
            if (len2 > 0.01f && len2 <= 1.0f)
                return d * (1.0f / std::sqrt(len2));
        }
    };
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

    volatile int sink = 0;
    int ourHits = 0, theirHits = 0;

    const double ourRay = timePerQuery(rays.size(), [&] {
        int hits = 0;
        for (const RayProbe& r : rays) {
            float d;
            Point3 n;
            uint32_t surface;
            hits += tree->rayCast(r.origin, r.dir, r.length, ~0u, 0, d, &n, &surface, false, nullptr);
        }
        ourHits = hits;
    });
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    const double theirRay = timePerQuery(rays.size(), [&] {
        int hits = 0;
        for (const RayProbe& r : rays) {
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
            rtcIntersect1(embree.scene, &context, &rh);
            hits += rh.hit.geomID != RTC_INVALID_GEOMETRY_ID;
        }
        theirHits = hits;
    });
    std::printf("rays: our hits %d (front faces only), Embree's %d (both sides)\n", ourHits, theirHits);

    const double ourAny = timePerQuery(rays.size(), [&] {
        int hits = 0;
        for (const RayProbe& r : rays) {
            float d;
            hits += tree->rayCast(r.origin, r.dir, r.length, ~0u, 0, d, nullptr, nullptr, true, nullptr);
        }
        sink = sink + hits;
    });
    const double theirAny = timePerQuery(rays.size(), [&] {
        int hits = 0;
        for (const RayProbe& r : rays) {
            RTCRay ray{};
            ray.org_x = r.origin.x;
            ray.org_y = r.origin.y;
            ray.org_z = r.origin.z;
            ray.dir_x = r.dir.x;
            ray.dir_y = r.dir.y;
            ray.dir_z = r.dir.z;
            ray.tnear = 0;
            ray.tfar = r.length;
            ray.mask = 0xFFFFFFFF;
            rtcOccluded1(embree.scene, &context, &ray);
            hits += ray.tfar < 0;
        }
        sink = sink + hits;
    });

    std::vector<uint32_t> found(3 * 256);
    long ourFound = 0, theirFound = 0;
    const double ourSphere = timePerQuery(balls.size(), [&] {
        long total = 0;
        for (const Ball& b : balls)
            total += tree->querySphere(b.centre, b.radius, ~0u, found.data(), nullptr, 256, nullptr);
        ourFound = total;
    });
    RTCPointQueryContext pointContext;
    rtcInitPointQueryContext(&pointContext);
    const double theirSphere = timePerQuery(balls.size(), [&] {
        long total = 0;
        for (const Ball& b : balls) {
            RTCPointQuery query{};
            query.x = b.centre.x;
            query.y = b.centre.y;
            query.z = b.centre.z;
            query.radius = b.radius;
            SphereGather gather{b.centre, b.radius, found.data(), 0, 256};
            rtcPointQuery(embree.scene, &query, &pointContext, gatherSphere, &gather);
            total += std::min(gather.count, 256);
        }
        theirFound = total;
    });
    std::printf("spheres: we found %ld triangles, Embree's candidates %ld\n", ourFound, theirFound);

    int ourSweeps = 0, theirSweeps = 0;
    const double ourSweep = timePerQuery(sweeps.size(), [&] {
        int hits = 0;
        for (const Sweep& s : sweeps) {
            float d;
            Point3 centre, normal;
            hits += tree->sweepSphere(s.start, s.dir, s.radius, s.distance, ~0u, 0, d, centre, &normal, nullptr, false,
                                      0.0f);
        }
        ourSweeps = hits;
    });
    const double theirSweep = timePerQuery(sweeps.size(), [&] {
        int hits = 0;
        for (const Sweep& s : sweeps) {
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
        theirSweeps = hits;
    });
    std::printf("sweeps: our contacts %d, Embree-driven %d\n", ourSweeps, theirSweeps);

    const size_t circles = 200;
    const double ourCircle = timePerQuery(circles, [&] {
        long total = 0;
        for (size_t i = 0; i < circles; ++i)
            total += tree->queryCircle({balls[i].centre.x, balls[i].centre.y}, balls[i].radius, ~0u, found.data(),
                                       nullptr, 256, nullptr);
        sink = sink + int(total);
    });
    const double bruteCircle = timePerQuery(circles, [&] {
        long total = 0;
        for (size_t i = 0; i < circles; ++i) {
            const Point2 c(balls[i].centre.x, balls[i].centre.y);
            for (uint32_t t = 0; t < mesh.triangles.size(); ++t) {
                const Point3 a = corner(t, 0), b = corner(t, 1), d = corner(t, 2);
                total += circleHitsTriangle2D({a.x, a.y}, {b.x, b.y}, {d.x, d.y}, c, balls[i].radius);
            }
        }
        sink = sink + int(total);
    });

    std::printf("\n%-14s %12s %12s %8s\n", "query", "ours ns", "peer ns", "ratio");
    auto row = [](const char* name, double ours, double theirs) {
        std::printf("%-14s %12.1f %12.1f %8.2f\n", name, ours, theirs, ours / theirs);
    };
    row("rayCast", ourRay, theirRay);
    row("any-hit", ourAny, theirAny);
    row("querySphere", ourSphere, theirSphere);
    row("sweepSphere", ourSweep, theirSweep);
    row("queryCircle*", ourCircle, bruteCircle);
    std::printf("(* against brute force over all triangles)\n");
    return 0;
}
