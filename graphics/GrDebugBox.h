// A debug box: a square pyramid of five points in one ARGB colour, its base of side s
// centred on the origin in the plane z = 0 and its apex at (0, 0, s). Drawn as one line
// strip under a transform, with a temporary standard material of vertex colours.
#pragma once

#include "Framework/Point3.h"
#include "Framework/XForm3.h"

#include <cstdint>

class GrDebugBox {
public:
    // Base corners (-s/2, -s/2), (s/2, -s/2), (s/2, s/2), (-s/2, s/2), then the apex.
    void init(float size, uint32_t argb);
    // On top: drawn over everything (ZCompAlways) without writing depth; otherwise both
    // are cleared. Nothing is drawn while the standard-material effect is missing.
    void draw(const XForm3& transform, bool onTop) const;

    const Point3& point(int i) const { return points_[i]; }
    uint32_t color(int i) const { return colors_[i]; }

private:
    Point3 points_[5];
    uint32_t colors_[5] = {};
};
