#include "character/ChMover.h"

#include "character/CharacterBase.h"

ChTypeRecord ChMover::sType("ChMover", "ChTypedObj", &constructChTyped<ChMover>, sizeof(ChMover));

void ChMover::init(CharacterBase* character)
{
    character_ = character;
    setMode(getDefaultMode());
}

void ChMover::update(const XForm3&)
{
    if (!character_)
        return;
    // The current mode moves the step transform by the root motion; without one only the
    // pending push moves it.
    XForm3 step = character_->getTransform();
    if (flags_ & kPushPending) {
        step.row[3].set(step.row[3].x + push_.x, step.row[3].y + push_.y, step.row[3].z + push_.z);
        push_ = Point3();
        flags_ &= ~kPushPending;
    }
    character_->transform() = step;
    character_->onTransformChanged(this);
    probePoint_.set(3.4028235e38f, 3.4028235e38f, 3.4028235e38f);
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
