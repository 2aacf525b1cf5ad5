// Times the two particle passes of an emitter against plain loops here doing the same
// arithmetic over a flat array of particle records (the bound the engine's passes can
// approach; bench/BenchCompare.h: interleaved repetitions, medians and the ratio's range):
// - "update 20000": `EmitterInst::updateParticles` over 20,000 live particles with sine
//   wiggle on three axes, size and alpha curves, damping, spin and the emitter-plane
//   collision test, ages looping so the set stays the same; the peer walks a vector of the
//   same records with the flags and the list taken out.
// - "births 1000": one emitter step of 8 events of 1,000 births in all, with colour, size,
//   spin, offset and velocity jitter and the polar and azimuth spread; the peer writes
//   1,000 records into a vector with the same draws. The engine's particles are freed
//   between runs, outside the timed region.
// Before timing, a fresh copy of the records runs 10 updates through both sides and their
// coordinates are compared, so the peer is shown to do the engine's work; every timed run
// checks its particle count. The program then prints nanoseconds per particle and per
// birth, and checks that 200 updates and 20 birth rounds allocate nothing once the pool
// has its blocks. Build with the bench preset for figures that mean something.
#include "Framework/Random.h"
#include "Framework/ResourceManager.h"
#include "graphics/EffectDef.h"
#include "graphics/EffectInst.h"
#include "graphics/EmitterInst.h"
#include "graphics/Particle.h"
#include "graphics/ParticleRandom.h"
#include "tests/support/RomBundle.h"

#include "bench/BenchAllocations.h"
#include "bench/BenchCompare.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int kLive = 20000;
constexpr int kBirths = 1000;
constexpr float kRadiansPerPhase = 6.28318530718f / 65535.0f;

void setCurve(EffectCurve& c, float from, float to)
{
    c.keys = {{0, from}, {100, to}};
}

// Looping ages, sine wiggle on x, y and z, the plane, size and alpha curves, damping and
// spin; particles start above the plane and rise slowly, so none stops.
void motionDefinition(EffectDefData& d)
{
    d.emitterFlags = 0x8 | 0x70000;
    d.motionFlags = 0x1000000;
    d.emissionFlags = 0x4000000 | 0x800000;
    d.spaceFlags = 0x1000 | 0x2000 | 0x4000;  // random wiggle phases
    EmitterParams& p = d.params;
    p.maxParticles = kLive;
    p.lifetime = 100;
    p.damping = 1;
    p.wiggleWave = 0;
    const float spawnOffset[3] = {0, 0, 20}, jitter[3] = {10, 10, 10}, velocity[3] = {0.1f, 0.05f, 0.2f},
                velocityJitter[3] = {0.05f, 0.05f, 0.05f}, acceleration[3] = {0, 0, -0.01f};
    for (int i = 0; i < 3; ++i) {
        p.spawnOffset[i] = spawnOffset[i];
        p.positionJitter[i] = jitter[i];
        p.velocity[i] = velocity[i];
        p.velocityJitter[i] = velocityJitter[i];
        p.acceleration[i] = acceleration[i];
        d.motion.wiggleSpeed[i] = float(2 + i);
        d.motion.wiggleAmplitude[i] = 0.5f;
    }
    d.spin.spin[0] = 100;
    d.spin.spin[1] = 50;
    setCurve(d.curves[22], 1.0f, 2.0f);
    setCurve(d.curves[23], 0.5f, 1.5f);
    setCurve(d.curves[3], 255.0f, 0.0f);
}

// Births with every jitter and both spreads; 8 events of 125 a step of 1.
void birthDefinition(EffectDefData& d)
{
    d.emitterFlags = 0x70000 | 0x100;
    d.emissionFlags = 0x10000;  // random angle 0
    EmitterParams& p = d.params;
    p.maxParticles = 4 * kBirths;
    p.rate = 8.0f;  // an interval of 1/8 counts down exactly
    p.burstCount = kBirths / 8;
    p.lifetime = 50;
    p.lifetimeJitter = 20;
    p.widthJitter = 0.5f;
    p.heightJitter = 0.25f;
    p.startColour = 0xFF808080;
    for (uint8_t& j : p.startColourJitter)
        j = 40;
    const float jitter[3] = {1, 1, 1}, velocity[3] = {0, 0, 3}, velocityJitter[3] = {0.2f, 0.2f, 0.2f};
    for (int i = 0; i < 3; ++i) {
        p.positionJitter[i] = jitter[i];
        p.velocity[i] = velocity[i];
        p.velocityJitter[i] = velocityJitter[i];
        d.motion.wiggleSpeed[i] = 3.0f;
        d.motion.wiggleSpeedJitter[i] = 2.0f;
        d.motion.wiggleAmplitude[i] = 0.3f;
        d.motion.wiggleAmplitudeJitter[i] = 10.0f;
        d.spin.spin[i] = 200;
        d.spin.spinJitter[i] = 50;
    }
    d.motion.azimuthSpread = 40.0f;
    d.motion.polarSpread = 30.0f;
    d.motion.speedJitter = 0.2f;
    d.motion.colour.endColourJitter[2] = 30;
}

// The peer's update: the same arithmetic over a flat vector of the records.
struct FlatMotion {
    std::vector<Particle> records;
    const EffectDefData* d = nullptr;
    Bounds3 bounds;

    static float curve(const EffectCurve& c, int32_t t)
    {
        const CurveKey& a = c.keys[0];
        const CurveKey& b = c.keys[1];
        if (t <= a.time)
            return a.value;
        if (t > b.time)
            return b.value;
        const float f = float(t - a.time) / float(b.time - a.time);
        return (1.0f - f) * a.value + f * b.value;
    }

    static float wave(int axis, uint16_t phase)
    {
        const float a = float(phase) * kRadiansPerPhase;
        return axis == 1 ? std::cos(a) : std::sin(a);
    }

    bool update(float steps)
    {
        const EmitterParams& p = d->params;
        const float dt = steps * float(p.timeScale) * 0.01f;
        const Point3 a = Point3(p.acceleration[0], p.acceleration[1], p.acceleration[2]) * (0.2725f * dt);
        const Point3 a2 = a * dt;
        const float f = 1.0f - float(p.damping) * dt * 0.01f;
        setEmptyBounds(bounds);
        for (Particle& q : records) {
            q.age = std::fmod(q.age + dt, q.lifetime);
            float w[3];
            for (int axis = 0; axis < 3; ++axis) {
                ParticleWiggle& o = q.wiggle[axis];
                const uint16_t old = o.phase;
                o.phase = uint16_t(old + int32_t(float(o.speed) * 256.0f * dt));
                w[axis] = float(o.amplitude) * 0.01f * (wave(axis, o.phase) - wave(axis, old));
            }
            const int32_t t = int32_t(q.age);
            q.width = curve(d->curves[22], t);
            q.height = curve(d->curves[23], t);
            q.colour1 = (q.colour1 & 0x00FFFFFFu) | (uint32_t(int32_t(curve(d->curves[3], t))) & 0xFF) << 24;
            q.velocity.scale(f);
            for (int n = 0; n < 3; ++n)
                q.angle[n] = uint16_t(q.angle[n] + int32_t(float(q.spin[n]) * dt));
            const Point3 move = q.velocity * dt - a2 + Point3(w[0], w[1], w[2]);
            q.coords.add(move);
            q.velocity.sub(a);
            if (q.coords.z < 0.0f)
                return false;  // the set is built to stay above the plane
            q.position = q.coords;
            bounds.addPoint(q.position);
        }
        const float grow = (p.width + p.height) * 0.5f;
        bounds.min.sub(Point3(grow, grow, grow));
        bounds.max.add(Point3(grow, grow, grow));
        return true;
    }
};

// The peer's births: the same draws into a flat vector.
struct FlatBirths {
    std::vector<Particle> records;
    const EffectDefData* d = nullptr;

    static uint32_t jitterChannel(uint32_t c, uint8_t j)
    {
        const int64_t v = int64_t(c) + particleJitter(j);
        return uint32_t(v < 0 ? 0 : v > 255 ? 255 : v);
    }

    static void spread(Point3& v, const EffectMotionBlock& m)
    {
        v.scale(1.0f + particleSym(m.speedJitter * 0.5f));
        const float dp = particleSym(particleSym(m.polarSpread * (kPi / 360.0f)));
        float L = v.length();
        float polar = std::acos(std::clamp(v.z / L, -1.0f, 1.0f));
        float h = std::sqrt(v.x * v.x + v.y * v.y);
        float az = h > 0 ? std::acos(std::clamp(v.x / h, -1.0f, 1.0f)) : 0.0f;
        if (v.y < 0)
            az = kTwoPi - az;
        float pp = std::fmod(polar + dp, kTwoPi);
        pp = pp < 0 ? pp + kTwoPi : pp;
        v.set(L * std::sin(pp) * std::cos(az), L * std::sin(pp) * std::sin(az), L * std::cos(pp));
        const float da = particleSym(particleSym(m.azimuthSpread * (kPi / 360.0f)));
        L = v.length();
        polar = std::acos(std::clamp(v.z / L, -1.0f, 1.0f));
        h = std::sqrt(v.x * v.x + v.y * v.y);
        az = h > 0 ? std::acos(std::clamp(v.x / h, -1.0f, 1.0f)) : 0.0f;
        if (v.y < 0)
            az = kTwoPi - az;
        float aa = std::fmod(az + da, kTwoPi);
        aa = aa < 0 ? aa + kTwoPi : aa;
        v.x = L * std::sin(polar) * std::cos(aa);
        v.y = L * std::sin(polar) * std::sin(aa);
    }

    bool births()
    {
        records.clear();
        const EmitterParams& p = d->params;
        const EffectMotionBlock& m = d->motion;
        for (int i = 0; i < kBirths; ++i) {
            Particle q{};
            q.lifetime = float(p.lifetime) + float(p.lifetimeJitter) * particleU();
            q.width = std::max(p.width + particleSym(p.widthJitter), 0.0001f);
            q.height = std::max(p.height + particleSym(p.heightJitter), 0.01f);
            const uint32_t c = p.startColour;
            const uint32_t r = jitterChannel((c >> 16) & 0xFF, p.startColourJitter[2]);
            const uint32_t a = jitterChannel(c >> 24, p.startColourJitter[3]);
            const uint32_t g = jitterChannel((c >> 8) & 0xFF, p.startColourJitter[1]);
            const uint32_t b = jitterChannel(c & 0xFF, p.startColourJitter[0]);
            q.colour1 = a << 24 | r << 16 | g << 8 | b;
            q.angle[0] = uint16_t(gParticleRandom.next());
            for (int n = 0; n < 3; ++n)
                q.spin[n] = int16_t(d->spin.spin[n] + particleJitter(d->spin.spinJitter[n]));
            const uint32_t e = m.colour.endColour;
            q.colour2 = (e & 0xFF00FFFFu) | jitterChannel((e >> 16) & 0xFF, m.colour.endColourJitter[2]) << 16;
            q.coords.set(particleSym(p.positionJitter[0]), particleSym(p.positionJitter[1]),
                         particleSym(p.positionJitter[2]));
            q.velocity.set(p.velocity[0], p.velocity[1], p.velocity[2]);
            spread(q.velocity, m);
            q.velocity.add(Point3(particleSym(p.velocityJitter[0]), particleSym(p.velocityJitter[1]),
                                  particleSym(p.velocityJitter[2])));
            q.position = q.coords;
            for (int axis = 0; axis < 3; ++axis) {
                q.wiggle[axis].speed = uint8_t(int32_t(m.wiggleSpeed[axis]) + particleJitter(int32_t(m.wiggleSpeedJitter[axis])));
                q.wiggle[axis].amplitude = int8_t(uint8_t(int32_t(m.wiggleAmplitude[axis] * 100.0f)
                                                          + particleJitter(int32_t(m.wiggleAmplitudeJitter[axis]))));
            }
            q.bounceCounter = 0;
            records.push_back(q);
        }
        return records.size() == size_t(kBirths);
    }
};

std::vector<Particle> copyRecords(const EmitterInst& e)
{
    std::vector<Particle> out;
    for (const Particle* p = e.particles; p; p = p->next)
        out.push_back(*p);
    return out;
}

// The best of five batches of `count` runs, in seconds a run.
double secondsPer(const std::function<void()>& run, int count)
{
    double best = 1e30;
    for (int batch = 0; batch < 5; ++batch) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < count; ++i)
            run();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / count);
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    const benchcompare::Options options = benchcompare::parseOptions(argc, argv);
    int status = 0;
    {
        testsupport::ResourceTestScope resources;
        gParticleRandom.x = 12345;
        XForm3 identity;
        identity.setIdentity();

        auto* motionDef = new EffectDef;
        motionDefinition(motionDef->data);
        ResourceRef motionRef(motionDef);
        auto* birthDef = new EffectDef;
        birthDefinition(birthDef->data);
        ResourceRef birthRef(birthDef);

        EffectInst inst;
        EmitterInst* movers = inst.addEmitter(motionRef, 0, identity);
        EmitterInst* births = inst.addEmitter(birthRef, 0, identity);
        if (!movers || !births) {
            std::fprintf(stderr, "no emitters\n");
            return 1;
        }
        const Point3 V(10.0f, 10.0f, 10.0f);
        for (int i = 0; i < kLive; ++i)
            movers->spawnParticle(1.0f, 0.0f, V);

        FlatMotion flat;
        flat.d = &motionDef->data;
        flat.records = copyRecords(*movers);

        // The peer against the engine on a copy of the same records.
        {
            EmitterInst* probe = inst.addEmitter(motionRef, 0, identity);
            gParticleRandom.x = 777;
            for (int i = 0; i < 200; ++i)
                probe->spawnParticle(1.0f, 0.0f, V);
            FlatMotion kernel;
            kernel.d = &motionDef->data;
            kernel.records = copyRecords(*probe);
            float worst = 0.0f;
            for (int u = 0; u < 10; ++u) {
                probe->updateParticles(1.0f);
                kernel.update(1.0f);
                size_t i = 0;
                for (const Particle* p = probe->particles; p; p = p->next, ++i) {
                    const Point3& k = kernel.records[i].coords;
                    worst = std::max({worst, std::fabs(p->coords.x - k.x), std::fabs(p->coords.y - k.y),
                                      std::fabs(p->coords.z - k.z), std::fabs(p->width - kernel.records[i].width)});
                }
            }
            std::printf("peer against the engine over 10 updates of 200 particles: largest difference %.3g\n",
                        double(worst));
            if (!(worst < 1e-4f)) {
                std::fprintf(stderr, "the peer does not do the engine's work\n");
                status = 1;
            }
            probe->freeParticles(true);
        }

        FlatBirths flatBirths;
        flatBirths.d = &birthDef->data;
        const auto birthRound = [births]() {
            births->elapsed = 1.0f;
            births->spawnAccumulator = 0.0f;
            births->step(1.0f);
            return births->particleCount == kBirths;
        };
        const auto clearBirths = [births]() { births->freeParticles(true); };

        const std::vector<benchcompare::Case> cases = {
            {"update 20000", [movers]() {
                 movers->updateParticles(1.0f);
                 return movers->particleCount == kLive;
             },
             [&flat]() { return flat.update(1.0f); }},
            {"births 1000", birthRound, [&flatBirths]() { return flatBirths.births(); }, clearBirths},
        };
        status |= benchcompare::run("particle passes: engine against flat-array loops", "flat loop", cases, options);

        const double update = secondsPer([movers]() { movers->updateParticles(1.0f); }, 50);
        const double born = secondsPer([&]() { birthRound(); clearBirths(); }, 50);
        std::printf("updateParticles: %.1f ns a particle; births (with their frees): %.1f ns a birth\n",
                    update * 1e9 / kLive, born * 1e9 / kBirths);

        const uint64_t before = benchcompare::allocationCount();
        for (int i = 0; i < 200; ++i)
            movers->updateParticles(1.0f);
        for (int i = 0; i < 20; ++i) {
            birthRound();
            clearBirths();
        }
        const uint64_t allocations = benchcompare::allocationCount() - before;
        std::printf("allocations in 200 updates and 20 birth rounds: %llu\n", (unsigned long long)allocations);
        if (allocations != 0)
            status = 1;
        inst.clear();
    }
    return status;
}
