// A controller drives the character's variables and animation (player pad, AI, script).
// The character calls the slots; the kinds of controller fill the bodies in. The base binds
// the seven control variables by name and answers the input tests of the transitions
// against a pad record and the controller's stick states, with one step of history for
// the pressed tests.
#pragma once

#include "Framework/Point3.h"
#include "World/WorldStepInput.h"
#include "character/ChCompareOp.h"
#include "character/ChDataRecords.h"
#include "character/ChTypedObj.h"

#include <cstdint>

class CharacterBase;
class ChTrackInst;
class ChValue;
class ChVector;
class WorldObject;
struct ChAction;
struct ChInputTest;
struct ChPartDef;
struct ChYawPitchInput;

// Input codes of the input tests.
enum ChInputCode : int {
    kChInLeftX = 0, kChInLeftY = 1, kChInRightX = 2, kChInRightY = 3,
    kChInFirstButton = 9, kChInLastButton = 26,
    kChInMotionAX = 27, kChInMotionALength = 30, kChInMotionValueA = 31,
    kChInMotionBX = 32, kChInMotionBLength = 35, kChInMotionValueB = 36,
    kChInStickLength = 50,          // 51-66: the length while direction bit (code - 50) is set
    kChInFirstSector = 67,          // 67 up, 68 down, 69 left, 70 up-left,
    kChInLastSector = 74,           // 71 down-left, 72 right, 73 up-right, 74 down-right
    kChInNeutral = 76,
};

// One stick as a controller sees it.
struct ChStickState {
    Point3 direction;            // horizontal world direction, unit length
    uint32_t directionBits = 0;  // bit (code - 50) for the input codes 51 to 66
    int sector = kChInNeutral;   // 67 to 74, 76 neutral

    void clear() { *this = ChStickState(); }
};

class ChControllerBase : public ChTypedObj {
public:
    static ChTypeRecord sType;
    // Test flag: the sector codes mirror while the character is mirrored.
    static constexpr uint32_t kTestMirrors = 0x4;

    explicit ChControllerBase(const ChTypeRecord* type = &sType) : ChTypedObj(type) {}

    // 1. Stores the record and the character, binds the variables by the seven keys of the
    //    record's set and clears the input-off flag.
    virtual void init(CharacterBase* character, const ChPartDef* def);
    virtual void postInit() {}                              // 2
    virtual void shutdown() {}                              // 3
    // 4. One world step with the character's time; the animation controller's result.
    virtual int update(float) { return 0; }
    virtual void setPad(int) {}                             // 5
    virtual void activate() {}                              // 6
    virtual void deactivate() {}                            // 7
    virtual void onSequenceStarted(ChTrackInst*) {}         // 8
    virtual void onActionStarted(const ChAction*) {}        // 9
    virtual bool isAIControlled() const { return false; }   // 10
    virtual WorldObject* getTargetObject() { return nullptr; }  // 11
    // 12. A yaw and a pitch for a yaw-pitch animation: both 0 here.
    virtual void getAnalogInput(const ChYawPitchInput& part, float* yaw, float* pitch);

    // The test against the record and the current stick states. Flags bit 2 mirrors the
    // sector codes while the character is mirrored (its animation controller's flag 0x1).
    // A code outside the table, or a stick index other than 0 or 1, is never true.
    bool isInputHeld(const ChInputTest& test, const ChPadInput& record, uint32_t flags) const
    {
        // Buttons first, here: the transitions of every character ask them each step.
        const int code = test.inputCode;
        if (code >= kChInFirstButton && code <= kChInLastButton)
            return ChCompareOp::compareBool(test.op, (record.buttons >> (code - kChInFirstButton)) & 1u,
                                            test.value != 0.0f);
        return testInput(test, record, &sticks_[0], flags, false);
    }
    // Holds now and did not hold for the previous record and stick states. Sector codes
    // compare max(|x|, |y|) of the stick while it lies in the sector (else 0).
    bool isInputPressed(const ChInputTest& test, const ChPadInput& record, uint32_t flags) const;
    // Left and right: 52/53, 57/58, 60/61, 62/63, 65/66, 69/72, 70/73, 71/74; others stay.
    static int mirrorInputCode(int code);

    // The MoveDir variable's four floats, zero when unbound; MoveSpeed's value, 0 unbound.
    void getMoveDir(Point3& out) const;
    float getMoveSpeed() const;

    // While set the controller acts on the neutral record.
    void setInputOff(bool off) { inputOff_ = off ? 1 : 0; }
    bool isInputOff() const { return inputOff_ != 0; }

    CharacterBase* getCharacter() const { return character_; }
    const ChPartDef* getDef() const { return def_; }
    const ChStickState& getStick(int i) const { return sticks_[i & 1]; }
    const ChStickState& getPreviousStick(int i) const { return sticks_[2 + (i & 1)]; }
    const ChPadInput& getPreviousRecord() const { return previous_; }

    // The bindings, null when unbound.
    ChVector* getAcc0() const { return acc0_; }
    ChVector* getAcc1() const { return acc1_; }
    ChVector* getJoy0() const { return joy0_; }
    ChVector* getJoy1() const { return joy1_; }
    ChVector* getMoveDirVariable() const { return moveDir_; }
    ChVector* getAimDir() const { return aimDir_; }
    ChValue* getMoveSpeedVariable() const { return moveSpeed_; }

protected:
    // The test against one record and one pair of stick states.
    bool testInput(const ChInputTest& test, const ChPadInput& record, const ChStickState* sticks,
                   uint32_t flags, bool pressedForm) const;
    void clearSticks();

    const ChPartDef* def_ = nullptr;
    CharacterBase* character_ = nullptr;
    ChVector* acc0_ = nullptr;
    ChVector* acc1_ = nullptr;
    ChVector* joy0_ = nullptr;
    ChVector* joy1_ = nullptr;
    ChVector* moveDir_ = nullptr;
    ChVector* aimDir_ = nullptr;
    ChValue* moveSpeed_ = nullptr;
    ChPadInput previous_{};
    ChStickState sticks_[4];  // current 0, current 1, previous 0, previous 1
    uint8_t inputOff_ = 0;
};
