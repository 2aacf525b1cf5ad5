/*
 * Keeps placeable objects threaded through three kinds of linked list (world, active, children),
 * and runs their processing, messages, attachment and sounds. Walks over these lists register on
 * one shared static stack, and the common unlink step moves them past an object that leaves, so
 * callbacks may unlink or free objects in mid-walk. An active child keeps its ancestors active, so
 * processing reaches it from the root down, and each child's result bits are applied by its
 * parent. The child flag and parent reference together decide which active list holds an object,
 * so they change only at set points in adding and removing. Sound events are not stored here but
 * looked up by keys made from the object's address.
 */
#include "World/WorldObject.h"

#include "Framework/PropertyBook.h"
#include "graphics/GrFrustum.h"
#include "World/SpatialDataMgr.h"
#include "World/TypedObjectPool.h"
#include "World/WCollisionInfo.h"
#include "World/WMover.h"
#include "World/WorldBase.h"
#include "World/WorldRenderer.h"

#include <cstdio>

// The instance size given here is what removeCollisionInfo uses, through getClassInfo, to tell an
// embedded member from a heap block.
TypedObjectClass WorldObject::sClass(static_cast<int32_t>(sizeof(WorldObject)), nullptr, "WorldObject",
                                     "WorldObjectStub");

WorldObjectWalk* WorldObject::sWalks = nullptr;

namespace {

// Parent chains are short; the bound only keeps a damaged chain from hanging.
constexpr int kMaxDepth = 4096;

} // namespace

// Pushes the walk onto the static stack that unlinkLinked searches. Walks must end in the reverse
// order of their start, because the destructor simply restores the outer one; as locals in nested
// scopes they do. A null first object is fine and makes take return null at once.
WorldObjectWalk::WorldObjectWalk(Kind kind, WorldObject* first) : kind_(kind), next_(first), outer_(WorldObject::sWalks)
{
    WorldObject::sWalks = this;
}

WorldObjectWalk::~WorldObjectWalk()
{
    WorldObject::sWalks = outer_;
}

// Steps to the successor before handing the object out, so the caller may unlink or free what it
// was given. An object appended during the walk is visited only if the walk has not already taken
// the last one, since by then the stored next is null.
WorldObject* WorldObjectWalk::take()
{
    WorldObject* object = next_;
    if (object)
        next_ = kind_ == kActive     ? object->nextActive_
                : kind_ == kChildren ? object->nextSibling_
                                     : object->nextInWorld_;
    return object;
}

WorldObject::WorldObject()
{
    transform_.setIdentity();
    scale_.set(1.0f, 1.0f, 1.0f);
    boundsCentre_.w = -1.0f;
}

WorldObject::~WorldObject()
{
    // Out of the world and off any active list first: the lists (and the walks over them)
    // must not keep this object.
    if (hasFlags(WOF_IN_WORLD) && gWorld)
        gWorld->removeObject(this);
    // Must come before the detach below: removeChild hands a child that is still active over to
    // the world's active list, which would then keep a pointer to a dead object.
    leaveActiveList();
    {
        WorldObjectWalk walk(WorldObjectWalk::kChildren, children_.first);
        while (WorldObject* child = walk.take()) {
            // Read before detach, which clears the child flag. Only real children are freed with
            // their parent; link-only ones just lose their link.
            const bool real = child->hasFlags(WOF_CHILD);
            child->detach();
            if (!real)
                continue;
            if (child->hasFlags(WOF_IN_WORLD) && gWorld)
                gWorld->removeObject(child);
            gTypedObjectPool.free(child);
        }
    }
    // Sounds: a persistent one plays on without following the object or naming it as its
    // owner (the next object in this memory would find it by key); the rest stop.
    soundSlots_ &= 0x0fffffffu;
    // Each slot has two bits: 2 * slot for in use, 2 * slot + 1 for persistent. For slot 3 these
    // are 0x40 and 0x80.
    for (int slot = 0; slot < kSoundSlotCount; ++slot) {
        WorldSoundHandle handle;
        if (!liveSound(slot, handle))
            continue;
        gWorldSoundEvents->follow(handle, nullptr);
        if (soundSlots_ & (2u << (2 * slot)))
            gWorldSoundEvents->setOwner(handle, nullptr);
        else
            gWorldSoundEvents->stop(handle);
    }
    soundSlots_ = 0;
    detach();
    // Detach drops link data only under the linked flag, so this releases an object that was set
    // through setLinkData alone.
    setLinkData(nullptr);
    delete collisionInfo_;
    collisionInfo_ = nullptr;
    // Still present only if postInit never consumed it.
    delete pendingLink_;
    pendingLink_ = nullptr;
    if (renderNode_ && gWorldRenderer)
        gWorldRenderer->releaseRenderNode(renderNode_);
}

// Lists ------------------------------------------------------------------------------------

struct WorldObject::ListLinks {
    // Pointers to members let one append and one unlink routine serve all three lists. The walk
    // kind must match the link pair, or walks of that list would not be moved on when an object
    // leaves.
    WorldObject* WorldObject::*next;
    WorldObject* WorldObject::*previous;
    WorldObjectWalk::Kind walk;
};

const WorldObject::ListLinks WorldObject::kActiveLinks{&WorldObject::nextActive_, &WorldObject::previousActive_,
                                                       WorldObjectWalk::kActive};
const WorldObject::ListLinks WorldObject::kChildLinks{&WorldObject::nextSibling_, &WorldObject::previousSibling_,
                                                      WorldObjectWalk::kChildren};
const WorldObject::ListLinks WorldObject::kWorldLinks{&WorldObject::nextInWorld_, &WorldObject::previousInWorld_,
                                                      WorldObjectWalk::kWorld};

// Adds at the tail, so lists keep the order of entry. The object must not be on a list through the
// same links, since both are overwritten.
void WorldObject::appendLinked(WorldObjectList& list, WorldObject* object, const ListLinks& links)
{
    object->*links.next = nullptr;
    object->*links.previous = list.last;
    if (list.last)
        list.last->*links.next = object;
    else
        list.first = object;
    list.last = object;
}

// Walks whose next object this is move on to its successor first.
void WorldObject::unlinkLinked(WorldObjectList& list, WorldObject* object, const ListLinks& links)
{
    WorldObject* const next = object->*links.next;
    WorldObject* const previous = object->*links.previous;
    // With A, B, C listed and a walk about to visit B, unlinking B makes the walk's next C. This
    // needs B's own link, so it happens before the links are cleared. Every nested walk is
    // checked, as several may wait on the same object.
    for (WorldObjectWalk* walk = sWalks; walk; walk = walk->outer_)
        if (walk->kind_ == links.walk && walk->next_ == object)
            walk->next_ = next;
    // The ends change only if they really name the object, so unlinking one with null links that
    // is not on this list leaves the list as it was.
    if (previous)
        previous->*links.next = next;
    else if (list.first == object)
        list.first = next;
    if (next)
        next->*links.previous = previous;
    else if (list.last == object)
        list.last = previous;
    object->*links.next = nullptr;
    object->*links.previous = nullptr;
}

void WorldObject::appendActive(WorldObjectList& list, WorldObject* object)
{
    appendLinked(list, object, kActiveLinks);
}

void WorldObject::unlinkActive(WorldObjectList& list, WorldObject* object)
{
    unlinkLinked(list, object, kActiveLinks);
}

void WorldObject::appendChild(WorldObject* child)
{
    appendLinked(children_, child, kChildLinks);
}

void WorldObject::unlinkChild(WorldObject* child)
{
    unlinkLinked(children_, child, kChildLinks);
}

void WorldObject::appendToWorldList(WorldObjectList& list, WorldObject* object)
{
    appendLinked(list, object, kWorldLinks);
}

void WorldObject::unlinkFromWorldList(WorldObjectList& list, WorldObject* object)
{
    unlinkLinked(list, object, kWorldLinks);
}

// The flag matters as well as the reference: parent_ can be set without the object being a child,
// as postInit shows when it reads a parent for a link still to be made.
WorldObject* WorldObject::getParentObject() const
{
    if (!hasFlags(WOF_CHILD))
        return nullptr;
    // Only addChild sets the flag, and it stores a world object.
    return static_cast<WorldObject*>(parent_.get());
}

// The list is chosen by the child flag and parent reference, so call this before either changes.
// The active bit is cleared directly, which avoids a moved notification.
void WorldObject::leaveActiveList()
{
    if (!hasFlags(WOF_ACTIVE))
        return;
    if (WorldObject* parent = getParentObject())
        unlinkActive(parent->activeChildren_, this);
    else if (gWorld)
        unlinkActive(gWorld->activeList_, this);
    flags_ &= ~WOF_ACTIVE;
}

bool WorldObject::isAncestorOrSelf(const WorldObject* other) const
{
    const WorldObject* object = this;
    for (int depth = 0; object && depth < kMaxDepth; ++depth, object = object->getParentObject())
        if (object == other)
            return true;
    return false;
}

// Climbs from the child, putting each inactive object on its parent's active list, and stops at
// the first active parent, whose own chain is already linked. If C goes under P and P under an
// inactive root R, C joins P's list, P joins R's, and R joins the world's list if it is in the
// world. The first parent is passed in because addChild calls this before the child's own
// reference is set.
void WorldObject::activateInParent(WorldObject* parent, WorldObject* child)
{
    for (int depth = 0; depth < kMaxDepth; ++depth) {
        if (!child->hasFlags(WOF_ACTIVE)) {
            appendActive(parent->activeChildren_, child);
            child->flags_ |= WOF_ACTIVE;
        }
        if (parent->hasFlags(WOF_ACTIVE))
            return;
        child = parent;
        parent = child->getParentObject();
        if (!parent) {
            if (child->hasFlags(WOF_IN_WORLD) && gWorld)
                gWorld->addToActiveList(child);
            return;
        }
    }
}

// Clears the bit without a notification. A child that has meanwhile moved to another parent is
// left alone, because it is on that parent's list.
void WorldObject::removeActiveChild(WorldObject* child)
{
    if (!child || !child->hasFlags(WOF_ACTIVE) || child->getParentObject() != this)
        return;
    unlinkActive(activeChildren_, child);
    child->flags_ &= ~WOF_ACTIVE;
}

void WorldObject::addChild(WorldObject* child)
{
    // The object itself or an ancestor would make the parent chain a loop.
    if (!child || isAncestorOrSelf(child))
        return;
    WorldObject* previous = child->getParentObject();
    if (previous == this)
        return;
    // Leaving the old parent puts an active child on the world's active list for the moment, or
    // makes it inactive when there is no world.
    if (previous)
        previous->removeChild(child);
    appendChild(child);
    if (child->hasFlags(WOF_ACTIVE)) {
        // The child flag is still clear here, so leaveActiveList takes the child off the world's
        // list. Setting the parent and flag before this would make it look in the new parent's
        // list instead.
        child->leaveActiveList();
        activateInParent(this, child);
    }
    child->parent_.set(this);
    child->setFlags(WOF_CHILD);
}

void WorldObject::removeChild(WorldObject* child)
{
    if (!child || child->getParentObject() != this)
        return;
    unlinkChild(child);
    // An active child stays active after losing its parent: it moves to the world's list and keeps
    // its bit. With no world there is no list to hold it, so the bit goes.
    if (child->hasFlags(WOF_ACTIVE)) {
        unlinkActive(activeChildren_, child);
        if (gWorld)
            appendActive(gWorld->activeList_, child);
        else
            child->flags_ &= ~WOF_ACTIVE;
    }
    child->parent_.set(nullptr);
    child->clearFlags(WOF_CHILD);
}

void WorldObject::removeAllChildren()
{
    WorldObjectWalk walk(WorldObjectWalk::kChildren, children_.first);
    while (WorldObject* child = walk.take()) {
        if (!child->hasFlags(WOF_CHILD)) {
            child->detach();
            continue;
        }
        // Done while the parent reference stands, since removeActiveChild checks it.
        removeActiveChild(child);
        if (child->hasFlags(WOF_IN_WORLD) && gWorld)
            gWorld->removeObject(child);
    }
}

// Searches direct children only, in the order they were added, and returns the first match
// ignoring case. Unnamed children are skipped.
WorldObject* WorldObject::findChild(const char* name) const
{
    if (!name)
        return nullptr;
    for (WorldObject* child = children_.first; child; child = child->nextSibling_) {
        const char* own = child->getName();
        if (own && compareNoCase(own, name) == 0)
            return child;
    }
    return nullptr;
}

// Processing -------------------------------------------------------------------------------

int WorldObject::process()
{
    // With nothing active below, the object asks to leave its own active list. If the last active
    // child leaves during the pass below, the result is still stay, and the object deactivates on
    // its next pass.
    if (activeChildren_.isEmpty())
        return kProcessDeactivate;
    WorldObjectWalk walk(WorldObjectWalk::kActive, activeChildren_.first);
    while (WorldObject* child = walk.take()) {
        // The reference is taken before the child runs, because afterwards the pointer may name a
        // freed object. A child marked for killing is not processed again but goes straight to
        // being freed.
        WorldObjectRef ref;
        ref.set(child);
        const int bits = child->hasFlags(WOF_KILL_PENDING) ? kProcessFree : child->process();
        applyChildResult(child, ref, bits);
    }
    return kProcessStay;
}

// Stay (1) matches none of the tested bits and returns at once. Result 4 only takes the child off
// the active list; 8 also detaches it and takes it out of the world; 0x10 does the same as 8 and
// then frees it, so freeing implies removal even without bit 8.
void WorldObject::applyChildResult(WorldObject* child, const WorldObjectRef& ref, int bits)
{
    // A child freed during its own process has nothing left to apply to.
    if (!(bits & (kProcessDeactivate | kProcessRemove | kProcessFree)) || !ref.isValid())
        return;
    if (bits & kProcessDeactivate)
        removeActiveChild(child);
    const bool remove = (bits & (kProcessRemove | kProcessFree)) != 0;
    if (remove) {
        child->detach();
        if (gWorld)
            gWorld->removeObject(child);
    }
    if (bits & kProcessFree)
        gTypedObjectPool.free(child);
}

void WorldObject::kill()
{
    if (!hasFlags(WOF_IN_WORLD)) {
        // Outside the world at once, or when a call into its own script ends.
        freeWhenIdle(this);
        return;
    }
    // An object in the world is not freed here, as its lists may be in use. It is made active
    // instead, so that the next processing pass meets the flag; process shows this for children.
    setFlags(WOF_KILL_PENDING);
    if (hasFlags(WOF_ACTIVE))
        return;
    if (WorldObject* parent = getParentObject())
        activateInParent(parent, this);
    else if (gWorld)
        gWorld->addToActiveList(this);
}

// Messages ---------------------------------------------------------------------------------

int WorldObject::handleMessageNoScript(WorldMessageData* message)
{
    // A result of -1 stops the message at this object. The children's own results are ignored, so
    // one child's -1 does not keep it from its siblings.
    const int result = TScriptedObject::handleMessageNoScript(message);
    if (result == -1)
        return result;
    WorldObjectWalk walk(WorldObjectWalk::kChildren, children_.first);
    while (WorldObject* child = walk.take())
        child->handleMessageNoScript(message);
    return result;
}

int WorldObject::dispatchMessage(WorldMessageInterface& message)
{
    // The children's handling reads this object too: a free asked for on the way waits.
    const ScriptCall call(*this);
    const int result = TScriptedObject::dispatchMessage(message);
    if (result == -1)
        return result;
    WorldObjectWalk walk(WorldObjectWalk::kChildren, children_.first);
    while (WorldObject* child = walk.take())
        child->dispatchMessage(message);
    return result;
}

// Life cycle and links ---------------------------------------------------------------------

void WorldObject::postInit()
{
    TScriptedObject::postInit();
    if (!pendingLink_)
        return;
    // The member is cleared before attaching, so a new pending link requested on the way is
    // neither lost nor deleted with this one. The names are freed whether or not the attach works.
    WorldObjectPendingLink* pending = pendingLink_;
    pendingLink_ = nullptr;
    auto* parent = dynamic_cast<WorldObject*>(parent_.get());
    // A copy, so the offset stays fixed even if linking changes transform_.
    const XForm3 offset = transform_;
    if (parent && attachToNodes(parent, 0.0f, pending->parentNode.c_str(), pending->ownNode.c_str(), &offset))
        if (auto* mover = dynamic_cast<WMover*>(linkData_))
            mover->process();
    delete pending;
}

void WorldObject::setPendingLink(const char* ownNode, const char* parentNode)
{
    if (!pendingLink_)
        pendingLink_ = new WorldObjectPendingLink;
    pendingLink_->ownNode.assignText(ownNode);
    pendingLink_->parentNode.assignText(parentNode);
}

bool WorldObject::attach(WorldObject* parent, float blendTime, int parentNode, int ownNode, const XForm3* offset)
{
    // Attaching below itself would make the parent chain a loop.
    if (!parent || parent->isAncestorOrSelf(this))
        return false;
    // Allocated before the old link is given up, so an empty pool leaves the object attached as it
    // was.
    auto* mover = static_cast<LinkedMover*>(gTypedObjectPool.allocate(&LinkedMover::sClass));
    if (!mover)
        return false;
    detach();
    parent->addChild(this);
    mover->link(this, parent, parentNode, ownNode, blendTime, offset);
    setLinkData(mover);
    setFlags(WOF_LINKED);
    return true;
}

bool WorldObject::attachToNodes(WorldObject* parent, float blendTime, const char* parentNode, const char* ownNode,
                                const XForm3* offset)
{
    // A null or empty name gives -1, meaning no particular node. A null parent also passes through
    // here and is refused by attach.
    const int parentIndex = parent && parentNode && parentNode[0] ? parent->findNode(parentNode) : -1;
    const int ownIndex = ownNode && ownNode[0] ? findNode(ownNode) : -1;
    return attach(parent, blendTime, parentIndex, ownIndex, offset);
}

// The two halves are independent: an object may be a child without a link. Parent and link both go
// when both are present, and calling this on a free object does nothing.
void WorldObject::detach()
{
    if (WorldObject* parent = getParentObject())
        parent->removeChild(this);
    if (hasFlags(WOF_LINKED)) {
        clearFlags(WOF_LINKED);
        setLinkData(nullptr);
    }
}

void WorldObject::setLinkData(TScriptedObject* object)
{
    TScriptedObject* previous = linkData_;
    linkData_ = object;
    if (!previous || previous == object)
        return;
    // An object that is also one of the data objects is still in use there, so it is only dropped
    // as link data and not freed.
    for (int i = 0; i < getDataObjectCount(); ++i)
        if (getDataObject(i) == previous)
            return;
    // A mover taken off from inside its own script goes when that call ends.
    freeWhenIdle(previous);
}

TScriptedObject* WorldObject::takeLinkData()
{
    TScriptedObject* taken = linkData_;
    linkData_ = nullptr;
    return taken;
}

// Flags, transform and bounds --------------------------------------------------------------

void WorldObject::onTransformChanged(void*)
{
    // The moved bit doubles as the queued mark, so several changes before it is cleared queue the
    // object once.
    if (!hasFlags(WOF_IN_WORLD) || hasFlags(WOF_MOVED))
        return;
    if (gSpatialDataMgr)
        gSpatialDataMgr->pushMoved(this);
    // Written directly, since setFlags would notify again.
    flags_ |= WOF_MOVED;
}

// Notifies only when a bit really changes, and after the word is updated. Setting the in-world bit
// therefore queues the object as moved, while clearing it does not.
void WorldObject::setFlags(uint32_t bits, void* source)
{
    const uint32_t before = flags_;
    flags_ |= bits;
    if (flags_ != before)
        onTransformChanged(source);
}

void WorldObject::clearFlags(uint32_t bits, void* source)
{
    const uint32_t before = flags_;
    flags_ &= ~bits;
    if (flags_ != before)
        onTransformChanged(source);
}

void WorldObject::setTransform(const XForm3& transform)
{
    transform_ = transform;
    onTransformChanged(nullptr);
}

void WorldObject::getBoundingSphere(Point3& centre, float& radius) const
{
    centre = transform_.row[3];
    radius = 0.0f;
    if (renderNode_)
        renderNode_->getBoundingSphere(&centre, &radius);
}

void WorldObject::setScale(const Point3& scale)
{
    scale_.set(scale.x, scale.y, scale.z);
    onTransformChanged(nullptr);
}

void WorldObject::setBounds(const Point3& centre, float radius)
{
    boundsCentre_.set(centre.x, centre.y, centre.z);
    boundsRadius_ = radius;
}

// Deletes the node, so it suits only one on the heap; an embedded node goes through
// releaseEmbeddedRenderNode.
void WorldObject::releaseRenderObject()
{
    delete renderNode_;
    renderNode_ = nullptr;
}

void WorldObject::getCentre(Point3& out) const
{
    if (collisionInfo_)
        collisionInfo_->getWorldCentre(out);
    else
        out = transform_.row[3];
}

bool WorldObject::getCollisionCentre(Point3& out) const
{
    if (!collisionInfo_)
        return false;
    collisionInfo_->getWorldCentre(out);
    return true;
}

void WorldObject::createCollisionInfo(ResourceBase* resource, bool setKind)
{
    makeCollisionInfo().setMesh(resource, setKind);
}

WCollisionInfo& WorldObject::makeCollisionInfo()
{
    if (!collisionInfo_)
        collisionInfo_ = new WCollisionInfo(&transform_);
    return *collisionInfo_;
}

void WorldObject::deleteCollisionInfo()
{
    delete collisionInfo_;
    collisionInfo_ = nullptr;
}

void WorldObject::removeCollisionInfo()
{
    // A member lies within the object's instance; compared as addresses, never read.
    const auto self = reinterpret_cast<uintptr_t>(this);
    const auto info = reinterpret_cast<uintptr_t>(collisionInfo_);
    const auto size = static_cast<uintptr_t>(getClassInfo()->instanceSize);
    // The subtraction is unsigned, so one comparison covers both sides. With a size of 0x200, an
    // info 0x80 bytes in is a member and is kept, while one below the object wraps to a huge value
    // and is deleted. Null also wraps, and deleting null does nothing.
    if (info - self >= size)
        delete collisionInfo_;
    collisionInfo_ = nullptr;
}

void WorldObject::releaseEmbeddedRenderNode()
{
    if (renderNode_ && gWorldRenderer)
        gWorldRenderer->releaseRenderNode(renderNode_);
    renderNode_ = nullptr;
}

void WorldObject::objectToWorldVec(const Point3& direction, Point3& out) const
{
    transform_.mulVec(direction, out);
}

void WorldObject::worldToObjectVec(const Point3& direction, Point3& out) const
{
    // Copied first, so `out` may be the same point as `direction`. Each result is the dot product
    // with one axis row, the transpose of the rotation, which is its inverse only while the rows
    // are perpendicular and of unit length. The position row plays no part.
    const float x = direction.x, y = direction.y, z = direction.z;
    const Point3* row = transform_.row;
    out.x = x * row[0].x + y * row[0].y + z * row[0].z;
    out.y = x * row[1].x + y * row[1].y + z * row[1].z;
    out.z = x * row[2].x + y * row[2].y + z * row[2].z;
}

int WorldObject::classifyBounds(const GrFrustum& frustum) const
{
    // No bounds yet: nothing to see.
    if (boundsRadius_ < 0.0f)
        return 0;
    Point3 centre;
    transform_.transformPoint(boundsCentre_, centre);
    return frustum.classifySphere(centre, boundsRadius_);
}

int WorldObject::dumpInfo(char* buffer, int size) const
{
    if (!buffer || size <= 0)
        return 0;
    const TypedObjectClass* record = getClassInfo();
    int length = formatToBuffer(buffer, size, "id %x of type %s\n", getId(), record ? record->className : "");
    // Null text drops the whole line, so an unnamed object gets no "named" line. Nothing is added
    // once only the terminator's place is left.
    auto append = [&](const char* format, const char* text) {
        if (text && length < size - 1)
            length += formatToBuffer(buffer + length, size - length, format, text);
    };
    append(" named %s\n", getName());
    const PropertySet* templateSet = getTemplate();
    if (templateSet) {
        append(" template %s\n", templateSet->getParent() ? templateSet->getParent()->getName() : nullptr);
        append(" instance %s\n", templateSet->getName());
    }
    append("%s", "\n");
    return length;
}

// Sound slots ------------------------------------------------------------------------------

void* WorldObject::soundKey(int slot) const
{
    // Slots 0 to 13, and the spare key 14, give addresses inside the object itself, so two live
    // objects cannot share a key.
    return reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(this) + static_cast<uintptr_t>(slot));
}

bool WorldObject::liveSound(int slot, WorldSoundHandle& out) const
{
    // A set bit alone does not prove a live event, since an event can end by itself; the lookup
    // and validity test settle it. `out` is not written when the slot is free.
    if (!(soundSlots_ & (1u << (2 * slot))))
        return false;
    out = gWorldSoundEvents->findByOwner(soundKey(slot));
    return gWorldSoundEvents->isValid(out);
}

bool WorldObject::soundRange(int range, int& first, int& end)
{
    if (range == -1) {
        first = 0;
        end = kSoundSlotCount;
        return true;
    }
    // Slot 5 gives [5, 6). A value such as 14 or -2 still fills both bounds, so callers must test
    // the result before using them.
    first = range;
    end = range + 1;
    return range >= 0 && range < kSoundSlotCount;
}

int WorldObject::createSound(const char* eventName, bool persistent, bool trackPosition)
{
    int slot = -1;
    // Unused slots are tried first, which needs no event lookup. Only when all 14 are marked in
    // use does the second loop look for one whose event has ended and reclaim it.
    for (int i = kSoundSlotCount - 1; i >= 0 && slot < 0; --i)
        if (!(soundSlots_ & (1u << (2 * i))))
            slot = i;
    for (int i = kSoundSlotCount - 1; i >= 0 && slot < 0; --i) {
        WorldSoundHandle handle;
        if (!liveSound(i, handle)) {
            soundSlots_ &= ~(3u << (2 * i));
            slot = i;
        }
    }
    if (slot < 0)
        return -1;
    WorldSoundHandle handle = gWorldSoundEvents->create(eventName, &transform_.row[3]);
    if (!gWorldSoundEvents->isValid(handle))
        return -1;
    // The key must be set before the slot is marked, as it is the only way back to the event.
    gWorldSoundEvents->setOwner(handle, soundKey(slot));
    if (trackPosition)
        gWorldSoundEvents->follow(handle, &transform_.row[3]);
    soundSlots_ &= ~(3u << (2 * slot));
    // A persistent sound in slot 2 sets 3 << 4 = 0x30, and the top four bits record the slot as
    // last used, giving 0x20000030 if all else is empty. The 14 pairs fill bits 0 to 27, so the
    // two parts do not overlap.
    soundSlots_ |= (persistent ? 3u : 1u) << (2 * slot);
    soundSlots_ = (soundSlots_ & 0x0fffffffu) | (static_cast<uint32_t>(slot) << 28);
    return slot;
}

void WorldObject::startSounds(int range)
{
    int first, end;
    if (!soundRange(range, first, end))
        return;
    for (int slot = first; slot < end; ++slot) {
        WorldSoundHandle handle;
        if (liveSound(slot, handle) && !gWorldSoundEvents->isPlaying(handle))
            gWorldSoundEvents->start(handle);
    }
}

void WorldObject::stopSounds(int range)
{
    int first, end;
    if (!soundRange(range, first, end))
        return;
    for (int slot = first; slot < end; ++slot) {
        if (!(soundSlots_ & (1u << (2 * slot))))
            continue;
        WorldSoundHandle handle;
        // A fading event must not go on reading this object's transform.
        if (liveSound(slot, handle)) {
            gWorldSoundEvents->follow(handle, nullptr);
            gWorldSoundEvents->stop(handle);
        }
        // Freed even when the event had already ended. Persistent sounds are stopped here too; the
        // persistent bit spares them only in the destructor.
        soundSlots_ &= ~(3u << (2 * slot));
    }
}

void WorldObject::setSoundPersistent(int range, bool persistent)
{
    int first, end;
    if (!soundRange(range, first, end))
        return;
    for (int slot = first; slot < end; ++slot) {
        // A free slot is skipped, so the persistent bit is not set without the in-use bit.
        if (!(soundSlots_ & (1u << (2 * slot))))
            continue;
        if (persistent)
            soundSlots_ |= 2u << (2 * slot);
        else
            soundSlots_ &= ~(2u << (2 * slot));
    }
}

bool WorldObject::isSoundPlaying(int range)
{
    int first, end;
    if (!soundRange(range, first, end))
        return false;
    for (int slot = first; slot < end; ++slot) {
        WorldSoundHandle handle;
        if (liveSound(slot, handle) && gWorldSoundEvents->isPlaying(handle))
            return true;
    }
    return false;
}

void WorldObject::setSoundParameter(int slot, const char* name, float value)
{
    WorldSoundHandle handle;
    if (slot >= 0 && slot < kSoundSlotCount && liveSound(slot, handle))
        gWorldSoundEvents->setParameter(handle, name, value);
}

WorldSoundHandle WorldObject::getSoundHandle(int slot) const
{
    if (slot < 0 || slot >= kSoundSlotCount)
        return {};
    // Looks up by key without checking the in-use bit, so the handle may be invalid and the caller
    // has to test it.
    return gWorldSoundEvents->findByOwner(soundKey(slot));
}

int WorldObject::setSoundSlot(int a, int b)
{
    WorldSoundHandle eventA;
    if (a < 0 || a >= kSoundSlotCount || b < 0 || b >= kSoundSlotCount || a == b || !liveSound(a, eventA))
        return a;
    const uint32_t bitsA = (soundSlots_ >> (2 * a)) & 3u;
    const uint32_t bitsB = (soundSlots_ >> (2 * b)) & 3u;
    WorldSoundHandle eventB;
    const bool swap = liveSound(b, eventB);
    // Both pairs are cleared, then rewritten crosswise. With a = 2 persistent (0x30) and b = 5
    // plain and live (0x400), the result is 0xC00 for slot 5 and 0x10 for slot 2. If b's event has
    // ended, its bits are dropped and slot a becomes free.
    soundSlots_ &= ~((3u << (2 * a)) | (3u << (2 * b)));
    soundSlots_ |= bitsA << (2 * b);
    if (swap) {
        // Through a key no slot uses, so no two events share a key on the way.
        gWorldSoundEvents->setOwner(eventA, soundKey(kSoundSlotCount));
        gWorldSoundEvents->setOwner(eventB, soundKey(a));
        soundSlots_ |= bitsB << (2 * a);
    }
    gWorldSoundEvents->setOwner(eventA, soundKey(b));
    return b;
}
