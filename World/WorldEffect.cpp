/*
 * Places an effect instance in the world, steps it and draws it. create builds the instance from a
 * definition, while start, stop and killEffect mostly set bits in effectFlags_ that the next
 * process acts on. process then moves and updates the instance, culls its emitters, refreshes the
 * bounds and answers with bits that tell the world whether to keep the object. It also writes the
 * camera offsets into shake_, which the camera controller holds by address while the effect is
 * listed there.
 */
#include "World/WorldEffect.h"

#include "Framework/Bounds3.h"
#include "Framework/ResourceManager.h"
#include "Framework/Sphere.h"
#include "World/CameraMgr.h"
#include "World/WCamController.h"
#include "World/TypedObjectPool.h"
#include "World/WCollisionInfo.h"
#include "World/WCollider.h"
#include "World/WMover.h"
#include "World/WorldBase.h"
#include "World/WorldRenderPass.h"
#include "World/WorldRenderer.h"
#include "graphics/EffectDef.h"
#include "graphics/EffectInst.h"
#include "graphics/GrConfig.h"

#include <cmath>

TypedObjectClass WorldEffect::sClass(static_cast<int32_t>(sizeof(WorldEffect)), &constructTypedObject<WorldEffect>,
                                     "WorldEffect", "WorldObject");

// ---- Camera shake and render node ----------------------------------------------

void CameraShakeEffect::apply(CamFrame& frame)
{
    // Row 3 is the position and the offsets run along the camera's own axes. With row 0 (1, 0, 0),
    // row 2 (0, 0, 1) and offsets 0.2 and -0.1, the camera moves by (0.2, 0, -0.1).
    Point3& position = frame.transform.row[3];
    position = position + frame.transform.row[0] * sideOffset + frame.transform.row[2] * verticalOffset;
}

void worldBoundingSphere(const WorldObject& owner, Point3* centre, float* radius)
{
    // Either output may be null. The centre is taken from object to world space, while the radius
    // is passed on as stored.
    if (centre)
        owner.getTransform().transformPoint(owner.getBoundsCentre(), *centre);
    if (radius)
        *radius = owner.getBoundsRadius();
}

bool passWantsGroup(const WorldRenderPass& pass, uint32_t group)
{
    // Exclusion wins: with required 0x6 and excluded 0x4, group 0x2 is drawn and group 0x4 is not.
    return (pass.requiredGroups & group) != 0 && (pass.excludedGroups & group) == 0;
}

ROWorldEffect::ROWorldEffect(WorldEffect& owningEffect) : effect(&owningEffect)
{
    owner = &owningEffect;
}

void ROWorldEffect::getBoundingSphere(Point3* centre, float* radius)
{
    worldBoundingSphere(*effect, centre, radius);
}

void ROWorldEffect::draw(const WorldRenderPass& pass)
{
    if (!gGrConfig)
        return;
    // Two separate tests, because one pass may want both groups; opaque parts are then drawn
    // before alpha ones.
    if (passWantsGroup(pass, gGrConfig->defaultOpaque()))
        effect->drawOpaque();
    if (passWantsGroup(pass, gGrConfig->defaultAlpha()))
        effect->drawAlpha();
}

// ---- Life --------------------------------------------------------------------

WorldEffect::WorldEffect() : renderObject_(*this) {}

WorldEffect::~WorldEffect()
{
    // The controller keeps a pointer to shake_, a member of this object, so it has to be unlisted
    // before the object goes.
    unlistShake();
    definition_.release();
    if (instance_)
        instance_->release();
    instance_.reset();
    // The node is part of this object: the renderer forgets it here, and the base finds
    // no node to release.
    if (getRenderNode() && gWorldRenderer)
        gWorldRenderer->releaseRenderNode(getRenderNode());
    setRenderNode(nullptr);
}

void WorldEffect::init(const PropertySet* templateSet)
{
    initAndAddToWorld(*this, templateSet);
}

bool WorldEffect::createRenderObject()
{
    setRenderNode(&renderObject_);
    return true;
}

void WorldEffect::releaseRenderObject()
{
    // Only the pointer is cleared, since the node is a member and not a separate allocation.
    setRenderNode(nullptr);
}

bool WorldEffect::shakesCamera() const
{
    const EffectDef* def = asEffectDef(definition_);
    return def && (def->data.spaceFlags & kShakesCamera) != 0;
}

void WorldEffect::listShake()
{
    CamController* controller = gCameraMgr ? gCameraMgr->getController() : nullptr;
    if (controller && !controller->hasMunger(&shake_))
        controller->addMunger(&shake_);
}

// Whatever the definition is now: a create may have replaced a shaking one.
void WorldEffect::unlistShake()
{
    CamController* controller = gCameraMgr ? gCameraMgr->getController() : nullptr;
    if (controller && controller->hasMunger(&shake_))
        controller->removeMunger(&shake_);
}

void WorldEffect::create(const ResourceRef& definition, const XForm3& transform)
{
    definition_ = definition;
    if (instance_)
        instance_->release();
    instance_ = EffectInst::create(definition_, transform);
    // The transform has to be set before updateBounds, which uses its inverse. The null source
    // passed next differs from this object, so the scaled transform is sent on to the new
    // instance.
    setTransform(transform);
    onTransformChanged(nullptr);
    updateBounds();
    restoreRenderGroups();
    if (shakesCamera())
        listShake();
    else
        unlistShake();
}

bool WorldEffect::createFromResourceId(uint32_t id, uint32_t flags)
{
    ResourceRef definition;
    // Anything but an effect definition counts as missing.
    if (!gResourceManager.getResource(id, definition) || !asEffectDef(definition))
        return false;
    // The request and playing bits are stripped so that the new instance does not begin in the old
    // one's state. Only a start request is put back, after create; a failed lookup above leaves
    // the current effect untouched.
    effectFlags_ = flags & ~(kStartRequested | kStopRequested | kPlaying);
    create(definition, getTransform());
    if (flags & kStartRequested)
        effectFlags_ |= kStartRequested;
    return true;
}

WorldEffect* WorldEffect::spawn(const ResourceRef& definition, const XForm3& transform)
{
    auto* effect = static_cast<WorldEffect*>(gTypedObjectPool.allocate(&sClass));
    if (!effect)
        return nullptr;
    if (gWorld)
        gWorld->addObject(effect);
    effect->create(definition, transform);
    // The effect is not started here. If start is not called before its next process, neither the
    // start nor the playing bit is set and process answers deactivate, remove and free.
    effect->effectFlags_ |= kFreeWhenDone;
    return effect;
}

void WorldEffect::start()
{
    // A pending stop is cancelled, and an effect that is already playing carries on without a
    // restart.
    effectFlags_ &= ~kStopRequested;
    if (!(effectFlags_ & kPlaying))
        effectFlags_ |= kStartRequested;
    // An effect that ended was taken off its active list, so it must be listed again or process
    // would not run. A child goes into its parent's list, not the world's.
    if (hasFlags(WOF_ACTIVE))
        return;
    if (!hasFlags(WOF_CHILD)) {
        if (gWorld)
            gWorld->addToActiveList(this);
    } else if (WorldObject* parent = getParentObject()) {
        activateInParent(parent, this);
    }
}

void WorldEffect::stop()
{
    // A start that process has not yet seen is simply withdrawn; a stop is requested only for an
    // effect that is playing.
    effectFlags_ &= ~kStartRequested;
    if (effectFlags_ & kPlaying)
        effectFlags_ |= kStopRequested;
}

void WorldEffect::killEffect()
{
    effectFlags_ &= ~kStartRequested;
    if (effectFlags_ & kPlaying)
        effectFlags_ |= kKillRequested;
}

bool WorldEffect::isDone() const
{
    return !instance_ || instance_->isFinished();
}

void WorldEffect::setupCollisionInfo(float radius)
{
    delete getCollisionInfo();
    setCollisionInfo(nullptr);
    if (radius > 0.0f) {
        auto* info = new WCollisionInfo(&transform_);
        Sphere sphere;
        // The sphere stores the squared radius: 3 becomes 9. A radius of 0 or less leaves the
        // effect without collision info.
        sphere.radius2 = radius * radius;
        info->setSphere(sphere, true);
        setCollisionInfo(info);
        setFlags(WOF_SOLID);
    }
}

// ---- Step --------------------------------------------------------------------

void WorldEffect::scaledTransform(XForm3& out) const
{
    out = transform_;
    // Only the three axis rows are scaled, not the position, and transform_ itself stays unscaled.
    out.row[0].scale(scale_.x);
    out.row[1].scale(scale_.y);
    out.row[2].scale(scale_.z);
}

int WorldEffect::process()
{
    if (!definition_)
        return kProcessFree;
    // The answer for an effect that is over: one marked kFreeWhenDone leaves the world and is
    // freed, another is only deactivated and can be started again.
    const int over = (effectFlags_ & kFreeWhenDone) ? kProcessDeactivate | kProcessRemove | kProcessFree
                                                     : kProcessDeactivate;
    if (!(effectFlags_ & (kStartRequested | kPlaying))) {
        shake_.sideOffset = shake_.verticalOffset = 0.0f;
        clearFlags(WOF_RENDERABLE);
        return over;
    }
    if (!instance_)
        return kProcessFree;

    // One request is handled per step. If stop and kill are both pending, emission stops now and
    // the kill waits for the next step.
    if (effectFlags_ & kStartRequested) {
        instance_->restart();
        effectFlags_ = (effectFlags_ & ~kStartRequested) | kPlaying;
    } else if (effectFlags_ & kStopRequested) {
        instance_->stopEmitting();
        effectFlags_ &= ~kStopRequested;
    } else if (effectFlags_ & kKillRequested) {
        instance_->kill();
        effectFlags_ &= ~kKillRequested;
    }

    // Runs before the transform is copied, so that a move it makes reaches the instance in this
    // same step.
    if (auto* mover = dynamic_cast<WMover*>(getLinkData()))
        mover->process();
    XForm3 scaled;
    scaledTransform(scaled);
    instance_->setTransform(scaled);
    instance_->update(gWorld ? gWorld->getStepTime() : 0.0f);

    if ((effectFlags_ & kPlaying) && instance_->root)
        instance_->root->randomOffset2D(shake_.sideOffset, shake_.verticalOffset);

    cullEmitters();
    updateBounds();
    if (!instance_->isFinished())
        return kProcessStay;

    int answer = 0;
    // Clearing the playing bit lets a later start request a restart.
    if (effectFlags_ & kPlaying) {
        effectFlags_ &= ~kPlaying;
        answer = over;
    }
    // A finished effect leaves the camera where it is.
    shake_.sideOffset = shake_.verticalOffset = 0.0f;
    clearFlags(WOF_RENDERABLE);
    return answer;
}

void WorldEffect::emitterCullSphere(const EmitterInst& emitter, Point3& centre, float& radius)
{
    // The radius is half the diagonal of the scaled box: half sizes (1, 2, 2) with axis scales of
    // 1 give 3, and with scales of 2 give 6.
    emitter.matrix.transformPoint(emitter.bounds.getCentre(), centre);
    const Point3 half = emitter.bounds.getHalfSize();
    const Point3 axes = emitter.getAxisScale();
    radius = Point3(half.x * axes.x, half.y * axes.y, half.z * axes.z).length();
}

void WorldEffect::cullEmitters()
{
    if (!instance_)
        return;
    const WorldStepInput* input = gWorld ? &gWorld->stepInput() : nullptr;
    // Clamped to kMaxViews so that the loop below stays inside the views array.
    const int views = input ? std::min<int>(input->viewCount, WorldStepInput::kMaxViews) : 0;
    for (EmitterInst* e = instance_->emitters; e; e = e->next) {
        // Cleared before the exemptions are tested, so an emitter that is now exempt does not keep
        // an old culled mark. An emitter is marked again only when its sphere misses every view's
        // frustum.
        e->stateC &= ~kEmitterCulled;
        if ((e->stateC & kEmitterSkipsCulling) || (e->stateD & kEmitterNeverCulledSpace) ||
            e->drawKind == kStripDrawKind)
            continue;
        // With no view yet (a level's first step) nothing is culled.
        if (views == 0)
            continue;
        Point3 centre;
        float radius;
        emitterCullSphere(*e, centre, radius);
        bool seen = false;
        for (int v = 0; v < views && !seen; ++v)
            seen = input->views[v].frustum.intersectsSphere(centre, radius);
        if (!seen)
            e->stateC |= kEmitterCulled;
    }
}

void WorldEffect::updateBounds()
{
    Point3 centre;
    float radius = 0.0f;
    bool renderable = true;
    if (instance_) {
        BoundSphere sphere;
        instance_->getCullSphere(sphere);
        // The instance gives its sphere in world space, but the object's bounds are kept in its
        // own space, hence the inverse transform.
        transform_.mulInversePoint(sphere.getCentre(), centre);
        radius = sphere.radius;
        renderable = radius > 0.0f;
    }
    // A sphere of radius 0 hides the effect; the flag is touched only when the answer changes.
    if (renderable != hasFlags(WOF_RENDERABLE)) {
        if (renderable)
            setFlags(WOF_RENDERABLE);
        else
            clearFlags(WOF_RENDERABLE);
    }
    if (centre.x != boundsCentre_.x || centre.y != boundsCentre_.y || centre.z != boundsCentre_.z ||
        radius != boundsRadius_) {
        setBounds(centre, radius);
        // Passing this object as the source tells onTransformChanged that only the bounds changed,
        // so the instance is not sent its transform again.
        onTransformChanged(this);
    }
}

void WorldEffect::onTransformChanged(void* source)
{
    WorldObject::onTransformChanged(source);
    if (source == this || !instance_)
        return;
    XForm3 scaled;
    scaledTransform(scaled);
    instance_->setTransform(scaled);
}

void WorldEffect::restoreRenderGroups()
{
    renderObject_.contentGroups = instance_ ? instance_->getRenderGroups() : 0;
    renderObject_.contentExcludedGroups = instance_ ? instance_->getCommonGroups() : 0;
}

void WorldEffect::setGroupOverloadMask(uint32_t mask)
{
    // A mask replaces both group words until it is set to 0 or create runs again; either brings
    // back the instance's own groups.
    if (mask) {
        renderObject_.contentGroups = mask;
        renderObject_.contentExcludedGroups = mask;
    } else {
        restoreRenderGroups();
    }
}

// ---- Drawing -------------------------------------------------------------------

void WorldEffect::drawOpaque()
{
    // The node has checked what the pass wants; this checks that the instance has something in
    // that group.
    if (instance_ && gGrConfig && (instance_->getRenderGroups() & gGrConfig->defaultOpaque()))
        instance_->drawOpaque();
}

void WorldEffect::drawAlpha()
{
    if (instance_ && gGrConfig && (instance_->getRenderGroups() & gGrConfig->defaultAlpha()))
        instance_->drawAlpha();
}
