/*
 * Meets candidates with the oriented box of one of the owner's child objects and reports how fast
 * that child moves. enable() finds the child by name and leaves the collideable off without one;
 * process() builds the box from the child's collision info, tests it against the filtered
 * candidates and keeps the centre for the next step's velocity; disable() lets the child go.
 */
#include "character/ChCollideableLinkObj.h"

#include "World/WCollisionInfo.h"
#include "World/WorldBase.h"
#include "World/WorldObject.h"
#include "character/CharacterBase.h"

ChTypeRecord ChCollideableLinkObj::sType("ChCollideableLinkObj", "ChCollideable",
                                         &constructChTyped<ChCollideableLinkObj>, sizeof(ChCollideableLinkObj));

bool ChCollideableLinkObj::initProperties(const PropertySet* set)
{
    if (!ChCollideable::initProperties(set))
        return false;
    const char* name = chStringProperty(set, "LinkObjName");
    linkName_.assignText(name ? name : "");
    return true;
}

void ChCollideableLinkObj::shutdown()
{
    ChCollideable::shutdown();
    linkName_.clear();
    link_.set(nullptr);
}

WorldObject* ChCollideableLinkObj::getLink() const
{
    return static_cast<WorldObject*>(link_.get());
}

void ChCollideableLinkObj::enable()
{
    if (isEnabled() || !owner_)
        return;
    WorldObject* child = linkName_.c_str()[0] ? owner_->findChild(linkName_.c_str()) : nullptr;
    if (!child)
        return;
    link_.set(child);
    // A centre kept from an earlier use is out of date, so the first step after enabling reports
    // zero velocity instead of a jump from there.
    havePrevious_ = false;
    ChCollideable::enable();
}

void ChCollideableLinkObj::disable()
{
    if (!isEnabled())
        return;
    ChCollideable::disable();
    link_.set(nullptr);
}

void ChCollideableLinkObj::process()
{
    ChCollideable::process();
    WorldObject* link = getLink();
    if (!isEnabled() || !owner_ || !link || !link->getCollisionInfo())
        return;
    const WCollisionInfo& info = *link->getCollisionInfo();
    Point3 centre;
    info.getWorldCentre(centre);
    Point3 half = info.getHalfExtents();
    // Collision info without extents is treated as a cube around its bounding sphere: radius 2
    // gives half extents (2, 2, 2).
    if (half.isNearlyZero())
        half.set(info.getBoundingRadius(), info.getBoundingRadius(), info.getBoundingRadius());
    const float step = gWorld ? gWorld->getStepTime() : 0.0f;
    const float stepsPerSecond = step > 0.0f ? 1.0f / step : 0.0f;
    WorldObjectRef candidates[kQueryCapacity];
    const int count = queryCandidates(centre, info.getBoundingRadius(), candidates, kQueryCapacity);
    for (int i = 0; i < count && isEnabled(); ++i) {
        auto* target = static_cast<WorldObject*>(candidates[i].get());
        if (target == link || !passesTargetFilter(target))
            continue;
        Point3 normal, point, push;
        if (!target->getCollisionInfo()->testOrientedBox(centre, half, link->transform(), normal, point, push,
                                                        nullptr, uint32_t(getMask())))
            continue;
        // Movement over one step becomes movement per second: 0.1 in a step of 0.02 gives 0.1 * 50
        // = 5. With no world, or a step of 0, the factor is 0 and so is the velocity.
        const Point3 velocity = havePrevious_ ? (centre - previousCentre_) * stepsPerSecond : Point3();
        recordHit(*target, point, normal, velocity);
    }
    previousCentre_ = centre;
    havePrevious_ = true;
}
