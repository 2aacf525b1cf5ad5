/*
 * Turns a node's position and one of its axes into a cone, gathers candidates around the cone's
 * middle and records a hit for those whose collision info meets it. Setup reads the default
 * length, the axis and the node; enable() puts the default length back, and process() takes apex
 * and axis afresh through getApex(). Hits are reported on the cone's axis, facing back toward the
 * apex, with no velocity.
 */
#include "character/ChCollideableCone.h"

#include "World/WCollisionInfo.h"
#include "World/WorldObject.h"
#include "character/CharacterBase.h"

ChTypeRecord ChCollideableCone::sType("ChCollideableCone", "ChCollideable", &constructChTyped<ChCollideableCone>,
                                      sizeof(ChCollideableCone));

bool ChCollideableCone::initProperties(const PropertySet* set)
{
    if (!ChCollideable::initProperties(set))
        return false;
    defaultLength_ = chFloatProperty(set, "DefConeLength", 0.0f);
    length_ = defaultLength_;
    axis_ = chIntProperty(set, "ConeAxis", 0);
    if (axis_ < 0 || axis_ > 2)
        axis_ = 0;
    const char* nodeName = chStringProperty(set, "ConeNode");
    node_ = nodeName && owner_ ? owner_->findNode(nodeName) : -1;
    return true;
}

void ChCollideableCone::enable()
{
    if (isEnabled())
        return;
    ChCollideable::enable();
    // A length given to setLength() before enabling is replaced here, while enabling a cone that
    // is already on returns above and keeps it.
    length_ = defaultLength_;
}

void ChCollideableCone::getApex(Point3& apex, Point3& axis) const
{
    XForm3 node;
    owner_->getNodeWorldTransform(getNode(), node);
    apex.set(node.row[3].x, node.row[3].y, node.row[3].z);
    axis.set(node.row[axis_].x, node.row[axis_].y, node.row[axis_].z);
    axis.normalize();
}

void ChCollideableCone::process()
{
    ChCollideable::process();
    if (!isEnabled() || !owner_)
        return;
    Point3 apex, axis;
    getApex(apex, axis);
    const float half = length_ * 0.5f;
    WorldObjectRef candidates[kQueryCapacity];
    const int count = queryCandidates(apex + axis * half, half, candidates, kQueryCapacity);
    for (int i = 0; i < count && isEnabled(); ++i) {
        auto* target = static_cast<WorldObject*>(candidates[i].get());
        if (!passesTargetFilter(target))
            continue;
        int part = -1;
        if (!target->getCollisionInfo()->testCone(apex, axis, halfAngle_, length_, &part, uint32_t(getMask())))
            continue;
        // The hit sphere's distance from the apex, or the object's position's.
        Point3 reached = target->getPosition();
        auto* character = target->hasFlags(WOF_CHARACTER) ? dynamic_cast<CharacterBase*>(target) : nullptr;
        if (character && part >= 0 && part < character->getSphereCount() && character->getSpheres()) {
            const Point3& s = character->getSpheres()[part];
            reached.set(s.x, s.y, s.z);
        }
        // The target's distance is laid along the axis: with the apex at the origin, axis (1, 0,
        // 0) and a sphere centre at (3, 4, 0), the distance is 5 and the point is (5, 0, 0).
        const Point3 point = apex + axis * (reached - apex).length();
        recordHit(*target, point, -axis, Point3());
    }
}
