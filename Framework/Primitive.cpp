/*
 * Computes measures, bounds and containment for simple shapes by switching on the type, which
 * decides what the three sizes mean. The work is done in the shape's own space: world bounds start
 * from the local ones and go out through the transform, while a world sphere's centre comes in
 * through the inverse and goes to the local test. Sphere tests grow the shape by the radius and
 * test the centre as a point, so pyramids and cones reuse the point-test helpers. Volume and span
 * ignore the transform.
 */
#include "Framework/Primitive.h"

#include <algorithm>
#include <cmath>

namespace {

// These are finite, and the extent squared (1e26) still fits a float, so an infinite shape's box
// and sphere can go through ordinary arithmetic.
constexpr float kInfiniteVolume = 1e30f;
constexpr float kInfiniteSpan = 1e10f;
constexpr float kInfiniteExtent = 1e13f;
constexpr float kInfiniteDepth = 1e30f;

// The smallest sphere around the apex (the origin) and a circle of radius
// baseRadius at z = height: the base's own sphere when that reaches the apex,
// else the sphere through apex and rim.
void coneBoundSphere(float baseRadius, float height, BoundSphere& out)
{
    // This branch also takes a zero height, which would otherwise be a division by zero below.
    if (baseRadius >= std::fabs(height)) {
        out.set(0.0f, 0.0f, height, baseRadius);
        return;
    }
    // The centre on the axis that is equally far from apex and rim. For radius 2 and height 4, c =
    // 20 / 8 = 2.5, and the rim is sqrt(1.5 * 1.5 + 2 * 2) = 2.5 away.
    const float c = (height * height + baseRadius * baseRadius) / (2.0f * height);
    out.set(0.0f, 0.0f, c, std::fabs(c));
}

bool pyramidContains(float side, float height, const Point3& p)
{
    if (p.z < 0.0f || p.z > height)
        return false;
    // The half-width grows linearly from 0 at the apex to side / 2 at the base: side 4 and height
    // 10 give 1 at z = 5. A height of 0.001 or less skips the division and keeps the full
    // half-width.
    float w = side * 0.5f;
    if (height > 0.001f)
        w *= p.z / height;
    return std::fabs(p.x) <= w && std::fabs(p.y) <= w;
}

bool coneContains(float radius, float height, const Point3& p)
{
    if (p.z < 0.0f || p.z > height)
        return false;
    const float r = height > 0.001f ? radius * p.z / height : radius;
    return p.x * p.x + p.y * p.y <= r * r;
}

bool cylinderTouchesSphere(float radius, float height, const Point3& c, float r)
{
    // Tests the centre against the cylinder grown by r at the side and both ends. The grown rim
    // stays square, so the answer near it errs towards true.
    return -r <= c.z && c.z <= height + r && c.x * c.x + c.y * c.y <= (radius + r) * (radius + r);
}

} // namespace

float Primitive::getVolume() const
{
    switch (type) {
    case PrimitiveType::Box: return size1 * size2 * size3;
    case PrimitiveType::Cylinder: return kPi * size1 * size1 * size2;
    case PrimitiveType::Sphere: return 4.1887903f * size1 * size1 * size1;
    case PrimitiveType::Pyramid: return size1 * size1 * size2 * 0.33333334f;
    case PrimitiveType::Cone: return 1.0471976f * size1 * size1 * size2;
    case PrimitiveType::Infinite: return kInfiniteVolume;
    default: return 0.0f;
    }
}

float Primitive::getSpan() const
{
    switch (type) {
    case PrimitiveType::Box: return std::min(size2, 2.0f * size1);
    case PrimitiveType::Cylinder: return std::min(size2, 2.0f * size1);
    case PrimitiveType::Sphere: return 2.0f * size1;
    // size1 is already the full base side here, whereas the cone's is a radius and has to be
    // doubled.
    case PrimitiveType::Pyramid: return std::min(size1, size2);
    case PrimitiveType::Cone: return std::min(2.0f * size1, size2);
    case PrimitiveType::Infinite: return kInfiniteSpan;
    default: return 0.0f;
    }
}

void Primitive::getLocalBounds(Bounds3& out) const
{
    switch (type) {
    case PrimitiveType::None:
        setEmptyBounds(out);
        break;
    case PrimitiveType::Box:
        out.max = Point3(size1 * 0.5f, size2 * 0.5f, size3 * 0.5f);
        out.min = -out.max;
        break;
    case PrimitiveType::Cylinder:
    case PrimitiveType::Cone:
        out.min = Point3(-size1, -size1, 0.0f);
        out.max = Point3(size1, size1, size2);
        break;
    case PrimitiveType::Sphere:
        out.max = Point3(size1, size1, size1);
        out.min = -out.max;
        break;
    case PrimitiveType::Pyramid:
        out.min = Point3(-size1 * 0.5f, -size1 * 0.5f, 0.0f);
        out.max = Point3(size1 * 0.5f, size1 * 0.5f, size2);
        break;
    case PrimitiveType::Infinite:
        out.max = Point3(kInfiniteExtent, kInfiniteExtent, kInfiniteExtent);
        out.min = -out.max;
        break;
    default:
        break;
    }
}

void Primitive::getWorldBounds(Bounds3& out) const
{
    switch (type) {
    case PrimitiveType::None:
        setEmptyBounds(out);
        return;
    // These are the types for which getLocalBounds fills in a real box. A new type needs a case in
    // both methods; if added only here, it would transform a box that was never set.
    case PrimitiveType::Box:
    case PrimitiveType::Cylinder:
    case PrimitiveType::Sphere:
    case PrimitiveType::Pyramid:
    case PrimitiveType::Cone:
    case PrimitiveType::Infinite: {
        Bounds3 local;
        getLocalBounds(local);
        transform.transformBounds(local, out);
        // The position row is added to both corners as a separate step after transformBounds.
        out.min.add(transform.row[3]);
        out.max.add(transform.row[3]);
        return;
    }
    default:
        return;
    }
}

void Primitive::getLocalBoundSphere(BoundSphere& out) const
{
    switch (type) {
    case PrimitiveType::None:
        out.set(0.0f, 0.0f, 0.0f, -1.0f);
        break;
    case PrimitiveType::Box:
        out.set(0.0f, 0.0f, 0.0f, std::sqrt(size1 * size1 + size2 * size2 + size3 * size3) * 0.5f);
        break;
    case PrimitiveType::Cylinder: {
        // Centred at mid-height, the sphere reaches both rims: radius 3 and height 8 give h = 4
        // and a sphere radius of 5.
        const float h = size2 * 0.5f;
        out.set(0.0f, 0.0f, h, std::sqrt(size1 * size1 + h * h));
        break;
    }
    case PrimitiveType::Sphere:
        out.set(0.0f, 0.0f, 0.0f, size1);
        break;
    case PrimitiveType::Pyramid:
        // Half the base's diagonal, side * sqrt(2) / 2, is the radius of the circle through the
        // base corners, so a sphere enclosing that circle and the apex encloses the pyramid.
        coneBoundSphere(size1 * 0.70710677f, size2, out);
        break;
    case PrimitiveType::Cone:
        coneBoundSphere(size1, size2, out);
        break;
    case PrimitiveType::Infinite:
        out.set(0.0f, 0.0f, 0.0f, kInfiniteExtent);
        break;
    default:
        break;
    }
}

void Primitive::getBoundSphere(BoundSphere& out) const
{
    // The unsigned cast turns negative types into large values, so one comparison rejects both
    // ends. Without this return, an unknown type would have the caller's old centre moved by the
    // transform.
    if (static_cast<uint32_t>(type) > static_cast<uint32_t>(PrimitiveType::Infinite))
        return;
    getLocalBoundSphere(out);
    Point3 c;
    transform.transformPoint(out.getCentre(), c);
    out.x = c.x; out.y = c.y; out.z = c.z;
}

bool Primitive::containsLocalPoint(const Point3& p) const
{
    switch (type) {
    case PrimitiveType::Box:
        return std::fabs(p.x) <= size1 * 0.5f && std::fabs(p.y) <= size2 * 0.5f && std::fabs(p.z) <= size3 * 0.5f;
    case PrimitiveType::Cylinder:
        return 0.0f <= p.z && p.z <= size2 && p.x * p.x + p.y * p.y <= size1 * size1;
    case PrimitiveType::Sphere:
        return p.length2() <= size1 * size1;
    case PrimitiveType::Pyramid:
        return pyramidContains(size1, size2, p);
    case PrimitiveType::Cone:
        return coneContains(size1, size2, p);
    case PrimitiveType::Infinite:
        return true;
    default:
        return false;
    }
}

float Primitive::getInsideDepth(const Point3& p) const
{
    switch (type) {
    case PrimitiveType::Box:
        // The box is centred on the origin on all three axes.
        return std::min({size1 * 0.5f - std::fabs(p.x), size2 * 0.5f - std::fabs(p.y),
                         size3 * 0.5f - std::fabs(p.z)});
    case PrimitiveType::Cylinder:
        // The least of the distances to the side, the base and the top: radius 5, height 10 and p
        // = (1, 0, 3) give min(4, 3, 7) = 3. Outside, the result is negative, by the largest
        // overshoot.
        return std::min(size1 - std::sqrt(p.x * p.x + p.y * p.y), std::min(p.z, size2 - p.z));
    case PrimitiveType::Sphere:
        return size1 - p.length();
    case PrimitiveType::Infinite:
        return kInfiniteDepth;
    default:
        return 0.0f;
    }
}

bool Primitive::intersectsLocalSphere(const Point3& c, float r) const
{
    switch (type) {
    case PrimitiveType::Box:
        return std::fabs(c.x) <= r + size1 * 0.5f && std::fabs(c.y) <= r + size2 * 0.5f
            && std::fabs(c.z) <= r + size3 * 0.5f;
    case PrimitiveType::Cylinder:
        return cylinderTouchesSphere(size1, size2, c, r);
    case PrimitiveType::Sphere:
        return c.length2() <= (size1 + r) * (size1 + r);
    case PrimitiveType::Pyramid: {
        const float halfSide = size1 * 0.5f;
        // The general case divides by both halfSide and size2, so flat or needle-thin pyramids are
        // tested as an upright cylinder around the base corners, grown by r.
        if (size2 < 0.001f || halfSide < 0.001f) {
            const float reach = r + 1.4142135f * halfSide;
            return -r <= c.z && c.z <= size2 + r && c.x * c.x + c.y * c.y <= reach * reach;
        }
        // The pyramid grown by r: each face moves out by r, so the apex moves back
        // by r over the sine of the face's angle to the axis, and the base out by r.
        const float back = r * std::sqrt(size2 * size2 + halfSide * halfSide) / halfSide;
        // With halfSide 3, size2 4 and r 1, back is 5 / 3 and the height 6.667; scaling the side
        // by height / size2 keeps the slope and gives 10. Adding back to c.z puts the grown apex
        // at the origin, where pyramidContains expects it.
        const float height = size2 + back + r;
        return pyramidContains(size1 * height / size2, height, Point3(c.x, c.y, c.z + back));
    }
    case PrimitiveType::Cone: {
        if (size2 < 0.001f || size1 < 0.001f)
            return cylinderTouchesSphere(size1, size2, c, r);
        // Same growth as for the pyramid, with the base radius in place of the half side: radius
        // 3, height 4 and r 1 give a cone of radius 5 and height 6.667.
        const float back = r * std::sqrt(size1 * size1 + size2 * size2) / size1;
        const float height = size2 + back + r;
        return coneContains(size1 * height / size2, height, Point3(c.x, c.y, c.z + back));
    }
    case PrimitiveType::Infinite:
        return true;
    default:
        return false;
    }
}

bool Primitive::intersectsSphere(const Point3& worldCentre, float radius) const
{
    Point3 local;
    // Only the centre is converted; the radius is passed on unchanged, so it is the same distance
    // in both spaces only if the transform does not scale.
    transform.mulInversePoint(worldCentre, local);
    return intersectsLocalSphere(local, radius);
}
