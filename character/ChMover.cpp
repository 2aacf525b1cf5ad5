#include "character/ChMover.h"

#include "character/CharacterBase.h"

ChTypeRecord ChMover::sType("ChMover", nullptr, &constructChTyped<ChMover>, sizeof(ChMover));

void ChMover::init(CharacterBase* character)
{
    character_ = character;
    setMode(getDefaultMode());
}

void ChMover::update(const XForm3& rootMotion)
{
    if (!character_)
        return;
    // The root motion is in character space: moved through the transform's axes.
    Point3 step;
    character_->objectToWorldVec(rootMotion.row[3], step);
    if (step.x == 0.0f && step.y == 0.0f && step.z == 0.0f)
        return;
    XForm3& t = character_->transform();
    t.row[3].set(t.row[3].x + step.x, t.row[3].y + step.y, t.row[3].z + step.z);
    character_->onTransformChanged(this);
}

void ChMover::linkTo(WorldObject*, int, int, float, const XForm3*)
{
}

void ChMover::linkToTransform(const XForm3&, float)
{
}

void ChMover::unlink()
{
    setMode(getDefaultMode());
}

float ChMover::probeGroundHeight(const Point3& point)
{
    const float raise = character_ ? character_->getMasterScale() * character_->getVerticalRadius() : 0.0f;
    const Point3 q(point.x, point.y, point.z + raise);
    if (q.x == probePoint_.x && q.y == probePoint_.y && q.z == probePoint_.z)
        return groundHeight_;
    // The downward ray comes with the spatial manager's ground cast: nothing is below yet.
    groundHeight_ = -10000.0f;
    groundNormal_.set(0.0f, 0.0f, 1.0f);
    probePoint_ = q;
    return groundHeight_;
}
