// Planes n . p + d = 0 with a unit normal, and rays.
#pragma once

#include "Framework/Point3.h"

struct Plane {
    Point3 n;
    float d = 0.0f;

    // The plane through p0, p1 and p2, normal (p1 - p0) x (p2 - p0) normalised.
    // Collinear points (cross product below 1e-6 squared) give n = (1, 0, 0),
    // d = -p0.x and false.
    bool setFromPoints(const Point3& p0, const Point3& p1, const Point3& p2)
    {
        const Point3 c = cross(p1 - p0, p2 - p0);
        const float len2 = c.length2();
        if (len2 < 1e-6f) {
            n = Point3(1.0f, 0.0f, 0.0f);
            d = -p0.x;
            return false;
        }
        n = c * fastInvSqrt(len2);
        d = -dotVectors(n, p0);
        return true;
    }

    float distanceTo(const Point3& p) const { return dotVectors(n, p) + d; }
};

struct Ray {
    Point3 origin;
    Point3 direction;   // unit length, fourth float 0

    // Origin a, direction the unit vector towards b; returns the distance from a
    // to b. Points at most 1e-3 apart give direction (1, 0, 0) and 0.
    float setFromPoints(const Point3& a, const Point3& b)
    {
        origin = a;
        const Point3 d = b - a;
        const float len2 = d.length2();
        if (len2 <= 1e-6f) {
            direction = Point3(1.0f, 0.0f, 0.0f);
            return 0.0f;
        }
        const float inv = fastInvSqrt(len2);
        direction = d * inv;
        return len2 * inv;
    }
};
