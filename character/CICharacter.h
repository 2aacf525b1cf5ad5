// A character's collision info, embedded in it: bound to the character's transform, kind 4
// (no part in the base's shape tests), with a bounding sphere the character writes every
// step to cover its body and all its collision spheres. The sphere queries come with the
// world's collision tests.
#pragma once

#include "World/WCollisionInfo.h"

class CharacterBase;

class CICharacter : public WCollisionInfo {
public:
    explicit CICharacter(CharacterBase& owner);

    CharacterBase& getOwner() const { return owner_; }

private:
    CharacterBase& owner_;
};
