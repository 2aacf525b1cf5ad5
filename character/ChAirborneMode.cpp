/*
 * Moves an airborne character by integrating its mover's velocity on top of the base move, then
 * stores the velocity changed by gravity and drag for the next step. Ground height comes from the
 * mover's probe.
 */
#include "character/ChAirborneMode.h"

#include "World/WorldBase.h"
#include "character/ChMover.h"
#include "character/CharacterBase.h"

ChTypeRecord ChAirborneMode::sType("ChAirborneMode", "ChMoverMode", &constructChTyped<ChAirborneMode>,
                                   sizeof(ChAirborneMode));

void ChAirborneMode::move(XForm3& step, const XForm3& rootMotion)
{
    ChMoverMode::move(step, rootMotion);                   // 1
    if (!mover_)
        return;
    const float dt = gWorld ? gWorld->getStepTime() : 0.0f;
    Point3 v = mover_->getVelocity();
    // The clip stands first in the test so that the height is cut even when the character is not
    // rising.
    if (clipHeight(step.row[3], step.row[3].z) && v.z > 0.0f)  // 2
        v.z = 0.0f;
    step.row[3].add(v * dt);                               // 3
    // Gravity acts after the displacement: with v.z 5 and dt 0.1 the character rises 0.5, then v.z
    // becomes 4.02.
    v.z -= gravity_ * dt;                                  // 4
    if (drag_ > 0.0f)                                      // 5
        v.scale(1.0f - dt * drag_);
    mover_->setVelocity(v);
}

bool ChAirborneMode::clipHeight(const Point3& point, float& outZ)
{
    if (!(maxElevation_ > 0.0f) || !mover_)
        return false;
    const Point3 at = point;  // the height written may be the point's own
    const float ground = mover_->probeGroundHeight(at);
    if (at.z - ground <= maxElevation_)
        return false;
    outZ = ground + maxElevation_;
    return true;
}

float ChAirborneMode::getElevation()
{
    if (!character_ || !mover_)
        return 0.0f;
    const Point3 position = character_->getPosition();
    return position.z - mover_->probeGroundHeight(position);
}
