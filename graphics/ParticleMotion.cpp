/*
 * Samples curves, advances wiggle phases and answers contact with a plane, working only on the
 * values passed in. wiggleDelta changes nothing but the phases and returns the offset for the
 * caller to apply, while collideWithPlane writes its response straight into the particle. The move
 * given to the collision is a displacement already made, and its part along the normal decides
 * between a mere touch and a stop or bounce.
 */
#include "graphics/ParticleMotion.h"

#include "graphics/EffectDef.h"
#include "graphics/Particle.h"

#include <cmath>

namespace {

constexpr uint32_t kWiggleAxisFlags[3] = {0x10000, 0x20000, 0x40000};

float sawtooth(uint16_t p)
{
    return float(p) / 32767.0f;
}

float triangle(uint16_t p)
{
    return float(p <= 32768 ? int32_t(p) : 65536 - int32_t(p)) / 32768.0f;
}

float square(uint16_t p)
{
    return p <= 32768 ? -0.5f : 0.5f;
}

float sineWave(int axis, uint16_t p)
{
    const float angle = float(p) * (6.28318530718f / 65535.0f);
    return axis == 1 ? std::cos(angle) : std::sin(angle);
}

}  // namespace

float evalCurve(const EffectCurve& curve, int32_t t, float k)
{
    const std::vector<CurveKey>& keys = curve.keys;
    if (keys.empty())
        return 0.0f;
    for (size_t i = 0; i < keys.size(); ++i) {
        // Keys are expected in ascending time; the first one at or after t ends the search. With k
        // = 2, keys at 10 (value 1) and 20 (value 3) fall at 20 and 40, so t = 25 gives f = 0.25
        // and the result 1.5.
        const int32_t keyTime = truncToInt(float(keys[i].time) * k);
        if (keyTime < t)
            continue;
        if (i == 0)
            return keys[0].value;
        // The key before did not qualify, so prevTime < t <= keyTime: a positive span.
        const int32_t prevTime = truncToInt(float(keys[i - 1].time) * k);
        const float f = float(int64_t(t) - prevTime) / float(int64_t(keyTime) - prevTime);
        return (1.0f - f) * keys[i - 1].value + f * keys[i].value;
    }
    return keys.back().value;
}

Point3 wiggleDelta(Particle& p, uint32_t stateA, uint8_t wave, float dt)
{
    Point3 delta;
    if (wave > 3)
        return delta;
    float* const out[3] = {&delta.x, &delta.y, &delta.z};
    for (int axis = 0; axis < 3; ++axis) {
        const bool enabled = (stateA & kWiggleAxisFlags[axis]) != 0;
        if (!enabled && wave != 0)
            continue;
        ParticleWiggle& w = p.wiggle[axis];
        const uint16_t oldPhase = w.phase;
        w.phase = addWrapped16(oldPhase, truncToInt(float(w.speed) * 256.0f * dt));
        if (!enabled)
            continue;
        // The delta is the wave's change over the step, not its value, so with a steady amplitude
        // successive deltas add up to a bounded swing.
        float change = 0.0f;
        switch (wave) {
        case 0: change = sineWave(axis, w.phase) - sineWave(axis, oldPhase); break;
        case 1: change = sawtooth(w.phase) - sawtooth(oldPhase); break;
        case 2: change = triangle(w.phase) - triangle(oldPhase); break;
        default: change = square(w.phase) - square(oldPhase); break;
        }
        *out[axis] = float(w.amplitude) * 0.01f * change;
    }
    return delta;
}

PlaneContact collideWithPlane(Particle& p, const Point3& n, float c, const Point3& move, float dt,
                              uint32_t stateB, uint32_t stateD)
{
    const float s = dotVectors(n, p.coords) + c;
    if (!(s < 0.0f))
        return PlaneContact::None;
    if (stateD & 0x4) {
        p.age = p.lifetime;
        return PlaneContact::Touched;
    }
    // s is negative here, so subtracting n * s moves the particle along +n by its depth.
    p.coords.sub(n * s);
    const float into = dotVectors(move, n);
    if (into >= 0.0f)
        return PlaneContact::Touched;

    // Stored values above 127 give e over 1, a bounce faster than the approach. With e = 0.5, into
    // = -0.2 and dt = 0.1, a normal speed of -2 gains 3 and becomes 1.
    const float e = float(p.restitution) / 127.5f;
    bool stopped = false;
    // Only a stored restitution of 0 passes, since 1 already gives about 0.0078.
    if (e <= 0.001f) {
        p.velocity.set(0.0f, 0.0f, 0.0f);
        for (ParticleWiggle& w : p.wiggle)
            w.speed = 0;
        stopped = true;
    } else if (dt > 0.0f) {
        // Definitions carry no bounce loss, so the restitution stays as born.
        p.velocity.add(n * (-(1.0f + e) * into / dt));
    }
    if (!(stateB & 0x2000000))
        p.settle();
    else if (stopped)
        p.spin[0] = p.spin[1] = p.spin[2] = 0;
    return stopped ? PlaneContact::Stopped : PlaneContact::Touched;
}
