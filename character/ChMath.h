// The character system's small math helpers: quaternion sums for pose blending, the
// clamped linear step of the mixes, angle wrapping, yaw and pitch of a direction, and the
// value of an optional variable.
#pragma once

#include "Framework/Point3.h"
#include "Framework/Quat.h"
#include "character/ChVariable.h"

#include <cmath>

// dst = src x s, component by component.
inline void quatScale(Quat& dst, const Quat& src, float s)
{
    dst.x = src.x * s;
    dst.y = src.y * s;
    dst.z = src.z * s;
    dst.w = src.w * s;
}

// q += s x p, component by component.
inline void quatAddScaled(Quat& q, const Quat& p, float s)
{
    q.x += s * p.x;
    q.y += s * p.y;
    q.z += s * p.z;
    q.w += s * p.w;
}

// 0 below a, 1 from b on, linear between.
inline float linearStep(float a, float b, float x)
{
    if (x >= b)
        return 1.0f;
    if (x < a)
        return 0.0f;
    return (x - a) / (b - a);
}

// Into [-pi, pi] for an angle at most one turn outside it.
inline float wrapAngle(float angle)
{
    constexpr float kPi = 3.14159265f;
    constexpr float kTwoPi = 6.28318531f;
    if (angle > kPi)
        angle -= kTwoPi;
    if (angle < -kPi)
        angle += kTwoPi;
    return angle;
}

// yaw = -atan2(v[i], v[j]); pitch = asin(v[pitchAxis] / |v|), the ratio clamped to
// [-1, 1]; both from a vector too short to have a direction: yaw as computed, pitch 0.
inline void yawPitchFromVector(const Point3& v, int pitchAxis, int i, int j, float& yaw, float& pitch)
{
    const float c[3] = {v.x, v.y, v.z};
    yaw = -std::atan2(c[i], c[j]);
    const float len2 = c[0] * c[0] + c[1] * c[1] + c[2] * c[2];
    if (len2 <= 1.0000001e-6f) {
        pitch = 0.0f;
        return;
    }
    float ratio = c[pitchAxis] / std::sqrt(len2);
    ratio = ratio < -1.0f ? -1.0f : (ratio > 1.0f ? 1.0f : ratio);
    pitch = std::asin(ratio);
}

// The variable's value, 0 without one.
inline float valueOrZero(const ChValue* variable)
{
    return variable ? variable->getFloat() : 0.0f;
}
