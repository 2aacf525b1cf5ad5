/*
 * Fills a fixed array in call order; each segment takes its start time and running length from the
 * one before, so points must come in ascending time.
 */
#include "graphics/PositionCurve.h"

#include <cmath>

PositionCurve::PositionCurve(int capacity)
    : segments_(std::make_unique<Segment[]>(size_t(capacity > 0 ? capacity : 0))), capacity_(capacity > 0 ? capacity : 0)
{
}

void PositionCurve::addPoint(float t, const Point3& from, const Point3& to)
{
    if (count_ >= capacity_)
        return;
    if (std::fabs(t - 1.0f) < 0.001f)
        t = 1.0f;
    const float length = (to - from).length();
    const Segment* previous = count_ > 0 ? &segments_[count_ - 1] : nullptr;
    Segment& s = segments_[count_];
    s.length = (previous ? previous->length : 0.0f) + length;
    const float duration = t - (previous ? previous->endTime : 0.0f);  // the first starts at 0
    // A time that goes back also fails this test. Length 2 from 0.5 to 0.75 gives duration 0.25,
    // speed 8 and inverse speed 0.125.
    if (duration >= 0.0001f) {
        s.speed = length / duration;
        s.inverseSpeed = length > 0.0f ? duration / length : 0.0f;
    } else {
        s.speed = 0.0f;
        s.inverseSpeed = 0.0f;
    }
    s.endTime = t;
    ++count_;
}
