#include "character/CICharacter.h"

#include "character/CharacterBase.h"

CICharacter::CICharacter(CharacterBase& owner) : WCollisionInfo(&owner.getTransform()), owner_(owner)
{
    kind_ = kSubclass;
}
