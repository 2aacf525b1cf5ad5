/*
 * Turns one pad's record into what the character's animation reads each step. update copies the
 * record, sends each stick through processStick, writes the control variables and last runs the
 * animation controller. processStick has to store the world direction before updateDirectionBits
 * compares it with the character's facing. previous_ must keep the last step's record until the
 * transitions are tested, except on a reset step. Without a pad or a world a neutral record stands
 * in.
 */
#include "character/ChPlayerController.h"

#include "World/WorldBase.h"
#include "character/ChVariable.h"
#include "character/ChYawPitchInput.h"
#include "character/CharacterBase.h"

#include <algorithm>
#include <cmath>
#include <numbers>

ChTypeRecord ChPlayerController::sType("ChPlayerController", "ChControllerBase",
                                       &constructChTyped<ChPlayerController>, sizeof(ChPlayerController));

namespace {

constexpr ChPadInput kNeutral{};

float dot(const Point3& a, const Point3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// The sector of angle t among n equal ones, the first centred on 0; a boundary belongs
// to the sector it opens.
int sectorOf(float t, int n)
{
    const float width = 2.0f * std::numbers::pi_v<float> / float(n);
    float a = t + 0.5f * width;
    if (a < 0.0f)
        a += 2.0f * std::numbers::pi_v<float>;
    // For n = 4 and t = -pi/2, a is first -pi/4, then 7pi/4, and yields sector 3. The remainder
    // folds a quotient that rounds up to n back to 0.
    return int(a / width) % n;
}

} // namespace

void ChPlayerController::init(CharacterBase* character, const ChPartDef* def)
{
    ChControllerBase::init(character, def);
    clearSticks();
    pad_ = -1;
    if (gWorld && character)
        for (int port = 0; port < WorldStepInput::kPortCount; ++port)
            if (gWorld->getPortObject(port) == character) {
                setPad(port);
                break;
            }
    // Starting from the current record keeps buttons already held at init from looking newly
    // pressed on the first step.
    previous_ = padRecord();
    invertJoyY_ = 1;
}

void ChPlayerController::setPad(int index)
{
    pad_ = index >= 0 && index < WorldStepInput::kPortCount ? index : -1;
}

const ChPadInput& ChPlayerController::padRecord() const
{
    return pad_ >= 0 && gWorld ? gWorld->stepInput().ports[pad_] : kNeutral;
}

int ChPlayerController::update(float dt)
{
    const ChPadInput r = inputOff_ ? kNeutral : padRecord();
    processStick(0, r.leftX, r.leftY);
    if (acc0_)
        acc0_->set(r.motionA[0], r.motionA[1], r.motionA[2], 0.0f);
    processStick(1, r.rightX, r.rightY);
    if (acc1_)
        acc1_->set(r.motionB[0], r.motionB[1], r.motionB[2], 0.0f);
    // The length is capped because a diagonal of (1, 1) would give 1.41; (0.3, 0.4) gives 0.5.
    if (moveSpeed_)
        moveSpeed_->setBaseFloat(std::min(1.0f, std::sqrt(r.leftX * r.leftX + r.leftY * r.leftY)));
    // A reset step counts nothing as newly pressed.
    const bool reset = r.flags & 1u;
    if (reset)
        previous_ = r;
    int result = 0;
    if (character_) {
        ChAnimController& anim = character_->getAnimController();
        anim.updateInputs(*this, r);
        result = anim.update(dt);
    }
    if (!reset)
        previous_ = r;
    return result;
}

void ChPlayerController::processStick(int i, float x, float y)
{
    i &= 1;
    sticks_[2 + i] = sticks_[i];
    Point3 d;
    const WorldStepInput* block = gWorld ? &gWorld->stepInput() : nullptr;
    // Without a view record the camera's rows are zero: every stick gives (1, 0, 0).
    if (block && block->viewCount > 0) {
        const XForm3& camera = block->views[0].camera;
        // Leaving out z lets a pitched camera steer along the ground: with a Y row of (0, 0.5,
        // -0.87), stick (0, 1) gives (0, 0.5, 0), which normalize stretches to (0, 1, 0).
        d.set(x * camera.row[0].x + y * camera.row[1].x, x * camera.row[0].y + y * camera.row[1].y, 0.0f);
    }
    d.normalize();
    sticks_[i].direction = d;
    classifyStick(i, x, y);
    updateDirectionBits(i, x, y);
    ChVector* dir = i == 0 ? moveDir_ : aimDir_;
    if (dir)
        dir->set(d.x, d.y, d.z, 0.0f);
    if (ChVector* joy = i == 0 ? joy0_ : joy1_)
        joy->set(x, invertJoyY_ ? -y : y, 0.0f, 0.0f);
}

void ChPlayerController::classifyStick(int i, float x, float y)
{
    ChStickState& stick = sticks_[i & 1];
    // The larger axis is measured, so the dead zone is a square: (0.19, 0.19) is neutral although
    // its length is 0.27.
    if (std::max(std::fabs(x), std::fabs(y)) < kSectorDeadZone) {
        stick.sector = kChInNeutral;
        return;
    }
    // Turned by half a sector, the sectors' boundaries fall on the axes and diagonals.
    const float rx = 0.9238795f * x - 0.38268343f * y;
    const float ry = 0.9238795f * y + 0.38268343f * x;
    // Stick (0, 1) turns into about (-0.38, 0.92): ry is positive, rx negative and ry >= -rx, so
    // the code is 67.
    if (ry >= 0.0f)
        stick.sector = rx >= 0.0f ? (ry >= rx ? 73 : 72) : (ry >= -rx ? 67 : 70);
    else
        stick.sector = rx >= 0.0f ? (ry >= -rx ? 74 : 68) : (ry >= rx ? 69 : 71);
}

void ChPlayerController::updateDirectionBits(int i, float x, float y)
{
    ChStickState& stick = sticks_[i & 1];
    if (std::max(std::fabs(x), std::fabs(y)) < kDirectionDeadZone || !character_) {
        stick.directionBits = 0;
        return;
    }
    static constexpr int kFourWay[4] = {1, 3, 4, 2};
    static constexpr int kEightWay[8] = {9, 10, 12, 15, 14, 16, 13, 11};
    const XForm3& facing = character_->getTransform();
    const float along = dot(stick.direction, facing.row[1]);
    const float across = dot(stick.direction, facing.row[0]);
    const float t = std::atan2(across, along);
    // With along 0 and across 1, t is pi/2: sector 1 of four gives bit 3, the halves bits 5 and 7,
    // and sector 2 of eight bit 12, together 0x10A8.
    uint32_t bits = 1u << kFourWay[sectorOf(t, 4)];
    bits |= 1u << (along >= 0.0f ? 5 : 6);
    bits |= 1u << (across >= 0.0f ? 7 : 8);
    bits |= 1u << kEightWay[sectorOf(t, 8)];
    stick.directionBits = bits;
}

void ChPlayerController::getAnalogInput(const ChYawPitchInput& part, float* yaw, float* pitch)
{
    const ChPadInput& r = padRecord();
    float a = 0.0f, b = 0.0f;
    switch (part.source) {
    case 0: a = r.motionA[0]; b = -r.motionA[2]; break;
    case 1: a = r.motionB[0]; b = -r.motionB[2]; break;
    case 2: a = r.motionA[0]; b = r.motionA[1]; break;
    case 3: a = r.leftX; b = -r.leftY; break;
    case 4: a = r.rightX; b = -r.rightY; break;
    default:
        ChControllerBase::getAnalogInput(part, yaw, pitch);
        return;
    }
    const float offset = part.pitchOffset;
    if (yaw)
        *yaw = a * part.yawScale * part.maxAbsYaw;
    // The two sides scale separately, so b = 0 rests at the offset and, with a scale of 1, b = -1
    // and b = 1 reach the limits. Offset 0.2, minimum -0.6 and b = -0.5 give 0.2 + 0.5 x -0.8 =
    // -0.2.
    if (pitch)
        *pitch = b < 0.0f ? offset + std::fabs(b) * part.pitchScale * (part.minPitch - offset)
                          : offset + b * part.pitchScale * (part.maxPitch - offset);
}
