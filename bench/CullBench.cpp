// Times the device's sphere culling and the effect manager's per-draw update, each
// against a plain reference on the same inputs in the same run, and counts the heap
// allocations inside the timed loops (there should be none).
//
// Culling: DX9Device::cullSphere (under three nested cull states) and
// GrFrustum::classifySphere over 10^5 spheres, against a six-plane dot-product test of
// the same spheres with planes taken from the view-projection matrix.
// Update: DX9EffectManager::update per draw with and without a world change, against the
// bare setter calls it makes.
//
// Runs the device on SDL's offscreen driver when no display is set.
#include "graphics/GrView.h"
#include "graphics/LightState.h"
#include "graphics/ManagedLight.h"
#include "graphics/dx9/DX9Device.h"
#include "graphics/dx9/DX9EffectManager.h"
#include "platform/gpu/Effect.h"
#include "platform/gpu/Gpu.h"
#include "platform/window/Window.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <random>
#include <string>
#include <vector>

namespace {

std::atomic<uint64_t> gAllocations{0};

} // namespace

void* operator new(size_t size)
{
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, size_t) noexcept
{
    std::free(p);
}

namespace {

using namespace platform::gpu;

constexpr int kSpheres = 100000;

struct Sphere {
    Point3 centre;
    float radius;
};

const std::vector<Sphere>& spheres()
{
    static const std::vector<Sphere> v = [] {
        std::mt19937 engine(7);
        std::uniform_real_distribution<float> across(-150.0f, 150.0f), ahead(-20.0f, 220.0f), size(0.1f, 8.0f);
        std::vector<Sphere> r(kSpheres);
        for (Sphere& s : r)
            s = Sphere{Point3(across(engine), ahead(engine), across(engine) * 0.5f), size(engine)};
        return r;
    }();
    return v;
}

const std::string kEffect = R"(
shared float4x4 mWorld;
shared float4x4 mOTP;
shared float4 vEyePos;
shared float4 vEyeDir;
shared float4 vLightPos[4];
shared float4 vLightDir[4];
shared float4 vLightAtten[4];
shared float4 vLightCol[4];
shared float4 vAmbientCol;
glsl vs { void main() { gl_Position = d3dPosition(mOTP * vec4(d3d_Position.xyz, 1.0)); } }
glsl fs { layout(location = 0) out vec4 c; void main() { c = vAmbientCol; d3dAlphaTest(c.a); } }
technique Main { pass { vertex = vs; fragment = fs; } }
)";

Ref<Direct3D> benchDirect3D()
{
    return createDirect3D(AdapterInfo::fromDisplay({1024, 768, 60, Format::X8R8G8B8},
                                                   {{640, 480, 60, Format::X8R8G8B8}}));
}

struct Scene {
    platform::Window window;
    GrView view;
    Ref<Effect> effect;
    ManagedLight sun, lamp;
    LightState lights;
    bool ready = false;

    Scene()
    {
        DX9Device::setDirect3DFactory(&benchDirect3D);
        platform::WindowDesc desc;
        desc.title = "cull bench";
        desc.width = 64;
        desc.height = 48;
        desc.visible = false;
        if (!window.create(desc) || !gDX9Device.create(&window, 0x2D, 64, 48, 32))
            return;
        effect = gDX9EffectManager.createEffect(kEffect.data(), kEffect.size());
        view.setViewport(GrViewport{0, 0, 640, 480, 0.0f, 1.0f});
        view.setPerspective(1.2f, 1.0f, 200.0f, 0.0f);
        view.lookAt(Point3(0, -10, 5), Point3(0, 50, 0), Point3(0, 0, 1));
        gDX9Device.setView(&view);
        sun.desc.type = LightDesc::kDirectional;
        sun.desc.direction.set(0.3f, -0.2f, -1.0f);
        lamp.desc.type = LightDesc::kPoint;
        lamp.desc.position.set(4, 8, 2);
        lights.lights[0] = &sun;
        lights.lights[1] = &lamp;
        gDX9Device.setCurrentLightState(&lights);
        ready = static_cast<bool>(effect);
    }
    ~Scene()
    {
        gDX9Device.setCurrentLightState(nullptr);
        view.deactivate();
        effect.reset();
        gDX9Device.shutdown();
    }
};

Scene& scene()
{
    static Scene s;
    return s;
}

// Allocations counted over the timed loop, per iteration.
void reportAllocations(benchmark::State& state, uint64_t before)
{
    state.counters["allocs"] =
        static_cast<double>(gAllocations.load() - before) / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
}

void CullSphere_device(benchmark::State& state)
{
    if (!scene().ready) {
        state.SkipWithError("no device");
        return;
    }
    const ContentGroupMasks groups{0x3, 0};
    gDX9Device.pushCullState(GrCullState{3, 0xFF, 0x100});
    gDX9Device.pushCullState(GrCullState{1, 0x0F, 0x100});
    gDX9Device.pushCullState(GrCullState{3, 0x07, 0x100});
    const uint64_t before = gAllocations.load();
    for (auto _ : state) {
        int sum = 0;
        for (const Sphere& s : spheres())
            sum += gDX9Device.cullSphere(s.centre, s.radius, groups);
        benchmark::DoNotOptimize(sum);
    }
    reportAllocations(state, before);
    for (int i = 0; i < 3; ++i)
        gDX9Device.popCullState();
    state.SetItemsProcessed(state.iterations() * kSpheres);
}

void ClassifySphere_frustum(benchmark::State& state)
{
    if (!scene().ready) {
        state.SkipWithError("no device");
        return;
    }
    const GrFrustum& frustum = gDX9Device.getViewFrustum();
    const uint64_t before = gAllocations.load();
    for (auto _ : state) {
        int sum = 0;
        for (const Sphere& s : spheres())
            sum += frustum.classifySphere(s.centre, s.radius);
        benchmark::DoNotOptimize(sum);
    }
    reportAllocations(state, before);
    state.SetItemsProcessed(state.iterations() * kSpheres);
}

// The six planes of view x projection (rows as for row vectors: clip = p x M), normalised,
// and the plain test: 0 outside, 2 crossing, 1 inside.
void SixPlane_reference(benchmark::State& state)
{
    if (!scene().ready) {
        state.SkipWithError("no device");
        return;
    }
    const Matrix44& m = scene().view.getViewProjection();
    float planes[6][4];
    auto column = [&](int j, float out[4]) {
        for (int i = 0; i < 4; ++i)
            out[i] = m.m[i][j];
    };
    float c0[4], c1[4], c2[4], c3[4];
    column(0, c0);
    column(1, c1);
    column(2, c2);
    column(3, c3);
    for (int i = 0; i < 4; ++i) {
        planes[0][i] = c3[i] + c0[i];
        planes[1][i] = c3[i] - c0[i];
        planes[2][i] = c3[i] + c1[i];
        planes[3][i] = c3[i] - c1[i];
        planes[4][i] = c2[i];
        planes[5][i] = c3[i] - c2[i];
    }
    for (auto& p : planes) {
        const float inv = 1.0f / std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        for (float& x : p)
            x *= inv;
    }
    const uint64_t before = gAllocations.load();
    for (auto _ : state) {
        int sum = 0;
        for (const Sphere& s : spheres()) {
            int result = 1;
            for (const auto& p : planes) {
                const float d = p[0] * s.centre.x + p[1] * s.centre.y + p[2] * s.centre.z + p[3];
                if (d < -s.radius) {
                    result = 0;
                    break;
                }
                if (d < s.radius)
                    result = 2;
            }
            sum += result;
        }
        benchmark::DoNotOptimize(sum);
    }
    reportAllocations(state, before);
    state.SetItemsProcessed(state.iterations() * kSpheres);
}

void Update_noWorldChange(benchmark::State& state)
{
    if (!scene().ready) {
        state.SkipWithError("no device");
        return;
    }
    gDX9EffectManager.update(true);
    const uint64_t before = gAllocations.load();
    for (auto _ : state)
        gDX9EffectManager.update(true);
    reportAllocations(state, before);
}

void Update_worldChange(benchmark::State& state)
{
    if (!scene().ready) {
        state.SkipWithError("no device");
        return;
    }
    const uint64_t before = gAllocations.load();
    for (auto _ : state) {
        gDX9EffectManager.markChanged(DX9EffectManager::kChangedWorld);
        gDX9EffectManager.update(true);
    }
    reportAllocations(state, before);
}

// The setters an update with a world change makes, on values computed beforehand.
void BareSetters_reference(benchmark::State& state)
{
    if (!scene().ready) {
        state.SkipWithError("no device");
        return;
    }
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float vector[4] = {1, 2, 3, 1};
    float vectors[16] = {};
    const uint64_t before = gAllocations.load();
    for (auto _ : state) {
        gDX9EffectManager.setShared(DX9EffectManager::kWorld, matrix, 1);
        gDX9EffectManager.setShared(DX9EffectManager::kObjectToProjection, matrix, 1);
        gDX9EffectManager.setShared(DX9EffectManager::kEyePos, vector, 1);
        gDX9EffectManager.setShared(DX9EffectManager::kEyeDir, vector, 1);
        gDX9EffectManager.setShared(DX9EffectManager::kLightPos, vectors, 4);
        gDX9EffectManager.setShared(DX9EffectManager::kLightDir, vectors, 4);
        benchmark::ClobberMemory();
    }
    reportAllocations(state, before);
}

BENCHMARK(CullSphere_device)->Unit(benchmark::kMicrosecond);
BENCHMARK(ClassifySphere_frustum)->Unit(benchmark::kMicrosecond);
BENCHMARK(SixPlane_reference)->Unit(benchmark::kMicrosecond);
BENCHMARK(Update_noWorldChange);
BENCHMARK(Update_worldChange);
BENCHMARK(BareSetters_reference);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> cpuTime;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration)
                cpuTime[r.run_name.function_name] = r.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    auto ratio = [&](const char* a, const char* b) {
        const auto x = reporter.cpuTime.find(a), y = reporter.cpuTime.find(b);
        if (x != reporter.cpuTime.end() && y != reporter.cpuTime.end() && y->second > 0)
            std::printf("  %-24s / %-22s %.2f\n", a, b, x->second / y->second);
    };
    std::printf("\ntime ratios (below 1: faster than the reference)\n");
    ratio("CullSphere_device", "SixPlane_reference");
    ratio("ClassifySphere_frustum", "SixPlane_reference");
    ratio("Update_noWorldChange", "BareSetters_reference");
    ratio("Update_worldChange", "BareSetters_reference");
    return 0;
}
