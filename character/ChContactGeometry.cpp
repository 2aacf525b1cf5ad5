/*
 * Finds contacts between simple shapes and the moves that resolve them. The cylinder test works in
 * the box's own axes and pushes out of a face or a corner. The sphere tests keep the start centre
 * at the origin, so a triangle's corners double as offsets from it, and EllipsoidTriangle::set()
 * must have run first. The triangle sweep tries the face, then keeps the earliest hit among edges
 * and corners; the closest-point routine looks at the start position alone.
 */
#include "character/ChContactGeometry.h"

#include <cmath>

bool cylinderBoxContact(const Point3& centre, const Point3& boxCentre, float radius, float halfHeight,
                        const Point3& boxHalf, const Point3& boxX, const Point3& boxY, Point3& outNormal,
                        Point3& outClosest, Point3& outPush, uint32_t* outWord)
{
    // The box turns about z only, so heights compare directly; exact touching still counts as
    // contact.
    if (boxCentre.z - boxHalf.z > centre.z + halfHeight || boxCentre.z + boxHalf.z < centre.z - halfHeight)
        return false;
    const Point3 d = centre - boxCentre;
    float x = dotVectors(d, boxX), y = dotVectors(d, boxY);
    // Margins to the side faces: positive inside the box, negative by the distance outside it.
    const float mx = boxHalf.x - std::fabs(x), my = boxHalf.y - std::fabs(y);
    const bool clampedX = std::fabs(x) > boxHalf.x, clampedY = std::fabs(y) > boxHalf.y;
    x = std::fmax(-boxHalf.x, std::fmin(boxHalf.x, x));
    y = std::fmax(-boxHalf.y, std::fmin(boxHalf.y, y));
    const Point3 closest = boxCentre + x * boxX + y * boxY;
    const Point3 g(centre.x - closest.x, centre.y - closest.y, 0.0f);
    const float g2 = g.length2();
    if (g2 > radius * radius)
        return false;
    Point3 normal;
    float depth;
    // Beside one face or inside the box, the smaller margin gives the shorter way out. If the X
    // face is chosen with half extent 2 and radius 0.5, x = 2.3 gives mx = -0.3 and depth 0.2,
    // while x = 1.8 gives depth 0.7; both end at 2.5.
    if (!(clampedX && clampedY)) {
        if (my > mx) {
            normal = x <= 0.0f ? -boxX : boxX;
            depth = radius + mx;
        } else {
            normal = y <= 0.0f ? -boxY : boxY;
            depth = radius + my;
        }
    } else if (g2 > 1e-6f) {
        // Outside on both axes the corner is nearest, so the push follows the gap to it instead of
        // a box axis.
        const float len = std::sqrt(g2);
        normal = g * (1.0f / len);
        depth = radius - len;
    } else {
        // Exactly on the corner: out along the diagonal.
        const float k = 0.70710677f;
        normal = (x < 0.0f ? -k : k) * boxX + (y < 0.0f ? -k : k) * boxY;
        depth = radius;
    }
    outNormal = normal;
    outClosest = closest;
    outPush = normal * depth;
    if (outWord)
        *outWord = 0;
    return true;
}

namespace {

// The unit sphere is pulled back this far off what it meets.
constexpr float kPullBack = 0.001f;
// Distance from the centre to the contact point after an overlap is resolved, just over the radius
// of 1.
constexpr float kRest = 1.0f + kPullBack;

Point3 unitOf(const Point3& v)
{
    const float len2 = v.length2();
    return len2 > 0.0f ? v * (1.0f / std::sqrt(len2)) : Point3();
}

// The centre's move off a point at `c` (|c| <= 1) to 1.001 from it; along the triangle's
// normal when the centre lies practically on the point.
Point3 pushedOff(const Point3& c, float c2, const EllipsoidTriangle& triangle)
{
    if (c2 <= 1e-6f)
        return unitOf(triangle.rawNormal);
    // At |c| = 0.5 the factor is 1 - 2.002 = -1.002: a move of 0.501 away from the point, leaving
    // 1.001 between them.
    return c * (1.0f - kRest / std::sqrt(c2));
}

bool embedded(const Point3& displacement, SweepContact& out)
{
    // Region and normal are left for sweepUnitSphereTriangle() to fill in.
    out.kind = SweepContact::kEmbedded;
    out.t = 0.0f;
    out.displacement = displacement;
    return true;
}

} // namespace

void EllipsoidTriangle::set(const Point3& pa, const Point3& pb, const Point3& pc)
{
    a = pa;
    b = pb;
    c = pc;
    rawNormal = cross(pb - pa, pc - pa);
    rawNormal2 = rawNormal.length2();
    n = unitOf(rawNormal);
    d = -dotVectors(n, pa);
}

bool EllipsoidTriangle::containsPoint(const Point3& point) const
{
    // The raw normal is twice the area long, so this refuses triangles under 0.05 in area and
    // leaves them to the edge and corner tests.
    if (rawNormal2 < 0.01f)
        return false;
    const Point3 u = a - point, w = b - point, x = c - point;
    const float uw = dotVectors(u, w), xu = dotVectors(x, u), xw = dotVectors(x, w);
    // Each term is the dot product of two corner-pair cross products. Both non-negative means the
    // point lies on the same side of all three edges; a point on an edge counts as inside.
    return xw * xu - x.length2() * uw >= 0.0f && uw * xw - xu * w.length2() >= 0.0f;
}

bool sweepUnitSphereEdge(const Point3& p1, const Point3& p2, const Point3& v, const Point3& dir,
                         const EllipsoidTriangle& triangle, SweepContact& out)
{
    const Point3 e = p2 - p1;
    const float f = e.length2();
    // g places the origin along the edge, with p1 at 0 and p2 at f; q is the motion in the same
    // units. This puts off dividing by f.
    const float g = -dotVectors(e, p1);
    const float q = dotVectors(e, v);
    // Starting and ending beyond the same end, the sphere can meet just the corner there, which
    // has its own test.
    if ((g < 0.0f && g + q < 0.0f) || (g > f && g + q > f))
        return false;
    const float p12 = p1.length2();
    if (f >= f * p12 - g * g) {
        // The sphere touches the edge's line already.
        if (g < 0.0f || g > f)
            return false;
        const Point3 c = p1 + e * (g / f);
        const float c2 = c.length2();
        // Checked again after the division, since rounding can put c just outside the sphere; the
        // sweep below then decides.
        if (c2 <= 1.0f)
            return embedded(pushedOff(c, c2, triangle), out);
    }
    const float a2 = f * v.length2() - q * q;
    // Near zero when the motion runs along the edge or hardly exists: the distance to the line
    // stays the same, and a2 is no usable divisor.
    if (std::fabs(a2) <= 1e-6f)
        return false;
    const float b2 = f * -dotVectors(v, p1) - g * q;
    const float delta = b2 * b2 - a2 * (f * (p12 - 1.0f) - g * g);
    if (delta < 0.0f)
        return false;
    // The smaller root is the entry. An edge from (-1, 2, 0) to (1, 2, 0) with v = (0, 4, 0) gives
    // a2 = 64, b2 = -32, delta = 256 and t = 0.25, with the centre 1 away from the edge.
    const float t = (-b2 - std::sqrt(delta)) / a2;
    if (!(t >= 0.0f && t <= 1.0f))
        return false;
    const float along = g + q * t;
    if (along < 0.0f || along > f)
        return false;
    out.kind = SweepContact::kSwept;
    out.t = t;
    out.displacement = v * t - dir * kPullBack;
    return true;
}

bool sweepUnitSphereVertex(const Point3& p, const Point3& dir, float length, const EllipsoidTriangle& triangle,
                           SweepContact& out)
{
    float along = dotVectors(dir, p);
    const float c = p.length2();
    // Squared distance between the corner and the line of motion; above 1 the sphere passes by.
    const float miss2 = c - along * along;
    if ((along < 0.0f && c > 1.0f) || miss2 > 1.0f)
        return false;
    if (c <= 1.0f)
        return embedded(pushedOff(p, c, triangle), out);
    // Steps back from the nearest approach to first touch: along = 3 and miss2 = 0.36 give 3 - 0.8
    // = 2.2, so t = 0.55 for a length of 4.
    along -= std::sqrt(1.0f - miss2);
    const float t = along / length;
    if (!(t >= 0.0f && t <= 1.0f))
        return false;
    out.kind = SweepContact::kSwept;
    out.t = t;
    out.displacement = dir * (along - kPullBack);
    return true;
}

bool sweepUnitSphereTriangle(const Point3& v, const Point3& dir, float length, float invLength,
                             const EllipsoidTriangle& triangle, SweepContact& out)
{
    (void)invLength;
    const Point3& n = triangle.n;
    const float s = triangle.d;  // the origin's distance from the plane
    bool onPlane = false;
    float t = 0.0f;
    Point3 planePoint;
    // The plane already cuts the sphere. A degenerate triangle has a zero normal and s = 0, comes
    // this way too, and is then refused by containsPoint().
    if (std::fabs(s) <= 1.0f) {
        onPlane = true;
        planePoint = n * -s;
    } else {
        const float h = dotVectors(v, n);
        if (s * h < 0.0f) {
            const float sigma = s > 0.0f ? 1.0f : -1.0f;
            // Solves s + h * t = sigma, the centre one radius from the plane on its starting side:
            // s = 3 and h = -4 give t = 0.5.
            t = (sigma - s) / h;
            if (t >= 0.0f && t <= 1.0f) {
                onPlane = true;
                planePoint = v * t - n * sigma;
            }
        }
    }
    // No edge or corner can be touched earlier than the face's interior, so this result is
    // returned at once.
    if (onPlane && triangle.containsPoint(planePoint)) {
        out.kind = std::fabs(s) <= 1.0f ? SweepContact::kEmbedded : SweepContact::kSwept;
        out.region = SweepContact::kFace;
        out.t = t;
        out.normal = s >= 0.0f ? n : -n;
        out.displacement = planePoint + out.normal * kRest;
        return true;
    }

    out.kind = SweepContact::kNone;
    // The largest float lets the first hit win the comparison.
    out.t = 3.4028235e38f;
    SweepContact found;
    const Point3* const edges[3][2] = {{&triangle.a, &triangle.b}, {&triangle.a, &triangle.c},
                                       {&triangle.b, &triangle.c}};
    for (int i = 0; i < 3; ++i) {
        const Point3& p1 = *edges[i][0];
        const Point3& p2 = *edges[i][1];
        if (!sweepUnitSphereEdge(p1, p2, v, dir, triangle, found) || !(found.t < out.t))
            continue;
        out = found;
        // The edge table must keep the order AB, AC, BC of the region constants. Strict comparison
        // keeps the earlier find on a tie, so an edge wins over a corner at equal t.
        out.region = SweepContact::kEdgeAB + i;
        const Point3 e = p2 - p1;
        // Taking out the part along the edge leaves the normal square to it, pointing at the moved
        // centre.
        const Point3 r = found.displacement - p1;
        out.normal = r - e * (dotVectors(r, e) / e.length2());
    }
    const Point3* const corners[3] = {&triangle.a, &triangle.b, &triangle.c};
    for (int i = 0; i < 3; ++i) {
        if (!sweepUnitSphereVertex(*corners[i], dir, length, triangle, found) || !(found.t < out.t))
            continue;
        out = found;
        out.region = SweepContact::kVertexA + i;
        out.normal = found.displacement - *corners[i];
    }
    return out.kind != SweepContact::kNone;
}

bool closestPointTriangleRegion(const EllipsoidTriangle& triangle, SweepContact& out)
{
    const Point3& a = triangle.a;
    const Point3& b = triangle.b;
    const Point3& c = triangle.c;
    const Point3 ab = b - a, ac = c - a;
    Point3 closest;
    int region;
    // Dot products of ab and ac with the vectors from a, b and c to the origin; va, vb and vc
    // below are the corners' unscaled weights.
    const float d1 = -dotVectors(ab, a), d2 = -dotVectors(ac, a);
    const float d3 = -dotVectors(ab, b), d4 = -dotVectors(ac, b);
    const float d5 = -dotVectors(ab, c), d6 = -dotVectors(ac, c);
    const float vc = d1 * d4 - d3 * d2;
    const float vb = d5 * d2 - d1 * d6;
    const float va = d3 * d6 - d5 * d4;
    if (d1 <= 0.0f && d2 <= 0.0f) {
        closest = a;
        region = SweepContact::kVertexA;
    } else if (d3 >= 0.0f && d4 <= d3) {
        closest = b;
        region = SweepContact::kVertexB;
    } else if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f) {
        // With d1 = 4 and d3 = -12 the point lies 4 / 16 = 0.25 of the way from a to b.
        closest = a + ab * (d1 / (d1 - d3));
        region = SweepContact::kEdgeAB;
    } else if (d6 >= 0.0f && d5 <= d6) {
        closest = c;
        region = SweepContact::kVertexC;
    } else if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f) {
        closest = a + ac * (d2 / (d2 - d6));
        region = SweepContact::kEdgeAC;
    } else if (va <= 0.0f && d4 - d3 >= 0.0f && d5 - d6 >= 0.0f) {
        closest = b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
        region = SweepContact::kEdgeBC;
    } else {
        const float sum = va + vb + vc;
        // A sliver has no inside: its first corner stands for it.
        const float inv = sum != 0.0f ? 1.0f / sum : 0.0f;
        closest = a + ab * (vb * inv) + ac * (vc * inv);
        region = SweepContact::kFace;
    }
    const float c2 = closest.length2();
    // Written as a negated test so that a NaN also ends here without a contact.
    if (!(c2 <= 1.0f))
        return false;
    Point3 displacement;
    // With the nearest point practically at the centre it gives no direction, so the triangle's
    // normal is used, or +z when that is zero.
    if (c2 <= 1e-6f)
        displacement = triangle.rawNormal2 > 0.0f ? triangle.rawNormal * (kRest / std::sqrt(triangle.rawNormal2))
                                                  : Point3(0.0f, 0.0f, kRest);
    else
        displacement = closest * (1.0f - kRest / std::sqrt(c2));
    out.kind = SweepContact::kEmbedded;
    out.region = region;
    out.t = 0.0f;
    out.normal = displacement;
    out.displacement = displacement;
    return true;
}
