/*
 * Plays one effect as a linked list of emitters, stepped at a fixed rate and removed as they
 * finish. rebuild makes the root through addEmitter and buildEmitter; a container definition
 * recurses through buildSubEffects, which links its sub-effects into the same list. rebuild leaves
 * the effect inactive, so update does nothing until restart. Each update turns elapsed time into
 * whole steps, lets advance move or end the emitters, then updates the particles of those left.
 * removeEmitter unhooks an emitter from its container, host or particle before deleting it.
 */
#include "graphics/EffectInst.h"

#include "Framework/BundleManager.h"
#include "Framework/ResourceManager.h"
#include "Framework/SoundDevice.h"
#include "graphics/EffectDef.h"
#include "graphics/GrConfig.h"
#include "graphics/GrView.h"
#include "graphics/ParticleRandom.h"
#include "graphics/dx9/DX9Device.h"

#include <bit>
#include <cmath>

// One build: the container nesting and the emitters made so far.
struct EffectInst::BuildScope {
    // One scope is passed down the whole recursion: depth rises and falls with the nesting, while
    // count only grows. Together they end a build in which a container lists itself, directly or
    // through others.
    int depth = 0;
    int count = 0;
};

namespace {

// The built-in opaque and alpha groups, for the time the device has no configuration.
constexpr uint32_t kBuiltInOpaqueGroup = 2;
constexpr uint32_t kBuiltInAlphaGroup = 4;

XForm3 identityTransform()
{
    XForm3 m;
    m.setIdentity();
    return m;
}

// The level-of-detail measure of modes 2, 3, 6 and 7.
float lodMeasure(int32_t mode, const EmitterInst& container)
{
    if (mode == 3 || mode == 7)
        return static_cast<float>(gDX9Device.refreshRate());
    const GrView* view = gDX9Device.currentView();
    if (!view)
        return 0.0f;
    // A squared distance, so the thresholds compared with it are squares too: 100 stands for 10
    // units.
    return (container.matrix.row[3] - view->cameraMatrix().row[3]).length2();
}

// The sub-effect list chosen by the definition's level of detail.
int chooseSubEffectList(const SubEffectSet& set, uint8_t lodCounter, const EmitterInst& container)
{
    switch (set.mode) {
    case 1:
    case 5: {
        // With thresholds 5 and 10, a counter of 5 keeps list 0, 7 picks list 1 and 12 picks list
        // 2. A first threshold of 0 switches both levels off, a second one of 0 only the last.
        const int64_t t1 = static_cast<int32_t>(set.threshold1);
        const int64_t t2 = static_cast<int32_t>(set.threshold2);
        if (t1 != 0 && t1 < lodCounter)
            return t2 != 0 && t2 < lodCounter ? 2 : 1;
        return 0;
    }
    case 2:
    case 3:
    case 6:
    case 7: {
        const float t1 = std::bit_cast<float>(set.threshold1);
        const float t2 = std::bit_cast<float>(set.threshold2);
        const float measure = lodMeasure(set.mode, container);
        if (t1 != 0.0f && measure > t1)
            return t2 != 0.0f && measure > t2 ? 2 : 1;
        return 0;
    }
    default:
        return 0;
    }
}

void mergeBounds(Bounds3& into, const Bounds3& b)
{
    into.min.setMin(b.min);
    into.max.setMax(b.max);
}

// The sphere of one emitter: its box scaled by its axes, centred through its matrix.
void emitterSphere(const EmitterInst& e, Point3& centre, float& radius)
{
    const Point3 half = e.bounds.getHalfSize();
    const Point3 scale = e.getAxisScale();
    // Half the diagonal of the scaled box: half sizes 1, 2 and 2 at scale 1 give a radius of 3.
    radius = Point3(half.x * scale.x, half.y * scale.y, half.z * scale.z).length();
    e.matrix.transformPoint(e.bounds.getCentre(), centre);
}

} // namespace

EffectInst::~EffectInst()
{
    release();
}

std::unique_ptr<EffectInst> EffectInst::create(const ResourceRef& def, const XForm3& transform)
{
    auto inst = std::make_unique<EffectInst>();
    inst->rebuild(def, 0, transform);
    return inst;
}

void EffectInst::rebuild(const ResourceRef& def, uint32_t flags, const XForm3& transform)
{
    const ResourceRef keep(def);  // def may be our own reference, which clear releases
    clear();
    stepRate = 30.0f;
    accumulator = 0.0f;
    root = addEmitter(keep, flags, transform);
    // Stored even when the build gave no root, so that restart can try again.
    definition = keep;
    startFlags = flags;
}

void EffectInst::restart()
{
    // A finished root is gone and its transform with it, so the rebuilt effect starts at the
    // identity and the caller has to place it again. active is set last because rebuild clears it.
    if (root)
        root->restart();
    else if (definition)
        rebuild(definition, startFlags, identityTransform());
    for (EmitterInst* e = emitters; e; e = e->next)
        e->startSound();
    active = true;
}

void EffectInst::update(float dt)
{
    if (!active)
        return;
    // A NaN would stay in the accumulator for good.
    if (!std::isfinite(dt) || dt < 0.0f)
        dt = 0.0f;
    // At 30 steps a second, a dt of 0.05 gives one step and leaves about 0.0167 for the next call.
    // Several steps reach the emitters as one number, and 0 is passed on when too little time has
    // gathered.
    const float interval = 1.0f / stepRate;
    const float total = accumulator + dt;
    accumulator = std::fmod(total, interval);
    // A whole number up to rounding.
    const float steps = std::round((total - accumulator) / interval);

    EmitterInst* prev = nullptr;
    for (EmitterInst* e = emitters; e;) {
        if (advance(*e, steps)) {
            prev = e;
            e = e->next;
        } else {
            e = removeEmitter(e, prev, true, false);
        }
    }
    for (EmitterInst* e = emitters; e; e = e->next) {
        // Rises once for each emitter in each update, across all instances sharing the definition,
        // and wraps from 255 to 0. chooseSubEffectList compares it in modes 1 and 5 when a
        // container is built.
        ++e->def().data.params.lodCounter;
        if (!e->isContainer() && !e->isSuspended())
            e->updateParticles(steps);
    }
}

bool EffectInst::advance(EmitterInst& e, float steps)
{
    using namespace emitterstate;
    if (e.isContainer()) {
        bool anyChild = false;
        // removeEmitter empties the slot of a sub-effect that ends, so a container lives while one
        // slot is filled. It comes before its sub-effects in the list and therefore notices the
        // last one's end an update later.
        for (int i = 0; i < e.childCount && !anyChild; ++i)
            anyChild = e.children[i] != nullptr;
        if (!anyChild) {
            e.stateA &= ~kAlive;
            return false;
        }
        e.stateA |= kAlive;
        e.followParent();
        return true;
    }

    // Two steps at a time scale of 50 advance the emitter by 1; update hands updateParticles the
    // unscaled steps.
    const float dtE = steps * static_cast<float>(e.def().data.params.timeScale) / 100.0f;
    e.followParent();
    if (e.isSuspended()) {
        if (e.stateB & 0x8000) {
            e.stateC &= ~kSuspended;
        } else if ((e.stateC & kLooping) && !(e.stateB & 0x10000)) {
            e.freeParticles(true);
            return true;
        }
        // Otherwise the step runs and spawns nothing while suspended.
    }
    for (;;) {
        // With a duration of 10 and steps of 4, the emitter steps at 0, 4 and 8. At 12 a looping
        // one starts again from 0, and the 2 beyond the end are dropped.
        if (e.duration > e.elapsed) {
            e.step(dtE);
            e.elapsed += dtE;
            return true;
        }
        if (e.stateC & kLooping) {
            // A duration of 0 or less would wrap for ever.
            if (!(e.duration > 0.0f))
                return false;
            e.elapsed = 0.0f;
            continue;
        }
        // The first pass after the end only clears kAlive and keeps the emitter for this update.
        // If the flag is still clear on the next pass, or kStopped is set, the emitter goes.
        if ((e.stateA & kAlive) && !(e.stateA & kStopped)) {
            e.stateC &= ~(0x02000000u | 0x08000000u);
            e.stateA &= ~kAlive;
            return true;
        }
        return false;
    }
}

EmitterInst* EffectInst::removeEmitter(EmitterInst* e, EmitterInst* prev, bool freeChildren, bool keepContainerLinks)
{
    // update passes keepContainerLinks as false so that the container sees the slot empty. clear
    // passes true because it deletes containers before their sub-effects, whose parent pointer
    // then must not be followed.
    if (e->attachMode == kAttachSubEffect && !keepContainerLinks && e->parent) {
        EmitterInst& container = *e->parent;
        for (int i = 0; i < container.childCount; ++i)
            if (container.children[i] == e)
                container.children[i] = nullptr;
    }
    if (freeChildren) {
        e->children.reset();
        e->childCount = 0;
    }
    e->stopSound();
    EmitterInst* const successor = e->next;
    if (prev)
        prev->next = successor;
    else
        emitters = successor;

    if (e->attachMode == kAttachParticle) {
        e->detachFromParticle();
    } else if (e->attachMode == kAttachHosted && e->parent) {
        EmitterInst& host = *e->parent;
        if (host.hosted)
            for (EmitterInst*& slot : host.hosted->slots)
                if (slot == e)
                    slot = nullptr;
        --host.hostedCount;
    }
    e->freeParticles(true);
    if (e->hosted) {
        // Emitters hosted by this one outlive it: they lose their parent and become free, so none
        // keeps a pointer to the deleted host.
        for (EmitterInst* h : e->hosted->slots) {
            if (h) {
                h->parent = nullptr;
                h->attachMode = kAttachFree;
            }
        }
        e->hosted.reset();
    }
    e->definition.release();
    if (e == root)
        root = nullptr;
    delete e;
    return successor;
}

void EffectInst::setTransform(const XForm3& transform)
{
    // Ignored while the effect is inactive, unlike setPosition and setAxes, which need only a
    // root.
    if (active && root)
        root->setMatrix(transform);
}

void EffectInst::setPosition(const Point3& p)
{
    if (!root)
        return;
    Point3& row = root->matrix.row[3];
    row.x = p.x;
    row.y = p.y;
    row.z = p.z;
    row.w = 1.0f;
}

void EffectInst::setAxes(const XForm3& axes)
{
    if (!root)
        return;
    for (int i = 0; i < 3; ++i) {
        Point3& row = root->matrix.row[i];
        row.x = axes.row[i].x;
        row.y = axes.row[i].y;
        row.z = axes.row[i].z;
    }
}

Point3 EffectInst::getPosition() const
{
    if (!root)
        return {};
    const Point3& row = root->matrix.row[3];
    return {row.x, row.y, row.z};
}

void EffectInst::drawOpaque()
{
    drawGroup(gGrConfig ? gGrConfig->defaultOpaque() : kBuiltInOpaqueGroup);
}

void EffectInst::drawAlpha()
{
    drawGroup(gGrConfig ? gGrConfig->defaultAlpha() : kBuiltInAlphaGroup);
}

void EffectInst::drawGroup(uint32_t group)
{
    // One shared bit is enough, so an emitter in both groups is drawn by drawOpaque and again by
    // drawAlpha.
    for (EmitterInst* e = emitters; e; e = e->next)
        if (e->getRenderGroups() & group)
            e->draw();
}

uint32_t EffectInst::getRenderGroups() const
{
    uint32_t groups = 0;
    for (const EmitterInst* e = emitters; e; e = e->next)
        groups |= e->getRenderGroups();
    return groups;
}

uint32_t EffectInst::getCommonGroups() const
{
    // All bits set is the neutral start for AND, so an effect without emitters reports every group
    // here and none in getRenderGroups.
    uint32_t groups = 0xFFFFFFFFu;
    for (const EmitterInst* e = emitters; e; e = e->next)
        groups &= e->getCommonGroups();
    return groups;
}

void EffectInst::getBounds(Bounds3& out) const
{
    if (!emitters) {
        setEmptyBounds(out);
        return;
    }
    out = emitters->bounds;
    for (const EmitterInst* e = emitters->next; e; e = e->next)
        mergeBounds(out, e->bounds);
}

void EffectInst::getCullSphere(BoundSphere& out) const
{
    out = BoundSphere();
    out.set(0.0f, 0.0f, 0.0f, 0.0f);
    for (const EmitterInst* e = emitters; e; e = e->next) {
        Point3 c;
        float r;
        emitterSphere(*e, c, r);
        // The first emitter replaces the zero sphere, because merging with it would stretch the
        // result to the origin.
        if (e == emitters) {
            out.set(c.x, c.y, c.z, r);
        } else {
            Sphere s;
            s.x = c.x;
            s.y = c.y;
            s.z = c.z;
            s.radius2 = r * r;
            out.mergeSphere(s);
        }
    }
}

void EffectInst::getBoundingSphere(Sphere& out) const
{
    out = Sphere();
    out.radius2 = 0.0f;
    for (const EmitterInst* e = emitters; e; e = e->next) {
        Point3 c;
        float r;
        emitterSphere(*e, c, r);
        Sphere s;
        s.x = c.x;
        s.y = c.y;
        s.z = c.z;
        s.radius2 = r * r;
        if (e == emitters)
            out = s;
        else
            out.merge(s);
    }
}

void EffectInst::stopEmitting()
{
    for (EmitterInst* e = emitters; e; e = e->next) {
        e->stopSound();
        e->stopEmission();
    }
}

void EffectInst::kill()
{
    // The emitters stay in the list; only their emission, sound and particles end here.
    stopEmitting();
    for (EmitterInst* e = emitters; e; e = e->next)
        e->freeParticles(false);
}

void EffectInst::release()
{
    clear();
    definition.release();
}

void EffectInst::clear()
{
    while (emitters)
        removeEmitter(emitters, nullptr, true, true);
    root = nullptr;
    definition.release();
    active = false;
}

EmitterInst* EffectInst::addEmitter(const ResourceRef& def, uint32_t flags, const XForm3& matrix)
{
    BuildScope scope;
    EmitterInst* const e = buildEmitter(def, flags, matrix, scope);
    if (e) {
        e->next = emitters;
        emitters = e;
    }
    return e;
}

EmitterInst* EffectInst::buildEmitter(const ResourceRef& def, uint32_t flags, const XForm3& transform)
{
    // The emitter returned is not in the list yet and the caller has to link it, whereas
    // sub-effects built under it already are.
    BuildScope scope;
    return buildEmitter(def, flags, transform, scope);
}

EmitterInst* EffectInst::buildEmitter(const ResourceRef& def, uint32_t flags, const XForm3& transform,
                                      BuildScope& scope)
{
    const EffectDef* const effect = asEffectDef(def);
    if (!effect)
        return nullptr;
    const EffectDefData& d = effect->data;
    const EmitterParams& p = d.params;
    // Only containers are held to the depth limit, since only they recurse, but each emitter
    // counts towards the total. The test comes before the allocation, and a null result leaves the
    // container's slot empty.
    if (scope.count >= kMaxBuildEmitters || (p.drawKind == 3 && scope.depth >= kMaxContainerDepth))
        return nullptr;
    ++scope.count;

    // 1.
    auto* e = new EmitterInst;
    e->definition.set(def.get());
    e->owner = this;
    // 2.
    e->setMatrix(transform);
    e->setDirection(transform.row[0]);
    e->spawnCursor = Point3(p.spawnOffset[0], p.spawnOffset[1], p.spawnOffset[2]);
    // 3.
    e->startColour = p.startColour;
    e->endColour = d.motion.colour.endColour;
    // 4.
    e->stateA = d.emitterFlags | emitterstate::kAlive;
    e->stateB = d.motionFlags | (flags & emitterstate::kZeroInterval);
    e->stateC = d.emissionFlags | (flags & 0x9);
    e->stateD = d.spaceFlags | (flags & emitterstate::kWorldSpace);
    if ((d.emitterFlags & 0x8000000) && !(d.emissionFlags & (0x80000 | 0x100000)) && d.motion.childWindowEnd != 0)
        e->stateC |= 0x400;
    // 5.
    e->elapsed = 0.0f;
    e->duration = p.duration;
    if (p.durationJitter != 0)
        e->duration += static_cast<float>(p.durationJitter) * particleU();
    e->spawnInterval = (e->stateB & emitterstate::kZeroInterval) ? 0.0f : 1.0f / p.rate;
    e->spawnAccumulator = e->spawnInterval;
    e->width = p.width;
    e->height = p.height;
    // 6. The budget is a signed 16-bit count.
    e->budget = static_cast<int16_t>(p.maxParticles > 0x7FFF ? 0x7FFF : p.maxParticles);
    e->spinSign = 1;
    e->attachMode = kAttachFree;
    e->drawKind = p.drawKind;
    e->wiggleWave = p.wiggleWave;
    e->birthShape = p.shape;
    e->updateShape = (e->stateA & 0x2) ? 0 : p.shape;
    // 7.
    const EffectShapeBlock& shape = d.shape;
    // The three parameters change meaning with the shape: extents, a radius, or an angle, a height
    // and a spin switch. Shape 6 takes a fixed 10 whatever the definition holds.
    switch (p.shape) {
    case 1: case 4: case 5: case 7:
        for (int i = 0; i < 3; ++i)
            e->shapeParams[i] = shape.shapeExtent[i];
        break;
    case 2: case 3:
        e->shapeParams[0] = shape.shapeRadius;
        break;
    case 6:
        e->shapeParams[0] = 10.0f;
        break;
    case 8:
        e->shapeParams[0] = shape.rowAngle;
        e->shapeParams[1] = shape.rowHeight;
        e->shapeParams[2] = shape.rowSpin ? 1.0f : 0.0f;
        break;
    default:
        break;
    }
    // 8.
    if (!d.soundEvent.empty() && gSoundDevice.isInitialised()) {
        // Only created here; restart calls startSound. The event is given the address of this
        // emitter's position row, and removeEmitter calls stopSound before it deletes the emitter.
        const SoundEventHandle handle = gSoundDevice.createEvent(d.soundEventName(), nullptr, nullptr, nullptr);
        if (handle.isValid()) {
            e->sound = static_cast<uint32_t>(handle.serial);
            handle.instance->set3DAttributePointers(&e->matrix.row[3], nullptr, nullptr);
        }
    }
    // 9.
    if (e->isContainer())
        buildSubEffects(*e, flags, scope);
    return e;
}

void EffectInst::buildSubEffects(EmitterInst& container, uint32_t flags, BuildScope& scope)
{
    const EffectDefData& d = container.def().data;
    container.stateC |= emitterstate::kLooping;
    const SubEffectSet& set = d.usedSubEffects();
    const size_t listed = set.lists[0].size();
    // List 0 sets the number of slots even when another list is chosen: with 4 entries there and 6
    // in the chosen list, the last 2 are ignored. A container with no slots ends at its first
    // update.
    const int n = listed > EmitterInst::kMaxChildren ? EmitterInst::kMaxChildren : static_cast<int>(listed);
    if (n == 0)
        return;
    // The distance modes read the container's matrix, so buildEmitter has to set the transform
    // before it calls this.
    const std::vector<SubEffectRef>& chosen = set.lists[chooseSubEffectList(set, d.params.lodCounter, container)];
    container.children = std::make_unique<EmitterInst*[]>(static_cast<size_t>(n));
    container.childCount = static_cast<uint8_t>(n);

    ++scope.depth;
    for (int i = 0; i < n; ++i) {
        container.children[i] = nullptr;
        // The chosen list may be shorter than list 0: a missing entry is a null child.
        if (static_cast<size_t>(i) >= chosen.size())
            continue;
        const SubEffectRef& entry = chosen[static_cast<size_t>(i)];
        XForm3 m = container.matrix;
        // The offset is added as it stands, not turned by the container's axes: a container at
        // (10, 0, 0) with offset (0, 2, 0) gives (10, 2, 0).
        m.row[3] = container.matrix.row[3] + entry.offset;
        if (entry.cachedId == kInvalidResourceId)
            entry.cachedId = gBundleManager.nameToId(entry.name.c_str());
        ResourceRef childDef;
        if (!isValidResourceId(entry.cachedId) || !gResourceManager.getResource(entry.cachedId, childDef))
            continue;
        EmitterInst* const child = buildEmitter(childDef, flags & emitterstate::kWorldSpace, m, scope);
        if (!child)
            continue;
        // Linked after its own sub-effects, so a container stands ahead of everything below it.
        // advance thus reaches it before them, and clear deletes it before them.
        child->next = emitters;
        emitters = child;
        child->attachMode = kAttachSubEffect;
        child->parent = &container;
        child->parentOffset = entry.offset;
        container.children[i] = child;
    }
    --scope.depth;
}
