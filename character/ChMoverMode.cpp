/*
 * Carries a character's step transform through one mode step: levelling plus root motion, pushing
 * out of nearby objects, and a slide along scene triangles. The three passes edit the same
 * transform in place and share the mover and character that attach stores, so attach has to run
 * first. Object and scene contacts go to script callbacks when the character has them, and a zero
 * result cancels the built-in response to that contact. Scene contacts also feed back into the
 * mover's velocity, through reportSceneContact and computeVelocity.
 */
#include "character/ChMoverMode.h"

#include "Framework/Quat.h"
#include "World/SpatialDataMgr.h"
#include "World/WCollisionInfo.h"
#include "World/WEdgeList.h"
#include "World/WorldObject.h"
#include "character/ChContactGeometry.h"
#include "character/ChData.h"
#include "character/ChMover.h"
#include "character/CharacterBase.h"
#include "graphics/RenderContent.h"
#include "parser/PInt.h"
#include "parser/PPoint3.h"

#include <cmath>

ChTypeRecord ChMoverMode::sType("ChMoverMode", "ChTypedObj", &constructChTyped<ChMoverMode>, sizeof(ChMoverMode));

namespace {

// The upright frame facing along the horizontal part of x's normal: Y = the unit
// (-x.y, x.x, 0), X = (Y.y, -Y.x, 0), Z = (0, 0, 1). The position is not written.
void setUprightFromX(const Point3& x, XForm3& out)
{
    Point3 y(-x.y, x.x, 0.0f);
    y.normalize();
    out.row[0].set(y.y, -y.x, 0.0f);
    out.row[1].set(y.x, y.y, 0.0f);
    out.row[2].set(0.0f, 0.0f, 1.0f);
}

} // namespace

// Levels the frame first and combines root motion with the result, so the animation's displacement
// works on the corrected axes. The heading comes from the X row, and the position is left to root
// motion.
void ChMoverMode::move(XForm3& step, const XForm3& rootMotion)
{
    const Point3& z = step.row[2];
    if (z.x != 0.0f || z.y != 0.0f || z.z != 1.0f) {
        XForm3 upright;
        setUprightFromX(step.row[0], upright);
        // A tiny tilt is snapped away, because the proportional blend below would only keep
        // shrinking it.
        if (std::fabs(z.x) + std::fabs(z.y) + std::fabs(z.z - 1.0f) <= 0.001f) {
            step.row[0] = upright.row[0];
            step.row[1] = upright.row[1];
            step.row[2] = upright.row[2];
        } else {
            Quat tilted, target;
            tilted.setFromXForm3(step);
            target.setFromXForm3(upright);
            // A quaternion and its negative are the same rotation; matching signs makes the blend
            // take the shorter arc.
            if (tilted.dot(target) < 0.0f)
                target.negate();
            QuatSlerp slerp;
            slerp.setFast(tilted, target);
            // uprightKeep_ is the share of tilt left after a step: 0.9 evaluates the blend at 0.1,
            // so a 10 degree tilt becomes about 9. The share is per step, not scaled by time.
            slerp.evaluate(1.0f - uprightKeep_).toXForm3(step);
        }
    }
    if (!rootMotion.isIdentityTransform())
        mulXForm3(rootMotion, step, step);
}

// The character is read from the mover once, here, so the mover needs its character before it
// attaches its modes. Null clears both pointers, and the collision passes then return early.
void ChMoverMode::attach(ChMover* mover)
{
    mover_ = mover;
    character_ = mover ? mover->getCharacter() : nullptr;
}

// The object pass ----------------------------------------------------------------------------

namespace {

constexpr int kMaxOverlaps = 64;
constexpr uint32_t kOverlapAnyOf = 0xBFFFFF7F;  // every flag but WOF_MOVED and WOF_VISIBLE
constexpr uint32_t kSceneSurfaces = 14;
// Bounds the sweeps of one postMove, so a corner that keeps deflecting the move cannot loop
// forever.
constexpr int kMaxSlides = 6;

bool solid(const WorldObject& object)
{
    return (object.getFlags() & WOF_SOLID) != 0;
}

// A world point into unit-sphere space relative to `origin`.
Point3 toUnit(const Point3& p, const Point3& origin, float invB, float invA)
{
    return Point3((p.x - origin.x) * invB, (p.y - origin.y) * invB, (p.z - origin.z) * invA);
}

// A zero vector skips the division and yields a default point.
Point3 unitOf(const Point3& v)
{
    const float len2 = v.length2();
    return len2 > 0.0f ? v * (1.0f / std::sqrt(len2)) : Point3();
}

} // namespace

// The share of an overlap this character gives way by. Equal weights give 0.5; other 2 against own
// 1 gives 1.5 * 1/3 + 0.5 = 1, the whole push, and the reverse gives 0. Swapping the weights gives
// the complementary share, so the two add up to 1. A sum that is not positive falls back to half.
float ChMoverMode::pushShare(float otherWeight, float ownWeight)
{
    const float sum = ownWeight + otherWeight;
    if (!(sum > 0.0f))
        return 0.5f;
    const float k = 1.5f * (otherWeight - ownWeight) / sum + 0.5f;
    return k < 0.0f ? 0.0f : (k > 1.0f ? 1.0f : k);
}

// Tests the character's collision shape at the step's position against nearby objects one after
// another. Each accepted push moves the shape before the next test, so the result depends on
// candidate order. The candidates are gathered once, around the starting centre.
void ChMoverMode::resolveCollision(XForm3& step)
{
    const ChData* data = character_ ? character_->getData() : nullptr;
    if (!data || !mover_ || !gSpatialDataMgr)
        return;
    const float scale = character_->getMasterScale();
    const float r = data->getCollisionRadius() * scale;
    const float h = data->getCollisionHeight() * scale * 0.5f;
    if (!(r > 0.0f) || !(h > 0.0f))
        return;
    Point3 local, p;
    character_->getCollisionCentreLocal(local);
    step.transformPoint(local, p);
    const float maxPush = mover_->getMaxPushOut();

    WorldObject* found[kMaxOverlaps];
    const int count = gSpatialDataMgr->overlapCircle(p, r + skin_, found, kMaxOverlaps, kOverlapAnyOf, excludeMask_);
    // Scripts run between the tests and may free candidates.
    WorldObjectRef candidates[kMaxOverlaps];
    for (int i = 0; i < count; ++i)
        candidates[i].set(found[i]);

    for (int i = 0; i < count; ++i) {
        WorldObject* other = static_cast<WorldObject*>(candidates[i].get());
        if (!other || (other->getFlags() & WOF_NO_MOVER_COLLISION))
            continue;
        WCollisionInfo* info = other->getCollisionInfo();
        if (!info || other == character_ || other->getParentObject() == character_)
            continue;
        // The object receives the character's capsule as a collider, with the radius in the first
        // point's w. The list points at a local array that lives only to the end of this block.
        if (other->getFlags() & WOF_CLOTH_CONTACT) {
            Point3 capsule[2] = {Point3(p.x, p.y, p.z - h), Point3(p.x, p.y, p.z + h)};
            capsule[0].w = r;
            ColliderList colliders;
            colliders.points = capsule;
            colliders.count = 1;
            other->addColliders(colliders);
        }
        const bool isCharacter = (other->getFlags() & WOF_CHARACTER) != 0;
        Point3 normal, point, push;
        uint32_t word = 0;
        bool hit;
        // The box test needs both a character on the other side and collision shape 1 on this one;
        // other pairs use the capsule.
        if (isCharacter && character_->getCollisionShape() == 1) {
            Point3 half;
            character_->getScaledBoxExtents(half);
            hit = info->testCharacter(p, half, step, normal, point, push, &word);
        } else {
            hit = info->testCapsule(p, r, h, normal, point, push, &word);
        }
        if (!hit)
            continue;
        int callback = kChCbObjOverlap;
        // Scaling comes before the callback, so the script is given this character's share and not
        // the full overlap.
        if (isCharacter) {
            const CharacterBase* otherCharacter = dynamic_cast<const CharacterBase*>(other);
            const float otherWeight = otherCharacter ? otherCharacter->getPushWeight() : 1.0f;
            push.scale(pushShare(otherWeight, character_->getPushWeight()));
            callback = kChCbCharOverlap;
        }
        if (character_->getCallbackIndex(callback) >= 0) {
            PPoint3 pointArg, normalArg, pushArg;
            pointArg.set(point);
            normalArg.set(normal);
            pushArg.set(push);
            PInt wordArg(static_cast<int32_t>(word));
            PVariable* const args[5] = {other->getScriptInstance(), &pointArg, &normalArg, &pushArg, &wordArg};
            if (character_->invokeCallback(callback, 5, args) == 0)
                continue;
            // The script may have freed the candidate.
            other = static_cast<WorldObject*>(candidates[i].get());
            if (!other)
                continue;
        }
        // Checked after the callback: a pair that is not solid is still reported to the script but
        // moves nothing.
        if (!solid(*other) || !solid(*character_))
            continue;
        // Objects push sideways only. Pushes of 0.001 units or less are dropped.
        push.z = 0.0f;
        const float length2 = push.x * push.x + push.y * push.y;
        if (length2 <= 1e-6f)
            continue;
        // The cap applies per object, not to the sum. With a limit of 8, a push of (12, 16) has
        // length 20 and is scaled by 0.4 to (4.8, 6.4).
        if (length2 > maxPush * maxPush)
            push.scale(maxPush / std::sqrt(length2));
        // The step and the test centre move together; otherwise the next object would be tested
        // against the old place.
        step.row[3].add(push);
        p.add(push);
    }

    // The second loop takes the candidates the first one skipped for WOF_NO_MOVER_COLLISION. Edge
    // lists among them are measured from the pushed-out centre, and the one with the largest push
    // is reported. The step itself is not changed here.
    if (character_->getCallbackIndex(kChCbEdgeListOverlap) < 0)
        return;
    WorldObject* best = nullptr;
    float bestPush2 = 0.0f;
    Point3 bestNormal, bestPoint;
    int bestEdge = -1;
    for (int i = 0; i < count; ++i) {
        WorldObject* other = static_cast<WorldObject*>(candidates[i].get());
        if (!other || !(other->getFlags() & WOF_NO_MOVER_COLLISION))
            continue;
        const WEdgeList* edges = dynamic_cast<const WEdgeList*>(other);
        Point3 normal, point, push;
        int edge = -1;
        if (!edges || !edges->findNearestEdge(p, r + skin_, h - skin_, &normal, &point, &push, &edge))
            continue;
        if (push.length2() > bestPush2) {
            best = other;
            bestPush2 = push.length2();
            bestNormal = normal;
            bestPoint = point;
            bestEdge = edge;
        }
    }
    if (!best)
        return;
    PPoint3 pointArg, normalArg;
    pointArg.set(bestPoint);
    normalArg.set(bestNormal);
    PInt edgeArg(bestEdge);
    PVariable* const args[4] = {best->getScriptInstance(), &pointArg, &normalArg, &edgeArg};
    character_->invokeCallback(kChCbEdgeListOverlap, 4, args);
}

// The scene pass -----------------------------------------------------------------------------

void ChMoverMode::postMove(XForm3& step)
{
    // Sweeps an ellipsoid standing on the character's position through the scene triangles.
    // Dividing by its radii turns it into a unit sphere, so the sweep tests need no radii; results
    // are scaled back to world units.
    if (!mover_ || !character_ || (mover_->getFlags() & kMvfNoSceneSlide))
        return;
    const float scale = character_->getMasterScale();
    const float a = scale * character_->getVerticalRadius();
    const float b = scale * character_->getHorizontalRadius();
    // Written as negated comparisons so that NaN fails too; the reciprocals below need usable
    // radii.
    if (!(a > 0.001f) || !(b > 0.001f) || !std::isfinite(a) || !std::isfinite(b))
        return;
    const float invA = 1.0f / a, invB = 1.0f / b;
    const Point3 base = step.row[3];
    // Starting at the previous position means whatever has moved the step since then is swept, not
    // just the root motion.
    const Point3& last = character_->getPreviousPosition();
    Point3 from(last.x, last.y, last.z + a);
    Point3 to(base.x, base.y, base.z + a);
    Point3 v = toUnit(to, from, invB, invA);
    float length = v.length();
    const float largest = a > b ? a : b;
    const float closeEnough = 0.0001f / largest;

    // The sphere around the whole move, in world units.
    WTriangleCache& cache = mover_->getTriangleCache();
    const Point3 middle((from.x + to.x) * 0.5f, (from.y + to.y) * 0.5f, (from.z + to.z) * 0.5f);
    // Half the move plus the larger radius covers both ends: a move of 10 with radius 40 asks for
    // 45. This one gather serves all the slides.
    cache.update(middle, largest + from.distFrom(to) * 0.5f, kSceneSurfaces);
    if (cache.getTriangleCount() == 0)
        return;

    const Point3* lastHit = nullptr;
    for (int slide = 0; slide < kMaxSlides; ++slide) {
        float nearest = 3.4028235e38f;
        const Point3* hitTriangle = nullptr;
        WorldObject* hitObject = nullptr;
        uint32_t hitFlags = 0;
        int hitRegion = 0;
        Point3 worldNormal, centre, surfacePoint, next;
        // Only the first pass can be without a sweep, since later ones leave the loop once the
        // remaining move is this short. A character standing still thus gets a closest-point test
        // instead.
        const bool sweeping = length > closeEnough;
        const Point3 dir = sweeping ? v * (1.0f / length) : Point3();
        cache.beginIteration();
        const Point3* corners = nullptr;
        uint32_t flags = 0;
        WorldObject* object = nullptr;
        while (cache.nextTriangle(corners, &flags, &object)) {
            // The triangle just hit is recognised by its corner address and left out of the next
            // sweep, which starts in contact with it.
            if (corners == lastHit)
                continue;
            EllipsoidTriangle triangle;
            triangle.set(toUnit(corners[0], from, invB, invA), toUnit(corners[1], from, invB, invA),
                         toUnit(corners[2], from, invB, invA));
            if (triangle.rawNormal2 <= 4.0000004e-6f)
                continue;
            SweepContact contact;
            const bool hit = sweeping ? sweepUnitSphereTriangle(v, dir, length, 1.0f / length, triangle, contact)
                                      : closestPointTriangleRegion(triangle, contact);
            if (!hit || !(contact.t < nearest))
                continue;
            nearest = contact.t;
            hitTriangle = corners;
            hitObject = object;
            hitFlags = flags;
            hitRegion = contact.region;
            const Point3& n = contact.normal;
            // Normals scale by the inverse radii, whereas displacements scale by the radii. With b
            // = 1 and a = 2, (0.6, 0, 0.8) becomes (0.6, 0, 0.4), or about (0.83, 0, 0.55) at unit
            // length.
            worldNormal = unitOf(Point3(n.x * invB, n.y * invB, n.z * invA));
            const Point3& d = contact.displacement;
            centre.set(from.x + d.x * b, from.y + d.y * b, from.z + d.z * a);
            const Point3 nu = unitOf(n);
            surfacePoint.set(centre.x - nu.x * b, centre.y - nu.y * b, centre.z - nu.z * a);
            if (slideFactor_ > 0.0f) {
                // Negative when the target lies behind the plane through the contact centre. At -3
                // the target is lifted 3 along the normal onto that plane; a target in front of it
                // is kept. A slideFactor_ between 0 and 1 shortens the slide, and 0 stops at the
                // contact.
                const float into = dotVectors(to - centre, worldNormal);
                next = into > 0.0f ? to : to - worldNormal * into;
                if (slideFactor_ < 1.0f)
                    next = centre * (1.0f - slideFactor_) + next * slideFactor_;
            } else {
                next = centre;
            }
        }
        cache.endIteration();
        if (!hitTriangle)
            break;
        lastHit = hitTriangle;
        // Reported once per slide, for the nearest triangle, and after the iteration has ended
        // because a script may run here.
        reportSceneContact(hitObject, surfacePoint, worldNormal, hitRegion, hitFlags, hitFlags >> 24);
        // No sweep is left to check another slide, so the last contact ends the move at the
        // contact centre.
        if (slide == kMaxSlides - 1) {
            to = centre;
            break;
        }
        from = centre;
        to = next;
        v = toUnit(to, from, invB, invA);
        length = v.length();
        if (!(length > closeEnough))
            break;
    }
    // The target is an ellipsoid centre, a above the character's position, so the height is taken
    // off again. An unobstructed move adds a and subtracts a, leaving the step where it was.
    step.row[3].add(to - base);
    step.row[3].z -= a;
}

void ChMoverMode::reportSceneContact(WorldObject*, const Point3& point, const Point3& normal, int region,
                                     uint32_t flags, uint32_t topByte)
{
    // Surfaces whose flags miss reportMask_ bypass the script and go straight to the velocity
    // response.
    if ((flags & reportMask_) && character_ && character_->getCallbackIndex(kChCbSceneCollision) >= 0) {
        PPoint3 pointArg, normalArg;
        pointArg.set(point);
        normalArg.set(normal);
        PInt flagsArg(static_cast<int32_t>(flags));
        PVariable* const args[3] = {&pointArg, &normalArg, &flagsArg};
        if (character_->invokeCallback(kChCbSceneCollision, 3, args) == 0)
            return;
    }
    computeVelocity(point, normal, region, flags, topByte);
}

// Acts only on velocity heading into the surface, and relies on a unit normal. With elasticity_
// 0.5, a velocity of (0, 0, -10) on a floor gets 15 added upward and leaves at 5; with 0 just the
// inward part is removed.
void ChMoverMode::computeVelocity(const Point3&, const Point3& normal, int, uint32_t, uint32_t)
{
    if (!mover_)
        return;
    Point3 v = mover_->getVelocity();
    const float d = dotVectors(v, normal);
    if (d < 0.0f) {
        v.sub(normal * ((1.0f + elasticity_) * d));
        mover_->setVelocity(v);
    }
}
