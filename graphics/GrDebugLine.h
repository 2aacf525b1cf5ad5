// A debug line: two points and one ARGB colour, drawn as one line of the device's
// immediate batch (position and diffuse colour) in whatever state is current.
#pragma once

#include "Framework/Point3.h"

#include <cstdint>

class GrDebugLine {
public:
    void init(const Point3& from, const Point3& to, uint32_t argb);
    void draw() const;

    const Point3& from() const { return from_; }
    const Point3& to() const { return to_; }
    uint32_t color() const { return argb_; }

private:
    Point3 from_;
    Point3 to_;
    uint32_t argb_ = 0;
};
