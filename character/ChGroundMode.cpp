#include "character/ChGroundMode.h"

#include "World/WorldBase.h"
#include "World/WorldObject.h"
#include "character/ChMover.h"
#include "character/CharacterBase.h"
#include "parser/PFloat.h"

#include <cmath>

ChTypeRecord ChGroundMode::sType("ChGroundMode", "ChMoverMode", &constructChTyped<ChGroundMode>,
                                 sizeof(ChGroundMode));

namespace {

constexpr uint32_t kEdgeAB = 1u << 29, kEdgeBC = 1u << 30, kEdgeAC = 1u << 31;

float stepTime()
{
    return gWorld ? gWorld->getStepTime() : 0.0f;
}

// The object is the character or hangs below it: riding it would carry the character by
// itself.
bool carriedBy(const WorldObject* object, const WorldObject* character)
{
    for (int depth = 0; object && depth < 64; ++depth, object = object->getParentObject())
        if (object == character)
            return true;
    return false;
}

} // namespace

void ChGroundMode::move(XForm3& step, const XForm3& rootMotion)
{
    if (!mover_ || !character_) {
        ChMoverMode::move(step, rootMotion);
        return;
    }
    const float dt = stepTime();
    XForm3 motion = rootMotion;                                           // 1
    followSlope(step, motion);
    ChMoverMode::move(step, motion);                                      // 2
    Point3 v = mover_->getVelocity();
    if (!falling_) {                                                      // 3
        if (std::fabs(v.x) <= 0.001f && std::fabs(v.y) <= 0.001f) {
            v.x = v.y = 0.0f;
        } else {
            const float f = 1.0f - dt * friction_ / std::sqrt(v.x * v.x + v.y * v.y);
            if (f <= 0.0f) {
                v.x = v.y = 0.0f;
            } else {
                v.x *= f;
                v.y *= f;
            }
        }
    }
    step.row[3].add(v * dt);                                              // 4
    mover_->setVelocity(v);
    ride(step);                                                           // 5

    const Point3 p = step.row[3];                                         // 6
    float h = p.z - mover_->probeGroundHeight(p);
    if (h > maxStepHeight_ && !falling_) {                                // 7
        const float r = character_->getMasterScale() * character_->getHorizontalRadius() * 0.5f + 0.001f;
        const Point3 ahead = p + step.row[1] * r;
        h = ahead.z - mover_->sweepGroundHeight(ahead, r);
    }
    const Point3& ground = mover_->getGroundNormal();                     // 8
    const float floatHeight = std::fabs(ground.z - 1.0f) < 0.001f ? 0.001f : maxFloatHeight_;
    v = mover_->getVelocity();
    if (h > floatHeight && gravityEnabled_) {
        v.z -= gravity_ * dt;
        mover_->setVelocity(v);
    }
    if (h > maxStepHeight_) {                                             // 9
        if (gravityEnabled_ && !falling_)
            falling_ = onFall(h);
    } else if (h <= floatHeight && falling_ && dotVectors(mover_->getVelocity(), ground) <= 0.001f) {
        onLand();
        falling_ = false;
    }
}

void ChGroundMode::followSlope(const XForm3& step, XForm3& motion) const
{
    const Point3 t = motion.row[3];
    const Point3& n = mover_->getGroundNormal();
    if (falling_ || !(t.length2() > 1e-6f) || !(n.z > walkableSlope_) || std::fabs(n.z - 1.0f) < 0.001f)
        return;
    Point3 local;
    step.mulInverseVec(n, local);
    // Uphill the move stays as it is.
    if (!(dotVectors(t, local) > 0.0f))
        return;
    const Point3 along = cross(local, cross(t, local));
    const float along2 = along.length2();
    if (along2 > 1e-6f)
        motion.row[3] = along * (t.length() / std::sqrt(along2));
}

void ChGroundMode::ride(XForm3& step)
{
    WorldObject* ground = mover_->getGroundObject();
    if (carriedBy(ground, character_))
        ground = nullptr;
    // A ridden object that went away is only forgotten.
    WorldObject* ridden = getRiddenObject();
    if (!ridden)
        riddenObject_.set(nullptr);
    if (falling_ || !ground || (ground->getFlags() & WOF_STATIC_GEOMETRY)) {
        if (ridden) {
            letGo(ridden);
            riddenObject_.set(nullptr);
        }
        return;
    }
    if (ground != ridden) {
        if (ridden)
            letGo(ridden);
        XForm3 inverse;
        inverse.setRigidInverse(ground->getTransform());
        mulXForm3(step, inverse, rideTransform_);
        lastInverse_.setRigidInverse(step);
        riddenObject_.set(ground);
        ground->addChild(character_);
        // The ground move carries the character, not the world's child pass; the mover
        // is the source of the change, which keeps the velocity.
        character_->clearFlags(WOF_CHILD, mover_);
        return;
    }
    // The character's own motion since the last step, in its own frame, added to where it
    // stands on the object: turning on the spot stays on the spot.
    XForm3 own;
    mulXForm3(step, lastInverse_, own);
    if (!own.isIdentityTransform()) {
        mulXForm3(own, rideTransform_, rideTransform_);
        rideTransform_.orthonormalizeXYZ();
    }
    mulXForm3(rideTransform_, ground->getTransform(), step);
    lastInverse_.setRigidInverse(step);
}

WorldObject* ChGroundMode::getRiddenObject() const
{
    return static_cast<WorldObject*>(riddenObject_.get());
}

bool ChGroundMode::edgeFlagged(int region, uint32_t flags)
{
    uint32_t edges = 0;
    switch (region) {
    case 2: edges = kEdgeAB; break;
    case 3: edges = kEdgeAC; break;
    case 4: edges = kEdgeBC; break;
    case 5: edges = kEdgeAB | kEdgeAC; break;
    case 6: edges = kEdgeAB | kEdgeBC; break;
    case 7: edges = kEdgeBC | kEdgeAC; break;
    default: break;
    }
    return (flags & edges) != 0;
}

void ChGroundMode::computeVelocity(const Point3&, const Point3& normal, int region, uint32_t flags, uint32_t)
{
    if (!mover_)
        return;
    Point3 v = mover_->getVelocity();
    const float d = dotVectors(v, normal);
    if (d >= 0.0f)
        return;
    const float k = (1.0f + elasticity_) * d;
    v.x -= k * normal.x;
    v.y -= k * normal.y;
    if (gravityEnabled_ && (!falling_ || !edgeFlagged(region, flags) || normal.z * d > 0.0f))
        v.z -= k * normal.z;
    mover_->setVelocity(v);
}

void ChGroundMode::letGo(WorldObject* ridden)
{
    // Without WOF_CHILD the child's parent reference does not count, so removeChild would
    // leave the character on the object's lists: the flag comes back for the removal.
    if (!character_->hasFlags(WOF_CHILD))
        character_->setFlags(WOF_CHILD, mover_);
    ridden->removeChild(character_);
    if (character_->hasFlags(WOF_CHILD) && !character_->getParentObject())
        character_->clearFlags(WOF_CHILD, mover_);
}

void ChGroundMode::leaveContact()
{
    if (WorldObject* ridden = getRiddenObject())
        letGo(ridden);
    riddenObject_.set(nullptr);
}

void ChGroundMode::clearContact()
{
    // Detaching from a parent drops its ridden object's hold before this; a ride that is
    // still listed on the object (the object going away, or an unlink on its own) is let go
    // here, or the object would keep the character among its children and active list.
    WorldObject* ridden = getRiddenObject();
    if (ridden && !character_->hasFlags(WOF_CHILD))
        letGo(ridden);
    riddenObject_.set(nullptr);
}

void ChGroundMode::setKnockback(const Point3& direction, float distance, float time)
{
    if (!mover_ || !(time > 0.0f) || !std::isfinite(time))
        return;
    const float k = 2.0f * distance / time;
    Point3 v = mover_->getVelocity();
    v.x = direction.x * k;
    v.y = direction.y * k;
    mover_->setVelocity(v);
    friction_ = k / time;
}

bool ChGroundMode::onFall(float height)
{
    if (!character_ || character_->getCallbackIndex(kChCbFall) < 0)
        return true;
    PFloat heightArg(height);
    PVariable* const args[1] = {&heightArg};
    return character_->invokeCallback(kChCbFall, 1, args) != 0;
}

void ChGroundMode::onLand()
{
    if (character_ && character_->getCallbackIndex(kChCbLand) >= 0)
        character_->invokeCallback(kChCbLand, 0, nullptr);
}
