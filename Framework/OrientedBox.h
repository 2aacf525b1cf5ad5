// A box with its own axes: centre, three unit axes and three half-extents.
#pragma once

#include "Framework/Point3.h"

struct OrientedBox {
    Point3 centre;
    Point3 axis[3];
    float halfExtent[3] = {0.0f, 0.0f, 0.0f};
};
