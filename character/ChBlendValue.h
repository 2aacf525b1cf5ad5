// A timed ramp of one value from where it stands toward a target: the weights of layers,
// tracks and procedural animations, the mover's blends and the link's offset all run on
// one. The ramp's position f (1 at the start, 0 at the end) is shaped by the curve: 0
// linear, 1 smoothstep f^2 (3 - 2f), 2 sine sin(f pi / 2); the value is (1 - f) to + f from.
#pragma once

#include <cmath>

struct ChBlendValue {
    float from = 0.0f;
    float to = 0.0f;
    float value = 0.0f;
    float rate = 0.0f;       // 1 / duration
    float remaining = 0.0f;  // seconds
    int curve = 0;

    // Ramps toward the target over the duration; a duration <= 0, or a target equal to the
    // value, puts the value there at once. The curve stays.
    void start(float target, float duration)
    {
        if (duration > 0.0f && target != value) {
            from = value;
            to = target;
            rate = 1.0f / duration;
            remaining = duration;
        } else {
            from = to = value = target;
            rate = remaining = 0.0f;
        }
    }

    // Advances by dt; the value reaches the target once no time remains.
    void update(float dt)
    {
        if (remaining <= 0.0f)
            return;
        remaining -= dt;
        if (remaining <= 0.0f) {
            value = to;
            remaining = 0.0f;
            return;
        }
        float f = remaining * rate;
        if (curve == 1)
            f = f * f * (3.0f - 2.0f * f);
        else if (curve == 2)
            f = std::sin(f * 1.5707964f);
        value = (1.0f - f) * to + f * from;
    }

    // Back to 0 over the time the ramp has run so far.
    void fadeOutReverse()
    {
        const float ran = rate > 0.0f ? (1.0f - rate * remaining) / rate : 0.0f;
        start(0.0f, ran);
    }

    // Everything 0, linear.
    void clear() { *this = ChBlendValue(); }

    // Puts the value (and the start of any ramp) at x; the target and the time stay.
    void set(float x) { from = value = x; }

    bool isRunning() const { return remaining > 0.0f; }
};
