// The life of an emitter's particles after birth: the per-update pass (age, flicker,
// wiggle, curves, damping, spin, motion, plane collision, shape, child effects, death and
// bounds), the child effects particles spawn, and the freeing of particles.
#include "graphics/EmitterInst.h"

#include "Framework/BundleManager.h"
#include "Framework/ResourceManager.h"
#include "graphics/EffectDef.h"
#include "graphics/EffectInst.h"
#include "graphics/Mesh.h"
#include "graphics/Particle.h"
#include "graphics/ParticleMotion.h"
#include "graphics/ParticlePool.h"
#include "graphics/ParticleRandom.h"

#include <cmath>

namespace {

// Joins the four stateC bits tested in applyCurves: 0x200000 spin, 0x800000 colour, 0x1000000
// velocity and 0x4000000 size. A new curve group needs its bit here, or updateParticles may skip
// the call.
constexpr uint32_t kCurveFlags = 0x5a00000;     // stateC: any per-particle curve
// Includes the limit bits 0x8, 0x10 and 0x20, so spin limits work even when no curve group is on.
constexpr uint32_t kCurveSpaceFlags = 0x20839;  // stateD: curve and spin-limit bits
constexpr uint32_t kFollowsParticle = 0x1000000; // stateD of a child that follows its particle

}  // namespace

float EmitterInst::evalCurve(int curve, int32_t t, float k) const
{
    return ::evalCurve(def().data.curves[curve], t, k);
}

void EmitterInst::applyCurves(float /*dt*/, Particle& p)
{
    const EffectDefData& d = def().data;
    // A curve with fewer than two keys counts as absent and leaves the particle's value as it is.
    const auto has = [&d](int c) { return d.curves[c].keys.size() >= 2; };
    const int32_t t = truncToInt(p.age);
    // Stretches the curves to each particle's own lifetime when durations vary. With a duration of
    // 60 and a lifetime of 45, k is 0.75 and a key at time 40 takes effect at 30.
    float k = 1.0f;
    // A duration of 0 would give an infinite scale.
    if (d.params.durationJitter != 0 && (stateC & kCurveFlags) && d.params.duration != 0)
        k = p.lifetime / float(d.params.duration);
    const auto at = [&](int c) { return evalCurve(c, t, k); };

    // stateD 0x1 and 0x20000 select operations that have no effect.
    if (stateC & 0x1000000) {
        // The velocity curves are given along the emitter's axes, so world-space velocities are
        // turned into emitter space for the change and back afterwards.
        Point3 v = toEmitterDirection(p.velocity);
        if (has(4)) v.x = at(4);
        if (has(5)) v.y = at(5);
        if (has(6)) v.z = at(6);
        p.velocity = toWorldDirection(v);
        v = toEmitterDirection(p.velocity);
        // The random part is added once per update and not scaled by dt. Where curve 4 exists, x
        // was just reset, so the additions do not build up; without it they accumulate. The same
        // holds for y and z.
        if (has(7)) v.x += particleU() * at(7);
        if (has(8)) v.y += particleU() * at(8);
        if (has(9)) v.z += particleU() * at(9);
        p.velocity = toWorldDirection(v);
    }
    if (stateC & 0x4000000) {
        if (has(22)) p.width = at(22);
        if (has(23)) p.height = at(23);
    }
    if (stateC & 0x200000) {
        for (int n = 0; n < 3; ++n)
            if (has(19 + n)) {
                const float u = particleU();
                // The sum is formed in 64 bits and then clamped, so 32000 plus 2000 becomes 32767
                // instead of wrapping to a negative spin.
                p.spin[n] = saturateInt16(int64_t(p.spin[n]) + truncToInt(at(19 + n) * u));
            }
        // Curves 16 to 18 set the spin outright, in radians, and run last, so they override the
        // random change on an axis that has both.
        for (int n = 0; n < 3; ++n)
            if (has(16 + n))
                p.spin[n] = saturateInt16(truncToInt(at(16 + n) * Particle::kUnitsPerRadian));
    }
    if (stateC & 0x800000) {
        const int shifts[4] = {16, 8, 0, 24};  // red, green, blue, alpha
        for (int c = 0; c < 4; ++c)
            if (has(c)) {
                // Only the low byte is kept, so a curve value of 300 gives 44, not 255.
                const uint32_t value = uint32_t(truncToInt(at(c))) & 0xFF;
                // Replaces one channel and keeps the rest: green 128 turns 0xFF102030 into
                // 0xFF108030.
                p.colour1 = (p.colour1 & ~(0xFFu << shifts[c])) | value << shifts[c];
            }
    }
    const uint32_t limitFlags[3] = {0x8, 0x10, 0x20};
    for (int n = 0; n < 3; ++n) {
        if (!(stateD & limitFlags[n]))
            continue;
        const int32_t L = d.spin.initialAngle[n];
        const int32_t angle = p.angle[n];
        if (angle > L || angle > ((-L) & 0xFFFF))
            p.spin[n] = saturateInt16(-int32_t(p.spin[n]));
    }
}

Point3 EmitterInst::wiggle(Particle& p, float dt) const
{
    return toWorldDirection(wiggleDelta(p, stateA, wiggleWave, dt));
}

void EmitterInst::bounceOrCollide(float dt, Particle& p, const Point3& move)
{
    // Without plane collision, spaceFlags 0x2 and 0x4 select a bounce counter whose
    // operation has no effect.
    if (stateB & 0x1000000)
        collidePlane(dt, p, move);
}

bool EmitterInst::collidePlane(float dt, Particle& p, const Point3& move)
{
    // The emitter's own XY plane: z = 0 in emitter space; for world-space particles the
    // plane through the emitter's position normal to its Z row.
    Point3 n(0.0f, 0.0f, 1.0f);
    // The plane is dot(n, x) + c = 0, and in emitter space it passes through the origin.
    float c = 0.0f;
    if (stateD & emitterstate::kWorldSpace) {
        const Point3& z = matrix.row[2];
        const float len = std::sqrt(z.length2());
        // A Z row of zero length keeps the default normal instead of dividing by zero.
        if (len > 0.0f)
            n = Point3(z.x, z.y, z.z) * (1.0f / len);
        // Makes the plane pass through the emitter: with normal (0, 0, 1) and position (3, 4, 5),
        // c is -5.
        c = -dotVectors(n, matrix.row[3]);
    }
    const PlaneContact contact = collideWithPlane(p, n, c, move, dt, stateB, stateD);
    // Contact spawning needs both bits, and the age window and child limits in spawnChildren still
    // apply.
    if (contact != PlaneContact::None && (stateA & 0x8000000) && (stateC & 0x100000))
        spawnChildren(dt, p);
    return contact == PlaneContact::Stopped;
}

// Walks the list once with prev trailing as the last survivor; a death returns the successor and
// leaves prev in place. The order within a particle matters: curves may replace velocity and spin
// before damping and motion use them, and the shape turns coords into the position only after the
// move and any collision.
void EmitterInst::updateParticles(float steps)
{
    const EffectDefData& d = def().data;
    setEmptyBounds(bounds);
    stripBreaks = 0;
    // timeScale is a percentage: 2 steps at 50 give a dt of 1.
    const float dt = steps * float(d.params.timeScale) * 0.01f;
    // This is the velocity lost in this update; it is subtracted below, so a positive component
    // pulls toward the negative axis.
    const Point3 a = Point3(d.params.acceleration[0], d.params.acceleration[1], d.params.acceleration[2]) * (0.2725f * dt);
    const Point3 a2 = a * dt;
    const bool damped = d.params.damping != 0;
    // A damping of 10 over a dt of 1 keeps 0.9 of the velocity.
    const float f = 1.0f - float(d.params.damping) * dt * 0.01f;
    const bool worldSpace = (stateD & emitterstate::kWorldSpace) != 0;
    Point3 axisScale = getAxisScale();
    for (float* s : {&axisScale.x, &axisScale.y, &axisScale.z})
        if (*s == 0.0f)
            *s = 1.0f;

    Particle* prev = nullptr;
    Particle* p = particles;
    while (p) {
        // Tested before ageing, so a particle that passes its lifetime in this update is still
        // moved and dies in the next one. With lifetime 10, age 9.5 and dt 1 it reaches 10.5
        // first.
        if (p->lifetime <= p->age) {
            p = killParticle(dt, p, prev);
            continue;
        }
        stateA |= emitterstate::kAlive;
        p->age += dt;
        // Wrapping 10.5 at a lifetime of 10 gives 0.5, so the particle starts over instead of
        // dying of age.
        if (stateA & 0x8)
            p->age = std::fmod(p->age, p->lifetime);
        if (stateC & 0x40) {
            const float turn = (d.motion.flickerSpeed + particleSym(d.motion.flickerSpeedJitter)) * dt
                             * (65535.0f / kTwoPi) / 256.0f;
            // Unsigned arithmetic lets the byte wrap in both directions: phase 1 with a turn of -3
            // becomes 254.
            p->flickerPhase = uint8_t(uint32_t(p->flickerPhase) + uint32_t(truncToInt(turn)));
        }
        Point3 W;
        if (stateA & 0x70000)
            W = wiggle(*p, dt);
        if ((stateD & kCurveSpaceFlags) || (stateC & kCurveFlags))
            applyCurves(dt, *p);
        if (damped)
            p->velocity.scale(f);
        // Angles wrap around the full circle, unlike spins, which saturate.
        for (int n = 0; n < 3; ++n)
            p->angle[n] = addWrapped16(p->angle[n], truncToInt(float(p->spin[n]) * dt));
        // Without wiggle this equals the reduced velocity times dt, in step with the subtraction
        // below. With dt 1, velocity 2 and a of 0.5, the particle moves 1.5 and its velocity
        // becomes 1.5.
        const Point3 D = p->velocity * dt - a2 + W;
        p->coords.add(D);
        p->velocity.sub(a);
        if ((stateD & 0x6) || (stateB & 0x1000000))
            bounceOrCollide(dt, *p, D);
        bool kill = false;
        mapShapeUpdate(*p, kill);
        if (stateC & 0x400)
            spawnChildren(dt, *p);
        // Comes after the timed child effects, so a particle flagged by its shape can still spawn
        // those and then its death children.
        if (kill) {
            p = killParticle(dt, p, prev);
            continue;
        }
        // Takes out the emitter's position and scale: 6 units away along an axis of length 2
        // counts as 3.
        if (worldSpace) {
            const Point3 rel = p->position - matrix.row[3];
            bounds.addPoint(Point3(rel.x / axisScale.x, rel.y / axisScale.y, rel.z / axisScale.z));
        } else {
            bounds.addPoint(p->position);
        }
        // prev is the last survivor, so dead particles do not count as breaks. Strip numbers 7, 7,
        // 6 give one break.
        if (drawKind == 2 && prev && prev->stripNumber != p->stripNumber)
            ++stripBreaks;
        prev = p;
        p = p->next;
    }

    // No particle was added, so the inverted empty box is replaced by a point at the origin before
    // it is grown.
    if (bounds.min.x > bounds.max.x) {
        bounds.min = Point3();
        bounds.max = Point3();
    }
    // Particle positions are centres, so the box grows by half the summed size: width 4 and height
    // 2 give 3. A mesh uses its sphere radius times width instead.
    float grow = (width + height) * 0.5f;
    if (drawKind == 4 && def().mesh) {
        if (const Mesh* mesh = def().mesh.as<Mesh>())
            grow = (mesh->boundSphere.radius > 0.0f ? mesh->boundSphere.radius : 0.0f) * width;
    }
    bounds.min.sub(Point3(grow, grow, grow));
    bounds.max.add(Point3(grow, grow, grow));
}

// Children are spawned while p is still linked and owns its block; freeParticle then deals with
// any that follow p.
Particle* EmitterInst::killParticle(float dt, Particle* p, Particle* prev)
{
    ++budget;
    if ((stateA & 0x8000000) && (stateC & 0x80000))
        spawnChildren(dt, *p);
    return freeParticle(p, prev);
}

Particle* EmitterInst::freeParticle(Particle* p, Particle* prev)
{
    if (HostedEmitters* const block = p->hosted) {
        for (EmitterInst*& slot : block->slots) {
            EmitterInst* const e = slot;
            if (!e)
                continue;
            // The slot and the back pointer are cleared first, so nothing still refers to the
            // particle once it returns to the pool.
            slot = nullptr;
            e->parentParticle = nullptr;
            if (stateA & 0x400000) {
                e->stop();
                e->attachMode = kAttachFree;
                e->parent = nullptr;
                --hostedCount;
            } else {
                // The emitter only moves from the particle's block to this one, so hostedCount
                // stays the same on success.
                attachHosted(e);
                // A host with every slot taken stops the emitter: it is no longer counted.
                if (e->attachMode != kAttachHosted)
                    --hostedCount;
            }
        }
        delete block;
        p->hosted = nullptr;
    }
    // Read before p goes back to the pool, since p must not be touched after that.
    Particle* const next = p->next;
    // A null prev makes next the new head, so passing null for a particle further down would drop
    // those before it.
    if (prev)
        prev->next = next;
    else
        particles = next;
    --particleCount;
    gParticlePool.free(p);
    return next;
}

void EmitterInst::freeParticles(bool returnBudget)
{
    // The head is freed each time, which is why a null prev is right. This bypasses killParticle,
    // so no death children are spawned.
    while (particles) {
        if (returnBudget)
            ++budget;
        freeParticle(particles, nullptr);
    }
    particleCount = 0;
}

void EmitterInst::spawnChildren(float dt, Particle& p)
{
    HostedEmitters* const block = p.hosted;
    const EffectDefData& d = def().data;
    const EffectMotionBlock& m = d.motion;
    // Looks at the span covered by this update, not just the current age. With a window from 5 to
    // 10 and dt 2, age 11 still passes because the previous age was 9, but age 12 does not.
    if (!block || !(float(m.childStartAge) <= p.age) || !(p.age - dt < float(m.childWindowEnd))
        || block->childCount < 1)
        return;
    // A rate that is not positive and finite spawns no children.
    if (!(m.childRate > 0.0f) || !std::isfinite(m.childRate))
        return;
    const float interval = 1.0f / m.childRate;
    // On the update that crosses the start age, only the time after it counts: start 5, age 6 and
    // dt 2 add 1, not 2.
    block->childAccumulator += p.age - dt < float(m.childStartAge) ? p.age - float(m.childStartAge) : dt;

    // One child per full interval: 1.2 accumulated at an interval of 0.5 allows two and carries
    // 0.2 over.
    while (interval <= block->childAccumulator) {
        // Keeping just the remainder prevents a burst of late children once hostedCount falls
        // again.
        if (block->childCount <= 0 || hostedCount >= m.childMaxPerHost) {
            // Nothing more can spawn in this call: the remaining intervals pass unused.
            block->childAccumulator = std::fmod(block->childAccumulator, interval);
            return;
        }
        block->childAccumulator -= interval;
        ++hostedCount;
        --block->childCount;
        Point3 O = (stateA & 0x40000000) ? p.position : Point3();

        if (d.childEffectName.empty())
            return;
        // The name is resolved on first use and the id kept in the definition, so later spawns
        // skip the lookup.
        if (d.cachedChildId == kInvalidResourceId)
            d.cachedChildId = gBundleManager.nameToId(d.childEffectName.c_str());
        ResourceRef childDef;
        if (!isValidResourceId(d.cachedChildId) || !gResourceManager.getResource(d.cachedChildId, childDef)
            || !asEffectDef(childDef))
            return;

        if (stateD & kFollowsParticle)
            O = p.position;
        // The child starts with this emitter's axes; only the position row is replaced.
        XForm3 mat = matrix;
        uint32_t flags = 0;
        // Emitter-space points go through the matrix. Otherwise O is used as it stands and the
        // child is created with world-space particles.
        if (!(stateD & emitterstate::kWorldSpace) && !(stateD & 0x40)) {
            mat.row[3] = toWorldPoint(O);
        } else {
            mat.row[3] = O;
            flags = emitterstate::kWorldSpace;
        }
        EmitterInst* const child = owner ? owner->addEmitter(childDef, flags, mat) : nullptr;
        if (!child) {
            // The place in hostedCount is given back, but the interval and one of p's children
            // stay used, so repeated failures still end the loop.
            --hostedCount;
            continue;
        }
        child->startSound();
        if (stateA & 0x80000000)
            p.getSizes(stateC, child->width, child->height);
        // A follower goes into p's block and is dealt with when p is freed; the others belong to
        // this emitter and outlive p.
        if (stateD & kFollowsParticle)
            attachFollower(*child, p);
        else
            attachHosted(child);
        // Both attach calls stop a child that finds no slot, and it then no longer counts as
        // hosted.
        if (child->attachMode == kAttachFree)
            --hostedCount;
    }
}

Point3 EmitterInst::toWorldPoint(const Point3& p) const
{
    Point3 out;
    return matrix.transformPoint(p, out);
}

// p.hosted must exist; spawnChildren has returned early without it. parent is not set, because a
// follower reaches its host through the particle's emitter.
void EmitterInst::attachFollower(EmitterInst& child, Particle& p)
{
    child.stateD |= kFollowsParticle;
    for (EmitterInst*& slot : p.hosted->slots) {
        if (!slot) {
            slot = &child;
            child.attachMode = kAttachParticle;
            child.parentParticle = &p;
            return;
        }
    }
    child.stop();
}

void EmitterInst::followParticle()
{
    // Without a particle the matrix keeps its last value, so the emitter stays where it was.
    if (!parentParticle || !parentParticle->emitter)
        return;
    const EmitterInst& host = *parentParticle->emitter;
    XForm3 m = host.matrix;
    // World-space particles already hold the final position. Otherwise a particle at (1, 0, 0)
    // under an unrotated, unscaled host at (10, 0, 0) gives (11, 0, 0).
    m.row[3] = (host.stateD & emitterstate::kWorldSpace) ? parentParticle->position
                                                         : host.toWorldPoint(parentParticle->position);
    setMatrix(m);
}

void EmitterInst::detachFromParticle()
{
    Particle* const p = parentParticle;
    // Cleared first, so a second call does nothing and hostedCount cannot drop twice. The block
    // itself stays with the particle, which frees it.
    parentParticle = nullptr;
    if (!p || !p->hosted)
        return;
    for (EmitterInst*& slot : p->hosted->slots) {
        if (slot == this) {
            slot = nullptr;
            // The particle's emitter counted this follower among its attached emitters.
            if (p->emitter)
                --p->emitter->hostedCount;
        }
    }
}
