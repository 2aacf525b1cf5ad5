// A cone for sphere overlap tests: apex, unit axis, length and the half-angle's
// sine squared, reciprocal sine and cosine squared.
#pragma once

#include "Framework/Point3.h"

struct Cone {
    Point3 apex;
    Point3 axis;
    float length = 0.0f;
    float sin2 = 0.0f;
    float invSin = 0.0f;
    float cos2 = 0.0f;

    // halfAngle in (0, pi/2]; a zero half-angle has no reciprocal sine.
    void set(const Point3& coneApex, const Point3& unitAxis, float coneLength, float halfAngle)
    {
        apex = coneApex;
        axis = unitAxis;
        length = coneLength;
        float s, c;
        sinCos(halfAngle, s, c);
        sin2 = s * s;
        invSin = 1.0f / s;
        cos2 = c * c;
    }

    // True when the sphere touches the cone (a conservative test near the rim).
    bool intersectsSphere(const Point3& centre, float radius) const
    {
        // Inside the cone grown by the radius: its apex moved back by r / sin.
        const Point3 grownApex = apex - axis * (radius * invSin);
        Point3 v = centre - grownApex;
        float k = dotVectors(v, axis);
        if (k <= 0.0f || v.length2() * cos2 > k * k)
            return false;
        v = centre - apex;
        k = dotVectors(v, axis);
        if (k >= 0.0f)
            return k <= radius + length;
        const float len2 = v.length2();
        return len2 * sin2 > k * k || len2 <= radius * radius;
    }
};
