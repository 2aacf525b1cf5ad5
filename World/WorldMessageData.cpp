/*
 * Stores the eight values that describe a hit into a damage record in one call; the inherited
 * message fields, such as sender and id, keep what they held.
 */
#include "World/WorldMessageData.h"

void DamageMessageData::set(float amountValue, int32_t damageTypeValue, int32_t hitDetailValue,
                            const Point3& positionValue, const Point3& directionValue, const Point3& normalValue,
                            int32_t reactionLevelValue, float knockbackSpeedValue)
{
    amount = amountValue;
    damageType = damageTypeValue;
    hitDetail = hitDetailValue;
    position = positionValue;
    direction = directionValue;
    normal = normalValue;
    reactionLevel = reactionLevelValue;
    knockbackSpeed = knockbackSpeedValue;
}
