// The particle record: one live particle of an emitter, held in the particle pool
// (graphics/ParticlePool.h) and linked into its emitter's list, newest first. A
// particle is zero-filled at birth; the emitter's birth and update passes fill and
// move it (graphics/EmitterInst.h).
#pragma once

#include "Framework/Point3.h"

#include <cstdint>

class EmitterInst;
struct HostedEmitters;

// One wiggle oscillator (one per axis).
struct ParticleWiggle {
    uint16_t phase;     // 65536 = one turn
    uint8_t speed;      // phase units x 256 per time unit
    int8_t amplitude;   // hundredths of a unit
};

struct Particle {
    // Angles and spins: 65535 units per full turn, the stored value wraps at 65536.
    static constexpr float kUnitsPerRadian = 65535.0f / 6.28318530718f;

    Point3 position;        // mapped by the shape: emitter space, or world space with stateD 0x10000
    Point3 coords;          // simulated coordinates
    Point3 velocity;        // per time unit, in the coords' space
    float age;
    float lifetime;         // dies at the first update that finds age >= lifetime
    float width, height;    // before the size fades
    EmitterInst* emitter;
    Particle* next;
    float tag;              // always 0
    uint32_t colour1;       // ARGB
    uint16_t stripPosition;
    uint16_t stripNumber;
    uint32_t colour2;       // ARGB
    ParticleWiggle wiggle[3];
    // Child effects: header word 0 the count still to spawn, word 1 the f32 time
    // accumulator; slot 0 the child emitter following this particle.
    HostedEmitters* hosted;
    int16_t sizeFadeOut;    // shrink start age, 0 = off
    int16_t sizeFadeIn;     // grow-in time, 0 = off
    uint16_t angle[3];
    int16_t spin[3];        // angle change per time unit
    int16_t direction[3];   // unit vector x 32767
    uint8_t restitution;    // bounciness x 127.5
    int8_t bounceCounter;   // -1 at birth
    uint8_t flickerPhase;   // 256 = one turn
    uint8_t tagByte;        // always 0

    // The base sizes times the fade scale; scale 1 when size curves (stateC 0x4000000)
    // drive the sizes.
    void getSizes(uint32_t stateC, float& outWidth, float& outHeight) const;
    float getFadeScale(uint32_t stateC) const;

    Point3 getDirection() const;
    // Each component x 32767, truncated (saturating, NaN 0).
    void setDirection(const Point3& d);

    // After touching the collision plane: spins 32 (-32 from 32767), angle 0 near a
    // quarter turn snaps to it, angles 1 and 2 near 0 snap to 0; a snapped angle stops.
    void settle();

    // Drawing (ParticleDraw.cpp); the particle's emitter must be set.
    // ARGB from the two colours, the colour, alpha and visibility windows and flicker.
    uint32_t getColour() const;
    // With emitterFlags 0x200000: angles (and for camera-facing quads the width) from
    // the velocity.
    void alignToVelocity();
    // The strip's half-width vector: the direction times the emitter's X row length and
    // the faded width, turned by the angles.
    Point3 getStripSide() const;
};

// Float to integer truncation that saturates at the int32 range (NaN gives 0): angles,
// spins, phases and curve times come from data and may be out of any range.
inline int32_t truncToInt(float v)
{
    if (!(v == v))
        return 0;
    if (v >= 2147483647.0f)
        return INT32_MAX;
    if (v <= -2147483648.0f)
        return INT32_MIN;
    return int32_t(v);
}

// Clamps to the int16 range: spins and fade times add jitters and curve values to stored
// 16-bit fields.
inline int16_t saturateInt16(int64_t v)
{
    return int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

// One component of a stored unit vector: v x 32767, truncated (saturating, NaN 0).
inline int16_t toDirectionUnits(float v)
{
    return saturateInt16(truncToInt(v * 32767.0f));
}

// A 16-bit angle from radians; out-of-range and NaN values saturate as truncToInt does
// before the wrap.
inline uint16_t toAngleUnits(float radians)
{
    return uint16_t(uint32_t(truncToInt(radians * Particle::kUnitsPerRadian)));
}

// Adds to a 16-bit angle or phase, wrapping at 65536.
inline uint16_t addWrapped16(uint16_t value, int32_t delta)
{
    return uint16_t(uint32_t(value) + uint32_t(delta));
}
