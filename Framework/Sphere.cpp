/*
 * Grows a bounding sphere over a point or another sphere by spanning the far sides of both and
 * sliding the centre along the line between them. Empty and contained cases are settled first, so
 * the general step divides by a non-zero distance. Both BoundSphere merges end in mergeRadii,
 * which updates the plain and the squared radius together.
 */
#include "Framework/Sphere.h"

#include <cmath>

void Sphere::addPoint(const Point3& p)
{
    if (isEmpty()) {
        x = p.x; y = p.y; z = p.z;
        radius2 = 0.0f;
        return;
    }
    const Point3 c = getCentre();
    const float d2 = c.distFrom2(p);
    if (d2 <= radius2)
        return;
    const float d = std::sqrt(d2);
    const float r = std::sqrt(radius2);
    // The new diameter runs from the old far side to p. With radius 1 at the origin and p at x =
    // 3, grown is 2 and the centre moves to x = 1, covering -1 to 3.
    const float grown = (d + r) * 0.5f;
    const Point3 moved = c + (p - c) * ((grown - r) / d);
    x = moved.x; y = moved.y; z = moved.z;
    radius2 = grown * grown;
}

void Sphere::merge(const Sphere& other)
{
    if (other.isEmpty())
        return;
    if (isEmpty()) {
        *this = other;
        return;
    }
    const Point3 c = getCentre();
    const Point3 oc = other.getCentre();
    const float d = c.distFrom(oc);
    // Nearly coincident centres give no usable direction and would make the division by d below
    // blow up, so the centre stays and the larger radius wins.
    if (d < 0.001f) {
        radius2 = std::fmax(radius2, other.radius2);
        return;
    }
    const float r = std::sqrt(radius2);
    const float ro = std::sqrt(other.radius2);
    if ((ro + d) * (ro + d) < radius2)
        return;
    if ((d + r) * (d + r) <= other.radius2) {
        *this = other;
        return;
    }
    const float grown = (ro + d + r) * 0.5f;
    // Rounding can leave grown a hair under r when other just touches from inside; the clamp keeps
    // the centre from moving backwards.
    const Point3 moved = c + (oc - c) * std::fmax(0.0f, (grown - r) / d);
    x = moved.x; y = moved.y; z = moved.z;
    radius2 = grown * grown;
}

void BoundSphere::addPoint(const Point3& p)
{
    if (isEmpty()) {
        x = p.x; y = p.y; z = p.z;
        radius2 = 0.0f;
        radius = 0.0f;
        return;
    }
    const Point3 c = getCentre();
    const float d2 = c.distFrom2(p);
    // Passing this test also means d is above zero, even for a sphere of radius 0.
    if (d2 <= radius2 + 0.001f)
        return;
    const float d = std::sqrt(d2);
    const float grown = (d + radius) * 0.5f;
    const Point3 moved = c + (p - c) * ((grown - radius) / d);
    x = moved.x; y = moved.y; z = moved.z;
    radius = grown;
    radius2 = grown * grown;
}

// Callers may bind out to this sphere's own radius: b is a copy, so the old radius stays readable
// after out is written.
void BoundSphere::mergeRadii(const Point3& otherCentre, float otherRadius2, float a, float b, float& out)
{
    const Point3 c = getCentre();
    const float d = c.distFrom(otherCentre);
    if (d < 0.001f) {
        radius2 = std::fmax(radius2, otherRadius2);
        out = std::fmax(a, b);
        return;
    }
    if ((d + a) * (d + a) < radius2) {
        out = b;
        return;
    }
    if ((d + b) * (d + b) <= otherRadius2) {
        x = otherCentre.x; y = otherCentre.y; z = otherCentre.z;
        radius2 = otherRadius2;
        out = a;
        return;
    }
    // With b = 1, a = 1 and d = 4, grown is 3 and the centre moves by 2, halfway.
    const float grown = (d + a + b) * 0.5f;
    const Point3 moved = c + (otherCentre - c) * ((grown - b) / d);
    x = moved.x; y = moved.y; z = moved.z;
    radius2 = grown * grown;
    out = grown;
}

void BoundSphere::mergeSphere(const Sphere& other)
{
    if (other.isEmpty())
        return;
    const float a = std::sqrt(other.radius2);
    if (isEmpty()) {
        set(other.x, other.y, other.z, a);
        return;
    }
    mergeRadii(other.getCentre(), other.radius2, a, radius, radius);
}

void BoundSphere::merge(const BoundSphere& other)
{
    if (other.isEmpty())
        return;
    if (isEmpty()) {
        *this = other;
        return;
    }
    mergeRadii(other.getCentre(), other.radius2, other.radius, radius, radius);
}
