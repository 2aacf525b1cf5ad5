/*
 * Chases a target in fixed steps, for a value, a point and a rotation. Each set call turns rates
 * per second into limits per step, so it has to run before step and again whenever the step length
 * changes. The point and the rotation carry a velocity from one step to the next: the remaining
 * offset gives a wanted velocity, the change towards it is limited first, then the velocity
 * itself, and only then does the position or rotation move.
 */
#include "World/CamFollower.h"

#include <algorithm>
#include <cmath>

namespace {

// v scaled down to the length limit when longer.
void limitLength(Point3& v, float limit)
{
    const float length2 = v.length2();
    if (length2 > limit * limit && length2 > 0.0f)
        v.scale(limit / std::sqrt(length2));
}

// Offset times gain is the wanted velocity per step. With dt 0.5, acceleration 4 and speed 8 the
// gain is 0.5, so the full speed step of 4 is asked for from an offset of 8, which is speed
// squared / (2 x acceleration), the braking distance.
float followGain(float dt, float acceleration, float speed)
{
    return speed > 0.0f ? 2.0f * dt * acceleration / speed : 0.0f;
}

} // namespace

void ScalarFollower::set(float rate, float minimum, float dt)
{
    stepSize = rate * dt;
    // For a positive rate, a snap distance not below the step size keeps a step from passing the
    // target.
    snapDistance = std::max(stepSize, minimum);
}

bool ScalarFollower::step()
{
    const float offset = target - current;
    if (std::fabs(offset) < snapDistance) {
        current = target;
        return true;
    }
    current += offset > 0.0f ? stepSize : -stepSize;
    return false;
}

void PointFollower::set(float speed, float acceleration, float arrival, float dt)
{
    speedStep = speed * dt;
    accelerationStep = acceleration * dt * dt;
    arrivalDistance2 = arrival * arrival;
    gain = followGain(dt, acceleration, speed);
}

bool PointFollower::step()
{
    const Point3 offset = target - current;
    // Both tests are needed: a point that crosses the target at speed goes on and is steered back.
    if (offset.length2() < arrivalDistance2 && velocity.length2() < accelerationStep * accelerationStep) {
        velocity = Point3();
        current = target;
        return true;
    }
    Point3 change = offset * gain - velocity;
    limitLength(change, accelerationStep);
    velocity = velocity + change;
    limitLength(velocity, speedStep);
    current = current + velocity;
    current.w = 0.0f;
    velocity.w = 0.0f;
    return false;
}

void PointFollower::snap()
{
    velocity = Point3();
    current = target;
}

void RotationFollower::set(float speed, float acceleration, float arrival, float dt)
{
    angleStep = speed * dt;
    accelerationStep = acceleration * dt * dt;
    arrivalAngle = arrival;
    angleSin = std::sin(angleStep * 0.5f);
    angleCos = std::cos(angleStep * 0.5f);
    accelerationSin = std::sin(accelerationStep * 0.5f);
    accelerationCos = std::cos(accelerationStep * 0.5f);
    gain = followGain(dt, acceleration, speed);
}

bool RotationFollower::step()
{
    // The conjugate is the inverse only of a unit quaternion, hence the normalising of current and
    // velocity after each move.
    Quat conjugate(-current.x, -current.y, -current.z, current.w);
    Quat delta;
    quatMul(conjugate, target, delta);
    AxisAngle turn;
    turn.setFromQuat(delta);
    if (turn.angle < arrivalAngle && velocity.checkAngleLimit(angleSin, angleCos)) {
        velocity = Quat();
        current = target;
        return true;
    }
    Quat desired;
    desired.setAxisAngle(turn.getAxis(), std::min(angleStep, std::fabs(turn.angle) * gain));
    const Quat inverseVelocity(-velocity.x, -velocity.y, -velocity.z, velocity.w);
    Quat change;
    // The turn that leads from the present velocity to the desired one, cut to the acceleration
    // step before it is applied.
    quatMul(inverseVelocity, desired, change);
    change.clampAngle(accelerationSin, accelerationCos);
    quatMul(velocity, change, velocity);
    velocity.clampAngle(angleSin, angleCos);
    velocity.normalize();
    quatMul(current, velocity, current);
    current.normalize();
    return false;
}

void RotationFollower::snap()
{
    velocity = Quat();
    current = target;
}
