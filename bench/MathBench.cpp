// Times the math library's hot paths against glm on the same inputs in the same
// run and prints the ratios (engine time / glm time; below 1 means faster).
#include "Framework/FastMath.h"
#include "Framework/Intersect.h"
#include "Framework/Matrix44.h"
#include "Framework/XForm3.h"

#define GLM_ENABLE_EXPERIMENTAL
#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <glm/gtx/intersect.hpp>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kCount = 1024;

std::mt19937& engine()
{
    static std::mt19937 e(42);
    return e;
}

float uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(engine()); }

const std::vector<float>& positives()
{
    static const std::vector<float> v = [] {
        std::vector<float> r(kCount);
        for (float& x : r)
            x = std::exp(uniform(-13.8f, 13.8f));   // 1e-6 .. 1e6
        return r;
    }();
    return v;
}

const std::vector<Matrix44>& matrices()
{
    static const std::vector<Matrix44> v = [] {
        std::vector<Matrix44> r(kCount);
        for (Matrix44& m : r)
            for (auto& row : m.m)
                for (float& x : row)
                    x = uniform(-2, 2);
        return r;
    }();
    return v;
}

const std::vector<Point3>& points()
{
    static const std::vector<Point3> v = [] {
        std::vector<Point3> r(kCount);
        for (Point3& p : r)
            p = Point3(uniform(-10, 10), uniform(-10, 10), uniform(-10, 10));
        return r;
    }();
    return v;
}

XForm3 sampleTransform()
{
    XForm3 x;
    x.setYawPitchRoll(0.3f, -0.7f, 1.1f);
    x.row[3] = Point3(1, 2, 3);
    return x;
}

struct Triangle { Point3 a, b, c; };

const std::vector<Triangle>& triangles()
{
    static const std::vector<Triangle> v = [] {
        std::vector<Triangle> r(kCount);
        for (Triangle& t : r) {
            const Point3 centre(uniform(-1, 1), uniform(-1, 1), uniform(2, 8));
            t.a = centre + Point3(uniform(-1, 1), uniform(-1, 1), uniform(-0.2f, 0.2f));
            t.b = centre + Point3(uniform(-1, 1), uniform(-1, 1), uniform(-0.2f, 0.2f));
            t.c = centre + Point3(uniform(-1, 1), uniform(-1, 1), uniform(-0.2f, 0.2f));
        }
        return r;
    }();
    return v;
}

glm::vec3 toGlm(const Point3& p) { return glm::vec3(p.x, p.y, p.z); }

void InvSqrt_engine(benchmark::State& state)
{
    const auto& in = positives();
    std::vector<float> out(kCount);
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i)
            out[i] = fastInvSqrt(in[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

// glm's inversesqrt is 1 / sqrt.
void InvSqrt_glm(benchmark::State& state)
{
    const auto& in = positives();
    std::vector<float> out(kCount);
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i)
            out[i] = glm::inversesqrt(in[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void Mul44_engine(benchmark::State& state)
{
    const auto& m = matrices();
    for (auto _ : state) {
        Matrix44 acc = m[0];
        for (int i = 1; i < kCount; ++i) {
            Matrix44 r;
            mulMatrix44(m[i - 1], m[i], r);
            acc.m[0][0] += r.m[3][3];
            benchmark::DoNotOptimize(r);
        }
        benchmark::DoNotOptimize(acc);
    }
    state.SetItemsProcessed(state.iterations() * (kCount - 1));
}

void Mul44_glm(benchmark::State& state)
{
    std::vector<glm::mat4> g;
    for (const Matrix44& m : matrices())
        g.push_back(glm::make_mat4(&m.m[0][0]));
    for (auto _ : state) {
        glm::mat4 acc = g[0];
        for (int i = 1; i < kCount; ++i) {
            glm::mat4 r = g[i] * g[i - 1];   // the same product read as transposes
            acc[0][0] += r[3][3];
            benchmark::DoNotOptimize(r);
        }
        benchmark::DoNotOptimize(acc);
    }
    state.SetItemsProcessed(state.iterations() * (kCount - 1));
}

void TransformPoint_engine(benchmark::State& state)
{
    const XForm3 x = sampleTransform();
    const auto& in = points();
    std::vector<Point3> out(kCount);
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i)
            x.transformPoint(in[i], out[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void TransformPoint_glm(benchmark::State& state)
{
    Matrix44 full;
    const XForm3 x = sampleTransform();
    full.setFromRotationPosition(x, x.row[3]);
    const glm::mat4 g = glm::make_mat4(&full.m[0][0]);
    std::vector<glm::vec3> in;
    for (const Point3& p : points())
        in.push_back(toGlm(p));
    std::vector<glm::vec3> out(kCount);
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i)
            out[i] = glm::vec3(g * glm::vec4(in[i], 1.0f));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

// The engine's ray-triangle from its pieces: the hit on the triangle's plane,
// then the point-in-triangle test.
bool engineRayTriangle(const Point3& o, const Point3& d, const Triangle& t, float& dist)
{
    const Point3 n = cross(t.b - t.a, t.c - t.a);
    float s;
    if (!rayPlaneIntersect(t.a, n, o, d, s) || s < 0.0f)
        return false;
    if (!pointInTriangle(o + d * s, t.a, t.b, t.c))
        return false;
    dist = s;
    return true;
}

void RayTriangle_engine(benchmark::State& state)
{
    const auto& tris = triangles();
    const Point3 o(0, 0, 0), d(0, 0, 1);
    for (auto _ : state) {
        int hits = 0;
        float dist = 0;
        for (const Triangle& t : tris)
            hits += engineRayTriangle(o, d, t, dist);
        benchmark::DoNotOptimize(hits);
        benchmark::DoNotOptimize(dist);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void RayTriangle_glm(benchmark::State& state)
{
    struct GTri { glm::vec3 a, b, c; };
    std::vector<GTri> tris;
    for (const Triangle& t : triangles())
        tris.push_back({toGlm(t.a), toGlm(t.b), toGlm(t.c)});
    const glm::vec3 o(0, 0, 0), d(0, 0, 1);
    for (auto _ : state) {
        int hits = 0;
        glm::vec2 bary;
        float dist = 0;
        for (const GTri& t : tris)
            hits += glm::intersectRayTriangle(o, d, t.a, t.b, t.c, bary, dist);
        benchmark::DoNotOptimize(hits);
        benchmark::DoNotOptimize(dist);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

BENCHMARK(InvSqrt_engine);
BENCHMARK(InvSqrt_glm);
BENCHMARK(Mul44_engine);
BENCHMARK(Mul44_glm);
BENCHMARK(TransformPoint_engine);
BENCHMARK(TransformPoint_glm);
BENCHMARK(RayTriangle_engine);
BENCHMARK(RayTriangle_glm);

// Keeps each run's time so the pairs can be compared at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> cpuTime;

    // With repetitions the median counts, else the single run.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs) {
            const std::string& name = r.run_name.function_name;
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                median[name] = r.GetAdjustedCPUTime();
            else if (r.run_type == Run::RT_Iteration && !median.count(name))
                cpuTime[name] = r.GetAdjustedCPUTime();
        }
        for (const auto& [name, t] : median)
            cpuTime[name] = t;
        ConsoleReporter::ReportRuns(runs);
    }

private:
    std::map<std::string, double> median;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // Sanity: both ray-triangle forms agree on which triangles are hit.
    int agree = 0;
    for (const Triangle& t : triangles()) {
        float a = 0, b = 0;
        glm::vec2 bary;
        agree += engineRayTriangle(Point3(), Point3(0, 0, 1), t, a)
              == glm::intersectRayTriangle(glm::vec3(0), glm::vec3(0, 0, 1), toGlm(t.a), toGlm(t.b), toGlm(t.c), bary, b);
    }

    std::printf("\nengine / glm time (below 1: the engine is faster)\n");
    for (const char* pair : {"InvSqrt", "Mul44", "TransformPoint", "RayTriangle"}) {
        const std::string p = pair;
        const auto e = reporter.cpuTime.find(p + "_engine"), g = reporter.cpuTime.find(p + "_glm");
        if (e != reporter.cpuTime.end() && g != reporter.cpuTime.end() && g->second > 0)
            std::printf("  %-16s %.2f\n", pair, e->second / g->second);
    }
    std::printf("  ray-triangle hit decisions agree on %d of %d triangles\n", agree, kCount);
    return 0;
}
