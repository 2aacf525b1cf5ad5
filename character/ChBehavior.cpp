/*
 * Binds a behaviour to an AI and its character, and takes a dying behaviour out of its group.
 */
#include "character/ChBehavior.h"

#include "character/ChAIBase.h"
#include "character/ChBehaviorGroup.h"

ChTypeRecord ChBehavior::sType("ChBehavior", "ChTypedObj", &constructChTyped<ChBehavior>, sizeof(ChBehavior));

ChBehavior::~ChBehavior()
{
    if (group_)
        group_->forget(this);
}

void ChBehavior::init(ChAIBase* ai)
{
    ai_ = ai;
    character_ = ai ? ai->getCharacter() : nullptr;
}
