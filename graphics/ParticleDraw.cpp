// What drawing asks of one particle: its colour, its alignment to its velocity and the
// side vector of a strip through it.
#include "Framework/XForm3.h"
#include "graphics/EffectDef.h"
#include "graphics/EmitterInst.h"
#include "graphics/GrView.h"
#include "graphics/Particle.h"
#include "graphics/ParticleRandom.h"
#include "graphics/dx9/DX9Device.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint32_t kColourDown = 0x100;     // motionFlags
constexpr uint32_t kColourUp = 0x200;
constexpr uint32_t kAlphaDown = 0x400;
constexpr uint32_t kAlphaUp = 0x800;
constexpr uint32_t kVisibilityUp = 0x1000;
constexpr uint32_t kVisibilityDown = 0x2000;
constexpr uint32_t kFlicker = 0x40;         // emissionFlags
constexpr uint32_t kAlignToVelocity = 0x200000;  // emitterFlags

// num / den, the share of the weighted colour; integers as the blends are.
struct Fraction {
    int64_t num = 1;
    int64_t den = 1;
};

// From s to e the fraction rises to 1/1. A window whose end is not after its start
// gives its end value from the start on (no division by zero).
void rampUp(int64_t a, int64_t s, int64_t e, Fraction& f)
{
    if (a < s)
        return;
    if (a >= e)
        f = {1, 1};
    else
        f = {a - s, e - s};
}

void rampDown(int64_t a, int64_t s, int64_t e, Fraction& f)
{
    if (a < s)
        return;
    if (a >= e)
        f = {0, 1};
    else
        f = {e - a, e - s};
}

// A ramp-up (up[0], up[1]) and a ramp-down (down[0], down[1]) window at age a of a
// particle living T, each on by its own bit. With both on the later-starting one is
// applied last; on a tie the one first in the block (upFirst says which) goes first.
Fraction evalWindows(const int16_t* up, bool upOn, const int16_t* down, bool downOn, bool upFirst, int64_t a,
                     int64_t T)
{
    const int64_t s1 = up[0] < 0 ? up[0] + T : up[0];
    const int64_t e1 = up[1] <= 0 ? up[1] + T : up[1];
    const int64_t s2 = down[0] < 0 ? down[0] + T : down[0];
    const int64_t e2 = down[1] < 0 ? down[1] + T : down[1];
    Fraction f;
    if (upOn && downOn) {
        const bool upLast = upFirst ? s1 > s2 : !(s2 > s1);
        if (upLast) {
            rampDown(a, s2, e2, f);
            rampUp(a, s1, e1, f);
        } else {
            rampUp(a, s1, e1, f);
            rampDown(a, s2, e2, f);
        }
    } else if (upOn) {
        rampUp(a, s1, e1, f);
    } else if (downOn) {
        rampDown(a, s2, e2, f);
    }
    return f;
}

int64_t channel(uint32_t argb, int shift)
{
    return (argb >> shift) & 0xFF;
}

// Turns v in the plane of components i and j (i towards j) by a 16-bit angle.
void turnInPlane(Point3& v, float Point3::*i, float Point3::*j, uint16_t angle)
{
    if (angle == 0)
        return;
    const float t = float(angle) * EffectSpinBlock::kRadiansPerUnit;
    const float s = std::sin(t), c = std::cos(t);
    const float a = v.*i, b = v.*j;
    v.*i = a * c - b * s;
    v.*j = a * s + b * c;
}

Point3 unitOrSelf(Point3 v)
{
    const float len = v.length();
    return len > 0.0f ? v * (1.0f / len) : v;
}

}  // namespace

uint32_t Particle::getColour() const
{
    const EmitterInst& e = *emitter;
    const EffectColourBlock& block = e.def().data.motion.colour;
    const uint32_t flags = e.stateB;
    const int64_t a = truncToInt(age);
    const int64_t T = truncToInt(lifetime);

    // Colour and alpha windows hold ramp-down first, visibility ramp-up first.
    const Fraction c = evalWindows(block.colourWindow + 2, flags & kColourUp, block.colourWindow,
                                   flags & kColourDown, false, a, T);
    const Fraction al = evalWindows(block.alphaWindow + 2, flags & kAlphaUp, block.alphaWindow,
                                    flags & kAlphaDown, false, a, T);
    Fraction v = evalWindows(block.visibilityWindow, flags & kVisibilityUp, block.visibilityWindow + 2,
                             flags & kVisibilityDown, true, a, T);
    if ((flags & kVisibilityUp) && a < block.visibilityWindow[0])
        v = {0, 1};

    uint32_t rgb = 0;
    for (int shift = 16; shift >= 0; shift -= 8) {
        const int64_t x = (channel(colour2, shift) * (c.den - c.num) + channel(colour1, shift) * c.num) / c.den;
        rgb |= uint32_t(std::clamp<int64_t>(x, 0, 255)) << shift;
    }
    int64_t alpha = (channel(colour1, 24) * al.num + channel(colour2, 24) * (al.den - al.num)) / al.den;
    alpha = alpha * v.num / v.den;
    if (e.stateC & kFlicker) {
        const float phase = float(flickerPhase) * 256.0f * 6.28318530718f / 65535.0f;
        alpha += truncToInt(std::sin(phase) * e.def().data.motion.flickerAmplitude * 255.0f);
    }
    alpha = std::clamp<int64_t>(alpha, 0, 255);
    return uint32_t(alpha) << 24 | rgb;
}

void Particle::alignToVelocity()
{
    const EmitterInst& e = *emitter;
    if (!(e.stateA & kAlignToVelocity))
        return;
    const EffectDefData& d = e.def().data;
    if (e.drawKind == 0) {
        Point3 world = velocity;
        if (!(e.stateD & emitterstate::kWorldSpace))
            e.matrix.mulVec(velocity, world);
        XForm3 camera;
        camera.setIdentity();
        if (const GrView* view = gDX9Device.currentView())
            camera = view->cameraMatrix();
        Point3 v(dotVectors(world, unitOrSelf(camera.row[0])), dotVectors(world, unitOrSelf(camera.row[1])),
                 dotVectors(world, unitOrSelf(camera.row[2])));
        if (v.x == 0.0f)
            v.x = 0.001f;
        float s = std::sqrt(v.x * v.x + v.y * v.y) / std::fabs(v.z);
        if (s < 0.9f) {
            s /= 0.9f;
            // A width of 0 has no height / width bound (it would be NaN or infinite).
            if (d.params.width != 0.0f)
                s = std::max(s, d.params.height / d.params.width);
            const float base = d.params.widthJitter != 0.0f ? d.params.width + particleU() * d.params.widthJitter
                                                            : d.params.width;
            width = base * s;
        }
        const uint16_t turn = toAngleUnits(-std::atan(v.y / v.x));
        angle[2] = addWrapped16(turn, v.x >= 0.0f ? 0x8000 : 0);
        return;
    }
    const Point3& v = velocity;
    const float r = std::sqrt(v.x * v.x + v.y * v.y);
    const uint16_t tilt = uint16_t(toAngleUnits(std::atan2(r, v.z)) % 65535);
    angle[0] = addWrapped16(tilt, d.spin.initialAngle[0]);
    if (r != 0.0f) {
        const int32_t b = toAngleUnits(std::acos(std::clamp(v.y / r, -1.0f, 1.0f))) % 65535;
        angle[1] = v.x >= 0.0f ? addWrapped16(uint16_t(d.spin.initialAngle[1]), b)
                               : addWrapped16(uint16_t(d.spin.initialAngle[1]), -b - 1);
    } else {
        angle[1] = uint16_t(d.spin.initialAngle[1]);
    }
}

Point3 Particle::getStripSide() const
{
    const EmitterInst& e = *emitter;
    float w, h;
    getSizes(e.stateC, w, h);
    Point3 side = getDirection() * (e.getAxisScale().x * w);
    turnInPlane(side, &Point3::x, &Point3::y, angle[2]);
    turnInPlane(side, &Point3::x, &Point3::z, angle[1]);
    turnInPlane(side, &Point3::y, &Point3::z, angle[0]);
    return side;
}
