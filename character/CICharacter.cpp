#include "character/CICharacter.h"

#include "Framework/Cone.h"
#include "Framework/Intersect.h"
#include "character/ChContactGeometry.h"
#include "character/ChData.h"
#include "character/CharacterBase.h"

#include <cmath>

namespace {

bool selected(uint32_t mask, uint32_t required, uint32_t excluded)
{
    return (mask & required) != 0 && (mask & excluded) == 0;
}

// The unit vector from `from` to `to`; (1, 0, 0) when they are within 0.001.
Point3 unitFrom(const Point3& from, const Point3& to)
{
    const Point3 d = to - from;
    const float len = d.length();
    if (len <= 0.001f)
        return Point3(1.0f, 0.0f, 0.0f);
    return Point3(d.x / len, d.y / len, d.z / len);
}

Point3 horizontalUnitFrom(const Point3& from, const Point3& to, float& distance)
{
    const float dx = to.x - from.x, dy = to.y - from.y;
    distance = std::sqrt(dx * dx + dy * dy);
    if (distance <= 0.001f)
        return Point3(1.0f, 0.0f, 0.0f);
    return Point3(dx / distance, dy / distance, 0.0f);
}

bool verticalRangesOverlap(float z1, float h1, float z2, float h2)
{
    return z1 - h1 <= z2 + h2 && z1 + h1 >= z2 - h2;
}

} // namespace

CICharacter::CICharacter(CharacterBase& owner) : WCollisionInfo(&owner.getTransform()), owner_(owner)
{
    kind_ = kSubclass;
}

bool CICharacter::queryUnit(float& unit) const
{
    if (!owner_.getData())
        return false;
    const float s = owner_.getMasterScale();
    if (!(s > 0.001f))
        return false;
    unit = std::fabs(s - 1.0f) >= 0.001f ? s : 1.0f;
    return true;
}

void CICharacter::toLocal(const Point3& world, float unit, Point3& out) const
{
    transform_->mulInversePoint(world, out);
    if (unit != 1.0f)
        out.scale(1.0f / unit);
}

void CICharacter::localBound(float unit, Point3& centre, float& radius) const
{
    // The bound is kept in world units about the position: bring it to the query's units.
    centre = localCentre_;
    radius = boundingRadius_;
    if (unit != 1.0f) {
        centre.scale(1.0f / unit);
        radius /= unit;
    }
}

void CICharacter::toWorld(const Point3& local, float unit, Point3& out) const
{
    transform_->transformPoint(local * unit, out);
}

bool CICharacter::testSphere(const Point3& centre, float radius, Point3& outNormal, Point3& outPoint,
                             Point3& outPush, uint32_t* outIndex, uint32_t sphereMask)
{
    float unit;
    if (!queryUnit(unit))
        return false;
    Point3 c, bc;
    float br;
    toLocal(centre, unit, c);
    const float r = radius / unit;
    localBound(unit, bc, br);
    if ((c - bc).length2() > (r + br) * (r + br))
        return false;
    const auto defs = owner_.getData()->getCollisionSpheres();
    int best = -1;
    float bestDepth = 0.0f;
    Point3 bestCentre;
    for (size_t i = 0; i < defs.size(); ++i) {
        if ((defs[i].mask & sphereMask) == 0)
            continue;
        Point3 p;
        owner_.getSphereLocalCentre(int(i), p);
        const float depth = r + defs[i].radius - (c - p).length();
        if (depth > bestDepth) {
            bestDepth = depth;
            best = int(i);
            bestCentre = p;
        }
    }
    if (best < 0)
        return false;
    const Point3 normal = unitFrom(bestCentre, c);
    transform_->mulVec(normal, outNormal);
    toWorld(bestCentre + normal * defs[size_t(best)].radius, unit, outPoint);
    transform_->mulVec(normal * (bestDepth * unit), outPush);
    if (outIndex)
        *outIndex = uint32_t(best);
    return true;
}

bool CICharacter::testOrientedBox(const Point3& centre, const Point3& halfExtents, const XForm3& axes,
                                  Point3& outNormal, Point3& outPoint, Point3& outPush, uint32_t* outIndex,
                                  uint32_t sphereMask)
{
    float unit;
    if (!queryUnit(unit))
        return false;
    Point3 c, bc;
    float br;
    toLocal(centre, unit, c);
    const Point3 half = halfExtents * (1.0f / unit);
    localBound(unit, bc, br);
    // The half extents' length covers the corners; the largest one alone would not.
    const float reach = half.length() + br;
    if ((c - bc).length2() > reach * reach)
        return false;
    Point3 axis[3];
    for (int k = 0; k < 3; ++k)
        transform_->mulInverseVec(axes.row[k], axis[k]);
    const auto defs = owner_.getData()->getCollisionSpheres();
    int best = -1;
    float bestPush2 = 0.0f;
    Point3 bestOffset, bestPoint;
    for (size_t i = 0; i < defs.size(); ++i) {
        if ((defs[i].mask & sphereMask) == 0)
            continue;
        Point3 p;
        owner_.getSphereLocalCentre(int(i), p);
        const Point3 d = p - c;
        const Point3 offset(dotVectors(d, axis[0]), dotVectors(d, axis[1]), dotVectors(d, axis[2]));
        SphereBoxContact contact;
        if (!sphereAgainstBox(offset, half, defs[i].radius, contact))
            continue;
        const float push2 = contact.push.length2();
        if (push2 > bestPush2) {
            bestPush2 = push2;
            best = int(i);
            bestOffset = offset;
            bestPoint = contact.point;
        }
    }
    if (best < 0)
        return false;
    // Box frame -> character space -> world.
    const Point3 inBox = unitFrom(bestOffset, bestPoint);
    const Point3 normal = axis[0] * inBox.x + axis[1] * inBox.y + axis[2] * inBox.z;
    const Point3 point = c + axis[0] * bestPoint.x + axis[1] * bestPoint.y + axis[2] * bestPoint.z;
    transform_->mulVec(normal, outNormal);
    toWorld(point, unit, outPoint);
    outPush = outNormal * -(unit * std::sqrt(bestPush2));
    if (outIndex)
        *outIndex = uint32_t(best);
    return true;
}

bool CICharacter::testCapsule(const Point3& centre, float radius, float halfHeight, Point3& outNormal,
                              Point3& outPoint, Point3& outPush, uint32_t* outSurface)
{
    float unit;
    if (!queryUnit(unit))
        return false;
    Point3 own;
    owner_.getCollisionCentre(own);
    if (owner_.getCollisionShape() == 1) {
        Point3 half;
        owner_.getScaledBoxExtents(half);
        const XForm3& t = *transform_;
        return cylinderBoxContact(centre, own, radius, halfHeight, half, t.row[0], t.row[1], outNormal, outPoint,
                                  outPush, outSurface);
    }
    const float ownRadius = owner_.getScaledHorizontalRadius(), ownHalf = owner_.getScaledVerticalRadius();
    if (!verticalRangesOverlap(centre.z, halfHeight, own.z, ownHalf))
        return false;
    float distance;
    const Point3 normal = horizontalUnitFrom(own, centre, distance);
    const float sum = radius + ownRadius;
    if (distance > sum)
        return false;
    outNormal = normal;
    // As the body's contract has it: one unit out along the normal, at the centre's height.
    outPoint = own + normal;
    outPush = normal * (sum - distance);
    if (outSurface)
        *outSurface = 0;
    return true;
}

bool CICharacter::testCharacter(const Point3& boxCentre, const Point3& boxHalfExtents, const XForm3& boxAxes,
                                Point3& outNormal, Point3& outPoint, Point3& outPush, uint32_t* outSurface)
{
    float unit;
    if (!queryUnit(unit))
        return false;
    Point3 own;
    owner_.getCollisionCentre(own);
    if (owner_.getCollisionShape() != 1) {
        if (!cylinderBoxContact(own, boxCentre, owner_.getScaledHorizontalRadius(), owner_.getScaledVerticalRadius(),
                                boxHalfExtents, boxAxes.row[0], boxAxes.row[1], outNormal, outPoint, outPush,
                                outSurface))
            return false;
        outNormal.negate();
        outPush.negate();
        return true;
    }
    Point3 half;
    owner_.getScaledBoxExtents(half);
    if (!verticalRangesOverlap(boxCentre.z, boxHalfExtents.z, own.z, half.z))
        return false;
    const float sum = std::fmax(half.x, half.y) + std::fmax(boxHalfExtents.x, boxHalfExtents.y);
    float distance;
    const Point3 normal = horizontalUnitFrom(own, boxCentre, distance);
    if (distance > sum)
        return false;
    outNormal = normal;
    outPoint = own + normal;
    outPush = normal * (sum - distance);
    if (outSurface)
        *outSurface = 0;
    return true;
}

bool CICharacter::testCone(const Point3& apex, const Point3& axis, float halfAngle, float length, int* outIndex,
                           uint32_t sphereMask)
{
    float unit;
    if (!queryUnit(unit) || !(halfAngle > 0.0f && halfAngle <= 1.5707964f))
        return false;
    Cone cone;
    cone.set(apex, axis, length, halfAngle);
    Point3 bc;
    getWorldCentre(bc);
    if (!cone.intersectsSphere(bc, boundingRadius_))
        return false;
    owner_.updateSphereCentres();
    const auto defs = owner_.getData()->getCollisionSpheres();
    const Point3* spheres = owner_.getSpheres();
    for (size_t i = 0; spheres && i < defs.size(); ++i) {
        if ((defs[i].mask & sphereMask) == 0 || !cone.intersectsSphere(spheres[i], spheres[i].w))
            continue;
        if (outIndex)
            *outIndex = int(i);
        return true;
    }
    return false;
}

bool CICharacter::rayTest(const Point3& origin, const Point3& dir, float maxDistance, float* outDistance,
                          Point3* outNormal, uint32_t* outIndex, uint32_t required, uint32_t excluded,
                          bool stopAtFirst)
{
    return sweepSphereTest(origin, dir, 0.0f, maxDistance, outDistance, nullptr, outNormal, outIndex, required,
                           excluded, stopAtFirst);
}

bool CICharacter::sweepSphereTest(const Point3& origin, const Point3& dir, float radius, float maxDistance,
                                  float* outDistance, Point3* outCentre, Point3* outNormal, uint32_t* outIndex,
                                  uint32_t required, uint32_t excluded, bool stopAtFirst)
{
    float unit;
    if (!queryUnit(unit))
        return false;
    Point3 o, d, bc;
    float br;
    toLocal(origin, unit, o);
    transform_->mulInverseVec(dir, d);
    const float r = radius / unit, reach = maxDistance / unit;
    localBound(unit, bc, br);
    if (!rayIntersectsSphere(o, d, bc, (r + br) * (r + br)))
        return false;
    const auto defs = owner_.getData()->getCollisionSpheres();
    int best = -1;
    float bestT = reach;
    Point3 bestCentre;
    for (size_t i = 0; i < defs.size(); ++i) {
        if (!selected(defs[i].mask, required, excluded))
            continue;
        Point3 p;
        owner_.getSphereLocalCentre(int(i), p);
        float t;
        if (!sphereSweepHitsSphereAt(o, d, r, p, defs[i].radius, t) || t > reach || (best >= 0 && t >= bestT))
            continue;
        bestT = t;
        best = int(i);
        bestCentre = p;
        if (stopAtFirst)
            break;
    }
    if (best < 0)
        return false;
    const Point3 at = o + d * bestT;
    if (outDistance)
        *outDistance = bestT * unit;
    if (outCentre)
        toWorld(at, unit, *outCentre);
    if (outNormal)
        transform_->mulVec(unitFrom(bestCentre, at), *outNormal);
    if (outIndex)
        *outIndex = uint32_t(best);
    return true;
}
