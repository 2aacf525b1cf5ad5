// Times the device's sphere culling and the effect manager's per-draw update against
// plain references, side by side in one run (bench/BenchCompare.h: interleaved
// repetitions, medians and the ratio's range; below 1 the project is faster).
//
// Culling: DX9Device::cullSphere (under three nested cull states) and
// GrFrustum::classifySphere over 10^5 spheres, against a six-plane dot-product test of
// the same spheres with planes taken from the view-projection matrix; every run checks
// its count of spheres drawn against the one worked out before timing, and the two sides
// must agree on nearly every sphere. Update: DX9EffectManager::update per draw with and
// without a world change, against the bare setter calls it makes. Before timing, each
// case's project side runs 1000 times under an allocation counter: any heap allocation
// fails the program.
//
// Runs the device on SDL's offscreen driver when no video driver is set.
#include "graphics/GrView.h"
#include "graphics/LightState.h"
#include "graphics/ManagedLight.h"
#include "graphics/dx9/DX9Device.h"
#include "graphics/dx9/DX9EffectManager.h"
#include "platform/gpu/Effect.h"
#include "platform/gpu/Gpu.h"
#include "platform/window/Window.h"

#include "bench/BenchAllocations.h"
#include "bench/BenchCompare.h"
#include "bench/BenchDevice.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <random>
#include <string>
#include <vector>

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

struct Scene {
    BenchDevice device;
    GrView view;
    Ref<Effect> effect;
    ManagedLight sun, lamp;
    LightState lights;
    bool ready = false;

    Scene()
    {
        if (!device.open("cull bench", 64, 48))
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

// The six planes of view x projection (clip = p x M), normalised.
struct SixPlanes {
    float planes[6][4];

    explicit SixPlanes(const Matrix44& m)
    {
        for (int i = 0; i < 4; ++i) {
            const float c0 = m.m[i][0], c1 = m.m[i][1], c2 = m.m[i][2], c3 = m.m[i][3];
            planes[0][i] = c3 + c0;
            planes[1][i] = c3 - c0;
            planes[2][i] = c3 + c1;
            planes[3][i] = c3 - c1;
            planes[4][i] = c2;
            planes[5][i] = c3 - c2;
        }
        for (auto& p : planes) {
            const float inv = 1.0f / std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
            for (float& x : p)
                x *= inv;
        }
    }

    // 0 outside, 2 crossing, 1 inside.
    int classify(const Sphere& s) const
    {
        int result = 1;
        for (const auto& p : planes) {
            const float d = p[0] * s.centre.x + p[1] * s.centre.y + p[2] * s.centre.z + p[3];
            if (d < -s.radius)
                return 0;
            if (d < s.radius)
                result = 2;
        }
        return result;
    }
};

const ContentGroupMasks kGroups{0x3, 0};

int drawnByDevice()
{
    int drawn = 0;
    for (const Sphere& s : spheres())
        drawn += gDX9Device.cullSphere(s.centre, s.radius, kGroups) != 0;
    return drawn;
}

int drawnByFrustum()
{
    const GrFrustum& frustum = gDX9Device.getViewFrustum();
    int drawn = 0;
    for (const Sphere& s : spheres())
        drawn += frustum.classifySphere(s.centre, s.radius) != 0;
    return drawn;
}

int drawnByPlanes(const SixPlanes& planes)
{
    int drawn = 0;
    for (const Sphere& s : spheres())
        drawn += planes.classify(s) != 0;
    return drawn;
}

// The setters an update with a world change and lighting makes, on values it sent.
struct BareValues {
    float world[16], objectToProjection[16], eyePos[4], eyeDir[4], lightPos[16], lightDir[16];

    bool read(Effect& e)
    {
        auto get = [&](const char* name, float* out, uint32_t bytes) {
            return succeeded(e.getValue(e.getParameterByName(0, name), out, bytes));
        };
        return get("mWorld", world, sizeof world) && get("mOTP", objectToProjection, sizeof objectToProjection) &&
               get("vEyePos", eyePos, sizeof eyePos) && get("vEyeDir", eyeDir, sizeof eyeDir) &&
               get("vLightPos", lightPos, sizeof lightPos) && get("vLightDir", lightDir, sizeof lightDir);
    }
    void send() const
    {
        gDX9EffectManager.setShared(DX9EffectManager::kWorld, world, 1);
        gDX9EffectManager.setShared(DX9EffectManager::kObjectToProjection, objectToProjection, 1);
        gDX9EffectManager.setShared(DX9EffectManager::kEyePos, eyePos, 1);
        gDX9EffectManager.setShared(DX9EffectManager::kEyeDir, eyeDir, 1);
        gDX9EffectManager.setShared(DX9EffectManager::kLightPos, lightPos, 4);
        gDX9EffectManager.setShared(DX9EffectManager::kLightDir, lightDir, 4);
    }
};

// Heap allocations in 1000 runs.
uint64_t allocationsOf(const std::function<bool()>& run)
{
    const uint64_t before = benchcompare::allocationCount();
    for (int i = 0; i < 1000; ++i)
        run();
    return benchcompare::allocationCount() - before;
}

} // namespace

int main(int argc, char** argv)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    const benchcompare::Options options = benchcompare::parseOptions(argc, argv);
    Scene& s = scene();
    if (!s.ready) {
        std::fprintf(stderr, "the device could not be created\n");
        return 1;
    }
    gDX9Device.pushCullState(GrCullState{3, 0xFF, 0x100});
    gDX9Device.pushCullState(GrCullState{1, 0x0F, 0x100});
    gDX9Device.pushCullState(GrCullState{3, 0x07, 0x100});
    const SixPlanes planes(s.view.getViewProjection());
    const int byDevice = drawnByDevice();
    const int byFrustum = drawnByFrustum();
    const int byPlanes = drawnByPlanes(planes);
    std::printf("spheres drawn of %d: cullSphere %d, classifySphere %d, six planes %d\n", kSpheres, byDevice,
                byFrustum, byPlanes);
    // The same tests in other arithmetic: spheres on a plane within rounding may differ.
    const bool agree = byDevice == byFrustum && std::abs(byFrustum - byPlanes) <= kSpheres / 1000;

    gDX9EffectManager.markChanged(DX9EffectManager::kChangedWorld);
    gDX9EffectManager.update(true);
    BareValues bare;
    const bool valuesRead = bare.read(*s.effect);
    const LightPointers* uploaded = &s.lights;

    const std::vector<benchcompare::Case> cases = {
        {"cullSphere, 1e5", [&] { return drawnByDevice() == byDevice; },
         [&] { return drawnByPlanes(planes) == byPlanes; }},
        {"classifySphere, 1e5", [&] { return drawnByFrustum() == byFrustum; },
         [&] { return drawnByPlanes(planes) == byPlanes; }},
        {"update, no world change",
         [&] {
             gDX9EffectManager.update(true);
             return gDX9EffectManager.changedBits() == 0 && gDX9Device.lastUploadedLights() == uploaded;
         },
         [&] {
             bare.send();
             return true;
         }},
        {"update, world change",
         [&] {
             gDX9EffectManager.markChanged(DX9EffectManager::kChangedWorld);
             gDX9EffectManager.update(true);
             return gDX9EffectManager.changedBits() == 0;
         },
         [&] {
             bare.send();
             return true;
         }},
    };
    int status = agree && valuesRead ? 0 : 1;
    if (!agree)
        std::printf("the sphere tests disagree\n");
    for (const benchcompare::Case& c : cases) {
        const uint64_t allocations = allocationsOf(c.ours);
        std::printf("%-24s %llu heap allocations in 1000 runs\n", c.name.c_str(),
                    static_cast<unsigned long long>(allocations));
        if (allocations)
            status = 1;
    }
    std::printf("\n");
    status |= benchcompare::run("Culling and the per-draw effect update against plain references", "plain", cases,
                                options);
    for (int i = 0; i < 3; ++i)
        gDX9Device.popCullState();
    return status;
}
