#include "graphics/RayTriangle.h"

#include <algorithm>

Point3 unpackNormal(const uint8_t packed[4])
{
    constexpr float kScale = 2.0f / 255.0f;
    return {packed[1] * kScale - 1.0f, packed[2] * kScale - 1.0f, packed[3] * kScale - 1.0f};
}

Point3 interpolateNormal(const Point3& n0, const Point3& n1, const Point3& n2, float u, float v)
{
    Point3 n = n0 * (1.0f - u - v) + n1 * u + n2 * v;
    n.normalize();
    return n;
}

bool raySegmentClosest(const Point3& o, const Point3& d, const Point3& a, const Point3& b, float limit, float& w,
                       float& s)
{
    const Point3 e = b - a;
    const Point3 ao = a - o;
    const float e2 = e.length2();
    const float k = dotVectors(e, d);
    const float wa = dotVectors(ao, d);
    const float wb = dotVectors(b - o, d);
    const float across = e2 - k * k;
    if (e2 == 0.0f) {
        // A point-like edge: its one point.
        s = 0.0f;
        w = std::max(wa, 0.0f);
    } else if (0.001f * e2 > across) {
        // Almost along the ray: the end nearer the origin ahead of it, else the point level
        // with the origin (s counted from a in both orders).
        if (wa > wb) {
            if (wb > 0.0f) {
                s = 1.0f;
                w = wb;
            } else {
                s = wa < 0.0f ? 0.0f : wa / (wa - wb);
                w = 0.0f;
            }
        } else {
            if (wa > 0.0f) {
                s = 0.0f;
                w = wa;
            } else {
                s = wb < 0.0f ? 1.0f : (wb > wa ? -wa / (wb - wa) : 0.0f);
                w = 0.0f;
            }
        }
    } else {
        s = std::clamp((k * wa - dotVectors(e, ao)) / across, 0.0f, 1.0f);
        w = std::max(k * s + wa, 0.0f);
    }
    return (ao + e * s - d * w).length2() <= limit;
}

namespace {

// A negative distance within the triangle's own scale counts as 0.
bool acceptDistance(float& t, float e2Length2)
{
    if (t >= 0.0f)
        return true;
    if (t * t < 1e-6f * e2Length2) {
        t = 0.0f;
        return true;
    }
    return false;
}

// The ray in (or very near) the triangle's plane: the nearest edge within the tolerance.
bool grazeEdges(const Point3& o, const Point3& d, const Point3& a, const Point3& b, const Point3& c, float grazing,
                float e2Length2, float& t, float& u, float& v)
{
    const Point3* const ends[3][2] = {{&c, &a}, {&a, &b}, {&b, &c}};
    bool hit = false;
    for (int edge = 0; edge < 3; ++edge) {
        float w, s;
        if (!raySegmentClosest(o, d, *ends[edge][0], *ends[edge][1], grazing, w, s))
            continue;
        // w is never negative here; the rule is kept for the form's sake.
        if (w < 0.0f)
            w = w * w < 1e-6f * e2Length2 ? 0.0f : 3.4028235e38f;
        if (hit && w >= t)
            continue;
        hit = true;
        t = w;
        switch (edge) {
        case 0: u = 0.0f; v = 1.0f - s; break;
        case 1: u = s; v = 0.0f; break;
        default: u = 1.0f - s; v = s; break;
        }
    }
    return hit;
}

} // namespace

bool rayTriangleTolerant(const Point3& o, const Point3& d, const Point3& a, const Point3& b, const Point3& c,
                         float grazing, float& t, float& u, float& v)
{
    const Point3 e1 = b - a;
    const Point3 e2 = c - a;
    const Point3 p = cross(d, e2);
    const float det = dotVectors(e1, p);
    const float e2Length2 = e2.length2();
    if (det < grazing) {
        const float c2 = 2.5000003e-7f * e1.length2() * e2Length2;
        if (det * det <= c2)
            return grazeEdges(o, d, a, b, c, grazing, e2Length2, t, u, v);
        if (det < 0.0f)
            return false;
    }
    // Only a tolerance <= 0 lets det <= 0 come this far.
    if (!(det > 0.0f))
        return false;
    const Point3 s = o - a;
    const float U = dotVectors(s, p);
    if (U < -0.001f * det || U > 1.001f * det)
        return false;
    const Point3 q = cross(s, e1);
    const float V = dotVectors(d, q);
    if (V < -0.001f * det || U + V > 1.001f * det)
        return false;
    float dist = dotVectors(e2, q) / det;
    if (!acceptDistance(dist, e2Length2))
        return false;
    t = dist;
    u = std::clamp(U / det, 0.0f, 1.0f);
    v = std::clamp(V / det, 0.0f, 1.0f);
    return true;
}
