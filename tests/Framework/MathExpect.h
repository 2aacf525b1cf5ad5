// Comparison helpers shared by the math tests.
#pragma once

#include "Framework/Point3.h"
#include "Framework/Quat.h"
#include "Framework/XForm3.h"

#include <gtest/gtest.h>

#include <random>

// Each axis is compared on its own with an inclusive bound, so a tolerance of 0 asks for equal
// values. w is not looked at, and a NaN fails because its comparison is false.
inline ::testing::AssertionResult near3(const Point3& a, const Point3& b, float tol)
{
    if (std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", "
                                         << b.y << ", " << b.z << ") tolerance " << tol;
}

// q and -q turn a vector the same way but count as different here, so the caller must have
// matching signs.
inline ::testing::AssertionResult nearQuat(const Quat& a, const Quat& b, float tol)
{
    if (std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol
        && std::fabs(a.w - b.w) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ", " << a.w << ") vs ("
                                         << b.x << ", " << b.y << ", " << b.z << ", " << b.w << ")";
}

// The 3x3 parts agree element by element.
inline ::testing::AssertionResult nearRotation(const XForm3& a, const XForm3& b, float tol)
{
    // Row 3, the position, is left out, and the check stops at the first row that differs.
    for (int i = 0; i < 3; ++i) {
        auto r = near3(a.row[i], b.row[i], tol);
        if (!r)
            return r << " in row " << i;
    }
    return ::testing::AssertionSuccess();
}

inline XForm3 identityXForm()
{
    XForm3 m;
    m.setIdentity();
    return m;
}

// Deterministic random inputs for the property tables.
struct MathRandom {
    // The seed is fixed, so each new MathRandom starts the same sequence again.
    std::mt19937 engine{12345};

    float uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(engine); }
    Point3 point(float range) { return {uniform(-range, range), uniform(-range, range), uniform(-range, range)}; }
    Quat unitQuat()
    {
        Quat q;
        // Points outside the unit ball are redrawn so that directions do not crowd towards the
        // corners of the cube: (1, 1, 1, 1) has squared length 4 and is rejected. The lower limit
        // keeps the scale below at about 10 or less.
        do {
            q = Quat(uniform(-1, 1), uniform(-1, 1), uniform(-1, 1), uniform(-1, 1));
        } while (q.length2() < 0.01f || q.length2() > 1.0f);
        const float k = 1.0f / std::sqrt(q.length2());
        return Quat(q.x * k, q.y * k, q.z * k, q.w * k);
    }
    XForm3 rotation()
    {
        XForm3 m = identityXForm();
        unitQuat().toXForm3(m);
        return m;
    }
};
