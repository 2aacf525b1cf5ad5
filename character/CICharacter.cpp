/*
 * Answers collision queries against a character at two levels of detail. Sphere, oriented box,
 * cone, ray and sweep queries first try the bounding sphere, then call ready() to bring the sphere
 * centres up to date, and only then walk the character's collision spheres. Those live in two
 * arrays sharing one index: the data's definitions give the mask, the owner's spheres_ give the
 * world centre with the radius in w. Capsule and character queries leave the spheres alone and
 * treat the body as a single box (shape 1) or vertical cylinder.
 */
#include "character/CICharacter.h"

#include "Framework/Cone.h"
#include "Framework/Intersect.h"
#include "character/ChContactGeometry.h"
#include "character/ChData.h"
#include "character/CharacterBase.h"

#include <cmath>

namespace {

// One shared bit with required is enough, while one shared bit with excluded rejects. Mask 6 with
// required 2 passes when excluded is 0 and fails when it is 4; a required of 0 selects nothing.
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

// The distance is written before the short-length exit, so callers can compute a push from it even
// when the direction is the fallback.
Point3 horizontalUnitFrom(const Point3& from, const Point3& to, float& distance)
{
    const float dx = to.x - from.x, dy = to.y - from.y;
    distance = std::sqrt(dx * dx + dy * dy);
    if (distance <= 0.001f)
        return Point3(1.0f, 0.0f, 0.0f);
    return Point3(dx / distance, dy / distance, 0.0f);
}

// Each range is a centre height and a half height. Ranges that merely touch overlap: centre 0 with
// half 1 and centre 3 with half 2 meet at 1.
bool verticalRangesOverlap(float z1, float h1, float z2, float h2)
{
    return z1 - h1 <= z2 + h2 && z1 + h1 >= z2 - h2;
}

} // namespace

CICharacter::CICharacter(CharacterBase& owner) : WCollisionInfo(&owner.getTransform()), owner_(owner)
{
    // The base gets the transform's address rather than a copy, and testCapsule reads the box axes
    // through transform_ when it is called.
    kind_ = kSubclass;
}

// Must succeed before spheres_ is read. The negated comparison also turns away a NaN scale.
bool CICharacter::ready() const
{
    // A scale of 0.001 or below leaves nothing to meet.
    if (!owner_.spheres_ || !(owner_.masterScale_ > 0.001f))
        return false;
    if (!(owner_.characterFlags_ & kChfSpheresUpToDate))
        owner_.updateSphereCentres();
    return true;
}

// Reports the deepest overlap among the spheres sharing a bit with sphereMask. The outputs are
// left untouched when it returns false.
bool CICharacter::testSphere(const Point3& centre, float radius, Point3& outNormal, Point3& outPoint,
                             Point3& outPush, uint32_t* outIndex, uint32_t sphereMask)
{
    Point3 bc;
    getWorldCentre(bc);
    const float reach = radius + boundingRadius_;
    // ready() stands last so that a miss on the bounding sphere costs no update of the sphere
    // centres.
    if ((centre - bc).length2() > reach * reach || !ready())
        return false;
    const auto defs = owner_.data_->getCollisionSpheres();
    const Point3* spheres = owner_.spheres_;
    int best = -1;
    float bestDepth = 0.0f;
    for (size_t i = 0; i < defs.size(); ++i) {
        if ((defs[i].mask & sphereMask) == 0)
            continue;
        // Apart spheres need no root.
        const float sum = radius + spheres[i].w;
        const float d2 = (centre - spheres[i]).length2();
        if (!(d2 < sum * sum))
            continue;
        // Radii 1 and 2 with centres 2.5 apart give a sum of 3 and a depth of 0.5. Spheres that
        // only touch were already skipped by the strict comparison above.
        const float depth = sum - std::sqrt(d2);
        if (depth > bestDepth) {
            bestDepth = depth;
            best = int(i);
        }
    }
    if (best < 0)
        return false;
    const Point3& p = spheres[best];
    // The normal runs from the character's sphere towards the tested one, so the push moves the
    // tested sphere out. With coinciding centres it falls back to the x axis and the depth is the
    // full sum of radii.
    const Point3 normal = unitFrom(p, centre);
    outNormal = normal;
    outPoint = p + normal * p.w;
    // In the sphere array w is a radius, so it is cleared in a returned position.
    outPoint.w = 0.0f;
    outPush = normal * bestDepth;
    if (outIndex)
        *outIndex = uint32_t(best);
    return true;
}

// Works in the box's frame, where the box is axis-aligned, and converts only the winning contact
// back. The rows of axes must be perpendicular unit vectors, because the same rows serve for both
// directions and the half extents are not rescaled.
bool CICharacter::testOrientedBox(const Point3& centre, const Point3& halfExtents, const XForm3& axes,
                                  Point3& outNormal, Point3& outPoint, Point3& outPush, uint32_t* outIndex,
                                  uint32_t sphereMask)
{
    Point3 bc;
    getWorldCentre(bc);
    // The half extents' length covers the corners; the largest one alone would not.
    const float reach = halfExtents.length() + boundingRadius_;
    if ((centre - bc).length2() > reach * reach || !ready())
        return false;
    const auto defs = owner_.data_->getCollisionSpheres();
    const Point3* spheres = owner_.spheres_;
    int best = -1;
    float bestPush2 = 0.0f;
    Point3 bestOffset, bestPoint;
    for (size_t i = 0; i < defs.size(); ++i) {
        if ((defs[i].mask & sphereMask) == 0)
            continue;
        const Point3 d = spheres[i] - centre;
        const Point3 offset(dotVectors(d, axes.row[0]), dotVectors(d, axes.row[1]), dotVectors(d, axes.row[2]));
        SphereBoxContact contact;
        if (!sphereAgainstBox(offset, halfExtents, spheres[i].w, contact))
            continue;
        const float push2 = contact.push.length2();
        // Squared lengths order the pushes just as well, leaving one root for the end. A contact
        // with a zero push never wins, since the best starts at 0.
        if (push2 > bestPush2) {
            bestPush2 = push2;
            best = int(i);
            bestOffset = offset;
            bestPoint = contact.point;
        }
    }
    if (best < 0)
        return false;
    // From the box's frame to the world.
    const Point3 inBox = unitFrom(bestOffset, bestPoint);
    outNormal = axes.row[0] * inBox.x + axes.row[1] * inBox.y + axes.row[2] * inBox.z;
    outPoint = centre + axes.row[0] * bestPoint.x + axes.row[1] * bestPoint.y + axes.row[2] * bestPoint.z;
    outPoint.w = 0.0f;
    // This push points against the normal, whereas testSphere's points along it.
    outPush = outNormal * -std::sqrt(bestPush2);
    if (outIndex)
        *outIndex = uint32_t(best);
    return true;
}

// Needs no ready(), since it reads the body's overall shape and not the spheres.
bool CICharacter::testCapsule(const Point3& centre, float radius, float halfHeight, Point3& outNormal,
                              Point3& outPoint, Point3& outPush, uint32_t* outSurface)
{
    if (!owner_.getData() || !(owner_.getMasterScale() > 0.001f))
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
    // Touching counts here, with a zero push. Radii 1 and 2 at a horizontal distance of 2.5 push
    // by 0.5.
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
    if (!owner_.getData() || !(owner_.getMasterScale() > 0.001f))
        return false;
    Point3 own;
    owner_.getCollisionCentre(own);
    if (owner_.getCollisionShape() != 1) {
        if (!cylinderBoxContact(own, boxCentre, owner_.getScaledHorizontalRadius(), owner_.getScaledVerticalRadius(),
                                boxHalfExtents, boxAxes.row[0], boxAxes.row[1], outNormal, outPoint, outPush,
                                outSurface))
            return false;
        // The character's cylinder takes the first role here, which the other body has in
        // testCapsule, so the normal and push are reversed to match that method's direction.
        outNormal.negate();
        outPush.negate();
        return true;
    }
    Point3 half;
    owner_.getScaledBoxExtents(half);
    if (!verticalRangesOverlap(boxCentre.z, boxHalfExtents.z, own.z, half.z))
        return false;
    // Box against box ignores both rotations: each box becomes a cylinder as wide as its larger
    // horizontal half extent. Halves (1, 2) and (3, 1) give a sum of 5.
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

// Stops at the first matching sphere in array order, so the index is neither the nearest nor the
// deepest.
bool CICharacter::testCone(const Point3& apex, const Point3& axis, float halfAngle, float length, int* outIndex,
                           uint32_t sphereMask)
{
    if (!(halfAngle > 0.0f && halfAngle <= 1.5707964f) || !(owner_.getMasterScale() > 0.001f))
        return false;
    Cone cone;
    cone.set(apex, axis, length, halfAngle);
    Point3 bc;
    getWorldCentre(bc);
    if (!cone.intersectsSphere(bc, boundingRadius_) || !ready())
        return false;
    const auto defs = owner_.data_->getCollisionSpheres();
    const Point3* spheres = owner_.spheres_;
    for (size_t i = 0; spheres && i < defs.size(); ++i) {
        if ((defs[i].mask & sphereMask) == 0 || !cone.intersectsSphere(spheres[i], spheres[i].w))
            continue;
        if (outIndex)
            *outIndex = int(i);
        return true;
    }
    return false;
}

// A ray is a sweep of radius 0.
bool CICharacter::rayTest(const Point3& origin, const Point3& dir, float maxDistance, float* outDistance,
                          Point3* outNormal, uint32_t* outIndex, uint32_t required, uint32_t excluded,
                          bool stopAtFirst)
{
    return sweepSpheres(origin, dir, 0.0f, maxDistance, outDistance, nullptr, outNormal, outIndex, required, excluded,
                        stopAtFirst);
}

bool CICharacter::sweepSphereTest(const Point3& origin, const Point3& dir, float radius, float maxDistance,
                                  float* outDistance, Point3* outCentre, Point3* outNormal, uint32_t* outIndex,
                                  uint32_t required, uint32_t excluded, bool stopAtFirst)
{
    return sweepSpheres(origin, dir, radius, maxDistance, outDistance, outCentre, outNormal, outIndex, required,
                        excluded, stopAtFirst);
}

// Every output pointer may be null, and none is written on a miss. Distances are multiples of dir,
// so maxDistance is a true length only when dir is a unit vector.
bool CICharacter::sweepSpheres(const Point3& origin, const Point3& dir, float radius, float maxDistance,
                               float* outDistance, Point3* outCentre, Point3* outNormal, uint32_t* outIndex,
                               uint32_t required, uint32_t excluded, bool stopAtFirst) const
{
    Point3 bc;
    getWorldCentre(bc);
    if (!rayIntersectsSphere(origin, dir, bc, (radius + boundingRadius_) * (radius + boundingRadius_)) || !ready())
        return false;
    const auto defs = owner_.data_->getCollisionSpheres();
    const Point3* spheres = owner_.spheres_;
    int best = -1;
    float bestT = maxDistance;
    for (size_t i = 0; i < defs.size(); ++i) {
        if (!selected(defs[i].mask, required, excluded))
            continue;
        float t;
        // bestT starts at maxDistance but is compared only once something was hit, so a hit at
        // exactly maxDistance still counts. On equal distances the lower index stays.
        if (!sphereSweepHitsSphereAt(origin, dir, radius, spheres[i], spheres[i].w, t) || t > maxDistance
            || (best >= 0 && t >= bestT))
            continue;
        bestT = t;
        best = int(i);
        // Leaves the first hit in array order, which need not be the nearest.
        if (stopAtFirst)
            break;
    }
    if (best < 0)
        return false;
    // The swept sphere's centre at contact, not the touching point; the two coincide for a ray.
    Point3 at = origin + dir * bestT;
    at.w = 0.0f;
    if (outDistance)
        *outDistance = bestT;
    if (outCentre)
        *outCentre = at;
    if (outNormal)
        *outNormal = unitFrom(spheres[best], at);
    if (outIndex)
        *outIndex = uint32_t(best);
    return true;
}
