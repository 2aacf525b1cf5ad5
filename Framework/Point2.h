// The 2D point and vector.
#pragma once

#include "Framework/FastMath.h"

struct Point2 {
    float x, y;

    constexpr Point2() : x(0.0f), y(0.0f) {}
    constexpr Point2(float px, float py) : x(px), y(py) {}

    float length2() const { return x * x + y * y; }

    // Unit length by fastInvSqrt; x^2 + y^2 below 1e-6 gives (1, 0).
    void normalize()
    {
        const float len2 = length2();
        if (len2 < 1e-6f) {
            x = 1.0f;
            y = 0.0f;
            return;
        }
        const float k = fastInvSqrt(len2);
        x *= k;
        y *= k;
    }
};

static_assert(sizeof(Point2) == 8);
