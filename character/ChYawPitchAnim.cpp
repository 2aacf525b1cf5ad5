/*
 * Reads the input settings of a yaw-pitch animation and offers helpers to turn a direction into
 * angles and to limit them.
 */
#include "character/ChYawPitchAnim.h"

#include "character/ChDataRecords.h"
#include "character/ChMath.h"

ChTypeRecord ChYawPitchAnim::sType("ChYawPitchAnim", "ChProcAnim", &constructChTyped<ChYawPitchAnim>,
                                   sizeof(ChYawPitchAnim));

void ChYawPitchAnim::init(CharacterBase* character, const ChProcAnimDef* def)
{
    ChProcAnim::init(character, def);
    input_.read(def ? def->set : nullptr);
}

void ChYawPitchAnim::directionToYawPitch(const Point3& v, float& yaw, float& pitch)
{
    yawPitchFromVector(v, 2, 0, 1, yaw, pitch);
}

bool ChYawPitchAnim::clampValue(float& value, float max, float min)
{
    const float before = value;
    if (value > max)
        value = max;
    // Tested last, so min wins when the limits cross: 5 with max 1 and min 2 becomes 1, then 2.
    if (value < min)
        value = min;
    return value != before;
}
