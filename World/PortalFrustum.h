// The frustum through which the sector visibility pass sees a sector: a view frustum, and
// whether it is the camera's whole view (crossing parts then count as their own test, 2)
// or a portal's narrower one (crossing parts leave the test to the content, 4).
#pragma once

#include "graphics/GrFrustum.h"

class PortalFrustum {
public:
    // kOutside 0, kInside 1 or kCrossing 2.
    int classifySphere(const Point3& centre, float radius) const { return frustum.classifySphere(centre, radius); }

    GrFrustum frustum;
    bool fullView = false;
};
