// The character library's start-up: its resource kind and the records of its part types,
// all referenced from initCharacterSystem, so that no record is left out of a program (a
// static library drops an object file that nothing refers to, and with it the record's
// registration).
#include "Framework/AssertionHandler.h"
#include "character/ChData.h"
#include "character/ChAIBase.h"
#include "character/ChAIController.h"
#include "character/ChAINavigator.h"
#include "character/ChBehavior.h"
#include "character/ChBehaviorGroup.h"
#include "character/ChCollideableCone.h"
#include "character/ChCollideableLinkObj.h"
#include "character/ChCollideableRod.h"
#include "character/ChCollideableSphere.h"
#include "character/ChCollideableSphereSet.h"
#include "character/ChComponent.h"
#include "character/ChControllerBase.h"
#include "character/ChFx.h"
#include "character/ChAirborneMode.h"
#include "character/ChGroundMode.h"
#include "character/ChLinkMode.h"
#include "character/ChMover.h"
#include "character/ChMoverMode.h"
#include "character/Ch3PointIK.h"
#include "character/ChPlayerController.h"
#include "character/ChPointTracker.h"
#include "character/ChProcAnim.h"
#include "character/ChYawPitchAnim.h"
#include "character/ChState.h"
#include "character/ChVariable.h"
#include "character/ChSequence.h"
#include "character/CharacterBase.h"

namespace {

// Entries are matched by address alone, so their order carries no meaning. A new part type needs
// its own line here: without one, nothing in this table refers to its record, and the start-up
// check cannot notice that it is absent from the registry.
const ChTypeRecord* const kCharacterTypes[] = {
    &ChSequence::sType,
    &ChAnimSequence::sType,
    &ChTreeSeqBase::sType,
    &ChTreeSeqMixBase::sType,
    &ChTreeSeqMixByVariable::sType,
    &ChTreeSeqMixByLevel::sType,
    &ChTreeSeqMixByDirection::sType,
    &ChControllerBase::sType,
    &ChPlayerController::sType,
    &ChAIController::sType,
    &ChComponent::sType,
    &ChScriptedComponent::sType,
    &ChCollideable::sType,
    &ChCollideableSphereSet::sType,
    &ChCollideableRod::sType,
    &ChCollideableCone::sType,
    &ChCollideableSphere::sType,
    &ChCollideableLinkObj::sType,
    &ChVariable::sType,
    &ChValue::sType,
    &ChVector::sType,
    &ChProcAnim::sType,
    &ChYawPitchAnim::sType,
    &ChPointTracker::sType,
    &Ch3PointIK::sType,
    &ChMover::sType,
    &ChMoverMode::sType,
    &ChGroundMode::sType,
    &ChAirborneMode::sType,
    &ChLinkMode::sType,
    &ChState::sType,
    &ChAIBase::sType,
    &ChBehaviorGroup::sType,
    &ChBehavior::sType,
    &ChAINavigator::sType,
    &ChFx::sType,
    &ChEmbFx::sType,
    &ChAttachedFx::sType,
    &ChFollowEffect::sType,
    &ChSwooshFx::sType,
};

// The world classes of the library, referenced for the same reason.
const TypedObjectClass* const kCharacterClasses[] = {
    &CharacterBase::sClass,
};

// Walks the registry's linked list and compares pointers, not names, so a different record that
// happens to share a name does not count as a match. An empty list gives false.
bool isRegistered(const ChTypeRecord* record)
{
    for (const ChTypeRecord* r = gChTypeRegistry.getListHead(); r; r = r->next)
        if (r == record)
            return true;
    return false;
}

} // namespace

// Adds the resource kind, checks both tables, then builds the part type registry. A failed check
// is reported and the loop goes on, so one run can report several records, and the build is still
// reached if the handler returns.
void initCharacterSystem()
{
    gResourceTypeRegistry.addType(gRTCharacter);
    // This check reads the linked list before the build below, so the records must already be
    // linked when this function is called.
    for (const ChTypeRecord* record : kCharacterTypes)
        if (!isRegistered(record))
            gAssertionHandler.report(__LINE__, "character\\CharacterSystem",
                                     "initCharacterSystem: a character part type is not registered");
    // Static objects are zeroed before their constructors run, so a null className can mean that
    // this was called before the class object was constructed.
    for (const TypedObjectClass* c : kCharacterClasses)
        if (!c->className)
            gAssertionHandler.report(__LINE__, "character\\CharacterSystem",
                                     "initCharacterSystem: a character class has no name");
    // A count above zero means the registry already has its types, so a repeated call does not
    // build it a second time.
    if (gChTypeRegistry.getCount() == 0)
        gChTypeRegistry.build();
}
