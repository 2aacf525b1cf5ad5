// Times `EffectInst::update` at 60 frames a second (a step every other frame at 30 steps a
// second) over 200 instances of three emitters each: a container, its sub-effect child
// (which follows it through the emitter matrix, mode 5) and an emitter hosted on that child
// (mode 7). The peer is a plain loop here over a flat array of the same emitters doing the
// same arithmetic (the steps from the frame time, the children check, the follow through
// the 4x4 product, the elapsed time with its wrap, the level-of-detail counter): an emitter
// touches a few cache lines of state, so its update should cost tens of nanoseconds. The
// figures are per frame of all 600 emitters; the program also prints nanoseconds per
// emitter and update, and checks that 200 frames allocate nothing once built.
//
// Particles are not spawned here (the leaf has no budget): the emitter step and the particle
// update are measured by bench/ParticleBench.cpp. Build with the release preset for figures that mean something.
#include "Framework/ResourceManager.h"
#include "graphics/EffectDef.h"
#include "graphics/EffectInst.h"
#include "graphics/GrResourceTypes.h"
#include "tests/support/BundleWriter.h"
#include "tests/support/EffectImageWriter.h"
#include "tests/support/RomBundle.h"

#include "bench/BenchAllocations.h"
#include "bench/BenchCompare.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kInstances = 200;
constexpr int kEmittersPerInstance = 3;
constexpr float kFrame = 1.0f / 60.0f;
constexpr ResourceId kContainer = 0x7201;
constexpr ResourceId kLeaf = 0x7202;

// A looping emitter of draw kind 4 without a mesh (no device needed), duration 40, whose
// emitter matrix turns and lifts it.
testsupport::EffectImageSpec leafSpec()
{
    testsupport::EffectImageSpec spec;
    testsupport::storeU8(spec.params, testsupport::emitterParams::kDrawKind, 4);
    testsupport::storeU16(spec.params, testsupport::emitterParams::kDuration, 40);
    // No budget: the emitters are timed without particles.
    testsupport::storeU16(spec.params, testsupport::emitterParams::kMaxParticles, 0);
    const float m[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0.5f, 1};
    for (int i = 0; i < 16; ++i)
        spec.emitterMatrix[i] = m[i];
    return spec;
}

testsupport::Bytes effectBundle()
{
    testsupport::BundleWriter writer;
    writer.addType("WispenFile", 17);
    testsupport::EffectImageSpec container;
    testsupport::storeU8(container.params, testsupport::emitterParams::kDrawKind, 3);
    testsupport::EffectSubRefSpec child;
    child.offset[0] = 1.0f;
    child.name = "\\fx\\leaf.emf.prd";
    container.sets[EffectDefData::kUsedSet].lists[0] = {child};
    testsupport::BundleResource& c = writer.addResource(kContainer, "WispenFile", testsupport::effectImage(container));
    c.folder = "fx";
    c.name = "container";
    c.extension = "emf";
    testsupport::BundleResource& l = writer.addResource(kLeaf, "WispenFile", testsupport::effectImage(leafSpec()));
    l.folder = "fx";
    l.name = "leaf";
    l.extension = "emf";
    return writer.build();
}

// The peer's emitter: the state the update reads and writes, flat.
struct FlatEmitter {
    float matrix[16];
    const float* emitterMatrix;
    float offset[3];
    float elapsed;
    float duration;
    int parent;        // index of the followed emitter, -1 when none
    int children;      // containers: slots in use; -1 for others
    float timeScale;
    uint8_t* lodCounter;
};

struct FlatEffects {
    std::vector<FlatEmitter> emitters;
    float accumulator = 0.0f;

    // Steps from the frame time exactly as the instance takes them.
    float steps(float dt)
    {
        const float interval = 1.0f / 30.0f;
        const float total = accumulator + dt;
        accumulator = std::fmod(total, interval);
        return std::round((total - accumulator) / interval);
    }

    static void follow(FlatEmitter& e, const FlatEmitter& parent)
    {
        const float given[4][4] = {
            {parent.matrix[0], parent.matrix[1], parent.matrix[2], 0.0f},
            {parent.matrix[4], parent.matrix[5], parent.matrix[6], 0.0f},
            {parent.matrix[8], parent.matrix[9], parent.matrix[10], 0.0f},
            {parent.matrix[12] + e.offset[0], parent.matrix[13] + e.offset[1], parent.matrix[14] + e.offset[2], 1.0f},
        };
        const float* m = e.emitterMatrix;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                e.matrix[i * 4 + j] = m[i * 4] * given[0][j] + m[i * 4 + 1] * given[1][j] + m[i * 4 + 2] * given[2][j]
                                    + m[i * 4 + 3] * given[3][j];
    }

    bool update(float dt)
    {
        const float s = steps(dt);
        bool alive = true;
        for (FlatEmitter& e : emitters) {
            if (e.children >= 0) {
                alive = alive && e.children > 0;
                continue;
            }
            if (e.parent >= 0)
                follow(e, emitters[static_cast<size_t>(e.parent)]);
            const float dtE = s * e.timeScale / 100.0f;
            while (!(e.duration > e.elapsed))
                e.elapsed = 0.0f;
            e.elapsed += dtE;
        }
        for (FlatEmitter& e : emitters)
            ++*e.lodCounter;
        return alive;
    }
};

// The flat copy of the built instances, emitter for emitter.
FlatEffects flatten(const std::vector<std::unique_ptr<EffectInst>>& instances)
{
    FlatEffects flat;
    for (const auto& inst : instances) {
        const size_t base = flat.emitters.size();
        std::vector<const EmitterInst*> order;
        for (const EmitterInst* e = inst->emitters; e; e = e->next)
            order.push_back(e);
        for (const EmitterInst* e : order) {
            FlatEmitter f{};
            for (int i = 0; i < 4; ++i) {
                f.matrix[i * 4] = e->matrix.row[i].x;
                f.matrix[i * 4 + 1] = e->matrix.row[i].y;
                f.matrix[i * 4 + 2] = e->matrix.row[i].z;
                f.matrix[i * 4 + 3] = e->matrix.row[i].w;
            }
            f.emitterMatrix = e->def().data.spin.emitterMatrix;
            f.offset[0] = e->parentOffset.x;
            f.offset[1] = e->parentOffset.y;
            f.offset[2] = e->parentOffset.z;
            f.elapsed = e->elapsed;
            f.duration = e->duration;
            f.parent = -1;
            if (e->attachMode == kAttachSubEffect)
                for (size_t j = 0; j < order.size(); ++j)
                    if (order[j] == e->parent)
                        f.parent = static_cast<int>(base + j);
            f.children = e->isContainer() ? e->childCount : -1;
            f.timeScale = e->def().data.params.timeScale;
            f.lodCounter = &e->def().data.params.lodCounter;
            flat.emitters.push_back(f);
        }
    }
    return flat;
}

bool sane(const std::vector<std::unique_ptr<EffectInst>>& instances)
{
    for (const auto& inst : instances) {
        if (inst->isFinished())
            return false;
        for (const EmitterInst* e = inst->emitters; e; e = e->next)
            if (!std::isfinite(e->elapsed) || !std::isfinite(e->matrix.row[3].x))
                return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const benchcompare::Options options = benchcompare::parseOptions(argc, argv);
    provideGraphicsResourceTypes();
    int status = 0;
    {
        testsupport::ResourceTestScope resources;
        testsupport::RomBundle bundle(effectBundle());
        ResourceRef container, leaf;
        if (!bundle || !gResourceManager.getResource(kContainer, container) ||
            !gResourceManager.getResource(kLeaf, leaf)) {
            std::fprintf(stderr, "the effects did not load\n");
            return 1;
        }
        std::vector<std::unique_ptr<EffectInst>> instances;
        for (int i = 0; i < kInstances; ++i) {
            XForm3 at;
            at.setIdentity();
            at.row[3].set(float(i % 20), float(i / 20), 0.0f);
            std::unique_ptr<EffectInst> inst = EffectInst::create(container, at);
            EmitterInst* child = inst->root->children[0];
            EmitterInst* hosted = inst->addEmitter(leaf, 0, at);
            if (!child || !hosted) {
                std::fprintf(stderr, "an instance did not build\n");
                return 1;
            }
            child->attachHosted(hosted);
            inst->restart();
            instances.push_back(std::move(inst));
        }
        FlatEffects flat = flatten(instances);
        if (flat.emitters.size() != size_t(kInstances * kEmittersPerInstance)) {
            std::fprintf(stderr, "expected %d emitters, have %zu\n", kInstances * kEmittersPerInstance,
                         flat.emitters.size());
            return 1;
        }

        // Side by side for 100 frames: the same elapsed times and child matrices.
        for (int frame = 0; frame < 100; ++frame) {
            for (const auto& inst : instances)
                inst->update(kFrame);
            flat.update(kFrame);
        }
        size_t k = 0;
        for (const auto& inst : instances) {
            for (const EmitterInst* e = inst->emitters; e; e = e->next, ++k) {
                const FlatEmitter& f = flat.emitters[k];
                if (!e->isContainer() && (e->elapsed != f.elapsed || e->matrix.row[3].x != f.matrix[12] ||
                                          e->matrix.row[0].y != f.matrix[1])) {
                    std::fprintf(stderr, "the peer does other work than the instances (emitter %zu)\n", k);
                    return 1;
                }
            }
        }

        const uint64_t before = benchcompare::allocationCount();
        for (int frame = 0; frame < 200; ++frame)
            for (const auto& inst : instances)
                inst->update(kFrame);
        const uint64_t allocations = benchcompare::allocationCount() - before;
        std::printf("allocations in 200 frames of %d instances: %llu\n", kInstances,
                    static_cast<unsigned long long>(allocations));
        if (allocations != 0)
            status = 1;

        const std::vector<benchcompare::Case> cases = {
            {"update 600 emitters",
             [&] {
                 for (const auto& inst : instances)
                     inst->update(kFrame);
                 return sane(instances);
             },
             [&] { return flat.update(kFrame); }},
        };
        status |= benchcompare::run("EffectInst::update, 200 instances of 3 emitters, 60 frames a second",
                                    "flat loop", cases, options);

        // Nanoseconds per emitter and update, over a second's worth of frames repeated.
        const auto time = [&](const auto& frameOnce) {
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < 600; ++i)
                frameOnce();
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            return seconds * 1e9 / (600.0 * kInstances * kEmittersPerInstance);
        };
        const double ours = time([&] {
            for (const auto& inst : instances)
                inst->update(kFrame);
        });
        const double peer = time([&] { flat.update(kFrame); });
        std::printf("per emitter and update: %.1f ns (flat loop %.1f ns; bound: tens of ns)\n", ours, peer);
        instances.clear();
    }
    return status;
}
