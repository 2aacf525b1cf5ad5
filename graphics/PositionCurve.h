// A polyline in time with its arc length, built from an animation's positions of one node:
// the character system moves a character along it.
#pragma once

#include "Framework/Point3.h"

#include <memory>

class PositionCurve {
public:
    struct Segment {
        float endTime;       // a phase in [0, 1]; the first segment starts at 0
        float length;        // path length from the curve's start to this segment's end
        float speed;         // segment length / duration
        float inverseSpeed;  // duration / segment length
    };

    // Room for exactly `capacity` segments, none added yet.
    explicit PositionCurve(int capacity);

    // Appends the segment from the previous end time to t, moving from `from` to `to`. t
    // within 0.001 of 1 counts as 1. A duration below 0.0001 gives speed and inverse speed 0,
    // and so does a segment of no length. A full curve ignores further points.
    void addPoint(float t, const Point3& from, const Point3& to);

    int getSegmentCount() const { return count_; }
    int getCapacity() const { return capacity_; }
    const Segment& getSegment(int i) const { return segments_[i]; }

private:
    std::unique_ptr<Segment[]> segments_;
    int capacity_;
    int count_ = 0;
};
