// The birth side of an emitter: the emitter step (rate, bursts, fades, delays, the spawn
// cursor), the birth of one particle, strips, the emission shapes and the conversions
// between emitter space and world space.
#include "graphics/EmitterInst.h"

#include "graphics/EffectDef.h"
#include "graphics/Particle.h"
#include "graphics/ParticleMotion.h"
#include "graphics/ParticlePool.h"
#include "graphics/ParticleRandom.h"

#include <cmath>

namespace {

// A rate that gathers more events than this in one step has nothing left to spawn for
// most of them (budgets are 16 bits); the rest of the time is dropped.
constexpr int kMaxEventsPerStep = 65536;
// One cap per emitter. spawnStrip returns once it is reached, and its fill stops one short of it
// so that the closing birth at the cursor still fits.
constexpr uint32_t kMaxStripParticles = 1024;

Point3 pointOf(const float v[3])
{
    return {v[0], v[1], v[2]};
}

// fmod that gives 0 for a zero extent instead of NaN.
float wrapTo(float u, float extent)
{
    // fmod keeps the sign of u, so a negative coordinate wraps to a negative one: -7 over an
    // extent of 5 gives -2.
    return extent == 0.0f ? 0.0f : std::fmod(u, extent);
}

float clampedAcos(float c)
{
    // Rounding can push a ratio such as v.z / L just past 1, where acos would return NaN.
    return std::acos(c < -1.0f ? -1.0f : c > 1.0f ? 1.0f : c);
}

float wrapTurn(float a)
{
    // fmod keeps the sign, so a negative remainder needs one more turn: -90 degrees becomes 270.
    a = std::fmod(a, kTwoPi);
    return a < 0.0f ? a + kTwoPi : a;
}

// The polar angle from +z and the azimuth from +x of a vector of length L.
void anglesOf(const Point3& v, float L, float& polar, float& azimuth)
{
    polar = L > 0.0f ? clampedAcos(v.z / L) : 0.0f;
    const float h = std::sqrt(v.x * v.x + v.y * v.y);
    azimuth = 0.0f;
    if (h > 0.0f) {
        // acos only covers half a turn, so a negative y mirrors the result: (0, -1, 0) gives 90
        // degrees first and 270 in the end.
        azimuth = clampedAcos(v.x / h);
        if (v.y < 0.0f)
            azimuth = kTwoPi - azimuth;
    }
}

uint32_t channelOf(uint32_t argb, int shift)
{
    return (argb >> shift) & 0xFF;
}

// Takes a signed 64-bit sum so that a negative jitter can go below zero before the clamp: 10 moved
// by -30 ends at 0 and does not wrap to a huge unsigned value.
uint32_t clampChannel(int64_t v)
{
    return uint32_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

// A colour with each channel moved by its jitter: red, then alpha, then green and blue
// (with sharedRed, green and blue move by the red value). Jitter bytes are blue, green,
// red, alpha.
uint32_t jitterColour(uint32_t argb, const uint8_t jitter[4], bool sharedRed)
{
    // Each draw is a statement of its own, because C++ does not fix the order in which the
    // operands of one expression are evaluated.
    const int64_t red = particleJitter(jitter[2]);
    const int64_t alpha = particleJitter(jitter[3]);
    const int64_t green = sharedRed ? red : particleJitter(jitter[1]);
    const int64_t blue = sharedRed ? red : particleJitter(jitter[0]);
    return clampChannel(channelOf(argb, 24) + alpha) << 24 | clampChannel(channelOf(argb, 16) + red) << 16
         | clampChannel(channelOf(argb, 8) + green) << 8 | clampChannel(channelOf(argb, 0) + blue);
}

// A cubic from p1 at t = 0 to p2 at t = 1; p0, the point before p1, only bends the tangents. For
// 0, 1, 2 the tangents are 3 and 1.5, so t = 0.5 gives 1.5 + 0.375 - 0.1875 = 1.6875, a little
// ahead of the midpoint.
Point3 hermite(const Point3& p0, const Point3& p1, const Point3& p2, float t)
{
    const float t2 = t * t, t3 = t2 * t;
    const Point3 m1 = (p2 - p0) * 1.5f;
    const Point3 m2 = ((p2 - p1) * 2.0f - (p1 - p0)) * 1.5f;
    return p1 * (2.0f * t3 - 3.0f * t2 + 1.0f) + p2 * (3.0f * t2 - 2.0f * t3) + m1 * (t3 - 2.0f * t2 + t)
         + m2 * (t3 - t2);
}

// The velocity spread of a birth: speed jitter, then a polar tilt and an azimuth turn,
// each by a symmetric draw whose range is itself drawn. Keeps the length.
void spreadVelocity(Point3& v, const EffectMotionBlock& m)
{
    if (m.speedJitter != 0.0f)
        v.scale(1.0f + particleSym(m.speedJitter * 0.5f));
    // The factor halves the spread and turns degrees into radians, so a spread of 90 tilts by at
    // most 45 degrees either way.
    const float dPolar = particleSym(particleSym(m.polarSpread * (kPi / 360.0f)));
    float L = v.length(), polar = 0.0f, azimuth = 0.0f;
    anglesOf(v, L, polar, azimuth);
    // A tilt through the pole wraps to an angle above half a turn, whose negative sine brings the
    // vector down on the opposite side.
    const float p = wrapTurn(polar + dPolar);
    v.set(L * std::sin(p) * std::cos(azimuth), L * std::sin(p) * std::sin(azimuth), L * std::cos(p));
    if (L == 0.0f)
        v.set(0.0f, 0.0f, 0.0f);

    const float dAzimuth = particleSym(particleSym(m.azimuthSpread * (kPi / 360.0f)));
    L = v.length();
    // Measured again because a tilt through the pole leaves the vector on the opposite azimuth,
    // and the turn has to begin from there. The turn is about z, so v.z stays as it is.
    anglesOf(v, L, polar, azimuth);
    const float a = wrapTurn(azimuth + dAzimuth);
    v.x = L * std::sin(polar) * std::cos(a);
    v.y = L * std::sin(polar) * std::sin(a);
}

// A random offset within J per axis; with `normalised` on the unit sphere first, then
// scaled per axis by a fresh symmetric draw (`redraw`) or by J.
Point3 randomOffset(const Point3& J, bool normalised, bool redraw)
{
    // An axis whose J is 0 gets no offset in any of the three modes. Normalised without redraw,
    // the points lie on the surface of an ellipsoid with half-axes J; with redraw each component
    // is scaled down at random and may flip its sign.
    Point3 r(particleSym(J.x), particleSym(J.y), particleSym(J.z));
    if (normalised) {
        r.normalize();
        if (redraw) {
            r.x *= particleSym(J.x);
            r.y *= particleSym(J.y);
            r.z *= particleSym(J.z);
        } else {
            r.x *= J.x;
            r.y *= J.y;
            r.z *= J.z;
        }
    }
    return r;
}

}  // namespace

Point3 EmitterInst::toWorldDirection(const Point3& v) const
{
    // Only world-space particles are turned when they are born; the others stay in emitter space
    // and go through the matrix in toWorld, which tests the same flag the other way round.
    // Applying both to one particle would transform it twice.
    if (!(stateD & emitterstate::kWorldSpace))
        return v;
    Point3 out;
    matrix.mulVec(v, out);
    return out;
}

Point3 EmitterInst::toEmitterDirection(const Point3& v) const
{
    if (!(stateD & emitterstate::kWorldSpace))
        return v;
    // The dot products with the rows undo the turn of toWorldDirection only while the rows are of
    // unit length and at right angles.
    return {dotVectors(v, matrix.row[0]), dotVectors(v, matrix.row[1]), dotVectors(v, matrix.row[2])};
}

Point3 EmitterInst::toWorld(const Point3& position) const
{
    if (stateD & emitterstate::kWorldSpace)
        return position;
    Point3 out;
    return matrix.transformPoint(position, out);
}

// Turns dt into birth events and leaves elapsed alone, so the block for elapsed == 0 runs again
// until the caller advances the time.
void EmitterInst::step(float dt)
{
    const EffectDefData& d = def().data;
    // A local copy made afresh in each step: jitter read from the curves below holds for this step
    // only, while spawnCursor is a member and keeps what the curves gave it.
    Point3 V = pointOf(d.params.positionJitter);

    if (elapsed == 0.0f) {
        // With a positive start delay the time is negative and the curves are not read.
        const int32_t t = truncToInt(elapsed) - d.params.startDelay;
        if (t >= 0) {
            // The curve gives a rate and the interval is its reciprocal. A rate of 0 makes the
            // interval infinite, which the finite test further down turns into no births.
            if ((stateC & 0x8000000) && !d.curves[26].keys.empty())
                spawnInterval = 1.0f / evalCurve(26, t, 1.0f);
            if (stateC & 0x2000000) {
                float* const cursor[3] = {&spawnCursor.x, &spawnCursor.y, &spawnCursor.z};
                float* const jitter[3] = {&V.x, &V.y, &V.z};
                for (int i = 0; i < 3; ++i) {
                    // Curves 10 to 12 drive the cursor and 13 to 15 the jitter. With fewer than
                    // two keys the value already there stands.
                    if (d.curves[10 + i].keys.size() >= 2)
                        *cursor[i] = evalCurve(10 + i, t, 1.0f);
                    if (d.curves[13 + i].keys.size() >= 2)
                        *jitter[i] = evalCurve(13 + i, t, 1.0f);
                }
            }
        }
    }

    float t = dt;
    const float fadeIn = float(d.emission.emissionFadeIn);
    const float fadeOut = float(d.emission.emissionFadeOut);
    const float remaining = duration - elapsed;
    // Fading shortens the time that is gathered, not the interval: 5 into a fade-in of 10, a step
    // of 1 counts as 0.5 and gives half the births. Fade-in is tested first, so it wins where both
    // windows overlap.
    if (d.emission.emissionFadeIn != 0 && fadeIn > elapsed)
        t = dt * elapsed / fadeIn;
    else if (d.emission.emissionFadeOut != 0 && fadeOut > remaining)
        t = dt * remaining / fadeOut;

    // Returns before any time is gathered, so a delay or a suspension leaves no backlog to burst
    // out afterwards.
    if (isSuspended() || truncToInt(elapsed) < d.params.startDelay)
        return;
    // An interval that is not positive and finite spawns nothing by rate.
    if (!(spawnInterval > 0.0f) || !std::isfinite(spawnInterval))
        return;

    const bool strips = drawKind == 2;
    const int bursts = d.params.burstCount == 0 ? 1 : d.params.burstCount;
    const Point3 cursorStep = pointOf(d.params.cursorStep);
    const Point3 cursorJitter = pointOf(d.params.cursorStepJitter);
    spawnAccumulator += t;
    int events = 0;
    // Each pass is one event, and what remains after the subtraction is how long ago that event
    // was due. With interval 0.4 and 1.0 gathered, the events are 0.6 and 0.2 old, and 0.2 carries
    // over to the next step.
    while (spawnInterval <= spawnAccumulator) {
        if (++events > kMaxEventsPerStep) {
            spawnAccumulator = std::fmod(spawnAccumulator, spawnInterval);
            break;
        }
        spawnAccumulator -= spawnInterval;
        // For these strips a step makes a single event, since spawnStrip itself fills the gap to
        // the cursor: interval 0.25 with 1.1 gathered leaves 0.85, then 0.1, and the loop ends.
        if (strips && (stateA & 0x8000))
            spawnAccumulator = std::fmod(spawnAccumulator, spawnInterval);
        const Point3 before = spawnCursor;
        for (int b = 0; b < bursts; ++b) {
            if (!strips) {
                // The budget is charged only when the pool gave a particle. The cursor moves on
                // even when nothing is born, so the spacing of later births does not depend on the
                // budget.
                if (budget > 0 && spawnParticle(dt, spawnAccumulator, V))
                    --budget;
            } else if (budget > 0) {
                spawnStrip(dt, V);
            }
            // Drawn in the order z, y, x, in separate statements; reordering them would change
            // which random value goes to which axis.
            const float jz = particleSym(cursorJitter.z);
            const float jy = particleSym(cursorJitter.y);
            const float jx = particleSym(cursorJitter.x);
            spawnCursor.add(cursorStep + Point3(jx, jy, jz));
        }
        // With this flag the steps between the births of a burst are undone, so each event begins
        // at the same place; without it the cursor wanders on from event to event.
        if (stateA & 0x80000)
            spawnCursor = before;
    }
}

// Makes one particle that was due s ago, or returns null when the pool has none. The budget is
// left to the caller, which is why step and spawnStrip each count it down.
Particle* EmitterInst::spawnParticle(float dt, float s, const Point3& J)
{
    Particle* const p = gParticlePool.allocate();
    if (!p)
        return nullptr;
    const EffectDefData& d = def().data;
    const EffectMotionBlock& m = d.motion;
    ++particleCount;
    *p = Particle{};
    // Linked at the head, so the list runs from newest to oldest. spawnStrip relies on this to
    // find the last two births, and strip drawing to join neighbours.
    p->next = particles;
    particles = p;

    // Lifetime.
    p->lifetime = float(d.params.lifetime);
    // In a step longer than 1, a particle that would not outlive the step is given one unit more
    // than it: dt 3 with lifetime 2 gives 4.
    if (dt > 1.0f && dt >= p->lifetime)
        p->lifetime = dt + 1.0f;
    if (d.params.lifetimeJitter != 0)
        p->lifetime += float(d.params.lifetimeJitter) * particleU();
    const float remaining = duration - elapsed;
    const int16_t shrink = d.emission.lifeShrinkWindow;
    // Near the emitter's end lives shrink in proportion: lifetime 20, window 10 and 5 remaining
    // give 20 / 10 * 5 = 10. The floor of 2 is written as a negated test so that it catches NaN as
    // well.
    if (shrink != 0 && float(shrink) > remaining) {
        p->lifetime = p->lifetime / float(shrink) * remaining;
        if (!(p->lifetime >= 2.0f))
            p->lifetime = 2.0f;
    }

    // Sizes.
    const float widthDraw = particleSym(d.params.widthJitter);
    p->width = width + widthDraw;
    if (!(p->width >= 0.0001f))
        p->width = 0.0001f;
    // drawStrips tests the same bit of stateB to read a particle's height as a distance along the
    // strip, so no height is drawn for it here.
    if (!(stateB & 0x4000)) {
        // Equal jitters share one draw, so particles with equal base width and height stay square
        // above the floors; separate draws would distort them.
        const float heightDraw =
            d.params.heightJitter == d.params.widthJitter ? widthDraw : particleSym(d.params.heightJitter);
        p->height = height + heightDraw;
        if (!(p->height >= 0.01f))
            p->height = 0.01f;
    }

    p->emitter = this;
    p->direction[0] = direction[0];
    p->direction[1] = direction[1];
    p->direction[2] = direction[2];
    p->colour1 = jitterColour(startColour, d.params.startColourJitter, (stateD & 0x400) != 0);

    if (drawKind != 4) {
        const uint8_t length = d.params.stripLength;
        // With length 0 the particle takes its index from the count, already raised above, hence
        // the - 1. Otherwise the serial is cut into strips: length 4 and serial 9 give strip 2,
        // position 1. drawStrips never joins particles with different strip numbers.
        if (length == 0) {
            p->stripPosition = uint16_t(particleCount - 1);
        } else {
            p->stripNumber = uint16_t(stripSerial / length);
            p->stripPosition = uint16_t(stripSerial % length);
            ++stripSerial;
        }
    }

    // Angles and spins.
    const uint32_t randomAngle[3] = {0x10000, 0x1000, 0x2000};
    for (int n = 0; n < 3; ++n) {
        p->angle[n] = uint16_t(d.spin.initialAngle[n]);
        if (stateC & randomAngle[n])
            p->angle[n] = uint16_t(gParticleRandom.next());
    }
    for (int n = 0; n < 3; ++n)
        p->spin[n] = int16_t(d.spin.spin[n] + particleJitter(d.spin.spinJitter[n]));
    if (stateA & 0x700) {
        // Flipped once per birth and not per axis, so successive particles spin opposite ways and
        // all flagged axes of one particle share the sign.
        spinSign = int8_t(-spinSign);
        const uint32_t signedSpin[3] = {0x100, 0x200, 0x400};
        for (int n = 0; n < 3; ++n)
            if (stateA & signedSpin[n])
                p->spin[n] = int16_t(p->spin[n] * spinSign);
    }
    if (stateD & 0x2000000)
        p->flickerPhase = uint8_t(gParticleRandom.next() % 257);

    p->colour2 = endColour;
    if (!(stateC & 0x800000))
        p->colour2 = jitterColour(endColour, m.colour.endColourJitter, (stateD & 0x8000) != 0);

    // Size fades.
    if ((stateD & 0x80000000) && !(stateC & 0x4000000)) {
        if (m.sizeFadeOut != 0 || m.sizeFadeOutJitter != 0) {
            int16_t out = saturateInt16(m.sizeFadeOut + particleJitter(m.sizeFadeOutJitter));
            if (out < 1)
                out = 1;
            // The fade-out must be shorter than the life, so a fade of 15 on a life of 10 becomes
            // 9. This needs the final lifetime and therefore has to stay below the lifetime block.
            if (!(float(out) < p->lifetime))
                out = saturateInt16(truncToInt(p->lifetime - 1.0f));
            p->sizeFadeOut = out;
        }
        if (m.sizeFadeIn != 0 || m.sizeFadeInJitter != 0) {
            const int16_t in = saturateInt16(m.sizeFadeIn + particleJitter(m.sizeFadeInJitter));
            p->sizeFadeIn = in < 1 ? int16_t(1) : in;
        }
    }

    // Position and velocity.
    p->coords = spawnCursor;
    p->coords.add(randomOffset(J, (stateB & 0x100000) != 0, (stateB & 0x800000) != 0));
    // Turned but not yet moved: the shape mapping below works on coordinates around the emitter's
    // origin, and adding the translation first would wrap them in the wrong place.
    p->coords = toWorldDirection(p->coords);

    p->velocity = pointOf(d.params.velocity);
    // A zero velocity has no direction to tilt. The jitter is added after the spread, so it is not
    // tilted with it.
    if ((m.azimuthSpread > 0.0f || m.polarSpread > 0.0f) && p->velocity.length2() != 0.0f)
        spreadVelocity(p->velocity, m);
    const Point3 VJ = pointOf(d.params.velocityJitter);
    p->velocity.add(randomOffset(VJ, (stateB & 0x200000) != 0, (stateB & 0x400000) != 0));
    p->velocity = toWorldDirection(p->velocity);

    mapShapeBirth(*p);
    if (stateD & emitterstate::kWorldSpace) {
        // The mapping has filled position from coords by now, so both must receive the same
        // translation to stay in one space.
        p->coords.add(matrix.row[3]);
        p->position.add(matrix.row[3]);
    }
    // Later motion then starts from the mapped point and not from the raw shape coordinates.
    if (stateA & 0x2)
        p->coords = p->position;

    if (stateA & 0x70000) {
        const uint32_t randomPhase[3] = {0x1000, 0x2000, 0x4000};
        for (int axis = 0; axis < 3; ++axis) {
            ParticleWiggle& w = p->wiggle[axis];
            if (stateD & randomPhase[axis])
                w.phase = uint16_t(gParticleRandom.next() % 65537);
            w.speed = uint8_t(truncToInt(m.wiggleSpeed[axis]) + particleJitter(truncToInt(m.wiggleSpeedJitter[axis])));
            // Amplitudes are kept in hundredths, so 0.5 becomes 50 before its jitter.
            w.amplitude = int8_t(uint8_t(truncToInt(m.wiggleAmplitude[axis] * 100.0f)
                                         + particleJitter(truncToInt(m.wiggleAmplitudeJitter[axis]))));
        }
    }

    // Definitions carry no bounce block: the restitution is 0 and takes no draw.
    if (stateD & 0x6)
        p->bounceCounter = -1;

    if ((stateA & 0x8000000) || (stateC & (0x80000 | 0x400))) {
        p->hosted = new HostedEmitters;
        p->hosted->childCount = m.childCount;
        p->hosted->childAccumulator = 1.0f;
    }

    if (s != 0.0f)
        advanceNewborn(*p, s);
    return p;
}

// Gives a newborn the motion it missed since it was due; without it, several events of one long
// step would bunch up at the same age. It moves coords, velocity, angles and age, while position
// keeps its birth mapping.
void EmitterInst::advanceNewborn(Particle& p, float s)
{
    const EffectDefData& d = def().data;
    const EffectMotionBlock& m = d.motion;
    if (stateC & 0x40) {
        // Radians become 16-bit angle units, and the shift keeps the high byte because the phase
        // is a single byte: half a turn is 32767 units, which adds 127.
        const float turn = (m.flickerSpeed + particleSym(m.flickerSpeedJitter)) * s * (65535.0f / kTwoPi);
        p.flickerPhase = uint8_t(p.flickerPhase + (truncToInt(turn) >> 8));
    }
    // Damping is a percentage per unit of time: 10 over 0.5 takes away 5 percent of the velocity.
    if (d.params.damping != 0)
        p.velocity.sub(p.velocity * (float(d.params.damping) * s * 0.01f));
    for (int n = 0; n < 3; ++n)
        p.angle[n] = addWrapped16(p.angle[n], truncToInt(float(p.spin[n]) * s));
    if (stateA & 0x70000)
        p.coords.add(wiggle(p, s));
    const Point3 A = pointOf(d.params.acceleration) * 0.2725f;
    // The move uses the velocity from before the acceleration, so the line below must stay after
    // it. Acceleration is subtracted: a positive component pulls towards the negative side.
    p.coords.add(p.velocity * s - A * (s * s));
    p.velocity.sub(A * s);
    p.age += s;
}

void EmitterInst::spawnStrip(float dt, const Point3& J)
{
    // Also keeps the subtraction from the cap further down from going negative.
    if (particleCount >= kMaxStripParticles || isSuspended() || spawnInterval < 0.0f)
        return;
    if (!(stateA & 0x8000)) {
        // Unlike step, this method charges the budget before each birth it tries, whether or not
        // the pool has a particle to give.
        --budget;
        spawnParticle(dt, spawnAccumulator, J);
        return;
    }

    Point3 C = spawnCursor;
    // Brings the cursor into the space of the particles' coords, since the two are measured
    // against each other next.
    if (stateD & emitterstate::kWorldSpace)
        C = toWorldDirection(C) + matrix.row[3];
    const float d = particles ? C.distFrom(particles->coords) : 0.0f;
    const EmitterParams& params = def().data.params;
    // Height serves as the spacing of the fill. The raised value is written into the definition
    // itself, so whatever reads that definition later sees 0.25 too.
    if (params.height < 0.1f)
        params.height = 0.25f;
    const float L = params.height;

    // The curve needs two earlier particles, the newest as its start and the one before it for the
    // tangent. Otherwise only the closing birth is made.
    if (d > L && particleCount < kMaxStripParticles - 1 && particles && particles->next) {
        const Particle& H = *particles;
        const Particle& N = *particles->next;
        const auto edges = [this](const Particle& p, Point3& left, Point3& right) {
            float w = 0.0f, h = 0.0f;
            p.getSizes(stateC, w, h);
            const Point3 side = p.getDirection() * w;
            left = p.coords + side;
            right = p.coords - side;
        };
        const Point3 side = getDirection() * width;
        const Point3 CL = C + side, CR = C - side;
        Point3 HL, HR, NL, NR;
        // Both edges are worked out before the loop, because each birth in it changes the head of
        // the list.
        edges(H, HL, HR);
        edges(N, NL, NR);
        // Rounded to the nearest count: distance 1.1 over spacing 0.25 gives 4 particles, at t =
        // 0.2, 0.4, 0.6 and 0.8. The closing birth takes the place of t = 1.
        int32_t n = truncToInt(d / L + 0.5f);
        const int32_t room = int32_t(kMaxStripParticles - 1) - particleCount;
        if (n > room)
            n = room;
        for (int32_t k = 1; k <= n; ++k) {
            const float t = float(k) / float(n + 1);
            // The left and right edges follow curves of their own, so width and direction change
            // smoothly along the bend.
            const Point3 Lk = hermite(NL, HL, CL, t);
            const Point3 Rk = hermite(NR, HR, CR, t);
            --budget;
            // No age is passed, since the coordinates from the birth are replaced right below.
            Particle* const p = spawnParticle(dt, 0.0f, J);
            if (!p)
                continue;
            p->coords = (Lk + Rk) * 0.5f;
            bool kill = false;
            // The position mapped at birth belongs to the old coords and has to be computed again;
            // the kill result is not used.
            mapShapeUpdate(*p, kill);
            Point3 half = Lk - p->coords;
            // Half the distance between the edges, matching the edges lambda, which sets one full
            // width to either side. The length must be read before normalising.
            p->width = half.length();
            half.normalize();
            p->setDirection(half);
        }
    }
    --budget;
    spawnParticle(dt, 0.0f, J);
}

void EmitterInst::mapShapeBirth(Particle& p)
{
    bool kill = false;
    // The kill result is dropped, so a particle born outside its shape is not removed at birth.
    mapShape(birthShape, p, kill);
}

void EmitterInst::mapShapeUpdate(Particle& p, bool& kill)
{
    kill = false;
    mapShape(updateShape, p, kill);
}

// Maps coords to position and leaves coords unchanged, so the motion runs on without wrapping.
// Several kinds never write kill, so the caller has to clear it first.
void EmitterInst::mapShape(uint8_t kind, Particle& p, bool& kill)
{
    const EffectShapeBlock& shape = def().data.shape;
    const float u = p.coords.x, v = p.coords.y, w = p.coords.z;
    const Point3 L = pointOf(shapeParams);
    const bool killOutside = shape.killOutside != 0;
    Point3& out = p.position;
    switch (kind) {
    case 1:
        out.set(wrapTo(u, L.x), v, w);
        // Tests the unwrapped coordinate, and only its upper end: with extent 10, u = 12 lands on
        // 2 and is killed if the shape asks for it, while a negative u is not.
        kill = killOutside && u > L.x;
        break;
    // u is an arc length around z, v an offset to the radius and w the height. With R = 10 and v =
    // 0, u = 15.7 is a quarter of the circumference and lands on (10, 0, w).
    case 2: {
        const float R = shapeParams[0];
        const float r0 = R + v;
        float c = kTwoPi * (shape.radiusFromOffset ? r0 : R);
        float r = r0;
        if (r < 0.0f && !shape.negativeRadiusFlag)
            r = 0.01f;
        // A zero circumference would make fmod and the division give NaN.
        if (c == 0.0f)
            c = 0.01f;
        const float a = std::fmod(u, c) / c * kTwoPi;
        out.set(r * std::sin(a), r * std::cos(a), w);
        if (shape.spinFromAngle)
            p.angle[2] = toAngleUnits(a);
        break;
    }
    // u runs around z and the second coordinate tilts out of the xy plane, both measured against
    // the same circumference. radiusFromOffset decides whether v or w moves the radius; the other
    // one becomes the tilt.
    case 3: {
        const float R = shapeParams[0];
        float r = R + (shape.radiusFromOffset ? v : w);
        const float second = shape.radiusFromOffset ? w : v;
        float c = kTwoPi * (shape.radiusFromOffset ? r : R);
        if (r < 0.0f && shape.negativeRadiusFlag)
            r = 0.01f;
        if (c == 0.0f)
            c = 0.01f;
        const float a = std::fmod(u, c) / c * kTwoPi;
        const float b = std::fmod(second, c) / c * kTwoPi;
        out.set(r * std::sin(a) * std::cos(b), r * std::cos(a) * std::cos(b), r * std::sin(b));
        if (shape.spinFromAngle) {
            p.angle[2] = toAngleUnits(a);
            p.angle[0] = toAngleUnits(-b);
        }
        break;
    }
    case 4:
        out.set(wrapTo(u, L.x), wrapTo(v, L.y), w);
        kill = killOutside && (u > L.x || v > L.y);
        break;
    case 5:
        out.set(wrapTo(u, L.x), wrapTo(v, L.y), wrapTo(w, L.z));
        kill = killOutside && (u > L.x || v > L.y || w > L.z);
        break;
    case 6:
        // A sine wave in the xz plane: w is its height and one wave takes 2 pi * v of u. A v of 0
        // gives a flat line and avoids the division.
        out.set(shapeParams[0] * u, 0.0f, v == 0.0f ? 0.0f : std::sin(u / v) * w);
        break;
    case 7: {
        const float f = std::fmod(u, 1.0f);
        // u is a fraction of L.x: with L.x = 8, 0.25 gives 2. A whole u from 1 up gives the far
        // end, so u = 1 lands on 8 and does not jump back to 0.
        out.set(f == 0.0f && u >= 1.0f ? L.x : f * L.x, v, w);
        kill = killOutside && u > 1.0f;
        break;
    }
    // Each 100 units of u fill one row, and each row is turned about z by a further rowAngle. With
    // u = 250 and w = 0, the row is 2, S is 100 and x is 50 - 50 = 0, the middle of the row. Row
    // width and distance from the axis both grow with w.
    case 8: {
        const float rowAngle = shapeParams[0], rowHeight = shapeParams[1];
        const float row = std::floor(u * 0.01f);
        const float S = w + 100.0f;
        const float x = (u - 100.0f * row) * S * 0.01f - 0.5f * S;
        const float y = S * rowHeight;
        float sine = 0.0f, cosine = 1.0f;
        sinCos(row * rowAngle, sine, cosine);
        out.set(x * cosine - y * sine, x * sine + y * cosine, w);
        if (shapeParams[2] != 0.0f)
            p.angle[2] = toAngleUnits(row * rowAngle);
        break;
    }
    default:
        out.set(u, v, w);
        break;
    }
}
