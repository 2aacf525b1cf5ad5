/*
 * Flies an object with its effects from launch to impact and ends it when they are over. launch
 * sets direction, speed and flight effect; each process call then ages the projectile, updates
 * both effects, decides whether it is over, and otherwise steers, advances, tests the path covered
 * and moves. An object that can take messages is sent the damage, its reply goes to the owner, and
 * the impact effect starts; kHasHit then stops further flight. Owner and target are references
 * checked at each use, since either can vanish in mid-flight.
 */
#include "World/Projectile.h"

#include "Framework/FastMath.h"
#include "World/SPFilter.h"
#include "World/SpatialDataMgr.h"
#include "World/WorldBase.h"
#include "World/WorldEffect.h"
#include "World/WorldMessageData.h"
#include "World/WorldMessageInterface.h"
#include "World/WorldRenderer.h"
#include "graphics/EffectInst.h"
#include "graphics/GrConfig.h"

#include <algorithm>
#include <cmath>

TypedObjectClass Projectile::sClass(static_cast<int32_t>(sizeof(Projectile)), &constructTypedObject<Projectile>,
                                    "Projectile", "WorldObject");

namespace {

constexpr float kTwoTo31 = 2147483648.0f;
// Objects carrying it are projectile targets whatever the launch's any-of mask.
constexpr uint32_t kTargetFlag = WOF_PROJECTILE_TARGET;

// Unit length; a zero vector stays zero.
Point3 unitOf(const Point3& v)
{
    const float length = v.length();
    return length > 0.0f ? v * (1.0f / length) : Point3();
}

float randomUnit(uint32_t r)
{
    // Values below 2^31 map onto the range 0 to 1: 2^30 gives 0.5.
    return float(double(r) / double(kTwoTo31));
}

float stepTime()
{
    // Without a world the step is 0, so nothing ages or moves.
    return gWorld ? gWorld->getStepTime() : 0.0f;
}

bool hasScriptInstance(const WorldObject* object)
{
    return object && object->getScriptInstance() != nullptr;
}

WorldObject* resolve(const WorldObjectRef& ref)
{
    return ref.isValid() ? static_cast<WorldObject*>(ref.object) : nullptr;
}

} // namespace

struct Projectile::PathHit {
    WorldObject* object = nullptr;
    float distance = 0.0f;
    Point3 normal;
    uint32_t surface = 0;
    bool found = false;
};

// ---- Render node ---------------------------------------------------------------

ROProjectile::ROProjectile(Projectile& owningProjectile) : projectile(&owningProjectile)
{
    owner = &owningProjectile;
}

void ROProjectile::getBoundingSphere(Point3* centre, float* radius)
{
    worldBoundingSphere(*projectile, centre, radius);
}

void ROProjectile::draw(const WorldRenderPass& pass)
{
    if (!gGrConfig)
        return;
    // One pass may want both groups, so the two tests are independent and opaque parts go first.
    if (passWantsGroup(pass, gGrConfig->defaultOpaque()))
        projectile->drawOpaque();
    if (passWantsGroup(pass, gGrConfig->defaultAlpha()))
        projectile->drawAlpha();
}

// ---- Life --------------------------------------------------------------------

Projectile::Projectile() : renderObject_(*this)
{
    shadowless_ = gGrConfig ? gGrConfig->groupMaskFromNames("rg_Shadowless") : 0;
}

Projectile::~Projectile()
{
    if (flight_)
        flight_->release();
    if (impact_)
        impact_->release();
    flight_.reset();
    impact_.reset();
    impactDefinition_.release();
    // The node is a member of this object, so the renderer has to give it up here, while it still
    // exists.
    if (getRenderNode() && gWorldRenderer)
        gWorldRenderer->releaseRenderNode(getRenderNode());
    setRenderNode(nullptr);
}

void Projectile::init(const PropertySet* templateSet)
{
    initFromTemplate(templateSet);
}

bool Projectile::createRenderObject()
{
    setRenderNode(&renderObject_);
    return true;
}

void Projectile::releaseRenderObject()
{
    setRenderNode(nullptr);
}

void Projectile::frameAlong(const Point3& direction, bool steep, const Point3& position, XForm3& out)
{
    // A direction parallel to up would make the cross product zero and leave the X and Z rows
    // zero, hence the other up vector for steep directions. Direction (0, 1, 0) with up (0, 0, 1)
    // gives X = (1, 0, 0) and Z = (0, 0, 1).
    const Point3 up = steep ? Point3(1.0f, 0.0f, 0.0f) : Point3(0.0f, 0.0f, 1.0f);
    out.row[1] = direction;
    out.row[0] = unitOf(cross(direction, up));
    out.row[2] = cross(out.row[0], out.row[1]);
    out.row[3] = position;
}

void Projectile::launch(const Point3& start, const Point3& direction, const ProjectileParams& params,
                        const ResourceRef& flight, const ResourceRef& impact, WorldObject* owner,
                        WorldObject* target, float turnRate)
{
    age_ = 0.0f;
    owner_.set(owner);
    target_.set(target);
    params_ = params;
    // The launch flags begin at 0x2, which leaves 0x1 free for kHasHit in the same word.
    state_ |= params.launchFlags;
    params_.turnRate = turnRate;

    const uint32_t r = gWorld ? gWorld->nextRandomSeed() : 0;
    // A random starting angle for the corkscrew, so that projectiles launched together do not
    // weave in step. A seed of 2^30 gives half a turn.
    phase_ = float(double(r) * double(kTwoPi) / double(kTwoTo31));

    Point3 d(direction.x, direction.y, direction.z);
    // Shifts x and y by up to 0.4 and z by up to 0.3 either way. The shift is added before
    // normalising, so a longer direction vector is deflected less.
    if (params.launchFlags & ProjectileParams::kSpread) {
        const float r1 = randomUnit(gWorld ? gWorld->nextRandomSeed() : 0);
        const float r2 = randomUnit(gWorld ? gWorld->nextRandomSeed() : 0);
        const float r3 = randomUnit(gWorld ? gWorld->nextRandomSeed() : 0);
        d.x += (r1 - 0.5f) * 0.8f;
        d.y += (r2 - 0.5f) * 0.8f;
        d.z += (r3 - 0.5f) * 0.6f;
        d = unitOf(d);
    }
    // Keeps a horizontal part in a vertical direction: (0, 0, 1) becomes (0.001, 0, 1). A zero
    // vector ends up as (1, 0, 0) after normalising.
    if (std::sqrt(d.x * d.x + d.y * d.y) <= 0.001f)
        d.x = 0.001f;
    // Normalised in every case: a script's target - position is no unit vector.
    direction_ = unitOf(d);

    speed_ = params_.maximumSpeed * params_.speedFactor;
    // Only the definition is kept here; startImpact creates the effect from it when something is
    // hit.
    impactDefinition_ = impact;
    if (flight) {
        if (flight_)
            flight_->release();
        flight_ = EffectInst::create(flight, XForm3());
    }

    // From |z| = 0.95, about 18 degrees off vertical, the frame is built with the X axis as up.
    frameAlong(direction_, std::fabs(direction_.z) >= 0.95f, start, transform_);
    onTransformChanged(nullptr);
    if (flight_) {
        flight_->restart();
        flight_->setTransform(transform_);
    }

    setFlags(WOF_RENDERABLE);
    // Both flags must be cleared before refreshRenderGroups, which passes over an effect marked as
    // done.
    flightDone_ = impactDone_ = false;
    refreshRenderGroups();
    updateBounds();
}

void Projectile::refreshRenderGroups()
{
    const EffectInst* source = nullptr;
    // The flight effect decides the groups until it has finished, even when the impact effect is
    // already playing.
    if (flight_ && !flightDone_)
        source = flight_.get();
    else if (impact_ && !impactDone_)
        source = impact_.get();
    if (source) {
        renderObject_.contentGroups = source->getRenderGroups() | shadowless_;
        renderObject_.contentExcludedGroups = source->getCommonGroups() | shadowless_;
    } else {
        renderObject_.contentGroups = 0;
        renderObject_.contentExcludedGroups = 0;
    }
}

// ---- Flight ------------------------------------------------------------------

Point3 Projectile::advance()
{
    const float dt = stepTime();
    // The limit applies before gravity, so a falling projectile can end a step slightly above
    // maximum speed and is cut back in the next one. With the default acceleration of 1e8 and a
    // step of 0.02 the maximum is reached at once.
    speed_ = std::min(speed_ + dt * params_.acceleration, params_.maximumSpeed);
    Point3 v = direction_ * speed_;
    v.z -= dt * params_.gravityFactor * kGravity;
    speed_ = v.length();
    // At speed 0 the old direction stays, so it never becomes a zero vector here.
    if (speed_ > 0.0f)
        direction_ = v * (1.0f / speed_);
    return getPosition() + v * dt;
}

void Projectile::steer(float dt)
{
    WorldObject* target = resolve(target_);
    if (!target)
        return;
    const Point3& position = getPosition();
    Point3 centre;
    target->getCentre(centre);
    Point3 aim(centre.x, centre.y, centre.z);
    // Grows with distance but never drops below 5: 20 at distance 100, 5 at distance 10. It sets
    // the width of the corkscrew and the shape of the lob.
    const float w = std::max(5.0f, 0.2f * (aim - position).length());
    if (state_ & ProjectileParams::kCorkscrew) {
        const float worldTime = gWorld ? gWorld->getWorldTime() : 0.0f;
        // Six radians per second is a turn in a little over one second. The aim point circles, not
        // the projectile itself, so the turn rate limits how closely the path follows.
        const float a = std::fmod(6.0f * worldTime, kTwoPi) + phase_;
        aim.x += w * std::sin(a);
        aim.y += w * std::cos(a);
        aim.z += w * std::sin(a);
    }
    Point3 desired = unitOf(aim - position);
    if (state_ & ProjectileParams::kLob) {
        // While the aim point lies ahead, a lob keeps its horizontal heading and only corrects its
        // height. At distance 100 the heading is weighted by 5 * 20 = 100 against the height
        // difference, which makes the correction gentle.
        if (dotVectors(direction_, desired) > 0.0f) {
            desired = Point3(5.0f * w * direction_.x, 5.0f * w * direction_.y, centre.z - position.z);
        } else {
            // With the aim point behind, the lob turns straight back to it, aiming lower only
            // beyond distance 100: at 150, w is 30 and the aim drops by 10.
            desired = aim - position;
            desired.z -= std::max(0.0f, w - 20.0f);
        }
        desired = unitOf(desired);
    }
    const Point3 diff = direction_ - desired;
    const float h = diff.length();
    // The furthest the direction may move this step along the chord between the two unit vectors.
    // A turn rate of 2 and a step of 0.02 give 0.04, so a difference of 0.1 is closed by 40
    // percent, and one below 0.04 at once.
    const float u = params_.turnRate * dt;
    if (h < u) {
        direction_ = desired;
    } else if (h > 0.001f) {
        direction_ = unitOf(direction_ - diff * (u / h));
    }
}

bool Projectile::query(const Point3& origin, const Point3& dir, float length, SPFilter& filter, PathHit& out) const
{
    out = PathHit();
    if (!gSpatialDataMgr)
        return false;
    if (params_.sweepRadius <= 0.001f)
        out.found = gSpatialDataMgr->rayCast(origin, dir, out.distance, &out.normal, &out.surface, &out.object,
                                             length, &filter, ~0u, 0, false);
    else
        out.found = gSpatialDataMgr->sweepSphere(origin, dir, params_.sweepRadius, out.distance, nullptr,
                                                 &out.normal, &out.surface, &out.object, length, &filter, ~0u, 0,
                                                 false);
    return out.found;
}

bool Projectile::testPath(const Point3& p0, const Point3& p1, Point3& impactPoint, Point3& impactNormal)
{
    const Point3 path = p1 - p0;
    const float length2 = path.length2();
    if (length2 <= 0.0f)
        return false;  // nothing moved, nothing met
    const float length = std::sqrt(length2);
    const Point3 dir = path * (1.0f / length);
    WorldObject* owner = resolve(owner_);

    PathHit hitRecord;
    // The level is asked first; the object query runs only when this one brings no usable hit.
    SPSceneFilter scene;
    query(p0, dir, length, scene, hitRecord);
    bool fromScene = hitRecord.found;
    if (!hitRecord.found || hitRecord.object == owner) {
        fromScene = false;
        hitRecord = PathHit();
        // Objects are tested only after a step longer than 0.001 and once the projectile is armed.
        // process has already added the current step to the age.
        if (length2 > 1e-6f && age_ >= params_.armingTime) {
            SPSimpleFilter objects(params_.anyOfMask | kTargetFlag, params_.excludedMask);
            query(p0, dir, length, objects, hitRecord);
        }
    }
    if (!hitRecord.found || (owner && hitRecord.object == owner))
        return false;

    impactPoint = p0 + dir * hitRecord.distance;
    impactNormal = hitRecord.normal;
    // A hit without a normal faces back along the path.
    if (impactNormal.length2() <= 0.0f)
        impactNormal = -dir;
    WorldObject* target = hitRecord.object;
    // An object without a script instance gets no message. If the object query found it, fromScene
    // is false and the projectile flies on.
    if (hasScriptInstance(target)) {
        const int reply = hit(target, params_.damageAmount, params_.damageType, owner,
                              int32_t(hitRecord.surface), impactPoint, dir, Point3());
        // The owner is resolved again because handling the damage message may have removed it. The
        // reply does not affect the impact: the projectile stops even when the target leaves the
        // message unanswered.
        notifyOwner(reply, resolve(owner_), target);
        return true;
    }
    // Level geometry stops the projectile whether or not it can take messages.
    return fromScene;
}

void Projectile::startImpact(const Point3& point, const Point3& normal)
{
    // Without a definition no impact effect starts, and unless an earlier one is still playing,
    // the next process call sees kHasHit with impactDone_ true and ends the projectile.
    if (impactDefinition_) {
        XForm3 frame;
        // The effect's Y axis follows the surface normal, so on a floor it points straight up,
        // which needs the steep frame.
        frameAlong(normal, normal.z == 1.0f || normal.z == -1.0f, point, frame);
        if (impact_)
            impact_->release();
        impact_ = EffectInst::create(impactDefinition_, frame);
        impact_->restart();
        impact_->setTransform(frame);
        impactDone_ = false;
    }
    // The flight effect is killed but kept, so process goes on updating it and it can still be
    // drawn beside the impact.
    if (flight_)
        flight_->kill();
    state_ |= kHasHit;
}

int Projectile::process()
{
    const float dt = stepTime();
    age_ += dt;
    if (flight_)
        flight_->update(dt);
    if (impact_)
        impact_->update(dt);
    // A missing effect counts as finished, so the tests below need no separate null checks.
    flightDone_ = !flight_ || flight_->isFinished();
    impactDone_ = !impact_ || impact_->isFinished();
    refreshRenderGroups();

    const int over = kProcessRemove | kProcessFree;
    // An expired projectile still waits for a playing impact effect to end.
    if (age_ >= params_.lifetime && impactDone_)
        return over;
    // With no flight effect both flags are true from the first step, so such a launch needs
    // kOutliveFlight to fly at all.
    if (flightDone_ && impactDone_ && !(params_.launchFlags & ProjectileParams::kOutliveFlight))
        return over;
    // After a hit the projectile no longer steers, moves or tests its path; it only waits for the
    // impact effect.
    if (state_ & kHasHit)
        return impactDone_ ? over : kProcessStay;

    // Steering comes before the move so that the new direction already counts in this step.
    steer(dt);
    // advance returns the new position without storing it, so both ends of the step are at hand
    // for the path test.
    const Point3 p0 = getPosition();
    const Point3 p1 = advance();
    if (flight_) {
        XForm3 frame;
        frameAlong(direction_, direction_.z == 1.0f || direction_.z == -1.0f, p1, frame);
        flight_->setTransform(frame);
    }
    Point3 impactPoint, impactNormal;
    if (testPath(p0, p1, impactPoint, impactNormal))
        startImpact(impactPoint, impactNormal);

    // The object moves to the end of the step even on an impact, while the impact effect stays at
    // the point hit. Only the position row changes; the flight effect has its own frame along the
    // direction.
    transform_.row[3] = p1;
    onTransformChanged(nullptr);
    updateBounds();
    return kProcessStay;
}

// ---- Messages ------------------------------------------------------------------

int Projectile::hit(WorldObject* target, float amount, int32_t damageType, WorldObject* owner, int32_t detail,
                    const Point3& point, const Point3& direction, const Point3& normal)
{
    if (!target)
        return -1;
    DamageMessageData record;
    record.id = kDamageMessage;
    record.sender = owner;
    record.set(amount, damageType, detail, point, direction, normal, 0, 5.0f);
    // Preset so that a target which does not answer yields -1, which notifyOwner ignores. The
    // reply is read from this local record as soon as dispatchMessage returns.
    record.intValue = -1;
    DamageMessageInterface message(&record);
    target->dispatchMessage(message);
    return record.intValue;
}

void Projectile::notifyOwner(int reply, WorldObject* owner, WorldObject* target)
{
    if (!owner || reply < 0 || reply > 2)
        return;
    WorldMessageData message;
    message.sender = this;
    message.object = target;
    message.id = kOwnerNotified + reply;
    owner->sendMessage(&message, true);
}

// ---- Bounds and drawing --------------------------------------------------------

void Projectile::updateBounds()
{
    BoundSphere bounds;
    const EffectInst* effects[2] = {flight_.get(), impact_.get()};
    for (const EffectInst* effect : effects) {
        if (!effect)
            continue;
        BoundSphere sphere;
        effect->getCullSphere(sphere);
        // An empty instance answers an all-zero sphere: merging it would reach the origin.
        if (!(sphere.radius > 0.0f))
            continue;
        Point3 local;
        // Cull spheres come in world space, so the centre is taken back through the current
        // transform; process therefore stores the new position before calling this. The radius is
        // carried over unchanged.
        transform_.mulInversePoint(sphere.getCentre(), local);
        BoundSphere localSphere;
        localSphere.set(local.x, local.y, local.z, sphere.radius);
        bounds.merge(localSphere);
    }
    setBounds(bounds.getCentre(), bounds.radius);
    onTransformChanged(nullptr);
}

void Projectile::drawOpaque()
{
    // Without a configuration the group is 0, which matches no effect, so nothing is drawn. Each
    // effect is tested by itself, as both may be showing after a hit.
    const uint32_t group = gGrConfig ? gGrConfig->defaultOpaque() : 0;
    if (flight_ && (flight_->getRenderGroups() & group))
        flight_->drawOpaque();
    if (impact_ && (impact_->getRenderGroups() & group))
        impact_->drawOpaque();
}

void Projectile::drawAlpha()
{
    // The same test as for the opaque parts, against the alpha group; an effect with both groups
    // is drawn by both methods.
    const uint32_t group = gGrConfig ? gGrConfig->defaultAlpha() : 0;
    if (flight_ && (flight_->getRenderGroups() & group))
        flight_->drawAlpha();
    if (impact_ && (impact_->getRenderGroups() & group))
        impact_->drawAlpha();
}
