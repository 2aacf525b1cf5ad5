/*
 * Keeps GUI nodes in doubly linked child lists and runs the recursive passes over them.
 * updateTree, drawTree and sendEventToTree open a GuiWalk, then recurse through updateWalk,
 * drawWalk and eventWalk, which set up interface, light, transform or script state on the way down
 * and take it back on the way up. Handlers called on the way may move or delete nodes: removeChild
 * leaves a resume link that nextInWalk follows, and deleteObject hands the node to GuiWalk instead
 * of freeing it. The walk depth and the list of deleted nodes are unlocked globals shared by all
 * trees, so the passes belong on one thread.
 */
#include "gui/GuiObject.h"

#include "Framework/Quat.h"
#include "graphics/LightMgr.h"
#include "graphics/dx9/DX9Device.h"
#include "Framework/PropertyBook.h"
#include "Framework/String.h"
#include "gui/Gui2D.h"
#include "gui/GuiAssetProvider.h"
#include "gui/GuiInterface.h"
#include "gui/GuiManager.h"
#include "gui/GuiPropertyBinding.h"
#include "gui/GuiScript.h"
#include "gui/GuiRect.h"
#include "gui/GuiXref.h"
#include "parser/PSymbol.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

GuiAllocatorHook* gGuiAllocatorHook = nullptr;
GuiPulse guiPulse;

namespace {
// Counts nested scopes, since a handler called in one walk can start another; deleted nodes are
// held until the count is back at 0.
int gWalkDepth = 0;
GuiObject* gDeletedHead = nullptr;

bool hasAll(uint32_t flags, uint32_t mask) { return (flags & mask) == mask; }
}

// ---- Walk scopes and deferred deletion ------------------------------------------

GuiWalk::GuiWalk() { ++gWalkDepth; }

GuiWalk::~GuiWalk()
{
    if (--gWalkDepth > 0)
        return;
    // The head moves on before the delete because the link lives inside the node being freed. The
    // depth is already 0 here, so a deleteObject call made by a destructor frees its node
    // directly.
    while (gDeletedHead) {
        GuiObject* node = gDeletedHead;
        gDeletedHead = node->nextDeleted_;
        delete node;
    }
}

bool GuiWalk::active() { return gWalkDepth > 0; }

// The list runs through the nodes themselves, so deferring allocates nothing, but a node may be
// put on it just once. deleteObject ensures that by testing deleted_ first.
void GuiWalk::defer(GuiObject* node)
{
    node->nextDeleted_ = gDeletedHead;
    gDeletedHead = node;
}

// ---- Construction and memory -----------------------------------------------------

GuiObject::GuiObject() : GuiObject(kObject, kNoDraw) {}

GuiObject::GuiObject(uint16_t type, uint32_t flags) : type_(type), flags_(flags) { xform_.setIdentity(); }

// Memory goes back through whichever hook is set at the time of the delete, so the hook must not
// be changed while nodes allocated under the earlier setting are alive.
void* GuiObject::operator new(size_t size)
{
    if (gGuiAllocatorHook)
        return gGuiAllocatorHook->allocate(size);
    return ::operator new(size);
}

void GuiObject::operator delete(void* pointer)
{
    if (gGuiAllocatorHook)
        gGuiAllocatorHook->free(pointer);
    else
        ::operator delete(pointer);
}

GuiObject::~GuiObject()
{
    gGuiHandles.release(handleSlot_);
    // Has to run while parent_ is still set, because it climbs that chain to find the interfaces
    // whose focus slots may hold this node.
    leaveFocus();
    // The loop ends because each child's destructor unlinks the child from here, which moves
    // firstChild_ on to the next one.
    while (firstChild_)
        delete firstChild_;
    unlinkFromParent();
    delete sizerItem_;
    delete binding_;
}

void GuiObject::leaveFocus()
{
    // An interface being destroyed is a plain GuiObject by now: its slots go with it.
    for (GuiObject* above = parent_; above; above = above->parent_) {
        if (above->getType() == kInterface && above->isType(kInterface))
            static_cast<GuiInterface*>(above)->forgetFocus(this);
    }
}

void GuiObject::unlinkFromParent()
{
    if (parent_)
        parent_->removeChild(this);
}

// ---- Base virtual operations -----------------------------------------------------

void GuiObject::draw(float) { flags_ |= kNoDraw; }

void GuiObject::update(float dt)
{
    if (!getFunction())
        return;
    // updateWalk lets cross-references through even in an inactive interface, so focus is tested
    // again before the script hears of it. The interface asked about is the one on top of the
    // manager's stack, which updateWalk pushed; with none there, no event goes out.
    if (!(flags_ & kAlwaysUpdate)) {
        const GuiObject* top = gGuiMgr->currentInterface();
        if (!top || !gGuiMgr->isFocusedInterface(top))
            return;
    }
    gGuiMgr->sendEventToObject(this, kEventUpdate, -1, 0, dt);
}

// Merges the children's boxes, each moved by its local transform into this node's space. The box
// starts inverted (min above max), so the first child sets both ends; if no child reports bounds
// it stays inverted and the final test returns false.
bool GuiObject::getBounds(Bounds3& box, bool includeChildren)
{
    if (!includeChildren)
        return false;
    box.min.set(kEmptyBoundsMin, kEmptyBoundsMin, kEmptyBoundsMin);
    box.max.set(kEmptyBoundsMax, kEmptyBoundsMax, kEmptyBoundsMax);
    for (GuiObject* c = firstChild_; c; c = c->next_) {
        Bounds3 childBox;
        if (!c->getBounds(childBox, includeChildren))
            continue;
        XForm3 local;
        c->getLocalXForm(local);
        Bounds3 moved;
        local.transformBounds(childBox, moved);
        moved.min = moved.min + local.row[3];
        moved.max = moved.max + local.row[3];
        box.min.setMin(moved.min);
        box.max.setMax(moved.max);
    }
    return box.min.x <= box.max.x && box.min.y <= box.max.y && box.min.z <= box.max.z;
}

// Compares x and y alone, edges included; z plays no part. Children count just for a
// cross-reference, so a class that keeps this version together with the base getBounds is not hit
// otherwise.
int GuiObject::hitTest(const Point3& p)
{
    Bounds3 box;
    if (!getBounds(box, isType(kXref)))
        return 0;
    return box.min.x <= p.x && p.x <= box.max.x && box.min.y <= p.y && p.y <= box.max.y ? 1 : 0;
}

// Ray and box are compared as they come, so the ray must be given in the space of getBounds. The
// distance is in multiples of the direction's length and is written on a hit alone.
int GuiObject::pick(const Ray& ray, float& distance)
{
    Bounds3 box;
    if (!getBounds(box, isType(kXref)))
        return 0;
    // Slabs of the box (centre and half size) along the ray.
    const Point3 c = box.getCentre(), h = box.getHalfSize();
    float tmin = -1e30f, tmax = 1e30f;
    const float o[3] = {ray.origin.x - c.x, ray.origin.y - c.y, ray.origin.z - c.z};
    const float d[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
    const float e[3] = {h.x, h.y, h.z};
    for (int i = 0; i < 3; ++i) {
        // A ray parallel to this pair of faces would divide by about zero. It misses when it
        // starts outside them; otherwise this axis sets no limit.
        if (std::fabs(d[i]) < 1e-12f) {
            if (std::fabs(o[i]) > e[i])
                return 0;
            continue;
        }
        // Entry and exit for one axis. With half size 1, origin -5 and direction 1 they are (-1 +
        // 5) / 1 = 4 and (1 + 5) / 1 = 6. The latest entry and the earliest exit over the axes are
        // kept, and an entry past the exit is a miss.
        float t0 = (-e[i] - o[i]) / d[i], t1 = (e[i] - o[i]) / d[i];
        if (t0 > t1)
            std::swap(t0, t1);
        tmin = std::max(tmin, t0);
        tmax = std::min(tmax, t1);
        if (tmin > tmax)
            return 0;
    }
    // A negative entry means the ray starts inside the box, so the exit counts: from the centre of
    // a box of half size 1, tmin is -1 and the distance is 1. If the exit is negative as well, the
    // box lies behind the ray.
    const float t = tmin >= 0.0f ? tmin : tmax;
    if (t < 0.0f)
        return 0;
    distance = t;
    return 1;
}

bool GuiObject::getNodeXForm(int, XForm3&) { return false; }
bool GuiObject::findNodeXForm(const char*, XForm3&) { return false; }

void GuiObject::getLocalXForm(XForm3& out)
{
    XForm3 node;
    // A node fixed to an attachment point of its parent has xform_ relative to that point. When
    // the parent cannot supply the point, the node falls back to xform_ alone.
    if (parent_ && attachment_ >= 0 && parent_->getNodeXForm(attachment_, node)) {
        mulXForm3(xform_, node, out);
        return;
    }
    out = xform_;
}

void GuiObject::setParent(GuiObject* newParent)
{
    if (newParent) {
        newParent->insertChild(this, nullptr, false);
        // insertChild may refuse the node and leave parent_ as it was, so the index is checked
        // against the new parent only after the node really went there.
        if (parent_ == newParent && attachment_ >= newParent->getAttachmentCount())
            attachment_ = -1;
        return;
    }
    unlinkFromParent();
    parent_ = nullptr;
    attachment_ = -1;
}

void GuiObject::removeChild(GuiObject* child)
{
    if (!child || child->parent_ != this)
        return;
    // Noted before the links are cleared: a walk standing on this child finds its way on through
    // resumeNext_, see nextInWalk.
    child->resumeNext_ = child->next_;
    (child->prev_ ? child->prev_->next_ : firstChild_) = child->next_;
    (child->next_ ? child->next_->prev_ : lastChild_) = child->prev_;
    child->next_ = child->prev_ = nullptr;
    child->parent_ = nullptr;
    // Called once the links are consistent again, so an override sees the node already detached.
    child->onReparent(this, nullptr);
}

void GuiObject::insertChild(GuiObject* child, GuiObject* reference, bool before)
{
    // A node never goes under itself or a descendant: the walks would loop.
    if (!child || child->deleted_ || isSelfOrAncestor(child))
        return;
    // A reference under another parent, or the child itself, cannot mark a place in this list, so
    // the child goes to the start or the end as before says.
    if (reference && (reference->parent_ != this || reference == child))
        reference = nullptr;
    GuiObject* const oldParent = child->parent_;
    // Detaching comes before firstChild_ is read: if the child was the sole child here, the list
    // is empty from now on and takes the first branch below.
    child->setParent(nullptr);
    child->parent_ = this;
    if (!firstChild_) {
        firstChild_ = lastChild_ = child;
    } else {
        // Without a reference, before means in front of the first child and after means behind the
        // last. Putting X before B in A, B gives X.next_ = B, X.prev_ = A, A.next_ = X and B.prev_
        // = X.
        GuiObject* at = reference ? reference : (before ? firstChild_ : lastChild_);
        if (before) {
            child->next_ = at;
            child->prev_ = at->prev_;
            (at->prev_ ? at->prev_->next_ : firstChild_) = child;
            at->prev_ = child;
        } else {
            child->prev_ = at;
            child->next_ = at->next_;
            (at->next_ ? at->next_->prev_ : lastChild_) = child;
            at->next_ = child;
        }
    }
    // A node that moves between parents hears of it twice: removeChild reports (old, null), then
    // this line reports (old, new). An override must cope with both.
    child->onReparent(oldParent, this);
}

void GuiObject::onReparent(GuiObject*, GuiObject*) {}

LightMgr* GuiObject::getLightSet(bool skipIdle)
{
    // The nearest light set up the parent chain wins. With skipIdle, a set without pending changes
    // is passed over and the search goes on above it.
    if (LightMgr* own = getOwnLightSet()) {
        if (!skipIdle || own->hasPendingChanges())
            return own;
    }
    return parent_ ? parent_->getLightSet(skipIdle) : nullptr;
}

void GuiObject::setDisplayOption(int) {}

GuiObject* GuiObject::clone(GuiObject* target)
{
    // A class with its own data can pass in an object it has already made, and the base part is
    // filled into that. With null the result is a plain GuiObject, though copyBaseInto still gives
    // it the source's type code.
    if (!target)
        target = new GuiObject();
    copyBaseInto(*target);
    return target;
}

// Copies the node's own state. Children, parent link, handle slot, list item and deletion state
// stay behind, so the copy starts outside the tree and with its own identity.
void GuiObject::copyBaseInto(GuiObject& target) const
{
    target.xform_ = xform_;
    target.name_ = name_;
    target.named_ = named_;
    if (getFunction()) {
        target.function_ = function_;
        target.functionScript_ = functionScript_;
        target.functionName_ = functionName_;
    } else {
        // The function is unbound or its script is gone, so just the name is handed on; with a
        // null script it stays pending in the copy.
        target.setFunctionFromScript(functionName_.c_str(), nullptr);
    }
    target.type_ = type_;
    target.flags_ = flags_;
    target.fade_ = fade_;
    target.attachment_ = attachment_;
    target.cullRadius_ = cullRadius_;
    if (sizerItem_) {
        delete target.sizerItem_;
        target.sizerItem_ = new GuiSizerItem(*sizerItem_);
    }
    // The name and an unresolved path go whole, however long; a resolved set is taken
    // over as it is, since its path reads from the set outwards and would not resolve
    // again for a nested set.
    if (binding_) {
        String book;
        getPropertyBookName(book);
        target.setPropertyBook(book.c_str());
        // setPropertyBook drops the target's binding when the book cannot be loaded, so it is
        // tested again. A set pointer may be shared only when both nodes hold the very same book,
        // since the set belongs to it.
        if (target.binding_ && binding_->set && target.binding_->book.get() == binding_->book.get()) {
            target.binding_->set = binding_->set;
            target.binding_->path.assignText("");
        } else {
            target.setPropertyPath(binding_->path.c_str());
        }
    }
}

void GuiObject::onDisplayChange(int value)
{
    for (GuiObject* c = firstChild_; c; c = c->next_)
        c->onDisplayChange(value);
}

bool GuiObject::auxQuery(int, int) { return false; }

// Goes up to the root and multiplies on the way back, local transform first. It follows parent_
// alone, so for an interface without a parent the result is relative to that interface and leaves
// out its host.
void GuiObject::getTreeXForm(XForm3& out)
{
    XForm3 local;
    getLocalXForm(local);
    if (!parent_) {
        out = local;
        return;
    }
    XForm3 above;
    parent_->getTreeXForm(above);
    mulXForm3(local, above, out);
}

const char* GuiObject::getAttachmentName(int) const { return nullptr; }

void GuiObject::setPosition(const Point3& p, bool defer)
{
    // The base class stores nothing for a deferred change; the same holds for setRotation, setFade
    // and setScale.
    if (!defer)
        xform_.row[3] = p;
}

void GuiObject::setRotation(const Quat& q, bool defer)
{
    if (defer)
        return;
    XForm3 r;
    q.toXForm3(r);
    // The three rows are replaced whole, so a scale held in them is lost, while the position in
    // row 3 stays.
    for (int i = 0; i < 3; ++i)
        xform_.row[i].set(r.row[i].x, r.row[i].y, r.row[i].z);
}

void GuiObject::setColor(uint32_t, int) {}

void GuiObject::setFade(float value, bool defer)
{
    // Stored as given, without the clamp of the one-argument setFade.
    if (!defer)
        fade_ = value;
}

void GuiObject::setScale(float value, bool defer)
{
    // The length of row 0 stands for the present scale, and the rows are scaled by the ratio,
    // which keeps the rotation. From length 2 to a value of 3 the factor is 1.5. A zero row gives
    // no ratio, so nothing changes.
    const float current = xform_.row[0].length();
    if (defer || current <= 0.0f)
        return;
    xform_.scale(value / current);
}

void GuiObject::auxHookTwoArgs(int, int) {}
void GuiObject::setValueFrom(GuiObject*, float) {}

bool GuiObject::getSize(int index, float out[4])
{
    if (type_ != kObject || index != 0)
        return false;
    out[0] = out[1] = out[2] = out[3] = 0.0f;
    return true;
}

// Moves the node's origin without moving what hangs below it. The shift is measured in the node's
// own space: the node takes it turned and scaled into its parent's space, and the children take it
// back unturned. With d = (2, 0, 0) and no rotation or scale, the node goes +2 in x and its
// children -2.
void GuiObject::moveBy(int index, const Point3& newPoint, const Point3& oldPoint)
{
    if (index != 0)
        return;
    const Point3 d = newPoint - oldPoint;
    Point3 moved;
    xform_.mulVec(d, moved);
    xform_.row[3].set(xform_.row[3].x + moved.x, xform_.row[3].y + moved.y, xform_.row[3].z + moved.z);
    for (GuiObject* c = firstChild_; c; c = c->next_) {
        Point3& p = c->xform_.row[3];
        p.set(p.x - d.x, p.y - d.y, p.z - d.z);
    }
}

bool GuiObject::getResourceName(char* buffer, size_t size, int)
{
    if (buffer && size)
        buffer[0] = '\0';
    return false;
}

// ---- Tree and identity -----------------------------------------------------------

void GuiObject::setName(const char* text)
{
    // Keeps an empty name apart from no name at all: getName returns null only for the latter, and
    // a search for an empty string finds only nodes that were given one.
    named_ = text != nullptr;
    name_ = text ? text : "";
}

GuiObject* GuiObject::findObject(const char* name) const
{
    if (!name)
        return nullptr;
    for (GuiObject* c = firstChild_; c; c = c->next_)
        if (GuiObject* found = c->findInSubtree(name))
            return found;
    return nullptr;
}

GuiObject* GuiObject::findInSubtree(const char* name)
{
    if (!name)
        return nullptr;
    if (named_ && name_ == name)
        return this;
    return findObject(name);
}

int GuiObject::findChildIndex(const GuiObject* child) const
{
    if (!child)
        return -1;
    int i = 0;
    for (const GuiObject* c = firstChild_; c; c = c->next_, ++i)
        if (c == child)
            return i;
    return -1;
}

GuiObject* GuiObject::getChild(int index) const
{
    if (index < 0)
        return nullptr;
    GuiObject* c = firstChild_;
    for (; c && index > 0; --index)
        c = c->next_;
    return c;
}

int GuiObject::getChildCount() const
{
    int n = 0;
    for (const GuiObject* c = firstChild_; c; c = c->next_)
        ++n;
    return n;
}

void GuiObject::addChild(GuiObject* child, GuiObject* reference, bool before)
{
    insertChild(child, reference && reference->parent_ == this ? reference : nullptr, before);
}

bool GuiObject::isSelfOrAncestor(const GuiObject* node) const
{
    for (const GuiObject* a = this; a; a = a->parent_)
        if (a == node)
            return true;
    return false;
}

GuiObject* GuiObject::findAncestorOfType(int code) const
{
    const GuiObject* at = this;
    while (at) {
        GuiObject* up = at->parent_;
        // An interface at the top of its tree has no parent, so the search goes on at its host.
        // This finds ancestors outside the shown interface, which loops over parent_ alone do not
        // reach.
        if (!up && at->isClass(kInterface))
            up = static_cast<const GuiInterface*>(at)->getHost();
        if (up && up->type_ == code)
            return up;
        at = up;
    }
    return nullptr;
}

bool GuiObject::isInside2DLayer() const
{
    for (const GuiObject* at = this; at; at = at->parent_)
        if (at->isClass(k2D) && static_cast<const Gui2D*>(at)->isMapped())
            return true;
    return false;
}

GuiObject* GuiObject::findByFlags(uint32_t mask, bool any)
{
    // With flags 0x9 and mask 0x3, any matches on bit 0x1 but the full test fails for lack of 0x2.
    // A mask of 0 matches this node at once in the full test and nothing with any.
    if (any ? (flags_ & mask) != 0 : hasAll(flags_, mask))
        return this;
    for (GuiObject* c = firstChild_; c; c = c->next_)
        if (GuiObject* found = c->findByFlags(mask, any))
            return found;
    return nullptr;
}

void GuiObject::deleteFlaggedDescendants(uint32_t mask)
{
    GuiObject* c = firstChild_;
    while (c) {
        // Read first, because deleteObject unlinks or frees the child. A matching child takes its
        // subtree along, so it is not searched further. A mask of 0 matches every child.
        GuiObject* const next = c->next_;
        if (hasAll(c->flags_, mask))
            c->deleteObject();
        else
            c->deleteFlaggedDescendants(mask);
        c = next;
    }
}

// ---- Visibility and fade ---------------------------------------------------------

void GuiObject::hideChildren(bool recursive)
{
    for (GuiObject* c = firstChild_; c; c = c->next_) {
        c->setFlags(kHidden);
        if (recursive)
            c->hideChildren(true);
    }
}

void GuiObject::showChildren(bool recursive)
{
    for (GuiObject* c = firstChild_; c; c = c->next_) {
        c->clearFlags(kHidden);
        if (recursive)
            c->showChildren(true);
    }
}

bool GuiObject::setAlwaysUpdate(bool on)
{
    // The earlier state is returned so that a caller can put it back later.
    const bool was = (flags_ & kAlwaysUpdate) != 0;
    on ? setFlags(kAlwaysUpdate) : clearFlags(kAlwaysUpdate);
    return was;
}

// NaN fails both comparisons of a clamp and would reach the draw's conversion to an int:
// it stores 0.
void GuiObject::setFade(float value)
{
    fade_ = std::isnan(value) ? 0.0f : (value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value));
}

void GuiObject::setTreeColor(uint32_t argb)
{
    for (GuiObject* c = firstChild_; c; c = c->next_)
        c->setTreeColor(argb);
    // The colour goes to the classes that have one; each brings its setColor.
    switch (type_) {
    case kQuad: case kText: case kSpinner: case kLine: case kSlider:
        setColor(argb, 0);
        break;
    case kRect: case kScrolledRect:
        // The frame's quads; the caption keeps its colour.
        if (isType(kRect))
            static_cast<GuiRect*>(this)->setFrameColor(argb);
        break;
    default:
        break;
    }
}

// ---- Transform -------------------------------------------------------------------

void GuiObject::setPositionXYZ(float x, float y, float z) { xform_.row[3].set(x, y, z); }

// Throws away any rotation; the two-argument setScale is the one that keeps it.
void GuiObject::setScale(float s)
{
    xform_.row[0].set(s, 0.0f, 0.0f);
    xform_.row[1].set(0.0f, s, 0.0f);
    xform_.row[2].set(0.0f, 0.0f, s);
}

namespace {
// The operand order is what sets the rotate functions apart from yaw, pitch and roll: here the
// node's transform comes first, in preMultiply the new rotation does. Input and output are the
// same object, so mulXForm3Rotation must allow that.
void postMultiply(XForm3& x, const XForm3& r) { mulXForm3Rotation(x, r, x); }
void preMultiply(XForm3& x, const XForm3& r) { mulXForm3Rotation(r, x, x); }
XForm3 rotation(int axis, float a)
{
    XForm3 r;
    r.setIdentity();
    r.setRotationAxis(axis, a);
    return r;
}
}

void GuiObject::rotateX(float a) { postMultiply(xform_, rotation(0, a)); }
void GuiObject::rotateY(float a) { postMultiply(xform_, rotation(1, a)); }
void GuiObject::rotateZ(float a) { postMultiply(xform_, rotation(2, a)); }
// The axes are those of this GUI: yaw turns about axis 2, pitch about axis 0 and roll about axis
// 1.
void GuiObject::yaw(float a) { preMultiply(xform_, rotation(2, a)); }
void GuiObject::pitch(float a) { preMultiply(xform_, rotation(0, a)); }
void GuiObject::roll(float a) { preMultiply(xform_, rotation(1, a)); }

// The axis is normalised first (the rotation of an axis of another length is no
// rotation); a zero or non-finite axis or angle changes nothing.
void GuiObject::rotateAxis(const Point3& axis, float a)
{
    const float length = axis.length();
    // Written as a negated comparison so that a NaN length is turned away too.
    if (!(length > 0.0f) || !std::isfinite(length) || !std::isfinite(a))
        return;
    XForm3 r;
    r.setIdentity();
    r.setAxisAngleRotation(axis * (1.0f / length), a);
    postMultiply(xform_, r);
}

Point3 GuiObject::getRow(int i) const { return i >= 0 && i < 4 ? xform_.row[i] : Point3(); }

void GuiObject::setRow(int i, const Point3& value)
{
    if (i >= 0 && i < 4)
        xform_.row[i] = value;
}

// Reads the transform with the parent's attachment point applied, whereas getRow reads the stored
// rows.
Point3 GuiObject::getXFormRow(int i)
{
    if (i < 0 || i >= 4)
        return Point3();
    XForm3 local;
    getLocalXForm(local);
    return local.row[i];
}

void GuiObject::setIdentity()
{
    // Rotation and scale are reset, but the node stays where it is.
    const Point3 position = xform_.row[3];
    xform_.setIdentity();
    xform_.row[3] = position;
}

Point3 GuiObject::mulVec(const Point3& v)
{
    XForm3 tree;
    getTreeXForm(tree);
    Point3 out;
    return tree.mulVec(v, out);
}

Point3 GuiObject::mulPoint(const Point3& p)
{
    XForm3 tree;
    getTreeXForm(tree);
    Point3 out;
    return tree.transformPoint(p, out);
}

namespace {
// The 3x3 part of the inverse; false for a singular one (a scale of 0), whose inverse
// would be all NaN.
bool invertRotation(const XForm3& tree, XForm3& inverse)
{
    // The determinant is the volume spanned by the three rows: 8 for a uniform scale of 2, and 0
    // when a row vanishes or all lie in one plane, which leaves nothing to invert.
    const float det = dotVectors(tree.row[0], cross(tree.row[1], tree.row[2]));
    if (det == 0.0f || !std::isfinite(det))
        return false;
    inverse.setInverseFromDeterminant(tree, det);
    return true;
}
}

// A singular tree transform maps everything to (0, 0, 0).
Point3 GuiObject::mulInverseVec(const Point3& v)
{
    XForm3 tree, inverse;
    getTreeXForm(tree);
    Point3 out;
    return invertRotation(tree, inverse) ? inverse.mulVec(v, out) : Point3();
}

Point3 GuiObject::mulInversePoint(const Point3& p)
{
    XForm3 tree, inverse;
    getTreeXForm(tree);
    Point3 out;
    // The translation comes off before the 3x3 part is undone. For a tree position of (10, 0, 0)
    // and a scale of 2, the point (14, 0, 0) becomes (4, 0, 0) and then (2, 0, 0).
    return invertRotation(tree, inverse) ? inverse.mulVec(p - tree.row[3], out) : Point3();
}

void GuiObject::setAttachment(const char* name)
{
    if (!parent_)
        return;
    // Cleared first, so a null or unknown name detaches the node from its point. Without a parent
    // the function has already returned and the old index stays.
    attachment_ = -1;
    const int count = parent_->getAttachmentCount();
    for (int i = 0; name && i < count; ++i) {
        const char* candidate = parent_->getAttachmentName(i);
        if (candidate && strcasecmp(candidate, name) == 0) {
            attachment_ = static_cast<int16_t>(i);
            return;
        }
    }
}

// ---- Measures --------------------------------------------------------------------

float GuiObject::calculateWidth(bool includeChildren)
{
    Bounds3 box;
    return getBounds(box, includeChildren) ? box.max.x - box.min.x : 0.0f;
}

float GuiObject::calculateHeight(bool includeChildren)
{
    Bounds3 box;
    return getBounds(box, includeChildren) ? box.max.y - box.min.y : 0.0f;
}

Point3 GuiObject::calculateSize()
{
    Bounds3 box;
    if (!getBounds(box, true))
        return Point3();
    return Point3(box.max.x - box.min.x, box.max.y - box.min.y, 0.0f);
}

// ---- Walks -----------------------------------------------------------------------

// The sibling a child walk goes on with: the child's own next while it stayed,
// else where it (and any sibling that left after it) stood.
GuiObject* GuiObject::nextInWalk(const GuiObject* child) const
{
    if (child->parent_ == this)
        return child->next_;
    // Say A, B and C are children and the visit to A removes A and then B. A resumes at B, which
    // is no longer under this node, and B resumes at C, where the walk goes on. The links stay
    // readable because deleteObject keeps removed nodes in memory until the outermost walk ends.
    GuiObject* n = child->resumeNext_;
    while (n && n->parent_ != this)
        n = n->resumeNext_;
    return n;
}

// Each walk opens its deletion scope once, at the node it is entered from.
void GuiObject::updateTree(float dt, bool active)
{
    const GuiWalk walk;
    updateWalk(dt, active);
}

void GuiObject::drawTree(float parentAlpha)
{
    const GuiWalk walk;
    drawWalk(parentAlpha);
}

void GuiObject::sendEventToTree(bool intoXrefs, int eventId)
{
    const GuiWalk walk;
    eventWalk(intoXrefs, eventId);
}

void GuiObject::updateWalk(float dt, bool active)
{
    // Leaves out the whole subtree, not just this node.
    if (flags_ & kSkipUpdate)
        return;
    // These nodes update even while their interface is inactive. That holds for the node alone:
    // its children are still passed the unchanged active.
    bool own = (flags_ & kAlwaysUpdate) || isCrossReference();
    const bool interface = isClass(kInterface);
    if (interface) {
        gGuiMgr->pushInterface(this, static_cast<GuiInterface*>(this)->getScript());
        // An interface without focus turns active off for everything below it. It is pushed all
        // the same, because update asks for the current interface.
        if (!gGuiMgr->isFocusedInterface(this) && !(flags_ & kAlwaysUpdate))
            active = false;
    }
    own = own || active;
    LightMgr* const lights = (flags_ & kHasLightSet) ? getOwnLightSet() : nullptr;
    if (lights)
        gGuiMgr->pushLightSet(lights);
    if (!(flags_ & kPostUpdate) && own)
        update(dt);
    // An update handler may delete this very node; deleted_ then stops the loop, but the pops
    // below still run so that the manager's stacks stay balanced.
    for (GuiObject* c = firstChild_; c && !deleted_;) {
        c->updateWalk(dt, active);
        c = nextInWalk(c);
    }
    if ((flags_ & kPostUpdate) && own && !deleted_)
        update(dt);
    if (interface)
        gGuiMgr->popInterface();
    if (lights) {
        // Done after the subtree, so that light changes made by the children's updates are taken
        // in during the same pass.
        if (lights->hasPendingChanges())
            lights->update();
        gGuiMgr->popLightSet();
    }
}

// Reads the top of the device's transform stack, so drawWalk must push the node's transform first.
// A culled node takes its children along, which means a cull radius has to enclose them too. A
// radius of 0 or less turns off the size and frustum tests but not the alpha test.
bool GuiObject::isCulled(float alpha)
{
    if (alpha <= 1.0f / 255.0f)
        return true;
    if (cullRadius_ <= 0.0f)
        return false;
    const Matrix44& top = gDX9Device.topTransform().world;
    // Sends a diagonal of length 1, with each part 1 / sqrt(3), through the world rotation; its
    // length afterwards is the uniform scale. With a scale of 2 each part becomes about 1.155 and
    // the length 2, so a cull radius of 3 tests as 6.
    const float k = 0.57735f;
    const Point3 axis(k * (top.m[0][0] + top.m[1][0] + top.m[2][0]), k * (top.m[0][1] + top.m[1][1] + top.m[2][1]),
                      k * (top.m[0][2] + top.m[1][2] + top.m[2][2]));
    const float r = cullRadius_ * axis.length();
    if (r <= 0.001f)
        return true;
    if (!gDX9Device.currentView())
        return false;
    const Point3 centre(top.m[3][0], top.m[3][1], top.m[3][2]);
    return !gDX9Device.getViewFrustum().intersectsSphere(centre, r);
}

void GuiObject::drawWalk(float parentAlpha)
{
    // Returns before anything is pushed, so there is nothing to undo; the children are hidden
    // along with the node.
    if (flags_ & (kHidden | kContainerHidden))
        return;
    const uint32_t bits = gGuiMgr->getRenderContextBits();
    XForm3 local;
    getLocalXForm(local);
    gDX9Device.pushTransform(local, 6, 1.0f);
    // Fades multiply down the tree: 0.5 under a parent alpha of 0.8 gives 0.4. A kOwnFade node
    // draws itself with 0.5, yet culling and its children still use 0.4.
    const float alpha = fade_ * parentAlpha;
    if (!isCulled(alpha)) {
        LightMgr* const lights = (flags_ & kHasLightSet) ? getOwnLightSet() : nullptr;
        if (lights)
            gGuiMgr->pushLightSet(lights);
        if (!(flags_ & kNoDraw)) {
            float a = (flags_ & kOwnFade) ? fade_ : alpha;
            if (flags_ & kPulse)
                a *= guiPulse.factor;
            ++gGuiMgr->drawnCount;
            draw(a);
        }
        for (GuiObject* c = firstChild_; c && !deleted_;) {
            c->drawWalk(alpha);
            c = nextInWalk(c);
        }
        if (lights)
            gGuiMgr->popLightSet();
    }
    // Runs for culled nodes too, and undoes whatever draw or the children did to the render
    // context before the next sibling is drawn.
    gGuiMgr->restoreRenderContextBits(bits);
    gDX9Device.popTransform();
}

void GuiObject::eventWalk(bool intoXrefs, int eventId)
{
    GuiScript* const script = isClass(kInterface) ? static_cast<GuiInterface*>(this)->getScript() : nullptr;
    // The script of an interface is current for its whole subtree, and the caller's script is put
    // back at the end, so siblings that follow see the right one.
    GuiScript* const saved = gGuiMgr->getCurrentScript();
    if (script) {
        gGuiMgr->setCurrentScript(script);
    } else if (intoXrefs && isCrossReference()) {
        // The shown interface is walked before the cross-reference gets the event itself. Its
        // handlers can delete this node, which is why deleted_ is tested before sending.
        if (GuiInterface* shown = static_cast<GuiXref*>(this)->getReference())
            shown->eventWalk(true, eventId);
    }
    // kEventNone walks the tree, switching scripts as it goes, without sending anything.
    if (eventId != kEventNone && getFunction() && !deleted_)
        gGuiMgr->sendEventToObject(this, eventId, -1, 0, 0.0f);
    for (GuiObject* c = firstChild_; c && !deleted_;) {
        c->eventWalk(intoXrefs, eventId);
        c = nextInWalk(c);
    }
    if (script)
        gGuiMgr->setCurrentScript(saved);
}

// ---- Script function -------------------------------------------------------------

const PFuncSymbol* GuiObject::getFunction() const
{
    // function_ is not reset when its script goes away, so it must be read through here: a
    // reference that was set but now yields null marks the pointer as stale.
    if (functionScript_.isSet() && !functionScript_.get())
        return nullptr;
    return function_;
}

void GuiObject::bindFunction(const PFuncSymbol* function, const char* name, GuiScript* owner)
{
    function_ = function;
    functionScript_ = GuiScriptRef(function ? owner : nullptr);
    functionName_ = name ? name : "";
}

void GuiObject::clearFunction()
{
    function_ = nullptr;
    functionScript_ = GuiScriptRef();
}

void GuiObject::setFunction(const char* name)
{
    GuiScript* script = nullptr;
    const PFuncSymbol* found = name ? gGuiMgr->findScriptFunction(name, script) : nullptr;
    bindFunction(found, found ? found->name() : nullptr, script);
}

void GuiObject::setFunctionFromScript(const char* name, GuiScript* script)
{
    const PFuncSymbol* found = script && name && *name ? script->findFunction(name) : nullptr;
    if (found)
        bindFunction(found, found->name(), script);
    else
        bindFunction(nullptr, name);
}

const char* GuiObject::getFunctionName() const
{
    // The stored name comes first, which also reports a name that is still pending and has no
    // function behind it.
    if (!functionName_.empty())
        return functionName_.c_str();
    const PFuncSymbol* bound = getFunction();
    return bound ? bound->name() : nullptr;
}

// ---- Property set ----------------------------------------------------------------

void GuiObject::setPropertyBook(const char* name)
{
    GuiAssetProvider* const provider = gGuiMgr->getAssetProvider();
    // Made before the fetch because the provider writes the book straight into the binding; a
    // failed fetch deletes it again, old book and path included.
    if (!binding_)
        binding_ = new GuiPropertyBinding();
    // A set bound in this very book stays; a stored path resolves in the new book.
    const ResourceBase* const oldBook = binding_->book.get();
    const PropertySet* const oldSet = binding_->set;
    const String pending(binding_->path.c_str());
    if (!name || !*name || !provider || !provider->fetchPropertyBook(name, binding_->book)) {
        delete binding_;
        binding_ = nullptr;
        return;
    }
    // The fetch has replaced binding_->book, so the pointer noted earlier tells whether it is
    // still the same book. Only then is the old set pointer kept.
    if (oldSet && binding_->book.get() == oldBook)
        binding_->set = oldSet;
    else
        binding_->setPath(pending.c_str());
}

void GuiObject::setPropertyPath(const char* path)
{
    if (binding_)
        binding_->setPath(path);
}

void GuiObject::getPropertyBookName(String& out) const
{
    const PropertyBook* book = binding_ ? binding_->getBook() : nullptr;
    GuiAssetProvider* const provider = gGuiMgr->getAssetProvider();
    out.assignText(book && provider ? provider->resourceName(book->getId()) : "");
}

void GuiObject::getPropertyPath(String& out) const
{
    out.assignText("");
    if (!binding_)
        return;
    const PropertyBook* book = binding_->getBook();
    if (binding_->set && book)
        book->getSetPath(binding_->set, out);
    else
        out.assignText(binding_->path.c_str());
}

const PropertySet* GuiObject::getPropertySet() const { return binding_ ? binding_->set : nullptr; }

int32_t GuiObject::getIntProp(const char* name, int32_t fallback) const
{
    const PropertySet* set = getPropertySet();
    return set && name ? set->getIntProp(name, fallback) : fallback;
}

float GuiObject::getFloatProp(const char* name, float fallback) const
{
    const PropertySet* set = getPropertySet();
    return set && name ? set->getFloatProp(name, fallback) : fallback;
}

// Gives an empty string where there is no text, so callers need no null test.
const char* GuiObject::getStringProp(const char* name) const
{
    const PropertySet* set = getPropertySet();
    const char* text = set && name ? set->getStringProp(name, "") : "";
    return text ? text : "";
}

int32_t GuiObject::getIntPropByIndex(int index, int32_t fallback) const
{
    const PropertySet* set = getPropertySet();
    return set ? set->getIntPropByIndex(index, fallback) : fallback;
}

float GuiObject::getFloatPropByIndex(int index, float fallback) const
{
    const PropertySet* set = getPropertySet();
    return set ? set->getFloatPropByIndex(index, fallback) : fallback;
}

const char* GuiObject::getStringPropByIndex(int index) const
{
    const PropertySet* set = getPropertySet();
    const char* text = set ? set->getStringPropByIndex(index, "") : "";
    return text ? text : "";
}

const PropertySet* GuiObject::findPropertySet(const char* name) const
{
    const PropertySet* set = getPropertySet();
    if (!set || !name || !*name)
        return set;
    const PropertyEntry* entry = set->find(name);
    return entry ? entry->getSet() : nullptr;
}

const PropertySet* GuiObject::findPropertySetByIndex(int index) const
{
    const PropertySet* set = getPropertySet();
    const PropertyEntry* entry = set ? set->getEntry(index) : nullptr;
    return entry ? entry->getSet() : nullptr;
}

// ---- Copies and deletion ---------------------------------------------------------

GuiObject* GuiObject::copyObject()
{
    GuiObject* copy = clone(nullptr);
    copy->setFlags(kRunTime);
    return copy;
}

GuiObject* GuiObject::copyTreeWalk()
{
    GuiObject* copy = clone(nullptr);
    // setParent appends, so the copies keep the order of the originals.
    for (GuiObject* c = firstChild_; c; c = c->next_)
        c->copyTreeWalk()->setParent(copy);
    return copy;
}

GuiObject* GuiObject::copyTree()
{
    GuiObject* copy = copyTreeWalk();
    // Set on the root of the copy alone; the nodes below carry just the flags they were copied
    // with.
    copy->setFlags(kRunTime);
    return copy;
}

// Marks the whole subtree, so handles to nodes below go empty at once and a later deleteObject on
// one of them does nothing. The children stay linked and are freed by the destructor of the node
// at the top.
void GuiObject::markDeleted()
{
    deleted_ = true;
    gGuiHandles.release(handleSlot_);
    for (GuiObject* c = firstChild_; c; c = c->next_)
        c->markDeleted();
}

GuiHandle GuiObject::getHandle()
{
    return deleted_ ? GuiHandle{} : gGuiHandles.acquire(this, GuiHandleKind::Node, handleSlot_);
}

void GuiObject::deleteObject()
{
    if (deleted_)
        return;
    // A node kept until the end of the walk must not receive further events, so its function goes
    // first.
    clearFunction();
    if (!GuiWalk::active()) {
        delete this;
        return;
    }
    // The order matters: leaveFocus needs the parent chain that setParent(nullptr) cuts, and that
    // cut records the resume link for the running walk. Only the top node is deferred, since its
    // destructor frees the rest.
    leaveFocus();
    setParent(nullptr);
    markDeleted();
    GuiWalk::defer(this);
}

GuiSizerItem* GuiObject::makeSizerItem()
{
    if (!sizerItem_)
        sizerItem_ = new GuiSizerItem();
    return sizerItem_;
}

// ---- Pulse and helpers -----------------------------------------------------------

void GuiPulse::advance(float dt)
{
    // A zero or negative step counts as about 1/60, so the pulse keeps moving.
    if (dt <= 0.0f)
        dt = 0.016667f;
    // One full cycle per unit of dt. The factor swings between 0.6 at the sine's peak and 1.0 at
    // its trough; at a phase of 0 it is 0.8.
    phase += dt * 6.2832f;
    factor = 1.0f - (std::sin(phase) + 1.0f) * 0.2f;
}

bool intersectZPlane(const Ray& ray, float& distance, Point3& point)
{
    if (ray.direction.z == 0.0f)
        return false;
    // From z = 10 with a direction z of -2 this gives 5. The result is negative when the plane
    // lies behind the origin, which still returns true, so callers that mind must test the sign.
    distance = -ray.origin.z / ray.direction.z;
    point = ray.origin + ray.direction * distance;
    return true;
}

float uniformScaleOf(const XForm3& transform, float cached)
{
    const float k = 0.57735026f;
    Point3 v;
    transform.mulVec(Point3(k, k, k), v);
    // Comparing squares saves the root in the usual unchanged case and keeps rounding noise from
    // altering the value. For a scale of 2 and a cached 2.0001 the squares differ by about 0.0004,
    // so 2.0001 is returned.
    const float squared = v.length2();
    if (std::fabs(squared - cached * cached) < 0.001f)
        return cached;
    return std::sqrt(squared);
}
