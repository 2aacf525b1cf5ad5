/*
 * Answers geometric queries for collision: rays against boxes, closest points, moving spheres,
 * overlapping boxes, and circles against flat triangles. The triangle sweep is built from the
 * plane, point and edge sweeps, tried in that order, and the oriented-box test uses the closest
 * points of two lines to place an edge contact. No state is kept between calls. The ray, sweep and
 * box tests write their outputs only on a hit, so a caller must look at the result first.
 */
#include "Framework/Intersect.h"

#include <cfloat>

namespace {

inline float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

inline float component(const Point3& p, int i) { return i == 0 ? p.x : (i == 1 ? p.y : p.z); }

inline void setComponent(Point3& p, int i, float v)
{
    if (i == 0) p.x = v; else if (i == 1) p.y = v; else p.z = v;
}

// The nearest parameter of the sphere moving from centre by motion against the
// infinite cylinder of the radius around the line a + s e; false when there is none.
bool cylinderRoot(const Point3& centre, float radius, const Point3& motion, const Point3& a, const Point3& e,
                  float e2, float& root)
{
    const Point3 d = centre - a;
    const Point3 dPerp = d - e * (dotVectors(d, e) / e2);
    const Point3 mPerp = motion - e * (dotVectors(motion, e) / e2);
    const float qa = mPerp.length2();
    // Motion along the line does not change the distance to it, and qa is a divisor below.
    if (std::fabs(qa) <= 1e-6f)
        return false;
    const float qb = 2.0f * dotVectors(dPerp, mPerp);
    const float qc = dPerp.length2() - radius * radius;
    const float disc = qb * qb - 4.0f * qa * qc;
    if (disc < 0.0f)
        return false;
    // The smaller root is the entry. It can be negative or above 1, which the caller has to check.
    root = (-qb - std::sqrt(disc)) / (2.0f * qa);
    return true;
}

} // namespace

// Returns the hit distance in units of dir's length, 0 for an origin inside the box and -1 for a
// miss. With half extents of 1, an origin at x = -3 and dir (1, 0, 0), t is (-1 + 3) / 1 = 2.
float rayHitsBox(const Point3& half, const Point3& origin, const Point3& dir, Point3* normal)
{
    const float h[3] = {half.x, half.y, half.z};
    const float o[3] = {origin.x, origin.y, origin.z};
    const float d[3] = {dir.x, dir.y, dir.z};

    if (std::fabs(o[0]) <= h[0] && std::fabs(o[1]) <= h[1] && std::fabs(o[2]) <= h[2]) {
        if (normal) {
            // Inside the box the normal is that of the nearest face, found by the smallest margin.
            const float m[3] = {h[0] - std::fabs(o[0]), h[1] - std::fabs(o[1]), h[2] - std::fabs(o[2])};
            const int axis = (m[0] < m[1] && m[0] < m[2]) ? 0 : (m[1] < m[2] ? 1 : 2);
            *normal = Point3();
            setComponent(*normal, axis, o[axis] < 0.0f ? -1.0f : 1.0f);
        }
        return 0.0f;
    }

    float best = FLT_MAX;
    int bestAxis = -1;
    float bestSign = 0.0f;
    for (int i = 0; i < 3; ++i) {
        float t, sign;
        // Only a face that the origin lies outside of, with the ray heading towards it, can be the
        // entry, so each axis offers at most one. The 0.0001 limit also keeps the division away
        // from zero.
        if (d[i] > 0.0001f && o[i] < -h[i]) {
            t = (-h[i] - o[i]) / d[i];
            sign = -1.0f;
        } else if (d[i] < -0.0001f && o[i] > h[i]) {
            t = (h[i] - o[i]) / d[i];
            sign = 1.0f;
        } else {
            continue;
        }
        if (!(t < best))
            continue;
        const int j = (i + 1) % 3, k = (i + 2) % 3;
        // The point on the face's plane must lie within the box's extent on the other two axes.
        if (std::fabs(o[j] + t * d[j]) <= h[j] && std::fabs(o[k] + t * d[k]) <= h[k]) {
            best = t;
            bestAxis = i;
            bestSign = sign;
        }
    }
    if (bestAxis < 0)
        return -1.0f;
    if (normal) {
        *normal = Point3();
        setComponent(*normal, bestAxis, bestSign);
    }
    return best;
}

float rayHitsAlignedBox(const Point3& centre, const Point3& half, const Point3& origin, const Point3& dir,
                        Point3* normal)
{
    // The shift puts the box's centre at the origin, as rayHitsBox expects; the direction needs no
    // change.
    return rayHitsBox(half, origin - centre, dir, normal);
}

float segmentDistance2ToOrigin(const Point3& a, const Point3& b, float& t)
{
    const Point3 e = b - a;
    const float e2 = e.length2();
    // A segment shorter than about 0.03 counts as the point a, which avoids dividing by a tiny
    // length.
    if (e2 < 0.001f) {
        t = 0.0f;
        return a.length2();
    }
    // For a = (-1, 2, 0) and b = (3, 2, 0), t is 4 / 16 = 0.25, the nearest point is (0, 2, 0) and
    // the result is 4.
    t = clamp01(-dotVectors(a, e) / e2);
    return (a + e * t).length2();
}

float closestPointOnSegment(const Point3& a, const Point3& b, const Point3& p, Point3& out)
{
    const Point3 e = b - a;
    const float proj = dotVectors(e, p - a);
    // A segment of zero length gives a projection of 0 and leaves here, so the division below does
    // not see a zero e2.
    if (proj <= 0.0f) {
        out = Point3(a.x, a.y, a.z);
        return 0.0f;
    }
    const float e2 = e.length2();
    if (proj >= e2) {
        out = Point3(b.x, b.y, b.z);
        return 1.0f;
    }
    const float t = proj / e2;
    out = a + e * t;
    return t;
}

bool closestParamsOfLines(const Point3& p1, const Point3& d1, const Point3& p2, const Point3& d2, float& s,
                          float& t)
{
    const Point3 c = cross(d1, d2);
    // Parallel lines have no single closest pair, and their cross product has almost no length.
    if (c.length2() < 1e-6f)
        return false;
    // Line 1 against the plane through line 2 that contains the common perpendicular.
    float sl;
    if (!rayPlaneIntersect(p2, cross(c, d2), p1, d1, sl))
        return false;
    s = sl;
    // There is no division by the squared length of d2, so t measures along d2 correctly only when
    // d2 is a unit vector.
    t = dotVectors(p1 + d1 * sl - p2, d2);
    return true;
}

bool closestPointsOfLines(const Point3& p1, const Point3& d1, const Point3& p2, const Point3& d2, float& s,
                          float& t, Point3* c1, Point3* c2)
{
    if (!closestParamsOfLines(p1, d1, p2, d2, s, t))
        return false;
    if (c1)
        *c1 = p1 + d1 * s;
    if (c2)
        *c2 = p2 + d2 * t;
    return true;
}

// Returns the squared distance. Segments of almost no length are treated as points first, because
// a and e are divisors later.
float closestPointsOfSegments(const Point3& p1, const Point3& q1, const Point3& p2, const Point3& q2, float& s,
                              float& t, Point3& c1, Point3& c2)
{
    const Point3 d1 = q1 - p1, d2 = q2 - p2, r = p1 - p2;
    const float a = d1.length2(), e = d2.length2(), f = dotVectors(d2, r);
    if (a <= 1e-6f && e <= 1e-6f) {
        s = t = 0.0f;
    } else if (a <= 1e-6f) {
        s = 0.0f;
        t = clamp01(f / e);
    } else {
        const float c = dotVectors(d1, r);
        if (e <= 1e-6f) {
            t = 0.0f;
            s = clamp01(-c / a);
        } else {
            const float b = dotVectors(d1, d2);
            const float denom = a * e - b * b;
            // For nearly parallel segments many pairs are equally close, so s starts at 0 and t
            // follows from it.
            s = denom > 1e-6f ? clamp01((b * f - c * e) / denom) : 0.0f;
            t = (b * s + f) / e;
            // When t leaves its range it is fixed at that end and s is solved again for that end
            // point. From (0,0,0)-(4,0,0) to (1,1,0)-(1,3,0), t comes out as -0.5 and becomes 0,
            // and s is 4 / 16 = 0.25.
            if (t < 0.0f) {
                t = 0.0f;
                s = clamp01(-c / a);
            } else if (t > 1.0f) {
                t = 1.0f;
                s = clamp01((b - c) / a);
            }
        }
    }
    c1 = p1 + d1 * s;
    c2 = p2 + d2 * t;
    return c1.distFrom2(c2);
}

// Finds which region of the triangle p lies over: a corner, an edge or the face. The tests return
// as soon as one fits, and the face formula at the end relies on all of them having failed.
void closestPointOnTriangle(const Point3& p, const Point3& a, const Point3& b, const Point3& c, Point3& out)
{
    const Point3 ab = b - a, ac = c - a, ap = p - a;
    const float d1 = dotVectors(ab, ap), d2 = dotVectors(ac, ap);
    if (d1 <= 0.0f && d2 <= 0.0f) {
        out = Point3(a.x, a.y, a.z);
        return;
    }
    const Point3 bp = p - b;
    const float d3 = dotVectors(ab, bp), d4 = dotVectors(ac, bp);
    if (d3 >= 0.0f && d4 <= d3) {
        out = Point3(b.x, b.y, b.z);
        return;
    }
    // vc, vb and va are the unscaled weights of c, b and a; one that is not positive puts p on or
    // beyond the edge opposite that corner.
    const float vc = d1 * d4 - d3 * d2;
    if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f) {
        out = a + ab * (d1 / (d1 - d3));
        return;
    }
    const Point3 cp = p - c;
    const float d5 = dotVectors(ab, cp), d6 = dotVectors(ac, cp);
    if (d6 >= 0.0f && d5 <= d6) {
        out = Point3(c.x, c.y, c.z);
        return;
    }
    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f) {
        out = a + ac * (d2 / (d2 - d6));
        return;
    }
    const float va = d3 * d6 - d5 * d4;
    if (va <= 0.0f && (d4 - d3) >= 0.0f && (d5 - d6) >= 0.0f) {
        out = b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
        return;
    }
    // For a = (0,0,0), b = (4,0,0), c = (0,4,0) and p = (1,1,5), va is 128 and vb and vc are 64,
    // so b and c weigh 0.25 each and the result is (1, 1, 0).
    const float denom = 1.0f / (va + vb + vc);
    out = a + ab * (vb * denom) + ac * (vc * denom);
}

bool triangleWithinRadius(const Point3& a, const Point3& b, const Point3& c, const Point3& p, float r)
{
    Point3 q;
    closestPointOnTriangle(p, a, b, c, q);
    return q.distFrom2(p) <= r * r;
}

bool sweepSpherePlane(const Point3& centre, float radius, const Point3& displacement, const Plane& plane,
                      Point3& point, float& t)
{
    // A signed distance, which requires the plane's normal to be a unit vector.
    const float dist = dotVectors(plane.n, centre) + plane.d;
    if (std::fabs(dist) <= radius) {
        t = 0.0f;
        point = centre - plane.n * dist;
        return true;
    }
    const float den = dotVectors(plane.n, displacement);
    // The same sign means the sphere moves away; a product of zero covers motion parallel to the
    // plane, which would divide by zero below.
    if (dist * den >= 0.0f)
        return false;
    // The centre stops one radius short of the plane on its own side. With dist 5, radius 1 and
    // den -8, tt is (1 - 5) / -8 = 0.5.
    const float side = dist > 0.0f ? radius : -radius;
    const float tt = (side - dist) / den;
    if (tt < 0.0f || tt > 1.0f)
        return false;
    t = tt;
    point = centre + displacement * tt - plane.n * side;
    return true;
}

bool sweepSpherePoint(const Point3& centre, float radius, const Point3& dir, float invDistance, const Point3& point,
                      const Point3& fallbackNormal, Point3& contactCentre, float& fraction)
{
    const Point3 v = point - centre;
    const float d2 = v.length2();
    const float r2 = radius * radius;
    // The sphere already covers the point, so its centre is pushed straight away until the surface
    // just touches. When centre and point nearly coincide there is no direction to push in, and
    // the fallback normal gives one.
    if (d2 <= r2) {
        fraction = 0.0f;
        if (d2 <= 1e-6f)
            contactCentre = point + fallbackNormal * radius;
        else
            contactCentre = point - v * (radius * fastInvSqrt(d2));
        return true;
    }
    // dir must be a unit vector, so that proj is the distance along the path to the spot nearest
    // the point.
    const float proj = dotVectors(v, dir);
    if (proj < 0.0f)
        return false;
    const float perp2 = d2 - proj * proj;
    if (perp2 > r2)
        return false;
    // The centre stops before that nearest spot by the other leg of a right triangle. With proj
    // 10, radius 5 and the point 3 off the path, travel is 10 - 4 = 6; on a sweep of 12 the
    // fraction is 0.5.
    const float travel = proj - std::sqrt(r2 - perp2);
    const float f = travel * invDistance;
    if (f < 0.0f || f > 1.0f)
        return false;
    fraction = f;
    contactCentre = centre + dir * travel;
    return true;
}

bool sweepSphereEdge(const Point3& centre, float radius, const Point3& motion, const Point3& dir, const Point3& a,
                     const Point3& b, const Point3& fallbackNormal, Point3& contactCentre, float& fraction)
{
    const Point3 e = b - a;
    const float e2 = e.length2();
    // A point-like edge is left to the vertex tests.
    if (e2 <= 1e-12f)
        return false;
    // u and t are scaled by e2, so the segment runs from 0 to e2. A centre that starts and ends
    // beyond the same end is dropped here, since only the vertex test can find a contact there.
    const float u = dotVectors(e, centre - a);
    const float t = dotVectors(e, motion);
    if ((u < 0.0f && u + t < 0.0f) || (u > e2 && u + t > e2))
        return false;

    const Point3 closest = a + e * (u / e2);
    const Point3 offset = centre - closest;
    const float dist2 = offset.length2();
    if (dist2 <= radius * radius) {
        // Already touching the line: a contact only when within the segment.
        if (u < 0.0f || u > e2)
            return false;
        fraction = 0.0f;
        if (dist2 <= 1e-6f)
            contactCentre = closest + fallbackNormal * radius;
        else
            contactCentre = closest + offset * (radius * fastInvSqrt(dist2));
        return true;
    }

    float root;
    if (!cylinderRoot(centre, radius, motion, a, e, e2, root) || root < 0.0f || root > 1.0f)
        return false;
    const Point3 moved = centre + motion * root;
    // The cylinder has no ends, so a contact beyond either end of the segment is refused.
    const float along = dotVectors(moved - a, e);
    if (along < 0.0f || along > e2)
        return false;
    fraction = root;
    contactCentre = moved;
    return true;
}

// Takes a unit dir, with invDistance as the reciprocal of distance. The normal is a unit vector
// for a face contact only; for a vertex or an edge its length varies, so a caller that needs a
// unit vector must normalise it.
bool sweepSphereTriangle(const Point3& centre, const Point3& dir, float radius, float distance, float invDistance,
                         const Point3& a, const Point3& b, const Point3& c, float& outDistance,
                         Point3& outCentre, Point3* outNormal, float minArea)
{
    const Point3 n = cross(b - a, c - a);
    const float n2 = n.length2();
    // The length of n is twice the area, so this drops triangles of area up to 0.001.
    if (n2 <= 4e-6f)
        return false;
    Plane plane;
    plane.n = n * fastInvSqrt(n2);
    plane.d = -dotVectors(plane.n, a);
    const Point3 motion = dir * distance;
    // The side the sphere starts on: the normal of a face contact faces it.
    Point3 facing = plane.n;
    if (plane.distanceTo(centre) < 0.0f)
        facing = -facing;

    // A triangle smaller than minArea skips the face test but can still be hit at its vertices and
    // edges.
    if (std::sqrt(n2) * 0.5f >= minArea) {
        Point3 point;
        float t;
        // The triangle lies in the plane, so nothing on it can be touched before the plane is. A
        // face hit is therefore the earliest and returns at once.
        if (sweepSpherePlane(centre, radius, motion, plane, point, t) && pointInTriangle(point, a, b, c)) {
            if (outNormal)
                *outNormal = facing;
            outCentre = point + facing * radius;
            outDistance = t * distance;
            return true;
        }
    }

    // Vertices and edges compete for the shortest distance. The comparison is strict, so a vertex
    // keeps a tie with an edge that is tested later.
    float best = FLT_MAX;
    bool hit = false;
    const Point3* const vertices[3] = {&a, &b, &c};
    for (const Point3* v : vertices) {
        Point3 contact;
        float fraction;
        if (sweepSpherePoint(centre, radius, dir, invDistance, *v, facing, contact, fraction)
            && fraction * distance < best) {
            best = fraction * distance;
            outCentre = contact;
            if (outNormal)
                *outNormal = contact - *v;
            hit = true;
        }
    }
    const Point3* const edges[3][2] = {{&a, &b}, {&a, &c}, {&b, &c}};
    for (const auto& edge : edges) {
        Point3 contact;
        float fraction;
        const Point3& e0 = *edge[0];
        const Point3& e1 = *edge[1];
        if (sweepSphereEdge(centre, radius, motion, dir, e0, e1, facing, contact, fraction)
            && fraction * distance < best) {
            best = fraction * distance;
            outCentre = contact;
            if (outNormal) {
                // The double cross product keeps the part of the offset at right angles to the
                // edge, scaled by the edge's squared length. An edge (2,0,0) and an offset (1,1,0)
                // give (0,4,0).
                const Point3 e = e1 - e0;
                *outNormal = cross(e, cross(contact - e0, e));
            }
            hit = true;
        }
    }
    if (hit)
        outDistance = best;
    return hit;
}

// Looks for an axis on which the projections of the two boxes are apart; one is enough to return
// false.
bool boxIntersectsOrientedBox(const Point3& centre, const Point3& half, const OrientedBox& box, bool facesOnly)
{
    // R[i][j] = component i of the oriented box's axis j: its axes in the box's frame.
    float r[3][3], absR[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            r[i][j] = component(box.axis[j], i);
            // The small addition widens the projections, so that rounding on nearly parallel
            // edges, whose cross product almost vanishes, does not pass for a gap.
            absR[i][j] = std::fabs(r[i][j]) + 0.001f;
        }
    const float a[3] = {half.x, half.y, half.z};
    const float* const b = box.halfExtent;
    const Point3 dp = box.centre - centre;
    const float d[3] = {dp.x, dp.y, dp.z};

    for (int i = 0; i < 3; ++i) {
        const float rb = b[0] * absR[i][0] + b[1] * absR[i][1] + b[2] * absR[i][2];
        if (std::fabs(d[i]) > a[i] + rb)
            return false;
    }
    for (int j = 0; j < 3; ++j) {
        const float ra = a[0] * absR[0][j] + a[1] * absR[1][j] + a[2] * absR[2][j];
        const float dist = d[0] * r[0][j] + d[1] * r[1][j] + d[2] * r[2][j];
        if (std::fabs(dist) > ra + b[j])
            return false;
    }
    // After the six face axes the answer may still be true for boxes that only an edge axis would
    // separate, in return for nine fewer tests.
    if (facesOnly)
        return true;
    for (int i = 0; i < 3; ++i) {
        const int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
        for (int j = 0; j < 3; ++j) {
            const int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            // The axis is the cross product of the first box's axis i and the oriented box's axis
            // j, so neither of those two axes adds to the projected size.
            const float ra = a[i1] * absR[i2][j] + a[i2] * absR[i1][j];
            const float rb = b[j1] * absR[i][j2] + b[j2] * absR[i][j1];
            const float dist = d[i2] * r[i1][j] - d[i1] * r[i2][j];
            if (std::fabs(dist) > ra + rb)
                return false;
        }
    }
    return true;
}

// Tests the same fifteen axes, but also remembers the one with the least overlap, which supplies
// the normal, the depth and the kind of contact.
bool orientedBoxesCollide(const OrientedBox& a, const OrientedBox& b, Point3* normal, Point3* contact,
                          float* depth)
{
    Point3 sa[3], sb[3];
    for (int i = 0; i < 3; ++i) {
        sa[i] = a.axis[i] * a.halfExtent[i];
        sb[i] = b.axis[i] * b.halfExtent[i];
    }
    const Point3 d = b.centre - a.centre;

    // The overlap of the two boxes' projections on an axis, in units of its length.
    const auto overlapOn = [&](const Point3& axis) {
        // Half widths of 1 and 1 with centres 1.5 apart give 0.5; a negative result is a gap.
        float r = -std::fabs(dotVectors(d, axis));
        for (int k = 0; k < 3; ++k)
            r += std::fabs(dotVectors(sa[k], axis)) + std::fabs(dotVectors(sb[k], axis));
        return r;
    };

    // kind 0: a face of a (index i), 1: a face of b (index j), 2: edges i of a and j of b.
    int kind = 0, bestI = 0, bestJ = 0;
    Point3 bestAxis;
    float bestOverlap = FLT_MAX;      // along the axis, in the axis's length units
    float bestSquared = FLT_MAX;      // squared overlap along the unit axis
    for (int k = 0; k < 6; ++k) {
        const Point3& axis = k < 3 ? a.axis[k] : b.axis[k - 3];
        const float overlap = overlapOn(axis);
        if (overlap < 0.0f)
            return false;
        // The overlap is squared without dividing by a length here, which relies on the box axes
        // being unit vectors.
        if (overlap < bestOverlap) {
            bestOverlap = overlap;
            bestSquared = overlap * overlap;
            bestAxis = axis;
            kind = k < 3 ? 0 : 1;
            bestI = bestJ = k % 3;
        }
    }
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            const Point3 c = cross(a.axis[i], b.axis[j]);
            const float c2 = c.length2();
            // Nearly parallel edges give an axis too short to measure along.
            if (c2 < 1e-6f)
                continue;
            const float overlap = overlapOn(c);
            if (overlap < 0.0f)
                return false;
            // c is not a unit vector, so the squared overlap is divided by its squared length to
            // compare with the faces. An overlap of 0.2 with c2 = 0.25 gives 0.16, a depth of 0.4.
            // On a tie the earlier axis stays.
            if (overlap * overlap / c2 < bestSquared) {
                bestSquared = overlap * overlap / c2;
                bestOverlap = overlap;
                bestAxis = c;
                kind = 2;
                bestI = i;
                bestJ = j;
            }
        }
    }

    const float axis2 = bestAxis.length2();
    Point3 n = axis2 < 1e-6f ? Point3(1.0f, 0.0f, 0.0f) : bestAxis * fastInvSqrt(axis2);
    // The normal points from a towards b, and the choice of contact vertices below depends on
    // that.
    if (dotVectors(n, d) < 0.0f)
        n = -n;
    const float axisLength = axis2 < 1e-6f ? 1.0f : std::sqrt(axis2);

    Point3 point;
    if (kind == 0) {
        // The vertex of b deepest towards a.
        point = b.centre;
        for (int k = 0; k < 3; ++k)
            point = dotVectors(sb[k], n) > 0.0f ? point - sb[k] : point + sb[k];
    } else if (kind == 1) {
        // The vertex of a deepest towards b.
        point = a.centre;
        for (int k = 0; k < 3; ++k)
            point = dotVectors(sa[k], n) > 0.0f ? point + sa[k] : point - sa[k];
    } else {
        // The edges taking part, as lines; the contact is the midpoint of their closest points.
        Point3 pa = a.centre, pb = b.centre;
        // The axis of the edge itself is left out, so pa and pb end at the middle of their edges,
        // which is enough to define the lines.
        for (int k = 0; k < 3; ++k) {
            if (k != bestI)
                pa = dotVectors(sa[k], n) > 0.0f ? pa + sa[k] : pa - sa[k];
            if (k != bestJ)
                pb = dotVectors(sb[k], n) > 0.0f ? pb - sb[k] : pb + sb[k];
        }
        float s, t;
        Point3 ca, cb;
        if (!closestPointsOfLines(pa, a.axis[bestI], pb, b.axis[bestJ], s, t, &ca, &cb))
            return false;
        point = (ca + cb) * 0.5f;
    }

    if (normal)
        *normal = n;
    if (contact)
        *contact = point;
    // bestOverlap is still in units of the unscaled axis, so dividing by its length gives the real
    // depth.
    if (depth)
        *depth = bestOverlap / axisLength;
    return true;
}

// Tries the corners, then the inside, then the edges. The corners must come first because the edge
// loop skips centres that project beyond an edge's ends.
bool circleTouchesTriangle2D(const Point2& a, const Point2& b, const Point2& c, const Point2& centre,
                             float radius)
{
    const float r2 = radius * radius;
    const Point2 v[3] = {a, b, c};
    for (const Point2& p : v) {
        const float dx = p.x - centre.x, dy = p.y - centre.y;
        if (dx * dx + dy * dy <= r2)
            return true;
    }
    bool inside = true;
    for (int k = 0; k < 3; ++k) {
        const Point2& p0 = v[k];
        const Point2& p1 = v[(k + 1) % 3];
        const float ex = p1.x - p0.x, ey = p1.y - p0.y;
        const float cx = centre.x - p0.x, cy = centre.y - p0.y;
        // A centre to the right of an edge is outside, which holds only for corners in
        // counter-clockwise order; circleHitsTriangle2D arranges that order.
        if (ex * cy - ey * cx < 0.0f)
            inside = false;
    }
    if (inside)
        return true;
    for (int k = 0; k < 3; ++k) {
        const Point2& p0 = v[k];
        const Point2& p1 = v[(k + 1) % 3];
        const float ex = p1.x - p0.x, ey = p1.y - p0.y;
        const float cx = centre.x - p0.x, cy = centre.y - p0.y;
        const float e2 = ex * ex + ey * ey;
        const float proj = ex * cx + ey * cy;
        // This also skips an edge of zero length before the division by e2.
        if (proj <= 0.0f || proj >= e2)
            continue;
        // By Pythagoras, the squared distance to the corner less the squared part along the edge.
        // For the edge (0,0)-(4,0) and centre (1,-2) that is 5 - 16 / 16 = 4, so a radius of 2
        // just touches.
        if (cx * cx + cy * cy - proj * proj / e2 <= r2)
            return true;
    }
    return false;
}

bool circleHitsTriangle2D(const Point2& a, const Point2& b, const Point2& c, const Point2& centre, float radius)
{
    // Twice the signed area; when it is negative the corners run clockwise, and swapping b and c
    // reverses them.
    const float turn = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    if (turn < 0.0f)
        return circleTouchesTriangle2D(a, c, b, centre, radius);
    return circleTouchesTriangle2D(a, b, c, centre, radius);
}
