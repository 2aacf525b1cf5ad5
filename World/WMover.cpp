/*
 * Drives a world object's transform, either through a script method or by tying the object to a
 * parent. A mover refers to its object and is current only while that object's link data points
 * back to it. For a tied object, link() runs once and stores the aligned frame relative to the
 * parent node; process() then multiplies it by the node's present transform each step. Matrices
 * act on row vectors: rows 0 to 2 are the axes, row 3 is the position, and the left factor applies
 * first. link() has to come before process(), since it also sets the nodes and the blend.
 */
#include "World/WMover.h"

#include "World/WorldBase.h"
#include "World/WorldObject.h"
#include "World/WorldScript.h"
#include "parser/PInvoke.h"
#include "parser/PSymbol.h"

#include <cmath>

TypedObjectClass WMover::sClass(static_cast<int32_t>(sizeof(WMover)), nullptr, "WMover", "TScriptedObject");
TypedObjectClass WScriptedMover::sClass(static_cast<int32_t>(sizeof(WScriptedMover)),
                                        &constructTypedObject<WScriptedMover>, "WScriptedMover", "WMover");
TypedObjectClass WChildLinkData::sClass(static_cast<int32_t>(sizeof(WChildLinkData)),
                                        &constructTypedObject<WChildLinkData>, "WChildLinkData", "TDataObject");
TypedObjectClass WParentLinkData::sClass(static_cast<int32_t>(sizeof(WParentLinkData)),
                                         &constructTypedObject<WParentLinkData>, "WParentLinkData", "TDataObject");
TypedObjectClass LinkedMover::sClass(static_cast<int32_t>(sizeof(LinkedMover)), &constructTypedObject<LinkedMover>,
                                     "LinkedMover", "WMover");

void WMover::init(const PropertySet* templateSet)
{
    // The owner is set before the template is read, so initFromTemplate runs on a mover that
    // already has its object.
    setObject(getParent().get());
    initFromTemplate(templateSet);
}

void WMover::setObject(TypedObject* object)
{
    // The cast gives null for null and for an object of another class alike, which is what makes
    // the later static_casts of object_ to WorldObject valid.
    object_.set(dynamic_cast<WorldObject*>(object));
}

bool WMover::isActive() const
{
    const auto* object = static_cast<const WorldObject*>(object_.get());
    return object && object->getLinkData() == this;
}

void WMover::setActive(bool on)
{
    auto* object = static_cast<WorldObject*>(object_.get());
    // Switching off a mover that is not the current one returns here, so it cannot drop the link
    // data of another mover.
    if (!object || on == (object->getLinkData() == this))
        return;
    object->setLinkData(on ? this : nullptr);
}

// WScriptedMover --------------------------------------------------------------------------

namespace {

const char* const kScriptedMoverMembers[] = {"onUpdateObject"};

} // namespace

int WScriptedMover::process()
{
    // Binding is tried again each step while members_ is null, so a mover stepped before the world
    // script exists still gets its method later.
    if (!members_ && gWorldScript)
        members_ = gWorldScript->bindClassMembersOf(this, kScriptedMoverMembers, 1, nullptr, "ScriptedMover");
    PVariable* instance = getScriptInstance();
    const int index = members_ ? members_->index(0) : -1;
    if (!instance || index < 0 || !gWorldScript)
        return 0;
    // The script may end this mover (setActive(0) on a mover the link owns): the free
    // waits for the call, and the result is all that is read afterwards.
    const ScriptCall call(*this);
    return pvInvokeInt(instance, index, gWorldScript->context(), 0);
}

// LinkedMover ------------------------------------------------------------------------------

namespace {

bool isAxis(int32_t axis)
{
    return axis >= 0 && axis <= 2;
}

// The transform of a node of the object, or the object's own for -1 (a class without
// nodes writes nothing, which leaves the object's own).
void nodeWorldTransform(const WorldObject& object, int node, XForm3& out)
{
    out = object.getTransform();
    if (node >= 0)
        object.getNodeWorldTransform(node, out);
}

// Triple product of the three axis rows: about 1 for a right-handed set of unit axes, about -1 for
// a mirrored one.
float determinant(const XForm3& m)
{
    Point3 cross;
    crossVectors(m.row[1], m.row[2], cross);
    return dotVectors(m.row[0], cross);
}

XForm3 toXForm3(const QuatXForm& q)
{
    XForm3 out;
    q.rotation.toXForm3(out);
    out.row[3] = q.position;
    out.row[3].w = 0.0f;
    return out;
}

// The axes the link uses: the link data's, checked (they index rows), or the defaults.
struct LinkAxes {
    int32_t child = 2;
    int32_t childSecondary = -1;
    bool keepSecondary = false;
    bool keepPrimary = false;
    int32_t parent = 2;
    int32_t parentSecondary = 1;
};

LinkAxes linkAxesOf(const WorldObject& child, float blendTime)
{
    LinkAxes axes;
    if (const auto* data = static_cast<const WChildLinkData*>(child.findDataObjectOfClass(&WChildLinkData::sClass))) {
        axes.keepSecondary = data->keepSecondarySense;
        axes.keepPrimary = data->keepPrimarySense;
        axes.child = isAxis(data->primaryAxis) ? data->primaryAxis : 2;
        axes.childSecondary = isAxis(data->secondaryAxis) ? data->secondaryAxis : -1;
    } else {
        // Without link data, a blended link leaves the secondary axis to chooseSecondary, while an
        // immediate one uses Y.
        axes.childSecondary = blendTime > 0.0f ? -1 : 1;
    }
    if (const auto* data =
            static_cast<const WParentLinkData*>(child.findDataObjectOfClass(&WParentLinkData::sClass))) {
        axes.parent = isAxis(data->primaryAxis) ? data->primaryAxis : 2;
        axes.parentSecondary = isAxis(data->secondaryAxis) ? data->secondaryAxis : 1;
    }
    // Two equal axes would make the cross product in link() zero, so the pair is reset as a whole:
    // primary 1 with an invalid secondary gives 1 and 1, and becomes 2 and 1.
    if (axes.parent == axes.parentSecondary) {
        axes.parent = 2;
        axes.parentSecondary = 1;
    }
    if (axes.childSecondary == axes.child) {
        axes.child = 2;
        axes.childSecondary = 1;
    }
    return axes;
}

// The child axis other than `primary` whose row of C lies nearest the parent's secondary
// row: X, Y, Z in turn, a later one only when strictly nearer, none at or below the
// smallest normal float. When neither qualifies (the primary row is parallel to it), the
// first other axis.
int32_t chooseSecondary(const XForm3& c, int32_t primary, const Point3& parentSecondary)
{
    int32_t best = -1;
    float bestDot = 0.0f;
    for (int32_t axis = 0; axis < 3; ++axis) {
        if (axis == primary)
            continue;
        const float d = std::fabs(dotVectors(c.row[axis], parentSecondary));
        if (d <= LinkedMover::kSmallestNormal)
            continue;
        if (best < 0 || d > bestDot) {
            best = axis;
            bestDot = d;
        }
    }
    return best >= 0 ? best : (primary == 0 ? 1 : 0);
}

} // namespace

void LinkedMover::link(WorldObject* child, WorldObject* parent, int parentNode, int childNode, float blendTime,
                       const XForm3* extra)
{
    // 1.
    setObject(child);
    // The old link is cleared before the null test, so a call without child or parent leaves an
    // identity link and no blend.
    linkFlags_ = 0;
    parentNode_ = parentNode;
    childNode_ = childNode;
    blendRemaining_ = inverseBlendTime_ = 0.0f;
    linkTransform_.setIdentity();
    if (!child || !parent)
        return;
    // 2.
    XForm3 p, c;
    nodeWorldTransform(*parent, parentNode, p);
    nodeWorldTransform(*child, childNode, c);
    // 3, 4.
    LinkAxes axes = linkAxesOf(*child, blendTime);
    const int32_t a = axes.child;
    if (axes.childSecondary < 0) {
        // The axis is picked by absolute dot product and may point against the parent's row, so
        // its sense has to be kept whatever the link data says.
        axes.keepSecondary = true;
        axes.childSecondary = chooseSecondary(c, a, p.row[axes.parentSecondary]);
    }
    const int32_t b = axes.childSecondary;
    // 5.
    XForm3 f;
    f.row[a] = p.row[axes.parent];
    f.row[b] = p.row[axes.parentSecondary];
    if (axes.keepSecondary && dotVectors(c.row[b], f.row[b]) < 0.0f)
        f.row[b] = -f.row[b];
    if (axes.keepPrimary && dotVectors(c.row[a], f.row[a]) < 0.0f)
        f.row[a] = -f.row[a];
    // The three axis indexes add up to 3, so a = 2 and b = 1 leave r = 0. The order of a and b
    // decides the sign of the cross product: with b = 0 the frame comes out mirrored, and the
    // determinant test turns it back.
    const int32_t r = 3 - a - b;
    crossVectors(f.row[b], f.row[a], f.row[r]);
    if (determinant(f) < 0.0f)
        f.row[r] = -f.row[r];
    for (int i = 0; i < 3; ++i)
        f.row[i].w = 0.0f;
    f.row[3] = p.row[3];
    f.row[3].w = 0.0f;
    // 6.
    if (extra) {
        XForm3 moved;
        mulXForm3(*extra, f, moved);
        f = moved;
    }
    // 7.
    XForm3 inverseP;
    inverseP.setRigidInverse(p);
    // While the parent node still stands at P, link x P is F again, so the child lands on the
    // frame just built and follows the node from there.
    mulXForm3(f, inverseP, linkTransform_);
    linkTransform_.orthonormalize();
    if (linkTransform_.isIdentityTransform())
        linkFlags_ |= kLinkIdentity;
    // 8.
    if (blendTime > 0.0f) {
        // The start is the child's old transform relative to F: start x F gives that transform
        // back, so the blend sets out from where the child was, without a jump.
        XForm3 inverseF, start;
        inverseF.setRigidInverse(f);
        mulXForm3(child->getTransform(), inverseF, start);
        blendStart_.setFromXForm3(start);
        blendStart_.rotation.normalize();
        blendRemaining_ = blendTime;
        inverseBlendTime_ = 1.0f / blendTime;
    }
}

bool LinkedMover::offset(const WorldObject& child, XForm3& out)
{
    // 2.
    bool has = false;
    if (childNode_ >= 0) {
        XForm3 local;
        local.setIdentity();
        child.getNodeLocalTransform(childNode_, local);
        // The inverse shifts the child so that its node, rather than its origin, lands on the
        // placed frame.
        out.setRigidInverse(local);
        has = true;
    }
    // 3.
    if (blendRemaining_ <= 0.0f)
        return has;
    // Time is taken off before the factor is worked out: a blend time of 0.5 with steps of 0.1
    // leaves 0.4, so f = 1 - 0.4 * 2 = 0.2 on the first step. Without a world no time passes.
    blendRemaining_ -= gWorld ? gWorld->getStepTime() : 0.0f;
    if (blendRemaining_ <= 0.0f) {
        blendRemaining_ = 0.0f;
        return has;
    }
    const float f = 1.0f - blendRemaining_ * inverseBlendTime_;
    QuatXForm blended;
    if (has) {
        QuatXForm target;
        target.setFromXForm3(out);
        // A quaternion and its negative are the same rotation; the sign nearer the start is used
        // so that the blend takes the shorter way round.
        if (target.rotation.dot(blendStart_.rotation) < 0.0f)
            target.rotation.negate();
        interpolateQuatXForm(blendStart_, target, f, blended);
    } else {
        // With no child node the blend ends at no offset at all, so the rotation goes to identity
        // and the position shrinks to zero.
        blended.rotation = blendStart_.rotation;
        blended.rotation.slerpToIdentity(f);
        blended.position = blendStart_.position;
        blended.position.scale(1.0f - f);
    }
    out = toXForm3(blended);
    return true;
}

int LinkedMover::process()
{
    // 1.
    auto* child = static_cast<WorldObject*>(getObject().get());
    const WorldObject* parent = child ? child->getParentObject() : nullptr;
    // Returning before offset() also holds the blend: its time runs only while the child has a
    // parent.
    if (!parent)
        return kProcessStay;
    // 2, 3.
    XForm3 o;
    const bool hasOffset = offset(*child, o);
    // 4.
    XForm3 n;
    nodeWorldTransform(*parent, parentNode_, n);
    // 5.
    XForm3 placed = n;
    if (!(linkFlags_ & kLinkIdentity))
        mulXForm3(linkTransform_, n, placed);
    if (hasOffset) {
        XForm3 moved;
        mulXForm3(o, placed, moved);
        placed = moved;
    }
    child->transform() = placed;
    child->onTransformChanged(nullptr);
    // 6.
    return kProcessStay;
}
