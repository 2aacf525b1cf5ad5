// The 3D point and vector. Four floats: x, y, z and a fourth float that the
// constructors set to 0 and whole-value copies carry along; the operations read
// and write only x, y and z unless they say otherwise.
#pragma once

#include "Framework/FastMath.h"

#include <cmath>

struct Point3 {
    float x, y, z, w;

    constexpr Point3() : x(0.0f), y(0.0f), z(0.0f), w(0.0f) {}
    constexpr Point3(float px, float py, float pz) : x(px), y(py), z(pz), w(0.0f) {}

    void set(float px, float py, float pz) { x = px; y = py; z = pz; }

    Point3& add(const Point3& o) { x += o.x; y += o.y; z += o.z; return *this; }
    Point3& sub(const Point3& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
    void scale(float f) { x *= f; y *= f; z *= f; }
    Point3& getScaledBy(float f, Point3& out) const { out.x = x * f; out.y = y * f; out.z = z * f; return out; }
    void setMax(const Point3& o)
    {
        x = o.x > x ? o.x : x; y = o.y > y ? o.y : y; z = o.z > z ? o.z : z;
    }
    void setMin(const Point3& o)
    {
        x = o.x < x ? o.x : x; y = o.y < y ? o.y : y; z = o.z < z ? o.z : z;
    }
    void negate() { x = -x; y = -y; z = -z; }

    float length2() const { return x * x + y * y + z * z; }
    float length() const { return std::sqrt(length2()); }
    float distFrom2(const Point3& o) const
    {
        const float dx = x - o.x, dy = y - o.y, dz = z - o.z;
        return dx * dx + dy * dy + dz * dz;
    }
    float distFrom(const Point3& o) const { return std::sqrt(distFrom2(o)); }
    bool isNearlyZero() const { return length2() < 1e-6f; }

    // The sum of the absolute coordinate differences is at most 0.001.
    bool isNearlyEqual(const Point3& o) const
    {
        return std::fabs(x - o.x) + std::fabs(y - o.y) + std::fabs(z - o.z) <= 0.001f;
    }

    // Unit length by fastInvSqrt; a squared length below 1e-6 gives (1, 0, 0).
    void normalize()
    {
        const float len2 = length2();
        if (len2 < 1e-6f) {
            set(1.0f, 0.0f, 0.0f);
            return;
        }
        scale(fastInvSqrt(len2));
    }

    // this -= (this . n) n, for a unit vector n.
    void removeComponent(const Point3& n)
    {
        const float d = x * n.x + y * n.y + z * n.z;
        x -= d * n.x; y -= d * n.y; z -= d * n.z;
    }

    // This becomes the one of (-v.x, v.y, v.z), (v.y, v.x, v.z) and (v.z, v.y, v.x)
    // least parallel to v (smallest squared dot product, the first on ties): a
    // start for building a perpendicular.
    void setLeastParallel(const Point3& v)
    {
        const float d0 = -v.x * v.x + v.y * v.y + v.z * v.z;
        const float d1 = 2.0f * v.x * v.y + v.z * v.z;
        const float d2 = 2.0f * v.x * v.z + v.y * v.y;
        const float s0 = d0 * d0, s1 = d1 * d1, s2 = d2 * d2;
        if (s0 <= s1 && s0 <= s2)
            set(-v.x, v.y, v.z);
        else if (s1 <= s2)
            set(v.y, v.x, v.z);
        else
            set(v.z, v.y, v.x);
    }
};

static_assert(sizeof(Point3) == 16);

// Value forms for the library's own arithmetic; results have a fourth float of 0.
inline Point3 operator+(const Point3& a, const Point3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Point3 operator-(const Point3& a, const Point3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Point3 operator-(const Point3& a) { return {-a.x, -a.y, -a.z}; }
inline Point3 operator*(const Point3& a, float f) { return {a.x * f, a.y * f, a.z * f}; }
inline Point3 operator*(float f, const Point3& a) { return {a.x * f, a.y * f, a.z * f}; }

inline float dotVectors(const Point3& a, const Point3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

inline Point3 cross(const Point3& a, const Point3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

inline Point3& point3Add(const Point3& a, const Point3& b, Point3& out)
{
    out.x = a.x + b.x; out.y = a.y + b.y; out.z = a.z + b.z;
    return out;
}

inline Point3& point3Sub(const Point3& a, const Point3& b, Point3& out)
{
    out.x = a.x - b.x; out.y = a.y - b.y; out.z = a.z - b.z;
    return out;
}

// out = a x b; out may be a or b.
inline Point3& crossVectors(const Point3& a, const Point3& b, Point3& out)
{
    const Point3 c = cross(a, b);
    out.x = c.x; out.y = c.y; out.z = c.z;
    return out;
}

// Spherical coordinates: elevation 0 on the horizontal plane, the polar angle
// being elevation + pi/2, so positive elevations point towards negative z.
inline Point3 sphericalToCartesian(float radius, float azimuth, float elevation)
{
    float sp, cp, sa, ca;
    sinCos(elevation + kHalfPi, sp, cp);
    sinCos(azimuth, sa, ca);
    return {radius * sp * ca, radius * sp * sa, radius * cp};
}

inline void cartesianToSpherical(const Point3& p, float& radius, float& azimuth, float& elevation)
{
    radius = p.length();
    azimuth = std::atan2(p.y, p.x);
    elevation = radius <= 0.001f ? 0.0f : std::acos(clampToRange(p.z / radius, -1.0f, 1.0f)) - kHalfPi;
}
