// Ray tests against collision triangles: the tolerant ray-triangle test with its grazing
// edge tests, and the packed vertex normals that collision meshes store.
#pragma once

#include "Framework/Point3.h"

#include <cstdint>

// A packed normal: byte 0 is not read; bytes 1, 2 and 3 give x, y and z as byte x 2/255 - 1.
Point3 unpackNormal(const uint8_t packed[4]);

// The three vertex normals blended with weights (1 - u - v, u, v), normalised.
Point3 interpolateNormal(const Point3& n0, const Point3& n1, const Point3& n2, float u, float v);

// The closest approach of the ray o + w d (d unit, w >= 0) to the segment a + s (b - a),
// s in [0, 1]: true when the squared distance there is at most `limit`. w and s are written
// in any case.
bool raySegmentClosest(const Point3& o, const Point3& d, const Point3& a, const Point3& b, float limit, float& w,
                       float& s);

// The ray o + t d (d unit) against triangle a, b, c, hit only from the side its normal
// (b - a) x (c - a) faces. A ray almost in the triangle's plane hits when it passes within
// sqrt(grazing) of an edge. On a hit, t >= 0 and the weights u (of b) and v (of c) in [0, 1].
bool rayTriangleTolerant(const Point3& o, const Point3& d, const Point3& a, const Point3& b, const Point3& c,
                         float grazing, float& t, float& u, float& v);
