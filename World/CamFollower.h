// The followers of the script camera: a value, a point and a rotation chasing their
// targets under per-step limits. Limits are set from rates per second and the world's
// step length at that moment, so a step is one world step and needs no trigonometry
// beyond the axis and angle of a rotation's remaining turn.
#pragma once

#include "Framework/Quat.h"

struct ScalarFollower {
    float current = 0.0f;
    float target = 0.0f;
    float snapDistance = 0.0f;
    float stepSize = 0.0f;

    // Step size = rate x dt; snap distance = the larger of the step size and minimum.
    void set(float rate, float minimum, float dt);
    // Moves current by the step size towards target; true (at the target) once within the snap
    // distance.
    bool step();
    void snap() { current = target; }
};

struct PointFollower {
    Point3 target;
    Point3 current;
    Point3 velocity;        // units per step
    float speedStep = 0.0f;
    float accelerationStep = 0.0f;
    float arrivalDistance2 = 0.0f;
    float gain = 0.0f;

    // A speed of 0 or less gives gain 0: the point stays.
    void set(float speed, float acceleration, float arrival, float dt);
    // Steers the velocity towards the target within the limits; true once arrived
    // (then at rest on the target).
    bool step();
    void snap();
    void setCurrent(const Point3& point) { current = point; }
    void setVelocity(const Point3& v) { velocity = v; }
};

struct RotationFollower {
    Quat target;
    Quat current;
    Quat velocity;          // a rotation per step
    float angleStep = 0.0f;
    float accelerationStep = 0.0f;
    float arrivalAngle = 0.0f;
    // The per-step limits in quaternion form: sine and cosine of half of each step.
    float angleSin = 0.0f, angleCos = 1.0f;
    float accelerationSin = 0.0f, accelerationCos = 1.0f;
    float gain = 0.0f;

    // Radians per second and per second squared; a speed of 0 or less gives gain 0.
    void set(float speed, float acceleration, float arrival, float dt);
    bool step();
    void snap();
};
