// The pieces of particle motion that need no emitter: curve evaluation, the wiggle
// oscillators and the response to the collision plane. The emitter's update pass
// (graphics/EmitterInst.h) feeds them its definition, flags and plane.
#pragma once

#include "Framework/Point3.h"

#include <cstdint>

struct EffectCurve;
struct Particle;

// The curve's value at integer time t with key times scaled by k (each compared as
// trunc(time x k)): the first key's value up to it, the last key's after the last, else
// linear between the two keys around t. 0 for a curve without keys.
float evalCurve(const EffectCurve& curve, int32_t t, float k);

// The wiggle delta of p over dt in the particle's own space (zero on disabled axes) by
// waveform 0 sine, 1 sawtooth, 2 triangle or 3 square; stateA 0x10000, 0x20000 and
// 0x40000 enable x, y and z. Advances the phases: the sine all three axes, the others
// only the enabled ones; another waveform gives no delta and advances nothing.
Point3 wiggleDelta(Particle& p, uint32_t stateA, uint8_t wave, float dt);

enum class PlaneContact { None, Touched, Stopped };

// The response of p, after moving by `move` over dt, to the plane n . x + c = 0 (n unit
// length; the particle's side is where n . x + c >= 0). Below it: with stateD 0x4 p
// dies at its next update; else it is pushed back onto the plane and, when moving into
// it, stops (restitution 0.001 or less: velocity and wiggle speeds 0) or bounces; then
// it settles (Particle::settle), or with stateB 0x2000000 a stopped particle's spins
// become 0. None when p was above the plane.
PlaneContact collideWithPlane(Particle& p, const Point3& n, float c, const Point3& move, float dt,
                              uint32_t stateB, uint32_t stateD);
