// The player's controller: one pad of the world's copy of the step block drives the
// character. Each step it turns both sticks into camera-relative world directions, sector
// codes and character-relative direction bits, writes the control variables and lets the
// animation controller test its transitions against the pad's record.
#pragma once

#include "character/ChControllerBase.h"

class ChPlayerController : public ChControllerBase {
public:
    static ChTypeRecord sType;
    // Below this max(|x|, |y|) a stick lies in no sector; below the other it has no bits.
    static constexpr float kSectorDeadZone = 0.2f;
    static constexpr float kDirectionDeadZone = 0.01f;

    ChPlayerController() : ChControllerBase(&sType) {}

    // Base init; sticks cleared; the pad of the world's port that holds the character (-1
    // without one); the previous record is that pad's; Joy y inverted.
    void init(CharacterBase* character, const ChPartDef* def) override;
    // The sticks, the variables, the transitions' inputs and the animation controller's
    // update, on the neutral record without a pad or while input is off.
    int update(float dt) override;
    // A pad outside 0-7 is none (-1): there are eight records.
    void setPad(int index) override;
    // By the part's source: 0 first motion (x, -z), 1 second motion (x, -z), 2 first motion
    // (x, y), 3 left stick (x, -y), 4 right stick (x, -y); else 0 and 0. Yaw = a x yaw scale
    // x max |yaw|; pitch runs from the offset to the minimum (b < 0) or maximum pitch.
    void getAnalogInput(const ChYawPitchInput& part, float* yaw, float* pitch) override;

    // Stick i (0 left, 1 right) at (x, y): the previous state keeps the current one, the
    // direction is x along the camera's X row plus y along its Y row, flattened and made
    // unit length ((1, 0, 0) for a zero stick or without a view record), then the sector
    // and the bits; MoveDir (stick 0) or AimDir (stick 1) and Joy i are written.
    virtual void processStick(int i, float x, float y);
    // The sector code of stick i: 76 below the dead zone, else one of eight 45-degree
    // sectors centred on the stick's own directions (67 up, 73 up-right, 72 right, 74
    // down-right, 68 down, 71 down-left, 69 left, 70 up-left).
    virtual void classifyStick(int i, float x, float y);
    // The direction bits of stick i against the character's facing (Y row forward, X row
    // right), with t = atan2(d . X, d . Y): four 90-degree sectors (bits 1 forward, 3 right,
    // 4 back, 2 left), halves (5 front, 6 back where d . Y >= 0 or not; 7 right side, 8
    // left where d . X >= 0 or not) and eight 45-degree sectors (9 forward, 10 front-right,
    // 12 right, 15 back-right, 14 back, 16 back-left, 13 left, 11 front-left); a sector
    // begins where t reaches its lower boundary.
    virtual void updateDirectionBits(int i, float x, float y);

    int getPad() const { return pad_; }
    bool invertsJoyY() const { return invertJoyY_ != 0; }

private:
    // The pad's record in the world's copy of the step block; the neutral record without
    // a pad or a world.
    const ChPadInput& padRecord() const;

    int pad_ = -1;
    uint8_t invertJoyY_ = 0;
};
