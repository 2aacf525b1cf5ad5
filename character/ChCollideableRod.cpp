/*
 * Casts a ray and reports the nearest object that its filter lets through. The line comes from the
 * node, or from setLine() until the next disable(). process() sends a ChRodFilter along with the
 * ray, calls onHit for what was met and then records a hit if the hit lists allow it. hitting_
 * carries the contact from one step to the next, so that onStopHit can follow its loss.
 */
#include "character/ChCollideableRod.h"

#include "World/SpatialDataMgr.h"
#include "World/WorldObject.h"
#include "World/WorldObjectInterface.h"
#include "character/ChPartInterface.h"
#include "character/CharacterBase.h"
#include "parser/PPoint3.h"

#include <algorithm>

ChTypeRecord ChCollideableRod::sType("ChCollideableRod", "ChCollideable", &constructChTyped<ChCollideableRod>,
                                     sizeof(ChCollideableRod));

bool ChRodFilter::passes(const WorldObject* object)
{
    if (!object || object == excluded_ || !(object->getFlags() & ChCollideable::kQueryAnyOf) || rod_.ignores(object))
        return false;
    // Without pass-through, a target on a hit list still stops the ray and shields what stands
    // behind it; process() turns it down afterwards. With pass-through it is refused here, so the
    // ray can reach the next object.
    if (!rod_.passThrough_)
        return true;
    const auto kind = rod_.kindOf(*object);
    return rod_.passesHitList(kind, *object);
}

bool ChCollideableRod::initProperties(const PropertySet* set)
{
    if (!ChCollideable::initProperties(set))
        return false;
    defaultLength_ = chFloatProperty(set, "DefRodLength", 0.0f);
    length_ = defaultLength_;
    radius_ = chFloatProperty(set, "DefRodRadius", 0.0f);
    axis_ = chIntProperty(set, "RodAxis", 0);
    if (axis_ < 0 || axis_ > 2)
        axis_ = 0;
    const char* nodeName = chStringProperty(set, "RodNode");
    node_ = nodeName && owner_ ? owner_->findNode(nodeName) : -1;
    passThrough_ = chIntProperty(set, "PassThrough", 0) != 0;
    return true;
}

void ChCollideableRod::shutdown()
{
    ChCollideable::shutdown();
    // Swapping with an empty vector gives the memory back too, where clear() would keep the
    // capacity.
    std::vector<WorldObjectRef>().swap(ignore_);
}

void ChCollideableRod::fillCallbackNames(const char** names) const
{
    ChCollideable::fillCallbackNames(names);
    // Slots 7 and 8 are the last two of the 9 that getCallbackCount() returns, so the count and
    // these indices must change together, and the caller's array needs room for all 9.
    names[7] = "onHit";
    names[8] = "onStopHit";
}

void ChCollideableRod::enable()
{
    if (isEnabled())
        return;
    ChCollideable::enable();
    length_ = defaultLength_;
}

void ChCollideableRod::disable()
{
    if (!isEnabled())
        return;
    ChCollideable::disable();
    // The callback runs before the two flags are cleared: its script still sees isHitting() and
    // isLineMode() as they were, and a line it sets does not outlast this call.
    invokeCallback(kChcOnStopHit);
    hitting_ = false;
    lineMode_ = false;
}

void ChCollideableRod::getLine(Point3& origin, Point3& direction) const
{
    XForm3 node;
    if (owner_)
        owner_->getNodeWorldTransform(getNode(), node);
    else
        node.setIdentity();
    origin.set(node.row[3].x, node.row[3].y, node.row[3].z);
    direction.set(node.row[axis_].x, node.row[axis_].y, node.row[axis_].z);
    direction.normalize();
}

void ChCollideableRod::setLine(const Point3& origin, const Point3& direction)
{
    lineMode_ = true;
    lineOrigin_.set(origin.x, origin.y, origin.z);
    lineDirection_.set(direction.x, direction.y, direction.z);
    lineDirection_.normalize();
}

bool ChCollideableRod::ignores(const WorldObject* object) const
{
    // A freed slot may hold another object now: only live references match.
    return std::any_of(ignore_.begin(), ignore_.end(),
                       [object](const WorldObjectRef& r) { return r.object == object && r.isValid(); });
}

void ChCollideableRod::addToIgnoreList(WorldObject* object)
{
    if (!object)
        return;
    for (WorldObjectRef& r : ignore_) {
        if (r.object != object)
            continue;
        r.set(object);  // a stale entry of the same slot now stands for this object
        return;
    }
    // Asks for four more places at a time (0, 4, 8) instead of leaving the growth to push_back().
    if (ignore_.size() == ignore_.capacity())
        ignore_.reserve(ignore_.capacity() + 4);
    WorldObjectRef ref;
    ref.set(object);
    ignore_.push_back(ref);
}

void ChCollideableRod::process()
{
    ChCollideable::process();
    if (!isEnabled() || !owner_ || !gSpatialDataMgr)
        return;
    Point3 origin, direction;                                     // 1
    if (lineMode_) {
        origin = lineOrigin_;
        direction = lineDirection_;
    } else {
        getLine(origin, direction);
    }
    ChRodFilter filter(*this, hitOwner_ ? nullptr : owner_);      // 2
    float distance = 0.0f;
    Point3 normal(1.0f, 0.0f, 0.0f);
    WorldObject* object = nullptr;
    if (!gSpatialDataMgr->rayCast(origin, direction, distance, &normal, nullptr, &object, length_, &filter,
                                  uint32_t(getMask()), 0, false)) {
        // Only the step that loses the contact calls onStopHit; later misses find hitting_ false
        // and stay quiet.
        if (hitting_) {                                           // 4
            hitting_ = false;
            invokeCallback(kChcOnStopHit);
        }
        return;
    }
    hitting_ = true;                                              // 3
    const Point3 point = origin + direction * distance;
    if (!object)
        normal.set(1.0f, 0.0f, 0.0f);
    // The onHit script may destroy the object, so it is held by reference and fetched again after
    // the callback. A null then ends the step, as it does when the ray met something that has no
    // object.
    WorldObjectRef target;
    target.set(object);
    if (hasCallback(kChcOnHit)) {
        ChCollideableRodInterface self;
        self.bind(this, owner_);
        WorldObjectInterface hit;
        hit.setObject(object);
        PPoint3 at(point.x, point.y, point.z), facing(normal.x, normal.y, normal.z);
        PVariable* const args[] = {&self, &hit, &at, &facing};
        invokeCallback(kChcOnHit, 4, args);
        if (!isEnabled())
            return;
    }
    auto* hitObject = static_cast<WorldObject*>(target.get());
    if (!hitObject)
        return;
    const HitKind kind = kindOf(*hitObject);
    // By now onHit has been called even for a listed target; only the recorded hit is withheld.
    // With pass-through the filter has already applied the lists.
    if (!passThrough_ && listed(*kind.list, hitObject->getId()))
        return;
    if (hasCallback(kind.callback))
        recordHit(*hitObject, point, normal, Point3());
}
