/*
 * Answers the input tests of the transitions from a pad record, the controller's stick states and
 * the bound character variables. init() looks up the seven variables by name, and the getters fall
 * back to zero for one that did not bind. Held and pressed tests meet in testInput(), which
 * compares one record with one pair of stick states. A pressed test runs it twice, on the current
 * pair and on the previous record and pair, so those must be kept in step by whoever advances
 * them.
 */
#include "character/ChControllerBase.h"

#include "Framework/PropertyBook.h"
#include "character/ChCompareOp.h"
#include "character/ChDataRecords.h"
#include "character/ChVariable.h"
#include "character/CharacterBase.h"

#include <algorithm>
#include <cmath>

ChTypeRecord ChControllerBase::sType("ChControllerBase", "ChTypedObj", nullptr, sizeof(ChControllerBase));

namespace {

// A variable of the character named by the key's string, when it is of kind T; a name of a
// variable of the other kind binds nothing, so no vector is written through a scalar.
template <class T>
T* bindVariable(const CharacterBase* character, const PropertySet* set, const char* key)
{
    // A null set, an absent key and a null character each end in a null binding, not an error, so
    // code that uses a binding has to check it.
    const char* name = set ? PropertySet::stringOf(set->find(key), nullptr) : nullptr;
    ChVariable* v = name && character ? character->findVariable(name) : nullptr;
    // The kind check must come before the cast: static_cast does no check of its own.
    return v && v->isKindOf(&T::sType) ? static_cast<T*>(v) : nullptr;
}

float length3(const float* v)
{
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

} // namespace

void ChControllerBase::init(CharacterBase* character, const ChPartDef* def)
{
    character_ = character;
    def_ = def;
    const PropertySet* set = def ? def->set : nullptr;
    // With a null def the set is null as well, so the seven bindings all become null, and a second
    // init() leaves none of the old ones behind.
    moveSpeed_ = bindVariable<ChValue>(character, set, "MoveSpeedName");
    moveDir_ = bindVariable<ChVector>(character, set, "MoveDirName");
    aimDir_ = bindVariable<ChVector>(character, set, "AimDirName");
    joy0_ = bindVariable<ChVector>(character, set, "Joy0Name");
    joy1_ = bindVariable<ChVector>(character, set, "Joy1Name");
    acc0_ = bindVariable<ChVector>(character, set, "Acc0Name");
    acc1_ = bindVariable<ChVector>(character, set, "Acc1Name");
    inputOff_ = 0;
}

void ChControllerBase::getAnalogInput(const ChYawPitchInput&, float* yaw, float* pitch)
{
    if (yaw)
        *yaw = 0.0f;
    if (pitch)
        *pitch = 0.0f;
}

void ChControllerBase::clearSticks()
{
    for (ChStickState& s : sticks_)
        s.clear();
}

void ChControllerBase::getMoveDir(Point3& out) const
{
    if (!moveDir_) {
        out = Point3();
        return;
    }
    const float* v = moveDir_->get();
    // set() takes three floats, so the variable's fourth is copied into w separately.
    out.set(v[0], v[1], v[2]);
    out.w = v[3];
}

float ChControllerBase::getMoveSpeed() const
{
    return moveSpeed_ ? moveSpeed_->getFloat() : 0.0f;
}

int ChControllerBase::mirrorInputCode(int code)
{
    // The lookup works both ways, so mirroring twice gives the code back: 70 becomes 73, and 73
    // becomes 70.
    static constexpr int kPairs[][2] = {{52, 53}, {57, 58}, {60, 61}, {62, 63}, {65, 66},
                                        {69, 72}, {70, 73}, {71, 74}};
    for (const auto& pair : kPairs) {
        if (code == pair[0])
            return pair[1];
        if (code == pair[1])
            return pair[0];
    }
    return code;
}

bool ChControllerBase::testInput(const ChInputTest& test, const ChPadInput& r, const ChStickState* sticks,
                                 uint32_t flags, bool pressedForm) const
{
    const int code = test.inputCode;
    const int op = test.op;
    switch (code) {
    case kChInLeftX: return ChCompareOp::compareFloat(op, r.leftX, test.value);
    case kChInLeftY: return ChCompareOp::compareFloat(op, r.leftY, test.value);
    case kChInRightX: return ChCompareOp::compareFloat(op, r.rightX, test.value);
    case kChInRightY: return ChCompareOp::compareFloat(op, r.rightY, test.value);
    case kChInMotionALength: return ChCompareOp::compareFloat(op, length3(r.motionA), test.value);
    case kChInMotionValueA: return ChCompareOp::compareFloat(op, r.motionValueA, test.value);
    case kChInMotionBLength: return ChCompareOp::compareFloat(op, length3(r.motionB), test.value);
    case kChInMotionValueB: return ChCompareOp::compareFloat(op, r.motionValueB, test.value);
    default: break;
    }
    if (code >= kChInFirstButton && code <= kChInLastButton) {
        // Button codes start at bit 0 with code 9, so code 26 reads bit 17.
        const bool down = (r.buttons >> (code - kChInFirstButton)) & 1u;
        return ChCompareOp::compareBool(op, down, test.value != 0.0f);
    }
    if (code >= kChInMotionAX && code < kChInMotionALength)
        return ChCompareOp::compareFloat(op, r.motionA[code - kChInMotionAX], test.value);
    if (code >= kChInMotionBX && code < kChInMotionBLength)
        return ChCompareOp::compareFloat(op, r.motionB[code - kChInMotionBX], test.value);
    // This guard has to precede the read of sticks[test.index], because the caller passes a pair.
    // It also turns away codes 75 and 76, so no test can ask for neutral.
    if (code < kChInStickLength || code > kChInLastSector || test.index > 1)
        return false;
    // The stick codes: there are only two stick states to read.
    const ChStickState& stick = sticks[test.index];
    const float x = test.index == 0 ? r.leftX : r.rightX;
    const float y = test.index == 0 ? r.leftY : r.rightY;
    if (code < kChInFirstSector) {
        const float length = std::sqrt(x * x + y * y);
        // Code 53 looks at direction bit 3. While the bit is clear the comparison still runs, with
        // 0 as the length, so the operator decides the result.
        const bool counts = code == kChInStickLength || ((stick.directionBits >> (code - kChInStickLength)) & 1u);
        return ChCompareOp::compareFloat(op, counts ? length : 0.0f, test.value);
    }
    int sector = code;
    if ((flags & kTestMirrors) && character_ && (character_->getAnimController().getFlags() & 0x1u))
        sector = mirrorInputCode(sector);
    const bool inSector = stick.sector == sector;
    // A stick at (0.3, -0.8) compares 0.8 while it lies in the sector and 0 elsewhere, so entering
    // the sector can count as a press.
    if (pressedForm)
        return ChCompareOp::compareFloat(op, inSector ? std::max(std::fabs(x), std::fabs(y)) : 0.0f, test.value);
    return ChCompareOp::compareBool(op, inSector, test.value != 0.0f);
}

bool ChControllerBase::isInputPressed(const ChInputTest& test, const ChPadInput& record, uint32_t flags) const
{
    // The previous record goes with sticks_[2] and sticks_[3], the pair of the same step. Mixing
    // steps would report presses that did not happen.
    return testInput(test, record, &sticks_[0], flags, true) && !testInput(test, previous_, &sticks_[2], flags, true);
}
