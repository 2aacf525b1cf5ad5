// Axis-aligned boxes and rectangles.
#pragma once

#include "Framework/Point2.h"
#include "Framework/Point3.h"

// The empty box's bounds (float bit patterns 0x7EFFFFFF and 0xFEFFFFFF): growing
// it by a point gives that point's box.
inline constexpr float kEmptyBoundsMin = 1.7014117e38f;
inline constexpr float kEmptyBoundsMax = -1.7014117e38f;

struct Bounds3 {
    Point3 min, max;

    void addPoint(const Point3& p) { min.setMin(p); max.setMax(p); }

    Point3 getCentre() const { return (min + max) * 0.5f; }
    Point3 getHalfSize() const { return (max - min) * 0.5f; }

    // Moves min and max away from the centre by a factor.
    void scaleAboutCentre(float factor)
    {
        const Point3 c = getCentre();
        const Point3 h = (max - c) * factor;
        point3Sub(c, h, min);
        point3Add(c, h, max);
    }

    // out = p clamped into the box per axis.
    Point3& clampPoint(const Point3& p, Point3& out) const
    {
        out.x = clampToRange(p.x, min.x, max.x);
        out.y = clampToRange(p.y, min.y, max.y);
        out.z = clampToRange(p.z, min.z, max.z);
        return out;
    }
};

static_assert(sizeof(Bounds3) == 32);

// The empty box, with fourth floats 0.
inline void setEmptyBounds(Bounds3& b)
{
    b.min = Point3(kEmptyBoundsMin, kEmptyBoundsMin, kEmptyBoundsMin);
    b.max = Point3(kEmptyBoundsMax, kEmptyBoundsMax, kEmptyBoundsMax);
}

struct Bounds2 {
    float minX, minY, maxX, maxY;

    // The rectangle spanned by a and b; on equal values b supplies the max.
    void setFromPoints(const Point2& a, const Point2& b)
    {
        if (a.x > b.x) { minX = b.x; maxX = a.x; } else { minX = a.x; maxX = b.x; }
        if (a.y > b.y) { minY = b.y; maxY = a.y; } else { minY = a.y; maxY = b.y; }
    }

    void addPoint(const Point2& p)
    {
        minX = p.x < minX ? p.x : minX;
        minY = p.y < minY ? p.y : minY;
        maxX = p.x > maxX ? p.x : maxX;
        maxY = p.y > maxY ? p.y : maxY;
    }

    bool containsPoint(const Point2& p) const
    {
        return minX <= p.x && p.x <= maxX && minY <= p.y && p.y <= maxY;
    }

    // True when the squared distance from the circle's centre to the rectangle
    // is below the squared radius (strictly).
    bool intersectsCircle(float cx, float cy, float radius2) const
    {
        const float dx = cx < minX ? minX - cx : (cx > maxX ? cx - maxX : 0.0f);
        const float dy = cy < minY ? minY - cy : (cy > maxY ? cy - maxY : 0.0f);
        return dx * dx + dy * dy < radius2;
    }
};

static_assert(sizeof(Bounds2) == 16);
