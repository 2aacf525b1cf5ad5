// The shape record of triggers, portals, occluders, reflectors, colliders,
// value-field nodes and lights. Sizes by type, in the shape's own space:
//   box       size1, size2, size3 = full extents in x, y, z, centred on the origin
//   cylinder  size1 = radius, size2 = height: z in [0, height]
//   sphere    size1 = radius, centred on the origin
//   pyramid   size1 = base side, size2 = height: apex at the origin, base at z = height
//   cone      size1 = base radius, size2 = height: apex at the origin, base at z = height
//   infinite  all of space; none: nothing
// Types outside 0-6 may come from data: the tests answer false, the measures 0
// and the bounds operations leave their outputs unchanged.
#pragma once

#include "Framework/Bounds3.h"
#include "Framework/Sphere.h"
#include "Framework/XForm3.h"

#include <cstdint>

enum class PrimitiveType : int32_t {
    None = 0,
    Box = 1,
    Cylinder = 2,
    Sphere = 3,
    Pyramid = 4,
    Cone = 5,
    Infinite = 6,
};

struct Primitive {
    PrimitiveType type = PrimitiveType::None;
    float size1 = 0.0f, size2 = 0.0f, size3 = 0.0f;
    XForm3 transform;   // its position row is the shape's origin

    void clear()
    {
        type = PrimitiveType::None;
        size1 = size2 = size3 = 0.0f;
    }

    float getVolume() const;
    // A size measure for the value field.
    float getSpan() const;

    void getLocalBounds(Bounds3& out) const;
    // The local box through the transform; the empty box for none.
    void getWorldBounds(Bounds3& out) const;
    // A sphere enclosing the local shape; empty for none.
    void getLocalBoundSphere(BoundSphere& out) const;
    // The local sphere with its centre through the transform; the radius is not scaled.
    void getBoundSphere(BoundSphere& out) const;

    bool containsLocalPoint(const Point3& p) const;
    // Distance from a local point to the nearest face, positive inside; 0 for
    // pyramids and cones, which have no depth, and 1e30 for infinite.
    float getInsideDepth(const Point3& p) const;
    // True when a sphere (local centre, radius) touches the shape; conservative
    // near the edges of pyramids and cones.
    bool intersectsLocalSphere(const Point3& centre, float radius) const;
    bool intersectsSphere(const Point3& worldCentre, float radius) const;
};

static_assert(sizeof(Primitive) == 80);
