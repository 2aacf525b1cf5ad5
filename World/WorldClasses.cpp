// The world library's class records, all referenced from one function that the pool
// calls, so that no record is left out of a program (a static library drops an object
// file that nothing refers to, and with it the record's registration).
#include "World/FollowCamMover.h"
#include "World/NamedObject.h"
#include "World/Projectile.h"
#include "World/WActor.h"
#include "World/WCinematicCamera.h"
#include "World/WCollider.h"
#include "World/WEdgeList.h"
#include "World/WLevel.h"
#include "World/WLight.h"
#include "World/WNavGraph.h"
#include "World/WOccluder.h"
#include "World/WPortal.h"
#include "World/WReflector.h"
#include "World/WSector.h"
#include "World/WSky.h"
#include "World/WSoundElement.h"
#include "World/WTransform.h"
#include "World/WMover.h"
#include "World/WStaticMesh.h"
#include "World/WTrigger.h"
#include "World/WValueField.h"
#include "World/WorldEffect.h"
#include "World/WorldObject.h"
#include "World/TScriptedObject.h"
#include "World/TypedObject.h"
#include "World/TypedObjectPool.h"

#include "Framework/AssertionHandler.h"

namespace {

// Taking the address of a class's sClass is what makes the linker keep the object file that
// defines it, so a new world class needs its own entry here. The order of entries does not matter,
// because each one is looked up separately.
TypedObjectClass* const kWorldClasses[] = {
    &TypedObject::sClass,
    &TScriptedObject::sClass,
    &NamedObject::sClass,
    &WorldObjectStub::sClass,
    &TDataObject::sClass,
    &WorldObject::sClass,
    &WMover::sClass,
    &LinkedMover::sClass,
    &WLevel::sClass,
    &WEdgeList::sClass,
    &WTrigger::sClass,
    &WCollider::sClass,
    &WNavGraph::sClass,
    &WValueFieldNode::sClass,
    &WValueField::sClass,
    &WLight::sClass,
    &WStaticMesh::sClass,
    &FollowCamMover::sClass,
    &WorldEffect::sClass,
    &Projectile::sClass,
    &WReflector::sClass,
    &WActor::sClass,
    &WSky::sClass,
    &WSector::sClass,
    &WPortal::sClass,
    &WOccluder::sClass,
    &WScriptedMover::sClass,
    &WTransform::sClass,
    &WCinematicCamera::sClass,
    &WSoundElement::sClass,
    &WSoundElementDelayedAction::sClass,
    &WChildLinkData::sClass,
    &WParentLinkData::sClass,
};

// Walks the linked list of registered classes from its head and compares addresses, not names: a
// different record with the same class name does not count as this one.
bool isRegistered(const TypedObjectClass* record)
{
    for (const TypedObjectClass* c = typedObjectClasses(); c; c = c->next)
        if (c == record)
            return true;
    return false;
}

} // namespace

// Must run after the static constructors of the records. A record whose constructor has not run
// yet is not in the registered list and is reported, even though the table already holds its
// address.
void linkWorldClasses()
{
    // A missing record does not end the loop, so if report returns, three missing records give
    // three reports.
    for (const TypedObjectClass* record : kWorldClasses)
        if (!isRegistered(record))
            gAssertionHandler.report(__LINE__, "World\\WorldClasses",
                                     "TypedObjectPool::init: a world class is not registered yet");
}
