/*
 * Tests a sphere against nearby candidates and records a hit, without velocity, for those whose
 * collision info it touches. enable() places it at the node with the default radius; after that
 * process() moves it with the node while attached, or tests it where it was last put.
 */
#include "character/ChCollideableSphere.h"

#include "World/WCollisionInfo.h"
#include "World/WorldObject.h"
#include "character/CharacterBase.h"

ChTypeRecord ChCollideableSphere::sType("ChCollideableSphere", "ChCollideable",
                                        &constructChTyped<ChCollideableSphere>, sizeof(ChCollideableSphere));

bool ChCollideableSphere::initProperties(const PropertySet* set)
{
    if (!ChCollideable::initProperties(set))
        return false;
    defaultRadius_ = chFloatProperty(set, "DefSphereRadius", 0.0f);
    radius_ = defaultRadius_;
    const char* nodeName = chStringProperty(set, "SphereNode");
    node_ = nodeName && owner_ ? owner_->findNode(nodeName) : -1;
    attached_ = chIntProperty(set, "SphereAttached", 0) != 0;
    return true;
}

void ChCollideableSphere::enable()
{
    if (isEnabled())
        return;
    ChCollideable::enable();
    // Done whether attached or not: a centre set before enabling is replaced, and an unattached
    // sphere stays here until setCentre() moves it.
    if (owner_)
        owner_->getNodePosition(getNode(), centre_);
    radius_ = defaultRadius_;
}

void ChCollideableSphere::process()
{
    ChCollideable::process();
    if (!isEnabled() || !owner_)
        return;
    // While attached, a centre given to setCentre() is overwritten here before it is tested.
    if (attached_)
        owner_->getNodePosition(getNode(), centre_);
    WorldObjectRef candidates[kQueryCapacity];
    const int count = queryCandidates(centre_, radius_, candidates, kQueryCapacity);
    for (int i = 0; i < count && isEnabled(); ++i) {
        auto* target = static_cast<WorldObject*>(candidates[i].get());
        if (!passesTargetFilter(target))
            continue;
        Point3 normal, point, push;
        if (target->getCollisionInfo()->testSphere(centre_, radius_, normal, point, push, nullptr, 0))
            recordHit(*target, point, normal, Point3());
    }
}
