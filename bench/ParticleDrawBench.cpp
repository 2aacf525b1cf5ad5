// Particle drawing (bench/BenchCompare.h: interleaved repetitions, medians and the ratio's
// range; below 1 the project is faster): one frame's drawing of 20,000 camera-facing
// particles and 2,000 strip particles (20 strips of 100) through the particle batch on the
// headless device, against a plain loop writing the same 96 bytes a quad (four vertices
// of position, colour and texture coordinates) into an array: the memory-write bound.
// Afterwards the CPU time per quad of both sides. Before timing, 100 frames of drawing run
// under an allocation counter: any allocation fails the program.
//
// Runs the device on SDL's offscreen driver when no video driver is set.
#include "Framework/ResourceManager.h"
#include "Framework/XForm3.h"
#include "graphics/EffectDef.h"
#include "graphics/EffectInst.h"
#include "graphics/EmitterInst.h"
#include "graphics/GrResourceTypes.h"
#include "graphics/GrView.h"
#include "graphics/Particle.h"
#include "graphics/ParticleBatch.h"
#include "graphics/ParticlePool.h"
#include "graphics/dx9/DX9Device.h"
#include "tests/support/RomBundle.h"
#include "tests/support/SharedShaderBundle.h"

#include "bench/BenchAllocations.h"
#include "bench/BenchCompare.h"
#include "bench/BenchDevice.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int kQuadParticles = 20000;
constexpr int kStrips = 20;
constexpr int kStripParticles = 100;
constexpr int kQuads = kQuadParticles + kStrips * (kStripParticles - 1);

uint32_t gSeed = 12345;

float jitter()
{
    gSeed = gSeed * 1664525u + 1013904223u;
    return float(gSeed >> 8) / float(1u << 24) - 0.5f;
}

void addParticle(EmitterInst& e, const Point3& at, uint16_t strip)
{
    Particle* p = gParticlePool.allocate();
    *p = Particle{};
    p->emitter = &e;
    p->position = at;
    p->lifetime = 100.0f;
    p->age = 10.0f;
    p->width = 0.05f;
    p->height = 0.05f;
    p->colour1 = 0xFFFFFFFF;
    p->direction[1] = 32767;
    p->angle[2] = uint16_t(gSeed);
    p->stripNumber = strip;
    p->next = e.particles;
    e.particles = p;
    ++e.particleCount;
}

// The peer: 96 bytes a quad, written as the particle batch lays them out.
struct PlainVertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(PlainVertex) * 4 == 96);

} // namespace

int main(int argc, char** argv)
{
    const benchcompare::Options options = benchcompare::parseOptions(argc, argv);
    BenchDevice device;
    if (!device.open("particle draw bench", 320, 240))
        return 1;
    int status = 0;
    {
        provideGraphicsResourceTypes();
        testsupport::ResourceTestScope resources;
        testsupport::RomBundle shaders(testsupport::sharedShaderBundle(false));
        if (!gDX9Device.loadSharedResources()) {
            std::fprintf(stderr, "no standard-material effect\n");
            return 1;
        }
        auto* quadDef = new EffectDef;
        ResourceRef quadRef(quadDef);
        quadDef->createMaterial();
        auto* stripDef = new EffectDef;
        ResourceRef stripRef(stripDef);
        stripDef->data.params.drawKind = 2;
        stripDef->data.params.stripLength = kStripParticles;
        stripDef->createMaterial();

        XForm3 identity;
        identity.setIdentity();
        EffectInst inst;
        EmitterInst* quads = inst.addEmitter(quadRef, 0, identity);
        EmitterInst* strips = inst.addEmitter(stripRef, 0, identity);
        if (!quads || !strips) {
            std::fprintf(stderr, "no emitters\n");
            return 1;
        }
        for (int i = 0; i < kQuadParticles; ++i)
            addParticle(*quads, Point3(jitter() * 4.0f, jitter() * 3.0f, 5.0f + jitter()), 0);
        for (int s = 0; s < kStrips; ++s)
            for (int i = 0; i < kStripParticles; ++i)
                addParticle(*strips, Point3(float(i) * 0.04f - 2.0f, float(s) * 0.15f - 1.5f, 5.0f), uint16_t(s));
        strips->stripBreaks = kStrips - 1;

        GrView view;
        view.setViewport(GrViewport{0, 0, 320, 240, 0.0f, 1.0f});
        view.setPerspective(1.0f, 1.0f, 100.0f, 0.0f);
        gDX9Device.setView(&view);

        gDX9Device.beginFrame();
        const size_t depth = gDX9Device.transformDepth();
        auto draw = [&]() {
            quads->draw();
            strips->draw();
            return !gParticleBatch.active && gDX9Device.transformDepth() == depth;
        };
        std::vector<PlainVertex> plain(size_t(kQuads) * 4);
        const Point3 a(0.025f, 0.0f, 0.0f), b(0.0f, 0.025f, 0.0f);
        auto write = [&]() {
            PlainVertex* out = plain.data();
            for (const EmitterInst* e : {quads, strips})
                for (const Particle* p = e->particles; p; p = p->next) {
                    if (e == strips && !(p->next && p->next->stripNumber == p->stripNumber))
                        continue;
                    const Point3& w = p->position;
                    out[0] = {w.x - a.x + b.x, w.y - a.y + b.y, w.z, p->colour1, 0.0f, 1.0f};
                    out[1] = {w.x - a.x - b.x, w.y - a.y - b.y, w.z, p->colour1, 1.0f, 1.0f};
                    out[2] = {w.x + a.x - b.x, w.y + a.y - b.y, w.z, p->colour1, 1.0f, 0.0f};
                    out[3] = {w.x + a.x + b.x, w.y + a.y + b.y, w.z, p->colour1, 0.0f, 0.0f};
                    out += 4;
                }
            benchcompare::doNotOptimize(plain[size_t(kQuads) * 4 - 1]);
            return out == plain.data() + plain.size();
        };

        draw();  // warm-up: the device's caches and the declaration of the format
        const uint64_t before = benchcompare::allocationCount();
        for (int i = 0; i < 100; ++i)
            draw();
        const uint64_t allocations = benchcompare::allocationCount() - before;
        std::printf("%d quads a frame; %llu heap allocations in 100 frames\n", kQuads,
                    static_cast<unsigned long long>(allocations));
        if (allocations != 0)
            status = 1;

        std::vector<benchcompare::Case> cases = {{"22k particles a frame", draw, write}};
        status |= benchcompare::run("Particles through the batch against a plain 96-byte-a-quad write", "plain write",
                                    cases, options);

        // CPU time per quad, over 50 frames of each.
        using Clock = std::chrono::steady_clock;
        auto perQuad = [](const std::function<bool()>& run) {
            const Clock::time_point start = Clock::now();
            for (int i = 0; i < 50; ++i)
                run();
            return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / (50.0 * kQuads);
        };
        const double ours = perQuad(draw), peer = perQuad(write);
        std::printf("per quad: %.1f ns drawn, %.1f ns written (%.1f x)\n", ours, peer, ours / peer);

        gDX9Device.endFrame();
        gDX9Device.setView(nullptr);
        inst.clear();
        quadRef.release();
        stripRef.release();
        gResourceManager.flush();
        gDX9Device.releaseSharedResources();
    }
    gDX9Device.shutdown();
    return status;
}
