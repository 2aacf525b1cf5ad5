// A procedural animation with yaw and pitch limits whose controller input maps to a yaw
// and a pitch: the settings of its part's property set, handed unchanged to the
// controllers' analog-input query. It adjusts no node itself.
#pragma once

#include "Framework/Point3.h"
#include "character/ChProcAnim.h"
#include "character/ChYawPitchInput.h"

class ChYawPitchAnim : public ChProcAnim {
public:
    static ChTypeRecord sType;
    explicit ChYawPitchAnim(const ChTypeRecord* type = &sType) : ChProcAnim(type) {}

    // Base init, then the seven settings (a missing or mistyped integer 0, a float its
    // default).
    void init(CharacterBase* character, const ChProcAnimDef* def) override;

    const ChYawPitchInput& getInput() const { return input_; }

    // yaw = -atan2(v.x, v.y), pitch = asin(v.z / |v|) (pitch 0 for |v|^2 <= 1e-6): the
    // angles whose yaw-pitch rotation points the Y row along v.
    static void directionToYawPitch(const Point3& v, float& yaw, float& pitch);
    // Above max becomes max, then below min becomes min; true when it changed.
    static bool clampValue(float& value, float max, float min);

protected:
    ChYawPitchInput input_;
};
