/*
 * Turns a component's property set into loaded effect definitions, then starts, places, mirrors
 * and stops effects made from them. The base class supplies the shared steps: definitions are
 * loaded once at initialisation, and each start picks an index, reads the owner's mirror state and
 * builds a transform from flags and node. An attached effect advances its own instance through the
 * owner's list, while a follow effect hands its effect to the world and keeps only a reference.
 * The flags and node must be read before the first start, since they decide where the effect goes.
 */
#include "character/ChFx.h"

#include "Framework/BundleManager.h"
#include "Framework/PropertyBook.h"
#include "Framework/ResourceManager.h"
#include "Framework/Sphere.h"
#include "World/TypedObjectPool.h"
#include "World/WorldBase.h"
#include "World/WorldEffect.h"
#include "character/ChTrackInst.h"
#include "character/CharacterBase.h"
#include "graphics/EffectDef.h"
#include "graphics/EffectInst.h"

#include <algorithm>
#include <cmath>
#include <strings.h>

ChTypeRecord ChFx::sType("ChFx", "ChComponent", &constructChTyped<ChFx>, sizeof(ChFx));
// The null constructor marks a kind that is not built from data itself; the record is there for
// ChAttachedFx and ChSwooshFx to name as their parent.
ChTypeRecord ChEmbFx::sType("ChEmbFx", "ChFx", nullptr, sizeof(ChEmbFx));
ChTypeRecord ChAttachedFx::sType("ChAttachedFx", "ChEmbFx", &constructChTyped<ChAttachedFx>, sizeof(ChAttachedFx));
ChTypeRecord ChFollowEffect::sType("ChFollowEffect", "ChFx", &constructChTyped<ChFollowEffect>,
                                   sizeof(ChFollowEffect));
ChTypeRecord ChSwooshFx::sType("ChSwooshFx", "ChEmbFx", &constructChTyped<ChSwooshFx>, sizeof(ChSwooshFx));

namespace {

struct FlagKey {
    const char* name;
    uint32_t bit;
};

constexpr FlagKey kAttachedFlags[] = {
    {"FxFollowFlag", kFxFollow},     {"FxIdRotFlag", kFxIdRot},
    {"FxObjXfFlag", kFxObjXf},       {"FxCamRotFlag", kFxCamRot},
    {"FxDisableMirroringFlag", kFxDisableMirroring}, {"FxForceRestart", kFxForceRestart},
};

// The follow effect has no restart.
constexpr FlagKey kFollowFlags[] = {
    {"FxFollowFlag", kFxFollow}, {"FxIdRotFlag", kFxIdRot}, {"FxObjXfFlag", kFxObjXf},
    {"FxCamRotFlag", kFxCamRot}, {"FxDisableMirroringFlag", kFxDisableMirroring},
};

// A null set gives 0, and a property that is absent counts as 0, so its bit stays clear.
template <size_t N>
uint32_t readFlags(const PropertySet* set, const FlagKey (&keys)[N])
{
    uint32_t flags = 0;
    for (const FlagKey& key : keys)
        if (set && set->getIntProp(key.name, 0) != 0)
            flags |= key.bit;
    return flags;
}

} // namespace

// ChFx -------------------------------------------------------------------------------------

bool ChFx::initProperties(const PropertySet* set)
{
    // Cleared first, so that initialising again replaces the list instead of adding to it.
    effects_.clear();
    const PropertyEntry* group = set ? set->find("FxDefGroup") : nullptr;
    const PropertySet* names = group ? group->getSet() : nullptr;
    if (!names)
        return true;
    for (int i = 0; i < names->getNumEntries(); ++i) {
        const char* text = names->getEntry(i)->getString();
        if (!text)
            continue;
        // The slot is appended empty and filled in place, which is why a failed load leaves a null
        // last entry. Entries without text take no slot: "a", a non-text entry and "b" give
        // indices 0 and 1.
        effects_.append(nullptr);
        ResourceRef& ref = effects_[effects_.count() - 1];
        gResourceManager.getResource(gBundleManager.nameToId(text), ref);
        // A resource of another kind is no more use than a missing one.
        if (ref && !asEffectDef(ref))
            ref.release();
        // Loading stops here but the definitions before it stay usable; the derived classes ignore
        // this result and carry on with their own properties.
        if (!ref)
            return false;
    }
    return true;
}

void ChFx::selectEffectByName(const char* name)
{
    // An unknown or null name therefore leaves -1, which getEffectIndex turns into 0: the next
    // start uses the first definition, not none.
    selectedIndex_ = -1;
    if (!name)
        return;
    for (int i = 0; i < effects_.count(); ++i) {
        const ResourceRef& ref = effects_[i];
        if (ref && strcasecmp(ref->getDebugName(), name) == 0) {
            selectedIndex_ = i;
            return;
        }
    }
}

const ResourceRef* ChFx::definitionAt(int index) const
{
    if (index < 0 || index >= effects_.count() || !effects_[index])
        return nullptr;
    return &effects_[index];
}

bool ChFx::takeMirrorState(bool disabled) const
{
    if (disabled || !owner_)
        return false;
    const ChTrackInst* track = owner_->getAnimController().getCommandOwnerTrack();
    return track && track->isMirrored();
}

int ChFx::readNode(const PropertySet* set) const
{
    const char* name = set ? set->getStringProp("AttachmentNode", nullptr) : nullptr;
    return name && owner_ ? owner_->findNode(name) : -1;
}

void ChFx::buildTransform(uint32_t flags, int node, bool mirrored, XForm3& out) const
{
    // Written before the owner is tested, so the caller gets a usable transform even without an
    // owner.
    out.setIdentity();
    if (!owner_)
        return;
    if (flags & kFxObjXf)
        out = owner_->getTransform();
    else
        owner_->getNodeWorldTransform(mirrored ? owner_->getMirrorNode(node) : node, out);
    // Only the three axis rows are replaced; the position taken from the owner or node stays.
    if (flags & kFxIdRot) {
        out.row[0].set(1.0f, 0.0f, 0.0f);
        out.row[1].set(0.0f, 1.0f, 0.0f);
        out.row[2].set(0.0f, 0.0f, 1.0f);
    }
    // Without a view in the step there is no camera to turn with: the rows stay.
    if ((flags & kFxCamRot) && gWorld && gWorld->stepInput().viewCount > 0) {
        // Done after the identity axes, so the camera wins when both flags are set.
        const XForm3& camera = gWorld->stepInput().views[0].camera;
        for (int i = 0; i < 3; ++i)
            out.row[i].set(camera.row[i].x, camera.row[i].y, camera.row[i].z);
    }
}

// ChEmbFx ----------------------------------------------------------------------------------

void ChEmbFx::getBoundingSphere(Sphere& out) const
{
    out = Sphere();
}

bool ChEmbFx::isActive() const
{
    // An effect alone on the list has two null links, so the links cannot tell it from an unlisted
    // one; being the owner's first effect does.
    return nextFx || previousFx || (owner_ && owner_->getFirstFx() == this);
}

// ChAttachedFx -----------------------------------------------------------------------------

ChAttachedFx::ChAttachedFx(const ChTypeRecord* type) : ChEmbFx(type) {}

ChAttachedFx::~ChAttachedFx() = default;

bool ChAttachedFx::initProperties(const PropertySet* set)
{
    ChFx::initProperties(set);
    instance_.reset();
    node_ = readNode(set);
    flags_ = readFlags(set, kAttachedFlags);
    // Without a node the owner's transform is used, so buildTransform is not asked for the
    // transform of node -1.
    if (node_ < 0)
        flags_ |= kFxObjXf;
    return true;
}

void ChAttachedFx::shutdown()
{
    ChFx::shutdown();
    instance_.reset();
}

void ChAttachedFx::activate()
{
    const bool mirrored = takeMirrorState(flags_ & kFxDisableMirroring);  // 1
    const int index = getEffectIndex();
    if (const ResourceRef* definition = definitionAt(index)) {            // 2
        // Must be read before addAttachedFx below puts the effect on the list. With flags 0x01 a
        // listed effect keeps running; after deactivate they are 0x81, the stopped bit matches,
        // and the same instance is restarted.
        bool restart = !isActive() || (flags_ & (kFxForceRestart | kFxStopped));  // 3
        if (!instance_ || index != currentIndex_ || mirrored != mirrored_) {      // 4
            XForm3 identity;
            identity.setIdentity();
            instance_ = EffectInst::create(*definition, identity);
            restart = true;
        }
        // Creation may have given no instance, so it is tested again. The mirror state is stored
        // before updateTransform, which reads it to choose the node.
        if (instance_ && restart) {
            // An inactive instance ignores its transform: it is placed once running.
            mirrored_ = mirrored;
            instance_->restart();
            updateTransform();
        }
        if (owner_)
            owner_->addAttachedFx(this);
    }
    flags_ &= ~kFxStopped;                                                // 5
    currentIndex_ = index;
    mirrored_ = mirrored;
}

void ChAttachedFx::deactivate()
{
    if (!isActive())
        return;
    if (instance_)
        instance_->stopEmitting();
    // The effect stays on the owner's list, so update keeps running until the instance is
    // finished; the bit makes the next start a restart.
    flags_ |= kFxStopped;
}

void ChAttachedFx::getBoundingSphere(Sphere& out) const
{
    if (instance_) {
        instance_->getBoundingSphere(out);
        return;
    }
    out.x = out.y = out.z = 0.0f;
    out.radius2 = 0.0f;
}

bool ChAttachedFx::update()
{
    // Placed before the instance advances, so that this step's update works from the current
    // position.
    if (flags_ & kFxFollow)
        updateTransform();
    if (!instance_ || instance_->isFinished())
        return false;
    instance_->update(gWorld ? gWorld->getStepTime() : 0.0f);
    return true;
}

void ChAttachedFx::draw()
{
    if (!instance_)
        return;
    instance_->drawOpaque();
    instance_->drawAlpha();
}

void ChAttachedFx::updateTransform()
{
    XForm3 transform;
    buildTransform(flags_, node_, mirrored_, transform);
    if (instance_)
        instance_->setTransform(transform);
}

void ChAttachedFx::setPosition(const Point3& position)
{
    if (instance_)
        instance_->setPosition(position);
}

void ChAttachedFx::setDirection(const Point3& direction)
{
    if (!instance_)
        return;
    // A unit first row: a longer direction would scale the effect with it.
    Point3 unit = direction;
    unit.normalize();
    XForm3 axes;
    axes.setIdentity();
    axes.setBasisFromAxis(unit);
    instance_->setAxes(axes);
}

void ChAttachedFx::getPosition(Point3& out) const
{
    if (instance_)
        out = instance_->getPosition();
}

// ChFollowEffect ---------------------------------------------------------------------------

bool ChFollowEffect::initProperties(const PropertySet* set)
{
    ChFx::initProperties(set);
    node_ = readNode(set);
    flags_ = readFlags(set, kFollowFlags);
    if (node_ < 0)
        flags_ |= kFxObjXf;
    return true;
}

WorldEffect* ChFollowEffect::getWorldEffect() const
{
    // The cast holds because activate stores nothing but a spawned WorldEffect in this reference.
    return static_cast<WorldEffect*>(worldEffect_.get());
}

void ChFollowEffect::activate()
{
    const bool mirrored = takeMirrorState(flags_ & kFxDisableMirroring);  // 1
    mirrored_ = mirrored;
    const int index = getEffectIndex();
    if (const ResourceRef* definition = definitionAt(index)) {
        XForm3 transform;                                                 // 2
        buildTransform(flags_, node_, mirrored, transform);
        // The attachment node must match the one buildTransform used. With node 5 whose partner is
        // 8, a mirrored start attaches at 8; with the owner's transform, or with no parent, it is
        // -1.
        int node = (flags_ & kFxObjXf) ? -1 : (mirrored && owner_ ? owner_->getMirrorNode(node_) : node_);
        WorldObject* parent = (flags_ & kFxFollow) ? owner_ : nullptr;    // 3
        if (!parent)
            node = -1;
        // Reached only when the new definition is loaded, so a start with a bad index leaves the
        // previous effect running. It is asked to stop, not freed, and the reference then moves to
        // the new one.
        if (WorldEffect* previous = getWorldEffect())  // 4
            previous->stop();
        WorldEffect* effect = WorldEffect::spawn(*definition, transform); // 5
        worldEffect_.set(effect);
        if (effect) {
            effect->start();
            if (parent)
                effect->attach(parent, 0.0f, node, -1, nullptr);
        }
    }
    currentIndex_ = index;                                                // 6
}

void ChFollowEffect::deactivate()
{
    if (WorldEffect* effect = getWorldEffect())
        effect->stop();
}

void ChFollowEffect::shutdown()
{
    ChFx::shutdown();
    // The pointer is taken before the reference is cleared, because the checks and the free below
    // still need it.
    WorldEffect* effect = getWorldEffect();
    worldEffect_.set(nullptr);
    // One attached to a living parent goes with that parent.
    if (!effect || effect->getParentObject())
        return;
    // It must leave the world before its memory goes back to the pool, or the world would keep a
    // pointer to a freed object.
    if (effect->hasFlags(WOF_IN_WORLD) && gWorld)
        gWorld->removeObject(effect);
    gTypedObjectPool.free(effect);
}

// ChSwooshFx -------------------------------------------------------------------------------

ChSwooshFx::ChSwooshFx(const ChTypeRecord* type) : ChEmbFx(type) {}

ChSwooshFx::~ChSwooshFx() = default;

bool ChSwooshFx::initProperties(const PropertySet* set)
{
    ChFx::initProperties(set);
    nodes_.clear();
    disableMirroring_ = false;
    const PropertyEntry* group = set ? set->find("AttachmentNodeGroup") : nullptr;
    const PropertySet* names = group ? group->getSet() : nullptr;
    if (!names)
        return true;
    for (int i = 0; i < names->getNumEntries(); ++i) {
        const char* text = names->getEntry(i)->getString();
        const int node = text && owner_ ? owner_->findNode(text) : -1;
        // A trail point the owner does not have would be drawn at its origin.
        if (node >= 0)
            nodes_.push_back(node);
    }
    // Sorted by node index, so the order in the data is lost and duplicates stay: 7, unknown, 3, 7
    // becomes 3, 7, 7.
    std::sort(nodes_.begin(), nodes_.end());
    // Read from the nested node group, not from the component's own set as the other kinds do;
    // without the group, mirroring stays enabled.
    disableMirroring_ = names->getIntProp("FxDisableMirroringFlag", 0) != 0;
    return true;
}

void ChSwooshFx::shutdown()
{
    ChFx::shutdown();
    instance_.reset();
}

void ChSwooshFx::activate()
{
    // The owner's list is not touched, so starting a swoosh does not make isActive true.
    mirrored_ = takeMirrorState(disableMirroring_);
    currentIndex_ = getEffectIndex();
}
