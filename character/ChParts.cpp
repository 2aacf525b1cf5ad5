/*
 * Defines the part families' type records and the base bodies that do real work: the mover turns
 * root motion into a change of world position, and collideables link themselves to their
 * character.
 */
#include "character/ChParts.h"

#include "character/CharacterBase.h"

ChTypeRecord ChControllerBase::sType("ChControllerBase", nullptr, nullptr, sizeof(ChControllerBase));
ChTypeRecord ChComponent::sType("ChComponent", nullptr, nullptr, sizeof(ChComponent));
ChTypeRecord ChCollideable::sType("ChCollideable", "ChComponent", nullptr, sizeof(ChCollideable));
ChTypeRecord ChVariable::sType("ChVariable", nullptr, nullptr, sizeof(ChVariable));
ChTypeRecord ChProcAnim::sType("ChProcAnim", nullptr, nullptr, sizeof(ChProcAnim));
// Of these records, only ChMover and ChState pass a construct function.
ChTypeRecord ChMover::sType("ChMover", nullptr, &constructChTyped<ChMover>, sizeof(ChMover));
ChTypeRecord ChState::sType("ChState", nullptr, &constructChTyped<ChState>, sizeof(ChState));
ChTypeRecord ChFx::sType("ChFx", nullptr, nullptr, sizeof(ChFx));

// Uses the translation alone; the rotation and time step are ignored.
void ChMover::update(const Quat&, const Point3& rootTranslation, float)
{
    if (!character_)
        return;
    // The root motion is in character space: moved through the transform's axes.
    Point3 step;
    character_->objectToWorldVec(rootTranslation, step);
    // An exactly zero step returns here, so onTransformChanged isn't called for it.
    if (step.x == 0.0f && step.y == 0.0f && step.z == 0.0f)
        return;
    XForm3& t = character_->transform();
    t.row[3].set(t.row[3].x + step.x, t.row[3].y + step.y, t.row[3].z + step.z);
    character_->onTransformChanged(this);
}

void ChCollideable::enable()
{
    // enabled_ mirrors list membership, so a repeated enable can't link the same node twice.
    if (enabled_ || !character_)
        return;
    character_->linkCollideable(this);
    enabled_ = true;
}

void ChCollideable::disable()
{
    if (!enabled_ || !character_)
        return;
    character_->unlinkCollideable(this);
    enabled_ = false;
}
