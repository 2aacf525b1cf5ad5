// The blend of two poses (a rotation and a position each) that the mover's full-transform
// blend and the pose code share: prepared once, evaluated at any parameter. The rotation
// runs along the fast interpolation from A's quaternion to B's as they stand; a caller that
// wants the shorter arc negates one of them first when their dot product is negative.
#pragma once

#include "Framework/Point3.h"
#include "Framework/Quat.h"

struct ChMoverTransformLerp {
    Point3 start;
    Point3 delta;
    QuatSlerp rotation;

    void set(const QuatXForm& a, const QuatXForm& b)
    {
        start = a.position;
        delta = b.position - a.position;
        rotation.setFast(a.rotation, b.rotation);
    }

    // The pose at t; the position's fourth float is 0.
    QuatXForm& evaluate(float t, QuatXForm& out) const
    {
        out.rotation = rotation.evaluate(t);
        out.position.set(start.x + t * delta.x, start.y + t * delta.y, start.z + t * delta.z);
        out.position.w = 0.0f;
        return out;
    }
};
