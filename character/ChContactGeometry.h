// Contact geometry of the character's collision and the mover's passes: an upright cylinder
// against a box that turns about z only, and the unit-sphere tests of the scene pass, where
// the character's ellipsoid is scaled into a unit sphere.
#pragma once

#include "Framework/Point3.h"

#include <cstdint>

// The cylinder at `centre` (radius, half height) against the box at `boxCentre` with half
// extents and its X and Y axes. On contact: the unit normal out of the box toward the
// cylinder, the box's point closest to the cylinder's axis, the push that moves the
// cylinder out, word 0.
bool cylinderBoxContact(const Point3& centre, const Point3& boxCentre, float radius, float halfHeight,
                        const Point3& boxHalf, const Point3& boxX, const Point3& boxY, Point3& outNormal,
                        Point3& outClosest, Point3& outPush, uint32_t* outWord);

// What a unit-sphere test found.
struct SweepContact {
    static constexpr int kNone = 0, kSwept = 1, kEmbedded = 2;
    // Regions of the triangle (A, B, C its first, second and third corner).
    static constexpr int kFace = 1, kEdgeAB = 2, kEdgeAC = 3, kEdgeBC = 4, kVertexA = 5, kVertexB = 6,
                         kVertexC = 7;

    int kind = kNone;
    int region = 0;
    float t = 0.0f;        // share of the motion at the contact; 0 when embedded
    Point3 normal;         // from the contact toward the centre, not always of unit length
    Point3 displacement;   // the centre's move to the contact, pulled back off the surface
};

// A triangle in unit-sphere space, relative to the sphere's start centre.
struct EllipsoidTriangle {
    Point3 a, b, c;
    Point3 n;              // unit plane normal (zero for a degenerate triangle)
    float d = 0.0f;        // n . p + d = 0 on the plane
    Point3 rawNormal;      // (b - a) x (c - a)
    float rawNormal2 = 0.0f;

    void set(const Point3& pa, const Point3& pb, const Point3& pc);
    // The point lies within the triangle's prism (the triangle must not be a sliver).
    bool containsPoint(const Point3& point) const;
};

// The unit sphere at the origin moving along v (direction `dir`, length `length`) against
// the triangle: the earliest contact of the face, its edges or corners, or the overlap at
// the start.
bool sweepUnitSphereTriangle(const Point3& v, const Point3& dir, float length, float invLength,
                             const EllipsoidTriangle& triangle, SweepContact& out);
// The same against one edge from p1 to p2, and against one corner; the normal is left to
// the caller.
bool sweepUnitSphereEdge(const Point3& p1, const Point3& p2, const Point3& v, const Point3& dir,
                         const EllipsoidTriangle& triangle, SweepContact& out);
bool sweepUnitSphereVertex(const Point3& p, const Point3& dir, float length, const EllipsoidTriangle& triangle,
                           SweepContact& out);
// The triangle's point nearest the origin by its regions; an embedded contact when the
// unit sphere there overlaps it.
bool closestPointTriangleRegion(const EllipsoidTriangle& triangle, SweepContact& out);
