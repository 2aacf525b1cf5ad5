/*
 * Forwards start and stop to the character and ramps the part's weight by the world's step length.
 */
#include "character/ChProcAnim.h"

#include "World/WorldBase.h"
#include "character/CharacterBase.h"

ChTypeRecord ChProcAnim::sType("ChProcAnim", "ChTypedObj", nullptr, sizeof(ChProcAnim));

void ChProcAnim::activate(float blendTime)
{
    // Testing the blend's target, not its value, keeps repeated calls from restarting a ramp under
    // way.
    if (weight_.to == 0.0f)
        weight_.start(1.0f, blendTime);
}

void ChProcAnim::deactivate(float blendTime)
{
    if (weight_.to != 0.0f)
        weight_.start(0.0f, blendTime);
}

void ChProcAnim::update()
{
    weight_.update(gWorld ? gWorld->getStepTime() : 0.0f);
}

void ChProcAnim::start(float blendTime)
{
    if (character_)
        character_->startProcAnim(this, blendTime);
}

void ChProcAnim::stop(float blendTime)
{
    if (character_)
        character_->stopProcAnim(this, blendTime);
}
