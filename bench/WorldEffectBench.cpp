// Times the world's effect and projectile steps against the bare work under them.
//
// Effects: 200 playing world effects' process (the request check, the scaled transform,
// the instance's setTransform and update, the shake offsets, culling and bounds) against
// the bare setTransform + update of 200 instances of the same definition (the fixture of
// bench/EffectBench.cpp: draw kind 4 without a mesh, no particles). Projectiles: 1000
// flying projectiles' process against a plain loop doing the same advance (acceleration,
// gravity, the normalised velocity) plus the same two path queries through the same
// filters. Both sides allocate nothing per step, which the program checks.
//
// Build with the release preset for figures that mean something.
#include "Framework/ResourceManager.h"
#include "World/Projectile.h"
#include "World/SPFilter.h"
#include "World/SpatialDataMgr.h"
#include "World/TypedObjectPool.h"
#include "World/WorldBase.h"
#include "World/WorldEffect.h"
#include "graphics/EffectDef.h"
#include "graphics/EffectInst.h"
#include "graphics/GrResourceTypes.h"

#include "bench/BenchAllocations.h"
#include "bench/BenchCompare.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kEffects = 200;
constexpr int kProjectiles = 1000;
constexpr float kFrame = 1.0f / 60.0f;

// Slots for every effect and projectile (slot sizes of the 32-bit layout).
constexpr TypedObjectPool::SizeEntry kTable[] = {{256, 64}, {1024, 1300}, {19456, 4}, {0, 0}};

class BenchWorld final : public WorldBase {
public:
    void initPool() override { gTypedObjectPool.init(kTable); }
    void setStepTime(float seconds) { stepTime_ = seconds; }
};

ResourceRef loopingEffect()
{
    auto* def = new EffectDef;
    def->data.params.drawKind = 4;
    def->data.params.duration = 40;
    def->data.params.maxParticles = 0;
    return ResourceRef(def);
}

XForm3 placedAt(float x, float y, float z)
{
    XForm3 t;
    t.setIdentity();
    t.row[3].set(x, y, z);
    return t;
}

// The peer's projectile: the state the flight step reads and writes.
struct FlatProjectile {
    Point3 position;
    Point3 direction;
    float speed;
};

struct FlatFlight {
    std::vector<FlatProjectile> items;
    ProjectileParams params;

    bool step(float dt)
    {
        SPSceneFilter scene;
        SPSimpleFilter objects(params.anyOfMask | WOF_PROJECTILE_TARGET, params.excludedMask);
        for (FlatProjectile& p : items) {
            p.speed = std::min(p.speed + dt * params.acceleration, params.maximumSpeed);
            Point3 v = p.direction * p.speed;
            v.z -= dt * params.gravityFactor * Projectile::kGravity;
            p.speed = v.length();
            p.direction = v * (1.0f / p.speed);
            const Point3 next = p.position + v * dt;
            const Point3 path = next - p.position;
            const float length = path.length();
            const Point3 dir = path * (1.0f / length);
            float distance = 0.0f;
            Point3 normal;
            uint32_t surface = 0;
            WorldObject* hit = nullptr;
            gSpatialDataMgr->rayCast(p.position, dir, distance, &normal, &surface, &hit, length, &scene, ~0u, 0,
                                     false);
            gSpatialDataMgr->rayCast(p.position, dir, distance, &normal, &surface, &hit, length, &objects, ~0u, 0,
                                     false);
            benchcompare::doNotOptimize(hit);
            p.position = next;
        }
        return std::isfinite(items.front().position.x);
    }
};

} // namespace

int main(int argc, char** argv)
{
    const benchcompare::Options options = benchcompare::parseOptions(argc, argv);
    provideGraphicsResourceTypes();
    int status = 0;
    {
        BenchWorld world;
        world.initPool();
        world.setStepTime(kFrame);
        const ResourceRef definition = loopingEffect();

        std::vector<WorldEffect*> effects;
        std::vector<std::unique_ptr<EffectInst>> bare;
        for (int i = 0; i < kEffects; ++i) {
            const XForm3 at = placedAt(float(i % 20), float(i / 20), 0.0f);
            auto* e = static_cast<WorldEffect*>(gTypedObjectPool.allocate(&WorldEffect::sClass));
            if (!e) {
                std::fprintf(stderr, "WorldEffectBench: the pool has no slot for effect %d\n", i);
                return 1;
            }
            world.addObject(e);
            e->create(definition, at);
            e->start();
            e->process();
            effects.push_back(e);
            std::unique_ptr<EffectInst> inst = EffectInst::create(definition, at);
            inst->restart();
            bare.push_back(std::move(inst));
        }

        // Launched from far apart along +X, level, so that neither side meets anything.
        ProjectileParams params;
        params.launchFlags = ProjectileParams::kOutliveFlight;
        params.maximumSpeed = 20.0f;
        params.gravityFactor = 0.0f;
        params.acceleration = 0.0f;
        std::vector<Projectile*> projectiles;
        FlatFlight flat;
        flat.params = params;
        for (int i = 0; i < kProjectiles; ++i) {
            auto* p = static_cast<Projectile*>(gTypedObjectPool.allocate(&Projectile::sClass));
            if (!p) {
                std::fprintf(stderr, "WorldEffectBench: the pool has no slot for projectile %d\n", i);
                return 1;
            }
            const Point3 start(0.0f, float(i) * 3.0f, 1.0f);
            p->launch(start, Point3(1, 0, 0), params, ResourceRef(), ResourceRef(), nullptr, nullptr, 0.0f);
            world.addObject(p);
            projectiles.push_back(p);
            flat.items.push_back({start, Point3(1, 0, 0), p->getSpeed()});
        }

        // The same flight on both sides.
        for (Projectile* p : projectiles)
            p->process();
        flat.step(kFrame);
        for (size_t i = 0; i < projectiles.size(); ++i)
            if (std::fabs(projectiles[i]->getPosition().x - flat.items[i].position.x) > 1e-5f) {
                std::fprintf(stderr, "WorldEffectBench: the peer flies otherwise (projectile %zu)\n", i);
                return 1;
            }

        const std::vector<benchcompare::Case> cases = {
            {"200 world effects' process",
             [&] {
                 bool ok = true;
                 for (WorldEffect* e : effects)
                     ok = e->process() == kProcessStay && ok;
                 return ok;
             },
             [&] {
                 XForm3 scaled;
                 for (size_t i = 0; i < bare.size(); ++i) {
                     scaled = effects[i]->getTransform();
                     bare[i]->setTransform(scaled);
                     bare[i]->update(kFrame);
                 }
                 return !bare.front()->isFinished();
             }},
            {"1000 projectiles' flight",
             [&] {
                 bool ok = true;
                 for (Projectile* p : projectiles)
                     ok = p->process() == kProcessStay && ok;
                 return ok;
             },
             [&] { return flat.step(kFrame); }},
        };
        for (const benchcompare::Case& c : cases) {
            if (!benchcompare::allocatesNothing(c.name.c_str(), c.ours) ||
                !benchcompare::allocatesNothing((c.name + " (peer)").c_str(), c.peer))
                status = 1;
        }
        status |= benchcompare::run("World effects and projectiles", "bare steps", cases, options);
        for (WorldEffect* e : effects) {
            world.removeObject(e);
            gTypedObjectPool.free(e);
        }
        for (Projectile* p : projectiles) {
            world.removeObject(p);
            gTypedObjectPool.free(p);
        }
        gTypedObjectPool.shutdown();
    }
    return status;
}
