// Geometric queries on the math records: rays against spheres, boxes and
// planes; closest points on segments, lines and triangles; moving spheres
// against planes, points, edges and triangles; separating-axis box tests; 2D
// circle tests. Every threshold is absolute. Outputs are written only where a
// function says so; pointer outputs may be null.
#pragma once

#include "Framework/Bounds3.h"
#include "Framework/OrientedBox.h"
#include "Framework/Plane.h"
#include "Framework/Point2.h"
#include "Framework/Point3.h"

#include <cmath>

// --- Rays, spheres and boxes ---------------------------------------------

// Solves |origin + t dir - centre|^2 = radius2 for a unit dir: 0, 1 or 2 roots,
// the smaller in t1. A single root is written to both outputs.
inline int raySphereRoots(const Point3& centre, const Point3& origin, float radius2, const Point3& dir,
                          float* t1, float* t2)
{
    const Point3 oc = origin - centre;
    const float b = 2.0f * dotVectors(oc, dir);
    const float disc = b * b - 4.0f * (oc.length2() - radius2);
    if (disc < 0.0f)
        return 0;
    if (disc == 0.0f) {
        if (t1) *t1 = -b * 0.5f;
        if (t2) *t2 = -b * 0.5f;
        return 1;
    }
    const float root = std::sqrt(disc);
    if (t1) *t1 = (-b - root) * 0.5f;
    if (t2) *t2 = (root - b) * 0.5f;
    return 2;
}

// True when the ray from origin along a unit dir meets the sphere; an origin
// inside always does.
inline bool rayIntersectsSphere(const Point3& origin, const Point3& dir, const Point3& centre, float radius2)
{
    const Point3 v = centre - origin;
    const float d2 = v.length2();
    if (d2 <= radius2)
        return true;
    const float a = dotVectors(v, dir);
    return a >= 0.0f && radius2 >= d2 - a * a;
}

// As rayIntersectsSphere; t = 0 from inside, else the distance to the entry point.
inline bool rayIntersectsSphereAt(const Point3& origin, const Point3& dir, const Point3& centre, float radius2,
                                  float& t)
{
    const Point3 v = centre - origin;
    const float d2 = v.length2();
    if (d2 <= radius2) {
        t = 0.0f;
        return true;
    }
    const float a = dotVectors(v, dir);
    const float perp2 = d2 - a * a;
    if (a < 0.0f || radius2 < perp2)
        return false;
    t = a - std::sqrt(radius2 - perp2);
    return true;
}

// A sphere of radius r1 moving along dir against one of radius r2.
inline bool sphereSweepHitsSphere(const Point3& origin, const Point3& dir, float r1, const Point3& centre, float r2)
{
    return rayIntersectsSphere(origin, dir, centre, (r1 + r2) * (r1 + r2));
}

inline bool sphereSweepHitsSphereAt(const Point3& origin, const Point3& dir, float r1, const Point3& centre,
                                    float r2, float& t)
{
    return rayIntersectsSphereAt(origin, dir, centre, (r1 + r2) * (r1 + r2), t);
}

// True when the distance exceeds r1 + r2, decided without square roots.
inline bool areSpheresApart(float r1Squared, float r2Squared, float distance2)
{
    const float e = distance2 - r1Squared - r2Squared;
    return e > 0.0f && e * e * 0.25f > r1Squared * r2Squared;
}

inline bool boxIntersectsSphere(const Bounds3& box, const Point3& centre, float radius2)
{
    float d2 = 0.0f;
    const float c[3] = {centre.x, centre.y, centre.z};
    const float lo[3] = {box.min.x, box.min.y, box.min.z};
    const float hi[3] = {box.max.x, box.max.y, box.max.z};
    for (int i = 0; i < 3; ++i) {
        const float out = c[i] < lo[i] ? lo[i] - c[i] : (c[i] > hi[i] ? c[i] - hi[i] : 0.0f);
        d2 += out * out;
    }
    return d2 <= radius2;
}

// A ray (origin relative to the box centre) against a box of half-extents h:
// the distance in units of dir's length, 0 from inside, or -1 for a miss. The
// normal is that of the face hit (from inside: the nearest face's).
float rayHitsBox(const Point3& half, const Point3& origin, const Point3& dir, Point3* normal);
float rayHitsAlignedBox(const Point3& centre, const Point3& half, const Point3& origin, const Point3& dir,
                        Point3* normal);

// The line origin + t dir against a plane: false when dir is parallel (exactly).
inline bool rayPlaneIntersect(const Point3& planePoint, const Point3& planeNormal, const Point3& origin,
                              const Point3& dir, float& t)
{
    const float den = dotVectors(dir, planeNormal);
    if (den == 0.0f)
        return false;
    t = dotVectors(planePoint - origin, planeNormal) / den;
    return true;
}

// --- Segments, lines and triangles -----------------------------------------

// Squared distance from the origin to segment a-b, and the closest point's
// parameter in [0, 1]. A segment shorter than sqrt(0.001) counts as point a.
float segmentDistance2ToOrigin(const Point3& a, const Point3& b, float& t);
// The point of segment a-b closest to p (fourth float 0); returns its parameter.
float closestPointOnSegment(const Point3& a, const Point3& b, const Point3& p, Point3& out);
// Lines p1 + s d1 and p2 + t d2: the parameters of their closest points, t
// exact when d2 has unit length. False for (nearly) parallel lines.
bool closestParamsOfLines(const Point3& p1, const Point3& d1, const Point3& p2, const Point3& d2, float& s,
                          float& t);
bool closestPointsOfLines(const Point3& p1, const Point3& d1, const Point3& p2, const Point3& d2, float& s,
                          float& t, Point3* c1, Point3* c2);
// Closest points c1 = p1 + s (q1 - p1), c2 = p2 + t (q2 - p2) of two segments,
// s and t in [0, 1]; returns their squared distance.
float closestPointsOfSegments(const Point3& p1, const Point3& q1, const Point3& p2, const Point3& q2, float& s,
                              float& t, Point3& c1, Point3& c2);
void closestPointOnTriangle(const Point3& p, const Point3& a, const Point3& b, const Point3& c, Point3& out);

// For a point in the triangle's plane: inside or on the border.
inline bool pointInTriangle(const Point3& p, const Point3& a, const Point3& b, const Point3& c)
{
    const Point3 pa = a - p, pb = b - p, pc = c - p;
    const Point3 u = cross(pb, pc);
    if (dotVectors(u, cross(pc, pa)) < 0.0f)
        return false;
    return dotVectors(u, cross(pa, pb)) >= 0.0f;
}

bool triangleWithinRadius(const Point3& a, const Point3& b, const Point3& c, const Point3& p, float r);

// The ray origin + t dir, t >= 0, against triangle a, b, c from either side, border
// included; false for a miss or a ray parallel to the plane (zero determinant). One pass
// over the edges and the determinant, the weights tested against the determinant on its own
// side, so the only division is the hit's distance.
inline bool rayHitsTriangle(const Point3& origin, const Point3& dir, const Point3& a, const Point3& b,
                            const Point3& c, float& t)
{
    const Point3 e1 = b - a, e2 = c - a;
    const Point3 p = cross(dir, e2);
    const float det = dotVectors(e1, p);
    const Point3 s = origin - a;
    const float u = dotVectors(s, p);
    float along;
    if (det > 0.0f) {
        if (u < 0.0f || u > det)
            return false;
        const Point3 q = cross(s, e1);
        const float v = dotVectors(dir, q);
        along = dotVectors(e2, q);
        if (v < 0.0f || u + v > det || along < 0.0f)
            return false;
    } else if (det < 0.0f) {
        // Seen from behind: every test with the determinant's sign turned.
        if (u > 0.0f || u < det)
            return false;
        const Point3 q = cross(s, e1);
        const float v = dotVectors(dir, q);
        along = dotVectors(e2, q);
        if (v > 0.0f || u + v < det || along > 0.0f)
            return false;
    } else {
        return false;
    }
    t = along / det;
    return true;
}

// --- Moving spheres ---------------------------------------------------------

// A sphere moving by a displacement against a plane {n, d}: the touch point on
// the plane and the fraction t in [0, 1] of the displacement. A sphere already
// touching gives t = 0 and the foot of its centre.
bool sweepSpherePlane(const Point3& centre, float radius, const Point3& displacement, const Plane& plane,
                      Point3& point, float& t);
// A sphere moving along a unit dir (invDistance = 1 / the travel distance)
// against a point: the centre at contact and the fraction travelled. A sphere
// already holding the point gives fraction 0 and the point moved back by the
// radius towards the centre (along fallbackNormal when the two coincide).
bool sweepSpherePoint(const Point3& centre, float radius, const Point3& dir, float invDistance, const Point3& point,
                      const Point3& fallbackNormal, Point3& contactCentre, float& fraction);
// A sphere moving by motion (unit direction dir) against the segment a-b. A
// centre already within the radius of the segment gives fraction 0 and the
// nearest segment point pushed out to the radius (along fallbackNormal when the
// centre lies on the edge).
bool sweepSphereEdge(const Point3& centre, float radius, const Point3& motion, const Point3& dir, const Point3& a,
                     const Point3& b, const Point3& fallbackNormal, Point3& contactCentre, float& fraction);
// A sphere moving along a unit dir over distance against triangle a, b, c: the
// distance to the first contact, the centre there and an (unnormalised) normal.
// Faces smaller than minArea are left to their edges and vertices.
bool sweepSphereTriangle(const Point3& centre, const Point3& dir, float radius, float distance, float invDistance,
                         const Point3& a, const Point3& b, const Point3& c, float& outDistance,
                         Point3& outCentre, Point3* outNormal, float minArea);

// --- Boxes -----------------------------------------------------------------

// Separating-axis test of an axis-aligned box against an oriented box; with
// facesOnly the nine edge axes are skipped (a cheaper test that may report
// overlaps the full one rejects).
bool boxIntersectsOrientedBox(const Point3& centre, const Point3& half, const OrientedBox& box, bool facesOnly);
// Two oriented boxes: on overlap the normal from a towards b, a contact point
// and the depth along the normal.
bool orientedBoxesCollide(const OrientedBox& a, const OrientedBox& b, Point3* normal, Point3* contact,
                          float* depth);

// --- 2D ----------------------------------------------------------------------

// The triangle in either winding against a circle.
bool circleHitsTriangle2D(const Point2& a, const Point2& b, const Point2& c, const Point2& centre, float radius);
// The same for a counter-clockwise triangle.
bool circleTouchesTriangle2D(const Point2& a, const Point2& b, const Point2& c, const Point2& centre,
                             float radius);
